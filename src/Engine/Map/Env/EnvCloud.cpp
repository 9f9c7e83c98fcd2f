/*
 * Draws cloud layers from a weighted selection of environment records. Terrain heights are first
 * baked into alpha textures kept by cloud altitude; that step ends in an invalidation, so the next
 * update builds models against the new textures. In a frame, weights are added and normalised,
 * then EnvCloudUpdate trims the selection, rebuilds the models if needed and advances the scroll,
 * and EnvCloudRender sets transforms and fade and adds the models to the caller's list. Update and
 * render share the built selection, which tells which model belongs to which entry.
 */
#include "Engine/Map/Env/EnvCloud.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/TileGrid.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Terrain/TrnMap.h"

namespace {

constexpr float    CLOUD_PI           = 3.14159265358979f;
constexpr uint32_t CLOUD_FVF          = 0x109;
constexpr uint32_t CLOUD_RENDER_GROUP = 4;
constexpr uint32_t CLOUD_SORT_ORDER   = 8;
constexpr uint32_t CLOUD_MATERIAL_FLAGS = 0xC0;

// Smallest power of two not below v: 192 gives 256, 256 stays 256 and 0 gives 1. v may be at most
// 0x80000000, the largest power p can hold.
uint32_t NextPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// The texture takes over the DXT5 bits, so they are not freed here. A terrain too small for an
// image gives null, and its layers then draw without terrain alpha.
HGrTexture BuildAlphaTexture(const CTerrain* terrain, float altitude, float thickness) {
    Coord2u dims;
    ImgBits bits = EnvCloudBuildAlphaImage(terrain, altitude, thickness, &dims);
    return bits ? GrTextureCreate(bits, GR_FORMAT_DXT5, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP) : nullptr;
}

// Slots fill from the front and are keyed by altitude alone, so the first record at an altitude
// also decides the thickness for later records at that height. A failed build leaves the slot's
// texture null, and the next record tries the same slot again.
void AddAlpha(EnvCloudLayers* layers, const EnvRecord& r, const CTerrain* terrain) {
    if (!(r.flags & ENV_FLAG_CLOUD) || !r.v.cloudTexture || r.v.cloudThickness == 0)
        return;
    for (uint32_t i = 0; i < ENV_CLOUD_ALPHA_SLOTS; ++i) {
        // The texture is tested as well because an empty slot holds altitude 0, which must not
        // count as a match. Exact comparison works since both sides are plain copies of a record's
        // altitude; BuildModels searches the same way.
        if (layers->alphaTextures[i] && layers->alphaAltitudes[i] == r.v.cloudAltitude)
            return;
        if (!layers->alphaTextures[i]) {
            layers->alphaAltitudes[i] = r.v.cloudAltitude;
            layers->alphaTextures[i]  = BuildAlphaTexture(terrain, r.v.cloudAltitude, r.v.cloudThickness);
            return;
        }
    }
    LogMsg(LOG_PERF, "Maps can have a maximum of %d cloud alpha textures.", int(ENV_CLOUD_ALPHA_SLOTS));
}

// Stage 0 samples the cloud through texture transform 0 and stage 1 the terrain alpha through
// transform 1, the two indices EnvCloudRender fills. The last stage has neither texture nor
// transform.
HGrMaterial AlphaMaterial(HGrTexture cloud, HGrTexture alpha) {
    const uint32_t   bufferOp = 7, stages = 3;
    const HGrTexture textures[3] = {cloud, alpha, nullptr};
    const uint32_t   argMask[3] = {0x23, 0x3, 0x8}, colorOp[3] = {0xD, 0xD, 0x10}, alphaOp[3] = {0xD, 0xD, 0xD};
    const uint32_t   texFlags[3] = {0xE00, 0x980, 0};
    const int32_t    texArray[3] = {0, 0, 0}, texTransform[3] = {0, 1, -1};
    return GrMaterialCreatePasses(1, &bufferOp, &stages, stages, textures, argMask, colorOp, alphaOp, texFlags,
                                  texArray, texTransform, CLOUD_MATERIAL_FLAGS, CLOUD_SORT_ORDER);
}

// Has no transform 1, so that one must not be set on a model using this material; hasAlpha records
// which kind a model got.
HGrMaterial PlainMaterial(HGrTexture cloud) {
    const uint32_t   bufferOp = 7, stages = 2;
    const HGrTexture textures[2] = {cloud, nullptr};
    const uint32_t   argMask[2] = {0x23, 0x8}, colorOp[2] = {0xD, 0x10}, alphaOp[2] = {0xD, 0xD};
    const uint32_t   texFlags[2] = {0xE00, 0};
    const int32_t    texArray[2] = {0, 0}, texTransform[2] = {0, -1};
    return GrMaterialCreatePasses(1, &bufferOp, &stages, stages, textures, argMask, colorOp, alphaOp, texFlags,
                                  texArray, texTransform, CLOUD_MATERIAL_FLAGS, CLOUD_SORT_ORDER);
}

void BuildDisc(EnvCloudLayers* layers) {
    auto* vertices = static_cast<EnvCloudVertex*>(MEMALLOC(sizeof(EnvCloudVertex) * ENV_CLOUD_VERTICES, 0));
    auto* indices  = static_cast<uint16_t*>(MEMALLOC(sizeof(uint16_t) * ENV_CLOUD_INDICES, 0));
    EnvCloudBuildDiscData(vertices, indices);
    // The ownership flags hand both arrays to the geoset, so they must not be freed here.
    layers->disc = GrGeosetCreate(ENV_CLOUD_VERTICES, CLOUD_FVF, vertices, ENV_CLOUD_INDICES, indices,
                                  GR_GEOSET_OWN_INDICES | GR_GEOSET_OWN_VERTICES);
}

// The models share one disc, which is made on first use and lives until EnvCloudFree. Old models
// are closed after the new ones exist, so anything both sets use keeps a reference throughout.
void BuildModels(EnvCloudLayers* layers) {
    if (!layers->disc)
        BuildDisc(layers);
    HGrModel old[ENV_CLOUD_MAX_LAYERS];
    for (uint32_t i = 0; i < ENV_CLOUD_MAX_LAYERS; ++i) {
        old[i]              = layers->models[i];
        layers->models[i]   = nullptr;
        layers->hasAlpha[i] = false;
    }
    const uint32_t n = std::min(layers->select.Count(), ENV_CLOUD_MAX_LAYERS);
    for (uint32_t i = 0; i < n; ++i) {
        const EnvValues& r = EnvKeyValues(layers->owner, layers->select[i].key);
        // The model stays null here and EnvCloudRender skips it, while later entries keep their
        // own index.
        if (!r.cloudTexture)
            continue;
        HGrTexture cloud = GrTextureCreateFromFile(r.cloudTexture, 0);
        HGrTexture alpha = nullptr;
        // This handle is borrowed from its slot, so unlike cloud it is not closed below.
        for (uint32_t s = 0; s < ENV_CLOUD_ALPHA_SLOTS && !alpha; ++s)
            if (layers->alphaTextures[s] && layers->alphaAltitudes[s] == r.cloudAltitude)
                alpha = layers->alphaTextures[s];
        HGrMaterial material = nullptr;
        if (alpha) {
            // The terrain material is kept if a device exists and accepts it. Otherwise closing it
            // has to leave the handle null, because the next test then picks the plain material.
            material = AlphaMaterial(cloud, alpha);
            if (material && GrDeviceIsCreated() && GrDeviceValidateMaterial(nullptr, material))
                layers->hasAlpha[i] = true;
            else
                EnvCloseHandle(&material);
        }
        if (!material)
            material = PlainMaterial(cloud);
        EnvCloseHandle(&cloud);
        HGrGeometry geometry = GrGeometryOf(layers->disc);
        layers->models[i]    = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        EnvCloseHandle(&material);
        GrModelSetRenderGroup(layers->models[i], CLOUD_RENDER_GROUP);
    }
    for (HGrModel& m : old)
        EnvCloseHandle(&m);
}

// Goes through the shared texture stack to set the model's own transform; the push and pop leave
// the caller's matrix as it was. The fourth entry of a row is its offset.
void SetTextureRows(HGrModel model, uint32_t index, const float row0[4], const float row1[4]) {
    const float zero[4] = {0, 0, 0, 0};
    GrMatrix    m;
    GrMatrixSetRows(&m, row0, row1, zero);
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransSetMatrix(GR_TRANSFORM_TEXTURE, &m);
    GrModelSetLayerTransform(model, index);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

}  // namespace

void EnvCloudBuildDiscData(EnvCloudVertex vertices[ENV_CLOUD_VERTICES], uint16_t indices[ENV_CLOUD_INDICES]) {
    vertices[0] = {0, 0, 0, 0xFFFFFFFF, 0, 0};
    for (uint32_t k = 0; k < ENV_CLOUD_RINGS; ++k) {
        // Radius and texture coordinates grow evenly with f while alpha falls with its square:
        // ring 0 lies on the centre at 255, ring 3 has f = 0.5 and alpha 191, and ring 6 is the
        // rim at 0, which hides the disc's edge.
        const float    f     = float(k) / 6;
        const uint32_t alpha = uint32_t((1 - f * f) * 255);
        for (uint32_t i = 0; i < ENV_CLOUD_RING_VERTICES; ++i) {
            // Dividing by 23 puts vertex 23 a full turn round, on top of vertex 0, so the bands
            // below need no wrapping quad.
            const float a = 2 * CLOUD_PI * float(i) / 23;
            const float c = std::cos(a), s = std::sin(a);
            vertices[1 + k * ENV_CLOUD_RING_VERTICES + i] = {ENV_CLOUD_DISC_RADIUS * f * c,
                                                             ENV_CLOUD_DISC_RADIUS * f * s,
                                                             0,
                                                             alpha << 24 | 0xFFFFFF,
                                                             0.5f * f * c,
                                                             0.5f * f * s};
        }
    }
    // The fan has 24 triangles, the last closing from 24 back to 1, which is 72 indices. Six bands
    // of 23 quads add 828, making the 900 checked at the end.
    uint32_t n = 0;
    for (uint32_t i = 0; i < 23; ++i) {
        indices[n++] = 0;
        indices[n++] = uint16_t(i + 1);
        indices[n++] = uint16_t(i + 2);
    }
    indices[n++] = 0, indices[n++] = 24, indices[n++] = 1;
    for (uint32_t k = 0; k + 1 < ENV_CLOUD_RINGS; ++k)
        for (uint32_t i = 0; i < 23; ++i) {
            // a and b are neighbours on the inner ring, a2 and b2 the matching vertices 24 further
            // on. The first quad uses 1, 2, 25 and 26.
            const uint16_t a = uint16_t(1 + 24 * k + i), b = uint16_t(a + 1);
            const uint16_t a2 = uint16_t(a + 24), b2 = uint16_t(b + 24);
            const uint16_t tri[6] = {a, b2, b, a, a2, b2};
            for (uint16_t x : tri)
                indices[n++] = x;
        }
    ASSERTMSG(n == ENV_CLOUD_INDICES, "n == ENV_CLOUD_INDICES");
}

ImgBits EnvCloudBuildAlphaImage(const CTerrain* terrain, float A, float thickness, Coord2u* dims) {
    const TrnRect rect = TerrainGetHeightRect(terrain);
    // The far corner serves as the size and heights are read back in rows of W, so the rectangle
    // has to start at zero.
    const uint32_t W = rect.x1, H = rect.y1;
    const uint32_t w = NextPowerOfTwo(W) / 2, h = NextPowerOfTwo(H) / 2;
    // DXT5 stores blocks of 4 by 4 texels. *dims is left untouched on this exit.
    if (w < 4 || h < 4)
        return nullptr;
    std::vector<float>   heights(size_t(W) * H);
    TTileGridIter<float> it;
    TerrainMapHeightIter(&it, terrain, rect);
    for (float* to = heights.data(); !it.Done(); TileGridIterNext(&it))
        *to++ = *it.cell;

    *dims           = {w, h};
    ImgBits argb    = GrImageAlloc(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    auto*   texels  = reinterpret_cast<uint32_t*>(argb[0]);
    // Alpha falls evenly from L up to the altitude. With A = 1000 and thickness 0.1, T is 200 and
    // L is 800: ground up to 800 keeps alpha 1, 900 gives 0.5 and byte 127, and 1000 or more gives
    // 0. T is a divisor, and AddAlpha turns away a zero thickness.
    const float T = 2 * thickness * A, L = A - T;
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i) {
            // Picks the nearest lower sample, with the product widened so it cannot overflow. For
            // W = 192 and w = 128, texel 127 reads column 190.
            const uint32_t sx = uint32_t(uint64_t(i) * W / w), sy = uint32_t(uint64_t(j) * H / h);
            const float    t  = -heights[size_t(sy) * W + sx];
            float          alpha = 1;
            if (t > L)
                alpha = std::max(1 - (t - L) / T, 0.0f);
            texels[size_t(j) * w + i] = uint32_t(alpha * 255) << 24 | 0xFFFFFF;
        }
    ImgBits dxt = GrImageAlloc(GR_FORMAT_DXT5, dims, 1, nullptr);
    GrImageBlt(dxt, nullptr, GR_FORMAT_DXT5, argb, nullptr, GR_FORMAT_ARGB_8888, dims, 1, 0);
    GrImageFree(argb);
    return dxt;
}

void EnvCloudInit(EnvCloudLayers* layers, CEnvironment* owner) {
    layers->owner     = owner;
    layers->selectKey = ENV_CLOUD_KEY_INVALID;
    layers->built     = {};
}

// Owner and scroll survive. A later update can rebuild disc and models, but the alpha textures
// need EnvCloudBuildAllAlpha.
void EnvCloudFree(EnvCloudLayers* layers) {
    for (HGrTexture& t : layers->alphaTextures)
        EnvCloseHandle(&t);
    for (HGrModel& m : layers->models)
        EnvCloseHandle(&m);
    EnvCloseHandle(&layers->disc);
    layers->select.Clear();
    EnvCloudInvalidate(layers);
}

void EnvCloudBuildAllAlpha(EnvCloudLayers* layers, const CTerrain* terrain) {
    for (uint32_t i = 0; i < ENV_CLOUD_ALPHA_SLOTS; ++i) {
        layers->alphaAltitudes[i] = 0;
        EnvCloseHandle(&layers->alphaTextures[i]);
    }
    const CEnvironment* env = layers->owner;
    // The base goes first so that it gets a slot before the other records can use them up.
    AddAlpha(layers, env->base, terrain);
    for (const EnvRecord* r : env->envArray)
        AddAlpha(layers, *r, terrain);
    EnvCloudInvalidate(layers);
}

void EnvCloudAddWeight(EnvCloudLayers* layers, int32_t key, float weight) {
    EnvSelectAdd(&layers->select, key, weight);
}

void EnvCloudNormalize(EnvCloudLayers* layers, float total) {
    EnvSelectNormalize(&layers->select, total);
}

void EnvCloudInvalidate(EnvCloudLayers* layers) {
    layers->selectKey = ENV_CLOUD_KEY_INVALID;
    layers->built     = {};
}

int32_t EnvCloudSelectKey(const EnvCloudLayers* layers) {
    return EnvSelectPackKey(layers->select);
}

// A camera at z = -1000 is 250 above a layer at 750, so d is 0.5 and, with opacity and weight 1,
// the result is 63. At the layer's own height it is 0, and from 500 away the distance no longer
// dims it. Opacity times weight must stay within 0 to 1 for the result to fit a byte.
uint32_t EnvCloudFadeAlpha(float cameraZ, float altitude, float opacity, float weight) {
    const float d = std::min(std::fabs(-cameraZ - altitude) / ENV_CLOUD_FADE_DISTANCE, 1.0f);
    return uint32_t(d * d * opacity * weight * 255);
}

void EnvCloudUpdate(EnvCloudLayers* layers, float elapsed, const Vec3& wind) {
    TArray<EnvCloudSelect>& sel = layers->select;
    // Trimming comes first because the trimmed list is what gets compared and built.
    // EnvSelectKeepBuilt stands on the left of the test so that it runs even when the key is
    // invalid.
    EnvSelectTrim(&sel);
    // After an invalidation the models are rebuilt even for the same entries.
    if (!EnvSelectKeepBuilt(&layers->built, sel) || layers->selectKey == ENV_CLOUD_KEY_INVALID) {
        layers->selectKey = EnvCloudSelectKey(layers);
        BuildModels(layers);
    }
    // Blending the speeds by weight avoids a jump when records change. A blended speed of 2,
    // elapsed 0.5 and wind 3 add 0.03 to the scroll.
    float s = 0;
    for (const EnvCloudSelect& e : sel)
        s += EnvKeyValues(layers->owner, e.key).cloudSpeed * e.weight;
    layers->scroll.x += s * elapsed * wind.x * 0.01f;
    layers->scroll.y += s * elapsed * wind.y * 0.01f;
}

void EnvCloudRender(EnvCloudLayers* layers, const Vec3& c, TArray<HGrModel>* list) {
    const uint32_t n = std::min(layers->select.Count(), ENV_CLOUD_MAX_LAYERS);
    for (uint32_t i = 0; i < n; ++i) {
        // Entries whose weights crossed keep the models built for them.
        const uint32_t   slot  = EnvSelectBuiltSlot(layers->built, layers->select[i].key);
        const EnvValues& r     = EnvKeyValues(layers->owner, layers->select[i].key);
        HGrModel         model = layers->models[slot];
        if (!r.cloudTexture || !model)
            continue;
        const float S = r.cloudTexScale;
        // u reaches 0.5 at the disc's radius of 28072, hence one unit per 56144. Adding the camera
        // position in that unit ties the pattern to the world instead of the camera.
        const float row0[4] = {S, 0, 0, (c.x / ENV_CLOUD_TEXTURE_SPAN + layers->scroll.x) * S};
        const float row1[4] = {0, S, 0, (c.y / ENV_CLOUD_TEXTURE_SPAN + layers->scroll.y) * S};
        SetTextureRows(model, 0, row0, row1);
        if (layers->hasAlpha[slot]) {
            const Rect& m = layers->owner->mapRect;
            const float dx = m.x1 - m.x0, dy = m.y1 - m.y0;
            // u and v times the span are offsets from the camera, so these rows take the map
            // rectangle to 0..1. v is flipped: m.y0 gives 1 and m.y1 gives 0.
            const float a0[4] = {ENV_CLOUD_TEXTURE_SPAN / dx, 0, 0, (c.x - m.x0) / dx};
            const float a1[4] = {0, -ENV_CLOUD_TEXTURE_SPAN / dy, 0, 1 - (c.y - m.y0) / dy};
            SetTextureRows(model, 1, a0, a1);
        }
        const uint32_t alpha = EnvCloudFadeAlpha(c.z, r.cloudAltitude, r.cloudOpacity, layers->select[i].weight);
        if (alpha == 0)
            return;  // the later entries wait for the next frame too
        const ColorArgb color = alpha << 24 | 0xFFFFFF;
        GrModelSetSubmodelColor(model, 0, &color);
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        const Vec3 lift = {0, 0, -r.cloudAltitude};
        GrTransTranslate(GR_TRANSFORM_WORLD, &lift);
        GrModelSetTransform(model, 0);
        GrTransPop(GR_TRANSFORM_WORLD, 1);
        list->Add(model);
    }
}
