// The browser edition's module: a small C interface over the core for the
// page's JavaScript (web/app.js, web/worker.js).
//
// Two instances of the module serve one page.  The page's own instance holds
// the parameter set, the results shown and everything drawn from them (the
// graph, the readout, the zoom, the files); it never runs a calculation, so
// the page never waits for one.  A Web Worker's instance runs the calculation
// or the sweep and hands the results back packed in one buffer (PackResults);
// cancelling ends that worker, so the shown results are never touched by a
// run that does not complete.
//
// Texts cross the interface as UTF-8; a returned text stays valid until the
// next call that returns one.  Files go through the module's in-memory file
// system, so the file formats are written by the same code as on the desktop.

#include <emscripten/emscripten.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "explore/Sweep.h"
#include "explore/Variables.h"
#include "files/ParamFile.h"
#include "files/ResultsTable.h"
#include "files/TubeFile.h"
#include "graphs/BitmapFile.h"
#include "graphs/GraphKinds.h"
#include "graphs/GraphRender.h"
#include "graphs/GraphView.h"
#include "graphs/MetafileExport.h"
#include "graphs/PictureFormats.h"
#include "graphs/RasterImage.h"
#include "graphs/RasterSurface.h"
#include "graphs/ResultsView.h"
#include "graphs/TextMetrics.h"
#include "i18n/Translate.h"
#include "model/Calculation.h"
#include "model/NumberText.h"
#include "model/ParamFields.h"

// Page callbacks (web/worker.js and web/app.js define them on the module).
EM_JS(void, JsProgress, (int32_t nPos, int32_t nHigh), { Module.onRunProgress(nPos, nHigh); });
EM_JS(void, JsSweepPoint, (double dIndex, double dValue, double dFigure, double dZ, int bFeasible),
      { Module.onSweepPoint(dIndex, dValue, dFigure, dZ, bFeasible); });
// The advance (pixels) of a character the font table does not hold, measured
// by the page in the graph font.
EM_JS(int32_t, JsMeasureCharacter, (int32_t nCodePoint, int32_t nPixels), {
    return Module.measureCharacter ? Module.measureCharacter(nCodePoint, nPixels) : 0;
});

