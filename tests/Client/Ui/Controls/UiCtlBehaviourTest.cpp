// The game controls' behaviour on the frame rig with input posted through the
// event system (the interactive context's queue) or routed as the frame
// system routes it: the drop menu and its toggle, the group header, the
// labelled edit's notifications, the shy text's fade, the web link, the
// hide-interface button on the event clock, the selection ring's offset and
// the virtual joystick under posted touches.
#include <cmath>
#include <string>

#include "Base/Rtl/Url.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Game/Controls/GmCtl.h"
#include "Client/Ui/Pregame/UiCountdown.h"
#include "Client/Ui/UiArtHighlight.h"
#include "Client/Ui/UiLaunchUrl.h"
#include "Engine/Event/Evt.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Event/EvtQueue.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Text/Text.h"
#include "UiCtlPixelRig.h"
#include "support/LogCapture.h"
#include "support/TipSpy.h"

namespace {

struct BhNote {
    uint32_t  childCode, notifyId;
    uintptr_t value;
};
std::vector<BhNote> g_bhNotes;
std::vector<std::string> g_bhUrls;
// Entries the drop menu's parent adds when the menu opens.
bool g_bhFill = true;

const char16_t* BhPlain(const char16_t* text) {
    return TextEncodeStringParams(65820, 7, text, 0);
}

int32_t BhPlainProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

int32_t BhParentProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterMsg(hdr->frameId, UI_MSG_URL_LAUNCH);
    if (hdr->msgId == UI_MSG_URL_LAUNCH)
        g_bhUrls.push_back(reinterpret_cast<const char*>(w));
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(w);
        g_bhNotes.push_back({n->childCode, n->notifyId, n->wparam});
        // The drop menu (child 50) asks for its entries: one disabled.
        if (n->childCode == 50 && n->notifyId == 7 && g_bhFill) {
            static const UiCtlDropMenuEntry entries[3] = {
                {101, nullptr, nullptr, 0, nullptr}, {102, nullptr, nullptr, 0, nullptr}, {103, nullptr, nullptr, 0, nullptr}};
            UiCtlDropMenuEntry e[3] = {entries[0], entries[1], entries[2]};
            const char16_t*    labels[3] = {u"Attack", u"Defend", u"Retreat"};
            for (int i = 0; i < 3; ++i) {
                e[i].label = BhPlain(labels[i]);
                FrameSendMsg(n->childId, i == 1 ? FRAME_MSG_EX + 1 : FRAME_MSG_EX, reinterpret_cast<uintptr_t>(&e[i]), 0);
            }
        }
    }
    return FrameDefProc(hdr, w, l);
}

uint32_t BhCount(uint32_t code, uint32_t id) {
    uint32_t n = 0;
    for (const BhNote& b : g_bhNotes)
        n += b.childCode == code && b.notifyId == id;
    return n;
}

class UiCtlBehaviourTest : public UiCtlPixelRig {
protected:
    void SetUp() override {
        UiCtlPixelRig::SetUp();
        g_bhNotes.clear();
        g_bhUrls.clear();
        g_bhFill = true;
        UrlSetLanguage(0);
        m_parent = FrameCreate(0, 0, 900, BhParentProc, 0, nullptr);
        FrameSetRect(m_parent, {0, 0}, {float(kPxW), float(kPxH)});
    }
    FrameId Child(FrameProc proc, uint32_t code, float x, float y, float w, float h, uint32_t style = 0,
                  uintptr_t create = 0) {
        const FrameId f = FrameCreate(m_parent, style, code, proc, create, nullptr);
        FrameSetRect(f, {x, y}, {w, h});
        FrameLayoutPass();
        return f;
    }
    static FramePoint Mid(FrameId f) {
        const FrameRect r = FrameGetOuterRect(f);
        return {(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    }
    // A click through the frame system's routing, as the window layer hands it on.
    void Click(FramePoint p, uint32_t modifiers = 0) {
        PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, p.x, p.y);
        Route(EVENT_MOUSE_DOWN, 0, p, modifiers);
        Route(EVENT_MOUSE_UP, 0, p, modifiers);
    }
    void Route(EvtId id, uint32_t button, FramePoint p, uint32_t modifiers = 0) {
        EvtOsMouseData d{button, 0, p.x / kPxW, p.y / kPxH, 0, modifiers};
        uint32_t       consumed = 0;
        EvtMsg         msg{0, id, sizeof(d), &consumed, nullptr};
        FrameRouteInput(msg, &d);
    }
    // Input through the interactive context's queue: every handler of the
    // event system sees it, as with real input.
    void Post(EvtId id, const void* data, uint32_t bytes) {
        ASSERT_TRUE(EvtQueuePush(&m_rig->context->queue, id, bytes, data, 0, nullptr, false));
    }
    void Steps(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 100)
            m_rig->Step(100);
    }
    FrameId m_parent = 0;
};

