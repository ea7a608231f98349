// The one writer of every file: what it replaces by rename, what it writes in
// place, what it refuses.  Every target lives in a temporary folder; devices
// and FIFOs are made there, never the system's own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "files/FileWrite.h"
#include "files/ParamFile.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr gid_t kOtherGroup = 65534;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool Write(const fs::path& path, const std::string& text) {
    return WriteFileAtomically(path, text.data(), text.size());
}

struct stat LinkStatus(const fs::path& path) {
    struct stat status = {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

class FileWriteTest : public CTempFolderTest {
protected:
    FileWriteTest() : CTempFolderTest("file-write") {}
    // Some tests take the folder's permissions away: give them back first.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(m_dir, fs::perms::owner_all, ec);
        CTempFolderTest::TearDown();
    }

    // Runs check as a user without privileges (nobody, in a child process,
    // when the tests run as root; else right here) and returns what it found
    // wrong, empty when nothing.  The folder becomes that user's.
    std::string AsUser(const std::function<std::string()>& check) {
        if (geteuid() != 0)
            return check();
        if (chown(m_dir.c_str(), kOtherUser, kOtherGroup) != 0)
            return std::string("chown: ") + std::strerror(errno);
        return InChildProcess([&check]() -> std::string {
            if (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0)
                return "could not become nobody";
            return check();
        });
    }

    // Runs check in a child process and returns what it found wrong.
    static std::string InChildProcess(const std::function<std::string()>& check) {
        int fds[2];
        if (pipe(fds) != 0)
            return "pipe";
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            const std::string found = check();
            (void)!write(fds[1], found.data(), found.size());
            _exit(0);
        }
        close(fds[1]);
        std::string found;
        char buffer[256];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
            found.append(buffer, size_t(n));
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status))
            found += " (the child did not end normally)";
        return found;
    }
};

TEST_F(FileWriteTest, FifoIsWrittenInPlaceWhileItsReaderReads) {
    const fs::path fifo = m_dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string text(200000, 'x');  // more than a pipe holds at once
    std::string read;
    std::thread reader([&] { read = ReadText(fifo); });
    EXPECT_TRUE(Write(fifo, text)) << std::strerror(errno);
    reader.join();
    EXPECT_EQ(read, text);
    EXPECT_TRUE(S_ISFIFO(LinkStatus(fifo).st_mode));
    EXPECT_EQ(Listing(), std::vector<std::string>{"pipe"});
}

TEST_F(FileWriteTest, CharacterDeviceStaysADevice) {
    if (geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    const fs::path device = m_dir / "null";
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod refused: " << std::strerror(errno);
    if (const int fd = open(device.c_str(), O_WRONLY); fd < 0) {
        GTEST_SKIP() << "devices cannot be opened in " << m_dir << " (" << std::strerror(errno)
                     << ", a folder mounted nodev?)";
    } else {
        close(fd);
    }
    const mode_t mode = LinkStatus(device).st_mode;
    EXPECT_TRUE(Write(device, "into the device")) << std::strerror(errno);
    CReplacingFile file;
    ASSERT_TRUE(file.Open(device));
    EXPECT_TRUE(file.InPlace());
    std::fputs("in pieces", file.File());
    EXPECT_TRUE(file.Commit());
    const struct stat after = LinkStatus(device);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, makedev(1, 3));
    EXPECT_EQ(after.st_mode, mode);
    EXPECT_EQ(Listing(), std::vector<std::string>{"null"});
}

TEST_F(FileWriteTest, ReadOnlyFileIsRefusedWithTheSystemsReasonAndUnchanged) {
    const fs::path file = m_dir / "kept.lwf";
    EXPECT_EQ(AsUser([&]() -> std::string {
                  WriteText(file, "old");
                  chmod(file.c_str(), 0444);
                  errno = 0;
                  if (Write(file, "new"))
                      return "a read-only file was written";
                  std::string found;
                  if (errno != EACCES)
                      found += std::string("errno ") + std::strerror(errno) + "; ";
                  if (ReadText(file) != "old")
                      found += "the contents changed; ";
                  if ((LinkStatus(file).st_mode & 07777) != 0444)
                      found += "the mode changed; ";
                  if (ListingOf(m_dir) != std::vector<std::string>{"kept.lwf"})
                      found += "a file was left beside it; ";
                  return found;
              }),
              "");
}

