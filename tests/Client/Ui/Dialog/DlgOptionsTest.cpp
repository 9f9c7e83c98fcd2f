// The options dialog on the frame rig: the page shown last comes back, the
// pre-game style disables the keys and layout tabs and keeps its placement
// in its own window preference, a moved dialog opens where it was left; and
// the sound page on the sound engine's mute device writes what it sets.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Lang/Lang.h"
#include "Client/Param/Param.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Dialog/DlgOptions.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiLanguage.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Sound/Vidudidu/Vidudidu.h"
#include "Engine/Text/Text.h"
#include "content/ContentStrings.h"
#include "support/CtlRig.h"
#include "support/LogCapture.h"
#include "support/SoundRig.h"
#include "support/TempFolder.h"

namespace {

// The tests build the whole dialog or a single page under an owner frame, send it the
// notifications its child controls would send, and read the outcome from preferences, engine
// modules and the controls themselves. This fixture supplies the rig and the owner; the sound,
// general, gamepad and text fixtures derive from it and add what their pages need. Much of the
// state is global and outlives the frames, such as the last page, the home territory, the language
// operations and the input tuning, so fixtures put it back. Derived fixtures release their page or
// sound engine before the base destroys owner and rig.
class DlgOptionsFrames : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>(1024, 768);
        ASSERT_TRUE(rig->Ready());
        owner = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, Owner, 0, nullptr);
        // The record is static because the owner's frame procedure has no fixture to reach, so
        // entries of an earlier test would still be in it.
        layoutShown.clear();
        // The remembered page outlives the dialog and would otherwise decide which page the next
        // test opens on.
        DlgOptionsSetLastPageForTest(0);
    }
    void TearDown() override {
        FrameDestroy(owner);
        rig.reset();
        // The reset test ends with this parameter set; left on, it would disable the sound page's
        // box 20 in later tests.
        ParamSetFlag(PARAM_FMOD, 0);
        PrefFixture::TearDown();
    }
    static int32_t Owner(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
        // The owner registers for the layout message while it is being created, before a dialog
        // exists, so it also hears what a dialog sends during its own creation.
        if (hdr->msgId == FRAME_MSG_CREATE)
            FrameRegisterMsg(hdr->frameId, UI_MSG_LAYOUT_SHOWN);
        // The value is 1 when the layout page comes up and 0 when another page is the one shown;
        // the tests compare the whole sequence, so a repeated message fails them too.
        if (hdr->msgId == UI_MSG_LAYOUT_SHOWN)
            layoutShown.push_back(uint32_t(wparam));
        return FrameDefProc(hdr, wparam, lparam);
    }
    FrameId Open(uint32_t style) {
        const FrameId dlg = FrameCreate(owner, style, 7, DlgOptionsProc, 0, nullptr);
        // The first pair is the position and the second the size: the dialog reaches from (100,
        // 50) to (800, 650).
        FrameSetRect(dlg, {100, 50}, {700, 600});
        rig->Step();
        rig->Step();
        return dlg;
    }
    static FrameId Pages(FrameId dlg) { return FrameGetChild(dlg, DLG_OPTIONS_CHILD_PAGES); }
    // The page's own frame: inside the scroll view's list for the pages shown in one.
    static FrameId PageContent(FrameId dlg, int32_t page) {
        const FrameId frame = CtlPageGetPageFrame(Pages(dlg), page);
        if (FrameGetChild(frame, 0) == 0)
            return frame;
        const FrameId list = CtlViewGetPageFrame(frame);
        return list ? CtlFrameListGetItemFrameId(list, 0) : frame;
    }

    static inline std::vector<uint32_t> layoutShown;
    std::unique_ptr<CtlRig> rig;
    FrameId                 owner = 0;
};

TEST_F(DlgOptionsFrames, TheLastPageComesBackAtTheNextOpening) {
    FrameId dlg = Open(0);
    EXPECT_EQ(CtlPageGetCurrentPage(Pages(dlg)), DLG_OPTIONS_PAGE_GENERAL);
    EXPECT_TRUE(CtlPageIsPageEnabled(Pages(dlg), DLG_OPTIONS_PAGE_KEYS));
    CtlPageSelectPage(Pages(dlg), DLG_OPTIONS_PAGE_KEYS);
    // The dialog learns of a page change through notification 7 of its page control, with the page
    // as the value; the remembered page is checked right after it.
    FrameNotifyParent(Pages(dlg), 7, DLG_OPTIONS_PAGE_KEYS, 0);
    EXPECT_EQ(DlgOptionsGetLastPage(), DLG_OPTIONS_PAGE_KEYS);
    FrameDestroy(dlg);
    rig->Step();

    // The first opening has already left entries, and the check below wants exactly one message
    // from the second opening.
    layoutShown.clear();
    dlg = Open(0);
    EXPECT_EQ(CtlPageGetCurrentPage(Pages(dlg)), DLG_OPTIONS_PAGE_KEYS);
    EXPECT_NE(FrameGetChild(CtlPageGetPageFrame(Pages(dlg), DLG_OPTIONS_PAGE_KEYS), DLG_KEY_CHILD_ACTIONS), 0u)
        << "the key page itself";
    EXPECT_EQ(layoutShown, std::vector<uint32_t>{0}) << "the layout page is not the one shown";
    FrameDestroy(dlg);
}

