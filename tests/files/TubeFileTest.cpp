// The tube file: the examples read and write back to the same doubles, and
// every kind of error names the line, the key, the value, the unit and the
// range.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "files/TubeFile.h"
#include "i18n/Translate.h"

namespace {

// The messages in a language of the test's choice, the process's one after.
class CLanguageForTest {
public:
    explicit CLanguageForTest(Language language) : m_previous(CurrentLanguage()) {
        SetLanguage(language);
    }
    ~CLanguageForTest() { SetLanguage(m_previous); }
    CLanguageForTest(const CLanguageForTest&) = delete;
    CLanguageForTest& operator=(const CLanguageForTest&) = delete;

private:
    Language m_previous;
};

const char* const kValidTube = R"(frequency = 3.0e9
[beam]
voltage = 2000.0
current = 0.04
radius = 0.0008
[tunnel]
radius = 0.0012
[[cavity]]
position = 0.0
gap = 0.001
voltage = 300
[[cavity]]
position = 0.035
gap = 0.001
voltage = 1600.0
phase = 1.5708
output = true
[model]
points = 50
space_charge = "train"
relativistic = false
)";

TEST(TubeFile, ReadsEveryKeyWithItsDefaults) {
    CTube tube;
    CTubeFileError error;
    ASSERT_TRUE(ParseTubeText(kValidTube, "t.toml", tube, &error)) << error.m_sMessage;
    EXPECT_EQ(tube.m_dFrequency, 3.0e9);
    EXPECT_EQ(tube.m_dBeamVoltage, 2000.0);
    EXPECT_EQ(tube.m_dTunnelRadius, 0.0012);
    ASSERT_EQ(tube.m_cavities.size(), 2u);
    EXPECT_EQ(tube.m_cavities[0].m_dVoltage, 300.0);  // an integer is a number too
    EXPECT_EQ(tube.m_cavities[0].m_dPhase, 0.0);
    EXPECT_TRUE(tube.m_cavities[1].m_bOutput);
    EXPECT_EQ(tube.m_nPoints, 50);
    EXPECT_EQ(tube.m_nParticles, 48);
    EXPECT_EQ(tube.m_nSpaceCharge, SPACE_CHARGE_TRAIN);
    EXPECT_FALSE(tube.m_bRelativistic);
}

TEST(TubeFile, ExamplesReadAndWriteBackToTheSameTube) {
    int nExamples = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KLYSTRON_TUBE_EXAMPLES)) {
        SCOPED_TRACE(entry.path().string());
        CTube tube;
        CTubeFileError error;
        ASSERT_TRUE(ReadTubeFile(entry.path(), tube, &error)) << error.m_sMessage;
        CTube again;
        ASSERT_TRUE(ParseTubeText(FormatTubeText(tube), "again", again, &error))
            << error.m_sMessage;
        EXPECT_EQ(FormatTubeText(again), FormatTubeText(tube));
        EXPECT_EQ(again.m_dBeamCurrent, tube.m_dBeamCurrent);
        ASSERT_EQ(again.m_cavities.size(), tube.m_cavities.size());
        for (size_t k = 0; k < tube.m_cavities.size(); ++k)
            EXPECT_EQ(again.m_cavities[k].m_dPosition, tube.m_cavities[k].m_dPosition);
        ++nExamples;
    }
    EXPECT_GE(nExamples, 3);
}

struct CErrorCase {
    const char* name;
    const char* from;  // replaced in kValidTube …
    const char* to;    // … by this
    const char* message;  // the expected message after "t.toml:"
};

