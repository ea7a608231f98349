// klystron-batch run as a process, under a locale with the decimal comma:
// exit codes, messages, the CSV against the model run in this process (the
// model's tests hold it against the literal reference; its results do not
// depend on the number of threads).

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "files/ParamFile.h"
#include "model/Calculation.h"
#include "model/NumberText.h"
#include "tests/model/ReferenceModel.h"
#include "tests/support/BatchRun.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using Outcome = CBatchOutcome;

class BatchProgram : public CTempFolderTest {
protected:
    BatchProgram() : CTempFolderTest("batch") {}

    // shellPrefix runs before the program in the same shell (limits, traps).
    Outcome Run(const std::vector<std::string>& args, const char* shellPrefix = "") const {
        return RunBatchProgram(KLYSTRON_BATCH, m_dir,
                               std::string(shellPrefix) + "LC_ALL=ru_RU.UTF-8 ", args);
    }

    std::string Path(const char* name) const { return (m_dir / name).string(); }
};

// The stored floats of a model run, in the reference's layout.
reference::Results ModelRun(const CCalcParams& params) {
    struct : IProgressSink {
        void SetRange(int32_t, int32_t) override {}
        void SetPos(int32_t) override {}
        void SetStatusText(std::string_view) override {}
    } quiet;
    CCalcResults results;
    RunCalculation(params, results, quiet);
    reference::Results r;
    r.nRows = results.m_nRows;
    r.zEnd = results.m_fZEnd;
    for (int row = 0; row < r.nRows; ++row) {
        r.z.push_back(results.m_pfZ[row]);
        r.outputFactor.push_back(results.m_pfOutputFactor[row]);
        const float* phase = results.m_ppfPhase[row].get();
        const float* velocity = results.m_ppfVelocity[row].get();
        const float* harmonic = results.m_ppfHarmonic[row].get();
        r.phase.emplace_back(phase, phase + params.m_nParticles);
        r.velocity.emplace_back(velocity, velocity + params.m_nParticles);
        r.harmonic.emplace_back(harmonic, harmonic + params.m_nHarmonics);
    }
    return r;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// The value must be the shortest text of the float and read back to it.
void ExpectCsvFloat(const std::string& text, float expected, const std::string& where) {
    if (std::isnan(expected)) {
        EXPECT_EQ(text, "nan") << where;
        return;
    }
    float value = 0.0f;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    ASSERT_TRUE(ec == std::errc() && ptr == text.data() + text.size()) << where << ": " << text;
    EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(expected))
        << where << ": " << text;
    char shortest[32];
    const auto result = std::to_chars(shortest, shortest + sizeof shortest, expected);
    EXPECT_EQ(text, std::string(shortest, result.ptr)) << where;
}

void ExpectCsvIsReference(const std::string& csv, const CCalcParams& params) {
    const reference::Results expected = ModelRun(params);
    const std::vector<std::string> lines = Split(csv, '\n');
    ASSERT_EQ(int(lines.size()), expected.nRows + 1);

    std::string header = "row,z,output_factor";
    for (int n = 1; n <= params.m_nHarmonics; ++n)
        header += ",I" + std::to_string(n);
    for (int k = 0; k < params.m_nParticles; ++k)
        header += ",phase" + std::to_string(k);
    for (int k = 0; k < params.m_nParticles; ++k)
        header += ",velocity" + std::to_string(k);
    ASSERT_EQ(lines[0], header);

    const int N = params.m_nParticles;
    const int H = params.m_nHarmonics;
    for (int row = 0; row < expected.nRows; ++row) {
        const std::vector<std::string> cells = Split(lines[row + 1], ',');
        ASSERT_EQ(int(cells.size()), 3 + H + 2 * N) << "row " << row;
        EXPECT_EQ(cells[0], std::to_string(row));
        const std::string where = "row " + std::to_string(row);
        ExpectCsvFloat(cells[1], expected.z[row], where + " z");
        ExpectCsvFloat(cells[2], expected.outputFactor[row], where + " output factor");
        for (int n = 0; n < H; ++n)
            ExpectCsvFloat(cells[3 + n], expected.harmonic[row][n], where);
        for (int k = 0; k < N; ++k) {
            ExpectCsvFloat(cells[3 + H + k], expected.phase[row][k], where + " phase");
            ExpectCsvFloat(cells[3 + H + N + k], expected.velocity[row][k], where + " velocity");
        }
        if (testing::Test::HasFailure())
            return;
    }
}

