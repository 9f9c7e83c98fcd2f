/*
 * Turns the current visibility window into something to look at: a CPU-built picture that becomes
 * a textured quad, and two lists of box edges that become line models. MapVisDebugUpdate does the
 * building and keeps the results in s_visDebug; the two Add functions only place those stored
 * models and append them to a caller's list, and MapVisDebugFree releases them. A non-null quad is
 * the sign that a build has succeeded, so the Add functions do nothing before the first good
 * update or after a free.
 */
#include "Engine/Map/Vis/MapVisDebug.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/TileGrid.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Vis/MapVis.h"

namespace {

constexpr uint32_t VIS_DEBUG_LINE_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE;
// Over everything, neither tested against nor writing depth.
constexpr uint32_t VIS_DEBUG_OVERLAY_MATERIAL = 0x3E0;
constexpr uint32_t VIS_DEBUG_THROUGH_MATERIAL = 0x20 | 0x40;
constexpr uint32_t VIS_DEBUG_QUAD_SORT        = 15;
constexpr uint32_t VIS_DEBUG_TEXTURE_FLAGS    = GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_SINGLE_LEVEL;
// The picture's place on the screen (0..1 across and down).
constexpr Rect VIS_DEBUG_SCREEN = {0.0f, 0.0f, 0.4f, 0.4f};

// Index i means the same in all three arrays: 0 is the depth-tested set, 1 the one drawn through.
// lines[i] draws the geometry of sets[i], which is refilled from vertices[i] at each refresh.
struct VisDebugState {
    HGrModel   quad = nullptr;
    HGrModel   lines[2] = {};  // depth-tested, through
    HGrDynaset sets[2]  = {};
    TArray<MapVisDebugVertex> vertices[2];
} s_visDebug;

// All 65,536 colours are worked out on the first call and kept, so dimming a texel is one lookup
// and any 16-bit value is a valid index.
const uint16_t* VisDebugDimTable() {
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(65536);
        for (uint32_t c = 0; c < 65536; ++c) {
            const uint32_t r = c >> 11, g = c >> 5 & 0x3F, b = c & 0x1F;
            // Green has six bits against five for red and blue, hence its half weight and the
            // different divisors. White (31, 63, 31) gives 249 / 16 = 15, 125 / 4 = 31 and 15
            // again, which packs to 0x7BEF.
            t[c] = uint16_t((4 * r + g + 2 * b) / 16 << 11 | (r + g + b) / 4 << 5 | (2 * r + g + 4 * b) / 16);
        }
        return t;
    }();
    return table.data();
}

// Dims every texel of each level-`level` cell of the window's view bits that
// is clear.
void VisDebugDimLevel(uint16_t* image, uint32_t level) {
    // The picture's side must divide into whole cells of this level, or the expansion below would
    // run past the last row. Level 3 gives a mask of 7, which 256 passes.
    const uint32_t levelMask = (1u << level) - 1;
    ASSERTMSG(!(MAP_VIS_DEBUG_CY & levelMask), "!(DEBUG_CY & levelMask)");
    // The row stride comes from the whole map's width, rounded up to full 32-bit words, and not
    // from the picture's narrower width.
    const uint32_t  words = ((MAP_CX >> level) + 31) / 32;
    const uint32_t* bits  = MapGetVisBits(MAP_VIS_VIEW, level, nullptr);
    const uint16_t* dim   = VisDebugDimTable();
    const uint32_t  side  = MAP_VIS_DEBUG_CX >> level;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            if (bits[y * words + x / 32] >> (x % 32) & 1)
                continue;
            // One cell covers a square of texels: at level 3, cell 2 covers texels 16 to 23.
            // Dimming works in place, so a second call on the same texel darkens it further.
            for (uint32_t ty = y << level; ty < (y + 1) << level; ++ty)
                for (uint32_t tx = x << level; tx < (x + 1) << level; ++tx)
                    image[ty * MAP_VIS_DEBUG_CX + tx] = dim[image[ty * MAP_VIS_DEBUG_CX + tx]];
        }
}

