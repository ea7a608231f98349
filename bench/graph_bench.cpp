// Speed of one complete graph picture (DrawGraph) into an 800 × 600 raster and
// into the metafile (with its size), for each kind, at the defaults and at the largest results the
// limits allow (9 drift tubes × 2000 points × 500 particles, 20 harmonics: 9 million particle
// segments).  The largest results are a real run of 500 particles sampled at 40 points per tube,
// interpolated linearly to 2000 points, so the curves have the shapes of a real run without minutes
// of integration.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "bench/BenchSupport.h"
#include "graphs/BitmapFile.h"
#include "graphs/GraphRender.h"
#include "graphs/MetafileExport.h"
#include "graphs/RasterSurface.h"
#include "graphs/TextMetrics.h"
#include "model/Calculation.h"

namespace {

// Texts cost a few microseconds per picture; this surface leaves them out.
class CNoTextRaster final : public CRasterSurface {
public:
    using CRasterSurface::CRasterSurface;
    void Text(int32_t, int32_t, std::string_view) override {}
    CTextSize MeasureText(std::string_view text) override {
        return {static_cast<int32_t>(7 * text.size()), 13};
    }
};

// Fixed metrics for the metafile: 7 pixels a character, a 13-pixel cell.
class CFixedMetrics final : public ITextMetrics {
public:
    std::string FaceName() const override { return "DejaVu Sans"; }
    int32_t CharHeight() const override { return 11; }
    int32_t Weight() const override { return 400; }
    int32_t Ascent() const override { return 10; }
    int32_t Descent() const override { return 3; }
    void GetAdvances(std::u16string_view text, int32_t* advances) const override {
        std::fill(advances, advances + text.size(), 7);
    }
};

struct CBenchResults {
    CCalcParams params{};
    CCalcResults results;
};

const CBenchResults& Defaults() {
    static const CBenchResults* store = [] {
        auto* r = new CBenchResults;
        SetDefaultParams(r->params);
        CBenchFrontEnd frontEnd;
        RunCalculation(r->params, r->results, frontEnd);
        return r;
    }();
    return *store;
}

const CBenchResults& Largest() {
    static const CBenchResults* store = [] {
        auto* r = new CBenchResults;
        CCalcParams coarse;
        SetDefaultParams(coarse);
        coarse.m_nParticles = 500;
        coarse.m_nResonators = 10;
        coarse.m_nHarmonics = 20;
        coarse.m_nPoints = 40;
        for (int k = 0; k < MAX_DRIFT_TUBES; ++k) {
            coarse.m_adLength[k] = 2.0 + 0.25 * k;
            coarse.m_adModulation[k] = 0.1 + 0.05 * (k % 4);
            coarse.m_adPhase[k] = 0.3 * k;
        }
        CCalcResults sampled;
        CBenchFrontEnd frontEnd;
        RunCalculation(coarse, sampled, frontEnd);

        r->params = coarse;
        r->params.m_nPoints = 2000;
        if (!AllocateResults(r->params, r->results)) {
            std::fprintf(stderr, "graph_bench: out of memory\n");
            std::abort();
        }
        const int32_t m0 = coarse.m_nPoints, m = r->params.m_nPoints;
        for (int32_t tube = 0; tube < coarse.m_nResonators - 1; ++tube) {
            for (int32_t p = 0; p < m; ++p) {
                const double u = double(p) * (m0 - 1) / (m - 1);
                const int32_t a = std::min(static_cast<int32_t>(u), m0 - 2);
                const double t = u - a;
                const int32_t ra = tube * m0 + a, rb = ra + 1, row = tube * m + p;
                const auto lerp = [t](float x, float y) { return float(x + t * (y - x)); };
                r->results.m_pfZ[row] = lerp(sampled.m_pfZ[ra], sampled.m_pfZ[rb]);
                r->results.m_pfOutputFactor[row] =
                    lerp(sampled.m_pfOutputFactor[ra], sampled.m_pfOutputFactor[rb]);
                for (int32_t j = 0; j < coarse.m_nParticles; ++j) {
                    r->results.m_ppfPhase[row][j] =
                        lerp(sampled.m_ppfPhase[ra][j], sampled.m_ppfPhase[rb][j]);
                    r->results.m_ppfVelocity[row][j] =
                        lerp(sampled.m_ppfVelocity[ra][j], sampled.m_ppfVelocity[rb][j]);
                }
                for (int32_t n = 0; n < coarse.m_nHarmonics; ++n) {
                    r->results.m_ppfHarmonic[row][n] =
                        lerp(sampled.m_ppfHarmonic[ra][n], sampled.m_ppfHarmonic[rb][n]);
                }
            }
        }
        r->results.m_fZEnd = sampled.m_fZEnd;
        return r;
    }();
    return *store;
}

void BM_Raster(benchmark::State& state, const CBenchResults& (*source)(), GraphKind kind) {
    const CBenchResults& r = source();
    const CResultsView view = MakeResultsView(r.params, r.results, kind);
    CRasterImage image;
    if (!image.Allocate(800, 600)) {
        state.SkipWithError("no memory for the raster");
        return;
    }
    for (auto _ : state) {
        CNoTextRaster surface(image);
        DrawGraph(surface, view, 0, 0, 800, 600);
        benchmark::DoNotOptimize(image.Data());
        benchmark::ClobberMemory();
    }
    const int64_t segments = int64_t{view.m_nRows - 1} *
                             (kind == GRAPH_HARMONICS ? view.m_nHarmonics : view.m_nParticles);
    state.counters["segments"] = double(segments);
}

// The window's picture of the largest phase graph beside the plain one: at a
// device pixel ratio of 2 (1600 × 1200 device pixels, lines two pixels wide)
// and zoomed into a fifth of z and of the phase range.
void BM_RasterScreen(benchmark::State& state, double scale, bool zoomed) {
    const CBenchResults& r = Largest();
    const CResultsView view = MakeResultsView(r.params, r.results, GRAPH_PHASE);
    const CGraphRanges whole = WholeRanges(view);
    const CGraphRanges zoom{0.4 * whole.m_dXMax, 0.6 * whole.m_dXMax, 2.5, 3.76};
    CGraphOptions options;
    options.m_dScale = scale;
    options.m_pZoom = zoomed ? &zoom : nullptr;
    const int32_t w = static_cast<int32_t>(800 * scale), h = static_cast<int32_t>(600 * scale);
    CRasterImage image;
    if (!image.Allocate(w, h)) {
        state.SkipWithError("no memory for the raster");
        return;
    }
    for (auto _ : state) {
        CNoTextRaster surface(image);
        surface.SetLineWidth(LineWidthForScale(scale));
        DrawGraph(surface, view, 0, 0, w, h, options);
        benchmark::DoNotOptimize(image.Data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_RasterScreen, LargestPhase, 1.0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RasterScreen, LargestPhaseScale2, 2.0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RasterScreen, LargestPhaseZoomed, 1.0, true)->Unit(benchmark::kMillisecond);

// The whole metafile of one picture; the counter gives its size.
void BM_Emf(benchmark::State& state, const CBenchResults& (*source)(), GraphKind kind) {
    const CBenchResults& r = source();
    const CResultsView view = MakeResultsView(r.params, r.results, kind);
    const CFixedMetrics metrics;
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = RecordGraphMetafile(view, 800, 600, metrics).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["emf_MB"] = double(bytes) / 1e6;
}

void BM_EncodeBitmap(benchmark::State& state) {
    CRasterImage image;
    if (!image.Allocate(800, 600)) {
        state.SkipWithError("no memory for the raster");
        return;
    }
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodeBitmap(image, &bytes));
    }
}
BENCHMARK(BM_EncodeBitmap)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const struct {
        const char* name;
        const CBenchResults& (*source)();
    } sets[] = {{"Defaults", Defaults}, {"Largest", Largest}};
    const struct {
        const char* name;
        GraphKind kind;
    } kinds[] = {
        {"Phase", GRAPH_PHASE}, {"Velocity", GRAPH_VELOCITY}, {"Harmonics", GRAPH_HARMONICS}};
    for (const auto& [backEnd, run] :
         {std::pair{"Raster", &BM_Raster}, std::pair{"Emf", &BM_Emf}}) {
        for (const auto& set : sets) {
            for (const auto& kind : kinds) {
                const std::string name = std::string("BM_") + backEnd + "/" + set.name + kind.name;
                benchmark::RegisterBenchmark(name.c_str(), run, set.source, kind.kind)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
