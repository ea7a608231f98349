#pragma once
// Start-up of the desktop program.

class QApplication;
class QTranslator;

// Loads Qt's own Russian texts (standard buttons and dialogs) from Qt's
// translations folder or /usr/share/qt6/translations, where installed, and
// installs them, when the program speaks Russian (i18n/Translate.h); false
// when it speaks English (Qt's own texts are English) or none were found.
bool LoadQtTranslations(QApplication& app, QTranslator& translator);

// Creates the main window (its initialisation runs the first calculation),
// shows it and runs the event loop.  Returns the exit code: 1004 after Exit,
// 1 after the close box or the system menu, 0 when the window cannot be made.
int RunMainWindow(QApplication& app);
