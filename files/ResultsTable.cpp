#include "files/ResultsTable.h"

#include <charconv>
#include <cmath>
#include <string>

#include "files/FileWrite.h"
#include "model/TubeDesign.h"

namespace {

void AppendFloat(std::string& line, float value) {
    if (std::isnan(value)) {
        line += "nan";
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    line.append(buffer, result.ptr);
}

void AppendDouble(std::string& line, double value) {
    if (std::isnan(value)) {
        line += "nan";
        return;
    }
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    line.append(buffer, result.ptr);
}

// The header line of the table, with the SI columns when si is not null.
std::string TableHeader(const CCalcParams& params, const CResultsSI* si) {
    const int32_t nParticles = params.m_nParticles;
    const int32_t nHarmonics = params.m_nHarmonics;
    std::string line = si ? "row,z,z_m,output_factor" : "row,z,output_factor";
    for (int32_t n = 1; n <= nHarmonics; ++n)
        line += ",I" + std::to_string(n);
    if (si) {
        for (int32_t n = 1; n <= nHarmonics; ++n)
            line += ",I" + std::to_string(n) + "_A";
    }
    for (int32_t k = 0; k < nParticles; ++k)
        line += ",phase" + std::to_string(k);
    for (int32_t k = 0; k < nParticles; ++k)
        line += ",velocity" + std::to_string(k);
    if (si && si->m_bEfficiency)
        line += ",efficiency";
    if (si && !si->m_adGapVoltage.empty())
        line += ",gap_V,gap_psi";
    if (si) {
        for (const auto& column : si->m_lastRow)
            line += "," + column.first;
    }
    line += '\n';
    return line;
}

// One row's line of the table.
void AppendTableRow(std::string& line, const CCalcParams& params, const CCalcResults& results,
                    const CResultsSI* si, int32_t row) {
    const int32_t nParticles = params.m_nParticles;
    const int32_t nHarmonics = params.m_nHarmonics;
    line += std::to_string(row);
    line += ',';
    AppendFloat(line, results.m_pfZ[row]);
    if (si) {
        line += ',';
        AppendDouble(line, si->m_dZ0 + double(results.m_pfZ[row]) * si->m_dMetresPerZ);
    }
    line += ',';
    AppendFloat(line, results.m_pfOutputFactor[row]);
    for (int32_t n = 0; n < nHarmonics; ++n) {
        line += ',';
        AppendFloat(line, results.m_ppfHarmonic[row][n]);
    }
    if (si) {
        for (int32_t n = 0; n < nHarmonics; ++n) {
            line += ',';
            AppendDouble(line, double(results.m_ppfHarmonic[row][n]) * si->m_dCurrent);
        }
    }
    for (int32_t k = 0; k < nParticles; ++k) {
        line += ',';
        AppendFloat(line, results.m_ppfPhase[row][k]);
    }
    for (int32_t k = 0; k < nParticles; ++k) {
        line += ',';
        AppendFloat(line, results.m_ppfVelocity[row][k]);
    }
    if (si && si->m_bEfficiency) {
        line += ',';
        if (row + 1 == results.m_nRows)
            AppendDouble(line, results.m_dEfficiency);
    }
    if (si && !si->m_adGapVoltage.empty()) {
        const size_t tube = size_t(row / params.m_nPoints);
        line += ',';
        if (tube < si->m_adGapVoltage.size())
            AppendDouble(line, si->m_adGapVoltage[tube]);
        line += ',';
        if (tube < si->m_adGapPhase.size())
            AppendDouble(line, si->m_adGapPhase[tube]);
    }
    if (si) {
        for (const auto& column : si->m_lastRow) {
            line += ',';
            if (row + 1 == results.m_nRows)
                AppendDouble(line, column.second);
        }
    }
    line += '\n';
}

// The table, with the SI columns when si is not null.
bool WriteTable(std::FILE* out, const CCalcParams& params, const CCalcResults& results,
                const CResultsSI* si) {
    std::string line = TableHeader(params, si);
    bool bWritten = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    for (int32_t row = 0; bWritten && row < results.m_nRows; ++row) {
        line.clear();
        AppendTableRow(line, params, results, si, row);
        bWritten = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    }
    return std::fflush(out) == 0 && bWritten;
}

}  // namespace

bool WriteResultsCsv(std::FILE* out, const CCalcParams& params, const CCalcResults& results) {
    return WriteTable(out, params, results, nullptr);
}

bool WriteResultsCsv(std::FILE* out, const CCalcParams& params, const CCalcResults& results,
                     const CResultsSI& si) {
    return WriteTable(out, params, results, &si);
}

std::string ResultsCsvRows(const CCalcParams& params, const CCalcResults& results,
                           const CResultsSI* si, double zMin, double zMax) {
    std::string text = TableHeader(params, si);
    for (int32_t row = 0; row < results.m_nRows; ++row) {
        const float z = results.m_pfZ[row];
        if (z >= zMin && z <= zMax)
            AppendTableRow(text, params, results, si, row);
    }
    return text;
}

CResultsSI TubeResultsSI(const CTube& tube, const CCalcResults& results,
                         const CTubeReport* report) {
    CResultsSI si;
    si.m_dMetresPerZ = 1.0 / DeriveTube(tube).m_dBetaE;
    si.m_dZ0 = tube.m_cavities.front().m_dPosition;
    si.m_dCurrent = tube.m_dBeamCurrent;
    si.m_bEfficiency = results.m_bOutputGap;
    if (report == nullptr)
        return si;
    for (size_t k = 0; k + 1 < report->m_cavities.size(); ++k) {
        si.m_adGapVoltage.push_back(report->m_cavities[k].m_dAmplitude);
        si.m_adGapPhase.push_back(report->m_cavities[k].m_dPhase);
    }
    if (report->m_bOutput) {
        const CCavityReport& out = report->m_cavities.back();
        si.m_lastRow = {{"output_gap_V", out.m_dAmplitude},
                        {"output_gap_psi", out.m_dPhase},
                        {"beam_loss_W", report->m_dBeamLoss},
                        {"output_power_W", report->m_dOutputPower},
                        {"wall_loss_W", report->m_dWallLoss},
                        {"circuit_efficiency", report->m_dCircuitEfficiency},
                        {"total_efficiency", report->m_dEfficiency}};
        if (report->m_bDriven) {
            si.m_lastRow.emplace_back("drive_power_W", report->m_dDrivePower);
            si.m_lastRow.emplace_back("gain_dB", report->m_dGainDb);
        }
    }
    return si;
}

bool WriteResultsCsvFile(const std::filesystem::path& path, const CCalcParams& params,
                         const CCalcResults& results, const CResultsSI* si) {
    CReplacingFile file;
    if (!file.Open(path)) {
        return false;
    }
    if (!WriteTable(file.File(), params, results, si)) {
        file.Discard();
        return false;
    }
    return file.Commit();
}
