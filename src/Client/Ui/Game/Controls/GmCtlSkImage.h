// The skill image (GmCtlSkImageProc, declared with the skill family in
// GmCtlSkill.h): one skill's icon inside a frame whose look follows the
// skill's type, and the overlay children that show the skill's live state
// (GmCtlSkImageEffect). All skill images share one icon texture cache, kept
// while anything holds a reference on it.
#pragma once
#include <cstdint>

#include "Client/Const/ConstSkill.h"
#include "Client/Ui/Game/Controls/GmCtlSkill.h"
#include "Client/Ui/Game/Controls/GmCtlTextureCache.h"
#include "Engine/Frame/Frame.h"

constexpr uint32_t GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES                 = 0x1000;
constexpr uint32_t GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS = 0x2000;

constexpr uint32_t GM_CTL_SKILL_IMAGE_FRAMES_FILE      = 265556;  // 256 x 256, 56 x 56 cells, 4 a row
constexpr uint32_t GM_CTL_SKILL_IMAGE_EMPTY_SKILL_FILE = 265559;
constexpr uint32_t GM_CTL_SKILL_IMAGE_FRAME_KINDS      = 12;
constexpr uint32_t GM_CTL_SKILL_IMAGE_CACHE_TRIM       = 100;
constexpr ColorArgb GM_CTL_SKILL_IMAGE_FALLBACK_COLOR  = 0xC0404040;

// Control messages (FrameSendMsg).
enum : uint32_t {
    GM_CTL_SKILL_IMAGE_MSG_CAPTURE      = 85,
    GM_CTL_SKILL_IMAGE_MSG_GET_MODEL    = 86,   // wparam: GmCtlSkImageModel*
    GM_CTL_SKILL_IMAGE_MSG_AGENT        = 87,
    GM_CTL_SKILL_IMAGE_MSG_CHARGE       = 88,   // wparam: const uint32_t[2] {current, total} or null
    GM_CTL_SKILL_IMAGE_MSG_ADRENALINE   = 89,   // wparam: const float* seconds
    GM_CTL_SKILL_IMAGE_MSG_MARK0        = 90,
    GM_CTL_SKILL_IMAGE_MSG_DESATURATE   = 91,
    GM_CTL_SKILL_IMAGE_MSG_DRAIN        = 92,   // wparam: const float[2] {remaining, total} or null
    GM_CTL_SKILL_IMAGE_MSG_SHADE        = 93,
    GM_CTL_SKILL_IMAGE_MSG_MARK5        = 94,
    GM_CTL_SKILL_IMAGE_MSG_KEY          = 95,
    GM_CTL_SKILL_IMAGE_MSG_MARK8        = 96,
    GM_CTL_SKILL_IMAGE_MSG_GLOW         = 97,
    GM_CTL_SKILL_IMAGE_MSG_MARK10       = 98,
    GM_CTL_SKILL_IMAGE_MSG_CLOCK        = 99,   // wparam: const float[2] {remaining, total} or null
    GM_CTL_SKILL_IMAGE_MSG_MARK14       = 100,
    GM_CTL_SKILL_IMAGE_MSG_EXTRA_MARKER = 101,
    GM_CTL_SKILL_IMAGE_MSG_SKILL        = 102,
};

// Child codes of the overlays.
enum : uint32_t {
    GM_CTL_SKILL_IMAGE_MARK0        = 0,
    GM_CTL_SKILL_IMAGE_CHARGE       = 1,
    GM_CTL_SKILL_IMAGE_CAPTURE      = 2,
    GM_CTL_SKILL_IMAGE_DRAIN        = 3,
    GM_CTL_SKILL_IMAGE_SHADE        = 4,
    GM_CTL_SKILL_IMAGE_MARK5        = 5,
    GM_CTL_SKILL_IMAGE_KEY          = 6,
    GM_CTL_SKILL_IMAGE_PENDING      = 7,
    GM_CTL_SKILL_IMAGE_MARK8        = 8,
    GM_CTL_SKILL_IMAGE_GLOW         = 9,
    GM_CTL_SKILL_IMAGE_MARK10       = 10,
    GM_CTL_SKILL_IMAGE_MARK11       = 11,
    GM_CTL_SKILL_IMAGE_CLOCK        = 12,
    GM_CTL_SKILL_IMAGE_REQUIREMENTS = 13,
    GM_CTL_SKILL_IMAGE_MARK14       = 14,
    GM_CTL_SKILL_IMAGE_CHILDREN     = 15,
};
// The sibling layer of each child code: the overlays' stacking order.
int32_t GmCtlSkImageChildLayer(uint32_t childCode);

struct GmCtlSkImageModel {
    HGrModel model;  // the caller's
    float    x0, y0, x1, y1;
};

// The frame kind (0..11) and the atlas cell it draws.
uint32_t  GmCtlSkImageFrameKind(SkillId skill, bool typeFrames);
uint32_t  GmCtlSkImageFrameCell(uint32_t frameKind);
// The texel rect of a cell in the 256 x 256 atlas, half a texel inside, as
// texture coordinates {left, top, right, bottom}.
void      GmCtlSkImageCellCoords(uint32_t cell, float coords[4]);
ColorArgb GmCtlSkImageTypeColor(SkillId skill, bool typeFrames);

