// The skill image's overlays: marker images, the adrenaline charge sweep,
// the drain bar, the white shade, the bound key, the download placeholder,
// the glow, the clock sweep and the requirements indicator. Each is a child
// of the skill image on a sibling layer of its own and draws onto its own
// content layer 0 (the indicator's small images onto layer 5).
#include <algorithm>
#include <cmath>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Client/Const/Programmer/ConstKey.h"
#include "Client/Ui/Controls/UiCtlProgress.h"
#include "Client/Ui/Game/GmClock.h"
#include "Client/Ui/Game/Controls/GmCtlSkImage.h"
#include "Client/Ui/UiInput.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// SkAnim holds an image for at least this long. It is a minimum, since the count restarts from 0
// at each change.
constexpr float    SK_EFFECT_STEP       = 1.0f / 16;  // 16 animation images a second
constexpr uint32_t SK_EFFECT_ANIM_CELLS = 16;
constexpr uint32_t SK_EFFECT_KEY_CAP    = 24;
constexpr float    SK_EFFECT_FADE       = 1.5f;

// One art file cut into equal images: image is the size of one, dims that of the whole. 32 x 32
// from 64 x 64 gives 4 images. The count may be lower than what fits, as with the link sheets
// further down, which use 6 of the 8 cells in 128 x 64.
struct SkEffectArt {
    FileId   art;
    Coord2u  image, dims;
    uint32_t count;
    uint32_t format, texOp, flags;
};

HFrameImageList SkEffectList(const SkEffectArt& a) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(a.art, name);
    return FrameImageListCreateFromArt(EGrFormat(a.format), a.texOp, a.flags, a.image, a.dims, name, a.count);
}

// Runs on a class's init message, so one list serves the instances of that overlay. The list must
// still be null: a second init without a term between them would overwrite a live handle.
void SkEffectListMake(HFrameImageList* list, const SkEffectArt& a) {
    ASSERTMSG(!*list, "!s_imageList");
    *list = SkEffectList(a);
}

// Clearing the handle lets a later class init pass the null check in SkEffectListMake.
void SkEffectListClose(HFrameImageList* list) {
    ASSERTMSG(*list, "s_imageList");
    FrameImageListDestroy(*list);
    *list = nullptr;
}

// Valid during FRAME_MSG_CONTENT_REBUILD alone, where wparam points to this struct. Other messages
// carry something else in wparam.
const FrameMsgContentRebuild& SkRebuild(uintptr_t wparam) {
    return *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
}

// ---- Plain marker images ----

struct SkMarkObj {
    // The marker, shade and drain bar procedures share this instance type, as none of them keeps
    // more state per overlay.
    FrameId frame = 0;
};

// What sets one marker class apart from another. The image field is an index into the list cut
// from art, so it must stay below art.count.
struct SkMarkRow {
    SkEffectArt art;
    uint32_t    image;
    bool        clearOnCreate;
};

