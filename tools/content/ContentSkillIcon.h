// The skill icons of the content set: texture files (ATEX, DXT1, top level
// only) of an emblem on a coloured ground, one look per arg. The skill table
// (Client/Const/ConstSkill) names them by their base ids.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

enum ContentSkillIconKind : uint32_t {
    CONTENT_SKILL_ICON_FIRST,          // six 64 x 64 icons, args 0..5
    CONTENT_SKILL_ICON_HIGH_RES = 6,   // 128 x 128
    CONTENT_SKILL_ICON_TERRITORY = 7,  // the home territories' variant
    CONTENT_SKILL_ICON_KINDS,
};

void ContentWriteSkillIcon(ContentRng& rng, uint32_t arg, ContentBytes* out);
