// klystron-batch's sweeps and optimiser run as a process: the table against the
// module's own rows, refusals before anything runs, a killed sweep keeping its
// rows, and the best set written as a parameter file.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "explore/Sweep.h"
#include "files/ParamFile.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct Outcome {
    int nExitCode = -1;
    std::string out;
    std::string err;
};

class BatchExplore : public CTempFolderTest {
protected:
    BatchExplore() : CTempFolderTest("explore") {}

    // The program and its arguments, quoted for the shell.
    static std::string Command(const std::vector<std::string>& args) {
        std::string command = Quote(KLYSTRON_BATCH);
        for (const std::string& arg : args) {
            command += ' ';
            command += Quote(arg);
        }
        return command;
    }

    Outcome Run(const std::vector<std::string>& args) const {
        std::string command = "LC_ALL=ru_RU.UTF-8 ";
        command += Command(args);
        command += " >";
        command += Quote(Path("stdout"));
        command += " 2>";
        command += Quote(Path("stderr"));
        const int status = std::system(command.c_str());
        Outcome outcome;
        outcome.nExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = ReadText(Path("stdout"));
        outcome.err = ReadText(Path("stderr"));
        fs::remove(Path("stdout"));
        fs::remove(Path("stderr"));
        return outcome;
    }

    // Starts the program, polls until ready() holds or the program ends, sends
    // it nSignal and returns its status.  Standard error goes to "stderr".
    template <class Ready>
    int RunUntil(const std::vector<std::string>& args, Ready ready, int nSignal) const {
        std::string command = "LC_ALL=ru_RU.UTF-8 exec " + Command(args);
        command += " >" + Quote(Path("stdout")) + " 2>" + Quote(Path("stderr"));
        const pid_t child = fork();
        if (child < 0)
            return -1;
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        pid_t ended = 0;
        while (!ready() && (ended = waitpid(child, &status, WNOHANG)) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ended == 0) {
            kill(child, nSignal);
            waitpid(child, &status, 0);
        }
        return status;
    }

    // Starts the program, waits until ready(pid) holds, sends nSignal and
    // gives the program a budget of 20 s to end (it should take milliseconds):
    // one still running then is killed and *pbAnswered is false.  Returns its
    // status.
    template <class Ready>
    int SignalWhen(const std::vector<std::string>& args, Ready ready, int nSignal,
                   bool* pbAnswered) const {
        std::string command = "LC_ALL=ru_RU.UTF-8 exec " + Command(args);
        command += " >" + Quote(Path("stdout")) + " 2>" + Quote(Path("stderr"));
        *pbAnswered = false;
        const pid_t child = fork();
        if (child < 0)
            return -1;
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        const auto deadline = [](int nSeconds) {
            return std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
        };
        for (const auto until = deadline(60); !ready(child);) {
            if (waitpid(child, &status, WNOHANG) != 0 || std::chrono::steady_clock::now() > until) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "the program never reached the state to signal";
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(child, nSignal);
        for (const auto until = deadline(20); std::chrono::steady_clock::now() < until;) {
            if (waitpid(child, &status, WNOHANG) == child) {
                *pbAnswered = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return status;
    }

    std::string Path(const char* name) const { return (m_dir / name).string(); }

    // The temporary file a table is written into beside an existing or new
    // target (".NAME.xxxxxxxxxxxx.tmp"), empty when there is none.
    fs::path TemporaryOf(const std::string& target) const {
        std::string prefix(1, '.');
        prefix += fs::path(target).filename().string();
        prefix += '.';
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".tmp") == 0)
                return entry.path();
        }
        return {};
    }
    // What has been written of a table so far: its temporary file while there is one.
    std::string Written(const std::string& target) const {
        const fs::path temporary = TemporaryOf(target);
        return ReadText(temporary.empty() ? fs::path(target) : temporary);
    }
};

