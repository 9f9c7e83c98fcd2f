/*
 * Draws full-screen passes between render-target textures and the back buffer, keeping the
 * textures, the cached models and a mirror of the device's current target in one Module.
 * PostProcInitSurfaces comes first, since it makes the geosets and sets which surfaces are kept. A
 * frame then opens with PostProcBegin, which checks or remakes the textures; each pass resolves
 * surface ids to textures, takes a model from its slot, binds the destination, draws and flushes.
 * PostProcEnd puts the back buffer back, a state the next PostProcBegin asserts.
 */
#include "Engine/Services/PostProc/PostProc.h"

#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

namespace {

#include "Engine/Services/PostProc/PostProcBuiltin.inc"

// PassModel indexes the material table by pass number, so a table and enum of different lengths
// must not compile.
static_assert(sizeof(kPostMaterials) / sizeof(kPostMaterials[0]) == POST_PASSES);

// Serves both as a surface id that resolves to no texture and as the reset count of surfaces not
// yet prepared.
constexpr uint32_t NONE           = 0xFFFFFFFF;
// Must stay above the largest entry of kPassSlot, which is 15.
constexpr uint32_t kPassSlots     = 16;
constexpr uint32_t kGridSide      = 40;
constexpr uint32_t kMaterialFlags = 0x3E0;  // no depth test or write, no culling
constexpr EGrFormat kColorFormat  = GR_FORMAT_XRGB_8888;
constexpr EGrFormat kDepthFormat  = EGrFormat(23);  // INTZ

// The slot each pass's model lives in: the bloom combines share one, the downsamples another.
constexpr uint32_t kPassSlot[POST_PASSES] = {0, 0, 0, 0, 1, 2, 3, 6, 8, 8, 8, 9, 10, 12, 14, 15};
// For a pass with 1 here, PassModel ignores the second source.
constexpr uint32_t kPassTextures[POST_PASSES] = {2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Ids are stored by index, so the order must be that of EPostConst.
const char* const kConstNames[POST_CONSTS] = {
    "BloomAmount", "BloomDimsInv", "BlurParams", "DistortAFT", "MotionBlur", "Levels",
    "PostProcSaturation", "ScreenDimsInv", "ScreenViewport", "PostProcTintColor",
    "PostProcTintColorComp", "TransferAmount", "ProjInv0", "ProjInv1", "ProjInv2", "ProjInv3",
    "ProjScale", "CameraPosition", "SsaoParams",
};

// One cached model with the key it was built for. The slot owns the model; the textures belong to
// Surfaces and are kept here only to be compared.
struct PassSlot {
    const uint8_t* data     = nullptr;
    HGrModel       model    = nullptr;
    bool           grid     = false;
    HGrTexture     textures[2] = {};
};

// The size is the back buffer's when the textures were last made; half and quarter sizes are
// derived from it. The mask has bit 1 << id for each surface to keep.
struct Surfaces {
    bool       failed = false;
    uint32_t   width = 0, height = 0;
    HGrTexture textures[POST_SURFACES] = {};
    uint32_t   resetCount = NONE;
    uint32_t   mask       = 0;
};

// The active fields start out as the back buffer with its depth, and PostProcBind skips the device
// whenever they already match the request.
struct Module {
    Surfaces   surfaces;
    HGrTexture activeTarget = nullptr;  // null: the back buffer
    HGrTexture activeDepth  = nullptr;
    bool       activeUsesDepth = true;
    bool       bound        = false;  // this frame bound a surface
    bool       lastFlush    = true;
    HGrGeoset  quad         = nullptr;
    HGrGeoset  grid         = nullptr;
    PassSlot   slots[kPassSlots];
    uint32_t   constIds[POST_CONSTS] = {};
    bool       constIdsRead = false;
    uint32_t   modelsMade   = 0;
};

Module& M() {
    static Module m;
    return m;
}

void Close(HGrTexture* texture) {
    if (*texture)
        HandleClose(HandleRecOf(*texture));
    *texture = nullptr;
}

void CloseGeoset(HGrGeoset* geoset) {
    if (*geoset)
        HandleClose(HandleRecOf(*geoset));
    *geoset = nullptr;
}

// A unit square of two triangles that share the diagonal from vertex 1 to vertex 2.
HGrGeoset MakeQuad() {
    const float    vertices[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const uint16_t indices[6]     = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION, vertices, 6, indices, 0);
}

// The same unit square cut into 39 x 39 cells, for the distort pass. Its 1600 vertices keep the
// largest index at 1599, well within 16 bits.
HGrGeoset MakeGrid() {
    constexpr uint32_t cells = kGridSide - 1;
    float              vertices[kGridSide * kGridSide][3];
    uint16_t           indices[cells * cells * 6];
    for (uint32_t j = 0; j < kGridSide; ++j)
        for (uint32_t i = 0; i < kGridSide; ++i) {
            float* v = vertices[j * kGridSide + i];
            v[0]     = float(i) / float(cells);
            v[1]     = float(j) / float(cells);
            v[2]     = 0;
        }
    uint16_t* out = indices;
    for (uint32_t j = 0; j < cells; ++j)
        for (uint32_t i = 0; i < cells; ++i) {
            // The cell's first corner; the next row starts kGridSide further on. For i = 0, j = 1
            // it is 40, giving triangles 40, 41, 80 and 80, 41, 81.
            const auto a = uint16_t(j * kGridSide + i);
            const uint16_t cell[6] = {a, uint16_t(a + 1), uint16_t(a + kGridSide),
                                      uint16_t(a + kGridSide), uint16_t(a + 1), uint16_t(a + kGridSide + 1)};
            std::memcpy(out, cell, sizeof(cell));
            out += 6;
        }
    return GrGeosetCreate(kGridSide * kGridSide, GR_FVF_POSITION, vertices, cells * cells * 6, indices, 0);
}

void ReleaseSurfaces() {
    for (HGrTexture& t : M().surfaces.textures)
        Close(&t);
}

void FreeSlots() {
    for (PassSlot& slot : M().slots) {
        if (slot.model)
            GrModelClose(slot.model);
        slot = PassSlot{};
    }
}

// Binds each colour surface alone and flushes: a surface the back end cannot
// draw into fails its flush.
bool SurfacesBind() {
    Surfaces& s  = M().surfaces;
    bool      ok = true;
    for (uint32_t id : {POST_SURFACE_SCENE, POST_SURFACE_FULL, POST_SURFACE_QUARTER_A, POST_SURFACE_QUARTER_B}) {
        if (!s.textures[id])
            continue;
        // Flushes what is pending to the earlier target, so that the flush after the bind reports
        // on this surface alone.
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, s.textures[id], false, nullptr);
        if (!GrDeviceFlush(nullptr)) {
            ok = false;
            break;
        }
    }
    // Reached on success and failure alike, so the device agrees with the null active target
    // PostProcBegin asserted.
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    return ok;
}

void MakeSurfaces() {
    Surfaces& s = M().surfaces;
    for (uint32_t id : {POST_SURFACE_SCENE, POST_SURFACE_FULL, POST_SURFACE_DEPTH, POST_SURFACE_HALF_A,
                        POST_SURFACE_HALF_B, POST_SURFACE_QUARTER_A, POST_SURFACE_QUARTER_B}) {
        // Surfaces nobody asked for stay null. Those that exist are resized under the same handle,
        // so pass models keyed on that handle still match.
        if (!(s.mask & (1u << id)))
            continue;
        const Coord2u   dims   = PostProcGetDims(id);
        const EGrFormat format = id == POST_SURFACE_DEPTH ? kDepthFormat : kColorFormat;
        if (s.textures[id])
            GrTextureSetRenderTargetDims(s.textures[id], dims, format);
        else
            s.textures[id] = GrTextureCreateRenderTargetFormat(dims, format, false);
    }
}

void ReadConstIds() {
    Module& m = M();
    for (uint32_t i = 0; i < POST_CONSTS; ++i)
        m.constIds[i] = GrMatConstGetId(kConstNames[i]);
    m.constIdsRead = true;
}

// Texture targets are set between sub-frames: a flush first.
void SetTarget(HGrTexture target, HGrTexture depth, bool useDepth) {
    Module& m = M();
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, target, useDepth, depth);
    m.activeTarget    = target;
    m.activeDepth     = depth;
    m.activeUsesDepth = useDepth;
}

