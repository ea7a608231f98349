#pragma once
// The table of a run's results as CSV, as the batch program writes it with
// --csv and the window's Save writes it with the type "Таблица CSV (*.csv)".

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "model/BeamLoading.h"
#include "model/Calculation.h"
#include "model/TubeDesign.h"

// The header row,z,output_factor,I1…IH,phase0…phase{N−1},velocity0…velocity{N−1}
// and one line per row; every value the stored float in its shortest form that
// reads back to the same float, "nan" for not-a-number, "inf" and "-inf" for
// values beyond the float range.  Returns false when a write fails.
[[nodiscard]] bool WriteResultsCsv(std::FILE* out, const CCalcParams& params,
                                   const CCalcResults& results);

// The scales of a tube's run (model/TubeDesign.h) for the SI columns.
struct CResultsSI {
    double m_dMetresPerZ = 1.0;  // 1/βe (m per relative unit of z)
    double m_dZ0 = 0.0;          // position of the first gap (m)
    double m_dCurrent = 0.0;     // I0 (A)
    bool m_bEfficiency = false;  // a last column "efficiency", its value on the last row
    // A tube with cavities given by their impedance (model/BeamLoading.h):
    // per drift tube the amplitude (V) and phase ψ (radians) of the gap at its
    // entrance, as columns gap_V and gap_psi on each row of the tube (empty:
    // no such columns); then named columns with their value on the last row
    // (output_power_W, gain_dB, …).
    std::vector<double> m_adGapVoltage;
    std::vector<double> m_adGapPhase;
    std::vector<std::pair<std::string, double>> m_lastRow;
};

// The same table with SI columns beside the normalised ones: z_m (m, after z)
// and I1_A … IH_A (A, after the harmonics), and the efficiency when asked
// for.  Doubles in their shortest form.
[[nodiscard]] bool WriteResultsCsv(std::FILE* out, const CCalcParams& params,
                                   const CCalcResults& results, const CResultsSI& si);

// The table as a whole file, through the one writer (files/FileWrite.h): an
// existing regular file is replaced only once the table is complete; devices,
// FIFOs and links are written in place.  False when the
// file cannot be made or written; an existing file is then left as it was.
// With si, the table of a tube's run with its SI columns, as above.
[[nodiscard]] bool WriteResultsCsvFile(const std::filesystem::path& path, const CCalcParams& params,
                                       const CCalcResults& results,
                                       const CResultsSI* si = nullptr);

// The SI columns of a tube's run, as the batch program's --tube F --csv writes
// them: z from the first gap in metres, the harmonics in amperes, the
// efficiency when the run has an output gap, and with report (a tube whose
// cavities are given by their impedance, run by RunTube) each drift's gap and
// the output figures.  The tube is one CheckTube accepts.
CResultsSI TubeResultsSI(const CTube& tube, const CCalcResults& results,
                         const CTubeReport* report);

// The header and the rows whose z lies within zMin … zMax as one text, in
// the table's columns (with the SI ones when si is not null) and number forms.
std::string ResultsCsvRows(const CCalcParams& params, const CCalcResults& results,
                           const CResultsSI* si, double zMin, double zMax);
