// The skill table: every skill of the game, indexed by its id, with the
// energy costs, the scaling of skill numbers by attribute rank and the rule
// that decides which slots of a skill bar a new skill pushes out.
#pragma once
#include <cstdint>

using SkillId = uint32_t;

constexpr uint32_t CONST_SKILLS         = 3436;  // also the none-value
constexpr SkillId  CONST_SKILL_NONE     = CONST_SKILLS;
constexpr uint32_t CONST_SKILL_ENERGIES = 19;
constexpr uint32_t CONST_SKILL_TYPES    = 30;
constexpr uint32_t CONST_SKILL_EFFECTS  = 6;
constexpr uint32_t CONST_SKILLBAR_SLOTS = 8;

constexpr uint32_t SKILLFLAG_SHOW_VALUE = 0x1;  // the stat byte is shown as stat kind 9
constexpr uint32_t SKILLFLAG_TOUCH      = 0x2;
constexpr uint32_t SKILLFLAG_ELITE      = 0x4;
constexpr uint32_t SKILLFLAG_HALF_RANGE = 0x8;
constexpr uint32_t SKILLFLAG_REPEATABLE = 0x10;       // may stand in a bar more than once
constexpr uint32_t SKILLFLAG_LIMITED    = 0x80000;    // at most three in a bar; barred on some maps
constexpr uint32_t SKILLFLAG_LINKED     = 0x400000;   // sealed-deck maps use the linked skill
constexpr uint32_t SKILLFLAG_NO_STOP    = 0x800000;   // using it does not stop movement
constexpr uint32_t SKILLFLAG_BARRED     = 0x2000000;  // barred where the limited ones are

// One row of s_skill, as the table stores it.
struct SkillData {
    uint32_t skillId;
    uint32_t serial;  // not read by the client
    uint32_t chapter;
    uint32_t type;
    uint32_t flags;
    uint32_t comboRequired;  // bits 0-2: target combo state 3, 1, 2; bits 3-4: condition 0x80, 0x800
    uint32_t mask[3];        // not read by the client
    uint32_t attackCompat;
    uint8_t  profession;
    uint8_t  attribute;  // CONST_ATTRIB_NONE for none
    uint8_t  title;      // CONST_TITLE_NONE for none
    uint8_t  zero14;
    SkillId  linkedSkill;  // CONST_SKILL_NONE for none
    uint8_t  comboProvided;
    uint8_t  targetKind;
    uint8_t  attackParam;   // 0 means 2
    uint8_t  availability;  // 1: a player's skill that templates keep
    uint8_t  statValue;     // shown as stat kind 9 under SKILLFLAG_SHOW_VALUE
    uint8_t  energyIndex;
    uint8_t  sacrifice;     // shown as stat kind 4
    uint8_t  zero23;
    uint16_t adrenaline;  // 25 points a strike
    uint16_t zero25;
    float    activation;
    float    aftercast;
    int32_t  duration0;  // 0x20000: an energy upkeep
    int32_t  duration15;
    int32_t  recharge;  // whole seconds; 0 and 0x7FFFFFFF for none
    uint32_t attackAnim;
    uint32_t attackAnimFallback;
    uint32_t word33;  // not read by the client
    int32_t  scale0;
    int32_t  scale15;
    int32_t  bonusScale0;
    int32_t  bonusScale15;
    float    distance[2];  // not read by the client
    uint32_t effect[CONST_SKILL_EFFECTS];  // CONST_EFFECT_NONE for none
    uint32_t icon;
    uint32_t iconHighRes;  // 0 for none
    uint32_t iconAlt;      // home territories 5 and 6; 0 for none
    uint32_t name;
    uint32_t description;
    uint32_t conciseDescription;
};
static_assert(sizeof(SkillData) == 164);

const SkillData* ConstSkillGet(SkillId skill);
const int32_t*   ConstSkillGetEnergy(uint32_t index);
// The value at an attribute rank (ranks past 15 go on along the same line);
// never below 0.
int32_t ConstSkillScaleValue(uint32_t rank, int32_t value0, int32_t value15);
// The bit mask of the bar's slots that must be emptied before skill goes
// into slot hotKey. Every entry of bar is a skill id; 0 is an empty slot.
uint32_t ConstSkillGetBarConflicts(SkillId skill, uint32_t hotKey, const SkillId bar[CONST_SKILLBAR_SLOTS]);
// 1 for the types whose use does not stop the user's movement.
uint32_t ConstSkillIsTypeNoStop(uint32_t type);
