#include "Translate.h"

#include <locale.h>
#include <string.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

// The English catalogue, made from po/en.po at build time (EnglishMo.cpp).
extern const unsigned char g_englishMo[];
extern const size_t g_nEnglishMo;

namespace {

// The catalogue's messages by their key: the msgid, "context\4msgid" with a
// context, "one\0few" for a text with a count.
class CCatalogue {
public:
    CCatalogue(const unsigned char* pData, size_t nSize) {
        // The .mo layout (GNU gettext manual, "The Format of GNU MO Files"):
        // a magic number in the file's byte order, a revision, the count of
        // strings and the offsets of the tables of original and translated
        // strings, each entry a length and an offset; the strings end in NUL.
        if (nSize < 28)
            return;
        const uint32_t nMagic = Word(pData, 0, false);
        bool bSwap = false;
        if (nMagic == 0xde120495u)
            bSwap = true;
        else if (nMagic != 0x950412deu)
            return;
        const uint32_t nStrings = Word(pData, 8, bSwap);
        const uint32_t nOriginals = Word(pData, 12, bSwap);
        const uint32_t nTranslations = Word(pData, 16, bSwap);
        const auto string = [&](uint32_t nTable, uint32_t n, std::string_view& out) {
            const uint64_t nEntry = uint64_t(nTable) + uint64_t(n) * 8;
            if (nEntry + 8 > nSize)
                return false;
            const uint32_t nLength = Word(pData, size_t(nEntry), bSwap);
            const uint32_t nOffset = Word(pData, size_t(nEntry + 4), bSwap);
            if (uint64_t(nOffset) + nLength + 1 > nSize || pData[nOffset + nLength] != 0)
                return false;
            out = std::string_view(reinterpret_cast<const char*>(pData) + nOffset, nLength);
            return true;
        };
        for (uint32_t n = 0; n < nStrings; ++n) {
            std::string_view original, translation;
            if (!string(nOriginals, n, original) || !string(nTranslations, n, translation))
                return;
            if (!original.empty())  // the header
                m_messages.emplace(original, translation);
        }
    }

    // The translation of the key, or null.
    const std::string_view* Find(std::string_view key) const {
        const auto found = m_messages.find(key);
        return found == m_messages.end() ? nullptr : &found->second;
    }

private:
    static uint32_t Word(const unsigned char* p, size_t nAt, bool bSwap) {
        const uint32_t b0 = p[nAt], b1 = p[nAt + 1], b2 = p[nAt + 2], b3 = p[nAt + 3];
        return bSwap ? (b0 << 24 | b1 << 16 | b2 << 8 | b3) : (b3 << 24 | b2 << 16 | b1 << 8 | b0);
    }

