// The shore's grid of built strips around the camera, its scrolling, the
// waves' animation and the collection of the visible cells' models.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Shore/Shore.h"

namespace {

// Keeps a square grid of shore cells built around the camera and animates the waves on them.
// ShoreUpdate passes the camera on, and only a move into another cell shifts the active rectangle,
// freeing the cells that leave it and building those that enter. A built cell holds two copies of
// one model, with one submodel per beach chain crossing it, and each copy runs at its own wave
// phase. ShoreCollect later picks the active cells whose visibility bit is set. It relies on the
// camera position and rectangle that ShoreUpdate stored, so the update has to come first in a
// frame.
constexpr uint32_t SHR_FVF          = 0x109;  // position, colour, one coordinate pair
constexpr uint32_t SHR_SORT_ORDER   = 6;
constexpr uint32_t SHR_MATERIAL_FLAGS = 64;
constexpr uint32_t SHR_UNTESTED     = 0x1;
constexpr uint32_t SHR_VALIDATED    = 0x2;
constexpr uint32_t SHR_VIS_CENTRE   = 12;
constexpr uint32_t SHR_VIS_SIDE     = 25;

// Half-open in both axes: x0 2 and x1 5 hold the columns 2, 3 and 4. Equal or crossed edges make
// it empty, which is how an intersection of two separate rectangles shows up.
struct ChunkRect {
    int32_t x0, y0, x1, y1;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
    bool Has(int32_t x, int32_t y) const { return x0 <= x && x < x1 && y0 <= y && y < y1; }
    bool operator==(const ChunkRect&) const = default;
};

ChunkRect Active(const ShrMap& m) {
    return {m.active[0], m.active[1], m.active[2], m.active[3]};
}

// Leaves the cell empty but reusable. The cleared pointers make a second call harmless, and
// MoveActive can reach the same cell twice.
void FreeCell(ShrCell* cell) {
    if (cell->a)
        GrModelClose(cell->a);
    if (cell->b)
        GrModelClose(cell->b);
    cell->a = cell->b = nullptr;
    cell->periods.clear();
}

// Floor, not a plain cast, so that half a chunk before the origin gives -1 instead of joining cell
// 0. The result is not clipped: a position on the far edge of the map can name the cell past the
// last one.
int32_t ChunkOf(float v, float origin) {
    return int32_t(std::floor((v - origin) / SHORE_CHUNK_SIZE));
}

// Runs once per chain, as a nonzero width marks the size as known. A failed load stores 128 by
// 128, so it too is not tried again and the error is logged once for the chain.
void TextureSize(ShrChain* c) {
    if (c->textureSize[0])
        return;
    ASSERTMSG(c->texture.Count() && c->texture[0], "m_texture");
    ImgBits  bits = nullptr;
    Coord2u  dims{0, 0};
    uint32_t levels = 0;
    if (GrImageLoadFromFile(c->texture.Ptr(), &bits, nullptr, nullptr, &dims, &levels) && dims.x) {
        c->textureSize[0] = dims.x;
        c->textureSize[1] = dims.y;
    } else {
        c->textureSize[0] = c->textureSize[1] = 128;
        LogMsg(LOG_ERROR, "Could not get texture dimensions for shore texture.\n");
    }
    if (bits)
        MemFree(bits);
}

// Prefers the two-stage material and lets the device decide once whether it can be used. From
// state 1 (untested), a pass leads to 2 and later calls return the two-stage material unchecked; a
// failure leads to 0 and every later call goes straight to the one-stage form. k is the strip's
// index within its cell and names the texture transform that WaveModel sets for the same k.
HGrMaterial StripMaterial(ShrMap* m, HGrTexture texture, uint32_t k) {
    if (m->materialState) {
        const uint32_t   bufferOp = 7, stageCount = 2;
        const HGrTexture textures[2] = {texture, nullptr};
        const uint32_t   argMask[2] = {0xC03, 0xC}, colorOp[2] = {0xD, 0xD}, alphaOp[2] = {0xD, 0xD};
        const uint32_t   flags[2]   = {0x2900, 0};
        const int32_t    array[2] = {0, 0}, transform[2] = {int32_t(k), -1};
        HGrMaterial      material = GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, textures, argMask, colorOp,
                                                           alphaOp, flags, array, transform, SHR_MATERIAL_FLAGS,
                                                           SHR_SORT_ORDER);
        if (!(m->materialState & SHR_UNTESTED))
            return material;
        m->materialState &= ~SHR_UNTESTED;
        if (material && GrDeviceValidateMaterial(nullptr, material)) {
            m->materialState |= SHR_VALIDATED;
            return material;
        }
        if (material)
            HandleClose(HandleRecOf(material));
        m->materialState &= ~SHR_VALIDATED;
    }
    const uint32_t op = 7, flags = 0x2962;
    const int32_t  transform = int32_t(k);
    return GrMaterialCreate(1, &texture, &op, &flags, nullptr, &transform, SHR_MATERIAL_FLAGS, SHR_SORT_ORDER);
}

