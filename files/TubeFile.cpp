#include "TubeFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <toml++/toml.h>

#include "FileWrite.h"
#include "i18n/Translate.h"
#include "model/NumberText.h"

namespace {

// The shortest text that reads back to the same double, in %g's choice of
// fixed or scientific form: "0.0008", "3000", "2.856e+09".
std::string Plain(double value) {
    char text[40];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general);
    return std::string(text, result.ptr);
}

std::string Shortest(double value) {
    // The shortest text that reads back to the same double, as TOML writes a
    // float (a digit after the point when there is no exponent).
    std::string out = Plain(value);
    if (out.find_first_of(".en") == std::string::npos)
        out += ".0";
    return out;
}

// Collects the first error with its place.
class CReader {
public:
    CReader(std::string_view sourceName, CTubeFileError* error)
        : m_sourceName(sourceName), m_pError(error) {}

    bool Fail(int nLine, const std::string& text) {
        if (m_pError != nullptr) {
            m_pError->m_nLine = nLine;
            m_pError->m_sMessage = std::string(m_sourceName) + ":" +
                                   (nLine > 0 ? std::to_string(nLine) + ": " : std::string(" ")) +
                                   text;
        }
        return false;
    }

    static int LineOf(const toml::node& node) { return int(node.source().begin.line); }

    // Every key of the table must be one of the known ones.
    bool OnlyKnown(const toml::table& table, const std::string& prefix,
                   std::initializer_list<std::string_view> known) {
        for (const auto& [key, node] : table) {
            bool bKnown = false;
            for (std::string_view name : known)
                bKnown = bKnown || key.str() == name;
            if (!bKnown)
                return Fail(LineOf(node), FormatPrintf(Tr("неизвестный ключ %s%s"), prefix.c_str(),
                                                        std::string(key.str()).c_str()));
        }
        return true;
    }

    // A real number (a TOML integer or float) under key; required or not.
    bool Real(const toml::table& table, const std::string& prefix, const char* key,
              const char* unit, bool bRequired, double& out, int nTableLine) {
        const toml::node* node = table.get(key);
        const std::string name = prefix + key;
        if (node == nullptr) {
            if (!bRequired)
                return true;
            return Fail(nTableLine, FormatPrintf(Tr("нет ключа %s (%s)"), name.c_str(), unit));
        }
        m_lines[name] = LineOf(*node);
        if (const auto* f = node->as_floating_point()) {
            out = f->get();
        } else if (const auto* i = node->as_integer()) {
            out = double(i->get());
        } else {
            return Fail(LineOf(*node), FormatPrintf(Tr("%s должен быть числом (%s)"), name.c_str(), unit));
        }
        return true;
    }

    bool Integer(const toml::table& table, const std::string& prefix, const char* key,
                 int32_t& out) {
        const toml::node* node = table.get(key);
        if (node == nullptr)
            return true;
        const std::string name = prefix + key;
        m_lines[name] = LineOf(*node);
        const auto* i = node->as_integer();
        if (i == nullptr)
            return Fail(LineOf(*node), FormatPrintf(Tr("%s должен быть целым числом"), name.c_str()));
        if (i->get() < INT32_MIN || i->get() > INT32_MAX)
            return Fail(LineOf(*node), FormatPrintf(Tr("%s = %lld вне диапазона"), name.c_str(),
                                                     (long long)i->get()));
        out = int32_t(i->get());
        return true;
    }

    bool Boolean(const toml::table& table, const std::string& prefix, const char* key,
                 bool& out) {
        const toml::node* node = table.get(key);
        if (node == nullptr)
            return true;
        const std::string name = prefix + key;
        m_lines[name] = LineOf(*node);
        const auto* b = node->as_boolean();
        if (b == nullptr)
            return Fail(LineOf(*node), FormatPrintf(Tr("%s должен быть true или false"), name.c_str()));
        out = b->get();
        return true;
    }

    const toml::table* Table(const toml::table& root, const char* key, bool bRequired,
                             bool& bOk) {
        const toml::node* node = root.get(key);
        if (node == nullptr) {
            if (bRequired)
                bOk = Fail(0, FormatPrintf(Tr("нет таблицы [%s]"), key));
            return nullptr;
        }
        const toml::table* table = node->as_table();
        if (table == nullptr)
            bOk = Fail(LineOf(*node), FormatPrintf(Tr("%s должен быть таблицей [%s]"), key, key));
        return table;
    }

    int Line(const std::string& key) const {
        const auto it = m_lines.find(key);
        if (it != m_lines.end())
            return it->second;
        // A cavity's key without its own line: the line of its table.
        const auto dot = key.find("].");
        if (dot != std::string::npos) {
            const auto table = m_lines.find(key.substr(0, dot + 1));
            if (table != m_lines.end())
                return table->second;
        }
        return 0;
    }

