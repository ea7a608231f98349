#include "ui/MainDlg.h"

#include <utility>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QUndoStack>

#include "graphs/GraphKinds.h"
#include "model/NumberText.h"
#include "toolkit/MessageBox.h"
#include "res/Art.h"
#include "res/Resources.h"
#include "ui/AboutDlg.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/ScreenFit.h"
#include "i18n/Translate.h"

namespace {

// The commands that read or replace the parameter set or the results: off
// while a run goes, so that a click is refused rather than queued.  The graph
// kinds (which only show the present results), About and Exit stay.  The
// items of the menu "Модель" (ModelMenuItems) go off with these.
constexpr int32_t kDataCommands[] = {ID_PARAMETERS, ID_OPEN, ID_SAVE, ID_OPTIMISE};

// The commands of the graph kinds, in the table's order.
std::vector<int32_t> GraphCommands() {
    std::vector<int32_t> ids;
    for (const CGraphKindDef& kind : GraphKinds()) {
        ids.push_back(kind.m_command.m_nId);
    }
    return ids;
}

}  // namespace

// The client area: the template's size as its size hint, no minimum, and the
// resize pass on every change of size.
class CMainDlg::CClient final : public QWidget {
public:
    CClient(CMainDlg* owner, QSize size) : QWidget(owner), m_owner(owner), m_size(size) {}
    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void resizeEvent(QResizeEvent*) override { m_owner->OnClientResized(); }

private:
    CMainDlg* m_owner;
    QSize m_size;
};

CMainDlg::CMainDlg() : m_units(CDialogUnits::ForDefaultFont()) {
    // The threads of the calculation: KLYSTRON_THREADS when it holds a count, else the model chooses.
    const char* szThreads = std::getenv("KLYSTRON_THREADS");
    m_calcOptions.m_nThreads = ParseThreadCount(szThreads);
    // A value that is no count is said once, on standard error.
    static bool s_bThreadsTold = false;
    if (m_calcOptions.m_nThreads == 0 && szThreads != nullptr && *szThreads != '\0' &&
        !s_bThreadsTold) {
        s_bThreadsTold = true;
        std::fprintf(stderr,
                     Tr("klystron: KLYSTRON_THREADS не учтено: ожидается целое число от 1 до %d\n"),
                     int(MAX_CALC_THREADS));
    }
}

CMainDlg::~CMainDlg() {
    // The undo history goes first, unheard: clearing it (as QObject's deletion
    // of children would, after the window's members are gone) signals a change
    // of its undo state, which the window would answer from those members.
    if (m_undo != nullptr) {
        m_undo->disconnect(this);
        delete m_undo;
        m_undo = nullptr;
    }
}

IFileDialogs& CMainDlg::FileDialogs() {
    return m_pFileDialogs ? *m_pFileDialogs : m_qtFileDialogs;
}

