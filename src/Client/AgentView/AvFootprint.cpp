/*
 * Lays footprints on the terrain as textured polygons and keeps a coarse grid of visited points.
 * AvFootprintInit picks the plain or lit mode, makes the material and sizes the grid from the
 * map's rectangle, so the map must be there first. AvFootprintAdd filters a step, has BuildPrint
 * cut a quad along the terrain tiles into shared scratch buffers, and FpStore copies the result
 * into the chunk under the foot. A chunk appends until its vertices run out, then overwrites its
 * oldest prints. AvFootprintRender hands out the chunks around the camera, which also decides
 * which chunk is dropped first when there are too many.
 */
#include "Client/AgentView/AvFootprint.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <deque>
#include <utility>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"

namespace {
#include "Client/AgentView/AvFootprintBuiltin.inc"
}  // namespace

namespace {

// Half sizes: at scale 1 a print is 14 units long and 7 wide.
constexpr float    FP_HALF_LENGTH   = 7.0f;  // times the model scale
constexpr float    FP_HALF_WIDTH    = 3.5f;
constexpr float    FP_MIN_SPACING2  = 9.0f;  // prints at least 3 units apart
// Vertices this close to a cutting plane count as lying on it, which avoids sliver pieces when a
// corner falls on a tile edge.
constexpr double   FP_PLANE_EPSILON = 1e-8;
constexpr float    FP_DIAGONAL      = 0.70710677f;
constexpr float    FP_TRAIL_NEAR2   = AV_FOOTPRINT_TRAIL_CELL * AV_FOOTPRINT_TRAIL_CELL;
constexpr uint32_t FP_PLAIN_FVF     = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
constexpr uint32_t FP_BUMP_FVF =
    GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT | GR_FVF_TEXCOORD0;
// The lit material needs these bits of the capability word, and not 0x200.
constexpr uint32_t FP_BUMP_CAPS_MASK = 0x2008200;
constexpr uint32_t FP_BUMP_CAPS      = 0x2008000;
constexpr uint32_t FP_TEXTURE_FLAGS = 16;
constexpr uint32_t FP_TEX_OP        = 14;
constexpr uint32_t FP_LAYER_FLAGS   = 0x180;
constexpr uint32_t FP_MATERIAL      = 0x40;
constexpr uint32_t FP_SORT_ORDER    = 4;
constexpr uint32_t FP_RENDER_GROUP  = 2;

// The lit prints' vertex: position, ground normal, tangent and bitangent
// (scaled by the surface's strength), coordinates; 56 bytes.
struct FpBumpVertex {
    float x, y, z, nx, ny, nz, tx, ty, tz, bx, by, bz, u, v;
};
static_assert(sizeof(FpBumpVertex) == 56);

// Strength and atlas row of each surface kind / 4 for the lit prints.
struct FpSurfaceLook {
    float    strength;
    uint32_t row;
};
// Indexed by surface / 4: surface 24 gives entry 6 with strength 0.1, and surface 48 gives entry
// 12, the one that uses row 1.
constexpr FpSurfaceLook FP_BUMP_LOOK[] = {{0.0f, 0}, {1.0f, 0}, {1.0f, 0},  {4.0f, 0}, {4.0f, 0},
                                         {1.0f, 0}, {0.1f, 0}, {4.0f, 0},  {1.0f, 0}, {1.0f, 0},
                                         {2.0f, 0}, {0.15f, 0}, {4.0f, 1}};

// Points with nx * x + ny * y + nz * z + d > 0 are in front.
struct FpPlane {
    float nx, ny, nz, d;
};

// What one stored print takes up in its chunk, so that it can be dropped later without looking at
// the buffers.
struct FpPrint {
    uint32_t indexCount;
    uint32_t vertexCount;
};

struct FpChunkKey {
    int32_t  cell[2];
    uint32_t GetHash() const { return HashCompute8(cell); }
};

// One square cell of the map with its own vertex and index buffers. prints runs from oldest to
// newest, in the order of the index buffer. The vertex counts in prints plus freeVertices add up
// to vertexCount; FpStore relies on this when it drops prints to make room. vertexIndex is the
// next slot to overwrite once the chunk is full.
struct FootprintChunk {
    int32_t             cellX = 0, cellY = 0;
    HGrDynaset          dynaset = nullptr;
    std::deque<FpPrint> prints;
    uint32_t            freeVertices = 0;
    float               minZ = 0, maxZ = 0;
    uint32_t            indexCount  = 0;
    HGrModel            model       = nullptr;
    uint32_t            vertexCount = 0;
    uint32_t            vertexIndex = 0;
    THashLink           hashLink;