// ---- Drop menu --------------------------------------------------------------------------

TEST_F(UiCtlBehaviourTest, DropMenuOpensChoosesOnceAndIsNotReopenedInTheClosingTick) {
    const UiCtlDropMenuCreate create{UiCtlToggleProc, 0};
    const FrameId menu = Child(UiCtlDropMenuProc, 50, 100, 500, 24, 24, 0, reinterpret_cast<uintptr_t>(&create));
    FrameId       button = 0;
    FrameSendMsg(menu, FRAME_MSG_EX + 3, 0, reinterpret_cast<uintptr_t>(&button));
    ASSERT_TRUE(button);
    Click(Mid(button));
    m_rig->Step();
    const FrameId list = FrameGetChild(menu, 1);
    ASSERT_TRUE(list) << "the press opens the list";
    EXPECT_EQ(BhCount(50, 7), 1u);
    const FrameId attack = CtlFrameListGetItemFrameId(list, 0), defend = CtlFrameListGetItemFrameId(list, 1);
    ASSERT_TRUE(attack && defend);
    // The disabled entry stays in the list, out of the pointer's reach.
    EXPECT_FALSE(FrameIsInputEnabled(defend));
    // Message 89 empties the open list and asks the parent to fill it again.
    FrameSendMsg(menu, FRAME_MSG_EX + 4, 0, 0);
    EXPECT_EQ(BhCount(50, 7), 2u);
    const FrameId first = CtlFrameListGetItemFrameId(list, 0);
    ASSERT_TRUE(first);
    // The entry's own notification (its left-button release): its value once, the list gone.
    FrameNotifyParent(first, 7, 0, 0);
    ASSERT_EQ(BhCount(50, 8), 1u);
    for (const BhNote& b : g_bhNotes) {
        if (b.notifyId == 8) {
            EXPECT_EQ(b.value, 101u);
        }
    }
    EXPECT_FALSE(FrameGetChild(menu, 1));
    // A press checking the button in the tick the list went: unchecked, not reopened.
    FrameNotifyParent(button, 8, 0, 0);
    EXPECT_FALSE(FrameGetChild(menu, 1));
    m_rig->Step();
    // Message 89 while closed does nothing.
    FrameSendMsg(menu, FRAME_MSG_EX + 4, 0, 0);
    EXPECT_EQ(BhCount(50, 7), 2u);
    // The next tick's press opens it again.
    FrameNotifyParent(button, 8, 0, 0);
    EXPECT_TRUE(FrameGetChild(menu, 1));
    EXPECT_EQ(BhCount(50, 7), 3u);
}

TEST_F(UiCtlBehaviourTest, ToggleWithModifierBit4ChangesOnlyWhenReleasedOverIt) {
    const FrameId toggle = Child(UiCtlToggleProc, 51, 300, 300, 24, 24);
    const FramePoint p   = Mid(toggle);
    // Released away: nothing.
    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, p.x, p.y);
    Route(EVENT_MOUSE_DOWN, 0, p, 0x4);
    EXPECT_EQ(BhCount(51, 8), 0u);
    PxMouse(EVENT_MOUSE_MOVE, 0, 600, 600);
    Route(EVENT_MOUSE_UP, 0, {600, 600}, 0x4);
    EXPECT_EQ(BhCount(51, 8), 0u);
    // Released over it: checked.
    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, p.x, p.y);
    Route(EVENT_MOUSE_DOWN, 0, p, 0x4);
    EXPECT_EQ(BhCount(51, 8), 0u);
    Route(EVENT_MOUSE_UP, 0, p, 0x4);
    EXPECT_EQ(BhCount(51, 8), 1u);
    // Without the bit it toggles on the press.
    Route(EVENT_MOUSE_DOWN, 0, p);
    EXPECT_EQ(BhCount(51, 7), 1u);
    Route(EVENT_MOUSE_UP, 0, p);
    m_rig->Step();
}

// ---- Group header, labelled edit, shy text -------------------------------------------------

