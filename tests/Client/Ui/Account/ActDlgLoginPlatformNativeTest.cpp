// The platform's login dialog and its link dialog on the frame rig. The
// platform layer is stood in for (active, asking for links or not) and its
// ticket, login and link answers are the records the game client would post;
// the account login goes to a recording portal. The states follow the last
// login method, the player's choices and every answer as the player sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcPlatform.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActCtlLogin.h"
#include "Client/Ui/Account/ActDlgLogin.h"
#include "Client/Ui/Account/ActDlgLoginPlatformNative.h"
#include "Client/Ui/Account/ActTestInput.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/Text.h"
#include "support/CtlOwnerRig.h"
#include "../Controls/UiCtlPixelRig.h"

namespace {

TEST(ActPlatformRules, ADisplayNameHoldsThreeToTwentySevenCharacters) {
    const struct {
        size_t length;
        bool   valid;
    } rows[] = {{0, false}, {2, false}, {3, true}, {27, true}, {28, false}, {32, false}};
    for (const auto& r : rows)
        EXPECT_EQ(ActPlatformNameIsValid(std::u16string(r.length, u'n').c_str()), r.valid) << r.length;
}

std::vector<std::u16string> g_platformSignIns;

const GcPortalOps kPlatformPortal = {
    [](const char16_t account[], const char16_t[]) { g_platformSignIns.push_back(account); },
    [] {},
    [](const char16_t*) {},
    [] {},
    nullptr,
};

struct PlatformDone {
    uint32_t       linked;  // the link dialog's answer
    uint32_t       emailStatus, platform;
    std::u16string account;
};

class ActPlatformFrames : public CtlOwnerFixture {
protected:
    void SetUp() override {
        CtlOwnerFixture::SetUp();
        g_platformSignIns.clear();
        done.clear();
        onNote = [this](const FrameNotifyRecord& n) {
            if (n.notifyId != ACT_DLG_LOGIN_NOTIFY_DONE)
                return;
            PlatformDone d{uint32_t(n.wparam), 0, 0, {}};
            if (n.childCode == kDialog) {
                const auto* result = reinterpret_cast<const ActLoginResult*>(n.wparam);
                d                  = {0, result->emailStatus, result->platform, result->record->accountName};
            }
            done.push_back(d);
        };
        GcPlatformSetSavedLoginSupportedForTest(0);
        GcApiSetPortal(&kPlatformPortal);
    }
    void TearDown() override {
        FrameDestroy(owner);
        GcTransDestroyAll();
        GcApiSetPortal(nullptr);
        GcPlatformSetActiveForTest(0, 0);
        GcPlatformSetSavedLoginSupportedForTest(-1);
        CtlOwnerFixture::TearDown();
    }
    FrameId Open(uint32_t active, uint32_t linkRequired, int32_t lastMethod) {
        GcPlatformSetActiveForTest(active, linkRequired);
        PrefSetValue(42, lastMethod);
        if (dlg)
            FrameDestroy(dlg);
        dlg = FrameCreate(owner, 0, kDialog, ActDlgLoginPlatformNativeProc, 0, nullptr);
        rig->Step();
        return dlg;
    }
    int32_t     State() const { return FrameSendMsg(dlg, ACT_PLATFORM_MSG_GET_STATE, 0, 0); }
    FrameId     Form() const { return FrameGetChild(dlg, ACT_PLATFORM_STATE); }
    FrameId     Child(uint32_t code) const { return FrameGetChild(Form(), code); }
    static void Post(uint32_t code, uint32_t error) {
        uint32_t record[7] = {error};
        ActPost(code, record, sizeof(record));
    }
    static void Reply(uint32_t error) {
        GcLoginRecord rec{};
        rec.error = error;
        std::memcpy(rec.accountName, u"ann@example.com", 16 * sizeof(char16_t));
        ActPost(GC_RECORD_LOGIN, &rec, sizeof(rec));
    }
    // The platform account has no game account tied to it: the choice.
    void ToChoice() {
        Open(1, 0, 0);
        Post(GC_RECORD_STEAM_TICKET, 0);
        Reply(11);
        ASSERT_EQ(State(), ACT_PLATFORM_STATE_CHOOSE);
    }
    // A button's text is told by the width it measures, against a button of
    // the same kind showing the expected string.
    float Width(FrameId button) {
        rig->Step();
        return FrameMeasure(button, {1280, 720}).width;
    }
    float WidthOf(uint32_t stringId) {
        const FrameId shown =
            FrameCreate(owner, 0x640000, 99, UiCtlBtnProc, uintptr_t(TextEncodeString(stringId)), nullptr);
        const float width = Width(shown);
        FrameDestroy(shown);
        return width;
    }
    void ExpectPlatformButton(uint32_t kind, uint32_t notKind) {
        const float width = Width(Child(ACT_PLATFORM_CHOOSE_BTN_PLATFORM));
        EXPECT_FLOAT_EQ(width, WidthOf(GcPlatformGetText(kind)));
        EXPECT_NE(width, WidthOf(GcPlatformGetText(notKind)));
    }
    void Answer(FrameId box, bool tick) {
        ASSERT_NE(box, 0u);
        if (tick)
            CtlBtnClick(FrameGetChild(box, DLG_MSG_CODE_CHECK));
        CtlBtnClick(FrameGetChild(box, DLG_MSG_CODE_BTN_5));
    }

