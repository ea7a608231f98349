#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "graphs/ResultsView.h"
#include "model/Calculation.h"
#include "model/Harmonics.h"
#include "model/LiteralStepper.h"
#include "model/NumberText.h"
#include "model/PairKernel.h"
#include "model/ThreadChoice.h"
#include "tests/model/FastTolerance.h"
#include "tests/model/ReferenceModel.h"
#include "tests/support/AddressSpace.h"

namespace {

// Records every call of a run on its sink and receiver, in order.
struct RunRecorder : IProgressSink, IResultsReceiver {
    virtual ~RunRecorder() = default;  // CancellingRecorder derives from it
    std::vector<std::string> events;
    std::vector<int32_t> positions;
    CResultsView view;

    void SetRange(int32_t nLow, int32_t nHigh) override {
        events.push_back("range " + std::to_string(nLow) + " " + std::to_string(nHigh));
    }
    void SetPos(int32_t nPos) override { positions.push_back(nPos); }
    void SetStatusText(std::string_view text) override {
        events.push_back("status " + std::string(text));
    }
    void SetResultsView(const CResultsView& newView) override {
        view = newView;
        events.push_back("view");
    }
    void RequestRepaint() override { events.push_back("repaint"); }
};

CCalcParams Defaults() {
    CCalcParams params;
    SetDefaultParams(params);
    return params;
}

void RunModel(const CCalcParams& params, CCalcResults& results, RunRecorder& recorder,
              GraphKind kind = GRAPH_PHASE) {
    RunCalculation(params, results, recorder, kind, recorder);
}

RunOutcome RunModel(const CCalcParams& params, CCalcResults& results, RunRecorder& recorder,
                    const CCalcOptions& options) {
    return RunCalculation(params, results, recorder, GRAPH_PHASE, recorder, options);
}

// Same float, or both not-a-number.
bool SameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

double Pi2k(int k, int n) {
    return 6.283185307179586 * k / n;
}

// ---------------------------------------------------------------------------
// The run against the literal reference, value for value.

struct RunCase {
    const char* name;
    std::function<void(CCalcParams&)> change;
};

const RunCase kRunCases[] = {
    {"Defaults", [](CCalcParams&) {}},
    {"FourTubesWithPhases",
     [](CCalcParams& p) {
         p.m_nResonators = 5;
         const double lengths[] = {3.0, 1.5, 2.25, 4.0};
         const double am[] = {0.3, 0.2, 0.45, 0.1};
         const double phases[] = {0.0, 1.2, -2.5, 7.0};
         for (int k = 0; k < 4; ++k) {
             p.m_adLength[k] = lengths[k];
             p.m_adModulation[k] = am[k];
             p.m_adPhase[k] = phases[k];
         }
         p.m_nHarmonics = 7;
         p.m_nPoints = 17;
     }},
    {"StrongSpaceChargeNoDecay",
     [](CCalcParams& p) {
         p.m_nParticles = 12;
         p.m_nHarmonics = 20;
         p.m_nPoints = 10;
         p.m_dPlasmaFreq = 1.0;
         p.m_dCoulombDecay = 0.0;
         p.m_nResonators = 3;
     }},
    {"TenResonatorsManyParticles",
     [](CCalcParams& p) {
         p.m_nParticles = 73;
         p.m_nResonators = 10;
         p.m_nPoints = 11;
         p.m_dCoulombDecay = 20.0;
         p.m_dPlasmaFreq = 0.77;
         for (int k = 0; k < MAX_DRIFT_TUBES; ++k) {
             p.m_adLength[k] = 0.5 + 0.25 * k;
             p.m_adModulation[k] = 0.05 * k;
             p.m_adPhase[k] = 0.3 * k;
         }
     }},
    {"ZeroAndNegativeLengths",
     [](CCalcParams& p) {
         p.m_nResonators = 4;
         p.m_adLength[0] = 2.0;
         p.m_adLength[1] = 0.0;
         p.m_adLength[2] = -1.5;
     }},
    // Beyond 1e16 a step of −1/29 cannot move z, and z1 = z2 in every row of
    // the second tube: each step still moves the particles back.
    {"FarOutThenBackwards",
     [](CCalcParams& p) {
         p.m_nResonators = 3;
         p.m_dPlasmaFreq = 0.0;
         p.m_adModulation[0] = 0.0;
         p.m_adLength[0] = 1e17;
         p.m_adModulation[1] = 0.5;
         p.m_adLength[1] = -1.0;
     }},
    {"StoppingResonator",
     [](CCalcParams& p) {
         p.m_nResonators = 4;
         p.m_adModulation[0] = 0.8;
         p.m_adModulation[1] = 1.0;
         p.m_adPhase[1] = 2.0;
     }},
};

int FirstRowNotFinite(const reference::Results& r);

// The first row that is not a result: not finite, or with a particle
// stopped or turned back (V/V0 ≤ 0), or, with space charge, whose velocity
// variables v = V0/V − 1 spread so far that one step of dz slips particles
// apart by more than half a period, (max v − min v)·|dz| > π; −1 for none.
int FirstRowNotAResult(const CCalcParams& params, const reference::Results& r) {
    const int nNotFinite = FirstRowNotFinite(r);
    for (int row = 0; row < r.nRows && (nNotFinite < 0 || row < nNotFinite); ++row) {
        const double dz = params.m_adLength[row / params.m_nPoints] / (params.m_nPoints - 1);
        double lowest = HUGE_VAL;
        double highest = -HUGE_VAL;
        for (float u : r.velocity[row]) {
            if (!(u > 0.0f))
                return row;
            lowest = std::min(lowest, 1.0 / u - 1.0);
            highest = std::max(highest, 1.0 / u - 1.0);
        }
        if (params.m_dPlasmaFreq != 0.0 && (highest - lowest) * std::fabs(dz) > 3.141592653589793)
            return row;
    }
    return nNotFinite;
}

int FirstRowNotFinite(const reference::Results& r) {
    for (int row = 0; row < r.nRows; ++row) {
        bool bFinite = std::isfinite(r.z[row]) && std::isfinite(r.outputFactor[row]);
        for (float f : r.phase[row])
            bFinite = bFinite && std::isfinite(f);
        for (float f : r.velocity[row])
            bFinite = bFinite && std::isfinite(f);
        for (float f : r.harmonic[row])
            bFinite = bFinite && std::isfinite(f);
        if (!bFinite)
            return row;
    }
    return -1;
}

// What a run stores of the reference's rows: a state that is stopped or
// unresolved while still all numbers is marked not-a-number from the first
// row that is no result on (z stays); one that is no longer finite keeps its
// values.
reference::Results AsStored(const CCalcParams& params, reference::Results r) {
    const int nBad = FirstRowNotAResult(params, r);
    const int nNotFinite = FirstRowNotFinite(r);
    if (nBad < 0 || (nNotFinite >= 0 && nNotFinite <= nBad))
        return r;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int row = nBad; row < r.nRows; ++row) {
        r.outputFactor[row] = nan;
        for (auto* values : {&r.phase[row], &r.velocity[row], &r.harmonic[row]})
            std::fill(values->begin(), values->end(), nan);
    }
    return r;
}

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class AgainstReference : public testing::TestWithParam<RunCase> {};

