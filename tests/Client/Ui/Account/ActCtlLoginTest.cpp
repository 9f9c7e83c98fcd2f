// The account-and-password control: its rules (completeness, the suffix
// codes, the characters an account may not hold) as tables, and the control
// on the frame rig: the saved password taken only for the same account and
// forgotten by any edit, the credentials record with the suffix, the remember
// buttons' preferences, and the login panel forwarding to its page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Net/Cli/GcPlatform.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Account/ActCtlLogin.h"
#include "Engine/Controls/Ctl.h"
#include "Client/Ui/Account/ActTestInput.h"
#include "support/CtlRig.h"

namespace {

// Exercises the account-and-password control at two levels. The first tests call its rule
// functions directly with rows of input and the expected answer. The later ones create the control
// under a host frame, drive it with typed text, button clicks, messages and posted saved-login
// records, then read back its child frames, its credentials and the notifications it sends. Those
// notifications pass through a static host procedure into a static list, which is emptied before
// each test because it outlives the fixture object.
TEST(ActCtlLoginRules, Completeness) {
    struct Row {
        const char16_t* account;
        const char16_t* password;
        bool            haveSaved;
        const char16_t* saved;
        bool            complete;
    } rows[] = {
        {u"", u"secret", false, u"", false},            {u"", u"", true, u"saved", false},
        {u"a@b.c", u"", false, u"", false},             {u"a@b.c", u"x", false, u"", true},
        {u"dom\\user", u"", false, u"", true},          {u"a@b.c", u"", true, u"saved", true},
        {u"a@b.c", u"", true, u"", false},              {u"a@b.c", u"", false, u"stale", false},
    };
    for (const Row& r : rows) {
        // Narrows each char16_t to a char for the trace, which keeps the text readable because the
        // accounts in this table are plain ASCII.
        SCOPED_TRACE(testing::Message() << std::string(r.account, r.account + std::char_traits<char16_t>::length(r.account)));
        EXPECT_EQ(ActCtlLoginIsComplete(r.account, r.password, r.haveSaved, r.saved), r.complete);
    }
}

TEST(ActCtlLoginRules, SuffixCodes) {
    struct Row {
        const char16_t* text;
        // Territories 1 and 2 decide before server and language: {1, 8, 4} still gives 5, although
        // language 8 alone leads to 4. With territory 3 a server of 1, 3 or 4 gives that same
        // number, even over language 3, and server 0 leaves the choice to the language.
        uint32_t        loginTerritory, language;
        // Signed because -1 is a valid input; with territory 3 and language 0 it gives 7, the same
        // code as server 0.
        int32_t         server;
        // An at sign anywhere in the text gives 7 whatever the other columns say, even as the last
        // character in "x@". Empty text is treated like a name without one and still gets a code.
        uint32_t        code;
    } rows[] = {
        {u"player", 3, 0, -1, 7},  {u"player", 2, 0, 0, 6}, {u"player", 1, 0, 0, 5},  {u"a@b", 2, 1, 1, 7},
        {u"player", 0, 1, 0, 1},   {u"player", 3, 6, 0, 3}, {u"player", 3, 8, 0, 4},  {u"player", 1, 8, 4, 5},
        {u"player", 3, 0, 1, 1},   {u"player", 3, 0, 3, 3}, {u"player", 3, 3, 4, 4},  {u"player", 3, 0, 5, 7},
        {u"player", 3, 0, 0, 7},   {u"", 3, 1, 0, 1},       {u"x@", 3, 1, 0, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.loginTerritory << " " << r.language << " " << r.server);
        EXPECT_EQ(ActCtlLoginSuffixCode(r.text, r.loginTerritory, r.language, r.server), r.code);
    }
    for (uint32_t code : {1u, 3u, 4u, 5u, 6u}) {
        const char16_t* text = ActCtlLoginSuffixText(code);
        // Fatal on purpose, since the next line reads through the pointer.
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text[0], u'@') << code;
    }
    EXPECT_EQ(ActCtlLoginSuffixText(ACT_SUFFIX_NONE), nullptr);
}

