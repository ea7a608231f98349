#include "BatchOptions.h"

#include <cmath>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "graphs/GraphKinds.h"
#include "graphs/PictureFormats.h"
#include "model/CalcOptions.h"
#include "model/ModelSettings.h"
#include "model/NumberText.h"
#include "model/ParamFields.h"
#include "i18n/Translate.h"

namespace {

bool ParseNumericValue(const CParamFieldInfo& option, std::string_view value,
                       CParamChange& change, std::string& error) {
    change.m_option = std::string(option.m_szOption) + " " + std::string(value);
    change.m_field = option.m_field;
    change.m_nColumn = -1;
    change.m_nValue = 0;
    change.m_dValue = 0.0;
    std::string_view number = value;
    if (option.m_bPerTube) {
        const size_t equals = value.find('=');
        int32_t nTube = 0;
        if (equals == std::string_view::npos ||
            !ParseStrictInt(value.substr(0, equals), &nTube)) {
            error = change.m_option + Tr(": ожидается K=X, K - номер трубы дрейфа от 1 до 9");
            return false;
        }
        if (nTube < 1 || nTube > MAX_DRIFT_TUBES) {
            error = change.m_option + Tr(": номер трубы дрейфа должен быть от 1 до 9");
            return false;
        }
        change.m_nColumn = nTube - 1;
        number = value.substr(equals + 1);
    }
    // A value is the number alone: no blank before or after it.
    if (option.m_kind == ParamKind::Count) {
        if (!ParseStrictInt(number, &change.m_nValue)) {
            error = change.m_option + Tr(": ожидается целое число");
            return false;
        }
        return true;
    }
    switch (ParseStrictDouble(number, &change.m_dValue)) {
        case StrictNumber::Ok:
            return true;
        case StrictNumber::OutOfRange:
            error = change.m_option + Tr(": число вне диапазона чисел double");
            return false;
        case StrictNumber::NotANumber:
            break;
    }
    error = change.m_option + Tr(": ожидается число (десятичная точка, например 0.5)");
    return false;
}

// One of the words of an option ("--graph velocity"); the error lists them all.
template <class T>
bool ParseWord(std::string_view option, std::string_view value,
               std::span<const std::pair<std::string_view, T>> words, T& result,
               std::string& error) {
    std::string expected;
    size_t nWord = 0;
    for (const auto& [word, meaning] : words) {
        if (value == word) {
            result = meaning;
            return true;
        }
        expected += nWord == 0 ? "" : nWord + 1 == words.size() ? Tr(" или ") : ", ";
        expected += word;
        ++nWord;
    }
    error = std::string(option) + " " + std::string(value) + Tr(": ожидается ") + expected;
    return false;
}

template <class T>
bool ParseWord(std::string_view option, std::string_view value,
               std::initializer_list<std::pair<std::string_view, T>> words, T& result,
               std::string& error) {
    return ParseWord(option, value, std::span(words.begin(), words.size()), result, error);
}

// The words of --graph: one per graph kind.
std::vector<std::pair<std::string_view, GraphKind>> GraphWords() {
    std::vector<std::pair<std::string_view, GraphKind>> words;
    for (const CGraphKindDef& kind : GraphKinds()) {
        words.emplace_back(kind.m_szName, kind.m_kind);
    }
    return words;
}

// Text of the description column of --help, wrapped after commas only, so
// that a listed word stays with what follows it, into lines of at most
// `width` characters (a longer piece stands alone), each indented to the
// column and ended by a line end.
std::string WrapHelpColumn(std::string_view text, size_t width) {
    const auto length = [](std::string_view s) {
        size_t n = 0;
        for (const char c : s)
            n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // one per UTF-8 character
        return n;
    };
    std::string out;
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t cut = rest.size();
        if (length(rest) > width) {
            // The longest run of pieces ending after a comma that fits, or
            // the first piece when none does.
            cut = std::string_view::npos;
            for (size_t comma = rest.find(", "); comma != std::string_view::npos;
                 comma = rest.find(", ", comma + 1)) {
                if (cut != std::string_view::npos && length(rest.substr(0, comma + 1)) > width)
                    break;
                cut = comma + 1;
            }
            if (cut == std::string_view::npos)
                cut = rest.size();
        }
        if (!out.empty())
            out += std::string(28, ' ');
        out.append(rest.substr(0, cut)).append("\n");
        rest.remove_prefix(cut);
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
    }
    return out;
}

