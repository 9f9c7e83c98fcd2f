// The props' two render passes: models made on first draw, animation stepped
// once per map update (at slightly different rates so that equal props do
// not move in step), and tall props between the camera and its target faded
// so that they do not hide what the camera looks at.
#include <cmath>
#include <limits>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Props/PropsPriv.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Services/PostProc/PostProc.h"

namespace {

constexpr uint32_t PROPS_SURFACE_ID = 6;
constexpr uint32_t PROPS_BLIT_TEXTURE = 3, PROPS_BLIT_CUBE_MAP = 4, PROPS_BLIT_SURFACE = 5;
// The factors average 1.03. PrAnimateMain starts at counter % 7, so a prop that keeps its place in
// the list gets all seven in turn over seven consecutive counters and does not drift away from its
// neighbours.
constexpr float    PROPS_SPEED[7]   = {1.00f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};

void PrCloseTexture(HGrTexture texture) {
    if (texture)
        HandleClose(HandleRecOf(texture));
}

// Runs the cheap tests first and the ray test last. It needs grIndex and grCount from this frame's
// ModelUpdate, so PrAnimateMain must fill them before the opacity step.
bool PrBlocks(CProps* props, const IProps::Prop* prop) {
    const PropModelData* data = prop->modelData;
    if (props->fadeDisabled || (data->flags & PROP_MODEL_NO_FADE) || !(data->top > PROPS_FADE_MIN_TOP))
        return false;
    const Vec3& u   = props->unitDir;
    const float len = u.x * u.x + u.y * u.y + u.z * u.z;
    // len is the squared length: the limits admit lengths from about 0.89 to 1.10, and the zero
    // vector PropsSetView stores for a camera on its target fails here.
    if (len < 0.8f || len > 1.2f) {
        // A camera on its target gives no direction: no prop can stand
        // between them, and the line is written once a frame, not per prop.
        if (props->badViewFrame != props->renderFrame) {
            props->badViewFrame = props->renderFrame;
            LogMsg(LOG_ERROR, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", double(u.x), double(u.y),
                   double(u.z), double(props->camera.x), double(props->camera.y), double(props->camera.z),
                   double(props->distance));
        }
        return false;
    }
    // A plan view test of the prop's circle against the camera-to-target segment spares most of
    // the cost of the ray test. t0 and t1 are not read afterwards.
    float t0, t1;
    if (!MathSegmentCircle2d({prop->position.x, prop->position.y, data->radius}, {props->camera.x, props->camera.y},
                             {props->toTarget.x, props->toTarget.y}, &t0, &t1))
        return false;
    for (uint32_t i = prop->grIndex; i < prop->grIndex + prop->grCount; ++i) {
        // Passed by address, so it is set again for each model: one test cannot shorten the reach
        // of the next.
        float dist = props->distance;
        if (GrModelIntersectRay(props->grModels[i], props->camera, u, 0, &dist, 0))
            return true;
    }
    return false;
}

constexpr uint32_t PROPS_VIS_MODES = 7, PROPS_VIS_NORMAL = 6, PROPS_VIS_WHITE = 5;
constexpr uint32_t PROPS_DEBUG_DRAW_WHITE = 2;

// Only turns white drawing on; PropsCycleVisMode turns it off when that mode is left.
void PrApplyVisMode(const CProps* props, IProps::Prop* prop) {
    ModelSetHighlight(prop->model, PropsHighlightCode(props->visMode, prop->flags));
    if (props->visMode == PROPS_VIS_WHITE)
        ModelSetDebugDraw(prop->model, PROPS_DEBUG_DRAW_WHITE);
}

// The exact comparison is enough because PropsFadeStep writes the same value back while the
// opacity rests. An opacity of 0.2 is sent as 51.
void PrUpdateOpacity(CProps* props, float seconds, IProps::Prop* prop) {
    const float before = prop->opacity;
    PropsFadeStep(PrBlocks(props, prop), seconds, &prop->opacity, &prop->fadeDelay);
    if (prop->opacity != before)
        ModelSetOpacity(prop->model, MathRoundUnsigned(prop->opacity * 255.0f));
}

// A prop may be in both view lists. Whichever pass meets it first under a new counter steps it and
// stores the counter; the other then passes 0 seconds, so its animation does not advance twice.
void PrAnimateReflection(CProps* props, float seconds, uint32_t counter, TArray<HGrModel>* models) {
    for (IProps::Prop* prop : props->reflectList) {
        if (!prop->model)
            PropsCreateModel(props, prop);
        ModelUpdate(prop->model, prop->updateCounter != counter ? seconds : 0.0f, models, MODEL_UPDATE_KEEP_LOD);
        prop->updateCounter = counter;
    }
}

// Must follow PropsSetView, which fills viewList. grModels is emptied here, so the ranges kept in
// the props hold only until the next main pass.
void PrAnimateMain(CProps* props, float seconds, uint32_t counter, TArray<HGrModel>* models,
                   TArray<HGrModel>* second) {
    ++props->renderFrame;
    props->grModels.SetCount(0);
    uint32_t k = counter % 7;
    for (IProps::Prop* prop : props->viewList) {
        if (!prop->model)
            PropsCreateModel(props, prop);
        prop->grIndex    = props->grModels.Count();
        // With counter 9, k starts at 2: the first prop runs at 1.01, the second at 1.05, and the
        // sixth wraps round to 1.00. k moves on even for a prop that is not stepped.
        const float step = prop->updateCounter != counter ? seconds * PROPS_SPEED[k] : 0.0f;
        ModelUpdate(prop->model, step, &props->grModels, 0);
        k                   = k == 6 ? 0 : k + 1;
        prop->grCount       = props->grModels.Count() - prop->grIndex;
        prop->updateCounter = counter;
        prop->drawnFrame    = props->renderFrame;
        // Takes the plain seconds, not step, so fading has the same pace for all props and does
        // not depend on the counter.
        PrUpdateOpacity(props, seconds, prop);
        if (prop->grCount) {
            models->Add(props->grModels.Ptr() + prop->grIndex, prop->grCount);
            if (second && (prop->flags & PROP_FLAG_SURFACE))
                second->Add(props->grModels.Ptr() + prop->grIndex, prop->grCount);
        }
    }
}

} // namespace

