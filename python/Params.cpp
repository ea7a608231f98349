// klystron.Params: the parameter set with Pythonic names, its limits check,
// the parameter file, pickling, equality and repr, all driven by one table of
// fields.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bindings.h"
#include "Instances.h"
#include "files/ParamFile.h"
#include "i18n/Translate.h"
#include "model/NumberText.h"
#include "model/ModelSettings.h"
#include "model/ParamFields.h"

namespace klystron_python {
namespace {

enum class FieldKind { Count, Real, Table };

// The Python face of a field: its name, kind, limits, meaning and place in
// the set all come from the model's table of fields (model/ParamFields.h).
struct CField {
    const char* m_szName;  // the Python name
    ParamField m_field;
    const char* m_szMeaning;  // what it is, with its unit; the range and default are added
};

// The fields in the order of the program's parameter set; the constructor's
// keywords, the properties, repr and the pickled state all follow it.
const std::vector<CField> kFields = [] {
    std::vector<CField> fields;
    for (const CParamFieldInfo& info : ParamFields())
        fields.push_back({info.m_szPython, info.m_field, info.m_szMeaning});
    return fields;
}();

FieldKind KindOf(const CField& field) {
    const CParamFieldInfo& info = ParamFieldInfo(field.m_field);
    if (info.m_bPerTube)
        return FieldKind::Table;
    return info.m_kind == ParamKind::Count ? FieldKind::Count : FieldKind::Real;
}

const CField& FieldOf(ParamField field) {
    for (const CField& f : kFields) {
        if (f.m_field == field)
            return f;
    }
    return kFields[0];
}

// The property's docstring: meaning, range and default from the model's tables.
std::string FieldDoc(const CField& field) {
    const CParamFieldInfo& info = ParamFieldInfo(field.m_field);
    CCalcParams defaults;
    SetDefaultParams(defaults);
    const auto number = [](double value) { return std::string(py::str(py::float_(value))); };
    std::string doc = std::string(field.m_szMeaning) + ": ";
    if (info.m_kind == ParamKind::Count) {
        doc += std::to_string(int64_t(info.m_dMin)) + " … " + std::to_string(int64_t(info.m_dMax)) +
               ", default " + std::to_string(*CountField(defaults, field.m_field));
    } else {
        doc += info.m_kind == ParamKind::Finite ? "any finite number"
                                                : number(info.m_dMin) + " … " + number(info.m_dMax);
        doc += ", default " + number(*RealField(defaults, field.m_field, 0));
    }
    doc += ".";
    if (info.m_bPerTube) {
        doc += "\nA writable NumPy view of the nine columns: " + std::string(field.m_szName) +
               "[k] is drift tube k + 1.  Assign nine numbers to set them all.";
    }
    doc += "\nThe program's name: \"" + std::string(info.m_szNameRu) + "\".";
    return doc;
}

CPyParams DefaultParams() {
    CPyParams p;
    SetDefaultParams(p.m_params);
    return p;
}

bool IsComplex(py::handle value) {
    if (PyComplex_Check(value.ptr()))
        return true;
    return py::isinstance(value, py::module_::import("numpy").attr("complexfloating"));
}

py::object LimitErrorType() {
    return py::module_::import("klystron._core").attr("LimitError");
}

py::object GetField(const CField& field, py::object self) {
    CCalcParams& params = self.cast<CPyParams&>().m_params;
    switch (KindOf(field)) {
        case FieldKind::Count:
            return py::int_(*CountField(params, field.m_field));
        case FieldKind::Real:
            return py::float_(*RealField(params, field.m_field, 0));
        case FieldKind::Table:
            break;
    }
    // A view of the set's own memory that keeps the set alive.
    return py::array_t<double>({MAX_DRIFT_TUBES}, {sizeof(double)},
                               RealField(params, field.m_field, 0), self);
}

void SetField(const CField& field, CCalcParams& params, py::handle value) {
    switch (KindOf(field)) {
        case FieldKind::Count:
            // Any integer (numpy's too), but not a bool or a float.
            if (!PyIndex_Check(value.ptr()) || py::isinstance<py::bool_>(value)) {
                throw py::type_error(FormatPrintf(Tr("%s должно быть целым (int), а не %s"), field.m_szName,
                                                  std::string(py::str(value.get_type().attr("__name__"))).c_str()));
            }
            {
                const int64_t nValue =
                    py::int_(py::reinterpret_borrow<py::object>(value)).cast<int64_t>();
                if (nValue < INT32_MIN || nValue > INT32_MAX) {
                    throw py::value_error(FormatPrintf(Tr("%s должно быть 32-битным целым"), field.m_szName));
                }
                *CountField(params, field.m_field) = static_cast<int32_t>(nValue);
            }
            return;
        case FieldKind::Real:
            if (IsComplex(value)) {
                throw py::type_error(FormatPrintf(Tr("%s должно быть вещественным числом, а не комплексным"), field.m_szName));
            }
            if (py::isinstance<py::bool_>(value) ||
                !(py::isinstance<py::float_>(value) || py::isinstance<py::int_>(value) ||
                  py::hasattr(value, "__float__"))) {
                throw py::type_error(FormatPrintf(Tr("%s должно быть вещественным числом, а не %s"), field.m_szName,
                                                  std::string(py::str(value.get_type().attr("__name__"))).c_str()));
            }
            *RealField(params, field.m_field, 0) =
                py::float_(py::reinterpret_borrow<py::object>(value));
            return;
        case FieldKind::Table:
            break;
    }
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value)) {
        throw py::type_error(FormatPrintf(Tr("%s должно быть девятью числами"), field.m_szName));
    }
    // Integers and reals only: a complex table would lose its imaginary part,
    // booleans and texts are no numbers.
    const auto given = py::array::ensure(value);
    if (!given || std::string_view("iuf").find(given.dtype().kind()) == std::string_view::npos) {
        throw py::type_error(given ? FormatPrintf(Tr("%s должно быть девятью вещественными числами, а не массивом %s"),
                                                  field.m_szName, std::string(py::str(given.dtype())).c_str())
                                   : FormatPrintf(Tr("%s должно быть девятью вещественными числами"), field.m_szName));
    }
    const auto table = py::array_t<double, py::array::forcecast>::ensure(given);
    if (!table) {
        throw py::type_error(FormatPrintf(Tr("%s должно быть девятью числами"), field.m_szName));
    }
    if (table.ndim() != 1 || table.size() != MAX_DRIFT_TUBES) {
        throw py::value_error(FormatPrintf(Tr("%s должно содержать девять чисел, по одному на трубу дрейфа (дана форма %s)"),
                                           field.m_szName, std::string(py::str(py::tuple(table.attr("shape")))).c_str()));
    }
    const auto values = table.unchecked<1>();
    for (int k = 0; k < MAX_DRIFT_TUBES; ++k) {
        *RealField(params, field.m_field, k) = values(k);
    }
}

