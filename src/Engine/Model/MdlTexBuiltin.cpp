/*
 * Builds a fixed set of solid-colour textures, the materials on them and a glow program, hands
 * them out by index, and turns layered model data into device materials. Handles live in s_state
 * from MdlTexInit to MdlTexShutdown, beside two switches that other calls read.
 * MdlMtlCreatePixelShader chooses by device caps between the glow program, a prebuilt material
 * image and plain passes. The pass route runs through MdlMtlCreateExplicitPass, which lays out the
 * stages, and MdlMtlCreatePasses, which checks coordinate sets and validates the result.
 */
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/Amet/Amet.h"
#include "Engine/Model/MdlMtl.h"
#include "Engine/Model/MdlTex.h"

namespace {

#include "Engine/Model/MdlBuiltin.inc"

// One row describes a material of a single texture; op and texFlags are passed by address as
// arrays of one element.
struct BuiltinMtlDef {
    MdlBuiltinTex tex;
    uint32_t      op, texFlags, flags;
};
// Row order must match MdlBuiltinMtl, because MdlTexInit stores row i at materials[i] and
// MdlMtlGetBuiltin indexes by the enum value.
const BuiltinMtlDef kMtls[MDL_BUILTIN_MTLS] = {
    {MDL_TEX_RED, 0, 0, 0x80},
    {MDL_TEX_GREEN, 0, 0, 0x80},
    {MDL_TEX_WHITE, 0, 0, 0x80},
    {MDL_TEX_WHITE, 0, 0x400000, 0x80},
    {MDL_TEX_WHITE, 0, 0x400062, 0x80},
    {MDL_TEX_TRANSLUCENT_RED, 7, 0, 0x80},
    {MDL_TEX_TRANSLUCENT_GREEN, 7, 0, 0x80},
    {MDL_TEX_TRANSLUCENT_BLUE, 7, 0, 0x80},
    {MDL_TEX_WHITE, 7, 0x1A, 0},
};

const char* const kProgramConstants[] = {
    "grConstColor", "mdlGlowExtrude", "grCamera",     "mdlGlowAnim",  "mdlGlowColor", "grZhot",
    "grViewProjT0", "grViewProjT1",   "grViewProjT2", "grViewProjT3", "grOne",        "grHalf",
};

// The handles are null outside the span from MdlTexInit to MdlTexShutdown. The two switches do not
// depend on that span and keep their values across a shutdown.
struct State {
    bool               initialized = false;
    HGrTexture         textures[MDL_BUILTIN_TEXS]{};
    HGrMaterial        materials[MDL_BUILTIN_MTLS]{};
    HGrMaterialProgram glowProgram = nullptr;
    uint32_t           altMaterials = 0;
    // A signed count of nested requests, not a flag; see ModelForceMaterialsReady.
    int32_t            forceReady   = 0;
};
State s_state;

}  // namespace

// Indexed by MdlBuiltinTex, so a reordered entry changes the colour of each material whose kMtls
// row names that texture.
const uint32_t MDL_BUILTIN_TEX_COLORS[MDL_BUILTIN_TEXS] = {
    0x00000000, 0xFFA0A0A0, 0xFFC8C8C8, 0xFF003000, 0xFF300000, 0xFFFFFFFF,
    0x99000000, 0x60FF0000, 0x6000FF00, 0x600000FF, 0xFFFF0000, 0xFF00FF00,
};

// Textures are made before materials, which take their handles. The initialized flag is set last,
// so the getters assert until the whole set exists.
void MdlTexInit() {
    ASSERTMSG(!s_state.initialized, "!s_texInitialized");
    for (uint32_t i = 0; i < MDL_BUILTIN_TEXS; ++i)
        s_state.textures[i] = GrBuildColorTexture(MDL_BUILTIN_TEX_COLORS[i]);
    for (uint32_t i = 0; i < MDL_BUILTIN_MTLS; ++i) {
        const BuiltinMtlDef& d = kMtls[i];
        s_state.materials[i]   = GrMaterialCreate(1, &s_state.textures[d.tex], &d.op, &d.texFlags, nullptr,
                                                  nullptr, d.flags, GR_SORT_DEFAULT);
    }
    s_state.glowProgram = GrMaterialProgramCreate(0, sizeof(kMdlGlowProgram), kMdlGlowProgram,
                                                  uint32_t(std::size(kProgramConstants)), kProgramConstants);
    s_state.initialized = true;
}

bool MdlTexIsInitialized() {
    return s_state.initialized;
}

