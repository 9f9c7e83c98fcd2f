// The mission client: what the game server has told the client about the map
// the player is on, its settings, teams, notices and the character summary
// codec. All operations act on the calling thread's context.
//
// Names other pieces use for these operations:
//   MissionCliGetDistrictNumber        = MissionCliGetDistrict
//   MissionCliGetEmail / SetEmail      = MissionCliGetAccountName / SetAccountName
//   MissionCliIsConnecting             = MissionCliIsTransferPending
//   CharSummaryPack / CharSummaryUnpack = MissionCliSummaryPack / MissionCliSummaryUnpack
//   MsCliSendCreateCharacter           = MissionCliCreateCharacter
//   MissionCliClearReconnectRecord     = MissionCliForgetResume
//   MissionCliGetRecentServerAddr      = MissionCliGetResumeLocation
//   MissionCliGetServerAddr            = MissionCliGetConnectLocation
//   MissionCliRegisterNetHandler       = MissionCliRegisterGameEvents
//   MissionCliUnregisterNetHandler     = MissionCliShutdown
//   MissionCliTravelToMission          = MissionCliRedirect
//   MissionCliTravelToLocation         = MissionCliRequestJoin
//   MissionCliSetAudioLanguage         = MissionCliSetLanguage
#pragma once
#include <cstdint>

#include <memory>
#include <vector>

#include "Base/Rtl/Array.h"

struct EvtMsg;

using MissionId = uint32_t;
using PlayerId  = uint32_t;

constexpr MissionId MISSION_ID_NONE = 880;

enum MissionMap : uint32_t {
    MISSION_MAP_OUTPOST = 0,
    MISSION_MAP_GAME    = 1,
    MISSION_MAPS        = 2,
};

constexpr uint32_t MISSION_LANGUAGE_NONE      = 18;
constexpr uint32_t MISSION_CHARACTER_NAME_CHARS = 20;
constexpr uint32_t MISSION_ACCOUNT_NAME_CHARS   = 64;

// m_gameFlags
enum : uint32_t {
    MISSION_GAME_FLAG_NO_MAP_INFO    = 0x001,
    MISSION_GAME_FLAG_CANCEL_CONNECT = 0x002,
    MISSION_GAME_FLAG_CANCEL_TRAVEL  = 0x004,
    MISSION_GAME_FLAG_RESUME_TIMER   = 0x008,
    MISSION_GAME_FLAG_DEFERRED       = 0x010,
    MISSION_GAME_FLAG_CONNECTING     = 0x020,
    MISSION_GAME_FLAG_CONNECTED      = 0x040,
    MISSION_GAME_FLAG_MAP_INFO       = 0x080,
    MISSION_GAME_FLAG_TRAVELLING     = 0x200,
};

// m_playerFlags
enum : uint32_t {
    PLAYER_FLAG_1         = 0x01,
    PLAYER_FLAG_CONNECTED = 0x02,
    PLAYER_FLAG_2         = 0x04,
    PLAYER_FLAG_GM        = 0x08,
    PLAYER_FLAG_OBSERVER  = 0x10,
};

// UI messages (FrameBroadcastMsg; the first parameter points at a payload of
// pointer-sized words that lives only during the broadcast).
enum : uint32_t {
    MISSION_UI_NOTICE      = 0x10000029,  // {text, second text or null, 0, -1.0f bits, colour}
    MISSION_UI_FLAGS       = 0x1000008c,  // no payload
    MISSION_UI_READY_ASK   = 0x10000095,  // no payload
    MISSION_UI_RELAY_392   = 0x10000096,  // {4 words of the block, name, value, byte count, bytes}
    MISSION_UI_RELAY_395   = 0x10000097,  // {value}
    MISSION_UI_LOAD_MAP    = 0x10000098,  // {name, mission, map kind, x, y, heading (float bits), extra, &accepted}
    MISSION_UI_RELAY_396   = 0x10000099,  // {value}
    MISSION_UI_RELAY_404   = 0x1000009a,  // {0, 1 when the value is 2}
    MISSION_UI_RELAY_433   = 0x1000009b,  // {three values}
    MISSION_UI_TEXT        = 0x100000a2,  // {text}
    MISSION_UI_RELAY_412   = 0x100000aa,  // {text}
    MISSION_UI_DISTRICT    = 0x100000c5,  // the district itself as the parameter
};
constexpr uint32_t MISSION_NOTICE_WORDS = 5;

