// The scroll view's bars by page size, hidden bars, the wheel through its
// step accumulator, control messages reaching the page, and ensure-visible,
// on a page of a size the test chooses.
#include <cstring>

#include "CtlNotifyLog.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameMouseRig.h"

using namespace frame_rig;

namespace {

FrameSize             g_viewPageSize{100, 100};
std::vector<uint32_t> g_viewPageMsgs;

int32_t ViewPageProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *reinterpret_cast<const FrameMsgMeasure*>(w)->result = g_viewPageSize;
        return 0;
    }
    if (hdr->msgId >= FRAME_MSG_EX) {
        g_viewPageMsgs.push_back(hdr->msgId);
        if (hdr->msgId == 96 && l)
            *reinterpret_cast<int32_t*>(l) = 77;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

class CtlViewTest : public FrameMouseTest {
protected:
    void SetUp() override {
        FrameMouseTest::SetUp();
        ctl_log::Take();
        g_viewPageMsgs.clear();
        m_parent = FrameCreate(0, 0, 100, ctl_log::ParentProc, 0, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1920, 1080});
    }
    // A 200 x 100 view (code 1) around a page of the given size.
    FrameId View(uint32_t style, FrameSize page) {
        g_viewPageSize = page;
        const CtlViewPageParams params{0, ViewPageProc, 0};
        FrameId v = FrameCreate(m_parent, style, 1, CtlViewProc, uintptr_t(&params), nullptr);
        FrameSetRect(v, {100, 100}, {200, 100});
        FrameLayoutPass();
        ctl_log::Take();
        g_viewPageMsgs.clear();
        return v;
    }
    static CtlViewScrollData Vertical(FrameId v) {
        CtlViewScrollData d{};
        CtlViewGetVerticalScrollData(v, &d);
        return d;
    }
    static void Settle() {
        for (int i = 0; i < 60; ++i) {
            float t[2] = {0.016f, 0.016f};
            FrameMsgBroadcast(FRAME_MSG_UPDATE, reinterpret_cast<uintptr_t>(t), 0);
        }
    }
    static void Wheel(FrameId v, float delta) {
        FrameMouseMsg m{};
        std::memcpy(&m.button, &delta, sizeof(delta));
        FrameMsgSend(FrameLookup(v), FRAME_MSG_MOUSE_WHEEL, reinterpret_cast<uintptr_t>(&m), 0);
    }
    FrameId m_parent = 0;
};

TEST_F(CtlViewTest, BarsComeAndGoWithThePageSize) {
    const uint32_t right = CTL_VIEW_STYLE_SCROLL_ON_RIGHT, bottom = CTL_VIEW_STYLE_SCROLL_ON_BOTTOM;
    struct Row {
        uint32_t  style;
        FrameSize page;
        bool      vertical, horizontal;
    } rows[] = {
        {right, {100, 110}, true, false},
        {right, {100, 100.05f}, false, false},       // within the tolerance
        {right | 0x80000, {100, 50}, true, false},   // always there
        {right, {400, 400}, true, false},            // no horizontal scrolling asked for
        {bottom, {400, 400}, false, true},
        {right | bottom, {400, 400}, true, true},
        {right | bottom, {150, 90}, false, false},
        {0, {400, 400}, false, false},
    };
    for (const Row& r : rows) {
        FrameId v = View(r.style, r.page);
        EXPECT_EQ(FrameGetChild(v, 3) != 0, r.vertical) << r.style << " " << r.page.height;
        EXPECT_EQ(FrameGetChild(v, 2) != 0, r.horizontal) << r.style << " " << r.page.width;
        EXPECT_EQ((FrameGetMouseFlags(v) & FRAME_MOUSE_WHEEL) != 0, r.vertical || r.horizontal);
        FrameDestroy(v);
    }
    // A bar that is no longer needed goes.
    FrameId v = View(right, {100, 300});
    const CtlViewScrollData d = Vertical(v);
    EXPECT_EQ(d.pageSize, 100);
    EXPECT_EQ(d.rangeMax, 300);
    g_viewPageSize = {100, 80};
    FrameInvalidateLayout(v);
    FrameLayoutPass();
    EXPECT_EQ(FrameGetChild(v, 3), 0u);
}

