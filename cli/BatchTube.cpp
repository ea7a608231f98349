#include "BatchTube.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "BatchOutput.h"
#include "files/FileWrite.h"
#include "graphs/GraphKinds.h"
#include "files/ParamFile.h"
#include "files/ResultsTable.h"
#include "files/TubeFile.h"
#include "explore/FrequencyResponse.h"
#ifndef __EMSCRIPTEN__
#include "explore/TubeOptimise.h"
#endif
#include "i18n/Translate.h"
#include "model/BeamLoading.h"
#include "model/Calculation.h"
#include "model/DiskKernel.h"
#include "model/NumberText.h"
#include "model/PortableMath.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_FILE = 3;
constexpr int EXIT_OUT_OF_MEMORY = 4;

int Fail(int nCode, const std::string& message) {
    std::fprintf(stderr, "klystron-batch: %s\n", OneLine(message).c_str());
    return nCode;
}

std::string G(double value) { return FormatPrintf("%.6g", value); }

// --frequency-sweep: the table of the response on standard output, then its
// figures (largest gain, −1 dB band); with writePictures (--graph
// frequency-response and a picture file) the response's graph, over the
// default range when no sweep is given.
int RunFrequencySweep(const CTube& tube, const CBatchOptions& options,
                      const ViewPicturesFn& writePictures) {
    const char* option = options.m_frequencySweep ? "--frequency-sweep" : "--graph frequency-response";
    if (!HasLoadedCavities(tube) || !tube.m_cavities.front().m_bLoaded ||
        !tube.m_cavities.back().m_bLoaded || !tube.m_cavities.back().m_bOutput ||
        (writePictures && !HasFrequencyResponse(tube))) {
        return Fail(EXIT_USAGE, std::string(option) +
                                    Tr(": у клистрона нет входного и выходного "
                                    "резонаторов, заданных сопротивлением (r_over_q, q_ext)") +
                                    (writePictures ? Tr(", и генератора на входе (drive_power)") : ""));
    }
    CBatchOptions::CFrequencySweep sweep;
    if (options.m_frequencySweep) {
        sweep = *options.m_frequencySweep;
    } else {
        DefaultResponseRange(tube, &sweep.m_dLow, &sweep.m_dHigh);
        sweep.m_nPoints = DEFAULT_RESPONSE_POINTS;
    }
    std::vector<CFrequencyPoint> points;
    if (!SweepFrequency(tube, sweep.m_dLow, sweep.m_dHigh, sweep.m_nPoints, options.m_nThreads,
                        points))
        return Fail(EXIT_OUT_OF_MEMORY, std::string(Tr(STATUS_OUT_OF_MEMORY.data())));
    if (writePictures) {
        const CResponseFigures figures = AnalyseResponse(points);
        std::vector<double> frequency, gain, power;
        for (const CFrequencyPoint& p : points) {
            frequency.push_back(p.m_dFrequency);
            gain.push_back(p.m_dGainDb);
            power.push_back(p.m_dOutputPower);
        }
        CResultsView view;
        view.m_nGraphKind = options.m_graphKind;
        view.m_response.m_nPoints = int32_t(points.size());
        view.m_response.m_pdFrequency = frequency.data();
        view.m_response.m_pdGainDb = gain.data();
        view.m_response.m_pdOutputPower = power.data();
        view.m_response.m_bBand = figures.m_bValid;
        view.m_response.m_dLowEdge = figures.m_dLowEdge;
        view.m_response.m_dHighEdge = figures.m_dHighEdge;
        view.m_response.m_dPeakGainDb = figures.m_dPeakGainDb;
        if (const int nCode = writePictures(view); nCode != 0 || !options.m_frequencySweep)
            return nCode;
    }
    std::string text = "frequency_Hz,gain_dB,output_power_W,efficiency,electronic_efficiency\n";
    for (const CFrequencyPoint& p : points) {
        text += FormatPrintf("%.10g,%.6g,%.6g,%.6g,%.6g\n", p.m_dFrequency, p.m_dGainDb,
                             p.m_dOutputPower, p.m_dEfficiency, p.m_dElectronicEfficiency);
    }
    const CResponseFigures figures = AnalyseResponse(points);
    if (figures.m_bValid) {
        text += FormatPrintf(Tr("# Усиление наибольшее = %.6g дБ при f = %.10g Гц, выходная мощность "
                             "%.6g Вт\n"),
                             figures.m_dPeakGainDb, figures.m_dPeakFrequency,
                             figures.m_dPeakOutputPower);
        text += FormatPrintf(Tr("# Полоса по уровню -1 дБ = %.6g Гц (%.10g … %.10g Гц)%s\n"),
                             figures.m_dBandwidth, figures.m_dLowEdge, figures.m_dHighEdge,
                             figures.m_bBandOpen ? Tr(", доходит до края перебора") : "");
    }
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : Fail(EXIT_FILE, Tr("стандартный вывод: ошибка записи"));
}

