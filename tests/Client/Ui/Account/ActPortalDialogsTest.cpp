// The portal's two questions during a sign-in, on the frame rig. The game
// account choice lists what the loopback portal peer answers for its
// two-account login, sorted by name with the first selected, and keeps
// log-in off once chosen; the second-factor dialog takes eight characters,
// starts with "remember" set, hands the code and the flag to the portal, and
// ends with the login reply.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcPortalWeb.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Account/ActDlgAuthCode.h"
#include "Client/Ui/Account/ActDlgChooseAcct.h"
#include "Client/Ui/Account/ActTestInput.h"
#include "Client/Ui/Store/VnAcctName.h"
#include "Engine/Controls/Ctl.h"
#include "peer/PeerPortal.h"
#include "support/CtlOwnerRig.h"
#include "support/PeerProcess.h"

namespace {

// The code is copied into a string of its own, so a recorded call stays readable after the
// dialog's pointer is gone.
struct OtpCall {
    std::u16string code;
    bool           remember;
};
// A global, because the lambdas in kOtpPortal capture nothing; SetUp empties it so that each test
// counts its calls from zero.
std::vector<OtpCall> g_otp;

// Stands in for the portal without a peer process: four operations do nothing, and the last one
// records what the code dialog hands over.
const GcPortalOps kOtpPortal = {
    [](const char16_t*, const char16_t*) {}, [] {}, [](const char16_t*) {}, [] {},
    [](const char16_t otp[], bool remember) { g_otp.push_back({otp, remember}); },
};

class ActPortalDialogs : public CtlOwnerFixture {
protected:
    // The base fixture is set up first. The hook then copies the chosen alias while the
    // notification is being handled, and reads wparam as text only for child 15, the code the
    // choice dialog is created under, and only for the chosen notification.
    void SetUp() override {
        CtlOwnerFixture::SetUp();
        chosen.clear();
        g_otp.clear();
        onNote = [](const FrameNotifyRecord& rec) {
            if (rec.childCode == 15 && rec.notifyId == ACT_CHOOSE_NOTIFY_CHOSEN)
                chosen = reinterpret_cast<const char16_t*>(rec.wparam);
        };
    }
    // Takes kOtpPortal out again so that the table does not stay installed for a later test.
    void TearDown() override {
        GcApiSetPortal(nullptr);
        CtlOwnerFixture::TearDown();
    }
    bool Enabled(FrameId dlg, uint32_t code) { return FrameIsEnabled(FrameGetChild(dlg, code)); }

