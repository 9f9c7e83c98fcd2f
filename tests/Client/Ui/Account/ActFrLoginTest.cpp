// The login screen: its rules (logo by language, default territory, when the
// agreement shows, the agreement file by territory and language) as tables,
// and the screen on the frame rig with a recording portal: a login walks the
// credential step, the agreement and only then tells the pre-game screen;
// a declined agreement logs out and returns to the login dialog.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcPlatform.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Account/ActCtlChangeEmail.h"
#include "Client/Ui/Account/ActCtlLogin.h"
#include "Client/Ui/Account/ActDlgAuthCode.h"
#include "Client/Ui/Account/ActDlgChooseAcct.h"
#include "Client/Ui/Account/ActDlgEula.h"
#include "Client/Ui/Account/ActDlgLogin.h"
#include "Client/Ui/Account/ActDlgLoginPlatformNative.h"
#include "Client/Ui/Account/ActDlgValidationError.h"
#include "Client/Ui/Account/ActFrLogin.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/Text.h"
#include "Base/Rtl/Prop.h"
#include "content/ContentEula.h"
#include "Client/Ui/Account/ActTestInput.h"
#include "support/ArchiveFiles.h"
#include "support/PixelReference.h"
#include "content/ContentGameUiArt.h"
#include "Engine/Gr/GrFont/GrFont.h"
#include "content/ContentStrings.h"
#include "Client/Const/ConstManifest.h"
#include "Base/Os/OsSysInfo.h"
#include "support/CtlRig.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

TEST(ActFrLoginRules, LogoByLanguage) {
    struct Row {
        uint32_t text, system, file;
        float    offset;
    } rows[] = {{0, 0, 382140, 33}, {6, 0, 164309, 0}, {0, 6, 164309, 0}, {7, 0, 199311, 26},
                {3, 7, 199311, 26}, {6, 7, 164309, 0}, {8, 3, 382140, 33}};
    for (const Row& r : rows) {
        const ActFrLoginLogo logo = ActFrLoginGetLogo(r.text, r.system);
        EXPECT_EQ(logo.fileId, r.file) << r.text << " " << r.system;
        EXPECT_EQ(logo.offset, r.offset);
    }
    EXPECT_EQ(ActFrLoginDefaultTerritory(82), 1);
    EXPECT_EQ(ActFrLoginDefaultTerritory(1), 0);
    EXPECT_EQ(ActFrLoginDefaultTerritory(49), 0);
}

TEST(ActFrLoginRules, TheAgreementShowsForAnOlderVersionOfAKnownTerritory) {
    struct Row {
        int32_t  home;
        uint8_t  accepted;
        bool     shown;
        uint32_t version;
    } rows[] = {{0, 25, false, 25}, {0, 24, true, 25}, {6, 0, true, 25}, {-1, 0, false, 0},
                {7, 0, false, 0},   {255, 0, false, 0}};
    for (const Row& r : rows) {
        uint32_t version = 99;
        EXPECT_EQ(ActFrLoginNeedsEula(r.home, r.accepted, &version), r.shown) << r.home;
        EXPECT_EQ(version, r.version);
    }
}

TEST(ActFrLoginRules, TheAgreementFileOfATerritoryAndLanguage) {
    uint32_t file = 0, version = 0, file0 = 0;
    ASSERT_TRUE(ActDlgEulaFile(0, 0, &file0, &version));
    EXPECT_EQ(version, 25u);
    EXPECT_TRUE(ActDlgEulaFile(0, 11, &file, &version));
    EXPECT_EQ(file, file0) << "a language past the row's eleven takes language 0's";
    EXPECT_TRUE(ActDlgEulaFile(3, 40, &file, &version));
    EXPECT_FALSE(ActDlgEulaFile(7, 0, &file, &version)) << "no row: refused, not asserted";
    EXPECT_EQ(file, 0u);
}

std::vector<std::u16string> g_screenSignIns;
std::vector<std::u16string> g_screenTokens;  // the aliases whose game token was asked for
std::vector<std::u16string> g_screenCodes;

const GcPortalOps kScreenPortal = {
    [](const char16_t account[], const char16_t*) { g_screenSignIns.push_back(account); },
    [] {},
    [](const char16_t alias[]) { g_screenTokens.push_back(alias); },
    [] {},
    [](const char16_t otp[], bool) { g_screenCodes.push_back(otp); },
};

struct ScreenNote {
    uint32_t      id;
    GcLoginRecord record;
};