// --tube-optimise: the best tube as a tube file on standard output, its
// figure and the number of runs on standard error.
int RunTubeOptimise(const CTube& tube, const CBatchOptions& options) {
#ifdef __EMSCRIPTEN__
    (void)tube;
    (void)options;
    return Fail(EXIT_USAGE, Tr("--tube-optimise: нет в этой сборке"));
#else
    CTubeOptimiseSettings settings;
    if (!ParseTubeObjective(*options.m_tubeObjective, settings.m_nObjective)) {
        return Fail(EXIT_USAGE, "--tube-optimise " + *options.m_tubeObjective +
                                    Tr(": ожидается gain, output-power, bandwidth или efficiency"));
    }
    for (const std::string& text : options.m_tubeVariables) {
        CTubeVariable variable;
        std::string error;
        if (!ParseTubeVariable(text, variable, error))
            return Fail(EXIT_USAGE, "--tube-vary: " + error);
        settings.m_variables.push_back(variable);
    }
    settings.m_nEvaluations = options.m_nTubeEvaluations;
    settings.m_nThreads = options.m_nThreads;
    if (options.m_frequencySweep) {
        settings.m_dSweepLow = options.m_frequencySweep->m_dLow;
        settings.m_dSweepHigh = options.m_frequencySweep->m_dHigh;
        settings.m_nSweepPoints = options.m_frequencySweep->m_nPoints;
    }
    const std::string problem = CheckTubeOptimise(tube, settings);
    if (!problem.empty())
        return Fail(EXIT_USAGE, "--tube-optimise: " + problem);
    const CTubeOptimiseResult result = OptimiseTube(tube, settings);
    const char* units[] = {Tr("дБ"), Tr("Вт"), Tr("Гц"), ""};
    std::fprintf(stderr, Tr("klystron-batch: %s = %.8g %s после %d расчетов\n"),
                 options.m_tubeObjective->c_str(), result.m_dBest,
                 units[int(settings.m_nObjective)], result.m_nEvaluations);
    std::fputs(FormatTubeText(result.m_best).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : Fail(EXIT_FILE, Tr("стандартный вывод: ошибка записи"));
#endif
}

}  // namespace

std::string FormatLoadedSummary(const CTubeReport& report) {
    std::string t;
    for (size_t k = 0; k < report.m_cavities.size(); ++k) {
        const CCavityReport& c = report.m_cavities[k];
        t += Tr("Резонатор ") + std::to_string(k + 1) + ": V = " + G(c.m_dAmplitude) +
             Tr(" В, ψ = ") + G(c.m_dPhase) + Tr(" рад, AM = ") + G(c.m_dModulation) +
             Tr(", наведенный ток ") + G(portable::Abs(c.m_induced)) + Tr(" А\n");
    }
    if (report.m_bBroken) {
        t += Tr("Частицы остановлены или отражены: однопроходное решение неприменимо, "
             "мощность и КПД не определены\n");
        return t;
    }
    if (report.m_bDriven) {
        t += Tr("Мощность возбуждения = ") + G(report.m_dDrivePower) + Tr(" Вт (поглощено входным "
             "резонатором ") + G(report.m_dInputPower) + Tr(" Вт)\n");
    }
    t += Tr("Мощность пучка I0·V0 = ") + G(report.m_dBeamPower) + Tr(" Вт\n");
    if (report.m_bOutput) {
        t += Tr("Мощность, отданная частицами в выходном зазоре = ") + G(report.m_dBeamLoss) + Tr(" Вт\n");
        t += Tr("Выходная мощность (в нагрузку) = ") + G(report.m_dOutputPower) + Tr(" Вт, потери в стенках = ") +
             G(report.m_dWallLoss) + Tr(" Вт\n");
        t += Tr("КПД электронный = ") + G(report.m_dElectronicEfficiency) + Tr(", КПД контура = ") +
             G(report.m_dCircuitEfficiency) + Tr(", КПД полный = ") + G(report.m_dEfficiency) + "\n";
        if (report.m_bDriven)
            t += Tr("Усиление = ") + G(report.m_dGainDb) + Tr(" дБ\n");
    }
    return t;
}

