#pragma once
// A small pool of threads that lives for one calculation run and runs many
// short rounds of tasks: about 72,000 rounds of a few tens of microseconds in
// the largest run, so a round costs a store and a few atomic operations, not a
// system call.  Between rounds the workers spin for a short while and then
// sleep.  Tasks are claimed one at a time, so a slow or busy core takes fewer.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#define KLYSTRON_POSIX_THREADS 1
#else
#include <thread>
#endif

class CWorkerPool {
public:
    using TaskFn = void (*)(void* context, int32_t nTask);

    // Starts nThreads − 1 workers; the caller of Run is the last thread.  Fewer
    // start when the system refuses more (ThreadCount says how many run).
    explicit CWorkerPool(int32_t nThreads);
    ~CWorkerPool();
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // Workers plus the caller.
    int32_t ThreadCount() const { return int32_t(m_workers.size()) + 1; }

    // Calls task(context, t) for t = 0 … nTasks − 1, spread over all threads,
    // and returns when every call has returned.  Only one thread calls Run.
    void Run(int32_t nTasks, TaskFn task, void* context);

private:
    void WorkerLoop();
#if KLYSTRON_POSIX_THREADS
    static void* ThreadMain(void* pool);
#endif
    // Claims and runs tasks of the round in m_round; returns, with the
    // generation of the round it found exhausted, when none is left.
    uint32_t RunTasks();

    // The round: generation, number of tasks and next unclaimed task in one
    // word (WorkerPool.cpp); a task is claimed by advancing it.
    std::atomic<uint64_t> m_round{0};
    std::atomic<TaskFn> m_task{nullptr};
    std::atomic<void*> m_context{nullptr};
    std::atomic<int32_t> m_nDone{0};
    // Sleeping workers wait here for a new round (or the end); Run wakes
    // them only when any sleeps.
    std::mutex m_sleepMutex;
    std::condition_variable m_sleepCondition;
    std::atomic<int32_t> m_nSleeping{0};
    std::atomic<bool> m_bStop{false};
    // POSIX threads where there are: a small stack, and no allocation in the
    // new thread (std::thread frees its start-up state there), which would give
    // each worker a malloc arena of its own and 64 MB more address space.
#if KLYSTRON_POSIX_THREADS
    std::vector<pthread_t> m_workers;
#else
    std::vector<std::thread> m_workers;
#endif
};