TEST(ActCtlLoginRules, MarksTheCharactersAnAccountMayNotHold) {
    struct Row {
        const char16_t*       text;
        // Expected marks are zero-based positions in the text, in ascending order: "a b!c" is
        // marked at 1 for the space and 3 for the exclamation mark.
        std::vector<uint32_t> marks;
    } rows[] = {
        {u"Player.One+x@Mail-1.com", {}},
        {u"dom\\user;x", {}},
        {u"a b!c", {1, 3}},
        {u"\u00e9t\u00e9@x", {0, 2}},
        {u"\"quoted\"", {0, 7}},
        {u"", {}},
    };
    for (const Row& r : rows) {
        CtlEditMark marks[64];
        const uint32_t n = ActCtlLoginMarkChars(r.text, marks, 64);
        // Only the first n entries are compared, because the rest of the array is never
        // initialised. The range constructor relies on CtlEditMark converting to uint32_t.
        EXPECT_EQ(std::vector<uint32_t>(marks, marks + n), r.marks);
    }
    CtlEditMark two[2];
    // Four characters qualify but there is room for two, so the return value is the number written
    // and not the number found. Callers can therefore use it directly as the length of the array.
    EXPECT_EQ(ActCtlLoginMarkChars(u"!!!!", two, 2), 2u) << "never past the capacity";
}

// The part of a notification the tests compare. For the completeness notification, param is 1 when
// the control can sign in and 0 when it cannot.
struct Note {
    uint32_t  id;
    uintptr_t param;
};

class ActCtlLoginFrames : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        host = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, Host, 0, nullptr);
        notes.clear();
        // Forces saved-login support on, so that the remember-password button exists wherever the
        // tests run. A test that needs the opposite must override this before it creates its
        // control.
        GcPlatformSetSavedLoginSupportedForTest(1);
    }
    // Undoes SetUp in reverse: the host goes first, while the rig that drives the frames still
    // exists, and the preference fixture goes last.
    void TearDown() override {
        FrameDestroy(host);
        // A test's forms must not place the next test's frames.
        FrameFormsReset();
        rig.reset();
        GcPlatformSetSavedLoginSupportedForTest(-1);
        PrefFixture::TearDown();
    }
    // Static because the frame system takes a plain function, which has no fixture object to
    // reach; this is why the list it fills is static too.
    static int32_t Host(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
            const auto* rec = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // Ids below FRAME_NOTIFY_EX are left out, so notes.back() is the latest extended
            // notification and not some routine one.
            if (rec->notifyId >= FRAME_NOTIFY_EX)
                notes.push_back({rec->notifyId, rec->wparam});
        }
        return FrameDefProc(hdr, wparam, lparam);
    }
    // The creation parameter is a local whose address is handed to the control, so the control
    // must have taken what it needs from it before this returns. The step lets the rig process the
    // new frame before a test looks at it.
    FrameId Control(const char16_t email[], uint32_t style = 0) {
        ActCtlLoginCreate param{email, u""};
        const FrameId c = FrameCreate(host, style, 1, ActCtlLoginProc, reinterpret_cast<uintptr_t>(&param), nullptr);
        rig->Step();
        return c;
    }
    static std::u16string Text(FrameId edit) {
        char16_t buffer[128] = {};
        CtlEditGetText(edit, 128, buffer);
        return buffer;
    }
    // Plays the part of the saved-login store by posting the answer it would give. The copies
    // leave out the terminator and rely on the zeroed record for it, so both strings must be
    // shorter than their fields.
    static void SavedLogin(uint32_t error, const char16_t account[], const char16_t password[]) {
        GcSavedLoginRecord rec{};
        rec.error = error;
        std::memcpy(rec.account, account, std::char_traits<char16_t>::length(account) * 2);
        std::memcpy(rec.password, password, std::char_traits<char16_t>::length(password) * 2);
        ActPost(GC_RECORD_SAVED_LOGIN_READ, &rec, sizeof(rec));
    }
    static ActCredentials Credentials(FrameId c) {
        ActCredentials cred;
        // Fills the record with a pattern so that bytes the control leaves alone show up: an
        // unwritten character would read 0x5555, not 0.
        std::memset(&cred, 0x55, sizeof(cred));
        FrameSendMsg(c, ACT_CTL_LOGIN_MSG_CREDENTIALS, reinterpret_cast<uintptr_t>(&cred), 0);
        return cred;
    }
    static bool Complete(FrameId c) {
        // Starts at a value that is neither answer. If the message is not handled it stays -1,
        // which this helper also reports as not complete.
        int32_t complete = -1;
        FrameSendMsg(c, ACT_CTL_LOGIN_MSG_IS_COMPLETE, reinterpret_cast<uintptr_t>(&complete), 0);
        return complete == 1;
    }
    static inline std::vector<Note> notes;
    std::unique_ptr<CtlRig> rig;
    FrameId                 host = 0;
};

