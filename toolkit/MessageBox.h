#pragma once
// Message boxes with one OK button, owned by a window.

#include <QMessageBox>
#include <QString>

class QWidget;

// Shows a modal box over `owner`: the text, the caption, the icon
// (QMessageBox::NoIcon for none) and an OK button.
void ShowMessageBox(QWidget* owner, const QString& text, const QString& caption,
                    QMessageBox::Icon icon);
// The same with a second paragraph under the text (QMessageBox's informative
// text), which says what the text is about; none when it is empty.
void ShowMessageBox(QWidget* owner, const QString& text, const QString& informative,
                    const QString& caption, QMessageBox::Icon icon);

// A save failure's text: the message, then the file's name (as the user
// chose it, in native separators) and the system's reason for errno `error`
// in the program's language ("Файл не сохранен...\n/home/u/a.lwf: Отказано в
// доступе"); the message alone when error is 0.
QString SaveFailureText(const QString& message, const QString& path, int error);
