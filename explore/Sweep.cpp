// Sweeps: the sets of a grid or a list, their checks, and the driver that
// spreads runs over the threads and hands results back in grid order.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "Sweep.h"
#include "ModelRun.h"
#include "i18n/Translate.h"
#include "model/NumberText.h"
#include "model/ThreadChoice.h"

namespace {

// Strips blanks from both ends of a view without copying, so the result points into the caller's
// text and lives only as long as it. A carriage return is stripped at the end only, which is what
// lets lines cut at '\n' come from files with CRLF endings.
std::string_view TrimCell(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Cuts at every comma with no notion of quoting, and keeps empty cells: "1,,2," gives four cells,
// the second and the last empty. An empty line still gives one empty cell. The cells are views
// into the line.
std::vector<std::string_view> SplitCells(std::string_view line) {
    std::vector<std::string_view> cells;
    size_t start = 0;
    while (true) {
        const size_t comma = line.find(',', start);
        // Without a further comma the length wraps to a huge number, which substr cuts to the end
        // of the line, so the last cell needs no case of its own.
        cells.push_back(TrimCell(line.substr(start, comma - start)));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return cells;
}

// Evenly spaced points with both ends included: from 1 to 2 in 5 points, i = 1 gives 1 + 1 * 1 / 4
// = 1.25. The ends are returned as given and not computed, so rounding can't push the last point
// past a limit that the stop value itself meets. One point means the start value, which also
// avoids dividing by zero.
double AxisValue(const CSweepAxis& axis, int64_t i) {
    if (axis.m_nCount <= 1 || i == 0)
        return axis.m_dStart;
    if (i == axis.m_nCount - 1)
        return axis.m_dStop;
    return axis.m_dStart + (axis.m_dStop - axis.m_dStart) * double(i) / double(axis.m_nCount - 1);
}

std::string DescribeSet(const CExploreProblem& problem, const std::vector<double>& values) {
    std::string text;
    for (size_t i = 0; i < problem.m_variables.size() && i < values.size(); ++i) {
        text += (i == 0 ? "" : ", ") + ExploreVariableName(problem.m_variables[i]) + "=" +
                FormatPrintf("%.15g", values[i]);
    }
    return text;
}

// Applies the values to the problem's base and checks the whole parameter set. On failure the
// error names the place, the set's values and the broken limit; on success it is left untouched.
bool CheckValues(const CExploreProblem& problem, const std::vector<double>& values,
                 const std::string& where, std::string& error) {
    CLimitViolation violation{};
    if (CheckParamLimits(ApplyExploreValues(problem, values), &violation))
        return true;
    error = where + " (" + DescribeSet(problem, values) + "): " + DescribeViolationRu(violation);
    return false;
}

// Bytes of the result store of one run of the set.
double ResultBytes(const CCalcParams& params) {
    // An estimate made in double, so large sizes can't overflow. With 11 resonators, 100 points,
    // 32 particles and 3 harmonics there are 1000 rows of 69 floats, 276 bytes each, plus 192 of
    // overhead: 468000 bytes.
    const double nRows = double(params.m_nResonators - 1) * params.m_nPoints;
    return nRows * (2.0 * params.m_nParticles + params.m_nHarmonics + 2.0) * sizeof(float) +
           nRows * 3.0 * 64.0;  // the row allocations' own overhead
}

// Every core: those this process may run on (under taskset, its set).
int32_t TotalThreads(int32_t nThreads) {
    // Zero or a negative count asks for every usable core; the result is at least 1 in any case,
    // so it can be divided up freely.
    return std::clamp(nThreads > 0 ? nThreads : UsableCores(), 1, MAX_CALC_THREADS);
}

// Result stores of the runs side by side stay within this.
constexpr double kSweepMemoryBudget = 2.0 * 1024 * 1024 * 1024;

}  // namespace

std::vector<CExploreVariable> SweepVariables(const CSweepSets& sets) {
    std::vector<CExploreVariable> variables;
    for (const CSweepAxis& axis : sets.m_axes)
        variables.push_back(axis.m_variable);
    return variables;
}

// The product of the axis counts, held at INT64_MAX when it would overflow. The test divides
// before multiplying because signed overflow is undefined. Without axes the list decides.
int64_t SweepSetCount(const CSweepSets& sets) {
    if (sets.m_axes.empty())
        return int64_t(sets.m_list.size());
    int64_t nCount = 1;
    for (const CSweepAxis& axis : sets.m_axes) {
        if (axis.m_nCount <= 0)
            return 0;
        if (nCount > INT64_MAX / axis.m_nCount)
            return INT64_MAX;
        nCount *= axis.m_nCount;
    }
    return nCount;
}

// Rebuilds a set from its index alone, so workers need no stored grid. The index is read as a
// number whose digits are the axis positions: with counts 2 and 3, index 4 gives 4 % 3 = 1 on the
// last axis, then 4 / 3 = 1 on the first. Axis counts must be above zero here. A list index out of
// range gives an empty vector.
std::vector<double> SweepSetValues(const CSweepSets& sets, int64_t nIndex) {
    if (sets.m_axes.empty())
        return nIndex >= 0 && size_t(nIndex) < sets.m_list.size() ? sets.m_list[size_t(nIndex)]
                                                                  : std::vector<double>();
    // The last axis varies fastest.
    std::vector<double> values(sets.m_axes.size());
    for (size_t a = sets.m_axes.size(); a-- > 0;) {
        const CSweepAxis& axis = sets.m_axes[a];
        values[a] = AxisValue(axis, nIndex % axis.m_nCount);
        nIndex /= axis.m_nCount;
    }
    return values;
}

// The first line that isn't blank is the header and fixes the variables and the column count; each
// later one becomes a set. A header with no rows is accepted here, and CheckSweep then reports
// that there are no sets. On failure the outputs may hold what was read before the bad line.
bool ParseSweepSetsCsv(std::string_view text, std::vector<CExploreVariable>& variables,
                       std::vector<std::vector<double>>& list, std::string& error) {
    variables.clear();
    list.clear();
    // Spreadsheets write a byte-order mark before the header.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    int64_t nLine = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank lines are skipped, so the number in an error matches the line in an
        // editor.
        ++nLine;
        if (TrimCell(line).empty())
            continue;
        const std::vector<std::string_view> cells = SplitCells(line);
        const std::string where = Tr("строка ") + std::to_string(nLine);
        if (variables.empty()) {
            for (std::string_view cell : cells) {
                CExploreVariable variable;
                if (!ParseExploreVariable(cell, variable, error)) {
                    error = where + ": " + error;
                    return false;
                }
                variables.push_back(variable);
            }
            continue;
        }
        if (cells.size() != variables.size()) {
            error = where + ": " + std::to_string(cells.size()) + Tr(" значений вместо ") +
                    std::to_string(variables.size());
            return false;
        }
        std::vector<double> values(cells.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            if (!ParseDouble(cells[i], &values[i]) || !std::isfinite(values[i])) {
                // The cell is already rejected; this second parse only chooses the message,
                // telling a number too large or small for a double from text that isn't a number.
                double dIgnored = 0.0;
                if (ParseStrictDouble(cells[i], &dIgnored) == StrictNumber::OutOfRange) {
                    error = where + ": " + ExploreVariableName(variables[i]) + Tr(": число \"") +
                            std::string(cells[i]) + Tr("\" вне диапазона чисел double");
                    return false;
                }
                error = where + ": " + ExploreVariableName(variables[i]) +
                        Tr(": ожидается число (десятичная точка), а не \"") + std::string(cells[i]) +
                        "\"";
                return false;
            }
        }
        list.push_back(std::move(values));
    }
    if (variables.empty()) {
        error = Tr("нет заголовка с именами переменных");
        return false;
    }
    return true;
}

bool CheckSweep(const CExploreProblem& problem, const CSweepSets& sets, bool bForce,
                std::string& error, const std::atomic<bool>* pbCancel) {
    // A grid of 2^31 sets takes minutes to check: a cancel is looked at often
    // enough to act within milliseconds.
    constexpr int64_t kCancelEvery = 4096;
    // True at the first check and at every 4096th when the flag is set, and it fills in the error
    // itself, so callers just return false. A null flag means the check can't be cancelled.
    const auto cancelled = [pbCancel, &error](int64_t nChecked) {
        if (pbCancel == nullptr || nChecked % kCancelEvery != 0 || !pbCancel->load())
            return false;
        error = Tr("прервано");
        return true;
    };
    if (sets.m_axes.size() > 3) {
        error =
            Tr("сетка допускает от 1 до 3 переменных, задано ") + std::to_string(sets.m_axes.size());
        return false;
    }
    // Comes before the count, which would also be zero, so that the error can name the variable
    // whose axis is empty.
    for (const CSweepAxis& axis : sets.m_axes) {
        if (axis.m_nCount <= 0) {
            error = ExploreVariableName(axis.m_variable) + Tr(": пустая сетка (число точек 0)");
            return false;
        }
    }
    const int64_t nSets = SweepSetCount(sets);
    if (nSets == 0) {
        error = Tr("нет ни одного набора");
        return false;
    }
    if (nSets > SWEEP_MAX_SETS_UNFORCED && !bForce) {
        error = Tr("наборов ") +
                (nSets == INT64_MAX ? std::string(Tr("больше 9.2e18")) : std::to_string(nSets)) +
                Tr(", больше ") + std::to_string(SWEEP_MAX_SETS_UNFORCED) +
                Tr(": сократите сетку или добавьте --force");
        return false;
    }
    const size_t nVariables = problem.m_variables.size();
    if (!sets.m_axes.empty()) {
        if (nVariables != sets.m_axes.size()) {
            error = Tr("переменные задачи не совпадают с осями сетки");
            return false;
        }
        // The limits hold field by field, so a grid is within them when every
        // value of every axis is.
        for (size_t a = 0; a < sets.m_axes.size(); ++a) {
            const CSweepAxis& axis = sets.m_axes[a];
            // The other axes stay at their first point while axis a runs through its own. Three
            // axes of 100 points thus cost 300 checks instead of a million.
            std::vector<double> values = SweepSetValues(sets, 0);
            for (int64_t i = 0; i < axis.m_nCount; ++i) {
                if (cancelled(i))
                    return false;
                values[a] = AxisValue(axis, i);
                if (!CheckValues(problem, values, Tr("набор сетки"), error))
                    return false;
            }
        }
        return true;
    }
    for (size_t s = 0; s < sets.m_list.size(); ++s) {
        if (cancelled(int64_t(s)))
            return false;
        const std::string where = Tr("набор ") + std::to_string(s + 1);
        // Tested before the values are applied, since each value is matched to a variable by
        // position. Sets are numbered from 1 in messages.
        if (sets.m_list[s].size() != nVariables) {
            error = where + ": " + std::to_string(sets.m_list[s].size()) + Tr(" значений вместо ") +
                    std::to_string(nVariables);
            return false;
        }
        if (!CheckValues(problem, sets.m_list[s], where, error))
            return false;
    }
    return true;
}

// Shares the threads between runs side by side and threads within a run. The runs are bounded by
// the threads, the sets, the memory budget and 256, but are at least one. With 16 threads, 5 sets
// and ample memory, 5 runs get 16 / 5 = 3 threads each.
CSweepSchedule PlanSweep(const CCalcParams& base, int64_t nSets, int32_t nThreads) {
    const int32_t nTotal = TotalThreads(nThreads);
    const double dByMemory = std::max(1.0, std::floor(kSweepMemoryBudget / ResultBytes(base)));
    CSweepSchedule schedule;
    // The cap of 256 is applied while the figure is still a double: a tiny or zero store size
    // gives a huge or infinite quotient, which can't be converted to an integer.
    schedule.m_nRunsAtOnce = int32_t(std::max<int64_t>(
        1, std::min<int64_t>({int64_t(nTotal), nSets, int64_t(std::min(dByMemory, 256.0))})));
    schedule.m_nKernelThreads = std::max(1, nTotal / schedule.m_nRunsAtOnce);
    return schedule;
}

// Runs a single set on the calling thread's behalf. The results are evaluated whatever the
// outcome, so a caller must look at *pOutcome before using the figure of a run that may have been
// cancelled or run out of memory.
CEvaluation EvaluateSet(const CExploreProblem& problem, const std::vector<double>& values,
                        const CExploreOptions& options, ExploreOutcome* pOutcome) {
    const CCalcInput input = ApplyExploreInput(problem, values);
    const CCalcParams& params = input.m_params;
    CCalcResults results;
    const RunOutcome outcome = RunModel(input, results, options.m_nThreads, options.m_pbCancel);
    if (pOutcome != nullptr) {
        *pOutcome = outcome == RUN_COMPLETE    ? EXPLORE_COMPLETE
                    : outcome == RUN_CANCELLED ? EXPLORE_CANCELLED
                                               : EXPLORE_OUT_OF_MEMORY;
    }
    CEvaluation evaluation = EvaluateResults(params, results, problem.m_objective);
    evaluation.m_adValues = values;
    return evaluation;
}

// Workers take indices in order and put finished evaluations in a map; the calling thread takes
// them out strictly by index and calls callback and progress itself, so neither needs to be
// thread-safe. It returns only after every worker has been joined.
CSweepSummary RunSweep(const CExploreProblem& problem, const CSweepSets& sets,
                       const CExploreOptions& options, const SweepCallback& callback,
                       const SweepProgress& progress) {
    CSweepSummary summary;
    const int64_t nTotal = SweepSetCount(sets);
    CSweepSchedule schedule = PlanSweep(problem.m_base, nTotal, options.m_nThreads);
    // A count given by the caller replaces the planned one, memory limit included. With no sets it
    // becomes 0, hence the inner max in the division.
    if (options.m_nRunsAtOnce > 0) {
        const int32_t nThreads = TotalThreads(options.m_nThreads);
        schedule.m_nRunsAtOnce = int32_t(std::min<int64_t>(options.m_nRunsAtOnce, nTotal));
        schedule.m_nKernelThreads = std::max(1, nThreads / std::max(1, schedule.m_nRunsAtOnce));
    }
    // Finished sets wait here until every earlier one is handed over; workers
    // run at most this far ahead of the oldest set not yet handed over.
    const int64_t nWindow = 64 * int64_t(schedule.m_nRunsAtOnce);

    // Guards ready, nNext, nHandedOver, nWorkersLeft and bOutOfMemory. bStop is atomic because
    // running models read it without the lock.
    std::mutex mutex;
    std::condition_variable workerWake;
    std::condition_variable mainWake;
    std::map<int64_t, CEvaluation> ready;
    int64_t nNext = 0;
    int64_t nHandedOver = 0;
    int32_t nWorkersLeft = schedule.m_nRunsAtOnce;
    bool bOutOfMemory = false;
    // The runs' cancel flag: the caller's flag, polled, or a stop from here.
    std::atomic<bool> bStop{options.m_pbCancel != nullptr && options.m_pbCancel->load()};

    auto worker = [&]() {
        // One result store per worker, passed to each of its runs in turn.
        CCalcResults results;
        while (true) {
            int64_t nIndex = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // With 4 runs at once the window is 256: while set 0 is unfinished no worker
                // starts beyond set 255, which bounds the map. A stop or the end of the sets must
                // also wake the wait, or the join would hang.
                workerWake.wait(lock, [&] {
                    return bStop.load() || nNext >= nTotal || nNext < nHandedOver + nWindow;
                });
                if (bStop.load() || nNext >= nTotal)
                    break;
                nIndex = nNext++;
            }
            const std::vector<double> values = SweepSetValues(sets, nIndex);
            const CCalcInput input = ApplyExploreInput(problem, values);
            const CCalcParams& params = input.m_params;
            const RunOutcome outcome =
                RunModel(input, results, schedule.m_nKernelThreads, &bStop);
            // A cancelled run leaves no evaluation, so its index stays a gap at which the handing
            // over ends.
            if (outcome == RUN_CANCELLED)
                break;
            std::lock_guard<std::mutex> lock(mutex);
            if (outcome == RUN_OUT_OF_MEMORY) {
                bOutOfMemory = true;
                bStop = true;
                workerWake.notify_all();
            } else {
                CEvaluation evaluation = EvaluateResults(params, results, problem.m_objective);
                evaluation.m_adValues = values;
                ready.emplace(nIndex, std::move(evaluation));
            }
            mainWake.notify_one();
        }
        // Every way out of the loop passes here with the lock released. The calling thread relies
        // on this count to learn that a missing set will never arrive.
        std::lock_guard<std::mutex> lock(mutex);
        --nWorkersLeft;
        mainWake.notify_one();
    };