class ActFrLoginFrames : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        host = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, Host, 0, nullptr);
        notes.clear();
        g_screenSignIns.clear();
        g_screenTokens.clear();
        g_screenCodes.clear();
        GcPlatformSetSavedLoginSupportedForTest(0);
        GcApiSetPortal(&kScreenPortal);
        archive = ArchiveOpenDefault(folder.PathW("Kv.dat"), PropContextGet());
        for (uint32_t i = 0; i < CONTENT_EULA_FILES; ++i) {
            ContentRng   rng(1);
            ContentBytes bytes;
            ContentWriteEula(rng, i, &bytes);
            ArchiveStoreId(CONTENT_EULA_FIRST + i, bytes);
        }
        screen = FrameCreate(host, FRAME_STYLE_FILL_PARENT, 1, ActFrLoginProc, 0, nullptr);
        rig->Step();
    }
    void TearDown() override {
        FrameDestroy(host);
        // A test's forms must not place the next test's frames.
        FrameFormsReset();
        rig.reset();
        ArchiveCloseDefault(archive, PropContextGet());
        // Requests the screen sent wait for a connection these tests never open:
        // the next test (or the program's exit) must not find them.
        GcTransDestroyAll();
        GcApiSetPortal(nullptr);
        GcPlatformSetSavedLoginSupportedForTest(-1);
        GcPlatformSetActiveForTest(0, 0);
        PrefFixture::TearDown();
    }
    static int32_t Host(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
            const auto* rec = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (rec->childCode == 1 && rec->notifyId >= FRAME_NOTIFY_EX) {
                ScreenNote note{rec->notifyId, {}};
                if (rec->notifyId == ACT_FR_LOGIN_NOTIFY_DONE)
                    note.record = *reinterpret_cast<const GcLoginRecord*>(rec->wparam);
                notes.push_back(note);
            }
        }
        return FrameDefProc(hdr, wparam, lparam);
    }
    FrameId Login() const { return FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_LOGIN); }
    FrameId Eula() const { return FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_EULA); }
    FrameId Page() const { return ActLoginPage(FrameGetChild(Login(), ACT_DLG_LOGIN_PANEL)); }
    // A sign-in the portal answers by asking for a code: the code dialog.
    FrameId SignInToTheCodeDialog() {
        ActType(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_ACCOUNT), u"ann@example.com");
        ActType(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_PASSWORD), u"secret");
        CtlBtnClick(FrameGetChild(Login(), ACT_DLG_LOGIN_BTN_LOGIN));
        const uint32_t kind = 1;
        ActPost(GC_RECORD_SECOND_FACTOR, &kind, sizeof(kind));
        rig->SettledFrame();
        return FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_AUTH_CODE);
    }
    void SignIn(uint8_t acceptedVersion, uint32_t mailStatus = 0) {
        ActType(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_ACCOUNT), u"ann@example.com");
        ActType(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_PASSWORD), u"secret");
        CtlBtnClick(FrameGetChild(Login(), ACT_DLG_LOGIN_BTN_LOGIN));
        ASSERT_EQ(g_screenSignIns.size(), 1u);
        ActPost(GC_RECORD_ACCOUNT_KIND, &mailStatus, sizeof(mailStatus));
        GcLoginRecord rec{};
        std::memcpy(rec.accountName, u"ann@example.com", 15 * 2);
        rec.loginByte = acceptedVersion;
        ActPost(GC_RECORD_LOGIN, &rec, sizeof(rec));
    }
    static void Answer(uint32_t code, uint32_t error) { ActPost(code, &error, sizeof(error)); }

    static inline std::vector<ScreenNote> notes;
    TempFolder              folder;
    HArchive                archive = nullptr;
    std::unique_ptr<CtlRig> rig;
    FrameId                 host = 0, screen = 0;
};

TEST_F(ActFrLoginFrames, ALoginWaitsForTheCredentialStepThenHandsTheRecordUp) {
    ASSERT_NE(Login(), 0u);
    EXPECT_NE(FrameGetChild(screen, ACT_FR_LOGIN_MOTD), 0u);
    EXPECT_NE(FrameGetChild(screen, ACT_FR_LOGIN_OPTIONS), 0u);
    SignIn(25);
    EXPECT_TRUE(notes.empty()) << "the forgotten credential is answered first";
    Answer(GC_RECORD_SAVED_LOGIN_DELETE, 0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, ACT_FR_LOGIN_NOTIFY_DONE);
    EXPECT_EQ(std::u16string(notes[0].record.accountName), u"ann@example.com");
    EXPECT_FALSE(FrameIsEnabled(screen));
    EXPECT_EQ(Eula(), 0u);
}

// While the platform layer runs, its login dialog stands in for the account
// login, and a login it did not link is offered the link before the end.
TEST_F(ActFrLoginFrames, OnThePlatformItsDialogSignsInAndTheLinkIsOfferedLast) {
    GcPlatformSetActiveForTest(1, 1);
    PrefSetValue(42, 1);  // the account form first
    FrameDestroy(screen);
    screen = FrameCreate(host, FRAME_STYLE_FILL_PARENT, 1, ActFrLoginProc, 0, nullptr);
    rig->Step();
    ASSERT_EQ(FrameSendMsg(Login(), ACT_PLATFORM_MSG_GET_STATE, 0, 0), ACT_PLATFORM_STATE_EXISTING);
    const FrameId form = FrameGetChild(Login(), ACT_PLATFORM_STATE);
    const FrameId page = ActLoginPage(FrameGetChild(form, ACT_PLATFORM_EXISTING_PANEL));
    ActType(FrameGetChild(page, ACT_CTL_LOGIN_EDIT_ACCOUNT), u"ann@example.com");
    ActType(FrameGetChild(page, ACT_CTL_LOGIN_EDIT_PASSWORD), u"secret");
    CtlBtnClick(FrameGetChild(form, ACT_PLATFORM_EXISTING_BTN_LOGIN));
    ASSERT_EQ(g_screenSignIns.size(), 1u);
    GcLoginRecord rec{};
    std::memcpy(rec.accountName, u"ann@example.com", 15 * 2);
    rec.loginByte = 25;
    ActPost(GC_RECORD_LOGIN, &rec, sizeof(rec));
    Answer(GC_RECORD_SAVED_LOGIN_DELETE, 0);
    const FrameId link = FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_ACCOUNT_LINK);
    ASSERT_NE(link, 0u) << "the link is offered";
    EXPECT_TRUE(notes.empty());
    EXPECT_FALSE(FrameIsShown(Login()));
    CtlBtnClick(FrameGetChild(link, ACT_PLATFORM_LINK_BTN_DONT_LINK));
    CtlBtnClick(FrameGetChild(FrameGetChild(link, ACT_PLATFORM_LINK_CONFIRM), DLG_MSG_CODE_BTN_5));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, ACT_FR_LOGIN_NOTIFY_DONE);
}

