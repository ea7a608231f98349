#pragma once
// The raster surface with texts: lines, rectangles, fills and clips follow the
// cosmetic-pen rules of CRasterSurface; texts are painted by QPainter into the
// same memory, in the graph font of CQtTextMetrics, so that the bitmap and the
// metafile lay every text out alike.  Used for the window buffer, the bitmap
// and the PNG export.

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "graphs/GraphRender.h"
#include "graphs/RasterSurface.h"
#include "graphs/ResultsView.h"
#include "graphs/qt/QtTextMetrics.h"
#include "model/Calculation.h"

class QPainter;

class CQtRasterSurface final : public CRasterSurface {
public:
    // Draws into image; image and metrics must outlive the surface.  Needs a
    // QGuiApplication for the font.
    CQtRasterSurface(CRasterImage& image, const CQtTextMetrics& metrics);
    ~CQtRasterSurface() override;

    // The text cell's top-left corner at (x, y) pixels, in the text colour,
    // transparent, within the clip.
    void Text(int32_t x, int32_t y, std::string_view textUtf8) override;
    // Width (the sum of the character advances) and cell height in pixels.
    CTextSize MeasureText(std::string_view textUtf8) override;

private:
    const CQtTextMetrics& m_metrics;
    QImage m_view;                        // the image's memory as a QImage
    std::unique_ptr<QPainter> m_painter;  // made with the first text
};

// The picture's pixels as a QImage (Format_RGB32) sharing its memory: valid
// while the picture lives and keeps its size.  Null for a picture without pixels.
QImage AsQImage(CRasterImage& image);
// A read-only view; a copy is made only if the QImage is changed.
QImage AsQImage(const CRasterImage& image);

// Makes *image width × height pixels and draws the graph of view into it
// (DrawGraph over the whole picture).  False, with an empty picture and errno
// ENOMEM, when the memory for the raster or for drawing its texts cannot be
// had.  At a scale other than 1 the size is in device pixels, metrics must be
// made for the scale, and lines are drawn LineWidthForScale wide.
[[nodiscard]] bool RenderGraphImage(const CResultsView& view, int32_t width, int32_t height,
                                    const CQtTextMetrics& metrics, CRasterImage* image,
                                    const CGraphOptions& options = {});

// The picture as the bytes of a PNG file; false for a picture without pixels
// (PNG has none of zero size) or, with errno ENOMEM, when there is no memory
// for the encoding.
[[nodiscard]] bool EncodePng(const CRasterImage& image, std::vector<uint8_t>* bytes);

// Writes the picture as a PNG file by the rules of files/FileWrite.h, encoding
// straight into the file; false, with errno telling why (ENOMEM when the
// encoder has no memory), when it cannot be written.
[[nodiscard]] bool WritePngFile(const std::filesystem::path& path, const CRasterImage& image);

// Registers the picture encoders that need Qt (PNG, SVG, PDF) with the table of
// picture formats (graphs/PictureFormats.h); once is enough, again is harmless.
void RegisterQtPictureEncoders();
