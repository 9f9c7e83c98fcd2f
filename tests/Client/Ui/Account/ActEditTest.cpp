// The account-editing wizard on the frame rig: its first page by style,
// login provider and account kind; the children each page shows; the type
// buttons' next steps, which open the account web page and leave the wizard
// where it is; and its ways out.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Base/Rtl/Url.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Ui/Account/ActEdit.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlOwnerRig.h"

namespace {

// The checks form a ladder: style 0x2000 gives 13 whatever the other values, then login kind 2
// gives 21 for either account kind. Only after that does the account kind count: 4 and 13 give 19,
// 8 gives 22, 9 gives 18, and the remaining rows fall to 15.
TEST(ActEditRules, TheFirstPageFollowsStyleProviderAndAccountKind) {
    const struct {
        uint32_t style, loginKind, accountKind, state;
    } rows[] = {
        {0x2000, 1, 4, 13}, {0x2000, 2, 8, 13},  // the reset style wins
        {0, 2, 4, 21},      {0, 2, 0, 21},       // a sign-in through another provider
        {0, 1, 4, 19},      {0, 1, 13, 19},      {0, 1, 8, 22}, {0, 1, 9, 18},
        {0, 1, 0, 15},      {0, 1, 5, 15},       {0, 0, 12, 15},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.style << " " << r.loginKind << " " << r.accountKind);
        EXPECT_EQ(ActEditInitialState(r.style, r.loginKind, r.accountKind), r.state);
    }
}

// Global because the listener is a plain frame callback with no access to the fixture.
std::vector<std::string> g_edUrls;

// Registers for the launch message when it is created, and copies each address into a string
// because the pointer belongs to the sender.
int32_t EdUrlListener(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterMsg(hdr->frameId, UI_MSG_URL_LAUNCH);
    if (hdr->msgId == UI_MSG_URL_LAUNCH)
        g_edUrls.push_back(reinterpret_cast<const char*>(w));
    return FrameDefProc(hdr, w, l);
}

// Expected addresses are looked up by id through UrlGet, so the tests check which page is opened
// and do not depend on the address text.
std::string EdUrl(uint32_t id) {
    char url[256];
    UrlGet(id, sizeof(url), url);
    return url;
}

// Creates wizards under the owner frame from the base fixture, whose notes hold the notifications
// the wizard sends, while a separate listener frame collects the pages it asks to open.
class ActEditWizard : public CtlOwnerFixture {
protected:
    void SetUp() override {
        CtlOwnerFixture::SetUp();
        g_edUrls.clear();
        listener = FrameCreate(0, 0, 4, EdUrlListener, 0, nullptr);
    }
    void TearDown() override {
        // The session is shared by the whole process, so the kinds set by Make must be put back to
        // 0 or they would carry over into later tests.
        GcSessionGet().providerKind = 0;
        GcSessionGet().accountType  = 0;
        FrameDestroy(listener);
        CtlOwnerFixture::TearDown();
    }
    // The provider and account kind reach the wizard through the session, not through the create
    // call, so they must be set before the frame exists. Only the style is passed directly.
    FrameId Make(uint32_t style, uint32_t loginKind, uint32_t accountKind) {
        GcSessionGet().providerKind = loginKind;
        GcSessionGet().accountType  = accountKind;
        const FrameId w = FrameCreate(owner, FRAME_STYLE_FILL_PARENT | style, 2, ActEditProc, 0, nullptr);
        rig->Step();
        return w;
    }
    // Collects the codes of visible children from 0 to 31. A hidden child and a missing one look
    // the same in the result, and a code of 32 or more would not be noticed.
    static std::set<uint32_t> Shown(FrameId w) {
        std::set<uint32_t> out;
        for (uint32_t code = 0; code < 32; ++code)
            if (const FrameId c = FrameGetChild(w, code); c && FrameIsShown(c))
                out.insert(code);
        return out;
    }
    static bool Enabled(FrameId w, uint32_t code) { return FrameIsEnabled(FrameGetChild(w, code)); }
    void Click(FrameId w, uint32_t code) {
        CtlBtnClick(FrameGetChild(w, code));
        rig->Step();
    }
    // The wizard fades before it goes, so its frame outlives the close. The limit of 30 steps
    // turns a wizard that never closes into a failure instead of an endless loop.
    void WaitGone(FrameId w) {
        for (int i = 0; i < 30 && FrameIsValid(w); ++i)
            rig->Step();
        EXPECT_FALSE(FrameIsValid(w)) << "faded out and gone";
    }
    FrameId listener = 0;
};

