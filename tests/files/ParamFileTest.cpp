#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "files/FileWrite.h"
#include "files/ParamFile.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void Append(Bytes& bytes, const char* hex) {
    for (const char* p = hex; *p != '\0';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        bytes.push_back(
            static_cast<unsigned char>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
        p += 2;
    }
}

// Every field as its bits, in the order of the file, so that sets can be
// compared bit for bit (not-a-number and −0 included).
std::vector<uint64_t> FieldBits(const CCalcParams& p) {
    std::vector<uint64_t> bits = {uint32_t(p.m_nParticles),
                                  uint32_t(p.m_nResonators),
                                  uint32_t(p.m_nHarmonics),
                                  uint32_t(p.m_nPoints),
                                  std::bit_cast<uint64_t>(p.m_dCoulombDecay),
                                  std::bit_cast<uint64_t>(p.m_dPlasmaFreq)};
    for (int k = 0; k < MAX_DRIFT_TUBES; ++k) {
        bits.push_back(std::bit_cast<uint64_t>(p.m_adLength[k]));
        bits.push_back(std::bit_cast<uint64_t>(p.m_adModulation[k]));
        bits.push_back(std::bit_cast<uint64_t>(p.m_adPhase[k]));
    }
    return bits;
}

// Offsets of the 33 fields and their ends.
std::vector<std::pair<int, int>> FieldExtents() {
    std::vector<std::pair<int, int>> extents = {{0, 4},   {4, 8},   {8, 12},
                                                {12, 16}, {16, 24}, {24, 32}};
    for (int offset = 32; offset < PARAM_FILE_SIZE; offset += 8)
        extents.push_back({offset, offset + 8});
    return extents;
}

// A set in which every field differs from the defaults and from every other.
CCalcParams Unusual() {
    CCalcParams p;
    p.m_nParticles = -7;
    p.m_nResonators = 123456789;
    p.m_nHarmonics = std::numeric_limits<int32_t>::min();
    p.m_nPoints = 2000;
    p.m_dCoulombDecay = -0.0;
    p.m_dPlasmaFreq = std::bit_cast<double>(uint64_t{0x7FF8DEADBEEF0001});  // a NaN payload
    for (int k = 0; k < MAX_DRIFT_TUBES; ++k) {
        p.m_adLength[k] = 1.0 / 3.0 + k;
        p.m_adModulation[k] = std::numeric_limits<double>::denorm_min() * (k + 1);
        p.m_adPhase[k] = -1e300 * (k + 1);
    }
    return p;
}

class ParamFileTest : public CTempFolderTest {
protected:
    ParamFileTest() : CTempFolderTest("paramfile") {}
};

TEST_F(ParamFileTest, DefaultsGiveTheExactBytes) {
    CCalcParams params;
    SetDefaultParams(params);
    const fs::path file = m_dir / "defaults.lwf";
    ASSERT_TRUE(WriteParameterFile(file, params));

    Bytes expected;
    Append(expected,
           "30 00 00 00 02 00 00 00 03 00 00 00 1E 00 00 00 00 00 00 00 00 00 08 40 "
           "33 33 33 33 33 33 D3 3F");
    for (int k = 0; k < MAX_DRIFT_TUBES; ++k) {
        Append(expected, "00 00 00 00 00 00 14 40 9A 99 99 99 99 99 D9 3F 00 00 00 00 00 00 00 00");
    }
    ASSERT_EQ(expected.size(), 248u);
    EXPECT_EQ(ReadBytes(file), expected);
    EXPECT_EQ(Listing(), std::vector<std::string>{"defaults.lwf"});
}

