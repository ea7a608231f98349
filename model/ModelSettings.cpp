#include "ModelSettings.h"

#include <charconv>
#include <cmath>
#include <string>
#include <type_traits>

#include "NumberText.h"
#include "i18n/Translate.h"

namespace {

// A member of CModelSettings as the table's number, whatever its type (an
// enum, bool, double).
template <auto pMember>
double GetMember(const CModelSettings& settings) {
    return static_cast<double>(settings.*pMember);
}

template <auto pMember>
void SetMember(CModelSettings& settings, double value) {
    using Member = std::remove_cvref_t<decltype(settings.*pMember)>;
    if constexpr (std::is_enum_v<Member>) {
        settings.*pMember = static_cast<Member>(static_cast<int32_t>(value));
    } else if constexpr (std::is_same_v<Member, bool>) {
        settings.*pMember = value != 0.0;
    } else {
        settings.*pMember = static_cast<Member>(value);
    }
}

constexpr CSettingValue kSpaceChargeValues[] = {
    {"period", SPACE_CHARGE_PERIOD, nullptr, nullptr, nullptr},
    {"train", SPACE_CHARGE_TRAIN, TrNoop("&Соседние периоды (цуг сгустков)"),
     TrNoop("Пространственный заряд соседних периодов (цуг сгустков)"), TrNoop("цуг сгустков")},
    {"disks", SPACE_CHARGE_DISKS, TrNoop("&Заряженные диски в канале"),
     TrNoop("Поле заряженных дисков в канале дрейфа с соседними периодами"), TrNoop("диски в канале")},
};

constexpr CSettingValue kRelativisticValues[] = {
    {"off", 0, nullptr, nullptr, nullptr},
    {"on", 1, TrNoop("&Релятивистский пучок"), TrNoop("Релятивистский пучок"), TrNoop("релятивистский")},
};

constexpr CSettingValue kOutputGapValues[] = {
    {"off", 0, nullptr, nullptr, nullptr},
    {"on", 1, TrNoop("&Выходной зазор (КПД)"), TrNoop("Выходной зазор после последней трубы дрейфа"), nullptr},
};

// Tags are never reused: a file keeps a setting's tag for good.
const CModelSettingField kSettings[] = {
    {1, "--space-charge", "space_charge", TrNoop("Пространственный заряд"), TrNoop("МОДЕЛЬ"),
     TrNoop("пространственный заряд: period - частицы одного\n"
     "периода (по умолчанию), train - и соседних периодов\n"
     "(цуг сгустков), disks - поле заряженных дисков в\n"
     "канале дрейфа с соседними периодами; без параметра -\n"
     "как в файле"),
     "The space-charge model runs of the set use unless told otherwise: 'period' (the\n"
     "particles of one period, the default), 'train' (with the images of the\n"
     "neighbouring periods) or 'disks' (the field of charged disks of the beam's\n"
     "radius in the drift tunnel, disk_tunnel and disk_fill, with the neighbouring\n"
     "periods).  A parameter file keeps it after the 248 bytes of the set.",
     SettingKind::Choice, kSpaceChargeValues, 0.0, 0.0, &GetMember<&CModelSettings::m_nSpaceCharge>,
     &SetMember<&CModelSettings::m_nSpaceCharge>},
    {2, "--relativistic", "relativistic", TrNoop("Релятивистский пучок"), "on|off",
     TrNoop("релятивистский пучок (энергия, скорость и масса\n"
     "частиц с γ; γ0 - --gamma0), по умолчанию off"),
     "Whether runs treat the beam relativistically: each particle's energy, velocity\n"
     "and longitudinal mass with its own gamma, the space-charge field as in the\n"
     "frame of the beam whose gamma is gamma0 (docs/physics.md).  False (the default)\n"
     "is the classic model.",
     SettingKind::Bool, kRelativisticValues, 0.0, 0.0,
     &GetMember<&CModelSettings::m_bRelativistic>, &SetMember<&CModelSettings::m_bRelativistic>},
    {3, "--gamma0", "gamma0", TrNoop("Лоренц-фактор пучка γ0"), "X",
     TrNoop("γ0 невозмущенного пучка для --relativistic on,\n"
     "1 … 100 (1 + V0/511 кВ; по умолчанию 1)"),
     "The Lorentz factor gamma0 = 1 + V0/(mc^2/e) of the unperturbed beam, 1 ... 100,\n"
     "for relativistic runs (1, the default, is the non-relativistic limit).",
     SettingKind::Real, {}, 1.0, 100.0, &GetMember<&CModelSettings::m_dGamma0>,
     &SetMember<&CModelSettings::m_dGamma0>},
    {4, "--disk-tunnel", "disk_tunnel", TrNoop("Радиус канала βe·b/γ0"), "X",
     TrNoop("радиус канала дрейфа для --space-charge disks,\n"
     "βe·b/γ0 в отн. ед. z, 0.01 … 100 (по умолчанию 1)"),
     "The drift tunnel's radius as the disk field sees it, betae*b/gamma0 (relative\n"
     "units of z), 0.01 ... 100, for space_charge='disks'.",
     SettingKind::Real, {}, 0.01, 100.0, &GetMember<&CModelSettings::m_dDiskTunnel>,
     &SetMember<&CModelSettings::m_dDiskTunnel>},
    {5, "--disk-fill", "disk_fill", TrNoop("Заполнение канала a/b"), "X",
     TrNoop("отношение радиусов пучка и канала a/b для\n"
     "--space-charge disks, 0.05 … 1 (по умолчанию 0.5)"),
     "The beam's fill of the tunnel, a/b, 0.05 ... 1, for space_charge='disks'.",
     SettingKind::Real, {}, 0.05, 1.0, &GetMember<&CModelSettings::m_dDiskFill>,
     &SetMember<&CModelSettings::m_dDiskFill>},
    {6, "--output-gap", "output_gap", TrNoop("Выходной зазор"), "on|off",
     TrNoop("выходной зазор после последней трубы дрейфа и\n"
     "электронный КПД в сводке, по умолчанию off"),
     "Whether an output gap follows the last drift tube; runs then report the\n"
     "electronic efficiency (the kinetic energy the particles give up in it over the\n"
     "beam's).",
     SettingKind::Bool, kOutputGapValues, 0.0, 0.0, &GetMember<&CModelSettings::m_bOutputGap>,
     &SetMember<&CModelSettings::m_bOutputGap>},
    {7, "--output-am", "output_am", TrNoop("Параметр АМ выходного зазора"), "X",
     TrNoop("параметр АМ выходного зазора M·V2/V0, 0 … 10\n"
     "(по умолчанию 0)"),
     "The output gap's AM parameter M*V2/V0, 0 ... 10.",
     SettingKind::Real, {}, 0.0, 10.0, &GetMember<&CModelSettings::m_dOutputModulation>,
     &SetMember<&CModelSettings::m_dOutputModulation>},
    {8, "--output-phase", "output_phase", TrNoop("Фаза выходного зазора"), "X",
     TrNoop("фаза выходного зазора, рад, −1000 … 1000\n"
     "(по умолчанию 0)"),
     "The output gap's phase (radians), -1000 ... 1000.",
     SettingKind::Real, {}, -1000.0, 1000.0, &GetMember<&CModelSettings::m_dOutputPhase>,
     &SetMember<&CModelSettings::m_dOutputPhase>},
};

// The shortest text that reads back to the same double.
std::string RealText(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

std::span<const CModelSettingField> ModelSettingFields() {
    return kSettings;
}

const CModelSettingField* FindModelSettingByTag(uint16_t nTag) {
    for (const CModelSettingField& field : kSettings) {
        if (field.m_nTag == nTag)
            return &field;
    }
    return nullptr;
}

const CModelSettingField* FindModelSettingByOption(std::string_view option) {
    for (const CModelSettingField& field : kSettings) {
        if (option == field.m_szOption)
            return &field;
    }
    return nullptr;
}

const CModelSettingField* FindModelSettingByPython(std::string_view name) {
    for (const CModelSettingField& field : kSettings) {
        if (name == field.m_szPython)
            return &field;
    }
    return nullptr;
}

bool IsDefaultSetting(const CModelSettingField& field, const CModelSettings& settings) {
    return field.m_pfnGet(settings) == DefaultSettingValue(field);
}

double DefaultSettingValue(const CModelSettingField& field) {
    return field.m_pfnGet(CModelSettings{});
}

const CSettingValue* FindSettingValue(const CModelSettingField& field, double value) {
    for (const CSettingValue& named : field.m_values) {
        if (value == named.m_nValue)
            return &named;
    }
    return nullptr;
}

bool IsValidSettingValue(const CModelSettingField& field, double value) {
    if (field.m_kind == SettingKind::Real)
        return std::isfinite(value) && value >= field.m_dMin && value <= field.m_dMax;
    return FindSettingValue(field, value) != nullptr;
}

std::string SettingValueText(const CModelSettingField& field, const CModelSettings& settings) {
    const double value = field.m_pfnGet(settings);
    if (const CSettingValue* named = FindSettingValue(field, value))
        return named->m_szName;
    return RealText(value);
}

bool ParseSettingValue(const CModelSettingField& field, std::string_view text, double* pValue,
                       std::string& errorRu) {
    const std::string said = std::string(field.m_szOption) + " " + std::string(text);
    if (field.m_kind == SettingKind::Real) {
        double value = 0.0;
        if (!ParseDouble(text, &value) || text.find_first_of(" \t") != std::string_view::npos) {
            errorRu = said + Tr(": ожидается число (десятичная точка, например 0.5)");
            return false;
        }
        if (!IsValidSettingValue(field, value)) {
            errorRu = said + FormatPrintf(Tr(": допустимо от %g до %g"), field.m_dMin, field.m_dMax);
            return false;
        }
        *pValue = value;
        return true;
    }
    std::string expected;
    for (size_t k = 0; k < field.m_values.size(); ++k) {
        if (text == field.m_values[k].m_szName) {
            *pValue = field.m_values[k].m_nValue;
            return true;
        }
        expected += k == 0 ? "" : k + 1 == field.m_values.size() ? Tr(" или ") : ", ";
        expected += field.m_values[k].m_szName;
    }
    errorRu = said + Tr(": ожидается ") + expected;
    return false;
}

std::string DescribeModelSettingsRu(const CModelSettings& settings) {
    std::string text;
    for (const CModelSettingField& field : kSettings) {
        if (IsDefaultSetting(field, settings))
            continue;
        const CSettingValue* named = FindSettingValue(field, field.m_pfnGet(settings));
        if (named != nullptr && named->m_szShownRu != nullptr) {
            text += Tr(named->m_szShownRu);
        } else {
            // A real, or a named value without a line of its own.
            std::string name = Tr(field.m_szNameRu);
            text += name + " = " + SettingValueText(field, settings);
        }
        text += '\n';
    }
    return text;
}

std::string ModelSettingsTitleRu(const CModelSettings& settings) {
    std::string text;
    for (const CModelSettingField& field : kSettings) {
        if (IsDefaultSetting(field, settings))
            continue;
        const CSettingValue* named = FindSettingValue(field, field.m_pfnGet(settings));
        if (named != nullptr && named->m_szTitleRu != nullptr)
            text += std::string(" (") + Tr(named->m_szTitleRu) + ")";
    }
    return text;
}
