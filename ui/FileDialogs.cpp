#include "ui/FileDialogs.h"

#include <QFileDialog>

CFileDialogResult CQtFileDialogs::Run(QWidget* owner, const CFileDialogRequest& request) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(request.m_bSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The open dialog does not insist on an existing file either.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setNameFilters(request.m_filters);
    if (request.m_nSelectedFilter >= 1 && request.m_nSelectedFilter <= request.m_filters.size()) {
        dialog.selectNameFilter(request.m_filters.at(request.m_nSelectedFilter - 1));
    }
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
