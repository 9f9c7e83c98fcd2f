// The character selection screen on the frame rig, over the game-server
// client's session: the list sent up in slot order with the current
// character selected, an empty account going straight to creation, a card
// chosen twice playing through the select transaction, and a deletion's
// result removing the character and repairing the saved places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Char/UiChOwnerFixture.h"
#include "Client/Ui/Char/UiChRename.h"
#include "Client/Ui/Char/UiChSelect.h"
#include "Client/Ui/Char/UiChSelectPlay.h"
#include "Client/Ui/Char/UiChSelector.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/UiNameCreator.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "content/ContentCharSummary.h"
#include "support/LogCapture.h"

namespace {

struct Note {
    uint32_t       id;
    std::u16string name;  // the slot's, the selection's, the deleted or played character's
    uintptr_t      value;
};

class UiChSelectFrames : public UiChOwnerFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartOwner(Owner, drawn));
        notes.clear();
        GcSession& s = GcSessionGet();
        s.characters.SetCount(0);
        s.items.SetCount(0);
        s.characterName[0] = 0;
        savedTerritory     = s.homeTerritory;
        s.homeTerritory    = 9;  // no promotion request
    }
    void TearDown() override {
        StopOwner();
        GcSession& s = GcSessionGet();
        s.characters.SetCount(0);
        s.characterName[0] = 0;
        s.items.SetCount(0);
        s.homeTerritory = savedTerritory;
        s.serverCounter = 0;
        GcTransDestroyAll();
        PrefFixture::TearDown();
    }
    static void AddCharacter(const char16_t name[], uint32_t status = 0) {
        GcCharacterSummary* c = GcSessionFindOrAddCharacter(name);
        c->status             = status;
        c->characterId[0]     = uint8_t(name[0]);
    }
    // The account's extra slots (item 1).
    static void ExtraSlots(uint16_t count) { GcSessionGet().items.Add(GcItemCount{1, count}); }
    static void SetCurrent(const char16_t name[]) {
        std::u16string n(name);
        std::memcpy(GcSessionGet().characterName, n.c_str(), (n.size() + 1) * 2);
    }
    static int32_t Owner(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
        if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY)
            return FrameDefProc(hdr, wparam, lparam);
        const auto& rec = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (rec.notifyId < FRAME_NOTIFY_EX)
            return 0;
        Note n{rec.notifyId, u"", rec.wparam};
        switch (rec.notifyId) {
            case UI_CH_SELECT_NOTIFY_SLOT: {
                const auto* add = reinterpret_cast<const UiPregameSlotAdd*>(rec.wparam);
                if (add->entry)
                    n.name = add->entry->name;
                break;
            }
            case UI_CH_SELECT_NOTIFY_SELECTION:
            case UI_CH_SELECT_NOTIFY_DELETED:
                if (rec.wparam)
                    n.name = reinterpret_cast<const char16_t*>(rec.wparam);
                break;
            case UI_CH_SELECT_NOTIFY_PLAY:
                n.name = reinterpret_cast<const UiChPlayRecord*>(rec.wparam)->name;
                n.value = reinterpret_cast<const UiChPlayRecord*>(rec.wparam)->statusOverride;
                break;
            default:
                break;
        }
        notes.push_back(n);
        return 0;
    }
    void Open() {
        screen = FrameCreate(owner, 0, 2, UiChSelectProc, 0, nullptr);
        FrameShow(screen, 1);
        rig->Step();
    }
    FrameId Child(uint32_t code) const { return FrameGetChild(screen, code); }
    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> ids;
        for (const Note& n : notes)
            ids.push_back(n.id);
        return ids;
    }
    std::vector<std::u16string> Slots() const {
        std::vector<std::u16string> names;
        for (const Note& n : notes)
            if (n.id == UI_CH_SELECT_NOTIFY_SLOT)
                names.push_back(n.name);
        return names;
    }
    void Posted(uint32_t code, const void* rec, uint32_t bytes) {
        FrameMsgPosted posted{code, 0, bytes, static_cast<const uint8_t*>(rec)};
        FrameMsgBroadcast(FRAME_MSG_POSTED, reinterpret_cast<uintptr_t>(&posted), 0);
    }
    void Choose(const char16_t name[], bool activate, int32_t index) {
        UiChSelectorChoice c{name, activate ? 1u : 0u, index};
        FrameNotifyParent(Child(UI_CH_SELECT_SELECTOR), UI_CH_SELECTOR_NOTIFY_CHOSEN, reinterpret_cast<uintptr_t>(&c), 0);
    }
    int32_t SelectorIndex() {
        int32_t index = -2;
        FrameSendMsg(Child(UI_CH_SELECT_SELECTOR), UI_CH_SELECTOR_MSG_INDEX, reinterpret_cast<uintptr_t>(&index), 0);
        return index;
    }
    static inline std::vector<Note> notes;
    bool    drawn  = false;  // with the set's forms and art
    FrameId screen = 0;
    uint32_t                savedTerritory = 0;
};

