// Moving a frame with its subtree under another parent: after the move and a
// layout pass, the tree, the lookups, the layout, the text styles, the
// opacity and the input routing are what the same subtree made fresh under
// that parent gives.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "FrameMouseRig.h"
#include "FrameRig.h"

using namespace frame_rig;

namespace {

using Names = std::vector<std::string>;

// The 'M' frames count the placings (message 52) they get.
std::map<FrameId, int> g_placed;

int32_t MovedProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_RECT_CHANGED)
        ++g_placed[hdr->frameId];
    return FrameDefProc(hdr, w, l);
}

// One case: where the subtree lands and what the new parent is like.
struct MoveCase {
    const char*     what;
    int32_t         layer;       // the subtree's top frame's layer
    uint32_t        code;        // its new child code
    const char16_t* name;        // its name (null: none)
    bool            toRoot;      // the new parent is the root
    uint32_t        parentStyle;  // of the new parent
    uint32_t        textStyle;   // set on the new parent (0: inherits the root's)
    float           opacity;     // of the new parent
    bool            hidden;      // the new parent hidden
};

// What the subtree {x: c1 (own style 7), c2: g} looks like under the new
// parent n, beside n's children s0 (layer 0, code 4, name "Taken") and s2
// (layer 2, code 5).
struct Seen {
    Names                   children, depth;
    std::string             byCode, byName, parent;
    std::vector<uint32_t>   codes, styles, states;
    std::vector<float>      opacity;
    std::vector<FrameRect>  outer, content, clip;
    std::vector<int>        placed;
    bool operator==(const Seen& o) const {
        auto same = [](const std::vector<FrameRect>& a, const std::vector<FrameRect>& b) {
            if (a.size() != b.size())
                return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (!FrameRectEqual(a[i], b[i]))
                    return false;
            return true;
        };
        return children == o.children && depth == o.depth && byCode == o.byCode && byName == o.byName &&
               parent == o.parent && codes == o.codes && styles == o.styles && states == o.states &&
               opacity == o.opacity && same(outer, o.outer) && same(content, o.content) && same(clip, o.clip) &&
               placed == o.placed;
    }
};

std::string Describe(const Seen& s) {
    std::string out = "children";
    for (const auto& n : s.children)
        out += " " + n;
    out += "; depth";
    for (const auto& n : s.depth)
        out += " " + n;
    out += "; by code " + s.byCode + ", by name " + s.byName + ", parent " + s.parent + "; codes";
    for (uint32_t c : s.codes)
        out += " " + std::to_string(c);
    out += "; styles";
    for (uint32_t c : s.styles)
        out += " " + std::to_string(c);
    out += "; states";
    for (uint32_t c : s.states)
        out += " " + std::to_string(c);
    out += "; opacity";
    for (float o : s.opacity)
        out += " " + std::to_string(o);
    for (const auto& [label, rects] : {std::pair{"outer", &s.outer}, std::pair{"content", &s.content},
                                        std::pair{"clip", &s.clip}}) {
        out += std::string("; ") + label;
        for (const FrameRect& r : *rects)
            out += " [" + std::to_string(r.left) + " " + std::to_string(r.bottom) + " " + std::to_string(r.right) +
                   " " + std::to_string(r.top) + "]";
    }
    out += "; placed";
    for (int p : s.placed)
        out += " " + std::to_string(p);
    return out;
}

class FrMoveTest : public FrameTest {
protected:
    void SetUp() override {
        FrameSystemResetMetrics();
        FrameSetScreenSize(1920, 1080, 1.0f);
        FrameTest::SetUp();
        g_placed.clear();
        FrameLayoutPass();
    }
    void TearDown() override {
        FrameTest::TearDown();
        FrameSystemResetMetrics();
    }

