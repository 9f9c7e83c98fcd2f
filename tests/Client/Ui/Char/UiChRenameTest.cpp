// The required rename on the frame rig: accept only for a new name, the
// result event finishing it (success notifies the names and goes, a refusal
// shows the error dialog and stays, a cancellation is silent), and a result
// whose names differ taken as this dialog's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Ui/Char/UiChOwnerFixture.h"
#include "Client/Ui/Char/UiChRename.h"
#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

namespace {

// One notification the owner received. The names are filled only when the notification carried a
// result; otherwise they stay empty and the id alone tells what happened.
struct RenameNote {
    uint32_t       id;
    std::u16string oldName, newName;
};

// Each test drives a dialog through its child controls and a broadcast result, then reads what
// reached the owner from notes. SetUp opens the required rename; the paid tests replace it through
// Open.
class UiChRenameFrames : public UiChOwnerFixture {
protected:
    void SetUp() override {
        // StartOwner runs PrefFixture::SetUp itself, so it is not called here again. A fatal
        // failure inside it returns from SetUp before a dialog is opened on an owner that was
        // never created.
        ASSERT_NO_FATAL_FAILURE(StartOwner(Owner));
        // The list is static and outlives the fixture object, so notes of an earlier test would
        // still be in it.
        notes.clear();
        Open(UiChRenameProc);
    }
    // The old dialog goes first because both kinds are created under the same child code, 20. Call
    // Account before this for the paid dialog: the tests read its count of renames left right
    // after opening.
    void Open(FrameProc proc) {
        if (dialog)
            FrameDestroy(dialog);
        // The current name travels as a pointer in the creation parameter. A string literal lasts
        // for the whole program, so the pointer stays valid however long the dialog keeps it.
        dialog = FrameCreate(owner, 48, 20, proc, reinterpret_cast<uintptr_t>(u"Dessa Marr"), nullptr);
        FrameShow(dialog, 1);
        // Its rows are sized by their texts, which come from the string files.
        EXPECT_TRUE(rig->StepUntilTextsRead());
        rig->Step();
    }
    // The login's account item counts (sorted by id) and server counter.
    static void Account(uint16_t renames, uint32_t used) {
        // The session is shared by the whole process. The list is rebuilt from empty, so repeated
        // calls replace the counts instead of adding entries.
        GcSession& s = GcSessionGet();
        s.items.SetCount(0);
        s.items.Add(GcItemCount{1, 0});
        s.items.Add(GcItemCount{UI_CH_RENAME_ITEM, renames});
        s.serverCounter = used;
    }
    void TearDown() override {
        Account(0, 0);
        // Account(0, 0) resets the counter but leaves two entries with zero counts, so the list is
        // emptied as well before the next test sees the session.
        GcSessionGet().items.SetCount(0);
        StopOwner();
        PrefFixture::TearDown();
    }
    // A plain function pointer has no fixture to write to, hence the static list. Notifications
    // below FRAME_NOTIFY_EX are not recorded, and every message still goes on to FrameDefProc.
    static int32_t Owner(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
            const auto* rec = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (rec->notifyId == FRAME_NOTIFY_EX && rec->wparam) {
                const auto* r = reinterpret_cast<const UiChRenameResult*>(rec->wparam);
                // The names are copied into strings, so the note does not depend on the sender's
                // record after this call returns.
                notes.push_back({rec->notifyId, r->oldName, r->newName});
            } else if (rec->notifyId >= FRAME_NOTIFY_EX) {
                notes.push_back({rec->notifyId, u"", u""});
            }
        }
        return FrameDefProc(hdr, wparam, lparam);
    }
    // The edit's notification is sent by hand after the text is set, so that the parent looks at
    // the new text as it would after typing.
    void TypeInto(FrameId edit, const char16_t text[]) {
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, FRAME_NOTIFY_EX, 0, 0);
    }
    // The edit sits inside the name creator, so its notification reaches the creator first, and
    // the dialog learns of the change only through it.
    void Type(const char16_t text[]) {
        TypeInto(FrameGetChild(FrameGetChild(dialog, UI_CH_RENAME_NAME), NAME_CREATOR_CHILD_EDIT), text);
    }
    void TypePaid(const char16_t current[], const char16_t newName[]) {
        TypeInto(FrameGetChild(dialog, UI_CH_PAID_RENAME_TYPED), current);
        TypeInto(FrameGetChild(FrameGetChild(dialog, UI_CH_PAID_RENAME_NAME), NAME_CREATOR_CHILD_EDIT), newName);
    }
    int32_t Image(uint32_t code) { return CtlImageListGetIndex(FrameGetChild(dialog, code)); }
    bool AcceptEnabled() { return FrameIsEnabled(FrameGetChild(dialog, UI_CH_RENAME_ACCEPT)); }
    // The game-server client's result event as the frame system delivers it.
    void Result(uint32_t error, const char16_t newName[], const char16_t oldName[],
                uint32_t event = GC_RECORD_CHARACTER_RENAME) {
        // Zero-filling matters: the copies below leave out the terminator, so the zeros after the
        // text end each name. "Dessa Bright" is 12 units, 24 bytes. Names must be shorter than the
        // record's arrays.
        GcCharacterRenameRecord rec{};
        rec.error = error;
        std::memcpy(rec.newName, newName, std::char_traits<char16_t>::length(newName) * 2);
        std::memcpy(rec.oldName, oldName, std::char_traits<char16_t>::length(oldName) * 2);
        FrameMsgPosted posted{event, 0, sizeof(rec), reinterpret_cast<const uint8_t*>(&rec)};
        FrameMsgBroadcast(FRAME_MSG_POSTED, reinterpret_cast<uintptr_t>(&posted), 0);
    }
    // Leaves the required dialog disabled with its wait child up, the state in which a test then
    // sends Result.
    void Accept() {
        Type(u"Dessa Bright");
        ASSERT_TRUE(AcceptEnabled());
        FrameNotifyParent(FrameGetChild(dialog, UI_CH_RENAME_ACCEPT), FRAME_NOTIFY_EX, 0, 0);
        EXPECT_FALSE(FrameIsEnabled(dialog));
        EXPECT_NE(FrameGetChild(dialog, UI_CH_RENAME_WAIT), 0u);
    }
    static inline std::vector<RenameNote> notes;
    FrameId                            dialog = 0;
};

