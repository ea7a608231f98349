// The bytes of the metafile where the format fixes them, and the record
// stream the writer chooses: state written once, objects made, selected and
// released in order, nothing outside the picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "EmfTestSupport.h"
#include "files/FileWrite.h"
#include "graphs/EmfWriter.h"

namespace {

// Record types as the format numbers them.
enum : uint32_t {
    HEADER = 1,
    POLYLINE = 4,
    EOF_ = 14,
    SETBKMODE = 18,
    SETTEXTALIGN = 22,
    SETTEXTCOLOR = 24,
    MOVETOEX = 27,
    INTERSECTCLIPRECT = 30,
    SAVEDC = 33,
    RESTOREDC = 34,
    SELECTOBJECT = 37,
    CREATEPEN = 38,
    CREATEBRUSHINDIRECT = 39,
    DELETEOBJECT = 40,
    RECTANGLE = 43,
    LINETO = 54,
    BITBLT = 76,
    EXTCREATEFONTINDIRECTW = 82,
    EXTTEXTOUTW = 84,
    POLYLINE16 = 87,
};

std::vector<CEmfRecord> Records(CEmfWriter& writer) {
    std::vector<CEmfRecord> records = ReadRecords(writer.Finish());
    EXPECT_GE(records.size(), 2u);
    return records;
}

size_t CountType(const std::vector<uint32_t>& types, uint32_t type) {
    return size_t(std::count(types.begin(), types.end(), type));
}

std::vector<CEmfRecord> OfType(const std::vector<CEmfRecord>& records, uint32_t type) {
    std::vector<CEmfRecord> found;
    std::copy_if(records.begin(), records.end(), std::back_inserter(found),
                 [type](const CEmfRecord& r) { return r.nType == type; });
    return found;
}

// Draws a little of everything: the picture the layout tests look at.
void DrawSample(CEmfWriter& w) {
    w.Fill(0, 0, 600, 414, {255, 255, 255});
    w.SetPen(PenStyle::Solid, {0, 0, 0});
    w.Line({50, 50}, {50, 364});
    w.SetPen(PenStyle::Dot, {210, 210, 210});
    w.Line({100, 364}, {100, 50});
    w.SetTextColor({0, 0, 0});
    w.Text(10, 380, "Z, отн. ед.");
    w.SetClip(51, 50, 550, 364);
    w.SetPen(PenStyle::Solid, {0, 155, 0});
    const CPoint curve[] = {{60, 300}, {120, 200}, {180, 250}};
    w.Polyline(curve, 3);
    w.SetBrush({255, 0, 0});
    w.SetPen(PenStyle::Solid, {255, 0, 0});
    w.Rectangle(80, 60, 110, 120);
    w.RemoveClip();
}

TEST(EmfWriter, HeaderGivesTheLogicalSizeAtNinetySixDpi) {
    CFixedMetrics metrics;
    CEmfWriter w(600, 414, metrics);
    DrawSample(w);
    const std::vector<uint8_t> file = w.Finish();
    const std::vector<CEmfRecord> records = ReadRecords(file);
    ASSERT_GE(records.size(), 2u);
    const CEmfRecord& h = records.front();
    EXPECT_EQ(h.nType, HEADER);
    EXPECT_EQ(h.bytes.size(), 108u);  // the header with both extensions
    // Bounds: the pixels of the picture, inclusive; frame: 600 × 414 pixels
    // at 96 dpi in .01 mm (600 × 2540 / 96 = 15875, 414 × 2540 / 96 = 10953.75).
    EXPECT_EQ((std::vector<int32_t>{h.I32(8), h.I32(12), h.I32(16), h.I32(20)}),
              (std::vector<int32_t>{0, 0, 599, 413}));
    EXPECT_EQ((std::vector<int32_t>{h.I32(24), h.I32(28), h.I32(32), h.I32(36)}),
              (std::vector<int32_t>{0, 0, 15875, 10954}));
    EXPECT_EQ(std::string(h.bytes.begin() + 40, h.bytes.begin() + 44), " EMF");
    EXPECT_EQ(h.U32(44), 0x00010000u);
    EXPECT_EQ(h.U32(48), file.size());
    EXPECT_EQ(h.U32(52), records.size());
    EXPECT_EQ(h.U16(58), 0u);
    EXPECT_EQ(h.U32(60), 0u);  // no description
    EXPECT_EQ(h.U32(64), 0u);
    EXPECT_EQ(h.U32(68), 0u);  // no palette
    // The reference device: its pixels and millimetres give exactly 96 dpi.
    const int32_t devX = h.I32(72), devY = h.I32(76), mmX = h.I32(80), mmY = h.I32(84);
    EXPECT_EQ(devX * 254, mmX * 960);
    EXPECT_EQ(devY * 254, mmY * 960);
    EXPECT_EQ(h.U32(88), 0u);  // no pixel format
    EXPECT_EQ(h.U32(96), 0u);  // not OpenGL
    EXPECT_EQ(h.I32(100), mmX * 1000);
    EXPECT_EQ(h.I32(104), mmY * 1000);

    // The handle count covers every index the records use, plus entry 0.
    uint32_t maxIndex = 0;
    for (const CEmfRecord& r : records) {
        if (r.nType == CREATEPEN || r.nType == CREATEBRUSHINDIRECT ||
            r.nType == EXTCREATEFONTINDIRECTW) {
            maxIndex = std::max(maxIndex, r.U32(8));
        }
    }
    EXPECT_GT(maxIndex, 0u);
    EXPECT_EQ(h.U16(56), maxIndex + 1);

    const CEmfRecord& eof = records.back();
    EXPECT_EQ(eof.nType, EOF_);
    EXPECT_EQ(eof.bytes.size(), 20u);
    EXPECT_EQ(eof.U32(8), 0u);    // no palette entries
    EXPECT_EQ(eof.U32(12), 16u);  // where they would start
    EXPECT_EQ(eof.U32(16), 20u);  // the size of the EOF record itself
}

TEST(EmfWriter, EmptyPictureIsHeaderAndEof) {
    CFixedMetrics metrics;
    CEmfWriter w(0, 0, metrics);
    w.Fill(0, 0, 10, 10, {0, 0, 0});
    w.Line({0, 0}, {5, 5});
    const std::vector<CEmfRecord> records = Records(w);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].I32(16), -1);  // an empty inclusive bounds rectangle
    EXPECT_EQ(records[0].I32(32), 0);
    EXPECT_EQ(records[1].nType, EOF_);
}

