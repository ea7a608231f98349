#include "graphs/GraphView.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "files/ResultsTable.h"
#include "graphs/GraphKinds.h"
#include "i18n/Translate.h"
#include "model/NumberText.h"
#include "model/PortableMath.h"

namespace {

bool UsableSpan(double lo, double hi) {
    const double span = hi - lo;
    return span > 0 && std::isfinite(span);
}

// One axis of ClampZoom.
void ClampAxis(double* lo, double* hi, double wholeLo, double wholeHi) {
    if (!UsableSpan(wholeLo, wholeHi) || !std::isfinite(*lo) || !std::isfinite(*hi)) {
        *lo = wholeLo;
        *hi = wholeHi;
        return;
    }
    if (*lo > *hi) {
        std::swap(*lo, *hi);
    }
    const double whole = wholeHi - wholeLo;
    if (*hi - *lo >= whole) {
        *lo = wholeLo;
        *hi = wholeHi;
        return;
    }
    const double least = MinZoomSpan(whole);
    if (*hi - *lo < least) {
        const double centre = 0.5 * (*lo + *hi);
        *lo = centre - 0.5 * least;
        *hi = centre + 0.5 * least;
    }
    if (*lo < wholeLo) {
        *hi += wholeLo - *lo;
        *lo = wholeLo;
    }
    if (*hi > wholeHi) {
        *lo -= *hi - wholeHi;
        *hi = wholeHi;
    }
    *lo = std::max(*lo, wholeLo);
}

// A value with a fixed number of decimals and the full stop; "—" for a value
// that is not a number, and no sign on a zero.
std::string Fixed(double value, int decimals) {
    if (std::isnan(value)) {
        return "—";
    }
    char digits[400];
    const auto [end, ec] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    std::string text(digits, ec == std::errc() ? end : digits);
    if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

// Decimals that tell two values one pixel apart: at least 2, at most 8.
int DecimalsFor(double unitsPerPixel) {
    if (!(unitsPerPixel > 0) || !std::isfinite(unitsPerPixel)) {
        return 2;
    }
    return std::clamp(static_cast<int>(std::ceil(-portable::Log10(unitsPerPixel))), 2, 8);
}

// The row whose z is nearest to z (the first of equals).
int32_t NearestRow(const CResultsView& view, double z) {
    int32_t best = 0;
    double bestDistance = INFINITY;
    for (int32_t i = 0; i < view.m_nRows; ++i) {
        const double d = std::fabs(view.m_pfZ[i] - z);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace

bool CPictureGeometry::InPlot(double x, double y) const {
    const int32_t m = Margin();
    return x >= m + LineWidthForScale(m_dScale) && x < m_nWidth - m && y >= m && y < m_nHeight - m;
}

double CPictureGeometry::ValueX(double x) const {
    return CColumnMap(m_nWidth, m_ranges.m_dXMin, m_ranges.m_dXMax, Margin()).Unmap(x);
}

double CPictureGeometry::ValueY(double y) const {
    return CRowMap(m_nHeight, m_ranges.m_dYMin, m_ranges.m_dYMax, Margin()).Unmap(y);
}

double MinZoomSpan(double whole) {
    return std::max(whole * 1e-3, std::min(0.06, whole / 20));
}

CGraphRanges ClampZoom(const CGraphRanges& wanted, const CGraphRanges& whole) {
    CGraphRanges r = wanted;
    ClampAxis(&r.m_dXMin, &r.m_dXMax, whole.m_dXMin, whole.m_dXMax);
    ClampAxis(&r.m_dYMin, &r.m_dYMax, whole.m_dYMin, whole.m_dYMax);
    return r;
}

CGraphRanges ZoomToRectangle(const CPictureGeometry& picture, const CGraphRanges& whole, double x1,
                             double y1, double x2, double y2, double minPixels) {
    CGraphRanges r = picture.m_ranges;
    if (std::fabs(x2 - x1) >= minPixels) {
        r.m_dXMin = picture.ValueX(std::min(x1, x2));
        r.m_dXMax = picture.ValueX(std::max(x1, x2));
    }
    if (std::fabs(y2 - y1) >= minPixels) {
        r.m_dYMin = picture.ValueY(std::max(y1, y2));  // rows run downward
        r.m_dYMax = picture.ValueY(std::min(y1, y2));
    }
    return ClampZoom(r, whole);
}

CGraphRanges ZoomAbout(const CPictureGeometry& picture, const CGraphRanges& whole, double x,
                       double y, double factor) {
    CGraphRanges r = picture.m_ranges;
    const double vx = picture.ValueX(x), vy = picture.ValueY(y);
    if (UsableSpan(r.m_dXMin, r.m_dXMax) && std::isfinite(vx)) {
        r.m_dXMin = vx - (vx - r.m_dXMin) * factor;
        r.m_dXMax = vx + (r.m_dXMax - vx) * factor;
    }
    if (UsableSpan(r.m_dYMin, r.m_dYMax) && std::isfinite(vy)) {
        r.m_dYMin = vy - (vy - r.m_dYMin) * factor;
        r.m_dYMax = vy + (r.m_dYMax - vy) * factor;
    }
    return ClampZoom(r, whole);
}

CGraphRanges PanBy(const CPictureGeometry& picture, const CGraphRanges& whole, double x1,
                   double y1, double x2, double y2) {
    CGraphRanges r = picture.m_ranges;
    const double dx = picture.ValueX(x1) - picture.ValueX(x2);
    const double dy = picture.ValueY(y1) - picture.ValueY(y2);
    if (UsableSpan(r.m_dXMin, r.m_dXMax) && std::isfinite(dx)) {
        r.m_dXMin += dx;
        r.m_dXMax += dx;
    }
    if (UsableSpan(r.m_dYMin, r.m_dYMax) && std::isfinite(dy)) {
        r.m_dYMin += dy;
        r.m_dYMax += dy;
    }
    return ClampZoom(r, whole);
}

CRangesEntry ParseRangesEntry(const std::string (&texts)[4], const std::string (&names)[4],
                              const CGraphRanges& whole) {
    CRangesEntry entry;
    double v[4] = {};
    const double wholeLo[4] = {whole.m_dXMin, whole.m_dXMin, whole.m_dYMin, whole.m_dYMin};
    const double wholeHi[4] = {whole.m_dXMax, whole.m_dXMax, whole.m_dYMax, whole.m_dYMax};
    for (int k = 0; k < 4; ++k) {
        if (!ParseFieldDouble(texts[k], &v[k]) || !std::isfinite(v[k])) {
            entry.m_nField = k;
            entry.m_message = Tr("Поле «") + names[k] + Tr("»: введите число");
            return entry;
        }
        if (UsableSpan(wholeLo[k], wholeHi[k]) && (v[k] < wholeLo[k] || v[k] > wholeHi[k])) {
            entry.m_nField = k;
            entry.m_message = Tr("Поле «") + names[k] + Tr("»: число от ") +
                              FormatPrintf("%.6g", wholeLo[k]) + Tr(" до ") +
                              FormatPrintf("%.6g", wholeHi[k]);
            return entry;
        }
    }
    for (int k = 0; k < 4; k += 2) {
        if (!(v[k] < v[k + 1])) {
            entry.m_nField = k + 1;
            entry.m_message = Tr("Поле «") + names[k + 1] + Tr("» должно быть больше поля «") +
                              names[k] + Tr("»");
            return entry;
        }
        // A range thinner than the zoom allows is refused with the least span,
        // rather than widened unasked; a hair less (the six digits the fields
        // show) is let through and widened unseen.
        const double least = MinZoomSpan(wholeHi[k] - wholeLo[k]);
        if (UsableSpan(wholeLo[k], wholeHi[k]) && v[k + 1] - v[k] < least * (1 - 1e-4)) {
            entry.m_nField = k + 1;
            entry.m_message = Tr("Поле «") + names[k + 1] +
                              Tr("»: пределы должны отстоять не меньше чем на ") +
                              FormatPrintf("%.6g", least);
            return entry;
        }
    }
    entry.m_bOk = true;
    entry.m_ranges = ClampZoom({v[0], v[1], v[2], v[3]}, whole);
    return entry;
}

std::string ViewRowsCsv(const CResultsView& view, double zMin, double zMax) {
    if (view.m_table.m_pParams != nullptr && view.m_table.m_pResults != nullptr) {
        return ResultsCsvRows(*view.m_table.m_pParams, *view.m_table.m_pResults,
                              view.m_table.m_pSI, zMin, zMax);
    }
    const auto append = [](std::string& line, float value) {
        line += ',';
        if (std::isnan(value)) {
            line += "nan";
            return;
        }
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        line.append(buffer, result.ptr);
    };
    std::string text = "row,z,output_factor";
    for (int32_t n = 1; n <= view.m_nHarmonics; ++n) {
        text += ",I" + std::to_string(n);
    }
    for (int32_t k = 0; k < view.m_nParticles; ++k) {
        text += ",phase" + std::to_string(k);
    }
    for (int32_t k = 0; k < view.m_nParticles; ++k) {
        text += ",velocity" + std::to_string(k);
    }
    text += '\n';
    if (view.m_pfZ == nullptr) {
        return text;
    }
    for (int32_t row = 0; row < view.m_nRows; ++row) {
        const float z = view.m_pfZ[row];
        if (!(z >= zMin && z <= zMax)) {
            continue;
        }
        text += std::to_string(row);
        append(text, z);
        append(text, view.m_pfOutputFactor != nullptr ? view.m_pfOutputFactor[row] : NAN);
        for (int32_t n = 0; n < view.m_nHarmonics; ++n) {
            append(text, view.m_ppfHarmonic != nullptr ? view.m_ppfHarmonic[row][n] : NAN);
        }
        for (int32_t k = 0; k < view.m_nParticles; ++k) {
            append(text, view.m_ppfPhase != nullptr ? view.m_ppfPhase[row][k] : NAN);
        }
        for (int32_t k = 0; k < view.m_nParticles; ++k) {
            append(text, view.m_ppfVelocity != nullptr ? view.m_ppfVelocity[row][k] : NAN);
        }
        text += '\n';
    }
    return text;
}

std::string DescribeGraphPoint(const CResultsView& view, const CPictureGeometry& picture, double x,
                               double y) {
    if (!picture.InPlot(x, y)) {
        return {};
    }
    const CGraphKindDef* kind = FindGraphKind(view.m_nGraphKind);
    return kind != nullptr ? kind->m_pfnReadout(view, picture, x, y)
                           : DescribeAxisPoint(view, picture, x, y);
}

std::string DescribeAxisPoint(const CResultsView& view, const CPictureGeometry& picture, double x,
                              double y) {
    const CGraphRanges& r = picture.m_ranges;
    const int32_t m = picture.Margin();
    const CGraphKindDef* kind = FindGraphKind(view.m_nGraphKind);
    const CViewUnits& units = view.m_units;
    const double xScale = AxisScale(kind != nullptr ? kind->m_xQuantity : AxisQuantity::Z, units);
    const double yScale = kind != nullptr ? AxisScale(kind->m_yQuantity, units) : 1.0;
    const double z = picture.ValueX(x) * xScale;
    // Decimals by the logical pixel, where the pointer's place is given.
    const double s = picture.m_dScale;
    std::string text =
        "z = " +
        Fixed(z, DecimalsFor(s * xScale * (r.m_dXMax - r.m_dXMin) / (picture.m_nWidth - 2 * m))) +
        (xScale != 1.0 || units.m_bSI ? Tr(" м") : "");
    const double value = picture.ValueY(y) * yScale;
    const int yDecimals =
        DecimalsFor(s * yScale * (r.m_dYMax - r.m_dYMin) / (picture.m_nHeight - 2 * m));
    if (kind != nullptr && UsableSpan(r.m_dYMin, r.m_dYMax)) {
        text += std::string("  ") + ValueName(*kind, units) + " = " + Fixed(value, yDecimals) +
                ValueUnit(*kind, units);
    }
    return text;
}

std::string DescribeHarmonicsPoint(const CResultsView& view, const CPictureGeometry& picture,
                                   double x, double y) {
    const bool harmonics = view.m_pfZ != nullptr && view.m_ppfHarmonic != nullptr &&
                           view.m_nRows >= 2 && view.m_nHarmonics >= 1;
    if (!harmonics) {
        return DescribeAxisPoint(view, picture, x, y);
    }
    const int32_t px = static_cast<int32_t>(std::floor(x));
    const int32_t py = static_cast<int32_t>(std::floor(y));
    for (int32_t j = 0; j < view.m_nHarmonics; ++j) {
        const CSwatchRect s =
            HarmonicSwatch(view, picture.m_nWidth, picture.m_nHeight, picture.m_dScale, j);
        if (px >= std::min(s.m_nLeft, s.m_nRight) && px < std::max(s.m_nLeft, s.m_nRight) &&
            py >= std::min(s.m_nTop, s.m_nBottom) && py < std::max(s.m_nTop, s.m_nBottom)) {
            return Tr("Гармоника ") + std::to_string(j + 1) + Tr(", ось ") +
                   HarmonicsRightTitle(view.m_units);
        }
    }

    std::string text = DescribeAxisPoint(view, picture, x, y);
    // The curves are drawn over twice the axis range: the right axis's.
    const double value = picture.ValueY(y);
    const int32_t row = NearestRow(view, picture.ValueX(x));
    // The output factor is read on the left axis, beside its value; the
    // curve after the right axis's name.
    if (view.m_pfOutputFactor != nullptr) {
        text += std::string("  ") + Tr(OUTPUT_FACTOR_LABEL) + " = " +
                Fixed(view.m_pfOutputFactor[row], 4);
    }
    const float* h = view.m_ppfHarmonic[row].get();
    int32_t nearest = -1;
    double bestDistance = INFINITY;
    for (int32_t j = 0; j < view.m_nHarmonics; ++j) {
        const double d = std::fabs(h[j] - 2 * value);
        if (d < bestDistance) {
            nearest = j;
            bestDistance = d;
        }
    }
    if (nearest >= 0 && view.m_units.m_bSI) {
        // Four significant digits of the beam current's size.
        const double scale = view.m_units.m_dAmperes / view.m_units.m_dCurrentUnit;
        const int decimals = std::clamp(4 - static_cast<int>(std::ceil(portable::Log10(scale))), 0, 8);
        text += std::string("  ") + HARMONICS_RIGHT_SYMBOL_SI + ": " + HARMONIC_LABEL_PREFIX +
                std::to_string(nearest + 1) + " = " + Fixed(double(h[nearest]) * scale, decimals) +
                " " + Tr(view.m_units.m_szCurrentUnit);
    } else if (nearest >= 0) {
        text += std::string("  ") + HARMONICS_RIGHT_TITLE + ": " + HARMONIC_LABEL_PREFIX +
                std::to_string(nearest + 1) + " = " + Fixed(h[nearest], 4);
    }
    return text;
}

std::string DescribeResponsePoint(const CResultsView& view, const CPictureGeometry& picture,
                                  double x, double y) {
    const CGraphRanges& r = picture.m_ranges;
    const int32_t m = picture.Margin();
    const double s = picture.m_dScale;
    const double f = picture.ValueX(x);
    std::string text =
        "f = " + Fixed(f, DecimalsFor(s * (r.m_dXMax - r.m_dXMin) / (picture.m_nWidth - 2 * m))) +
        Tr(" МГц");
    if (UsableSpan(r.m_dYMin, r.m_dYMax)) {
        text += "  K = " +
                Fixed(picture.ValueY(y),
                      DecimalsFor(s * (r.m_dYMax - r.m_dYMin) / (picture.m_nHeight - 2 * m))) +
                Tr(" дБ");
    }
    const CResponseView& response = view.m_response;
    if (response.m_nPoints < 1 || response.m_pdFrequency == nullptr)
        return text;
    int32_t nearest = 0;
    for (int32_t i = 1; i < response.m_nPoints; ++i) {
        if (std::fabs(response.m_pdFrequency[i] - 1e6 * f) <
            std::fabs(response.m_pdFrequency[nearest] - 1e6 * f))
            nearest = i;
    }
    const double gain = response.m_pdGainDb != nullptr ? response.m_pdGainDb[nearest] : NAN;
    const double power =
        response.m_pdOutputPower != nullptr ? response.m_pdOutputPower[nearest] : NAN;
    const CPowerAxis axis = ResponsePowerAxis(view);
    text += Tr("  точка ") + FormatPrintf("%.6g", response.m_pdFrequency[nearest] / 1e6) +
            Tr(" МГц: K = ") + Fixed(gain, 2) + Tr(" дБ, P = ") +
            (std::isnan(power) ? std::string("—") : FormatPrintf("%.4g", power / axis.m_dUnit)) +
            " " + axis.m_szUnit;
    return text;
}