TEST_F(UiChSelectFrames, ListsInSlotOrderWithTheCurrentCharacterSelected) {
    AddCharacter(u"Corin");
    AddCharacter(u"Ayla");
    AddCharacter(u"Gone", GC_CHARACTER_DELETED);
    AddCharacter(u"Bram");
    SetCurrent(u"Bram");
    ExtraSlots(1);
    // Saved places: Ayla 2, Bram 0, Corin 1 (bytes 1 + place, in name order).
    const uint8_t places[] = {3, 1, 2, 0};
    char16_t      order[3]{};
    std::memcpy(order, places, sizeof(places));
    PrefSetString(UI_CH_PREF_SLOT_ORDER, order);
    Open();

    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().id, UI_CH_SELECT_NOTIFY_CLEAR);
    const std::vector<std::u16string> slots = Slots();
    const std::vector<std::u16string> expected = {u"Bram", u"Corin", u"Ayla"};
    EXPECT_EQ(slots, expected) << "the marked character is not listed";
    EXPECT_EQ(notes.back().id, UI_CH_SELECT_NOTIFY_SELECTION);
    EXPECT_EQ(notes.back().name, u"Bram");
    EXPECT_EQ(SelectorIndex(), 0);
    EXPECT_TRUE(FrameIsShown(Child(UI_CH_SELECT_PLAY)));
    EXPECT_FALSE(FrameIsShown(Child(UI_CH_SELECT_PLAY_NO_CHAR)));
    EXPECT_TRUE(FrameIsEnabled(Child(UI_CH_SELECT_DELETE)));
    EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_SELECT_CREATE))) << "every slot is taken";
    EXPECT_NE(Child(UI_CH_SELECT_INFO), 0u);
}

TEST_F(UiChSelectFrames, AnAccountWithoutCharactersGoesStraightToCreation) {
    AddCharacter(u"Gone", GC_CHARACTER_DELETED);
    SetCurrent(u"Gone");
    Open();
    const std::vector<std::u16string> slots = Slots();
    EXPECT_EQ(slots, (std::vector<std::u16string>{u"", u""}));
    EXPECT_TRUE(FrameIsShown(Child(UI_CH_SELECT_PLAY_NO_CHAR)));
    EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_SELECT_PLAY_NO_CHAR)));
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().id, UI_CH_SELECT_NOTIFY_CREATE);
    EXPECT_EQ(notes.back().value, 0u);
}

// The professions of a summary are the server's: a first profession past the
// table with a valid second one names none (it asserted in the panel).
TEST_F(UiChSelectFrames, AnUnknownFirstProfessionBesideAKnownSecondNamesNone) {
    uint32_t w[CONTENT_CHAR_SUMMARY_WORDS] = {};
    w[0]  = 13u << 20;  // the appearance word's profession field
    w[1]  = 1;
    w[24] = 0x0A0B0C0D;
    w[26] = 6;
    ContentBytes bytes;
    ContentCharSummaryWriteVariant(CONTENT_CHAR_SUMMARY_WHOLE, w, &bytes);
    ASSERT_LE(bytes.size(), size_t(GC_APPEARANCE_BYTES));
    AddCharacter(u"Odd One");
    GcCharacterSummary* c = GcSessionFindOrAddCharacter(u"Odd One");
    c->bytes              = uint32_t(bytes.size());
    std::memcpy(c->appearance, bytes.data(), bytes.size());
    SetCurrent(u"Odd One");
    Open();
    EXPECT_NE(Child(UI_CH_SELECT_INFO), 0u) << "the panel shows the character";
    ASSERT_FALSE(notes.empty());
}