// Returns null when the chain leaves no triangles in the rectangle, and the caller must then skip
// the strip. Sixteen-bit indices limit a strip to 65536 vertices.
HGrGeoset StripGeoset(const float rect[4], const ShrChain& c) {
    std::vector<ShrVertex> vertices;
    std::vector<uint16_t>  indices;
    ShrBuildStripData(rect, c.points.Count(), c.points.Ptr(), c.lift, c.loop != 0, c.textureSize, c.alpha, &vertices,
                      &indices);
    if (indices.empty())
        return nullptr;
    // The geoset takes ownership of both buffers through the flags below, so it needs heap copies;
    // the vectors' own storage ends with this function.
    void* v = MemDup(vertices.data(), vertices.size() * sizeof(ShrVertex), 0, __FILE__, __LINE__);
    void* i = MemDup(indices.data(), indices.size() * sizeof(uint16_t), 0, __FILE__, __LINE__);
    return GrGeosetCreate(uint32_t(vertices.size()), SHR_FVF, v, uint32_t(indices.size()),
                          static_cast<const uint16_t*>(i), GR_GEOSET_OWN_INDICES | GR_GEOSET_OWN_VERTICES);
}

// The model takes its transform from the top of the world stack, so the push and pop keep the
// caller's matrix intact.
void IdentityTransform(HGrModel model) {
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

// Rebuilds one cell from every chain whose bounds touch it. The cell must lie in the grid at its
// current origin. With no device, or no strip in the cell, it stays empty with null models, which
// the update and the collection skip.
void BuildCell(CShore* s, int32_t cx, int32_t cy) {
    ShrCell* cell = ShoreCellAt(s, cx, cy);
    ASSERTMSG(cell, "cell");
    FreeCell(cell);
    ++s->map.built;
    if (!GrDeviceIsCreated())
        return;
    const float r[4] = {s->rect[0] + SHORE_CHUNK_SIZE * float(cx), s->rect[1] + SHORE_CHUNK_SIZE * float(cy),
                        s->rect[0] + SHORE_CHUNK_SIZE * float(cx + 1), s->rect[1] + SHORE_CHUNK_SIZE * float(cy + 1)};
    std::vector<HGrGeometry> geometry;
    std::vector<HGrGeoset>   geosets;
    std::vector<HGrMaterial> materials;
    for (ShrChain* c : s->chains) {
        // Closed on the chain's side: a straight east-west or north-south
        // beach has bounds of no height or width and still crosses cells.
        if (!(c->bounds[0] < r[2] && r[0] <= c->bounds[2] && c->bounds[1] < r[3] && r[1] <= c->bounds[3]))
            continue;
        TextureSize(c);
        HGrGeoset geoset = StripGeoset(r, *c);
        if (!geoset)
            continue;
        HGrTexture  texture  = GrTextureCreateFromFile(c->texture.Ptr(), 0);
        // The index is the count of strips kept so far, so chains skipped above leave no gaps.
        // Submodel k, material transform k and periods[k] must keep meaning the same strip.
        HGrMaterial material = StripMaterial(&s->map, texture, uint32_t(geosets.size()));
        if (texture)
            HandleClose(HandleRecOf(texture));
        geosets.push_back(geoset);
        geometry.push_back(GrGeometryOf(geoset));
        materials.push_back(material);
        // A chain of frequency 0 gets period 0 instead of a division by zero; a frequency of 0.25
        // gives a period of 4.
        cell->periods.push_back(c->frequency != 0 ? 1 / c->frequency : 0);
    }
    if (geosets.empty())
        return;
    cell->a = GrModelCreate(uint32_t(geosets.size()), geometry.data(), materials.data(), nullptr, nullptr);
    cell->b = GrModelCopy(cell->a);
    IdentityTransform(cell->a);
    IdentityTransform(cell->b);
    // Only the two models stay with the cell; the handles opened while building are given back
    // here.
    for (HGrGeoset g : geosets)
        HandleClose(HandleRecOf(g));
    for (HGrMaterial m : materials)
        if (m)
            HandleClose(HandleRecOf(m));
}

// Moves the built window to the cells around (cx, cy), clipped to the map's range. The window is
// half-open: were the half 4, camera cell 10 would span 6 to 13. Cells in both the old and new
// windows keep their models.
void MoveActive(CShore* s, int32_t cx, int32_t cy) {
    ShrMap&         m   = s->map;
    ChunkRect       n   = {std::max(cx - SHR_ACTIVE_HALF, m.range[0]), std::max(cy - SHR_ACTIVE_HALF, m.range[1]),
                           std::min(cx + SHR_ACTIVE_HALF, m.range[2]), std::min(cy + SHR_ACTIVE_HALF, m.range[3])};
    // Clipping can give many different empty rectangles. One common form lets the comparison below
    // see that nothing changed.
    if (n.Empty())
        n = {0, 0, 0, 0};
    const ChunkRect cur = Active(m);
    if (n == cur)
        return;
    const ChunkRect in = {std::max(n.x0, cur.x0), std::max(n.y0, cur.y0), std::min(n.x1, cur.x1),
                          std::min(n.y1, cur.y1)};
    if (!in.Empty()) {
        // These lookups go through the old origin, so leaving cells have to be freed before the
        // origin moves.
        for (int32_t y = cur.y0; y < cur.y1; ++y)
            for (int32_t x = cur.x0; x < cur.x1; ++x)
                if (!in.Has(x, y))
                    FreeCell(ShoreCellAt(s, x, y));
        const int32_t dx = n.x0 - cur.x0, dy = n.y0 - cur.y0;
        ASSERTMSG(std::abs(dx) < int32_t(SHR_GRID_SIDE), "offset.x < m_gridDims.x");
        ASSERTMSG(std::abs(dy) < int32_t(SHR_GRID_SIDE), "offset.y < m_gridDims.y");
        std::vector<ShrCell> moved(SHR_GRID_SIDE * SHR_GRID_SIDE);
        for (int32_t gy = 0; gy < int32_t(SHR_GRID_SIDE); ++gy)
            for (int32_t gx = 0; gx < int32_t(SHR_GRID_SIDE); ++gx) {
                // Entries slide against the window's motion: with dx 1, the cell at gx 3 goes to
                // gx 2 and the one at gx 0 falls off the grid. Adding dx to the origin afterwards
                // keeps each map cell's coordinates pointing at the same models.
                const int32_t nx = gx - dx, ny = gy - dy;
                ShrCell&      from = m.m_grid[size_t(gy) * SHR_GRID_SIDE + size_t(gx)];
                if (nx >= 0 && ny >= 0 && nx < int32_t(SHR_GRID_SIDE) && ny < int32_t(SHR_GRID_SIDE))
                    moved[size_t(ny) * SHR_GRID_SIDE + size_t(nx)] = std::move(from);
                else
                    FreeCell(&from);
            }
        m.m_grid.swap(moved);
        m.origin[0] += dx;
        m.origin[1] += dy;
        // Building needs the new origin and the shifted grid in place, since BuildCell finds its
        // entry through ShoreCellAt.
        for (int32_t y = n.y0; y < n.y1; ++y)
            for (int32_t x = n.x0; x < n.x1; ++x)
                if (!in.Has(x, y))
                    BuildCell(s, x, y);
    } else {
        // No overlap, which includes an empty old or new window: nothing can be kept, and the
        // origin is set outright to the window's low corner.
        for (ShrCell& cell : m.m_grid)
            FreeCell(&cell);
        m.origin[0] = n.x0;
        m.origin[1] = n.y0;
        for (int32_t y = n.y0; y < n.y1; ++y)
            for (int32_t x = n.x0; x < n.x1; ++x)
                BuildCell(s, x, y);
    }
    m.active[0] = n.x0, m.active[1] = n.y0, m.active[2] = n.x1, m.active[3] = n.y1;
}

void SetCamera(CShore* s, const Vec3& p) {
    ShrMap&     m = s->map;
    // Clamped to the shore's rectangle, so a camera wandering outside the map holds the window at
    // the nearest edge.
    const float x = std::clamp(p.x, s->rect[0], s->rect[2]), y = std::clamp(p.y, s->rect[1], s->rect[3]);
    if (x == m.lastCamera[0] && y == m.lastCamera[1])
        return;
    // The old cell is derived from the stored position, so it has to be read before that is
    // overwritten.
    const int32_t px = ChunkOf(m.lastCamera[0], s->rect[0]), py = ChunkOf(m.lastCamera[1], s->rect[1]);
    m.lastCamera[0] = x, m.lastCamera[1] = y, m.lastCamera[2] = p.z;
    const int32_t cx = ChunkOf(x, s->rect[0]), cy = ChunkOf(y, s->rect[1]);
    if (cx != px || cy != py)
        MoveActive(s, cx, cy);
}

// Sets submodel k's texture shift and colour for one phase of the wave. u0 slides the texture
// sideways, so the two copies do not show the same pattern.
void WaveModel(HGrModel model, double phase, uint32_t k, float u0, const uint8_t color[3]) {
    const ShrWave w = ShrWaveStep(phase);
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    const Vec3 shift = {u0, w.v, 0};
    GrTransTranslate(GR_TRANSFORM_TEXTURE, &shift);
    // Both lists: the back ends read a stage's coordinates from the second.
    GrModelSetLayerTransform(model, k);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    // The first colour byte goes lowest and the wave's alpha on top: 0x10, 0x20, 0x30 with alpha
    // 0x80 give 0x80302010.
    const ColorArgb argb = uint32_t(color[0]) | uint32_t(color[1]) << 8 | uint32_t(color[2]) << 16 |
                           uint32_t(w.alpha) << 24;
    GrModelSetSubmodelColor(model, k, &argb);
}

}  // namespace

