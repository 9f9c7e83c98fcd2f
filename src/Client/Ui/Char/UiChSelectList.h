// The character selection's list: the account's characters in one of three
// sort orders, and the saved places of the slot order. The places live in the
// string preference SlotOrder as bytes (two per UTF-16 unit, low byte first),
// byte i being 1 + the place of the i-th character in name order.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Client/Net/Cli/GcRecords.h"

// Places are stored as bytes of 1 + place, so there are at most 255 of them.
constexpr uint32_t UI_CH_SELECT_MAX_SLOTS    = 255;
constexpr uint32_t UI_CH_SELECT_FREE_SLOTS   = 2;
constexpr uint32_t UI_CH_SELECT_LIST_RESERVE = 40;

enum UiChSortOrder : uint32_t {
    UI_CH_SORT_SLOT = 0,
    UI_CH_SORT_NAME = 1,
    UI_CH_SORT_KIND = 2,
};

struct UiChSelectEntry {
    int32_t            index;  // place in the slot order, -1 until assigned
    GcCharacterSummary summary;
};
using UiChSelectList = TArray<UiChSelectEntry>;

// The account's extra slots plus the two every account has, capped (with one
// log line) where the places no longer fit a byte.
uint32_t UiChSelectSlotCount(uint32_t extraSlots);

bool UiChSelectHasName(const UiChSelectEntry& entry);

// Appends every summary without the pending-deletion mark, sorts the list by
// name and pads it with empty entries up to slotCount. Answers the number of
// characters taken.
uint32_t UiChSelectFill(UiChSelectList* list, const GcCharacterSummary summaries[], uint32_t count,
                        uint32_t slotCount);

// Gives every entry (in name order) its saved place from the preference text,
// then the lowest free places to the rest. False when the text named a place
// out of range or twice, so that it must be written anew.
bool UiChSelectAssignPlaces(UiChSelectList* list, const char16_t slotOrder[]);
// The preference text for the list's places: one byte per entry up to the
// first empty one, zero-padded and terminated as UTF-16.
void UiChSelectWriteSlotOrder(const UiChSelectList& list, TArray<char16_t>* out);

// Sorts a filled list. With the slot order, *rewrite (when given) receives the
// new preference text when the saved one was inconsistent, else is emptied.
void UiChSelectSort(UiChSelectList* list, uint32_t sortOrder, const char16_t slotOrder[],
                    TArray<char16_t>* rewrite);

// The preference text after a deletion: the deleted name is placed among the
// remaining characters as it was, then dropped, and the rest keep their places.
void UiChSelectRepairSlotOrder(const char16_t deletedName[], const GcCharacterSummary summaries[],
                               uint32_t count, uint32_t slotCount, const char16_t slotOrder[],
                               TArray<char16_t>* out);

// What the screen's buttons show and allow, from whether the screen is
// enabled and a character is selected.
struct UiChSelectButtons {
    bool playShown;        // "Play" and "CharCreate"; else their "NoChar" twins
    bool createEnabled;    // both create buttons
    bool deleteEnabled;    // "CharDelete" and "CharRename"
    bool accountEnabled;   // "EditAcct" and "Logout"
    bool playEnabled;      // both play buttons and "StatusOverride"
};
UiChSelectButtons UiChSelectButtonRules(bool enabled, bool selected, uint32_t charCount, uint32_t slotCount);
