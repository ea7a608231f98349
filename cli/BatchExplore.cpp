#include "BatchExplore.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "BatchOutput.h"
#include "files/FileWrite.h"
#include "files/ParamFile.h"
#include "model/NumberText.h"
#include "i18n/Translate.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_FILE = 3;
constexpr int EXIT_OUT_OF_MEMORY = 4;

int Fail(int nCode, const std::string& message) {
    std::fprintf(stderr, "klystron-batch: %s\n", OneLine(message).c_str());
    return nCode;
}

std::string FormatDuration(double dSeconds) {
    const long nSeconds = long(std::lround(std::max(0.0, dSeconds)));
    if (nSeconds >= 3600)
        return FormatPrintf("%ld:%02ld:%02ld", nSeconds / 3600, nSeconds / 60 % 60, nSeconds % 60);
    return FormatPrintf("%ld:%02ld", nSeconds / 60, nSeconds % 60);
}

// Progress on standard error with the time left estimated from the time each
// run took so far: redrawn in place on a terminal, otherwise a line at every
// tenth, so that logs stay short.
class CExploreProgressLine {
public:
    CExploreProgressLine(std::FILE* out, bool bQuiet)
        : m_pOut(out),
          m_bQuiet(bQuiet),
          m_bTerminal(isatty(fileno(out)) != 0),
          m_start(std::chrono::steady_clock::now()) {}

    void Show(const char* what, int64_t nDone, int64_t nTotal, const std::string& extra) {
        if (m_bQuiet || nTotal <= 0)
            return;
        const int nPercent = int(nDone * 100 / nTotal);
        const double dElapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        const std::string left =
            nDone > 0 ? FormatDuration(dElapsed * double(nTotal - nDone) / double(nDone)) : "?";
        const std::string text =
            FormatPrintf(Tr("%s %lld из %lld (%d%%), осталось %s"), what, (long long)nDone,
                         (long long)nTotal, nPercent, left.c_str()) +
            extra;
        if (m_bTerminal) {
            if (nPercent == m_nShownPercent && nDone != nTotal && dElapsed - m_dShownAt < 0.5)
                return;
            std::fprintf(m_pOut, "\r%s\033[K", text.c_str());
            m_bOpen = true;
            m_dShownAt = dElapsed;
        } else if (nPercent / 10 > m_nShownPercent / 10 || m_nShownPercent < 0) {
            if (nPercent < 10 && nDone != nTotal) {
                m_nShownPercent = std::max(m_nShownPercent, 0);
                return;
            }
            std::fprintf(m_pOut, "%s\n", text.c_str());
        } else {
            return;
        }
        m_nShownPercent = nPercent;
        std::fflush(m_pOut);
    }

    void End() {
        if (m_bOpen)
            std::fputc('\n', m_pOut);
        m_bOpen = false;
        std::fflush(m_pOut);
    }

private:
    std::FILE* m_pOut;
    bool m_bQuiet;
    bool m_bTerminal;
    std::chrono::steady_clock::time_point m_start;
    int m_nShownPercent = -1;
    double m_dShownAt = -1.0;
    bool m_bOpen = false;
};

// Ctrl-C (SIGINT), SIGTERM and SIGHUP stop a sweep or an optimisation the
// way the cancel flag stops it: the runs in flight end between rows, the
// table, the history and the best set so far are written, and the program then
// ends by the signal.  A second signal ends it at once.
//
// While the files are opened before the run (a FIFO waits there for its
// reader) nothing has been done that could be kept, so the first signal ends
// the program at once too.
std::atomic<bool> g_bStopRequested{false};
std::atomic<bool> g_bEndAtOnce{false};
volatile std::sig_atomic_t g_nStopSignal = 0;
static_assert(std::atomic<bool>::is_always_lock_free, "read from signal handlers");

extern "C" void OnStopSignal(int nSignal) {
    if (g_nStopSignal != 0 || g_bEndAtOnce.load()) {
        RemoveTemporaryFilesNow();  // a table, a history or a best set half-written
        std::signal(nSignal, SIG_DFL);
        std::raise(nSignal);
        return;
    }
    g_nStopSignal = nSignal;
    g_bStopRequested.store(true);
}

