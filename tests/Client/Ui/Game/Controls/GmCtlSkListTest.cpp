// The skill list on the frame rig (llvmpipe), driven as its owner drives it:
// copies of a skill in one group and their item codes, groups going with
// their last entry, the selection kept across a change of sort method, the
// profession groups without an agent, a toggle in one list followed by every
// other list of the same agent, pref type and sort method, attribute groups
// opening with the first point, the preferences' sort method and view mode
// reaching every list, the row view's stat columns, and the three view
// modes against pictures.
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliAttrib.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlPixelRig.h"
#include "Client/Ui/Game/Controls/GmCtlSkill.h"
#include "Client/Ui/UiIcon.h"
#include "Engine/Frame/FrameInt.h"
#include "GmCtlSkArt.h"
#include "GmCtlSkListOwner.h"
#include "support/TipSpy.h"

namespace {

constexpr AgentId  kSlAgent  = 40;
constexpr uint32_t kSlPlayer = 7;

class GmCtlSkList : public UiCtlPixelRig {
protected:
    void SetUp() override {
        UiCtlPixelRig::SetUp();
        g_skListNotes.clear();
        g_skListAllowDrag = 0;
        SkillListContextClear();
        PrefSetValue(PREF_SKILL_LIST_SORT_METHOD, 0);
        PrefSetValue(PREF_SKILL_LIST_VIEW_MODE, 2);
        m_parent = FrameCreate(0, 0, 900, SkListOwnerProc, 0, nullptr);
        FrameSetRect(m_parent, {0, 0}, {float(kPxW), float(kPxH)});
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        SkillListContextClear();
        MissionCliContext()->m_playerId = 0;
        UiCtlPixelRig::TearDown();
    }
    // A list at (x, 20), 300 x 660; style 0x1000 has no card.
    FrameId List(float x, uint32_t style = GM_CTL_SKILL_LIST_STYLE_NO_CARD) {
        const FrameId list = FrameCreate(m_parent, style, m_next++, GmCtlSkListProc, 0, nullptr);
        FrameSetRect(list, {x, 20}, {300, 660});
        FrameLayoutPass();
        return list;
    }
    static void Add(FrameId list, SkillId skill, uint32_t flags = 0) {
        const GmCtlSkListEntryRecord rec{skill, flags};
        FrameSendMsg(list, FRAME_MSG_EX + 1, reinterpret_cast<uintptr_t>(&rec), 0);
    }
    static FrameId Page(FrameId list) { return CtlViewGetPageFrame(FrameGetChild(list, 0)); }
    static FrameId Group(FrameId list, uint32_t code) { return CtlFrameListGetItemFrameId(Page(list), code); }
    static std::vector<uint32_t> Codes(FrameId frameList) {
        std::vector<uint32_t> codes;
        for (FrameId item : GmCtlSkListItems(frameList))
            codes.push_back(FrameGetCode(item));
        return codes;
    }
    static std::vector<uint32_t> EntryCodes(FrameId group) {
        std::vector<uint32_t> c = Codes(FrameGetChild(group, 1));
        std::sort(c.begin(), c.end());
        return c;
    }
    static GmCtlSkListEntryRecord Selection(FrameId list) {
        GmCtlSkListEntryRecord rec{};
        FrameSendMsg(list, FRAME_MSG_EX + 4, reinterpret_cast<uintptr_t>(&rec), 0);
        return rec;
    }
    static bool Open(FrameId group) { return FrameIsShown(FrameGetChild(group, 1)); }
    void Controlled() {
        MissionCliContext()->m_playerId = kSlPlayer;
        CharCliPlayerSetAgentId(kSlPlayer, kSlAgent);
        CharCliProfessionSet(kSlAgent, 2, 8, 0);
        CharCliAttribSetPoints(kSlAgent, 0, 100);
        ASSERT_EQ(CharCliAgentGetControlled(), kSlAgent);
    }
    // A click through the frame system's routing, at the middle of a frame.
    void Click(FrameId f, std::initializer_list<EvtId> ids = {EVENT_MOUSE_DOWN, EVENT_MOUSE_UP}) {
        m_rig->Step();
        FrameLayoutPass();
        const FrameRect  r = FrameGetOuterRect(f);
        const FramePoint p{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
        PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, p.x, p.y);
        for (EvtId id : ids) {
            EvtOsMouseData d{0, 0, p.x / kPxW, p.y / kPxH, 0, 0};
            uint32_t       consumed = 0;
            EvtMsg         msg{0, id, sizeof(d), &consumed, nullptr};
            FrameRouteInput(msg, &d);
        }
    }
    // The header of a group clicked: it toggles itself and tells its group.
    static void ClickHeader(FrameId group) {
        const FrameId header = FrameGetChild(group, 0);
        ASSERT_TRUE(header);
        FrameNotifyParent(header, 7, 0, 0);
    }

