// A character's swings timed to the reported attack interval, so that the
// animation's hit moment lines up with the game's; the moments become
// triggers that the queued hits and projectiles wait for.
#include <bit>
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvCharEventStandIn.h"
#include "Client/AgentView/AvCharGhost.h"
#include "Client/AgentView/AvCharStandIn.h"
#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvProj.h"
#include "Client/AgentView/AvSound.h"
#include "Client/AgentView/AvTrigger.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"

using IAgentView::ActionChar;
using IAgentView::CTrigger;

namespace {

// Counted from the latest EnterCombatStance call, since each further call restarts the trigger.
constexpr float    COMBAT_STANCE_SECONDS = 4;
constexpr uint32_t ITEM_TYPE_BOW         = 5;
constexpr uint32_t ITEM_TYPE_THROWN      = 28;
// These three ids are looked up in a sequence with AvModelGetSequenceTrigger; an infinite time
// back is handled as "the sequence has no such event".
constexpr uint32_t SEQ_EVENT_HIT         = 1;
constexpr uint32_t SEQ_EVENT_RELEASE     = 19;
constexpr uint32_t SEQ_EVENT_IMPACT      = 21;
constexpr uint32_t ATTACH_LAUNCH         = 0xaff10225;
constexpr uint32_t ATTACH_LAUNCH_ALT     = 0x5f19ea9b;
constexpr uint32_t SKILL_TYPE_ATTACK     = 14;
// The bow's animation set; its shots are heard in flight past this time.
constexpr uint32_t CHAR_ANIM_SET_BOW        = 4;
constexpr float    CHAR_FLIGHT_HEARD_SECONDS = 0.25f;
constexpr uint32_t SKILL_FLAG_OWN_RELEASE = 0x100;
// A held item of this type thrown on this effect row flies as itself.
constexpr uint32_t ITEM_TYPE_FLIES_ITSELF = 36;
constexpr uint32_t EFFECT_THROW_HELD_ITEM = 143;

// Trail and value carried to the swing, by the conjured element or the held item.
void CombatTrail(const CAvChar* v, uint32_t* trail, uint32_t* value, uint32_t* flagsWord) {
    // Bits 16 to 23 of the status. Values 6 to 15 decide everything and the held item is not
    // looked at: 6 gives 13, 14 gives 21, and 15 is the exception that gives 12.
    const uint32_t element = (v->m_dataVisible.status >> 16) & 0xFF;
    if (element >= 6 && element <= 15) {
        const uint32_t t = element == 15 ? 12 : element + 7;
        *trail = *value = *flagsWord = t;
        return;
    }
    *trail = 1, *value = 2;
    // From here flagsWord keeps what the caller put in it, except for type 36.
    const uint32_t type = v->m_equip.weaponType;
    // The order matters: the item type tests below overwrite this result. With a 2 in these bits,
    // type 35 ends with trail 9, while type 27 gets 1 here and then 10.
    if (((v->m_dataVisible.status >> 24) & 0x7F) == 2)
        *trail = type == 35 ? 9 : 1;
    if (type == 27)
        *trail = 10;
    if (type == 36)
        *trail = 10, *value = 10, *flagsWord = 10;
    if (type == 15)
        *trail = 11;
}

// The projectile's file, 0 for none. A held item the item client has since
// forgotten has no file to give: the row's flies.
uint32_t LaunchFile(const CAvChar* v, uint32_t effectRow) {
    const CharEquipState& held = v->m_equip;
    // The item is validated before its data is fetched, because weaponItem is an id kept in the
    // view and can outlive the item itself.
    if (effectRow == EFFECT_THROW_HELD_ITEM && held.weaponType == ITEM_TYPE_FLIES_ITSELF &&
        ItemCliValidate(held.weaponItem))
        return ItemCliGetData(held.weaponItem)->fileId;
    return AvCharEffectFile(effectRow);
}

} // namespace

// Starts the stance or, when it is already on, only prolongs it. The early return keeps the party
// alert reference to one per stance, which LeaveCombatStance gives back.
void CAvChar::EnterCombatStance() {
    if (m_charFlags & CHAR_VIEW_COMBAT_STANCE) {
        RestartTrigger(CHAR_TRIGGER_STANCE_END, COMBAT_STANCE_SECONDS);
        return;
    }
    if (IsPartyMember())
        AvAlertAddRef();
    // Only these two kinds give way to the combat idle; any other animation plays on undisturbed.
    if (m_anim.animKind == 2 || m_anim.animKind == 6)
        PlayAnimKind(CHAR_KIND_COMBAT_IDLE);
    m_charFlags |= CHAR_VIEW_COMBAT_STANCE;
    AddTrigger(CHAR_TRIGGER_STANCE_END, COMBAT_STANCE_SECONDS, 0);
}

