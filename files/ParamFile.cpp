#include "ParamFile.h"

#include <vector>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include <vector>

#include "FileWrite.h"
#include "i18n/Translate.h"
#include "model/NumberText.h"

namespace {

using FileBytes = std::array<unsigned char, PARAM_FILE_SIZE>;

constexpr unsigned char TRAILER_MAGIC[4] = {0x89, 'L', 'W', 'T'};
// Offsets within the trailer.
constexpr size_t TRAILER_VERSION_AT = 4;
constexpr size_t TRAILER_SIZE_AT = 6;
constexpr size_t TRAILER_MODEL_AT = 8;
constexpr size_t TRAILER_SUM_AT = 12;

// The fields in file order, each with its place in the record.
template <class Visit>
void ForEachField(CCalcParams& params, Visit visit) {
    visit(params.m_nParticles);
    visit(params.m_nResonators);
    visit(params.m_nHarmonics);
    visit(params.m_nPoints);
    visit(params.m_dCoulombDecay);
    visit(params.m_dPlasmaFreq);
    for (int k = 0; k < MAX_DRIFT_TUBES; ++k) {
        visit(params.m_adLength[k]);
        visit(params.m_adModulation[k]);
        visit(params.m_adPhase[k]);
    }
}

template <class Unsigned>
void PutLittleEndian(unsigned char* out, Unsigned value) {
    for (size_t b = 0; b < sizeof(Unsigned); ++b)
        out[b] = static_cast<unsigned char>(value >> (8 * b));
}

template <class Unsigned>
Unsigned GetLittleEndian(const unsigned char* in) {
    Unsigned value = 0;
    for (size_t b = 0; b < sizeof(Unsigned); ++b)
        value |= Unsigned(in[b]) << (8 * b);
    return value;
}

FileBytes EncodeParams(const CCalcParams& source) {
    FileBytes bytes{};
    CCalcParams params = source;
    size_t offset = 0;
    ForEachField(params, [&](auto& field) {
        if constexpr (sizeof field == 4) {
            PutLittleEndian(&bytes[offset], std::bit_cast<uint32_t>(field));
        } else {
            PutLittleEndian(&bytes[offset], std::bit_cast<uint64_t>(field));
        }
        offset += sizeof field;
    });
    return bytes;
}

// Decodes the fields that lie wholly within the first nCount bytes.
void DecodeParams(const FileBytes& bytes, size_t nCount, CCalcParams& params) {
    size_t offset = 0;
    ForEachField(params, [&](auto& field) {
        using Field = std::remove_reference_t<decltype(field)>;
        if (offset + sizeof field <= nCount) {
            if constexpr (sizeof field == 4) {
                field = std::bit_cast<Field>(GetLittleEndian<uint32_t>(&bytes[offset]));
            } else {
                field = std::bit_cast<Field>(GetLittleEndian<uint64_t>(&bytes[offset]));
            }
        }
        offset += sizeof field;
    });
}

// CRC-32 with the reflected polynomial 0xEDB88320, bit by bit (a dozen bytes).
uint32_t Crc32(const unsigned char* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t b = 0; b < size; ++b) {
        crc ^= data[b];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Version 1 holds one setting, the one of this tag, as an int32.
constexpr uint16_t V1_TAG = 1;
// Offsets of the records and the size of the sum in version 2.
constexpr size_t TRAILER_RECORDS_AT = 8;
constexpr size_t TRAILER_SUM_SIZE = 4;
constexpr size_t RECORD_HEADER_SIZE = 4;

// The size of a setting's value in the file.
size_t ValueSize(SettingKind kind) {
    switch (kind) {
        case SettingKind::Choice:
            return 4;
        case SettingKind::Bool:
            return 1;
        case SettingKind::Real:
            return 8;
    }
    return 0;
}

void PutValue(std::vector<unsigned char>& out, SettingKind kind, double value) {
    const size_t at = out.size();
    out.resize(at + ValueSize(kind));
    switch (kind) {
        case SettingKind::Choice:
            PutLittleEndian(&out[at], std::bit_cast<uint32_t>(static_cast<int32_t>(value)));
            break;
        case SettingKind::Bool:
            out[at] = value != 0.0 ? 1 : 0;
            break;
        case SettingKind::Real:
            PutLittleEndian(&out[at], std::bit_cast<uint64_t>(value));
            break;
    }
}

double GetValue(SettingKind kind, const unsigned char* in) {
    switch (kind) {
        case SettingKind::Choice:
            return std::bit_cast<int32_t>(GetLittleEndian<uint32_t>(in));
        case SettingKind::Bool:
            return in[0];
        case SettingKind::Real:
            return std::bit_cast<double>(GetLittleEndian<uint64_t>(in));
    }
    return 0.0;
}

// Takes a setting's value from the file into the settings, or says why not.
bool TakeValue(const CModelSettingField& field, const unsigned char* value, CParamFileRead& read) {
    const double dValue = GetValue(field.m_kind, value);
    if (!IsValidSettingValue(field, dValue)) {
        read.m_nTrailer = PARAM_TRAILER_UNKNOWN_VALUE;
        read.m_nTag = field.m_nTag;
        read.m_dValue = dValue;
        return false;
    }
    field.m_pfnSet(read.m_settings, dValue);
    return true;
}

void DecodeVersion1(const unsigned char* bytes, size_t nCount, CParamFileRead& read) {
    const CModelSettingField* field = FindModelSettingByTag(V1_TAG);
    const bool bIntact =
        nCount == PARAM_TRAILER_SIZE &&
        GetLittleEndian<uint16_t>(bytes + TRAILER_SIZE_AT) == PARAM_TRAILER_SIZE &&
        GetLittleEndian<uint32_t>(bytes + TRAILER_SUM_AT) == Crc32(bytes, TRAILER_SUM_AT);
    CParamFileRead taken;
    // Version 1 knew no other values: one outside them is damage.
    if (!bIntact || !TakeValue(*field, bytes + TRAILER_MODEL_AT, taken)) {
        read.m_nTrailer = PARAM_TRAILER_DAMAGED;
        return;
    }
    read.m_nTrailer = PARAM_TRAILER_READ;
    read.m_settings = taken.m_settings;
}

void DecodeVersion2(const unsigned char* bytes, size_t nCount, CParamFileRead& read) {
    const size_t nSize = GetLittleEndian<uint16_t>(bytes + TRAILER_SIZE_AT);
    if (nCount != nSize || nSize < TRAILER_RECORDS_AT + TRAILER_SUM_SIZE ||
        GetLittleEndian<uint32_t>(bytes + nSize - TRAILER_SUM_SIZE) !=
            Crc32(bytes, nSize - TRAILER_SUM_SIZE)) {
        read.m_nTrailer = PARAM_TRAILER_DAMAGED;
        return;
    }
    // Into a copy: a refused trailer leaves the defaults.
    CParamFileRead taken;
    const size_t nEnd = nSize - TRAILER_SUM_SIZE;
    std::vector<uint16_t> seen;
    for (size_t at = TRAILER_RECORDS_AT; at < nEnd;) {
        if (nEnd - at < RECORD_HEADER_SIZE) {
            read.m_nTrailer = PARAM_TRAILER_DAMAGED;
            return;
        }
        const uint16_t nTag = GetLittleEndian<uint16_t>(bytes + at);
        const size_t nLength = GetLittleEndian<uint16_t>(bytes + at + 2);
        const unsigned char* value = bytes + at + RECORD_HEADER_SIZE;
        at += RECORD_HEADER_SIZE;
        if (nEnd - at < nLength || nTag == 0 ||
            std::find(seen.begin(), seen.end(), nTag) != seen.end()) {
            read.m_nTrailer = PARAM_TRAILER_DAMAGED;
            return;
        }
        at += nLength;
        seen.push_back(nTag);
        const CModelSettingField* field = FindModelSettingByTag(nTag);
        if (field == nullptr) {
            if ((nTag & SETTING_TAG_SKIPPABLE) != 0)
                continue;
            read.m_nTrailer = PARAM_TRAILER_UNKNOWN_TAG;
            read.m_nTag = nTag;
            return;
        }
        if (nLength != ValueSize(field->m_kind)) {
            read.m_nTrailer = PARAM_TRAILER_DAMAGED;
            return;
        }
        if (!TakeValue(*field, value, taken)) {
            read.m_nTrailer = taken.m_nTrailer;
            read.m_nTag = taken.m_nTag;
            read.m_dValue = taken.m_dValue;
            return;
        }
    }
    read.m_nTrailer = PARAM_TRAILER_READ;
    read.m_settings = taken.m_settings;
}

// The trailer from the nCount bytes that follow the set (at most one more
// than the largest trailer, so that a longer file shows).
void DecodeTrailer(const unsigned char* bytes, size_t nCount, CParamFileRead& read) {
    read.m_settings = CModelSettings{};
    if (nCount == 0) {
        read.m_nTrailer = PARAM_TRAILER_NONE;
        return;
    }
    // Bytes after the set that do not begin as a trailer are not ours: they are
    // ignored, as every reader of the plain 248-byte record ignores them.
    const size_t nMagic = std::min(nCount, sizeof TRAILER_MAGIC);
    if (!std::equal(bytes, bytes + nMagic, TRAILER_MAGIC)) {
        read.m_nTrailer = PARAM_TRAILER_NONE;
        return;
    }
    if (nCount < TRAILER_SIZE_AT + 2) {
        read.m_nTrailer = PARAM_TRAILER_DAMAGED;
        return;
    }
    read.m_nTrailerVersion = GetLittleEndian<uint16_t>(bytes + TRAILER_VERSION_AT);
    if (read.m_nTrailerVersion == 1) {
        DecodeVersion1(bytes, nCount, read);
    } else if (read.m_nTrailerVersion == 2) {
        DecodeVersion2(bytes, nCount, read);
    } else {
        read.m_nTrailer = PARAM_TRAILER_UNKNOWN;
    }
}

}  // namespace

std::vector<unsigned char> EncodeSettingsTrailer(const CModelSettings& settings,
                                                 int nLowestVersion) {
    std::vector<unsigned char> bytes(TRAILER_RECORDS_AT);
    bool bVersion1 = nLowestVersion <= 1;
    for (const CModelSettingField& field : ModelSettingFields()) {
        if (IsDefaultSetting(field, settings))
            continue;
        bVersion1 = bVersion1 && field.m_nTag == V1_TAG;
        const size_t at = bytes.size();
        bytes.resize(at + RECORD_HEADER_SIZE);
        PutLittleEndian(&bytes[at], field.m_nTag);
        PutLittleEndian(&bytes[at + 2], uint16_t(ValueSize(field.m_kind)));
        PutValue(bytes, field.m_kind, field.m_pfnGet(settings));
    }
    if (bytes.size() == TRAILER_RECORDS_AT)
        return {};
    if (bVersion1) {
        // The one record's value is version 1's field.
        bytes.erase(bytes.begin() + TRAILER_RECORDS_AT,
                    bytes.begin() + TRAILER_RECORDS_AT + RECORD_HEADER_SIZE);
    }
    bytes.resize(bytes.size() + TRAILER_SUM_SIZE);
    std::copy(std::begin(TRAILER_MAGIC), std::end(TRAILER_MAGIC), bytes.begin());
    PutLittleEndian(&bytes[TRAILER_VERSION_AT], uint16_t(bVersion1 ? 1 : 2));
    PutLittleEndian(&bytes[TRAILER_SIZE_AT], uint16_t(bytes.size()));
    const size_t nSumAt = bytes.size() - TRAILER_SUM_SIZE;
    PutLittleEndian(&bytes[nSumAt], Crc32(bytes.data(), nSumAt));
    return bytes;
}

std::vector<unsigned char> ParameterFileBytes(const CCalcParams& params,
                                              const CModelSettings& settings) {
    const FileBytes set = EncodeParams(params);
    std::vector<unsigned char> bytes(set.begin(), set.end());
    const std::vector<unsigned char> trailer = EncodeSettingsTrailer(settings);
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

bool WriteParameterFile(const std::filesystem::path& fileName, const CCalcParams& params,
                        const CModelSettings& settings) {
    const std::vector<unsigned char> bytes = ParameterFileBytes(params, settings);
    return WriteFileAtomically(fileName, bytes.data(), bytes.size());
}

bool ReadParameterFile(const std::filesystem::path& fileName, CCalcParams& params,
                       CParamFileRead& read) {
    std::FILE* file = OpenFile(fileName, "rb");
    if (file == nullptr)
        return false;
    std::vector<unsigned char> bytes(PARAM_FILE_SIZE + PARAM_TRAILER_MAX_SIZE + 1);
    const size_t nCount = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool bFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (bFailed)
        return false;
    FileBytes set{};
    const size_t nSet = std::min(nCount, set.size());
    std::copy_n(bytes.begin(), nSet, set.begin());
    DecodeParams(set, nSet, params);
    read = CParamFileRead{};
    read.m_nBytesUsed = static_cast<int>(nSet);
    DecodeTrailer(bytes.data() + nSet, nCount - nSet, read);
    return true;
}

std::string DescribeTrailerRu(const CParamFileRead& read) {
    switch (read.m_nTrailer) {
        case PARAM_TRAILER_UNKNOWN:
            return Tr("настройки модели в конце файла записаны в неизвестной версии ") +
                   std::to_string(read.m_nTrailerVersion);
        case PARAM_TRAILER_DAMAGED:
            return Tr("настройки модели в конце файла повреждены");
        case PARAM_TRAILER_UNKNOWN_TAG:
            return Tr("настройка модели с меткой ") + std::to_string(read.m_nTag) +
                   Tr(" в конце файла неизвестна этой версии программы");
        case PARAM_TRAILER_UNKNOWN_VALUE: {
            const CModelSettingField* field = FindModelSettingByTag(read.m_nTag);
            return std::string(Tr("настройка модели \"")) + (field ? Tr(field->m_szNameRu) : "?") +
                   Tr("\" в конце файла имеет неизвестное значение ") +
                   FormatPrintf("%.17g", read.m_dValue);
        }
        case PARAM_TRAILER_NONE:
        case PARAM_TRAILER_READ:
            break;
    }
    return {};
}

bool WriteParameterFile(const std::filesystem::path& fileName, const CCalcParams& params) {
    const FileBytes bytes = EncodeParams(params);
    return WriteFileAtomically(fileName, bytes.data(), bytes.size());
}

bool ReadParameterFile(const std::filesystem::path& fileName, CCalcParams& params,
                       int* pnBytesUsed) {
    std::FILE* file = OpenFile(fileName, "rb");
    if (file == nullptr)
        return false;
    FileBytes bytes{};
    // Never more than the record: bytes beyond 248 are not read.
    const size_t nCount = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool bFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (bFailed)
        return false;
    DecodeParams(bytes, nCount, params);
    if (pnBytesUsed != nullptr)
        *pnBytesUsed = static_cast<int>(nCount);
    return true;
}

CParamLoad LoadParameterFile(const std::filesystem::path& fileName, CCalcParams& params,
                             CModelSettings& settings) {
    CParamLoad load;
    CCalcParams fromFile = params;
    CParamFileRead read;
    errno = 0;
    if (!ReadParameterFile(fileName, fromFile, read)) {
        load.m_nResult = ParamLoadResult::Unreadable;
        load.m_nErrno = errno;
        load.m_reasonRu =
            std::string(Tr("не удается прочитать файл (")) + SystemReason(load.m_nErrno) + ")";
        return load;
    }
    if (read.m_nBytesUsed < PARAM_FILE_SIZE) {
        load.m_nResult = ParamLoadResult::Refused;
        load.m_reasonRu = Tr("файл параметров неполон: ") + std::to_string(read.m_nBytesUsed) +
                          Tr(" байт вместо ") + std::to_string(PARAM_FILE_SIZE);
        return load;
    }
    if (std::string refused = DescribeTrailerRu(read); !refused.empty()) {
        load.m_nResult = ParamLoadResult::Refused;
        load.m_reasonRu = std::move(refused);
        return load;
    }
    if (!CheckParamLimits(fromFile, &load.m_violation)) {
        load.m_nResult = ParamLoadResult::OutsideLimits;
        load.m_reasonRu = DescribeViolationRu(load.m_violation);
        return load;
    }
    params = fromFile;
    settings = read.m_settings;
    return load;
}
