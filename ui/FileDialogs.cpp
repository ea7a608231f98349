#include "ui/FileDialogs.h"

#include <algorithm>

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QRegularExpression>

#ifndef Q_OS_WIN
namespace {

// Whether a type "Description (patterns)" names every file: "*" or "*.*", the
// latter as the platform's own dialogs on Windows read it.
bool NamesEveryFile(const QString& filter) {
    static const QRegularExpression patterns(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch match = patterns.match(filter);
    const QStringList list = match.hasMatch()
                                 ? match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                 : QStringList();
    return list.contains(QStringLiteral("*")) || list.contains(QStringLiteral("*.*"));
}

// Outside Windows a file dialog takes "*.*" as a pattern that wants a full stop in
// the name, so "Все файлы (*.*)" would hide every file without an extension.
// Qt's own dialog is used then (DontUseNativeDialog, set before the types):
// its file model, reached through an identity proxy over it, lists every file
// while such a type is selected, and the type keeps its text.
void ListEveryFileForAllFilesTypes(QFileDialog& dialog) {
    auto* proxy = new QIdentityProxyModel(&dialog);
    dialog.setProxyModel(proxy);  // the dialog owns it and sets its source
    auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    if (files == nullptr) {
        return;
    }
    const auto follow = [files](const QString& filter) {
        if (NamesEveryFile(filter)) {
            files->setNameFilters({QStringLiteral("*")});
        }
    };
    // The dialog sets the type's own patterns first, then tells the choice.
    QObject::connect(&dialog, &QFileDialog::filterSelected, files, follow);
    follow(dialog.selectedNameFilter());
}

}  // namespace
#endif

CFileDialogResult CQtFileDialogs::Run(QWidget* owner, const CFileDialogRequest& request) {
    QFileDialog dialog(owner);
#ifndef Q_OS_WIN
    const bool bAllFilesType =
        std::any_of(request.m_filters.begin(), request.m_filters.end(), NamesEveryFile);
    if (bAllFilesType) {
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    }
#endif
    dialog.setAcceptMode(request.m_bSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The open dialog does not insist on an existing file either.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setNameFilters(request.m_filters);
    if (request.m_nSelectedFilter >= 1 && request.m_nSelectedFilter <= request.m_filters.size()) {
        dialog.selectNameFilter(request.m_filters.at(request.m_nSelectedFilter - 1));
    }
#ifndef Q_OS_WIN
    if (bAllFilesType) {
        ListEveryFileForAllFilesTypes(dialog);
    }
#endif
    dialog.setDefaultSuffix(request.m_defaultSuffix);
    if (!request.m_initialName.isEmpty()) {
        dialog.selectFile(request.m_initialName);
    }
    CFileDialogResult result;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return result;
    }
    result.m_bOk = true;
    result.m_path = dialog.selectedFiles().constFirst();
    result.m_nFilter = static_cast<int>(request.m_filters.indexOf(dialog.selectedNameFilter())) + 1;
    return result;
}