    // The subtree's top frame under parent, placed and styled the same
    // whether it is made there or moved there.
    FrameId MakeSubtree(FrameId parent, const MoveCase& c) {
        FrameId x = FrameCreate(parent, 0, c.code, MovedProc, 0, c.name);
        FrameSetLayer(x, c.layer);
        FrameSetRect(x, {10, 20}, {100, 50});
        FrameId c1 = FrameCreate(x, 0, 1, MovedProc, 0, nullptr);
        FrameSetTextStyle(c1, 7);
        FrameSetRect(c1, {5, 5}, {20, 20});
        FrameId c2 = FrameCreate(x, 0, 2, MovedProc, 0, nullptr);
        FrameSetRect(c2, {30, 5}, {60, 40});
        FrameId g = FrameCreate(c2, 0, 3, MovedProc, 0, nullptr);
        FrameSetRect(g, {2, 2}, {10, 10});
        subtree_ = {x, c1, c2, g};
        for (size_t i = 0; i < subtree_.size(); ++i)
            roles_[subtree_[i]] = std::vector<std::string>{"x", "c1", "c2", "g"}[i];
        return x;
    }

    // The new parent with its two children, or the root's place for them.
    FrameId MakeNewParent(const MoveCase& c) {
        FrameId n = 0;
        if (!c.toRoot) {
            n = FrameCreate(0, c.parentStyle, 9, MovedProc, 0, nullptr);
            FrameSetRect(n, {300, 200}, {400, 300});
            if (c.textStyle)
                FrameSetTextStyle(n, c.textStyle);
            FrameSetOpacity(n, c.opacity);
            FrameShow(n, c.hidden ? 0 : 1);
        }
        FrameId s0 = FrameCreate(n, 0, 4, MovedProc, 0, u"Taken");
        FrameId s2 = FrameCreate(n, 0, 5, MovedProc, 0, nullptr);
        FrameSetLayer(s2, 2);
        roles_[n ? n : m_root] = "n";
        roles_[s0]            = "s0";
        roles_[s2]            = "s2";
        return n;
    }

    std::string Role(FrameId id) const {
        auto it = roles_.find(id);
        return !id ? "-" : it == roles_.end() ? "?" : it->second;
    }

    Seen Look(FrameId n, FrameId x, const MoveCase& c) {
        Seen s;
        const FrameId p = n ? n : m_root;
        for (FrameId f = FrameGetRelative(n, FRAME_REL_FIRST_CHILD, 0); f; f = FrameGetRelative(n, FRAME_REL_NEXT_CHILD, f))
            if (roles_.count(f))
                s.children.push_back(Role(f));
        for (FrameId f = FrameGetRelative(n, FRAME_REL_FIRST_DEPTH, 0); f; f = FrameGetRelative(n, FRAME_REL_NEXT_DEPTH, f))
            if (roles_.count(f))
                s.depth.push_back(Role(f));
        s.byCode = Role(FrameGetChild(n, c.code));
        Frame* named = FrameChildByName(FrameLookup(p), StrHashI(c.name ? c.name : u"Taken"));
        s.byName     = named ? Role(named->msg.frameId) : "-";
        s.parent     = Role(FrameGetParent(x));
        for (FrameId id : subtree_) {
            const Frame* f = FrameLookup(id);
            s.codes.push_back(FrameGetCode(id));
            s.styles.push_back(FrameGetTextStyle(id));
            s.states.push_back((f->state & (FRAME_STATE_LAID_OUT | FRAME_STATE_CLIPPED_OUT | FRAME_STATE_TRANSPARENT)) |
                               (FrameIsVisible(id) ? 1u : 0u) | (FrameIsInputEnabled(id) ? 4u : 0u));
            s.opacity.push_back(FrameEffectiveOpacity(f));
            s.outer.push_back(f->rect.outer);
            s.content.push_back(f->rect.content);
            s.clip.push_back(f->rect.clip);
            s.placed.push_back(g_placed[id]);
        }
        return s;
    }

