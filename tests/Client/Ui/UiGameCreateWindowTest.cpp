// Character creation through its screens in a real window on a private X
// server, the content set's forms placing them: xdotool presses the PvP/PvM
// choice's Next, the creation screen's Next through the states, Create and
// the refusal's button, and types the names; the peer's answers to the
// requests the screen sent reach it through the mission client's decoder. A
// name the built rules refuse keeps Create disabled and sends nothing; a name
// the account has is refused with its text naming it; a changed name is made,
// and the selection comes back with it selected.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/UiCardSelect.h"
#include "Client/Ui/UiContext.h"
#include "Client/Ui/UiGameCreateRig.h"
#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "content/ContentForms.h"
#include "support/CtlWindowFixture.h"
#include "support/TempFolder.h"

namespace {

using Ugc = UiGameCreateRig;

int32_t UgcHostProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

class UiGameCreateWindowTest : public CtlWindowFixture {
protected:
    UiGameCreateWindowTest() : CtlWindowFixture(u"KvCharCreate", UgcHostProc) {}
    void SetUp() override {
        g_prefHost = PrefFakeHost{};
        PrefShutdownForTest();
        PrefSetHostForTest(&kPrefFakeHost);
        PrefInit();
        CtlWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The content set's forms place the screens as the program's do.
        ASSERT_TRUE(CtlRigLoadForms(m_forms));
        UiContextCreate();
        shell.emplace([this] { Step(); });
    }
    void TearDown() override {
        if (shell)
            shell->Close();
        UiContextDestroy();
        shell.reset();
        CtlWindowFixture::TearDown();
        PrefShutdownForTest();
        PrefSetHostForTest(nullptr);
    }
    // A press and release of the left button in the middle of a frame.
    void Press(FrameId frame) {
        ASSERT_NE(frame, 0u);
        const FrameRect r = FrameGetOuterRect(frame);
        ASSERT_GT(r.right, r.left) << "placed by its form";
        MoveTo((r.left + r.right) / 2, (r.bottom + r.top) / 2);
        X({"click", "1"});
    }
    // A press on a card of a creation page's carousel, once its intro shows it.
    void PressCard(uint32_t page, uint32_t index) {
        const FrameId cards = FrameGetChild(Page(page), CHAR_CREATE_CAROUSEL);
        float         x = 0, y = 0;
        ASSERT_TRUE(Pump([&] { return UiCardSelectCardPoint(cards, index, &x, &y); })) << "card " << index;
        // The intro stands the card up; pressed once it stands.
        for (int i = 0; i < 60; ++i)
            Step();
        ASSERT_TRUE(UiCardSelectCardPoint(cards, index, &x, &y));
        MoveTo(x, y);
        X({"click", "1"});
    }
    // The profession requests (96) sent so far, as {chapter, profession}.
    static std::vector<std::pair<uint32_t, uint32_t>> ProfessionRequests() {
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const std::vector<uint8_t>& m : Ugc::sent) {
            uint32_t w[3] = {};
            if (m.size() >= sizeof(w))
                std::memcpy(w, m.data(), sizeof(w));
            if (w[0] == 96)
                got.emplace_back(w[1], w[2]);
        }
        return got;
    }
    CrContext* Context() const { return CharCreateGetContext(shell->Creation()); }
    FrameId    Page(uint32_t code) const { return Ugc::Live(shell->Creation(), code); }
    // The name the entry holds.
    std::u16string Held() const {
        char16_t name[NAME_CREATOR_MAX_CHARS] = {};
        FrameSendMsg(FrameGetChild(Page(CHAR_CREATE_CHILD_NAME), CHAR_CREATE_NAME_CHILD_ENTRY),
                     NAME_CREATOR_MSG_GET_NAME, NAME_CREATOR_MAX_CHARS, reinterpret_cast<uintptr_t>(name));
        return name;
    }
    // The name entry's edit box.
    FrameId Edit() const {
        return FrameGetChild(FrameGetChild(Page(CHAR_CREATE_CHILD_NAME), CHAR_CREATE_NAME_CHILD_ENTRY),
                             NAME_CREATOR_CHILD_EDIT);
    }
    // A click in the edit box, its text rubbed out and `text` typed.
    void Type(const std::string& text) {
        Press(Edit());
        ASSERT_TRUE(Pump([&] { return FrameGetKeyFocus() == Edit(); }));
        X({"key", "--repeat", "24", "--delay", "5", "BackSpace"});
        X({"type", "--delay", "20", text});
    }
    // The create requests sent so far.
    static uint32_t Requests() {
        uint32_t n = 0;
        for (const std::vector<uint8_t>& m : Ugc::sent) {
            uint32_t id = 0;
            if (m.size() >= 4)
                std::memcpy(&id, m.data(), 4);
            n += id == 139;
        }
        return n;
    }

    TempFolder                     m_forms;
    std::optional<UiGameCreateRig> shell;
};