// ---- Context and accessors ----
uint32_t        MissionCliGetMap();
MissionId       MissionCliGetMissionId();
int32_t         MissionCliGetDistrict();
uint32_t        MissionCliGetLanguage();
MissionId       MissionCliGetPlayerMissionId();
PlayerId        MissionCliGetPlayerId();
uint32_t        MissionCliIsConnected();
uint32_t        MissionCliTestPlayerFlag2();
uint32_t        MissionCliIsGameMaster();
uint32_t        MissionCliIsObserver();
uint32_t        MissionCliTestConfigBit0();
bool            MissionCliIsTransferPending();
const uint8_t*  MissionCliGetCharacterId();
const char16_t* MissionCliGetCharacterName();
const char16_t* MissionCliGetAccountName();
uint64_t        MissionCliGetServerTime();
uint32_t        MissionCliGetSummaryValue();
void            MissionCliSetCharacter(const uint8_t summary[16]);
void            MissionCliSetCharacterName(const char16_t name[]);
void            MissionCliSetAccountName(const char16_t name[]);

// The current location as the interface names it: region and language.
int32_t  MissionCliGetRegion();
// Rows of the current mission; 0 (false) without a mission.
uint32_t MissionCliGetMapKind();
uint32_t MissionCliGetMapCategory();
uint32_t MissionCliGetMapFlags();
constexpr uint32_t MISSION_MAP_FLAG_PVP = 0x40000;
bool     MissionCliIsMapChapter5();
bool     MissionCliIsUnrestrictedMap();
bool     MissionCliIsTerritory5Or6();

// Messages the module dropped as malformed or naming nothing known.
uint32_t MissionCliGetDroppedCount();

// ---- Configuration and client features ----
enum ClientFeature : uint32_t {
    FEATURE_CAMERA_FOLLOWS_PLAYER = 0,
    FEATURE_GAMEPAD               = 1,
    FEATURE_GAMEPAD_AUTO_TARGET   = 2,
    FEATURE_MOBILE_HUD            = 3,
    FEATURE_ON_SCREEN_KEYBOARD    = 4,
    FEATURE_LARGEST_FONTS         = 5,
    FEATURE_PLATFORM_NATIVE_LOGIN = 6,
    FEATURE_HD_UI                 = 7,
    FEATURE_ADVANCED_POST         = 8,
    FEATURE_CHAR_SELF_FOUND       = 9,
    FEATURE_IN_GAME_STORE         = 10,
    CLIENT_FEATURES               = 11,
};
uint32_t MissionCliGetConfigValue(const char name[], uint32_t defaultValue);
// The index is the caller's contract: below CLIENT_FEATURES.
uint32_t FeatureIsEnabled(uint32_t index);

// ---- Teams (game maps; elsewhere every party answers "no team") ----
constexpr uint32_t TEAM_PARTY_FLAG_ACCOUNT     = 1;
constexpr uint32_t TEAM_PARTY_FLAG_GUILD       = 2;
constexpr uint32_t TEAM_PARTY_FLAG_GUILD_SHOWN = 4;
constexpr uint32_t MISSION_TEAM_GROUP_NONE     = 7;

uint32_t        MissionCliTeamCount();
uint32_t        MissionCliGetTeamCount();  // 0 outside a game map
// Appends the coded text of the team's display name.
void            MissionCliTeamGetDisplayName(uint32_t partyId, TArray<char16_t>* coded);
uint32_t        MissionCliTeamGetColor(uint32_t partyId);
uint32_t        MissionCliTeamGetInfoValue1(uint32_t partyId);
uint32_t        MissionCliTeamGetInfoValue2(uint32_t partyId);
const uint32_t* MissionCliTeamGetGuildValues(uint32_t partyId);
uint32_t        MissionCliTeamGetGroup(uint32_t partyId);
uint32_t        MissionCliTeamLookup(uint32_t token, uint32_t n);
void            MissionCliTeamGetTokens(TArray<uint32_t>* tokens);
bool            MissionCliValidateTeam(uint32_t token);