// Null outside the grid. With the origin at (10, 20), cell (12, 21) is entry 2 of row 1. The
// pointer holds only until the window next moves, as that replaces or refills the entries.
ShrCell* ShoreCellAt(CShore* s, int32_t cx, int32_t cy) {
    const int32_t gx = cx - s->map.origin[0], gy = cy - s->map.origin[1];
    if (gx < 0 || gy < 0 || gx >= int32_t(SHR_GRID_SIDE) || gy >= int32_t(SHR_GRID_SIDE))
        return nullptr;
    return &s->map.m_grid[size_t(gy) * SHR_GRID_SIDE + size_t(gx)];
}

// The window and origin stay as they were, so an emptied cell is built again only when a move
// brings it into the window anew.
void ShoreFreeGrid(CShore* s) {
    for (ShrCell& cell : s->map.m_grid)
        FreeCell(&cell);
}

void ShoreUpdate(CShore* s, float elapsed, float waterHeight, const Vec3& camera) {
    ASSERTMSG(s, "shore");
    // Comes first so that cells built by this move get their height, phase and colour in the same
    // call.
    SetCamera(s, camera);
    ShrMap& m = s->map;
    m.clock += elapsed;
    // Water above 0 leaves the strips at 0, and only a negative height lowers them: 5 gives 0, -3
    // gives -3.
    const Vec3 lift = {0, 0, std::min(waterHeight, 0.0f)};
    for (ShrCell& cell : m.m_grid) {
        if (!cell.a)
            continue;
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrTransTranslate(GR_TRANSFORM_WORLD, &lift);
        GrModelSetTransform(cell.a, 0);
        GrModelSetTransform(cell.b, 0);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
        for (uint32_t k = 0; k < cell.periods.size(); ++k) {
            double a, b;
            ShrWavePhases(m.clock, cell.periods[k], &a, &b);
            WaveModel(cell.a, a, k, 0, s->color);
            WaveModel(cell.b, b, k, -0.65f, s->color);
        }
    }
}

