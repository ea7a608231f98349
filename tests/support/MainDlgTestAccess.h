#pragma once
// The test seam of the main window: its parts that only tests reach (the
// graph window, the command table, the toolbar, the client area and its
// dialog units, the live parameter set and the synchronous run of start-up).

#include <memory>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProgressDialog>
#include <QPrinter>
#include <QThread>

#include "ui/MainDlg.h"

class CMainDlgTestAccess {
public:
    explicit CMainDlgTestAccess(CMainDlg& dlg) : m_dlg(dlg) {}

    // The live parameter set, to change in place before Calculate.
    CCalcParams& Params() { return m_dlg.m_input.m_params; }
    CModelSettings& Settings() { return m_dlg.m_input.m_settings; }
    CGraphBox& Graph() { return m_dlg.m_graph; }
    CCommandTable& Commands() { return m_dlg.m_commands; }
    QToolBar* ToolBar() { return m_dlg.m_hWndToolBar; }
    QWidget* Client() { return m_dlg.centralWidget(); }  // the client area
    const CDialogUnits& Units() { return m_dlg.m_units; }
    // The run as start-up makes it: on this thread, to its end.
    void Calculate() { m_dlg.Calculate(); }
    // Processes events until the run on the worker thread has ended and its
    // end has been handled; false if it is still going after `nMs`.
    bool WaitForCalculation(int nMs = 120000) {
        QDeadlineTimer deadline(nMs);
        while (m_dlg.IsCalculating() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        QCoreApplication::processEvents();
        return !m_dlg.IsCalculating();
    }
    // The progress window of the run going; null between runs.
    QProgressDialog* ProgressWindow() { return m_dlg.m_progressDlg; }
    // Printing as the preview's Print button prints.
    bool PrintGraphOn(QPrinter& printer) { return m_dlg.PrintGraphOn(printer); }
    QAction* PrintAction() { return m_dlg.m_printAction; }
    // The set the results shown belong to.
    const CCalcParams& ResultsParams() { return m_dlg.m_resultsInput.m_params; }

private:
    CMainDlg& m_dlg;
};

inline CMainDlgTestAccess Inside(CMainDlg& dlg) {
    return CMainDlgTestAccess(dlg);
}
inline CMainDlgTestAccess Inside(const std::unique_ptr<CMainDlg>& dlg) {
    return CMainDlgTestAccess(*dlg);
}
