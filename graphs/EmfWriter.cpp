#include "EmfWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "files/FileWrite.h"

namespace {

// Record types (MS-EMF RecordType).
constexpr uint32_t EMR_HEADER = 1;
constexpr uint32_t EMR_POLYLINE = 4;
constexpr uint32_t EMR_EOF = 14;
constexpr uint32_t EMR_SETBKMODE = 18;
constexpr uint32_t EMR_SETTEXTALIGN = 22;
constexpr uint32_t EMR_SETTEXTCOLOR = 24;
constexpr uint32_t EMR_MOVETOEX = 27;
constexpr uint32_t EMR_INTERSECTCLIPRECT = 30;
constexpr uint32_t EMR_SAVEDC = 33;
constexpr uint32_t EMR_RESTOREDC = 34;
constexpr uint32_t EMR_SELECTOBJECT = 37;
constexpr uint32_t EMR_CREATEPEN = 38;
constexpr uint32_t EMR_CREATEBRUSHINDIRECT = 39;
constexpr uint32_t EMR_DELETEOBJECT = 40;
constexpr uint32_t EMR_RECTANGLE = 43;
constexpr uint32_t EMR_LINETO = 54;
constexpr uint32_t EMR_BITBLT = 76;
constexpr uint32_t EMR_EXTCREATEFONTINDIRECTW = 82;
constexpr uint32_t EMR_EXTTEXTOUTW = 84;
constexpr uint32_t EMR_POLYLINE16 = 87;

constexpr uint32_t ENHMETA_SIGNATURE = 0x464D4520;
constexpr uint32_t META_VERSION = 0x00010000;

// The reference device: a 96 dpi display of 1920 × 1440 pixels, whose size
// is a whole number of millimetres (1920 × 25.4 / 96 = 508).
constexpr int32_t DEVICE_WIDTH_PX = 1920;
constexpr int32_t DEVICE_HEIGHT_PX = 1440;
constexpr int32_t DEVICE_WIDTH_MM = 508;
constexpr int32_t DEVICE_HEIGHT_MM = 381;
constexpr int32_t HIMETRIC_PER_INCH = 2540;
constexpr int32_t DEVICE_DPI = 96;

constexpr uint32_t TRANSPARENT = 1;
constexpr uint32_t TA_BASELINE = 24;  // with TA_LEFT and TA_NOUPDATECP, both 0
constexpr uint32_t GM_COMPATIBLE = 1;
constexpr uint32_t PATCOPY = 0x00F00021;
constexpr uint32_t BS_SOLID = 0;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint32_t LOGFONT_PANOSE_SIZE = 320;
constexpr int LOGFONT_FACE_UNITS = 32;

constexpr uint32_t STOCK_WHITE_BRUSH = 0x80000000;
constexpr uint32_t STOCK_BLACK_PEN = 0x80000007;
constexpr uint32_t STOCK_DEFAULT_GUI_FONT = 0x80000011;

// Pens and brushes kept alive for reselection; the graphs use fewer.
constexpr size_t MAX_LIVE_OBJECTS = 32;

// Coordinates beyond this are cut off: far outside any picture, within the
// 27 bits that GDI accepts and well within the fixed-point range of common
// vector renderers.  Cutting a line there moves its visible part by far less
// than a pixel.
constexpr int32_t FAR_LIMIT = 1 << 20;

// Drawing stops (and Finish reports failure) before the file could outgrow
// the 32-bit size field of its header; the margin leaves room for the end.
constexpr size_t MAX_BYTES = std::numeric_limits<uint32_t>::max() - 65536;

uint32_t PenStyleCode(PenStyle style) {
    switch (style) {
        case PenStyle::Solid:
            return 0;  // PS_SOLID
        case PenStyle::Dot:
            return 2;  // PS_DOT
        case PenStyle::DashDot:
            return 3;  // PS_DASHDOT
        case PenStyle::DashDotDot:
            return 4;  // PS_DASHDOTDOT
    }
    return 0;
}

uint32_t ColorRef(CRgb colour) {
    return uint32_t{colour.r} | uint32_t{colour.g} << 8 | uint32_t{colour.b} << 16;
}

int32_t ClampTo32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool IsNear(CPoint p) {
    return p.x >= -FAR_LIMIT && p.x <= FAR_LIMIT && p.y >= -FAR_LIMIT && p.y <= FAR_LIMIT;
}

bool Fits16(CPoint p) {
    return p.x >= INT16_MIN && p.x <= INT16_MAX && p.y >= INT16_MIN && p.y <= INT16_MAX;
}

// Cuts the segment a–b to the square ±FAR_LIMIT (Liang–Barsky); false when
// nothing of it lies inside.
bool CutToFarBox(CPoint& a, CPoint& b) {
    const double x0 = a.x, y0 = a.y;
    const double dx = double(b.x) - x0, dy = double(b.y) - y0;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 + FAR_LIMIT, FAR_LIMIT - x0, y0 + FAR_LIMIT, FAR_LIMIT - y0};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0.0) {
            if (q[k] < 0.0) {
                return false;
            }
        } else {
            const double t = q[k] / p[k];
            if (p[k] < 0.0) {
                t0 = std::max(t0, t);
            } else {
                t1 = std::min(t1, t);
            }
        }
    }
    if (t0 > t1) {
        return false;
    }
    const auto at = [&](double t) {
        return CPoint{static_cast<int32_t>(std::lround(x0 + t * dx)),
                      static_cast<int32_t>(std::lround(y0 + t * dy))};
    };
    const CPoint cutA = t0 > 0.0 ? at(t0) : a;
    const CPoint cutB = t1 < 1.0 ? at(t1) : b;
    a = cutA;
    b = cutB;
    return true;
}

}  // namespace

