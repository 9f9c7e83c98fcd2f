// What a frame shows: ten layers of graphics models that the frame fills when
// asked. Layers are invalidated by size, clear, visibility and focus changes,
// and rebuilt in the next render tick's content step. The content part also
// keeps the frame's opacity and its timed fade, the dimming quad behind modal
// frames and the caret layer's blink.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

struct FrameDimming {
    float    elapsed = 0;
    HGrModel model   = nullptr;
};

FrameFifo<FrameRectPart*, FrameContentRefreshLinkOf> g_frameContentRefresh;

namespace {

constexpr uint32_t ALL_LAYERS      = (1u << FRAME_CONTENT_LAYERS) - 1;
constexpr uint32_t CARET_LAYER     = 7;
constexpr uint32_t PARENT_LAYERS   = 0x20F;  // 0-3 and 9: drawn within the rect the frame is clipped to
constexpr float    CARET_HALF_BLINK = 0.5f;

const ColorArgb s_layerColor[FRAME_CONTENT_LAYERS] = {0xff000000, 0xff202020, 0xff808080, 0xffffffff, 0xff808080,
                                                      0xff808080, 0xffffffff, 0xffffffff, 0x20000000, 0x20000000};

FrameFifo<FrameRectPart*, FrameContentRefreshLinkOf>& s_refresh = g_frameContentRefresh;
TList<FrameContentLinks> s_fades(offsetof(FrameContentLinks, fadeLink));
uint32_t                 s_layerInvalid;
uint32_t                 s_step = 1;
Frame*                   s_rebuilding;
Frame*                   s_patching;  // rebuilt with the commands kept: its adds leave them
std::vector<FrameId>     s_destroyList;
std::vector<FrameDimming*> s_dimmings;  // still rising
uint32_t                 s_dimmingCount;
HGrMaterial              s_material;
FrameId                  s_caretFrame;
bool                     s_caretOn = true;
float                    s_blinkClock;
HGrMaterial              s_fillMaterial[FRAME_CONTENT_LAYERS];

Frame* Checked(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameLookup(frameId);
}

bool HiddenInTree(const Frame* frame) {
    for (const FrameRelation* rel = &frame->relation; rel; rel = rel->parent)
        if (rel->frame && (rel->frame->state & FRAME_STATE_INVISIBLE_MASK))
            return true;
    return false;
}

uint8_t AlphaOf(float opacity) {
    return uint8_t(std::lround(std::clamp(opacity, 0.0f, 1.0f) * 255.0f));
}

// Empties the layers of the mask; the cache lets go of their models first,
// unless keepCommands (every model waits to be taken back). With keep, the
// models wait for the frame's rebuild to take them back.
void EmptyLayers(Frame* frame, uint32_t mask, bool keep = false, bool keepCommands = false) {
    FrameContentPart& c = frame->content;
    bool              any = false;
    for (uint32_t l = 0; l < c.layers.size(); ++l)
        any |= (mask >> l & 1) && !c.layers[l].empty();
    if (!any)
        return;
    if (!keepCommands)
        FrameCacheInvalidateCommands();
    for (uint32_t l = 0; l < c.layers.size(); ++l)
        if (mask >> l & 1)
            FrameModelsRelease(&c.layers[l], keep);
}

void SetLayerVisible(Frame* frame, uint32_t layer, bool visible) {
    FrameContentPart& c = frame->content;
    if (layer < c.layers.size())
        for (HGrModel m : c.layers[layer])
            GrModelSetVisible(m, visible ? 1 : 0);
}

// The frustums of the layers in the mask, from the transforms they draw with.
// Models taken back already hold the frustum of an unchanged view: a live
// frustum is never rebuilt, so holding the one the view last made is enough.
void SetTransforms(Frame* frame, uint32_t mask) {
    FrameContentPart& c = frame->content;
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t passMask = mask & (pass == 0 ? PARENT_LAYERS : ~PARENT_LAYERS);
        bool     any      = false;
        for (uint32_t l = 0; l < c.layers.size(); ++l)
            any |= (passMask >> l & 1) && !c.layers[l].empty();
        if (!any)
            continue;
        FrameContentView& view = c.views[pass];
        const FrameRect   rect = pass == 0 ? FrameClippedTo(frame) : frame->rect.clip;
        const FramePoint  origin = FrameSnappedContentOrigin(frame);
        const float       pixel  = FrameGetPixelSize();
        bool held = view.frustum && pixel == view.pixelSize && origin.x == view.origin.x &&
                    origin.y == view.origin.y && rect.left == view.rect.left && rect.bottom == view.rect.bottom &&
                    rect.right == view.rect.right && rect.top == view.rect.top;
        for (uint32_t l = 0; l < c.layers.size() && held; ++l)
            if (passMask >> l & 1)
                for (HGrModel m : c.layers[l])
                    held = held && IGrModelFromHandle(m)->m_frustum == view.frustum;
        if (held)
            continue;
        if (pass == 0)
            FrameSetParentTransform(frame);
        else
            FrameSetContentTransform(frame);
        GrTransIdentity(GR_TRANSFORM_WORLD);
        for (uint32_t l = 0; l < c.layers.size(); ++l)
            if ((passMask >> l & 1) && !c.layers[l].empty())
                GrModelsSetFrustum(uint32_t(c.layers[l].size()), c.layers[l].data());
        view = {rect, origin, pixel, GrTransGetFrustum()};
    }
}

