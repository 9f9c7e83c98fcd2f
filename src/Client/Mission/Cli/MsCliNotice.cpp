// Short messages of a mission: team event notices, the long-notice text
// buffer, the world's fades and music cues, and the values relayed to the
// interface as they stand.
#include <bit>
#include <cstring>

#include "Base/Rtl/File.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Const/Programmer/ConstColor.h"
#include "Client/Const/ConstMission.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Net/Cli/GcApiGame.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgFields.h"

namespace {

// Turns short mission messages into interface broadcasts or into calls to the map, music and
// network code. MissionCliNoticeHandle chooses by message id, and several cases only repack their
// fields into an array of words. Team notices go further: the kind picks a table row, the viewer's
// relation to the team picks a cell in it, and the cell gives text and colour. Long notices gather
// in the context's buffer over several 431 messages until 378 or 379 closes them. Payloads point
// at local arrays and strings, so a receiver can use them only during the broadcast.
constexpr uint32_t COLOR_GREEN = 0xFF00FF00;
constexpr uint32_t COLOR_RED   = 0xFFFF0000;
constexpr uint32_t COLOR_WHITE = 0xFFFFFFFF;

constexpr uint32_t TEXT_NO_TEAM       = 3;
constexpr uint32_t TEXT_NOTICE_NUMBER = 2652;
constexpr uint32_t TEXT_KIND14_SECOND = 2653;

// A hostile stream of 431 without a close would grow the buffer without end.
constexpr uint32_t TEXT_BUFFER_CHARS_MAX = 64 * 1024;

// CELL_DEFAULT keeps the colour worked out from the viewer and the team. The last two values are
// settled only when the notice is shown.
enum CellColor : uint8_t {
    CELL_DEFAULT,
    CELL_RED,
    CELL_WHITE,
    CELL_GREEN,
    CELL_RED_OWN_ELSE_WHITE,       // observer of kind 11
    CELL_RED_OWN_ELSE_WHITE_GREEN, // kind 12: red own, white observing, else green
};

struct Cell {
    uint32_t  id;  // 0: no notice
    // The text takes the team's name as a parameter.
    bool      name;
    CellColor color;
};

struct NoticeRow {
    Cell observer, own, other;
    bool observerAsTeam;  // observers see the own or other text
};

constexpr Cell kNone = {0, false, CELL_DEFAULT};

// Indexed by notice kind, so rows must keep their places. In row 0 only the own cell has a text,
// so other players and observers see nothing.
constexpr NoticeRow s_notices[] = {
    /*  0 */ {kNone, {2628, false, CELL_RED}, kNone, false},
    /*  1 */ {kNone, {2629, false, CELL_RED}, kNone, false},
    /*  2 */ {{2632, true, CELL_DEFAULT}, {2630, false, CELL_DEFAULT}, {2631, false, CELL_DEFAULT}, false},
    /*  3 */ {{54520, true, CELL_DEFAULT}, {37712, false, CELL_DEFAULT}, {54519, false, CELL_DEFAULT}, false},
    /*  4 */ {kNone, {2636, false, CELL_DEFAULT}, {2638, true, CELL_DEFAULT}, true},
    /*  5 */ {{2635, true, CELL_DEFAULT}, {2633, false, CELL_DEFAULT}, {2634, false, CELL_DEFAULT}, false},
    /*  6 */ {{2640, true, CELL_DEFAULT}, {2639, false, CELL_RED}, kNone, false},
    /*  7 */ {{2641, false, CELL_WHITE}, {2641, false, CELL_WHITE}, {2641, false, CELL_WHITE}, false},
    /*  8 */ {{2642, false, CELL_WHITE}, {2642, false, CELL_WHITE}, {2642, false, CELL_WHITE}, false},
    /*  9 */ {{2645, true, CELL_DEFAULT}, {2643, false, CELL_DEFAULT}, {2644, false, CELL_DEFAULT}, false},
    /* 10 */ {{28139, false, CELL_DEFAULT}, {28139, false, CELL_DEFAULT}, {28139, false, CELL_DEFAULT}, false},
    /* 11 */ {{54747, true, CELL_RED_OWN_ELSE_WHITE}, {54746, false, CELL_RED}, {54745, false, CELL_GREEN}, false},
    /* 12 */ {{58608, false, CELL_RED_OWN_ELSE_WHITE_GREEN}, {58608, false, CELL_RED_OWN_ELSE_WHITE_GREEN},
              {58608, false, CELL_RED_OWN_ELSE_WHITE_GREEN}, false},
    /* 13 */ {kNone, kNone, kNone, false},
    /* 14 */ {{2646, false, CELL_WHITE}, {2646, false, CELL_WHITE}, {2646, false, CELL_WHITE}, false},
    /* 15 */ {{2647, false, CELL_WHITE}, {2647, false, CELL_WHITE}, {2647, false, CELL_WHITE}, false},
    /* 16 */ {{2649, true, CELL_DEFAULT}, {2648, false, CELL_DEFAULT}, kNone, false},
    /* 17 */ {{2651, true, CELL_DEFAULT}, {2650, false, CELL_DEFAULT}, kNone, false},
};
// Follows the table's size, so the range checks stay right when a row is added.
constexpr uint32_t NOTICE_KINDS = sizeof(s_notices) / sizeof(s_notices[0]);

// Id 0 counts as no colour; callers then fall back to green or to the no-team text.
bool KnownColor(uint32_t colorId) {
    return colorId && colorId < COLOR_COUNT_TEAM;
}

void Broadcast(uint32_t code, const uintptr_t payload[]) {
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(payload), 0);
}

