// The skill list in a real window on a private X server, driven through
// XTEST with xdotool: a click on a group's header closes and opens it, a
// click on an entry selects it (the owner told with its record, the card
// showing it), a press on an entry drags only when the owner allows it, and
// the menu buttons' choices reach the preferences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/Controls/GmCtlSkill.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Text/Text.h"
#include "support/ArchiveFiles.h"
#include "GmCtlSkListOwner.h"
#include "support/CtlWindowFixture.h"

namespace {

class GmCtlSkListWindowTest : public CtlWindowFixture {
protected:
    GmCtlSkListWindowTest() : CtlWindowFixture(u"KvSkillList", SkListOwnerProc) {}
    void SetUp() override {
        PrefInit();
        CtlWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The skill images look their art up in the archive; the group
        // headers take their form.
        m_archive = ArchiveOpenDefault(m_rig->folder.PathW("Kv.dat"), m_rig->context->prop);
        ASSERT_TRUE(CtlRigLoadForms(m_rig->folder));
        g_skListNotes.clear();
        g_skListAllowDrag = 0;
        SkillListContextClear();
        PrefSetValue(PREF_SKILL_LIST_SORT_METHOD, 0);
        PrefSetValue(PREF_SKILL_LIST_VIEW_MODE, 2);
        // With its card; skills 1 and 3 in groups 4 and 10 by attribute.
        m_list = FrameCreate(m_host, 0, 1, GmCtlSkListProc, 0, nullptr);
        FrameSetRect(m_list, {100, 20}, {300, 660});
        for (SkillId s : {1u, 3u}) {
            const GmCtlSkListEntryRecord rec{s, 0};
            FrameSendMsg(m_list, FRAME_MSG_EX + 1, reinterpret_cast<uintptr_t>(&rec), 0);
        }
        for (int i = 0; i < 3; ++i)
            Step();
    }
    void TearDown() override {
        if (m_list)
            FrameDestroy(m_list);
        FrameFormsReset();
        SkillListContextClear();
        CtlWindowFixture::TearDown();
        if (m_archive)
            ArchiveCloseDefault(m_archive, nullptr);
        PrefShutdownForTest();
    }
    FrameId Group(uint32_t code) const {
        return CtlFrameListGetItemFrameId(CtlViewGetPageFrame(FrameGetChild(m_list, 0)), code);
    }
    FrameId Entry(uint32_t group, SkillId skill) const {
        return CtlFrameListGetItemFrameId(FrameGetChild(Group(group), 1), skill);
    }
    void ClickMiddle(FrameId f) {
        const FrameRect r = FrameGetOuterRect(f);
        MoveTo((r.left + r.right) / 2, (r.bottom + r.top) / 2);
        X({"click", "1"});
    }
    // The drop menu of a menu button (list child 2 or 3), opened by a click
    // on its toggle; its open list.
    FrameId OpenMenu(uint32_t child) {
        const FrameId menu = FrameGetChild(FrameGetChild(m_list, child), 0);
        EXPECT_TRUE(menu);
        FrameId button = 0;
        FrameSendMsg(menu, FRAME_MSG_EX + 3, 0, reinterpret_cast<uintptr_t>(&button));
        EXPECT_TRUE(button);
        ClickMiddle(button);
        EXPECT_TRUE(Pump([&] { return FrameGetChild(menu, 1) != 0; })) << "the click opens the menu";
        for (int i = 0; i < 3; ++i)
            Step();
        return FrameGetChild(menu, 1);
    }

    HArchive m_archive = nullptr;
    FrameId  m_list    = 0;
};

TEST_F(GmCtlSkListWindowTest, HeaderClicksCloseAndOpenTheGroup) {
    const FrameId group = Group(4);
    ASSERT_TRUE(group && FrameGetChild(group, 0));
    ASSERT_TRUE(FrameIsShown(FrameGetChild(group, 1))) << "open by default";
    ClickMiddle(FrameGetChild(group, 0));
    ASSERT_TRUE(Pump([&] { return !FrameIsShown(FrameGetChild(group, 1)); })) << "the click closes it";
    Step();
    ClickMiddle(FrameGetChild(group, 0));
    ASSERT_TRUE(Pump([&] { return FrameIsShown(FrameGetChild(group, 1)); })) << "a second click opens it";
}

TEST_F(GmCtlSkListWindowTest, AClickSelectsAndShowsTheEntryAndDragsOnlyWhenAllowed) {
    const FrameId entry = Entry(10, 3);
    ASSERT_TRUE(entry);
    g_skListNotes.clear();
    ClickMiddle(entry);
    ASSERT_TRUE(Pump([] { return SkListTold(9, 3); })) << "the owner is told the selection with its record";
    std::u16string name;
    CtlTextGetCodedText(FrameGetChild(FrameGetChild(m_list, 4), 7), &name);
    EXPECT_EQ(name, std::u16string(TextEncodeString(ConstSkillGet(3)->name))) << "the card shows it";

    // A press held and moved on: the owner, asked on the press, leaves the
    // flag clear, so no drag; allowed, the press on the other entry starts
    // one that the release ends.
    for (int32_t allow : {0, 1}) {
        SCOPED_TRACE(allow);
        g_skListAllowDrag = allow;
        g_skListNotes.clear();
        const FrameRect r = FrameGetOuterRect(allow ? Entry(4, 1) : entry);
        MoveTo((r.left + r.right) / 2, (r.bottom + r.top) / 2);
        X({"mousedown", "1"});
        ASSERT_TRUE(Pump([&] { return SkListTold(8); })) << "the owner is asked whether to drag";
        MoveTo(700, 400);
        Step();
        EXPECT_EQ(FrameIsDragging(), allow == 1);
        X({"mouseup", "1"});
        EXPECT_TRUE(Pump([] { return !FrameIsDragging(); })) << "the release ends it";
        Step();
    }
}

TEST_F(GmCtlSkListWindowTest, TheMenuButtonsChooseSortMethodAndViewMode) {
    // The sort menu lists 0, 4, 6, 2, ...: its fourth entry is the cost.
    FrameId open = OpenMenu(2);
    ASSERT_TRUE(open);
    const FrameId cost = CtlFrameListGetItemFrameId(open, 3);
    ASSERT_TRUE(cost);
    ClickMiddle(cost);
    ASSERT_TRUE(Pump([] { return PrefGetValue(PREF_SKILL_LIST_SORT_METHOD) == 2; }));
    EXPECT_TRUE(Pump([&] { return Group(0x20009) != 0; })) << "the list regrouped by cost (skill 1's 9 energy)";

    // The view menu lists 2, 1, 0: its second entry is the small icons.
    open = OpenMenu(3);
    ASSERT_TRUE(open);
    const FrameId small = CtlFrameListGetItemFrameId(open, 1);
    ASSERT_TRUE(small);
    ClickMiddle(small);
    ASSERT_TRUE(Pump([] { return PrefGetValue(PREF_SKILL_LIST_VIEW_MODE) == 1; }));
}

}  // namespace