void Queue(Frame* frame) {
    s_refresh.Append(&frame->rect);
}

// Every layer of the frame's tree is rebuilt: the frame first, then its
// children's trees from the last child. A child invisible by its own state
// shows nothing before or after, so its tree is passed by: it is rebuilt
// when the child itself shows. Going out of sight, a child not laid out yet
// is passed by too: its layout rebuilds it, and the tree shows nothing
// meanwhile (a regroup clips out new groups of hundreds of rows, moved in
// and not laid out there). Nothing here changes a sibling list, and nothing
// is allocated (a scroll that clips rows in and out comes here for every row
// it crosses).
void InvalidateTreeContent(Frame* frame, bool hiding) {
    FrameContentInvalidate(frame, ALL_LAYERS);
    const FrameRelation* rel = &frame->relation;
    for (const FrameRelation* c = rel->m_childList.Tail(); c; c = rel->m_childList.Prev(c))
        if (!c->IsMarker() && !(c->frame->state & FRAME_STATE_INVISIBLE_MASK) &&
            (!hiding || (c->frame->state & FRAME_STATE_LAID_OUT)))
            InvalidateTreeContent(c->frame, hiding);
}

// ---- Modal dimming ---------------------------------------------------------------------------

void SetDimmingAlpha(FrameDimming* d) {
    float t = std::max(0.0f, (0.25f - d->elapsed) * 4);
    if (d->model)
        GrModelSetAlpha(d->model, uint8_t(std::lround((0.2f - 0.2f * t * t) * 255.0f)));
}

void RebuildDimming(Frame* frame) {
    FrameDimming* d = frame->content.dimming;
    if (d->model) {
        FrameCacheInvalidateCommands();
        HandleClose(HandleRecOf(d->model));
        d->model = nullptr;
    }
    Frame*    root = FrameGetRoot();
    FrameRect rc   = root->rect.content;
    d->model       = FrameBuildQuad({0, 0, rc.right - rc.left, rc.top - rc.bottom}, {0, 0}, {1, 1}, s_material);
    FrameSetContentTransform(root);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(d->model, 0);
    GrModelsSetFrustum(1, &d->model);
    SetDimmingAlpha(d);
}