// The word order is fixed: text, second text or null, 0, the bit pattern of -1.0f, colour. The
// float goes through bit_cast because converting it to an integer would not keep its bits.
void BroadcastNotice(const char16_t* text, const char16_t* second, uint32_t color) {
    const uintptr_t payload[MISSION_NOTICE_WORDS] = {
        reinterpret_cast<uintptr_t>(text), reinterpret_cast<uintptr_t>(second), 0,
        std::bit_cast<uint32_t>(-1.0f), color};
    Broadcast(MISSION_UI_NOTICE, payload);
}

// The second text of kinds 16 and 17 only where the mission's category asks
// for it; with no mission known there is none.
bool WantsNumber() {
    MissionId mission = MissionCliContext()->m_missionId;
    // Keeps an unknown mission id from being looked up in the mission table.
    if (mission >= CONST_MISSIONS)
        return false;
    uint32_t category = ConstMissionGetClientData(mission)->word[3];
    return category != 0 && category != 3 && category != 16;
}

void CloseBuffer(bool notice, uint32_t flag) {
    MissionClientContext* context = MissionCliContext();
    // The text moves to a local, which empties the context's buffer before the broadcast and keeps
    // the characters alive during it.
    std::u16string        text    = std::move(context->m_textBuffer);
    // A moved-from string has unspecified contents; this makes it surely empty for the next 431.
    context->m_textBuffer.clear();
    if (notice) {
        // Message 378 passes its field as the flag, and anything but 0 gives green. Message 379
        // takes the other branch, which sends the text without a colour.
        BroadcastNotice(text.c_str(), nullptr, flag ? COLOR_GREEN : COLOR_RED);
    } else {
        const uintptr_t payload[1] = {reinterpret_cast<uintptr_t>(text.c_str())};
        Broadcast(0x100000a2, payload);
    }
}

// Mode 2 ends the override, 0 and 1 begin one and are passed on, and anything higher is ignored.
void OnOverride(uint32_t mode) {
    if (mode == 2) {
        MapEnvOverrideEnd();
        return;
    }
    if (mode > 2)
        return;
    static constexpr FileId kFiles[MAP_ENV_OVERRIDE_NAMES] = {158346, 277110, 33265, 277110, 277110, 158358};
    char16_t        names[MAP_ENV_OVERRIDE_NAMES][FILE_ID_MAX_PATH];
    const char16_t* list[MAP_ENV_OVERRIDE_NAMES];
    // The list holds pointers into names, so both must last until MapEnvOverrideBegin returns.
    for (uint32_t i = 0; i < MAP_ENV_OVERRIDE_NAMES; ++i) {
        FileIdToName(kFiles[i], names[i]);
        list[i] = names[i];
    }
    MapEnvOverrideBegin(list, mode);
}

void OnRelay392(const MsgFields& m) {
    uint32_t       blockBytes, count;
    const uint8_t* block = m.Block(1, &blockBytes);
    uint32_t       words[4];
    std::memcpy(words, block, 16);
    char16_t name[20];
    m.Text(2, name, 20);
    // A statement of its own because it fills count, which the payload below reads.
    const uint8_t*  bytes      = m.Array(4, &count);
    const uintptr_t payload[8] = {words[0], words[1], words[2], words[3], reinterpret_cast<uintptr_t>(name),
                                  m.U(3), count, reinterpret_cast<uintptr_t>(bytes)};
    Broadcast(0x10000096, payload);
}

} // namespace