TEST_F(ActFrLoginFrames, AFailedCredentialWriteClearsSavePasswordAndGoesOn) {
    PrefSetFlag(95, 1);
    SignIn(25);
    EXPECT_FALSE(FrameIsShown(Login())) << "hidden while the store writes";
    EXPECT_TRUE(notes.empty());
    LogCapture log;
    Answer(GC_RECORD_SAVED_LOGIN_WRITE, GC_ERROR_SAVE_FAILED);
    EXPECT_EQ(PrefGetFlag(95), 0u);
    EXPECT_EQ(log.Count(u"Failed to store credentials, resetting save password flag"), 1u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, ACT_FR_LOGIN_NOTIFY_DONE);
}

TEST_F(ActFrLoginFrames, AnOlderAgreementIsShownAndDecliningReturnsToTheLoginDialog) {
    SignIn(24);
    Answer(GC_RECORD_SAVED_LOGIN_DELETE, 0);
    ASSERT_NE(Eula(), 0u);
    EXPECT_FALSE(FrameIsShown(Login()));
    EXPECT_TRUE(notes.empty());
    uint32_t        chars = 0;
    const char16_t* text  = ActDlgEulaGetText(Eula(), &chars);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, 27), u"USER AGREEMENT (version 25)") << "English, without its byte-order mark";
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(Eula(), ACT_DLG_EULA_ACCEPT)));
    // Without the content set's form the test places the dialog and its view.
    FrameSetRect(Eula(), {100, 100}, {600, 400});
    FrameSetRect(FrameGetChild(Eula(), ACT_DLG_EULA_TEXT), {10, 60}, {560, 300});
    for (int i = 0; i < 4; ++i)
        rig->Step();
    const FrameId page = CtlViewGetPageFrame(FrameGetChild(Eula(), ACT_DLG_EULA_TEXT));
    EXPECT_FALSE(CtlFrameListIsEmpty(page)) << "one item per measured line";
    // Measured at the view's width, not before the view had one (then
    // every character stood on a line of its own).
    uint32_t items = 0;
    while (CtlFrameListGetItemFrameId(page, items))
        ++items;
    EXPECT_LT(items, chars / 8) << "lines of many characters";
    // A language change empties the lines before the text goes, then reads
    // the German file.
    rig->Language(3);
    rig->Step();
    rig->Step();
    text = ActDlgEulaGetText(Eula(), &chars);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, 20), u"NUTZUNGSVEREINBARUNG");
    EXPECT_FALSE(CtlFrameListIsEmpty(CtlViewGetPageFrame(FrameGetChild(Eula(), ACT_DLG_EULA_TEXT))));
    rig->Language(0);
    CtlBtnClick(FrameGetChild(Eula(), ACT_DLG_EULA_DECLINE));
    rig->Step();
    EXPECT_EQ(Eula(), 0u);
    EXPECT_TRUE(FrameIsShown(Login()));
    EXPECT_TRUE(FrameIsEnabled(Login()));
    EXPECT_TRUE(notes.empty());
    // The fields the sign-in disabled can be edited again; the password it
    // used is gone, the account kept.
    const FrameId panel = FrameGetChild(Login(), ACT_DLG_LOGIN_PANEL);
    EXPECT_TRUE(FrameIsEnabled(panel));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_ACCOUNT)));
    ActCredentials cred;
    FrameSendMsg(panel, ACT_CTL_LOGIN_MSG_CREDENTIALS, reinterpret_cast<uintptr_t>(&cred), 0);
    EXPECT_EQ(std::u16string(cred.account), u"ann@example.com");
    EXPECT_EQ(cred.password[0], u'\0');
}

TEST_F(ActFrLoginFrames, AcceptingTheAgreementFinishesTheLogin) {
    SignIn(24);
    Answer(GC_RECORD_SAVED_LOGIN_DELETE, 0);
    ASSERT_NE(Eula(), 0u);
    CtlBtnClick(FrameGetChild(Eula(), ACT_DLG_EULA_ACCEPT));
    rig->Step();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, ACT_FR_LOGIN_NOTIFY_DONE);
    EXPECT_EQ(Eula(), 0u);
}

TEST_F(ActFrLoginFrames, GoingOnWithoutValidationFinishesTheLoginWithoutWritingTheCredential) {
    PrefSetFlag(95, 1);
    SignIn(25, 2);
    const FrameId dlg = FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_VALIDATION_ERROR);
    ASSERT_NE(dlg, 0u);
    EXPECT_FALSE(FrameIsShown(Login()));
    EXPECT_TRUE(notes.empty());
    FrameNotifyParent(FrameGetChild(dlg, ACT_VALIDATION_TXT_GO_ON), 8, 1, 0);
    rig->Step();
    EXPECT_EQ(FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_VALIDATION_ERROR), 0u);
    ASSERT_EQ(notes.size(), 1u) << "on to the agreement check, which this version passes";
    EXPECT_EQ(notes[0].id, ACT_FR_LOGIN_NOTIFY_DONE);
}

TEST_F(ActFrLoginFrames, LoggingOutFromTheValidationQuestionReturnsToTheLoginDialog) {
    SignIn(25, 3);
    const FrameId dlg = FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_VALIDATION_ERROR);
    ASSERT_NE(dlg, 0u);
    CtlBtnClick(FrameGetChild(dlg, ACT_VALIDATION_BTN_LOG_OUT));
    rig->Step();
    EXPECT_EQ(FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_VALIDATION_ERROR), 0u);
    EXPECT_TRUE(FrameIsShown(Login()));
    EXPECT_TRUE(notes.empty());
}