// Shortest text that reads back to the same double, as Python's repr.
std::string RealText(double value) {
    return std::string(py::str(py::repr(py::float_(value))));
}

int Columns(const CField& field) {
    return KindOf(field) == FieldKind::Table ? MAX_DRIFT_TUBES : 1;
}

std::string Repr(const CPyParams& full) {
    const CCalcParams& params = full.m_params;
    std::string text = "klystron.Params(";
    bool bFirst = true;
    for (const CField& field : kFields) {
        text += bFirst ? "" : ", ";
        bFirst = false;
        text += field.m_szName;
        text += '=';
        if (KindOf(field) == FieldKind::Count) {
            text += std::to_string(*CountField(params, field.m_field));
            continue;
        }
        const bool bTable = KindOf(field) == FieldKind::Table;
        text += bTable ? "[" : "";
        for (int k = 0; k < Columns(field); ++k) {
            text += (k ? ", " : "") + RealText(*RealField(params, field.m_field, k));
        }
        text += bTable ? "]" : "";
    }
    // The settings that are not the defaults, as keywords that give them back.
    for (const CModelSettingField& setting : ModelSettingFields()) {
        if (!IsDefaultSetting(setting, full.m_settings)) {
            text += std::string(", ") + setting.m_szPython + "=" +
                    std::string(py::repr(SettingValue(setting, full.m_settings)));
        }
    }
    return text + ")";
}