// Undoes EnterCombatStance and does nothing outside the stance, so the alert reference is not
// released twice. fromTrigger says the stance-end trigger itself is the caller, in which case
// there is none left to cancel.
void CAvChar::LeaveCombatStance(bool fromTrigger) {
    if (!(m_charFlags & CHAR_VIEW_COMBAT_STANCE))
        return;
    if (!fromTrigger)
        CancelTriggers(CHAR_TRIGGER_STANCE_END);
    m_charFlags &= ~CHAR_VIEW_COMBAT_STANCE;
    if (IsPartyMember())
        AvAlertRelease();
    if (m_anim.animKind == 3 || m_anim.animKind == 7)
        PlayAnimKind(2);
}

// Plays a plain attack: picks the kind and its sequence, works out how long the swing should last
// and leaves the timing to SwingAttack. The action is freed at the end, so its parameters must be
// read before that.
void CAvChar::Attack(ActionChar* a) {
    const bool armed = a->param[3] != 0;
    // The first match wins: armed, then a nonzero param[2], then the attack-ready flag left by an
    // earlier animation.
    uint32_t   kind  = armed               ? CHAR_KIND_ATTACK_ARMED
                       : a->param[2]       ? CHAR_KIND_ATTACK_VALUE
                       : m_anim.animFlags & CHAR_ANIM_ATTACK_READY ? CHAR_KIND_ATTACK_READY
                                                                   : CHAR_KIND_ATTACK;
    uint32_t seqId    = CHAR_SEQ_NONE;
    int32_t  seqIndex = SEQ_INDEX_UNDEFINED;
    if (!AnimData() || !LookupAnim(AnimData(), m_equip.animSet, kind, &seqId, &seqIndex))
        seqIndex = SEQ_INDEX_UNDEFINED;
    // The quarter added to an armed swing cancels out against its earlier hit share in
    // CharPlanSwing: with interval 2 and modifier 1 a normal swing hits at 2 x 0.5 = 1 s, an armed
    // one at 2.5 x 0.4 = 1 s.
    float duration = m_attackModifier * m_attackInterval * (armed ? 1.25f : 1.0f);
    if (m_attackInterval == 0 || m_attackModifier == 0) {
        LogMsg(LOG_ERROR, "AgentView: agent %u attacks before its attack timing; the swing takes its own length",
               m_agentId);
        // Both timings start out unset until AvCharSetAttackSpeed stores them; a zero duration
        // would put the hit moment at the very start.
        duration = AvModelGetSequenceDuration(m_model, seqIndex);
    }
    uint32_t trail = 0, value = 0, flagsWord = a->param[4];
    CombatTrail(this, &trail, &value, &flagsWord);
    float played = 0, hit = 0;
    SwingAttack(kind, seqId, seqIndex, armed, duration, trail, value, &played, &hit, &flagsWord);
    // Only the low byte is kept; LaunchProjectile reads it later to choose the projectile's
    // streak.
    m_streakClass = flagsWord & 0xFF;
    // The target may have no view, in which case nobody is put in stance.
    if (CAvChar* target = AvCharFind(a->param[0]))
        target->EnterCombatStance();
    FreeAction(a);
}

// Fits a sequence to a swing of x seconds. h, p and i are the times of its hit, release and impact
// events, infinite when absent. The hit is due at v, and t lies 0.1 s before it. The sequence is
// either delayed at its natural speed or rescaled so that its hit event falls on v.
CharSwingPlan CharPlanSwing(float x, bool armed, float h, float p, float i) {
    // Without a hit event the hit counts as almost at the start, so practically the whole time to
    // v becomes hold.
    if (std::isinf(h))
        h = 0.001f;
    CharSwingPlan plan{};
    plan.t = x * (armed ? 0.4f : 0.5f) - 0.1f;
    plan.v = plan.t + 0.1f;
    if (std::isinf(i) && armed)
        i = plan.v + x * 0.3f;
    // Example: x = 2 unarmed gives v = 1. With h = 0.4 the sequence waits 0.6 s, and a release at
    // 0.3 moves to 0.9.
    if (plan.v > h + 0.05f) {
        plan.hold  = plan.v - h;
        plan.scale = 1;
        plan.p     = p + plan.hold;
        plan.i     = i + plan.hold;
    } else {
        // Example: x = 1 unarmed gives v = 0.5. With h = 0.8 the scale is 0.625, so a 1.6 s
        // sequence takes 1 s and a release at 0.4 comes at 0.25. An infinite event time stays
        // infinite in both branches, which is how SwingAttack knows to skip it.
        plan.hold  = 0;
        plan.scale = plan.v / h;
        plan.p     = p * plan.scale;
        plan.i     = i * plan.scale;
    }
    return plan;
}

