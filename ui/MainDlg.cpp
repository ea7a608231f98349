#include "ui/MainDlg.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>

#include "graphs/qt/MessageBox.h"
#include "res/Art.h"
#include "res/Resources.h"
#include "ui/AboutDlg.h"
#include "ui/FileDialogs.h"

namespace {

constexpr int32_t kGraphCommands[] = {ID_GRAPH_PHASE, ID_GRAPH_VELOCITY, ID_GRAPH_HARMONICS};

const char* GraphTitle(GraphKind kind) {
    switch (kind) {
        case GRAPH_PHASE:
            return "Фазовые траектории";
        case GRAPH_VELOCITY:
            return "Распределение скоростей частиц";
        case GRAPH_HARMONICS:
            return "Гармоники тока пучка";
    }
    return "";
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
    // The threads of the calculation: KLYSTRON_THREADS when it holds a count, else every core.
    m_calcOptions.m_nThreads = ParseThreadCount(std::getenv("KLYSTRON_THREADS"));
}

CMainDlg::~CMainDlg() = default;

IFileDialogs& CMainDlg::FileDialogs() {
    static CQtFileDialogs real;
    return m_pFileDialogs ? *m_pFileDialogs : real;
}

bool CMainDlg::Create() {
    setWindowTitle(QString::fromUtf8(g_tplMainDlg.m_szCaption));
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

    // The commands, the menu and the toolbar; the graph kind is one exclusive group.
    m_commands.MakeExclusiveGroup(kGraphCommands);
    setMenuBar(BuildMenuBar(g_menuMain, m_commands, this));
    connect(&m_commands, &CCommandTable::Command, this, [this](int32_t id) { OnCommand(id); });

    // 1, 2: the icon; the window is centred when its size is known, below.
    setWindowIcon(ApplicationIcon());
    // 4: the toolbar along the top edge of the client area, at its width now.
    m_hWndToolBar = BuildToolBar(g_toolBarMain, m_commands, ToolBarIcon, m_client);
    // It keeps to the 16 units above the graph.
    const int toolBarHeight =
        std::min(m_hWndToolBar->sizeHint().height(), m_items.Item(IDC_GRAPH)->y());
    m_hWndToolBar->setGeometry(0, 0, clientSize.width(), toolBarHeight);
    // 6: the graph window.
    m_graph.show();
    // 7: the defaults; the store is empty (as constructed) and the graph kind
    // the phase trajectories.  Step 8's allocation is the first run's own: the
    // run allocates the store for the set, and nothing reads it before then.
    SetDefaultParams(m_params);
    m_graphKind = GRAPH_PHASE;
    // 9: the recorded geometry is the template's, the window not being shown yet.
    m_resize.Setup(m_client, m_items.ById(), g_resizeMainDlg);
    // 10, 11: the title and check mark, then the first calculation.
    ShowGraph();
    Calculate();

    resize(sizeHint());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        move(work.center() - QPoint(width() / 2, height() / 2));
    }
    // 13: the focus goes to the first control.
    if (QWidget* first = m_items.Item(ID_PARAMETERS)) {
        first->setFocus();
    }
    return true;
}

void CMainDlg::SetRange(int32_t nLow, int32_t nHigh) {
    m_hWndProgress->setRange(nLow, nHigh);
    m_hWndProgress->repaint();
}

void CMainDlg::SetPos(int32_t nPos) {
    // setValue repaints at once whenever the bar's fill moves.
    m_hWndProgress->setValue(nPos);
}

void CMainDlg::SetStatusText(std::string_view textUtf8) {
    if (auto* status = m_items.ItemAs<QLabel>(IDC_STATUS)) {
        status->setText(QString::fromUtf8(textUtf8.data(), static_cast<int>(textUtf8.size())));
        status->repaint();
    }
}

void CMainDlg::ShowGraph() {
    m_items.ItemAs<QLabel>(IDC_GRAPH_TITLE)->setText(QString::fromUtf8(GraphTitle(m_graphKind)));
    for (int32_t id : kGraphCommands) {
        const GraphKind kind = id == ID_GRAPH_PHASE      ? GRAPH_PHASE
                               : id == ID_GRAPH_VELOCITY ? GRAPH_VELOCITY
                                                         : GRAPH_HARMONICS;
        m_commands.Action(id)->setChecked(kind == m_graphKind);
    }
    // The total length of the used drift tubes, summed in double in index order.
    double total = 0.0;
    for (int32_t i = 0; i <= m_params.m_nResonators - 2 && i < MAX_DRIFT_TUBES; ++i) {
        total += m_params.m_adLength[i];
    }
    CResultsView view = MakeResultsView(m_params, m_results, m_graphKind);
    view.m_fZEnd = static_cast<float>(total);
    m_graph.SetResultsView(view);
    m_graph.RequestRepaint();
}

void CMainDlg::ApplyParams(const CCalcParams& params) {
    m_params = params;
    Calculate();
}

void CMainDlg::Calculate() {
    // The run releases the arrays the graph's view points into before it hands
    // over the new ones; paints during the run show the picture held now.
    m_graph.HoldPicture();
    (void)RunCalculation(m_params, m_results, *this, m_graphKind, m_graph, m_calcOptions);
    const std::string report = DescribeBreakdownRu(m_params, m_results);
    if (report.empty()) {
        return;
    }
    if (m_results.m_bOutOfMemory) {
        ShowMessageBox(this, QString::fromStdString(report), QStringLiteral("Ошибка"),
                       QMessageBox::Critical);
    } else {
        ShowMessageBox(this, QString::fromStdString(report), QStringLiteral("Предупреждение"),
                       QMessageBox::Warning);
    }
}

void CMainDlg::OnCommand(int32_t nId) {
    switch (nId) {
        case ID_ABOUT: {
            QWidget* active = QApplication::activeWindow();
            CAboutDlg about(active ? active : this);
            about.DoModal();
            break;
        }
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
        case ID_GRAPH_PHASE:
            m_graphKind = GRAPH_PHASE;
            ShowGraph();
            break;
        case ID_GRAPH_VELOCITY:
            m_graphKind = GRAPH_VELOCITY;
            ShowGraph();
            break;
        case ID_GRAPH_HARMONICS:
            m_graphKind = GRAPH_HARMONICS;
            ShowGraph();
            break;
        default:
            break;  // ID_CALCULATE has no handler
    }
}

void CMainDlg::closeEvent(QCloseEvent* event) {
    event->accept();
    const int code = m_nExitCode;
    m_nExitCode = EXIT_CODE_CLOSED;
    emit QuitRequested(code);
}

void CMainDlg::OnClientResized() {
    SizeChange change = SizeChange::Restored;
    if (isMinimized()) {
        change = SizeChange::Minimized;
    } else if (isMaximized()) {
        change = SizeChange::Maximized;
    }
    m_resize.Update(change);
}
