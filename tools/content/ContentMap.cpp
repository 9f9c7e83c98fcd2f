#include "content/ContentMap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "Base/Rtl/File.h"
#include "Engine/Map/Elements/MapParams.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "content/Content.h"
#include "content/ContentModel.h"
#include "content/ContentPlain.h"
#include "content/ContentMapSound.h"
#include "content/ContentSight.h"
#include "content/ContentTexture.h"

namespace {

// The set's two sound files, the beds of the map's sound sources.
constexpr uint32_t SOUND_EFFECT_BASE = 0x2070, SOUND_MUSIC_BASE = 0x2071;
constexpr uint8_t  MAP_RIFF_TYPE   = 3;
constexpr uint32_t STAGE_STRIPPED  = 1;

// Element ids of the map file.
enum : uint32_t {
    HEADER = 0, TERRAIN = 2, MISSION = 7, LOCATIONS = 10, PARAMS = 12, COLLISION = 14, LIGHT = 15,
    CUBEMAP = 19, VISDATA = 20, OCCLUDERS = 21, WATER = 6, SHORE = 16, ENVIRONMENT = 9, SIGHT = 17, SOUND = 18,
    ZONES = 3, PROPS = 4, PATH = 8,
};
// The set's barrel, the map's props' one model.
constexpr uint32_t PROP_MODEL_BASE = CONTENT_SCENE_PROP_BASE;

uint32_t ChunkId(uint32_t element, uint32_t type) {
    return element | type << 24 | STAGE_STRIPPED << 28;
}

void PutFloatBits(ContentBytes* out, float v, uint32_t key) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    ContentPut32(out, bits ^ key);
}

std::u16string NameOfBase(uint32_t baseId) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(ContentFileIdOf(baseId), name);
    return name;
}

// The lake: the shore loop's ellipse (ContentShoreMake) round the middle of
// the 9216 x 6144 ground, its rim at the water's level (0).
constexpr float kMapLakeX = 4608, kMapLakeY = 3072, kMapLakeRx = 1536, kMapLakeRy = 1024;
constexpr float kMapLakeDepth = 320;

// The ground's height under a point (heights grow downward), between the
// four heights round it: the terrain's vertices stand 96 units apart, its
// rows from the map's top edge (y1) down.
float MapGroundAt(const ContentTerrain& t, float x, float y) {
    const float top = float(t.tilesY) * 96;
    const float fx = std::clamp(x / 96.0f, 0.0f, float(t.tilesX - 1)), fy = std::clamp((top - y) / 96.0f, 0.0f, float(t.tilesY - 1));
    const uint32_t ix = std::min(uint32_t(fx), t.tilesX - 2), iy = std::min(uint32_t(fy), t.tilesY - 2);
    const float    sx = fx - float(ix), sy = fy - float(iy);
    auto           h  = [&](uint32_t cx, uint32_t cy) { return float(t.heights[size_t(cy) * t.tilesX + cx]); };
    return (h(ix, iy) * (1 - sx) + h(ix + 1, iy) * sx) * (1 - sy) + (h(ix, iy + 1) * (1 - sx) + h(ix + 1, iy + 1) * sx) * sy;
}

constexpr uint32_t kMapTilesX = 96, kMapTilesY = 64;

// Where the barrels stand: two on the lake's near shore, one in a far corner.
std::array<std::array<float, 2>, 3> MapBarrelSpots(const ContentTerrain& t) {
    const float midX = (t.x0 + t.x1) / 2;
    return {{{midX - 380, kMapLakeY - kMapLakeRy - 300}, {midX + 360, kMapLakeY - kMapLakeRy - 260},
             {t.x0 + 1200, t.y0 + 900}}};
}

// Level ground round each barrel (a disc of kMapBarrelGround units at the
// height under the barrel, no lower than the water's level, then back to the
// hills over as much again), so that the barrels stand on ground a path map's
// flood reaches, whatever the hills there are.
constexpr float kMapBarrelGround = 240;
void MapLevelBarrelGround(ContentTerrain* t) {
    const float top = float(t->tilesY) * 96;
    for (const auto& spot : MapBarrelSpots(*t)) {
        const float level = 16 * std::round(std::min(MapGroundAt(*t, spot[0], spot[1]), 0.0f) / 16);
        for (uint32_t y = 0; y < t->tilesY; ++y)
            for (uint32_t x = 0; x < t->tilesX; ++x) {
                const float d = std::hypot(float(x) * 96 - spot[0], top - float(y) * 96 - spot[1]);
                if (d >= 2 * kMapBarrelGround)
                    continue;
                const float w = std::max(0.0f, d / kMapBarrelGround - 1);
                int32_t&    h = t->heights[size_t(y) * t->tilesX + x];
                h             = 16 * int32_t(std::lround((level * (1 - w) + float(h) * w) / 16.0f));
            }
    }
}

