// The shell's creation road on the frame system: the real root, game,
// pre-game, selection and creation frames over the account's session, the
// mission client's requests to the game-server client recorded, the game
// requests the creation screen sends tapped, and the loopback peer's answers
// to them decoded by the mission client's own handlers.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiPregame.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Event/Evt.h"
#include "Engine/Frame/FrameInt.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgCodec.h"
#include "peer/PeerCreate.h"

static_assert(PEER_CREATE_GAME_TYPE == UI_GAME_TYPE_CHAR_CREATE, "the peer opens the shell's creation game");

struct UgcTravel {
    uint32_t gameType, mission, district, territory;
};

class UiGameCreateRig {
public:
    static constexpr uint32_t kPvpBack  = 3;     // the choice page's Back and Next buttons
    static constexpr uint32_t kPvpNext  = 4;
    static constexpr uint32_t kProtocol = 0x83;  // the decoder's channel for the peer's answers

    // What the mission client asked of the game-server client, and what the
    // creation screen sent the game server.
    static inline std::vector<UgcTravel>            travels;
    static inline uint32_t                          closes = 0, cancels = 0;
    static inline std::vector<std::vector<uint8_t>> sent;
    // The mission client's timers, fired by the test as the next turn would.
    static inline std::vector<void (*)(const EvtMsg&, const void*)> timers;

    explicit UiGameCreateRig(std::function<void()> step) : m_step(std::move(step)) {
        travels.clear();
        closes = cancels = 0;
        sent.clear();
        timers.clear();
        MissionCliSetGcOpsForTest(&kOps);
        GcGameSendSetTapForTest([](const void* msg, uint32_t bytes) {
            auto* p = static_cast<const uint8_t*>(msg);
            sent.emplace_back(p, p + bytes);
        });
        GcSession& s = GcSessionGet();
        s.characters.SetCount(0);
        s.items.SetCount(0);
        s.characterName[0] = 0;
        m_savedTerritory   = s.homeTerritory;
        s.homeTerritory    = 9;  // no promotion request
    }
    ~UiGameCreateRig() {
        Connected(false);
        MissionCliSetGcOpsForTest(nullptr);
        GcGameSendSetTapForTest(nullptr);
        GcSession& s = GcSessionGet();
        s.characters.SetCount(0);
        s.characterName[0] = 0;
        s.homeTerritory    = m_savedTerritory;
        GcTransDestroyAll();
    }

