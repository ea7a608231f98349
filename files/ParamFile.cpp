#include "ParamFile.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>

#include "FileWrite.h"

namespace {

using FileBytes = std::array<unsigned char, PARAM_FILE_SIZE>;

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

}  // namespace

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
