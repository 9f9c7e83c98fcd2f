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
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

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

// The game protocol's mission messages (done by the game-command protocol).
void MissionCliRegisterMessages(uint32_t protocol);
