// Two services for every screen that shows a lone 3D character: the shared
// character light zone (two fixed directional lights, for scenes that bring
// no lighting of their own) and the stance choice, which plays the idle
// stance that fits the item in the character's hands.
// Interactive thread only; the count is plain.
#pragma once
#include <cstdint>

#include "Client/Item/Cli/ItemCli.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlApi.h"

constexpr uint32_t CHAR_LIGHTS            = 2;
constexpr uint32_t CHAR_STANCE_LETTERS    = 7;
constexpr uint32_t CHAR_STANCE_FALLBACK   = 0x33E46F23;
constexpr uint32_t CHAR_STANCE_IDLE       = 0x8985FC38;  // the u stance
constexpr uint32_t CHAR_STANCE_FLAGS      = 0x10;
constexpr uint32_t CHAR_STANCE_FLAGS_SET  = 0x12;

// A row of the light table: colours as bytes B, G, R.
struct CharLightRow {
    ColorArgb color;
    float     intensity;
    Vec3      direction;
    ColorArgb secondColor;
};
extern const CharLightRow g_charLightTable[CHAR_LIGHTS];

// The first reference builds the zone; the alternative-material flag sampled
// then halves both lights until the zone is built again.
void CharLightAddRef();
void CharLightRelease();
// Puts the models in the zone; an empty list (a character whose files are
// still arriving) is nothing to do.
void CharLightApply(uint32_t count, const HGrModel models[]);
// The zone (null while no reference is held) and its lights, for the scenes' drawing.
HGrLightZone CharLightGetZone();
HGrLight     CharLightGetLight(uint32_t index);
uint32_t     CharLightRefCount();

// The seven stance letters in order of preference for an item type (the
// default for types not in the table).
const char* CharStanceCode(uint32_t itemType);
// The animation id of a stance letter; 0 for none.
uint32_t    CharStanceAnimId(char letter);
// The sequence the stance choice takes for the item (0 or an unknown item:
// the default code).
uint32_t    CharModelPickStance(HModel model, ItemId itemId);
// Plays it, with sequence flags 0x12 when flag is set, else 0x10.
void        CharModelPlayStance(HModel model, ItemId itemId, bool flag);
