// Layout items: simple arrangements of a frame's children, each child put in
// one of nine regions of the content (corners, edge middles, centre) or next
// to a sibling placed before it. The same placement measures the content a
// frame's children need and, after each layout pass, moves and sizes them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrameInt.h"

// One item; both size pairs stay zero (nothing sets them), so the rules that
// read them see zeros.
class CFrameLayoutItem {
public:
    CFrameLayoutItem(uint32_t code, uint32_t flags, uint32_t sibling)
        : m_code(code), m_flags(flags), m_sibling(sibling) {}
    // Codes, not frame ids: Place resolves m_code through FrameGetChild on each run, so an item
    // may name a child that does not exist at the moment.
    uint32_t   m_code, m_flags, m_sibling;
    // The flags give m_pair1 its role: an offset with FRAME_ITEM_OFFSET, the least size with
    // FRAME_ITEM_MIN_SIZE, the largest with FRAME_ITEM_MAX_SIZE alone, a fixed size with none of
    // the three. m_pair2 is the largest size when both bounds are asked for. A zero bound or size
    // counts as not given.
    FrameSize  m_pair1{0, 0}, m_pair2{0, 0};
};

namespace {

constexpr uint32_t RELATION = FRAME_ITEM_ABOVE | FRAME_ITEM_RIGHT_OF | FRAME_ITEM_LEFT_OF | FRAME_ITEM_BELOW;

// What one run over a frame's items has placed so far, in content coordinates with y growing
// upwards. A run starts with a fresh state, and Place adds to it item by item, so an item can
// refer to those before it but not to later ones.
struct LayoutState {
    float                 W = 0, H = 0;
    FrameRect             regions[3][3];  // [row: bottom, middle, top][column: left, centre, right]
    // These two and rects run in parallel, one entry per recorded item, and must grow together: an
    // index from SiblingIndex is used in each of them.
    std::vector<uint32_t> anchorFlags, codes;
    std::vector<FrameRect> rects;
    float                 gap = -1;  // line height of style 0, fetched on first need

    LayoutState(float w, float h) : W(w), H(h) {
        // Each region starts as a point at its corner, edge middle or centre. With W = 200 and H =
        // 100 the middle right one is {200, 50, 200, 50}. As regions grow by union, that point
        // stays inside, so an extent also covers the distance from the content's edge to the item.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                float x = c == 0 ? 0 : c == 1 ? W / 2 : W;
                float y = r == 0 ? 0 : r == 1 ? H / 2 : H;
                regions[r][c] = {x, y, x, y};
            }
    }
    float Gap() {
        if (gap < 0)
            gap = FrameTextStyleGetHeight(0);
        return gap;
    }
};

// Bottom wins when both bits are set, and neither bit means the middle row. Flags of 0, as for an
// item without a sibling, therefore give the centre region.
int RowOf(uint32_t flags) {
    return flags & FRAME_ITEM_BOTTOM ? 0 : flags & FRAME_ITEM_TOP ? 2 : 1;
}
int ColOf(uint32_t flags) {
    return flags & FRAME_ITEM_LEFT ? 0 : flags & FRAME_ITEM_RIGHT ? 2 : 1;
}

float Width(const FrameRect& r) { return r.right - r.left; }
float Height(const FrameRect& r) { return r.top - r.bottom; }
bool  NonEmpty(const FrameRect& r) { return Width(r) > 0 && Height(r) > 0; }

// The sibling's entry in the state, or -1.
int32_t SiblingIndex(const LayoutState& s, uint32_t siblingCode) {
    if (siblingCode == FRAME_ITEM_PREVIOUS)
        return int32_t(s.codes.size()) - 1;
    // Searched from the end, so among items with the same code the one placed last is taken.
    for (size_t i = s.codes.size(); i-- > 0;)
        if (s.codes[i] == siblingCode)
            return int32_t(i);
    return -1;
}