TEST_F(UiChRenameFrames, AcceptNeedsANewName) {
    EXPECT_FALSE(AcceptEnabled());
    Type(u"Dessa Marr");
    EXPECT_FALSE(AcceptEnabled()) << "the old name";
    Type(u"Dessa Bright");
    EXPECT_TRUE(AcceptEnabled());
    Type(u"");
    EXPECT_FALSE(AcceptEnabled());
    FrameNotifyParent(FrameGetChild(dialog, UI_CH_RENAME_CANCEL), FRAME_NOTIFY_EX, 0, 0);
    ASSERT_EQ(notes.size(), 1u);
    // Cancelling uses the id one above the success notification, so the owner can tell them apart
    // without names.
    EXPECT_EQ(notes[0].id, uint32_t(FRAME_NOTIFY_EX + 1));
}

TEST_F(UiChRenameFrames, SuccessNotifiesBothNamesAndGoes) {
    Accept();
    Result(0, u"Dessa Bright", u"Dessa Marr");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].oldName, u"Dessa Marr");
    EXPECT_EQ(notes[0].newName, u"Dessa Bright");
    rig->Step();
    // Looked up through the owner by its code, since the dialog's own id may no longer name a
    // frame. The note is there at once; the frame is checked after a step.
    EXPECT_EQ(FrameGetChild(owner, 20), 0u);
}