// Each row of the table against the single run of its set (the batch
// program's CSV, another path through the program): the grid values as
// written by hand, the largest values along the last tube taken from the CSV.
TEST_F(BatchExplore, SweepTableHoldsTheSingleRunsInGridOrder) {
    const Outcome outcome =
        Run({"--resonators", "3", "--sweep", "length 1=2:20:4", "--sweep=phase 2=0:6.2832:3",
             "--objective", "i2-max", "--table", Path("t.csv"), "--save-params", Path("b.lwf")});
    ASSERT_EQ(outcome.nExitCode, 0) << outcome.err;
    const std::vector<std::string> lines = Lines(ReadText(Path("t.csv")));
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "length 1,phase 2,i2-max,z,max I1,max I2,max I3,max output,feasible");

    const char* const kLengths[] = {"2", "8", "14", "20"};
    const char* const kPhases[] = {"0", "3.1416", "6.2832"};
    double dBest = -1.0;
    std::string bestLength, bestPhase;
    for (int i = 0; i < 12; ++i) {
        const std::string length = kLengths[i / 3], phase = kPhases[i % 3];
        SCOPED_TRACE(length + ", " + phase);
        const Outcome single = Run({"--resonators", "3", "--length", "1=" + length, "--phase",
                                    "2=" + phase, "--quiet", "--csv", "-"});
        ASSERT_EQ(single.nExitCode, 0) << single.err;
        const std::vector<std::string> rows = Lines(single.out);
        // Columns row, z, output_factor, I1, I2, I3; the last tube is the second half.
        std::vector<std::vector<std::string>> cells;
        for (size_t r = 1; r < rows.size(); ++r) {
            std::vector<std::string> row;
            std::istringstream in(rows[r]);
            for (std::string cell; row.size() < 6 && std::getline(in, cell, ',');)
                row.push_back(cell);
            cells.push_back(row);
        }
        ASSERT_EQ(cells.size() % 2, 0u);
        auto largest = [&](size_t column) {
            size_t at = cells.size() / 2;
            for (size_t r = at; r < cells.size(); ++r) {
                if (std::stof(cells[r][column]) > std::stof(cells[at][column]))
                    at = r;
            }
            return at;
        };
        const size_t atI2 = largest(4);
        const std::string expected = length + "," + phase + "," + cells[atI2][4] + "," +
                                     cells[atI2][1] + "," + cells[largest(3)][3] + "," +
                                     cells[atI2][4] + "," + cells[largest(5)][5] + "," +
                                     cells[largest(2)][2] + ",1";
        EXPECT_EQ(lines[size_t(i) + 1], expected);
        if (std::stod(cells[atI2][4]) > dBest) {
            dBest = std::stod(cells[atI2][4]);
            bestLength = length;
            bestPhase = phase;
        }
    }
    // The best set, as a parameter file the window opens; the summary names it.
    CCalcParams saved{};
    ASSERT_TRUE(ReadParameterFile(Path("b.lwf"), saved));
    EXPECT_EQ(saved.m_adLength[0], std::stod(bestLength));
    EXPECT_EQ(saved.m_adPhase[1], std::stod(bestPhase));
    EXPECT_NE(outcome.out.find("Лучший набор"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find("осталось"), std::string::npos) << outcome.err;
}