class CStopOnSignals {
public:
    CStopOnSignals() {
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            m_previous[i] = std::signal(kSignals[i], OnStopSignal);
            // A signal ignored by the caller (nohup) stays ignored.
            if (m_previous[i] == SIG_IGN)
                std::signal(kSignals[i], SIG_IGN);
        }
    }
    ~CStopOnSignals() {
        for (size_t i = 0; i < std::size(kSignals); ++i)
            std::signal(kSignals[i], m_previous[i] == SIG_ERR ? SIG_DFL : m_previous[i]);
    }
    CStopOnSignals(const CStopOnSignals&) = delete;
    CStopOnSignals& operator=(const CStopOnSignals&) = delete;

private:
#ifdef SIGHUP
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
#else
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
#endif
    void (*m_previous[std::size(kSignals)])(int) = {};
};

// While nothing has run (the sets read and checked: a FIFO named by --sets
// waits for its writer, a long list takes a while), nothing could be kept
// either: the first signal ends the program at once.
class CEndAtOnceMeanwhile {
public:
    CEndAtOnceMeanwhile() { g_bEndAtOnce.store(true); }
    ~CEndAtOnceMeanwhile() { g_bEndAtOnce.store(false); }
    CEndAtOnceMeanwhile(const CEndAtOnceMeanwhile&) = delete;
    CEndAtOnceMeanwhile& operator=(const CEndAtOnceMeanwhile&) = delete;
};

// One output of a sweep or an optimisation ("-": standard output), by the
// rules of files/FileWrite.h.  Rows are flushed one by one into a temporary
// file beside an existing regular target, which is renamed over it at the
// end, also when a signal stopped the run: a stopped sweep keeps every row
// done, and a failed write leaves the old file as it was.  A SIGKILL leaves
// the old file and, beside it, the temporary file ".NAME.xxxxxxxxxxxx.tmp"
// with the rows flushed so far.
class CExploreOutput {
public:
    bool Given() const { return !m_name.empty(); }
    bool ToStdout() const { return m_name == "-"; }
    const std::string& Name() const { return m_name; }
    std::string Shown() const { return ToStdout() ? Tr("стандартный вывод") : m_name; }

    // False with "NAME: не удается создать файл (reason)".
    bool Open(const std::string& name, std::string& error) {
        m_name = name;
        if (ToStdout() || m_file.Open(name))
            return true;
        error = name + Tr(": не удается создать файл (") + SystemReason(errno) + ")";
        return false;
    }
    std::FILE* File() const { return ToStdout() ? stdout : m_file.File(); }

    // Writes and flushes; after a failure nothing more is written.
    bool Write(const void* data, size_t size) {
        if (m_nError != 0)
            return false;
        errno = 0;
        if (std::fwrite(data, 1, size, File()) != size || std::fflush(File()) != 0)
            m_nError = errno != 0 ? errno : EIO;
        return m_nError == 0;
    }
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }

    // Ends the file; false with "NAME: не удается записать WHAT (reason)".
    bool Commit(const char* what, std::string& error) {
        if (m_nError == 0 && !ToStdout() && !m_file.Commit())
            m_nError = errno != 0 ? errno : EIO;
        if (m_nError != 0) {
            m_file.Discard();
            error = Shown() + Tr(": не удается записать ") + what + " (" + SystemReason(m_nError) +
                    ")";
        }
        return m_nError == 0;
    }
    void Discard() { m_file.Discard(); }

private:
    std::string m_name;
    CReplacingFile m_file;
    int m_nError = 0;
};

// Every output of a run is opened before the run: a name that cannot be made
// is told before anything runs, and the waits for readers of FIFOs happen
// here, where the first signal ends the program at once.  Returns 0 when all
// are open, -1 when a signal came (the caller ends by it), else the exit code.
int OpenExploreOutputs(std::initializer_list<std::pair<const std::optional<std::string>*,
                                                       CExploreOutput*>> outputs) {
    g_bEndAtOnce.store(true);
    // A signal that came before is acted on here; one that comes now ends
    // the program in the handler.
    if (g_bStopRequested.load()) {
        g_bEndAtOnce.store(false);
        return -1;
    }
    std::string error;
    for (const auto& [name, output] : outputs) {
        if (*name && !output->Open(**name, error)) {
            g_bEndAtOnce.store(false);
            return Fail(EXIT_FILE, error);
        }
    }
    g_bEndAtOnce.store(false);
    return 0;
}

