// The guild client: what the game server reports about guilds (records, the
// own guild, its alliance, members, invitations, history, announcement and a
// ranking list), the guild requests with their local rank checks, and the UI
// messages the guild panels listen to. Interactive thread only.
#pragma once
#include <cstdint>

constexpr uint32_t GUILD_RANKS             = 6;
constexpr uint32_t GUILD_MISSIONS          = 880;  // hall map: none
constexpr uint32_t GUILD_NAME_CHARS        = 32;
constexpr uint32_t GUILD_TAG_CHARS         = 5;   // four characters and the terminator
constexpr uint32_t GUILD_PLAYER_CHARS      = 20;
constexpr uint32_t GUILD_LONG_TEXT_CHARS   = 64;
constexpr uint32_t GUILD_MOTD_CHARS        = 256;
constexpr uint32_t GUILD_INVITE_KINDS      = 3;
constexpr uint32_t GUILD_TABARD_STATUS     = 20;  // status from which a tabard is shown
constexpr uint32_t GUILD_HALL_STATUS       = 40;  // status from which the hall map counts

// Request results of 0x100000df besides the server's own.
constexpr uint32_t GUILD_RESULT_RANK      = 25;
constexpr uint32_t GUILD_RESULT_NO_INVITE = 17;

enum GuildUiMsg : uint32_t {
    GUILD_UI_ALLIANCE_ADDED   = 0x100000c8,  // {entry}
    GUILD_UI_ALLIANCE_REMOVED = 0x100000c9,  // {guild index}
    GUILD_UI_ALLIANCE_CLEARED = 0x100000ca,
    GUILD_UI_JOINED           = 0x100000cb,  // {name, tag, seven tabard words}
    GUILD_UI_RESET            = 0x100000cc,
    GUILD_UI_RANKING          = 0x100000cd,
    GUILD_UI_NOTIFIED         = 0x100000ce,
    GUILD_UI_RANK             = 0x100000cf,  // {rank}
    GUILD_UI_RECORD_FULL      = 0x100000d0,  // {guild index, record}
    GUILD_UI_RECORD           = 0x100000d1,  // {guild index, record}
    GUILD_UI_VALUE124         = 0x100000d2,  // {value}
    GUILD_UI_EVENT            = 0x100000d3,  // {event}
    GUILD_UI_FACTION          = 0x100000d4,  // {faction, points}
    GUILD_UI_INVITE_ADDED     = 0x100000d5,  // {invitation}
    GUILD_UI_INVITE_REMOVED   = 0x100000d6,  // {slot}
    GUILD_UI_STATUS           = 0x100000d7,  // {guild index, status}
    GUILD_UI_MEMBER_ADDED     = 0x100000d8,  // {member}
    GUILD_UI_MEMBER_REMOVED   = 0x100000d9,  // {slot}
    GUILD_UI_MEMBER_UPDATED   = 0x100000da,  // {member, previous status time, previous value C}
    GUILD_UI_HALL             = 0x100000db,  // {map id}
    GUILD_UI_MOTD             = 0x100000dc,  // {text, author}
    GUILD_UI_VALUE40          = 0x100000dd,  // {value}
    GUILD_UI_VALUE112         = 0x100000de,  // {value}
    GUILD_UI_RESULT           = 0x100000df,  // {transaction id, result}
    GUILD_UI_308              = 0x100000e0,
};

struct GuildKey {
    uint8_t bytes[16];
};

// Five bytes, a 16-bit value and a byte, one word each as on the wire.
struct GuildTabard {
    uint32_t words[7];
};

struct GuildAllianceEntry {
    uint32_t guild;  // 0 until a record with the key arrives
    uint32_t value;
    uint32_t kind;   // 3: the alliance's leading guild
    GuildKey key;
};

struct GuildInvite {
    char16_t guildName[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_CHARS];
    char16_t inviter[GUILD_NAME_CHARS];
    uint32_t value2;
    uint32_t timeReceived;
    uint32_t value1;
    uint32_t slot;
    uint32_t kind;
    GuildKey key;
};

// The name comes first: the accessors and payloads give the member's name,
// from which the interface reads the record.
struct GuildMember {
    char16_t name[GUILD_PLAYER_CHARS];
    char16_t displayName[GUILD_PLAYER_CHARS];
    char16_t text2[GUILD_PLAYER_CHARS];
    char16_t text3[GUILD_LONG_TEXT_CHARS];
    uint32_t valueA;
    uint32_t statusTime;
    uint32_t valueB;
    uint32_t rank;
    uint32_t valueC;
    uint32_t slot;
};

struct GuildEvent {
    uint32_t value;
    char16_t text[GUILD_LONG_TEXT_CHARS];
    uint32_t index;
};

struct GuildRankEntry {
    uint32_t    value1;
    uint32_t    category;
    uint32_t    value3;
    char16_t    name[GUILD_NAME_CHARS];
    char16_t    tag[GUILD_TAG_CHARS];
    GuildTabard tabard;
    int32_t     position;
};

