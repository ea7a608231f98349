#include "i18n/Translate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

namespace {

struct CEnvCase {
    std::map<std::string, std::string> env;
    Language expected;
    bool bWarns;
};

TEST(LanguageRule, FollowsTheUsersVariablesInOrder) {
    const CEnvCase cases[] = {
        {{}, Language::Russian, false},
        {{{"LANG", "en_US.UTF-8"}}, Language::English, false},
        {{{"LANG", "ru_RU.UTF-8"}}, Language::Russian, false},
        {{{"LANG", "de_DE.UTF-8"}}, Language::English, false},
        {{{"LANG", "C"}}, Language::Russian, false},
        {{{"LANG", "C.UTF-8"}}, Language::Russian, false},
        {{{"LANG", "POSIX"}}, Language::Russian, false},
        {{{"LANG", ""}}, Language::Russian, false},
        // LC_ALL before LANG, LC_MESSAGES between them, an empty one skipped.
        {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "C"}}, Language::Russian, false},
        {{{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, Language::English, false},
        {{{"LANG", "ru_RU.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", "en_GB"}}, Language::English, false},
        // LANGUAGE's first entry decides, under the C locale too.
        {{{"LANGUAGE", "de:en"}, {"LC_ALL", "C"}}, Language::English, false},
        {{{"LANGUAGE", "ru:en"}, {"LANG", "en_US.UTF-8"}}, Language::Russian, false},
        {{{"LANGUAGE", ":en"}, {"LANG", "ru_RU.UTF-8"}}, Language::English, false},
        {{{"LANGUAGE", ""}, {"LANG", "en_US.UTF-8"}}, Language::English, false},
        // KLYSTRON_LANG overrides; another value is refused, and the rule goes on.
        {{{"KLYSTRON_LANG", "en"}, {"LANG", "ru_RU.UTF-8"}}, Language::English, false},
        {{{"KLYSTRON_LANG", "ru"}, {"LANGUAGE", "en"}}, Language::Russian, false},
        {{{"KLYSTRON_LANG", "english"}, {"LANG", "en_US.UTF-8"}}, Language::English, true},
        {{{"KLYSTRON_LANG", "EN"}}, Language::Russian, true},
        {{{"KLYSTRON_LANG", ""}, {"LANG", "en_US.UTF-8"}}, Language::English, false},
    };
    for (const CEnvCase& c : cases) {
        std::string described;
        for (const auto& [name, value] : c.env)
            described += name + "=" + value + " ";
        std::string warning;
        const Language language = ChooseLanguage(
            [&](const char* szName) -> std::optional<std::string> {
                const auto found = c.env.find(szName);
                return found == c.env.end() ? std::nullopt : std::optional(found->second);
            },
            &warning);
        EXPECT_EQ(language, c.expected) << described;
        EXPECT_EQ(!warning.empty(), c.bWarns) << described << warning;
    }
}

TEST(LanguageRule, RefusalIsOneLineInTheChosenLanguage) {
    std::string warning;
    const auto env = [](const char* szName) -> std::optional<std::string> {
        if (std::string(szName) == "KLYSTRON_LANG")
            return "fr\nx";
        if (std::string(szName) == "LANG")
            return "en_US.UTF-8";
        return std::nullopt;
    };
    ChooseLanguage(env, &warning);
    EXPECT_EQ(warning, "KLYSTRON_LANG=fr x ignored: expected ru or en");
}

TEST(Translation, EnglishFromTheBuiltInCatalogueRussianAsWritten) {
    EXPECT_STREQ(TrIn(Language::English, " не учтено: ожидается ru или en"),
                 " ignored: expected ru or en");
    EXPECT_STREQ(TrIn(Language::Russian, " не учтено: ожидается ru или en"),
                 " не учтено: ожидается ru или en");
    // A text the catalogue lacks is shown as written.
    EXPECT_STREQ(TrIn(Language::English, "нет такого текста"), "нет такого текста");
    EXPECT_TRUE(EnglishCatalogue().starts_with("\xde\x12\x04\x95"));
}

TEST(Translation, RussianCountsTakeTheirThreeForms) {
    SetLanguage(Language::Russian);
    const std::pair<long long, const char*> cases[] = {
        {0, "many"},  {1, "one"},   {2, "few"},    {4, "few"},   {5, "many"},
        {11, "many"}, {12, "many"}, {14, "many"}, {21, "one"},  {22, "few"},
        {25, "many"}, {101, "one"}, {111, "many"}, {112, "many"}, {1002, "few"},
    };
    for (const auto& [n, form] : cases)
        EXPECT_STREQ(TrN("one", "few", "many", n), form) << n;
}

TEST(SystemReasons, InTheLanguageAskedWhateverTheLocale) {
    EXPECT_EQ(SystemReasonIn(Language::English, ENOENT), "No such file or directory");
    // glibc's Russian texts (libc-l10n) with the ru_RU.UTF-8 locale, which
    // scripts/setup.sh enables.
    EXPECT_EQ(SystemReasonIn(Language::Russian, ENOENT), "Нет такого файла или каталога");
    EXPECT_EQ(SystemReasonIn(Language::Russian, EACCES), "Отказано в доступе");
}

}  // namespace