void ReleaseDimming(Frame* frame) {
    FrameDimming* d = frame->content.dimming;
    if (!d)
        return;
    frame->content.dimming = nullptr;
    if (d->model) {
        FrameCacheInvalidateCommands();
        HandleClose(HandleRecOf(d->model));
    }
    s_dimmings.erase(std::remove(s_dimmings.begin(), s_dimmings.end(), d), s_dimmings.end());
    delete d;
    ASSERTMSG(s_material, "s_material");
    if (--s_dimmingCount == 0) {
        HandleClose(HandleRecOf(s_material));
        s_material = nullptr;
    }
}

// ---- Opacity --------------------------------------------------------------------------------------

void ApplyOpacity(Frame* frame, float x) {
    FrameId id    = frame->msg.frameId;
    uint8_t alpha = AlphaOf(x);
    const bool transparent = alpha == 0;
    if (bool(frame->state & FRAME_STATE_TRANSPARENT) != transparent) {
        if (transparent)
            FrameStateChange(frame, FRAME_STATE_TRANSPARENT, 0, 0);
        else
            FrameStateChange(frame, 0, FRAME_STATE_TRANSPARENT, 0);
    }
    if (!FrameIsValid(id))
        return;
    if (frame->state & FRAME_STATE_OPACITY_BY_MSG) {
        FrameMsgSend(frame, FRAME_MSG_OPACITY, reinterpret_cast<uintptr_t>(&x), 0);
        if (!FrameIsValid(id))
            return;
    } else {
        for (auto& layer : frame->content.layers)
            for (HGrModel m : layer)
                GrModelSetAlpha(m, alpha);
    }
    // The children are walked with a marker: a handler may destroy one.
    FrameRelation marker;
    for (Frame* child = FrameMarkerStep(frame, FRAME_REL_FIRST_CHILD, &marker); child;
         child = FrameMarkerStep(frame, FRAME_REL_NEXT_CHILD, &marker)) {
        if (child->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            continue;
        ApplyOpacity(child, x * child->content.opacity);
        if (!FrameIsValid(id))
            break;
    }
    FrameMarkerEnd(&marker);
}

void ApplyEffective(Frame* frame) {
    ApplyOpacity(frame, FrameEffectiveOpacity(frame));
}

float FadeElapsed(float duration, float current, float source, float target) {
    if (duration > 0 && target != source)
        return duration * (current - source) / (target - source);
    return duration;
}

// ---- Rebuilding -------------------------------------------------------------------------------

// The kept commands draw the rebuilt layers when each layer has as many models
// as before and the commands are still those the rebuild started with.
bool PatchCommands(FrameId id, uint32_t mask, const std::vector<HGrModel>& before,
                   const uint32_t beforeCount[], uint32_t generation) {
    Frame* frame = FrameFind(id);
    if (!frame || generation != FrameCacheGeneration())
        return false;
    std::vector<HGrModel> after;
    after.reserve(before.size());
    const FrameContentPart& c = frame->content;
    for (uint32_t l = 0; l < c.layers.size(); ++l) {
        if (!(mask >> l & 1))
            continue;
        if (c.layers[l].size() != beforeCount[l])
            return false;
        after.insert(after.end(), c.layers[l].begin(), c.layers[l].end());
    }
    return after.size() == before.size() &&
           FrameCacheReplaceModels(uint32_t(after.size()), before.data(), after.data());
}

void Rebuild(Frame* frame) {
    FrameContentPart& c  = frame->content;
    const FrameRect&  o  = frame->rect.outer;
    if (HiddenInTree(frame) || !(o.right > o.left) || !(o.top > o.bottom)) {
        EmptyLayers(frame, ALL_LAYERS);
        return;
    }
    const uint32_t mask = frame->rect.contentInvalid;
    // The commands drawn so far are kept when every model of the mask can be
    // taken back: the rebuild then puts its models in their places.
    bool keepCommands = FrameCacheHasCommands() && !frame->content.dimming;
    for (uint32_t l = 0; l < c.layers.size() && keepCommands; ++l)
        keepCommands = !(mask >> l & 1) || FrameModelsAllKept(c.layers[l]);
    std::vector<HGrModel> before;
    uint32_t              beforeCount[FRAME_CONTENT_LAYERS] = {};
    const uint32_t        generation = FrameCacheGeneration();
    if (keepCommands)
        for (uint32_t l = 0; l < c.layers.size(); ++l)
            if (mask >> l & 1) {
                before.insert(before.end(), c.layers[l].begin(), c.layers[l].end());
                beforeCount[l] = uint32_t(c.layers[l].size());
            }
    const size_t outerSpares = FrameModelsOpenSpares();
    EmptyLayers(frame, mask, true, keepCommands);
    s_layerInvalid = mask;
    frame->rect.contentInvalid = 0;
    c.rebuiltStep  = s_step;
    FrameId id         = frame->msg.frameId;
    Frame*  outerFrame = s_rebuilding;
    Frame*  outerKeep  = s_patching;
    s_rebuilding       = frame;
    s_patching         = keepCommands ? frame : nullptr;

    const FrameRect& content = frame->rect.content;
    FrameRect        outer{o.left - content.left, o.bottom - content.bottom, o.right - content.left,
                    o.top - content.bottom};
    if (mask & 1) {
        if (c.dimming)
            RebuildDimming(frame);
        FrameMsgAddFill fill{0, 0, outer, 0, nullptr};
        FrameMsgSend(frame, FRAME_MSG_ADD_FILL, reinterpret_cast<uintptr_t>(&fill), 0);
    }
    if (FrameIsValid(id)) {
        float                  w = content.right - content.left, h = content.top - content.bottom;
        FrameMsgContentRebuild msg{mask, w, h, {0, 0, w, h}, outer, 0, 0};
        FrameGetNonclientElements(frame, &msg.clickElement, &msg.trackElement);
        FrameMsgSend(frame, FRAME_MSG_CONTENT_REBUILD, reinterpret_cast<uintptr_t>(&msg), 0);
    }
    if (FrameIsValid(id)) {
        SetTransforms(frame, mask);
        if (const uint32_t again = frame->rect.contentInvalid)
            LogMsg(LOG_PERF, "Frame: Cyclical model invalidation detected (layers:%u)\n", again);
    }
    s_patching = outerKeep;
    if (keepCommands && !PatchCommands(id, mask, before, beforeCount, generation))
        FrameCacheInvalidateCommands();
    FrameModelsCloseSpares(outerSpares);
    s_rebuilding   = outerFrame;
    s_layerInvalid = 0;
}

}  // namespace

