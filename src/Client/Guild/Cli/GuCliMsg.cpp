// The guild client's protocol: the guild messages of the game server, the
// guild requests with their local rank checks, and their refusals.
#include <cstring>
#include <initializer_list>

#include "Base/Rtl/Log.h"
#include "Client/Comm/CommCli.h"
#include "Client/Guild/Cli/GuCliInt.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCoded.h"
#include "Net/Msg/MsgFields.h"
#include "Net/Msg/MsgFieldsModule.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

constexpr uint32_t COMM_CHANNEL_GUILD = 10;
constexpr uint32_t STRING_MOTD        = 532;

constexpr uint32_t MAX_ROWS = 32;
MsgRecvRow         s_recvRows[MAX_ROWS];

GuildClientContext* Ctx() {
    return GuildCliContext();
}

uintptr_t Ptr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Takes nine words at most, which OnJoin uses in full; unused ones stay 0. The array is gone when
// the function returns, so receivers must read it during the broadcast.
void Broadcast(uint32_t code, std::initializer_list<uintptr_t> words) {
    uintptr_t payload[9] = {};
    size_t    n          = 0;
    for (uintptr_t w : words)
        payload[n++] = w;
    GuildCliBroadcast(code, payload);
}

// A block shorter than 16 bytes leaves the rest of the key zero, and a longer one is cut, so the
// result is fully defined either way.
GuildKey KeyOf(const MsgFields& m, uint32_t field) {
    GuildKey       key{};
    uint32_t       bytes = 0;
    const uint8_t* block = m.Block(field, &bytes);
    std::memcpy(key.bytes, block, bytes < 16 ? bytes : 16);
    return key;
}

// Reads seven fields in a row: a first field of 7 covers 7 to 13.
GuildTabard TabardOf(const MsgFields& m, uint32_t first) {
    GuildTabard t{};
    for (uint32_t i = 0; i < 7; ++i)
        t.words[i] = m.U(first + i);
    return t;
}

// The record a message names, or null after the drop's log line.
GuildRecord* NamedRecord(uint32_t msgId, uint32_t guild) {
    // GuildCliRecord takes 0 as the own guild. A message that names guild 0 must not change that
    // record, so 0 counts as missing here.
    GuildRecord* r = guild ? GuildCliRecord(guild) : nullptr;
    if (!r)
        GuildCliDrop(msgId, "guild %u has no record", guild);
    return r;
}

// Before a guild is joined the own number is 0, and without the first test a message for guild 0
// would pass as the player's own.
bool Own(uint32_t guild) {
    return guild != 0 && guild == Ctx()->m_ownGuild;
}

// Serves both record messages. The full form has one more value before the tabard, which moves the
// following fields up by one: the tabard starts at 7 instead of 6 and the faction is at 14 instead
// of 13. Three further values put the flags at 19 instead of 15. In the short form those four
// values stay 0.
void OnRecord(const MsgFields& m, bool full) {
    const uint32_t guild = m.U(1);
    GuildRecord    f{};
    f.key = KeyOf(m, 2);
    m.Text(3, f.name, GUILD_NAME_CHARS);
    m.Text(4, f.tag, GUILD_TAG_CHARS);
    f.status = m.U(5);
    uint32_t flags;
    if (full) {
        f.value172      = m.U(6);
        f.tabard        = TabardOf(m, 7);
        f.faction       = m.U(14);
        f.factionPoints = m.U(15);
        f.value124      = m.U(16);
        f.value112      = m.U(17);
        f.value40       = m.U(18);
        flags           = m.U(19);
    } else {
        f.tabard        = TabardOf(m, 6);
        f.faction       = m.U(13);
        f.factionPoints = m.U(14);
        flags           = m.U(15);
    }
    GuildCliStoreRecord(guild, f, full, flags);
    // The stored record is looked up again because f is a local copy that ends with this call.
    Broadcast(full ? GUILD_UI_RECORD_FULL : GUILD_UI_RECORD, {guild, Ptr(GuildCliRecord(guild))});
}

void OnAlliance(const MsgFields& m) {
    const uint32_t guild = m.U(1), kind = m.U(3);
    // The guild's record has to arrive before its alliance entry; otherwise the message is logged
    // and dropped.
    if (!guild || !GuildCliRecord(guild)) {
        LogMsg(LOG_ERROR, "Guild: %d Rank: %d", int(guild), int(kind));
        return;
    }
    // An entry of kind 2 first clears the invitations of kind 0, and asks for the UI to be told.
    if (kind == 2)
        GuildCliRemoveInvitesOfKind(0, true);
    GuildCliAddAlliance(guild, KeyOf(m, 2), m.U(4), kind);
}

