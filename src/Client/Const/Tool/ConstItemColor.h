// Packed item colours: the 32-bit colour an item carries, turned into the
// colour transform of its model. Two forms, chosen by the item's flag
// ITEM_COLOR_FLAG_DYED: five small fields of the transform (the field form),
// or up to four dye colours mixed on the item's material (the dye form).
//
// Other parts of the program know these by other names:
//   ConstDyeGetStarterColor = ConstItemColorGetChoice
#pragma once
#include <cstdint>

#include "Client/Const/Programmer/ConstColor.h"

constexpr uint32_t ITEM_COLOR_FLAG_DYED          = 0x20000000;
constexpr uint32_t ITEM_COLOR_IDENTITY           = 0;      // dye form
constexpr uint32_t ITEM_COLOR_IDENTITY_FIELDS    = 57400;  // field form, 0xE038
constexpr uint32_t ITEM_COLOR_DYES_MAX           = 4;

bool ConstItemColorIsIdentity(uint32_t packed, uint32_t flags);
// Either identity value gives exactly the identity transform.
ConstColorTransform ConstItemColorUnpack(uint32_t packed, uint32_t flags, uint32_t material);
// The packed value comes from the server's item data: one with no dye colour
// (all nibbles 0, 14 or 15) gives the identity, and dyes after the fourth are
// ignored, each with one log line. A material past the table reads as 1.
ConstColorTransform ConstItemColorMix(uint32_t packed, uint32_t material);
// The mix's last step: the byte form of an averaged colour {blue, green, red}
// with the mixed colours' b0 and b1 (already averaged).
void ConstItemColorMixBytes(const uint8_t bgr[3], uint32_t b0, uint32_t b1, uint8_t bytes[5]);
// The dye colours offered for new items: 9, 2, 3, ..., 8 by index, 0 from 8 on.
uint32_t ConstItemColorGetChoice(uint32_t index);
