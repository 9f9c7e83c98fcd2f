/*
 * Packs modifier words and lays out items in two forms: a fixed table of well-formed items handed
 * out by reference, and byte records with out-of-range values appended to a caller's buffer. Mod
 * makes the words for both. Only the malformed items pass through Put, which checks nothing and
 * writes what it is given.
 */
#include "content/ContentItems.h"

namespace {

// No field is masked, so a value above 255 or an argument above 1023 spills into the bits above
// it. Mod(0x279, 4, 9) gives 0x27900409.
constexpr uint32_t Mod(uint32_t id, uint32_t arg, uint32_t value) {
    return id << 20 | arg << 8 | value;
}
constexpr uint32_t GROUP_END = 1u << 19;

// The body is built first because its length goes ahead of it: 16 fixed bytes plus 4 per modifier
// word, so one word gives 20.
void Put(ContentBytes* out, const ContentItem& item, uint32_t request) {
    ContentBytes body;
    ContentPut16(&body, uint16_t(request));
    ContentPut32(&body, item.itemFlags);
    ContentPut16(&body, uint16_t(item.quantity));
    ContentPut32(&body, item.count2);
    ContentPut32(&body, item.extra);
    for (uint32_t word : item.mods)
        ContentPut32(&body, word);
    ContentPut16(out, uint16_t(item.type));
    ContentPut16(out, uint16_t(body.size()));
    ContentPutBytes(out, body.data(), body.size());
}

} // namespace

const std::vector<ContentItem>& ContentItems() {
    static const std::vector<ContentItem> s_items = {
        // A stack of five arrows with a prefix part.
        {2, 0, 5, 0, 0, {Mod(7, 0, 2)}},
        // A sword with prefix, suffix and two lines under conditions.
        {27, 0x400001, 1, 120, 0,
         {Mod(7, 0, 2), Mod(7, 0, 7), Mod(3, 0, 0), Mod(528, 0, 15) | GROUP_END, Mod(514, 0, 7) | GROUP_END,
          Mod(0x279, 4, 9)}},
        // An upgrade named by its inscription.
        {8, 0x20000, 1, 0, 50, {Mod(7, 0, 8) | 0x20000, Mod(603, 40, 0), Mod(590, 0, 3)}},
        // A book, a trophy of type 17 and a PvP item.
        {43, 0x800000, 1, 0, 0, {Mod(647, 0, 0)}},
        {17, 0x200000, 3, 0, 0, {Mod(528, 0, 4)}},
        {4, 0x10000010, 1, 0, 0, {Mod(630, 0, 12), Mod(5, 2, 0), Mod(541, 6, 3), Mod(527, 0x205, 0)}},
    };
    return s_items;
}

void ContentItemNameSeedMalformed(ContentBytes* out) {
    Put(out, {200, 0x2a00000, 1, 0, 0, {Mod(528, 0, 1)}}, 0x7ff);
    Put(out, {0, 0, 1, 0, 0, {Mod(0x279, 60, 9), Mod(1, 60, 2), Mod(14, 60, 2), Mod(541, 1, 1)}}, 0x7ff);
    Put(out, {0, 0, 1, 0, 0, {Mod(8, 15, 0), Mod(532, 15, 3)}}, 0x7ff);
    // 5000 is too wide for Mod's value, so it is OR'd in across two fields: 0x1388 puts 0x88 in
    // the value and 0x13 in the argument.
    Put(out, {0, 0, 1, 0, 0, {Mod(7, 0, 0) | 1, Mod(542, 0, 0) | 5000}}, 0x7ff);
    Put(out, {0, 0, 1, 0, 0, {Mod(5, 900, 0), Mod(592, 900, 0), Mod(7, 0, 0) | 0xfffe}}, 0x7ff);
}