TEST_F(FileWriteTest, FileInAReadOnlyFolderIsWrittenInPlace) {
    const fs::path file = m_dir / "table.csv";
    EXPECT_EQ(AsUser([&]() -> std::string {
                  WriteText(file, "old contents");
                  const ino_t inode = LinkStatus(file).st_ino;
                  chmod(m_dir.c_str(), 0555);
                  CReplacingFile out;
                  if (!out.Open(file))
                      return std::string("refused: ") + std::strerror(errno);
                  const bool bInPlace = out.InPlace();
                  std::fputs("new", out.File());
                  if (!out.Commit())
                      return std::string("not written: ") + std::strerror(errno);
                  std::string found;
                  if (!bInPlace)
                      found += "not in place; ";
                  if (ReadText(file) != "new")
                      found += "contents " + ReadText(file) + "; ";
                  if (LinkStatus(file).st_ino != inode)
                      found += "replaced; ";
                  // A new file there is refused, as the plain write refuses it.
                  errno = 0;
                  if (Write(m_dir / "new.csv", "x") || errno != EACCES)
                      found += std::string("a new file: ") + std::strerror(errno) + "; ";
                  return found;
              }),
              "");
}

TEST_F(FileWriteTest, HardLinkedFileKeepsItsLinksAndBothNamesShowTheNewContents) {
    const fs::path first = m_dir / "a.lwf", second = m_dir / "b.lwf";
    WriteText(first, "old");
    fs::create_hard_link(first, second);
    const ino_t inode = LinkStatus(first).st_ino;
    EXPECT_TRUE(Write(first, "new contents"));
    EXPECT_EQ(LinkStatus(first).st_nlink, 2u);
    EXPECT_EQ(LinkStatus(first).st_ino, inode);
    EXPECT_EQ(ReadText(first), "new contents");
    EXPECT_EQ(ReadText(second), "new contents");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a.lwf", "b.lwf"}));
}

// A link is opened by the kernel, through the link, and stays a link: the
// file it names gets the contents, a dangling link makes that file, a loop is
// the kernel's error.
TEST_F(FileWriteTest, SymbolicLinksStayLinksAndTheKernelFollowsThem) {
    struct Case {
        const char* szName;
        const char* szPointsTo;
        bool bWritten;
        int nError;
    };
    const Case kCases[] = {
        {"live", "live-target", true, 0},
        {"dangling", "dangling-target", true, 0},
        {"loop", "loop", false, ELOOP},
        {"into-missing-folder", "no-folder/file", false, ENOENT},
    };
    WriteText(m_dir / "live-target", "old");
    const ino_t liveInode = LinkStatus(m_dir / "live-target").st_ino;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.szName);
        const fs::path link = m_dir / c.szName;
        fs::create_symlink(c.szPointsTo, link);
        const ino_t linkInode = LinkStatus(link).st_ino;
        errno = 0;
        EXPECT_EQ(Write(link, std::string("through ") + c.szName), c.bWritten);
        if (!c.bWritten) {
            EXPECT_EQ(errno, c.nError) << std::strerror(errno);
        }
        EXPECT_TRUE(S_ISLNK(LinkStatus(link).st_mode));
        EXPECT_EQ(LinkStatus(link).st_ino, linkInode) << "nothing is renamed over the link";
        EXPECT_EQ(fs::read_symlink(link), c.szPointsTo);
        if (c.bWritten) {
            EXPECT_EQ(ReadText(m_dir / c.szPointsTo), std::string("through ") + c.szName);
        }
    }
    EXPECT_EQ(LinkStatus(m_dir / "live-target").st_ino, liveInode) << "written in place";
    EXPECT_EQ(Listing(), (std::vector<std::string>{"dangling", "dangling-target",
                                                   "into-missing-folder", "live", "live-target",
                                                   "loop"}));
}