TEST_F(ActFrLoginFrames, TheValidationMailSentAgainIsShownWithTheAccountName) {
    SignIn(25, 3);
    const FrameId dlg = FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_VALIDATION_ERROR);
    ASSERT_NE(dlg, 0u);
    FrameNotifyParent(FrameGetChild(dlg, ACT_VALIDATION_TXT_RESEND), 8, 1, 0);
    EXPECT_FALSE(FrameIsEnabled(dlg)) << "waiting for the mail";
    const uint32_t sent = 0;
    ActPost(GC_RECORD_RESEND_EMAIL, &sent, sizeof(sent));
    rig->Step();
    EXPECT_EQ(FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_VALIDATION_ERROR), 0u);
    EXPECT_TRUE(FrameIsShown(Login()));
    EXPECT_NE(FrameGetChild(screen, ACT_FR_LOGIN_MESSAGE), 0u) << "the mail-sent message";
    EXPECT_TRUE(notes.empty());
    FrameNotifyParent(FrameGetChild(screen, ACT_FR_LOGIN_MESSAGE), 7, 0, 0);
    rig->Step();
    ASSERT_EQ(notes.size(), 1u) << "closing the message goes on to the agreement check";
    EXPECT_EQ(notes[0].id, ACT_FR_LOGIN_NOTIFY_DONE);
}

TEST_F(ActFrLoginFrames, TheNewAddressIsCheckedBeforeAnythingIsSentAndAChangeLogsOut) {
    SignIn(25, 2);
    StrCopy(GcSessionGet().accountName, u"ann@example.com", GC_ACCOUNT_NAME_CHARS);
    const FrameId val = FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_VALIDATION_ERROR);
    ASSERT_NE(val, 0u);
    FrameNotifyParent(FrameGetChild(val, ACT_VALIDATION_TXT_CHANGE), 8, 1, 0);
    rig->Step();
    const FrameId ce = FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_CHANGE_EMAIL);
    ASSERT_NE(ce, 0u);
    EXPECT_FALSE(FrameIsShown(Login()));
    auto fill = [&](const char16_t* first, const char16_t* second) {
        for (uint32_t code : {ACT_CHANGE_EMAIL_EDIT_1, ACT_CHANGE_EMAIL_EDIT_2, ACT_CHANGE_EMAIL_EDIT_PASS})
            CtlEditSetText(FrameGetChild(ce, code), u"");
        ActType(FrameGetChild(ce, ACT_CHANGE_EMAIL_EDIT_1), first);
        ActType(FrameGetChild(ce, ACT_CHANGE_EMAIL_EDIT_2), second);
        ActType(FrameGetChild(ce, ACT_CHANGE_EMAIL_EDIT_PASS), u"secret");
    };
    // Refused addresses: a broken one, the current one, and a confirmation that differs.
    const struct {
        const char16_t* first;
        const char16_t* second;
    } refused[] = {
        {u"not an address", u"not an address"},
        {u"ann@example.com", u"ann@example.com"},
        {u"bea@example.com", u"bee@example.com"},
    };
    for (const auto& r : refused) {
        fill(r.first, r.second);
        ASSERT_TRUE(FrameIsEnabled(FrameGetChild(ce, ACT_CHANGE_EMAIL_BTN_SUBMIT)));
        CtlBtnClick(FrameGetChild(ce, ACT_CHANGE_EMAIL_BTN_SUBMIT));
        EXPECT_EQ(FrameGetChild(ce, ACT_CHANGE_EMAIL_PROGRESS), 0u) << "nothing sent";
        const FrameId box = FrameGetChild(ce, ACT_CHANGE_EMAIL_MESSAGE);
        ASSERT_NE(box, 0u) << "the refusal is shown";
        FrameNotifyParent(box, 7, 0, 0);
        rig->Step();
        EXPECT_EQ(CtlEditGetTextLength(FrameGetChild(ce, ACT_CHANGE_EMAIL_EDIT_PASS)), 0u) << "typed again";
    }
    fill(u"bea@example.com", u"bea@example.com");
    CtlBtnClick(FrameGetChild(ce, ACT_CHANGE_EMAIL_BTN_SUBMIT));
    EXPECT_NE(FrameGetChild(ce, ACT_CHANGE_EMAIL_PROGRESS), 0u) << "the change is under way";
    ActChangeEmailResult result{};
    std::memcpy(result.oldName, u"ann@example.com", 15 * 2);
    std::memcpy(result.newName, u"bea@example.com", 15 * 2);
    ActPost(GC_RECORD_ACCOUNT_NAME, &result, sizeof(result));
    rig->Step();
    EXPECT_EQ(FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_CHANGE_EMAIL), 0u);
    EXPECT_TRUE(FrameIsShown(Login())) << "logged out, back to the login dialog";
    EXPECT_NE(FrameGetChild(screen, ACT_FR_LOGIN_EMAIL_CHANGED), 0u) << "the change's message";
    EXPECT_TRUE(notes.empty());
}

// Several game accounts (245) or a second factor (205) hand the sign-in to
// their dialogs; each ends back on the login dialog, which takes the reply.
TEST_F(ActFrLoginFrames, SeveralGameAccountsOpenTheChoiceAndAChoiceAsksForItsToken) {
    ActType(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_ACCOUNT), u"ann@example.com");
    ActType(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_PASSWORD), u"secret");
    CtlBtnClick(FrameGetChild(Login(), ACT_DLG_LOGIN_BTN_LOGIN));
    GcLoginRecord rec{};
    rec.error = GC_ERROR_ACCOUNTS;
    ActPost(GC_RECORD_LOGIN, &rec, sizeof(rec));
    const FrameId choose = FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT);
    ASSERT_NE(choose, 0u);
    EXPECT_FALSE(FrameIsShown(Login()));
    FrameNotifyParent(choose, ACT_CHOOSE_NOTIFY_CHOSEN, reinterpret_cast<uintptr_t>(u"kvspare"), 0);
    rig->Step();
    EXPECT_EQ(g_screenTokens, std::vector<std::u16string>{u"kvspare"});
    EXPECT_EQ(FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT), 0u);
    EXPECT_TRUE(FrameIsShown(Login()));
    // The chosen account's reply still reaches the login dialog.
    GcLoginRecord done{};
    std::memcpy(done.accountName, u"kvspare", 7 * 2);
    done.loginByte = 25;
    ActPost(GC_RECORD_LOGIN, &done, sizeof(done));
    Answer(GC_RECORD_SAVED_LOGIN_DELETE, 0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, ACT_FR_LOGIN_NOTIFY_DONE);
}

