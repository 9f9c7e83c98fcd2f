/*
 * Produces a fixed list of server messages that takes the client's character state through normal
 * use and then through out-of-range ids. The helpers turn plain numbers, texts and word lists into
 * message arguments, and PeerPlayersSteps lays the messages out in one list. The script contains
 * no waits, so nothing in it depends on a client request. State builds up across it: classes and
 * items are described before agents wear or show them, and the later stages remove or change what
 * the earlier ones made. The ids and values come from the header, so a test can compare against
 * the same constants.
 */
#include "peer/PeerPlayers.h"

#include <cstring>

#include "peer/PeerChar.h"

namespace {

PeerArg PlN(uint32_t v) { return PeerArg::N(v); }
PeerArg PlT(std::u16string v) { return PeerArg::T(std::move(v)); }

// An array field's 32-bit elements as their bytes.
PeerArg PlWords(std::initializer_list<uint32_t> words) {
    // Four bytes for each word, sized up front because the loop copies into place and does not
    // grow the buffer. The words keep the host's byte order: on a little-endian machine {0x4444,
    // 0x5555} becomes 44 44 00 00 55 55 00 00. One word gives 4 bytes, and an empty list gives an
    // empty field.
    std::vector<uint8_t> bytes(words.size() * 4);
    size_t               at = 0;
    for (uint32_t w : words) {
        std::memcpy(bytes.data() + at, &w, 4);
        at += 4;
    }
    return PeerArg::B(std::move(bytes));
}

// 86: index, d0..d4, d5 and d7 (8-bit), the name.
PeerStep PlClass(uint32_t index, const uint32_t (&d)[7], std::u16string name) {
    // There is no d6 in the message, so d[6] holds d7: for the wolf, d[5] is 6 and d[6] is its
    // level, 8. Taking the array by reference to exactly seven elements makes the compiler reject
    // a table of another length.
    return PeerSend(86, {PlN(index), PlN(d[0]), PlN(d[1]), PlN(d[2]), PlN(d[3]), PlN(d[4]), PlN(d[5]), PlN(d[6]),
                         PlT(std::move(name))});
}

// 350: item id, file (the costume key), type; the rest 0.
PeerStep PlItem(uint32_t item, uint32_t file, uint32_t type) {
    // The type comes straight after the file here, and six zeros fill the message up to its nine
    // fields. Callers pass a costume key as the file only for the bodies and the headgear; the
    // bundle and the plain item use small made-up file numbers.
    return PeerSend(350, {PlN(item), PlN(file), PlN(type), PlN(0), PlN(0), PlN(0), PlN(0), PlN(0), PlN(0)});
}

// 110: the nine props.
PeerStep PlEquipAll(uint32_t agent, std::initializer_list<uint32_t> items) {
    // The agent goes first and the items follow in prop order, so a position in the list is the
    // prop's index: the costume body is at 7 and the headgear at 8. The count is not checked here,
    // so callers must pass all nine, with 0 for an empty prop.
    std::vector<PeerArg> a = {PlN(agent)};
    for (uint32_t item : items)
        a.push_back(PlN(item));
    return PeerSend(110, std::move(a));
}

} // namespace

