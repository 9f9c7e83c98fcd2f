#include "Client/AgentView/AvCharBarDraw.h"

#include <cmath>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/Download/DnApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Blended over the scene, drawn after the opaque models; the texture's
// colour and alpha are each taken times the model's colour (the argument
// 0x8 and 0x10 of the layer), which is the character's.
constexpr uint32_t BAR_TEX_OP         = 7;
constexpr uint32_t BAR_LAYER_FLAGS    = 0x19A;
constexpr uint32_t BAR_MATERIAL_FLAGS = 0x20003E0;
constexpr float    POINTER_HALF       = 4.0f;

HGrMaterial s_material;
HGrModel    s_modelPointer;
float       s_pointerBobClock;

struct BarVertex769 {
    float x, y, z;
    float u0, v0, u1, v1;
};

HGrMaterial BarMaterial(uint32_t fileId) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    HGrTexture       texture     = GrTextureCreateFromFile(name, 0);
    const HGrTexture textures[2] = {texture, texture};
    const uint32_t   ops[2]      = {BAR_TEX_OP, BAR_TEX_OP};
    const uint32_t   flags[2]    = {BAR_LAYER_FLAGS, BAR_LAYER_FLAGS};
    HGrMaterial material = GrMaterialCreate(2, textures, ops, flags, nullptr, nullptr, BAR_MATERIAL_FLAGS, 0);
    HandleCloseOpt(HandleRecOf(texture));
    return material;
}

// The world transform from a billboard's rows.
void BarSetWorld(const float rows[12]) {
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransMultiply(GR_TRANSFORM_WORLD, rows, rows + 4, rows + 8);
}

void BarAppend(HGrModel model, TArray<HGrModel>* renderList) {
    GrModelSetTransform(model, 0);
    GrModelSetFrustum(model);
    renderList->Add(reinterpret_cast<HGrModel>(HandleDuplicate(HandleRecOf(model))));
}

// The material and pointer, made with the first bar shown: their textures
// are loaded only where bars are drawn.
bool BarStaticsReady() {
    if (!s_material) {
        // No manifest lists the bar's and pointer's textures: they are asked
        // for with the first bar, and the textures take them when they come.
        static const uint32_t files[] = {CHAR_BAR_TEXTURE_FILE, CHAR_POINTER_TEXTURE_FILE};
        DnRequestFiles(2, files, DOWNLOAD_FLAG_URGENT);
        s_material = BarMaterial(CHAR_BAR_TEXTURE_FILE);
    }
    if (!s_modelPointer) {
        static const BarVertex769 quad[4] = {
            {0, -POINTER_HALF, -POINTER_HALF, 0, 0, 0, 0},
            {0, POINTER_HALF, -POINTER_HALF, 1, 0, 1, 0},
            {0, -POINTER_HALF, POINTER_HALF, 0, 1, 0, 1},
            {0, POINTER_HALF, POINTER_HALF, 1, 1, 1, 1},
        };
        static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        HGrGeoset         geoset   = GrGeosetCreate(4, CHAR_BAR_FVF, quad, 6, indices, 0);
        HGrMaterial       material = BarMaterial(CHAR_POINTER_TEXTURE_FILE);
        const HGrGeometry geometry = GrGeometryOf(geoset);
        s_modelPointer             = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        HandleCloseOpt(HandleRecOf(geoset));
        HandleCloseOpt(HandleRecOf(material));
    }
    return s_material && s_modelPointer;
}

} // namespace

void AvCharBarStaticsInit() {
    AvCharBarStaticsShutdown();
    s_pointerBobClock = 0;
}

void AvCharBarStaticsShutdown() {
    HandleCloseOpt(HandleRecOf(s_material));
    s_material = nullptr;
    HandleCloseOpt(HandleRecOf(s_modelPointer));
    s_modelPointer = nullptr;
}

void AvCharBarAdvanceClock(float seconds) {
    s_pointerBobClock = CharPointerBobAdvance(s_pointerBobClock, seconds);
}

void CharStatusBarSetColour(CharStatusBar* bar, uint32_t argb) {
    bar->colour = argb;
    for (HGrModel model : {bar->bar, bar->pointer})
        if (model)
            GrModelSetSubmodelColor(model, 0, &argb);
}

void CharStatusBarBuild(CharStatusBar* bar, float fill, bool highlighted) {
    if (!BarStaticsReady())
        return;
    if (!bar->vertices) {
        bar->vertices = GrDynasetCreate(CHAR_BAR_FVF, 0);
        GrDynasetSetIndices(bar->vertices, CHAR_BAR_INDICES, s_charBarIndices);
        const HGrGeometry geometry = GrGeometryOf(bar->vertices);
        bar->bar                   = GrModelCreate(1, &geometry, &s_material, nullptr, nullptr);
        // Each character's own pointer: a colour set on the shared model
        // would show on every character's.
        bar->pointer = GrModelCopy(s_modelPointer);
        CharStatusBarSetColour(bar, bar->colour);
    }
    bar->highlighted = highlighted;
    CharBarVertex v[CHAR_BAR_VERTICES];
    CharBarBuildVertices(fill, highlighted, v);
    // The billboard's rows take its local x along the camera's direction and
    // its local y to the camera's right: the bar's length runs along y, or
    // it would be seen edge on.
    auto* out = static_cast<BarVertex769*>(GrDynasetLockVertices(bar->vertices, CHAR_BAR_VERTICES));
    for (uint32_t i = 0; i < CHAR_BAR_VERTICES; ++i)
        out[i] = {0, v[i].x, v[i].z, v[i].u, v[i].v, v[i].u, v[i].v};
    GrDynasetUnlockVertices(bar->vertices, {0, -13.5f, -1.5f}, {0, 13.5f, 1.5f});
}

void CharStatusBarRender(CharStatusBar* bar, float fill, const Vec3& point, uint32_t baseFlags,
                         TArray<HGrModel>* renderList) {
    const bool highlighted = baseFlags & AV_BAR_HIGHLIGHT_FLAGS;
    if (!bar->vertices || highlighted != bar->highlighted)
        CharStatusBarBuild(bar, fill, highlighted);
    if (!bar->bar)
        return;
    const Vec2 d = AvGetCameraDir2D();
    float      rows[12];
    GrTransPush(GR_TRANSFORM_WORLD);
    CharBarTransform(point, d.x, d.y, highlighted, rows);
    BarSetWorld(rows);
    BarAppend(bar->bar, renderList);
    if ((baseFlags & AV_BASE_SELECTED) && bar->pointer && !FrameIsGamepadActive()) {
        CharPointerTransform(point, d.x, d.y, s_pointerBobClock, rows);
        BarSetWorld(rows);
        BarAppend(bar->pointer, renderList);
    }
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

void CharStatusBarRelease(CharStatusBar* bar) {
    HandleCloseOpt(HandleRecOf(bar->pointer));
    HandleCloseOpt(HandleRecOf(bar->bar));
    HandleCloseOpt(HandleRecOf(bar->vertices));
    *bar = {};
}
