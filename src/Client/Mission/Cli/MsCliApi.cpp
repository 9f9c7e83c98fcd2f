// The mission client's context, its accessors and the setters the interface calls.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/ConstMission.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcGameSend.h"

namespace {

void* ContextCreate() {
    return new MissionClientContext;
}

void ContextDestroy(void* value) {
    auto* context = static_cast<MissionClientContext*>(value);
    // The teams are cleared through the context, so this has to come before the delete.
    MissionCliTeamsClear(context);
    delete context;
}

// The bool exists only so that its initialiser runs during static initialisation and hands both
// callbacks to the property system.
[[maybe_unused]] const bool s_registered = [] {
    PropRegisterSlotCreate(PROP_SLOT_MISSION, ContextCreate);
    PropRegisterSlotDestroy(PROP_SLOT_MISSION, ContextDestroy);
    return true;
}();

// Copies at most chars characters, always terminated.
void CopyName(char16_t dest[], const char16_t source[], uint32_t chars) {
    // dest must hold chars + 1 elements: a name of 20 or more characters with chars = 20 fills
    // dest[0] to dest[19] and puts the terminator in dest[20]. A null source gives an empty
    // string.
    uint32_t n = 0;
    if (source)
        for (; n < chars && source[n]; ++n)
            dest[n] = source[n];
    dest[n] = 0;
}

const ConstMissionClientData* CurrentRow() {
    MissionId id = MissionCliContext()->m_missionId;
    // The range check comes before the table lookup, so an id outside the table gives null, which
    // the callers below turn into 0 or false.
    return id < CONST_MISSIONS ? ConstMissionGetClientData(id) : nullptr;
}

} // namespace

MissionClientContext* MissionCliContext() {
    // A context made before this module registered (the default one) gets
    // its record on first use.
    auto* context = static_cast<MissionClientContext*>(PropContextGetSlot(PROP_SLOT_MISSION));
    if (!context) {
        context = static_cast<MissionClientContext*>(ContextCreate());
        // Storing the new record in the slot makes later calls on this context return the same
        // one; without it each call would create another and lose what the setters wrote.
        PropContextSetSlot(PROP_SLOT_MISSION, context);
    }
    return context;
}

void MissionCliDrop(uint32_t msgId, const char format[], ...) {
    char    reason[256];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 255 characters and still terminated. The message is logged and
    // counted, nothing more: leaving the handler is up to the caller.
    std::vsnprintf(reason, sizeof(reason), format, args);
    va_end(args);
    LogMsg(LOG_ERROR, "Mission: message %u: %s", msgId, reason);
    ++MissionCliContext()->m_droppedCount;
}

void MissionCliSend(const void* msg, uint32_t bytes) {
    GcGameSend("Mission", msg, bytes);
}

uint32_t MissionCliGetDroppedCount() {
    return MissionCliContext()->m_droppedCount;
}

uint32_t  MissionCliGetMap() { return MissionCliContext()->m_map; }
MissionId MissionCliGetMissionId() { return MissionCliContext()->m_missionId; }
int32_t   MissionCliGetDistrict() { return MissionCliContext()->m_district; }
// Reads the same field as MissionCliGetDistrict, so the two answers cannot differ.
int32_t   MissionCliGetRegion() { return MissionCliContext()->m_district; }
uint32_t  MissionCliGetLanguage() { return MissionCliContext()->m_language; }
MissionId MissionCliGetPlayerMissionId() { return MissionCliContext()->m_playerMissionId; }
PlayerId  MissionCliGetPlayerId() { return MissionCliContext()->m_playerId; }
// The shifts follow the PLAYER_FLAG bits and give exactly 0 or 1, not the mask. With flags 0x0A,
// this one and the game master test both give 1, the observer test 0.
uint32_t  MissionCliIsConnected() { return (MissionCliContext()->m_playerFlags >> 1) & 1; }
uint32_t  MissionCliTestPlayerFlag2() { return (MissionCliContext()->m_playerFlags >> 2) & 1; }
uint32_t  MissionCliIsGameMaster() { return (MissionCliContext()->m_playerFlags >> 3) & 1; }
uint32_t  MissionCliIsObserver() { return (MissionCliContext()->m_playerFlags >> 4) & 1; }
uint32_t  MissionCliTestConfigBit0() { return MissionCliContext()->m_gameFlags & 1; }
uint32_t  MissionCliGetSummaryValue() { return MissionCliContext()->m_summaryValue; }