// An axis ends exactly at its stop, though start + (stop − start) is not stop
// in floating point (0.3 + 0.6 = 0.8999999999999999); a -max objective over
// a tie (an unmodulated beam: every I1 is the same) reports the first row's z.
TEST_F(BatchExplore, AxisEndsAtItsStopAndATieReportsTheFirstZ) {
    ASSERT_NE(0.3 + (0.9 - 0.3), 0.9);
    const Outcome axis = Run({"--sweep", "am 1=0.3:0.9:3", "--quiet"});
    ASSERT_EQ(axis.nExitCode, 0) << axis.err;
    const std::vector<std::string> rows = Lines(axis.out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].rfind("0.3,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[3].rfind("0.9,", 0), 0u) << rows[3];

    // Without modulation every sample of the last tube holds the same I1 (of
    // the evenly spread particles): the z is that of the tube's first sample.
    const Outcome tie = Run({"--resonators", "3", "--am", "1=0", "--am", "2=0", "--length",
                             "1=5", "--length", "2=7", "--sweep", "plasma-freq=0:0:1",
                             "--objective", "i1-max", "--quiet"});
    ASSERT_EQ(tie.nExitCode, 0) << tie.err;
    const Outcome single = Run({"--resonators", "3", "--am", "1=0", "--am", "2=0", "--length",
                                "1=5", "--length", "2=7", "--plasma-freq", "0", "--quiet",
                                "--csv", "-"});
    ASSERT_EQ(single.nExitCode, 0);
    const std::vector<std::string> csv = Lines(single.out);
    // The first row of the last tube: row (points) of 2 × points.
    const std::string firstOfLastTube = csv[1 + (csv.size() - 1) / 2];
    const std::string z = firstOfLastTube.substr(firstOfLastTube.find(',') + 1,
                                                 firstOfLastTube.find(',', firstOfLastTube.find(',') + 1) -
                                                     firstOfLastTube.find(',') - 1);
    const std::vector<std::string> tieRows = Lines(tie.out);
    ASSERT_EQ(tieRows.size(), 2u);
    std::vector<std::string> cells;
    std::istringstream in(tieRows[1]);
    for (std::string cell; std::getline(in, cell, ',');)
        cells.push_back(cell);
    ASSERT_GE(cells.size(), 3u);
    EXPECT_EQ(cells[2], z) << "z of the first of equal values; row: " << tieRows[1];
}

TEST_F(BatchExplore, TableOnStandardOutputAndSetsFromCsv) {
    { std::ofstream(Path("sets.csv")) << "am 1,plasma-freq\n0.1,0\n0.3,0.5\n"; }
    const Outcome outcome =
        Run({"--sets", Path("sets.csv"), "--objective", "output-end", "--quiet"});
    ASSERT_EQ(outcome.nExitCode, 0) << outcome.err;
    const std::vector<std::string> lines = Lines(outcome.out);
    ASSERT_EQ(lines.size(), 3u) << outcome.out;
    EXPECT_EQ(lines[0], "am 1,plasma-freq,output-end,max I1,max I2,max I3,max output,feasible");
    EXPECT_EQ(lines[1].rfind("0.1,0,", 0), 0u);
    EXPECT_EQ(lines[2].rfind("0.3,0.5,", 0), 0u);
    EXPECT_EQ(outcome.err, "") << "--quiet";
}

TEST_F(BatchExplore, BadInputRefusedWithOneLineBeforeAnythingRuns) {
    { std::ofstream(Path("bad.csv")) << "am 1\n0.5\n1.5\n"; }
    const std::vector<std::vector<std::string>> kCases = {
        {"--sweep", "lenght 1=1:2:3"},
        {"--sweep", "am 1=0:2:3"},
        {"--sweep", "length 1=1:2:0"},
        {"--sweep", "am 1=0:1:1001", "--sweep", "length 1=1:2:1000"},
        {"--sweep", "length 2=1:2:3"},
        {"--sweep", "am 1=0:1:3", "--objective", "i4-max"},
        {"--sweep", "am 1=0:1:3", "--objective", "best"},
        {"--sweep", "am 1=0:1:3", "--optimise", "--vary", "am 1"},
        {"--sets", Path("bad.csv")},
        {"--optimise", "--vary", "plasma-freq=0:3"},
        {"--optimise", "--vary", "am 1", "--algorithm", "direct"},
        {"--optimise", "--vary", "am 1", "--evaluations", "0"},
        {"--optimise"},
        {"--vary", "am 1"},
        {"--table", Path("t.csv")},
        {"--sweep", "am 1=0:1:3", "--table", ""},
        {"--sweep", "am 1=0.5 :1:3"},
        {"--sweep", "am 1=0:1: 3"},
        {"--sweep", "length 1=1e400:2:3"},
        {"--sweep", "phase 1=-1e308:1e308:3"},
        {"--optimise", "--vary", "phase 1=-1e308:1e308"},
        {"--optimise", "--vary", "am 1", "--evaluations", "10 "},
        {"--optimise", "--vary", "am 1", "--tolerance", "1e-6\n"},
    };
    for (std::vector<std::string> args : kCases) {
        std::string joined;
        for (const std::string& arg : args)
            joined += arg + " ";
        SCOPED_TRACE(joined);
        args.push_back("--table");
        args.push_back(Path("t.csv"));
        if (joined.find("--optimise") != std::string::npos) {
            args.resize(args.size() - 2);
            args.push_back("--history");
            args.push_back(Path("t.csv"));
        }
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.nExitCode, 2);
        EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
        EXPECT_EQ(outcome.err.rfind("klystron-batch: ", 0), 0u) << outcome.err;
        EXPECT_FALSE(fs::exists(Path("t.csv")));
        EXPECT_EQ(outcome.out, "");
    }
    // The messages say what is wrong with the number.
    EXPECT_NE(Run({"--sweep", "length 1=1e400:2:3"}).err.find("вне диапазона чисел double"),
              std::string::npos);
    { std::ofstream(Path("huge.csv")) << "am 1\n0.5\n1e400\n"; }
    EXPECT_EQ(Run({"--sets", Path("huge.csv")}).err,
              "klystron-batch: " + Path("huge.csv") +
                  ": строка 3: am 1: число \"1e400\" вне диапазона чисел double\n");
    fs::remove(Path("huge.csv"));
    EXPECT_NE(Run({"--optimise", "--vary", "phase 1=-1e308:1e308"}).err.find("слишком далеки"),
              std::string::npos);
    // Every output is opened before anything runs: a folder, or a name in a
    // folder that does not exist, is refused at once (exit 3, nothing made,
    // no set run: no progress line).
    for (const std::string& target : {Path("no-such-folder/x.csv"), m_dir.string()}) {
        for (const char* option : {"--save-params", "--history", "--table"}) {
            SCOPED_TRACE(std::string(option) + " " + target);
            std::vector<std::string> args = {option, target};
            if (std::string(option) == "--history") {
                args.insert(args.end(), {"--optimise", "--vary", "am 1", "--save-params",
                                         Path("b.lwf"), "--evaluations", "20"});
            } else {
                args.insert(args.end(), {"--sweep", "am 1=0:1:30"});
                args.insert(args.end(), {option == std::string("--table") ? "--save-params"
                                                                          : "--table",
                                         option == std::string("--table") ? Path("b.lwf")
                                                                          : Path("t.csv")});
            }
            const Outcome outcome = Run(args);
            EXPECT_EQ(outcome.nExitCode, 3);
            // The system's reason, in the language of the locale.
            EXPECT_EQ(outcome.err.rfind("klystron-batch: " + target + ": не удается создать файл (",
                                        0),
                      0u)
                << outcome.err;
            EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
            EXPECT_FALSE(fs::exists(Path("t.csv")));
            EXPECT_FALSE(fs::exists(Path("b.lwf")));
            for (const auto& entry : fs::directory_iterator(m_dir))
                EXPECT_EQ(entry.path().filename(), "bad.csv") << "nothing else left";
        }
    }
}