TEST_P(AgainstReference, EveryStoredValueIsTheReferenceFloat) {
    CCalcParams params = Defaults();
    GetParam().change(params);
    ASSERT_TRUE(CheckParamLimits(params, nullptr));
    CCalcResults results;
    RunRecorder recorder;
    EXPECT_EQ(RunModel(params, results, recorder, fasttolerance::Literal()), RUN_COMPLETE);
    const reference::Results expected = AsStored(params, reference::Run(params));

    ASSERT_EQ(results.m_nRows, expected.nRows);
    EXPECT_EQ(results.m_fZEnd, expected.zEnd);
    EXPECT_EQ(results.m_nFirstBadRow, FirstRowNotAResult(params, expected));
    int nMismatches = 0;
    for (int row = 0; row < expected.nRows && nMismatches < 5; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        auto check = [&](float got, float want, const char* what) {
            if (!SameFloat(got, want)) {
                ++nMismatches;
                ADD_FAILURE() << what << ": " << got << " instead of " << want;
            }
        };
        check(results.m_pfZ[row], expected.z[row], "z");
        check(results.m_pfOutputFactor[row], expected.outputFactor[row], "output factor");
        for (int k = 0; k < params.m_nParticles; ++k) {
            check(results.m_ppfPhase[row][k], expected.phase[row][k], "phase");
            check(results.m_ppfVelocity[row][k], expected.velocity[row][k], "velocity");
        }
        for (int n = 0; n < params.m_nHarmonics; ++n) {
            check(results.m_ppfHarmonic[row][n], expected.harmonic[row][n], "harmonic");
        }
    }
}

// The fast path (vector exponential, threads; 0 = the model's choice) on
// every instruction set compiled in.
TEST_P(AgainstReference, FastPathStoresTheReferenceFloatsWithinTolerance) {
    CCalcParams params = Defaults();
    GetParam().change(params);
    const reference::Results expected = AsStored(params, reference::Run(params));
    for (const std::string& target : PairKernelTargets()) {
        ASSERT_TRUE(UsePairKernelTarget(target));
        for (int32_t nThreads : {1, 2, 7, UsableCores(), 0}) {
            SCOPED_TRACE(target + ", " + std::to_string(nThreads) + " threads");
            CCalcResults results;
            RunRecorder recorder;
            RunModel(params, results, recorder, fasttolerance::FastWithThreads(nThreads));
            ASSERT_EQ(results.m_nRows, expected.nRows);
            EXPECT_EQ(results.m_fZEnd, expected.zEnd);
            EXPECT_EQ(results.m_nFirstBadRow, FirstRowNotAResult(params, expected));
            const fasttolerance::CComparison c =
                fasttolerance::Compare(params, results, expected);
            EXPECT_EQ(c.nOutside, 0) << c.firstOutside;
            // On these sets no exponential that differs reaches a stored float, so
            // the batch program's CSV is the literal algorithm's, value for value.
            EXPECT_EQ(c.nDifferent, 0);
        }
    }
    UsePairKernelTarget("");
}

