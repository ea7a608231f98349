// klystron.run: one calculation, watched for Ctrl-C and progress (Watch.h).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "Bindings.h"
#include "i18n/Translate.h"
#include "model/NumberText.h"
#include "Instances.h"
#include "Results.h"
#include "Watch.h"

namespace klystron_python {
namespace {

// Written by the run's thread, read by the watcher: only atomics, no lock.
struct CWatchedProgress final : IProgressSink {
    void SetRange(int32_t nLow, int32_t nHigh) override {
        m_nLow.store(nLow, std::memory_order_relaxed);
        m_nHigh.store(nHigh, std::memory_order_relaxed);
    }
    void SetPos(int32_t nPos) override { m_nPos.store(nPos, std::memory_order_relaxed); }
    void SetStatusText(std::string_view) override {}

    std::atomic<int32_t> m_nLow{0};
    std::atomic<int32_t> m_nHigh{-1};
    std::atomic<int32_t> m_nPos{-1};
};

// A new array whose memory belongs to a capsule, not to the array: NumPy
// then refuses to make it writeable again once it is frozen (an array that
// owns its data may always be).
py::array_t<float> NewArray(int64_t nRows, int64_t nColumns) {
    const size_t nCount = size_t(nRows) * size_t(nColumns < 0 ? 1 : nColumns);
    float* data = new float[nCount > 0 ? nCount : 1];
    py::capsule owner(data, [](void* memory) { delete[] static_cast<float*>(memory); });
    if (nColumns < 0)
        return py::array_t<float>({nRows}, data, owner);
    return py::array_t<float>({nRows, nColumns}, data, owner);
}

void Freeze(py::array& array) {
    array.attr("flags").attr("writeable") = false;
}

CPyResults Run(const CPyParams& given, const std::optional<int64_t>& threads,
               const py::object& progress, const py::kwargs& settings) {
    const CPyParams full = WithSettings(given, settings, "run");
    const CCalcParams& params = full.m_params;
    CheckLimits(params);
    CCalcOptions options;
    options.m_nThreads = ParseThreads(threads);
    if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
        throw py::type_error(Tr("progress должно быть вызываемым объектом или None"));
    }

