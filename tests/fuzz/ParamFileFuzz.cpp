// libFuzzer target: arbitrary bytes as a parameter file, through everything
// that a file opened by the user reaches.
//
//   bytes → the file on disk → both readers (the plain set, the set with its
//   trailer; they must agree on the set) → the limits → the settings read,
//   written back in either trailer version, read again to the same → when inside them and
//   small enough, a run on several threads and a run on one, equal to the
//   bit → every graph into the raster, the metafile and the bitmap, and the
//   CSV table.
//
// Built by the asan-clang preset (clang, -fsanitize=fuzzer,address,undefined);
// a short run over the seed corpus beside this file is one of the tests.

#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/ParamFile.h"
#include "files/ResultsTable.h"
#include "graphs/BitmapFile.h"
#include "graphs/GraphRender.h"
#include "graphs/MetafileExport.h"
#include "graphs/RasterImage.h"
#include "graphs/RasterSurface.h"
#include "graphs/TextMetrics.h"
#include "model/Calculation.h"

namespace {

// Runs whose cost (particles² × tubes × points) stays below this take a few
// milliseconds even under the sanitizers, so the fuzzer keeps its pace.
constexpr double kRunBudget = 2.0e6;

struct NullSinks : IProgressSink {
    void SetRange(int32_t, int32_t) override {}
    void SetPos(int32_t) override {}
    void SetStatusText(std::string_view) override {}
};

// Fixed metrics: every code unit 6 pixels wide, the cell 13 high.
class CFixedMetrics : public ITextMetrics {
public:
    std::string FaceName() const override { return "Fixed"; }
    int32_t CharHeight() const override { return 11; }
    int32_t Weight() const override { return 400; }
    int32_t Ascent() const override { return 10; }
    int32_t Descent() const override { return 3; }
    void GetAdvances(std::u16string_view text, int32_t* advances) const override {
        for (size_t k = 0; k < text.size(); ++k)
            advances[k] = 6;
    }
};

class CFixedTextRaster : public CRasterSurface {
public:
    CFixedTextRaster(CRasterImage& image, const ITextMetrics& metrics)
        : CRasterSurface(image), m_metrics(metrics) {}
    void Text(int32_t, int32_t, std::string_view) override {}
    CTextSize MeasureText(std::string_view text) override { return m_metrics.MeasureText(text); }

private:
    const ITextMetrics& m_metrics;
};

// The folder of the input file, as plain bytes: it is removed by an exit
// handler, which runs after the destructors of the statics made later.
char g_szInputFolder[4096];

void RemoveInputFolder() {
    const std::string folder = g_szInputFolder;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

const std::filesystem::path& InputFile() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "param-fuzz-XXXXXX").string();
        if (pattern.size() >= sizeof g_szInputFolder || mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::memcpy(g_szInputFolder, pattern.c_str(), pattern.size() + 1);
        std::atexit(RemoveInputFolder);
        return std::filesystem::path(pattern) / "input.lwf";
    }();
    return path;
}

void WriteInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(InputFile().c_str(), "wb");
    if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size) ||
        std::fclose(file) != 0)
        std::abort();
}

bool SameFloats(const float* a, const float* b, int32_t n) {
    return (a == nullptr) == (b == nullptr) &&
           (a == nullptr || std::memcmp(a, b, sizeof(float) * size_t(n)) == 0);
}

bool SameRows(const FloatRow* a, const FloatRow* b, int32_t nRows, int32_t nWidth) {
    if ((a == nullptr) != (b == nullptr))
        return false;
    for (int32_t row = 0; a != nullptr && row < nRows; ++row) {
        if (!SameFloats(a[row].get(), b[row].get(), nWidth))
            return false;
    }
    return true;
}

void Check(bool bHolds, const char* what) {
    if (!bHolds) {
        std::fprintf(stderr, "param_file_fuzz: %s\n", what);
        std::abort();
    }
}

