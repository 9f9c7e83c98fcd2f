/*
 * Keeps one watched target, an agent or a marker, and ranks the teams around it. Following a
 * target stores it, clears the other kind and runs an update. The update rebuilds the team list
 * from the players, adds up a score for each team from the agents' distances to the target,
 * broadcasts the order and arms the timer, whose callback runs the update again. Team lookup is a
 * binary search, so the list has to be in token order whenever scores are being added; only the
 * broadcast puts it in score order, and it sorts it back.
 */
#include "Client/Char/Cli/ChCliObserver.h"

#include <algorithm>

#include "Base/Rtl/Assert.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharEventStandIn.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliMarker.h"
#include "Engine/Frame/Frame.h"

namespace {

constexpr uint32_t OBSERVER_ARMED     = 1;
constexpr float    NEAR_SQUARED       = 1562500.0f;  // 1250 units
constexpr float    MIDDLE_SQUARED     = 4000000.0f;  // 2000 units
constexpr float    SCORE_NEAR         = 1.0f;
constexpr float    SCORE_MIDDLE       = 0.5f;
constexpr float    SCORE_FAR          = 0.25f;
// One watched agent outweighs 99 near ones, so its team normally leads the ranking.
constexpr float    SCORE_WATCHED      = 100.0f;

CharCliObserver& Observer() {
    return CharCliGetContext()->observer;
}

bool IsPlayerClass(uint32_t classId) {
    return (classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE;
}

// Agents outside the player class count too when one of the three flags is set.
bool CountsAsTeamMember(const CharCliAgent* r) {
    return IsPlayerClass(r->m_class) ||
           (r->m_flags & (CHAR_AGENT_TEAM_A | CHAR_AGENT_TEAM_B | CHAR_AGENT_DISPLAYED));
}

// Needs the teams sorted by token; null when the token is not among them.
CharCliTeamScore* FindTeam(TArray<CharCliTeamScore>& teams, uint32_t token) {
    auto* at = std::lower_bound(teams.begin(), teams.end(), token,
                                [](const CharCliTeamScore& t, uint32_t k) { return t.token < k; });
    return at != teams.end() && at->token == token ? at : nullptr;
}

void CollectTeams(CharCliContext* c) {
    TArray<CharCliTeamScore>& teams = c->observer.teamScores;
    // The list is rebuilt on every update, so a team drops out once none of its players has a
    // valid agent.
    teams.SetCount(0);
    for (const CharCliPlayer& player : c->playerArray) {
        if (!player.agentId || !AgentIsValid(player.agentId))
            continue;
        const uint32_t token = AgentGetTeamToken(player.agentId);
        if (!token || FindTeam(teams, token))
            continue;
        // Inserting at the lower bound keeps the list sorted and free of duplicates while it
        // grows: tokens 7, 3, 7 give 3, 7.
        auto* at = std::lower_bound(teams.begin(), teams.end(), token,
                                    [](const CharCliTeamScore& t, uint32_t k) { return t.token < k; });
        teams.Insert(uint32_t(at - teams.begin()), {0.0f, token});
    }
}

// The watched spot; false when nothing (or nothing that still exists) is
// watched.
bool WatchedSpot(const CharCliObserver& o, Vec2* spot) {
    if (o.observedAgent && AgentIsValid(o.observedAgent)) {
        AgentGetPosition(spot, o.observedAgent);
        return true;
    }
    CharCliMarker marker;
    // The marker is looked up again on every update, because it may have been freed or moved since
    // it was followed.
    if (o.observedMarker && CharCliMarkerGet(o.observedMarker, &marker)) {
        *spot = {marker.x, marker.y};
        return true;
    }
    return false;
}

void Score(CharCliContext* c, const Vec2& spot) {
    CharCliObserver& o        = c->observer;
    const AgentId    selected = AvSelectGetManualTarget();
    for (CharCliAgent* r : c->agentList) {
        if (!CountsAsTeamMember(r) || !AgentIsValid(r->m_agent))
            continue;
        CharCliTeamScore* team = FindTeam(o.teamScores, AgentGetTeamToken(r->m_agent));
        // Teams come from the players alone, so an agent whose token no listed player shares adds
        // nothing.
        if (!team)
            continue;
        // An agent that is both watched and selected counts once; two different ones on the same
        // team bring it 200.
        if (r->m_agent == o.observedAgent || (selected && r->m_agent == selected)) {
            team->score += SCORE_WATCHED;
            continue;
        }
        Vec2 at;
        AgentGetPosition(&at, r->m_agent);
        const float dx = at.x - spot.x, dy = at.y - spot.y;
        // Squared distances spare the square root: dx 900 and dy 1200 give 2250000, between the
        // two limits, so the agent adds 0.5.
        const float d2 = dx * dx + dy * dy;
        team->score += d2 <= NEAR_SQUARED ? SCORE_NEAR : d2 <= MIDDLE_SQUARED ? SCORE_MIDDLE : SCORE_FAR;
    }
}

void BroadcastRanking(TArray<CharCliTeamScore>& teams) {
    // Equal scores keep their token order.
    std::stable_sort(teams.begin(), teams.end(),
                     [](const CharCliTeamScore& a, const CharCliTeamScore& b) { return a.score > b.score; });
    TArray<uint32_t> tokens(32);
    for (const CharCliTeamScore& t : teams)
        tokens.Add(t.token);
    // The list points into the local token array, so a receiver must copy what it wants to keep.
    const CharUiList list{tokens.Count(), reinterpret_cast<uintptr_t>(tokens.Ptr())};
    FrameBroadcastMsg(CHAR_UI_OBSERVER_RANKING, reinterpret_cast<uintptr_t>(&list), 0);
    // Back to the token order the record keeps between updates.
    std::sort(teams.begin(), teams.end(),
              [](const CharCliTeamScore& a, const CharCliTeamScore& b) { return a.token < b.token; });
}

void Schedule(CharCliObserver& o) {
    // The armed bit decides and the queue follows it; change the bit and the due time first, then
    // call this.
    if (o.timerBits & OBSERVER_ARMED)
        AgentTimerSet(&o, o.timerDue);
    else
        AgentTimerRemove(&o);
}

void Fire(CAgentTimer* timer) {
    // The cast holds because only the CharCliObserver constructor passes this callback to a timer.
    auto& o = *static_cast<CharCliObserver*>(timer);
    ASSERTMSG(o.IsLinked(), "IsLinked()");
    const uint32_t now = o.GetTargetMs();
    // A clock set by the server moves the queue's times, not the record's.
    if ((o.timerBits & OBSERVER_ARMED) && o.timerDue != now)
        o.timerDue = now;
    if (o.timerBits & OBSERVER_ARMED) {
        // The bit is cleared before the update, which sets it again only if there is still
        // something to watch. Otherwise it stays clear and Schedule takes the timer off the queue.
        o.timerBits &= ~OBSERVER_ARMED;
        CharCliObserverUpdate();
    }
    Schedule(o);
    // The signed difference survives the clock's wrap: from 0xFFFFFFF0 to 0x1378 it is 5000.
    ASSERTMSG(!o.IsLinked() || int32_t(o.GetTargetMs() - now) >= 0,
              "!IsLinked() || ((int)(GetTargetMs() - currTime) >= 0)");
}

} // namespace

CharCliObserver::CharCliObserver() : CAgentTimer(0, Fire) {}

CharCliObserver::~CharCliObserver() {
    // The queue must not keep a pointer to a record that is going away.
    AgentTimerRemove(this);
}

void CharCliObserverFollowAgent(AgentId agent) {
    CharCliObserver& o = Observer();
    o.observedAgent    = agent;
    o.observedMarker   = 0;
    AvSetControlledAgent(agent);
    CharCliObserverUpdate();
}

bool CharCliObserverFollowMarker(uint32_t markerId) {
    CharCliMarker marker;
    if (!CharCliMarkerGet(markerId, &marker))
        return false;
    CharCliObserver& o = Observer();
    o.observedAgent    = 0;
    o.observedMarker   = markerId;
    AvFollowMarker(markerId);
    CharCliObserverUpdate();
    return true;
}

void CharCliObserverUpdate() {
    CharCliContext*  c = CharCliGetContext();
    CharCliObserver& o = c->observer;
    CollectTeams(c);
    Vec2 spot;
    // With no spot the new team list stays, all scores 0, but nothing is broadcast or armed.
    if (!WatchedSpot(o, &spot))
        return;
    for (CharCliTeamScore& t : o.teamScores)
        t.score = 0.0f;
    Score(c, spot);
    BroadcastRanking(o.teamScores);
    o.timerBits |= OBSERVER_ARMED;
    o.timerDue = AgentGetSyncTime() + CHAR_OBSERVER_UPDATE_MS;
    Schedule(o);
}

AgentId  CharCliObserverGetAgent() { return Observer().observedAgent; }
uint32_t CharCliObserverGetMarker() { return Observer().observedMarker; }

// The agent view's focus is not touched here.
void CharCliObserverReset() {
    CharCliObserver& o = Observer();
    o.teamScores.SetCount(0);
    o.timerBits      = 0;
    o.timerDue       = 0;
    o.observedAgent  = 0;
    o.observedMarker = 0;
    AgentTimerRemove(&o);
}
