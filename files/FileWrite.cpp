#include "FileWrite.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <random>
#if defined(__linux__)
#include <sys/random.h>
#endif
#endif

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

#ifdef _WIN32

// TODO: replacing by rename on Windows (ReplaceFileW keeps the attributes and
// the security descriptor); until then every target is written in place, as
// the plain write did.
CReplacingFile::~CReplacingFile() {
    Discard();
}

bool CReplacingFile::Open(const std::filesystem::path& path) {
    Discard();
    m_pFile = OpenFile(path, "wb");
    return m_pFile != nullptr;
}

bool CReplacingFile::Commit() {
    if (m_pFile == nullptr)
        return false;
    std::FILE* file = m_pFile;
    m_pFile = nullptr;
    bool bWritten = std::ferror(file) == 0;
    bWritten = std::fflush(file) == 0 && bWritten;
    bWritten = std::fclose(file) == 0 && bWritten;
    return bWritten;
}

void CReplacingFile::Discard() {
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
    m_pFile = nullptr;
}

void RemoveTemporaryFilesNow() noexcept {}

#else  // POSIX

namespace {

// The temporary files open now, for RemoveTemporaryFilesNow: a handler of a
// signal may only read memory prepared before, so every entry is filled before
// it is marked live, and the name is stored as plain bytes.  A save that finds
// no free entry still works; only a signal during it would leave its file.
struct STemporaryEntry {
    std::atomic<int> nState{0};  // TEMPORARY_FREE, _FILLING or _LIVE
    int nFolder = -1;            // the folder, as an O_PATH descriptor
    char szName[NAME_MAX + 1] = {};
};
constexpr int TEMPORARY_FREE = 0;
constexpr int TEMPORARY_FILLING = 1;
constexpr int TEMPORARY_LIVE = 2;
constexpr int MAX_TEMPORARY_FILES = 16;
STemporaryEntry g_aTemporary[MAX_TEMPORARY_FILES];
static_assert(std::atomic<int>::is_always_lock_free, "read from signal handlers");

int ClaimTemporaryEntry(int nFolder, const std::string& name) {
    if (name.size() > NAME_MAX)
        return -1;
    for (int k = 0; k < MAX_TEMPORARY_FILES; ++k) {
        int nFree = TEMPORARY_FREE;
        if (g_aTemporary[k].nState.compare_exchange_strong(nFree, TEMPORARY_FILLING)) {
            g_aTemporary[k].nFolder = nFolder;
            std::memcpy(g_aTemporary[k].szName, name.c_str(), name.size() + 1);
            g_aTemporary[k].nState.store(TEMPORARY_LIVE, std::memory_order_release);
            return k;
        }
    }
    return -1;
}

void ReleaseTemporaryEntry(int nEntry) {
    if (nEntry >= 0)
        g_aTemporary[nEntry].nState.store(TEMPORARY_FREE, std::memory_order_release);
}

// Letters of an unpredictable name: another user who can write the folder
// cannot plant a link or a file under the next name in advance.
std::string RandomLetters(int nCount) {
    unsigned char bytes[32] = {};
    bool bRandom = false;
#if defined(__linux__)
    bRandom = getrandom(bytes, size_t(nCount), GRND_NONBLOCK) == nCount;
#endif
    if (!bRandom) {
        std::random_device device;
        for (int k = 0; k < nCount; ++k)
            bytes[k] = static_cast<unsigned char>(device());
    }
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::string letters;
    for (int k = 0; k < nCount; ++k)
        letters.push_back(kLetters[bytes[k] % 32]);
    return letters;
}

constexpr int RANDOM_LETTERS = 12;                          // 60 bits
constexpr size_t TEMPORARY_EXTRA = 1 + 1 + RANDOM_LETTERS + 4;  // "." name "." letters ".tmp"

// ".name.xxxxxxxxxxxx.tmp", the target's name shortened (never inside a UTF-8
// sequence) so that the whole fits the folder's longest name; empty when even
// the shortest form does not fit.
std::string TemporaryName(const std::string& target, long nNameMax) {
    if (nNameMax < long(TEMPORARY_EXTRA))
        return {};
    size_t nKeep = std::min(target.size(), size_t(nNameMax) - TEMPORARY_EXTRA);
    while (nKeep > 0 && nKeep < target.size() && (target[nKeep] & 0xC0) == 0x80)
        --nKeep;
    std::string name(1, '.');
    name.append(target, 0, nKeep);
    name.push_back('.');
    name.append(RandomLetters(RANDOM_LETTERS));
    name.append(".tmp");
    return name;
}

// Attributes a renamed file would not carry: access lists, capabilities, user
// attributes.  The security label is left out: the folder gives a new file
// the label a plain create would give it.
bool HasExtendedAttributes(int fd) {
    char names[1024];
    const ssize_t nSize = flistxattr(fd, names, sizeof names);
    if (nSize < 0)
        return errno == ERANGE;  // a list too long to read is not empty
    for (ssize_t at = 0; at < nSize; at += ssize_t(std::strlen(names + at)) + 1) {
        if (std::strcmp(names + at, "security.selinux") != 0)
            return true;
    }
    return false;
}

// Opens the target itself, exactly as fopen(path, "wb") does.  A symbolic
// link is followed here by the kernel, never resolved in user space first:
// the kernel applies its own protections (links in sticky folders, loops) and
// reports its own errors, and the link stays a link.
std::FILE* OpenInPlace(int nFolder, const char* szName) {
    const int fd =
        openat(nFolder, szName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int nError = errno;
        close(fd);
        errno = nError;
    }
    return file;
}

// True when a rename inside the folder can replace the target: the target is
// not a file mounted over a name of the folder (a bind mount, as containers
// mount their /etc/hosts), which the kernel refuses to rename over.
bool OnTheFoldersMount(int fd, int nFolder) {
#if defined(STATX_MNT_ID)
    struct statx fileMount = {}, folderMount = {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &fileMount) == 0 &&
        statx(nFolder, "", AT_EMPTY_PATH, STATX_MNT_ID, &folderMount) == 0 &&
        (fileMount.stx_mask & folderMount.stx_mask & STATX_MNT_ID) != 0)
        return fileMount.stx_mnt_id == folderMount.stx_mnt_id;
#endif
    struct stat file = {}, folder = {};
    return fstat(fd, &file) == 0 && fstat(nFolder, &folder) == 0 && file.st_dev == folder.st_dev;
}

