/*
 * Starts a thread for the work, then waits on a condition variable with a timeout until bEnded is
 * set. Each timeout takes the GIL back just long enough to check signals and report; an exception
 * there sets the cancel flag and ends the loop. Both ways lead to the join, and only then is one
 * stored exception rethrown, the watcher's before the work's.
 */
#include "Watch.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace klystron_python {
namespace {

// Ctrl-C answers within this, and progress is reported as often.
constexpr auto WATCH_PERIOD = std::chrono::milliseconds(40);

}  // namespace

void RunWatched(const std::function<void()>& work, std::atomic<bool>& cancel,
                const std::function<void()>& report) {
    std::exception_ptr failure;
    std::exception_ptr reportFailure;
    std::mutex mutex;
    std::condition_variable ended;
    bool bEnded = false;
    std::optional<py::error_already_set> pending;
    {
        py::gil_scoped_release release;
        std::thread worker([&] {
            try {
                work();
            } catch (...) {
                // An exception that left the thread's function would terminate the process, so it
                // is kept for the calling thread.
                failure = std::current_exception();
            }
            std::lock_guard lock(mutex);
            bEnded = true;
            ended.notify_all();
        });
        for (;;) {
            {
                std::unique_lock lock(mutex);
                if (ended.wait_for(lock, WATCH_PERIOD, [&] { return bEnded; }))
                    break;
            }
            py::gil_scoped_acquire acquire;
            try {
                if (PyErr_CheckSignals() != 0)
                    throw py::error_already_set();
                report();
            } catch (py::error_already_set& error) {
                pending.emplace(std::move(error));
                cancel.store(true);
                break;
            } catch (...) {
                // Any other exception of report (a failed conversion): the
                // work must still end before it propagates.
                reportFailure = std::current_exception();
                cancel.store(true);
                break;
            }
        }
        // The GIL is not held during this wait, since acquire ended with its loop pass. After the
        // join, failure can be read without the lock.
        worker.join();
    }
    if (pending)
        throw std::move(*pending);
    if (reportFailure)
        std::rethrow_exception(reportFailure);
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace klystron_python
