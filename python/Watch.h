#pragma once
// Long work on a thread of its own while the caller's thread waits without the
// GIL, waking every few hundredths of a second to look for Ctrl-C and to
// report progress.  The work never touches Python, so another Python thread
// that holds the GIL cannot hold it up.

#include <pybind11/pybind11.h>

#include <atomic>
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

}  // namespace klystron_python
