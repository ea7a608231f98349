// The exploration module against the ballistic bunching law (no space charge:
// I1/I0 = 2·J1(X), X = AM·z/2, largest 1.1637 at X = 1.841), and its own
// promises: grid order, limits checked before anything runs, infeasible sets
// never best, the same history on every call and thread count.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "model/NumberText.h"
#include "explore/Optimise.h"
#include "explore/Sweep.h"
#include "model/ParamFields.h"
#include "tests/support/RunSupport.h"

namespace {

// 2·J1 is largest at its first turning point, X = 1.8411838.
constexpr double kBestX = 1.8411838;
// The rounding of this value costs 2e-5, well inside the 1e-4 tolerance of the tests that compare
// a figure with it.
constexpr double kBestI1 = 1.1637;  // 2·J1(1.8411838) = 1.16372

// A small modulation keeps the velocity law linear (the error of 2·J1 is
// O(AM²) here, 3e-6 at AM = 0.001), and 48 particles sum the harmonic of the
// smooth bunch exactly for X ≤ 4.
constexpr double kSmallAm = 0.001;

// The common base of the ballistic tests: default parameters with the plasma frequency at 0, so
// the J1 law holds, and only 10 rows along the tube, which keeps each run cheap. Tests that need a
// finer table or another length overwrite those fields afterwards. With AM = 0.001 a length of
// 8000 gives X = 0.001·8000/2 = 4, the longest drift the particle count above is good for, so the
// ranges used with this base stop there.
CExploreProblem Ballistic(int32_t nResonators = 2) {
    CExploreProblem problem;
    SetDefaultParams(problem.m_base);
    problem.m_base.m_nResonators = nResonators;
    problem.m_base.m_dPlasmaFreq = 0.0;
    problem.m_base.m_nPoints = 10;
    // The whole array is filled, not just the resonators in use, so a base with three resonators
    // starts with the same small modulation in its second one.
    for (double& am : problem.m_base.m_adModulation)
        am = kSmallAm;
    return problem;
}

// EXPECT and not ASSERT here and in the two helpers below: a fatal assertion returns from the
// function without a value, which a function returning one cannot do. A text that fails to parse
// is therefore recorded as a failure and the caller goes on with whatever the axis holds.
CSweepAxis Axis(const char* text) {
    CSweepAxis axis;
    std::string error;
    EXPECT_TRUE(ParseSweepAxis(text, axis, error)) << error;
    return axis;
}

// Takes a std::string because some callers build the text at run time, such as the phase ranges
// with a computed upper bound and the names put together from the table of fields.
CExploreVariable Vary(const std::string& text) {
    CExploreVariable variable;
    std::string error;
    EXPECT_TRUE(ParseExploreVariable(text, variable, error)) << error;
    return variable;
}

CObjective Objective(const char* text) {
    CObjective objective;
    std::string error;
    EXPECT_TRUE(ParseObjective(text, objective, error)) << error;
    return objective;
}

// Equal, or both not-a-number (an infeasible set's figure).
bool SameNumber(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Runs a sweep that is expected to finish and returns its rows in grid order. The summary is
// checked here and then dropped, so a test that needs the best set calls RunSweep itself.
std::vector<CEvaluation> Sweep(const CExploreProblem& problem, const CSweepSets& sets,
                               int32_t nThreads = 0) {
    std::vector<CEvaluation> rows;
    CExploreOptions options;
    options.m_nThreads = nThreads;
    const CSweepSummary summary = RunSweep(problem, sets, options,
                                           [&](int64_t nIndex, const CEvaluation& evaluation) {
                                               // The size before the push is the index the next row
                                               // must have, so this catches a set that is skipped,
                                               // repeated or reported out of order on several
                                               // threads. It is also what lets callers take rows[i]
                                               // as set i. The vector has no lock, so the calls
                                               // must not overlap.
                                               EXPECT_EQ(nIndex, int64_t(rows.size()));
                                               rows.push_back(evaluation);
                                               return true;
                                           },
                                           {});
    EXPECT_EQ(summary.m_nOutcome, EXPLORE_COMPLETE);
    EXPECT_EQ(summary.m_nDone, SweepSetCount(sets));
    return rows;
}

// Sweeps one length over 100, 200, ..., 8000 (a step of 7900/79 = 100), which takes X from 0.05 to
// 4: up the rising side of J1, over its maximum, and past its first zero near 3.83.
TEST(Sweep, FirstDriftLengthFollowsTwoJ1) {
    CExploreProblem problem = Ballistic();
    CSweepSets sets;
    sets.m_axes = {Axis("length 1=100:8000:80")};
    // The variables come from the axes and have to be in the problem before either check, since
    // the values of a set are matched to the variables by position.
    problem.m_variables = SweepVariables(sets);
    problem.m_objective = Objective("i1-end");
    std::string error;
    // The second check runs only if the first one passes, so the message printed belongs to the
    // check that failed.
    ASSERT_TRUE(CheckExploreProblem(problem, error) && CheckSweep(problem, sets, false, error))
        << error;
    const std::vector<CEvaluation> rows = Sweep(problem, sets);
    ASSERT_EQ(rows.size(), 80u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const double length = 100.0 + 7900.0 * double(i) / 79.0;
        SCOPED_TRACE(length);
        ASSERT_EQ(rows[i].m_adValues.size(), 1u);
        EXPECT_NEAR(rows[i].m_adValues[0], length, 1e-9);
        EXPECT_TRUE(rows[i].m_bFeasible);
        const double x = kSmallAm * length / 2.0;
        // The figure is an amplitude and cannot be negative, while J1 is below 0 past X = 3.83: at
        // X = 4 it is about -0.066, and the figure expected is 0.132.
        EXPECT_NEAR(rows[i].m_dFigure, 2.0 * std::abs(std::cyl_bessel_j(1.0, x)), 1e-4);
        EXPECT_FLOAT_EQ(float(rows[i].m_dZ), float(length));
        // The rows sample the tube at 10 points: the largest of them lies
        // between the end's value and the true largest one.
        EXPECT_GE(rows[i].m_adMaxHarmonic[0], rows[i].m_dFigure);
        // Up to X = 1.841 the harmonic still rises, so the end of the tube bounds it. Beyond that
        // the bound stays at the peak: for length 8000, X = 4 is cut to 1.841 and the limit is
        // 1.1637 plus the tolerance.
        EXPECT_LE(rows[i].m_adMaxHarmonic[0],
                  2.0 * std::cyl_bessel_j(1.0, std::min(x, kBestX)) + 1e-4);
    }
    // Exact equality on purpose: the two ends of an axis must be the numbers typed, without the
    // rounding that a sum of steps would leave.
    EXPECT_EQ(rows.front().m_adValues[0], 100.0);
    EXPECT_EQ(rows.back().m_adValues[0], 8000.0);
}

// Looks for the maximum inside one long tube instead of over many lengths. The peak is expected at
// z = 2·1.8411838/0.001 = 3682.4, well before the end at 8000, so a figure taken at the end of the
// tube would fail.
TEST(Sweep, LargestAlongTheTubeIsAtTheBunchingOptimum) {
    CExploreProblem problem = Ballistic();
    problem.m_base.m_nPoints = 2000;
    problem.m_base.m_adLength[0] = 8000.0;
    problem.m_objective = Objective("i1-max");
    // The problem has no variables, so the list of values is empty and the base parameters run as
    // they stand.
    const CEvaluation evaluation = EvaluateSet(problem, {}, {});
    ASSERT_TRUE(evaluation.m_bFeasible);
    EXPECT_NEAR(evaluation.m_dFigure, kBestI1, 1e-4);
    // Rows lie 4 units of z apart.
    EXPECT_NEAR(evaluation.m_dZ, 2.0 * kBestX / kSmallAm, 4.0);
    EXPECT_EQ(evaluation.m_dFigure, evaluation.m_adMaxHarmonic[0]);
}

// Three axes of 7, 5 and 3 values give 105 sets. The test fixes both the order of the grid and its
// independence of the thread count, so results may be compared or joined by row number.
TEST(Sweep, GridRunsInOrderLastAxisFastestWhateverTheThreads) {
    CExploreProblem problem;
    SetDefaultParams(problem.m_base);
    problem.m_base.m_nResonators = 3;
    CSweepSets sets;
    sets.m_axes = {Axis("length 1=2:20:7"), Axis("phase 2=0:6.2832:5"), Axis("am 2=0.1:0.3:3")};
    problem.m_variables = SweepVariables(sets);
    problem.m_objective = Objective("output-max");
    std::string error;
    ASSERT_TRUE(CheckExploreProblem(problem, error) && CheckSweep(problem, sets, false, error))
        << error;
    ASSERT_EQ(SweepSetCount(sets), 105);
    const std::vector<CEvaluation> one = Sweep(problem, sets, 1);
    const std::vector<CEvaluation> many = Sweep(problem, sets, 7);
    ASSERT_EQ(one.size(), 105u);
    ASSERT_EQ(many.size(), 105u);
    for (size_t i = 0; i < one.size(); ++i) {
        SCOPED_TRACE(i);
        // The last axis changes on every row, the middle one every 3 rows, the first every 15. Row
        // 47 has 47/15 = 3, 47/3 % 5 = 0 and 47 % 3 = 2, hence length 2 + 3·3 = 11, phase 0 and AM
        // 0.3. The divisions must stay integer ones.
        const std::vector<double> expected = {2.0 + 3.0 * double(i / 15),
                                              6.2832 * double(i / 3 % 5) / 4.0,
                                              0.1 + 0.2 * double(i % 3) / 2.0};
        for (size_t v = 0; v < 3; ++v)
            EXPECT_NEAR(one[i].m_adValues[v], expected[v], 1e-12);
        EXPECT_EQ(one[i].m_adValues, many[i].m_adValues);
        // The same bits, not merely close.
        EXPECT_TRUE(SameNumber(one[i].m_dFigure, many[i].m_dFigure));
        // These go through SameNumber because a set in which particles stop has not-a-number for
        // its figure, and a plain comparison would then fail on two equal runs.
        EXPECT_TRUE(SameNumber(one[i].m_dZ, many[i].m_dZ));
        for (size_t n = 0; n < 3; ++n)
            EXPECT_TRUE(SameNumber(one[i].m_adMaxHarmonic[n], many[i].m_adMaxHarmonic[n]));
        EXPECT_EQ(one[i].m_bFeasible, many[i].m_bFeasible);
    }
}

// With 200 sets and 4 threads, work on later sets may be under way when the callback refuses. None
// of it may be reported: the caller sees an unbroken run of sets from 0 up to the one it stopped
// at.
TEST(Sweep, StopsWhenTheCallbackSaysSoKeepingEverySetBefore) {
    CExploreProblem problem;
    SetDefaultParams(problem.m_base);
    CSweepSets sets;
    sets.m_axes = {Axis("length 1=1:10:200")};
    problem.m_variables = SweepVariables(sets);
    std::vector<int64_t> seen;
    CExploreOptions options;
    options.m_nThreads = 4;
    const CSweepSummary summary = RunSweep(problem, sets, options,
                                           [&](int64_t nIndex, const CEvaluation&) {
                                               seen.push_back(nIndex);
                                               // True for sets 0 to 8 and false for set 9. The set
                                               // on which the callback says stop has already been
                                               // delivered, so it counts as done and the total is
                                               // 10, not 9.
                                               return nIndex < 9;
                                           },
                                           {});
    EXPECT_EQ(summary.m_nOutcome, EXPLORE_CANCELLED);
    EXPECT_EQ(summary.m_nDone, 10);
    EXPECT_EQ(seen, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Sweep, CancelFlagSetBeforeTheStartRunsNothing) {
    CExploreProblem problem;
    SetDefaultParams(problem.m_base);
    CSweepSets sets;
    sets.m_axes = {Axis("am 1=0:1:50")};
    problem.m_variables = SweepVariables(sets);
    std::atomic<bool> bCancel{true};
    CExploreOptions options;
    // The options hold only a pointer, so the flag has to outlive the run. It is atomic because it
    // may be set while the run is reading it.
    options.m_pbCancel = &bCancel;
    int nCalls = 0;
    const CSweepSummary summary = RunSweep(
        problem, sets, options, [&](int64_t, const CEvaluation&) { return ++nCalls, true; }, {});
    EXPECT_EQ(summary.m_nOutcome, EXPLORE_CANCELLED);
    EXPECT_EQ(nCalls, 0);
}

// A progress sink that ignores everything, for the tests that call RunCalculation directly and
// have no progress to show.
struct CQuiet : IProgressSink {
    void SetRange(int32_t, int32_t) override {}
    void SetPos(int32_t) override {}
    void SetStatusText(std::string_view) override {}
};

// Each row of a sweep is compared with a direct calculation of the same parameters, first under
// the same space charge model and then under the other one. The second comparison is what shows
// that the model matters for these lengths; without it a sweep that ignored the setting could
// pass.
TEST(Sweep, RunsWithTheSpaceChargeModelAsked) {
    CExploreProblem problem;
    SetDefaultParams(problem.m_base);
    problem.m_base.m_dCoulombDecay = 1.0;  // the images of the next periods weigh e^-2π
    problem.m_objective = Objective("output-end");
    CSweepSets sets;
    sets.m_axes = {Axis("length 1=4:8:3")};
    problem.m_variables = SweepVariables(sets);
    for (SpaceChargeModel model : {SPACE_CHARGE_PERIOD, SPACE_CHARGE_TRAIN}) {
        SCOPED_TRACE(model);
        problem.m_settings.m_nSpaceCharge = model;
        CExploreOptions options;
        std::vector<CEvaluation> rows;
        RunSweep(problem, sets, options,
                 [&](int64_t, const CEvaluation& evaluation) {
                     return rows.push_back(evaluation), true;
                 },
                 {});
        ASSERT_EQ(rows.size(), 3u);
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_TRUE(rows[i].m_bFeasible);
            // The input is rebuilt from the values the row reports, so this also checks that they
            // are the ones that ran. Its settings start from the defaults, and the model has to be
            // set by hand below.
            CCalcInput input{ApplyExploreValues(problem, rows[i].m_adValues), {}};
            CCalcResults results;
            CQuiet quiet;
            input.m_settings.m_nSpaceCharge = model;
            ASSERT_EQ(RunCalculation(input, results, quiet), RUN_COMPLETE);
            // The objective is the output factor at the end of the tube, which is the last row of
            // the results. Equality is exact: a sweep must give the very number a single
            // calculation gives.
            EXPECT_EQ(rows[i].m_dFigure, results.m_pfOutputFactor[results.m_nRows - 1]) << i;
            // Switches to the model not under test, whichever it is, so that the one body serves
            // both passes of the loop.
            input.m_settings.m_nSpaceCharge =
                model == SPACE_CHARGE_TRAIN ? SPACE_CHARGE_PERIOD : SPACE_CHARGE_TRAIN;
            ASSERT_EQ(RunCalculation(input, results, quiet), RUN_COMPLETE);
            EXPECT_NE(rows[i].m_dFigure, results.m_pfOutputFactor[results.m_nRows - 1]) << i;
        }
    }
}

// A first resonator of AM 0.9 leaves some particles at (V/V0)² = 0.1; a second
// one of AM above 0.1 stops some of them, whatever its phase.  None of those
// sets may be the best, though the optimiser is drawn to strong modulation.
CExploreProblem StoppingCascade() {
    CExploreProblem problem;
    SetDefaultParams(problem.m_base);
    problem.m_base.m_nResonators = 3;
    problem.m_base.m_adModulation[0] = 0.9;
    problem.m_base.m_adLength[0] = 0.5;
    problem.m_base.m_adLength[1] = 3.0;
    // Without space charge nothing speeds the slow particles up again in the drift, so the slowest
    // still have 1 - 0.9 = 0.1 of the energy when they reach the second resonator. That is where
    // the limit of 0.1 in the test below comes from.
    problem.m_base.m_dPlasmaFreq = 0.0;
    problem.m_objective = Objective("i1-max");
    return problem;
}

TEST(Infeasible, StoppedParticlesAreNeverTheBest) {
    CExploreProblem problem = StoppingCascade();
    CSweepSets sets;
    sets.m_axes = {Axis("am 2=0:1:41")};
    problem.m_variables = SweepVariables(sets);
    // Run once here for the summary with its best set, and again through the helper for the rows,
    // because the helper keeps the summary to itself.
    CSweepSummary summary = RunSweep(problem, sets, {}, {}, {});
    const std::vector<CEvaluation> rows = Sweep(problem, sets);
    int nInfeasible = 0;
    for (const CEvaluation& row : rows) {
        if (!row.m_bFeasible) {
            ++nInfeasible;
            // Not-a-number fails every ordered comparison, so a plain search for the largest
            // figure can go wrong if such a row is its starting point. Feasibility has to be
            // looked at first.
            EXPECT_TRUE(std::isnan(row.m_dFigure));
            EXPECT_GT(row.m_adValues[0], 0.1);
        }
    }
    EXPECT_GT(nInfeasible, 30);
    // Fatal, because the fields of the best set mean something only when one was found. The
    // optimiser's result is treated alike further down, where the index goes straight into the
    // history.
    ASSERT_GE(summary.m_nBest, 0);
    EXPECT_TRUE(summary.m_best.m_bFeasible);
    EXPECT_LE(summary.m_best.m_adValues[0], 0.1);

    // The sweep is over, and the same problem is given new variables for the optimiser: the second
    // modulation over its default range and the phase over a full period.
    problem.m_variables = {Vary("am 2"), Vary("phase 2")};
    COptimiseSettings settings;
    settings.m_nEvaluations = 150;
    const COptimiseResult result = RunOptimisation(problem, settings, {}, {});
    ASSERT_GE(result.m_nBest, 0);
    const CEvaluation& best = result.m_history[size_t(result.m_nBest)];
    EXPECT_TRUE(best.m_bFeasible);
    int nTried = 0;
    for (const CEvaluation& evaluation : result.m_history) {
        nTried += evaluation.m_bFeasible ? 0 : 1;
        if (evaluation.m_bFeasible) {
            EXPECT_LE(evaluation.m_dFigure, best.m_dFigure);
        }
    }
    // Without this the test would prove nothing if the search had happened to stay among the
    // feasible sets.
    EXPECT_GT(nTried, 0) << "the optimiser never met the infeasible region";
    // The input returned must be the best set itself, ready to run. The arrays count from 0, so
    // "am 2" is element 1.
    EXPECT_EQ(result.m_bestInput.m_params.m_adModulation[1], best.m_adValues[0]);
}

// Each pairing of a global and a local algorithm must find the same known optimum, and its name
// must read back as it was written.
TEST(Optimise, TwoCavityOptimumAtTheBunchingParameter) {
    CExploreProblem problem = Ballistic();
    problem.m_variables = {Vary("length 1=100:8000")};
    problem.m_objective = Objective("i1-end");
    for (const char* algorithm :
         {"hybrid+bobyqa", "direct-l+bobyqa", "crs2+sbplx", "mlsl+bobyqa"}) {
        SCOPED_TRACE(algorithm);
        COptimiseSettings settings;
        std::string error;
        ASSERT_TRUE(ParseAlgorithm(algorithm, settings, error)) << error;
        EXPECT_EQ(AlgorithmName(settings), algorithm);
        settings.m_nEvaluations = 200;
        const COptimiseResult result = RunOptimisation(problem, settings, {}, {});
        EXPECT_EQ(result.m_nOutcome, EXPLORE_COMPLETE);
        // The budget is a ceiling, not a target: a run may end sooner, once its polish has
        // converged, and still counts as complete.
        EXPECT_LE(result.m_history.size(), 200u);
        ASSERT_GE(result.m_nBest, 0);
        const CEvaluation& best = result.m_history[size_t(result.m_nBest)];
        // An error of 0.01 in X is 20 units of length. The curve is flat at its top, so such an
        // error lowers the figure by only about 4e-5, within the tolerance of the next line. That
        // is why the place is held more loosely than the value.
        EXPECT_NEAR(kSmallAm * best.m_adValues[0] / 2.0, kBestX, 0.01);
        EXPECT_NEAR(best.m_dFigure, kBestI1, 1e-4);
        EXPECT_EQ(result.m_bestInput.m_params.m_adLength[0], best.m_adValues[0]);
    }
}

TEST(Optimise, OutputGapOfBallisticBunchingReachesTheClassicalLimit) {
    // At X = 1.8412 with an input voltage tending to 0 the best output gap
    // (AM2 → 1, phase π/2) takes J1(1.8412) = 0.58 of the beam's energy; a
    // larger AM2 stops particles, and no such set may be the best.
    CExploreProblem problem = Ballistic();
    problem.m_base.m_nParticles = 96;
    // Puts the output gap at the bunching optimum, 2·1.8411838/0.001 = 3682.4, so that only the
    // voltage and phase of the gap are left to search.
    problem.m_base.m_adLength[0] = 2.0 * kBestX / kSmallAm;
    problem.m_settings.m_bOutputGap = true;
    problem.m_variables = {Vary("output-am=0:1.2"), Vary("output-phase")};
    problem.m_objective = Objective("efficiency");
    std::string error;
    ASSERT_TRUE(CheckExploreProblem(problem, error)) << error;
    COptimiseSettings settings;
    settings.m_nEvaluations = 400;
    const COptimiseResult result = RunOptimisation(problem, settings, {}, {});
    ASSERT_GE(result.m_nBest, 0);
    const CEvaluation& best = result.m_history[size_t(result.m_nBest)];
    EXPECT_GE(best.m_dFigure, 0.57);
    // The limit itself is 0.5819. The margin of 1e-3 allows for a finite number of particles, yet
    // a figure clearly above the limit, which would mean energy from nowhere, still fails.
    EXPECT_LE(best.m_dFigure, std::cyl_bessel_j(1.0, kBestX) + 1e-3);
    int nStopped = 0;
    for (const CEvaluation& evaluation : result.m_history)
        nStopped += evaluation.m_bFeasible ? 0 : 1;
    EXPECT_GT(nStopped, 0) << "the optimiser never met a gap that stops particles";
    // The best set run again stops no particle in its gap.
    CQuiet sink;
    CCalcResults results;
    RunCalculation(result.m_bestInput, results, sink);
    EXPECT_EQ(results.m_nOutputStopped, 0);
    // Exact, so the best input must carry everything the run depended on, the gap's settings as
    // well as the parameters. The modulation of the gap is kept in the settings, as the next line
    // shows.
    EXPECT_EQ(results.m_dEfficiency, best.m_dFigure);
    EXPECT_EQ(result.m_bestInput.m_settings.m_dOutputModulation, best.m_adValues[0]);

    // Without the gap the objective and its variables are refused.
    problem.m_settings.m_bOutputGap = false;
    // The problem is otherwise unchanged, so the refusal can only come from the gap being off, and
    // the message has to name the option that turns it on.
    EXPECT_FALSE(CheckExploreProblem(problem, error));
    EXPECT_NE(error.find("--output-gap on"), std::string::npos) << error;
}

// Two cavities cannot pass 1.1637 whatever the drift. A figure above 1.2137 is therefore out of
// reach unless the middle cavity really bunches the beam again, with the search handling four
// variables at once. The second modulation may go up to 0.01, ten times the first.
TEST(Optimise, CascadeOfThreeCavitiesBunchesBetterThanTwo) {
    CExploreProblem problem = Ballistic(3);
    problem.m_variables = {Vary("length 1=100:8000"), Vary("length 2=100:8000"),
                           Vary("am 2=0:0.01"), Vary("phase 2")};
    problem.m_objective = Objective("i1-end");
    COptimiseSettings settings;
    settings.m_nEvaluations = 600;
    const COptimiseResult result = RunOptimisation(problem, settings, {}, {});
    ASSERT_GE(result.m_nBest, 0);
    EXPECT_GT(result.m_history[size_t(result.m_nBest)].m_dFigure, kBestI1 + 0.05);
}

// Compares whole histories and not only the best sets: a run whose order of evaluation depended on
// thread timing could still reach the same optimum. The thread count is the one thing that differs
// between the two runs.
TEST(Optimise, SameCallSameHistoryWhateverTheThreads) {
    CExploreProblem problem;
    SetDefaultParams(problem.m_base);
    problem.m_base.m_nResonators = 3;
    problem.m_variables = {Vary("length 1=1:20"), Vary("phase 2"), Vary("am 2=0:0.6")};
    problem.m_objective = Objective("output-max");
    for (const char* algorithm : {"crs2+bobyqa", "mlsl+sbplx", "hybrid+bobyqa"}) {
        SCOPED_TRACE(algorithm);
        COptimiseSettings settings;
        std::string error;
        ASSERT_TRUE(ParseAlgorithm(algorithm, settings, error));
        settings.m_nEvaluations = 80;
        settings.m_nSeed = 7;
        CExploreOptions one, many;
        one.m_nThreads = 1;
        many.m_nThreads = 5;
        const COptimiseResult first = RunOptimisation(problem, settings, one, {});
        const COptimiseResult second = RunOptimisation(problem, settings, many, {});
        ASSERT_EQ(first.m_history.size(), second.m_history.size());
        for (size_t i = 0; i < first.m_history.size(); ++i) {
            EXPECT_EQ(first.m_history[i].m_adValues, second.m_history[i].m_adValues) << i;
            EXPECT_TRUE(SameNumber(first.m_history[i].m_dFigure, second.m_history[i].m_dFigure))
                << i;
            // The stage is compared too, so the change from global search to polish must come at
            // the same evaluation in both runs.
            EXPECT_EQ(first.m_history[i].m_nStage, second.m_history[i].m_nStage) << i;
        }
        EXPECT_EQ(first.m_nBest, second.m_nBest);
    }
    // The seed is used: another one takes another path.
    for (const GlobalAlgorithm global : {GLOBAL_CRS2, GLOBAL_HYBRID}) {
        SCOPED_TRACE(global);
        COptimiseSettings settings;
        settings.m_nGlobal = global;
        settings.m_nEvaluations = 20;
        settings.m_nSeed = 7;
        const COptimiseResult first = RunOptimisation(problem, settings, {}, {});
        settings.m_nSeed = 8;
        const COptimiseResult other = RunOptimisation(problem, settings, {}, {});
        // The hybrid's first sets are DIRECT-L's (the same), then its sample's.
        const size_t nSampled = global == GLOBAL_HYBRID ? 6 : 1;
        // The sizes are checked first because the next lines read the element at nSampled, which
        // is the seventh set for the hybrid and the second for CRS2.
        ASSERT_GT(first.m_history.size(), nSampled);
        ASSERT_GT(other.m_history.size(), nSampled);
        EXPECT_NE(other.m_history[nSampled].m_adValues, first.m_history[nSampled].m_adValues);
    }
}

// The hybrid's sample is a Latin hypercube: each variable's range cut into as
// many strata as sets, each stratum taken by one set; then the polish.
TEST(Optimise, HybridSampleTakesEveryStratumOfEveryVariableOnce) {
    CExploreProblem problem;
    SetDefaultParams(problem.m_base);
    problem.m_base.m_nResonators = 3;
    problem.m_variables = {Vary("length 1=1:20"), Vary("phase 2"), Vary("am 2=0.1:0.6")};
    problem.m_objective = Objective("i1-end");
    COptimiseSettings settings;
    settings.m_nGlobal = GLOBAL_HYBRID;
    // With no share for DIRECT-L the history begins with the sample, so set k of the history is
    // set k of the sample.
    settings.m_dDirectShare = 0.0;
    settings.m_dGlobalShare = 0.5;
    settings.m_nEvaluations = 200;
    // Must agree with the settings above: 200 evaluations times a global share of 0.5. Change
    // either and this number has to follow, or the strata no longer match the sample.
    constexpr int kSets = 100;
    const COptimiseResult result = RunOptimisation(problem, settings, {}, {});
    ASSERT_GT(result.m_history.size(), size_t(kSets));
    for (size_t i = 0; i < problem.m_variables.size(); ++i) {
        SCOPED_TRACE(i);
        const CExploreVariable& variable = problem.m_variables[i];
        // A periodic variable is sampled over one full turn from its lower bound, so the width of
        // its strata is taken from 2π.
        const double dHigh =
            variable.m_bPeriodic ? variable.m_dLow + EXPLORE_TWO_PI : variable.m_dHigh;
        std::vector<int> taken(kSets, 0);
        for (int k = 0; k < kSets; ++k) {
            const CEvaluation& evaluation = result.m_history[size_t(k)];
            EXPECT_EQ(evaluation.m_nStage, 0);
            // The place of the value in its range, measured in strata. For a length from 1 to 20,
            // a value of 4.9 gives 3.9/19·100 = 20.5, which is stratum 20.
            const double dAt =
                (evaluation.m_adValues[i] - variable.m_dLow) / (dHigh - variable.m_dLow) * kSets;
            // These two are fatal because the number is used as an index right after; a value
            // equal to the upper bound would give 100, one past the end.
            ASSERT_GE(dAt, 0.0);
            ASSERT_LT(dAt, double(kSets));
            ++taken[size_t(dAt)];
        }
        // There are as many sets as strata, so 100 strata taken exactly once leave none empty and
        // none taken twice.
        EXPECT_EQ(std::count(taken.begin(), taken.end(), 1), kSets);
    }
    // The first set after the sample must already belong to the polish, which fixes the length of
    // the sample as well as its spread.
    EXPECT_EQ(result.m_history[kSets].m_nStage, 1);
}

// Where the polish ends early the hybrid spends the rest on DIRECT-L: half
// in the box that the sets within three times the band of the best span
// (half as wide again each way), the rest in the box of the band around the
// best by then.  The run without the last stage is the first part of the run
// with it.  The other algorithms have no last stage.
TEST(Optimise, HybridSpendsWhatThePolishLeavesInBoxesNearTheBest) {
    CExploreProblem problem = Ballistic();
    problem.m_variables = {Vary("length 1=100:8000")};
    problem.m_objective = Objective("i1-end");
    COptimiseSettings settings;
    settings.m_nEvaluations = 300;
    // A band of 0 turns the last stage off, which makes this run the reference for where the
    // polish ends.
    settings.m_dFinalBand = 0.0;
    const COptimiseResult without = RunOptimisation(problem, settings, {}, {});
    settings.m_dFinalBand = 1e-3;
    const COptimiseResult with = RunOptimisation(problem, settings, {}, {});
    const size_t nPolished = without.m_history.size();
    // The premise of the test: without a fair number of evaluations left over, the last stage
    // would have nothing to show. At least 11 of the 300 remain.
    ASSERT_LT(nPolished, 290u) << "the polish did not end early";
    ASSERT_EQ(with.m_history.size(), 300u);
    for (size_t k = 0; k < nPolished; ++k)
        ASSERT_EQ(with.m_history[k].m_adValues, without.m_history[k].m_adValues) << k;
    // The box of the first nSets of the history, [centre − half, centre + half].
    const auto box = [&](size_t nSets, double dBand, double& dCentre, double& dHalf) {
        size_t nBest = 0;
        for (size_t k = 0; k < nSets; ++k) {
            // Any feasible set replaces an infeasible one at the start, whose figure cannot be
            // compared. Among equal figures the strict comparison keeps the earliest.
            if (with.m_history[k].m_bFeasible &&
                (!with.m_history[nBest].m_bFeasible ||
                 with.m_history[k].m_dFigure > with.m_history[nBest].m_dFigure))
                nBest = k;
        }
        const CEvaluation& best = with.m_history[nBest];
        dCentre = best.m_adValues[0];
        dHalf = 0.0;
        // Half the box is 1.5 times the distance from the best to the farthest set inside the
        // band. With a best of 1.1637 and a band of 3e-3, sets from 1.1602 up count; if the best
        // is at 3680 and the farthest of them at 3600, half is 120 and the box runs from 3560 to
        // 3800. The threshold lies below the best only while the figure is positive.
        for (size_t k = 0; k < nSets; ++k) {
            if (with.m_history[k].m_bFeasible &&
                with.m_history[k].m_dFigure >= best.m_dFigure * (1.0 - dBand))
                dHalf = std::max(dHalf, 1.5 * std::abs(with.m_history[k].m_adValues[0] - dCentre));
        }
    };
    // If the polish ended after 100 sets, the first box gets sets 100 to 199 and the second 200 to
    // 299. When the rest is odd, the extra set goes to the second box.
    const size_t nHalf = nPolished + (300 - nPolished) / 2;
    for (const auto& [nFrom, nTo, dBand] :
         {std::tuple{nPolished, nHalf, 3e-3}, std::tuple{nHalf, size_t(300), 1e-3}}) {
        double dCentre = 0.0, dHalf = 0.0;
        // Each box is built from all the sets before its own part begins, so the second one
        // already uses what the first found and may have another centre.
        box(nFrom, dBand, dCentre, dHalf);
        // A box of no width would mean that the best is the only place tried inside the band, and
        // the bounds below would then ask for a single point.
        ASSERT_GT(dHalf, 0.0);
        for (size_t k = nFrom; k < nTo; ++k) {
            EXPECT_EQ(with.m_history[k].m_nStage, 1) << k;
            EXPECT_GE(with.m_history[k].m_adValues[0], dCentre - dHalf) << k;
            EXPECT_LE(with.m_history[k].m_adValues[0], dCentre + dHalf) << k;
        }
    }
    EXPECT_GE(with.m_history[size_t(with.m_nBest)].m_dFigure,
              without.m_history[size_t(without.m_nBest)].m_dFigure);

    // Back to the defaults, so the band is no longer the one set above. DIRECT-L must report a
    // band of 0 all the same and stop short of the budget.
    settings = {};
    settings.m_nGlobal = GLOBAL_DIRECT_L;
    settings.m_nEvaluations = 300;
    EXPECT_EQ(FinalBandOf(settings), 0.0);
    EXPECT_LT(RunOptimisation(problem, settings, {}, {}).m_history.size(), 300u);
}

// A period that starts elsewhere than 0 keeps every value tried in
// [low, low + 2π), the polish crossing either end included.
TEST(Optimise, PeriodicPhaseIsWrappedAndThePolishCrossesTheEnds) {
    for (const double dLow : {0.0, 1.0, -2.5, 4.0}) {
        SCOPED_TRACE(dLow);
        CExploreProblem problem;
        SetDefaultParams(problem.m_base);
        problem.m_base.m_nResonators = 3;
        // A full turn that starts at 0 is the default range of a phase; the others have to be
        // spelled out. Seventeen digits bring a double back exactly, so the range read is the one
        // computed and is still recognised as a whole period, which the assertion below confirms.
        problem.m_variables = {
            dLow == 0.0 ? Vary("phase 2")
                        : Vary(FormatPrintf("phase 2=%.17g:%.17g", dLow, dLow + EXPLORE_TWO_PI))};
        ASSERT_TRUE(problem.m_variables[0].m_bPeriodic);
        problem.m_objective = Objective("i1-end");
        COptimiseSettings settings;
        settings.m_nEvaluations = 60;
        const COptimiseResult result = RunOptimisation(problem, settings, {}, {});
        // Notes whether the polish ran at all, since it is the stage most likely to step across an
        // end of the range.
        bool bLocal = false;
        int32_t nAtLow = 0;
        for (const CEvaluation& evaluation : result.m_history) {
            EXPECT_GE(evaluation.m_adValues[0], dLow);
            EXPECT_LT(evaluation.m_adValues[0], dLow + EXPLORE_TWO_PI);
            bLocal = bLocal || evaluation.m_nStage == 1;
            nAtLow += evaluation.m_adValues[0] == dLow ? 1 : 0;
        }
        EXPECT_TRUE(bLocal);
        // Wrapped, not held at the lower end: a value below it lands near the
        // upper one, so at most one set tried lies exactly on it.
        EXPECT_LE(nAtLow, 1);
    }
}

// The flag is raised from inside the progress callback, when the fifth evaluation is reported.
// That one stays in the history and a sixth must not start, so the history holds exactly 5 of the
// 100 sets allowed.
TEST(Optimise, CancelStopsAfterTheRunningEvaluation) {
    CExploreProblem problem;
    SetDefaultParams(problem.m_base);
    problem.m_variables = {Vary("length 1=1:20")};
    std::atomic<bool> bCancel{false};
    CExploreOptions options;
    options.m_pbCancel = &bCancel;
    COptimiseSettings settings;
    settings.m_nEvaluations = 100;
    const COptimiseResult result =
        RunOptimisation(problem, settings, options,
                        [&](int64_t nDone, int64_t nBudget, const CEvaluation&, double) {
                            EXPECT_EQ(nBudget, 100);
                            if (nDone == 5)
                                bCancel = true;
                        });
    EXPECT_EQ(result.m_nOutcome, EXPLORE_CANCELLED);
    EXPECT_EQ(result.m_history.size(), 5u);
}

// One text that must be refused. The expected piece is only a part of the message, enough to show
// that the right rule refused it while leaving the rest of the wording free.
struct RefusedCase {
    const char* what;
    const char* axisOrVariable;
    const char* expectedPiece;
};

TEST(Input, RefusedWithOneLineBeforeAnythingRuns) {
    const RefusedCase kCases[] = {
        {"unknown variable", "lenght 1=1:2:3", "неизвестная переменная"},
        {"tube 0", "length 0=1:2:3", "от 1 до 9"},
        {"tube 10", "am 10=0:1:3", "от 1 до 9"},
        {"AM beyond its limits", "am 1=0:1.5:4", "вне диапазона [0..1]"},
        {"decay beyond its limits", "coulomb-decay=-1:5:3", "вне диапазона [0..20]"},
        {"empty grid", "length 1=1:2:0", "пустая сетка"},
        {"no count", "length 1=1:2", "НАЧАЛО:КОНЕЦ:ЧИСЛО"},
        {"comma decimal", "length 1=1,5:2:3", "десятичная точка"},
        {"not finite", "length 1=1:inf:3", "ожидается число"},
        {"count beyond 32 bits", "length 1=0:1:3000000000", "от 1 до 2147483647"},
    };
    for (const RefusedCase& c : kCases) {
        SCOPED_TRACE(c.what);
        CSweepAxis axis;
        std::string error;
        EXPECT_FALSE(ParseSweepAxis(c.axisOrVariable, axis, error));
        EXPECT_NE(error.find(c.expectedPiece), std::string::npos) << error;
        // The message has to fit on one line, so it must not contain a line break.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    const RefusedCase kVariables[] = {
        {"plasma beyond its limits", "plasma-freq=0:2", "вне диапазона [0..1]"},
        {"low above high", "length 1=5:1", "нижняя граница больше верхней"},
        {"three bounds", "length 1=1:2:3", "НИЖНЯЯ:ВЕРХНЯЯ"},
    };
    for (const RefusedCase& c : kVariables) {
        SCOPED_TRACE(c.what);
        CExploreVariable variable;
        std::string error;
        EXPECT_FALSE(ParseExploreVariable(c.axisOrVariable, variable, error));
        EXPECT_NE(error.find(c.expectedPiece), std::string::npos) << error;
    }
    // Each name is wrong in its own way: harmonic 0, harmonic 21, no ending, an unknown ending, an
    // unknown quantity, and one character too many after a valid name.
    for (const char* objective : {"i0-max", "i21-end", "i1", "output-top", "x1-max", "i1-max-"}) {
        SCOPED_TRACE(objective);
        CObjective parsed;
        std::string error;
        EXPECT_FALSE(ParseObjective(objective, parsed, error));
        EXPECT_NE(error.find("неизвестная целевая функция"), std::string::npos);
    }
}

TEST(Input, ProblemAndSweepChecks) {
    CExploreProblem problem;
    SetDefaultParams(problem.m_base);  // 2 resonators, 3 harmonics
    std::string error;
    // The name itself is valid and parses. It is refused here because two resonators have a single
    // drift between them; with three, as in the cascade test, the same variable is accepted.
    problem.m_variables = {Vary("length 2")};
    EXPECT_FALSE(CheckExploreProblem(problem, error));
    EXPECT_NE(error.find("length 2"), std::string::npos) << error;
    // The two have different ranges, yet they set the same parameter, and that is what makes them
    // duplicates.
    problem.m_variables = {Vary("am 1"), Vary("am 1=0:0.5")};
    EXPECT_FALSE(CheckExploreProblem(problem, error));
    EXPECT_NE(error.find("дважды"), std::string::npos) << error;
    problem.m_variables = {Vary("am 1")};
    problem.m_objective = Objective("i4-max");
    EXPECT_FALSE(CheckExploreProblem(problem, error));
    EXPECT_NE(error.find("--harmonics"), std::string::npos) << error;
    // Harmonic 3 is the last one the default set calculates, so this is the accepted side of the
    // limit just tested.
    problem.m_objective = Objective("i3-max");
    EXPECT_TRUE(CheckExploreProblem(problem, error)) << error;

    CSweepSets grid;
    // 1001 times 1000 is 1001000 sets, a size refused unless the caller forces it; the message
    // gives both the number and the option.
    grid.m_axes = {Axis("length 1=1:2:1001"), Axis("am 1=0:1:1000")};
    problem.m_variables = SweepVariables(grid);
    EXPECT_FALSE(CheckSweep(problem, grid, false, error));
    EXPECT_NE(error.find("1001000"), std::string::npos) << error;
    EXPECT_NE(error.find("--force"), std::string::npos) << error;
    EXPECT_TRUE(CheckSweep(problem, grid, true, error)) << error;
    // Four axes are refused even with force on, unlike the size of the grid: the number of axes is
    // a firm limit.
    grid.m_axes.push_back(Axis("phase 1=0:1:2"));
    grid.m_axes.push_back(Axis("plasma-freq=0:1:2"));
    problem.m_variables = SweepVariables(grid);
    EXPECT_FALSE(CheckSweep(problem, grid, true, error));
    EXPECT_NE(error.find("от 1 до 3"), std::string::npos) << error;

    // A list is checked set by set and the first one outside is named.
    CSweepSets list;
    // A spreadsheet's byte-order mark, blanks, CR LF and blank lines are read.
    std::string csv =
        "\xEF\xBB\xBF"
        "am 1, length 1\n0.2,5\n\n0.5,6\r\n1.5,7\n";
    // The header of the text supplies the variables, replacing those of the grid above. Its order
    // decides the order of the values in each set, here AM first and then length.
    ASSERT_TRUE(ParseSweepSetsCsv(csv, problem.m_variables, list.m_list, error)) << error;
    ASSERT_EQ(list.m_list.size(), 3u);
    EXPECT_EQ(list.m_list[1], (std::vector<double>{0.5, 6.0}));
    EXPECT_FALSE(CheckSweep(problem, list, false, error));
    // Sets are counted from 1 and blank lines are not counted, so the one named is element 2 of
    // the list although it stands further down in the text. Parsing let its AM of 1.5 through; the
    // limits are the business of CheckSweep.
    EXPECT_NE(error.find("набор 3 (am 1=1.5, length 1=7)"), std::string::npos) << error;
    EXPECT_NE(error.find("Параметр АМ"), std::string::npos) << error;
    EXPECT_FALSE(
        ParseSweepSetsCsv("am 1,length 1\n0.2\n", problem.m_variables, list.m_list, error));
    EXPECT_NE(error.find("строка 2"), std::string::npos) << error;
    // A decimal comma cannot be told from a separator, so "0,5" is two cells under one heading and
    // is refused instead of being read as 0.
    EXPECT_FALSE(ParseSweepSetsCsv("am 1\n0,5\n", problem.m_variables, list.m_list, error));
    EXPECT_FALSE(ParseSweepSetsCsv("\n\n", problem.m_variables, list.m_list, error));
}

TEST(Tables, ColumnsNamedAsTheVariablesAndTheObjective) {
    CExploreProblem problem;
    SetDefaultParams(problem.m_base);
    problem.m_base.m_nResonators = 3;
    problem.m_variables = {Vary("length 1"), Vary("phase 2")};
    problem.m_objective = Objective("i1-max");
    // The column of the figure carries the objective's own name, and there is one maximum per
    // harmonic calculated, three by default.
    EXPECT_EQ(SweepTableHeader(problem),
              "length 1,phase 2,i1-max,z,max I1,max I2,max I3,max output,feasible\n");
    problem.m_objective = Objective("output-end");
    EXPECT_EQ(HistoryTableHeader(problem),
              "evaluation,stage,length 1,phase 2,output-end,max I1,max I2,max I3,max "
              "output,feasible\n");
    CEvaluation evaluation;
    evaluation.m_adValues = {0.1, 2.5};
    // This double is really 0.3000000119, the nearest single-precision number to 0.3, and the row
    // must still show 0.3. The variables next to it are plain doubles and print as they were
    // given.
    evaluation.m_dFigure = double(0.3f);
    evaluation.m_adMaxHarmonic = {double(1.25f), 0.5, std::nan("")};
    evaluation.m_dMaxOutput = 0.125;
    evaluation.m_bFeasible = true;
    evaluation.m_nStage = 1;
    // Stage 1 is written as "local", a missing harmonic as "nan", and feasibility as the 1 at the
    // end.
    EXPECT_EQ(HistoryTableRow(problem, 12, evaluation),
              "12,local,0.1,2.5,0.3,1.25,0.5,nan,0.125,1\n");
}

TEST(Tables, VariableNamesReadBack) {
    for (const char* name : {"length 1", "am 9", "phase 4", "plasma-freq", "coulomb-decay"}) {
        EXPECT_EQ(ExploreVariableName(Vary(name)), name);
    }
    // Without a range a phase covers one full turn and is periodic. The narrower range two lines
    // on has real ends, so its values must not be wrapped.
    const CExploreVariable phase = Vary("phase 3");
    EXPECT_TRUE(phase.m_bPeriodic);
    EXPECT_EQ(phase.m_dHigh, EXPLORE_TWO_PI);
    EXPECT_FALSE(Vary("phase 3=-1:1").m_bPeriodic);
    const CExploreVariable length = Vary("length 2");
    EXPECT_EQ(length.m_dLow, EXPLORE_DEFAULT_LENGTH_LOW);
    EXPECT_EQ(length.m_dHigh, EXPLORE_DEFAULT_LENGTH_HIGH);
    EXPECT_EQ(Vary("coulomb-decay").m_dHigh, 20.0);
}

// The variables are the fields of the set's table that have a variable name:
// each is named as the table says (the batch option without its dashes, a
// per-tube field with its tube) and sets that very field; the counts are none.
TEST(Tables, VariablesAreTheFieldsOfTheSetsTable) {
    for (const CParamFieldInfo& info : ParamFields()) {
        SCOPED_TRACE(info.m_szOption);
        CExploreVariable variable;
        std::string error;
        if (info.m_szVariable == nullptr) {
            // The two characters skipped are the dashes of the option, leaving the bare name that
            // a user might try as a variable.
            EXPECT_FALSE(ParseExploreVariable(info.m_szOption + 2, variable, error));
            continue;
        }
        EXPECT_EQ(std::string("--") + info.m_szVariable, info.m_szOption);
        // Column 3 is tube 4, as the table counts tubes from 0 and names count from 1. A field
        // that is not per tube has no column, and the -1 becomes 0 where the field is looked up
        // below.
        const int nColumn = info.m_bPerTube ? 3 : -1;
        const std::string name =
            std::string(info.m_szVariable) + (info.m_bPerTube ? " 4" : "");
        ASSERT_TRUE(ParseExploreVariable(name, variable, error)) << error;
        EXPECT_EQ(ExploreVariableName(variable), name);
        // Only plain real fields take their default range straight from the table's limits. The
        // other kinds have defaults of their own, such as the full turn of a phase.
        if (info.m_kind == ParamKind::Real) {
            EXPECT_EQ(variable.m_dLow, info.m_dMin);
            EXPECT_EQ(variable.m_dHigh, info.m_dMax);
        }
        // The same value is written by two routes, through the table and through the variable.
        // Comparing the whole sets shows that the right field changed and also that no other did.
        // 0.125 is exact in binary, so no rounding can blur the comparison.
        CCalcParams params;
        SetDefaultParams(params);
        CCalcParams expected = params;
        *RealField(expected, info.m_field, std::max(nColumn, 0)) = 0.125;
        SetExploreVariable(params, variable, 0.125);
        EXPECT_TRUE(SameParamBits(params, expected));
        EXPECT_EQ(GetExploreVariable(params, variable), 0.125);
    }
    CExploreVariable variable;
    std::string error;
    // The full message is fixed here because its list of names has to keep up with the variables
    // that exist, including the two of the output gap.
    EXPECT_FALSE(ParseExploreVariable("lenght 1", variable, error));
    EXPECT_EQ(error,
              "неизвестная переменная \"lenght 1\": ожидается length K, am K, phase K, "
              "plasma-freq, coulomb-decay, output-am или output-phase");
}

}  // namespace