TEST_F(UiChSelectFrames, ADoubleChosenCardPlaysThroughTheSelectTransaction) {
    AddCharacter(u"Ayla");
    AddCharacter(u"Bram");
    SetCurrent(u"Ayla");
    Open();
    notes.clear();
    Choose(u"Bram", true, 1);
    ASSERT_NE(Child(UI_CH_SELECT_WAIT_SELECT), 0u) << "Bram is not the current character: a select runs";
    EXPECT_FALSE(FrameIsEnabled(screen));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{UI_CH_SELECT_NOTIFY_SELECTION}));

    GcCharacterSelectRecord r{};
    std::memcpy(r.name, u"Bram", 10);
    Posted(GC_RECORD_CHARACTER_SELECT, &r, sizeof(r));
    rig->Step();
    EXPECT_TRUE(FrameIsEnabled(screen));
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().id, UI_CH_SELECT_NOTIFY_PLAY);
    EXPECT_EQ(notes.back().name, u"Bram");
    EXPECT_EQ(notes.back().value, 1u) << "the first status item, online";

    // A select result that this screen did not start is left alone.
    notes.clear();
    Posted(GC_RECORD_CHARACTER_SELECT, &r, sizeof(r));
    EXPECT_TRUE(notes.empty());
}

// The server's list may lose the character while its select is on the way:
// the answer then plays nothing and clears the selection.
TEST_F(UiChSelectFrames, ASelectAnsweredAfterTheCharacterLeftTheListPlaysNothing) {
    AddCharacter(u"Ayla");
    AddCharacter(u"Bram");
    SetCurrent(u"Ayla");
    Open();
    Choose(u"Bram", true, 1);
    ASSERT_NE(Child(UI_CH_SELECT_WAIT_SELECT), 0u);
    GcSessionGet().characters.SetCount(1);  // Bram gone, Ayla kept
    notes.clear();
    LogCapture log;
    GcCharacterSelectRecord r{};
    std::memcpy(r.name, u"Bram", 10);
    Posted(GC_RECORD_CHARACTER_SELECT, &r, sizeof(r));
    rig->Step();
    EXPECT_EQ(log.Count(u"UiCharSelect: Bram is not listed; nothing plays"), 1u);
    for (const Note& n : notes)
        EXPECT_NE(n.id, UI_CH_SELECT_NOTIFY_PLAY);
}

TEST_F(UiChSelectFrames, ACurrentCharacterPlaysAtOnceAndAnEmptyCardCreates) {
    AddCharacter(u"Ayla");
    SetCurrent(u"Ayla");
    Open();
    notes.clear();
    Choose(u"Ayla", true, 0);
    EXPECT_EQ(Child(UI_CH_SELECT_WAIT_SELECT), 0u);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().id, UI_CH_SELECT_NOTIFY_PLAY);

    notes.clear();
    Choose(nullptr, true, 2);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().id, UI_CH_SELECT_NOTIFY_CREATE);
}

TEST_F(UiChSelectFrames, ADeletionRemovesTheCharacterAndRepairsTheSavedPlaces) {
    AddCharacter(u"Ayla");
    AddCharacter(u"Bram");
    AddCharacter(u"Corin");
    SetCurrent(u"Bram");
    ExtraSlots(1);
    Open();
    notes.clear();
    // The game-server client marks the character, then posts the result.
    GcSessionFindCharacter(u"Bram")->status = GC_CHARACTER_DELETED;
    GcCharacterDeleteRecord r{};
    std::memcpy(r.name, u"Bram", 10);
    Posted(GC_RECORD_CHARACTER_DELETE, &r, sizeof(r));
    rig->Step();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front().id, UI_CH_SELECT_NOTIFY_DELETED);
    EXPECT_EQ(notes.front().name, u"Bram");
    EXPECT_EQ(Slots(), (std::vector<std::u16string>{u"Ayla", u"", u"Corin"})) << "the others keep their places";
    // Ayla kept place 0 and Corin place 2, written as bytes 1 + place.
    const char16_t* saved = PrefGetString(UI_CH_PREF_SLOT_ORDER);
    ASSERT_NE(saved, nullptr);
    uint8_t bytes[4]{};
    std::memcpy(bytes, saved, 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 3);
    EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_SELECT_DELETE))) << "nothing selected after a deletion";
}

}  // namespace

