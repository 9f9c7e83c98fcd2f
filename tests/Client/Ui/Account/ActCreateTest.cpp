// The account-creation wizard on the frame rig: which children each state
// shows, the e-mail form's four checks gating the create button, and the
// creation's answers (created: a message, then logged out and closed;
// refused: the error and the form again).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Net/Cli/GcRecords.h"
#include "Client/Ui/Account/ActCreate.h"
#include "Client/Ui/Account/ActTestInput.h"
#include "Client/Ui/Store/UiCtlBtnNav.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlOwnerRig.h"

namespace {

// ---- The four checks -----------------------------------------------------------------

TEST(ActCrEmailRules, FourChecksOverTheFields) {
    // Bits: 1 the address, 2 its confirmation, 4 the password, 8 its confirmation.
    const struct {
        const char16_t* email;
        const char16_t* emailVerify;
        const char16_t* password;
        const char16_t* passwordVerify;
        // The sum of the bits that pass. A confirmation passes only when the field it repeats does
        // too: two equal addresses without '@' lose both 1 and 2, which leaves 4 + 8 = 12, and two
        // equal six-character passwords leave 1 + 2 = 3. A good address and password with empty
        // confirmations give 1 + 4 = 5.
        uint32_t        passed;
    } rows[] = {
        {u"ann@example.com", u"ann@example.com", u"seven77", u"seven77", 15},
        {u"ann@example.com", u"ann@example.com", u"six666", u"six666", 3},         // 6 characters fail
        {u"ann@example.com", u"Ann@example.com", u"seven77", u"seven77", 13},      // letter case differs
        {u"ann@example.com", u"ann@example.com", u"seven77", u"seven78", 7},
        {u"ann@example.com", u"", u"seven77", u"", 5},
        {u"annexample.com", u"annexample.com", u"seven77", u"seven77", 12},        // no '@': neither passes
        {u"", u"", u"", u"", 0},
        {u"ann@example.com", u"ann@example.com", u"a much longer one", u"a much longer one", 15},
    };
    for (const auto& r : rows) {
        // r refers into rows, so the pointer difference is the row's index; a copy of the row
        // would break this.
        SCOPED_TRACE(testing::Message() << &r - rows);
        EXPECT_EQ(ActCrEmailChecks(r.email, r.emailVerify, r.password, r.passwordVerify), r.passed);
    }
}

// ---- The wizard ----------------------------------------------------------------------

class ActCreateWizard : public CtlOwnerFixture {
protected:
    // The wizard is a child of the rig's owner frame, and the codes it reports to its parent
    // arrive in notes.
    FrameId Make() {
        const FrameId w = FrameCreate(owner, FRAME_STYLE_FILL_PARENT, 1, ActCreateProc, 0, nullptr);
        rig->Step();
        return w;
    }
    // A child that does not exist counts as not shown, which matters for the form, made only on
    // first use.
    static bool Shown(FrameId w, uint32_t code) {
        const FrameId c = FrameGetChild(w, code);
        return c && FrameIsShown(c);
    }
    static bool Enabled(FrameId w, uint32_t code) { return FrameIsEnabled(FrameGetChild(w, code)); }
    static FrameId Form(FrameId w) { return FrameGetChild(w, ACT_CREATE_EMAIL); }
    // Expects empty fields: ActType adds to the text already there, which a later test uses to
    // type one more character. One step after the four fields lets the checks show their results.
    void Fill(FrameId w, std::u16string_view email, std::u16string_view verify, std::u16string_view pass,
              std::u16string_view passVerify) {
        const FrameId f = Form(w);
        ActType(FrameGetChild(f, ACT_CR_EMAIL_EDIT), email);
        ActType(FrameGetChild(f, ACT_CR_EMAIL_VERIFY_EDIT), verify);
        ActType(FrameGetChild(f, ACT_CR_PASSWORD_EDIT), pass);
        ActType(FrameGetChild(f, ACT_CR_PASSWORD_VERIFY_EDIT), passVerify);
        rig->Step();
    }
    // Choice page, new account, next: the form.
    FrameId MakeAtForm() {
        // The choice has to be clicked before Next, which stays disabled until then. The create
        // choice is a child of the choice page, while Next belongs to the wizard itself.
        const FrameId w = Make();
        CtlBtnClick(FrameGetChild(FrameGetChild(w, ACT_CREATE_CHOICE), ACT_CREATE_CHOICE_BTN_CREATE));
        CtlBtnClick(FrameGetChild(w, ACT_CREATE_BTN_NEXT));
        rig->Step();
        return w;
    }
    // Gives the image index of each check in the order of the bits: 1 for passed, 3 for not valid.
    std::vector<int32_t> Images(FrameId w) {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < ACT_CR_CHECKS; ++i)
            out.push_back(CtlImageListGetIndex(FrameGetChild(Form(w), ACT_CR_IMAGE_FIRST + i)));
        return out;
    }
};