TEST_F(DlgOptionsFrames, ThePregameStyleDisablesKeysAndLayoutAndPlacesByItsOwnPreference) {
    // The remembered page is one this style disables, so the dialog has to fall back to another
    // page instead of restoring it.
    DlgOptionsSetLastPageForTest(DLG_OPTIONS_PAGE_KEYS);
    const FrameId dlg = Open(DLG_OPTIONS_STYLE_PREGAME);
    EXPECT_FALSE(CtlPageIsPageEnabled(Pages(dlg), DLG_OPTIONS_PAGE_KEYS));
    EXPECT_FALSE(CtlPageIsPageEnabled(Pages(dlg), DLG_OPTIONS_PAGE_LAYOUT));
    EXPECT_TRUE(CtlPageIsPageEnabled(Pages(dlg), DLG_OPTIONS_PAGE_SOUND));
    EXPECT_NE(CtlPageGetCurrentPage(Pages(dlg)), DLG_OPTIONS_PAGE_KEYS) << "a disabled last page is not shown";

    PrefWindow before72{}, after72{}, stored{};
    // The in-game placement is read before and after the move, because a dialog that stored under
    // both preferences would still pass the checks on the pre-game one.
    PrefGetWindow(DLG_OPTIONS_WINDOW_PREF, &before72);
    FrameMoveTo(dlg, {230, 120});
    rig->Step();
    // Moving the frame from code is followed by the message that ends a move, and the placement is
    // read from the preference after it.
    FrameMsgSend(FrameLookup(dlg), FRAME_MSG_MOVE_END, 0, 0);
    PrefGetWindow(DLG_OPTIONS_WINDOW_PREF_PREGAME, &stored);
    PrefGetWindow(DLG_OPTIONS_WINDOW_PREF, &after72);
    // Bits 0x1 and 0x40 may be set or clear; the remaining bits must be exactly 12, that is 8 and
    // 4 and no other.
    EXPECT_EQ(stored.flags & ~1u & ~0x40u, 12u);
    EXPECT_FLOAT_EQ(stored.f1, 230);
    EXPECT_FLOAT_EQ(stored.f2, 120);
    // The stored rectangle holds edges, not a size: 230 + 700 = 930 to the right and 120 + 600 =
    // 720 at the top.
    EXPECT_FLOAT_EQ(stored.f3, 930);
    EXPECT_FLOAT_EQ(stored.f4, 720);
    EXPECT_TRUE(PrefWindowEqual(before72, after72)) << "the in-game placement is untouched";
    FrameDestroy(dlg);
}

TEST_F(DlgOptionsFrames, AMovedDialogOpensWhereItWasLeft) {
    FrameId dlg = FrameCreate(owner, 0, 7, DlgOptionsProc, 0, nullptr);
    FrameSetRect(dlg, {100, 50}, {700, 600});
    rig->Step();
    FrameMoveTo(dlg, {310, 90});
    rig->Step();
    FrameMsgSend(FrameLookup(dlg), FRAME_MSG_MOVE_END, 0, 0);
    FrameDestroy(dlg);

    // No rectangle is set this time, so the position and size checked below have to come from the
    // stored placement.
    dlg = FrameCreate(owner, 0, 7, DlgOptionsProc, 0, nullptr);
    rig->Step();
    FramePoint offset{};
    FrameSize  size{};
    FrameGetMetrics(dlg, &offset, &size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(offset.x, 310);
    EXPECT_FLOAT_EQ(offset.y, 90);
    EXPECT_FLOAT_EQ(size.width, 700);
    EXPECT_FLOAT_EQ(size.height, 600);
    FrameDestroy(dlg);
}

TEST_F(DlgOptionsFrames, TheLayoutStyleOpensOnTheLayoutPageAndForgetsIt) {
    // A last page other than the layout page shows whether the style overrides it for this opening
    // without replacing it.
    DlgOptionsSetLastPageForTest(DLG_OPTIONS_PAGE_SOUND);
    const FrameId dlg = Open(DLG_OPTIONS_STYLE_LAYOUT);
    EXPECT_EQ(layoutShown, std::vector<uint32_t>{1});
    // Leaving the layout page sends the owner a 0 after the 1 of the opening, yet the new page is
    // not remembered: the sound page stays the last one.
    FrameNotifyParent(Pages(dlg), 7, DLG_OPTIONS_PAGE_GENERAL, 0);
    EXPECT_EQ(DlgOptionsGetLastPage(), DLG_OPTIONS_PAGE_SOUND);
    EXPECT_EQ(layoutShown, (std::vector<uint32_t>{1, 0}));
    FrameDestroy(dlg);
}

// ---- Sound page ----------------------------------------------------------------------------

class DlgOptSoundPage : public DlgOptionsFrames {
protected:
    void SetUp() override {
        DlgOptionsFrames::SetUp();
        sound = std::make_unique<SoundRig>();
    }
    // The page is a child of the owner and works on the sound module, so it is destroyed first,
    // then the engine, and last the owner with the base. A test that destroys its page itself must
    // set the member to zero, or it would be destroyed twice.
    void TearDown() override {
        if (page)
            FrameDestroy(page);
        sound.reset();
        DlgOptionsFrames::TearDown();
    }
    void OpenPage() {
        page = FrameCreate(owner, FRAME_STYLE_FILL_PARENT, 9, DlgOptSoundProc, 0, nullptr);
        rig->Step();
    }
    FrameId Child(uint32_t code) const { return FrameGetChild(page, code); }
    // The page hears this as coming from the child. As the tests use the ids, 7 is a choice in a
    // list or a press of a button, while 8 and 9 are a check box ticked and unticked. For a slider
    // 8 is a move and 9 the release, and the value carries the position or the index.
    void    Notify(uint32_t code, uint32_t id, uintptr_t value = 0) { FrameNotifyParent(Child(code), id, value, 0); }

    std::unique_ptr<SoundRig> sound;
    FrameId                   page = 0;
};

TEST_F(DlgOptSoundPage, SlidersAndBoxesWriteTheModuleAndTheirPreferences) {
    OpenPage();
    struct Row {
        // Child code, sound category and preference number do not run in parallel, so each row
        // ties the three together: slider 4, for example, sets category 3 and is stored in
        // preference 26.
        uint32_t slider, category, pref;
    } rows[] = {{4, 3, 26}, {6, 0, 23}, {8, 1, 25}, {10, 4, 24}, {12, 2, 27}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.slider);
        Notify(r.slider, 8, 50);
        // The preference keeps the percentage while the module holds a factor. A factor of 0.5 is
        // 20 * log10(0.5) = -6.02 dB, and the tolerance accepts about 0.47 to 0.53.
        EXPECT_EQ(PrefGetValue(r.pref), 50);
        // 50 % is 6 dB down.
        EXPECT_NEAR(20.0 * std::log10(SoundGetTypeVolume(r.category)), -6.02, 0.5);
    }
    // This box is inverted against its flag: ticking it clears flag 55 and unticking sets it. Box
    // 18 below is not, and ticking it sets flag 78.
    Notify(13, 8);
    EXPECT_EQ(PrefGetFlag(55), 0u) << "ticked: the sound stops in the background";
    EXPECT_FALSE(SoundGetPlayInBackground());
    Notify(13, 9);
    EXPECT_EQ(PrefGetFlag(55), 1u);
    EXPECT_TRUE(SoundGetPlayInBackground());
    Notify(18, 8);
    EXPECT_EQ(PrefGetFlag(78), 1u);
    EXPECT_TRUE(SoundGetForceStereo());
    Notify(2, 8, 40);
    EXPECT_EQ(PrefGetValue(38), 40);
}