    FrameId  m_parent = 0;
    uint32_t m_next   = 1;
};

TEST_F(GmCtlSkList, CopiesOfASkillAndGroupsGoingWithTheirLastEntry) {
    const FrameId list = List(100);
    Add(list, 3);  // attribute 10
    Add(list, 3);
    Add(list, 3);
    Add(list, 45);  // attribute 0
    std::vector<uint32_t> groups = Codes(Page(list));
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (std::vector<uint32_t>{0, 10})) << "attributes 0 and 10";
    const FrameId group = Group(list, 10);
    ASSERT_TRUE(group);
    EXPECT_EQ(EntryCodes(group), (std::vector<uint32_t>{3, 0x10003, 0x20003}));
    int32_t count = 0;
    FrameSendMsg(list, FRAME_MSG_EX + 5, 3, reinterpret_cast<uintptr_t>(&count));
    EXPECT_EQ(count, 3);

    FrameSendMsg(list, FRAME_MSG_EX + 2, 3, 0);
    EXPECT_EQ(EntryCodes(group), (std::vector<uint32_t>{3, 0x10003})) << "the last copy goes";
    Add(list, 3);
    EXPECT_EQ(EntryCodes(group), (std::vector<uint32_t>{3, 0x10003, 0x20003})) << "the first free number";

    for (int i = 0; i < 3; ++i)
        FrameSendMsg(list, FRAME_MSG_EX + 2, 3, 0);
    EXPECT_FALSE(Group(list, 10)) << "the group went with its last entry";
    int32_t empty = 0;
    FrameSendMsg(list, FRAME_MSG_EX + 3, reinterpret_cast<uintptr_t>(&empty), 0);
    EXPECT_EQ(empty, 0);
    FrameSendMsg(list, FRAME_MSG_EX + 2, 45, 0);
    FrameSendMsg(list, FRAME_MSG_EX + 3, reinterpret_cast<uintptr_t>(&empty), 0);
    EXPECT_EQ(empty, 1);
}

TEST_F(GmCtlSkList, SortMethodsRegroupAndKeepTheSelection) {
    const FrameId list = List(100);
    for (SkillId s : {1u, 3u, 27u, 74u, 4u})
        Add(list, s);
    FrameSendMsg(list, FRAME_MSG_EX + 6, 27, 0);
    EXPECT_EQ(Selection(list).skillId, 27u);

    // By cost: no cost (0) first, then adrenaline, then energy.
    PrefSetValue(PREF_SKILL_LIST_SORT_METHOD, 2);
    EXPECT_EQ(Codes(Page(list)), (std::vector<uint32_t>{0, 0x10001, 0x10005, 0x20003, 0x20009}));
    EXPECT_EQ(Selection(list).skillId, 27u) << "the selection follows the skill";
    EXPECT_EQ(EntryCodes(Group(list, 0x10001)), (std::vector<uint32_t>{27}));

    // Without an agent every profession has a group of its own after the
    // common one (key 0); with the agent its own professions come first.
    Add(list, 11);  // profession 0
    Add(list, 13);  // profession 2
    PrefSetValue(PREF_SKILL_LIST_SORT_METHOD, 4);
    std::vector<uint32_t> codes = Codes(Page(list));
    ASSERT_EQ(codes.size(), 7u) << "professions 0, 1, 2, 3, 4, 5 and 8";
    EXPECT_EQ(codes.front(), 0u);
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 8}));
    Controlled();
    FrameSendMsg(list, FRAME_MSG_EX + 7, kSlAgent, 0);  // primary 2, secondary 8
    const std::vector<uint32_t> withAgent = Codes(Page(list));
    ASSERT_GE(withAgent.size(), 3u);
    EXPECT_EQ(withAgent[0], 0u);
    EXPECT_EQ(withAgent[1], 2u) << "the primary profession";
    EXPECT_EQ(withAgent[2], 8u) << "the secondary profession";
    EXPECT_EQ(Selection(list).skillId, 27u);
    FrameDestroy(list);
}

TEST_F(GmCtlSkList, ATogglePassesToEveryListOfTheSameKind) {
    Controlled();
    const FrameId a = List(20), b = List(340), other = List(660);
    for (FrameId l : {a, b, other}) {
        FrameSendMsg(l, FRAME_MSG_EX + 7, kSlAgent, 0);
        Add(l, 3);
    }
    FrameSendMsg(a, FRAME_MSG_EX + 9, 2, 0);
    FrameSendMsg(b, FRAME_MSG_EX + 9, 2, 0);
    FrameSendMsg(other, FRAME_MSG_EX + 9, 3, 0);  // another pref type
    for (FrameId l : {a, b, other})
        EXPECT_TRUE(Open(Group(l, 10)));
    ClickHeader(Group(a, 10));
    EXPECT_FALSE(Open(Group(a, 10)));
    EXPECT_FALSE(Open(Group(b, 10))) << "the same agent, pref type and sort method";
    EXPECT_TRUE(Open(Group(other, 10)));
    ClickHeader(Group(b, 10));
    EXPECT_TRUE(Open(Group(a, 10)));
    // A new list of the kind opens the group as the others show it.
    FrameSendMsg(b, FRAME_MSG_EX, 0, 0);
    ClickHeader(Group(a, 10));
    Add(b, 3);
    EXPECT_FALSE(Open(Group(b, 10)));
}

