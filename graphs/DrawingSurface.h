#pragma once
// The drawing operations the graphs use, on a surface with integer pixel
// coordinates, origin top-left, y downward.  Back ends: the Qt raster (the
// window buffer and the bitmap export) and the enhanced-metafile writer.

#include <cstdint>
#include <string_view>

struct CRgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const CRgb&, const CRgb&) = default;
};

enum class PenStyle { Solid, Dot, DashDot, DashDotDot };

struct CPoint {
    int32_t x = 0, y = 0;
    friend bool operator==(const CPoint&, const CPoint&) = default;
};

struct CTextSize {
    int32_t cx = 0, cy = 0;  // pixels
};

class IDrawingSurface {
public:
    virtual ~IDrawingSurface() = default;

    // Every pixel of (left, top) … (right − 1, bottom − 1) takes the colour.
    virtual void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, CRgb colour) = 0;
    // Later lines, polylines and rectangle outlines use a 1-pixel pen of this style.
    virtual void SetPen(PenStyle style, CRgb colour) = 0;
    // Later rectangle interiors take this colour.
    virtual void SetBrush(CRgb colour) = 0;
    // A 1-pixel line; the end pixel is not painted.
    virtual void Line(CPoint from, CPoint to) = 0;
    // One connected line through the points in order; the last pixel is not painted.
    virtual void Polyline(const CPoint* points, int32_t count) = 0;
    // Outline in the pen, interior in the brush; covers left … right − 1 × top … bottom − 1.
    virtual void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    // Nothing is painted outside (left, top) … (right − 1, bottom − 1) until RemoveClip.
    virtual void SetClip(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual void RemoveClip() = 0;
    // Texts are painted in this colour without a background box.
    virtual void SetTextColor(CRgb colour) = 0;
    // The text cell's top-left corner at (x, y); the text is UTF-8, in the
    // default interface font.
    virtual void Text(int32_t x, int32_t y, std::string_view textUtf8) = 0;
    // Width and height of the text in pixels in the default interface font.
    virtual CTextSize MeasureText(std::string_view textUtf8) = 0;
};
