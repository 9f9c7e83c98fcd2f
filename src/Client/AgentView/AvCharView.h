// The character view, CAvChar: the view of a player, hero, henchman, creature or other character.
// It builds the character's composite model with what it holds, chooses and
// plays its body animation from its movement, keeps the shown copy of its
// record, fades, and draws its model. The action and effect queues come with
// their own modules; until then a view shows the record's state at once.
#pragma once
#include <cstdint>
#include <vector>

#include "Client/AgentView/AvAgent.h"
#include "Client/AgentView/AvCharAction.h"
#include "Client/AgentView/AvCharEffect.h"
#include "Client/AgentView/AvCharAnim.h"
#include "Client/AgentView/AvCharBarDraw.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvCharEquip.h"
#include "Client/AgentView/AvCharSpeech.h"
#include "Client/AgentView/AvShadow.h"
#include "Client/AgentView/AvTrigger.h"
#include "Client/Composite/CpsBase.h"

// m_charFlags.
constexpr uint32_t CHAR_VIEW_COMBAT_STANCE = 0x1;
constexpr uint32_t CHAR_VIEW_MARKER_LINKED = 0x2;
constexpr uint32_t CHAR_VIEW_OWN           = 0x4;
constexpr uint32_t CHAR_VIEW_DEAD          = 0x8;
constexpr uint32_t CHAR_VIEW_ALT_EFFECTS   = 0x200;
constexpr uint32_t CHAR_VIEW_TINT          = 0x400;
constexpr uint32_t CHAR_VIEW_TINT_KEPT     = 0x800;
constexpr uint32_t CHAR_VIEW_TINT_HELD     = 0x1000;
constexpr uint32_t CHAR_VIEW_UNDER_WATER   = 0x4000;
constexpr uint32_t CHAR_VIEW_DEEP_WATER    = 0x8000;
constexpr uint32_t CHAR_VIEW_PARTY         = 0x20000;
constexpr uint32_t CHAR_VIEW_SEATED_LOOP   = 0x40000;
constexpr uint32_t CHAR_VIEW_CONTROLLED    = 0x400000;

constexpr uint32_t CHAR_VIEW_HIT_FLASH     = 0x2000;
constexpr uint32_t CHAR_VIEW_DEATH_PENDING = 0x10000;

// Trigger types of the character view.
constexpr uint32_t CHAR_TRIGGER_STANCE_END     = 1;
constexpr uint32_t CHAR_TRIGGER_HAND_EFFECT    = 2;
constexpr uint32_t CHAR_TRIGGER_ANIM_END       = 3;
constexpr uint32_t CHAR_TRIGGER_ATTACK_RELEASE = 4;
constexpr uint32_t CHAR_TRIGGER_CAST_RELEASE   = 5;
constexpr uint32_t CHAR_TRIGGER_ACTION_END     = 6;
constexpr uint32_t CHAR_TRIGGER_IMPACT         = 7;
constexpr uint32_t CHAR_TRIGGER_HIT            = 8;
constexpr uint32_t CHAR_TRIGGER_FIDGET         = 9;
constexpr uint32_t CHAR_TRIGGER_FOOTSTEP       = 10;
constexpr uint32_t CHAR_TRIGGER_FLASH_END      = 13;
constexpr uint32_t CHAR_TRIGGER_SYNC           = 14;
constexpr uint32_t CHAR_TRIGGER_PICK_UP        = 16;
constexpr uint32_t CHAR_TRIGGER_SWING          = 18;
constexpr uint32_t CHAR_TRIGGER_GET_UP         = 19;
constexpr uint32_t CHAR_TRIGGER_UNLINK         = 21;  // value: the fading link's serial

// Animation kinds the queue plays.
constexpr uint32_t CHAR_KIND_COMBAT_IDLE  = 3;
constexpr uint32_t CHAR_KIND_PICK_UP      = 33;
constexpr uint32_t CHAR_KIND_RAISED       = 35;
constexpr uint32_t CHAR_KIND_FLINCH       = 40;
constexpr uint32_t CHAR_KIND_ATTACK       = 41;
constexpr uint32_t CHAR_KIND_ATTACK_ARMED = 42;
constexpr uint32_t CHAR_KIND_ATTACK_VALUE = 43;
constexpr uint32_t CHAR_KIND_ATTACK_READY = 44;
constexpr uint32_t CHAR_KIND_SKILL        = 45;
constexpr uint32_t CHAR_KIND_DYING        = 62;

