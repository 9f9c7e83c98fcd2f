/*
 * Draws a character model inside a UI frame, with its own camera, lights and equipment. GmDollProc
 * receives the frame's messages, finds the frame's DollObj and changes it; the composite and model
 * are built by the first appearance or part mask message, not at creation. Each render message
 * steps the damped camera, aims the lights from its yaw, advances the model and draws the result.
 * A preset requested before the model is loaded is kept as pending in the camera and applied by
 * GmDollCameraStep once loading is done.
 */
#include "Client/Ui/Game/GmDoll.h"

#include <cmath>
#include <limits>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Composite/CpsPlayer.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Ui/UiCharModel.h"
#include "Client/Ui/UiFrameObjects.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlTex.h"

namespace {

// Maps an id that fails validation to 0, the empty slot, so the later item data lookup only sees
// ids that passed.
ItemId Known(ItemId item) {
    return item && ItemCliValidate(item) ? item : 0;
}

bool BothHands(ItemId item) {
    return item && (ItemCliGetData(item)->flags & ITEM_FLAG_BOTH_HANDS);
}

} // namespace

// Puts one slot of an item set on a composite. Slots from COMPOSITE_SLOT_CHEST up are independent
// and change alone; for a lower slot both hands are set again together, because a two-handed
// primary empties the other hand and the stance depends on both. dyes may be null, which means dye
// 0 everywhere.
void UiCharEquipSlot(const ItemId items[DOLL_SLOTS], const uint32_t dyes[DOLL_SLOTS], uint32_t slot,
                     HComposite composite, HModel model, uint32_t flags) {
    ASSERTMSG(slot < DOLL_SLOTS, "slot < ITEM_EQUIP_SLOTS");
    auto dye = [dyes](uint32_t s) { return dyes ? dyes[s] : 0u; };
    if (slot >= COMPOSITE_SLOT_CHEST) {
        bool hidden = (slot == COMPOSITE_SLOT_HELM && (flags & DOLL_EQUIP_HIDE_HELM)) ||
                      (slot == COMPOSITE_SLOT_COSTUME_BODY && (flags & DOLL_EQUIP_HIDE_COSTUME_BODY)) ||
                      (slot == COMPOSITE_SLOT_COSTUME_HEAD && (flags & DOLL_EQUIP_HIDE_COSTUME_HEAD));
        CompositeSetSlotItem(composite, slot, hidden ? 0 : Known(items[slot]), dye(slot));
        return;
    }
    const bool   stanceFlag = (flags & DOLL_EQUIP_STANCE) != 0;
    const ItemId primary    = Known(items[COMPOSITE_SLOT_PRIMARY]);
    // A two-handed primary hides whatever the secondary slot holds, and the secondary is cleared
    // before the primary goes on. items itself is not changed, so the secondary returns when a
    // one-handed primary is set.
    if (BothHands(primary)) {
        CompositeSetSlotItem(composite, COMPOSITE_SLOT_SECONDARY, 0, 0);
        CompositeSetSlotItem(composite, COMPOSITE_SLOT_PRIMARY, primary, dye(COMPOSITE_SLOT_PRIMARY));
        CharModelPlayStance(model, primary, stanceFlag);
        return;
    }
    const ItemId secondary = Known(items[COMPOSITE_SLOT_SECONDARY]);
    CompositeSetSlotItem(composite, COMPOSITE_SLOT_SECONDARY, secondary, dye(COMPOSITE_SLOT_SECONDARY));
    CompositeSetSlotItem(composite, COMPOSITE_SLOT_PRIMARY, primary, dye(COMPOSITE_SLOT_PRIMARY));
    // The weapon hand decides the stance when it holds something.
    ItemId stance = slot == COMPOSITE_SLOT_SECONDARY && !primary ? secondary : primary;
    CharModelPlayStance(model, stance, stanceFlag);
}

// ---- Camera ----

