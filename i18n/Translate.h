#pragma once

// The program's two languages.  Every text a user sees is written in the
// sources in Russian, the program's default language, inside Tr("…") (or
// TrN for a text with a count, TrC where the same Russian text needs two
// English ones); the English texts are the catalogue po/en.po, compiled by
// msgfmt and built into the program (see docs/building.md, "Translations").
// Plain C++: the core and the browser edition use it too.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class Language { Russian, English };

// The language of this process, chosen once, at the first call (see
// ChooseLanguage); a KLYSTRON_LANG the rule does not know is said then on
// standard error, after the name given to StartLanguage ("klystron" if none).
Language CurrentLanguage();
// Chooses the language now and names the program in that warning; call it
// first in main().
void StartLanguage(const char* szProgram);
// Replaces the choice (tests, the Python module's tests).
void SetLanguage(Language language);

// The rule: KLYSTRON_LANG=ru or en decides; any other value that is set is
// refused (*pWarning says so, in the language chosen then) and the rule goes
// on: the first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG
// that is set and not empty decides: Russian when it starts with "ru" or is
// the C or POSIX locale (C.UTF-8 too), English otherwise; Russian when none
// is set.  getenv() is the usual lookup.
using EnvLookup = std::function<std::optional<std::string>(const char* szName)>;
Language ChooseLanguage(const EnvLookup& getenv, std::string* pWarning = nullptr);

// The text in the current language: the Russian msgid itself, or its
// English translation (the msgid again when the catalogue has none).  The
// result lives as long as the program.
const char* Tr(const char* szRussian) __attribute__((format_arg(1)));
// The same where one Russian text has two meanings: the context tells them
// apart in the catalogue.
const char* TrC(const char* szContext, const char* szRussian) __attribute__((format_arg(2)));
// A text with a count: the three Russian forms (1 файл, 2 файла, 5 файлов)
// chosen by the Russian rule; in English the catalogue's two by n != 1.
const char* TrN(const char* szOne, const char* szFew, const char* szMany, long long n)
    __attribute__((format_arg(1))) __attribute__((format_arg(2))) __attribute__((format_arg(3)));

// Marks a text in a static table for the catalogue without translating it
// there; the code that shows it calls Tr() on it.
constexpr const char* TrNoop(const char* szRussian) {
    return szRussian;
}

// A text in a chosen language, whatever the current one (tests, the page).
const char* TrIn(Language language, const char* szRussian) __attribute__((format_arg(2)));

// The system's reason for an error number (strerror) in the current
// language: glibc's own Russian texts (libc-l10n, the ru_RU.UTF-8 locale), or
// its English ones; whatever the process's locale.
std::string SystemReason(int nErrno);
std::string SystemReasonIn(Language language, int nErrno);

// The compiled catalogue, as msgfmt writes it (for its checks and the page).
std::string_view EnglishCatalogue();