// A bowl below the water inside the shore loop whose rim meets the loop, the
// hills taken over again within half the lake's size beyond it. Heights stay
// on multiples of 16, as the terrain's blocks need.
void MapCarveLake(ContentTerrain* t) {
    const float top = float(t->tilesY) * 96;
    for (uint32_t y = 0; y < t->tilesY; ++y)
        for (uint32_t x = 0; x < t->tilesX; ++x) {
            const float dx = (float(x) * 96 - kMapLakeX) / kMapLakeRx, dy = (top - float(y) * 96 - kMapLakeY) / kMapLakeRy;
            const float r = std::sqrt(dx * dx + dy * dy);
            if (r >= 1.5f)
                continue;
            const float bowl  = kMapLakeDepth * (1 - r * r);
            const float s     = std::clamp((r - 1) / 0.5f, 0.0f, 1.0f);
            const float blend = s * s * (3 - 2 * s);
            int32_t&    h     = t->heights[size_t(y) * t->tilesX + x];
            h = 16 * int32_t(std::lround((bowl * (1 - blend) + float(h) * blend) / 16));
        }
}

// The ground's tiles by where they lie: sand round and under the lake,
// rock on steep ground, patches of dirt in the grass away from the shore.
// The types layer them in that order (sand lowest), so that a tile's
// corners meet at most three layers where the shore climbs into rock.
void MapPaintGround(ContentTerrain* t) {
    enum : uint8_t { SAND, GRASS, DIRT, ROCK };
    const uint32_t bases[4] = {CONTENT_MAP_GROUND_SAND, CONTENT_MAP_GROUND_GRASS, CONTENT_MAP_GROUND_DIRT,
                               CONTENT_MAP_GROUND_ROCK};
    t->tileNames.assign(4, {});
    t->tileTypes.assign(4, 0);
    t->tileSurfaces.resize(4);
    // Surface bit 0x2 marks steep ground, where no ground cover grows: the rock alone.
    for (uint8_t k = 0; k < 4; ++k) {
        t->tileNames[k]    = NameOfBase(bases[k]);
        t->tileTypes[k]    = k;
        t->tileSurfaces[k] = uint8_t(k == ROCK ? t->tileSurfaces[k] | 0x2 : t->tileSurfaces[k] & ~0x2);
    }
    const float top = float(t->tilesY) * 96;
    auto        h   = [&](uint32_t x, uint32_t y) {
        return t->heights[size_t(std::min(y, t->tilesY - 1)) * t->tilesX + std::min(x, t->tilesX - 1)];
    };
    for (uint32_t y = 0; y < t->tilesY; ++y)
        for (uint32_t x = 0; x < t->tilesX; ++x) {
            const float dx = (float(x) * 96 - kMapLakeX) / kMapLakeRx, dy = (top - float(y) * 96 - kMapLakeY) / kMapLakeRy;
            const float r = std::sqrt(dx * dx + dy * dy);
            int32_t     slope = 0;
            for (const auto& [nx, ny] : {std::pair{x + 1, y}, std::pair{x, y + 1}, std::pair{x ? x - 1 : 0, y},
                                         std::pair{x, y ? y - 1 : 0}})
                slope = std::max(slope, std::abs(h(nx, ny) - h(x, y)));
            const float patch = std::sin(float(x) * 0.29f + 1.3f) * std::cos(float(y) * 0.37f + 0.4f) +
                                0.5f * std::sin(float(x + 2 * y) * 0.11f);
            uint8_t id = GRASS;
            if (slope > 96)
                id = ROCK;
            else if (r < 1.12f)
                id = SAND;
            else if (r > 1.35f && patch > 0.85f)
                id = DIRT;
            t->tileIds[size_t(y) * t->tilesX + x] = id;
        }
}

}  // namespace

std::vector<std::u16string> ContentMapEnvNames() {
    // In ContentEnvNames' order: the day ramp, high and low clouds, the sun,
    // the dusk ramp, storm clouds, cloud shadow, the aux marker (a name the
    // game keeps and never opens) and the water's pattern and perturbation.
    const uint32_t ids[] = {CONTENT_MAP_SKY_DAY,   CONTENT_MAP_CLOUDS_HIGH,  CONTENT_MAP_CLOUDS_LOW, CONTENT_MAP_SUN,
                            CONTENT_MAP_SKY_DUSK,  CONTENT_MAP_CLOUDS_STORM, CONTENT_MAP_CLOUD_SHADOW,
                            CONTENT_MAP_AUX_MARKER, CONTENT_MAP_WATER_PATTERN, CONTENT_MAP_WATER_PERTURB};
    std::vector<std::u16string> names;
    for (uint32_t id : ids)
        names.push_back(NameOfBase(id));
    return names;
}

std::vector<std::u16string> ContentMapWaterNames() {
    // The 32 layers cycle through the set's noise phases.
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < 32; ++i)
        names.push_back(NameOfBase(CONTENT_MAP_WATER_NOISE_FIRST + i % CONTENT_MAP_WATER_NOISE_COUNT));
    return names;
}