TEST_F(UiCtlBehaviourTest, GroupHeaderTogglesByItsNameAndSilentlyByMessage87) {
    const FrameId header = Child(UiCtlGroupHeaderProc, 52, 100, 300, 200, 20, 0, uintptr_t(BhPlain(u"Skills")));
    m_rig->SettledFrame();
    const FrameId name = FrameGetChild(header, 1);
    ASSERT_TRUE(name);
    Click(Mid(name));
    m_rig->Step();
    ASSERT_EQ(BhCount(52, 7), 1u);
    int32_t open = 0;
    FrameSendMsg(header, FRAME_MSG_EX, 0, reinterpret_cast<uintptr_t>(&open));
    EXPECT_EQ(open, 1);
    FrameSendMsg(header, FRAME_MSG_EX + 2, 0, 0);
    FrameSendMsg(header, FRAME_MSG_EX, 0, reinterpret_cast<uintptr_t>(&open));
    EXPECT_EQ(open, 0);
    EXPECT_EQ(BhCount(52, 7), 1u) << "message 87 tells the parent nothing";
    std::u16string shown;
    FrameSendMsg(header, FRAME_MSG_EX + 1, 0, reinterpret_cast<uintptr_t>(&shown));
    EXPECT_EQ(shown, u"Skills");
}

TEST_F(UiCtlBehaviourTest, LabelledEditForwardsTheEditsNotificationsOnly) {
    const UiCtlLabelEditCreate create{0, BhPlain(u"Name")};
    const FrameId labelled = Child(UiCtlLabelEditProc, 53, 100, 300, 400, 30, 0, reinterpret_cast<uintptr_t>(&create));
    const FrameId edit = FrameGetChild(labelled, 0), caption = FrameGetChild(labelled, 1);
    FrameSetKeyFocus(edit);
    FrameSendMsg(labelled, FRAME_MSG_EX + 8, reinterpret_cast<uintptr_t>(u"abc"), 0);  // 93: the edit's text
    char16_t text[8] = {};
    CtlEditGetText(edit, 8, text);
    EXPECT_EQ(std::u16string(text), u"abc");
    FrameNotifyParent(caption, 9, 0, 0);
    FrameNotifyParent(edit, 13, 0, 0);
    FrameNotifyParent(edit, 10, 5, 0);
    EXPECT_EQ(BhCount(53, 8), 1u);   // focus gained
    EXPECT_EQ(BhCount(53, 9), 0u);   // the caption's
    EXPECT_EQ(BhCount(53, 13), 0u);  // outside 7..12
    EXPECT_EQ(BhCount(53, 10), 1u);
    // Measured with an offered width: that width, the taller child.
    const FrameSize s = FrameMeasure(labelled, {300, 0});
    EXPECT_EQ(s.width, 300);
    EXPECT_GE(s.height, FrameMeasure(edit, {0, 0}).height);
}

TEST_F(UiCtlBehaviourTest, ShyTextFadesWhileThePointerIsOverItsSibling) {
    const FrameId sibling = Child(CtlBtnProc, 60, 100, 100, 200, 100);
    const FrameId shy     = Child(UiCtlTextShyProc, 61, 400, 100, 200, 30, 0, uintptr_t(BhPlain(u"Shy")));
    FrameSendMsg(shy, FRAME_MSG_EX + 8, 60, 0);
    m_rig->Step();
    EXPECT_FLOAT_EQ(FrameGetOpacity(shy), 1.0f);
    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, Mid(sibling).x, Mid(sibling).y);
    for (int i = 0; i < 13; ++i)
        m_rig->Step(16);  // 0.208 s
    EXPECT_NEAR(FrameGetOpacity(shy), 0.2f, 0.01f);
    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, 900, 600);
    for (int i = 0; i < 40; ++i)
        m_rig->Step(16);  // 0.64 s: the fade starts in the tick after the pointer moved
    EXPECT_NEAR(FrameGetOpacity(shy), 1.0f, 0.01f);
}

// ---- Web link ----------------------------------------------------------------------------