    std::unordered_map<std::string_view, std::string_view> m_messages;
};

const CCatalogue& English() {
    static const CCatalogue catalogue(g_englishMo, g_nEnglishMo);
    return catalogue;
}

std::atomic<int> g_nLanguage{-1};
std::once_flag g_started;

void Start(const char* szProgram) {
    std::call_once(g_started, [szProgram] {
        std::string warning;
        const Language language = ChooseLanguage(
            [](const char* szName) -> std::optional<std::string> {
                const char* szValue = std::getenv(szName);
                return szValue ? std::optional<std::string>(szValue) : std::nullopt;
            },
            &warning);
        int nExpected = -1;
        g_nLanguage.compare_exchange_strong(nExpected, int(language));
        if (!warning.empty())
            std::fprintf(stderr, "%s: %s\n", szProgram, warning.c_str());
    });
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

Language FromLocaleName(std::string_view name) {
    if (StartsWith(name, "ru") || name == "C" || name == "POSIX" || StartsWith(name, "C."))
        return Language::Russian;
    return Language::English;
}

// A translation with its forms ("one\0other") split at the NULs.
std::string_view Form(std::string_view forms, size_t nForm) {
    for (size_t n = 0; n < nForm; ++n) {
        const size_t nul = forms.find('\0');
        if (nul == std::string_view::npos)
            return forms;  // fewer forms than asked: the last
        forms.remove_prefix(nul + 1);
    }
    return forms.substr(0, forms.find('\0'));
}

// Keeps errno as it was: a text is often looked up between a failing call
// and the line that shows its errno.
class CKeepErrno {
public:
    CKeepErrno() : m_nErrno(errno) {}
    ~CKeepErrno() { errno = m_nErrno; }
    CKeepErrno(const CKeepErrno&) = delete;
    CKeepErrno& operator=(const CKeepErrno&) = delete;

private:
    int m_nErrno;
};

}  // namespace

Language ChooseLanguage(const EnvLookup& getenv, std::string* pWarning) {
    std::optional<std::string> refused;
    if (const std::optional<std::string> forced = getenv("KLYSTRON_LANG"); forced && !forced->empty()) {
        if (*forced == "ru")
            return Language::Russian;
        if (*forced == "en")
            return Language::English;
        refused = forced;
    }
    Language language = Language::Russian;
    for (const char* szName : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::optional<std::string> value = getenv(szName);
        if (value && std::string_view(szName) == "LANGUAGE") {
            // A list of languages, "de:en": the first that is named.
            std::string_view list = *value;
            while (list.starts_with(':'))
                list.remove_prefix(1);
            value = std::string(list.substr(0, list.find(':')));
        }
        if (value && !value->empty()) {
            language = FromLocaleName(*value);
            break;
        }
    }
    if (refused && pWarning) {
        std::string shown;
        for (const char c : *refused)
            shown += (c == '\n' || c == '\r') ? ' ' : c;
        *pWarning = std::string("KLYSTRON_LANG=") + shown +
                    TrIn(language, " не учтено: ожидается ru или en");
    }
    return language;
}

void StartLanguage(const char* szProgram) {
    Start(szProgram);
}

Language CurrentLanguage() {
    const int nLanguage = g_nLanguage.load(std::memory_order_relaxed);
    if (nLanguage >= 0)
        return Language(nLanguage);
    Start("klystron");
    return Language(g_nLanguage.load());
}

void SetLanguage(Language language) {
    std::call_once(g_started, [] {});
    g_nLanguage.store(int(language));
}

const char* TrIn(Language language, const char* szRussian) {
    const CKeepErrno keep;
    if (language == Language::Russian)
        return szRussian;
    const std::string_view* found = English().Find(szRussian);
    return found ? found->data() : szRussian;
}

const char* Tr(const char* szRussian) {
    return TrIn(CurrentLanguage(), szRussian);
}

const char* TrC(const char* szContext, const char* szRussian) {
    const CKeepErrno keep;
    if (CurrentLanguage() == Language::Russian)
        return szRussian;
    const std::string key = std::string(szContext) + '\4' + szRussian;
    const std::string_view* found = English().Find(key);
    return found ? found->data() : szRussian;
}

const char* TrN(const char* szOne, const char* szFew, const char* szMany, long long n) {
    const CKeepErrno keep;
    if (CurrentLanguage() == Language::Russian) {
        // 1, 21, 101 …: one; 2–4, 22–24 …: few; 0, 5–20, 25 …: many.
        const long long nAbs = n < 0 ? -n : n;
        const long long nTens = nAbs % 100, nUnits = nAbs % 10;
        if (nUnits == 1 && nTens != 11)
            return szOne;
        if (nUnits >= 2 && nUnits <= 4 && (nTens < 12 || nTens > 14))
            return szFew;
        return szMany;
    }
    const std::string key = std::string(szOne) + '\0' + szFew;
    const std::string_view* found = English().Find(key);
    if (!found)
        return n == 1 ? szOne : szFew;
    // The forms end in NUL inside the catalogue: each is a C string.
    return Form(*found, n == 1 ? 0 : 1).data();
}

std::string SystemReasonIn(Language language, int nErrno) {
    // A locale object of its own: the process's locale (LC_ALL=C, say)
    // does not decide the language of the reason.
#if defined(__GLIBC__)
    static const locale_t russian = newlocale(LC_ALL_MASK, "ru_RU.UTF-8", locale_t(0));
    static const locale_t english = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const locale_t chosen = language == Language::Russian && russian ? russian : english;
    if (chosen)
        return strerror_l(nErrno, chosen);
#else
    (void)language;
#endif
    return std::strerror(nErrno);
}

std::string SystemReason(int nErrno) {
    const CKeepErrno keep;
    return SystemReasonIn(CurrentLanguage(), nErrno);
}

std::string_view EnglishCatalogue() {
    return std::string_view(reinterpret_cast<const char*>(g_englishMo), g_nEnglishMo);
}
