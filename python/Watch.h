#pragma once
// Long work on a thread of its own while the caller's thread waits without the
// GIL, waking every few hundredths of a second to look for Ctrl-C and to
// report progress.  The work never touches Python, so another Python thread
// that holds the GIL cannot hold it up.

#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace klystron_python {

namespace py = pybind11;

// Runs work() on a new thread; meanwhile, with the GIL held, calls
// PyErr_CheckSignals and report() after each wait.  A signal's exception
// (KeyboardInterrupt) or one report raises sets cancel, waits for work to
// end and propagates.  Must be called with the GIL held.  Exceptions of work
// itself are rethrown.
void RunWatched(const std::function<void()>& work, std::atomic<bool>& cancel,
                const std::function<void()>& report);

// Calls the user's progress(done, total) when done has grown since the last
// call; nothing when progress is None.  Used with the GIL held.
class CProgressReporter {
public:
    explicit CProgressReporter(const py::object& progress) : m_progress(progress) {}
    void Report(int64_t nDone, int64_t nTotal) {
        if (m_progress.is_none() || nTotal <= 0 || nDone <= m_nReported)
            return;
        m_nReported = nDone;
        m_progress(nDone, nTotal);
    }

private:
    const py::object& m_progress;
    int64_t m_nReported = -1;
};

}  // namespace klystron_python