TEST_F(DlgOptSoundPage, TheResetStoresWhatTheModuleHolds) {
    struct Row {
        bool fmod;
        bool software3d;
    } rows[] = {{false, true}, {true, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fmod ? "with -fmod" : "without -fmod");
        // The parameter is set before the page opens, since box 20 is expected enabled or disabled
        // as soon as the page stands.
        ParamSetFlag(PARAM_FMOD, r.fmod);
        OpenPage();
        EXPECT_EQ(FrameIsEnabled(Child(20)), !r.fmod);
        // Two sliders are moved off their values first, so the reset has something to undo;
        // otherwise an empty handler could pass the checks on the volumes.
        Notify(2, 8, 30);
        Notify(4, 8, 20);
        Notify(21, 7);
        EXPECT_EQ(SoundGetOpenAL(), r.software3d);
        EXPECT_EQ(PrefGetFlag(106), uint32_t(r.software3d));
        EXPECT_EQ(PrefGetValue(38), 100);
        // The two arrays run side by side, category 4 with preference 24 and so on, in the same
        // pairs as the slider rows of the test above.
        const uint32_t categories[] = {0, 4, 1, 3, 2}, prefs[] = {23, 24, 25, 26, 27};
        // The expected percentage is cut off, not rounded: a factor of 0.756 would have to be
        // stored as 75. The page has to convert the same way to match.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(PrefGetValue(prefs[i]), int32_t(100.0f * SoundGetTypeVolume(categories[i]))) << prefs[i];
        EXPECT_EQ(CtlSliderGetValue(Child(2)), 100);
        EXPECT_EQ(CtlBtnIsChecked(Child(20)) != 0, r.software3d);
        EXPECT_EQ(FrameGetChild(Child(22), 0), 0u) << "no plug-in: the status control stays empty";
        FrameDestroy(page);
        // Zero marks the page as gone, so that TearDown leaves it alone if the next round stops
        // before opening another.
        page = 0;
    }
}

// A bound plug-in (an in-process stand-in) reports state 2: its cell and tip.
TEST_F(DlgOptSoundPage, ALoadedPluginShowsItsStatusIcon) {
    // The entry points are given by position, so their order must follow the structure's fields.
    // The lambdas capture nothing, which is what lets them serve as plain functions.
    const SndPluginEntryPoints fake = {
        [] { return 1; }, [] {}, [] {}, [](const int32_t*) { return 1; }, [] {},
        [](uint8_t*) { return 0; }, [](void*, uint32_t) { return 0u; }, [](uint32_t) { return 0; },
    };
    // The plug-in is bound before the page is created, because the page is expected to show the
    // icon after one step, without a notification of a later change.
    ASSERT_TRUE(SndPluginBind(fake));
    ASSERT_EQ(SoundGetPluginState(), uint32_t(SND_PLUGIN_LOADED));
    OpenPage();
    const FrameId icon = FrameGetChild(Child(22), 0);
    ASSERT_NE(icon, 0u);
    EXPECT_EQ(CtlImageListGetIndex(icon), 3) << "state 2 shows cell 3";
    FrameDestroy(page);
    page = 0;
    // The binding belongs to the sound module and not to the page. Left in place it would give
    // later pages an icon, and the reset test expects child 22 to be empty.
    SndPluginUnload();
}

// For the types checked from 0 to 4 the string is 83471 plus the type, so 4 gives 83475. Type 5
// lies past the end and falls back to the string of type 0.
TEST(DlgOptSoundRules, OutputTypeStrings) {
    EXPECT_EQ(DlgOptSoundOutputString(0), 83471u);
    EXPECT_EQ(DlgOptSoundOutputString(1), 83472u);
    EXPECT_EQ(DlgOptSoundOutputString(4), 83475u);
    EXPECT_EQ(DlgOptSoundOutputString(5), 83471u);
}

}  // namespace

// ---- General page --------------------------------------------------------------------------

