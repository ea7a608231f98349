#pragma once
// The command line of klystron-batch.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "BatchExplore.h"
#include "graphs/GraphKinds.h"
#include "graphs/PictureFormats.h"
#include "graphs/ResultsView.h"
#include "model/CalcOptions.h"
#include "model/CalcParams.h"
#include "model/Calculation.h"
#include "model/ModelSettings.h"

// One change of the parameter set asked for by an option.
struct CParamChange {
    std::string m_option;  // as the user wrote it, for messages: "--am 3=1.5"
    ParamField m_field;
    int m_nColumn;  // 0 … 8 for --am, --length, --phase; −1 otherwise
    int32_t m_nValue;
    double m_dValue;
};

// One model setting asked for by an option ("--space-charge train").
struct CSettingChange {
    const CModelSettingField* m_pField;
    double m_dValue;  // a value the setting may hold
};

struct CBatchOptions {
    std::optional<std::string> m_paramFile;       // FILE.lwf to start from
    std::optional<std::string> m_csvFile;         // "-" for standard output
    std::optional<std::string> m_saveParamsFile;  // .lwf to write
    std::optional<std::string> m_tubeFile;        // --tube FILE.toml: a tube in SI units
    bool m_bDescribe = false;                     // --describe: the tube's derived quantities
    // --frequency-sweep FMIN:FMAX:N with --tube: the frequency response (Hz, N points).
    struct CFrequencySweep {
        double m_dLow = 0.0;
        double m_dHigh = 0.0;
        int32_t m_nPoints = 0;
    };
    std::optional<CFrequencySweep> m_frequencySweep;
    // --tube-optimise OBJECTIVE, --tube-vary KIND:K:LOW:HIGH (repeatable),
    // --tube-evaluations N: the tube's cavities optimised (explore/TubeOptimise.h).
    std::optional<std::string> m_tubeObjective;
    std::vector<std::string> m_tubeVariables;
    int32_t m_nTubeEvaluations = 200;
    // Pictures of the graph, drawn as the graph window draws them.
    GraphKind m_graphKind = DEFAULT_GRAPH_KIND;  // --graph and a kind's word (GraphKinds.h)
    int32_t m_nPictureWidth = DEFAULT_PICTURE_WIDTH;  // --size WxH (pixels)
    int32_t m_nPictureHeight = DEFAULT_PICTURE_HEIGHT;
    // The file of each picture format (--bmp, --png, --emf), by its id.
    std::array<std::optional<std::string>, PICTURE_FORMAT_COUNT> m_pictureFiles;
    int32_t m_nThreads = 0;                // --threads N, 0 when not given
    // The model settings' options (--space-charge period|train, …) in
    // command-line order; a setting not given is the parameter file's, else
    // its default.
    std::vector<CSettingChange> m_settingChanges;
    bool m_bQuiet = false;
    bool m_bHelp = false;
    bool m_bVersion = false;
    std::vector<CParamChange> m_changes;  // in command-line order
    CBatchExploreOptions m_explore;       // sweeps and the optimiser
};

// Reads argv[1 …].  Returns false with a one-line message (no program name,
// no line end) for bad usage: an unknown option, a missing or malformed value.
[[nodiscard]] bool ParseBatchOptions(int argc, const char* const* argv, CBatchOptions& options,
                                     std::string& error);

// Whether any picture file is asked for.
inline bool WantsPictures(const CBatchOptions& options) {
    for (const auto& file : options.m_pictureFiles) {
        if (file)
            return true;
    }
    return false;
}

// Applies the changes to the set in order; a later change of a field wins.
void ApplyChanges(const std::vector<CParamChange>& changes, CCalcParams& params);
// The same for the settings.
void ApplySettingChanges(const std::vector<CSettingChange>& changes, CCalcInput& input);

// The option that last set the field, or null when no option did.
const CParamChange* FindChange(const std::vector<CParamChange>& changes, ParamField field,
                               int nColumn);

// The text of --help.
std::string BatchUsage();