void OnAllianceRemoved(const MsgFields& m) {
    const GuildKey key = KeyOf(m, 1);
    auto           it  = Ctx()->m_guildsByKey.find(key);
    // Only bit 0 is cleared and the guild record itself stays. The alliance entry is removed by
    // key below, even when no record has that key.
    if (it != Ctx()->m_guildsByKey.end())
        it->second->flags &= ~1u;
    GuildCliRemoveAllianceKey(key);
}

void OnJoin(const MsgFields& m) {
    const uint32_t guild = m.U(1), rank = m.U(3);
    // Both tests come before GuildCliJoin, so a refused message leaves the guild state as it was.
    if (!NamedRecord(280, guild))
        return;
    if (rank >= GUILD_RANKS)
        return GuildCliDrop(280, "rank %u is past the last rank", rank);
    GuildCliJoin(guild, KeyOf(m, 2), rank);
    const GuildRecord* r = GuildCliRecord(guild);
    const GuildTabard& t = r->tabard;
    // The first two words point into the stored record and the other seven are the tabard by
    // value, which fills the nine words Broadcast can carry.
    Broadcast(GUILD_UI_JOINED, {Ptr(r->name), Ptr(r->tag), t.words[0], t.words[1], t.words[2], t.words[3],
                                t.words[4], t.words[5], t.words[6]});
}

void OnRankEntry(const MsgFields& m) {
    GuildRankEntry e{};
    // The field holds a signed 16-bit number in an unsigned word. The two casts restore the sign:
    // 0xFFFF becomes -1, not 65535.
    e.position = int32_t(int16_t(m.U(1)));
    e.value1   = m.U(2);
    e.category = m.U(3);
    e.value3   = m.U(4);
    m.Text(5, e.name, GUILD_NAME_CHARS);
    m.Text(6, e.tag, GUILD_TAG_CHARS);
    e.tabard = TabardOf(m, 7);
    // The ranking keeps two counters, so only categories 0 and 1 can be accepted.
    if (e.category > 1)
        return GuildCliDrop(282, "category %u is neither 0 nor 1", e.category);
    GuildCliAddRankEntry(e);
}

void OnInvite(const MsgFields& m) {
    GuildInvite i{};
    i.key = KeyOf(m, 1);
    m.Text(2, i.guildName, GUILD_NAME_CHARS);
    m.Text(3, i.tag, GUILD_TAG_CHARS);
    m.Text(4, i.inviter, GUILD_PLAYER_CHARS);
    i.value1 = m.U(5);
    i.value2 = m.U(6);
    i.kind   = m.U(7);
    // The kind serves as an index into the invitation counters, so it is checked before the
    // invitation is handed on.
    if (i.kind >= GUILD_INVITE_KINDS)
        return GuildCliDrop(291, "invitation kind %u is past the last kind", i.kind);
    GuildCliAddInvite(i);
}

void OnInviteRemoved(const MsgFields& m) {
    const GuildKey      key  = KeyOf(m, 1);
    const uint32_t      kind = m.U(2);
    GuildClientContext* c    = Ctx();
    // Slot 0 is reserved and slots may be empty, hence the start at 1 and the null test. Key and
    // kind must both match, as one guild may have invitations of different kinds. The first match
    // ends the search, and without one nothing happens.
    for (uint32_t slot = 1; slot < c->m_invites.size(); ++slot) {
        const GuildInvite* i = c->m_invites[slot];
        if (i && i->kind == kind && GuildClient::KeyEqual()(i->key, key))
            return GuildCliRemoveInvite(slot);
    }
}

void OnMember(const MsgFields& m) {
    GuildMember member{};
    m.Text(1, member.name, GUILD_PLAYER_CHARS);
    m.Text(2, member.displayName, GUILD_PLAYER_CHARS);
    // A member without a display name is shown under the plain name, so later code need not handle
    // an empty one.
    if (!member.displayName[0])
        std::memcpy(member.displayName, member.name, sizeof(member.name));
    m.Text(3, member.text2, GUILD_PLAYER_CHARS);
    m.Text(4, member.text3, GUILD_LONG_TEXT_CHARS);
    member.valueA = m.U(6);
    member.valueB = m.U(7);
    member.valueC = m.U(8);
    member.rank   = m.U(9);
    // The rank is used as an index into the rank counters, so a member with one out of range is
    // not added.
    if (member.rank >= GUILD_RANKS)
        return GuildCliDrop(295, "rank %u is past the last rank", member.rank);
    GuildCliAddMember(member);
}