// A guild record as the payloads of 0x100000d0/0x100000d1 give it.
struct GuildRecord {
    GuildKey    key;
    uint32_t    index;
    uint32_t    value40;
    uint32_t    status;
    char16_t    name[GUILD_NAME_CHARS];
    uint32_t    value112;
    uint32_t    faction;
    uint32_t    factionPoints;
    uint32_t    value124;
    char16_t    tag[GUILD_TAG_CHARS];
    uint32_t    flags;  // 1 alliance entry, 2 full record, 4 and 8 the record's flag bits
    GuildTabard tabard;
    uint32_t    value172;
};

void GuildCliRegisterMessages(uint32_t protocol);

// ---- Accessors (guild index 0: the own guild; missing records give 0 or null) ----
uint32_t           GuildCliGetPlayerGuildId();
const GuildKey*    GuildCliGetPlayerGuildRef();
uint32_t           GuildCliGetPlayerRank();
const char16_t*    GuildCliGetPlayerName();
const char16_t*    GuildCliGetOwnName();  // the same
const char16_t*    GuildCliGetName(uint32_t guild);
const char16_t*    GuildCliGetTag(uint32_t guild);
uint32_t           GuildCliGetStatusWord(uint32_t guild);
const GuildTabard* GuildCliGetTabard(uint32_t guild);
void               GuildCliGetFaction(uint32_t guild, uint32_t* faction, uint32_t* points);
uint32_t           GuildCliGetGuildValue40(uint32_t guild);
uint32_t           GuildCliGetGuildValue112(uint32_t guild);
uint32_t           GuildCliGetGuildValue124(uint32_t guild);
uint32_t           GuildCliGetGuildValue172(uint32_t guild);
uint32_t           GuildCliIsInAlliance(uint32_t guild);
uint32_t           GuildCliTestGuildFlag2(uint32_t guild);
uint32_t           GuildCliGetFlaggedGuild();
uint32_t           GuildCliGetHallMap();
const char16_t*    GuildCliGetMotd();
const char16_t*    GuildCliGetMotdAuthor();
uint32_t           GuildCliGetMaxValue307();
uint32_t           GuildCliGetNotified284();
uint32_t           GuildCliGetAllianceLeader();
bool               GuildCliIsAllianceLeader();
uint32_t           GuildCliGetAllianceKind(uint32_t guild);
const GuildKey*    GuildCliGetAllianceKey(uint32_t guild);
const GuildAllianceEntry* GuildCliNextAllianceEntry(const GuildAllianceEntry* entry);
void               GuildCliGetAllianceFaction(uint32_t* faction, uint32_t* points);
const GuildInvite* GuildCliGetInvite(uint32_t slot);
const GuildKey*    GuildCliGetInviteKey(uint32_t slot);
// The next invitation after *cursor (0 to start), moving the cursor; null at the end.
const GuildInvite* GuildCliNextInvite(uint32_t* cursor);
uint32_t           GuildCliGetInviteCount(uint32_t kind);
const GuildMember* GuildCliGetMember(uint32_t slot);
const GuildMember* GuildCliNextMember(uint32_t* cursor);
uint32_t           GuildCliGetMemberCount();
uint32_t           GuildCliCountOfficers();
const GuildEvent*  GuildCliGetEvent(uint32_t index);
uint32_t           GuildCliGetEventCount();
const GuildRankEntry* GuildCliFindRankEntry(int32_t position);
uint32_t           GuildCliGetRankingCount();
const GuildRankEntry* GuildCliGetRankEntry(uint32_t index);
uint32_t           GuildCliGetRankingKind();
uint32_t           GuildCliGetRankingTotal();

void GuildCliReset();
void GuildCliForgetGuilds();
void GuildCliClearOwnGuild();

// ---- Requests (each carries the interface's transaction id) ----
void GuildCliRequest179(const char16_t name[], uint32_t transaction);
void GuildCliRequest180(const char16_t name[], uint32_t transaction);
void GuildCliRequest181Kind0(const char16_t name[], uint32_t transaction);
void GuildCliRequest181Kind1(const char16_t name[], uint32_t transaction);
void GuildCliRequest181Kind2(const char16_t name[], uint32_t transaction);
void GuildCliAnswerInvite182(uint32_t slot, uint32_t transaction);
void GuildCliAnswerInvite183(uint32_t slot, uint32_t transaction);
void GuildCliRequest184(const char16_t name[], uint32_t transaction);
void GuildCliRequest185(uint32_t value, uint32_t transaction);
void GuildCliRequest186(const char16_t name[], uint32_t transaction);
void GuildCliRequest187(uint32_t transaction);
void GuildCliRequest188(uint32_t transaction);
void GuildCliRequest189(const char16_t name[], uint32_t transaction);
void GuildCliSetMotd(const char16_t text[], uint32_t transaction);
void GuildCliRequest191Kind2(const char16_t name[], uint32_t transaction);
void GuildCliRequest191Kind0(const char16_t name[], uint32_t transaction);

// ---- What the mission client calls ----
// The guild value of a map connection: the own guild's hall map, 0 when none.
uint32_t GuildCliGetHallValue();
// Account data arrived: the panels read the guild state again.
void     GuildCliRefresh();
void     GuildCliOnMapConnected();
