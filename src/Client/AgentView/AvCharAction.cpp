/*
 * Plays the actions of character views in the order they were queued. AvCharQueueAction and its
 * siblings put an action both in its view's queue and in one global list; PumpActions later lets
 * ProcessActions pass the queue's head to HandleAction. That carries the action out and frees it,
 * hands it to an attack or cast method, or moves it to the sideline queue to wait for a trigger.
 * Deferred calls live only in the global list and run once nothing older is ahead of them there.
 */
#include "Client/AgentView/AvCharAction.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Pool.h"
#include "Client/AgentView/AvCharBarDraw.h"
#include "Client/AgentView/AvCharEventStandIn.h"
#include "Client/AgentView/AvCharStandIn.h"
#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvItem.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvSteps.h"
#include "Client/AgentView/AvTrigger.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Const/ConstSkill.h"
#include "Engine/Frame/Frame.h"

using IAgentView::ActionChar;
using IAgentView::CTrigger;

namespace {

constexpr char ACTION_TYPE_NAME[] = "IAgentView::ActionChar";

// Flags by code; 0xFF marks the codes no view plays.
constexpr uint8_t s_actionFlags[CHAR_ACTIONS] = {
    0x5, 0x2, 0,    0x8, 0xFF, 0,   0,   0,   0,   0,    0xFF, 0x1, 0, 0,
    0xFF, 0, 0xFF, 0x5, 0x2,  0,   0,   0x8, 0x1, 0,    0,    0x8, 0xFF, 0};

// State shared by all views. The list runs in order of creation through sequenceLink; bindAgent 0
// means no binding, and a castTimeOverride of INFINITY means no override.
struct ActionStatics {
    BlockPool              pool{};
    TList<ActionChar>      list{offsetof(ActionChar, sequenceLink)};
    uint32_t               bindCode  = 0;
    AgentId                bindAgent = 0;
    uint32_t               nextAttackFlag = 0;
    float                  castTimeOverride = INFINITY;
    bool                   runningDeferred = false;
};

ActionStatics& Acts() {
    static ActionStatics s_acts;
    return s_acts;
}

ActionChar* NewAction(uint32_t code, AgentId agent) {
    void* block = BlockPoolAlloc(&Acts().pool, sizeof(ActionChar), ACTION_TYPE_NAME);
    auto* a     = new (block) ActionChar();  // value-initialised: its list member's constructor is explicit
    a->code     = code;
    a->agent    = agent;
    a->time     = float(AvTriggerGetClock());
    Acts().list.InsertTail(a);
    return a;
}

// The block was built with placement new, so the destructor is called by hand before the pool
// takes it back. Callers unlink the action first.
void DeleteAction(ActionChar* a) {
    a->~ActionChar();
    BlockPoolFree(&Acts().pool, a);
}

// Deferred calls that reached the head of the global list run now; one that
// queues more actions waits behind them.
void RunDeferred() {
    ActionStatics& s = Acts();
    // A deferred function may free an action, which calls RunDeferred again; the inner call
    // returns here and the outer loop carries on.
    if (s.runningDeferred)
        return;
    s.runningDeferred = true;
    while (ActionChar* head = s.list.Head()) {
        if (head->code != CHAR_ACTION_DEFERRED_CALL)
            break;
        // The pointer is copied out because the action is gone before the call. Unlinking first
        // also means the function no longer finds its own entry in the list.
        void (*fn)() = head->function;
        s.list.Unlink(head);
        DeleteAction(head);
        fn();
    }
    s.runningDeferred = false;
}

bool ActionCodeDropped(uint32_t agent, uint32_t code) {
    if (AvCharActionValid(code))
        return false;
    LogMsg(LOG_ERROR, "AgentView: action code %u for agent %u dropped: no such action", code, agent);
    return true;
}

// The binding context after queuing a code: which codes effects may bind to.
void ActionBind(uint32_t code, AgentId agent) {
    // A code binds, keeps or clears. A hit for agent 7 binds 7, a cast time after it leaves that
    // alone, and a plain attack clears it. Clearing resets only bindAgent, so bindCode means
    // nothing while the agent is 0.
    ActionStatics& s = Acts();
    switch (code) {
        case CHAR_ACTION_HIT: case CHAR_ACTION_IMPACT: case CHAR_ACTION_LAUNCH: case CHAR_ACTION_SYNC:
        case CHAR_ACTION_HIT_SKILL: case CHAR_ACTION_IMPACT_SKILL: case CHAR_ACTION_SKILL_DONE:
            s.bindCode = code, s.bindAgent = agent;
            break;
        case CHAR_ACTION_ATTACK_STOP: case CHAR_ACTION_SKILL_CANCEL: case CHAR_ACTION_CAST_INTERRUPT:
        case CHAR_ACTION_CAST_TIME:
            break;
        default:
            s.bindAgent = 0;
            break;
    }
}

} // namespace

