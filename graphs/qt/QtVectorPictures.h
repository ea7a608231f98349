#pragma once
// The graph as SVG (QSvgGenerator) and as a one-page PDF (QPdfWriter): the
// graph's drawing operations go to a QPainter on the generator, one picture
// pixel a user unit (SVG) or a point (PDF), lines through the pixel centres,
// texts laid out as in the raster by CQtTextMetrics.  Registered with the
// table of picture formats by RegisterQtPictureEncoders.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "graphs/GraphRender.h"
#include "graphs/ResultsView.h"
#include "graphs/TextMetrics.h"

// The file's bytes; empty for a side of 0 (neither format has an empty
// picture).  metrics should be a CQtTextMetrics; any other is replaced by
// the application's default graph font.  Needs a QGuiApplication.
std::vector<uint8_t> RecordGraphSvg(const CResultsView& view, int32_t width, int32_t height,
                                    const ITextMetrics& metrics, const CGraphOptions& options);
std::vector<uint8_t> RecordGraphPdf(const CResultsView& view, int32_t width, int32_t height,
                                    const ITextMetrics& metrics, const CGraphOptions& options);
// Written by the rules of files/FileWrite.h; false with errno (EINVAL for a
// side of 0).
bool WriteGraphSvg(const std::filesystem::path& path, const CResultsView& view, int32_t width,
                   int32_t height, const ITextMetrics& metrics, const CGraphOptions& options);
bool WriteGraphPdf(const std::filesystem::path& path, const CResultsView& view, int32_t width,
                   int32_t height, const ITextMetrics& metrics, const CGraphOptions& options);

void RegisterQtVectorEncoders();

class QPainter;
class CQtTextMetrics;
// The graph on any painter (a printer's, a generator's), width × height
// picture pixels from the painter's origin in its present transformation.
void DrawGraphOnPainter(QPainter& painter, const CResultsView& view, int32_t width, int32_t height,
                        const CQtTextMetrics& metrics, const CGraphOptions& options);