// --graph in --help: every kind's word with what it shows, the default marked.
std::string GraphUsage() {
    std::string text = Tr("график для рисунков: ");
    size_t nKind = 0;
    for (const CGraphKindDef& kind : GraphKinds()) {
        text += nKind++ == 0 ? "" : ", ";
        text += std::string(kind.m_szName) + " (" + Tr(kind.m_szHelpRu) +
                (kind.m_kind == DEFAULT_GRAPH_KIND ? Tr(", по умолчанию)") : ")");
    }
    return Tr("  --graph ВИД               ") + WrapHelpColumn(text, 57);
}

// The size written as --size takes it: "600x414".
std::string SizeText(int32_t w, int32_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// The lines of --size and of one option per picture format in --help.
std::string PictureUsage() {
    const auto line = [](std::string_view option, std::string_view text) {
        std::string out = "  " + std::string(option);
        // The description column starts at character 28 (ФАЙЛ, ШxВ: 2 bytes a letter).
        size_t nChars = 0;
        for (const char c : out)
            nChars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        out += std::string(nChars < 28 ? 28 - nChars : 1, ' ');
        return out.append(text).append("\n");
    };
    std::string usage =
        line(Tr("--size ШxВ"), Tr("размер рисунков в пикселях, по умолчанию ") +
                               SizeText(DEFAULT_PICTURE_WIDTH, DEFAULT_PICTURE_HEIGHT));
    for (const CPictureFormatDef& format : PictureFormats()) {
        usage += line("--" + std::string(format.m_szName) + Tr(" ФАЙЛ"), Tr(format.m_szBatchHelp));
    }
    return usage;
}

bool ParsePictureSize(std::string_view value, CBatchOptions& options, std::string& error) {
    const size_t x = value.find_first_of("xX");
    int32_t w = 0, h = 0;
    if (x == std::string_view::npos || x == 0 || x + 1 == value.size() ||
        value.substr(0, x).find_first_not_of("0123456789") != std::string_view::npos ||
        value.substr(x + 1).find_first_not_of("0123456789") != std::string_view::npos ||
        !ParseInt(value.substr(0, x), &w) || !ParseInt(value.substr(x + 1), &h)) {
        error = "--size " + std::string(value) +
                Tr(": ожидается ШИРИНАxВЫСОТА в пикселях, например ") +
                SizeText(DEFAULT_PICTURE_WIDTH, DEFAULT_PICTURE_HEIGHT);
        return false;
    }
    if (w == 0 || h == 0) {
        error = "--size " + std::string(value) + Tr(": стороны рисунка от 1 пикселя");
        return false;
    }
    if (w > MAX_PICTURE_SIDE || h > MAX_PICTURE_SIDE) {
        error = "--size " + std::string(value) + Tr(": сторона рисунка не более ") +
                std::to_string(MAX_PICTURE_SIDE) + Tr(" пикселей");
        return false;
    }
    options.m_nPictureWidth = w;
    options.m_nPictureHeight = h;
    return true;
}

// Binary files never go to standard output ("-" is standard output only
// for the text tables); a file named "-" is written as ./-.
std::string RefuseDash(std::string_view name) {
    return std::string(name) +
           Tr(" -: стандартный вывод только для таблиц CSV; файл с именем \"-\" задается как ./-");
}

}  // namespace

