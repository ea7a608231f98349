#pragma once
// Helpers of the user-interface tests: answering the next modal dialog or
// every message box, counting paints, file dialogs that give scripted answers,
// and the bytes of a file.

#include <functional>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "toolkit/FileDialogs.h"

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
    bool m_bSeen = false;
    QString m_caption;
    QString m_text;
    QMessageBox::Icon m_icon = QMessageBox::NoIcon;
    QWidget* m_owner = nullptr;
    QString m_informative;  // the paragraph under the text
};

inline CSeenBox SeenBox(const QMessageBox* box) {
    return {true,         box->windowTitle(),  box->text(), box->icon(), box->parentWidget(),
            box->informativeText()};
}

// Runs `script` once with the next modal widget of type T as soon as it is up
// (waiting up to 10 s); the script must close it.  A dialog that never comes
// up runs nothing.
template <class T = QWidget>
void WhenModal(std::function<void(T*)> script) {
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, script] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr && clock->elapsed() < 10000) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (dialog != nullptr) {
            script(dialog);
        }
    });
    timer->start();
}

// Calls `answer` with the next modal widget that opens, whatever its type.
inline void AnswerNextModal(std::function<void(QWidget*)> answer) {
    WhenModal<QWidget>(std::move(answer));
}

// Records the next message box and closes it with OK; another modal widget is closed.
inline void RecordNextMessageBox(CSeenBox* seen) {
    AnswerNextModal([seen](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            *seen = SeenBox(box);
            box->button(QMessageBox::Ok)->click();
        } else {
            modal->close();
        }
    });
}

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
            m_seen.push_back(SeenBox(box));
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

// Counts the paints of a widget and calls a probe at each.
class CPaintCounter final : public QObject {
public:
    explicit CPaintCounter(QWidget* widget, std::function<void()> probe = {})
        : m_widget(widget), m_probe(std::move(probe)) {
        widget->installEventFilter(this);
    }
    ~CPaintCounter() override {
        if (m_widget) {
            m_widget->removeEventFilter(this);
        }
    }
    int m_nPaints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_widget && event->type() == QEvent::Paint) {
            ++m_nPaints;
            if (m_probe) {
                m_probe();
            }
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    std::function<void()> m_probe;
};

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

// While it lives, "xdg-open" on PATH is a script that records its argument
// and exits with the code given (0: opened; 3: nothing can open it, as
// xdg-open reports a mailto: link without a mail program), after `nDelayMs`.
class CFakeOpener {
public:
    explicit CFakeOpener(int nExitCode, int nDelayMs = 0) : m_oldPath(qgetenv("PATH")) {
        SetExitCode(nExitCode);
        QFile script(m_dir.filePath(QStringLiteral("xdg-open")));
        if (script.open(QIODevice::WriteOnly)) {
            script.write(QStringLiteral("#!/bin/sh\n"
                                        "sleep %1\n"
                                        "printf '%s\\n' \"$1\" >> \"%2/opened\"\n"
                                        "exit $(cat \"%2/code\")\n")
                             .arg(nDelayMs / 1000.0)
                             .arg(m_dir.path())
                             .toUtf8());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", m_dir.path().toUtf8() + ":" + m_oldPath);
    }
    ~CFakeOpener() { qputenv("PATH", m_oldPath); }
    void SetExitCode(int nExitCode) {
        WriteFileBytes(m_dir.filePath(QStringLiteral("code")), QByteArray::number(nExitCode));
    }
    // The targets it was asked to open, in order.
    QStringList Opened() const {
        return QString::fromUtf8(FileBytes(m_dir.filePath(QStringLiteral("opened"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};