    static constexpr uint32_t kDialog = 11;
    std::vector<PlatformDone>         done;
    FrameId                   dlg = 0;
};

TEST_F(ActPlatformFrames, TheFirstStateFollowsThePlatformAndTheLastLoginMethod) {
    const struct {
        uint32_t active;
        int32_t  method;
        int32_t  state;
    } rows[] = {{0, 0, ACT_PLATFORM_STATE_EXISTING},
                {0, 2, ACT_PLATFORM_STATE_EXISTING},
                {1, 0, ACT_PLATFORM_STATE_TICKET},
                {1, 1, ACT_PLATFORM_STATE_EXISTING},
                {1, 2, ACT_PLATFORM_STATE_TICKET}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "active " << r.active << ", method " << r.method);
        Open(r.active, 0, r.method);
        EXPECT_EQ(State(), r.state);
        EXPECT_EQ(FrameGetChild(dlg, ACT_PLATFORM_PROGRESS) != 0, r.state == ACT_PLATFORM_STATE_TICKET);
        EXPECT_EQ(FrameIsShown(FrameGetChild(dlg, ACT_PLATFORM_HEADER)) != 0, r.state != ACT_PLATFORM_STATE_EXISTING);
    }
}

// Cancelling the account form forgets the account login, so the platform's
// ticket is tried again; a failed ticket shows its error over the form.
TEST_F(ActPlatformFrames, CancelTriesThePlatformAgainAndAFailedTicketLeadsBackToTheForm) {
    Open(1, 0, 1);
    ASSERT_EQ(State(), ACT_PLATFORM_STATE_EXISTING);
    CtlBtnClick(Child(ACT_PLATFORM_EXISTING_BTN_CANCEL));
    EXPECT_EQ(PrefGetValue(42), 0);
    EXPECT_EQ(State(), ACT_PLATFORM_STATE_TICKET);
    EXPECT_NE(FrameGetChild(dlg, ACT_PLATFORM_PROGRESS), 0u);
    Post(GC_RECORD_STEAM_TICKET, GC_ERROR_NO_STEAM);
    EXPECT_EQ(FrameGetChild(dlg, ACT_PLATFORM_PROGRESS), 0u);
    EXPECT_EQ(State(), ACT_PLATFORM_STATE_EXISTING);
    const FrameId box = FrameGetChild(dlg, ACT_PLATFORM_ERROR);
    ASSERT_NE(box, 0u) << "the ticket's error";
    FrameNotifyParent(box, 7, 0, 0);
    EXPECT_EQ(FrameGetChild(dlg, ACT_PLATFORM_ERROR), 0u);
    EXPECT_TRUE(FrameIsEnabled(Form()));
    // Cancelling the ticket's wait also goes to the form.
    CtlBtnClick(Child(ACT_PLATFORM_EXISTING_BTN_CANCEL));
    ASSERT_EQ(State(), ACT_PLATFORM_STATE_TICKET);
    FrameNotifyParent(FrameGetChild(dlg, ACT_PLATFORM_PROGRESS), 8, 0, 0);
    EXPECT_EQ(State(), ACT_PLATFORM_STATE_EXISTING);
    EXPECT_EQ(FrameGetChild(dlg, ACT_PLATFORM_PROGRESS), 0u);
    EXPECT_TRUE(done.empty());
}