CCalcParams Defaults() {
    CCalcParams params;
    SetDefaultParams(params);
    return params;
}

TEST_F(BatchProgram, CsvOfTheDefaultsIsTheReference) {
    const Outcome outcome = Run({"--csv", "-", "--quiet"});
    EXPECT_EQ(outcome.nExitCode, 0);
    EXPECT_EQ(outcome.err, "");
    ExpectCsvIsReference(outcome.out, Defaults());
}

TEST_F(BatchProgram, OptionsChangeTheSetAndTheCsvFollowsIt) {
    const Outcome outcome =
        Run({"--particles", "31",      "--resonators=4", "--harmonics", "6",
             "--points",    "12",      "--plasma-freq",  "0.55",        "--coulomb-decay=1.5",
             "--am",        "1=0.25",  "--am",           "2=0.35",      "--am=3=0.15",
             "--length",    "1=2.5",   "--length",       "2=-0.5",      "--length",
             "3=4",         "--phase", "2=1.25",         "--phase",     "3=-3",
             "--phase",     "3=-2.75", "--quiet",        "--csv",       Path("out.csv")});
    ASSERT_EQ(outcome.nExitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "") << "no summary with an output option";
    CCalcParams params = Defaults();
    params.m_nParticles = 31;
    params.m_nResonators = 4;
    params.m_nHarmonics = 6;
    params.m_nPoints = 12;
    params.m_dPlasmaFreq = 0.55;
    params.m_dCoulombDecay = 1.5;
    params.m_adModulation[0] = 0.25;
    params.m_adModulation[1] = 0.35;
    params.m_adModulation[2] = 0.15;
    params.m_adLength[0] = 2.5;
    params.m_adLength[1] = -0.5;
    params.m_adLength[2] = 4.0;
    params.m_adPhase[1] = 1.25;
    params.m_adPhase[2] = -2.75;  // the later option wins
    ExpectCsvIsReference(ReadText(Path("out.csv")), params);
}

TEST_F(BatchProgram, SavedParametersAreTheFileFormatAndRunTheSameCalculation) {
    ASSERT_EQ(Run({"--save-params", Path("defaults.lwf")}).nExitCode, 0);
    CCalcParams params = Defaults();
    ASSERT_TRUE(WriteParameterFile(Path("expected.lwf"), params));
    const std::string saved = ReadText(Path("defaults.lwf"));
    EXPECT_EQ(saved.size(), 248u);
    EXPECT_EQ(saved, ReadText(Path("expected.lwf")));
    EXPECT_FALSE(fs::exists(Path("out.csv")));
    const Outcome defaultsRun = Run({"--quiet", "--csv", "-"});
    const Outcome savedRun = Run({Path("defaults.lwf"), "--quiet", "--csv", "-"});
    EXPECT_EQ(savedRun.nExitCode, 0);
    EXPECT_EQ(savedRun.out, defaultsRun.out);

    // Changed parameters, saved and read back.
    ASSERT_EQ(
        Run({"--resonators", "3", "--am", "2=0.6", "--save-params", Path("changed.lwf")}).nExitCode,
        0);
    params.m_nResonators = 3;
    params.m_adModulation[1] = 0.6;
    const Outcome fromFile = Run({Path("changed.lwf"), "--quiet", "--csv", "-"});
    ASSERT_EQ(fromFile.nExitCode, 0) << fromFile.err;
    ExpectCsvIsReference(fromFile.out, params);

    // The ninth tube, the last of the file, is reached by every per-tube option.
    ASSERT_EQ(Run({"--resonators", "10", "--am", "9=0.35", "--length", "9=2.5", "--phase", "9=1.25",
                   "--save-params", Path("nine.lwf")})
                  .nExitCode,
              0);
    CCalcParams nine{};
    ASSERT_TRUE(ReadParameterFile(Path("nine.lwf"), nine));
    EXPECT_EQ(nine.m_nResonators, 10);
    EXPECT_EQ(nine.m_adModulation[8], 0.35);
    EXPECT_EQ(nine.m_adLength[8], 2.5);
    EXPECT_EQ(nine.m_adPhase[8], 1.25);
}