namespace {

class DlgOptGeneralPage : public DlgOptionsFrames {
protected:
    void TearDown() override {
        if (page)
            FrameDestroy(page);
        // Session and language operations are global: a territory left at 5 would disable the chat
        // filter of the next page, and operations left installed would answer for later tests.
        GcSessionGet().homeTerritory = 0;
        UiLanguageSetOpsForTest(nullptr);
        DlgOptionsFrames::TearDown();
    }
    // The parameter goes to the page's creation; a value other than zero disables the chat filter
    // list whatever the territory.
    void OpenPage(uintptr_t param = 0) {
        page = FrameCreate(owner, FRAME_STYLE_FILL_PARENT, 9, DlgOptGeneralProc, param, nullptr);
        rig->Step();
    }
    FrameId Child(uint32_t code) const { return FrameGetChild(page, code); }
    void    Notify(uint32_t code, uint32_t id, uintptr_t value = 0) { FrameNotifyParent(Child(code), id, value, 0); }
    // Steps until the text language list is enabled; false when it never is.
    bool WaitForLanguageLists() {
        // The names come from the text system and the page takes them up in its frames, so each
        // round advances both by 100; stepping the rig alone would not be enough to rely on.
        return StepUntil(
            [this] {
                rig->Step(100);
                TextUpdate(100);
            },
            [this] { return FrameIsEnabled(Child(35)); }, "the text language list enabled");
    }
    // A language's entry in the text or the audio list, as it shows.
    std::u16string Entry(uint32_t language) const {
        // The text list is searched before the audio list, and the match is on the item's data,
        // since an entry's position says nothing about its language. A language in neither list
        // gives an empty string.
        for (uint32_t list : {35u, 36u})
            for (uint32_t i = 0; i < CtlDropListGetItemCount(Child(list)); ++i)
                if (CtlDropListGetItemData(Child(list), i) == language) {
                    char16_t entry[64] = {};
                    CtlDropListGetItemText(Child(list), i, entry, 64);
                    return entry;
                }
        return u"";
    }
    FrameId page = 0;
};

TEST_F(DlgOptGeneralPage, EveryCheckBoxWritesItsFlagTheInvertedOnesZeroWhenTicked) {
    // The territory is set before the page opens because it decides whether child 12 is created at
    // all; the end of the test shows it missing for territory 2.
    GcSessionGet().homeTerritory = 1;
    OpenPage();
    struct Row {
        uint32_t child, flag;
        bool     inverted;
    } rows[] = {
        {12, 18, false}, {10, 23, true},  {11, 22, false}, {26, 66, false}, {7, 107, false}, {8, 92, false},
        {9, 21, true},   {22, 57, false}, {23, 58, false}, {24, 59, false}, {27, 69, false}, {17, 52, false},
        {13, 50, false}, {14, 85, false}, {15, 86, false}, {18, 87, false}, {19, 88, false}, {20, 89, false},
        {21, 90, false}, {25, 60, true},  {16, 51, false}, {28, 17, false}, {29, 103, false}, {30, 105, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "child " << r.child << ", flag " << r.flag);
        ASSERT_NE(Child(r.child), 0u);
        // Each box is ticked and then unticked, so both values are seen written and a flag that
        // merely started out right cannot pass. For an inverted row such as child 10 the flag 23
        // goes to 0 first and then to 1.
        Notify(r.child, 8);
        EXPECT_EQ(PrefGetFlag(r.flag), r.inverted ? 0u : 1u);
        Notify(r.child, 9);
        EXPECT_EQ(PrefGetFlag(r.flag), r.inverted ? 1u : 0u);
    }
    FrameDestroy(page);
    GcSessionGet().homeTerritory = 2;
    OpenPage();
    EXPECT_EQ(Child(12), 0u) << "the ratings box only for home territory 1";
}

TEST_F(DlgOptGeneralPage, ListsAndSlidersWriteTheirPreferences) {
    OpenPage();
    // The lists store the chosen index itself: entry 2 of list 4 becomes the value 2 of preference
    // 39.
    Notify(4, 7, 2);
    EXPECT_EQ(PrefGetValue(39), 2);
    Notify(6, 7, 3);
    EXPECT_EQ(PrefGetValue(43), 3);
    Notify(37, 7, 2);
    EXPECT_EQ(PrefGetChatFilterLevel(), 2u);
    // The filter goes back to 0 to show that the lowest level is written as well, and not taken
    // for no choice.
    Notify(37, 7, 0);
    EXPECT_EQ(PrefGetChatFilterLevel(), 0u);
    struct Row {
        uint32_t slider, pref;
        int32_t  value;
    } rows[] = {{38, 7, 64}, {39, 35, 70}, {40, 36, 150}};
    for (const Row& r : rows) {
        // These sliders are driven with the release, id 9, whereas the sliders of the sound page
        // are driven with id 8.
        Notify(r.slider, 9, uintptr_t(r.value));
        EXPECT_EQ(PrefGetValue(r.pref), r.value) << r.slider;
    }
}

TEST_F(DlgOptGeneralPage, TheChatFilterIsDisabledForTerritories5And6AndWithACreateParameter) {
    struct Row {
        uint32_t  territory;
        uintptr_t param;
        // Either condition alone disables the list: territory 5 with no parameter, or territory 0
        // with parameter 1. Territory 2 shows that it is not every territory above zero.
        bool      enabled;
    } rows[] = {{0, 0, true}, {5, 0, false}, {6, 0, false}, {2, 0, true}, {0, 1, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "territory " << r.territory << ", parameter " << r.param);
        GcSessionGet().homeTerritory = r.territory;
        OpenPage(r.param);
        EXPECT_EQ(FrameIsEnabled(Child(37)), r.enabled);
        FrameDestroy(page);
        page = 0;
    }
}

// The rig's strings are all at hand, so every native name decodes during the
// page's creation and the lists come enabled and filled.
TEST_F(DlgOptGeneralPage, LanguageListsFilledOnceTheNativeNamesAreDecoded) {
    OpenPage();
    EXPECT_TRUE(FrameIsEnabled(Child(35))) << "every name decoded in its own language";
    EXPECT_TRUE(FrameIsEnabled(Child(36)));
    EXPECT_GT(CtlDropListGetItemCount(Child(35)), 0u);
    EXPECT_EQ(CtlDropListGetItemData(Child(36), 0), 0xFFFFu) << "the audio list starts with follow-the-text";
    // The selection is an index, or negative for none, so it is checked first and then turned into
    // a language through the item's data.
    const int32_t sel = CtlDropListGetSelection(Child(35));
    ASSERT_GE(sel, 0);
    EXPECT_EQ(CtlDropListGetItemData(Child(35), uint32_t(sel)), UiLanguageGet(LANGUAGE_USE_TEXT));

    // Following the text language while already following changes nothing.
    PrefSetFlag(19, 1);
    const uint32_t audio = UiLanguageGet(LANGUAGE_USE_AUDIO);
    // Message 96 puts the list on entry 0 and the notification then reports the choice, the two
    // steps a choice takes throughout these tests. Entry 0 of the audio list is the one that
    // follows the text language, which flag 19 already says.
    FrameSendMsg(Child(36), 96, 0, 0);
    Notify(36, 7, 0);
    EXPECT_EQ(PrefGetFlag(19), 1u);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), audio);
}