// A list whose states the context keeps not (no pref type, as lists start;
// no agent; another player's agent) still opens and closes a group on its
// header, by itself, and leaves the other lists as they are.
TEST_F(GmCtlSkList, AHeaderTogglesTheGroupOfAListThatKeepsNoStates) {
    Controlled();
    const struct {
        AgentId     agent;
        uint32_t    prefType;  // 5: none
        const char* what;
    } cases[] = {{kSlAgent, 5, "no pref type"}, {0, 2, "no agent"}, {kSlAgent + 1, 2, "another player's"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameId list = List(20), kept = List(340);
        for (FrameId l : {list, kept}) {
            FrameSendMsg(l, FRAME_MSG_EX + 7, l == list ? c.agent : kSlAgent, 0);
            Add(l, 3);
        }
        if (c.prefType < 5)
            FrameSendMsg(list, FRAME_MSG_EX + 9, c.prefType, 0);
        FrameSendMsg(kept, FRAME_MSG_EX + 9, 2, 0);
        ASSERT_TRUE(Open(Group(list, 10)));
        ClickHeader(Group(list, 10));
        EXPECT_FALSE(Open(Group(list, 10)));
        EXPECT_TRUE(Open(Group(kept, 10))) << "nothing kept, nothing passed on";
        ClickHeader(Group(list, 10));
        EXPECT_TRUE(Open(Group(list, 10)));
        FrameDestroy(list);
        FrameDestroy(kept);
    }
}

TEST_F(GmCtlSkList, AttributeGroupsOpenWithTheFirstPoint) {
    Controlled();
    const FrameId list = List(100);
    FrameSendMsg(list, FRAME_MSG_EX + 7, kSlAgent, 0);
    FrameSendMsg(list, FRAME_MSG_EX + 9, 1, 0);
    Add(list, 13);  // attribute 5
    Add(list, 11);  // no attribute: group 51
    const FrameId group = Group(list, 5);
    EXPECT_FALSE(Open(group)) << "attribute groups of pref type 1 start closed";
    EXPECT_TRUE(Open(Group(list, 51)));
    auto rank = [](uint32_t r) {
        CharCliAttribSetValue(kSlAgent, 5, r, r);
        SkillListContextNoteAttribute(kSlAgent, 5);
    };
    rank(3);
    EXPECT_TRUE(Open(group));
    ClickHeader(group);  // the player closes it
    rank(4);
    EXPECT_FALSE(Open(group)) << "the player's toggle kept";
    rank(0);
    EXPECT_FALSE(Open(group));
    ClickHeader(group);
    EXPECT_TRUE(Open(group));
    rank(2);
    EXPECT_TRUE(Open(group));
    rank(0);
    EXPECT_FALSE(Open(group)) << "closes with the last point";
}

TEST_F(GmCtlSkList, SelectionNotifiesTheOwnerAndDragsOnlyWhenAllowed) {
    const FrameId list = List(100, 0);  // with its card
    Add(list, 1);
    Add(list, 3);
    FrameSendMsg(list, FRAME_MSG_EX + 6, 3, 0);
    const FrameId entry = CtlFrameListGetItemFrameId(FrameGetChild(Group(list, 10), 1), 3);
    ASSERT_TRUE(entry);
    g_skListNotes.clear();
    Click(entry, {EVENT_MOUSE_DOWN});
    EXPECT_FALSE(FrameIsDragging()) << "the owner left the flag clear";
    bool askedForDrag = false;
    for (const SkListNote& n : g_skListNotes)
        askedForDrag |= n.notifyId == 8;
    EXPECT_TRUE(askedForDrag);
    Click(entry, {EVENT_MOUSE_UP});
    g_skListAllowDrag = 1;
    Click(entry, {EVENT_MOUSE_DOWN});
    EXPECT_TRUE(FrameIsDragging()) << "allowed, the press drags";
    Click(entry, {EVENT_MOUSE_UP});
    EXPECT_FALSE(FrameIsDragging());
    g_skListAllowDrag = 0;

    // Selecting skill 1's entry tells the owner with its record and shows it on the card.
    g_skListNotes.clear();
    const FrameId other = CtlFrameListGetItemFrameId(FrameGetChild(Group(list, 4), 1), 1);
    ASSERT_TRUE(other);
    Click(other);
    bool told = false;
    for (const SkListNote& n : g_skListNotes)
        told |= n.notifyId == 9 && n.record.skillId == 1;
    EXPECT_TRUE(told);
    EXPECT_EQ(Selection(list).skillId, 1u);
    std::u16string name;
    CtlTextGetCodedText(FrameGetChild(FrameGetChild(list, 4), 7), &name);
    EXPECT_EQ(name, std::u16string(TextEncodeString(ConstSkillGet(1)->name)));
}

TEST_F(GmCtlSkList, ViewModesFromThePreferencesAndTheRowsStatColumns) {
    const FrameId a = List(20), b = List(340);
    for (FrameId l : {a, b})
        for (SkillId s : {17u, 41u})  // 17: energy and cast time; 41: all four
            Add(l, s);
    PrefSetValue(PREF_SKILL_LIST_VIEW_MODE, 0);
    m_rig->Step();
    FrameLayoutPass();
    for (FrameId l : {a, b}) {
        const FrameId entry = CtlFrameListGetItemFrameId(FrameGetChild(Group(l, 24), 1), 17);
        ASSERT_TRUE(entry);
        const FrameRect r = FrameGetOuterRect(entry);
        EXPECT_EQ(r.right - r.left, 84);
        EXPECT_EQ(r.top - r.bottom, 84);
    }
    PrefSetValue(PREF_SKILL_LIST_VIEW_MODE, 1);
    m_rig->Step();
    FrameLayoutPass();
    const FrameRect small = FrameGetOuterRect(CtlFrameListGetItemFrameId(FrameGetChild(Group(b, 24), 1), 17));
    EXPECT_EQ(small.top - small.bottom, 44);

    PrefSetValue(PREF_SKILL_LIST_SORT_METHOD, 3);  // both in one group: elite or not
    PrefSetValue(PREF_SKILL_LIST_VIEW_MODE, 2);
    m_rig->Step();
    FrameLayoutPass();
    const uint32_t code17 = (ConstSkillGet(17)->flags & SKILLFLAG_ELITE) ? 0 : 1;
    const uint32_t code41 = (ConstSkillGet(41)->flags & SKILLFLAG_ELITE) ? 0 : 1;
    const FrameId  row17  = CtlFrameListGetItemFrameId(FrameGetChild(Group(a, code17), 1), 17);
    const FrameId  row41  = CtlFrameListGetItemFrameId(FrameGetChild(Group(a, code41), 1), 41);
    ASSERT_TRUE(row17 && row41);
    EXPECT_EQ(FrameGetOuterRect(row17).top - FrameGetOuterRect(row17).bottom, 26);
    // Skill 17 has no recharge stat (child 4): its energy and cast time stay
    // in the columns of skill 41's.
    EXPECT_FALSE(FrameGetChild(row17, 4));
    for (uint32_t c : {2u, 3u})
        EXPECT_EQ(FrameGetOuterRect(FrameGetChild(row17, c)).right, FrameGetOuterRect(FrameGetChild(row41, c)).right)
            << "stat child " << c;
}

TEST_F(GmCtlSkList, MenuButtonsChooseThroughThePreferences) {
    const FrameId a = List(20), b = List(340);
    for (FrameId l : {a, b})
        for (SkillId s : {1u, 27u})
            Add(l, s);
    auto value = [](FrameId button) {
        uint32_t v = ~0u;
        FrameSendMsg(button, FRAME_MSG_EX + 6, reinterpret_cast<uintptr_t>(&v), 0);
        return v;
    };
    EXPECT_EQ(value(FrameGetChild(b, 2)), 0u);
    // Cost chosen on list a's sort button: both lists group by cost.
    FrameSendMsg(FrameGetChild(a, 2), FRAME_MSG_EX + 5, 2, 0);
    EXPECT_EQ(PrefGetValue(PREF_SKILL_LIST_SORT_METHOD), 2);
    for (FrameId l : {a, b}) {
        EXPECT_TRUE(Group(l, 0x20009) && Group(l, 0x10001));
        EXPECT_EQ(value(FrameGetChild(l, 2)), 2u);
    }
    // The small icons chosen on list b's view button.
    FrameSendMsg(FrameGetChild(b, 3), FRAME_MSG_EX + 5, 1, 0);
    EXPECT_EQ(PrefGetValue(PREF_SKILL_LIST_VIEW_MODE), 1);
    m_rig->Step();
    FrameLayoutPass();
    for (FrameId l : {a, b}) {
        EXPECT_EQ(value(FrameGetChild(l, 3)), 1u);
        const FrameRect r = FrameGetOuterRect(CtlFrameListGetItemFrameId(FrameGetChild(Group(l, 0x20009), 1), 1));
        EXPECT_EQ(r.top - r.bottom, 44);
    }
}

// The sort button clicked opens its menu with every method in the menu's
// order, named; the cost entry clicked groups the list by cost.
TEST_F(GmCtlSkList, TheSortButtonsMenuListsTheMethodsAndTakesAClick) {
    const FrameId list = List(20);
    Add(list, 1);
    const FrameId menu = FrameGetChild(FrameGetChild(list, 2), 0);
    ASSERT_TRUE(menu);
    FrameId button = 0;
    FrameSendMsg(menu, FRAME_MSG_EX + 3, 0, reinterpret_cast<uintptr_t>(&button));
    ASSERT_TRUE(button);
    Click(button);
    const FrameId open = FrameGetChild(menu, 1);
    ASSERT_TRUE(open) << "the click opens the menu";
    const uint32_t  order[8] = {0, 4, 6, 2, 7, 5, 3, 1};
    const uint32_t  names[8] = {901, 57812, 57814, 59867, 57816, 57823, 57825, 57827};
    for (uint32_t i = 0; i < 8; ++i) {
        const FrameId entry = CtlFrameListGetItemFrameId(open, i);
        ASSERT_TRUE(entry) << i;
        EXPECT_EQ(FrameGetUserValue(entry), order[i]) << i;
        std::u16string label;
        CtlTextGetCodedText(FrameGetChild(entry, 1), &label);
        EXPECT_EQ(label, std::u16string(TextEncodeString(names[order[i]]))) << i;
    }
    EXPECT_FALSE(CtlFrameListGetItemFrameId(open, 8));
    Click(CtlFrameListGetItemFrameId(open, 3));  // cost
    EXPECT_EQ(PrefGetValue(PREF_SKILL_LIST_SORT_METHOD), 2);
    EXPECT_TRUE(Group(list, 0x20009));
    EXPECT_FALSE(FrameGetChild(menu, 1)) << "the choice closes the menu";
}

// The menu buttons and their menus' entries drawn from the menu art, read
// back against the writer's colours: a button's background (the inside of
// its icon's clear ring) by its state and its icon by its value; the open
// menu's entries with their values' icons and the highlight over the entry
// under the pointer; and the whole picture.
TEST_F(GmCtlSkList, MenuButtonsAndEntriesDrawTheMenuArt) {
    constexpr FileId kBack = GM_CTL_SKILL_MENU_ART_BACKGROUNDS, kIcon = GM_CTL_SKILL_MENU_ART_ICONS;
    const FrameId list = List(20);
    Add(list, 1);
    // An on/off button (the list makes none) with its "on" value, disabled.
    const FrameId onOff = FrameCreate(m_parent, 0, 950, GmCtlSkListMenuProc, 2, nullptr);
    FrameSetRect(onOff, {400, 600}, {23, 23});
    FrameSendMsg(onOff, FRAME_MSG_EX + 1, 0, 0);
    FrameEnable(onOff, 0);
    auto button = [](FrameId menuButton) {
        FrameId b = 0;
        FrameSendMsg(FrameGetChild(menuButton, 0), FRAME_MSG_EX + 3, 0, reinterpret_cast<uintptr_t>(&b));
        return b;
    };
    const FrameId sort = button(FrameGetChild(list, 2)), view = button(FrameGetChild(list, 3));
    ASSERT_TRUE(sort && view && button(onOff));
    Click(sort);  // checks the sort button and opens its menu
    const FrameId open = FrameGetChild(FrameGetChild(FrameGetChild(list, 2), 0), 1);
    ASSERT_TRUE(open);
    const FrameId hovered = FrameGetChild(CtlFrameListGetItemFrameId(open, 1), 0);
    ASSERT_TRUE(hovered) << "an entry's icon";
    m_rig->Step();
    FrameLayoutPass();
    const FrameRect hr = FrameGetOuterRect(hovered);
    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, (hr.left + hr.right) / 2, (hr.bottom + hr.top) / 2);
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    auto centre = [&](FrameId f) {
        const FrameRect r = FrameGetOuterRect(f);
        return At(frame, (r.left + r.right) / 2, (r.bottom + r.top) / 2);
    };
    auto edge = [&](FrameId f) {  // 1.5 pixels inside the left edge, half way up
        const FrameRect r = FrameGetOuterRect(f);
        return At(frame, r.left + 1.5f, (r.bottom + r.top) / 2);
    };
    // Backgrounds 2 checked, 1 not, 0 disabled; icons I(n), + 1 checked,
    // and the disabled on/off icon 6.
    const struct {
        const char* what;
        FrameId     frame;
        uint32_t    background, icon;
    } buttons[] = {
        {"the sort button, checked, method 0 (icon 5)", sort, 2, 18 + 1},
        {"the view button, rows (icon 14)", view, 1, 0},
        {"the on/off button, disabled", button(onOff), 0, 6},
    };
    for (const auto& b : buttons) {
        EXPECT_TRUE(IsArt(centre(b.frame), kIcon, b.icon)) << b.what;
        EXPECT_TRUE(IsArt(edge(b.frame), kBack, b.background)) << b.what;
    }
    // The entries in menu order, each with its value's icon unchecked.
    const uint32_t icons[8] = {18, 24, 28, 22, 30, 26, 12, 20};
    for (uint32_t i = 0; i < 8; ++i) {
        const FrameId icon = FrameGetChild(CtlFrameListGetItemFrameId(open, i), 0);
        ASSERT_TRUE(icon) << i;
        EXPECT_TRUE(IsArt(centre(icon), kIcon, icons[i])) << "entry " << i;
        // The highlight's frame art (its left middle slice) only under the pointer.
        EXPECT_EQ(bool(IsArt(edge(icon), GM_CTL_SKILL_MENU_ART_HIGHLIGHT, 3)), i == 1) << "entry " << i;
    }
    Compare("GmCtlSkListMenus", frame);
    FrameDestroy(onOff);
}

