// The desktop program klystron: one window that calculates the bunching of the
// electron beam and shows its graphs.

#include <clocale>

#include <QApplication>
#include <QTranslator>

#include "ui/AppStart.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication takes the C library's locale from the environment; numbers
    // are read and written with the full stop whatever the regional settings.
    std::setlocale(LC_NUMERIC, "C");
    QTranslator translator;
    LoadQtTranslations(app, translator);
    return RunMainWindow(app);
}