bool CMainDlg::Create() {
    setWindowTitle(QString::fromUtf8(Tr(g_tplMainDlg.m_szCaption)));
    // The template's controls on the client area, the graph window over IDC_GRAPH.
    const QSize clientSize = TemplateClientSize(g_tplMainDlg, m_units);
    m_client = new CClient(this, clientSize);
    m_client->resize(clientSize);
    m_items = BuildDialogControls(g_tplMainDlg, m_client, m_units, {{IDC_GRAPH, &m_graph}});
    m_items.ConnectButtons([this](int32_t id) { m_commands.Send(id); });
    m_hWndProgress = m_items.ItemAs<QProgressBar>(IDC_PROGRESS);
    if (m_hWndProgress == nullptr || m_items.ItemAs<QLabel>(IDC_STATUS) == nullptr ||
        m_items.ItemAs<QLabel>(IDC_GRAPH_TITLE) == nullptr) {
        return false;
    }
    setCentralWidget(m_client);
    setAcceptDrops(true);

    // The commands, the menu and the toolbar; the graph kind is one exclusive group.
    m_commands.MakeExclusiveGroup(GraphCommands());
    for (const CGraphKindDef& kind : GraphKinds()) {
        if (*kind.m_command.m_szToolTip != '\0')
            m_commands.Action(kind.m_command.m_nId)
                ->setToolTip(QString::fromUtf8(Tr(kind.m_command.m_szToolTip)));
    }
    setMenuBar(BuildMenuBar(g_menuMain, m_commands, this));
    // A real setting's item is its name with "...", which the catalogue has
    // as the name alone.
    for (const CModelMenuItem& item : ModelMenuItems()) {
        if (item.m_pValue == nullptr)
            m_commands.Action(item.m_nCommand)
                ->setText(QStringLiteral("&") + QString::fromUtf8(Tr(item.m_pField->m_szNameRu)) +
                          QStringLiteral("..."));
    }
    ApplyAccelerators(g_accelMain, m_commands);
    // The manual has a key and no menu item: its action lives on the window.
    addAction(m_commands.Action(ID_MANUAL));
    connect(&m_commands, &CCommandTable::Command, this, [this](int32_t id) { OnCommand(id); });

    // The window's icon; the window is centred once its size is known (below).
    setWindowIcon(ApplicationIcon());
    // The toolbar along the top edge of the client area, at the area's width now.
    m_hWndToolBar = BuildToolBar(g_toolBarMain, m_commands, ToolBarIcon, m_client, true);
    // It keeps to the 16 units above the graph.
    const int toolBarHeight =
        std::min(m_hWndToolBar->sizeHint().height(), m_items.Item(IDC_GRAPH)->y());
    m_hWndToolBar->setGeometry(0, 0, clientSize.width(), toolBarHeight);
    // The graph's zoom commands after the table's buttons: Home, back,
    // forward and the ranges dialog, with their tooltips.
    m_hWndToolBar->addSeparator();
    for (QAction* action : {m_graph.HomeAction(), m_graph.BackAction(), m_graph.ForwardAction(),
                            m_graph.RangesAction()}) {
        m_hWndToolBar->addAction(action);
    }
    // Every button of the table says what it does and its key (a graph
    // kind's own tooltip stays); a command off the menu is named as its
    // button in the window is.
    for (QAction* action : m_hWndToolBar->actions()) {
        const int32_t id = CCommandTable::IdOf(action);
        const CGraphKindDef* kind = FindGraphCommand(id);
        if (id == 0 || (kind != nullptr && *kind->m_command.m_szToolTip != '\0')) {
            continue;
        }
        if (action->text().isEmpty()) {
            if (auto* button = qobject_cast<QPushButton*>(m_items.Item(id))) {
                QAction named(button->text());
                named.setShortcut(action->shortcut());
                action->setToolTip(CommandToolTip(&named));
                continue;
            }
        }
        action->setToolTip(CommandToolTip(action));
    }
    // The graph window; what it reads under the pointer goes to the status cell.
    m_graph.show();
    connect(&m_graph, &CGraphBox::ReadoutChanged, this, [this](const QString& text) { ShowReadout(text); });
    // The default parameter set; the result store is empty (as constructed)
    // and the graph shows the phase trajectories.  The store is not allocated
    // here: the first run allocates it for its set, and nothing reads it before.
    SetDefaultParams(m_input.m_params);
    m_graphKind = DEFAULT_GRAPH_KIND;
    SetupPrint();
    if (m_bRemember) {
        LoadRemembered();
        UpdateModelCheck();
        SetupRememberedMenu();
    }
    // The resize pass records the controls' places as the template has them,
    // the window not being shown yet.
    m_resize.Setup(m_client, m_items.ById(), g_resizeMainDlg);
    // The graph's title and the menu's check marks, then the first calculation.
    ShowGraph();
    Calculate();

    SetupUndo();
    SetupEditMenu();
    // Escape cancels a run (and does nothing otherwise).
    m_cancelKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_cancelKey->setEnabled(false);
    connect(m_cancelKey, &QShortcut::activated, this, [this] { CancelCalculation(); });

    // Centred on the available area of the screen, and never larger than it.
    resize(sizeHint());
    FitIntoScreen();
    if (!m_rememberedGeometry.isEmpty())
        restoreGeometry(m_rememberedGeometry);  // showEvent fits it into the screen
    // The focus goes to the first button ("Параметры...").
    if (QWidget* first = m_items.Item(ID_PARAMETERS)) {
        first->setFocus();
    }
    return true;
}

void CMainDlg::SetRange(int32_t nLow, int32_t nHigh) {
    m_hWndProgress->setRange(nLow, nHigh);
    m_hWndProgress->repaint();
    if (m_progressDlg != nullptr) {
        m_progressDlg->setRange(nLow, nHigh);
    }
}

void CMainDlg::SetPos(int32_t nPos) {
    // setValue repaints at once whenever the bar's fill moves.
    m_hWndProgress->setValue(nPos);
    // The progress window shows itself when the run has lasted its minimum
    // duration (its own timer); it learns positions only once it is up, since
    // given them earlier it would show itself at once on a long estimate.
    if (m_progressDlg != nullptr && m_progressDlg->isVisible()) {
        m_progressDlg->setValue(nPos);
    }
}