TEST_F(UiCtlBehaviourTest, WebLinkPageNamesAndTips) {
    struct Row {
        uint32_t        type, value, map;
        const char16_t* guild;
        bool            explorable;
        const char*     page;
    };
    const Row rows[] = {
        {UI_CTL_LINK_QUEST, 12, 0, nullptr, false, "Wiki_link:Quest_12"},
        {UI_CTL_LINK_MISSION, 7, 0, nullptr, true, "Wiki_link:Outpost_7"},  // map 0: always an outpost
        {UI_CTL_LINK_MISSION, 7, 1, nullptr, true, "Wiki_link:Explorable_7"},
        {UI_CTL_LINK_MISSION, 7, 1, nullptr, false, "Wiki_link:Mission_7"},
        {UI_CTL_LINK_SKILL, 3435, 0, nullptr, false, "Wiki_link:Skill_3435"},
        {UI_CTL_LINK_PROFESSION, 10, 0, nullptr, false, "Wiki_link:Skills_for_profession_10"},
        // Blanks to underscores before escaping: two blanks give two underscores.
        {UI_CTL_LINK_GUILD, 0, 0, u"Iron  Wolves", false, "Guild:Iron__Wolves"},
        {UI_CTL_LINK_GUILD, 0, 0, u"Caf\u00E9 & Co", false, "Guild:Caf%C3%A9_%26_Co"},
    };
    for (const Row& r : rows) {
        char page[256];
        ASSERT_TRUE(UiCtlWebLinkPageName(r.type, r.value, r.map, r.guild, r.explorable, page, sizeof(page))) << r.page;
        EXPECT_STREQ(page, r.page);
    }
    // A name whose escaped form does not fit is not linked, with a line.
    LogCapture      log;
    std::u16string  longName(100, u'\u00E9');
    char            page[256];
    EXPECT_FALSE(UiCtlWebLinkPageName(UI_CTL_LINK_GUILD, 0, 0, longName.c_str(), false, page, sizeof(page)));
    EXPECT_TRUE(log.Has(u"UiCtlWebLink"));
    // Tips: a wiki page shows its host only; another address all but "http://".
    EXPECT_EQ(UiCtlWebLinkTipText("http://wiki.kestrovane.com/wiki/Guild:Iron__Wolves"), "wiki.kestrovane.com");
    EXPECT_EQ(UiCtlWebLinkTipText("HTTP://www.kestrovane.com/support/en"), "www.kestrovane.com/support/en");
}

// Tips made of coded texts read as made after the text buffers they were
// coded in have been used again, as they are every tick before a tip shows.
TEST_F(UiCtlBehaviourTest, TipsOutliveTheCodedTextBuffers) {
    const FrameId icon = Child(UiCtlModeIconProc, 62, 100, 100, 64, 64);
    FrameSendMsg(icon, FRAME_MSG_EX + 1, 1, 0);  // the tip on
    FrameSendMsg(icon, FRAME_MSG_EX, 3, 0);      // another icon, its tip
    const FrameId link = Child(UiCtlWebLinkProc, 54, 100, 300, 200, 30);
    FrameSendMsg(link, FRAME_MSG_EX + 4, 17, 0);  // a skill's page on the wiki
    const std::u16string iconTip = TextEncodeString(UiCtlModeIconTip(3));
    const std::u16string linkTip = TextEncodeStringParams(8, 7, u"wiki.kestrovane.com", 0);
    TipSpy               spy;
    TipSpy::ReuseTextBuffers();
    const FrameId button = FrameGetChild(link, 0);  // the link's tip is its button's
    EXPECT_EQ(spy.TipOf(icon), iconTip);
    EXPECT_EQ(spy.TipOf(button), linkTip);
}

TEST_F(UiCtlBehaviourTest, WebLinkOpensItsPageAndRefusesIdsOutOfRange) {
    const FrameId link = Child(UiCtlWebLinkProc, 54, 100, 300, 200, 30);
    m_rig->SettledFrame();
    FrameSendMsg(link, FRAME_MSG_EX + 4, 17, 0);  // skill 17
    char url[256];
    ASSERT_TRUE(UiCtlWebLinkGetUrl(link, url, sizeof(url)));
    EXPECT_TRUE(std::string(url).find("Wiki_link:Skill_17") != std::string::npos) << url;
    // Ids from server data beyond their bounds leave the link as it was.
    LogCapture log;
    FrameSendMsg(link, FRAME_MSG_EX + 4, 3436, 0);
    FrameSendMsg(link, FRAME_MSG_EX + 1, 1453, 0);
    const uint32_t mission[2] = {880, 0};
    FrameSendMsg(link, FRAME_MSG_EX + 3, reinterpret_cast<uintptr_t>(mission), 0);
    FrameSendMsg(link, FRAME_MSG_EX + 2, reinterpret_cast<uintptr_t>(u""), 0);
    EXPECT_EQ(log.Count(u"UiCtlWebLink"), 4u);
    char again[256];
    ASSERT_TRUE(UiCtlWebLinkGetUrl(link, again, sizeof(again)));
    EXPECT_STREQ(again, url);
    // A click hands the address to the root frame.
    const FrameId button = FrameGetChild(link, 0);
    Click(Mid(button));
    m_rig->Step();
    ASSERT_EQ(g_bhUrls.size(), 1u);
    EXPECT_EQ(g_bhUrls[0], url);
    uint32_t available = 0;
    FrameSendMsg(link, FRAME_MSG_EX + 7, 0, reinterpret_cast<uintptr_t>(&available));
    EXPECT_EQ(available, 1u);
}