    // Made fresh under the new parent, or made under an old parent (another
    // place, style, opacity and clip) and moved there; either way the new
    // parent's layout runs once after.
    Seen Run(const MoveCase& c, bool move) {
        roles_.clear();
        g_placed.clear();
        const FrameId old = FrameCreate(0, FRAME_STYLE_CLIP, 8, MovedProc, 0, nullptr);
        FrameSetRect(old, {50, 60}, {120, 90});
        FrameSetTextStyle(old, 3);
        FrameSetOpacity(old, 0.5f);
        const FrameId n = MakeNewParent(c);
        FrameId       x = 0;
        if (move) {
            x = MakeSubtree(old, c);
            FrameLayoutPass();
            g_placed.clear();
            EXPECT_TRUE(FrameSetParent(x, n, c.code));
        } else {
            FrameLayoutPass();
            g_placed.clear();
            x = MakeSubtree(n, c);
            // A frame made under a faded parent takes its opacity in its
            // models, but its own transparent bit only once the parent's
            // opacity is applied again (a moved one takes both at once).
            if (n && c.opacity < 1) {
                FrameSetOpacity(n, 1);
                FrameSetOpacity(n, c.opacity);
            }
        }
        FrameLayoutPass();
        Seen s = Look(n, x, c);
        FrameDestroy(old);
        FrameDestroy(x);
        if (n)
            FrameDestroy(n);
        else
            FrameDestroyChildren(m_root);
        FrameLayoutPass();
        return s;
    }

    std::map<FrameId, std::string> roles_;
    std::vector<FrameId>           subtree_;
};

// Whether the log holds a message of the class to the frame (with the wparam).
bool Heard(char cls, FrameId frame, uint32_t msgId, const uintptr_t* wparam = nullptr) {
    for (const Call& c : Log())
        if (c.cls == cls && c.frame == frame && c.msgId == msgId && (!wparam || c.wparam == *wparam))
            return true;
    return false;
}

TEST_F(FrMoveTest, AMovedSubtreeIsWhatTheSameSubtreeMadeThereIs) {
    const MoveCase cases[] = {
        {"plain", 0, 6, nullptr, false, 0, 5, 1.0f, false},
        {"on top of the layer-2 sibling", 3, 6, nullptr, false, 0, 5, 1.0f, false},
        {"between the layers", 1, 6, nullptr, false, 0, 5, 1.0f, false},
        {"below every sibling", -1, 6, nullptr, false, 0, 5, 1.0f, false},
        {"a code a sibling has", 0, 4, nullptr, false, 0, 5, 1.0f, false},
        {"a free name", 0, 6, u"Mover", false, 0, 5, 1.0f, false},
        {"a name a sibling holds", 0, 6, u"Taken", false, 0, 5, 1.0f, false},
        {"a clipping parent", 0, 6, nullptr, false, FRAME_STYLE_CLIP, 5, 1.0f, false},
        {"a parent without a style of its own", 0, 6, nullptr, false, 0, 0, 1.0f, false},
        {"a parent of the old parent's style", 0, 6, nullptr, false, 0, 3, 1.0f, false},
        {"a faded parent", 0, 6, nullptr, false, 0, 5, 0.25f, false},
        {"a transparent parent", 0, 6, nullptr, false, 0, 5, 0.0f, false},
        {"a hidden parent", 0, 6, nullptr, false, 0, 5, 1.0f, true},
        {"the root", 0, 6, nullptr, true, 0, 0, 1.0f, false},
    };
    for (const MoveCase& c : cases) {
        const Seen fresh = Run(c, false);
        const Seen moved = Run(c, true);
        EXPECT_TRUE(moved == fresh) << c.what << "\n moved: " << Describe(moved) << "\n fresh: " << Describe(fresh);
    }
}