TEST_F(ParamFileTest, RoundTripRestoresEveryFieldBitForBit) {
    const fs::path file = m_dir / "unusual.lwf";
    ASSERT_TRUE(WriteParameterFile(file, Unusual()));
    EXPECT_EQ(fs::file_size(file), 248u);
    // The layout: counts, then Coulomb decay before plasma frequency, then the
    // tubes interleaved.
    const Bytes bytes = ReadBytes(file);
    EXPECT_EQ(bytes[4], 0x15);   // 123456789 = 0x075BCD15, low byte first
    EXPECT_EQ(bytes[23], 0x80);  // −0: only the sign bit
    EXPECT_EQ(bytes[31], 0x7F);
    EXPECT_EQ(bytes[40], 0x01);  // the smallest subnormal, tube 1's AM parameter

    CCalcParams params;
    SetDefaultParams(params);
    int nBytes = -1;
    ASSERT_TRUE(ReadParameterFile(file, params, &nBytes));
    EXPECT_EQ(nBytes, 248);
    EXPECT_EQ(FieldBits(params), FieldBits(Unusual()));
}

// A short file sets the fields that lie wholly inside it, the rest (the field
// that its end cuts through included) keep their values; a longer file is
// read up to byte 248.
TEST_F(ParamFileTest, ShortAndLongFilesFollowTheFieldBoundaries) {
    const fs::path full = m_dir / "full.lwf";
    ASSERT_TRUE(WriteParameterFile(full, Unusual()));
    const Bytes record = ReadBytes(full);
    CCalcParams before;
    SetDefaultParams(before);
    const std::vector<uint64_t> fileBits = FieldBits(Unusual());
    const std::vector<uint64_t> oldBits = FieldBits(before);
    const auto extents = FieldExtents();

    for (size_t size : {0, 4, 16, 20, 24, 31, 32, 100, 247, 248, 249, 1000}) {
        SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
        Bytes bytes(record.begin(), record.begin() + std::min<size_t>(size, 248));
        bytes.resize(size, 0x5A);  // bytes beyond the record must change nothing
        const fs::path file = m_dir / "cut.lwf";
        WriteBytes(file, bytes);

        CCalcParams params = before;
        int nBytes = -1;
        ASSERT_TRUE(ReadParameterFile(file, params, &nBytes));
        EXPECT_EQ(nBytes, std::min<int>(int(size), 248));
        const std::vector<uint64_t> bits = FieldBits(params);
        for (size_t f = 0; f < extents.size(); ++f) {
            const bool bInside = size_t(extents[f].second) <= size;
            EXPECT_EQ(bits[f], bInside ? fileBits[f] : oldBits[f])
                << "field at " << extents[f].first;
        }
        // The reader of the settings keeps the same rules for the set.
        CCalcParams withSettings = before;
        CParamFileRead read;
        ASSERT_TRUE(ReadParameterFile(file, withSettings, read));
        EXPECT_EQ(FieldBits(withSettings), bits);
        EXPECT_EQ(read.m_nBytesUsed, nBytes);
        // Bytes that are not a trailer are ignored like the rest of a long file.
        EXPECT_EQ(read.m_nTrailer, PARAM_TRAILER_NONE);
        EXPECT_EQ(DescribeTrailerRu(read), "");
    }
}