// The common procedure of the marker classes. A wrapper must pass the same row and list on every
// message, because class init fills the list that content rebuild draws from. Create and destroy
// go on to FrameDefProc after their own work, while the class messages and the rebuild end here.
int32_t SkMarkProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam, const SkMarkRow& row,
                   HFrameImageList* list) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            SkEffectListMake(list, row.art);
            return 0;
        case FRAME_MSG_CLASS_TERM:
            SkEffectListClose(list);
            return 0;
        case FRAME_MSG_CREATE: {
            SkMarkObj* o = CtlInstanceCreate<SkMarkObj>(hdr);
            o->frame     = hdr->frameId;
            if (row.clearOnCreate)
                FrameContentClear(hdr->frameId);
            break;
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<SkMarkObj>(hdr);
            break;
        case FRAME_MSG_CONTENT_REBUILD:
            CtlInstanceGet<SkMarkObj>(hdr);
            // Bit n of layers stands for content layer n, so bit 0 asks for layer 0. A rebuild of
            // other layers adds nothing.
            if (SkRebuild(wparam).layers & 1)
                FrameContentAddImage(hdr->frameId, SkRebuild(wparam).content, *list, row.image, 0, nullptr);
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// Takes image 3, the last of the four 32 x 32 cells. kMark10 uses the same art with image 1, but
// through a list of its own, so either class can come and go without the other.
const SkMarkRow kMark0{{157942, {32, 32}, {64, 64}, 4, 0, 7, 410}, 3, false};
const SkMarkRow kMark5{{265557, {56, 56}, {64, 64}, 1, 2, 7, 384}, 0, false};
const SkMarkRow kMark8{{144753, {64, 64}, {64, 64}, 1, 21, 14, 0x100180}, 0, true};
const SkMarkRow kMark10{{157942, {32, 32}, {64, 64}, 4, 0, 7, 410}, 1, false};
const SkMarkRow kMark11{{143776, {64, 64}, {64, 64}, 1, 21, 14, 0x100180}, 0, false};
const SkMarkRow kMark14{{265562, {56, 56}, {64, 64}, 1, 2, 7, 410}, 0, false};

// One list per marker class, alive from its class init to its class term and shared by its
// instances.
HFrameImageList s_mark0, s_mark5, s_mark8, s_mark10, s_mark11, s_mark14;

// ---- Animated images (charge sweep and glow) ----

const SkEffectArt kChargeArt{GM_CTL_SK_EFFECT_CHARGE_ART, {64, 64}, {256, 256}, 16, 15, 13, 394};
const SkEffectArt kGlowArt{GM_CTL_SK_EFFECT_GLOW_ART, {64, 64}, {256, 256}, 16, 21, 14, 0x100180};

// A random start, so that neighbouring skill images do not pulse in step.
struct SkAnim {
    // Both parts of the start are random: the cell (0 to 15) varies which image shows, the phase
    // varies the moment at which it changes.
    uint32_t cell  = RandomU32() % SK_EFFECT_ANIM_CELLS;
    float    phase = RandomFloat(0, SK_EFFECT_STEP);
    // Answers true when the image changed and must be drawn again. One call moves at most one
    // image, however long the elapsed time, and the time past the step is dropped. Updates 0.05 s
    // apart reach 0.05, then 0.10, and change the image on every second update: 10 images a
    // second, not 16.
    bool     Step(float elapsed) {
        phase += elapsed;
        if (phase < SK_EFFECT_STEP)
            return false;
        cell  = (cell + 1) % SK_EFFECT_ANIM_CELLS;
        phase = 0;
        return true;
    }
};

// An update without a parameter counts as no time passed, so animations and timers stand still for
// it.
float SkElapsed(uintptr_t wparam) {
    return wparam ? reinterpret_cast<const float*>(wparam)[0] : 0.0f;
}

// Progress starts at 1, which puts the split at the top edge, so the animated image covers the
// whole icon until a progress message arrives. The timer starts at infinity and so does not blink.
struct SkChargeObj {
    FrameId            frame    = 0;
    float              progress = 1;
    SkAnim             anim;
    GmCtlSkChargeTimer timer;
};

HFrameImageList s_charge, s_glow;

// Draws the sweep as two quads that meet at the split. y grows upwards here, so top is the larger
// value. On a rect 64 high with progress 0.25 the split lies 16 above the bottom: the lower quad
// shows the first quarter of the image's rows, the upper 48 repeat its first row. While blinking,
// the split is at the bottom and the stretched row fills the whole rect.
void SkChargeDraw(const SkChargeObj* o, const FrameRect& r) {
    FramePoint  s, p;
    HGrMaterial material = FrameImageListGetImage(s_charge, o->anim.cell, &s, &p);
    const float split    = r.bottom + GmCtlSkChargeSplit(r.top - r.bottom, o->progress, o->timer.blink);
    const float shown    = o->timer.blink ? 0.0f : std::clamp(o->progress, 0.0f, 1.0f);
    // Above the split the image's first texel row stretched; below it the
    // image's first rows, as many as the progress.
    FrameContentAddMaterial(o->frame, {r.left, split, r.right, r.top}, material, {s.x, 0}, p, 0, nullptr);
    // At progress 0 or in a blink the lower quad would have no height, so it is left out.
    if (split > r.bottom)
        FrameContentAddMaterial(o->frame, {r.left, r.bottom, r.right, split}, material, {s.x, shown * s.y}, p, 0,
                                nullptr);
    // Gives back the reference that FrameImageListGetImage handed out; without this each redraw
    // would leave one behind.
    HandleClose(HandleRecOf(material));
}

// ---- Requirements indicator ----

struct SkReqObj {
    FrameId  frame          = 0;
    // 6, 6 and 9 are the values for none, so no small image is drawn before the first SET2.
    uint32_t providedLink   = 6;
    uint32_t requiredLink   = 6;
    uint32_t requiredWeapon = 9;
    // Starts as failed. A first SET2 that names no links, no weapon and no failure therefore still
    // counts as a change and clears the failed image.
    uint32_t failed         = 1;
};

// The four lists are made and closed together by the requirements procedure's class messages.
HFrameImageList s_providedLinks, s_requiredLinks, s_weapons, s_failed;

// ---- Download placeholder ----

struct SkPendingObj {
    FrameId frame           = 0;
    // The file being waited for, taken from the create parameter. It must not be 0.
    FileId  m_pendingFileId = 0;
};
HFrameImageList s_pending;

// ---- White shade ----

HFrameImageList s_shade;

// ---- Bound key ----

struct SkKeyObj {
    FrameId  frame  = 0;
    // The bound action's code, 0 for none. With 0 the overlay stays but draws nothing.
    uint32_t action = 0;
};

// The range is half open: CONST_KEY_TERM itself is refused. 0 lies outside the key range and is
// let through as the code for no action.
void SkCheckAction(uint32_t actionId) {
    ASSERTMSG((actionId >= CONST_KEY_FIRST && actionId < CONST_KEY_TERM) || actionId == 0,
              "(actionId >= CONST_KEY_FIRST && actionId < CONST_KEY_TERM) || actionId == 0");
}

// ---- Clock sweep ----

struct SkClockObj {
    FrameId  frame = 0;
    GmClock  clock{0};
    // Owned by this object: made on create, closed on destroy, and added to the content again on
    // each rebuild of layer 0.
    HGrModel model   = nullptr;
    // True exactly while the frame is registered for FRAME_MSG_UPDATE. The two must change
    // together, or the frame would be registered twice or unregistered without need.
    bool     running = false;
};

}  // namespace