// Materials are closed before the textures they were built on. Handles are nulled and the flag
// cleared, so a second call skips this block and MdlTexInit may run again.
void MdlTexShutdown() {
    if (s_state.initialized) {
        for (HGrMaterial& m : s_state.materials)
            HandleClose(HandleRecOf(m)), m = nullptr;
        for (HGrTexture& t : s_state.textures)
            HandleClose(HandleRecOf(t)), t = nullptr;
        HandleClose(HandleRecOf(s_state.glowProgram));
        s_state.glowProgram = nullptr;
        s_state.initialized = false;
    }
    // Outside the test above: the effect tables and the material cache are emptied even when the
    // built-in set was not created.
    ModelEffectsFree(ModelEffectsGetTable(false));
    ModelEffectsFree(ModelEffectsGetTable(true));
    MdlMtlCachePurge();
}

// The handle is borrowed and stays owned by s_state; a caller that keeps or closes one needs its
// own duplicate.
HGrTexture MdlTexGetBuiltin(MdlBuiltinTex tex) {
    ASSERTMSG(s_state.initialized && tex < MDL_BUILTIN_TEXS, "s_texInitialized");
    return s_state.textures[tex];
}

HGrMaterial MdlMtlGetBuiltin(MdlBuiltinMtl mtl) {
    ASSERTMSG(s_state.initialized && mtl < MDL_BUILTIN_MTLS, "s_texInitialized");
    return s_state.materials[mtl];
}

// Gives the caller a handle of its own to close, leaving the one in s_state untouched.
HGrMaterial MdlMtlDuplicateBuiltin(MdlBuiltinMtl mtl) {
    return reinterpret_cast<HGrMaterial>(HandleDuplicate(HandleRecOf(MdlMtlGetBuiltin(mtl))));
}

HGrMaterialProgram MdlMtlGetGlowProgram() {
    ASSERTMSG(s_state.initialized, "s_texInitialized");
    return s_state.glowProgram;
}

void MdlMtlGetImpostorFile(const uint8_t** data, uint32_t* bytes) {
    *data  = kMdlImpostor;
    *bytes = uint32_t(sizeof(kMdlImpostor));
}

// ---- Switches -----------------------------------------------------------------------

void ModelSetAltMaterials(uint32_t on) {
    // Cached materials were built under the old setting, so a change drops them; setting the same
    // value again keeps the cache.
    if (on != s_state.altMaterials)
        MdlMtlCachePurge();
    s_state.altMaterials = on;
}

uint32_t ModelGetAltMaterials() {
    return s_state.altMaterials;
}

// Nonzero adds a request and zero takes one back, so calls must come in pairs for the count to
// return to 0.
void ModelForceMaterialsReady(uint32_t increment) {
    s_state.forceReady += increment ? 1 : -1;
}

int32_t ModelGetForceMaterialsReady() {
    return s_state.forceReady;
}

// ---- Material variants ----------------------------------------------------------------

uint32_t MdlMtlDeviceCaps() {
    // Without a device the caps are 0, which sends MdlMtlCreatePixelShader to explicit passes.
    return GrDeviceIsCreated() ? uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) : 0;
}

// Takes over a material that fails: its handle is closed and the caller's variable nulled. With no
// device created nothing can pass, so the material is closed then too.
bool MdlMtlValidate(HGrMaterial* material) {
    if (!*material)
        return false;
    if (GrDeviceIsCreated() && GrDeviceValidateMaterial(nullptr, *material))
        return true;
    HandleClose(HandleRecOf(*material));
    *material = nullptr;
    return false;
}

HGrMaterial MdlMtlCreateLayers(uint32_t count, const HGrTexture textures[], const uint32_t texOp[],
                               const uint32_t texFlags[], const int32_t texArray[], const int32_t transforms[],
                               uint32_t flags, uint32_t sortOrder) {
    // Holds the changed flags because the caller's array is const; declared outside the block
    // since texFlags points to it until the create call.
    uint32_t adjusted[MDL_MAX_STAGES];
    if (s_state.altMaterials && texFlags) {
        ASSERT(count <= MDL_MAX_STAGES);
        for (uint32_t i = 0; i < count; ++i) {
            adjusted[i] = texFlags[i];
            // Needs both 0x20 and 0x2. With 0x62 the test holds and the stage becomes 0x64, while
            // 0x20 alone stays as it is. One such stage is enough to set 0x2000 on the whole
            // material.
            if ((adjusted[i] & 0x22) == 0x22) {
                adjusted[i] = (adjusted[i] & ~0x2u) | 0x4;
                flags |= 0x2000;
            }
        }
        texFlags = adjusted;
    }
    return GrMaterialCreate(count, textures, texOp, texFlags, texArray, transforms, flags, sortOrder);
}