// Gives 0 for an invalid code as well as for a valid one without flags: codes 4 and 5 both give 0,
// yet only 5 passes AvCharActionValid.
uint32_t AvCharActionFlags(uint32_t code) {
    return code < CHAR_ACTIONS && s_actionFlags[code] != 0xFF ? s_actionFlags[code] : 0;
}

bool AvCharActionValid(uint32_t code) {
    return code < CHAR_ACTIONS && s_actionFlags[code] != 0xFF;
}

// ---- The queue of a view ----

ActionChar* CAvChar::QueueAction(uint32_t code) {
    // The caller fills the parameters after this returns, which works because nothing is handled
    // until the view is pumped or flushed.
    ActionChar* a = NewAction(code, m_agentId);
    m_actionQueue.InsertTail(a);
    return a;
}

void CAvChar::FreeAction(ActionChar* action) {
    // Effects still bound count as free from now on.
    action->effects.ListUnlinkAll();
    // The action may be in the queue or on the sideline, with or without a trigger, so all three
    // links are released before the block is freed.
    action->queueLink.Unlink();
    action->triggerLink.Unlink();
    action->sequenceLink.Unlink();
    DeleteAction(action);
    // The freed action may have been the last one ahead of a deferred call. That function runs
    // inside this call, so the queues may have changed on return.
    RunDeferred();
}

void CAvChar::SidelineForTrigger(ActionChar* action, uint32_t type) {
    // A pending trigger of the same type is shared, so several actions can wait for one moment.
    CTrigger* t = FindPendingTrigger(type);
    if (!t)
        t = AddTrigger(type, 0, 0);
    AttachAction(t, action);
    EnterCombatStance();
    ASSERTMSG(action->queueLink.IsLinked(), "action->queueLink.IsLinked()");
    // This also takes the action off m_actionQueue. ProcessActions relies on that, or it would
    // meet the same head again.
    m_actionSidelineQueue.InsertTail(action);
    m_anim.animFlags |= CHAR_ANIM_QUEUE_BLOCKED;
}

void CAvChar::SidelineForImpact(ActionChar* action) {
    SidelineForTrigger(action, CHAR_TRIGGER_IMPACT);
}

// Runs a pending death first, then waits while the queue is blocked, and otherwise handles the
// queue, firing triggers early when its head is too old.
void CAvChar::PumpActions() {
    const float now = float(AvTriggerGetClock());
    if (m_charFlags & CHAR_VIEW_DEATH_PENDING) {
        m_anim.animFlags &= ~CHAR_ANIM_QUEUE_BLOCKED;
        // Cleared before the work below, so the death is played once.
        m_charFlags &= ~CHAR_VIEW_DEATH_PENDING;
        LeaveCombatStance(false);
        m_charFlags |= CHAR_VIEW_DEAD;
        AvViewApplyHighlights(this);
        // Flushed before the dying animation starts, since handling the leftover actions can
        // itself start animations.
        FlushAll();
        SetGroundAlign(true);
        PlayAnimKind(CHAR_KIND_DYING);
        // The death shown brings out what the character dropped.
        AvItemSpawnDropsOf(m_agentId);
        AvViewNameTagChanged(m_flags, m_flags, true);
        return;
    }
    ActionChar* head = m_actionQueue.Head();
    if (!head)
        return;
    if (Blocked()) {
        // A blocked queue is left alone until its head has waited longer than
        // CHAR_ACTION_CONGESTION; then the block is lifted by force, so a trigger that never comes
        // cannot stall the view for good.
        if (now - head->time <= CHAR_ACTION_CONGESTION)
            return;
        LogMsg(LOG_ERROR, "ActionChar queue congestion");
        m_anim.animFlags &= ~CHAR_ANIM_QUEUE_BLOCKED;
    }
    if (now - head->time < CHAR_ACTION_CATCH_UP) {
        ProcessActions();
        return;
    }
    // Far behind: the moments waited for come now, until the queue is fresh.
    while ((head = m_actionQueue.Head()) && now - head->time >= CHAR_ACTION_CAUGHT_UP) {
        const bool fired = m_triggerList.Head() != nullptr;
        // The tail is noted beforehand, so triggers added while firing wait for the next round,
        // and the next one is read before firing because t may be gone afterwards.
        for (CTrigger *t = m_triggerList.Head(), *last = m_triggerList.Tail(); t;) {
            CTrigger* next = t == last ? nullptr : m_triggerList.Next(t);
            AvTriggerFire(t);
            t = next;
        }
        // False means the batch limit was reached; the remaining actions wait for a later pump.
        if (!ProcessActions())
            return;
        if (!fired && m_actionQueue.Head() == head)
            return;  // nothing left to move it: the congestion rule will
    }
}