void OnMotd(const MsgFields& m) {
    GuildClientContext* c = Ctx();
    m.Text(1, c->m_motd, GUILD_MOTD_CHARS);
    m.Text(2, c->m_motdAuthor, GUILD_PLAYER_CHARS);
    // An empty text prints no chat line, but the UI is still told, with an empty author, so that
    // it can take the old message down.
    const bool any = c->m_motd[0] != 0;
    if (any)
        CommCliPrintCoded(COMM_CHANNEL_GUILD, TextEncodeStringParams(STRING_MOTD, TEXT_PARAM_STR1, c->m_motdAuthor,
                                                                     TEXT_PARAM_STR1 + 1, c->m_motd, 0u));
    Broadcast(GUILD_UI_MOTD, {Ptr(c->m_motd), Ptr(any ? c->m_motdAuthor : u"")});
}

void Handle(uint32_t msgId, const MsgFields& m) {
    // State is changed before the UI is told, so a listener that asks the guild client during a
    // broadcast gets the new values. Messages with a bad rank or an unknown guild go to
    // GuildCliDrop and change nothing.
    GuildClientContext* c = Ctx();
    switch (msgId) {
    case 278: return OnAlliance(m);
    case 279: return OnAllianceRemoved(m);
    case 280: return OnJoin(m);
    case 281:
        GuildCliLeave();
        return GuildCliBroadcast(GUILD_UI_RESET, nullptr);
    case 282: return OnRankEntry(m);
    case 283: return GuildCliCompleteRanking(m.U(1), m.U(2));
    case 284:
        // Only the first message 284 queries the error; each one still notifies the UI.
        if (!c->m_notified284)
            GcApiQueryAuthError();
        c->m_notified284 = 1;
        return GuildCliBroadcast(GUILD_UI_NOTIFIED, nullptr);
    case 285:
        if (m.U(1) >= GUILD_RANKS)
            return GuildCliDrop(285, "rank %u is past the last rank", m.U(1));
        c->m_rank = m.U(1);
        return Broadcast(GUILD_UI_RANK, {c->m_rank});
    case 286:
        if (GuildRecord* r = NamedRecord(286, m.U(1))) {
            r->value124 = m.U(2);
            // The value is stored for whichever guild is named, but its UI message carries no
            // guild number, so it is sent for the own guild alone. Messages 290, 293 and 304
            // follow the same rule.
            if (Own(m.U(1)))
                Broadcast(GUILD_UI_VALUE124, {r->value124});
        }
        return;
    case 287: {
        char16_t text[GUILD_LONG_TEXT_CHARS];
        m.Text(2, text, GUILD_LONG_TEXT_CHARS);
        return GuildCliAddEvent(m.U(1), text);
    }
    case 288: return OnRecord(m, false);
    case 289: return OnRecord(m, true);
    case 290:
        if (GuildRecord* r = NamedRecord(290, m.U(1))) {
            r->faction       = m.U(2);
            r->factionPoints = m.U(3);
            if (Own(m.U(1)))
                Broadcast(GUILD_UI_FACTION, {r->faction, r->factionPoints});
        }
        return;
    case 291: return OnInvite(m);
    case 292: return OnInviteRemoved(m);
    case 293:
        if (GuildRecord* r = NamedRecord(293, m.U(1))) {
            r->value40 = m.U(2);
            if (Own(m.U(1)))
                Broadcast(GUILD_UI_VALUE40, {r->value40});
        }
        return;
    case 294:
        if (GuildRecord* r = NamedRecord(294, m.U(1))) {
            r->status = m.U(2);
            // Sent for each guild with a record, which is why the guild number goes along with the
            // status.
            Broadcast(GUILD_UI_STATUS, {m.U(1), r->status});
        }
        return;
    case 295: return OnMember(m);
    case 296: {
        char16_t name[GUILD_PLAYER_CHARS];
        m.Text(1, name, GUILD_PLAYER_CHARS);
        return GuildCliRemoveMemberNamed(name);
    }
    case 297: {
        // Starts or continues the member update. For example 297 and 301 set bits 1 and 8, so
        // flags is 9 when 298 names the member and the update is applied.
        GuildClient::MemberUpdate* u = GuildCliPendingUpdate();
        m.Text(1, u->displayName, GUILD_PLAYER_CHARS);
        u->flags |= GuildClient::UPDATE_DISPLAY;
        return;
    }
    case 298: {
        // The name comes last in the sequence. Without an earlier part there is nothing to apply,
        // so the message is dropped.
        if (!c->m_memberUpdate)
            return GuildCliDrop(298, "no member update is pending");
        char16_t name[GUILD_PLAYER_CHARS];
        m.Text(1, name, GUILD_PLAYER_CHARS);
        GuildCliApplyUpdate(name);
        return;
    }
    case 299: {
        GuildClient::MemberUpdate* u = GuildCliPendingUpdate();
        m.Text(2, u->text3, GUILD_LONG_TEXT_CHARS);
        u->flags |= GuildClient::UPDATE_TEXT;
        return;
    }
    case 300: {
        GuildClient::MemberUpdate* u = GuildCliPendingUpdate();
        u->valueA = m.U(1);
        u->valueC = m.U(2);
        u->flags |= GuildClient::UPDATE_VALUES;
        return;
    }
    case 301: {
        // Tested before the pending update is fetched, so a bad rank leaves the parts collected so
        // far untouched.
        if (m.U(1) >= GUILD_RANKS)
            return GuildCliDrop(301, "rank %u is past the last rank", m.U(1));
        GuildClient::MemberUpdate* u = GuildCliPendingUpdate();
        u->rank = m.U(1);
        u->flags |= GuildClient::UPDATE_RANK;
        return;
    }
    case 302:
        c->m_hallMap = m.U(1);
        return Broadcast(GUILD_UI_HALL, {c->m_hallMap});
    case 303: return OnMotd(m);
    case 304:
        if (GuildRecord* r = NamedRecord(304, m.U(1))) {
            r->value112 = m.U(2);
            if (Own(m.U(1)))
                Broadcast(GUILD_UI_VALUE112, {r->value112});
        }
        return;
    case 305:
        GuildCliReset305();
        return GuildCliBroadcast(GUILD_UI_RESET, nullptr);
    case 306: return Broadcast(GUILD_UI_RESULT, {m.U(1), m.U(2)});
    case 307:
        // Keeps the maximum until the server sends 0: the values 3, 7, 5 and 0 leave 3, 7, 7 and
        // 0.
        c->m_maxValue307 = m.U(1) == 0 ? 0 : std::max(c->m_maxValue307, m.U(1));
        return;
    case 308: return GuildCliBroadcast(GUILD_UI_308, nullptr);
    default: return;
    }
}

