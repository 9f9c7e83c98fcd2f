// The game server's agent messages: the rows registered on the game protocol
// and their handlers. A handler checks everything it would hand on before it
// touches either world; a message it cannot apply is dropped with one line.
#include <bit>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgentInt.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

// The ids must stay contiguous, because MSG_FIRST and MSG_LAST bound both the table of rows and
// the range check in AgentMsgDispatch.
enum : uint32_t {
    MSG_TIME          = 0x1E,
    MSG_CLOCK_SET     = 0x1F,
    MSG_CREATE        = 0x20,
    MSG_DESTROY       = 0x21,
    MSG_VALUE         = 0x22,
    MSG_POSITION      = 0x23,
    MSG_CLASS_DATA    = 0x24,
    MSG_FACING        = 0x25,
    MSG_FLAGS         = 0x26,
    MSG_MAX_SPEED     = 0x27,
    MSG_STOP          = 0x28,
    MSG_MOVE          = 0x29,
    MSG_MOVE_TO_AGENT = 0x2A,
    MSG_MOVE_SPEED    = 0x2B,
    MSG_TELEPORT      = 0x2C,
    MSG_STOP_TURNING  = 0x2D,
    MSG_TURN          = 0x2E,
    MSG_TEAM_TOKEN    = 0x2F,
    MSG_FIRST         = MSG_TIME,
    MSG_LAST          = MSG_TEAM_TOKEN,
};

// The decoded record, read slot by slot.
class Slots {
public:
    // Keeps a pointer and no copy, so the record must outlive this object.
    explicit Slots(const void* msg) : m_bytes(static_cast<const uint8_t*>(msg)) {}
    // Slots are four bytes wide and slot 0 holds the message id. Copying the bytes avoids any
    // demand on the record's alignment. The slot must lie within the record, as it is not checked
    // here.
    uint32_t U(uint32_t slot) const {
        uint32_t v;
        std::memcpy(&v, m_bytes + 4 * slot, 4);
        return v;
    }
    float     F(uint32_t slot) const { return std::bit_cast<float>(U(slot)); }
    Vec2      V(uint32_t slot) const { return {F(slot), F(slot + 1)}; }
    // A point takes three slots, x, y and plane, so the field after P(5) starts at slot 8. The
    // hint is not part of the message and starts out null.
    PathPoint P(uint32_t slot) const { return {V(slot), U(slot + 2), nullptr}; }

private:
    const uint8_t* m_bytes;
};

struct Pair {
    CAgent* sync;
    CAgent* client;
};

// Both copies of an agent that is in the world, or a refusal.
bool FindPair(AgentContext* context, uint32_t msgId, AgentId id, Pair* out) {
    // The refusal names the limit in place of the id received. This test comes before the lookups,
    // so they see only ids in range.
    if (id >= AGENT_ID_LIMIT) {
        AgentMsgRefuse(context, AGENT_ID_LIMIT, msgId, "id at or above the limit");
        return false;
    }
    out->sync   = AgentFind(context, WORLD_SYNC, id);
    out->client = AgentFind(context, WORLD_CLIENT, id);
    // Both copies must exist and be in the world, because the handlers use the two without further
    // checks.
    if (!out->sync || !out->client || !out->sync->IsInWorld() || !out->client->IsInWorld()) {
        AgentMsgRefuse(context, id, msgId, "no such agent");
        return false;
    }
    return true;
}

// For a predicted agent, the handlers for facing and turning change the sync copy and leave the
// client copy as it is.
bool Predicted(AgentContext* context, AgentId id) {
    return HistoryIsPredicted(context, id);
}

// The slot numbers follow the layout of the create message, where a vector takes two slots and a
// point three. Moving one field shifts those after it.
AgentCreateParams CreateFrom(const Slots& m) {
    AgentCreateParams p{};
    p.id             = m.U(1);
    p.classData      = m.U(2);
    p.agentDef       = m.U(3);
    p.flags          = m.U(4);
    p.point          = m.P(5);
    p.facing         = m.V(8);
    p.facingMode     = m.U(10);
    p.maxSpeed       = m.F(11);
    p.moveSpeed      = m.F(12);
    p.boundingRadius = m.F(13);
    p.teamToken      = m.U(14);
    p.teamRadius     = m.F(15);
    p.stopTime       = m.U(16);
    p.turnEnd        = m.U(17);
    p.pointTime      = m.U(18);
    p.detourCount    = m.U(19);
    p.velocity       = m.V(20);
    p.targetPoint    = m.P(22);
    p.targetAgent    = m.U(25);
    p.segmentPoint   = m.P(26);
    return p;
}

// Combines the raw bits, so the comparison is exact: a difference in the last bit of one value
// shows, and so does 0 against -0. It uses the point as last stored, not one carried forward to
// the present.
uint32_t PositionCheck(const CAgent* sync) {
    return std::bit_cast<uint32_t>(sync->m_point.position.x) ^ std::bit_cast<uint32_t>(sync->m_point.position.y) ^
           sync->m_point.plane ^ std::bit_cast<uint32_t>(sync->m_velocity.x) ^
           std::bit_cast<uint32_t>(sync->m_velocity.y);
}