// ---- Hide-interface button -------------------------------------------------------------------

TEST_F(UiCtlBehaviourTest, HideInterfaceCountsDownHidesAndComesBackOnInput) {
    const FrameId hideable = Child(BhPlainProc, 70, 600, 300, 100, 100);
    FrameSetUiHideable(hideable, 1);
    const FrameId button = Child(UiCtlHideUiProc, 55, 100, 300, 200, 30);
    m_rig->SettledFrame();
    CtlBtnSetChecked(button, 1);
    FrameSendMsg(button, FRAME_MSG_EX + 1, 1, 0);  // 86: armed without a notification
    EXPECT_EQ(BhCount(55, 8), 0u);
    Steps(10000);
    EXPECT_TRUE(FrameAreHideableFramesShown());
    EXPECT_TRUE(FrameIsCursorShown());
    Steps(1500);
    EXPECT_FALSE(FrameAreHideableFramesShown()) << "hidden eleven seconds after the tick";
    EXPECT_FALSE(FrameIsCursorShown());
    // A mouse move through the event system brings them back.
    const EvtOsMouseData move{EVT_OS_NO_BUTTON, 0, 0.5f, 0.5f, 0, 0};
    Post(EVENT_MOUSE_MOVE, &move, sizeof(move));
    m_rig->Step();
    EXPECT_TRUE(FrameAreHideableFramesShown());
    EXPECT_TRUE(FrameIsCursorShown());
    // A second button destroys the first; the interface stays shown.
    const FrameId second = Child(UiCtlHideUiProc, 56, 100, 200, 200, 30);
    EXPECT_FALSE(FrameIsValid(button));
    EXPECT_TRUE(FrameIsValid(second));
    Steps(12000);
    EXPECT_TRUE(FrameAreHideableFramesShown()) << "the new button is not ticked";
}

TEST_F(UiCtlBehaviourTest, CountdownTextAndSteps) {
    float c = 0;
    UiCountdownSet(&c, -10);
    EXPECT_EQ(UiCountdownSeconds(c), -10);
    bool changed = true;
    UiCountdownAdvance(&c, 0.5f, &changed);
    EXPECT_FALSE(changed);  // floor(-9.5) is still -10
    UiCountdownAdvance(&c, 0.75f, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(UiCountdownSeconds(c), -9);
    EXPECT_EQ(CtlRigDecoded(*m_rig, UiCountdownText(-75.5f)), u"01:16");
}

// ---- Selection ring, highlight and joystick ----------------------------------------------------

TEST_F(UiCtlBehaviourTest, SelectionRingRunsAQuarterIn2Point5Seconds) {
    EXPECT_NEAR(UiCtlAnimSelectionAdvance(0, 0.5f, 2.5f), 0.25f, 1e-6f);
    EXPECT_NEAR(UiCtlAnimSelectionAdvance(0, 0.2f, 2.5f), 0.5f, 1e-6f);
    const FrameId thick = Child(UiCtlAnimSelectionProc, 80, 100, 300, 154, 154);
    const FrameId thin  = Child(UiCtlAnimSelectionProc, 81, 400, 300, 154, 154, 0x1000);
    std::vector<uint32_t> frame = m_rig->SettledFrame();
    // Thickness 10/77 and 4/77 of 154: 20 and 8 pixels of ring at the left edge.
    const FrameRect a = FrameGetOuterRect(thick), b = FrameGetOuterRect(thin);
    auto lit = [&](float x, float y) { return At(frame, x, y) != 0; };
    EXPECT_TRUE(lit(a.left + 18, (a.bottom + a.top) / 2));
    EXPECT_FALSE(lit(a.left + 23, (a.bottom + a.top) / 2));
    EXPECT_TRUE(lit(b.left + 6, (b.bottom + b.top) / 2));
    EXPECT_FALSE(lit(b.left + 11, (b.bottom + b.top) / 2));
    Compare("CtlSelectionRing0", frame, "CtlPanels");
    // The ring runs while the frame settles: a quarter more after 2.5 s.
    const float before = UiCtlAnimSelectionGetOffset(thick);
    for (int i = 0; i < 25; ++i)
        m_rig->Step(100);
    EXPECT_NEAR(std::fmod(UiCtlAnimSelectionGetOffset(thick) - before + 1.0f, 1.0f), 0.25f, 0.02f);
    const std::vector<uint32_t> ran = m_rig->SettledFrame(2);
    // Its running half moved on the screen, not only in its state.
    EXPECT_NE(ran, frame);
    Compare("CtlSelectionRing25", ran);
}

TEST_F(UiCtlBehaviourTest, SelectionHighlightsThreeStates) {
    FrameId f[3];
    for (int i = 0; i < 3; ++i)
        f[i] = Child(GmCtlSelectionProc, 90 + i, 100 + 220.0f * float(i), 300, 200, 40);
    FrameSendMsg(f[0], FRAME_MSG_EX, 1, 0);
    FrameSendMsg(f[1], FRAME_MSG_EX + 1, 1, 0);
    FrameSendMsg(f[2], FRAME_MSG_EX, 1, 0);
    FrameSendMsg(f[2], FRAME_MSG_EX + 1, 1, 0);
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    const FileId arts[3] = {UI_ART_HIGHLIGHT, UI_ART_SELECTED, UI_ART_SELECTED_HIGHLIGHT};
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(CountArt(frame, f[i], arts[i], 4), 100u) << i;
        EXPECT_LT(CountArt(frame, f[i], arts[(i + 1) % 3], 4), CountArt(frame, f[i], arts[i], 4) / 4) << i;
    }
    Compare("CtlSelectionHighlights", frame, "CtlPanels");
}

