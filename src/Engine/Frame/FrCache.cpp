// Drawing the tree replays a cached list of graphics commands. The draw list
// (the frames back to front) is rebuilt after tree changes, the command list
// (viewports, 3D callbacks, batched model draws) after content changes; in
// between the same commands are replayed every render tick. Hit tests walk
// the same draw list from the front.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameInt.h"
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
std::vector<std::vector<HGrModel>> s_slots;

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
    for (std::vector<HGrModel>& slot : s_slots) {
        if (slot.empty())
            continue;
        s_commands.push_back({CMD_DRAW, uint32_t(s_modelPool.size()), uint32_t(slot.size())});
        IGrModelsCache(uint32_t(slot.size()), slot.data());
        s_modelPool.insert(s_modelPool.end(), slot.begin(), slot.end());
        slot.clear();
    }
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
                std::vector<HGrModel>& into   = s_slots[slot];
                size_t                 before = into.size();
                if (l == 0)
                    if (HGrModel dim = FrameContentDimmingModel(frame))
                        into.push_back(dim);
                const std::vector<HGrModel>* models = FrameContentLayer(frame, l);
                into.insert(into.end(), models->begin(), models->end());
                if (into.size() != before)
                    ++slot;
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