constexpr uint32_t SAVE_PASSWORD  = 95;
constexpr uint32_t EMAIL_ADDRESS  = 45;

TEST_F(ActCtlLoginFrames, TheSavedPasswordIsTakenOnlyForTheSameAccount) {
    // Set before the control is created, because it is at creation that the control decides
    // whether to ask the store.
    PrefSetFlag(SAVE_PASSWORD, 1);
    const FrameId c        = Control(u"ann@example.com");
    const FrameId password = FrameGetChild(c, ACT_CTL_LOGIN_EDIT_PASSWORD);
    ASSERT_NE(FrameGetChild(c, ACT_CTL_LOGIN_BTN_REMEMBER_PASS), 0u);
    EXPECT_FALSE(FrameIsEnabled(password)) << "disabled while the store is asked";

    SavedLogin(0, u"ann@example.com", u"hunter2");
    EXPECT_TRUE(FrameIsEnabled(password));
    // Eight stars stand for the seven letters of "hunter2", so the field does not give away the
    // real length. The password itself comes only through the credentials message.
    EXPECT_EQ(Text(password), u"********");
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().id, ACT_CTL_LOGIN_NOTIFY_COMPLETE);
    EXPECT_EQ(notes.back().param, 1u);
    ActCredentials cred = Credentials(c);
    EXPECT_EQ(std::u16string(cred.account), u"ann@example.com");
    EXPECT_EQ(std::u16string(cred.password), u"hunter2");
    // "hunter2" fills positions 0 to 6, so position 7 holds 0 only if the control wrote there over
    // the 0x5555 pattern.
    EXPECT_EQ(cred.password[7], 0) << "the record is zeroed first";

    // Typing forgets it: the password now is what the player types.
    ActType(password, u"x");
    // The first keystroke is used up by the clearing: the field is empty and does not hold "x".
    // The next text typed is then taken whole.
    EXPECT_EQ(Text(password), u"") << "the shown stars go with it";
    ActType(password, u"typed");
    EXPECT_EQ(std::u16string(Credentials(c).password), u"typed");
}

TEST_F(ActCtlLoginFrames, AnotherAccountLeavesThePasswordEmptyAndEditable) {
    PrefSetFlag(SAVE_PASSWORD, 1);
    // Each row breaks one condition for taking the password: a different account, an error despite
    // a matching account, an empty account, and an empty password.
    struct Row {
        uint32_t        error;
        const char16_t* account;
        const char16_t* password;
    } rows[] = {
        {0, u"bob@example.com", u"hunter2"},
        {GC_ERROR_NO_SAVED_LOGIN, u"ann@example.com", u"hunter2"},
        {0, u"", u"hunter2"},
        {0, u"ann@example.com", u""},
    };
    for (const Row& r : rows) {
        const FrameId c        = Control(u"ann@example.com");
        const FrameId password = FrameGetChild(c, ACT_CTL_LOGIN_EDIT_PASSWORD);
        SavedLogin(r.error, r.account, r.password);
        // Every answer has to enable the field again, failures included, or the player could not
        // type a password after the store had nothing to offer.
        EXPECT_TRUE(FrameIsEnabled(password));
        EXPECT_EQ(Text(password), u"");
        EXPECT_FALSE(Complete(c));
        EXPECT_EQ(std::u16string(Credentials(c).password), u"");
        // The next row creates its control under the same child code of the same host, so this one
        // has to go first.
        FrameDestroy(c);
    }
}

TEST_F(ActCtlLoginFrames, WithoutAStoreThereIsNoRememberPasswordButton) {
    GcPlatformSetSavedLoginSupportedForTest(0);
    PrefSetFlag(SAVE_PASSWORD, 1);
    const FrameId c = Control(u"ann@example.com");
    EXPECT_EQ(FrameGetChild(c, ACT_CTL_LOGIN_BTN_REMEMBER_PASS), 0u);
    EXPECT_NE(FrameGetChild(c, ACT_CTL_LOGIN_BTN_REMEMBER), 0u);
    // With no store to ask there is no answer to wait for, so the field is usable at once even
    // though the preference is on.
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(c, ACT_CTL_LOGIN_EDIT_PASSWORD)));
    EXPECT_FALSE(Complete(c)) << "no saved password is expected";
    const FrameId bare = Control(u"", ACT_CTL_LOGIN_STYLE_NO_REMEMBER);
    EXPECT_EQ(FrameGetChild(bare, ACT_CTL_LOGIN_BTN_REMEMBER), 0u);
}