// A link planted by another user in a shared sticky folder: the kernel's link
// protection refuses to follow it for root, and the file it names stays as it
// was (the old writer resolved it itself and replaced that file).
TEST_F(FileWriteTest, LinkInAStickyFolderIsRefusedByTheKernel) {
    if (geteuid() != 0)
        GTEST_SKIP() << "planting a link as another user needs root";
    if (ReadText("/proc/sys/fs/protected_symlinks").rfind('1', 0) != 0)
        GTEST_SKIP() << "fs.protected_symlinks is off on this machine";
    const fs::path shared = m_dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    WriteText(m_dir / "precious", "precious");
    const fs::path link = shared / "out.csv";
    fs::create_symlink(m_dir / "precious", link);
    ASSERT_EQ(lchown(link.c_str(), kOtherUser, kOtherGroup), 0);
    errno = 0;
    EXPECT_FALSE(Write(link, "overwritten"));
    EXPECT_EQ(errno, EACCES) << std::strerror(errno);
    EXPECT_EQ(ReadText(m_dir / "precious"), "precious");
    EXPECT_TRUE(S_ISLNK(LinkStatus(link).st_mode));
    EXPECT_EQ(ListingOf(shared), std::vector<std::string>{"out.csv"});
}

// The path's folder is a link that another thread points at one folder and
// then another while the saves run.  Each save decides on the file of the
// folder it looked up and replaces nothing but that: the hard-linked file of
// the other folder keeps its two names (a save that probed the single file of
// one folder and renamed in the other split them).
TEST_F(FileWriteTest, FolderSwappedDuringTheSaveDoesNotSwapTheFileDecidedOn) {
    const fs::path single = m_dir / "single", linked = m_dir / "linked";
    fs::create_directory(single);
    fs::create_directory(linked);
    WriteText(single / "x", "single");
    WriteText(linked / "x", "linked");
    fs::create_hard_link(linked / "x", linked / "y");
    const fs::path current = m_dir / "current";
    fs::create_symlink("single", current);
    std::atomic<bool> bStop{false};
    std::thread swapper([&] {
        for (int k = 0; !bStop.load(); ++k) {
            const fs::path next = m_dir / "next";
            std::error_code ec;
            fs::create_symlink(k % 2 == 0 ? "linked" : "single", next, ec);
            fs::rename(next, current, ec);
        }
    });
    int nSaved = 0;
    for (int k = 0; k < 400 && LinkStatus(linked / "y").st_nlink == 2; ++k)
        nSaved += Write(current / "x", "new " + std::to_string(k)) ? 1 : 0;
    bStop = true;
    swapper.join();
    EXPECT_GT(nSaved, 0);
    EXPECT_EQ(LinkStatus(linked / "y").st_nlink, 2u);
    EXPECT_EQ(LinkStatus(linked / "x").st_ino, LinkStatus(linked / "y").st_ino);
    EXPECT_EQ(ListingOf(single), std::vector<std::string>{"x"});
    EXPECT_EQ(ListingOf(linked), (std::vector<std::string>{"x", "y"}));
}

// A file mounted over a name of its folder (containers mount /etc/hosts so)
// cannot be renamed over: it is written in place, as the plain write did.
TEST_F(FileWriteTest, FileMountedOverANameIsWrittenInPlace) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a mount of one's own needs root";
    const fs::path source = m_dir / "source", mounted = m_dir / "hosts";
    WriteText(source, "old");
    WriteText(mounted, "under the mount");
    const std::string found = InChildProcess([&]() -> std::string {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("skip: no mount namespace: ") + std::strerror(errno);
        if (mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("skip: bind mount refused: ") + std::strerror(errno);
        if (!Write(mounted, "new"))
            return std::string("save failed: ") + std::strerror(errno);
        if (ReadText(source) != "new")
            return "the mounted file holds '" + ReadText(source) + "'";
        if (ListingOf(m_dir) != std::vector<std::string>{"hosts", "source"})
            return "a temporary file is left";
        return "";
    });
    if (found.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << found;
    EXPECT_EQ(found, "");
    EXPECT_EQ(ReadText(mounted), "under the mount");
}

// In a folder whose names may only be added (append-only) a temporary file
// could be made but neither renamed nor removed: a new file and an existing
// one are written in place, and nothing else appears there.
TEST_F(FileWriteTest, AppendOnlyFolderIsWrittenInPlace) {
    const fs::path folder = m_dir / "log";
    fs::create_directory(folder);
    WriteText(folder / "old.csv", "old");
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int nFlags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &nFlags) != 0) {
        close(fd);
        GTEST_SKIP() << "no file attributes here: " << std::strerror(errno);
    }
    const int nAppendOnly = nFlags | FS_APPEND_FL;
    if (ioctl(fd, FS_IOC_SETFLAGS, &nAppendOnly) != 0) {
        close(fd);
        GTEST_SKIP() << "the folder cannot be made append-only: " << std::strerror(errno);
    }
    const bool bOldWritten = Write(folder / "old.csv", "new contents");
    const int nOldError = errno;
    const bool bNewWritten = Write(folder / "new.csv", "new file");
    const int nNewError = errno;
    const std::vector<std::string> names = ListingOf(folder);
    EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &nFlags), 0);
    close(fd);
    EXPECT_TRUE(bOldWritten) << std::strerror(nOldError);
    EXPECT_TRUE(bNewWritten) << std::strerror(nNewError);
    EXPECT_EQ(ReadText(folder / "old.csv"), "new contents");
    EXPECT_EQ(ReadText(folder / "new.csv"), "new file");
    EXPECT_EQ(names, (std::vector<std::string>{"new.csv", "old.csv"}));
}

