// The keys of a cavity given by its impedance: what they read to, how the
// loaded Q is formed, and the errors, each naming line, key, value, unit and
// range.

#include <gtest/gtest.h>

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

const char* const kLoadedTube = R"(frequency = 3.0e9
[beam]
voltage = 2000.0
current = 0.04
radius = 0.0008
[tunnel]
radius = 0.0012
[[cavity]]
position = 0.0
gap = 0.001
r_over_q = 100.0
q = 200.0
q_ext = 400.0
frequency = 3.0e9
drive_power = 0.01
[[cavity]]
position = 0.02
gap = 0.001
r_over_q = 90.0
q0 = 2000.0
frequency = 6.01e9
harmonic = 2
[[cavity]]
position = 0.035
gap = 0.001
r_over_q = 100.0
q_ext = 150.0
q0 = 1500.0
frequency = 3.0e9
output = true
)";

TEST(CavityFile, ReadsImpedanceKeysAndFormsTheLoadedQ) {
    CTube tube;
    CTubeFileError error;
    ASSERT_TRUE(ParseTubeText(kLoadedTube, "t.toml", tube, &error)) << error.m_sMessage;
    ASSERT_EQ(tube.m_cavities.size(), 3u);
    const CTubeCavity& input = tube.m_cavities[0];
    EXPECT_TRUE(input.m_bLoaded);
    EXPECT_EQ(input.m_dQ, 200.0);
    EXPECT_EQ(input.m_dQExt, 400.0);
    EXPECT_EQ(input.m_dDrivePower, 0.01);
    const CTubeCavity& idler = tube.m_cavities[1];
    EXPECT_EQ(idler.m_nHarmonic, 2);
    EXPECT_EQ(idler.m_dQ, 2000.0);  // q0 alone: no coupling
    EXPECT_EQ(idler.m_dQExt, 0.0);
    // 1/Q = 1/q_ext + 1/q0.
    EXPECT_NEAR(tube.m_cavities[2].m_dQ, 1.0 / (1.0 / 150.0 + 1.0 / 1500.0), 1e-12);
    // Written and read back: the same tube.
    CTube again;
    ASSERT_TRUE(ParseTubeText(FormatTubeText(tube), "again", again, &error)) << error.m_sMessage;
    EXPECT_EQ(FormatTubeText(again), FormatTubeText(tube));
    EXPECT_EQ(again.m_cavities[2].m_dQ, tube.m_cavities[2].m_dQ);
}

struct CErrorCase {
    const char* name;
    const char* from;
    const char* to;
    const char* message;  // after "t.toml:"
};

const CErrorCase kErrors[] = {
    {"voltage_with_impedance", "q = 200.0\n", "q = 200.0\nvoltage = 10.0\n",
     "13: cavity[1].voltage is not allowed with cavity[1].r_over_q"},
    {"q_key_without_impedance", "r_over_q = 90.0\n", "voltage = 90.0\n",
     "20: cavity[2].q0 needs cavity[2].r_over_q"},
    {"no_q", "q0 = 2000.0\n", "", "16: missing key cavity[2].q (the loaded Q) or cavity[2].q0"},
    {"q_and_q0", "q = 200.0\n", "q = 200.0\nq0 = 300.0\n",
     "13: cavity[1].q0 is not allowed with cavity[1].q"},
    {"no_resonance", "frequency = 6.01e9\n", "", "16: missing key cavity[2].frequency (Hz)"},
    {"negative_r_over_q", "r_over_q = 90.0", "r_over_q = -90.0",
     "19: cavity[2].r_over_q = -90 Ω is out of range: > 0"},
    {"harmonic_out_of_range", "harmonic = 2", "harmonic = 4",
     "22: cavity[2].harmonic = 4 is out of range: 1 … 3"},
    {"q_ext_below_q", "q_ext = 400.0", "q_ext = 100.0",
     "13: cavity[1].q_ext = 100 is out of range: ≥ the loaded Q (200)"},
    {"drive_on_an_idler", "harmonic = 2\n", "harmonic = 2\ndrive_power = 1.0\n",
     "23: cavity[2].drive_power = 1 W is out of range: 0: only the input cavity"},
    {"output_without_q_ext", "q_ext = 150.0\nq0 = 1500.0", "q0 = 1500.0",
     "23: cavity[3].q_ext = 0 is out of range: > 0 (the output cavity"},
    {"negative_drive", "drive_power = 0.01", "drive_power = -1",
     "15: cavity[1].drive_power = -1 W is out of range: 0 … 1e12"},
    {"input_without_q_ext", "q_ext = 400.0\n", "", "8: cavity[1].q_ext = 0 is out of range: > 0"},
};

TEST(CavityFile, ErrorsNameLineKeyValueUnitAndRange) {
    const CLanguageForTest english(Language::English);
    for (const CErrorCase& c : kErrors) {
        SCOPED_TRACE(c.name);
        std::string text = kLoadedTube;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string(c.from).size(), c.to);
        CTube tube;
        CTubeFileError error;
        EXPECT_FALSE(ParseTubeText(text, "t.toml", tube, &error));
        EXPECT_EQ(error.m_sMessage.rfind(std::string("t.toml:") + c.message, 0), 0u)
            << error.m_sMessage;
    }
}

}  // namespace