// The space-charge model goes into the saved file, comes back from it, and
// the option overrides the file's.
TEST_F(BatchProgram, SpaceChargeModelIsSavedWithTheSetAndReadBack) {
    ASSERT_EQ(Run({"--space-charge", "train", "--save-params", Path("train.lwf")}).nExitCode, 0);
    ASSERT_EQ(Run({"--space-charge=period", "--save-params", Path("period.lwf")}).nExitCode, 0);
    ASSERT_TRUE(WriteParameterFile(Path("expected.lwf"), Defaults()));
    EXPECT_EQ(ReadText(Path("period.lwf")), ReadText(Path("expected.lwf")));
    CModelSettings settings;
    settings.m_nSpaceCharge = SPACE_CHARGE_TRAIN;
    ASSERT_TRUE(WriteParameterFile(Path("expected-train.lwf"), Defaults(), settings));
    EXPECT_EQ(ReadText(Path("train.lwf")), ReadText(Path("expected-train.lwf")));

    const Outcome period = Run({"--quiet", "--csv", "-"});
    const Outcome train = Run({"--quiet", "--csv", "-", "--space-charge", "train"});
    const Outcome fromFile = Run({Path("train.lwf"), "--quiet", "--csv", "-"});
    const Outcome overridden =
        Run({Path("train.lwf"), "--quiet", "--csv", "-", "--space-charge", "period"});
    const Outcome resaved = Run({Path("train.lwf"), "--save-params", Path("resaved.lwf")});
    for (const Outcome* outcome : {&period, &train, &fromFile, &overridden, &resaved})
        ASSERT_EQ(outcome->nExitCode, 0) << outcome->err;
    EXPECT_TRUE(train.out != period.out) << "the option changes the calculation";
    EXPECT_EQ(fromFile.out, train.out);
    EXPECT_EQ(overridden.out, period.out);
    EXPECT_EQ(ReadText(Path("resaved.lwf")), ReadText(Path("train.lwf")));

    // The summary names the model when the file turned it on.
    const std::string named = "Пространственный заряд соседних периодов (цуг сгустков)\n";
    const Outcome summary = Run({Path("train.lwf"), "--quiet"});
    EXPECT_EQ(summary.out.substr(0, named.size()), named);
    EXPECT_EQ(Run({"--quiet"}).out.find("соседних периодов"), std::string::npos);
}

TEST_F(BatchProgram, StoppedParticlesWarnAndStillGiveTheResults) {
    const Outcome outcome = Run({"--resonators", "4", "--am", "1=0.8", "--am", "2=1", "--phase",
                                 "2=2", "--quiet", "--csv", "-"});
    EXPECT_EQ(outcome.nExitCode, 0);
    EXPECT_EQ(outcome.err,
              "klystron-batch: внимание: Резонатор 2 останавливает частицы: результаты после z = "
              "5.00 не определены\n");
    CCalcParams params = Defaults();
    params.m_nResonators = 4;
    params.m_adModulation[0] = 0.8;
    params.m_adModulation[1] = 1.0;
    params.m_adPhase[1] = 2.0;
    ExpectCsvIsReference(outcome.out, params);
    EXPECT_NE(outcome.out.find(",nan,"), std::string::npos);
}

