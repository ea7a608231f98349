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
     DescribeAxisPoint},
    {GRAPH_VELOCITY, "velocity", TrNoop("скорости"), "velocity distribution",
     {32779, TrNoop("&Распределение скоростей"), "", "", "graph-velocity"},
     TrNoop("Распределение скоростей частиц"), TrNoop("Z, отн. ед."), "V/Vo", VelocityRanges,
     DrawVelocityCurves, true, "V/Vo", "", DescribeAxisPoint},
    {GRAPH_HARMONICS, "harmonics", TrNoop("гармоники"), "beam current harmonics",
     {32778, TrNoop("Гармоники &тока пучка"), "", "", "graph-harmonics"},
     TrNoop("Гармоники тока пучка"), TrNoop("Z, отн. ед."), "I/Io", HarmonicsRanges, DrawHarmonicCurves, true, "I/Io", "",
     DescribeHarmonicsPoint},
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