TEST_F(ActFrLoginFrames, ASecondFactorOpensTheCodeDialogWhichTheReplyCloses) {
    ActType(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_ACCOUNT), u"ann@example.com");
    ActType(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_PASSWORD), u"secret");
    CtlBtnClick(FrameGetChild(Login(), ACT_DLG_LOGIN_BTN_LOGIN));
    const uint32_t kind = 1;
    ActPost(GC_RECORD_SECOND_FACTOR, &kind, sizeof(kind));
    const FrameId code = FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_AUTH_CODE);
    ASSERT_NE(code, 0u);
    EXPECT_FALSE(FrameIsShown(Login()));
    ActType(FrameGetChild(code, ACT_AUTH_CODE_EDIT), u"123456");
    CtlBtnClick(FrameGetChild(code, ACT_AUTH_CODE_BTN_LOGIN));
    EXPECT_EQ(g_screenCodes, std::vector<std::u16string>{u"123456"});
    GcLoginRecord done{};
    std::memcpy(done.accountName, u"ann@example.com", 15 * 2);
    done.loginByte = 25;
    ActPost(GC_RECORD_LOGIN, &done, sizeof(done));
    rig->Step();
    EXPECT_EQ(FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_AUTH_CODE), 0u);
    Answer(GC_RECORD_SAVED_LOGIN_DELETE, 0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, ACT_FR_LOGIN_NOTIFY_DONE);
}

// The portal's questions stand whole in the middle of the screen: the
// form's centred rows give offsets from the centre (rows written as design
// positions put them far right and below the screen's edge), and without a
// row the code dialog kept its corner at the screen's origin.
TEST_F(ActFrLoginFrames, TheQuestionsStandWholeInTheMiddleOfTheScreen) {
    TempFolder forms;
    ASSERT_TRUE(CtlRigLoadForms(forms));
    FrameApplyForm(screen, u"ActFrLogin");
    const FrameRect whole = FrameGetContentRect(screen);
    auto centred = [&](uint32_t index, const char* name) {
        rig->SettledFrame();
        const FrameId dlg = FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + index);
        ASSERT_NE(dlg, 0u) << name;
        const FrameRect at = FrameGetOuterRect(dlg);
        EXPECT_GE(at.right - at.left, 300.0f) << name << ": its own width";
        EXPECT_NEAR((at.left + at.right) / 2, (whole.left + whole.right) / 2, 2.0f) << name;
        EXPECT_NEAR((at.bottom + at.top) / 2, (whole.bottom + whole.top) / 2, 2.0f) << name;
        EXPECT_TRUE(at.left >= whole.left && at.right <= whole.right && at.bottom >= whole.bottom &&
                    at.top <= whole.top)
            << name << ": on the screen";
    };
    // Back on the login dialog after a question, the password typed again.
    auto signInAgain = [&] {
        g_screenSignIns.clear();
        ActType(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_PASSWORD), u"secret");
        CtlBtnClick(FrameGetChild(Login(), ACT_DLG_LOGIN_BTN_LOGIN));
        return g_screenSignIns.size() == 1;
    };
    SignIn(25, 2);
    centred(ACT_FR_LOGIN_DLG_VALIDATION_ERROR, "validation");
    const FrameId val = FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_VALIDATION_ERROR);
    FrameNotifyParent(FrameGetChild(val, ACT_VALIDATION_TXT_CHANGE), 8, 1, 0);
    centred(ACT_FR_LOGIN_DLG_CHANGE_EMAIL, "address change");
    const FrameId ce = FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_CHANGE_EMAIL);
    CtlBtnClick(FrameGetChild(ce, ACT_CHANGE_EMAIL_BTN_CANCEL));
    rig->Step();
    ASSERT_TRUE(FrameIsShown(Login()));

    ASSERT_TRUE(signInAgain());
    GcLoginRecord rec{};
    rec.error = GC_ERROR_ACCOUNTS;
    ActPost(GC_RECORD_LOGIN, &rec, sizeof(rec));
    centred(ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT, "account choice");
    FrameNotifyParent(FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT),
                      ACT_CHOOSE_NOTIFY_CANCEL, 0, 0);
    rig->Step();
    ASSERT_TRUE(FrameIsShown(Login()));

    ASSERT_TRUE(signInAgain());
    const uint32_t kind = 1;
    ActPost(GC_RECORD_SECOND_FACTOR, &kind, sizeof(kind));
    centred(ACT_FR_LOGIN_DLG_AUTH_CODE, "second-factor code");
}

