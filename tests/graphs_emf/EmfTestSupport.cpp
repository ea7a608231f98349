/*
 * Reads metafiles for the tests in two ways, as a list of records and as pixels painted by
 * external command-line tools. The two rendering functions follow one path: write the picture into
 * playback/ under the working directory, run the converters through the shell, load the resulting
 * PPM, and set bOk only when every step has succeeded. File names come from the caller's name
 * alone, and both functions use that name with .svg and .log, so two pictures sharing a name
 * overwrite each other's files. The pixel counters work on the images so obtained or on a raster
 * turned into the same form, and share one threshold for white.
 */
#include "EmfTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

// Little-endian, lowest byte first: 2C 01 00 00 gives 300. Each byte is widened to uint32_t before
// its shift, so a top byte of 80 or more does not reach the sign bit of an int. An offset past the
// record's end throws std::out_of_range through at().
uint32_t CEmfRecord::U32(size_t at) const {
    return uint32_t{bytes.at(at)} | uint32_t{bytes.at(at + 1)} << 8 |
           uint32_t{bytes.at(at + 2)} << 16 | uint32_t{bytes.at(at + 3)} << 24;
}

uint16_t CEmfRecord::U16(size_t at) const {
    return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

// All or nothing: one bad size discards the records already read. An empty file also gives an
// empty list, so a caller cannot tell the two apart by the result.
std::vector<CEmfRecord> ReadRecords(const std::vector<uint8_t>& file) {
    std::vector<CEmfRecord> records;
    size_t at = 0;
    while (at + 8 <= file.size()) {
        CEmfRecord head;
        // Type and size fill the first 8 bytes, enough to learn how long the whole record is.
        head.bytes.assign(file.begin() + at, file.begin() + at + 8);
        const uint32_t size = head.U32(4);
        // A size below 8 could not cover its own head, and a size of 0 would keep the loop at the
        // same place forever.
        if (size < 8 || size % 4 != 0 || at + size > file.size()) {
            return {};
        }
        CEmfRecord record;
        record.nType = head.U32(0);
        record.nOffset = at;
        record.bytes.assign(file.begin() + at, file.begin() + at + size);
        records.push_back(std::move(record));
        at += size;
    }
    // The loop also stops when 1 to 7 bytes are left, too few for a head; such a tail fails the
    // whole file.
    if (at != file.size()) {
        return {};
    }
    return records;
}

std::vector<uint32_t> BodyTypes(const std::vector<CEmfRecord>& records) {
    std::vector<uint32_t> types;
    // Written as k + 1 < size() because size() - 1 would wrap round for an empty list. Five
    // records give the types of indexes 1 to 3.
    for (size_t k = 1; k + 1 < records.size(); ++k) {
        types.push_back(records[k].nType);
    }
    return types;
}

namespace {

namespace fs = std::filesystem;

// Success is exit status 0, and error is set only on failure. Each call truncates the log, so it
// holds the output of the last command run with it.
bool Run(const std::string& command, const fs::path& log, std::string* error) {
    const std::string line = command + " >" + log.string() + " 2>&1";
    if (std::system(line.c_str()) == 0) {
        return true;
    }
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    *error = "failed: " + command + "\n" + text.str();
    return false;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A binary PPM (P6, maxval 255) as ImageMagick writes it.
bool ReadPpm(const fs::path& path, CImage* image) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    // Exactly one whitespace byte separates maxval from the pixels. Skipping more could swallow a
    // first pixel byte that happens to have the value of a blank or newline.
    in.get();
    // Checked before the resize, since a negative dimension cast to size_t would ask for an
    // enormous buffer.
    if (!in || magic != "P6" || maxval != 255 || width <= 0 || height <= 0) {
        return false;
    }
    image->nWidth = width;
    image->nHeight = height;
    image->rgb.resize(size_t(width) * size_t(height) * 3);
    in.read(reinterpret_cast<char*>(image->rgb.data()),
            static_cast<std::streamsize>(image->rgb.size()));
    // A file shorter than its header promises sets the stream's fail state, so this returns false
    // although the image already has its size.
    return bool(in);
}

}  // namespace

CPlayback PlayBack(const std::vector<uint8_t>& emf, int32_t nWidth, int32_t nHeight,
                   const std::string& name) {
    CPlayback result;
    const fs::path dir = fs::current_path() / "playback";
    fs::create_directories(dir);
    const fs::path emfPath = dir / (name + ".emf");
    const fs::path rawSvg = dir / (name + ".emf2svg.svg");
    const fs::path svgPath = dir / (name + ".svg");
    const fs::path pngPath = dir / (name + ".png");
    const fs::path ppmPath = dir / (name + ".ppm");
    const fs::path log = dir / (name + ".log");
    {
        // The block closes the stream, which flushes the bytes to disk before the converter opens
        // the file.
        std::ofstream out(emfPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(emf.data()), std::streamsize(emf.size()));
        if (!out) {
            result.error = "cannot write " + emfPath.string();
            return result;
        }
    }
    // emf2svg-conv scales the bounds (W − 1 by H − 1 pixels, inclusive) to
    // the width it is given: W − 1 keeps one logical unit one pixel.
    if (!Run(std::string(EMF2SVG_CONV) + " -i " + emfPath.string() + " -o " + rawSvg.string() +
                 " -w " + std::to_string(nWidth - 1) + " -h " + std::to_string(nHeight - 1),
             log, &result.error)) {
        return result;
    }
    // The result keeps the converter's text untouched; the edits below go into a copy that is only
    // rendered.
    result.svg = ReadText(rawSvg);
    // The rendering takes the logical size, and the pixel convention of the
    // metafile's players: pixel (x, y) is the square [x, x + 1) × [y, y + 1)
    // and a 1-pixel line runs through pixel centres, while emf2svg puts
    // lines on whole coordinates, between pixels.  Half a pixel of shift and
    // no antialiasing of shapes make its lines land on whole pixels.
    std::string svg = result.svg;
    const size_t open = svg.find("<svg");
    const size_t close = open == std::string::npos ? open : svg.find('>', open);
    const size_t end = svg.rfind("</svg>");
    if (close == std::string::npos || end == std::string::npos) {
        result.error = "emf2svg-conv wrote no usable SVG:\n" + result.svg;
        return result;
    }
    std::string tag = svg.substr(open, close - open);
    for (const auto& [attribute, value] : {std::pair{std::string(" width=\""), nWidth},
                                           std::pair{std::string(" height=\""), nHeight}}) {
        // The leading blank in the attribute keeps the search from stopping inside a name such as
        // stroke-width.
        const size_t at = tag.find(attribute);
        const size_t stop = at == std::string::npos ? at : tag.find('"', at + attribute.size());
        if (stop == std::string::npos) {
            result.error = "the SVG has no" + attribute + ":\n" + result.svg;
            return result;
        }
        // Replaces from the blank to the closing quote: with nWidth 200, width="199" becomes
        // width="200".
        tag.replace(at, stop + 1 - at, attribute + std::to_string(value) + "\"");
    }
    // emf2svg asks for white-space:pre on each text, which rsvg-convert does
    // not know; without it a label's leading blank would be dropped.
    tag += " xml:space=\"preserve\"";
    // The edits run from the back of the text to the front, so that open and close, found earlier,
    // still point at the right characters. After the replace, the tag's closing bracket is at open
    // + tag.size(), and the group starts one past it.
    svg.insert(end, "</g>\n");
    svg.replace(open, close - open, tag);
    svg.insert(open + tag.size() + 1,
               "<g transform=\"translate(0.5 0.5)\" shape-rendering=\"crispEdges\">");
    {
        std::ofstream out(svgPath, std::ios::binary | std::ios::trunc);
        out << svg;
    }
    // The second tool runs only if the first succeeded. The PNG goes on to an 8-bit PPM without
    // alpha because that is the form ReadPpm accepts.
    if (!Run(
            std::string(RSVG_CONVERT) + " -b white -o " + pngPath.string() + " " + svgPath.string(),
            log, &result.error) ||
        !Run(std::string(IMAGEMAGICK_CONVERT) + " " + pngPath.string() + " -alpha off -depth 8 " +
                 ppmPath.string(),
             log, &result.error)) {
        return result;
    }
    if (!ReadPpm(ppmPath, &result.image)) {
        result.error = "cannot read " + ppmPath.string();
        return result;
    }
    result.bOk = true;
    return result;
}

namespace {

bool IsWhite(CRgb c) {
    return c.r >= 250 && c.g >= 250 && c.b >= 250;
}

// The spread between the channels decides: (100, 120, 140) is grey, (100, 120, 141) is not. White
// passes too, so CountUnmatched drops white pixels first.
bool IsGrey(CRgb c) {
    const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    return hi - lo <= 40;
}

}  // namespace

// One-directional: ink present in `in` but absent from `of` goes unnoticed unless the call is
// repeated with the images swapped. One pixel of `in` may serve several of `of`. Radius 1 searches
// a 3 × 3 square.
int64_t CountUnmatched(const CImage& of, const CImage& in, int32_t radius, int32_t tolerance) {
    int64_t unmatched = 0;
    for (int32_t y = 0; y < of.nHeight; ++y) {
        for (int32_t x = 0; x < of.nWidth; ++x) {
            const CRgb c = of.At(x, y);
            if (IsWhite(c)) {
                continue;
            }
            bool found = false;
            for (int32_t dy = -radius; dy <= radius && !found; ++dy) {
                for (int32_t dx = -radius; dx <= radius && !found; ++dx) {
                    const int32_t u = x + dx, v = y + dy;
                    // Neighbours outside `in` are skipped, so the two images may differ in size.
                    if (u < 0 || v < 0 || u >= in.nWidth || v >= in.nHeight) {
                        continue;
                    }
                    const CRgb d = in.At(u, v);
                    if (IsWhite(d)) {
                        continue;
                    }
                    // With tolerance 8, (200, 0, 0) matches (206, 3, 0) but not (209, 0, 0). Black
                    // matches (180, 180, 180) whatever the tolerance, as both are grey.
                    found = (IsGrey(c) && IsGrey(d)) ||
                            (std::abs(c.r - d.r) <= tolerance && std::abs(c.g - d.g) <= tolerance &&
                             std::abs(c.b - d.b) <= tolerance);
                }
            }
            unmatched += found ? 0 : 1;
        }
    }
    return unmatched;
}

bool WritePpm(const CImage& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "P6\n" << image.nWidth << ' ' << image.nHeight << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
    return bool(out);
}

// Uses the same white test as CountUnmatched, so it gives the total of which that function's
// result is a part.
int64_t CountInk(const CImage& image) {
    int64_t ink = 0;
    for (int32_t y = 0; y < image.nHeight; ++y) {
        for (int32_t x = 0; x < image.nWidth; ++x) {
            ink += IsWhite(image.At(x, y)) ? 0 : 1;
        }
    }
    return ink;
}

// The expected size is in rendered pixels, so for a PDF it must grow with nDpi: a page 600 points
// wide gives 1200 pixels at 144 dpi.
CPlayback RenderVectorPicture(const std::vector<uint8_t>& file, bool bPdf, int32_t nWidth,
                              int32_t nHeight, const std::string& name, int32_t nDpi) {
    CPlayback result;
    const fs::path dir = fs::current_path() / "playback";
    fs::create_directories(dir);
    const fs::path source = dir / (name + (bPdf ? ".pdf" : ".svg"));
    std::string bytes(file.begin(), file.end());
    // The readers' smoothing off, so that pixels compare with the raster's
    // cosmetic pens: pdftoppm by its options, rsvg-convert by the SVG's own
    // rendering hint on the root element (the file is otherwise as written).
    const size_t root = bytes.find("<svg");
    if (!bPdf && root != std::string::npos)
        bytes.insert(root + 4, " shape-rendering=\"crispEdges\"");
    {
        std::ofstream out(source, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) {
            result.error = "cannot write " + source.string();
            return result;
        }
    }
    const fs::path log = dir / (name + ".log");
    const fs::path ppm = dir / (name + ".render.ppm");
    bool bRendered = false;
    if (bPdf) {
        // At 72 dpi a point of the page is a pixel.
        const fs::path stem = dir / (name + ".render");
        // With -singlefile pdftoppm adds .ppm to the stem itself, which yields the very path held
        // in ppm.
        bRendered = Run(std::string(PDFTOPPM) + " -r " + std::to_string(nDpi) + " -aa no -aaVector no -singlefile " + source.string() + " " +
                            stem.string(),
                        log, &result.error);
    } else {
        // The white background makes unpainted areas count as white in the comparisons.
        const fs::path png = dir / (name + ".render.png");
        bRendered = Run(std::string(RSVG_CONVERT) + " -b white -o " + png.string() + " " +
                            source.string(),
                        log, &result.error) &&
                    Run(std::string(IMAGEMAGICK_CONVERT) + " " + png.string() +
                            " -alpha off -depth 8 " + ppm.string(),
                        log, &result.error);
    }
    if (!bRendered)
        return result;
    if (!ReadPpm(ppm, &result.image)) {
        result.error = "cannot read " + ppm.string();
        return result;
    }
    // The image stays in the result on a size mismatch, but bOk remains false.
    if (result.image.nWidth != nWidth || result.image.nHeight != nHeight) {
        result.error = "rendered " + std::to_string(result.image.nWidth) + "x" +
                       std::to_string(result.image.nHeight);
        return result;
    }
    if (!bPdf)
        result.svg = std::string(file.begin(), file.end());
    result.bOk = true;
    return result;
}

// Appends row by row from the top, the order CImage::At relies on: in a picture 3 pixels wide,
// pixel (1, 1) starts at byte 3 * (1 * 3 + 1) = 12.
CImage ToImage(const CRasterImage& raster) {
    CImage image;
    image.nWidth = raster.Width();
    image.nHeight = raster.Height();
    for (int32_t y = 0; y < raster.Height(); ++y) {
        for (int32_t x = 0; x < raster.Width(); ++x) {
            const CRgb c = raster.Pixel(x, y);
            image.rgb.insert(image.rgb.end(), {c.r, c.g, c.b});
        }
    }
    return image;
}