// Follows the player's object table and its saved states through the
// records and reports the first misuse.
std::string CheckObjectLifetimes(const std::vector<CEmfRecord>& records) {
    struct Dc {
        std::map<uint32_t, uint32_t> selected;  // kind (create record type) → index
    };
    std::map<uint32_t, uint32_t> table;  // index → kind
    Dc dc;
    std::vector<Dc> saved;
    const auto inUse = [&](uint32_t index) {
        const auto uses = [index](const Dc& d) {
            for (const auto& [kind, selected] : d.selected) {
                if (selected == index) {
                    return true;
                }
            }
            return false;
        };
        return uses(dc) || std::any_of(saved.begin(), saved.end(), uses);
    };
    for (const CEmfRecord& r : records) {
        const std::string at = " at offset " + std::to_string(r.nOffset);
        switch (r.nType) {
            case CREATEPEN:
            case CREATEBRUSHINDIRECT:
            case EXTCREATEFONTINDIRECTW:
                if (r.U32(8) == 0 || table.count(r.U32(8))) {
                    return "object made over a live index" + at;
                }
                table[r.U32(8)] = r.nType;
                break;
            case SELECTOBJECT: {
                const uint32_t index = r.U32(8);
                if (index & 0x80000000u) {
                    const uint32_t stock = index & 0x7FFFFFFF;
                    const uint32_t kind = stock == 7   ? CREATEPEN
                                          : stock == 0 ? CREATEBRUSHINDIRECT
                                                       : EXTCREATEFONTINDIRECTW;
                    dc.selected[kind] = 0;
                    break;
                }
                if (!table.count(index)) {
                    return "selection of a missing object" + at;
                }
                dc.selected[table[index]] = index;
                break;
            }
            case DELETEOBJECT:
                if (!table.count(r.U32(8))) {
                    return "deletion of a missing object" + at;
                }
                if (inUse(r.U32(8))) {
                    return "deletion of an object in use" + at;
                }
                table.erase(r.U32(8));
                break;
            case SAVEDC:
                saved.push_back(dc);
                break;
            case RESTOREDC:
                if (saved.empty() || r.I32(8) != -1) {
                    return "RestoreDC without its SaveDC" + at;
                }
                dc = saved.back();
                saved.pop_back();
                break;
            case EOF_:
                if (!table.empty()) {
                    return "objects left at the end";
                }
                if (!saved.empty()) {
                    return "a saved state left at the end";
                }
                break;
        }
    }
    return "";
}

