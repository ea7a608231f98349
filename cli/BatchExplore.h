#pragma once
// The sweeps and the optimiser of klystron-batch: their options and their run.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "explore/Optimise.h"
#include "model/CalcOptions.h"

struct CBatchExploreOptions {
    std::vector<CSweepAxis> m_axes;          // --sweep NAME=START:STOP:COUNT, 1 … 3 of them
    std::optional<std::string> m_setsFile;   // --sets FILE.csv: a list of sets
    bool m_bForce = false;                   // --force: more than 10^6 sets
    std::optional<std::string> m_tableFile;  // --table FILE|- (standard output without it)
    bool m_bOptimise = false;                // --optimise
    std::vector<CExploreVariable> m_vary;    // --vary NAME[=LOW:HIGH]
    std::optional<CObjective> m_objective;   // --objective (i1-max without it)
    COptimiseSettings m_settings;            // --algorithm, --evaluations, --seed, --tolerance
    bool m_bSettingsGiven = false;
    std::optional<std::string> m_historyFile;  // --history FILE|-
    std::vector<std::string> m_given;          // the options given, for messages
};

enum class ExploreOptionParse { NotMine, Taken, Failed };

// One option of the command line when it is one of ours: name is "--sweep"
// etc., takeValue fetches its value (inline or the next argument), noValue
// refuses an inline value.  error: one line, no line end.
ExploreOptionParse ParseExploreOption(std::string_view name,
                                      const std::function<bool(std::string_view&)>& takeValue,
                                      const std::function<bool()>& noValue,
                                      CBatchExploreOptions& explore, std::string& error);

// A sweep or an optimisation is asked for.
inline bool WantsExplore(const CBatchExploreOptions& explore) {
    return !explore.m_axes.empty() || explore.m_setsFile || explore.m_bOptimise;
}

// Options that belong to a sweep or an optimisation given without one, or
// given together with what they exclude; empty when all is well.
std::string CheckExploreCombination(const CBatchExploreOptions& explore, bool bOtherOutputs);

// Runs the sweep or the optimisation over the set (within the limits) with its settings,
// writing the table, the history and saveParamsFile (the best set) when
// given.  Returns the exit code: 0, 2 (bad input, before anything runs), 3 (a
// file), 4 (memory).
int RunBatchExplore(const CBatchExploreOptions& explore, const CCalcInput& input,
                    const CCalcOptions& calcOptions,
                    const std::optional<std::string>& saveParamsFile, bool bQuiet);

// The lines of --help for these options.
std::string BatchExploreUsage();
