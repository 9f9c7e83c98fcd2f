// The character's triggers: the animation-flag bits a pending trigger of a
// type keeps set, adding, finding, cancelling and flushing them, and the
// moments that carry queued actions (action end, impact, hit, sync).
#include <bit>
#include <cstddef>

#include "Base/Rtl/Assert.h"
#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvItem.h"
#include "Client/AgentView/AvSound.h"
#include "Client/AgentView/AvTrigger.h"
#include "Client/Char/Cli/ChCliApi.h"

using IAgentView::ActionChar;
using IAgentView::CTrigger;

// A result of 0 means the type keeps no bit, so callers can OR it in or test it without knowing
// the type.
uint32_t CharTriggerMask(uint32_t type) {
    switch (type) {
        case CHAR_TRIGGER_ANIM_END:       return CHAR_ANIM_END_PENDING;
        case CHAR_TRIGGER_ATTACK_RELEASE: return CHAR_ANIM_ATTACK_PENDING;
        case CHAR_TRIGGER_CAST_RELEASE:   return CHAR_ANIM_CAST_PENDING;
        case CHAR_TRIGGER_FOOTSTEP:       return CHAR_ANIM_STEP_PENDING;
        default:                          return 0;
    }
}

// A trigger's action list gets its link offset with its first action, in AttachAction. Until then
// its head must not be asked for, and the list counts as empty.
ActionChar* CharTriggerFirstAction(const CTrigger* t) {
    return t->m_actions.LinkOffset() == LINK_OFFSET_UNINIT ? nullptr
                                                            : static_cast<ActionChar*>(t->m_actions.Head());
}

// Adds without looking for another trigger of the type, so several can wait at once, such as one
// footstep for each foot.
CTrigger* CAvChar::AddTrigger(uint32_t type, float delay, uint32_t value, void* object) {
    m_anim.animFlags |= CharTriggerMask(type);
    CTrigger* t = AvTriggerCreate(type, delay, value, object, m_agentId);
    m_triggerList.InsertTail(t);
    return t;
}

CTrigger* CAvChar::FindTrigger(uint32_t type) const {
    for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
        if (t->m_type == type)
            return t;
    return nullptr;
}

// Unlike FindTrigger this passes over fired triggers, which may still be listed while they are
// delivered.
CTrigger* CAvChar::FindPendingTrigger(uint32_t type) const {
    for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
        if (t->m_type == type && !t->m_fired)
            return t;
    return nullptr;
}

// Most types keep no bit: those need no look for another pending one.
void CAvChar::ClearMaskUnlessPending(uint32_t type) {
    // The bit is shared by all triggers of the type: with two footsteps waiting, cancelling one
    // must leave the bit set for the other.
    const uint32_t mask = CharTriggerMask(type);
    if (mask && !FindPendingTrigger(type))
        m_anim.animFlags &= ~mask;
}

// A trigger that carries actions is passed over, so cancelling by type does not drop queued
// actions.
CTrigger* CAvChar::FirstCancellableTrigger(uint32_t type) const {
    for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
        if (t->m_type == type && !t->m_fired && !CharTriggerFirstAction(t))
            return t;
    return nullptr;
}

void CAvChar::CancelFirstTrigger(uint32_t type) {
    if (CTrigger* t = FirstCancellableTrigger(type))
        AvTriggerCancel(t);
    // Runs even when nothing was cancelled, and so also drops a bit that no waiting trigger backs
    // any more.
    ClearMaskUnlessPending(type);
}

void CAvChar::RestartTrigger(uint32_t type, float delay) {
    CTrigger* t = FirstCancellableTrigger(type);
    if (!t) {
        AddTrigger(type, delay, 0);
        return;
    }
    // What cancelling it and adding a new one would give, without the
    // record's round trip: its new moment, and the end of the list.
    t->m_value  = 0;
    t->m_object = nullptr;
    AvTriggerRetime(t, delay);
    m_triggerList.InsertTail(t);
    m_anim.animFlags |= CharTriggerMask(type);
}

void CAvChar::CancelTriggers(uint32_t type) {
    for (CTrigger* t = m_triggerList.Head(); t;) {
        // The next trigger is read before t is cancelled, because t's links can't be relied on
        // afterwards.
        CTrigger* next = m_triggerList.Next(t);
        if (t->m_type == type && !t->m_fired && !CharTriggerFirstAction(t))
            AvTriggerCancel(t);
        t = next;
    }
    ClearMaskUnlessPending(type);
}

void CAvChar::FireOrCancelAll() {
    CTrigger* last = m_triggerList.Tail();
    if (!last)
        return;
    // Handlers add triggers behind the last one listed: those wait for the next pass.
    for (CTrigger* t = m_triggerList.Head(); t;) {
        // Taken before t is fired or cancelled. At the old last trigger the walk ends, even if a
        // handler has added more behind it in the meantime.
        CTrigger* next = t == last ? nullptr : m_triggerList.Next(t);
        if (AvTriggerFiresOnFlush(t->m_type))
            AvTriggerFire(t);
        else
            AvTriggerCancel(t);
        t = next;
    }
}

