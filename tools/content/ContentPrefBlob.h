// Preference blobs of the game server, written from the blob's byte tables:
// account versions 1 to 8 and character versions 2 to 5, each version in
// its own layout (no section lengths before account version 4 and
// character version 5), with the sample values below, and malformed
// variants that each break one rule of the format.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

struct ContentPrefWindow {
    uint32_t key;
    uint32_t flags;  // the window record's flags (bit 0 shown, 2-5 anchors, 6 attribute)
    float    f1, f2, f3, f4;
};

struct ContentPrefBlobValues {
    std::vector<std::pair<uint32_t, uint32_t>> flags;   // {flag key, 0 or 1}
    std::vector<std::pair<uint32_t, uint32_t>> keyMap;  // {key index, action}, ascending
    std::u16string                             text;    // the location's one string, if any
    std::vector<std::pair<uint32_t, uint32_t>> values;  // {value key, stored value}, ascending
    std::vector<ContentPrefWindow>             windows; // ascending keys
};

// The values the sample blobs carry.
ContentPrefBlobValues ContentPrefBlobAccountSample();
ContentPrefBlobValues ContentPrefBlobCharacterSample();

// What the version's layout holds of the values is written; the rest is left out.
void ContentPrefBlobAccount(uint32_t version, const ContentPrefBlobValues& values, ContentBytes* out);
void ContentPrefBlobCharacter(uint32_t version, const ContentPrefBlobValues& values, ContentBytes* out);

enum ContentPrefBlobFault : uint32_t {
    CONTENT_PREF_FLAGS_SHORT,      // an "f" body past the end
    CONTENT_PREF_STRING_SHORT,     // an "s" body past the end
    CONTENT_PREF_STRING_UNENDED,   // an "s" text of 255 units without a zero
    CONTENT_PREF_VALUES_SHORT,     // a "v" stream past the end
    CONTENT_PREF_WINDOWS_SHORT,    // a "w" record past the end
    CONTENT_PREF_KEY_INDEX,        // a "K" entry for key 117
    CONTENT_PREF_KEY_ACTION,       // a "K" entry whose action is no action (then valid entries)
    CONTENT_PREF_UPGRADE_SHORT,    // a version 3 "f" body cut short
    CONTENT_PREF_FAULTS,
};
// An account blob of version 8: an "f" section that clears flag key 9, the
// faulty section, then an "f" section that clears flag key 4, which the
// walk reaches only past the two faults that are mended by skipping (the
// unended text and the foreign actions). The upgrade fault is a version 3
// blob instead, ignored as a whole.
void ContentPrefBlobMalformed(ContentPrefBlobFault fault, ContentBytes* out);
const char* ContentPrefBlobFaultName(ContentPrefBlobFault fault);

// A local profile: section "Prefs" in UTF-16 with its mark, a few rows of
// each kind, one enum past its options and one key of no row.
void ContentPrefProfile(ContentBytes* out);