// ---- Requests ----

void Send(const void* msg, uint32_t bytes) {
    GcGameSend("Guild", msg, bytes);
}

// Uses the UI message that also carries the server's own results from message 306, so the UI
// handles a local refusal like a remote one.
void Refuse(uint32_t transaction, uint32_t code) {
    Broadcast(GUILD_UI_RESULT, {transaction, code});
}

// Reports the refusal itself, so on false the caller must return without sending or refusing
// again.
bool RankAtLeast(uint32_t rank, uint32_t transaction) {
    if (Ctx()->m_rank >= rank)
        return true;
    Refuse(transaction, GUILD_RESULT_RANK);
    return false;
}

// Copies at most N - 1 units and writes no terminator, so the target must be zeroed beforehand, as
// the message structs here are. With N of 4, \"abcdef\" becomes \"abc\" and the last unit stays 0.
// A null source leaves the text empty.
template <size_t N>
void CopyName(char16_t (&to)[N], const char16_t* from) {
    for (size_t i = 0; from && i + 1 < N && from[i]; ++i)
        to[i] = from[i];
}

void SendName(uint32_t id, const char16_t name[], uint32_t transaction) {
    struct {
        uint32_t id, transaction;
        char16_t name[GUILD_PLAYER_CHARS];
    } msg{id, transaction, {}};
    CopyName(msg.name, name);
    Send(&msg, sizeof(msg));
}