TEST_F(BatchProgram, SummaryNamesTheLargestValuesAndProgressGoesToStandardError) {
    const Outcome outcome = Run({"--points", "40", "--length", "1=12"});
    ASSERT_EQ(outcome.nExitCode, 0) << outcome.err;
    CCalcParams params = Defaults();
    params.m_nPoints = 40;
    params.m_adLength[0] = 12.0;
    const reference::Results r = ModelRun(params);
    std::string expected =
        "Частиц 48, резонаторов 2, гармоник 3, точек на трубу 40; строк 40, z "
        "от 0 до 12\n";
    for (int n = 0; n < 3; ++n) {
        int best = 0;
        for (int row = 1; row < r.nRows; ++row) {
            if (r.harmonic[row][n] > r.harmonic[best][n])
                best = row;
        }
        expected += FormatPrintf("I%d/Io: наибольшее значение %.6g при z = %.6g\n", n + 1,
                                 double(r.harmonic[best][n]), double(r.z[best]));
    }
    int best = 0;
    for (int row = 1; row < r.nRows; ++row) {
        if (r.outputFactor[row] > r.outputFactor[best])
            best = row;
    }
    expected += FormatPrintf("Коэффициент выхода: наибольшее значение %.6g при z = %.6g\n",
                             double(r.outputFactor[best]), double(r.z[best]));
    EXPECT_EQ(outcome.out, expected);
    EXPECT_GT(best, 0);
    EXPECT_LT(best, 39) << "the maximum should lie inside the tube for this set";
    EXPECT_EQ(outcome.err, "Расчет\n10%\n20%\n30%\n40%\n50%\n60%\n70%\n80%\n90%\n100%\nГотово\n");
}

TEST_F(BatchProgram, ThreadCountsFromTheOptionOrTheEnvironmentGiveTheSameCsv) {
    const std::vector<std::string> args = {"--particles", "100", "--resonators", "3",
                                           "--points",    "12",  "--csv",        "-"};
    const Outcome all = Run(args);
    std::vector<std::string> oneThread = {"--threads", "1"};
    oneThread.insert(oneThread.end(), args.begin(), args.end());
    const Outcome one = Run(oneThread);
    const Outcome fromEnvironment = Run(args, "KLYSTRON_THREADS=3 ");
    // A value that is no count is said once and the model chooses.
    const Outcome badEnvironment = Run(args, "KLYSTRON_THREADS=all ");
    EXPECT_EQ(badEnvironment.out, all.out);
    EXPECT_EQ(badEnvironment.err.find("KLYSTRON_THREADS=all не учтено"),
              badEnvironment.err.rfind("KLYSTRON_THREADS")) << badEnvironment.err;
    EXPECT_NE(badEnvironment.err.find("KLYSTRON_THREADS=all не учтено"), std::string::npos);
    EXPECT_EQ(all.err.find("KLYSTRON_THREADS"), std::string::npos);
    ASSERT_EQ(all.nExitCode, 0) << all.err;
    ASSERT_EQ(one.nExitCode, 0) << one.err;
    ASSERT_EQ(fromEnvironment.nExitCode, 0) << fromEnvironment.err;
    EXPECT_EQ(one.out, all.out);
    EXPECT_EQ(fromEnvironment.out, all.out);
    CCalcParams params = Defaults();
    params.m_nParticles = 100;
    params.m_nResonators = 3;
    params.m_nPoints = 12;
    ExpectCsvIsReference(all.out, params);
}

