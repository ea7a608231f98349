// The main of the test programs with real widgets (the toolkit, the graph
// window, the user interface); without a display they use the offscreen
// platform.

#include <clocale>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "i18n/Translate.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Settings never go to the user's own configuration: the tests', and
    // those of the programs they start, live in a private folder.
    QTemporaryDir config;
    if (!config.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    std::setlocale(LC_NUMERIC, "C");
    // The window's specified texts are Russian, whatever the tester's locale;
    // the tests of the English window choose it themselves.
    SetLanguage(Language::Russian);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
