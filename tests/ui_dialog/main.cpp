// The dialog tests run real widgets; without a display they use the offscreen
// platform.  The C library keeps the locale that QApplication takes from the
// environment, so that a run under LC_ALL=ru_RU.UTF-8 has the decimal comma
// everywhere and shows that no conversion depends on it.

#include <QApplication>

#include <gtest/gtest.h>

#include "i18n/Translate.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The specified texts are Russian, whatever the tester's locale.
    SetLanguage(Language::Russian);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