CEmfWriter::CEmfWriter(int32_t nWidth, int32_t nHeight, const ITextMetrics& metrics)
    : m_metrics(metrics), m_nWidth(std::max(0, nWidth)), m_nHeight(std::max(0, nHeight)) {
    m_bytes.reserve(64 * 1024);
    WriteHeader();
}

// ---------------------------------------------------------------------------
// Record assembly

void CEmfWriter::Put32(uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    m_bytes.insert(m_bytes.end(), bytes, bytes + 4);
}

void CEmfWriter::Put16(uint16_t value) {
    m_bytes.push_back(uint8_t(value));
    m_bytes.push_back(uint8_t(value >> 8));
}

void CEmfWriter::PutFloat(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Put32(bits);
}

void CEmfWriter::PutRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    PutI32(left);
    PutI32(top);
    PutI32(right);
    PutI32(bottom);
}

size_t CEmfWriter::BeginRecord(uint32_t type) {
    const size_t start = m_bytes.size();
    Put32(type);
    Put32(0);  // size, set by EndRecord
    ++m_nRecords;
    return start;
}

void CEmfWriter::EndRecord(size_t start) {
    while (m_bytes.size() % 4 != 0) {
        m_bytes.push_back(0);
    }
    const auto size = static_cast<uint32_t>(m_bytes.size() - start);
    for (int k = 0; k < 4; ++k) {
        m_bytes[start + 4 + k] = uint8_t(size >> (8 * k));
    }
    if (m_bytes.size() > MAX_BYTES) {
        m_bTooLarge = true;
    }
}

void CEmfWriter::SimpleRecord(uint32_t type, uint32_t value) {
    const size_t start = BeginRecord(type);
    Put32(value);
    EndRecord(start);
}

void CEmfWriter::WriteHeader() {
    // Written first with zero counts; Finish fills in size, records and handles.
    const size_t start = BeginRecord(EMR_HEADER);
    // Bounds: the pixels of the picture, inclusive.
    PutRect(0, 0, m_nWidth - 1, m_nHeight - 1);
    // Frame: the logical size in .01 mm at the reference resolution.
    const auto himetric = [](int32_t pixels) {
        return static_cast<int32_t>((int64_t{pixels} * HIMETRIC_PER_INCH + DEVICE_DPI / 2) /
                                    DEVICE_DPI);
    };
    PutRect(0, 0, himetric(m_nWidth), himetric(m_nHeight));
    Put32(ENHMETA_SIGNATURE);
    Put32(META_VERSION);
    Put32(0);  // nBytes
    Put32(0);  // nRecords
    Put16(0);  // nHandles
    Put16(0);  // reserved
    Put32(0);  // nDescription
    Put32(0);  // offDescription
    Put32(0);  // nPalEntries
    PutI32(DEVICE_WIDTH_PX);
    PutI32(DEVICE_HEIGHT_PX);
    PutI32(DEVICE_WIDTH_MM);
    PutI32(DEVICE_HEIGHT_MM);
    Put32(0);  // cbPixelFormat
    Put32(0);  // offPixelFormat
    Put32(0);  // bOpenGL
    PutI32(DEVICE_WIDTH_MM * 1000);
    PutI32(DEVICE_HEIGHT_MM * 1000);
    EndRecord(start);
}

