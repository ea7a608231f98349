#pragma once
// Helpers of the user-interface tests: answering modal boxes and counting paints.

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

// What a message box showed.
struct CSeenBox {
    bool m_bSeen = false;
    QString m_caption;
    QString m_text;
    QMessageBox::Icon m_icon = QMessageBox::NoIcon;
    QWidget* m_owner = nullptr;
};

// Calls `answer` with the next modal widget that opens (waiting up to 10 s);
// `answer` must close it.
inline void AnswerNextModal(std::function<void(QWidget*)> answer) {
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr && clock->elapsed() < 10000) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (modal != nullptr) {
            answer(modal);
        }
    });
    timer->start();
}

// Records the next message box and closes it with OK.
inline void RecordNextMessageBox(CSeenBox* seen) {
    AnswerNextModal([seen](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen->m_bSeen = true;
            seen->m_caption = box->windowTitle();
            seen->m_text = box->text();
            seen->m_icon = box->icon();
            seen->m_owner = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        } else {
            modal->close();
        }
    });
}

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
