#pragma once
// The parameter file (.lwf): a 248-byte little-endian record without header.
//
// Layout (byte offsets): 0 m_nParticles, 4 m_nResonators, 8 m_nHarmonics,
// 12 m_nPoints (int32 each), 16 m_dCoulombDecay, 24 m_dPlasmaFreq (float64),
// then for tube k = 0 … 8 at 32 + 24·k: m_adLength[k], m_adModulation[k],
// m_adPhase[k] (float64 each).  Bytes are written one by one, so the file is
// the same on any host.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <vector>

#include "model/CalcParams.h"
#include "model/ModelSettings.h"

inline constexpr int PARAM_FILE_SIZE = 248;

// Writes all nine tubes of the set, whatever the number of resonators, by the
// rules of files/FileWrite.h: a regular file is replaced only once the new one
// is complete and closed, so a failure (no such folder, no rights, a full
// disk) leaves it exactly as it was; devices, FIFOs and links are written in
// place.  Returns true when the target holds the 248 bytes; false with errno.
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

// The model settings (model/ModelSettings.h) a parameter file may keep after
// the 248 bytes of the set, in a trailer that readers of the plain format
// ignore.  Only a set with a setting other than the default gets one, in the
// oldest version that holds its settings, so that older builds read what they
// can.  Both versions begin alike (byte offsets in the file, little-endian):
//   248  4  magic 89 4C 57 54 (0x89 "LWT": a high bit, so that a text transfer shows)
//   252  2  version: 1 or 2
//   254  2  size of the whole trailer in bytes, the sum included
// Version 1 (16 bytes; the only one the first builds with settings knew):
//   256  4  space-charge model (int32): 0 one period, 1 with the neighbouring periods
//   260  4  CRC-32 (IEEE 802.3, as zlib computes it) of bytes 248 … 259
// Version 2 (8 + records + 4 bytes): from 256 one record per setting that is
// not the default, in the order of ModelSettingFields():
//   +0  2  the setting's tag (m_nTag); the bit SETTING_TAG_SKIPPABLE: a reader
//          that does not know the tag may skip the record
//   +2  2  length of the value in bytes
//   +4     the value: int32 for a choice (the named value), 1 byte 0 or 1 for
//          a bool, float64 for a real
// then the CRC-32 of every byte of the trailer before it.  A reader refuses a
// record whose tag it does not know (unless skippable), a value it does not
// know, a length that is not its kind's, and a tag given twice.
inline constexpr int PARAM_TRAILER_SIZE = 16;  // version 1
inline constexpr int PARAM_TRAILER_VERSION = 2;  // the newest this build reads and writes
inline constexpr int PARAM_TRAILER_MAX_SIZE = 0xFFFF;

enum ParamTrailerStatus : int32_t {
    PARAM_TRAILER_NONE = 0,     // nothing beyond the set, or bytes that are not a trailer
                                // (ignored): the default settings
    PARAM_TRAILER_READ = 1,     // a trailer of a known version, read
    PARAM_TRAILER_UNKNOWN = 2,  // a trailer of a version this build does not know
    PARAM_TRAILER_DAMAGED = 3,  // a trailer cut short, too long, or with a wrong field or sum
    PARAM_TRAILER_UNKNOWN_TAG = 4,    // an intact trailer with a setting this build does not
                                      // know and may not skip (m_nTag)
    PARAM_TRAILER_UNKNOWN_VALUE = 5,  // an intact trailer with a value a setting cannot hold
                                      // (m_nTag, m_dValue): a newer build's choice
};

// What ReadParameterFile with settings found.
struct CParamFileRead {
    int m_nBytesUsed = 0;  // bytes of the set read, 0 … 248
    ParamTrailerStatus m_nTrailer = PARAM_TRAILER_NONE;
    int m_nTrailerVersion = 0;  // the version found (PARAM_TRAILER_UNKNOWN and later)
    uint16_t m_nTag = 0;        // UNKNOWN_TAG, UNKNOWN_VALUE: the record's tag
    double m_dValue = 0.0;      // UNKNOWN_VALUE: the value found
    CModelSettings m_settings;  // as the file keeps them; the defaults unless READ
};

// The trailer for the settings: empty for the defaults, else version 1 when
// it holds them (the space-charge model alone) and nLowestVersion allows,
// else version 2.
std::vector<unsigned char> EncodeSettingsTrailer(const CModelSettings& settings,
                                                 int nLowestVersion = 1);

// As WriteParameterFile, with the trailer when the settings are not the
// defaults; with the defaults the file is exactly the 248 bytes.
[[nodiscard]] bool WriteParameterFile(const std::filesystem::path& fileName,
                                      const CCalcParams& params,
                                      const CModelSettings& settings);

// The bytes WriteParameterFile with settings writes, for a caller that writes
// them into a file it opened itself.
std::vector<unsigned char> ParameterFileBytes(const CCalcParams& params,
                                              const CModelSettings& settings);
// As ReadParameterFile (the same short-file rules for the set), and the
// trailer after it.  A trailer that is UNKNOWN or DAMAGED leaves the settings
// at their defaults: the caller refuses the file (DescribeTrailerRu) rather
// than guess.  Returns false only when the file cannot be opened or read.
[[nodiscard]] bool ReadParameterFile(const std::filesystem::path& fileName, CCalcParams& params,
                                     CParamFileRead& read);

// Why a file with this trailer is refused, in Russian; empty for NONE and READ.
std::string DescribeTrailerRu(const CParamFileRead& read);

// How a parameter file given as input to a run (the batch program's FILE, the
// Python module's Params.read) was taken.
enum class ParamLoadResult {
    Ok,
    Unreadable,     // it cannot be opened or read (m_nErrno says why)
    Refused,        // shorter than 248 bytes, or its trailer is unknown or damaged
    OutsideLimits,  // a value outside the limits (m_violation)
};

struct CParamLoad {
    ParamLoadResult m_nResult = ParamLoadResult::Ok;
    int m_nErrno = 0;               // Unreadable: errno of the failed read
    CLimitViolation m_violation{};  // OutsideLimits: the first field outside
    std::string m_reasonRu;         // all but Ok: one line, without the file's name
};

// Reads the set and its settings from a file that must be whole: it is refused
// as a whole when it cannot be read, is short, carries a trailer it cannot
// trust, or holds values outside the limits; params and settings are changed
// only for Ok.
CParamLoad LoadParameterFile(const std::filesystem::path& fileName, CCalcParams& params,
                             CModelSettings& settings);
// The same for the set with its settings.
inline CParamLoad LoadParameterFile(const std::filesystem::path& fileName, CCalcInput& input) {
    return LoadParameterFile(fileName, input.m_params, input.m_settings);
}
[[nodiscard]] inline bool WriteParameterFile(const std::filesystem::path& fileName,
                                             const CCalcInput& input) {
    return WriteParameterFile(fileName, input.m_params, input.m_settings);
}
