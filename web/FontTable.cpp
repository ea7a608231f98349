// Writes the graph font's measurements as the desktop program lays out its
// texts (CQtTextMetrics over the application's default font, at the picture
// scale 1 and at the screen scales the window draws at) to standard output
// as JSON: the browser edition places every character of a graph text at the
// same whole-pixel advance (web/graph-font.json holds this output).

#include <QGuiApplication>

#include <clocale>
#include <cstdio>
#include <iterator>
#include <string>

#include "graphs/qt/QtTextMetrics.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const CQtTextMetrics base;
    // Latin with its supplement, Greek, Cyrillic and the punctuation the
    // graphs and their readouts use.
    const char32_t ranges[][2] = {{0x20, 0x7E},     {0xA0, 0xFF},     {0x391, 0x3C9},
                                  {0x400, 0x45F},   {0x2010, 0x2026}, {0x2212, 0x2212}};
    std::printf("{\"scales\": [");
    const double scales[] = {1, 1.25, 1.5, 2};
    for (size_t k = 0; k < std::size(scales); ++k) {
        const CQtTextMetrics metrics(base.Font(), scales[k]);
        std::printf("%s\n{\"scale\": %g, \"face\": \"%s\", \"charHeight\": %d, \"ascent\": %d, "
                    "\"descent\": %d, \"weight\": %d,\n \"advances\": [",
                    k == 0 ? "" : ",", scales[k], metrics.FaceName().c_str(), metrics.CharHeight(),
                    metrics.Ascent(), metrics.Descent(), metrics.Weight());
        bool first = true;
        int column = 0;
        for (const auto& range : ranges) {
            for (char32_t c = range[0]; c <= range[1]; ++c) {
                const std::u16string text(1, static_cast<char16_t>(c));
                int32_t advance = 0;
                metrics.GetAdvances(text, &advance);
                std::printf("%s%s[%u, %d]", first ? "" : ",", column % 8 == 0 ? "\n  " : " ",
                            static_cast<unsigned>(c), advance);
                first = false;
                ++column;
            }
        }
        std::printf("\n]}");
    }
    std::printf("\n]}\n");
    return 0;
}