TEST_F(ActCreateWizard, EachStateShowsItsChildrenAndNextWaitsForTheChoice) {
    const FrameId w = Make();
    // shown() collects codes in this order and vectors compare in order, so the two lists below
    // must follow the same sequence.
    const uint32_t all[] = {ACT_CREATE_BOTTOM_BAR, ACT_CREATE_EMAIL,    ACT_CREATE_BTN_CANCEL,
                            ACT_CREATE_BTN_CREATE, ACT_CREATE_CHOICE,   ACT_CREATE_BTN_NEXT,
                            ACT_CREATE_BTN_PREV,   ACT_CREATE_TITLE};
    const std::vector<uint32_t> choice = {ACT_CREATE_BOTTOM_BAR, ACT_CREATE_BTN_CANCEL, ACT_CREATE_CHOICE,
                                          ACT_CREATE_BTN_NEXT, ACT_CREATE_TITLE};
    const std::vector<uint32_t> email  = {ACT_CREATE_BOTTOM_BAR, ACT_CREATE_EMAIL, ACT_CREATE_BTN_CREATE,
                                          ACT_CREATE_BTN_PREV, ACT_CREATE_TITLE};
    auto shown = [&] {
        std::vector<uint32_t> out;
        for (uint32_t code : all)
            if (Shown(w, code))
                out.push_back(code);
        return out;
    };
    EXPECT_EQ(shown(), choice);
    EXPECT_FALSE(Enabled(w, ACT_CREATE_BTN_NEXT)) << "no next state before the choice";
    // Next and Back are the game's shared navigation buttons, with their texts.
    EXPECT_EQ(FrameTestStyles(FrameGetChild(w, ACT_CREATE_BTN_NEXT), UI_CTL_BTN_NEXT_STYLE), UI_CTL_BTN_NEXT_STYLE);
    EXPECT_EQ(FrameGetChild(w, ACT_CREATE_EMAIL), 0u) << "the form is made on first use";

    const FrameId page = FrameGetChild(w, ACT_CREATE_CHOICE);
    CtlBtnClick(FrameGetChild(page, ACT_CREATE_CHOICE_BTN_CREATE));
    EXPECT_TRUE(Enabled(w, ACT_CREATE_BTN_NEXT));
    EXPECT_EQ(shown(), choice) << "the choice only marks the next state";

    CtlBtnClick(FrameGetChild(w, ACT_CREATE_BTN_NEXT));
    rig->Step();
    EXPECT_EQ(shown(), email);
    EXPECT_FALSE(Enabled(w, ACT_CREATE_BTN_CREATE)) << "an empty form is not valid";
    EXPECT_EQ(FrameTestStyles(FrameGetChild(w, ACT_CREATE_BTN_PREV), UI_CTL_BTN_BACK_STYLE), UI_CTL_BTN_BACK_STYLE);

    CtlBtnClick(FrameGetChild(w, ACT_CREATE_BTN_PREV));
    rig->Step();
    EXPECT_EQ(shown(), choice) << "back to the choice page";
    // Moving between the pages is not reported to the owner.
    EXPECT_TRUE(notes.empty());
    FrameDestroy(w);
}