void CMainDlg::SetStatusText(std::string_view textUtf8) {
    // The run's texts (model/Calculation.h) in the program's language.
    m_status = Tr(std::string(textUtf8).c_str());
    if (m_readout.isEmpty()) {  // else shown when the pointer leaves the graph
        UpdateStatusCell();
        if (QWidget* status = m_items.Item(IDC_STATUS)) {
            status->repaint();
        }
    }
}

void CMainDlg::ShowGraph() {
    // A response kind needs a tube that has one; without it the window's first kind.
    if (FindGraphKind(m_graphKind)->m_bResponse && !CanShowResponse())
        m_graphKind = DEFAULT_GRAPH_KIND;
    UpdateTubeCommands();
    // The settings of the results shown follow the kind: " (цуг сгустков)".
    const QString title =
        QString::fromUtf8(Tr(FindGraphKind(m_graphKind)->m_szTitle)) +
        QString::fromStdString(ModelSettingsTitleRu(m_resultsInput.m_settings));
    m_graphTitle = title;
    m_items.ItemAs<QLabel>(IDC_GRAPH_TITLE)->setText(title);
    if (m_bStatusWidened) {
        UpdateStatusCell();  // the new title in the narrowed cell
    }
    UpdateModelCheck();
    for (const CGraphKindDef& kind : GraphKinds()) {
        m_commands.Action(kind.m_command.m_nId)->setChecked(kind.m_kind == m_graphKind);
    }
    // The total length of the used drift tubes, summed in double in index order.
    double total = 0.0;
    const CCalcParams& resultsParams = m_resultsInput.m_params;
    for (int32_t i = 0; i <= resultsParams.m_nResonators - 2 && i < MAX_DRIFT_TUBES; ++i) {
        total += resultsParams.m_adLength[i];
    }
    CResultsView view = MakeResultsView(resultsParams, m_results, m_graphKind);
    view.m_fZEnd = static_cast<float>(total);
    if (const CShownTube* tube = ResultsTube(); tube != nullptr && m_bViewSI) {
        view.m_units = TubeViewUnits(1.0 / DeriveTube(tube->m_tube).m_dBetaE,
                                     tube->m_tube.m_dBeamCurrent);
    }
    // A tube's copied rows carry its SI columns, whichever axes are shown.
    if (const CShownTube* tube = ResultsTube(); tube != nullptr) {
        m_tableSI = TubeResultsSI(tube->m_tube, m_results,
                                  HasLoadedCavities(tube->m_tube) ? &ResultsReport() : nullptr);
        view.m_table = {&resultsParams, &m_results, &m_tableSI};
    }
    if (m_pResponseTube != nullptr && m_pResponseTube == m_resultsTube.m_pTube) {
        CResponseView& response = view.m_response;
        response.m_nPoints = int32_t(m_adResponseFrequency.size());
        response.m_pdFrequency = m_adResponseFrequency.data();
        response.m_pdGainDb = m_adResponseGain.data();
        response.m_pdOutputPower = m_adResponsePower.data();
        response.m_bBand = m_responseFigures.m_bValid;
        response.m_dLowEdge = m_responseFigures.m_dLowEdge;
        response.m_dHighEdge = m_responseFigures.m_dHighEdge;
        response.m_dPeakGainDb = m_responseFigures.m_dPeakGainDb;
    }
    m_graph.SetResultsView(view);
    m_graph.RequestRepaint();
}

void CMainDlg::UpdateModelCheck() {
    for (const CModelMenuItem& item : ModelMenuItems()) {
        if (item.m_pValue != nullptr) {
            m_commands.Action(item.m_nCommand)
                ->setChecked(item.m_pField->m_pfnGet(m_input.m_settings) ==
                             item.m_pValue->m_nValue);
        }
    }
}

bool CMainDlg::ApplyParams(const CCalcParams& params) {
    if (IsCalculating()) {
        return false;
    }
    const CCalcInput before = m_input;
    m_input.m_params = params;
    StartCalculation(before);
    return true;
}

void CMainDlg::Calculate() {
    // The run releases the arrays the graph's view points into before it hands
    // over the new ones; paints during the run show the picture held now.
    m_graph.HoldPicture();
    // The window hands the graph the new results itself, on its own thread,
    // once the run is over.
    (void)RunCalculation(m_input, m_results, *this, m_calcOptions);
    m_resultsInput = m_input;
    ShowNewResults();
}

