#include "graphs/GraphKinds.h"

#include "graphs/GraphRender.h"
#include "graphs/GraphView.h"
#include "i18n/Translate.h"

namespace {

void PhaseRanges(const CResultsView&, CGraphRanges* ranges) {
    ranges->m_dYMax = 6.28;
}

void HarmonicsRanges(const CResultsView&, CGraphRanges* ranges) {
    ranges->m_dYMax = 1;
}

constexpr CGraphKindDef kGraphKinds[] = {
    {GRAPH_PHASE, "phase", TrNoop("фазовые траектории"), "phase trajectories",
     {32777, TrNoop("&Фазовые траектории"), "", "", "graph-phase"},
     TrNoop("Фазовые траектории"), TrNoop("Z, отн. ед."), TrNoop("Ф, рад"), PhaseRanges, DrawPhaseCurves, true, TrNoop("Ф"), TrNoop(" рад"),
     DescribeAxisPoint, AxisQuantity::Z, AxisQuantity::Plain, TrNoop("Z, м"), TrNoop("Ф, рад"), TrNoop("Ф"), TrNoop(" рад"), false},
    {GRAPH_VELOCITY, "velocity", TrNoop("скорости"), "velocity distribution",
     {32779, TrNoop("&Распределение скоростей"), "", "", "graph-velocity"},
     TrNoop("Распределение скоростей частиц"), TrNoop("Z, отн. ед."), "V/Vo", VelocityRanges,
     DrawVelocityCurves, true, "V/Vo", "", DescribeAxisPoint, AxisQuantity::Z, AxisQuantity::Plain,
     TrNoop("Z, м"), "V/Vo", "V/Vo", "", false},
    {GRAPH_HARMONICS, "harmonics", TrNoop("гармоники"), "beam current harmonics",
     {32778, TrNoop("Гармоники &тока пучка"), "", "", "graph-harmonics"},
     TrNoop("Гармоники тока пучка"), TrNoop("Z, отн. ед."), "I/Io", HarmonicsRanges, DrawHarmonicCurves, true, "I/Io", "",
     DescribeHarmonicsPoint, AxisQuantity::Z, AxisQuantity::Plain, TrNoop("Z, м"), "I/Io", "I/Io", "", false},
    // The horizontal axis is the drive frequency in MHz, the left one the
    // gain in dB; the output power has the right axis (GraphResponse.cpp).
    {GRAPH_FREQUENCY, "frequency-response", TrNoop("частотная характеристика"),
     "frequency response of a tube with loaded cavities",
     {32870, TrNoop("&Частотная характеристика"), TrNoop("Усиление и выходная мощность в полосе частот"),
      "", "graph-frequency"},
     TrNoop("Частотная характеристика"), TrNoop("f, МГц"), TrNoop("K, дБ"), ResponseRanges, DrawResponseCurves, false,
     "K", TrNoop(" дБ"), DescribeResponsePoint, AxisQuantity::Plain, AxisQuantity::Plain, TrNoop("f, МГц"),
     TrNoop("K, дБ"), "K", TrNoop(" дБ"), true},
};
static_assert(std::size(kGraphKinds) == GRAPH_KIND_COUNT, "one entry per graph kind");

constexpr bool EntriesInKindOrder() {
    for (size_t i = 0; i < std::size(kGraphKinds); ++i) {
        if (kGraphKinds[i].m_kind != static_cast<GraphKind>(i))
            return false;
    }
    return true;
}
static_assert(EntriesInKindOrder(), "entry i is that of kind i");

}  // namespace

double AxisScale(AxisQuantity quantity, const CViewUnits& units) {
    if (!units.m_bSI)
        return 1.0;
    switch (quantity) {
        case AxisQuantity::Z:
            return units.m_dMetresPerZ;
        case AxisQuantity::Current:
            return units.m_dAmperes / units.m_dCurrentUnit;
        case AxisQuantity::Plain:
            break;
    }
    return 1.0;
}

CViewUnits TubeViewUnits(double metresPerZ, double beamCurrent) {
    CViewUnits units;
    units.m_bSI = true;
    units.m_dMetresPerZ = metresPerZ;
    units.m_dAmperes = beamCurrent;
    units.m_dCurrentUnit = beamCurrent < 1.0 ? 1e-3 : 1.0;
    units.m_szCurrentUnit = beamCurrent < 1.0 ? TrNoop("мА") : TrNoop("А");
    return units;
}

namespace {

std::string SITitle(const char* title, AxisQuantity quantity, const CViewUnits& units) {
    return quantity == AxisQuantity::Current
               ? std::string(Tr(title)) + ", " + Tr(units.m_szCurrentUnit)
               : std::string(Tr(title));
}

}  // namespace

std::string XTitle(const CGraphKindDef& kind, const CViewUnits& units) {
    return units.m_bSI ? SITitle(kind.m_szXTitleSI, kind.m_xQuantity, units)
                       : std::string(Tr(kind.m_szXTitle));
}
std::string YTitle(const CGraphKindDef& kind, const CViewUnits& units) {
    return units.m_bSI ? SITitle(kind.m_szYTitleSI, kind.m_yQuantity, units)
                       : std::string(Tr(kind.m_szYTitle));
}
const char* ValueName(const CGraphKindDef& kind, const CViewUnits& units) {
    return Tr(units.m_bSI ? kind.m_szValueNameSI : kind.m_szValueName);
}
std::string ValueUnit(const CGraphKindDef& kind, const CViewUnits& units) {
    if (!units.m_bSI)
        return Tr(kind.m_szValueUnit);
    return kind.m_yQuantity == AxisQuantity::Current
               ? std::string(" ") + Tr(units.m_szCurrentUnit)
               : std::string(Tr(kind.m_szValueUnitSI));
}

bool HasGraphData(const CGraphKindDef& kind, const CResultsView& view) {
    return kind.m_bResponse ? view.m_response.m_nPoints > 0 && view.m_response.m_pdFrequency != nullptr
                            : view.m_pfZ != nullptr;
}

std::span<const CGraphKindDef> GraphKinds() {
    return kGraphKinds;
}

const CGraphKindDef* FindGraphKind(int32_t nKind) {
    return nKind >= 0 && nKind < GRAPH_KIND_COUNT ? &kGraphKinds[nKind] : nullptr;
}

const CGraphKindDef* FindGraphKind(std::string_view name) {
    for (const CGraphKindDef& kind : kGraphKinds) {
        if (name == kind.m_szName)
            return &kind;
    }
    return nullptr;
}

const CGraphKindDef* FindGraphCommand(int32_t nId) {
    for (const CGraphKindDef& kind : kGraphKinds) {
        if (nId == kind.m_command.m_nId)
            return &kind;
    }
    return nullptr;
}

std::string GraphKindNames(std::string_view lastJoin, std::string_view quote) {
    std::string names;
    for (size_t i = 0; i < std::size(kGraphKinds); ++i) {
        if (i > 0)
            names += i + 1 == std::size(kGraphKinds) ? lastJoin : ", ";
        names.append(quote).append(kGraphKinds[i].m_szName).append(quote);
    }
    return names;
}
