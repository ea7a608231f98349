#pragma once
// The picture formats as one table: one entry per format, in the order the
// batch program lists, checks and writes them.  klystron-batch (its --bmp,
// --png, --emf options and --size), Python's render(fmt=) and the window's
// Save list loop over it; a front end without Qt can use it as it is.
//
// A new picture format is one enumerator of PictureFormatId, one entry of the
// table (PictureFormats.cpp) and its encoder: a raster format encodes the
// drawn picture (CRasterImage), a vector format records the graph itself
// with the texts laid out by a front end's metrics.  An encoder that needs a
// library the table must not depend on (PNG needs Qt's image writer) is left
// null in the table and registered by the part that has it
// (RegisterRasterEncoder, RegisterVectorEncoder; graphs/qt registers PNG,
// SVG and PDF).  The Python stub
// (python/klystron/__init__.pyi) names the new word; a test compares them.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphs/GraphRender.h"
#include "graphs/RasterImage.h"
#include "graphs/ResultsView.h"
#include "graphs/TextMetrics.h"

enum class PictureFormatId : int32_t {
    Bmp = 0,  // 24-bit Windows bitmap
    Png = 1,
    Emf = 2,  // enhanced metafile
    Svg = 3,  // scalable vector graphics (its encoder needs Qt SVG)
    Pdf = 4,  // one page of the picture's size in points (its encoder needs Qt)
};
inline constexpr int32_t PICTURE_FORMAT_COUNT = 5;

// The size of a picture unless told otherwise (klystron-batch --size, Python's
// size=), and the largest side either takes: a raster of 16384 × 16384 takes
// 1 GiB.
inline constexpr int32_t DEFAULT_PICTURE_WIDTH = 600;
inline constexpr int32_t DEFAULT_PICTURE_HEIGHT = 414;
inline constexpr int32_t MAX_PICTURE_SIDE = 16384;

// The format Python's render gives unless told otherwise.
inline constexpr PictureFormatId PYTHON_DEFAULT_PICTURE_FORMAT = PictureFormatId::Png;

// A raster format's encoder: the drawn picture as the file's bytes, and
// written to a file by the rules of files/FileWrite.h.  Both return false
// with errno telling why (ENOMEM: no memory, EFBIG: too large for the format).
struct CRasterEncoder {
    bool (*m_pfnEncode)(const CRasterImage& image, std::vector<uint8_t>* bytes);
    bool (*m_pfnWrite)(const std::filesystem::path& path, const CRasterImage& image);
};

// A vector format's encoder: the graph of view recorded at width × height
// pixels with the texts laid out by metrics (empty when it outgrows the
// format; throws std::bad_alloc without memory), and written to a file.
struct CVectorEncoder {
    std::vector<uint8_t> (*m_pfnRecord)(const CResultsView& view, int32_t width, int32_t height,
                                        const ITextMetrics& metrics, const CGraphOptions& options);
    bool (*m_pfnWrite)(const std::filesystem::path& path, const CResultsView& view, int32_t width,
                       int32_t height, const ITextMetrics& metrics, const CGraphOptions& options);
};

struct CPictureFormatDef {
    PictureFormatId m_id;
    const char* m_szName;       // "bmp": Python's fmt; the batch option is "--" and it
    const char* m_szExtension;  // "bmp", without the dot
    const char* m_szFilter;     // the window's Save list: "Точечный рисунок (*.bmp)"
    // Its place in the window's Save list (1-based): the list keeps the order
    // its users know, the parameter file first and the CSV table fourth; a
    // new format takes the next free place at the end.
    int32_t m_nSavePlace;
    const char* m_szBatchHelp;  // klystron-batch --help: "рисунок графика: 24-битный BMP"
    const char* m_szHelpEn;     // Python's documentation: "24-bit Windows bitmap"; may be empty
    // Whether a side of 0 pixels can be written; if not, the refusal (UTF-8).
    bool m_bEmptyAllowed;
    const char* m_szEmptyRefused;  // "PNG не бывает нулевого размера"
    bool m_bRaster;                // encoded from the drawn picture, else recorded as vectors
    CRasterEncoder m_raster;       // a raster format's; nulls where it is registered
    CVectorEncoder m_vector;       // a vector format's
};

// Every format, entry i of format i.
std::span<const CPictureFormatDef> PictureFormats();
// The entry of a format; null for a value that is no format.
const CPictureFormatDef* FindPictureFormat(PictureFormatId id);
// The entry of a name (Python's fmt, the batch option without "--"); null
// for an unknown name.
const CPictureFormatDef* FindPictureFormat(std::string_view name);
// The names of every format, `first` (if not null) first and the others in
// table order, each between `quote`s, joined by ", " and the last
// by `lastJoin`: "'png', 'bmp' or 'emf'".
std::string PictureFormatNames(std::string_view lastJoin, std::string_view quote = {},
                               const CPictureFormatDef* first = nullptr);

// Gives a raster format the encoder the table leaves to the part that has
// it; the encoder lives as long as the program.  Safe on any thread; a later
// registration replaces an earlier one.
void RegisterRasterEncoder(PictureFormatId id, const CRasterEncoder* encoder);
// The raster encoder of a format: the table's, else the registered one; null
// for a vector format or one whose encoder is not in this program.
const CRasterEncoder* FindRasterEncoder(const CPictureFormatDef& format);
// The same for a vector format (graphs/qt registers SVG and PDF).
void RegisterVectorEncoder(PictureFormatId id, const CVectorEncoder* encoder);
const CVectorEncoder* FindVectorEncoder(const CPictureFormatDef& format);
