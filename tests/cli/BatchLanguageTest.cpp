// klystron-batch in its two languages: the choice from the environment, the
// help and the messages in each, and the system's reason of a file error in
// the language of its line.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/BatchRun.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using COutcome = CBatchOutcome;

bool HasCyrillic(const std::string& text) {
    // Cyrillic letters are U+0400…U+04FF: lead bytes 0xD0–0xD3 in UTF-8.
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0xD0 && b <= 0xD3)
            return true;
    }
    return false;
}

class BatchLanguage : public CTempFolderTest {
protected:
    BatchLanguage() : CTempFolderTest("batch-lang") {}

    // Runs the program with the language variables cleared but for `env`
    // ("LANG=en_US.UTF-8 LC_ALL=C").
    COutcome Run(const std::string& env, const std::vector<std::string>& args) const {
        std::string prefix = "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG -u KLYSTRON_LANG ";
        prefix += env;
        prefix += ' ';
        return RunBatchProgram(KLYSTRON_BATCH, m_dir, prefix, args);
    }

    std::string Path(const char* name) const { return (m_dir / name).string(); }
};

TEST_F(BatchLanguage, HelpFollowsTheEnvironment) {
    struct CCase {
        const char* env;
        bool bEnglish;
    };
    const CCase cases[] = {
        {"", false},
        {"LANG=en_US.UTF-8", true},
        {"LANG=ru_RU.UTF-8", false},
        {"LANG=de_DE.UTF-8", true},
        {"LC_ALL=C", false},
        {"LANG=en_US.UTF-8 LC_ALL=C", false},
        {"LANG=POSIX", false},
        // LANGUAGE's first entry decides, under the C locale too.
        {"LANGUAGE=de:en LC_ALL=C", true},
        {"LANGUAGE=ru LANG=en_US.UTF-8", false},
        {"LANG=ru_RU.UTF-8 LC_MESSAGES=en_GB.UTF-8", true},
        {"KLYSTRON_LANG=en LANG=ru_RU.UTF-8", true},
        {"KLYSTRON_LANG=ru LANGUAGE=en LANG=en_US.UTF-8", false},
    };
    for (const CCase& c : cases) {
        const COutcome help = Run(c.env, {"--help"});
        EXPECT_EQ(help.nExitCode, 0) << c.env;
        EXPECT_EQ(help.err, "") << c.env;
        if (c.bEnglish) {
            EXPECT_TRUE(help.out.starts_with("Usage: klystron-batch [options] [FILE.lwf]\n"))
                << c.env << "\n" << help.out;
            // Every piece of the help translated, those of the tables too.
            EXPECT_FALSE(HasCyrillic(help.out)) << c.env << "\n" << help.out;
        } else {
            EXPECT_TRUE(help.out.starts_with("Использование: klystron-batch [параметры] [ФАЙЛ.lwf]\n"))
                << c.env << "\n" << help.out;
        }
    }
}

// Where an option line's text starts: the line is two spaces, the option with
// its argument, two or more spaces and the text. npos for any other line.
static size_t OptionTextColumn(const std::string& line) {
    if (!line.starts_with("  -") || line.size() < 4 || line[3] == ' ')
        return std::string::npos;
    const size_t nGap = line.find("  ", 2);
    if (nGap == std::string::npos)
        return std::string::npos;
    return line.find_first_not_of(' ', nGap);
}

// The English help keeps the layout of the Russian one: every option's text
// starts at column 28 (counted in characters), and no line is longer than 90.
TEST_F(BatchLanguage, EnglishHelpKeepsTheColumns) {
    const std::string help = Run("KLYSTRON_LANG=en", {"--help"}).out;
    ASSERT_FALSE(help.empty());
    size_t nStart = 0;
    int nOptions = 0;
    while (nStart < help.size()) {
        const size_t nEnd = help.find('\n', nStart);
        const std::string line = help.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        size_t nChars = 0;
        for (const char c : line)
            nChars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        EXPECT_LE(nChars, 90u) << line;
        if (const size_t nText = OptionTextColumn(line); nText != std::string::npos) {
            ++nOptions;
            EXPECT_EQ(nText, 28u) << line;
        } else if (line.starts_with("    ")) {
            EXPECT_EQ(line.find_first_not_of(' '), 28u) << line;
        }
    }
    EXPECT_GT(nOptions, 30);
}

TEST_F(BatchLanguage, UnknownLanguageIsSaidOnceAndTheRuleGoesOn) {
    const COutcome english = Run("KLYSTRON_LANG=fr LANG=en_US.UTF-8", {"--version"});
    EXPECT_EQ(english.nExitCode, 0);
    EXPECT_EQ(english.err, "klystron-batch: KLYSTRON_LANG=fr ignored: expected ru or en\n");
    const COutcome russian = Run("KLYSTRON_LANG=english", {"--bogus"});
    EXPECT_EQ(russian.nExitCode, 2);
    EXPECT_EQ(russian.err,
              "klystron-batch: KLYSTRON_LANG=english не учтено: ожидается ru или en\n"
              "klystron-batch: неизвестный параметр --bogus (справка: --help)\n");
}

// A file error: the program's words and the system's reason in one language,
// whatever the C library's locale would give.
TEST_F(BatchLanguage, FileErrorReasonInTheLanguageOfTheLine) {
    const std::string missing = Path("missing.lwf");
    struct CCase {
        const char* env;
        std::string expected;
    };
    const CCase cases[] = {
        {"LANG=C", missing + ": не удается прочитать файл (Нет такого файла или каталога)"},
        {"", missing + ": не удается прочитать файл (Нет такого файла или каталога)"},
        {"LANG=en_US.UTF-8", missing + ": cannot read the file (No such file or directory)"},
        {"LANG=ru_RU.UTF-8 KLYSTRON_LANG=en",
         missing + ": cannot read the file (No such file or directory)"},
    };
    for (const CCase& c : cases) {
        const COutcome outcome = Run(c.env, {missing});
        EXPECT_EQ(outcome.nExitCode, 3) << c.env;
        std::string expected = "klystron-batch: ";
        expected += c.expected;
        expected += '\n';
        EXPECT_EQ(outcome.err, expected) << c.env;
    }
    const COutcome csv = Run("LANG=en_US.UTF-8", {"--csv", Path("no/out.csv")});
    std::string expected = "klystron-batch: ";
    expected += Path("no/out.csv");
    expected += ": cannot create the file (No such file or directory)\n";
    EXPECT_EQ(csv.err, expected);
}

// Messages built from pieces and from the tables read as English sentences.
TEST_F(BatchLanguage, EnglishMessages) {
    struct CCase {
        std::vector<std::string> args;
        const char* expected;
    };
    const CCase cases[] = {
        {{"--bogus"}, "unknown option --bogus (help: --help)"},
        {{"--size=0x5"}, "--size 0x5: the sides of a picture are at least 1 pixel"},
        {{"--particles", "5"}, "--particles 5: Number of large particles: value 5 outside the range [12..500]"},
        {{"--length", "12=3"}, "--length 12=3: the number of the drift tube must be from 1 to 9"},
        {{"--space-charge", "x"}, "--space-charge x: expected period, train or disks"},
    };
    for (const CCase& c : cases) {
        const COutcome outcome = Run("LANG=en_US.UTF-8", c.args);
        EXPECT_EQ(outcome.nExitCode, 2) << c.expected;
        EXPECT_EQ(outcome.err, std::string("klystron-batch: ") + c.expected + "\n");
    }
}

}  // namespace
