// Clusters: every 4 x 4 block of finest cells drawn as one merged model of
// its instances' small geosets over the shared atlas, lit by the terrain
// light block that holds it and faded out as a whole with distance.
#include <algorithm>
#include <cmath>
#include <span>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Zones/ZonesPriv.h"

namespace IZones {

namespace {

#include "Engine/Map/Zones/ZoneBuiltin.inc"

// [wind][variant]
const std::span<const uint8_t> s_materialData[2][2] = {{kZoneLight, kZoneLightAlt},
                                                       {kZoneWindLight, kZoneWindLightAlt}};
// Passed by name, with std::size as the count, whenever ProgramMaterial creates a program. The
// last one, znAfs, is rewritten by ZoneSetSway while a device exists.
const char* const s_programConstants[] = {"grConstColor", "lightAmbient", "lightDiffusePlusAmbient", "znAfs"};

// Bits of CZoneMap::materialState. Untried stays set until a program material has been created and
// put before the device, and valid records that it passed. With both clear, ZoneClusterMaterial
// makes no more program materials for this map.
constexpr uint32_t STATE_UNTRIED = 0x1;
constexpr uint32_t STATE_VALID   = 0x2;
// The merged copies' coordinate sets 1 and 2 (zeros, and the instance's
// base): the light block is sampled at the base.
constexpr uint32_t MERGED_COORDS = 0x120;
constexpr float    LIGHT_BLOCK   = 3072.0f;  // 32 tiles of 96

// Rounds down to a multiple of 32, below zero too.
int32_t Floor32(int32_t v) {
    // The negative branch rounds the magnitude up to a multiple of 32: -1 gives -(32 & ~31) = -32,
    // -32 stays -32 because 63 & ~31 is 32, and -33 gives -64.
    return v >= 0 ? v & ~31 : -((-v + 31) & ~31);
}

} // namespace

// The reach equals ZoneMapDrawDistance for level 0, the window radius less one cell, so the two
// formulas must change together. Detail 1 gives (20 + 3) * 96 = 2208 and detail 2 gives (80 + 3) *
// 96 = 7968. The last 768 units fade linearly: at detail 1 a distance of 1824 is halfway and
// yields 128.
uint8_t ZoneClusterFade(uint32_t detail, float distance) {
    const uint32_t maxDist   = (detail * (detail < 2 ? 1920u : 3840u) / 96u + 3u) * 96u;
    const float    fadeStart = float(maxDist) - 768.0f;
    // Written as a negated comparison so that a NaN distance counts as out of reach and gives 0.
    if (!(distance <= float(maxDist)))
        return 0;
    if (distance <= fadeStart)
        return 255;
    const float f = std::max(0.0f, 1.0f - (distance - fadeStart) / (float(maxDist) - fadeStart));
    return uint8_t(std::lround(255.0f * f));
}

// Gives the negated world position of the lower x and lower y edges of the 32-cell light block.
// Light blocks are counted in x from the map's lower edge but in y downwards from its upper edge,
// hence the subtraction from mapCells.y1. With map cells 0 to 64, x0 = 36 and y1 = 40 fall in the
// block from 32 to 64 on both axes, so both offsets are -3072. y1 is the cluster's exclusive upper
// edge.
void ZoneClusterLightOffset(const IntRect& mapCells, int32_t x0, int32_t y1, float* offsetX, float* offsetY) {
    *offsetX = -96.0f * float(Floor32(x0 - mapCells.x0) + mapCells.x0);
    *offsetY = -96.0f * float(mapCells.y1 - Floor32(mapCells.y1 - y1) - 32);
}

// Builds a 3 x 4 placement, one row per world axis with the position in the fourth column. The
// rows are right, forward and up, and the first and third columns are negated. For forward (0,1,0)
// and up (0,0,1), right is (1,0,0) and the diagonal becomes -1, 1, -1. Forward and up must be unit
// length and perpendicular, or the instance is scaled or skewed.
void ZoneClusterRows(const Prop& prop, float x[4], float y[4], float z[4]) {
    const Vec3& f = prop.forward;
    const Vec3& u = prop.up;
    const Vec3  r{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    const float rows[3][4] = {{-r.x, r.y, -r.z, prop.position.x},
                              {-f.x, f.y, -f.z, prop.position.y},
                              {-u.x, u.y, -u.z, prop.position.z}};
    std::copy_n(rows[0], 4, x);
    std::copy_n(rows[1], 4, y);
    std::copy_n(rows[2], 4, z);
}

namespace {

// The material every device can draw: the atlas alone.
HGrMaterial OneLayerMaterial(CZoneMap* m, Cluster* cluster) {
    // ZoneClusterMaterial can arrive here after MarkLit, when the data material could not be made.
    // The bit must go, because ZoneBuildCluster picks the coordinate sets and the texture
    // transform by it.
    cluster->flags &= uint8_t(~CLUSTER_FLAG_MULTITEXTURED);
    const uint32_t op = 7, texFlags = 18;
    return GrMaterialCreate(1, &m->atlas, &op, &texFlags, nullptr, nullptr, 0x10080, 10);
}

// Without a device no capability bit is set, which leads ZoneClusterMaterial to the atlas-only
// material.
uint32_t DeviceCaps() {
    return GrDeviceIsCreated() ? uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) : 0;
}

void SetConstant(const char* name, const float value[4]) {
    if (GrDeviceIsCreated())
        GrDeviceSetConstant(nullptr, GrMatConstGetId(name), value);
}

void MarkLit(Cluster* cluster, bool wind) {
    cluster->flags |= CLUSTER_FLAG_MULTITEXTURED;
    if (wind)
        cluster->flags |= CLUSTER_FLAG_WIND;
}

// The pixel programs over the light block and the atlas; the light block's
// coordinates are the instances' bases (set 2) through texture transform 0.
HGrMaterial ProgramMaterial(CZoneMap* m, HGrTexture light, bool wind) {
    const uint32_t     count = std::size(s_programConstants);
    HGrMaterialProgram program =
        wind ? GrMaterialProgramCreate(0, sizeof(kZoneWindProgram), kZoneWindProgram, count, s_programConstants)
             : GrMaterialProgramCreate(0, sizeof(kZoneLightProgram), kZoneLightProgram, count, s_programConstants);
    // A null result is not final: the caller falls back to one layer for this cluster and leaves
    // materialState as it was, so a later cluster tries again.
    if (!program)
        return nullptr;
    // The four arrays run in parallel, one entry per texture: the light block takes coordinate set
    // 2 and transform 0, the atlas takes set 0 and no transform (-1).
    const HGrTexture textures[2]   = {light, m->atlas};
    const uint32_t   texFlags[2]   = {GR_TEXFLAG_TRANSFORM, 0};
    const int32_t    coords[2]     = {2, 0};
    const int32_t    transforms[2] = {0, -1};
    const uint32_t   counts[1]     = {2};
    const uint32_t   frameBlend[1] = {0};
    HGrMaterial      material = GrMaterialCreateProgram(1, &program, nullptr, counts, textures, texFlags, coords,
                                                        transforms, frameBlend, 0x810080, 10);
    // The local program handle is given up whether or not the material was created.
    HandleCloseOpt(HandleRecOf(program));
    return material;
}

} // namespace

// Picks the material in order of capability. With both required bits and no ZONE_CAPS_PROGRAMS it
// is built from the stored data; with ZONE_CAPS_PROGRAMS it is built from pixel programs, unless
// these were already refused; otherwise it is the atlas alone. The choice is reported through the
// cluster's flags, so callers read those only afterwards. The caller closes the returned material
// and keeps ownership of the light texture.
HGrMaterial ZoneClusterMaterial(CZoneMap* m, Cluster* cluster, HGrTexture light, bool wind) {
    const uint32_t caps     = DeviceCaps();
    const bool     programs = (caps & (ZONE_CAPS_PIXEL_PROGRAMS | ZONE_CAPS_WIND)) ==
                          (ZONE_CAPS_PIXEL_PROGRAMS | ZONE_CAPS_WIND);
    if (light && programs && !(caps & ZONE_CAPS_PROGRAMS)) {
        MarkLit(cluster, wind);
        const std::span<const uint8_t> data = s_materialData[wind][(m->mapFlags >> 5) & 1];
        const HGrTexture   textures[2] = {light, m->atlas};
        const uint32_t     transform   = 0;
        if (HGrMaterial material = GrMaterialCreateFromData(uint32_t(data.size()), data.data(), 2, textures, 1, &transform, 0))
            return material;
    } else if (light && programs && (m->materialState & (STATE_UNTRIED | STATE_VALID))) {
        HGrMaterial material = ProgramMaterial(m, light, wind);
        if (material && (m->materialState & STATE_UNTRIED)) {
            // Cleared before the verdict is known, so the device validates one material per map.
            // Later clusters rely on the valid bit alone.
            m->materialState &= ~STATE_UNTRIED;
            if (GrDeviceValidateMaterial(nullptr, material)) {
                m->materialState |= STATE_VALID;
                // These values are the same for all clusters, so they are uploaded once, on the
                // first success. 6.2831855 is 2 pi and 0.15915494 is its reciprocal.
                static const float c1[4] = {6.2831855f, -3.1415927f, 1.0f, -0.5f};
                static const float c2[4] = {-2.5239851e-7f, 2.4760900e-5f, -0.0013888397f, 0.041666642f};
                static const float c3[4] = {0.15915494f, 0.25f, 0.001f, 0.0f};
                static const float afs[4] = {0, 0, 0, 0};
                SetConstant("znConst1", c1);
                SetConstant("znConst2", c2);
                SetConstant("znConst3", c3);
                SetConstant("znAfs", afs);
            } else {
                // The rejected material is closed here and nulled, so control drops through to the
                // one-layer material below.
                HandleCloseOpt(HandleRecOf(material));
                material = nullptr;
                m->materialState &= ~STATE_VALID;
            }
        }
        if (material) {
            MarkLit(cluster, wind);
            return material;
        }
    }
    return OneLayerMaterial(m, cluster);
}

HGrTexture ZoneTerrainLightBlock(CZones* zones, int32_t x0, int32_t y1) {
    CTerrain* terrain = zones->pop.terrain;
    if (!terrain)
        return nullptr;
    const IntRect& cells = zones->map.levels[0].mapCells;
    const int32_t  tx = Floor32(x0 - cells.x0), ty = Floor32(cells.y1 - y1);
    // Tested while still signed: after the cast to uint32_t a block beyond the lower x or upper y
    // edge would become a huge coordinate.
    if (tx < 0 || ty < 0)
        return nullptr;
    int32_t level = 0;
    return TerrainGetLightMap(terrain, TrnCoord{uint32_t(tx), uint32_t(ty)}, &level);
}

// Gathers the block's instances that carry a model number, turns each into a geoset with placement
// and atlas rows, and merges them into one model. ZoneMapPopulateRect calls it after the cells are
// filled. An early return leaves the cluster without a model, and the gathering and render code
// passes over such clusters.
void ZoneBuildCluster(CZones* zones, int32_t x0, int32_t y0, Cluster* cluster) {
    CZoneMap&                 m    = zones->map;
    const MapLevel&           lv   = m.levels[0];
    // Scratch storage shared by all builds of this map. It holds pointers into propBlocks, so no
    // cell may be stored while it is in use, since that can move the records.
    std::vector<const Prop*>& list = m.clusterScratch;
    list.clear();
    // Comes first so that a rebuild closes the old model and an early return leaves no stale state
    // behind.
    ZoneReleaseCluster(cluster);
    float sumZ = 0;
    // A block cut by the map's edge has cells outside the window.
    const int32_t xEnd = std::min(x0 + 4, lv.active.x1), yEnd = std::min(y0 + 4, lv.active.y1);
    for (int32_t y = std::max(y0, lv.active.y0); y < yEnd; ++y) {
        for (int32_t x = std::max(x0, lv.active.x0); x < xEnd; ++x) {
            const uint32_t word = *ZoneMapCellWord(&m, 0, x, y);
            if (!word)
                continue;
            const Prop* props = ZoneMapBlock(&m, word);
            for (uint32_t i = 0; i < word >> 29; ++i) {
                sumZ += props[i].position.z;
                if (props[i].modelNumber)
                    list.push_back(&props[i]);
            }
        }
    }
    cluster->centreX = m.mapRect.x0 + float(x0) * 96.0f + 192.0f;
    cluster->centreY = m.mapRect.y0 + float(y0) * 96.0f + 192.0f;
    if (list.empty() || !m.atlas)
        return;
    cluster->meanZ = sumZ / float(list.size());
    ZoneClusterLightOffset(lv.mapCells, x0, y0 + 4, &cluster->lightOffsetX, &cluster->lightOffsetY);

    // The chunk's finest list numbers the instances, the definitions give
    // the records: damaged data can number past them.
    const size_t           records = m.clusterTextures.size();
    // Parallel arrays in instance order: per geoset four floats in each of xw, yw and zw, and
    // three in xt and yt. A left-out instance must add to none of them, or all that follow would
    // be shifted.
    std::vector<HGrGeoset> geosets;
    std::vector<float>     xw, yw, zw, xt, yt;
    uint32_t               flags = 0;
    for (const Prop* p : list) {
        if (p->modelNumber >= records) {
            if (!m.clusterRangeLogged)
                LogMsg(LOG_ERROR, "Zones: instance model %u is past the %zu cluster records; left out",
                       p->modelNumber, records ? records - 1 : 0);
            // Limits the message to one per map, however many instances are affected.
            m.clusterRangeLogged = true;
            continue;
        }
        const ClusterPart& part = m.clusterTextures[p->modelNumber];
        float              x[4], y[4], z[4];
        ZoneClusterRows(*p, x, y, z);
        geosets.push_back(part.geoset);
        xw.insert(xw.end(), x, x + 4);
        yw.insert(yw.end(), y, y + 4);
        zw.insert(zw.end(), z, z + 4);
        xt.insert(xt.end(), part.xTextureTransform, part.xTextureTransform + 3);
        yt.insert(yt.end(), part.yTextureTransform, part.yTextureTransform + 3);
        // One instance with the wind flag is enough to give the whole cluster the wind material.
        flags |= part.flags;
    }
    list.clear();
    if (geosets.empty())
        return;
    // ZoneClusterMaterial only sets or clears single bits, so it needs a known start.
    cluster->flags       = 0;
    HGrTexture  light    = m.lightSource(zones, x0, y0 + 4);
    HGrMaterial material = ZoneClusterMaterial(&m, cluster, light, flags & CLUSTER_FLAG_WIND);
    // Agrees with the white, fully opaque colour set below. ZoneUpdateCluster sends a colour only
    // when the opacity differs from this field, so the two must match.
    cluster->opacity     = 255;
    const uint32_t coords = cluster->flags & CLUSTER_FLAG_MULTITEXTURED ? MERGED_COORDS : 0;
    cluster->model = GrModelCreateMerged(uint32_t(geosets.size()), geosets.data(), material, xw.data(), yw.data(),
                                         zw.data(), xt.data(), yt.data(), coords);
    // Both handles are released before the model is tested, so a failed merge does not leak them.
    HandleCloseOpt(HandleRecOf(light));
    HandleCloseOpt(HandleRecOf(material));
    if (!cluster->model)
        return;
    const ColorArgb white = 0xFFFFFFFF;
    GrModelSetSubmodelColor(cluster->model, 0, &white);
    // The placements are already in the merged rows, so the model gets an identity world
    // transform. Push and pop keep the caller's matrix intact.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(cluster->model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetRenderGroup(cluster->model, 8);
    if (cluster->flags & CLUSTER_FLAG_MULTITEXTURED)
        ZoneClusterTextureTransform(cluster);
}

// Turns an instance's base into a light block coordinate: the offset moves the block's edge to
// zero and 1/3072 makes the block one unit wide, so a base 1536 units past the edge in x lands on
// 0.5. The negative y scale makes the second coordinate fall as y grows. The cluster must have a
// model; both callers check that.
void ZoneClusterTextureTransform(Cluster* cluster) {
    const Vec3 scale{1 / LIGHT_BLOCK, -1 / LIGHT_BLOCK, 1}, centre{0, 1, 0};
    const Vec3 offset{cluster->lightOffsetX, cluster->lightOffsetY, 0};
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    GrTransScaleAt(GR_TRANSFORM_TEXTURE, &scale, &centre);
    GrTransTranslate(GR_TRANSFORM_TEXTURE, &offset);
    GrModelSetLayerTransform(cluster->model, 0);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

void ZoneUpdateCluster(CZoneMap* map, Cluster* cluster) {
    const float   dx = cluster->centreX - map->focus.x, dy = cluster->centreY - map->focus.y;
    const uint8_t opacity = ZoneClusterFade(map->detail, std::sqrt(dx * dx + dy * dy));
    // The colour is sent only when the rounded opacity changes. It is white with the opacity in
    // the top byte, so 128 becomes 0x80FFFFFF.
    if (opacity != cluster->opacity && cluster->model) {
        const ColorArgb colour = ColorArgb(opacity) << 24 | 0xFFFFFF;
        GrModelSetSubmodelColor(cluster->model, 0, &colour);
    }
    cluster->opacity = opacity;
    if (cluster->model && (cluster->flags & CLUSTER_FLAG_MULTITEXTURED))
        ZoneClusterTextureTransform(cluster);
}

void ZoneSetSway(CZoneMap* map, float dt, float rate) {
    // Keeps the phase below one full turn, so precision does not decay over a long session. It
    // advances even while there is no device.
    map->swayPhase = std::fmod(map->swayPhase + dt * rate, 6.2831855f);
    if (!GrDeviceIsCreated())
        return;
    // 0xFFFFFFFF marks an id not yet looked up; the name is resolved on first use and kept.
    if (map->swayConstId == 0xFFFFFFFF)
        map->swayConstId = GrMatConstGetId("znAfs");
    const float value[4] = {16.0f, 0.2f, 0.0f, map->swayPhase};
    GrDeviceSetConstant(nullptr, map->swayConstId, value);
}

// Finds the cluster from the ring slot of the block's lower corner, so a cluster keeps its entry
// while the window scrolls. This needs the ring offset to move in steps of 4 cells, or a block
// would straddle two entries. With width 48, slot 200 is column 8, row 4, hence index 2 + 12 * 1 =
// 14.
Cluster* ZoneClusterAt(CZoneMap* map, int32_t x0, int32_t y0) {
    const MapLevel& lv = map->levels[0];
    // An empty cluster array also means a map made without grids, where the cell lookup below
    // would index an empty vector.
    if (map->clusters.empty() || lv.width < 4 || lv.height < 4)
        return nullptr;
    const uint32_t slot = uint32_t(ZoneMapCellWord(map, 0, x0, y0) - lv.grid.data());
    const uint32_t sx = slot % uint32_t(lv.width), sy = slot / uint32_t(lv.width);
    const uint32_t index = sx / 4 + uint32_t(lv.width / 4) * (sy / 4);
    return index < map->clusters.size() ? &map->clusters[index] : nullptr;
}

// Also used on clusters that never had a model; these are just reset to their defaults.
void ZoneReleaseCluster(Cluster* cluster) {
    if (cluster->model)
        GrModelClose(cluster->model);
    *cluster = Cluster{};
}

} // namespace IZones
