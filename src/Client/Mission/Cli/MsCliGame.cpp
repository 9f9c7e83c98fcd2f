// Entering a map: the server's map information, the map file's load, the
// ready reply and the language requests, and the reset when the game is left.
#include <bit>
#include <cmath>
#include <initializer_list>
#include <cstring>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/ConstMission.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Lang/Lang.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Net/Cli/GcApiGame.h"
#include "Client/Pref/Pref.h"
#include "Engine/Agent/AgPathSync.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/MapEnv.h"
#include "Net/Msg/MsgFields.h"

namespace {

// Handles the messages around entering a map. Connection and map information are collected as bits
// in m_gameFlags, and once both are set MissionCliCheckReady sends 145, or 137 if message 393 came
// in place of the map information. Map files are named by 405, or by 420 together with the map
// information, and both go through MissionCliLoadMapFile, which offers the file to the UI by
// broadcast and sends 140 if it is not accepted. MissionCliResetGame puts the shared context back
// to its state outside a game.
constexpr uint32_t LANGUAGE_CHOICE_MAX = 10;

void Send(std::initializer_list<uint32_t> words) {
    // The first word is the message id. The buffer takes eight words, and the calls in this file
    // pass one to three.
    uint32_t msg[8];
    uint32_t n = 0;
    for (uint32_t w : words)
        msg[n++] = w;
    MissionCliSend(msg, n * 4);
}

uint64_t FileTimeOf(const MsgFields& m, uint32_t field) {
    uint32_t       bytes;
    const uint8_t* block = m.Block(field, &bytes);
    uint64_t       time;
    std::memcpy(&time, block, 8);
    return time;
}

// The map information of 409 and 420, checked before anything is stored:
// later lookups of the mission table take the mission id as an index.
bool TakeMapInfo(uint32_t msgId, const MsgFields& m) {
    uint32_t mission = m.U(2), kind = m.U(3);
    if (mission >= CONST_MISSIONS) {
        MissionCliDrop(msgId, "mission %u out of range", mission);
        return false;
    }
    // MISSION_MAPS itself is let through; it is also the value MissionCliResetGame stores in
    // m_map.
    if (kind > MISSION_MAPS) {
        MissionCliDrop(msgId, "map kind %u out of range", kind);
        return false;
    }
    MissionClientContext* context = MissionCliContext();
    context->m_playerId           = m.U(1);
    context->m_missionId          = mission;
    context->m_map                = kind;
    context->m_district           = int32_t(m.U(4));
    context->m_language           = m.U(5);
    if (m.U(6)) {
        context->m_playerFlags |= PLAYER_FLAG_OBSERVER;
    } else {
        // Written only when not observing, so these two keep the last mission and map entered as a
        // player while m_missionId and m_map follow the observed one.
        context->m_playerMissionId = mission;
        context->m_playerMap       = kind;
    }
    return true;
}

// Id 0 names no file, and an id beyond the archive's names has no name to
// announce: both are dropped before anything is stored.
bool MapFileIdUsable(uint32_t msgId, uint32_t fileId) {
    if (!fileId || fileId > FILE_ID_NAME_MAX) {
        MissionCliDrop(msgId, "map file id %u out of range", fileId);
        return false;
    }
    return true;
}

// The file id's fields from `first`: id, point, a value not used, heading byte, extra byte.
void LoadMapFile(const MsgFields& m, uint32_t first, bool reply) {
    float x, y;
    m.Point(first + 1, &x, &y);
    // The heading byte spreads a full turn over 0 to 255, in radians: 51 is a fifth of the turn,
    // about 1.257, and 255 gives the whole 2 pi.
    float heading = 2.0f * float(m.U(first + 3)) * 3.1415927f / 255.0f;
    MissionCliLoadMapFile(m.U(first), x, y, heading, m.U(first + 4), reply);
}

void OnFlags366(uint32_t flags) {
    MissionClientContext* context = MissionCliContext();
    // The three bits are cleared first so that one missing from the message goes off; the
    // remaining player flags are kept.
    context->m_playerFlags &= ~(PLAYER_FLAG_1 | PLAYER_FLAG_2 | PLAYER_FLAG_GM);
    if (flags & 1)
        context->m_playerFlags |= PLAYER_FLAG_1;
    if (flags & 2)
        context->m_playerFlags |= PLAYER_FLAG_2;
    if (flags & 4)
        context->m_playerFlags |= PLAYER_FLAG_GM;
    if (!MapPathIsInSync()) {
        LogMsg(LOG_ERROR, "Client pathing data out of sync with server.  You may observe your character "
                          "'warping' during movement.");
        AgSetPathOutOfSync();
    }
    FrameBroadcastMsg(0x1000008c, 0, 0);
}

} // namespace