std::string DescribeValues(const CExploreProblem& problem, const CEvaluation& evaluation) {
    std::string text;
    for (size_t i = 0; i < problem.m_variables.size(); ++i) {
        text += "  " + ExploreVariableName(problem.m_variables[i]) + " = " +
                FormatPrintf("%.10g", evaluation.m_adValues[i]) + "\n";
    }
    text += "  " + ObjectiveName(problem.m_objective) + " = " +
            FormatPrintf("%.6g", evaluation.m_dFigure);
    if (problem.m_objective.m_bMax)
        text += FormatPrintf(Tr(" при z = %.6g"), evaluation.m_dZ);
    return text + "\n";
}

bool ReadWholeFile(const std::string& name, std::string& text) {
    std::FILE* file = OpenFile(name, "rb");
    if (file == nullptr)
        return false;
    char buffer[65536];
    size_t nRead = 0;
    while ((nRead = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, nRead);
    const bool bOk = std::ferror(file) == 0;
    std::fclose(file);
    return bOk;
}

// nDone: the sets run to their end; bFound: one of them was feasible.  Without
// one the file opened for it is discarded (an existing file stays as it was).
int SaveBest(CExploreOutput& bestFile, int64_t nDone, bool bFound, const CCalcInput& best) {
    if (!bestFile.Given())
        return 0;
    if (!bFound) {
        bestFile.Discard();
        std::fprintf(stderr, Tr("klystron-batch: %s: не записан, %s\n"), OneLine(bestFile.Name()).c_str(),
                     nDone == 0 ? Tr("ни один набор не рассчитан") : Tr("допустимого набора нет"));
        return 0;
    }
    const std::vector<unsigned char> bytes = ParameterFileBytes(best.m_params, best.m_settings);
    std::string error;
    (void)bestFile.Write(bytes.data(), bytes.size());
    if (!bestFile.Commit(Tr("файл"), error))
        return Fail(EXIT_FILE, error);
    return 0;
}

int RunSweepCommand(const CBatchExploreOptions& explore, CExploreProblem& problem,
                    const CExploreOptions& runOptions,
                    const std::optional<std::string>& saveParamsFile, bool bQuiet) {
    CSweepSets sets;
    std::string error;
    std::optional<CEndAtOnceMeanwhile> endAtOnce(std::in_place);
    if (explore.m_setsFile) {
        std::string text;
        if (!ReadWholeFile(*explore.m_setsFile, text)) {
            return Fail(EXIT_FILE, *explore.m_setsFile + Tr(": не удается прочитать файл (") +
                                       SystemReason(errno) + ")");
        }
        if (!ParseSweepSetsCsv(text, problem.m_variables, sets.m_list, error))
            return Fail(EXIT_USAGE, *explore.m_setsFile + ": " + error);
    } else {
        sets.m_axes = explore.m_axes;
        problem.m_variables = SweepVariables(sets);
    }
    if (!CheckExploreProblem(problem, error) ||
        !CheckSweep(problem, sets, explore.m_bForce, error, &g_bStopRequested)) {
        if (g_bStopRequested.load())
            return 0;  // stopped while the sets were checked: nothing ran
        return Fail(EXIT_USAGE, error);
    }
    endAtOnce.reset();

    CExploreOutput table, bestFile;
    const std::optional<std::string> tableName = explore.m_tableFile.value_or("-");
    if (const int nCode = OpenExploreOutputs({{&tableName, &table}, {&saveParamsFile, &bestFile}});
        nCode != 0)
        return nCode < 0 ? 0 : nCode;
    bool bWritten = table.Write(SweepTableHeader(problem));
    CExploreProgressLine progressLine(stderr, bQuiet);
    const CSweepSummary summary = RunSweep(
        problem, sets, runOptions,
        [&](int64_t, const CEvaluation& evaluation) {
            bWritten = bWritten && table.Write(SweepTableRow(problem, evaluation));
            return bWritten;
        },
        [&](int64_t nDone, int64_t nTotal) { progressLine.Show(Tr("Наборы"), nDone, nTotal, ""); });
    progressLine.End();
    if (summary.m_nOutcome == EXPLORE_CANCELLED && bWritten) {
        std::fprintf(stderr, Tr("klystron-batch: прервано: рассчитано наборов %lld из %lld\n"),
                     (long long)summary.m_nDone, (long long)SweepSetCount(sets));
    }
    if (!table.Commit(Tr("таблицу"), error))
        return Fail(EXIT_FILE, error);
    if (summary.m_nOutcome == EXPLORE_OUT_OF_MEMORY)
        return Fail(EXIT_OUT_OF_MEMORY, std::string(Tr(STATUS_OUT_OF_MEMORY.data())));

    // The best set goes where the table does not.
    std::FILE* report = table.ToStdout() ? stderr : stdout;
    if (summary.m_nDone == 0) {
        std::fputs(Tr("Ни один набор не рассчитан\n"), report);
    } else if (summary.m_nBest < 0 && summary.m_nOutcome == EXPLORE_COMPLETE) {
        std::fputs(Tr("Допустимых наборов нет: частицы останавливаются в каждом\n"), report);
    } else if (summary.m_nBest < 0) {
        std::fprintf(report, Tr("Допустимых наборов нет среди %lld рассчитанных\n"),
                     (long long)summary.m_nDone);
    } else if (!table.ToStdout() || !bQuiet) {
        std::fprintf(report, Tr("Лучший набор: %lld из %lld\n%s"), (long long)summary.m_nBest + 1,
                     (long long)SweepSetCount(sets),
                     DescribeValues(problem, summary.m_best).c_str());
    }
    if (std::fflush(report) != 0)
        return Fail(EXIT_FILE, Tr("стандартный вывод: ошибка записи"));
    return SaveBest(bestFile, summary.m_nDone, summary.m_nBest >= 0,
                    ApplyExploreInput(problem, summary.m_best.m_adValues));
}

int RunOptimiseCommand(const CBatchExploreOptions& explore, CExploreProblem& problem,
                       const CExploreOptions& runOptions,
                       const std::optional<std::string>& saveParamsFile, bool bQuiet) {
    problem.m_variables = explore.m_vary;
    std::string error;
    if (!CheckExploreProblem(problem, error))
        return Fail(EXIT_USAGE, error);
    CExploreOutput history, bestFile;
    if (const int nCode = OpenExploreOutputs(
            {{&explore.m_historyFile, &history}, {&saveParamsFile, &bestFile}});
        nCode != 0)
        return nCode < 0 ? 0 : nCode;
    if (history.Given())
        (void)history.Write(HistoryTableHeader(problem));
    CExploreProgressLine progressLine(stderr, bQuiet);
    const std::string objectiveName = ObjectiveName(problem.m_objective);
    const COptimiseResult result = RunOptimisation(
        problem, explore.m_settings, runOptions,
        [&](int64_t nDone, int64_t nBudget, const CEvaluation& last, double dBest) {
            if (history.Given())
                (void)history.Write(HistoryTableRow(problem, nDone, last));
            progressLine.Show(Tr("Вычисления"), nDone, nBudget,
                              std::isnan(dBest)
                                  ? std::string()
                                  : Tr(", лучшее ") + objectiveName + FormatPrintf(" = %.6g", dBest));
        });
    progressLine.End();
    if (result.m_nOutcome == EXPLORE_CANCELLED) {
        std::fprintf(stderr, Tr("klystron-batch: прервано после %zu вычислений из %lld\n"),
                     result.m_history.size(), (long long)explore.m_settings.m_nEvaluations);
    }
    if (result.m_nOutcome == EXPLORE_OUT_OF_MEMORY)
        return Fail(EXIT_OUT_OF_MEMORY, std::string(Tr(STATUS_OUT_OF_MEMORY.data())));

    if (history.Given() && !history.Commit(Tr("историю"), error))
        return Fail(EXIT_FILE, error);
    std::FILE* report = history.ToStdout() ? stderr : stdout;
    if (result.m_history.empty()) {
        std::fputs(Tr("Ни одно вычисление не завершено\n"), report);
    } else if (result.m_nBest < 0) {
        std::fprintf(report, Tr("Допустимых наборов нет среди %zu вычислений (%s)\n"),
                     result.m_history.size(), AlgorithmName(explore.m_settings).c_str());
    } else {
        const CEvaluation& best = result.m_history[size_t(result.m_nBest)];
        std::fprintf(report, Tr("Лучший набор: вычисление %lld из %zu (%s, %s)\n%s"),
                     (long long)result.m_nBest + 1, result.m_history.size(),
                     AlgorithmName(explore.m_settings).c_str(),
                     best.m_nStage == 0 ? Tr("глобальный этап") : Tr("уточнение"),
                     DescribeValues(problem, best).c_str());
    }
    if (std::fflush(report) != 0)
        return Fail(EXIT_FILE, Tr("стандартный вывод: ошибка записи"));
    return SaveBest(bestFile, int64_t(result.m_history.size()), result.m_nBest >= 0,
                    result.m_bestInput);
}

}  // namespace

