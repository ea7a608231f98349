/*
 * Records a graph by handing DrawGraph a metafile writer as its surface, then saves the finished
 * bytes to disk.
 */
#include "MetafileExport.h"

#include <cerrno>
#include <new>

#include "files/FileWrite.h"
#include "graphs/EmfWriter.h"
#include "graphs/GraphRender.h"

std::vector<uint8_t> RecordGraphMetafile(const CResultsView& view, int32_t nWidth, int32_t nHeight,
                                         const ITextMetrics& metrics,
                                         const CGraphOptions& options) {
    CEmfWriter writer(nWidth, nHeight, metrics);
    CGraphOptions picture = options;
    // The caller's options may carry a window's scale, but the size here counts unscaled picture
    // pixels. Only the copy is changed, and its zoom is kept.
    picture.m_dScale = 1;
    DrawGraph(writer, view, 0, 0, nWidth, nHeight, picture);
    return writer.TakeFile();
}

bool WriteGraphMetafile(const std::filesystem::path& path, const CResultsView& view, int32_t nWidth,
                        int32_t nHeight, const ITextMetrics& metrics,
                        const CGraphOptions& options) {
    std::vector<uint8_t> bytes;
    try {
        bytes = RecordGraphMetafile(view, nWidth, nHeight, metrics, options);
    } catch (const std::bad_alloc&) {
        // Turned into an errno value so that callers handle one kind of failure, a false result.
        errno = ENOMEM;
        return false;
    }
    if (bytes.empty()) {
        errno = EFBIG;
        return false;
    }
    return WriteFileAtomically(path, bytes.data(), bytes.size());
}