// Splits a cast of T seconds around a release sequence that hits at m. With T = 1 and m = 0.4 the
// loop runs 0.6 s and the release then plays at its own speed. With T = 0.3 there is no room for a
// loop, and the release is scaled by 0.75 so that it hits at 0.3.
CharCastPlan CharPlanCast(float T, float m) {
    if (std::isinf(m))
        m = 0;
    const float g = T - m;
    if (g <= 0.1f)
        return {false, 0, T / m};
    return {true, g, 1};
}

uint32_t CharCastKind(float T, bool otherTarget) {
    // {medium, long, short} by row: no target (or the own agent), another agent.
    static const uint32_t s_castKinds[2][3] = {{50, 48, 52}, {51, 49, 52}};
    // The bounds belong to the shorter class: 0.667 is still short and 1.5 still medium. A 1 s
    // cast at another agent gives 51, a 2 s cast without a target 48.
    const uint32_t column = T <= 0.667f ? 2 : T <= 1.5f ? 0 : 1;
    return s_castKinds[otherTarget][column];
}

// Plays or holds the sequence b at index c as kind a, and schedules the moments from
// CharPlanSwing. d is the trail and f the value that replaces the caller's flags word for bows and
// thrown weapons. Gives back the swing's duration and the hit moment.
void CAvChar::SwingAttack(uint32_t a, uint32_t b, int32_t c, bool armed, float x, uint32_t d, uint32_t f,
                          float* playedDuration, float* hitTime, uint32_t* flagsWord) {
    float p = INFINITY;
    if (m_equip.weaponType == ITEM_TYPE_BOW || m_equip.weaponType == ITEM_TYPE_THROWN)
        *flagsWord = f;
    // Only a bow asks for the release event; for other weapons p stays infinite and no hand effect
    // is scheduled.
    if (m_equip.weaponType == ITEM_TYPE_BOW)
        p = AvModelGetSequenceTrigger(m_model, c, SEQ_EVENT_RELEASE);
    const CharSwingPlan plan = CharPlanSwing(x, armed, AvModelGetSequenceTrigger(m_model, c, SEQ_EVENT_HIT), p,
                                             AvModelGetSequenceTrigger(m_model, c, SEQ_EVENT_IMPACT));
    if (plan.hold > 0) {
        // The sequence would connect too early: hold the weapon raised first.
        PlayAnimKind(CHAR_KIND_RAISED);
        // Packed for the release: kind in the top byte, the transformed bit 23, seven bits of
        // trail, then the sequence index. An undefined index of -1 becomes 0xFFFF, which
        // PlayRelease turns back into "no sequence".
        const uint32_t word = (a << 24) | (Transformed() ? 0x800000u : 0) | ((d & 0x7F) << 16) |
                              (uint32_t(c) & 0xFFFF);
        // The word travels in the trigger's object pointer but is a plain number and must not be
        // dereferenced.
        AddTrigger(CHAR_TRIGGER_ATTACK_RELEASE, plan.hold, b, reinterpret_cast<void*>(uintptr_t(word)));
        *playedDuration = x;
    } else {
        // Scaling the whole length scales the hit event with it, which brings it to plan.v.
        const float wanted = AvModelGetSequenceDuration(m_model, c) * plan.scale;
        CharPlayAnim(&m_anim, m_model, a, b, c, wanted, CharAnimName::OfAgent(m_agentId));
        *playedDuration = wanted;
    }
    // These three moments are 0.05 s apart and end on the hit: for x = 2 unarmed they are 0.9,
    // 0.95 and 1 s.
    AddTrigger(CHAR_TRIGGER_SWING, plan.t, 0);
    AddTrigger(CHAR_TRIGGER_HIT, plan.t + 0.05f, 0);
    AddTrigger(CHAR_TRIGGER_ACTION_END, plan.v, 0);
    if (std::isfinite(plan.p))
        AddTrigger(CHAR_TRIGGER_HAND_EFFECT, plan.p, 0);
    if (std::isfinite(plan.i)) {
        // A second swing moment just ahead of the impact, held at zero when the impact comes
        // sooner than 0.05 s.
        AddTrigger(CHAR_TRIGGER_SWING, std::fmax(plan.i - 0.05f, 0.0f), 0);
        AddTrigger(CHAR_TRIGGER_IMPACT, plan.i, 0);
    }
    *hitTime = plan.v;
}