namespace {

TEST_F(UiChSelectFrames, ARemovedCardKeepsTheOthersIndicesAndAnUnreadableSummaryShowsOnlyItsName) {
    AddCharacter(u"Ayla");
    AddCharacter(u"Bram");
    SetCurrent(u"Bram");
    Open();
    const FrameId selector = Child(UI_CH_SELECT_SELECTOR);
    EXPECT_EQ(SelectorIndex(), 1);
    FrameSendMsg(selector, UI_CH_SELECTOR_MSG_REMOVE, reinterpret_cast<uintptr_t>(u"Ayla"), 0);
    EXPECT_EQ(SelectorIndex(), 1) << "the row keeps its length";
    FrameSendMsg(selector, UI_CH_SELECTOR_MSG_SELECT, reinterpret_cast<uintptr_t>(u"Ayla"), 0);
    EXPECT_EQ(SelectorIndex(), 1) << "a name no card holds changes nothing";
    FrameSendMsg(selector, UI_CH_SELECTOR_MSG_SELECT, 0, 0);
    EXPECT_EQ(SelectorIndex(), -1);

    // Bram's summary holds no bytes the codec reads.
    const FrameId info = Child(UI_CH_SELECT_INFO);
    ASSERT_NE(info, 0u);
    int32_t chapter = 0, primary = 0, valid = 1;
    FrameSendMsg(info, UI_CH_INFO_MSG_CHAPTER, reinterpret_cast<uintptr_t>(&chapter), 0);
    FrameSendMsg(info, UI_CH_INFO_MSG_PROF_PRIMARY, reinterpret_cast<uintptr_t>(&primary), 0);
    FrameSendMsg(info, UI_CH_INFO_MSG_VALID, reinterpret_cast<uintptr_t>(&valid), 0);
    EXPECT_EQ(chapter, -1);
    EXPECT_EQ(primary, 11);
    EXPECT_EQ(valid, 0);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(info, UI_CH_INFO_NAME)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(info, UI_CH_INFO_INVALID)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(info, UI_CH_INFO_PROFS)));
}

}  // namespace

namespace {

// Rename is offered while the account has a paid rename left, counted
// signed: a used count above the account's (both unsigned) leaves none.
TEST_F(UiChSelectFrames, RenameIsOfferedOnlyWithARenameLeft) {
    struct Case {
        uint16_t count;
        uint32_t used;
        bool     offered;
    };
    const Case cases[] = {{1, 0, true}, {2, 1, true}, {1, 1, false}, {0, 0, false}, {1, 3, false}, {0, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << ", used " << c.used);
        GcSession& s = GcSessionGet();
        s.items.SetCount(0);
        s.items.Add(GcItemCount{89, c.count});
        s.serverCounter = c.used;
        AddCharacter(u"Ayla");
        SetCurrent(u"Ayla");
        Open();
        const FrameId rename = Child(UI_CH_SELECT_RENAME);
        ASSERT_NE(rename, 0u);
        EXPECT_EQ(FrameIsEnabled(rename) != 0, c.offered);
        // An account change (event 20) weighs the rename again.
        const uint32_t none = 0;
        Posted(20, &none, sizeof(none));
        rig->Step();
        EXPECT_EQ(FrameIsEnabled(rename) != 0, c.offered) << "after the account changed";
        FrameDestroy(screen);
        rig->Step();
        s.serverCounter = 0;
    }
}

}  // namespace

