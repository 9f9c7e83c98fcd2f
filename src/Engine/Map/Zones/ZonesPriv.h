// The parts of the zones element: definitions, model entries, the zone map
// of windows and instance blocks, and the population with the zones'
// polygons, coverage grids and partition.
#pragma once
#include <cstdint>
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Services/Partition.h"

namespace IZones {

constexpr float    ZONE_COVERAGE_CELL = 192.0f;
constexpr uint32_t ZONE_MAX_LAYER_MODELS = 256;

extern const uint32_t s_levelDistance[ZONE_LEVEL_COUNT];
extern const uint32_t s_levelCellSize[ZONE_LEVEL_COUNT];
extern const uint32_t s_levelBorder[ZONE_LEVEL_COUNT];
extern const float    s_fadeLength[3];
extern const float    s_noise[16][16];
extern const float    s_slotX[SLOTS_PER_CHUNK];
extern const float    s_slotY[SLOTS_PER_CHUNK];

// Level distance D(L) and window radius R(L) for a detail d.
uint32_t ZoneLevelDistance(uint32_t level, uint32_t detail);
uint32_t ZoneLevelRadius(uint32_t level, uint32_t detail);

struct ModelEntry {
    std::u16string name;
    uint32_t       number = 0;  // preloaded: 1-based
    uint32_t       atlasWidth = 0, atlasHeight = 0;  // preloaded
    float          radius = 0;
    float          height = 0;
    float          drawDistance = 3000;
    bool           excluded = false;
};

struct ZoneLayer {
    uint32_t                 level = 0;
    uint32_t                 fadeKind = 0;
    float                    fadeStart = 0;
    float                    spacing = 0;
    float                    clearance = 0;
    float                    density = 0;
    float                    scale = 0;
    uint32_t                 pattern = 0;
    uint32_t                 modelCount = 0;
    const float*             weights = nullptr;
    const uint32_t*          modelFlags = nullptr;
    const char16_t* const*   modelNames = nullptr;
    ModelEntry**             modelEntries = nullptr;
    float*                   modelFade = nullptr;
};

struct ZoneDef {
    std::u16string              name;
    uint32_t                    id = 0;
    uint32_t                    refCount = 0;
    std::vector<ZoneLayer>      layers;
    std::vector<float>          weights;
    std::vector<uint32_t>       modelFlags;
    std::vector<std::u16string> names;
    std::vector<const char16_t*> namePtrs;
    std::vector<ModelEntry*>    entries;
    std::vector<float>          fade;
};

// The per-layer arrays of a definition as the chunk gives them.
struct ZoneDefDesc {
    uint32_t        id = 0;
    const char16_t* name = nullptr;
    uint32_t        layerCount = 0;
    const uint32_t* fadeKinds = nullptr;
    const float*    spacings = nullptr;
    const float*    clearances = nullptr;
    const float*    densities = nullptr;
    const float*    scales = nullptr;
    const uint8_t*  patterns = nullptr;
    const uint32_t* modelCounts = nullptr;
    const float*    weights = nullptr;
    const char16_t* const* modelNames = nullptr;  // one per model
    const uint32_t* modelFlags = nullptr;
};

struct CZoneDefs {
    std::vector<ZoneDef*> m_defArray{nullptr};  // entry 0: no definition
    std::vector<uint32_t> m_freeIds;
    uint32_t              m_detail = 1;
    ~CZoneDefs();

    ZoneDef* Create(const ZoneDefDesc& desc);
    ZoneDef* Find(uint32_t id) const { return id < m_defArray.size() ? m_defArray[id] : nullptr; }
    void     AddRef(ZoneDef* def);
    void     Release(ZoneDef* def);
    void     Collect();
    void     GetLevel0ModelNames(bool onlyReferenced, std::vector<const char16_t*>* out) const;
};

struct CZoneModels {
    std::unordered_map<std::u16string, std::unique_ptr<ModelEntry>> m_preloaded;
    std::unordered_map<std::u16string, std::unique_ptr<ModelEntry>> m_cached;
    uint32_t                                                        m_loads = 0;  // model files opened