// Every graph kind into each back end, at a size the input picks.
void DrawEverything(const CCalcParams& params, const CCalcResults& results, const uint8_t* data,
                    size_t size) {
    const int32_t w = size > 0 ? data[0] % 97 : 40;
    const int32_t h = size > 1 ? data[size - 1] % 71 : 30;
    const CFixedMetrics metrics;
    for (const GraphKind kind : {GRAPH_PHASE, GRAPH_VELOCITY, GRAPH_HARMONICS}) {
        const CResultsView view = MakeResultsView(params, results, kind);
        CRasterImage image;
        Check(image.Allocate(w, h), "a small raster");
        CFixedTextRaster surface(image, metrics);
        DrawGraph(surface, view, 0, 0, w, h);
        std::vector<uint8_t> bitmap;
        Check(EncodeBitmap(image, &bitmap), "the bitmap of a small raster");
        Check(bitmap.size() == BITMAP_HEADERS_SIZE + size_t(BitmapStride(w)) * size_t(h),
              "the bitmap's size");
        const std::vector<uint8_t> metafile = RecordGraphMetafile(view, w, h, metrics);
        Check(!metafile.empty(), "a metafile of a small picture");
    }
    char* text = nullptr;
    size_t nText = 0;
    std::FILE* csv = open_memstream(&text, &nText);
    Check(csv != nullptr, "a memory stream");
    Check(WriteResultsCsv(csv, params, results), "the CSV into memory");
    std::fclose(csv);
    Check(nText > 0 && text[nText - 1] == '\n', "the CSV ends its last line");
    std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteInput(data, size);

    CCalcParams plain;
    SetDefaultParams(plain);
    int nBytes = 0;
    Check(ReadParameterFile(InputFile(), plain, &nBytes), "the plain reader reads a file");
    Check(nBytes == int(std::min<size_t>(size, PARAM_FILE_SIZE)), "the bytes of the set");

    CCalcParams withTrailer;
    SetDefaultParams(withTrailer);
    CParamFileRead read;
    Check(ReadParameterFile(InputFile(), withTrailer, read), "the trailer reader reads a file");
    Check(std::memcmp(&plain, &withTrailer, sizeof plain) == 0, "both readers give one set");
    (void)DescribeTrailerRu(read);

    CCalcInput input;
    SetDefaultParams(input.m_params);
    const CParamLoad load = LoadParameterFile(InputFile(), input);
    const CCalcParams& params = input.m_params;
    CLimitViolation violation{};
    if (load.m_nResult != ParamLoadResult::Ok) {
        (void)DescribeViolationRu(load.m_violation);
        return 0;
    }
    Check(CheckParamLimits(params, &violation), "a loaded set is within the limits");
    // The settings read are written back in both trailer versions to the same settings.
    for (const int nVersion : {1, 2}) {
        std::vector<unsigned char> again(PARAM_FILE_SIZE);
        const std::vector<unsigned char> trailer = EncodeSettingsTrailer(input.m_settings, nVersion);
        again.insert(again.end(), trailer.begin(), trailer.end());
        WriteInput(again.data(), again.size());
        CCalcParams ignored{};
        CParamFileRead reread;
        Check(ReadParameterFile(InputFile(), ignored, reread) &&
                  reread.m_nTrailer == (trailer.empty() ? PARAM_TRAILER_NONE : PARAM_TRAILER_READ) &&
                  reread.m_settings == input.m_settings,
              "the settings read are written back to the same settings");
    }

    const double dCost = double(params.m_nParticles) * params.m_nParticles *
                         (params.m_nResonators - 1) * params.m_nPoints;
    if (dCost > kRunBudget)
        return 0;
    NullSinks sinks;
    CCalcOptions options;
    options.m_nThreads = 3;
    CCalcResults results;
    Check(RunCalculation(input, results, sinks, options) == RUN_COMPLETE,
          "a run on three threads completes");
    options.m_nThreads = 1;
    CCalcResults single;
    Check(RunCalculation(input, single, sinks, options) == RUN_COMPLETE,
          "a run on one thread completes");
    const int32_t nRows = results.m_nRows;
    Check(single.m_nRows == nRows && SameFloats(results.m_pfZ.get(), single.m_pfZ.get(), nRows) &&
              SameFloats(results.m_pfOutputFactor.get(), single.m_pfOutputFactor.get(), nRows) &&
              SameRows(results.m_ppfPhase.get(), single.m_ppfPhase.get(), nRows,
                       params.m_nParticles) &&
              SameRows(results.m_ppfVelocity.get(), single.m_ppfVelocity.get(), nRows,
                       params.m_nParticles) &&
              SameRows(results.m_ppfHarmonic.get(), single.m_ppfHarmonic.get(), nRows,
                       params.m_nHarmonics),
          "the results do not depend on the number of threads");
    (void)DescribeBreakdownRu(results);
    DrawEverything(params, results, data, size);
    return 0;
}
