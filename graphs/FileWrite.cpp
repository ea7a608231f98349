#include "FileWrite.h"

#include <fstream>
#include <string>
#include <system_error>

bool WriteFileAtomically(const std::filesystem::path& path, const void* data, size_t size) {
    namespace fs = std::filesystem;
    if (path.empty() || !path.has_filename()) {
        return false;
    }
    // A name of our own beside the target, so that the rename stays within
    // one file system; a leftover of an earlier crash is not reused.
    std::error_code error;
    fs::path temporary;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 100) {
            return false;
        }
        temporary = path;
        temporary += ".tmp~" + std::to_string(attempt);
        if (!fs::exists(temporary, error) && !error) {
            break;
        }
    }
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.flush();
        const bool written = out.good();
        out.close();
        if (!written || out.fail()) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}