// Gives PropsCreateModel a surface to bind; PropsUpdate fetches it again and rebinds existing
// models when the handle has changed.
void PropsSurfaceInit(CProps* props) {
    props->surface = PostProcGetSurface(PROPS_SURFACE_ID);
}

// Recolours one texture of an existing model, by tint values or by callback. Index 0 means none in
// both tables, and a model with no texture in slot 2 or 1 is left alone.
void PropsApplyColor(CProps* props, IProps::Prop* prop, bool tint) {
    if (tint ? !prop->tintIndex : !prop->callbackIndex)
        return;
    uint32_t   slot = 2;
    HGrTexture texture = nullptr, file = nullptr;
    ModelGetTexture(prop->model, slot, &texture, &file);
    // Closed before the second lookup, which would overwrite the handle and lose it.
    PrCloseTexture(file);
    if (!texture) {
        slot = 1;
        ModelGetTexture(prop->model, slot, &texture, &file);
        PrCloseTexture(file);
    }
    if (!texture)
        return;
    ModelUpdateBlitTexture(prop->model, slot);
    if (tint) {
        const float* v = props->tints[prop->tintIndex].values;
        GrTextureAdjust(texture, v[0], v[1], v[2], v[3], v[4]);
    } else {
        const PropColorEntry& e = props->callbacks[prop->callbackIndex];
        // The last argument tells the callback which slot was found: 1 for slot 2, 0 for slot 1.
        if (e.callback)
            e.callback(texture, e.user, slot == 2 ? 1 : 0);
    }
    PrCloseTexture(texture);
}

// Called by whichever pass draws the prop first. The order matters: the cylinder can be read only
// from a created model, and the grid radius depends on the cylinder.
void PropsCreateModel(CProps* props, IProps::Prop* prop) {
    ASSERTMSG(prop->modelData, "prop->modelData");
    HGrTexture blits[6] = {};
    HGrTexture own      = nullptr;
    if (prop->textureName)
        own = blits[PROPS_BLIT_TEXTURE] = GrTextureCreateFromFile(prop->textureName, 0);
    // Both borrowed: the cube map stays the map's, the surface post-processing's.
    if (prop->flags & PROP_FLAG_CUBE_MAP)
        blits[PROPS_BLIT_CUBE_MAP] = MapGetCubeMapTexture(prop->position);
    if ((prop->flags & PROP_FLAG_SURFACE) && props->surface)
        blits[PROPS_BLIT_SURFACE] = props->surface;
    prop->model = ModelCreate(prop->modelData->fileName, prop->position, (prop->flags & PROP_FLAG_MODEL_FLAG) << 3,
                              blits);
    ASSERTMSG(prop->model, "prop->model");
    ModelPlayAnim(prop->model, prop->animId, prop->animFlags);
    // A callback takes precedence over a tint: the tint is tried only when callbackIndex is 0.
    PropsApplyColor(props, prop, prop->callbackIndex == 0);
    if (prop->flags & (PROP_FLAG_ALWAYS | PROP_FLAG_HAS_ID))
        ModelSetImpostorDistance(prop->model, std::numeric_limits<float>::infinity());
    // PropsCycleVisMode skips props without a model, so a new model has to pick up the current
    // mode here.
    PrApplyVisMode(props, prop);
    // Ends this function's own reference only; the borrowed handles in slots 4 and 5 must not be
    // closed.
    PrCloseTexture(own);
    PropModelData* data = prop->modelData;
    // The size and fade flag belong to the model data, so they are read once and then serve all
    // props that point to the same data.
    if (!(data->flags & PROP_MODEL_READ)) {
        ModelGetCylinder(prop->model, 0, &data->radius, &data->top, &data->bottom);
        data->flags |= PROP_MODEL_READ;
        if (ModelGetFileFlags(prop->model) & 0x40)
            data->flags |= PROP_MODEL_NO_FADE;
    }
    ModelSetPosition(prop->model, prop->position, prop->forward, prop->up);
    if (prop->scale != 1.0f)
        ModelSetScale(prop->model, prop->scale);
    // An always-drawn prop stays out of the grid: filed there too it would be
    // listed, stepped and drawn twice a frame.
    if (props->filed && !(prop->flags & PROP_FLAG_ALWAYS)) {
        // The data holds the unscaled radius: 40 at scale 1.5 is filed as 60. viewList is a
        // separate list, so refiling here does not disturb the loop that is drawing it.
        prop->radius = data->radius * prop->scale;
        PartitionUpdateCircle(&props->partition, prop, prop->position.x, prop->position.y, prop->radius);
    }
    ModelSetCategory(prop->model, PROPS_MODEL_CATEGORY);
}