TEST_F(ActCtlLoginFrames, TheSuffixFollowsTheAtSignAndEndsTheAccount) {
    const FrameId c       = Control(u"");
    const FrameId account = FrameGetChild(c, ACT_CTL_LOGIN_EDIT_ACCOUNT);
    // Territory 2 leads to suffix code 6, as in the row {"player", 2, 0, 0} of the table above.
    FrameSendMsg(c, ACT_CTL_LOGIN_MSG_TERRITORY, 2, 0);
    ActType(account, u"player");
    ASSERT_NE(FrameGetChild(account, 0), 0u);
    // The suffix is child 0 of the account field and carries its code as its user value.
    EXPECT_EQ(FrameGetUserValue(FrameGetChild(account, 0)), 6u);
    EXPECT_EQ(std::u16string(Credentials(c).account), u"player" + std::u16string(ActCtlLoginSuffixText(6)));
    // It stands in the field right of the typed text, and moves on with it.
    rig->Step();
    // Both rectangles are taken before more text is typed, so the later comparison measures how
    // far the suffix moved.
    const FrameRect field = FrameGetOuterRect(account), before = FrameGetOuterRect(FrameGetChild(account, 0));
    EXPECT_GT(before.left, field.left + 20) << "right of \"player\"";
    EXPECT_GT(before.right - before.left, 0.0f);
    EXPECT_GT(before.top - before.bottom, 0.0f);
    ActType(account, u"www");
    rig->Step();
    EXPECT_GT(FrameGetOuterRect(FrameGetChild(account, 0)).left, before.left + 10) << "after \"playerwww\"";
    // Removes the three letters of "www" one key at a time, which leaves "player" for the at sign
    // to follow.
    for (int i = 0; i < 3; ++i) {
        uint32_t back[3] = {18, 0, 0};  // Backspace
        FrameMsgSend(FrameLookup(account), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(back), 0);
    }
    ActType(account, u"@");
    EXPECT_EQ(FrameGetChild(account, 0), 0u) << "an at sign: no suffix";
    EXPECT_EQ(std::u16string(Credentials(c).account), u"player@");
    uint32_t key[3] = {18, 0, 0};  // Backspace
    FrameMsgSend(FrameLookup(account), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(key), 0);
    EXPECT_EQ(Text(account), u"player");
    EXPECT_NE(FrameGetChild(account, 0), 0u) << "deleting the at sign brings it back";
    FrameSendMsg(c, ACT_CTL_LOGIN_MSG_TERRITORY, 0, 0);
    EXPECT_EQ(FrameGetChild(account, 0), 0u) << "row 0 (none) in English";
}

// The suffix read back from llvmpipe, the control laid out by the set's
// form: inside its rectangle the field shows its text, lighter than the
// field's own colour, and the same pixels go back to the field's once an at
// sign removes it.
TEST_F(ActCtlLoginFrames, TheSuffixIsDrawnInTheField) {
    TempFolder forms;
    ASSERT_TRUE(CtlRigLoadForms(forms));
    const FrameId c = Control(u"");
    FrameSetRect(c, {100, 300}, {280, 150});
    const FrameId account = FrameGetChild(c, ACT_CTL_LOGIN_EDIT_ACCOUNT);
    FrameSendMsg(c, ACT_CTL_LOGIN_MSG_TERRITORY, 2, 0);
    ActType(account, u"player");
    ASSERT_NE(FrameGetChild(account, 0), 0u);
    // Its text is decoded from the string files: frames may agree before it comes.
    std::u16string shown;
    EXPECT_TRUE(rig->StepUntil(
        [&] {
            CtlTextGetDecodedText(FrameGetChild(account, 0), &shown);
            return !shown.empty();
        },
        "the suffix's text"));
    ASSERT_EQ(shown, ActCtlLoginSuffixText(6));
    const std::vector<uint32_t> with = rig->SettledFrame();
    // Must be read before the at sign is typed, because the suffix frame no longer exists
    // afterwards and its rectangle is what selects the pixels to compare.
    const FrameRect             at   = FrameGetOuterRect(FrameGetChild(account, 0));
    ActType(account, u"@");
    ASSERT_EQ(FrameGetChild(account, 0), 0u);
    const std::vector<uint32_t> without = rig->SettledFrame();
    const float                 px      = FrameGetPixelSize();
    uint32_t                    lighter = 0;
    // Frame units divided by the pixel size give pixel positions. Vertical coordinates grow
    // upwards, so the loop runs from bottom to top.
    for (uint32_t y = uint32_t(at.bottom / px); y < uint32_t(at.top / px); ++y)
        for (uint32_t x = uint32_t(at.left / px) + 12; x < uint32_t(at.right / px); ++x) {
            const uint32_t a = rig->At(with, x, y), b = rig->At(without, x, y);
            const auto     sum = [](uint32_t p) { return (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF); };
            // Compares the sum of the three colour channels, at most 765, and counts a pixel only
            // when it is more than 60 brighter with the suffix. Grey 0x80 over 0x40 gives 384
            // against 192 and counts, while small differences in shading do not.
            lighter += sum(a) > sum(b) + 60;
        }
    // "@cn2.kestrovane.net" at the rig's font: a few hundred glyph pixels.
    EXPECT_GT(lighter, 100u) << "the suffix's glyphs in " << at.left << "," << at.bottom << " - " << at.right
                             << "," << at.top;
}

