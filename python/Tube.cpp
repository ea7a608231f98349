// The native half of klystron.Tube: the tube file's reader and writer, the
// check of a tube's ranges, its derived quantities, its normalised set and
// its run.  The Python class (klystron/__init__.py) holds the tube as
// attributes and hands it here as a dict with the attributes' names.

#include <pybind11/pybind11.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Bindings.h"
#include "i18n/Translate.h"
#include "model/NumberText.h"
#include "Results.h"
#include "cli/BatchTube.h"
#include "explore/FrequencyResponse.h"
#include "explore/TubeOptimise.h"
#include "files/TubeFile.h"
#include "model/BeamLoading.h"
#include "model/Calculation.h"
#include "model/DiskKernel.h"
#include "model/TubeDesign.h"
#include "model/PortableMath.h"

namespace klystron_python {
namespace {

struct CQuiet : IProgressSink {
    void SetRange(int32_t, int32_t) override {}
    void SetPos(int32_t) override {}
    void SetStatusText(std::string_view) override {}
};

double Real(const py::dict& d, const char* key) {
    py::handle value = d[key];
    if (py::isinstance<py::bool_>(value) || !(py::isinstance<py::float_>(value) ||
                                               py::isinstance<py::int_>(value))) {
        throw py::type_error(FormatPrintf(Tr("klystron.Tube: %s должно быть числом, а не %s"), key,
                                          std::string(py::str(py::repr(value))).c_str()));
    }
    return value.cast<double>();
}

int32_t Count(const py::dict& d, const char* key) {
    py::handle value = d[key];
    if (py::isinstance<py::bool_>(value) || !py::isinstance<py::int_>(value)) {
        throw py::type_error(FormatPrintf(Tr("klystron.Tube: %s должно быть целым (int), а не %s"), key,
                                          std::string(py::str(py::repr(value))).c_str()));
    }
    const long long n = value.cast<long long>();
    // Out-of-range counts are the check's to report; keep them out of range.
    return int32_t(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
}

bool Flag(const py::dict& d, const char* key) {
    py::handle value = d[key];
    if (!py::isinstance<py::bool_>(value)) {
        throw py::type_error(FormatPrintf(Tr("klystron.Tube: %s должно быть логическим (bool), а не %s"), key,
                                          std::string(py::str(py::repr(value))).c_str()));
    }
    return value.cast<bool>();
}

SpaceChargeModel SpaceChargeOf(const py::dict& d) {
    const std::string name = py::str(d["space_charge"]);
    for (SpaceChargeModel model : {SPACE_CHARGE_PERIOD, SPACE_CHARGE_TRAIN, SPACE_CHARGE_DISKS}) {
        if (name == TubeSpaceChargeName(model))
            return model;
    }
    throw py::value_error(FormatPrintf(Tr("klystron.Tube: space_charge = '%s': ожидается 'period', 'train' или 'disks'"),
                                       name.c_str()));
}

CTube TubeOf(const py::dict& d) {
    CTube tube;
    tube.m_dFrequency = Real(d, "frequency");
    tube.m_dBeamVoltage = Real(d, "beam_voltage");
    tube.m_dBeamCurrent = Real(d, "beam_current");
    tube.m_dBeamRadius = Real(d, "beam_radius");
    tube.m_dTunnelRadius = Real(d, "tunnel_radius");
    tube.m_nParticles = Count(d, "particles");
    tube.m_nPoints = Count(d, "points");
    tube.m_nHarmonics = Count(d, "harmonics");
    tube.m_nSpaceCharge = SpaceChargeOf(d);
    tube.m_bRelativistic = Flag(d, "relativistic");
    for (py::handle item : py::list(d["cavities"])) {
        const py::dict c = py::reinterpret_borrow<py::dict>(item);
        CTubeCavity cavity;
        cavity.m_dPosition = Real(c, "position");
        cavity.m_dGap = Real(c, "gap");
        cavity.m_bOutput = Flag(c, "output");
        cavity.m_bLoaded = !c["r_over_q"].is_none();
        if (cavity.m_bLoaded) {
            cavity.m_dROverQ = Real(c, "r_over_q");
            cavity.m_dQ = Real(c, "q");
            cavity.m_dQExt = c["q_ext"].is_none() ? 0.0 : Real(c, "q_ext");
            cavity.m_dResonance = Real(c, "resonance");
            cavity.m_nHarmonic = Count(c, "harmonic");
            cavity.m_dDrivePower = c["drive_power"].is_none() ? 0.0 : Real(c, "drive_power");
        } else {
            cavity.m_dVoltage = Real(c, "voltage");
            cavity.m_dPhase = Real(c, "phase");
        }
        tube.m_cavities.push_back(cavity);
    }
    return tube;
}

py::dict DictOf(const CTube& tube) {
    py::dict d;
    d["frequency"] = tube.m_dFrequency;
    d["beam_voltage"] = tube.m_dBeamVoltage;
    d["beam_current"] = tube.m_dBeamCurrent;
    d["beam_radius"] = tube.m_dBeamRadius;
    d["tunnel_radius"] = tube.m_dTunnelRadius;
    d["particles"] = tube.m_nParticles;
    d["points"] = tube.m_nPoints;
    d["harmonics"] = tube.m_nHarmonics;
    d["space_charge"] = TubeSpaceChargeName(tube.m_nSpaceCharge);
    d["relativistic"] = tube.m_bRelativistic;
    py::list cavities;
    for (const CTubeCavity& cavity : tube.m_cavities) {
        py::dict c;
        c["position"] = cavity.m_dPosition;
        c["gap"] = cavity.m_dGap;
        c["output"] = cavity.m_bOutput;
        const py::object none = py::none();
        c["voltage"] = cavity.m_bLoaded ? none : py::float_(cavity.m_dVoltage);
        c["phase"] = cavity.m_bLoaded ? none : py::float_(cavity.m_dPhase);
        c["r_over_q"] = cavity.m_bLoaded ? py::float_(cavity.m_dROverQ) : none;
        c["q"] = cavity.m_bLoaded ? py::float_(cavity.m_dQ) : none;
        c["q_ext"] = cavity.m_bLoaded && cavity.m_dQExt > 0.0 ? py::float_(cavity.m_dQExt) : none;
        c["resonance"] = cavity.m_bLoaded ? py::float_(cavity.m_dResonance) : none;
        c["harmonic"] = cavity.m_bLoaded ? py::int_(cavity.m_nHarmonic) : py::int_(1);
        c["drive_power"] =
            cavity.m_bLoaded && cavity.m_dDrivePower > 0.0 ? py::float_(cavity.m_dDrivePower) : none;
        cavities.append(c);
    }
    d["cavities"] = cavities;
    return d;
}

// A ValueError (klystron.TubeError) with the key, value, unit, range and line.
[[noreturn]] void RaiseTubeError(const std::string& message, const py::object& key,
                                 const py::object& value, const py::object& unit,
                                 const py::object& range, int line) {
    py::object type = py::module_::import("klystron").attr("TubeError");
    py::object error = type(message);
    error.attr("key") = key;
    error.attr("value") = value;
    error.attr("unit") = unit;
    error.attr("range") = range;
    error.attr("line") = line > 0 ? py::object(py::int_(line)) : py::object(py::none());
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

void Check(const CTube& tube) {
    CTubeViolation violation;
    if (CheckTube(tube, &violation)) return;
    char value[64];
    std::snprintf(value, sizeof value, "%.17g", violation.m_dValue);
    const std::string unit = violation.m_sUnit.empty() ? "" : " " + violation.m_sUnit;
    const std::string message = FormatPrintf(Tr("%s = %s%s вне диапазона: %s"),
                                             violation.m_sKey.c_str(), value, unit.c_str(),
                                             violation.m_sRange.c_str());
    RaiseTubeError(message, py::str(violation.m_sKey), py::float_(violation.m_dValue),
                   py::str(violation.m_sUnit), py::str(violation.m_sRange), 0);
}

[[noreturn]] void RaiseFileError(const CTubeFileError& error) {
    if (error.m_bViolation) {
        const CTubeViolation& v = error.m_violation;
        RaiseTubeError(error.m_sMessage, py::str(v.m_sKey), py::float_(v.m_dValue),
                       py::str(v.m_sUnit), py::str(v.m_sRange), error.m_nLine);
    }
    RaiseTubeError(error.m_sMessage, py::none(), py::none(), py::none(), py::none(),
                   error.m_nLine);
}

py::tuple Q(double value, const char* unit) { return py::make_tuple(value, unit); }

py::dict Describe(const CTube& tube) {
    const CTubeDerived d = DeriveTube(tube);
    py::dict out;
    out["omega"] = Q(d.m_dOmega, "rad/s");
    out["gamma0"] = Q(d.m_dGamma0, "");
    out["beta0"] = Q(d.m_dBeta0, "");
    out["velocity"] = Q(d.m_dVelocity, "m/s");
    out["beta_e"] = Q(d.m_dBetaE, "rad/m");
    out["perveance"] = Q(d.m_dPerveance, "A/V^1.5");
    out["plasma_omega"] = Q(d.m_dPlasmaOmega, "rad/s");
    out["plasma_freq"] = Q(d.m_dPlasmaFreq, "");
    out["reduction"] = Q(d.m_dReduction, "");
    out["coulomb_decay"] = Q(d.m_dCoulombDecay, "");
    out["disk_reduction"] = Q(d.m_dDiskReduction, "");
    out["disk_tunnel"] = Q(d.m_dDiskTunnel, "");
    out["disk_fill"] = Q(d.m_dDiskFill, "");
    out["disk_terms"] = Q(MakeDiskTerms(d.m_dDiskTunnel, d.m_dDiskFill).m_nTerms, "");
    out["reduced_plasma_wavelength"] = Q(d.m_dReducedPlasmaWavelength, "m");
    py::list cavities;
    for (size_t k = 0; k < tube.m_cavities.size(); ++k) {
        py::dict c;
        c["z"] = Q(d.m_adZ[k], "");
        c["coupling"] = Q(d.m_adCoupling[k], "");
        if (!tube.m_cavities[k].m_bLoaded)
            c["am"] = Q(d.m_adModulation[k], "");
        cavities.append(c);
    }
    out["cavities"] = cavities;
    py::list drifts;
    for (size_t k = 0; k + 1 < tube.m_cavities.size(); ++k) {
        py::dict c;
        c["length"] = Q(tube.m_cavities[k + 1].m_dPosition - tube.m_cavities[k].m_dPosition, "m");
        c["z"] = Q(d.m_adZ[k + 1] - d.m_adZ[k], "");
        drifts.append(c);
    }
    out["drifts"] = drifts;
    return out;
}

py::dict ReportOf(const CTubeReport& report) {
    py::dict out;
    py::list cavities;
    for (const CCavityReport& c : report.m_cavities) {
        py::dict item;
        item["voltage"] = c.m_dAmplitude;
        item["phase"] = c.m_dPhase;
        item["am"] = c.m_dModulation;
        item["induced_current"] = portable::Abs(c.m_induced);
        cavities.append(item);
    }
    out["cavities"] = cavities;
    out["broken"] = report.m_bBroken;
    out["beam_power"] = report.m_dBeamPower;
    if (report.m_bDriven) {
        out["drive_power"] = report.m_dDrivePower;
        out["input_power"] = report.m_dInputPower;
        out["gain_db"] = report.m_dGainDb;
    }
    if (report.m_bOutput) {
        out["beam_loss"] = report.m_dBeamLoss;
        out["output_power"] = report.m_dOutputPower;
        out["wall_loss"] = report.m_dWallLoss;
        out["electronic_efficiency"] = report.m_dElectronicEfficiency;
        out["circuit_efficiency"] = report.m_dCircuitEfficiency;
        out["total_efficiency"] = report.m_dEfficiency;
    }
    return out;
}

}  // namespace

void BindTube(py::module_& module) {
    module.def("_tube_parse", [](const std::string& text, const std::string& source) {
        CTube tube;
        CTubeFileError error;
        if (!ParseTubeText(text, source, tube, &error))
            RaiseFileError(error);
        return DictOf(tube);
    });
    module.def("_tube_read", [](const std::string& path) {
        CTube tube;
        CTubeFileError error;
        if (!ReadTubeFile(path, tube, &error)) {
            if (error.m_bUnreadable) {
                PyErr_SetString(PyExc_OSError, error.m_sMessage.c_str());
                throw py::error_already_set();
            }
            RaiseFileError(error);
        }
        return DictOf(tube);
    });
    module.def("_tube_check", [](const py::dict& d) { Check(TubeOf(d)); });
    module.def("_tube_text", [](const py::dict& d) {
        const CTube tube = TubeOf(d);
        Check(tube);
        return FormatTubeText(tube);
    });
    module.def("_tube_write", [](const std::string& path, const py::dict& d) {
        const CTube tube = TubeOf(d);
        Check(tube);
        if (!WriteTubeFile(path, tube)) {
            PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
            throw py::error_already_set();
        }
    });
    module.def("_tube_describe", [](const py::dict& d) {
        const CTube tube = TubeOf(d);
        Check(tube);
        return py::make_tuple(Describe(tube), DescribeTube(tube));
    });
    module.def("_tube_input", [](const py::dict& d) {
        const CTube tube = TubeOf(d);
        Check(tube);
        if (HasLoadedCavities(tube)) {
            throw py::value_error(
                Tr("klystron.Tube.params: у резонатора, заданного сопротивлением (r_over_q), напряжение "
                   "задает пучок в расчете: постоянного набора нет; используйте klystron.run(tube)"));
        }
        return CPyParams(TubeToInput(tube));
    });
    module.def("_tube_classic", [](const py::dict& d) -> py::object {
        const CTube tube = TubeOf(d);
        Check(tube);
        CCalcParams classic;
        std::string reason;
        if (!TubeToClassicParams(tube, classic, &reason))
            return py::str(reason);
        CCalcInput input;
        input.m_params = classic;
        return py::cast(CPyParams(input));
    });
    // (tube, [(kind, cavity 0-based, low, high)], objective, evaluations) →
    // (best tube, figure, evaluations); ValueError with the reason when the
    // settings cannot run.
    module.def("_tube_optimise", [](const py::dict& d, const py::list& variables,
                                    const std::string& objective, int32_t nEvaluations) {
        const CTube tube = TubeOf(d);
        Check(tube);
        CTubeOptimiseSettings settings;
        if (!ParseTubeObjective(objective, settings.m_nObjective) ||
            settings.m_nObjective == TUBE_BANDWIDTH) {
            throw py::value_error(FormatPrintf(Tr("optimise(tube): objective должно быть 'efficiency', 'gain' "
                                                  "или 'output-power', а не '%s'"),
                                               objective.c_str()));
        }
        for (py::handle item : variables) {
            const py::tuple t = py::reinterpret_borrow<py::tuple>(item);
            CTubeVariable variable;
            variable.m_nKind = TubeVariableKind(t[0].cast<int32_t>());
            variable.m_nCavity = t[1].cast<int32_t>();
            variable.m_dLow = t[2].cast<double>();
            variable.m_dHigh = t[3].cast<double>();
            settings.m_variables.push_back(variable);
        }
        settings.m_nEvaluations = nEvaluations;
        const std::string problem = CheckTubeOptimise(tube, settings);
        if (!problem.empty())
            throw py::value_error("optimise(tube): " + problem);
        CTubeOptimiseResult result;
        {
            py::gil_scoped_release release;
            result = OptimiseTube(tube, settings);
        }
        return py::make_tuple(DictOf(result.m_best), result.m_dBest, result.m_nEvaluations);
    });
    // The frequency response: the drive frequency swept (explore/FrequencyResponse.h),
    // each point a whole run with the gap voltages from the beam.
    module.def(
        "_tube_frequency_response",
        [](const py::dict& d, const std::optional<double>& start, const std::optional<double>& stop,
           int64_t points, const std::optional<int64_t>& threads) {
            const CTube tube = TubeOf(d);
            Check(tube);
            if (!HasFrequencyResponse(tube))
                throw py::value_error(
                    Tr("frequency_response: у лампы нет частотной характеристики: ее первый резонатор "
                       "должен быть задан сопротивлением и возбуждаться (r_over_q, q_ext, drive_power), "
                       "а последний быть нагруженным выходным зазором (output = true, q_ext)"));
            double low = 0, high = 0;
            DefaultResponseRange(tube, &low, &high);
            low = start.value_or(low);
            high = stop.value_or(high);
            if (!(low > 0) || !std::isfinite(low) || !std::isfinite(high))
                throw py::value_error(Tr("frequency_response: start и stop должны быть конечными "
                                         "частотами выше 0 Гц"));
            if (points < 1 || points > 100000)
                throw py::value_error(FormatPrintf(Tr("frequency_response: points должно быть 1 … 100000, а не %lld"),
                                                   static_cast<long long>(points)));
            if (points > 1 && !(high > low))
                throw py::value_error(Tr("frequency_response: stop должно быть больше start"));
            std::vector<CFrequencyPoint> swept;
            bool bOk = false;
            {
                py::gil_scoped_release release;
                bOk = SweepFrequency(tube, low, high, int32_t(points), ParseThreads(threads), swept);
            }
            if (!bOk)
                throw std::bad_alloc();
            const auto column = [&swept](double CFrequencyPoint::*field) {
                py::array_t<double> a(py::ssize_t(swept.size()));
                auto out = a.mutable_unchecked<1>();
                for (size_t i = 0; i < swept.size(); ++i)
                    out(py::ssize_t(i)) = swept[i].*field;
                return a;
            };
            py::array_t<bool> broken(py::ssize_t(swept.size()));
            auto b = broken.mutable_unchecked<1>();
            for (size_t i = 0; i < swept.size(); ++i)
                b(py::ssize_t(i)) = swept[i].m_bBroken;
            const CResponseFigures f = AnalyseResponse(swept);
            py::dict figures;
            figures["valid"] = f.m_bValid;
            figures["peak_gain_db"] = f.m_dPeakGainDb;
            figures["peak_frequency"] = f.m_dPeakFrequency;
            figures["peak_output_power"] = f.m_dPeakOutputPower;
            figures["low_edge"] = f.m_dLowEdge;
            figures["high_edge"] = f.m_dHighEdge;
            figures["bandwidth"] = f.m_dBandwidth;
            figures["band_open"] = f.m_bBandOpen;
            return py::make_tuple(column(&CFrequencyPoint::m_dFrequency),
                                  column(&CFrequencyPoint::m_dGainDb),
                                  column(&CFrequencyPoint::m_dOutputPower),
                                  column(&CFrequencyPoint::m_dEfficiency),
                                  column(&CFrequencyPoint::m_dElectronicEfficiency), broken,
                                  figures);
        },
        py::arg("tube"), py::arg("start"), py::arg("stop"), py::arg("points"), py::arg("threads"));
    module.def(
        "_tube_run",
        [](const py::dict& d, const std::optional<int64_t>& threads) {
            const CTube tube = TubeOf(d);
            Check(tube);
            const CCalcInput input = TubeToInput(tube);
            const CTubeDerived derived = DeriveTube(tube);
            CCalcResults results;
            CTubeReport report;
            CQuiet quiet;
            CCalcOptions options;
            options.m_nThreads = ParseThreads(threads);
            const bool bLoaded = HasLoadedCavities(tube);
            {
                py::gil_scoped_release release;
                if (bLoaded)
                    (void)RunTube(tube, results, report, quiet, options);
                else
                    (void)RunCalculation(input, results, quiet, options);
            }
            if (results.m_bOutOfMemory) {
                FreeResults(results);
                throw std::bad_alloc();
            }
            CPyResults py = MakePyResults(input, results);
            return py::make_tuple(py::cast(std::move(py)), 1.0 / derived.m_dBetaE,
                                  tube.m_cavities.front().m_dPosition,
                                  bLoaded ? py::object(ReportOf(report)) : py::object(py::none()));
        },
        py::arg("tube"), py::arg("threads"));
}

}  // namespace klystron_python