void ContentMapMake(ContentRng& rng, ContentMap* m) {
    *m = ContentMap();
    ContentTerrainMake(rng, kMapTilesX, kMapTilesY, 4, &m->terrain);
    m->terrain.hasShine = true;
    MapCarveLake(&m->terrain);
    MapLevelBarrelGround(&m->terrain);
    MapPaintGround(&m->terrain);
    m->x0 = m->terrain.x0;
    m->y0 = m->terrain.y0;
    m->x1 = m->terrain.x1;
    m->y1 = m->terrain.y1;
    const float path[4] = {m->x0 + 96, m->y0 + 96, m->x1 - 96, m->y1 - 96};
    std::memcpy(m->pathRect, path, sizeof(path));
    // From the southern slope over the lake towards the far hills.
    const float eye[3] = {kMapLakeX, 200, -900}, target[3] = {kMapLakeX, 3800, -300};
    std::memcpy(m->eye, eye, sizeof(eye));
    std::memcpy(m->target, target, sizeof(target));
    for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t i = 0; i < 3 + l; ++i)
            m->starts[l].push_back({int32_t(rng.Below(9000)), int32_t(rng.Below(6000)),
                                    int8_t(int32_t(rng.Below(255)) - 127), rng.Next()});
    m->starts[0][0].angle = -127;
    m->starts[0][1].angle = 127;
    m->pairs = {{rng.Next(), rng.Next()}, {0x7FC00001, 0xFF800000}};
    for (uint32_t i = 0; i < 3; ++i) {
        ContentMapLight l{};
        l.x = int32_t(rng.Below(9216)), l.y = int32_t(rng.Below(6144)), l.z = -int32_t(rng.Below(800));
        l.rangeStart = 100 + rng.Below(200);
        l.rangeEnd   = l.rangeStart + 400 + rng.Below(800);
        for (uint8_t& c : l.color)
            c = uint8_t(rng.Below(256));
        l.intensityCode = uint8_t(rng.Below(256));
        m->lights.push_back(l);
    }
    m->lights[0].intensityCode = 0;
    m->lights[1].intensityCode = 128;
    m->visAllowance = 250.0f;
    m->vis.resize(size_t(m->ChunksX()) * m->ChunksY());
    for (uint32_t c = 0; c < m->vis.size(); ++c) {
        ContentMapVisChunk& v = m->vis[c];
        v.base  = -float(rng.Below(2000));
        v.scale = 4.0f + float(rng.Below(8));
        v.codes.resize(CONTENT_MAP_VIS_OUTPUTS);
        // Plateaus of one code (runs) between single values.
        uint8_t code = 0;
        for (uint32_t i = 0; i < CONTENT_MAP_VIS_OUTPUTS; ++i) {
            if (rng.Below(4) == 0)
                code = uint8_t(rng.Below(200));
            v.codes[i] = code;
        }
    }
    m->vis[1].present = false;
    m->vis[2].codes.assign(CONTENT_MAP_VIS_OUTPUTS, 5);
    m->outlines = {{{100, 100, 0}, {400, 100, 1}, {400, 400, 2}, {100, 400, 0}}, {{3000, 2000, 0}, {3300, 2100, 0}, {3100, 2400, 3}}};
    for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t i = 0; i < 3 - l; ++i)
            m->locations[l].push_back({float(rng.Below(9216)) + 0.5f, float(rng.Below(6144)) + 0.25f,
                                       uint8_t(rng.Below(256)), uint16_t(rng.Below(65536))});
    m->locations[0][0].angleCode = 128;
    m->locations[0][0].valueCode = 65535;
    const float cubeAt[3][3] = {{1000, 1000, -200}, {8000, 5000, -300}, {4608, 3072, -100}};
    for (uint32_t i = 0; i < 3; ++i) {
        ContentMapCube cube{cubeAt[i][0], cubeAt[i][1], cubeAt[i][2], i == 0 ? 1u : 0u, {}};
        ContentWriteDdsImage({8, 8, 2, "DXT5", true}, rng, &cube.image);
        m->cubes.push_back(std::move(cube));
    }
    ContentOccludersMake(m->x0, m->y0, m->x1, m->y1, &m->occluders,
                         [&t = m->terrain](float x, float y) { return MapGroundAt(t, x, y); });
    m->envNames   = ContentMapEnvNames();
    m->waterNames = ContentMapWaterNames();
    m->shoreNames = ContentMapShoreNames();
    ContentShoreMake(m->x0, m->y0, m->x1, m->y1, uint32_t(m->shoreNames.size()), &m->shores);
    ContentEnvMake(m->x0, m->y0, m->x1, m->y1, &m->environment);
    // The base's cloud layer drifts in the low clouds' texture over the hills.
    m->environment.clouds[0].texture = 2;
    // The lake mirrors the sky: a low fresnel term keeps the reflection strong
    // at the angles a player looks across it, tinted a pale blue-green, with
    // the ripple pattern laid thinly over it.
    // Both rows: the shore's local record blends in the second near the lake.
    for (ContentEnvWater& lake : m->environment.waters) {
        lake.params[6]  = 0.12f;
        lake.absorption = 0xF0A8D0E8;
        lake.surface    = 0x50C0C0C0;
    }
    // Beds round the middle of the map, where the scene's figure stands.
    ContentMapSoundMake((m->x0 + m->x1) / 2, (m->y0 + m->y1) / 2,
                        {NameOfBase(SOUND_EFFECT_BASE), NameOfBase(SOUND_MUSIC_BASE)}, &m->sound);
    // Barrels standing on the ground: two on the lake's near shore (the
    // first turned, the second larger and known by id 1 to the game), one in
    // a far corner.
    const float midX = (m->x0 + m->x1) / 2;
    auto        ground = [&](float x, float y) { return std::array<float, 3>{x, y, MapGroundAt(m->terrain, x, y)}; };
    ContentPropStripped barrel;
    const auto  spots = MapBarrelSpots(m->terrain);
    barrel.position = ground(spots[0][0], spots[0][1]);
    barrel.angles   = {0, 0, 64};
    m->props.props.push_back(barrel);
    barrel.position = ground(spots[1][0], spots[1][1]);
    barrel.angles   = {};
    barrel.scale    = 160;
    m->props.props.push_back(barrel);
    barrel.position = ground(spots[2][0], spots[2][1]);
    barrel.scale    = 127;
    m->props.props.push_back(barrel);
    m->props.ids = {{1, 1}};
    // The path maps' floods start on the level ground south of each barrel.
    m->path.x0 = m->x0, m->path.y0 = m->y0, m->path.x1 = m->x1, m->path.y1 = m->y1;
    for (const ContentPropStripped& p : m->props.props)
        m->path.startPoints.push_back({std::round(p.position[0]), std::round(p.position[1] - 150)});
    // A meadow on the lake's near shore: level-0 tufts and pebbles, clustered and
    // packed into the atlas (texture-leaf 64 x 64 is code 6, texture-rock
    // 256 x 256 code 10).
    ContentZoneLayer cover;
    cover.spacing = 9;  // below 9.6: level 0
    cover.density = 0.3f;
    cover.scale   = 0.25f;
    cover.models  = {NameOfBase(CONTENT_MAP_COVER_TUFT_BASE), NameOfBase(CONTENT_MAP_COVER_PEBBLE_BASE)};
    cover.weights = {0.75f, 1.0f};
    cover.flags   = {0, 0};
    ContentZoneDef meadow;
    meadow.id     = 1;
    meadow.name   = u"meadow";
    meadow.layers = {cover};
    m->zones.defs        = {meadow};
    m->zones.finest      = {0, 1};
    m->zones.finestCodes = {6, 10};
    ContentZone zone;  // clockwise with y up, its corners off the 192-unit grid
    zone.def      = 1;
    zone.seed     = 29;
    // Round the near shore, seven cells of the cluster grid south of the middle.
    const float meadowY = kMapLakeY - 7 * 192;
    zone.vertices = {{midX - 900.5f, meadowY - 700.25f}, {midX - 1000.5f, meadowY + 800.75f},
                     {midX + 950.25f, meadowY + 700.5f}, {midX + 1000.75f, meadowY - 750.5f}};
    // East of the lake, away from the start and the lake's views: a thicket of
    // small bushes in two noise octaves and bushes in one, and a scree of stones
    // drawn slot by slot and boulders at the pattern's fixed offsets.
    const std::u16string bush = NameOfBase(CONTENT_MAP_COVER_BUSH_BASE), stone = NameOfBase(CONTENT_MAP_COVER_STONE_BASE);
    ContentZoneLayer flowers;
    flowers.spacing  = 12.25f;  // level 1
    flowers.density  = 0.8f;
    flowers.scale    = 0.25f;
    flowers.pattern  = 1;
    flowers.fadeKind = 2;
    flowers.models   = {bush};  // the tufts blend: a translucent model wants sorting an instance cannot have
    flowers.weights  = {1.0f};
    flowers.flags    = {0x4 | 0x200};  // following the ground, steep or not
    ContentZoneLayer bushes;
    bushes.spacing   = 30.5f;  // level 2
    bushes.clearance = 20;
    bushes.density   = 0.6f;
    bushes.scale     = 0.2f;
    bushes.pattern   = 2;
    bushes.models    = {bush};
    bushes.weights   = {1.0f};
    bushes.flags     = {0x20 | 0x200};
    ContentZoneDef thicket;
    thicket.id     = 2;
    thicket.name   = u"thicket";
    thicket.layers = {flowers, bushes};
    ContentZoneLayer stones;
    stones.spacing   = 60;  // level 3
    stones.clearance = 40;
    stones.density   = 0.7f;
    stones.scale     = 0.5f;
    stones.pattern   = 0;
    stones.models    = {stone, bush};
    stones.weights   = {0.6f, 0.9f};  // a draw above 0.9 falls back to the last
    stones.flags     = {0x200, 0x200};
    ContentZoneLayer boulders;
    boulders.spacing   = 120;  // level 4
    boulders.clearance = 60;
    boulders.density   = 1.0f;
    boulders.scale     = 0.1f;
    boulders.pattern   = 4;
    boulders.models    = {stone};
    boulders.weights   = {1.0f};
    boulders.flags     = {0x200};
    ContentZoneDef scree;
    scree.id     = 3;
    scree.name   = u"scree";
    scree.layers = {stones, boulders};
    m->zones.defs.push_back(thicket);
    m->zones.defs.push_back(scree);
    // Clockwise with y up, corners off the grid, a notch in each.
    auto outline = [](const float b[4], uint32_t def, uint8_t seed) {
        const float w = b[2] - b[0], h = b[3] - b[1];
        auto        at = [&](float fx, float fy) { return std::array<float, 2>{b[0] + fx * w + 0.37f, b[1] + fy * h + 0.61f}; };
        ContentZone z;
        z.def      = def;
        z.seed     = seed;
        z.vertices = {at(0, 0), at(0.05f, 1), at(0.5f, 0.8f), at(1, 1), at(0.95f, 0)};
        return z;
    };
    m->zones.zones = {zone, outline(CONTENT_MAP_THICKET, 2, 131), outline(CONTENT_MAP_SCREE, 3, 200)};
}

