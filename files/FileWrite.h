#pragma once
// Writing a whole file so that a failure never destroys what was there: the
// bytes go to a temporary file in the same folder, which is renamed over the
// target only once everything has been written, synced and closed.

#include <cstddef>
#include <cstdio>
#include <filesystem>

// Writes size bytes to path, replacing an existing file (which keeps its
// permissions; a symbolic link keeps pointing at the replaced file).  Returns
// false when the temporary file cannot be made, a write, the sync or the close
// fails, or the rename fails; the temporary file is then removed and an
// existing file at path is left as it was.
[[nodiscard]] bool WriteFileAtomically(const std::filesystem::path& path, const void* data,
                                       size_t size);

// A file written piece by piece that replaces its target only when complete,
// as WriteFileAtomically does: the pieces go to a temporary file beside the
// target, so a run that fails half-way (a full disk, an error before the end)
// leaves an existing file at the target exactly as it was.
class CReplacingFile {
public:
    CReplacingFile() = default;
    ~CReplacingFile();  // discards a file not committed
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Creates the temporary file.  Returns false, with errno telling why, when
    // it cannot be made (no such folder, no rights) or the target is a folder.
    [[nodiscard]] bool Open(const std::filesystem::path& path);
    // The temporary file to write to; null unless open.
    std::FILE* File() const { return m_pFile; }
    // Flushes, syncs and closes the temporary file and renames it over the
    // target.  Returns false, removing the temporary file and leaving the
    // target as it was, when a write to File() or any of these steps failed.
    [[nodiscard]] bool Commit();
    // Closes and removes the temporary file; the target stays as it was.
    void Discard();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    std::FILE* m_pFile = nullptr;
};

// std::fopen for a path with any characters in its name, on every host.
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);
