// The main window's Parameters, Open and Save commands: the parameters dialog
// (ui/DataDlg.h) and the file commands (ui/FileCommands.h) over the window's
// parameter set, its calculation and its graph window.

#include <cerrno>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QInputDialog>
#include <QFileInfo>

#include "files/ResultsTable.h"
#include "graphs/RasterImage.h"
#include "toolkit/MessageBox.h"
#include "graphs/qt/QtRasterSurface.h"

#include "ui/DataDlg.h"
#include "ui/FileCommands.h"
#include "ui/TubeOpen.h"
#include "model/NumberText.h"
#include "res/Resources.h"
#include "ui/MainDlg.h"
#include "ui/AppSettings.h"
#include "ui/OptimiseDlg.h"
#include "toolkit/ScreenFit.h"
#include "i18n/Translate.h"

// A run cancelled after Parameters OK puts back the set as the dialog found
// it; one cancelled after Open the set the file replaced.
void CMainDlg::OnParameters() {
    const CCalcInput before = m_input;
    QWidget* active = QApplication::activeWindow();
    RunParametersCommand(active ? active : this, m_input.m_params,
                         [this, before] { StartCalculation(before); });
}

// The file's settings come with its set, and go back with it should the run
// be cancelled.
void CMainDlg::OnOpen() {
    // The file chosen, for the recent files once it has been read.
    class CChosen final : public IFileDialogs {
    public:
        explicit CChosen(IFileDialogs& dialogs) : m_dialogs(dialogs) {}
        CFileDialogResult Run(QWidget* owner, const CFileDialogRequest& request) override {
            const CFileDialogResult result = m_dialogs.Run(owner, request);
            m_path = result.m_path;
            return result;
        }
        IFileDialogs& m_dialogs;
        QString m_path;
    } dialogs(FileDialogs());
    const CCalcInput before = m_input;
    bool bTube = false;  // the file opened is a tube file
    RunOpenCommand(
        this, dialogs, m_input,
        [this, before, &bTube, &dialogs] {
            // The recent files reopen parameter files only.
            if (!bTube)
                NoteOpenedFile(dialogs.m_path);
            UpdateModelCheck();
            // The window's title and the panel follow the results, once they come.
            StartCalculation(before);
        },
        [this, &bTube](const QString& path, const std::string& describe, const CTube& tube) {
            bTube = true;
            m_pOpenedTube = std::make_shared<const CShownTube>(CShownTube{tube, path, describe});
        });
}

QString CMainDlg::DroppedParameterFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 ||
        !data->urls().front().isLocalFile()) {
        return {};
    }
    const QString path = data->urls().front().toLocalFile();
    return path.endsWith(QStringLiteral(".lwf"), Qt::CaseInsensitive) ? path : QString();
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (!IsCalculating() && !DroppedParameterFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    QMainWindow::dragEnterEvent(event);
}

void CMainDlg::dropEvent(QDropEvent* event) {
    const QString path = DroppedParameterFile(event->mimeData());
    if (IsCalculating() || path.isEmpty()) {
        QMainWindow::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    const CCalcInput before = m_input;
    OpenParameterFile(this, path, m_input, [this, before] {
        UpdateModelCheck();
        StartCalculation(before);
    });
}

// A checkable item turns its value on, or the setting back to its default
// when the value is on already; a real setting's item asks for the value
// within its range.
void CMainDlg::OnModelSetting(const CModelMenuItem& item) {
    const CCalcInput before = m_input;
    const CModelSettingField& field = *item.m_pField;
    if (item.m_pValue != nullptr) {
        const bool bOn = field.m_pfnGet(m_input.m_settings) == item.m_pValue->m_nValue;
        field.m_pfnSet(m_input.m_settings,
                       bOn ? DefaultSettingValue(field) : item.m_pValue->m_nValue);
    } else {
        bool bOk = false;
        const double value = QInputDialog::getDouble(
            this, QString::fromUtf8(Tr(g_szProgramTitle)),
            QString::fromUtf8(Tr(field.m_szNameRu)) +
                QString::fromStdString(FormatPrintf(" (%g … %g):", field.m_dMin, field.m_dMax)),
            field.m_pfnGet(m_input.m_settings), field.m_dMin, field.m_dMax, 6, &bOk);
        if (!bOk) {
            return;
        }
        field.m_pfnSet(m_input.m_settings, value);
    }
    // The check marks follow the settings of the set (a triggered action has
    // already turned its own); the title the results, when they come.
    UpdateModelCheck();
    StartCalculation(before);
}

void CMainDlg::OnSave() {
    RunSaveCommand(this, FileDialogs(), m_input,
                   {[this](const CPictureFormatDef& format,
                           const QString& path) { ExportPicture(format, path); },
                    [this](const QString& path) { ExportTable(path); }});
}

// The optimiser over the present set; "Применить" brings its best set here,
// which is then calculated as a set opened from a file would be.
void CMainDlg::OnOptimise() {
    COptimiseDlg dialog(this, m_input, m_calcOptions);
    FitDialogIntoScreen(dialog);
    if (m_bRemember)
        dialog.SetBounds(LoadOptimiserBounds());
    const int result = dialog.exec();
    if (m_bRemember)
        SaveOptimiserBounds(dialog.Bounds());
    if (result == QDialog::Accepted && dialog.HasBest()) {
        ApplyParams(dialog.BestParams());
    }
}

void CMainDlg::ExportPicture(const CPictureFormatDef& format, const QString& path) {
    if (!AsksPictureSize(format)) {
        m_graph.ExportPicture(format, path);
        return;
    }
    CPictureSizeDlg dialog(format, m_graph.PictureSize(), m_pictureSize, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_pictureSize = dialog.Choice();
    m_graph.ExportPicture(format, path, ChosenPictureSize(m_pictureSize, m_graph.PictureSize()));
}

void CMainDlg::ExportTable(const QString& path) {
    // The rows of the results shown, with the set they belong to, as the
    // batch program's --csv writes them (a tube's with its SI columns, as
    // --tube F --csv).
    errno = 0;
    const CShownTube* tube = ResultsTube();
    CResultsSI si;
    if (tube != nullptr)
        si = TubeResultsSI(tube->m_tube, m_results,
                           HasLoadedCavities(tube->m_tube) ? &ResultsReport() : nullptr);
    if (!WriteResultsCsvFile(QFileInfo(path).filesystemFilePath(), m_resultsInput.m_params, m_results,
                             tube != nullptr ? &si : nullptr)) {
        const int error = errno;
        ShowMessageBox(this, SaveFailureText(QString::fromUtf8(Tr("Файл не сохранен...")), path, error),
                       QString::fromUtf8(Tr("Ошибка")), QMessageBox::NoIcon);
    }
}