    bool operator==(const FpChunkKey& k) const { return cellX == k.cell[0] && cellY == k.cell[1]; }
};

// The hash's full list keeps the chunks least recently drawn first.
using FpChunkHash = THash<FootprintChunk, FpChunkKey>;

struct FpState {
    HGrMaterial                printMaterial = nullptr;
    bool                       bumpMode      = false;
    int                        forcedMode    = -1;  // test seam: 0 plain, 1 lit, -1 the device's
    Vec3                       normal{}, tangent{}, bitangent{};  // of the print being stored
    // Scratch for the print being built. The buffers are refilled for the next print, and the test
    // functions read them as the last one left them.
    TArray<AvFootprintVertex>  bufferVertex{64};
    TArray<uint16_t>           bufferIndex{64};
    TArray<FpPlane>            planes{16};
    // A pool of polygons: the first polyCount are in use, the rest are kept for their storage.
    TArray<TArray<uint32_t>>   polys{16};
    uint32_t                   polyCount = 0;
    FpChunkHash                chunkHash{offsetof(FootprintChunk, hashLink), 1u << 10, 8};
    uint32_t                   chunkCount = 0;
    // One cell per AV_FOOTPRINT_TRAIL_CELL square, row by row; 0 means no mark. AvFootprintVisit
    // packs the values.
    TArray<uint16_t>           trail;
    uint32_t                   trailCols = 0, trailRows = 0;
    Rect                       rect{};
    bool                       oversizeLogged = false;
};

FpState s_fp;
// Shared by every agent and kept across maps.
Vec3 s_lastPrint{0, 0, 0};

// The default normal in AvFootprintAdd points to negative z, so subtracting 1 moves the vertex one
// unit off the ground on that side.
float FpGround(float x, float y) {
    return MapGetGroundAltitude({x, y}) - 1.0f;
}

Vec3 FpCross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

TArray<uint32_t>* FpNewPoly() {
    // A reused polygon still holds its former indices, hence the SetCount(0) below. Use the
    // returned pointer before the next call, which can grow the pool.
    if (s_fp.polyCount == s_fp.polys.Count())
        s_fp.polys.New();
    TArray<uint32_t>* p = &s_fp.polys[s_fp.polyCount++];
    p->SetCount(0);
    return p;
}

// Cuts poly by the plane into front and back; false (both left empty) when
// the plane does not cross it. New vertices go on the ground.
bool SplitPolygon(const TArray<uint32_t>& poly, const FpPlane& plane, TArray<uint32_t>* front, TArray<uint32_t>* back) {
    ASSERTMSG(poly.Count(), "poly.Count()");
    const uint32_t n = poly.Count();
    // Up to 64 corners are handled on the stack; larger polygons switch to the two arrays.
    double         dist[64];
    int            side[64];
    TArray<double> bigDist;
    TArray<int>    bigSide;
    double*        d = dist;
    int*           s = side;
    if (n > 64) {
        bigDist.SetCount(n);
        bigSide.SetCount(n);
        d = bigDist.Ptr();
        s = bigSide.Ptr();
    }
    bool anyFront = false, anyBack = false;
    for (uint32_t i = 0; i < n; ++i) {
        const AvFootprintVertex& v = s_fp.bufferVertex[poly[i]];
        d[i] = double(v.x) * plane.nx + double(v.y) * plane.ny + double(v.z) * plane.nz + plane.d;
        s[i] = d[i] > FP_PLANE_EPSILON ? 1 : d[i] < -FP_PLANE_EPSILON ? -1 : 0;
        anyFront |= s[i] > 0;
        anyBack |= s[i] < 0;
    }
    if (!anyFront || !anyBack)
        return false;
    // Emptied here because FpSplitAll passes the same two arrays again after moving out of them.
    front->SetCount(0);
    back->SetCount(0);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = (i + 1) % n;
        // A corner on the plane goes to both halves, so no new vertex is needed there.
        if (s[i] >= 0)
            front->Add(poly[i]);
        if (s[i] <= 0)
            back->Add(poly[i]);
        if (s[i] != 0 && s[j] != 0 && s[i] != s[j]) {
            // Copies, not references, because the Add below can move the buffer. The sides differ
            // and neither is 0, so d[i] - d[j] cannot be 0. With distances 3 and -1, t = 3 / 4 and
            // the cut lies three quarters of the way to b.
            const AvFootprintVertex a = s_fp.bufferVertex[poly[i]], b = s_fp.bufferVertex[poly[j]];
            const float             t = float(d[i] / (d[i] - d[j]));
            AvFootprintVertex       c;
            c.x = a.x + t * (b.x - a.x);
            c.y = a.y + t * (b.y - a.y);
            c.u = a.u + t * (b.u - a.u);
            c.v = a.v + t * (b.v - a.v);
            // Height is read from the ground instead of interpolated, so the print bends with the
            // terrain at the cut.
            c.z = FpGround(c.x, c.y);
            const uint32_t index = s_fp.bufferVertex.Count();
            s_fp.bufferVertex.Add(c);
            front->Add(index);
            back->Add(index);
        }
    }
    return true;
}

