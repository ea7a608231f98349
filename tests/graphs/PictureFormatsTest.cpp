// The table of picture formats: every entry holds what klystron-batch, Python
// and the window's Save list take from it, the look-ups find each entry, and
// without Qt the table still encodes what needs no Qt.

#include "graphs/PictureFormats.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphs/BitmapFile.h"

namespace {

bool Given(const char* text) {
    return text != nullptr && *text != '\0';
}

TEST(PictureFormats, EveryEntryHoldsWhatTheFrontEndsTakeAndNoneSharesANameOrPlace) {
    ASSERT_EQ(PictureFormats().size(), size_t(PICTURE_FORMAT_COUNT));
    std::set<std::string> names, extensions;
    // The window's own types hold places 1 (parameter file) and 4 (CSV table).
    std::set<int32_t> places = {1, 4};
    for (size_t i = 0; i < PictureFormats().size(); ++i) {
        const CPictureFormatDef& format = PictureFormats()[i];
        SCOPED_TRACE(Given(format.m_szName) ? format.m_szName : "?");
        EXPECT_EQ(format.m_id, static_cast<PictureFormatId>(i));
        EXPECT_TRUE(Given(format.m_szName) && Given(format.m_szExtension) &&
                    Given(format.m_szBatchHelp) && format.m_szHelpEn != nullptr);
        // The dialog's filter names the extension.
        EXPECT_NE(std::string(format.m_szFilter).find(std::string("(*.") + format.m_szExtension + ")"),
                  std::string::npos);
        EXPECT_TRUE(format.m_bEmptyAllowed || Given(format.m_szEmptyRefused));
        if (format.m_bRaster) {
            EXPECT_EQ(format.m_raster.m_pfnEncode == nullptr, format.m_raster.m_pfnWrite == nullptr);
        } else {
            EXPECT_EQ(format.m_vector.m_pfnRecord == nullptr, format.m_vector.m_pfnWrite == nullptr);
        }
        EXPECT_TRUE(names.insert(format.m_szName).second);
        EXPECT_TRUE(extensions.insert(format.m_szExtension).second);
        EXPECT_TRUE(places.insert(format.m_nSavePlace).second) << format.m_nSavePlace;
        EXPECT_EQ(FindPictureFormat(format.m_id), &format);
        EXPECT_EQ(FindPictureFormat(std::string_view(format.m_szName)), &format);
    }
    // The Save list has no gap.
    EXPECT_EQ(*places.begin(), 1);
    EXPECT_EQ(*places.rbegin(), int32_t(places.size()));
    EXPECT_NE(FindPictureFormat(PYTHON_DEFAULT_PICTURE_FORMAT), nullptr);
    EXPECT_EQ(FindPictureFormat(static_cast<PictureFormatId>(-1)), nullptr);
    EXPECT_EQ(FindPictureFormat(static_cast<PictureFormatId>(PICTURE_FORMAT_COUNT)), nullptr);
    EXPECT_EQ(FindPictureFormat(std::string_view("BMP")), nullptr);
}

TEST(PictureFormats, NamesListTheAskedFormatFirstThenTheTableOrder) {
    EXPECT_EQ(PictureFormatNames(" или "), "bmp, png, emf, svg или pdf");
    EXPECT_EQ(PictureFormatNames(" or ", "'", FindPictureFormat(PictureFormatId::Png)), "'png', 'bmp', 'emf', 'svg' or 'pdf'");
    EXPECT_EQ(PictureFormatNames(" or ", "", FindPictureFormat(PictureFormatId::Emf)), "emf, bmp, png, svg or pdf");
}

// This test program has no Qt: the bitmap is encoded by the table alone, PNG
// has no encoder until a part with Qt registers one, and a registered one is found.
TEST(PictureFormats, WithoutQtTheTableEncodesTheBitmapAndWaitsForPng) {
    CRasterImage image;
    ASSERT_TRUE(image.Allocate(3, 2));
    image.Row(1)[2] = 0xFF123456;
    const CRasterEncoder* bmp = FindRasterEncoder(*FindPictureFormat(PictureFormatId::Bmp));
    ASSERT_NE(bmp, nullptr);
    std::vector<uint8_t> fromTable, direct;
    ASSERT_TRUE(bmp->m_pfnEncode(image, &fromTable));
    ASSERT_TRUE(EncodeBitmap(image, &direct));
    EXPECT_EQ(fromTable, direct);
    EXPECT_EQ(FindRasterEncoder(*FindPictureFormat(PictureFormatId::Emf)), nullptr) << "a vector format";

    const CPictureFormatDef& png = *FindPictureFormat(PictureFormatId::Png);
    EXPECT_EQ(FindRasterEncoder(png), nullptr);
    static constexpr CRasterEncoder kStandIn = {
        [](const CRasterImage&, std::vector<uint8_t>* bytes) { return bytes->assign(1, 7), true; },
        [](const std::filesystem::path&, const CRasterImage&) { return false; }};
    RegisterRasterEncoder(PictureFormatId::Png, &kStandIn);
    EXPECT_EQ(FindRasterEncoder(png), &kStandIn);
    RegisterRasterEncoder(PictureFormatId::Png, nullptr);
    EXPECT_EQ(FindRasterEncoder(png), nullptr);
}

}  // namespace
