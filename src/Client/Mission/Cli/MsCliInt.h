// Inside the mission client: its context record and what its modules share.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Client/Mission/Cli/MsCliApi.h"

// Keeps the client's state for a mission in one context record, which the handlers change in place
// as server messages arrive. A handler gets a message id with its decoded fields and answers
// whether it took the message, so a dispatcher can try the handlers in turn. Some tables pair
// owning pointers with plain ones to the same records, so removing a record has to reach both.
// Out-of-range defaults such as MISSION_MAPS and MISSION_ID_NONE stand for a value not known yet.
class MsgFields;

struct MissionTeamAccount {
    uint32_t m_value1;
    uint32_t m_value2;
    char16_t m_name[MISSION_CHARACTER_NAME_CHARS + 1];
};

constexpr uint32_t MISSION_GUILD_VALUES    = 7;
constexpr uint32_t MISSION_GUILD_NAME_CHARS = 32;
constexpr uint32_t MISSION_GUILD_TAG_CHARS  = 4;

struct MissionTeamGuild {
    uint32_t m_value1;
    uint32_t m_value2;
    uint32_t m_guildValues[MISSION_GUILD_VALUES];
    // The extra unit here and in m_tag leaves room for the closing null.
    char16_t m_name[MISSION_GUILD_NAME_CHARS + 1];
    char16_t m_tag[MISSION_GUILD_TAG_CHARS + 1];
};

// No field has a default, so whoever makes a team must set every field, the two pointers included.
// Destroying a team does not free what those pointers lead to.
struct MissionTeam {
    uint32_t            m_token;
    uint32_t            m_partyId;
    uint32_t            m_teamFlags;
    uint32_t            m_colorId;
    uint32_t            m_group;
    char16_t            m_name[MISSION_CHARACTER_NAME_CHARS + 1];
    MissionTeamAccount* m_accountInfo;
    MissionTeamGuild*   m_guildInfo;
};

// Teams by party id (gaps null) and, in table order, by token.
struct MissionTeamTable {
    uint32_t                  count = 0;
    // Indexed by the party id itself: a lookup has to check the size first and then the entry for
    // null.
    std::vector<MissionTeam*> byPartyId;
    // Plain pointers, as in byPartyId: a team must leave both lists before it is freed.
    std::vector<MissionTeam*> order;  // creation order: the token lookups count in it
};

// Three separate name spaces: the same name may stand in each map with its own value.
struct MissionConfig {
    std::unordered_map<std::string, uint32_t>       values;
    std::unordered_map<std::string, uint32_t>       flags;
    std::unordered_map<std::string, std::u16string> texts;
};

// The manifest being received and downloaded, and the cache of missions whose
// files are complete.
struct MissionManifestCache {
    // The version last recorded for each mission; 0 where none has been recorded.
    uint32_t m_versions[MISSION_MASK_MISSIONS]{};
    // Starts dirty but not loaded. A save needs both flags, so these empty defaults cannot
    // overwrite the stored cache before it has been read.
    uint32_t m_flags = MISSION_CACHE_FLAG_DIRTY;
    uint64_t m_time  = 0;
    // One bit per mission, lowest bit first: mission 13 is bit 5 of byte 1.
    uint8_t  m_mask[MISSION_MASK_BYTES]{};
};

struct MissionManifestState {
    // Raw bytes, gathered over any number of 406 messages and decoded only when 407 ends the
    // manifest.
    std::vector<uint8_t>         m_phaseBuffer[MANIFEST_PHASES];
    uint32_t                     m_pendingVersion = 0;
    // With m_pendingVersion, this describes the download being waited for, and means something
    // only while m_downloadType is below MANIFEST_TYPES.
    MissionId                    m_pendingMission = MISSION_ID_NONE;
    // The buffer that 406 data goes to. A value of MANIFEST_PHASES or more means no phase is open.
    uint32_t                     m_phase          = MANIFEST_PHASE_NONE;
    std::vector<uint32_t>        m_fetchQueue;  // oldest first
    // Skill files found in accepted manifests, held until a type 0 download completes on a game
    // map and they are broadcast.
    std::vector<uint32_t>        m_reportedFiles;
    // MANIFEST_TYPES, one past the last type, means no download is being waited for.
    uint32_t                     m_downloadType = MANIFEST_TYPES;
    MissionManifestCache         m_manifestCache;
    std::unordered_set<uint32_t> m_skillFiles;
};