TEST(EmfWriter, ObjectsAreMadeSelectedAndReleasedInOrder) {
    CFixedMetrics metrics;
    CEmfWriter w(300, 200, metrics);
    DrawSample(w);
    // More colours than the writer keeps alive, inside and outside clips,
    // so that objects are released while others stay selected or saved.
    for (int k = 0; k < 80; ++k) {
        if (k % 3 == 0) {
            w.SetClip(10 + k % 7, 10, 290, 190);
        }
        const auto c = static_cast<uint8_t>(3 * k);
        w.SetPen(k % 2 ? PenStyle::Solid : PenStyle::DashDot, {c, 0, uint8_t(255 - c)});
        w.SetBrush({0, c, 0});
        w.Rectangle(20 + k, 20, 60 + k, 60);
        w.Fill(100, 100 + k, 110, 101 + k, {c, c, 0});
        if (k % 5 == 0) {
            w.SetTextColor({c, 0, 0});
            w.Text(150, 150, "I/Io");
        }
        if (k % 3 == 2) {
            w.RemoveClip();
        }
    }
    const std::vector<CEmfRecord> records = Records(w);
    EXPECT_EQ(CheckObjectLifetimes(records), "");
    // Released and remade, the table stays small.
    EXPECT_LE(records.front().U16(56), 34u);
    EXPECT_GT(CountType(BodyTypes(records), DELETEOBJECT), 40u);
}

TEST(EmfWriter, StateAlreadyCurrentIsNotWrittenAgain) {
    CFixedMetrics metrics;
    CEmfWriter w(600, 414, metrics);
    // The graphs set pen and clip around every segment.
    for (int k = 0; k < 10; ++k) {
        w.SetPen(PenStyle::Solid, {0, 155, 0});
        w.SetClip(51, 50, 550, 364);
        w.Line({60 + k, 100}, {70 + k, 200});
        w.RemoveClip();
    }
    std::vector<uint32_t> types = BodyTypes(Records(w));
    EXPECT_EQ(CountType(types, CREATEPEN), 1u);
    EXPECT_EQ(CountType(types, SELECTOBJECT), 1u);
    EXPECT_EQ(CountType(types, SAVEDC), 1u);
    EXPECT_EQ(CountType(types, INTERSECTCLIPRECT), 1u);
    EXPECT_EQ(CountType(types, LINETO), 10u);

    // A pen used before is selected again, not made again; a new clip
    // restores the old state first.
    CEmfWriter v(600, 414, metrics);
    const CRgb colours[] = {{255, 0, 0}, {0, 0, 255}, {255, 0, 0}, {0, 0, 255}};
    for (const CRgb& c : colours) {
        v.SetPen(PenStyle::Solid, c);
        v.Line({10, 10}, {20, 30});
    }
    v.SetClip(0, 0, 100, 100);
    v.Line({10, 10}, {20, 30});
    v.RemoveClip();
    v.SetClip(0, 0, 200, 100);
    v.Line({10, 10}, {20, 30});
    types = BodyTypes(Records(v));
    EXPECT_EQ(CountType(types, CREATEPEN), 2u);
    EXPECT_EQ(CountType(types, SELECTOBJECT), 4u + 1u);  // four changes; the stock pen at the end
    EXPECT_EQ(CountType(types, SAVEDC), 2u);
    EXPECT_EQ(CountType(types, RESTOREDC), 2u);  // one between the clips, one at the end
}

