/*
 * Builds small trees of real frames and reads them back, to check how child order, depth order,
 * codes, names and the popup list change as frames are moved, activated and destroyed. The walking
 * helpers turn an order into a list of ids, so an expectation is a plain list comparison. The
 * popup tests also drain the recorded messages between steps, and their expected strings hold
 * literal ids: the first frame a test makes is 2, so an extra frame made early in such a test
 * shifts the numbers. The last test works without the fixture and creates and destroys its own
 * root.
 */
#include <gtest/gtest.h>

#include "FrameRig.h"

namespace {

using namespace frame_rig;
using Ids = std::vector<FrameId>;
using Seq = std::vector<std::string>;

// A parent's children by walking the relation codes forward or backward.
Ids Walk(FrameId parent, uint32_t first, uint32_t next) {
    // The first code is asked with 0 as its start, the next code with the frame just found, and a
    // result of 0 ends the walk. A parent without children gives an empty list.
    Ids out;
    for (FrameId f = FrameGetRelative(parent, first, 0); f; f = FrameGetRelative(parent, next, f))
        out.push_back(f);
    return out;
}
Ids ChildOrder(FrameId parent) {
    return Walk(parent, FRAME_REL_FIRST_CHILD, FRAME_REL_NEXT_CHILD);
}
Ids DepthOrder(FrameId parent) {
    return Walk(parent, FRAME_REL_FIRST_DEPTH, FRAME_REL_NEXT_DEPTH);
}

// Reads back the popup list. Its last entry is the active popup, the one told 0 when another popup
// is activated.
Ids Popups() {
    TArray<Frame*> frames;
    FrameEnumPopups(&frames);
    Ids out;
    for (Frame* f : frames)
        out.push_back(f->msg.frameId);
    return out;
}

using FrTreeTest = FrameTest;

TEST_F(FrTreeTest, LayersSetTheDepthOrderAndChildOrderMovesOnlyTheChildList) {
    FrameId p = Make(P);
    FrameId a = Make(A, p), b = Make(A, p), c = Make(A, p);
    EXPECT_EQ(ChildOrder(p), (Ids{a, b, c}));
    EXPECT_EQ(DepthOrder(p), (Ids{a, b, c}));
    FrameSetLayer(a, 1);
    EXPECT_EQ(DepthOrder(p), (Ids{b, c, a}));
    EXPECT_EQ(ChildOrder(p), (Ids{a, b, c}));
    // With no sibling, AFTER means the front of the list and BEFORE the end.
    FrameSetChildOrder(c, FRAME_ORDER_AFTER, 0);
    EXPECT_EQ(ChildOrder(p), (Ids{c, a, b}));
    EXPECT_EQ(DepthOrder(p), (Ids{b, c, a}));

    // Each row starts from the order the row before it left: {c, a, b} becomes {a, b, c}, then {b,
    // a, c}, then {c, b, a}. Mode 7 is neither BEFORE nor AFTER and must change nothing.
    const struct {
        FrameId  frame;
        uint32_t mode;
        FrameId  sibling;
        Ids      children;
    } moves[] = {
        {c, FRAME_ORDER_BEFORE, 0, {a, b, c}}, {a, FRAME_ORDER_AFTER, b, {b, a, c}},
        {c, FRAME_ORDER_BEFORE, b, {c, b, a}}, {b, 7, a, {c, b, a}},
    };
    for (const auto& m : moves) {
        FrameSetChildOrder(m.frame, m.mode, m.sibling);
        EXPECT_EQ(ChildOrder(p), m.children) << m.frame << " " << m.mode << " " << m.sibling;
    }
    EXPECT_EQ(DepthOrder(p), (Ids{b, c, a}));

    // A new child goes after every sibling of its layer (0), before the higher ones.
    FrameSetLayer(b, 2);
    // A frame that changes layer goes behind those already in its new layer: c is alone in layer
    // 0, so a lands after c, and b in layer 2 stays last.
    FrameSetLayer(a, 0);
    FrameId d = Make(A, p);
    EXPECT_EQ(DepthOrder(p), (Ids{c, a, d, b}));
    FrameSetLayer(d, -1);
    EXPECT_EQ(DepthOrder(p), (Ids{d, c, a, b}));
    EXPECT_EQ(Walk(p, FRAME_REL_LAST_DEPTH, FRAME_REL_PREV_DEPTH), (Ids{b, a, c, d}));
    EXPECT_EQ(Walk(p, FRAME_REL_LAST_CHILD, FRAME_REL_PREV_CHILD), (Ids{d, a, b, c}));
}

TEST_F(FrTreeTest, ParentsCodesNamesAndAncestors) {
    FrameId p  = Make(P, 0, 0, 3);
    FrameId a  = Make(A, p, 0, 10, u"Ok");
    FrameId b  = Make(A, p, 0, 10, u"OK");
    FrameId c  = Make(A, a, 0, 11);
    FrameId t  = Make(A, 0, 0, 12);
    EXPECT_EQ(FrameGetParent(p), m_root);
    EXPECT_EQ(FrameGetParent(m_root), 0u);
    EXPECT_EQ(FrameGetParent(c), a);
    EXPECT_EQ(FrameGetCode(b), 10u);
    EXPECT_EQ(FrameGetChild(p, 10), a);  // duplicates: the first made
    EXPECT_EQ(FrameGetChild(0, 3), p);
    EXPECT_EQ(FrameGetChild(0, 12), t);
    // The code 11 belongs to c, a grandchild of p; the lookup covers direct children only.
    EXPECT_EQ(FrameGetChild(p, 11), 0u);
    EXPECT_TRUE(FrameIsAncestor(p, c));
    EXPECT_TRUE(FrameIsAncestor(c, c));
    EXPECT_FALSE(FrameIsAncestor(c, p));
    EXPECT_FALSE(FrameIsAncestor(p, t));
    EXPECT_FALSE(FrameIsAncestor(p, 0));
    EXPECT_EQ(FrameGetRoot(), FrameLookup(m_root));

    // Names fold case; the first frame keeps a name even after it dies.
    Frame* parent = FrameLookup(p);
    EXPECT_EQ(FrameChildByName(parent, StrHashI(u"OK")), FrameLookup(a));
    FrameDestroy(a);
    // b was made with the same folded name but does not inherit it when a dies, while the lookup
    // by code does move on to b. The name is free again for the next frame made with it.
    EXPECT_EQ(FrameChildByName(parent, StrHashI(u"ok")), nullptr);
    EXPECT_EQ(FrameGetChild(p, 10), b);
    FrameId again = Make(A, p, 0, 10, u"ok");
    EXPECT_EQ(FrameChildByName(parent, StrHashI(u"OK")), FrameLookup(again));
}

TEST_F(FrTreeTest, AMarkerKeepsItsPlaceWhileChildrenGo) {
    FrameId p    = Make(P);
    Ids     kids = {Make(A, p), Make(A, p), Make(A, p), Make(A, p)};
    FrameRelation marker;
    Ids           visited;
    Frame*        parent = FrameLookup(p);
    // The step is given the parent and the marker but no current frame, so the place in the list
    // survives the destruction of the frame just visited.
    for (Frame* f = FrameMarkerStep(parent, FRAME_REL_FIRST_CHILD, &marker); f;
         f = FrameMarkerStep(parent, FRAME_REL_NEXT_CHILD, &marker)) {
        visited.push_back(f->msg.frameId);
        FrameDestroy(f->msg.frameId);  // the current child goes; the marker stays
        if (visited.size() == 1)
            FrameDestroy(kids[2]);       // and one further on
        // Walks of the list never see the marker.
        for (FrameId id : ChildOrder(p))
            EXPECT_TRUE(FrameIsValid(id));
    }
    // The marker is a local object linked into the parent's list, so it must be ended before it
    // goes out of scope.
    FrameMarkerEnd(&marker);
    EXPECT_EQ(visited, (Ids{kids[0], kids[1], kids[3]}));
    EXPECT_TRUE(ChildOrder(p).empty());
    EXPECT_EQ(FrameGetRelative(p, FRAME_REL_LAST_DEPTH, 0), 0u);

    FrameId x = Make(A, p), y = Make(A, p);
    FrameSetLayer(x, 5);
    bool changed = false;
    // x is in layer 5 and y in layer 0, so the step from y to x changes layer. The step back finds
    // no frame and must still write false over the true left by this call.
    EXPECT_EQ(FrameRelativeLayerChange(FRAME_REL_NEXT_DEPTH, FrameLookup(y), &changed), FrameLookup(x));
    EXPECT_TRUE(changed);
    EXPECT_EQ(FrameRelativeLayerChange(FRAME_REL_PREV_DEPTH, FrameLookup(y), &changed), nullptr);
    EXPECT_FALSE(changed);
}

// ---- Popups -----------------------------------------------------------------------

class PopupTest : public FrameTest {
protected:
    FrameId Popup(uint32_t code = 0, FrameId parent = 0) { return Make(E, parent, FRAME_STYLE_POPUP, code); }
    // The popup-active messages since the last call, "id:wparam".
    Seq Active() {
        Seq out;
        for (const Call& c : Log())
            if (c.msgId == FRAME_MSG_POPUP_ACTIVE)
                out.push_back(std::to_string(c.frame) + ":" + std::to_string(c.wparam));
        // Clearing the whole log, not just the popup messages, makes the next call report only
        // what comes after this one.
        Log().clear();
        return out;
    }
};

TEST_F(PopupTest, ActivationOrderWithTooltipAndDragFrames) {
    FrameId p1 = Popup(), p2 = Popup();
    EXPECT_EQ(Active(), (Seq{"2:0"}));  // told it lost activation to the new popup
    EXPECT_EQ(Popups(), (Ids{p1, p2}));

    // Activating the active popup again: 0, then 1.
    FrameActivatePopup(p2);
    EXPECT_EQ(Active(), (Seq{"3:0", "3:1"}));

    FrameId tip = Popup(FRAME_CODE_TOOLTIP);
    EXPECT_EQ(Active(), (Seq{"3:0"}));
    EXPECT_EQ(Popups(), (Ids{p1, p2, tip}));
    // The tooltip was last in the list, so it hears the loss (4:0) although p1 takes its place
    // only behind it.
    FrameActivatePopup(p1);  // in front of p2, behind the tooltip
    EXPECT_EQ(Active(), (Seq{"4:0", "2:1"}));
    EXPECT_EQ(Popups(), (Ids{p2, p1, tip}));

    // The drag frame pulls the node before it (here the tooltip) to the front.
    FrameId drag = Popup(FRAME_CODE_DRAG);
    EXPECT_EQ(Popups(), (Ids{p2, p1, drag, tip}));
    FrameActivatePopup(p2);
    EXPECT_EQ(Popups(), (Ids{p1, p2, drag, tip}));
    // Dropped here so that the next check sees only the messages of its own activation.
    Active();

    // A child of a popup activates its popup; a press outside every popup
    // only tells the active popup, which stays last.
    FrameId inner = Make(A, p1);
    FrameActivatePopup(inner);
    // The loss goes to the tooltip again, not to p2, which was activated last: what counts is the
    // end of the list, not who last got a 1.
    EXPECT_EQ(Active(), (Seq{"4:0", "2:1"}));
    EXPECT_EQ(Popups(), (Ids{p2, p1, drag, tip}));
    FrameId plain = Make(A);
    FrameActivatePopup(plain);
    EXPECT_EQ(Active(), (Seq{"4:0"}));
    EXPECT_EQ(Popups(), (Ids{p2, p1, drag, tip}));

    // A tooltip frame that is activated moves to the end.
    FrameActivatePopup(drag);
    FrameActivatePopup(tip);
    EXPECT_EQ(Popups().back(), tip);
}

TEST_F(PopupTest, DestroyingTheActivePopupHandsOver) {
    FrameId p1 = Popup(), p2 = Popup(), p3 = Popup();
    Active();
    FrameDestroy(p1);  // not active: nothing sent
    EXPECT_TRUE(Active().empty());
    // p3 is last in the list, so it hears 0 and p2, now the last one left, hears 1.
    FrameDestroy(p3);
    EXPECT_EQ(Active(), (Seq{"4:0", "3:1"}));
    EXPECT_EQ(Popups(), (Ids{p2}));

    // The ids 2 and 4 of the destroyed popups are not given out again here, so p4 is 5 and the
    // tooltip 6.
    FrameId p4  = Popup();
    FrameId tip = Popup(FRAME_CODE_TOOLTIP);
    Active();
    FrameDestroy(tip);  // the popup before it takes over in place
    EXPECT_EQ(Active(), (Seq{"6:0", "5:1"}));
    EXPECT_EQ(Popups(), (Ids{p2, p4}));

    // A popup whose hand-over handler destroys more popups.
    FrameId p5 = Popup();
    // Destroying p5 hands activation to p4, whose handler removes p2 while the first destruction
    // is still under way. The list must come out as p4 alone.
    Cfg()['E'].on = On(FRAME_MSG_POPUP_ACTIVE, [&](const FrameMsgHdr* h, uintptr_t w, uintptr_t) {
        if (w == 1 && h->frameId == p4)
            FrameDestroy(p2);
    });
    FrameDestroy(p5);
    EXPECT_EQ(Popups(), (Ids{p4}));
    // Removes the handler before p4 goes, so the last destruction runs without it.
    Cfg().clear();
    FrameDestroy(p4);
    EXPECT_TRUE(Popups().empty());

    // Overlays keep their registration order.
    FrameId o1 = Make(A, 0, FRAME_STYLE_OVERLAY), o2 = Make(A, 0, FRAME_STYLE_OVERLAY);
    TArray<Frame*> overlays;
    FrameEnumOverlays(&overlays);
    ASSERT_EQ(overlays.Count(), 2u);
    EXPECT_EQ(overlays[0]->msg.frameId, o1);
    EXPECT_EQ(overlays[1]->msg.frameId, o2);
    FrameDestroy(o1);
    // Emptied first, so the count below comes from the second enumeration alone.
    overlays.SetCount(0);
    FrameEnumOverlays(&overlays);
    EXPECT_EQ(overlays.Count(), 1u);
}

// EXPECT_DEATH runs its statement in a child process, so a failed check leaves the frames of this
// process intact for the next line and for the cleanup at the end.
TEST(FrTreeDeathTest, ContractChecks) {
    FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
    FrameId p = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    FrameId q = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    FrameId a = FrameCreate(p, 0, 0, nullptr, 0, nullptr);
    EXPECT_DEATH(FrameGetRelative(p, 8, 0), "No valid case for switch variable 'relation'");
    // A NEXT code needs a frame to start from; 0 is accepted as the start for the FIRST and LAST
    // codes.
    EXPECT_DEATH(FrameGetRelative(p, FRAME_REL_NEXT_CHILD, 0), "node");
    // q is a child of the root and a a child of p, so q is no sibling of a. The message is matched
    // as a regular expression, hence the escaped bars and brackets.
    EXPECT_DEATH(FrameSetChildOrder(a, FRAME_ORDER_AFTER, q), "!sibling \\|\\| sibling->relation.GetParent\\(\\) == parent");
    EXPECT_DEATH(FrameSetChildOrder(1, FRAME_ORDER_AFTER, 0), "parent");
    EXPECT_DEATH(FrameCreate(0, FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY, 0, nullptr, 0, nullptr),
                 "A frame cannot be both a popup and an overlay.");
    EXPECT_DEATH(FrameGetParent(0), "frameId");
    EXPECT_DEATH(FrameIsAncestor(0, a), "frameId");
    FrameDestroy(1);
    FrameMsgReset();
}

}  // namespace