// Uses an attack skill. Skills of the attack type swing the weapon through SwingAttack, which
// replaces both times below; other types play nothing here and only report their activation time.
void CAvChar::AttackSkill(ActionChar* a) {
    const uint32_t  s   = a->param[2];
    const SkillData* r  = ConstSkillGet(s);
    const bool      armed = a->param[3] != 0;
    m_skillId             = s;
    float u = r->activation, v = r->activation;
    if (r->type == SKILL_TYPE_ATTACK) {
        uint32_t seqId    = CHAR_SEQ_NONE;
        int32_t  seqIndex = SEQ_INDEX_UNDEFINED;
        uint32_t kind     = CHAR_KIND_SKILL;
        // The skill's own sequence is preferred, then its fallback, and last the ordinary attack
        // sequence for the current set.
        if (AnimData() && r->attackAnim && FindSkillAnim(AnimData(), m_equip.animSet, r->attackAnim, &seqIndex)) {
            seqId = r->attackAnim;
        } else if (AnimData() && r->attackAnimFallback &&
                   FindSkillAnim(AnimData(), m_equip.animSet, r->attackAnimFallback, &seqIndex)) {
            seqId = r->attackAnimFallback;
        } else {
            kind = armed ? CHAR_KIND_ATTACK_ARMED : CHAR_KIND_ATTACK;
            if (!AnimData() || !LookupAnim(AnimData(), m_equip.animSet, kind, &seqId, &seqIndex))
                seqIndex = SEQ_INDEX_UNDEFINED;
            // The attack kind served only for the lookup; the borrowed sequence still plays as a
            // skill.
            kind = CHAR_KIND_SKILL;
        }
        // A skill with no activation time swings at the weapon's interval.
        const float base     = r->activation != 0 ? r->activation : m_attackInterval;
        const float duration = base * m_attackModifier * (armed ? 1.25f : 1.0f);
        uint32_t    flagsWord = a->param[4];
        SwingAttack(kind, seqId, seqIndex, armed, duration, r->attackParam, r->attackParam ? r->attackParam : 2, &u,
                    &v, &flagsWord);
        m_streakClass = flagsWord & 0xFF;
        if (CAvChar* target = AvCharFind(a->param[0]))
            target->EnterCombatStance();
    }
    // The hit moment goes before the duration. The array lives on the stack, so a receiver must
    // not keep the pointer after this function returns.
    const uintptr_t words[] = {m_agentId, s, std::bit_cast<uint32_t>(v), std::bit_cast<uint32_t>(u)};
    FrameBroadcastMsg(AV_UI_SKILL_TIMING, uintptr_t(words), 0);
    FreeAction(a);
}