void MissionCliLoadMapFile(uint32_t fileId, float x, float y, float heading, uint32_t extra, bool reply) {
    MissionClientContext* context = MissionCliContext();
    char16_t              name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    // Receivers report success by writing through the pointer in the payload's last word. The
    // value is read right after the broadcast, so they have to write it before the broadcast
    // returns. If nobody answers it stays 0, which counts as a refusal.
    uint32_t        accepted   = 0;
    const uintptr_t payload[8] = {reinterpret_cast<uintptr_t>(name), context->m_missionId, context->m_map,
                                  std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y),
                                  std::bit_cast<uint32_t>(heading), extra, reinterpret_cast<uintptr_t>(&accepted)};
    FrameBroadcastMsg(MISSION_UI_LOAD_MAP, reinterpret_cast<uintptr_t>(payload), 0);
    if (!accepted) {
        // The map file is taken as unusable: the download fetches it again.
        FileId lowest, highest;
        if (fileId && FileArchiveHasDefault() && FileGetIdRange(nullptr, fileId, &lowest, &highest)) {
            if (lowest)
                FileArchiveDelete(nullptr, lowest);
            // When the range is a single id, the first deletion has already dealt with it.
            if (highest && highest != lowest)
                FileArchiveDelete(nullptr, highest);
        }
        Send({140});
        return;
    }
    if (reply) {
        // Word 0 holds the id and the other four words leave 16 bytes for the session key, which
        // is written straight into the message.
        uint32_t msg[5] = {144};
        GcApiGetSessionKey(reinterpret_cast<uint8_t*>(&msg[1]));
        MissionCliSend(msg, sizeof(msg));
    }
}

// Does nothing until both bits are set, so connection and map information may come in either
// order, and whichever comes last has to make the call. Nothing records that a reply went out, so
// each further call in that state sends another.
void MissionCliCheckReady() {
    MissionClientContext* context = MissionCliContext();
    constexpr uint32_t    both    = MISSION_GAME_FLAG_CONNECTED | MISSION_GAME_FLAG_MAP_INFO;
    if ((context->m_gameFlags & both) != both)
        return;
    if (context->m_gameFlags & MISSION_GAME_FLAG_NO_MAP_INFO) {
        Send({137});
        return;
    }
    uint32_t language = PrefGetValue(PREF_LANGUAGE);
    // The stored preference may be out of range or name a language that cannot be chosen; either
    // way 0 is sent. The range is tested first, so LangIsUserChoice sees only 0 to 10.
    if (language > LANGUAGE_CHOICE_MAX || !LangIsUserChoice(language))
        language = 0;
    uint32_t textLanguage = PrefGetValue(PREF_TEXT_LANGUAGE);
    if (textLanguage > LANGUAGE_CHOICE_MAX || !LangHasText(textLanguage))
        textLanguage = 0;
    Send({145, language, textLanguage});
}

void MissionCliSetLanguage(uint32_t language) {
    if (language > LANGUAGE_CHOICE_MAX)
        return;
    if (MissionCliIsConnected())
        Send({148, language});
    // Cleared even without a connection, when message 148 is not sent.
    MissionCliManClearMask();
}

void MissionCliSetTextLanguage(uint32_t language) {
    if (language > LANGUAGE_CHOICE_MAX)
        return;
    if (MissionCliIsConnected())
        Send({149, language});
    MissionCliManClearMask();
}

void MissionCliCreateCharacter(const char16_t name[], const uint8_t block[8], uint32_t value) {
    struct {
        uint32_t id;
        char16_t name[MISSION_CHARACTER_NAME_CHARS];
        uint8_t  block[8];
        uint32_t value;
    } msg{};
    // The struct is sent as raw memory, so its layout is the message format. The sum of 56 bytes
    // holds only if the name is 20 characters long and the compiler adds no padding.
    static_assert(sizeof(msg) == 4 + 40 + 8 + 4);
    msg.id = 139;
    // Copies at most 19 characters and leaves the last slot to the zero from the initializer, so
    // the name is always terminated. A null name is sent as an empty one.
    for (uint32_t i = 0; name && i + 1 < MISSION_CHARACTER_NAME_CHARS && name[i]; ++i)
        msg.name[i] = name[i];
    std::memcpy(msg.block, block, 8);
    msg.value = value;
    MissionCliSend(&msg, sizeof(msg));
}