// The code dialog's rows, field and buttons each have room of their own
// inside it at the size it is given (400 x 200).
TEST_F(ActFrLoginFrames, TheCodeDialogsPartsDoNotOverlap) {
    TempFolder forms;
    ASSERT_TRUE(CtlRigLoadForms(forms));
    FrameApplyForm(screen, u"ActFrLogin");
    const FrameId code = SignInToTheCodeDialog();
    ASSERT_NE(code, 0u);
    const FrameRect inside = FrameGetContentRect(code);
    const uint32_t  parts[] = {ACT_AUTH_CODE_TXT_PROMPT,   ACT_AUTH_CODE_TXT_HELP,  ACT_AUTH_CODE_TXT_LABEL,
                               ACT_AUTH_CODE_EDIT,         ACT_AUTH_CODE_BTN_REMEMBER, ACT_AUTH_CODE_BTN_LOGIN,
                               ACT_AUTH_CODE_BTN_CANCEL};
    std::vector<FrameRect> rects;
    for (uint32_t part : parts) {
        const FrameRect r = FrameGetOuterRect(FrameGetChild(code, part));
        EXPECT_GT(r.right - r.left, 0.0f) << part;
        EXPECT_GT(r.top - r.bottom, 0.0f) << part;
        EXPECT_TRUE(r.left >= inside.left && r.right <= inside.right && r.bottom >= inside.bottom &&
                    r.top <= inside.top)
            << "child " << part << " inside the dialog";
        rects.push_back(r);
    }
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const FrameRect &a = rects[i], &b = rects[j];
            const bool apart = a.right <= b.left || b.right <= a.left || a.top <= b.bottom || b.top <= a.bottom;
            EXPECT_TRUE(apart) << "children " << parts[i] << " and " << parts[j] << " overlap";
        }
}

// A prompt whose text comes after the rows were placed (the program decodes
// texts later than a frame) gets the room it needs, and the help moves below
// it: the first placing had measured it at no height.
TEST_F(ActFrLoginFrames, TheCodeDialogsRowsMakeRoomForATextThatCameLate) {
    const FrameId code = SignInToTheCodeDialog();
    ASSERT_NE(code, 0u);
    const FrameId prompt = FrameGetChild(code, ACT_AUTH_CODE_TXT_PROMPT);
    const float   before = FrameGetOuterRect(prompt).top - FrameGetOuterRect(prompt).bottom;

    // Lines where one was (string 8 shows its parameter as it is).
    CtlTextMlSetText(prompt, TextEncodeStringParams(8, 7u, u"One line of the prompt that runs on and on, "
                                                           u"a second line of it that runs on as long, "
                                                           u"and a third one after them both to end it.", 0u));
    rig->SettledFrame();
    const FrameRect p = FrameGetOuterRect(prompt), help = FrameGetOuterRect(FrameGetChild(code, ACT_AUTH_CODE_TXT_HELP));
    const float     needed = FrameMeasure(prompt, {p.right - p.left, 0}).height;
    EXPECT_GT(needed, 1.5f * before) << "the new text wraps";
    EXPECT_GE(p.top - p.bottom, needed) << "the prompt's rect holds its text";
    EXPECT_LE(help.top, p.bottom) << "the help below the prompt";
}

// As a person signs in: Enter in the password field sends the sign-in, the
// code field that follows has the focus, and Enter sends its code.
TEST_F(ActFrLoginFrames, EnterSignsInAndThenSendsTheCode) {
    ActType(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_ACCOUNT), u"ann@example.com");
    const FrameId password = FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_PASSWORD);
    FrameSetKeyFocus(password);
    ActType(password, u"secret");
    ActPressKey(20);
    rig->Step();
    ASSERT_EQ(g_screenSignIns.size(), 1u);
    const uint32_t kind = 1;
    ActPost(GC_RECORD_SECOND_FACTOR, &kind, sizeof(kind));
    rig->Step();
    const FrameId code = FrameGetChild(screen, ACT_FR_LOGIN_DLG_CHILD + ACT_FR_LOGIN_DLG_AUTH_CODE);
    ASSERT_NE(code, 0u);
    EXPECT_EQ(FrameGetKeyFocus(), FrameGetChild(code, ACT_AUTH_CODE_EDIT)) << "typing goes to the code field";
    ActType(FrameGetChild(code, ACT_AUTH_CODE_EDIT), u"123456");
    ActPressKey(20);
    rig->Step();
    EXPECT_EQ(g_screenCodes, std::vector<std::u16string>{u"123456"});
    EXPECT_EQ(g_screenSignIns.size(), 1u) << "Enter in the code field does not sign in again";
}

// The rating notice stands only while the server's territory is 1, with its
// string (73187), and goes when the server reports another.
TEST_F(ActFrLoginFrames, TheRatingNoticeStandsOnlyForTerritoryOne) {
    const std::u16string want = TextEncodeString(73187);
    for (const uint32_t territory : {1u, 0u, 3u, 1u}) {
        SCOPED_TRACE(territory);
        ActPost(GC_RECORD_HELLO, &territory, sizeof(territory));
        rig->Step();
        const bool    shown = territory == 1;
        const FrameId text  = FrameGetChild(screen, ACT_FR_LOGIN_RATING_TEXT);
        EXPECT_EQ(FrameGetChild(screen, ACT_FR_LOGIN_RATING) != 0, shown);
        EXPECT_EQ(FrameGetChild(screen, ACT_FR_LOGIN_RATING_REASON) != 0, shown);
        ASSERT_EQ(text != 0, shown);
        if (shown) {
            std::u16string coded;
            CtlTextGetCodedText(text, &coded);
            EXPECT_EQ(coded, want);
        }
    }
}

