/*
 * Brings changes to a character in two stages. An entry function such as AvCharDamage checks its
 * arguments, updates the agent's record at once and queues an effect on the agent's view, if there
 * is one. ApplyEffect later makes the same change on the view's own copy, m_dataVisible, together
 * with the sounds, numbers and ghosts that show it. An effect queued for a waiting action also
 * joins that action's list and holds back the view's queue until CharApplyBoundEffects reaches it.
 * Queues are worked off from the head, so changes show in the order they came, and applying an
 * effect frees it.
 */
#include "Client/AgentView/AvCharEffect.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <new>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Pool.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharAction.h"
#include "Client/AgentView/AvCharEventStandIn.h"
#include "Client/AgentView/AvCharGhost.h"
#include "Client/AgentView/AvCharStandIn.h"
#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvMusic.h"
#include "Client/AgentView/AvSound.h"
#include "Client/AgentView/AvSteps.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Const/ConstAura.h"
#include "Client/Const/ConstEffect.h"
#include "Client/AgentView/AvTrigger.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Text/Text.h"

using IAgentView::ActionChar;
using IAgentView::EffectChar;

namespace {

constexpr char     EFFECT_TYPE_NAME[]    = "IAgentView::EffectChar";
constexpr float    HIT_FLASH_SECONDS     = 0.15f;
constexpr uint32_t MODEL_EFFECT_HIT_FLASH = 8;
constexpr uint32_t KIND_FALL             = 56;
constexpr uint32_t KIND_GET_UP           = 58;
constexpr uint32_t CHAR_UI_SHAKE         = 0x10000073;
constexpr uint32_t CHAR_GHOST_FILE_GAIN  = 9185;
constexpr uint32_t CHAR_GHOST_FILE_LOSS  = 9182;
constexpr float    CHAR_AURA_SCALE       = 0.071428575f;  // of the body height
constexpr uint32_t CHAR_TEXT_PARAM_NUMBER = 1;
constexpr uint32_t CHAR_SPARK_NORMAL   = 0;
constexpr uint32_t CHAR_SPARK_BLOCK    = 1;
constexpr uint32_t CHAR_SPARK_CRITICAL = 2;
// The flinch kinds, standing and with status 0x4000 (idle state 0).
constexpr uint32_t KIND_FLINCH         = 53;
constexpr uint32_t KIND_FLINCH_LOWERED = 54;
constexpr uint32_t CHAR_STATUS_IDLE_ZERO = 0x4000;
// Armour slots a blow meets, one at random.
constexpr uint32_t CHAR_HIT_SLOTS[8] = {2, 2, 2, 3, 3, 4, 5, 6};

// The pool the effects are allocated from and the number now alive: QueueEffect counts up,
// DeleteEffect counts down, and AvCharEffectCount reports the number.
struct EffectStatics {
    BlockPool pool{};
    uint32_t  count = 0;
};

// A static inside the function is made on first use, so a caller does not depend on the order in
// which the program's globals are set up.
EffectStatics& Effs() {
    static EffectStatics s_effs;
    return s_effs;
}

// The effect was built by placement new in a pool block, so its destructor is called by hand
// before the block goes back. Both callers unlink it from its two lists first.
void DeleteEffect(EffectChar* e) {
    e->~EffectChar();
    BlockPoolFree(&Effs().pool, e);
    --Effs().count;
}

// A stat's new maximum: a dead character's fractions stay as they are.
void CharResize(CharStat* s, uint32_t max, bool dead) {
    // Rescaling would add the raised points to a dead character's health: fraction 0 of 100 raised
    // to 120 would become 20/120, or about 0.17. So only the maximum is stored.
    if (dead)
        s->max = max;
    else
        CharStatSetMax(s, max);
    // On map kind 0 the value is filled after any resize, for a dead character too.
    if (MissionCliGetMapKind() == 0)
        s->value = 1;
}

void CharStatGhost(AgentId agent, uint32_t fileId, uint32_t ghostFlags) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    PendingGhost* g = AvCharMakeGhost(agent, name, 0, 0, CHAR_GHOST_SCALE | CHAR_GHOST_STICK);
    g->ghostFlags   = ghostFlags;
    AvCharSubmitGhost(g);
}

// The row's ghost on the character toward target, or (atPoint) at the
// packed point {x, y, plane | duration << 16 | colour << 24}.
void CharRowGhost(CAvChar* v, const EffectChar* e, bool atPoint) {
    // The row was checked against the effect table by CharEffectRefusal before the effect was
    // queued. A row whose file is 0 shows nothing.
    const uint32_t file = AvCharEffectFile(e->p[1]);
    if (!file)
        return;
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(file, name);
    const bool controlled = AvGetControlledAgent() == v->m_agentId;
    if (!atPoint) {
        PendingGhost* g = AvCharMakeGhost(v->m_agentId, name, 0, 0, CHAR_GHOST_LINK);
        g->target       = e->p[0];
        g->modelFlags   = controlled ? 8 : 0;
        AvCharSubmitGhost(g);
        return;
    }
    // The coordinates travel as the bits of floats in integer words. A p[4] of 0x020A0003 reads as
    // plane 3, duration 10 and colour 2; AvCharQueueEffect packs it that way.
    const float   x = std::bit_cast<float>(e->p[2]), y = std::bit_cast<float>(e->p[3]);
    const PathPoint ground{{x, y}, e->p[4] & 0xFFFF, nullptr};
    PendingGhost* g = AvCharMakeGhost(v->m_agentId, name, 0, float((e->p[4] >> 16) & 0xFF), CHAR_GHOST_AT_POINT);
    // The altitude can be asked for only while a map exists; without one the ghost is put at
    // height 0.
    g->point        = {x, y, MapIsCreated() ? MapGetAltitude(ground, 5) : 0};
    g->colour       = e->p[4] >> 24;
    AvCharSubmitGhost(g);
}