    void        SetPreloaded(uint32_t count, const char16_t* const names[], const std::array<uint32_t, 2> sizes[]);
    ModelEntry* GetPreloaded(const char16_t* name);
    ModelEntry* FindOrLoad(const char16_t* name);
};

// Atlas size code c: width 8 << ((c + 1) / 2), height 8 << (c / 2).
void ZoneAtlasSize(uint32_t code, uint32_t size[2]);
constexpr uint32_t ZONE_ATLAS_MAX_CLASS = 16;  // 2048 x 2048
// Places count textures of the given sizes in one atlas and gives its size
// (0 x 0 for none). Beyond 2048 x 2048 every texture lands at (0, 0) of a
// full-size atlas, with one log line.
void ZoneAtlasPack(uint32_t count, const uint32_t sizes[][2], uint32_t places[][2], uint32_t atlas[2]);

struct BspNode {
    float x, y, dx, dy;
    int32_t front, back;
};
static_assert(sizeof(BspNode) == 24);

struct Zone {
    uint32_t            flagsOffset = 0;
    int32_t             cells[4] = {};
    int32_t             bspRoot = -1;
    ZoneDef*            def = nullptr;
    IPartition::Record  partition;
    uint32_t            stamp = 0xFFFFFFFF;
    uint8_t             seed = 0;
    float               altitude = 0;
    uint32_t            vertexCount = 0;
    uint32_t            firstVertex = 0;
};

struct Prop {
    HModel           model = nullptr;
    uint32_t         modelNumber = 0;  // level 0: the preloaded entry's number
    uint8_t          mipLevel = 0;
    uint8_t          modelSlot = 0;
    uint8_t          lit = 0;  // levels 1 to 4: the model is made with creation flag 64
    Vec3             position{};
    Vec3             forward{};
    Vec3             up{};
    float            fadeTimer = 1.5f;
    float            opacity = 1;
    const ZoneLayer* layer = nullptr;
    uint32_t         lastFrame = 0xFFFFFFFF;
    float            scale = 1;
};

struct IntRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    bool operator==(const IntRect&) const = default;
};

struct MapLevel {
    IntRect               active;
    IntRect               mapCells;
    std::vector<uint32_t> grid;
    int32_t               width = 0, height = 0;
    int32_t               originX = 0, originY = 0;
    int32_t               ringX = 0, ringY = 0;
};

struct CZones;

// What a cluster draws of one finest-level model: record k is the model with
// preloaded number k; record 0 stays empty.
struct ClusterPart {
    HGrGeoset geoset = nullptr;
    float     xTextureTransform[3] = {};
    float     yTextureTransform[3] = {};
    uint32_t  flags = 0;
};

constexpr uint8_t CLUSTER_FLAG_WIND          = 0x1;
constexpr uint8_t CLUSTER_FLAG_MULTITEXTURED = 0x2;

// One 4 x 4 block of finest cells drawn as one model.
struct Cluster {
    float    centreX = 0, centreY = 0;
    float    meanZ = 0;
    float    lightOffsetX = 0, lightOffsetY = 0;
    HGrModel model = nullptr;  // null: nothing of the block is drawn
    uint8_t  opacity = 0;
    uint8_t  flags = 0;
};

// The terrain's light map of the 32 x 32-tile block holding the cluster of
// block corner (x0, y1), rows from the top edge; null without one.
HGrTexture ZoneTerrainLightBlock(CZones* zones, int32_t x0, int32_t y1);

struct CZoneMap {
    Rect                  mapRect{};
    uint32_t              mapFlags = 0;
    MapLevel              levels[ZONE_LEVEL_COUNT];
    Vec3                  focus{}, eye{}, viewDir{}, clampedFocus{};
    float                 viewDist = 0;
    std::vector<Prop>     propBlocks[SLOTS_PER_CHUNK + 1];  // index n = block size
    std::vector<uint32_t> freeBlocks[SLOTS_PER_CHUNK + 1];  // last freed on top
    bool                  m_propsInvalid = true;
    bool                  cameraFadeOff = false;
    uint32_t              detail = 1;
    float                 swayPhase = 0;
    std::vector<Prop*>    visibleProps[2];
    bool                  withGrids = true;
    std::vector<ClusterPart> clusterTextures;
    HGrTexture            atlas = nullptr;
    uint32_t              atlasSize[2] = {};
    bool                  clusterRangeLogged = false;  // once per import
    std::vector<const Prop*> clusterScratch;
    // One per 4 x 4 block of level-0 ring slots, row by row.
    std::vector<Cluster>  clusters;
    std::vector<Cluster*> visibleClusters[2];
    uint32_t              materialState = 1;  // bit 0 untried, bit 1 programs valid
    uint32_t              swayConstId   = 0xFFFFFFFF;
    // The light block of a cluster (block corner x0, y1), with a reference.
    HGrTexture (*lightSource)(CZones* zones, int32_t x0, int32_t y1) = ZoneTerrainLightBlock;
};

struct LayerRef {
    Zone*            zone;
    const ZoneLayer* layer;
    uint32_t         coverage;
};

struct CZonePop {
    CZones*               owner = nullptr;
    TArray<uint8_t>       coverage{0x4000};
    std::vector<BspNode>  nodes;
    std::vector<Vec2>     vertices;
    std::vector<Zone*>    zones;
    CPartition            partition;
    bool                  hasPartition = false;
    std::vector<Zone*>    m_reusableZoneArray;
    std::vector<LayerRef> m_reusableLayerArray;
    std::vector<const Zone*> m_rectZones;  // PopulateRect's zones that may grow at its level
    uint32_t              stamp = 0;
    CTerrain*             terrain = nullptr;
    CEnvironment*         environment = nullptr;
    TArray<Placement>*    placementArray = nullptr;
    bool                  skipZeroRadius = false;
    std::unordered_set<uint64_t> placementChunks;