struct MissionClock {
    uint32_t       m_limit = 0;
    uint32_t       m_time  = 0;
    uint32_t       m_flags = 0;
    std::u16string m_text;
};
constexpr uint32_t MISSION_CLOCK_RUNNING = 4;

struct MissionScore {
    uint32_t       m_flags = 0;
    uint32_t       m_limit = 0;
    std::u16string m_text;
    uint32_t       m_value = 0;
    std::u16string m_text2;
    uint32_t       m_value2 = 0, m_value3 = 0, m_value4 = 0;
    uint32_t       m_time   = 0;
};
constexpr uint32_t MISSION_SCORE_TIMED   = 2;
constexpr uint32_t MISSION_SCORE_RUNNING = 8;

struct MissionProgressBar {
    int32_t        m_kind  = 0;
    uint32_t       m_word1 = 0, m_word2 = 0;
    std::u16string m_text, m_text2;  // empty reads as none
    uint32_t       m_id   = 0;
    float          m_rate = 0;
    float          m_fill = 0;
};

struct MissionFeatBoard {
    uint32_t                                       m_key      = 0;
    uint32_t                                       m_board    = 0;
    uint32_t                                       m_part     = 0;
    // Each entry has its own allocation, so its address stays the same when the vector grows.
    std::vector<std::unique_ptr<MissionFeatEntry>> m_entries;
    uint32_t                                       m_complete = 0;
    uint32_t                                       m_completeTime = 0;
};

struct MissionObservedGame {
    uint32_t              m_key = 0;
    MissionObservedInfo   m_info{};
    std::vector<char16_t> m_strings;
};
// The two vectors own their games and byKey owns nothing. Moving a game from one vector to the
// other keeps its address, so its key entry stays good, but the entry must go when the game is
// destroyed.
struct MissionObserveTable {
    std::vector<std::unique_ptr<MissionObservedGame>> array;
    std::unordered_map<uint32_t, MissionObservedGame*> byKey;
    std::vector<std::unique_ptr<MissionObservedGame>> pending;
};

struct MissionTournTable {
    std::vector<std::unique_ptr<MissionTournament>> byId;
    uint32_t                                        count = 0;
};
struct MissionTournRegistration {
    uint32_t m_id;
    uint32_t m_value;
    uint32_t m_state;
    // The constant is the whole array here, so a closing null has to fit within it; the character,
    // guild and account names add one unit for theirs.
    char16_t m_name[MISSION_TOURN_NAME_CHARS];
};
constexpr uint32_t MISSION_TOURN_FLAG_NOTICE = 2;

struct MissionClientContext {
    uint8_t          m_characterId[16]{};
    char16_t         m_characterName[MISSION_CHARACTER_NAME_CHARS + 1]{};
    MissionConfig    config;
    // Set by message 391 and shown later in the second text of notice kinds 16 and 17.
    uint32_t         m_noticeNumber = 0;
    uint32_t         m_gameFlags    = 0;
    int32_t          m_district     = -1;
    uint32_t         m_language     = MISSION_LANGUAGE_NONE;
    MissionId        m_missionId    = MISSION_ID_NONE;
    MissionId        m_playerMissionId = MISSION_ID_NONE;
    // MISSION_MAPS, one past the last map, means no map is known; a manifest that ends in that
    // state is dropped.
    uint32_t         m_map          = MISSION_MAPS;
    uint32_t         m_playerMap    = MISSION_MAPS;
    // Grows with each 431 message until 378 or 379 takes the text out and leaves it empty.
    std::u16string   m_textBuffer;
    uint32_t         m_playerFlags  = 0;
    PlayerId         m_playerId     = 0;
    // Signed, since the server's clock may be ahead of the client's or behind it.
    int64_t          m_serverTimeOffset = 0;
    uint32_t         m_summaryValue = 0;
    MissionTeamTable teams;
    char16_t         m_accountName[MISSION_ACCOUNT_NAME_CHARS + 1]{};
    uint32_t         m_droppedCount = 0;
    MissionCliConnectTarget m_connect{};
    MissionCliConnectTarget m_deferredConnect{};
    MissionCliTravelRequest m_travel{};
    MissionManifestState    download;
    // Mission displays: emptied when the game is left.
    std::unique_ptr<MissionClock>                     m_clock;
    std::vector<std::unique_ptr<MissionScore>>        scores;
    std::unique_ptr<MissionProgressBar>               bars[MISSION_PROGRESS_BARS];
    // Plain pointers to the records owned by bars: take a bar out of this list before its slot is
    // reset.
    std::vector<MissionProgressBar*>                  barList;  // creation order
    std::unordered_map<uint32_t, std::unique_ptr<MissionFeatBoard>> feats;
    MissionObserveTable                               observeTable;
    uint32_t                                          m_observeRequestTime = 0;
    bool                                              m_observeRequested   = false;
    MissionTournTable                                 m_tournTables[2];
    uint32_t                                          m_tournActive  = 0;
    uint32_t                                          m_tournWriting = 0;
    uint32_t                                          m_tournFlags   = 0;
    std::vector<std::unique_ptr<MissionTournRegistration>> m_registrations;
    std::vector<std::unique_ptr<MissionTournParticipant>>  m_pendingParticipants;
};