// The model settings after the set: written only when they are not the
// defaults, read back, and ignored by the plain reader.
TEST_F(ParamFileTest, SettingsTrailerHasTheExactBytesAndReadsBack) {
    const fs::path plain = m_dir / "plain.lwf";
    const fs::path train = m_dir / "train.lwf";
    const fs::path period = m_dir / "period.lwf";
    ASSERT_TRUE(WriteParameterFile(plain, Unusual()));
    CModelSettings settings;
    ASSERT_TRUE(WriteParameterFile(period, Unusual(), settings));
    settings.m_nSpaceCharge = SPACE_CHARGE_TRAIN;
    ASSERT_TRUE(WriteParameterFile(train, Unusual(), settings));

    EXPECT_EQ(ReadBytes(period), ReadBytes(plain)) << "the defaults write no trailer";
    Bytes expected = ReadBytes(plain);
    Append(expected, "89 4C 57 54 01 00 10 00 01 00 00 00 1D F0 5F 59");
    EXPECT_EQ(ReadBytes(train), expected);

    CCalcParams params;
    SetDefaultParams(params);
    CParamFileRead read;
    ASSERT_TRUE(ReadParameterFile(train, params, read));
    EXPECT_EQ(FieldBits(params), FieldBits(Unusual()));
    EXPECT_EQ(read.m_nBytesUsed, 248);
    EXPECT_EQ(read.m_nTrailer, PARAM_TRAILER_READ);
    EXPECT_EQ(read.m_settings.m_nSpaceCharge, SPACE_CHARGE_TRAIN);
    EXPECT_EQ(DescribeTrailerRu(read), "");

    ASSERT_TRUE(ReadParameterFile(period, params, read));
    EXPECT_EQ(read.m_nTrailer, PARAM_TRAILER_NONE);
    EXPECT_EQ(read.m_settings.m_nSpaceCharge, SPACE_CHARGE_PERIOD);

    SetDefaultParams(params);
    int nBytes = -1;
    ASSERT_TRUE(ReadParameterFile(train, params, &nBytes));
    EXPECT_EQ(nBytes, 248);
    EXPECT_EQ(FieldBits(params), FieldBits(Unusual()));
}