    std::map<std::string, int> m_lines;

private:
    std::string_view m_sourceName;
    CTubeFileError* m_pError;
};

bool ParseSpaceCharge(std::string_view text, SpaceChargeModel& model) {
    for (SpaceChargeModel m : {SPACE_CHARGE_PERIOD, SPACE_CHARGE_TRAIN, SPACE_CHARGE_DISKS}) {
        if (text == TubeSpaceChargeName(m)) {
            model = m;
            return true;
        }
    }
    return false;
}

// The keys of a cavity given by its impedance.  The loaded Q comes from q
// (with q_ext when the cavity is coupled out), or from q_ext and q0:
// 1/Q = 1/q_ext + 1/q0; q0 alone is a cavity without coupling.
bool ReadLoadedCavity(CReader& reader, const toml::table& table, const std::string& prefix,
                      int line, CTubeCavity& cavity) {
    for (const char* key : {"voltage", "phase"}) {
        if (table.get(key) != nullptr) {
            return reader.Fail(CReader::LineOf(*table.get(key)),
                               FormatPrintf(Tr("%s%s не допускается вместе с %sr_over_q: "
                                               "напряжение резонатора, заданного сопротивлением, "
                                               "задает пучок"),
                                            prefix.c_str(), key, prefix.c_str()));
        }
    }
    double q0 = 0.0;
    bool bOk = reader.Real(table, prefix, "r_over_q", "Ω", true, cavity.m_dROverQ, line) &&
               reader.Real(table, prefix, "frequency", "Hz", true, cavity.m_dResonance, line) &&
               reader.Real(table, prefix, "q_ext", "", false, cavity.m_dQExt, line) &&
               reader.Real(table, prefix, "drive_power", "W", false, cavity.m_dDrivePower, line) &&
               reader.Integer(table, prefix, "harmonic", cavity.m_nHarmonic);
    if (!bOk)
        return false;
    const bool bQ = table.get("q") != nullptr;
    const bool bQ0 = table.get("q0") != nullptr;
    if (bQ && bQ0) {
        return reader.Fail(CReader::LineOf(*table.get("q0")),
                           FormatPrintf(Tr("%sq0 не допускается вместе с %sq: задайте "
                                           "нагруженную добротность (q, с q_ext) или q_ext и q0"),
                                        prefix.c_str(), prefix.c_str()));
    }
    if (!bQ && !bQ0)
        return reader.Fail(line, FormatPrintf(Tr("нет ключа %sq (нагруженная добротность) или %sq0"),
                                              prefix.c_str(), prefix.c_str()));
    if (bQ)
        return reader.Real(table, prefix, "q", "", true, cavity.m_dQ, line);
    if (!reader.Real(table, prefix, "q0", "", true, q0, line))
        return false;
    if (!(std::isfinite(q0) && q0 > 0.0)) {
        return reader.Fail(reader.Line(prefix + "q0"),
                           FormatPrintf(Tr("%s = %s%s вне диапазона: %s"), (prefix + "q0").c_str(),
                                        Plain(q0).c_str(), "", "> 0"));
    }
    cavity.m_dQ = cavity.m_dQExt > 0.0 ? 1.0 / (1.0 / cavity.m_dQExt + 1.0 / q0) : q0;
    return true;
}

}  // namespace

const char* TubeSpaceChargeName(SpaceChargeModel model) {
    switch (model) {
        case SPACE_CHARGE_PERIOD:
            return "period";
        case SPACE_CHARGE_TRAIN:
            return "train";
        case SPACE_CHARGE_DISKS:
            return "disks";
    }
    return "period";
}

