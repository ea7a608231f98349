#include "NumberText.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <system_error>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The "C" locale object, made once; uselocale() then switches only this thread.
locale_t CNumericLocale() {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return cLocale;
}

}  // namespace

bool ParseDouble(std::string_view text, double* value) {
    size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    const char first = pos < text.size() ? text[pos] : '\0';

    // The longest prefix that forms a decimal number: sign, digits with an
    // optional full stop, then an exponent only when digits follow it.
    bool bNegative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        bNegative = text[pos] == '-';
        ++pos;
    }
    const size_t numberStart = pos;
    size_t nDigits = 0;
    while (pos < text.size() && IsDigit(text[pos]))
        ++pos, ++nDigits;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && IsDigit(text[pos]))
            ++pos, ++nDigits;
    }
    if (nDigits == 0)
        return false;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        size_t exponent = pos + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        if (exponent < text.size() && IsDigit(text[exponent])) {
            while (exponent < text.size() && IsDigit(text[exponent]))
                ++exponent;
            pos = exponent;
        }
    }
    const size_t numberEnd = pos;

    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    if (pos != text.size())
        return false;

    double parsed = 0.0;
    const char* begin = text.data() + numberStart;
    const char* end = text.data() + numberEnd;
    const auto [ptr, ec] = std::from_chars(begin, end, parsed, std::chars_format::general);
    // Out of range covers overflow (no finite value) and underflow to zero.
    if (ec != std::errc() || ptr != end)
        return false;
    if (bNegative)
        parsed = -parsed;
    // A zero must be written with a leading 0: ".0", "+0" and "-0" are refused.
    if (parsed == 0.0 && first != '0')
        return false;
    *value = parsed;
    return true;
}

bool ParseInt(std::string_view text, int32_t* value) {
    size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    bool bNegative = false;
    if (pos < text.size() && text[pos] == '-') {
        bNegative = true;
        ++pos;
    }
    int64_t magnitude = 0;
    size_t nDigits = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
        magnitude = magnitude * 10 + (text[pos] - '0');
        if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1)
            return false;
        ++pos;
        ++nDigits;
    }
    if (nDigits == 0)
        return false;
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    if (pos != text.size())
        return false;
    const int64_t signedValue = bNegative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int32_t>::max())
        return false;
    *value = static_cast<int32_t>(signedValue);
    return true;
}

StrictNumber ParseStrictDouble(std::string_view text, double* value) {
    if (text.empty() || IsBlank(text.front()) || IsBlank(text.back()))
        return StrictNumber::NotANumber;
    if (ParseDouble(text, value))
        return StrictNumber::Ok;
    // The same decimal form, but its value has no double: out of range.
    std::string_view digits = text;
    if (digits.front() == '+' || digits.front() == '-')
        digits.remove_prefix(1);
    if (digits.empty() || !(IsDigit(digits.front()) || digits.front() == '.'))
        return StrictNumber::NotANumber;  // from_chars would take "inf" and "nan"
    double parsed = 0.0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed,
                                           std::chars_format::general);
    const bool bOutOfRange =
        ec == std::errc::result_out_of_range && ptr == digits.data() + digits.size();
    return bOutOfRange ? StrictNumber::OutOfRange : StrictNumber::NotANumber;
}

bool ParseStrictInt(std::string_view text, int32_t* value) {
    if (text.empty() || IsBlank(text.front()) || IsBlank(text.back()))
        return false;
    return ParseInt(text, value);
}

std::string FormatPrintf(const char* format, ...) {
    const locale_t previous = uselocale(CNumericLocale());
    va_list args;
    va_start(args, format);
    va_list argsCopy;
    va_copy(argsCopy, args);
    const int nLength = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (nLength > 0) {
        text.resize(static_cast<size_t>(nLength));
        std::vsnprintf(text.data(), text.size() + 1, format, argsCopy);
    }
    va_end(argsCopy);
    uselocale(previous);
    return text;
}

bool ParseFieldDouble(std::string_view text, double* value) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return ParseDouble(text, value);
    }
    if (text.find(',', comma + 1) != std::string_view::npos ||
        text.find('.') != std::string_view::npos) {
        return false;
    }
    std::string dotted(text);
    dotted[comma] = '.';
    return ParseDouble(dotted, value);
}