ExploreOptionParse ParseExploreOption(std::string_view name,
                                      const std::function<bool(std::string_view&)>& takeValue,
                                      const std::function<bool()>& noValue,
                                      CBatchExploreOptions& explore, std::string& error) {
    static constexpr std::string_view kNames[] = {
        "--sweep",     "--sets",      "--force",       "--table", "--optimise",  "--vary",
        "--objective", "--algorithm", "--evaluations", "--seed",  "--tolerance", "--history"};
    bool bOurs = false;
    for (std::string_view ours : kNames)
        bOurs = bOurs || ours == name;
    if (!bOurs)
        return ExploreOptionParse::NotMine;
    explore.m_given.emplace_back(name);
    const std::string option(name);
    if (name == "--force" || name == "--optimise") {
        if (!noValue())
            return ExploreOptionParse::Failed;
        (name == "--force" ? explore.m_bForce : explore.m_bOptimise) = true;
        return ExploreOptionParse::Taken;
    }
    std::string_view value;
    if (!takeValue(value))
        return ExploreOptionParse::Failed;
    const std::string context = value.empty() ? option : option + " " + std::string(value);
    bool bOk = true;
    if (name == "--sweep") {
        CSweepAxis axis;
        bOk = ParseSweepAxis(value, axis, error);
        explore.m_axes.push_back(axis);
    } else if (name == "--vary") {
        CExploreVariable variable;
        bOk = ParseExploreVariable(value, variable, error);
        explore.m_vary.push_back(variable);
    } else if (name == "--objective") {
        CObjective objective;
        bOk = ParseObjective(value, objective, error);
        explore.m_objective = objective;
    } else if (name == "--algorithm") {
        bOk = ParseAlgorithm(value, explore.m_settings, error);
        explore.m_bSettingsGiven = true;
    } else if (name == "--evaluations") {
        int32_t nEvaluations = 0;
        bOk = ParseStrictInt(value, &nEvaluations) && nEvaluations >= 1;
        if (!bOk)
            error = Tr("ожидается целое число вычислений от 1");
        explore.m_settings.m_nEvaluations = nEvaluations;
        explore.m_bSettingsGiven = true;
    } else if (name == "--seed") {
        int32_t nSeed = 0;
        bOk = ParseStrictInt(value, &nSeed) && nSeed >= 0;
        if (!bOk)
            error = Tr("ожидается целое неотрицательное число");
        explore.m_settings.m_nSeed = uint64_t(nSeed);
        explore.m_bSettingsGiven = true;
    } else if (name == "--tolerance") {
        double dTolerance = 0.0;
        bOk = ParseStrictDouble(value, &dTolerance) == StrictNumber::Ok && dTolerance > 0.0 &&
              dTolerance < 1.0;
        if (!bOk)
            error = Tr("ожидается относительная точность больше 0 и меньше 1, например 1e-6");
        explore.m_settings.m_dTolerance = dTolerance;
        explore.m_bSettingsGiven = true;
    } else {
        bOk = !value.empty();
        if (!bOk)
            error = Tr("не задано имя файла");
        (name == "--sets"    ? explore.m_setsFile
         : name == "--table" ? explore.m_tableFile
                             : explore.m_historyFile) = std::string(value);
    }
    if (!bOk) {
        // The parsers name the value; say which option it came from.
        error = !value.empty() && error.rfind(std::string(value), 0) == 0 ? option + " " + error
                                                                          : context + ": " + error;
        return ExploreOptionParse::Failed;
    }
    return ExploreOptionParse::Taken;
}

