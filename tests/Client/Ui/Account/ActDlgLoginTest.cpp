// The login dialog: the network list's rows and visibility as tables, and the
// dialog on the frame rig with a recording portal in place of the account
// portal: the name rules stop a bad account before any sign-in, a login runs
// behind the wait dialog, and each reply (done, cancelled, 3039, refused) ends
// the way the player expects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcPlatform.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Account/ActCtlLogin.h"
#include "Client/Ui/Account/ActDlgLogin.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Engine/Controls/Ctl.h"
#include "Net/GameLib/GmName.h"
#include "Client/Ui/Account/ActTestInput.h"
#include "support/CtlRig.h"

namespace {

// Under language 0, servers 5 and 6 give rows 1 and 2, while -1 and 0 fall back to row 0. Language
// 7 gives row 1 even with server 6, so the language has to be weighed before the server. Language
// 3 with server 4 shows that a different non-zero language alone does not move the row.
TEST(ActDlgLoginRules, NetworkRowFollowsTheServerAndChineseLanguage) {
    struct Row {
        uint32_t language;
        int32_t  server;
        uint32_t row;
    } rows[] = {{0, -1, 0}, {0, 0, 0}, {0, 5, 1}, {0, 6, 2}, {7, 6, 1}, {7, -1, 1}, {3, 4, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(ActDlgLoginNetworkRow(r.language, r.server), r.row) << r.language << " " << r.server;
    // Either value is enough to show the list: installed 5 or 6 does it under languages 0 and 3,
    // and language 7 does it even with -1 installed. The {7, 0} row keeps the installed check from
    // being a plain "5 or more".
    struct Shown {
        int32_t  installed;
        uint32_t language;
        bool     shown;
    } shown[] = {{0, 0, false}, {5, 0, true}, {6, 3, true}, {-1, 7, true}, {1, 6, false}, {7, 0, false}};
    for (const Shown& s : shown)
        EXPECT_EQ(ActDlgLoginNetworkShown(s.installed, s.language), s.shown) << s.installed << " " << s.language;
}

TEST(ActDlgLoginRules, EachRuleFailureHasItsOwnMessage) {
    // Incomplete, a refused character, longer than an account holds.
    const std::u16string accounts[] = {u"player", u"a b@c.d", std::u16string(70, u'a') + u"@b.c"};
    std::vector<uint32_t> strings;
    // The third account has 70 + 4 = 74 characters, more than the 65-element buffer passed as the
    // limit, so it fails on length although its shape is that of an address.
    for (const std::u16string& account : accounts) {
        char16_t  out[65];
        const int result = GmNameValidateEmail(out, account.c_str(), 65, NAME_EMAIL_FLAG_BACKSLASH);
        EXPECT_NE(result, NAME_RESULT_SUCCESS);
        strings.push_back(ActDlgLoginRuleString(result));
    }
    // All three pairs are compared because inequality does not carry over: the first and third
    // messages could be equal while both differ from the second.
    EXPECT_NE(strings[0], strings[1]);
    EXPECT_NE(strings[1], strings[2]);
    EXPECT_NE(strings[0], strings[2]);
    EXPECT_EQ(ActDlgLoginRuleString(NAME_RESULT_SUCCESS), 0u);
}

TEST(ActDlgLoginRules, LastLoginMethodMapsItsThreeValuesAndNothingElse) {
    // Starting at 99 proves that the call writes the count itself. The ASSERT on 3 must come
    // before the loop, which indexes the map without any other bound.
    uint32_t                rows = 99;
    const PrefValueMapping* map  = ActLoginGetValueMapping(42, &rows);
    ASSERT_EQ(rows, 3u);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(map[i].internalValue, i);
        EXPECT_EQ(map[i].storedValue, i);
    }
    // An id the mapping does not know gives a null map and sets the count to 0, overwriting the 3
    // left by the earlier call, so a caller looping on the count does nothing.
    EXPECT_EQ(ActLoginGetValueMapping(41, &rows), nullptr);
    EXPECT_EQ(rows, 0u);
}

// Owns copies of both strings, so a test can compare them after the pointers handed to the portal
// are gone.
struct DlgSignIn {
    std::u16string account, password;
};
// Kept at namespace scope because the portal's entries are lambdas without captures and can reach
// only globals. SetUp empties it for each test.
std::vector<DlgSignIn> g_signIns;
int                 g_portalCancels;

// The entries are matched by position, so their order must follow GcPortalOps. None of them
// answers a sign-in: a login stays pending until the test posts a record, which lets a test look
// at the waiting state first.
const GcPortalOps kRecordingPortal = {
    [](const char16_t account[], const char16_t password[]) { g_signIns.push_back({account, password}); },
    [] {},
    [](const char16_t*) {},
    [] { ++g_portalCancels; },
    nullptr,
};

// The record is held by value, so it stays readable after the notification ends. Both it and
// emailStatus stay zero for notifications other than ACT_DLG_LOGIN_NOTIFY_DONE.
struct DlgNote {
    uint32_t       id;
    GcLoginRecord  record;
    uint32_t       emailStatus;
};

// Builds one dialog under a host frame for each test. Input goes in through the dialog's controls,
// sign-ins come out in g_signIns, replies are posted as records, and the dialog's notifications to
// its parent end up in notes.
class ActDlgLoginFrames : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        host = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, Host, 0, nullptr);
        // These containers outlive a test, so what an earlier one recorded has to go before the
        // new dialog can add to them. The saved-login override and the portal are likewise set
        // before the dialog is created.
        notes.clear();
        g_signIns.clear();
        GcPlatformSetSavedLoginSupportedForTest(0);
        GcApiSetPortal(&kRecordingPortal);
        // Child code 11 is the one Host listens for; a dialog created under another code is not
        // recorded in notes.
        dlg = FrameCreate(host, 0, 11, ActDlgLoginProc, 0, nullptr);
        rig->Step();
    }
    // The order matters: the host takes the dialog down with it while the rig still exists, and
    // the recording portal is removed only after the frames and the pending requests are gone.
    void TearDown() override {
        FrameDestroy(host);
        // The forms one test loads would otherwise lay out later tests' frames.
        FrameFormsReset();
        rig.reset();
        // Requests left waiting for a connection the rig never opens.
        GcTransDestroyAll();
        GcApiSetPortal(nullptr);
        GcPlatformSetSavedLoginSupportedForTest(-1);
        PrefFixture::TearDown();
    }
    // Records only notifications from child 11 with ids from FRAME_NOTIFY_EX up. Each message,
    // recorded or not, still goes on to FrameDefProc, so the host otherwise acts as an ordinary
    // frame.
    static int32_t Host(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
            const auto* rec = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (rec->childCode == 11 && rec->notifyId >= FRAME_NOTIFY_EX) {
                DlgNote note{rec->notifyId, {}, 0};
                // Only this notification's wparam is read as an ActLoginResult; casting it for
                // other ids would read whatever they happen to carry.
                if (rec->notifyId == ACT_DLG_LOGIN_NOTIFY_DONE) {
                    const auto* result = reinterpret_cast<const ActLoginResult*>(rec->wparam);
                    note.record        = *result->record;
                    note.emailStatus   = result->emailStatus;
                }
                notes.push_back(note);
            }
        }
        return FrameDefProc(hdr, wparam, lparam);
    }
    // The edit boxes belong to the page inside the login panel, not to the dialog itself, so
    // lookups for them go through here, while buttons and message boxes are found directly on the
    // dialog.
    FrameId Page() const { return ActLoginPage(FrameGetChild(dlg, ACT_DLG_LOGIN_PANEL)); }
    void Fill(std::u16string_view account, std::u16string_view password) {
        ActType(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_ACCOUNT), account);
        ActType(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_PASSWORD), password);
    }
    // Posts a login reply as the connection would deliver it, with error 0 for success. The copy
    // leaves out the terminator: the default account is 15 characters, so 30 bytes are copied and
    // the zeroed record supplies the end of the string.
    static void Reply(uint32_t error, const char16_t account[] = u"ann@example.com") {
        GcLoginRecord rec{};
        rec.error = error;
        std::memcpy(rec.accountName, account, std::char_traits<char16_t>::length(account) * 2);
        ActPost(GC_RECORD_LOGIN, &rec, sizeof(rec));
    }
    void Click(uint32_t code) { CtlBtnClick(FrameGetChild(dlg, code)); }
    bool LoginEnabled() const { return FrameIsEnabled(FrameGetChild(dlg, ACT_DLG_LOGIN_BTN_LOGIN)); }

    // Static because Host is a plain callback with no fixture pointer to reach members through.
    static inline std::vector<DlgNote> notes;
    std::unique_ptr<CtlRig> rig;
    FrameId                 host = 0, dlg = 0;
};