// Triangles (0, i, i + 1): a quad gives 0 1 2 and 0 2 3. This works because a convex quad cut by
// upright planes leaves pieces that are convex seen from above. base is the chunk's vertexCount,
// so the indices are right as they stand when the print is appended.
void EmitFan(const TArray<uint32_t>& poly, uint32_t base) {
    for (uint32_t i = 1; i + 1 < poly.Count(); ++i) {
        s_fp.bufferIndex.Add(uint16_t(poly[0] + base));
        s_fp.bufferIndex.Add(uint16_t(poly[i] + base));
        s_fp.bufferIndex.Add(uint16_t(poly[i + 1] + base));
    }
}

void FpSplitAll() {
    TArray<uint32_t> front, back;
    for (const FpPlane& plane : s_fp.planes) {
        // Pieces added by this plane already lie on one side of it, so they wait for the next
        // plane.
        const uint32_t count = s_fp.polyCount;
        for (uint32_t i = 0; i < count; ++i) {
            if (!SplitPolygon(s_fp.polys[i], plane, &front, &back))
                continue;
            s_fp.polys[i] = std::move(front);
            *FpNewPoly()  = std::move(back);
        }
    }
}

// Fills the scratch buffers with one print around p. f and n must be unit vectors at right angles,
// since the half width and half length are multiplied straight onto them.
void BuildPrint(const Vec3& p, const Vec3& f, const Vec3& n, float scale, uint32_t kind, uint32_t row,
                uint32_t base) {
    const Vec3  side = FpCross(n, f);
    const Vec3  a{side.x * FP_HALF_WIDTH * scale, side.y * FP_HALF_WIDTH * scale, side.z * FP_HALF_WIDTH * scale};
    const Vec3  e{f.x * FP_HALF_LENGTH * scale, f.y * FP_HALF_LENGTH * scale, f.z * FP_HALF_LENGTH * scale};
    // Kinds 0 and 1 use the right half of the texture, the others the left, and a random bit picks
    // one of two quarter columns. Odd kinds swap the ends of u for a mirrored print. Kind 1 with
    // the bit set: u0 = 0.75, so u runs from 1 down to 0.75.
    const float u0     = (kind < 2 ? 0.5f : 0.0f) + 0.25f * float(RandomU32() & 1);
    const bool  mirror = kind & 1;
    const float uStart = mirror ? u0 + 0.25f : u0, uEnd = mirror ? u0 : u0 + 0.25f;
    s_fp.normal    = n;
    // The tangent follows rising u and so turns round with the mirroring. The bitangent follows
    // rising v, which runs from the front edge to the back.
    s_fp.tangent   = mirror ? Vec3{-a.x, -a.y, -a.z} : a;
    s_fp.bitangent = {-e.x, -e.y, -e.z};
    const float vStart = row ? 0.5f : 0.0f, vEnd = row ? 1.0f : 0.5f;
    // Corners go round the quad: front at -a, front at +a, back at +a, back at -a.
    const float cx[4] = {p.x - a.x + e.x, p.x + a.x + e.x, p.x + a.x - e.x, p.x - a.x - e.x};
    const float cy[4] = {p.y - a.y + e.y, p.y + a.y + e.y, p.y + a.y - e.y, p.y - a.y - e.y};
    const float cu[4] = {uStart, uEnd, uEnd, uStart}, cv[4] = {vStart, vStart, vEnd, vEnd};

    s_fp.polyCount         = 0;
    TArray<uint32_t>* quad = FpNewPoly();
    float             minX = cx[0], maxX = cx[0], minY = cy[0], maxY = cy[0];
    for (int i = 0; i < 4; ++i) {
        quad->Add(s_fp.bufferVertex.Count());
        s_fp.bufferVertex.Add({cx[i], cy[i], FpGround(cx[i], cy[i]), cu[i], cv[i]});
        minX = std::fmin(minX, cx[i]);
        maxX = std::fmax(maxX, cx[i]);
        minY = std::fmin(minY, cy[i]);
        maxY = std::fmax(maxY, cy[i]);
    }
    const float T  = AV_FOOTPRINT_TILE_SIZE;
    const int   x0 = int(std::floor(minX / T)), x1 = int(std::ceil(maxX / T));
    const int   y0 = int(std::floor(minY / T)), y1 = int(std::ceil(maxY / T));
    s_fp.planes.SetCount(0);
    // The quad fits in one tile, so its borders cannot cut it and the diagonal through corner (x0,
    // y0) is enough.
    if (x1 - x0 < 2 && y1 - y0 < 2) {
        s_fp.planes.Add({-FP_DIAGONAL, FP_DIAGONAL, 0, -FP_DIAGONAL * (float(y0) * T - float(x0) * T)});
    } else {
        for (int i = x0; i <= x1; ++i)
            s_fp.planes.Add({1, 0, 0, -float(i) * T});
        for (int j = y0; j <= y1; ++j)
            s_fp.planes.Add({0, 1, 0, -float(j) * T});
        // Diagonal i passes through (i * T, y0 * T) at 45 degrees. For x from 3.2 to 4.1 tiles and
        // y from 7.3 to 7.9, x0 = 3, x1 = 5, y0 = 7 and y1 = 8: three x planes, two y planes and
        // diagonals i = 2, 3 and 4.
        const int diagonals = (x1 - x0) + (y1 - y0);
        for (int k = 0, i = x0 - (y1 - y0); k < diagonals; ++k, ++i)
            s_fp.planes.Add({-FP_DIAGONAL, FP_DIAGONAL, 0, -FP_DIAGONAL * float(y0 - i) * T});
    }
    FpSplitAll();
    for (uint32_t i = 0; i < s_fp.polyCount; ++i)
        EmitFan(s_fp.polys[i], base);
}

