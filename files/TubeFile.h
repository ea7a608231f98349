#pragma once
// The tube file: a klystron in SI units as TOML (examples/tubes/ has
// commented examples).
//
//     frequency = 2.856e9           # Hz
//     [beam]
//     voltage = 315e3               # V
//     current = 216.0               # A
//     radius = 0.0056               # m
//     [tunnel]
//     radius = 0.0095               # m
//     [[cavity]]                    # one table per gap, in beam order
//     position = 0.0                # m, centre of the gap
//     gap = 0.012                   # m, gap length
//     voltage = 4.0e3               # V, amplitude
//     phase = 0.0                   # rad (optional, 0)
//     output = false                # the last one may be the output gap (optional)
//     # or, instead of voltage and phase, the cavity by its impedance
//     # (model/BeamLoading.h): the beam sets its voltage.
//     r_over_q = 100.0              # Ω (P = V²/(2R))
//     q = 200.0                     # loaded Q; or q_ext and q0 (1/Q = 1/q_ext + 1/q0)
//     q_ext = 400.0                 # external Q (required on the input and output cavity)
//     frequency = 2.856e9           # Hz, resonance
//     harmonic = 1                  # 2 or 3: tuned near that multiple (not input, not output)
//     drive_power = 1.0             # W, the input cavity only (matched generator)
//     [model]                       # optional, with these defaults:
//     particles = 48
//     points = 30                   # per drift
//     harmonics = 3
//     space_charge = "disks"        # "period", "train" or "disks"
//     relativistic = true
//
// Every key is checked; an unknown key is an error, so that a misspelt one is
// not silently left at its default.  An error names the file's line, the key,
// the value with its unit (the file's SI symbols) and the allowed range, in the
// program's language (i18n/):
//     "tube.toml:7: beam.radius = -0.001 m вне диапазона: > 0",
//     "tube.toml:7: beam.radius = -0.001 m is out of range: > 0".

#include <filesystem>
#include <string>
#include <string_view>

#include "model/TubeDesign.h"

struct CTubeFileError {
    int m_nLine = 0;        // 1-based, 0 when the error has no place in the file
    std::string m_sMessage;  // the whole message, with the source name and line
    bool m_bUnreadable = false;  // the file could not be read at all
    // A value outside its range: its key, value, unit and range in parts.
    bool m_bViolation = false;
    CTubeViolation m_violation;
};

// Parses the text of a tube file (sourceName is used in messages) and checks
// it with CheckTube.  Returns false with *error filled (when not null) on the
// first error, leaving tube as it was.
[[nodiscard]] bool ParseTubeText(std::string_view text, std::string_view sourceName, CTube& tube,
                                 CTubeFileError* error);

// Reads and parses the file.
[[nodiscard]] bool ReadTubeFile(const std::filesystem::path& path, CTube& tube,
                                CTubeFileError* error);

// The tube as the text of a tube file, every key with its unit in a comment;
// ParseTubeText reads it back to the same doubles.
std::string FormatTubeText(const CTube& tube);

// Writes FormatTubeText through the one writer (files/FileWrite.h).
[[nodiscard]] bool WriteTubeFile(const std::filesystem::path& path, const CTube& tube);

// The tube file's names of the space-charge models: "period", "train", "disks".
const char* TubeSpaceChargeName(SpaceChargeModel model);
