// The shell's road into character creation and back, on the frame rig with
// the real root, game, pre-game, selection, PvP/PvM choice and creation
// frames: an empty card chosen twice (or an account without characters)
// opens the choice, the choice asks the mission client for the creation
// game, the game's start opens the creation screen, whose create request the
// peer answers; the account's selection of the new character brings the
// selection back with it listed and selected. A cancel waits for the
// creation game's close, a failed selection signs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Char/UiChSelect.h"
#include "Client/Ui/Char/UiChSelector.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiContext.h"
#include "Client/Ui/UiGameCreateRig.h"
#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlRig.h"
#include "support/LogCapture.h"

namespace {

using Ugc = UiGameCreateRig;

class UiGameCreate : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        UiContextCreate();
        shell.emplace([this] { rig->Step(); });
    }
    void TearDown() override {
        shell->Close();
        UiContextDestroy();
        shell.reset();
        rig.reset();
        PrefFixture::TearDown();
    }
    void OpenSelection() {
        shell->OpenSelection();
        game = shell->game;
    }
    FrameId Pregame() const { return shell->Pregame(); }
    FrameId Creation() const { return shell->Creation(); }
    static FrameId Live(FrameId parent, uint32_t code) { return Ugc::Live(parent, code); }
    void Step() { rig->Step(); }
    static void Click(FrameId button) {
        ASSERT_NE(button, 0u);
        FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICK, 0, 0);
    }
    // The PvP/PvM choice taken with its Next: the creation game is asked for.
    void ChooseMode() {
        ASSERT_NE(shell->Choice(), 0u);
        Click(FrameGetChild(shell->Choice(), Ugc::kPvpNext));
        Step();
    }
    void StartCreation() { shell->StartCreation(); }
    // The name page holds the name; Create sends the request.
    void Create(const char16_t name[]) {
        const FrameId f = Creation();
        ASSERT_NE(f, 0u);
        CrContext* c = CharCreateGetContext(f);
        ASSERT_TRUE(c);
        CrProfessionReported(c, 1);  // the server's answer to the chapter's profession
        CrSetState(c, CREATE_STATE_NAME);
        Step();
        const FrameId entry = FrameGetChild(FrameGetChild(f, CHAR_CREATE_CHILD_NAME), CHAR_CREATE_NAME_CHILD_ENTRY);
        ASSERT_NE(entry, 0u);
        CtlEditSetText(FrameGetChild(entry, NAME_CREATOR_CHILD_EDIT), name);
        FrameNotifyParent(FrameGetChild(entry, NAME_CREATOR_CHILD_EDIT), FRAME_NOTIFY_EX, 0, 0);
        Step();
        Ugc::sent.clear();
        Click(FrameGetChild(f, CHAR_CREATE_CHILD_CREATE));
        Step();
    }
    std::vector<uint32_t> Answer() { return shell->Answer(); }
    void Selected(uint32_t result) { shell->Selected(result); }

    std::unique_ptr<CtlRig>        rig;
    std::optional<UiGameCreateRig> shell;
    FrameId                        game = 0;
};