// ---- Notices ----
void MissionCliTeamNotice(uint32_t kind, uint32_t teamToken);

// ---- Character summary codec ----
constexpr uint32_t CHAR_SUMMARY_WORDS   = 31;
constexpr uint32_t CHAR_SUMMARY_ENTRIES = 5;
constexpr uint32_t CHAR_SUMMARY_VERSION = 8;
struct CharSummaryRecord {
    uint32_t word[CHAR_SUMMARY_WORDS];
};
// Appends the version-8 blob; word 6 (the entry count) must be at most 5.
void MissionCliSummaryPack(const CharSummaryRecord& record, TArray<uint8_t>* outBytes);
// False for a blob of versions 0 to 2 or above 8, or one shorter than its
// own layout; *converted tells an older version was brought up to date.
bool MissionCliSummaryUnpack(uint32_t size, const uint8_t data[], CharSummaryRecord* record, bool* converted);

// ---- Map entry and game reset ----
// Broadcasts the map file's load (MISSION_UI_LOAD_MAP); without a receiver
// that accepts it the file is taken from the archive and 140 sent, else 144
// when the caller asks for the reply.
void MissionCliLoadMapFile(uint32_t fileId, float x, float y, float heading, uint32_t extra, bool reply);
void MissionCliCheckReady();
void MissionCliResetGame();
void MissionCliSetLanguage(uint32_t language);
void MissionCliSetTextLanguage(uint32_t language);
void MissionCliCreateCharacter(const char16_t name[], const uint8_t block[8], uint32_t value);
// Called by the map travel when the map connection answered.
void MissionCliSetGameFlags(uint32_t set, uint32_t clear);
void MissionCliSetPlayerFlags(uint32_t set, uint32_t clear);

// ---- Manifests and the mission mask ----
constexpr uint32_t MISSION_MASK_MISSIONS = 880;  // missions the mask and the versions cover
constexpr uint32_t MISSION_MASK_BYTES    = 112;
constexpr uint32_t MANIFEST_PHASES       = 2;  // 0 archive file ids, 1 composite ids
constexpr uint32_t MANIFEST_PHASE_NONE   = 2;
constexpr uint32_t MANIFEST_TYPES        = 4;  // 4 = no download running
constexpr uint32_t MISSION_CACHE_FLAG_DIRTY  = 2;
constexpr uint32_t MISSION_CACHE_FLAG_LOADED = 4;
constexpr uint32_t MISSION_CACHE_FILE_ID     = 5;
// A day in file-time units: an older mask is emptied.
constexpr uint64_t MISSION_MASK_MAX_AGE = 864000000000ull;
enum : uint32_t {
    MISSION_UI_SKILL_FILES = 0x10000113,  // {count, pointer to the 32-bit file ids}
};

// The ids of a phase buffer: {16-bit count, 32-bit first id, then per id a
// byte c < 254 (+c+1), 254 + 16-bit v (+v+255) or 255 + 32-bit v (+v)}. False
// (and nothing appended) for a buffer under 2 bytes or one that ends inside
// an id; the count only sizes the output and never beyond what the bytes hold.
bool MissionCliManDecode(uint32_t bytes, const uint8_t data[], std::vector<uint32_t>* ids);
void MissionCliManLoadCache();
void MissionCliManSaveCache();
// The cache's age rule on its own: now is a file time.
void MissionCliManLoadCacheAt(uint64_t now);
void MissionCliManMarkDone(MissionId mission, uint32_t version);
void MissionCliManSync();
void MissionCliManClearMask();
void MissionCliManStop();
void MissionCliManBuildSkillFiles();
// The cache's bytes as archive file 5 holds them (tests, fuzzing).
bool MissionCliManCacheRead(uint32_t bytes, const void* data, uint64_t* time, uint8_t mask[MISSION_MASK_BYTES],
                            uint32_t versions[MISSION_MASK_MISSIONS]);
bool     MissionCliManIsMissionDone(MissionId mission);
uint32_t MissionCliManGetVersion(MissionId mission);
uint32_t MissionCliManGetDownloadType();