TEST_F(ActDlgLoginFrames, AnAccountThatBreaksTheRulesNeverReachesThePortal) {
    Fill(u"not an address", u"secret");
    ASSERT_TRUE(LoginEnabled());
    Click(ACT_DLG_LOGIN_BTN_LOGIN);
    EXPECT_TRUE(g_signIns.empty());
    // FrameGetChild gives 0 for a child that does not exist, so this shows that the wait dialog
    // was never opened.
    EXPECT_EQ(FrameGetChild(dlg, ACT_DLG_LOGIN_PROGRESS), 0u);
    const FrameId box = FrameGetChild(dlg, ACT_DLG_LOGIN_MESSAGE);
    ASSERT_NE(box, 0u) << "the rule's message box";
    EXPECT_FALSE(FrameIsEnabled(dlg));
    // The box shown is 500 x 500 in the middle of the 1280 x 720 screen,
    // not the size the message dialog measures for its two lines.
    rig->Step();
    const FrameId shown = FrameGetChild(box, 0);
    ASSERT_NE(shown, 0u);
    const FrameRect r = FrameGetOuterRect(shown);
    // The sums below are twice the centre: 1280 means x = 640, so a 500-wide box runs from 390 to
    // 890, and 720 means y = 360, from 110 to 610. Height is top minus bottom because y grows
    // upward.
    EXPECT_EQ(r.right - r.left, 500);
    EXPECT_EQ(r.top - r.bottom, 500);
    EXPECT_EQ(r.left + r.right, 1280) << r.left;
    EXPECT_EQ(r.bottom + r.top, 720) << r.bottom;
    FrameNotifyParent(box, 7, 0, 0);  // closed
    rig->Step();
    EXPECT_TRUE(FrameIsEnabled(dlg)) << "closing the message enables the dialog again";
    EXPECT_EQ(FrameGetChild(dlg, ACT_DLG_LOGIN_MESSAGE), 0u);
}

