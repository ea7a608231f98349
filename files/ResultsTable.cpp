#include "files/ResultsTable.h"

#include <charconv>
#include <cmath>
#include <string>

#include "files/FileWrite.h"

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

// The table, with the SI columns when si is not null.
bool WriteTable(std::FILE* out, const CCalcParams& params, const CCalcResults& results,
                const CResultsSI* si) {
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
    const bool bGaps = si && !si->m_adGapVoltage.empty();
    if (bGaps)
        line += ",gap_V,gap_psi";
    if (si) {
        for (const auto& column : si->m_lastRow)
            line += "," + column.first;
    }
    line += '\n';
    bool bWritten = std::fwrite(line.data(), 1, line.size(), out) == line.size();

    for (int32_t row = 0; bWritten && row < results.m_nRows; ++row) {
        line = std::to_string(row);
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
        if (bGaps) {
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

bool WriteResultsCsvFile(const std::filesystem::path& path, const CCalcParams& params,
                         const CCalcResults& results) {
    CReplacingFile file;
    if (!file.Open(path)) {
        return false;
    }
    if (!WriteResultsCsv(file.File(), params, results)) {
        file.Discard();
        return false;
    }
    return file.Commit();
}