std::array<float, 2> ContentMapLargeBarrel() {
    ContentTerrain bounds;
    bounds.x0 = 0, bounds.y0 = 0, bounds.x1 = float(kMapTilesX) * 96, bounds.y1 = float(kMapTilesY) * 96;
    return MapBarrelSpots(bounds)[1];
}

std::vector<std::u16string> ContentMapPropNames() {
    return {NameOfBase(PROP_MODEL_BASE)};
}

void ContentMapWriteHeader(uint32_t version, ContentBytes* out) {
    ContentPut32(out, 0x39871124);
    ContentPut32(out, version);
}

void ContentMapWriteParams(const ContentMap& m, ContentBytes* out) {
    ContentPut32(out, 0x5943EEEF);
    ContentPut8(out, 2);
    ContentPutF32(out, m.x0);
    ContentPutF32(out, m.y0);
    ContentPutF32(out, m.x1);
    ContentPutF32(out, m.y1);
    ContentPut32(out, m.flags);
    // Stripped parameters are keyed with the bloat's fixed text.
    const uint32_t key = MapParamsPathKey(MAP_PARAMS_BLOAT_TEXT);
    for (float v : m.pathRect)
        PutFloatBits(out, v, key);
}

void ContentMapWriteMission(const ContentMap& m, ContentBytes* out) {
    ContentPut32(out, 0x40010020);
    ContentPut8(out, 10);
    for (float v : m.eye)
        ContentPutF32(out, v);
    for (float v : m.target)
        ContentPutF32(out, v);
    for (const auto& list : m.starts) {
        ContentPut16(out, uint16_t(list.size()));
        for (const ContentMapStart& s : list) {
            ContentPut32(out, uint32_t(s.x));
            ContentPut32(out, uint32_t(s.y));
            ContentPut8(out, uint8_t(s.angle));
            ContentPut32(out, s.value);
        }
    }
    ContentPut16(out, uint16_t(m.pairs.size()));
    for (const auto& p : m.pairs) {
        ContentPut32(out, p.first);
        ContentPut32(out, p.second);
    }
}

