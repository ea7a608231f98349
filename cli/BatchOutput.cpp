#include "BatchOutput.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "model/NumberText.h"
#include "i18n/Translate.h"

bool CheckOutputFile(const std::string& name, std::string& error) {
    int nError = 0;
    struct stat status = {};
    const std::filesystem::path folder = std::filesystem::path(name).parent_path();
    if (stat(name.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            nError = EISDIR;
    } else if (errno != ENOENT) {
        nError = errno;
    } else if (!folder.empty() && stat(folder.c_str(), &status) != 0) {
        nError = errno;
    } else if (!folder.empty() && !S_ISDIR(status.st_mode)) {
        nError = ENOTDIR;
    }
    if (nError != 0)
        error = name + Tr(": не удается создать файл (") + SystemReason(nError) + ")";
    return nError == 0;
}

std::string OneLine(std::string_view text) {
    std::string line;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else if (c == '\t')
            line += "\\t";
        else if (byte < 0x20 || byte == 0x7F)
            line += FormatPrintf("\\x%02X", unsigned(byte));
        else
            line.push_back(c);
    }
    return line;
}

std::string CannotWriteRu(const std::string& name, int nError) {
    return name + Tr(": не удается записать файл (") + SystemReason(nError) + ")";
}

namespace {

// The largest value of a column and the z of its first occurrence; false
// when no row holds a number.
template <class Value>
bool FindLargest(const CCalcResults& results, Value value, float& largest, float& z) {
    bool bFound = false;
    for (int32_t row = 0; row < results.m_nRows; ++row) {
        const float v = value(row);
        if (!std::isnan(v) && (!bFound || v > largest)) {
            largest = v;
            z = results.m_pfZ[row];
            bFound = true;
        }
    }
    return bFound;
}

std::string SummaryLine(const char* label, bool bFound, float largest, float z) {
    if (!bFound)
        return std::string(label) + Tr(": не определено\n");
    return std::string(label) +
           FormatPrintf(Tr(": наибольшее значение %.6g при z = %.6g\n"), double(largest), double(z));
}

}  // namespace

std::string FormatSummary(const CCalcParams& params, const CCalcResults& results) {
    std::string text = FormatPrintf(
        Tr("Частиц %d, резонаторов %d, гармоник %d, точек на трубу %d; строк %d, z от 0 до %.6g\n"),
        params.m_nParticles, params.m_nResonators, params.m_nHarmonics, params.m_nPoints,
        results.m_nRows, double(results.m_fZEnd));
    float largest = 0.0f;
    float z = 0.0f;
    for (int32_t n = 0; n < params.m_nHarmonics; ++n) {
        const bool bFound = FindLargest(
            results, [&](int32_t row) { return results.m_ppfHarmonic[row][n]; }, largest, z);
        const std::string label = FormatPrintf("I%d/Io", n + 1);
        text += SummaryLine(label.c_str(), bFound, largest, z);
    }
    const bool bFound = FindLargest(
        results, [&](int32_t row) { return results.m_pfOutputFactor[row]; }, largest, z);
    text += SummaryLine(Tr("Коэффициент выхода"), bFound, largest, z);
    if (results.m_bOutputGap) {
        if (results.m_nOutputStopped > 0)
            text += Tr("КПД электронный не определен: выходной зазор останавливает частицы\n");
        else if (results.m_nFirstBadRow >= 0)
            text += Tr("КПД электронный не определен: частицы остановлены до выходного зазора\n");
        else if (!std::isfinite(results.m_dEfficiency))
            text += Tr("КПД электронный не определен\n");
        else
            text += FormatPrintf(Tr("КПД электронный = %.6g (выходной резонатор %d)\n"),
                                 results.m_dEfficiency, params.m_nResonators);
    }
    return text;
}

CProgressLine::CProgressLine(std::FILE* out) : m_pOut(out), m_bTerminal(isatty(fileno(out)) != 0) {}

void CProgressLine::SetRange(int32_t nLow, int32_t nHigh) {
    m_nLow = nLow;
    m_nHigh = nHigh;
    m_nShownPercent = -1;
}

void CProgressLine::SetPos(int32_t nPos) {
    const int64_t nSpan = int64_t{m_nHigh} - m_nLow;
    const int nPercent = nSpan <= 0 ? 100 : int((int64_t{nPos} - m_nLow) * 100 / nSpan);
    if (nPercent == m_nShownPercent)
        return;
    if (m_bTerminal) {
        constexpr int kWidth = 40;
        const int nFilled = nPercent * kWidth / 100;
        std::fprintf(m_pOut, "\r%s [%s%s] %3d%%", Tr(STATUS_RUNNING.data()),
                     std::string(size_t(nFilled), '#').c_str(),
                     std::string(size_t(kWidth - nFilled), '.').c_str(), nPercent);
        m_bBarOpen = true;
    } else if (nPercent >= 10 && nPercent / 10 > m_nShownPercent / 10) {
        std::fprintf(m_pOut, "%d%%\n", nPercent / 10 * 10);
    }
    m_nShownPercent = nPercent;
    std::fflush(m_pOut);
}

void CProgressLine::SetStatusText(std::string_view text) {
    // On a terminal the bar itself carries the running text.
    if (m_bTerminal && text == STATUS_RUNNING)
        return;
    if (m_bBarOpen)
        std::fputc('\n', m_pOut);
    m_bBarOpen = false;
    std::fprintf(m_pOut, "%.*s\n", int(text.size()), text.data());
    std::fflush(m_pOut);
}