// ---- Hooks of the frame's life -------------------------------------------------------------------

void FrameContentOnStyle(Frame* frame) {
    frame->content.links.owner = frame;
    Queue(frame);
    if (frame->style & FRAME_STYLE_MODAL) {
        if (!s_dimmingCount) {
            ASSERTMSG(!s_material, "!s_material");
            const ColorArgb black   = 0xFF000000;
            HGrTexture      texture = GrBuildColorTextureEx(&black, 0);
            uint32_t        op = 7, flags = 0x12;
            s_material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x20003E0, 10);
            HandleClose(HandleRecOf(texture));
        }
        ++s_dimmingCount;
        frame->content.dimming = new FrameDimming;
        s_dimmings.push_back(frame->content.dimming);
    }
}

void FrameContentTeardown(Frame* frame) {
    FrameContentPart& c = frame->content;
    EmptyLayers(frame, ALL_LAYERS);
    ReleaseDimming(frame);
    if (c.links.fadeLink.IsLinked())
        s_fades.Unlink(&c.links);
    if (frame->rect.refreshLink.queued)
        s_refresh.Unlink(&frame->rect);
    if (s_caretFrame == frame->msg.frameId)
        s_caretFrame = 0;
}

void FrameContentOnState(Frame* frame, uint32_t newState, uint32_t changed) {
    if (changed & FRAME_STATE_KEY_FOCUS) {
        bool gained = newState & FRAME_STATE_KEY_FOCUS;
        SetLayerVisible(frame, CARET_LAYER, gained);
        s_caretOn    = true;
        s_blinkClock = 0;
        if (gained)
            s_caretFrame = frame->msg.frameId;
        else if (s_caretFrame == frame->msg.frameId)
            s_caretFrame = 0;
    }
    // Only a change of whether the tree shows touches its content: a frame
    // invisible before and after, or inside an invisible ancestor, shows
    // nothing either way.
    const uint32_t oldState = newState ^ changed;
    if ((changed & FRAME_STATE_INVISIBLE_MASK) &&
        !(oldState & FRAME_STATE_INVISIBLE_MASK) != !(newState & FRAME_STATE_INVISIBLE_MASK) &&
        !(frame->relation.parent && HiddenInTree(frame->relation.parent->frame)))
        InvalidateTreeContent(frame, newState & FRAME_STATE_INVISIBLE_MASK);
}