bool ParseBatchOptions(int argc, const char* const* argv, CBatchOptions& options,
                       std::string& error) {
    bool bOptionsEnded = false;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (bOptionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (options.m_paramFile) {
                error =
                    Tr("лишний аргумент ") + std::string(arg) + Tr(": допускается один файл параметров");
                return false;
            }
            options.m_paramFile = std::string(arg);
            continue;
        }
        if (arg == "--") {
            bOptionsEnded = true;
            continue;
        }
        // --name=value and --name value are the same.
        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        if (const size_t equals = arg.find('='); equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
        }
        auto takeValue = [&](std::string_view& value) {
            if (inlineValue) {
                value = *inlineValue;
                return true;
            }
            if (a + 1 >= argc) {
                error = std::string(name) + Tr(": не задано значение");
                return false;
            }
            value = argv[++a];
            return true;
        };
        auto noValue = [&]() {
            if (inlineValue)
                error = std::string(name) + Tr(": значение не допускается");
            return !inlineValue;
        };

        if (name == "--help" || name == "-h") {
            if (!noValue())
                return false;
            options.m_bHelp = true;
        } else if (name == "--version") {
            if (!noValue())
                return false;
            options.m_bVersion = true;
        } else if (name == "--quiet") {
            if (!noValue())
                return false;
            options.m_bQuiet = true;
        } else if (name == "--threads") {
            std::string_view value;
            if (!takeValue(value))
                return false;
            options.m_nThreads = ParseThreadCount(std::string(value).c_str());
            if (options.m_nThreads == 0) {
                error = "--threads " + std::string(value) + Tr(": ожидается целое число от 1 до ") +
                        std::to_string(MAX_CALC_THREADS);
                return false;
            }
        } else if (const CModelSettingField* setting = FindModelSettingByOption(name)) {
            std::string_view value;
            CSettingChange change{setting, 0.0};
            if (!takeValue(value) ||
                !ParseSettingValue(*setting, value, &change.m_dValue, error))
                return false;
            options.m_settingChanges.push_back(change);
        } else if (name == "--describe") {
            if (!noValue())
                return false;
            options.m_bDescribe = true;
        } else if (name == "--frequency-sweep") {
            std::string_view value;
            if (!takeValue(value))
                return false;
            // FMIN:FMAX:N, 0 < FMIN ≤ FMAX (Hz), 1 ≤ N ≤ 100000.
            const size_t first = value.find(':');
            const size_t second = first == std::string_view::npos ? first : value.find(':', first + 1);
            CBatchOptions::CFrequencySweep sweep;
            if (second == std::string_view::npos ||
                !ParseDouble(value.substr(0, first), &sweep.m_dLow) ||
                !ParseDouble(value.substr(first + 1, second - first - 1), &sweep.m_dHigh) ||
                !ParseStrictInt(value.substr(second + 1), &sweep.m_nPoints) ||
                !(sweep.m_dLow > 0.0 && sweep.m_dLow <= sweep.m_dHigh &&
                  std::isfinite(sweep.m_dHigh)) ||
                sweep.m_nPoints < 1 || sweep.m_nPoints > 100000) {
                error = std::string(name) + Tr(": ожидается FMIN:FMAX:N (Гц), 0 < FMIN ≤ FMAX, "
                                            "N = 1 … 100000: ") + std::string(value);
                return false;
            }
            options.m_frequencySweep = sweep;
        } else if (name == "--tube-optimise" || name == "--tube-vary") {
            std::string_view value;
            if (!takeValue(value))
                return false;
            if (name == "--tube-vary")
                options.m_tubeVariables.emplace_back(value);
            else
                options.m_tubeObjective = std::string(value);
        } else if (name == "--tube-evaluations") {
            std::string_view value;
            if (!takeValue(value))
                return false;
            if (!ParseStrictInt(value, &options.m_nTubeEvaluations) ||
                options.m_nTubeEvaluations < 1 || options.m_nTubeEvaluations > 1000000) {
                error = std::string(name) + " " + std::string(value) +
                        Tr(": ожидается целое число от 1 до 1000000");
                return false;
            }
        } else if (name == "--tube") {
            std::string_view value;
            if (!takeValue(value))
                return false;
            if (value.empty()) {
                error = std::string(name) + Tr(": не задано имя файла");
                return false;
            }
            options.m_tubeFile = std::string(value);
        } else if (name == "--csv" || name == "--save-params") {
            std::string_view value;
            if (!takeValue(value))
                return false;
            if (value.empty()) {
                error = std::string(name) + Tr(": не задано имя файла");
                return false;
            }
            if (name == "--save-params" && value == "-") {
                error = RefuseDash(name);
                return false;
            }
            (name == "--csv" ? options.m_csvFile : options.m_saveParamsFile) = std::string(value);
        } else if (const CPictureFormatDef* format =
                       name.starts_with("--") ? FindPictureFormat(name.substr(2)) : nullptr) {
            // --bmp, --png, --emf: one option per picture format.
            std::string_view value;
            if (!takeValue(value))
                return false;
            if (value.empty()) {
                error = std::string(name) + Tr(": не задано имя файла");
                return false;
            }
            if (value == "-") {
                error = RefuseDash(name);
                return false;
            }
            options.m_pictureFiles[size_t(format->m_id)] = std::string(value);
        } else if (name == "--graph") {
            std::string_view value;
            const auto words = GraphWords();
            if (!takeValue(value) ||
                !ParseWord(name, value, std::span<const std::pair<std::string_view, GraphKind>>(words),
                           options.m_graphKind, error))
                return false;
        } else if (name == "--size") {
            std::string_view value;
            if (!takeValue(value) || !ParsePictureSize(value, options, error))
                return false;
        } else if (const ExploreOptionParse parsed =
                       ParseExploreOption(name, takeValue, noValue, options.m_explore, error);
                   parsed != ExploreOptionParse::NotMine) {
            if (parsed == ExploreOptionParse::Failed)
                return false;
        } else {
            const CParamFieldInfo* option = nullptr;
            for (const CParamFieldInfo& candidate : ParamFields()) {
                if (candidate.m_szOption == name)
                    option = &candidate;
            }
            if (option == nullptr) {
                error = Tr("неизвестный параметр ") + std::string(name) + Tr(" (справка: --help)");
                return false;
            }
            std::string_view value;
            if (!takeValue(value))
                return false;
            CParamChange change;
            if (!ParseNumericValue(*option, value, change, error))
                return false;
            options.m_changes.push_back(change);
        }
    }
    return true;
}

