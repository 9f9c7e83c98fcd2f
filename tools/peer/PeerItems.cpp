/*
 * Builds a script that describes items, creates bags, fills and rearranges them, and then
 * exercises gold, weapon sets, timers and markets before waiting for the client's requests. The
 * three tables at the end give the bags, the items and the missing items to expect once the whole
 * script has played. They are written by hand and not computed from the steps, so a changed step
 * needs its effect carried into them.
 */
#include "peer/PeerItems.h"

#include <bit>

#include "content/ContentItems.h"

namespace {

// A sending step uses the id and arguments and leaves the list of awaited ids empty.
PeerStep Send(uint32_t id, std::vector<PeerArg> args) {
    return {PeerStep::SEND, id, std::move(args), {}};
}
// A waiting step is the reverse: id 0, no arguments, and the awaited request ids in the last
// field.
PeerStep Wait(std::vector<uint32_t> ids) {
    return {PeerStep::WAIT_ID, 0, {}, std::move(ids)};
}
PeerArg N(uint32_t v) { return PeerArg::N(v); }
PeerArg T(std::u16string v) { return PeerArg::T(std::move(v)); }

constexpr uint32_t TYPE_BAG = 3, TYPE_WEAPON = 2, TYPE_OFFHAND = 12, TYPE_BUNDLE = 6;
constexpr uint32_t TWO_HANDED = 0x200000;
constexpr uint32_t MODEL_FILE = 0x1000;
// The content set's terrain texture, asked for with bit 31.
constexpr uint32_t SERVED_FILE = 0x80000000u | 0x2013;

// A name as the server codes it: string 5 (its id plus 0x100).
const std::u16string NAME = u"\u0105";

// 353: the description and its detail without modifiers.
PeerStep Item(uint32_t id, uint32_t type, uint32_t flags = 0, uint32_t file = MODEL_FILE, uint32_t quantity = 1) {
    // The id goes out twice, as the first value and again just before the quantity. The final 0 is
    // the count of modifier words, so none follow.
    return Send(353, {N(id), N(file), N(type), N(0), N(0), N(0), N(0), N(flags), N(0), N(id), N(quantity), T(NAME),
                      N(0)});
}

// 353 for the content set's item `index` (ContentItems.h), with its modifier words.
PeerStep NamedItem(uint32_t id, size_t index) {
    // Same layout as Item, but the last fixed value is the number of modifier words and exactly
    // that many follow; the two must agree. The index is not checked and must lie within
    // ContentItems().
    const ContentItem&   item = ContentItems()[index];
    std::vector<PeerArg> args = {N(id), N(MODEL_FILE), N(item.type), N(0), N(0), N(0), N(0), N(item.itemFlags),
                                 N(item.count2), N(id), N(item.quantity), T(NAME), N(uint32_t(item.mods.size()))};
    for (uint32_t word : item.mods)
        args.push_back(N(word));
    return Send(353, std::move(args));
}

// The last value is the item that forms the bag, such as 90 for bag 10; 0 means that no item does.
PeerStep Bag(uint32_t inv, uint32_t kind, uint32_t slot, uint32_t bagId, uint32_t size, uint32_t former = 0) {
    return Send(319, {N(inv), N(kind), N(slot), N(bagId), N(size), N(former)});
}

PeerStep Put(uint32_t inv, uint32_t item, uint32_t bagId, uint32_t slot) {
    return Send(318, {N(inv), N(item), N(bagId), N(slot)});
}

constexpr uint32_t P = PEER_ITEMS_PLAYER, O = PEER_ITEMS_OTHER;

} // namespace

