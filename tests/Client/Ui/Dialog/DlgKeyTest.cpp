// The key page on the frame rig with the preference store: what a new page
// enables, capturing keys (116 never, Backspace, Escape, Enter and Tab by
// whether the box shows a key), moving a key between actions, removing one,
// defaults and undo, and the action list kept in name order as names decode
// (German names of their own).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "Client/Const/Programmer/ConstKey.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlRig.h"

namespace {

// Each test stores a key map, opens the page on it and drives the page by direct messages: key
// presses to the capture box and click notifications from its buttons. A key map is indexed by key
// code and holds the action for that key, or the key's own code when it is unbound. Results are
// checked in the page's lists and buttons, in the stored map and, for an assignment, in the key
// router. The list tests rely on names being decoded over several steps, so they step the rig
// before reading them.
constexpr uint32_t kScreenshot = 174;
// The first action in code order, which is also the one a new page selects.
constexpr uint32_t kFirst      = 128;

// Copies the stored map, so the result does not change with later edits.
std::vector<uint32_t> Map() {
    const uint32_t* m = PrefGetKeyMap();
    return {m, m + CONST_KEY_MAP_SIZE};
}

// Holds the custom map and the page's owner. The page is a child of the owner and goes with it, so
// tests may leave it open or destroy it themselves.
class DlgKeyPage : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>(1024, 700);
        ASSERT_TRUE(rig->Ready());
        // Every key unbound but three: 50 takes screenshots, 51 and 52 do action 128.
        for (uint32_t k = 0; k < CONST_KEY_MAP_SIZE; ++k)
            custom[k] = k;
        custom[50] = kScreenshot;
        custom[51] = kFirst;
        custom[52] = kFirst;
        owner = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, FrameDefProc, 0, nullptr);
    }
    void TearDown() override {
        if (owner)
            FrameDestroy(owner);
        rig.reset();
        PrefFixture::TearDown();
    }
    // The map is stored before the page is created, because the page takes the map of its opening
    // as the state that undo returns to.
    void Open(const uint32_t* map) {
        PrefSetKeyMap(CONST_KEY_MAP_SIZE, map);
        page = FrameCreate(owner, FRAME_STYLE_FILL_PARENT, 1, DlgKeyProc, 0, nullptr);
        rig->Step();
        rig->Step();
    }
    FrameId Child(uint32_t code) const { return FrameGetChild(page, code); }
    bool    Enabled(uint32_t code) const { return FrameIsEnabled(Child(code)); }
    // The items sit in the view's page frame, not directly under the view.
    FrameId Actions() const { return CtlViewGetPageFrame(Child(DLG_KEY_CHILD_ACTIONS)); }
    // Returns 0 and records a failure when nothing is selected.
    uint32_t Selected() const {
        uint32_t code = 0;
        EXPECT_TRUE(CtlFrameListGetSelection(Actions(), &code));
        return code;
    }
    // The key codes the bound-keys list shows, in its order.
    std::vector<uint32_t> Keys() const {
        std::vector<uint32_t> out;
        const FrameId list = Child(DLG_KEY_CHILD_KEYS);
        for (uint32_t r = 0; r < CtlListGetRowCount(list); ++r) {
            CtlListItem item{};
            // The mask names the fields to fetch and row says from where. The value of a row is
            // its key code.
            item.fieldMask = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_INDEX;
            item.row       = r;
            CtlListGetItem(list, &item);
            out.push_back(item.value);
        }
        return out;
    }
    // Goes straight to the capture box, so the box needs no key focus.
    void Press(uint32_t key) {
        const uint32_t rec[3] = {key, 0, 0};
        FrameMsgSend(FrameLookup(Child(DLG_KEY_CHILD_CAPTURE)), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(rec), 0);
        rig->Step();
    }
    // Notifies the page as the button would, without the mouse. It says nothing about whether the
    // button is enabled, so tests check that apart.
    void Click(uint32_t code) { FrameNotifyParent(Child(code), 7, 0, 0); }
    // Gives the text in its coded form, to be compared with freshly encoded strings and not with
    // readable words.
    std::u16string Info() const {
        std::u16string coded;
        CtlTextGetCodedText(Child(DLG_KEY_CHILD_INFO), &coded);
        return coded;
    }
    uint32_t CaptureLength() const { return CtlEditGetTextLength(Child(DLG_KEY_CHILD_CAPTURE)); }

    std::unique_ptr<CtlRig> rig;
    uint32_t                custom[CONST_KEY_MAP_SIZE];
    FrameId                 owner = 0, page = 0;
};