// The stages are order-dependent. Wren is described with agent 42 before that agent exists, since
// stage 4 creates it later. Describing the wolf class a second time drops its composite ids, so
// the 87 that follows has to be repeated for the wolf to keep them. The foe's display record and
// tracking must be in place before 62 removes it, or that cleanup would have nothing to act on.
std::vector<PeerStep> PeerPlayersSteps() {
    // The high bits say what the low bits number: a monster class or a player. The wolf's agents
    // are created with 0x20000000 | 5 = 0x20000005 and Wren's with 0x30000000 | 4 = 0x30000004.
    // Stage 5 names the displayed wolf class in the same form.
    const uint32_t monster = 0x20000000, player = 0x30000000;
    // A braced list is evaluated left to right, so the messages are built in the order written.
    // The closing stages use values picked to fall just outside a limit: 70000 is past 65535, prop
    // 9 is past the last prop 8, and item 699 is not among those described in stage 3. The final
    // 244 gives Rook a title for the first time, and its value 0x6F6F differs from Wren's 12, so
    // seeing it on Rook shows that the messages before it have been handled. New steps therefore
    // belong above it.
    return {
        // 1. Players.
        PeerSend(88, {PlN(PEER_PL_ROOK), PlT(PEER_PL_ROOK_NAME)}),
        PeerSend(89, {PlN(PEER_PL_WREN), PlN(PEER_PL_AGENT_WREN), PlN(PEER_PL_WREN_APPEARANCE),
                      PlN(PEER_PL_WREN_SECONDARY), PlN(PEER_PL_WREN_FLAGS), PlN(0xFFFF), PlT(PEER_PL_WREN_NAME)}),
        PeerSend(89, {PlN(PEER_PL_FINCH), PlN(0), PlN(0), PlN(1), PlN(0), PlN(0), PlT(PEER_PL_FINCH_NAME)}),
        PeerSend(90, {PlN(PEER_PL_FINCH)}),
        PeerSend(60, {PlN(PEER_PL_WREN), PlN(PEER_PL_WREN_BADGES), PlN(0xFFFFFFFF)}),
        PeerSend(60, {PlN(PEER_PL_WREN), PlN(0), PlN(0)}),
        PeerSend(177, {PlN(PEER_PL_WREN), PlN(PEER_PL_ROOK)}),
        PeerSend(177, {PlN(PEER_PL_WREN), PlN(PEER_PL_ROOK)}),
        PeerSend(177, {PlN(PEER_PL_FINCH), PlN(PEER_PL_ROOK)}),
        PeerSend(176, {PlN(PEER_PL_ROOK), PlN(PEER_PL_GROUP_VALUE)}),
        PeerSend(177, {PlN(PEER_PL_FINCH), PlN(PEER_PL_WREN)}),
        PeerSend(244, {PlN(PEER_PL_WREN), PlN(PEER_PL_WREN_TITLE)}),
        PeerSend(175, {PlT(PEER_PL_RENAME)}),
        // 2. Monster classes.
        PlClass(PEER_PL_CLASS_WOLF, PEER_PL_WOLF_DATA, PEER_PL_WOLF_NAME),
        PeerSend(87, {PlN(PEER_PL_CLASS_WOLF), PlWords({PEER_PL_WOLF_COMPOSITES[0], PEER_PL_WOLF_COMPOSITES[1],
                                                        PEER_PL_WOLF_COMPOSITES[2]})}),
        PlClass(PEER_PL_CLASS_WOLF, PEER_PL_WOLF_DATA, PEER_PL_WOLF_NAME),
        PeerSend(87, {PlN(PEER_PL_CLASS_WOLF), PlWords({PEER_PL_WOLF_COMPOSITES[0], PEER_PL_WOLF_COMPOSITES[1],
                                                        PEER_PL_WOLF_COMPOSITES[2]})}),
        PlClass(PEER_PL_CLASS_SPIRIT, PEER_PL_SPIRIT_DATA, PEER_PL_SPIRIT_NAME),
        PeerSend(87, {PlN(PEER_PL_CLASS_SPIRIT), PlWords({PEER_PL_SPIRIT_COMPOSITES[0], PEER_PL_SPIRIT_COMPOSITES[1]})}),
        PlClass(PEER_PL_CLASS_GUARD, PEER_PL_GUARD_DATA, PEER_PL_GUARD_NAME),
        // 3. Items.
        PlItem(PEER_PL_ITEM_BUNDLE, 0x1001, 6),
        PlItem(PEER_PL_ITEM_BODY_A, PEER_PL_BODY_A_KEY, 2),
        PlItem(PEER_PL_ITEM_BODY_B, PEER_PL_BODY_B_KEY, 2),
        PlItem(PEER_PL_ITEM_HAT, PEER_PL_HAT_KEY, 2),
        PlItem(PEER_PL_ITEM_PLAIN, 0x1005, 3),
        // 4. Agents.
        PeerCharCreateStep(PEER_PL_AGENT_WOLF, monster | PEER_PL_CLASS_WOLF, 1000, 1000, PEER_PL_TOKEN),
        PeerCharCreateStep(PEER_PL_AGENT_WREN, player | PEER_PL_WREN, 1100, 1000, PEER_PL_TOKEN),
        PeerCharCreateStep(PEER_PL_AGENT_SPIRIT, monster | PEER_PL_CLASS_SPIRIT, 1200, 1000, PEER_PL_TOKEN_ANIMAL),
        PeerCharCreateStep(PEER_PL_AGENT_FOE, monster | PEER_PL_CLASS_WOLF, 1300, 1000, PEER_PL_TOKEN_FOE),
        PeerCharCreateStep(PEER_PL_AGENT_GUARD, monster | PEER_PL_CLASS_GUARD, 1400, 1000, PEER_PL_TOKEN),
        // 5. Display records, tracked agents, appearance, names, shown classes.
        PeerSend(170, {PlN(PEER_PL_AGENT_WOLF), PlN(PEER_PL_DISPLAY_KEY), PlN(monster | PEER_PL_CLASS_WOLF)}),
        PeerSend(170, {PlN(PEER_PL_AGENT_WOLF), PlN(PEER_PL_DISPLAY_KEY), PlN(monster | PEER_PL_CLASS_WOLF)}),
        PeerSend(170, {PlN(PEER_PL_AGENT_FOE), PlN(PEER_PL_DISPLAY_KEY), PlN(monster | PEER_PL_CLASS_WOLF)}),
        PeerSend(113, {PlN(PEER_PL_AGENT_WOLF)}),
        PeerSend(113, {PlN(PEER_PL_AGENT_WOLF)}),
        PeerSend(113, {PlN(PEER_PL_AGENT_FOE)}),
        PeerSend(154, {PlN(PEER_PL_AGENT_WOLF), PlN(PEER_PL_WOLF_INFO_APPEARANCE)}),
        PeerSend(154, {PlN(PEER_PL_AGENT_SPIRIT), PlN(PEER_PL_SPIRIT_INFO_APPEARANCE)}),
        PeerSend(155, {PlN(PEER_PL_AGENT_WOLF), PlT(PEER_PL_WOLF_AGENT_NAME)}),
        PeerSend(155, {PlN(PEER_PL_AGENT_WOLF), PlT(PEER_PL_WOLF_AGENT_NAME)}),
        PeerSend(155, {PlN(PEER_PL_AGENT_SPIRIT), PlT(PEER_PL_SPIRIT_AGENT_NAME)}),
        PeerSend(174, {PlN(PEER_PL_AGENT_GUARD), PlN(PEER_PL_CLASS_SPIRIT)}),
        PeerSend(174, {PlN(PEER_PL_AGENT_FOE), PlN(PEER_PL_CLASS_SPIRIT)}),
        PeerSend(174, {PlN(PEER_PL_AGENT_FOE), PlN(0)}),
        // 6. Equipment.
        PeerSend(109, {PlN(PEER_PL_AGENT_WOLF), PlN(PEER_PL_ITEM_PLAIN), PlN(0)}),
        PlEquipAll(PEER_PL_AGENT_WREN, {PEER_PL_ITEM_BUNDLE, 0, 0, 0, 0, 0, 0, PEER_PL_ITEM_BODY_A, PEER_PL_ITEM_HAT}),
        PlEquipAll(PEER_PL_AGENT_WREN, {0, PEER_PL_ITEM_PLAIN, 0, 0, 0, 0, 0, PEER_PL_ITEM_BODY_B, PEER_PL_ITEM_HAT}),
        PeerSend(111, {PlN(PEER_PL_AGENT_WREN), PlN(7), PlN(0)}),
        // 7. Forgetting, rebuilding, linking.
        PeerSend(62, {PlN(PEER_PL_AGENT_FOE)}),
        PeerSend(248, {PlN(PEER_PL_AGENT_FOE)}),
        PeerSend(190, {PlN(PEER_PL_AGENT_WREN)}),
        PeerSend(92, {PlN(PEER_PL_AGENT_WREN), PlN(PEER_PL_AGENT_WOLF), PlN(PEER_PL_LINK_VALUE)}),
        // 8. The mends.
        PeerSend(88, {PlN(PEER_PL_BIG_PLAYER), PlT(u"Too Far")}),
        PeerSend(89, {PlN(PEER_PL_CLASS_BITS_PLAYER), PlN(0), PlN(0), PlN(0), PlN(0), PlN(0), PlT(u"Bits")}),
        PeerSend(90, {PlN(0x0FFFFFFF)}),
        PeerSend(86, {PlN(PEER_PL_BIG_CLASS), PlN(0), PlN(0), PlN(0), PlN(0), PlN(0), PlN(0), PlN(0), PlT(u"Far")}),
        PeerSend(87, {PlN(PEER_PL_BIG_CLASS), PlWords({1})}),
        PeerSend(154, {PlN(PEER_PL_BIG_AGENT), PlN(0x64000000)}),
        PeerSend(155, {PlN(PEER_PL_BIG_AGENT), PlT(u"Far")}),
        PeerSend(111, {PlN(PEER_PL_AGENT_WREN), PlN(9), PlN(PEER_PL_ITEM_PLAIN)}),
        PeerSend(174, {PlN(PEER_PL_NO_AGENT), PlN(PEER_PL_CLASS_WOLF)}),
        PeerSend(177, {PlN(PEER_PL_LATE_MEMBER), PlN(PEER_PL_FAR_OWNER)}),
        PeerSend(111, {PlN(PEER_PL_AGENT_GUARD), PlN(0), PlN(PEER_PL_ITEM_UNKNOWN)}),
        PeerSend(111, {PlN(PEER_PL_AGENT_GUARD), PlN(7), PlN(PEER_PL_ITEM_UNKNOWN)}),
        // 9. The end.
        PeerSend(244, {PlN(PEER_PL_ROOK), PlN(PEER_PL_END_MARKER)}),
    };
}
