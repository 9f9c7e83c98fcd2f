// The re-authentication dialog on the frame rig: the current account fixed
// in its login panel, the sign-in handed to the portal with the typed
// password and no character, and each reply's ending (signed in, cancelled,
// refused with its message, which gives the dialog back when it closes).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Ui/Account/ActCtlLogin.h"
#include "Client/Ui/Account/ActDlgAuth.h"
#include "Client/Ui/Account/ActTestInput.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlOwnerRig.h"

namespace {

struct AuSignIn {
    std::u16string account, password;
};
// Global because the portal's callbacks are lambdas without captures and can reach nothing in the
// fixture.
std::vector<AuSignIn> g_auSignIns;

// Only the sign-in entry records anything, copying both strings; the other entries do nothing.
const GcPortalOps kAuPortal = {
    [](const char16_t account[], const char16_t password[]) { g_auSignIns.push_back({account, password}); },
    [] {}, [](const char16_t*) {}, [] {}, [](const char16_t*, bool) {},
};

class ActDlgAuthFrames : public CtlOwnerFixture {
protected:
    void SetUp() override {
        CtlOwnerFixture::SetUp();
        g_auSignIns.clear();
        GcApiSetPortal(&kAuPortal);
        const char16_t account[] = u"ann@example.com";
        // The dialog takes its account from the session, so the name must be in place before the
        // dialog is created. The size includes the terminator: 15 characters and a zero make 32
        // bytes.
        std::memcpy(GcSessionGet().accountName, account, sizeof(account));
        dlg = FrameCreate(owner, 0, 2, ActDlgAuthProc, 0, nullptr);
        rig->Step();
    }
    void TearDown() override {
        FrameDestroy(dlg);
        // The session and the portal outlive the fixture, so both are reset once the dialog is
        // gone.
        GcSessionGet().accountName[0] = 0;
        GcApiSetPortal(nullptr);
        CtlOwnerFixture::TearDown();
    }
    FrameId Page() const { return ActLoginPage(FrameGetChild(dlg, ACT_DLG_AUTH_LOGIN)); }
    bool    LoginEnabled() const { return FrameIsEnabled(FrameGetChild(dlg, ACT_DLG_AUTH_BTN_LOGIN)); }
    void    SignIn(std::u16string_view password) {
        ActType(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_PASSWORD), password);
        rig->Step();
        CtlBtnClick(FrameGetChild(dlg, ACT_DLG_AUTH_BTN_LOGIN));
    }
    static void Reply(uint32_t error) {
        GcLoginRecord rec{};
        rec.error = error;
        ActPost(GC_RECORD_LOGIN, &rec, sizeof(rec));
    }
    FrameId dlg = 0;
};

TEST_F(ActDlgAuthFrames, TheCurrentAccountSignsInAgainWithTheTypedPassword) {
    char16_t shown[ACT_ACCOUNT_CHARS] = {};
    CtlEditGetText(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_ACCOUNT), ACT_ACCOUNT_CHARS, shown);
    EXPECT_EQ(std::u16string(shown), u"ann@example.com");
    EXPECT_FALSE(LoginEnabled()) << "no password yet";
    SignIn(u"secret7");
    ASSERT_EQ(g_auSignIns.size(), 1u);
    EXPECT_EQ(g_auSignIns[0].account, u"ann@example.com");
    EXPECT_EQ(g_auSignIns[0].password, u"secret7");
    EXPECT_NE(FrameGetChild(dlg, ACT_DLG_AUTH_PROGRESS), 0u);
    // Between the click and the reply the dialog is disabled, so a second sign-in cannot be
    // started from it.
    EXPECT_FALSE(FrameIsEnabled(dlg));
    Reply(0);
    EXPECT_EQ(FrameGetChild(dlg, ACT_DLG_AUTH_PROGRESS), 0u);
    EXPECT_EQ(notes, std::vector<uint32_t>{ACT_DLG_AUTH_NOTIFY_DONE});
}

TEST_F(ActDlgAuthFrames, EachRefusalShowsItsMessageAndClosingItGivesTheDialogBack) {
    const struct {
        // Errors 11 and 3039 have boxes of their own, 8 and 42 share the general one, and 1 opens
        // none, which box 0 stands for.
        uint32_t error, box;
    } rows[] = {{11, ACT_DLG_AUTH_ERROR_11}, {3039, ACT_DLG_AUTH_ERROR_247}, {8, ACT_DLG_AUTH_ERROR},
                {42, ACT_DLG_AUTH_ERROR},    {1, 0}};
    // All rows use the same dialog, so each one also depends on the previous row having left it
    // enabled.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.error);
        notes.clear();
        SignIn(u"x");
        ASSERT_FALSE(FrameIsEnabled(dlg));
        Reply(r.error);
        rig->Step();
        EXPECT_EQ(FrameGetChild(dlg, ACT_DLG_AUTH_PROGRESS), 0u);
        EXPECT_TRUE(notes.empty()) << "a refusal does not end the dialog";
        for (uint32_t code : {ACT_DLG_AUTH_ERROR_11, ACT_DLG_AUTH_ERROR_247, ACT_DLG_AUTH_ERROR})
            EXPECT_EQ(FrameGetChild(dlg, code) != 0, code == r.box) << code;
        if (r.box) {
            EXPECT_FALSE(FrameIsEnabled(dlg)) << "disabled while its message is open";
            // Acts as the message box reporting to its parent that it was closed, upon which the
            // dialog removes it.
            FrameNotifyParent(FrameGetChild(dlg, r.box), 7, 0, 0);
            rig->Step();
            EXPECT_EQ(FrameGetChild(dlg, r.box), 0u);
        }
        // For error 1 there was no box to close, so here the reply alone must have enabled the
        // dialog.
        EXPECT_TRUE(FrameIsEnabled(dlg));
    }
}

TEST_F(ActDlgAuthFrames, CancelAnswersEightAndSendsNothing) {
    CtlBtnClick(FrameGetChild(dlg, ACT_DLG_AUTH_BTN_CANCEL));
    EXPECT_EQ(notes, std::vector<uint32_t>{ACT_DLG_AUTH_NOTIFY_CANCEL});
    EXPECT_TRUE(g_auSignIns.empty());
}

}  // namespace