// ---- Shared rules ----

void GmCtlSkChargeTimer::Set(float seconds) {
    // A negative time counts as 0, and a timer at 0 does not step, so Set(0) leaves the sweep
    // steady. That differs from a timer that ran out, which stays in the blinked state until the
    // next Set.
    timer      = std::max(seconds, 0.0f);
    // Blinking belongs to the last four seconds. A timer of 10 flips first when it gets down to 4;
    // one of 3 flips on its first step.
    nextToggle = std::min(timer, 4.0f);
    blink      = false;
}

bool GmCtlSkChargeTimer::Step(float elapsed) {
    // Written as a negated comparison so that a NaN timer is also treated as stopped.
    if (!(timer > 0))
        return false;
    timer -= elapsed;
    // The time has run out: the blink state is left on and one last redraw is asked for. Later
    // calls stop at the check above.
    if (timer <= 0) {
        blink = true;
        return true;
    }
    // An infinite timer ends here each time, since it stays above its first flip at 4.
    if (timer > nextToggle)
        return false;
    blink             = !blink;
    // The gap to the next flip is an eighth of the time left, held between 1/16 s and 1/3 s, so
    // the blinking quickens towards the end. At 4 s the eighth is 0.5, cut to 1/3, and the next
    // flip comes at about 3.67. At 2 s the gap is 0.25, and from 0.5 s down it stays 0.0625.
    const float step  = std::clamp(timer * 0.125f, 0.0625f, 0.33333334f);
    nextToggle        = std::max(timer - step, 0.0f);
    return true;
}

// For a height of 64 and progress 0.25 the answer is 16. A blink gives 0 whatever the progress.
float GmCtlSkChargeSplit(float height, float progress, bool blink) {
    return blink ? 0.0f : height * std::clamp(progress, 0.0f, 1.0f);
}

void GmCtlSkDrainValue(float remaining, float total, uint32_t max, uint32_t* value, float* rate) {
    // Positive infinity means a state without end: a full bar that does not drain. This test has
    // to come before the next one, which would turn infinity into 0.
    if (std::isinf(remaining) && remaining > 0) {
        *value = max;
        *rate  = 0;
        return;
    }
    // Server times: negative or not finite count as 0.
    if (!std::isfinite(remaining) || remaining < 0)
        remaining = 0;
    if (!std::isfinite(total) || total < 0)
        total = 0;
    // A total that was 0, negative or not finite gives an empty, still bar, and the divisions
    // below never see a zero.
    if (total == 0) {
        *value = 0;
        *rate  = 0;
        return;
    }
    // With 3 s left of 12 and a max of 10000, the share is 0.25, the value 2500 and the rate about
    // -833 a second, which empties the bar in those 3 s. The rate depends on the total alone: 20 s
    // left of 10 shows a full bar that is empty after 10 s.
    const float share = std::min(remaining / total, 1.0f);
    *value            = uint32_t(std::floor(float(max) * share));
    *rate             = -float(max) / total;
}

// The sheet's images are in another order than the link values: link 0 is image 3, link 1 is image
// 0. The value 6 for none has no entry, so the caller must test for it first.
uint32_t GmCtlSkProvidedLinkImage(uint32_t link) {
    static const uint32_t kImages[] = {3, 0, 1, 2, 4, 5};
    ASSERTMSG(link < std::size(kImages), "No valid case for switch variable ''");
    return kImages[link];
}