std::string CheckExploreCombination(const CBatchExploreOptions& explore, bool bOtherOutputs) {
    const bool bSweep = !explore.m_axes.empty() || explore.m_setsFile;
    auto given = [&](std::string_view name) {
        for (const std::string& option : explore.m_given) {
            if (option == name)
                return true;
        }
        return false;
    };
    if (bSweep && explore.m_bOptimise)
        return Tr("--optimise: не сочетается с --sweep и --sets");
    if (!explore.m_axes.empty() && explore.m_setsFile)
        return Tr("--sets: не сочетается с --sweep");
    if (explore.m_axes.size() > 3)
        return Tr("--sweep: сетка допускает от 1 до 3 переменных");
    if (bSweep || explore.m_bOptimise) {
        if (bOtherOutputs)
            return Tr("--csv и рисунки не сочетаются с --sweep, --sets и --optimise");
    }
    if (!bSweep) {
        for (const char* name : {"--force", "--table"}) {
            if (given(name))
                return std::string(name) + Tr(": только вместе с --sweep или --sets");
        }
    }
    if (!explore.m_bOptimise) {
        for (const char* name :
             {"--vary", "--algorithm", "--evaluations", "--seed", "--tolerance", "--history"}) {
            if (given(name))
                return std::string(name) + Tr(": только вместе с --optimise");
        }
    } else if (explore.m_vary.empty()) {
        return Tr("--optimise: не задано ни одной переменной (--vary ИМЯ[=НИЖНЯЯ:ВЕРХНЯЯ])");
    }
    if (!bSweep && !explore.m_bOptimise && given("--objective"))
        return Tr("--objective: только вместе с --sweep, --sets или --optimise");
    return {};
}

