// F1 in the main window opens the manual (the first page of docs/) in the
// desktop's viewer; the About box stays on its button and menu item.

#include <memory>
#include <vector>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include "res/Resources.h"
#include "tests/support/MainDlgTestAccess.h"
#include "tests/support/UiTestSupport.h"
#include "ui/MainDlg.h"

namespace {

// Stands in for the desktop's viewer of local files.
class CUrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> m_urls;
    Q_INVOKABLE void open(const QUrl& url) { m_urls.push_back(url); }
};

TEST(Manual, F1OpensTheManualsFirstPage) {
    CUrlCatcher viewer;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &viewer, "open");
    auto dlg = std::make_unique<CMainDlg>();
    ASSERT_TRUE(dlg->Create());
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // Any modal window that F1 brings up is closed at once and noted; the
    // guard lives on the stack, so no watcher outlives the test.
    bool bAbout = false;
    QTimer guard;
    guard.setInterval(2);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            bAbout = true;
            modal->reject();
        }
    });
    guard.start();
    QTest::keyClick(dlg.get(), Qt::Key_F1);
    QTest::qWait(100);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(viewer.m_urls.size(), 1u);
    const QFileInfo page(viewer.m_urls[0].toLocalFile());
    EXPECT_TRUE(page.exists()) << page.filePath().toStdString();
    EXPECT_EQ(page.fileName(), QStringLiteral("README.md"));
    EXPECT_EQ(page.dir().dirName(), QStringLiteral("docs"));
    EXPECT_FALSE(bAbout) << "F1 is the manual's key, not the About box's";
}

}  // namespace

#include "ManualTest.moc"