// Models are made by the render passes, so a newly seen prop makes this false until it has been
// drawn once. An empty view counts as loaded.
bool PropsViewLoaded(const CProps* props) {
    for (const IProps::Prop* prop : props->viewList)
        if (!prop->model || !ModelIsSettled(prop->model))
            return false;
    return true;
}

// The delay runs down while the prop blocks and up while it does not, and opacity moves only at
// the matching end. A brief change of state therefore shifts the delay without a visible flicker.
void PropsFadeStep(bool blocked, float s, float* opacity, float* delay) {
    float o = *opacity, w = *delay;
    if (blocked) {
        // The exact test works because fmax stops at 0. With a delay of 0.1 and a step of 0.25,
        // the delay becomes 0 and opacity starts to fall on the next step.
        if (w == 0) {
            o -= PROPS_FADE_OUT_RATE * s;
            if (o <= PROPS_FADE_FLOOR)
                o = PROPS_FADE_FLOOR;
        } else {
            w = std::fmax(w - s, 0.0f);
        }
    } else if (w < PROPS_FADE_IN_DELAY) {
        w = std::fmin(w + s, PROPS_FADE_IN_DELAY);
    } else {
        o += PROPS_FADE_IN_RATE * s;
        if (o >= 1.0f) {
            o = 1.0f;
            // Fully opaque again, so the wait before the next fade-out is restored.
            w = PROPS_FADE_DELAY;
        }
    }
    *opacity = o;
    *delay   = w;
}

// A flag removes the highlight. A prop with only PROP_FLAG_NO_SIGHT gives 2 in mode 0 but 0 in
// modes 1 and 2; modes 5 and 6 fall to the default.
uint32_t PropsHighlightCode(uint32_t visMode, uint32_t flags) {
    switch (visMode) {
    case 0:  // the collision layers and path walls
        return flags & PROP_FLAG_NO_COLLISION ? 0 : 2;
    case 1:  // the sight blockers' plane volumes
        return flags & PROP_FLAG_NO_SIGHT ? 0 : 1;
    case 2:  // both
        return flags & (PROP_FLAG_NO_COLLISION | PROP_FLAG_NO_SIGHT) ? 0 : 3;
    case 3:  // lights
        return 9;
    case 4:  // sound events
        return 10;
    default:
        return 0;
    }
}

void PropsCycleVisMode(CProps* props) {
    ASSERTMSG(props, "props");
    ASSERTMSG(props->visMode < PROPS_VIS_MODES, "No valid case for switch variable 'props->visMode'");
    const uint32_t leaving = props->visMode;
    // Stored before the loop because PrApplyVisMode reads it. The order is 5, 6, then back to 0.
    props->visMode         = leaving == PROPS_VIS_NORMAL ? 0 : leaving + 1;
    for (IProps::Prop* prop : props->propArray) {
        if (!prop->model)
            continue;
        if (leaving == PROPS_VIS_WHITE)
            ModelSetDebugDraw(prop->model, 0);
        PrApplyVisMode(props, prop);
    }
}

// Props already faded do not jump back: PrBlocks reports them clear and they return through the
// usual delay and rate.
void PropsSetFadeEnabled(CProps* props, bool enabled) {
    ASSERTMSG(props, "props");
    props->fadeDisabled = enabled ? 0 : 1;
}

void PropsUpdate(CProps* props, bool reflection, float seconds, uint32_t updateCounter, TArray<HGrModel>* models,
                 TArray<HGrModel>* second) {
    ASSERTMSG(props, "props");
    ASSERTMSG(models, "models");
    // Checked before either pass, so models made in this call bind the new handle. The loop covers
    // propArray, not the view lists, because unseen models hold the old handle too.
    HGrTexture surface = PostProcGetSurface(PROPS_SURFACE_ID);
    if (surface != props->surface) {
        props->surface = surface;
        for (IProps::Prop* prop : props->propArray)
            if (prop->model && (prop->flags & PROP_FLAG_SURFACE))
                ModelSetBlitTexture(prop->model, PROPS_BLIT_SURFACE, surface);
    }
    if (reflection)
        PrAnimateReflection(props, seconds, updateCounter, models);
    else
        PrAnimateMain(props, seconds, updateCounter, models, second);
}
