// The main window's Parameters, Open and Save commands: the parameters dialog
// (ui/DataDlg.h) and the file commands (ui/FileCommands.h) over the window's
// parameter set, its calculation and its graph window.

#include <QApplication>
#include <QFileInfo>

#include "files/ResultsTable.h"
#include "graphs/RasterImage.h"
#include "toolkit/MessageBox.h"
#include "graphs/qt/QtRasterSurface.h"

#include "ui/DataDlg.h"
#include "ui/FileCommands.h"
#include "ui/MainDlg.h"
#include "ui/OptimiseDlg.h"
#include "toolkit/ScreenFit.h"

// A run cancelled after Parameters OK puts back the set as the dialog found
// it; one cancelled after Open the set the file replaced.
void CMainDlg::OnParameters() {
    const CCalcParams before = m_params;
    const SpaceChargeModel model = m_calcOptions.m_nSpaceCharge;
    QWidget* active = QApplication::activeWindow();
    RunParametersCommand(active ? active : this, m_params,
                         [this, before, model] { StartCalculation(before, model); });
}

// The file's settings come with its set, and go back with it should the run
// be cancelled.
void CMainDlg::OnOpen() {
    const CCalcParams before = m_params;
    const SpaceChargeModel model = m_calcOptions.m_nSpaceCharge;
    CModelSettings settings;
    settings.m_nSpaceCharge = model;
    RunOpenCommand(this, FileDialogs(), m_params, settings, [this, before, model, &settings] {
        m_calcOptions.m_nSpaceCharge = settings.m_nSpaceCharge;
        UpdateModelCheck();
        StartCalculation(before, model);
    });
}

void CMainDlg::OnModelTrain() {
    const SpaceChargeModel before = m_calcOptions.m_nSpaceCharge;
    m_calcOptions.m_nSpaceCharge =
        before == SPACE_CHARGE_TRAIN ? SPACE_CHARGE_PERIOD : SPACE_CHARGE_TRAIN;
    // The check mark follows the model of the set (a triggered action has
    // already turned its own); the title the results, when they come.
    UpdateModelCheck();
    StartCalculation(m_params, before);
}

void CMainDlg::OnSave() {
    CModelSettings settings;
    settings.m_nSpaceCharge = m_calcOptions.m_nSpaceCharge;
    RunSaveCommand(this, FileDialogs(), m_params, settings,
                   {[this](const QString& path) { m_graph.ExportBitmap(path); },
                    [this](const QString& path) { m_graph.ExportMetafile(path); },
                    [this](const QString& path) { ExportPng(path); },
                    [this](const QString& path) { ExportTable(path); }});
}

// The optimiser over the present set; "Применить" brings its best set here,
// which is then calculated as a set opened from a file would be.
void CMainDlg::OnOptimise() {
    COptimiseDlg dialog(this, m_params, m_calcOptions);
    FitDialogIntoScreen(dialog);
    if (dialog.exec() == QDialog::Accepted && dialog.HasBest()) {
        ApplyParams(dialog.BestParams());
    }
}

void CMainDlg::ExportTable(const QString& path) {
    // The rows of the results shown, with the set they belong to, as the
    // batch program's --csv writes them.
    if (!WriteResultsCsvFile(QFileInfo(path).filesystemFilePath(), m_resultsParams, m_results)) {
        ShowMessageBox(this, QStringLiteral("Файл не сохранен..."), QStringLiteral("Ошибка"),
                       QMessageBox::NoIcon);
    }
}

void CMainDlg::ExportPng(const QString& path) {
    // The picture the bitmap export writes, as PNG; a failure is told as the
    // bitmap's is.
    CRasterImage image;
    if (!m_graph.RenderPicture(image) ||
        !WritePngFile(QFileInfo(path).filesystemFilePath(), image)) {
        ShowMessageBox(this, QStringLiteral("Ошибка создания файла"), QStringLiteral("Ошибка"),
                       QMessageBox::Critical);
    }
}