// Another user's file in a shared sticky folder is opened as the plain write
// opens it, so the kernel's protection of such files decides (refused when
// fs.protected_regular is on); root never renames over it.
TEST_F(FileWriteTest, OthersFileInAStickyFolderIsLeftToTheKernel) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const fs::path shared = m_dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const fs::path file = shared / "out.csv";
    WriteText(file, "theirs");
    ASSERT_EQ(chown(file.c_str(), kOtherUser, kOtherGroup), 0);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    const ino_t inode = LinkStatus(file).st_ino;
    const bool bProtected = ReadText("/proc/sys/fs/protected_regular").rfind('0', 0) != 0;
    errno = 0;
    const bool bWritten = Write(file, "new");
    if (bProtected) {
        EXPECT_FALSE(bWritten);
        EXPECT_EQ(errno, EACCES) << std::strerror(errno);
        EXPECT_EQ(ReadText(file), "theirs");
    } else {
        EXPECT_TRUE(bWritten) << std::strerror(errno);
        EXPECT_EQ(ReadText(file), "new");
    }
    EXPECT_EQ(LinkStatus(file).st_ino, inode) << "never renamed over";
    EXPECT_EQ(LinkStatus(file).st_uid, kOtherUser);
    EXPECT_EQ(ListingOf(shared), std::vector<std::string>{"out.csv"});
}

TEST_F(FileWriteTest, ReplacedFileKeepsItsModeWithoutSetIdBits) {
    struct Case {
        mode_t nBefore;
        mode_t nAfter;
    };
    for (const Case c : {Case{0640, 0640}, Case{0600, 0600}, Case{04755, 0755}, Case{02775, 0775},
                         Case{01644, 0644}}) {
        SCOPED_TRACE(testing::Message() << std::oct << c.nBefore);
        const fs::path file = m_dir / "kept";
        WriteText(file, "old");
        ASSERT_EQ(chmod(file.c_str(), c.nBefore), 0);
        const ino_t inode = LinkStatus(file).st_ino;
        ASSERT_TRUE(Write(file, "new"));
        EXPECT_NE(LinkStatus(file).st_ino, inode) << "replaced by rename";
        EXPECT_EQ(LinkStatus(file).st_mode & 07777, c.nAfter);
        EXPECT_EQ(ReadText(file), "new");
        EXPECT_EQ(Listing(), std::vector<std::string>{"kept"});
    }
}

TEST_F(FileWriteTest, ReplacedFileKeepsItsOwnerAndGroup) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const fs::path file = m_dir / "theirs.lwf";
    WriteText(file, "old");
    ASSERT_EQ(chown(file.c_str(), kOtherUser, kOtherGroup), 0);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(Write(file, "new"));
    const struct stat after = LinkStatus(file);
    EXPECT_EQ(after.st_uid, kOtherUser);
    EXPECT_EQ(after.st_gid, kOtherGroup);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadText(file), "new");
}