// Replaces the sides of the sibling's rect that face the new item with those of the whole column
// or row of regions the sibling belongs to, so that the item clears everything in that band. If
// the left column's regions end at 30, 50 and 0, an item to the right of a sibling there starts
// from 50, even if that sibling ends at 30.
void Widen(const LayoutState& s, uint32_t sibFlags, uint32_t flags, FrameRect* sib) {
    const int col = ColOf(sibFlags), row = RowOf(sibFlags);
    float     x0, x1, y0, y1;
    if (col == 0) {
        x0 = 0, x1 = 0;
        for (int r = 0; r < 3; ++r)
            x1 = std::max(x1, s.regions[r][0].right);
    } else if (col == 2) {
        x0 = s.W, x1 = s.W;
        for (int r = 0; r < 3; ++r)
            x0 = std::min(x0, s.regions[r][2].left);
    } else {
        x0 = s.regions[0][1].left, x1 = s.regions[0][1].right;
        for (int r = 1; r < 3; ++r)
            x0 = std::min(x0, s.regions[r][1].left), x1 = std::max(x1, s.regions[r][1].right);
    }
    if (row == 0) {
        y0 = 0, y1 = 0;
        for (int c = 0; c < 3; ++c)
            y1 = std::max(y1, s.regions[0][c].top);
    } else if (row == 2) {
        y0 = s.H, y1 = s.H;
        for (int c = 0; c < 3; ++c)
            y0 = std::min(y0, s.regions[2][c].bottom);
    } else {
        y0 = s.regions[1][0].bottom, y1 = s.regions[1][0].top;
        for (int c = 1; c < 3; ++c)
            y0 = std::min(y0, s.regions[1][c].bottom), y1 = std::max(y1, s.regions[1][c].top);
    }
    if (flags & FRAME_ITEM_RIGHT_OF)
        sib->right = x1;
    if (flags & FRAME_ITEM_LEFT_OF)
        sib->left = x0;
    if (flags & FRAME_ITEM_ABOVE)
        sib->top = y1;
    if (flags & FRAME_ITEM_BELOW)
        sib->bottom = y0;
}

// What a measure run remembers of an item for the adjustment.
struct Placed {
    // Stays false for an item that left nothing in the state; own and sibling then mean nothing.
    bool     recorded = false;
    uint32_t own = 0, sibling = 0;
};