TEST_F(BatchProgram, HelpAndVersion) {
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.nExitCode, 0);
    for (const char* option : {"--particles", "--resonators", "--harmonics", "--points",
                               "--plasma-freq", "--coulomb-decay", "--am K=X", "--length K=X",
                               "--phase K=X", "--csv", "--save-params", "--quiet", "--version"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    // The lines made from the tables of graph kinds and picture formats.
    EXPECT_NE(help.out.find(
                  "  --graph ВИД               график для рисунков: phase (фазовые траектории,\n"
                  "                            по умолчанию), velocity (скорости),\n"
                  "                            harmonics (гармоники),\n"
                  "                            frequency-response (частотная характеристика)\n"
                  "  --size ШxВ                размер рисунков в пикселях, по умолчанию 600x414\n"
                  "  --bmp ФАЙЛ                рисунок графика: 24-битный BMP\n"
                  "  --png ФАЙЛ                рисунок графика: PNG\n"
                  "  --emf ФАЙЛ                рисунок графика: метафайл EMF\n"
                  "  --svg ФАЙЛ                рисунок графика: SVG\n"
                  "  --pdf ФАЙЛ                рисунок графика: PDF\n"
                  "  --space-charge"),
              std::string::npos)
        << help.out;
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.nExitCode, 0);
    EXPECT_EQ(version.out, "klystron-batch 1.0\n");
}

struct Refusal {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the temporary folder
    int nExitCode;
    const char* message;  // the whole line on standard error
};

const Refusal kRefusals[] = {
    {"ParticlesOutOfRange",
     {"--particles", "600"},
     2,
     "--particles 600: Число крупных частиц: значение 600 вне диапазона [12..500]"},
    {"ResonatorsOutOfRange",
     {"--resonators=11"},
     2,
     "--resonators 11: Число резонаторов: значение 11 вне диапазона [2..10]"},
    {"DecayBeforePlasma",
     {"--plasma-freq", "2", "--coulomb-decay", "25"},
     2,
     "--coulomb-decay 25: Параметр убывания кулоновских сил: значение 25 вне диапазона [0..20]"},
    {"ModulationOutOfRange",
     {"--am", "3=1.5"},
     2,
     "--am 3=1.5: Параметр АМ (труба дрейфа 3): значение 1.5 вне диапазона [0..1]"},
    {"CommaDecimal",
     {"--plasma-freq", "0,5"},
     2,
     "--plasma-freq 0,5: ожидается число (десятичная точка, например 0.5)"},
    {"NegativeZero",
     {"--phase", "1=-0"},
     2,
     "--phase 1=-0: ожидается число (десятичная точка, например 0.5)"},
    {"TrailingText", {"--points", "30x"}, 2, "--points 30x: ожидается целое число"},
    // A value is the number alone, as one argument.
    {"BlankAfterNumber",
     {"--plasma-freq", "0.5 "},
     2,
     "--plasma-freq 0.5 : ожидается число (десятичная точка, например 0.5)"},
    {"BlankBeforeCount", {"--points", " 12"}, 2, "--points  12: ожидается целое число"},
    {"BlanksAroundTheEquals",
     {"--am", "1 = 0.5"},
     2,
     "--am 1 = 0.5: ожидается K=X, K - номер трубы дрейфа от 1 до 9"},
    {"BeyondTheDoubles",
     {"--length", "1=1e400"},
     2,
     "--length 1=1e400: число вне диапазона чисел double"},
    {"LineEndInAValue",
     {"--plasma-freq", "0.5\n0.6"},
     2,
     "--plasma-freq 0.5\\n0.6: ожидается число (десятичная точка, например 0.5)"},
    {"ZeroPictureSide", {"--size", "0x10"}, 2, "--size 0x10: стороны рисунка от 1 пикселя"},
    {"PictureToStandardOutput",
     {"--png", "-"},
     2,
     "--png -: стандартный вывод только для таблиц CSV; файл с именем \"-\" задается как ./-"},
    {"BestSetToStandardOutput",
     {"--save-params", "-"},
     2,
     "--save-params -: стандартный вывод только для таблиц CSV; файл с именем \"-\" задается "
     "как ./-"},
    {"RealCount", {"--harmonics", "2.5"}, 2, "--harmonics 2.5: ожидается целое число"},
    {"TubeNumber", {"--am", "10=0.5"}, 2, "--am 10=0.5: номер трубы дрейфа должен быть от 1 до 9"},
    {"TubeMissing",
     {"--length", "5"},
     2,
     "--length 5: ожидается K=X, K - номер трубы дрейфа от 1 до 9"},
    {"MissingValue", {"--points"}, 2, "--points: не задано значение"},
    {"NoThreads", {"--threads", "0"}, 2, "--threads 0: ожидается целое число от 1 до 256"},
    {"ThreadsNotANumber",
     {"--threads", "all"},
     2,
     "--threads all: ожидается целое число от 1 до 256"},
    {"SpaceChargeModel",
     {"--space-charge", "images"},
     2,
     "--space-charge images: ожидается period, train или disks"},
    {"GraphKind", {"--graph=bars"}, 2, "--graph bars: ожидается phase, velocity, harmonics или frequency-response"},
    {"UnknownOption", {"--bogus"}, 2, "неизвестный параметр --bogus (справка: --help)"},
    {"ValueOnFlag", {"--quiet=1"}, 2, "--quiet: значение не допускается"},
    {"TwoFiles",
     {"@/a.lwf", "@/b.lwf"},
     2,
     "лишний аргумент @/b.lwf: допускается один файл параметров"},
    {"MissingFile",
     {"@/missing.lwf"},
     3,
     "@/missing.lwf: не удается прочитать файл (Нет такого файла или каталога)"},
    {"CsvInMissingFolder",
     {"--csv", "@/no/out.csv"},
     3,
     "@/no/out.csv: не удается создать файл (Нет такого файла или каталога)"},
    {"TubeNameWithALineEnd",
     {"--tube", "@/no\ntube.toml"},
     3,
     "@/no\\ntube.toml: не удается прочитать файл (Нет такого файла или каталога)"},
    {"SaveInMissingFolder",
     {"--save-params", "@/no/p.lwf"},
     3,
     "@/no/p.lwf: не удается записать файл (Нет такого файла или каталога)"},
};

