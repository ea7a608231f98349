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

// std::fopen for a path with any characters in its name, on every host.
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);
