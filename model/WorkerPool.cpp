#include "WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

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
// Pauses before a waiting thread also yields its core at every poll: about
// 10 … 40 µs (a pause is 40 … 140 cycles), longer than the end of a round
// takes on a quiet machine, so that there the wait stays a pure spin; on a
// busy one the thread awaited may be queued on this core.
constexpr int32_t SPINS_BEFORE_YIELD = 1000;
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

// The adaptive pool's epochs: at least this long and this many rounds.  Five
// milliseconds are 500 rounds of the largest run on every core of a quiet
// machine and 30 … 100 on a busy one, where a round takes 50 … 150 µs;
// shorter epochs measure the system's time slices (a few ms) more than the
// count.
constexpr int64_t EPOCH_NS = 5'000'000;
constexpr int32_t EPOCH_MIN_ROUNDS = 8;
// Pairs of epochs (chosen, trial) of a trial, how many of them the trial
// must win, and the gain its sum must show to be kept: on this 15-core
// machine at a load of 20 … 80 one epoch's time per round varied from 45 to
// 600 µs, so a single slow epoch must not decide (the wins), nor a run of
// slightly faster ones (the gain); with four pairs of 3 ms and a gain of 5 %
// the count wandered on a flat curve.
constexpr int32_t TRIAL_PAIRS = 5;
constexpr int32_t TRIAL_WINS = 4;
constexpr double TRIAL_GAIN = 0.90;
// Epochs between trials at most (a failed trial doubles its direction's gap):
// a trial of half the threads that fails costs its five epochs at up to twice
// the time, about 7 % of the time at this gap (only on a busy machine).
constexpr int32_t LONGEST_TRIAL_GAP = 64;
// Runnable threads beyond the cores that do not yet make the machine busy.
[[maybe_unused]] constexpr int32_t BUSY_MARGIN = 2;
// The count the trials last kept, for the next pool of the process: a sweep
// or a series of runs on a busy machine starts where the last one ended.
std::atomic<int32_t> g_nBusyCount{0};

#if defined(__linux__)
// The machine's runnable threads now (the fourth field of /proc/loadavg,
// "running/total"), or -1.
int32_t RunnableThreads() {
    const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[128];
    const ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0)
        return -1;
    text[n] = 0;
    const char* p = text;
    for (int32_t nField = 0; nField < 3; ++nField) {
        p = std::strchr(p, ' ');
        if (p == nullptr)
            return -1;
        ++p;
    }
    return int32_t(std::strtol(p, nullptr, 10));
}
#endif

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
    if (m_adapt.bOn) {
#if defined(__linux__)
        m_adapt.nOnlineCores = int32_t(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
#endif
        // Busy already: from the count the last pool kept.
        const int32_t nLast = g_nBusyCount.load(std::memory_order_relaxed);
        const int32_t nStart =
            nLast > 0 && MachineBusy() ? std::min(nLast, m_nThreads) : m_nThreads;
        m_adapt.trials.reset(new (std::nothrow) CThreadCountTrials(m_nThreads, nStart));
        m_adapt.bOn = m_adapt.trials != nullptr;
        if (m_adapt.bOn)
            m_nActive.store(nStart);
    }
}

CThreadCountTrials::CThreadCountTrials(int32_t nMax, int32_t nStart)
    : m_nMax(std::max(nMax, 1)), m_nChosen(std::clamp(nStart, 1, std::max(nMax, 1))) {}

int32_t CThreadCountTrials::EndEpoch(double nsPerRound, bool bBusy) {
    if (!bBusy) {
        // Cores to spare: every thread, and the trials start afresh.
        m_nChosen = m_nMax;
        m_nProbe = 0;
        m_nWait = 0;
        m_nGap[0] = m_nGap[1] = 1;
        return Count();
    }
    if (m_nProbe == 0) {
        if (m_nWait > 0) {
            --m_nWait;
            return Count();
        }
        // A trial in turn down and up (a direction that keeps failing waits
        // longer for its turn); this epoch, at the chosen count, is its first.
        const bool bCanDown = m_nChosen > 1;
        const bool bCanUp = m_nChosen < m_nMax;
        if (!bCanDown && !bCanUp)
            return Count();
        bool bDown = m_bDown;
        if (bDown ? !bCanDown : !bCanUp)
            bDown = !bDown;
        m_bDown = !bDown;
        m_nProbe = bDown ? (m_nChosen + 1) / 2 : std::min(m_nMax, 2 * m_nChosen);
        m_dChosenNs = nsPerRound;
        m_dLastChosenNs = nsPerRound;
        m_dProbeNs = 0.0;
        m_nWins = 0;
        m_nEpoch = 1;
        return Count();
    }
    if (m_nEpoch % 2 == 1) {
        m_dProbeNs += nsPerRound;
        m_nWins += nsPerRound < m_dLastChosenNs ? 1 : 0;
    } else {
        m_dChosenNs += nsPerRound;
        m_dLastChosenNs = nsPerRound;
    }
    if (++m_nEpoch < 2 * TRIAL_PAIRS)
        return Count();
    const int32_t nDirection = m_nProbe < m_nChosen ? 0 : 1;
    if (m_nWins >= TRIAL_WINS && m_dProbeNs <= TRIAL_GAIN * m_dChosenNs) {
        m_nChosen = m_nProbe;
        m_nGap[nDirection] = 1;
    } else {
        m_nGap[nDirection] = std::min(2 * m_nGap[nDirection], LONGEST_TRIAL_GAP);
    }
    m_nWait = std::min(m_nGap[0], m_nGap[1]);
    if (m_nGap[0] != m_nGap[1])
        m_bDown = m_nGap[0] < m_nGap[1];
    m_nProbe = 0;
    return Count();
}