bool ParseTubeText(std::string_view text, std::string_view sourceName, CTube& tubeOut,
                   CTubeFileError* error) {
    CReader reader(sourceName, error);
    toml::table root;
    try {
        root = toml::parse(text, sourceName);
    } catch (const toml::parse_error& e) {
        return reader.Fail(int(e.source().begin.line), std::string(e.description()));
    }
    CTube tube;
    bool bOk = reader.OnlyKnown(root, "", {"frequency", "beam", "tunnel", "cavity", "model"});
    bOk = bOk && reader.Real(root, "", "frequency", "Hz", true, tube.m_dFrequency, 0);
    const toml::table* beam = bOk ? reader.Table(root, "beam", true, bOk) : nullptr;
    if (bOk) {
        const int line = CReader::LineOf(*beam);
        bOk = reader.OnlyKnown(*beam, "beam.", {"voltage", "current", "radius"}) &&
              reader.Real(*beam, "beam.", "voltage", "V", true, tube.m_dBeamVoltage, line) &&
              reader.Real(*beam, "beam.", "current", "A", true, tube.m_dBeamCurrent, line) &&
              reader.Real(*beam, "beam.", "radius", "m", true, tube.m_dBeamRadius, line);
    }
    const toml::table* tunnel = bOk ? reader.Table(root, "tunnel", true, bOk) : nullptr;
    if (bOk) {
        bOk = reader.OnlyKnown(*tunnel, "tunnel.", {"radius"}) &&
              reader.Real(*tunnel, "tunnel.", "radius", "m", true, tube.m_dTunnelRadius,
                          CReader::LineOf(*tunnel));
    }
    if (bOk) {
        const toml::node* node = root.get("cavity");
        const toml::array* cavities = node != nullptr ? node->as_array() : nullptr;
        if (node == nullptr) {
            bOk = reader.Fail(0, FormatPrintf(Tr("нет таблиц [[cavity]] (2 … %d)"),
                                              int(MAX_TUBE_CAVITIES)));
        } else if (cavities == nullptr || !cavities->is_array_of_tables()) {
            bOk = reader.Fail(CReader::LineOf(*node), Tr("cavity должен быть таблицами [[cavity]]"));
        } else {
            for (size_t k = 0; bOk && k < cavities->size(); ++k) {
                const toml::table& table = *(*cavities)[k].as_table();
                const std::string prefix = "cavity[" + std::to_string(k + 1) + "].";
                const int line = CReader::LineOf(table);
                reader.m_lines["cavity[" + std::to_string(k + 1) + "]"] = line;
                CTubeCavity cavity;
                bOk = reader.OnlyKnown(table, prefix,
                                       {"position", "gap", "voltage", "phase", "output",
                                        "r_over_q", "q", "q_ext", "q0", "frequency", "harmonic",
                                        "drive_power"}) &&
                      reader.Real(table, prefix, "position", "m", true, cavity.m_dPosition, line) &&
                      reader.Real(table, prefix, "gap", "m", true, cavity.m_dGap, line) &&
                      reader.Boolean(table, prefix, "output", cavity.m_bOutput);
                cavity.m_bLoaded = bOk && table.get("r_over_q") != nullptr;
                if (bOk && !cavity.m_bLoaded) {
                    bOk = reader.Real(table, prefix, "voltage", "V", true, cavity.m_dVoltage,
                                      line) &&
                          reader.Real(table, prefix, "phase", "rad", false, cavity.m_dPhase, line);
                    for (const char* key :
                         {"q", "q_ext", "q0", "frequency", "harmonic", "drive_power"}) {
                        if (bOk && table.get(key) != nullptr) {
                            bOk = reader.Fail(CReader::LineOf(*table.get(key)),
                                              FormatPrintf(Tr("%s%s требует %sr_over_q (резонатор, "
                                                              "заданный сопротивлением)"),
                                                           prefix.c_str(), key, prefix.c_str()));
                        }
                    }
                } else if (bOk) {
                    bOk = ReadLoadedCavity(reader, table, prefix, line, cavity);
                }                tube.m_cavities.push_back(cavity);
                if (!bOk)
                    break;
                if (k == 0)
                    reader.m_lines["cavity"] = line;
            }
        }
    }
    const toml::table* model = bOk ? reader.Table(root, "model", false, bOk) : nullptr;
    if (bOk && model != nullptr) {
        bOk = reader.OnlyKnown(*model, "model.",
                               {"particles", "points", "harmonics", "space_charge",
                                "relativistic"}) &&
              reader.Integer(*model, "model.", "particles", tube.m_nParticles) &&
              reader.Integer(*model, "model.", "points", tube.m_nPoints) &&
              reader.Integer(*model, "model.", "harmonics", tube.m_nHarmonics) &&
              reader.Boolean(*model, "model.", "relativistic", tube.m_bRelativistic);
        if (bOk) {
            if (const toml::node* node = model->get("space_charge")) {
                const auto* name = node->as_string();
                if (name == nullptr || !ParseSpaceCharge(name->get(), tube.m_nSpaceCharge)) {
                    bOk = reader.Fail(CReader::LineOf(*node),
                                      Tr("model.space_charge должен быть \"period\", \"train\" "
                                         "или \"disks\""));
                }
            }
        }
    }
    if (!bOk)
        return false;
    CTubeViolation violation;
    if (!CheckTube(tube, &violation)) {
        std::string value = Plain(violation.m_dValue);
        if (violation.m_sKey.rfind("model.", 0) == 0 || violation.m_sKey == "cavity")
            value = std::to_string(int64_t(violation.m_dValue));
        if (violation.m_sKey.size() > 7 &&
            violation.m_sKey.compare(violation.m_sKey.size() - 7, 7, ".output") == 0) {
            return reader.Fail(reader.Line(violation.m_sKey),
                               FormatPrintf(Tr("%s = true не допускается: %s"),
                                            violation.m_sKey.c_str(), violation.m_sRange.c_str()));
        }
        const std::string unit = violation.m_sUnit.empty() ? "" : " " + violation.m_sUnit;
        if (error != nullptr) {
            error->m_bViolation = true;
            error->m_violation = violation;
        }
        return reader.Fail(reader.Line(violation.m_sKey),
                           FormatPrintf(Tr("%s = %s%s вне диапазона: %s"), violation.m_sKey.c_str(),
                                        value.c_str(), unit.c_str(), violation.m_sRange.c_str()));
    }
    tubeOut = std::move(tube);
    return true;
}