// The default map leaves nothing for the defaults button to do, while the custom map does. All
// other expectations are the same for both.
TEST_F(DlgKeyPage, ANewPageSelectsTheFirstActionWithOnlyDefaultsPossible) {
    struct Row {
        const char* map;
        bool        custom;
        bool        defaults;
    } rows[] = {{"the default map", false, false}, {"a changed map", true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.map);
        Open(r.custom ? custom : ConstKeyGetDefaultMap());
        EXPECT_EQ(Selected(), kFirst);
        EXPECT_FALSE(Enabled(DLG_KEY_CHILD_ASSIGN));
        EXPECT_FALSE(Enabled(DLG_KEY_CHILD_REMOVE));
        EXPECT_FALSE(Enabled(DLG_KEY_CHILD_UNDO));
        EXPECT_EQ(Enabled(DLG_KEY_CHILD_DEFAULTS), r.defaults);
        // -1 stands for no captured key.
        EXPECT_EQ(DlgKeyGetCapturedKey(), -1);
        EXPECT_EQ(Info(), std::u16string(TextEncodeString(1))) << "the info text is empty";
        // Gathered in ascending key order, which is the order a newly filled list must have: 51,
        // 52 for the custom map.
        std::vector<uint32_t> bound;
        for (uint32_t k = 0; k < CONST_KEY_MAP_SIZE; ++k)
            if ((r.custom ? custom : ConstKeyGetDefaultMap())[k] == kFirst)
                bound.push_back(k);
        EXPECT_EQ(Keys(), bound);
        FrameDestroy(page);
    }
}

TEST_F(DlgKeyPage, AKeyOfAnotherActionShowsItAndMovesOnAssignment) {
    Open(custom);
    Press(52);
    EXPECT_EQ(DlgKeyGetCapturedKey(), 52);
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_ASSIGN)) << "52 already does the selected action";

    // Key 50 takes screenshots, so it can be assigned to the selected action, and the info text
    // names the action that would lose it.
    Press(50);
    EXPECT_EQ(DlgKeyGetCapturedKey(), 50);
    EXPECT_TRUE(Enabled(DLG_KEY_CHILD_ASSIGN));
    const std::u16string screenshot(ConstKeyGetName(kScreenshot));
    EXPECT_EQ(Info(), std::u16string(TextEncodeStringParams(164, 10u, screenshot.c_str(), 0u)));

    // custom[53] is 53, its own code, so string 165 takes the place of an action name.
    Press(53);
    EXPECT_EQ(Info(), std::u16string(TextEncodeStringParams(164, 10u, TextEncodeString(165), 0u)))
        << "an unbound key reads as such";
    Press(18);
    EXPECT_EQ(DlgKeyGetCapturedKey(), -1) << "Backspace clears a box that shows a key";
    // Captured again, since the clearing left nothing to assign.
    Press(50);

    // Counted just before the click, so that a rise can be put down to the assignment.
    const uint32_t flushesBefore = uint32_t(g_prefHost.timers.size());
    Click(DLG_KEY_CHILD_ASSIGN);
    EXPECT_EQ(Map()[50], kFirst);
    // The new key stands at the end, not in key order: the list is added to, not filled again.
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{51, 52, 50}));
    EXPECT_EQ(CaptureLength(), 0u);
    EXPECT_EQ(DlgKeyGetCapturedKey(), -1);
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_ASSIGN));
    EXPECT_TRUE(Enabled(DLG_KEY_CHILD_UNDO));
    EXPECT_TRUE(PrefIsDirtyForTest(PREF_LOCATION_ACCT));
    EXPECT_GT(g_prefHost.timers.size(), flushesBefore) << "the account blob's flush is armed";
    // The page must hand the map to the router as well as to the store, or the new key would not
    // work until the map is next loaded.
    uint32_t router[CONST_KEY_MAP_SIZE];
    FrameGetKeyMap(CONST_KEY_MAP_SIZE, router);
    EXPECT_EQ(router[50], kFirst) << "the key router has the new map";

    // 50 was the only key of this action in the custom map, so its list must now be empty.
    CtlFrameListSelectItem(Actions(), kScreenshot);
    rig->Step();
    EXPECT_TRUE(Keys().empty()) << "the screenshot action lost key 50 without a word";
}