bool CWorkerPool::MachineBusy() const {
#if defined(__linux__)
    const int32_t nRunnable = RunnableThreads();
    if (nRunnable < 0)
        return false;
    // Ours that run now are the active ones (the others sleep); busy when the
    // others and every thread of this pool would not fit on the cores, but
    // for a few that come and go (a shell, the system's own threads): on a
    // quiet machine the trials would cost a few per cent for nothing.
    const int32_t nOthers = std::max(0, nRunnable - m_nActive.load(std::memory_order_relaxed));
    return nOthers + m_nThreads > m_adapt.nOnlineCores + BUSY_MARGIN;
#else
    return false;
#endif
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

void CWorkerPool::Run(int32_t nTasks, TaskFn task, void* context, const int32_t* pnBlockEnds) {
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
    const uint32_t nGeneration = m_nGeneration.load(std::memory_order_relaxed) + 1;
    const int32_t nThreads = m_nActive.load(std::memory_order_relaxed);
    // Before the words: a thread that claims from them sees the count.
    m_nRemaining.store(nTasks, std::memory_order_relaxed);
    for (int32_t b = 0; b < nThreads; ++b) {
        int32_t nBegin = int32_t(int64_t{nTasks} * b / nThreads);
        int32_t nEnd = int32_t(int64_t{nTasks} * (b + 1) / nThreads);
        if (pnBlockEnds != nullptr) {
            nBegin = b == 0 ? 0 : pnBlockEnds[b - 1];
            nEnd = b == nThreads - 1 ? nTasks : pnBlockEnds[b];
        }
        m_blocks[size_t(b)].word.store(MakeWord(nGeneration, nBegin, nEnd),
                                       std::memory_order_release);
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
    SpinUntil([this] { return m_nRemaining.load(std::memory_order_acquire) <= 0; });
    if (m_pTrace != nullptr)
        m_pTrace->Record(0, {nTraceStart, TraceClock(), nGeneration, POOL_TRACE_ROUND});
    if (m_adapt.bOn)
        Adapt();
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
    if (a.nRounds < EPOCH_MIN_ROUNDS)
        return;
    const int64_t nTime = NowNanoseconds() - a.nEpochStart;
    if (nTime < EPOCH_NS)
        return;
    // This round is the first of the next epoch.
    const double nsPerRound = double(nTime) / double(a.nRounds - 1);
    a.nRounds = 1;
    a.nEpochStart += nTime;
    const bool bBusy = MachineBusy();
    const int32_t nNext = a.trials->EndEpoch(nsPerRound, bBusy);
    if (bBusy)
        g_nBusyCount.store(a.trials->Chosen(), std::memory_order_relaxed);
    SetActive(nNext);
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
    return true;
}

void CWorkerPool::RunTasks(int32_t nThread) {
    const int32_t nThreads = m_nThreads;
    // Every task claimed here is of one round: the next cannot begin before
    // they are subtracted below.
    int32_t nRan = 0;
    while (RunOneOf(nThread, nThread))
        ++nRan;
    // The others' blocks, from the next thread's on: thieves spread over the
    // blocks instead of all meeting at the first.
    for (int32_t k = 1; k < nThreads; ++k) {
        const int32_t b = (nThread + k) % nThreads;
        while (RunOneOf(b, nThread))
            ++nRan;
    }
    if (nRan > 0)
        m_nRemaining.fetch_sub(nRan, std::memory_order_release);
}

template <class Pred>
void CWorkerPool::SpinUntil(Pred&& pred) {
    for (int32_t nSpin = 0; !pred(); ++nSpin) {
        CpuRelax();
        if (nSpin >= SPINS_BEFORE_YIELD)
            std::this_thread::yield();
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
                if (nSpin >= SPINS_BEFORE_YIELD)
                    std::this_thread::yield();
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
