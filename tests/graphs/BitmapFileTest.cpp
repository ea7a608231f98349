#include "graphs/BitmapFile.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if defined(__unix__)
#include <sys/resource.h>
#endif

#include "TestSurfaces.h"
#include "tests/support/TempFolder.h"

namespace {

using ::testing::ElementsAreArray;

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

std::vector<uint8_t> Encode(const CRasterImage& image) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(EncodeBitmap(image, &bytes));
    return bytes;
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class TempFolder : public CTempFolderTest {
protected:
    TempFolder() : CTempFolderTest("bmp-test") {}
};

TEST(Bitmap, HeadersOfA600By414Picture) {
    CRasterImage image = WhiteImage(600, 414);
    const std::vector<uint8_t> b = Encode(image);
    ASSERT_EQ(b.size(), 54u + 1800u * 414u);
    const uint8_t expected[54] = {
        'B',  'M',  0x26, 0x5F, 0x0B, 0x00,        // bfSize = 54 + 745200 = 745254
        0,    0,    0,    0,                       // reserved
        54,   0,    0,    0,                       // bfOffBits
        40,   0,    0,    0,                       // biSize
        0x58, 0x02, 0,    0,                       // biWidth 600
        0x9E, 0x01, 0,    0,                       // biHeight 414, bottom-up
        1,    0,    24,   0,                       // planes, bits per pixel
        0,    0,    0,    0,                       // uncompressed
        0xF0, 0x5E, 0x0B, 0x00,                    // biSizeImage = 1800 × 414 = 745200
        0,    0,    0,    0,    0,    0,    0, 0,  // no resolution
        0,    0,    0,    0,    0,    0,    0, 0,  // no colour table
    };
    EXPECT_THAT(std::vector<uint8_t>(b.begin(), b.begin() + 54), ElementsAreArray(expected));
    EXPECT_EQ(BitmapStride(600), 1800);
}

TEST(Bitmap, RowsAreBottomUpBgrPaddedWithZeros) {
    CRasterImage image = WhiteImage(10, 3);
    image.Row(2)[0] = CRasterImage::Pack({1, 2, 3});  // bottom row, first pixel
    image.Row(0)[9] = CRasterImage::Pack({4, 5, 6});  // top row, last pixel
    const std::vector<uint8_t> b = Encode(image);
    EXPECT_EQ(BitmapStride(10), 32);
    ASSERT_EQ(b.size(), 54u + 32u * 3u);
    EXPECT_EQ(Get32(b, 2), b.size());
    EXPECT_EQ(Get32(b, 34), 96u);
    // First stored row: the bottom one, starting blue, green, red.
    EXPECT_EQ(b[54], 3);
    EXPECT_EQ(b[55], 2);
    EXPECT_EQ(b[56], 1);
    // Last stored row: the top one; its last pixel, then two zero bytes.
    const size_t top = 54 + 2 * 32;
    EXPECT_EQ(b[top + 27], 6);
    EXPECT_EQ(b[top + 28], 5);
    EXPECT_EQ(b[top + 29], 4);
    for (size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(b[54 + row * 32 + 30], 0);
        EXPECT_EQ(b[54 + row * 32 + 31], 0);
    }
}

TEST(Bitmap, ZeroSizePictureIsJustTheHeaders) {
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 414}, std::pair{600, 0}}) {
        CRasterImage image;
        ASSERT_TRUE(image.Allocate(w, h));
        const std::vector<uint8_t> b = Encode(image);
        ASSERT_EQ(b.size(), 54u);
        EXPECT_EQ(Get32(b, 2), 54u);
        EXPECT_EQ(Get32(b, 18), uint32_t(w));
        EXPECT_EQ(Get32(b, 22), uint32_t(h));
        EXPECT_EQ(Get32(b, 34), 0u);
    }
}

TEST_F(TempFolder, WritesTheEncodedBytesReplacingAnExistingFile) {
    const auto path = m_dir / "graph.bmp";
    { std::ofstream(path) << "old picture"; }
    CRasterImage image = WhiteImage(10, 3);
    ASSERT_TRUE(WriteBitmapFile(path, image));
    const std::vector<uint8_t> expected = Encode(image);
    EXPECT_EQ(ReadAll(path), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1);
}

TEST_F(TempFolder, FolderThatDoesNotExistFails) {
    CRasterImage image = WhiteImage(10, 3);
    EXPECT_FALSE(WriteBitmapFile(m_dir / "missing" / "graph.bmp", image));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "missing"));
}

#if defined(__unix__)
TEST_F(TempFolder, FailedWriteKeepsTheExistingFileAndLeavesNoTemporary) {
    const auto path = m_dir / "graph.bmp";
    { std::ofstream(path) << "old picture"; }
    CRasterImage image = WhiteImage(600, 414);
    // A file size limit makes the write fail part way, even for root.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = WriteBitmapFile(path, image);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadAll(path), "old picture");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1);
}
#endif

}  // namespace
