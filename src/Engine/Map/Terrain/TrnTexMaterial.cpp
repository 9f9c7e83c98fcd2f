// Chunk materials: phase 5 of the texture task turns the chunk's light map
// (and, at low detail, its blended ground) into textures and picks the
// material by display mode and by what the device can draw. Program and
// explicit-pass materials are tried once per terrain and kind; a kind the
// device refuses is not built again, and every fallback ends in a material
// needing no program of its own.
#include <algorithm>
#include <bit>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/TrnPriv.h"

namespace {

#include "Engine/Map/Terrain/TrnBuiltin.inc"

struct BuiltinData {
    const uint8_t* bytes;
    uint32_t       size;
};
template <size_t N>
constexpr BuiltinData Data(const uint8_t (&bytes)[N]) {
    return {bytes, uint32_t(N)};
}

// [high detail][alternative]
const BuiltinData s_plainData[2][2] = {{Data(kTrnLow), Data(kTrnLowAlt)}, {Data(kTrnHigh), Data(kTrnHighAlt)}};
const BuiltinData s_lightMapData[2][2] = {{Data(kTrnLowLightMap), Data(kTrnLowLightMapAlt)},
                                          {Data(kTrnHighLightMap), Data(kTrnHighLightMapAlt)}};
// [high detail]
const BuiltinData s_shineData[2]       = {Data(kTrnLowShine), Data(kTrnHighShine)};
const BuiltinData s_shineSimpleData[2] = {Data(kTrnLowShineSimple), Data(kTrnHighShineSimple)};
const BuiltinData s_programData[2]     = {Data(kTrnLowProgram), Data(kTrnHighProgram)};

const char* const s_programConstants[] = {"lightDiffusePlusAmbient"};
// Register c<i> of the shine passes is constant i.
const char* const s_shineConstants[] = {"trnShinyStrength", "trnShinyScale", "trnNScale"};

constexpr uint32_t LAYER_FLAGS_OVERLAY  = 0x980;
constexpr uint32_t LAYER_FLAGS_UNLIT    = 0x400180;
constexpr uint32_t LAYER_FLAGS_FALLBACK = 0x62;
constexpr uint32_t TEXOP_LOAD           = 0;
constexpr uint32_t TEXOP_BLEND          = 7;  // by the layer's alpha
constexpr uint32_t TEXOP_MODULATE       = 13;
constexpr uint32_t TEXOP_CURRENT        = GR_TEXOP_EMPTY;  // alpha left as it is
constexpr uint32_t FRAME_OPAQUE         = 0;
constexpr uint32_t FRAME_ADD            = 3;
// Stage arguments of explicit passes: the stage's texture, the vertex colour.
constexpr uint32_t STAGE_ARG_TEXTURE = 0x1;
constexpr uint32_t STAGE_ARG_DIFFUSE = 0x10;
// The coordinate set of generated eye vectors reflected about the normal.
constexpr int32_t COORDS_REFLECTED = -3;

constexpr uint32_t SHINE_FALLBACK_HIGH = 0xFF0000FF;
constexpr uint32_t SHINE_FALLBACK_LOW  = 0xFF8080FF;

uint32_t DeviceCaps() {
    return GrDeviceIsCreated() ? uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) : 0;
}

bool Has(uint32_t caps, uint32_t bits) {
    return (caps & bits) == bits;
}

void Close(HGrMaterial material) {
    HandleCloseOpt(HandleRecOf(material));
}

HGrMaterial FromData(const BuiltinData& data, uint32_t count, const HGrTexture* textures) {
    return GrMaterialCreateFromData(data.size, data.bytes, count, textures, 0, nullptr, 0);
}

// The first material of a kind goes to the device's test; a refusal closes
// it and rules the kind out for this terrain.
HGrMaterial Validated(TerrainTextureSet* set, TrnValidation kind, HGrMaterial material) {
    uint32_t& state = set->validation[kind];
    if (!material || !(state & 1))
        return material;
    if (GrDeviceIsCreated() && GrDeviceValidateMaterial(nullptr, material)) {
        state = 2;
        return material;
    }
    Close(material);
    state = 0;
    return nullptr;
}

