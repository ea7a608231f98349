// klystron-batch --tube run as a process: the description, the equivalent
// classic set or its refusal, the CSV's SI columns, and the messages of a
// faulty tube file.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "files/ParamFile.h"
#include "graphs/AxisLayout.h"
#include "graphs/GraphRender.h"
#include "files/TubeFile.h"
#include "model/BeamLoading.h"
#include "tests/support/BatchRun.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using COutcome = CBatchOutcome;

const char* const kTube = R"(frequency = 3.0e9
[beam]
voltage = 2000.0
current = 0.04
radius = 0.0008
[tunnel]
radius = 0.0012
[[cavity]]
position = 0.1
gap = 0.001
voltage = 300.0
[[cavity]]
position = 0.135
gap = 0.001
voltage = 1600.0
phase = 1.5708
output = true
[model]
particles = 24
points = 20
)";

class BatchTube : public CTempFolderTest {
protected:
    BatchTube() : CTempFolderTest("batch-tube") {}

    fs::path Write(const std::string& name, const std::string& text) const {
        std::ofstream(m_dir / name, std::ios::binary) << text;
        return m_dir / name;
    }

    COutcome Run(const std::vector<std::string>& args) const {
        return RunBatchProgram(KLYSTRON_BATCH, m_dir, "LC_ALL=ru_RU.UTF-8 ", args);
    }
};

TEST_F(BatchTube, DescribesTheDerivedQuantitiesWithUnits) {
    const fs::path tube = Write("t.toml", kTube);
    const COutcome r = Run({"--tube", tube.string(), "--describe"});
    ASSERT_EQ(r.nExitCode, 0) << r.err;
    CTube read;
    ASSERT_TRUE(ReadTubeFile(tube, read, nullptr));
    const CTubeDerived derived = DeriveTube(read);
    char betaE[64];
    std::snprintf(betaE, sizeof betaE, "βe = ω/v0 = %.6g рад/м", derived.m_dBetaE);
    EXPECT_NE(r.out.find(betaE), std::string::npos) << r.out;
    for (const char* piece : {"γ0 = ", "P = ωp/(ω·γ0^1.5)", "Бранча–Михрана", "λq", "M = ",
                              "AM = M·V/V0", "(выходной)"}) {
        EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
    }
}

