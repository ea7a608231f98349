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

#include "FileWrite.h"

namespace {

using FileBytes = std::array<unsigned char, PARAM_FILE_SIZE>;
using TrailerBytes = std::array<unsigned char, PARAM_TRAILER_SIZE>;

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

TrailerBytes EncodeTrailer(const CParamFileSettings& settings) {
    TrailerBytes bytes{};
    std::copy(std::begin(TRAILER_MAGIC), std::end(TRAILER_MAGIC), bytes.begin());
    PutLittleEndian(&bytes[TRAILER_VERSION_AT], uint16_t(PARAM_TRAILER_VERSION));
    PutLittleEndian(&bytes[TRAILER_SIZE_AT], uint16_t(PARAM_TRAILER_SIZE));
    PutLittleEndian(&bytes[TRAILER_MODEL_AT], std::bit_cast<uint32_t>(settings.m_nSpaceCharge));
    PutLittleEndian(&bytes[TRAILER_SUM_AT], Crc32(bytes.data(), TRAILER_SUM_AT));
    return bytes;
}

// The trailer from the nCount bytes that follow the set (at most one more
// than a trailer, so that a longer file shows).
void DecodeTrailer(const unsigned char* bytes, size_t nCount, CParamFileRead& read) {
    read.m_settings = CParamFileSettings{};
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
    if (read.m_nTrailerVersion != PARAM_TRAILER_VERSION) {
        read.m_nTrailer = PARAM_TRAILER_UNKNOWN;
        return;
    }
    const auto model = std::bit_cast<int32_t>(
        nCount >= TRAILER_SUM_AT ? GetLittleEndian<uint32_t>(bytes + TRAILER_MODEL_AT) : 0u);
    const bool bIntact =
        nCount == PARAM_TRAILER_SIZE &&
        GetLittleEndian<uint16_t>(bytes + TRAILER_SIZE_AT) == PARAM_TRAILER_SIZE &&
        GetLittleEndian<uint32_t>(bytes + TRAILER_SUM_AT) == Crc32(bytes, TRAILER_SUM_AT) &&
        (model == SPACE_CHARGE_PERIOD || model == SPACE_CHARGE_TRAIN);
    if (!bIntact) {
        read.m_nTrailer = PARAM_TRAILER_DAMAGED;
        return;
    }
    read.m_nTrailer = PARAM_TRAILER_READ;
    read.m_settings.m_nSpaceCharge = static_cast<SpaceChargeModel>(model);
}

}  // namespace

std::vector<unsigned char> ParameterFileBytes(const CCalcParams& params,
                                              const CParamFileSettings& settings) {
    const bool bTrailer = settings.m_nSpaceCharge != CParamFileSettings{}.m_nSpaceCharge;
    std::vector<unsigned char> bytes(PARAM_FILE_SIZE + (bTrailer ? PARAM_TRAILER_SIZE : 0));
    const FileBytes set = EncodeParams(params);
    std::copy(set.begin(), set.end(), bytes.data());
    if (bTrailer) {
        const TrailerBytes trailer = EncodeTrailer(settings);
        std::copy(trailer.begin(), trailer.end(), bytes.data() + PARAM_FILE_SIZE);
    }
    return bytes;
}

bool WriteParameterFile(const std::filesystem::path& fileName, const CCalcParams& params,
                        const CParamFileSettings& settings) {
    if (settings.m_nSpaceCharge == CParamFileSettings{}.m_nSpaceCharge)
        return WriteParameterFile(fileName, params);
    const std::vector<unsigned char> bytes = ParameterFileBytes(params, settings);
    return WriteFileAtomically(fileName, bytes.data(), bytes.size());
}

bool ReadParameterFile(const std::filesystem::path& fileName, CCalcParams& params,
                       CParamFileRead& read) {
    std::FILE* file = OpenFile(fileName, "rb");
    if (file == nullptr)
        return false;
    std::array<unsigned char, PARAM_FILE_SIZE + PARAM_TRAILER_SIZE + 1> bytes{};
    const size_t nCount = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool bFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (bFailed)
        return false;
    FileBytes set{};
    const size_t nSet = std::min(nCount, set.size());
    std::copy(bytes.begin(), bytes.begin() + nSet, set.begin());
    DecodeParams(set, nSet, params);
    read = CParamFileRead{};
    read.m_nBytesUsed = static_cast<int>(nSet);
    DecodeTrailer(bytes.data() + nSet, nCount - nSet, read);
    return true;
}

std::string DescribeTrailerRu(const CParamFileRead& read) {
    switch (read.m_nTrailer) {
        case PARAM_TRAILER_UNKNOWN:
            return "настройки модели в конце файла записаны в неизвестной версии " +
                   std::to_string(read.m_nTrailerVersion);
        case PARAM_TRAILER_DAMAGED:
            return "настройки модели в конце файла повреждены";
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
                             CParamFileSettings& settings) {
    CParamLoad load;
    CCalcParams fromFile = params;
    CParamFileRead read;
    errno = 0;
    if (!ReadParameterFile(fileName, fromFile, read)) {
        load.m_nResult = ParamLoadResult::Unreadable;
        load.m_nErrno = errno;
        load.m_reasonRu =
            std::string("не удается прочитать файл (") + std::strerror(load.m_nErrno) + ")";
        return load;
    }
    if (read.m_nBytesUsed < PARAM_FILE_SIZE) {
        load.m_nResult = ParamLoadResult::Refused;
        load.m_reasonRu = "файл параметров неполон: " + std::to_string(read.m_nBytesUsed) +
                          " байт вместо " + std::to_string(PARAM_FILE_SIZE);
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