// A SIGKILL leaves the old table as it was and, beside it, the temporary
// file with every row flushed so far.
TEST_F(BatchExplore, KilledSweepKeepsTheRowsDone) {
    const std::string table = Path("t.csv");
    std::ofstream(table) << "old\n";
    // Wait for the header and two rows, then kill without warning.
    const int status = RunUntil(
        {"--particles", "300", "--points", "200", "--resonators", "4", "--threads", "1", "--sweep",
         "am 1=0.1:0.5:400", "--table", table},
        [&] { return Lines(Written(table)).size() >= 3; }, SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status))
        << "the sweep ended before it was killed: " << ReadText(Path("stderr"));
    EXPECT_EQ(ReadText(table), "old\n");
    ASSERT_FALSE(TemporaryOf(table).empty());
    const std::string text = Written(table);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 3u);
    ASSERT_LT(lines.size(), 401u);
    EXPECT_EQ(text.back(), '\n') << "rows are written whole";
    EXPECT_EQ(lines[1].rfind("0.1,", 0), 0u) << lines[1];
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(lines[i].size() - 2), ",1") << lines[i];
}

TEST_F(BatchExplore, InterruptedSweepReportsItsBestThenEndsByTheSignal) {
    const std::string table = Path("t.csv");
    const int status = RunUntil(
        {"--particles", "300", "--points", "200", "--resonators", "4", "--threads", "1", "--sweep",
         "am 1=0.1:0.5:400", "--table", table, "--save-params", Path("best.lwf")},
        [&] { return Lines(Written(table)).size() >= 3; }, SIGTERM);
    ASSERT_TRUE(WIFSIGNALED(status)) << ReadText(Path("stderr"));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // The rows done are renamed over the target when the signal stops the sweep.
    EXPECT_TRUE(TemporaryOf(table).empty());
    const std::vector<std::string> lines = Lines(ReadText(table));
    EXPECT_GE(lines.size(), 3u);
    EXPECT_LT(lines.size(), 401u);
    const std::string out = ReadText(Path("stdout"));
    EXPECT_NE(out.find("Лучший набор"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(Path("best.lwf")));
    EXPECT_NE(ReadText(Path("stderr")).find("прервано: рассчитано наборов"), std::string::npos);
}

TEST_F(BatchExplore, SweepStoppedBeforeAnySetEndedClaimsNoInfeasibleSets) {
    const std::string table = Path("t.csv");
    // The header is written once the handlers are in place; a set takes far
    // longer than a poll.
    const int status = RunUntil(
        {"--particles", "500", "--points", "400", "--resonators", "4", "--threads", "1", "--sweep",
         "am 1=0.1:0.5:400", "--table", table, "--save-params", Path("best.lwf")},
        [&] { return !Lines(Written(table)).empty(); }, SIGINT);
    ASSERT_TRUE(WIFSIGNALED(status)) << ReadText(Path("stderr"));
    const std::string out = ReadText(Path("stdout"));
    ASSERT_EQ(Lines(ReadText(table)).size(), 1u) << "a set ended before the signal";
    EXPECT_EQ(out, "Ни один набор не рассчитан\n");
    EXPECT_NE(ReadText(Path("stderr")).find("не записан, ни один набор не рассчитан"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(Path("best.lwf")));
}

TEST_F(BatchExplore, InterruptedOptimisationWritesWhatIsDoneThenEndsByTheSignal) {
    const std::string history = Path("h.csv");
    const int status = RunUntil(
        {"--particles", "300", "--points", "200", "--resonators", "4", "--optimise", "--vary",
         "length 1=1:20", "--evaluations", "100", "--history", history, "--save-params",
         Path("best.lwf")},
        [&] { return ReadText(Path("stderr")).find("Вычисления") != std::string::npos; }, SIGINT);
    ASSERT_TRUE(WIFSIGNALED(status)) << ReadText(Path("stderr"));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    const std::vector<std::string> lines = Lines(ReadText(history));
    // The progress line came at the tenth evaluation.
    EXPECT_GE(lines.size(), 11u);
    EXPECT_LT(lines.size(), 101u);
    EXPECT_TRUE(fs::exists(Path("best.lwf")));
    EXPECT_NE(ReadText(Path("stderr")).find("прервано после"), std::string::npos);
}

TEST_F(BatchExplore, OptimiseWritesTheHistoryAndTheBestSet) {
    const std::vector<std::string> args = {"--resonators",
                                           "3",
                                           "--optimise",
                                           "--vary",
                                           "length 1=1:20",
                                           "--vary",
                                           "phase 2",
                                           "--objective",
                                           "i1-end",
                                           "--algorithm",
                                           "crs2+sbplx",
                                           "--seed",
                                           "3",
                                           "--evaluations",
                                           "60",
                                           "--history",
                                           Path("h.csv"),
                                           "--save-params",
                                           Path("best.lwf"),
                                           "--quiet"};
    const Outcome first = Run(args);
    ASSERT_EQ(first.nExitCode, 0) << first.err;
    const std::string history = ReadText(Path("h.csv"));
    const std::vector<std::string> lines = Lines(history);
    ASSERT_GE(lines.size(), 10u);
    ASSERT_LE(lines.size(), 61u);
    EXPECT_EQ(lines[0],
              "evaluation,stage,length 1,phase 2,i1-end,max I1,max I2,max I3,max output,feasible");
    EXPECT_EQ(lines[1].rfind("1,global,", 0), 0u);
    EXPECT_NE(history.find(",local,"), std::string::npos);
    // The best row of the history is the set saved and the one printed.
    size_t nBest = 0;
    double dBest = -1.0;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> cells;
        std::istringstream in(lines[i]);
        for (std::string cell; std::getline(in, cell, ',');)
            cells.push_back(cell);
        if (cells.back() == "1" && std::stod(cells[4]) > dBest) {
            dBest = std::stod(cells[4]);
            nBest = i;
        }
    }
    ASSERT_GT(nBest, 0u);
    std::istringstream best(lines[nBest]);
    std::string index, stage, length, phase;
    std::getline(best, index, ',');
    std::getline(best, stage, ',');
    std::getline(best, length, ',');
    std::getline(best, phase, ',');
    CCalcParams saved{};
    ASSERT_TRUE(ReadParameterFile(Path("best.lwf"), saved));
    EXPECT_EQ(saved.m_adLength[0], std::stod(length));
    EXPECT_EQ(saved.m_adPhase[1], std::stod(phase));
    EXPECT_NE(first.out.find("вычисление " + index + " из"), std::string::npos) << first.out;

    // The same command gives the same history, on any number of threads.
    std::vector<std::string> again = args;
    again.push_back("--threads");
    again.push_back("3");
    ASSERT_EQ(Run(again).nExitCode, 0);
    EXPECT_EQ(ReadText(Path("h.csv")), history);
}

// /proc of a process: the kernel function it sleeps in, and the processor
// time it has used (clock ticks).
std::string SleepsIn(pid_t pid) {
    return ReadText("/proc/" + std::to_string(pid) + "/wchan");
}
long long CpuTicks(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long nUser = 0, nSystem = 0;
    for (int k = 3; k <= 15 && in >> field; ++k) {
        if (k == 14)
            nUser = std::stoll(field);
        if (k == 15)
            nSystem = std::stoll(field);
    }
    return nUser + nSystem;
}

// The first signal is acted on while the program waits for the reader of a
// FIFO named as an output, or for the writer of one named by --sets, before
// anything ran: it ends by the signal at once and leaves no temporary file.
TEST_F(BatchExplore, FirstSignalEndsAWaitForAFifosReader) {
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        int nSignal;
    } cases[] = {
        {{"--sweep", "am 1=0:1:3", "--table", fifo}, SIGINT},
        {{"--sweep", "am 1=0:1:3", "--table", Path("t.csv"), "--save-params", fifo}, SIGTERM},
        {{"--optimise", "--vary", "am 1", "--history", fifo}, SIGHUP},
        {{"--table", Path("t.csv"), "--sets", fifo}, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 2] + " with signal " + std::to_string(c.nSignal));
        bool bAnswered = false;
        const int status = SignalWhen(
            c.args, [](pid_t pid) { return SleepsIn(pid) == "wait_for_partner"; }, c.nSignal,
            &bAnswered);
        EXPECT_TRUE(bAnswered) << "still waiting 20 s after the signal";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.nSignal) << status;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(m_dir))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"fifo", "stderr", "stdout"}));
    }
}