// Leaves chunkCount alone; the callers keep it right.
void FpDestroyChunk(FootprintChunk* chunk) {
    s_fp.chunkHash.HashRemove(chunk);
    if (chunk->model)
        GrModelClose(chunk->model);
    if (chunk->dynaset)
        HandleClose(HandleRecOf(chunk->dynaset));
    delete chunk;
}

FootprintChunk* FpChunkFor(int32_t cellX, int32_t cellY) {
    const FpChunkKey key{{cellX, cellY}};
    if (FootprintChunk* c = s_fp.chunkHash.HashFind(key))
        return c;
    auto* c    = new FootprintChunk;
    c->cellX   = cellX;
    c->cellY   = cellY;
    // The vertex layout is fixed here by the current mode. A chunk must therefore not outlive a
    // change of bumpMode, which is why AvFootprintInit clears them before choosing the mode.
    c->dynaset = GrDynasetCreate(s_fp.bumpMode ? FP_BUMP_FVF : FP_PLAIN_FVF, 0);
    const HGrGeometry geometry = GrGeometryOf(c->dynaset);
    c->model                   = GrModelCreate(1, &geometry, &s_fp.printMaterial, nullptr, nullptr);
    if (c->model) {
        GrModelSetRenderGroup(c->model, FP_RENDER_GROUP);
        // The vertices are in world coordinates.
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(c->model, 0);
    }
    s_fp.chunkHash.HashAdd(c, key);
    // At the limit the head of the list, the chunk least recently drawn, makes way for the new one
    // and the count stays the same.
    if (s_fp.chunkCount + 1 > AV_FOOTPRINT_MAX_CHUNKS)
        FpDestroyChunk(s_fp.chunkHash.Head());
    else
        ++s_fp.chunkCount;
    return c;
}