// Passes of pixel programs (the plain ground, then any added shine) over
// the given textures, their coordinate sets as given.
HGrMaterial ProgramMaterial(const TerrainTextureSet* set, uint32_t passes, const BuiltinData* const* data,
                            const char* const* const* constants, const uint32_t* constantCounts,
                            const uint32_t* counts, const HGrTexture* textures, const int32_t* coords) {
    static const uint32_t frameBlend[2] = {FRAME_OPAQUE, FRAME_ADD};
    HGrMaterialProgram    programs[2]   = {};
    uint32_t              total         = 0;
    for (uint32_t p = 0; p < passes; ++p) {
        programs[p] = GrMaterialProgramCreate(0, data[p]->size, data[p]->bytes, constantCounts[p], constants[p]);
        total += counts[p];
    }
    HGrMaterial material = nullptr;
    if (std::all_of(programs, programs + passes, [](HGrMaterialProgram p) { return p != nullptr; })) {
        uint32_t flags[8];
        std::fill(flags, flags + total, set->layerFlags);
        material = GrMaterialCreateProgram(passes, programs, nullptr, counts, textures, flags, coords, nullptr,
                                           frameBlend, 0, GR_SORT_DEFAULT);
    }
    for (uint32_t p = 0; p < passes; ++p)
        HandleCloseOpt(HandleRecOf(programs[p]));
    return material;
}

HGrMaterial PlainProgram(const TerrainTextureSet* set, bool high, const HGrTexture* textures) {
    static const int32_t     highCoords[4] = {0, 1, 2, 3}, lowCoords[2] = {0, 0};
    const BuiltinData* const data[1]      = {&s_programData[high]};
    const char* const* const names[1]     = {s_programConstants};
    const uint32_t           nameCount[1] = {uint32_t(std::size(s_programConstants))};
    const uint32_t           count[1]     = {high ? 4u : 2u};
    return ProgramMaterial(set, 1, data, names, nameCount, count, textures, high ? highCoords : lowCoords);
}

// Layers over coordinate sets 0, 1, 2 (the atlas layers, or set 0 for the
// blended ground) and, for a top layer, the chunk's own set; a layer with a
// texture transform takes transform 0.
HGrMaterial Layers(bool high, uint32_t count, const HGrTexture* textures, const uint32_t* ops,
                   const uint32_t* flags) {
    int32_t coords[4], transforms[4];
    for (uint32_t i = 0; i < count; ++i) {
        coords[i]     = high ? int32_t(i) : 0;
        transforms[i] = flags[i] & GR_TEXFLAG_TRANSFORM ? 0 : -1;
    }
    return GrMaterialCreate(count, textures, ops, flags, coords, transforms, 0, GR_SORT_DEFAULT);
}

// The ground alone, its layers (or the blended ground) by their alpha.
HGrMaterial GroundLayers(const TerrainTextureSet* set, bool high, HGrTexture ground) {
    const HGrTexture textures[3] = {ground, ground, ground};
    const uint32_t   ops[3]      = {TEXOP_LOAD, TEXOP_BLEND, TEXOP_BLEND};
    const uint32_t   flag        = set->layerFlags + LAYER_FLAGS_FALLBACK;
    const uint32_t   flags[3]    = {flag, flag, flag};
    return Layers(high, high ? 3 : 1, textures, ops, flags);
}

// The ground (three atlas layers, or G) under the light map.
HGrMaterial PlainMaterial(TerrainTextureSet* set, bool high, HGrTexture ground, HGrTexture light) {
    const uint32_t   caps        = DeviceCaps();
    const HGrTexture textures[4] = {ground, ground, ground, light};
    const uint32_t   count       = high ? 4 : 2;
    const HGrTexture lowTextures[2] = {ground, light};
    const HGrTexture* used        = high ? textures : lowTextures;
    if (!(caps & TRN_CAPS_PROGRAMS))
        return FromData(s_plainData[high][set->altMaterials], count, used);
    // A kind the device refuses falls to the next, here and for every later chunk.
    const TrnValidation kind = high ? TRN_VALID_HIGH_PROGRAM : TRN_VALID_LOW_PROGRAM;
    if (set->validation[kind] && Has(caps, TRN_CAPS_PIXEL_PROGRAMS | TRN_CAPS_PROGRAM_EXTRA))
        if (HGrMaterial m = Validated(set, kind, PlainProgram(set, high, used)))
            return m;
    if (high && set->validation[TRN_VALID_HIGH_PASS])
        if (HGrMaterial m = Validated(set, TRN_VALID_HIGH_PASS, TerrainPassMaterial(set, ground)))
            return m;
    return GroundLayers(set, high, ground);
}