TEST(EmfWriter, SolidLinesContinueFromTheCurrentPositionStyledOnesMoveFirst) {
    CFixedMetrics metrics;
    for (PenStyle style : {PenStyle::Solid, PenStyle::Dot}) {
        SCOPED_TRACE(int(style));
        CEmfWriter w(100, 100, metrics);
        w.SetPen(style, {0, 0, 0});
        w.Line({10, 10}, {20, 30});
        w.Line({20, 30}, {40, 30});
        w.Line({40, 30}, {40, 30});  // zero length: paints nothing
        w.Line({45, 30}, {50, 60});
        // A SaveDC keeps the position; after a RestoreDC it is not relied on.
        w.SetClip(0, 0, 90, 90);
        w.Line({50, 60}, {60, 60});
        w.SetClip(0, 0, 80, 80);
        w.Line({60, 60}, {70, 60});
        const std::vector<CEmfRecord> records = Records(w);
        const std::vector<CEmfRecord> moves = OfType(records, MOVETOEX);
        const std::vector<CEmfRecord> lines = OfType(records, LINETO);
        ASSERT_EQ(lines.size(), 5u);
        ASSERT_EQ(moves.size(), style == PenStyle::Solid ? 3u : 5u);
        EXPECT_EQ(moves[0].I32(8), 10);
        EXPECT_EQ(moves[0].I32(12), 10);
        EXPECT_EQ(moves[style == PenStyle::Solid ? 1 : 2].I32(8), 45);
        EXPECT_EQ(moves.back().I32(8), 60);
        EXPECT_EQ(lines[2].I32(8), 50);
        EXPECT_EQ(lines[2].I32(12), 60);
        EXPECT_EQ(moves[0].bytes.size(), 16u);
        EXPECT_EQ(lines[0].bytes.size(), 16u);
    }
}

TEST(EmfWriter, PenAndBrushRecordsCarryStyleAndColour) {
    CFixedMetrics metrics;
    CEmfWriter w(100, 100, metrics);
    const std::pair<PenStyle, uint32_t> styles[] = {{PenStyle::Solid, 0},
                                                    {PenStyle::Dot, 2},
                                                    {PenStyle::DashDot, 3},
                                                    {PenStyle::DashDotDot, 4}};
    for (const auto& [style, code] : styles) {
        w.SetPen(style, {200, 0, 100});
        w.Line({10, 10}, {20, 30 + int32_t(code)});
    }
    w.SetBrush({1, 2, 3});
    w.Rectangle(10, 10, 20, 20);
    const std::vector<CEmfRecord> records = Records(w);
    const std::vector<CEmfRecord> pens = OfType(records, CREATEPEN);
    ASSERT_EQ(pens.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(pens[k].bytes.size(), 28u);
        EXPECT_EQ(pens[k].U32(12), styles[k].second);
        EXPECT_EQ(pens[k].I32(16), 1);            // width 1 pixel
        EXPECT_EQ(pens[k].U32(24), 0x006400C8u);  // COLORREF: red, green, blue, 0
    }
    const std::vector<CEmfRecord> brushes = OfType(records, CREATEBRUSHINDIRECT);
    ASSERT_EQ(brushes.size(), 1u);
    EXPECT_EQ(brushes[0].bytes.size(), 24u);
    EXPECT_EQ(brushes[0].U32(12), 0u);  // BS_SOLID
    EXPECT_EQ(brushes[0].U32(16), 0x00030201u);
    const std::vector<CEmfRecord> rectangles = OfType(records, RECTANGLE);
    ASSERT_EQ(rectangles.size(), 1u);
    EXPECT_EQ((std::vector<int32_t>{rectangles[0].I32(8), rectangles[0].I32(12),
                                    rectangles[0].I32(16), rectangles[0].I32(20)}),
              (std::vector<int32_t>{10, 10, 20, 20}));
}

std::vector<CPoint> PolylinePoints(const CEmfRecord& r) {
    std::vector<CPoint> points;
    const uint32_t count = r.U32(24);
    for (uint32_t k = 0; k < count; ++k) {
        if (r.nType == POLYLINE16) {
            points.push_back({r.I16(28 + 4 * k), r.I16(30 + 4 * k)});
        } else {
            points.push_back({r.I32(28 + 8 * k), r.I32(32 + 8 * k)});
        }
    }
    return points;
}