// The old parent no longer has the frame: not by code, name or walk, and the
// frames left there keep their orders.
TEST_F(FrMoveTest, TheOldParentLetsGoOfTheFrame) {
    const FrameId a = Make(A), b = Make(A);
    const FrameId x = Make(A, a, FRAME_STYLE_PARENT_QUEUE, 3, u"Mover"), y = Make(A, a, 0, 4), z = Make(A, a, 0, 5);
    FrameSetLayer(y, 2);
    FrameSetRect(a, {0, 0}, {100, 100});
    FrameSetRect(b, {200, 0}, {100, 100});
    FrameLayoutPass();
    Log().clear();
    ASSERT_TRUE(FrameSetParent(x, b, 7));
    // Both parents place their children again, as for a child destroyed
    // and one made (the child's style asks its parent to).
    FrameLayoutPass();
    EXPECT_TRUE(Heard('A', a, FRAME_MSG_RECT_APPLY));
    EXPECT_TRUE(Heard('A', b, FRAME_MSG_RECT_APPLY));
    const struct {
        FrameId parent, first, relation, expected;
    } walks[] = {
        {a, 0, FRAME_REL_FIRST_CHILD, y}, {a, y, FRAME_REL_NEXT_CHILD, z}, {a, z, FRAME_REL_NEXT_CHILD, 0},
        {a, 0, FRAME_REL_FIRST_DEPTH, z}, {a, z, FRAME_REL_NEXT_DEPTH, y}, {a, y, FRAME_REL_NEXT_DEPTH, 0},
        {b, 0, FRAME_REL_FIRST_CHILD, x}, {b, x, FRAME_REL_NEXT_CHILD, 0},
    };
    for (const auto& w : walks)
        EXPECT_EQ(FrameGetRelative(w.parent, w.relation, w.first), w.expected) << w.parent << " " << w.relation;
    EXPECT_EQ(FrameGetChild(a, 3), 0u);
    EXPECT_EQ(FrameGetChild(b, 7), x);
    EXPECT_EQ(FrameChildByName(FrameLookup(a), StrHashI(u"Mover")), nullptr);
    EXPECT_EQ(FrameChildByName(FrameLookup(b), StrHashI(u"Mover")), FrameLookup(x));
    // A child made under the old parent with the freed name takes it.
    const FrameId w = Make(A, a, 0, 6, u"Mover");
    EXPECT_EQ(FrameChildByName(FrameLookup(a), StrHashI(u"Mover")), FrameLookup(w));
    // Its notifications go to the new parent with the new code.
    uint32_t heardCode = 0;
    FrameId  heardBy   = 0;
    Cfg()['A'].on      = On(FRAME_MSG_CHILD_NOTIFY, [&](const FrameMsgHdr* hdr, uintptr_t w, uintptr_t) {
        heardBy   = hdr->frameId;
        heardCode = reinterpret_cast<const FrameNotifyRecord*>(w)->childCode;
    });
    FrameNotifyParent(x, FRAME_NOTIFY_EX, 0, 0);
    EXPECT_EQ(heardBy, b);
    EXPECT_EQ(heardCode, 7u);
}

// A batch of moves: each parent hears the layout request of the list its
// children join or leave once, not once a child; a request after a layout,
// or from a list moved since its request, is made again.
std::map<FrameId, int> g_layoutNotices, g_applied;

int32_t BatchProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY &&
        reinterpret_cast<const FrameNotifyRecord*>(w)->notifyId == FRAME_NOTIFY_LAYOUT)
        ++g_layoutNotices[hdr->frameId];
    if (hdr->msgId == FRAME_MSG_RECT_APPLY)
        ++g_applied[hdr->frameId];
    return FrameDefProc(hdr, w, l);
}