TEST_F(CtlViewTest, HiddenBarsKeepTheirStateAndTheWheelFlagGoes) {
    FrameId v = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {100, 300});
    CtlViewShowScrollBars(v, 0);
    FrameLayoutPass();
    const FrameId bar = FrameGetChild(v, 3);
    ASSERT_NE(bar, 0u);
    EXPECT_FALSE(FrameIsShown(bar));
    EXPECT_EQ(Vertical(v).rangeMax, 300);
    EXPECT_EQ(FrameGetMouseFlags(v) & FRAME_MOUSE_WHEEL, 0u);
    CtlViewShowScrollBars(v, 1);
    FrameLayoutPass();
    EXPECT_TRUE(FrameIsShown(bar));
}

TEST_F(CtlViewTest, TheWheelScrollsOneStepOncePerFullNotchAndAReversalDropsTheRest) {
    FrameId v = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {100, 1000});
    Wheel(v, -40);
    Wheel(v, -40);
    Settle();
    EXPECT_EQ(Vertical(v).position, 0);
    Wheel(v, -40);
    Settle();
    EXPECT_EQ(Vertical(v).position, 32);
    EXPECT_EQ(FrameGetScrollOffset(FrameGetChild(v, 0)).y, 32);
    Wheel(v, -240);  // one step per event, whatever its size
    Settle();
    EXPECT_EQ(Vertical(v).position, 64);
    Wheel(v, -80);
    Wheel(v, 80);  // reversed: the 80 before are dropped
    Settle();
    EXPECT_EQ(Vertical(v).position, 64);
    Wheel(v, 40);
    Settle();
    EXPECT_EQ(Vertical(v).position, 32);
    CtlViewSetScrollStep(v, 10);
    Wheel(v, 120);
    Settle();
    EXPECT_EQ(Vertical(v).position, 22);
    EXPECT_EQ(ctl_log::Take(), std::vector<std::string>{});  // the bars' notifications stay inside
}

TEST_F(CtlViewTest, OtherControlMessagesReachThePage) {
    FrameId v = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {100, 300});
    int32_t out = 0;
    EXPECT_EQ(FrameSendMsg(v, 96, 3, reinterpret_cast<uintptr_t>(&out)), 0);
    EXPECT_EQ(out, 77);
    FrameSendMsg(v, 0x7FFFFFFD, 0, 0);
    FrameSendMsg(v, 85, 0, 0);
    EXPECT_EQ(g_viewPageMsgs, (std::vector<uint32_t>{96, 0x7FFFFFFD, 85}));
    EXPECT_EQ(CtlViewGetPageFrame(v), FrameGetChild(FrameGetChild(v, 0), 0));
    // The page's notifications go to the view's parent unchanged.
    FrameNotifyParent(CtlViewGetPageFrame(v), 9, 5, 0);
    EXPECT_EQ(ctl_log::Take(), std::vector<std::string>{"1:9:5"});
}

// Named for death tests: GoogleTest runs them first, their children forked.
using CtlViewDeathTest = CtlViewTest;

TEST_F(CtlViewDeathTest, EnsureVisibleMovesOnlyForAHiddenRectangle) {
    FrameId v = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {100, 1000});
    CtlViewSetVerticalScrollPos(v, 200);
    EXPECT_EQ(FrameGetScrollOffset(FrameGetChild(v, 0)).y, 200);
    // Page y grows upward from its bottom (1000 at the top): shown is [700, 800].
    const FrameRect shown{0, 720, 50, 780};
    CtlViewEnsureVisible(v, &shown);
    EXPECT_EQ(Vertical(v).position, 200);
    const FrameRect below{0, 500, 50, 540};
    CtlViewEnsureVisible(v, &below);
    EXPECT_EQ(Vertical(v).position, 400);
    EXPECT_EQ(FrameGetScrollOffset(FrameGetChild(v, 0)).y, 400);
    const FrameRect bad{10, 0, 0, 10};
    EXPECT_DEATH(CtlViewEnsureVisible(v, &bad), "MathRectIsValid");
}

