// The frame renderer: the scene through the active effects' passes, or
// straight into the back buffer with the fallback glow.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Services/PostProc/PostProcManager.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;

// Built by Plain the first time it is needed and kept across frames until PostProcReleaseGlow
// closes it.
HGrModel s_glow = nullptr;

// b x 0.98 + 0.008: the amounts as the pass materials read them.
float Mapped(float x) {
    // An amount of 0 becomes 0.008 and an amount of 1 becomes 0.988.
    return x * 0.98f + 0.008f;
}

void SetAll(EPostConst name, float v) {
    const float value[4] = {v, v, v, v};
    PostProcSetConst(name, value);
}

// The quarter-size blur: downsample, then horizontal and vertical twice.
uint32_t QuarterBloom() {
    // The blur works on the reduced copy. The constants for each pass must be set before
    // PostProcRunPass draws with them, here the inverse size of the scene surface.
    PostProcSetDimsInv(POST_CONST_SCREEN_DIMS_INV, POST_SURFACE_SCENE);
    PostProcRunPass(POST_PASS_DOWNSAMPLE, POST_SURFACE_SCENE, NONE, POST_SURFACE_QUARTER_A);
    // Each round goes A to B horizontally and B back to A vertically, so two rounds end in A, the
    // surface returned below.
    for (int round = 0; round < 2; ++round) {
        for (uint32_t source : {POST_SURFACE_QUARTER_A, POST_SURFACE_QUARTER_B}) {
            const Coord2u d         = PostProcGetDims(source);
            // The first two values are the size of one source texel: a 320 x 180 source gives
            // 0.003125 and 0.00556.
            const float   params[4] = {1.0f / float(d.x), 1.0f / float(d.y), 0, 1.0f};
            PostProcSetConst(POST_CONST_BLUR_PARAMS, params);
            const bool horizontal = source == POST_SURFACE_QUARTER_A;
            PostProcRunPass(horizontal ? POST_PASS_BLUR_H : POST_PASS_BLUR_V, source, NONE,
                            horizontal ? POST_SURFACE_QUARTER_B : POST_SURFACE_QUARTER_A);
        }
    }
    return POST_SURFACE_QUARTER_A;
}

// One step of the HD chain: the top-left w x h region of the source into the
// top-left wOut x hOut region of the destination (viewports count y upward).
void HdStep(EPostPass pass, uint32_t source, uint32_t w, uint32_t h, uint32_t dest, uint32_t wOut,
            uint32_t hOut) {
    const Coord2u s           = PostProcGetDims(source);
    const Coord2u d           = PostProcGetDims(dest);
    // Since y counts upward, the top-left region ends at y = 1 and starts below it. A 320 x 180
    // region in a 640 x 360 surface gives {0, 0.5, 0.5, 1}. The output rectangle below follows the
    // same rule with the destination's size.
    const float   viewport[4] = {0, 1.0f - float(h) / float(s.y), float(w) / float(s.x), 1};
    PostProcSetConst(POST_CONST_SCREEN_VIEWPORT, viewport);
    PostProcSetDimsInv(POST_CONST_SCREEN_DIMS_INV, source);
    const Rect out = {0, 1.0f - float(hOut) / float(d.y), float(wOut) / float(d.x), 1};
    PostProcRunPass(pass, source, NONE, dest, &out);
}