void ContentMapWriteLights(const ContentMap& m, ContentBytes* out) {
    ContentPutTag(out, "LITE");
    ContentPut8(out, 2);
    ContentPut16(out, uint16_t(m.lights.size()));
    for (const ContentMapLight& l : m.lights) {
        ContentPut32(out, uint32_t(l.x));
        ContentPut32(out, uint32_t(l.y));
        ContentPut32(out, uint32_t(l.z));
        ContentPut32(out, l.rangeStart);
        ContentPut32(out, l.rangeEnd);
        ContentPutBytes(out, l.color, 3);
        ContentPut8(out, l.intensityCode);
    }
}

void ContentMapRunCode(const std::vector<uint8_t>& codes, ContentBytes* out) {
    size_t i = 0;
    while (i < codes.size()) {
        size_t n = 1;
        while (i + n < codes.size() && codes[i + n] == codes[i])
            ++n;
        if (n == 1) {
            ContentPut8(out, codes[i]);
            i += 1;
            continue;
        }
        // The code twice, then how many more of it follow.
        const size_t more = std::min<size_t>(n - 2, 255);
        ContentPut8(out, codes[i]);
        ContentPut8(out, codes[i]);
        ContentPut8(out, uint8_t(more));
        i += 2 + more;
    }
}

float ContentMapVisHeight(const ContentMapVisChunk& chunk, uint32_t index) {
    return chunk.base + float(chunk.codes[index]) * chunk.scale;
}