TEST_F(FrMoveTest, ABatchOfMovesAsksEachParentOnceAndLosesNoRequest) {
    constexpr uint32_t kItem = FRAME_STYLE_PARENT_QUEUE | FRAME_STYLE_PARENT_UPDATE;
    const FrameId      a = FrameCreate(0, 0, 1, BatchProc, 0, nullptr), b = FrameCreate(0, 0, 2, BatchProc, 0, nullptr);
    FrameSetRect(a, {0, 0}, {100, 400});
    FrameSetRect(b, {200, 0}, {100, 400});
    const FrameId la = FrameCreate(a, kItem, 1, BatchProc, 0, nullptr), lb = FrameCreate(b, kItem, 1, BatchProc, 0, nullptr);
    std::vector<FrameId> items;
    for (uint32_t i = 0; i < 6; ++i) {
        items.push_back(FrameCreate(la, kItem, 10 + i, BatchProc, 0, nullptr));
        FrameSetRect(items.back(), {0, 20.0f * float(i)}, {50, 20});
    }
    for (FrameId l : {la, lb})
        FrameSetRect(l, {0, 0}, {100, 200});
    FrameLayoutPass();
    const auto clear = [] {
        g_layoutNotices.clear();
        g_applied.clear();
    };

    clear();
    FrameLayoutBatchBegin();
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(FrameSetParent(items[i], lb, 20 + i));
    EXPECT_EQ(g_layoutNotices[a], 1) << "the old list's request, once";
    EXPECT_EQ(g_layoutNotices[b], 1) << "the new list's, once";

    // A pass in the batch lays both parents out: the next move asks again.
    FrameLayoutPass();
    clear();
    ASSERT_TRUE(FrameSetParent(items[3], lb, 23));
    EXPECT_EQ(g_layoutNotices[b], 1);
    EXPECT_EQ(g_layoutNotices[a], 1);

    // The list moves with its request made: the requests are made again,
    // its next one to its new parent.
    ASSERT_TRUE(FrameSetParent(lb, a, 2));
    clear();
    ASSERT_TRUE(FrameSetParent(items[4], lb, 24));
    EXPECT_EQ(g_layoutNotices[a], 2) << "from la, which the item left, and from lb, which it joined";
    FrameLayoutPass();
    EXPECT_EQ(g_applied[a], 1) << "the parent of both lists placed again";
    EXPECT_EQ(g_applied[b], 1) << "the parent lb left";
    FrameLayoutBatchEnd();

    // Out of the batch every request is made.
    clear();
    ASSERT_TRUE(FrameSetParent(items[5], lb, 25));
    ASSERT_TRUE(FrameSetParent(items[0], la, 30));
    EXPECT_EQ(g_layoutNotices[a], 4);
    FrameLayoutPass();
    EXPECT_EQ(g_applied[a], 1);
    FrameDestroy(a);
    FrameDestroy(b);
}

// Refused moves leave everything as it was and say so.
TEST_F(FrMoveTest, AMoveUnderItselfOrItsOwnSubtreeIsRefused) {
    const FrameId a = Make(A), b = Make(A, a, 0, 1), c = Make(A, b, 0, 2), other = Make(A, 0, 0, 3);
    const struct {
        const char* what;
        FrameId     frame, parent;
        uint32_t    code;
    } refused[] = {
        {"under itself", a, a, 5},
        {"under its child", a, b, 5},
        {"under its grandchild", a, c, 5},
        {"a child under its own child", b, c, 5},
        {"the root", m_root, a, 5},
        {"into the tooltip frame's place", other, 0, FRAME_CODE_TOOLTIP},
        {"into the drag frame's place", other, 0, FRAME_CODE_DRAG},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(FrameSetParent(r.frame, r.parent, r.code)) << r.what;
        EXPECT_EQ(FrameGetParent(a), m_root) << r.what;
        EXPECT_EQ(FrameGetParent(b), a) << r.what;
        EXPECT_EQ(FrameGetParent(c), b) << r.what;
        EXPECT_EQ(FrameGetParent(other), m_root) << r.what;
        EXPECT_EQ(FrameGetChild(a, 1), b) << r.what;
        EXPECT_EQ(FrameGetChild(b, 2), c) << r.what;
        EXPECT_EQ(FrameGetChild(0, 3), other) << r.what;
    }
    // The tooltip frame itself stays where the popup rules look for it.
    const FrameId tip = Make(A, 0, 0, FRAME_CODE_TOOLTIP);
    EXPECT_FALSE(FrameSetParent(tip, a, 1));
    EXPECT_EQ(FrameGetParent(tip), m_root);
    // A frame being destroyed neither moves nor takes a child.
    bool tried = false;
    Cfg()['B'].on = On(FRAME_MSG_NOTIFY, [&](const FrameMsgHdr* hdr, uintptr_t w, uintptr_t) {
        if (reinterpret_cast<const FrameNotifyRecord*>(w)->notifyId != FRAME_NOTIFY_DESTROYING)
            return;
        EXPECT_FALSE(FrameSetParent(hdr->frameId, other, 9));
        EXPECT_FALSE(FrameSetParent(c, hdr->frameId, 9));
        tried = true;
    });
    const FrameId dying = Make(B);
    FrameDestroy(dying);
    EXPECT_TRUE(tried);
    EXPECT_FALSE(FrameIsValid(dying));
    EXPECT_EQ(FrameGetParent(c), b);
}

