#include "toolkit/MessageBox.h"

#include <QDir>
#include <QLabel>

#include "i18n/Translate.h"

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
    // The system's reason in the language of the rest of the message.
    return message + QChar('\n') + QDir::toNativeSeparators(path) + QStringLiteral(": ") +
           QString::fromStdString(SystemReason(error));
}
