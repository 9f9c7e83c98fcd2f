/*
 * Builds, as plain data, the ordered script of server messages that sets up a map's agents,
 * skills, effects, heroes, pets and worn items, then changes them and finally sends values the
 * client is meant to refuse. Nothing is sent here: the steps are returned as one list, and their
 * order matters because later messages act on agents, effects and items that earlier ones
 * introduced. A single wait for client message 15 separates the first phase from the second; the
 * third follows the second without a pause. The two small tables ahead of the script hold the
 * state its messages add up to, so a change to the messages usually needs a matching change there.
 */
#include "peer/PeerEnterMap.h"

#include <cstring>

#include "peer/PeerChar.h"

namespace {

PeerStep Send(uint32_t id, std::vector<PeerArg> args) {
    return PeerSend(id, std::move(args));
}
PeerArg N(uint32_t v) { return PeerArg::N(v); }
// Float fields must go through this one: N takes a uint32_t, so N(100.5f) would compile and
// quietly carry 100.
PeerArg F(float v) { return PeerArg::F(v); }
PeerArg T(std::u16string v) { return PeerArg::T(std::move(v)); }

// An array field's 32-bit elements as their bytes.
PeerArg Words(std::vector<uint32_t> words) {
    // Each element takes four bytes in the host's byte order, so six words become a 24-byte field.
    std::vector<uint8_t> bytes(words.size() * 4);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!words.empty())
        std::memcpy(bytes.data(), words.data(), bytes.size());
    return PeerArg::B(std::move(bytes));
}

} // namespace

// Each row is an attribute id and its two values. Message 58 carries the first two rows by column,
// {9, 10, 3, 4, 5, 6}: ids, then first values, then second values. Message 59 supplies the third
// row, {11, 7, 8}.
std::vector<PeerEnterAttrib> PeerEnterAttribs() {
    return {{9, 3, 5}, {10, 4, 6}, {11, 7, 8}};
}

// Skill and copy count once the script has run. The mask 0xFC00 gives one each of 10 to 15, and
// 220 gives three of 16. Then 214 turns one 16 into a 17, leaving two and one, 221 brings 15 to
// two, and 222 takes 14 away. The refused messages about 17 and 18 must leave no trace here.
std::vector<std::pair<uint32_t, uint32_t>> PeerEnterInventory() {
    return {{10, 1}, {11, 1}, {12, 1}, {13, 1}, {15, 2}, {16, 2}, {17, 1}};
}