// {source, stat, change, applied change, value, quiet}: the energy's bar
// moves; the health's change shows as a gain or a loss with its number.
void CharApplyStatChange(CAvChar* v, const EffectChar* e) {
    const uint32_t stat    = e->p[1];
    // The change is what was asked for and picks what is shown. The applied change is what the
    // record could take after clamping, and it is what moves the bar.
    const float    change  = std::bit_cast<float>(e->p[2]);
    const float    applied = std::bit_cast<float>(e->p[3]);
    const bool     quiet   = e->p[5] & 1;
    const AgentId  own     = AvGetControlledAgent();
    if (stat == AV_CHAR_STAT_ENERGY) {
        // A quiet energy change leaves the visible value alone but still makes its ghost.
        if (!quiet) {
            CharStat& s = v->m_dataVisible.stat[AV_CHAR_STAT_ENERGY];
            // The move starts from the lower of limit and value, which is what the bar shows: a
            // value of 0.9 under a limit of 0.6 that loses 0.2 ends at 0.4, not 0.7.
            s.value     = CharStatApproach(std::fmin(s.limit, s.value), applied);
        }
        CharStatGhost(v->m_agentId, CHAR_GHOST_FILE_GAIN, own == v->m_agentId ? 4 : 0);
        return;
    }
    // With a change of 0 the file stays 0, so there is no ghost, stance or flash, yet ShowDamage
    // still runs unless the change is quiet.
    uint32_t display = 0, file = 0;
    if (change > 0) {
        file = CHAR_GHOST_FILE_GAIN, display = 2;
    } else if (change < 0) {
        file = CHAR_GHOST_FILE_LOSS;
        v->EnterCombatStance();
        v->HitFlash();
    }
    // Without a controlled agent own is 0, which would match a source of 0, so own itself is
    // tested first.
    if (file)
        CharStatGhost(v->m_agentId, file, own && (own == v->m_agentId || own == e->p[0]) ? 4 : 0);
    if (!quiet)
        v->ShowDamage(e->p[0], change, applied, e->p[4], display);
}

// A level beyond the record's byte, from the server, would show another.
bool CharLevelValid(uint32_t agent, uint32_t level) {
    if (level > 0xFF) {
        LogMsg(LOG_ERROR, "AgentView: level %u for agent %u ignored", level, agent);
        return false;
    }
    return true;
}

void CharLevelMessage(uint32_t agent, uint32_t level) {
    // The words live on this stack frame and only their address goes into the message, so a
    // listener that needs them later must copy them.
    const uintptr_t words[] = {agent, level};
    FrameBroadcastMsg(AV_UI_LEVEL, uintptr_t(words), 0);
}

// On: the row's model linked at its own key, scaled to the body; off: the
// row's links fade out.
void CharApplyAura(CAvChar* v, uint32_t row, uint32_t on) {
    // Attaching and detaching use the same pair of link kind and row, so one aura can be taken off
    // while another row's model stays.
    if (!on) {
        v->DetachModels(CHAR_LINK_AURA, row);
        return;
    }
    const uint32_t file = ConstAuraGet(row)->file;
    if (!file)
        return;
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(file, name);
    v->AttachModel(CHAR_LINK_AURA, row, name, v->BodyHeight() * CHAR_AURA_SCALE, 3);
}

} // namespace

uint32_t CharNumberColour(uint32_t kind) {
    static constexpr uint32_t s_colours[] = {0xff0000ff, 0xffff0000, 0xfffadc46, 0xff7d6e96};
    // A kind past the table gets white instead of reading beyond the four colours.
    return kind < 4 ? s_colours[kind] : 0xffffffff;
}

// Fits the fall and the get-up into T seconds, with the get-up ending exactly at T. With T = 2 and
// lengths 1.5 and 1.0 both shrink by 0.8 to 1.2 and 0.8, and the get-up starts at 1.2. With T = 5
// they keep their lengths and it starts at 4, leaving 2.5 seconds on the ground. T and the sum of
// the lengths must be above 0, which KnockDown checks.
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
    // The amount is a signed fraction of the maximum: -0.125 of 480 gives -60.
    s.n      = MathRound(amount * float(healthMax));
    // The order of the tests matters: quiet wins over everything, then an observer or any
    // allegiance but 3 gets the second colour, and only the rest gets the third.
    s.colour = flags & CHAR_DAMAGE_QUIET        ? 0xff00ffff
               : observer || allegiance != 3 ? 0xffff8080
                                             : 0xffffff00;
    // A small loss can round to 0, as -0.001 of 400 does. That still counts as damage taken,
    // unless it is quiet, when 0 counts as a gain.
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
    // The braces zero the parameters. The caller fills p after this returns, so it must do so
    // before anything applies the queue.
    auto* e     = new (block) EffectChar{};
    ++Effs().count;
    e->kind  = kind;
    e->agent = m_agentId;
    m_effectQueue.InsertTail(e);
    // Bound to the action that causes it while that still waits in its view's main queue.
    uint32_t code  = 0;
    // When AvCharActionBinding gives no agent, or the action is no longer in its view's queue, the
    // effect stays unbound and ApplyFreeEffects may apply it as soon as it reaches the head.
    AgentId  agent = 0;
    AvCharActionBinding(&code, &agent);
    if (CAvChar* by = agent ? AvCharFind(agent) : nullptr) {
        for (ActionChar* a = by->m_actionQueue.Head(); a; a = by->m_actionQueue.Next(a)) {
            if (a->code == code) {
                // The list gets its link offset with its first effect. An action that never had
                // one keeps the unset offset, which is how CharApplyBoundEffects knows to leave
                // the list alone.
                if (a->effects.LinkOffset() == LINK_OFFSET_UNINIT)
                    a->effects.SetLinkOffset(offsetof(EffectChar, effectLink));
                a->effects.InsertTail(e);
                // Only the first waiting action with this code takes the effect, so the search
                // ends here and the effect is in one action's list at most.
                e->action = a;
                break;
            }
        }
    }
    return e;
}

void CAvChar::FreeEffect(EffectChar* e) {
    // The effect can be in the view's queue and in an action's list at once. Both links must go
    // before the block is freed, or one of the lists would lead into freed memory.
    e->queueLink.Unlink();
    e->effectLink.Unlink();
    DeleteEffect(e);
}