// Returns the slot's model for this pass and these sources, rebuilding as little as possible:
// nothing on a full match, the material when only data or textures differ, the whole model when
// the geometry differs or the slot is empty.
HGrModel PassModel(EPostPass pass, HGrTexture t0, HGrTexture t1) {
    Module&        m    = M();
    PassSlot&      slot = m.slots[kPassSlot[pass]];
    const uint8_t* data = kPostMaterials[pass];
    const bool     grid = pass == POST_PASS_DISTORT;
    const uint32_t count = kPassTextures[pass];
    // An unused second source becomes null, so that it cannot cause a cache miss.
    const HGrTexture textures[2] = {t0, count > 1 ? t1 : nullptr};
    // Passes sharing a slot evict one another: bloom followed by bloom tint, both in slot 0, keeps
    // the model but makes a new material.
    if (slot.model && slot.data == data && slot.grid == grid && slot.textures[0] == textures[0] &&
        slot.textures[1] == textures[1])
        return slot.model;
    ASSERTMSG(count, "texCount");
    HGrMaterial material =
        GrMaterialCreateFromData(kPostMaterialBytes[pass], data, count, textures, 0, nullptr, kMaterialFlags);
    if (slot.model && slot.grid == grid) {
        GrModelSetMaterial(slot.model, material);
    } else {
        if (slot.model)
            GrModelClose(slot.model);
        HGrGeometry geometry = GrGeometryOf(grid ? m.grid : m.quad);
        slot.model           = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        // Identity transforms, and a frustum of them that the unit square lies in.
        for (uint32_t t : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD}) {
            GrTransPush(t);
            GrTransIdentity(t);
        }
        GrModelSetTransform(slot.model, 0);
        GrModelSetFrustum(slot.model);
        for (uint32_t t : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD})
            GrTransPop(t, 1);
        ++m.modelsMade;
    }
    // Drops this function's own handle on both paths; from here on the material is reached through
    // the model.
    HandleClose(HandleRecOf(material));
    slot.data        = data;
    slot.grid        = grid;
    slot.textures[0] = textures[0];
    slot.textures[1] = textures[1];
    return slot.model;
}

}  // namespace

