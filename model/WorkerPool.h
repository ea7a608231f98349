#pragma once
// A small pool of threads that lives for one calculation run and runs many
// short rounds of tasks: tens of thousands of rounds of a few tens of
// microseconds in the largest run, so a round costs a few stores and atomic
// operations, not a system call.  Between rounds the workers spin for a short
// while and then sleep.
//
// Each round splits its tasks into one contiguous block per thread, the
// threads claim the tasks of their own block (a counter on their own cache
// line) and, when it is done, take the tasks still unclaimed in the others'
// blocks.  A thread that is late for a round (descheduled on a busy machine)
// therefore holds nobody up: its tasks are done by the others, and the round
// ends when every block's tasks are done, whoever did them.
//
// An adaptive pool also chooses how many of its threads take part when the
// machine has more runnable threads than cores (CThreadCountTrials): there a
// thread descheduled in the middle of a task holds up the whole round for a
// time slice of the system's, and fewer threads often finish sooner; the
// threads left out sleep.  On a machine with cores to spare every thread
// takes part and nothing is tried.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#define KLYSTRON_POSIX_THREADS 1
#else
#include <thread>
#endif

// A timeline of the pools' rounds, for benchmarks: while one is installed
// (SetWorkerPoolTrace, before the pool is made), a pool records for every
// task its thread, round, start and end (steady clock, nanoseconds), and for
// every round when Run began and returned.  Each thread appends to a list of
// its own, allocated here beforehand; what does not fit is dropped.
struct CPoolTraceEvent {
    int64_t nStart = 0;
    int64_t nEnd = 0;
    uint32_t nRound = 0;  // the pool's round generation
    int32_t nTask = 0;    // POOL_TRACE_ROUND: the round itself, Run's start and end
};
inline constexpr int32_t POOL_TRACE_ROUND = -1;

class CPoolTrace {
public:
    CPoolTrace(int32_t nThreads, size_t nEventsPerThread);
    int32_t ThreadCount() const { return int32_t(m_threads.size()); }
    const std::vector<CPoolTraceEvent>& Events(int32_t nThread) const {
        return m_threads[size_t(nThread)].events;
    }
    void Clear();
    // Called by the pools.
    void Record(int32_t nThread, const CPoolTraceEvent& event) {
        if (nThread >= ThreadCount())
            return;
        std::vector<CPoolTraceEvent>& events = m_threads[size_t(nThread)].events;
        if (events.size() < events.capacity())
            events.push_back(event);
    }

private:
    struct alignas(64) CThreadEvents {
        std::vector<CPoolTraceEvent> events;
    };
    std::vector<CThreadEvents> m_threads;
};
// Installs trace for the pools made from now on (nullptr: none).
void SetWorkerPoolTrace(CPoolTrace* trace);

// How many of a pool's threads take part in its rounds on a machine with more
// runnable threads than cores, chosen by measurement: epochs at the chosen
// count and at a trial count (half or twice as many) are taken in turn, A, B,
// A, B …, so that the load of the other programs, which changes slowly next
// to an epoch of a few milliseconds, falls out of the comparison; the trial
// count is kept when its epochs together took clearly less time per round.
// On a machine that is not busy the count is every thread (the work's count).
class CThreadCountTrials {
public:
    CThreadCountTrials(int32_t nMax, int32_t nStart);
    // The epoch that just ended ran at Count() threads and took nsPerRound a
    // round; bBusy: the machine had more runnable threads than cores.
    // Returns the count of the next epoch.
    int32_t EndEpoch(double nsPerRound, bool bBusy);
    int32_t Count() const { return m_nProbe != 0 && m_nEpoch % 2 == 1 ? m_nProbe : m_nChosen; }
    // The count kept (the one the trials measure against).
    int32_t Chosen() const { return m_nChosen; }

private:
    int32_t m_nMax = 1;
    int32_t m_nChosen = 1;
    int32_t m_nProbe = 0;   // the trial count, 0 between trials
    int32_t m_nEpoch = 0;   // epochs of this trial: even at the chosen count, odd at the trial
    double m_dChosenNs = 0.0;
    double m_dProbeNs = 0.0;
    double m_dLastChosenNs = 0.0;  // the epoch before, which a trial epoch must beat
    int32_t m_nWins = 0;           // trial epochs faster than the chosen epoch before them
    int32_t m_nWait = 0;    // epochs at the chosen count before the next trial
    int32_t m_nGap[2] = {1, 1};  // epochs between trials down [0] and up [1]
    bool m_bDown = true;    // the direction of the next trial
};