// Handlers use the result without a null test, so the context must exist before any message is
// dispatched.
MissionClientContext* MissionCliContext();

// A message the module cannot apply: one line, counted; the handler returns 1.
void MissionCliDrop(uint32_t msgId, const char format[], ...) __attribute__((format(printf, 2, 3)));
// The requests all go through here.
void MissionCliSend(const void* msg, uint32_t bytes);

// Handlers of each module; false when the message is not theirs.
bool MissionCliConfigHandle(uint32_t msgId, const MsgFields& m);
bool MissionCliTeamHandle(uint32_t msgId, const MsgFields& m);
// Tried last of the handlers, and its answer is not looked at: an id that no module takes is
// passed over silently.
bool MissionCliNoticeHandle(uint32_t msgId, const MsgFields& m);
// Tried first. The first handler to return true ends the search, so an id claimed by two modules
// would reach only the earlier one.
bool MissionCliGameHandle(uint32_t msgId, const MsgFields& m);

// Null when the party has no team; callers test for it.
MissionTeam* MissionCliTeamFind(uint32_t partyId);
MissionTeam* MissionCliTeamFindToken(uint32_t token);
void         MissionCliTeamsClear(MissionClientContext* context);
// Reads the id from the first four bytes of the record. Returns 1 on every path, also for an id
// with no format. Message 415 skips the handlers and goes to MissionCliManOnVersions as a raw
// record.
uint32_t MissionCliMsgDispatch(const void* msg, void* param);

bool MissionCliClockHandle(uint32_t msgId, const MsgFields& m);
bool MissionCliScoreHandle(uint32_t msgId, const MsgFields& m);
bool MissionCliProgressHandle(uint32_t msgId, const MsgFields& m);
bool MissionCliFeatHandle(uint32_t msgId, const MsgFields& m);
bool MissionCliObserveHandle(uint32_t msgId, const MsgFields& m);
bool MissionCliTournHandle(uint32_t msgId, const MsgFields& m);
// The mission timers' one reading rule; times compare by difference, so the
// millisecond counter's wrap does no harm.
uint32_t MissionCliTimerRead(uint32_t limit, bool running, uint32_t time);
// Broadcasts a UI message whose payload is the words given.
void MissionCliBroadcast(uint32_t code, std::initializer_list<uintptr_t> words);
// Leaving the game empties these.
void MissionCliDisplaysClear(MissionClientContext* context);
void MissionCliFeatsClear(MissionClientContext* context);
void MissionCliObserveClear(MissionClientContext* context);
void MissionCliTournClear(MissionClientContext* context);

bool MissionCliTravelHandle(uint32_t msgId, const MsgFields& m);
bool MissionCliManHandle(uint32_t msgId, const MsgFields& m);
// Message 415's pairs follow its repeat group's count in the decoded record.
void MissionCliManOnVersions(const uint8_t* record, uint32_t recordBytes);