void PostProcInitSurfaces(uint32_t surfaceMask) {
    Module& m = M();
    if (!m.quad) {
        m.quad = MakeQuad();
        m.grid = MakeGrid();
    }
    m.surfaces.mask |= surfaceMask;
    m.surfaces.failed = false;
    PostProcBegin();
    ReadConstIds();
}

// Models go before the geosets and textures they were built from. The zeroed size cannot equal a
// usable back buffer, so the next successful size check in PostProcBegin leads to MakeSurfaces.
void PostProcFreeSurfaces() {
    Module& m = M();
    PostProcReleaseGlow();
    FreeSlots();
    CloseGeoset(&m.quad);
    CloseGeoset(&m.grid);
    ReleaseSurfaces();
    m.surfaces.width = m.surfaces.height = 0;
    m.surfaces.mask       = 0;
    m.surfaces.resetCount = NONE;
}

// The range check is what lets callers pass NONE for a source or target they do not have.
HGrTexture PostProcGetSurface(uint32_t id) {
    return id < POST_SURFACES ? M().surfaces.textures[id] : nullptr;
}

// Halves and quarters round down: a width of 1366 gives a quarter of 341. Ids without a case, the
// back buffer among them, get the full size.
Coord2u PostProcGetDims(uint32_t surface) {
    const Surfaces& s = M().surfaces;
    switch (surface) {
    case POST_SURFACE_HALF_A:
    case POST_SURFACE_HALF_B: return {s.width >> 1, s.height >> 1};
    case POST_SURFACE_QUARTER_A:
    case POST_SURFACE_QUARTER_B: return {s.width >> 2, s.height >> 2};
    default: return {s.width, s.height};
    }
}

bool PostProcBegin() {
    Module&   m = M();
    Surfaces& s = m.surfaces;
    ASSERTMSG(!m.activeTarget, "!s_activeRenderTarget");
    m.bound     = false;
    m.lastFlush = true;
    if (s.failed)
        return false;
    const uint32_t width  = uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH));
    const uint32_t height = uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT));
    const uint32_t resets = GrDeviceGetResetCount(nullptr);
    // A back buffer of size 0 has no surfaces to draw into.
    if (!width || !height)
        return false;
    // With the size unchanged, a new reset count only calls for a test: if every tested surface
    // still binds, the textures are kept and the count is noted.
    if (width == s.width && height == s.height) {
        if (resets == s.resetCount)
            return true;
        if (SurfacesBind()) {
            s.resetCount = resets;
            return true;
        }
    }
    s.width      = width;
    s.height     = height;
    s.resetCount = resets;
    MakeSurfaces();
    if (SurfacesBind()) {
        // The count is read again after this reset, or the next frame would take it for a foreign
        // one and test the surfaces anew.
        GrDeviceReset(nullptr);
        s.resetCount = GrDeviceGetResetCount(nullptr);
        return true;
    }
    // Later frames return false at once, without retrying, until PostProcInitSurfaces clears the
    // flag.
    s.failed = true;
    ReleaseSurfaces();
    FreeSlots();
    return false;
}