void CAvChar::AttachAction(CTrigger* trigger, ActionChar* action) {
    // The offset can be set just once the list is first used; CharTriggerFirstAction reads a
    // missing offset as an empty list.
    if (trigger->m_actions.LinkOffset() == LINK_OFFSET_UNINIT)
        trigger->m_actions.SetLinkOffset(offsetof(ActionChar, triggerLink));
    trigger->m_actions.InsertTail(action);
}

// Handles the types that OnEvent does not take itself. The loops over actions take the head each
// time and rely on FreeAction to take it off the trigger's list, or they would not end.
void CAvChar::OnActionTrigger(CTrigger* trigger) {
    switch (trigger->m_type) {
        case CHAR_TRIGGER_ACTION_END: {
            m_anim.animFlags &= ~CHAR_ANIM_QUEUE_BLOCKED;
            bool any = false;
            while (ActionChar* a = CharTriggerFirstAction(trigger)) {
                any = true;
                switch (a->code) {
                    case CHAR_ACTION_HIT:
                        // The range 0 to 0 removes just the links of type 0.
                        RemoveLinks(0, 0);
                        break;
                    case CHAR_ACTION_LAUNCH:
                        LaunchProjectile(a);
                        break;
                    case CHAR_ACTION_HIT_SKILL:
                    case CHAR_ACTION_SKILL_DONE:
                        BroadcastSkill(AV_UI_SKILL_FINISHED);
                        break;
                    case CHAR_ACTION_IMPACT:
                    case CHAR_ACTION_IMPACT_SKILL:
                        ASSERTMSG(false, "0");
                        break;
                    default:
                        break;
                }
                CharApplyBoundEffects(a);
                FreeAction(a);
            }
            // The skill stays set while an impact trigger is still listed, fired or not. A trigger
            // that carried no actions leaves it alone as well.
            if (any && !FindTrigger(CHAR_TRIGGER_IMPACT))
                m_skillId = 0, m_streakClass = 0;
            break;
        }
        case CHAR_TRIGGER_IMPACT: {
            // A nonzero value is the target of a killing blow, and is dealt with before the queued
            // actions.
            if (trigger->m_value)
                OnHitTarget(trigger->m_value, CHAR_DAMAGE_KILLING_BLOW, 0);
            m_anim.animFlags &= ~CHAR_ANIM_QUEUE_BLOCKED;
            bool any = false;
            while (ActionChar* a = CharTriggerFirstAction(trigger)) {
                any = true;
                CharApplyBoundEffects(a);
                FreeAction(a);
            }
            if (any)
                m_skillId = 0, m_streakClass = 0;
            break;
        }
        case CHAR_TRIGGER_HIT:
            OnHitMoment(trigger);
            break;
        case CHAR_TRIGGER_ATTACK_RELEASE: {
            // The object pointer holds a packed word, not an address. Here the top byte is the
            // second argument and bit 23 the flag: 0x05800000 gives 5 with the flag set.
            const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(trigger->m_object));
            PlayRelease(trigger, word >> 24, word & 0x800000);
            break;
        }
        case CHAR_TRIGGER_CAST_RELEASE: {
            // The cast word is laid out differently: bits 16 to 23 and flag bit 24, so 0x01050000
            // gives 5 with the flag set.
            const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(trigger->m_object));
            PlayRelease(trigger, (word >> 16) & 0xFF, word & 0x1000000);
            break;
        }
        case CHAR_TRIGGER_SYNC:
            while (ActionChar* a = CharTriggerFirstAction(trigger)) {
                CharApplyBoundEffects(a);
                FreeAction(a);
            }
            break;
        case CHAR_TRIGGER_FLASH_END:
            EndHitFlash();
            break;
        case CHAR_TRIGGER_PICK_UP:
            // The grab: the items waiting for this character go.
            AvItemPickUpDone(m_agentId);
            break;
        case CHAR_TRIGGER_SWING:
            // The weapon in the main hand swings; unarmed, the character itself.
            if (m_flags & AV_FLAG_DRAWN) {
                // MainHandModel hands over a reference, which is closed below; m_model belongs to
                // the view and is not.
                HModel main = MainHandModel();
                AvSoundPlayVoiceOnce(main ? main : m_model, AV_SOUND_VOICE_SWING, m_position,
                                     m_charFlags & CHAR_VIEW_CONTROLLED);
                if (main)
                    ModelClose(main);
            }
            break;
        case CHAR_TRIGGER_GET_UP:
            // Gets up only if still knocked down and if no animation of priority 514 or more is
            // playing. A kind outside the table is accepted before the table is read.
            if ((m_anim.animFlags & CHAR_ANIM_KNOCKED_DOWN) &&
                (m_anim.animKind >= CHAR_ANIMATIONS || s_charAnimInfo[m_anim.animKind].priority < 514)) {
                uint32_t seqId = 0;
                int32_t  index = SEQ_INDEX_UNDEFINED;
                // The trigger's value holds the bits of a float: 0x40000000 is passed on as 2.0.
                // Without a sequence for kind 58 the character goes straight to an idle animation.
                if (AnimData() && LookupAnim(AnimData(), m_equip.animSet, 58, &seqId, &index))
                    CharPlayAnim(&m_anim, m_model, 58, seqId, index, std::bit_cast<float>(trigger->m_value),
                                 CharAnimName::OfAgent(m_agentId));
                else
                    PlayAnimKind(ChooseIdleKind());
            }
            break;
        default:
            break;
    }
}
