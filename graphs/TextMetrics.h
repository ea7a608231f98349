#pragma once
// Measurement of texts in the graph font, shared by every drawing surface so
// that the screen, the bitmap and the metafile lay out each text alike.
//
// A text is laid out as a row of UTF-16 code units, each advancing the pen by
// a whole number of pixels; the width of a text is the sum of its advances
// (no kerning, no ligatures), and every surface draws each character at its
// accumulated advance.  Plain C++: the Qt implementation is CQtTextMetrics
// (graphs/qt/QtTextMetrics.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graphs/DrawingSurface.h"

class ITextMetrics {
public:
    virtual ~ITextMetrics() = default;

    // Family name of the font as installed, for a player to find the same
    // face (e.g. "DejaVu Sans").  UTF-8.
    virtual std::string FaceName() const = 0;
    // Character height (the em size) in pixels: the height a metafile states
    // as a negative LOGFONT lfHeight.  The text cell is Ascent() + Descent()
    // high, which is usually a little more.
    virtual int32_t CharHeight() const = 0;
    // Weight on the 100 … 900 scale: 400 normal, 700 bold.
    virtual int32_t Weight() const = 0;
    // Pixels from the top of the text cell down to the baseline.
    virtual int32_t Ascent() const = 0;
    // Pixels from the baseline down to the bottom of the text cell.
    virtual int32_t Descent() const = 0;
    // The advance in pixels of every UTF-16 code unit of the text, written to
    // advances[0 … text.size() − 1]; the low half of a surrogate pair has
    // advance 0 and the high half carries the advance of the whole character.
    virtual void GetAdvances(std::u16string_view text, int32_t* advances) const = 0;

    // Cell height in pixels: Ascent() + Descent().
    int32_t CellHeight() const { return Ascent() + Descent(); }
    // Advances of the UTF-8 text converted by Utf8ToUtf16, one per code unit.
    std::vector<int32_t> Advances(std::string_view textUtf8) const;
    // Width (sum of the advances) and height (the cell height) in pixels.
    CTextSize MeasureText(std::string_view textUtf8) const;
};

// UTF-8 to UTF-16; every byte that does not belong to a well-formed sequence
// becomes U+FFFD, so texts from anywhere convert without failing.
std::u16string Utf8ToUtf16(std::string_view textUtf8);