// Keeps box heights inside the fixed bounds that MapVisDebugUpdate hands over with the vertices.
float VisDebugBound(float z) {
    return std::clamp(z, -MAP_VIS_DEBUG_BOUND, MAP_VIS_DEBUG_BOUND);
}

void VisDebugAddBox(TArray<MapVisDebugVertex>* out, float x0, float y0, float x1, float y1, float top, float solid,
                    uint32_t color) {
    const float z[2] = {VisDebugBound(top), VisDebugBound(solid)};
    const float c[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    auto edge = [&](float ax, float ay, float az, float bx, float by, float bz) {
        const MapVisDebugVertex a{ax, ay, az, color}, b{bx, by, bz, color};
        out->Add(a);
        out->Add(b);
        out->Add(b);
    };
    // Each corner adds three edges: along the top, along the bottom and the upright between them.
    // Four corners give 12 edges, or 36 vertices a box.
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t j = (i + 1) % 4;
        edge(c[i][0], c[i][1], z[0], c[j][0], c[j][1], z[0]);
        edge(c[i][0], c[i][1], z[1], c[j][0], c[j][1], z[1]);
        edge(c[i][0], c[i][1], z[0], c[i][0], c[i][1], z[1]);
    }
}

// Nulling the variable lets the same handle be closed again without effect.
void VisDebugClose(HGrModel* model) {
    if (*model)
        HandleClose(HandleRecOf(*model));
    *model = nullptr;
}

// The screen quad with its own view: the picture in the screen's corner
// whatever the camera.
void VisDebugSetQuadView() {
    for (uint32_t t : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD}) {
        GrTransPush(t);
        GrTransIdentity(t);
    }
    const Rect screen = {0, 0, 1, 1};
    GrTransOrtho(GR_TRANSFORM_PROJECTION, &screen, 2);
    // Both calls must come between the pushes and the pops, while the stacks hold the quad's own
    // view; afterwards the caller's transforms are back.
    GrModelSetTransform(s_visDebug.quad, 0);
    GrModelSetFrustum(s_visDebug.quad);
    for (uint32_t t : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD})
        GrTransPop(t, 1);
}

}  // namespace

uint16_t MapVisDebugDim(uint16_t rgb565) {
    return VisDebugDimTable()[rgb565];
}

bool MapVisDebugBuildImage(uint16_t* image) {
    MapVisWindow w;
    CMap*        map = MapGetCurrent();
    if (!map || !map->terrain || !MapVisGetWindow(&w))
        return false;
    // Blank goes everywhere first because the loops below touch only texels that have terrain
    // under them.
    std::fill(image, image + MAP_VIS_DEBUG_CX * MAP_VIS_DEBUG_CY, MAP_VIS_DEBUG_BLANK);
    // Two vertices a cell: the window's first 512 x 512 vertices, those on
    // the terrain.
    TerrainVertexRect vr;
    MapGetTerrainVertexRect(&vr);
    // Clips the window's 512 vertices to the terrain. With originX = -10 and terrain starting at
    // 0, x runs from 0, and that first vertex lands in texel (0 + 10) / 2 = 5.
    const int32_t x0 = std::max(w.originX, int32_t(vr.x0)), y0 = std::max(w.originY, int32_t(vr.y0));
    const int32_t x1 = std::min(w.originX + int32_t(2 * MAP_VIS_DEBUG_CX), int32_t(vr.x1));
    const int32_t y1 = std::min(w.originY + int32_t(2 * MAP_VIS_DEBUG_CY), int32_t(vr.y1));
    if (x0 < x1 && y0 < y1) {
        const TrnRect         rect = {uint32_t(x0), uint32_t(y0), uint32_t(x1), uint32_t(y1)};
        const uint32_t        cols = rect.x1 - rect.x0;
        // Heights and tiles come from separate iterators, so the heights are first copied into a
        // packed array that the tile loop can index by vertex.
        std::vector<float>    heights(size_t(cols) * (rect.y1 - rect.y0));
        TTileGridIter<float>  h;
        for (MapGetTerrainIterator(&h, rect); !h.Done(); TileGridIterNext(&h))
            heights[size_t(h.y - rect.y0) * cols + (h.x - rect.x0)] = *h.cell;
        uint32_t        colorCount = 0;
        const uint16_t* colors     = MapGetTerrainTexInfo(&colorCount);
        TTileGridIter<uint8_t> t;
        for (MapQueryTerrainRect(&t, rect); !t.Done(); TileGridIterNext(&t)) {
            // Four vertices share a texel, and the one visited last decides its colour. Vertices 6
            // and 7 past the origin both fall in texel 3.
            const uint32_t xImage = uint32_t(int32_t(t.x) - w.originX) / 2;
            const uint32_t yImage = uint32_t(int32_t(t.y) - w.originY) / 2;
            ASSERTMSG(xImage < MAP_VIS_DEBUG_CX, "xImage < DEBUG_CX");
            ASSERTMSG(yImage < MAP_VIS_DEBUG_CY, "yImage < DEBUG_CY");
            // Heights grow downward: above the water is a smaller z.
            const float z = heights[size_t(t.y - rect.y0) * cols + (t.x - rect.x0)];
            uint16_t    c = MAP_VIS_DEBUG_WATER;
            // A tile index beyond the colour table falls back to blank and is not looked up.
            if (z < w.waterZ)
                c = *t.cell < colorCount ? colors[*t.cell] : MAP_VIS_DEBUG_BLANK;
            image[yImage * MAP_VIS_DEBUG_CX + xImage] = c;
        }
    }
    // Dimming has to follow the colouring, since it reads the texels back. A texel clear at both
    // the finest and the coarsest level is dimmed twice: white goes to 0x7BEF, then 0x39E7.
    VisDebugDimLevel(image, 0);
    VisDebugDimLevel(image, MAP_VIS_MIP_LEVELS - 1);
    return true;
}

