/*
 * Allocates the pixel memory of a picture and unpacks single pixels into colours.
 */
#include "graphs/RasterImage.h"

#include <algorithm>
#include <new>

bool CRasterImage::Allocate(int32_t width, int32_t height) {
    // Cleared first, so that each failing return below leaves an empty picture.
    m_pnPixels.reset();
    m_nWidth = 0;
    m_nHeight = 0;
    if (width < 0 || height < 0) {
        return false;
    }
    // Widened before multiplying: 50000 × 50000 pixels would overflow 32-bit signed arithmetic.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (count > 0) {
        m_pnPixels.reset(new (std::nothrow) uint32_t[count]);
        if (!m_pnPixels) {
            return false;
        }
        std::fill(m_pnPixels.get(), m_pnPixels.get() + count, Pack({0, 0, 0}));
    }
    m_nWidth = width;
    m_nHeight = height;
    return true;
}

CRgb CRasterImage::Pixel(int32_t x, int32_t y) const {
    const uint32_t pixel = Row(y)[x];
    return {static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
            static_cast<uint8_t>(pixel)};
}