// Appends both models of each visible built cell and returns how many were added. level4 must hold
// 25 words, one per row, with the column as the bit number.
uint32_t ShoreCollect(CShore* s, const uint32_t* level4, TArray<HGrModel>* models) {
    ASSERTMSG(s, "shore");
    const ShrMap&   m    = s->map;
    const ChunkRect a    = Active(m);
    // Rows of the window count from the map's y1 edge.
    const int32_t   camX = int32_t(std::floor((m.lastCamera[0] - s->rect[0]) / 96)) / 32;
    const int32_t   camY = int32_t(std::floor((s->rect[3] - m.lastCamera[1]) / 96)) / 32;
    uint32_t        n    = 0;
    for (int32_t cy = a.y1 - 1; cy >= a.y0; --cy)
        for (int32_t cx = a.x0; cx < a.x1; ++cx) {
            // The camera's cell falls on column 12 of 25. A camera 5000 units from the west edge
            // is in unit 52 of 96, so camX is 1, and cell 3 tests bit 14.
            const int32_t col = int32_t(SHR_VIS_CENTRE) + cx - camX;
            // Cell rows grow with y while window rows run down from the y1 edge, hence the flip:
            // with a range end of 10, cell row 9 becomes 0.
            const int32_t row = int32_t(SHR_VIS_CENTRE) + (m.range[3] - 1 - cy) - camY;
            if (col < 0 || row < 0 || col >= int32_t(SHR_VIS_SIDE) || row >= int32_t(SHR_VIS_SIDE))
                continue;
            if (!(level4[row] >> col & 1))
                continue;
            const ShrCell* cell = ShoreCellAt(s, cx, cy);
            ASSERTMSG(cell, "m_ptr < m_map->m_grid.Term()");
            if (cell->a)
                models->Add(cell->a), ++n;
            if (cell->b)
                models->Add(cell->b), ++n;
        }
    return n;
}

uint32_t ShoreAddModels(CShore* s, TArray<HGrModel>* models) {
    ASSERTMSG(s, "shore");
    const uint32_t* end  = nullptr;
    const uint32_t* bits = MapGetVisBits(0, 4, &end);
    // ShoreCollect may read any of the 25 rows, so a missing or shorter table adds no models.
    if (!bits || end - bits < ptrdiff_t(SHR_VIS_SIDE))
        return 0;
    return ShoreCollect(s, bits, models);
}
