// Small fixed rules about characters shared by the character client and the
// interface: the packing of the eight appearance slots, attribute rank costs,
// the experience of each skill point and the price of learning skills.
// Pure functions over compiled-in tables.
//
// Other parts of the program know some of these by other names:
//   CharCliAppearancePack/Unpack = CharDataAppearancePack/Unpack
//   CharCliGetExperienceRange    = CharDataExperienceGetSkillRange
#pragma once
#include <cstdint>

constexpr uint32_t CHAR_APPEARANCES   = 8;
constexpr uint32_t CHAR_ATTRIB_RANKS  = 13;
// Skill points from here on need a fixed 15000 experience each.
constexpr uint32_t CHAR_SKILL_LINEAR_FIRST = 22;
constexpr uint32_t CHAR_SKILL_LINEAR_EXPERIENCE = 182600;

uint32_t CharDataAppearancePack(uint32_t slot, uint32_t value);
uint32_t CharDataAppearanceUnpack(uint32_t slot, uint32_t packed);
// The slot's bit count and shift within the appearance word.
uint32_t CharDataAppearanceBits(uint32_t slot);
uint32_t CharDataAppearanceShift(uint32_t slot);

// Points returned by lowering an attribute from this rank (0 at rank 0).
int32_t CharDataAttribGetRefund(uint32_t rank);
// Points that raising an attribute from this rank costs; -1 at the top rank.
int32_t CharDataAttribGetRaiseCost(uint32_t rank);

// The experience needed for this many skill points; skill points past
// 286,340 need more than 32 bits and are answered as 0xFFFFFFFF.
uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills);
// The requirements of the skill point reached and of the next one; next is
// 0xFFFFFFFF when that one needs more experience than 32 bits hold.
void CharDataExperienceGetSkillRange(uint32_t experience, uint32_t* current, uint32_t* next);

// Counts past the table take its last price.
int32_t CharDataSkillGetLearnPrice(uint32_t count, uint32_t reduced);