// Walks down to the smallest level and back up to half size, swapping between two surfaces. For
// 1280 x 720 and 3 levels: 640 x 360 in A, 320 x 180 in B, 160 x 90 in A, then up to 320 x 180 in
// B and 640 x 360 in A. Down and up take levels - 1 swaps each, so the result lands in A. Needs
// levels of at least 1.
uint32_t HdBloom(int32_t levels) {
    const Coord2u full = PostProcGetDims(POST_SURFACE_SCENE);
    const uint32_t W = full.x, H = full.y;
    HdStep(POST_PASS_HD_DOWNSAMPLE_FIRST, POST_SURFACE_SCENE, W, H, POST_SURFACE_HALF_A, W >> 1, H >> 1);
    uint32_t current = POST_SURFACE_HALF_A;
    // A pass must not sample the surface it draws into, hence the alternation. The smaller levels
    // occupy just a corner of these half-size surfaces, which is why HdStep takes explicit region
    // sizes.
    auto     other   = [](uint32_t s) { return s == POST_SURFACE_HALF_A ? POST_SURFACE_HALF_B : POST_SURFACE_HALF_A; };
    for (int32_t i = 1; i < levels; ++i) {
        HdStep(POST_PASS_HD_DOWNSAMPLE, current, W >> i, H >> i, other(current), W >> (i + 1), H >> (i + 1));
        current = other(current);
    }
    // Stops once level 1, the half-size image, has been drawn. With a single level neither loop
    // runs and the first downsample is the result.
    for (int32_t j = levels; j >= 2; --j) {
        HdStep(POST_PASS_HD_UPSAMPLE, current, W >> j, H >> j, other(current), W >> (j - 1), H >> (j - 1));
        current = other(current);
    }
    return current;
}

// Sets the constants of the combine passes first and then picks one pass, in this order of
// precedence: distortion, colour, plain bloom. The amounts go through Mapped, the tint values do
// not.
void Combine(const PostProcState& st, uint32_t mask, uint32_t bloom, uint32_t dest) {
    PostProcSetDimsInv(POST_CONST_SCREEN_DIMS_INV, POST_SURFACE_SCENE);
    PostProcSetDimsInv(POST_CONST_BLOOM_DIMS_INV, bloom);
    SetAll(POST_CONST_BLOOM_AMOUNT, Mapped(st.bloom));
    SetAll(POST_CONST_SATURATION, Mapped(st.color[1]));
    const float* c    = st.tintColor;
    const float  tint[4] = {c[0], c[1], c[2], st.color[0]};
    // The complement of each tint channel with the same amount in the fourth slot: tint (1, 0.5,
    // 0) gives (0, 0.5, 1).
    const float  comp[4] = {1 - c[0], 1 - c[1], 1 - c[2], st.color[0]};
    PostProcSetConst(POST_CONST_TINT_COLOR, tint);
    PostProcSetConst(POST_CONST_TINT_COLOR_COMP, comp);
    EPostPass pass;
    if (st.distort) {
        // The frequency is multiplied by pi on its way to the shader, so a frequency of 2 arrives
        // as 6.283.
        const float aft[4] = {st.distortAmplitude, st.distortFrequency * 3.14159265f, st.distortPhase, 0};
        PostProcSetConst(POST_CONST_DISTORT_AFT, aft);
        pass = POST_PASS_DISTORT;
    } else if (mask & POST_EFFECT_COLOR) {
        // With add-smooth set the colour combines still draw: the pre-game
        // scenes set it and may make colour active.
        pass = st.color[0] > 0 ? POST_PASS_BLOOM_TINT : POST_PASS_BLOOM_SATURATION;
    } else {
        pass = st.bloomAddSmooth ? POST_PASS_BLOOM_SMOOTH_ADD : POST_PASS_BLOOM;
    }
    PostProcRunPass(pass, POST_SURFACE_SCENE, bloom, dest);
}

// The inverse of a 4 x 4 matrix by cofactors; all zeros when the determinant is at most 1e-8.
void Inverse4(const float m[16], float out[16]) {
    // Cofactors are collected in a local array and the determinant is taken before the first write
    // to out, so the input stays intact while it is being read.
    float inv[16];
    inv[0]  = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4]  = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8]  = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1]  = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5]  = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9]  = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2]  = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6]  = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3]  = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7]  = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row using cofactors that are already stored in the first column of
    // inv. The threshold below keeps a singular matrix from causing a division by zero.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    for (int i = 0; i < 16; ++i)
        out[i] = det > 1e-8f ? inv[i] / det : 0.0f;
}