bool ReadTubeFile(const std::filesystem::path& path, CTube& tube, CTubeFileError* error) {
    // The whole file, or the system's reason why not (a folder opens but
    // cannot be read: EISDIR, not an empty tube).
    std::string text;
    int nErrno = 0;
    errno = 0;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t nRead = 0;
        while ((nRead = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, nRead);
        if (std::ferror(file))
            nErrno = errno != 0 ? errno : EIO;
        std::fclose(file);
    } else {
        nErrno = errno != 0 ? errno : EIO;
    }
    if (nErrno != 0) {
        if (error != nullptr) {
            error->m_nLine = 0;
            error->m_bUnreadable = true;
            error->m_sMessage = FormatPrintf(Tr("%s: не удается прочитать файл (%s)"),
                                             path.string().c_str(), SystemReason(nErrno).c_str());
        }
        return false;
    }
    return ParseTubeText(text, path.string(), tube, error);
}

std::string FormatTubeText(const CTube& tube) {
    std::string out;
    out += "# A klystron in SI units (klystron-batch --tube FILE --describe shows what follows).\n";
    out += "frequency = " + Shortest(tube.m_dFrequency) + "  # Hz\n\n";
    out += "[beam]\n";
    out += "voltage = " + Shortest(tube.m_dBeamVoltage) + "  # V\n";
    out += "current = " + Shortest(tube.m_dBeamCurrent) + "  # A\n";
    out += "radius = " + Shortest(tube.m_dBeamRadius) + "  # m\n\n";
    out += "[tunnel]\n";
    out += "radius = " + Shortest(tube.m_dTunnelRadius) + "  # m\n";
    for (const CTubeCavity& cavity : tube.m_cavities) {
        out += "\n[[cavity]]\n";
        out += "position = " + Shortest(cavity.m_dPosition) + "  # m, centre of the gap\n";
        out += "gap = " + Shortest(cavity.m_dGap) + "  # m\n";
        if (cavity.m_bLoaded) {
            out += "r_over_q = " + Shortest(cavity.m_dROverQ) + "  # Ohm\n";
            out += "q = " + Shortest(cavity.m_dQ) + "  # loaded Q\n";
            if (cavity.m_dQExt > 0.0)
                out += "q_ext = " + Shortest(cavity.m_dQExt) + "  # external Q\n";
            out += "frequency = " + Shortest(cavity.m_dResonance) + "  # Hz, resonance\n";
            if (cavity.m_nHarmonic != 1)
                out += "harmonic = " + std::to_string(cavity.m_nHarmonic) + "\n";
            if (cavity.m_dDrivePower > 0.0)
                out += "drive_power = " + Shortest(cavity.m_dDrivePower) + "  # W\n";
        } else {
            out += "voltage = " + Shortest(cavity.m_dVoltage) + "  # V, amplitude\n";
            out += "phase = " + Shortest(cavity.m_dPhase) + "  # rad\n";
        }
        if (cavity.m_bOutput)
            out += "output = true\n";
    }
    out += "\n[model]\n";
    out += "particles = " + std::to_string(tube.m_nParticles) + "\n";
    out += "points = " + std::to_string(tube.m_nPoints) + "  # per drift\n";
    out += "harmonics = " + std::to_string(tube.m_nHarmonics) + "\n";
    out += std::string("space_charge = \"") + TubeSpaceChargeName(tube.m_nSpaceCharge) +
           "\"  # period, train or disks\n";
    out += std::string("relativistic = ") + (tube.m_bRelativistic ? "true" : "false") + "\n";
    return out;
}

bool WriteTubeFile(const std::filesystem::path& path, const CTube& tube) {
    const std::string text = FormatTubeText(tube);
    return WriteFileAtomically(path, text.data(), text.size());
}