// No game account tied (error 11): the choice; the platform account asks for
// a display name of 3 to 27 characters, and the tied account's login is a
// platform login the next start begins with.
TEST_F(ActPlatformFrames, AnUntiedPlatformAccountChoosesANameAndSignsIn) {
    ToChoice();
    EXPECT_TRUE(done.empty());
    ExpectPlatformButton(2, 9);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(dlg, ACT_PLATFORM_HEADER)));
    CtlBtnClick(Child(ACT_PLATFORM_CHOOSE_BTN_PLATFORM));
    ASSERT_EQ(State(), ACT_PLATFORM_STATE_NAME);
    const FrameId submit = Child(ACT_PLATFORM_NAME_BTN_SUBMIT);
    EXPECT_FALSE(FrameIsEnabled(submit));
    ActType(Child(ACT_PLATFORM_NAME_EDIT), u"Al");
    EXPECT_FALSE(FrameIsEnabled(submit)) << "two characters";
    ActType(Child(ACT_PLATFORM_NAME_EDIT), u"x");
    EXPECT_TRUE(FrameIsEnabled(submit));
    ActType(Child(ACT_PLATFORM_NAME_EDIT), std::u16string(25, u'y'));
    EXPECT_FALSE(FrameIsEnabled(submit)) << "28 characters";
    // Cancel goes back to the choice, whose platform button asks for the name
    // again.
    CtlBtnClick(Child(ACT_PLATFORM_NAME_BTN_CANCEL));
    ASSERT_EQ(State(), ACT_PLATFORM_STATE_CHOOSE);
    CtlBtnClick(Child(ACT_PLATFORM_CHOOSE_BTN_PLATFORM));
    ActType(Child(ACT_PLATFORM_NAME_EDIT), u"Alba");
    CtlBtnClick(Child(ACT_PLATFORM_NAME_BTN_SUBMIT));
    EXPECT_FALSE(FrameIsEnabled(Form())) << "the name is under way";
    Reply(0);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].platform, 1u);
    EXPECT_EQ(PrefGetValue(42), 2);
    EXPECT_TRUE(PrefGetFlag(104));
    EXPECT_TRUE(g_platformSignIns.empty()) << "no account login";
}

// A platform login through an existing tie is held, and the choice offers to
// go on with it; choosing the account login instead logs the platform out.
TEST_F(ActPlatformFrames, AHeldPlatformLoginIsContinuedOrDropped) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        done.clear();
        PrefSetFlag(104, 0);
        PrefSetFlag(96, 1);
        Open(1, 0, 0);
        Post(GC_RECORD_STEAM_TICKET, 0);
        ASSERT_EQ(State(), ACT_PLATFORM_STATE_PLATFORM);
        const uint32_t mail = 2;
        ActPost(GC_RECORD_ACCOUNT_KIND, &mail, sizeof(mail));
        Reply(0);
        ASSERT_EQ(State(), ACT_PLATFORM_STATE_CHOOSE);
        EXPECT_TRUE(done.empty());
        ExpectPlatformButton(9, 2);
        CtlBtnClick(Child(keep ? ACT_PLATFORM_CHOOSE_BTN_PLATFORM : ACT_PLATFORM_CHOOSE_BTN_EXISTING));
        if (keep) {
            ASSERT_EQ(done.size(), 1u);
            EXPECT_EQ(done[0].account, u"ann@example.com");
            EXPECT_EQ(done[0].emailStatus, 2u);
            EXPECT_EQ(done[0].platform, 1u);
            EXPECT_EQ(PrefGetValue(42), 2);
        } else {
            EXPECT_TRUE(done.empty());
            EXPECT_EQ(State(), ACT_PLATFORM_STATE_EXISTING);
        }
    }
}

// Without links asked for, the account login warns each time until the box is
// ticked; with links asked for it never warns, and a new tied account is
// confirmed first.
TEST_F(ActPlatformFrames, TheUnlinkedWarningShowsUntilItsBoxIsTicked) {
    for (const bool tick : {false, true}) {
        SCOPED_TRACE(tick);
        ToChoice();
        CtlBtnClick(Child(ACT_PLATFORM_CHOOSE_BTN_EXISTING));
        EXPECT_EQ(State(), ACT_PLATFORM_STATE_CHOOSE) << "nothing before the answer";
        Answer(Child(ACT_PLATFORM_CHOOSE_CONFIRM_UNLINKED), tick);
        EXPECT_EQ(State(), ACT_PLATFORM_STATE_EXISTING);
        EXPECT_EQ(PrefGetFlag(96) != 0, tick);
    }
    ToChoice();
    CtlBtnClick(Child(ACT_PLATFORM_CHOOSE_BTN_EXISTING));
    EXPECT_EQ(State(), ACT_PLATFORM_STATE_EXISTING) << "no warning once ticked";

    PrefSetFlag(96, 0);
    ToChoice();
    GcPlatformSetActiveForTest(1, 1);
    CtlBtnClick(Child(ACT_PLATFORM_CHOOSE_BTN_PLATFORM));
    EXPECT_EQ(State(), ACT_PLATFORM_STATE_CHOOSE) << "the creation is confirmed first";
    Answer(Child(ACT_PLATFORM_CHOOSE_CONFIRM_CREATE), false);
    EXPECT_EQ(State(), ACT_PLATFORM_STATE_NAME);
    CtlBtnClick(Child(ACT_PLATFORM_NAME_BTN_CANCEL));
    CtlBtnClick(Child(ACT_PLATFORM_CHOOSE_BTN_EXISTING));
    EXPECT_EQ(State(), ACT_PLATFORM_STATE_EXISTING) << "no warning while links are asked for";
}