void Request181(uint32_t kind, const char16_t name[], uint32_t transaction) {
    if (!RankAtLeast(kind == 0 ? 5 : 4, transaction))
        return;
    struct {
        uint32_t id, transaction;
        char16_t name[GUILD_NAME_CHARS];
        uint32_t kind;
    } msg{181, transaction, {}, kind};
    CopyName(msg.name, name);
    Send(&msg, sizeof(msg));
}

void AnswerInvite(uint32_t id, uint32_t slot, uint32_t transaction) {
    const GuildInvite* i = slot ? GuildCliGetInvite(slot) : nullptr;
    if (!i)
        return Refuse(transaction, GUILD_RESULT_NO_INVITE);
    struct {
        uint32_t id, transaction;
        uint8_t  key[16];
        uint32_t kind;
    } msg{id, transaction, {}, i->kind};
    std::memcpy(msg.key, i->key.bytes, 16);
    Send(&msg, sizeof(msg));
}

void Request191(uint32_t kind, const char16_t name[], uint32_t transaction) {
    if (!RankAtLeast(4, transaction))
        return;
    struct {
        uint32_t id, transaction, kind;
        char16_t name[GUILD_NAME_CHARS];
    } msg{191, transaction, kind, {}};
    CopyName(msg.name, name);
    Send(&msg, sizeof(msg));
}

} // namespace

void GuildCliRegisterMessages(uint32_t protocol) {
    static_assert(MAX_ROWS >= 31);
    MsgFieldsRegister<g_msgGameGuildRecv, g_msgGameGuildRecvCount, Handle>(protocol, g_msgGameGuildSend,
                                                                          g_msgGameGuildSendCount, s_recvRows);
}

void GuildCliRequest179(const char16_t name[], uint32_t transaction) {
    if (RankAtLeast(5, transaction))
        SendName(179, name, transaction);
}

void GuildCliRequest180(const char16_t name[], uint32_t transaction) {
    if (Ctx()->m_rank != 5)
        return Refuse(transaction, GUILD_RESULT_RANK);
    SendName(180, name, transaction);
}

void GuildCliRequest181Kind0(const char16_t name[], uint32_t transaction) { Request181(0, name, transaction); }
void GuildCliRequest181Kind1(const char16_t name[], uint32_t transaction) { Request181(1, name, transaction); }
void GuildCliRequest181Kind2(const char16_t name[], uint32_t transaction) { Request181(2, name, transaction); }
void GuildCliAnswerInvite182(uint32_t slot, uint32_t transaction) { AnswerInvite(182, slot, transaction); }
void GuildCliAnswerInvite183(uint32_t slot, uint32_t transaction) { AnswerInvite(183, slot, transaction); }

void GuildCliRequest184(const char16_t name[], uint32_t transaction) {
    if (RankAtLeast(4, transaction))
        SendName(184, name, transaction);
}

void GuildCliRequest185(uint32_t value, uint32_t transaction) {
    if (!RankAtLeast(5, transaction))
        return;
    const uint32_t msg[3] = {185, transaction, value & 0xffff};
    Send(msg, sizeof(msg));
}

void GuildCliRequest186(const char16_t name[], uint32_t transaction) {
    if (RankAtLeast(4, transaction))
        SendName(186, name, transaction);
}

void GuildCliRequest187(uint32_t transaction) {
    const uint32_t msg[2] = {187, transaction};
    Send(msg, sizeof(msg));
}

void GuildCliRequest188(uint32_t transaction) {
    if (GuildCliGetAllianceLeader() == Ctx()->m_ownGuild)
        return;
    const uint32_t msg[2] = {188, transaction};
    Send(msg, sizeof(msg));
}

void GuildCliRequest189(const char16_t name[], uint32_t transaction) {
    if (RankAtLeast(4, transaction))
        SendName(189, name, transaction);
}

void GuildCliSetMotd(const char16_t text[], uint32_t transaction) {
    if (!RankAtLeast(4, transaction))
        return;
    struct {
        uint32_t id, transaction;
        char16_t text[GUILD_MOTD_CHARS];
    } msg{190, transaction, {}};
    CopyName(msg.text, text);
    Send(&msg, sizeof(msg));
}

void GuildCliRequest191Kind2(const char16_t name[], uint32_t transaction) { Request191(2, name, transaction); }
void GuildCliRequest191Kind0(const char16_t name[], uint32_t transaction) { Request191(0, name, transaction); }