class BatchRefusal : public BatchProgram, public testing::WithParamInterface<Refusal> {};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

std::string Expand(const std::string& text, const fs::path& dir) {
    std::string expanded = text;
    for (size_t at = expanded.find('@'); at != std::string::npos; at = expanded.find('@', at)) {
        expanded.replace(at, 1, dir.string());
        at += dir.string().size();
    }
    return expanded;
}

// A refused input: one line naming the option or file, its exit code, and
// nothing written (the CSV and parameter files named beside it stay absent).
TEST_P(BatchRefusal, OneLineAndNothingWritten) {
    const Refusal& refusal = GetParam();
    std::vector<std::string> args;
    if (refusal.args[0] != "--csv")
        args.insert(args.end(), {"--csv", Path("out.csv")});
    if (refusal.args[0] != "--save-params") {
        args.insert(args.end(), {"--save-params", Path("p.lwf")});
    }
    // The refused option last: a missing value must not take another option.
    for (const std::string& arg : refusal.args)
        args.push_back(Expand(arg, m_dir));
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.nExitCode, refusal.nExitCode);
    std::string message = Expand(refusal.message, m_dir);
    // The system's reason in Russian, as the line (i18n's SystemReason).
    EXPECT_EQ(outcome.err, "klystron-batch: " + message + "\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_FALSE(fs::exists(Path("out.csv")));
    EXPECT_FALSE(fs::exists(Path("p.lwf")));
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchProgram, FilesThatAreNotParameterSetsAreRefused) {
    CCalcParams params = Defaults();
    params.m_nParticles = 600;
    ASSERT_TRUE(WriteParameterFile(Path("wide.lwf"), params));
    params = Defaults();
    params.m_adLength[7] = std::nan("");
    ASSERT_TRUE(WriteParameterFile(Path("nan.lwf"), params));
    std::string random(248, '\0');
    uint32_t seed = 12345;
    for (char& c : random) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    std::ofstream(Path("random.lwf"), std::ios::binary) << random;
    std::ofstream(Path("short.lwf"), std::ios::binary) << random.substr(0, 16);
    // A trailer whose flag no longer matches its sum.
    ASSERT_TRUE(WriteParameterFile(Path("plain.lwf"), Defaults()));
    const std::string plain = ReadText(Path("plain.lwf"));
    std::string damaged = plain + std::string("\x89LWT\x01\x00\x10\x00\x00\x00\x00\x00", 12);
    damaged += std::string("\x1D\xF0\x5F\x59", 4);
    std::ofstream(Path("damaged.lwf"), std::ios::binary) << damaged;

    struct Case {
        const char* file;
        int nExitCode;
        std::string message;
    };
    const Case cases[] = {
        {"wide.lwf", 2, "Число крупных частиц: значение 600 вне диапазона [12..500]"},
        {"nan.lwf", 2, "Длина (труба дрейфа 8): значение nan не является конечным числом"},
        {"random.lwf", 2, ""},
        {"short.lwf", 3, "файл параметров неполон: 16 байт вместо 248"},
        {"damaged.lwf", 3, "настройки модели в конце файла повреждены"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // An option that would mend the field does not make the file acceptable.
        const Outcome outcome = Run({Path(c.file), "--particles", "48", "--csv", Path("out.csv")});
        EXPECT_EQ(outcome.nExitCode, c.nExitCode);
        const std::string prefix = "klystron-batch: " + Path(c.file) + ": ";
        EXPECT_EQ(outcome.err.substr(0, prefix.size()), prefix);
        if (!c.message.empty()) {
            EXPECT_EQ(outcome.err, prefix + c.message + "\n");
        }
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_FALSE(fs::exists(Path("out.csv")));
    }
}

// The disk fills up while the CSV is written (a file size limit of 1 kB stands
// in for it): the error is reported and no partial file stays.
TEST_F(BatchProgram, CsvThatCannotBeWrittenIsAnErrorAndRemoved) {
    const Outcome outcome =
        Run({"--quiet", "--csv", Path("out.csv")}, "trap '' XFSZ; ulimit -f 1; ");
    EXPECT_EQ(outcome.nExitCode, 3);
    EXPECT_EQ(outcome.err,
              "klystron-batch: " + Path("out.csv") + ": не удается записать CSV (Файл слишком велик)\n");
    EXPECT_FALSE(fs::exists(Path("out.csv")));
}

// A run that fails after the CSV file was named (the parameter file cannot be
// written; the disk fills up; the file size limit ends the process by its
// signal) leaves an existing file of that name as it was, and no temporary
// file beside it.
TEST_F(BatchProgram, FailedRunLeavesAnExistingCsvAsItWas) {
    const std::string old = "row,z\n0,0\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* shellPrefix;
        int nExitCode;
    };
    const Case cases[] = {
        {"parameter file in a missing folder",
         {"--quiet", "--csv", Path("out.csv"), "--save-params", Path("no/p.lwf")},
         "",
         3},
        {"full disk", {"--quiet", "--csv", Path("out.csv")}, "trap '' XFSZ; ulimit -f 1; ", 3},
        {"file size limit", {"--quiet", "--csv", Path("out.csv")}, "ulimit -f 1; ", 128 + SIGXFSZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(Path("out.csv"), std::ios::binary) << old;
        const Outcome outcome = Run(c.args, c.shellPrefix);
        EXPECT_EQ(outcome.nExitCode, c.nExitCode) << outcome.err;
        EXPECT_EQ(ReadText(Path("out.csv")), old);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"out.csv"});
    }
    // A folder of that name is refused before the calculation.
    fs::create_directory(Path("folder.csv"));
    const Outcome outcome = Run({"--quiet", "--csv", Path("folder.csv")});
    EXPECT_EQ(outcome.nExitCode, 3);
    EXPECT_NE(outcome.err.find(Path("folder.csv") + ": не удается создать файл ("),
              std::string::npos)
        << outcome.err;
    EXPECT_TRUE(fs::is_directory(Path("folder.csv")));
}

}  // namespace