// The gamepad cursor's navigation query: asked as a parent, a view with a bar
// offers the bar (the vertical one first) and accepts; asked for itself, or
// without bars, it names its page. The bar answers with the centre of its
// forward end, as a point of its own.
TEST_F(CtlViewTest, TheNavigationQueryOffersTheBarToAParentsQueryAndThePageOtherwise) {
    auto ask = [](FrameId f, bool asParent) {
        FrameGamepadAnchor a{0, FRAME_GAMEPAD_NO_POINT, FRAME_GAMEPAD_NO_POINT, 0, asParent ? 1u : 0u, 0};
        FramePoint         p{0, 0};
        FrameMsgSend(FrameLookup(f), FRAME_MSG_GAMEPAD_ANCHOR, reinterpret_cast<uintptr_t>(&p),
                     reinterpret_cast<uintptr_t>(&a));
        return a;
    };
    const FrameId both = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, {400, 300});
    ASSERT_NE(FrameGetChild(both, 2), 0u);
    FrameGamepadAnchor a = ask(both, true);
    EXPECT_EQ(a.frameId, FrameGetChild(both, 3));
    EXPECT_EQ(a.accepted & 1, 1u);
    a = ask(both, false);
    EXPECT_EQ(a.frameId, CtlViewGetPageFrame(both));
    EXPECT_EQ(a.accepted, 0u);
    const FrameId across = View(CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, {400, 50});
    EXPECT_EQ(ask(across, true).frameId, FrameGetChild(across, 2));
    const FrameId fits = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {100, 50});
    a = ask(fits, true);
    EXPECT_EQ(a.frameId, CtlViewGetPageFrame(fits));
    EXPECT_EQ(a.accepted, 0u);

    const FrameId   bar = FrameGetChild(both, 3);
    const FrameRect r   = FrameGetContentRect(bar);
    const float     w = r.right - r.left, h = r.top - r.bottom;
    a = ask(bar, false);
    EXPECT_EQ(a.frameId, 0u);
    EXPECT_FLOAT_EQ(a.x, w / 2);
    EXPECT_GT(a.y, 0);
    EXPECT_LT(a.y, h / 2) << "not at the forward (lower) end";
}

TEST_F(CtlViewDeathTest, ConflictingSidesAssert) {
    EXPECT_DEATH(View(CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {1, 1}), "SCROLL_ON_LEFT");
    EXPECT_DEATH(View(CTL_VIEW_STYLE_SCROLL_ON_TOP | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, {1, 1}), "SCROLL_ON_BOTTOM");
}

}  // namespace

namespace {

TEST_F(CtlViewTest, AViewAroundAFrameListAnswersLikeTheList) {
    const CtlViewPageParams params{0, CtlFrameListSelectProc, 0};
    FrameId v = FrameCreate(m_parent, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 1, CtlViewProc, uintptr_t(&params), nullptr);
    FrameSetRect(v, {100, 100}, {200, 100});
    EXPECT_TRUE(CtlFrameListIsEmpty(v));
    for (uint32_t c = 1; c <= 20; ++c)
        EXPECT_NE(CtlFrameListAddItem(v, 0, c, ViewPageProc, 0), 0u);
    FrameLayoutPass();
    const FrameId list = CtlViewGetPageFrame(v);
    EXPECT_EQ(FrameGetChild(list, 7), CtlFrameListGetItemFrameId(v, 7));
    EXPECT_FALSE(CtlFrameListIsEmpty(v));
    // Twenty 100-unit lines in a 100-unit view: a bar, and the list's selection
    // reaches the view's parent unchanged.
    EXPECT_NE(FrameGetChild(v, 3), 0u);
    ctl_log::Take();  // the page's size changed
    CtlFrameListSelectItem(v, 3);
    uint32_t code = 0;
    EXPECT_TRUE(CtlFrameListGetSelection(v, &code));
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(ctl_log::Take(), std::vector<std::string>{"1:9:3"});
}

}  // namespace
