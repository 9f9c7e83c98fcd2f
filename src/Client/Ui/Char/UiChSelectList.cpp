// The character list of the selection screen and its saved slot order.
#include "Client/Ui/Char/UiChSelectList.h"

#include <algorithm>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Client/Ui/Char/UiChSummary.h"

namespace {

// Names are compared inside their 20 units whether or not the server
// terminated them.
int CompareNames(const GcCharacterSummary& a, const GcCharacterSummary& b) {
    // Ordering is by raw code unit, so it is case-sensitive and follows no locale. A full-length
    // name has no terminator, and the loop bound ends the comparison instead.
    for (uint32_t i = 0; i < GC_CHARACTER_NAME_CHARS; ++i) {
        if (a.name[i] != b.name[i])
            return a.name[i] < b.name[i] ? -1 : 1;
        if (!a.name[i])
            return 0;
    }
    return 0;
}

// The caller's name must be terminated or hold at least GC_CHARACTER_NAME_CHARS readable units.
bool NameEquals(const GcCharacterSummary& a, const char16_t name[]) {
    for (uint32_t i = 0; i < GC_CHARACTER_NAME_CHARS; ++i) {
        if (a.name[i] != name[i])
            return false;
        if (!name[i])
            return true;
    }
    return true;
}

void SortByName(UiChSelectList* list) {
    std::sort(list->begin(), list->end(), [](const UiChSelectEntry& a, const UiChSelectEntry& b) {
        return CompareNames(a.summary, b.summary) < 0;
    });
}

// PvP characters, then the others, each by name; invalid summaries, then empty
// slots, last. Ranked by key so that two invalid summaries still order.
uint32_t KindRank(const UiChSelectEntry& entry) {
    if (!UiChSelectHasName(entry))
        return 3;
    UiChSummary summary;
    if (!UiChSummaryDecodeRecord(&summary, entry.summary, nullptr))
        return 2;
    return summary.isPvp ? 0 : 1;
}

void SortByKind(UiChSelectList* list) {
    // Each entry is decoded once here, not on every comparison. The ranks belong to the original
    // positions, so the sort below moves indexes and leaves the list in place until the sorted
    // copy is built.
    TArray<uint32_t> ranks;
    for (const UiChSelectEntry& entry : *list)
        ranks.Add(KindRank(entry));
    TArray<uint32_t> order;
    for (uint32_t i = 0; i < list->Count(); ++i)
        order.Add(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (ranks[a] != ranks[b])
            return ranks[a] < ranks[b];
        return CompareNames((*list)[a].summary, (*list)[b].summary) < 0;
    });
    UiChSelectList sorted(list->GrowthStep());
    for (uint32_t i : order)
        sorted.Add((*list)[i]);
    *list = std::move(sorted);
}

void SortByPlace(UiChSelectList* list) {
    std::sort(list->begin(), list->end(),
              [](const UiChSelectEntry& a, const UiChSelectEntry& b) { return a.index < b.index; });
}

}  // namespace

uint32_t UiChSelectSlotCount(uint32_t extraSlots) {
    // Comparing against the difference keeps a huge extraSlots from wrapping the sum below.
    if (extraSlots > UI_CH_SELECT_MAX_SLOTS - UI_CH_SELECT_FREE_SLOTS) {
        LogMsg(LOG_ERROR, "Character selection: %u extra slots, only %u are shown", extraSlots,
               UI_CH_SELECT_MAX_SLOTS - UI_CH_SELECT_FREE_SLOTS);
        return UI_CH_SELECT_MAX_SLOTS;
    }
    return extraSlots + UI_CH_SELECT_FREE_SLOTS;
}

bool UiChSelectHasName(const UiChSelectEntry& entry) {
    return entry.summary.name[0] != 0;
}

// Appends to the list without clearing it, and the name sort covers entries already there;
// UiChSelectRepairSlotOrder relies on this. Empty slots are added after the sort because an empty
// name would sort first. With more characters than slotCount nothing is padded and the list is
// longer than slotCount.
uint32_t UiChSelectFill(UiChSelectList* list, const GcCharacterSummary summaries[], uint32_t count,
                        uint32_t slotCount) {
    uint32_t taken = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (summaries[i].status != 0 || !summaries[i].name[0])
            continue;
        UiChSelectEntry entry{-1, summaries[i]};
        list->Add(entry);
        ++taken;
    }
    SortByName(list);
    UiChSelectEntry empty{};
    empty.index = -1;
    while (list->Count() < slotCount)
        list->Add(empty);
    return taken;
}

