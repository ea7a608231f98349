#pragma once
// The program's main window: menu, toolbar, the graph, the status row and the
// command buttons, from template IDD_MAINDLG.  It owns the parameter set and
// the results of the last run, runs the first calculation while it is being
// created, dispatches every command, keeps the graph title and the check mark
// of the graph kind in step and shows the progress of a run.
//
// The first run, while the window is made, runs to its end on this thread.
// Every later run (Parameters OK, Open, ApplyParams) runs on a worker thread
// into a store of its own: the window keeps repainting from the previous
// results, the data commands are disabled, the pointer is busy, Escape or the
// progress window that appears after about a second cancels it.  Only a run
// that completes replaces the results, and with them the set the graph shows;
// a cancelled one puts back the parameter set as the command found it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QMainWindow>
#include <QStringList>

#include "explore/FrequencyResponse.h"
#include "files/ResultsTable.h"
#include "graphs/GraphKinds.h"
#include "i18n/Translate.h"
#include "graphs/ResultsView.h"
#include "graphs/qt/GraphBox.h"
#include "model/CalcParams.h"
#include "model/Calculation.h"
#include "model/ModelSettings.h"
#include "res/ResourceIds.h"
#include "toolkit/Commands.h"
#include "toolkit/DialogBuilder.h"
#include "toolkit/DialogResize.h"
#include "toolkit/DialogUnits.h"
#include "toolkit/FileDialogs.h"
#include "ui/PictureSizeDlg.h"
#include "ui/WorkerRun.h"

class QLabel;
class QMenu;
class QPrinter;
class QMenuBar;
class QProgressBar;
class QProgressDialog;
class QShortcut;
class QToolBar;
class QUndoStack;

struct CModelMenuItem;  // res/Resources.h

class QDragEnterEvent;
class QDropEvent;
class QMimeData;

// A tube file opened in the window: the tube, the file and its derived
// quantities as the panel lists them.
struct CShownTube {
    CTube m_tube;
    QString m_path;
    std::string m_describe;
};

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

    // IProgressSink: the progress bar and the status text (and the progress
    // window while it is up).  Both are repainted at once, since the first
    // run keeps the event loop waiting.
    void SetRange(int32_t nLow, int32_t nHigh) override;
    void SetPos(int32_t nPos) override;
    void SetStatusText(std::string_view textUtf8) override;

    // Hands the graph window a fresh view of the present results for the graph
    // kind shown, with its title and check mark; never calculates.
    void ShowGraph();
    // Replaces the parameter set by `params` (within the limits) and
    // calculates on the worker thread, as Open does with the set it has read;
    // should the run be cancelled, the set before the call comes back.  False,
    // changing nothing, while a run is going.
    bool ApplyParams(const CCalcParams& params);

    // Whether a run is going on the worker thread.
    bool IsCalculating() const { return m_run.IsRunning(); }

    // A tube opened from a file (ui/MainDlgTube.cpp).  Its results run with
    // its gap voltages from the beam when its cavities are given by their
    // impedance, and the panel "Лампа" lists its derived quantities and that
    // run's powers, efficiencies and gain.  A set changed in the window
    // (Parameters, a parameter file, a model setting, the optimiser) is a
    // normalised set again, without a tube.
    // The tube the results shown belong to; null for a normalised set.
    const CShownTube* ResultsTube() const { return m_resultsTube.m_pTube.get(); }
    const CTubeReport& ResultsReport() const { return m_resultsTube.m_report; }
    // The axes of a tube's results in SI units (z in metres, currents in
    // amperes; the velocity stays V/V0) or normalised: the choice of the
    // item "Оси в единицах СИ", remembered; normalised by default, and only
    // normalised without a tube (the item is greyed then).
    bool IsSIViewChosen() const { return m_bViewSI; }
    void SetSIView(bool bSI);
    // The frequency response of the results' tube: swept on the worker
    // thread when its graph is shown (or its range set) and the response of
    // that tube and range is not there yet.  Empty until then.
    const std::vector<CFrequencyPoint>& Response() const { return m_response; }
    const CResponseFigures& ResponseFigures() const { return m_responseFigures; }
    // The range (Hz) and points of the next sweep of the results' tube;
    // false, changing nothing, for a range that is no range (fLow ≤ 0,
    // fHigh ≤ fLow, points outside 2 … MAX_RESPONSE_POINTS) or without such
    // a tube.  The frequency response is then shown and swept.
    bool SetResponseRange(double fLow, double fHigh, int32_t nPoints);
    void ResponseRange(double* fLow, double* fHigh, int32_t* nPoints) const;
    static constexpr int32_t MAX_RESPONSE_POINTS = 2001;

    // Undo and redo (Ctrl+Z; Ctrl+Y or Ctrl+Shift+Z) of the runs that replaced
    // the results: the set and its results as they were, without a run.
    // False while a run goes or when there is no step to take.
    bool Undo();
    bool Redo();

    // Before Create: the window reads what it remembers (ui/AppSettings.h)
    // before its first run and writes it when it closes.  Off unless asked:
    // the program asks, tests use a private settings path.
    void SetRemembering(bool bRemember) { m_bRemember = bRemember; }
    static constexpr int UNDO_STEPS = 16;
    // Asks the run going to end; the previous results and their set stay, and
    // the status text becomes "Расчет прерван".
    void CancelCalculation();

    // Sends a command by id, as the menu, a button or the toolbar do.
    void SendCommand(int32_t nId) { m_commands.Send(nId); }

    // The parameter set, the results of the last run and the graph kind shown.
    const CCalcParams& Params() const { return m_input.m_params; }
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

    // The progress window appears when a run has lasted this long (ms).
    static constexpr int PROGRESS_WINDOW_DELAY_MS = 1000;
    // The status text after a cancelled run.
    static constexpr std::string_view STATUS_CANCELLED = TrNoop("Расчет прерван");

