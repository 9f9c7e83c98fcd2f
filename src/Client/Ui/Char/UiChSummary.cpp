/*
 * Moves a character summary between three forms: packed bytes, the codec's record of 32-bit words,
 * and the UiChSummary that callers hold. Decoding turns bytes into a record and copies its words
 * into the struct; encoding runs the same path backwards. Both directions share the W_ offsets, so
 * a changed offset or a new field has to be handled in both. UiChSummarySet is the other way in:
 * it compares loose values with the struct and stores them when something differs. The code keeps
 * no state of its own; the caller owns the summary.
 */
#include "Client/Ui/Char/UiChSummary.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Client/Char/CharData.h"
#include "Client/Const/ConstMission.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Mission/Cli/MsCliApi.h"

namespace {

// Words of the codec's record.
enum : uint32_t {
    // The gaps in the numbering are arrays: the hall takes words 2 to 5, and ids, colours and
    // values take five words each from 7, 12 and 17. Five is UI_CH_SUMMARY_ITEMS, so a larger item
    // limit would move each offset after W_IDS.
    W_APPEARANCE = 0,
    W_CHAPTER    = 1,
    W_HALL       = 2,
    W_COUNT      = 6,
    W_IDS        = 7,
    W_COLORS     = 12,
    W_VALUES     = 17,
    W_NUMBER     = 22,
    W_MAP        = 23,
    W_MAP_VALUE  = 24,
    W_PVP        = 25,
    W_SECONDARY  = 26,
    W_STATS      = 27,
    // The record keeps B before A, unlike the struct, so the badges are copied one by one and not
    // as a run.
    W_BADGE_B    = 28,
    W_BADGE_A    = 29,
    W_BADGE_C    = 30,
};

// Map, map value and hall are reset together, so no hall reference is left behind without its map.
void SetNoMap(UiChSummary* s) {
    s->map      = 0;
    s->mapValue = UI_CH_SUMMARY_MAP_VALUE;
    std::memset(s->guildHall, 0, sizeof(s->guildHall));
}

// Order counts: the same items in another order are a difference. The count is compared first,
// which keeps the indexing below inside s.items.
bool SameItems(const UiChSummary& s, uint32_t count, const uint32_t ids[], const uint32_t colors[],
               const uint32_t values[]) {
    if (s.items.Count() != count)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const UiChSummaryItem& item = s.items[i];
        if (item.compositeId != ids[i] || item.color != colors[i] || item.value != values[i])
            return false;
    }
    return true;
}

} // namespace

void UiChSummaryInit(UiChSummary* summary) {
    summary->appearance = 0;
    summary->chapter    = 1;
    summary->items.Clear();
    summary->number        = 0;
    summary->isPvp         = 0;
    summary->profSecondary = 0;
    summary->statsVisible  = 0;
    summary->badgeA = summary->badgeB = summary->badgeC = 0;
    SetNoMap(summary);
}

// The two short forms write just the appearance and the map fields; chapter, items, professions
// and badges keep what the summary held before. A caller reusing a summary that must not keep them
// calls UiChSummaryInit first.
bool UiChSummaryDecode(UiChSummary* summary, uint32_t bytes, const uint8_t data[], bool* outdated) {
    if (outdated)
        *outdated = false;
    if (bytes == 8) {
        // Only the first four of the eight bytes are read. The copy also avoids reading a word
        // from a byte pointer that may not be aligned.
        std::memcpy(&summary->appearance, data, 4);
        SetNoMap(summary);
        return true;
    }
    // The length is tested before data[0], so an empty block is not read here and goes on to the
    // codec.
    if (bytes == 1 && data[0] == 0) {
        summary->appearance = 0;
        SetNoMap(summary);
        return true;
    }
    CharSummaryRecord r;
    bool              converted = false;
    if (!MissionCliSummaryUnpack(bytes, data, &r, &converted)) {
        // A summary used before would otherwise keep its old character. *outdated stays false on
        // this path.
        UiChSummaryInit(summary);
        return false;
    }
    if (outdated)
        *outdated = converted;
    const uint32_t* w   = r.word;
    summary->appearance = w[W_APPEARANCE];
    summary->chapter    = w[W_CHAPTER];
    std::memcpy(summary->guildHall, w + W_HALL, sizeof(summary->guildHall));
    summary->items.SetCount(w[W_COUNT]);
    for (uint32_t i = 0; i < w[W_COUNT]; ++i)
        summary->items[i] = {w[W_IDS + i], w[W_COLORS + i], w[W_VALUES + i]};
    summary->number        = w[W_NUMBER];
    summary->map           = w[W_MAP];
    summary->mapValue      = w[W_MAP_VALUE];
    summary->isPvp         = w[W_PVP];
    summary->profSecondary = w[W_SECONDARY];
    summary->statsVisible  = w[W_STATS];
    summary->badgeA        = w[W_BADGE_A];
    summary->badgeB        = w[W_BADGE_B];
    summary->badgeC        = w[W_BADGE_C];
    return true;
}

