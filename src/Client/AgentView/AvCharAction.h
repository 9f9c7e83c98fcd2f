// The character action queue: each visible deed the server reports (a swing,
// a cast, a hit landing, a projectile's flight) is queued on the character's
// view and played in order, one at a time where an action must wait for its
// animation's moment. Every action of every view also stands in one global
// list, oldest first, behind which deferred calls wait.
#pragma once
#include <cstdint>

#include "Base/Rtl/List.h"
#include "Engine/Agent/Agent.h"

namespace IAgentView {

struct ActionChar {
    uint32_t code;
    AgentId  agent;
    float    time;          // the view clock when queued
    TLink    queueLink;     // in the view's main or sideline queue
    TLink    sequenceLink;  // in the global list
    TLink    triggerLink;   // in the action list of the trigger it waits for
    TListRaw effects;       // effects bound to it
    uint32_t param[6];
    void (*function)();     // a deferred call's
};

} // namespace IAgentView

constexpr uint32_t CHAR_ACTION_HIT                = 0;
constexpr uint32_t CHAR_ACTION_IMPACT             = 1;
constexpr uint32_t CHAR_ACTION_ATTACK_STOP        = 2;
constexpr uint32_t CHAR_ACTION_ATTACK             = 3;
constexpr uint32_t CHAR_ACTION_EMOTE              = 5;
constexpr uint32_t CHAR_ACTION_CLASS_EMOTE        = 6;
constexpr uint32_t CHAR_ACTION_EMOTE_EFFECT       = 7;
constexpr uint32_t CHAR_ACTION_EMOTE_EFFECT_ALT   = 8;
constexpr uint32_t CHAR_ACTION_EQUIP              = 9;
constexpr uint32_t CHAR_ACTION_LAUNCH             = 11;
constexpr uint32_t CHAR_ACTION_SYNC               = 12;
constexpr uint32_t CHAR_ACTION_PICK_UP            = 13;
constexpr uint32_t CHAR_ACTION_AGENT_GEOMETRY     = 15;
constexpr uint32_t CHAR_ACTION_DEFERRED_CALL      = 16;
constexpr uint32_t CHAR_ACTION_HIT_SKILL          = 17;
constexpr uint32_t CHAR_ACTION_IMPACT_SKILL       = 18;
constexpr uint32_t CHAR_ACTION_SKILL_CANCEL       = 19;
constexpr uint32_t CHAR_ACTION_FLINCH             = 20;
constexpr uint32_t CHAR_ACTION_ATTACK_SKILL       = 21;
constexpr uint32_t CHAR_ACTION_SKILL_DONE         = 22;
constexpr uint32_t CHAR_ACTION_CAST_INTERRUPT     = 23;
constexpr uint32_t CHAR_ACTION_CAST_TIME          = 24;
constexpr uint32_t CHAR_ACTION_CAST               = 25;
constexpr uint32_t CHAR_ACTION_UNEQUIP            = 27;
constexpr uint32_t CHAR_ACTIONS                   = 28;

// Code flags: may be sidelined while blocked (0x1: to the action-end
// trigger, or with 0x4 to the hit trigger; 0x2: to the impact trigger);
// 0x8 starts a swing or a cast.
constexpr uint32_t CHAR_ACTION_FLAG_SIDELINE        = 0x1;
constexpr uint32_t CHAR_ACTION_FLAG_SIDELINE_IMPACT = 0x2;
constexpr uint32_t CHAR_ACTION_FLAG_TO_HIT          = 0x4;
constexpr uint32_t CHAR_ACTION_FLAG_SWING           = 0x8;

// The pace of the pump: seconds of the head's age.
constexpr float CHAR_ACTION_CATCH_UP   = 2.0f;
constexpr float CHAR_ACTION_CAUGHT_UP  = 0.05f;
constexpr float CHAR_ACTION_CONGESTION = 6.0f;
// Handled in one ProcessActions at most; the rest wait for the next frame.
constexpr uint32_t CHAR_ACTION_BATCH = 500;
// FlushAll's passes at most before it frees what is left.
constexpr uint32_t CHAR_FLUSH_PASSES = 100;

// UI messages of skills {agent, skill} and of a skill's timing {agent,
// skill, hit or release seconds, played seconds} (floats as their bits).
constexpr uint32_t AV_UI_SKILL_FINISHED  = 0x10000024;
constexpr uint32_t AV_UI_SKILL_CANCELLED = 0x10000026;
constexpr uint32_t AV_UI_SKILL_TIMING    = 0x10000027;

uint32_t AvCharActionFlags(uint32_t code);
// Whether a view plays the code (4, 10, 14, 16, 26 and above 27: no).
bool     AvCharActionValid(uint32_t code);

using AvCharDeferredFn = void (*)();
// At once when no action is queued anywhere; otherwise once every action
// queued before it is freed.
void     AvCharRunAfterActions(AvCharDeferredFn function);

// Queues an action from its parameters (0 for those not given); a projectile
// action's flight time and target point.
void     AvCharQueueProjectile(uint32_t agent, uint32_t target, float flightTime, uint32_t effectRow, float x,
                               float y, uint32_t plane);
void     AvCharCallback(uint32_t agent, uint32_t key, uint32_t data);

// Actions in the global list (deferred calls too).
uint32_t AvCharActionCount();
// The binding context effects look at.
void     AvCharActionBinding(uint32_t* code, AgentId* agent);
float    AvCharCastTimeOverride();
// The override for the cast about to start, +infinity once taken.
float    AvCharTakeCastTimeOverride();
