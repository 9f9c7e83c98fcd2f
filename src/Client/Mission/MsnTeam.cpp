// Teams of the current game map, by party id and by token. The server
// describes them; a description that names no team, or the wrong kind of
// team, is dropped. Outside a game map every party answers "no team": the
// map can be left between the interface's test and its call.
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgFields.h"

namespace {

constexpr uint32_t TEXT_NO_TEAM      = 3;
constexpr uint32_t TEXT_TEAM_ACCOUNT = 8;
constexpr uint32_t TEXT_TEAM_GUILD   = 2654;
constexpr uint32_t TEXT_TEAM_NAMED   = 2656;

bool InGame() {
    return MissionCliContext()->m_map == MISSION_MAP_GAME;
}

// Used by the getters the interface calls. The message handlers look teams up with
// MissionCliTeamFind, which does not test the map.
const MissionTeam* GameTeam(uint32_t partyId) {
    return InGame() ? MissionCliTeamFind(partyId) : nullptr;
}

// The team a description names, when it has that kind of description.
MissionTeam* DescribedTeam(uint32_t msgId, uint32_t partyId, uint32_t flag, const char kind[]) {
    // The flags come from the team's creation message, so 429 must arrive before 428 or 430 for
    // the same party. Either failure is reported with the message's id and gives null.
    MissionTeam* team = MissionCliTeamFind(partyId);
    if (!team)
        MissionCliDrop(msgId, "no team for party %u", partyId);
    else if (!(team->m_teamFlags & flag))
        MissionCliDrop(msgId, "team %u has no %s description", partyId, kind);
    else
        return team;
    return nullptr;
}

void OnAccount(const MsgFields& m) {
    MissionTeam* team = DescribedTeam(428, m.U(1), TEAM_PARTY_FLAG_ACCOUNT, "account");
    if (!team)
        return;
    // A repeated description refills the existing object, so nothing leaks and pointers handed out
    // earlier stay valid.
    if (!team->m_accountInfo)
        team->m_accountInfo = new MissionTeamAccount{};
    team->m_accountInfo->m_value1 = m.U(2);
    team->m_accountInfo->m_value2 = m.U(3);
    m.Text(4, team->m_accountInfo->m_name, MISSION_CHARACTER_NAME_CHARS + 1);
}

void OnCreate(const MsgFields& m) {
    MissionClientContext* context = MissionCliContext();
    uint32_t              partyId = m.U(1);
    // A second team for a party is refused, as it would replace the first in byPartyId while the
    // first stayed in order and in the count.
    if (MissionCliTeamFind(partyId)) {
        MissionCliDrop(429, "party %u already has a team", partyId);
        return;
    }
    auto* team        = new MissionTeam{};
    team->m_partyId   = partyId;
    team->m_token     = m.U(2);
    team->m_teamFlags = m.U(3);
    team->m_colorId   = m.U(4);
    team->m_group     = m.U(5);
    m.Text(6, team->m_name, MISSION_CHARACTER_NAME_CHARS + 1);
    MissionTeamTable& table = context->teams;
    // Party ids index the table directly: party 4 in an empty table makes five slots, with 0 to 3
    // null.
    if (table.byPartyId.size() <= partyId)
        table.byPartyId.resize(partyId + 1);
    table.byPartyId[partyId] = team;
    // Both lists hold the same pointer. This one has each team once, in order of creation, and is
    // the one used to delete them.
    table.order.push_back(team);
    ++table.count;
}

void OnGuild(const MsgFields& m) {
    MissionTeam* team = DescribedTeam(430, m.U(1), TEAM_PARTY_FLAG_GUILD, "guild");
    if (!team)
        return;
    if (!team->m_guildInfo)
        team->m_guildInfo = new MissionTeamGuild{};
    MissionTeamGuild* guild = team->m_guildInfo;
    // Value i comes from field 2 + i. Fields 9 and up hold other data, so MISSION_GUILD_VALUES
    // cannot exceed 7 without reading into them.
    for (uint32_t i = 0; i < MISSION_GUILD_VALUES; ++i)
        guild->m_guildValues[i] = m.U(2 + i);
    guild->m_value1 = m.U(9);
    guild->m_value2 = m.U(10);
    m.Text(11, guild->m_name, MISSION_GUILD_NAME_CHARS + 1);
    m.Text(12, guild->m_tag, MISSION_GUILD_TAG_CHARS + 1);
}

} // namespace

MissionTeam* MissionCliTeamFind(uint32_t partyId) {
    const MissionTeamTable& table = MissionCliContext()->teams;
    return partyId < table.byPartyId.size() ? table.byPartyId[partyId] : nullptr;
}

// Teams may share a token; the first one created wins. MissionCliTeamLookup reaches the others.
MissionTeam* MissionCliTeamFindToken(uint32_t token) {
    for (MissionTeam* team : MissionCliContext()->teams.order)
        if (team->m_token == token)
            return team;
    return nullptr;
}

