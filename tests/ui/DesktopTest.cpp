// The built program on a real X server (Xvfb) under a window manager
// (openbox), as a user on a small screen with a large scale factor meets it:
// the main window, the parameters dialog and the save dialog, frames and title bars included,
// lie inside the screen's available area.  Skipped, with a message, where
// Xvfb or openbox is not installed.

#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/ui/PreloadDriver.h"

namespace {

// An X server with a window manager, for the life of the object.
class CDesktop {
public:
    CDesktop(int nWidth, int nHeight) {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        const QString openbox = QStandardPaths::findExecutable("openbox");
        if (xvfb.isEmpty() || openbox.isEmpty()) {
            m_missing = "Xvfb or openbox is not installed";
            return;
        }
        // A display number no other server holds.
        for (int n = 140; n < 200 && m_display.isEmpty(); ++n) {
            if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
                !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
                m_display = QStringLiteral(":%1").arg(n);
            }
        }
        m_server.start(xvfb, {m_display, "-screen", "0", QStringLiteral("%1x%2x24").arg(nWidth).arg(nHeight),
                              "-nolisten", "tcp"});
        const QString socket = "/tmp/.X11-unix/X" + m_display.mid(1);
        if (!m_server.waitForStarted(10000) ||
            !QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 10000)) {
            m_missing = "Xvfb did not start";
            return;
        }
        m_wm.setProcessEnvironment(Environment());
        m_wm.start(openbox, {});
        if (!m_wm.waitForStarted(10000)) {
            m_missing = "openbox did not start";
            return;
        }
        // The window manager is up once it has named itself on the root window.
        const QString xprop = QStandardPaths::findExecutable("xprop");
        if (xprop.isEmpty()) {
            QTest::qWait(1500);
        } else {
            (void)QTest::qWaitFor(
                [&] {
                    QProcess probe;
                    probe.setProcessEnvironment(Environment());
                    probe.start(xprop, {"-root", "_NET_SUPPORTING_WM_CHECK"});
                    probe.waitForFinished(5000);
                    return probe.readAllStandardOutput().contains("window id");
                },
                10000);
        }
    }
    ~CDesktop() {
        for (QProcess* process : {&m_wm, &m_server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
        }
    }
    // Why the desktop cannot be had; empty when it is up.
    const QString& Missing() const { return m_missing; }
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        env.remove("WAYLAND_DISPLAY");
        return env;
    }

private:
    QString m_missing;
    QString m_display;
    QProcess m_server;
    QProcess m_wm;
};

// "name=x,y,w,h" from the driver's output.
QRect RectNamed(const QString& output, const char* name) {
    const QRegularExpression line(QStringLiteral("^%1=(-?\\d+),(-?\\d+),(\\d+),(\\d+)$").arg(name),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(output);
    if (!match.hasMatch()) {
        return QRect();
    }
    return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                 match.captured(4).toInt());
}

TEST(Desktop, WindowAndDialogStayInsideTheScreenAtLargeScales) {
    struct Case {
        int width, height;
        const char* scale;
    };
    for (const Case c : {Case{1366, 768, "1.5"}, Case{1280, 800, "2"}}) {
        SCOPED_TRACE(QStringLiteral("%1×%2 at %3").arg(c.width).arg(c.height).arg(c.scale).toStdString());
        CDesktop desktop(c.width, c.height);
        if (!desktop.Missing().isEmpty()) {
            GTEST_SKIP() << desktop.Missing().toStdString();
        }
        QProcess program;
        QProcessEnvironment env = desktop.Environment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_SCALE_FACTOR", c.scale);
        PreloadExitDriver(env, "geometry");
        program.setProcessEnvironment(env);
        program.start(KLYSTRON_PROGRAM, {});
        ASSERT_TRUE(program.waitForFinished(60000));
        const QString output = QString::fromUtf8(program.readAllStandardOutput());
        EXPECT_EQ(program.exitCode(), 1004 & 0xFF) << output.toStdString();

        const QRect screen = RectNamed(output, "screen");
        const QRect frame = RectNamed(output, "frame");
        const QRect dialog = RectNamed(output, "dialog");
        const QRect fileDialog = RectNamed(output, "filedialog");
        ASSERT_FALSE(screen.isEmpty()) << output.toStdString();
        ASSERT_FALSE(frame.isEmpty()) << output.toStdString();
        ASSERT_FALSE(dialog.isEmpty()) << output.toStdString();
        ASSERT_FALSE(fileDialog.isEmpty()) << output.toStdString();
        // Logical pixels: the screen is the physical size over the scale.
        EXPECT_LT(screen.width(), c.width);
        EXPECT_TRUE(screen.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " "
                                            << frame.width() << "×" << frame.height();
        for (const auto& [name, rect] : {std::pair{"parameters", dialog}, std::pair{"save", fileDialog}}) {
            EXPECT_TRUE(screen.contains(rect)) << name << " dialog " << rect.x() << "," << rect.y()
                                               << " " << rect.width() << "×" << rect.height();
        }
    }
}

}  // namespace