TEST_F(ActCreateWizard, TheCreateButtonFollowsTheFourChecks) {
    const FrameId w = MakeAtForm();
    EXPECT_EQ(Images(w), (std::vector<int32_t>{3, 3, 3, 3})) << "every image starts not valid";
    Fill(w, u"ann@example.com", u"ann@example.com", u"six666", u"six666");
    EXPECT_EQ(Images(w), (std::vector<int32_t>{1, 1, 3, 3}));
    EXPECT_FALSE(Enabled(w, ACT_CREATE_BTN_CREATE));

    // The typed 7 joins six666 to make six6667: seven characters, so the password passes, while
    // the confirmation is still six666.
    ActType(FrameGetChild(Form(w), ACT_CR_PASSWORD_EDIT), u"7");
    rig->Step();
    EXPECT_EQ(Images(w), (std::vector<int32_t>{1, 1, 1, 3})) << "seven characters pass; the confirmation differs";
    ActType(FrameGetChild(Form(w), ACT_CR_PASSWORD_VERIFY_EDIT), u"7");
    rig->Step();
    EXPECT_EQ(Images(w), (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_TRUE(Enabled(w, ACT_CREATE_BTN_CREATE));

    // The extra m at the end of the second address makes it differ from the first, so only the
    // second check fails.
    ActType(FrameGetChild(Form(w), ACT_CR_EMAIL_VERIFY_EDIT), u"m");
    rig->Step();
    EXPECT_EQ(Images(w), (std::vector<int32_t>{1, 3, 1, 1}));
    EXPECT_FALSE(Enabled(w, ACT_CREATE_BTN_CREATE)) << "one failing check closes it again";

    FrameDestroy(w);
}

TEST_F(ActCreateWizard, CreatingReadsTheFormAndEachAnswerEndsAsItShould) {
    // A refusal shows the error and gives the form back; a created account
    // shows its message and the message's closing ends the wizard.
    const struct {
        // Error 0 means created. The row with error 1 opens no box and gives the form back at
        // once, while GC_ERROR_NO_CREATION keeps it disabled until its error box closes.
        uint32_t error;
        bool     errorBox, messageBox, enabledAfter;
    } rows[] = {{GC_ERROR_NO_CREATION, true, false, false}, {1, false, false, true}, {0, false, true, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.error);
        notes.clear();
        const FrameId w = MakeAtForm();
        Fill(w, u"ann@example.com", u"ann@example.com", u"seven77", u"seven77");
        ActCrCredentials cred{};
        // The form writes its e-mail address and password into the caller's struct.
        FrameSendMsg(Form(w), ACT_CR_MSG_READ, reinterpret_cast<uintptr_t>(&cred), 0);
        EXPECT_EQ(std::u16string(cred.email), u"ann@example.com");
        EXPECT_EQ(std::u16string(cred.password), u"seven77");

        CtlBtnClick(FrameGetChild(w, ACT_CREATE_BTN_CREATE));
        // The progress child is there and Back is disabled as soon as the click returns, before
        // another step.
        EXPECT_NE(FrameGetChild(w, ACT_CREATE_PROGRESS), 0u);
        EXPECT_FALSE(Enabled(w, ACT_CREATE_BTN_PREV)) << "every child waits for the answer";
        // Plays the server's answer, which carries just the error code; the step after it lets the
        // wizard act on it.
        ActPost(GC_RECORD_CREATE_ACCOUNT, &r.error, sizeof(r.error));
        rig->Step();
        EXPECT_EQ(FrameGetChild(w, ACT_CREATE_PROGRESS), 0u);
        EXPECT_EQ(FrameGetChild(w, ACT_CREATE_ERROR) != 0, r.errorBox);
        EXPECT_EQ(FrameGetChild(w, ACT_CREATE_MESSAGE) != 0, r.messageBox);
        EXPECT_EQ(Enabled(w, ACT_CREATE_BTN_PREV), r.enabledAfter);
        // With the message box up the wizard has not reported yet; that waits for the box to
        // close.
        EXPECT_TRUE(notes.empty());
        if (r.errorBox) {
            // Code 7 sent by the box to the wizard is taken as the box's closing; the wizard
            // reports its own end to the owner with the same code.
            FrameNotifyParent(FrameGetChild(w, ACT_CREATE_ERROR), 7, 0, 0);
            rig->Step();
            EXPECT_TRUE(Enabled(w, ACT_CREATE_BTN_PREV)) << "the error's closing gives the form back";
            EXPECT_TRUE(Enabled(w, ACT_CREATE_BTN_CREATE));
        }
        if (r.messageBox) {
            FrameNotifyParent(FrameGetChild(w, ACT_CREATE_MESSAGE), 7, 0, 0);
            EXPECT_EQ(notes, std::vector<uint32_t>{7}) << "the creator hears the wizard closed";
            // The report comes at once, but the frame needs further steps to go; the limit of 30
            // makes a wizard that stays fail the check instead of looping for ever.
            for (int i = 0; i < 30 && FrameIsValid(w); ++i)
                rig->Step();
            EXPECT_FALSE(FrameIsValid(w)) << "faded out and gone";
            // The wizard has destroyed itself here, so the FrameDestroy below must be skipped.
            continue;
        }
        FrameDestroy(w);
    }
}

TEST_F(ActCreateWizard, CancelOnTheChoicePageClosesIt) {
    const FrameId w = Make();
    CtlBtnClick(FrameGetChild(w, ACT_CREATE_BTN_CANCEL));
    // The owner hears 7 before another step has run; the frame itself goes afterwards.
    EXPECT_EQ(notes, std::vector<uint32_t>{7});
    for (int i = 0; i < 30 && FrameIsValid(w); ++i)
        rig->Step();
    EXPECT_FALSE(FrameIsValid(w));
}

}  // namespace
