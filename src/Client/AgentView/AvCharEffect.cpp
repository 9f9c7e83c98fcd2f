#include "Client/AgentView/AvCharEffect.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Pool.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharAction.h"
#include "Client/AgentView/AvCharEventStandIn.h"
#include "Client/AgentView/AvCharStandIn.h"
#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvSteps.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Const/ConstAura.h"
#include "Client/Const/ConstEffect.h"
#include "Client/AgentView/AvTrigger.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Model/MdlApi.h"

using IAgentView::ActionChar;
using IAgentView::EffectChar;

namespace {

constexpr char     EFFECT_TYPE_NAME[]    = "IAgentView::EffectChar";
constexpr float    HIT_FLASH_SECONDS     = 0.15f;
constexpr uint32_t MODEL_EFFECT_HIT_FLASH = 8;
constexpr uint32_t KIND_FALL             = 56;
constexpr uint32_t KIND_GET_UP           = 58;

struct EffectStatics {
    BlockPool pool{};
    uint32_t  count = 0;
};

EffectStatics& Effs() {
    static EffectStatics s_effs;
    return s_effs;
}

void DeleteEffect(EffectChar* e) {
    e->~EffectChar();
    BlockPoolFree(&Effs().pool, e);
    --Effs().count;
}

} // namespace

CharKnockDownPlan CharPlanKnockDown(float T, float d56, float d58) {
    if (d56 + d58 > T) {
        const float s = T / (d56 + d58);
        d56 *= s, d58 *= s;
    }
    return {d56, d58, T - d58};
}

CharDamageShown CharDamageShow(float amount, uint32_t healthMax, uint32_t flags, uint8_t allegiance, bool own,
                               bool observer, bool sourceOwn) {
    CharDamageShown s{};
    s.shown = own || observer || sourceOwn;
    if (!s.shown)
        return s;
    s.n      = MathRound(amount * float(healthMax));
    s.colour = flags & CHAR_DAMAGE_QUIET        ? 0xff00ffff
               : observer || allegiance != 3 ? 0xffff8080
                                             : 0xffffff00;
    const bool gain = s.n >= 1 || (s.n == 0 && (flags & CHAR_DAMAGE_QUIET));
    s.takenMessage  = (observer || s.colour == 0xffff8080) && !gain;
    return s;
}

uint32_t AvCharEffectCount() {
    return Effs().count;
}

// ---- The queue of a view ----

EffectChar* CAvChar::QueueEffect(uint32_t kind) {
    void* block = BlockPoolAlloc(&Effs().pool, sizeof(EffectChar), EFFECT_TYPE_NAME);
    auto* e     = new (block) EffectChar{};
    ++Effs().count;
    e->kind  = kind;
    e->agent = m_agentId;
    m_effectQueue.InsertTail(e);
    // Bound to the action that causes it while that still waits in its view's main queue.
    uint32_t code  = 0;
    AgentId  agent = 0;
    AvCharActionBinding(&code, &agent);
    if (CAvChar* by = agent ? AvCharFind(agent) : nullptr) {
        for (ActionChar* a = by->m_actionQueue.Head(); a; a = by->m_actionQueue.Next(a)) {
            if (a->code == code) {
                if (a->effects.LinkOffset() == LINK_OFFSET_UNINIT)
                    a->effects.SetLinkOffset(offsetof(EffectChar, effectLink));
                a->effects.InsertTail(e);
                e->action = a;
                break;
            }
        }
    }
    return e;
}

void CAvChar::FreeEffect(EffectChar* e) {
    e->queueLink.Unlink();
    e->effectLink.Unlink();
    DeleteEffect(e);
}

void CAvChar::ApplyFreeEffects() {
    while (EffectChar* e = m_effectQueue.Head()) {
        if (e->action && e->effectLink.IsLinked())
            break;
        ApplyEffect(e);
    }
}