// The same key can act in two ways. In an empty box Backspace, Escape, Enter and Tab are captured
// like other keys; over a shown key, Backspace clears it and the other three leave it alone. 116
// and 117 are refused even by an empty box.
TEST_F(DlgKeyPage, CaptureRulesByKeyAndBoxContents) {
    Open(custom);
    struct Row {
        uint32_t key;
        bool     boxShowsKey;
        int32_t  captured;  // the captured key afterwards
    } rows[] = {
        {116, false, -1}, {117, false, -1}, {18, false, 18}, {9, false, 9},  {20, false, 20},
        {22, false, 22},  {9, true, 60},    {20, true, 60},  {22, true, 60}, {18, true, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "key " << r.key << (r.boxShowsKey ? " over a key" : " in an empty box"));
        if (r.boxShowsKey) {
            // Puts key 60 in the box first, so an expected 60 means that the pressed key changed
            // nothing.
            Press(60);
            ASSERT_GT(CaptureLength(), 0u);
        } else if (CaptureLength()) {
            // An earlier row may have left a key in the box. One Backspace empties it, and the
            // asserts make sure of that before the row's own key is pressed.
            Press(18);
            ASSERT_EQ(CaptureLength(), 0u);
            ASSERT_EQ(DlgKeyGetCapturedKey(), -1);
        }
        Press(r.key);
        EXPECT_EQ(DlgKeyGetCapturedKey(), r.captured);
        // With nothing captured there is nothing to assign.
        if (r.captured == -1) {
            EXPECT_FALSE(Enabled(DLG_KEY_CHILD_ASSIGN));
        }
    }
}

TEST_F(DlgKeyPage, RemoveThenDefaultsThenUndo) {
    Open(custom);
    // The player's click selects the row and the list reports it (a
    // selection by call reports nothing).
    CtlListSelect(Child(DLG_KEY_CHILD_KEYS), 1);
    // Here 18 is a notification id, not the Backspace key, and 1 is the row. The list holds 51 and
    // 52, so row 1 is key 52.
    FrameNotifyParent(Child(DLG_KEY_CHILD_KEYS), 18, 1, 0);
    rig->Step();
    EXPECT_TRUE(Enabled(DLG_KEY_CHILD_REMOVE));
    Click(DLG_KEY_CHILD_REMOVE);
    EXPECT_EQ(Map()[52], 52u) << "a removed key is its own code again";
    EXPECT_EQ(Keys(), std::vector<uint32_t>{51});
    EXPECT_TRUE(Enabled(DLG_KEY_CHILD_UNDO));

    Click(DLG_KEY_CHILD_DEFAULTS);
    // The map's entries are four bytes each, so the size is multiplied by 4 to compare it whole.
    EXPECT_EQ(std::memcmp(PrefGetKeyMap(), ConstKeyGetDefaultMap(), CONST_KEY_MAP_SIZE * 4), 0);
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_DEFAULTS));
    EXPECT_TRUE(Enabled(DLG_KEY_CHILD_UNDO));

    // One undo takes back both the removal and the defaults, since it returns to the opening map
    // and not to the step before.
    Click(DLG_KEY_CHILD_UNDO);
    EXPECT_EQ(Map(), std::vector<uint32_t>(custom, custom + CONST_KEY_MAP_SIZE)) << "the map of this opening";
    EXPECT_FALSE(Enabled(DLG_KEY_CHILD_UNDO));
    // The custom map differs from the defaults, so they can be applied again.
    EXPECT_TRUE(Enabled(DLG_KEY_CHILD_DEFAULTS));
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{51, 52}));
}

// Every item's name decoded in order of the list's items.
std::vector<std::u16string> DkNames(FrameId list) {
    std::vector<std::u16string> names;
    FrameId                     item = 0;
    uint32_t                    code = 0;
    // Mode 2 with code 0 gives the first item; mode 0 below gives the one after the code passed
    // in.
    CtlFrameListGetAdjacentItem(list, 2, 0, &item, &code);
    while (item) {
        std::u16string text;
        CtlTextSelectableGetText(item, &text);
        names.push_back(text);
        FrameId next = 0;
        // code is the starting point and also receives the next item's code. next begins at 0, so
        // the walk ends if no item is found.
        CtlFrameListGetAdjacentItem(list, 0, code, &next, &code);
        item = next;
    }
    return names;
}