// Order matters throughout: an item is described before a bag is formed from it or it is put
// anywhere, and a bag is created before anything goes in. The timers' seconds are floats sent as
// their bit pattern, so 30.0f travels as 0x41F00000 and not as the integer 30.
std::vector<PeerStep> PeerItemsSteps() {
    // Bag 10 starts as [102, 92, 103, -] and bag 11 as [105, -, -]. After the move, the swap and
    // the sorting, bag 10 is [105, 92, -, -] and bag 11 [102, 103, -]. Bag 10 then grows to six
    // slots, and 92 leaves slot 1 to form bag 12 and returns to slot 5, giving [105, -, -, -, -,
    // 92]. The steps after the waits put an item in slot 3 of bag 10 and destroy another.
    std::vector<PeerStep> s = {
        Send(324, {N(P), N(0)}),
        Send(324, {N(O), N(1)}),
        Item(90, TYPE_BAG),
        Item(91, TYPE_BAG),
        Item(92, TYPE_BAG),
        Item(100, TYPE_WEAPON, TWO_HANDED),
        Item(101, TYPE_OFFHAND),
        Item(102, 0, 0, SERVED_FILE),
        Item(103, 0, 0, MODEL_FILE, 5),
        Item(104, TYPE_BUNDLE),
        Item(105, 0),
        Item(106, 0),
        Item(107, 0),
        Item(111, 0),
        Item(112, 0),
        // 108 described, then detailed; 109 replaced with its detail.
        Send(350, {N(108), N(MODEL_FILE), N(0), N(0), N(0), N(0), N(0), N(0), N(0)}),
        Send(352, {N(108), N(108), N(1), T(NAME), N(0)}),
        // Bags of every kind.
        Bag(P, 1, 0, 10, 4, 90),
        Bag(P, 1, 1, 11, 3, 91),
        Bag(P, 2, 0, 20, 9),
        Bag(P, 3, 0, 30, 2),
        Bag(P, 4, 8, 40, 5),
        Bag(P, 5, 0, 50, 2),
        Bag(P, 6, 0, 60, 2),
        Bag(O, 1, 0, 70, 2),
        // Into every kind of bag.
        Put(P, 102, 10, 0),
        Put(P, 103, 10, 2),
        Put(P, 105, 11, 0),
        Put(P, 100, 20, 0),
        Put(P, 101, 20, 1),
        Put(P, 106, 30, 0),
        Put(P, 107, 40, 0),
        Put(P, 111, 50, 0),
        Put(P, 112, 60, 1),
        Put(O, 108, 70, 1),
        Put(P, 92, 10, 1),
        // Moves: bag 10 [102, 92, -, -], bag 11 [105, -, 103].
        Send(331, {N(P), N(103), N(11), N(2)}),
        // Bag 10 [105, 92, -, -], bag 11 [102, -, 103].
        Send(338, {N(P), N(102), N(105)}),
        Send(323, {N(P), N(11)}),             // bag 11 [102, 103, -]
        Send(329, {N(P), N(10), N(6)}),       // bag 10 of 6 slots
        Send(332, {N(P), N(0), N(3)}),        // bag 10 to bag slot 3
        Send(334, {N(P), N(40)}),             // the storage bag detached
        Send(326, {N(P), N(2), N(12), N(4), N(92)}),  // 92 forms bag 12 in bag slot 2
        Send(339, {N(P), N(92), N(10), N(5)}),        // and goes back into bag 10
        // Gold.
        Send(320, {N(P), N(1000)}),
        Send(335, {N(P), N(1)}),
        Send(321, {N(P), N(500)}),
        Send(336, {N(P), N(0xFFFFFFFF)}),
        // Weapon sets: the equipment made set 0 (100, 101).
        Send(327, {N(P), N(1), N(100), N(101)}),
        Send(328, {N(P), N(PEER_ITEMS_CURRENT_SET)}),
        Send(327, {N(P), N(2), N(999), N(0)}),
        Send(327, {N(O), N(0), N(108), N(0)}),
        Send(337, {N(P), N(PEER_ITEMS_BUNDLE)}),
        // Timers.
        Send(309, {N(111), N(5), N(std::bit_cast<uint32_t>(30.0f))}),
        Send(309, {N(107), N(6), N(std::bit_cast<uint32_t>(0.0f))}),
        Send(345, {N(111), N(2)}),
        Send(309, {N(112), N(7), N(std::bit_cast<uint32_t>(3600.0f))}),
        // Market lists.
        Send(343, {N(103), N(10), N(20), N(0)}),
        Send(343, {N(105), N(11), N(21), N(0)}),
        Send(344, {N(1), N(9)}),
        Send(344, {N(2), N(0)}),
        // Record changes.
        Send(313, {N(103), N(7)}),
        Send(314, {N(103), T(u"Mine")}),
        Send(341, {N(103), N(5)}),
        Send(342, {N(103)}),
        Send(346, {N(103), N(3)}),
        Send(349, {N(112), N(112)}),
        Send(349, {N(0), N(106)}),
        Send(349, {N(113), N(0)}),
        Send(354, {N(109), N(MODEL_FILE), N(0), N(0), N(0), N(0), N(0), N(0), N(0), N(109), N(1), T(NAME), N(0)}),
        Send(312, {N(4), N(0), T(u"a"), T(u"b"), T(u"c"), T(u"d")}),
        Send(315, {N(109), N(0x2031)}),
        // Items named by their modifier words, kept out of the bags.
        NamedItem(PEER_ITEMS_NAMED, 0),
        NamedItem(PEER_ITEMS_NAMED + 1, 1),
        NamedItem(PEER_ITEMS_NAMED + 2, 2),
        NamedItem(PEER_ITEMS_NAMED + 3, 3),
        NamedItem(PEER_ITEMS_NAMED + 4, 4),
        NamedItem(PEER_ITEMS_NAMED + 5, 5),
        Send(313, {N(PEER_ITEMS_NAMED + 2), N(ContentItems()[2].extra)}),  // the upgrade's name parameter
        // The client's requests.
        Wait({133}),
        Send(348, {N(P), N(1), N(3), N(40), N(2), N(11), N(12), N(0), N(99)}),
        Wait({114, 117}),
        Send(331, {N(P), N(PEER_ITEMS_MOVED), N(10), N(3)}),
        Wait({105}),
        Send(349, {N(0), N(PEER_ITEMS_DESTROYED)}),
        Wait({134}),
        Send(310, {N(PEER_ITEMS_END_MARKER)}),
    };
    return s;
}