std::string DescribeTube(const CTube& tube) {
    const CTubeDerived d = DeriveTube(tube);
    std::string t;
    t += Tr("Частота f = ") + G(tube.m_dFrequency) + Tr(" Гц, ω = 2πf = ") + G(d.m_dOmega) + Tr(" рад/с\n");
    t += Tr("Пучок: V0 = ") + G(tube.m_dBeamVoltage) + Tr(" В, I0 = ") + G(tube.m_dBeamCurrent) +
         Tr(" А, радиус a = ") + G(tube.m_dBeamRadius) + Tr(" м; радиус канала b = ") +
         G(tube.m_dTunnelRadius) + Tr(" м\n");
    t += Tr("Первеанс I0/V0^1.5 = ") + G(d.m_dPerveance * 1e6) + Tr(" мкА/В^1.5\n");
    t += "γ0 = " + FormatPrintf("%.9g", d.m_dGamma0) + (tube.m_bRelativistic ? "" : Tr(" (нерелятивистский пучок)")) +
         ", β0 = v0/c = " + G(d.m_dBeta0) + ", v0 = " + G(d.m_dVelocity) + Tr(" м/с\n");
    t += "βe = ω/v0 = " + G(d.m_dBetaE) + Tr(" рад/м (1 м = ") + G(d.m_dBetaE) + Tr(" отн. ед. z)\n");
    t += Tr("Плазменная частота ωp = ") + G(d.m_dPlasmaOmega) + Tr(" рад/с; P = ωp/(ω·γ0^1.5) = ") +
         G(d.m_dPlasmaFreq) + "\n";
    t += Tr("Коэффициент редукции Бранча–Михрана R = ") + G(d.m_dReduction) +
         Tr("; убывание кулоновских сил Γ = ") + G(d.m_dCoulombDecay) + " (1/√(1+Γ²) = R)\n";
    const CDiskTerms terms = MakeDiskTerms(d.m_dDiskTunnel, d.m_dDiskFill);
    t += Tr("Коэффициент редукции дисков R = ") + G(d.m_dDiskReduction) + "; βe·b/γ0 = " +
         G(d.m_dDiskTunnel) + ", a/b = " + G(d.m_dDiskFill) + Tr(", членов ряда ") +
         std::to_string(terms.m_nTerms) + "\n";
    t += Tr("Редуцированная плазменная длина волны λq = ") + G(d.m_dReducedPlasmaWavelength) +
         Tr(" м (λq/4 = ") + G(d.m_dReducedPlasmaWavelength / 4) + Tr(" м)\n");
    for (size_t k = 0; k < tube.m_cavities.size(); ++k) {
        const CTubeCavity& c = tube.m_cavities[k];
        t += Tr("Резонатор ") + std::to_string(k + 1) + (c.m_bOutput ? Tr(" (выходной)") : "") +
             ": z = " + G(c.m_dPosition) + Tr(" м = ") + G(d.m_adZ[k]) + Tr(" отн. ед., зазор ") +
             G(c.m_dGap) + Tr(" м, M = ") + G(d.m_adCoupling[k]) +
             (c.m_bLoaded
                  ? ", R/Q = " + G(c.m_dROverQ) + Tr(" Ом, Q = ") + G(c.m_dQ) +
                        (c.m_dQExt > 0.0 ? Tr(", Qвн = ") + G(c.m_dQExt) : std::string()) +
                        Tr(", fрез = ") + G(c.m_dResonance) + Tr(" Гц") +
                        (c.m_nHarmonic != 1 ? Tr(", гармоника ") + std::to_string(c.m_nHarmonic)
                                            : std::string()) +
                        (c.m_dDrivePower > 0.0 ? Tr(", мощность возбуждения ") +
                                                     G(c.m_dDrivePower) + Tr(" Вт")
                                               : std::string()) +
                        "\n"
                  : ", V = " + G(c.m_dVoltage) + Tr(" В, AM = M·V/V0 = ") +
                        G(d.m_adModulation[k]) + ", ψ = " + G(c.m_dPhase) + Tr(" рад\n"));
    }
    for (size_t k = 0; k + 1 < tube.m_cavities.size(); ++k) {
        const double metres = tube.m_cavities[k + 1].m_dPosition - tube.m_cavities[k].m_dPosition;
        t += Tr("Труба дрейфа ") + std::to_string(k + 1) + ": " + G(metres) + Tr(" м = ") +
             G(d.m_adZ[k + 1] - d.m_adZ[k]) + Tr(" отн. ед. z\n");
    }
    t += Tr("Модель: частиц ") + std::to_string(tube.m_nParticles) + Tr(", точек ") +
         std::to_string(tube.m_nPoints) + Tr(", гармоник ") + std::to_string(tube.m_nHarmonics) +
         Tr(", пространственный заряд ") + TubeSpaceChargeName(tube.m_nSpaceCharge) +
         Tr(", релятивистский пучок: ") + (tube.m_bRelativistic ? Tr("да") : Tr("нет")) + "\n";
    return t;
}

