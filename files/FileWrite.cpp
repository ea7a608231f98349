#include "FileWrite.h"

#include <atomic>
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
        std::error_code ec;
        if (!std::filesystem::exists(temporary, ec))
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

bool WriteFileAtomically(const std::filesystem::path& path, const void* data, size_t size) {
    if (path.empty() || !path.has_filename())
        return false;
    std::error_code ec;
    // Replace what a link points to, not the link.
    std::filesystem::path target = path;
    if (std::filesystem::is_symlink(target, ec)) {
        const std::filesystem::path resolved = std::filesystem::canonical(target, ec);
        if (!ec)
            target = resolved;
    }

    std::filesystem::path temporary;
    std::FILE* file = CreateTemporaryBeside(target, temporary);
    if (file == nullptr)
        return false;

    bool bWritten = size == 0 || std::fwrite(data, 1, size, file) == size;
    bWritten = std::fflush(file) == 0 && bWritten;
    bWritten = SyncFile(file) && bWritten;
    bWritten = std::fclose(file) == 0 && bWritten;

    if (bWritten) {
        // An existing file keeps its permissions.
        const auto status = std::filesystem::status(target, ec);
        if (!ec && std::filesystem::exists(status)) {
            std::filesystem::permissions(temporary, status.permissions(), ec);
        }
        std::filesystem::rename(temporary, target, ec);
        bWritten = !ec;
    }
    if (!bWritten)
        std::filesystem::remove(temporary, ec);
    return bWritten;
}
