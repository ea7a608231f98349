#pragma once
// The program's main window: menu, toolbar, the graph, the status row and the
// command buttons, from template IDD_MAINDLG.  It owns the parameter set and
// the results of the last run, runs the first calculation while it is being
// created, dispatches every command, keeps the graph title and the check mark
// of the graph kind in step and shows the progress of a run.

#include <cstdint>
#include <string_view>

#include <QMainWindow>

#include "graphs/qt/GraphBox.h"
#include "model/CalcParams.h"
#include "model/Calculation.h"
#include "res/ResourceIds.h"
#include "ui/Commands.h"
#include "ui/DialogBuilder.h"
#include "ui/DialogResize.h"
#include "ui/DialogUnits.h"

class QLabel;
class QMenuBar;
class QProgressBar;
class QToolBar;
class IFileDialogs;

class CMainDlg : public QMainWindow, public IProgressSink {
    Q_OBJECT
public:
    CMainDlg();
    ~CMainDlg() override;

    // Creates the window, hidden, and initialises it: the template's controls,
    // the toolbar, the icon, the default parameters, the resize set-up and the
    // first calculation, so that the first picture is ready before the window
    // is shown.  False when the window cannot be made.
    bool Create();

    // IProgressSink: the progress bar and the status text.  Both are repainted
    // at once, since a run keeps the event loop waiting.
    void SetRange(int32_t nLow, int32_t nHigh) override;
    void SetPos(int32_t nPos) override;
    void SetStatusText(std::string_view textUtf8) override;

    // Hands the graph window a fresh view of the present results for the graph
    // kind shown, with its title and check mark; never calculates.
    void ShowGraph();
    // Replaces the parameter set by `params` (within the limits) and
    // calculates, as Open does with the set it has read.
    void ApplyParams(const CCalcParams& params);

    // Sends a command by id, as the menu, a button or the toolbar do.
    void SendCommand(int32_t nId) { m_commands.Send(nId); }

    // The parameter set, the results of the last run and the graph kind shown.
    const CCalcParams& Params() const { return m_params; }
    const CCalcResults& Results() const { return m_results; }
    GraphKind GraphKindShown() const { return m_graphKind; }
    // A control of the window by id (IDC_STATUS, ID_EXIT, …), as the dialogs offer theirs.
    QWidget* GetDlgItem(int32_t nId) const { return m_items.Item(nId); }
    // The file dialogs of Open and Save; the real ones unless a caller gives others.
    void SetFileDialogs(IFileDialogs* dialogs) { m_pFileDialogs = dialogs; }

    // The program's exit codes: the Exit command's is its own command id, as
    // the platform's programs post it; the close box's and the system menu's is 1.
    static constexpr int EXIT_CODE_EXIT_COMMAND = ID_EXIT;  // 1004
    static constexpr int EXIT_CODE_CLOSED = 1;

signals:
    // The window has closed and the program should end with this code:
    // EXIT_CODE_EXIT_COMMAND after Exit, EXIT_CODE_CLOSED after the close box.
    void QuitRequested(int nExitCode);

protected:
    virtual void OnCommand(int32_t nId);
    // The parameter and file commands (ui/MainDlgCommands.cpp).
    virtual void OnParameters();
    virtual void OnOpen();
    virtual void OnSave();
    void closeEvent(QCloseEvent* event) override;

private:
    friend class CMainDlgTestAccess;  // tests reach the parts below through it
    class CClient;
    void OnClientResized();
    IFileDialogs& FileDialogs();
    // RunCalculation on the parameter set with this window as progress sink and
    // the graph window as receiver; then the warning of stopped particles or
    // the report of short memory, when the run gives one.
    void Calculate();

    CCalcParams m_params;
    GraphKind m_graphKind = GRAPH_PHASE;
    CCalcResults m_results;
    CCalcOptions m_calcOptions;  // how Calculate runs
    QProgressBar* m_hWndProgress = nullptr;
    CGraphBox m_graph;
    QToolBar* m_hWndToolBar = nullptr;

    CDialogUnits m_units;
    CClient* m_client = nullptr;
    CDialogItems m_items;
    CCommandTable m_commands;
    CDialogResize m_resize;
    IFileDialogs* m_pFileDialogs = nullptr;
    int m_nExitCode = EXIT_CODE_CLOSED;  // unless Exit says otherwise
};