    // The root and its game frame (a top frame of its own), the account
    // signed in: the selection.
    void OpenSelection() {
        root = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, UiRootProc, 0, u"Root");
        FrameSubclass(root, UiRootOptionsProc, 0);
        game = FrameGetChild(root, UI_ROOT_CHILD_GAME);
        m_step();
        FrameSendMsg(Pregame(), UI_PREGAME_MSG_ACCOUNT, 0, 0);
        m_step();
    }
    void Close() {
        if (root && FrameIsValid(root))
            FrameDestroy(root);
        root = game = 0;
    }

    static FrameId Live(FrameId parent, uint32_t code) {
        const FrameId c = parent ? FrameGetChild(parent, code) : 0;
        return c && !FrameIsDestroying(c) ? c : 0;
    }
    FrameId Pregame() const { return Live(game, UI_GAME_CHILD_PREGAME); }
    FrameId Choice() const { return Live(Pregame(), UI_PREGAME_CHILD_CREATION); }
    FrameId Creation() const { return Live(game, UI_GAME_CHILD_CHAR_CREATE); }

    static void AddCharacter(const char16_t name[]) {
        GcCharacterSummary* c = GcSessionFindOrAddCharacter(name);
        c->status             = 0;
        c->characterId[0]     = uint8_t(name[0]);
    }
    // The account's current character, as its select makes it.
    static void SetCurrent(const char16_t name[]) {
        std::u16string n(name);
        std::memcpy(GcSessionGet().characterName, n.c_str(), (n.size() + 1) * 2);
    }
    // The creation game's travel answered and its connection made, or gone.
    static void Connected(bool made) {
        MissionCliContext()->m_gameFlags &= ~(MISSION_GAME_FLAG_TRAVELLING | MISSION_GAME_FLAG_CONNECTING);
        if (made)
            MissionCliContext()->m_playerFlags |= PLAYER_FLAG_CONNECTED;
        else
            MissionCliContext()->m_playerFlags &= ~PLAYER_FLAG_CONNECTED;
    }
    // The mission client's start of the creation game (its message 394).
    void StartCreation() {
        FrameBroadcastMsg(UI_MSG_CHAR_CREATE_START, 0, 0);
        m_step();
    }
    // The peer's answer to the last request sent, decoded by the mission
    // client; the ids of the messages it answered with.
    std::vector<uint32_t> Answer() {
        std::vector<uint32_t> ids;
        if (sent.empty())
            return ids;
        MissionCliRegisterMessages(kProtocol);
        uint32_t    maxRecv = 0;
        MsgChannel* channel = MsgChannelAcquire(kProtocol, nullptr, &maxRecv);
        EXPECT_TRUE(channel);
        if (!channel)
            return ids;
        std::vector<uint8_t> record(maxRecv);
        MsgDecoder           decoder{};
        MsgDecoderInit(&decoder, channel, record.data());
        for (const PeerStep& step : PeerCreateAnswer(sent.back())) {
            const std::vector<uint8_t> wire = PeerScenarioWire(step.id, step.args);
            EXPECT_TRUE(MsgDecode(&decoder, wire.data(), uint32_t(wire.size()), nullptr));
            ids.push_back(step.id);
        }
        MsgChannelRelease(channel);
        MsgChannelUnregister(kProtocol, nullptr);
        m_step();
        return ids;
    }
    // The account's select transaction completes with `result`.
    void Selected(uint32_t result) {
        const FrameMsgPosted posted{GC_RECORD_CHARACTER_SELECT, 0, 4, reinterpret_cast<const uint8_t*>(&result)};
        FrameMsgBroadcast(FRAME_MSG_POSTED, reinterpret_cast<uintptr_t>(&posted), 0);
        m_step();
    }
    // The timers due, fired once each.
    void FireTimers() {
        const std::vector<void (*)(const EvtMsg&, const void*)> due = std::exchange(timers, {});
        for (auto* fire : due)
            fire(EvtMsg{}, nullptr);
        m_step();
    }
    // The names of the pre-game's character slots and the focused one.
    static std::vector<std::u16string> SlotNames() {
        std::vector<std::u16string> names;
        for (PregameCharSlot* s : UiPregameGet()->m_charSlots)
            names.emplace_back(s->name);
        return names;
    }
    static std::u16string Focused() {
        const UiPregame* p = UiPregameGet();
        return p && p->focusSlot >= 0 ? std::u16string(p->m_charSlots[uint32_t(p->focusSlot)]->name) : u"";
    }

    FrameId root = 0, game = 0;

private:
    static inline const MissionCliGcOps kOps = {
        [](uint32_t gameType, uint32_t mission, uint32_t district, uint32_t territory, const char16_t[],
           const uint8_t[16], const uint8_t[16], uint32_t) {
            travels.push_back({gameType, mission, district, territory});
        },
        [] {},
        [](uint32_t, uint32_t, const uint8_t[MISSION_LOCATION_BYTES], uint32_t, uint32_t, uint32_t) {},
        [](uint32_t) { ++cancels; },
        [](uint32_t) { ++closes; },
        [](float, void (*fire)(const EvtMsg&, const void*), uint32_t) { timers.push_back(fire); },
        [](void (*fire)(const EvtMsg&, const void*), uint32_t) { std::erase(timers, fire); },
        [] { return false; },
        [](uint32_t) {},
    };
    std::function<void()> m_step;
    uint32_t              m_savedTerritory = 0;
};