// An infinite angle passes because it asks for an endless turn; a finite one must already be
// wrapped. The rate test also fails for a value that is not a number.
bool TurnUsable(float angle, float rate) {
    if (std::isnan(angle) || (!std::isinf(angle) && (angle < -AGENT_PI || angle > AGENT_PI)))
        return false;
    return rate > 0;
}

// The handlers of the messages that name an agent; each has both copies.
void OnAgentMessage(AgentContext* context, uint32_t msgId, const Slots& m, const Pair& a) {
    AgentId id = m.U(1);
    switch (msgId) {
    case MSG_POSITION:
        // A mismatch is just logged; neither copy is corrected here.
        if (PositionCheck(a.sync) != m.U(2) && !context->syncWarningDisabled)
            LogMsg(LOG_ERROR, "Agent %u position out of sync with server", id);
        break;
    case MSG_CLASS_DATA:
        a.sync->SetClassData(m.U(2));
        a.client->SetClassData(m.U(2));
        break;
    case MSG_FACING: {
        Vec2     d    = m.V(2);
        uint32_t mode = m.U(4);
        // A zero direction is refused because it gives no facing and could not be scaled to unit
        // length.
        if (!AgentFinite(d) || (d.x == 0 && d.y == 0) || mode & ~AGENT_FACING_MASK)
            return AgentMsgRefuse(context, id, msgId, "bad facing");
        a.sync->SetFacing(d, mode);
        if (!Predicted(context, id))
            a.client->SetFacing(d, mode);
        break;
    }
    case MSG_FLAGS:
        a.sync->SetFlags(m.U(2));
        a.client->SetFlags(m.U(2));
        break;
    case MSG_MAX_SPEED: {
        float speed = m.F(2);
        // Zero is accepted and ends a move in progress. The negated comparison rejects a value
        // that is not a number.
        if (!(speed >= 0) || !std::isfinite(speed))
            return AgentMsgRefuse(context, id, msgId, "bad max speed");
        a.sync->SetMaxSpeed(speed);
        a.client->SetMaxSpeed(speed);
        break;
    }
    case MSG_STOP:
        a.sync->Stop();
        a.client->Stop();
        break;
    case MSG_MOVE:
    case MSG_MOVE_TO_AGENT: {
        // id, target x y, target plane, the mover's current plane, target agent
        PathPoint target = m.P(2);
        if (!AgentFinite(target.position))
            return AgentMsgRefuse(context, id, msgId, "target not finite");
        // Slot 6 is read just for the message that names a target agent; 0 stands for none.
        AgentId targetAgent = msgId == MSG_MOVE_TO_AGENT ? m.U(6) : 0;
        // This handler moves the sync copy and does not touch the client copy. A plane sent as
        // 0xFFFFFFFF becomes -1, which keeps the mover's present plane.
        a.sync->MoveTo(AgentClampToWorld(context, target), targetAgent, int32_t(m.U(5)));
        break;
    }
    case MSG_MOVE_SPEED: {
        float    speed = m.F(2);
        uint32_t mode  = m.U(3);
        if (!(speed >= AGENT_MIN_MOVE_SPEED) || !(speed <= AGENT_MAX_MOVE_SPEED) || mode & ~AGENT_FACING_MASK)
            return AgentMsgRefuse(context, id, msgId, "bad move speed");
        // Takes effect with the move order that follows, or at the agent's next timer event if
        // none comes.
        a.sync->SetMoveSpeed(speed, mode);
        break;
    }
    case MSG_TELEPORT: {
        PathPoint to = m.P(2);
        if (!AgentFinite(to.position))
            return AgentMsgRefuse(context, id, msgId, "position not finite");
        to = AgentClampToWorld(context, to);
        // The old history goes first, because Teleport records a movement change of its own.
        HistoryClearState(context, id);
        a.sync->Teleport(to);
        a.client->Teleport(to);
        break;
    }
    case MSG_STOP_TURNING:
        a.sync->StopTurning();
        if (!Predicted(context, id))
            a.client->StopTurning();
        break;
    case MSG_TURN: {
        float angle = m.F(2), rate = m.F(3);
        if (!TurnUsable(angle, rate))
            return AgentMsgRefuse(context, id, msgId, "bad turn");
        // An infinite rate passes TurnUsable and is brought down to the maximum here. The test
        // must stay ahead of this line, since fmax would turn a value that is not a number into
        // the minimum.
        rate = std::fmin(std::fmax(rate, AGENT_MIN_ROTATION), AGENT_MAX_ROTATION);
        a.sync->Turn(angle, rate);
        if (!Predicted(context, id))
            a.client->Turn(angle, rate);
        break;
    }
    case MSG_TEAM_TOKEN:
        a.sync->SetTeamToken(m.U(2));
        a.client->SetTeamToken(m.U(2));
        break;
    default:
        break;
    }
}

