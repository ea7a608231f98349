#pragma once
// The file dialogs of the Open and Save commands behind a small interface,
// so that tests can answer them.  CQtFileDialogs runs the real QFileDialog.

#include <QString>
#include <QStringList>

class QWidget;

struct CFileDialogRequest {
    bool m_bSave = false;       // a save dialog (overwrite prompt), else an open dialog
    QString m_initialName;      // in the name box, e.g. "./noname" in native separators
    QString m_defaultSuffix;    // added to a name typed without one ("dat", "bmp")
    QStringList m_filters;      // "Description (*.ext)", in list order
    int m_nSelectedFilter = 1;  // 1-based, selected when the dialog opens
};

struct CFileDialogResult {
    bool m_bOk = false;  // ended with OK
    QString m_path;      // the full path chosen
    int m_nFilter = 0;   // 1-based number of the file type selected at OK; 0 when unknown
};

class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    // Runs the dialog modally over `owner`; Cancel, the close box and a
    // failure of the dialog give m_bOk false.
    virtual CFileDialogResult Run(QWidget* owner, const CFileDialogRequest& request) = 0;
};

class CQtFileDialogs final : public IFileDialogs {
public:
    CFileDialogResult Run(QWidget* owner, const CFileDialogRequest& request) override;
};