// Resolves one item: finds its sibling, works out the room and the size, then the position, and
// adds the result to the state. With apply it also moves and sizes the child. An item without a
// child still gets an entry of zero size, so that later items can name it. Measuring, moving and
// sizing may destroy frames, so callers must check their own frame afterwards.
Placed Place(const CFrameLayoutItem& item, LayoutState& s, Frame* frame, bool apply) {
    const uint32_t f     = item.m_flags;
    const FrameId  cid   = FrameGetChild(frame->msg.frameId, item.m_code);
    Frame*         child = cid ? FrameFind(cid) : nullptr;
    const bool     popup = child && (child->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY));
    // A popup or overlay takes no room in its parent, so a measure run leaves it out of the state,
    // and FRAME_ITEM_PREVIOUS then reaches the item before it.
    if (!apply && popup)
        return {};
    const float     gap = f & FRAME_ITEM_GAP ? s.Gap() : 0;
    const FrameSize off = f & FRAME_ITEM_OFFSET ? item.m_pair1 : FrameSize{0, 0};
    const int32_t   si  = SiblingIndex(s, item.m_sibling);
    ASSERTMSG(si < int32_t(s.anchorFlags.size()), "siblingIndex < state.anchorFlags.Count()");
    FrameRect       sib      = si >= 0 ? s.rects[size_t(si)] : FrameRect{0, 0, 0, 0};
    const uint32_t  sibFlags = si >= 0 ? s.anchorFlags[size_t(si)] : 0;
    if (f & FRAME_ITEM_BAND)
        Widen(s, sibFlags, f, &sib);
    const float sw = Width(sib), sh = Height(sib);
    const bool  horizontalRel = f & (FRAME_ITEM_RIGHT_OF | FRAME_ITEM_LEFT_OF);
    const bool  verticalRel   = f & (FRAME_ITEM_ABOVE | FRAME_ITEM_BELOW);

    float w = 0, h = 0;
    if (child && (FrameIsVisible(cid) || !(f & FRAME_ITEM_HIDDEN_NONE))) {
        if (!(f & (FRAME_ITEM_MAX_SIZE | FRAME_ITEM_MIN_SIZE | FRAME_ITEM_OFFSET)))
            w = item.m_pair1.width, h = item.m_pair1.height;
        float aw, ah;
        if (popup) {
            aw = ah = 1;
        } else {
            // The room left on each axis depends on which side of the sibling the item hangs. With
            // W = 200, a sibling ending at 50 and a gap of 10, an item to its right has 140. One
            // centred on x = 50 has 2 * min(150, 50) = 100, since it grows equally to both sides.
            const float cx = (sib.left + sib.right) / 2, cy = (sib.bottom + sib.top) / 2;
            if (f & FRAME_ITEM_CONTENT)
                aw = s.W;
            else if (f & FRAME_ITEM_RIGHT_OF)
                aw = s.W - sib.right - off.width - gap;
            else if (f & FRAME_ITEM_LEFT_OF)
                aw = off.width + sib.left - gap;
            else if (f & FRAME_ITEM_LEFT)
                aw = s.W - sib.left - off.width;
            else if (f & FRAME_ITEM_CENTER)
                aw = 2 * std::min(s.W - cx - off.width, cx + off.width);
            else if (f & FRAME_ITEM_RIGHT)
                aw = off.width + sib.right;
            else
                aw = s.W;
            if (f & FRAME_ITEM_CONTENT)
                ah = s.H;
            else if (f & FRAME_ITEM_ABOVE)
                ah = s.H - sib.top - off.height - gap;
            else if (f & FRAME_ITEM_BELOW)
                ah = off.height + sib.bottom - gap;
            else if (f & FRAME_ITEM_BOTTOM)
                ah = s.H - sib.bottom - off.height;
            else if (f & FRAME_ITEM_CENTER)
                ah = 2 * std::min(s.H - cy - off.height, cy + off.height);
            else if (f & FRAME_ITEM_TOP)
                ah = off.height + sib.top;
            else
                ah = s.H;
            aw = std::min(aw, s.W);
            ah = std::min(ah, s.H);
        }
        // Filling waits for the real placement: in a measure run the child reports its own need,
        // otherwise the frame would seem to need all the room it was offered.
        if (apply && (f & FRAME_ITEM_FILL_W))
            w = aw;
        if (apply && (f & FRAME_ITEM_FILL_H))
            h = ah;
        // The limits from here on shape aw and ah, the room offered to the measure. The lower
        // bounds are applied once more to the result, since a measured size may be smaller than
        // the room.
        if (f & FRAME_ITEM_MAX_SIZE) {
            const FrameSize mx = f & FRAME_ITEM_MIN_SIZE ? item.m_pair2 : item.m_pair1;
            if (mx.width)
                aw = std::min(aw, mx.width);
            if (mx.height)
                ah = std::min(ah, mx.height);
        }
        if (f & FRAME_ITEM_MAX_CROSS) {
            if (horizontalRel)
                ah = std::min(ah, sh);
            else if (verticalRel)
                aw = std::min(aw, sw);
        }
        if (f & FRAME_ITEM_MIN_SIZE)
            aw = std::max(aw, item.m_pair1.width), ah = std::max(ah, item.m_pair1.height);
        if (f & FRAME_ITEM_MIN_CROSS) {
            if (horizontalRel)
                ah = std::max(ah, sh);
            else if (verticalRel)
                aw = std::max(aw, sw);
        }
        if (f & FRAME_ITEM_SAME_CROSS) {
            if (horizontalRel)
                h = sh;
            else if (verticalRel)
                w = sw;
        }
        // Zero marks an axis not settled yet. The settled axis is passed as the room, so a child
        // filled to a width of 140 is measured at that width and just its height is taken from the
        // answer.
        if (w == 0 || h == 0) {
            FrameSize m = FrameMeasureInternal(child, {w != 0 ? w : aw, h != 0 ? h : ah});
            // The measure can end the child's life; nothing may touch it then, and the item leaves
            // no entry.
            if (!FrameIsValid(cid))
                return {};
            if (w == 0)
                w = m.width;
            if (h == 0)
                h = m.height;
            // The parent's layout now depends on this child's measured size.
            // FrameLayoutPropagateTo reads these bits to pass the child's later changes up, and
            // the copy in the rect slot must match because the layout pass reads the style there.
            child->style |= FRAME_STYLE_PARENT_QUEUE | FRAME_STYLE_PARENT_UPDATE;
            child->rect.style = child->style;
        }
        if (f & FRAME_ITEM_MIN_SIZE)
            w = std::max(w, item.m_pair1.width), h = std::max(h, item.m_pair1.height);
        if (f & FRAME_ITEM_MIN_CROSS) {
            if (horizontalRel)
                h = std::max(h, sh);
            else if (verticalRel)
                w = std::max(w, sw);
        }
        // The item still gets its place in the state, but adds no length of its own on this axis
        // to what the frame needs.
        if (!apply && (f & FRAME_ITEM_NO_MEASURE_W))
            w = 0;
        if (!apply && (f & FRAME_ITEM_NO_MEASURE_H))
            h = 0;
        // Filling can give a negative length: W = 200, a sibling ending at 195 and a gap of 10
        // leave -5.
        w = std::max(w, 0.0f);
        h = std::max(h, 0.0f);
    }

    // The flags that choose the region. An item hung on a sibling inherits the sibling's, and as R
    // is what gets stored, a whole chain widens the region of the item it started from.
    const uint32_t R = f & FRAME_ITEM_CONTENT ? f : sibFlags;
    float          x, y;
    // A content item is aligned to the content even if it also names a relation;
    // FrameLayoutItemsMeasure accounts for that relation in the size it asks for.
    if (f & FRAME_ITEM_CONTENT) {
        x = f & FRAME_ITEM_LEFT ? 0 : f & FRAME_ITEM_RIGHT ? s.W - w : (s.W - w) / 2;
        y = f & FRAME_ITEM_BOTTOM ? 0 : f & FRAME_ITEM_TOP ? s.H - h : (s.H - h) / 2;
    } else {
        if (f & FRAME_ITEM_RIGHT_OF)
            x = sib.right + gap;
        else if (f & FRAME_ITEM_LEFT_OF)
            x = sib.left - w - gap;
        else if (f & FRAME_ITEM_LEFT)
            x = sib.left;
        else if (f & FRAME_ITEM_CENTER)
            x = (sib.left + sib.right) / 2 - w / 2;
        else if (f & FRAME_ITEM_RIGHT)
            x = sib.right - w;
        else
            x = R & FRAME_ITEM_LEFT ? 0 : R & FRAME_ITEM_RIGHT ? s.W - w : (s.W - w) / 2;
        if (f & FRAME_ITEM_ABOVE)
            y = sib.top + gap;
        else if (f & FRAME_ITEM_BELOW)
            y = sib.bottom - h - gap;
        else if (f & FRAME_ITEM_BOTTOM)
            y = sib.bottom;
        else if (f & FRAME_ITEM_CENTER)
            y = (sib.bottom + sib.top) / 2 - h / 2;
        else if (f & FRAME_ITEM_TOP)
            y = sib.top - h;
        else
            y = R & FRAME_ITEM_BOTTOM ? 0 : R & FRAME_ITEM_TOP ? s.H - h : (s.H - h) / 2;
    }
    x += off.width;
    y += off.height;
    // The lower bound is applied last, so a child larger than the content starts at 0 and
    // overflows right and upwards: W = 100 and w = 120 give min(x, -20), then 0.
    if (child && !popup) {
        x = std::max(0.0f, std::min(x, s.W - w));
        y = std::max(0.0f, std::min(y, s.H - h));
    }
    FrameRect& region = s.regions[RowOf(R)][ColOf(R)];
    region            = {std::min(region.left, x), std::min(region.bottom, y), std::max(region.right, x + w),
                         std::max(region.top, y + h)};
    s.anchorFlags.push_back(R);
    s.codes.push_back(item.m_code);
    s.rects.push_back({x, y, x + w, y + h});
    if (apply && child) {
        FrameMoveTo(cid, {x, y});
        // The move can destroy the child, so its id is checked again before sizing.
        if (FrameIsValid(cid))
            FrameSetSize(cid, {w, h});
    }
    return {true, R, sibFlags};
}

