/*
 * Appends inventory, bag and item messages to a byte vector through small builders that each fix
 * one message's field order. Both seeds begin with the same starting world, so the numbers used
 * later (inventory 1, bags 10, 11 and 20, items 90 and 100 to 103) mean the same in each. Order
 * matters within a seed: an inventory comes before its bags, and items and bags before the
 * messages that place one in the other. The first seed carries the world on through many kinds of
 * change, the second tries references and values that do not fit it.
 */
#include "content/ContentItemBags.h"

#include <bit>

#include "content/ContentWire.h"

namespace {

using Field = ContentWireField;
constexpr uint32_t B = 1, W = 2, D = 4;

void Add(std::vector<uint8_t>* out, uint32_t id, std::initializer_list<Field> fields) {
    ContentWireAdd(out, id, fields);
}

// 353: described with its detail (name: string 5) and no modifiers.
void Item(std::vector<uint8_t>* out, uint32_t id, uint32_t type, uint32_t flags = 0, uint32_t file = 0x1000) {
    // The item's id goes out twice, at the head and again before the name; the closing 0 is the
    // modifier count, so no modifier words follow.
    Add(out, 353, {{D, id}, {D, file}, {B, type}, {B, 0}, {W, 0}, {W, 0}, {B, 0}, {D, flags}, {D, 0}, {D, id},
                   {D, 1}, ContentWireText(u"\u0105"), {B, 0}});
}

// `former` is the item the bag is formed by, 0 for none; that item has to be described first, as
// 90 is for bag 10.
void Bag(std::vector<uint8_t>* out, uint32_t inv, uint32_t kind, uint32_t slot, uint32_t bag, uint32_t size,
         uint32_t former = 0) {
    Add(out, 319, {{W, inv}, {B, kind}, {B, slot}, {W, bag}, {B, size}, {D, former}});
}

// Slots count from 0, so a bag of size 4 takes slots 0 to 3.
void Put(std::vector<uint8_t>* out, uint32_t inv, uint32_t item, uint32_t bag, uint32_t slot) {
    Add(out, 318, {{W, inv}, {D, item}, {W, bag}, {B, slot}});
}

// Inventory 1 with basic bags 10 (formed by 90) and 11, equipment bag 20,
// items 100 (two-handed weapon), 101 (offhand), 102 and 103.
void World(std::vector<uint8_t>* out) {
    Add(out, 324, {{W, 1}, {B, 0}});
    Item(out, 90, 3);
    for (uint32_t id : {102u, 103u})
        Item(out, id, 0);
    Item(out, 100, 2, 0x200000);
    Item(out, 101, 12);
    Bag(out, 1, 1, 0, 10, 4, 90);
    Bag(out, 1, 1, 1, 11, 3);
    Bag(out, 1, 2, 0, 20, 9);
    // Item 103 is described but put nowhere, which leaves it free for each seed to place.
    Put(out, 1, 102, 10, 0);
    Put(out, 1, 100, 20, 0);
    Put(out, 1, 101, 20, 1);
}

} // namespace

void ContentGameStateSeedItems(std::vector<uint8_t>* out) {
    World(out);
    Add(out, 324, {{W, 2}, {B, 1}});
    Item(out, 91, 3);
    Item(out, 104, 6);
    Item(out, 105, 0, 0, 0x80002013);
    // Item 106 arrives in two parts: 350 has the nine leading fields of a 353, and 352 brings the
    // detail, its byte 2 counting the two modifier words after it.
    Add(out, 350, {{D, 106}, {D, 0x1000}, {B, 0}, {B, 0}, {W, 0}, {W, 0}, {B, 0}, {D, 0}, {D, 0}});
    Add(out, 352, {{D, 106}, {D, 1}, {D, 3}, ContentWireText(u"\u0105"), {B, 2}, {D, 0x21000400}, {D, 0x28700021}});
    Bag(out, 1, 3, 0, 30, 2);
    Bag(out, 1, 4, 8, 40, 5);
    Bag(out, 1, 5, 0, 50, 2);
    Bag(out, 1, 6, 0, 60, 2);
    Bag(out, 2, 1, 0, 70, 2);
    Put(out, 1, 103, 10, 2);
    Put(out, 1, 105, 40, 0);
    Put(out, 1, 106, 60, 1);
    Put(out, 1, 91, 11, 0);
    Add(out, 331, {{W, 1}, {D, 103}, {W, 11}, {B, 2}});
    Add(out, 338, {{W, 1}, {D, 102}, {D, 103}});
    Add(out, 323, {{W, 1}, {W, 11}});
    Add(out, 329, {{W, 1}, {W, 10}, {B, 6}});
    Add(out, 329, {{W, 1}, {W, 11}, {B, 1}});
    Add(out, 332, {{W, 1}, {B, 0}, {B, 3}});
    Add(out, 334, {{W, 1}, {W, 40}});
    // Laid out like a 319 without the kind: bag 12 of size 4 in slot 2, formed by item 91.
    Add(out, 326, {{W, 1}, {B, 2}, {W, 12}, {B, 4}, {D, 91}});
    // Slot 5 is past bag 10's first size of 4 and fits only because the 329 above sent 6 for that
    // bag, so this has to stay after it.
    Add(out, 339, {{W, 1}, {D, 91}, {W, 10}, {B, 5}});
    Add(out, 320, {{W, 1}, {D, 1000}});
    Add(out, 335, {{W, 1}, {D, 0xFFFFFFFF}});
    Add(out, 321, {{W, 1}, {D, 5}});
    Add(out, 336, {{W, 1}, {D, 1}});
    Add(out, 327, {{W, 1}, {B, 1}, {D, 100}, {D, 101}});
    Add(out, 328, {{W, 1}, {B, 1}});
    Add(out, 327, {{W, 2}, {B, 0}, {D, 100}, {D, 0}});
    Add(out, 337, {{W, 1}, {D, 104}});
    // Floats travel as their bit pattern in a four-byte field.
    Add(out, 309, {{D, 103}, {W, 5}, {D, std::bit_cast<uint32_t>(30.0f)}});
    Add(out, 309, {{D, 102}, {W, 6}, {D, std::bit_cast<uint32_t>(0.0f)}});
    Add(out, 345, {{D, 103}, {W, 2}});
    Add(out, 343, {{D, 103}, {D, 10}, {D, 20}, {D, 0}});
    Add(out, 344, {{B, 1}, {B, 9}});
    Add(out, 344, {{B, 2}, {B, 0}});
    Add(out, 313, {{D, 103}, {D, 7}});
    Add(out, 314, {{D, 103}, ContentWireText(u"Mine")});
    Add(out, 341, {{D, 103}, {D, 5}});
    Add(out, 342, {{D, 103}});
    Add(out, 346, {{D, 103}, {B, 3}});
    Add(out, 348, {{W, 1}, {B, 1}, {B, 3}, {W, 40}, {B, 5}, {W, 11}, {W, 12}, {W, 13}, {W, 99}});
    Add(out, 312, {{D, 4}, {B, 0}, ContentWireText(u"a"), ContentWireText(u"b"), ContentWireText(u""),
                   ContentWireText(u"d")});
    Add(out, 315, {{D, 103}, {D, 0x2031}});
    Add(out, 355, {{W, 1}, {D, 2}, {W, 2}, {D, 3}, {D, 4}});
    Add(out, 360, {{W, 1}, {W, 2}});
    Add(out, 351, {{D, 103}, {D, 0x1000}, {B, 0}, {B, 0}, {W, 0}, {W, 0}, {B, 0}, {D, 0}, {D, 0}});
    Add(out, 349, {{D, 0}, {D, 102}});
    Add(out, 322, {{W, 2}});
    Add(out, 325, {{W, 1}});
}

