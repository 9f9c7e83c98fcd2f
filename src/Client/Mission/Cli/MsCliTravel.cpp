// Moving the player from map to map: the travel and map-connection
// transactions of the game-server client, the connection the server pushes
// while another is in progress, the reset of the game-state clients when a
// map connection ends, and the resume record that lets a client that lost its
// connection return to the same instance within ten minutes.
#include <cstring>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/Account/Cli/AcctCliApi.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Cinematic/Cli/CineCli.h"
#include "Client/Comm/CommCliCmd.h"
#include "Client/Const/ConstMission.h"
#include "Client/Guild/Cli/GuildCli.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Client/Trade/Cli/TradeCli.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Engine/Event/Evt.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Net/Msg/MsgFields.h"

namespace {

// Moves the player in two transactions: a travel request asks for a game, and its answer carries
// the location that MissionCliConnectMap then connects to. Bits in m_gameFlags follow each
// transaction from start to result, while m_travel and m_connect keep the parameters for a retry
// and for the resume record. Results come back as posted events through MissionCliOnGameResult,
// which hands them to OnTravelResult, OnConnectResult or OnClosed. A successful connection sets
// PLAYER_FLAG_CONNECTED, and MissionCliLeaveGame clears it after resetting the clients. Requests,
// cancels, closes and timers go through the s_gc table, which a test can replace.
constexpr uint32_t TRANS_KIND_TRAVEL  = 15;
constexpr uint32_t TRANS_KIND_CONNECT = 16;
constexpr float    RESUME_SECONDS     = 60.0f;
constexpr uint32_t RESUME_TIMER_KEY   = 0;
constexpr uint32_t LEAVE_TIMER_KEY    = 1;
constexpr uint32_t GAME_TYPE_MASK     = 31;
constexpr uint32_t TERRITORY_KEEP     = 0xFFFFFFFD;  // -3
constexpr uint32_t LANGUAGE_ANY       = 0xFFFFFFFF;  // -1

// Words of the game-server client's result records as event 36 carries
// them: a 3-word header, then the record.
constexpr uint32_t EVT_WORD_CODE = 3;

void DefaultStartTravel(uint32_t gameType, uint32_t missionId, uint32_t district, uint32_t territory,
                        const char16_t characterName[], const uint8_t characterId[16], const uint8_t key[16],
                        uint32_t language) {
    GcApiGameRequest(gameType, missionId, district, territory, characterName, characterId, key, language);
}

void DefaultConnectMap(uint32_t gameType, uint32_t missionId, const uint8_t location[MISSION_LOCATION_BYTES],
                       uint32_t value, uint32_t guildValue, uint32_t secondValue) {
    NetAddress address;
    // The location travels as raw bytes and is copied over the address as it stands, so the two
    // sizes have to agree.
    static_assert(sizeof(address) == MISSION_LOCATION_BYTES);
    std::memcpy(&address, location, sizeof(address));
    GcApiGamePlay(gameType, missionId, address, value, guildValue, secondValue);
}

const MissionCliGcOps s_gcDefault = {DefaultStartTravel,    GcApiGameRequestDefault, DefaultConnectMap,
                                     GcApiCancelTransactions, GcApiCloseMapConnection, EvtTimerAdd,
                                     EvtTimerCancel,       MapIsCreated,      EvtSetMapId};
const MissionCliGcOps* s_gc = &s_gcDefault;
bool                   s_eventsRegistered;

// The mission's category decides whether an instance is kept (2, 14, 18).
uint32_t InstanceFlagOf(MissionId mission) {
    if (mission >= CONST_MISSIONS)
        return 0;
    uint32_t category = ConstMissionGetClientData(mission)->word[3];
    return category == 2 || category == 14 || category == 18;
}

// One rule for MissionCliGetGameType: the selector is 1 for a call with flag 0 and 0 for any other
// flag. The table is searched from the top, so for category 13 with selector 1 the row giving 0
// wins over the later one giving 3.
struct GameTypeRow {
    uint8_t gameType, selector, category;
};
constexpr GameTypeRow s_gameTypes[] = {
    {5, 1, 1},  {5, 1, 0},  {5, 1, 6},  {5, 1, 7},  {5, 1, 15}, {15, 1, 19}, {0, 1, 13}, {3, 1, 5},
    {3, 1, 8},  {3, 1, 9},  {3, 1, 10}, {3, 1, 11}, {3, 1, 13}, {2, 1, 4},   {7, 1, 12}, {16, 0, 20},
    {6, 0, 16}, {6, 0, 1},  {6, 0, 0},  {6, 0, 6},  {6, 0, 7},  {4, 0, 5},   {4, 0, 8},  {4, 0, 9},
    {4, 0, 11}, {1, 0, 2},  {1, 0, 14}, {1, 0, 18}, {10, 0, 3}, {8, 0, 12},
};
static_assert(sizeof(s_gameTypes) / sizeof(s_gameTypes[0]) == 30);

// Replaces the whole request, so callers fill in their fields after this call, and nothing of an
// earlier request, such as its flag, stays behind.
void StartTravel(MissionTravelKind kind) {
    MissionClientContext* context = MissionCliContext();
    context->m_gameFlags |= MISSION_GAME_FLAG_TRAVELLING;
    context->m_travel      = MissionCliTravelRequest{};
    context->m_travel.kind = kind;
}

// The redirect's request; false (logged) for a game type the servers do not know.
bool Travel(uint32_t gameType, MissionId missionId, uint32_t territory, uint32_t district, uint32_t language) {
    // Only the low five bits are compared with the known types; the bits above them are passed on
    // with the request unchanged.
    if ((gameType & GAME_TYPE_MASK) >= GAME_TYPES) {
        LogMsg(LOG_ERROR, "RedirectMission: %d %08x", int32_t(missionId), gameType);
        return false;
    }
    MissionClientContext* context = MissionCliContext();
    StartTravel(MISSION_TRAVEL_REDIRECT);
    MissionCliTravelRequest& t = context->m_travel;
    t.gameType  = gameType;
    t.missionId = missionId;
    t.territory = territory;
    t.district  = district;
    t.language  = language;
    const uint8_t noKey[16] = {};
    s_gc->startTravel(gameType, missionId, district, territory, context->m_characterName, context->m_characterId,
                      noKey, language);
    return true;
}

uint32_t Word(const uint8_t* event, uint32_t index) {
    uint32_t v;
    std::memcpy(&v, event + 4 * index, 4);
    return v;
}

// Sends eight words: the code, the location as six 32-bit words each widened to a pointer-sized
// one, and the caller's last value. The array is on the stack, so a listener must copy what it
// wants to keep.
void BroadcastResult(uint32_t code, const uint8_t location[MISSION_LOCATION_BYTES], uint32_t last) {
    uintptr_t payload[8] = {code};
    for (uint32_t i = 0; i < 6; ++i) {
        uint32_t w;
        std::memcpy(&w, location + 4 * i, 4);
        payload[1 + i] = w;
    }
    payload[7] = last;
    FrameBroadcastMsg(MISSION_UI_RESULT, reinterpret_cast<uintptr_t>(payload), 0);
}

void LogLocation(const char16_t step[], uint32_t gameType, const uint8_t location[MISSION_LOCATION_BYTES]) {
    NetAddress address;
    std::memcpy(&address, location, sizeof(address));
    char16_t text[64];
    AddrToString(&address, text, 64, ADDR_FORMAT_HOST);
    LogMsgW(LOG_DEBUG, u"%s (type %u) at %s", step, gameType, text);
}

void OnTravelResult(const uint8_t* event, uint32_t words) {
    MissionClientContext* context = MissionCliContext();
    // The transaction is over whatever it brought, so both flags go before the record is looked
    // at. A redirect started below sets the travelling flag again, and clearing later would wipe
    // it.
    context->m_gameFlags &= ~(MISSION_GAME_FLAG_TRAVELLING | MISSION_GAME_FLAG_CANCEL_TRAVEL);
    // Word 23 is the highest one read below; the location takes words 17 to 22.
    if (words < 24)
        return;
    uint32_t code = Word(event, EVT_WORD_CODE);
    uint8_t  location[MISSION_LOCATION_BYTES];
    std::memcpy(location, event + 4 * 17, MISSION_LOCATION_BYTES);
    if (code == 0) {
        MissionId mission = Word(event, 5);
        LogLocation(u"Travelled", Word(event, 4), location);
        // The travel's answer leads straight into the connection. m_travel.flag is nonzero only
        // after MissionCliEnterWorld was given a flag, since StartTravel clears it for the other
        // kinds.
        MissionCliConnectMap(Word(event, 4), mission, InstanceFlagOf(mission), location, Word(event, 23),
                             context->m_travel.flag, 1);
        return;
    }
    // Falls back to a redirect with game type 1 and mission 0. That request is no join and has no
    // mission, so a second code 20 fails this test and is reported instead of starting the same
    // redirect again.
    if (code == 20 && (context->m_travel.kind == MISSION_TRAVEL_JOIN || context->m_travel.missionId)) {
        Travel(1, 0, TERRITORY_KEEP, 0, LANGUAGE_ANY);
        return;
    }
    // A cancelled travel is neither logged as an error nor broadcast.
    if (code == GC_ERROR_CANCELLED)
        return;
    LogMsg(LOG_ERROR, "Mission: travel failed (error %u)", code);
    BroadcastResult(code, location, Word(event, 6));
}

void OnConnectResult(const uint8_t* event, uint32_t words) {
    MissionClientContext* context = MissionCliContext();
    context->m_gameFlags &= ~(MISSION_GAME_FLAG_CONNECTING | MISSION_GAME_FLAG_CANCEL_CONNECT);
    // The location takes words 6 to 11, so twelve words are the least that can be read.
    if (words < 12)
        return;
    uint32_t code = Word(event, EVT_WORD_CODE);
    uint8_t  location[MISSION_LOCATION_BYTES];
    std::memcpy(location, event + 4 * 6, MISSION_LOCATION_BYTES);
    if (code == 0) {
        if (context->m_playerFlags & PLAYER_FLAG_CONNECTED) {
            // A second connection while one is up: the first stays.
            LogMsg(LOG_ERROR, "Mission: a map connection answered while one is up");
        } else {
            context->m_playerFlags |= PLAYER_FLAG_CONNECTED;
            GcApiOnMapConnected();
            GuildCliOnMapConnected();
            MissionCliManBuildSkillFiles();
            LogLocation(u"Entered the game", Word(event, 4), location);
        }
    } else {
        LogMsg(LOG_ERROR, "Mission: the map connection failed (error %u)", code);
    }
    // Sent for success and failure alike, before a deferred connection starts and broadcasts its
    // own beginning.
    BroadcastResult(code, location, 0);
    // A connection the server pushed while this one was in progress starts now, whether this one
    // succeeded or not. The flag is cleared first and the target copied out, so a further push can
    // be deferred anew without disturbing this start.
    if (context->m_gameFlags & MISSION_GAME_FLAG_DEFERRED) {
        context->m_gameFlags &= ~MISSION_GAME_FLAG_DEFERRED;
        const MissionCliConnectTarget t = context->m_deferredConnect;
        MissionCliConnectMap(t.gameType, t.missionId, t.instanceFlag, t.location, t.value, t.secondValue, 1);
    } else {
        // Set after a failed connection as well, and by OnClosed; PLAYER_FLAG_CONNECTED is the one
        // that tells whether a map connection is up.
        context->m_gameFlags |= MISSION_GAME_FLAG_CONNECTED;
        MissionCliCheckReady();
    }
}

// Adds itself again on each run, so the record's minute stamp stays fresh for as long as the timer
// is not cancelled.
void ResumeTimer(const EvtMsg&, const void*) {
    MissionCliWriteResume();
    s_gc->timerAdd(RESUME_SECONDS, ResumeTimer, RESUME_TIMER_KEY);
}

// Ends a map connection, whether it was lost or left. The resume record is settled first, while
// m_connect still describes the game that ended, then the timer stops, and the clients are reset
// last.
void OnClosed(uint32_t reason) {
    MissionClientContext* context = MissionCliContext();
    context->m_gameFlags |= MISSION_GAME_FLAG_CONNECTED;
    // Writing once more makes the record's age count from the loss, not from the last timer run.
    // For any other reason, or without the timer, the record is deleted.
    if (reason == MISSION_CLOSE_REASON_RESUME && (context->m_gameFlags & MISSION_GAME_FLAG_RESUME_TIMER))
        MissionCliWriteResume();
    else
        MissionCliForgetResume();
    if (context->m_gameFlags & MISSION_GAME_FLAG_RESUME_TIMER) {
        context->m_gameFlags &= ~MISSION_GAME_FLAG_RESUME_TIMER;
        s_gc->timerCancel(ResumeTimer, RESUME_TIMER_KEY);
    }
    LogMsg(LOG_DEBUG, "Mission: the map connection closed (reason %u)", reason);
    FrameBroadcastMsg(MISSION_UI_CLOSED, reason, 0);
    // Without a game entered there is nothing to reset, as when the close follows a failed
    // connection.
    if (context->m_playerFlags & PLAYER_FLAG_CONNECTED)
        MissionCliLeaveGame();
}

void OnGameEvent(const EvtMsg& msg, const void* data) {
    MissionCliOnGameResult(msg.bytes, data);
}

// ---- Leaving a game: the game-state clients that exist, in their order ----

void StopManifests() {
    MissionCliManStop();
}

// The reset function is what leaving calls; the name serves MissionCliGetLeaveStepName.
struct LeaveStep {
    const char* name;
    void (*reset)();
};
// The clients in their order: account, cinematic, commands, party,
// character, item, guild, trade.
constexpr LeaveStep s_leaveSteps[] = {
    {"manifests", StopManifests},
    {"mission", MissionCliResetGame},
    {"account", AccountCliReset},
    {"cinematic", CineCliStopScript},
    {"commands", CommCliFreeCommands},
    {"party", PartyCliReset},
    {"character", CharCliReset},
    {"item", ItemCliReset},
    {"guild", GuildCliReset},
    {"trade", TradeCliReset},
};

// ---- The resume record ----

void Put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

// Null puts the default table back. The pointer is kept, not a copy, so a test's table must
// outlive its use.
void MissionCliSetGcOpsForTest(const MissionCliGcOps* ops) {
    s_gc = ops ? ops : &s_gcDefault;
}

// Finds the game type for a mission's category, or GAME_TYPES when the mission or its category has
// no row. For category 5, flag 0 gives 3 and flag 1 gives 4.
uint32_t MissionCliGetGameType(MissionId missionId, uint32_t flag) {
    if (missionId >= CONST_MISSIONS)
        return GAME_TYPES;
    uint32_t category = ConstMissionGetClientData(missionId)->word[3];
    uint32_t selector = flag ? 0 : 1;
    for (const GameTypeRow& row : s_gameTypes)
        if (row.selector == selector && row.category == category)
            return row.gameType;
    return GAME_TYPES;
}

void MissionCliGetConnectLocation(uint8_t out[MISSION_LOCATION_BYTES]) {
    std::memcpy(out, MissionCliContext()->m_connect.location, MISSION_LOCATION_BYTES);
}

// The read's result is not passed on: without a valid record the caller gets the location of a
// default-constructed one. MissionCliReconnectRecordMatches gives a yes or no instead.
void MissionCliGetResumeLocation(uint8_t out[MISSION_LOCATION_BYTES]) {
    MissionCliResumeRecord record;
    MissionCliReadResume(&record);
    std::memcpy(out, record.location, MISSION_LOCATION_BYTES);
}

// Reads and checks the file on each call, so a record that has grown too old since the last call
// no longer counts.
bool MissionCliHasResumeFor(const uint8_t characterId[16]) {
    MissionCliResumeRecord record;
    return MissionCliReadResume(&record) && !std::memcmp(record.characterId, characterId, 16);
}

bool MissionCliReconnectRecordMatches(const uint8_t location[MISSION_LOCATION_BYTES]) {
    MissionCliResumeRecord record;
    return MissionCliReadResume(&record) && !std::memcmp(record.location, location, MISSION_LOCATION_BYTES);
}

void MissionCliEnterWorld(uint32_t flag) {
    StartTravel(MISSION_TRAVEL_ENTER_WORLD);
    MissionCliContext()->m_travel.flag = flag ? 1 : 0;
    s_gc->startTravelDefault();
}

void MissionCliRequestJoin(uint32_t gameType, const uint8_t key[16]) {
    MissionClientContext* context = MissionCliContext();
    // Clears m_travel before the key is copied in, so key must not point into m_travel itself;
    // MissionCliRetryTravel passes one from its own copy.
    StartTravel(MISSION_TRAVEL_JOIN);
    context->m_travel.gameType = gameType;
    std::memcpy(context->m_travel.key, key, 16);
    s_gc->startTravel(gameType, 0, 0, TERRITORY_KEEP, context->m_characterName, context->m_characterId, key,
                      LANGUAGE_ANY);
}

void MissionCliRedirect(uint32_t gameType, MissionId missionId, uint32_t territory, uint32_t district,
                        uint32_t language) {
    Travel(gameType, missionId, territory, district, language);
}

// Repeats the last request by its kind, and does nothing when there is none. It works on a copy,
// because each of the calls below starts by clearing m_travel.
void MissionCliRetryTravel() {
    const MissionCliTravelRequest t = MissionCliContext()->m_travel;
    switch (t.kind) {
    case MISSION_TRAVEL_ENTER_WORLD:
        MissionCliEnterWorld(t.flag);
        break;
    case MISSION_TRAVEL_JOIN:
        MissionCliRequestJoin(t.gameType, t.key);
        break;
    case MISSION_TRAVEL_REDIRECT:
        Travel(t.gameType, t.missionId, t.territory, t.district, t.language);
        break;
    default:
        break;
    }
}

// Goes straight to the connection with the recorded target, without a travel request, and passes 0
// for fromServer. False means there was no valid record and nothing was started.
bool MissionCliReconnect() {
    MissionCliResumeRecord record;
    if (!MissionCliReadResume(&record))
        return false;
    GuildCliRefresh();
    MissionCliConnectMap(record.gameType, record.missionId, record.instanceFlag, record.location, record.value,
                         record.secondValue, 0);
    return true;
}

// Announces the connection, records the target in m_connect and then starts it. m_connect is what
// MissionCliWriteResume later saves, so it has to be filled for each connection made.
void MissionCliConnectMap(uint32_t gameType, MissionId missionId, uint32_t instanceFlag,
                          const uint8_t location[MISSION_LOCATION_BYTES], uint32_t value, uint32_t secondValue,
                          uint32_t fromServer) {
    MissionClientContext* context = MissionCliContext();
    // Tells listeners that the map now loaded is the one being connected to: the same mission, an
    // outpost at present, and an instance flag of 1. It is worked out before setMapId is called.
    uint32_t stay = s_gc->mapIsCreated() && missionId == context->m_missionId && context->m_map == MISSION_MAP_OUTPOST &&
                    instanceFlag == 1;
    const uintptr_t payload[3] = {missionId, stay, fromServer};
    FrameBroadcastMsg(MISSION_UI_CONNECTING, reinterpret_cast<uintptr_t>(payload), 0);
    context->m_gameFlags |= MISSION_GAME_FLAG_CONNECTING;
    MissionCliConnectTarget& t = context->m_connect;
    t.gameType     = gameType;
    t.missionId    = missionId;
    t.instanceFlag = instanceFlag;
    std::memcpy(t.location, location, MISSION_LOCATION_BYTES);
    t.value       = value;
    // Read at the moment of connecting, so a deferred or resumed connection uses the current value
    // and not one stored earlier.
    t.guildValue  = GuildCliGetHallValue();
    t.secondValue = secondValue;
    s_gc->setMapId(missionId);
    s_gc->connectMap(gameType, missionId, location, value, t.guildValue, secondValue);
}

// Cancels a connection in progress and also closes the one that is up. The cancel flag keeps a
// second call from cancelling again, and OnConnectResult clears it when the result arrives.
void MissionCliCancelConnect() {
    MissionClientContext* context = MissionCliContext();
    if ((context->m_gameFlags & MISSION_GAME_FLAG_CONNECTING) &&
        !(context->m_gameFlags & MISSION_GAME_FLAG_CANCEL_CONNECT)) {
        context->m_gameFlags |= MISSION_GAME_FLAG_CANCEL_CONNECT;
        s_gc->cancelTransactions(TRANS_KIND_CONNECT);
    }
    s_gc->closeMapConnection(0);
}

namespace {

void LeaveTimer(const EvtMsg&, const void*) {
    // A loss reported meanwhile has ended the game already.
    if (MissionCliContext()->m_playerFlags & PLAYER_FLAG_CONNECTED)
        OnClosed(MISSION_CLOSE_REASON_OWN);
}

}  // namespace

// An orderly close reports nothing back (map changes close the old map that
// way), so a leave reports its own end, after the caller's turn is over.
void MissionCliLeaveMap() {
    if (!(MissionCliContext()->m_playerFlags & PLAYER_FLAG_CONNECTED))
        return;
    s_gc->closeMapConnection(0);
    // Cancelled before it is added, so two leaves in a row keep one timer. The 0 delay runs
    // LeaveTimer from the event loop, once the caller has returned.
    s_gc->timerCancel(LeaveTimer, LEAVE_TIMER_KEY);
    s_gc->timerAdd(0, LeaveTimer, LEAVE_TIMER_KEY);
}

// Cancels the travel and the connection in progress, each once, but leaves a map connection that
// is already up alone, unlike MissionCliCancelConnect.
void MissionCliCancelTransfer() {
    MissionClientContext* context = MissionCliContext();
    if ((context->m_gameFlags & MISSION_GAME_FLAG_TRAVELLING) &&
        !(context->m_gameFlags & MISSION_GAME_FLAG_CANCEL_TRAVEL)) {
        context->m_gameFlags |= MISSION_GAME_FLAG_CANCEL_TRAVEL;
        s_gc->cancelTransactions(TRANS_KIND_TRAVEL);
    }
    if ((context->m_gameFlags & MISSION_GAME_FLAG_CONNECTING) &&
        !(context->m_gameFlags & MISSION_GAME_FLAG_CANCEL_CONNECT)) {
        context->m_gameFlags |= MISSION_GAME_FLAG_CANCEL_CONNECT;
        s_gc->cancelTransactions(TRANS_KIND_CONNECT);
    }
}

void MissionCliForgetResume() {
    if (FileArchiveHasDefault())
        FileArchiveDelete(nullptr, MISSION_RESUME_FILE_ID);
}

uint32_t MissionCliGetLeaveStepCount() {
    return sizeof(s_leaveSteps) / sizeof(s_leaveSteps[0]);
}

const char* MissionCliGetLeaveStepName(uint32_t index) {
    return index < MissionCliGetLeaveStepCount() ? s_leaveSteps[index].name : nullptr;
}

void MissionCliLeaveGame() {
    // What the closed connection still brings would meet the cleared state.
    GcApiOnMapLeft();
    // The steps run in table order, while PLAYER_FLAG_CONNECTED is still set; it goes only after
    // the last one.
    for (const LeaveStep& step : s_leaveSteps)
        step.reset();
    MissionCliContext()->m_playerFlags &= ~PLAYER_FLAG_CONNECTED;
    // The end of a game in the log: a program that exits while playing leaves
    // through here, and a test of its exit looks for it.
    LogMsg(LOG_DEBUG, "Mission: left the game");
}

void MissionCliRegisterGameEvents() {
    EvtHandlerRegister(EVENT_POSTED, OnGameEvent, 0);
    s_eventsRegistered = true;
}

void MissionCliShutdown() {
    // Events stop first, so a result that arrives during the rest of the shutdown does not start
    // another connection.
    if (s_eventsRegistered)
        EvtHandlerUnregister(EVENT_POSTED, OnGameEvent);
    s_eventsRegistered = false;
    s_gc->timerCancel(LeaveTimer, LEAVE_TIMER_KEY);
    // A program that ends in a game leaves it in order: the server hears the
    // close (8) before the connection goes with the rest of the network.
    if (MissionCliContext()->m_playerFlags & PLAYER_FLAG_CONNECTED) {
        s_gc->closeMapConnection(0);
        MissionCliLeaveGame();
    }
    // A program that shuts down in order leaves no record, so the next start finds one only if
    // this run ended some other way.
    MissionCliForgetResume();
}

void MissionCliOnGameResult(uint32_t bytes, const void* event) {
    // Sixteen bytes hold the three header words and the code after them, which is all that a lost
    // connection's record needs.
    if (bytes < 16)
        return;
    const uint8_t* e = static_cast<const uint8_t*>(event);
    // The header's byte count bounds the record as much as the event does.
    uint32_t words = std::min(bytes, Word(e, 2) + 12) / 4;
    switch (Word(e, 0)) {
    case GC_RECORD_GAME_REQUEST:
        OnTravelResult(e, words);
        break;
    case GC_RECORD_GAME_PLAY:
        OnConnectResult(e, words);
        break;
    case GC_RECORD_GAME_LOST:
        OnClosed(Word(e, EVT_WORD_CODE));
        break;
    default:
        break;
    }
}

// ---- The resume record ----

void MissionCliResumeEncode(const MissionCliResumeRecord& r, uint8_t out[MISSION_RESUME_BYTES]) {
    out[0] = uint8_t(r.version);
    Put32(out + 1, r.build);
    Put32(out + 5, r.gameType);
    Put32(out + 9, r.missionId);
    Put32(out + 13, r.instanceFlag);
    std::memcpy(out + 17, r.location, MISSION_LOCATION_BYTES);
    Put32(out + 41, r.value);
    Put32(out + 45, r.secondValue);
    std::memcpy(out + 49, r.characterId, 16);
    Put32(out + 65, r.minutes);
    // Covers the 69 bytes before it, so it has to be computed after the other fields are written.
    Put32(out + 69, CrcCompute(0, out, 69));
}

bool MissionCliResumeDecode(uint32_t bytes, const uint8_t data[], uint32_t build, uint32_t nowMinutes,
                            MissionCliResumeRecord* r) {
    *r = MissionCliResumeRecord{};
    if (bytes != MISSION_RESUME_BYTES || !data)
        return false;
    // A record from another layout or another build is refused as a whole, even when its checksum
    // is right.
    if (data[0] != MISSION_RESUME_VERSION || Get32(data + 1) != build ||
        Get32(data + 69) != CrcCompute(0, data, 69))
        return false;
    // Written in the future (a clock set back) reads as old as one too old.
    uint32_t written = Get32(data + 65);
    // The difference is unsigned. Written at 95 and read at 100 gives 5; written at 101 it wraps
    // to 0xFFFFFFFF and fails.
    if (nowMinutes - written > MISSION_RESUME_MAX_MINUTES)
        return false;
    r->version      = data[0];
    r->build        = Get32(data + 1);
    r->gameType     = Get32(data + 5);
    r->missionId    = Get32(data + 9);
    r->instanceFlag = Get32(data + 13);
    std::memcpy(r->location, data + 17, MISSION_LOCATION_BYTES);
    r->value       = Get32(data + 41);
    r->secondValue = Get32(data + 45);
    std::memcpy(r->characterId, data + 49, 16);
    r->minutes = written;
    r->crc     = Get32(data + 69);
    return true;
}

// Fills the record only when the file passes every check in MissionCliResumeDecode; otherwise the
// record stays default-constructed and false is returned. A missing archive or file is an ordinary
// case and is not logged.
bool MissionCliReadResume(MissionCliResumeRecord* record) {
    *record = MissionCliResumeRecord{};
    if (!FileArchiveHasDefault())
        return false;
    uint32_t error = 0;
    HFile    file  = FileOpenId(MISSION_RESUME_FILE_ID, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    uint32_t    bytes = 0;
    const void* data  = FileLock(file, &bytes);
    bool        valid = data && MissionCliResumeDecode(bytes, static_cast<const uint8_t*>(data), PropGetBuildId(),
                                                       TimeGetMinutes(), record);
    // The data is released before its file is closed; the decoded record is a copy and stays
    // usable.
    if (data)
        FileUnlock(file, data);
    HandleClose(HandleRecOf(file));
    return valid;
}

// Saves the current connection target with the character's id and the present minute. Failure to
// open the file is logged and otherwise ignored, so play goes on without a new record.
void MissionCliWriteResume() {
    MissionClientContext*          context = MissionCliContext();
    const MissionCliConnectTarget& c       = context->m_connect;
    // A game without the instance flag has nothing to return to, so an older record is deleted
    // instead of being left to lead to the previous instance.
    if (!c.instanceFlag || (context->m_gameFlags & MISSION_GAME_FLAG_NO_MAP_INFO)) {
        MissionCliForgetResume();
        return;
    }
    if (!FileArchiveHasDefault())
        return;
    MissionCliResumeRecord r{};
    r.version      = MISSION_RESUME_VERSION;
    r.build        = PropGetBuildId();
    r.gameType     = c.gameType;
    r.missionId    = c.missionId;
    r.instanceFlag = c.instanceFlag;
    std::memcpy(r.location, c.location, MISSION_LOCATION_BYTES);
    r.value       = c.value;
    r.secondValue = c.secondValue;
    std::memcpy(r.characterId, context->m_characterId, 16);
    r.minutes = TimeGetMinutes();
    uint8_t bytes[MISSION_RESUME_BYTES];
    MissionCliResumeEncode(r, bytes);
    uint32_t error = 0;
    HFile    file  = FileOpenId(MISSION_RESUME_FILE_ID, FILE_OPEN_WRITE, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "Mission: the resume record cannot be written (error %u)", error);
        return;
    }
    FileWrite(file, bytes, sizeof(bytes));
    HandleClose(HandleRecOf(file));
}

// Writes the first record at once and then has ResumeTimer renew it every 60 seconds. The flag set
// here is what lets OnClosed keep the record after a loss.
void MissionCliStartResume() {
    MissionCliContext()->m_gameFlags |= MISSION_GAME_FLAG_RESUME_TIMER;
    MissionCliWriteResume();
    // Keeps a single timer when this is called again while one is running.
    s_gc->timerCancel(ResumeTimer, RESUME_TIMER_KEY);
    s_gc->timerAdd(RESUME_SECONDS, ResumeTimer, RESUME_TIMER_KEY);
}

bool MissionCliTravelHandle(uint32_t msgId, const MsgFields& m) {
    MissionClientContext* context = MissionCliContext();
    switch (msgId) {
    case 401: {
        MissionId mission = m.U(1);
        uint32_t  flag    = InstanceFlagOf(mission);
        // The flag comes from the same category that the table is searched for. Category 2 gives
        // flag 1 and type 1; category 3 gives flag 0, for which no row exists, and the redirect is
        // only logged.
        uint32_t  type    = MissionCliGetGameType(mission, flag);
        if (type >= GAME_TYPES) {
            LogMsg(LOG_ERROR, "OnErrorRedirect: ms%d mp%d", int32_t(mission), int32_t(flag));
            return true;
        }
        Travel(type, mission, TERRITORY_KEEP, 0, LANGUAGE_ANY);
        return true;
    }
    case 421: {
        uint32_t       bytes;
        const uint8_t* location = m.Block(1, &bytes);
        // The territory is a signed byte, extended to 32 bits: 0xFD becomes 0xFFFFFFFD, the value
        // of TERRITORY_KEEP.
        uint32_t gameType = m.U(2), territory = uint32_t(int32_t(int8_t(m.U(3)))), mission = m.U(4),
                 flag = m.U(5), value = m.U(6);
        // Applied at once, even when the connection itself has to wait.
        GcApiSetTerritory(territory);
        if (!(context->m_gameFlags & MISSION_GAME_FLAG_CONNECTING)) {
            MissionCliConnectMap(gameType, mission, flag, location, value, 0, 1);
            return true;
        }
        // There is one slot for a waiting connection, so a later push replaces an earlier one.
        // OnConnectResult starts it when the connection in progress is answered.
        MissionCliConnectTarget& t = context->m_deferredConnect;
        t.gameType     = gameType;
        t.missionId    = mission;
        t.instanceFlag = flag;
        std::memcpy(t.location, location, MISSION_LOCATION_BYTES);
        t.value       = value;
        t.guildValue  = GuildCliGetHallValue();
        t.secondValue = 0;
        context->m_gameFlags |= MISSION_GAME_FLAG_DEFERRED;
        return true;
    }
    default:
        return false;
    }
}