// The record starts zeroed, so unused item slots are packed as 0: with two items, words 9 to 11,
// 14 to 16 and 19 to 21 stay 0. There is room for five items; a sixth id would fall on word 12,
// the first colour.
void UiChSummaryEncode(const UiChSummary& s, TArray<uint8_t>* out) {
    CharSummaryRecord r{};
    uint32_t*         w = r.word;
    w[W_APPEARANCE]     = s.appearance;
    w[W_CHAPTER]        = s.chapter;
    std::memcpy(w + W_HALL, s.guildHall, sizeof(s.guildHall));
    w[W_COUNT] = s.items.Count();
    for (uint32_t i = 0; i < s.items.Count(); ++i) {
        w[W_IDS + i]    = s.items[i].compositeId;
        w[W_COLORS + i] = s.items[i].color;
        w[W_VALUES + i] = s.items[i].value;
    }
    w[W_NUMBER]    = s.number;
    w[W_MAP]       = s.map;
    w[W_MAP_VALUE] = s.mapValue;
    w[W_PVP]       = s.isPvp;
    w[W_SECONDARY] = s.profSecondary;
    w[W_STATS]     = s.statsVisible;
    w[W_BADGE_A]   = s.badgeA;
    w[W_BADGE_B]   = s.badgeB;
    w[W_BADGE_C]   = s.badgeC;
    MissionCliSummaryPack(r, out);
}

uint32_t UiChSummarySet(UiChSummary* s, uint32_t isPvp, uint32_t takeHall, uint32_t map, uint32_t mapValue,
                        const uint32_t guildHall[4], uint32_t appearance, uint32_t chapter, uint32_t itemCount,
                        const uint32_t compositeIds[], const uint32_t colors[], const uint32_t values[],
                        uint32_t profSecondary, uint32_t number, uint32_t statsVisible, uint32_t badgeA,
                        uint32_t badgeB, uint32_t badgeC) {
    ASSERTMSG(itemCount <= UI_CH_SUMMARY_ITEMS, "itemCount <= CHAR_SUMMARY_ITEMS");
    bool same = s->isPvp == isPvp && s->appearance == appearance && s->number == number && s->chapter == chapter &&
                s->profSecondary == profSecondary && s->badgeA == badgeA && s->badgeB == badgeB &&
                s->badgeC == badgeC && SameItems(*s, itemCount, compositeIds, colors, values);
    // Hall and map are compared only when the caller offers them. With takeHall 0, a different map
    // alone does not count as a change.
    if (same && takeHall)
        same = !std::memcmp(s->guildHall, guildHall, sizeof(s->guildHall)) && s->map == map &&
               s->mapValue == mapValue;
    if (same)
        return 0;
    s->isPvp         = isPvp;
    s->appearance    = appearance;
    s->number        = number;
    // A PvP character has no chapter of its own.
    s->chapter       = isPvp && chapter == 1 ? 0 : chapter;
    s->profSecondary = profSecondary;
    s->statsVisible  = statsVisible;
    s->badgeA        = badgeA;
    s->badgeB        = badgeB;
    s->badgeC        = badgeC;
    s->items.SetCount(itemCount);
    for (uint32_t i = 0; i < itemCount; ++i)
        s->items[i] = {compositeIds[i], colors[i], values[i]};
    // Ids past the table are never looked up (the lookup asserts on them).
    if (takeHall && (map >= CONST_MISSIONS || !(ConstMissionGetClientData(map)->word[4] & UI_CH_MAP_FLAG_NO_HALL))) {
        // These three are written together or not at all. When the map's flag rules them out, the
        // earlier hall and map stay, though the other fields above have already been replaced.
        std::memcpy(s->guildHall, guildHall, sizeof(s->guildHall));
        s->map      = map;
        s->mapValue = mapValue;
    }
    return 1;
}

// compositeId and color are required and value may be null. The outputs are written on failure
// too, so a caller that ignores the answer reads zeros.
uint32_t UiChSummaryGetItem(const UiChSummary& s, uint32_t index, uint32_t* compositeId, uint32_t* color,
                            uint32_t* value) {
    ASSERTMSG(compositeId, "compositeId");
    ASSERTMSG(color, "color");
    if (index >= s.items.Count()) {
        *compositeId = *color = 0;
        if (value)
            *value = 0;
        return 0;
    }
    *compositeId = s.items[index].compositeId;
    *color       = s.items[index].color;
    if (value)
        *value = s.items[index].value;
    return 1;
}

// The primary profession has no field of its own; it is unpacked from the appearance word, so it
// changes whenever that word does. The secondary one is stored separately.
uint32_t UiChSummaryGetProfession(const UiChSummary& s) {
    return CharDataAppearanceUnpack(CHAR_APPEARANCE_PROFESSION, s.appearance);
}

// One nonzero word of the four is enough. The zeros that SetNoMap writes therefore read as no
// hall.
bool UiChSummaryHasGuildHall(const UiChSummary& s) {
    return s.guildHall[0] || s.guildHall[1] || s.guildHall[2] || s.guildHall[3];
}

bool UiChSummaryDecodeRecord(UiChSummary* summary, const GcCharacterSummary& record, bool* outdated) {
    // The count comes from the record itself, so without the limit the decoder could be told to
    // read past the appearance block.
    uint32_t bytes = record.bytes < GC_APPEARANCE_BYTES ? record.bytes : GC_APPEARANCE_BYTES;
    return UiChSummaryDecode(summary, bytes, record.appearance, outdated);
}

void UiChSummaryRecordName(const GcCharacterSummary& record, char16_t name[GC_CHARACTER_NAME_CHARS]) {
    uint32_t n = 0;
    // The bound is tested before the unit is read and stops one short of the array. A name filling
    // all its units without a terminator loses its last one to the 0 written below.
    while (n + 1 < GC_CHARACTER_NAME_CHARS && record.name[n])
        ++n;
    std::memcpy(name, record.name, n * sizeof(char16_t));
    name[n] = 0;
}