// A menu button's tip, shown after the coded text buffers were used again,
// still tells its method; disabled, it gives the placeholder.
TEST_F(GmCtlSkList, MenuTipsOutliveTheTextBuffersAndChangeWhenDisabled) {
    const FrameId list = List(20);
    const FrameId sort = FrameGetChild(list, 2);
    TipSpy        spy;
    const std::u16string attribute = TextEncodeString(57811), none = TextEncodeString(3);
    TipSpy::ReuseTextBuffers();
    EXPECT_EQ(spy.TipOf(sort), attribute);
    FrameEnable(sort, 0);
    EXPECT_EQ(spy.TipOf(sort), none);
}

TEST_F(GmCtlSkList, IconGridsRowByRowFromTheTopWithEvenMargins) {
    const FrameId list = List(100);
    PrefSetValue(PREF_SKILL_LIST_SORT_METHOD, 1);  // by chapter
    // Five entries of chapter 0 (4, 11 and three copies of 13) in one group.
    for (SkillId s : {4u, 11u, 13u, 13u, 13u})
        Add(list, s);
    for (auto [mode, side] : {std::pair{0, 84.0f}, std::pair{1, 44.0f}}) {
        PrefSetValue(PREF_SKILL_LIST_VIEW_MODE, mode);
        m_rig->Step();
        FrameLayoutPass();
        const FrameId   entries = FrameGetChild(Group(list, 0), 1);
        const FrameRect area    = FrameGetOuterRect(entries);
        const float     w       = area.right - area.left;
        const uint32_t  columns = uint32_t(w / side);
        const float     margin  = (w - float(columns) * side) / 2;
        std::vector<FrameRect> rects;
        for (FrameId e : GmCtlSkListItems(entries))
            rects.push_back(FrameGetOuterRect(e));
        ASSERT_EQ(rects.size(), 5u);
        std::sort(rects.begin(), rects.end(), [](const FrameRect& a, const FrameRect& b) {
            return a.top != b.top ? a.top > b.top : a.left < b.left;
        });
        for (size_t i = 0; i < rects.size(); ++i) {
            const uint32_t row = uint32_t(i / columns), col = uint32_t(i % columns);
            EXPECT_FLOAT_EQ(rects[i].left - area.left, margin + float(col) * side) << "mode " << mode << " entry " << i;
            EXPECT_FLOAT_EQ(area.top - rects[i].top, float(row) * side) << "mode " << mode << " entry " << i;
            EXPECT_FLOAT_EQ(rects[i].right - rects[i].left, side);
        }
        EXPECT_FLOAT_EQ(area.top - area.bottom, side * float((5 + columns - 1) / columns)) << "the grid's height";
    }
}