// The up-front check of a grid of 2^31 sets takes minutes; the first signal
// stops it, and the program ends by the signal with nothing run.
TEST_F(BatchExplore, FirstSignalStopsTheCheckOfAHugeSweep) {
    bool bAnswered = false;
    const int status = SignalWhen(
        {"--sweep", "am 1=0:1:2147483647", "--force", "--table", Path("t.csv"), "--threads",
         "1"},
        [](pid_t pid) { return CpuTicks(pid) >= 30; }, SIGINT, &bAnswered);
    EXPECT_TRUE(bAnswered) << "still checking 20 s after the signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_FALSE(fs::exists(Path("t.csv")));
    EXPECT_EQ(ReadText(Path("stdout")), "");
}

// A table replaces an old one as every other output does: only when it is
// complete (a full disk leaves the old table and says why), without the old
// file's setuid bit.
TEST_F(BatchExplore, TableFollowsTheSavingRules) {
    const std::string table = Path("t.csv");
    std::ofstream(table) << "old\n";
    ASSERT_EQ(chmod(table.c_str(), 04755), 0);
    const Outcome done = Run({"--sweep", "am 1=0:1:5", "--table", table, "--quiet"});
    ASSERT_EQ(done.nExitCode, 0) << done.err;
    EXPECT_EQ(Lines(ReadText(table)).size(), 6u);
    struct stat status = {};
    ASSERT_EQ(stat(table.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);

    if (std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "no private mount namespace here (needs root)";
    // A file system of 64 KiB of which the old table fills all but a page;
    // the new one, some 14 KB, cannot fit.
    const fs::path disk = m_dir / "disk";
    fs::create_directory(disk);
    const fs::path target = disk / "t.csv";
    {
        std::ofstream script(m_dir / "run.sh");
        script << "mount -t tmpfs -o size=64k tmpfs '" << disk.string() << "' || exit 99\n"
               << "head -c 60000 /dev/zero > '" << target.string() << "'\n"
               << "LC_ALL=C.UTF-8 " << Command({"--sweep", "am 1=0:1:200", "--table",
                                                 target.string(), "--quiet"})
               << " 2>'" << Path("stderr") << "'\n"
               << "code=$?\n"
               << "wc -c < '" << target.string() << "' > '" << Path("size") << "'\n"
               << "ls -A '" << disk.string() << "' > '" << Path("listing") << "'\n"
               << "exit $code\n";
    }
    const int status2 = std::system(("unshare -m sh '" + Path("run.sh") + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status2));
    EXPECT_EQ(WEXITSTATUS(status2), 3) << ReadText(Path("stderr"));
    EXPECT_EQ(ReadText(Path("stderr")),
              "klystron-batch: " + target.string() +
                  ": не удается записать таблицу (На устройстве не осталось свободного места)\n");
    EXPECT_EQ(ReadText(Path("size")), "60000\n") << "the old table stays";
    EXPECT_EQ(ReadText(Path("listing")), "t.csv\n") << "no temporary file left";
}

}  // namespace