// Spanish gets string files of its own, the one holding its name still
// missing: both language lists stay disabled while that one name waits, and
// once the file is there they fill, Spanish shown with its own name beside
// the name in the current language.
TEST_F(DlgOptGeneralPage, TheLanguageListsWaitForTheLastNativeName) {
    TempFolder                  folder;
    std::vector<std::u16string> names;
    for (uint32_t k = 0; k < 3; ++k)
        names.push_back(folder.PathW("spanish-" + std::to_string(k)));
    // The pointers are taken only after the vector has its three names, because growing it can
    // move the strings and leave earlier pointers dangling.
    const char16_t* const files[] = {names[0].c_str(), names[1].c_str(), names[2].c_str()};
    TextSetLanguageFiles(LANGUAGE_SPANISH, 3, files);

    OpenPage();
    // Half a second of frames passes without the third file, which shows that the lists stay
    // disabled and do not give up waiting after a few frames.
    for (int i = 0; i < 5; ++i)
        rig->Step(100);
    EXPECT_FALSE(FrameIsEnabled(Child(35))) << "the Spanish name has not come";
    EXPECT_FALSE(FrameIsEnabled(Child(36)));

    // The third file holds the strings from 2 * TEXT_STRINGS_PER_FILE up to, but not including, 3
    // * TEXT_STRINGS_PER_FILE. No id is passed to a record, so its place has to give it, and the
    // empty records keep string 2568 where it belongs.
    ContentBytes file;
    for (uint32_t id = 2 * TEXT_STRINGS_PER_FILE; id < 3 * TEXT_STRINGS_PER_FILE; ++id)
        ContentStringRecord(id == 2568 ? u"Espa\u00F1ol" : u"", CONTENT_STRING_RAW, 0, &file);
    ASSERT_TRUE(ContentSaveFile(folder / "spanish-2", file.data(), file.size()));
    ASSERT_TRUE(WaitForLanguageLists()) << "the last name arrived";
    EXPECT_TRUE(FrameIsEnabled(Child(36)));
    EXPECT_EQ(Entry(LANGUAGE_SPANISH), u"Spanish (Espa\u00F1ol)");
}

// The set's Korean files registered as the program registers them (the
// second one never served): Korean's own name is in one of them, or the
// lists would wait for it for ever.
TEST_F(DlgOptGeneralPage, TheSetsKoreanFilesHoldKoreansOwnName) {
    TempFolder folder;
    // The files are registered before the page opens, so the page has to ask for Korean's name in
    // them from the start.
    CtlRigLanguageFiles(folder, LANGUAGE_KOREAN);
    OpenPage();
    ASSERT_TRUE(WaitForLanguageLists()) << "Korean's name never came";
    EXPECT_EQ(Entry(LANGUAGE_KOREAN), u"Korean (\uD55C\uAD6D\uC5B4)");
}

// Every language's files registered as the program registers them, the
// set's files written where the set serves them; the text language chosen
// in the page's own list shows every language's name in that language, and
// beside it the language's own name, as the set's writer has them.
TEST_F(DlgOptGeneralPage, AChosenLanguageShowsEveryNameInItBesideTheOwnNames) {
    // The situation is fixed at UI state 2, and most setters do nothing. The text language setter
    // and the refresh of the screen metrics are the real functions, so a choice in the list really
    // changes the language of the texts. The table is static because a pointer to it stays
    // installed until TearDown.
    static const UiLanguageOps ops = {
        [] { return UiLanguageSituation{2, -1, false, 0}; },
        [] { return int32_t(0); },
        [](uint32_t, int32_t) {}, TextSetLanguage, [](uint32_t) {}, [](int32_t) {}, [](uint32_t) {}, [](uint32_t) {},
        FrameRefreshScreenMetrics,
    };
    UiLanguageSetOpsForTest(&ops);
    TempFolder folder;
    for (uint32_t language = 0; language < CONTENT_LANGUAGE_NAMES; ++language)
        if (language != LANGUAGE_ENGLISH && language != LANGUAGE_GERMAN)
            CtlRigLanguageFiles(folder, language);
    OpenPage();
    ASSERT_TRUE(WaitForLanguageLists());
    const FrameId list = Child(35);
    for (uint32_t chosen : {LANGUAGE_FRENCH, LANGUAGE_GERMAN, LANGUAGE_KOREAN, LANGUAGE_SPANISH,
                            LANGUAGE_CHINESE_TRADITIONAL, LANGUAGE_JAPANESE, LANGUAGE_RUSSIAN, LANGUAGE_ENGLISH}) {
        SCOPED_TRACE(chosen);
        uint32_t index = 0;
        // The entry is looked up by language, and the index ends at the item count when the
        // language is missing, which the assertion below then catches.
        while (index < CtlDropListGetItemCount(list) && CtlDropListGetItemData(list, index) != chosen)
            ++index;
        ASSERT_LT(index, CtlDropListGetItemCount(list));
        FrameSendMsg(list, 96, index, 0);
        // The same page stays open through all the choices, so each round also shows that entries
        // already filled in are renamed.
        Notify(35, 7, index);
        ASSERT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), chosen);
        std::map<uint32_t, std::u16string> expected;
        for (uint32_t named = 0; named < CONTENT_LANGUAGE_NAMES; ++named) {
            if (!LangIsUserChoice(named))
                continue;
            // The name in the chosen language comes first and the language's own name follows in
            // brackets. With English chosen, Spanish reads Spanish (Español), while English, being
            // the chosen language, stands alone without brackets.
            expected[named] = ContentUtf16(ContentLanguageName(named, chosen));
            if (named != chosen)
                expected[named] += u" (" + ContentUtf16(ContentLanguageName(named, named)) + u")";
        }
        // Only the languages expected are read back, so an entry for a language that is no user
        // choice does not disturb the comparison of the two maps.
        auto shown = [&] {
            std::map<uint32_t, std::u16string> entries;
            for (const auto& [named, text] : expected)
                entries[named] = Entry(named);
            return entries;
        };
        EXPECT_TRUE(StepUntil(
            [&] {
                rig->Step(100);
                TextUpdate(100);
            },
            [&] { return shown() == expected; }, "every language's name"));
        // The wait above only tells whether the maps agreed; going through them again names the
        // language whose entry is wrong.
        for (const auto& [named, text] : expected)
            EXPECT_EQ(Entry(named), text) << "language " << named;
    }
}

