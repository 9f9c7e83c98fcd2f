// The character doll's equipment-slot operation, which the pre-game
// character models share with it.
#pragma once
#include <cstdint>

#include "Client/Composite/CpsBase.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Engine/Model/MdlApi.h"

constexpr uint32_t DOLL_SLOTS = 9;
// Equip flags: hide slot 4, the stance flag, hide slot 7, hide slot 8.
constexpr uint32_t DOLL_EQUIP_HIDE_HELM         = 0x1;
constexpr uint32_t DOLL_EQUIP_STANCE            = 0x2;
constexpr uint32_t DOLL_EQUIP_HIDE_COSTUME_BODY = 0x4;
constexpr uint32_t DOLL_EQUIP_HIDE_COSTUME_HEAD = 0x8;
// An item that takes both hands.
constexpr uint32_t ITEM_FLAG_BOTH_HANDS = 0x200000;

// Applies slot `slot` of {items, dyes (may be null)} to the composite and the
// model: an item the item client does not know counts as none; a two-handed
// item in slot 0 empties slot 1; the model's stance follows the hand items.
void UiCharEquipSlot(const ItemId items[DOLL_SLOTS], const uint32_t dyes[DOLL_SLOTS], uint32_t slot,
                     HComposite composite, HModel model, uint32_t flags);

// ---- The doll frame ----
// A frame that draws one character's composite inside its rectangle, lit by
// two lights that follow its orbit camera. Created with GmDollProc; the
// messages below drive it. Backdrop, zoom, given composites and animation
// records are not handled yet: their messages answer 0.
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

enum GmDollMsg : uint32_t {
    GM_DOLL_MSG_PAUSE      = 85,  // wparam: const float* seconds
    GM_DOLL_MSG_APPEARANCE = 86,  // wparam: the appearance word
    GM_DOLL_MSG_PART_MASK  = 88,  // wparam: composite parts to hide
    GM_DOLL_MSG_ROTATABLE  = 92,  // wparam: const GmDollRotate*
    GM_DOLL_MSG_OPACITY    = 93,  // wparam: const float* opacity 0..1
    GM_DOLL_MSG_PRESET     = 97,  // wparam: const GmDollPresetMsg*
};

constexpr uint32_t DOLL_STYLE_TALL       = 0x4000;   // scaled to 72 units, nearer full view
constexpr uint32_t DOLL_STYLE_KIND7      = 0x10000;  // own composite of kind 7
constexpr uint32_t DOLL_PRESETS          = 14;
constexpr uint32_t DOLL_PRESET_NONE      = 14;
constexpr uint32_t DOLL_PRESET_FIT       = 3;
constexpr uint32_t DOLL_PRESET_FULL      = 6;
constexpr float    DOLL_FULL_FOV         = 0.90757126f;  // 52 degrees
constexpr float    DOLL_MIN_FIT_FOV      = 0.17453294f;  // 10 degrees
constexpr float    DOLL_EYE_DISTANCE     = 110.0f;
constexpr float    DOLL_FAR_PLANE        = 250.0f;
constexpr uint32_t DOLL_MOUSE_ROTATE     = 0x55;
constexpr uint32_t DOLL_MOUSE_FIXED      = 0x51;
constexpr uint32_t DOLL_MOUSE_ROTATE_ZOOM = 0x77;
constexpr uint32_t DOLL_MOUSE_FIXED_ZOOM = 0x73;

struct GmDollRotate {
    uint32_t rotatable;
    uint32_t rotateCursor;
    uint32_t zoomPreset;  // DOLL_PRESET_NONE: no zoom
};
struct GmDollPresetMsg {
    uint32_t preset;
    uint32_t immediate;
};

// A camera preset: the attachment the camera aims at, the target's height
// below it, the field of view (infinity fits the model), the close-up eye's
// height and whether the camera turns to the attachment's facing.
struct GmDollPreset {
    uint32_t key;
    float    heightOffset;
    float    fov;
    float    cameraHeight;
    bool     face;
};
const GmDollPreset& GmDollPresetRow(uint32_t preset);

// What a preset gives for the model as it stands.
struct GmDollAim {
    float fov;
    bool  face;
    Vec3  target;
    float yaw;  // the facing preset's yaw, next to the current one
    float cameraHeight;
};
// False while the model is not loaded (the preset must wait).
bool GmDollComputePreset(HModel model, uint32_t preset, float currentYaw, GmDollAim* out);

// The orbit camera's springs and preset state.
struct GmDollCamera {
    SmoothDampVec3 target{0.25f, {0, 0, -34}, {0, 0, -34}, {0, 0, 0}};
    SmoothDamp     fov{0.25f, DOLL_FULL_FOV, DOLL_FULL_FOV, 0};
    SmoothDamp     yaw{0.25f, 1.5707964f, 1.5707964f, 0};
    SmoothDamp     zoom{0.5f, 0, 0, 0};
    float          cameraHeight     = 0;
    uint32_t       currentPreset    = DOLL_PRESET_NONE;
    uint32_t       pendingPreset    = DOLL_PRESET_NONE;
    bool           pendingImmediate = false;
    uint32_t       zoomPreset       = DOLL_PRESET_NONE;
    bool           narrow           = false;
    bool           posed            = false;  // the first frame with a loaded model was handled
};
// Applies preset p, or keeps it pending while the model cannot give it.
void GmDollApplyPreset(GmDollCamera* camera, HModel model, uint32_t preset, bool immediate);
// One frame: springs stepped; the pending preset applied on the first frame
// the model is loaded; the fit preset following the model.
void GmDollCameraStep(GmDollCamera* camera, HModel model, float seconds);
// The eye between the far orbit point (7 degrees above the target) and the
// close-up point, by the smoothed zoom.
Vec3 GmDollCameraEye(const GmDollCamera& camera);

Vec3 MathLerp3(const Vec3& a, const Vec3& b, float t);
Vec3 MathRotateAxis3(const Vec3& v, const Vec3& axis, float angle);

int32_t GmDollProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The drawn composite's model (null before the first appearance) and the
// doll's camera, for the frames built on it.
HModel              GmDollGetModel(FrameId frame);
// The appearance word last given (0 before any).
uint32_t            GmDollGetAppearance(FrameId frame);
const GmDollCamera* GmDollGetCamera(FrameId frame);