// A trailer (our magic, or the start of it) that is not one of this version,
// or not intact, is refused, never taken for settings; the set itself is read as the plain reader reads it.
TEST_F(ParamFileTest, UnknownOrDamagedTrailerIsReported) {
    const fs::path full = m_dir / "full.lwf";
    ASSERT_TRUE(WriteParameterFile(full, Unusual()));
    const Bytes record = ReadBytes(full);
    const struct {
        const char* what;
        const char* trailer;
        ParamTrailerStatus status;
        int nVersion;
    } kCases[] = {
        {"one byte of the magic", "89", PARAM_TRAILER_DAMAGED, 0},
        {"the magic alone", "89 4C 57 54", PARAM_TRAILER_DAMAGED, 0},
        {"a later version", "89 4C 57 54 03 00 10 00 01 00 00 00 00 00 00 00",
         PARAM_TRAILER_UNKNOWN, 3},
        {"cut short", "89 4C 57 54 01 00 10 00 01 00 00 00 1D F0 5F", PARAM_TRAILER_DAMAGED, 1},
        {"a byte too many", "89 4C 57 54 01 00 10 00 01 00 00 00 1D F0 5F 59 00",
         PARAM_TRAILER_DAMAGED, 1},
        {"the flag changed", "89 4C 57 54 01 00 10 00 00 00 00 00 1D F0 5F 59",
         PARAM_TRAILER_DAMAGED, 1},
        {"a model with a right sum", "89 4C 57 54 01 00 10 00 03 00 00 00 96 38 56 F3",
         PARAM_TRAILER_DAMAGED, 1},
        {"a size with a right sum", "89 4C 57 54 01 00 14 00 01 00 00 00 0B B2 CE C2",
         PARAM_TRAILER_DAMAGED, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = record;
        Append(bytes, c.trailer);
        const fs::path file = m_dir / "trailer.lwf";
        WriteBytes(file, bytes);
        CCalcParams params;
        SetDefaultParams(params);
        CParamFileRead read;
        read.m_settings.m_nSpaceCharge = SPACE_CHARGE_TRAIN;
        ASSERT_TRUE(ReadParameterFile(file, params, read));
        EXPECT_EQ(read.m_nTrailer, c.status);
        EXPECT_EQ(read.m_nTrailerVersion, c.nVersion);
        EXPECT_EQ(read.m_settings.m_nSpaceCharge, SPACE_CHARGE_PERIOD);
        EXPECT_EQ(FieldBits(params), FieldBits(Unusual()));
        EXPECT_NE(DescribeTrailerRu(read), "");
    }
}

// The list form: records of known tags are read, skippable unknown ones are
// passed over, anything else refuses the file with a message naming it.
TEST_F(ParamFileTest, TaggedTrailerIsReadOrRefusedRecordByRecord) {
    const fs::path full = m_dir / "full.lwf";
    ASSERT_TRUE(WriteParameterFile(full, Unusual()));
    const Bytes record = ReadBytes(full);
    const struct {
        const char* what;
        const char* trailer;
        ParamTrailerStatus status;
        SpaceChargeModel model;
        const char* message;  // a part of the refusal
    } kCases[] = {
        {"the train", "89 4C 57 54 02 00 14 00 01 00 04 00 01 00 00 00 BC DC 3F 44",
         PARAM_TRAILER_READ, SPACE_CHARGE_TRAIN, ""},
        {"a skippable record of a later build first",
         "89 4C 57 54 02 00 1B 00 63 80 03 00 AA BB CC 01 00 04 00 01 00 00 00 AD 70 46 EF",
         PARAM_TRAILER_READ, SPACE_CHARGE_TRAIN, ""},
        {"no records", "89 4C 57 54 02 00 0C 00 56 88 59 70", PARAM_TRAILER_READ,
         SPACE_CHARGE_PERIOD, ""},
        {"a tag this build does not know", "89 4C 57 54 02 00 11 00 63 00 01 00 01 59 95 90 BB",
         PARAM_TRAILER_UNKNOWN_TAG, SPACE_CHARGE_PERIOD, "с меткой 99 "},
        {"a model this build does not know",
         "89 4C 57 54 02 00 14 00 01 00 04 00 05 00 00 00 EB 4B 5D CB",
         PARAM_TRAILER_UNKNOWN_VALUE, SPACE_CHARGE_PERIOD,
         "\"Пространственный заряд\" в конце файла имеет неизвестное значение 5"},
        {"a value of the wrong length", "89 4C 57 54 02 00 12 00 01 00 02 00 01 00 14 90 08 19",
         PARAM_TRAILER_DAMAGED, SPACE_CHARGE_PERIOD, "повреждены"},
        {"a tag twice",
         "89 4C 57 54 02 00 1C 00 01 00 04 00 01 00 00 00 01 00 04 00 01 00 00 00 A0 B5 91 28",
         PARAM_TRAILER_DAMAGED, SPACE_CHARGE_PERIOD, "повреждены"},
        {"a record past the sum",
         "89 4C 57 54 02 00 14 00 01 00 09 00 01 00 00 00 62 CF A1 F8", PARAM_TRAILER_DAMAGED,
         SPACE_CHARGE_PERIOD, "повреждены"},
        {"tag 0", "89 4C 57 54 02 00 10 00 00 00 00 00 9B 90 6C 6F", PARAM_TRAILER_DAMAGED,
         SPACE_CHARGE_PERIOD, "повреждены"},
        {"a wrong sum", "89 4C 57 54 02 00 14 00 01 00 04 00 01 00 00 00 BC DC 3F 45",
         PARAM_TRAILER_DAMAGED, SPACE_CHARGE_PERIOD, "повреждены"},
        {"a byte too many", "89 4C 57 54 02 00 14 00 01 00 04 00 01 00 00 00 BC DC 3F 44 00",
         PARAM_TRAILER_DAMAGED, SPACE_CHARGE_PERIOD, "повреждены"},
        {"cut in the header", "89 4C 57 54 02 00 14", PARAM_TRAILER_DAMAGED, SPACE_CHARGE_PERIOD,
         "повреждены"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = record;
        Append(bytes, c.trailer);
        const fs::path file = m_dir / "trailer.lwf";
        WriteBytes(file, bytes);
        CCalcParams params;
        SetDefaultParams(params);
        CParamFileRead read;
        ASSERT_TRUE(ReadParameterFile(file, params, read));
        EXPECT_EQ(read.m_nTrailer, c.status);
        EXPECT_EQ(read.m_settings.m_nSpaceCharge, c.model);
        EXPECT_EQ(FieldBits(params), FieldBits(Unusual()));
        EXPECT_NE(DescribeTrailerRu(read).find(c.message), std::string::npos)
            << DescribeTrailerRu(read);
        EXPECT_EQ(DescribeTrailerRu(read).empty(), c.status == PARAM_TRAILER_READ);
    }
}

// The writer uses version 1 while it holds the settings, so that the builds
// that knew only it read the file; the list form is the same settings.
TEST_F(ParamFileTest, TrailerIsWrittenInTheOldestVersionThatHoldsIt) {
    CModelSettings train;
    train.m_nSpaceCharge = SPACE_CHARGE_TRAIN;
    EXPECT_TRUE(EncodeSettingsTrailer(CModelSettings{}).empty());
    EXPECT_TRUE(EncodeSettingsTrailer(CModelSettings{}, 2).empty());
    Bytes v1, v2;
    Append(v1, "89 4C 57 54 01 00 10 00 01 00 00 00 1D F0 5F 59");
    Append(v2, "89 4C 57 54 02 00 14 00 01 00 04 00 01 00 00 00 BC DC 3F 44");
    EXPECT_EQ(EncodeSettingsTrailer(train), v1);
    EXPECT_EQ(EncodeSettingsTrailer(train, 2), v2);
}

#ifdef KLYSTRON_FROZEN_FILES
// One file of every trailer version, as the builds that introduced it wrote
// it (tests/files/frozen, never rewritten): each still reads to its set and
// settings.  train-v2.lwf carries a skippable record of tag 0xFFFF, which no
// setting will ever have.
TEST_F(ParamFileTest, FrozenFilesOfEveryVersionStillRead) {
    CCalcParams expected{};
    expected.m_nParticles = 100;
    expected.m_nResonators = 4;
    expected.m_nHarmonics = 5;
    expected.m_nPoints = 200;
    expected.m_dCoulombDecay = 2.5;
    expected.m_dPlasmaFreq = 0.2;
    for (int k = 0; k < MAX_DRIFT_TUBES; ++k) {
        expected.m_adLength[k] = 3.0 + k;
        expected.m_adModulation[k] = 0.1 * (k + 1);
        expected.m_adPhase[k] = 0.5 * k;
    }
    const struct {
        const char* name;
        uintmax_t nSize;
        SpaceChargeModel model;
    } kFiles[] = {
        {"plain.lwf", 248, SPACE_CHARGE_PERIOD},
        {"train-v1.lwf", 264, SPACE_CHARGE_TRAIN},
        {"train-v2.lwf", 275, SPACE_CHARGE_TRAIN},
    };
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.name);
        const fs::path file = fs::path(KLYSTRON_FROZEN_FILES) / f.name;
        ASSERT_EQ(fs::file_size(file), f.nSize);
        CCalcInput input;
        SetDefaultParams(input.m_params);
        const CParamLoad load = LoadParameterFile(file, input);
        ASSERT_EQ(load.m_nResult, ParamLoadResult::Ok) << load.m_reasonRu;
        EXPECT_EQ(FieldBits(input.m_params), FieldBits(expected));
        EXPECT_EQ(input.m_settings.m_nSpaceCharge, f.model);
    }
}
#endif