// One entry shorter than the provided table: a required link has to be 0 to 4 here, and 5 asserts.
uint32_t GmCtlSkRequiredLinkImage(uint32_t link) {
    static const uint32_t kImages[] = {3, 0, 1, 2, 4};
    ASSERTMSG(link < std::size(kImages), "No valid case for switch variable ''");
    return kImages[link];
}

// Takes weapons 0 to 8, for example weapon 2 gives image 4. The value 9 for none must be kept out
// by the caller.
uint32_t GmCtlSkWeaponImage(uint32_t weapon) {
    static const uint32_t kImages[] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
    ASSERTMSG(weapon < std::size(kImages), "No valid case for switch variable ''");
    return kImages[weapon];
}

// ---- Procedures ----

int32_t GmCtlSkEffectMark0Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return SkMarkProc(hdr, wparam, lparam, kMark0, &s_mark0);
}
int32_t GmCtlSkEffectMark5Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return SkMarkProc(hdr, wparam, lparam, kMark5, &s_mark5);
}
int32_t GmCtlSkEffectMark8Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return SkMarkProc(hdr, wparam, lparam, kMark8, &s_mark8);
}
int32_t GmCtlSkEffectMark10Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return SkMarkProc(hdr, wparam, lparam, kMark10, &s_mark10);
}
int32_t GmCtlSkEffectMark11Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return SkMarkProc(hdr, wparam, lparam, kMark11, &s_mark11);
}
int32_t GmCtlSkEffectMark14Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return SkMarkProc(hdr, wparam, lparam, kMark14, &s_mark14);
}