namespace {

// Marks a preset whose field of view is worked out from the model's height; GmDollComputePreset
// recognises it with isinf.
constexpr float kFit = std::numeric_limits<float>::infinity();
constexpr float kPi  = 3.14159265f;

// Indexed by preset number, so the order of the rows must match the DOLL_PRESET constants.
const GmDollPreset kPresets[DOLL_PRESETS] = {
    {36543, 8.7f, 0.22f, 0, false},        {36543, -13.5f, 0.51f, 0, true},
    {39456, -9.5f, 0.53f, 0, false},       {39456, 0.1f, kFit, 0, false},
    {39456, 0, 0.09f, 0, false},           {39456, 0.1f, 0.18f, -27.7f, false},
    {2393036, 34, DOLL_FULL_FOV, 0, false}, {1595533979, 3.7f, 0.42f, 0, false},
    {154318968, 3.7f, 0.42f, 0, false},    {36543, 0, 0.33f, 0, false},
    {36543, -20, 0.5f, 0, false},          {39456, 0, 0.22f, 0, false},
    {154313745, 12, 0.4f, 0, false},       {154318968, 0, 0.25f, 0, false},
};

// fmod keeps the sign of its input, so the result lies between -2 pi and 2 pi, not between 0 and 2
// pi: 7 becomes about 0.717 and -7 about -0.717.
float WrapYaw(float yaw) {
    return std::fmod(yaw, 2 * kPi);
}

// Of a, a + 2 pi and a - 2 pi, the one nearest to `near`.
float NearestTurn(float a, float near) {
    // With a = 3 and near = -3 the candidates are 3, 9.28 and -3.28. The last is only 0.28 away,
    // so the camera turns a little instead of almost a full circle.
    float best = a;
    for (float c : {a + 2 * kPi, a - 2 * kPi}) {
        if (std::fabs(c - near) < std::fabs(best - near))
            best = c;
    }
    return best;
}

} // namespace

const GmDollPreset& GmDollPresetRow(uint32_t preset) {
    ASSERTMSG(preset < DOLL_PRESETS, "preset < DOLL_PRESETS");
    return kPresets[preset];
}

// t is not clamped; a value outside 0..1 extends past a or b.
Vec3 MathLerp3(const Vec3& a, const Vec3& b, float t) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// Rodrigues' rotation about k, which must have unit length. The sign is the reverse of the usual
// right-handed form: (1, 0, 0) turned by pi / 2 about (0, 0, 1) gives (0, -1, 0). PlaceLights
// relies on this direction.
Vec3 MathRotateAxis3(const Vec3& v, const Vec3& k, float angle) {
    const float c = std::cos(angle), s = std::sin(angle), d = 1 - c;
    return {v.x * (c + d * k.x * k.x) + v.y * (d * k.x * k.y + s * k.z) + v.z * (d * k.x * k.z - s * k.y),
            v.x * (d * k.x * k.y - s * k.z) + v.y * (c + d * k.y * k.y) + v.z * (d * k.y * k.z + s * k.x),
            v.x * (d * k.x * k.z + s * k.y) + v.y * (d * k.y * k.z - s * k.x) + v.z * (c + d * k.z * k.z)};
}

// Works out where the camera should aim for a preset without touching the camera itself. Returns
// false, with out unchanged, while the model is null or still loading or when the preset is out of
// range; GmDollApplyPreset takes that as a reason to wait.
bool GmDollComputePreset(HModel model, uint32_t preset, float currentYaw, GmDollAim* out) {
    if (!model || !ModelIsLoaded(model) || preset >= DOLL_PRESETS)
        return false;
    // The attachments are read from the pose, so a model that has none yet gets an update of zero
    // seconds first. The list it fills is thrown away.
    if (!ModelIsPosed(model)) {
        TArray<HGrModel> list;
        ModelUpdate(model, 0, &list, 0);
    }
    const GmDollPreset& row = kPresets[preset];
    out->fov                = row.fov;
    out->face               = row.face;
    // The models have no anchor point: the camera always aims at the
    // preset's attachment.
    TArray<Vec3> positions, directions;
    ModelFindAttachments(model, row.key, &positions, &directions);
    // A model without the attachment is aimed at its origin, with a direction along positive y.
    const Vec3 position  = positions.Count() ? positions[0] : Vec3{0, 0, 0};
    const Vec3 direction = directions.Count() ? directions[0] : Vec3{0, 1, 0};
    // Up is negative z here, as in Render's look-at, so a positive heightOffset raises the aim
    // point.
    out->target          = {position.x, position.y, position.z - row.heightOffset};
    out->yaw             = currentYaw;
    if (row.face) {
        const float wrapped = WrapYaw(currentYaw);
        // This yaw puts the eye on the side opposite to the attachment's direction. It is chosen
        // near the wrapped yaw, so the caller has to wrap its current yaw too before moving
        // towards it.
        out->yaw            = NearestTurn(std::atan2(-direction.y, -direction.x), wrapped);
    }
    if (std::isinf(row.fov)) {
        float radius = 0, top = 0, bottom = 0;
        ModelGetCylinder(model, 0, &radius, &top, &bottom);
        // With scale 1, top 72 and an attachment at z = -40 the distance is 32 and height is 22.4.
        // The angle is twice the arctangent of height over the eye distance, and never below
        // DOLL_MIN_FIT_FOV.
        const float height = 0.7f * std::fabs(-ModelGetScale(model) * top - position.z);
        out->fov           = std::max(2 * std::atan2(height, DOLL_EYE_DISTANCE), DOLL_MIN_FIT_FOV);
    }
    out->cameraHeight = row.cameraHeight;
    return true;
}

