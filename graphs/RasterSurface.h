#pragma once
// The drawing operations on a CRasterImage, with the pixel rules of the
// original platform's cosmetic pens:
// - a line of one pixel width steps along its major axis; where the exact line
//   passes midway between two pixels, the minor coordinate steps when it
//   decreases, so a line paints the same pixels in either direction (apart from
//   its end pixel, which is never painted);
// - a zero-length line paints nothing;
// - dotted, dash-dot and dash-dot-dot pens repeat 3 on/3 off, 9/6/3/6 and
//   9/3/3/3/3/3 pixel steps; the pattern starts afresh with every Line and every
//   Polyline and runs on through the vertices of a polyline;
// - a line that leaves the clip paints exactly the pixels of the unclipped line
//   that lie inside it, whatever its 32-bit end points.
// Texts are left to a subclass that has a font (CQtRasterSurface).

#include <cstdint>
#include <vector>

#include "graphs/DrawingSurface.h"
#include "graphs/RasterImage.h"

class CRasterSurface : public IDrawingSurface {
public:
    // Draws into `image`, which must outlive the surface.  No clip; the pen is
    // solid black, the brush white, the text colour black.
    explicit CRasterSurface(CRasterImage& image);

    void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, CRgb colour) override;
    void SetPen(PenStyle style, CRgb colour) override;
    void SetBrush(CRgb colour) override;
    void Line(CPoint from, CPoint to) override;
    void Polyline(const CPoint* points, int32_t count) override;
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void SetClip(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void RemoveClip() override;
    void SetTextColor(CRgb colour) override;

    // Lines, polylines and styled outlines `pixels` wide (1 unless set), for a
    // picture drawn at a device scale: each line is painted with its copies one
    // to pixels − 1 steps below (a line that runs more across than down) or to
    // the right (the others), and the pen patterns' runs are that many times
    // longer.  Takes effect with the next SetPen.
    void SetLineWidth(int32_t pixels);

protected:
    struct CClipRect {
        int32_t m_nLeft, m_nTop, m_nRight, m_nBottom;  // right and bottom excluded
    };
    CRasterImage& Image() { return m_image; }
    // The area that may be painted: the clip within the picture (maybe empty).
    const CClipRect& EffectiveClip() const { return m_clip; }
    bool HasClip() const { return m_bClip; }
    CRgb TextColour() const { return m_textColour; }

private:
    // Paints the line from..to with the pen, its pattern starting at step
    // dashPos of the cycle; returns the number of steps of the line.
    int64_t StrokeLine(CPoint from, CPoint to, uint32_t dashPos);
    // The same with the copies of a wider line.
    int64_t StrokeWideLine(CPoint from, CPoint to, uint32_t dashPos);
    void FillSpan(int64_t left, int64_t top, int64_t right, int64_t bottom, uint32_t pixel);

    CRasterImage& m_image;
    CClipRect m_clip;
    bool m_bClip = false;
    uint32_t m_nPenPixel;
    std::vector<uint8_t> m_dashSteps;  // per step of the cycle: painted (1) or not
    uint32_t m_nDashCycle = 1;         // steps in one cycle of the pattern
    int32_t m_nLineWidth = 1;          // pixels
    bool m_bSolidPen = true;
    uint32_t m_nBrushPixel;
    CRgb m_textColour;
};
