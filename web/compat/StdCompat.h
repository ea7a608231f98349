#pragma once
// What the C++ library of Debian's emscripten (3.1.6, libc++ 14) lacks of
// C++20 and the core uses: std::bit_cast, the floating-point std::to_chars
// and std::from_chars, and the cylinder functions std::cyl_bessel_j, _i and
// _k (the tube designs' disk terms and reductions).  Included before
// every source of the WebAssembly build (-include) so that the core's number
// texts are written exactly as on the desktop:
// - to_chars(first, last, value): the shortest text that reads back to the
//   same value, fixed or scientific notation whichever is shorter (fixed on a
//   tie), the exponent with a sign and at least two digits ("1e+20",
//   "1.5e-07"), as printf's %f and %e in the C locale would write it;
// - to_chars(first, last, value, chars_format::general): the same digits in
//   %g's choice of notation (scientific below 1e-4 and from 1e6), as
//   libstdc++ writes them;
// - to_chars(first, last, value, chars_format::fixed, precision): printf's
//   "%.*f" (correctly rounded by the C library);
// - from_chars(first, last, value, chars_format::general): strtod's decimal
//   forms without leading blanks or '+'; a value beyond the range (overflow
//   or underflow to zero) gives errc::result_out_of_range, the value unchanged.
// - cyl_bessel_j, cyl_bessel_i, cyl_bessel_k (double): the algorithms of
//   the desktop's C++ library (GCC's tr1 templates, from the system's
//   libstdc++ headers, KLYSTRON_TR1_DIR), over this C library's sin, exp and
//   pow, so their last bits may differ from the desktop's as those do.
// The shortest digits are found by trying 1 … 17 (9 for float) significant
// digits: printf's correctly rounded decimal of that many digits is the one
// closest to the value, so the first that reads back is the shortest
// round-trip text (as Ryu's, which libstdc++ uses).

#if defined(__EMSCRIPTEN__) && defined(__cplusplus)

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace klystron_compat {

// bGeneral: %g's choice (scientific when the exponent is below −4 or 6 and
// above, as libstdc++ chooses for chars_format::general without a
// precision); otherwise the shorter of the two.
template <typename T>
inline std::to_chars_result ShortestChars(char* first, char* last, T value, bool bGeneral = false) {
    char text[64];
    int n = 0;
    if (std::isnan(value)) {
        n = std::snprintf(text, sizeof text, "%s", std::signbit(value) ? "-nan" : "nan");
    } else if (std::isinf(value)) {
        n = std::snprintf(text, sizeof text, "%s", value < 0 ? "-inf" : "inf");
    } else if (value == 0) {
        n = std::snprintf(text, sizeof text, "%s", std::signbit(value) ? "-0" : "0");
    } else {
        constexpr int kMaxDigits = sizeof(T) == 4 ? 9 : 17;
        char sci[64];
        for (int p = 1; p <= kMaxDigits; ++p) {
            std::snprintf(sci, sizeof sci, "%.*e", p - 1, static_cast<double>(value));
            const T back = sizeof(T) == 4 ? static_cast<T>(std::strtof(sci, nullptr))
                                          : static_cast<T>(std::strtod(sci, nullptr));
            if (back == value)
                break;
        }
        // sci: [-]d[.ddd]e±XX; its digits and exponent give both notations.
        const char* s = sci;
        std::string sign;
        if (*s == '-') {
            sign = "-";
            ++s;
        }
        std::string digits;
        const char* e = std::strchr(s, 'e');
        for (const char* c = s; c < e; ++c)
            if (*c != '.')
                digits += *c;
        const int exponent = std::atoi(e + 1);
        std::string scientific = sign + digits.substr(0, 1);
        if (digits.size() > 1)
            scientific += "." + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        scientific += exp;
        std::string fixed = sign;
        const int nDigits = static_cast<int>(digits.size());
        if (exponent >= 0) {
            if (exponent + 1 >= nDigits) {
                fixed += digits + std::string(exponent + 1 - nDigits, '0');
            } else {
                fixed += digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
            }
        } else {
            fixed += "0." + std::string(-exponent - 1, '0') + digits;
        }
        const std::string& best =
            bGeneral ? (exponent < -4 || exponent >= 6 ? scientific : fixed)
                     : (fixed.size() <= scientific.size() ? fixed : scientific);
        n = std::snprintf(text, sizeof text, "%s", best.c_str());
    }
    if (n < 0 || n > last - first)
        return {last, std::errc::value_too_large};
    std::memcpy(first, text, static_cast<size_t>(n));
    return {first + n, std::errc()};
}

inline std::to_chars_result FixedChars(char* first, char* last, double value, int precision) {
    char text[400];
    const int n = std::snprintf(text, sizeof text, "%.*f", precision, value);
    if (n < 0 || n >= static_cast<int>(sizeof text) || n > last - first)
        return {last, std::errc::value_too_large};
    std::memcpy(first, text, static_cast<size_t>(n));
    return {first + n, std::errc()};
}

}  // namespace klystron_compat

// GCC's templates of the cylinder functions, with the few names of
// libstdc++ they expect.
#define _GLIBCXX_VISIBILITY(x)
#define _GLIBCXX_BEGIN_NAMESPACE_VERSION
#define _GLIBCXX_END_NAMESPACE_VERSION
#define _GLIBCXX_USE_STD_SPEC_FUNCS 1
#define __N(msgid) (msgid)
#define __builtin_isnanf(x) __builtin_isnan(x)
#define __builtin_isnanl(x) __builtin_isnan(x)
#include <tr1/gamma.tcc>
#include <tr1/bessel_function.tcc>
#include <tr1/modified_bessel_func.tcc>
#undef __N
#undef __builtin_isnanf
#undef __builtin_isnanl

namespace std {

inline to_chars_result to_chars(char* first, char* last, double value) {
    return klystron_compat::ShortestChars(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, float value) {
    return klystron_compat::ShortestChars(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format) {
    if (format != chars_format::general)
        return {last, errc::invalid_argument};
    return klystron_compat::ShortestChars(first, last, value, true);
}
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format,
                                int precision) {
    if (format != chars_format::fixed)
        return {last, errc::invalid_argument};
    return klystron_compat::FixedChars(first, last, value, precision);
}
inline to_chars_result to_chars(char* first, char* last, float value, chars_format format,
                                int precision) {
    return to_chars(first, last, static_cast<double>(value), format, precision);
}

inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
    const std::string text(first, last);
    if (text.empty() || text[0] == '+' || text[0] == ' ' || text[0] == '\t' ||
        (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')))
        return {first, errc::invalid_argument};
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return {first, errc::invalid_argument};
    const char* ptr = first + (end - text.c_str());
    if (errno == ERANGE && (parsed == 0 || std::isinf(parsed)))
        return {ptr, errc::result_out_of_range};
    value = parsed;
    return {ptr, errc()};
}

inline double cyl_bessel_j(double nu, double x) {
    return __detail::__cyl_bessel_j<double>(nu, x);
}
inline double cyl_bessel_i(double nu, double x) {
    return __detail::__cyl_bessel_i<double>(nu, x);
}
inline double cyl_bessel_k(double nu, double x) {
    return __detail::__cyl_bessel_k<double>(nu, x);
}

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

}  // namespace std

#endif
