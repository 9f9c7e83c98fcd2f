/*
 * Answers which ground cells around the camera can be seen, by casting horizon rays over a window
 * of cell heights. An update places the window, refreshes its heights from a cache of chunks when
 * it has moved, and casts new rays when the camera's cell, the stepped eye height or the water
 * level differs from the last pass. Every update then cuts the kept rays to the view frustum's row
 * spans and folds the result into coarser bitmaps. All of this lives in file statics, so the order
 * heights, rays, spans, levels must hold. Z grows downwards throughout: a smaller value is higher.
 */
#include "Engine/Map/Vis/MapVis.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/TileGrid.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Elements/MapVisData.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapPriv.h"

namespace {

constexpr float    INF               = std::numeric_limits<float>::infinity();
constexpr float    DEFAULT_ALLOWANCE = 240.0f;
// Both the step the eye height is rounded to and the extra lift above it.
constexpr float    EYE_RAISE         = 50.0f;
constexpr float    TILE              = 96.0f;
constexpr float    CHUNK_UNITS       = 3072.0f;
// In tiles; a cell is 2 tiles wide, so 400 cells make 800.
constexpr int32_t  WINDOW_TILES      = int32_t(MAP_CX) * 2;
// The window's outer ring with each corner counted once: 4 * 399 = 1596.
constexpr uint32_t BORDER_CELLS      = 4 * (MAP_CX - 1);

// One cached map chunk, 16 x 16 cells. The chunk coordinates tell which chunk the slot holds now,
// since chunks that are 26 apart share a slot.
struct MapVisChunk {
    MapVisBlock blocks[BLOCKS_PER_CHUNK_Y][BLOCKS_PER_CHUNK_X];
    float       chunkTop;
    uint32_t    valid;
    uint32_t    chunkX, chunkY;
};

// Half open: x1 and y1 lie just past the last tile.
struct IntRect {
    int32_t x0, y0, x1, y1;
};

TArray<uint32_t> s_level[MAP_VIS_TYPES][MAP_VIS_MIP_LEVELS];
// The uncut result of the last horizon pass. It is kept apart from the levels so that a turning
// frustum can be applied again without casting rays.
uint32_t         s_rays[MAP_VIS_TYPES][MAP_CY * MAP_CX_DWORDS];
MapVisBlock      s_heights[MAP_CY * MAP_HEIGHTS_CX];
MapVisChunk      s_chunkCache[MAP_VIS_CACHE_SIDE * MAP_VIS_CACHE_SIDE];
// The part of the window that lies on the map, in map tiles counted from the north-west.
IntRect          s_intersection;
int32_t          s_originX = 0, s_originY = 0;  // tiles
bool             s_originSet = false;
float            s_worldX = 0, s_worldY = 0;
int32_t          s_cellX   = 0;
// Visible columns per row in world cells, southernmost row first, so the opposite row order to the
// bitmaps.
GrIntRange       s_spans[MAP_CY];
// No real cell is -1, so the first update runs a pass.
int32_t          s_cameraX = -1, s_cameraY = -1;
float            s_eyeZ       = INF;
// The smallest chunkTop in the window. INF doubles as the mark that the heights must be rebuilt.
float            s_windowTop  = INF;
float            s_allowance  = DEFAULT_ALLOWANCE;
uint32_t         s_useVisData = 1;
float            s_waterZ     = 0;
float            s_stopZ      = 0;
// Halves 16 bits to 8: bit k is set when bit 2k or 2k + 1 of the index is. Index 6 (binary 0110)
// gives 3, as both of its low pairs hold a bit.
uint16_t         s_pairOr[65536];

MapVisCounters       s_counters;
bool                 s_testFrustumSet = false;
GrCullFrustum        s_testFrustum;

uint32_t Cols(uint32_t level) {
    return MAP_CX >> level;
}
// Rounded up to whole words: 13, 7, 4, 2 and 1 for the five levels.
uint32_t Words(uint32_t level) {
    return (Cols(level) + 31) / 32;
}

// Sizes the level bitmaps and fills the pair table during static initialisation. The instance has
// to stay below the arrays it touches, because statics of one source file are constructed in the
// order they are defined.
struct StaticSetUp {
    StaticSetUp() {
        for (uint32_t t = 0; t < MAP_VIS_TYPES; ++t)
            for (uint32_t level = 0; level < MAP_VIS_MIP_LEVELS; ++level) {
                const uint32_t cols = Cols(level), rows = MAP_CY >> level;
                // Every level must halve without remainder: 400, 200, 100, 50, 25.
                ASSERTMSG(cols << level == MAP_CX, "cols << level == MAP_CX");
                ASSERTMSG(rows << level == MAP_CY, "rows << level == MAP_CY");
                const uint32_t words = rows * Words(level);
                s_level[t][level].SetCapacity(words);
                s_level[t][level].SetCount(words);
            }
        for (uint32_t j = 0; j < 65536; ++j) {
            uint16_t v = 0;
            for (uint32_t k = 0; k < 8; ++k)
                if (j >> (2 * k) & 3)
                    v = uint16_t(v | 1u << k);
            s_pairOr[j] = v;
        }
        // Until a map's first frame nothing is hidden.
        MapVisSetAllVisible();
    }
} s_staticSetUp;

void InvalidateCache() {
    for (MapVisChunk& c : s_chunkCache)
        c.valid = 0;
}

MapVisBlock& Height(int32_t x, int32_t y) {
    return s_heights[uint32_t(y) * MAP_HEIGHTS_CX + uint32_t(x)];
}

// Ground below the zero plane counts as at it for the cell tops; a height
// that is no number counts as the plane, so that no comparison of the pass
// sees one.
float ClampHeight(float h) {
    return h <= 0 ? h : 0.0f;
}
// Unlike ClampHeight this keeps ground below the zero plane; only a NaN turns into 0.
float Finite(float h) {
    return h == h ? h : 0.0f;
}

// Reads 33 x 33 height samples, one row and column more than the chunk has tiles, because
// neighbouring cells share their edge samples. Each cell takes the extremes of its 3 x 3 samples:
// cell 0 uses samples 0 to 2, cell 15 uses 30 to 32.
void FillChunk(CMap* map, uint32_t cx, uint32_t cy, MapVisChunk* slot) {
    ++s_counters.chunkFills;
    slot->valid    = 1;
    slot->chunkX   = cx;
    slot->chunkY   = cy;
    slot->chunkTop = INF;
    constexpr uint32_t V = MAP_CHUNK_SIZE + 1;
    // The solid floor is the real ground: lifted to the zero plane it would
    // raise the sight line over ground that lies lower, and hide what an eye
    // below that plane sees.
    float              v[V][V], ground[V][V];
    if (!map->terrain) {
        // A map whose terrain was refused is level ground.
        for (uint32_t y = 0; y < V; ++y)
            for (uint32_t x = 0; x < V; ++x)
                v[y][x] = ground[y][x] = 0;
    } else {
        TTileGridIter<float> it;
        MapGetTerrainIterator(&it, {MAP_CHUNK_SIZE * cx, MAP_CHUNK_SIZE * cy, MAP_CHUNK_SIZE * cx + V,
                                    MAP_CHUNK_SIZE * cy + V});
        for (; !it.Done(); TileGridIterNext(&it)) {
            const uint32_t y = it.y - MAP_CHUNK_SIZE * cy, x = it.x - MAP_CHUNK_SIZE * cx;
            v[y][x]          = ClampHeight(*it.cell);
            ground[y][x]     = Finite(*it.cell);
        }
    }
    for (uint32_t by = 0; by < BLOCKS_PER_CHUNK_Y; ++by)
        for (uint32_t bx = 0; bx < BLOCKS_PER_CHUNK_X; ++bx) {
            float top = INF, solid = -INF;
            for (uint32_t y = 2 * by; y <= 2 * by + 2; ++y)
                for (uint32_t x = 2 * bx; x <= 2 * bx + 2; ++x) {
                    top   = v[y][x] < top ? v[y][x] : top;
                    solid = ground[y][x] > solid ? ground[y][x] : solid;
                }
            // Subtracting lifts the top, leaving room for what stands on the ground. The allowance
            // is baked into the cached chunk, so a later change does not reach slots already
            // filled.
            top -= s_allowance;
            slot->blocks[by][bx] = {top, solid};
            slot->chunkTop       = top < slot->chunkTop ? top : slot->chunkTop;
        }
    // The vis data sees and may replace the tops only; solid stays pure terrain, as it is what
    // raises the sight line. Outputs run row by row, so output 17 is the cell at bx 1, by 1.
    if (map->visData && s_useVisData) {
        MapVisRecord out[MAP_VISDATA_OUTPUTS] = {};
        for (uint32_t i = 0; i < MAP_VISDATA_OUTPUTS; ++i)
            out[i].height = slot->blocks[i / BLOCKS_PER_CHUNK_X][i % BLOCKS_PER_CHUNK_X].top;
        MapVisDataApply(map->visData, cx, cy, out);
        for (uint32_t i = 0; i < MAP_VISDATA_OUTPUTS; ++i)
            slot->blocks[i / BLOCKS_PER_CHUNK_X][i % BLOCKS_PER_CHUNK_X].top = out[i].height;
    }
}

// Copies the chunks on the map into the window, then overwrites the rim and whatever is off the
// map. The rim has to come second, since chunk data also covers it. The chunk copies need
// s_originX and s_originY to be set already.
void RebuildHeights(CMap* map) {
    ++s_counters.heightRebuilds;
    const IntRect& r  = s_intersection;
    constexpr int32_t C = MAP_CHUNK_SIZE;
    ASSERTMSG(!(r.x0 % C), "!(s_intersection.x0 % MAP_CHUNK_SIZE)");
    ASSERTMSG(!(r.y0 % C), "!(s_intersection.y0 % MAP_CHUNK_SIZE)");
    ASSERTMSG(!(r.x1 % C), "!(s_intersection.x1 % MAP_CHUNK_SIZE)");
    ASSERTMSG(!(r.y1 % C), "!(s_intersection.y1 % MAP_CHUNK_SIZE)");
    ASSERTMSG(!((r.x1 - r.x0) % C), "!((s_intersection.x1 - s_intersection.x0) % MAP_CHUNK_SIZE)");
    ASSERTMSG(!((r.y1 - r.y0) % C), "!((s_intersection.y1 - s_intersection.y0) % MAP_CHUNK_SIZE)");
    s_windowTop = INF;
    for (int32_t cy = r.y0 / C; cy < r.y1 / C; ++cy)
        for (int32_t cx = r.x0 / C; cx < r.x1 / C; ++cx) {
            // The window is 25 chunks wide and the cache 26, so no two chunks of one window
            // collide. When the window moves from chunks 19..43 to 20..44, chunk 44 takes slot 18
            // and chunk 19 keeps slot 19, so stepping back refills nothing.
            MapVisChunk& slot =
                s_chunkCache[uint32_t(cy) % MAP_VIS_CACHE_SIDE * MAP_VIS_CACHE_SIDE + uint32_t(cx) % MAP_VIS_CACHE_SIDE];
            if (!slot.valid || slot.chunkX != uint32_t(cx) || slot.chunkY != uint32_t(cy))
                FillChunk(map, uint32_t(cx), uint32_t(cy), &slot);
            // From tiles to window cells: with the origin at tile 608, chunk 20 starts at (640 -
            // 608) / 2 = column 16. West of the map the origin is negative and the formula still
            // holds.
            const int32_t row = (C * cy - s_originY) / 2, col = (C * cx - s_originX) / 2;
            for (uint32_t by = 0; by < BLOCKS_PER_CHUNK_Y; ++by)
                std::memcpy(&Height(col, row + int32_t(by)), slot.blocks[by], sizeof(slot.blocks[by]));
            s_windowTop = slot.chunkTop < s_windowTop ? slot.chunkTop : s_windowTop;
        }
    const int32_t rowBegin = (r.y0 - s_originY) / 2, rowEnd = (r.y1 - s_originY) / 2;
    const int32_t colBegin = (r.x0 - s_originX) / 2, colEnd = (r.x1 - s_originX) / 2;
    for (int32_t y = 0; y < int32_t(MAP_CY); ++y)
        for (int32_t x = 0; x < int32_t(MAP_HEIGHTS_CX); ++x) {
            // The infinitely high rim ends every ray that reaches it. It includes the padding
            // columns 400 to 415, which exist only to fill whole words.
            if (y == 0 || y == int32_t(MAP_CY) - 1 || x == 0 || x >= int32_t(MAP_CX) - 1)
                Height(x, y) = {-INF, -INF};
            else if (y < rowBegin || y >= rowEnd || x < colBegin || x >= colEnd)
                Height(x, y) = {MAP_VIS_WALL, MAP_VIS_WALL};
        }
}

void SetBit(uint32_t* bits, uint32_t x, uint32_t y) {
    bits[y * MAP_CX_DWORDS + (x >> 5)] |= 1u << (x & 31);
}

// Offset from a lattice point to one of the four cells that meet there; -1 picks the cell to the
// west or north.
struct Probe {
    int32_t x, y;
};

// One horizon ray between two lattice points.
void CastRay(int32_t sx0, int32_t sy0, int32_t tx, int32_t ty) {
    // Walks the major axis one step at a time and tests the cells the line crosses, carrying the
    // height v of the sight line. From (200,200) to (204,202) it tests cells (200,200), (201,200),
    // (201,201), (202,201), (203,201) and (203,202).
    const int32_t dx = tx - sx0, dy = ty - sy0;
    const int32_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const bool    xMajor = ay <= ax;
    Probe         p1, p2;
    if (sx > 0 && sy >= 0) {
        p1 = xMajor ? Probe{-1, 0} : Probe{0, -1};
        p2 = {-1, 0};
    } else if (sy > 0 && sx <= 0) {
        p1 = xMajor ? Probe{0, -1} : Probe{-1, -1};
        p2 = {-1, -1};
    } else if (sx < 0 && sy <= 0) {
        p1 = xMajor ? Probe{0, -1} : Probe{-1, 0};
        p2 = {0, -1};
    } else {
        ASSERTMSG(sy < 0, "dirSign.y < 0");
        ASSERTMSG(sx >= 0, "dirSign.x >= 0");
        p1 = xMajor ? Probe{-1, -1} : Probe{0, 0};
        p2 = xMajor ? Probe{0, 0} : Probe{0, 0};
    }
    const int32_t major = xMajor ? ax : ay, minor = xMajor ? ay : ax;
    const float   z0    = s_eyeZ;
    int32_t       px = sx0, py = sy0;
    // An infinite slope drops the line below everything on the first step, so the first cell sets
    // it. With the eye at -200 and solid at -20, v is -20 and k 180. Step two reaches 160; solid
    // -40 there raises v to -40 and makes k (-40 + 200) / 2 = 80. Step three reaches 40, where a
    // cell whose top is 60 stays hidden.
    float         v = z0, k = INF;
    uint32_t      n = 0;
    int32_t       err   = 0;
    bool          water = false;
    bool          tested    = false;
    bool          wallWater = false;  // the line met the last raise at or below the water
    uint32_t      lastX = 0, lastY = 0;

    // Tests one cell; false ends the ray.
    auto test = [&](const Probe& probe, bool stepped) -> bool {
        uint32_t cx = uint32_t(px + probe.x), cy = uint32_t(py + probe.y);
        cx          = cx < MAP_CX - 1 ? cx : MAP_CX - 1;
        cy          = cy < MAP_CY - 1 ? cy : MAP_CY - 1;
        // At or above the eye the slope is no longer downward, so the line can never come back
        // below s_stopZ. The second probe of a step skips this, as it shares the height the first
        // one just passed.
        if (stepped && v <= s_stopZ)
            return false;
        const MapVisBlock& b = Height(int32_t(cx), int32_t(cy));
        tested               = true;
        lastX = cx, lastY = cy;
        // The line passes over the highest point of the cell: hidden, but the ray goes on.
        if (v <= b.top)
            return true;
        // Ground rises above the line, so the line now runs from the eye over that ground. Using
        // the lowest ground of the cell raises it as little as possible, which errs towards
        // showing too much.
        if (b.solid < v) {
            wallWater = s_waterZ <= v;
            v         = b.solid;
            // A wall or the rim gets here; the ray ends before the cell is marked as seen, and k
            // keeps the slope the line had when it hit.
            if (v <= s_stopZ)
                return false;
            ASSERTMSG(n, "steps");
            k = (v - z0) / float(n);
        }
        // Never cleared within a ray: once the line has come down to the water, each cell seen
        // further out counts as water too.
        if (s_waterZ <= v)
            water = true;
        SetBit(s_rays[MAP_VIS_VIEW], cx, cy);
        if (water)
            SetBit(s_rays[MAP_VIS_WATER], cx, cy);
        return true;
    };

    // The rim stops every ray; the bound only guards against heights or an
    // eye that no comparison can order.
    for (uint32_t guard = 0; guard < 2 * MAP_CX; ++guard) {
        if (xMajor)
            px += sx;
        else
            py += sy;
        v += k;
        ++n;
        if (!test(p1, true))
            break;
        // Error accumulation in whole numbers: the minor axis moves each time the sum reaches the
        // major length, and that move crosses into a second cell at the same n.
        err += minor;
        if (err >= major) {
            err -= major;
            if (xMajor)
                py += sy;
            else
                px += sx;
            if (!test(p2, false))
                break;
        }
    }
    // A descending line that ends at the map's edge sees the water beyond
    // it, when it has come down to the water: without that test every map
    // edge in view would make the frame a water frame, water or not.
    if (tested && v == MAP_VIS_WALL && k > 0 && wallWater)
        SetBit(s_rays[MAP_VIS_WATER], lastX, lastY);
}

void HorizonPass() {
    ++s_counters.horizonPasses;
    std::memset(s_rays, 0, sizeof(s_rays));
    // Both bounds are needed: being above s_windowTop alone would not do for a line that still
    // descends from a high eye.
    s_stopZ = s_windowTop - 1 < s_eyeZ ? s_windowTop - 1 : s_eyeZ;
    const int32_t bx = s_cameraX, by = s_cameraY;
    const int32_t last = int32_t(MAP_CX) - 1;
    int32_t       X = last, Y = by;
    for (uint32_t i = 0; i < BORDER_CELLS; ++i) {
        // e and f choose the corner pair by the side the border cell lies on, so that the two rays
        // cross. With the camera cell at (200,200) and the border cell at (399,200), e is 1 and f
        // is 0: the rays run (201,200) to (399,201) and (200,201) to (400,200).
        const int32_t e = X > bx || (X == bx && Y < by);
        const int32_t f = Y < by || (Y == by && X < bx);
        // Both of the camera cell's opposite corners, always: a rim about as
        // high as the eye far out hides cells from one corner that the other
        // sees past it, whether or not the first ray met anything near.
        CastRay(bx + 1 - f, by + 1 - e, X + f, Y + e);
        CastRay(bx + f, by + e, X + 1 - f, Y + 1 - e);
        // Down the east edge, west along the south, north along the west,
        // east along the north, and down the east edge again.
        if (X == last && Y < last)
            ++Y;
        else if (Y == last && X > 0)
            --X;
        else if (X == 0 && Y > 0)
            --Y;
        else if (Y == 0 && X < last)
            ++X;
        else
            ASSERTMSG(i + 1 == BORDER_CELLS, "occluder.y == MAP_CY - 1");
    }
}

// Keeps the ray bits inside each row's frustum span and clears the rest.
void BuildLevel0(uint32_t t) {
    uint32_t* dest = s_level[t][0].Ptr();
    for (uint32_t y = 0; y < MAP_CY; ++y) {
        ASSERTMSG(uint32_t(dest - s_level[t][0].Ptr()) == y * MAP_CX_DWORDS,
                  "(unsigned)(dest - s_level[visType][0].Ptr()) == y * MAP_CX_DWORDS");
        // Spans count from the south, bitmap rows from the north.
        const GrIntRange& span = s_spans[MAP_CY - 1 - y];
        const int32_t     xa   = span.min - s_cellX > 0 ? span.min - s_cellX : 0;
        // A span past the east edge is widened over the padding columns; rays leave no bits there,
        // so nothing extra shows.
        const int32_t     xb   = span.max > s_cellX + int32_t(MAP_CX) ? int32_t(MAP_HEIGHTS_CX) : span.max - s_cellX;
        const uint32_t*   ray  = s_rays[t] + y * MAP_CX_DWORDS;
        for (uint32_t w = 0; w < MAP_CX_DWORDS; ++w) {
            uint32_t      word = 0;
            const int32_t lo   = int32_t(w * 32);
            // Empty or reversed spans fail this test and leave the word 0.
            if (xa < xb && xa < lo + 32 && xb > lo) {
                const int32_t a = xa > lo ? xa - lo : 0, b = xb < lo + 32 ? xb - lo : 32;
                // Shifting a 32-bit value by 32 is undefined, hence the case for b == 32. For
                // columns 40 to 69, word 1 gets 0xFFFFFF00 and word 2 gets 0x3F.
                const uint32_t mask = (b == 32 ? ~0u : (1u << b) - 1) & ~((1u << a) - 1);
                word                = ray[w] & mask;
            }
            *dest++ = word;
        }
    }
    ASSERTMSG(dest == s_level[t][0].Term(), "dest == s_level[visType][0].Term()");
}

// Makes one bit from each 2 x 2 bits of the level below, set when any of the four is, so a clear
// coarse bit proves the whole area hidden. At level 4 one bit stands for 16 x 16 cells, exactly a
// map chunk.
void BuildLevel(uint32_t t, uint32_t level) {
    const uint32_t  inWords = Words(level - 1), inRows = MAP_CY >> (level - 1);
    const uint32_t* in      = s_level[t][level - 1].Ptr();
    uint32_t*       target  = s_level[t][level].Ptr();
    for (uint32_t y = 0; y < inRows; y += 2) {
        const uint32_t* A = in + y * inWords;
        const uint32_t* B = A + inWords;
        uint32_t        out = 0;
        for (uint32_t j = 0; j < inWords; ++j) {
            const uint32_t a = A[j], b = B[j];
            // Two rows of 32 bits shrink to 16, so two input words fill one output word.
            const uint32_t half = uint32_t(s_pairOr[b >> 16] | s_pairOr[a >> 16]) << 8 |
                                  s_pairOr[b & 0xFFFF] | s_pairOr[a & 0xFFFF];
            if (j & 1)
                *target++ = out | half << 16;
            else
                out = half;
        }
        // Happens for the rows of 13 and 7 words, which become 7 and 4.
        if (inWords & 1)
            *target++ = out;  // the row ends with a zero half
    }
    ASSERTMSG(target == s_level[t][level].Term(), "target == (word *)s_level[visType][level].Term()");
}

}  // namespace