INSTANTIATE_TEST_SUITE_P(Sets, AgainstReference, testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Shape of the results and what the run reports.

TEST(RunCalculation, DefaultsGiveThirtyRowsFromZeroToFive) {
    CCalcResults results;
    RunRecorder recorder;
    RunModel(Defaults(), results, recorder);
    ASSERT_EQ(results.m_nRows, 30);
    for (int p = 0; p < 30; ++p)
        EXPECT_EQ(results.m_pfZ[p], float(p * (5.0 / 29)));
    EXPECT_FLOAT_EQ(results.m_pfZ[29], 5.0f);
    EXPECT_EQ(results.m_fZEnd, 5.0f);
    EXPECT_EQ(results.m_nFirstBadRow, -1);
    EXPECT_EQ(results.m_nFirstBadTube, -1);
    EXPECT_FALSE(results.m_bOutOfMemory);
    EXPECT_EQ(DescribeBreakdownRu(results), "");
}

TEST(RunCalculation, FirstRowHoldsInitialPhasesAndModulatedVelocities) {
    CCalcParams params = Defaults();
    params.m_nParticles = 37;
    params.m_adModulation[0] = 0.9;
    params.m_adPhase[0] = 0.7;
    CCalcResults results;
    RunRecorder recorder;
    RunModel(params, results, recorder);
    for (int k = 0; k < params.m_nParticles; ++k) {
        const double phase = Pi2k(k, 37);
        EXPECT_EQ(results.m_ppfPhase[0][k], float(phase));
        EXPECT_NEAR(results.m_ppfVelocity[0][k], std::sqrt(1.0 - 0.9 * std::sin(phase - 0.7)),
                    1e-6);
    }
}

TEST(RunCalculation, NoModulationAndNoSpaceChargeKeepTheBeamUnperturbed) {
    CCalcParams params = Defaults();
    params.m_nResonators = 4;
    params.m_dPlasmaFreq = 0.0;
    for (double& am : params.m_adModulation)
        am = 0.0;
    CCalcResults results;
    RunRecorder recorder;
    RunModel(params, results, recorder);
    ASSERT_EQ(results.m_nRows, 90);
    for (int row = 0; row < results.m_nRows; ++row) {
        for (int k = 0; k < params.m_nParticles; ++k) {
            ASSERT_EQ(results.m_ppfVelocity[row][k], 1.0f) << "row " << row;
            ASSERT_EQ(results.m_ppfPhase[row][k], float(Pi2k(k, 48))) << "row " << row;
        }
        ASSERT_EQ(results.m_pfOutputFactor[row], 0.0f);
        for (int n = 0; n < 3; ++n)
            ASSERT_NEAR(results.m_ppfHarmonic[row][n], 0.0, 1e-6);
    }
}

TEST(RunCalculation, RowsAtATubeJointShareZAndPhasesNotVelocities) {
    CCalcParams params = Defaults();
    params.m_nResonators = 4;
    params.m_adLength[0] = 1.7;
    params.m_adLength[1] = 2.9;
    params.m_adPhase[1] = 0.5;
    CCalcResults results;
    RunRecorder recorder;
    RunModel(params, results, recorder);
    const int M = params.m_nPoints;
    for (int joint = 1; joint < 3; ++joint) {
        const int last = joint * M - 1;
        const int first = joint * M;
        EXPECT_NEAR(results.m_pfZ[last], results.m_pfZ[first], 1e-6);
        int nDifferent = 0;
        for (int k = 0; k < params.m_nParticles; ++k) {
            EXPECT_EQ(results.m_ppfPhase[last][k], results.m_ppfPhase[first][k]);
            nDifferent += results.m_ppfVelocity[last][k] != results.m_ppfVelocity[first][k];
        }
        EXPECT_GT(nDifferent, params.m_nParticles / 2) << "joint " << joint;
    }
}

TEST(RunCalculation, TubeOfLengthZeroRepeatsOneState) {
    CCalcParams params = Defaults();
    params.m_nResonators = 3;
    params.m_adLength[0] = 0.0;
    CCalcResults results;
    RunRecorder recorder;
    RunModel(params, results, recorder);
    for (int p = 1; p < params.m_nPoints; ++p) {
        EXPECT_EQ(results.m_pfZ[p], 0.0f);
        for (int k = 0; k < params.m_nParticles; ++k) {
            ASSERT_EQ(results.m_ppfPhase[p][k], results.m_ppfPhase[0][k]);
            ASSERT_EQ(results.m_ppfVelocity[p][k], results.m_ppfVelocity[0][k]);
        }
    }
    EXPECT_EQ(results.m_fZEnd, 5.0f);
}

TEST(RunCalculation, NegativeLengthRunsBackwards) {
    CCalcParams params = Defaults();
    params.m_adLength[0] = -2.0;
    params.m_dPlasmaFreq = 0.0;
    CCalcResults results;
    RunRecorder recorder;
    RunModel(params, results, recorder);
    const int last = params.m_nPoints - 1;
    EXPECT_FLOAT_EQ(results.m_pfZ[last], -2.0f);
    EXPECT_EQ(results.m_fZEnd, -2.0f);
    for (int k = 0; k < params.m_nParticles; ++k) {
        // φ(z) = φ0 + v·z with 1 + v = V0/V.
        const double v = 1.0 / results.m_ppfVelocity[0][k] - 1.0;
        EXPECT_NEAR(results.m_ppfPhase[last][k], Pi2k(k, 48) - 2.0 * v, 1e-5);
    }
}

TEST(RunCalculation, ReportsProgressStatusAndViewInOrder) {
    CCalcParams params = Defaults();
    params.m_nResonators = 3;
    params.m_nPoints = 12;
    CCalcResults results;
    RunRecorder recorder;
    RunModel(params, results, recorder, GRAPH_HARMONICS);
    const std::vector<std::string> expected = {"range 0 23", "status Расчет", "view", "repaint",
                                               "status Готово"};
    EXPECT_EQ(recorder.events, expected);
    std::vector<int32_t> positions = {0};
    for (int row = 0; row < 24; ++row)
        positions.push_back(row);
    EXPECT_EQ(recorder.positions, positions);

    const CResultsView& view = recorder.view;
    EXPECT_EQ(view.m_nParticles, 48);
    EXPECT_EQ(view.m_nHarmonics, 3);
    EXPECT_EQ(view.m_nRows, 24);
    EXPECT_EQ(view.m_nResonators, 3);
    EXPECT_EQ(view.m_nGraphKind, GRAPH_HARMONICS);
    EXPECT_EQ(view.m_pfZ, results.m_pfZ.get());
    EXPECT_EQ(view.m_ppfPhase, results.m_ppfPhase.get());
    EXPECT_EQ(view.m_ppfVelocity, results.m_ppfVelocity.get());
    EXPECT_EQ(view.m_ppfHarmonic, results.m_ppfHarmonic.get());
    EXPECT_EQ(view.m_pfOutputFactor, results.m_pfOutputFactor.get());
    EXPECT_EQ(view.m_fZEnd, 10.0f);
    EXPECT_EQ(view.m_pdLength, params.m_adLength);
}

TEST(RunCalculation, ASecondRunReplacesTheStoreCompletely) {
    CCalcParams params = Defaults();
    params.m_nResonators = 5;
    CCalcResults results;
    RunRecorder recorder;
    RunModel(params, results, recorder);
    params.m_nResonators = 2;
    params.m_nPoints = 10;
    RunModel(params, results, recorder);
    EXPECT_EQ(results.m_nRows, 10);
    EXPECT_EQ(results.m_fZEnd, 5.0f);
    EXPECT_EQ(results.m_pfZ[9], 5.0f);
}

// ---------------------------------------------------------------------------
// Cancelling, and runs on several threads at once.

// Sets the cancel flag when the run reports the given row.
struct CancellingRecorder : RunRecorder {
    std::atomic<bool> bCancel{false};
    int32_t nCancelAt = -1;
    void SetPos(int32_t nPos) override {
        RunRecorder::SetPos(nPos);
        if (nPos == nCancelAt)
            bCancel.store(true);
    }
};

TEST(RunCalculation, CancelledRunLeavesTheResultsAndTheReceiverAsTheyWere) {
    CCalcParams old = Defaults();
    old.m_nResonators = 3;
    CCalcResults results;
    RunRecorder first;
    RunModel(old, results, first);
    CCalcResults copy;
    RunRecorder second;
    RunModel(old, copy, second);
    const float* pfZ = results.m_pfZ.get();

    CCalcParams params = Defaults();
    params.m_nResonators = 5;
    params.m_nPoints = 40;
    for (const bool bLiteral : {true, false}) {
        for (const int32_t nCancelAt : {0, 1, 77, 159}) {
            SCOPED_TRACE((bLiteral ? "literal, row " : "fast, row ") + std::to_string(nCancelAt));
            CancellingRecorder recorder;
            recorder.nCancelAt = nCancelAt;
            CCalcOptions options;
            options.m_bLiteral = bLiteral;
            options.m_pbCancel = &recorder.bCancel;
            EXPECT_EQ(RunModel(params, results, recorder, options), RUN_CANCELLED);
            EXPECT_EQ(results.m_pfZ.get(), pfZ);
            EXPECT_TRUE(fasttolerance::SameStore(old, results, copy));
            const std::vector<std::string> events = {"range 0 159", "status Расчет"};
            EXPECT_EQ(recorder.events, events) << "no view, no repaint, no final status";
            // The flag is seen before the row after the one that set it.
            EXPECT_EQ(recorder.positions.back(), nCancelAt);
        }
    }
}

TEST(RunCalculation, RunThatMayBeCancelledButIsNotStoresWhatAPlainRunStores) {
    CCalcParams params = Defaults();
    params.m_nResonators = 4;
    CCalcResults plain;
    RunRecorder plainRecorder;
    RunModel(params, plain, plainRecorder);

    CCalcResults results;
    RunRecorder recorder;
    RunModel(Defaults(), results, recorder);
    const std::atomic<bool> bCancel{false};
    CCalcOptions options;
    options.m_pbCancel = &bCancel;
    RunRecorder cancellable;
    EXPECT_EQ(RunModel(params, results, cancellable, options), RUN_COMPLETE);
    EXPECT_TRUE(fasttolerance::SameStore(params, results, plain));
    EXPECT_EQ(cancellable.events, plainRecorder.events);
    EXPECT_EQ(cancellable.view.m_pfZ, results.m_pfZ.get());
}

TEST(RunCalculation, RunsOnSeveralThreadsAtOnceStoreWhatOneRunStores) {
    CCalcParams params = Defaults();
    params.m_nParticles = 100;
    params.m_nResonators = 4;
    params.m_dCoulombDecay = 1.5;
    // The literal and the fast algorithm may differ in a rare last bit.
    CCalcResults alone[2];
    for (int literal = 0; literal < 2; ++literal) {
        RunRecorder recorder;
        RunModel(params, alone[literal], recorder, literal ? fasttolerance::Literal() : CCalcOptions{});
    }
    for (const int32_t nThreadsEach : {1, 3}) {
        SCOPED_TRACE(std::to_string(nThreadsEach) + " threads each");
        CCalcOptions options;
        options.m_nThreads = nThreadsEach;
        std::vector<CCalcResults> results(6);
        std::vector<RunRecorder> recorders(results.size());
        std::vector<std::thread> threads;
        for (size_t t = 0; t < results.size(); ++t) {
            threads.emplace_back([&, t] {
                CCalcOptions mine = options;
                mine.m_bLiteral = t % 2 == 1;
                RunModel(params, results[t], recorders[t], mine);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (size_t t = 0; t < results.size(); ++t)
            EXPECT_TRUE(fasttolerance::SameStore(params, results[t], alone[t % 2])) << "run " << t;
    }
}

// A resonator that stops particles: the not-a-number values stay, and the run
// records where they begin so that the front ends can say why the graph ends.
TEST(RunCalculation, StoppedParticlesAreRecordedAndDescribed) {
    CCalcParams params = Defaults();
    params.m_nResonators = 7;
    params.m_adModulation[5] = 1.0;
    params.m_adPhase[5] = 1.0;
    CCalcResults results;
    RunRecorder recorder;
    RunModel(params, results, recorder);
    const int M = params.m_nPoints;
    ASSERT_EQ(results.m_nFirstBadTube, 5);
    ASSERT_EQ(results.m_nFirstBadRow, 5 * M);
    EXPECT_EQ(results.m_nBreakdownCause, BREAKDOWN_RESONATOR);
    EXPECT_EQ(DescribeBreakdownRu(results),
              "Резонатор 6 останавливает частицы: результаты после z = 25.00 не определены");
    EXPECT_EQ(recorder.events.back(), "status Готово");
    for (int row = 0; row < 5 * M; ++row) {
        for (int k = 0; k < params.m_nParticles; ++k) {
            ASSERT_TRUE(std::isfinite(results.m_ppfVelocity[row][k])) << row;
        }
    }
    // From the next row on the whole state is not-a-number; z stays finite.
    for (int row = 5 * M + 1; row < results.m_nRows; ++row) {
        EXPECT_TRUE(std::isfinite(results.m_pfZ[row]));
        EXPECT_TRUE(std::isnan(results.m_ppfPhase[row][0]));
        EXPECT_TRUE(std::isnan(results.m_ppfVelocity[row][47]));
        EXPECT_TRUE(std::isnan(results.m_ppfHarmonic[row][2]));
        EXPECT_TRUE(std::isnan(results.m_pfOutputFactor[row]));
    }
}

// The warning names what ended the results and the last z at which every
// sample is still a number, whichever way the values stop being finite.
struct BreakdownCase {
    const char* name;
    std::function<void(CCalcParams&)> change;
    int nFirstBadRow;
    BreakdownCause cause;
    const char* message;
};

const BreakdownCase kBreakdownCases[] = {
    // sin(2π·12/48) is exactly 1: (V/V0)² = 0, particle 12 stops at the first
    // resonator.  Its V/V0 of 0 is still a number, but row 0 is no result
    // (its phase after the first step is not a number either).
    {"FirstResonatorStopsAParticle", [](CCalcParams& p) { p.m_adModulation[0] = 1.0; }, 0,
     BREAKDOWN_RESONATOR,
     "Резонатор 1 останавливает частицы: результаты после z = 0.00 не определены"},
    // Forces that do not fall off with distance stop the particles at the ends
    // of the period inside the first tube; no resonator does.
    {"SpaceChargeWithoutDecay", [](CCalcParams& p) { p.m_dCoulombDecay = 0.0; }, -1,
     BREAKDOWN_SPACE_CHARGE, nullptr},
    // A tube too long for a float z: without space charge the state stays
    // finite, its samples do not.
    {"TubeBeyondTheFloatRange",
     [](CCalcParams& p) {
         p.m_adLength[0] = 1e40;
         p.m_dPlasmaFreq = 0.0;
     },
     1, BREAKDOWN_NUMBER_RANGE,
     "Значения выходят за пределы представимых чисел в трубе дрейфа 1: результаты после z = 0 не "
     "определены"},
};

void PrintTo(const BreakdownCase& c, std::ostream* os) {
    *os << c.name;
}

class Breakdown : public testing::TestWithParam<BreakdownCase> {};

TEST_P(Breakdown, NamesTheCauseAndTheLastFiniteZ) {
    const BreakdownCase& c = GetParam();
    CCalcParams params = Defaults();
    c.change(params);
    ASSERT_TRUE(CheckParamLimits(params, nullptr));
    CCalcResults results;
    RunRecorder recorder;
    RunModel(params, results, recorder);
    const reference::Results expected = reference::Run(params);
    const int nRow = FirstRowNotAResult(params, expected);
    ASSERT_GE(nRow, 0);
    if (c.nFirstBadRow >= 0) {
        EXPECT_EQ(nRow, c.nFirstBadRow);
    }
    EXPECT_EQ(results.m_nFirstBadRow, nRow);
    EXPECT_EQ(results.m_nFirstBadTube, 0);
    EXPECT_EQ(results.m_nBreakdownCause, c.cause);
    const std::string message = DescribeBreakdownRu(results);
    if (c.message != nullptr) {
        EXPECT_EQ(message, c.message);
    } else {
        EXPECT_EQ(message, FormatPrintf("Кулоновские силы останавливают частицы в трубе дрейфа 1: "
                                        "результаты после z = %.2f не определены",
                                        double(expected.z[nRow > 0 ? nRow - 1 : 0])));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Breakdown, testing::ValuesIn(kBreakdownCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Far from z = 0 a sampling step can be shorter than half the spacing of
// doubles; the step rule alone would then never reach the end of the interval.
TEST(RunCalculation, TubeFarFromTheOriginFinishes) {
    CCalcParams params = Defaults();
    params.m_nResonators = 3;
    params.m_adLength[0] = 1e17;
    params.m_adLength[1] = 7.9 * 29;
    CCalcResults results;
    RunRecorder recorder;
    RunModel(params, results, recorder);
    EXPECT_EQ(recorder.events.back(), "status Готово");
    EXPECT_EQ(results.m_nRows, 60);
}

// ---------------------------------------------------------------------------
// Memory that cannot be obtained: checked in a child process whose address
// space is capped just above what it already uses.

CCalcParams Largest() {
    CCalcParams params = Defaults();
    params.m_nParticles = 500;
    params.m_nResonators = 10;
    params.m_nHarmonics = 20;
    params.m_nPoints = 2000;
    return params;
}

TEST(RunCalculationDeathTest, ShortMemoryLeavesAnEmptyStoreAndSaysSo) {
    if (kSanitizedBuild)
        GTEST_SKIP() << "the sanitizers reserve address space of their own";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CCalcResults results;
            RunRecorder recorder;
            CapAddressSpace(24u << 20);  // the largest store needs about 75 MB
            RunModel(Largest(), results, recorder);
            const bool bEmpty = results.m_nRows == 0 && !results.m_pfZ && !results.m_ppfPhase &&
                                !results.m_ppfVelocity && !results.m_ppfHarmonic &&
                                !results.m_pfOutputFactor;
            const bool bReported = results.m_bOutOfMemory &&
                                   recorder.events.back() == "status Недостаточно памяти" &&
                                   recorder.view.m_nRows == 0 && recorder.view.m_pfZ == nullptr &&
                                   DescribeBreakdownRu(results) ==
                                       "Недостаточно памяти для расчета: результаты не получены";
            std::fprintf(stderr, "empty %d reported %d\n", bEmpty, bReported);
            std::_Exit(bEmpty && bReported ? 0 : 1);
        },
        testing::ExitedWithCode(0), "empty 1 reported 1");

    CCalcResults results;
    EXPECT_FALSE(results.m_bOutOfMemory);
    CCalcParams params = Largest();
    EXPECT_TRUE(AllocateResults(params, results)) << "enough memory without the cap";
    EXPECT_EQ(results.m_nRows, 18000);
}

// ---------------------------------------------------------------------------
// Harmonics and the output factor.

std::vector<double> State(const std::vector<double>& phases, const std::vector<double>& v) {
    std::vector<double> state = phases;
    state.insert(state.end(), v.begin(), v.end());
    return state;
}

TEST(ComputeHarmonics, EvenlySpreadPhasesCancelExceptMultiplesOfN) {
    for (int N : {12, 13, 48}) {
        SCOPED_TRACE("N = " + std::to_string(N));
        std::vector<double> phases;
        for (int k = 0; k < N; ++k)
            phases.push_back(Pi2k(k, N));
        const std::vector<double> state = State(phases, std::vector<double>(N, 0.0));
        const int H = 26;
        std::vector<double> amplitudes(H, -1.0);
        double factor = -1.0;
        ComputeHarmonics(state.data(), N, H, amplitudes.data(), &factor);
        for (int n = 1; n <= H; ++n) {
            EXPECT_NEAR(amplitudes[n - 1], n % N == 0 ? 2.0 : 0.0, 1e-12) << "harmonic " << n;
        }
        EXPECT_EQ(factor, 0.0) << "an unmodulated beam gives exactly 0";
    }
}

TEST(ComputeHarmonics, OnePhaseGivesTwoForEveryHarmonic) {
    const int N = 20;
    const std::vector<double> state = State(std::vector<double>(N, 0.37), std::vector<double>(N));
    std::vector<double> amplitudes(5);
    double factor = -1.0;
    ComputeHarmonics(state.data(), N, 5, amplitudes.data(), &factor);
    for (double a : amplitudes)
        EXPECT_NEAR(a, 2.0, 1e-13);
    EXPECT_EQ(factor, 0.0);
}

TEST(ComputeHarmonics, OutputFactorCases) {
    const int N = 16;
    std::vector<double> phases;
    for (int k = 0; k < N; ++k)
        phases.push_back(0.1 * k * k);
    std::vector<double> amplitudes(6);
    double factor = 0.0;

    // Every particle at the same velocity other than V0: half of amplitude 1.
    std::vector<double> state = State(phases, std::vector<double>(N, 0.25));
    ComputeHarmonics(state.data(), N, 6, amplitudes.data(), &factor);
    EXPECT_NEAR(factor, amplitudes[0] * 0.5, 1e-15);
    EXPECT_GT(factor, 0.01);

    // Mixed velocities: half amplitude 1 × slowest ratio / mean ratio; it
    // does not depend on the number of harmonics.
    std::vector<double> v(N);
    for (int k = 0; k < N; ++k)
        v[k] = 0.02 * (k % 5) - 0.03;
    state = State(phases, v);
    ComputeHarmonics(state.data(), N, 6, amplitudes.data(), &factor);
    double sum = 0.0;
    for (double vk : v)
        sum += 1.0 / (1.0 + vk);
    EXPECT_NEAR(factor, amplitudes[0] * 0.5 * (1.0 / 1.05) / (sum / N), 1e-15);
    double factorOneHarmonic = 0.0;
    std::vector<double> one(1);
    ComputeHarmonics(state.data(), N, 1, one.data(), &factorOneHarmonic);
    EXPECT_EQ(factorOneHarmonic, factor);
    EXPECT_EQ(one[0], amplitudes[0]);

    // Not-a-number in one velocity reaches the output factor only; in one
    // phase it reaches every amplitude.
    state[N + 3] = std::nan("");
    ComputeHarmonics(state.data(), N, 6, amplitudes.data(), &factor);
    EXPECT_TRUE(std::isnan(factor));
    EXPECT_FALSE(std::isnan(amplitudes[2]));
    state[N + 3] = 0.0;
    state[5] = std::nan("");
    ComputeHarmonics(state.data(), N, 6, amplitudes.data(), &factor);
    for (double a : amplitudes)
        EXPECT_TRUE(std::isnan(a));
}

// Full ballistic bunching of a symmetric modulation: the mean square of V/V0
// rounds to exactly 1 at N = 48 and 500 but not at 100 or 499; the output
// factor does not depend on that rounding.
TEST(RunCalculation, BallisticBunchingGivesTheSameOutputFactorForEveryN) {
    CCalcParams params = Defaults();
    params.m_dPlasmaFreq = 0.0;
    params.m_adModulation[0] = 0.02;
    params.m_adLength[0] = 184.0;
    params.m_nPoints = 200;
    for (const int32_t nParticles : {48, 100, 499, 500}) {
        SCOPED_TRACE("N = " + std::to_string(nParticles));
        params.m_nParticles = nParticles;
        CCalcResults results;
        RunRecorder recorder;
        RunModel(params, results, recorder);
        float fMax = 0.0f;
        for (int row = 0; row < results.m_nRows; ++row)
            fMax = std::max(fMax, results.m_pfOutputFactor[row]);
        EXPECT_NEAR(fMax, 0.576, 0.001);
    }
}

// ---------------------------------------------------------------------------
// The integrator.

TEST(ComputeDerivatives, TwoParticlesRepelEachOther) {
    CCalcParams params = Defaults();
    params.m_nParticles = 2;
    const std::vector<double> y = {0.0, 1.0, 0.0, 0.0};
    std::vector<double> d(4, 99.0);
    ComputeDerivatives(params, y.data(), d.data());
    const double expected = -3.141592653589793 * 0.09 * std::exp(-3.0) / 2.0;
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[1], 0.0);
    EXPECT_NEAR(d[2], expected, 1e-17);
    EXPECT_NEAR(d[3], -expected, 1e-17);
    EXPECT_LT(d[2], 0.0) << "the leading particle is sped up";
}

TEST(ComputeDerivatives, PairTermsUseTheOtherParticlesDivisor) {
    CCalcParams params = Defaults();
    params.m_nParticles = 3;
    params.m_dCoulombDecay = 1.5;
    // Particles 1 and 2 at one phase exert no force on each other.
    const std::vector<double> y = {0.2, 1.1, 1.1, 0.3, -0.4, 0.1};
    std::vector<double> d(6);
    ComputeDerivatives(params, y.data(), d.data());
    EXPECT_EQ(d, reference::Derivatives(params, y));
    const double s1 = -std::exp(-1.5 * 0.9 / 1.3);  // particle 0 seen from 1
    EXPECT_NEAR(d[4], std::pow(0.6, 3) * s1 * 0.09 * -3.141592653589793 / 3, 1e-15);

    std::vector<double> bad = y;
    bad[5] = std::nan("");
    ComputeDerivatives(params, bad.data(), d.data());
    for (int i = 3; i < 6; ++i)
        EXPECT_TRUE(std::isnan(d[i])) << "not-a-number reaches every force";
}

std::vector<double> SomeState(int N) {
    std::vector<double> y;
    for (int k = 0; k < N; ++k)
        y.push_back(Pi2k(k, N) + 0.05 * std::sin(3.0 * k));
    for (int k = 0; k < N; ++k)
        y.push_back(0.1 * std::cos(2.0 * k));
    return y;
}

struct StepCase {
    const char* name;
    double z1, z2, hMax;
    std::vector<double> steps;  // the step lengths the rule takes
};

const StepCase kStepCases[] = {
    {"ZeroToOne", 0.0, 1.0, 0.3, {0.3, 0.3, 0.3, 1.0 - 0.9}},
    {"OneStep", 2.0, 2.25, 0.25, {0.25}},
    {"ZeroLength", 1.0, 1.0, 0.0, {0.0}},
    {"Backwards", 0.0, -0.5, -0.5, {-0.5}},
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class IntegratorSteps : public testing::TestWithParam<StepCase> {};

TEST_P(IntegratorSteps, FollowTheStepRule) {
    const StepCase& c = GetParam();
    CCalcParams params = Defaults();
    params.m_nParticles = 12;
    std::vector<double> expected = SomeState(12);
    std::vector<double> steps;
    reference::RK4(params, c.z1, c.z2, c.hMax, expected, &steps);
    ASSERT_EQ(steps.size(), c.steps.size());
    for (size_t s = 0; s < steps.size(); ++s) {
        EXPECT_NEAR(steps[s], c.steps[s], 1e-15);
    }

    std::vector<double> y = SomeState(12);
    ASSERT_TRUE(IntegrateRK4(params, c.z1, c.z2, c.hMax, 24, y.data()));
    EXPECT_EQ(y, expected);
    if (c.hMax == 0.0) {
        EXPECT_EQ(y, SomeState(12));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IntegratorSteps, testing::ValuesIn(kStepCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IntegrateRK4, WithoutSpaceChargePhasesGrowLinearly) {
    CCalcParams params = Defaults();
    params.m_nParticles = 12;
    params.m_dPlasmaFreq = 0.0;
    const std::vector<double> start = SomeState(12);
    std::vector<double> y = start;
    ASSERT_TRUE(IntegrateRK4(params, 0.5, 3.0, 0.7, 24, y.data()));
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(y[12 + k], start[12 + k]);
        EXPECT_NEAR(y[k], start[k] + start[12 + k] * 2.5, 1e-14);
    }
}

TEST(IntegrateRK4, StepTooShortToMoveZTakesTheRemainingDistance) {
    CCalcParams params = Defaults();
    params.m_nParticles = 12;
    params.m_dPlasmaFreq = 0.0;
    const double z1 = 1e17;
    const double z2 = z1 + 16.0;  // the next double but one
    ASSERT_EQ(z1 + 7.9, z1);
    const std::vector<double> start = SomeState(12);
    std::vector<double> y = start;
    ASSERT_TRUE(IntegrateRK4(params, z1, z2, 7.9, 24, y.data()));
    for (int k = 0; k < 12; ++k)
        EXPECT_NEAR(y[k], start[k] + start[12 + k] * 16.0, 1e-13);
}

// Far from z = 0 the rule's steps move z by the spacing of doubles, or not at
// all; wherever the rule still reaches z2 it keeps every step.
TEST(IntegrateRK4, FarFromZeroKeepsTheStepsOfTheRule) {
    struct {
        double z1, z2, hMax;
    } const cases[] = {
        // z1 = z2, a downward step that cannot move z: it still moves the state.
        {1e17, 1e17, -1.0 / 29},
        // Every step of 1500 moves z by 1024: 100 steps where 102400 / 1500 is 68.
        {0x1p62, 0x1p62 + 102400.0, 1500.0},
        // An upward step on a downward interval, too short to move z, which is
        // within the stop tolerance of z2.
        {1472189.7423784717, 1472189.7423784698, 2.2592145118109006e-12},
    };
    CCalcParams params = Defaults();
    params.m_nParticles = 12;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.z1) + " to " + std::to_string(c.z2));
        std::vector<double> expected = SomeState(12);
        reference::RK4(params, c.z1, c.z2, c.hMax, expected);
        std::vector<double> y = SomeState(12);
        ASSERT_TRUE(IntegrateRK4(params, c.z1, c.z2, c.hMax, 24, y.data()));
        EXPECT_EQ(y, expected);
    }
}

// ---------------------------------------------------------------------------
// Physics: without space charge and with a shallow modulation the harmonics
// follow the ballistic bunching law I_n/I_0 = 2|J_n(nX)|, X = AM·z/2.

TEST(Physics, BallisticBunchingFollowsBesselFunctions) {
    CCalcParams params = Defaults();
    const double am = 1e-4;
    params.m_nParticles = 200;
    params.m_nHarmonics = 5;
    params.m_nPoints = 41;
    params.m_dPlasmaFreq = 0.0;
    params.m_adModulation[0] = am;
    params.m_adLength[0] = 2.0 * 2.4 / am;  // X runs from 0 to 2.4
    CCalcResults results;
    RunRecorder recorder;
    RunModel(params, results, recorder);
    double largest = 0.0;
    for (int row = 0; row < results.m_nRows; ++row) {
        const double x = am * results.m_pfZ[row] / 2.0;
        for (int n = 1; n <= 5; ++n) {
            const double expected = 2.0 * std::fabs(std::cyl_bessel_j(double(n), n * x));
            EXPECT_NEAR(results.m_ppfHarmonic[row][n - 1], expected, 1e-3)
                << "harmonic " << n << " at X = " << x;
            largest = std::max(largest, double(results.m_ppfHarmonic[row][0]));
        }
    }
    EXPECT_NEAR(largest, 2.0 * 0.5819, 2e-3) << "the first harmonic peaks at 2·J1(1.84)";
}

}  // namespace
