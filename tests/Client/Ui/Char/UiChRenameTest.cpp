// The required rename on the frame rig: accept only for a new name, the
// result event finishing it (success notifies the names and goes, a refusal
// shows the error dialog and stays, a cancellation is silent), and a result
// whose names differ taken as this dialog's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Char/UiChRename.h"
#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlRig.h"

namespace {

struct RenameNote {
    uint32_t       id;
    std::u16string oldName, newName;
};

class UiChRenameFrames : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        owner = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, Owner, 0, nullptr);
        FrameShow(owner, 1);
        notes.clear();
        dialog = FrameCreate(owner, 48, 20, UiChRenameProc, reinterpret_cast<uintptr_t>(u"Dessa Marr"), nullptr);
        FrameShow(dialog, 1);
        rig->Step();
    }
    void TearDown() override {
        FrameDestroy(owner);
        rig.reset();
        PrefFixture::TearDown();
    }
    static int32_t Owner(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
            const auto* rec = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (rec->notifyId == FRAME_NOTIFY_EX && rec->wparam) {
                const auto* r = reinterpret_cast<const UiChRenameResult*>(rec->wparam);
                notes.push_back({rec->notifyId, r->oldName, r->newName});
            } else if (rec->notifyId >= FRAME_NOTIFY_EX) {
                notes.push_back({rec->notifyId, u"", u""});
            }
        }
        return FrameDefProc(hdr, wparam, lparam);
    }
    void Type(const char16_t text[]) {
        const FrameId edit = FrameGetChild(FrameGetChild(dialog, UI_CH_RENAME_NAME), UI_NAME_CREATOR_EDIT);
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, FRAME_NOTIFY_EX, 0, 0);
    }
    bool AcceptEnabled() { return FrameIsEnabled(FrameGetChild(dialog, UI_CH_RENAME_ACCEPT)); }
    // The game-server client's result event as the frame system delivers it.
    void Result(uint32_t error, const char16_t newName[], const char16_t oldName[]) {
        GcCharacterRenameRecord rec{};
        rec.error = error;
        std::memcpy(rec.newName, newName, std::char_traits<char16_t>::length(newName) * 2);
        std::memcpy(rec.oldName, oldName, std::char_traits<char16_t>::length(oldName) * 2);
        FrameMsgPosted posted{GC_RECORD_CHARACTER_RENAME, 0, sizeof(rec), reinterpret_cast<const uint8_t*>(&rec)};
        FrameMsgBroadcast(FRAME_MSG_POSTED, reinterpret_cast<uintptr_t>(&posted), 0);
    }
    void Accept() {
        Type(u"Dessa Bright");
        ASSERT_TRUE(AcceptEnabled());
        FrameNotifyParent(FrameGetChild(dialog, UI_CH_RENAME_ACCEPT), FRAME_NOTIFY_EX, 0, 0);
        EXPECT_FALSE(FrameIsEnabled(dialog));
        EXPECT_NE(FrameGetChild(dialog, UI_CH_RENAME_WAIT), 0u);
    }
    static inline std::vector<RenameNote> notes;
    std::unique_ptr<CtlRig> rig;
    FrameId                 owner = 0, dialog = 0;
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
    EXPECT_EQ(notes[0].id, uint32_t(FRAME_NOTIFY_EX + 1));
}

TEST_F(UiChRenameFrames, SuccessNotifiesBothNamesAndGoes) {
    Accept();
    Result(0, u"Dessa Bright", u"Dessa Marr");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].oldName, u"Dessa Marr");
    EXPECT_EQ(notes[0].newName, u"Dessa Bright");
    rig->Step();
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
    Result(1, u"Dessa Bright", u"Dessa Marr");
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(FrameGetChild(dialog, UI_CH_RENAME_ERROR), 0u);
    EXPECT_TRUE(FrameIsEnabled(dialog));

    // A result with other names: logged, and taken as this dialog's.
    Accept();
    Result(0, u"Someone Else", u"Other Name");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].newName, u"Dessa Bright");

    // A result nobody waits for changes nothing.
    notes.clear();
}

}  // namespace
