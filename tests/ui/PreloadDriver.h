#pragma once
// The environment that preloads the exit driver (ExitDriver.cpp) into the
// built program.

#include <QProcessEnvironment>

// Under AddressSanitizer the preloaded driver comes before the runtime that
// the program links; the driver is built with the same runtime, so the order
// does not matter (without the sanitizer the option is never read).
inline void PreloadExitDriver(QProcessEnvironment& env, const char* drive) {
    env.insert("LD_PRELOAD", KLYSTRON_EXIT_DRIVER);
    env.insert("KLYSTRON_TEST_DRIVE", drive);
    const QString asanOptions = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", asanOptions + (asanOptions.isEmpty() ? "" : ":") +
                                   "verify_asan_link_order=0");
}
