// Loaded into the built program with LD_PRELOAD by the exit-code test.  Once
// the main window is on the screen it prints what the window shows and then
// ends it as KLYSTRON_TEST_DRIVE says: "exit" clicks the Exit button, "menu"
// triggers the menu's Exit item, "close" closes the window as its close box
// does, "keys" presses Enter and Escape first and then closes it.  "geometry"
// (under a window manager) waits until the window is framed, prints the
// screen's available area and the window's frame, opens the parameters dialog
// and the save dialog and prints their frames, closes them and clicks Exit.  "closerun" opens the file
// KLYSTRON_TEST_FILE through the real open dialog, closes the window while the
// calculation it starts is going, and prints the status text as the program
// quits ("Расчет прерван" when the run was cancelled).

#include <cstdio>
#include <utility>

#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QScreen>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

void PrintRect(const char* name, const QRect& rect) {
    std::printf("%s=%d,%d,%d,%d\n", name, rect.x(), rect.y(), rect.width(), rect.height());
    std::fflush(stdout);
}

// Frames settle once the window manager has placed and decorated the window.
void WaitForFrame(QWidget* window) {
    (void)QTest::qWaitFor(
        [window] { return window->frameGeometry().size() != window->size(); }, 5000);
    QTest::qWait(500);
}

void ActGeometry(QMainWindow* window) {
    WaitForFrame(window);
    PrintRect("screen", window->screen()->availableGeometry());
    PrintRect("frame", window->frameGeometry());
    // The parameters dialog, then the save dialog: each printed and closed.
    for (const auto& [button, name] : {std::pair{"ctl57666", "dialog"}, std::pair{"ctl57665", "filedialog"}}) {
        auto* timer = new QTimer(window);
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [timer, name = name] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            timer->stop();
            timer->deleteLater();
            WaitForFrame(dialog);
            PrintRect(name, dialog->frameGeometry());
            dialog->reject();
        });
        timer->start();
        QTest::mouseClick(window->findChild<QPushButton*>(button), Qt::LeftButton);
    }
    QTest::mouseClick(window->findChild<QPushButton*>("ctl1004"), Qt::LeftButton);
}

void ActCloseDuringRun(QMainWindow* window) {
    auto* status = window->findChild<QLabel*>("ctl1047");
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [status] {
        std::printf("status at quit=%s\n", status->text().toUtf8().constData());
        std::fflush(stdout);
    });
    auto* timer = new QTimer(window);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        timer->stop();
        // Typed into the name box, as a user would.
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
            name->setText(QString::fromLocal8Bit(qgetenv("KLYSTRON_TEST_FILE")));
        }
        QMetaObject::invokeMethod(dialog, "accept");  // as the Open button does
    });
    timer->start();
    QTest::mouseClick(window->findChild<QPushButton*>("ctl32783"), Qt::LeftButton);
    if (QTest::qWaitFor([status] { return status->text() == "Расчет"; }, 20000)) {
        std::printf("closing during the run\n");
        std::fflush(stdout);
    }
    window->close();
}

void Act(QMainWindow* window) {
    const QByteArray drive = qgetenv("KLYSTRON_TEST_DRIVE");
    auto* title = window->findChild<QLabel*>("ctl1046");
    auto* status = window->findChild<QLabel*>("ctl1047");
    std::printf("title=%s\nstatus=%s\n", title ? title->text().toUtf8().constData() : "",
                status ? status->text().toUtf8().constData() : "");
    std::fflush(stdout);
    if (drive == "geometry") {
        ActGeometry(window);
    } else if (drive == "closerun") {
        ActCloseDuringRun(window);
    } else if (drive == "exit") {
        QTest::mouseClick(window->findChild<QPushButton*>("ctl1004"), Qt::LeftButton);
    } else if (drive == "menu") {
        QMenu* file = window->menuBar()->actions().at(0)->menu();
        file->actions().last()->trigger();
    } else if (drive == "keys") {
        QWidget* focus = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(focus, Qt::Key_Return);
        QTest::keyClick(focus, Qt::Key_Escape);
        QTimer::singleShot(100, window, [window] { window->close(); });
    } else {
        window->close();
    }
}

void Drive() {
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<QMainWindow*>(top);
            if (window != nullptr && window->isVisible()) {
                timer->stop();
                Act(window);
                return;
            }
        }
    });
    timer->start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Drive)