// Brings the window, the rays and the levels up to date for a camera position. The levels are
// rebuilt on each call, so they can differ from the last frame while *changed stays 0, namely when
// only the frustum moved.
void MapVisUpdate(float cameraX, float cameraY, float cameraZ, float waterZ, uint32_t* changed,
                  uint32_t* waterVisible) {
    CMap*   map = MapRequire();
    MapRect r;
    MapGetRect(&r);
    cameraX          = cameraX < r.x0 ? r.x0 : cameraX > r.x1 ? r.x1 : cameraX;
    cameraY          = cameraY < r.y0 ? r.y0 : cameraY > r.y1 ? r.y1 : cameraY;
    const int32_t tx = int32_t(std::floor((cameraX - r.x0) / TILE));
    // Tile rows count southwards from the map's north edge, while world y grows northwards.
    const int32_t ty = int32_t(std::floor((r.y1 - cameraY) / TILE));
    const int32_t cc = int32_t(CAMERA_CHUNK_X);
    // Puts the camera's chunk 12 chunks in from the window's corner. Tile 1000 is in chunk 31, so
    // the window starts at tile (31 - 12) * 32 = 608.
    const int32_t wx = (tx / int32_t(MAP_CHUNK_SIZE) - cc) * int32_t(MAP_CHUNK_SIZE);
    const int32_t wy = (ty / int32_t(MAP_CHUNK_SIZE) - cc) * int32_t(MAP_CHUNK_SIZE);
    const float   worldX = r.x0 + float(tx / int32_t(MAP_CHUNK_SIZE) - cc) * CHUNK_UNITS;
    const float   worldY = r.y1 - float(ty / int32_t(MAP_CHUNK_SIZE) - cc) * CHUNK_UNITS;
    const int32_t mapTilesX = int32_t(std::ceil((r.x1 - r.x0) / TILE));
    const int32_t mapTilesY = int32_t(std::ceil((r.y1 - r.y0) / TILE));
    s_intersection = {wx > 0 ? wx : 0, wy > 0 ? wy : 0, mapTilesX < wx + WINDOW_TILES ? mapTilesX : wx + WINDOW_TILES,
                      mapTilesY < wy + WINDOW_TILES ? mapTilesY : wy + WINDOW_TILES};

    *changed = 0;
    // The INF test makes the first update after MapVisReset rebuild even if the camera has not
    // left its chunk.
    if (!s_originSet || wx != s_originX || wy != s_originY || s_windowTop == INF) {
        s_originX   = wx;
        s_originY   = wy;
        s_originSet = true;
        s_worldX    = worldX;
        s_worldY    = worldY;
        *changed    = 1;
        RebuildHeights(map);
        // No finite eye height equals INF, so new heights bring on a new horizon pass below.
        s_eyeZ = INF;
    }

    // The camera stays within cells 192 to 207 of the window: tile 1000 with origin 608 gives cell
    // 196.
    int32_t bx = (tx - wx) / 2, by = (ty - wy) / 2;
    bx         = bx < 1 ? 1 : bx > int32_t(MAP_CX) - 2 ? int32_t(MAP_CX) - 2 : bx;
    by         = by < 1 ? 1 : by > int32_t(MAP_CY) - 2 ? int32_t(MAP_CY) - 2 : by;
    ASSERTMSG(bx >= int32_t(CAMERA_CHUNK_X * BLOCKS_PER_CHUNK_X),
              "cameraBlock.x >= CAMERA_CHUNK_X * BLOCKS_PER_CHUNK_X");
    ASSERTMSG(by >= int32_t(CAMERA_CHUNK_Y * BLOCKS_PER_CHUNK_Y),
              "cameraBlock.y >= CAMERA_CHUNK_Y * BLOCKS_PER_CHUNK_Y");
    ASSERTMSG(bx < int32_t((CAMERA_CHUNK_X + 1) * BLOCKS_PER_CHUNK_X),
              "cameraBlock.x < (CAMERA_CHUNK_X + 1) * BLOCKS_PER_CHUNK_X");
    ASSERTMSG(by < int32_t((CAMERA_CHUNK_Y + 1) * BLOCKS_PER_CHUNK_Y),
              "cameraBlock.y < (CAMERA_CHUNK_Y + 1) * BLOCKS_PER_CHUNK_Y");

    // The pass looks from above the eye, by EYE_RAISE to twice that: from
    // its height rounded up to a step of EYE_RAISE, one step higher. A pass
    // kept from the frame that last crossed a block or rose showed far cells
    // that the same camera, come there by other frames, did not: what the
    // window shows is now set by where the camera is.
    const float eyeZ = std::isfinite(cameraZ) ? std::floor(cameraZ / EYE_RAISE) * EYE_RAISE - EYE_RAISE : s_eyeZ;
    if (bx != s_cameraX || by != s_cameraY || eyeZ != s_eyeZ || waterZ != s_waterZ) {
        s_waterZ  = waterZ;
        s_eyeZ    = eyeZ;
        s_cameraX = bx;
        s_cameraY = by;
        *changed  = 1;
        HorizonPass();
    }

    // Rounding rather than truncating keeps a corner that lies a hair below a cell line from
    // slipping by one cell.
    s_cellX           = int32_t(std::lround(s_worldX / MAP_VIS_CELL));
    const int32_t y1c = int32_t(std::lround(s_worldY / MAP_VIS_CELL));
    const GrIntRange rows{y1c - int32_t(MAP_CY), y1c};
    const float      step[2] = {MAP_VIS_CELL, MAP_VIS_CELL};
    // A test footprint wins over the device, so tests can cut the window without graphics.
    if (s_testFrustumSet) {
        GrCullFrustumToGrid(s_testFrustum, step, &rows, s_spans, nullptr);
    } else if (!IGrDeviceGetCount()) {
        // No device, no view: the whole window counts as in it.
        for (GrIntRange& span : s_spans)
            span = {s_cellX, s_cellX + int32_t(MAP_HEIGHTS_CX)};
    } else {
        const Plane*  planes;
        const Vec3*   points;
        GrFrustumGetPlanesAndPoints(GrTransGetFrustum(), &planes, &points);
        GrCullFrustum f;
        for (uint32_t i = 0; i < 5; ++i) {
            f.points[i]    = points[i];
            f.planes[i][0] = planes[i].nx;
            f.planes[i][1] = planes[i].ny;
            f.planes[i][2] = planes[i].nz;
            f.planes[i][3] = planes[i].d;
        }
        GrCullFrustumToGrid(f, step, &rows, s_spans, nullptr);
    }

    for (uint32_t t = 0; t < MAP_VIS_TYPES; ++t) {
        // Level 0 first, then upwards, as each level reads the one below it.
        BuildLevel0(t);
        for (uint32_t level = 1; level < MAP_VIS_MIP_LEVELS; ++level)
            BuildLevel(t, level);
    }
    *waterVisible = 0;
    // A set coarse bit implies a water cell beneath it, so 25 words answer for all 160000 cells.
    for (uint32_t w : s_level[MAP_VIS_WATER][MAP_VIS_MIP_LEVELS - 1])
        if (w)
            *waterVisible = 1;
}

