#include "WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

namespace {

// How long an idle worker keeps polling before it sleeps: longer than the
// gaps inside a run (storing a row, the serial parts of a step), short enough
// not to hold a core when the run is waiting on something else.  The figure
// has been 200 µs since the first pool; the history records no measurement
// behind it.  For scale: a Runge–Kutta stage (one round) of the largest set
// (500 particles, 10 resonators, 20 harmonics, 2000 points) took 35 µs on 15
// threads and 75 µs on one (the whole run 2.5 s and 5.4 s, timed with the
// Python module on this 15-core machine under load), so a worker that has
// just finished a round is still polling when the next one comes, and never
// pays for being put to sleep and woken (typically tens of microseconds); a
// pool idle between runs gives its cores back within 0.2 ms.
constexpr auto SPIN_TIME = std::chrono::microseconds(200);
// A poll reads the clock only every this many pauses: a pause and a read of
// the clock each cost some ten to a hundred cycles, so the spin spends its
// time pausing, and 256 pauses (a few microseconds at most) still end it
// within a few percent of SPIN_TIME.
constexpr int32_t SPINS_PER_CLOCK_READ = 256;
// The workers' deepest call is the pair-sum kernel: a few kilobytes.  256 KiB
// instead of the default 8 MiB keeps the address space of a pool small (256
// threads, MAX_CALC_THREADS, reserve 64 MiB instead of 2 GiB), so runs start
// under a capped address space (ulimit -v), where the tests of memory
// shortage run them.  The workers allocate nothing, so they need no more.
[[maybe_unused]] constexpr size_t WORKER_STACK_BYTES = 256 * 1024;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// A block's word packs the round's generation (32 bits), the block's end and
// its next task (16 bits each, below).  A thread can advance the next-task
// field at most once past the end (it looks first), so the end stays at least
// 1024 below 0xFFFF, room for every thread (at most MAX_CALC_THREADS, 256)
// to overshoot once without carrying into the end's field.  A run's rounds
// have a few hundred tasks (500 particles in tasks of 4: 125).
constexpr int32_t MAX_ROUND_TASKS = 0xFFFF - 1024;

inline int32_t BlockEnd(uint64_t word) {
    return int32_t((word >> 16) & 0xFFFF);
}
inline int32_t NextTask(uint64_t word) {
    return int32_t(word & 0xFFFF);
}
inline uint64_t MakeWord(uint32_t nGeneration, int32_t nBegin, int32_t nEnd) {
    return (uint64_t(nGeneration) << 32) | (uint64_t(nEnd) << 16) | uint64_t(nBegin);
}
// Generations wrap; a newer one is at most 2^31 ahead.
inline bool IsNewer(uint32_t a, uint32_t b) {
    return int32_t(a - b) > 0;
}

// The adaptive pool (ThreadChoice.cpp no longer asks for one in runs: on a busy
// machine its timed epochs measured the other programs more than the thread
// count).  Rounds per epoch: about 3 ms of the largest runs on every core of
// a quiet machine.  The first version timed 1024 rounds (about 10 ms); they
// became 256 together with trials of a fifth of the threads instead of a
// quarter and the first trial one epoch after a kept one, so that the pool
// follows a changing load sooner (the history records no measurement).
constexpr int32_t EPOCH_ROUNDS = 256;
// Epochs between trials of another thread count, at first and at most (a
// trial that fails doubles the gap in its direction, so that a quiet machine
// pays for few of them: at most one epoch in 32, about 3 % of the time).
constexpr int32_t FIRST_TRIAL_GAP = 1;
constexpr int32_t LONGEST_TRIAL_GAP = 32;
// A trial count is kept when its epoch took at most this part of the time:
// only a gain of 4 % or more moves the count, so that the noise of timing a
// single epoch does not move it back and forth (the figure dates from the
// first adaptive pool, without a recorded measurement).
constexpr double TRIAL_GAIN = 0.96;

int64_t NowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<CPoolTrace*> g_trace{nullptr};

}  // namespace