bool PostProcEnd() {
    Module& m = M();
    // Passes drawn to an already active back buffer bind nothing; the answer is then the latest
    // pass or copy's flush, or the true set by PostProcBegin.
    if (!m.bound)
        return m.lastFlush;
    SetTarget(nullptr, nullptr, true);
    m.bound = false;
    return GrDeviceFlush(nullptr);
}

void PostProcBind(uint32_t surface, uint32_t depth) {
    Module&          m        = M();
    const HGrTexture target   = PostProcGetSurface(surface);
    const HGrTexture depthTex = depth == POST_SURFACE_DEPTH ? PostProcGetSurface(depth) : nullptr;
    // Any other depth id, such as NONE, means no depth at all.
    const bool       useDepth = depth == POST_SURFACE_BACK_BUFFER_DEPTH || depthTex;
    // Returning here also saves the flush that SetTarget makes.
    if (target == m.activeTarget && depthTex == m.activeDepth && useDepth == m.activeUsesDepth)
        return;
    SetTarget(target, depthTex, useDepth);
    m.bound = true;
}

void PostProcSetConst(EPostConst name, const float value[4]) {
    Module& m = M();
    if (!m.constIdsRead)
        ReadConstIds();
    GrDeviceSetConstant(nullptr, m.constIds[name], value);
}

// For a quarter surface of a 1920 x 1080 back buffer, 480 x 270, this sets about 0.00208 and
// 0.00370.
void PostProcSetDimsInv(EPostConst name, uint32_t surface) {
    const Coord2u dims     = PostProcGetDims(surface);
    const float   value[4] = {1.0f / float(dims.x), 1.0f / float(dims.y), 0, 0};
    PostProcSetConst(name, value);
}

// Constants the pass reads must be set before the call, because the draw is flushed before it
// returns.
bool PostProcRunPass(EPostPass pass, uint32_t source0, uint32_t source1, uint32_t dest, const Rect* viewport) {
    Module&  m     = M();
    HGrModel model = PassModel(pass, PostProcGetSurface(source0), PostProcGetSurface(source1));
    // Passes use depth only on the back buffer (and test none).
    PostProcBind(dest, dest == POST_SURFACE_BACK_BUFFER ? POST_SURFACE_BACK_BUFFER_DEPTH : NONE);
    // Set after the bind, so that it applies to dest, and widened to the whole target again once
    // the pass is flushed.
    if (viewport)
        GrDeviceSetViewport(nullptr, *viewport);
    GrDeviceDrawModels(nullptr, 1, &model, GR_DRAW_REUSE_GROUP_DEPTHS);
    m.lastFlush = GrDeviceFlush(nullptr);
    if (viewport)
        GrDeviceSetViewport(nullptr, Rect{0, 0, 1, 1});
    return m.lastFlush;
}

void PostProcCopy(uint32_t source, uint32_t dest) {
    ASSERTMSG(source != POST_SURFACE_BACK_BUFFER_DEPTH, "source != POST_SURFACE_BACK_BUFFER_DEPTH");
    if (source == POST_SURFACE_BACK_BUFFER) {
        // The device copy does not scale, so half and quarter surfaces are refused as destinations
        // here.
        const Coord2u a = PostProcGetDims(source), b = PostProcGetDims(dest);
        ASSERTMSG(a.x == b.x && a.y == b.y, "s_renderTargets.GetDims(source) == s_renderTargets.GetDims(dest)");
        // Pending draws must reach the back buffer before it is copied.
        GrDeviceFlush(nullptr);
        M().lastFlush = GrDeviceCopyToTexture(nullptr, PostProcGetSurface(dest));
        return;
    }
    // The inverse size is the source's, even when dest has another size.
    PostProcSetDimsInv(POST_CONST_SCREEN_DIMS_INV, source);
    PostProcRunPass(POST_PASS_COPY, source, NONE, dest);
}

// Each doubling of the diagonal adds a level. At 1920 x 1080 the diagonal is about 2203, the ratio
// 16.06 and its log2 4.01, so 4 levels; 3840 x 2160 gives 5.
int32_t PostProcHdLevels(uint32_t width, uint32_t height) {
    float diagonal = float(width) * float(width) + float(height) * float(height);
    // Works in place: the variable holds the squared length before this call and the length after
    // it.
    MathFastSqrt(&diagonal);
    return int32_t(MathRoundF(std::log2(diagonal * 0.021875f / 3.0f)));
}

uint32_t PostProcGetPassModelCount() {
    return M().modelsMade;
}
