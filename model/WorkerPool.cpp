#include "WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

// How long an idle worker keeps polling before it sleeps: longer than the
// gaps inside a run (the integrator's stage updates, storing a row), short
// enough not to hold a core when the run is waiting on something else.
constexpr auto SPIN_TIME = std::chrono::microseconds(200);
// The workers' deepest call is the pair-sum kernel: a few kilobytes.
[[maybe_unused]] constexpr size_t WORKER_STACK_BYTES = 256 * 1024;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// A round word: generation in bits 32–63, the number of tasks in bits 16–31,
// the next unclaimed task in bits 0–15.  The bound travels with the claim, so a
// worker never measures one round's task number against another's count.
// Each thread can take the next-task field at most once past the count, so a
// round leaves room for every thread there.
constexpr int32_t MAX_ROUND_TASKS = 0xFFFF - 1024;

inline uint32_t Generation(uint64_t round) {
    return uint32_t(round >> 32);
}
inline int32_t TaskCount(uint64_t round) {
    return int32_t((round >> 16) & 0xFFFF);
}
inline int32_t NextTask(uint64_t round) {
    return int32_t(round & 0xFFFF);
}
inline uint64_t MakeRound(uint32_t nGeneration, int32_t nTasks) {
    return (uint64_t(nGeneration) << 32) | (uint64_t(nTasks) << 16);
}

}  // namespace

CWorkerPool::CWorkerPool(int32_t nThreads) {
    // Out of threads or memory: the run goes on with the workers it has.
    try {
        m_workers.reserve(size_t(nThreads > 1 ? nThreads - 1 : 0));
    } catch (const std::exception&) {
        return;
    }
#if KLYSTRON_POSIX_THREADS
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return;
    pthread_attr_setstacksize(&attributes, WORKER_STACK_BYTES);
    for (int32_t t = 1; t < nThreads; ++t) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, &CWorkerPool::ThreadMain, this) != 0)
            break;
        m_workers.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
#else
    try {
        for (int32_t t = 1; t < nThreads; ++t)
            m_workers.emplace_back([this] { WorkerLoop(); });
    } catch (const std::exception&) {
    }
#endif
}

#if KLYSTRON_POSIX_THREADS
void* CWorkerPool::ThreadMain(void* pool) {
    static_cast<CWorkerPool*>(pool)->WorkerLoop();
    return nullptr;
}
#endif

CWorkerPool::~CWorkerPool() {
    m_bStop.store(true, std::memory_order_seq_cst);
    const uint64_t round = m_round.load(std::memory_order_relaxed);
    m_round.store(MakeRound(Generation(round) + 1, 0), std::memory_order_seq_cst);
    {
        const std::lock_guard<std::mutex> lock(m_sleepMutex);
        m_sleepCondition.notify_all();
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
    // No worker reads these now: every task of the last round has finished,
    // and a worker that still holds the last round word cannot claim from it.
    m_task.store(task, std::memory_order_relaxed);
    m_context.store(context, std::memory_order_relaxed);
    m_nDone.store(0, std::memory_order_relaxed);
    const uint64_t round = m_round.load(std::memory_order_relaxed);
    m_round.store(MakeRound(Generation(round) + 1, nTasks), std::memory_order_seq_cst);
    // Pairs with the sleeping worker's increment and re-check of m_round:
    // either it sees the new round, or this sees it asleep (or about to be)
    // and the mutex orders the wake-up after its check.
    if (m_nSleeping.load(std::memory_order_seq_cst) > 0) {
        const std::lock_guard<std::mutex> lock(m_sleepMutex);
        m_sleepCondition.notify_all();
    }
    RunTasks();
    while (m_nDone.load(std::memory_order_acquire) < nTasks)
        CpuRelax();
}

uint32_t CWorkerPool::RunTasks() {
    for (;;) {
        // A look first, so that threads with nothing left do not write the line.
        const uint64_t seen = m_round.load(std::memory_order_acquire);
        if (NextTask(seen) >= TaskCount(seen))
            return Generation(seen);
        // The claim: whatever round the word holds by now, a task number below
        // its count is this thread's, and that round has not finished, so the
        // task and context stored before it are still its own.
        const uint64_t round = m_round.fetch_add(1, std::memory_order_acq_rel);
        const int32_t nTask = NextTask(round);
        if (nTask >= TaskCount(round))
            return Generation(round);
        const TaskFn task = m_task.load(std::memory_order_relaxed);
        void* const context = m_context.load(std::memory_order_relaxed);
        task(context, nTask);
        m_nDone.fetch_add(1, std::memory_order_release);
    }
}

void CWorkerPool::WorkerLoop() {
    uint32_t seen = 0;
    for (;;) {
        // Wait for a round newer than the last one served, or for the end (a
        // claim can meet the end's round word first, so it is tested apart).
        auto newRound = [&] {
            return m_bStop.load(std::memory_order_seq_cst) ||
                   Generation(m_round.load(std::memory_order_seq_cst)) != seen;
        };
        if (!newRound()) {
            const auto spinEnd = std::chrono::steady_clock::now() + SPIN_TIME;
            for (int32_t nSpin = 0; !newRound(); ++nSpin) {
                CpuRelax();
                if ((nSpin & 255) == 255 && std::chrono::steady_clock::now() > spinEnd)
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
        // The round served last: this worker passes its count once at most.
        seen = RunTasks();
    }
}