bool MapVisDebugBuildLines(TArray<MapVisDebugVertex>* tested, TArray<MapVisDebugVertex>* through) {
    // The lists are emptied before the check, so a false return leaves no boxes from an earlier
    // call.
    tested->SetCount(0);
    through->SetCount(0);
    MapVisWindow w;
    if (!MapGetCurrent() || !MapVisGetWindow(&w))
        return false;
    // The ranges are half open and cut to the map. A camera at cell 5 gives 0 to 20.
    const int32_t xa = std::max(w.cameraX - MAP_VIS_DEBUG_REACH, 0);
    const int32_t xb = std::min(w.cameraX + MAP_VIS_DEBUG_REACH, int32_t(MAP_CX));
    const int32_t ya = std::max(w.cameraY - MAP_VIS_DEBUG_REACH, 0);
    const int32_t yb = std::min(w.cameraY + MAP_VIS_DEBUG_REACH, int32_t(MAP_CY));
    for (int32_t y = ya; y < yb; ++y)
        for (int32_t x = xa; x < xb; ++x) {
            const MapVisBlock& b    = w.heights[uint32_t(y) * MAP_HEIGHTS_CX + uint32_t(x)];
            const bool         seen = w.rays[MAP_VIS_VIEW][uint32_t(y) * MAP_CX_DWORDS + uint32_t(x) / 32] >> (x % 32) & 1;
            const bool         camera = x == w.cameraX && y == w.cameraY;
            // Rows run south from the window's north edge.
            const float wx0 = w.worldX + float(x) * MAP_VIS_CELL, wy0 = w.worldY - float(y) * MAP_VIS_CELL;
            // The camera's own cell goes to the tested list whatever its bit says, and its colour
            // takes precedence over seen and hidden.
            VisDebugAddBox(seen || camera ? tested : through, wx0, wy0, wx0 + MAP_VIS_CELL, wy0 - MAP_VIS_CELL,
                           b.top, b.solid,
                           camera ? MAP_VIS_DEBUG_CAMERA : seen ? MAP_VIS_DEBUG_SEEN : MAP_VIS_DEBUG_HIDDEN);
        }
    return true;
}

