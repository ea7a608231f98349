#include "toolkit/FileDialogs.h"

#include <algorithm>

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QRegularExpression>

#include "toolkit/ScreenFit.h"

namespace {

// The patterns of a type "Description (patterns)".
QStringList TypePatterns(const QString& filter) {
    static const QRegularExpression patterns(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch match = patterns.match(filter);
    return match.hasMatch() ? match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)
                            : QStringList();
}

}  // namespace

QString TypeSuffix(const QString& filter) {
    const QStringList list = TypePatterns(filter);
    if (list.isEmpty() || !list.front().startsWith(QStringLiteral("*."))) {
        return QString();
    }
    const QString suffix = list.front().mid(2);
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    return plain.match(suffix).hasMatch() ? suffix : QString();
}

#ifndef Q_OS_WIN
namespace {

// Whether a type "Description (patterns)" names every file: "*" or "*.*", the
// latter as the platform's own dialogs on Windows read it.
bool NamesEveryFile(const QString& filter) {
    const QStringList list = TypePatterns(filter);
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
    // A name typed without an extension gets the selected type's; a type of
    // every file leaves the request's default.
    const auto suffixFor = [&request](const QString& filter) {
        const QString own = TypeSuffix(filter);
        return own.isEmpty() ? request.m_defaultSuffix : own;
    };
    dialog.setDefaultSuffix(suffixFor(dialog.selectedNameFilter()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, suffixFor](const QString& filter) {
                         dialog.setDefaultSuffix(suffixFor(filter));
                     });
    // The folder of the last file chosen; the name box keeps the initial name.
    if (!m_lastFolder.isEmpty()) {
        dialog.setDirectory(m_lastFolder);
    }
    if (!request.m_initialName.isEmpty()) {
        dialog.selectFile(request.m_initialName);
    }
    FitDialogIntoScreen(dialog);
    CFileDialogResult result;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return result;
    }
    result.m_bOk = true;
    result.m_path = dialog.selectedFiles().constFirst();
    m_lastFolder = QFileInfo(result.m_path).absolutePath();
    result.m_nFilter = static_cast<int>(request.m_filters.indexOf(dialog.selectedNameFilter())) + 1;
    return result;
}