namespace {

// The file system of emscripten 3.1.6 starts with the mask 0777, which would
// give every file the writer makes no permissions at all; a new file gets
// rw-r--r-- as under a usual login.
const int g_umaskSet = (umask(022), 0);

std::string g_text;  // the last text returned

const char* ReturnText(std::string text) {
    g_text = std::move(text);
    return g_text.c_str();
}

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += FormatPrintf("\\u%04x", u);
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string JsonNumber(double d) {
    if (!std::isfinite(d))
        return "null";
    return FormatPrintf("%.17g", d);
}

// The graph font as the desktop measures it: whole-pixel advances per
// character from a table the native build writes (web/graph-font.json), and
// the page's measurement for characters beyond it.
class CTableTextMetrics final : public ITextMetrics {
public:
    std::string FaceName() const override { return m_face; }
    int32_t CharHeight() const override { return m_nCharHeight; }
    int32_t Weight() const override { return m_nWeight; }
    int32_t Ascent() const override { return m_nAscent; }
    int32_t Descent() const override { return m_nDescent; }
    void GetAdvances(std::u16string_view text, int32_t* advances) const override {
        for (size_t i = 0; i < text.size(); ++i) {
            char32_t character = text[i];
            const bool pair = character >= 0xD800 && character <= 0xDBFF && i + 1 < text.size() &&
                              text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            if (pair)
                character = 0x10000 + ((character - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            advances[i] = AdvanceOf(character);
            if (pair)
                advances[++i] = 0;
        }
    }

    std::string m_face = "DejaVu Sans";
    int32_t m_nCharHeight = 12;
    int32_t m_nWeight = 400;
    int32_t m_nAscent = 11;
    int32_t m_nDescent = 3;
    mutable std::map<char32_t, int32_t> m_advances;

private:
    int32_t AdvanceOf(char32_t character) const {
        const auto found = m_advances.find(character);
        if (found != m_advances.end())
            return found->second;
        const int32_t advance = JsMeasureCharacter(static_cast<int32_t>(character), m_nCharHeight);
        m_advances.emplace(character, advance);
        return advance;
    }
};

// The font of pictures at their own size (scale 1: saved pictures, the
// metafile) and of the screen's pictures at its pixel density.
CTableTextMetrics g_font;
CTableTextMetrics g_screenFont;
double g_dScreenScale = 1;

const CTableTextMetrics& FontFor(double scale) {
    return scale == 1 ? g_font : g_screenFont;
}

// One text the renderer placed: the page draws it over the raster with the
// browser's glyphs, each character at its advance.
struct CPlacedText {
    int32_t m_nX = 0, m_nY = 0;  // top-left of the text cell (pixels)
    std::string m_text;          // UTF-8
    CRgb m_colour;
    bool m_bClip = false;
    int32_t m_anClip[4] = {0, 0, 0, 0};  // left, top, right, bottom (excluded)
    std::vector<int32_t> m_advances;     // per UTF-16 code unit (pixels)
};

// The raster surface with the table font: lines and fills into the picture,
// texts recorded with their places.
class CWebRasterSurface final : public CRasterSurface {
public:
    CWebRasterSurface(CRasterImage& image, std::vector<CPlacedText>& texts,
                      const CTableTextMetrics& font)
        : CRasterSurface(image), m_texts(texts), m_font(font) {}

    void Text(int32_t x, int32_t y, std::string_view textUtf8) override {
        CPlacedText placed;
        placed.m_nX = x;
        placed.m_nY = y;
        placed.m_text = std::string(textUtf8);
        placed.m_colour = TextColour();
        placed.m_bClip = HasClip();
        if (placed.m_bClip) {
            const CClipRect& c = EffectiveClip();
            placed.m_anClip[0] = c.m_nLeft;
            placed.m_anClip[1] = c.m_nTop;
            placed.m_anClip[2] = c.m_nRight;
            placed.m_anClip[3] = c.m_nBottom;
        }
        placed.m_advances = m_font.Advances(textUtf8);
        m_texts.push_back(std::move(placed));
    }
    CTextSize MeasureText(std::string_view textUtf8) override {
        return m_font.MeasureText(textUtf8);
    }

private:
    std::vector<CPlacedText>& m_texts;
    const CTableTextMetrics& m_font;
};

// The page's state: the set being edited, the set shown with its results.
CCalcInput g_input;
CCalcInput g_shown;
// The worker gets the set with its settings as these bytes: both instances
// are the same program.
static_assert(std::is_trivially_copyable_v<CCalcInput>);
std::vector<uint8_t> g_inputBytes;
CCalcResults g_results;
bool g_bHaveResults = false;

// The last picture drawn, as RGBA bytes for the canvas, and its texts.
CRasterImage g_image;
std::vector<uint8_t> g_rgba;
std::vector<CPlacedText> g_texts;
double g_dRenderScale = 1;  // the scale of the last picture drawn

GraphKind KindOf(int32_t nKind) {
    const CGraphKindDef* def = FindGraphKind(nKind);
    return def != nullptr ? def->m_kind : DEFAULT_GRAPH_KIND;
}

CResultsView ShownView(int32_t nKind) {
    if (!g_bHaveResults) {
        CResultsView empty;
        empty.m_nGraphKind = KindOf(nKind);
        return empty;
    }
    return MakeResultsView(g_shown.m_params, g_results, KindOf(nKind));
}

// The entries of the parameters dialog in its exchange order: one per field,
// nine for a per-tube field.
struct CFormEntry {
    const CParamFieldInfo* m_pInfo;
    int m_nColumn;
};

std::vector<CFormEntry> FormEntries() {
    std::vector<CFormEntry> entries;
    for (const CParamFieldInfo* info : ParamFieldsInExchangeOrder()) {
        const int nColumns = info->m_bPerTube ? MAX_DRIFT_TUBES : 1;
        for (int k = 0; k < nColumns; ++k)
            entries.push_back({info, k});
    }
    return entries;
}

const char* KindName(ParamKind kind) {
    switch (kind) {
        case ParamKind::Count:
            return "count";
        case ParamKind::Real:
            return "real";
        default:
            return "finite";
    }
}

// The text of a real read from its edit: as much as the dialog's
// 32-character buffer holds, terminator included.
constexpr size_t kMaxRealText = 31;

// The results of a run in one buffer: the counts, then every array.
struct CPackHeader {
    int32_t m_nRows, m_nParticles, m_nHarmonics, m_nFirstBadTube, m_nFirstBadRow, m_nCause;
    float m_fZEnd;
    int32_t m_bOutputGap;
    double m_dEfficiency;
    int32_t m_nOutputStopped;
    int32_t m_nReserved;
};

std::vector<uint8_t> g_packed;

void PackResults(const CCalcParams& params, const CCalcResults& results) {
    const int32_t nRows = results.m_nRows;
    const int32_t nParticles = params.m_nParticles;
    const int32_t nHarmonics = params.m_nHarmonics;
    const size_t nFloats = size_t(nRows) * (2 + nHarmonics + 2 * size_t(nParticles));
    g_packed.assign(sizeof(CPackHeader) + nFloats * sizeof(float), 0);
    const CPackHeader header{nRows,
                             nParticles,
                             nHarmonics,
                             results.m_nFirstBadTube,
                             results.m_nFirstBadRow,
                             results.m_nBreakdownCause,
                             results.m_fZEnd,
                             results.m_bOutputGap ? 1 : 0,
                             results.m_dEfficiency,
                             results.m_nOutputStopped,
                             0};
    std::memcpy(g_packed.data(), &header, sizeof header);
    auto* out = reinterpret_cast<float*>(g_packed.data() + sizeof header);
    const auto put = [&out](const float* p, size_t n) {
        std::memcpy(out, p, n * sizeof(float));
        out += n;
    };
    put(results.m_pfZ.get(), nRows);
    put(results.m_pfOutputFactor.get(), nRows);
    for (int32_t r = 0; r < nRows; ++r)
        put(results.m_ppfHarmonic[r].get(), nHarmonics);
    for (int32_t r = 0; r < nRows; ++r)
        put(results.m_ppfPhase[r].get(), nParticles);
    for (int32_t r = 0; r < nRows; ++r)
        put(results.m_ppfVelocity[r].get(), nParticles);
}

bool UnpackResults(const uint8_t* bytes, size_t nBytes, const CCalcParams& params,
                   CCalcResults& results) {
    CPackHeader header;
    if (nBytes < sizeof header)
        return false;
    std::memcpy(&header, bytes, sizeof header);
    if (header.m_nParticles != params.m_nParticles || header.m_nHarmonics != params.m_nHarmonics)
        return false;
    const size_t nFloats =
        size_t(header.m_nRows) * (2 + header.m_nHarmonics + 2 * size_t(header.m_nParticles));
    if (nBytes != sizeof header + nFloats * sizeof(float))
        return false;
    if (!AllocateResults(params, results) || results.m_nRows != header.m_nRows)
        return false;
    const auto* in = reinterpret_cast<const float*>(bytes + sizeof header);
    const auto get = [&in](float* p, size_t n) {
        std::memcpy(p, in, n * sizeof(float));
        in += n;
    };
    const int32_t nRows = header.m_nRows;
    get(results.m_pfZ.get(), nRows);
    get(results.m_pfOutputFactor.get(), nRows);
    for (int32_t r = 0; r < nRows; ++r)
        get(results.m_ppfHarmonic[r].get(), header.m_nHarmonics);
    for (int32_t r = 0; r < nRows; ++r)
        get(results.m_ppfPhase[r].get(), header.m_nParticles);
    for (int32_t r = 0; r < nRows; ++r)
        get(results.m_ppfVelocity[r].get(), header.m_nParticles);
    results.m_fZEnd = header.m_fZEnd;
    results.m_nFirstBadTube = header.m_nFirstBadTube;
    results.m_nFirstBadRow = header.m_nFirstBadRow;
    results.m_nBreakdownCause = static_cast<BreakdownCause>(header.m_nCause);
    results.m_bOutputGap = header.m_bOutputGap != 0;
    results.m_dEfficiency = header.m_dEfficiency;
    results.m_nOutputStopped = header.m_nOutputStopped;
    return true;
}

class CWorkerProgress final : public IProgressSink {
public:
    void SetRange(int32_t, int32_t nHigh) override { m_nHigh = nHigh; }
    void SetPos(int32_t nPos) override {
        // A message per hundredth of the run: the page needs no more.
        const int32_t nStep = std::max(1, m_nHigh / 100);
        if (nPos == m_nHigh || nPos / nStep != m_nLast / nStep)
            JsProgress(nPos, m_nHigh);
        m_nLast = nPos;
    }
    void SetStatusText(std::string_view) override {}

private:
    int32_t m_nHigh = 1;
    int32_t m_nLast = -1;
};

bool ReadInput(const char* path, CCalcInput& input, std::string& refused) {
    CCalcParams read = input.m_params;
    CParamFileRead fileRead;
    if (!ReadParameterFile(path, read, fileRead)) {
        refused = Tr("Файл не прочитан");
        return false;
    }
    refused = DescribeTrailerRu(fileRead);
    CLimitViolation violation{};
    if (refused.empty() && !CheckParamLimits(read, &violation))
        refused = DescribeViolationRu(violation);
    if (!refused.empty())
        return false;
    input.m_params = read;
    input.m_settings = fileRead.m_settings;
    return true;
}

CGraphRanges g_zoom;

const CGraphRanges* ZoomOf(int bZoomed, double x0, double x1, double y0, double y1) {
    if (!bZoomed)
        return nullptr;
    g_zoom = {x0, x1, y0, y1};
    return &g_zoom;
}

std::string RangesJson(const CGraphRanges& r) {
    return "[" + JsonNumber(r.m_dXMin) + "," + JsonNumber(r.m_dXMax) + "," +
           JsonNumber(r.m_dYMin) + "," + JsonNumber(r.m_dYMax) + "]";
}

}  // namespace

// Russian until the page says otherwise (kl_set_language).
[[maybe_unused]] const bool g_bRussianAtStart = (SetLanguage(Language::Russian), true);

extern "C" {

// The module's in-memory file system keeps no extended attributes; the C
// library of emscripten 3.1.6 has none of the calls the file writer makes.
ssize_t flistxattr(int, char*, size_t) {
    errno = ENOTSUP;
    return -1;
}
ssize_t fgetxattr(int, const char*, void*, size_t) {
    errno = ENOTSUP;
    return -1;
}
int fsetxattr(int, const char*, const void*, size_t, int) {
    errno = ENOTSUP;
    return -1;
}
int fremovexattr(int, const char*) {
    errno = ENOTSUP;
    return -1;
}

// ---- The language ----

// The page chooses the language (navigator.language or its switch) and
// tells each instance of the module; until then Russian, whatever the
// environment emscripten makes up from the browser's language.
EMSCRIPTEN_KEEPALIVE void kl_set_language(int bEnglish) {
    SetLanguage(bEnglish ? Language::English : Language::Russian);
}

// ---- The parameter set and the form ----

// The field table in the dialog's exchange order, as JSON: one object per
// field with its name, kind ("count", "real", "finite"), limits, the batch
// program's option and whether it has one value per drift tube.
EMSCRIPTEN_KEEPALIVE const char* kl_fields_json() {
    std::string out = "[";
    for (const CParamFieldInfo* info : ParamFieldsInExchangeOrder()) {
        if (out.size() > 1)
            out += ',';
        out += "{\"name\":";
        AppendJsonString(out, Tr(info->m_szNameRu));
        out += ",\"option\":";
        AppendJsonString(out, info->m_szOption);
        out += ",\"kind\":\"";
        out += KindName(info->m_kind);
        out += "\",\"perTube\":";
        out += info->m_bPerTube ? "true" : "false";
        out += ",\"min\":" + JsonNumber(info->m_dMin) + ",\"max\":" + JsonNumber(info->m_dMax);
        out += ",\"field\":" + std::to_string(static_cast<int>(info->m_field)) + "}";
    }
    return ReturnText(out + "]");
}

// The graph kinds in the window's order, as JSON: [{kind, name, menu, title}],
// the menu text without its mnemonic mark.  The page opens no tube, so a
// kind that draws a tube's frequency response is left out.
EMSCRIPTEN_KEEPALIVE const char* kl_graph_kinds_json() {
    std::string out = "[";
    for (const CGraphKindDef& def : GraphKinds()) {
        if (def.m_bResponse)
            continue;
        if (out.size() > 1)
            out += ',';
        std::string menu = Tr(def.m_command.m_szMenuText);
        menu.erase(std::remove(menu.begin(), menu.end(), '&'), menu.end());
        out += "{\"kind\":" + std::to_string(def.m_kind) + ",\"name\":";
        AppendJsonString(out, def.m_szName);
        out += ",\"menu\":";
        AppendJsonString(out, menu);
        out += ",\"title\":";
        AppendJsonString(out, Tr(def.m_szTitle));
        out += ",\"default\":";
        out += def.m_kind == DEFAULT_GRAPH_KIND ? "true" : "false";
        out += "}";
    }
    return ReturnText(out + "]");
}

EMSCRIPTEN_KEEPALIVE void kl_set_defaults() {
    SetDefaultParams(g_input.m_params);
    g_input.m_settings = {};
}

// The texts of the form's entries in exchange order, one a line, as the
// dialog fills its edits.
EMSCRIPTEN_KEEPALIVE const char* kl_form_texts() {
    std::string out;
    for (const CFormEntry& e : FormEntries()) {
        if (!out.empty())
            out += '\n';
        const ParamField field = e.m_pInfo->m_field;
        if (e.m_pInfo->m_kind == ParamKind::Count)
            out += std::to_string(*CountField(g_input.m_params, field));
        else
            out += FormatPrintf("%.*g", 15, *RealField(g_input.m_params, field, e.m_nColumn));
    }
    return ReturnText(out);
}

// Takes the form's texts (one a line, exchange order) as the dialog's OK
// does: each converted and checked in order, the first failure reported.
// Returns JSON {"ok":true} or {"ok":false,"entry":i,"caption":…,"message":…};
// the set changes only when every entry passes.
EMSCRIPTEN_KEEPALIVE const char* kl_apply_form(const char* szTexts) {
    std::vector<std::string_view> texts;
    std::string_view all(szTexts);
    for (size_t start = 0;;) {
        const size_t end = all.find('\n', start);
        texts.push_back(all.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    const std::vector<CFormEntry> entries = FormEntries();
    CCalcParams params = g_input.m_params;
    const auto failure = [](size_t i, const std::string& message) {
        std::string out = "{\"ok\":false,\"entry\":" + std::to_string(i) + ",\"caption\":";
        AppendJsonString(out, Tr("Ошибка ввода..."));
        out += ",\"message\":";
        AppendJsonString(out, message);
        return ReturnText(out + "}");
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        const CParamFieldInfo& info = *entries[i].m_pInfo;
        const std::string_view text = i < texts.size() ? texts[i] : std::string_view();
        if (info.m_kind == ParamKind::Count) {
            int32_t nValue = 0;
            if (!ParseInt(text, &nValue))
                return failure(i, Tr("Значение должно быть введено..."));
            if (nValue < info.m_dMin || nValue > info.m_dMax)
                return failure(i, FormatPrintf(Tr("Значение %d находится вне диапазона [%d..%d]"),
                                               nValue, static_cast<int>(info.m_dMin),
                                               static_cast<int>(info.m_dMax)));
            *CountField(params, info.m_field) = nValue;
        } else {
            double dValue = 0;
            if (!ParseFieldDouble(text.substr(0, kMaxRealText), &dValue))
                return failure(i, Tr("Значение должно быть введено..."));
            if (info.m_kind == ParamKind::Real && (dValue < info.m_dMin || dValue > info.m_dMax))
                return failure(i, FormatPrintf(
                                      Tr("Значение %5.2lf находится вне диапазона [%5.2lf..%5.2lf]"),
                                      dValue, info.m_dMin, info.m_dMax));
            *RealField(params, info.m_field, entries[i].m_nColumn) = dValue;
        }
    }
    g_input.m_params = params;
    return ReturnText("{\"ok\":true}");
}

// The space-charge model of the set being edited: 0 one period, 1 the train.
EMSCRIPTEN_KEEPALIVE void kl_set_space_charge(int32_t nModel) {
    g_input.m_settings.m_nSpaceCharge = nModel == 1 ? SPACE_CHARGE_TRAIN : SPACE_CHARGE_PERIOD;
}
EMSCRIPTEN_KEEPALIVE int32_t kl_space_charge() {
    return g_input.m_settings.m_nSpaceCharge;
}
// The space-charge model the shown results were computed with.
EMSCRIPTEN_KEEPALIVE int32_t kl_shown_space_charge() {
    return g_bHaveResults ? g_shown.m_settings.m_nSpaceCharge : -1;
}

// Opens a parameter file as the window's Open does: a file the limits or its
// trailer refuse leaves the set alone.  Returns "" or the message.
EMSCRIPTEN_KEEPALIVE const char* kl_open(const char* szPath, const char* szDisplayName) {
    std::string refused;
    if (ReadInput(szPath, g_input, refused))
        return ReturnText("");
    return ReturnText(Tr("Файл «") + std::string(szDisplayName) + Tr("» не загружен.\n") + refused);
}

// Opens the text of a tube file named szName (TOML in physical units, as
// klystron-batch --tube takes it): its normalised set with its settings becomes the set being edited.
// Returns "" or the file's error message (naming line, key, value and unit).
EMSCRIPTEN_KEEPALIVE const char* kl_open_tube(const char* szText, const char* szName) {
    CTube tube;
    CTubeFileError error;
    if (!ParseTubeText(szText, szName, tube, &error))
        return ReturnText(error.m_sMessage);
    g_input = TubeToInput(tube);
    return ReturnText("");
}

// Writes the set being edited (or, with bShown, the set of the shown results)
// with its settings.
EMSCRIPTEN_KEEPALIVE int kl_save(const char* szPath, int bShown) {
    const CCalcInput& input = bShown ? g_shown : g_input;
    return WriteParameterFile(szPath, input) ? 1 : 0;
}

// The set being edited goes back to the shown one (a cancelled run).
EMSCRIPTEN_KEEPALIVE void kl_revert() {
    if (g_bHaveResults)
        g_input = g_shown;
}

// ---- The run (the worker's instance) ----

// The set being edited with its settings, as bytes for the worker's
// kl_run: kl_input_size bytes at the returned address.
EMSCRIPTEN_KEEPALIVE const uint8_t* kl_input_data() {
    g_inputBytes.resize(sizeof(CCalcInput));
    std::memcpy(g_inputBytes.data(), &g_input, sizeof(CCalcInput));
    return g_inputBytes.data();
}
EMSCRIPTEN_KEEPALIVE int32_t kl_input_size() {
    return sizeof(CCalcInput);
}

// Runs the set with its settings given as kl_input_data's bytes (copied to
// pInput) with nThreads threads (0: by the size of the work).  Returns the
// outcome, −1 for bytes that are not a set within the limits; the packed
// results are then at kl_packed_data, kl_packed_size bytes.
EMSCRIPTEN_KEEPALIVE int32_t kl_run(const uint8_t* pInput, int32_t nThreads) {
    CCalcInput input;
    std::memcpy(&input, pInput, sizeof input);
    if (!CheckParamLimits(input.m_params, nullptr))
        return -1;
    CCalcResults results;
    CWorkerProgress progress;
    CCalcOptions options;
    options.m_nThreads = nThreads;
    const RunOutcome outcome = RunCalculation(input, results, progress, options);
    if (outcome == RUN_COMPLETE)
        PackResults(input.m_params, results);
    return outcome;
}

EMSCRIPTEN_KEEPALIVE const uint8_t* kl_packed_data() {
    return g_packed.data();
}
EMSCRIPTEN_KEEPALIVE int32_t kl_packed_size() {
    return static_cast<int32_t>(g_packed.size());
}
EMSCRIPTEN_KEEPALIVE uint8_t* kl_alloc(int32_t nBytes) {
    g_packed.assign(static_cast<size_t>(std::max(nBytes, 0)), 0);
    return g_packed.data();
}

// Runs a one-axis sweep of the set given as kl_input_data's bytes: the axis as the batch program's
// --sweep takes it ("length 1=2:20:37"), the objective as its --objective
// ("i1-max").  Every point goes to the page's onSweepPoint.  Returns "" or
// the message of a refused axis or objective.
EMSCRIPTEN_KEEPALIVE const char* kl_sweep(const uint8_t* pInput, const char* szAxis,
                                          const char* szObjective, int32_t nThreads) {
    CCalcInput input;
    std::memcpy(&input, pInput, sizeof input);
    std::string error;
    CExploreProblem problem;
    problem.m_base = input.m_params;
    problem.m_settings = input.m_settings;
    CSweepSets sets;
    CSweepAxis axis;
    if (!ParseSweepAxis(szAxis, axis, error) || !ParseObjective(szObjective, problem.m_objective, error))
        return ReturnText(error);
    sets.m_axes.push_back(axis);
    problem.m_variables = SweepVariables(sets);
    if (!CheckSweep(problem, sets, false, error))
        return ReturnText(error);
    CExploreOptions options;
    options.m_nThreads = nThreads;
    const auto report = [](int64_t nIndex, const CEvaluation& e) {
        JsSweepPoint(static_cast<double>(nIndex), e.m_adValues.empty() ? 0 : e.m_adValues[0],
                     e.m_dFigure, e.m_dZ, e.m_bFeasible ? 1 : 0);
        return true;
    };
#if defined(__EMSCRIPTEN_PTHREADS__)
    (void)RunSweep(problem, sets, options, report, [](int64_t, int64_t) {});
#else
    // Without threads the sets run one after another here: RunSweep starts
    // its runs on threads of their own.
    options.m_nThreads = 1;
    for (int64_t i = 0, n = SweepSetCount(sets); i < n; ++i)
        report(i, EvaluateSet(problem, SweepSetValues(sets, i), options));
#endif
    return ReturnText("");
}

// ---- The shown results (the page's instance) ----

// Takes the packed results of a completed run of the set being edited: they
// and the set become the shown ones.  Returns 1, or 0 for a buffer that does
// not belong to the set (nothing changes).
EMSCRIPTEN_KEEPALIVE int kl_take_results() {
    CCalcResults results;
    if (!UnpackResults(g_packed.data(), g_packed.size(), g_input.m_params, results))
        return 0;
    g_results = std::move(results);
    g_shown = g_input;
    g_bHaveResults = true;
    g_packed.clear();
    return 1;
}

// The warnings of a run whose results hold not-a-number or whose output gap
// stops particles, "" otherwise.
EMSCRIPTEN_KEEPALIVE const char* kl_warning() {
    if (!g_bHaveResults)
        return ReturnText("");
    std::string text = DescribeBreakdownRu(g_results);
    const std::string gap = DescribeOutputGapRu(g_shown.m_params, g_results);
    if (!gap.empty())
        text += (text.empty() ? "" : "\n") + gap;
    return ReturnText(text);
}

// Installs the graph font's measurements at a scale (device pixels per
// picture pixel: 1 for pictures at their own size, else the screen's): the
// face, sizes in pixels, weight, and nCount pairs (code point, advance in
// pixels).
EMSCRIPTEN_KEEPALIVE void kl_set_font(double dScale, const char* szFace, int32_t nCharHeight,
                                      int32_t nAscent, int32_t nDescent, int32_t nWeight,
                                      const int32_t* pnPairs, int32_t nCount) {
    CTableTextMetrics& font = dScale == 1 ? g_font : g_screenFont;
    if (dScale != 1)
        g_dScreenScale = dScale;
    font.m_face = szFace;
    font.m_nCharHeight = nCharHeight;
    font.m_nAscent = nAscent;
    font.m_nDescent = nDescent;
    font.m_nWeight = nWeight;
    font.m_advances.clear();
    for (int32_t i = 0; i < nCount; ++i)
        font.m_advances[static_cast<char32_t>(pnPairs[2 * i])] = pnPairs[2 * i + 1];
}

// Draws the graph of kind nKind at nWidth × nHeight device pixels and dScale
// device pixels per picture pixel (1, or the scale of the screen font),
// zoomed to the ranges given when bZoomed.  Returns the RGBA bytes
// (kl_render_texts gives the texts to draw over them), or null when the
// picture cannot be had.
EMSCRIPTEN_KEEPALIVE const uint8_t* kl_render(int32_t nKind, int32_t nWidth, int32_t nHeight,
                                              double dScale, int bZoomed, double x0, double x1,
                                              double y0, double y1) {
    g_texts.clear();
    if (!g_image.Allocate(nWidth, nHeight))
        return nullptr;
    if (dScale != 1 && dScale != g_dScreenScale)
        dScale = 1;
    CGraphOptions options;
    options.m_pZoom = ZoomOf(bZoomed, x0, x1, y0, y1);
    options.m_dScale = dScale;
    g_dRenderScale = dScale;
    CWebRasterSurface surface(g_image, g_texts, FontFor(dScale));
    surface.SetLineWidth(LineWidthForScale(dScale));
    DrawGraph(surface, ShownView(nKind), 0, 0, nWidth, nHeight, options);
    g_rgba.resize(size_t(nWidth) * nHeight * 4);
    const uint32_t* pixels = g_image.Data();
    for (size_t i = 0, n = size_t(nWidth) * nHeight; i < n; ++i) {
        g_rgba[4 * i] = static_cast<uint8_t>(pixels[i] >> 16);
        g_rgba[4 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        g_rgba[4 * i + 2] = static_cast<uint8_t>(pixels[i]);
        g_rgba[4 * i + 3] = 255;
    }
    return g_rgba.data();
}

// The texts of the last picture as JSON: [{x, y, text, colour [r, g, b],
// clip [l, t, r, b] or null, advances […]}], and the font's ascent.
EMSCRIPTEN_KEEPALIVE const char* kl_render_texts() {
    const CTableTextMetrics& font = FontFor(g_dRenderScale);
    std::string out = "{\"ascent\":" + std::to_string(font.Ascent()) +
                      ",\"cell\":" + std::to_string(font.CellHeight()) +
                      ",\"pixels\":" + std::to_string(font.CharHeight()) + ",\"texts\":[";
    bool first = true;
    for (const CPlacedText& t : g_texts) {
        if (!first)
            out += ',';
        first = false;
        out += "{\"x\":" + std::to_string(t.m_nX) + ",\"y\":" + std::to_string(t.m_nY) +
               ",\"text\":";
        AppendJsonString(out, t.m_text);
        out += ",\"colour\":[" + std::to_string(t.m_colour.r) + "," +
               std::to_string(t.m_colour.g) + "," + std::to_string(t.m_colour.b) + "]";
        if (t.m_bClip)
            out += ",\"clip\":[" + std::to_string(t.m_anClip[0]) + "," +
                   std::to_string(t.m_anClip[1]) + "," + std::to_string(t.m_anClip[2]) + "," +
                   std::to_string(t.m_anClip[3]) + "]";
        else
            out += ",\"clip\":null";
        out += ",\"advances\":[";
        for (size_t i = 0; i < t.m_advances.size(); ++i)
            out += (i ? "," : "") + std::to_string(t.m_advances[i]);
        out += "]}";
    }
    return ReturnText(out + "]}");
}

// The whole graph's ranges [x0, x1, y0, y1] of kind nKind.
EMSCRIPTEN_KEEPALIVE const char* kl_whole_ranges(int32_t nKind) {
    return ReturnText(RangesJson(WholeRanges(ShownView(nKind))));
}

// The zoom of a dragged rectangle between (ax, ay) and (bx, by), or about the
// point (ax, ay) by the factor bx (bFactor), from the ranges shown; returns the
// new ranges as JSON.  Positions are device pixels of the picture drawn at
// nWidth × nHeight and dScale.
EMSCRIPTEN_KEEPALIVE const char* kl_zoom(int32_t nKind, int32_t nWidth, int32_t nHeight,
                                         double dScale, int bZoomed, double x0, double x1,
                                         double y0, double y1, int bFactor, double ax, double ay,
                                         double bx, double by) {
    const CResultsView view = ShownView(nKind);
    const CGraphRanges whole = WholeRanges(view);
    CPictureGeometry picture;
    picture.m_nWidth = nWidth;
    picture.m_nHeight = nHeight;
    picture.m_dScale = dScale;
    picture.m_ranges = bZoomed ? CGraphRanges{x0, x1, y0, y1} : whole;
    const CGraphRanges r = bFactor ? ZoomAbout(picture, whole, ax, ay, bx)
                                   : ZoomToRectangle(picture, whole, ax, ay, bx, by, 4 * dScale);
    return ReturnText(RangesJson(r));
}

// The readout of the pointer at (x, y) over the picture, "" outside the plot.
EMSCRIPTEN_KEEPALIVE const char* kl_describe(int32_t nKind, int32_t nWidth, int32_t nHeight,
                                             double dScale, int bZoomed, double x0, double x1,
                                             double y0, double y1, double x, double y) {
    const CResultsView view = ShownView(nKind);
    CPictureGeometry picture;
    picture.m_nWidth = nWidth;
    picture.m_nHeight = nHeight;
    picture.m_dScale = dScale;
    picture.m_ranges = bZoomed ? CGraphRanges{x0, x1, y0, y1} : WholeRanges(view);
    return ReturnText(DescribeGraphPoint(view, picture, x, y));
}

// The results table as the batch program's --csv writes it.
EMSCRIPTEN_KEEPALIVE int kl_write_csv(const char* szPath) {
    return g_bHaveResults && WriteResultsCsvFile(szPath, g_shown.m_params, g_results) ? 1 : 0;
}

// The Save list as JSON, in the window's order: [{id, text, ext}], the
// parameter file and the CSV table (ids "lwf", "csv", with the window's texts)
// at their places among the picture formats of the table (ids their names).
EMSCRIPTEN_KEEPALIVE const char* kl_save_types_json() {
    struct CType {
        int32_t m_nPlace;
        std::string m_json;
    };
    std::vector<CType> types;
    const auto add = [&types](int32_t nPlace, const char* szId, const char* szText,
                              const char* szExtension) {
        std::string json = "{\"id\":";
        AppendJsonString(json, szId);
        json += ",\"text\":";
        AppendJsonString(json, szText);
        json += ",\"ext\":";
        AppendJsonString(json, szExtension);
        types.push_back({nPlace, json + "}"});
    };
    // As ui/FileCommands.cpp names them.
    add(1, "lwf", Tr("Файл данных (*.lwf)"), "lwf");
    add(4, "csv", Tr("Таблица CSV (*.csv)"), "csv");
    // A vector format whose encoder needs Qt (SVG, PDF) is not offered here.
    for (const CPictureFormatDef& format : PictureFormats()) {
        if (format.m_bRaster || format.m_vector.m_pfnWrite != nullptr)
            add(format.m_nSavePlace, format.m_szName, Tr(format.m_szFilter), format.m_szExtension);
    }
    std::stable_sort(types.begin(), types.end(),
                     [](const CType& a, const CType& b) { return a.m_nPlace < b.m_nPlace; });
    std::string out = "[";
    for (const CType& t : types)
        out += (out.size() > 1 ? "," : "") + t.m_json;
    return ReturnText(out + "]");
}

// Writes the picture format szName (the table's name) to szPath: a raster
// format from the nWidth × nHeight RGBA bytes the canvas shows, a vector
// format recorded from the graph of kind nKind with the table font.  Returns
// 1 when written, 0 when the writing failed, and −1 for a format whose
// encoder the table leaves to a front end (PNG: the browser encodes it).
EMSCRIPTEN_KEEPALIVE int kl_write_picture(const char* szName, const char* szPath,
                                          const uint8_t* pRgba, int32_t nWidth, int32_t nHeight,
                                          int32_t nKind, int bZoomed, double x0, double x1,
                                          double y0, double y1) {
    const CPictureFormatDef* format = FindPictureFormat(std::string_view(szName));
    if (format == nullptr)
        return 0;
    if (format->m_bRaster) {
        if (format->m_raster.m_pfnWrite == nullptr)
            return -1;
        CRasterImage image;
        if (!image.Allocate(nWidth, nHeight))
            return 0;
        for (size_t i = 0, n = size_t(nWidth) * nHeight; i < n; ++i)
            image.Data()[i] = CRasterImage::Pack({pRgba[4 * i], pRgba[4 * i + 1], pRgba[4 * i + 2]});
        return format->m_raster.m_pfnWrite(szPath, image) ? 1 : 0;
    }
    if (format->m_vector.m_pfnWrite == nullptr)
        return -1;
    CGraphOptions options;
    options.m_pZoom = ZoomOf(bZoomed, x0, x1, y0, y1);
    return format->m_vector.m_pfnWrite(szPath, ShownView(nKind), nWidth, nHeight, g_font, options)
               ? 1
               : 0;
}

}  // extern "C"