// The first skill of the table with all of the flags and none of the others
// asked about (0 when none).
SkillId SlFind(uint32_t flags, uint32_t none) {
    for (SkillId s = 1; s < CONST_SKILLS; ++s)
        if ((ConstSkillGet(s)->flags & (flags | none)) == flags)
            return s;
    return 0;
}

// One list in each view mode against a picture, with the skill image's art
// and icons of their own colours: the large and small grids with their
// margins, the rows with their stat columns in place where a stat is
// absent, the elite and barred names in their colours, an annotated row, and
// a closed group with its count in its header.
TEST_F(GmCtlSkList, ViewModesPictured) {
    ASSERT_TRUE(CtlRigLoadForms(m_rig->folder));  // the group headers' form
    GmCtlSkArtWriteSet();
    const SkillId elite = SlFind(SKILLFLAG_ELITE, SKILLFLAG_BARRED), barred = SlFind(SKILLFLAG_BARRED, 0);
    ASSERT_TRUE(elite && barred);
    const SkillId skills[] = {1, 3, 17, 41, 45, elite, barred};
    for (uint32_t i = 0; i < std::size(skills); ++i)
        for (bool hd : {false, true})
            GmCtlSkArtIcon(UiGetSkillIconFileId(skills[i], hd), 0xFF000000 | (0x30 + 0x20 * i) << 16 | 0x8060,
                           0xFFE0E020);
    const FrameId list = List(100);
    for (SkillId s : skills)
        Add(list, s, s == 3 ? 2 : s == 45 ? 1 : 0);
    Add(list, 1);
    // A second list, of the character's own, with skill 1's group closed.
    Controlled();
    const FrameId closed = List(500);
    FrameSendMsg(closed, FRAME_MSG_EX + 7, kSlAgent, 0);
    FrameSendMsg(closed, FRAME_MSG_EX + 9, 2, 0);
    for (SkillId s : {1u, 17u, elite})
        Add(closed, s);
    ClickHeader(Group(closed, 4));
    ASSERT_FALSE(Open(Group(closed, 4)));
    const char* names[] = {"GmCtlSkListLarge", "GmCtlSkListSmall", "GmCtlSkListRows"};
    for (uint32_t mode = 0; mode < 3; ++mode) {
        PrefSetValue(PREF_SKILL_LIST_VIEW_MODE, int32_t(mode));
        m_rig->Step();
        FrameLayoutPass();
        Compare(names[mode], m_rig->SettledFrame(), mode ? names[mode - 1] : nullptr);
    }
    FrameFormsReset();
}

}  // namespace