// Starts the camera moving to a preset, or jumps there when immediate is set. If no aim can be
// computed yet, the request is stored, replacing an earlier one, and the camera is otherwise left
// alone.
void GmDollApplyPreset(GmDollCamera* c, HModel model, uint32_t preset, bool immediate) {
    GmDollAim aim{};
    if (!GmDollComputePreset(model, preset, c->yaw.current, &aim)) {
        c->pendingPreset    = preset;
        c->pendingImmediate = immediate;
        return;
    }
    c->pendingPreset = DOLL_PRESET_NONE;
    if (c->narrow)
        aim.fov = DOLL_MIN_FIT_FOV;
    c->currentPreset = preset;
    c->cameraHeight  = aim.cameraHeight;
    float zoom       = 0;
    if (preset == c->zoomPreset)
        zoom = 1;
    else if (preset == DOLL_PRESET_FULL && c->zoomPreset != DOLL_PRESET_NONE)
        zoom = c->zoom.current > 0.9f ? 0 : c->zoom.current;
    if (!(preset == DOLL_PRESET_FULL && c->zoomPreset != DOLL_PRESET_NONE && c->zoomPreset != preset)) {
        c->zoom.target   = zoom;
        c->fov.target    = aim.fov;
        c->target.target = aim.target;
        if (aim.face) {
            // aim.yaw was chosen relative to the wrapped yaw. Without this step a current yaw of 7
            // would travel an extra full turn; wrapping does not move the eye, as cosine and sine
            // repeat.
            c->yaw.current = WrapYaw(c->yaw.current);
            c->yaw.target  = aim.yaw;
        }
    }
    if (immediate) {
        c->fov.current    = c->fov.target;
        c->yaw.current    = c->yaw.target;
        c->zoom.current   = c->zoom.target;
        c->target.current = c->target.target;
        // Velocities are cleared too, or the damping would carry the old motion on past the new
        // position.
        c->fov.velocity = c->yaw.velocity = c->zoom.velocity = 0;
        c->target.velocity                                     = {0, 0, 0};
    }
}

// Advances the damped values, then catches up with the model. The damping runs even without a
// model; a pending preset is applied on the first step that finds the model loaded, and posed
// keeps this from repeating until DropComposite clears it.
void GmDollCameraStep(GmDollCamera* c, HModel model, float seconds) {
    SmoothDampUpdate(&c->fov, seconds);
    SmoothDampUpdate(&c->yaw, seconds);
    SmoothDampUpdate(&c->zoom, seconds);
    SmoothDampUpdateVec3(&c->target, seconds);
    if (!model || !ModelIsLoaded(model))
        return;
    if (!c->posed) {
        c->posed = true;
        if (c->pendingPreset != DOLL_PRESET_NONE)
            GmDollApplyPreset(c, model, c->pendingPreset, c->pendingImmediate);
    }
    if (c->zoomPreset == DOLL_PRESET_NONE && c->currentPreset == DOLL_PRESET_FIT) {
        // The fit follows the model while it loads and animates.
        GmDollAim aim{};
        // Both current and target are set, so the aim point sticks to the model without damping
        // lag. The field of view is left as it was.
        if (GmDollComputePreset(model, DOLL_PRESET_FIT, c->yaw.current, &aim))
            c->target.current = c->target.target = aim.target;
    }
}