// The first loop handles heads until something blocks the queue. The second then sidelines the
// heads whose flags let them wait beside the blocking action, stopping at the first that may not,
// so order is kept. Returns false only at the batch limit.
bool CAvChar::ProcessActions() {
    uint32_t handled = 0;
    while (ActionChar* head = m_actionQueue.Head()) {
        if (Blocked())
            break;
        // Tested before counting, so exactly CHAR_ACTION_BATCH actions are handled and the next
        // one stays queued.
        if (handled == CHAR_ACTION_BATCH) {
            LogMsg(LOG_ERROR, "AgentView: agent %u handled %u actions in one frame; the rest wait", m_agentId,
                   handled);
            return false;
        }
        ++handled;
        HandleAction(head);
    }
    while (ActionChar* head = m_actionQueue.Head()) {
        if (!Blocked())
            break;
        const uint32_t f = AvCharActionFlags(head->code);
        if (f & CHAR_ACTION_FLAG_SIDELINE)
            SidelineForTrigger(head, f & CHAR_ACTION_FLAG_TO_HIT ? CHAR_TRIGGER_HIT : CHAR_TRIGGER_ACTION_END);
        else if (f & CHAR_ACTION_FLAG_SIDELINE_IMPACT)
            SidelineForImpact(head);
        else
            break;
    }
    return true;
}

void CAvChar::StopAttack(ActionChar* action, bool skill) {
    RemoveLinks(0, 0);
    Acts().castTimeOverride = INFINITY;
    if (m_anim.animFlags & CHAR_ANIM_ATTACK_PENDING)
        CancelFirstTrigger(CHAR_TRIGGER_ATTACK_RELEASE);
    for (uint32_t type : {CHAR_TRIGGER_HAND_EFFECT, CHAR_TRIGGER_SWING, CHAR_TRIGGER_HIT, CHAR_TRIGGER_ACTION_END,
                          CHAR_TRIGGER_IMPACT})
        CancelFirstTrigger(type);
    const uint32_t k = m_anim.animKind;
    // Only an animation that belongs to the stopped attack or skill is replaced; a flinch, for
    // example, plays on.
    if (skill ? k == CHAR_KIND_SKILL
              : k == CHAR_KIND_RAISED || (k >= CHAR_KIND_ATTACK && k <= CHAR_KIND_ATTACK_READY))
        PlayMoveOrIdle();
    (void)action;
}

