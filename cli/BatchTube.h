#pragma once
// klystron-batch --tube: a klystron in SI units (files/TubeFile.h) run through
// its normalised set (model/TubeDesign.h), described, or saved as the
// equivalent classic set.

#include <functional>
#include <string>

#include "BatchOptions.h"
#include "graphs/ResultsView.h"
#include "model/CalcOptions.h"
#include "model/BeamLoading.h"
#include "model/TubeDesign.h"

// Every derived quantity of the tube with its unit, one per line (Russian
// labels, SI units): γ0, β0, v0, βe, ωp, P, the reduction factors, Γ, λq, and
// per cavity z, M, AM; per drift its length in metres and in relative units.
std::string DescribeTube(const CTube& tube);

// The figures of a run of a tube with cavities given by their impedance, one
// per line with units (Russian labels): per cavity V, ψ, AM and the induced
// current; the drive, the beam's power, the power the particles give up, the
// output power, the wall loss, the efficiencies and the gain.
std::string FormatLoadedSummary(const CTubeReport& report);

// Whether the options can go with --tube; empty when they can, else why not.
std::string CheckTubeCombination(const CBatchOptions& options);

// Writes the pictures asked for of a view (the batch program's picture
// files); returns the exit code.
using ViewPicturesFn = std::function<int(const CResultsView& view)>;

// The whole batch run of --tube: read, then --describe, --save-params, the
// run with --csv (with the SI columns) or the summary with the efficiency;
// with --graph frequency-response and a picture file, the frequency response
// swept over --frequency-sweep's range (or, without it, the default range of
// DefaultResponseRange with DEFAULT_RESPONSE_POINTS points) and drawn by
// writePictures.  Returns the process's exit code; messages go to standard
// error.
int RunTubeBatch(const CBatchOptions& options, const CCalcOptions& calcOptions,
                 const ViewPicturesFn& writePictures = {});