// The eye circles the target by yaw, with zoom blending between two points: 0 gives the far one,
// slightly above the target because up is negative z, and 1 the near one, which alone uses
// cameraHeight.
Vec3 GmDollCameraEye(const GmDollCamera& c) {
    const float t = c.yaw.current;
    const Vec3& g = c.target.current;
    const Vec3  far{g.x + DOLL_EYE_DISTANCE * 0.99254614f * std::cos(t),
                   g.y + DOLL_EYE_DISTANCE * 0.99254614f * std::sin(t), g.z - 13.405627f};
    const Vec3  near{g.x + DOLL_EYE_DISTANCE * std::cos(t), g.y + DOLL_EYE_DISTANCE * std::sin(t),
                    g.z + c.cameraHeight};
    return MathLerp3(far, near, c.zoom.current);
}

// ---- Frame ----

namespace {

constexpr uint32_t kOwnKind          = 6;
constexpr uint32_t kClearTarget      = 2;
constexpr uint32_t kDefaultProfession = 1;

// turn and tilt are angles in radians relative to the camera's view direction, applied in that
// order by PlaceLights. A row with both at 0 points straight along the view.
struct DollLightRow {
    ColorArgb color;
    float     intensity;
    ColorArgb second;
    float     secondIntensity;
    float     turn, tilt;
};
const DollLightRow kLights[2] = {
    {0xFFD1A486, 0.347f, 0xFF626270, 1.0f, 0.2538659870624542f, 0.5077319741249084f},
    {0xFF7DCDFF, 0.3232319951057434f, 0, 0, 0, 0},
};

// The state of one doll frame. appearance counts only when hasAppearance is set, partMask has a
// bit set for each component to leave out, and pause is the time in seconds for which the
// animation still stands still. composite and model are either both set or both null between
// messages.
struct DollObj {
    FrameId          frame      = 0;
    uint32_t         style      = 0;
    uint32_t         appearance = 0;
    bool             hasAppearance = false;
    HComposite       composite  = nullptr;
    HModel           model      = nullptr;
    uint32_t         partMask   = 0;
    GmDollCamera     camera;
    HGrLightZone     zone = nullptr;
    HGrLight         lights[2]{};
    bool             rotatable = true;
    float            opacity   = 1;
    float            pause     = 0;
    ItemId           items[DOLL_SLOTS]{};
    uint32_t         dyes[DOLL_SLOTS]{};
    TArray<HGrModel> updateList;
};

UiFrameObjects<DollObj>& Dolls() {
    static UiFrameObjects<DollObj> dolls;
    return dolls;
}

DollObj* Find(FrameId frame) {
    return Dolls().Find(frame);
}

uint32_t DefaultAppearance() {
    return CharCliAppearancePack(CHAR_APPEARANCE_PROFESSION, kDefaultProfession);
}

// Closes the composite and model and leaves the doll ready for BuildOwn. The update list goes
// first because it holds handles that came from this model, and posed is cleared so that the
// camera treats the next model as new.
void DropComposite(DollObj* d) {
    d->updateList.Clear();
    if (d->composite)
        CompositeClose(d->composite);
    // The composite's model is the caller's to close.
    if (d->model)
        ModelClose(d->model);
    d->composite = nullptr;
    d->model     = nullptr;
    d->camera.posed = false;
}

void ApplyPartMask(DollObj* d) {
    // The stored mask names what to hide and the composite takes what to show, so it is inverted:
    // 0x5 becomes 0xFFFFFFFA, and 0 shows everything.
    if (d->composite)
        CompositeSetComponentMasks(d->composite, ~d->partMask, ~d->partMask, ~d->partMask, ~d->partMask);
}

void ApplyEquipment(DollObj* d) {
    for (uint32_t slot = 0; slot < DOLL_SLOTS; ++slot)
        UiCharEquipSlot(d->items, d->dyes, slot, d->composite, d->model, 0);
    // Repeats slot 0 once all slots are on, this time with the flag that UiCharEquipSlot passes to
    // CharModelPlayStance.
    UiCharEquipSlot(d->items, d->dyes, 0, d->composite, d->model, DOLL_EQUIP_STANCE);
}

// Creates the composite from the current appearance, or the default one if none was set. It
// overwrites d->composite without closing it, so callers must have none or call DropComposite
// first. Returns false with both handles null when creation fails.
bool BuildOwn(DollObj* d) {
    const uint32_t kind = (d->style & DOLL_STYLE_KIND7) ? kOwnKind + 1 : kOwnKind;
    const uint32_t word = d->hasAppearance ? d->appearance : DefaultAppearance();
    HModel         model = nullptr;
    d->composite         = CompositeCreatePlayer(kind, 0, word, {0, 0, 0}, &model, nullptr);
    if (!d->composite || !model) {
        // No composite data for any look: the doll stays empty.
        LogMsg(LOG_ERROR, "GmDoll: no composite for appearance 0x%08X", word);
        if (d->composite)
            CompositeClose(d->composite);
        d->composite = nullptr;
        return false;
    }
    // The model must be stored before ApplyEquipment, which reads it from d. Part mask and opacity
    // may have been set while there was no model, so they are applied here.
    d->model = model;
    ApplyPartMask(d);
    ModelSetOpacity(d->model, uint32_t(d->opacity * 255));
    ApplyEquipment(d);
    return true;
}

void SetAppearance(DollObj* d, uint32_t word) {
    // Taken before the new word is stored, since the profession and height comparisons below need
    // the old look.
    const uint32_t before = d->hasAppearance ? d->appearance : DefaultAppearance();
    d->appearance         = word;
    d->hasAppearance      = true;
    if (!d->composite) {
        BuildOwn(d);
        return;
    }
    // A composite that cannot take the new look in place is dropped and built again from the
    // stored word.
    if (!CompositeSetAppearance(d->composite, word, nullptr)) {
        DropComposite(d);
        BuildOwn(d);
        return;
    }
    const bool sameProfession = CharCliAppearanceUnpack(CHAR_APPEARANCE_PROFESSION, before) ==
                                CharCliAppearanceUnpack(CHAR_APPEARANCE_PROFESSION, word);
    const bool scaleChanged = CharCliAppearanceUnpack(CHAR_APPEARANCE_HEIGHT, before) !=
                              CharCliAppearanceUnpack(CHAR_APPEARANCE_HEIGHT, word);
    if (sameProfession && scaleChanged && ModelIsLoaded(d->model)) {
        // A new body scale in place: the model's size changes at once and
        // the camera snaps to its new aim.
        d->updateList.Clear();
        ModelUpdate(d->model, 0, &d->updateList, 4);
        d->updateList.Clear();
        if (d->camera.currentPreset != DOLL_PRESET_NONE)
            GmDollApplyPreset(&d->camera, d->model, d->camera.currentPreset, false);
        // Only the field of view and aim point snap. Applying the preset with immediate set would
        // also jump yaw and zoom and cut short a turn in progress.
        d->camera.fov.current    = d->camera.fov.target;
        d->camera.target.current = d->camera.target.target;
    }
}

void SetMouse(DollObj* d, uint32_t zoomPreset) {
    uint32_t flags = zoomPreset == DOLL_PRESET_NONE ? (d->rotatable ? DOLL_MOUSE_ROTATE : DOLL_MOUSE_FIXED)
                                                    : (d->rotatable ? DOLL_MOUSE_ROTATE_ZOOM : DOLL_MOUSE_FIXED_ZOOM);
    // The third argument is the rest of the low byte, so the mode bits not chosen are named as
    // well: flags of 0x05 would give 0xFA.
    FrameSetMouseFlags(d->frame, flags, ~flags & 0xFF);
}

// Turns both lights with the camera, so the doll is lit the same from every yaw. The direction
// starts as the horizontal view from eye to target, is turned about the vertical axis and then
// tilted; a tilt of about 0.508 gives a z of about 0.49, which is downwards.
void PlaceLights(DollObj* d, float yaw) {
    const float factor = ModelGetAltMaterials() ? 0.5f : 1.0f;
    const Vec3  view{-std::cos(yaw), -std::sin(yaw), 0};
    for (uint32_t i = 0; i < 2; ++i) {
        const DollLightRow& row = kLights[i];
        // For the first row 0.347 * 1.5 gives about 0.52, or about 0.26 with alternate materials.
        GrLightSetColor(d->lights[i], &row.color, row.intensity * 1.5f * factor);
        GrLightSetSecondColor(d->lights[i], &row.second, row.secondIntensity * factor);
        Vec3        dir = MathRotateAxis3(view, {0, 0, -1}, row.turn);
        // The tilt axis is horizontal, at right angles to dir, and dividing by h makes it unit
        // length as MathRotateAxis3 needs. A zero h would leave no such axis.
        const float h   = std::sqrt(dir.x * dir.x + dir.y * dir.y);
        if (h > 0)
            dir = MathRotateAxis3(dir, {-dir.y / h, dir.x / h, 0}, row.tilt);
        GrLightSetDirection(d->lights[i], &dir, false);
    }
}

void Render(DollObj* d, const FrameMsgRender3d& msg) {
    if (!d->model)
        return;
    // Stepped before the eye, target and lights are read, so all of them use this frame's camera.
    GmDollCameraStep(&d->camera, d->model, msg.elapsed);
    const Vec3 eye    = GmDollCameraEye(d->camera);
    const Vec3 target = d->camera.target.current;
    PlaceLights(d, d->camera.yaw.current);
    GrTransPush(GR_TRANSFORM_PROJECTION);
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    const Vec3 up{0, 0, -1};
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    FrameSetPerspective(d->frame, d->camera.fov.current, DOLL_FAR_PLANE, 0);
    ModelSetView(eye.x, eye.y, eye.z, target.x - eye.x, target.y - eye.y, target.z - eye.z);
    float step = msg.elapsed;
    // Only the model's animation stops; the camera was already stepped with the full time. A pause
    // of 0.05 with frames of 0.03 holds two frames, as it is 0.02 after the first and below 0
    // after the second.
    if (d->pause > 0) {
        d->pause -= msg.elapsed;
        step = 0;
    }
    d->updateList.Clear();
    GrTransIdentity(GR_TRANSFORM_WORLD);
    ModelUpdate(d->model, step, &d->updateList, 0);
    const uint32_t count = d->updateList.Count();
    if (count) {
        GrModelsSetFrustum(count, d->updateList.Ptr());
        GrModelsSetLightZone(count, d->updateList.Ptr(), d->zone);
    }
    if (HGrDevice device = FrameGetDevice()) {
        const uint32_t black = 0xFF000000;
        const uint32_t none  = 0;
        GrDeviceClear(device, kClearTarget, &black);
        // The lights stay disabled outside this draw, and the fog state is pushed and popped
        // around it, so neither carries over to what is drawn next.
        for (HGrLight light : d->lights)
            GrLightEnable(light);
        GrDevicePushFog(device);
        GrDeviceSetFog(device, &none, 0, 0);
        GrDeviceSetHaze(device, 0, 0);
        if (count)
            GrDeviceDrawModels(device, count, d->updateList.Ptr(), 0);
        for (HGrLight light : d->lights)
            GrLightDisable(light);
        GrDevicePopFog(device);
    }
    GrTransPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransPop(GR_TRANSFORM_VIEW, 1);
}

// Needs d->frame set, because SetMouse uses it. The lights start disabled and Render enables them
// only while it draws.
void Create(DollObj* d) {
    d->zone = GrLightZoneCreate(0);
    for (uint32_t i = 0; i < 2; ++i) {
        d->lights[i] = GrLightCreateInZone(d->zone, GR_LIGHT_DIRECTIONAL, &kLights[i].color, kLights[i].intensity);
        GrLightDisable(d->lights[i]);
    }
    d->updateList.SetGrowthStep(64);
    SetMouse(d, DOLL_PRESET_NONE);
    Dolls().Add(d);
}

// Releases in reverse order of dependence: the composite and model, then the lights, then the zone
// they were created in.
void Destroy(DollObj* d) {
    DropComposite(d);
    for (HGrLight& light : d->lights) {
        GrLightClose(light);
        light = nullptr;
    }
    GrLightZoneClose(d->zone);
}

} // namespace