// A language whose files end before the one holding its name decodes its
// own name as empty: one line says so, the lists fill all the same, and its
// entry shows the name in the current language alone.
TEST_F(DlgOptGeneralPage, ALanguageWithoutItsNamesFileShowsWithoutItsOwnName) {
    TempFolder      folder;
    // With two files Spanish ends before the third, where the test above puts its name. The
    // strings sit in a fixed array, so the pointers taken while filling it stay good.
    const char16_t* files[2];
    std::u16string  names[2];
    for (uint32_t k = 0; k < 2; ++k) {
        names[k] = folder.PathW("spanish-" + std::to_string(k));
        files[k] = names[k].c_str();
    }
    TextSetLanguageFiles(LANGUAGE_SPANISH, 2, files);
    // The capture starts before the page is created, because the line may already be written while
    // the page opens.
    LogCapture log;
    OpenPage();
    ASSERT_TRUE(WaitForLanguageLists()) << "the lists wait for a name that can never come";
    EXPECT_TRUE(FrameIsEnabled(Child(36)));
    EXPECT_EQ(Entry(LANGUAGE_SPANISH), u"Spanish");
    // Exactly one line is wanted: the name is asked for once, and waiting for the lists must not
    // report it again in every frame.
    EXPECT_EQ(log.Count(u"language 5 has no name of its own"), 1u);
}

}  // namespace

// ---- Gamepad page --------------------------------------------------------------------------

namespace {

class DlgOptGamepadPage : public DlgOptionsFrames {
protected:
    void TearDown() override {
        if (page)
            FrameDestroy(page);
        // The tuning is global and not part of the page, so the speeds a test loaded are replaced
        // here before another test reads them.
        UiLoadInputTuningText("", 0);
        DlgOptionsFrames::TearDown();
    }
    void OpenPage() {
        page = FrameCreate(owner, FRAME_STYLE_FILL_PARENT, 9, DlgOptGamepadProc, 0, nullptr);
        rig->Step();
    }
    FrameId  Child(uint32_t code) const { return FrameGetChild(page, code); }
    void     Notify(uint32_t code, uint32_t id, uintptr_t value = 0) { FrameNotifyParent(Child(code), id, value, 0); }
    // The tuning holds speeds, while preference 41 and slider 5 work in slider positions;
    // converting here lets the tests compare like with like.
    static uint32_t Preset(uint32_t i) { return UiCursorSpeedToSlider(UiGetInputTuning().cursorSpeeds[i]); }
    FrameId page = 0;
};

TEST_F(DlgOptGamepadPage, PresetsAndTheSliderShareTheCursorSpeed) {
    const std::string tuning = "GamepadCursorSpeeds=0.5,1.5,3\r\n";
    UiLoadInputTuningText(tuning.data(), tuning.size());
    // The three presets must land on different slider positions in rising order, or a position
    // could not tell which preset it belongs to.
    ASSERT_LT(Preset(0), Preset(1));
    ASSERT_LT(Preset(1), Preset(2));
    // A zero means that no speed is stored. It is put in unchecked and before the page opens,
    // since filling in the middle preset is part of the page's creation.
    PrefStoreValueUncheckedForTest(41, 0);
    OpenPage();
    EXPECT_EQ(PrefGetValue(41), int32_t(Preset(1))) << "no stored speed: the middle preset is stored";
    EXPECT_EQ(CtlDropListGetSelection(Child(4)), 1);

    Notify(4, 7, 2);
    EXPECT_EQ(PrefGetValue(41), int32_t(Preset(2)));
    EXPECT_EQ(CtlSliderGetValue(Child(5)), int32_t(Preset(2)));

    // Slider and list follow each other: the list moved the slider just above, and now a slider
    // move alone, without the release, changes the list.
    Notify(5, 8, Preset(0));
    EXPECT_EQ(CtlDropListGetSelection(Child(4)), 0) << "moving onto a preset selects it";
    // One position past the first preset is taken as lying between two, which needs the second
    // preset to be at least two positions away. Entry 3 comes after the three presets 0 to 2.
    Notify(5, 8, Preset(0) + 1);
    EXPECT_EQ(CtlDropListGetSelection(Child(4)), 3) << "between presets: custom";
    // Two moves have gone by since the list stored the third preset, and the preference still
    // holds it. The release that follows writes the new position.
    EXPECT_EQ(PrefGetValue(41), int32_t(Preset(2))) << "stored only on release";
    Notify(5, 9, Preset(0) + 1);
    EXPECT_EQ(PrefGetValue(41), int32_t(Preset(0) + 1));

    Notify(2, 7, 1);
    EXPECT_EQ(PrefGetFlag(93), 1u);
    Notify(2, 7, 0);
    EXPECT_EQ(PrefGetFlag(93), 0u);
    Notify(7, 8);
    EXPECT_EQ(PrefGetFlag(102), 1u);
    Notify(7, 9);
    EXPECT_EQ(PrefGetFlag(102), 0u);
}

}  // namespace