namespace {

// The sort box at the size the form gives it: its label, centred on the
// box's height, then half a line on, the drop list; the two side by side,
// not one over the other (both stood at the box's origin before).
TEST_F(UiChSelectFrames, TheSortLabelStandsBesideItsDropList) {
    AddCharacter(u"Ayla");
    Open();
    const FrameId sort = Child(UI_CH_SELECT_SORT);
    ASSERT_NE(sort, 0u);
    FrameSetRect(sort, {24, 40}, {260, 28});
    rig->Step();
    const FrameId   label = FrameGetChild(sort, UI_CH_SORT_BOX_LABEL), list = FrameGetChild(sort, UI_CH_SORT_BOX_LIST);
    const FrameRect box = FrameGetContentRect(sort), l = FrameGetOuterRect(label), d = FrameGetOuterRect(list);
    const float     lineHalf = FrameGetFontHeight(sort) * 0.5f;
    ASSERT_GT(l.right - l.left, 0.f) << "the label has no width";
    ASSERT_GT(d.right - d.left, 0.f) << "the list has no width";
    EXPECT_FLOAT_EQ(l.left, box.left);
    EXPECT_FLOAT_EQ(d.left, l.right + lineHalf) << "half a line between label and list";
    EXPECT_NEAR((l.bottom + l.top) * 0.5f, (box.bottom + box.top) * 0.5f, 0.5f) << "the label centred on the box";
    EXPECT_FLOAT_EQ(d.top, box.top) << "the list from the box's top";
    EXPECT_FLOAT_EQ(box.right - box.left, 260.f);
    // Measured, the box is as wide as its two children and the gap.
    const FrameSize own = FrameMeasure(sort, {1000, 28});
    EXPECT_FLOAT_EQ(own.width, (l.right - l.left) + lineHalf + (d.right - d.left));
}

}  // namespace

namespace {

void TypeInto(FrameId edit, const char16_t text[]) {
    CtlEditSetText(edit, text);
    FrameNotifyParent(edit, FRAME_NOTIFY_EX, 0, 0);
}

// A paid rename that spends the account's last one leaves Rename shown and
// enabled (nothing weighs the account again until it changes), so a second
// press opens the dialog with none left: the unmet mark and its text, and
// Accept shut whatever is typed. The next account change hides the button.
TEST_F(UiChSelectFrames, RenameStaysAfterTheLastPaidRenameAndItsDialogSaysNoneLeft) {
    GcSession& g = GcSessionGet();
    g.items.Add(GcItemCount{UI_CH_RENAME_ITEM, 1});
    g.serverCounter = 0;
    AddCharacter(u"Ayla");
    SetCurrent(u"Ayla");
    Open();
    const FrameId rename = Child(UI_CH_SELECT_RENAME);
    ASSERT_TRUE(FrameIsEnabled(rename));

    FrameNotifyParent(rename, FRAME_NOTIFY_EX, 0, 0);
    FrameId dialog = Child(UI_CH_SELECT_PAID_RENAME_DLG);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(CtlImageListGetIndex(FrameGetChild(dialog, UI_CH_PAID_RENAME_LEFT_IMAGE)), UI_CH_IMAGE_MET);
    TypeInto(FrameGetChild(dialog, UI_CH_PAID_RENAME_TYPED), u"ayla");
    TypeInto(FrameGetChild(FrameGetChild(dialog, UI_CH_PAID_RENAME_NAME), NAME_CREATOR_CHILD_EDIT), u"Ayla Bright");
    ASSERT_TRUE(FrameIsEnabled(FrameGetChild(dialog, UI_CH_RENAME_ACCEPT)));
    FrameNotifyParent(FrameGetChild(dialog, UI_CH_RENAME_ACCEPT), FRAME_NOTIFY_EX, 0, 0);
    FrameNotifyParent(FrameGetChild(dialog, UI_CH_PAID_RENAME_CONFIRM), UI_CH_CONFIRM_ACCEPT, 0, 0);
    GcCharacterRenameRecord done{};
    std::memcpy(done.newName, u"Ayla Bright", 11 * 2);
    std::memcpy(done.oldName, u"Ayla", 4 * 2);
    Posted(GC_RECORD_CHARACTER_PAID_RENAME, &done, sizeof(done));
    rig->Step();
    ASSERT_EQ(Child(UI_CH_SELECT_PAID_RENAME_DLG), 0u);
    ASSERT_EQ(GcApiGetServerCounter(), 1u) << "the last rename used";
    EXPECT_TRUE(FrameIsEnabled(rename)) << "Rename went with the last rename";
    EXPECT_EQ(FrameGetOpacity(rename), 1.0f);

    FrameNotifyParent(rename, FRAME_NOTIFY_EX, 0, 0);
    dialog = Child(UI_CH_SELECT_PAID_RENAME_DLG);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(CtlImageListGetIndex(FrameGetChild(dialog, UI_CH_PAID_RENAME_LEFT_IMAGE)), UI_CH_IMAGE_UNMET);
    std::u16string left;
    CtlTextGetCodedText(FrameGetChild(dialog, UI_CH_PAID_RENAME_LEFT_TEXT), &left);
    EXPECT_EQ(left, std::u16string(TextEncodeString(87733)));
    TypeInto(FrameGetChild(dialog, UI_CH_PAID_RENAME_TYPED), u"ayla bright");
    TypeInto(FrameGetChild(FrameGetChild(dialog, UI_CH_PAID_RENAME_NAME), NAME_CREATOR_CHILD_EDIT), u"Ayla Wren");
    EXPECT_EQ(CtlImageListGetIndex(FrameGetChild(dialog, UI_CH_PAID_RENAME_MATCH_IMAGE)), UI_CH_IMAGE_MET);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, UI_CH_RENAME_ACCEPT)));
    FrameNotifyParent(FrameGetChild(dialog, UI_CH_RENAME_CANCEL), FRAME_NOTIFY_EX, 0, 0);
    rig->Step();
    ASSERT_EQ(Child(UI_CH_SELECT_PAID_RENAME_DLG), 0u);
    EXPECT_TRUE(FrameIsEnabled(rename)) << "still shown after a cancel";

    const uint32_t none = 0;
    Posted(20, &none, sizeof(none));
    rig->Step();
    EXPECT_FALSE(FrameIsEnabled(rename)) << "after the account changed";
    EXPECT_EQ(FrameGetOpacity(rename), 0.0f);
}

}  // namespace