// An empty card chosen twice, PvM, the creation game, a name, Create, the
// peer's created answer and the account's selection: the selection again,
// with the new character listed and selected.
TEST_F(UiGameCreate, AnEmptyCardLeadsThroughCreationBackToTheNewCharacterSelected) {
    Ugc::AddCharacter(u"Ayla Stormborn");
    Ugc::SetCurrent(u"Ayla Stormborn");
    OpenSelection();
    ASSERT_EQ(UiGetState(), uint32_t(UI_STATE_CHAR_SELECT));
    const FrameId select = Live(Pregame(), UI_PREGAME_CHILD_SELECT);
    UiChSelectorChoice empty{nullptr, 1, 1};
    FrameNotifyParent(FrameGetChild(select, UI_CH_SELECT_SELECTOR), UI_CH_SELECTOR_NOTIFY_CHOSEN,
                      reinterpret_cast<uintptr_t>(&empty), 0);
    Step();
    ASSERT_EQ(UiGetState(), uint32_t(UI_STATE_PREGAME_CHAR_CREATE_PREPARE));

    ASSERT_NO_FATAL_FAILURE(ChooseMode());
    ASSERT_EQ(Ugc::travels.size(), 1u) << "the creation game is asked for once";
    EXPECT_EQ(Ugc::travels[0].gameType, UI_GAME_TYPE_CHAR_CREATE);
    EXPECT_NE(Live(game, UI_GAME_CHILD_NET_CANCEL), 0u) << "the wait dialog";
    EXPECT_FALSE(FrameIsEnabled(Pregame()));
    EXPECT_EQ(MissionCliGetCharacterName()[0], 0) << "no current character while one is made";

    // The creation game's connection on its way: its loading message and its
    // result are no loading screen and no error.
    const uintptr_t connecting[3] = {0, 0, 1};
    FrameBroadcastMsg(UI_MSG_LOADING, reinterpret_cast<uintptr_t>(connecting), 0);
    const uintptr_t made[8] = {};
    FrameBroadcastMsg(UI_MSG_CONNECT_RESULT, reinterpret_cast<uintptr_t>(made), 0);
    Step();
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_PREGAME_CHAR_CREATE_PREPARE));
    EXPECT_EQ(Live(game, UI_GAME_CHILD_PLAY_ERROR), 0u) << "a connection made is no error";

    StartCreation();
    const FrameId f = Creation();
    ASSERT_NE(f, 0u);
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_CHAR_CREATE));
    EXPECT_EQ(Live(game, UI_GAME_CHILD_NET_CANCEL), 0u);
    EXPECT_TRUE(FrameIsEnabled(Pregame()));
    EXPECT_EQ(UiGameDownloadMode(), uint32_t(UI_DOWNLOAD_CREATE));
    const CrContext* c = CharCreateGetContext(f);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->optionFlags & CREATE_OPTION_PVP) << "PvM was chosen";
    EXPECT_EQ(c->pregame, Pregame());
    EXPECT_EQ(UiPregameGet()->m_charCreation, 1) << "the chosen empty card holds the new model";
    {
        LogCapture log;
        StartCreation();
        EXPECT_EQ(Creation(), f) << "a repeated start changes nothing";
        EXPECT_EQ(log.Count(u"Character creation start outside its preparation (state 4): ignored"), 1u);
    }

    ASSERT_NO_FATAL_FAILURE(Create(u"Abel Marsh"));
    ASSERT_EQ(Ugc::sent.size(), 1u);
    EXPECT_EQ(Answer(), (std::vector<uint32_t>{392}));
    // The select makes it the account's current character.
    Ugc::SetCurrent(u"Abel Marsh");
    Ugc::Connected(true);
    Selected(0);

    EXPECT_EQ(Creation(), 0u);
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_CHAR_SELECT));
    EXPECT_EQ(Live(Pregame(), UI_PREGAME_CHILD_CREATION), 0u);
    EXPECT_EQ(UiPregameGet()->m_charCreation, -1);
    // On the card it was made on, though its name sorts first: the saved
    // places took its slot.
    const std::vector<std::u16string> slots = Ugc::SlotNames();
    ASSERT_GE(slots.size(), 2u);
    EXPECT_EQ(slots[0], u"Ayla Stormborn");
    EXPECT_EQ(slots[1], u"Abel Marsh");
    EXPECT_EQ(Ugc::Focused(), u"Abel Marsh");
    // Listed with the id and the summary the game server gave it.
    GcCharacterSummary listed{};
    GcApiGetCharacterInfo(u"Abel Marsh", &listed);
    const std::vector<uint8_t> summary = PeerCreateSummary();
    EXPECT_EQ(std::memcmp(listed.characterId, PeerCreateCharacterId().data(), 16), 0);
    ASSERT_EQ(listed.bytes, summary.size());
    EXPECT_EQ(std::memcmp(listed.appearance, summary.data(), summary.size()), 0);
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"Abel Marsh");
    EXPECT_EQ(std::memcmp(MissionCliGetCharacterId(), PeerCreateCharacterId().data(), 16), 0);
    EXPECT_EQ(UiGameDownloadMode(), uint32_t(UI_DOWNLOAD_PREGAME));

    // The creation game is left; its close, reported by the mission client
    // on the next turn, ends that game and keeps the selection.
    EXPECT_EQ(Ugc::closes, 1u);
    shell->FireTimers();
    EXPECT_FALSE(MissionCliIsConnected()) << "the creation game still up for the next play";
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_CHAR_SELECT));
    EXPECT_EQ(Ugc::Focused(), u"Abel Marsh");
}

// The selection's Create with a character chosen, then the choice's Back:
// the character stands chosen as it was left, and Play, Delete and the
// status list are on again without another click on its card.
TEST_F(UiGameCreate, TheChoicesBackGivesTheSelectionItsChosenCharacterBack) {
    Ugc::AddCharacter(u"Ayla Stormborn");
    Ugc::AddCharacter(u"Bren Hollow");
    Ugc::SetCurrent(u"Bren Hollow");
    OpenSelection();
    const FrameId select = Live(Pregame(), UI_PREGAME_CHILD_SELECT);
    ASSERT_NE(select, 0u);
    const auto on = [select](uint32_t code) {
        const FrameId b = FrameGetChild(select, code);
        return b && FrameIsShown(b) && FrameIsEnabled(b);
    };
    ASSERT_TRUE(on(UI_CH_SELECT_PLAY));
    Click(FrameGetChild(select, UI_CH_SELECT_CREATE));
    Step();
    ASSERT_EQ(UiGetState(), uint32_t(UI_STATE_PREGAME_CHAR_CREATE_PREPARE));

    Click(FrameGetChild(shell->Choice(), Ugc::kPvpBack));
    Step();
    ASSERT_EQ(UiGetState(), uint32_t(UI_STATE_CHAR_SELECT));
    EXPECT_EQ(Ugc::Focused(), u"Bren Hollow");
    for (uint32_t code : {UI_CH_SELECT_PLAY, UI_CH_SELECT_DELETE, UI_CH_SELECT_STATUS})
        EXPECT_TRUE(on(code)) << "child " << code;
    EXPECT_FALSE(FrameIsShown(FrameGetChild(select, UI_CH_SELECT_PLAY_NO_CHAR)));
}