// Vertex k of the print into slot `slot` of the locked vertices, in the
// mode's layout.
void FpPutVertex(void* vertices, uint32_t slot, uint32_t k) {
    const AvFootprintVertex& p = s_fp.bufferVertex[k];
    if (!s_fp.bumpMode) {
        static_cast<AvFootprintVertex*>(vertices)[slot] = p;
        return;
    }
    const Vec3 &n = s_fp.normal, &t = s_fp.tangent, &b = s_fp.bitangent;
    static_cast<FpBumpVertex*>(vertices)[slot] = {p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y,
                                                  t.z, b.x, b.y, b.z, p.u, p.v};
}

// Moves the scratch print into the chunk. AvFootprintAdd has already refused a print that neither
// fits behind the present vertices nor is smaller than their number.
void FpStore(FootprintChunk* c) {
    const uint32_t K = s_fp.bufferVertex.Count(), I = s_fp.bufferIndex.Count(), N = c->vertexCount;
    const Vec3     lo{float(c->cellX) * AV_FOOTPRINT_CHUNK_SIZE, float(c->cellY) * AV_FOOTPRINT_CHUNK_SIZE, c->minZ};
    const Vec3     hi{lo.x + AV_FOOTPRINT_CHUNK_SIZE, lo.y + AV_FOOTPRINT_CHUNK_SIZE, c->maxZ};
    // There is room: vertices and indices go on the end, and the indices already carry N as their
    // base.
    if (N + K <= AV_FOOTPRINT_CHUNK_VERTICES) {
        void* v = GrDynasetLockVertices(c->dynaset, N + K);
        for (uint32_t k = 0; k < K; ++k)
            FpPutVertex(v, N + k, k);
        GrDynasetUnlockVertices(c->dynaset, lo, hi);
        c->vertexCount = N + K;
        uint16_t* idx  = GrDynasetLockIndices(c->dynaset, c->indexCount + I);
        std::memcpy(idx + c->indexCount, s_fp.bufferIndex.Ptr(), I * sizeof(uint16_t));
        GrDynasetUnlockIndices(c->dynaset);
        c->indexCount += I;
        c->prints.push_back({I, K});
        return;
    }
    ASSERTMSG(c->vertexIndex < c->vertexCount, "chunk->vertexIndex < chunk->vertexCount");
    ASSERTMSG(K < c->vertexCount, "s_bufferVertex.Count() < chunk->vertexCount");
    uint32_t dropped = 0;
    // Drops the oldest prints until K vertices are free. With 8 vertices each and K = 12, two go
    // and 4 vertices stay free for the next print. K < N keeps the loop from emptying the deque.
    while (c->freeVertices < K) {
        const FpPrint old = c->prints.front();
        c->prints.pop_front();
        c->freeVertices += old.vertexCount;
        dropped += old.indexCount;
    }
    uint32_t slot[AV_FOOTPRINT_CHUNK_VERTICES];
    void*    v = GrDynasetLockVertices(c->dynaset, N);
    for (uint32_t k = 0; k < K; ++k) {
        // Remembers where vertex k went, since the run can wrap: with N = 100 and vertexIndex 98,
        // four vertices land in 98, 99, 0 and 1.
        slot[k] = c->vertexIndex;
        FpPutVertex(v, c->vertexIndex, k);
        if (++c->vertexIndex == N)
            c->vertexIndex = 0;
    }
    GrDynasetUnlockVertices(c->dynaset, lo, hi);
    const uint32_t kept = c->indexCount - dropped;
    // Locked at the old length, because the indices to keep reach up to its end. The dropped
    // prints are the oldest and so come first. The ranges can overlap, hence memmove.
    uint16_t*      idx  = GrDynasetLockIndices(c->dynaset, c->indexCount);
    std::memmove(idx, idx + dropped, kept * sizeof(uint16_t));
    GrDynasetUnlockIndices(c->dynaset);
    idx = GrDynasetLockIndices(c->dynaset, kept + I);
    // EmitFan added N, so subtracting it gives k again, and slot turns k into the real place. In
    // the example above index 103 becomes 1.
    for (uint32_t i = 0; i < I; ++i)
        idx[kept + i] = uint16_t(slot[s_fp.bufferIndex[i] - N]);
    GrDynasetUnlockIndices(c->dynaset);
    c->indexCount = kept + I;
    c->freeVertices -= K;
    c->prints.push_back({I, K});
}