void FrameContentSetTransforms(FrameRectPart& part) {
    SetTransforms(part.owner, ALL_LAYERS);
}

void FrameContentOnRect(Frame* frame, uint32_t element) {
    FrameContentOnRect(frame->rect, element);
}

// ---- Layers -------------------------------------------------------------------------------------------

void FrameContentInvalidate(Frame* frame, uint32_t layerMask) {
    FrameContentInvalidate(frame->rect, layerMask);
}

void FrameContentAdd(Frame* frame, uint32_t count, const HGrModel models[], uint32_t layer, bool owned) {
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    ASSERTMSG(count, "modelCount");
    ASSERTMSG(models, "models");
    ASSERTMSG(s_layerInvalid & 1u << layer, "s_layerInvalid & 1 << layer");
    FrameContentPart& c = frame->content;
    if (c.layers.size() <= layer)
        c.layers.resize(layer + 1);
    frame->rect.hasLayers = true;
    std::vector<HGrModel>& dst   = c.layers[layer];
    size_t                 first = dst.size();
    for (uint32_t i = 0; i < count; ++i)
        dst.push_back(owned ? models[i] : reinterpret_cast<HGrModel>(HandleDuplicate(HandleRecOf(models[i]))));
    if (!(frame->state & FRAME_STATE_OPACITY_BY_MSG)) {
        uint8_t alpha = AlphaOf(FrameEffectiveOpacity(frame));
        if (alpha != 255)
            for (size_t i = first; i < dst.size(); ++i)
                GrModelSetAlpha(dst[i], alpha);
    }
    if (frame != s_patching)
        FrameCacheInvalidateCommands();
    if (layer == CARET_LAYER && !(s_caretFrame == frame->msg.frameId && s_caretOn))
        for (size_t i = first; i < dst.size(); ++i)
            GrModelSetVisible(dst[i], 0);
}

const std::vector<HGrModel>* FrameContentLayer(const Frame* frame, uint32_t layer) {
    const FrameContentPart& c = frame->content;
    return layer < c.layers.size() ? &c.layers[layer] : nullptr;
}

uint32_t FrameContentLayerCount(const Frame* frame) {
    return uint32_t(frame->content.layers.size());
}

HGrModel FrameContentDimmingModel(const Frame* frame) {
    return frame->content.dimming ? frame->content.dimming->model : nullptr;
}

