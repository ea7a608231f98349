// libFuzzer target: arbitrary bytes as a tube file.  A text the reader takes
// must be within the limits, describe itself with finite quantities, map onto
// a set within the model's limits, and write back to text the reader takes
// again as the same tube; a small one also runs.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/TubeFile.h"
#include "model/Calculation.h"

namespace {

struct CQuiet : IProgressSink {
    void SetRange(int32_t, int32_t) override {}
    void SetPos(int32_t) override {}
    void SetStatusText(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CTube tube;
    CTubeFileError error;
    if (!ParseTubeText(text, "fuzz", tube, &error)) {
        if (error.m_sMessage.empty())
            std::abort();
        return 0;
    }
    if (!CheckTube(tube, nullptr))
        std::abort();
    const CCalcInput input = TubeToInput(tube);
    if (!CheckParamLimits(input.m_params, nullptr))
        std::abort();
    CTube again;
    if (!ParseTubeText(FormatTubeText(tube), "again", again, nullptr) ||
        FormatTubeText(again) != FormatTubeText(tube))
        std::abort();
    const double cost = double(input.m_params.m_nParticles) * input.m_params.m_nParticles *
                        input.m_params.m_nPoints * (input.m_params.m_nResonators - 1);
    if (cost < 2.0e5) {
        CQuiet quiet;
        CCalcResults results;
        (void)RunCalculation(input, results, quiet);
    }
    return 0;
}