class CWorkerPool {
public:
    using TaskFn = void (*)(void* context, int32_t nTask);

    // Starts nThreads − 1 workers; the caller of Run is the last thread.  Fewer
    // start when the system refuses more (ThreadCount says how many run).
    // bAdaptive: the pool may run rounds on fewer of them (see above).
    explicit CWorkerPool(int32_t nThreads, bool bAdaptive = false);
    ~CWorkerPool();
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // Workers plus the caller.
    int32_t ThreadCount() const { return int32_t(m_workers.size()) + 1; }
    // The threads that take part in the next round (ThreadCount unless adaptive).
    int32_t ActiveCount() const { return m_nActive.load(std::memory_order_relaxed); }

    // Calls task(context, t) for t = 0 … nTasks − 1, spread over all threads,
    // and returns when every call has returned.  Only one thread calls Run.
    // pnBlockEnds (ActiveCount() values, the last nTasks; nullptr: blocks of
    // equal counts): where each thread's block of tasks ends, for tasks of
    // unequal sizes.  The active count changes only inside Run, after the round.
    void Run(int32_t nTasks, TaskFn task, void* context, const int32_t* pnBlockEnds = nullptr);

private:
    // One thread's block of a round, on a cache line of its own.  word: the
    // generation in bits 32–63, the end of the block in bits 16–31 and the
    // next unclaimed task in bits 0–15, so that a claim (advancing it) also
    // tells which round the task belongs to.
    struct alignas(64) CBlock {
        std::atomic<uint64_t> word{0};
    };
    struct CWorkerStart {
        CWorkerPool* pool;
        int32_t nThread;
    };

    void WorkerLoop(int32_t nThread);
#if KLYSTRON_POSIX_THREADS
    static void* ThreadMain(void* start);
#endif
    // Claims and runs tasks, its own block first, until every block's tasks
    // are claimed.
    void RunTasks(int32_t nThread);
    static int64_t TraceClock();
    // Claims one task of block b and runs it; false when none is left there.
    bool RunOneOf(int32_t b, int32_t nThread);
    // Until pred() holds: polls, then after a short while also yields the
    // core (on a busy machine the thread awaited may be waiting for it).
    template <class Pred>
    static void SpinUntil(Pred&& pred);
    // Counts a round of an adaptive pool and changes m_nActive between epochs.
    void Adapt();
    // More runnable threads on the machine than cores, ours counted as active.
    bool MachineBusy() const;
    void SetActive(int32_t nActive);

    int32_t m_nThreads = 1;
    CPoolTrace* m_pTrace = nullptr;
    std::unique_ptr<CBlock[]> m_blocks;  // one per thread, the caller's at 0
    std::unique_ptr<CWorkerStart[]> m_starts;
    // The round's task; stored before its block words.
    std::atomic<TaskFn> m_task{nullptr};
    std::atomic<void*> m_context{nullptr};
    // The generation of the newest round, which the waiting workers watch.
    alignas(64) std::atomic<uint32_t> m_nGeneration{0};
    // Tasks of the round not yet done: each thread subtracts the tasks it ran
    // once it finds none left to claim (one atomic operation a thread and
    // round, and the caller watches one line instead of every block's).
    alignas(64) std::atomic<int32_t> m_nRemaining{0};
    std::atomic<int32_t> m_nSleeping{0};
    std::atomic<bool> m_bStop{false};
    // Threads 0 … m_nActive − 1 take part in rounds; the others wait on
    // m_activeCondition (under m_sleepMutex) until they are let in again.
    std::atomic<int32_t> m_nActive{1};
    std::condition_variable m_activeCondition;
    // The adaptive choice (Adapt), touched by the caller of Run only.
    struct CAdaptation {
        bool bOn = false;
        int32_t nRounds = 0;      // in this epoch
        int64_t nEpochStart = 0;  // steady clock, nanoseconds
        int32_t nOnlineCores = 1;
        std::unique_ptr<CThreadCountTrials> trials;
    } m_adapt;
    // Sleeping workers wait here for a new round (or the end); Run wakes
    // them only when any sleeps.
    std::mutex m_sleepMutex;
    std::condition_variable m_sleepCondition;
    // POSIX threads where there are: a small stack, and no allocation in the
    // new thread (std::thread frees its start-up state there), which would give
    // each worker a malloc arena of its own and 64 MB more address space.
#if KLYSTRON_POSIX_THREADS
    std::vector<pthread_t> m_workers;
#else
    std::vector<std::thread> m_workers;
#endif
};