TEST_F(ActDlgLoginFrames, ALoginRunsBehindTheWaitDialogAndReportsTheRecord) {
    PrefSetFlag(45, 1);
    uint32_t mail = 3;
    Fill(u"ann@example.com", u"secret");
    Click(ACT_DLG_LOGIN_BTN_LOGIN);
    ASSERT_EQ(g_signIns.size(), 1u);
    EXPECT_EQ(g_signIns[0].account, u"ann@example.com");
    EXPECT_EQ(g_signIns[0].password, u"secret");
    EXPECT_NE(FrameGetChild(dlg, ACT_DLG_LOGIN_PROGRESS), 0u);
    EXPECT_FALSE(FrameIsEnabled(dlg));
    // The account kind has to arrive before the login reply, because the reply is what sends the
    // notification; the 3 posted here comes back as its emailStatus.
    ActPost(GC_RECORD_ACCOUNT_KIND, &mail, sizeof(mail));
    Reply(0);
    EXPECT_EQ(FrameGetChild(dlg, ACT_DLG_LOGIN_PROGRESS), 0u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, ACT_DLG_LOGIN_NOTIFY_DONE);
    EXPECT_EQ(std::u16string(notes[0].record.accountName), u"ann@example.com");
    EXPECT_EQ(notes[0].emailStatus, 3u);
    EXPECT_EQ(std::u16string(PrefGetString(0)), u"ann@example.com");
    EXPECT_EQ(PrefGetValue(42), 1);
    Reply(0);
    EXPECT_EQ(notes.size(), 1u) << "a second reply finds no login waiting";
}

// One dialog goes through all four rows in turn, so each ending must leave it fit for another
// login. Only the rows with a message box disable it; a cancel opens nothing, and 3039 opens its
// own child while the dialog stays enabled.
TEST_F(ActDlgLoginFrames, RepliesThatEndWithoutALogin) {
    struct Row {
        uint32_t error;
        bool     message;  // the shell's error box, which re-enables the dialog when closed
        uint32_t errorChild;
    } rows[] = {
        {GC_ERROR_CANCELLED, false, 0},
        {3039, false, ACT_DLG_LOGIN_ERROR},
        {GC_ERROR_NO_ACCOUNT, true, ACT_DLG_LOGIN_MESSAGE},
        {8, true, ACT_DLG_LOGIN_MESSAGE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.error);
        Fill(u"ann@example.com", u"secret");
        Click(ACT_DLG_LOGIN_BTN_LOGIN);
        Reply(r.error);
        EXPECT_TRUE(notes.empty());
        EXPECT_EQ(FrameGetChild(dlg, ACT_DLG_LOGIN_PROGRESS), 0u);
        EXPECT_EQ(FrameIsEnabled(dlg), !r.message);
        if (r.errorChild) {
            const FrameId box = FrameGetChild(dlg, r.errorChild);
            ASSERT_NE(box, 0u);
            if (r.message)
                FrameNotifyParent(box, 7, 0, 0);
            // The 3039 child has not been closed at this point, and a closed message box may still
            // exist since no step has run. Either is removed here so the next row's lookup cannot
            // find an old one.
            if (FrameIsValid(box))
                FrameDestroy(box);
        }
        EXPECT_TRUE(FrameIsEnabled(dlg));
        EXPECT_EQ(CtlEditGetTextLength(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_PASSWORD)), 0u)
            << "the password is cleared for the next try";
        FrameSendMsg(dlg, ACT_DLG_LOGIN_MSG_CLEAR, 0, 0);
    }
}