void ApplyChanges(const std::vector<CParamChange>& changes, CCalcParams& params) {
    for (const CParamChange& change : changes) {
        if (int32_t* count = CountField(params, change.m_field))
            *count = change.m_nValue;
        else
            *RealField(params, change.m_field, change.m_nColumn) = change.m_dValue;
    }
}

void ApplySettingChanges(const std::vector<CSettingChange>& changes, CCalcInput& input) {
    for (const CSettingChange& change : changes)
        change.m_pField->m_pfnSet(input.m_settings, change.m_dValue);
}

const CParamChange* FindChange(const std::vector<CParamChange>& changes, ParamField field,
                               int nColumn) {
    const CParamChange* found = nullptr;
    for (const CParamChange& change : changes) {
        if (change.m_field == field && change.m_nColumn == nColumn)
            found = &change;
    }
    return found;
}

// The usage lines of the parameter options: "  --particles N             число крупных частиц, 12 … 500".
std::string ParameterUsage() {
    std::string text;
    for (const CParamFieldInfo& field : ParamFields()) {
        const char* value = field.m_bPerTube ? "K=X" : field.m_kind == ParamKind::Count ? "N" : "X";
        std::string line = FormatPrintf("  %-26s", (std::string(field.m_szOption) + " " + value).c_str());
        line += Tr(field.m_szUsageRu);
        if (field.m_kind == ParamKind::Count)
            line += FormatPrintf(", %.0f … %.0f", field.m_dMin, field.m_dMax);
        else if (field.m_kind == ParamKind::Real)
            line += FormatPrintf(", %g … %g", field.m_dMin, field.m_dMax);
        text += line + "\n";
    }
    return text;
}

