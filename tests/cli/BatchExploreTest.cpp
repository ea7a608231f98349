// klystron-batch's sweeps and optimiser run as a process: the table against the
// module's own rows, refusals before anything runs, a killed sweep keeping its
// rows, and the best set written as a parameter file.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

    std::string Path(const char* name) const { return (m_dir / name).string(); }
};

TEST_F(BatchExplore, SweepTableHoldsTheModulesRowsInGridOrder) {
    const Outcome outcome =
        Run({"--resonators", "3", "--sweep", "length 1=2:20:4", "--sweep=phase 2=0:6.2832:3",
             "--objective", "i2-max", "--table", Path("t.csv"), "--save-params", Path("b.lwf")});
    ASSERT_EQ(outcome.nExitCode, 0) << outcome.err;
    const std::vector<std::string> lines = Lines(ReadText(Path("t.csv")));
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "length 1,phase 2,i2-max,z,max I1,max I2,max I3,max output,feasible");

    CExploreProblem problem;
    SetDefaultParams(problem.m_base);
    problem.m_base.m_nResonators = 3;
    CSweepSets sets;
    std::string error;
    sets.m_axes.resize(2);
    ASSERT_TRUE(ParseSweepAxis("length 1=2:20:4", sets.m_axes[0], error));
    ASSERT_TRUE(ParseSweepAxis("phase 2=0:6.2832:3", sets.m_axes[1], error));
    problem.m_variables = SweepVariables(sets);
    ASSERT_TRUE(ParseObjective("i2-max", problem.m_objective, error));
    double dBest = -1.0;
    CCalcParams best{};
    for (int64_t i = 0; i < 12; ++i) {
        const CEvaluation evaluation = EvaluateSet(problem, SweepSetValues(sets, i), {});
        EXPECT_EQ(lines[size_t(i) + 1] + "\n", SweepTableRow(problem, evaluation)) << i;
        if (evaluation.m_bFeasible && evaluation.m_dFigure > dBest) {
            dBest = evaluation.m_dFigure;
            best = ApplyExploreValues(problem, evaluation.m_adValues);
        }
    }
    // The best set, as a parameter file the window opens; the summary names it.
    CCalcParams saved{};
    ASSERT_TRUE(ReadParameterFile(Path("b.lwf"), saved));
    EXPECT_EQ(saved.m_adLength[0], best.m_adLength[0]);
    EXPECT_EQ(saved.m_adPhase[1], best.m_adPhase[1]);
    EXPECT_NE(outcome.out.find("Лучший набор"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find("осталось"), std::string::npos) << outcome.err;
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
    // A file written at the end into a folder that does not exist: refused
    // before the sets run (exit 3, the table not made).
    for (const char* option : {"--save-params", "--history"}) {
        SCOPED_TRACE(option);
        const bool bOptimise = std::string(option) == "--history";
        std::vector<std::string> args = {option, Path("no-such-folder/x.csv")};
        if (bOptimise) {
            args.insert(args.end(), {"--optimise", "--vary", "am 1"});
        } else {
            args.insert(args.end(), {"--sweep", "am 1=0:1:3", "--table", Path("t.csv")});
        }
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.nExitCode, 3);
        EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
        EXPECT_NE(outcome.err.find("no-such-folder/x.csv: "), std::string::npos) << outcome.err;
        EXPECT_FALSE(fs::exists(Path("t.csv")));
    }
}

TEST_F(BatchExplore, KilledSweepKeepsTheRowsDone) {
    const std::string table = Path("t.csv");
    // Wait for the header and two rows, then kill without warning.
    const int status = RunUntil(
        {"--particles", "300", "--points", "200", "--resonators", "4", "--threads", "1", "--sweep",
         "am 1=0.1:0.5:400", "--table", table},
        [&] { return Lines(ReadText(table)).size() >= 3; }, SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status))
        << "the sweep ended before it was killed: " << ReadText(Path("stderr"));
    const std::string text = ReadText(table);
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
        [&] { return Lines(ReadText(table)).size() >= 3; }, SIGTERM);
    ASSERT_TRUE(WIFSIGNALED(status)) << ReadText(Path("stderr"));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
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
        [&] { return !Lines(ReadText(table)).empty(); }, SIGINT);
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

}  // namespace
