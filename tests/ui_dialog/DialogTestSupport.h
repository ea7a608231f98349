#pragma once
// Helpers of the dialog tests: answering message boxes, scripting a modal
// dialog from inside its run, and file dialogs that give scripted answers.

#include <functional>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include "ui/FileDialogs.h"

// The bytes of a file; empty when it cannot be read.
inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What a message box showed.
struct CSeenBox {
    QString m_caption;
    QString m_text;
    QMessageBox::Icon m_icon = QMessageBox::NoIcon;
    QWidget* m_owner = nullptr;
};

// While it lives, answers every message box that opens with OK (No for a
// question) and records it.
class CBoxAnswerer {
public:
    CBoxAnswerer() {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            m_seen.push_back({box->windowTitle(), box->text(), box->icon(), box->parentWidget()});
            // A question (the file dialog's overwrite prompt) is answered No.
            QAbstractButton* answer = box->button(QMessageBox::Ok);
            if (answer == nullptr) {
                answer = box->button(QMessageBox::No);
            }
            if (answer != nullptr) {
                answer->click();
            }
        });
        m_timer.start();
    }
    const std::vector<CSeenBox>& Seen() const { return m_seen; }
    void Clear() { m_seen.clear(); }

private:
    QTimer m_timer;
    std::vector<CSeenBox> m_seen;
};

// Runs `script` once with the modal dialog of type T as soon as it is up; the
// script must end the dialog.  A dialog that never comes up runs nothing.
template <class T>
void WhenModal(std::function<void(T*)> script) {
    auto* timer = new QTimer;
    auto* nWaited = new int(0);
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, [timer, nWaited, script] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr && ++*nWaited < 5000) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        delete nWaited;
        if (dialog != nullptr) {
            script(dialog);
        }
    });
    timer->start();
}

// File dialogs that record what they were asked and give one scripted answer.
class CScriptedFileDialogs final : public IFileDialogs {
public:
    CFileDialogResult Run(QWidget* owner, const CFileDialogRequest& request) override {
        m_owners.push_back(owner);
        m_requests.push_back(request);
        return m_answer;
    }
    void Answer(const QString& path, int nFilter) { m_answer = {true, path, nFilter}; }
    void AnswerCancel() { m_answer = {}; }

    std::vector<QWidget*> m_owners;
    std::vector<CFileDialogRequest> m_requests;

private:
    CFileDialogResult m_answer;
};