// The notice in territory 1 on llvmpipe, placed by the set's form: the set's
// English text, in the screen's top right corner clear of the logo's 512
// units along the top's middle, drawn with the outline font flag (its pixels
// those of a twin text made with the flag, not those of one without it).
TEST_F(ActFrLoginFrames, TheRatingNoticeReadsTheSetsTextOutlinedBesideTheLogo) {
    TempFolder forms;
    ASSERT_TRUE(CtlRigLoadForms(forms));
    const uint32_t territory = 1;
    ActPost(GC_RECORD_HELLO, &territory, sizeof(territory));
    rig->Step();
    const FrameId text = FrameGetChild(screen, ACT_FR_LOGIN_RATING_TEXT);
    ASSERT_NE(text, 0u);
    uint32_t             count   = 0;
    const ContentString* strings = ContentStringsOf(0, &count);
    std::u16string       want;
    for (uint32_t i = 0; i < count; ++i)
        if (strings[i].id == 73187)
            want = ContentUtf16(strings[i].text);
    ASSERT_FALSE(want.empty()) << "string 73187 is in the set";
    std::u16string shown;
    EXPECT_TRUE(rig->StepUntil(
        [&] {
            CtlTextGetDecodedText(text, &shown);
            return shown == want;
        },
        "the notice's text"));
    EXPECT_EQ(shown, want);

    const FrameRect whole = FrameGetContentRect(screen), at = FrameGetOuterRect(text);
    const float     mid   = (whole.left + whole.right) / 2;
    EXPECT_GT(at.left, mid + 256) << "right of the logo";
    EXPECT_LE(at.right, whole.right);
    EXPECT_GT(at.bottom, whole.top - 256) << "in the top band";

    // Twins of the notice in the empty middle of the screen, with and
    // without the flag.
    auto twin = [&](uint32_t code, float y, uint32_t flags) {
        const FrameId t = FrameCreate(screen, 0x4000, code, CtlTextProc, uintptr_t(TextEncodeString(73187)), nullptr);
        CtlTextSetFontFlags(t, flags);
        FrameSetTextStyle(t, 7);
        // On the notice's pixel grid, so that the centred glyphs land alike.
        const float x = std::floor(mid - (at.right - at.left) / 2) + (at.left - std::floor(at.left));
        FrameSetRect(t, {x, y}, {at.right - at.left, at.top - at.bottom});
        return t;
    };
    const FrameId outlined = twin(40, 200, GR_FONT_OUTLINE), plain = twin(41, 120, 0);
    EXPECT_TRUE(rig->StepUntil(
        [&] {
            std::u16string a, b;
            CtlTextGetDecodedText(outlined, &a);
            CtlTextGetDecodedText(plain, &b);
            return a == want && b == want;
        },
        "both twins' texts"));
    const std::vector<uint32_t> frame = rig->SettledFrame();
    const float                 px    = FrameGetPixelSize();
    auto differing = [&](FrameId other) {
        const FrameRect o = FrameGetOuterRect(other);
        uint32_t        n = 0, lit = 0;
        for (uint32_t y = 0; y < uint32_t((at.top - at.bottom) / px); ++y)
            for (uint32_t x = 0; x < uint32_t((at.right - at.left) / px); ++x) {
                const uint32_t a = rig->At(frame, uint32_t(at.left / px) + x, uint32_t(at.bottom / px) + y);
                const uint32_t b = rig->At(frame, uint32_t(o.left / px) + x, uint32_t(o.bottom / px) + y);
                n += (a & 0xFFFFFF) != (b & 0xFFFFFF);
                lit += (a & 0xFFFFFF) != 0;
            }
        EXPECT_GT(lit, 100u) << "the notice's glyphs";
        return n;
    };
    EXPECT_EQ(differing(outlined), 0u);
    EXPECT_GT(differing(plain), 50u);
}

