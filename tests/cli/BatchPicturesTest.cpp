// klystron-batch's picture files, the program run as a process without a
// display: the bitmap's header, frame and colours, the metafile's records and
// Russian texts, the PNG's size, and the failures.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

struct CRun {
    int nExitCode = -1;
    std::string err;
};

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

[[maybe_unused]] uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

[[maybe_unused]] uint32_t Get32BigEndian(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

struct CBitmap {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> bytes;
    // (red, green, blue) of pixel (x, y), y from the top of the picture.
    std::array<uint8_t, 3> At(int32_t x, int32_t y) const {
        const size_t stride = (24 * size_t(w) + 31) / 32 * 4;
        const size_t at = 54 + size_t(h - 1 - y) * stride + 3 * size_t(x);
        return {bytes[at + 2], bytes[at + 1], bytes[at]};
    }
    bool Has(std::array<uint8_t, 3> colour) const {
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                if (At(x, y) == colour) {
                    return true;
                }
            }
        }
        return false;
    }
};

[[maybe_unused]] CBitmap ReadBitmap(const fs::path& path) {
    CBitmap bmp;
    bmp.bytes = ReadBytes(path);
    if (bmp.bytes.size() >= 54) {
        bmp.w = static_cast<int32_t>(Get32(bmp.bytes, 18));
        bmp.h = static_cast<int32_t>(Get32(bmp.bytes, 22));
    }
    return bmp;
}

[[maybe_unused]] bool Contains(const std::vector<uint8_t>& bytes, const std::u16string& text) {
    std::vector<uint8_t> utf16le;
    for (const char16_t c : text) {
        utf16le.push_back(static_cast<uint8_t>(c));
        utf16le.push_back(static_cast<uint8_t>(c >> 8));
    }
    return std::search(bytes.begin(), bytes.end(), utf16le.begin(), utf16le.end()) != bytes.end();
}

class BatchPictures : public CTempFolderTest {
protected:
    BatchPictures() : CTempFolderTest("batch-pictures") {}

    // Runs the program with no display at all; shellPrefix runs before it.
    CRun Run(const std::string& args, const std::string& shellPrefix = "") const {
        const fs::path err = m_dir / "stderr";
        const std::string command = shellPrefix + "cd '" + m_dir.string() +
                                    "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                    KLYSTRON_BATCH + "' --quiet " + args + " >/dev/null 2>'" +
                                    err.string() + "'";
        const int status = std::system(command.c_str());
        CRun run;
        run.nExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const std::vector<uint8_t> text = ReadBytes(err);
        run.err.assign(text.begin(), text.end());
        fs::remove(err);
        return run;
    }
};

#if defined(KLYSTRON_BATCH_PICTURES)