// ---- Map travel, connection and resume record ----
constexpr uint32_t GAME_TYPES            = 17;
constexpr uint32_t MISSION_LOCATION_BYTES = 24;
constexpr uint32_t MISSION_RESUME_BYTES  = 73;
constexpr uint32_t MISSION_RESUME_FILE_ID = 11;
constexpr uint32_t MISSION_RESUME_VERSION = 1;
constexpr uint32_t MISSION_RESUME_MAX_MINUTES = 10;
constexpr uint32_t MISSION_CLOSE_REASON_OWN    = 1;  // the client closed the map connection
constexpr uint32_t MISSION_CLOSE_REASON_RESUME = 7;

enum : uint32_t {
    MISSION_UI_CLOSED     = 0x10000110,  // {close reason}
    MISSION_UI_CONNECTING = 0x10000111,  // {mission, stay flag, from server}
    MISSION_UI_RESULT     = 0x10000112,  // {code, 6 words of the location, word}
};

struct MissionCliConnectTarget {
    uint32_t  gameType;
    MissionId missionId;
    uint32_t  instanceFlag;
    uint8_t   location[MISSION_LOCATION_BYTES];
    uint32_t  value;
    uint32_t  guildValue;
    uint32_t  secondValue;
};

enum MissionTravelKind : uint32_t {
    MISSION_TRAVEL_ENTER_WORLD = 1,
    MISSION_TRAVEL_JOIN        = 2,
    MISSION_TRAVEL_REDIRECT    = 3,
};

struct MissionCliTravelRequest {
    uint32_t  kind;
    uint32_t  gameType;
    MissionId missionId;
    uint8_t   key[16];
    uint32_t  territory;
    uint32_t  district;
    uint32_t  language;
    uint32_t  flag;
};

struct MissionCliResumeRecord {
    uint32_t  version;
    uint32_t  build;
    uint32_t  gameType;
    MissionId missionId;
    uint32_t  instanceFlag;
    uint8_t   location[MISSION_LOCATION_BYTES];
    uint32_t  value;
    uint32_t  secondValue;
    uint8_t   characterId[16];
    uint32_t  minutes;
    uint32_t  crc;
};

void MissionCliGetConnectLocation(uint8_t out[MISSION_LOCATION_BYTES]);
void MissionCliGetResumeLocation(uint8_t out[MISSION_LOCATION_BYTES]);
bool MissionCliHasResumeFor(const uint8_t characterId[16]);
// Whether the resume record's location is this one.
bool MissionCliReconnectRecordMatches(const uint8_t location[MISSION_LOCATION_BYTES]);
uint32_t MissionCliGetGameType(MissionId missionId, uint32_t flag);

void MissionCliEnterWorld(uint32_t flag);
void MissionCliRequestJoin(uint32_t gameType, const uint8_t key[16]);
void MissionCliRedirect(uint32_t gameType, MissionId missionId, uint32_t territory, uint32_t district,
                        uint32_t language);
void MissionCliRetryTravel();
bool MissionCliReconnect();
void MissionCliConnectMap(uint32_t gameType, MissionId missionId, uint32_t instanceFlag,
                          const uint8_t location[MISSION_LOCATION_BYTES], uint32_t value, uint32_t secondValue,
                          uint32_t fromServer);
void MissionCliCancelConnect();
// The player leaves the game: the map connection is closed in the orderly
// way and its end reported as the client's own close, as a loss would be.
void MissionCliLeaveMap();
void MissionCliCancelTransfer();
void MissionCliForgetResume();
void MissionCliLeaveGame();
void MissionCliRegisterGameEvents();
void MissionCliShutdown();
// The game-server client's results (event 36): {kind, source, bytes} + record.
void MissionCliOnGameResult(uint32_t bytes, const void* event);

// The 73 stored bytes of a record, and back: false for another size, version
// or build, a bad CRC, or a time outside 0 to 10 minutes before nowMinutes.
void MissionCliResumeEncode(const MissionCliResumeRecord& record, uint8_t out[MISSION_RESUME_BYTES]);
bool MissionCliResumeDecode(uint32_t bytes, const uint8_t data[], uint32_t build, uint32_t nowMinutes,
                            MissionCliResumeRecord* record);
// The stored record, checked at the current time; zeros and false when absent.
bool MissionCliReadResume(MissionCliResumeRecord* record);
void MissionCliWriteResume();
void MissionCliStartResume();