// Null for a frame that is not a doll, and also until a composite has been built.
HModel GmDollGetModel(FrameId frame) {
    DollObj* d = Find(frame);
    return d ? d->model : nullptr;
}

uint32_t GmDollGetAppearance(FrameId frame) {
    DollObj* d = Find(frame);
    return d && d->hasAppearance ? d->appearance : 0;
}

// Points into the doll itself, so it must not be kept beyond the frame's destruction.
const GmDollCamera* GmDollGetCamera(FrameId frame) {
    DollObj* d = Find(frame);
    return d ? &d->camera : nullptr;
}

// Messages about creation and destruction are handled first, because the doll may not exist yet or
// is about to go. All others need a registered doll and fall back to the default procedure without
// one. wparam is a pointer for some messages, but for appearance and part mask it is the value
// itself.
int32_t GmDollProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->style |= FRAME_STYLE_CLIP;
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_CREATE: {
            DollObj* d = new DollObj();
            d->frame   = hdr->frameId;
            d->style   = FrameTestStyles(hdr->frameId, 0xFFFFFFFF);
            Create(d);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_RENDER_3D);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_DESTROY:
            if (DollObj* d = Find(hdr->frameId)) {
                Destroy(d);
                Dolls().Delete(d);
            }
            return FrameDefProc(hdr, wparam, lparam);
        case 5:
        case 6:
            return FrameDefProc(hdr, wparam, lparam);
    }
    DollObj* d = Find(hdr->frameId);
    if (!d)
        return FrameDefProc(hdr, wparam, lparam);
    switch (hdr->msgId) {
        case FRAME_MSG_RENDER_3D:
            Render(d, *reinterpret_cast<const FrameMsgRender3d*>(wparam));
            return 0;
        case GM_DOLL_MSG_PAUSE:
            d->pause = *reinterpret_cast<const float*>(wparam);
            return 0;
        case GM_DOLL_MSG_APPEARANCE:
            SetAppearance(d, uint32_t(wparam));
            return 0;
        case GM_DOLL_MSG_PART_MASK:
            d->partMask = uint32_t(wparam);
            if (!d->composite)
                BuildOwn(d);
            // BuildOwn has already applied the mask to a new composite; this call is for one that
            // existed before, and does nothing if building failed.
            ApplyPartMask(d);
            return 0;
        case GM_DOLL_MSG_ROTATABLE: {
            const auto& r          = *reinterpret_cast<const GmDollRotate*>(wparam);
            d->rotatable           = r.rotatable != 0;
            // A zoom preset out of range becomes DOLL_PRESET_NONE, which also switches the mouse
            // flags to the modes without zoom.
            d->camera.zoomPreset   = r.zoomPreset < DOLL_PRESETS ? r.zoomPreset : DOLL_PRESET_NONE;
            SetMouse(d, d->camera.zoomPreset);
            return 0;
        }
        case GM_DOLL_MSG_OPACITY: {
            const float o = *reinterpret_cast<const float*>(wparam);
            // Clamped to 0..1 and kept even without a model, so that BuildOwn can apply it later.
            // Scaling rounds down: 0.5 becomes 127.
            d->opacity    = o < 0 ? 0 : o > 1 ? 1 : o;
            if (d->model)
                ModelSetOpacity(d->model, uint32_t(std::floor(d->opacity * 255)));
            return 0;
        }
        case GM_DOLL_MSG_PRESET: {
            const auto& p = *reinterpret_cast<const GmDollPresetMsg*>(wparam);
            // The model may still be null here; GmDollApplyPreset then stores the request as
            // pending.
            if (p.preset < DOLL_PRESETS)
                GmDollApplyPreset(&d->camera, d->model, p.preset, p.immediate != 0);
            return 0;
        }
        case FRAME_MSG_MOUSE_DELTA:
        case FRAME_MSG_MOUSE_SCROLL:
            return 0;
        case 87:
        case 89:
        case 90:
        case 91:
        case 94:
        case 95:
        case 96:
        case 98:
            // Backdrop, given composites, equipment and animation records
            // come with the doll in play.
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
