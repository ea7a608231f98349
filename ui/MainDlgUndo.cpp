// The main window's undo history: every run that replaces the results (a
// parameter change, Open, a dropped file, a model setting, the optimiser's
// Apply) is one step.  A step holds the set and the results of the side
// not shown, moved rather than copied: undo and redo swap them with the
// window's, so the set and its stored floats come back bit for bit and
// nothing is recalculated.

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QUndoCommand>
#include <QUndoStack>

#include <utility>

#include "ui/MainDlg.h"
#include "i18n/Translate.h"

// The set with the results of the other side of one step.
class CMainDlg::CResultsStep final : public QUndoCommand {
public:
    CResultsStep(CMainDlg& dlg, CCalcInput input, CCalcResults results, CTubeState tube)
        : m_dlg(dlg),
          m_input(std::move(input)),
          m_results(std::move(results)),
          m_tube(std::move(tube)) {}

    void undo() override { Swap(); }
    void redo() override {
        // The push: the window shows the new results already.
        if (m_bPushed)
            Swap();
        m_bPushed = true;
    }

private:
    void Swap() { m_dlg.SwapShownResults(m_input, m_results, m_tube); }

    CMainDlg& m_dlg;
    CCalcInput m_input;
    CCalcResults m_results;
    CTubeState m_tube;  // the tube of the set, if any, and its run's report
    bool m_bPushed = false;
};

void CMainDlg::SetupUndo() {
    m_undo = new QUndoStack(this);
    // Each step holds a whole result store: the history is kept short.
    m_undo->setUndoLimit(UNDO_STEPS);
    m_undoAction = new QAction(QString::fromUtf8(Tr("&Отменить")), this);
    m_undoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z)});
    m_redoAction = new QAction(QString::fromUtf8(Tr("&Повторить")), this);
    m_redoAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    for (QAction* action : {m_undoAction, m_redoAction}) {
        action->setEnabled(false);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    connect(m_undo, &QUndoStack::canUndoChanged, this, [this] { UpdateUndoActions(!IsCalculating()); });
    connect(m_undo, &QUndoStack::canRedoChanged, this, [this] { UpdateUndoActions(!IsCalculating()); });
    connect(m_undoAction, &QAction::triggered, this, [this] { Undo(); });
    connect(m_redoAction, &QAction::triggered, this, [this] { Redo(); });
}

void CMainDlg::SetupEditMenu() {
    QMenu* edit = menuBar()->addMenu(QString::fromUtf8(Tr("Пр&авка")));
    edit->setObjectName(QStringLiteral("editMenu"));
    edit->addAction(m_undoAction);
    edit->addAction(m_redoAction);
    edit->addSeparator();
    edit->addAction(m_graph.CopyAction());
    edit->addSeparator();
    for (QAction* action : {m_graph.HomeAction(), m_graph.BackAction(), m_graph.ForwardAction(),
                            m_graph.RangesAction()}) {
        edit->addAction(action);
    }
}

void CMainDlg::UpdateUndoActions(bool bIdle) {
    m_undoAction->setEnabled(bIdle && m_undo->canUndo());
    m_redoAction->setEnabled(bIdle && m_undo->canRedo());
}

bool CMainDlg::Undo() {
    if (IsCalculating() || !m_undo->canUndo())
        return false;
    m_undo->undo();
    return true;
}

bool CMainDlg::Redo() {
    if (IsCalculating() || !m_undo->canRedo())
        return false;
    m_undo->redo();
    return true;
}

void CMainDlg::RecordResultsStep(CCalcInput before, CCalcResults beforeResults,
                                 CTubeState beforeTube) {
    m_undo->push(new CResultsStep(*this, std::move(before), std::move(beforeResults),
                                  std::move(beforeTube)));
}

void CMainDlg::SwapShownResults(CCalcInput& input, CCalcResults& results, CTubeState& tube) {
    // The graph's view points into the arrays swapped away: it keeps its
    // picture until it is handed the ones now shown.
    m_graph.HoldPicture();
    std::swap(m_resultsInput, input);
    std::swap(m_results, results);
    std::swap(m_resultsTube, tube);
    m_input = m_resultsInput;
    UpdateModelCheck();
    ShowGraph();
    ShowResultsTube();
    SweepIfNeeded();
}
