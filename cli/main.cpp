// klystron-batch: runs one parameter set without a window and writes the
// samples as CSV, the parameter set as a .lwf, or a summary.

#include <signal.h>

#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BatchOptions.h"
#include "BatchOutput.h"
#include "BatchPictures.h"
#include "BatchTube.h"
#include "files/FileWrite.h"
#include "files/ParamFile.h"
#include "files/ResultsTable.h"
#include "model/CalcOptions.h"
#include "model/Calculation.h"
#include "i18n/Translate.h"

namespace {

constexpr int EXIT_USAGE = 2;          // bad usage or a parameter set outside the limits
constexpr int EXIT_FILE = 3;           // a file that cannot be read or written
constexpr int EXIT_OUT_OF_MEMORY = 4;  // the results could not be stored

int Fail(int nCode, const std::string& message) {
    std::fprintf(stderr, "klystron-batch: %s\n", OneLine(message).c_str());
    return nCode;
}

// Starts from the file when one is named; a file is refused as a whole when
// it is short, its settings after the set are unknown or damaged, or it holds
// values outside the limits.
int LoadParams(const CBatchOptions& options, CCalcInput& input) {
    input = CCalcInput{};
    SetDefaultParams(input.m_params);
    if (!options.m_paramFile)
        return 0;
    const std::string& name = *options.m_paramFile;
    const CParamLoad load = LoadParameterFile(name, input);
    switch (load.m_nResult) {
        case ParamLoadResult::Ok:
            return 0;
        case ParamLoadResult::OutsideLimits:
            return Fail(EXIT_USAGE, name + ": " + load.m_reasonRu);
        case ParamLoadResult::Unreadable:
        case ParamLoadResult::Refused:
            break;
    }
    return Fail(EXIT_FILE, name + ": " + load.m_reasonRu);
}

// A stopped run leaves no temporary file: the handler removes those open now
// (the names were stored when they were made) and ends the process by the
// signal's default action, so the caller sees the usual 128 + signal status.
// SIGXFSZ is among them: a write past the file size limit (ulimit -f) ends
// the process by it while the temporary file is being written.
void RemoveTemporariesAndEnd(int nSignal) {
    RemoveTemporaryFilesNow();
    std::signal(nSignal, SIG_DFL);
    std::raise(nSignal);
}

void HandleStopSignals() {
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        struct sigaction action = {};
        // A signal ignored by the caller (nohup) stays ignored.
        if (sigaction(nSignal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = RemoveTemporariesAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(nSignal, &action, nullptr);
    }
}

// --threads, else KLYSTRON_THREADS, else 0 (the model chooses); a variable
// that holds no count is said on standard error.
int32_t ChooseThreads(const CBatchOptions& options) {
    if (options.m_nThreads > 0)
        return options.m_nThreads;
    const char* szThreads = std::getenv("KLYSTRON_THREADS");
    const int32_t nThreads = ParseThreadCount(szThreads);
    if (nThreads == 0 && szThreads != nullptr && *szThreads != '\0') {
        std::fprintf(stderr,
                     Tr("klystron-batch: KLYSTRON_THREADS=%s не учтено: ожидается целое число от 1 "
                     "до %d; потоки выбираются по объему расчета\n"),
                     OneLine(szThreads).c_str(), int(MAX_CALC_THREADS));
    }
    return nThreads;
}

// The picture files asked for, checked before anything runs: 0, or the
// exit code after the message.
int CheckPicturesFirst(const CBatchOptions& options) {
    if (!WantsPictures(options))
        return 0;
    std::string error;
    switch (CheckPictureFiles(options, error)) {
        case PictureResult::Ok:
            return 0;
        case PictureResult::Unavailable:
            return Fail(EXIT_USAGE, error);
        default:
            return Fail(EXIT_FILE, error);
    }
}

}  // namespace

int main(int argc, char** argv) {
    HandleStopSignals();
    // The language of every text, the system's reasons included, follows
    // KLYSTRON_LANG or the user's locale variables (i18n/Translate.h); every
    // number is written and read without the locale, with the full stop.
    StartLanguage("klystron-batch");
    std::setlocale(LC_ALL, "");
    CBatchOptions options;
    std::string error;
    if (!ParseBatchOptions(argc, argv, options, error))
        return Fail(EXIT_USAGE, error);
    if (options.m_bHelp) {
        std::fputs(BatchUsage().c_str(), stdout);
        return 0;
    }
    if (options.m_bVersion) {
        std::puts("klystron-batch " KLYSTRON_VERSION);
        return 0;
    }

    if (const std::string refused = CheckExploreCombination(
            options.m_explore, options.m_csvFile.has_value() || WantsPictures(options));
        !refused.empty())
        return Fail(EXIT_USAGE, refused);

    if (const std::string refused = CheckTubeCombination(options); !refused.empty())
        return Fail(EXIT_USAGE, refused);
    if (options.m_tubeFile) {
        CCalcOptions tubeOptions;
        tubeOptions.m_nThreads = ChooseThreads(options);
        // Pictures of a tube (its frequency response): the files checked
        // before the sweep, written after it.
        if (const int nCode = CheckPicturesFirst(options); nCode != 0)
            return nCode;
        const char* programName = argv[0];
        return RunTubeBatch(options, tubeOptions, [&options, programName](const CResultsView& view) {
            std::string written;
            switch (WriteViewPictures(options, view, programName, written)) {
                case PictureResult::Ok:
                    return 0;
                case PictureResult::OutOfMemory:
                    return Fail(EXIT_OUT_OF_MEMORY, written);
                case PictureResult::Unavailable:
                    return Fail(EXIT_USAGE, written);
                case PictureResult::FileError:
                    break;
            }
            return Fail(EXIT_FILE, written);
        });
    }

    CCalcInput input;
    if (const int nCode = LoadParams(options, input); nCode != 0)
        return nCode;
    ApplySettingChanges(options.m_settingChanges, input);
    CCalcParams& params = input.m_params;
    ApplyChanges(options.m_changes, params);
    CLimitViolation violation{};
    if (!CheckParamLimits(params, &violation)) {
        const CParamChange* change =
            FindChange(options.m_changes, violation.m_field, violation.m_nColumn);
        const std::string source = change ? change->m_option : options.m_paramFile.value_or("");
        return Fail(EXIT_USAGE, source + ": " + DescribeViolationRu(violation));
    }

    // --threads, else the environment variable, else the model chooses.
    CCalcOptions calcOptions;
    calcOptions.m_nThreads = ChooseThreads(options);
    if (WantsExplore(options.m_explore)) {
        return RunBatchExplore(options.m_explore, input, calcOptions, options.m_saveParamsFile,
                               options.m_bQuiet);
    }

    if (const int nCode = CheckPicturesFirst(options); nCode != 0)
        return nCode;

    // A CSV name that cannot be made (a folder, no such folder) is told now,
    // before a long calculation; the file itself is made only when the table
    // is ready, so that a run that fails or is stopped leaves no file behind.
    const bool bCsvToStdout = options.m_csvFile && *options.m_csvFile == "-";
    if (options.m_csvFile && !bCsvToStdout && !CheckOutputFile(*options.m_csvFile, error))
        return Fail(EXIT_FILE, error);

    if (options.m_saveParamsFile) {
        if (!WriteParameterFile(*options.m_saveParamsFile, input)) {
            return Fail(EXIT_FILE, CannotWriteRu(*options.m_saveParamsFile, errno));
        }
        if (!options.m_csvFile && !WantsPictures(options))
            return 0;
    }

    CCalcResults results;
    CProgressLine progressLine(stderr);
    CSilentProgress quiet;
    IProgressSink& progress = options.m_bQuiet ? static_cast<IProgressSink&>(quiet) : progressLine;
    (void)RunCalculation(input, results, progress, calcOptions);
    if (results.m_bOutOfMemory) {
        return Fail(EXIT_OUT_OF_MEMORY, DescribeBreakdownRu(results));
    }
    const std::string breakdown = DescribeBreakdownRu(results);
    if (!breakdown.empty()) {
        std::fprintf(stderr, Tr("klystron-batch: внимание: %s\n"), breakdown.c_str());
    }
    if (const std::string gap = DescribeOutputGapRu(params, results); !gap.empty())
        std::fprintf(stderr, Tr("klystron-batch: внимание: %s\n"), gap.c_str());

    if (options.m_csvFile) {
        // Written beside its target and renamed over it when complete where
        // that changes nothing but the contents; see files/FileWrite.h.
        CReplacingFile csvFile;
        if (!bCsvToStdout && !csvFile.Open(*options.m_csvFile)) {
            return Fail(EXIT_FILE, *options.m_csvFile + Tr(": не удается создать файл (") +
                                       SystemReason(errno) + ")");
        }
        bool bWritten = WriteResultsCsv(bCsvToStdout ? stdout : csvFile.File(), params, results);
        if (!bCsvToStdout && bWritten)
            bWritten = csvFile.Commit();
        if (!bWritten) {
            const std::string name = bCsvToStdout ? Tr("стандартный вывод") : *options.m_csvFile;
            return Fail(EXIT_FILE, name + Tr(": не удается записать CSV (") + SystemReason(errno) + ")");
        }
    }
    if (WantsPictures(options)) {
        switch (WritePictures(options, params, results, argv[0], error)) {
            case PictureResult::Ok:
                break;
            case PictureResult::OutOfMemory:
                return Fail(EXIT_OUT_OF_MEMORY, error);
            case PictureResult::Unavailable:
                return Fail(EXIT_USAGE, error);
            case PictureResult::FileError:
                return Fail(EXIT_FILE, error);
        }
    }
    if (options.m_csvFile || WantsPictures(options))
        return 0;

    // A file can choose settings by itself: the summary names them.
    std::fputs(DescribeModelSettingsRu(input.m_settings).c_str(), stdout);
    std::fputs(FormatSummary(params, results).c_str(), stdout);
    if (std::fflush(stdout) != 0)
        return Fail(EXIT_FILE, Tr("стандартный вывод: ошибка записи"));
    return 0;
}