// The first number is the bag's id, and the list has one entry for each slot, 0 where it is empty.
// Bag 10 therefore has six entries though it was created with four, with 103 in slot 3 from the
// last move. Bag 11 ends empty, since 103 has moved out and 102 is gone. Bag 40 keeps 107 although
// it was detached.
std::vector<PeerItemsBag> PeerItemsBags() {
    return {
        {10, 3, true, {105, 0, 0, 103, 0, 92}},
        {11, 1, true, {0, 0, 0}},
        {12, 2, false, {0, 0, 0, 0}},
        {20, 22, true, {100, 101, 0, 0, 0, 0, 0, 0, 0}},
        {30, 6, true, {0, 0}},
        {40, 8, false, {107, 0, 0, 0, 0}},
        {50, 5, true, {111, 0}},
        {60, 21, false, {0, 112}},
        {70, 0, true, {0, 108}},
    };
}

// The first number is the item's id and the last its quantity: 103 was described with 5 and ends
// with 7, set by message 313. Items 102 and 106 must not appear here, as PeerItemsGone lists them.
std::vector<PeerItemsItem> PeerItemsItems() {
    return {
        {90, true, 0, false, 1},   {91, true, 0, false, 1},  {92, true, 0, false, 1},  {100, true, 3, false, 1},
        {101, true, 3, false, 1},  {103, true, 0, false, 7}, {104, false, 0, false, 1}, {105, true, 0, false, 1},
        {107, false, 0, false, 1}, {108, true, 0, false, 1}, {109, false, 0, false, 1}, {111, true, 0, false, 1},
        {112, true, 0, true, 1},
    };
}

// Both were described and put in bags earlier in the script, so a client that still has either has
// missed a removal. 106 goes before the waits, which leaves bag 30 empty.
std::vector<uint32_t> PeerItemsGone() {
    return {102, 106};
}
