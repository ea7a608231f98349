#pragma once
// What chooses the physics of a run beyond the 248 bytes of the classic
// parameter set, and the set with its settings as the one value that the
// parameter file, the window, the batch program, explore/ and the Python
// module pass around.  The run's options (threads, the literal or fast path,
// cancel: CalcOptions.h) never change a result and travel apart from it.
//
// Default-constructed settings are the classic model: a set with them runs
// exactly as the specified program and is saved as the plain 248 bytes.
//
// Every setting has one row in the table ModelSettingFields (ModelSettings.cpp):
// its tag in the parameter file, its batch option, its Python property, its
// menu item, its texts.  The file's trailer, the batch program's options and
// usage, the window's menu "Модель", the Python module and the summaries loop
// over the table, so a new setting is its member here, its row there and its
// use in the physics.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "CalcParams.h"

enum SpaceChargeModel : int32_t {
    SPACE_CHARGE_PERIOD = 0,  // the particles of one period only (the default)
    SPACE_CHARGE_TRAIN = 1,   // with the images of the neighbouring periods
    SPACE_CHARGE_DISKS = 2,   // charged disks in a conducting tunnel, with the neighbouring
                              // periods (DiskKernel.h)
};

struct CModelSettings {
    SpaceChargeModel m_nSpaceCharge = SPACE_CHARGE_PERIOD;
    // The relativistic beam (docs/physics.md): each particle's energy, velocity
    // and transit phase with its own γ, the space-charge field as in the beam
    // frame; m_dGamma0 is γ0 of the unperturbed beam (≥ 1; unused when off).
    bool m_bRelativistic = false;
    double m_dGamma0 = 1.0;
    // The disk field's geometry (SPACE_CHARGE_DISKS only): the tunnel radius
    // as the field sees it, βe·b/γ0 (relative units of z), and the beam's
    // fill of the tunnel, a/b (0 … 1].
    double m_dDiskTunnel = 1.0;
    double m_dDiskFill = 0.5;
    // An output gap at the end of the last drift: its AM (M·V2/V0, ≥ 0) and
    // phase (radians); the run then reports the electronic efficiency.
    bool m_bOutputGap = false;
    double m_dOutputModulation = 0.0;
    double m_dOutputPhase = 0.0;

    friend bool operator==(const CModelSettings&, const CModelSettings&) = default;
};

// The parameter set and the model settings it runs with.
struct CCalcInput {
    CCalcParams m_params;
    CModelSettings m_settings;
};

enum class SettingKind {
    Choice,  // one of named values, stored as int32 (an enum)
    Bool,    // off or on ("off"/"on" for the batch program, False/True in Python)
    Real,    // a finite real within [m_dMin, m_dMax]
};

// A named value of a Choice setting (and the "on" of a Bool one).  The texts
// are null for the default value: the classic model is not announced.
struct CSettingValue {
    const char* m_szName;     // for the batch program and Python: "train"
    int32_t m_nValue;         // the value the member and the file hold
    const char* m_szMenuRu;   // the checkable item of the menu "Модель" that selects it
    const char* m_szShownRu;  // the line of summaries: "Пространственный заряд соседних периодов …"
    const char* m_szTitleRu;  // added to graph titles in brackets: "цуг сгустков"
};

// Tags of the parameter file's records.  Tags with this bit may be skipped
// by a reader that does not know them (a setting that leaves the classic
// physics alone, such as a note for the window); a reader refuses a file with
// an unknown tag without it.
inline constexpr uint16_t SETTING_TAG_SKIPPABLE = 0x8000;

struct CModelSettingField {
    uint16_t m_nTag;            // file tag, unique, never reused; 0 is no tag
    const char* m_szOption;     // the batch program's option: "--space-charge"
    const char* m_szPython;     // the Python property and keyword: "space_charge"
    const char* m_szNameRu;     // in messages and summaries: "Пространственный заряд"
    const char* m_szUsageArg;   // the value in the usage text: "МОДЕЛЬ"
    const char* m_szUsageRu;    // the usage text, lines split by '\n'
    const char* m_szDoc;        // the Python property's docstring (English)
    SettingKind m_kind;
    std::span<const CSettingValue> m_values;  // Choice: every value, the default first; Bool:
                                              // off, on
    double m_dMin = 0.0;                      // Real: the allowed range, both ends included
    double m_dMax = 0.0;
    // The member as a number (the named value's m_nValue, 0 or 1, the real).
    double (*m_pfnGet)(const CModelSettings&) = nullptr;
    void (*m_pfnSet)(CModelSettings&, double) = nullptr;
};

// Every setting, in the order of files, usage, menu and Python.
std::span<const CModelSettingField> ModelSettingFields();
// The row of a file tag, the batch option or the Python name; null when none.
const CModelSettingField* FindModelSettingByTag(uint16_t nTag);
const CModelSettingField* FindModelSettingByOption(std::string_view option);
const CModelSettingField* FindModelSettingByPython(std::string_view name);

// Whether a setting holds its default value (that of CModelSettings{}), and
// that value.
bool IsDefaultSetting(const CModelSettingField& field, const CModelSettings& settings);
double DefaultSettingValue(const CModelSettingField& field);
// The named value of a Choice or Bool setting that `value` is; null for none
// (or for a Real setting).
const CSettingValue* FindSettingValue(const CModelSettingField& field, double value);
// Whether `value` is one the setting may hold (a named value, or a finite
// real within the range).
bool IsValidSettingValue(const CModelSettingField& field, double value);

// The value as the batch program and Python name it ("train", "on", "0.25").
std::string SettingValueText(const CModelSettingField& field, const CModelSettings& settings);
// The value of such a text; false with a Russian message after the option
// ("--space-charge images: ожидается period или train").
[[nodiscard]] bool ParseSettingValue(const CModelSettingField& field, std::string_view text,
                                     double* pValue, std::string& errorRu);

// The lines (each ending in '\n') that summaries print for the settings that
// are not the defaults; empty for the classic model.
std::string DescribeModelSettingsRu(const CModelSettings& settings);
// What graph titles add for those settings: " (цуг сгустков)"; empty for the
// classic model.
std::string ModelSettingsTitleRu(const CModelSettings& settings);