void MapVisDebugUpdate() {
    std::vector<uint16_t> image(MAP_VIS_DEBUG_CX * MAP_VIS_DEBUG_CY);
    // On failure the models of the last good refresh stay as they are.
    if (!MapVisDebugBuildImage(image.data()))
        return;
    // The texture takes these bits over through its ownership flag, so they are not freed here.
    ImgBits bits = ImgMemAlloc(GR_FORMAT_RGB_565, {MAP_VIS_DEBUG_CX, MAP_VIS_DEBUG_CY}, 1, nullptr);
    std::memcpy(bits[0], image.data(), image.size() * sizeof(uint16_t));
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_RGB_565, {MAP_VIS_DEBUG_CX, MAP_VIS_DEBUG_CY}, 1,
                                         VIS_DEBUG_TEXTURE_FLAGS);
    const uint32_t op = GR_TEXOP_LOAD;
    HGrMaterial    material =
        GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, VIS_DEBUG_OVERLAY_MATERIAL, VIS_DEBUG_QUAD_SORT);
    HandleClose(HandleRecOf(texture));
    // Only the first refresh builds the quad; later ones swap its material, so the model handle
    // stays the same.
    if (!s_visDebug.quad) {
        s_visDebug.quad = GrBuildQuad(&VIS_DEBUG_SCREEN, 1, GR_BUILD_TEXTURE_UNIT_SQUARE, material);
    } else {
        GrModelSetMaterial(s_visDebug.quad, material);
    }
    HandleClose(HandleRecOf(material));

    // The result can be ignored: after a failure both lists are empty and the sets below are
    // refilled with nothing.
    MapVisDebugBuildLines(&s_visDebug.vertices[0], &s_visDebug.vertices[1]);
    const Vec3 lo = {-MAP_VIS_DEBUG_BOUND, -MAP_VIS_DEBUG_BOUND, -MAP_VIS_DEBUG_BOUND};
    const Vec3 hi = {MAP_VIS_DEBUG_BOUND, MAP_VIS_DEBUG_BOUND, MAP_VIS_DEBUG_BOUND};
    for (uint32_t i = 0; i < 2; ++i) {
        // Set, material and model are made once; from then on only the vertices change.
        if (!s_visDebug.sets[i]) {
            s_visDebug.sets[i]          = GrDynasetCreate(VIS_DEBUG_LINE_FVF, 0);
            const ColorArgb   white     = 0xFFFFFFFF;
            HGrMaterial       m         = GrBuildColorMaterial(&white, i ? VIS_DEBUG_THROUGH_MATERIAL : 0, 0);
            const HGrGeometry geometry  = GrGeometryOf(s_visDebug.sets[i]);
            s_visDebug.lines[i]         = GrModelCreate(1, &geometry, &m, nullptr, nullptr);
            HandleClose(HandleRecOf(m));
        }
        const TArray<MapVisDebugVertex>& v = s_visDebug.vertices[i];
        // Locked even for a count of 0, so that boxes from the previous refresh do not linger.
        void* out = GrDynasetLockVertices(s_visDebug.sets[i], v.Count());
        if (v.Count())
            std::memcpy(out, v.Ptr(), v.Bytes());
        GrDynasetUnlockVertices(s_visDebug.sets[i], lo, hi);
    }
}

void MapVisDebugAddModels(TArray<HGrModel>* models) {
    if (!s_visDebug.quad)
        return;
    for (HGrModel lines : s_visDebug.lines) {
        GrTransPush(GR_TRANSFORM_WORLD);
        // The vertices are already in world coordinates, so the models are placed with an identity
        // world transform.
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(lines, 0);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
        models->Add(lines);
    }
}

void MapVisDebugAddOverlay(TArray<HGrModel>* models) {
    if (!s_visDebug.quad)
        return;
    VisDebugSetQuadView();
    models->Add(s_visDebug.quad);
}

void MapVisDebugFree() {
    VisDebugClose(&s_visDebug.quad);
    for (uint32_t i = 0; i < 2; ++i) {
        VisDebugClose(&s_visDebug.lines[i]);
        if (s_visDebug.sets[i])
            HandleClose(HandleRecOf(s_visDebug.sets[i]));
        s_visDebug.sets[i] = nullptr;
        s_visDebug.vertices[i].SetCount(0);
    }
}

bool MapVisDebugBuilt() {
    return s_visDebug.quad != nullptr;
}