// ---------------------------------------------------------------------------
// Player state

CEmfWriter::CRect CEmfWriter::Visible() const {
    CRect visible{0, 0, m_nWidth, m_nHeight};
    if (m_clip) {
        visible.left = std::max(visible.left, m_clip->left);
        visible.top = std::max(visible.top, m_clip->top);
        visible.right = std::min(visible.right, m_clip->right);
        visible.bottom = std::min(visible.bottom, m_clip->bottom);
    }
    return visible;
}

void CEmfWriter::RestoreSavedDc() {
    // RestoreDC brings back the objects and colours of the SaveDC; m_dc
    // follows.  Players disagree on whether the current position is part of
    // the saved state (emf2svg keeps the latest), so it is taken as unknown.
    SimpleRecord(EMR_RESTOREDC, static_cast<uint32_t>(-1));
    m_dc = *m_savedDc;
    m_dc.bPosition = false;
    m_savedDc.reset();
}

void CEmfWriter::SyncClip() {
    if (m_savedDc) {
        if (m_clip && *m_clip == m_recordedClip) {
            return;
        }
        RestoreSavedDc();
    }
    if (m_clip) {
        const size_t save = BeginRecord(EMR_SAVEDC);
        EndRecord(save);
        m_savedDc = m_dc;
        const size_t start = BeginRecord(EMR_INTERSECTCLIPRECT);
        PutRect(m_clip->left, m_clip->top, m_clip->right, m_clip->bottom);
        EndRecord(start);
        m_recordedClip = *m_clip;
    }
}

uint32_t CEmfWriter::CreateObject(const CObjectKey& key) {
    const auto referenced = [this](uint32_t index) {
        const auto uses = [index](const CDcState& dc) {
            return dc.nPen == index || dc.nBrush == index || dc.nFont == index;
        };
        return uses(m_dc) || (m_savedDc && uses(*m_savedDc));
    };
    const size_t live =
        std::count_if(m_objects.begin(), m_objects.end(), [](const auto& o) { return o.bLive; });
    if (live >= MAX_LIVE_OBJECTS) {
        // Release the least recently used object that no state refers to.
        CObjectSlot* oldest = nullptr;
        uint32_t oldestIndex = 0;
        for (size_t k = 0; k < m_objects.size(); ++k) {
            const auto index = static_cast<uint32_t>(k + 1);
            if (m_objects[k].bLive && !referenced(index) &&
                (!oldest || m_objects[k].nLastUse < oldest->nLastUse)) {
                oldest = &m_objects[k];
                oldestIndex = index;
            }
        }
        if (oldest) {
            SimpleRecord(EMR_DELETEOBJECT, oldestIndex);
            oldest->bLive = false;
        }
    }
    size_t slot = 0;
    while (slot < m_objects.size() && m_objects[slot].bLive) {
        ++slot;
    }
    if (slot == m_objects.size()) {
        m_objects.emplace_back();
    }
    m_objects[slot] = {true, key, ++m_nUseClock};
    const auto index = static_cast<uint32_t>(slot + 1);
    m_nMaxHandle = std::max(m_nMaxHandle, index);

    switch (key.kind) {
        case ObjectKind::Pen: {
            const size_t start = BeginRecord(EMR_CREATEPEN);
            Put32(index);
            Put32(PenStyleCode(key.style));
            PutI32(1);  // width 1 pixel (x of a PointL)
            PutI32(0);
            Put32(ColorRef(key.colour));
            EndRecord(start);
            break;
        }
        case ObjectKind::Brush: {
            const size_t start = BeginRecord(EMR_CREATEBRUSHINDIRECT);
            Put32(index);
            Put32(BS_SOLID);
            Put32(ColorRef(key.colour));
            Put32(0);  // hatch, unused for a solid brush
            EndRecord(start);
            break;
        }
        case ObjectKind::Font: {
            const size_t start = BeginRecord(EMR_EXTCREATEFONTINDIRECTW);
            Put32(index);
            const size_t logFont = m_bytes.size();
            // LogFont: a negative height states the character (em) height,
            // the size the raster's font has.
            PutI32(-m_metrics.CharHeight());
            PutI32(0);  // width: the face's own
            PutI32(0);  // escapement
            PutI32(0);  // orientation
            PutI32(m_metrics.Weight());
            const uint8_t flags[8] = {0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0};
            m_bytes.insert(m_bytes.end(), flags, flags + 8);
            const std::u16string face = Utf8ToUtf16(m_metrics.FaceName());
            for (int k = 0; k < LOGFONT_FACE_UNITS; ++k) {
                // At most 31 units and a terminating zero.
                Put16(k < LOGFONT_FACE_UNITS - 1 && size_t(k) < face.size() ? face[k] : 0);
            }
            // The rest of a LogFontPanose (full name, style, version, panose…)
            // left zero: a player then reads the LogFont alone.
            m_bytes.resize(logFont + LOGFONT_PANOSE_SIZE, 0);
            EndRecord(start);
            break;
        }
    }
    return index;
}

