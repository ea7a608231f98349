// "Печать..." in the File menu: the preview opens over the window, and a
// printed page is the graph as the window shows it, zoom included.

#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/MainDlgTestAccess.h"
#include "tests/support/UiTestSupport.h"
#include "ui/MainDlg.h"

namespace {

TEST(MainDlgPrint, PreviewOpensAndAPagePrintsTheGraphShown) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CMainDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QAction* print = Inside(dlg).PrintAction();
    ASSERT_NE(print, nullptr);
    bool bPreviewed = false;
    WhenModal<QPrintPreviewDialog>([&](QPrintPreviewDialog* preview) {
        bPreviewed = preview->parentWidget() == &dlg;
        preview->reject();
    });
    print->trigger();
    EXPECT_TRUE(bPreviewed);

    // Printed to a PDF file, whole and zoomed: each a page with the graph.
    QByteArray pages[2];
    for (int i = 0; i < 2; ++i) {
        if (i == 1) {
            CGraphRanges zoom = Inside(dlg).Graph().WholeGraphRanges();
            zoom.m_dXMax /= 2;
            Inside(dlg).Graph().ShowRanges(zoom);
        }
        const QString path = dir.filePath(QString("page%1.pdf").arg(i));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        ASSERT_TRUE(Inside(dlg).PrintGraphOn(printer));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        pages[i] = file.readAll();
        EXPECT_TRUE(pages[i].startsWith("%PDF-"));
        EXPECT_GT(pages[i].size(), 2000);
    }
    EXPECT_NE(pages[0].size(), pages[1].size()) << "the zoom is printed";
}

}  // namespace