// Cases that return have already freed the action, sidelined it or handed it on; cases that break
// leave it to the FreeAction at the end. A new case must do one or the other, and must not touch
// the action after freeing it.
void CAvChar::HandleAction(ActionChar* a) {
    switch (a->code) {
        case CHAR_ACTION_HIT:
        case CHAR_ACTION_HIT_SKILL:
            SidelineForTrigger(a, CHAR_TRIGGER_HIT);
            return;
        case CHAR_ACTION_LAUNCH:
        case CHAR_ACTION_SKILL_DONE:
            SidelineForTrigger(a, CHAR_TRIGGER_ACTION_END);
            return;
        case CHAR_ACTION_IMPACT:
        case CHAR_ACTION_IMPACT_SKILL:
            SidelineForImpact(a);
            return;
        case CHAR_ACTION_ATTACK_STOP:
            StopAttack(a, false);
            FreeAction(a);
            m_skillId = 0, m_streakClass = 0;
            return;
        case CHAR_ACTION_SKILL_CANCEL: {
            StopAttack(a, true);
            // Sent before m_skillId is cleared below, because the message carries it.
            BroadcastSkill(AV_UI_SKILL_CANCELLED);
            FreeAction(a);
            m_skillId = 0, m_streakClass = 0;
            return;
        }
        case CHAR_ACTION_ATTACK:
            Attack(a);
            return;
        case CHAR_ACTION_EQUIP:
            Equip(a->param[0], a->param[1]);
            break;
        case CHAR_ACTION_UNEQUIP:
            Unequip(a->param[0]);
            break;
        case CHAR_ACTION_SYNC: {
            ASSERTMSG(a->sequenceLink.IsLinked(), "action->sequenceLink.IsLinked()");
            m_actionSidelineQueue.InsertTail(a);
            // A sync waits on the outside: it must not hold deferred calls back.
            a->sequenceLink.Unlink();
            CTrigger* t = nullptr;
            // Syncs with the same key share one trigger, found by comparing its value with
            // param[0].
            for (CTrigger* c = m_triggerList.Head(); c && !t; c = m_triggerList.Next(c))
                if (c->m_type == CHAR_TRIGGER_SYNC && c->m_value == a->param[0])
                    t = c;
            AttachAction(t ? t : AddTrigger(CHAR_TRIGGER_SYNC, 0, a->param[0]), a);
            // Unlinking may have brought a deferred call to the head of the global list, and no
            // FreeAction follows here to run it.
            RunDeferred();
            return;
        }
        case CHAR_ACTION_AGENT_GEOMETRY:
            if (m_composite)
                CompositeSetAgentGeometry(m_composite, m_agentId);
            break;
        case CHAR_ACTION_FLINCH:
            // The range test guards the table lookup; a kind outside the table counts as nothing
            // to protect. Priority 272 gives way to the flinch, 273 does not.
            if (m_anim.animKind >= CHAR_ANIMATIONS || s_charAnimInfo[m_anim.animKind].priority < 273)
                PlayAnimKind(CHAR_KIND_FLINCH);
            break;
        case CHAR_ACTION_CAST_INTERRUPT: {
            Acts().castTimeOverride = INFINITY;
            if (m_anim.animFlags & CHAR_ANIM_CAST_PENDING)
                CancelFirstTrigger(CHAR_TRIGGER_CAST_RELEASE);
            CancelFirstTrigger(CHAR_TRIGGER_ACTION_END);
            if (m_anim.animFlags & CHAR_ANIM_CASTING)
                PlayMoveOrIdle();
            BroadcastSkill(AV_UI_SKILL_CANCELLED);
            FreeAction(a);
            m_skillId = 0, m_streakClass = 0;
            return;
        }
        case CHAR_ACTION_CAST_TIME:
            // The word holds the bits of a float. It stays until a cast takes it or a stop or
            // interrupt resets it.
            Acts().castTimeOverride = std::bit_cast<float>(a->param[0]);
            break;
        case CHAR_ACTION_PICK_UP: {
            if (m_anim.animKind >= CHAR_ANIMATIONS || s_charAnimInfo[m_anim.animKind].priority < 0x50)
                PlayAnimKind(CHAR_KIND_PICK_UP);
            float t = AvModelGetSequenceTrigger(m_model, m_anim.seqIndex, 1);
            // An infinite time counts as 0, so the pick-up trigger is still added.
            if (std::isinf(t))
                t = 0;
            // Scaled by playback rate: a trigger at 0.6 in a sequence played at rate 2 comes after
            // 0.3.
            AddTrigger(CHAR_TRIGGER_PICK_UP, t / m_anim.animRate, 0);
            break;
        }
        case CHAR_ACTION_ATTACK_SKILL:
            AttackSkill(a);
            return;
        case CHAR_ACTION_CAST:
            CastSkill(a);
            return;
        case CHAR_ACTION_EMOTE:
        case CHAR_ACTION_CLASS_EMOTE:
        case CHAR_ACTION_EMOTE_EFFECT:
        case CHAR_ACTION_EMOTE_EFFECT_ALT:
            // Shown by their own module once it exists; the queue moves on.
            break;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'action->code'");
            break;
    }
    FreeAction(a);
}

