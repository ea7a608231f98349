// What the main window remembers between sessions (ui/AppSettings.h): read
// before the first run when the program asks for it, written when the window
// closes; "Забыть настройки" in the File menu removes it and stops the
// window writing it again.  The recent parameter files sit in the File menu
// and open as Open opens them.

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include "res/ResourceIds.h"
#include "ui/AppSettings.h"
#include "ui/FileCommands.h"
#include "ui/MainDlg.h"
#include "i18n/Translate.h"

void CMainDlg::LoadRemembered() {
    const CRememberedState state = LoadRememberedState();
    if (state.m_graphKind)
        m_graphKind = *state.m_graphKind;
    if (state.m_settings)
        m_input.m_settings = *state.m_settings;
    if (state.m_bViewSI)
        m_bViewSI = *state.m_bViewSI;
    if (!state.m_folder.isEmpty())
        m_qtFileDialogs.SetLastFolder(state.m_folder);
    m_recentFiles = state.m_recentFiles;
    m_rememberedGeometry = state.m_geometry;
    if (state.m_pictureSize)
        m_pictureSize = *state.m_pictureSize;
}

QMenu* CMainDlg::FileMenu(QAction*& pBefore) {
    pBefore = nullptr;
    QMenu* file = menuBar()->actions().isEmpty() ? nullptr : menuBar()->actions()[0]->menu();
    if (file == nullptr)
        return nullptr;
    for (QAction* action : file->actions()) {
        if (action->isSeparator()) {
            pBefore = action;
            break;
        }
    }
    return file;
}

void CMainDlg::SetupRememberedMenu() {
    QAction* before = nullptr;
    QMenu* file = FileMenu(before);
    if (file == nullptr)
        return;
    m_recentMenu = new QMenu(QString::fromUtf8(Tr("Последние файлы")), file);
    file->insertMenu(before, m_recentMenu);
    m_forgetAction = new QAction(QString::fromUtf8(Tr("Забыть настройки")), file);
    file->insertAction(before, m_forgetAction);
    connect(m_forgetAction, &QAction::triggered, this, [this] { ForgetRemembered(); });
    UpdateRecentMenu();
}

void CMainDlg::UpdateRecentMenu() {
    if (m_recentMenu == nullptr)
        return;
    m_recentMenu->clear();
    for (const QString& path : m_recentFiles) {
        QAction* action = m_recentMenu->addAction(QFileInfo(path).fileName());
        action->setToolTip(path);
        action->setData(path);
        connect(action, &QAction::triggered, this, [this, path] { OpenRecentFile(path); });
    }
    m_recentMenu->setEnabled(!m_recentFiles.isEmpty());
}

void CMainDlg::OpenRecentFile(const QString& path) {
    if (IsCalculating())
        return;
    const CCalcInput before = m_input;
    OpenParameterFile(this, path, m_input, [this, before, path] {
        NoteOpenedFile(path);
        UpdateModelCheck();
        StartCalculation(before);
    });
}

void CMainDlg::NoteOpenedFile(const QString& path) {
    if (!m_bRemember)
        return;
    AddRecentFile(m_recentFiles, QFileInfo(path).absoluteFilePath());
    UpdateRecentMenu();
}

void CMainDlg::SaveRemembered() {
    if (!m_bRemember)
        return;
    CRememberedState state;
    state.m_geometry = saveGeometry();
    state.m_graphKind = m_graphKind;
    state.m_bViewSI = m_bViewSI;
    state.m_folder = m_qtFileDialogs.LastFolder();
    state.m_settings = m_input.m_settings;
    state.m_recentFiles = m_recentFiles;
    state.m_pictureSize = m_pictureSize;
    SaveRememberedState(state);
}

void CMainDlg::ForgetRemembered() {
    ForgetRememberedState();
    // Nothing is written again in this session; the window keeps what it shows.
    m_bRemember = false;
    m_recentFiles.clear();
    UpdateRecentMenu();
    if (m_forgetAction != nullptr)
        m_forgetAction->setEnabled(false);
}
