#pragma once
// The test seam of the main window: its parts that only tests reach (the
// graph window, the command table, the toolbar, the client area and its
// dialog units, the live parameter set and the synchronous run of start-up).

#include <memory>

#include "ui/MainDlg.h"

class CMainDlgTestAccess {
public:
    explicit CMainDlgTestAccess(CMainDlg& dlg) : m_dlg(dlg) {}

    // The live parameter set, to change in place before Calculate.
    CCalcParams& Params() { return m_dlg.m_params; }
    CGraphBox& Graph() { return m_dlg.m_graph; }
    CCommandTable& Commands() { return m_dlg.m_commands; }
    QToolBar* ToolBar() { return m_dlg.m_hWndToolBar; }
    QWidget* Client() { return m_dlg.centralWidget(); }  // the client area
    const CDialogUnits& Units() { return m_dlg.m_units; }
    // The run as start-up makes it: on this thread, to its end.
    void Calculate() { m_dlg.Calculate(); }

private:
    CMainDlg& m_dlg;
};

inline CMainDlgTestAccess Inside(CMainDlg& dlg) {
    return CMainDlgTestAccess(dlg);
}
inline CMainDlgTestAccess Inside(const std::unique_ptr<CMainDlg>& dlg) {
    return CMainDlgTestAccess(*dlg);
}