void CEmfWriter::SelectKey(const CObjectKey& key, uint32_t CDcState::*slot) {
    uint32_t& current = m_dc.*slot;
    if (current != 0 && m_objects[current - 1].bLive && m_objects[current - 1].key == key) {
        m_objects[current - 1].nLastUse = ++m_nUseClock;
        return;
    }
    uint32_t index = 0;
    for (size_t k = 0; k < m_objects.size(); ++k) {
        if (m_objects[k].bLive && m_objects[k].key == key) {
            index = static_cast<uint32_t>(k + 1);
            break;
        }
    }
    if (index == 0) {
        index = CreateObject(key);
    }
    m_objects[index - 1].nLastUse = ++m_nUseClock;
    SimpleRecord(EMR_SELECTOBJECT, index);
    current = index;
}

void CEmfWriter::SyncTextState() {
    SelectKey({ObjectKind::Font, PenStyle::Solid, {}}, &CDcState::nFont);
    if (!m_dc.bTransparent) {
        SimpleRecord(EMR_SETBKMODE, TRANSPARENT);
        m_dc.bTransparent = true;
    }
    if (!m_dc.bBaseline) {
        SimpleRecord(EMR_SETTEXTALIGN, TA_BASELINE);
        m_dc.bBaseline = true;
    }
    if (!m_dc.bTextColour || !(m_dc.textColour == m_textColour)) {
        SimpleRecord(EMR_SETTEXTCOLOR, ColorRef(m_textColour));
        m_dc.bTextColour = true;
        m_dc.textColour = m_textColour;
    }
}

// ---------------------------------------------------------------------------
// Drawing

void CEmfWriter::SetPen(PenStyle style, CRgb colour) {
    m_pen = {ObjectKind::Pen, style, colour};
}

void CEmfWriter::SetBrush(CRgb colour) {
    m_brush = {ObjectKind::Brush, PenStyle::Solid, colour};
}

void CEmfWriter::SetTextColor(CRgb colour) {
    m_textColour = colour;
}

void CEmfWriter::SetClip(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    m_clip = CRect{left, top, right, bottom};
}

void CEmfWriter::RemoveClip() {
    m_clip.reset();
}

CTextSize CEmfWriter::MeasureText(std::string_view textUtf8) {
    return m_metrics.MeasureText(textUtf8);
}