void CAvChar::ApplyEffectsThrough(EffectChar* last) {
    // A killing blow: the last damage before it, with a knock-down or a death after that damage.
    EffectChar* damage  = nullptr;
    bool        killing = false;
    for (EffectChar* e = m_effectQueue.Head(); e && e != last; e = m_effectQueue.Next(e)) {
        if (e->kind == CHAR_EFFECT_DAMAGE)
            damage = e;
        else if (e->kind == CHAR_EFFECT_KNOCKDOWN ||
                 (e->kind == CHAR_EFFECT_STATUS_QUIET && (e->p[0] & CHAR_STATUS_DEAD)))
            killing = true;
    }
    if (damage && killing)
        damage->p[4] |= CHAR_DAMAGE_KILLING_BLOW;
    while (EffectChar* e = m_effectQueue.Head()) {
        const bool end = e == last;
        ApplyEffect(e);
        if (end)
            break;
    }
    ApplyFreeEffects();
}

void CharApplyBoundEffects(ActionChar* action) {
    if (action->effects.LinkOffset() == LINK_OFFSET_UNINIT)
        return;
    while (auto* e = static_cast<EffectChar*>(action->effects.Head())) {
        CAvChar* v = e->agent ? AvCharFind(e->agent) : nullptr;
        if (!v) {
            e->queueLink.Unlink();
            e->effectLink.Unlink();
            DeleteEffect(e);
            continue;
        }
        v->ApplyEffectsThrough(e);
    }
}

void CAvChar::ApplyEffect(EffectChar* e) {
    CAvChar* attacker = e->action && e->effectLink.IsLinked() ? AvCharFind(e->action->agent) : nullptr;
    const uint32_t boundCode = attacker ? e->action->code : UINT32_MAX;
    const uint32_t boundData = attacker ? e->action->param[1] : 0;
    switch (e->kind) {
        case CHAR_EFFECT_DAMAGE: {
            const float    amount = std::bit_cast<float>(e->p[1]);
            const uint32_t flags  = e->p[4];
            if (!(flags & CHAR_DAMAGE_QUIET))
                ShowDamage(e->p[0], amount, std::bit_cast<float>(e->p[2]), e->p[3], flags & CHAR_DAMAGE_CRITICAL);
            HitFlash();
            EnterCombatStance();
            if (!attacker)
                break;
            attacker->EnterCombatStance();
            uint32_t f = flags, value = 0;
            if (boundCode == CHAR_ACTION_SKILL_DONE)
                f |= 0x40000;
            else if (boundCode == CHAR_ACTION_SYNC)
                f |= 0x80000, value = boundData;
            if (!(flags & CHAR_DAMAGE_IMPACT_SHOWN))
                attacker->OnHitTarget(m_agentId, f, value);
            break;
        }
        case CHAR_EFFECT_KNOCKDOWN:
            KnockDown(std::bit_cast<float>(e->p[0]));
            break;
        case CHAR_EFFECT_STATUS:
        case CHAR_EFFECT_STATUS_QUIET:
            ChangeStatus(e->p[0]);
            break;
        default:
            break;
    }
    FreeEffect(e);
}

void CAvChar::HitFlash() {
    if (!AvSelectionEnabled() || (m_charFlags & CHAR_VIEW_HIT_FLASH))
        return;
    m_charFlags |= CHAR_VIEW_HIT_FLASH;
    if (m_model)
        ModelAddEffect(m_model, MODEL_EFFECT_HIT_FLASH);
    AddTrigger(CHAR_TRIGGER_FLASH_END, HIT_FLASH_SECONDS, 0);
}

void CAvChar::EndHitFlash() {
    m_charFlags &= ~CHAR_VIEW_HIT_FLASH;
    if (m_model)
        ModelRemoveEffect(m_model, MODEL_EFFECT_HIT_FLASH);
}