std::string CheckTubeCombination(const CBatchOptions& options) {
    const bool bResponseGraph = FindGraphKind(options.m_graphKind)->m_bResponse;
    if (bResponseGraph && !options.m_tubeFile)
        return std::string("--graph ") + FindGraphKind(options.m_graphKind)->m_szName +
               Tr(": только вместе с --tube ФАЙЛ.toml (частотная характеристика лампы)");
    if (options.m_frequencySweep && !options.m_tubeFile)
        return Tr("--frequency-sweep: только вместе с --tube ФАЙЛ.toml");
    if ((options.m_tubeObjective || !options.m_tubeVariables.empty()) && !options.m_tubeFile)
        return Tr("--tube-optimise, --tube-vary: только вместе с --tube ФАЙЛ.toml");
    if (!options.m_tubeVariables.empty() && !options.m_tubeObjective)
        return Tr("--tube-vary: только вместе с --tube-optimise");
    if (!options.m_tubeFile) {
        return options.m_bDescribe ? Tr("--describe: только вместе с --tube ФАЙЛ.toml")
                                   : std::string();
    }
    if (options.m_paramFile)
        return Tr("--tube: файл параметров ") + *options.m_paramFile + Tr(" не допускается вместе с ним");
    if (!options.m_changes.empty())
        return options.m_changes.front().m_option +
               Tr(": с --tube параметры задаются файлом клистрона");
    if (!options.m_settingChanges.empty()) {
        const CModelSettingField& setting = *options.m_settingChanges.front().m_pField;
        return std::string(setting.m_szOption) + Tr(": с --tube модель задает model.") +
               setting.m_szPython + Tr(" файла клистрона");
    }
    if (WantsExplore(options.m_explore))
        return Tr("--tube: перебор и оптимизация по файлу клистрона не поддерживаются");
    if (WantsPictures(options) && !bResponseGraph)
        return Tr("--tube: рисунки пока строятся только для классического набора "
               "и для --graph frequency-response");
    if (bResponseGraph && WantsPictures(options) &&
        (options.m_tubeObjective || options.m_csvFile || options.m_saveParamsFile))
        return Tr("--graph frequency-response: рисунок частотной характеристики не сочетается с "
               "--tube-optimise, --csv и --save-params");
    return {};
}

