// Drawing the tree replays a cached list of graphics commands. The draw list
// (the frames back to front) is rebuilt after tree changes, the command list
// (viewports, 3D callbacks, batched model draws) after content changes; in
// between the same commands are replayed every render tick. Hit tests walk
// the same draw list from the front.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"

namespace {

enum : uint32_t {
    CMD_DRAW            = 0,
    CMD_RENDER_3D       = 1,
    CMD_CLIENT_VIEWPORT = 2,
    CMD_FRAME_VIEWPORT  = 3,
};

uint32_t                       s_cacheCount;
uint32_t                       s_generation;
bool                           s_drawValid;
std::vector<Frame*>            s_drawList;
std::vector<FrameCacheCommand> s_commands;
std::vector<HGrModel>          s_modelPool;
std::vector<Frame*>            s_framePool;
// What a frame's models in a slot cover, in screen units (bottom-left to
// top-right), and the device states they are drawn with.
struct FrameCover {
    float x0, y0, x1, y1;
    std::vector<uint64_t> states;  // sort order, shader id, texture set id
};
// The models of one batch slot waiting for the flush, in runs: each run is one
// draw call. The device draws a call's models queue by queue (by sort order:
// opaque art before translucent text), and orders a queue by state: by shader,
// then texture set id. Those ids follow the order in which art was made and
// freed, which asynchronous loads change. So a frame whose models overlap
// models of another frame in the slot's open run that share their queue but not
// their state starts a new run: such frames are drawn in draw-list order,
// whatever their ids, and frames apart still share a call.
struct BatchSlot {
    std::vector<HGrModel>   models;
    std::vector<uint32_t>   runEnds;  // ends of the closed runs
    std::vector<FrameCover> covers;   // the open run's frames
};
std::vector<BatchSlot> s_slots;

void ClearCommands() {
    ++s_generation;
    if (!s_modelPool.empty())
        IGrModelsUncache(uint32_t(s_modelPool.size()), s_modelPool.data());
    s_modelPool.clear();
    s_framePool.clear();
    s_commands.clear();
}

template <class Key>
void QuickSort(Frame** items, Key* keys, uint32_t count) {
    if (count < 2)
        return;
    auto swap = [&](uint32_t a, uint32_t b) {
        std::swap(items[a], items[b]);
        std::swap(keys[a], keys[b]);
    };
    struct Range {
        uint32_t b, e;
    };
    std::vector<Range> stack;
    uint32_t           b = 0, e = count;
    for (;;) {
        swap(b, b + (e - b) / 2);
        const Key k = keys[b];
        uint32_t  i = b, j = e;
        for (;;) {
            ++i;
            while (i < e && keys[i] <= k)
                ++i;
            --j;
            while (j > b && keys[j] >= k)
                --j;
            if (j < i)
                break;
            swap(i, j);
        }
        swap(b, j);
        const uint32_t left = j - b, right = e - i;
        Range          next{0, 0};
        bool           go = false;
        if (left < right) {
            if (right >= 2)
                stack.push_back({i, e});
            if (left >= 2)
                next = {b, j}, go = true;
        } else {
            if (left >= 2)
                stack.push_back({b, j});
            if (right >= 2)
                next = {i, e}, go = true;
        }
        if (!go) {
            if (stack.empty())
                return;
            next = stack.back();
            stack.pop_back();
        }
        b = next.b;
        e = next.e;
    }
}

bool HiddenInTree(const Frame* frame) {
    for (const FrameRelation* rel = &frame->relation; rel; rel = rel->parent)
        if (rel->frame && (rel->frame->state & FRAME_STATE_INVISIBLE_MASK))
            return true;
    return false;
}

// Appends the frame and its tree; the deepest depth reached, at least d.
uint32_t Walk(Frame* frame, uint32_t d) {
    if (frame->state & FRAME_STATE_INVISIBLE_MASK)
        return d;
    if (!(FrameGetHideableCounter() < 0 && (frame->state & FRAME_STATE_UI_HIDEABLE))) {
        frame->cache.depth = d;
        s_drawList.push_back(frame);
    }
    uint32_t             deepest = d, childDepth = d + 1;
    const Frame*         prev    = nullptr;
    const FrameRelation* rel     = &frame->relation;
    for (Frame* child = FrameRelative(rel, FRAME_REL_FIRST_DEPTH, nullptr); child;
         child        = FrameRelative(rel, FRAME_REL_NEXT_DEPTH, &child->relation)) {
        if (child->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            continue;
        if (prev && child->relation.layer != prev->relation.layer)
            childDepth = deepest + 1;
        deepest = std::max(deepest, Walk(child, childDepth));
        prev    = child;
    }
    return deepest;
}

void BuildDrawList() {
    TArray<Frame*> overlays, popups;
    FrameEnumOverlays(&overlays);
    FrameEnumPopups(&popups);
    s_drawList.clear();
    ClearCommands();
    uint32_t deepest = 0;
    if (Frame* root = FrameGetRoot())
        deepest = Walk(root, 0);
    for (Frame* overlay : overlays)
        if (!HiddenInTree(overlay))
            deepest = std::max(deepest, Walk(overlay, deepest + 1));
    // Popups by layer, those of one layer in the order they came: a drop
    // list's open list inside a dialog comes after the dialog and stands over
    // it (the partition sort turned two of one layer round, and the dialog's
    // edit box then took the clicks meant for the list's rows).
    std::stable_sort(popups.Ptr(), popups.Ptr() + popups.Count(),
                     [](const Frame* a, const Frame* b) { return a->relation.layer < b->relation.layer; });
    for (Frame* popup : popups)
        if (!HiddenInTree(popup))
            deepest = std::max(deepest, Walk(popup, deepest + 1));
    std::vector<uint32_t> depths;
    for (Frame* f : s_drawList)
        depths.push_back(f->cache.depth);
    QuickSort(s_drawList.data(), depths.data(), uint32_t(s_drawList.size()));
    s_drawValid = true;
    FrameHitChanged();
}

void Flush() {
    for (BatchSlot& slot : s_slots) {
        if (slot.models.empty())
            continue;
        slot.runEnds.push_back(uint32_t(slot.models.size()));
        uint32_t start = 0;
        for (uint32_t end : slot.runEnds) {
            if (end > start)
                s_commands.push_back({CMD_DRAW, uint32_t(s_modelPool.size()) + start, end - start});
            start = end;
        }
        IGrModelsCache(uint32_t(slot.models.size()), slot.models.data());
        s_modelPool.insert(s_modelPool.end(), slot.models.begin(), slot.models.end());
        slot.models.clear();
        slot.runEnds.clear();
        slot.covers.clear();
    }
}

constexpr float kAll = std::numeric_limits<float>::infinity();

// What the models cover: their vertices' boxes moved by the frame's content
// origin (content is in the frame's own units). A model drawn from other
// geometry than a geoset counts as covering everything.
void Cover(const Frame* frame, const HGrModel* models, size_t count, FrameCover* cover) {
    *cover = {kAll, kAll, -kAll, -kAll, {}};
    const FramePoint o = FrameSnappedContentOrigin(frame);
    static std::vector<GrBound> bounds;  // kept between calls: a rebuild allocates nothing once grown
    for (size_t i = 0; i < count; ++i)
        for (const GrSubmodel& s : IGrModelFromHandle(models[i])->m_submodel) {
            if (!s.enable)
                continue;
            const uint64_t state = uint64_t(s.sortOrder) << 58 ^ uint64_t(s.shaderId) << 29 ^ s.textureSetId;
            if (std::find(cover->states.begin(), cover->states.end(), state) == cover->states.end())
                cover->states.push_back(state);
            if (!s.geoset) {
                cover->x0 = cover->y0 = -kAll;
                cover->x1 = cover->y1 = kAll;
                continue;
            }
            bounds.resize(IGrGeosetGetGroupCount(s.geoset));
            IGrGeosetGetGroupBounds(s.geoset, bounds.data());
            for (const GrBound& b : bounds) {
                cover->x0 = std::min(cover->x0, o.x + b.m_center.x - b.m_boxExtent.x);
                cover->y0 = std::min(cover->y0, o.y + b.m_center.y - b.m_boxExtent.y);
                cover->x1 = std::max(cover->x1, o.x + b.m_center.x + b.m_boxExtent.x);
                cover->y1 = std::max(cover->y1, o.y + b.m_center.y + b.m_boxExtent.y);
            }
        }
}

// Whether the device might draw a's and b's models in either order: they
// overlap (boxes that only touch do not: a row of cells edge to edge is one
// call), and some model of each is in one queue with another state.
bool OrderedByIds(const FrameCover& a, const FrameCover& b) {
    if (!(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1))
        return false;
    for (uint64_t p : a.states)
        for (uint64_t q : b.states)
            if (p >> 58 == q >> 58 && p != q)
                return true;
    return false;
}

// The models from `first` on are the frame's: a run of their own when the
// device could turn them round with the open run's. The dimming quad covers
// the whole root.
void Append(BatchSlot& slot, const Frame* frame, size_t first, bool dimmed) {
    static FrameCover cover;
    Cover(frame, slot.models.data() + first, slot.models.size() - first, &cover);
    if (dimmed) {
        cover.x0 = cover.y0 = -kAll;
        cover.x1 = cover.y1 = kAll;
    }
    if (std::any_of(slot.covers.begin(), slot.covers.end(),
                    [&](const FrameCover& c) { return OrderedByIds(c, cover); })) {
        slot.runEnds.push_back(uint32_t(first));
        slot.covers.clear();
    }
    slot.covers.push_back(cover);
}

void BuildCommands() {
    ClearCommands();
    const FrameRect screen = FrameScreenRect();
    FrameRect       current{NAN, NAN, NAN, NAN};
    bool            currentEmpty = true;
    bool            first        = true;
    uint32_t        prevDepth    = 0;
    struct Pass {
        uint32_t firstLayer, lastLayer, viewportCmd;
    };
    static const Pass passes[3] = {{0, 3, CMD_FRAME_VIEWPORT}, {4, 8, CMD_CLIENT_VIEWPORT}, {9, 9, CMD_FRAME_VIEWPORT}};
    for (Frame* frame : s_drawList) {
        if (!first && frame->cache.depth != prevDepth)
            Flush();
        first     = false;
        prevDepth = frame->cache.depth;
        const uint32_t layerCount = FrameContentLayerCount(frame);
        bool           owes3d     = frame->style & FRAME_STYLE_CLIP;
        uint32_t       slot       = 0;
        int32_t        poolIndex  = -1;
        for (uint32_t p = 0; p < 3; ++p) {
            const Pass& pass = passes[p];
            // A clipped frame without content of its own still owes its 3D pass.
            if (pass.firstLayer >= layerCount && !owes3d)
                break;
            FrameRect r = p == 1 ? FrameSnapRectOut(frame->rect.clip) : FrameClippedTo(frame);
            if (FrameRectEqual(r, current)) {
                if (currentEmpty)
                    continue;
            } else {
                current      = r;
                currentEmpty = std::max(r.left, 0.0f) >= std::min(r.right, screen.right) ||
                               std::max(r.bottom, 0.0f) >= std::min(r.top, screen.top);
                if (currentEmpty) {
                    if (p == 1)
                        owes3d = false;
                    continue;
                }
                Flush();
                poolIndex = int32_t(s_framePool.size());
                s_framePool.push_back(frame);
                s_commands.push_back({pass.viewportCmd, uint32_t(poolIndex), 0});
            }
            if (p == 1 && owes3d) {
                if (poolIndex < 0) {
                    poolIndex = int32_t(s_framePool.size());
                    s_framePool.push_back(frame);
                }
                s_commands.push_back({CMD_RENDER_3D, uint32_t(poolIndex), 0});
                owes3d = false;
            }
            for (uint32_t l = pass.firstLayer; l <= pass.lastLayer && l < layerCount; ++l) {
                if (s_slots.size() <= slot)
                    s_slots.resize(slot + 1);
                BatchSlot&             into   = s_slots[slot];
                const size_t           before = into.models.size();
                const HGrModel         dim    = l == 0 ? FrameContentDimmingModel(frame) : nullptr;
                if (dim)
                    into.models.push_back(dim);
                const std::vector<HGrModel>* models = FrameContentLayer(frame, l);
                into.models.insert(into.models.end(), models->begin(), models->end());
                if (into.models.size() != before) {
                    Append(into, frame, before, dim != nullptr);
                    ++slot;
                }
            }
        }
    }
    Flush();
}

Rect Fractions(const FrameRect& r) {
    const FrameRect screen = FrameScreenRect();
    const float     W = screen.right, H = screen.top;
    return {std::max(0.0f, r.left / W), std::max(0.0f, r.bottom / H), std::min(1.0f, r.right / W),
            std::min(1.0f, r.top / H)};
}

}  // namespace

// ---- The cache part ------------------------------------------------------------------------------

void FrameCacheConstruct(Frame*) {
    ++s_cacheCount;
    FrameCacheInvalidate();
}

void FrameCacheTeardown(Frame*) {
    FrameCacheInvalidate();
    ASSERTMSG(s_cacheCount, "s_cacheCount");
    if (--s_cacheCount == 0) {
        ClearCommands();
        s_drawList.clear();
        s_drawList.shrink_to_fit();
        s_commands.shrink_to_fit();
        s_modelPool.shrink_to_fit();
        s_framePool.shrink_to_fit();
        s_slots.clear();
    }
}

bool FrameDrawListValid() {
    return s_drawValid;
}

void FrameCacheInvalidate() {
    s_drawValid = false;
    s_drawList.clear();
    FrameHitChanged();
    FrameMouseOweHoverTest();
}

void FrameCacheInvalidateCommands() {
    ClearCommands();
}

uint32_t FrameCacheGeneration() {
    return s_generation;
}

bool FrameCacheHasCommands() {
    return s_drawValid && !s_commands.empty();
}

bool FrameCacheReplaceModels(uint32_t count, const HGrModel before[], const HGrModel after[]) {
    // Each lookup walks the pool: a few models, or the commands are made again.
    constexpr uint32_t MAX_LOOKUPS = 8;
    uint32_t           changed     = 0;
    for (uint32_t i = 0; i < count; ++i)
        changed += before[i] != after[i];
    if (changed > MAX_LOOKUPS)
        return false;
    // Every place is found before any is written: the models may only have
    // changed places among themselves.
    size_t at[MAX_LOOKUPS];
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (before[i] != after[i])
            at[n++] = size_t(std::find(s_modelPool.begin(), s_modelPool.end(), before[i]) - s_modelPool.begin());
    n = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (before[i] != after[i] && at[n++] < s_modelPool.size())
            IGrModelsUncache(1, &before[i]);
    n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (before[i] == after[i])
            continue;
        // Not in the pool: the frame's pass is not drawn, nor is the new model.
        const size_t k = at[n++];
        if (k < s_modelPool.size()) {
            IGrModelsCache(1, &after[i]);
            s_modelPool[k] = after[i];
        }
    }
    return true;
}

