#include "ui/AppStart.h"

#include <memory>

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "i18n/Translate.h"
#include "ui/MainDlg.h"

bool LoadQtTranslations(QApplication& app, QTranslator& translator) {
    if (CurrentLanguage() != Language::Russian) {
        return false;
    }
    const QString folders[] = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                               QStringLiteral("/usr/share/qt6/translations")};
    for (const QString& folder : folders) {
        if (translator.load(QStringLiteral("qtbase_ru"), folder)) {
            return app.installTranslator(&translator);
        }
    }
    return false;
}

int RunMainWindow(QApplication& app) {
    // The window ends the program itself, with its own exit code.
    app.setQuitOnLastWindowClosed(false);
    auto window = std::make_unique<CMainDlg>();
    window->SetRemembering(true);
    if (!window->Create()) {
        return 0;
    }
    QObject::connect(window.get(), &CMainDlg::QuitRequested, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    window->show();
    const int code = app.exec();
    window.reset();
    return code;
}