// An account without characters goes straight to the choice; a PvP choice
// reaches the creation state; cancelling in a connected creation game waits
// for the game's close, which ends the screen back at the choice.
TEST_F(UiGameCreate, ACancelEndsWithTheCreationGamesClose) {
    OpenSelection();
    ASSERT_EQ(UiGetState(), uint32_t(UI_STATE_PREGAME_CHAR_CREATE_PREPARE)) << "no characters: on to creation";
    const FrameId choice = Live(Pregame(), UI_PREGAME_CHILD_CREATION);
    // The choice's second card is PvP.
    FrameNotifyParent(choice, 8, 1, 0);
    Step();
    ASSERT_EQ(Ugc::travels.size(), 1u);
    StartCreation();
    ASSERT_NE(Creation(), 0u);
    EXPECT_TRUE(CharCreateGetContext(Creation())->optionFlags & CREATE_OPTION_PVP);

    Ugc::Connected(true);
    Click(FrameGetChild(Creation(), CHAR_CREATE_CHILD_CANCEL));
    Step();
    EXPECT_EQ(Ugc::closes, 1u) << "the creation game is left";
    EXPECT_NE(Creation(), 0u) << "until its close";
    // The server answers an orderly close with nothing: the mission client
    // reports the close as its own (reason 1) on the next turn.
    shell->FireTimers();
    EXPECT_EQ(Creation(), 0u) << "the close never came";
    EXPECT_FALSE(MissionCliIsConnected());
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_PREGAME_CHAR_CREATE_PREPARE)) << "back at the choice";
    EXPECT_TRUE(FrameIsShown(Live(Pregame(), UI_PREGAME_CHILD_CREATION)));
    EXPECT_EQ(UiPregameGet()->m_charCreation, -1) << "the creation model released";
    EXPECT_EQ(UiGameDownloadMode(), uint32_t(UI_DOWNLOAD_PREGAME));
}

// Without a game to close the cancel ends at once; a selection that fails
// signs the player out; a created character's selection keeps the screen
// through the creation game's close.
TEST_F(UiGameCreate, TheSelectionsResultDecidesWhereCreationEnds) {
    OpenSelection();
    ASSERT_NO_FATAL_FAILURE(ChooseMode());
    StartCreation();
    Click(FrameGetChild(Creation(), CHAR_CREATE_CHILD_CANCEL));
    Step();
    EXPECT_EQ(Creation(), 0u);
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_PREGAME_CHAR_CREATE_PREPARE));

    ASSERT_NO_FATAL_FAILURE(ChooseMode());
    EXPECT_EQ(Ugc::travels.size(), 2u);
    StartCreation();
    ASSERT_NO_FATAL_FAILURE(Create(u"Tovin Ashgrove"));
    EXPECT_EQ(Answer(), (std::vector<uint32_t>{392}));
    // The creation game closes while the selection is on its way.
    FrameBroadcastMsg(UI_MSG_DISCONNECTED, 1, 0);
    Step();
    ASSERT_NE(Creation(), 0u) << "the created character still awaits its selection";
    Selected(1);
    EXPECT_EQ(Creation(), 0u);
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_LOGIN)) << "signed out";
}

// The wait dialog's cancel gives the creation game up: its travel is
// cancelled, the choice takes input again, and a later loading message is
// no longer taken for the creation game's own.
TEST_F(UiGameCreate, TheWaitsCancelGivesTheCreationGameUp) {
    OpenSelection();
    ASSERT_NO_FATAL_FAILURE(ChooseMode());
    const FrameId wait = Live(game, UI_GAME_CHILD_NET_CANCEL);
    ASSERT_NE(wait, 0u);
    FrameNotifyParent(wait, 8, 0, 0);
    Step();
    EXPECT_EQ(Live(game, UI_GAME_CHILD_NET_CANCEL), 0u);
    EXPECT_GE(Ugc::cancels, 1u) << "the travel's transactions";
    EXPECT_TRUE(FrameIsEnabled(Pregame()));
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_PREGAME_CHAR_CREATE_PREPARE));
    const uintptr_t loading[3] = {1, 0, 0};
    FrameBroadcastMsg(UI_MSG_LOADING, reinterpret_cast<uintptr_t>(loading), 0);
    Step();
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_LOADING));
}

}  // namespace