TEST_F(ActEditWizard, EachFirstPageShowsItsChildren) {
    const struct {
        uint32_t           style, loginKind, accountKind;
        std::set<uint32_t> shown;
    } rows[] = {
        {0, 1, 0, {2, 9, 10, 12, 16, 17, 19, 20, 22}},  // default: every type button
        {0, 1, 4, {2, 9, 10, 12, 16, 19, 20, 22}},      // no account-name button
        {0, 1, 9, {2, 9, 10, 12, 16, 19, 20, 22}},
        {0, 1, 8, {2, 9, 10, 12, 16, 19, 20, 22}},
        {0, 2, 0, {2, 9, 10, 12, 16, 22}},               // another provider: no type buttons
        {0x2000, 1, 0, {2, 10, 11, 12, 15}},             // the reset page
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.style << " " << r.loginKind << " " << r.accountKind);
        const FrameId w = Make(r.style, r.loginKind, r.accountKind);
        EXPECT_EQ(Shown(w), r.shown);
        // Not every page has both buttons, so a missing one is passed over; FrameIsEnabled is
        // asked only about buttons that exist.
        for (uint32_t code : {ACT_EDIT_BTN_NEXT, ACT_EDIT_BTN_RESET}) {
            if (FrameGetChild(w, code)) {
                EXPECT_FALSE(Enabled(w, code)) << code << " waits for a next state";
            }
        }
        // Each wizard is created under the same owner with the same child code, so the old one is
        // removed before the next row.
        FrameDestroy(w);
    }
}

TEST_F(ActEditWizard, ATypeChoiceOpensTheAccountPageAndStays) {
    const struct {
        uint32_t accountKind, button;
    } rows[] = {
        {0, ACT_EDIT_TYPE_PASSWORD}, {0, ACT_EDIT_TYPE_ACCOUNT_NAME}, {0, ACT_EDIT_TYPE_ADDRESS},
        {4, ACT_EDIT_TYPE_PASSWORD}, {9, ACT_EDIT_TYPE_ADDRESS},      {8, ACT_EDIT_TYPE_ADDRESS},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.accountKind << " " << r.button);
        g_edUrls.clear();
        const FrameId w      = Make(0, 1, r.accountKind);
        // Taken before any click, so the comparison after Next covers the whole set of visible
        // children and not just the type buttons.
        const auto    before = Shown(w);
        Click(w, r.button);
        EXPECT_TRUE(Enabled(w, ACT_EDIT_BTN_NEXT)) << "the choice marks a next state";
        EXPECT_TRUE(g_edUrls.empty()) << "the choice alone opens nothing";
        Click(w, ACT_EDIT_BTN_NEXT);
        EXPECT_EQ(g_edUrls, std::vector<std::string>{EdUrl(ACT_EDIT_URL_ACCOUNT)});
        EXPECT_EQ(Shown(w), before) << "the wizard stays on its page";
        EXPECT_TRUE(notes.empty());
        FrameDestroy(w);
    }
}

TEST_F(ActEditWizard, ThePortalLinkOpensThePortalPage) {
    const FrameId w = Make(0, 1, 0);
    // The third argument is the link number. Link 2 goes first, while the list is still empty, so
    // any page it opened would show up before link 1 adds the expected one.
    FrameNotifyParent(FrameGetChild(w, ACT_EDIT_PORTAL_EXPLAIN), 8, 2, 0);
    EXPECT_TRUE(g_edUrls.empty()) << "only link 1";
    FrameNotifyParent(FrameGetChild(w, ACT_EDIT_PORTAL_EXPLAIN), 8, 1, 0);
    EXPECT_EQ(g_edUrls, std::vector<std::string>{EdUrl(ACT_EDIT_URL_PORTAL)});
    FrameDestroy(w);
}

TEST_F(ActEditWizard, TheResetPageAndCancelCloseTheWizard) {
    const FrameId reset = Make(0x2000, 1, 0);
    const FrameId page  = FrameGetChild(reset, ACT_EDIT_PASSWORD_RESET);
    ASSERT_TRUE(page);
    // The close is sent from a child of the reset page, so notification 7 has to travel from the
    // page to the wizard and on to the owner. The owner is checked before any step runs, so it
    // must be told at once and not when the fade ends.
    const FrameId close = FrameCreate(page, 0, 1, CtlTextProc, 0, nullptr);
    FrameNotifyParent(close, 7, 0, 0);
    EXPECT_EQ(notes, std::vector<uint32_t>{7});
    WaitGone(reset);

    // Emptied so that the next check proves Cancel sends its own single 7, not the one left by the
    // reset page.
    notes.clear();
    const FrameId w = Make(0, 1, 0);
    Click(w, ACT_EDIT_BTN_CANCEL);
    EXPECT_EQ(notes, std::vector<uint32_t>{7});
    WaitGone(w);
}

}  // namespace
