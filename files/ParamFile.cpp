#include "ParamFile.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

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

std::FILE* OpenFile(const std::filesystem::path& fileName, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(fileName.c_str(), wideMode.c_str());
#else
    return std::fopen(fileName.c_str(), mode);
#endif
}

// Pushes the bytes to the disk before the rename makes them the target.
bool SyncFile(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// Creates a new file beside the target whose name no other file has.
std::FILE* CreateTemporaryBeside(const std::filesystem::path& target,
                                 std::filesystem::path& temporary) {
    static std::atomic<unsigned> nCounter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix = ".";
        suffix.append(std::to_string(ProcessId()));
        suffix.push_back('-');
        suffix.append(std::to_string(++nCounter));
        suffix.append(".tmp");
        temporary = target;
        temporary += suffix;
        // "x": fail instead of opening a file that exists already.
        if (std::FILE* file = OpenFile(temporary, "wbx"))
            return file;
        std::error_code ec;
        if (!std::filesystem::exists(temporary, ec))
            return nullptr;
    }
    return nullptr;
}

}  // namespace

bool WriteParameterFile(const std::filesystem::path& fileName, const CCalcParams& params) {
    std::error_code ec;
    // Replace what a link points to, not the link.
    std::filesystem::path target = fileName;
    if (std::filesystem::is_symlink(target, ec)) {
        const std::filesystem::path resolved = std::filesystem::canonical(target, ec);
        if (!ec)
            target = resolved;
    }

    std::filesystem::path temporary;
    std::FILE* file = CreateTemporaryBeside(target, temporary);
    if (file == nullptr)
        return false;

    const FileBytes bytes = EncodeParams(params);
    bool bWritten = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    bWritten = std::fflush(file) == 0 && bWritten;
    bWritten = SyncFile(file) && bWritten;
    bWritten = std::fclose(file) == 0 && bWritten;

    if (bWritten) {
        // An existing file keeps its permissions.
        const auto status = std::filesystem::status(target, ec);
        if (!ec && std::filesystem::exists(status)) {
            std::filesystem::permissions(temporary, status.permissions(), ec);
        }
        std::filesystem::rename(temporary, target, ec);
        bWritten = !ec;
    }
    if (!bWritten)
        std::filesystem::remove(temporary, ec);
    return bWritten;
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