std::vector<PeerStep> PeerEnterMapSteps() {
    const uint32_t self = PEER_ENTER_SELF, other = PEER_ENTER_OTHER, hero = PEER_ENTER_HERO;
    // The kind sits in the high bits and is ORed with a small number, so player | 9 is 0x30000009.
    const uint32_t player = 0x30000000, monster = 0x20000000;
    // The four agents are created first because the messages after them refer to them by id.
    std::vector<PeerStep> steps = {
        PeerCharCreateStep(self, player | PEER_ENTER_PLAYER_ID, 1000, 1000),
        PeerCharCreateStep(other, player | 9, 1100, 1000),
        PeerCharCreateStep(hero, monster | 1, 1200, 1000),
        PeerCharCreateStep(PEER_ENTER_PET, monster | 2, 1300, 1000),

        // Phase 1: the controlled player.
        Send(55, {N(self), N(12), N(40)}),
        Send(58, {N(self), Words({9, 10, 3, 4, 5, 6})}),
        Send(59, {N(self), N(11), N(7), N(8)}),
        Send(183, {N(self), N(PEER_ENTER_PRIMARY), N(PEER_ENTER_SECONDARY), N(1)}),
        Send(182, {N(self), N(PEER_ENTER_BITS)}),
        Send(183, {N(other), N(4), N(0), N(0)}),
        Send(218, {N(self), Words({10, 11, 12, 13}), Words({0, 0, 0, 0}), N(1)}),
        Send(217, {N(self), N(5), N(14), N(0)}),
        Send(218, {N(other), Words({10, 11}), Words({0, 0}), N(1)}),
        Send(219, {Words({0x0000FC00})}),  // skills 10 to 15
        Send(220, {N(16), N(3)}),
        Send(211, {Words({PEER_ENTER_AVAILABLE_WORD})}),
        Send(115, {N(PEER_ENTER_HERO_ID), N(10), N(1), N(2), N(0x33), N(0x44), Words({1, 2, 3}), N(9), N(0)}),
    };
    // Nine values and the ten numbers 0x100 to 0x109 come before the name, which makes it the
    // twentieth argument of message 116.
    std::vector<PeerArg> named = {N(PEER_ENTER_HERO_ID_NAMED), N(12), N(0), N(0), N(0), N(0), N(0), N(0), N(1)};
    for (uint32_t i = 0; i < 10; ++i)
        named.push_back(N(0x100 + i));
    // Copied before either name is appended; a later copy would carry both names and one argument
    // too many.
    std::vector<PeerArg> longName = named;
    longName[0]                   = N(PEER_ENTER_HERO_ID_LONG);
    named.push_back(T(PEER_ENTER_HERO_NAME));
    longName.push_back(T(PEER_ENTER_HERO_LONG_NAME));
    // Continues phase 1, and also holds the wait and most of phase 2. The list is split here only
    // because the two argument lists above had to be built first.
    std::vector<PeerStep> rest = {
        Send(116, named),
        Send(116, longName),
        Send(114, {N(PEER_ENTER_HERO_ID), N(hero), N(PEER_ENTER_HERO_INVENTORY), N(1)}),
        Send(63, {N(hero), N(self), N(10), N(0), N(100)}),
        Send(65, {N(hero), N(self), N(10), N(0), N(100)}),
        Send(66, {N(self), N(11), N(0), N(101), F(20.0f)}),
        Send(67, {N(self), N(0), N(101), F(40.0f)}),
        Send(65, {N(self), N(other), N(12), N(0), N(102)}),
        Send(63, {N(self), N(other), N(12), N(0), N(102)}),
        Send(156, {N(self), N(uint32_t(PEER_ENTER_MORALE))}),
        Send(178, {N(PEER_ENTER_PET), N(self), T(u"Fido"), N(1), N(2), N(0)}),
        Send(178, {N(PEER_ENTER_OTHER_PET), N(other), T(u"Tibbles"), N(3), N(4), N(1)}),
        // The bar: adrenaline gained, cleared, set and spent; recharges
        // started, ended, made indefinite and set; a skill activated twice;
        // pending uses; slots disabled.
        Send(207, {N(self), N(100)}),
        Send(208, {N(self)}),
        Send(209, {N(self), N(12), N(0), N(75)}),
        Send(210, {N(self), N(13), N(0)}),
        Send(229, {N(self), N(10), N(0), N(30)}),
        Send(230, {N(self), N(10), N(0)}),
        Send(229, {N(self), N(11), N(0), N(600)}),
        Send(231, {N(self), N(13), N(0)}),
        Send(232, {N(self), N(14), N(0), F(10.0f), F(5.0f)}),
        Send(104, {N(self), N(11), N(0)}),
        Send(105, {N(self)}),
        Send(104, {N(self), N(12), N(0)}),
        Send(228, {N(self), N(10), N(0)}),  // the controlled agent's: ignored
        Send(228, {N(other), N(10), N(0)}),
        Send(228, {N(other), N(11), N(0)}),
        Send(228, {N(other), N(11), N(0)}),
        Send(226, {N(other), N(11), N(0)}),
        Send(227, {N(other), N(11), N(0)}),
        Send(100, {N(self), N(6), N(1)}),
        Send(100, {N(self), N(1), N(1)}),
        Send(100, {N(self), N(1), N(0)}),
        Send(101, {N(other), N(3)}),
        Send(156, {N(PEER_ENTER_PHASE_AGENT), N(1)}),
        PeerWait({15}),

        // Phase 2: other agents' state changing.
        Send(98, {N(hero), N(2)}),
        Send(99, {N(hero), N(other)}),
        Send(102, {N(hero), F(100.5f), F(-20.25f), N(1)}),
        Send(114, {N(PEER_ENTER_HERO_ID_NAMED), N(PEER_ENTER_HERO_LATE), N(0x301), N(0)}),
        Send(117, {N(PEER_ENTER_HERO_LATE)}),
        Send(118, {N(PEER_ENTER_HERO_ID_NAMED)}),
        Send(119, {N(PEER_ENTER_HERO_ID_NAMED)}),
        Send(118, {N(PEER_ENTER_HERO_ID)}),
        Send(121, {N(PEER_ENTER_HERO_ID), N(0x99)}),
        Send(64, {N(self), N(100)}),
        Send(68, {N(hero), N(100)}),
        Send(180, {N(PEER_ENTER_OTHER_PET), T(u"Tom")}),
        Send(179, {N(PEER_ENTER_PET)}),
        Send(214, {N(17), N(16), N(0)}),
        Send(221, {N(15), N(2)}),
        Send(222, {N(14)}),
        Send(54, {N(self), N(0)}),  // the test's raise
        Send(56, {N(self), N(PEER_ENTER_POINTS_AVAIL)}),
        Send(57, {N(self), N(PEER_ENTER_POINTS_TOTAL)}),
        Send(52, {N(PEER_ENTER_PLAYER_ID), N(other)}),
        Send(324, {N(PEER_ENTER_INVENTORY), N(0)}),
        Send(319, {N(PEER_ENTER_INVENTORY), N(2), N(0), N(PEER_ENTER_BAG), N(9), N(0)}),
    };
    // Item id, file and equipment slot. The slots must stay below the size of 9 given to the bag
    // in message 319, so the headgear's 8 is the last that fits.
    const uint32_t items[3][3] = {{PEER_ENTER_WEAPON, PEER_ENTER_WEAPON_FILE, 2},
                                  {PEER_ENTER_COSTUME, PEER_ENTER_COSTUME_FILE, 7},
                                  {PEER_ENTER_HEADGEAR, PEER_ENTER_HAT_FILE, 8}};
    // Runs after the inventory and bag messages in the list above; each item is described before
    // 318 puts it into its slot.
    for (const auto& item : items) {
        rest.push_back(Send(350, {N(item[0]), N(item[1]), N(0), N(PEER_ENTER_ITEM_BYTE), N(PEER_ENTER_ITEM_COLOUR),
                                  N(0), N(0), N(0), N(0)}));
        rest.push_back(Send(352, {N(item[0]), N(item[0]), N(1), T(u"x"), N(0)}));
        rest.push_back(Send(318, {N(PEER_ENTER_INVENTORY), N(item[0]), N(PEER_ENTER_BAG), N(item[2])}));
    }
    // Starts with the last message of phase 2, placed after the items are worn. Some refusals
    // depend on earlier steps: the second 68 for effect 100 is refused only because phase 2
    // already removed it, and the 67 for effect 102 because that effect was given with the other
    // player.
    const std::vector<PeerStep> tail = {
        Send(239, {N(PEER_ENTER_VISIBILITY), N(0xFF)}),

        // Phase 3: values the client refuses, a line each.
        Send(67, {N(self), N(0), N(102), F(99.0f)}),             // maintained by the other player
        Send(114, {N(9), N(47), N(1), N(1)}),                     // a hero outside the pool
        Send(183, {N(other), N(200), N(3), N(0)}),                // kept as none
        Send(217, {N(self), N(9), N(10), N(0)}),                  // hot key 9
        Send(220, {N(5000), N(1)}),                               // past the skill table
        Send(220, {N(18), N(0)}),                                 // no copies
        Send(59, {N(self), N(60), N(1), N(1)}),                   // attribute 60
        Send(54, {N(self), N(77)}),                               // no such change
        Send(214, {N(17), N(17), N(0)}),                          // a skill by itself
        Send(68, {N(hero), N(100)}),                              // removed already
        Send(156, {N(PEER_ENTER_END_AGENT), N(PEER_ENTER_END_MARKER)}),
        PeerCharAllGoStep(),
    };
    // Both calls append at the end, so rest has to go in before tail to keep the phases in order.
    steps.insert(steps.end(), rest.begin(), rest.end());
    steps.insert(steps.end(), tail.begin(), tail.end());
    return steps;
}
