// Character appearance choices: how many faces, hair styles and hair and
// skin colours each profession, chapter of the look and sex offers, and how
// a choice within a chapter becomes the one number its appearance slot
// stores (and back). The slot packing itself is CharData's.
//
// Other parts of the program know these by other names:
//   ConstCharGetHairStyleChoice(index, set, profession, sex)
//                                       = ConstCharEncodeHair(value, chapter, profession, sex)
//   ConstCharGetHairColorChoice(index, set, profession)
//                                       = ConstCharEncodeHairColor(value, chapter, profession)
//   ConstCharGetSkinColorChoice(index, set, profession)
//                                       = ConstCharEncodeSkinColor(value, chapter, profession)
//   ConstCharResolveHairColor/HairStyle/SkinColor
//                                       = ConstCharDecodeHairColor/Hair/SkinColor
#pragma once
#include <cstdint>

#include "Client/Char/CharData.h"

// The chapters of a look; the composite models call them races.
constexpr uint32_t CHAR_APPEARANCE_RACES = 3;

enum ConstCharAppearance : uint32_t {
    CHAR_APPEARANCE_FACE       = 0,
    CHAR_APPEARANCE_HAIR_COLOR = 1,
    CHAR_APPEARANCE_HAIR       = 2,
    CHAR_APPEARANCE_PROFESSION = 3,
    CHAR_APPEARANCE_CHAPTER    = 4,
    CHAR_APPEARANCE_HEIGHT     = 5,
    CHAR_APPEARANCE_SEX        = 6,
    CHAR_APPEARANCE_SKIN_COLOR = 7,
};

// 0 for the options without choice lists (profession, chapter, height, sex).
uint32_t ConstCharGetAppearanceCount(uint32_t appearance, uint32_t chapter, uint32_t profession, uint32_t sex);

// The encoders take a value below the chapter's count; a larger value is
// stored as it stands (never a lookup past the lists).
// The decoders: a stored number of 32 or more reads as 0; a number one entry
// of several chapters stores decodes to the lowest of them; a number at or
// past the list's length gives value = stored and leaves *chapter as it was.
uint32_t ConstCharGetHairColorTotal(uint32_t profession);
uint32_t ConstCharEncodeHairColor(uint32_t value, uint32_t chapter, uint32_t profession);
void     ConstCharDecodeHairColor(uint32_t stored, uint32_t profession, uint32_t* value, uint32_t* chapter);

uint32_t ConstCharGetHairTotal(uint32_t profession, uint32_t sex);
uint32_t ConstCharEncodeHair(uint32_t value, uint32_t chapter, uint32_t profession, uint32_t sex);
void     ConstCharDecodeHair(uint32_t stored, uint32_t profession, uint32_t sex, uint32_t* value, uint32_t* chapter);

uint32_t ConstCharGetSkinColorTotal(uint32_t profession);
uint32_t ConstCharEncodeSkinColor(uint32_t value, uint32_t chapter, uint32_t profession);
void     ConstCharDecodeSkinColor(uint32_t stored, uint32_t profession, uint32_t* value, uint32_t* chapter);
