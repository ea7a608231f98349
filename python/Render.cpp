// klystron.render: the graph of a run drawn by the program's renderer into the
// bytes of a bitmap, a PNG or an enhanced metafile, exactly as klystron-batch
// writes them.

// Python's headers before Qt's: Qt's "slots" keyword would break them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <QGuiApplication>
#include <QtGlobal>

#include <clocale>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Bindings.h"
#include "Results.h"
#include "graphs/GraphKinds.h"
#include "graphs/PictureFormats.h"
#include "graphs/qt/QtRasterSurface.h"
#include "graphs/qt/QtTextMetrics.h"
#include "i18n/Translate.h"
#include "model/NumberText.h"

namespace klystron_python {
namespace {

// Qt's own notes (a missing runtime folder and the like) would clutter a
// notebook; only its errors get through.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "klystron: Qt: %s\n", message.toLocal8Bit().constData());
    }
}

// The texts need a QGuiApplication for the graph font.  One is started on the
// offscreen platform (unless QT_QPA_PLATFORM says otherwise) with the first
// picture and lives as long as the process; an application the process runs
// already (a Qt front end of its own) is used as it is.
std::mutex g_renderMutex;

void EnsureGuiApplication() {
    if (QCoreApplication::instance() != nullptr) {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
            throw std::runtime_error(
                Tr("для render нужно QGuiApplication, а этот процесс выполняет QCoreApplication"));
        }
        return;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qInstallMessageHandler(QuietQtMessages);
    static int argc = 1;
    static char name[] = "klystron";
    static char* argv[] = {name, nullptr};
    // The C library's numeric locale is Python's; Qt must not change it.
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    new QGuiApplication(argc, argv);  // kept to the end of the process
    std::setlocale(LC_NUMERIC, numeric.c_str());
}

GraphKind ParseKind(const std::string& kind) {
    if (const CGraphKindDef* found = FindGraphKind(kind))
        return found->m_kind;
    throw py::value_error(FormatPrintf(Tr("kind должно быть %s, а не '%s'"), GraphKindNames(Tr(" или "), "'").c_str(),
                                       kind.c_str()));
}

// "kind: 'phase' (phase trajectories), …" of render's documentation.
std::string KindDoc() {
    std::string doc = "kind: ";
    size_t nKind = 0;
    for (const CGraphKindDef& kind : GraphKinds()) {
        doc += nKind == 0 ? "" : nKind + 1 == GraphKinds().size() ? " or\n" : ", ";
        doc += std::string("'") + kind.m_szName + "' (" + kind.m_szHelpEn + ")";
        ++nKind;
    }
    return doc + ".\n";
}

// "fmt: 'png', 'bmp' (24-bit Windows bitmap) or …" of render's documentation,
// the default format first.
std::string FormatDoc() {
    std::vector<const CPictureFormatDef*> order = {
        FindPictureFormat(PYTHON_DEFAULT_PICTURE_FORMAT)};
    for (const CPictureFormatDef& format : PictureFormats()) {
        if (format.m_id != PYTHON_DEFAULT_PICTURE_FORMAT)
            order.push_back(&format);
    }
    std::string names, options;
    for (size_t i = 0; i < order.size(); ++i) {
        const bool bLast = i + 1 == order.size();
        names += std::string(i == 0 ? "" : bLast ? " or " : ", ") + "'" + order[i]->m_szName + "'";
        if (*order[i]->m_szHelpEn != '\0')
            names += std::string(" (") + order[i]->m_szHelpEn + ")";
        options += std::string(i == 0 ? "" : bLast ? " and " : ", ") + "--" + order[i]->m_szName;
    }
    return "fmt: " + names + ": the\nsame bytes as klystron-batch " + options +
           " write for the same set.\n";
}