namespace {

// ---- The information panel as drawn ----

class UiChSelectDrawn : public UiChSelectFrames {
protected:
    UiChSelectDrawn() { drawn = true; }

    // A character of a valid summary with badges A, B and C (icons 0, 1
    // and 3 lit; bit 2 is never set, so icon 2 stays blank).
    static void AddBadgedCharacter(const char16_t name[]) {
        uint32_t w[CONTENT_CHAR_SUMMARY_WORDS] = {};
        w[0]  = 4u << 20;  // the appearance word's profession field
        w[1]  = 1;         // chapter
        w[23] = 3;         // map
        w[24] = 0x0A0B0C0D;
        w[26] = 6;  // secondary profession
        w[28] = w[29] = w[30] = 1;
        ContentBytes bytes;
        ContentCharSummaryWriteVariant(CONTENT_CHAR_SUMMARY_WHOLE, w, &bytes);
        ASSERT_LE(bytes.size(), size_t(GC_APPEARANCE_BYTES));
        AddCharacter(name);
        GcCharacterSummary* c = GcSessionFindOrAddCharacter(name);
        c->bytes              = uint32_t(bytes.size());
        std::memcpy(c->appearance, bytes.data(), bytes.size());
    }
    // Past the panel's fade, read back once it stands still.
    std::vector<uint32_t> Settled() {
        for (int i = 0; i < 30; ++i)
            rig->Step();
        return rig->SettledFrame();
    }
    struct Part {
        bool      shown;
        FrameRect r;
    };
    std::vector<Part> Parts(FrameId info) const {
        std::vector<Part> parts;
        for (uint32_t code = UI_CH_INFO_CHAPTER; code <= UI_CH_INFO_BADGE + 3; ++code) {
            const FrameId f = FrameGetChild(info, code);
            parts.push_back({f && FrameIsShown(f), f ? FrameGetOuterRect(f) : FrameRect{}});
        }
        return parts;
    }
    // The same children shown, each where it was.
    static void ExpectSameParts(const std::vector<Part>& got, const std::vector<Part>& want, const char when[]) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(got[k].shown, want[k].shown) << "child " << k << " " << when;
            const FrameRect a = got[k].r, b = want[k].r;
            if (want[k].shown) {
                EXPECT_TRUE(a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top)
                    << "child " << k << " " << when << " at " << a.left << ", " << a.bottom << " to " << a.right
                    << ", " << a.top << " against " << b.left << ", " << b.bottom << " to " << b.right << ", "
                    << b.top;
            }
        }
    }
    static bool Near(uint32_t got, uint32_t want, int by) {
        for (uint32_t s : {0u, 8u, 16u})
            if (std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF)) > by)
                return false;
        return true;
    }
    // Pixels of the rectangle more than 2 levels apart in the two frames.
    uint32_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const FrameRect& r) const {
        uint32_t n = 0;
        for (uint32_t up = uint32_t(r.bottom); up < uint32_t(r.top); ++up)
            for (uint32_t x = uint32_t(r.left); x < uint32_t(r.right); ++x)
                n += !Near(rig->At(a, x, up), rig->At(b, x, up), 2);
        return n;
    }
};