// The list must be in name order, because the saved string has one byte per entry in that order,
// holding place + 1. Two bytes share a unit, low byte first, and a zero byte ends the string. With
// three entries, 0x0103 gives the first place 2 and the second place 0; the third then takes the
// free place 1. Returns false for a repeated or out-of-range place, but not for a string that ends
// early.
bool UiChSelectAssignPlaces(UiChSelectList* list, const char16_t slotOrder[]) {
    const uint32_t count = list->Count();
    TArray<uint8_t> used;
    used.SetCount(count);
    std::fill(used.begin(), used.end(), uint8_t(0));
    for (UiChSelectEntry& entry : *list)
        entry.index = -1;

    bool consistent = true;
    uint32_t i = 0;
    for (const char16_t* unit = slotOrder; unit && *unit && i < count; ++unit) {
        const uint8_t bytes[2] = {uint8_t(*unit & 0xFF), uint8_t(*unit >> 8)};
        bool ended = false;
        for (uint8_t byte : bytes) {
            if (!byte) {
                ended = true;
                break;
            }
            // With an odd count the last unit's high byte has no entry to go to.
            if (i >= count)
                break;
            const uint32_t place = byte - 1u;
            if (place < count && !used[place]) {
                used[place]        = 1;
                (*list)[i].index   = int32_t(place);
            } else {
                consistent = false;
            }
            ++i;
        }
        if (ended)
            break;
    }

    uint32_t next = 0;
    for (UiChSelectEntry& entry : *list) {
        if (entry.index >= 0)
            continue;
        // This stays within the array: taken places are distinct and below count, so an entry
        // still without one means a place is free.
        while (used[next])
            ++next;
        used[next]  = 1;
        entry.index = int32_t(next);
    }
    return consistent;
}

void UiChSelectWriteSlotOrder(const UiChSelectList& list, TArray<char16_t>* out) {
    const uint32_t count = list.Count();
    TArray<uint8_t> bytes;
    // Rounded up to whole units, plus one zero unit as terminator: 5 entries take 8 bytes, or 4
    // units.
    bytes.SetCount(((count + 1) & ~1u) + 2);
    std::fill(bytes.begin(), bytes.end(), uint8_t(0));
    // Named entries must come first and in name order, since a byte's position is what ties it to
    // a character.
    for (uint32_t i = 0; i < count && UiChSelectHasName(list[i]); ++i) {
        const int32_t place = list[i].index;
        // A place equal to count is valid: after UiChSelectRepairSlotOrder removes an entry, the
        // highest old place can equal the new count.
        ASSERTMSG(place >= 0 && uint32_t(place) <= count, "characterList[slotIndex].index <= characterList.Count()");
        // More characters than slots can hold places past a byte's reach;
        // those (and all after them) take the lowest free places when read.
        if (place + 1 > 0xFF)
            break;
        bytes[i] = uint8_t(place + 1);
    }
    out->SetCount(bytes.Count() / 2);
    for (uint32_t k = 0; k < out->Count(); ++k)
        (*out)[k] = char16_t(bytes[2 * k] | (bytes[2 * k + 1] << 8));
}

// Expects the list as UiChSelectFill leaves it, so name order needs no work. Indexes are assigned
// just for the place order. A rewrite left empty means the saved string can stay as it is.
void UiChSelectSort(UiChSelectList* list, uint32_t sortOrder, const char16_t slotOrder[],
                    TArray<char16_t>* rewrite) {
    if (rewrite)
        rewrite->SetCount(0);
    switch (sortOrder) {
        case UI_CH_SORT_NAME:
            return;
        case UI_CH_SORT_KIND:
            SortByKind(list);
            return;
        default:
            // The string has to be written before SortByPlace, which destroys the name order it is
            // built on.
            if (!UiChSelectAssignPlaces(list, slotOrder) && rewrite)
                UiChSelectWriteSlotOrder(*list, rewrite);
            SortByPlace(list);
            return;
    }
}

void UiChSelectRepairSlotOrder(const char16_t deletedName[], const GcCharacterSummary summaries[],
                               uint32_t count, uint32_t slotCount, const char16_t slotOrder[],
                               TArray<char16_t>* out) {
    // The deleted name is put back so that the saved bytes line up with the names again. For A, B,
    // C with bytes 3, 1, 2 and B deleted, C would otherwise read B's 1. With B present C gets its
    // own 2, and the result is 3, 2.
    UiChSelectList list(UI_CH_SELECT_LIST_RESERVE);
    UiChSelectEntry deleted{};
    deleted.index = -1;
    // Stops one unit short so that the zeroed entry keeps a terminator.
    for (uint32_t i = 0; i + 1 < GC_CHARACTER_NAME_CHARS && deletedName[i]; ++i)
        deleted.summary.name[i] = deletedName[i];
    list.Add(deleted);
    UiChSelectFill(&list, summaries, count, slotCount);
    UiChSelectAssignPlaces(&list, slotOrder);
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (UiChSelectHasName(list[i]) && NameEquals(list[i].summary, deleted.summary.name)) {
            // The removal must keep the order, as the writer goes by position.
            list.DeleteOrdered(i);
            break;
        }
    }
    UiChSelectWriteSlotOrder(list, out);
}

UiChSelectButtons UiChSelectButtonRules(bool enabled, bool selected, uint32_t charCount, uint32_t slotCount) {
    UiChSelectButtons b;
    // Play's visibility follows the selection alone, so disabling the screen greys the button
    // without hiding it.
    b.playShown      = selected;
    b.createEnabled  = enabled && charCount < slotCount;
    b.deleteEnabled  = enabled && charCount > 0 && selected;
    b.accountEnabled = enabled;
    b.playEnabled    = enabled && selected;
    return b;
}