void CAvChar::ShowDamage(AgentId source, float amount, float applied, uint32_t skill, uint32_t flags) {
    const bool     controlled = AvGetControlledAgent() == m_agentId;
    const bool     observer   = controlled && MissionCliIsObserver();
    const CAvChar* src        = source ? AvCharFind(source) : nullptr;
    const CharDamageShown s =
        CharDamageShow(amount, m_dataVisible.stat[AV_CHAR_STAT_HEALTH].max, flags, m_allegiance,
                       m_charFlags & CHAR_VIEW_OWN, observer, src && (src->m_charFlags & CHAR_VIEW_OWN));
    if (s.shown) {
        if (s.takenMessage) {
            const uintptr_t words[] = {uintptr_t(intptr_t(-s.n)), skill};
            FrameBroadcastMsg(AV_UI_DAMAGE_TAKEN, uintptr_t(words), 0);
        }
        if (m_opacity == 0) {
            if (!observer && s.colour == 0xffff8080) {
                const uintptr_t words[] = {s.colour, 1};
                FrameBroadcastMsg(AV_UI_DAMAGE_UNSEEN, uintptr_t(words), 0);
            }
        } else {
            ShowFloatingValue(s.n, source, 0);
        }
    }
    if (!(m_dataVisible.status & CHAR_STATUS_DEAD)) {
        CharStat& h = m_dataVisible.stat[AV_CHAR_STAT_HEALTH];
        h.value     = CharStatApproach(std::fmin(h.limit, h.value), applied);
    }
}

void CAvChar::OnHitTarget(AgentId target, uint32_t f, uint32_t value) {
    (void)value;  // the sound class of a synced hit, once hit sounds exist
    CAvChar* t = AvCharFind(target);
    if (!t)
        return;
    ++t->m_hitsTaken;
    if ((f & CHAR_DAMAGE_KILLING_BLOW) || (t->m_anim.animFlags & CHAR_ANIM_KNOCKED_DOWN) ||
        (t->m_charFlags & CHAR_VIEW_DEAD))
        return;
    ++t->m_flinches;
}

void CAvChar::KnockDown(float T) {
    // The server's seconds: not finite or not above 0 would give no length or negative rates.
    if (!std::isfinite(T) || !(T > 0)) {
        LogMsg(LOG_ERROR, "AgentView: knock-down of %g s for agent %u ignored", double(T), m_agentId);
        return;
    }
    if (m_anim.animKind < CHAR_ANIMATIONS && s_charAnimInfo[m_anim.animKind].priority > 513)
        return;
    uint32_t fallId = 0, upId = 0;
    int32_t  fall = SEQ_INDEX_UNDEFINED, up = SEQ_INDEX_UNDEFINED;
    if (!AnimData() || !LookupAnim(AnimData(), m_equip.animSet, KIND_FALL, &fallId, &fall) ||
        !LookupAnim(AnimData(), m_equip.animSet, KIND_GET_UP, &upId, &up)) {
        CharPlayAnim(&m_anim, m_model, KIND_GET_UP, upId, up, T, CharCliAgentGetName(m_agentId));
        return;
    }
    const float d56 = AvModelGetSequenceDuration(m_model, fall);
    const float d58 = AvModelGetSequenceDuration(m_model, up);
    if (!(d56 + d58 > 0)) {
        LogMsg(LOG_ERROR, "AgentView: knock-down sequences of agent %u last 0 s; ignored", m_agentId);
        return;
    }
    const CharKnockDownPlan plan = CharPlanKnockDown(T, d56, d58);
    if ((m_anim.animFlags & CHAR_ANIM_KNOCKED_DOWN) && (m_anim.animKind == KIND_FALL || m_anim.animKind == 57))
        CancelFirstTrigger(CHAR_TRIGGER_GET_UP);
    else
        CharPlayAnim(&m_anim, m_model, KIND_FALL, fallId, fall, plan.fall, CharCliAgentGetName(m_agentId));
    AddTrigger(CHAR_TRIGGER_GET_UP, plan.getUpAt, std::bit_cast<uint32_t>(plan.getUp));
}