TEST_F(BatchTube, SavesTheClassicSetOnlyWhereOneExists) {
    // The default tube is relativistic with the disk field and an output gap:
    // refused, naming why; without them the 248 bytes of the same set.
    const fs::path tube = Write("t.toml", kTube);
    COutcome r = Run({"--tube", tube.string(), "--save-params", (m_dir / "a.lwf").string()});
    EXPECT_EQ(r.nExitCode, 2);
    EXPECT_NE(r.err.find("relativistic"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(m_dir / "a.lwf"));

    std::string classic = kTube;
    classic.replace(classic.find("output = true\n"), 14, "");
    classic += "space_charge = \"period\"\nrelativistic = false\n";
    const fs::path plain = Write("p.toml", classic);
    r = Run({"--tube", plain.string(), "--save-params", (m_dir / "p.lwf").string()});
    ASSERT_EQ(r.nExitCode, 0) << r.err;
    CTube read;
    ASSERT_TRUE(ReadTubeFile(plain, read, nullptr));
    CCalcParams expected;
    ASSERT_TRUE(TubeToClassicParams(read, expected, nullptr));
    ASSERT_TRUE(WriteParameterFile(m_dir / "q.lwf", expected));
    EXPECT_EQ(ReadText(m_dir / "p.lwf"), ReadText(m_dir / "q.lwf"));
}

TEST_F(BatchTube, CsvHasSIColumnsBesideTheNormalisedOnes) {
    const fs::path tube = Write("t.toml", kTube);
    const COutcome r = Run({"--quiet", "--tube", tube.string(), "--csv", "-"});
    ASSERT_EQ(r.nExitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string header, first, line, last;
    std::getline(lines, header);
    EXPECT_EQ(header.rfind("row,z,z_m,output_factor,I1,I2,I3,I1_A,I2_A,I3_A,phase0,", 0), 0u);
    EXPECT_EQ(header.substr(header.size() - 11), ",efficiency");
    std::getline(lines, first);
    while (std::getline(lines, line))
        last = line;
    // Row 19 is the last of the drift: z_m at the second gap, I1_A = I1·I0.
    std::vector<double> cells;
    std::istringstream split(last);
    for (std::string cell; std::getline(split, cell, ',');)
        cells.push_back(cell.empty() ? -1.0 : std::strtod(cell.c_str(), nullptr));
    ASSERT_GT(cells.size(), 8u);
    EXPECT_EQ(cells[0], 19.0);
    EXPECT_NEAR(cells[2], 0.135, 1e-6);
    EXPECT_NEAR(cells[7], cells[4] * 0.04, 1e-9);
    EXPECT_GT(cells.back(), 0.05);  // the efficiency, on the last row only
    EXPECT_EQ(first.back(), ',');

    // An output gap that stops particles has no efficiency: the summary says
    // why and the table's cell is not a number.
    std::string strong = kTube;
    strong.replace(strong.find("voltage = 1600.0"), 16, "voltage = 3000.0");
    const fs::path stopping = Write("s.toml", strong);
    const COutcome summary = Run({"--quiet", "--tube", stopping.string()});
    ASSERT_EQ(summary.nExitCode, 0) << summary.err;
    EXPECT_NE(summary.out.find("КПД электронный не определен: выходной зазор останавливает"),
              std::string::npos)
        << summary.out;
    const COutcome table = Run({"--quiet", "--tube", stopping.string(), "--csv", "-"});
    ASSERT_EQ(table.nExitCode, 0) << table.err;
    EXPECT_EQ(table.out.substr(table.out.size() - 5), ",nan\n");
}

TEST_F(BatchTube, EfficiencyOfABeamStoppedInTheDriftIsNotDefined) {
    // The summary names the drift, not the gap, and no maximum comes from
    // the rows after the stop.
    const COutcome r = Run({"--quiet", "--plasma-freq", "1", "--coulomb-decay", "1",
                            "--output-gap", "on", "--output-am", "0.2"});
    ASSERT_EQ(r.nExitCode, 0) << r.err;
    EXPECT_NE(r.err.find("результаты после z = 1.38 не определены"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Выходной резонатор"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("КПД электронный не определен: частицы остановлены до выходного"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("I1/Io: наибольшее значение 0.13496 при z = 1.37931"), std::string::npos)
        << r.out;
}

TEST_F(BatchTube, FaultyFileAndForeignOptionsAreRefused) {
    std::string text = kTube;
    text.replace(text.find("radius = 0.0008"), 15, "radius = -0.0008");
    const fs::path bad = Write("bad.toml", text);
    COutcome r = Run({"--tube", bad.string()});
    EXPECT_EQ(r.nExitCode, 2);
    EXPECT_NE(r.err.find("bad.toml:5: beam.radius = -0.0008 m вне диапазона: > 0"),
              std::string::npos)
        << r.err;
    const fs::path tube = Write("t.toml", kTube);
    r = Run({"--tube", tube.string(), "--am", "1=0.5"});
    EXPECT_EQ(r.nExitCode, 2);
    EXPECT_NE(r.err.find("--am"), std::string::npos) << r.err;
    r = Run({"--describe"});
    EXPECT_EQ(r.nExitCode, 2);
    r = Run({"--tube", (m_dir / "none.toml").string()});
    EXPECT_EQ(r.nExitCode, 3) << r.err;
}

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
drive_power = 1e-6
[[cavity]]
position = 0.03
gap = 0.001
r_over_q = 100.0
q = 100.0
q_ext = 150.0
frequency = 3.0e9
output = true
[model]
particles = 24
points = 20
)";

// A tube with cavities given by their impedance: the summary gives the
// power flow and the gain as the run computed them, the CSV adds the gap
// columns and the figures on the last row (a tube with given voltages keeps
// its table), and the frequency sweep prints one line per frequency and
// the figures of the response.
TEST_F(BatchTube, LoadedCavitiesReportPowerGainAndFrequencyResponse) {
    const fs::path tube = Write("loaded.toml", kLoadedTube);
    COutcome r = Run({"--quiet", "--tube", tube.string()});
    ASSERT_EQ(r.nExitCode, 0) << r.err;
    CTube read;
    ASSERT_TRUE(ReadTubeFile(tube, read, nullptr));
    CCalcResults results;
    CTubeReport report;
    struct CQuiet : IProgressSink {
        void SetRange(int32_t, int32_t) override {}
        void SetPos(int32_t) override {}
        void SetStatusText(std::string_view) override {}
    } quiet;
    ASSERT_EQ(RunTube(read, results, report, quiet, {}), RUN_COMPLETE);
    char gain[64];
    std::snprintf(gain, sizeof gain, "Усиление = %.6g дБ", report.m_dGainDb);
    EXPECT_NE(r.out.find(gain), std::string::npos) << r.out;
    for (const char* piece : {"Выходная мощность (в нагрузку) = ", "потери в стенках = ",
                              "КПД контура = ", "наведенный ток"})
        EXPECT_NE(r.out.find(piece), std::string::npos) << piece;

    r = Run({"--quiet", "--tube", tube.string(), "--csv", "-"});
    ASSERT_EQ(r.nExitCode, 0) << r.err;
    const std::string header = r.out.substr(0, r.out.find('\n'));
    EXPECT_NE(header.find(",efficiency,gap_V,gap_psi,output_gap_V,"), std::string::npos) << header;
    EXPECT_EQ(header.substr(header.size() - 21), "drive_power_W,gain_dB");
    const COutcome classic = Run({"--quiet", "--tube", Write("t.toml", kTube).string(), "--csv", "-"});
    EXPECT_EQ(classic.out.find("gap_V"), std::string::npos);

    r = Run({"--tube", tube.string(), "--frequency-sweep", "2.99e9:3.01e9:5"});
    ASSERT_EQ(r.nExitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    ASSERT_EQ(all.size(), 1u + 5u + 2u) << r.out;
    EXPECT_EQ(all[0], "frequency_Hz,gain_dB,output_power_W,efficiency,electronic_efficiency");
    EXPECT_EQ(all[3].rfind("3000000000,", 0), 0u);
    EXPECT_NE(all[6].find("Усиление наибольшее"), std::string::npos);
    EXPECT_NE(all[7].find("Полоса по уровню -1 дБ"), std::string::npos);

    // The optimiser writes the best tube as a tube file that reads back.
    r = Run({"--quiet", "--tube", tube.string(), "--tube-optimise", "gain", "--tube-vary",
             "frequency:2:2.99e9:3.01e9", "--tube-evaluations", "30"});
    ASSERT_EQ(r.nExitCode, 0) << r.err;
    CTube best;
    CTubeFileError error;
    ASSERT_TRUE(ParseTubeText(r.out, "best", best, &error)) << error.m_sMessage;
    EXPECT_NEAR(best.m_cavities[1].m_dResonance / 3.0e9, 1.0, 1e-4);
    EXPECT_NE(r.err.find("gain = "), std::string::npos) << r.err;
    EXPECT_EQ(Run({"--tube", tube.string(), "--tube-vary", "q:2:50:140"}).nExitCode, 2);
    EXPECT_EQ(Run({"--tube", tube.string(), "--tube-optimise", "width", "--tube-vary",
                   "q:2:50:140"})
                  .nExitCode,
              2);

    // Refused: without --tube, with a malformed range, on a tube of given voltages.
    EXPECT_EQ(Run({"--frequency-sweep", "1e9:2e9:5"}).nExitCode, 2);
    EXPECT_EQ(Run({"--tube", tube.string(), "--frequency-sweep", "2e9:1e9:5"}).nExitCode, 2);
    EXPECT_EQ(Run({"--tube", tube.string(), "--frequency-sweep", "1e9:2e9"}).nExitCode, 2);
    EXPECT_EQ(Run({"--tube", Write("t.toml", kTube).string(), "--frequency-sweep", "1e9:2e9:5"})
                  .nExitCode,
              2);
}

// --graph frequency-response draws the sweep into a picture: the −1 dB band
// shaded between the edges the table prints, on the columns of its axis.
TEST_F(BatchTube, FrequencyResponseGraphShadesTheBandTheTablePrints) {
    const fs::path tube = Write("loaded.toml", kLoadedTube);
    const fs::path bmp = m_dir / "response.bmp";
    const COutcome r = Run({"--tube", tube.string(), "--frequency-sweep", "2.994e9:3.006e9:121",
                            "--graph", "frequency-response", "--bmp", bmp.string()});
    ASSERT_EQ(r.nExitCode, 0) << r.err;
    const size_t at = r.out.find("Полоса по уровню -1 дБ");
    ASSERT_NE(at, std::string::npos) << r.out;
    double low = 0, high = 0;
    const size_t open = r.out.find('(', at);
    ASSERT_EQ(std::sscanf(r.out.c_str() + open, "(%lf … %lf", &low, &high), 2) << r.out;
    const std::string bytes = ReadText(bmp);
    constexpr int32_t w = 600, h = 414, stride = 1800;
    ASSERT_EQ(bytes.size(), size_t(54 + stride * h));
    // A row just above the bottom frame line; the file's rows run bottom-up.
    const int32_t row = h - PLOT_MARGIN - 3;
    const char* line = bytes.data() + 54 + size_t(h - 1 - row) * stride;
    int32_t left = -1, right = -1;
    for (int32_t x = 0; x < w; ++x) {
        const CRgb c{uint8_t(line[3 * x + 2]), uint8_t(line[3 * x + 1]), uint8_t(line[3 * x])};
        if (c == RESPONSE_BAND_COLOUR) {
            left = left < 0 ? x : left;
            right = x;
        }
    }
    const CColumnMap mapX(w, 2994.0, 3006.0);
    EXPECT_NEAR(left, mapX(low / 1e6), 1.0);
    EXPECT_NEAR(right, mapX(high / 1e6), 1.0);
    // Only with a tube that has a response.
    EXPECT_EQ(Run({"--graph", "frequency-response", "--bmp", bmp.string()}).nExitCode, 2);
    EXPECT_EQ(Run({"--tube", Write("t.toml", kTube).string(), "--graph", "frequency-response",
                   "--bmp", bmp.string()})
                  .nExitCode,
              2);
}

}  // namespace
