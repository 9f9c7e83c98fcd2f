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
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Char/UiChSelect.h"
#include "Client/Ui/Char/UiChSelector.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiContext.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiNameCreator.h"
#include "Client/Ui/UiPregame.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Controls/Ctl.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgCodec.h"
#include "peer/PeerCreate.h"
#include "support/CtlRig.h"
#include "support/LogCapture.h"

namespace {

// What the mission client asked of the game-server client.
struct UgcTravel {
    uint32_t gameType, mission, district, territory;
};
std::vector<UgcTravel>            g_ugcTravels;
uint32_t                          g_ugcCloses = 0;
std::vector<std::vector<uint8_t>> g_ugcSent;

const MissionCliGcOps kUgcOps = {
    [](uint32_t gameType, uint32_t mission, uint32_t district, uint32_t territory, const char16_t[],
       const uint8_t[16], const uint8_t[16], uint32_t) {
        g_ugcTravels.push_back({gameType, mission, district, territory});
    },
    [] {},
    [](uint32_t, uint32_t, const uint8_t[MISSION_LOCATION_BYTES], uint32_t, uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t) { ++g_ugcCloses; },
    [](float, void (*)(const EvtMsg&, const void*), uint32_t) {},
    [](void (*)(const EvtMsg&, const void*), uint32_t) {},
    [] { return false; },
    [](uint32_t) {},
};

static_assert(PEER_CREATE_GAME_TYPE == UI_GAME_TYPE_CHAR_CREATE, "the peer opens the shell's creation game");

constexpr uint32_t kUgcPvpNext   = 4;  // the choice page's Next button
constexpr uint32_t kUgcProtocol  = 0x83;

class UiGameCreate : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        g_ugcTravels.clear();
        g_ugcCloses = 0;
        g_ugcSent.clear();
        MissionCliSetGcOpsForTest(&kUgcOps);
        GcGameSendSetTapForTest([](const void* msg, uint32_t bytes) {
            auto* p = static_cast<const uint8_t*>(msg);
            g_ugcSent.emplace_back(p, p + bytes);
        });
        GcSession& s = GcSessionGet();
        s.characters.SetCount(0);
        s.items.SetCount(0);
        s.characterName[0] = 0;
        savedTerritory     = s.homeTerritory;
        s.homeTerritory    = 9;  // no promotion request
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        UiContextCreate();
    }
    void TearDown() override {
        if (root && FrameIsValid(root))
            FrameDestroy(root);
        UiContextDestroy();
        rig.reset();
        Connected(false);
        MissionCliSetGcOpsForTest(nullptr);
        GcGameSendSetTapForTest(nullptr);
        GcSession& s = GcSessionGet();
        s.characters.SetCount(0);
        s.characterName[0] = 0;
        s.homeTerritory    = savedTerritory;
        GcTransDestroyAll();
        PrefFixture::TearDown();
    }
    // The creation game's travel answered and its connection made, or gone.
    static void Connected(bool made) {
        MissionCliContext()->m_gameFlags &= ~(MISSION_GAME_FLAG_TRAVELLING | MISSION_GAME_FLAG_CONNECTING);
        if (made)
            MissionCliContext()->m_playerFlags |= PLAYER_FLAG_CONNECTED;
        else
            MissionCliContext()->m_playerFlags &= ~PLAYER_FLAG_CONNECTED;
    }
    static void AddCharacter(const char16_t name[]) {
        GcCharacterSummary* c = GcSessionFindOrAddCharacter(name);
        c->status             = 0;
        c->characterId[0]     = uint8_t(name[0]);
    }
    static void SetCurrent(const char16_t name[]) {
        std::u16string n(name);
        std::memcpy(GcSessionGet().characterName, n.c_str(), (n.size() + 1) * 2);
    }
    // The root and its game frame; the account signed in: the selection.
    void OpenSelection() {
        root = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, UiRootProc, 0, u"Root");
        FrameSubclass(root, UiRootOptionsProc, 0);
        game = FrameGetChild(root, UI_ROOT_CHILD_GAME);
        rig->Step();
        FrameSendMsg(Pregame(), UI_PREGAME_MSG_ACCOUNT, 0, 0);
        rig->Step();
    }
    FrameId Pregame() const { return Live(game, UI_GAME_CHILD_PREGAME); }
    FrameId Creation() const { return Live(game, UI_GAME_CHILD_CHAR_CREATE); }
    static FrameId Live(FrameId parent, uint32_t code) {
        const FrameId c = parent ? FrameGetChild(parent, code) : 0;
        return c && !FrameIsDestroying(c) ? c : 0;
    }
    void Step() { rig->Step(); }
    static void Click(FrameId button) {
        ASSERT_NE(button, 0u);
        FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICK, 0, 0);
    }
    // The PvP/PvM choice taken with its Next: the creation game is asked for.
    void ChooseMode() {
        const FrameId choice = Live(Pregame(), UI_PREGAME_CHILD_CREATION);
        ASSERT_NE(choice, 0u);
        Click(FrameGetChild(choice, kUgcPvpNext));
        Step();
    }
    // The mission client's start of the creation game (its message 394).
    void StartCreation() {
        FrameBroadcastMsg(UI_MSG_CHAR_CREATE_START, 0, 0);
        Step();
    }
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
        g_ugcSent.clear();
        Click(FrameGetChild(f, CHAR_CREATE_CHILD_CREATE));
        Step();
    }
    // The peer's answer to the last request, decoded by the mission client.
    std::vector<uint32_t> Answer() {
        std::vector<uint32_t> ids;
        if (g_ugcSent.empty())
            return ids;
        MissionCliRegisterMessages(kUgcProtocol);
        uint32_t    maxRecv = 0;
        MsgChannel* channel = MsgChannelAcquire(kUgcProtocol, nullptr, &maxRecv);
        EXPECT_TRUE(channel);
        if (!channel)
            return ids;
        std::vector<uint8_t> record(maxRecv);
        MsgDecoder           decoder{};
        MsgDecoderInit(&decoder, channel, record.data());
        for (const PeerStep& step : PeerCreateAnswer(g_ugcSent.back())) {
            const std::vector<uint8_t> wire = PeerScenarioWire(step.id, step.args);
            EXPECT_TRUE(MsgDecode(&decoder, wire.data(), uint32_t(wire.size()), nullptr));
            ids.push_back(step.id);
        }
        MsgChannelRelease(channel);
        MsgChannelUnregister(kUgcProtocol, nullptr);
        Step();
        return ids;
    }
    // The account's select transaction completes with `result`.
    void Selected(uint32_t result) {
        const FrameMsgPosted posted{GC_RECORD_CHARACTER_SELECT, 0, 4, reinterpret_cast<const uint8_t*>(&result)};
        FrameMsgBroadcast(FRAME_MSG_POSTED, reinterpret_cast<uintptr_t>(&posted), 0);
        Step();
    }
    // The names of the pre-game's character slots and the focused one.
    std::vector<std::u16string> SlotNames() const {
        std::vector<std::u16string> names;
        for (PregameCharSlot* s : UiPregameGet()->m_charSlots)
            names.emplace_back(s->name);
        return names;
    }
    std::u16string Focused() const {
        const UiPregame* p = UiPregameGet();
        return p && p->focusSlot >= 0 ? std::u16string(p->m_charSlots[uint32_t(p->focusSlot)]->name) : u"";
    }

    std::unique_ptr<CtlRig> rig;
    FrameId                 root = 0, game = 0;
    uint32_t                savedTerritory = 0;
};

