#include "toolkit/MessageBox.h"

#include <cstring>

#include <QDir>
#include <QLabel>

void ShowMessageBox(QWidget* owner, const QString& text, const QString& caption,
                    QMessageBox::Icon icon) {
    ShowMessageBox(owner, text, QString(), caption, icon);
}

void ShowMessageBox(QWidget* owner, const QString& text, const QString& informative,
                    const QString& caption, QMessageBox::Icon icon) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    if (!informative.isEmpty()) {
        box.setInformativeText(informative);
        // Plain text too, as the text above it.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    box.exec();
}

QString SaveFailureText(const QString& message, const QString& path, int error) {
    if (error == 0) {
        return message;
    }
    return message + QChar('\n') + QDir::toNativeSeparators(path) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(error));
}
