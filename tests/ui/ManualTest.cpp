// F1 in the main window opens the HTML manual (made from docs/ and the
// README) in the desktop's browser; the About box stays on its button and
// menu item.  Every link of the manual finds its page and its anchor.

#include <memory>
#include <vector>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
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
    // In the build tree: the manual made there (installed, the one beside the program).
    EXPECT_EQ(page.fileName(), QStringLiteral("README.html"));
    EXPECT_EQ(page.absolutePath(), QDir(QStringLiteral(KLYSTRON_MANUAL_DIR)).absolutePath());
    EXPECT_FALSE(bAbout) << "F1 is the manual's key, not the About box's";
}

// Every page of docs/ and the README is in the manual, and every link of it
// to a file of its own reaches that file and, with a fragment, an anchor
// there ("README.html#glossary"): Markdown links go to .html, headings carry
// GitHub's anchors.
TEST(Manual, EveryPageAndLinkOfTheHtmlManualIsThere) {
    const QDir manual(QStringLiteral(KLYSTRON_MANUAL_DIR));
    const QDir docs(QStringLiteral(KLYSTRON_SOURCE_DOCS));
    QStringList expected = {QStringLiteral("project.html")};
    QDirIterator sources(docs.path(), {QStringLiteral("*.md")}, QDir::Files,
                         QDirIterator::Subdirectories);
    while (sources.hasNext())
        expected << docs.relativeFilePath(sources.next()).chopped(3) + QStringLiteral(".html");
    ASSERT_GE(expected.size(), 10);
    const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
    const QRegularExpression anchor(QStringLiteral("name=\"([^\"]*)\""));
    int nLocal = 0, nFragments = 0;
    for (const QString& name : expected) {
        SCOPED_TRACE(name.toStdString());
        const QString path = manual.filePath(name);
        const QString html = QString::fromUtf8(FileBytes(path));
        ASSERT_FALSE(html.isEmpty());
        EXPECT_TRUE(html.contains(QStringLiteral("<title>"))) << "a page has its title";
        for (const QRegularExpressionMatch& m : link.globalMatch(html)) {
            const QString target = m.captured(1);
            if (target.contains(':'))
                continue;  // a link out of the manual (https:, mailto:)
            SCOPED_TRACE(target.toStdString());
            EXPECT_FALSE(target.contains(QStringLiteral(".md"))) << "links go to the HTML";
            const QString file = target.section('#', 0, 0);
            const QString fragment = target.section('#', 1);
            const QString reached =
                file.isEmpty() ? path : QFileInfo(path).dir().filePath(file);
            ASSERT_TRUE(QFileInfo::exists(reached));
            ++nLocal;
            if (!fragment.isEmpty()) {
                ++nFragments;
                bool bFound = false;
                for (const QRegularExpressionMatch& a :
                     anchor.globalMatch(QString::fromUtf8(FileBytes(reached))))
                    bFound = bFound || a.captured(1) == fragment;
                EXPECT_TRUE(bFound) << "no anchor " << fragment.toStdString();
            }
        }
    }
    EXPECT_GE(nLocal, 30);
    EXPECT_GE(nFragments, 2);
}

}  // namespace

#include "ManualTest.moc"