TEST_F(UiChRenameFrames, RefusalShowsTheErrorAndStaysOpen) {
    Accept();
    Result(27, u"Dessa Bright", u"Dessa Marr");
    EXPECT_TRUE(notes.empty());
    EXPECT_NE(FrameGetChild(dialog, UI_CH_RENAME_ERROR), 0u);
    EXPECT_EQ(FrameGetChild(dialog, UI_CH_RENAME_WAIT), 0u);
    EXPECT_TRUE(FrameIsEnabled(dialog));
}

TEST_F(UiChRenameFrames, CancelledTransactionIsSilentAndMismatchedNamesAreStillTheResult) {
    Accept();
    // Error 1 is the cancellation, unlike 27 above, which brings up the error dialog. The dialog
    // is enabled again afterwards, so the same one can accept a second time.
    Result(1, u"Dessa Bright", u"Dessa Marr");
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(FrameGetChild(dialog, UI_CH_RENAME_ERROR), 0u);
    EXPECT_TRUE(FrameIsEnabled(dialog));

    // A result with other names: logged, and taken as this dialog's.
    Accept();
    Result(0, u"Someone Else", u"Other Name");
    ASSERT_EQ(notes.size(), 1u);
    // The name comes from what was typed, not from the record, which said "Someone Else".
    EXPECT_EQ(notes[0].newName, u"Dessa Bright");

}

TEST_F(UiChRenameFrames, PaidRenameWithNoneLeftNeverAccepts) {
    // None granted, all used, and more used than granted (which must not
    // wrap into many left).
    const struct {
        uint16_t renames;
        // In the last case 1 - 1234 must give -1233; in unsigned 32-bit arithmetic it would be
        // 4294966063 renames left.
        uint32_t used;
    } accounts[] = {{0, 0}, {1, 1}, {1, 1234}};
    for (const auto& a : accounts) {
        Account(a.renames, a.used);
        Open(UiChPaidRenameProc);
        EXPECT_EQ(Image(UI_CH_PAID_RENAME_LEFT_IMAGE), UI_CH_IMAGE_UNMET) << a.used;
        std::u16string left;
        CtlTextGetCodedText(FrameGetChild(dialog, UI_CH_PAID_RENAME_LEFT_TEXT), &left);
        // The coded text is compared, not the displayed wording, so the check holds in any
        // language.
        EXPECT_EQ(left, std::u16string(TextEncodeString(87733))) << "none left, " << a.used;
        // The current name matches despite its case and the new name differs, so only the count
        // can keep Accept disabled.
        TypePaid(u"dessa marr", u"Dessa Bright");
        EXPECT_EQ(Image(UI_CH_PAID_RENAME_MATCH_IMAGE), UI_CH_IMAGE_MET);
        EXPECT_FALSE(AcceptEnabled()) << a.used;
    }
}

TEST_F(UiChRenameFrames, PaidRenameConfirmsThenCountsTheRenameUsed) {
    Account(1, 0);
    Open(UiChPaidRenameProc);
    EXPECT_EQ(Image(UI_CH_PAID_RENAME_LEFT_IMAGE), UI_CH_IMAGE_MET);
    std::u16string left;
    CtlTextGetCodedText(FrameGetChild(dialog, UI_CH_PAID_RENAME_LEFT_TEXT), &left);
    EXPECT_EQ(left, std::u16string(TextEncodeString(87734))) << "one left";
    TypePaid(u"Dessa", u"Dessa Bright");
    EXPECT_EQ(Image(UI_CH_PAID_RENAME_MATCH_IMAGE), UI_CH_IMAGE_UNMET);
    EXPECT_FALSE(AcceptEnabled());
    TypePaid(u"  dessa   marr", u"Dessa Marr");
    EXPECT_FALSE(AcceptEnabled()) << "the new name is the old one";
    TypePaid(u"  dessa   marr", u"Dessa Bright");
    EXPECT_EQ(Image(UI_CH_PAID_RENAME_MATCH_IMAGE), UI_CH_IMAGE_MET);
    ASSERT_TRUE(AcceptEnabled());

    // Accept asks first; the transaction starts only on the confirmation.
    FrameNotifyParent(FrameGetChild(dialog, UI_CH_RENAME_ACCEPT), FRAME_NOTIFY_EX, 0, 0);
    const FrameId confirm = FrameGetChild(dialog, UI_CH_PAID_RENAME_CONFIRM);
    ASSERT_NE(confirm, 0u);
    EXPECT_EQ(FrameGetChild(dialog, UI_CH_RENAME_WAIT), 0u);
    FrameNotifyParent(confirm, UI_CH_CONFIRM_ACCEPT, 0, 0);
    EXPECT_NE(FrameGetChild(dialog, UI_CH_RENAME_WAIT), 0u);
    EXPECT_FALSE(FrameIsEnabled(dialog));

    // The names fit and the dialog is waiting, so only the event id can make it ignore this
    // result.
    Result(0, u"Dessa Bright", u"Dessa Marr", GC_RECORD_CHARACTER_RENAME);  // the other dialog's event
    EXPECT_TRUE(notes.empty());
    Result(0, u"Dessa Bright", u"Dessa Marr", GC_RECORD_CHARACTER_PAID_RENAME);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].newName, u"Dessa Bright");
    // Account set the counter to 0, so the successful result itself moved it to 1, leaving 1 - 1 =
    // 0 renames.
    EXPECT_EQ(GcApiGetServerCounter(), 1u) << "one more rename used";
}

}  // namespace

