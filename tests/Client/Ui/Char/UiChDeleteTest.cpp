// The delete confirmation on the frame rig: Delete stays disabled until the
// typed text normalises to the name, and the dialog confirms with the name
// or cancels, then goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Ui/Char/UiChDelete.h"
#include "Client/Ui/Char/UiChOwnerFixture.h"
#include "Engine/Controls/Ctl.h"

namespace {

struct DeleteNote {
    uint32_t       id;
    std::u16string name;
};

class UiChDeleteFrames : public UiChOwnerFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartOwner(Owner));
        notes.clear();
    }
    void TearDown() override {
        StopOwner();
        PrefFixture::TearDown();
    }
    static int32_t Owner(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
            const auto* rec = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (rec->notifyId >= FRAME_NOTIFY_EX)
                notes.push_back({rec->notifyId, rec->notifyId == FRAME_NOTIFY_EX && rec->wparam
                                                    ? reinterpret_cast<const char16_t*>(rec->wparam)
                                                    : u""});
        }
        return FrameDefProc(hdr, wparam, lparam);
    }
    // As the selection screen opens it.
    FrameId Open() {
        const FrameId dialog =
            FrameCreate(owner, 48, 15, UiChDeleteProc, reinterpret_cast<uintptr_t>(u"Ayla Stormborn"), nullptr);
        FrameShow(dialog, 1);
        return dialog;
    }
    void Type(FrameId dialog, const char16_t text[]) {
        const FrameId edit = FrameGetChild(dialog, UI_CH_DELETE_EDIT);
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, FRAME_NOTIFY_EX, 0, 0);
    }
    static inline std::vector<DeleteNote> notes;
};

TEST_F(UiChDeleteFrames, TypedNameEnablesDeleteAndConfirmsWithTheName) {
    const FrameId dialog = Open();
    rig->Step();
    const FrameId ok = FrameGetChild(dialog, UI_CH_DELETE_OK);
    ASSERT_NE(ok, 0u);
    EXPECT_FALSE(FrameIsEnabled(ok)) << "disabled at creation";

    const struct {
        const char16_t* typed;
        bool            enabled;
    } steps[] = {
        {u"ayla", false},
        {u"  ayla    stormborn ", true},
        {u"Ayla Stormborne", false},
        {u"AYLA STORMBORN", true},
    };
    for (const auto& s : steps) {
        Type(dialog, s.typed);
        EXPECT_EQ(FrameIsEnabled(ok), s.enabled) << std::u16string(s.typed).size();
    }
    FrameNotifyParent(ok, FRAME_NOTIFY_EX, 0, 0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, uint32_t(FRAME_NOTIFY_EX));
    EXPECT_EQ(notes[0].name, u"Ayla Stormborn");
    rig->Step();
    EXPECT_EQ(FrameGetChild(owner, 15), 0u) << "the dialog goes after confirming";
}

TEST_F(UiChDeleteFrames, CancelNotifiesEightAndGoes) {
    const FrameId dialog = Open();
    rig->Step();
    FrameNotifyParent(FrameGetChild(dialog, UI_CH_DELETE_CANCEL), FRAME_NOTIFY_EX, 0, 0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, uint32_t(FRAME_NOTIFY_EX + 1));
    rig->Step();
    EXPECT_EQ(FrameGetChild(owner, 15), 0u);
}

}  // namespace

namespace {

// Laid out as a person sees it: the prompt over the edit box over the two
// buttons, Cancel left of Delete in one row, each at least 120 wide, all
// inside a dialog at least 300 wide (before, every child sat on the
// dialog's centre at no size and no click reached a button).
TEST_F(UiChDeleteFrames, ThePromptTheEditBoxAndTheButtonsStandOneUnderAnother) {
    const FrameId dialog = Open();
    rig->Step();
    rig->Step();
    const FrameRect d = FrameGetOuterRect(dialog);
    EXPECT_GE(d.right - d.left, 300.0f);
    const FrameRect text   = FrameGetOuterRect(FrameGetChild(dialog, UI_CH_DELETE_TEXT));
    const FrameRect edit   = FrameGetOuterRect(FrameGetChild(dialog, UI_CH_DELETE_EDIT));
    const FrameRect cancel = FrameGetOuterRect(FrameGetChild(dialog, UI_CH_DELETE_CANCEL));
    const FrameRect ok     = FrameGetOuterRect(FrameGetChild(dialog, UI_CH_DELETE_OK));
    for (const FrameRect& r : {text, edit, cancel, ok}) {
        EXPECT_GT(r.right - r.left, 0.0f);
        EXPECT_GT(r.top - r.bottom, 0.0f);
        EXPECT_GE(r.left, d.left);
        EXPECT_LE(r.right, d.right);
        EXPECT_GE(r.bottom, d.bottom);
        EXPECT_LE(r.top, d.top);
    }
    // Frame y grows upward.
    EXPECT_GE(text.bottom, edit.top);
    EXPECT_GE(edit.bottom, cancel.top);
    EXPECT_EQ(cancel.bottom, ok.bottom);
    EXPECT_LE(cancel.right, ok.left);
    EXPECT_GE(cancel.right - cancel.left, 120.0f);
    EXPECT_GE(ok.right - ok.left, 120.0f);
}

}  // namespace
