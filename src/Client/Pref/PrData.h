// The store's two stored forms: the versioned blob of the account and
// character locations that the game server keeps, and the local profile
// (archive file id 3, section "Prefs").
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Profile.h"

constexpr uint32_t PREF_BLOB_VERSION_ACCT = 8;
constexpr uint32_t PREF_BLOB_VERSION_CHAR = 5;
// The game server keeps at most this much of the account's blob.
constexpr uint32_t PREF_BLOB_MAX_BYTES    = 2048;
constexpr uint32_t PREF_PROFILE_FILE_ID   = 3;

// The blob of a location as it stands (location 0 or 1).
void     PrefBuildBlob(uint32_t location, TArray<uint8_t>* blob);
// Builds and sends it; non-zero when handed over.
uint32_t PrefWriteBlob(uint32_t location);
// Loads a received blob without dirty marking; a blob that is absent, too
// new, not upgradable or malformed loads what came before the fault.
void     PrefReadBlob(uint32_t location, uint32_t bytes, const void* data);
// Runs a blob's upgrade chain to the location's version; false when a step
// is missing or fails.
bool     PrefUpgradeBlob(uint32_t location, const uint8_t* data, uint32_t bytes, TArray<uint8_t>* out);

void PrefLoadLocal();
bool PrefSaveLocal();
// The local rows from and to a profile's section "Prefs": a missing key
// leaves the row as it is; an enum's option index past its options is logged
// and left out.
void PrefLoadLocalFrom(HProfile profile);
void PrefSaveLocalTo(HProfile profile);