namespace {

// A refused language returns its list to the language in force, and the
// message names the language in the set's words: the regional language
// outside its territories (code 1, string 1382) and traditional Chinese in
// UI state 6 (code 3, string 40930).
TEST_F(DlgOptGeneralPage, ARefusedLanguageReturnsTheListWithItsMessage) {
    // The state is static so that the lambda below can read it without a capture, and each row can
    // change it while the same table stays in use.
    static uint32_t s_uiState = 0;
    // In territory 0, no game master; nothing else is reached.
    static const UiLanguageOps ops = {
        [] { return UiLanguageSituation{s_uiState, -1, false, 0}; },
        [] { return int32_t(0); },
        [](uint32_t, int32_t) {}, [](uint32_t) {}, [](uint32_t) {}, [](int32_t) {}, [](uint32_t) {}, [](uint32_t) {},
        [](uint32_t, uint32_t) {},
    };
    const struct Row {
        // Each row pairs a UI state with a language that is refused in it, the list it is chosen
        // in, and the failure code and string expected from that refusal.
        uint32_t uiState, language, use, list, failure, string;
    } rows[] = {
        {2, LANGUAGE_REGIONAL, LANGUAGE_USE_AUDIO, 36, UI_LANGUAGE_FAILURE_REGIONAL, 1382},
        {6, 6, LANGUAGE_USE_TEXT, 35, UI_LANGUAGE_FAILURE_UI_STATE, 40930},
    };
    uint32_t             count   = 0;
    // Language 0 is English, the language the message is compared in; the search below goes
    // through these strings for the row's id.
    const ContentString* strings = ContentStringsOf(0, &count);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.string);
        s_uiState = r.uiState;
        UiLanguageSetOpsForTest(&ops);
        // With flag 19 set the audio would follow the text language, and its list would have to
        // return to that entry instead of a language.
        PrefSetFlag(19, 0);
        OpenPage();
        const FrameId  list    = Child(r.list);
        const uint32_t current = UiLanguageGet(r.use);
        uint32_t       failure = 0;
        // The rule is asked directly first, so a wrong failure code shows up here and not as a
        // puzzling message text later.
        ASSERT_FALSE(UiLanguageCanSelect(r.language, r.use, &failure));
        ASSERT_EQ(failure, r.failure);
        // The refused language is added as the last entry, so the test does not depend on the list
        // offering it. Its label plays no part, since the page has the language from the item's
        // data.
        CtlDropListAddItem(list, TextEncodeString(1), r.language);
        const uint32_t last = CtlDropListGetItemCount(list) - 1;
        // The list is really moved to the refused entry before the page is told; otherwise its
        // return to the language in force would prove nothing.
        FrameSendMsg(list, 96, last, 0);
        Notify(r.list, 7, last);
        EXPECT_EQ(UiLanguageGet(r.use), current);
        const int32_t sel = CtlDropListGetSelection(list);
        ASSERT_GE(sel, 0);
        EXPECT_EQ(CtlDropListGetItemData(list, uint32_t(sel)), current) << "the list returns to the language in force";

        // The set's text with the language's English name in its place.
        std::string want;
        for (uint32_t i = 0; i < count; ++i)
            if (strings[i].id == r.string)
                want = strings[i].text;
        // A string id that is not in the set leaves the text empty, so this search fails and the
        // assertion stops the test. The placeholder is six characters long, the count given to the
        // replacement.
        const size_t at = want.find("%str1%");
        ASSERT_NE(at, std::string::npos);
        want.replace(at, 6, ContentLanguageName(r.language, 0));
        // The page opens its message as its own child under code 0x7FFF, and the text sits two
        // levels further down, below that frame's child 0.
        const FrameId box = FrameGetChild(page, 0x7FFF);
        ASSERT_NE(box, 0u) << "the message";
        std::u16string shown;
        // The message's text may be decoded some frames after the frame appears, so the rig steps
        // until it is no longer empty and only then is it compared.
        EXPECT_TRUE(rig->StepUntil(
            [&] {
                CtlTextMlGetDecodedText(FrameGetChild(FrameGetChild(box, 0), DLG_MSG_CODE_TEXT), &shown);
                return !shown.empty();
            },
            "the message's text"));
        EXPECT_EQ(shown, ContentUtf16(want.c_str()));
        // The message is a child of the page and goes with it, so the next row starts without an
        // open message.
        FrameDestroy(page);
        page = 0;
    }
}

}  // namespace

// ---- Texts from the content set ------------------------------------------------------------