namespace {

// A group answers a measure at the width it was last measured at with that
// measure until what it measures changes: after each change to a laid-out
// list the groups, their headers, open lists and first entries stand where
// a fresh list given the same changes, laid out once, puts them.
TEST_F(GmCtlSkList, GroupsLaidOutFollowEachChangeAsAFreshListLaysThemOut) {
    ASSERT_TRUE(CtlRigLoadForms(m_rig->folder));
    const struct {
        const char* what;
        void (*apply)(FrameId list);
    } steps[] = {
        {"a dozen skills in their groups", [](FrameId l) { for (SkillId s = 1; s <= 12; ++s) Add(l, s); }},
        {"a copy joins a group", [](FrameId l) { Add(l, 3); }},
        {"an entry leaves a group", [](FrameId l) { FrameSendMsg(l, FRAME_MSG_EX + 2, 3, 0); }},
        {"a group closes", [](FrameId l) { ClickHeader(Group(l, 10)); }},
        {"a new group comes first", [](FrameId l) { Add(l, 45); }},
        {"the group opens again", [](FrameId l) { ClickHeader(Group(l, 10)); }},
        {"the list narrows", [](FrameId l) { FrameSetSize(l, {240, 660}); }},
        {"large icons", [](FrameId) { PrefSetValue(PREF_SKILL_LIST_VIEW_MODE, 0); }},
        {"a copy joins a grid", [](FrameId l) { Add(l, 3); }},
    };
    const FrameId kept = List(100);
    for (size_t n = 0; n < std::size(steps); ++n) {
        SCOPED_TRACE(steps[n].what);
        steps[n].apply(kept);
        FrameLayoutPass();
        const FrameId fresh = List(500);
        for (size_t i = 0; i <= n; ++i)
            steps[i].apply(fresh);
        FrameLayoutPass();
        ASSERT_EQ(Codes(Page(kept)), Codes(Page(fresh)));
        // Each frame's rect from its list's corner.
        const auto from = [](FrameId list, FrameId f) {
            const FrameRect l = FrameGetOuterRect(list), r = FrameGetOuterRect(f);
            return std::vector<float>{r.left - l.left, r.bottom - l.bottom, r.right - l.left, r.top - l.bottom};
        };
        EXPECT_EQ(from(kept, Page(kept)), from(fresh, Page(fresh))) << "the page";
        for (FrameId g : GmCtlSkListItems(Page(kept))) {
            const FrameId twin = Group(fresh, FrameGetCode(g));
            // A closed group's list is not placed.
            for (uint32_t child : {~0u, 0u, 1u}) {
                if (child == 1 && !Open(g))
                    continue;
                const FrameId a = child == ~0u ? g : FrameGetChild(g, child);
                const FrameId b = child == ~0u ? twin : FrameGetChild(twin, child);
                EXPECT_EQ(from(kept, a), from(fresh, b)) << "group " << FrameGetCode(g) << " child " << int32_t(child);
            }
            const std::vector<FrameId> entries = GmCtlSkListItems(FrameGetChild(g, 1));
            const std::vector<FrameId> twins   = GmCtlSkListItems(FrameGetChild(twin, 1));
            ASSERT_EQ(entries.size(), twins.size());
            if (Open(g) && !entries.empty()) {
                EXPECT_EQ(from(kept, entries.front()), from(fresh, twins.front())) << "group " << FrameGetCode(g);
            }
        }
        FrameDestroy(fresh);
    }
    FrameDestroy(kept);
    FrameFormsReset();
}

// A regroup keeps every entry's frames, moving each to its new group, and
// shows in each view mode what the same entries added afresh, in the order
// the regroup adds them, show under the new sort method: the same groups in
// the same order, the same entries in each, the same selection, the same
// pixels (the fresh list stands 400 pixels to the right).
TEST_F(GmCtlSkList, ARegroupMovesTheEntriesAndShowsWhatAddingThemAfreshShows) {
    ASSERT_TRUE(CtlRigLoadForms(m_rig->folder));
    GmCtlSkArtWriteSet();
    // Thirty skills from a dozen attribute groups into the cost groups, with
    // a second copy of one that shows otherwise (the image's overlay instead
    // of the annotation), so that the copies' order shows.
    std::vector<SkillId> skills;
    for (SkillId s = 1; s <= 30; ++s)
        skills.push_back(s);
    skills.push_back(3);
    for (uint32_t i = 0; i < skills.size(); ++i)
        for (bool hd : {false, true})
            GmCtlSkArtIcon(UiGetSkillIconFileId(skills[i], hd), 0xFF000000 | (0x20 + 6 * i) << 16 | 0x8060,
                           0xFFE0E020);
    for (int32_t mode = 0; mode < 3; ++mode) {
        PrefSetValue(PREF_SKILL_LIST_SORT_METHOD, 0);
        PrefSetValue(PREF_SKILL_LIST_VIEW_MODE, mode);
        const FrameId moved = List(100);
        bool copied = false;
        for (SkillId s : skills)
            Add(moved, s, s != 3 ? 0 : std::exchange(copied, true) ? 1 : 2);
        FrameSendMsg(moved, FRAME_MSG_EX + 6, 27, 0);
        m_rig->Step();
        FrameLayoutPass();
        // The entries in the order the regroup collects them.
        std::vector<FrameId>                entries;
        std::vector<GmCtlSkListEntryRecord> records;
        for (FrameId g : GmCtlSkListItems(Page(moved)))
            for (FrameId e : GmCtlSkListItems(FrameGetChild(g, 1))) {
                GmCtlSkListEntryRecord rec{};
                FrameSendMsg(e, FRAME_MSG_EX + 3, reinterpret_cast<uintptr_t>(&rec), 0);
                entries.push_back(e);
                records.push_back(rec);
            }
        ASSERT_EQ(entries.size(), skills.size());

        PrefSetValue(PREF_SKILL_LIST_SORT_METHOD, 2);  // by cost
        const FrameId fresh = List(500);
        for (const GmCtlSkListEntryRecord& rec : records)
            Add(fresh, rec.skillId, rec.flags);
        FrameSendMsg(fresh, FRAME_MSG_EX + 6, 27, 0);

        ASSERT_EQ(Codes(Page(moved)), Codes(Page(fresh))) << "mode " << mode;
        std::vector<FrameId> after;
        for (FrameId g : GmCtlSkListItems(Page(moved))) {
            const FrameId twin = Group(fresh, FrameGetCode(g));
            EXPECT_EQ(Codes(FrameGetChild(g, 1)), Codes(FrameGetChild(twin, 1)))
                << "mode " << mode << " group " << std::hex << FrameGetCode(g);
            std::u16string header, twinHeader;
            FrameSendMsg(g, FRAME_MSG_EX + 5, reinterpret_cast<uintptr_t>(&header), 0);
            FrameSendMsg(twin, FRAME_MSG_EX + 5, reinterpret_cast<uintptr_t>(&twinHeader), 0);
            EXPECT_TRUE(header == twinHeader && !header.empty()) << "mode " << mode;
            for (FrameId e : GmCtlSkListItems(FrameGetChild(g, 1)))
                after.push_back(e);
        }
        std::sort(entries.begin(), entries.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, entries) << "mode " << mode << ": the same frames";
        EXPECT_EQ(Selection(moved).skillId, 27u) << "mode " << mode;

        const std::vector<uint32_t> picture = m_rig->SettledFrame();
        ASSERT_EQ(picture.size(), size_t(kPxW) * kPxH);
        uint32_t differ = 0, first = ~0u;
        for (uint32_t y = 0; y < kPxH; ++y)
            for (uint32_t x = 100; x < 400; ++x)
                if (!IsColour(picture[y * kPxW + x], picture[y * kPxW + x + 400])) {
                    ++differ;
                    first = std::min(first, y * kPxW + x);
                }
        EXPECT_EQ(differ, 0u) << "mode " << mode << ", first at " << first % kPxW << " " << first / kPxW;
        FrameDestroy(moved);
        FrameDestroy(fresh);
    }
    FrameFormsReset();
}

}  // namespace
