#pragma once
// The file commands: Open (a parameter file into the set) and Save (the set as
// a parameter file or a picture of the graph, by the file type chosen).  The
// main window calls them with its parameter set, its calculation and its
// graph window's exports.

#include <functional>
#include <string>

#include <QString>

#include "files/ParamFile.h"
#include "graphs/PictureFormats.h"
#include "model/CalcParams.h"
#include "model/TubeDesign.h"

class IFileDialogs;
class QWidget;

#include "ui/DataDlg.h"  // CalculateFn

// What Save writes besides the parameter file; each reports its own failures.
// One left empty makes its types do nothing.
struct CPictureExports {
    // The picture of the graph in a format of the table (graphs/PictureFormats.h).
    std::function<void(const CPictureFormatDef& format, const QString& path)> m_picture;
    std::function<void(const QString& path)> m_table;  // every sample row as CSV
};

// The file types of the save dialog (1-based, in list order): the parameter
// file first, the batch program's table fourth, and the picture formats at
// the places their table gives (the bitmap 2, the metafile 3, PNG 5).  The
// dialog proposes the extension of the first picture type.
inline constexpr int SAVE_TYPE_PARAM_FILE = 1;  // "Файл данных (*.lwf)"
inline constexpr int SAVE_TYPE_TABLE = 4;       // "Таблица CSV (*.csv)"
// The type of a picture format in the list.
int SaveTypeOf(PictureFormatId id);

// The open dialog, then the chosen file read into a copy of the set.  A name
// that cannot be opened changes nothing, without a message.  A set outside the
// limits (a foreign or damaged file), or settings after the set that are
// unknown or damaged, are refused with a box, caption "Ошибка", saying why;
// the set, the settings and the graph stay.  Otherwise the set is replaced, a
// short file only in the fields it holds, the settings become the file's (the
// defaults for a file without them), and the calculation runs.
//
// A tube file (*.toml, the open dialog's second type; the parameter file stays
// the first and default) is read as ReadTubeForWindow (ui/TubeOpen.h) reads
// it: its normalised set and settings replace the window's, tubeOpened is
// told the path, the derived quantities and the tube, and the calculation runs.
using TubeOpenedFn =
    std::function<void(const QString& path, const std::string& describe, const CTube& tube)>;
void RunOpenCommand(QWidget* owner, IFileDialogs& dialogs, CCalcInput& input,
                    const CalculateFn& calculate,
                    const TubeOpenedFn& tubeOpened = {});
// The same for a file named without the dialog (a parameter file dropped on
// the window).
void OpenParameterFile(QWidget* owner, const QString& path, CCalcInput& input,
                       const CalculateFn& calculate);

// The save dialog, then by the type chosen, never by the name's extension:
// the parameter file with the settings (a failure reported as "Файл не сохранен...", caption
// "Ошибка", and an existing file left as it was), the bitmap or the
// metafile.  Never recalculates.
void RunSaveCommand(QWidget* owner, IFileDialogs& dialogs, const CCalcInput& input,
                    const CPictureExports& exports);