// A swing of x seconds: its sound at t, hit moment at t + 0.05 and end at v
// (= t + 0.1); a sequence that would connect too early (hit event h) is
// held raised for hold seconds first, else played at scale v / h. Hand
// effect p and impact i after the hold or the scaling (+infinity: none).
struct CharSwingPlan {
    float t, v, hold, scale, p, i;
};
// h, p, i: the sequence's hit, release and impact events (+infinity: none).
CharSwingPlan CharPlanSwing(float x, bool armed, float h, float p, float i);

// A cast of T seconds whose release sequence has its event at m: when
// g = T - m is at most 0.1 it plays the release at once scaled by T / m,
// otherwise it loops for g and then releases.
struct CharCastPlan {
    bool  loop;
    float g;       // seconds of the loop before the release
    float scale;   // of the release played at once
};
CharCastPlan CharPlanCast(float T, float m);
// The release kind for a cast of T seconds: short, medium or long, with or
// without another agent as its target.
uint32_t CharCastKind(float T, bool otherTarget);

// m_animFlags bits held while a trigger of the type is pending.
uint32_t CharTriggerMask(uint32_t type);
// Applies the effects bound to the action at its moment, each with every
// effect queued before it on its view.
void CharApplyBoundEffects(IAgentView::ActionChar* action);
// The first action waiting for the trigger, or null.
IAgentView::ActionChar* CharTriggerFirstAction(const IAgentView::CTrigger* trigger);

// The wake's sequences while moving and while still.
constexpr uint32_t CHAR_WAKE_MOVING = 0x58ef8db8;
constexpr uint32_t CHAR_WAKE_STILL  = 0xc45a93e0;

// Model effects the view turns on.
constexpr uint32_t CHAR_MODEL_EFFECT_STATUS = 3;
constexpr uint32_t CHAR_MODEL_EFFECT_TINT   = 10;

// A model linked to an attachment point of the character's model.
struct CharLinkObject {
    uint32_t type;
    uint32_t key;
    HModel   model[2];
    bool     fading = false;  // detached, its particles dying out
    uint32_t serial = 0;      // names it to its unlink trigger
};

class CAvChar final : public CAvAgent {
public:
    CAvChar(AgentId agentId, uint32_t classId, uint8_t allegiance, uint32_t playerId);
    ~CAvChar() override;

    void     GetSelectionStyle(bool selected, AvSelectionStyle* style) override;
    bool     GetNameColors(AvNameRecord* name, AvNameRecord* extra) override;
    void     Update(float seconds) override;
    bool     Render(bool offscreen, float seconds, TArray<HGrModel>* renderList) override;
    uint32_t TestFlags(uint32_t mask, uint32_t* extra) override;
    void     OnEvent(IAgentView::CTrigger* trigger) override;

    bool IsPlayer() const { return m_playerId != 0; }
    bool IsPartyMember() const { return (m_charFlags & CHAR_VIEW_PARTY) != 0; }
    const uint32_t* ClassInfo() const;
    uint32_t ClassFlags() const;

    // Model and equipment.
    void BuildModel();
    void RebuildComposite();
    // Into a creature of the monster class (one the character client does
    // not know, from the server, is logged and ignored), and back.
    void Transform(uint32_t classId);
    void Untransform();
    void Equip(uint32_t slot, uint32_t item);
    void Unequip(uint32_t slot);
    void AttachModel(uint32_t type, uint32_t key, const char16_t fileName[], float scale, uint32_t flags);
    // The archive file's model at the type's key (scale 1, flags 3).
    void AttachFile(uint32_t type, uint32_t fileId);
    void RemoveLinks(uint32_t firstType, uint32_t lastType);
    void RemoveAllLinks();
    // Unlinks the records of the type and key; one whose particles still live
    // stays linked, marked fading, until they are gone.
    void DetachModels(uint32_t type, uint32_t key);
    void ApplyTint();
    // The status bar and pointer in the name colour (made, got up, relation changed).
    void RecolourBars();
    // Model effect 10 in the colour (ARGB).
    void SetTintEffect(uint32_t argb);
    CharEquipOps EquipOps();
    // The sound material bits of what the equipment slot shows (a player's
    // composite slot, another character's model file).
    uint32_t SlotMaterial(uint32_t slot) const;