// Continues the write in place on the descriptor the target was probed with,
// so that a device or a FIFO is opened only once.
std::FILE* ContinueInPlace(int fd, const struct stat& target) {
    const int nFlags = fcntl(fd, F_GETFL);
    bool bReady = nFlags >= 0 && fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK) == 0;
    // The plain write truncated a regular file when it opened it.
    if (bReady && S_ISREG(target.st_mode))
        bReady = ftruncate(fd, 0) == 0;
    std::FILE* file = bReady ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        const int nError = errno;
        close(fd);
        errno = nError;
    }
    return file;
}

}  // namespace

CReplacingFile::~CReplacingFile() {
    Discard();
}

bool CReplacingFile::Open(const std::filesystem::path& path) {
    Discard();
    if (path.empty() || !path.has_filename()) {
        errno = ENOENT;
        return false;
    }
    // The folder is looked up once: the target is probed, the temporary file
    // made and the rename done inside the folder found here, so that a folder
    // on the way swapped for another (a link) between these steps cannot make
    // the checks of one file decide the replacing of another.
    const std::filesystem::path parent = path.parent_path();
    const int nFolder =
        open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (nFolder < 0)
        return false;  // no such folder, or not one: the plain write's errors
    const std::string name = path.filename().string();
    const auto closeFolder = [nFolder]() {
        const int nError = errno;
        close(nFolder);
        errno = nError;
    };
    // A probe that neither follows a link, nor truncates, nor waits for the
    // reader of a FIFO: it tells what the target is and whether the caller may
    // write it, with the kernel's own checks.
    const int fd =
        openat(nFolder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat target = {};
    if (fd < 0) {
        // ELOOP: a link (live, dangling or a loop); ENXIO: a FIFO without a
        // reader or a socket; EISDIR, EACCES, EROFS and the like: refused.
        // Each of these is the plain write's business, with its own errors.
        if (errno != ENOENT) {
            m_pFile = OpenInPlace(nFolder, name.c_str());
            closeFolder();
            return m_pFile != nullptr;
        }
    } else if (fstat(fd, &target) != 0) {
        const int nError = errno;
        close(fd);
        close(nFolder);
        errno = nError;
        return false;
    }
    const bool bExists = fd >= 0;
    // In a sticky folder (/tmp) a file of another user, who does not own the
    // folder either, is opened as the plain write opens it, with O_CREAT, so
    // that the kernel's protections of such files (fs.protected_regular and
    // fs.protected_fifos) decide; it is never renamed over.
    struct stat folder = {};
    if (bExists && fstat(nFolder, &folder) == 0 && (folder.st_mode & S_ISVTX) &&
        target.st_uid != geteuid() && target.st_uid != folder.st_uid) {
        close(fd);
        m_pFile = OpenInPlace(nFolder, name.c_str());
        closeFolder();
        return m_pFile != nullptr;
    }
    const bool bReplaceable =
        !bExists || (S_ISREG(target.st_mode) && target.st_nlink == 1 &&
                     !HasExtendedAttributes(fd) && OnTheFoldersMount(fd, nFolder));
    if (bReplaceable) {
        switch (OpenTemporary(nFolder, name, bExists ? &target : nullptr)) {
            case OPENED:
                if (bExists)
                    close(fd);
                return true;  // the folder is kept for the commit
            case FAILED:
                if (bExists) {
                    const int nError = errno;
                    close(fd);
                    errno = nError;
                }
                closeFolder();
                return false;
            case WRITE_IN_PLACE:
                break;
        }
    }
    m_pFile = bExists ? ContinueInPlace(fd, target) : OpenInPlace(nFolder, name.c_str());
    closeFolder();
    return m_pFile != nullptr;
}

CReplacingFile::TemporaryResult CReplacingFile::OpenTemporary(int nFolder,
                                                              const std::string& targetName,
                                                              const struct stat* existing) {
    // The rename needs a folder the caller may write; otherwise the plain
    // write does what it can (a new file there is refused with its reason).
    if (faccessat(nFolder, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return WRITE_IN_PLACE;
#if defined(STATX_ATTR_APPEND)
    // A folder whose names may only be added (append-only, chattr +a) lets the
    // temporary file be made but neither renamed nor removed again.
    struct statx folderAttributes = {};
    if (statx(nFolder, "", AT_EMPTY_PATH, 0, &folderAttributes) == 0 &&
        (folderAttributes.stx_attributes_mask & folderAttributes.stx_attributes &
         (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0)
        return WRITE_IN_PLACE;
#endif
    // A new file is created with the mode a plain create asks for, so that
    // the kernel gives it what a plain create gets: the umask, or the folder's
    // default access list (which ignores the umask) with its mask.  A replacing
    // file starts private and gets the target's permission bits at the commit,
    // without setuid, setgid and sticky.
    const unsigned nKeptMode = existing ? unsigned(existing->st_mode & 0777) : 0u;
    const mode_t nCreateMode = existing ? 0600 : 0666;
    const long nNameMax = fpathconf(nFolder, _PC_NAME_MAX);
    int fd = -1;
    std::string temporaryName;
    // Exclusive creation: a file or a link already under the name is never
    // opened; another name is drawn instead.
    for (int nAttempt = 0; fd < 0 && nAttempt < 16; ++nAttempt) {
        temporaryName = TemporaryName(targetName, nNameMax > 0 ? nNameMax : NAME_MAX);
        if (temporaryName.empty())
            return WRITE_IN_PLACE;  // the name leaves no room for a temporary one
        fd = openat(nFolder, temporaryName.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    nCreateMode);
        if (fd < 0 && errno != EEXIST)
            return FAILED;
    }
    if (fd < 0) {
        errno = EEXIST;
        return FAILED;
    }
    // Known to the signal handlers at once, before anything else can fail.
    const int nEntry = ClaimTemporaryEntry(nFolder, temporaryName);
    auto removeTemporary = [&]() {
        close(fd);
        unlinkat(nFolder, temporaryName.c_str(), 0);
        ReleaseTemporaryEntry(nEntry);
    };
    if (existing) {
        // The replacing file keeps the owner and the group, or the target is
        // written in place.
        struct stat created = {};
        if (fstat(fd, &created) != 0 ||
            ((created.st_uid != existing->st_uid || created.st_gid != existing->st_gid) &&
             fchown(fd, existing->st_uid, existing->st_gid) != 0)) {
            removeTemporary();
            return WRITE_IN_PLACE;
        }
        // Only a target without an access list is replaced; the folder's
        // default list, given to the temporary file, must not come with it.
        if (fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA &&
            errno != ENOTSUP) {
            removeTemporary();
            return WRITE_IN_PLACE;
        }
    }
    m_pFile = fdopen(fd, "wb");
    if (m_pFile == nullptr) {
        const int nError = errno;
        removeTemporary();
        errno = nError;
        return FAILED;
    }
    m_nFolder = nFolder;
    m_targetName = targetName;
    m_temporaryName = temporaryName;
    m_nTemporaryEntry = nEntry;
    m_nKeptMode = nKeptMode;
    m_bReplacing = existing != nullptr;
    return OPENED;
}

bool CReplacingFile::Commit() {
    if (m_pFile == nullptr)
        return false;
    std::FILE* file = m_pFile;
    m_pFile = nullptr;
    const int fd = fileno(file);
    int nError = 0;  // the first step's failure
    const auto step = [&nError](bool bDone) {
        if (!bDone && nError == 0)
            nError = errno != 0 ? errno : EIO;
    };
    errno = 0;
    step(std::ferror(file) == 0);
    step(std::fflush(file) == 0);
    // A device, a FIFO or a socket has nothing to sync.
    struct stat written = {};
    if (nError == 0 && fstat(fd, &written) == 0 && S_ISREG(written.st_mode))
        step(fsync(fd) == 0);
    if (nError == 0 && !InPlace() && m_bReplacing)
        step(fchmod(fd, mode_t(m_nKeptMode)) == 0);
    step(std::fclose(file) == 0);
    if (!InPlace()) {
        if (nError == 0)
            step(renameat(m_nFolder, m_temporaryName.c_str(), m_nFolder, m_targetName.c_str()) == 0);
        if (nError != 0)
            unlinkat(m_nFolder, m_temporaryName.c_str(), 0);
        ForgetTemporary();
    }
    errno = nError;
    return nError == 0;
}

void CReplacingFile::Discard() {
    if (m_pFile == nullptr)
        return;
    const int nError = errno;
    std::fclose(m_pFile);
    m_pFile = nullptr;
    if (!InPlace()) {
        unlinkat(m_nFolder, m_temporaryName.c_str(), 0);
        ForgetTemporary();
    }
    errno = nError;
}

void CReplacingFile::ForgetTemporary() {
    ReleaseTemporaryEntry(m_nTemporaryEntry);
    m_nTemporaryEntry = -1;
    close(m_nFolder);
    m_nFolder = -1;
    m_temporaryName.clear();
    m_targetName.clear();
}

void RemoveTemporaryFilesNow() noexcept {
    for (STemporaryEntry& entry : g_aTemporary) {
        if (entry.nState.load(std::memory_order_acquire) == TEMPORARY_LIVE)
            unlinkat(entry.nFolder, entry.szName, 0);
    }
}

#endif  // POSIX

bool WriteFileAtomically(const std::filesystem::path& path, const void* data, size_t size) {
    CReplacingFile file;
    if (!file.Open(path))
        return false;
    if (size != 0 && std::fwrite(data, 1, size, file.File()) != size) {
        const int nError = errno;
        file.Discard();
        errno = nError;
        return false;
    }
    return file.Commit();
}