void CAvChar::DropActionsAndTriggers() {
    // The head is read anew each time, since freeing an action can run deferred calls that change
    // the lists.
    while (ActionChar* a = m_actionSidelineQueue.Head())
        FreeAction(a);
    while (ActionChar* a = m_actionQueue.Head())
        FreeAction(a);
    while (CTrigger* t = m_triggerList.Head())
        AvTriggerCancel(t);
}

void CAvChar::BroadcastSkill(uint32_t msg) const {
    // The array lives only for this call, so a receiver must copy what it wants to keep.
    const uintptr_t words[] = {m_agentId, m_skillId};
    FrameBroadcastMsg(msg, uintptr_t(words), 0);
}

void CAvChar::FlushUpdates() {
    while (IAgentView::EffectChar* e = m_effectQueue.Head())
        ApplyEffect(e);
    FlushAll();
}

void CAvChar::FlushAll() {
    if (!Blocked())
        ProcessActions();
    uint32_t pass = 0;
    // Handling actions can add triggers and firing them can release more actions, so both are
    // repeated until neither is left. With a limit of 3, three rounds run before the rest is
    // dropped.
    while (m_triggerList.Head() || m_actionQueue.Head()) {
        if (pass++ == CHAR_FLUSH_PASSES) {
            LogMsg(LOG_ERROR, "AgentView: agent %u still had actions after %u flush passes; dropped", m_agentId,
                   CHAR_FLUSH_PASSES);
            break;
        }
        FireOrCancelAll();
        m_anim.animFlags &= ~CHAR_ANIM_QUEUE_BLOCKED;
        ProcessActions();
    }
    // Also covers the way out by the pass limit: whatever remains is fired or cancelled, then
    // dropped, so the three lists end empty.
    FireOrCancelAll();
    DropActionsAndTriggers();
    ASSERTMSG(!m_actionQueue.Head(), "!m_actionQueue.Head()");
    ASSERTMSG(!m_actionSidelineQueue.Head(), "!m_actionSidelineQueue.Head()");
    ASSERTMSG(!m_triggerList.Head(), "!m_triggerList.Head()");
}

// ---- Entries ----

void AvCharQueueAction(uint32_t agent, uint32_t code, std::initializer_list<uint32_t> args) {
    AvCharStandInReportArgs("AvCharQueueAction", agent, code, args);
    if (ActionCodeDropped(agent, code))
        return;
    // Skill ids come from the server: one past the table would read beyond it.
    const uint32_t skillWord = code == CHAR_ACTION_ATTACK_SKILL || code == CHAR_ACTION_CAST ? 1 : UINT32_MAX;
    // For codes without a skill word the index is UINT32_MAX, which fails the size test, so the
    // list is not read.
    if (skillWord < args.size() && args.begin()[skillWord] >= CONST_SKILLS) {
        LogMsg(LOG_ERROR, "AgentView: skill %u for agent %u refused: no such skill", args.begin()[skillWord], agent);
        return;
    }
    CAvChar* view = AvCharFind(agent);
    if (!view)
        return;
    ActionChar* a = view->QueueAction(code);
    uint32_t    i = 0;
    for (uint32_t w : args) {
        // The attack skill's skill is its third word; its second stays 0,
        // and the words after the skill follow it (a word more would have
        // taken the checked skill's place).
        const uint32_t slot = code == CHAR_ACTION_ATTACK_SKILL && i >= 1 ? i + 1 : i;
        // For an attack skill, the words 5, 40, 9 land in param[0], param[2] and param[3]. Words
        // beyond the six slots are ignored.
        if (slot < 6)
            a->param[slot] = w;
        ++i;
    }
    ActionStatics& s = Acts();
    if (code == CHAR_ACTION_ATTACK || code == CHAR_ACTION_ATTACK_SKILL) {
        // Written after the loop, so it replaces any caller's word in this slot. The mark serves
        // one attack and is then cleared.
        a->param[3]      = s.nextAttackFlag;
        s.nextAttackFlag = 0;
    }
    ActionBind(code, agent);
}

