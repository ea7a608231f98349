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
#include "graphs/PictureFormats.h"

#if defined(KLYSTRON_BATCH_PICTURES)
#include <QGuiApplication>
#include <QtGlobal>

#include "graphs/qt/QtRasterSurface.h"
#include "graphs/qt/QtTextMetrics.h"
#include "i18n/Translate.h"
#endif

namespace {

// The file asked for in a format, or null.
const std::string* PictureFile(const CBatchOptions& options, const CPictureFormatDef& format) {
    const auto& file = options.m_pictureFiles[size_t(format.m_id)];
    return file ? &*file : nullptr;
}

#if defined(KLYSTRON_BATCH_PICTURES)
// A picture that could not be encoded for want of memory is the program's
// "no memory"; anything else is the file's error, with the system's reason.
PictureResult WriteFailure(const std::string& file, std::string& error) {
    const int nError = errno;
    if (nError == ENOMEM) {
        error = file + Tr(": недостаточно памяти для рисунка");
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
    error = Tr("рисунки недоступны: программа собрана без Qt");
    return PictureResult::Unavailable;
#endif
    for (const CPictureFormatDef& format : PictureFormats()) {
        const std::string* file = PictureFile(options, format);
        if (file != nullptr && !CheckOutputFile(*file, error))
            return PictureResult::FileError;
    }
    const bool bEmpty = options.m_nPictureWidth == 0 || options.m_nPictureHeight == 0;
    for (const CPictureFormatDef& format : PictureFormats()) {
        const std::string* file = PictureFile(options, format);
        if (file != nullptr && bEmpty && !format.m_bEmptyAllowed) {
            error = *file + ": " + format.m_szEmptyRefused;
            return PictureResult::FileError;
        }
    }
    return PictureResult::Ok;
}

PictureResult WritePictures(const CBatchOptions& options, const CCalcParams& params,
                            const CCalcResults& results, const char* programName,
                            std::string& error) {
    return WriteViewPictures(options, MakeResultsView(params, results, options.m_graphKind),
                             programName, error);
}

PictureResult WriteViewPictures(const CBatchOptions& options, const CResultsView& view,
                                const char* programName, std::string& error) {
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

    RegisterQtPictureEncoders();
    const CQtTextMetrics metrics;
    const int32_t w = options.m_nPictureWidth, h = options.m_nPictureHeight;
    // One raster for every raster format, drawn before any file is written.
    CRasterImage image;
    for (const CPictureFormatDef& format : PictureFormats()) {
        if (format.m_bRaster && PictureFile(options, format) != nullptr) {
            if (!RenderGraphImage(view, w, h, metrics, &image)) {
                error = Tr("недостаточно памяти для рисунка ") + std::to_string(w) + "x" +
                        std::to_string(h);
                return PictureResult::OutOfMemory;
            }
            break;
        }
    }
    for (const CPictureFormatDef& format : PictureFormats()) {
        const std::string* file = PictureFile(options, format);
        if (file == nullptr)
            continue;
        bool bWritten = false;
        if (format.m_bRaster) {
            const CRasterEncoder* encoder = FindRasterEncoder(format);
            errno = ENOSYS;
            bWritten = encoder != nullptr && encoder->m_pfnWrite(*file, image);
        } else {
            const CVectorEncoder* encoder = FindVectorEncoder(format);
            errno = ENOSYS;
            bWritten = encoder != nullptr &&
                       encoder->m_pfnWrite(*file, view, w, h, metrics, CGraphOptions{});
        }
        if (!bWritten)
            return WriteFailure(*file, error);
    }
    return PictureResult::Ok;
#else
    (void)options;
    (void)view;
    (void)programName;
    error = Tr("рисунки недоступны: программа собрана без Qt");
    return PictureResult::Unavailable;
#endif
}