void CMainDlg::StartCalculation(const CCalcInput& restoreOnCancel) {
    if (IsCalculating()) {
        return;  // the commands that start a run are off meanwhile
    }
    m_inputOnCancel = restoreOnCancel;
    m_runInput = m_input;
    // Only Open of a tube file gives the run a tube.
    m_runTube = CTubeState{std::exchange(m_pOpenedTube, nullptr), CTubeReport{}};
    FreeResults(m_next);
    m_runOutcome = RUN_COMPLETE;
    OpenProgressWindow();

    SetBusy(true);
    // The options as they are now: the menu may change the window's own
    // while the run goes.
    m_run.Start(
        [this, options = m_calcOptions, tube = m_runTube.m_pTube](
            IProgressSink& progress, const std::atomic<bool>& cancel) mutable {
            options.m_pbCancel = &cancel;
            m_runOutcome = tube != nullptr
                               ? RunTube(tube->m_tube, m_next, m_runTube.m_report, progress, options)
                               : RunCalculation(m_runInput, m_next, progress, options);
        },
        [this] { OnCalculationFinished(); });
}

void CMainDlg::OpenProgressWindow() {
    // The progress window: hidden until the run has lasted about a second.
    delete m_progressDlg;
    m_progressDlg = new QProgressDialog(QString::fromUtf8(Tr(STATUS_RUNNING.data())),
                                        QString::fromUtf8(Tr("&Отмена")), 0, 1, this);
    m_progressDlg->setWindowTitle(QString::fromUtf8(Tr(g_szProgramTitle)));
    m_progressDlg->setWindowModality(Qt::NonModal);
    // Wide enough for its title, the program's.
    m_progressDlg->setMinimumWidth(
        m_progressDlg->fontMetrics().horizontalAdvance(m_progressDlg->windowTitle()) + 160);
    m_progressDlg->setAutoClose(false);
    m_progressDlg->setAutoReset(false);
    // The first value starts the window's own timer, which shows it when the
    // delay has passed (without it the window would wait Qt's default 4 s).
    m_progressDlg->setMinimumDuration(PROGRESS_WINDOW_DELAY_MS);
    m_progressDlg->setValue(0);
    connect(m_progressDlg, &QProgressDialog::canceled, this, [this] { CancelCalculation(); });
}

void CMainDlg::CloseProgressWindow() {
    if (m_progressDlg != nullptr) {
        m_progressDlg->hide();
        m_progressDlg->deleteLater();
        m_progressDlg = nullptr;
    }
}

void CMainDlg::CancelCalculation() {
    if (IsCalculating()) {
        m_run.Cancel();
    }
}

void CMainDlg::OnCalculationFinished() {
    CloseProgressWindow();
    SetBusy(false);
    if (m_runOutcome == RUN_CANCELLED) {
        // The results and the set they belong to stay; the set the command
        // replaced comes back.
        FreeResults(m_next);
        m_input = m_inputOnCancel;
        UpdateModelCheck();
        SetStatusText(STATUS_CANCELLED);
    } else {
        CCalcResults before = std::exchange(m_results, std::move(m_next));
        m_next = CCalcResults{};
        CTubeState beforeTube = std::exchange(m_resultsTube, std::move(m_runTube));
        m_runTube = CTubeState{};
        RecordResultsStep(std::exchange(m_resultsInput, m_runInput), std::move(before),
                          std::move(beforeTube));
        if (m_nQuitAfterRun == 0) {
            ShowNewResults();
        }
    }
    if (m_nQuitAfterRun != 0) {
        const int code = m_nQuitAfterRun;
        m_nQuitAfterRun = 0;
        emit QuitRequested(code);
    }
}

void CMainDlg::ShowNewResults() {
    ShowGraph();
    ShowResultsTube();
    // The run's last status ("Готово") once the new picture is handed over;
    // with an output gap, its electronic efficiency after it.
    std::string status(m_status);
    if (m_results.m_bOutputGap && !m_results.m_bOutOfMemory) {
        const bool bDefined =
            m_results.m_nOutputStopped == 0 && std::isfinite(m_results.m_dEfficiency);
        status += bDefined ? FormatPrintf(Tr("; КПД электронный %.4f"), m_results.m_dEfficiency)
                           : std::string(Tr("; КПД не определен"));
    }
    SetStatusText(status);
    std::string report = DescribeBreakdownRu(m_results);
    if (const std::string gap = DescribeOutputGapRu(m_resultsInput.m_params, m_results);
        !gap.empty())
        report += (report.empty() ? "" : "\n") + gap;
    // The frequency response shown follows a new tube.
    SweepIfNeeded();
    if (report.empty()) {
        return;
    }
    if (m_results.m_bOutOfMemory) {
        ShowMessageBox(this, QString::fromStdString(report), QString::fromUtf8(Tr("Ошибка")),
                       QMessageBox::Critical);
    } else {
        ShowMessageBox(this, QString::fromStdString(report), QString::fromUtf8(Tr("Предупреждение")),
                       QMessageBox::Warning);
    }
}