TEST_F(ParamFileTest, FileThatCannotBeReadChangesNothing) {
    CCalcParams params = Unusual();
    int nBytes = -1;
    EXPECT_FALSE(ReadParameterFile(m_dir / "missing.lwf", params, &nBytes));
    EXPECT_FALSE(ReadParameterFile(m_dir, params, &nBytes)) << "a folder is not a parameter file";
    EXPECT_EQ(FieldBits(params), FieldBits(Unusual()));
    EXPECT_EQ(nBytes, -1);
}

TEST_F(ParamFileTest, WritingOverALongerFileLeaves248Bytes) {
    const fs::path file = m_dir / "long.lwf";
    WriteBytes(file, Bytes(5000, 0xEE));
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    CCalcParams params;
    SetDefaultParams(params);
    ASSERT_TRUE(WriteParameterFile(file, params));
    EXPECT_EQ(fs::file_size(file), 248u);
    EXPECT_EQ(fs::status(file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Listing(), std::vector<std::string>{"long.lwf"});
}

TEST_F(ParamFileTest, WriteIntoAMissingFolderFails) {
    CCalcParams params;
    SetDefaultParams(params);
    EXPECT_FALSE(WriteParameterFile(m_dir / "no-such-folder" / "a.lwf", params));
    EXPECT_TRUE(Listing().empty());
}

TEST_F(ParamFileTest, WriteThatCannotReplaceTheTargetKeepsItAndLeavesNoTemporary) {
    // A folder of that name cannot be replaced by the file.
    const fs::path target = m_dir / "taken.lwf";
    fs::create_directory(target);
    WriteBytes(target / "inside", Bytes{1, 2, 3});
    CCalcParams params;
    SetDefaultParams(params);
    EXPECT_FALSE(WriteParameterFile(target, params));
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(ReadBytes(target / "inside"), (Bytes{1, 2, 3}));
    EXPECT_EQ(Listing(), std::vector<std::string>{"taken.lwf"});
}

bool WriteWithFileSizeLimit(const fs::path& file, rlim_t nLimit) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap = {nLimit, nLimit};
    setrlimit(RLIMIT_FSIZE, &cap);
    CCalcParams params;
    SetDefaultParams(params);
    return WriteParameterFile(file, params);
}

