// Inside the mission client: its context record and what its modules share.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Client/Mission/Cli/MsCliApi.h"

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
    char16_t m_name[MISSION_GUILD_NAME_CHARS + 1];
    char16_t m_tag[MISSION_GUILD_TAG_CHARS + 1];
};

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
    std::vector<MissionTeam*> byPartyId;
    std::vector<MissionTeam*> order;  // creation order: the token lookups count in it
};

struct MissionConfig {
    std::unordered_map<std::string, uint32_t>       values;
    std::unordered_map<std::string, uint32_t>       flags;
    std::unordered_map<std::string, std::u16string> texts;
};

// The manifest being received and downloaded, and the cache of missions whose
// files are complete.
struct MissionManifestCache {
    uint32_t m_versions[MISSION_MASK_MISSIONS]{};
    uint32_t m_flags = MISSION_CACHE_FLAG_DIRTY;
    uint64_t m_time  = 0;
    uint8_t  m_mask[MISSION_MASK_BYTES]{};
};

struct MissionManifestState {
    std::vector<uint8_t>         m_phaseBuffer[MANIFEST_PHASES];
    uint32_t                     m_pendingVersion = 0;
    MissionId                    m_pendingMission = MISSION_ID_NONE;
    uint32_t                     m_phase          = MANIFEST_PHASE_NONE;
    std::vector<uint32_t>        m_fetchQueue;  // oldest first
    std::vector<uint32_t>        m_reportedFiles;
    uint32_t                     m_downloadType = MANIFEST_TYPES;
    MissionManifestCache         m_manifestCache;
    std::unordered_set<uint32_t> m_skillFiles;
};

struct MissionClientContext {
    uint8_t          m_characterId[16]{};
    char16_t         m_characterName[MISSION_CHARACTER_NAME_CHARS + 1]{};
    MissionConfig    config;
    uint32_t         m_noticeNumber = 0;
    uint32_t         m_gameFlags    = 0;
    int32_t          m_district     = -1;
    uint32_t         m_language     = MISSION_LANGUAGE_NONE;
    MissionId        m_missionId    = MISSION_ID_NONE;
    MissionId        m_playerMissionId = MISSION_ID_NONE;
    uint32_t         m_map          = MISSION_MAPS;
    uint32_t         m_playerMap    = MISSION_MAPS;
    std::u16string   m_textBuffer;
    uint32_t         m_playerFlags  = 0;
    PlayerId         m_playerId     = 0;
    int64_t          m_serverTimeOffset = 0;
    uint32_t         m_summaryValue = 0;
    MissionTeamTable teams;
    char16_t         m_accountName[MISSION_ACCOUNT_NAME_CHARS + 1]{};
    uint32_t         m_droppedCount = 0;
    MissionCliConnectTarget m_connect{};
    MissionCliConnectTarget m_deferredConnect{};
    MissionCliTravelRequest m_travel{};
    MissionManifestState    download;
};

MissionClientContext* MissionCliContext();

// A message the module cannot apply: one line, counted; the handler returns 1.
void MissionCliDrop(uint32_t msgId, const char format[], ...) __attribute__((format(printf, 2, 3)));
// The requests all go through here.
void MissionCliSend(const void* msg, uint32_t bytes);

// Handlers of each module; false when the message is not theirs.
bool MissionCliConfigHandle(uint32_t msgId, const MsgFields& m);
bool MissionCliTeamHandle(uint32_t msgId, const MsgFields& m);
bool MissionCliNoticeHandle(uint32_t msgId, const MsgFields& m);
bool MissionCliGameHandle(uint32_t msgId, const MsgFields& m);

MissionTeam* MissionCliTeamFind(uint32_t partyId);
MissionTeam* MissionCliTeamFindToken(uint32_t token);
void         MissionCliTeamsClear(MissionClientContext* context);
uint32_t MissionCliMsgDispatch(const void* msg, void* param);

bool MissionCliTravelHandle(uint32_t msgId, const MsgFields& m);
bool MissionCliManHandle(uint32_t msgId, const MsgFields& m);
// Message 415's pairs follow its repeat group's count in the decoded record.
void MissionCliManOnVersions(const uint8_t* record, uint32_t recordBytes);