// Until the commit the new contents are readable by the owner only, under a
// name nobody could guess; a new file then gets the mode a plain create gives.
TEST_F(FileWriteTest, TemporaryFileIsPrivateUntilTheCommit) {
    const fs::path file = m_dir / "table.csv";
    WriteText(file, "old");
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    std::vector<std::string> temporaryNames;
    for (int k = 0; k < 2; ++k) {
        CReplacingFile out;
        ASSERT_TRUE(out.Open(file));
        EXPECT_FALSE(out.InPlace());
        std::fputs("new", out.File());
        const std::vector<std::string> names = Listing();
        ASSERT_EQ(names.size(), 2u);
        const std::string& temporary = names[0] == "table.csv" ? names[1] : names[0];
        temporaryNames.push_back(temporary);
        EXPECT_EQ(LinkStatus(m_dir / temporary).st_mode & 07777, 0600u);
        EXPECT_EQ(ReadText(file), "old");
        if (k == 0)
            out.Discard();
        else
            EXPECT_TRUE(out.Commit());
        EXPECT_EQ(Listing(), std::vector<std::string>{"table.csv"});
    }
    EXPECT_NE(temporaryNames[0], temporaryNames[1]);
    EXPECT_EQ(ReadText(file), "new");
    EXPECT_EQ(LinkStatus(file).st_mode & 07777, 0644u);

    const mode_t mask = umask(027);
    EXPECT_TRUE(Write(m_dir / "new.csv", "x"));
    umask(mask);
    EXPECT_EQ(LinkStatus(m_dir / "new.csv").st_mode & 07777, 0640u);
}