// The occlusion of depth surface 8 into surface 7.
void Ssao() {
    // The second value is an angle of 15 degrees in radians, 0.2618.
    const float params[4] = {40.0f, 15.0f * 3.14159265f / 180.0f, 0.9f, 0};
    PostProcSetConst(POST_CONST_SSAO_PARAMS, params);
    PostProcSetDimsInv(POST_CONST_SCREEN_DIMS_INV, POST_SURFACE_DEPTH);
    float view[16], projection[16], inverse[16];
    GrTransGetDeviceMatrices(view, projection);
    Inverse4(projection, inverse);
    // The four rows go to consecutive constants counted from POST_CONST_PROJ_INV0, so those enum
    // values must stay adjacent and in order.
    for (uint32_t row = 0; row < 4; ++row)
        PostProcSetConst(EPostConst(POST_CONST_PROJ_INV0 + row), inverse + 4 * row);
    const float scale[4] = {projection[0], projection[5], projection[6], projection[10]};
    PostProcSetConst(POST_CONST_PROJ_SCALE, scale);
    // The pass reads the depth surface, so the caller must have drawn the first sorts into it
    // beforehand.
    PostProcRunPass(POST_PASS_SSAO, POST_SURFACE_DEPTH, NONE, POST_SURFACE_FULL);
}

// A single blur direction between two surfaces of the caller's choice. The texel size comes from
// the source, so the destination may have another size.
void Blur(EPostPass pass, uint32_t source, uint32_t dest) {
    const Coord2u d         = PostProcGetDims(source);
    const float   params[4] = {1.0f / float(d.x), 1.0f / float(d.y), 0, 1.0f};
    PostProcSetConst(POST_CONST_BLUR_PARAMS, params);
    PostProcRunPass(pass, source, NONE, dest);
}

void Transfer(uint32_t source, uint32_t dest) {
    SetAll(POST_CONST_TRANSFER_AMOUNT, 1.0f);
    PostProcSetDimsInv(POST_CONST_SCREEN_DIMS_INV, source);
    PostProcRunPass(POST_PASS_TRANSFER, source, NONE, dest);
}

void Draw(const TArray<HGrModel>& models, uint32_t flags) {
    GrDeviceDrawModels(nullptr, models.Count(), models.Ptr(), flags);
}

// Draws the scene without post passes and imitates bloom with one full-screen quad. The model list
// is copied so that the quad can be appended without changing the caller's list. The result is
// that of the flush.
bool Plain(const PostProcState& st, const TArray<HGrModel>& models, uint32_t clearFlags, uint32_t clearColor) {
    TArray<HGrModel> list = models;
    if (st.bloom > 0 && GrDeviceGetDebugMode(nullptr) <= 1) {
        // The quad is built once; later frames change nothing but its colour.
        if (!s_glow) {
            const ColorArgb white     = 0xFFFFFFFF;
            HGrTexture      texture   = GrBuildColorTexture(&white);
            const uint32_t  op        = 14;
            const uint32_t  texFlags  = 26;
            HGrMaterial     material  = GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr, 0x3E0, 15);
            for (uint32_t t : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD}) {
                // The three transforms are pushed before being overwritten and popped after the
                // quad is set up, so the caller's matrices come back unchanged.
                GrTransPush(t);
                GrTransIdentity(t);
            }
            // The quad at depth 1 lies inside a view 2 deep.
            const Rect screen = {0, 0, 1, 1};
            GrTransOrtho(GR_TRANSFORM_PROJECTION, &screen, 2);
            s_glow = GrBuildQuad(&screen, 1, 0, material);
            GrModelSetTransform(s_glow, 0);
            GrModelSetFrustum(s_glow);
            for (uint32_t t : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD})
                GrTransPop(t, 1);
            // Only s_glow is kept beyond this block. The local material and texture handles are
            // given up once the quad has been built from them.
            HandleClose(HandleRecOf(material));
            HandleClose(HandleRecOf(texture));
        }
        // A negative environment bloom must not wrap the byte.
        const float     k = st.bloomAddSmooth ? 0.125f : 0.25f;
        // Bloom 1 gives 0.25 x 255 + 128 = 191.75, floored to 191; with smooth-add it gives 159.
        // Anything above 2 at the normal weight is held at 255.
        const float     g = std::clamp(std::floor(st.bloom * k * 255.0f + 128.0f), 0.0f, 255.0f);
        // Multiplying copies the byte into all four channels, alpha included: 191 becomes
        // 0xBFBFBFBF.
        const ColorArgb c = uint32_t(g) * 0x01010101u;
        GrModelSetColor(s_glow, &c);
        list.Add(s_glow);
    }
    GrDeviceClear(nullptr, clearFlags, &clearColor);
    Draw(list, 0);
    return GrDeviceFlush(nullptr);
}

}  // namespace

