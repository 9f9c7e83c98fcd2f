// Inside the guild client: its context and what its modules share.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Pool.h"
#include "Client/Guild/Cli/GuildCli.h"

namespace GuildClient {

// Reads the key as two 64-bit halves and multiplies the second before joining them, so keys with
// swapped halves generally hash apart. The shift applies to the finished product and drops its
// lowest 7 bits. Copying with memcpy avoids any demand on the alignment of the key bytes.
struct KeyHasher {
    size_t operator()(const GuildKey& k) const {
        uint64_t a, b;
        std::memcpy(&a, k.bytes, 8);
        std::memcpy(&b, k.bytes + 8, 8);
        return size_t((a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull >> 7);
    }
};
struct KeyEqual {
    bool operator()(const GuildKey& a, const GuildKey& b) const { return std::memcmp(a.bytes, b.bytes, 16) == 0; }
};
template <class T>
using KeyMap = std::unordered_map<GuildKey, T, KeyHasher, KeyEqual>;

struct NameHasher {
    size_t operator()(const std::u16string& s) const;
};

// Collects changes to one member until the name arrives: messages 297, 299, 300 and 301 each fill
// their part and set its bit, and message 298 then says whom it applies to. A field means
// something only while its bit is set.
struct MemberUpdate {
    uint32_t flags;  // 1 display name, 2 third text, 4 values, 8 rank
    char16_t displayName[GUILD_PLAYER_CHARS];
    char16_t text3[GUILD_LONG_TEXT_CHARS];
    // Shares bit 4 with valueC; message 300 brings both.
    uint32_t valueA;
    uint32_t rank;
    uint32_t valueC;
};

// Separate bits, so parts can be combined: a display name and a rank together give 9.
constexpr uint32_t UPDATE_DISPLAY = 1, UPDATE_TEXT = 2, UPDATE_VALUES = 4, UPDATE_RANK = 8;

} // namespace GuildClient

// The lists and indexes hold raw pointers, so erasing an entry frees nothing by itself, and a
// record held by both a list and its key map must leave both before it is released.
struct GuildClientContext {
    // Alliance: the own entry, the list in order and its key index.
    GuildAllianceEntry*                               m_alliance = nullptr;
    std::vector<GuildAllianceEntry*>                  m_allianceList;
    GuildClient::KeyMap<GuildAllianceEntry*>          m_allianceByKey;
    char16_t                                          m_playerName[GUILD_PLAYER_CHARS] = {};
    // Set by the first message 284; while it is set, further ones skip the error query and only
    // notify the UI.
    uint32_t                                          m_notified284 = 0;
    // 0 means no own guild, so it must not be compared with a message's guild without ruling out 0
    // first.
    uint32_t                                          m_ownGuild    = 0;
    GuildKey                                          m_ownGuildKey = {};
    uint32_t                                          m_hallMap     = GUILD_MISSIONS;
    // An empty text means there is no message of the day. The UI is given pointers to these two
    // buffers.
    char16_t                                          m_motd[GUILD_MOTD_CHARS] = {};
    char16_t                                          m_motdAuthor[GUILD_PLAYER_CHARS] = {};
    // The requests compare this with the rank they need before anything is sent. Message 285
    // stores only values below GUILD_RANKS.
    uint32_t                                          m_rank        = 0;
    // Highest value message 307 has brought since it last sent 0.
    uint32_t                                          m_maxValue307 = 0;
    // Ranking list.
    std::vector<GuildRankEntry>                       m_ranking;
    uint32_t                                          m_rankingCounts[2] = {};
    uint32_t                                          m_rankingKind      = 0;
    uint32_t                                          m_rankingComplete  = 1;
    uint32_t                                          m_rankingTotal     = 0;
    std::vector<GuildEvent*>                          m_events;
    // Guild records.
    uint32_t                                          m_flaggedGuild = 0;
    BlockPool                                         m_pool{};
    std::vector<GuildRecord*>                         m_guilds;
    GuildClient::KeyMap<GuildRecord*>                 m_guildsByKey;
    // Invitations: slot 0 reserved.
    std::vector<GuildInvite*>                         m_invites{nullptr};
    // Indexed by invitation kind, which OnInvite checks before it passes an invitation on.
    uint32_t                                          m_inviteCounts[GUILD_INVITE_KINDS] = {};
    std::vector<uint32_t>                             m_inviteFree;
    // Members: slot 0 reserved.
    std::vector<GuildMember*>                         m_members{nullptr};
    uint32_t                                          m_memberCount = 0;
    // Indexed by rank, so a member's rank has to be below GUILD_RANKS before it is counted.
    uint32_t                                          m_rankCounts[GUILD_RANKS] = {};
    std::vector<uint32_t>                             m_memberFree;
    std::unordered_map<std::u16string, GuildMember*, GuildClient::NameHasher> m_membersByName;
    // Null while no update is being collected; message 298 is dropped in that case.
    GuildClient::MemberUpdate*                        m_memberUpdate = nullptr;
};

GuildClientContext* GuildCliContext();
GuildRecord*        GuildCliRecord(uint32_t guild);  // 0: own guild; null when missing
void                GuildCliBroadcast(uint32_t code, const uintptr_t* payload);
// The attribute makes the compiler check the arguments from the third on against the format.
void                GuildCliDrop(uint32_t msgId, const char format[], ...) __attribute__((format(printf, 2, 3)));

// State changes the message handlers make.
void GuildCliStoreRecord(uint32_t guild, const GuildRecord& fields, bool full, uint32_t flagByte);
void GuildCliAddAlliance(uint32_t guild, const GuildKey& key, uint32_t value, uint32_t kind);
void GuildCliRemoveAllianceKey(const GuildKey& key);
// The guild's record must exist before the call and still exist after it, because OnJoin reads the
// name, tag and tabard from it.
void GuildCliJoin(uint32_t guild, const GuildKey& key, uint32_t rank);
void GuildCliLeave();
void GuildCliReset305();
void GuildCliAddInvite(const GuildInvite& invite);
void GuildCliRemoveInvite(uint32_t slot);
void GuildCliRemoveInvitesOfKind(uint32_t kind, bool notify);
void GuildCliAddMember(const GuildMember& member);
void GuildCliRemoveMemberNamed(const char16_t name[]);
// Must not return null: the handlers write into the result at once.
GuildClient::MemberUpdate* GuildCliPendingUpdate();
bool GuildCliApplyUpdate(const char16_t name[]);
void GuildCliAddEvent(uint32_t value, const char16_t text[]);
void GuildCliAddRankEntry(const GuildRankEntry& entry);
void GuildCliCompleteRanking(uint32_t total, uint32_t kind);