// The disk fills up during the write (a file size limit stands in for it):
// the old file stays exactly as it was and no temporary file remains.
TEST_F(ParamFileTest, FailedWriteLeavesTheOldFileIntact) {
    const fs::path file = m_dir / "old.lwf";
    const Bytes old(300, 0x42);
    WriteBytes(file, old);
    // A child of this process writes into this test's folder; a death test
    // would run the test again in a new process, with a folder of its own,
    // and leave that folder behind.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        std::_Exit(WriteWithFileSizeLimit(file, 100) ? 1 : errno == EFBIG ? 0 : 2);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the write must fail by the size limit: " << status;
    EXPECT_EQ(ReadBytes(file), old);
    EXPECT_EQ(Listing(), std::vector<std::string>{"old.lwf"});
}

TEST_F(ParamFileTest, WriteThroughALinkWritesTheLinkedFile) {
    const fs::path real = m_dir / "real.lwf";
    WriteBytes(real, Bytes(10, 0));
    fs::create_symlink(real, m_dir / "link.lwf");
    CCalcParams params;
    SetDefaultParams(params);
    ASSERT_TRUE(WriteParameterFile(m_dir / "link.lwf", params));
    EXPECT_TRUE(fs::is_symlink(m_dir / "link.lwf"));
    EXPECT_EQ(fs::file_size(real), 248u);
}

// A file written in pieces replaces its target only on Commit; discarded, or
// abandoned by an early return, it leaves the old file and no temporary.
TEST_F(ParamFileTest, ReplacingFileTouchesTheTargetOnlyOnCommit) {
    const fs::path target = m_dir / "table.csv";
    WriteBytes(target, Bytes{'o', 'l', 'd'});
    {
        CReplacingFile file;
        ASSERT_TRUE(file.Open(target));
        std::fputs("half", file.File());
        file.Discard();
        EXPECT_EQ(file.File(), nullptr);
    }
    {
        CReplacingFile file;
        ASSERT_TRUE(file.Open(target));
        std::fputs("half", file.File());
    }
    EXPECT_EQ(ReadBytes(target), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(Listing(), std::vector<std::string>{"table.csv"});

    CReplacingFile file;
    ASSERT_TRUE(file.Open(target));
    std::fputs("new", file.File());
    std::fputs("!", file.File());
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadBytes(target), (Bytes{'n', 'e', 'w', '!'}));
    EXPECT_EQ(Listing(), std::vector<std::string>{"table.csv"});

    errno = 0;
    EXPECT_FALSE(file.Open(m_dir)) << "a folder is not replaced";
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(file.Open(m_dir / "no-such-folder" / "a.csv"));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
