#pragma once
// The graph kinds as one table: one entry per kind, in the order of the
// window's "Графики" menu and toolbar, of the batch program's --graph words
// and of Python's kind names.  The window, klystron-batch, the Python module
// and a front end without Qt all loop over it; none of them names a kind.
//
// A new graph kind is one enumerator of GraphKind (graphs/ResultsView.h), one
// entry of the table (GraphKinds.cpp) and its routines, written in a file of
// its own from the primitives of GraphRender.h and GraphView.h.  The entry
// gives, all of them required (GraphKindsTest checks every entry):
// - m_szName: its word for klystron-batch --graph and Python's render(kind=),
//   unique, lower-case ASCII; m_szHelpRu and m_szHelpEn say what it shows in
//   the batch program's --help and in Python's documentation;
// - m_command: the window's command: a command id unique among the window's
//   commands, the menu text with its "&" mnemonic, the tooltip and shortcut
//   (empty for none) and the toolbar image's name, which res/Art.cpp draws;
// - m_szTitle and the axis titles (UTF-8), shown as they are;
// - m_pfnRanges: the ranges of the whole graph, which the zoom stays within
//   (the horizontal one is z unless the kind says otherwise);
// - m_pfnDraw: the kind's curves, drawn after the axes when there are
//   results; m_bResonatorMarkers: whether the resonators' places are marked
//   over them (the horizontal axis is z);
// - m_pfnReadout: the status row's text for the pointer inside the plot;
//   DescribeAxisPoint gives z and the value under the pointer with the
//   entry's m_szValueName and m_szValueUnit.
// - m_xQuantity, m_yQuantity with m_szXTitleSI, m_szYTitleSI,
//   m_szValueNameSI and m_szValueUnitSI: what the axes hold and how they are
//   written in a tube's SI view (CViewUnits), where z is in metres and
//   currents in amperes;
// - m_bResponse: the kind draws a tube's frequency response (the view's
//   m_response) rather than the rows of a run; a front end without such a
//   tube leaves it out or offers it greyed.
// Then the Python stub (python/klystron/__init__.pyi) names the new word; a
// test compares the stub with the table.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "graphs/ResultsView.h"

struct CPlotFrame;
struct CGraphRanges;
struct CPictureGeometry;

// The kind the window starts with and the batch program and Python draw
// unless told otherwise.
inline constexpr GraphKind DEFAULT_GRAPH_KIND = GRAPH_PHASE;

// The window's command that shows a kind: an item of the "Графики" menu and
// a button of the toolbar, one action for both.
struct CGraphCommand {
    int32_t m_nId;            // the command id
    const char* m_szMenuText;  // UTF-8, "&" marks the mnemonic
    const char* m_szToolTip;   // UTF-8; empty for none
    const char* m_szKey;       // a shortcut in Qt's portable text ("Ctrl+1"); empty for none
    const char* m_szIcon;      // the toolbar image's name (res/Art.cpp)
};

// What an axis of a kind holds, which decides how it is written in a tube's
// SI view.
enum class AxisQuantity : int32_t {
    Plain,    // the same numbers in both views (radians, V/V0, MHz, dB)
    Z,        // relative units of z; metres in the SI view (× 1/βe)
    Current,  // I/I0; amperes in the SI view (× I0)
};

struct CGraphKindDef {
    GraphKind m_kind;
    const char* m_szName;    // "phase": klystron-batch --graph, Python's kind
    const char* m_szHelpRu;  // "фазовые траектории": the batch program's --help
    const char* m_szHelpEn;  // "phase trajectories": Python's documentation
    CGraphCommand m_command;
    const char* m_szTitle;   // the window's graph title
    const char* m_szXTitle;  // the axis titles of the picture
    const char* m_szYTitle;
    // Sets the ranges of the whole graph of view; they come in as z from 0 to
    // m_fZEnd (0 to 2 without results) horizontally and 0 to 0 vertically.
    void (*m_pfnRanges)(const CResultsView& view, CGraphRanges* ranges);
    // Draws the kind's curves of view (which has results) into the frame,
    // whose axes are drawn and whose ranges are those shown; `whole` is the
    // whole graph's.  May change the frame's vertical range.
    void (*m_pfnDraw)(CPlotFrame& frame, const CResultsView& view, const CGraphRanges& whole,
                      const CGraphRanges& shown);
    bool m_bResonatorMarkers;
    // The readout's value: "Ф" and " рад" give "Ф = 3.14 рад".
    const char* m_szValueName;
    const char* m_szValueUnit;
    // The status text for the pointer at (x, y) inside the plot (device pixels).
    std::string (*m_pfnReadout)(const CResultsView& view, const CPictureGeometry& picture,
                                double x, double y);
    AxisQuantity m_xQuantity;
    AxisQuantity m_yQuantity;
    const char* m_szXTitleSI;  // the axis titles in the SI view (a current's: its symbol)
    const char* m_szYTitleSI;
    const char* m_szValueNameSI;  // the readout's value in the SI view: "I", " А"
    const char* m_szValueUnitSI;
    bool m_bResponse;
};

// Units of the axis numbers per unit of the quantity: 1 unless the view is in
// SI units and the quantity is z (metres per relative unit) or a current
// (amperes per I0).
double AxisScale(AxisQuantity quantity, const CViewUnits& units);
// The SI view of a tube's results: z in metres (metresPerZ = 1/βe, m), the
// currents of a beam of beamCurrent (A) in amperes, or in milliamperes below 1 A.
CViewUnits TubeViewUnits(double metresPerZ, double beamCurrent);
// The titles and the readout's value name and unit of a kind in the view's
// units; the SI title of a current is the table's symbol with the current's
// unit ("I, мА"), its readout unit that unit (" мА").
std::string XTitle(const CGraphKindDef& kind, const CViewUnits& units);
std::string YTitle(const CGraphKindDef& kind, const CViewUnits& units);
const char* ValueName(const CGraphKindDef& kind, const CViewUnits& units);
std::string ValueUnit(const CGraphKindDef& kind, const CViewUnits& units);
// Whether view holds what the kind draws: the rows of a run, or for a
// response kind the points of a response.
bool HasGraphData(const CGraphKindDef& kind, const CResultsView& view);

// Every kind, entry i of kind i.
std::span<const CGraphKindDef> GraphKinds();
// The entry of a kind; null for a value that is no kind.
const CGraphKindDef* FindGraphKind(int32_t nKind);
// The entry of a batch or Python word; null for an unknown word.
const CGraphKindDef* FindGraphKind(std::string_view name);
// The entry whose window command is nId; null when no kind has it.
const CGraphKindDef* FindGraphCommand(int32_t nId);
// The words of every kind in table order, each between `quote`s, joined by
// ", " and the last by `lastJoin`: "phase, velocity или harmonics".
std::string GraphKindNames(std::string_view lastJoin, std::string_view quote = {});
