#include "TextMetrics.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

std::vector<int32_t> ITextMetrics::Advances(std::string_view textUtf8) const {
    const std::u16string text = Utf8ToUtf16(textUtf8);
    std::vector<int32_t> advances(text.size());
    if (!text.empty()) {
        GetAdvances(text, advances.data());
    }
    return advances;
}

CTextSize ITextMetrics::MeasureText(std::string_view textUtf8) const {
    const std::vector<int32_t> advances = Advances(textUtf8);
    // Summed in 64 bits: a pathological text must not overflow the sum.
    const int64_t width = std::accumulate(advances.begin(), advances.end(), int64_t{0});
    return {static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX)), CellHeight()};
}

std::u16string Utf8ToUtf16(std::string_view textUtf8) {
    std::u16string out;
    out.reserve(textUtf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(textUtf8.data());
    const size_t n = textUtf8.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        int length = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(static_cast<char16_t>(lead));
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, cp = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, cp = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, cp = lead & 0x07, minimum = 0x10000;
        }
        bool ok = length > 0 && i + length <= n;
        for (int k = 1; ok && k < length; ++k) {
            const unsigned char c = s[i + k];
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not characters.
        ok = ok && cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += length;
    }
    return out;
}