// Shows a notice about the team with this token, worded for whoever is watching. Returns silently
// for an unknown kind, an unknown token or an empty cell.
void MissionCliTeamNotice(uint32_t kind, uint32_t token) {
    if (kind >= NOTICE_KINDS)
        return;
    const MissionTeam* team = nullptr;
    // Token 0 means a notice without a team and goes on with a null team; a token that matches no
    // team ends here.
    if (token) {
        team = MissionCliTeamFindToken(token);
        if (!team)
            return;
    }
    bool               observer = MissionCliIsObserver();
    const MissionTeam* mine     = MissionCliTeamFind(PartyCliGetPlayerPartyId());
    // False when the notice has no team or the player's party has none, so such a player gets the
    // other text.
    bool               own      = team && mine && mine->m_token == team->m_token;

    // An observer sees the team's own secondary colour, or green if it has none. A player sees
    // green for the own team and red otherwise.
    uint32_t defaultColor;
    if (observer && team)
        defaultColor = KnownColor(team->m_colorId) ? ConstColorGetSecondary(team->m_colorId) : COLOR_GREEN;
    else
        defaultColor = (own || observer) ? COLOR_GREEN : COLOR_RED;

    const NoticeRow& row = s_notices[kind];
    // Observers get their own column unless the row treats them as a team. For kind 4 an observer
    // whose party has no team therefore gets text 2638 from the other cell.
    const Cell&      cell =
        observer && !row.observerAsTeam ? row.observer : own ? row.own : row.other;
    // An empty cell means silence: kind 6 shows nothing to a player of another team.
    if (!cell.id)
        return;
    uint32_t color = defaultColor;
    switch (cell.color) {
    case CELL_DEFAULT: break;
    case CELL_RED: color = COLOR_RED; break;
    case CELL_WHITE: color = COLOR_WHITE; break;
    case CELL_GREEN: color = COLOR_GREEN; break;
    case CELL_RED_OWN_ELSE_WHITE: color = own ? COLOR_RED : COLOR_WHITE; break;
    case CELL_RED_OWN_ELSE_WHITE_GREEN: color = own ? COLOR_RED : observer ? COLOR_WHITE : COLOR_GREEN; break;
    }

    // Declared outside the branches because the broadcast at the end uses pointers into these
    // arrays.
    TArray<char16_t> text, second, name;
    if (cell.name) {
        uint32_t nameId = team && KnownColor(team->m_colorId) ? ConstColorGetName(team->m_colorId) : TEXT_NO_TEAM;
        TextBufferEncodeString(&name, nameId);
        TextBufferEncodeStringParams(&text, cell.id, 10u, name.Ptr(), 0u);
    } else {
        TextBufferEncodeString(&text, cell.id);
    }
    const char16_t* secondText = nullptr;
    // Every viewer gets the second text of kind 14; for kinds 16 and 17 only a player of the team
    // does. Their number comes from message 391, which has to arrive before the notice.
    if (kind == 14) {
        secondText = TextBufferEncodeString(&second, TEXT_KIND14_SECOND);
    } else if ((kind == 16 || kind == 17) && own && !observer && WantsNumber()) {
        secondText =
            TextBufferEncodeStringParams(&second, TEXT_NOTICE_NUMBER, 1u, MissionCliContext()->m_noticeNumber, 0u);
    }
    BroadcastNotice(text.Ptr(), secondText, color);
}

// Returns false only for an id with no case here; a message dropped for a bad value still counts
// as handled.
bool MissionCliNoticeHandle(uint32_t msgId, const MsgFields& m) {
    MissionClientContext* context = MissionCliContext();
    switch (msgId) {
    case 378:
        CloseBuffer(true, m.U(1));
        return true;
    case 379:
        CloseBuffer(false, 0);
        return true;
    // Taken without any action, so they do not count as unknown.
    case 390:
    case 397:
        return true;
    case 391:
        context->m_noticeNumber = m.U(1);
        return true;
    case 392:
        OnRelay392(m);
        return true;
    case 395:
    case 396: {
        const uintptr_t payload[1] = {m.U(1)};
        Broadcast(msgId == 395 ? 0x10000097 : 0x10000099, payload);
        return true;
    }
    case 399:
        // The third field is in thousandths: 1500 becomes 1.5.
        MapEnvFade(m.U(1), m.U(2), float(m.U(3)) / 1000.0f);
        return true;
    case 400:
        // MissionCliTeamNotice would ignore a bad kind silently; testing here as well gets it
        // logged and counted.
        if (m.U(1) >= NOTICE_KINDS) {
            MissionCliDrop(400, "notice kind %u out of range", m.U(1));
            return true;
        }
        MissionCliTeamNotice(m.U(1), m.U(2));
        return true;
    case 404: {
        // Only the value 2 gives 1; every other value gives 0.
        const uintptr_t payload[2] = {0, m.U(1) == 2 ? 1u : 0u};
        Broadcast(0x1000009a, payload);
        return true;
    }
    case 410:
        GcApiSetServerLoad(m.F(1), m.U(2));
        return true;
    case 411:
        AvSetMusicTheme(m.U(1));
        return true;
    case 412: {
        char16_t        text[122];
        m.Text(1, text, 122);
        const uintptr_t payload[1] = {reinterpret_cast<uintptr_t>(text)};
        Broadcast(0x100000aa, payload);
        return true;
    }
    case 426:
        OnOverride(m.U(1));
        return true;
    case 431: {
        char16_t text[122];
        uint32_t length = m.Text(1, text, 122);
        // Tested before the append, so a piece that does not fit is dropped whole and the text so
        // far is kept. With 65500 characters held, a piece of 50 would make 65550, over the limit
        // of 65536.
        if (context->m_textBuffer.size() + length > TEXT_BUFFER_CHARS_MAX) {
            MissionCliDrop(431, "notice text beyond %u characters", TEXT_BUFFER_CHARS_MAX);
            return true;
        }
        context->m_textBuffer.append(text, length);
        return true;
    }
    case 433: {
        const uintptr_t payload[3] = {m.U(1), m.U(2), m.U(3)};
        Broadcast(0x1000009b, payload);
        return true;
    }
    default:
        return false;
    }
}