namespace {

// What a push button draws (its text hook, 94): recorded by a class put over it.
std::map<FrameId, std::u16string> g_doDrawn;
// FrameSubclass puts this over a button, where it sees message 94 first, keeps the text under the
// button's frame id and passes the message on, so the button goes on working.
int32_t DoDrawnTextRecorder(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == 94) {
        const auto* r = reinterpret_cast<const FrameTextMsgRecord*>(wparam);
        // A negative length means that the text runs to its terminating zero; otherwise exactly
        // that many characters count, and there need be no zero after them.
        g_doDrawn[hdr->frameId] = r->length < 0 ? std::u16string(r->text) : std::u16string(r->text, size_t(r->length));
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The kind decides how Shown() finds out whether a control has text: it reads a text control,
// measures a check box, looks up what a button drew and goes through a list's entries.
enum class DoKind { TEXT, CHECK, BUTTON, LIST };
struct DoChild {
    uint32_t code;
    DoKind   kind;
};
// One row describes a page to be created on its own under the owner; the dialog itself is treated
// as just another page.
struct DoPageTexts {
    const char*          name;
    FrameProc            proc;
    std::vector<DoChild> children;
};

// Every label, check box, button and list entry of the pages, by child code.
// A string the set lacks decodes empty.
const DoPageTexts kDoPages[] = {
    {"dialog", DlgOptionsProc, {{DLG_OPTIONS_CHILD_TITLE, DoKind::TEXT}}},
    {"general",
     DlgOptGeneralProc,
     {{34, DoKind::TEXT},  {0, DoKind::TEXT},   {1, DoKind::TEXT},   {2, DoKind::TEXT},   {3, DoKind::TEXT},
      {5, DoKind::TEXT},   {31, DoKind::TEXT},  {32, DoKind::TEXT},  {33, DoKind::TEXT},  {4, DoKind::LIST},
      {6, DoKind::LIST},   {35, DoKind::LIST},  {36, DoKind::LIST},  {37, DoKind::LIST},  {7, DoKind::CHECK},
      {8, DoKind::CHECK},  {9, DoKind::CHECK},  {10, DoKind::CHECK}, {11, DoKind::CHECK}, {13, DoKind::CHECK},
      {14, DoKind::CHECK}, {15, DoKind::CHECK}, {16, DoKind::CHECK}, {17, DoKind::CHECK}, {18, DoKind::CHECK},
      {19, DoKind::CHECK}, {20, DoKind::CHECK}, {21, DoKind::CHECK}, {22, DoKind::CHECK}, {23, DoKind::CHECK},
      {24, DoKind::CHECK}, {25, DoKind::CHECK}, {26, DoKind::CHECK}, {27, DoKind::CHECK}, {28, DoKind::CHECK},
      {29, DoKind::CHECK}, {30, DoKind::CHECK}}},
    {"sound",
     DlgOptSoundProc,
     {{0, DoKind::TEXT},
      {1, DoKind::TEXT},
      {3, DoKind::TEXT},
      {5, DoKind::TEXT},
      {7, DoKind::TEXT},
      {9, DoKind::TEXT},
      {11, DoKind::TEXT},
      {14, DoKind::TEXT},
      {15, DoKind::TEXT},
      {16, DoKind::TEXT},
      {19, DoKind::TEXT},
      {13, DoKind::CHECK},
      {18, DoKind::CHECK},
      {20, DoKind::CHECK},
      {21, DoKind::BUTTON}}},
    {"gamepad",
     DlgOptGamepadProc,
     {{0, DoKind::TEXT}, {1, DoKind::TEXT}, {3, DoKind::TEXT}, {2, DoKind::LIST}, {4, DoKind::LIST}, {7, DoKind::CHECK}}},
    {"keys",
     DlgKeyProc,
     {{DLG_KEY_CHILD_TITLE, DoKind::TEXT},
      {1, DoKind::TEXT},
      {4, DoKind::TEXT},
      {6, DoKind::TEXT},
      {DLG_KEY_CHILD_ASSIGN, DoKind::BUTTON},
      {DLG_KEY_CHILD_REMOVE, DoKind::BUTTON},
      {DLG_KEY_CHILD_DEFAULTS, DoKind::BUTTON},
      {DLG_KEY_CHILD_UNDO, DoKind::BUTTON}}},
    {"layout",
     DlgCustomizeProc,
     {{DLG_CUSTOMIZE_CHILD_TITLE, DoKind::TEXT},
      {2, DoKind::TEXT},
      {3, DoKind::TEXT},
      {DLG_CUSTOMIZE_CHILD_RESET, DoKind::BUTTON},
      {DLG_CUSTOMIZE_CHILD_UNDO, DoKind::BUTTON}}},
};

// The pages are opened in two languages, one of them the sound page, so a sound engine runs
// throughout. The rig's language goes back to 0 in TearDown while the rig still exists, because
// the base destroys it.
class DlgOptionsTexts : public DlgOptionsFrames {
protected:
    void SetUp() override {
        DlgOptionsFrames::SetUp();
        sound = std::make_unique<SoundRig>();
        g_doDrawn.clear();
    }
    void TearDown() override {
        sound.reset();
        rig->Language(0);
        DlgOptionsFrames::TearDown();
    }
    // The child's text as it shows; for a check box, whether its text widens it.
    std::u16string Shown(FrameId child, DoKind kind) {
        switch (kind) {
            case DoKind::TEXT: {
                std::u16string text;
                CtlTextGetDecodedText(child, &text);
                return text;
            }
            case DoKind::CHECK: {
                // The room of 4000 by 4000 is far more than a label needs, so the width is that of
                // the box and its text and not a limit set by the page.
                const float with = FrameMeasure(child, {4000, 4000}).width;
                CtlBtnSetUnencodedText(child, u"");
                const float without = FrameMeasure(child, {4000, 4000}).width;
                return with > without ? u"wider with its text" : u"";
            }
            // A button that never drew a text has no record, and the lookup then gives an empty
            // string, which the test reports as missing text.
            case DoKind::BUTTON: return g_doDrawn[child];
            case DoKind::LIST: {
                const uint32_t count = CtlDropListGetItemCount(child);
                // A list without entries counts as showing no text, and so does a list in which a
                // single entry is empty; otherwise one missing string would hide behind the good
                // ones.
                if (!count)
                    return u"";
                for (uint32_t i = 0; i < count; ++i) {
                    char16_t entry[128] = {};
                    CtlDropListGetItemText(child, i, entry, 128);
                    if (!entry[0])
                        return u"";
                }
                return u"every entry";
            }
        }
        return u"";
    }
    std::unique_ptr<SoundRig> sound;
};

TEST_F(DlgOptionsTexts, EveryTextOfThePagesIsInTheSetInEnglishAndGerman) {
    for (uint32_t language : {0u, 3u}) {
        // The language is changed before the page is created, so its strings are asked for in that
        // language from the beginning. Language 3 is German.
        rig->Language(language);
        for (const DoPageTexts& p : kDoPages) {
            SCOPED_TRACE(testing::Message() << "language " << language << ", " << p.name << " page");
            const FrameId page = FrameCreate(owner, FRAME_STYLE_FILL_PARENT, 9, p.proc, 0, nullptr);
            for (const DoChild& c : p.children)
                if (c.kind == DoKind::BUTTON && FrameGetChild(page, c.code))
                    FrameSubclass(FrameGetChild(page, c.code), DoDrawnTextRecorder, 0);
            // Two frames run before the controls are read, because a button's text is known only
            // from its drawing.
            rig->Frame();
            rig->Frame();
            for (const DoChild& c : p.children) {
                const FrameId child = FrameGetChild(page, c.code);
                // The ratings box, child 12 of the general page, is not in the table: it exists
                // only for home territory 1, while the children listed must be there.
                ASSERT_NE(child, 0u) << "child " << c.code;
                EXPECT_FALSE(Shown(child, c.kind).empty()) << "child " << c.code << " shows no text";
            }
            FrameDestroy(page);
            rig->Step();
        }
    }
}

}  // namespace
