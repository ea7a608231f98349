#pragma once
// A picture of W × H pixels in memory, the target of the raster surface and the
// source of the bitmap and PNG files.

#include <cstdint>
#include <memory>

#include "graphs/DrawingSurface.h"

class CRasterImage {
public:
    CRasterImage() = default;

    // Makes a picture of width × height pixels, all black (a size of zero in
    // either direction has no pixels but keeps its width and height).  Returns
    // false, leaving a 0 × 0 picture, for a negative size or when the memory
    // cannot be had.
    [[nodiscard]] bool Allocate(int32_t width, int32_t height);

    int32_t Width() const { return m_nWidth; }
    int32_t Height() const { return m_nHeight; }

    // Pixel (x, y), 0xFFRRGGBB: the layout of QImage::Format_RGB32, so that Qt
    // can paint texts into the same memory.  Rows are top-down, Width() apart.
    uint32_t* Row(int32_t y) { return m_pnPixels.get() + static_cast<size_t>(y) * m_nWidth; }
    const uint32_t* Row(int32_t y) const {
        return m_pnPixels.get() + static_cast<size_t>(y) * m_nWidth;
    }
    uint32_t* Data() { return m_pnPixels.get(); }
    const uint32_t* Data() const { return m_pnPixels.get(); }

    // Pixel (x, y) as a colour.
    CRgb Pixel(int32_t x, int32_t y) const;

    static uint32_t Pack(CRgb colour) {
        return 0xFF000000u | uint32_t{colour.r} << 16 | uint32_t{colour.g} << 8 | colour.b;
    }

private:
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    std::unique_ptr<uint32_t[]> m_pnPixels;
};