TEST(EmfWriter, PolylineIsSixteenBitWhenItFitsWithRepeatedPointsLeftOut) {
    CFixedMetrics metrics;
    CEmfWriter w(600, 414, metrics);
    w.SetPen(PenStyle::Solid, {0, 155, 0});
    const CPoint curve[] = {{60, 300}, {60, 300}, {61, 300}, {61, 300}, {61, 290}, {200, 100}};
    w.Polyline(curve, 6);
    const std::vector<CEmfRecord> records = Records(w);
    const std::vector<CEmfRecord> polylines = OfType(records, POLYLINE16);
    ASSERT_EQ(polylines.size(), 1u);
    const CEmfRecord& p = polylines[0];
    EXPECT_EQ(p.bytes.size(), 28u + 4 * 4);
    EXPECT_EQ((std::vector<int32_t>{p.I32(8), p.I32(12), p.I32(16), p.I32(20)}),
              (std::vector<int32_t>{60, 100, 200, 300}));  // inclusive bounds
    EXPECT_EQ(PolylinePoints(p),
              (std::vector<CPoint>{{60, 300}, {61, 300}, {61, 290}, {200, 100}}));
    EXPECT_TRUE(OfType(records, POLYLINE).empty());
}

TEST(EmfWriter, FarCoordinatesAreCutToWhatEveryPlayerHandles) {
    CFixedMetrics metrics;
    CEmfWriter w(600, 414, metrics);
    w.SetPen(PenStyle::Solid, {0, 155, 0});
    // MapX/MapY give INT32_MIN for a value that cannot be mapped: the
    // segments towards it leave the picture towards the left edge.
    const CPoint curve[] = {{100, 100}, {200, 150}, {INT32_MIN, 160}, {300, 200}, {400, 210}};
    w.Polyline(curve, 5);
    // Beyond 16 bits but near: kept exactly, in a 32-bit polyline.
    const CPoint wide[] = {{100, 100}, {40000, 100}, {100, 101}};
    w.Polyline(wide, 3);
    w.Line({300, 300}, {300, INT32_MIN});
    const std::vector<CEmfRecord> records = Records(w);

    std::vector<std::vector<CPoint>> pieces;
    for (const CEmfRecord& r : records) {
        if (r.nType == POLYLINE16 || r.nType == POLYLINE) {
            pieces.push_back(PolylinePoints(r));
        }
        for (int32_t coordinate : {r.nType == LINETO || r.nType == MOVETOEX ? r.I32(12) : 0}) {
            EXPECT_GE(coordinate, -(1 << 20));
        }
    }
    ASSERT_EQ(pieces.size(), 3u);
    // The first polyline splits where it runs off: 100,100 → 200,150 → cut
    // point, and cut point → 300,200 → 400,210.
    ASSERT_EQ(pieces[0].size(), 3u);
    EXPECT_EQ(pieces[0][1], (CPoint{200, 150}));
    EXPECT_EQ(pieces[0][2].x, -(1 << 20));
    EXPECT_EQ(pieces[0][2].y, 150);  // the slope is 10 rows over 2^31 columns
    ASSERT_EQ(pieces[1].size(), 3u);
    EXPECT_EQ(pieces[1][0].x, -(1 << 20));
    EXPECT_EQ(pieces[1][2], (CPoint{400, 210}));
    // Each piece needs 32 bits.
    EXPECT_EQ(OfType(records, POLYLINE).size(), 3u);
    EXPECT_TRUE(OfType(records, POLYLINE16).empty());
    EXPECT_EQ(pieces[2], (std::vector<CPoint>{{100, 100}, {40000, 100}, {100, 101}}));
    const std::vector<CEmfRecord> lines = OfType(records, LINETO);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].I32(8), 300);
    EXPECT_EQ(lines[0].I32(12), -(1 << 20));
}

