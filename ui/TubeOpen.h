#pragma once
// A tube file (a klystron in SI units, files/TubeFile.h) opened in the main
// window: read and checked, run through its normalised set, and its derived
// quantities shown in a read-only panel beside the window.

#include <string>

#include <QDialog>
#include <QString>

#include "model/ModelSettings.h"
#include "model/TubeDesign.h"

struct CTubeReport;

class QPlainTextEdit;
class QWidget;

// Whether Open takes the file as a tube file (the extension .toml).
bool IsTubeFileName(const QString& path);

// Reads the tube file into *input (its normalised set with its settings),
// *describe (the lines of klystron-batch --tube F --describe) and *tube.  A
// file that cannot be read or is not a valid tube is refused with a box,
// caption "Ошибка", saying why; then false and nothing changes.  A tube with
// cavities given by their impedance runs with its gap voltages from the beam
// (RunTube); its set holds the geometry and the beam.
bool ReadTubeForWindow(QWidget* owner, const QString& path, CCalcInput& input,
                       std::string& describe, CTube& tube);

// The lines of a run of the tube the panel adds to the derived quantities:
// for a tube with loaded cavities those klystron-batch --tube prints (each
// gap's voltage, phase and induced current, the drive, beam and output power,
// the losses, the efficiencies and the gain, with their units); nothing for
// a tube without.
std::string DescribeTubeRunRu(const CTube& tube, const CTubeReport& report);

// The non-modal panel "Лампа": the derived quantities of the tube opened,
// one per line, read-only.  One per main window (object name "tubePanel").
class CTubePanel : public QDialog {
public:
    explicit CTubePanel(QWidget* owner);
    // Shows the lines of the tube in `path` and raises the panel.
    void ShowTube(const QString& path, const std::string& describe);
    // Replaces the lines, leaving the panel where and as it is.
    void SetLines(const std::string& describe);
    QString Text() const;
    // The panel of the window, made on first use.
    static CTubePanel& Of(QWidget* owner);

private:
    QPlainTextEdit* m_text = nullptr;
};
