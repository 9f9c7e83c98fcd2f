// Filling one cell of a zone level: which zones and layers apply, where up
// to five instances stand, which model each uses and how it is turned,
// scaled and faded. Everything is drawn from a generator seeded by the cell,
// the level and the zone, so a cell that comes back gets the same instances.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Zones/ZonesPriv.h"

namespace IZones {

const float s_slotX[SLOTS_PER_CHUNK] = {0.6f, 0.8f, 0.4f, 0.0f, 0.2f};
const float s_slotY[SLOTS_PER_CHUNK] = {0.8f, 0.2f, 0.4f, 0.6f, 0.0f};

// The first row is the lattice the stored maps were placed with; the rest
// is fixed here once, since identical placements need identical values.
const float s_noise[16][16] = {
    {0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.2550f, 0.4150f, 0.0197f, 0.2829f, 0.0151f, 0.8296f, 0.4967f, 0.9001f, 0.3855f},
    {0.1609f, 0.3496f, 0.8553f, 0.8796f, 0.8595f, 0.9947f, 0.7809f, 0.4019f, 0.0568f, 0.8626f, 0.8532f, 0.8838f, 0.6898f, 0.2345f, 0.2911f, 0.4247f},
    {0.0817f, 0.3776f, 0.0765f, 0.3137f, 0.5117f, 0.2608f, 0.3115f, 0.0356f, 0.1505f, 0.9676f, 0.1519f, 0.3265f, 0.1413f, 0.7336f, 0.0125f, 0.3034f},
    {0.3989f, 0.1431f, 0.0062f, 0.3067f, 0.8337f, 0.0705f, 0.9301f, 0.8285f, 0.9062f, 0.0074f, 0.6646f, 0.5413f, 0.6049f, 0.4473f, 0.6815f, 0.2287f},
    {0.4158f, 0.7521f, 0.8219f, 0.2673f, 0.6267f, 0.9863f, 0.2472f, 0.9342f, 0.6036f, 0.4166f, 0.1241f, 0.8487f, 0.0298f, 0.9344f, 0.9105f, 0.8016f},
    {0.6810f, 0.8343f, 0.7889f, 0.1971f, 0.9792f, 0.3157f, 0.6744f, 0.0926f, 0.9072f, 0.4311f, 0.6268f, 0.4080f, 0.0632f, 0.6202f, 0.6933f, 0.2221f},
    {0.2462f, 0.9785f, 0.7020f, 0.1338f, 0.6086f, 0.7438f, 0.6360f, 0.1364f, 0.0152f, 0.6928f, 0.7647f, 0.2776f, 0.8178f, 0.6413f, 0.4298f, 0.4962f},
    {0.2825f, 0.2658f, 0.2987f, 0.1072f, 0.4024f, 0.7812f, 0.1640f, 0.8807f, 0.5292f, 0.7349f, 0.4307f, 0.1414f, 0.4083f, 0.5212f, 0.3856f, 0.5463f},
    {0.1454f, 0.3070f, 0.5522f, 0.1022f, 0.8982f, 0.1521f, 0.4974f, 0.5220f, 0.4059f, 0.2960f, 0.1851f, 0.8993f, 0.7011f, 0.9817f, 0.6563f, 0.4533f},
    {0.9475f, 0.5038f, 0.9440f, 0.0500f, 0.6842f, 0.2317f, 0.6458f, 0.8068f, 0.5212f, 0.2737f, 0.9063f, 0.4618f, 0.9146f, 0.6443f, 0.2764f, 0.1038f},
    {0.1579f, 0.4202f, 0.8809f, 0.2785f, 0.4494f, 0.6111f, 0.5612f, 0.0869f, 0.6762f, 0.0074f, 0.3960f, 0.8211f, 0.1157f, 0.8877f, 0.9292f, 0.9385f},
    {0.7052f, 0.8940f, 0.3989f, 0.6282f, 0.7554f, 0.9517f, 0.1779f, 0.4975f, 0.3029f, 0.8500f, 0.8772f, 0.8116f, 0.6228f, 0.0523f, 0.4969f, 0.9343f},
    {0.8715f, 0.8015f, 0.4531f, 0.4450f, 0.7360f, 0.8612f, 0.0853f, 0.9897f, 0.9286f, 0.7955f, 0.0247f, 0.6417f, 0.6969f, 0.9130f, 0.8777f, 0.7177f},
    {0.6553f, 0.6556f, 0.3815f, 0.8963f, 0.8923f, 0.7004f, 0.0517f, 0.7953f, 0.5045f, 0.0529f, 0.7847f, 0.7822f, 0.8258f, 0.9100f, 0.7043f, 0.4583f},
    {0.5407f, 0.7470f, 0.7956f, 0.8290f, 0.1631f, 0.0085f, 0.5058f, 0.6816f, 0.0717f, 0.4894f, 0.4624f, 0.6923f, 0.5444f, 0.8667f, 0.4447f, 0.5501f},
    {0.7173f, 0.6968f, 0.0667f, 0.1105f, 0.3697f, 0.5913f, 0.5798f, 0.8841f, 0.0182f, 0.5009f, 0.5660f, 0.9803f, 0.8408f, 0.7924f, 0.0003f, 0.4685f},
};

namespace {

constexpr float TWO_PI = 6.2831855f;

// Per-model bits that steer ZoneTerrainTest, ZoneOrient and the creation of the instance in
// PopulateCell. Heights grow downwards here, as the upright vector (0, 0, -1) shows, so a larger
// height is lower ground.
enum ModelFlag : uint32_t {
    ZMF_NO_HEIGHT    = 0x1,
    // The instance is still placed, but is not added to the placement list.
    ZMF_NOT_LISTED   = 0x2,
    // The model stands along the ground normal. This bit wins over ZMF_FOLLOW_PART when both are
    // set.
    ZMF_FOLLOW       = 0x4,
    // Accepts steep ground only and turns the model to face along the horizontal part of the
    // normal.
    ZMF_CLIFF        = 0x8,
    ZMF_GENTLE       = 0x10,
    // Only 35 percent of the ground normal is used, and the rest is straight up.
    ZMF_FOLLOW_PART  = 0x20,
    // The instance stands at the zone's altitude instead of on the ground.
    ZMF_AT_ALTITUDE  = 0x40,
    ZMF_BELOW        = 0x80,
    // Tested before the other height bits, so it overrides them: the ground must lie at least 120
    // below the zone's altitude.
    ZMF_DEEP         = 0x100,
    ZMF_ON_STEEP     = 0x200,
    ZMF_ONLY_MARKED  = 0x400,
    ZMF_SHRINK       = 0x800,
};

float Dist2d(const Vec2& p, const Vec3& q) {
    const float dx = p.x - q.x, dy = p.y - q.y;
    return std::sqrt(dx * dx + dy * dy);
}

bool Inside(const IntRect& r, int32_t x, int32_t y) {
    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

// Both radii count, the placed instance's clearance and the newcomer's spacing; circles that just
// touch are accepted.
bool ClearOf(const Prop& inst, const Vec2& p, float spacing) {
    return !(Dist2d(p, inst.position) < inst.layer->clearance + spacing);
}

// Coarser levels were filled first: p keeps their clearance from the parent
// cell's instances and from the one neighbour whose slot reaches over.
bool SpacingTest(CZoneMap* map, uint32_t level, int32_t x, int32_t y, const Vec2& p, float spacing) {
    for (uint32_t k = level + 1; k < ZONE_LEVEL_COUNT; ++k) {
        // The quadrant of the finer cell within its parent: 0 is lower left, 1 lower right, 2 and
        // 3 the upper ones. It has to be taken before x and y are halved.
        const uint32_t q = uint32_t(x & 1) + 2 * uint32_t(y & 1);
        x >>= 1;
        y >>= 1;
        const IntRect& active = map->levels[k].active;
        if (!Inside(active, x, y))
            continue;
        // A cell word holds the instance count in its top three bits and the slot mask from bit 24
        // up; zero means an empty cell. The block lists the instances packed in slot order.
        const uint32_t word = *ZoneMapCellWord(map, k, x, y);
        if (word) {
            const Prop* block = ZoneMapBlock(map, word);
            for (uint32_t i = 0; i < word >> 29; ++i)
                if (!ClearOf(block[i], p, spacing))
                    return false;
        }
        // Slot 0 of the parent's lower neighbour spans 0.6 to 1.0 in x and rises 0.2 into the
        // parent, so it can only lie over the lower right quadrant. As the lowest slot it is first
        // in its block.
        if (q == 1 && active.y0 < y) {
            const uint32_t below = *ZoneMapCellWord(map, k, x, y - 1);
            if (below & 1u << 24 && !ClearOf(*ZoneMapBlock(map, below), p, spacing))
                return false;
        }
        // Slot 1 of the left neighbour reaches 0.2 into the parent at heights 0.2 to 0.6, and is
        // looked for from the lower left quadrant. Its place in the block is 1 if slot 0 is filled
        // too, otherwise 0.
        if (q == 0 && active.x0 < x) {
            const uint32_t left = *ZoneMapCellWord(map, k, x - 1, y);
            if (left & 1u << 25) {
                const Prop* block = ZoneMapBlock(map, left);
                if (!ClearOf(block[left & 1u << 24 ? 1 : 0], p, spacing))
                    return false;
            }
        }
    }
    return true;
}

// The weights are running totals: with 0.5, 0.8 and 1.0, a draw of 0.6 picks model 1. If rounding
// leaves the last total below r, the last model is taken. modelCount must not be 0, which
// PopulateCell ensures when it collects layers.
uint32_t ChooseModel(const ZoneLayer& layer, float r) {
    for (uint32_t i = 0; i < layer.modelCount; ++i)
        if (layer.weights[i] >= r)
            return i;
    return layer.modelCount - 1;
}

float Altitude(CTerrain* terrain, const Vec2& p) {
    float altitude = 0;
    if (terrain)
        TerrainQueryAltitude(terrain, {p.x, p.y, 0}, &altitude, nullptr);
    return altitude;
}

// Four bits of level and thirty each for x and y. The masks keep the sign bits of negative
// coordinates out of the neighbouring fields.
uint64_t ChunkKey(uint32_t level, int32_t x, int32_t y) {
    return uint64_t(level) << 60 | uint64_t(uint32_t(x) & 0x3FFFFFFF) << 30 | (uint32_t(y) & 0x3FFFFFFF);
}

} // namespace

// Placements depend on this exact mix, so a change moves the instances. For x = 1, y = 2, level 3
// and seed 5 it runs 18, 0x1203 and finally 0x1203005. The shifts are done unsigned, so large or
// negative coordinates wrap.
uint32_t ZoneSeed(int32_t x, int32_t y, uint32_t level, uint8_t seed) {
    return ((((uint32_t(x) << 4) ^ uint32_t(y)) << 8 ^ level) << 12) ^ seed;
}

// Blends the four lattice values around the scaled point, and the lattice repeats every 16 steps.
// For a = 3, b = 0 and f = 0.5 the point is at 1.5, halfway between 0.5044 and 0.0287, which gives
// 0.26655. Rounding down with floor, followed by the mask, keeps negative coordinates continuous.
float ZoneNoise(int32_t a, int32_t b, float f) {
    const float   u = float(a) * f, v = float(b) * f;
    const float   fi = std::floor(u), fj = std::floor(v);
    const int32_t i = int32_t(fi), j = int32_t(fj);
    const float   tu = u - fi, tv = v - fj;
    auto N = [](int32_t c, int32_t r) { return s_noise[r & 15][c & 15]; };
    const float top    = N(i, j) + (N(i + 1, j) - N(i, j)) * tu;
    const float bottom = N(i, j + 1) + (N(i + 1, j + 1) - N(i, j + 1)) * tu;
    return top + (bottom - top) * tv;
}

// 2 rejects the point; otherwise bit 0 tells that it lies in full light.
// Without a terrain there is nothing to test against.
uint32_t ZoneTerrainTest(const CZones* zones, const Vec2& p, float r, float w, uint32_t flags, Vec3* normal) {
    const Rect& m = zones->map.mapRect;
    // The upper edges are excluded, and the negated form also rejects a NaN position.
    if (!(p.x >= m.x0 && p.x < m.x1 && p.y >= m.y0 && p.y < m.y1))
        return 2;
    CTerrain* terrain = zones->pop.terrain;
    if (!terrain)
        return 0;
    // The square around the point is widened by one tile of 96 to the right and downwards. With
    // the map starting at 0, x = 200 and r = 20 give 180 to 316, so columns 1 to 3 are looked at.
    const float left = std::max(p.x - r, m.x0), right = std::min(p.x + r + 96, m.x1);
    const float bottom = std::max(p.y - r - 96, m.y0), top = std::min(p.y + r, m.y1);
    TerrainVertexRect full;
    TerrainQueryFullVertexRect(terrain, &full);
    const int64_t c0 = MathFloor((left - m.x0) / 96), c1 = MathCeil((right - m.x0) / 96);
    // Terrain rows count from the map's top edge, so the upper bound gives the first row.
    const int64_t r0 = MathFloor((m.y1 - top) / 96), r1 = MathCeil((m.y1 - bottom) / 96);
    if (c1 <= c0 || r1 <= r0)
        return 0;
    // Tiles are one fewer than samples each way.
    const TrnRect tiles{uint32_t(std::max<int64_t>(c0, 0)), uint32_t(std::max<int64_t>(r0, 0)),
                        uint32_t(std::min<int64_t>(c1, full.x1 - 1)), uint32_t(std::min<int64_t>(r1, full.y1 - 1))};
    for (uint32_t ty = tiles.y0; ty < tiles.y1; ++ty) {
        for (uint32_t tx = tiles.x0; tx < tiles.x1; ++tx) {
            const uint32_t type = TerrainMapGetTileInfo(terrain, {tx, ty});
            if ((type & 0x2) && !(flags & ZMF_ON_STEEP))
                return 2;
            if ((flags & ZMF_ONLY_MARKED) && !(type & 0x40))
                return 2;
        }
    }
    if (!(flags & ZMF_NO_HEIGHT)) {
        const TrnRect samples{uint32_t(std::max<int64_t>(c0, 0)), uint32_t(std::max<int64_t>(r0, 0)),
                              uint32_t(std::min<int64_t>(c1, full.x1)), uint32_t(std::min<int64_t>(r1, full.y1))};
        if (!samples.Empty()) {
            TTileGridIter<float> it;
            TerrainMapHeightIter(&it, terrain, samples);
            for (; !it.Done(); TileGridIterNext(&it)) {
                const float h = *it.cell;
                // One sample on the wrong side rejects the point. Without height bits the ground
                // must be at least 16 above the altitude w; with ZMF_AT_ALTITUDE or ZMF_BELOW it
                // must not be above w.
                if (flags & ZMF_DEEP) {
                    if (h < w + 120)
                        return 2;
                } else if (flags & (ZMF_AT_ALTITUDE | ZMF_BELOW)) {
                    if (h < w)
                        return 2;
                } else if (h > w - 16) {
                    return 2;
                }
            }
        }
    }
    if (flags & (ZMF_GENTLE | ZMF_CLIFF)) {
        // The caller's normal is filled only for these two bits; ZoneOrient then reuses it and
        // otherwise queries the terrain itself.
        TerrainQueryNormal(terrain, {p.x, p.y, 0}, normal);
        const float flat = normal->x * normal->x + normal->y * normal->y, z2 = normal->z * normal->z;
        // Comparing squares avoids both a root and the sign of z. Gentle ground slopes up to about
        // 30 degrees and a cliff starts at about 60. A normal of (0.6, 0, 0.8) has 0.64 against
        // 2.9929 * 0.36 = 1.077 and is too steep for ZMF_GENTLE. If both bits are set, only the
        // gentle test runs.
        if (flags & ZMF_GENTLE) {
            if (z2 < 2.9929001f * flat)
                return 2;
        } else if (0.332929f * flat < z2) {
            return 2;
        }
    }
    // A spacing above 76.8 is never reported as lit, whatever the terrain says.
    return r <= 76.8f && TerrainIsLitAt(terrain, p) ? 1 : 0;
}

// Falls back to an upright model with heading a when no slope bit is set or the normal gives no
// usable direction. A normal whose z is 0 counts as not yet known and is queried here.
void ZoneOrient(CTerrain* terrain, const Vec2& p, float a, Vec3 n, uint32_t flags, Vec3* forward, Vec3* up) {
    if (n.z == 0 && terrain)
        TerrainQueryNormal(terrain, {p.x, p.y, 0}, &n);
    if (flags & ZMF_CLIFF) {
        // On level ground the normal has no horizontal part to face along, so the upright fallback
        // applies.
        if (n.x != 0 || n.y != 0) {
            MathNormalize3(forward, {n.x, n.y, 0});
            *up = {0, 0, -1};
            return;
        }
    } else if (flags & (ZMF_FOLLOW | ZMF_FOLLOW_PART)) {
        if (!(flags & ZMF_FOLLOW))
            MathNormalize3(&n, {0.35f * n.x, 0.35f * n.y, 0.35f * n.z - 0.65f});
        const Vec3 d = {std::sin(a), std::cos(a), 0};
        Vec3       r, c;
        MathCross3(&r, n, d);
        MathNormalize3(&r);
        // The cross product vanishes when the normal is zero, as it is without a terrain, or
        // parallel to the heading.
        if (r.x != 0 || r.y != 0 || r.z != 0) {
            MathCross3(&c, r, n);
            MathNormalize3(&c);
            *forward = {c.y, r.y, n.y};
            *up      = {c.z, r.z, n.z};
            return;
        }
    }
    *up      = {0, 0, -1};
    *forward = a == 0 ? Vec3{0, 1, 0} : Vec3{std::sin(a), std::cos(a), 0};
}

// Fills one cell in three steps: find the zones through the partition, collect their layers for
// this level, then let each layer in turn try the slots still free. Coarser levels around the cell
// must be filled already, because SpacingTest reads them. The two member arrays are scratch space
// and have to be empty again on return.
void CZonePop::PopulateCell(uint32_t level, int32_t x, int32_t y) {
    ASSERTMSG(m_reusableZoneArray.empty(), "!m_reusableZoneArray.Count()");
    ASSERTMSG(m_reusableLayerArray.empty(), "!m_reusableLayerArray.Count()");
    if (!hasPartition)
        return;
    CZoneMap&      map   = owner->map;
    const IntRect& cells = map.levels[level].mapCells;
    // A partition cell covers 16 level 0 cells each way, so the shift shrinks as the level grows:
    // at level 1, an offset of 20 gives 20 >> 3 = 2. Rows are counted from the top of the map.
    const int32_t  col   = (x - cells.x0) >> (4 - level);
    const int32_t  row   = (cells.y1 - 1 - y) >> (4 - level);
    if (col < 0 || row < 0)
        return;
    const uint32_t query[4] = {uint32_t(col), uint32_t(row), uint32_t(col) + 1, uint32_t(row) + 1};
    partition.m_result.SetCount(0);
    PartitionQuery(&partition, query);
    // The new stamp marks zones already collected in this call, so a zone met under several tags
    // is taken once and no marks need clearing.
    ++stamp;
    for (PartitionCell* cell : partition.m_result) {
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            Zone* zone = static_cast<Zone*>(tag->object);
            if (zone->stamp == stamp)
                continue;
            zone->stamp = stamp;
            m_reusableZoneArray.push_back(zone);
        }
    }
    for (Zone* zone : m_reusableZoneArray) {
        if (!zone->def)
            continue;  // a zone without a definition grows nothing
        const uint32_t c = Coverage(zone, level, x, y);
        if (!c)
            continue;
        for (const ZoneLayer& layer : zone->def->layers)
            if (layer.level == level && layer.modelCount)
                m_reusableLayerArray.push_back({zone, &layer, c});
    }
    if (!m_reusableLayerArray.empty()) {
        const float cs = float(96 << level);
        // Cell sides double with each level, from 96 at level 0 to 1536 at level 4.
        const float x0 = float(x) * cs, y0 = float(y) * cs;
        const float band = 0.4f * cs;
        const bool  collecting = placementArray != nullptr;
        bool        found = false;
        // ZonesGetPlacements fills some coarse cells more than once; a cell whose key is known
        // adds nothing to the list again.
        if (collecting)
            found = placementChunks.count(ChunkKey(level, x, y)) != 0;
        Prop     records[SLOTS_PER_CHUNK];
        uint32_t mask = 0;
        for (const LayerRef& ref : m_reusableLayerArray) {
            const Zone&      Z = *ref.zone;
            const ZoneLayer& Y = *ref.layer;
            RandomLcg        lcg;
            // The generator restarts for each layer, so its draws do not depend on how many the
            // layers before it used. Within a layer the order of draws matters: one draw more or
            // less shifts those that follow.
            RandomLcgInit(&lcg, int32_t(ZoneSeed(x, y, level, Z.seed)));
            // Keeps a circle of the layer's spacing inside its slot. At level 0 a slot is 38.4
            // wide; a spacing of 10 leaves 18.4 to vary, so offsets run from 10 to 28.4.
            const float jitter = band - 2 * Y.spacing;
            for (uint32_t s = 0; s < SLOTS_PER_CHUNK; ++s) {
                if (mask & 1u << s)
                    continue;
                // The noise depends on the cell and not on the slot, so patterns 1 to 3 grow or
                // thin out over patches of neighbouring cells.
                const int32_t na = x ^ int32_t(Z.seed), nb = y ^ int32_t(Z.seed);
                float         value = 0;
                switch (Y.pattern) {
                case 0: value = RandomLcgFloat(&lcg); break;
                case 1: value = ZoneNoise(na, nb, 0.5f) + ZoneNoise(na, nb, 0.125f); break;
                case 2: value = 2 * ZoneNoise(na, nb, 0.5f); break;
                case 3: value = 2.5f * ZoneNoise(na, nb, 0.5f); break;
                case 4: value = 1.0f; break;
                default: ASSERTMSG(false, "No valid case for switch variable 'pattern'");
                }
                // High noise leaves bare ground: for pattern 3 that starts where the noise passes
                // 0.4, since 2.5 * 0.4 = 1.
                if (value > 1.0f)
                    continue;
                // Density and pattern value together give the chance of growth. For pattern 4,
                // whose value is 1, a density of 0.3 fills about three slots in ten.
                if (Y.density * value < RandomLcgFloat(&lcg))
                    continue;
                float ox, oy;
                if (Y.pattern == 4) {
                    // Pattern 4 draws no offsets, so its instances form a regular grid.
                    ox = oy = jitter + Y.spacing;
                } else {
                    ox = RandomLcgFloat(&lcg) * jitter + Y.spacing;
                    oy = RandomLcgFloat(&lcg) * jitter + Y.spacing;
                }
                const Vec2 p = {x0 + s_slotX[s] * cs + ox, y0 + s_slotY[s] * cs + oy};
                // Only a partly covered cell pays for the walk over the zone's edges.
                if (ref.coverage != 3 && !ContainsCircle(&Z, p, Y.spacing))
                    continue;
                if (level < 4 && !SpacingTest(&map, level, x, y, p, Y.spacing))
                    continue;
                // The model is chosen before the terrain test because the test depends on that
                // model's flags.
                const uint32_t i      = ChooseModel(Y, RandomLcgFloat(&lcg));
                Vec3           normal = {0, 0, 0};
                const uint32_t test   = ZoneTerrainTest(owner, p, Y.spacing, Z.altitude, Y.modelFlags[i], &normal);
                if (test & 2)
                    continue;
                // Entries are looked up on first use and kept in the layer, together with the fade
                // distance, which is capped at the model's draw distance.
                if (!Y.modelEntries[i]) {
                    if (level == 0) {
                        Y.modelEntries[i] = owner->models.GetPreloaded(Y.modelNames[i]);
                    } else {
                        Y.modelEntries[i] = owner->models.FindOrLoad(Y.modelNames[i]);
                        Y.modelFade[i]    = std::min(Y.modelEntries[i]->drawDistance, Y.fadeStart);
                    }
                }
                // Creating the instance.
                ASSERTMSG(i < ZONE_MAX_LAYER_MODELS, "modelIndex < 256");
                const uint32_t flags = Y.modelFlags[i];
                Prop&          P     = records[s];
                P                    = Prop{};
                P.position  = {p.x, p.y, flags & ZMF_AT_ALTITUDE ? Z.altitude : Altitude(terrain, p)};
                P.mipLevel  = uint8_t(Y.level);
                P.modelSlot = uint8_t(i);
                // The instance points into the zone's definition, and ClearOf and ZoneMakeModel
                // follow that pointer later, so the definition must outlive the stored cell.
                P.layer     = &Y;
                if (level == 0) {
                    ZoneOrient(terrain, p, RandomLcgFloat(&lcg) * TWO_PI, normal, flags, &P.forward, &P.up);
                    // Level 0 keeps just the model's number, or 0 if there is no entry;
                    // ZoneMakeModel makes no model for it.
                    P.modelNumber = Y.modelEntries[i] ? Y.modelEntries[i]->number : 0;
                } else {
                    // The model itself is made when the instance is first
                    // drawn (ZoneMakeModel): a jump fills whole windows of
                    // which the view draws a part.
                    P.lit = uint8_t(test & 1);
                    ZoneOrient(terrain, p, RandomLcgFloat(&lcg) * TWO_PI, normal, flags, &P.forward, &P.up);
                    if (Y.scale != 0) {
                        // With Y.scale = 0.2 the result lies between 0.8 and 1.2, or between 0.8
                        // and 1 with ZMF_SHRINK. It is then rounded to steps of 0.004.
                        const float m = flags & ZMF_SHRINK ? RandomLcgFloat(&lcg) : 2 * RandomLcgFloat(&lcg);
                        P.scale       = float(MathRound((1 + Y.scale * (m - 1)) * 250)) * 0.004f;
                    }
                    P.opacity = ZoneInitialOpacity(&map, P, &Y, i);
                }
                if (collecting && !found && !(flags & ZMF_NOT_LISTED)) {
                    // Level 0 counts as radius 0, so skipZeroRadius drops all of its instances
                    // from the list.
                    const float radius = level ? P.scale * Y.modelEntries[i]->radius : 0;
                    if (!skipZeroRadius || radius != 0)
                        placementArray->Add({Y.modelNames[i], P.position, P.forward, P.up, radius, P.scale});
                }
                // Set only once the instance is complete, so a slot refused at an earlier test
                // stays free for the next layer.
                mask |= 1u << s;
            }
        }
        if (collecting && !found)
            placementChunks.insert(ChunkKey(level, x, y));
        if (mask && map.withGrids) {
            Prop     ordered[SLOTS_PER_CHUNK];
            uint32_t count = 0;
            // Packs the filled slots in rising order, as SpacingTest expects: slots 1 and 4 become
            // entries 0 and 1.
            for (uint32_t s = 0; s < SLOTS_PER_CHUNK; ++s)
                if (mask & 1u << s)
                    ordered[count++] = records[s];
            ZoneMapStoreCell(&map, level, x, y, mask, count, ordered);
        }
    }
    m_reusableZoneArray.clear();
    m_reusableLayerArray.clear();
}

namespace {

// The coverage cells (192 units) under cells [x0, x1) of a level.
void CoverageSpan(uint32_t level, int32_t x0, int32_t x1, int32_t* c0, int32_t* c1) {
    // At level 0 two cells share a coverage cell, so the end is rounded up: cells 3 to 5 give the
    // span 1 to 3, end excluded. At level 2 each cell covers two, and cells 1 and 2 give 2 to 6.
    if (level == 0) {
        *c0 = x0 >> 1;
        *c1 = ((x1 - 1) >> 1) + 1;
    } else {
        *c0 = x0 << (level - 1);
        *c1 = x1 << (level - 1);
    }
}

// The condition on layers must match the one in PopulateCell, or PopulateRect would skip cells
// that should grow something.
bool GrowsAt(const Zone* zone, uint32_t level) {
    if (!zone->def)
        return false;
    for (const ZoneLayer& layer : zone->def->layers)
        if (layer.level == level && layer.modelCount)
            return true;
    return false;
}

// Both rectangles exclude their upper ends, so a zone with an empty grid reaches nothing.
bool Reaches(const Zone* zone, int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
    return std::max(c0, zone->cells[0]) < std::min(c1, zone->cells[2]) &&
           std::max(r0, zone->cells[1]) < std::min(r1, zone->cells[3]);
}

} // namespace

// A cell outside every growing zone's coverage grid gets nothing from
// PopulateCell: such cells (most of a window) skip its partition query.
void CZonePop::PopulateRect(uint32_t level, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (x1 <= x0 || y1 <= y0)
        return;
    int32_t c0, c1, r0, r1;
    CoverageSpan(level, x0, x1, &c0, &c1);
    CoverageSpan(level, y0, y1, &r0, &r1);
    // First narrows the zones to those reaching the whole window, so the test for each cell runs
    // over a short list.
    m_rectZones.clear();
    for (const Zone* zone : zones)
        if (GrowsAt(zone, level) && Reaches(zone, c0, r0, c1, r1))
            m_rectZones.push_back(zone);
    if (m_rectZones.empty())
        return;
    // The order of cells within a level does not matter, since spacing is tested against coarser
    // levels only.
    for (int32_t y = y0; y < y1; ++y) {
        CoverageSpan(level, y, y + 1, &r0, &r1);
        for (int32_t x = x0; x < x1; ++x) {
            CoverageSpan(level, x, x + 1, &c0, &c1);
            for (const Zone* zone : m_rectZones) {
                if (Reaches(zone, c0, r0, c1, r1)) {
                    PopulateCell(level, x, y);
                    // One zone is enough, because PopulateCell finds all zones of the cell itself.
                    break;
                }
            }
        }
    }
}

// Can be called again at no cost: an instance that has its model, or one of level 0, is left
// alone. Position, direction, scale and opacity come from the values PopulateCell stored.
void ZoneMakeModel(Prop* P) {
    if (P->model || P->mipLevel == 0)
        return;
    const ZoneLayer& Y = *P->layer;
    const uint32_t   i = P->modelSlot;
    P->model           = ModelCreate(Y.modelNames[i], P->position, P->lit ? 64 : 0, nullptr);
    ModelSetCategory(P->model, 8);
    ModelSetPosition(P->model, P->position, P->forward, P->up);
    ModelSetScale(P->model, P->scale);
    ModelSetImpostorDistance(P->model, Y.modelFade[i]);
    ModelSetOpacity(P->model, uint32_t(MathRound(P->opacity * 255)));
}

// The list is written to until this is called with null, so it must live that long. Ending the
// mode also forgets the visited cells, so the next listing starts afresh.
void CZonePop::SetPlacementMode(TArray<Placement>* placements, bool skipZero) {
    placementArray = placements;
    skipZeroRadius = skipZero;
    if (!placements)
        placementChunks.clear();
}

} // namespace IZones