// What the requirements indicator shows: the combo link the skill provides
// (6 none), the one it needs (6 none), the weapon it needs (9 none).
struct GmCtlSkRequirements {
    uint32_t providedLink, requiredLink, requiredWeapon;
    bool     failed;
};
// What the checks read of the game: the target's combo state and status
// flags when it is a foe, the item type in the owner's weapon slot.
struct GmCtlSkRequirementInputs {
    bool     ownerIsControlled;  // an owner is set and is the controlled character
    bool     ownerSet;
    bool     targetIsFoe;
    uint32_t targetComboState;   // CHAR_COMBO_STATES value
    uint32_t targetFlags;
    bool     observer;
    uint32_t weaponItemType;     // 0: none
};
GmCtlSkRequirements GmCtlSkImageRequirements(SkillId skill, const GmCtlSkRequirementInputs& in, bool warnOnFailed);
// The weapon bit of an item type (0 for one that is no weapon).
uint32_t GmCtlSkImageWeaponBit(uint32_t itemType);
// The game state the checks read; a test may stand in for it (null: the
// game's own).
using GmCtlSkRequirementSource = void (*)(AgentId agent, GmCtlSkRequirementInputs* in);
void GmCtlSkImageSetRequirementSourceForTest(GmCtlSkRequirementSource source);

// The shared icon cache.
void               GmCtlSkImageAddIconCacheRef();
void               GmCtlSkImageReleaseIconCache();
void               GmCtlSkImagePreloadIcons(uint32_t count, const FileId* iconFileIdFirst);
void               GmCtlSkImageTrimIconCache();
GmCtlTextureCache* GmCtlSkImageGetIconCache();  // null while nothing holds it
uint32_t           GmCtlSkImageIconCacheRefs();

// A new model: one quad over rect showing the texture rect (texPos, texSize)
// of the material, render group 6.
HGrModel GmCtlSkImageCreateQuadModel(const FrameRect& rect, HGrMaterial material, FramePoint texPos,
                                     FramePoint texSize);

// ---- Overlays (GmCtlSkImageEffect) ------------------------------------------

int32_t GmCtlSkEffectMark0Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkEffectMark5Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkEffectMark8Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkEffectMark10Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkEffectMark11Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkEffectMark14Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkEffectChargeProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkEffectBarProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkEffectShadeProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkEffectKeyProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkEffectPendingProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkEffectGlowProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkEffectClockProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkEffectRequirementsProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// Overlay messages.
enum : uint32_t {
    GM_CTL_SK_EFFECT_MSG_SET   = 85,  // charge: const float*; bar: const ColorArgb*; key: code; clock: const float[2];
                                      // requirements: uint32_t* out failed
    GM_CTL_SK_EFFECT_MSG_SET2  = 86,  // charge: const float* timer; bar: const float[2]; requirements: below
};
constexpr uint32_t GM_CTL_SK_EFFECT_NOTIFY_CLOCK_DONE = 7;
struct GmCtlSkRequirementsMsg {
    uint32_t  providedLink, requiredLink, requiredWeapon, failed;
    uint32_t* changed;  // optional
};

// Art of the overlays.
constexpr uint32_t GM_CTL_SK_EFFECT_CHARGE_ART   = 143772;  // 16 images of 64 x 64 from 256 x 256
constexpr uint32_t GM_CTL_SK_EFFECT_GLOW_ART     = 143774;
constexpr uint32_t GM_CTL_SK_EFFECT_PENDING_ART  = 257172;
constexpr uint32_t GM_CTL_SK_EFFECT_SHADE_FILE   = 122685;
constexpr uint32_t GM_CTL_SK_EFFECT_PROVIDED_ART = 164476;
constexpr uint32_t GM_CTL_SK_EFFECT_REQUIRED_ART = 164477;
constexpr uint32_t GM_CTL_SK_EFFECT_WEAPON_ART   = 158160;
constexpr uint32_t GM_CTL_SK_EFFECT_FAILED_ART   = 158162;
constexpr uint32_t GM_CTL_SK_EFFECT_BAR_MAX      = 10000;

// The adrenaline timer's blinking: timer (seconds left, +inf for none), the
// timer value of the next flip and the blink state. Step answers whether the
// sweep must be drawn again.
struct GmCtlSkChargeTimer {
    float timer      = __builtin_inff();
    float nextToggle = 0;
    bool  blink      = false;
    void  Set(float seconds);
    bool  Step(float elapsed);
};
// The covered height of a rect h high at a progress (clamped to 0..1).
float GmCtlSkChargeSplit(float height, float progress, bool blink);
// The drain bar's value and drain rate for {remaining, total} on a bar of
// `max`: times from the server that are negative or not finite count as 0,
// a remaining time past the total gives a full bar.
void  GmCtlSkDrainValue(float remaining, float total, uint32_t max, uint32_t* value, float* rate);
// Images of the requirements indicator's lists by value (asserts past the table).
uint32_t GmCtlSkProvidedLinkImage(uint32_t link);
uint32_t GmCtlSkRequiredLinkImage(uint32_t link);
uint32_t GmCtlSkWeaponImage(uint32_t weapon);