// Hands out the live bitmap, which the next update overwrites in place.
const uint32_t* MapVisGetLevel(uint32_t visType, uint32_t level, const uint32_t** end) {
    ASSERTMSG(visType < MAP_VIS_TYPES, "visType < MAP_VIS_TYPES");
    ASSERTMSG(level < MAP_VIS_MIP_LEVELS, "visLevel < MAP_VIS_MIP_LEVELS");
    if (end)
        *end = s_level[visType][level].Term();
    return s_level[visType][level].Ptr();
}

// The origin is a multiple of 32 tiles, so the division is exact even when it is negative: tile
// -384 is chunk -12.
bool MapVisGetWindowChunk(int32_t* chunkX, int32_t* chunkY) {
    *chunkX = s_originX / int32_t(MAP_CHUNK_SIZE);
    *chunkY = s_originY / int32_t(MAP_CHUNK_SIZE);
    return s_originSet;
}

// The heights and rays are pointers into the live arrays, not copies.
bool MapVisGetWindow(MapVisWindow* w) {
    *w = {s_originX, s_originY, s_worldX, s_worldY, s_cameraX, s_cameraY, s_waterZ, s_heights,
          {s_rays[MAP_VIS_VIEW], s_rays[MAP_VIS_WATER]}};
    return s_originSet;
}