// Casts a skill over T seconds: a release sequence alone when the cast is short, otherwise a loop
// followed by the release. The action end is set at T either way.
void CAvChar::CastSkill(ActionChar* a) {
    const uint32_t   s = a->param[1];
    const SkillData* r = ConstSkillGet(s);
    m_skillId          = s;
    float T            = r->activation;
    // Only a finite override replaces the skill's activation time.
    const float over   = AvCharTakeCastTimeOverride();
    if (std::isfinite(over))
        T = over;
    auto timing = [&](float first, float second) {
        const uintptr_t words[] = {m_agentId, s, std::bit_cast<uint32_t>(first), std::bit_cast<uint32_t>(second)};
        FrameBroadcastMsg(AV_UI_SKILL_TIMING, uintptr_t(words), 0);
    };
    // Too short to animate: the cast gets its end trigger and its timing message, but no sequence.
    if (T < 0.1f) {
        AddTrigger(CHAR_TRIGGER_ACTION_END, T, 0);
        timing(T, T);
        FreeAction(a);
        return;
    }
    // A cast on oneself counts as one without a target.
    const bool other = a->param[0] && a->param[0] != m_agentId;
    uint32_t   release, loop;
    if (r->flags & SKILL_FLAG_OWN_RELEASE) {
        release = r->type == 22 ? 46 : 47;
        loop    = r->type == 22 ? 38 : 39;
    } else {
        release = CharCastKind(T, other);
        loop    = other ? 37 : 36;
    }
    uint32_t seqId    = CHAR_SEQ_NONE;
    int32_t  seqIndex = SEQ_INDEX_UNDEFINED;
    // Whichever sequence is found, it plays under the release kind chosen above.
    if (AnimData() && r->attackAnim && FindSkillAnim(AnimData(), m_equip.animSet, r->attackAnim, &seqIndex))
        seqId = r->attackAnim;
    else if (AnimData() && r->attackAnimFallback &&
             FindSkillAnim(AnimData(), m_equip.animSet, r->attackAnimFallback, &seqIndex))
        seqId = r->attackAnimFallback;
    else if (!AnimData() || !LookupAnim(AnimData(), m_equip.animSet, release, &seqId, &seqIndex))
        seqIndex = SEQ_INDEX_UNDEFINED;
    float              m    = AvModelGetSequenceTrigger(m_model, seqIndex, SEQ_EVENT_HIT);
    // Without a hit event the loop fills the cast and the release starts at its end.
    if (std::isinf(m))
        m = 0;
    const CharCastPlan plan = CharPlanCast(T, m);
    if (!plan.loop) {
        CharPlayAnim(&m_anim, m_model, release, seqId, seqIndex,
                     AvModelGetSequenceDuration(m_model, seqIndex) * plan.scale, CharAnimName::OfAgent(m_agentId));
    } else {
        PlayAnimKind(loop);
        // Unlike the attack's word, the kind sits in bits 16 to 23 and the transformed flag in bit
        // 24: release 50 at index 7 packs to 0x00320007, or 0x01320007 when transformed.
        const uint32_t word = (Transformed() ? 0x1000000u : 0) | (release << 16) | (uint32_t(seqIndex) & 0xFFFF);
        AddTrigger(CHAR_TRIGGER_CAST_RELEASE, plan.g, seqId, reinterpret_cast<void*>(uintptr_t(word)));
    }
    AddTrigger(CHAR_TRIGGER_ACTION_END, T, 0);
    timing(plan.g + m, T);
    FreeAction(a);
}

// A held attack or a cast's release: the kind packed with its variant; a
// model changed since it was packed plays the kind's sequence of the new one.
void CAvChar::PlayRelease(CTrigger* trigger, uint32_t kind, bool packedTransformed) {
    // No sequence was found when it was packed: its index went in as 0xFFFF,
    // past any model's sequences.
    uint32_t       seqId  = trigger->m_value;
    const uint32_t packed = uint32_t(reinterpret_cast<uintptr_t>(trigger->m_object)) & 0xFFFF;
    int32_t        index  = seqId && seqId != CHAR_SEQ_NONE && packed != 0xFFFF ? int32_t(packed) : SEQ_INDEX_UNDEFINED;
    // The packed index belongs to the model in place at the time. After a change either way it
    // would point at an unrelated sequence, so the kind is looked up again.
    if (packedTransformed != Transformed()) {
        if (!AnimData() || !LookupAnim(AnimData(), m_equip.animSet, kind, &seqId, &index))
            index = SEQ_INDEX_UNDEFINED;
    }
    // Infinity plays the sequence at its own length, which the hold or loop before it was computed
    // for.
    CharPlayAnim(&m_anim, m_model, kind, seqId, index, INFINITY, CharAnimName::OfAgent(m_agentId));
}

