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
#include <filesystem>
#include <iterator>

#include "BatchOutput.h"
#include "files/FileWrite.h"
#include "files/ParamFile.h"
#include "model/NumberText.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_FILE = 3;
constexpr int EXIT_OUT_OF_MEMORY = 4;

int Fail(int nCode, const std::string& message) {
    std::fprintf(stderr, "klystron-batch: %s\n", message.c_str());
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
            FormatPrintf("%s %lld из %lld (%d%%), осталось %s", what, (long long)nDone,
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
std::atomic<bool> g_bStopRequested{false};
volatile std::sig_atomic_t g_nStopSignal = 0;

extern "C" void OnStopSignal(int nSignal) {
    if (g_nStopSignal != 0) {
        RemoveTemporaryFilesNow();  // the history or the best set may be half-written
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

// The table is written in place and flushed after every row, so that a sweep
// stopped half-way keeps every set done.
std::FILE* ExploreOpenTable(const std::string& name) {
    return name == "-" ? stdout : OpenFile(name, "wb");
}

bool WriteText(std::FILE* out, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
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
        text += FormatPrintf(" при z = %.6g", evaluation.m_dZ);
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

// nDone: the sets run to their end; bFound: one of them was feasible.
int SaveBest(const std::optional<std::string>& saveParamsFile, int64_t nDone, bool bFound,
             const CCalcInput& best) {
    if (!saveParamsFile)
        return 0;
    if (!bFound) {
        std::fprintf(stderr, "klystron-batch: %s: не записан, %s\n", saveParamsFile->c_str(),
                     nDone == 0 ? "ни один набор не рассчитан" : "допустимого набора нет");
        return 0;
    }
    if (!WriteParameterFile(*saveParamsFile, best))
        return Fail(EXIT_FILE, CannotWriteRu(*saveParamsFile, errno));
    return 0;
}

int RunSweepCommand(const CBatchExploreOptions& explore, CExploreProblem& problem,
                    const CExploreOptions& runOptions,
                    const std::optional<std::string>& saveParamsFile, bool bQuiet) {
    CSweepSets sets;
    std::string error;
    if (explore.m_setsFile) {
        std::string text;
        if (!ReadWholeFile(*explore.m_setsFile, text)) {
            return Fail(EXIT_FILE, *explore.m_setsFile + ": не удается прочитать файл (" +
                                       std::strerror(errno) + ")");
        }
        if (!ParseSweepSetsCsv(text, problem.m_variables, sets.m_list, error))
            return Fail(EXIT_USAGE, *explore.m_setsFile + ": " + error);
    } else {
        sets.m_axes = explore.m_axes;
        problem.m_variables = SweepVariables(sets);
    }
    if (!CheckExploreProblem(problem, error) || !CheckSweep(problem, sets, explore.m_bForce, error))
        return Fail(EXIT_USAGE, error);

    const std::string tableName = explore.m_tableFile.value_or("-");
    std::FILE* table = ExploreOpenTable(tableName);
    if (table == nullptr) {
        return Fail(EXIT_FILE,
                    tableName + ": не удается создать файл (" + std::strerror(errno) + ")");
    }
    bool bWritten = WriteText(table, SweepTableHeader(problem)) && std::fflush(table) == 0;
    CExploreProgressLine progressLine(stderr, bQuiet);
    const CSweepSummary summary = RunSweep(
        problem, sets, runOptions,
        [&](int64_t, const CEvaluation& evaluation) {
            bWritten = bWritten && WriteText(table, SweepTableRow(problem, evaluation)) &&
                       std::fflush(table) == 0;
            return bWritten;
        },
        [&](int64_t nDone, int64_t nTotal) { progressLine.Show("Наборы", nDone, nTotal, ""); });
    progressLine.End();
    if (summary.m_nOutcome == EXPLORE_CANCELLED && bWritten) {
        std::fprintf(stderr, "klystron-batch: прервано: рассчитано наборов %lld из %lld\n",
                     (long long)summary.m_nDone, (long long)SweepSetCount(sets));
    }
    if (table != stdout)
        bWritten = std::fclose(table) == 0 && bWritten;
    if (!bWritten) {
        const std::string name = table == stdout ? "стандартный вывод" : tableName;
        return Fail(EXIT_FILE, name + ": не удается записать таблицу");
    }
    if (summary.m_nOutcome == EXPLORE_OUT_OF_MEMORY)
        return Fail(EXIT_OUT_OF_MEMORY, std::string(STATUS_OUT_OF_MEMORY));

    // The best set goes where the table does not.
    std::FILE* report = table == stdout ? stderr : stdout;
    if (summary.m_nDone == 0) {
        std::fputs("Ни один набор не рассчитан\n", report);
    } else if (summary.m_nBest < 0 && summary.m_nOutcome == EXPLORE_COMPLETE) {
        std::fputs("Допустимых наборов нет: частицы останавливаются в каждом\n", report);
    } else if (summary.m_nBest < 0) {
        std::fprintf(report, "Допустимых наборов нет среди %lld рассчитанных\n",
                     (long long)summary.m_nDone);
    } else if (table != stdout || !bQuiet) {
        std::fprintf(report, "Лучший набор: %lld из %lld\n%s", (long long)summary.m_nBest + 1,
                     (long long)SweepSetCount(sets),
                     DescribeValues(problem, summary.m_best).c_str());
    }
    if (std::fflush(report) != 0)
        return Fail(EXIT_FILE, "стандартный вывод: ошибка записи");
    return SaveBest(saveParamsFile, summary.m_nDone, summary.m_nBest >= 0,
                    {ApplyExploreValues(problem, summary.m_best.m_adValues), problem.m_settings});
}

int RunOptimiseCommand(const CBatchExploreOptions& explore, CExploreProblem& problem,
                       const CExploreOptions& runOptions,
                       const std::optional<std::string>& saveParamsFile, bool bQuiet) {
    problem.m_variables = explore.m_vary;
    std::string error;
    if (!CheckExploreProblem(problem, error))
        return Fail(EXIT_USAGE, error);
    CExploreProgressLine progressLine(stderr, bQuiet);
    const std::string objectiveName = ObjectiveName(problem.m_objective);
    const COptimiseResult result = RunOptimisation(
        problem, explore.m_settings, runOptions,
        [&](int64_t nDone, int64_t nBudget, const CEvaluation&, double dBest) {
            progressLine.Show("Вычисления", nDone, nBudget,
                              std::isnan(dBest)
                                  ? std::string()
                                  : ", лучшее " + objectiveName + FormatPrintf(" = %.6g", dBest));
        });
    progressLine.End();
    if (result.m_nOutcome == EXPLORE_CANCELLED) {
        std::fprintf(stderr, "klystron-batch: прервано после %zu вычислений из %lld\n",
                     result.m_history.size(), (long long)explore.m_settings.m_nEvaluations);
    }
    if (result.m_nOutcome == EXPLORE_OUT_OF_MEMORY)
        return Fail(EXIT_OUT_OF_MEMORY, std::string(STATUS_OUT_OF_MEMORY));

    if (explore.m_historyFile) {
        std::string text = HistoryTableHeader(problem);
        for (size_t i = 0; i < result.m_history.size(); ++i)
            text += HistoryTableRow(problem, int64_t(i) + 1, result.m_history[i]);
        if (*explore.m_historyFile == "-") {
            if (!WriteText(stdout, text) || std::fflush(stdout) != 0)
                return Fail(EXIT_FILE, "стандартный вывод: ошибка записи");
        } else if (!WriteFileAtomically(*explore.m_historyFile, text.data(), text.size())) {
            return Fail(EXIT_FILE, CannotWriteRu(*explore.m_historyFile, errno));
        }
    }
    std::FILE* report = explore.m_historyFile && *explore.m_historyFile == "-" ? stderr : stdout;
    if (result.m_history.empty()) {
        std::fputs("Ни одно вычисление не завершено\n", report);
    } else if (result.m_nBest < 0) {
        std::fprintf(report, "Допустимых наборов нет среди %zu вычислений (%s)\n",
                     result.m_history.size(), AlgorithmName(explore.m_settings).c_str());
    } else {
        const CEvaluation& best = result.m_history[size_t(result.m_nBest)];
        std::fprintf(report, "Лучший набор: вычисление %lld из %zu (%s, %s)\n%s",
                     (long long)result.m_nBest + 1, result.m_history.size(),
                     AlgorithmName(explore.m_settings).c_str(),
                     best.m_nStage == 0 ? "глобальный этап" : "уточнение",
                     DescribeValues(problem, best).c_str());
    }
    if (std::fflush(report) != 0)
        return Fail(EXIT_FILE, "стандартный вывод: ошибка записи");
    return SaveBest(saveParamsFile, int64_t(result.m_history.size()), result.m_nBest >= 0,
                    {result.m_bestParams, problem.m_settings});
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
        bOk = ParseInt(value, &nEvaluations) && nEvaluations >= 1;
        if (!bOk)
            error = "ожидается целое число вычислений от 1";
        explore.m_settings.m_nEvaluations = nEvaluations;
        explore.m_bSettingsGiven = true;
    } else if (name == "--seed") {
        int32_t nSeed = 0;
        bOk = ParseInt(value, &nSeed) && nSeed >= 0;
        if (!bOk)
            error = "ожидается целое неотрицательное число";
        explore.m_settings.m_nSeed = uint64_t(nSeed);
        explore.m_bSettingsGiven = true;
    } else if (name == "--tolerance") {
        double dTolerance = 0.0;
        bOk = ParseDouble(value, &dTolerance) && dTolerance > 0.0 && dTolerance < 1.0;
        if (!bOk)
            error = "ожидается относительная точность больше 0 и меньше 1, например 1e-6";
        explore.m_settings.m_dTolerance = dTolerance;
        explore.m_bSettingsGiven = true;
    } else {
        bOk = !value.empty();
        if (!bOk)
            error = "не задано имя файла";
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
        return "--optimise: не сочетается с --sweep и --sets";
    if (!explore.m_axes.empty() && explore.m_setsFile)
        return "--sets: не сочетается с --sweep";
    if (explore.m_axes.size() > 3)
        return "--sweep: сетка допускает от 1 до 3 переменных";
    if (bSweep || explore.m_bOptimise) {
        if (bOtherOutputs)
            return "--csv и рисунки не сочетаются с --sweep, --sets и --optimise";
    }
    if (!bSweep) {
        for (const char* name : {"--force", "--table"}) {
            if (given(name))
                return std::string(name) + ": только вместе с --sweep или --sets";
        }
    }
    if (!explore.m_bOptimise) {
        for (const char* name :
             {"--vary", "--algorithm", "--evaluations", "--seed", "--tolerance", "--history"}) {
            if (given(name))
                return std::string(name) + ": только вместе с --optimise";
        }
    } else if (explore.m_vary.empty()) {
        return "--optimise: не задано ни одной переменной (--vary ИМЯ[=НИЖНЯЯ:ВЕРХНЯЯ])";
    }
    if (!bSweep && !explore.m_bOptimise && given("--objective"))
        return "--objective: только вместе с --sweep, --sets или --optimise";
    return {};
}

int RunBatchExplore(const CBatchExploreOptions& explore, const CCalcInput& input,
                    const CCalcOptions& calcOptions,
                    const std::optional<std::string>& saveParamsFile, bool bQuiet) {
    // Files written at the end go into folders that exist: a missing one is
    // reported before the sets run, not after.
    for (const std::optional<std::string>& name : {saveParamsFile, explore.m_historyFile}) {
        if (!name || *name == "-")
            continue;
        const std::filesystem::path folder = std::filesystem::path(*name).parent_path();
        std::error_code status;
        if (!folder.empty() && !std::filesystem::is_directory(folder, status))
            return Fail(EXIT_FILE,
                        *name + ": не удается записать файл (" + std::strerror(ENOENT) + ")");
    }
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
    return "Перебор наборов:\n"
           "  --sweep 'ИМЯ=НАЧАЛО:КОНЕЦ:ЧИСЛО'\n"
           "                            ось сетки (1 … 3 оси; первая меняется медленнее всех);\n"
           "                            ИМЯ: length K, am K, phase K, plasma-freq, coulomb-decay\n"
           "  --sets ФАЙЛ.csv           список наборов: заголовок с именами, затем числа\n"
           "  --objective ЦЕЛЬ          iN-end, iN-max (гармоника N), output-end, output-max\n"
           "                            (по умолчанию i1-max; max - вдоль последней трубы)\n"
           "  --table ФАЙЛ              таблица наборов CSV (\"-\" или без него - стандартный\n"
           "                            вывод); строки пишутся по мере расчета\n"
           "  --force                   разрешить больше 1000000 наборов\n"
           "Оптимизация:\n"
           "  --optimise                найти набор с наибольшим значением цели\n"
           "  --vary 'ИМЯ[=НИЖНЯЯ:ВЕРХНЯЯ]'\n"
           "                            свободная переменная (по умолчанию пределы параметра;\n"
           "                            длина 0 … 100; фаза 0 … 2π, периодическая)\n"
           "  --algorithm Г+Л           глобальный этап direct-l, crs2 или mlsl, затем\n"
           "                            уточнение bobyqa или sbplx (по умолчанию direct-l+bobyqa)\n"
           "  --evaluations N           число расчетов, по умолчанию 300\n"
           "  --seed S                  начальное число случайных алгоритмов, по умолчанию 1\n"
           "  --tolerance X             относительная точность уточнения, по умолчанию 1e-6\n"
           "  --history ФАЙЛ            все вычисления в CSV (\"-\" - стандартный вывод)\n"
           "  --save-params ФАЙЛ        с --sweep, --sets, --optimise: лучший набор (.lwf)\n";
}
