#pragma once
// Message boxes with one OK button, owned by a window.

#include <QMessageBox>
#include <QString>

class QWidget;

// Shows a modal box over `owner`: the text, the caption, the icon
// (QMessageBox::NoIcon for none) and an OK button.
void ShowMessageBox(QWidget* owner, const QString& text, const QString& caption,
                    QMessageBox::Icon icon);