void CEmfWriter::Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, CRgb colour) {
    if (m_bFinished || m_bTooLarge) {
        return;
    }
    // Cut to the visible area, which is exactly what the clip would leave:
    // the block needs no clip record and plays alike in every player.
    const CRect visible = Visible();
    const CRect block{std::max(left, visible.left), std::max(top, visible.top),
                      std::min(right, visible.right), std::min(bottom, visible.bottom)};
    if (block.Empty()) {
        return;
    }
    // A clip still recorded from earlier drawing would cut the block in the
    // player; it goes unless it holds the whole block.
    if (m_savedDc && (block.left < m_recordedClip.left || block.top < m_recordedClip.top ||
                      block.right > m_recordedClip.right || block.bottom > m_recordedClip.bottom)) {
        RestoreSavedDc();
    }
    SelectKey({ObjectKind::Brush, PenStyle::Solid, colour}, &CDcState::nBrush);
    const size_t start = BeginRecord(EMR_BITBLT);
    PutRect(block.left, block.top, block.right - 1, block.bottom - 1);
    PutI32(block.left);
    PutI32(block.top);
    PutI32(block.right - block.left);
    PutI32(block.bottom - block.top);
    Put32(PATCOPY);
    PutI32(0);  // xSrc
    PutI32(0);  // ySrc
    for (float element : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) {
        PutFloat(element);  // XformSrc: identity
    }
    Put32(0);  // BkColorSrc
    Put32(0);  // UsageSrc: DIB_RGB_COLORS
    for (int k = 0; k < 4; ++k) {
        Put32(0);  // no source bitmap: offBmiSrc, cbBmiSrc, offBitsSrc, cbBitsSrc
    }
    EndRecord(start);
}

void CEmfWriter::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (left > right) {
        std::swap(left, right);
    }
    if (top > bottom) {
        std::swap(top, bottom);
    }
    if (m_bFinished || m_bTooLarge || right == left || bottom == top) {
        return;
    }
    const CRect visible = Visible();
    if (visible.Empty() || right <= visible.left || left >= visible.right ||
        bottom <= visible.top || top >= visible.bottom) {
        return;
    }
    SyncClip();
    SelectKey(m_pen, &CDcState::nPen);
    SelectKey(m_brush, &CDcState::nBrush);
    // Sides far outside the picture are brought in to a distance every
    // player handles; they stay outside, so no visible pixel changes.
    const auto bring = [](int32_t value) { return std::clamp(value, -FAR_LIMIT, FAR_LIMIT); };
    const size_t start = BeginRecord(EMR_RECTANGLE);
    PutRect(bring(left), bring(top), bring(right), bring(bottom));
    EndRecord(start);
}

void CEmfWriter::Line(CPoint from, CPoint to) {
    if (m_bFinished || m_bTooLarge) {
        return;
    }
    const CPoint points[2] = {from, to};
    BuildPieces(points, 2);
    EmitPieces();
}

void CEmfWriter::Polyline(const CPoint* points, int32_t count) {
    if (m_bFinished || m_bTooLarge || points == nullptr) {
        return;
    }
    BuildPieces(points, count);
    EmitPieces();
}