TEST_F(UiGameCreateWindowTest, PressedAndTypedThroughTheScreensToANewCharacter) {
    shell->OpenSelection();
    ASSERT_NE(shell->Choice(), 0u) << "no characters: on to the choice";
    // The login screen fades out over the choice first.
    ASSERT_TRUE(Pump([&] { return !Ugc::Live(shell->Pregame(), UI_PREGAME_CHILD_LOGIN); }));
    Press(FrameGetChild(shell->Choice(), Ugc::kPvpNext));
    ASSERT_TRUE(Pump([&] { return !Ugc::travels.empty(); }));
    EXPECT_EQ(Ugc::travels[0].gameType, UI_GAME_TYPE_CHAR_CREATE);
    shell->StartCreation();
    ASSERT_NE(shell->Creation(), 0u);
    CrContext* c = Context();
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->optionFlags & CREATE_OPTION_PVP) << "PvM, the choice's first card";
    EXPECT_EQ(c->chapter, 3u) << "chapter 3 preselected";
    CrProfessionReported(c, 1);  // the server's agent takes the chapter's profession

    int32_t chosen = -1;
    FrameSendMsg(FrameGetChild(Page(CHAR_CREATE_CHILD_CHAPTER), CHAR_CREATE_CAROUSEL), UI_CARD_SELECT_MSG_INDEX,
                 reinterpret_cast<uintptr_t>(&chosen), 0);
    EXPECT_EQ(chosen, 2) << "chapter 3's card";

    // To the professions; the second card pressed asks the server for profession 2.
    Press(Page(CHAR_CREATE_CHILD_NEXT));
    ASSERT_TRUE(Pump([&] { return Context()->state == CREATE_STATE_PROFESSION; }));
    Ugc::sent.clear();
    PressCard(CHAR_CREATE_CHILD_PROFESSION, 1);
    ASSERT_TRUE(Pump([&] { return !ProfessionRequests().empty(); }));
    EXPECT_EQ(ProfessionRequests().back(), (std::pair<uint32_t, uint32_t>{3, 2}));
    CrProfessionReported(Context(), 2);  // the server's agent takes it
    EXPECT_EQ(uint32_t(SoundGetParam(SND_PARAM_MUSIC_EVENT)), CR_MUSIC_EVENT);
    EXPECT_EQ(uint32_t(SoundGetParam(SND_PARAM_MUSIC_EVENT_ARG)), CrProfessionTheme(2)) << "its music";

    // The sexes: the other card pressed changes it.
    Press(Page(CHAR_CREATE_CHILD_NEXT));
    ASSERT_TRUE(Pump([&] { return Context()->state == CREATE_STATE_SEX; }));
    const uint32_t sex = Context()->sex;
    PressCard(CHAR_CREATE_CHILD_SEX, 1 - sex);
    ASSERT_TRUE(Pump([&] { return Context()->sex == 1 - sex; }));

    // Next through the other states to the name.
    for (uint32_t state = CREATE_STATE_SEX; state < CREATE_STATE_NAME; ++state) {
        SCOPED_TRACE(testing::Message() << "state " << state);
        Press(Page(CHAR_CREATE_CHILD_NEXT));
        ASSERT_TRUE(Pump([&] { return Context()->state == state + 1; }));
    }
    const FrameId create = Page(CHAR_CREATE_CHILD_CREATE);
    ASSERT_NE(create, 0u);

    // Too short for the built rules: Create stays disabled, and a press sends nothing.
    Ugc::sent.clear();
    Type("x");
    ASSERT_TRUE(Pump([&] { return Held() == u"X"; })) << "the entry capitalises";
    EXPECT_FALSE(FrameIsEnabled(create));
    Press(create);
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_EQ(Requests(), 0u);

    // A name the account has: refused, the text names it.
    Type("Taken Name");
    ASSERT_TRUE(Pump([&] { return Held() == u"Taken Name" && FrameIsEnabled(create); }));
    Press(create);
    ASSERT_TRUE(Pump([&] { return Requests() == 1; }));
    EXPECT_EQ(shell->Answer(), (std::vector<uint32_t>{395}));
    const FrameId refusal = Page(CHAR_CREATE_CHILD_REFUSAL);
    ASSERT_NE(refusal, 0u);
    const FrameId dialog = FrameGetChild(refusal, 0);
    std::u16string shown;
    CtlTextMlGetCodedText(FrameGetChild(dialog, DLG_MSG_CODE_TEXT), &shown);
    const std::u16string named = TextEncodeStringParams(1273, 7u, u"Taken Name", 0u);
    EXPECT_NE(shown.find(named), std::u16string::npos) << "string 1273 with the name";

    // Its button closes it; the pages are back and a changed name is made.
    Press(FrameGetChild(dialog, DLG_MSG_CODE_BTN_5));
    ASSERT_TRUE(Pump([&] { return !Page(CHAR_CREATE_CHILD_REFUSAL) && FrameIsEnabled(Page(CHAR_CREATE_CHILD_NAME)); }));
    Type("Mira Oakheart");
    ASSERT_TRUE(Pump([&] { return Held() == u"Mira Oakheart" && FrameIsEnabled(create); }));
    Press(create);
    ASSERT_TRUE(Pump([&] { return Requests() == 2; }));
    const std::vector<uint8_t>& m = Ugc::sent.back();
    ASSERT_EQ(m.size(), 56u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(m.data() + 4)), u"Mira Oakheart");
    uint32_t word;
    std::memcpy(&word, m.data() + 44, 4);
    EXPECT_EQ(word, CrGetAppearance(*Context()));
    EXPECT_EQ(word, Context()->appearance[Context()->appearanceSet][1 - sex][2])
        << "the word of profession 2 and the sex chosen";
    std::memcpy(&word, m.data() + 52, 4);
    EXPECT_EQ(word, 0u) << "no mode option ticked";
    EXPECT_EQ(shell->Answer(), (std::vector<uint32_t>{392}));
    Ugc::SetCurrent(u"Mira Oakheart");
    shell->Selected(0);
    EXPECT_EQ(shell->Creation(), 0u);
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_CHAR_SELECT));
    EXPECT_EQ(Ugc::Focused(), u"Mira Oakheart");
}

}  // namespace
