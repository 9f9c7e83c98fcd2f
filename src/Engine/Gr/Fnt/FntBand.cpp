/*
 * Cuts the visible part of a line of text into strips and works out where each goes, on texture
 * pages and then as quads on screen. Init turns the screen clip into text pixels and calls Alloc,
 * which sizes the buffer for one strip. GetBand, Locate and Pages derive their answers from the
 * clip and sizes stored there, and FntGeoBuild joins those answers into vertices and indices, so
 * Init must come first.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Fnt/FntBand.h"

namespace {

// Index of the highest set bit, 8 for 256; 0 and 1 both give 0.
uint32_t HighBit(uint32_t v) {
    uint32_t bit = 0;
    while (v >>= 1)
        ++bit;
    return bit;
}

uint32_t RoundUpPow2(uint32_t v) {
    uint32_t p = 1;
    // Stopping at the top bit keeps p from shifting to 0, which would loop for ever.
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// A pixel count from screen arithmetic, kept within [0, limit] (NaN gives 0).
int32_t ToPixels(float v, uint32_t limit) {
    if (!(v > 0))
        return 0;
    if (v >= float(limit))
        return int32_t(limit);
    return int32_t(v);
}

}  // namespace

void FntBand::Init(float height, const float position[2], const Rect* clip, Coord2u textSize) {
    // Clips are signed and a band reaches one column past the text.
    const uint32_t w = std::min<uint32_t>(textSize.x, FNT_MAX_TEXT_PIXELS);
    const uint32_t hp = std::min<uint32_t>(textSize.y, FNT_MAX_TEXT_PIXELS);
    m_clip     = {0, 0, int32_t(w), int32_t(hp)};
    m_bandDims = {4, 4};
    if (clip && w && hp) {
        // d is the text's width on screen. Flooring the left cut and ceiling the right end keep
        // partly visible columns: 300 x 20 text drawn 20 high at x = 0 with clip x0 = 50.5 has d =
        // 300 and left = 50.
        const float d = height * float(w) / float(hp);
        const float x = position[0], y = position[1];
        if (d != 0 && height != 0) {
            if (x < clip->x0)
                m_clip.left = ToPixels(std::floor((clip->x0 - x) * float(w) / d), w);
            if (clip->x1 < x + d)
                m_clip.right = ToPixels(std::ceil(float(w) * std::max(0.0f, clip->x1 - x) / d), w);
            // Screen y grows upward; text rows count from the top.
            if (y < clip->y0)
                m_clip.bottom = int32_t(hp) - ToPixels(std::floor(float(hp) * (clip->y0 - y) / height), hp);
            if (y + height > clip->y1)
                m_clip.top = ToPixels(std::floor((y + height - clip->y1) * float(hp) / height), hp);
        }
    }
    // With nothing visible the clip becomes empty rather than inverted, so the spans taken from it
    // are never negative.
    if (m_clip.left >= m_clip.right || m_clip.top >= m_clip.bottom)
        m_clip = {0, 0, 0, 0};
    Alloc(true);
}

void FntBand::Alloc(bool powerOfTwo) {
    // Adds a column on each side of the clip and one spare row: a 300 x 20 clip asks for 302 x 21
    // and, with powers of two, gets 256 x 32 and 9 levels.
    uint32_t w = uint32_t(int64_t(m_clip.right) - m_clip.left + 2);
    uint32_t h = uint32_t(int64_t(m_clip.bottom) - m_clip.top + 1);
    if (powerOfTwo) {
        w = std::clamp(RoundUpPow2(w), 4u, FONT_MAX_CY);
        h = std::clamp(RoundUpPow2(h), 4u, FONT_MAX_CY);
        m_levels = 1 + std::max(HighBit(w), HighBit(h));
    } else {
        w = std::max(w, 4u);
        h = std::max(h, 4u);
        m_levels = 1;
    }
    m_bandDims = {w, h};
    size_t bytes = 0;
    for (uint32_t n = 0; n < m_levels; ++n)
        bytes += size_t(std::max(w >> n, 1u)) * std::max(h >> n, 1u);
    m_buffer.assign(bytes, 0);
    // The assign may have moved the storage, so the level pointers are rebuilt from it; unused
    // levels stay null.
    std::fill(std::begin(m_levelPtrs), std::end(m_levelPtrs), nullptr);
    size_t offset = 0;
    for (uint32_t n = 0; n < m_levels && n < FNT_MAX_LEVELS; ++n) {
        m_levelPtrs[n] = m_buffer.data() + offset;
        offset += size_t(std::max(w >> n, 1u)) * std::max(h >> n, 1u);
    }
}

bool FntBand::GetBand(uint32_t index, Coord2u* bandDims, FntClip* bandClip, int32_t* nextClipLeft) const {
    ASSERTMSG(bandDims || bandClip || nextClipLeft, "bandDims || bandClip || nextClipLeft");
    // Bands step by one column less than their width, which gives the shared column. With a clip
    // of 0 to 300 and 256-wide bands, band 0 covers -1 to 255, band 1 covers 254 to 301 at width
    // 64, and band 2 would start from 510 and is refused.
    const int64_t a = int64_t(m_clip.left) + int64_t(index) * (m_bandDims.x - 1);
    if (a > m_clip.right)
        return false;
    int64_t  rightEnd = a + m_bandDims.x - 1;
    uint32_t width    = m_bandDims.x;
    if (rightEnd > int64_t(m_clip.right) + 1) {
        rightEnd = int64_t(m_clip.right) + 1;
        width    = std::max(RoundUpPow2(uint32_t(m_clip.right - a + 2)), 4u);
    }
    if (bandDims)
        *bandDims = {width, m_bandDims.y};
    if (bandClip)
        *bandClip = {int32_t(a - 1), m_clip.top, int32_t(rightEnd), m_clip.bottom};
    if (nextClipLeft)
        *nextClipLeft = int32_t(rightEnd - 1);
    return true;
}

void FntBand::Locate(uint32_t index, uint32_t* page, Coord2u* position) const {
    // Bands stack downwards on a page: 32-row bands fit 8 to a page, so band 9 is on page 1 at row
    // 32.
    const uint32_t perPage = std::max(FONT_MAX_CY / m_bandDims.y, 1u);
    *page     = index / perPage;
    *position = {0, (index % perPage) * m_bandDims.y};
}

uint32_t FntBand::Pages(uint32_t* pageCount, Coord2u* pageDims, Coord2u* lastPageDims,
                        uint32_t* pageLevels, uint32_t* lastPageLevels) const {
    const uint32_t perPage = std::max(FONT_MAX_CY / m_bandDims.y, 1u);
    // The band height must divide 256, which Alloc(true) ensures.
    ASSERTMSG(perPage * m_bandDims.y == FONT_MAX_CY, "bandsPerPage * m_bandDims.y == FONT_MAX_CY");
    const uint32_t span   = uint32_t(m_clip.right - m_clip.left);
    // This is span / 255 + 1, the number of 256-wide bands GetBand accepts; even an empty clip has
    // one band.
    const uint32_t needed = (span + 255) / 255;
    const uint32_t pages  = (needed + perPage - 1) / perPage;
    uint32_t       inLast = needed % perPage;
    if (!inLast)
        inLast = perPage;
    Coord2u last;
    if (inLast >= 2) {
        last = {FONT_MAX_CY, std::max(RoundUpPow2(inLast * m_bandDims.y), 4u)};
    } else {
        // A lone band needs only its own width. With 32-row bands and a span of 2085, band 8 is
        // alone and needs 2085 % 255 + 2 = 47 columns, so the page is 64 x 32.
        uint32_t need = span + 2;
        if (need > 256)
            need = (span + 255) % 255 + 2;
        last = {std::max({RoundUpPow2(need), m_bandDims.y, 4u}), m_bandDims.y};
    }
    // Keeps the page within the 8 to 1 side ratio textures allow.
    while (last.x > 8 * last.y)
        last.y *= 2;
    const uint32_t lastLevels = std::min(1 + std::max(HighBit(last.x), HighBit(last.y)), m_levels);
    if (pageCount)
        *pageCount = pages;
    if (pageDims)
        *pageDims = pages == 1 ? last : Coord2u{FONT_MAX_CY, FONT_MAX_CY};
    if (lastPageDims)
        *lastPageDims = last;
    if (pageLevels)
        *pageLevels = pages >= 2 ? m_levels : lastLevels;
    if (lastPageLevels)
        *lastPageLevels = lastLevels;
    return lastLevels;
}

// Null until Alloc has run; the coarser levels keep their old bytes.
uint8_t* FntBand::Clear() {
    if (!m_levelPtrs[0])
        return nullptr;
    std::memset(m_levelPtrs[0], 0, size_t(m_bandDims.x) * m_bandDims.y);
    return m_levelPtrs[0];
}

void FntGeoBuild(float height, const Vec3& position, const Rect* clip, Coord2u textSize,
                 const FntBand& band, uint32_t bandCount, std::vector<FntVertex>* vertices,
                 std::vector<uint16_t>* indices, std::vector<uint32_t>* pageRanges) {
    uint32_t pageCount = 0;
    Coord2u  pageDims, lastDims;
    band.Pages(&pageCount, &pageDims, &lastDims, nullptr, nullptr);
    vertices->assign(size_t(bandCount) * 4, FntVertex{});
    indices->assign(size_t(bandCount) * 6, 0);
    pageRanges->assign(size_t(pageCount) + 1, 0);
    const float s = textSize.y ? height / float(textSize.y) : 0.0f;
    float       x = clip ? std::max(position.x, clip->x0) : position.x;
    const float bottom = clip ? std::max(position.y, clip->y0) : position.y;
    uint32_t    lastPage = 0, first = 0;
    for (uint32_t i = 0; i < bandCount; ++i) {
        FntClip bc;
        if (!band.GetBand(i, nullptr, &bc, nullptr))
            bc = {0, 0, 0, 0};
        const float W = float(bc.right - bc.left), R = float(bc.bottom - bc.top);
        uint32_t    page;
        Coord2u     at;
        band.Locate(i, &page, &at);
        ASSERTMSG(page >= lastPage, "page >= lastPage");
        // Indices restart at each page's first band. With bands at least 4 rows high a page holds
        // at most 64 of them, so vertex numbers stay below 256.
        if (page != lastPage)
            first = i;
        lastPage = page;
        // Texture coordinates are fractions of the real page size, and the last page may be
        // smaller than the others.
        const Coord2u dims = page + 1 >= pageCount ? lastDims : pageDims;
        const float   pw = float(dims.x), ph = float(dims.y);
        // Advancing by W - 1 counts the shared column once, and the next quad starts where this
        // one ends.
        const float   right = x + s * (W - 1), top = bottom + s * R;
        const float   u0 = float(at.x) / pw, u1 = (float(at.x) + W) / pw;
        const float   v0 = float(at.y) / ph, v1 = (float(at.y) + R) / ph;
        FntVertex*    v = &(*vertices)[size_t(i) * 4];
        v[0] = {x, top, position.z, u0, v0};
        v[1] = {right, top, position.z, u1, v0};
        v[2] = {x, bottom, position.z, u0, v1};
        v[3] = {right, bottom, position.z, u1, v1};
        const uint16_t base = uint16_t((i - first) * 4);
        uint16_t*      ix = &(*indices)[size_t(i) * 6];
        ix[0] = base;
        ix[1] = uint16_t(base + 1);
        ix[2] = uint16_t(base + 2);
        ix[3] = uint16_t(base + 2);
        ix[4] = uint16_t(base + 1);
        ix[5] = uint16_t(base + 3);
        // Each band overwrites its page's end, so the page's last band leaves the final value.
        if (page + 1 < pageRanges->size())
            (*pageRanges)[page + 1] = 4 * (i + 1);
        x = right;
    }
}