void CEmfWriter::BuildPieces(const CPoint* points, int32_t count) {
    m_pieceBuffer.clear();
    m_pieces.clear();
    if (count < 2) {
        return;
    }
    const CRect visible = Visible();
    if (visible.Empty()) {
        return;
    }
    // A repeated point is a segment of length zero, which paints nothing.
    m_points.clear();
    for (int32_t k = 0; k < count; ++k) {
        if (m_points.empty() || !(m_points.back() == points[k])) {
            m_points.push_back(points[k]);
        }
    }
    if (m_points.size() < 2) {
        return;
    }
    // A segment's pixels lie within the box of its end points, so a segment
    // whose box misses the visible area can go.  With a solid pen the line
    // can be split there at no cost; a styled pen's pattern runs on along the
    // whole polyline, so it is kept or dropped whole.
    const auto outside = [&visible](int64_t minX, int64_t maxX, int64_t minY, int64_t maxY) {
        return maxX < visible.left || minX >= visible.right || maxY < visible.top ||
               minY >= visible.bottom;
    };
    const bool bSolid = m_pen.style == PenStyle::Solid;
    if (!bSolid) {
        const auto [minX, maxX] = std::minmax_element(m_points.begin(), m_points.end(),
                                                      [](CPoint a, CPoint b) { return a.x < b.x; });
        const auto [minY, maxY] = std::minmax_element(m_points.begin(), m_points.end(),
                                                      [](CPoint a, CPoint b) { return a.y < b.y; });
        if (outside(minX->x, maxX->x, minY->y, maxY->y)) {
            return;
        }
    }

    bool bOpen = false;
    size_t pieceStart = 0;
    const auto finish = [&] {
        if (!bOpen) {
            return;
        }
        if (m_pieceBuffer.size() - pieceStart >= 2) {
            m_pieces.emplace_back(pieceStart, m_pieceBuffer.size());
        } else {
            m_pieceBuffer.resize(pieceStart);
        }
        bOpen = false;
    };
    const auto append = [&](CPoint p) {
        if (!bOpen) {
            pieceStart = m_pieceBuffer.size();
            bOpen = true;
            m_pieceBuffer.push_back(p);
        } else if (!(m_pieceBuffer.back() == p)) {
            m_pieceBuffer.push_back(p);
        }
    };
    for (size_t k = 1; k < m_points.size(); ++k) {
        CPoint a = m_points[k - 1];
        CPoint b = m_points[k];
        if (bSolid && outside(std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y),
                              std::max(a.y, b.y))) {
            finish();
            continue;
        }
        if (IsNear(a) && IsNear(b)) {
            append(a);
            append(b);
            continue;
        }
        const CPoint originalA = a, originalB = b;
        if (!CutToFarBox(a, b)) {
            finish();
            continue;
        }
        if (!(a == originalA)) {
            finish();
        }
        append(a);
        append(b);
        if (!(b == originalB)) {
            finish();
        }
    }
    finish();
}

void CEmfWriter::EmitPieces() {
    if (m_pieces.empty()) {
        return;
    }
    SyncClip();
    SelectKey(m_pen, &CDcState::nPen);
    const bool bSolid = m_pen.style == PenStyle::Solid;
    for (const auto& [begin, end] : m_pieces) {
        const CPoint* p = m_pieceBuffer.data() + begin;
        const size_t n = end - begin;
        if (n == 2) {
            // A single segment: LineTo, continuing from the current position
            // when it is already there.  A styled pen starts its pattern
            // afresh with a MoveToEx, as a separate line does on the raster.
            if (!bSolid || !m_dc.bPosition || !(m_dc.position == p[0])) {
                const size_t move = BeginRecord(EMR_MOVETOEX);
                PutI32(p[0].x);
                PutI32(p[0].y);
                EndRecord(move);
            }
            const size_t line = BeginRecord(EMR_LINETO);
            PutI32(p[1].x);
            PutI32(p[1].y);
            EndRecord(line);
            m_dc.bPosition = true;
            m_dc.position = p[1];
            continue;
        }
        int32_t minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
        bool bShort = true;
        for (size_t k = 0; k < n; ++k) {
            minX = std::min(minX, p[k].x);
            maxX = std::max(maxX, p[k].x);
            minY = std::min(minY, p[k].y);
            maxY = std::max(maxY, p[k].y);
            bShort = bShort && Fits16(p[k]);
        }
        const size_t start = BeginRecord(bShort ? EMR_POLYLINE16 : EMR_POLYLINE);
        PutRect(minX, minY, maxX, maxY);
        Put32(static_cast<uint32_t>(n));
        if (bShort) {
            const size_t at = m_bytes.size();
            m_bytes.resize(at + 4 * n);
            uint8_t* out = m_bytes.data() + at;
            for (size_t k = 0; k < n; ++k, out += 4) {
                const auto x = static_cast<uint16_t>(p[k].x), y = static_cast<uint16_t>(p[k].y);
                out[0] = uint8_t(x), out[1] = uint8_t(x >> 8);
                out[2] = uint8_t(y), out[3] = uint8_t(y >> 8);
            }
        } else {
            for (size_t k = 0; k < n; ++k) {
                PutI32(p[k].x);
                PutI32(p[k].y);
            }
        }
        EndRecord(start);
        if (m_bTooLarge) {
            return;
        }
    }
}

