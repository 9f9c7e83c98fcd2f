// Guild tabard designs shared by every control that shows one: equal designs
// share one registry entry (and so one material), counted by reference, under
// small ids handed out again last freed first. Also the tabard control's 1:2
// geometry: the picture in a frame and the size it asks for.
#pragma once
#include <cstdint>

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"

constexpr uint32_t UI_TABARD_NO_DESIGN    = 0x1;  // the renderer draws its default
constexpr uint32_t UI_TABARD_LOW_RES      = 0x2;  // control style 0x2000
constexpr uint32_t UI_TABARD_WITH_OVERLAY = 0x4;  // control style 0x4000
constexpr uint32_t UI_TABARD_DESIGN_BYTES = 28;

constexpr uint32_t UI_TABARD_STYLE_OWN_GUILD = 0x1000;
constexpr uint32_t UI_TABARD_STYLE_LOW_RES   = 0x2000;
constexpr uint32_t UI_TABARD_STYLE_OVERLAY   = 0x4000;
// The art a control with the overlay style lays over the tabard: the
// tabard's layout, clear where the tabard shows through.
constexpr uint32_t UI_TABARD_OVERLAY_FILE    = 107270;

// The registry's key, compared as nine 32-bit words.
struct UiTabardDesc {
    uint32_t value;  // handed to the renderer (0 for the own guild)
    uint32_t flags;
    uint32_t design[UI_TABARD_DESIGN_BYTES / 4];
};
static_assert(sizeof(UiTabardDesc) == 36);

struct UiTabardEntry {
    UiTabardDesc desc;
    THashLink    link;
    uint32_t     refCount;
    HGrMaterial  material;  // null until first drawn
    uint32_t     tabardId;
};

// The description of a design as a control with the style shows it; a null
// design is the renderer's default.
UiTabardDesc UiTabardDescribe(uint32_t value, const void* design, uint32_t style);
// The core runtime's byte hash over the 36 bytes.
uint32_t     UiTabardHash(const UiTabardDesc& desc);
uint32_t     UiTabardRegister(const UiTabardDesc& desc);
UiTabardEntry* UiTabardGet(uint32_t tabardId);
void         UiTabardRelease(uint32_t tabardId);
// The design's material as a new handle: the entry's, or built now and kept
// on the entry until its last release. Needs a design.
HGrMaterial  UiTabardGetMaterial(uint32_t tabardId);
// The one-layer material of a tabard texture, read through texture transform 0.
HGrMaterial  UiTabardMaterialOf(HGrTexture texture);
// The same with the overlay texture mixed over it by the overlay's alpha in
// one pass; null without an overlay. The device may still refuse it.
HGrMaterial  UiTabardOverlayMaterialOf(HGrTexture tabard, HGrTexture overlay);
// Gives the model's texture transform 0 the tabard's quarter turn.
void         UiTabardTurnTexture(HGrModel model);
// Entries registered now (for tests and the leak check at shutdown).
uint32_t     UiTabardCount();

// The largest 1:2 (width : height) rectangle centred in a frame of w x h.
Rect  UiTabardPictureRect(float w, float h);
// The control's natural size for w x h available.
Vec2  UiTabardMeasure(float w, float h);

// The tabard control. Create parameter: a UiTabardShow or null (nothing
// shown); with style UI_TABARD_STYLE_OWN_GUILD it shows the own guild's
// tabard instead and follows the guild client's 0x100000E0. Message 85
// (UiTabardShow*) shows another design. Content layer 5 holds the picture.
struct UiTabardShow {
    uint32_t    value;
    const void* design;  // the guild's 28-byte tabard record, or null
};
constexpr uint32_t UI_TABARD_MSG_SHOW = 85;
int32_t UiTabardProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