const CPictureFormatDef& CheckedPicture(std::pair<int64_t, int64_t> size,
                                        const std::string& format) {
    const CPictureFormatDef* pictureFormat = FindPictureFormat(format);
    if (pictureFormat == nullptr) {
        throw py::value_error(FormatPrintf(
            Tr("fmt должно быть %s, а не '%s'"),
            PictureFormatNames(Tr(" или "), "'", FindPictureFormat(PYTHON_DEFAULT_PICTURE_FORMAT)).c_str(),
            format.c_str()));
    }
    const auto [width, height] = size;
    if (width < 0 || height < 0 || width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE) {
        throw py::value_error(FormatPrintf(Tr("size должно быть (width, height) в пикселях, каждое 0 … %d"),
                                           static_cast<int>(MAX_PICTURE_SIDE)));
    }
    if (!pictureFormat->m_bEmptyAllowed && (width == 0 || height == 0)) {
        throw py::value_error(Tr(pictureFormat->m_szEmptyRefused));
    }
    return *pictureFormat;
}

// The picture of view in the format, with the GIL released and the render
// lock held by the caller.  False for short memory; *bEncoded false when the
// format cannot hold the picture.
bool EncodeView(const CResultsView& view, int32_t w, int32_t h,
                const CPictureFormatDef& pictureFormat, std::vector<uint8_t>* bytes,
                bool* bEncoded) {
    {
        py::gil_scoped_acquire acquire;
        EnsureGuiApplication();
    }
    RegisterQtPictureEncoders();
    const CQtTextMetrics metrics;
    if (!pictureFormat.m_bRaster) {
        const CVectorEncoder* encoder = FindVectorEncoder(pictureFormat);
        if (encoder != nullptr)
            *bytes = encoder->m_pfnRecord(view, w, h, metrics, CGraphOptions{});
        *bEncoded = !bytes->empty();
        return true;
    }
    CRasterImage image;
    const CRasterEncoder* encoder = FindRasterEncoder(pictureFormat);
    if (!RenderGraphImage(view, w, h, metrics, &image))
        return false;
    *bEncoded = encoder != nullptr && encoder->m_pfnEncode(image, bytes);
    return true;
}

py::bytes PictureBytes(bool bMemory, bool bEncoded, std::pair<int64_t, int64_t> size,
                       const std::vector<uint8_t>& bytes) {
    if (!bMemory) {
        PyErr_SetString(PyExc_MemoryError, (Tr("недостаточно памяти для рисунка ") +
                                            std::to_string(size.first) + "x" +
                                            std::to_string(size.second))
                                               .c_str());
        throw py::error_already_set();
    }
    if (!bEncoded) {
        throw py::value_error(Tr("рисунок слишком велик для этого формата"));
    }
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

py::bytes Render(const CPyResults& results, const std::string& kind,
                 std::pair<int64_t, int64_t> size, const std::string& format) {
    const GraphKind graphKind = ParseKind(kind);
    if (FindGraphKind(graphKind)->m_bResponse) {
        throw py::value_error(FormatPrintf(Tr("kind '%s' рисует частотную характеристику лампы, а не расчет: "
                                              "klystron.render(klystron.frequency_response(tube))"),
                                           kind.c_str()));
    }
    const CPictureFormatDef& pictureFormat = CheckedPicture(size, format);
    const CCalcParams& set = results.m_input.m_params;
    if (results.m_z.size() != int64_t(set.m_nResonators - 1) * set.m_nPoints)
        throw py::value_error(Tr("в этих klystron.Results нет расчета"));
    std::vector<uint8_t> bytes;
    bool bMemory = true;
    bool bEncoded = true;
    {
        py::gil_scoped_release release;
        std::lock_guard lock(g_renderMutex);
        std::optional<CBorrowedStore> borrowed;
        try {
            borrowed.emplace(results);
        } catch (const std::bad_alloc&) {
            bMemory = false;
        }
        if (borrowed) {
            const CResultsView view =
                MakeResultsView(results.m_input.m_params, borrowed->Store(), graphKind);
            bMemory = EncodeView(view, static_cast<int32_t>(size.first),
                                 static_cast<int32_t>(size.second), pictureFormat, &bytes,
                                 &bEncoded);
        }
    }
    return PictureBytes(bMemory, bEncoded, size, bytes);
}

// A frequency response's picture: the arrays of klystron.FrequencyResponse.
py::bytes RenderResponse(const std::vector<double>& frequency, const std::vector<double>& gain,
                         const std::vector<double>& power, bool bBand, double lowEdge,
                         double highEdge, double peakGain, std::pair<int64_t, int64_t> size,
                         const std::string& format) {
    const CPictureFormatDef& pictureFormat = CheckedPicture(size, format);
    if (frequency.empty() || gain.size() != frequency.size() || power.size() != frequency.size())
        throw py::value_error(Tr("частотной характеристике нужны непустые массивы одной длины"));
    CResultsView view;
    for (const CGraphKindDef& kind : GraphKinds()) {
        if (kind.m_bResponse)
            view.m_nGraphKind = kind.m_kind;
    }
    view.m_response.m_nPoints = int32_t(frequency.size());
    view.m_response.m_pdFrequency = frequency.data();
    view.m_response.m_pdGainDb = gain.data();
    view.m_response.m_pdOutputPower = power.data();
    view.m_response.m_bBand = bBand;
    view.m_response.m_dLowEdge = lowEdge;
    view.m_response.m_dHighEdge = highEdge;
    view.m_response.m_dPeakGainDb = peakGain;
    std::vector<uint8_t> bytes;
    bool bMemory = true;
    bool bEncoded = true;
    {
        py::gil_scoped_release release;
        std::lock_guard lock(g_renderMutex);
        bMemory = EncodeView(view, static_cast<int32_t>(size.first),
                             static_cast<int32_t>(size.second), pictureFormat, &bytes, &bEncoded);
    }
    return PictureBytes(bMemory, bEncoded, size, bytes);
}

}  // namespace