// Surfaces that take no prints.
bool FpSurfaceExcluded(uint32_t surface) {
    return surface == 8 || surface == 12 || surface == 28 || surface == 40;
}

FpSurfaceLook FpLook(uint32_t surface) {
    // Plain prints differ by texture row alone; the strength is applied in lit mode.
    if (!s_fp.bumpMode)
        return {1.0f, surface == 24 || surface == 44 || surface == 48 ? 0u : 1u};
    const uint32_t i = surface / 4;
    return i < sizeof(FP_BUMP_LOOK) / sizeof(FP_BUMP_LOOK[0]) ? FP_BUMP_LOOK[i] : FpSurfaceLook{1.0f, 0};
}

bool FpDeviceTakesBump() {
    return GrDeviceIsCreated() &&
           (uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & FP_BUMP_CAPS_MASK) == FP_BUMP_CAPS;
}

}  // namespace

void AvFootprintInit() {
    AvFootprintClear();
    // A forced mode takes effect here, so AvFootprintTestForceMode has to be called before this.
    s_fp.bumpMode = s_fp.forcedMode < 0 ? FpDeviceTakesBump() : s_fp.forcedMode == 1;
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(s_fp.bumpMode ? AV_FOOTPRINT_TEXTURE_BUMP : AV_FOOTPRINT_TEXTURE_PLAIN, name);
    HGrTexture texture = GrTextureCreateFromFile(name, FP_TEXTURE_FLAGS);
    // Without a texture the material stays null, and AvFootprintAdd then refuses to add prints.
    if (texture) {
        if (s_fp.bumpMode) {
            s_fp.printMaterial = GrMaterialCreateFromData(uint32_t(sizeof(kFootprintMaterial)), kFootprintMaterial,
                                                          1, &texture, 0, nullptr, 0);
        } else {
            const uint32_t op = FP_TEX_OP, layerFlags = FP_LAYER_FLAGS;
            s_fp.printMaterial =
                GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, FP_MATERIAL, FP_SORT_ORDER);
        }
        HandleClose(HandleRecOf(texture));
    }
    s_fp.planes.Reserve(s_fp.planes.Count() + 16);
    s_fp.polys.Reserve(s_fp.polys.Count() + 16);
    MapGetRect(&s_fp.rect);
    const Rect& r  = s_fp.rect;
    // The extra column and row cover the remainder: a width of 3.4 cells gives 4 columns.
    s_fp.trailCols = uint32_t(std::floor((r.x1 - r.x0) / AV_FOOTPRINT_TRAIL_CELL)) + 1;
    s_fp.trailRows = uint32_t(std::floor((r.y1 - r.y0) / AV_FOOTPRINT_TRAIL_CELL)) + 1;
    s_fp.trail.SetCount(s_fp.trailCols * s_fp.trailRows);
    std::memset(s_fp.trail.Ptr(), 0, s_fp.trail.Bytes());
    s_fp.oversizeLogged = false;
}

// Chunks are closed before the material their models were made with. s_lastPrint is left as it is.
void AvFootprintClear() {
    s_fp.trail.Clear();
    s_fp.trailCols = s_fp.trailRows = 0;
    s_fp.bufferVertex.Clear();
    s_fp.bufferIndex.Clear();
    s_fp.planes.Clear();
    s_fp.polys.Clear();
    s_fp.polyCount = 0;
    while (FootprintChunk* c = s_fp.chunkHash.Head())
        FpDestroyChunk(c);
    s_fp.chunkCount = 0;
    if (s_fp.printMaterial) {
        HandleClose(HandleRecOf(s_fp.printMaterial));
        s_fp.printMaterial = nullptr;
    }
}