    Zone* CreateZone(uint32_t defId, uint32_t vertexCount, const Vec2* vertices, uint8_t seed, float altitude,
                     uint32_t flagsOffset, const int32_t cells[4]);
    void  AddToPartition(Zone* zone);
    void  ClearZones();
    uint32_t Coverage(const Zone* zone, uint32_t level, int32_t x, int32_t y) const;
    bool  ContainsPoint(const Zone* zone, const Vec2& p) const;
    bool  ContainsCircle(const Zone* zone, const Vec2& p, float radius) const;
    void  ClassifySegment(const Zone* zone, const Vec2& start, const Vec2& delta, bool* touchesInside,
                          bool* allInside) const;
    void  PopulateCell(uint32_t level, int32_t x, int32_t y);
    void  PopulateRect(uint32_t level, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void  SetPlacementMode(TArray<Placement>* placements, bool skipZero);
};

struct CZones {
    CZoneDefs   defs;
    CZoneModels models;
    CZoneMap    map;
    CZonePop    pop;
};

Rect ZoneBounds(uint32_t vertexCount, const Vec2* vertices);
void ZoneComputeCoverage(CZonePop* pop, Zone* zone, const Rect& mapRect);
CZones* ZonesNew(const Rect& mapRect, uint32_t mapFlags, bool withGrids);

// Zone map internals used by the population.
uint32_t* ZoneMapCellWord(CZoneMap* map, uint32_t level, int32_t x, int32_t y);
void      ZoneMapStoreCell(CZoneMap* map, uint32_t level, int32_t x, int32_t y, uint32_t mask, uint32_t count,
                           const Prop* records);
Prop*     ZoneMapBlock(CZoneMap* map, uint32_t word);
float     ZoneMapDrawDistance(const CZoneMap* map, uint32_t level);
float     ZoneInitialOpacity(const CZoneMap* map, const Prop& prop, const ZoneLayer* layer, uint32_t slot);
// The model of an instance of levels 1 to 4, made when it is first drawn.
void      ZoneMakeModel(Prop* prop);
void      ZoneMapReleaseRect(CZones* zones, uint32_t level, const IntRect& rect);
void      ZoneMapPopulateRect(CZones* zones, uint32_t level, const IntRect& rect);
void      ZoneMapResetRing(CZoneMap* map, uint32_t level, int32_t x0, int32_t y0);

// The finest level's atlas and part records, made after an import from the
// referenced definitions' level-0 models; released with the clusters.
void ZoneBuildAtlas(CZones* zones);
void ZoneReleaseClusters(CZones* zones);

// A cluster's opacity byte at a 2-D distance from the focus: 255 inside,
// falling linearly over the last 768 units, 0 beyond the level-0 range.
uint8_t ZoneClusterFade(uint32_t detail, float distance);
// The world offsets that put the corner of the 32 x 32-cell terrain light
// block holding the cluster of block corner (x0, y1) at the origin.
void    ZoneClusterLightOffset(const IntRect& mapCells, int32_t x0, int32_t y1, float* offsetX, float* offsetY);
// An instance's world rows in its cluster's merged model.
void    ZoneClusterRows(const Prop& prop, float x[4], float y[4], float z[4]);

// The cluster of the finest block whose lower corner cell is (x0, y0); its
// cells must lie in the level-0 window.
void    ZoneBuildCluster(CZones* zones, int32_t x0, int32_t y0, Cluster* cluster);
void    ZoneReleaseCluster(Cluster* cluster);
// Texture transform 0 of a multi-textured cluster: world x, y onto its
// light block's (u, v), rows from the block's top edge.
void    ZoneClusterTextureTransform(Cluster* cluster);
// The cluster's material by what the device draws: the built-in material
// data where the device takes it, else pixel programs once the device has
// accepted the first, else the atlas alone. Sets the cluster's flags.
HGrMaterial ZoneClusterMaterial(CZoneMap* map, Cluster* cluster, HGrTexture light, bool wind);
// The cluster record of the block whose lower corner cell is (x0, y0).
Cluster* ZoneClusterAt(CZoneMap* map, int32_t x0, int32_t y0);
// Per frame: the opacity byte by distance, and the light block's texture
// transform for a multi-textured cluster.
void    ZoneUpdateCluster(CZoneMap* map, Cluster* cluster);
// The "znAfs" device constant of the current sway phase.
void    ZoneSetSway(CZoneMap* map, float dt, float rate);

// Device capability bits (metric 19) the cluster material reads.
constexpr uint32_t ZONE_CAPS_PROGRAMS       = 0x200;
constexpr uint32_t ZONE_CAPS_PIXEL_PROGRAMS = 0x8000;
constexpr uint32_t ZONE_CAPS_WIND           = 0x2000000;

// The population's pieces, exposed for tests.
float    ZoneNoise(int32_t a, int32_t b, float f);
uint32_t ZoneTerrainTest(const CZones* zones, const Vec2& p, float r, float w, uint32_t flags, Vec3* normal);
void     ZoneOrient(CTerrain* terrain, const Vec2& p, float heading, Vec3 n, uint32_t flags, Vec3* forward, Vec3* up);
uint32_t ZoneSeed(int32_t x, int32_t y, uint32_t level, uint8_t seed);

} // namespace IZones
