// The main window's "Печать...": the print preview of the graph as the
// window shows it; its Print button prints what it shows.

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "graphs/qt/GraphPrint.h"
#include "toolkit/MessageBox.h"
#include "ui/MainDlg.h"
#include "i18n/Translate.h"

void CMainDlg::SetupPrint() {
    QAction* before = nullptr;
    QMenu* file = FileMenu(before);
    if (file == nullptr)
        return;
    m_printAction = new QAction(QString::fromUtf8(Tr("Пе&чать...")), file);
    file->insertAction(before, m_printAction);
    connect(m_printAction, &QAction::triggered, this, [this] { OnPrint(); });
}

bool CMainDlg::PrintGraphOn(QPrinter& printer) {
    const CGraphRanges shown = m_graph.ShownRanges();
    CGraphOptions options;
    options.m_pZoom = m_graph.IsZoomed() ? &shown : nullptr;
    const CQtTextMetrics metrics;
    return PaintGraphPage(printer, printer.pageRect(QPrinter::DevicePixel).size(), m_graph.View(),
                          m_graph.PictureSize(), metrics, options);
}

void CMainDlg::OnPrint() {
    QPrinter printer(QPrinter::HighResolution);
    const QSize size = m_graph.PictureSize();
    printer.setPageOrientation(size.width() >= size.height() ? QPageLayout::Landscape
                                                             : QPageLayout::Portrait);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(QString::fromUtf8(Tr("Предварительный просмотр")));
    connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [this](QPrinter* target) {
        if (!PrintGraphOn(*target))
            ShowMessageBox(this, QString::fromUtf8(Tr("Не удается напечатать график.")),
                           QString::fromUtf8(Tr("Ошибка")), QMessageBox::Critical);
    });
    preview.exec();
}