float FrameEffectiveOpacity(const Frame* frame) {
    float x = 1;
    for (const FrameRelation* rel = &frame->relation; rel && rel->frame; rel = rel->parent) {
        x *= rel->frame->content.opacity;
        if (rel->frame->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            break;
    }
    return std::clamp(x, 0.0f, 1.0f);
}

// ---- The content step ---------------------------------------------------------------------------------

void FrameContentAdvance(float dt) {
    // Each queued frame is rebuilt once a step: one that queues itself (or
    // is queued again after its rebuild) waits for the next step, so that a
    // class that always invalidates its own layers cannot hold the tick.
    std::vector<FrameId> later;
    while (FrameRectPart* part = s_refresh.head) {
        s_refresh.Unlink(part);
        Frame* frame = part->owner;
        if (frame->content.rebuiltStep == s_step) {
            later.push_back(frame->msg.frameId);
            continue;
        }
        Rebuild(frame);
    }
    for (FrameId id : later)
        if (Frame* frame = FrameFind(id))
            Queue(frame);
    ++s_step;

    std::vector<FrameId> doomed;
    doomed.swap(s_destroyList);
    for (FrameId id : doomed)
        if (Frame* frame = FrameFind(id))
            FrameDestroyInternal(frame);

    s_blinkClock += dt;
    if (s_blinkClock > CARET_HALF_BLINK) {
        s_caretOn    = !s_caretOn;
        s_blinkClock = 0;
        if (Frame* caret = FrameFind(s_caretFrame))
            SetLayerVisible(caret, CARET_LAYER, s_caretOn);
    }

    std::vector<FrameId> fading;
    for (FrameContentLinks* l = s_fades.Head(); l; l = s_fades.Next(l))
        fading.push_back(l->owner->msg.frameId);
    for (FrameId id : fading) {
        Frame* frame = FrameFind(id);
        if (!frame || !frame->content.links.fadeLink.IsLinked())
            continue;
        FrameContentPart& c = frame->content;
        c.fadeElapsed += dt;
        c.opacity = c.fadeDuration > 0
                        ? c.fadeSource + (c.fadeTarget - c.fadeSource) * std::min(1.0f, c.fadeElapsed / c.fadeDuration)
                        : c.fadeTarget;
        ApplyEffective(frame);
        if (!(frame = FrameFind(id)))
            continue;
        if (frame->content.fadeElapsed >= frame->content.fadeDuration) {
            s_fades.Unlink(&frame->content.links);
            if (frame->content.fadeFlags & FRAME_FADE_FOCUS)
                FrameKeyTakeFocus(frame);
            if (frame->content.fadeFlags & FRAME_FADE_DESTROY)
                s_destroyList.push_back(id);
        }
    }

    for (size_t i = 0; i < s_dimmings.size();) {
        FrameDimming* d = s_dimmings[i];
        d->elapsed += dt;
        SetDimmingAlpha(d);
        if (d->elapsed >= 0.25f)
            s_dimmings.erase(s_dimmings.begin() + ptrdiff_t(i));
        else
            ++i;
    }
}

void FrameContentReleaseMaterials() {
    for (HGrMaterial& m : s_fillMaterial)
        if (m) {
            HandleClose(HandleRecOf(m));
            m = nullptr;
        }
}

void FrameContentReset() {
    FrameContentReleaseMaterials();
    ASSERTMSG(!FrameLiveCount(), "!FrameLiveCount()");
    s_layerInvalid = 0;
    s_destroyList.clear();
    s_caretFrame = 0;
    s_caretOn    = true;
    s_blinkClock = 0;
}

// ---- Public operations -------------------------------------------------------------------------------

int32_t FrameBaseProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId != FRAME_MSG_ADD_FILL)
        return FrameDefProc(hdr, wparam, lparam);
    const auto* add = reinterpret_cast<const FrameMsgAddFill*>(wparam);
    ASSERTMSG(add->layer < FRAME_CONTENT_LAYERS, "add.layer < arrsize(s_layerColor)");
    Frame* frame = FrameLookup(hdr->frameId);
    ASSERTMSG(s_layerInvalid & 1u << add->layer, "s_layerInvalid & 1 << layer");
    // One material a layer colour, kept while frames live: every frame fills.
    // Blended as the dimming quad is (operation 7, layer flags 0x12), so that
    // an opaque colour still fades with the frame's opacity.
    HGrMaterial& material = s_fillMaterial[add->layer];
    if (!material) {
        HGrTexture texture = GrBuildColorTextureEx(&s_layerColor[add->layer], 0);
        uint32_t   op = 7, flags = 0x12;
        material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x20003E0, 0);
        HandleClose(HandleRecOf(texture));
    }
    float r[4] = {add->rect.left, add->rect.bottom, add->rect.right, add->rect.top};
    FrameSnapRect(r);
    HGrModel model = FrameBuildLayerQuad({r[0], r[1], r[2], r[3]}, {0, 0}, {1, 1}, material);
    FrameContentAdd(frame, 1, &model, add->layer, !add->outModel);
    if (add->outModel) {
        FrameModelHandedOut(model);
        *add->outModel = model;
    }
    return 0;
}