TEST_F(BatchPictures, EachKindAsBitmapMetafileAndPng) {
    const struct {
        const char* kind;
        std::vector<std::array<uint8_t, 3>> colours;
        std::u16string yTitle;
    } cases[] = {
        {"phase", {{0, 155, 0}}, u"Ф, рад"},
        {"velocity", {{0, 155, 0}}, u"V/Vo"},
        {"harmonics", {{255, 0, 0}, {127, 255, 127}, {0, 0, 255}, {200, 0, 200}}, u"I/Io"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const CRun run = Run(std::string("--graph ") + c.kind +
                             " --resonators 4 --size 600x414 --bmp g.bmp --emf g.emf --png g.png");
        ASSERT_EQ(run.nExitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");

        const CBitmap bmp = ReadBitmap(m_dir / "g.bmp");
        ASSERT_EQ(bmp.bytes.size(), 54u + 1800u * 414u);
        EXPECT_EQ(bmp.bytes[0], 'B');
        EXPECT_EQ(bmp.bytes[1], 'M');
        EXPECT_EQ(Get32(bmp.bytes, 2), bmp.bytes.size());
        EXPECT_EQ(Get32(bmp.bytes, 10), 54u);
        EXPECT_EQ(bmp.w, 600);
        EXPECT_EQ(bmp.h, 414);
        EXPECT_EQ(bmp.bytes[28], 24);
        // The bottom row, stored first, is white; the frame lines are black.
        for (int32_t x = 0; x < 600; ++x) {
            ASSERT_EQ(bmp.At(x, 413), (std::array<uint8_t, 3>{255, 255, 255})) << x;
        }
        for (int32_t x = 50; x < 550; ++x) {
            ASSERT_EQ(bmp.At(x, 364), (std::array<uint8_t, 3>{0, 0, 0})) << x;
        }
        for (int32_t y = 50; y < 364; ++y) {
            ASSERT_EQ(bmp.At(50, y), (std::array<uint8_t, 3>{0, 0, 0})) << y;
        }
        for (const auto& colour : c.colours) {
            EXPECT_TRUE(bmp.Has(colour))
                << int(colour[0]) << "," << int(colour[1]) << "," << int(colour[2]);
        }

        const std::vector<uint8_t> emf = ReadBytes(m_dir / "g.emf");
        ASSERT_GT(emf.size(), 108u);
        EXPECT_EQ(Get32(emf, 0), 1u);            // EMR_HEADER
        EXPECT_EQ(Get32(emf, 40), 0x464D4520u);  // " EMF"
        EXPECT_EQ(Get32(emf, 48), emf.size());
        EXPECT_EQ(Get32(emf, emf.size() - 20), 14u);  // EMR_EOF
        EXPECT_TRUE(Contains(emf, u"Z, отн. ед."));
        EXPECT_TRUE(Contains(emf, c.yTitle));

        const std::vector<uint8_t> png = ReadBytes(m_dir / "g.png");
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(Get32BigEndian(png, 0), 0x89504E47u);
        EXPECT_EQ(Get32BigEndian(png, 16), 600u);  // IHDR width, height
        EXPECT_EQ(Get32BigEndian(png, 20), 414u);
    }
}

TEST_F(BatchPictures, DefaultSizeAndZeroSize) {
    ASSERT_EQ(Run("--bmp d.bmp").nExitCode, 0);
    const CBitmap bmp = ReadBitmap(m_dir / "d.bmp");
    EXPECT_EQ(bmp.w, 600);
    EXPECT_EQ(bmp.h, 414);
    // A picture without pixels is refused for every format, before the run.
    for (const char* args :
         {"--size 0x0 --bmp z.bmp", "--size 0x10 --png z.png", "--size 10x0 --emf z.emf"}) {
        const CRun zero = Run(args);
        EXPECT_EQ(zero.nExitCode, 2) << args;
        EXPECT_NE(zero.err.find("стороны рисунка от 1 пикселя"), std::string::npos) << zero.err;
    }
    EXPECT_FALSE(fs::exists(m_dir / "z.bmp") || fs::exists(m_dir / "z.png") ||
                 fs::exists(m_dir / "z.emf"));
}

// On a full disk (a small file system of its own, in a mount namespace of its
// own) every format is a file error with the system's reason, and the old
// file stays.
TEST_F(BatchPictures, FullDiskIsAFileErrorWithTheSystemsReasonForEveryFormat) {
    if (std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "no private mount namespace here (needs root)";
    const fs::path disk = m_dir / "disk";
    fs::create_directory(disk);
    for (const char* format : {"bmp", "png", "emf"}) {
        SCOPED_TRACE(format);
        const std::string name = std::string("g.") + format;
        // The old file fills all but a page of the 64 KiB; the new picture cannot fit.
        const fs::path target = disk / name;
        {
            std::ofstream script(m_dir / "run.sh");
            script << "mount -t tmpfs -o size=64k tmpfs '" << disk.string() << "' || exit 99\n"
                   << "head -c 60000 /dev/zero > '" << target.string() << "'\n"
                   << "LC_ALL=C.UTF-8 '" << KLYSTRON_BATCH
                   << "' --quiet --graph harmonics --size 1000x800 --" << format << " '"
                   << target.string() << "' 2>'" << (m_dir / "stderr").string() << "'\n"
                   << "code=$?\n"
                   << "wc -c < '" << target.string() << "' > '" << (m_dir / "size").string()
                   << "'\n"
                   << "ls -A '" << disk.string() << "' > '" << (m_dir / "listing").string()
                   << "'\n"
                   << "exit $code\n";
        }
        const std::string command = "unshare -m sh '" + (m_dir / "run.sh").string() + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        const std::vector<uint8_t> err = ReadBytes(m_dir / "stderr");
        const std::string message(err.begin(), err.end());
        EXPECT_EQ(WEXITSTATUS(status), 3) << message;
        EXPECT_EQ(message, "klystron-batch: " + target.string() +
                               ": не удается записать файл (На устройстве не осталось свободного места)\n");
        const std::vector<uint8_t> size = ReadBytes(m_dir / "size");
        EXPECT_EQ(std::string(size.begin(), size.end()), "60000\n") << "the old file stays";
        const std::vector<uint8_t> listing = ReadBytes(m_dir / "listing");
        EXPECT_EQ(std::string(listing.begin(), listing.end()), name + "\n");
    }
}

TEST_F(BatchPictures, FailuresAreReportedAndKeepExistingFiles) {
    const struct {
        const char* args;
        int code;
        const char* message;
    } cases[] = {
        {"--graph spectrum --bmp x.bmp", 2, "--graph spectrum"},
        {"--size 600 --bmp x.bmp", 2, "--size 600"},
        {"--size 600x-1 --bmp x.bmp", 2, "--size 600x-1"},
        {"--size 20000x10 --bmp x.bmp", 2, "--size 20000x10"},
        {"--bmp missing/x.bmp", 3, "missing/x.bmp"},
        {"--emf missing/x.emf", 3, "missing/x.emf"},
        {"--bmp ''", 2, "--bmp"},
    };
    for (const auto& c : cases) {
        const CRun run = Run(c.args);
        EXPECT_EQ(run.nExitCode, c.code) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
    }
    EXPECT_FALSE(fs::exists(m_dir / "x.bmp"));
    // A write that fails part way (a file size limit) leaves the old file.
    { std::ofstream(m_dir / "old.bmp") << "old picture"; }
    const CRun limited = Run("--bmp old.bmp", "ulimit -f 64; trap '' XFSZ; ");
    EXPECT_EQ(limited.nExitCode, 3) << limited.err;
    EXPECT_NE(limited.err.find("old.bmp"), std::string::npos) << limited.err;
    const std::vector<uint8_t> old = ReadBytes(m_dir / "old.bmp");
    EXPECT_EQ(std::string(old.begin(), old.end()), "old picture");
}

#else

TEST_F(BatchPictures, BuildWithoutQtSaysSo) {
    const CRun run = Run("--bmp x.bmp");
    EXPECT_EQ(run.nExitCode, 2);
    EXPECT_NE(run.err.find("Qt"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(m_dir / "x.bmp"));
}

#endif

}  // namespace
