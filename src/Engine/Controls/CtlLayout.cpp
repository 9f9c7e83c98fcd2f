/*
 * Lays out child frames from a description of nested rows, columns and spaces. The tree is kept as
 * a flat list in which a group's children follow it up to a null entry, and both recursive passes
 * walk it by index. Measuring adds up sizes from the children; arranging hands one rectangle from
 * sibling to sibling, each consuming node cutting off its part, and measures every group again to
 * find its box. The list must hold one outermost group, and each group begun must be ended before
 * Measure or Arrange is called.
 */
#include "Engine/Controls/CtlLayout.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Pool.h"

namespace Ui {

namespace {

// Stands for an unlimited extent, yet is finite, so that margins can be subtracted from it and
// fractions taken of it.
constexpr float    NO_LIMIT   = 100000;
// The low four bits say how the dims are meant, and 0x10 is an independent flag. Tests for a plain
// maximum therefore mask with 0xF first, or a node that keeps its space would not match.
constexpr uint8_t  KIND_MAX = 1, KIND_MIN = 2, KIND_FIXED = 4, KIND_FRACTION = 8, KIND_KEEP_SPACE = 0x10;
constexpr uint32_t H_MASK     = FRAME_MARGIN_HORIZONTAL_MASK;
constexpr uint32_t V_MASK     = FRAME_MARGIN_VERTICAL_MASK;
constexpr uint32_t CONSUME    = FRAME_MARGIN_CONSUME_H | FRAME_MARGIN_CONSUME_V;

// Shared by all layouts. Nodes are built in its blocks and have to go back to it, not to delete.
BlockPool g_nodePool{};

// The value field holds the bits of the float, put there by AddSpace, so they are copied back and
// not converted. A size of 1.0 is stored as 0x3F800000, which a numeric conversion would turn into
// 1065353216.
float SpaceSize(const CLayout::SizeNode* n) {
    float f;
    std::memcpy(&f, &n->value, sizeof(f));
    return f;
}

// One centre flag serves both axes, so it counts for an axis only if no edge or fill flag claims
// that axis. A node with the top and centre flags is centred horizontally and not vertically.
bool CenteredH(uint32_t f) {
    return (f & FRAME_MARGIN_CENTER) && !(f & (FRAME_MARGIN_LEFT | FRAME_MARGIN_RIGHT | FRAME_MARGIN_FILL_H));
}
bool CenteredV(uint32_t f) {
    return (f & FRAME_MARGIN_CENTER) && !(f & (FRAME_MARGIN_BOTTOM | FRAME_MARGIN_TOP | FRAME_MARGIN_FILL_V));
}

// dims made absolute: a fraction of the offered size.
FramePoint AbsoluteDims(const CLayout::SizeNode* n, FrameSize offered) {
    // A fraction of 0.5 in an offered width of 200 gives 100. The result depends on the offered
    // size, so it is computed anew on each pass and never stored in the node.
    FramePoint d = n->dims;
    if (n->dimsKind & KIND_FRACTION)
        d = {d.x * offered.width, d.y * offered.height};
    ASSERTMSG(d.x >= 0.0f && d.y >= 0.0f, "dims.x >= 0.0f && dims.y >= 0.0f");
    return d;
}

}  // namespace

void CLayout::SizeNode::SetDims(FramePoint d, uint32_t dimsType) {
    // The cases below overwrite the whole kind, so the keep-space flag is saved here and put back
    // at the end. The two setters can thus be called in either order.
    const uint8_t keep = dimsKind & KIND_KEEP_SPACE;
    switch (dimsType) {
        case DIMS_MAX:
            // Only for a maximum is zero replaced by the unlimited extent. In the other kinds a
            // zero stays, and means that this axis is not set.
            dims     = {d.x == 0 ? NO_LIMIT : d.x, d.y == 0 ? NO_LIMIT : d.y};
            dimsKind = KIND_MAX;
            break;
        case DIMS_MIN:
            dims     = d;
            dimsKind = KIND_MIN;
            break;
        case DIMS_FIXED:
            dims     = d;
            dimsKind = KIND_FIXED;
            break;
        case DIMS_FRACTION:
            dims     = d;
            // The fixed bit goes along with the fraction bit, so that once AbsoluteDims has
            // resolved the fraction, the code for fixed sizes handles it.
            dimsKind = KIND_FIXED | KIND_FRACTION;
            break;
        default:
            FATAL("No valid case for switch variable 'dimsType'");
    }
    dimsKind |= keep;
}

void CLayout::SizeNode::SetMargins(float left, float bottom, float right, float top) {
    margins = {left, bottom, right, top};
}

// Makes a hidden child frame still count in both passes, so that its neighbours do not move up
// when it is hidden.
void CLayout::SizeNode::SetKeepSpaceWhenHidden(bool keep) {
    dimsKind = uint8_t(keep ? (dimsKind | KIND_KEEP_SPACE) : (dimsKind & ~KIND_KEEP_SPACE));
}

CLayout::~CLayout() {
    Clear();
}

// Null entries only end groups and own nothing. The nodes were constructed in pool blocks, so the
// destructor is called by hand before the block is returned. Node pointers handed out earlier are
// invalid after this.
void CLayout::Clear() {
    for (SizeNode* n : m_nodes)
        if (n) {
            n->~SizeNode();
            BlockPoolFree(&g_nodePool, n);
        }
    m_nodes.clear();
}

// The place values index the two tables, in which entry 1 is the centre for both axes. An axis
// placed at the centre never gets a consume flag, since a centred node leaves no single side for
// the siblings after it.
uint32_t CLayout::PlaceFlags(uint32_t hPlace, uint32_t vPlace, bool consume) {
    static const uint32_t kH[4] = {FRAME_MARGIN_LEFT, FRAME_MARGIN_CENTER, FRAME_MARGIN_RIGHT, FRAME_MARGIN_FILL_H};
    static const uint32_t kV[4] = {FRAME_MARGIN_TOP, FRAME_MARGIN_CENTER, FRAME_MARGIN_BOTTOM, FRAME_MARGIN_FILL_V};
    ASSERTMSG(hPlace < 4, "No valid case for switch variable 'hPlace'");
    ASSERTMSG(vPlace < 4, "No valid case for switch variable 'hPlace'");
    uint32_t flags = kH[hPlace] | kV[vPlace];
    if (consume) {
        if (hPlace != PLACE_CENTER)
            flags |= FRAME_MARGIN_CONSUME_H;
        if (vPlace != PLACE_CENTER)
            flags |= FRAME_MARGIN_CONSUME_V;
    }
    return flags;
}

// Each node needs a placement on both axes, and on one axis the edges exclude each other and
// filling. The returned pointer stays valid while the list grows, because the list holds pointers
// to pool blocks. The layout keeps ownership.
CLayout::SizeNode* CLayout::Add(int32_t type, uint32_t value, uint32_t flags) {
    ASSERTMSG(flags & H_MASK, "marginFlags & HORIZONTAL_MASK");
    ASSERTMSG(flags & V_MASK, "marginFlags & VERTICAL_MASK");
    ASSERTMSG(!((flags & FRAME_MARGIN_LEFT) && (flags & FRAME_MARGIN_RIGHT)), "!(marginFlags & LEFT && marginFlags & RIGHT)");
    ASSERTMSG(!((flags & FRAME_MARGIN_BOTTOM) && (flags & FRAME_MARGIN_TOP)), "!(marginFlags & BOTTOM && marginFlags & TOP)");
    ASSERTMSG(!((flags & FRAME_MARGIN_FILL_H) && (flags & (FRAME_MARGIN_LEFT | FRAME_MARGIN_RIGHT))),
              "!(marginFlags & FILL_H && marginFlags & (LEFT | RIGHT))");
    ASSERTMSG(!((flags & FRAME_MARGIN_FILL_V) && (flags & (FRAME_MARGIN_BOTTOM | FRAME_MARGIN_TOP))),
              "!(marginFlags & FILL_V && marginFlags & (BOTTOM | TOP))");
    void*     block = BlockPoolAlloc(&g_nodePool, sizeof(SizeNode), "Ui::CLayout::SizeNode");
    SizeNode* n     = new (block) SizeNode();
    n->value         = value;
    n->m_marginFlags = flags;
    n->m_nodeType    = type;
    // Everything but a space starts with an unlimited maximum, which restricts nothing until
    // SetDims is called.
    if (type != CODE_SPACE) {
        n->dims     = {NO_LIMIT, NO_LIMIT};
        n->dimsKind = KIND_MAX;
    }
    m_nodes.push_back(n);
    return n;
}

CLayout::SizeNode* CLayout::AddFrame(uint32_t code, uint32_t hPlace, uint32_t vPlace, bool consume) {
    return Add(CODE_FRAME, code, PlaceFlags(hPlace, vPlace, consume));
}
// Nodes added from here on become children of this column, until the matching End.
CLayout::SizeNode* CLayout::BeginColumn(uint32_t hPlace, uint32_t vPlace, bool consume) {
    return Add(CODE_COLUMN, 0, PlaceFlags(hPlace, vPlace, consume));
}
CLayout::SizeNode* CLayout::BeginRow(uint32_t hPlace, uint32_t vPlace, bool consume) {
    return Add(CODE_ROW, 0, PlaceFlags(hPlace, vPlace, consume));
}
CLayout::SizeNode* CLayout::AddSpace(float size, uint32_t hPlace, uint32_t vPlace) {
    uint32_t flags = PlaceFlags(hPlace, vPlace, true);
    if (flags & (FRAME_MARGIN_LEFT | FRAME_MARGIN_RIGHT))
        flags |= FRAME_MARGIN_CONSUME_H;
    if (flags & (FRAME_MARGIN_TOP | FRAME_MARGIN_BOTTOM))
        flags |= FRAME_MARGIN_CONSUME_V;
    ASSERTMSG(flags, "marginFlags");
    // A space is cut off from an edge, so a fill placement has no meaning for it and is refused.
    ASSERTMSG(!(flags & (FRAME_MARGIN_FILL_H | FRAME_MARGIN_FILL_V)), "!IS_TRUE(marginFlags & (FILL_H | FILL_V))");
    // The value field is an integer, so the float travels as its bits and is read back by
    // SpaceSize.
    uint32_t bits;
    std::memcpy(&bits, &size, sizeof(bits));
    return Add(CODE_SPACE, bits, flags);
}
// The null entry closes the innermost group still open. One call is needed for each row or column
// begun.
void CLayout::End() {
    ASSERTMSG(!m_nodes.empty(), "m_nodes.Count()");
    m_nodes.push_back(nullptr);
}

// Keeps a space to the direction in which its parent stacks. In a row the top and bottom flags are
// dropped, so a space of 10 makes the row 10 wider and no higher.
uint32_t CLayout::FilterSpaceFlags(uint32_t flags, uint32_t parentMask) const {
    if (!(parentMask & FRAME_MARGIN_CONSUME_H))
        flags &= ~(FRAME_MARGIN_LEFT | FRAME_MARGIN_RIGHT | FRAME_MARGIN_CONSUME_H);
    if (!(parentMask & FRAME_MARGIN_CONSUME_V))
        flags &= ~(FRAME_MARGIN_TOP | FRAME_MARGIN_BOTTOM | FRAME_MARGIN_CONSUME_V);
    return flags;
}

// Groups and spaces always count. A child frame counts if it exists and is either shown or keeps
// its space; without a frame id no child can be found, and the frames measure as nothing.
bool CLayout::Counts(const SizeNode* n) const {
    if (n->m_nodeType != CODE_FRAME)
        return true;
    const FrameId child = m_frameId ? FrameGetChild(m_frameId, n->value) : 0;
    if (!child)
        return false;
    return FrameIsShown(child) || (n->dimsKind & KIND_KEEP_SPACE);
}

size_t CLayout::SkipNode(size_t index) const {
    const SizeNode* n = m_nodes[index];
    if (n->m_nodeType != CODE_ROW && n->m_nodeType != CODE_COLUMN)
        return index;
    size_t i = index + 1;
    for (;;) {
        ASSERTMSG(i < m_nodes.size(), "node == NULL");
        if (!m_nodes[i])
            return i;
        i = SkipNode(i) + 1;
    }
}

// Writes the node's outer size, margins included, and returns the index of its last entry: its own
// index for a frame or space, the closing null for a group. The caller adds 1 to reach the next
// sibling.
size_t CLayout::MeasureNode(size_t index, FrameSize offered, uint32_t parentMask, FrameSize* size) {
    const SizeNode* n    = m_nodes[index];
    const FramePoint dims = AbsoluteDims(n, offered);
    FrameSize local      = offered;
    if ((n->dimsKind & 0xF) == KIND_MAX)
        local = {std::min(offered.width, dims.x), std::min(offered.height, dims.y)};
    bool skipQuery = false;
    if (n->dimsKind & KIND_FIXED) {
        // With both axes fixed the content cannot change the result, so it need not be measured.
        // With one axis fixed, that extent becomes the limit under which the other is found.
        if (dims.x != 0 && dims.y != 0)
            skipQuery = true;
        else if (dims.x != 0)
            local.width = dims.x;
        else if (dims.y != 0)
            local.height = dims.y;
    }
    const float mw = n->margins.left + n->margins.right, mh = n->margins.bottom + n->margins.top;
    // The margins come off before the content is asked and are added back at the end, so children
    // see only the room that is really theirs. The result is held at zero when the margins are
    // larger than the room.
    local          = {std::max(0.0f, local.width - mw), std::max(0.0f, local.height - mh)};
    FrameSize s{0, 0};
    size_t    last   = index;
    const bool counts = Counts(n);
    switch (n->m_nodeType) {
        case CODE_FRAME:
            if (counts && !skipQuery)
                s = FrameMeasure(FrameGetChild(m_frameId, n->value), local);
            break;
        case CODE_SPACE: {
            ASSERTMSG(!skipQuery, "!skipQuery");
            // The parent's mask decides which axis the space takes up; on the other axis its size
            // stays 0.
            const uint32_t f = FilterSpaceFlags(n->m_marginFlags, parentMask);
            if (f & (FRAME_MARGIN_LEFT | FRAME_MARGIN_RIGHT))
                s.width = SpaceSize(n);
            if (f & (FRAME_MARGIN_TOP | FRAME_MARGIN_BOTTOM))
                s.height = SpaceSize(n);
            break;
        }
        default: {
            const bool     row  = n->m_nodeType == CODE_ROW;
            // Extents add up only along the group's own direction, and only for children that
            // consume there. The others lie over the same room, so the largest of them counts.
            const uint32_t mask = row ? FRAME_MARGIN_CONSUME_H : FRAME_MARGIN_CONSUME_V;
            FrameSize      room = local;
            size_t         i    = index + 1;
            for (;;) {
                ASSERTMSG(i < m_nodes.size(), "node == NULL");
                const SizeNode* c = m_nodes[i];
                if (!c)
                    break;
                if (row)
                    ASSERTMSG(c->m_marginFlags & H_MASK, "node->m_marginFlags.TestBits(HORIZONTAL_MASK)");
                else
                    ASSERTMSG(c->m_marginFlags & V_MASK, "node->m_marginFlags.TestBits(VERTICAL_MASK)");
                FrameSize cs{0, 0};
                // The recursion has to run even when the sizes are not wanted, since it is what
                // moves the index past a nested group.
                i  = MeasureNode(i, room, mask, &cs) + 1;
                if (skipQuery)
                    continue;
                // A child may report more than was offered. Cutting it to the room keeps the
                // remaining room from falling below zero, which the asserts below demand.
                cs = {std::min(cs.width, room.width), std::min(cs.height, room.height)};
                const bool fraction = c->dimsKind & KIND_FRACTION;
                if (row) {
                    if (c->m_marginFlags & FRAME_MARGIN_CONSUME_H) {
                        s.width += cs.width;
                        // Fractional children leave the room as it is, so that siblings take their
                        // fractions of the same base. In a row 300 wide, a fixed child of 100
                        // leaves 200; two children of 0.5 then get 100 each, and the row is full.
                        if (!fraction)
                            room.width -= cs.width;
                        ASSERTMSG(room.width >= 0.0f, "localMaxDims.x >= 0.0f");
                    } else {
                        s.width = std::max(s.width, cs.width);
                    }
                    s.height = std::max(s.height, cs.height);
                } else {
                    if (c->m_marginFlags & FRAME_MARGIN_CONSUME_V) {
                        s.height += cs.height;
                        if (!fraction)
                            room.height -= cs.height;
                        ASSERTMSG(room.height >= 0.0f, "localMaxDims.y >= 0.0f");
                    } else {
                        s.height = std::max(s.height, cs.height);
                    }
                    s.width = std::max(s.width, cs.width);
                }
            }
            last = i;
            break;
        }
    }
    // A frame that does not count keeps the size 0 by 0 and adds no margins either.
    if (counts) {
        // Set extents replace the measured ones axis by axis, and an axis of zero keeps what the
        // content gave. A minimum only raises the measured extent.
        if (n->dimsKind & KIND_FIXED) {
            if (dims.x != 0)
                s.width = dims.x;
            if (dims.y != 0)
                s.height = dims.y;
        } else if (n->dimsKind & KIND_MIN) {
            if (dims.x != 0)
                s.width = std::max(s.width, dims.x);
            if (dims.y != 0)
                s.height = std::max(s.height, dims.y);
        }
        // Set sizes do not include the margins: a fixed width of 100 with margins of 5 on either
        // side is reported as 110.
        s.width += mw;
        s.height += mh;
        // When the margins leave nothing of an axis, the offered extent is reported. With 8
        // offered and margins of 5 and 5, the node reports 8 and not 10.
        if (local.width == 0)
            s.width = offered.width;
        if (local.height == 0)
            s.height = offered.height;
    }
    *size = s;
    return last;
}

// Places the node in the rectangle and shrinks that rectangle for the siblings that follow. The
// available size is passed separately as the base for fractions, because it must not shrink after
// a fractional sibling while the rectangle does. The return value is the last index, as in
// MeasureNode.
size_t CLayout::ArrangeNode(size_t index, FrameRect* rect, FrameSize available, uint32_t parentMask) {
    const SizeNode*  n    = m_nodes[index];
    const FramePoint dims = AbsoluteDims(n, available);
    if ((n->dimsKind & 0xF) == KIND_MAX)
        available = {std::min(available.width, dims.x), std::min(available.height, dims.y)};
    uint32_t flags = n->m_marginFlags;
    // A node may consume only in its parent's direction. In a column the horizontal consume flag
    // is removed, so the full width is given back for the next child.
    if (flags != FRAME_MARGIN_CENTER)
        flags &= ~(CONSUME & ~parentMask);
    const bool counts = Counts(n);
    // Returns before the margins are applied, so a hidden frame leaves no gap.
    if (n->m_nodeType == CODE_FRAME && !counts)
        return index;
    // Kept so that the axes on which the node does not consume can be restored at the end.
    const FrameRect saved = *rect;
    const FrameRect& m    = n->margins;
    if (n->m_nodeType != CODE_SPACE) {
        // A node at an edge first gets only the margin on that edge; the opposite one is taken off
        // afterwards, as the gap to the next sibling. Centred and filling nodes have both margins
        // applied at once.
        if (flags & FRAME_MARGIN_LEFT)
            rect->left += m.left;
        else if (flags & FRAME_MARGIN_RIGHT)
            rect->right -= m.right;
        else {
            rect->left += m.left;
            rect->right -= m.right;
        }
        if (flags & FRAME_MARGIN_TOP)
            rect->top -= m.top;
        else if (flags & FRAME_MARGIN_BOTTOM)
            rect->bottom += m.bottom;
        else {
            rect->top -= m.top;
            rect->bottom += m.bottom;
        }
        // Margins wider than the rectangle would turn it inside out. It is collapsed to zero
        // extent instead, as the sizes computed from it below must not be negative.
        rect->right = std::max(rect->left, rect->right);
        rect->top   = std::max(rect->bottom, rect->top);
    }
    size_t last = index;
    switch (n->m_nodeType) {
        case CODE_FRAME: {
            FrameMarginsParams p{};
            // Turns one axis of the dims into a hint for the placement, and gives none if the axis
            // is zero. A maximum includes the margins, so 120 with margins of 10 and 10 is passed
            // as 100, while fixed and minimum sizes go unchanged. A fixed size on a filled axis is
            // passed as a maximum.
            auto input = [&](float d, bool fill, float margins, uint32_t fixed, uint32_t max, uint32_t min,
                             float* out) {
                if (d == 0)
                    return;
                if (!(n->dimsKind & KIND_FIXED) || fill) {
                    if (n->dimsKind & KIND_MIN) {
                        p.inputMask |= min;
                        *out = d;
                    } else {
                        p.inputMask |= max;
                        *out = std::max(0.0f, d - margins);
                    }
                } else {
                    p.inputMask |= fixed;
                    *out = d;
                }
            };
            input(dims.x, flags & FRAME_MARGIN_FILL_H, m.left + m.right, FrameMarginsParams::INPUT_WIDTH_FIXED,
                  FrameMarginsParams::INPUT_WIDTH_MAX, FrameMarginsParams::INPUT_WIDTH_MIN, &p.width);
            input(dims.y, flags & FRAME_MARGIN_FILL_V, m.bottom + m.top, FrameMarginsParams::INPUT_HEIGHT_FIXED,
                  FrameMarginsParams::INPUT_HEIGHT_MAX, FrameMarginsParams::INPUT_HEIGHT_MIN, &p.height);
            FramePlaceInMargins(FrameGetChild(m_frameId, n->value), flags, rect, &p);
            break;
        }
        case CODE_SPACE: {
            // Only edges in the parent's direction remain. The size is cut off the rectangle for
            // good, and the return skips the restoring step below, which a space must not go
            // through.
            const uint32_t f = FilterSpaceFlags(flags, parentMask) & FRAME_MARGIN_EDGE_FLAGS & ~FRAME_MARGIN_CENTER;
            if (f)
                FrameShrinkMargins(SpaceSize(n), f, rect);
            return index;
        }
        default: {
            const bool row = n->m_nodeType == CODE_ROW;
            FrameSize  size{0, 0};
            // The group has to know its content's size before it can place its own box. The
            // measured size includes the margins, which are taken off again, and it is then cut to
            // the rectangle so that the box cannot stick out.
            MeasureNode(index, available, parentMask, &size);
            size = {std::max(0.0f, size.width - m.left - m.right), std::max(0.0f, size.height - m.bottom - m.top)};
            size = {std::min(size.width, rect->right - rect->left), std::min(size.height, rect->top - rect->bottom)};
            FrameRect own = *rect;
            // An edge holds one side of the box and the size sets the other. A centred box 100
            // wide in a rectangle from 0 to 300 runs from 100 to 200. A filled axis keeps the
            // whole rectangle.
            if (flags & FRAME_MARGIN_TOP)
                own.bottom = own.top - size.height;
            else if (flags & FRAME_MARGIN_BOTTOM)
                own.top = own.bottom + size.height;
            else if (CenteredV(flags)) {
                own.bottom = (rect->bottom + rect->top - size.height) / 2;
                own.top    = own.bottom + size.height;
            }
            if (flags & FRAME_MARGIN_LEFT)
                own.right = own.left + size.width;
            else if (flags & FRAME_MARGIN_RIGHT)
                own.left = own.right - size.width;
            else if (CenteredH(flags)) {
                own.left  = (rect->left + rect->right - size.width) / 2;
                own.right = own.left + size.width;
            }
            const uint32_t mask = row ? FRAME_MARGIN_CONSUME_H : FRAME_MARGIN_CONSUME_V;
            FrameSize      room{own.right - own.left, own.top - own.bottom};
            size_t         i = index + 1;
            for (;;) {
                ASSERTMSG(i < m_nodes.size(), "node == NULL");
                const SizeNode* c = m_nodes[i];
                if (!c)
                    break;
                // The children use up the group's own box and leave the parent's rectangle alone.
                // The base for fractions is renewed only after a child without a fraction, which
                // matches the room kept in MeasureNode; otherwise two halves would become a half
                // and a quarter.
                i = ArrangeNode(i, &own, room, mask) + 1;
                if (!(c->dimsKind & KIND_FRACTION))
                    room = {own.right - own.left, own.top - own.bottom};
            }
            last = i;
            // Takes the group's extent from the parent's rectangle. The parent's mask holds a
            // single consume flag in each call, so at most one of the two branches can apply.
            if ((flags & FRAME_MARGIN_CONSUME_V) && (flags & (FRAME_MARGIN_TOP | FRAME_MARGIN_BOTTOM)))
                FrameShrinkMargins(size.height, flags & (FRAME_MARGIN_TOP | FRAME_MARGIN_BOTTOM), rect);
            else if ((flags & FRAME_MARGIN_CONSUME_H) && (flags & (FRAME_MARGIN_LEFT | FRAME_MARGIN_RIGHT)))
                FrameShrinkMargins(size.width, flags & (FRAME_MARGIN_LEFT | FRAME_MARGIN_RIGHT), rect);
            break;
        }
    }
    // The far-side margin of a consuming node; the margins given back otherwise.
    if (flags & FRAME_MARGIN_CONSUME_H) {
        // With margins of 4 left and 6 right, a left-placed node 50 wide moves the left side from
        // 0 to 4, then to 54, and here to 60. The limit stops the rectangle from turning inside
        // out when little room is left.
        if (flags & FRAME_MARGIN_LEFT)
            rect->left = std::min(rect->right, rect->left + m.right);
        else if (flags & FRAME_MARGIN_RIGHT)
            rect->right = std::max(rect->left, rect->right - m.left);
    } else {
        rect->left  = saved.left;
        rect->right = saved.right;
    }
    if (flags & FRAME_MARGIN_CONSUME_V) {
        if (flags & FRAME_MARGIN_TOP)
            rect->top = std::max(rect->bottom, rect->top - m.bottom);
        else if (flags & FRAME_MARGIN_BOTTOM)
            rect->bottom = std::min(rect->top, rect->bottom + m.top);
    } else {
        rect->bottom = saved.bottom;
        rect->top    = saved.top;
    }
    return last;
}

// The walk starts at node 0 and must end on the last entry, which must be a null. This catches a
// missing End, one too many, and a second node beside the outermost group.
void CLayout::CheckClosed(size_t last) const {
    ASSERTMSG(last == m_nodes.size() - 1, "index == m_nodes.Count() - 1");
    ASSERTMSG(m_nodes.back() == nullptr, "*m_nodes.Top() == NULL");
}

FrameSize CLayout::Measure(FrameSize* out, FrameSize maximum) {
    FrameSize s{0, 0};
    if (!m_nodes.empty()) {
        ASSERTMSG(m_nodes.back() == nullptr, "*m_nodes.Top() == NULL");
        // A maximum of zero means no limit on that axis.
        const FrameSize max{maximum.width == 0 ? NO_LIMIT : maximum.width,
                            maximum.height == 0 ? NO_LIMIT : maximum.height};
        // The outermost group is treated as the child of a column, here and in Arrange, so both
        // passes filter its flags alike.
        CheckClosed(MeasureNode(0, max, FRAME_MARGIN_CONSUME_V, &s));
    }
    if (out)
        *out = s;
    return s;
}

void CLayout::Arrange(const FrameRect& rect) {
    ASSERTMSG(m_frameId, "m_frameId");
    ASSERTMSG(rect.left <= rect.right && rect.bottom <= rect.top, "MathRectIsValid(rect)");
    if (m_nodes.empty())
        return;
    ASSERTMSG(m_nodes.back() == nullptr, "*m_nodes.Top() == NULL");
    // The passes shrink the rectangle they are given, so they work on a copy.
    FrameRect r = rect;
    CheckClosed(ArrangeNode(0, &r, {rect.right - rect.left, rect.top - rect.bottom}, FRAME_MARGIN_CONSUME_V));
}

}  // namespace Ui