int RunBatchExplore(const CBatchExploreOptions& explore, const CCalcInput& input,
                    const CCalcOptions& calcOptions,
                    const std::optional<std::string>& saveParamsFile, bool bQuiet) {
    CExploreProblem problem;
    problem.m_base = input.m_params;
    problem.m_settings = input.m_settings;
    if (explore.m_objective) {
        problem.m_objective = *explore.m_objective;
    } else {
        problem.m_objective.m_nQuantity = OBJECTIVE_HARMONIC;
        problem.m_objective.m_nHarmonic = 1;
        problem.m_objective.m_bMax = true;
    }
    CExploreOptions runOptions;
    runOptions.m_nThreads = calcOptions.m_nThreads;
    runOptions.m_pbCancel = &g_bStopRequested;
    int nCode = 0;
    {
        CStopOnSignals stop;
        nCode = explore.m_bOptimise
                    ? RunOptimiseCommand(explore, problem, runOptions, saveParamsFile, bQuiet)
                    : RunSweepCommand(explore, problem, runOptions, saveParamsFile, bQuiet);
    }
    // What was done is written; now end as the signal would have.
    if (g_nStopSignal != 0) {
        // Ending by the signal skips the flush at exit: what is buffered goes first.
        std::fflush(nullptr);
        std::raise(g_nStopSignal);
    }
    return nCode;
}

std::string BatchExploreUsage() {
    return Tr("Перебор наборов:\n"
           "  --sweep 'ИМЯ=НАЧАЛО:КОНЕЦ:ЧИСЛО'\n"
           "                            ось сетки (1 … 3 оси; первая меняется медленнее всех);\n"
           "                            ИМЯ: length K, am K, phase K, plasma-freq, coulomb-decay,\n"
           "                            output-am, output-phase (с --output-gap on)\n"
           "  --sets ФАЙЛ.csv           список наборов: заголовок с именами, затем числа\n"
           "  --objective ЦЕЛЬ          iN-end, iN-max (гармоника N), output-end, output-max,\n"
           "                            efficiency (КПД выходного зазора, --output-gap on)\n"
           "                            (по умолчанию i1-max; max - вдоль последней трубы)\n"
           "  --table ФАЙЛ              таблица наборов CSV (\"-\" или без него - стандартный\n"
           "                            вывод); строки пишутся по мере расчета\n"
           "  --force                   разрешить больше 1000000 наборов\n"
           "Оптимизация:\n"
           "  --optimise                найти набор с наибольшим значением цели\n"
           "  --vary 'ИМЯ[=НИЖНЯЯ:ВЕРХНЯЯ]'\n"
           "                            свободная переменная (по умолчанию пределы параметра;\n"
           "                            длина 0 … 100; фаза 0 … 2π, периодическая)\n"
           "  --algorithm Г+Л           глобальный этап hybrid, direct-l, crs2 или mlsl,\n"
           "                            затем уточнение bobyqa или sbplx\n"
           "                            (по умолчанию hybrid+bobyqa)\n"
           "  --evaluations N           число расчетов, по умолчанию 1000\n"
           "  --seed S                  начальное число hybrid и crs2, по умолчанию 1\n"
           "  --tolerance X             относительная точность уточнения, по умолчанию 1e-6\n"
           "  --history ФАЙЛ            все вычисления в CSV (\"-\" - стандартный вывод)\n"
           "  --save-params ФАЙЛ        с --sweep, --sets, --optimise: лучший набор (.lwf)\n");
}