TEST(EmfWriter, NothingIsWrittenForWhatCannotShow) {
    CFixedMetrics metrics;
    {
        // A window under 100 pixels has an empty data clip: no curve shows.
        CEmfWriter w(90, 90, metrics);
        w.SetClip(51, 50, 90 - 50, 90 - 50);
        w.SetPen(PenStyle::Solid, {0, 155, 0});
        w.Line({10, 10}, {80, 80});
        const CPoint curve[] = {{10, 10}, {80, 80}, {10, 80}};
        w.Polyline(curve, 3);
        w.Rectangle(0, 0, 90, 90);
        w.Fill(0, 0, 90, 90, {0, 0, 0});
        w.Text(10, 10, "V/Vo");
        w.RemoveClip();
        EXPECT_EQ(Records(w).size(), 2u);
    }
    {
        CEmfWriter w(600, 414, metrics);
        w.SetClip(51, 50, 550, 364);
        w.SetPen(PenStyle::Solid, {0, 155, 0});
        // Segments 2 and 3 lie above the clip: the solid line is split.
        const CPoint curve[] = {{100, 100}, {110, 40},  {120, 10},
                                {130, 45},  {140, 100}, {150, 120}};
        w.Polyline(curve, 6);
        w.Line({600, 10}, {700, 300});  // right of the picture
        w.Text(-100, 10, "Ф");          // left of the picture
        // A styled pen's pattern runs along the whole polyline: kept whole.
        w.SetPen(PenStyle::DashDot, {200, 0, 200});
        w.Polyline(curve, 6);
        // The fill is cut to the clip and needs no clip record of its own.
        w.RemoveClip();
        w.SetClip(100, 100, 200, 200);
        w.Fill(0, 0, 600, 414, {255, 255, 255});
        w.RemoveClip();
        const std::vector<CEmfRecord> records = Records(w);
        std::vector<std::vector<CPoint>> pieces;
        for (const CEmfRecord& r : OfType(records, POLYLINE16)) {
            pieces.push_back(PolylinePoints(r));
        }
        // The solid line's first segment is a lone LineTo; the last two make a polyline.
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_EQ(pieces[0], (std::vector<CPoint>{{130, 45}, {140, 100}, {150, 120}}));
        EXPECT_EQ(pieces[1].size(), 6u);
        EXPECT_EQ(OfType(records, LINETO).size(), 1u);
        EXPECT_TRUE(OfType(records, EXTTEXTOUTW).empty());
        const std::vector<CEmfRecord> blits = OfType(records, BITBLT);
        ASSERT_EQ(blits.size(), 1u);
        EXPECT_EQ((std::vector<int32_t>{blits[0].I32(24), blits[0].I32(28), blits[0].I32(32),
                                        blits[0].I32(36)}),
                  (std::vector<int32_t>{100, 100, 100, 100}));
        EXPECT_EQ(CountType(BodyTypes(records), INTERSECTCLIPRECT), 1u);
    }
}

TEST(EmfWriter, FillIsPatternBlitWithABrushOfItsOwn) {
    CFixedMetrics metrics;
    CEmfWriter w(600, 414, metrics);
    w.SetBrush({255, 0, 0});
    w.Fill(10, 20, 110, 70, {255, 255, 255});
    w.SetPen(PenStyle::Solid, {255, 0, 0});
    w.Rectangle(200, 200, 220, 240);
    const std::vector<CEmfRecord> records = Records(w);
    const std::vector<CEmfRecord> blits = OfType(records, BITBLT);
    ASSERT_EQ(blits.size(), 1u);
    const CEmfRecord& b = blits[0];
    EXPECT_EQ(b.bytes.size(), 100u);
    EXPECT_EQ((std::vector<int32_t>{b.I32(8), b.I32(12), b.I32(16), b.I32(20)}),
              (std::vector<int32_t>{10, 20, 109, 69}));  // inclusive bounds
    EXPECT_EQ((std::vector<int32_t>{b.I32(24), b.I32(28), b.I32(32), b.I32(36)}),
              (std::vector<int32_t>{10, 20, 100, 50}));  // destination and its size
    EXPECT_EQ(b.U32(40), 0x00F00021u);                   // PATCOPY
    for (size_t at : {84u, 88u, 92u, 96u}) {
        EXPECT_EQ(b.U32(at), 0u);  // no source bitmap
    }
    // The fill's brush is white; the rectangle gets the red one set before.
    const std::vector<CEmfRecord> brushes = OfType(records, CREATEBRUSHINDIRECT);
    ASSERT_EQ(brushes.size(), 2u);
    EXPECT_EQ(brushes[0].U32(16), 0x00FFFFFFu);
    EXPECT_EQ(brushes[1].U32(16), 0x000000FFu);
    const std::vector<uint32_t> types = BodyTypes(records);
    EXPECT_LT(std::find(types.begin(), types.end(), BITBLT),
              std::find(types.begin(), types.end(), RECTANGLE));
}