// Writes to m_playerId, m_playerMissionId and m_playerMap are not among the assignments here;
// TakeMapInfo sets them on the next entry.
void MissionCliResetGame() {
    MissionClientContext* context = MissionCliContext();
    context->m_characterName[0]   = 0;
    context->download.m_pendingMission = MISSION_ID_NONE;
    context->download.m_phase          = MANIFEST_PHASE_NONE;
    context->download.m_downloadType   = MANIFEST_TYPES;
    context->m_gameFlags          = 0;
    context->m_district           = -1;
    context->m_language           = MISSION_LANGUAGE_NONE;
    // Mission 0 passes the range check in TakeMapInfo as a real mission, so having no mission
    // needs a value of its own.
    context->m_missionId          = MISSION_ID_NONE;
    context->m_map                = MISSION_MAPS;
    // The next game's list is asked for at once, not answered from the
    // left game's throttle with a list the reset has just emptied.
    context->m_observeRequestTime = 0;
    context->m_observeRequested   = false;
    context->m_playerFlags        = 0;
    context->m_serverTimeOffset   = 0;
    context->m_summaryValue       = 0;
    context->m_textBuffer.clear();
    // clear alone keeps the capacity; this asks for the memory back as well.
    context->m_textBuffer.shrink_to_fit();
    MissionCliTeamsClear(context);
    MissionCliDisplaysClear(context);
    MissionCliFeatsClear(context);
    MissionCliObserveClear(context);
    MissionCliTournClear(context);
}

bool MissionCliGameHandle(uint32_t msgId, const MsgFields& m) {
    MissionClientContext* context = MissionCliContext();
    switch (msgId) {
    case 366:
        OnFlags366(m.U(1));
        return true;
    case 381:
        m.Text(1, context->m_characterName, MISSION_CHARACTER_NAME_CHARS + 1);
        return true;
    case 393:
        // MAP_INFO is set too, because MissionCliCheckReady waits for that bit; the other one then
        // selects message 137.
        context->m_gameFlags |= MISSION_GAME_FLAG_NO_MAP_INFO | MISSION_GAME_FLAG_MAP_INFO;
        MissionCliCheckReady();
        return true;
    case 394:
        Send({138});
        FrameBroadcastMsg(0x10000095, 0, 0);
        return true;
    case 405:
        if (!MapFileIdUsable(405, m.U(1)))
            return true;
        // Server time minus local time. The unsigned difference is cast to signed, so a server at
        // 90 with a local time of 100 gives -10. It is stored before the load, whose broadcast may
        // run code that reads it.
        context->m_serverTimeOffset = int64_t(FileTimeOf(m, 6) - TimeGetFileTime());
        LoadMapFile(m, 1, true);
        return true;
    case 409:
        // Rejected information leaves the flag unset, so no ready reply follows from it.
        if (TakeMapInfo(409, m)) {
            context->m_gameFlags |= MISSION_GAME_FLAG_MAP_INFO;
            MissionCliCheckReady();
        }
        return true;
    case 420:
        // The file id is checked ahead of TakeMapInfo, which already stores into the context, so a
        // message with a bad id changes nothing.
        if (!MapFileIdUsable(420, m.U(7)))
            return true;
        if (TakeMapInfo(420, m)) {
            context->m_serverTimeOffset = int64_t(FileTimeOf(m, 13) - TimeGetFileTime());
            m.Text(12, context->m_characterName, MISSION_CHARACTER_NAME_CHARS + 1);
            // Unlike 405, this load sends no 144 when accepted, and unlike 409 the case neither
            // sets the map information flag nor calls MissionCliCheckReady.
            LoadMapFile(m, 7, false);
        }
        return true;
    case 427:
        ItemCliSetFileNotify(m.U(1));
        context->m_summaryValue = m.U(1);
        return true;
    case 432:
        context->m_district = int32_t(m.U(1));
        FrameBroadcastMsg(0x100000c5, m.U(1), 0);
        return true;
    default:
        return false;
    }
}