namespace {

// Both dialogs laid out one line under another at most 450 wide, Cancel left
// of Accept at least 100 wide each (before, every child sat on the dialog's
// centre at no size and no click reached a button).
TEST_F(UiChRenameFrames, BothDialogsStandOneLineUnderAnother) {
    const struct {
        FrameProc             proc;
        // Cancel is left out because it shares the last row with Accept and would fail the check
        // that each line starts below the one before; it is compared with Accept after the loop.
        std::vector<uint32_t> lines;  // top to bottom, the buttons' row last
    } dialogs[] = {
        {UiChRenameProc, {UI_CH_RENAME_TEXT, UI_CH_RENAME_NAME, UI_CH_RENAME_ACCEPT}},
        {UiChPaidRenameProc,
         {UI_CH_PAID_RENAME_TEXT, UI_CH_PAID_RENAME_LEFT_TEXT, UI_CH_PAID_RENAME_TYPED_LABEL, UI_CH_PAID_RENAME_TYPED,
          UI_CH_PAID_RENAME_MATCH_TEXT, UI_CH_PAID_RENAME_NAME_LABEL, UI_CH_PAID_RENAME_NAME, UI_CH_RENAME_ACCEPT}},
    };
    Account(1, 0);
    for (const auto& d : dialogs) {
        Open(d.proc);
        rig->Step();
        const FrameRect box = FrameGetOuterRect(dialog);
        EXPECT_LE(FrameGetContentRect(dialog).right - FrameGetContentRect(dialog).left, 450.0f);
        // Holds the lowest edge reached so far. If a line ends at 80, the next must have its top
        // at 80 or less, so no two lines overlap vertically.
        float above = box.top;
        for (uint32_t code : d.lines) {
            SCOPED_TRACE(code);
            const FrameRect r = FrameGetOuterRect(FrameGetChild(dialog, code));
            EXPECT_GT(r.top - r.bottom, 0.0f);
            EXPECT_LE(r.top, above) << "frame y grows upward";
            EXPECT_GE(r.left, box.left);
            EXPECT_LE(r.right, box.right);
            EXPECT_GE(r.bottom, box.bottom);
            above = r.bottom;
        }
        const FrameRect cancel = FrameGetOuterRect(FrameGetChild(dialog, UI_CH_RENAME_CANCEL));
        const FrameRect accept = FrameGetOuterRect(FrameGetChild(dialog, UI_CH_RENAME_ACCEPT));
        EXPECT_EQ(cancel.bottom, accept.bottom);
        EXPECT_LE(cancel.right, accept.left);
        EXPECT_GE(accept.right - accept.left, 100.0f);
        EXPECT_GE(cancel.right - cancel.left, 100.0f);
    }
}

}  // namespace