void MissionCliTeamsClear(MissionClientContext* context) {
    // Walks order because byPartyId can have null slots. Descriptions that never arrived are null,
    // which delete accepts.
    for (MissionTeam* team : context->teams.order) {
        delete team->m_accountInfo;
        delete team->m_guildInfo;
        delete team;
    }
    // Empties both lists and the count together, so no lookup can return a deleted team.
    context->teams = {};
}

// True means the message id belongs to teams, even when the handler dropped the message.
bool MissionCliTeamHandle(uint32_t msgId, const MsgFields& m) {
    switch (msgId) {
    case 428: OnAccount(m); return true;
    case 429: OnCreate(m); return true;
    case 430: OnGuild(m); return true;
    default:  return false;
    }
}

uint32_t MissionCliTeamCount() {
    return InGame() ? MissionCliContext()->teams.count : 0;
}

uint32_t MissionCliGetTeamCount() {
    return MissionCliTeamCount();
}

// The account description is tried first, then the guild one. A team whose description has not
// arrived falls through to the name from its creation message, so it can be shown at once.
void MissionCliTeamGetDisplayName(uint32_t partyId, TArray<char16_t>* coded) {
    const MissionTeam* team = GameTeam(partyId);
    if (!team)
        TextBufferEncodeString(coded, TEXT_NO_TEAM);
    else if ((team->m_teamFlags & TEAM_PARTY_FLAG_ACCOUNT) && team->m_accountInfo)
        TextBufferEncodeStringParams(coded, TEXT_TEAM_ACCOUNT, 7u, team->m_accountInfo->m_name, 0u);
    else if ((team->m_teamFlags & TEAM_PARTY_FLAG_GUILD) && team->m_guildInfo)
        TextBufferEncodeStringParams(coded, TEXT_TEAM_GUILD, 7u, team->m_guildInfo->m_name, 8u,
                                     team->m_guildInfo->m_tag, 0u);
    else
        TextBufferEncodeStringParams(coded, TEXT_TEAM_NAMED, 7u, team->m_name, 0u);
}

uint32_t MissionCliTeamGetColor(uint32_t partyId) {
    const MissionTeam* team = GameTeam(partyId);
    return team ? team->m_colorId : 0;
}

namespace {
// The description's values; 0 while the description has not arrived.
const uint32_t* InfoValues(uint32_t partyId) {
    // The result points at m_value1 and callers read m_value2 as the next element, so in both
    // description types the two must stay adjacent and in this order.
    const MissionTeam* team = GameTeam(partyId);
    if (!team)
        return nullptr;
    // The account flag decides alone: with it set and no account description, the answer is null
    // even if the team also has the guild flag.
    if (team->m_teamFlags & TEAM_PARTY_FLAG_ACCOUNT)
        return team->m_accountInfo ? &team->m_accountInfo->m_value1 : nullptr;
    if (team->m_teamFlags & TEAM_PARTY_FLAG_GUILD)
        return team->m_guildInfo ? &team->m_guildInfo->m_value1 : nullptr;
    return nullptr;
}
} // namespace

uint32_t MissionCliTeamGetInfoValue1(uint32_t partyId) {
    const uint32_t* values = InfoValues(partyId);
    return values ? values[0] : 0;
}

uint32_t MissionCliTeamGetInfoValue2(uint32_t partyId) {
    const uint32_t* values = InfoValues(partyId);
    return values ? values[1] : 0;
}

// Needs its own flag besides the guild description. The pointer leads into the team's data and is
// valid until MissionCliTeamsClear deletes it.
const uint32_t* MissionCliTeamGetGuildValues(uint32_t partyId) {
    const MissionTeam* team = GameTeam(partyId);
    if (!team || !(team->m_teamFlags & TEAM_PARTY_FLAG_GUILD_SHOWN) || !team->m_guildInfo)
        return nullptr;
    return team->m_guildInfo->m_guildValues;
}

uint32_t MissionCliTeamGetGroup(uint32_t partyId) {
    const MissionTeam* team = GameTeam(partyId);
    // No team is reported with the constant, not with 0 as in the other number getters, so callers
    // must compare against it.
    return team ? team->m_group : MISSION_TEAM_GROUP_NONE;
}

uint32_t MissionCliTeamLookup(uint32_t token, uint32_t n) {
    if (!InGame())
        return 0;
    // The counter drops only on a matching token, since the second test is skipped otherwise. With
    // tokens 5, 9, 5, asking for token 5 and n = 1 returns the third team's party. Too large an n
    // ends in 0, as an unknown token does.
    for (const MissionTeam* team : MissionCliContext()->teams.order)
        if (team->m_token == token && n-- == 0)
            return team->m_partyId;
    return 0;
}

void MissionCliTeamGetTokens(TArray<uint32_t>* tokens) {
    if (!InGame())
        return;
    // Appends one token per team in creation order, so shared tokens appear repeatedly and earlier
    // contents of the array remain.
    for (const MissionTeam* team : MissionCliContext()->teams.order)
        tokens->Add(team->m_token);
}

bool MissionCliValidateTeam(uint32_t token) {
    // Does not test the map, unlike the getters above: it answers from whatever teams the table
    // still holds.
    return MissionCliTeamFindToken(token) != nullptr;
}
