#include "FileWrite.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

// Pushes the bytes to the disk before the rename makes them the target.
bool SyncFile(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// Creates a new file beside the target whose name no other file has.
std::FILE* CreateTemporaryBeside(const std::filesystem::path& target,
                                 std::filesystem::path& temporary) {
    static std::atomic<unsigned> nCounter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix = ".";
        suffix.append(std::to_string(ProcessId()));
        suffix.push_back('-');
        suffix.append(std::to_string(++nCounter));
        suffix.append(".tmp");
        temporary = target;
        temporary += suffix;
        // "x": fail instead of opening a file that exists already.
        if (std::FILE* file = OpenFile(temporary, "wbx"))
            return file;
        // The reason stays in errno for the caller's message.
        const int nError = errno;
        std::error_code ec;
        const bool bTaken = std::filesystem::exists(temporary, ec);
        errno = nError;
        if (!bTaken)
            return nullptr;
    }
    return nullptr;
}

}  // namespace

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

CReplacingFile::~CReplacingFile() {
    Discard();
}

bool CReplacingFile::Open(const std::filesystem::path& path) {
    Discard();
    if (path.empty() || !path.has_filename()) {
        errno = ENOENT;
        return false;
    }
    std::error_code ec;
    // Replace what a link points to, not the link.
    m_target = path;
    if (std::filesystem::is_symlink(m_target, ec)) {
        const std::filesystem::path resolved = std::filesystem::canonical(m_target, ec);
        if (!ec)
            m_target = resolved;
    }
    // Told now, not by the rename after all the writing.
    if (std::filesystem::is_directory(m_target, ec)) {
        errno = EISDIR;
        return false;
    }
    m_pFile = CreateTemporaryBeside(m_target, m_temporary);
    return m_pFile != nullptr;
}

bool CReplacingFile::Commit() {
    if (m_pFile == nullptr)
        return false;
    std::FILE* file = m_pFile;
    m_pFile = nullptr;
    bool bWritten = std::ferror(file) == 0;
    bWritten = std::fflush(file) == 0 && bWritten;
    bWritten = SyncFile(file) && bWritten;
    bWritten = std::fclose(file) == 0 && bWritten;

    std::error_code ec;
    if (bWritten) {
        // An existing file keeps its permissions.
        const auto status = std::filesystem::status(m_target, ec);
        if (!ec && std::filesystem::exists(status)) {
            std::filesystem::permissions(m_temporary, status.permissions(), ec);
        }
        std::filesystem::rename(m_temporary, m_target, ec);
        bWritten = !ec;
    }
    if (!bWritten)
        std::filesystem::remove(m_temporary, ec);
    return bWritten;
}

void CReplacingFile::Discard() {
    if (m_pFile == nullptr)
        return;
    std::fclose(m_pFile);
    m_pFile = nullptr;
    std::error_code ec;
    std::filesystem::remove(m_temporary, ec);
}

bool WriteFileAtomically(const std::filesystem::path& path, const void* data, size_t size) {
    CReplacingFile file;
    if (!file.Open(path))
        return false;
    if (size != 0 && std::fwrite(data, 1, size, file.File()) != size) {
        file.Discard();
        return false;
    }
    return file.Commit();
}