// Clearing the pointer makes a second call harmless and lets Plain build a new quad later.
void PostProcReleaseGlow() {
    if (s_glow)
        GrModelClose(s_glow);
    s_glow = nullptr;
}

bool PostProcRender(const TArray<HGrModel>& models, const TArray<HGrModel>* overlay, bool clear,
                    uint32_t clearColor) {
    const PostProcState& st         = PostProcGetState();
    const bool           hasOverlay = overlay && overlay->Count();
    // Depth is cleared in both cases; clear decides only about the colour.
    const uint32_t       clearFlags = clear ? DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH : DDI_CLEAR_DEPTH;
    // The overlay bit is added here because it depends on this call's arguments and the update
    // never sets it. Masking with enabledMask comes last, so nothing the device lacks gets
    // through.
    uint32_t             mask       = (st.activeMask | (hasOverlay ? POST_EFFECT_OVERLAY : 0)) & st.enabledMask;
    // PostProcBegin has to stay the last condition: it runs only when the passes are otherwise
    // going to be used, and the fallback returns without calling PostProcEnd.
    if (GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_QUALITY) == 0 || GrDeviceGetDebugMode(nullptr) > 1 ||
        !mask || !PostProcBegin())
        return Plain(st, models, clearFlags, clearColor);

    const bool     ssao   = mask & POST_EFFECT_SSAO;
    const bool     motion = mask & POST_EFFECT_MOTION_BLUR;
    const uint32_t depth  = ssao ? POST_SURFACE_DEPTH : POST_SURFACE_BACK_BUFFER_DEPTH;
    const int32_t  ms     = GrDeviceGetMetric(nullptr, GR_METRIC_MULTISAMPLE);
    // Without multisampling or motion blur the scene can be drawn straight into the surface the
    // passes sample. Otherwise it is drawn in the back buffer and copied over afterwards.
    if (ms == 0 && !motion) {
        PostProcBind(POST_SURFACE_SCENE, depth);
        GrDeviceClear(nullptr, clearFlags, &clearColor);
        if (!ssao) {
            Draw(models, 0);
        } else {
            // The first sorts supply the depth for the occlusion, which is applied before the
            // remaining sorts are drawn. Those later sorts are therefore not darkened by it.
            Draw(models, GR_DRAW_FIRST_SORTS_ONLY);
            Ssao();
            Blur(POST_PASS_BLUR_H, POST_SURFACE_FULL, POST_SURFACE_HALF_A);
            Blur(POST_PASS_BLUR_V, POST_SURFACE_HALF_A, POST_SURFACE_HALF_B);
            Transfer(POST_SURFACE_HALF_B, POST_SURFACE_SCENE);
            // The occlusion passes drew into other surfaces, so the scene and its depth are bound
            // again before drawing goes on.
            PostProcBind(POST_SURFACE_SCENE, depth);
            Draw(models, GR_DRAW_SKIP_FIRST_SORTS);
        }
    } else {
        // The back buffer's depth is not the surface Ssao reads, so the first sorts are drawn once
        // more just to fill that one. Their colour is thrown away: Ssao overwrites the full-size
        // surface, which is why only depth is cleared.
        if (ssao) {
            PostProcBind(POST_SURFACE_FULL, POST_SURFACE_DEPTH);
            GrDeviceClear(nullptr, DDI_CLEAR_DEPTH, &clearColor);
            Draw(models, GR_DRAW_FIRST_SORTS_ONLY);
            Ssao();
            // The half surfaces are used in the opposite order to the branch above, so the result
            // is in HALF_A and the later Transfer has to name that one.
            Blur(POST_PASS_BLUR_H, POST_SURFACE_FULL, POST_SURFACE_HALF_B);
            Blur(POST_PASS_BLUR_V, POST_SURFACE_HALF_B, POST_SURFACE_HALF_A);
        }
        PostProcBind(POST_SURFACE_BACK_BUFFER, POST_SURFACE_BACK_BUFFER_DEPTH);
        GrDeviceClear(nullptr, clearFlags, &clearColor);
        if (!ssao) {
            Draw(models, 0);
        } else {
            Draw(models, GR_DRAW_FIRST_SORTS_ONLY);
            Transfer(POST_SURFACE_HALF_A, POST_SURFACE_BACK_BUFFER);
            Draw(models, GR_DRAW_SKIP_FIRST_SORTS);
        }
        // The scene surface has not been written in this branch yet and still holds an earlier
        // frame, which this pass draws over the new one. Copying the back buffer before this point
        // would destroy that history.
        if (motion) {
            const float z         = st.motionBlur[1];
            // An offset and a scale that zoom about the centre: z = 1.1 gives 0.05 and 0.9,
            // covering 0.05 to 0.95, while z = 1 gives 0 and 1, the whole image.
            const float blur[4]   = {(z - 1) / 2, 2 - z, 0, st.motionBlur[0]};
            PostProcSetConst(POST_CONST_MOTION_BLUR, blur);
            PostProcSetDimsInv(POST_CONST_SCREEN_DIMS_INV, POST_SURFACE_SCENE);
            PostProcRunPass(POST_PASS_MOTION_BLUR, POST_SURFACE_SCENE, NONE, POST_SURFACE_BACK_BUFFER);
        }
        PostProcCopy(POST_SURFACE_BACK_BUFFER, POST_SURFACE_SCENE);
    }

    // FXAA needs a finished image to read, so the result first goes to the full-size surface. The
    // occlusion that may have used that surface has been consumed by now.
    uint32_t dest = (mask & POST_EFFECT_FXAA) ? POST_SURFACE_FULL : POST_SURFACE_BACK_BUFFER;
    if (!(mask & (POST_EFFECT_BLOOM | POST_EFFECT_COLOR))) {
        PostProcCopy(POST_SURFACE_SCENE, dest);
    } else {
        // Small back buffers give no HD level: the quarter-size blur serves.
        const Coord2u full   = PostProcGetDims(POST_SURFACE_SCENE);
        const int32_t levels = PostProcHdLevels(full.x, full.y);
        // Colour without bloom also comes through here, because Combine takes a bloom surface in
        // either case. The HD bit can be read from activeMask directly: ActiveMask has already
        // limited it to the enabled effects.
        const uint32_t bloom = (st.activeMask & POST_EFFECT_BLOOM_HD) && levels > 0 ? HdBloom(levels) : QuarterBloom();
        Combine(st, mask, bloom, dest);
    }
    if (mask & POST_EFFECT_FXAA) {
        PostProcSetDimsInv(POST_CONST_SCREEN_DIMS_INV, POST_SURFACE_FULL);
        PostProcRunPass(POST_PASS_FXAA, POST_SURFACE_FULL, NONE, POST_SURFACE_BACK_BUFFER);
        dest = POST_SURFACE_BACK_BUFFER;
    }
    if (hasOverlay) {
        // With multisampling the back buffer is paired with its own depth surface, as in the main
        // draw; otherwise the depth chosen at the top is used again.
        PostProcBind(dest, ms ? POST_SURFACE_BACK_BUFFER_DEPTH : depth);
        Draw(*overlay, GR_DRAW_LAST_SORT_ONLY);
        GrDeviceFlush(nullptr);
    }
    // Closes the frame opened by PostProcBegin in the condition above.
    return PostProcEnd();
}
