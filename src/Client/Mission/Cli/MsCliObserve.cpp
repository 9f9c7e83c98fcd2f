// Games open to observers: the list the server sends game by game, swapped
// in whole when it says the list is complete, and the player's choice.
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Time.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Engine/Frame/Frame.h"
#include "Net/Msg/MsgFields.h"

namespace {

// Decodes observable games from server messages and keeps them in the context's observeTable for
// the UI to read. Message 413 adds one decoded game to a pending list that readers do not see; 414
// turns that list into the visible array, rebuilds the key index over it and broadcasts the
// change. The index and the team names are raw pointers into storage owned by the array's games,
// so what a lookup returns holds only until the next 414 or a clear.
constexpr uint32_t TEAM_NAME_CHARS = 48;
constexpr uint32_t TEAM_FIELDS     = 9;  // numbers before the name in one repetition
// 4 * 9 + 2 * 48 = 132 bytes for one team, the step from one repetition to the next.
constexpr uint32_t TEAM_BYTES      = 4 * TEAM_FIELDS + 2 * TEAM_NAME_CHARS;

uint32_t WordAt(const uint8_t* at, uint32_t index) {
    uint32_t v;
    std::memcpy(&v, at + 4 * index, 4);
    return v;
}

std::unique_ptr<MissionObservedGame> GameOf(const MsgFields& m) {
    auto game   = std::make_unique<MissionObservedGame>();
    game->m_key = m.U(1);
    MissionObservedInfo& info = game->m_info;
    info.m_valueA = m.U(2);
    info.m_valueB = m.U(3);
    info.m_valueC = m.U(4);
    info.m_valueD = m.U(5);
    info.m_valueE = m.U(6);
    uint32_t       count;
    const uint8_t* group = m.Group(&count);
    // Teams past MISSION_OBSERVE_TEAMS are dropped, which keeps both m_teams and nameStart in
    // bounds.
    info.m_teamCount     = std::min(count, MISSION_OBSERVE_TEAMS);
    size_t nameStart[MISSION_OBSERVE_TEAMS];
    for (uint32_t t = 0; t < info.m_teamCount; ++t) {
        const uint8_t*       at   = group + TEAM_BYTES * t;
        MissionObservedTeam& team = info.m_teams[t];
        uint32_t             v1   = WordAt(at, 0);
        team.m_value2 = WordAt(at, 1);
        team.m_flag0  = v1 & 1;
        team.m_flag1  = (v1 >> 1) & 1;
        for (uint32_t i = 0; i < 5; ++i)
            team.m_values[i] = WordAt(at, 2 + i);
        team.m_value16 = WordAt(at, 7);
        team.m_value8  = WordAt(at, 8);
        // An offset, not a pointer, since later push_backs may move the buffer. "Red" followed by
        // "Blue" gives the starts 0 and 4.
        nameStart[t]   = game->m_strings.size();
        // A name that fills all 48 characters has no zero of its own; the push after the loop ends
        // it.
        for (uint32_t i = 0; i < TEAM_NAME_CHARS; ++i) {
            char16_t c;
            std::memcpy(&c, at + 4 * TEAM_FIELDS + 2 * i, 2);
            if (!c)
                break;
            game->m_strings.push_back(c);
        }
        game->m_strings.push_back(0);
    }
    for (uint32_t t = 0; t < info.m_teamCount; ++t)
        info.m_teams[t].m_name = game->m_strings.data() + nameStart[t];
    return game;
}

} // namespace

void MissionCliObserveRequestList() {
    MissionClientContext* context = MissionCliContext();
    uint32_t              now     = TimeGetMs();
    // Unsigned subtraction keeps the age right when the millisecond clock wraps. Within the
    // interval the UI is told to read the list already held, and nothing is sent.
    if (context->m_observeRequested && now - context->m_observeRequestTime < MISSION_OBSERVE_REQUEST_MS) {
        FrameBroadcastMsg(MISSION_UI_OBSERVE_LIST, 0, 0);
        return;
    }
    const uint32_t msg[1] = {143};
    MissionCliSend(msg, sizeof(msg));
    context->m_observeRequestTime = now;
    context->m_observeRequested   = true;
}

uint32_t MissionCliObserveCount() {
    return uint32_t(MissionCliContext()->observeTable.array.size());
}

const MissionObservedInfo* MissionCliObserveGetAt(uint32_t index) {
    const auto& array = MissionCliContext()->observeTable.array;
    return index < array.size() ? &array[index]->m_info : nullptr;
}

const MissionObservedInfo* MissionCliObserveFind(uint32_t gameKey) {
    const auto& byKey = MissionCliContext()->observeTable.byKey;
    auto        found = byKey.find(gameKey);
    return found == byKey.end() ? nullptr : &found->second->m_info;
}

void MissionCliObserve(uint32_t gameKey) {
    ASSERTMSG(MissionCliObserveFind(gameKey), "context->observeTable.Find(gameKey)");
    const uint32_t msg[2] = {142, gameKey};
    MissionCliSend(msg, sizeof(msg));
}

bool MissionCliObserveHandle(uint32_t msgId, const MsgFields& m) {
    MissionObserveTable& table = MissionCliContext()->observeTable;
    switch (msgId) {
    case 413:
        table.pending.push_back(GameOf(m));
        return true;
    case 414:
        // The index goes first because assigning the array destroys the games it points to.
        table.byKey.clear();
        table.array = std::move(table.pending);
        table.pending.clear();
        // A key the server repeats finds its first game, as the array keeps both.
        for (const auto& game : table.array)
            table.byKey.emplace(game->m_key, game.get());
        FrameBroadcastMsg(MISSION_UI_OBSERVE_LIST, 0, 0);
        return true;
    default:
        return false;
    }
}

void MissionCliObserveClear(MissionClientContext* context) {
    context->observeTable.array.clear();
    context->observeTable.byKey.clear();
    context->observeTable.pending.clear();
}
