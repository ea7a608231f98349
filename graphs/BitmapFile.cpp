/*
 * Encodes a raster image as a complete bitmap file in memory and writes it out in one go.
 * EncodeBitmap checks the size, fills the two headers at fixed offsets and copies the pixel rows
 * in reverse order. WriteBitmapFile passes the finished bytes to WriteFileAtomically.
 */
#include "graphs/BitmapFile.h"

#include <cerrno>
#include <new>

#include "files/FileWrite.h"

namespace {

void Put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

// Low half first, each half low byte first, whatever the machine's own byte order: 0x12345678 is
// stored as 78 56 34 12.
void Put32(uint8_t* at, uint32_t v) {
    Put16(at, v);
    Put16(at + 2, v >> 16);
}

}  // namespace

bool EncodeBitmap(const CRasterImage& image, std::vector<uint8_t>* bytes) {
    const int32_t w = image.Width(), h = image.Height();
    const int64_t stride = BitmapStride(w);
    const int64_t imageSize = stride * h;
    // The signs are tested separately because two negative sizes could give a positive product.
    // The limit leaves room for the headers, so the 32-bit casts below lose nothing.
    if (w < 0 || h < 0 || imageSize > int64_t{UINT32_MAX} - BITMAP_HEADERS_SIZE) {
        errno = EFBIG;
        return false;
    }
    try {
        // The zero fill matters: the row padding and the header fields not set below rely on it. A
        // row 2 pixels wide has 6 bytes of colour and a stride of 8, so 2 bytes stay zero.
        bytes->assign(BITMAP_HEADERS_SIZE + static_cast<size_t>(imageSize), 0);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
    uint8_t* b = bytes->data();
    b[0] = 'B';
    b[1] = 'M';
    Put32(b + 2, BITMAP_HEADERS_SIZE + static_cast<uint32_t>(imageSize));  // bfSize
    Put32(b + 10, BITMAP_HEADERS_SIZE);                                    // bfOffBits
    Put32(b + 14, 40);                                                     // biSize
    Put32(b + 18, static_cast<uint32_t>(w));                               // biWidth
    Put32(b + 22, static_cast<uint32_t>(h));          // biHeight > 0: bottom-up
    Put16(b + 26, 1);                                 // biPlanes
    Put16(b + 28, 24);                                // biBitCount
    Put32(b + 34, static_cast<uint32_t>(imageSize));  // biSizeImage
    // Compression, resolution and colour counts stay 0.
    for (int32_t y = 0; y < h && w > 0; ++y) {
        // Image row 0 is the top one and goes last: with h = 3 it lands at stored row 2.
        uint8_t* out = b + BITMAP_HEADERS_SIZE + static_cast<size_t>(h - 1 - y) * stride;
        const uint32_t* in = image.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            out[3 * x] = static_cast<uint8_t>(in[x]);
            out[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
            out[3 * x + 2] = static_cast<uint8_t>(in[x] >> 16);
        }
    }
    return true;
}

bool WriteBitmapFile(const std::filesystem::path& path, const CRasterImage& image) {
    std::vector<uint8_t> bytes;
    // When encoding fails the write is not attempted, so the target stays untouched and errno
    // keeps the encoder's value.
    return EncodeBitmap(image, &bytes) && WriteFileAtomically(path, bytes.data(), bytes.size());
}
