#pragma once
// Test doubles for the drawing surface: a raster whose texts have fixed
// metrics and paint nothing, and small helpers over pictures.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "graphs/RasterSurface.h"
#include "model/CalcParams.h"
#include "model/Calculation.h"
#include "tests/support/RunSupport.h"

// Every character (UTF-8 code point) is 7 pixels wide; lines are 13 pixels high.
inline CTextSize FixedMeasure(std::string_view text) {
    int32_t chars = 0;
    for (const char c : text) {
        chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return {7 * chars, 13};
}

struct CTextCall {
    int32_t x, y;
    std::string text;
};

inline void PrintTo(const CTextCall& t, std::ostream* os) {
    *os << '"' << t.text << "\"@" << t.x << ',' << t.y;
}

class CFixedTextRaster : public CRasterSurface {
public:
    using CRasterSurface::CRasterSurface;
    void Text(int32_t x, int32_t y, std::string_view text) override {
        texts.push_back({x, y, std::string(text)});
    }
    CTextSize MeasureText(std::string_view text) override { return FixedMeasure(text); }

    std::vector<CTextCall> texts;
};

// A picture of w × h pixels filled with white.
inline CRasterImage WhiteImage(int32_t w, int32_t h) {
    CRasterImage image;
    if (image.Allocate(w, h)) {
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                image.Row(y)[x] = CRasterImage::Pack({255, 255, 255});
            }
        }
    }
    return image;
}

// The pixels of the picture that have the colour, as "x,y" in row order.
inline std::vector<std::pair<int32_t, int32_t>> PixelsOf(const CRasterImage& image, CRgb colour) {
    std::vector<std::pair<int32_t, int32_t>> found;
    const uint32_t packed = CRasterImage::Pack(colour);
    for (int32_t y = 0; y < image.Height(); ++y) {
        for (int32_t x = 0; x < image.Width(); ++x) {
            if (image.Row(y)[x] == packed) {
                found.emplace_back(x, y);
            }
        }
    }
    return found;
}