CPoolTrace::CPoolTrace(int32_t nThreads, size_t nEventsPerThread)
    : m_threads(size_t(std::max(nThreads, 1))) {
    for (CThreadEvents& thread : m_threads)
        thread.events.reserve(nEventsPerThread);
}

void CPoolTrace::Clear() {
    for (CThreadEvents& thread : m_threads)
        thread.events.clear();
}

void SetWorkerPoolTrace(CPoolTrace* trace) {
    g_trace.store(trace, std::memory_order_release);
}

int64_t CWorkerPool::TraceClock() {
    return NowNanoseconds();
}

CWorkerPool::CWorkerPool(int32_t nThreads, bool bAdaptive) {
    m_pTrace = g_trace.load(std::memory_order_acquire);
    const int32_t nWanted = std::max(nThreads, 1);
    // Out of threads or memory: the run goes on with the workers it has.
    m_blocks.reset(new (std::nothrow) CBlock[size_t(nWanted)]);
    m_starts.reset(new (std::nothrow) CWorkerStart[size_t(nWanted)]);
    if (!m_blocks || !m_starts) {
        m_blocks.reset(new (std::nothrow) CBlock[1]);
        return;
    }
    try {
        m_workers.reserve(size_t(nWanted - 1));
    } catch (const std::exception&) {
        return;
    }
    // Every thread takes part from the start (the workers look at it first).
    m_nActive.store(nWanted);
#if KLYSTRON_POSIX_THREADS
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        m_nActive.store(1);
        return;
    }
    pthread_attr_setstacksize(&attributes, WORKER_STACK_BYTES);
    for (int32_t t = 1; t < nWanted; ++t) {
        m_starts[size_t(t)] = {this, t};
        pthread_t thread;
        if (pthread_create(&thread, &attributes, &CWorkerPool::ThreadMain, &m_starts[size_t(t)]) !=
            0) {
            break;
        }
        m_workers.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
#else
    try {
        for (int32_t t = 1; t < nWanted; ++t)
            m_workers.emplace_back([this, t] { WorkerLoop(t); });
    } catch (const std::exception&) {
    }
#endif
    m_nThreads = int32_t(m_workers.size()) + 1;
    m_nActive.store(m_nThreads);  // the threads that did not start take no part
    m_adapt.bOn = bAdaptive && m_nThreads > 1;
    m_adapt.nChosen = m_nThreads;
    m_adapt.nUntilProbe = FIRST_TRIAL_GAP;
    m_adapt.nGapDown = m_adapt.nGapUp = FIRST_TRIAL_GAP;
}

#if KLYSTRON_POSIX_THREADS
void* CWorkerPool::ThreadMain(void* start) {
    const auto* s = static_cast<const CWorkerStart*>(start);
    s->pool->WorkerLoop(s->nThread);
    return nullptr;
}
#endif

CWorkerPool::~CWorkerPool() {
    m_bStop.store(true, std::memory_order_seq_cst);
    m_nGeneration.fetch_add(1, std::memory_order_seq_cst);
    {
        const std::lock_guard<std::mutex> lock(m_sleepMutex);
        m_sleepCondition.notify_all();
        m_activeCondition.notify_all();
    }
#if KLYSTRON_POSIX_THREADS
    for (pthread_t worker : m_workers)
        pthread_join(worker, nullptr);
#else
    for (std::thread& worker : m_workers)
        worker.join();
#endif
}