// The notice's art on llvmpipe with the set's files (each image and each
// slice a flat colour of its own): the image list's image 2 in "RatingKorea";
// in "RatingKoreaReason" the left 167 of the images' 256 texels (image 0,
// then image 1 up to its 82nd texel, never image 2) inside margins of 9 left,
// 10 down, 9 right and 3 up, framed by the border art sliced in thirds over
// the frame's rectangle grown by 3 left, 5 down, 3 right and 12 up.
TEST_F(ActFrLoginFrames, TheRatingNoticeShowsItsImageAndItsReasonInsideTheBorder) {
    TempFolder forms;
    ASSERT_TRUE(CtlRigLoadForms(forms));
    for (uint32_t id : {UI_RATING_FILE, UI_RATING_BORDER_FILE}) {
        ContentRng   rng(1);
        ContentBytes bytes;
        ContentWriteGameUiArt(rng, id, &bytes);
        ArchiveStoreId(id, bytes);
    }
    FrameFlushArtCache();
    const uint32_t territory = 1;
    ActPost(GC_RECORD_HELLO, &territory, sizeof(territory));
    rig->Step();
    const FrameId notice = FrameGetChild(screen, ACT_FR_LOGIN_RATING);
    const FrameId reason = FrameGetChild(screen, ACT_FR_LOGIN_RATING_REASON);
    ASSERT_NE(notice, 0u);
    ASSERT_NE(reason, 0u);
    const FrameRect insets = FrameGetInsets(reason);
    EXPECT_EQ(insets.left, 9);
    EXPECT_EQ(insets.bottom, 10);
    EXPECT_EQ(insets.right, 9);
    EXPECT_EQ(insets.top, 3);

    const float     px = FrameGetPixelSize();
    const FrameRect n = FrameGetOuterRect(notice), o = FrameGetOuterRect(reason);
    const FrameRect in{o.left + 9, o.bottom + 10, o.right - 9, o.top - 3};
    const FrameRect grown{o.left - 3, o.bottom - 5, o.right + 3, o.top + 12};
    auto pixel = [&](const std::vector<uint32_t>& f, float x, float y) {
        return rig->At(f, uint32_t(x / px), uint32_t(y / px)) & 0xFFFFFF;
    };
    auto art = [&](uint32_t got, FileId file, uint32_t region) {
        return PixelNear(got, ContentGameUiArtColour(file, region), 6);
    };
    const float nx = (n.left + n.right) / 2, ny = (n.bottom + n.top) / 2;
    // The art comes from the archive a few frames later on a loaded machine.
    std::vector<uint32_t> frame;
    for (uint32_t i = 0; i < 600 && !art(pixel(frame = rig->Frame(), nx, ny), UI_RATING_FILE, 2); ++i) {
    }
    frame = rig->SettledFrame();
    for (uint32_t image = 0; image < 3; ++image)
        EXPECT_EQ(art(pixel(frame, nx, ny), UI_RATING_FILE, image), image == 2)
            << "image " << image << ": " << std::hex << pixel(frame, nx, ny);

    // Texel t of the reason's picture at t / 167 of its width.
    const float midY = (in.bottom + in.top) / 2;
    auto        texel = [&](float t) { return in.left + (in.right - in.left) * t / 167; };
    const struct {
        float    t;
        uint32_t image;
    } picture[] = {{4, 0}, {42, 0}, {80, 0}, {90, 1}, {130, 1}, {163, 1}};
    for (const auto& p : picture)
        EXPECT_TRUE(art(pixel(frame, texel(p.t), midY), UI_RATING_FILE, p.image))
            << "texel " << p.t << ": " << std::hex << pixel(frame, texel(p.t), midY);

    const float midX = (o.left + o.right) / 2, oy = (o.bottom + o.top) / 2;
    const struct {
        float    x, y;
        uint32_t region;  // columns left to right, rows from the top
    } border[] = {
        // Inside the frame, outside its margins.
        {o.left + 4, oy, 3},
        {o.right - 4, oy, 5},
        {midX, o.bottom + 6, 7},
        {midX, o.top - 1, 1},
        // Outside the frame, inside the grown rectangle.
        {o.left - 2, oy, 3},
        {o.right + 2, oy, 5},
        {midX, o.bottom - 3, 7},
        {midX, o.top + 6, 1},
        {grown.left + 5, grown.bottom + 5, 6},
        {grown.right - 5, grown.bottom + 5, 8},
        {grown.left + 5, o.top + 6, 0},
        {grown.right - 5, o.top + 6, 2},
    };
    for (const auto& b : border)
        EXPECT_TRUE(art(pixel(frame, b.x, b.y), UI_RATING_BORDER_FILE, b.region))
            << b.x << "," << b.y << " of " << o.left << "," << o.bottom << "," << o.right << "," << o.top << ": "
            << std::hex << pixel(frame, b.x, b.y);
    for (uint32_t region = 0; region < 9; ++region) {
        EXPECT_FALSE(art(pixel(frame, grown.left - 2, oy), UI_RATING_BORDER_FILE, region)) << "left of the border";
        EXPECT_FALSE(art(pixel(frame, midX, grown.bottom - 2), UI_RATING_BORDER_FILE, region)) << "below it";
    }

    // Another territory takes the notice away.
    const uint32_t other = 0;
    ActPost(GC_RECORD_HELLO, &other, sizeof(other));
    rig->Step();
    EXPECT_EQ(FrameGetChild(screen, ACT_FR_LOGIN_RATING), 0u);
    EXPECT_EQ(FrameGetChild(screen, ACT_FR_LOGIN_RATING_REASON), 0u);
}

TEST_F(ActFrLoginFrames, CreateAccountAsksWithTheTerritory) {
    CtlBtnClick(FrameGetChild(Login(), ACT_DLG_LOGIN_BTN_CREATE));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, ACT_FR_LOGIN_NOTIFY_CREATE_ACCOUNT);
}

// The logo drawn on llvmpipe with the set's pictures (one flat colour each):
// 512 x 256 centred along the top of the 1280 x 720 screen, 33 units of it
// above the screen's edge; after a change to traditional Chinese, that
// language's logo with no offset.
TEST_F(ActFrLoginFrames, TheLogoOfTheLanguageStandsCentredAlongTheTop) {
    const int32_t system = OsGetUserLanguage();
    if (system == 6 || system == 7)
        GTEST_SKIP() << "the locale's Chinese chooses its own logo";
    for (uint32_t id : UI_LOGIN_ART_FILES) {
        ContentRng   rng(1);
        ContentBytes bytes;
        ContentWriteGameUiArt(rng, id, &bytes);
        ArchiveStoreId(id, bytes);
    }
    FrameFlushArtCache();
    FrameContentClear(screen);
    const struct Case {
        uint32_t language, file;
        uint32_t bottom;  // the logo's lowest row of pixels
    } cases[] = {{0, UI_LOGIN_LOGO_FILE, 497}, {6, UI_LOGIN_LOGO_CHT_FILE, 464}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        if (c.language)
            rig->Language(c.language);
        const uint32_t logo = ContentGameUiArtPictureColour(c.file);
        ASSERT_NE(logo, 0u);
        // The art comes from the archive a few frames later on a loaded machine.
        std::vector<uint32_t> frame;
        for (uint32_t i = 0; i < 600 && !PixelNear(rig->At(frame = rig->Frame(), 640, c.bottom + 2), logo, 6); ++i) {
        }
        frame = rig->SettledFrame();
        const struct {
            uint32_t x, y;
            bool     logo;
        } points[] = {
            {640, 600, true},           {386, c.bottom + 2, true}, {893, c.bottom + 2, true}, {386, 717, true},
            {893, 717, true},           {381, 600, false},         {898, 600, false},
            {640, c.bottom - 3, false},
        };
        for (const auto& p : points)
            EXPECT_EQ(PixelNear(rig->At(frame, p.x, p.y), logo, 6), p.logo)
                << p.x << "," << p.y << ": " << std::hex << rig->At(frame, p.x, p.y);
    }
    rig->Language(0);
}

}  // namespace
