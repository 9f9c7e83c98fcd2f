// Bands: the coverage buffers a line of text is drawn into, strip by strip,
// their places on texture pages of at most 256 x 256, and the quads that show
// them. Consecutive bands overlap by one column so that filtering across a
// seam reads the same pixels on both sides.
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/Math.h"
#include "Engine/Gr/Fnt/Fnt.h"

constexpr uint32_t FONT_MAX_CY = 256;
constexpr uint32_t FNT_MAX_LEVELS = 9;  // 256 down to 1
// Text wider or higher than this is cut to it.
constexpr uint32_t FNT_MAX_TEXT_PIXELS = 0x40000000;

class FntBand {
public:
    // Height in screen units, the text's position and the visible rectangle in
    // screen units (null: all of it), the text's size in pixels; allocates
    // with power-of-two sides.
    void Init(float height, const float position[2], const Rect* clip, Coord2u textSize);
    void Alloc(bool powerOfTwo);
    // Band i: its dims, its clip in text pixels and the left of the next band;
    // false when there is no band i. Asserts "bandDims || bandClip || nextClipLeft".
    bool GetBand(uint32_t index, Coord2u* bandDims, FntClip* bandClip, int32_t* nextClipLeft) const;
    void Locate(uint32_t index, uint32_t* page, Coord2u* position) const;
    // Returns the last page's level count.
    uint32_t Pages(uint32_t* pageCount, Coord2u* pageDims, Coord2u* lastPageDims, uint32_t* pageLevels,
                   uint32_t* lastPageLevels) const;
    uint8_t* const* GetLevels() const { return m_levelPtrs; }
    uint32_t        GetLevelCount() const { return m_levels; }
    // Zeroes level 0 and returns it.
    uint8_t* Clear();

    Coord2u m_bandDims = {4, 4};
    FntClip m_clip     = {0, 0, 0, 0};

private:
    std::vector<uint8_t> m_buffer;
    uint8_t*             m_levelPtrs[FNT_MAX_LEVELS] = {};
    uint32_t             m_levels = 0;
};

struct FntVertex {
    float x, y, z, u, v;
};

// The quads of `bandCount` bands: 4 vertices and 6 indices per band, indices
// counted from each page's first vertex, and pageRanges[n + 1] = 4 x the
// bands of pages 0 .. n. Asserts "page >= lastPage".
void FntGeoBuild(float height, const Vec3& position, const Rect* clip, Coord2u textSize,
                 const FntBand& band, uint32_t bandCount, std::vector<FntVertex>* vertices,
                 std::vector<uint16_t>* indices, std::vector<uint32_t>* pageRanges);
