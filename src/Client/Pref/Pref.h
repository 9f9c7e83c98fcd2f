// The preference store: every setting of the client, read synchronously,
// changed through setters that tell the interface with UI messages, and
// written back on a timer: the account and character locations to the game
// server as blobs, the local location to the profile. Everything runs on the
// interactive thread.
#pragma once
#include <cstdint>

#include "Client/Pref/PrConst.h"

// Value preferences that other modules read by name.
constexpr uint32_t PREF_LANGUAGE      = 10;
constexpr uint32_t PREF_TEXT_LANGUAGE = 11;

// UI messages (FrameBroadcastMsg; the first parameter points at the record).
constexpr uint32_t UI_MSG_PREF_ENUM   = 0x10000140;  // PrefUiMsg {enum, option index}
constexpr uint32_t UI_MSG_PREF_FLAG   = 0x10000141;  // PrefUiMsg {flag, value}
constexpr uint32_t UI_MSG_PREF_VALUE  = 0x10000142;  // PrefUiMsg {value, current value}
constexpr uint32_t UI_MSG_PREF_WINDOW = 0x10000143;  // PrefUiWindowMsg
struct PrefUiMsg {
    uintptr_t pref;
    uintptr_t value;
};
struct PrefUiWindowMsg {
    uintptr_t         pref;
    const PrefWindow* window;
};

// The frame position record {anchor flags, x0, y0, x1, y1}.
struct PrefPlacement {
    uint32_t flags;
    float    x0, y0, x1, y1;
};

void PrefInit();  // once; later calls do nothing
bool PrefIsInitialized();
void PrefResetServerLocations();
// At quit: writes the profile when the local location has unsaved changes.
void PrefSaveLocalNow();

uint32_t        PrefGetFlag(uint32_t pref);
void            PrefSetFlag(uint32_t pref, uint32_t value);
int32_t         PrefGetEnum(uint32_t pref);
uint32_t        PrefGetEnumIndex(uint32_t pref);
void            PrefSetEnum(uint32_t pref, int32_t value);
int32_t         PrefGetValue(uint32_t pref);
void            PrefSetValue(uint32_t pref, int32_t value);
int32_t         PrefGetValueStored(uint32_t pref);
const char16_t* PrefGetString(uint32_t pref);
void            PrefSetString(uint32_t pref, const char16_t string[]);
void            PrefGetWindow(uint32_t pref, PrefWindow* window);
void            PrefSetWindow(uint32_t pref, const PrefWindow& window);
uint32_t        PrefGetWindowShown(uint32_t pref);
void            PrefSetWindowShown(uint32_t pref, uint32_t shown);
uint32_t        PrefGetWindowAttribute(uint32_t pref);
void            PrefResetWindow(uint32_t pref);
bool            PrefIsWindowDefault(uint32_t pref);
bool            PrefWindowEqual(const PrefWindow& a, const PrefWindow& b);
void            PrefMakeWindowFromPlacement(uint32_t pref, const PrefPlacement& position, PrefWindow* window);
void            PrefMakePlacementFromWindow(const PrefWindow& window, PrefPlacement* position);
const uint32_t* PrefGetKeyMap();
void            PrefSetKeyMap(uint32_t count, const uint32_t map[]);
uint32_t        PrefGetChatFilterLevel();
void            PrefSetChatFilterLevel(uint32_t level);
uint32_t        PrefGetPostProcMask();

// Blobs from the server (no data, or data with 0 bytes: no blob).
void PrefReceiveAccountData(uint32_t bytes, const void* data);
void PrefReceiveCharacterData(uint32_t bytes, const void* data);

// Silent stores, for resets and loaders: dirty marking only when asked; the
// UI messages of flags, enums and windows still go out on a change.
void PrefStoreFlag(uint32_t pref, uint32_t value, bool dirty);
void PrefStoreEnumIndex(uint32_t pref, uint32_t index, bool dirty);
void PrefStoreEnumValue(uint32_t pref, int32_t value, bool dirty);
void PrefStoreValue(uint32_t pref, int32_t value, bool dirty);
void PrefStoreValueStored(uint32_t pref, int32_t stored, bool dirty);
void PrefResetValue(uint32_t pref, bool dirty);
void PrefStoreString(uint32_t pref, const char16_t string[], bool dirty);
void PrefStoreWindow(uint32_t pref, const PrefWindow& window, bool dirty);
void PrefResetWindowSilent(uint32_t pref, bool dirty);
void PrefStoreKeyMap(uint32_t count, const uint32_t map[], bool dirty);
void PrefMarkDirty(uint32_t location, uint32_t volatility);
// Runs a location's flush as its timer does.
void PrefFlushNow(uint32_t location);

// The window record a location reset gives.
PrefWindow PrefDefaultWindow(uint32_t pref);

// ---- For tests ----
// A value as given, past its clamp rule and mapping, for callers' edge cases.
void     PrefStoreValueUncheckedForTest(uint32_t pref, int32_t value);
// The flush delay the location's timer was last armed with (0xFFFFFFFF: none)
// and whether it has unsaved changes.
uint32_t PrefGetFlushDelayForTest(uint32_t location);
bool     PrefIsDirtyForTest(uint32_t location);
// Back to the state before PrefInit.
void     PrefShutdownForTest();