    std::atomic<bool> bCancel{false};
    options.m_pbCancel = &bCancel;
    CWatchedProgress sink;
    CCalcResults store;
    RunOutcome outcome = RUN_COMPLETE;
    CProgressReporter reporter(progress);
    auto report = [&](bool bFinal) {
        const int32_t nTotal = sink.m_nHigh.load() - sink.m_nLow.load() + 1;
        reporter.Report(bFinal ? nTotal : sink.m_nPos.load() + 1, nTotal);
    };
    RunWatched(
        [&] {
            outcome = RunCalculation(full, store, sink, options);
        },
        bCancel, [&] { report(false); });
    if (outcome == RUN_OUT_OF_MEMORY || store.m_bOutOfMemory) {
        PyErr_SetString(PyExc_MemoryError, DescribeBreakdownRu(store).c_str());
        throw py::error_already_set();
    }
    if (outcome == RUN_CANCELLED) {
        // Only our own flag cancels, and only with an error pending.
        throw std::runtime_error(Tr("расчет прерван"));
    }
    report(true);
    return MakePyResults(full, store);
}

py::object BreakdownName(BreakdownCause cause) {
    switch (cause) {
        case BREAKDOWN_NONE:
            break;
        case BREAKDOWN_RESONATOR:
            return py::str("resonator");
        case BREAKDOWN_SPACE_CHARGE:
            return py::str("space-charge");
        case BREAKDOWN_NUMBER_RANGE:
            return py::str("number-range");
    }
    return py::none();
}

// Results of no run (0 rows, the default set): what Results.__new__ holds.
CPyResults EmptyResults() {
    CPyResults r;
    SetDefaultParams(r.m_input.m_params);
    r.m_z = NewArray(0, -1);
    r.m_outputFactor = NewArray(0, -1);
    r.m_phase = NewArray(0, r.m_input.m_params.m_nParticles);
    r.m_velocity = NewArray(0, r.m_input.m_params.m_nParticles);
    r.m_harmonics = NewArray(0, r.m_input.m_params.m_nHarmonics);
    py::array* arrays[] = {&r.m_z, &r.m_outputFactor, &r.m_phase, &r.m_velocity, &r.m_harmonics};
    for (py::array* array : arrays)
        Freeze(*array);
    return r;
}

// Pickled Results, checked as a run would have made them: the set within the
// limits (the renderer relies on them), arrays of its shape, and a breakdown
// that names a known cause, a row of the run and a tube of the set.
CPyResults FromState(py::handle given) {
    // 11 items before the output gap's two (efficiency, particles it stops).
    if (!py::isinstance<py::tuple>(given) || (py::len(given) != 11 && py::len(given) != 13))
        throw py::value_error(Tr("это не состояние klystron.Results"));
    const auto state = py::reinterpret_borrow<py::tuple>(given);
    CPyResults r;
    const CPyParams params = state[0].cast<CPyParams>();
    CheckLimits(params.m_params);
    r.m_input = params;
    const int64_t nRows = int64_t(params.m_params.m_nResonators - 1) * params.m_params.m_nPoints;
    const auto take = [&](py::handle value, int64_t nColumns) {
        // An owned, read-only copy of the shape the set gives.
        auto array = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(value);
        const bool bShape = array && (nColumns < 0 ? array.ndim() == 1 && array.shape(0) == nRows
                                                   : array.ndim() == 2 && array.shape(0) == nRows &&
                                                         array.shape(1) == nColumns);
        if (!bShape)
            throw py::value_error(Tr("klystron.Results: массив не соответствует своему набору"));
        py::array_t<float> copy = NewArray(nRows, nColumns);
        if (array.size() > 0)
            std::memcpy(copy.mutable_data(), array.data(), sizeof(float) * size_t(array.size()));
        Freeze(copy);
        return copy;
    };
    r.m_z = take(state[1], -1);
    r.m_phase = take(state[2], params.m_params.m_nParticles);
    r.m_velocity = take(state[3], params.m_params.m_nParticles);
    r.m_harmonics = take(state[4], params.m_params.m_nHarmonics);
    r.m_outputFactor = take(state[5], -1);
    r.m_fZEnd = state[6].cast<float>();
    r.m_nFirstBadRow = state[7].cast<int32_t>();
    r.m_nFirstBadTube = state[8].cast<int32_t>();
    const int32_t nCause = state[9].cast<int32_t>();
    r.m_warning = state[10].cast<std::string>();
    if (py::len(given) == 13 && !state[11].is_none()) {
        r.m_bOutputGap = true;
        r.m_dEfficiency = state[11].cast<double>();
        r.m_nOutputStopped = state[12].cast<int32_t>();
        if (!params.m_settings.m_bOutputGap || r.m_nOutputStopped < 0 ||
            r.m_nOutputStopped > params.m_params.m_nParticles)
            throw py::value_error(Tr("klystron.Results: КПД не соответствует своему набору"));
    }
    if (nCause != BREAKDOWN_NONE && nCause != BREAKDOWN_RESONATOR &&
        nCause != BREAKDOWN_SPACE_CHARGE && nCause != BREAKDOWN_NUMBER_RANGE)
        throw py::value_error(FormatPrintf(Tr("klystron.Results: неизвестная причина срыва %d"), nCause));
    r.m_nBreakdownCause = static_cast<BreakdownCause>(nCause);
    const bool bNone = r.m_nBreakdownCause == BREAKDOWN_NONE;
    const bool bRow = bNone ? r.m_nFirstBadRow == -1
                            : r.m_nFirstBadRow >= 0 && r.m_nFirstBadRow < nRows;
    const bool bTube = bNone ? r.m_nFirstBadTube == -1
                             : r.m_nFirstBadTube >= 0 &&
                                   r.m_nFirstBadTube < params.m_params.m_nResonators - 1;
    if (!bRow || !bTube)
        throw py::value_error(FormatPrintf(Tr("klystron.Results: строка срыва %d или труба %d вне расчета"),
                                           r.m_nFirstBadRow, r.m_nFirstBadTube));
    if (!std::isfinite(r.m_fZEnd))
        throw py::value_error(Tr("klystron.Results: z_end не число"));
    return r;
}

}  // namespace