void ContentMapWriteVisData(const ContentMap& m, ContentBytes* out) {
    ContentBytes data(m.vis.size() * 4);
    for (size_t c = 0; c < m.vis.size(); ++c) {
        const ContentMapVisChunk& v = m.vis[c];
        uint32_t offset = 0xFFFFFFFF;
        if (v.present) {
            offset = uint32_t(data.size());
            ContentPutF32(&data, v.base);
            ContentPutF32(&data, v.scale);
            ContentMapRunCode(v.codes, &data);
        }
        ContentPatch32(&data, c * 4, offset);
    }
    ContentPutTag(out, "VISD");
    ContentPut32(out, 0);
    ContentPutF32(out, m.visAllowance);
    ContentPut32(out, uint32_t(data.size()));
    ContentPutBytes(out, data.data(), data.size());
}

void ContentMapWriteCollision(const ContentMap& m, ContentBytes* out) {
    size_t total = 0;
    for (const auto& o : m.outlines)
        total += o.size();
    ContentPut32(out, 0xFA9A8550);
    ContentPut8(out, 0);
    ContentPut16(out, uint16_t(m.outlines.size()));
    ContentPut16(out, uint16_t(total));
    for (const auto& o : m.outlines) {
        ContentPut8(out, uint8_t(o.size()));
        for (const ContentMapPoint& p : o) {
            ContentPut32(out, uint32_t(p.x));
            ContentPut32(out, uint32_t(p.y));
            ContentPut8(out, p.flags);
        }
    }
}

float ContentMapLocationValue(uint16_t code) {
    return float(code) * (65535.0f / 65536.0f);
}

float ContentMapLocationAngle(uint8_t code) {
    return float(code) * float(2 * M_PI / 256);
}

void ContentMapWriteLocations(const ContentMap& m, ContentBytes* out) {
    ContentPut32(out, 0x090923F8);
    ContentPut32(out, 0);
    for (uint8_t l = 0; l < 2; ++l) {
        ContentPut8(out, l);  // Stripped: the tag alone
        ContentPut16(out, uint16_t(m.locations[l].size()));
        for (const ContentMapLocation& e : m.locations[l]) {
            ContentPutF32(out, e.x);
            ContentPutF32(out, e.y);
            ContentPut8(out, e.angleCode);
            ContentPut16(out, e.valueCode);
        }
    }
    ContentPut8(out, 255);
}

void ContentMapWriteLocationsBloated(const ContentMap& m, ContentBytes* out) {
    ContentPut32(out, 0x090923F8);
    ContentPut32(out, 0);
    for (uint8_t l = 0; l < 2; ++l) {
        ContentPut8(out, l);
        ContentPut32(out, uint32_t(2 + 16 * m.locations[l].size()));
        ContentPut16(out, uint16_t(m.locations[l].size()));
        for (const ContentMapLocation& e : m.locations[l]) {
            ContentPutF32(out, e.x);
            ContentPutF32(out, e.y);
            ContentPutF32(out, ContentMapLocationValue(e.valueCode));
            ContentPutF32(out, ContentMapLocationAngle(e.angleCode));
        }
    }
    ContentPut8(out, 255);
    ContentPut32(out, 0);
}

void ContentMapWriteCubes(const ContentMap& m, ContentBytes* out) {
    ContentPutTag(out, "CUBE");
    ContentPut32(out, 2);
    ContentPut8(out, 0);
    ContentPut16(out, uint16_t(m.cubes.size()));
    for (const ContentMapCube& c : m.cubes) {
        ContentPut32(out, uint32_t(c.image.size()));
        ContentPutF32(out, c.x);
        ContentPutF32(out, c.y);
        ContentPutF32(out, c.z);
        ContentPut32(out, c.flags);
        ContentPutBytes(out, c.image.data(), c.image.size());
    }
    ContentPut8(out, 255);
}

void ContentMapWriteNames(const std::vector<std::u16string>& names, ContentBytes* out) {
    ContentPut32(out, 0x29939830);
    ContentPut8(out, 1);
    for (const std::u16string& n : names) {
        for (char16_t c : n)
            ContentPut16(out, c);
        ContentPut16(out, 0);
    }
}

const char* const g_contentMapFaultNames[CONTENT_MAP_FAULTS] = {
    "none",           "riff-type-2",         "header-missing",       "header-short",
    "header-magic",   "header-version-2",    "deps-short",           "deps-signature",
    "deps-version",   "deps-empty-name",     "deps-name-260",        "params-missing",
    "params-16-bytes", "params-magic",       "params-short",         "params-rect-nan",
    "params-rect-empty", "params-rect-part-chunk", "mission-magic",  "mission-short",
    "terrain-cut",    "light-tag",           "light-version",        "light-count-past-end",
    "visdata-tag",    "visdata-count-past-end", "collision-magic",   "collision-outline-past-end",
    "collision-over-total", "locations-magic", "locations-tag-2",    "locations-count-past-end",
    "cube-magic",     "cube-version",        "cube-sample-past-end", "cube-no-end",
    "cube-bad-image",
};

