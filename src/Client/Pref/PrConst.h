// The compiled-in definitions of every preference: kind, index, the key that
// names it in the server blob, the location that stores it, its profile name,
// its range rules and its reset value. Nothing else defines a preference.
#pragma once
#include <cstdint>

#include "Base/Os/OsInput.h"

constexpr uint32_t PREF_ENUMS   = 8;
constexpr uint32_t PREF_FLAGS   = 108;
constexpr uint32_t PREF_STRINGS = 3;
constexpr uint32_t PREF_VALUES  = 44;
constexpr uint32_t PREF_WINDOWS = 105;
// KEYS (117 key map entries) comes with the input codes.
constexpr uint32_t PREF_STRING_CHARS = 256;

constexpr uint32_t PREF_LOCATION_ACCT  = 0;
constexpr uint32_t PREF_LOCATION_CHAR  = 1;
constexpr uint32_t PREF_LOCATION_LOCAL = 2;
constexpr uint32_t PREF_LOCATION_COUNT = 3;

// Flush classes: an index into the delays {3000, 30000} ms.
constexpr uint32_t PREF_VOLATILITY_NORMAL = 0;
constexpr uint32_t PREF_VOLATILITY_WINDOW = 1;
constexpr uint32_t PREF_VOLATILITIES      = 2;

// What a location's reset writes.
enum PrefReset : uint32_t {
    PREF_RESET_KEEP,     // untouched by every reset
    PREF_RESET_VALUE,    // the row's reset value
    PREF_RESET_MAPPING,  // values: the first mapping row's internal value
    PREF_RESET_LANGUAGE, // values: the user's language
    PREF_RESET_REC,      // the recommended graphics
    PREF_RESET_START,    // values: the reset value, at start only
};

struct PrefValueMapping {
    int32_t internalValue;
    int32_t storedValue;
};
static_assert(sizeof(PrefValueMapping) == 8);

using PrefClampProc      = int32_t (*)(uint32_t pref, int32_t value);
using PrefGetMappingProc = const PrefValueMapping* (*)(uint32_t pref, uint32_t* rows);
using PrefStringFilter   = const char16_t* (*)(const char16_t text[], uint32_t chars,
                                               char16_t scratch[PREF_STRING_CHARS]);

struct PrefEnumInfo {
    const char16_t* name;
    uint32_t        optionCount;
    const int32_t*  options;
    uint32_t        key;
    uint32_t        location;
    PrefReset       reset;
    int32_t         resetValue;  // an option value
};

struct PrefFlagInfo {
    const char16_t* name;  // local rows only
    uint32_t        key;
    uint32_t        location;
    PrefReset       reset;
    uint32_t        resetValue;
};

constexpr uint32_t PREF_STRING_CASE_SENSITIVE = 0x01;
struct PrefStringInfo {
    const char16_t*  name;
    uint32_t         options;
    PrefStringFilter filter;
    uint32_t         key;
    uint32_t         location;
    PrefReset        reset;  // PREF_RESET_VALUE empties it
};

constexpr uint32_t PREF_VALUE_STRICT = 0x01;
struct PrefValueInfo {
    const char16_t*    name;
    uint32_t           options;
    uint32_t           key;
    uint32_t           location;
    PrefClampProc      clampProc;
    PrefGetMappingProc getMappingProc;
    PrefReset          reset;
    int32_t            resetValue;
};

constexpr uint32_t PREF_WINDOW_SHOWN_DEFAULT = 0x01;
struct PrefWindowInfo {
    uint32_t key;
    uint32_t location;
    uint32_t options;
};

// Window record flags.
constexpr uint32_t PREF_WINDOW_SHOWN     = 1u << 0;
constexpr uint32_t PREF_WINDOW_DEFAULT   = 1u << 1;  // never stored in the blob
constexpr uint32_t PREF_WINDOW_ATTRIBUTE = 1u << 6;
struct PrefWindow {
    uint32_t flags;
    float    f1, f2, f3, f4;
};
static_assert(sizeof(PrefWindow) == 20);

// Keys of each kind in stored data stay below these.
constexpr uint32_t PREF_FLAG_KEYS   = 117;
constexpr uint32_t PREF_VALUE_KEYS  = 45;
constexpr uint32_t PREF_WINDOW_KEYS = 107;

const PrefEnumInfo&   PrefConstGetEnumInfo(uint32_t pref);
const PrefFlagInfo&   PrefConstGetFlagInfo(uint32_t pref);
const PrefStringInfo& PrefConstGetStringInfo(uint32_t pref);
const PrefValueInfo&  PrefConstGetValueInfo(uint32_t pref);
const PrefWindowInfo& PrefConstGetWindowInfo(uint32_t pref);

// True with *cursor at the next row of the location at or after *cursor.
bool PrefConstNextEnum(uint32_t location, uint32_t* cursor, PrefEnumInfo* info);
bool PrefConstNextFlag(uint32_t location, uint32_t* cursor, PrefFlagInfo* info);
bool PrefConstNextString(uint32_t location, uint32_t* cursor, PrefStringInfo* info);
bool PrefConstNextValue(uint32_t location, uint32_t* cursor, PrefValueInfo* info);
bool PrefConstNextWindow(uint32_t location, uint32_t* cursor, PrefWindowInfo* info);

// *index is the row count when no row has the key.
bool PrefConstFindFlagByKey(uint32_t key, uint32_t* index, PrefFlagInfo* info);
bool PrefConstFindValueByKey(uint32_t key, uint32_t* index, PrefValueInfo* info);
bool PrefConstFindWindowByKey(uint32_t key, uint32_t* index, PrefWindowInfo* info);

int32_t PrefClampValue(uint32_t pref, int32_t value);
int32_t PrefClampLanguage(uint32_t pref, int32_t value);
int32_t PrefClampLanguageAudio(uint32_t pref, int32_t value);
int32_t PrefClampMobileUiScale(uint32_t pref, int32_t value);
const PrefValueMapping* PrefGetMappingTable(uint32_t pref, uint32_t* rows);

// Seven numbers r0..r6 from the running device's metrics, or from the
// adapter without a device.
void PrefGetRecommendedGraphics(bool fromDevice, uint32_t out[7]);