// The store's rows are small blocks that the C library keeps for reuse when
// they are freed: without giving their pages back as the rows move into the
// arrays, a run would hold the store and the arrays side by side (twice its
// size), and each further run more.
constexpr int32_t ROWS_PER_TRIM = 256;

void ReturnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

CPyResults MakePyResults(const CCalcInput& input, CCalcResults& store) {
    const CCalcParams& params = input.m_params;
    CPyResults results;
    results.m_input = input;
    const int32_t nRows = store.m_nRows;
    const int32_t nParticles = params.m_nParticles;
    const int32_t nHarmonics = params.m_nHarmonics;
    results.m_z = NewArray(nRows, -1);
    results.m_outputFactor = NewArray(nRows, -1);
    results.m_phase = NewArray(nRows, nParticles);
    results.m_velocity = NewArray(nRows, nParticles);
    results.m_harmonics = NewArray(nRows, nHarmonics);
    if (nRows > 0) {
        std::memcpy(results.m_z.mutable_data(), store.m_pfZ.get(), sizeof(float) * nRows);
        std::memcpy(results.m_outputFactor.mutable_data(), store.m_pfOutputFactor.get(),
                    sizeof(float) * nRows);
    }
    float* phase = results.m_phase.mutable_data();
    float* velocity = results.m_velocity.mutable_data();
    float* harmonics = results.m_harmonics.mutable_data();
    for (int32_t row = 0; row < nRows; ++row) {
        std::memcpy(phase + size_t(row) * nParticles, store.m_ppfPhase[row].get(),
                    sizeof(float) * nParticles);
        std::memcpy(velocity + size_t(row) * nParticles, store.m_ppfVelocity[row].get(),
                    sizeof(float) * nParticles);
        std::memcpy(harmonics + size_t(row) * nHarmonics, store.m_ppfHarmonic[row].get(),
                    sizeof(float) * nHarmonics);
        store.m_ppfPhase[row].reset();
        store.m_ppfVelocity[row].reset();
        store.m_ppfHarmonic[row].reset();
        if (row % ROWS_PER_TRIM == ROWS_PER_TRIM - 1)
            ReturnFreedMemory();
    }
    py::array* arrays[] = {&results.m_z, &results.m_outputFactor, &results.m_phase,
                           &results.m_velocity, &results.m_harmonics};
    for (py::array* array : arrays) {
        Freeze(*array);
    }
    results.m_fZEnd = store.m_fZEnd;
    results.m_nFirstBadRow = store.m_nFirstBadRow;
    results.m_nFirstBadTube = store.m_nFirstBadTube;
    results.m_nBreakdownCause = store.m_nBreakdownCause;
    results.m_warning = DescribeBreakdownRu(store);
    if (const std::string gap = DescribeOutputGapRu(params, store); !gap.empty())
        results.m_warning += (results.m_warning.empty() ? "" : "\n") + gap;
    results.m_bOutputGap = store.m_bOutputGap;
    results.m_dEfficiency = store.m_dEfficiency;
    results.m_nOutputStopped = store.m_nOutputStopped;
    FreeResults(store);
    ReturnFreedMemory();
    return results;
}

CBorrowedStore::CBorrowedStore(const CPyResults& results) {
    const int32_t nRows = static_cast<int32_t>(results.m_z.size());
    const int32_t nParticles = results.m_input.m_params.m_nParticles;
    const int32_t nHarmonics = results.m_input.m_params.m_nHarmonics;
    // The renderer only reads: the arrays are read-only to Python, not to it.
    const auto row = [](const py::array_t<float>& array, size_t nOffset) {
        return FloatRow(const_cast<float*>(array.data()) + nOffset);
    };
    // Every allocation comes first: once a row points into an array nothing
    // may throw, as a constructor that throws runs no destructor.
    m_store.m_nRows = nRows;
    m_store.m_ppfPhase = std::make_unique<FloatRow[]>(size_t(nRows));
    m_store.m_ppfVelocity = std::make_unique<FloatRow[]>(size_t(nRows));
    m_store.m_ppfHarmonic = std::make_unique<FloatRow[]>(size_t(nRows));
    m_store.m_pfZ = row(results.m_z, 0);
    m_store.m_pfOutputFactor = row(results.m_outputFactor, 0);
    for (int32_t r = 0; r < nRows; ++r) {
        m_store.m_ppfPhase[r] = row(results.m_phase, size_t(r) * nParticles);
        m_store.m_ppfVelocity[r] = row(results.m_velocity, size_t(r) * nParticles);
        m_store.m_ppfHarmonic[r] = row(results.m_harmonics, size_t(r) * nHarmonics);
    }
    m_store.m_fZEnd = results.m_fZEnd;
    m_store.m_nFirstBadRow = results.m_nFirstBadRow;
    m_store.m_nFirstBadTube = results.m_nFirstBadTube;
    m_store.m_nBreakdownCause = results.m_nBreakdownCause;
}