void AvCharMarkNextAction(uint32_t agent) {
    const uint32_t words[] = {agent};
    AvCharStandInReport("AvCharMarkNextAction", 1, words);
    if (AvCharFind(agent))
        Acts().nextAttackFlag = 1;
}

// Fills all six words of a launch itself; the floats are stored as their bits and must be read
// back with bit_cast.
void AvCharQueueProjectile(uint32_t agent, uint32_t target, float flightTime, uint32_t effectRow, float x, float y,
                           uint32_t plane) {
    CAvChar* view = AvCharFind(agent);
    if (!view)
        return;
    ActionChar* a = view->QueueAction(CHAR_ACTION_LAUNCH);
    a->param[0]   = target;
    a->param[1]   = std::bit_cast<uint32_t>(flightTime);
    a->param[2]   = effectRow;
    a->param[3]   = std::bit_cast<uint32_t>(x);
    a->param[4]   = std::bit_cast<uint32_t>(y);
    a->param[5]   = plane;
    ActionBind(CHAR_ACTION_LAUNCH, agent);
}

void AvCharCallback(uint32_t agent, uint32_t key, uint32_t data) {
    CAvChar* view = AvCharFind(agent);
    if (!view)
        return;
    ActionChar* a = view->QueueAction(CHAR_ACTION_SYNC);
    // HandleAction matches this key against the value of pending sync triggers.
    a->param[0]   = key;
    a->param[1]   = data;
    ActionBind(CHAR_ACTION_SYNC, agent);
}

// Calls at once only if the global list is empty; otherwise the call waits behind everything now
// in it, other deferred calls included. It has no view, hence agent 0.
void AvCharRunAfterActions(AvCharDeferredFn function) {
    if (!Acts().list.Head()) {
        function();
        return;
    }
    ActionChar* a = NewAction(CHAR_ACTION_DEFERRED_CALL, 0);
    a->function   = function;
}

// Counts deferred calls too, but not syncs already waiting on their trigger, which have left the
// global list.
uint32_t AvCharActionCount() {
    uint32_t n = 0;
    for (ActionChar* a = Acts().list.Head(); a; a = Acts().list.Next(a))
        ++n;
    return n;
}

void AvCharActionBinding(uint32_t* code, AgentId* agent) {
    *code  = Acts().bindCode;
    *agent = Acts().bindAgent;
}

float AvCharCastTimeOverride() {
    return Acts().castTimeOverride;
}

// Reading also resets the override, so it applies to one cast; AvCharCastTimeOverride only looks.
float AvCharTakeCastTimeOverride() {
    const float t = Acts().castTimeOverride;
    Acts().castTimeOverride = INFINITY;
    return t;
}

// The head is the oldest entry, so it alone is tested. At clock 40 a head from 34 is stale and one
// from 35 is not; up to clock 30 nothing is.
bool AvCharActionsStale() {
    ActionChar* head = Acts().list.Head();
    const double now = AvTriggerGetClock();
    return head && now > 30 && now - double(head->time) > 5;
}

// Resets the binding, the attack mark and the override, but leaves the list and the pool as they
// are.
void AvCharStaticsInit() {
    AvCharBarStaticsInit();
    ActionStatics& s = Acts();
    s.bindCode = 0, s.bindAgent = 0;
    s.nextAttackFlag   = 0;
    s.castTimeOverride = INFINITY;
}

void AvCharPoolsClear() {
    // Views free their own actions as they go; what is left are deferred calls.
    ActionStatics& s = Acts();
    for (ActionChar* a = s.list.Head(); a;) {
        // Read before the action can be deleted. The deferred calls removed here are dropped
        // without being run.
        ActionChar* next = s.list.Next(a);
        if (a->code == CHAR_ACTION_DEFERRED_CALL) {
            s.list.Unlink(a);
            DeleteAction(a);
        }
        a = next;
    }
}