// A region's extent across: for the centre column twice its larger distance
// from the middle line.
float ExtentX(const LayoutState& s, int row, int col) {
    // The centre column must stay symmetric about the middle line: with W = 200, a region from 90
    // to 130 counts as 2 * max(10, 30) = 60, not 40.
    const FrameRect& r = s.regions[row][col];
    if (col == 1)
        return 2 * std::max(std::fabs(r.left - s.W / 2), std::fabs(r.right - s.W / 2));
    return Width(r);
}
float ExtentY(const LayoutState& s, int row, int col) {
    const FrameRect& r = s.regions[row][col];
    if (row == 1)
        return 2 * std::max(std::fabs(r.bottom - s.H / 2), std::fabs(r.top - s.H / 2));
    return Height(r);
}

}  // namespace

// Appends an item, which the frame's list owns until FrameLayoutItemsTeardown. Order matters,
// since an item finds its sibling among those added before it.
void FrameAddLayoutItem(FrameId frameId, uint32_t childCode, uint32_t itemFlags, uint32_t siblingCode) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameLookup(frameId);
    // The first item has no sibling to hang on, so it is aligned to the content whatever the
    // caller asked.
    if (frame->layoutItems.items.empty())
        itemFlags |= FRAME_ITEM_CONTENT;
    frame->layoutItems.items.push_back(new CFrameLayoutItem(childCode, itemFlags, siblingCode));
    // LayOut tests this copy in the rect slot to decide whether to place items at all.
    frame->rect.hasItems = true;
    // The request notifies the frame, whose handlers may destroy it, hence the check. It queues
    // the frame itself just for an axis without a size, so the frame is queued here explicitly.
    FrameUpdateLayoutInternal(frame);
    if (FrameIsValid(frameId))
        FrameLayoutQueue(frame);
}