CBorrowedStore::~CBorrowedStore() {
    // The rows belong to the arrays: release them before the store frees them.
    for (FloatRow* rows : {m_store.m_ppfPhase.get(), m_store.m_ppfVelocity.get(),
                           m_store.m_ppfHarmonic.get()}) {
        for (int32_t r = 0; rows != nullptr && r < m_store.m_nRows; ++r)
            (void)rows[r].release();
    }
    (void)m_store.m_pfZ.release();
    (void)m_store.m_pfOutputFactor.release();
}

void BindRun(py::module_& module) {
    py::class_<CPyResults> results(module, "Results", ValueOnNew<CPyResults, &EmptyResults>(),
                                   R"doc(
The samples of one run; row = drift tube × points + point.

Arrays (read-only NumPy float32 arrays that own their memory; the values are
the stored floats of the program, equal to the batch program's CSV):
  z                  [rows], relative units of z
  particle_phase     [rows, particles], radians
  velocity           [rows, particles], V/V0
  current_harmonics  [rows, harmonics], I_n/I_0 of harmonics 1 … H (the
                     right axis "In/Io" 0 … 2 of the harmonics picture; on its
                     left axis "I/Io", the output factor's, at half height)
  output_factor      [rows] (the left axis "I/Io" 0 … 1 of the harmonics picture)
(phase and harmonics are the old names of particle_phase and current_harmonics:
they warn DeprecationWarning, as the Params fields of those names are others.)
to_xarray() and to_dataframe() give the run as xarray and pandas hold it; a
notebook shows the phase trajectories (_repr_png_).
When particles are stopped, the later rows hold NaN and breakdown says why:
'resonator', 'space-charge' or 'number-range' (None when every sample is
finite), breakdown_tube the drift tube (1-based), breakdown_resonator the
resonator that stops particles (the one at that tube's entrance), last_valid_z
the z of the last finite row, and warning the program's message.  Results pickle (a Dask task may return them).

Examples
--------
>>> results = klystron.run(klystron.Params())
>>> results.rows, results.particle_phase.shape, results.current_harmonics.dtype
(30, (30, 48), dtype('float32'))
>>> results.breakdown is None, results.particle_phase.flags.writeable
(True, False)
)doc");
    results.attr("__module__") = "klystron";
    results.def_property_readonly("z", [](const CPyResults& r) { return r.m_z; });
    results.def_property_readonly("phase", [](const CPyResults& r) { return r.m_phase; });
    results.def_property_readonly("velocity", [](const CPyResults& r) { return r.m_velocity; });
    results.def_property_readonly("harmonics", [](const CPyResults& r) { return r.m_harmonics; });
    results.def_property_readonly("output_factor",
                                  [](const CPyResults& r) { return r.m_outputFactor; });
    results.def_property_readonly(
        "params",
        [](const CPyResults& r) { return r.m_input; },
        "A copy of the parameter set of the run, with the model settings it ran with.");
    // The settings the run used, as the set's properties name them.
    for (const CModelSettingField& setting : ModelSettingFields()) {
        results.def_property_readonly(setting.m_szPython, [&setting](const CPyResults& r) {
            return SettingValue(setting, r.m_input.m_settings);
        });
    }
    results.def_property_readonly(
        "z_end", [](const CPyResults& r) { return r.m_fZEnd; },
        "The sum of the used tube lengths (float32, the end of the graphs' z axis).");
    results.def_property_readonly("rows", [](const CPyResults& r) { return r.m_z.size(); });
    results.def_property_readonly(
        "breakdown", [](const CPyResults& r) { return BreakdownName(r.m_nBreakdownCause); });
    results.def_property_readonly("breakdown_tube", [](const CPyResults& r) -> py::object {
        if (r.m_nFirstBadTube < 0)
            return py::none();
        return py::int_(r.m_nFirstBadTube + 1);
    });
    results.def_property_readonly(
        "breakdown_resonator",
        [](const CPyResults& r) -> py::object {
            if (r.m_nBreakdownCause != BREAKDOWN_RESONATOR)
                return py::none();
            return py::int_(r.m_nFirstBadTube + 1);
        },
        "The number of the resonator that stops particles (breakdown 'resonator'), else None.");
    results.def_property_readonly("first_invalid_row", [](const CPyResults& r) -> py::object {
        if (r.m_nFirstBadRow < 0)
            return py::none();
        return py::int_(r.m_nFirstBadRow);
    });
    results.def_property_readonly("last_valid_z", [](const CPyResults& r) -> py::object {
        if (r.m_nFirstBadRow < 0)
            return py::none();
        // The z of the last row whose samples are all finite (row 0 always is).
        const auto z = r.m_z.unchecked<1>();
        return py::float_(z(std::max(r.m_nFirstBadRow - 1, 0)));
    });
    results.def_property_readonly(
        "efficiency",
        [](const CPyResults& r) -> py::object {
            if (!r.m_bOutputGap || r.m_nOutputStopped > 0 || !std::isfinite(r.m_dEfficiency))
                return py::none();
            return py::float_(r.m_dEfficiency);
        },
        "The electronic efficiency of the output gap (output_gap=True): the kinetic energy\n"
        "the particles give up in it over the beam's, AM2*<sin(phase - output_phase)>; None\n"
        "without the gap or when it stops particles (warning says so).");
    results.def_property_readonly("warning", [](const CPyResults& r) -> py::object {
        if (r.m_warning.empty())
            return py::none();
        return py::str(r.m_warning);
    });
    results.def("__getstate__", [](const CPyResults& r) {
        return py::make_tuple(r.m_input, r.m_z, r.m_phase,
                              r.m_velocity, r.m_harmonics, r.m_outputFactor, r.m_fZEnd,
                              r.m_nFirstBadRow, r.m_nFirstBadTube,
                              static_cast<int32_t>(r.m_nBreakdownCause), r.m_warning,
                              r.m_bOutputGap ? py::object(py::float_(r.m_dEfficiency)) : py::none(),
                              r.m_nOutputStopped);
    });
    results.def("_setstate", [](CPyResults& self, py::handle given) { self = FromState(given); });
    AliasMethod(results, "__setstate__", "_setstate");
    BindReduce(results);
    results.def("__repr__", [](const CPyResults& r) {
        std::string text = "<klystron.Results rows=" + std::to_string(r.m_z.size()) +
                           " particles=" + std::to_string(r.m_input.m_params.m_nParticles) +
                           " harmonics=" + std::to_string(r.m_input.m_params.m_nHarmonics);
        if (r.m_nBreakdownCause != BREAKDOWN_NONE) {
            text += " breakdown=" + std::string(py::str(BreakdownName(r.m_nBreakdownCause)));
        }
        return text + ">";
    });

    module.def("run", &Run, py::arg("params"), py::kw_only(), py::arg("threads") = py::none(),
               py::arg("progress") = py::none(),
               R"doc(
Runs the calculation for a parameter set and returns its Results.

threads: calculation threads, 1 … 256; None lets the model choose.  The
results do not depend on it.
Any model setting of the set (Params.settings, e.g. space_charge='train') may
be given as a keyword for this run; None, the default, takes the set's own.
progress: called as progress(done_rows, total_rows) from the calling thread,
at most every few hundredths of a second and once at the end; an exception it
raises cancels the run and propagates.

The set is checked first (LimitError).  The GIL is released while the run
computes, so other Python threads (and other runs) go on; Ctrl-C cancels the
run between two rows and raises KeyboardInterrupt.  MemoryError when the
results cannot be stored.
)doc");
}

}  // namespace klystron_python