// An empty card chosen twice, PvM, the creation game, a name, Create, the
// peer's created answer and the account's selection: the selection again,
// with the new character listed and selected.
TEST_F(UiGameCreate, AnEmptyCardLeadsThroughCreationBackToTheNewCharacterSelected) {
    AddCharacter(u"Ayla Stormborn");
    SetCurrent(u"Ayla Stormborn");
    OpenSelection();
    ASSERT_EQ(UiGetState(), uint32_t(UI_STATE_CHAR_SELECT));
    const FrameId select = Live(Pregame(), UI_PREGAME_CHILD_SELECT);
    UiChSelectorChoice empty{nullptr, 1, 1};
    FrameNotifyParent(FrameGetChild(select, UI_CH_SELECT_SELECTOR), UI_CH_SELECTOR_NOTIFY_CHOSEN,
                      reinterpret_cast<uintptr_t>(&empty), 0);
    Step();
    ASSERT_EQ(UiGetState(), uint32_t(UI_STATE_PREGAME_CHAR_CREATE_PREPARE));

    ASSERT_NO_FATAL_FAILURE(ChooseMode());
    ASSERT_EQ(g_ugcTravels.size(), 1u) << "the creation game is asked for once";
    EXPECT_EQ(g_ugcTravels[0].gameType, UI_GAME_TYPE_CHAR_CREATE);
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

    ASSERT_NO_FATAL_FAILURE(Create(u"Mira Oakheart"));
    ASSERT_EQ(g_ugcSent.size(), 1u);
    EXPECT_EQ(Answer(), (std::vector<uint32_t>{392}));
    // The select makes it the account's current character.
    SetCurrent(u"Mira Oakheart");
    Connected(true);
    Selected(0);

    EXPECT_EQ(Creation(), 0u);
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_CHAR_SELECT));
    EXPECT_EQ(Live(Pregame(), UI_PREGAME_CHILD_CREATION), 0u);
    EXPECT_EQ(UiPregameGet()->m_charCreation, -1);
    const std::vector<std::u16string> slots = SlotNames();
    EXPECT_NE(std::find(slots.begin(), slots.end(), u"Mira Oakheart"), slots.end());
    EXPECT_NE(std::find(slots.begin(), slots.end(), u"Ayla Stormborn"), slots.end());
    EXPECT_EQ(Focused(), u"Mira Oakheart");
    // Listed with the id and the summary the game server gave it.
    GcCharacterSummary listed{};
    GcApiGetCharacterInfo(u"Mira Oakheart", &listed);
    const std::vector<uint8_t> summary = PeerCreateSummary();
    EXPECT_EQ(std::memcmp(listed.characterId, PeerCreateCharacterId().data(), 16), 0);
    ASSERT_EQ(listed.bytes, summary.size());
    EXPECT_EQ(std::memcmp(listed.appearance, summary.data(), summary.size()), 0);
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"Mira Oakheart");
    EXPECT_EQ(std::memcmp(MissionCliGetCharacterId(), PeerCreateCharacterId().data(), 16), 0);
    EXPECT_EQ(UiGameDownloadMode(), uint32_t(UI_DOWNLOAD_PREGAME));

    // The creation game is left; its close keeps the selection.
    EXPECT_EQ(g_ugcCloses, 1u);
    Connected(false);
    FrameBroadcastMsg(UI_MSG_DISCONNECTED, 1, 0);
    Step();
    EXPECT_EQ(UiGetState(), uint32_t(UI_STATE_CHAR_SELECT));
    EXPECT_EQ(Focused(), u"Mira Oakheart");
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
    ASSERT_EQ(g_ugcTravels.size(), 1u);
    StartCreation();
    ASSERT_NE(Creation(), 0u);
    EXPECT_TRUE(CharCreateGetContext(Creation())->optionFlags & CREATE_OPTION_PVP);

    Connected(true);
    Click(FrameGetChild(Creation(), CHAR_CREATE_CHILD_CANCEL));
    Step();
    EXPECT_EQ(g_ugcCloses, 1u) << "the creation game is left";
    EXPECT_NE(Creation(), 0u) << "until its close";
    Connected(false);
    // The mission client broadcasts the close reason itself (1: the client's own).
    FrameBroadcastMsg(UI_MSG_DISCONNECTED, 1, 0);
    Step();
    EXPECT_EQ(Creation(), 0u);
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
    EXPECT_EQ(g_ugcTravels.size(), 2u);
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

}  // namespace
