#pragma once
// Writing a whole file so that a failure never destroys what was there: the
// bytes go to a temporary file in the same folder, which is renamed over the
// target only once everything has been written and closed.

#include <cstddef>
#include <filesystem>

// Writes size bytes to path, replacing an existing file.  Returns false when
// the temporary file cannot be made, a write or the close fails, or the rename
// fails; the temporary file is then removed and an existing file at path is
// left as it was.
[[nodiscard]] bool WriteFileAtomically(const std::filesystem::path& path, const void* data,
                                       size_t size);