bool MissionCliIsTransferPending() {
    // Either bit is enough: the combined mask is 0x220, and the conversion to bool makes 0x20 as
    // well as 0x200 true.
    return MissionCliContext()->m_gameFlags & (MISSION_GAME_FLAG_CONNECTING | MISSION_GAME_FLAG_TRAVELLING);
}

const uint8_t*  MissionCliGetCharacterId() { return MissionCliContext()->m_characterId; }
const char16_t* MissionCliGetCharacterName() { return MissionCliContext()->m_characterName; }
const char16_t* MissionCliGetAccountName() { return MissionCliContext()->m_accountName; }

uint64_t MissionCliGetServerTime() {
    // The sum is unsigned and wraps, so a negative offset still works: a local time of 1000 with
    // an offset of -200 gives 800.
    return TimeGetFileTime() + uint64_t(MissionCliContext()->m_serverTimeOffset);
}

void MissionCliSetCharacter(const uint8_t summary[16]) {
    // Exactly 16 bytes are read, so summary must not be null or shorter; unlike the name setters,
    // this one has no null check.
    std::memcpy(MissionCliContext()->m_characterId, summary, 16);
}

void MissionCliSetCharacterName(const char16_t name[]) {
    CopyName(MissionCliContext()->m_characterName, name, MISSION_CHARACTER_NAME_CHARS);
}

void MissionCliSetAccountName(const char16_t name[]) {
    CopyName(MissionCliContext()->m_accountName, name, MISSION_ACCOUNT_NAME_CHARS);
}

void MissionCliSetGameFlags(uint32_t set, uint32_t clear) {
    MissionClientContext* context = MissionCliContext();
    // Clearing comes before setting, so a bit named in both arguments ends up set. Going from
    // connecting to connected, 0x20 with set 0x40 and clear 0x20 becomes 0x40.
    // MissionCliSetPlayerFlags keeps the same order.
    context->m_gameFlags          = (context->m_gameFlags & ~clear) | set;
}

void MissionCliSetPlayerFlags(uint32_t set, uint32_t clear) {
    MissionClientContext* context = MissionCliContext();
    context->m_playerFlags        = (context->m_playerFlags & ~clear) | set;
}

uint32_t MissionCliGetMapKind() {
    const ConstMissionClientData* row = CurrentRow();
    // A row that holds 0 here looks the same to the caller as no row; the two getters below share
    // this.
    return row ? row->word[1] : 0;
}

uint32_t MissionCliGetMapCategory() {
    const ConstMissionClientData* row = CurrentRow();
    return row ? row->word[3] : 0;
}

uint32_t MissionCliGetMapFlags() {
    const ConstMissionClientData* row = CurrentRow();
    return row ? row->word[4] : 0;
}

bool MissionCliIsMapChapter5() {
    const ConstMissionClientData* row = CurrentRow();
    return row && row->word[0] == 5;
}

// True on the first of three grounds: the row's category is 4, the territory is -2, or the map is
// a game map that has the PvP flag or category 6. Without a row only the territory can make it
// true.
bool MissionCliIsUnrestrictedMap() {
    const ConstMissionClientData* row = CurrentRow();
    if (row && row->word[3] == 4)
        return true;
    // The cast lets the 32-bit value 0xFFFFFFFE compare equal to -2. This test stands outside the
    // row checks because it must also work without a current mission.
    if (int32_t(GcApiGetTerritory()) == -2)
        return true;
    // The map test covers both alternatives in the parentheses, so an outpost with the PvP flag or
    // category 6 does not count.
    return row && MissionCliContext()->m_map == MISSION_MAP_GAME &&
           ((row->word[4] & MISSION_MAP_FLAG_PVP) || row->word[3] == 6);
}

bool MissionCliIsTerritory5Or6() {
    // Asks for the home territory, not the one MissionCliIsUnrestrictedMap tests, so the answer
    // does not depend on the current mission's row.
    uint32_t territory = GcApiGetHomeTerritory();
    return territory == 5 || territory == 6;
}