// Drops the cached chunks and makes the next update rebuild. The allowance returns to its default,
// so a custom one must be set after this call. The level bitmaps keep their last contents until
// that update.
void MapVisReset() {
    InvalidateCache();
    s_eyeZ      = INF;
    s_windowTop = INF;
    s_allowance = DEFAULT_ALLOWANCE;
}

// Sets the padding bits past the last column too, which an update leaves clear. Lasts only until
// the next MapVisUpdate.
void MapVisSetAllVisible() {
    for (auto& type : s_level)
        for (TArray<uint32_t>& level : type)
            std::memset(level.Ptr(), 0xFF, level.Bytes());
}

// Applies to chunks filled from now on; cached ones keep the allowance they were built with.
void MapVisSetHeightAllowance(float allowance) {
    s_allowance = allowance;
}

float MapVisGetHeightAllowance() {
    return s_allowance;
}

// The cached tops already contain the vis data or lack it, so they have to be dropped. The reset
// also puts the allowance back to its default.
void MapVisToggleVisData() {
    s_useVisData = !s_useVisData;
    MapVisReset();
}

const MapVisCounters& MapVisTestCounters() {
    return s_counters;
}

const MapVisBlock* MapVisTestHeights() {
    return s_heights;
}

const uint32_t* MapVisTestRays(uint32_t visType) {
    return s_rays[visType];
}

// Copies the footprint, so the caller's object need not outlive the call.
void MapVisTestSetFrustum(const GrCullFrustum* frustum) {
    s_testFrustumSet = frustum != nullptr;
    if (frustum)
        s_testFrustum = *frustum;
}

void MapVisTestBuildLevels(uint32_t visType) {
    for (uint32_t level = 1; level < MAP_VIS_MIP_LEVELS; ++level)
        BuildLevel(visType, level);
}