void ApplyKeywords(CPyParams& params, const py::dict& keywords) {
    for (const auto& [key, value] : keywords) {
        const std::string name = py::str(key);
        if (const CModelSettingField* setting = FindModelSettingByPython(name)) {
            SetSetting(*setting, params.m_settings, value);
            continue;
        }
        const CField* found = nullptr;
        for (const CField& field : kFields) {
            if (name == field.m_szName)
                found = &field;
        }
        if (!found) {
            throw py::type_error(FormatPrintf(Tr("Params() получил неизвестный именованный аргумент '%s'"), name.c_str()));
        }
        SetField(*found, params.m_params, value);
    }
}

py::dict State(const CPyParams& full) {
    py::dict state;
    for (const CField& field : kFields) {
        if (KindOf(field) == FieldKind::Table) {
            py::list values;
            for (int k = 0; k < MAX_DRIFT_TUBES; ++k) {
                values.append(*RealField(full.m_params, field.m_field, k));
            }
            state[field.m_szName] = values;
        } else {
            state[field.m_szName] = GetField(field, py::cast(full));
        }
    }
    for (const CModelSettingField& setting : ModelSettingFields())
        state[setting.m_szPython] = SettingValue(setting, full.m_settings);
    return state;
}

// Two numbers of a set are the same when they are equal or both not a number.
bool SameNumber(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool Equal(const CPyParams& a, const CPyParams& b) {
    if (!(a.m_settings == b.m_settings))
        return false;
    for (const CField& field : kFields) {
        if (KindOf(field) == FieldKind::Count) {
            if (*CountField(a.m_params, field.m_field) != *CountField(b.m_params, field.m_field))
                return false;
            continue;
        }
        for (int k = 0; k < Columns(field); ++k) {
            if (!SameNumber(*RealField(a.m_params, field.m_field, k),
                            *RealField(b.m_params, field.m_field, k)))
                return false;
        }
    }
    return true;
}

// A path as Python gives it (str, bytes or os.PathLike): the bytes the file
// system takes, the name for OSError (os.fsdecode: undecodable bytes as
// surrogates) and a text for messages (those bytes as \x escapes).
struct CPyPath {
    std::filesystem::path m_path;
    py::object m_name;
    std::string m_shown;
};

CPyPath PathOf(py::handle value) {
    const py::module_ os = py::module_::import("os");
    const py::object given = os.attr("fspath")(value);  // TypeError for anything else
    CPyPath path;
    path.m_path = std::filesystem::path(std::string(py::bytes(os.attr("fsencode")(given))));
    path.m_name = os.attr("fsdecode")(given);
    path.m_shown = py::str(path.m_name.attr("encode")("utf-8", "backslashreplace").attr("decode")(
        "utf-8"));
    return path;
}

[[noreturn]] void RaiseFileError(int nErrno, const std::string& message, const CPyPath& path) {
    // OSError(errno, text, filename) becomes FileNotFoundError and its kin.
    py::object error =
        py::module_::import("builtins").attr("OSError")(nErrno, message, path.m_name);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// The batch program's rules: a file that cannot be read, a short file, a file
// whose settings after the set are unknown or damaged, and a set outside the
// limits are refused as a whole.
CPyParams ReadParams(py::handle given) {
    const CPyPath path = PathOf(given);
    CPyParams full;
    SetDefaultParams(full.m_params);
    const CParamLoad load = LoadParameterFile(path.m_path, full);
    switch (load.m_nResult) {
        case ParamLoadResult::Ok:
            return full;
        case ParamLoadResult::Unreadable:
            RaiseFileError(load.m_nErrno, path.m_shown + ": " + load.m_reasonRu, path);
        case ParamLoadResult::Refused:
            throw py::value_error(path.m_shown + ": " + load.m_reasonRu);
        case ParamLoadResult::OutsideLimits:
            break;
    }
    RaiseLimitError(load.m_violation, path.m_shown + ": ");
}

void WriteParams(const CPyParams& full, py::handle given) {
    const CPyPath path = PathOf(given);
    CheckLimits(full.m_params, path.m_shown + ": ");
    errno = 0;
    if (!WriteParameterFile(path.m_path, full)) {
        const int nErrno = errno;
        RaiseFileError(nErrno, path.m_shown + Tr(": не удается записать файл"), path);
    }
}

}  // namespace

py::object SettingValue(const CModelSettingField& field, const CModelSettings& settings) {
    const double value = field.m_pfnGet(settings);
    switch (field.m_kind) {
        case SettingKind::Choice:
            return py::str(SettingValueText(field, settings));
        case SettingKind::Bool:
            return py::bool_(value != 0.0);
        case SettingKind::Real:
            break;
    }
    return py::float_(value);
}

void SetSetting(const CModelSettingField& field, CModelSettings& settings, py::handle value) {
    const std::string name = field.m_szPython;
    double dValue = 0.0;
    switch (field.m_kind) {
        case SettingKind::Choice: {
            std::string expected;
            for (size_t k = 0; k < field.m_values.size(); ++k) {
                expected += k == 0 ? "" : k + 1 == field.m_values.size() ? Tr(" или ") : ", ";
                expected += std::string("'") + field.m_values[k].m_szName + "'";
            }
            if (!py::isinstance<py::str>(value)) {
                throw py::type_error(FormatPrintf(Tr("%s должно быть %s, а не %s"), name.c_str(), expected.c_str(),
                                                  std::string(py::str(value.get_type().attr("__name__"))).c_str()));
            }
            const std::string text = value.cast<std::string>();
            const CSettingValue* found = nullptr;
            for (const CSettingValue& named : field.m_values) {
                if (text == named.m_szName)
                    found = &named;
            }
            if (found == nullptr)
                throw py::value_error(FormatPrintf(Tr("%s должно быть %s, а не '%s'"), name.c_str(), expected.c_str(), text.c_str()));
            dValue = found->m_nValue;
            break;
        }
        case SettingKind::Bool:
            if (!py::isinstance<py::bool_>(value))
                throw py::type_error(FormatPrintf(Tr("%s должно быть True или False"), name.c_str()));
            dValue = value.cast<bool>() ? 1.0 : 0.0;
            break;
        case SettingKind::Real:
            if (py::isinstance<py::bool_>(value) || IsComplex(value) ||
                !PyNumber_Check(value.ptr()) || PyUnicode_Check(value.ptr())) {
                throw py::type_error(FormatPrintf(Tr("%s должно быть вещественным числом, а не %s"), name.c_str(),
                                                  std::string(py::str(value.get_type().attr("__name__"))).c_str()));
            }
            dValue = py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
            if (!IsValidSettingValue(field, dValue)) {
                throw py::value_error(FormatPrintf(Tr("%s должно быть числом %s … %s, а не %s"), name.c_str(),
                                                   RealText(field.m_dMin).c_str(), RealText(field.m_dMax).c_str(),
                                                   RealText(dValue).c_str()));
            }
            break;
    }
    field.m_pfnSet(settings, dValue);
}

CPyParams WithSettings(const CPyParams& params, const py::kwargs& settings, const char* function) {
    CPyParams changed = params;
    for (const auto& [key, value] : settings) {
        const std::string name = py::str(key);
        const CModelSettingField* setting = FindModelSettingByPython(name);
        if (setting == nullptr) {
            throw py::type_error(FormatPrintf(Tr("%s() получил неизвестный именованный аргумент '%s'"), function, name.c_str()));
        }
        if (!value.is_none())
            SetSetting(*setting, changed.m_settings, value);
    }
    return changed;
}

int32_t ParseThreads(const std::optional<int64_t>& threads) {
    if (!threads)
        return 0;
    if (*threads < 1 || *threads > MAX_CALC_THREADS) {
        throw py::value_error(FormatPrintf(Tr("threads должно быть 1 … %d или None, а не %lld"), MAX_CALC_THREADS,
                                           static_cast<long long>(*threads)));
    }
    return static_cast<int32_t>(*threads);
}

void CheckLimits(const CCalcParams& params, const std::string& prefix) {
    CLimitViolation violation{};
    if (!CheckParamLimits(params, &violation)) {
        RaiseLimitError(violation, prefix);
    }
}

void RaiseLimitError(const CLimitViolation& violation, const std::string& prefix) {
    const CField& field = FieldOf(violation.m_field);
    py::object error = LimitErrorType()(prefix + DescribeViolationRu(violation));
    error.attr("field") = field.m_szName;
    error.attr("tube") =
        violation.m_nColumn >= 0 ? py::object(py::int_(violation.m_nColumn + 1)) : py::none();
    error.attr("value") = violation.m_bInteger
                              ? py::object(py::int_(static_cast<int64_t>(violation.m_dValue)))
                              : py::object(py::float_(violation.m_dValue));
    if (violation.m_bHasRange) {
        error.attr("range") = violation.m_bInteger
                                  ? py::make_tuple(static_cast<int64_t>(violation.m_dMin),
                                                   static_cast<int64_t>(violation.m_dMax))
                                  : py::make_tuple(violation.m_dMin, violation.m_dMax);
    } else {
        error.attr("range") = py::none();
    }
    PyErr_SetObject(LimitErrorType().ptr(), error.ptr());
    throw py::error_already_set();
}

void BindParams(py::module_& module) {
    py::object limitError = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "klystron.LimitError",
        "A parameter set outside the program's limits (a ValueError).\n\n"
        "str() is the program's own message (Russian), naming the field and its range.\n\n"
        "Attributes\n----------\n"
        "field : str\n    The Python name, e.g. 'am'.\n"
        "tube : int or None\n    1 … 9 for the tables, else None.\n"
        "value : int or float\n    The value outside the limits.\n"
        "range : tuple or None\n    (low, high), both included; None for lengths and phases,\n"
        "    which only must be finite numbers.\n\n"
        "Examples\n--------\n"
        ">>> try:\n"
        "...     klystron.Params(particles=5).check()\n"
        "... except klystron.LimitError as error:\n"
        "...     print(error.field, error.value, error.range)\n"
        "particles 5 (12, 500)\n",
        PyExc_ValueError, nullptr));
    module.attr("LimitError") = limitError;

    py::class_<CPyParams> params(module, "Params", ValueOnNew<CPyParams, &DefaultParams>(),
                                 R"doc(
The parameter set of one calculation.

Params() holds the program's defaults; keywords set fields, as in
Params(resonators=4, points=100).  Every field is a property: the four counts
and the two beam parameters as numbers, the tables am, length and phase as
writable NumPy views of their nine columns (one per drift tube; column k is
drift tube k + 1).  Assigning a field stores it unchecked, as the program's
dialog does; check() (and run(), write()) test the limits.

Examples
--------
>>> params = klystron.Params(resonators=4, points=100)
>>> params.length[:3] = [3.0, 4.25, 2.5]
>>> params.resonators, params.length[:3].tolist(), params.space_charge
(4, [3.0, 4.25, 2.5], 'period')
>>> params == params.copy()
True
)doc");
    // The package's name, so that signatures, repr and pickles say klystron.Params.
    params.attr("__module__") = "klystron";
    params.def(
        "_init",
        [](CPyParams& self, py::args positional, py::kwargs keywords) {
            if (!positional.empty()) {
                const long long nGiven = static_cast<long long>(positional.size());
                throw py::type_error(FormatPrintf(
                    TrN("Params() принимает поля только как именованные аргументы, например "
                        "Params(particles=100), а не %lld позиционный аргумент",
                        "Params() принимает поля только как именованные аргументы, например "
                        "Params(particles=100), а не %lld позиционных аргумента",
                        "Params() принимает поля только как именованные аргументы, например "
                        "Params(particles=100), а не %lld позиционных аргументов",
                        nGiven),
                    nGiven));
            }
            CPyParams p = DefaultParams();
            ApplyKeywords(p, keywords);
            self = p;
        },
        "Params(**fields): the defaults, with the fields given changed.");
    AliasMethod(params, "__init__", "_init");
    // pybind keeps the pointer of a docstring: these live as long as the process.
    static std::deque<std::string> docs;
    for (const CField& field : kFields) {
        docs.push_back(FieldDoc(field));
        params.def_property(
            field.m_szName, [&field](py::object self) { return GetField(field, self); },
            [&field](CPyParams& p, py::object value) { SetField(field, p.m_params, value); },
            docs.back().c_str());
    }
    // The model settings, from their table (model/ModelSettings.h).
    for (const CModelSettingField& setting : ModelSettingFields()) {
        params.def_property(
            setting.m_szPython,
            [&setting](const CPyParams& p) { return SettingValue(setting, p.m_settings); },
            [&setting](CPyParams& p, py::object value) {
                SetSetting(setting, p.m_settings, value);
            },
            setting.m_szDoc);
    }
    params.def(
        "check", [](const CPyParams& p) { CheckLimits(p.m_params); },
        "Checks every limit in the program's order and raises LimitError for the first field\n"
        "outside its range; returns None when the set is within the limits.\n\n"
        "Examples\n--------\n"
        ">>> klystron.Params().check()\n"
        ">>> klystron.Params(harmonics=0).check()\n"
        "Traceback (most recent call last):\n"
        "    ...\n"
        "klystron.LimitError: ...\n");
    params.def_static("read", &ReadParams, py::arg("path"), R"doc(
Reads a parameter file (.lwf, 248 bytes) and returns the set it holds, with
the model settings kept after the set (the defaults when the file keeps none).

Raises OSError (FileNotFoundError, PermissionError, …) when the file cannot be
read, ValueError when it is shorter than 248 bytes or what follows the set is
unknown or damaged, LimitError when it holds values outside the limits; the
messages are the program's own.

Examples
--------
>>> klystron.Params(points=50).write("set.lwf")
>>> klystron.Params.read("set.lwf").points
50
)doc");
    params.def("write", &WriteParams, py::arg("path"), R"doc(
Writes the set as a parameter file (.lwf, 248 bytes, all nine columns; a set
whose model settings are not the defaults gets the program's trailer of
settings after them, as for space_charge='train').

The set is checked first (LimitError, nothing written).  The bytes go to a new
file beside the target that replaces it only when complete, so a failure
(OSError) leaves an existing file as it was.

Examples
--------
>>> import os
>>> klystron.Params(space_charge="train").write("train.lwf")
>>> os.path.getsize("train.lwf"), klystron.Params.read("train.lwf").space_charge
(264, 'train')
)doc");
    params.def(
        "copy", [](const CPyParams& p) { return p; },
        "A copy of the set.\n\n"
        "Examples\n--------\n"
        ">>> params = klystron.Params()\n"
        ">>> other = params.copy()\n"
        ">>> other.am[0] = 0.9\n"
        ">>> float(params.am[0]), float(other.am[0])\n"
        "(0.4, 0.9)\n");
    params.def("__copy__", [](const CPyParams& p) { return p; });
    params.def("__deepcopy__", [](const CPyParams& p, py::dict) { return p; });
    params.def("to_dict", &State,
               "The fields as a dict of numbers and lists, in the set's order, with the\n"
               "space-charge model; Params(**params.to_dict()) is the same set.\n\n"
               "Examples\n--------\n"
               ">>> klystron.Params().to_dict()[\"resonators\"]\n"
               "2\n"
               ">>> klystron.Params(**klystron.Params(points=40).to_dict()).points\n"
               "40\n");
    params.def(
        "__eq__", [](const CPyParams& a, const CPyParams& b) { return Equal(a, b); },
        py::is_operator());
    params.def("__eq__", [](const CPyParams&, py::object) {
        return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    });
    params.def("__repr__", &Repr);
    params.attr("__hash__") = py::none();
    params.def("__getstate__", &State);
    params.def("_setstate", [](CPyParams& self, py::handle state) {
        if (!py::isinstance<py::dict>(state))
            throw py::type_error(Tr("это не состояние klystron.Params"));
        CPyParams p = DefaultParams();
        ApplyKeywords(p, py::reinterpret_borrow<py::dict>(state));
        self = p;
    });
    AliasMethod(params, "__setstate__", "_setstate");
    BindReduce(params);
    params.attr("settings") = [] {
        py::tuple names(ModelSettingFields().size());
        for (size_t i = 0; i < ModelSettingFields().size(); ++i) {
            names[i] = ModelSettingFields()[i].m_szPython;
        }
        return names;
    }();
    params.attr("fields") = [] {
        py::tuple names(kFields.size());
        for (size_t i = 0; i < kFields.size(); ++i) {
            names[i] = kFields[i].m_szName;
        }
        return names;
    }();
}

}  // namespace klystron_python
