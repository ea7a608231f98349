// The main window's Parameters, Open and Save commands: the parameters dialog
// (ui/DataDlg.h) and the file commands (ui/FileCommands.h) over the window's
// parameter set, its calculation and its graph window.

#include <QApplication>

#include "ui/DataDlg.h"
#include "ui/FileCommands.h"
#include "ui/MainDlg.h"

// A run cancelled after Parameters OK puts back the set as the dialog found
// it; one cancelled after Open the set the file replaced.
void CMainDlg::OnParameters() {
    const CCalcParams before = m_params;
    QWidget* active = QApplication::activeWindow();
    RunParametersCommand(active ? active : this, m_params,
                         [this, before] { StartCalculation(before); });
}

void CMainDlg::OnOpen() {
    const CCalcParams before = m_params;
    RunOpenCommand(this, FileDialogs(), m_params, [this, before] { StartCalculation(before); });
}

void CMainDlg::OnSave() {
    RunSaveCommand(this, FileDialogs(), m_params,
                   {[this](const QString& path) { m_graph.ExportBitmap(path); },
                    [this](const QString& path) { m_graph.ExportMetafile(path); }});
}