// The plain program with the shine pass added: over the ground layers (or
// G) and L, then S three times (when given) and E.
HGrMaterial ShinePrograms(const TerrainTextureSet* set, bool high, HGrTexture ground, HGrTexture light,
                          HGrTexture shine, HGrTexture environment) {
    HGrTexture    textures[8];
    int32_t       coords[8];
    uint32_t      n           = 0;
    const int32_t chunkCoords = high ? 3 : 0;  // the light map's: across the chunk
    for (uint32_t i = 0; i < (high ? 3u : 1u); ++i) {
        coords[n]     = int32_t(i);
        textures[n++] = ground;
    }
    coords[n]     = chunkCoords;
    textures[n++] = light;
    const uint32_t plain = n;
    for (uint32_t i = 0; shine && i < 3; ++i) {
        coords[n]     = chunkCoords;
        textures[n++] = shine;
    }
    coords[n]     = COORDS_REFLECTED;
    textures[n++] = environment;
    static const BuiltinData shinePass = Data(kTrnShineProgram), simplePass = Data(kTrnShineSimpleProgram);
    const BuiltinData* const data[2]      = {&s_programData[high], shine ? &shinePass : &simplePass};
    const char* const* const names[2]     = {s_programConstants, s_shineConstants};
    const uint32_t           nameCount[2] = {uint32_t(std::size(s_programConstants)),
                                             shine ? uint32_t(std::size(s_shineConstants)) : 1u};
    const uint32_t           counts[2]    = {plain, n - plain};
    return ProgramMaterial(set, 2, data, names, nameCount, counts, textures, coords);
}

// Shine over the ground, or null when the device or the map cannot give it.
HGrMaterial ShineMaterial(TerrainTextureSet* set, bool high, HGrTexture ground, HGrTexture light,
                          HGrTexture environment) {
    const uint32_t caps     = DeviceCaps();
    const bool     programs = caps & TRN_CAPS_PROGRAMS;
    if (!environment || !Has(caps, TRN_CAPS_SHINE | TRN_CAPS_PIXEL_PROGRAMS))
        return nullptr;
    HGrTexture textures[6];
    uint32_t   n = 0;
    for (uint32_t i = 0; i < (high ? 3u : 1u); ++i)
        textures[n++] = ground;
    textures[n++] = light;
    if (set->quality > 2) {
        if (!set->shineTexture)
            set->shineTexture = GrBuildColorTexture(high ? SHINE_FALLBACK_HIGH : SHINE_FALLBACK_LOW);
        HGrMaterial m = nullptr;
        if (programs) {
            m = ShinePrograms(set, high, ground, light, set->shineTexture, environment);
        } else {
            HGrTexture full[6];
            std::copy(textures, textures + n, full);
            full[n]     = set->shineTexture;
            full[n + 1] = environment;
            m           = FromData(s_shineData[high], n + 2, full);
        }
        if (m)
            return m;
    }
    if (programs)
        return ShinePrograms(set, high, ground, light, nullptr, environment);
    textures[n++] = environment;
    return FromData(s_shineSimpleData[high], n, textures);
}

bool ShineApplies(const TerrainTextureSet* set, const TerrainChunk* chunk) {
    return set->shineStrength != 0.0f && !(set->shineHeight < -chunk->heightMin);
}

}  // namespace

HGrMaterial TerrainPassMaterial(const TerrainTextureSet* set, HGrTexture atlas) {
    const uint32_t   bufferOp[1]   = {FRAME_OPAQUE};
    const uint32_t   stageCount[1] = {4};
    const HGrTexture textures[4]   = {atlas, atlas, atlas, nullptr};
    const uint32_t   args[4]       = {STAGE_ARG_TEXTURE, STAGE_ARG_TEXTURE, STAGE_ARG_TEXTURE, STAGE_ARG_DIFFUSE};
    const uint32_t   colorOps[4]   = {TEXOP_LOAD, TEXOP_BLEND, TEXOP_BLEND, TEXOP_MODULATE};
    const uint32_t   alphaOps[4]   = {TEXOP_CURRENT, TEXOP_CURRENT, TEXOP_CURRENT, TEXOP_CURRENT};
    const uint32_t   flags[4]      = {set->layerFlags, set->layerFlags, set->layerFlags, 0};
    const int32_t    coords[4]     = {0, 1, 2, -1};
    return GrMaterialCreatePasses(1, bufferOp, stageCount, 4, textures, args, colorOps, alphaOps, flags, coords,
                                  nullptr, 0, GR_SORT_DEFAULT);
}