HGrMaterial MdlMtlCreatePixelShader(uint32_t n, const HGrTexture textures[], const uint32_t ops[],
                                    const uint32_t texFlags[], const int32_t texArray[],
                                    const int32_t transforms[], uint32_t flags, uint32_t sortOrder,
                                    uint32_t effectFlags, uint32_t variant) {
    const uint32_t caps   = MdlMtlDeviceCaps();
    // The same test picks f0 in MdlMtlCreateExplicitPass, so both routes blend the first pass
    // alike: 0 when opaque, 7 otherwise.
    const bool     opaque = sortOrder == 2 && variant == 0;
    const bool     alt    = s_state.altMaterials != 0;
    if (caps & MDL_CAPS_PIXEL_PROGRAMS) {
        if (caps & MDL_CAPS_PROGRAM_MATERIAL) {
            // Other layer counts leave this branch without a material and go on to the explicit
            // passes, not to the images below.
            if (n == 2) {
                // Read straight from s_state, so MdlTexInit must have run; the handle is null
                // before that.
                const HGrMaterialProgram program[1]    = {s_state.glowProgram};
                const uint32_t           textureCount[1] = {2};
                const uint32_t           blend[1]      = {opaque ? 0u : 7u};
                return GrMaterialCreateProgram(1, program, nullptr, textureCount, textures, texFlags, texArray,
                                               transforms, blend, flags | 0x1800000, sortOrder);
            }
        } else {
            const uint8_t* image = nullptr;
            uint32_t       bytes = 0;
            // Two layers have an image for each mix of opaque and alt. Three layers have one just
            // for op 14 with alt on; the n == 3 test comes first, so ops[2] is not read for
            // shorter arrays. Any other case leaves image null.
            if (n == 2 && opaque) {
                image = alt ? kMdlGlowOpaqueAlt : kMdlGlowOpaque;
                bytes = alt ? sizeof(kMdlGlowOpaqueAlt) : sizeof(kMdlGlowOpaque);
            } else if (n == 2) {
                image = alt ? kMdlGlowAlt : kMdlGlow;
                bytes = alt ? sizeof(kMdlGlowAlt) : sizeof(kMdlGlow);
            } else if (n == 3 && ops[2] == 14 && alt) {
                image = kMdlGlowOverlayAlt;
                bytes = sizeof(kMdlGlowOverlayAlt);
            }
            // A material file refuses some flags (the impostor capture's
            // 0x10 among them): those take the passes below instead.
            if (image && !(flags & AMAT_INVALID_MATERIAL_FLAGS))
                return GrMaterialCreateFromData(bytes, image, n, textures, 0, nullptr, flags);
        }
    }
    // Reached when the caps offer no program, no image fits the layers, or the flags rule the
    // image out.
    return MdlMtlCreateExplicitPass(n, textures, ops, texFlags, texArray, transforms, flags, sortOrder, effectFlags,
                                    variant);
}

HGrMaterial MdlMtlCreateExplicitPass(uint32_t n, const HGrTexture textures[], const uint32_t ops[],
                                     const uint32_t texFlags[], const int32_t texArray[],
                                     const int32_t transforms[], uint32_t flags, uint32_t sortOrder,
                                     uint32_t effectFlags, uint32_t variant) {
    // Layer 0 is left out of the passes, so a material needs at least a layer 1.
    if (n < 2)
        return nullptr;
    const uint32_t f0 = sortOrder == 2 && variant == 0 ? 0 : 7;
    const uint32_t a  = s_state.altMaterials ? 14 : 13;
    // The tint goes into the last pass alone: the second for three layers, the third for more.
    const uint32_t g  = (effectFlags & AMET_EFFECT_TINT) ? 13 : 0;
    auto b = [&](uint32_t k) { return ops[k] == 3 ? 4u : ops[k]; };
    auto h = [&](uint32_t k) { return ops[k] == 7 ? 21u : 16u; };

    struct Stage {
        uint32_t layer, arg, color, alpha;
        bool     sticky;
    };
    // Sized for the largest case, three passes of 1 + 2 + 2 = 5 stages.
    uint32_t passes = 0, bufferOp[3] = {}, stageCount[3] = {};
    Stage    stages[5];
    uint32_t total = 0;
    // Appends one pass and its stages. The op is stored before passes is incremented on the next
    // line, so both arrays use the same index.
    auto     pass  = [&](uint32_t op, std::initializer_list<Stage> list) {
        bufferOp[passes]     = op;
        stageCount[passes++] = uint32_t(list.size());
        for (const Stage& s : list)
            stages[total++] = s;
    };
    if (n == 2) {
        pass(f0, {{1, 0x603, 14, 14, false}});
    } else if (n == 3) {
        pass(f0, {{1, 0xC03, a, 14, false}});
        // With ops[2] == 3 and no tint, this pass gets buffer op 4 and the stages {2, 3, 0, 16}
        // and {1, 2, 16, 14}; the stage counts are then 1 and 2.
        pass(b(2), {{2, g ? 0x303u : 3u, g, h(2), true}, {1, 2, 16, 14, true}});
    } else {
        pass(f0, {{1, 0xC03, a, 14, false}});
        pass(b(2), {{2, 3, 0, h(2), true}, {1, 2, 16, 14, true}});
        pass(b(3), {{3, g ? 0x303u : 3u, g, h(3), true}, {1, 2, 16, 14, true}});
    }
    HGrTexture tex[5];
    uint32_t   arg[5], color[5], alpha[5], stageFlags[5];
    int32_t    array[5], transform[5];
    for (uint32_t i = 0; i < total; ++i) {
        // Stages repeat layers: three layers give the order 1, 2, 1. Each array is expanded to
        // that order, and a missing optional array becomes zeros, so MdlMtlCreatePasses can index
        // them all.
        const uint32_t l = stages[i].layer;
        tex[i]           = textures[l];
        arg[i]           = stages[i].arg;
        color[i]         = stages[i].color;
        alpha[i]         = stages[i].alpha;
        stageFlags[i]    = (texFlags ? texFlags[l] : 0) | (stages[i].sticky ? 0x80000u : 0u);
        array[i]         = texArray ? texArray[l] : 0;
        transform[i]     = transforms ? transforms[l] : 0;
    }
    return MdlMtlCreatePasses(passes, bufferOp, stageCount, total, tex, arg, color, alpha, stageFlags, array,
                              transform, flags, sortOrder);
}

