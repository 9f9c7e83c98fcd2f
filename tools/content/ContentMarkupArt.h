// The marked-up text's list bullet and the message dialog's four icons, under
// the ids the interface's start-up and root frame load them by.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

constexpr uint32_t CONTENT_MARKUP_BULLET_FILE = 192402;  // 16 x 16
constexpr uint32_t CONTENT_DIALOG_ICONS_FILE  = 144535;  // 256 x 64: four 64 x 64 icons

enum : uint32_t {
    CONTENT_MARKUP_ART_BULLET = 0,
    CONTENT_MARKUP_ART_DIALOG_ICONS = 1,
};

// The painted texel (x, y), y from the top.
uint32_t ContentMarkupArtTexel(uint32_t kind, uint32_t x, uint32_t y);
// arg: the kind.
void ContentWriteMarkupArt(ContentRng& rng, uint32_t arg, ContentBytes* out);