using namespace IZones;

// Lists the instances of the whole map by moving the live windows over it, one window of the
// finest requested level at a time, and then puts the old windows back. Levels below minMipLevel
// are not touched.
void ZonesGetPlacements(CZones* zones, uint32_t minMipLevel, bool skipZeroRadius, TArray<Placement>* placements) {
    ASSERTMSG(zones, "zones");
    ASSERTMSG(minMipLevel < ZONE_LEVEL_COUNT, "minMipLevel < ZONE_LEVEL_COUNT");
    ASSERTMSG(placements, "placementArray");
    CZoneMap& m = zones->map;
    IntRect   remembered[ZONE_LEVEL_COUNT];
    zones->pop.SetPlacementMode(placements, skipZeroRadius);
    // The decrement inside the condition lets the unsigned counter run down to minMipLevel itself,
    // even when that is 0.
    for (uint32_t k = ZONE_LEVEL_COUNT; k-- > minMipLevel;) {
        remembered[k] = m.levels[k].active;
        ZoneMapReleaseRect(zones, k, remembered[k]);
        m.levels[k].active = {};
    }
    const MapLevel& base = m.levels[minMipLevel];
    for (int32_t ty = base.mapCells.y0; ty < base.mapCells.y1; ty += base.height) {
        for (int32_t tx = base.mapCells.x0; tx < base.mapCells.x1; tx += base.width) {
            IntRect rect[ZONE_LEVEL_COUNT];
            rect[minMipLevel] = {tx, ty, std::min(tx + base.width, base.mapCells.x1),
                                 std::min(ty + base.height, base.mapCells.y1)};
            for (uint32_t k = minMipLevel + 1; k < ZONE_LEVEL_COUNT; ++k) {
                const IntRect& f  = rect[k - 1];
                const IntRect& mc = m.levels[k].mapCells;
                // Each coarser rectangle covers the finer one plus one cell to the left and below,
                // the two neighbours SpacingTest looks at. A finer range of 8 to 16 gives 3 to 8.
                // No margin is needed above or to the right, as slots do not reach back that way.
                IntRect        r{std::max((f.x0 >> 1) - 1, mc.x0), std::max((f.y0 >> 1) - 1, mc.y0),
                          std::min((f.x1 + 1) >> 1, mc.x1), std::min((f.y1 + 1) >> 1, mc.y1)};
                // A rectangle never outgrows its level's ring.
                r.x1    = std::min(r.x1, r.x0 + m.levels[k].width);
                r.y1    = std::min(r.y1, r.y0 + m.levels[k].height);
                rect[k] = r.Empty() ? IntRect{} : r;
            }
            // Coarse levels come first because finer ones test their spacing against them. The
            // active rectangle is set before filling, since SpacingTest ignores cells outside it.
            for (uint32_t k = ZONE_LEVEL_COUNT; k-- > minMipLevel;) {
                ZoneMapResetRing(&m, k, rect[k].x0, rect[k].y0);
                m.levels[k].active = rect[k];
                ZoneMapPopulateRect(zones, k, rect[k]);
            }
            for (uint32_t k = ZONE_LEVEL_COUNT; k-- > minMipLevel;) {
                ZoneMapReleaseRect(zones, k, rect[k]);
                m.levels[k].active = {};
            }
        }
    }
    // Collecting ends before the old windows are refilled, or their instances would be listed once
    // more.
    zones->pop.SetPlacementMode(nullptr, false);
    for (uint32_t k = ZONE_LEVEL_COUNT; k-- > minMipLevel;) {
        ZoneMapResetRing(&m, k, remembered[k].x0, remembered[k].y0);
        m.levels[k].active = remembered[k];
        ZoneMapPopulateRect(zones, k, remembered[k]);
    }
    m.m_propsInvalid = true;
}