int RunTubeBatch(const CBatchOptions& options, const CCalcOptions& calcOptions,
                 const ViewPicturesFn& writePictures) {
    CTube tube;
    CTubeFileError error;
    if (!ReadTubeFile(*options.m_tubeFile, tube, &error)) {
        return Fail(error.m_bUnreadable ? EXIT_FILE : EXIT_USAGE,
                    error.m_sMessage);
    }
    if (options.m_bDescribe) {
        std::fputs(DescribeTube(tube).c_str(), stdout);
        if (!options.m_csvFile && !options.m_saveParamsFile)
            return std::fflush(stdout) == 0 ? 0 : Fail(EXIT_FILE, Tr("стандартный вывод: ошибка записи"));
    }
    if (options.m_tubeObjective)
        return RunTubeOptimise(tube, options);
    const bool bResponsePictures =
        WantsPictures(options) && FindGraphKind(options.m_graphKind)->m_bResponse;
    if (options.m_frequencySweep || bResponsePictures)
        return RunFrequencySweep(tube, options,
                                 bResponsePictures ? writePictures : ViewPicturesFn{});
    const bool bCsvToStdout = options.m_csvFile && *options.m_csvFile == "-";
    std::string message;
    if (options.m_csvFile && !bCsvToStdout && !CheckOutputFile(*options.m_csvFile, message))
        return Fail(EXIT_FILE, message);
    if (options.m_saveParamsFile) {
        CCalcParams classic;
        std::string reason;
        if (!TubeToClassicParams(tube, classic, &reason)) {
            return Fail(EXIT_USAGE, *options.m_saveParamsFile +
                                        Tr(": у клистрона нет равносильного классического набора: ") +
                                        reason);
        }
        if (!WriteParameterFile(*options.m_saveParamsFile, classic))
            return Fail(EXIT_FILE, CannotWriteRu(*options.m_saveParamsFile, errno));
        if (!options.m_csvFile)
            return 0;
    }

    const CCalcInput input = TubeToInput(tube);
    const CTubeDerived derived = DeriveTube(tube);
    CCalcResults results;
    CProgressLine progressLine(stderr);
    CSilentProgress quiet;
    IProgressSink& progress = options.m_bQuiet ? static_cast<IProgressSink&>(quiet) : progressLine;
    const bool bLoaded = HasLoadedCavities(tube);
    CTubeReport report;
    if (bLoaded)
        (void)RunTube(tube, results, report, progress, calcOptions);
    else
        (void)RunCalculation(input, results, progress, calcOptions);
    if (results.m_bOutOfMemory)
        return Fail(EXIT_OUT_OF_MEMORY, DescribeBreakdownRu(results));
    const std::string breakdown = DescribeBreakdownRu(results);
    if (!breakdown.empty())
        std::fprintf(stderr, Tr("klystron-batch: внимание: %s\n"), breakdown.c_str());
    const std::string gap = DescribeOutputGapRu(input.m_params, results);
    if (!gap.empty())
        std::fprintf(stderr, Tr("klystron-batch: внимание: %s\n"), gap.c_str());

    if (options.m_csvFile) {
        const CResultsSI si = TubeResultsSI(tube, results, bLoaded ? &report : nullptr);
        CReplacingFile csvFile;
        if (!bCsvToStdout && !csvFile.Open(*options.m_csvFile)) {
            return Fail(EXIT_FILE, *options.m_csvFile + Tr(": не удается создать файл (") +
                                       SystemReason(errno) + ")");
        }
        bool bWritten =
            WriteResultsCsv(bCsvToStdout ? stdout : csvFile.File(), input.m_params, results, si);
        if (!bCsvToStdout && bWritten)
            bWritten = csvFile.Commit();
        if (!bWritten) {
            const std::string name = bCsvToStdout ? Tr("стандартный вывод") : *options.m_csvFile;
            return Fail(EXIT_FILE, name + Tr(": не удается записать CSV (") + SystemReason(errno) + ")");
        }
        return 0;
    }

    std::string text = FormatSummary(input.m_params, results);
    // The first harmonic's largest value in amperes and where, in metres.
    float largest = 0.0f;
    int32_t best = -1;
    const int32_t nValid = results.m_nFirstBadRow < 0 ? results.m_nRows : results.m_nFirstBadRow;
    for (int32_t row = 0; row < nValid; ++row) {
        if (best < 0 || results.m_ppfHarmonic[row][0] > largest) {
            largest = results.m_ppfHarmonic[row][0];
            best = row;
        }
    }
    if (best >= 0) {
        text += FormatPrintf(Tr("I1 наибольшая = %.6g А при z = %.6g м\n"),
                             double(largest) * tube.m_dBeamCurrent,
                             tube.m_cavities.front().m_dPosition +
                                 double(results.m_pfZ[best]) / derived.m_dBetaE);
    }
    // The efficiency of a tube with an output gap is a line of FormatSummary.
    if (bLoaded)
        text += FormatLoadedSummary(report);
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0)
        return Fail(EXIT_FILE, Tr("стандартный вывод: ошибка записи"));
    return 0;
}