const CErrorCase kErrors[] = {
    {"negative_radius", "radius = 0.0008", "radius = -0.0008",
     "5: beam.radius = -0.0008 m is out of range: > 0"},
    {"tunnel_inside_beam", "radius = 0.0012", "radius = 0.0005",
     "7: tunnel.radius = 0.0005 m is out of range: ≥ beam.radius (0.0008 m)"},
    {"unknown_key", "gap = 0.001\nvoltage = 300", "gapp = 0.001\nvoltage = 300",
     "10: unknown key cavity[1].gapp"},
    {"missing_key", "current = 0.04\n", "", "2: missing key beam.current (A)"},
    {"text_for_a_number", "voltage = 2000.0", "voltage = \"2 kV\"",
     "3: beam.voltage must be a number (V)"},
    {"unknown_model", "\"train\"", "\"sheets\"",
     "20: model.space_charge must be \"period\", \"train\" or \"disks\""},
    {"count_out_of_range", "points = 50", "points = 5", "19: model.points = 5 is out of range: 10 … 2000"},
    {"output_not_last", "voltage = 300\n", "voltage = 300\noutput = true\n",
     "12: cavity[1].output = true is not allowed: only the last cavity (cavity[2])"},
    {"syntax", "[tunnel]", "[tunnel", "6: "},
    {"buncher_too_strong", "voltage = 300\n", "voltage = 3000\n",
     "11: cavity[1].voltage = 3000 V is out of range: 0 … "},
};

TEST(TubeFile, ErrorsNameLineKeyValueUnitAndRange) {
    const CLanguageForTest english(Language::English);
    for (const CErrorCase& c : kErrors) {
        SCOPED_TRACE(c.name);
        std::string text = kValidTube;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string(c.from).size(), c.to);
        CTube tube;
        tube.m_dFrequency = 7.0;
        CTubeFileError error;
        EXPECT_FALSE(ParseTubeText(text, "t.toml", tube, &error));
        EXPECT_EQ(error.m_sMessage.rfind(std::string("t.toml:") + c.message, 0), 0u)
            << error.m_sMessage;
        EXPECT_EQ(tube.m_dFrequency, 7.0);  // left as it was
    }
}

// Russian, the default language: the same errors in Russian words, the
// range's parts kept apart for the front ends, and a file that cannot be read
// told apart from one that is wrong.
TEST(TubeFile, ErrorsInRussianWithTheirPartsAndUnreadableFiles) {
    const CLanguageForTest russian(Language::Russian);
    const CErrorCase cases[] = {
        {"negative_radius", "radius = 0.0008", "radius = -0.0008",
         "5: beam.radius = -0.0008 m вне диапазона: > 0"},
        {"missing_key", "current = 0.04\n", "", "2: нет ключа beam.current (A)"},
        {"output_not_last", "voltage = 300\n", "voltage = 300\noutput = true\n",
         "12: cavity[1].output = true не допускается: только последний резонатор (cavity[2])"},
    };
    for (const CErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = kValidTube;
        text.replace(text.find(c.from), std::string(c.from).size(), c.to);
        CTube tube;
        CTubeFileError error;
        EXPECT_FALSE(ParseTubeText(text, "t.toml", tube, &error));
        EXPECT_EQ(error.m_sMessage, std::string("t.toml:") + c.message);
        EXPECT_FALSE(error.m_bUnreadable);
    }
    std::string text = kValidTube;
    text.replace(text.find("radius = 0.0008"), 15, "radius = -0.0008");
    CTube tube;
    CTubeFileError error;
    ASSERT_FALSE(ParseTubeText(text, "t.toml", tube, &error));
    ASSERT_TRUE(error.m_bViolation);
    EXPECT_EQ(error.m_violation.m_sKey, "beam.radius");
    EXPECT_EQ(error.m_violation.m_dValue, -0.0008);
    EXPECT_EQ(error.m_violation.m_sUnit, "m");
    EXPECT_EQ(error.m_violation.m_sRange, "> 0");

    const std::string missing = testing::TempDir() + "no-such-folder-of-the-test/t.toml";
    CTubeFileError unread;
    EXPECT_FALSE(ReadTubeFile(missing, tube, &unread));
    EXPECT_TRUE(unread.m_bUnreadable);
    EXPECT_EQ(unread.m_sMessage, missing + ": не удается прочитать файл (" + SystemReason(ENOENT) +
                                     ")");
    // A folder opens but is no file: unreadable with its reason, not a tube
    // without keys.
    CTubeFileError folder;
    EXPECT_FALSE(ReadTubeFile(testing::TempDir(), tube, &folder));
    EXPECT_TRUE(folder.m_bUnreadable) << folder.m_sMessage;
    EXPECT_NE(folder.m_sMessage.find(SystemReason(EISDIR)), std::string::npos)
        << folder.m_sMessage;
}

}  // namespace