    std::vector<std::thread> threads;
    for (int32_t t = 0; t < schedule.m_nRunsAtOnce; ++t)
        threads.emplace_back(worker);

    std::unique_lock<std::mutex> lock(mutex);
    while (nHandedOver < nTotal) {
        auto next = ready.find(nHandedOver);
        if (next == ready.end()) {
            // After a stop, finished sets that follow on without a gap are still handed over; the
            // loop gives up only when the next one is missing and no worker is left to deliver it.
            if (nWorkersLeft == 0)
                break;
            // The caller's cancel flag is polled here and passed on to the runs.
            mainWake.wait_for(lock, std::chrono::milliseconds(20));
            if (options.m_pbCancel != nullptr && options.m_pbCancel->load() && !bStop.load()) {
                bStop = true;
                workerWake.notify_all();
            }
            continue;
        }
        CEvaluation evaluation = std::move(next->second);
        ready.erase(next);
        // Advanced before the callback runs, so the window moves on and waiting workers can start
        // while the caller handles this set.
        const int64_t nIndex = nHandedOver++;
        workerWake.notify_all();
        // The callback may be slow, so it runs without the lock and workers can go on storing
        // results. The summary is touched by this thread alone.
        lock.unlock();
        // Strictly greater, so of equal figures the lowest index wins, whatever order the runs
        // finish in.
        if (evaluation.m_bFeasible &&
            (summary.m_nBest < 0 || evaluation.m_dFigure > summary.m_best.m_dFigure)) {
            summary.m_nBest = nIndex;
            summary.m_best = evaluation;
        }
        const bool bContinue = !callback || callback(nIndex, evaluation);
        // A set whose callback asks to stop still counts as done. If it was the last one, the
        // sweep isn't reported as cancelled.
        summary.m_nDone = nIndex + 1;
        if (progress)
            progress(summary.m_nDone, nTotal);
        lock.lock();
        if (!bContinue) {
            bStop = true;
            workerWake.notify_all();
            break;
        }
    }
    bStop = bStop.load() || nHandedOver < nTotal;
    workerWake.notify_all();
    // Each worker takes the mutex on its way out, so joining while holding it would deadlock.
    lock.unlock();
    for (std::thread& thread : threads)
        thread.join();

    // Read without the lock, as all workers have ended. Running out of memory also leaves sets
    // undone, so it is tested first, or it would be reported as a cancel.
    if (bOutOfMemory)
        summary.m_nOutcome = EXPLORE_OUT_OF_MEMORY;
    else if (summary.m_nDone < nTotal)
        summary.m_nOutcome = EXPLORE_CANCELLED;
    return summary;
}