void BhTouch(EvtId id, uint32_t index, float x, float y) {
    EvtOsTouchData d{};
    d.slot  = index;
    d.x     = x / kPxW;
    d.y     = y / kPxH;
    uint32_t consumed = 0;
    EvtMsg   msg{0, id, sizeof(d), &consumed, nullptr};
    FrameRouteInput(msg, &d);
}

TEST_F(UiCtlBehaviourTest, JoystickUnderPostedTouches) {
    const FrameId stick = Child(GmCtlVirtualJoystickProc, 57, 100, 100, 400, 400);
    GmCtlVirtualJoystickSetEnabled(stick, 1);
    m_rig->Step();
    auto last = [] {
        const GmCtlJoystickReport* r = nullptr;
        for (const BhNote& b : g_bhNotes)
            if (b.childCode == 57 && b.notifyId == 7)
                r = reinterpret_cast<const GmCtlJoystickReport*>(b.value);
        return r;
    };
    BhTouch(EVENT_TOUCH_DOWN, 0, 300, 300);
    ASSERT_EQ(BhCount(57, 8), 1u) << "the touch spawns the knob";
    ASSERT_TRUE(FrameGetChild(stick, 1));
    // Halfway right: a stick of 0.5 and an output of 0.0625.
    g_bhNotes.clear();
    BhTouch(EVENT_TOUCH_MOVE, 0, 315, 300);
    const GmCtlJoystickReport* r = last();
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->stickX, 0.5f, 1e-4f);
    EXPECT_NEAR(r->outputX, 0.0625f, 1e-4f);
    // A second touch neither takes the knob nor ends the drag.
    BhTouch(EVENT_TOUCH_DOWN, 1, 200, 200);
    BhTouch(EVENT_TOUCH_UP, 1, 200, 200);
    EXPECT_TRUE(FrameGetChild(stick, 1));
    // 90 units right in all: clamped to (1, 0).
    BhTouch(EVENT_TOUCH_MOVE, 0, 390, 300);
    EXPECT_NEAR(last()->stickX, 1.0f, 1e-4f);
    EXPECT_NEAR(last()->outputX, 1.0f, 1e-4f);
    EXPECT_NEAR(last()->outputY, 0.0f, 1e-4f);
    BhTouch(EVENT_TOUCH_UP, 0, 390, 300);
    EXPECT_FALSE(FrameGetChild(stick, 1));
    // Within 0.0949 of the centre: no output.
    const GmCtlJoystickReport tiny = GmCtlJoystickStick({0.09f, 0.0f}, {1, 3.0f});
    EXPECT_EQ(tiny.outputX, 0.0f);
    EXPECT_EQ(tiny.outputY, 0.0f);
    const GmCtlJoystickReport past = GmCtlJoystickStick({0.1f, 0.0f}, {1, 3.0f});
    EXPECT_GT(past.outputX, 0.0f);
}

}  // namespace