    // Static because the onNote lambda captures nothing and so cannot reach a fixture instance;
    // SetUp must therefore clear it between tests.
    static inline std::u16string chosen;
};

// ---- Game account choice against the portal peer ------------------------------------------

std::mutex              g_portalLock;
// Signals growth of g_portalNotes, which is read and written under g_portalLock once the callback
// is registered.
std::condition_variable g_portalArrived;
std::vector<uint32_t>   g_portalNotes;

// Takes the lock so that it may run on a different thread from the waiting test. Only the type is
// kept, as WaitPortal looks at how many notes have come, not at their contents.
void RecordPortal(uint32_t type, uint32_t, const void*, void*) {
    std::lock_guard<std::mutex> held(g_portalLock);
    g_portalNotes.push_back(type);
    g_portalArrived.notify_all();
}

// The rig's passes run between looks, for whatever the portal hands to them.
bool WaitPortal(CtlRig* rig, size_t count) {
    // Up to 400 waits of 50 ms, so a missing reply fails after about 20 seconds. Notes already
    // there return at once, because the predicate is tested before sleeping. The inner block drops
    // the lock before Step: a callback run from that pass would otherwise block on a mutex this
    // thread holds.
    for (int i = 0; i < 400; ++i) {
        {
            std::unique_lock<std::mutex> held(g_portalLock);
            if (g_portalArrived.wait_for(held, std::chrono::milliseconds(50),
                                         [&] { return g_portalNotes.size() >= count; }))
                return true;
        }
        rig->Step();
    }
    return false;
}

// Widens byte by byte without decoding, so it suits ASCII text only.
std::u16string Wide(const char* s) {
    return std::u16string(s, s + std::char_traits<char>::length(s));
}

TEST_F(ActPortalDialogs, TheChoiceListsThePeersAliasesSortedAndReportsTheOther) {
    PeerProcess peer;
    ASSERT_TRUE(PeerProcessStart(&peer, "--role portal"));
    std::u16string host = u"127.0.0.1:" + Wide(std::to_string(peer.port).c_str());
    // Emptied before RecordPortal is registered, so the counts waited for below are this test's
    // own. They are cumulative: 1 after the login, 2 once the account list has come as well.
    g_portalNotes.clear();
    GcPortalWebStart(host.c_str());
    GcPortalSetNotify(RecordPortal, nullptr);
    GcPortalLoginPassword(Wide(PEER_PORTAL_PAIR).c_str(), Wide(PEER_PORTAL_PASSWORD).c_str());
    ASSERT_TRUE(WaitPortal(rig.get(), 1));
    GcPortalRequestGameAccounts(u"kv1");
    ASSERT_TRUE(WaitPortal(rig.get(), 2));

    // The peer's own order: the auth peer's, then the spare account.
    const PeerPortalAccount* pair = PeerPortalFindAccount(PEER_PORTAL_PAIR);
    ASSERT_NE(pair, nullptr);
    const std::u16string spare = Wide(pair->aliases[0]), main = Wide(pair->aliases[1]);
    // The expected order comes from the name comparison itself, so the test holds whichever alias
    // sorts first.
    const bool           spareFirst = VnAcctNameCompareNames(spare.c_str(), main.c_str()) < 0;

    // Created only after the account reply is in, so the list can be checked after a single pass.
    const FrameId dlg = FrameCreate(owner, 0, 15, ActDlgChooseAcctProc, 0, nullptr);
    FrameSetAnchoredRect(dlg, {100, 100}, {360, 300}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    rig->Step();
    const FrameId list = ActDlgChooseAcctList(dlg);
    std::vector<std::u16string> shown;
    FrameId                     item = 0;
    uint32_t                    code = 0;
    // Mode 2 with code 0 gives the first item, and mode 0 the one after the given code. The walk
    // feeds each returned code back in and ends when the item comes back as 0.
    CtlFrameListGetAdjacentItem(list, 2, 0, &item, &code);
    while (item) {
        const char16_t* name = nullptr;
        FrameSendMsg(item, VN_ACCT_MSG_NAME, reinterpret_cast<uintptr_t>(&name), 0);
        shown.push_back(name ? name : u"");
        CtlFrameListGetAdjacentItem(list, 0, code, &item, &code);
    }
    const std::vector<std::u16string> sorted = spareFirst ? std::vector{spare, main} : std::vector{main, spare};
    EXPECT_EQ(shown, sorted);
    uint32_t selected = 99;
    ASSERT_TRUE(CtlFrameListGetSelection(list, &selected));
    FrameId first = 0;
    // The walk has overwritten the code, so the first item is fetched again before comparing it
    // with the selection.
    CtlFrameListGetAdjacentItem(list, 2, 0, &first, &code);
    EXPECT_EQ(selected, code) << "the first in order is selected";
    EXPECT_TRUE(Enabled(dlg, ACT_CHOOSE_BTN_LOGIN));

    // The other account, then log in: reported once, and the button stays off.
    FrameId second = 0;
    uint32_t secondCode = 0;
    CtlFrameListGetAdjacentItem(list, 0, code, &second, &secondCode);
    CtlFrameListSelectItem(list, secondCode);
    CtlBtnClick(FrameGetChild(dlg, ACT_CHOOSE_BTN_LOGIN));
    EXPECT_EQ(chosen, sorted[1]);
    EXPECT_FALSE(Enabled(dlg, ACT_CHOOSE_BTN_LOGIN)) << "the choice is made once";
    // Cancel still notifies after a choice has been made, so the owner sees both notes in this
    // order.
    CtlBtnClick(FrameGetChild(dlg, ACT_CHOOSE_BTN_CANCEL));
    EXPECT_EQ(notes, (std::vector<uint32_t>{ACT_CHOOSE_NOTIFY_CHOSEN, ACT_CHOOSE_NOTIFY_CANCEL}));
    // The dialog goes first, then the portal client, and the peer process last, so the client is
    // stopped while its peer still runs.
    FrameDestroy(dlg);
    GcPortalWebStop();
    EXPECT_TRUE(PeerProcessStop(&peer));
}

TEST_F(ActPortalDialogs, AChoiceWithoutAccountsCannotLogIn) {
    // Makes sure no portal session from another test can supply accounts to the list.
    GcPortalWebStop();
    const FrameId dlg = FrameCreate(owner, 0, 15, ActDlgChooseAcctProc, 0, nullptr);
    rig->Step();
    EXPECT_TRUE(CtlFrameListIsEmpty(ActDlgChooseAcctList(dlg)));
    EXPECT_FALSE(Enabled(dlg, ACT_CHOOSE_BTN_LOGIN));
    FrameDestroy(dlg);
}

// ---- Second-factor code ---------------------------------------------------------------

TEST_F(ActPortalDialogs, TheCodeGoesToThePortalWithTheRememberFlag) {
    GcApiSetPortal(&kOtpPortal);
    const FrameId dlg = FrameCreate(owner, 0, 16, ActDlgAuthCodeProc, 0, nullptr);
    rig->Step();
    EXPECT_TRUE(CtlBtnIsChecked(FrameGetChild(dlg, ACT_AUTH_CODE_BTN_REMEMBER))) << "set at first";
    // Ten characters go in and the edit keeps the first eight. The buffer read into below holds
    // 32, so the cut is the edit's and not the buffer's.
    ActType(FrameGetChild(dlg, ACT_AUTH_CODE_EDIT), u"1234567890");
    char16_t typed[32] = {};
    CtlEditGetText(FrameGetChild(dlg, ACT_AUTH_CODE_EDIT), 32, typed);
    EXPECT_EQ(std::u16string(typed), u"12345678") << "eight characters at most";
    CtlBtnClick(FrameGetChild(dlg, ACT_AUTH_CODE_BTN_LOGIN));
    // An assertion that stops the test, since the next lines read the first element.
    ASSERT_EQ(g_otp.size(), 1u);
    EXPECT_EQ(g_otp[0].code, u"12345678");
    EXPECT_TRUE(g_otp[0].remember);
    EXPECT_FALSE(Enabled(dlg, ACT_AUTH_CODE_BTN_LOGIN));
    EXPECT_TRUE(notes.empty()) << "the login reply ends it, not the click";

    GcLoginRecord rec{};
    rec.error = 0;
    // The record is broadcast as a posted game client message, and the dialog's note is expected
    // straight away, with no pass of the rig between.
    ActPost(GC_RECORD_LOGIN, &rec, sizeof(rec));
    EXPECT_EQ(notes, std::vector<uint32_t>{ACT_AUTH_CODE_NOTIFY_DONE});
    EXPECT_FALSE(Enabled(dlg, ACT_AUTH_CODE_BTN_CANCEL)) << "a reply from the server closes cancel";
    FrameDestroy(dlg);
}

// Enter and the keypad's Enter, typed in the focused code field, log in with
// the code as the button does; Escape cancels and sends nothing.
TEST_F(ActPortalDialogs, EnterInTheCodeFieldLogsIn) {
    GcApiSetPortal(&kOtpPortal);
    const struct {
        uint32_t key;
        bool     sends;
    } rows[] = {{20, true}, {105, true}, {9, false}};  // Enter, keypad Enter, Escape
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        g_otp.clear();
        notes.clear();
        const FrameId dlg = FrameCreate(owner, 0, 16, ActDlgAuthCodeProc, 0, nullptr);
        rig->Step();
        ActType(FrameGetChild(dlg, ACT_AUTH_CODE_EDIT), u"246810");
        // ActPressKey names no target frame, so the key reaches the code field only if that field
        // holds the focus.
        ASSERT_TRUE(FrameHasKeyFocus(FrameGetChild(dlg, ACT_AUTH_CODE_EDIT)));
        ActPressKey(r.key);
        rig->Step();
        ASSERT_EQ(g_otp.size(), r.sends ? 1u : 0u);
        if (r.sends) {
            EXPECT_EQ(g_otp[0].code, u"246810");
            EXPECT_FALSE(Enabled(dlg, ACT_AUTH_CODE_BTN_LOGIN));
            EXPECT_TRUE(notes.empty()) << "the login reply ends it";
        } else {
            EXPECT_EQ(notes, std::vector<uint32_t>{ACT_AUTH_CODE_NOTIFY_DONE});
        }
        // The dialog is destroyed and a pass run before the next row creates another under the
        // same child code, 16.
        FrameDestroy(dlg);
        rig->Step();
    }
}

TEST_F(ActPortalDialogs, RepliesAndCancelEndTheCodeDialog) {
    GcApiSetPortal(&kOtpPortal);
    // Each error ends the dialog with one note; the flag tells whether Cancel is still enabled
    // afterwards. With 42 it stays on, with 8 it goes off.
    const struct {
        uint32_t error;
        bool     cancelStays;
    } rows[] = {{42, true}, {49, true}, {241, true}, {244, true}, {8, false}, {3039, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.error);
        // Only the notes are cleared for each row. The recorded codes pile up on purpose, so the
        // six rows leave six calls to count after the loop.
        notes.clear();
        const FrameId dlg = FrameCreate(owner, 0, 16, ActDlgAuthCodeProc, ACT_AUTH_CODE_KIND_APP, nullptr);
        rig->Step();
        // Cleared before the login click, so that the flag handed over differs from the one the
        // dialog starts with.
        CtlBtnSetChecked(FrameGetChild(dlg, ACT_AUTH_CODE_BTN_REMEMBER), 0);
        ActType(FrameGetChild(dlg, ACT_AUTH_CODE_EDIT), u"42");
        CtlBtnClick(FrameGetChild(dlg, ACT_AUTH_CODE_BTN_LOGIN));
        GcLoginRecord rec{};
        rec.error = r.error;
        ActPost(GC_RECORD_LOGIN, &rec, sizeof(rec));
        EXPECT_EQ(notes, std::vector<uint32_t>{ACT_AUTH_CODE_NOTIFY_DONE});
        EXPECT_EQ(Enabled(dlg, ACT_AUTH_CODE_BTN_CANCEL), r.cancelStays);
        FrameDestroy(dlg);
        rig->Step();
    }
    ASSERT_EQ(g_otp.size(), std::size(rows));
    EXPECT_FALSE(g_otp[0].remember);

    // The last row left its own note behind, which would otherwise be counted with the one from
    // Cancel.
    notes.clear();
    const FrameId dlg = FrameCreate(owner, 0, 16, ActDlgAuthCodeProc, 0, nullptr);
    rig->Step();
    CtlBtnClick(FrameGetChild(dlg, ACT_AUTH_CODE_BTN_CANCEL));
    // Cancel ends the dialog with the same note as a login reply does, so the unchanged count of
    // codes is what tells the two apart.
    EXPECT_EQ(notes, std::vector<uint32_t>{ACT_AUTH_CODE_NOTIFY_DONE});
    EXPECT_FALSE(Enabled(dlg, ACT_AUTH_CODE_BTN_CANCEL));
    EXPECT_EQ(g_otp.size(), std::size(rows)) << "cancel sends no code";
    FrameDestroy(dlg);
}

}  // namespace
