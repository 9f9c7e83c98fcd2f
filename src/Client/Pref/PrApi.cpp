/*
 * Holds the client's preferences in static tables, one per kind, and decides when they are written
 * out. A set call checks that the store is initialized, then goes through a store function that
 * drops unchanged values, updates the table and marks the location dirty. Marking arms one timer
 * per location, whose handler writes the location and either clears its state or tries again
 * later. Loading and resetting use the same store functions with dirty off, so they cause no
 * write. Clock, timers and sending go through a host table that tests can replace.
 */
#include "Client/Pref/Pref.h"

#include <cstring>

#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/Cli/ChCliPrefs.h"
#include "Client/Const/Programmer/ConstKey.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Param/Param.h"
#include "Client/Pref/PrData.h"
#include "Client/Pref/PrInt.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Frame/Frame.h"

namespace {

// In milliseconds, indexed by volatility; the timers take seconds, hence the division by 1000
// where they are armed.
const uint32_t s_delay[PREF_VOLATILITIES] = {3000, 30000};

struct MappedValue {
    uint32_t key;
    int32_t  stored;
};

bool       s_initialized;
uint32_t   s_enums[PREF_ENUMS];
uint32_t   s_flags[PREF_FLAGS];
int32_t    s_values[PREF_VALUES];
// Holds the stored form of mapped values where it differs from the value in use, sorted by key for
// FindMapped.
TArray<MappedValue> s_mapped;
char16_t   s_strings[PREF_STRINGS][PREF_STRING_CHARS];
PrefWindow s_windows[PREF_WINDOWS];
uint32_t   s_keys[KEYS];
uint32_t   s_dirtyFlags;
// A bit here means that s_firstChange holds the time of the first unsaved change; PrefMarkDirty
// measures its delay from there.
uint32_t   s_pending;
uint32_t   s_firstChange[PREF_LOCATION_COUNT];
uint32_t   s_flushDelay[PREF_LOCATION_COUNT];
uint32_t   s_volatility[PREF_LOCATION_COUNT];

template <class T, uint32_t N>
constexpr uint32_t arrsize(const T (&)[N]) {
    return N;
}

// ---- The event context as the store's clock and timers ----

EvtContext* Context() {
    return EvtFindCurrentContext();
}
// Without an event context the time reads 0 and the timer calls below do nothing, so a change is
// marked dirty but not flushed by a timer.
uint32_t ContextNow() {
    EvtContext* c = Context();
    return c ? c->eventTime : 0;
}
void ContextTimerAdd(float seconds, EvtHandlerProc proc, uint32_t key) {
    if (Context())
        EvtTimerAdd(seconds, proc, key);
}
void ContextTimerCancel(EvtHandlerProc proc, uint32_t key) {
    if (Context())
        EvtTimerCancel(proc, key);
}
uint32_t ContextIsPlayback() {
    return Context() ? EvtIsPlayback() : 0;
}
uint32_t SendAccount(uint32_t bytes, const void* data) {
    return GcApiSetAuthData(bytes, data);
}

const PrefHost s_programHost = {ContextNow, ContextTimerAdd, ContextTimerCancel, ContextIsPlayback,
                                SendAccount, CharCliSendPrefData};
// Never null, so it is used without a test: PrefSetHostForTest puts the program's table back when
// given null.
const PrefHost* s_host = &s_programHost;

void RequireInit() {
    ASSERTMSG(s_initialized, "s_initialized");
}

// The message lives on this stack and only its address is sent, so receivers must read it during
// the broadcast. The same holds for the three functions below.
void PostFlag(uint32_t pref) {
    PrefUiMsg msg{pref, s_flags[pref]};
    FrameBroadcastMsg(UI_MSG_PREF_FLAG, reinterpret_cast<uintptr_t>(&msg), 0);
}
void PostEnum(uint32_t pref) {
    PrefUiMsg msg{pref, s_enums[pref]};
    FrameBroadcastMsg(UI_MSG_PREF_ENUM, reinterpret_cast<uintptr_t>(&msg), 0);
}
void PostValue(uint32_t pref) {
    // The cast through uint32_t stops sign extension: -1 arrives as 0xFFFFFFFF even where
    // uintptr_t has 64 bits.
    PrefUiMsg msg{pref, uintptr_t(uint32_t(s_values[pref]))};
    FrameBroadcastMsg(UI_MSG_PREF_VALUE, reinterpret_cast<uintptr_t>(&msg), 0);
}
void PostWindow(uint32_t pref) {
    PrefUiWindowMsg msg{pref, &s_windows[pref]};
    FrameBroadcastMsg(UI_MSG_PREF_WINDOW, reinterpret_cast<uintptr_t>(&msg), 0);
}

void ClearPending(uint32_t location) {
    // The largest value stands for no delay armed, so the next PrefMarkDirty always takes its own
    // budget as the smaller one. The timer itself is not cancelled here.
    s_flushDelay[location]  = 0xFFFFFFFF;
    s_firstChange[location] = s_host->now();
    s_dirtyFlags &= ~(1u << location);
    s_pending &= ~(1u << location);
}

void FlushTimerProc(const EvtMsg&, const void* data) {
    PrefFlushNow(static_cast<const EvtTimerData*>(data)->key);
}

// A write that did not go keeps its changes and tries again after its
// volatility's delay, rather than waiting for a change that may never come.
void Rearm(uint32_t location) {
    // The dirty and pending bits and the time of the first change all stay. A later change may
    // therefore find its budget used up and flush at once.
    const uint32_t delay = s_delay[s_volatility[location]];
    s_host->timerCancel(FlushTimerProc, location);
    s_host->timerAdd(float(delay) / 1000.0f, FlushTimerProc, location);
    s_flushDelay[location] = delay;
}

// The mapping table of a mapped row; null when the row has none, or its
// module keeps no table yet.
const PrefValueMapping* MappingOf(const PrefValueInfo& info, uint32_t pref, uint32_t* rows) {
    *rows = 0;
    if (!info.getMappingProc)
        return nullptr;
    const PrefValueMapping* table = info.getMappingProc(pref, rows);
    return table && *rows ? table : nullptr;
}

// Halving search of the sorted mapped-value list: the pair's index or where it belongs.
uint32_t FindMapped(uint32_t key, bool* found) {
    // The range is half open: entries below lo have smaller keys, and those from hi on have keys
    // no smaller. An empty list gives 0, which is also the right place to insert.
    uint32_t lo = 0, hi = s_mapped.Count();
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (s_mapped[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < s_mapped.Count() && s_mapped[lo].key == key;
    return lo;
}

// Keeps a pair only while the stored form differs from the value in use. A row with internal 2 and
// stored 7 records 7 under the key; changing to a row where both are 3 deletes the pair, and
// PrefGetValueStored falls back on s_values.
void UpdateMapped(uint32_t pref, const PrefValueInfo& info) {
    uint32_t                rows;
    const PrefValueMapping* table = MappingOf(info, pref, &rows);
    if (!table)
        return;
    const PrefValueMapping* row = nullptr;
    for (uint32_t i = 0; i < rows && !row; ++i)
        if (table[i].internalValue == s_values[pref])
            row = &table[i];
    // With a table present, the value must be one of its internal values; a clamp procedure or the
    // caller has to see to that.
    ASSERTMSG(row, "mappingPtr != mappingTerm");
    bool     found;
    uint32_t at = FindMapped(info.key, &found);
    if (row->storedValue != row->internalValue) {
        if (found)
            s_mapped[at].stored = row->storedValue;
        else
            s_mapped.Insert(at, MappedValue{info.key, row->storedValue});
    } else if (found) {
        s_mapped.DeleteOrdered(at);
    }
}

PrefWindow WindowFromReset(uint32_t pref) {
    return PrefDefaultWindow(pref);
}

// Shared by the store functions for index and value. It does not check the index itself, so both
// must pass one that exists.
void StoreEnumIndexChecked(uint32_t pref, uint32_t index, bool dirty) {
    if (index == s_enums[pref])
        return;
    s_enums[pref] = index;
    if (dirty)
        PrefMarkDirty(PrefConstGetEnumInfo(pref).location, PREF_VOLATILITY_NORMAL);
    PostEnum(pref);
}

void ResetWindows() {
    // Written straight into the table: no broadcast, no dirty mark, and every window whatever its
    // location.
    for (uint32_t i = 0; i < PREF_WINDOWS; ++i)
        s_windows[i] = WindowFromReset(i);
}

void ResetFlags(uint32_t location) {
    PrefFlagInfo info;
    // The iterator moves i on to the next row of this location, and ++i then steps past it.
    for (uint32_t i = 0; PrefConstNextFlag(location, &i, &info); ++i)
        if (info.reset == PREF_RESET_VALUE)
            PrefStoreFlag(i, info.resetValue, false);
}

void ResetAccount() {
    ResetFlags(PREF_LOCATION_ACCT);
    PrefStringInfo string;
    for (uint32_t i = 0; PrefConstNextString(PREF_LOCATION_ACCT, &i, &string); ++i)
        if (string.reset == PREF_RESET_VALUE)
            PrefStoreString(i, u"", false);
    PrefValueInfo value;
    for (uint32_t i = 0; PrefConstNextValue(PREF_LOCATION_ACCT, &i, &value); ++i) {
        // The first row of a mapping table serves as its default.
        if (value.reset == PREF_RESET_MAPPING)
            PrefResetValue(i, false);
        else if (value.reset == PREF_RESET_VALUE)
            PrefStoreValue(i, value.resetValue, false);
    }
    std::memcpy(s_keys, ConstKeyGetDefaultMap(), sizeof(s_keys));
    // Handed over even if the map did not change, unlike in PrefStoreKeyMap, so the frame code has
    // a map from the start.
    FrameSetKeyMap(KEYS, s_keys);
}

void ResetCharacter() {
    ResetFlags(PREF_LOCATION_CHAR);
}

void ResetLocal() {
    uint32_t rec[7];
    PrefGetRecommendedGraphics(false, rec);
    ResetFlags(PREF_LOCATION_LOCAL);
    PrefEnumInfo e;
    for (uint32_t i = 0; PrefConstNextEnum(PREF_LOCATION_LOCAL, &i, &e); ++i)
        if (e.reset == PREF_RESET_VALUE)
            PrefStoreEnumValue(i, e.resetValue, false);
    PrefValueInfo v;
    for (uint32_t i = 0; PrefConstNextValue(PREF_LOCATION_LOCAL, &i, &v); ++i) {
        if (v.reset == PREF_RESET_VALUE)
            PrefStoreValue(i, v.resetValue, false);
        else if (v.reset == PREF_RESET_LANGUAGE)
            PrefStoreValue(i, OsGetUserLanguage(), false);
    }
    // These come after the table defaults on purpose: the recommended graphics settings replace
    // whatever the loops above stored for the same preferences.
    PrefStoreEnumValue(2, int32_t(rec[3]), false);
    PrefStoreEnumValue(5, int32_t(rec[5]), false);
    PrefStoreEnumValue(4, int32_t(rec[4]), false);
    PrefStoreFlag(44, rec[1], false);
    PrefStoreValue(21, int32_t(rec[6]), false);
}

}  // namespace

const PrefHost& PrefGetHost() {
    return *s_host;
}

void PrefSetHostForTest(const PrefHost* host) {
    s_host = host ? host : &s_programHost;
}

PrefWindow PrefDefaultWindow(uint32_t pref) {
    const PrefWindowInfo& info = PrefConstGetWindowInfo(pref);
    PrefWindow w{};
    // The two results differ in bit 0. Bit 1 is set in both; it is the one s_anchorBits pairs with
    // placement bit 0. The four coordinates are 0.
    w.flags = (info.options & PREF_WINDOW_SHOWN_DEFAULT) ? 3 : 2;
    return w;
}

// ---- Life ----

void PrefInit() {
    if (s_initialized)
        return;
    // Set first because the stores below already broadcast, and a receiver that reads a preference
    // would otherwise fail RequireInit.
    s_initialized = true;
    for (uint32_t l = 0; l < PREF_LOCATION_COUNT; ++l)
        ClearPending(l);
    ResetWindows();
    ResetAccount();
    ResetCharacter();
    ResetLocal();
    // Start values are set only here, so PrefResetServerLocations leaves them as they are.
    PrefValueInfo v;
    for (uint32_t i = 0; PrefConstNextValue(PREF_LOCATION_ACCT, &i, &v); ++i)
        if (v.reset == PREF_RESET_START)
            PrefStoreValue(i, v.resetValue, false);
    // Loading comes after the defaults, so they remain for whatever the load does not set.
    if (!ParamGetFlag(PARAM_PREFRESETLOCAL))
        PrefLoadLocal();
    // Applied last to override the loaded settings, and not marked dirty, so the override alone
    // does not cause a save.
    if (ParamGetFlag(PARAM_UISIZENORMAL)) {
        PrefStoreEnumValue(6, 0, false);
        PrefStoreValue(40, 2, false);
    }
}

bool PrefIsInitialized() {
    return s_initialized;
}

// Discards unsaved account and character changes and returns to the defaults; local settings stay,
// except that all windows are reset.
void PrefResetServerLocations() {
    RequireInit();
    for (uint32_t l : {PREF_LOCATION_ACCT, PREF_LOCATION_CHAR}) {
        ClearPending(l);
        // A timer left running could fire with nothing dirty and fail the assertion in
        // PrefFlushNow.
        s_host->timerCancel(FlushTimerProc, l);
    }
    ResetWindows();
    ResetAccount();
    ResetCharacter();
}

// Writes pending local changes without waiting for the timer. It does nothing before
// initialization, without changes or during playback.
void PrefSaveLocalNow() {
    if (!s_initialized || !(s_dirtyFlags & (1u << PREF_LOCATION_LOCAL)) || s_host->isPlayback())
        return;
    s_host->timerCancel(FlushTimerProc, PREF_LOCATION_LOCAL);
    if (PrefSaveLocal())
        ClearPending(PREF_LOCATION_LOCAL);
}

void PrefShutdownForTest() {
    // The timers are cancelled through s_host, so it must still be the host that armed them.
    for (uint32_t l = 0; l < PREF_LOCATION_COUNT; ++l)
        s_host->timerCancel(FlushTimerProc, l);
    s_initialized = false;
    std::memset(s_enums, 0, sizeof(s_enums));
    std::memset(s_flags, 0, sizeof(s_flags));
    std::memset(s_values, 0, sizeof(s_values));
    std::memset(s_strings, 0, sizeof(s_strings));
    std::memset(s_windows, 0, sizeof(s_windows));
    std::memset(s_keys, 0, sizeof(s_keys));
    s_mapped.Clear();
    s_dirtyFlags = s_pending = 0;
    for (uint32_t l = 0; l < PREF_LOCATION_COUNT; ++l) {
        s_flushDelay[l]  = 0xFFFFFFFF;
        s_firstChange[l] = 0;
        s_volatility[l]  = 0;
    }
}

// ---- Dirty marking and flushing ----

void PrefMarkDirty(uint32_t location, uint32_t volatility) {
    ASSERTMSG(location < PREF_LOCATION_COUNT, "location < PREF_LOCATION_COUNT");
    ASSERTMSG(volatility < arrsize(s_delay), "volatility < arrsize(s_delay)");
    if (s_host->isPlayback())
        return;
    const uint32_t now = s_host->now();
    const uint32_t bit = 1u << location;
    uint32_t       elapsed;
    if (!(s_pending & bit)) {
        s_pending |= bit;
        s_firstChange[location] = now;
        elapsed                 = 0;
    } else {
        elapsed = now - s_firstChange[location];  // modulo 2^32: the clock wraps
    }
    // The comparison comes first because the unsigned subtraction would wrap once the delay has
    // passed; the budget is then 0.
    const uint32_t budget = elapsed < s_delay[volatility] ? s_delay[volatility] - elapsed : 0;
    // A slower volatility never lengthens a delay that is already armed.
    const uint32_t delay  = s_flushDelay[location] < budget ? s_flushDelay[location] : budget;
    s_host->timerCancel(FlushTimerProc, location);
    s_host->timerAdd(float(delay) / 1000.0f, FlushTimerProc, location);
    s_flushDelay[location] = delay;
    s_volatility[location] = volatility;
    s_dirtyFlags |= bit;
}

// Runs from the timer, with the location as its key, or by direct call. At least one location must
// be dirty; a clean one returns without writing.
void PrefFlushNow(uint32_t location) {
    ASSERTMSG(s_dirtyFlags != 0, "s_dirtyFlags != 0");
    const uint32_t bit = 1u << location;
    switch (location) {
    case PREF_LOCATION_ACCT:
    case PREF_LOCATION_CHAR:
    case PREF_LOCATION_LOCAL: {
        if (!(s_dirtyFlags & bit))
            return;
        bool written = location == PREF_LOCATION_LOCAL ? PrefSaveLocal() : PrefWriteBlob(location) != 0;
        if (written)
            ClearPending(location);
        else
            Rearm(location);
        break;
    }
    default:
        NO_VALID_CASE(location);
    }
}

uint32_t PrefGetFlushDelayForTest(uint32_t location) {
    return s_flushDelay[location];
}

bool PrefIsDirtyForTest(uint32_t location) {
    return (s_dirtyFlags >> location) & 1;
}

// ---- Flags ----

uint32_t PrefGetFlag(uint32_t pref) {
    RequireInit();
    ASSERTMSG(pref < PREF_FLAGS, "pref < PREF_FLAGS");
    return s_flags[pref];
}

// Flags compare as true or false, so storing 2 over 1 is no change and leaves the 1.
void PrefStoreFlag(uint32_t pref, uint32_t value, bool dirty) {
    ASSERTMSG(pref < arrsize(s_flags), "pref < arrsize(s_flags)");
    if (!value == !s_flags[pref])
        return;
    s_flags[pref] = value;
    if (dirty)
        PrefMarkDirty(PrefConstGetFlagInfo(pref).location, PREF_VOLATILITY_NORMAL);
    PostFlag(pref);
}

void PrefSetFlag(uint32_t pref, uint32_t value) {
    RequireInit();
    ASSERTMSG(pref < PREF_FLAGS, "pref < PREF_FLAGS");
    PrefStoreFlag(pref, value, true);
}

// ---- Enums ----

uint32_t PrefGetEnumIndex(uint32_t pref) {
    RequireInit();
    ASSERTMSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    return s_enums[pref];
}

int32_t PrefGetEnum(uint32_t pref) {
    const uint32_t index = PrefGetEnumIndex(pref);
    return PrefConstGetEnumInfo(pref).options[index];
}

void PrefStoreEnumIndex(uint32_t pref, uint32_t index, bool dirty) {
    ASSERTMSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    ASSERTMSG(index < PrefConstGetEnumInfo(pref).optionCount, "index < info.optionCount");
    StoreEnumIndexChecked(pref, index, dirty);
}

// A value missing from the options selects index 0 instead of failing, so an outdated stored value
// falls back on the first option.
void PrefStoreEnumValue(uint32_t pref, int32_t value, bool dirty) {
    const PrefEnumInfo& info = PrefConstGetEnumInfo(pref);
    ASSERTMSG(info.optionCount, "tableCount");
    uint32_t index = 0;
    for (uint32_t i = 0; i < info.optionCount; ++i) {
        if (info.options[i] == value) {
            index = i;
            break;
        }
    }
    StoreEnumIndexChecked(pref, index, dirty);
}

void PrefSetEnum(uint32_t pref, int32_t value) {
    RequireInit();
    ASSERTMSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    PrefStoreEnumValue(pref, value, true);
}

// ---- Values ----

int32_t PrefGetValue(uint32_t pref) {
    RequireInit();
    ASSERTMSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    return s_values[pref];
}

// Gives the form to be saved: the mapped one if the list has a pair for the key, otherwise the
// value itself.
int32_t PrefGetValueStored(uint32_t pref) {
    const PrefValueInfo& info = PrefConstGetValueInfo(pref);
    bool     found;
    uint32_t at = FindMapped(info.key, &found);
    return found ? s_mapped[at].stored : s_values[pref];
}

// Clamps before comparing, so an out-of-range value that clamps to the current one counts as
// unchanged. Unlike flags, enums and windows, values are not broadcast here; PrefSetValue does
// that.
void PrefStoreValue(uint32_t pref, int32_t value, bool dirty) {
    const PrefValueInfo& info = PrefConstGetValueInfo(pref);
    if (info.clampProc)
        value = info.clampProc(pref, value);
    if (value == s_values[pref])
        return;
    s_values[pref] = value;
    UpdateMapped(pref, info);
    if (dirty)
        PrefMarkDirty(info.location, PREF_VOLATILITY_NORMAL);
}

// The way back from the saved form. A stored number found in no row becomes the first row's
// internal value; without a table it is used as it is.
void PrefStoreValueStored(uint32_t pref, int32_t stored, bool dirty) {
    const PrefValueInfo&    info = PrefConstGetValueInfo(pref);
    uint32_t                rows;
    const PrefValueMapping* table = MappingOf(info, pref, &rows);
    if (table) {
        int32_t internal = table[0].internalValue;
        for (uint32_t i = 0; i < rows; ++i) {
            if (table[i].storedValue == stored) {
                internal = table[i].internalValue;
                break;
            }
        }
        stored = internal;
    }
    PrefStoreValue(pref, stored, dirty);
}

// Stricter than MappingOf: a missing or empty table fails an assertion, as there is no default to
// take.
void PrefResetValue(uint32_t pref, bool dirty) {
    const PrefValueInfo& info = PrefConstGetValueInfo(pref);
    ASSERTMSG(info.getMappingProc, "info.getMappingProc");
    uint32_t                rows;
    const PrefValueMapping* table = info.getMappingProc(pref, &rows);
    ASSERTMSG(table, "table");
    ASSERTMSG(rows, "tableSize");
    PrefStoreValue(pref, table[0].internalValue, dirty);
}

void PrefSetValue(uint32_t pref, int32_t value) {
    RequireInit();
    ASSERTMSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    const PrefValueInfo& info = PrefConstGetValueInfo(pref);
    // Strict preferences treat an out-of-range value as a caller's error, logged and asserted.
    // Others are quietly clamped by PrefStoreValue.
    if (info.options & PREF_VALUE_STRICT) {
        ASSERTMSG(info.clampProc, "info.clampProc");
        int32_t clamped = info.clampProc(pref, value);
        if (clamped != value) {
            LogMsg(LOG_ERROR, "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", pref,
                   uint32_t(value), uint32_t(clamped));
            ASSERTMSG(clamped == value, "clampedValue == clientValue");
        }
    }
    PrefStoreValue(pref, value, true);
    // Sent on every call, even if nothing changed, and carries the value as stored after clamping.
    PostValue(pref);
}

void PrefStoreValueUncheckedForTest(uint32_t pref, int32_t value) {
    ASSERTMSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    s_values[pref] = value;
}

// ---- Strings ----

const char16_t* PrefGetString(uint32_t pref) {
    RequireInit();
    ASSERTMSG(pref < PREF_STRINGS, "pref < PREF_STRINGS");
    return s_strings[pref];
}

void PrefStoreString(uint32_t pref, const char16_t string[], bool dirty) {
    ASSERTMSG(string, "string");
    const PrefStringInfo& info = PrefConstGetStringInfo(pref);
    // The filter may return this buffer, so it has to live until the copy below.
    char16_t scratch[PREF_STRING_CHARS];
    if (info.filter)
        string = info.filter(string, PREF_STRING_CHARS, scratch);
    // Without the case-sensitive option, a string differing only in case counts as unchanged and
    // the old spelling stays.
    const bool same = (info.options & PREF_STRING_CASE_SENSITIVE)
                          ? !StrCmp(string, s_strings[pref], PREF_STRING_CHARS - 1)
                          : !StrCmpI(string, s_strings[pref], PREF_STRING_CHARS - 1);
    if (same)
        return;
    StrCopy(s_strings[pref], string, PREF_STRING_CHARS);
    if (dirty)
        PrefMarkDirty(info.location, PREF_VOLATILITY_NORMAL);
}

void PrefSetString(uint32_t pref, const char16_t string[]) {
    RequireInit();
    ASSERTMSG(pref < PREF_STRINGS, "pref < PREF_STRINGS");
    PrefStoreString(pref, string, true);
}

// ---- Windows ----

bool PrefWindowEqual(const PrefWindow& a, const PrefWindow& b) {
    return a.flags == b.flags && MathRound(a.f1) == MathRound(b.f1) && MathRound(a.f2) == MathRound(b.f2) &&
           MathRound(a.f3) == MathRound(b.f3) && MathRound(a.f4) == MathRound(b.f4);
}

void PrefGetWindow(uint32_t pref, PrefWindow* window) {
    RequireInit();
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    ASSERT(window);
    *window = s_windows[pref];
}

void PrefStoreWindow(uint32_t pref, const PrefWindow& window, bool dirty) {
    ASSERTMSG(pref < arrsize(s_windows), "pref < arrsize(s_windows)");
    if (PrefWindowEqual(window, s_windows[pref]))
        return;
    s_windows[pref] = window;
    if (dirty)
        PrefMarkDirty(PrefConstGetWindowInfo(pref).location, PREF_VOLATILITY_WINDOW);
    PostWindow(pref);
}

void PrefResetWindowSilent(uint32_t pref, bool dirty) {
    PrefStoreWindow(pref, PrefDefaultWindow(pref), dirty);
}

void PrefSetWindow(uint32_t pref, const PrefWindow& window) {
    RequireInit();
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    PrefStoreWindow(pref, window, true);
}

uint32_t PrefGetWindowShown(uint32_t pref) {
    RequireInit();
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    return s_windows[pref].flags & PREF_WINDOW_SHOWN;
}

void PrefSetWindowShown(uint32_t pref, uint32_t shown) {
    RequireInit();
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    if (!shown == !(s_windows[pref].flags & PREF_WINDOW_SHOWN))
        return;
    // The test above has shown that the state differs, so toggling gives the wanted one.
    s_windows[pref].flags ^= PREF_WINDOW_SHOWN;
    PrefMarkDirty(PrefConstGetWindowInfo(pref).location, PREF_VOLATILITY_WINDOW);
    PostWindow(pref);
}

uint32_t PrefGetWindowAttribute(uint32_t pref) {
    RequireInit();
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    return (s_windows[pref].flags & PREF_WINDOW_ATTRIBUTE) ? 1 : 0;
}

void PrefResetWindow(uint32_t pref) {
    RequireInit();
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    PrefStoreWindow(pref, PrefDefaultWindow(pref), true);
}

bool PrefIsWindowDefault(uint32_t pref) {
    RequireInit();
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    return PrefWindowEqual(s_windows[pref], PrefDefaultWindow(pref));
}

namespace {
// {frame anchor bit, window flag bit}
const uint8_t s_anchorBits[][2] = {{0, 1}, {1, 2}, {2, 5}, {3, 4}, {4, 3}, {5, 6}};
}  // namespace

void PrefMakeWindowFromPlacement(uint32_t pref, const PrefPlacement& position, PrefWindow* window) {
    ASSERTMSG(window, "window");
    // Starts from the stored window to keep the flags that a placement does not carry, such as the
    // shown state. The result is only returned, not stored.
    PrefGetWindow(pref, window);
    // 0x7E is bits 1 to 6, exactly the window bits in s_anchorBits; old anchors must go before the
    // new ones are added.
    window->flags &= ~0x7Eu;
    for (const auto& b : s_anchorBits)
        if (position.flags & (1u << b[0]))
            window->flags |= 1u << b[1];
    // The coordinates are stored in the order x0, y1, x1, y0, and PrefMakePlacementFromWindow must
    // read them back the same way.
    window->f1 = position.x0;
    window->f2 = position.y1;
    window->f3 = position.x1;
    window->f4 = position.y0;
}

void PrefMakePlacementFromWindow(const PrefWindow& window, PrefPlacement* position) {
    ASSERTMSG(position, "position");
    *position = PrefPlacement{};
    for (const auto& b : s_anchorBits)
        if (window.flags & (1u << b[1]))
            position->flags |= 1u << b[0];
    position->x0 = window.f1;
    position->y1 = window.f2;
    position->x1 = window.f3;
    position->y0 = window.f4;
}

// ---- Key map ----

const uint32_t* PrefGetKeyMap() {
    RequireInit();
    return s_keys;
}

// The map must have exactly KEYS entries. The frame code gets it after the copy, and only if
// something changed.
void PrefStoreKeyMap(uint32_t count, const uint32_t map[], bool dirty) {
    ASSERTMSG(count == KEYS, "count == KEYS");
    if (!std::memcmp(map, s_keys, sizeof(s_keys)))
        return;
    std::memcpy(s_keys, map, sizeof(s_keys));
    if (dirty)
        PrefMarkDirty(PREF_LOCATION_ACCT, PREF_VOLATILITY_NORMAL);
    FrameSetKeyMap(KEYS, s_keys);
}

void PrefSetKeyMap(uint32_t count, const uint32_t map[]) {
    RequireInit();
    PrefStoreKeyMap(count, map, true);
}

// ---- Derived settings ----

uint32_t PrefGetChatFilterLevel() {
    RequireInit();
    const uint32_t territory = GcApiGetHomeTerritory();
    // These two territories force level 3 whatever the flags say; the flags keep their values.
    if (territory == 5 || territory == 6)
        return 3;
    if (s_flags[2])
        return 2;
    return s_flags[3] ? 0 : 1;
}

// Level 2 sets flag 2, level 0 sets flag 3, and any other level clears both, which reads back as 1
// outside the two territories above.
void PrefSetChatFilterLevel(uint32_t level) {
    RequireInit();
    PrefStoreFlag(2, level == 2, true);
    PrefStoreFlag(3, level == 0, true);
}

uint32_t PrefGetPostProcMask() {
    RequireInit();
    // Bits 0, 2, 3 and 4 are always on. Flags 98, 99 and 100 add bits 1, 5 and 6, so all three
    // together give 0x7F.
    uint32_t mask = 0x1D;
    if (s_flags[98])
        mask |= 0x02;
    if (s_flags[99])
        mask |= 0x20;
    if (s_flags[100])
        mask |= 0x40;
    return mask;
}

// ---- Blobs from the server ----

void PrefReceiveAccountData(uint32_t bytes, const void* data) {
    RequireInit();
    // If either the size or the pointer is missing, both are passed as empty, so the reader never
    // gets one without the other.
    PrefReadBlob(PREF_LOCATION_ACCT, data ? bytes : 0, bytes ? data : nullptr);
    FrameSetKeyMap(KEYS, s_keys);
}

void PrefReceiveCharacterData(uint32_t bytes, const void* data) {
    RequireInit();
    constexpr uint32_t kCharacterWindow = 96;
    // Hidden before the new data is read, so a shown state from earlier data does not carry over.
    // It is broadcast but not marked dirty, so hiding it causes no write to the server.
    if (s_windows[kCharacterWindow].flags & PREF_WINDOW_SHOWN) {
        s_windows[kCharacterWindow].flags &= ~PREF_WINDOW_SHOWN;
        PostWindow(kCharacterWindow);
    }
    PrefReadBlob(PREF_LOCATION_CHAR, data ? bytes : 0, bytes ? data : nullptr);
}
