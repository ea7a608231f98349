#pragma once
// The picture as a Windows bitmap file: 24 bits per pixel, uncompressed,
// bottom-up, no colour table and no resolution.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "graphs/RasterImage.h"

inline constexpr uint32_t BITMAP_HEADERS_SIZE = 54;  // file header 14 + info header 40 bytes

// Bytes of one stored pixel row: 3 per pixel, padded with zeros to 4 bytes.
inline int64_t BitmapStride(int32_t width) {
    return (24 * int64_t{width} + 31) / 32 * 4;
}

// The whole file: the two headers, then the rows from the bottom one up, each
// pixel blue, green, red.  False when the picture is too large for the format's
// 32-bit sizes (errno EFBIG) or the memory for the file cannot be had (ENOMEM).
[[nodiscard]] bool EncodeBitmap(const CRasterImage& image, std::vector<uint8_t>* bytes);

// Writes the bitmap file, replacing an existing one only once the new file is
// complete: a failure (the folder does not exist, a write or the close fails,
// the picture is too large, no memory) returns false, with errno telling why,
// and leaves an existing file as it was (files/FileWrite.h says which targets
// are written in place).
[[nodiscard]] bool WriteBitmapFile(const std::filesystem::path& path, const CRasterImage& image);