// Has room for one row per id from MSG_FIRST to MSG_LAST, so the schema must not list more rows
// than that.
MsgRecvRow s_recvRows[MSG_LAST - MSG_FIRST + 1];

} // namespace

// Decides whether a line may be logged for this key and reason, and on true reports how many were
// held back since the last one. On false, unlogged is not written, so the caller must not read it.
bool AgentLogDue(AgentContext* context, uint32_t key, const char* reason, uint32_t* unlogged) {
    uint32_t      now   = context->refuseClock ? context->refuseClock() : TimeGetMs();
    AgentRefusal* entry = nullptr;
    for (uint32_t i = 0; i < context->refusalCount && !entry; ++i) {
        AgentRefusal& r = context->refusals[i];
        if (r.msgId == key && r.reason == reason)
            entry = &r;
    }
    if (entry) {
        // The interval runs from the last line logged, not from the last one held back, so a
        // steady stream still gets a line each interval. The unsigned difference stays right when
        // the clock wraps.
        if (now - entry->loggedMs < AGENT_REFUSE_LOG_MS) {
            ++entry->unlogged;
            return false;
        }
        *unlogged       = entry->unlogged;
        entry->loggedMs = now;
        entry->unlogged = 0;
        return true;
    }
    // A full table gives up the reason logged longest ago.
    if (context->refusalCount < AGENT_REFUSALS) {
        entry = &context->refusals[context->refusalCount++];
    } else {
        entry = &context->refusals[0];
        for (AgentRefusal& r : context->refusals) {
            // Compares ages, not times, so the oldest entry is found even across a clock wrap. The
            // count held back for the replaced reason is lost.
            if (now - r.loggedMs > now - entry->loggedMs)
                entry = &r;
        }
    }
    *entry    = {key, reason, now, 0};
    *unlogged = 0;
    return true;
}

void AgentMsgRefuse(AgentContext* context, AgentId id, uint32_t msgId, const char* reason) {
    uint32_t unlogged;
    if (!AgentLogDue(context, msgId, reason, &unlogged))
        return;
    if (unlogged)
        LogMsg(LOG_ERROR, "Agent %u: message 0x%02X dropped (%s); %u more since the last line", id, msgId, reason,
               unlogged);
    else
        LogMsg(LOG_ERROR, "Agent %u: message 0x%02X dropped (%s)", id, msgId, reason);
}

// Messages that need no pair of copies are handled in the first switch; the others go through
// FindPair. The result is 1 even for a message that is refused.
uint32_t AgentMsgDispatch(const void* msg, void* /*param*/) {
    AgentContext* context = AgentContextGet();
    Slots    m(msg);
    uint32_t msgId = m.U(0);
    switch (msgId) {
    case MSG_TIME:
        AgentMsgTime(m.U(1));
        return 1;
    case MSG_CLOCK_SET:
        AgentMsgClockSet(m.U(1));
        return 1;
    case MSG_CREATE:
        AgentMsgCreate(CreateFrom(m));
        return 1;
    case MSG_DESTROY:
        AgentMsgDestroy(m.U(1));
        return 1;
    case MSG_VALUE: {
        AgentId id = m.U(1);
        // An id of 0 clears the agents instead of naming one. For other ids the lookup comes
        // first, because AgentNotifyPost asserts that its target exists.
        if (!id) {
            AgentClearAll(0);
        } else if (AgentFind(context, WORLD_SYNC, id)) {
            AgentNotifyPost(context, AGENT_NOTIFY_VALUE, id, id, m.U(2));
        }
        AgentNotifyDeliver(context);
        return 1;
    }
    default:
        break;
    }
    if (msgId < MSG_FIRST || msgId > MSG_LAST) {
        AgentMsgRefuse(context, 0, msgId, "not an agent message");
        return 1;
    }
    Pair pair;
    if (FindPair(context, msgId, m.U(1), &pair))
        OnAgentMessage(context, msgId, m, pair);
    // Delivery waits until the handler is done, so a client's function sees both copies updated.
    // It may delete agents, so the pair must not be used after this call.
    AgentNotifyDeliver(context);
    return 1;
}

// Each row takes its format and count from the schema and shares one handler, which tells the
// messages apart by the id in slot 0.
void AgentRegisterMessages(uint32_t protocol) {
    for (uint32_t i = 0; i < g_msgGameAgentMovementRecvCount; ++i) {
        const MsgSendRow& row = g_msgGameAgentMovementRecv[i];
        s_recvRows[i]         = {row.format, row.count, AgentMsgDispatch};
    }
    MsgChannelRegister(protocol, nullptr, g_msgGameAgentMovementSend, g_msgGameAgentMovementSendCount, s_recvRows,
                       g_msgGameAgentMovementRecvCount);
}