void CWorkerPool::Run(int32_t nTasks, TaskFn task, void* context) {
    if (m_workers.empty() || nTasks <= 1) {
        for (int32_t t = 0; t < nTasks; ++t)
            task(context, t);
        return;
    }
    if (nTasks > MAX_ROUND_TASKS) {
        // Never in a run (a few hundred tasks at most); kept correct anyway.
        struct Offset {
            TaskFn task;
            void* context;
            int32_t nFirst;
            static void Call(void* offset, int32_t nTask) {
                auto* self = static_cast<Offset*>(offset);
                self->task(self->context, self->nFirst + nTask);
            }
        };
        for (int32_t nFirst = 0; nFirst < nTasks; nFirst += MAX_ROUND_TASKS) {
            Offset offset{task, context, nFirst};
            Run(std::min(MAX_ROUND_TASKS, nTasks - nFirst), Offset::Call, &offset);
        }
        return;
    }
    // No thread reads these now: every task of the last round is done, and a
    // thread that still holds an old block word cannot claim from it.
    const int64_t nTraceStart = m_pTrace != nullptr ? TraceClock() : 0;
    m_task.store(task, std::memory_order_relaxed);
    m_context.store(context, std::memory_order_relaxed);
    if (m_adapt.bOn)
        Adapt();
    const uint32_t nGeneration = m_nGeneration.load(std::memory_order_relaxed) + 1;
    const int32_t nThreads = m_nActive.load(std::memory_order_relaxed);
    for (int32_t b = 0; b < nThreads; ++b) {
        CBlock& block = m_blocks[size_t(b)];
        const auto nBegin = int32_t(int64_t{nTasks} * b / nThreads);
        const auto nEnd = int32_t(int64_t{nTasks} * (b + 1) / nThreads);
        block.nBegin = nBegin;
        block.nDone.store(0, std::memory_order_relaxed);
        block.word.store(MakeWord(nGeneration, nBegin, nEnd), std::memory_order_release);
    }
    m_nGeneration.store(nGeneration, std::memory_order_seq_cst);
    // Pairs with the sleeping worker's increment and re-check of the
    // generation: either it sees the new round, or this sees it asleep (or
    // about to be) and the mutex orders the wake-up after its check.
    if (m_nSleeping.load(std::memory_order_seq_cst) > 0) {
        const std::lock_guard<std::mutex> lock(m_sleepMutex);
        m_sleepCondition.notify_all();
    }
    RunTasks(0);
    for (int32_t b = 0; b < nThreads; ++b) {
        const CBlock& block = m_blocks[size_t(b)];
        const int32_t nSize = BlockEnd(block.word.load(std::memory_order_relaxed)) - block.nBegin;
        while (block.nDone.load(std::memory_order_acquire) < nSize)
            CpuRelax();
    }
    if (m_pTrace != nullptr)
        m_pTrace->Record(0, {nTraceStart, TraceClock(), nGeneration, POOL_TRACE_ROUND});
}

void CWorkerPool::SetActive(int32_t nActive) {
    if (nActive == m_nActive.load(std::memory_order_relaxed))
        return;
    const std::lock_guard<std::mutex> lock(m_sleepMutex);
    m_nActive.store(nActive, std::memory_order_seq_cst);
    m_activeCondition.notify_all();
}

void CWorkerPool::Adapt() {
    CAdaptation& a = m_adapt;
    if (a.nRounds++ == 0) {
        a.nEpochStart = NowNanoseconds();
        return;
    }
    if (a.nRounds < EPOCH_ROUNDS)
        return;
    const int64_t nTime = NowNanoseconds() - a.nEpochStart;
    a.nRounds = 0;
    if (a.nProbe != 0) {
        // The end of a trial: keep its count if it ran faster than the last
        // epoch of the chosen one, else try that direction less often.
        const bool bDown = a.nProbe < a.nChosen;
        int32_t& nGap = bDown ? a.nGapDown : a.nGapUp;
        if (double(nTime) <= TRIAL_GAIN * double(a.nChosenTime)) {
            a.nChosen = a.nProbe;
            a.nChosenTime = nTime;
            nGap = FIRST_TRIAL_GAP;
        } else {
            nGap = std::min(2 * nGap, LONGEST_TRIAL_GAP);
        }
        a.nProbe = 0;
        a.nUntilProbe = std::min(a.nGapDown, a.nGapUp);
        SetActive(a.nChosen);
        return;
    }
    a.nChosenTime = nTime;
    if (--a.nUntilProbe > 0)
        return;
    // A trial of about a fifth fewer or more threads, in turn (a direction
    // whose trials keep failing waits longer for its turn).
    const int32_t nStep = std::max(1, a.nChosen / 5);
    const bool bCanDown = a.nChosen > 1;
    const bool bCanUp = a.nChosen < m_nThreads;
    bool bDown = a.bProbeDown;
    if (a.nGapDown != a.nGapUp)
        bDown = a.nGapDown < a.nGapUp;
    if (bDown ? !bCanDown : !bCanUp)
        bDown = !bDown;
    a.bProbeDown = !bDown;
    if (bDown ? !bCanDown : !bCanUp) {
        a.nUntilProbe = LONGEST_TRIAL_GAP;
        return;
    }
    a.nProbe = bDown ? std::max(1, a.nChosen - nStep) : std::min(m_nThreads, a.nChosen + nStep);
    SetActive(a.nProbe);
}