void AvFootprintAdd(const PathPoint& ground, const Vec3& foot, const Vec2& facing, float scale, uint32_t kind) {
    const Rect& r    = s_fp.rect;
    const float half = FP_HALF_LENGTH * scale;
    // Written as a negated test so that a coordinate that is not a number is refused too.
    if (!(foot.x - half >= r.x0 && foot.x + half <= r.x1 && foot.y - half >= r.y0 && foot.y + half <= r.y1) ||
        !s_fp.printMaterial)
        return;
    const float dx = foot.x - s_lastPrint.x, dy = foot.y - s_lastPrint.y, dz = foot.z - s_lastPrint.z;
    if (dx * dx + dy * dy + dz * dz < FP_MIN_SPACING2)
        return;
    // Stored before the plane and surface tests, so a step refused by those still counts for the
    // spacing.
    s_lastPrint = foot;
    if (ground.plane != 0)
        return;
    const uint32_t surface = MapGetSurfaceType(ground);
    if (FpSurfaceExcluded(surface))
        return;
    const FpSurfaceLook look = FpLook(surface);

    // floor, not a plain cast, so that -0.5 cells gives cell -1 and not 0.
    const int32_t   cellX = int32_t(std::floor(foot.x / AV_FOOTPRINT_CHUNK_SIZE));
    const int32_t   cellY = int32_t(std::floor(foot.y / AV_FOOTPRINT_CHUNK_SIZE));
    FootprintChunk* chunk = FpChunkFor(cellX, cellY);

    Vec3 n{0, 0, -1};
    MapGetNormal(ground, foot.z, &n);
    // Projects the facing onto the ground plane. With n = (0.6, 0, -0.8) and facing (1, 0, 0) this
    // gives (0.64, 0, 0.48), and after division by its length 0.8 the direction (0.8, 0, 0.6). A
    // zero facing has no direction and ends below.
    Vec3        f   = FpCross(n, FpCross({facing.x, facing.y, 0}, n));
    const float len = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    if (!(len > 1e-6f))
        return;
    f = {f.x / len, f.y / len, f.z / len};

    s_fp.bufferVertex.SetCount(0);
    s_fp.bufferIndex.SetCount(0);
    BuildPrint(foot, f, n, scale, kind, look.row, chunk->vertexCount);
    const uint32_t K = s_fp.bufferVertex.Count();
    if (!K)
        return;
    if (s_fp.bumpMode) {
        // Shorter tangents flatten the relief on weak surfaces; strength 0 removes it.
        const float k  = look.strength;
        s_fp.tangent   = {s_fp.tangent.x * k, s_fp.tangent.y * k, s_fp.tangent.z * k};
        s_fp.bitangent = {s_fp.bitangent.x * k, s_fp.bitangent.y * k, s_fp.bitangent.z * k};
    }
    // A print as large as the chunk's whole ring (a huge model scale over
    // many terrain edges) cannot be stored by dropping older ones.
    if (chunk->vertexCount + K > AV_FOOTPRINT_CHUNK_VERTICES && K >= chunk->vertexCount) {
        if (!s_fp.oversizeLogged)
            LogMsg(LOG_ERROR, "AgentView: a footprint of %u vertices does not fit its chunk's ring of %u; skipped",
                   K, chunk->vertexCount);
        s_fp.oversizeLogged = true;
        return;
    }
    chunk->minZ = std::fmin(chunk->minZ, foot.z - FP_HALF_LENGTH);
    chunk->maxZ = std::fmax(chunk->maxZ, foot.z + FP_HALF_LENGTH);
    FpStore(chunk);
}

void AvFootprintRender(float, TArray<HGrModel>* renderList) {
    if (!s_fp.chunkCount)
        return;
    const Vec3    eye = AvGetCameraPos();
    const int32_t cx  = int32_t(std::floor(eye.x / AV_FOOTPRINT_CHUNK_SIZE));
    const int32_t cy  = int32_t(std::floor(eye.y / AV_FOOTPRINT_CHUNK_SIZE));
    // The camera's cell and its eight neighbours.
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
            if (FootprintChunk* c = s_fp.chunkHash.HashFind(FpChunkKey{{cx + dx, cy + dy}})) {
                // The list's holder closes what it holds.
                if (c->model)
                    renderList->Add(reinterpret_cast<HGrModel>(HandleDuplicate(HandleRecOf(c->model))));
                // Moves the chunk away from the head of the list, where FpChunkFor takes the one
                // to drop.
                s_fp.chunkHash.HashTouch(c);
            }
}