void CEmfWriter::Text(int32_t x, int32_t y, std::string_view textUtf8) {
    if (m_bFinished || m_bTooLarge) {
        return;
    }
    const std::u16string text = Utf8ToUtf16(textUtf8);
    if (text.empty()) {
        return;
    }
    std::vector<int32_t> advances(text.size());
    m_metrics.GetAdvances(text, advances.data());
    int64_t width = 0;
    for (int32_t advance : advances) {
        width += advance;
    }
    const int64_t right = int64_t{x} + width;
    const int64_t bottom = int64_t{y} + m_metrics.CellHeight();
    const int64_t baseline = int64_t{y} + m_metrics.Ascent();
    const CRect visible = Visible();
    if (visible.Empty() || right <= visible.left || x >= visible.right || bottom <= visible.top ||
        y >= visible.bottom || baseline > std::numeric_limits<int32_t>::max()) {
        return;
    }
    SyncClip();
    SyncTextState();

    const auto chars = static_cast<uint32_t>(text.size());
    const uint32_t stringOffset = 76;
    const uint32_t stringBytes = (2 * chars + 3) / 4 * 4;
    const size_t start = BeginRecord(EMR_EXTTEXTOUTW);
    PutRect(x, y, ClampTo32(right - 1), ClampTo32(bottom - 1));  // bounds
    Put32(GM_COMPATIBLE);
    // Page units to .01 mm, as the reference device gives them.
    const float scale = 100.0f * DEVICE_WIDTH_MM / DEVICE_WIDTH_PX;
    PutFloat(scale);
    PutFloat(scale);
    PutI32(x);  // reference point on the baseline (TA_BASELINE)
    PutI32(static_cast<int32_t>(baseline));
    Put32(chars);
    Put32(stringOffset);
    Put32(0);                           // options: no opaque box, no clipping box
    PutRect(0, 0, -1, -1);              // the box the options would use
    Put32(stringOffset + stringBytes);  // offDx
    for (char16_t unit : text) {
        Put16(unit);
    }
    while ((m_bytes.size() - start) % 4 != 0) {
        m_bytes.push_back(0);
    }
    for (int32_t advance : advances) {
        PutI32(advance);
    }
    EndRecord(start);
}

// ---------------------------------------------------------------------------
// End of the picture

const std::vector<uint8_t>& CEmfWriter::Finish() {
    if (m_bFinished) {
        return m_bytes;
    }
    m_bFinished = true;
    if (m_bTooLarge) {
        m_bytes.clear();
        m_bytes.shrink_to_fit();
        return m_bytes;
    }
    if (m_savedDc) {
        RestoreSavedDc();
    }
    // Our objects are deselected (stock ones take their place) and deleted.
    if (m_dc.nPen != 0) {
        SimpleRecord(EMR_SELECTOBJECT, STOCK_BLACK_PEN);
    }
    if (m_dc.nBrush != 0) {
        SimpleRecord(EMR_SELECTOBJECT, STOCK_WHITE_BRUSH);
    }
    if (m_dc.nFont != 0) {
        SimpleRecord(EMR_SELECTOBJECT, STOCK_DEFAULT_GUI_FONT);
    }
    for (size_t k = 0; k < m_objects.size(); ++k) {
        if (m_objects[k].bLive) {
            SimpleRecord(EMR_DELETEOBJECT, static_cast<uint32_t>(k + 1));
            m_objects[k].bLive = false;
        }
    }
    const size_t eof = BeginRecord(EMR_EOF);
    Put32(0);   // nPalEntries
    Put32(16);  // offPalEntries: where a palette would start
    Put32(20);  // SizeLast: the size of this record
    EndRecord(eof);

    const auto patch = [this](size_t at, uint32_t value, int bytes) {
        for (int k = 0; k < bytes; ++k) {
            m_bytes[at + k] = uint8_t(value >> (8 * k));
        }
    };
    patch(48, static_cast<uint32_t>(m_bytes.size()), 4);
    patch(52, m_nRecords, 4);
    patch(56, m_nMaxHandle + 1, 2);  // the table's entry 0 is reserved
    return m_bytes;
}

std::vector<uint8_t> CEmfWriter::TakeFile() {
    Finish();
    return std::move(m_bytes);
}

bool CEmfWriter::Save(const std::filesystem::path& path) {
    const std::vector<uint8_t>& bytes = Finish();
    if (bytes.empty()) {
        return false;
    }
    return WriteFileAtomically(path, bytes.data(), bytes.size());
}
