#include "graphs/PictureFormats.h"

#include <atomic>
#include <iterator>

#include "graphs/BitmapFile.h"
#include "graphs/MetafileExport.h"
#include "i18n/Translate.h"

namespace {

constexpr CPictureFormatDef kPictureFormats[] = {
    {PictureFormatId::Bmp, "bmp", "bmp", TrNoop("Точечный рисунок (*.bmp)"), 2, TrNoop("рисунок графика: 24-битный BMP"),
     "24-bit Windows bitmap", true, "", true, {EncodeBitmap, WriteBitmapFile}, {nullptr, nullptr}},
    {PictureFormatId::Png, "png", "png", TrNoop("Рисунок PNG (*.png)"), 5, TrNoop("рисунок графика: PNG"), "", false,
     TrNoop("PNG не бывает нулевого размера"), true, {nullptr, nullptr}, {nullptr, nullptr}},
    {PictureFormatId::Emf, "emf", "emf", "Enhanced metafile (*.emf)", 3, TrNoop("рисунок графика: метафайл EMF"),
     "enhanced metafile", true, "", false, {nullptr, nullptr},
     {RecordGraphMetafile, WriteGraphMetafile}},
    {PictureFormatId::Svg, "svg", "svg", TrNoop("Рисунок SVG (*.svg)"), 6, TrNoop("рисунок графика: SVG"),
     "scalable vector graphics", false, TrNoop("SVG не бывает нулевого размера"), false, {nullptr, nullptr},
     {nullptr, nullptr}},
    {PictureFormatId::Pdf, "pdf", "pdf", TrNoop("Документ PDF (*.pdf)"), 7, TrNoop("рисунок графика: PDF"),
     "PDF page of the picture's size, a point a pixel", false, TrNoop("PDF не бывает нулевого размера"),
     false, {nullptr, nullptr}, {nullptr, nullptr}},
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
constinit std::atomic<const CVectorEncoder*> g_registeredVector[PICTURE_FORMAT_COUNT] = {};

}  // namespace

std::span<const CPictureFormatDef> PictureFormats() {
    return kPictureFormats;
}

const CPictureFormatDef* FindPictureFormat(PictureFormatId id) {
    const auto n = static_cast<int32_t>(id);
    return n >= 0 && n < PICTURE_FORMAT_COUNT ? &kPictureFormats[n] : nullptr;
}

const CPictureFormatDef* FindPictureFormat(std::string_view name) {
    for (const CPictureFormatDef& format : kPictureFormats) {
        if (name == format.m_szName)
            return &format;
    }
    return nullptr;
}

std::string PictureFormatNames(std::string_view lastJoin, std::string_view quote,
                               const CPictureFormatDef* first) {
    std::vector<const CPictureFormatDef*> order;
    if (first != nullptr)
        order.push_back(first);
    for (const CPictureFormatDef& format : kPictureFormats) {
        if (&format != first)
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
    const auto n = static_cast<int32_t>(id);
    if (n >= 0 && n < PICTURE_FORMAT_COUNT)
        g_registered[n].store(encoder, std::memory_order_release);
}

const CRasterEncoder* FindRasterEncoder(const CPictureFormatDef& format) {
    if (!format.m_bRaster)
        return nullptr;
    if (format.m_raster.m_pfnEncode != nullptr && format.m_raster.m_pfnWrite != nullptr)
        return &format.m_raster;
    return g_registered[static_cast<size_t>(format.m_id)].load(std::memory_order_acquire);
}

void RegisterVectorEncoder(PictureFormatId id, const CVectorEncoder* encoder) {
    const auto n = static_cast<int32_t>(id);
    if (n >= 0 && n < PICTURE_FORMAT_COUNT)
        g_registeredVector[n].store(encoder, std::memory_order_release);
}

const CVectorEncoder* FindVectorEncoder(const CPictureFormatDef& format) {
    if (format.m_bRaster)
        return nullptr;
    if (format.m_vector.m_pfnRecord != nullptr && format.m_vector.m_pfnWrite != nullptr)
        return &format.m_vector;
    return g_registeredVector[static_cast<size_t>(format.m_id)].load(std::memory_order_acquire);
}