void CAvChar::ApplyFreeEffects() {
    while (EffectChar* e = m_effectQueue.Head()) {
        // The first effect still bound to an action stops the loop. Free effects behind it wait as
        // well, since showing them now would put them ahead of an earlier change.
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
    // The mark must be set before the loop below applies the damage, because ApplyEffect passes
    // these flags on to OnHitTarget, which then leaves out the flinch.
    if (damage && killing)
        damage->p[4] |= CHAR_DAMAGE_KILLING_BLOW;
    // Effects ahead of the last one are applied too, even those bound to other actions, so that
    // the order of the queue holds.
    while (EffectChar* e = m_effectQueue.Head()) {
        // The comparison is made beforehand, because ApplyEffect frees e.
        const bool end = e == last;
        ApplyEffect(e);
        if (end)
            break;
    }
    // Free effects that stood behind the last one have now reached the head and need not wait any
    // longer.
    ApplyFreeEffects();
}

void CharApplyBoundEffects(ActionChar* action) {
    if (action->effects.LinkOffset() == LINK_OFFSET_UNINIT)
        return;
    // The head is read afresh each time, since one call of ApplyEffectsThrough can free several
    // effects of this list.
    while (auto* e = static_cast<EffectChar*>(action->effects.Head())) {
        CAvChar* v = e->agent ? AvCharFind(e->agent) : nullptr;
        if (!v) {
            // Without a view there is no CAvChar to call FreeEffect on, so the same steps are done
            // here. The effect has to leave the list, or the loop would meet it again for ever.
            e->queueLink.Unlink();
            e->effectLink.Unlink();
            DeleteEffect(e);
            continue;
        }
        v->ApplyEffectsThrough(e);
    }
}

void CAvChar::ApplyEffect(EffectChar* e) {
    // The pointer to the action is used only while the effect is still linked in that action's
    // list; the pointer alone does not show that the action is still there. Without an attacker
    // the code is UINT32_MAX and the data 0.
    CAvChar* attacker = e->action && e->effectLink.IsLinked() ? AvCharFind(e->action->agent) : nullptr;
    const uint32_t boundCode = attacker ? e->action->code : UINT32_MAX;
    const uint32_t boundData = attacker ? e->action->param[1] : 0;
    switch (e->kind) {
        case CHAR_EFFECT_DAMAGE: {
            // The amount is 0 or below, as AvCharDamage makes sure. At -0.3 the chance of a cry is
            // 0.6 and the second of the three sounds is used; from -0.5 down it is the third.
            const float    amount = std::bit_cast<float>(e->p[1]);
            const uint32_t flags  = e->p[4];
            // Quiet damage shows no number and moves no bar, but the flash, the stance and the
            // blow itself still follow.
            if (!(flags & CHAR_DAMAGE_QUIET))
                ShowDamage(e->p[0], amount, std::bit_cast<float>(e->p[2]), e->p[3], flags & CHAR_DAMAGE_CRITICAL);
            HitFlash();
            EnterCombatStance();
            // The harder the blow, the likelier a cry, and the worse it sounds.
            if (amount != 0 && RandomFloat01() < -2 * amount)
                AvSoundPlayVoiceOnce(m_model, AV_SOUND_VOICE_PAIN + (amount > -0.25f ? 0 : amount > -0.5f ? 1 : 2),
                                     m_position, m_charFlags & CHAR_VIEW_CONTROLLED);
            // Damage that is bound to no action, or whose attacker has no view, ends here without
            // impact sound, spark or flinch.
            if (!attacker)
                break;
            attacker->EnterCombatStance();
            // A blow between the party and an outsider keeps the fight's music going.
            if (attacker->IsPartyMember() != IsPartyMember())
                AvMusicCombatHit();
            // The flags are copied so that the action can add to them: a finished skill silences
            // the weapon's sound, and a sync action takes the sound from the item value in its
            // param[1].
            uint32_t f = flags, value = 0;
            if (boundCode == CHAR_ACTION_SKILL_DONE)
                f |= CHAR_DAMAGE_NO_SOUND;
            else if (boundCode == CHAR_ACTION_SYNC)
                f |= CHAR_DAMAGE_SOUND_FROM_VALUE, value = boundData;
            // With this flag set, the hit count, sound, spark and flinch of OnHitTarget are all
            // left out.
            if (!(flags & CHAR_DAMAGE_IMPACT_SHOWN))
                attacker->OnHitTarget(m_agentId, f, value);
            break;
        }
        case CHAR_EFFECT_KNOCKDOWN:
            KnockDown(std::bit_cast<float>(e->p[0]));
            break;
        case CHAR_EFFECT_STAT_CHANGE:
            CharApplyStatChange(this, e);
            break;
        case CHAR_EFFECT_SHAKE: {
            // Message words are integers, so the two floats go in as their bits and a listener has
            // to turn them back.
            const uintptr_t words[] = {std::bit_cast<uint32_t>(16.0f), std::bit_cast<uint32_t>(0.25f), m_agentId};
            FrameBroadcastMsg(CHAR_UI_SHAKE, uintptr_t(words), 0);
            break;
        }
        case CHAR_EFFECT_FLOAT_VALUE:
            ShowFloatingValue(int32_t(e->p[1]), m_agentId, 1);
            break;
        case CHAR_EFFECT_ON_AGENT:
        case CHAR_EFFECT_AT_POINT:
            CharRowGhost(this, e, e->kind == CHAR_EFFECT_AT_POINT);
            break;
        case CHAR_EFFECT_STAT_LIMIT:
            // The stat index is used here without a check. The entry functions refuse one beyond
            // the two stats before they queue the effect.
            m_dataVisible.stat[e->p[0]].limit     = std::bit_cast<float>(e->p[1]);
            m_dataVisible.stat[e->p[0]].limitRate = std::bit_cast<float>(e->p[2]);
            break;
        case CHAR_EFFECT_STAT_MAX:
            // Whether the character is dead is read from the visible status, not from the record,
            // which may already be ahead. A resize queued before a death is thus still shown as
            // one of a living character.
            CharResize(&m_dataVisible.stat[e->p[0]], e->p[1], m_dataVisible.status & CHAR_STATUS_DEAD);
            break;
        case CHAR_EFFECT_STAT_RATE:
            m_dataVisible.stat[e->p[0]].valueRate = std::bit_cast<float>(e->p[1]);
            break;
        case CHAR_EFFECT_ENERGY_CHANGE: {
            CharStat& s = m_dataVisible.stat[AV_CHAR_STAT_ENERGY];
            // This effect carries the raw change, so it is clamped again against the visible
            // value, which can differ from the record's while effects wait.
            s.value     = CharStatApproach(std::fmin(s.limit, s.value), std::bit_cast<float>(e->p[1]));
            break;
        }
        case CHAR_EFFECT_STATUS:
        case CHAR_EFFECT_STATUS_QUIET:
            // Both kinds do the same here. They differ earlier: ApplyEffectsThrough looks for a
            // death only in the quiet kind, and CharStatusEntry treats them differently in the
            // record.
            ChangeStatus(e->p[0]);
            break;
        case CHAR_EFFECT_AURA:
            CharApplyAura(this, e->p[0], e->p[1]);
            break;
        case CHAR_EFFECT_INTERACT_STATE: {
            m_interactState         = e->p[0];
            const uintptr_t words[] = {m_agentId, e->p[0]};
            FrameBroadcastMsg(AV_UI_INTERACT_STATE, uintptr_t(words), 0);
            break;
        }
        case CHAR_EFFECT_NUMBER:
        case CHAR_EFFECT_NUMBER_COLOURED: {
            const bool coloured = e->kind == CHAR_EFFECT_NUMBER_COLOURED;
            // The coloured kind has its colour kind in p[0] and the number in p[1]; the plain one
            // has the number in p[0].
            const uint32_t n    = coloured ? e->p[1] : e->p[0];
            ShowFloatingText(2,
                             TextEncodeStringParams(coloured ? CHAR_TEXT_NUMBER_COLOURED : CHAR_TEXT_NUMBER,
                                                    CHAR_TEXT_PARAM_NUMBER, n, 0),
                             coloured ? CharNumberColour(e->p[0]) : 0xff00ff00, 8, 0);
            break;
        }
        case CHAR_EFFECT_LEVEL: {
            // The cast loses nothing, since CharLevelValid refuses a level above 255 before the
            // effect is queued.
            m_dataVisible.level     = uint8_t(e->p[0]);
            const bool controlled   = AvGetControlledAgent() == m_agentId;
            char16_t   name[FILE_ID_MAX_PATH];
            FileIdToName(CHAR_GHOST_FILE_LEVEL, name);
            PendingGhost* g = AvCharMakeGhost(m_agentId, name, 0, 0, 0);
            g->ghostFlags   = controlled ? 5 : 1;
            AvCharSubmitGhost(g);
            CharLevelMessage(m_agentId, e->p[0]);
            break;
        }
        case CHAR_EFFECT_ATTACK_RESULT:
            EnterCombatStance();
            // The attacker comes from the bound action, while the id in p[0] is the one used for
            // the spark and the text. Without a bound action there is no sound or spark, but the
            // text can still appear.
            if (attacker) {
                attacker->EnterCombatStance();
                const AgentId own = AvGetControlledAgent();
                // The low three bits choose among eight entries, so slot 2 is hit three times in
                // eight, slot 3 twice, and slots 4, 5 and 6 once each.
                AvSoundPlayResult(attacker->m_equip.soundClass, SlotMaterial(CHAR_HIT_SLOTS[RandomU32() & 7]),
                                  e->p[1], m_position, own && (own == m_agentId || own == attacker->m_agentId));
                if (e->p[1] == 0)
                    ShowHitSpark(e->p[0], CHAR_SPARK_BLOCK);
            }
            if (e->p[0] && AvGetControlledAgent() == e->p[0]) {
                // Results from 5 up share the sixth text, which keeps the index within the texts
                // used here.
                const uint32_t r = e->p[1] < 5 ? e->p[1] : 5;
                ShowFloatingIcon(TextEncodeString(CHAR_TEXT_ATTACK_RESULT[r]), 0xffffff00, 9, 2);
            }
            break;
        case CHAR_EFFECT_ALLEGIANCE:
            m_allegiance = uint8_t(e->p[0]);
            AvSelectRefresh(m_agentId);
            RecolourBars();
            break;
        default:
            break;
    }
    // Each case must leave the switch with break and get here. ApplyFreeEffects and
    // ApplyEffectsThrough go on with the head of the queue, so an effect that was not freed would
    // be applied again without end.
    FreeEffect(e);
}

void CAvChar::ShowHitSpark(AgentId attacker, uint32_t kind) {
    static constexpr uint32_t s_files[] = {9172, 284021, 80843};
    if (kind >= std::size(s_files))
        return;
    const CAvChar* a  = attacker ? AvCharFind(attacker) : nullptr;
    float          dx = a ? a->m_position.x - m_position.x : 0, dy = a ? a->m_position.y - m_position.y : 0;
    const float    len = std::sqrt(dx * dx + dy * dy);
    // The direction is made one unit long. With no attacker, or one on the same spot, the length
    // is 0 and cannot be divided by, so the spark goes to the positive x side.
    if (len > 0)
        dx /= len, dy /= len;
    else
        dx = 1, dy = 0;
    const float r = BodyRadius() / 2;
    char16_t    name[FILE_ID_MAX_PATH];
    FileIdToName(s_files[kind], name);
    PendingGhost*  g   = AvCharMakeGhost(m_agentId, name, 0, 0, CHAR_GHOST_AT_POINT);
    const AgentId  own = AvGetControlledAgent();
    // Half a body radius toward the attacker and 45% of the body height up, up being negative z:
    // radius 20 and height 70 put it 10 units out and 31.5 above the position.
    g->point           = {m_position.x + dx * r, m_position.y + dy * r, m_position.z - 0.45f * BodyHeight()};
    g->ghostFlags      = own && (own == m_agentId || own == attacker) ? 4 : 0;
    AvCharSubmitGhost(g);
}

void CAvChar::HitFlash() {
    // The flag allows one flash at a time. A second blow within 0.15 seconds neither adds the
    // model effect again nor moves the end of the running flash.
    if (!AvSelectionEnabled() || (m_charFlags & CHAR_VIEW_HIT_FLASH))
        return;
    m_charFlags |= CHAR_VIEW_HIT_FLASH;
    if (m_model)
        ModelAddEffect(m_model, MODEL_EFFECT_HIT_FLASH);
    AddTrigger(CHAR_TRIGGER_FLASH_END, HIT_FLASH_SECONDS, 0);
}

// Runs at a character's death too, whether or not a flash is on, so it must also work when the
// flag is already clear.
void CAvChar::EndHitFlash() {
    m_charFlags &= ~CHAR_VIEW_HIT_FLASH;
    if (m_model)
        ModelRemoveEffect(m_model, MODEL_EFFECT_HIT_FLASH);
}

void CAvChar::ShowDamage(AgentId source, float amount, float applied, uint32_t skill, uint32_t flags) {
    const bool     controlled = AvGetControlledAgent() == m_agentId;
    // Observer mode counts only for damage to the controlled agent; for others the usual rules of
    // CharDamageShow apply.
    const bool     observer   = controlled && MissionCliIsObserver();
    const CAvChar* src        = source ? AvCharFind(source) : nullptr;
    const CharDamageShown s =
        CharDamageShow(amount, m_dataVisible.stat[AV_CHAR_STAT_HEALTH].max, flags, m_allegiance,
                       m_charFlags & CHAR_VIEW_OWN, observer, src && (src->m_charFlags & CHAR_VIEW_OWN));
    if (s.shown) {
        if (s.takenMessage) {
            // The message carries the loss as a positive number, so an n of -60 is sent as 60.
            const uintptr_t words[] = {uintptr_t(intptr_t(-s.n)), skill};
            FrameBroadcastMsg(AV_UI_DAMAGE_TAKEN, uintptr_t(words), 0);
        }
        // Over a fully transparent character no number floats. For a loss in the second colour a
        // message goes out instead, except to an observer.
        if (m_opacity == 0) {
            if (!observer && s.colour == 0xffff8080) {
                const uintptr_t words[] = {s.colour, 1};
                FrameBroadcastMsg(AV_UI_DAMAGE_UNSEEN, uintptr_t(words), 0);
            }
        } else {
            ShowFloatingValue(s.n, source, 0);
        }
    }
    // The bar moves whether or not a number was shown. A dead character is left out, since a late
    // gain would lift the health that death has set to 0.
    if (!(m_dataVisible.status & CHAR_STATUS_DEAD)) {
        CharStat& h = m_dataVisible.stat[AV_CHAR_STAT_HEALTH];
        h.value     = CharStatApproach(std::fmin(h.limit, h.value), applied);
    }
}

void CAvChar::OnHitTarget(AgentId target, uint32_t f, uint32_t value) {
    CAvChar* t = AvCharFind(target);
    if (!t)
        return;
    ++t->m_hitsTaken;
    if (!(f & CHAR_DAMAGE_NO_SOUND)) {
        // The blow sounds by the weapon's class on the material of one of
        // the target's armour slots; a bow's or a staff's is heard further.
        const bool      controlled = (m_charFlags | t->m_charFlags) & CHAR_VIEW_CONTROLLED;
        const uint32_t  set        = m_equip.animSet;
        const float     range      = (m_charFlags & CHAR_VIEW_CONTROLLED) && (set == 4 || set == 7 || set == 8) ? 2000 : 0;
        // For damage that is not quiet ShowDamage has already lowered this value, so the last
        // argument group tells the sound whether this blow brought the shown health to 0.
        const CharStat& health     = t->m_dataVisible.stat[AV_CHAR_STAT_HEALTH];
        const uint32_t  soundClass = f & CHAR_DAMAGE_SOUND_FROM_VALUE ? AvSoundItemClass(value) : m_equip.soundClass;
        AvSoundPlayHit(m_model, soundClass, t->SlotMaterial(CHAR_HIT_SLOTS[RandomU32() & 7]), t->m_position, range,
                       f & CHAR_DAMAGE_CRITICAL, std::fmin(health.limit, health.value) <= 0, controlled);
    }
    const bool critical = f & CHAR_DAMAGE_CRITICAL;
    t->ShowHitSpark(m_agentId, critical ? CHAR_SPARK_CRITICAL : CHAR_SPARK_NORMAL);
    // The flinch is an overlay on the body's motion and has no place over a fall or a death. The
    // spark and the hit count come before this test, so they still happen.
    if ((f & CHAR_DAMAGE_KILLING_BLOW) || (t->m_anim.animFlags & CHAR_ANIM_KNOCKED_DOWN) ||
        (t->m_charFlags & CHAR_VIEW_DEAD))
        return;
    ++t->m_flinches;
    t->Flinch(critical);
}

void CAvChar::Flinch(bool critical) {
    const uint32_t kind  = m_dataVisible.status & CHAR_STATUS_IDLE_ZERO ? KIND_FLINCH_LOWERED : KIND_FLINCH;
    uint32_t       seqId = 0;
    int32_t        index = SEQ_INDEX_UNDEFINED;
    // Without a model, animation data or a sequence for this weapon set the flinch is left out;
    // the index must not be negative, as it is cast to unsigned below.
    if (!m_model || !AnimData() || !LookupAnim(AnimData(), m_equip.animSet, kind, &seqId, &index) || index < 0)
        return;
    // Once over the body's own motion: in and out within the overlay's length.
    if (critical)
        ModelBlendSequence(m_model, uint32_t(index), 0, 0.4f, 0.1f, 0.3f, 0.8f);
    else
        ModelBlendSequence(m_model, uint32_t(index), 0, 0.25f, 0.05f, 0.2f, 0.5f);
}

void CAvChar::KnockDown(float T) {
    // The server's seconds: not finite or not above 0 would give no length or negative rates.
    if (!std::isfinite(T) || !(T > 0)) {
        LogMsg(LOG_ERROR, "AgentView: knock-down of %g s for agent %u ignored", double(T), m_agentId);
        return;
    }
    // An animation with a priority above 513 is not interrupted by a fall. The kind is compared
    // with the table size first, because it may lie outside the table.
    if (m_anim.animKind < CHAR_ANIMATIONS && s_charAnimInfo[m_anim.animKind].priority > 513)
        return;
    uint32_t fallId = 0, upId = 0;
    int32_t  fall = SEQ_INDEX_UNDEFINED, up = SEQ_INDEX_UNDEFINED;
    // Both sequences are needed to split the time. If one is missing, the get-up kind is played
    // over the whole T and no trigger is set.
    if (!AnimData() || !LookupAnim(AnimData(), m_equip.animSet, KIND_FALL, &fallId, &fall) ||
        !LookupAnim(AnimData(), m_equip.animSet, KIND_GET_UP, &upId, &up)) {
        CharPlayAnim(&m_anim, m_model, KIND_GET_UP, upId, up, T, CharAnimName::OfAgent(m_agentId));
        return;
    }
    const float d56 = AvModelGetSequenceDuration(m_model, fall);
    const float d58 = AvModelGetSequenceDuration(m_model, up);
    // Written with a negation so that a NaN length is refused as well.
    if (!(d56 + d58 > 0)) {
        LogMsg(LOG_ERROR, "AgentView: knock-down sequences of agent %u last 0 s; ignored", m_agentId);
        return;
    }
    const CharKnockDownPlan plan = CharPlanKnockDown(T, d56, d58);
    // A character already falling or on the ground does not start the fall again; only its get-up
    // is timed anew. A second knock-down of 3 seconds with a get-up of 1 sets it to 2 seconds from
    // now, provided both sequences fit into the 3. Without cancelling, the older trigger would
    // raise the character too early.
    if ((m_anim.animFlags & CHAR_ANIM_KNOCKED_DOWN) && (m_anim.animKind == KIND_FALL || m_anim.animKind == 57))
        CancelFirstTrigger(CHAR_TRIGGER_GET_UP);
    else
        CharPlayAnim(&m_anim, m_model, KIND_FALL, fallId, fall, plan.fall, CharAnimName::OfAgent(m_agentId));
    // The length of the get-up travels as float bits in the trigger's integer parameter.
    AddTrigger(CHAR_TRIGGER_GET_UP, plan.getUpAt, std::bit_cast<uint32_t>(plan.getUp));
}

void CAvChar::ChangeStatus(uint32_t s) {
    const uint32_t o = m_dataVisible.status;
    if (s == o)
        return;
    // The exclusive or leaves just the bits that differ, so effects, death and message each react
    // to a change and not to a bit that was already set.
    const uint32_t changed = s ^ o;
    if (m_model && (changed & CHAR_STATUS_EFFECT3)) {
        if (s & CHAR_STATUS_EFFECT3)
            ModelAddEffect(m_model, CHAR_MODEL_EFFECT_STATUS);
        else
            ModelRemoveEffect(m_model, CHAR_MODEL_EFFECT_STATUS);
    }
    // This has to run before the status is stored, because OnDeathChange asserts that the visible
    // dead bit still has its old state and flips it itself.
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
    // The bit is flipped first, so that what is called below already finds the new state.
    // ChangeStatus stores the remaining bits afterwards.
    m_dataVisible.status ^= CHAR_STATUS_DEAD;
    if (s & CHAR_STATUS_DEAD) {
        // The rates are cleared with the values, since a positive rate left behind would fill the
        // bar again at the next CharStatStep.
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
    // Death set the value to 0, so anything else here means the health was changed while the
    // character was dead. It is logged and the rise goes on.
    if (std::fmin(h.limit, h.value) != 0) {
        const char16_t* name = CharCliAgentGetName(m_agentId);
        LogMsgW(LOG_ERROR, u"Health non-zero on resurrect: %s", name ? name : u"");
    }
    // Both flags are cleared, as the character can rise before the pending death animation has
    // begun, and that animation must not start afterwards.
    m_charFlags &= ~(CHAR_VIEW_DEAD | CHAR_VIEW_DEATH_PENDING);
    SetGroundAlign(false);
    AvViewApplyHighlights(this);
    RecolourBars();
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
    // A word that was not given reads as 0, just as AvCharQueueEffect fills its parameters, so the
    // check and the effect see the same values.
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
        case CHAR_EFFECT_ALLEGIANCE:
            // Relations run from 1 to 6, so a call without the word is refused too.
            return word(0) < 1 || word(0) > 6 ? "no such relation" : nullptr;
        default:
            return nullptr;
    }
}

namespace {

// Declared ahead because AvCharQueueEffect calls it before its definition further down.
void CharStatusEntry(uint32_t agent, uint32_t status, bool quiet);

bool CharEffectAccepted(uint32_t agent, uint32_t kind, std::initializer_list<uint32_t> args) {
    if (kind >= CHAR_EFFECTS) {
        LogMsg(LOG_ERROR, "AgentView: effect kind %u for agent %u dropped: no such effect", kind, agent);
        return false;
    }
    if (const char* why = CharEffectRefusal(kind, args)) {
        LogMsg(LOG_ERROR, "AgentView: effect %u for agent %u refused: %s", kind, agent, why);
        return false;
    }
    return true;
}

} // namespace

void AvCharQueueSideline(uint32_t agent, uint32_t kind, std::initializer_list<uint32_t> args) {
    AvCharStandInReportArgs("AvCharQueueSideline", agent, kind, args);
    AvCharQueueEffect(agent, kind, args);
}

void AvCharQueueEffect(uint32_t agent, uint32_t kind, std::initializer_list<uint32_t> args) {
    if (!CharEffectAccepted(agent, kind, args))
        return;
    uint32_t p[6] = {};
    uint32_t i    = 0;
    // At most six words are stored, but i counts them all. That count tells the
    // CHAR_EFFECT_AT_POINT case whether a seventh word, the colour, was given.
    for (uint32_t w : args)
        if (i++ < 6)
            p[i - 1] = w;
    auto f = [&](uint32_t k) { return std::bit_cast<float>(p[k]); };
    // The kinds that return have an entry function which also looks after the record or a waiting
    // state, and they must not be queued a second time below. The others only need the view.
    switch (kind) {
        case CHAR_EFFECT_DAMAGE: AvCharDamage(agent, p[0], f(1), p[2], p[3]); return;
        // The words come in as source, stat, change, value and quiet. The applied change is not
        // among them, since AvCharSetStat works it out from the record.
        case CHAR_EFFECT_STAT_CHANGE: AvCharSetStat(agent, p[0], p[1], f(2), p[3], p[4]); return;
        case CHAR_EFFECT_STAT_LIMIT: AvCharSetStatLimit(agent, p[0], f(1), f(2)); return;
        case CHAR_EFFECT_STAT_MAX: AvCharResizeStat(agent, p[0], p[1]); return;
        case CHAR_EFFECT_STAT_RATE: AvCharSetStatRate(agent, p[0], f(1)); return;
        case CHAR_EFFECT_ENERGY_CHANGE: AvCharChangeEnergy(agent, p[0], f(1)); return;
        case CHAR_EFFECT_INTERACT_STATE: AvCharSetInteractState(agent, p[0]); return;
        case CHAR_EFFECT_STATUS: CharStatusEntry(agent, p[0], false); return;
        case CHAR_EFFECT_STATUS_QUIET: CharStatusEntry(agent, p[0], true); return;
        case CHAR_EFFECT_LEVEL:
            if (!CharLevelValid(agent, p[0]))
                return;
            break;
        case CHAR_EFFECT_AT_POINT:
            if (!std::isfinite(f(2)) || !std::isfinite(f(3))) {
                LogMsg(LOG_ERROR, "AgentView: effect at (%g, %g) for agent %u ignored", double(f(2)), double(f(3)),
                       agent);
                return;
            }
            // {value, row, x, y, plane, seconds, colour}: the plane, the seconds (at most 255) and the colour in one word.
            p[4] = (p[4] & 0xFFFF) | (p[5] > 255 ? 255 : p[5]) << 16 | (i > 6 ? args.begin()[6] & 0xFF : 0) << 24;
            // The seconds are now part of p[4], and the effect uses no sixth word.
            p[5] = 0;
            break;
        default: break;
    }
    // Without a view nothing is queued, and a view made later does not get the effect either.
    if (CAvChar* view = AvCharFind(agent)) {
        EffectChar* e = view->QueueEffect(kind);
        for (uint32_t k = 0; k < 6; ++k)
            e->p[k] = p[k];
    }
}

void AvCharSetAura(uint32_t agent, uint32_t row, uint32_t on) {
    AvCharQueueEffect(agent, CHAR_EFFECT_AURA, {row, on});
}

void AvCharSetInteractState(uint32_t agent, uint32_t state) {
    CAvChar* view = AvCharFind(agent);
    if (!view)
        return;
    // The state still waiting is replaced, not shown after the new one.
    for (EffectChar* e = view->m_effectQueue.Head(); e; e = view->m_effectQueue.Next(e)) {
        if (e->kind == CHAR_EFFECT_INTERACT_STATE) {
            // The effect is freed, so the loop has to end before it asks for the one after e.
            view->FreeEffect(e);
            break;
        }
    }
    // A new state waits its turn in the queue, while 0 takes effect at once, ahead of whatever
    // still waits there.
    if (state) {
        view->QueueEffect(CHAR_EFFECT_INTERACT_STATE)->p[0] = state;
        return;
    }
    view->m_interactState   = 0;
    const uintptr_t words[] = {agent, 0};
    FrameBroadcastMsg(AV_UI_INTERACT_STATE, uintptr_t(words), 0);
}

void AvCharSetLevelUp(uint32_t agent, uint32_t level) {
    if (!CharLevelValid(agent, level))
        return;
    AvCharDataGet(agent)->level = uint8_t(level);
    // The level message goes out once either way: with a view when the effect is applied and the
    // ghost appears, without one right now.
    if (CAvChar* view = AvCharFind(agent))
        view->QueueEffect(CHAR_EFFECT_LEVEL)->p[0] = level;
    else
        CharLevelMessage(agent, level);
}

void AvCharSetLevelQuiet(uint32_t agent, uint32_t level) {
    if (!CharLevelValid(agent, level))
        return;
    AvCharDataGet(agent)->level = uint8_t(level);
    // The visible level is set directly, past the queue, so there is no ghost and the message need
    // not wait.
    if (CAvChar* view = AvCharFind(agent))
        view->m_dataVisible.level = uint8_t(level);
    CharLevelMessage(agent, level);
}

void AvCharSetAllegiance(uint32_t agent, uint32_t allegiance) {
    const uint32_t words[] = {agent, allegiance};
    AvCharStandInReport("AvCharSetAllegiance", 2, words);
    // The relation is kept by the view alone, as the record has no field for it. CharEffectRefusal
    // checks that it is 1 to 6.
    AvCharQueueEffect(agent, CHAR_EFFECT_ALLEGIANCE, {allegiance});
}

namespace {

// The stat index and, for the energy, the stat from the server, checked
// before they index the record's two stats.
bool CharStatEntryValid(const char call[], uint32_t agent, uint32_t stat, uint32_t only = AV_CHAR_STATS) {
    // The default for only is the number of stats, which allows either of them; a smaller number
    // allows that one stat.
    if (stat >= AV_CHAR_STATS || (only < AV_CHAR_STATS && stat != only)) {
        LogMsg(LOG_ERROR, "AgentView: %s of stat %u for agent %u ignored", call, stat, agent);
        return false;
    }
    return true;
}

} // namespace

void AvCharDamage(uint32_t agent, uint32_t source, float amount, uint32_t skill, uint32_t flags) {
    // Agent 0 would otherwise get a record of its own at index 0 of the store.
    if (!agent) {
        LogMsg(LOG_ERROR, "AgentView: damage without an agent ignored");
        return;
    }
    // A gain reported as damage would heal through the flinch and the red numbers.
    if (!(amount <= 0) || !std::isfinite(amount)) {
        LogMsg(LOG_ERROR, "AgentView: damage %g to agent %u applied as 0", double(amount), agent);
        // The blow is still queued with an amount of 0, so its flash, stance and impact are shown
        // while the health stays where it is.
        amount = 0;
    }
    float applied = 0;
    if (!(flags & CHAR_DAMAGE_QUIET)) {
        CharStat& h = AvCharDataGet(agent)->stat[AV_CHAR_STAT_HEALTH];
        // Gives back what the health could really lose: 0.1 left and a blow of -0.3 give -0.1.
        // Quiet damage skips this, so its applied change stays 0.
        h.value     = CharStatApproach(std::fmin(h.limit, h.value), amount, &applied);
    }
    CAvChar* view = AvCharFind(agent);
    if (!view)
        return;
    // Both amounts go along: the full one for the number and the cry, the applied one for the bar.
    EffectChar* e = view->QueueEffect(CHAR_EFFECT_DAMAGE);
    e->p[0] = source, e->p[1] = std::bit_cast<uint32_t>(amount), e->p[2] = std::bit_cast<uint32_t>(applied);
    e->p[3] = skill, e->p[4] = flags;
}

void AvCharSetStat(uint32_t agent, uint32_t source, uint32_t stat, float change, uint32_t value, uint32_t quiet) {
    if (!CharStatEntryValid("stat change", agent, stat))
        return;
    // NaN passes both bounds of CharStatApproach, since every comparison with it is false, and
    // would then stay in the record.
    if (!std::isfinite(change)) {
        LogMsg(LOG_ERROR, "AgentView: stat change %g for agent %u ignored", double(change), agent);
        return;
    }
    CAvChar* view    = AvCharFind(agent);
    float    applied = 0;
    // Only a quiet change to an agent without a view leaves the record untouched.
    if (view || !(quiet & 1)) {
        CharStat& s = AvCharDataGet(agent)->stat[stat];
        s.value     = CharStatApproach(std::fmin(s.limit, s.value), change, &applied);
    }
    if (!view)
        return;
    EffectChar* e = view->QueueEffect(CHAR_EFFECT_STAT_CHANGE);
    e->p[0] = source, e->p[1] = stat, e->p[2] = std::bit_cast<uint32_t>(change);
    e->p[3] = std::bit_cast<uint32_t>(applied), e->p[4] = value, e->p[5] = quiet & 0xFF;
}

void AvCharSetStatLimit(uint32_t agent, uint32_t stat, float limit, float rate) {
    if (!CharStatEntryValid("limit", agent, stat))
        return;
    if (!std::isfinite(limit) || !std::isfinite(rate)) {
        LogMsg(LOG_ERROR, "AgentView: limit %g at %g/s for agent %u ignored", double(limit), double(rate), agent);
        return;
    }
    CharStat& s = AvCharDataGet(agent)->stat[stat];
    // The limit is stored as given, without a clamp to 0..1; CharStatFraction clamps when it is
    // read.
    s.limit = limit, s.limitRate = rate;
    if (CAvChar* view = AvCharFind(agent)) {
        EffectChar* e = view->QueueEffect(CHAR_EFFECT_STAT_LIMIT);
        e->p[0] = stat, e->p[1] = std::bit_cast<uint32_t>(limit), e->p[2] = std::bit_cast<uint32_t>(rate);
    }
}

void AvCharResizeStat(uint32_t agent, uint32_t stat, uint32_t max) {
    if (!CharStatEntryValid("resize", agent, stat))
        return;
    CCharData* d = AvCharDataGet(agent);
    // Here the record's own status decides whether the character is dead. The view makes the same
    // decision later from its visible status.
    CharResize(&d->stat[stat], max, d->status & CHAR_STATUS_DEAD);
    if (CAvChar* view = AvCharFind(agent)) {
        EffectChar* e = view->QueueEffect(CHAR_EFFECT_STAT_MAX);
        e->p[0] = stat, e->p[1] = max;
    }
}

void AvCharSetStatRate(uint32_t agent, uint32_t stat, float rate) {
    if (!CharStatEntryValid("rate", agent, stat))
        return;
    if (!std::isfinite(rate)) {
        LogMsg(LOG_ERROR, "AgentView: rate %g for agent %u ignored", double(rate), agent);
        return;
    }
    AvCharDataGet(agent)->stat[stat].valueRate = rate;
    if (CAvChar* view = AvCharFind(agent)) {
        EffectChar* e = view->QueueEffect(CHAR_EFFECT_STAT_RATE);
        e->p[0] = stat, e->p[1] = std::bit_cast<uint32_t>(rate);
    }
}

void AvCharChangeEnergy(uint32_t agent, uint32_t stat, float change) {
    if (!CharStatEntryValid("energy change", agent, stat, AV_CHAR_STAT_ENERGY))
        return;
    if (!std::isfinite(change)) {
        LogMsg(LOG_ERROR, "AgentView: energy change %g for agent %u ignored", double(change), agent);
        return;
    }
    // The record and the view each apply the change to their own current value, so the effect
    // carries the change and not a result.
    CharStat& s = AvCharDataGet(agent)->stat[AV_CHAR_STAT_ENERGY];
    s.value     = CharStatApproach(std::fmin(s.limit, s.value), change);
    if (CAvChar* view = AvCharFind(agent)) {
        EffectChar* e = view->QueueEffect(CHAR_EFFECT_ENERGY_CHANGE);
        e->p[0] = stat, e->p[1] = std::bit_cast<uint32_t>(change);
    }
}

namespace {

// The record's status, and the effect that shows it; quiet: the stats are
// zeroed only when the dead bit is newly set, and without a view the
// message goes out only when a reported bit changed.
void CharStatusEntry(uint32_t agent, uint32_t status, bool quiet) {
    // The old status is kept before it is overwritten, as both the dead bit and the message below
    // depend on what changed.
    CCharData*     data = AvCharDataGet(agent);
    const uint32_t old  = data->status;
    data->status        = status;
    if ((status & CHAR_STATUS_DEAD) && (!quiet || !(old & CHAR_STATUS_DEAD)))
        for (CharStat& st : data->stat)
            st.value = 0, st.valueRate = 0;
    // With a view the message is left to ChangeStatus, which sends it when the effect is applied,
    // so that listeners hear of the change when it shows.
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
