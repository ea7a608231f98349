#include "ModelSettings.h"

#include <charconv>
#include <cmath>
#include <string>
#include <type_traits>

#include "NumberText.h"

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
    {"train", SPACE_CHARGE_TRAIN, "&Соседние периоды (цуг сгустков)",
     "Пространственный заряд соседних периодов (цуг сгустков)", "цуг сгустков"},
};

// Tags are never reused: a file keeps a setting's tag for good.
const CModelSettingField kSettings[] = {
    {1, "--space-charge", "space_charge", "Пространственный заряд", "МОДЕЛЬ",
     "пространственный заряд: period - частицы одного\n"
     "периода (по умолчанию), train - и соседних периодов\n"
     "(цуг сгустков); без параметра - как в файле",
     "The space-charge model runs of the set use unless told otherwise: 'period' (the\n"
     "particles of one period, the default) or 'train' (with the images of the\n"
     "neighbouring periods).  A parameter file keeps it after the 248 bytes of the set.",
     SettingKind::Choice, kSpaceChargeValues, 0.0, 0.0, &GetMember<&CModelSettings::m_nSpaceCharge>,
     &SetMember<&CModelSettings::m_nSpaceCharge>},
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
            errorRu = said + ": ожидается число (десятичная точка, например 0.5)";
            return false;
        }
        if (!IsValidSettingValue(field, value)) {
            errorRu = said + FormatPrintf(": допустимо от %g до %g", field.m_dMin, field.m_dMax);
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
        expected += k == 0 ? "" : k + 1 == field.m_values.size() ? " или " : ", ";
        expected += field.m_values[k].m_szName;
    }
    errorRu = said + ": ожидается " + expected;
    return false;
}

std::string DescribeModelSettingsRu(const CModelSettings& settings) {
    std::string text;
    for (const CModelSettingField& field : kSettings) {
        if (IsDefaultSetting(field, settings))
            continue;
        const CSettingValue* named = FindSettingValue(field, field.m_pfnGet(settings));
        if (named != nullptr && named->m_szShownRu != nullptr) {
            text += named->m_szShownRu;
        } else {
            // A real, or a named value without a line of its own.
            std::string name = field.m_szNameRu;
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
            text += std::string(" (") + named->m_szTitleRu + ")";
    }
    return text;
}