// The adrenaline sweep. SET gives the progress, SET2 the seconds left, and updates advance the
// animation and the blinking. None of these draws: they clear layer 0, and the content rebuild
// that follows draws from the stored state.
int32_t GmCtlSkEffectChargeProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            SkEffectListMake(&s_charge, kChargeArt);
            return 0;
        case FRAME_MSG_CLASS_TERM:
            SkEffectListClose(&s_charge);
            return 0;
        case FRAME_MSG_CREATE:
            CtlInstanceCreate<SkChargeObj>(hdr)->frame = id;
            // The overlay animates for its whole life, so it is registered from create to destroy,
            // unlike the clock, which registers only while it runs.
            FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            break;
        case FRAME_MSG_DESTROY:
            FrameUnregisterMsg(id, FRAME_MSG_UPDATE);
            CtlInstanceDestroy<SkChargeObj>(hdr);
            break;
        case FRAME_MSG_UPDATE: {
            SkChargeObj* o    = CtlInstanceGet<SkChargeObj>(hdr);
            const float  dt   = SkElapsed(wparam);
            bool         redo = o->anim.Step(dt);
            // The timer's step stands on the left of the || on purpose: with redo first, a changed
            // image would short-circuit the call and the timer would miss that time.
            redo              = o->timer.Step(dt) || redo;
            if (redo)
                FrameContentClearLayers(id, 1);
            return 0;
        }
        case GM_CTL_SK_EFFECT_MSG_SET: {
            SkChargeObj* o        = CtlInstanceGet<SkChargeObj>(hdr);
            // Clamped before the comparison, so 1.5 after 1.0 is no change and costs no redraw.
            // wparam must point to a float.
            const float  progress = std::clamp(*reinterpret_cast<const float*>(wparam), 0.0f, 1.0f);
            if (progress != o->progress) {
                o->progress = progress;
                FrameContentClearLayers(id, 1);
            }
            return 0;
        }
        case GM_CTL_SK_EFFECT_MSG_SET2:
            CtlInstanceGet<SkChargeObj>(hdr)->timer.Set(*reinterpret_cast<const float*>(wparam));
            // Cleared without a comparison, because Set also ends a blink that may be on screen.
            FrameContentClearLayers(id, 1);
            return 0;
        case FRAME_MSG_CONTENT_REBUILD: {
            SkChargeObj* o = CtlInstanceGet<SkChargeObj>(hdr);
            if (SkRebuild(wparam).layers & 1)
                SkChargeDraw(o, SkRebuild(wparam).content);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The glow has no messages of its own: while the child exists it pulses, and the parent turns it
// off by destroying it or hiding it.
int32_t GmCtlSkEffectGlowProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    struct SkGlowObj {
        FrameId frame = 0;
        SkAnim  anim;
    };
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            SkEffectListMake(&s_glow, kGlowArt);
            return 0;
        case FRAME_MSG_CLASS_TERM:
            SkEffectListClose(&s_glow);
            return 0;
        case FRAME_MSG_CREATE:
            CtlInstanceCreate<SkGlowObj>(hdr)->frame = id;
            FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            break;
        case FRAME_MSG_DESTROY:
            FrameUnregisterMsg(id, FRAME_MSG_UPDATE);
            CtlInstanceDestroy<SkGlowObj>(hdr);
            break;
        case FRAME_MSG_UPDATE:
            if (CtlInstanceGet<SkGlowObj>(hdr)->anim.Step(SkElapsed(wparam)))
                FrameContentClearLayers(id, 1);
            return 0;
        case FRAME_MSG_CONTENT_REBUILD:
            if (SkRebuild(wparam).layers & 1)
                FrameContentAddImage(id, SkRebuild(wparam).content, s_glow, CtlInstanceGet<SkGlowObj>(hdr)->anim.cell,
                                     0, nullptr);
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// A frame around one progress line, child 0, that does the drawing. SET and SET2 are passed on to
// that child as colour, value and drain rate.
int32_t GmCtlSkEffectBarProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            CtlInstanceCreate<SkMarkObj>(hdr)->frame = id;
            const FrameId bar = FrameCreate(id, 0x100, 0, UiCtlProgressLineProc, 0, nullptr);
            // A fine scale of 10000 steps keeps the drain smooth. SET2 reads this maximum back
            // from the bar.
            CtlProgressSetMax(bar, GM_CTL_SK_EFFECT_BAR_MAX);
            CtlProgressSetCurr(bar, 0);
            break;
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<SkMarkObj>(hdr);
            break;
        case FRAME_MSG_RECT_APPLY: {
            CtlInstanceGet<SkMarkObj>(hdr);
            const auto&   a     = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            const FrameId bar   = FrameGetChild(id, 0);
            // The bar takes 85 percent of the width, centred: on a width of 100 it is 85 wide and
            // starts at 7.5.
            const float   width = 0.85f * a.contentWidth;
            const float   h     = FrameMeasure(bar, {width, 0}).height;
            const float   pixel = FrameGetPixelSize();
            // The offset from the bottom is 4 percent of the height, rounded down to whole pixels
            // so the thin line stays sharp. A height of 56 with a pixel size of 1 gives 2.24, so
            // 2. A pixel size of 0 skips the division.
            const float   y     = pixel > 0 ? std::floor(a.contentHeight * 0.04f / pixel) * pixel : 0;
            FrameSetRect(bar, {(a.contentWidth - width) / 2, y}, {width, h});
            return 0;
        }
        case GM_CTL_SK_EFFECT_MSG_SET:
            CtlInstanceGet<SkMarkObj>(hdr);
            FrameSendMsg(FrameGetChild(id, 0), UI_CTL_PROGRESS_LINE_MSG_COLOR, wparam, 0);
            return 0;
        case GM_CTL_SK_EFFECT_MSG_SET2: {
            CtlInstanceGet<SkMarkObj>(hdr);
            const float*  pair = reinterpret_cast<const float*>(wparam);
            const FrameId bar  = FrameGetChild(id, 0);
            uint32_t      value;
            float         rate;
            GmCtlSkDrainValue(pair[0], pair[1], CtlProgressGetMax(bar), &value, &rate);
            // Flashes when the new value is above what the bar has drained to by now, so the
            // comparison must come before the value is set. At 4000, a message worth 2500 just
            // moves the bar, one worth 9000 flashes it.
            if (value > CtlProgressGetCurr(bar))
                FrameSendMsg(bar, UI_CTL_PROGRESS_LINE_MSG_FLASH, 0, 0);
            CtlProgressSetCurr(bar, value);
            // The rate is negative or 0: between messages the bar drains by itself, without
            // updates here.
            CtlProgressSetIncrementsPerSecond(bar, rate);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// Unlike the other overlays, its list is built from a plain file: an empty list gets one 56 x 56
// image, blitted from the file's texture. The rebuild draws that image as index 0.
int32_t GmCtlSkEffectShadeProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: {
            ASSERTMSG(!s_shade, "!s_imageList");
            s_shade = FrameImageListCreate(GR_FORMAT_DXT1, 7, 410, {56, 56});
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(GM_CTL_SK_EFFECT_SHADE_FILE, name);
            HGrTexture texture = GrTextureCreateFromFile(name, 16);
            FrameImageListBlt(s_shade, FrameImageListAllocIndex(s_shade), texture, {0, 0}, 0, 0);
            // Only the list is kept for the life of the class; the texture was needed just for the
            // blit.
            HandleClose(HandleRecOf(texture));
            return 0;
        }
        case FRAME_MSG_CLASS_TERM:
            SkEffectListClose(&s_shade);
            return 0;
        case FRAME_MSG_CREATE:
            CtlInstanceCreate<SkMarkObj>(hdr)->frame = hdr->frameId;
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<SkMarkObj>(hdr);
            break;
        case FRAME_MSG_CONTENT_REBUILD:
            CtlInstanceGet<SkMarkObj>(hdr);
            if (SkRebuild(wparam).layers & 1) {
                HGrModel        model = nullptr;
                // Alpha 0x80 is about half, so the icon shows through the white.
                const ColorArgb white = 0x80FFFFFF;
                FrameContentAddImage(hdr->frameId, SkRebuild(wparam).content, s_shade, 0, 0, &model);
                GrModelSetColor(model, &white);
                // Passing &model gave this code a handle of its own, which it closes once the
                // colour is set.
                HandleClose(HandleRecOf(model));
            }
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t GmCtlSkEffectKeyProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CtlInstanceCreate<SkKeyObj>(hdr)->frame = id;
            // The button art depends on the input device and its opacity on the held modifier, so
            // a change of either has to reach this overlay.
            FrameRegisterMsg(id, FRAME_MSG_INPUT_DEVICE);
            FrameRegisterMsg(id, FRAME_MSG_GAMEPAD_MODIFIER);
            break;
        case FRAME_MSG_DESTROY:
            FrameUnregisterMsg(id, FRAME_MSG_INPUT_DEVICE);
            FrameUnregisterMsg(id, FRAME_MSG_GAMEPAD_MODIFIER);
            CtlInstanceDestroy<SkKeyObj>(hdr);
            break;
        case FRAME_MSG_INPUT_DEVICE:
        case FRAME_MSG_GAMEPAD_MODIFIER:
            // With no action bound nothing is drawn, so there is nothing to refresh.
            if (CtlInstanceGet<SkKeyObj>(hdr)->action)
                FrameContentClear(id);
            return 0;
        case FRAME_MSG_MEASURE: {
            CtlInstanceGet<SkKeyObj>(hdr);
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            // At most 24 on a side, or less if less is available: 16 x 40 gives 16 x 24.
            const float cap = float(SK_EFFECT_KEY_CAP);
            *m.result       = {std::min(m.availWidth, cap), std::min(m.availHeight, cap)};
            return 0;
        }
        case GM_CTL_SK_EFFECT_MSG_SET: {
            SkKeyObj*      o      = CtlInstanceGet<SkKeyObj>(hdr);
            // The action code is wparam itself, not a pointer to it.
            const uint32_t action = uint32_t(wparam);
            SkCheckAction(action);
            if (action != o->action) {
                o->action = action;
                FrameContentClear(id);
            }
            return 0;
        }
        case FRAME_MSG_CONTENT_REBUILD: {
            SkKeyObj* o = CtlInstanceGet<SkKeyObj>(hdr);
            if (!(SkRebuild(wparam).layers & 1) || !o->action)
                return 0;
            HFrameImageList         list = nullptr;
            uint32_t                cell = 0, keyCode = 0;
            FrameGamepadBindingDesc binding{};
            uint8_t                 kind = UI_INPUT_ART_NONE;
            // An action without button art leaves the layer empty.
            if (!UiInputGetButtonArt(o->action, &list, &cell, &keyCode, &binding, &kind) || !list)
                return 0;
            // Full opacity for a keyboard key, a binding without modifier, or one whose modifier
            // is held now; otherwise half. The range check comes first, so only valid modifiers
            // are asked about. As the opacity is set here, a modifier change must clear the
            // content to take effect.
            const bool full = kind == UI_INPUT_ART_KEY || binding.modifier == FRAME_GAMEPAD_MODIFIER_NONE ||
                              (binding.modifier < OS_GAMEPAD_MODIFIER_COUNT &&
                               FrameIsGamepadModifierActive(binding.modifier));
            FrameSetOpacity(id, full ? 1.0f : 0.5f);
            FrameContentAddImage(id, SkRebuild(wparam).content, list, cell, 0, nullptr);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// Stands over the icon until its file has arrived. It polls on a timer, then fades out and
// destroys itself.
int32_t GmCtlSkEffectPendingProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            SkEffectListMake(&s_pending, {GM_CTL_SK_EFFECT_PENDING_ART, {56, 56}, {64, 64}, 1, 19, 7, 410});
            return 0;
        case FRAME_MSG_CLASS_TERM:
            SkEffectListClose(&s_pending);
            return 0;
        case FRAME_MSG_CREATE: {
            SkPendingObj* o    = CtlInstanceCreate<SkPendingObj>(hdr);
            o->frame           = id;
            o->m_pendingFileId = FileId(CtlCreateParam(wparam));
            ASSERTMSG(o->m_pendingFileId, "m_pendingFileId");
            FrameSetTimer(id, 0, 1);
            break;
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<SkPendingObj>(hdr);
            break;
        case FRAME_MSG_TIMER: {
            SkPendingObj* o = CtlInstanceGet<SkPendingObj>(hdr);
            // Timer code 0 is the poll; other codes go to FrameDefProc.
            if (reinterpret_cast<const FrameMsgTimer*>(wparam)->code != 0)
                break;
            // The timer is set again only while the file is absent, so once the fade begins no
            // further poll can start a second one.
            if (FileIdExists(nullptr, o->m_pendingFileId, 0))
                FrameFadeOpacity(id, 1, 0, SK_EFFECT_FADE, FRAME_FADE_DESTROY);
            else
                FrameSetTimer(id, 0, 1);
            return 0;
        }
        case FRAME_MSG_CONTENT_REBUILD:
            CtlInstanceGet<SkPendingObj>(hdr);
            if (SkRebuild(wparam).layers & 1)
                FrameContentAddImage(id, SkRebuild(wparam).content, s_pending, 0, 0, nullptr);
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t GmCtlSkEffectClockProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            SkClockObj* o = CtlInstanceCreate<SkClockObj>(hdr);
            o->frame      = id;
            // Built on a unit square, so a change of size needs a new scale at rebuild but no new
            // model.
            o->model      = o->clock.CreateModel({0, 0, 1, 1});
            break;
        }
        case FRAME_MSG_DESTROY: {
            SkClockObj* o = CtlInstanceGet<SkClockObj>(hdr);
            if (o->running)
                FrameUnregisterMsg(id, FRAME_MSG_UPDATE);
            // The handle lives in the instance, so it must be closed before the instance is
            // destroyed.
            HandleClose(HandleRecOf(o->model));
            CtlInstanceDestroy<SkClockObj>(hdr);
            break;
        }
        case GM_CTL_SK_EFFECT_MSG_SET: {
            SkClockObj*  o         = CtlInstanceGet<SkClockObj>(hdr);
            const float* pair      = reinterpret_cast<const float*>(wparam);
            const float  remaining = pair[0];
            float        total     = pair[1];
            // {3, 10} gives 7 elapsed; more remaining than the total counts as none elapsed. Equal
            // values are handled apart because infinity minus infinity is NaN.
            float        elapsed   = remaining == total ? 0.0f : std::max(total - remaining, 0.0f);
            // The times are the server's: a negative remaining time or one
            // that is not finite ends the sweep at its next step.
            if (!(elapsed <= total) || !std::isfinite(total))
                elapsed = total = 0;
            // After {-2, 10} the elapsed 12 exceeds the total, so both were set to 0. The negated
            // comparison above catches a NaN as well.
            o->clock.Set(elapsed, total);
            // A SET during a running sweep restarts the clock without registering a second time.
            if (!o->running)
                FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            o->running = true;
            return 0;
        }
        case FRAME_MSG_UPDATE: {
            SkClockObj* o = CtlInstanceGet<SkClockObj>(hdr);
            // The flag and the registration are dropped before the parent is told. The parent may
            // then start a new sweep or destroy this child, and the object is not touched
            // afterwards.
            if (o->running && !o->clock.Advance(SkElapsed(wparam))) {
                o->running = false;
                FrameUnregisterMsg(id, FRAME_MSG_UPDATE);
                FrameNotifyParent(id, GM_CTL_SK_EFFECT_NOTIFY_CLOCK_DONE, 0, 0);
            }
            return 0;
        }
        case FRAME_MSG_CONTENT_REBUILD: {
            SkClockObj*                   o = CtlInstanceGet<SkClockObj>(hdr);
            const FrameMsgContentRebuild& r = SkRebuild(wparam);
            if (!(r.layers & 1))
                return 0;
            const Vec3 scale{r.width, r.height, 1};
            // The scale is set on a pushed world transform and handed to the model there; the pop
            // gives the caller's transform back.
            GrTransPush(GR_TRANSFORM_WORLD);
            GrTransIdentity(GR_TRANSFORM_WORLD);
            GrTransScale(GR_TRANSFORM_WORLD, &scale);
            GrModelSetTransform(o->model, 0);
            GrTransPop(GR_TRANSFORM_WORLD, 1);
            FrameContentAddModels(id, 1, &o->model, 0);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// SET2 stores what to show and SET reads the failed flag back. The failed image lies on layer 0,
// the small link and weapon images on layer 5.
int32_t GmCtlSkEffectRequirementsProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            SkEffectListMake(&s_providedLinks, {GM_CTL_SK_EFFECT_PROVIDED_ART, {32, 32}, {128, 64}, 6, 0, 7, 410});
            SkEffectListMake(&s_requiredLinks, {GM_CTL_SK_EFFECT_REQUIRED_ART, {32, 32}, {128, 64}, 6, 0, 7, 410});
            SkEffectListMake(&s_weapons, {GM_CTL_SK_EFFECT_WEAPON_ART, {21, 64}, {128, 128}, 9, 19, 7, 410});
            SkEffectListMake(&s_failed, {GM_CTL_SK_EFFECT_FAILED_ART, {56, 56}, {64, 64}, 1, 0, 7, 410});
            return 0;
        case FRAME_MSG_CLASS_TERM:
            SkEffectListClose(&s_providedLinks);
            SkEffectListClose(&s_requiredLinks);
            SkEffectListClose(&s_weapons);
            SkEffectListClose(&s_failed);
            return 0;
        case FRAME_MSG_CREATE:
            CtlInstanceCreate<SkReqObj>(hdr)->frame = id;
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<SkReqObj>(hdr);
            break;
        case GM_CTL_SK_EFFECT_MSG_SET: {
            SkReqObj* o = CtlInstanceGet<SkReqObj>(hdr);
            // SET is a query here: wparam is where the answer goes and must not be null.
            ASSERTMSG(wparam, "requirementsFailed");
            *reinterpret_cast<uint32_t*>(wparam) = o->failed;
            return 0;
        }
        case GM_CTL_SK_EFFECT_MSG_SET2: {
            SkReqObj*   o = CtlInstanceGet<SkReqObj>(hdr);
            const auto& m = *reinterpret_cast<const GmCtlSkRequirementsMsg*>(wparam);
            ASSERTMSG(m.requiredWeapon <= 9, "msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES");
            // The failed flag is compared as a number, so senders should keep to 0 and 1: a 2
            // after a 1 would count as a change.
            const bool same = m.providedLink == o->providedLink && m.requiredLink == o->requiredLink &&
                              m.requiredWeapon == o->requiredWeapon && m.failed == o->failed;
            if (!same) {
                o->providedLink   = m.providedLink;
                o->requiredLink   = m.requiredLink;
                o->requiredWeapon = m.requiredWeapon;
                o->failed         = m.failed;
                FrameContentClear(id);
            }
            // Tells the sender whether this message altered the display; a null pointer means it
            // does not ask.
            if (m.changed)
                *m.changed = same ? 0 : 1;
            return 0;
        }
        case FRAME_MSG_CONTENT_REBUILD: {
            SkReqObj*        o = CtlInstanceGet<SkReqObj>(hdr);
            const FrameRect& r = SkRebuild(wparam).content;
            ASSERTMSG(r.right >= r.left && r.top >= r.bottom, "MathRectIsValid(rect)");
            const float w = r.right - r.left, h = r.top - r.bottom;
            if ((SkRebuild(wparam).layers & 1) && o->failed)
                FrameContentAddImage(id, r, s_failed, 0, 0, nullptr);
            // 0x20 is bit 5, the request for layer 5. The two layers can be asked for in separate
            // rebuilds, so each is tested alone.
            if (SkRebuild(wparam).layers & 0x20) {
                // Top right corner, 4/7 of each side: on a 56 x 56 frame that is 32 x 32, the
                // image's own size.
                if (o->providedLink != 6)
                    FrameContentAddImage(id, {r.right - 4 * w / 7, r.top - 4 * h / 7, r.right, r.top},
                                         s_providedLinks, GmCtlSkProvidedLinkImage(o->providedLink), 5, nullptr);
                // On a 56 x 56 frame this is 21 wide and 64 high, again the image's own size, so
                // it reaches 8 below the frame's bottom edge.
                if (o->requiredWeapon != 9)
                    FrameContentAddImage(id, {0, r.top - 8 * h / 7, 0.375f * w, r.top}, s_weapons,
                                         GmCtlSkWeaponImage(o->requiredWeapon), 5, nullptr);
                // Shares the left corner with the weapon image and is added after it.
                if (o->requiredLink != 6)
                    FrameContentAddImage(id, {0, r.top - 4 * h / 7, 4 * w / 7, r.top}, s_requiredLinks,
                                         GmCtlSkRequiredLinkImage(o->requiredLink), 5, nullptr);
            }
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}
