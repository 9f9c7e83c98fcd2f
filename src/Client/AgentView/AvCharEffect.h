// Character effects: changes of what a character view shows (damage, a
// knock-down) queued in order on the view and applied at once, or, when
// bound to the action that causes them, at that action's moment. Effects of
// one view apply strictly in queue order.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "Base/Rtl/List.h"
#include "Engine/Agent/Agent.h"

namespace IAgentView {

struct ActionChar;

struct EffectChar {
    uint32_t    kind;
    AgentId     agent;
    ActionChar* action;      // bound to; null when free
    TLink       queueLink;   // in the view's effect queue
    TLink       effectLink;  // in the bound action's effect list
    uint32_t    p[6];
};

} // namespace IAgentView

constexpr uint32_t CHAR_EFFECT_AURA         = 0;
constexpr uint32_t CHAR_EFFECT_SHAKE        = 1;
constexpr uint32_t CHAR_EFFECT_DAMAGE       = 2;
constexpr uint32_t CHAR_EFFECT_INTERACT_STATE = 3;
constexpr uint32_t CHAR_EFFECT_NUMBER       = 4;
constexpr uint32_t CHAR_EFFECT_NUMBER_COLOURED = 5;
constexpr uint32_t CHAR_EFFECT_LEVEL        = 6;
constexpr uint32_t CHAR_EFFECT_ATTACK_RESULT = 7;
constexpr uint32_t CHAR_EFFECT_ALLEGIANCE   = 8;
constexpr uint32_t CHAR_EFFECT_ON_AGENT     = 9;
constexpr uint32_t CHAR_EFFECT_AT_POINT     = 10;
constexpr uint32_t CHAR_EFFECT_STAT_CHANGE  = 11;
constexpr uint32_t CHAR_EFFECT_STAT_LIMIT   = 12;
constexpr uint32_t CHAR_EFFECT_FLOAT_VALUE  = 13;
constexpr uint32_t CHAR_EFFECT_STAT_MAX     = 14;
constexpr uint32_t CHAR_EFFECT_STAT_RATE    = 15;
constexpr uint32_t CHAR_EFFECT_ENERGY_CHANGE = 16;
constexpr uint32_t CHAR_EFFECT_STATUS       = 17;
constexpr uint32_t CHAR_EFFECT_STATUS_QUIET = 18;
constexpr uint32_t CHAR_EFFECT_KNOCKDOWN    = 19;
constexpr uint32_t CHAR_EFFECTS             = 20;

// Damage flags.
constexpr uint32_t CHAR_DAMAGE_CRITICAL     = 0x1;
constexpr uint32_t CHAR_DAMAGE_QUIET        = 0x2;
constexpr uint32_t CHAR_DAMAGE_KILLING_BLOW = 0x10000;
constexpr uint32_t CHAR_DAMAGE_IMPACT_SHOWN = 0x20000;
// Impact flags: no hit sound, and the hit sound's class from the item type
// the impact carries.
constexpr uint32_t CHAR_DAMAGE_NO_SOUND          = 0x40000;
constexpr uint32_t CHAR_DAMAGE_SOUND_FROM_VALUE  = 0x80000;

// UI messages of the status {agent, status, changed} (both masked with
// CHAR_STATUS_UI_MASK) and of the controlled agent getting up.
constexpr uint32_t AV_UI_STATUS    = 0x10000009;
constexpr uint32_t AV_UI_GOT_UP    = 0x1000008E;
// UI message of a character's level {agent, level}.
constexpr uint32_t AV_UI_LEVEL     = 0x10000014;
// UI message of a character's interaction state {agent, state}.
constexpr uint32_t AV_UI_INTERACT_STATE = 0x1000000A;
// The level-up ghost's archive file.
constexpr uint32_t CHAR_GHOST_FILE_LEVEL = 9190;
// Strings of the floating numbers and of the attack results (by result 0..4,
// then any other).
constexpr uint32_t CHAR_TEXT_NUMBER          = 1149;
constexpr uint32_t CHAR_TEXT_NUMBER_COLOURED = 1150;
constexpr uint32_t CHAR_TEXT_ATTACK_RESULT[] = {471, 473, 475, 476, 478, 480};
// The kind a resurrected character plays.
constexpr uint32_t CHAR_KIND_GET_UP_DEAD = 34;

// UI messages of damage taken {-n, skill} and of damage unseen {colour, 1}.
constexpr uint32_t AV_UI_DAMAGE_TAKEN  = 0x1000000B;
constexpr uint32_t AV_UI_DAMAGE_UNSEEN = 0x1000001F;

// A knock-down of T seconds with fall and get-up sequences of d56 and d58
// seconds: both scaled down to fit T; the get-up is due at T - d58.
struct CharKnockDownPlan {
    float fall, getUp, getUpAt;
};
CharKnockDownPlan CharPlanKnockDown(float T, float d56, float d58);

// What ShowDamage shows: whether anything, the number, its colour, and
// whether the damage-taken message goes out.
struct CharDamageShown {
    bool     shown;
    int32_t  n;
    uint32_t colour;
    bool     takenMessage;
};
// own: the damaged view is the own character; observer: it is the
// controlled agent while observing; sourceOwn: the source's view is.
CharDamageShown CharDamageShow(float amount, uint32_t healthMax, uint32_t flags, uint8_t allegiance, bool own,
                               bool observer, bool sourceOwn);

uint32_t AvCharEffectCount();

// The server's changes of a character's data: the record (AvCharDataGet)
// at once, the view through an effect in its queue. Amounts are fractions
// of the stat's maximum; a stat index beyond the two stats, an energy
// change of another stat, or a value that is not finite is logged and
// ignored; a positive damage amount is logged and taken as 0.
void AvCharDamage(uint32_t agent, uint32_t source, float amount, uint32_t skill, uint32_t flags);
// Quiet bit 0: no number and no bar movement (and no record change
// without a view).
void AvCharSetStat(uint32_t agent, uint32_t source, uint32_t stat, float change, uint32_t value, uint32_t quiet);
void AvCharSetStatLimit(uint32_t agent, uint32_t stat, float limit, float rate);
// A dead character's fractions stay; on a map of kind 0 the value is full.
void AvCharResizeStat(uint32_t agent, uint32_t stat, uint32_t max);
void AvCharSetStatRate(uint32_t agent, uint32_t stat, float rate);
void AvCharChangeEnergy(uint32_t agent, uint32_t stat, float change);
// An effect of the kind with the server's words, without the seam's report
// (the entries that report under their own names queue through it); a kind
// or words the tables refuse are logged.
void AvCharQueueEffect(uint32_t agent, uint32_t kind, std::initializer_list<uint32_t> args);
// An aura row's model linked to the character (on) or faded out (a row
// beyond the auras, from the server, is logged and ignored).
void AvCharSetAura(uint32_t agent, uint32_t row, uint32_t on);
// Replaces the queued interaction state; 0 ends it at once, with its message.
void AvCharSetInteractState(uint32_t agent, uint32_t state);
// The level in the record; shown with the level-up ghost when the view comes
// to it (Up), or at once without it (Quiet). Both tell the interface.
void AvCharSetLevelUp(uint32_t agent, uint32_t level);
void AvCharSetLevelQuiet(uint32_t agent, uint32_t level);
// The colour of a coloured number's kind.
uint32_t CharNumberColour(uint32_t kind);
// Why the server's words cannot make an effect of the kind, or null.
const char* CharEffectRefusal(uint32_t kind, std::initializer_list<uint32_t> args);