void BindRender(py::module_& module) {
    // pybind11 keeps a copy of the text.
    const std::string doc = R"doc(
Draws a graph of the results with the program's own renderer and returns the
file's bytes.

)doc" + KindDoc() +
                            "size: (width, height) in pixels; the default is the batch program's " +
                            std::to_string(DEFAULT_PICTURE_WIDTH) + " × " +
                            std::to_string(DEFAULT_PICTURE_HEIGHT) + ".\n" + FormatDoc() + R"doc(
The harmonics picture has two vertical axes: the left one "I/Io" 0 ... 1 is
the output factor's (dash-dot, "Квых" in the legend), the right one "In/Io"
0 ... 2 the harmonic curves' (Results.current_harmonics), whose legend
swatches are labelled I1, I2, ...
The texts are drawn with Qt; a QGuiApplication on the offscreen platform
(unless QT_QPA_PLATFORM says otherwise) is started for them with the first
picture, or the process's own one is used.

Examples
--------
>>> results = klystron.run(klystron.Params())
>>> klystron.render(results, "harmonics")[:8]
b'\x89PNG\r\n\x1a\n'
>>> klystron.render(results, "phase", size=(320, 200), fmt="bmp")[:2]
b'BM'
)doc";
    module.def("render", &Render, py::arg("results"),
               py::arg("kind") = std::string(FindGraphKind(DEFAULT_GRAPH_KIND)->m_szName),
               py::arg("size") =
                   std::pair<int64_t, int64_t>(DEFAULT_PICTURE_WIDTH, DEFAULT_PICTURE_HEIGHT),
               py::arg("fmt") =
                   std::string(FindPictureFormat(PYTHON_DEFAULT_PICTURE_FORMAT)->m_szName),
               doc.c_str());
    module.def("_render_response", &RenderResponse, py::arg("frequency"), py::arg("gain"),
               py::arg("power"), py::arg("band"), py::arg("low_edge"), py::arg("high_edge"),
               py::arg("peak_gain"), py::arg("size"), py::arg("fmt"));
}

}  // namespace klystron_python
