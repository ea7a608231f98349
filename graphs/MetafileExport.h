#pragma once
// The graph as an enhanced metafile: what the graph window's Save command and
// the batch program's --emf option write.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "graphs/GraphRender.h"
#include "graphs/ResultsView.h"
#include "graphs/TextMetrics.h"
#include "model/Calculation.h"

// The complete file of the graph of view.m_nGraphKind, drawn by DrawGraph at
// nWidth × nHeight pixels (the graph window's client size) with the texts
// laid out by metrics; empty when the picture outgrows the format.
// A zoom in the options is drawn as the window shows it; the scale stays 1.
// Throws std::bad_alloc when the memory for the file cannot be had.
std::vector<uint8_t> RecordGraphMetafile(const CResultsView& view, int32_t nWidth, int32_t nHeight,
                                         const ITextMetrics& metrics,
                                         const CGraphOptions& options = {});

// Writes that file to path, replacing an existing file only once the new one
// is complete.  False when it cannot be written (the folder does not exist, a
// write fails, the picture is too large: errno EFBIG, no memory: ENOMEM); an
// existing file is then unchanged (files/FileWrite.h says which targets are
// written in place).
[[nodiscard]] bool WriteGraphMetafile(const std::filesystem::path& path, const CResultsView& view,
                                      int32_t nWidth, int32_t nHeight, const ITextMetrics& metrics,
                                      const CGraphOptions& options = {});
