// The desktop program klystron: one window that calculates the bunching of the
// electron beam and shows its graphs.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QTranslator>

#include "i18n/Translate.h"
#include "ui/AppStart.h"

namespace {

// Whether Qt has a display to open: X11's or Wayland's, or a platform
// chosen by QT_QPA_PLATFORM or -platform (offscreen, vnc …).
bool DisplayGiven(int argc, char** argv) {
    for (const char* szName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* szValue = std::getenv(szName);
        if (szValue != nullptr && *szValue != '\0')
            return true;
    }
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "-platform") == 0 || std::strncmp(argv[a], "-platform=", 10) == 0)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    StartLanguage("klystron");
    // Without a display Qt would abort with a page of its own: one line instead.
    if (!DisplayGiven(argc, argv)) {
        std::fputs(Tr("klystron: нет дисплея (не заданы DISPLAY и WAYLAND_DISPLAY): запустите "
                      "xvfb-run klystron или задайте QT_QPA_PLATFORM=offscreen\n"),
                   stderr);
        return 2;
    }
    QApplication app(argc, argv);
    // QApplication takes the C library's locale from the environment; numbers
    // are read and written with the full stop whatever the regional settings.
    std::setlocale(LC_NUMERIC, "C");
    QTranslator translator;
    LoadQtTranslations(app, translator);
    return RunMainWindow(app);
}