TEST_F(ActDlgLoginFrames, TheScreensPasswordLogsInWithThePanelsAccount) {
    ActType(FrameGetChild(Page(), ACT_CTL_LOGIN_EDIT_ACCOUNT), u"ann@example.com");
    // The password edit is left empty, so "given" can only have come from the message's wparam.
    // The sign-in is checked without a rig step, so the message must be handled within the call.
    FrameSendMsg(dlg, ACT_DLG_LOGIN_MSG_SUBMIT, reinterpret_cast<uintptr_t>(u"given"), 0);
    ASSERT_EQ(g_signIns.size(), 1u);
    EXPECT_EQ(g_signIns[0].password, u"given");
    const uint32_t kind = 2;
    // Record 205 alone makes the dialog notify its parent; no login reply is posted, and the
    // single note is the second-factor one rather than the done one.
    ActPost(205, &kind, sizeof(kind));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR);
}

// The dialog's foot holds four links, each placed by its row of the content
// set's form "ActDlgLogin": two rows of two, none over another (made without
// their names, the three text links all sat at the dialog's origin), in the
// dialog's link colours.
TEST_F(ActDlgLoginFrames, TheFootsLinksTakeTheirFormsPlaces) {
    TempFolder forms;
    ASSERT_TRUE(CtlRigLoadForms(forms));
    // The dialog from SetUp was created before the forms were loaded, so a second one is made here
    // to pick up their placement.
    const FrameId placed = FrameCreate(host, 0, 20, ActDlgLoginProc, 0, nullptr);
    FrameSetRect(placed, {100, 100}, {300, 300});
    rig->SettledFrame();
    // The order is relied on below: indexes 0 and 1 are the upper row, 2 and 3 the lower one.
    const uint32_t codes[] = {ACT_DLG_LOGIN_BTN_CREATE, ACT_DLG_LOGIN_BTN_FORGOT, ACT_DLG_LOGIN_BTN_NET_DIAG,
                              ACT_DLG_LOGIN_URL_SUPPORT};
    FrameRect rects[4];
    for (size_t i = 0; i < 4; ++i) {
        const FrameId link = FrameGetChild(placed, codes[i]);
        ASSERT_NE(link, 0u) << codes[i];
        rects[i] = FrameGetOuterRect(link);
        // The minimum size keeps the overlap check meaningful, since collapsed rectangles could
        // count as apart even when they lie at the same point.
        EXPECT_GT(rects[i].right - rects[i].left, 100.0f) << codes[i];
        EXPECT_GT(rects[i].top - rects[i].bottom, 10.0f) << codes[i];
        // Taking j below i compares each of the six pairs once. Two rectangles are apart if one
        // ends before the other begins on either axis, and touching edges count as apart.
        for (size_t j = 0; j < i; ++j) {
            const bool apart = rects[i].right <= rects[j].left || rects[j].right <= rects[i].left ||
                               rects[i].top <= rects[j].bottom || rects[j].top <= rects[i].bottom;
            EXPECT_TRUE(apart) << "links " << codes[j] << " and " << codes[i] << " overlap";
        }
    }
    // Create and Forgot side by side above NetDiag and Support (y grows upward).
    EXPECT_LT(rects[0].right, rects[1].left);
    EXPECT_FLOAT_EQ(rects[0].top, rects[1].top);
    EXPECT_LT(rects[2].top, rects[0].bottom);
    EXPECT_FLOAT_EQ(rects[2].left, rects[0].left);
    EXPECT_FLOAT_EQ(rects[3].left, rects[1].left);
    for (const uint32_t code : {ACT_DLG_LOGIN_BTN_CREATE, ACT_DLG_LOGIN_BTN_FORGOT, ACT_DLG_LOGIN_BTN_NET_DIAG}) {
        // Both start at 0, so a link that does not answer messages 86 and 87 by writing through
        // the pointer fails the comparison.
        uint32_t color = 0, highlight = 0;
        FrameSendMsg(FrameGetChild(placed, code), 86, 0, reinterpret_cast<uintptr_t>(&color));
        FrameSendMsg(FrameGetChild(placed, code), 87, 0, reinterpret_cast<uintptr_t>(&highlight));
        EXPECT_EQ(color, 0xFFFFEAB8u) << code;
        EXPECT_EQ(highlight, 0xFFFFF5DFu) << code;
    }
}

}  // namespace