bool CWorkerPool::RunOneOf(int32_t b, int32_t nThread) {
    CBlock& block = m_blocks[size_t(b)];
    // A look first, so that threads with nothing left do not write the line.
    const uint64_t seen = block.word.load(std::memory_order_acquire);
    if (NextTask(seen) >= BlockEnd(seen))
        return false;
    // The claim: whatever round the word holds by now, a task number below
    // its end is this thread's, and that round has not ended, so the task and
    // context stored before the word are still its own.
    const uint64_t word = block.word.fetch_add(1, std::memory_order_acq_rel);
    const int32_t nTask = NextTask(word);
    if (nTask >= BlockEnd(word))
        return false;
    const TaskFn task = m_task.load(std::memory_order_relaxed);
    void* const context = m_context.load(std::memory_order_relaxed);
    if (m_pTrace != nullptr) [[unlikely]] {
        const int64_t nStart = TraceClock();
        task(context, nTask);
        m_pTrace->Record(nThread, {nStart, TraceClock(), uint32_t(word >> 32), nTask});
    } else {
        task(context, nTask);
    }
    block.nDone.fetch_add(1, std::memory_order_release);
    return true;
}

void CWorkerPool::RunTasks(int32_t nThread) {
    const int32_t nThreads = m_nThreads;
    while (RunOneOf(nThread, nThread)) {
    }
    // The others' blocks, from the next thread's on: thieves spread over the
    // blocks instead of all meeting at the first.
    for (int32_t k = 1; k < nThreads; ++k) {
        const int32_t b = (nThread + k) % nThreads;
        while (RunOneOf(b, nThread)) {
        }
    }
}

void CWorkerPool::WorkerLoop(int32_t nThread) {
    uint32_t nServed = 0;
    for (;;) {
        if (nThread >= m_nActive.load(std::memory_order_seq_cst)) {
            // Left out of the rounds: sleep until let in again or the end.
            std::unique_lock<std::mutex> lock(m_sleepMutex);
            m_activeCondition.wait(lock, [&] {
                return m_bStop.load(std::memory_order_seq_cst) ||
                       nThread < m_nActive.load(std::memory_order_seq_cst);
            });
        }
        // Wait for a round newer than the last one served, or for the end.
        auto newRound = [&] {
            return m_bStop.load(std::memory_order_seq_cst) ||
                   IsNewer(m_nGeneration.load(std::memory_order_seq_cst), nServed) ||
                   nThread >= m_nActive.load(std::memory_order_relaxed);
        };
        if (!newRound()) {
            const auto spinEnd = std::chrono::steady_clock::now() + SPIN_TIME;
            for (int32_t nSpin = 0; !newRound(); ++nSpin) {
                CpuRelax();
                if (nSpin % SPINS_PER_CLOCK_READ == SPINS_PER_CLOCK_READ - 1 &&
                    std::chrono::steady_clock::now() > spinEnd)
                    break;
            }
        }
        if (!newRound()) {
            std::unique_lock<std::mutex> lock(m_sleepMutex);
            m_nSleeping.fetch_add(1, std::memory_order_seq_cst);
            m_sleepCondition.wait(lock, newRound);
            m_nSleeping.fetch_sub(1, std::memory_order_seq_cst);
        }
        if (m_bStop.load(std::memory_order_seq_cst))
            return;
        if (nThread >= m_nActive.load(std::memory_order_seq_cst))
            continue;
        // Served: the round seen here.  A newer one met on the way may have
        // blocks written after this thread looked at them, so it is served
        // again when the generation says so.
        nServed = m_nGeneration.load(std::memory_order_acquire);
        RunTasks(nThread);
    }
}
