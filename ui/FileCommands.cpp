#include "ui/FileCommands.h"

#include <cerrno>

#include <QDir>
#include <QFileInfo>

#include <string>
#include <vector>

#include "files/ParamFile.h"
#include "toolkit/MessageBox.h"
#include "res/ResourceIds.h"
#include "toolkit/FileDialogs.h"
#include "ui/TubeOpen.h"
#include "i18n/Translate.h"
#include "model/NumberText.h"

namespace {

const char* const kErrorCaption = TrNoop("Ошибка");

// The save dialog's types in list order: the parameter file, the table and
// the picture formats at their places.
struct CSaveType {
    QString m_filter;
    const CPictureFormatDef* m_pFormat = nullptr;  // null: the parameter file or the table
};

std::vector<CSaveType> SaveTypes() {
    std::vector<CSaveType> types(2 + PictureFormats().size());
    types[SAVE_TYPE_PARAM_FILE - 1].m_filter = QString::fromUtf8(Tr("Файл данных (*.lwf)"));
    types[SAVE_TYPE_TABLE - 1].m_filter = QString::fromUtf8(Tr("Таблица CSV (*.csv)"));
    for (const CPictureFormatDef& format : PictureFormats()) {
        CSaveType& type = types.at(size_t(format.m_nSavePlace - 1));
        type.m_filter = QString::fromUtf8(Tr(format.m_szFilter));
        type.m_pFormat = &format;
    }
    return types;
}

// Both dialogs start on a name in the current folder and their first type.
CFileDialogRequest FileDialogRequest(bool bSave) {
    CFileDialogRequest request;
    request.m_bSave = bSave;
    request.m_initialName = QDir::toNativeSeparators(QStringLiteral("./noname"));
    request.m_nSelectedFilter = 1;
    if (bSave) {
        for (const CSaveType& type : SaveTypes()) {
            request.m_filters.push_back(type.m_filter);
            if (type.m_pFormat != nullptr && request.m_defaultSuffix.isEmpty())
                request.m_defaultSuffix = QString::fromUtf8(type.m_pFormat->m_szExtension);
        }
    } else {
        request.m_defaultSuffix = QStringLiteral("dat");
        request.m_filters = {QString::fromUtf8(Tr("Файлы данных (*.lwf)")),
                             QString::fromUtf8(Tr("Лампа (*.toml)")),
                             QString::fromUtf8(Tr("Все файлы (*.*)"))};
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

void RunOpenCommand(QWidget* owner, IFileDialogs& dialogs, CCalcInput& input,
                    const CalculateFn& calculate,
                    const TubeOpenedFn& tubeOpened) {
    const CFileDialogResult chosen = dialogs.Run(owner, FileDialogRequest(false));
    if (!chosen.m_bOk) {
        return;
    }
    if (IsTubeFileName(chosen.m_path)) {
        CCalcInput tubeInput;
        std::string describe;
        CTube tube;
        if (!ReadTubeForWindow(owner, chosen.m_path, tubeInput, describe, tube))
            return;
        input = tubeInput;
        if (tubeOpened)
            tubeOpened(chosen.m_path, describe, tube);
        calculate();
        return;
    }
    OpenParameterFile(owner, chosen.m_path, input, calculate);
}

void OpenParameterFile(QWidget* owner, const QString& path, CCalcInput& input,
                       const CalculateFn& calculate) {
    // Read into a copy, so that a refused file leaves the set and the graph alone.
    CCalcParams read = input.m_params;
    CParamFileRead fileRead;
    if (!ReadParameterFile(FileSystemPath(path), read, fileRead)) {
        return;
    }
    std::string refused = DescribeTrailerRu(fileRead);
    CLimitViolation violation{};
    if (refused.empty() && !CheckParamLimits(read, &violation)) {
        // A short file is read as far as it goes; when what it gives is not a
        // set, the cause is the missing bytes, not the value they left.
        refused = fileRead.m_nBytesUsed < PARAM_FILE_SIZE
                      ? FormatPrintf(Tr("Файл неполный: %d байт из %d."), fileRead.m_nBytesUsed,
                                     int(PARAM_FILE_SIZE))
                      : DescribeViolationRu(violation);
    }
    if (!refused.empty()) {
        const QString text =
            QString::fromUtf8(Tr("Файл «%1» не загружен.\n%2"))
                .arg(QFileInfo(path).fileName(), QString::fromStdString(refused));
        ShowMessageBox(owner, text, QString::fromUtf8(Tr(kErrorCaption)), QMessageBox::Critical);
        return;
    }
    input.m_params = read;
    input.m_settings = fileRead.m_settings;
    calculate();
}

void RunSaveCommand(QWidget* owner, IFileDialogs& dialogs, const CCalcInput& input,
                    const CPictureExports& exports) {
    const CFileDialogResult chosen = dialogs.Run(owner, FileDialogRequest(true));
    if (!chosen.m_bOk) {
        return;
    }
    if (chosen.m_nFilter == SAVE_TYPE_PARAM_FILE) {
        errno = 0;
        if (!WriteParameterFile(FileSystemPath(chosen.m_path), input)) {
            const int error = errno;
            ShowMessageBox(owner,
                           SaveFailureText(QString::fromUtf8(Tr("Файл не сохранен...")), chosen.m_path,
                                           error),
                           QString::fromUtf8(Tr(kErrorCaption)), QMessageBox::NoIcon);
        }
    } else if (chosen.m_nFilter == SAVE_TYPE_TABLE) {
        Call(exports.m_table, chosen.m_path);
    } else {
        for (const CPictureFormatDef& format : PictureFormats()) {
            if (chosen.m_nFilter == format.m_nSavePlace && exports.m_picture)
                exports.m_picture(format, chosen.m_path);
        }
    }
}

int SaveTypeOf(PictureFormatId id) {
    const CPictureFormatDef* format = FindPictureFormat(id);
    return format != nullptr ? format->m_nSavePlace : 0;
}