void CAvChar::ChangeStatus(uint32_t s) {
    const uint32_t o = m_dataVisible.status;
    if (s == o)
        return;
    const uint32_t changed = s ^ o;
    if (m_model && (changed & CHAR_STATUS_EFFECT3)) {
        if (s & CHAR_STATUS_EFFECT3)
            ModelAddEffect(m_model, CHAR_MODEL_EFFECT_STATUS);
        else
            ModelRemoveEffect(m_model, CHAR_MODEL_EFFECT_STATUS);
    }
    if (changed & CHAR_STATUS_DEAD)
        OnDeathChange(s);
    m_dataVisible.status = s;
    if (changed & CHAR_STATUS_UI_MASK) {
        const uintptr_t words[] = {m_agentId, s & CHAR_STATUS_UI_MASK, changed & CHAR_STATUS_UI_MASK};
        FrameBroadcastMsg(AV_UI_STATUS, uintptr_t(words), 0);
    }
}

void CAvChar::OnDeathChange(uint32_t s) {
    ASSERTMSG(bool(s & CHAR_STATUS_DEAD) != bool(m_dataVisible.status & CHAR_STATUS_DEAD),
              "(status & CHAR_STATUS_DEAD) != m_dataVisible.TestStatus(CHAR_STATUS_DEAD)");
    m_dataVisible.status ^= CHAR_STATUS_DEAD;
    if (s & CHAR_STATUS_DEAD) {
        for (CharStat& st : m_dataVisible.stat)
            st.value = 0, st.valueRate = 0;
        if (m_allegiance != 1)
            AvSelectAgentRemoved(m_agentId, false);
        EndHitFlash();
        // The death animation starts with the next pump, after what the blow finished.
        m_anim.animFlags &= ~CHAR_ANIM_QUEUE_BLOCKED;
        m_charFlags |= CHAR_VIEW_DEATH_PENDING;
        return;
    }
    const CharStat& h = m_dataVisible.stat[AV_CHAR_STAT_HEALTH];
    if (std::fmin(h.limit, h.value) != 0) {
        const char16_t* name = CharCliAgentGetName(m_agentId);
        LogMsgW(LOG_ERROR, u"Health non-zero on resurrect: %s", name ? name : u"");
    }
    m_charFlags &= ~(CHAR_VIEW_DEAD | CHAR_VIEW_DEATH_PENDING);
    SetGroundAlign(false);
    AvViewApplyHighlights(this);
    PlayAnimKind(CHAR_KIND_GET_UP_DEAD);
    if (AvGetControlledAgent() == m_agentId)
        FrameBroadcastMsg(AV_UI_GOT_UP, m_agentId, 0);
    AvViewNameTagChanged(m_flags, m_flags, true);
}

// ---- Entry ----

// Why the server's words cannot make the effect, or null: a stat index
// beyond the record's two stats, an energy change of another stat, an aura
// or effect row beyond its table.
const char* CharEffectRefusal(uint32_t kind, std::initializer_list<uint32_t> args) {
    auto word = [&](uint32_t i) { return i < args.size() ? args.begin()[i] : 0; };
    switch (kind) {
        case CHAR_EFFECT_AURA:
            return word(0) >= CONST_AURAS ? "no such aura" : nullptr;
        case CHAR_EFFECT_ON_AGENT:
        case CHAR_EFFECT_AT_POINT:
            return word(1) >= CONST_EFFECTS ? "no such effect row" : nullptr;
        case CHAR_EFFECT_STAT_CHANGE:
            return word(1) >= AV_CHAR_STATS ? "no such stat" : nullptr;
        case CHAR_EFFECT_STAT_LIMIT:
        case CHAR_EFFECT_STAT_MAX:
        case CHAR_EFFECT_STAT_RATE:
            return word(0) >= AV_CHAR_STATS ? "no such stat" : nullptr;
        case CHAR_EFFECT_ENERGY_CHANGE:
            return word(0) != AV_CHAR_STAT_ENERGY ? "not the energy" : nullptr;
        default:
            return nullptr;
    }
}