// Shows the blow for the actions waiting on this trigger, then hands them all to the action-end
// trigger. Only the showing depends on the view being drawn; the hand-over happens regardless, or
// the actions would stay behind.
void CAvChar::OnHitMoment(CTrigger* trigger) {
    if (m_flags & AV_FLAG_DRAWN) {
        // The blow lands now: the impact for the last damage the waiting actions carry.
        IAgentView::EffectChar* damage  = nullptr;
        bool                    killing = false;
        // The search covers all the waiting actions: the last damage found wins, while a knockdown
        // or death in any of them marks the blow as killing.
        for (ActionChar* a = CharTriggerFirstAction(trigger); a; a = static_cast<ActionChar*>(trigger->m_actions.Next(a))) {
            if (a->effects.LinkOffset() == LINK_OFFSET_UNINIT)
                continue;
            for (auto* e = static_cast<IAgentView::EffectChar*>(a->effects.Head()); e;
                 e = static_cast<IAgentView::EffectChar*>(a->effects.Next(e))) {
                if (e->kind == CHAR_EFFECT_DAMAGE)
                    damage = e;
                else if (e->kind == CHAR_EFFECT_KNOCKDOWN ||
                         (e->kind == CHAR_EFFECT_STATUS_QUIET && (e->p[0] & CHAR_STATUS_DEAD)))
                    killing = true;
            }
        }
        if (damage) {
            // Set before OnHitTarget so that the call sees it; the impact-shown flag is added only
            // afterwards and is not among the flags passed.
            if (killing)
                damage->p[4] |= CHAR_DAMAGE_KILLING_BLOW;
            OnHitTarget(damage->agent, damage->p[4], 0);
            // SwingAttack adds the impact trigger with value 0; the agent struck is filled in
            // here.
            if (CTrigger* impact = FindTrigger(CHAR_TRIGGER_IMPACT))
                impact->m_value = damage->agent, impact->m_object = nullptr;
            damage->p[4] |= CHAR_DAMAGE_IMPACT_SHOWN;
        }
    }
    CTrigger* end = FindTrigger(CHAR_TRIGGER_ACTION_END);
    // The loop takes the first action each time and relies on AttachAction moving it off this
    // trigger.
    while (ActionChar* a = CharTriggerFirstAction(trigger)) {
        // An end trigger is made only if there is an action to carry, and with no delay.
        if (!end)
            end = AddTrigger(CHAR_TRIGGER_ACTION_END, 0, 0);
        AttachAction(end, a);
    }
}

// Sends a projectile from the launch attachment, or the alternative one if the model lacks it, to
// the point in the action. param[1], param[3] and param[4] hold the bits of floats: flight time, x
// and y.
void CAvChar::LaunchProjectile(ActionChar* a) {
    Vec3 origin{};
    GetAnchorPoint(AnimData() && HasAttachKey(AnimData(), ATTACH_LAUNCH) ? ATTACH_LAUNCH : ATTACH_LAUNCH_ALT,
                   &origin);
    const float ground = MapGetAltitude({{origin.x, origin.y}, 0, nullptr}, 5);
    // Smaller z is higher: an origin below the ground is lifted to 1 unit above it, and the target
    // point lies 24 units above its ground.
    if (origin.z > ground)
        origin.z = ground - 1;
    RemoveLinks(0, 0);
    const float T   = std::bit_cast<float>(a->param[1]);
    const float x   = std::bit_cast<float>(a->param[3]);
    const float y   = std::bit_cast<float>(a->param[4]);
    const Vec3 target{x, y, MapGetAltitude({{x, y}, a->param[5] & 0xFFFF, nullptr}, 5) - 24};
    // With no file nothing is seen to fly, but the sync trigger below is still added.
    if (const uint32_t file = LaunchFile(this, a->param[2])) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(file, name);
        // Class 0 means no streak, and the upper bound is checked because the class is just the
        // low byte of a flags word.
        if (AvProj* p = AvProjLaunch(name, origin, target, T, 0))
            if (m_streakClass && m_streakClass < STREAK_CLASSES)
                AvProjSetStreak(p, m_streakClass);
    }
    // A bow's shot is heard in flight when it flies long enough to be.
    if (m_equip.animSet == CHAR_ANIM_SET_BOW && T > CHAR_FLIGHT_HEARD_SECONDS && std::isfinite(T))
        AvSoundPlayFlight(T, origin, target, m_charFlags & CHAR_VIEW_CONTROLLED);
    // Marks the arrival with param[0] as its value; a zero, negative or infinite flight time adds
    // no trigger.
    if (std::isfinite(T) && T > 0)
        AddTrigger(CHAR_TRIGGER_SYNC, T, a->param[0]);
}

// Stores the timing that Attack and AttackSkill multiply into a swing's duration. The call is
// reported before the view is looked up, so it is reported for agents without one too.
void AvCharSetAttackSpeed(uint32_t agent, float interval, float modifier) {
    const uint32_t words[] = {agent, std::bit_cast<uint32_t>(interval), std::bit_cast<uint32_t>(modifier)};
    AvCharStandInReport("AvCharSetAttackSpeed", 3, words);
    CAvChar* view = AvCharFind(agent);
    if (!view)
        return;
    // The server's timing: a zero or broken one would make a swing of no length.
    if (!(std::isfinite(interval) && interval > 0 && std::isfinite(modifier) && modifier > 0)) {
        // A rejected pair leaves the earlier timing in force.
        LogMsg(LOG_ERROR, "AgentView: attack timing %g x %g for agent %u not stored", double(interval),
               double(modifier), agent);
        return;
    }
    view->m_attackInterval = interval;
    view->m_attackModifier = modifier;
}