void ContentMapWrite(const ContentMap& m, ContentMapFault fault, ContentBytes* out) {
    out->clear();
    ContentRiffBegin(out, fault == CONTENT_MAP_RIFF_TYPE_2 ? 2 : MAP_RIFF_TYPE);
    auto put = [&](uint32_t element, const ContentBytes& data) { ContentRiffChunk(out, ChunkId(element, 0), data); };

    ContentBytes c;
    if (fault != CONTENT_MAP_HEADER_MISSING) {
        ContentMapWriteHeader(fault == CONTENT_MAP_HEADER_VERSION_2 ? 2 : 3, &c);
        if (fault == CONTENT_MAP_HEADER_SHORT)
            c.resize(7);
        if (fault == CONTENT_MAP_HEADER_MAGIC)
            c[0] ^= 1;
        put(HEADER, c);
    }

    if (fault != CONTENT_MAP_PARAMS_MISSING) {
        ContentMap p = m;
        if (fault == CONTENT_MAP_PARAMS_RECT_NAN)
            p.x1 = NAN;
        if (fault == CONTENT_MAP_PARAMS_RECT_EMPTY)
            p.y1 = p.y0;
        if (fault == CONTENT_MAP_PARAMS_RECT_PART_CHUNK)
            p.x1 = p.x0 + 3000;
        c.clear();
        ContentMapWriteParams(p, &c);
        if (fault == CONTENT_MAP_PARAMS_16_BYTES)
            c.resize(16);
        if (fault == CONTENT_MAP_PARAMS_MAGIC)
            c[3] ^= 0x80;
        if (fault == CONTENT_MAP_PARAMS_SHORT)
            c.pop_back();
        put(PARAMS, c);
    }

    // A ground-only map has no collision outlines or cube-map samples.
    if (!m.groundOnly) {
        c.clear();
        ContentMapWriteCollision(m, &c);
        if (fault == CONTENT_MAP_COLLISION_MAGIC)
            c[0] ^= 1;
        if (fault == CONTENT_MAP_COLLISION_OUTLINE_PAST_END)
            c.resize(c.size() - 4);
        if (fault == CONTENT_MAP_COLLISION_OVER_TOTAL) {
            const uint32_t total = uint32_t(c[7] | c[8] << 8) - 1;
            c[7]                 = uint8_t(total);
            c[8]                 = uint8_t(total >> 8);
        }
        put(COLLISION, c);

        c.clear();
        ContentMapWriteCubes(m, &c);
        if (fault == CONTENT_MAP_CUBE_MAGIC)
            c[0] ^= 1;
        if (fault == CONTENT_MAP_CUBE_VERSION)
            c[4] = 1;
        if (fault == CONTENT_MAP_CUBE_SAMPLE_PAST_END)
            ContentPatch32(&c, 11, uint32_t(c.size()));
        if (fault == CONTENT_MAP_CUBE_NO_END)
            c.pop_back();
        if (fault == CONTENT_MAP_CUBE_BAD_IMAGE)
            c[11 + 20] ^= 0xFF;  // the DDS signature of sample 0
        put(CUBEMAP, c);
    }

    c.clear();
    ContentTerrainWriteStripped(m.terrain, &c);
    if (fault == CONTENT_MAP_TERRAIN_CUT)
        c.resize(c.size() / 2);
    put(TERRAIN, c);
    c.clear();
    std::vector<std::u16string> names = m.terrain.tileNames;
    if (fault == CONTENT_MAP_DEPS_EMPTY_NAME)
        names.insert(names.begin() + 1, std::u16string());
    if (fault == CONTENT_MAP_DEPS_NAME_260)
        names[1].assign(260, u'x');
    ContentMapWriteNames(names, &c);
    if (fault == CONTENT_MAP_DEPS_SHORT)
        c.resize(4);
    if (fault == CONTENT_MAP_DEPS_SIGNATURE)
        c[0] ^= 1;
    if (fault == CONTENT_MAP_DEPS_VERSION)
        c[4] = 2;
    ContentRiffChunk(out, ChunkId(TERRAIN, 1), c);

    c.clear();
    ContentMapWriteMission(m, &c);
    if (fault == CONTENT_MAP_MISSION_MAGIC)
        c[0] ^= 1;
    if (fault == CONTENT_MAP_MISSION_SHORT)
        c.resize(28);
    put(MISSION, c);

    auto putEnvironment = [&] {
        c.clear();
        const std::vector<std::u16string> envNames =
            m.envNames.empty() && !m.groundOnly ? ContentEnvNames() : m.envNames;
        ContentEnvWrite(m.environment, CONTENT_ENV_FAULT_NONE, uint32_t(envNames.size()), &c);
        put(ENVIRONMENT, c);
        c.clear();
        ContentMapWriteNames(envNames, &c);
        ContentRiffChunk(out, ChunkId(ENVIRONMENT, 1), c);
    };
    if (m.groundOnly) {
        putEnvironment();
        return;
    }

    c.clear();
    ContentMapWriteLocations(m, &c);
    if (fault == CONTENT_MAP_LOCATIONS_MAGIC)
        c[0] ^= 1;
    if (fault == CONTENT_MAP_LOCATIONS_TAG_2)
        c[8] = 2;
    if (fault == CONTENT_MAP_LOCATIONS_COUNT_PAST_END)
        c[9] = 0xFF, c[10] = 0x7F;
    put(LOCATIONS, c);

    c.clear();
    ContentMapWriteLights(m, &c);
    if (fault == CONTENT_MAP_LIGHT_TAG)
        c[0] ^= 1;
    if (fault == CONTENT_MAP_LIGHT_VERSION)
        c[4] = 3;
    if (fault == CONTENT_MAP_LIGHT_COUNT_PAST_END)
        c[5] = uint8_t(m.lights.size() + 1);
    put(LIGHT, c);

    c.clear();
    ContentMapWriteVisData(m, &c);
    if (fault == CONTENT_MAP_VISDATA_TAG)
        c[0] ^= 1;
    if (fault == CONTENT_MAP_VISDATA_COUNT_PAST_END)
        ContentPatch32(&c, 12, uint32_t(c.size()));
    put(VISDATA, c);

    c.clear();
    ContentOccludersWrite(m.occluders, &c);
    put(OCCLUDERS, c);

    c.clear();
    ContentWaterWrite(CONTENT_WATER_HIGH, &c);
    put(WATER, c);
    c.clear();
    ContentMapWriteNames(m.waterNames.empty() ? ContentWaterNoiseNames() : m.waterNames, &c);
    ContentRiffChunk(out, ChunkId(WATER, 1), c);

    const std::vector<std::u16string> shoreNames =
        m.shoreNames.empty() ? std::vector<std::u16string>{u"shore/foam.dds", u"shore/surf.dds"} : m.shoreNames;
    ContentShoreWrite(m.shores, uint32_t(shoreNames.size()), CONTENT_SHORE_FAULT_NONE, &c);
    put(SHORE, c);
    c.clear();
    ContentMapWriteNames(shoreNames, &c);
    ContentRiffChunk(out, ChunkId(SHORE, 1), c);

    putEnvironment();

    if (!m.sound.sources.empty()) {
        c.clear();
        ContentMapSoundWrite(m.sound, &c);
        put(SOUND, c);
        c.clear();
        ContentMapWriteNames(m.sound.names, &c);
        ContentRiffChunk(out, ChunkId(SOUND, 1), c);
    }

    if (!m.props.props.empty()) {
        c.clear();
        ContentPropsWriteStripped(m.props, &c);
        put(PROPS, c);
        c.clear();
        ContentMapWriteNames(ContentMapPropNames(), &c);
        ContentRiffChunk(out, ChunkId(PROPS, 1), c);
    }

    if (!m.zones.defs.empty()) {
        c.clear();
        ContentZonesWriteStripped(m.zones, CONTENT_ZONES_FAULT_NONE, &c);
        put(ZONES, c);
        c.clear();
        ContentMapWriteNames(ContentZonesNames(m.zones), &c);
        ContentRiffChunk(out, ChunkId(ZONES, 1), c);
    }

    if (!m.path.startPoints.empty()) {
        c.clear();
        ContentPathWriteStripped(m.path, &c);
        put(PATH, c);
    }

    // Line of sight is built from the props and ground cover when the map is bloated.
    c.clear();
    ContentSightWriteStripped(&c);
    put(SIGHT, c);
}