// Checks the count first, so a list that lost items cannot pass by being in order. The action
// codes run from CONST_KEY_FIRST up to but not including CONST_KEY_TERM.
void DkExpectInNameOrder(const std::vector<std::u16string>& names) {
    ASSERT_EQ(names.size(), size_t(CONST_KEY_TERM - CONST_KEY_FIRST));
    size_t empty = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        empty += names[i].empty();
        if (i) {
            // Neighbours may compare equal, so two actions with the same name do not fail.
            EXPECT_LE(CtlTextNaturalCompare(names[i - 1].c_str(), names[i].c_str()), 0)
                << "item " << i << " after " << std::string(names[i - 1].begin(), names[i - 1].end());
        }
    }
    // Empty names would sort to the front and pass the order check, so they are counted
    // separately.
    EXPECT_EQ(empty, 0u) << "every name decoded";
}

TEST_F(DlgKeyPage, ActionsStandInTheOrderOfTheirDecodedNames) {
    Open(custom);
    // Gives the names time to decode and the items time to move to their places.
    for (int i = 0; i < 10; ++i)
        rig->Step();
    DkExpectInNameOrder(DkNames(Actions()));
    // Another language decodes every name again after the list was sorted:
    // only resorting each item as its new name arrives keeps the order.
    const std::vector<std::u16string> english = DkNames(Actions());
    rig->Language(3);
    for (int i = 0; i < 10; ++i)
        rig->Step();
    const std::vector<std::u16string> german = DkNames(Actions());
    // A single changed name would satisfy this, so the loop below looks at each name on its own.
    EXPECT_NE(german, english) << "the names changed";
    DkExpectInNameOrder(german);
    // The German set names every action in German: none keeps an English name.
    const std::set<std::u16string> englishNames(english.begin(), english.end());
    for (const std::u16string& name : german)
        EXPECT_EQ(englishNames.count(name), 0u) << testing::PrintToString(name);
    // Puts English back, which the tests of readable names depend on.
    rig->Language(0);
}

}  // namespace

// The list holds every action, far more than the page's rows: the wheel over
// it brings the last one into view.
TEST_F(DlgKeyPage, TheWheelBringsTheLastActionIntoTheList) {
    Open(ConstKeyGetDefaultMap());
    const FrameId view = Child(DLG_KEY_CHILD_ACTIONS);
    FrameId       last = 0;
    // The list is in name order, so the last row need not be the highest action code. With y
    // growing upwards, the row with the smallest bottom is the last one; actions without a row are
    // skipped.
    for (uint32_t action = CONST_KEY_FIRST; action < CONST_KEY_TERM; ++action)
        if (const FrameId row = FrameGetChild(Actions(), action);
            row && (!last || FrameGetOuterRect(row).bottom < FrameGetOuterRect(last).bottom))
            last = row;
    ASSERT_NE(last, 0u);
    CtlRigExpectWheelBringsIntoView(*rig, view, last);
}

// The actions the program answers stand under the names of what they do.
TEST_F(DlgKeyPage, TheActionsTheProgramAnswersAreNamedForWhatTheyDo) {
    Open(custom);
    for (int i = 0; i < 10; ++i)
        rig->Step();
    // Readable English names, so the steps above must have decoded them and the language must be
    // the default one.
    const struct {
        uint32_t       action;
        std::u16string name;
    } rows[] = {
        {135, u"Open Game Menu"}, {141, u"Open Options"}, {145, u"Strafe Left"},      {162, u"Turn Left"},
        {172, u"Move Backward"},  {173, u"Move Forward"}, {174, u"Take Screenshot"}, {183, u"Auto Run"},
        {193, u"Arrange Windows"}, {206, u"Zoom In"},
    };
    for (const auto& r : rows) {
        std::u16string text;
        // Finds the row by action code, so its place in the sorted list does not matter.
        CtlTextSelectableGetText(FrameGetChild(Actions(), r.action), &text);
        EXPECT_EQ(text, r.name) << r.action;
    }
}
