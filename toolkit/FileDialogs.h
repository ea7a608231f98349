#pragma once
// The file dialogs of the Open and Save commands behind a small interface,
// so that tests can answer them.  CQtFileDialogs runs the real QFileDialog.

#include <QString>
#include <QStringList>

class QWidget;

struct CFileDialogRequest {
    bool m_bSave = false;       // a save dialog (overwrite prompt), else an open dialog
    QString m_initialName;      // in the name box, e.g. "./noname" in native separators
    // Added to a name typed without an extension while a type that names none
    // of its own is selected ("Все файлы (*.*)"); a type such as
    // "Файл данных (*.lwf)" adds its own extension instead.
    QString m_defaultSuffix;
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

// The extension a file type adds to a name typed without one: the first
// pattern's "*.ext" ("lwf" for "Файл данных (*.lwf)"), empty for a type of
// every file or of wildcard extensions.
QString TypeSuffix(const QString& filter);

// The real dialogs.  Each starts in the folder of the last file chosen with
// this object (the program keeps one for its life, and stores nothing).
class CQtFileDialogs final : public IFileDialogs {
public:
    CFileDialogResult Run(QWidget* owner, const CFileDialogRequest& request) override;
    QString LastFolder() const { return m_lastFolder; }
    // The folder the next dialog starts in (a remembered one).
    void SetLastFolder(const QString& folder) { m_lastFolder = folder; }

private:
    QString m_lastFolder;  // empty until a dialog ends with OK
};
