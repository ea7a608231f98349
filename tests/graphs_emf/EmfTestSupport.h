#pragma once
// Helpers of the metafile tests: a fixed-pitch text measurement, a reader of
// the record list, and playback through real readers (emf2svg-conv, then
// rsvg-convert and ImageMagick) into pixels.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphs/DrawingSurface.h"
#include "graphs/RasterImage.h"
#include "graphs/TextMetrics.h"

// Every UTF-16 unit advances by m_nAdvance pixels, except 'W' (twice that),
// so that a wrong Dx entry shows.
class CFixedMetrics final : public ITextMetrics {
public:
    std::string FaceName() const override { return "DejaVu Sans"; }
    int32_t CharHeight() const override { return 12; }
    int32_t Weight() const override { return 400; }
    int32_t Ascent() const override { return 12; }
    int32_t Descent() const override { return 3; }
    void GetAdvances(std::u16string_view text, int32_t* advances) const override {
        for (size_t i = 0; i < text.size(); ++i) {
            advances[i] = text[i] == u'W' ? 2 * m_nAdvance : m_nAdvance;
        }
    }
    int32_t m_nAdvance = 7;
};

// One record of a metafile: its type, where it starts and its bytes.
struct CEmfRecord {
    uint32_t nType = 0;
    size_t nOffset = 0;
    std::vector<uint8_t> bytes;  // the whole record, type and size included

    uint32_t U32(size_t at) const;
    int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
    uint16_t U16(size_t at) const;
    int16_t I16(size_t at) const { return static_cast<int16_t>(U16(at)); }
};

// Splits the file into records by their size fields; fails (empty) when a
// size is not a positive multiple of 4 or runs past the end.
std::vector<CEmfRecord> ReadRecords(const std::vector<uint8_t>& file);
// Types of the records after the header and before the EOF.
std::vector<uint32_t> BodyTypes(const std::vector<CEmfRecord>& records);

struct CImage {
    int32_t nWidth = 0, nHeight = 0;
    std::vector<uint8_t> rgb;  // rows top-down, 3 bytes a pixel
    CRgb At(int32_t x, int32_t y) const {
        const size_t at = 3 * (size_t(y) * size_t(nWidth) + size_t(x));
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
};

// The pixels of a raster (a bitmap export) as an image to compare.
CImage ToImage(const CRasterImage& raster);

struct CPlayback {
    bool bOk = false;
    std::string error;  // what failed, for the test's message
    std::string svg;    // the SVG that emf2svg-conv wrote
    CImage image;       // its rendering at the logical size
};

// Writes the file as playback/<name>.emf in the working directory, converts
// it with emf2svg-conv and renders the SVG at nWidth × nHeight pixels.  The
// files stay there for a look by eye.
CPlayback PlayBack(const std::vector<uint8_t>& emf, int32_t nWidth, int32_t nHeight,
                   const std::string& name);

// Writes an SVG (bPdf false) or PDF file as playback/<name>.svg|pdf and
// renders it with rsvg-convert or pdftoppm (72 dpi) into pixels; fails
// unless the rendering is nWidth × nHeight.  svg holds an SVG's text.
// A PDF is rendered at nDpi dots per inch.
CPlayback RenderVectorPicture(const std::vector<uint8_t>& file, bool bPdf, int32_t nWidth,
                              int32_t nHeight, const std::string& name, int32_t nDpi = 72);

// Writes the picture as a binary PPM, for a look beside the playback.
bool WritePpm(const CImage& image, const std::string& path);

// Pixels of `of` that are not white and find no pixel of a similar colour in
// `in` within `radius` pixels: each channel within `tolerance`; grey pixels
// (texts and black lines, whose antialiasing differs between renderers)
// match any grey pixel that is not white.
int64_t CountUnmatched(const CImage& of, const CImage& in, int32_t radius, int32_t tolerance);
// Pixels that are not white.
int64_t CountInk(const CImage& image);
