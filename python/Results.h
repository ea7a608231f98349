#pragma once
// klystron.Results: the samples of one run as NumPy arrays that own their
// memory, with the set they came from and the breakdown of the run.

#include <pybind11/numpy.h>

#include <string>

#include "model/CalcOptions.h"
#include "model/Calculation.h"
#include "model/ModelSettings.h"

namespace klystron_python {

namespace py = pybind11;

struct CPyResults {
    CCalcInput m_input;  // the set of the run with the settings it ran with
    py::array_t<float> m_z;             // [row], relative units of z
    py::array_t<float> m_phase;         // [row, particle], radians
    py::array_t<float> m_velocity;      // [row, particle], V/V0
    py::array_t<float> m_harmonics;     // [row, harmonic − 1], I_n/I_0
    py::array_t<float> m_outputFactor;  // [row]
    float m_fZEnd = 0.0f;               // the sum of the used tube lengths
    int32_t m_nFirstBadRow = -1;        // first row not all finite, −1 for none
    int32_t m_nFirstBadTube = -1;       // its drift tube, 0-based
    BreakdownCause m_nBreakdownCause = BREAKDOWN_NONE;
    std::string m_warning;  // the program's warning, empty for none
    // The output gap (settings output_gap): the electronic efficiency and the
    // particles it stops (the efficiency is then undefined).
    bool m_bOutputGap = false;
    double m_dEfficiency = 0.0;
    int32_t m_nOutputStopped = 0;
};

// Moves the store into NumPy arrays, releasing each row of the store as soon
// as it is copied, so that a large run needs little more than its own size.
CPyResults MakePyResults(const CCalcInput& input, CCalcResults& results);

// The store over the arrays of results, for the renderer: its rows point
// into the arrays, so nothing is copied, and are let go, not freed, when it
// ends.  The results must outlive it.  Throws std::bad_alloc when even the
// tables of rows cannot be had.
class CBorrowedStore {
public:
    explicit CBorrowedStore(const CPyResults& results);
    ~CBorrowedStore();
    CBorrowedStore(const CBorrowedStore&) = delete;
    CBorrowedStore& operator=(const CBorrowedStore&) = delete;
    const CCalcResults& Store() const { return m_store; }

private:
    CCalcResults m_store;
};

}  // namespace klystron_python
