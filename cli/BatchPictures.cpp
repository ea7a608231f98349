#include "BatchPictures.h"

#include <cerrno>
#include <cstring>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "BatchOutput.h"

#if defined(KLYSTRON_BATCH_PICTURES)
#include <QGuiApplication>
#include <QtGlobal>

#include "graphs/BitmapFile.h"
#include "graphs/MetafileExport.h"
#include "graphs/qt/QtRasterSurface.h"
#include "graphs/qt/QtTextMetrics.h"
#endif

namespace {

// The files asked for, in the order they are written.
std::vector<const std::string*> PictureFiles(const CBatchOptions& options) {
    std::vector<const std::string*> files;
    for (const auto* file : {&options.m_bmpFile, &options.m_pngFile, &options.m_emfFile}) {
        if (*file) {
            files.push_back(&**file);
        }
    }
    return files;
}

#if defined(KLYSTRON_BATCH_PICTURES)
// A picture that could not be encoded for want of memory is the program's
// "no memory"; anything else is the file's error, with the system's reason.
PictureResult WriteFailure(const std::string& file, std::string& error) {
    const int nError = errno;
    if (nError == ENOMEM) {
        error = file + ": недостаточно памяти для рисунка";
        return PictureResult::OutOfMemory;
    }
    error = CannotWriteRu(file, nError);
    return PictureResult::FileError;
}

// Qt's own notes (a missing runtime folder and the like) would clutter the
// program's messages; only its errors get through.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "klystron-batch: Qt: %s\n", message.toLocal8Bit().constData());
    }
}
#endif

}  // namespace

PictureResult CheckPictureFiles(const CBatchOptions& options, std::string& error) {
#if !defined(KLYSTRON_BATCH_PICTURES)
    error = "рисунки недоступны: программа собрана без Qt";
    return PictureResult::Unavailable;
#endif
    for (const std::string* file : PictureFiles(options)) {
        if (!CheckOutputFile(*file, error))
            return PictureResult::FileError;
    }
    return PictureResult::Ok;
}

PictureResult WritePictures(const CBatchOptions& options, const CCalcParams& params,
                            const CCalcResults& results, const char* programName,
                            std::string& error) {
#if defined(KLYSTRON_BATCH_PICTURES)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qInstallMessageHandler(QuietQtMessages);
    // Only the program name: the command line is ours, not Qt's.
    int argc = 1;
    char name[] = "klystron-batch";
    char* argv[] = {programName != nullptr ? const_cast<char*>(programName) : name, nullptr};
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    const CQtTextMetrics metrics;
    const CResultsView view = MakeResultsView(params, results, options.m_graphKind);
    const int32_t w = options.m_nPictureWidth, h = options.m_nPictureHeight;
    if (options.m_bmpFile || options.m_pngFile) {
        CRasterImage image;
        if (!RenderGraphImage(view, w, h, metrics, &image)) {
            error =
                "недостаточно памяти для рисунка " + std::to_string(w) + "x" + std::to_string(h);
            return PictureResult::OutOfMemory;
        }
        if (options.m_bmpFile && !WriteBitmapFile(*options.m_bmpFile, image))
            return WriteFailure(*options.m_bmpFile, error);
        if (options.m_pngFile && !WritePngFile(*options.m_pngFile, image))
            return WriteFailure(*options.m_pngFile, error);
    }
    if (options.m_emfFile && !WriteGraphMetafile(*options.m_emfFile, view, w, h, metrics))
        return WriteFailure(*options.m_emfFile, error);
    return PictureResult::Ok;
#else
    (void)options;
    (void)params;
    (void)results;
    (void)programName;
    error = "рисунки недоступны: программа собрана без Qt";
    return PictureResult::Unavailable;
#endif
}