// Runs the items through Place without moving anything, then derives the size from the nine
// regions: the widest row, the tallest column and, above those, what related content items need.
// Returns zero without items or when the frame dies on the way.
FrameSize FrameLayoutItemsMeasure(Frame* frame, FrameSize room) {
    const std::vector<CFrameLayoutItem*>& items = frame->layoutItems.items;
    if (items.empty())
        return {0, 0};
    const FrameId       id = frame->msg.frameId;
    LayoutState         s(room.width, room.height);
    std::vector<Placed> placed;
    for (size_t i = 0; i < items.size() && i < frame->layoutItems.items.size(); ++i) {
        // Unrecorded items are kept too, so that placed[i] belongs to items[i] in the adjustment
        // below.
        placed.push_back(Place(*frame->layoutItems.items[i], s, frame, false));
        if (!FrameIsValid(id))
            return {0, 0};
    }
    float width = 0, height = 0;
    for (int row = 0; row < 3; ++row) {
        const bool l = NonEmpty(s.regions[row][0]), r = NonEmpty(s.regions[row][2]);
        const int  n = int(l) + int(r);
        float      rowWidth = 0;
        // Without a centre the sides simply add up: 50 left, 30 right and a gap of 10 need 90. A
        // centre of 40 between them has to stay in the middle, so both sides get the larger one's
        // width: 40 + 2 * 50 + 2 * 10 = 160.
        if (!NonEmpty(s.regions[row][1])) {
            if (n)
                rowWidth = ExtentX(s, row, 0) + ExtentX(s, row, 2) + float(n - 1) * s.Gap();
        } else {
            rowWidth = ExtentX(s, row, 1) + 2 * std::max(ExtentX(s, row, 0), ExtentX(s, row, 2)) + float(n) * s.Gap();
        }
        width = std::max(width, rowWidth);
    }
    for (int col = 0; col < 3; ++col) {
        const bool b = NonEmpty(s.regions[0][col]), t = NonEmpty(s.regions[2][col]);
        const int  n = int(b) + int(t);
        float      colHeight = 0;
        if (!NonEmpty(s.regions[1][col])) {
            if (n)
                colHeight = ExtentY(s, 0, col) + ExtentY(s, 2, col) + float(n - 1) * s.Gap();
        } else {
            colHeight = ExtentY(s, 1, col) + 2 * std::max(ExtentY(s, 0, col), ExtentY(s, 2, col)) + float(n) * s.Gap();
        }
        height = std::max(height, colHeight);
    }
    // A content item with a relation sits in its own region, perhaps in another row or column than
    // its sibling, so the sums above may miss that the two must clear each other.
    for (size_t i = 0; i < placed.size(); ++i) {
        const uint32_t f = items[i]->m_flags;
        if (!placed[i].recorded || !(f & FRAME_ITEM_CONTENT) || !(f & RELATION))
            continue;
        const uint32_t d = placed[i].own, c = placed[i].sibling;
        const float    g = s.Gap();
        if (f & (FRAME_ITEM_RIGHT_OF | FRAME_ITEM_LEFT_OF)) {
            const float ed = ExtentX(s, RowOf(d), ColOf(d)), ec = ExtentX(s, RowOf(c), ColOf(c));
            // If one of the two is centred, the other's extent and the gap count on both sides of
            // it. An item of 30 at the right of a centred sibling of 40 with a gap of 10 needs 40
            // + 2 * (10 + 30) = 120; between left and right regions 10 + 40 + 30 = 80 would do.
            float       need = ColOf(d) == 1 ? 2 * (g + ec) + ed : ColOf(c) == 1 ? ec + 2 * (g + ed) : g + ec + ed;
            width            = std::max(width, need);
        }
        if (f & (FRAME_ITEM_ABOVE | FRAME_ITEM_BELOW)) {
            const float ed = ExtentY(s, RowOf(d), ColOf(d)), ec = ExtentY(s, RowOf(c), ColOf(c));
            float       need = RowOf(d) == 1 ? 2 * (g + ec) + ed : RowOf(c) == 1 ? ec + 2 * (g + ed) : g + ec + ed;
            height           = std::max(height, need);
        }
    }
    return {width, height};
}

// The applying run, called by LayOut once the frame's content rect is set. Handlers run while
// children move, so the list's size is read anew at each step and the run stops as soon as the
// frame is gone.
void FrameLayoutItemsPlace(Frame* frame, FrameSize content) {
    if (frame->layoutItems.items.empty())
        return;
    const FrameId id = frame->msg.frameId;
    LayoutState   s(content.width, content.height);
    for (size_t i = 0; i < frame->layoutItems.items.size(); ++i) {
        Place(*frame->layoutItems.items[i], s, frame, true);
        if (!FrameIsValid(id))
            return;
    }
}

// Frees the items the frame owns; clearing hasItems keeps a later layout step from calling
// FrameLayoutItemsPlace.
void FrameLayoutItemsTeardown(Frame* frame) {
    std::vector<CFrameLayoutItem*>& items = frame->layoutItems.items;
    while (!items.empty()) {
        delete items.back();
        items.pop_back();
    }
    frame->rect.hasItems = false;
}
