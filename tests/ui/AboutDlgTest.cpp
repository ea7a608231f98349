// The about box: its texts, its links and the ways to close it.

#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "res/Resources.h"
#include "tests/support/UiTestSupport.h"
#include "ui/AboutDlg.h"

namespace {

// A link of the box, as its control.
CHyperLink& Link(const CAboutDlg& about, int32_t nId) {
    // The cast gives null both for an id with no control and for a control of another class, and
    // the id in the message tells which link failed.
    auto* link = qobject_cast<CHyperLink*>(about.GetDlgItem(nId));
    EXPECT_NE(link, nullptr) << nId;
    return *link;
}

// Gathers the captions in the box's item order. An item that is none of the three kinds adds
// nothing, while a label without text still adds an empty string, so the icon's label takes a
// place in the count.
QStringList Texts(const CAboutDlg& about) {
    QStringList texts;
    for (QWidget* w : about.Items().InOrder()) {
        if (auto* label = qobject_cast<QLabel*>(w)) {
            texts.append(label->text());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            texts.append(group->title());
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            texts.append(button->text());
        }
    }
    return texts;
}

TEST(AboutDlg, TextsIconAndLinks) {
    CAboutDlg about(nullptr);
    EXPECT_EQ(about.windowTitle(), QString("О программе"));
    const QStringList texts = Texts(about);
    // Stops the test here on a wrong count, because indexes up to 6 are read below.
    ASSERT_EQ(texts.size(), 7);
    EXPECT_EQ(texts[0], QString("OK"));
    const QStringList lines = texts[1].split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QString::fromUtf8(g_szProgramTitle) + ", версия 1.0");
    EXPECT_EQ(lines[1], QString());
    EXPECT_TRUE(lines[2].startsWith("© 2026 "));
    EXPECT_EQ(texts[3], QString("О программе..."));
    EXPECT_EQ(texts[4], QString("Автор:"));
    // The icon is the application's, at its own size.
    const auto* icon = qobject_cast<QLabel*>(about.Items().InOrder()[2]);
    // Must stop the test on null, since the pointer is used in the next two checks.
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(icon->size(), QSize(32, 32));

    // The links keep the controls' texts and open their targets.
    EXPECT_EQ(about.GetDlgItem(IDC_AUTHOR_LINK), &Link(about, IDC_AUTHOR_LINK));
    EXPECT_EQ(about.GetDlgItem(IDC_SITE_LINK), &Link(about, IDC_SITE_LINK));
    EXPECT_EQ(Link(about, IDC_AUTHOR_LINK).text(), texts[5]);
    EXPECT_EQ(Link(about, IDC_SITE_LINK).text(), texts[6]);
    EXPECT_TRUE(Link(about, IDC_AUTHOR_LINK).Target().startsWith("mailto:"));
    EXPECT_TRUE(Link(about, IDC_AUTHOR_LINK).Target().endsWith("@example.org"));
    // The host is taken out by QUrl, so a match in the path or the query would not pass.
    EXPECT_TRUE(QUrl(Link(about, IDC_SITE_LINK).Target()).host().endsWith("example.org"));
    // A control narrower than its text in its own font would show the link cut off.
    EXPECT_GE(Link(about, IDC_AUTHOR_LINK).width(),
              Link(about, IDC_AUTHOR_LINK).fontMetrics().horizontalAdvance(Link(about, IDC_AUTHOR_LINK).text()));
    EXPECT_LE(Link(about, IDC_SITE_LINK).geometry().right(), about.width());
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
// The visited mark belongs to one box: a link that opened turns visited, one whose opener failed
// does not, and a new box starts with both unvisited.
TEST(AboutDlg, LinksAreVisitedForTheLifeOfTheBox) {
    // Lives outside the inner scope, so PATH leads to the fake xdg-open until both boxes are gone.
    CFakeOpener opener(0);
    {
        CAboutDlg about(nullptr);
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        CHyperLink& author = Link(about, IDC_AUTHOR_LINK);
        EXPECT_EQ(author.palette().color(QPalette::WindowText), CHyperLink::LinkColour());
        // The spy must exist before the click, or an early end of the navigation would be missed.
        QSignalSpy ended(&author, &CHyperLink::NavigationEnded);
        // The click goes to the middle of the rectangle the link reports, not to the middle of the
        // control.
        QTest::mouseClick(&author, Qt::LeftButton, {}, author.LinkRect().center());
        ASSERT_TRUE(ended.wait(10000));
        EXPECT_EQ(opener.Opened(), QStringList({author.Target()}));
        EXPECT_TRUE(author.IsVisited());
        EXPECT_EQ(author.palette().color(QPalette::WindowText), CHyperLink::VisitedColour());
        // The web page's opener fails: not visited.
        opener.SetExitCode(4);
        // The fake script reads its exit code from a file at each run, so the code 4 just set
        // applies to this navigation and the author link keeps its earlier success.
        QSignalSpy siteEnded(&Link(about, IDC_SITE_LINK), &CHyperLink::NavigationEnded);
        Link(about, IDC_SITE_LINK).Navigate();
        ASSERT_TRUE(siteEnded.wait(10000));
        EXPECT_FALSE(Link(about, IDC_SITE_LINK).IsVisited());
    }
    CAboutDlg next(nullptr);
    EXPECT_FALSE(Link(next, IDC_AUTHOR_LINK).IsVisited());
    EXPECT_FALSE(Link(next, IDC_SITE_LINK).IsVisited());
}
#endif

// Each way of closing gets a fresh box and must both hide it and leave the right result: IDCANCEL
// for Escape and the close box, IDOK for Enter and the button.
TEST(AboutDlg, EscapeEnterTheCloseBoxAndOkCloseIt) {
    struct Case {
        const char* how;
        int result;
    };
    const Case cases[] = {{"escape", IDCANCEL}, {"enter", IDOK}, {"close", IDCANCEL}, {"ok", IDOK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        CAboutDlg about(nullptr);
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        // Copied to a string so that the comparisons below are by content, not by pointer.
        const std::string how = c.how;
        if (how == "escape") {
            // The key goes to the widget that has the focus, as from a keyboard, so the box must
            // handle it from there.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else if (how == "enter") {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        } else if (how == "close") {
            about.close();
        } else {
            QTest::mouseClick(about.GetDlgItem(IDOK), Qt::LeftButton);
        }
        EXPECT_FALSE(about.isVisible());
        EXPECT_EQ(about.result(), c.result);
    }
}

}  // namespace