// The account form signs in through the portal; a refusal shows its box and
// closing it gives the form back, a success is an account login.
TEST_F(ActPlatformFrames, TheAccountFormSignsInThroughThePortal) {
    PrefSetFlag(45, 1);
    Open(0, 0, 0);
    const FrameId page = ActLoginPage(Child(ACT_PLATFORM_EXISTING_PANEL));
    ActType(FrameGetChild(page, ACT_CTL_LOGIN_EDIT_ACCOUNT), u"ann@example.com");
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_PLATFORM_EXISTING_BTN_LOGIN)));
    ActType(FrameGetChild(page, ACT_CTL_LOGIN_EDIT_PASSWORD), u"secret");
    ASSERT_TRUE(FrameIsEnabled(Child(ACT_PLATFORM_EXISTING_BTN_LOGIN)));
    CtlBtnClick(Child(ACT_PLATFORM_EXISTING_BTN_LOGIN));
    ASSERT_EQ(g_platformSignIns.size(), 1u);
    EXPECT_EQ(g_platformSignIns[0], u"ann@example.com");
    EXPECT_FALSE(FrameIsEnabled(Form()));
    EXPECT_NE(FrameGetChild(dlg, ACT_PLATFORM_PROGRESS), 0u);
    Reply(GC_ERROR_NO_ACCOUNT);
    const FrameId box = FrameGetChild(dlg, ACT_PLATFORM_ERROR);
    ASSERT_NE(box, 0u);
    FrameNotifyParent(box, 7, 0, 0);
    EXPECT_TRUE(FrameIsEnabled(Form()));
    ActType(FrameGetChild(page, ACT_CTL_LOGIN_EDIT_PASSWORD), u"secret");
    CtlBtnClick(Child(ACT_PLATFORM_EXISTING_BTN_LOGIN));
    ASSERT_EQ(g_platformSignIns.size(), 2u);
    Reply(0);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].platform, 0u);
    EXPECT_EQ(PrefGetValue(42), 1);
    EXPECT_EQ(std::u16string(PrefGetString(0)), u"ann@example.com");
}

// The link dialog: linking waits for the answer with both buttons shut; a
// refused link shows its error and counts as not linked; declining is
// confirmed first.
TEST_F(ActPlatformFrames, TheLinkDialogAnswersLinkedOrNot) {
    const struct {
        uint32_t error;
        uint32_t linked;
    } rows[] = {{0, 1}, {GC_ERROR_STEAM_LINK, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.error);
        done.clear();
        const FrameId link = FrameCreate(owner, 0, 12, ActDlgPlatformAccountLinkProc, 0, nullptr);
        CtlBtnClick(FrameGetChild(link, ACT_PLATFORM_LINK_BTN_LINK));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(link, ACT_PLATFORM_LINK_BTN_LINK)));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(link, ACT_PLATFORM_LINK_BTN_DONT_LINK)));
        Post(GC_RECORD_STEAM_LINK, r.error);
        if (r.error) {
            EXPECT_TRUE(done.empty());
            const FrameId box = FrameGetChild(link, ACT_PLATFORM_LINK_ERROR);
            ASSERT_NE(box, 0u);
            FrameNotifyParent(box, 8, 0, 0);
        }
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].linked, r.linked);
        FrameDestroy(link);
    }
    done.clear();
    const FrameId link = FrameCreate(owner, 0, 12, ActDlgPlatformAccountLinkProc, 0, nullptr);
    CtlBtnClick(FrameGetChild(link, ACT_PLATFORM_LINK_BTN_DONT_LINK));
    EXPECT_TRUE(done.empty()) << "declining is confirmed first";
    Answer(FrameGetChild(link, ACT_PLATFORM_LINK_CONFIRM), false);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].linked, 0u);
}