HGrMaterial MdlMtlCreatePasses(uint32_t passCount, const uint32_t bufferOp[], const uint32_t stageCount[],
                               uint32_t stageTotal, const HGrTexture textures[], const uint32_t argMask[],
                               const uint32_t colorOp[], const uint32_t alphaOp[], const uint32_t texFlags[],
                               const int32_t texArray[], const int32_t transforms[], uint32_t flags,
                               uint32_t sortOrder) {
    // The core needs the coordinate sets of pass stages to run from 0 without a
    // gap; stages made from model data (layer 0 left out, layers skipped) need not.
    uint32_t used = 0, range = 0;
    // Collects the coordinate sets as bits. Sets 0, 1, 0 give used 3 and range 2, which match;
    // sets 0, 2 give used 5 where range 3 wants 7, and the material is refused. Negative sets are
    // ignored.
    for (uint32_t i = 0; i < stageTotal; ++i) {
        const int32_t set = texArray[i];
        // A shift by 32 or more is undefined for a 32-bit value.
        if (set >= 32)
            return nullptr;
        if (set >= 0) {
            used |= 1u << set;
            range = uint32_t(set) + 1 > range ? uint32_t(set) + 1 : range;
        }
    }
    // The full mask is spelled out for range 32 for the same reason. No sets at all compare 0 with
    // 0 and pass.
    if (used != (range < 32 ? (1u << range) - 1 : 0xFFFFFFFFu))
        return nullptr;
    HGrMaterial material = GrMaterialCreatePasses(passCount, bufferOp, stageCount, stageTotal, textures, argMask,
                                                  colorOp, alphaOp, texFlags, texArray, transforms, flags, sortOrder);
    MdlMtlValidate(&material);
    return material;
}

// A ramp in steps of 51: white at 0, green at 5, yellow at 10, red from 15 up. For n = 3, red and
// blue are 255 - 153 = 102, giving 0xFF66FF66.
uint32_t MdlWhiteViewColor(uint32_t n) {
    uint32_t r, g, b;
    if (n < 6) {
        r = b = 255 - 51 * n;
        g     = 255;
    } else if (n <= 10) {
        r = 51 * (n - 5);
        g = 255;
        b = 0;
    } else {
        r = 255;
        // The clamp to 15 stops green at 0; a larger n would wrap the unsigned subtraction.
        g = 255 - 51 * ((n < 15 ? n : 15) - 10);
        b = 0;
    }
    return 0xFF000000u | r << 16 | g << 8 | b;
}

uint32_t MdlTintColor(const float p[4]) {
    // A byte of the truncated product; values no byte holds wrap as a byte would.
    auto channel = [](float v) {
        const float f = v * 255.0f;
        // Converting a float outside the int32 range is undefined, so such values give 0, as does
        // NaN, which fails both comparisons. In range, 0.5 gives 127, and 1.5 gives 382, which
        // wraps to 126.
        return f > -2147483648.0f && f < 2147483648.0f ? uint32_t(uint8_t(int32_t(f))) : 0u;
    };
    return 0xFF000000u | channel(p[0]) << 16 | channel(p[1]) << 8 | channel(p[2]);
}
