// The sound engine's category init file: UTF-16 little-endian profile text
// with its byte-order mark, one bracketed section per category (a name of at
// most seven characters) and integer keys Volume, Effects, MinSounds,
// MaxSounds, SoundType, 3DMode, Solo and Mute, ";" starting a comment.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "content/ContentBytes.h"

struct ContentSndCategory {
    std::string name;
    // Keys as they are written, in order; values are text so that malformed
    // ones can be written too.
    std::vector<std::pair<std::string, std::string>> keys;
};

// The file of these sections.
void ContentSndCategoryFile(const std::vector<ContentSndCategory>& categories, ContentBytes* out);
// The game's categories: "default" (the fallback), "music", "ui", "ambient",
// "voice" and "effect", with limits and volumes drawn from rng; arg 1 makes
// "voice" a solo category.
void ContentWriteSndCategories(ContentRng& rng, uint32_t arg, ContentBytes* out);

enum ContentSndCategoryFault : uint32_t {
    CONTENT_SND_CATEGORY_LONG_NAME,     // a section of eight letters
    CONTENT_SND_CATEGORY_BAD_NUMBERS,   // values that are not numbers
    CONTENT_SND_CATEGORY_TYPE_RANGE,    // SoundType 80 and -3
    CONTENT_SND_CATEGORY_MODE_RANGE,    // 3DMode 7
    CONTENT_SND_CATEGORY_HUGE_VALUES,   // volumes and limits at the ends of 32 bits
    CONTENT_SND_CATEGORY_CUT,           // cut in the middle of a section name
    CONTENT_SND_CATEGORY_FAULTS,
};
void ContentWriteSndCategoryMalformed(ContentSndCategoryFault fault, ContentBytes* out);