void CMainDlg::SetBusy(bool bBusy) {
    for (int32_t id : kDataCommands) {
        m_commands.Action(id)->setEnabled(!bBusy);
        if (QWidget* button = m_items.Item(id)) {
            button->setEnabled(!bBusy);
        }
    }
    for (const CModelMenuItem& item : ModelMenuItems()) {
        m_commands.Action(item.m_nCommand)->setEnabled(!bBusy);
    }
    m_commands.Action(ID_FREQUENCY_RANGE)->setEnabled(!bBusy && CanShowResponse());
    m_cancelKey->setEnabled(bBusy);
    // A run shows its progress bar even under a readout.
    m_bBusy = bBusy;
    UpdateStatusCell();
    if (m_undo != nullptr)
        UpdateUndoActions(!bBusy);
    if (bBusy) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}

void CMainDlg::FitIntoScreen() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    // Before the window manager has framed the window its frame is not known;
    // the style's title bar and border stand in for it until then.
    QSize frame = frameGeometry().size() - size();
    if (frame.isEmpty()) {
        frame = EstimatedFrame(style());
    }
    const QRect placed = FitWindow(screen->availableGeometry(), frame, size(), std::nullopt);
    resize(placed.size());
    move(placed.topLeft());
}

void CMainDlg::OnCommand(int32_t nId) {
    switch (nId) {
        case ID_ABOUT: {
            QWidget* active = QApplication::activeWindow();
            CAboutDlg about(active ? active : this);
            about.DoModal();
            break;
        }
        case ID_MANUAL:
            OnManual();
            break;
        case ID_EXIT:
            m_nExitCode = EXIT_CODE_EXIT_COMMAND;
            close();
            break;
        case ID_PARAMETERS:
            OnParameters();
            break;
        case ID_OPEN:
            OnOpen();
            break;
        case ID_SAVE:
            OnSave();
            break;
        case ID_OPTIMISE:
            OnOptimise();
            break;
        case ID_VIEW_SI:
            SetSIView(m_commands.Action(ID_VIEW_SI)->isChecked());
            break;
        case ID_FREQUENCY_RANGE:
            OnFrequencyRange();
            break;
        default:
            // The graph kinds' commands, the items of "Модель"; ID_CALCULATE
            // has no handler.
            if (const CGraphKindDef* kind = FindGraphCommand(nId)) {
                m_graphKind = kind->m_kind;
                ShowGraph();
                SweepIfNeeded();
            } else if (nId >= ID_MODEL_FIRST &&
                       nId < ID_MODEL_FIRST + int32_t(ModelMenuItems().size())) {
                OnModelSetting(ModelMenuItems()[size_t(nId - ID_MODEL_FIRST)]);
            }
            break;
    }
}

void CMainDlg::closeEvent(QCloseEvent* event) {
    event->accept();
    SaveRemembered();
    const int code = m_nExitCode;
    m_nExitCode = EXIT_CODE_CLOSED;
    if (IsCalculating()) {
        // The window goes at once; the program ends when the run has seen the
        // cancel flag (between two rows), with this code.
        m_nQuitAfterRun = code;
        m_run.Cancel();
        if (m_progressDlg != nullptr) {
            m_progressDlg->hide();
        }
        return;
    }
    emit QuitRequested(code);
}

void CMainDlg::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_bFitted) {
        // Once framed, the window's real decorations are known: fit it again
        // so that its title bar and its buttons are on the screen.
        m_bFitted = true;
        QTimer::singleShot(0, this, [this] {
            const QScreen* screen = this->screen();
            const QSize frame = frameGeometry().size() - size();
            if (screen != nullptr && !frame.isEmpty()) {
                const QRect placed =
                    FitWindow(screen->availableGeometry(), frame, size(), pos());
                if (placed.size() != size()) {
                    resize(placed.size());
                }
                if (placed.topLeft() != pos()) {
                    move(placed.topLeft());
                }
            }
        });
    }
}