void FrameContentAddModels(FrameId frameId, uint32_t count, const HGrModel models[], uint32_t layer) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    ASSERTMSG(!count || models, "!modelCount || models");
    if (count)
        FrameContentAdd(frame, count, models, layer, false);
}

void FrameContentAddFill(FrameId frameId, uint32_t kind, uint32_t subKind, const FrameRect& rect, uint32_t layer,
                         HGrModel* outModel) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    FrameMsgAddFill fill{kind, subKind, rect, layer, outModel};
    FrameMsgSend(frame, FRAME_MSG_ADD_FILL, reinterpret_cast<uintptr_t>(&fill), 0);
}

void FrameContentClear(FrameId frameId) {
    FrameContentInvalidate(Checked(frameId), ALL_LAYERS);
}

void FrameContentClearLayers(FrameId frameId, uint32_t layerMask) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(layerMask, "flags");
    FrameContentInvalidate(frame, layerMask);
}

void FrameSetOpacity(FrameId frameId, float opacity) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(opacity >= 0.0f, "opacity >= 0.0f");
    ASSERTMSG(opacity <= 1.0f, "opacity <= 1.0f");
    FrameContentPart& c = frame->content;
    if (opacity == c.opacity)
        return;
    c.opacity = opacity;
    if (c.links.fadeLink.IsLinked())
        c.fadeElapsed = FadeElapsed(c.fadeDuration, opacity, c.fadeSource, c.fadeTarget);
    ApplyEffective(frame);
}

// The subtree's models take the new ancestors' opacity (and a frame the move
// makes fully transparent its hiding bit), as a changed opacity would give.
void FrameContentOnMove(Frame* frame, float opacityBefore) {
    const float after = FrameEffectiveOpacity(frame);
    if (after != opacityBefore)
        ApplyOpacity(frame, after);
}

bool FrameLeaving(const Frame* frame) {
    for (const FrameRelation* rel = &frame->relation; rel; rel = rel->parent)
        if (rel->frame && (rel->frame->content.fadeFlags & FRAME_FADE_DESTROY))
            return true;
    return false;
}

float FrameGetOpacity(FrameId frameId) {
    return Checked(frameId)->content.opacity;
}

void FrameFadeOpacity(FrameId frameId, float source, float target, float seconds, uint32_t flags) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(seconds >= 0.0f, "seconds >= 0.0f");
    ASSERTMSG(source >= 0.0f, "sourceOpacity >= 0.0f");
    ASSERTMSG(source <= 1.0f, "sourceOpacity <= 1.0f");
    ASSERTMSG(target >= 0.0f, "targetOpacity >= 0.0f");
    ASSERTMSG(target <= 1.0f, "targetOpacity <= 1.0f");
    FrameContentPart& c = frame->content;
    if (flags & FRAME_FADE_FROM_SOURCE)
        c.opacity = source;
    c.fadeDuration = seconds;
    c.fadeFlags    = flags;
    FrameHitChanged();
    c.fadeSource   = source;
    c.fadeTarget   = target;
    c.fadeElapsed  = FadeElapsed(seconds, c.opacity, source, target);
    if (c.links.fadeLink.IsLinked())
        s_fades.Unlink(&c.links);
    s_fades.InsertTail(&c.links);
}