// The reset steps of leaving a game, in their order (for tests).
uint32_t     MissionCliGetLeaveStepCount();
const char*  MissionCliGetLeaveStepName(uint32_t index);

// What the travel asks of the game-server client: these by default; tests
// put their own in place (null restores them).
struct MissionCliGcOps {
    void (*startTravel)(uint32_t gameType, uint32_t missionId, uint32_t district, uint32_t territory,
                        const char16_t characterName[], const uint8_t characterId[16], const uint8_t key[16],
                        uint32_t language);
    void (*startTravelDefault)();
    void (*connectMap)(uint32_t gameType, uint32_t missionId, const uint8_t location[MISSION_LOCATION_BYTES],
                       uint32_t value, uint32_t guildValue, uint32_t secondValue);
    void (*cancelTransactions)(uint32_t kind);
    void (*closeMapConnection)(uint32_t how);
    void (*timerAdd)(float seconds, void (*handler)(const EvtMsg&, const void*), uint32_t key);
    void (*timerCancel)(void (*handler)(const EvtMsg&, const void*), uint32_t key);
    bool (*mapIsCreated)();
    void (*setMapId)(uint32_t missionId);  // the event context's id for crash reports
};
void MissionCliSetGcOpsForTest(const MissionCliGcOps* ops);

// What the manifests ask of the download controller, in the same manner.
struct MissionCliDnOps {
    void (*requestFiles)(uint32_t count, const uint32_t ids[], uint32_t flags);
    void (*whenDone)(void (*callback)(), uint32_t complete);
    void (*removeCallback)(void (*callback)());
    void (*cancelAll)();
    bool (*testTrackFlag)();
};
void MissionCliSetDnOpsForTest(const MissionCliDnOps* ops);

// ---- Mission clock, scores and progress bars ----
constexpr uint32_t MISSION_PROGRESS_BARS = 32;
enum : uint32_t {
    MISSION_UI_CLOCK_REMOVED = 0x10000093,  // no payload
    MISSION_UI_CLOCK         = 0x10000094,  // {flag bit 0, flag bit 1, caption}
    MISSION_UI_BAR_ADDED     = 0x100000ae,  // {id}
    MISSION_UI_BAR_REMOVED   = 0x100000af,  // {id}
    MISSION_UI_BAR_CHANGED   = 0x100000b0,  // {id}
    MISSION_UI_SCORE         = 0x100000b1,  // {index, {flags, limit, text, value, text 2, value 2, value 3, value 4}}
    MISSION_UI_SCORE_REMOVED = 0x100000b2,  // {index}
};

struct MissionProgressInfo {
    uint32_t        id;
    const char16_t* text;   // null when the server gave none
    const char16_t* text2;
    int32_t         kind;
    float           rate;
    float           fill;
    uint32_t        word1;
    uint32_t        word2;
};

bool     MissionCliGetClockTime(uint32_t* out);
uint32_t MissionCliGetScoreTime(uint32_t index);
bool     MissionCliProgressGet(uint32_t id, MissionProgressInfo* out);
void     MissionCliProgressTick(float elapsed);
// Once per frame from the game view: runs the mission's local timers.
void     MissionCliUpdate(float seconds);

// ---- Feat boards ----
constexpr uint32_t MISSION_FEAT_STRINGS     = 8;
constexpr uint32_t MISSION_FEAT_CACHE_MS    = 60000;
enum : uint32_t {
    MISSION_UI_FEAT_BOARD = 0x10000085,  // {board, part}
};
struct MissionFeatEntry {
    uint32_t              m_board;
    uint32_t              m_value;
    uint32_t              m_part;
    uint32_t              m_index;
    uint32_t              m_value2;
    const char16_t*       m_title;
    uint32_t              m_stringCount;
    const char16_t*       m_strings[MISSION_FEAT_STRINGS];
    std::vector<char16_t> m_buffer;  // title and strings, each terminated
};
const MissionFeatEntry* MissionCliFeatGet(uint32_t board, uint32_t part, uint32_t index);
void                    MissionCliFeatRequest(uint32_t board, uint32_t part);