// A fill must show whole whatever clip the player still holds from earlier
// drawing: at every pattern blit, the clip the records have set up (SaveDC,
// IntersectClipRect, RestoreDC) contains the blit's rectangle.
TEST(EmfWriter, FillIsNotCutByAClipRecordedBeforeIt) {
    CFixedMetrics metrics;
    CEmfWriter w(200, 120, metrics);
    w.Fill(0, 0, 200, 120, {255, 255, 255});
    w.SetClip(20, 20, 100, 60);
    w.SetPen(PenStyle::Solid, {0, 0, 255});
    w.Line({0, 40}, {200, 40});
    w.RemoveClip();
    w.Fill(10, 70, 190, 110, {180, 200, 255});  // no clip now
    w.SetClip(20, 20, 100, 60);
    w.Line({0, 41}, {200, 41});
    w.SetClip(50, 30, 150, 100);
    w.Fill(0, 0, 200, 120, {255, 0, 0});  // cut to a clip other than the recorded one
    w.SetClip(20, 20, 100, 60);
    w.Line({0, 42}, {200, 42});
    w.SetClip(30, 30, 90, 50);
    w.Fill(0, 0, 200, 120, {0, 0, 0});  // within the recorded clip: no record needed
    w.RemoveClip();
    struct Clip {
        int32_t left = INT32_MIN, top = INT32_MIN, right = INT32_MAX, bottom = INT32_MAX;
    };
    Clip clip;
    std::vector<Clip> saved;
    std::vector<std::vector<int32_t>> blits;
    for (const CEmfRecord& r : Records(w)) {
        switch (r.nType) {
            case SAVEDC:
                saved.push_back(clip);
                break;
            case RESTOREDC:
                ASSERT_FALSE(saved.empty());
                clip = saved.back();
                saved.pop_back();
                break;
            case INTERSECTCLIPRECT:
                clip.left = std::max(clip.left, r.I32(8));
                clip.top = std::max(clip.top, r.I32(12));
                clip.right = std::min(clip.right, r.I32(16));
                clip.bottom = std::min(clip.bottom, r.I32(20));
                break;
            case BITBLT: {
                const int32_t x = r.I32(24), y = r.I32(28), cx = r.I32(32), cy = r.I32(36);
                blits.push_back({x, y, cx, cy});
                EXPECT_TRUE(x >= clip.left && y >= clip.top && x + cx <= clip.right &&
                            y + cy <= clip.bottom)
                    << "blit " << x << "," << y << " " << cx << "x" << cy << " cut by the clip "
                    << clip.left << "," << clip.top << " … " << clip.right << "," << clip.bottom;
                break;
            }
        }
    }
    EXPECT_EQ(blits,
              (std::vector<std::vector<int32_t>>{
                  {0, 0, 200, 120}, {10, 70, 180, 40}, {50, 30, 100, 70}, {30, 30, 60, 20}}));
}

std::u16string RecordText(const CEmfRecord& r, size_t offset, size_t units) {
    std::u16string text;
    for (size_t k = 0; k < units; ++k) {
        text.push_back(char16_t(r.U16(offset + 2 * k)));
    }
    return text;
}

