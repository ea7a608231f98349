#pragma once
// A drawing surface that records an enhanced metafile (EMF, the published
// Windows vector picture format), written by our own code.
//
// One logical unit is one pixel of a 96 dpi reference display; the header
// gives the bounds (0, 0) … (W − 1, H − 1) and the frame W × H pixels in
// .01 mm, so players show the picture at the logical size.  Records used:
// CreatePen, CreateBrushIndirect, ExtCreateFontIndirectW, SelectObject,
// DeleteObject, SetBkMode, SetTextColor, SetTextAlign, MoveToEx, LineTo,
// Polyline16 (Polyline when a point needs 32 bits), Rectangle, BitBlt with
// PATCOPY for fills, SaveDC, IntersectClipRect and RestoreDC for the clip,
// ExtTextOutW with a Dx array, EOF.
//
// The file stays small: state records are written only when a drawing needs a
// state that differs from the player's (a pen, brush or clip that is already
// current is not repeated; pens and brushes are kept and reselected rather
// than made anew), repeated points and drawings wholly outside the clip and
// the picture are left out, and a line joined to the last one continues from
// the current position.  None of this changes a pixel of the played picture.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "graphs/DrawingSurface.h"
#include "graphs/TextMetrics.h"

class CEmfWriter final : public IDrawingSurface {
public:
    // A picture of nWidth × nHeight pixels; texts are laid out with metrics,
    // which must outlive the writer.
    CEmfWriter(int32_t nWidth, int32_t nHeight, const ITextMetrics& metrics);

    void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, CRgb colour) override;
    void SetPen(PenStyle style, CRgb colour) override;
    void SetBrush(CRgb colour) override;
    void Line(CPoint from, CPoint to) override;
    void Polyline(const CPoint* points, int32_t count) override;
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    // A second clip before RemoveClip replaces the first, as on the raster.
    void SetClip(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void RemoveClip() override;
    void SetTextColor(CRgb colour) override;
    void Text(int32_t x, int32_t y, std::string_view textUtf8) override;
    CTextSize MeasureText(std::string_view textUtf8) override;

    // Ends the recording (later drawing is ignored) and returns the whole
    // file; empty when the picture outgrew the format's 32-bit sizes.
    const std::vector<uint8_t>& Finish();
    // Finish, and hand over the file; the writer keeps nothing.
    std::vector<uint8_t> TakeFile();
    // Finish, then write the file by the rules of files/FileWrite.h (a
    // regular file is replaced only once complete; devices, FIFOs and links
    // are written in place); false, with errno, when it cannot be written.
    [[nodiscard]] bool Save(const std::filesystem::path& path);

private:
    struct CRect {
        int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom excluded
        friend bool operator==(const CRect&, const CRect&) = default;
        bool Empty() const { return right <= left || bottom <= top; }
    };
    enum class ObjectKind : uint8_t { Pen, Brush, Font };
    struct CObjectKey {
        ObjectKind kind = ObjectKind::Pen;
        PenStyle style = PenStyle::Solid;  // pens only
        CRgb colour;                       // pens and brushes
        friend bool operator==(const CObjectKey&, const CObjectKey&) = default;
    };
    struct CObjectSlot {
        bool bLive = false;
        CObjectKey key;
        uint64_t nLastUse = 0;
    };
    // What the player's device context holds, as far as we have recorded it.
    struct CDcState {
        uint32_t nPen = 0, nBrush = 0, nFont = 0;  // object indices; 0 = not one of ours
        bool bTransparent = false;
        bool bBaseline = false;
        bool bTextColour = false;
        CRgb textColour;
        bool bPosition = false;
        CPoint position;
    };

    // Record assembly, little-endian.
    size_t BeginRecord(uint32_t type);
    void EndRecord(size_t start);
    void Put32(uint32_t value);
    void PutI32(int32_t value) { Put32(static_cast<uint32_t>(value)); }
    void Put16(uint16_t value);
    void PutFloat(float value);
    void PutRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SimpleRecord(uint32_t type, uint32_t value);
    void WriteHeader();

    // Bringing the player's state to what the next drawing needs.
    CRect Visible() const;
    void SyncClip();
    void RestoreSavedDc();
    void SelectKey(const CObjectKey& key, uint32_t CDcState::*slot);
    uint32_t CreateObject(const CObjectKey& key);
    void SyncTextState();

    // The polyline pipeline shared by Line and Polyline: repeated points
    // dropped, pieces outside the visible area left out, far points cut at a
    // box that every player handles; m_pieces holds the resulting polylines.
    void BuildPieces(const CPoint* points, int32_t count);
    void EmitPieces();

    const ITextMetrics& m_metrics;
    int32_t m_nWidth;
    int32_t m_nHeight;
    std::vector<uint8_t> m_bytes;
    uint32_t m_nRecords = 0;
    uint32_t m_nMaxHandle = 0;
    bool m_bFinished = false;
    bool m_bTooLarge = false;

    // What the caller has asked for.
    CObjectKey m_pen{ObjectKind::Pen, PenStyle::Solid, {0, 0, 0}};
    CObjectKey m_brush{ObjectKind::Brush, PenStyle::Solid, {255, 255, 255}};
    std::optional<CRect> m_clip;
    CRgb m_textColour;

    // What the player holds.
    CDcState m_dc;
    std::optional<CDcState> m_savedDc;  // pushed by SaveDC while a clip is recorded
    CRect m_recordedClip;
    std::vector<CObjectSlot> m_objects;  // handle index − 1
    uint64_t m_nUseClock = 0;

    // Scratch space of the polyline pipeline.
    std::vector<CPoint> m_points;
    std::vector<CPoint> m_pieceBuffer;
    std::vector<std::pair<size_t, size_t>> m_pieces;  // begin, end in m_pieceBuffer
};