std::vector<std::u16string> ContentMapShoreNames() {
    return {NameOfBase(CONTENT_MAP_SHORE_FOAM), NameOfBase(CONTENT_MAP_SHORE_SURF)};
}

void ContentMapMakeSceneGround(const ContentRng& rng, ContentMap* m) {
    *m                    = ContentMap();
    ContentRng terrainRng = rng.ForFile(CONTENT_SCENE_TERRAIN);
    ContentTerrainMakeScene(terrainRng, &m->terrain);
    const std::u16string grass = NameOfBase(CONTENT_SCENE_TILE);
    for (size_t k = 0; k < m->terrain.tileNames.size(); ++k)
        m->terrain.tileNames[k] = k % 2 ? std::u16string(TERRAIN_SOLID_TILE) : grass;
    m->x0    = m->terrain.x0;
    m->y0    = m->terrain.y0;
    m->x1    = m->terrain.x1;
    m->y1    = m->terrain.y1;
    // Level 2: the ground and the models keep their lit materials (from
    // level 3 on the alternative ones draw the ground at full light).
    m->flags = 2u << 24;
    const float path[4] = {m->x0 + 96, m->y0 + 96, m->x1 - 96, m->y1 - 96};
    std::memcpy(m->pathRect, path, sizeof(path));
    std::memcpy(m->eye, CONTENT_SCENE_EYE, sizeof(m->eye));
    std::memcpy(m->target, CONTENT_SCENE_TARGET, sizeof(m->target));
    ContentEnvMakeScene(0xFFFF, &m->environment);
    m->groundOnly = true;
}

void ContentWriteMap(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    ContentMap m;
    if (arg == 1)
        ContentMapMakeSceneGround(rng, &m);
    else
        ContentMapMake(rng, &m);
    if (!m.path.startPoints.empty())
        m.path.expectedChecksum = ContentMapPathChecksum(m, rng);
    ContentMapWrite(m, CONTENT_MAP_FAULT_NONE, out);
}
