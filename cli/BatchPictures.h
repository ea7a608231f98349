#pragma once
// The picture files of klystron-batch: the graph drawn exactly as the graph
// window draws it, as a bitmap, a PNG and an enhanced metafile.

#include <string>

#include "BatchOptions.h"
#include "graphs/ResultsView.h"
#include "model/Calculation.h"

enum class PictureResult {
    Ok,           // checked, or every file asked for is written
    FileError,    // a file could not be written; the message names it
    OutOfMemory,  // no memory for the raster
    Unavailable,  // this build has no Qt, so no fonts for the texts
};

// What can be told before a long calculation: that this build makes no
// pictures, that a picture file's folder does not exist (FileError), that a PNG
// of zero size is asked for (FileError).  Sets a message naming the file.
[[nodiscard]] PictureResult CheckPictureFiles(const CBatchOptions& options, std::string& error);

// Draws the graph of options.m_graphKind at options' size into every picture
// file asked for.  Starts a Qt application without a display (the offscreen
// platform unless QT_QPA_PLATFORM says otherwise) for the graph font.
[[nodiscard]] PictureResult WritePictures(const CBatchOptions& options, const CCalcParams& params,
                                          const CCalcResults& results, const char* programName,
                                          std::string& error);
// The same for a view made by the caller (a tube's frequency response).
[[nodiscard]] PictureResult WriteViewPictures(const CBatchOptions& options,
                                              const CResultsView& view, const char* programName,
                                              std::string& error);
