#include "ui/FileCommands.h"

#include <QDir>
#include <QFileInfo>

#include <string>

#include "files/ParamFile.h"
#include "toolkit/MessageBox.h"
#include "res/ResourceIds.h"
#include "toolkit/FileDialogs.h"

namespace {

const char* const kErrorCaption = "Ошибка";

// Both dialogs start on a name in the current folder and their first type.
CFileDialogRequest FileDialogRequest(bool bSave) {
    CFileDialogRequest request;
    request.m_bSave = bSave;
    request.m_initialName = QDir::toNativeSeparators(QStringLiteral("./noname"));
    request.m_nSelectedFilter = 1;
    if (bSave) {
        request.m_defaultSuffix = QStringLiteral("bmp");
        request.m_filters = {QStringLiteral("Файл данных (*.lwf)"),
                             QStringLiteral("Точечный рисунок (*.bmp)"),
                             QStringLiteral("Enhanced metafile (*.emf)"),
                             QStringLiteral("Таблица CSV (*.csv)"),
                             QStringLiteral("Рисунок PNG (*.png)")};
    } else {
        request.m_defaultSuffix = QStringLiteral("dat");
        request.m_filters = {QStringLiteral("Файлы данных (*.lwf)"),
                             QStringLiteral("Все файлы (*.*)")};
    }
    return request;
}

void Call(const std::function<void(const QString&)>& write, const QString& path) {
    if (write) {
        write(path);
    }
}

std::filesystem::path FileSystemPath(const QString& path) {
    return QFileInfo(path).filesystemFilePath();
}

}  // namespace

void RunOpenCommand(QWidget* owner, IFileDialogs& dialogs, CCalcParams& params,
                    CModelSettings& settings, const CalculateFn& calculate) {
    const CFileDialogResult chosen = dialogs.Run(owner, FileDialogRequest(false));
    if (!chosen.m_bOk) {
        return;
    }
    // Read into a copy, so that a refused file leaves the set and the graph alone.
    CCalcParams read = params;
    CParamFileRead fileRead;
    if (!ReadParameterFile(FileSystemPath(chosen.m_path), read, fileRead)) {
        return;
    }
    std::string refused = DescribeTrailerRu(fileRead);
    CLimitViolation violation{};
    if (refused.empty() && !CheckParamLimits(read, &violation))
        refused = DescribeViolationRu(violation);
    if (!refused.empty()) {
        const QString text =
            QStringLiteral("Файл «%1» не загружен.\n%2")
                .arg(QFileInfo(chosen.m_path).fileName(), QString::fromStdString(refused));
        ShowMessageBox(owner, text, QString::fromUtf8(kErrorCaption), QMessageBox::Critical);
        return;
    }
    params = read;
    settings = fileRead.m_settings;
    calculate();
}

void RunSaveCommand(QWidget* owner, IFileDialogs& dialogs, const CCalcParams& params,
                    const CModelSettings& settings, const CPictureExports& exports) {
    const CFileDialogResult chosen = dialogs.Run(owner, FileDialogRequest(true));
    if (!chosen.m_bOk) {
        return;
    }
    switch (chosen.m_nFilter) {
        case SAVE_TYPE_PARAM_FILE:
            if (!WriteParameterFile(FileSystemPath(chosen.m_path), params, settings)) {
                ShowMessageBox(owner, QStringLiteral("Файл не сохранен..."),
                               QString::fromUtf8(kErrorCaption), QMessageBox::NoIcon);
            }
            break;
        case SAVE_TYPE_BITMAP:
            Call(exports.m_bitmap, chosen.m_path);
            break;
        case SAVE_TYPE_METAFILE:
            Call(exports.m_metafile, chosen.m_path);
            break;
        case SAVE_TYPE_TABLE:
            Call(exports.m_table, chosen.m_path);
            break;
        case SAVE_TYPE_PNG:
            Call(exports.m_png, chosen.m_path);
            break;
        default:
            break;
    }
}