    // Animation.
    // The transformation's animation data while transformed, else the main model's.
    CAvCharAnimData* AnimData() const { return m_animDataAlt ? m_animDataAlt : m_animData; }
    void PlayAnimKind(uint32_t kind);
    void PlayMoveOrIdle();
    uint32_t ChooseMoveKind() const;
    uint32_t ChooseIdleKind() const;
    void OnAnimEnd(uint32_t kind);
    // A foot (0 or 1) comes down: its sound and its print.
    void OnFootstep(uint32_t foot);
    // Makes, updates or drops the shadow for this frame.
    // True when the shadow drew (and so moved the model by step) this frame.
    bool UpdateShadow(float seconds, float step);
    void DropShadow();
    void ScheduleIdleFidget();
    void SetFade(float opacity, uint32_t ms);
    void RefreshParty();
    // Entering water splashes and starts the wake (the controlled
    // character's); leaving it ends the wake.
    void UpdateWater();
    // The wake's sequence while in water, when it changes.
    void SetWakeSequence(uint32_t seqId);
    // The archive file's effect on this character, toward the target.
    void ShowEffectGhost(uint32_t fileId, AgentId target);
    // A trail of the class behind the held weapon (the hand's model without
    // one; both ends of a two-sided weapon) for the seconds, once drawn.
    void StartWeaponTrail(uint32_t trailClass, float seconds);
    // The main hand's weapon, a reference of its own for the caller to
    // close; null when no weapon is held (or no composite is built).
    HModel MainHandModel() const;

    // Actions (AvCharAction.cpp).
    IAgentView::ActionChar* QueueAction(uint32_t code);
    void PumpActions();
    // False when it stopped at its batch with actions left.
    bool ProcessActions();
    void FreeAction(IAgentView::ActionChar* action);
    void SidelineForTrigger(IAgentView::ActionChar* action, uint32_t type);
    void SidelineForImpact(IAgentView::ActionChar* action);
    void FlushAll();
    void FlushUpdates() override;
    bool Blocked() const { return m_anim.animFlags & CHAR_ANIM_QUEUE_BLOCKED; }
    // A transformation model is active.
    bool Transformed() const { return m_altComposite != nullptr; }

    // Triggers (AvCharTrigger.cpp).
    IAgentView::CTrigger* AddTrigger(uint32_t type, float delay, uint32_t value, void* object = nullptr);
    IAgentView::CTrigger* FindTrigger(uint32_t type) const;
    IAgentView::CTrigger* FindPendingTrigger(uint32_t type) const;
    // The first of the type that CancelFirstTrigger would cancel, or null.
    IAgentView::CTrigger* FirstCancellableTrigger(uint32_t type) const;
    // Never a trigger holding actions.
    void CancelFirstTrigger(uint32_t type);
    // As CancelFirstTrigger then AddTrigger(type, delay, 0), the first such
    // trigger kept and timed anew (a fight restarts the stance's end at
    // every blow).
    void RestartTrigger(uint32_t type, float delay);
    void CancelTriggers(uint32_t type);
    // The type's animation bit goes once no trigger of the type is pending.
    void ClearMaskUnlessPending(uint32_t type);
    void FireOrCancelAll();
    void AttachAction(IAgentView::CTrigger* trigger, IAgentView::ActionChar* action);

    // Effects (AvCharEffect.cpp).
    IAgentView::EffectChar* QueueEffect(uint32_t kind);
    void FreeEffect(IAgentView::EffectChar* effect);
    void ApplyEffect(IAgentView::EffectChar* effect);
    void ApplyFreeEffects();
    // From the head through last, in order, then the free ones after it.
    void ApplyEffectsThrough(IAgentView::EffectChar* last);
    void HitFlash();
    void EndHitFlash();
    void ShowDamage(AgentId source, float amount, float applied, uint32_t skill, uint32_t flags);
    void OnHitTarget(AgentId target, uint32_t flags, uint32_t value);
    // The spark of a blow's kind (0 normal, 1 blocked, 2 critical) on the
    // side of this character that faces the attacker.
    void ShowHitSpark(AgentId attacker, uint32_t kind);
    // The flinch overlay of a blow (its kind by the status), longer and
    // stronger for a critical one.
    void Flinch(bool critical);
    void KnockDown(float seconds);
    void ChangeStatus(uint32_t status);
    void OnDeathChange(uint32_t status);

    // Combat (AvCharCombat.cpp).
    void Attack(IAgentView::ActionChar* action);
    void SwingAttack(uint32_t kind, uint32_t seqId, int32_t seqIndex, bool armed, float duration, uint32_t trail,
                     uint32_t value, float* playedDuration, float* hitTime, uint32_t* flagsWord);
    void OnHitMoment(IAgentView::CTrigger* trigger);
    void PlayRelease(IAgentView::CTrigger* trigger, uint32_t kind, bool packedTransformed);
    void AttackSkill(IAgentView::ActionChar* action);
    void CastSkill(IAgentView::ActionChar* action);
    void EnterCombatStance();
    void LeaveCombatStance(bool fromTrigger);
    void LaunchProjectile(IAgentView::ActionChar* action);