// ---- Observable games ----
constexpr uint32_t MISSION_OBSERVE_TEAMS      = 2;
constexpr uint32_t MISSION_OBSERVE_REQUEST_MS = 15000;
enum : uint32_t {
    MISSION_UI_OBSERVE_LIST = 0x1000010f,  // no payload
};
struct MissionObservedTeam {
    uint32_t        m_value2;
    uint32_t        m_flag0;
    uint32_t        m_flag1;
    uint32_t        m_values[5];  // values 3 to 7
    uint32_t        m_value16;
    uint32_t        m_value8;
    const char16_t* m_name;
};
struct MissionObservedInfo {
    uint32_t            m_valueA;
    uint32_t            m_valueB;
    uint32_t            m_valueC;
    uint32_t            m_valueD;
    uint32_t            m_valueE;
    uint32_t            m_teamCount;
    MissionObservedTeam m_teams[MISSION_OBSERVE_TEAMS];
};
void                       MissionCliObserveRequestList();
uint32_t                   MissionCliObserveCount();
const MissionObservedInfo* MissionCliObserveGetAt(uint32_t index);
const MissionObservedInfo* MissionCliObserveFind(uint32_t gameKey);
// The key comes from the table (a caller's contract).
void                       MissionCliObserve(uint32_t gameKey);

// ---- Tournaments ----
constexpr uint32_t MISSION_TOURN_IDS       = 65536;  // ids index the table
constexpr uint32_t MISSION_TOURN_NAME_CHARS = 32;
constexpr uint32_t MISSION_TOURN_TAG_CHARS  = 5;
enum : uint32_t {
    MISSION_UI_TOURN_REGISTRATIONS = 0x10000116,  // no payload
    MISSION_UI_TOURN_SCHEDULE      = 0x10000160,  // no payload
    MISSION_UI_TOURN_BRACKET       = 0x10000161,  // {id, bracket}
    MISSION_UI_TOURN_NOTICE        = 0x1000013d,  // {coded text, level, id, remaining seconds}; zeros withdraw it
};
struct MissionTournParticipant {
    uint32_t m_value;
    char16_t m_name[MISSION_TOURN_NAME_CHARS];
    char16_t m_tag[MISSION_TOURN_TAG_CHARS + 1];
    int32_t  m_rank;          // -1 for 0xffff
    uint32_t m_bytesA[4];
    uint32_t m_shortsA[2];    // the message's second first
    uint32_t m_bytesB[4];
    uint32_t m_shortsB[2];    // swapped as well
    uint32_t m_words[3];
    uint32_t m_position;      // 1-based in its bracket
    uint32_t m_last;
};
struct MissionTournBracket {
    uint32_t                                              m_requestTime = 0;
    uint32_t                                              m_value       = 0;
    std::vector<std::unique_ptr<MissionTournParticipant>> m_participants;
};
struct MissionTournament {
    uint32_t m_id;
    uint32_t m_venue;
    uint32_t m_nameId;
    uint32_t m_value4;
    uint32_t m_value6, m_value7, m_duration;
    uint32_t m_value9, m_value10, m_timeA, m_schedule, m_timeB;
    uint32_t m_shorts[5];
    uint32_t m_value19;
    uint32_t m_value21, m_value20;
    uint32_t m_value22;
    uint32_t m_kind;
    std::vector<std::unique_ptr<MissionTournBracket>> m_brackets;
    uint32_t m_start;  // seconds
};
const MissionTournament*       MissionCliTournGetEntry(uint32_t id);
const MissionTournament*       MissionCliTournNext(uint32_t* cursor);
uint32_t                       MissionCliTournCount();
uint32_t                       MissionCliTournGetRegistrationValue(uint32_t id);
const MissionTournParticipant* MissionCliTournGetParticipant(uint32_t id, uint32_t bracket, uint32_t position);
uint32_t                       MissionCliTournGetParticipantCount(uint32_t id, uint32_t bracket);
// 0 when 150 was sent; else non-zero (the age of a request under 2000 ms).
uint32_t                       MissionCliTournRequestBracket(uint32_t id, uint32_t bracket);
void                           MissionCliTournUpdateNotice();

// The game protocol's mission messages (done by the game-command protocol).
void MissionCliRegisterMessages(uint32_t protocol);
