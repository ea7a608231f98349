#include "graphs/PictureFormats.h"

#include <atomic>
#include <iterator>

#include "graphs/BitmapFile.h"
#include "graphs/MetafileExport.h"

namespace {

constexpr CPictureFormatDef kPictureFormats[] = {
    {PICTURE_BMP, "bmp", "bmp", "Точечный рисунок (*.bmp)", 2, "рисунок графика: 24-битный BMP",
     "24-bit Windows bitmap", true, "", true, {EncodeBitmap, WriteBitmapFile}, {nullptr, nullptr}},
    {PICTURE_PNG, "png", "png", "Рисунок PNG (*.png)", 5, "рисунок графика: PNG", "", false,
     "PNG не бывает нулевого размера", true, {nullptr, nullptr}, {nullptr, nullptr}},
    {PICTURE_EMF, "emf", "emf", "Enhanced metafile (*.emf)", 3, "рисунок графика: метафайл EMF",
     "enhanced metafile", true, "", false, {nullptr, nullptr},
     {RecordGraphMetafile, WriteGraphMetafile}},
};
static_assert(std::size(kPictureFormats) == PICTURE_FORMAT_COUNT, "one entry per format");

constexpr bool EntriesInFormatOrder() {
    for (size_t i = 0; i < std::size(kPictureFormats); ++i) {
        if (kPictureFormats[i].m_id != static_cast<PictureFormatId>(i))
            return false;
    }
    return true;
}
static_assert(EntriesInFormatOrder(), "entry i is that of format i");

constinit std::atomic<const CRasterEncoder*> g_registered[PICTURE_FORMAT_COUNT] = {};

}  // namespace

std::span<const CPictureFormatDef> PictureFormats() {
    return kPictureFormats;
}

const CPictureFormatDef* FindPictureFormat(int32_t nId) {
    return nId >= 0 && nId < PICTURE_FORMAT_COUNT ? &kPictureFormats[nId] : nullptr;
}

const CPictureFormatDef* FindPictureFormat(std::string_view name) {
    for (const CPictureFormatDef& format : kPictureFormats) {
        if (name == format.m_szName)
            return &format;
    }
    return nullptr;
}

std::string PictureFormatNames(std::string_view lastJoin, std::string_view quote,
                               PictureFormatId first) {
    std::vector<const CPictureFormatDef*> order;
    if (const CPictureFormatDef* format = FindPictureFormat(first))
        order.push_back(format);
    for (const CPictureFormatDef& format : kPictureFormats) {
        if (format.m_id != first)
            order.push_back(&format);
    }
    std::string names;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0)
            names += i + 1 == order.size() ? lastJoin : ", ";
        names.append(quote).append(order[i]->m_szName).append(quote);
    }
    return names;
}

void RegisterRasterEncoder(PictureFormatId id, const CRasterEncoder* encoder) {
    if (id >= 0 && id < PICTURE_FORMAT_COUNT)
        g_registered[id].store(encoder, std::memory_order_release);
}

const CRasterEncoder* FindRasterEncoder(const CPictureFormatDef& format) {
    if (!format.m_bRaster)
        return nullptr;
    if (format.m_raster.m_pfnEncode != nullptr && format.m_raster.m_pfnWrite != nullptr)
        return &format.m_raster;
    return g_registered[format.m_id].load(std::memory_order_acquire);
}
