// Map markers that the server places (quests and the explored map's world):
// kept by marker id, read by the maps, the compass and the observer.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

// Marker ids at or past this are refused: the server numbers its markers
// densely, and the table grows to cover the id.
constexpr uint32_t CHAR_MARKER_ID_LIMIT = 65536;

// A marker as handed out (words 0-7 and the text of the stored record).
struct CharCliMarker {
    uint32_t        markerId;
    float           x, y;
    uint32_t        plane;
    uint32_t        word;  // always 0 from the server's messages
    uint32_t        a, b, c;
    const char16_t* text;  // valid until the marker changes
};

// A marker's text is as long as its message field, string(7).
constexpr uint32_t CHAR_MARKER_TEXT_CHARS = 8;

// The stored marker: words 0-8 (word 0 the id, 0 for a free entry) and its
// text, zero-ended, held in the record itself.
struct CharCliMarkerRecord {
    uint32_t words[9]{};
    char16_t text[CHAR_MARKER_TEXT_CHARS]{};
};

// False (and *marker zeroed) for a marker the client does not know.
bool CharCliMarkerGet(uint32_t markerId, CharCliMarker* marker);
// The next used marker at or after *iterator; the iterator moves past it.
bool CharCliMarkerEnum(uint32_t* iterator, CharCliMarker* marker);