signals:
    // The window has closed and the program should end with this code:
    // EXIT_CODE_EXIT_COMMAND after Exit, EXIT_CODE_CLOSED after the close box.
    void QuitRequested(int nExitCode);

protected:
    virtual void OnCommand(int32_t nId);
    // The parameter and file commands (ui/MainDlgCommands.cpp).
    virtual void OnParameters();
    virtual void OnOpen();
    // F1: the manual in the desktop's viewer of Markdown (or text) files.
    void OnManual();
    // The manual's first page: installed beside the program, else the source's
    // docs/README.md; empty when neither is there.
    static QString ManualPath();
    virtual void OnSave();
    virtual void OnOptimise();
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // A parameter file (.lwf, one local file) dropped on the window opens as
    // Open opens it; nothing is taken while a run is going.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The local file of a drop's data that the window takes; empty for none.
    static QString DroppedParameterFile(const QMimeData* data);

private:
    friend class CMainDlgTestAccess;  // tests reach the parts below through it
    class CClient;
    class CResultsStep;  // ui/MainDlgUndo.cpp
    void SetupUndo();
    // "Правка" after the menus of the template: undo, redo, copy and the
    // graph's zoom commands, with their keys, which work without it too.
    void SetupEditMenu();
    // The File menu (null when the menu bar has none) and the separator that
    // parts its commands from About and Exit, before which additions go
    // (null: at the end).
    QMenu* FileMenu(QAction*& pBefore);
    // ui/MainDlgPrint.cpp
    void SetupPrint();
    void OnPrint();
    // The graph as the window shows it, fitted to the printer's page.
    bool PrintGraphOn(QPrinter& printer);
    // ui/MainDlgSettings.cpp
    void LoadRemembered();
    void SetupRememberedMenu();
    void UpdateRecentMenu();
    void OpenRecentFile(const QString& path);
    void NoteOpenedFile(const QString& path);
    void SaveRemembered();
    void ForgetRemembered();
    void UpdateUndoActions(bool bIdle);
    // The tube of a set and the report of its run.
    struct CTubeState {
        std::shared_ptr<const CShownTube> m_pTube;
        CTubeReport m_report;
    };
    // A completed run replaced the set `before` and its results.
    void RecordResultsStep(CCalcInput before, CCalcResults beforeResults, CTubeState beforeTube);
    // The shown set and results trade places with these.
    void SwapShownResults(CCalcInput& input, CCalcResults& results, CTubeState& tube);
    // ui/MainDlgTube.cpp: the window's title and the panel by the results'
    // tube; the items of the SI view, the frequency response and its range
    // enabled (with a tooltip saying why not) by it.
    void ShowResultsTube();
    void UpdateTubeCommands();
    bool CanShowResponse() const;
    // The sweep the frequency response shown needs, unless it is there or a
    // run is going.
    void SweepIfNeeded();
    void StartSweep();
    void OnSweepFinished();
    void OnFrequencyRange();
    // The progress window of a run, hidden until it has lasted about a second.
    void OpenProgressWindow();
    void CloseProgressWindow();
    void OnClientResized();
    IFileDialogs& FileDialogs();
    // Save's table type: every row of the results shown as CSV.
    void ExportTable(const QString& path);
    // Save's picture types; SVG and PDF first ask their size (PictureSizeDlg.h),
    // and a cancelled size writes nothing.
    void ExportPicture(const CPictureFormatDef& format, const QString& path);
    // RunCalculation on the parameter set on this thread, to its end, with
    // this window as progress sink (the first run); then the warning of
    // stopped particles or the report of short memory, when the run gives one.
    void Calculate();
    // The run on the worker thread for the present set with its settings;
    // `restoreOnCancel` is the set and settings to put back should it be
    // cancelled.
    void StartCalculation(const CCalcInput& restoreOnCancel);
    // An item of the menu "Модель" (ModelMenuItems): a setting's value on or
    // back to its default, or a real setting asked for; then the run.
    void OnModelSetting(const CModelMenuItem& item);
    // The check marks of the menu "Модель" by the settings of the set.
    void UpdateModelCheck();
    void OnCalculationFinished();
    // The results of the set m_resultsInput are now those shown: the view,
    // then the warning or report of the run, if any.
    void ShowNewResults();
    // Disables the data commands (and their buttons) while a run goes, and
    // shows the busy pointer.
    void SetBusy(bool bBusy);
    // The size and place of the window inside the screen's available area.
    void FitIntoScreen();
    // The graph's readout of the value under the pointer, shown in the status
    // cell while the pointer is over the plot; empty: the run's status again.
    void ShowReadout(const QString& text);
    // The status cell's text (the readout, else the run's status), the cell
    // widened over the graph title when the text needs it.
    void UpdateStatusCell();

    CCalcInput m_input;
    // The tube Open has just read, for the run it starts; the run's and the
    // results' tube and report.
    std::shared_ptr<const CShownTube> m_pOpenedTube;
    CTubeState m_runTube;
    CTubeState m_resultsTube;
    const CShownTube* m_pPanelTube = nullptr;  // the tube the panel was shown for
    bool m_bViewSI = false;
    CResultsSI m_tableSI;  // the SI columns of the tube's rows the graph copies
    // The frequency response of m_pResponseTube over its range, the arrays the
    // graph's view points into, and the sweep going.
    std::shared_ptr<const CShownTube> m_pResponseTube;
    std::vector<CFrequencyPoint> m_response;
    CResponseFigures m_responseFigures;
    std::vector<double> m_adResponseFrequency, m_adResponseGain, m_adResponsePower;
    double m_dResponseLow = 0, m_dResponseHigh = 0;  // Hz, of m_response
    int32_t m_nResponsePoints = 0;
    std::shared_ptr<const CShownTube> m_pUserRangeTube;  // the tube the range below was set for
    double m_dUserLow = 0, m_dUserHigh = 0;
    int32_t m_nUserPoints = DEFAULT_RESPONSE_POINTS;
    std::shared_ptr<const CShownTube> m_pSweepTube;
    std::vector<CFrequencyPoint> m_nextResponse;
    double m_dSweepLow = 0, m_dSweepHigh = 0;
    int32_t m_nSweepPoints = 0;
    bool m_bSweepOk = false;  // the parameter set with its model settings
    GraphKind m_graphKind = DEFAULT_GRAPH_KIND;
    CCalcResults m_results;
    CCalcOptions m_calcOptions;  // how the runs go (threads); the cancel flag is the worker's
    // The set m_results belong to: the graph draws its counts and lengths, so
    // that a set changed for a run still going never meets the old results;
    // the graph title names its settings (" (цуг сгустков)").
    CCalcInput m_resultsInput{};
    QProgressBar* m_hWndProgress = nullptr;
    CGraphBox m_graph;
    QToolBar* m_hWndToolBar = nullptr;

    CDialogUnits m_units;
    CClient* m_client = nullptr;
    CDialogItems m_items;
    CCommandTable m_commands;
    CDialogResize m_resize;
    IFileDialogs* m_pFileDialogs = nullptr;
    CQtFileDialogs m_qtFileDialogs;  // the real ones, remembering the last folder
    int m_nExitCode = EXIT_CODE_CLOSED;  // unless Exit says otherwise
    std::string m_status;  // the last status text of a run
    QString m_readout;             // the graph's readout while the pointer is over it
    bool m_bStatusWidened = false;  // the status cell has taken room from the title or the bar
    bool m_bBusy = false;           // a run goes: its progress bar stays in sight
    QRect m_statusRect;            // the own places of the status and title cells
    QRect m_titleRect;             // and of the progress bar, as the resize pass
    QRect m_progressRect;          // put them
    QString m_graphTitle;          // the title cell's whole text (shown shortened when narrowed)

    // The run on the worker thread: the set it computes, the store it fills,
    // the set to restore should it be cancelled, and how it ended.
    CCalcInput m_runInput{};
    CCalcResults m_next;
    CCalcInput m_inputOnCancel{};
    RunOutcome m_runOutcome = RUN_COMPLETE;
    int m_nQuitAfterRun = 0;  // the exit code of a window closed during a run
    QProgressDialog* m_progressDlg = nullptr;
    QShortcut* m_cancelKey = nullptr;
    bool m_bFitted = false;
    bool m_bRemember = false;
    QStringList m_recentFiles;
    QByteArray m_rememberedGeometry;
    CPictureSizeChoice m_pictureSize;  // of SVG and PDF exports: the window's unless chosen
    QMenu* m_recentMenu = nullptr;
    QAction* m_forgetAction = nullptr;
    QAction* m_printAction = nullptr;
    QUndoStack* m_undo = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
    // Last: destroyed first, it cancels the run and joins its thread while
    // the members the run uses still live.
    CWorkerRun m_run{*this};
};