TEST(EmfWriter, TextIsWideTextOnTheBaselineWithTheMeasuredAdvances) {
    CFixedMetrics metrics;
    CEmfWriter w(600, 414, metrics);
    w.SetTextColor({10, 20, 30});
    w.Text(10, 20, "WФ");
    w.Text(100, 20, "I/Io");
    const std::vector<CEmfRecord> records = Records(w);

    const std::vector<CEmfRecord> fonts = OfType(records, EXTCREATEFONTINDIRECTW);
    ASSERT_EQ(fonts.size(), 1u);
    const CEmfRecord& f = fonts[0];
    EXPECT_EQ(f.bytes.size(), 12u + 320u);  // a LogFontPanose
    EXPECT_EQ(f.I32(12), -12);              // the character (em) height
    EXPECT_EQ(f.I32(16), 0);
    EXPECT_EQ(f.I32(28), 400);
    EXPECT_EQ(f.bytes[32 + 3], 1u);  // DEFAULT_CHARSET
    EXPECT_EQ(RecordText(f, 40, 12), std::u16string(u"DejaVu Sans") + u'\0');

    const std::vector<uint32_t> types = BodyTypes(records);
    EXPECT_EQ(CountType(types, SETBKMODE), 1u);
    EXPECT_EQ(OfType(records, SETBKMODE)[0].U32(8), 1u);      // TRANSPARENT
    EXPECT_EQ(OfType(records, SETTEXTALIGN)[0].U32(8), 24u);  // TA_BASELINE | TA_LEFT
    ASSERT_EQ(CountType(types, SETTEXTCOLOR), 1u);
    EXPECT_EQ(OfType(records, SETTEXTCOLOR)[0].U32(8), 0x001E140Au);

    const std::vector<CEmfRecord> texts = OfType(records, EXTTEXTOUTW);
    ASSERT_EQ(texts.size(), 2u);
    const CEmfRecord& t = texts[0];
    // Bounds: the text cell, 14 + 7 pixels wide and 12 + 3 high.
    EXPECT_EQ((std::vector<int32_t>{t.I32(8), t.I32(12), t.I32(16), t.I32(20)}),
              (std::vector<int32_t>{10, 20, 30, 34}));
    EXPECT_EQ(t.U32(24), 1u);  // GM_COMPATIBLE
    EXPECT_EQ(t.I32(36), 10);  // reference point on the baseline: top + ascent
    EXPECT_EQ(t.I32(40), 32);
    const uint32_t chars = t.U32(44), offString = t.U32(48), offDx = t.U32(72);
    EXPECT_EQ(chars, 2u);
    EXPECT_EQ(t.U32(52), 0u);  // neither opaque nor clipped
    EXPECT_EQ(RecordText(t, offString, chars), u"WФ");
    EXPECT_EQ(offDx % 4, 0u);
    EXPECT_GE(offDx, offString + 2 * chars);
    EXPECT_EQ(t.I32(offDx), 14);
    EXPECT_EQ(t.I32(offDx + 4), 7);
    EXPECT_EQ(t.bytes.size(), offDx + 4 * chars);
    EXPECT_EQ(RecordText(texts[1], texts[1].U32(48), texts[1].U32(44)), u"I/Io");
}

TEST(TextMetrics, Utf8ConvertsToUtf16AndMeasuresAsTheSumOfAdvances) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"Z, отн. ед.", u"Z, отн. ед."},
        {"\xF0\x9D\x90\x80", u"\U0001D400"},      // outside the basic plane: a pair
        {"a\x80z", u"a\uFFFDz"},                  // lone continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"\xD0", u"\uFFFD"},                      // cut short
        {"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    }
    CFixedMetrics metrics;
    const CTextSize size = metrics.MeasureText("WФ 1");
    EXPECT_EQ(size.cx, 14 + 7 + 7 + 7);
    EXPECT_EQ(size.cy, 15);
    EXPECT_EQ(metrics.Advances("WФ"), (std::vector<int32_t>{14, 7}));
}

// ---------------------------------------------------------------------------
// Saving

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class EmfSave : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("emf_save_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    size_t FilesIn(const fs::path& dir) const {
        return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
    fs::path m_dir;
    CFixedMetrics m_metrics;
};

TEST_F(EmfSave, WritesTheWholeFileAndReplacesAnExistingOne) {
    const fs::path target = m_dir / "graph.emf";
    { std::ofstream(target) << "old picture"; }
    CEmfWriter w(600, 414, m_metrics);
    DrawSample(w);
    ASSERT_TRUE(w.Save(target));
    const std::vector<uint8_t>& bytes = w.Finish();
    EXPECT_EQ(ReadFile(target), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(FilesIn(m_dir), 1u);  // no temporary file left
}

TEST_F(EmfSave, FailureLeavesWhatWasThere) {
    CEmfWriter w(600, 414, m_metrics);
    DrawSample(w);
    // A folder that does not exist.
    EXPECT_FALSE(w.Save(m_dir / "missing" / "graph.emf"));
    EXPECT_FALSE(fs::exists(m_dir / "missing"));
    // A target that cannot be replaced (a folder with content).
    const fs::path folder = m_dir / "taken.emf";
    fs::create_directories(folder / "inside");
    EXPECT_FALSE(w.Save(folder));
    EXPECT_TRUE(fs::exists(folder / "inside"));
    EXPECT_EQ(FilesIn(m_dir), 1u);
}

}  // namespace