    CharAnimState    m_anim;
    CAvCharAnimData* m_animData        = nullptr;
    CAvCharAnimData* m_animDataAlt     = nullptr;
    uint32_t         m_classId;
    uint32_t         m_altClassId      = 0;
    HComposite       m_composite       = nullptr;
    HComposite       m_altComposite    = nullptr;
    float            m_baseScale       = 1;  // the composite's, for the way back
    uint32_t         m_compositeDetail = 2;
    HShadow          m_shadow          = nullptr;
    CCharData*       m_data            = nullptr;
    CCharData        m_dataVisible;
    float            m_alpha       = 1;
    float            m_alphaRate   = 0;
    float            m_alphaTarget = 1;
    uint32_t         m_charFlags   = 0;
    float            m_barFill     = 1;
    CharStatusBar    m_statusBar;
    std::vector<CharLinkObject> m_linkList;
    uint32_t         m_playerId;
    TList<IAgentView::CTrigger> m_triggerList{offsetof(IAgentView::CTrigger, m_ownerLink)};
    uint8_t          m_allegiance;
    CharEquipState   m_equip;
    TList<IAgentView::ActionChar> m_actionQueue{offsetof(IAgentView::ActionChar, queueLink)};
    TList<IAgentView::ActionChar> m_actionSidelineQueue{offsetof(IAgentView::ActionChar, queueLink)};
    uint32_t         m_skillId        = 0;
    uint32_t         m_streakClass    = 0;
    float            m_attackInterval = 0;
    float            m_attackModifier = 0;
    TList<IAgentView::EffectChar> m_effectQueue{offsetof(IAgentView::EffectChar, queueLink)};
    // Hits shown on this character, and those that made it flinch.
    uint32_t         m_hitsTaken      = 0;
    uint32_t         m_flinches       = 0;
    CharSpeech       m_speech;
    uint32_t         m_wakeSeq        = 0;  // the wake's sequence, while in water
    uint32_t         m_interactState  = 0;

private:
    // m_alpha as the base opacity byte, translucent below 255.
    void ApplyAlpha();
    void HandleAction(IAgentView::ActionChar* action);
    void StopAttack(IAgentView::ActionChar* action, bool skill);
    void OnActionTrigger(IAgentView::CTrigger* trigger);
    void DropActionsAndTriggers();
    void BroadcastSkill(uint32_t msg) const;
    void UnlinkAt(size_t index);
    void DropTransformation();
    bool HasOtherTrigger(uint32_t type, const IAgentView::CTrigger* except) const;
};

// What starts a trail of the class on a model for the seconds (the streak
// module's); null: weapons leave none.
using AvCharTrailFn = void (*)(uint32_t trailClass, HModel model, float seconds);
void AvCharSetWeaponTrailStart(AvCharTrailFn start);

// The character view of an agent, or null.
CAvChar* AvCharFind(uint32_t agent);
// The manager's maker of a character view.
CAvAgent* AvCharMakeView(uint32_t agent, uint32_t classId, uint32_t playerId);

// Speech of the agent's character (flags CHAR_SPEECH_LIP_SYNC: it drives the
// mouth); nothing while its speech still plays or without a view.
void AvCharSetSpeech(uint32_t agent, const char16_t fileName[], uint32_t flags);
// Ends the mouth's lip sync and stops the sound that drove it.
void AvCharStopLipSync(uint32_t agent);

// The marker row's model over the agent's character (a row beyond the
// markers, from the server, is logged); AvCharUnlinkModels takes it away.
void AvCharLinkModel(uint32_t agent, uint32_t row);
void AvCharUnlinkModels(uint32_t agent);
// The glow row's colour as the character's kept tint (a row beyond the
// glows is logged).
void AvCharAddTintEffect(uint32_t agent, uint32_t row);

// The record's fields set directly (the view's record, or the store's for an
// agent without a view); the guild and team colour tint a view again when
// they change (the forced guild always). A stat index beyond the two stats,
// from the server, is logged.
void AvCharSetGuild(uint32_t agent, uint32_t guildId);
void AvCharSetGuildForced(uint32_t agent, uint32_t guildId);
void AvCharSetTeamColor(uint32_t agent, uint32_t colour);
void AvCharSetPose(uint32_t agent, uint32_t pose);
void AvCharSetStatValue(uint32_t agent, uint32_t stat, float value);
// UI message of a professions change: {agent, primary, secondary}.
constexpr uint32_t AV_UI_CHAR_PROFESSIONS = 0x1000001d;