void ContentGameStateSeedItemsMalformed(std::vector<uint8_t>* out) {
    World(out);
    // The next three each get one reference wrong: item 999, bag 77 and inventory 9 do not exist
    // in the world.
    Put(out, 1, 999, 10, 1);
    Put(out, 1, 103, 77, 1);
    Put(out, 9, 103, 10, 1);
    // One past the end: bag 10 has size 4, so its last slot is 3.
    Put(out, 1, 103, 10, 4);
    // Slot 0 of bag 10 already holds item 102.
    Put(out, 1, 103, 10, 0);
    Put(out, 1, 102, 10, 2);
    // Inventory 1 exists already, and the two bags after this claim places held by bags 20 and 11.
    Add(out, 324, {{W, 1}, {B, 0}});
    Bag(out, 1, 2, 0, 21, 9);
    Bag(out, 1, 1, 1, 12, 3);
    Add(out, 326, {{W, 1}, {B, 21}, {W, 12}, {B, 3}, {D, 102}});
    Add(out, 326, {{W, 1}, {B, 1}, {W, 12}, {B, 3}, {D, 102}});
    // Slot 3 is free, but item 103 is of type 0, while the items that form bags elsewhere (90 and
    // 91) are of type 3.
    Add(out, 326, {{W, 1}, {B, 3}, {W, 12}, {B, 3}, {D, 103}});
    Add(out, 332, {{W, 1}, {B, 0}, {B, 5}});
    Add(out, 327, {{W, 1}, {B, 4}, {D, 100}, {D, 0}});
    Add(out, 328, {{W, 1}, {B, 4}});
    Add(out, 333, {{W, 1}, {D, 103}});
    Add(out, 339, {{W, 1}, {D, 102}, {W, 11}, {B, 0}});
    // Item 90 formed bag 10, so this would put a bag inside itself.
    Add(out, 339, {{W, 1}, {D, 90}, {W, 10}, {B, 1}});
    Add(out, 338, {{W, 1}, {D, 102}, {D, 102}});
    Add(out, 344, {{B, 6}, {B, 1}});
    Add(out, 312, {{D, 33}, {B, 0}, ContentWireText(u"a"), ContentWireText(u"b"), ContentWireText(u"c"),
                   ContentWireText(u"d")});
    Add(out, 309, {{D, 999}, {W, 1}, {D, std::bit_cast<uint32_t>(1.0f)}});
    // A quiet NaN, then negative infinity, then 3e9, which is finite but above 2147483647, the
    // largest signed 32-bit integer.
    Add(out, 309, {{D, 102}, {W, 1}, {D, 0x7fc00000}});
    Add(out, 309, {{D, 102}, {W, 1}, {D, 0xff800000}});
    Add(out, 309, {{D, 102}, {W, 1}, {D, std::bit_cast<uint32_t>(3e9f)}});
    Add(out, 345, {{D, 999}, {W, 1}});
    Add(out, 350, {{D, 105}, {D, 0}, {B, 7}, {B, 0}, {W, 0}, {W, 0}, {B, 0}, {D, 0}, {D, 0}});
    Add(out, 348, {{W, 1}, {B, 0}});
    Add(out, 349, {{D, 0}, {D, 999}});
    Add(out, 322, {{W, 9}});
    // Bag 10 is sent a second time, now with size 2 instead of 4.
    Bag(out, 1, 1, 0, 10, 2, 90);
    Add(out, 329, {{W, 1}, {W, 10}, {B, 0}});
    Add(out, 325, {{W, 1}});
    Add(out, 331, {{W, 1}, {D, 101}, {W, 20}, {B, 0}});
}
