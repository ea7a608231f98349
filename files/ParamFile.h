#pragma once
// The parameter file (.lwf): a 248-byte little-endian record without header.
//
// Layout (byte offsets): 0 m_nParticles, 4 m_nResonators, 8 m_nHarmonics,
// 12 m_nPoints (int32 each), 16 m_dCoulombDecay, 24 m_dPlasmaFreq (float64),
// then for tube k = 0 … 8 at 32 + 24·k: m_adLength[k], m_adModulation[k],
// m_adPhase[k] (float64 each).  Bytes are written one by one, so the file is
// the same on any host.

#include <filesystem>

#include "model/CalcParams.h"

inline constexpr int PARAM_FILE_SIZE = 248;

// Writes all nine tubes of the set, whatever the number of resonators.  The
// bytes go to a temporary file in the target's folder, which replaces the
// target only once it is complete and closed; so a failure (no such folder, no
// rights, a full disk) leaves an existing file exactly as it was.  Returns
// true when the target holds the 248 bytes.
[[nodiscard]] bool WriteParameterFile(const std::filesystem::path& fileName,
                                      const CCalcParams& params);

// Overwrites the fields of params in place with what the file holds, in file
// order, and checks no value (callers check a copy with CheckParamLimits).  A
// file shorter than 248 bytes sets every field that lies wholly inside it and
// leaves the others, the field it cuts through included, as they were; bytes
// beyond 248 are never read.  Returns false, changing nothing, only when the
// file cannot be opened or reading it fails (a folder, a device error).
// *pnBytesUsed (when not null) receives the number of bytes read, 0 … 248.
[[nodiscard]] bool ReadParameterFile(const std::filesystem::path& fileName, CCalcParams& params,
                                     int* pnBytesUsed = nullptr);