void FrameCacheSort(Frame** items, uint32_t* keys, uint32_t count) {
    QuickSort(items, keys, count);
}

Frame* const* FrameGetDrawList(uint32_t* count) {
    ASSERTMSG(count, "count");
    if (!s_drawValid)
        BuildDrawList();
    *count = uint32_t(s_drawList.size());
    return s_drawList.data();
}

uint32_t FrameGetDrawOrder(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameLookup(frameId);
    if (!s_drawValid)
        BuildDrawList();
    return frame->cache.depth;
}

const FrameCacheCommand* FrameCacheCommands(uint32_t* count) {
    *count = uint32_t(s_commands.size());
    return s_commands.data();
}

const HGrModel* FrameCacheModelPool(uint32_t* count) {
    *count = uint32_t(s_modelPool.size());
    return s_modelPool.data();
}

// ---- Replay ----------------------------------------------------------------------------------------

void FrameCacheRebuild() {
    if (!s_drawValid) {
        BuildDrawList();
        BuildCommands();
    } else if (s_commands.empty()) {
        BuildCommands();
    }
}

void FrameDrawTree(float elapsed) {
    FrameCacheRebuild();
    HGrDevice device = FrameGetDevice();
    Rect      viewport{0, 0, 1, 1};
    // A 3D handler may change the tree: the commands are walked by index
    // and end when the cache was cleared under them.
    for (size_t i = 0; i < s_commands.size(); ++i) {
        const FrameCacheCommand cmd = s_commands[i];
        switch (cmd.type) {
            case CMD_DRAW:
                GrDeviceDrawModels(device, cmd.b, s_modelPool.data() + cmd.a, GR_DRAW_REUSE_GROUP_DEPTHS);
                break;
            case CMD_RENDER_3D: {
                Frame* frame = s_framePool[cmd.a];
                if (frame->state & FRAME_STATE_NO_RENDER_3D)
                    break;
                FrameMsgRender3d msg{elapsed, viewport};
                FrameMsgSend(frame, FRAME_MSG_RENDER_3D, reinterpret_cast<uintptr_t>(&msg), 0);
                break;
            }
            default: {
                Frame*    frame = s_framePool[cmd.a];
                FrameRect r     = cmd.type == CMD_CLIENT_VIEWPORT ? FrameSnapRectOut(frame->rect.clip)
                                                                  : FrameClippedTo(frame);
                Rect      f     = Fractions(r);
                if (f.x1 < f.x0 || f.y0 > f.y1) {
                    LogMsg(LOG_PERF, "FrCache: ignored invalid %s viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)\n",
                           cmd.type == CMD_CLIENT_VIEWPORT ? "client" : "frame", double(f.x0), double(f.y0),
                           double(f.x1), double(f.y1));
                    break;
                }
                viewport = f;
                if (device)
                    GrDeviceSetViewport(device, f);
                break;
            }
        }
    }
    if (device)
        GrDeviceSetViewport(device, {0, 0, 1, 1});
}
