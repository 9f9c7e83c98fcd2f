// The re-authentication prompt on the frame rig: its button opens the error
// dialogs' re-authentication frame and stays disabled while it is open; the
// sign-in dialog's cancel (its notification 8) enables it again, its success
// (7) leaves it disabled.
#include <gtest/gtest.h>

#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Account/ActDlgAuth.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiReauth.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlRig.h"

namespace {

// The sign-in dialog reads the stored character name.
class UiReauthTest : public PrefFixture {};

TEST_F(UiReauthTest, TheButtonWaitsForTheSignInToBeDismissed) {
    CtlRig rig;
    ASSERT_TRUE(rig.Ready());
    struct Row {
        const char* name;
        uint32_t    answer;  // of the sign-in dialog
        bool        enabledAfter;
    };
    for (const Row& r : {Row{"cancelled", 8, true}, Row{"signed in", 7, false}}) {
        SCOPED_TRACE(r.name);
        const FrameId panel = FrameCreate(0, 0, 3, UiReauthProc, 0, nullptr);
        FrameSetRect(panel, {100, 100}, {400, 200});
        rig.Step();
        const FrameId button = FrameGetChild(panel, UI_REAUTH_CHILD_BUTTON);
        EXPECT_TRUE(FrameIsEnabled(button));
        CtlBtnClick(button);
        EXPECT_FALSE(FrameIsEnabled(button));
        const FrameId frame = FrameGetChild(panel, UI_REAUTH_CHILD_FRAME);
        ASSERT_NE(frame, 0u);
        EXPECT_TRUE(FrameHasClass(frame, UiErrorReauthProc));
        const FrameId dialog = FrameGetChild(frame, 0);
        ASSERT_NE(dialog, 0u);
        EXPECT_TRUE(FrameHasClass(dialog, ActDlgAuthProc));
        CtlBtnClick(button);  // disabled: no second frame
        EXPECT_EQ(FrameGetChild(panel, UI_REAUTH_CHILD_FRAME), frame);
        rig.Step();
        FrameNotifyParent(dialog, r.answer, 0, 0);
        rig.Step();
        EXPECT_EQ(FrameIsEnabled(button), r.enabledAfter);
        EXPECT_EQ(FrameGetChild(panel, UI_REAUTH_CHILD_FRAME), 0u);
        FrameDestroy(panel);
    }
}

}  // namespace