void AvCharQueueSideline(uint32_t agent, uint32_t kind, std::initializer_list<uint32_t> args) {
    std::vector<uint32_t> words{agent, kind};
    words.insert(words.end(), args.begin(), args.end());
    AvCharStandInReport("AvCharQueueSideline", uint32_t(words.size()), words.data());
    if (kind >= CHAR_EFFECTS) {
        LogMsg(LOG_ERROR, "AgentView: effect kind %u for agent %u dropped: no such effect", kind, agent);
        return;
    }
    if (const char* why = CharEffectRefusal(kind, args)) {
        LogMsg(LOG_ERROR, "AgentView: effect %u for agent %u refused: %s", kind, agent, why);
        return;
    }
    // Kinds other than these are shown by their modules once those exist.
    if (kind != CHAR_EFFECT_DAMAGE && kind != CHAR_EFFECT_KNOCKDOWN)
        return;
    CAvChar* view = AvCharFind(agent);
    if (!view)
        return;
    uint32_t p[6] = {};
    uint32_t i    = 0;
    for (uint32_t w : args)
        if (i < 6)
            p[i++] = w;
    if (kind == CHAR_EFFECT_DAMAGE) {
        // {source, amount, skill, flags}: the applied change goes between amount and skill.
        float amount = std::bit_cast<float>(p[1]);
        if (!(amount <= 0)) {
            LogMsg(LOG_ERROR, "AgentView: damage %g to agent %u applied as 0", double(amount), agent);
            amount = 0;
        }
        float applied = 0;
        if (!(p[3] & CHAR_DAMAGE_QUIET) && view->m_data) {
            CharStat& h = view->m_data->stat[AV_CHAR_STAT_HEALTH];
            h.value     = CharStatApproach(std::fmin(h.limit, h.value), amount, &applied);
        }
        EffectChar* e = view->QueueEffect(kind);
        e->p[0] = p[0], e->p[1] = std::bit_cast<uint32_t>(amount), e->p[2] = std::bit_cast<uint32_t>(applied);
        e->p[3] = p[2], e->p[4] = p[3];
        return;
    }
    EffectChar* e = view->QueueEffect(kind);
    for (uint32_t k = 0; k < 6; ++k)
        e->p[k] = p[k];
}

namespace {

// The record's status, and the effect that shows it; quiet: the stats are
// zeroed only when the dead bit is newly set, and without a view the
// message goes out only when a reported bit changed.
void CharStatusEntry(uint32_t agent, uint32_t status, bool quiet) {
    CCharData*     data = AvCharDataGet(agent);
    const uint32_t old  = data->status;
    data->status        = status;
    if ((status & CHAR_STATUS_DEAD) && (!quiet || !(old & CHAR_STATUS_DEAD)))
        for (CharStat& st : data->stat)
            st.value = 0, st.valueRate = 0;
    if (CAvChar* view = AvCharFind(agent)) {
        view->QueueEffect(quiet ? CHAR_EFFECT_STATUS_QUIET : CHAR_EFFECT_STATUS)->p[0] = status;
        return;
    }
    const uint32_t changed = (status ^ old) & CHAR_STATUS_UI_MASK;
    if (!quiet || changed) {
        const uintptr_t words[] = {agent, status & CHAR_STATUS_UI_MASK, changed};
        FrameBroadcastMsg(AV_UI_STATUS, uintptr_t(words), 0);
    }
}

} // namespace

void AvCharSetStatusFlags(uint32_t agent, uint32_t flags) {
    const uint32_t words[] = {agent, flags};
    AvCharStandInReport("AvCharSetStatusFlags", 2, words);
    CharStatusEntry(agent, flags, false);
}

void AvCharUpdateStatusFlags(uint32_t agent, uint32_t flags) {
    const uint32_t words[] = {agent, flags};
    AvCharStandInReport("AvCharUpdateStatusFlags", 2, words);
    CharStatusEntry(agent, flags, true);
}