// The panel's lines stand one under another from its top, 15 in from its
// left, half a line apart, in the order name, professions, kind, chapter,
// number, location; its four badges are squares of half a line and the
// name's height, side by side from half a line past the name's end, level
// with it, each lit badge in its own icon's art. Back from creation (the
// screen hidden and shut while creation's frames stand beside it, then shown
// again with its card chosen once more) it stands and draws exactly as it
// did when the selection was first entered. Every line and badge stood at
// the panel's corner over one another before, and after a visit to creation
// another of the badges showed on top.
TEST_F(UiChSelectDrawn, TheInformationPanelStandsInItsOrderHoweverTheSelectionIsReached) {
    ASSERT_NO_FATAL_FAILURE(AddBadgedCharacter(u"Ayla Vorn"));
    AddCharacter(u"Bram");
    ExtraSlots(1);  // a free slot, for Create
    SetCurrent(u"Ayla Vorn");
    Open();
    const FrameId info = Child(UI_CH_SELECT_INFO);
    ASSERT_NE(info, 0u);
    int32_t valid = 0;
    FrameSendMsg(info, UI_CH_INFO_MSG_VALID, reinterpret_cast<uintptr_t>(&valid), 0);
    ASSERT_EQ(valid, 1) << "the summary decodes";
    const std::vector<uint32_t> fresh      = Settled();
    const std::vector<Part>     freshParts = Parts(info);

    const FrameRect panel = FrameGetContentRect(info);
    ASSERT_GT(panel.right - panel.left, 0.f);
    const float half = FrameGetFontHeight(info) * 0.5f;
    float       top  = panel.top;
    for (uint32_t code : {UI_CH_INFO_NAME, UI_CH_INFO_PROFS, UI_CH_INFO_KIND, UI_CH_INFO_CHAPTER, UI_CH_INFO_NUMBER,
                          UI_CH_INFO_LOCATION}) {
        const FrameId line = FrameGetChild(info, code);
        ASSERT_TRUE(FrameIsShown(line)) << "line " << code;
        const FrameRect r = FrameGetOuterRect(line);
        EXPECT_GT(r.right - r.left, 0.f) << "line " << code;
        EXPECT_GT(r.top - r.bottom, 0.f) << "line " << code;
        EXPECT_FLOAT_EQ(r.left, panel.left + 15) << "line " << code;
        EXPECT_FLOAT_EQ(r.top, top - half) << "line " << code;
        top = r.bottom;
    }
    EXPECT_FALSE(FrameIsShown(FrameGetChild(info, UI_CH_INFO_INVALID)));
    const FrameRect name = FrameGetOuterRect(FrameGetChild(info, UI_CH_INFO_NAME));
    const float     side = half + (name.top - name.bottom);
    float           left = name.right + half;
    const uint32_t  images[4] = {2, 3, 0, 1};  // the mode icons' images of icons 0 to 3
    for (uint32_t i = 0; i < 4; ++i) {
        const FrameRect r = FrameGetOuterRect(FrameGetChild(info, UI_CH_INFO_BADGE + i));
        EXPECT_FLOAT_EQ(r.left, left) << "badge " << i;
        EXPECT_FLOAT_EQ(r.right - r.left, side) << "badge " << i;
        EXPECT_FLOAT_EQ(r.top - r.bottom, side) << "badge " << i;
        EXPECT_FLOAT_EQ(r.bottom + r.top, name.bottom + name.top) << "badge " << i << " level with the name";
        left = r.right;
        const uint32_t x = uint32_t((r.left + r.right) / 2), up = uint32_t((r.bottom + r.top) / 2);
        const uint32_t got = rig->At(fresh, x, up) & 0xFFFFFF;
        if (i == 2)
            EXPECT_TRUE(Near(got, ContentGameUiArtPictureColour(UI_CH_INFO_ART) & 0xFFFFFF, 8))
                << std::hex << got << std::dec << ": the blank badge shows the panel's art";
        else
            EXPECT_TRUE(Near(got, ContentGameUiArtColour(UI_CTL_ART_MODE_ICONS, images[i]) & 0xFFFFFF, 7))
                << std::hex << got << std::dec << ": badge " << i;
    }
    EXPECT_LE(left, panel.right) << "the badges inside the panel";
    // Measured: the lines' height and half a line more, at least 140; the
    // badge row's width (here the widest) and 15 on either side, at least 256.
    const FrameSize own = FrameMeasure(info, {panel.right - panel.left, panel.top - panel.bottom});
    EXPECT_FLOAT_EQ(own.height, std::max(panel.top - top + half, 140.f));
    EXPECT_FLOAT_EQ(own.width, std::max(left - panel.left + 15, 256.f));

    // Into creation and back, as the pre-game screen takes the screen there.
    ASSERT_TRUE(FrameIsEnabled(Child(UI_CH_SELECT_CREATE)));
    CtlBtnClick(Child(UI_CH_SELECT_CREATE));
    FrameEnable(screen, 0);
    FrameShow(screen, 0);
    const FrameId creation = FrameCreate(
        owner, FRAME_STYLE_FILL_PARENT, 4,
        [](const FrameMsgHdr* hdr, uintptr_t a, uintptr_t b) { return FrameDefProc(hdr, a, b); }, 0, nullptr);
    for (uint32_t code = 0; code < 12; ++code)
        FrameCreate(creation, 768, code, CtlTextProc, reinterpret_cast<uintptr_t>(TextEncodeString(456)), nullptr);
    FrameShow(creation, 1);
    Settled();
    FrameDestroy(creation);
    FrameShow(screen, 1);
    FrameEnable(screen, 1);
    FrameSendMsg(screen, UI_CH_SELECT_MSG_SELECT, reinterpret_cast<uintptr_t>(u"Ayla Vorn"), 0);
    const std::vector<uint32_t> back      = Settled();
    const std::vector<Part>     backParts = Parts(info);

    ASSERT_EQ(Child(UI_CH_SELECT_INFO), info) << "the same panel";
    ExpectSameParts(backParts, freshParts, "back from creation");
    EXPECT_EQ(Differing(back, fresh, panel), 0u) << "pixels of the panel back from creation unlike the first";

    // Another character's lines: Bram's summary does not decode, so his
    // invalid line stands right under his name; Ayla's lines come back.
    FrameSendMsg(screen, UI_CH_SELECT_MSG_SELECT, reinterpret_cast<uintptr_t>(u"Bram"), 0);
    Settled();
    const FrameRect bram = FrameGetOuterRect(FrameGetChild(info, UI_CH_INFO_NAME));
    const FrameRect bad  = FrameGetOuterRect(FrameGetChild(info, UI_CH_INFO_INVALID));
    ASSERT_TRUE(FrameIsShown(FrameGetChild(info, UI_CH_INFO_INVALID)));
    EXPECT_LT(bram.right, name.right) << "the shorter name";
    EXPECT_FLOAT_EQ(bad.left, panel.left + 15);
    EXPECT_FLOAT_EQ(bad.top, bram.bottom - half);
    FrameSendMsg(screen, UI_CH_SELECT_MSG_SELECT, reinterpret_cast<uintptr_t>(u"Ayla Vorn"), 0);
    const std::vector<uint32_t> again = Settled();
    ExpectSameParts(Parts(info), freshParts, "after Bram's");
    EXPECT_EQ(Differing(again, fresh, panel), 0u) << "pixels of the panel after Bram's unlike the first";
}

}  // namespace