// POSIX access lists in the kernel's xattr form: a version, then entries of
// tag, permission bits and id.
std::string AccessList(std::initializer_list<std::array<uint32_t, 3>> entries) {
    std::string bytes;
    auto put = [&bytes](uint32_t value, int nBytes) {
        for (int k = 0; k < nBytes; ++k)
            bytes.push_back(char((value >> (8 * k)) & 0xFF));
    };
    put(2, 4);
    for (const auto& [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return bytes;
}

std::string AccessListOf(const fs::path& path) {
    char buffer[512];
    const ssize_t nSize = getxattr(path.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
    return nSize < 0 ? std::string("none") : std::string(buffer, size_t(nSize));
}

// In a folder with a default access list a new file gets exactly what a plain
// create gives it (the list, and the mode from it rather than the umask); a
// replaced file without a list keeps its mode and gets none.
TEST_F(FileWriteTest, FilesGetTheModeAndAccessListAPlainCreateGives) {
    constexpr uint32_t USER_OBJ = 1, USER = 2, GROUP_OBJ = 4, MASK = 0x10, OTHER = 0x20;
    const std::string defaults = AccessList({{USER_OBJ, 6, ~0u},
                                             {USER, 6, kOtherUser},
                                             {GROUP_OBJ, 6, ~0u},
                                             {MASK, 6, ~0u},
                                             {OTHER, 4, ~0u}});
    const fs::path folder = m_dir / "shared";
    fs::create_directory(folder);
    if (setxattr(folder.c_str(), "system.posix_acl_default", defaults.data(), defaults.size(),
                 0) != 0)
        GTEST_SKIP() << "no access lists here: " << std::strerror(errno);
    const fs::path old = folder / "old.csv";
    WriteText(old, "old");  // made before the list: it has none
    ASSERT_EQ(removexattr(old.c_str(), "system.posix_acl_access"), 0);
    ASSERT_EQ(chmod(old.c_str(), 0640), 0);

    const mode_t mask = umask(022);
    const int fd = open((folder / "plain.csv").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    close(fd);
    const bool bNew = Write(folder / "new.csv", "new");
    const bool bReplaced = Write(old, "new");
    umask(mask);
    ASSERT_TRUE(bNew && bReplaced);

    EXPECT_EQ(LinkStatus(folder / "new.csv").st_mode & 07777,
              LinkStatus(folder / "plain.csv").st_mode & 07777);
    EXPECT_EQ(LinkStatus(folder / "new.csv").st_mode & 07777, 0664u) << "the list's mask, not the umask";
    EXPECT_EQ(AccessListOf(folder / "new.csv"), AccessListOf(folder / "plain.csv"));
    EXPECT_EQ(LinkStatus(old).st_mode & 07777, 0640u);
    EXPECT_EQ(AccessListOf(old), "none");
    EXPECT_EQ(ReadText(old), "new");
}

// Any name the file system accepts can be saved, new or replaced; a name that
// leaves no room for a temporary one is written in place.
TEST_F(FileWriteTest, LongestNamesCanBeSaved) {
    const long nNameMax = pathconf(m_dir.c_str(), _PC_NAME_MAX);
    ASSERT_GT(nNameMax, 20);
    // A name in two-byte letters, cut at the last whole letter.
    std::string name;
    while (long(name.size()) + 2 <= nNameMax)
        name += "ж";
    name.resize(size_t(nNameMax) - 1);
    name += "x";
    ASSERT_EQ(long(name.size()), nNameMax);
    const fs::path file = m_dir / name;
    ASSERT_TRUE(Write(file, "first")) << std::strerror(errno);
    ASSERT_TRUE(Write(file, "second")) << std::strerror(errno);
    EXPECT_EQ(ReadText(file), "second");
    EXPECT_EQ(Listing(), std::vector<std::string>{name});
    errno = 0;
    EXPECT_FALSE(Write(m_dir / (name + "y"), "too long"));
    EXPECT_EQ(errno, ENAMETOOLONG);
}

// Names planted where a predictable temporary name would go cannot stop a
// save: the writer never looks at a name it did not create exclusively.
TEST_F(FileWriteTest, PlantedLinksBesideTheTargetDoNotStopTheSave) {
    const fs::path file = m_dir / "out.csv";
    WriteText(file, "old");
    for (int k = 0; k < 50; ++k) {
        fs::create_symlink("/nonexistent/" + std::to_string(k),
                           m_dir / ("out.csv." + std::to_string(getpid()) + "-" +
                                    std::to_string(k) + ".tmp"));
        fs::create_symlink("/nonexistent", m_dir / (".out.csv." + std::to_string(k) + ".tmp"));
    }
    EXPECT_TRUE(Write(file, "new")) << std::strerror(errno);
    EXPECT_EQ(ReadText(file), "new");
    EXPECT_EQ(Listing().size(), 101u);
}

TEST_F(FileWriteTest, FolderIsRefusedAndLeftAlone) {
    fs::create_directory(m_dir / "folder");
    for (const fs::path& target : {m_dir / "folder", m_dir / "folder" / ""}) {
        SCOPED_TRACE(target);
        errno = 0;
        EXPECT_FALSE(Write(target, "x"));
        EXPECT_TRUE(errno == EISDIR || errno == ENOENT) << std::strerror(errno);
    }
    EXPECT_TRUE(fs::is_empty(m_dir / "folder"));
    EXPECT_EQ(Listing(), std::vector<std::string>{"folder"});
}

// The table that RemoveTemporaryFilesNow works from: a temporary file open
// now is removed, and the target stays as it was.
TEST_F(FileWriteTest, TemporaryFilesAreRemovedOnRequest) {
    const fs::path file = m_dir / "table.csv";
    WriteText(file, "old");
    CReplacingFile out;
    ASSERT_TRUE(out.Open(file));
    std::fputs("half", out.File());
    ASSERT_EQ(Listing().size(), 2u);
    RemoveTemporaryFilesNow();
    EXPECT_EQ(Listing(), std::vector<std::string>{"table.csv"});
    EXPECT_EQ(ReadText(file), "old");
    out.Discard();
}

// Saves on several threads at once (the window's and a sweep's, say) share
// the table of temporary files: each replaces its own target, none is lost.
TEST_F(FileWriteTest, SavesOnSeveralThreadsAtOnce) {
    constexpr int kThreads = 8, kSaves = 25;
    std::vector<std::thread> threads;
    std::vector<char> written(kThreads, 1);  // not vector<bool>: one byte per thread
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kSaves; ++k) {
                const std::string text = std::to_string(t) + ":" + std::to_string(k);
                if (!Write(m_dir / std::to_string(t), text))
                    written[t] = 0;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(written[t]) << t;
        EXPECT_EQ(ReadText(m_dir / std::to_string(t)),
                  std::to_string(t) + ":" + std::to_string(kSaves - 1));
    }
    EXPECT_EQ(Listing().size(), size_t(kThreads));
}

}  // namespace