// The usage lines of the model settings: the option and its value padded to
// 26 characters (not bytes: the values are named in Russian), the text's
// further lines under its first.
std::string SettingsUsage() {
    std::string text;
    for (const CModelSettingField& field : ModelSettingFields()) {
        std::string head = std::string("  ") + field.m_szOption + " " + Tr(field.m_szUsageArg);
        size_t nChars = 0;
        for (const char c : head)
            nChars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        head.append(nChars < 28 ? 28 - nChars : 1, ' ');
        text += head;
        for (const char* p = Tr(field.m_szUsageRu); *p != '\0'; ++p) {
            text += *p;
            if (*p == '\n')
                text += std::string(28, ' ');
        }
        text += '\n';
    }
    return text;
}

std::string BatchUsage() {
    return Tr("Использование: klystron-batch [параметры] [ФАЙЛ.lwf]\n"
           "Расчет группировки электронного пучка в многорезонаторном клистроне.\n"
           "\n"
           "  ФАЙЛ.lwf                  начать с этого файла параметров вместо значений по "
           "умолчанию\n")
           + ParameterUsage() +
           Tr("                            K = 1 … 9; параметры повторяемы\n"
           "  --csv ФАЙЛ                все строки выборки в CSV (\"-\" - стандартный вывод)\n"
           "  --save-params ФАЙЛ        записать набор параметров после изменений (.lwf);\n"
           "                            с --tube - равносильный классический набор\n"
           "  --tube ФАЙЛ.toml          рассчитать клистрон, описанный в единицах СИ\n"
           "                            (examples/tubes/); в CSV - и столбцы z_m, I1_A …\n"
           "  --describe                с --tube: вывести производные величины с единицами\n"
           "  --frequency-sweep FMIN:FMAX:N\n"
           "                            с --tube: частотная характеристика (N частот\n"
           "                            возбуждения, Гц): усиление, выходная мощность, КПД\n"
           "  --tube-optimise ЦЕЛЬ      с --tube: оптимизировать резонаторы: gain (дБ),\n"
           "                            output-power (Вт), bandwidth (полоса -1 дБ по\n"
           "                            --frequency-sweep) или efficiency (электронный КПД\n"
           "                            выходного зазора); вывод - лучший файл клистрона\n"
           "  --tube-vary ВИД:K:ОТ:ДО   переменная: frequency (Гц), q, position (м),\n"
           "                            voltage (В) или phase (рад) резонатора K; повторяема\n"
           "  --tube-evaluations N      число расчетов, по умолчанию 200\n")
           + GraphUsage() + PictureUsage() + SettingsUsage() +
           Tr("  --threads N               число потоков расчета, 1 … 256 (по умолчанию\n"
           "                            KLYSTRON_THREADS, иначе по объему расчета)\n"
           "  --quiet                   без индикатора хода расчета\n"
           "  --help, --version\n"
           "\n") +
           BatchExploreUsage() +
           Tr("\n"
           "Числа записываются с десятичной точкой. Без --csv, --save-params и рисунков\n"
           "выводится сводка: наибольшие амплитуды гармоник и коэффициента выхода. С одним\n"
           "--save-params расчет не выполняется.\n"
           "Коды завершения: 0 - успех, 2 - неверный вызов или параметры вне допустимых\n"
           "пределов, 3 - файл не удается прочитать или записать, 4 - недостаточно памяти.\n");
}
