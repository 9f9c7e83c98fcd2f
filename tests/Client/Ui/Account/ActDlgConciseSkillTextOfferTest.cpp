// The concise skill text offer on the frame rig: either answer sets or clears
// the concise flag (50) and ends the pending offer (37), so the game frame
// does not make the offer again; the example texts name the skill both ways;
// the dialog is at least 400 units wide however narrow its buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Account/ActDlgConciseSkillTextOffer.h"
#include "Client/Ui/UiGame.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlOwnerRig.h"

namespace {

class ActConciseOfferTest : public CtlOwnerFixture {
protected:
    FrameId Offer() { return FrameGetChild(owner, UI_GAME_CHILD_SKILL_OFFER); }
};

TEST_F(ActConciseOfferTest, EitherAnswerSettlesTheFlagAndEndsTheOffer) {
    const struct {
        uint32_t button;
        uint32_t concise;  // flag 50 before
        uint32_t after;    // flag 50 after
        uint32_t notify;
    } rows[] = {
        {ACT_CONCISE_BTN_CONCISE, 0, 1, ACT_CONCISE_NOTIFY_CONCISE},
        {ACT_CONCISE_BTN_FULL, 1, 0, ACT_CONCISE_NOTIFY_FULL},
        {ACT_CONCISE_BTN_CONCISE, 1, 1, ACT_CONCISE_NOTIFY_CONCISE},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.button);
        notes.clear();
        PrefSetFlag(ACT_CONCISE_PREF_CONCISE, r.concise);
        PrefSetFlag(ACT_CONCISE_PREF_PENDING, 1);
        UiGameOfferConciseText(owner);
        const FrameId dlg = Offer();
        ASSERT_NE(dlg, 0u) << "the pending offer is made";
        UiGameOfferConciseText(owner);
        EXPECT_EQ(Offer(), dlg) << "never twice at once";
        rig->Step();
        FrameNotifyParent(FrameGetChild(dlg, r.button), CTL_BTN_NOTIFY_CLICK, 0, 0);
        rig->Step();
        EXPECT_EQ(PrefGetFlag(ACT_CONCISE_PREF_CONCISE), r.after);
        EXPECT_EQ(PrefGetFlag(ACT_CONCISE_PREF_PENDING), 0u);
        EXPECT_EQ(notes, std::vector<uint32_t>{r.notify});
        EXPECT_FALSE(FrameIsValid(dlg)) << "the dialog closes itself";
        UiGameOfferConciseText(owner);
        EXPECT_EQ(Offer(), 0u) << "not made again at the next sign-in";
    }
}

TEST_F(ActConciseOfferTest, TheExamplesNameTheSkillBothWaysAndTheDialogIsWide) {
    PrefSetFlag(ACT_CONCISE_PREF_PENDING, 1);
    UiGameOfferConciseText(owner);
    const FrameId dlg = Offer();
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(rig->StepUntilTextsRead());
    rig->Step();
    rig->Step();
    std::u16string concise, full;
    CtlTextMlGetDecodedText(FrameGetChild(dlg, ACT_CONCISE_TXT_CONCISE), &concise);
    CtlTextMlGetDecodedText(FrameGetChild(dlg, ACT_CONCISE_TXT_FULL), &full);
    // The content set's texts of skill 345's name and two descriptions.
    EXPECT_NE(concise.find(u"Sacred Spark"), std::u16string::npos) << "the name";
    EXPECT_NE(concise.find(u"Inspires the party."), std::u16string::npos) << "the concise description";
    EXPECT_NE(full.find(u"Sacred Spark"), std::u16string::npos);
    EXPECT_NE(full.find(u"Inspires your party."), std::u16string::npos) << "the full description";
    EXPECT_EQ(full.find(u"Inspires the party."), std::u16string::npos);

    const FrameSize size = FrameMeasure(dlg, {2000, 2000});
    EXPECT_GE(size.width, ACT_CONCISE_MIN_WIDTH);
    FrameSetAnchoredRect(dlg, {100, 100}, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    rig->Step();
    // Top to bottom: question, full example, full button, concise example, concise button.
    const uint32_t order[] = {ACT_CONCISE_TXT_QUESTION, ACT_CONCISE_TXT_FULL, ACT_CONCISE_BTN_FULL,
                              ACT_CONCISE_TXT_CONCISE, ACT_CONCISE_BTN_CONCISE};
    float above = 1e9f;
    for (uint32_t code : order) {
        FramePosition p{};
        FrameGetPosition(FrameGetChild(dlg, code), &p);
        EXPECT_LT(p.y0, above) << code;
        above = p.y0;
    }
}

}  // namespace