// The dialog's states and the link dialog as drawn on llvmpipe with the
// content set's forms, strings and art, against their stored pictures (each
// also differs from another state's beyond the limits).
class ActPlatformPictures : public UiCtlPixelRig {
protected:
    void SetUp() override {
        UiCtlPixelRig::SetUp();
        ASSERT_TRUE(CtlRigLoadForms(m_rig->folder));
        // The platform's icon, a picture the set serves on request.
        ContentRng   rng(1);
        ContentBytes bytes;
        ContentWriteGameUiArt(rng, GcPlatformGetText(0), &bytes);
        HFile file = FileOpenId(GcPlatformGetText(0), FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(HandleRecOf(file));
        GcPlatformSetSavedLoginSupportedForTest(0);
    }
    void TearDown() override {
        GcTransDestroyAll();
        GcPlatformSetActiveForTest(0, 0);
        GcPlatformSetSavedLoginSupportedForTest(-1);
        UiCtlPixelRig::TearDown();
    }
    // Pixels of the frame's rectangle in the icon's colour.
    uint32_t IconPixels(const std::vector<uint32_t>& frame, FrameId f) const {
        const uint32_t  icon = ContentGameUiArtPictureColour(GcPlatformGetText(0));
        const FrameRect r    = FrameGetOuterRect(f);
        uint32_t        n    = 0;
        for (uint32_t y = uint32_t(r.bottom); y < uint32_t(r.top); ++y)
            for (uint32_t x = uint32_t(r.left); x < uint32_t(r.right); ++x)
                n += bool(IsColour(At(frame, float(x), float(y)), icon));
        return n;
    }
    std::vector<uint32_t> Shot(FrameId f) {
        FrameSetRect(f, {490, 210}, {300, 300});
        return m_rig->SettledFrame();
    }
};

TEST_F(ActPlatformPictures, TheAccountFormTheChoiceTheNameAndTheLinkDialog) {
    const FrameId account = Make(ActDlgLoginPlatformNativeProc, 490, 210, 300, 300);
    ASSERT_EQ(FrameSendMsg(account, ACT_PLATFORM_MSG_GET_STATE, 0, 0), ACT_PLATFORM_STATE_EXISTING);
    const std::vector<uint32_t> form = Shot(account);
    FrameDestroy(account);

    GcPlatformSetActiveForTest(1, 0);
    const FrameId dlg = Make(ActDlgLoginPlatformNativeProc, 490, 210, 300, 300);
    uint32_t      ticket = 0;
    ActPost(GC_RECORD_STEAM_TICKET, &ticket, sizeof(ticket));
    GcLoginRecord untied{};
    untied.error = 11;
    ActPost(GC_RECORD_LOGIN, &untied, sizeof(untied));
    ASSERT_EQ(FrameSendMsg(dlg, ACT_PLATFORM_MSG_GET_STATE, 0, 0), ACT_PLATFORM_STATE_CHOOSE);
    const std::vector<uint32_t> choice = Shot(dlg);
    // The icon stands at the left end of the platform button only.
    const FrameId  frame = FrameGetChild(dlg, ACT_PLATFORM_STATE);
    EXPECT_GT(IconPixels(choice, FrameGetChild(frame, ACT_PLATFORM_CHOOSE_BTN_PLATFORM)), 100u);
    EXPECT_EQ(IconPixels(choice, FrameGetChild(frame, ACT_PLATFORM_CHOOSE_BTN_EXISTING)), 0u);
    CtlBtnClick(FrameGetChild(FrameGetChild(dlg, ACT_PLATFORM_STATE), ACT_PLATFORM_CHOOSE_BTN_PLATFORM));
    ASSERT_EQ(FrameSendMsg(dlg, ACT_PLATFORM_MSG_GET_STATE, 0, 0), ACT_PLATFORM_STATE_NAME);
    ActType(FrameGetChild(FrameGetChild(dlg, ACT_PLATFORM_STATE), ACT_PLATFORM_NAME_EDIT), u"Alba");
    const std::vector<uint32_t> name = Shot(dlg);
    FrameDestroy(dlg);

    const FrameId               link  = Make(ActDlgPlatformAccountLinkProc, 440, 210, 400, 300);
    const std::vector<uint32_t> offer = m_rig->SettledFrame();
    EXPECT_GT(IconPixels(offer, FrameGetChild(link, ACT_PLATFORM_LINK_ICON)), 100u);
    FrameDestroy(link);

    Compare("PlatformAccount", form, "PlatformChoice");
    Compare("PlatformChoice", choice, "PlatformName");
    Compare("PlatformName", name, "PlatformAccount");
    Compare("PlatformLink", offer, "PlatformChoice");
}

}  // namespace