void CMainDlg::OnClientResized() {
    SizeChange change = SizeChange::Restored;
    if (isMinimized()) {
        change = SizeChange::Minimized;
    } else if (isMaximized()) {
        change = SizeChange::Maximized;
    }
    // The pass starts from the cells' own places, then a long status takes
    // its room again.
    QWidget* status = m_items.Item(IDC_STATUS);
    QWidget* title = m_items.Item(IDC_GRAPH_TITLE);
    if (m_bStatusWidened && status != nullptr && title != nullptr && m_hWndProgress != nullptr) {
        status->setGeometry(m_statusRect);
        title->setGeometry(m_titleRect);
        m_hWndProgress->setGeometry(m_progressRect);
        m_hWndProgress->setVisible(true);
        m_bStatusWidened = false;
    }
    m_resize.Update(change);
    UpdateStatusCell();
}

void CMainDlg::ShowReadout(const QString& text) {
    m_readout = text;
    UpdateStatusCell();
}

void CMainDlg::UpdateStatusCell() {
    auto* status = m_items.ItemAs<QLabel>(IDC_STATUS);
    QWidget* title = m_items.Item(IDC_GRAPH_TITLE);
    if (status == nullptr || title == nullptr || m_hWndProgress == nullptr) {
        return;
    }
    if (!m_bStatusWidened) {
        m_statusRect = status->geometry();
        m_titleRect = title->geometry();
        m_progressRect = m_hWndProgress->geometry();
    }
    const QString text = m_readout.isEmpty() ? QString::fromStdString(m_status) : m_readout;
    status->setText(text);
    // A text longer than the status cell (the readout of z and the values,
    // "Расчет прерван") takes room from the graph title beside it, as much as
    // it needs; the title, when it no longer fits, shows its beginning with an
    // ellipsis until the text is short again.  The readout, while no run
    // goes, first covers the idle progress bar on the other side, so that the
    // title keeps its words.
    const int needed = status->fontMetrics().horizontalAdvance(text) + 2 * status->frameWidth() + 4;
    const bool bOverBar = !m_readout.isEmpty() && !m_bBusy && needed > m_statusRect.width();
    const QRect own = bOverBar ? m_statusRect.united(m_progressRect) : m_statusRect;
    const int extra = std::clamp(needed - own.width(), 0, m_titleRect.width());
    m_bStatusWidened = bOverBar || extra > 0;
    m_hWndProgress->setGeometry(m_progressRect);
    m_hWndProgress->setVisible(!bOverBar);
    status->setGeometry(own.adjusted(-extra, 0, 0, 0));
    title->setGeometry(m_titleRect.adjusted(0, 0, -extra, 0));
    auto* titleLabel = qobject_cast<QLabel*>(title);
    if (titleLabel != nullptr && !m_graphTitle.isEmpty()) {
        const int room = title->width() - 2 * titleLabel->frameWidth() - 4;
        const QString shown = m_bStatusWidened
                                  ? titleLabel->fontMetrics().elidedText(m_graphTitle, Qt::ElideRight, room)
                                  : m_graphTitle;
        titleLabel->setText(shown);
        // A cell with no room for even the ellipsis goes.
        title->setVisible(!shown.isEmpty());
    }
}

QString CMainDlg::ManualPath() {
    // Installed: PREFIX/bin/klystron and PREFIX/share/doc/klystron/manual; in
    // the build tree the HTML made there, else the source's docs/.
    const QStringList candidates = {
        QCoreApplication::applicationDirPath() +
            QStringLiteral("/../share/doc/klystron/manual/README.html"),
        QCoreApplication::applicationDirPath() +
            QStringLiteral("/../share/doc/klystron/manual/README.md"),
        QStringLiteral(KLYSTRON_BUILD_MANUAL "/README.html"),
        QStringLiteral(KLYSTRON_SOURCE_DOCS "/README.md"),
    };
    for (const QString& page : candidates) {
        if (QFileInfo::exists(page))
            return QDir::cleanPath(page);
    }
    return QString();
}

void CMainDlg::OnManual() {
    const QString path = ManualPath();
    if (path.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        ShowMessageBox(this,
                       path.isEmpty() ? QString::fromUtf8(Tr("Руководство не найдено"))
                                      : QString::fromUtf8(Tr("Не удается открыть руководство: ")) + path,
                       QString::fromUtf8(Tr("Руководство")), QMessageBox::Warning);
    }
}