// Marks the point in its trail cell unless the cell has a mark or one lies closer than a cell's
// width. Within a cell the first mark stays.
void AvFootprintVisit(float x, float y) {
    const Rect& r = s_fp.rect;
    if (!(x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) || !s_fp.trail.Count())
        return;
    const float    fx = (x - r.x0) / AV_FOOTPRINT_TRAIL_CELL, fy = (y - r.y0) / AV_FOOTPRINT_TRAIL_CELL;
    const uint32_t col = uint32_t(std::floor(fx)), row = uint32_t(std::floor(fy));
    if (col >= s_fp.trailCols || row >= s_fp.trailRows || s_fp.trail[col + row * s_fp.trailCols])
        return;
    const uint32_t qx = uint32_t(std::floor(63.0f * (fx - float(col))));
    const uint32_t qy = uint32_t(std::floor(63.0f * (fy - float(row))));
    // The distance limit is one cell, so a mark near enough to matter must be in this cell or one
    // next to it.
    for (int32_t j = int32_t(row) - 1; j <= int32_t(row) + 1; ++j)
        for (int32_t i = int32_t(col) - 1; i <= int32_t(col) + 1; ++i) {
            if (i < 0 || j < 0 || uint32_t(i) >= s_fp.trailCols || uint32_t(j) >= s_fp.trailRows)
                continue;
            const uint16_t cell = s_fp.trail[uint32_t(i) + uint32_t(j) * s_fp.trailCols];
            if (!(cell & 0x8000))
                continue;
            const float px = r.x0 + (float(i) + float(cell & 63) / 63.0f) * AV_FOOTPRINT_TRAIL_CELL;
            const float py = r.y0 + (float(j) + float((cell >> 6) & 63) / 63.0f) * AV_FOOTPRINT_TRAIL_CELL;
            if ((x - px) * (x - px) + (y - py) * (y - py) < FP_TRAIL_NEAR2)
                return;
        }
    // Bit 15 says the cell is marked, since a point at the cell's corner packs to 0. Bits 6 to 11
    // hold y and bits 0 to 5 hold x, in 63rds of a cell. For fx = 4.5 and fy = 2.25, qx = 31 and
    // qy = 15, which gives 0x83DF.
    s_fp.trail[col + row * s_fp.trailCols] = uint16_t(0x8000 | (qy << 6) | qx);
}

const uint16_t* AvGetFootprintState(uint32_t* cols, uint32_t* rows) {
    *cols = s_fp.trailCols;
    *rows = s_fp.trailRows;
    // Points into the live grid, so it must not be kept across AvFootprintInit or
    // AvFootprintClear.
    return s_fp.trail.Count() ? s_fp.trail.Ptr() : nullptr;
}

const TArray<AvFootprintVertex>& AvFootprintTestVertices() {
    return s_fp.bufferVertex;
}

const TArray<uint16_t>& AvFootprintTestIndices() {
    // These still carry the base from BuildPrint; in a full chunk the stored indices differ.
    return s_fp.bufferIndex;
}

bool AvFootprintTestChunk(int32_t cellX, int32_t cellY, AvFootprintChunkInfo* info) {
    const FootprintChunk* c = s_fp.chunkHash.HashFind(FpChunkKey{{cellX, cellY}});
    if (!c)
        return false;
    *info = {c->dynaset,     c->model,          uint32_t(c->prints.size()), c->vertexCount,
             c->vertexIndex, c->freeVertices,   c->indexCount};
    return true;
}

uint32_t AvFootprintTestChunkCount() {
    return s_fp.chunkCount;
}

Vec3 AvFootprintTestLastPrint() {
    return s_lastPrint;
}

void AvFootprintTestSetLastPrint(const Vec3& point) {
    s_lastPrint = point;
}

void AvFootprintTestForceMode(int mode) {
    s_fp.forcedMode = mode;
}

bool AvFootprintTestBumpMode() {
    return s_fp.bumpMode;
}