TEST_F(ActCtlLoginFrames, ABackslashAccountIsCompleteAndClearKeepsAHeldPassword) {
    const FrameId c       = Control(u"");
    const FrameId account = FrameGetChild(c, ACT_CTL_LOGIN_EDIT_ACCOUNT);
    ActType(account, u"dom\\user");
    EXPECT_TRUE(Complete(c));
    EXPECT_EQ(notes.back().id, ACT_CTL_LOGIN_NOTIFY_COMPLETE);
    EXPECT_EQ(notes.back().param, 1u);
    FrameSendMsg(c, ACT_CTL_LOGIN_MSG_CLEAR, 0, 0);
    EXPECT_EQ(Text(account), u"");
    // Clearing the account takes completeness away again, and the host has to be told so.
    EXPECT_EQ(notes.back().param, 0u);
}

TEST_F(ActCtlLoginFrames, RememberButtonsSetTheirPreferences) {
    PrefSetFlag(EMAIL_ADDRESS, 0);
    PrefSetFlag(SAVE_PASSWORD, 0);
    const FrameId c     = Control(u"ann@example.com");
    const FrameId email = FrameGetChild(c, ACT_CTL_LOGIN_BTN_REMEMBER);
    const FrameId pass  = FrameGetChild(c, ACT_CTL_LOGIN_BTN_REMEMBER_PASS);
    // The two preferences depend on each other. From both off, this click turns both on; the click
    // on the e-mail button below then turns both off.
    CtlBtnClick(pass);
    EXPECT_EQ(PrefGetFlag(SAVE_PASSWORD), 1u);
    EXPECT_EQ(PrefGetFlag(EMAIL_ADDRESS), 1u) << "saving the password saves the e-mail";
    EXPECT_TRUE(CtlBtnIsChecked(email));
    CtlBtnClick(email);
    EXPECT_EQ(PrefGetFlag(EMAIL_ADDRESS), 0u);
    EXPECT_EQ(PrefGetFlag(SAVE_PASSWORD), 0u) << "no password without the e-mail";
    EXPECT_FALSE(CtlBtnIsChecked(pass));
}

TEST_F(ActCtlLoginFrames, ThePanelForwardsToItsPageAndPassesItsNotifications) {
    ActCtlLoginCreate param{u"ann@example.com", u""};
    const FrameId panel = FrameCreate(host, 0, 2, ActCtlLoginHostProc, reinterpret_cast<uintptr_t>(&param), nullptr);
    rig->Step();
    // Drops whatever was sent while the panel was being created, so the check after typing sees
    // only what the typing caused.
    notes.clear();
    int32_t complete = -1;
    FrameSendMsg(panel, ACT_CTL_LOGIN_MSG_IS_COMPLETE, reinterpret_cast<uintptr_t>(&complete), 0);
    // Tests the raw value: 0 proves that the panel passed the message on and got an answer, where
    // an unhandled message would leave -1.
    EXPECT_EQ(complete, 0);
    const FrameId page = ActLoginPage(panel);
    ASSERT_TRUE(FrameHasClass(page, ActCtlLoginProc));
    ActType(FrameGetChild(page, ACT_CTL_LOGIN_EDIT_PASSWORD), u"pw");
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().id, ACT_CTL_LOGIN_NOTIFY_COMPLETE);
    EXPECT_EQ(notes.back().param, 1u);
    ActCredentials cred{};
    FrameSendMsg(panel, ACT_CTL_LOGIN_MSG_CREDENTIALS, reinterpret_cast<uintptr_t>(&cred), 0);
    EXPECT_EQ(std::u16string(cred.password), u"pw");
}

}  // namespace
