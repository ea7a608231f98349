#pragma once
// Locale-independent conversions between numbers and the texts the user sees
// and types: the full stop is the decimal point whatever the regional settings.

#include <cstdint>
#include <string>
#include <string_view>

// The strict conversion of a real typed by the user: leading and trailing
// blanks and tabs, optional sign, digits with an optional full stop, optional
// exponent; nothing else.  A zero value must start with the digit 0 (".0",
// "+0", "-0" and blank texts fail).  Hexadecimal, infinity and not-a-number
// forms fail.  Returns false and leaves *value alone on failure.
[[nodiscard]] bool ParseDouble(std::string_view text, double* value);

// ParseDouble for the window's fields, where a decimal comma is taken for the
// full stop ("0,25" as "0.25"; one comma, and only in a text without a full
// stop).  The batch program and the files keep the strict form.
[[nodiscard]] bool ParseFieldDouble(std::string_view text, double* value);

// The integer conversion of a dialog item: leading blanks, an optional minus
// sign, decimal digits, trailing blanks; values beyond 32 bits fail.
[[nodiscard]] bool ParseInt(std::string_view text, int32_t* value);

// The strict forms of the command line, where a value is one argument: as
// ParseDouble and ParseInt, but with nothing before or after the number, not
// even a blank.  ParseStrictDouble tells a number beyond the range of doubles
// (1e400, 1e-400) from a text that is no number.
enum class StrictNumber { Ok, NotANumber, OutOfRange };
[[nodiscard]] StrictNumber ParseStrictDouble(std::string_view text, double* value);
[[nodiscard]] bool ParseStrictInt(std::string_view text, int32_t* value);

// printf-style formatting under the C numeric locale, whatever the process's
// locale: FormatPrintf("%5.2f", 6.0) == " 6.00".
std::string FormatPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
