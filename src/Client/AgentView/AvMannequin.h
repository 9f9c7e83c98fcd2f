// Mannequins: fixed display figures of a map dressed with equipment, up to 64,
// each a player composite under the index the server gives. They are no
// agents: records of their own, drawn near the camera with the views.
#pragma once
#include <cstdint>

#include "Engine/Model/MdlApi.h"

constexpr uint32_t AV_MANNEQUINS          = 64;
// The server's message carries five pieces of equipment.
constexpr uint32_t AV_MANNEQUIN_ITEMS     = 5;
constexpr uint32_t AV_MANNEQUIN_SEQUENCE  = 0x8985FC38;
constexpr float    AV_MANNEQUIN_SCALE     = 2.5f;
constexpr float    AV_MANNEQUIN_RANGE     = 5000;
// The download flag of the pieces' files.
constexpr uint32_t AV_MANNEQUIN_DOWNLOAD  = 16;

// Dresses mannequin `index` in a player composite of the appearance with the
// first `count` pieces {composite id, colour, dye} and asks for the pieces'
// files; a piece whose files the archive does not hold yet goes on at the
// first render that finds them all there. An index past the table or a
// count past the arrays (server words) is logged: the index is ignored, the
// count cut to the arrays.
void AvMannequinSet(uint32_t index, uint32_t appearance, uint32_t count, const uint32_t compositeIds[5],
                    const uint32_t colours[5], const uint32_t dyes[5]);
// Releases the mannequin's composite and model.
void AvMannequinRemove(uint32_t index);
// Where it stands and which way it faces.
void AvMannequinPlace(uint32_t index, const float position[3], float facingX, float facingY);

// The mannequin's model (null when none), for tests.
HModel AvMannequinGetModel(uint32_t index);