// The keyboard focus stays with a frame the move leaves visible and goes
// from one it hides, with the messages a hide gives.
TEST_F(FrMoveTest, TheFocusStaysWhereTheMoveLeavesItVisible) {
    const struct {
        const char* what;
        bool        hideNewParent;
        bool        keeps;
    } cases[] = {{"to a shown parent", false, true}, {"to a hidden parent", true, false}};
    for (const auto& c : cases) {
        const FrameId a = Make(A), b = Make(A), x = Make(A, a), child = Make(B, x);
        FrameShow(b, c.hideNewParent ? 0 : 1);
        FrameSetKeyFocus(child);
        ASSERT_EQ(FrameGetKeyFocus(), child) << c.what;
        Log().clear();
        ASSERT_TRUE(FrameSetParent(x, b, 1)) << c.what;
        EXPECT_EQ(FrameGetKeyFocus(), c.keeps ? child : 0u) << c.what;
        EXPECT_EQ(FrameHasKeyFocus(child), c.keeps) << c.what;
        const uintptr_t lost = 0;
        EXPECT_EQ(Heard('B', child, FRAME_MSG_KEY_FOCUS, &lost), !c.keeps) << c.what;
        FrameSetKeyFocus(0);
        FrameDestroy(a);
        FrameDestroy(b);
    }
}

using FrMoveMouseTest = FrameMouseTest;

// A held button stays with a frame the move leaves enabled (its release
// comes when the button does) and is released at once from one the move
// disables; the hover is tested again, the frame being elsewhere, without
// the pointer moving.
TEST_F(FrMoveMouseTest, HeldButtonsStayWhereTheMoveLeavesThemEnabled) {
    const struct {
        const char* what;
        bool        enabled;
    } cases[] = {{"to an enabled parent", true}, {"to a disabled parent", false}};
    for (const auto& c : cases) {
        const FrameId a = Make(A), b = Make(A);
        FrameSetRect(a, {0, 0}, {500, 500});
        FrameSetRect(b, {1000, 0}, {500, 500});
        FrameEnable(b, c.enabled ? 1 : 0);
        const FrameId x = Make(B, a);
        FrameSetRect(x, {100, 100}, {100, 100});
        FrameLayoutPass();
        MoveTo(150, 150);
        ASSERT_EQ(FrameGetMouseFocus(), x) << c.what;
        Press(0, 150, 150);
        Log().clear();
        ASSERT_TRUE(FrameSetParent(x, b, 1)) << c.what;
        EXPECT_EQ(Heard('B', x, FRAME_MSG_MOUSE_UP), !c.enabled) << c.what << ": released by the move";
        FrameLayoutPass();
        Log().clear();
        Release(0, 150, 150);
        EXPECT_EQ(Heard('B', x, FRAME_MSG_MOUSE_UP), c.enabled) << c.what << ": released with the button";
        // The pointer has not moved, but it is over the frame's old place.
        FrameMouseHoverRetest();
        EXPECT_EQ(FrameGetMouseFocus(), a) << c.what;
        FrameDestroy(a);
        FrameDestroy(b);
    }
    // No button held: the hover leaves the moved frame at the next test,
    // though the pointer has not moved.
    const FrameId a = Make(A), b = Make(A);
    FrameSetRect(a, {0, 0}, {500, 500});
    FrameSetRect(b, {1000, 0}, {500, 500});
    const FrameId x = Make(B, a);
    FrameSetRect(x, {100, 100}, {100, 100});
    FrameLayoutPass();
    MoveTo(150, 150);
    ASSERT_EQ(FrameGetMouseFocus(), x);
    ASSERT_TRUE(FrameSetParent(x, b, 1));
    FrameLayoutPass();
    FrameMouseHoverRetest();
    EXPECT_EQ(FrameGetMouseFocus(), a);
}

}  // namespace