HGrMaterial TerrainChunkMaterial(CTerrain* terrain, TerrainChunk* chunk, bool high, HGrTexture ground,
                                 HGrTexture light) {
    TerrainTextureSet* set = &terrain->textures;
    auto               shine = [&]() -> HGrMaterial {
        HGrTexture environment = MapGetCubeMapTexture(Vec3{chunk->origin.x, chunk->origin.y, chunk->heightMin});
        return ShineMaterial(set, high, ground, light, environment);
    };
    // The ground with a layer over it by that layer's alpha.
    auto topped = [&](HGrTexture top, uint32_t topFlags) {
        const HGrTexture textures[4] = {ground, ground, ground, top};
        const uint32_t   ops[4]      = {TEXOP_LOAD, TEXOP_BLEND, TEXOP_BLEND, TEXOP_BLEND};
        const uint32_t   flags[4]    = {set->layerFlags, set->layerFlags, set->layerFlags, topFlags};
        if (high)
            return Layers(true, 4, textures, ops, flags);
        const HGrTexture lowTextures[2] = {ground, top};
        const uint32_t   lowOps[2]      = {TEXOP_LOAD, TEXOP_BLEND};
        const uint32_t   lowFlags[2]    = {set->layerFlags, topFlags};
        return Layers(false, 2, lowTextures, lowOps, lowFlags);
    };
    switch (set->m_displayMode) {
        case 0:
            if (ShineApplies(set, chunk))
                if (HGrMaterial m = shine())
                    return m;
            return PlainMaterial(set, high, ground, light);
        case 1:
            // Without an overlay picture the ground shows as in mode 0.
            if (!set->m_overlayTexture)
                return PlainMaterial(set, high, ground, light);
            return topped(set->m_overlayTexture, LAYER_FLAGS_OVERLAY);
        case 2:
            if (!ShineApplies(set, chunk))
                return PlainMaterial(set, high, ground, light);
            return topped(set->unlitTexture, LAYER_FLAGS_UNLIT);
        case 3:
            return topped(set->unlitTexture, LAYER_FLAGS_UNLIT);
        case 4: {
            const HGrTexture textures[4] = {ground, ground, ground, light};
            const HGrTexture lowTextures[2] = {ground, light};
            return FromData(s_lightMapData[high][set->altMaterials], high ? 4 : 2, high ? textures : lowTextures);
        }
        default:
            NO_VALID_CASE(m_displayMode);
    }
}

namespace {

HGrTexture AtlasTexture(TerrainTextureSet* set) {
    return TerrainAtlasGetTexture(set);
}
ImgBits* LowResBuffer(TerrainTextureSet* set) {
    return &set->tileStore.m_loResBuffer;
}

HGrTexture TakeImage(ImgBits* bits, EGrFormat format, uint32_t side, uint32_t levels) {
    if (!bits || !*bits)
        return nullptr;
    HGrTexture texture = GrTextureCreate(*bits, format, Coord2u{side, side}, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
    *bits              = nullptr;
    return texture;
}

// The chunk keeps its own references to the light map and the material.
void HandOver(TerrainChunk* chunk, HGrTexture light, HGrMaterial material) {
    ChunkSetTexture(chunk, light);
    if (material)
        ChunkSetMaterial(chunk, material);
    HandleCloseOpt(HandleRecOf(light));
    Close(material);
}

}  // namespace

bool TerrainTexturesFinishHigh(CTerrain* terrain, TerrainChunk* chunk, int64_t* budget) {
    ASSERTMSG(chunk->textureLevel == 0, "level == 0");
    if (*budget < 500)
        return false;
    *budget -= 500;
    TerrainTextureSet* set   = &terrain->textures;
    HGrTexture         light = TakeImage(&set->m_lightMap, GR_FORMAT_DXT5, 256, 9);
    ASSERTMSG(light, "m_lightMap");
    HGrTexture  atlas    = AtlasTexture(set);
    HGrMaterial material = atlas ? TerrainChunkMaterial(terrain, chunk, true, atlas, light) : nullptr;
    HandOver(chunk, light, material);
    return true;
}

bool TerrainTexturesFinishLow(CTerrain* terrain, TerrainChunk* chunk, int64_t* budget) {
    static const int64_t s_cost[4] = {1300, 900, 90, 50};
    const uint32_t       level     = uint32_t(chunk->textureLevel);
    ASSERTMSG(level < 4, "level < 4");
    const int64_t cost = s_cost[level];
    if (*budget < std::min<int64_t>(cost, 1000))
        return false;
    *budget -= cost;
    TerrainTextureSet* set        = &terrain->textures;
    const uint32_t     groundSide = 1024u >> level;
    const uint32_t     levels     = uint32_t(std::bit_width(groundSide));
    HGrTexture         ground     = TakeImage(LowResBuffer(set), GR_FORMAT_DXT1, groundSide, levels);
    HGrTexture         light      = TakeImage(&set->m_lightMap, GR_FORMAT_DXT5, groundSide / 4, levels - 2);
    ASSERTMSG(light, "m_lightMap");
    HGrMaterial material = ground ? TerrainChunkMaterial(terrain, chunk, false, ground, light) : nullptr;
    HandOver(chunk, light, material);
    HandleCloseOpt(HandleRecOf(ground));
    return true;
}
