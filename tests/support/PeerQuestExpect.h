// What the character client holds after the peer's quests-and-the-map
// scenario, against the scenario's own values: shared by the unit test that
// feeds the steps to the handlers and the one that plays them over loopback.
// The UI log must watch CHAR_UI_QUEST_REMOVED (1 word), CHAR_UI_QUEST_DETAIL
// (7), CHAR_UI_QUEST_LIST_A (3) and CHAR_UI_MINIMAP_DRAWING (4, list 3).
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliMapBits.h"
#include "Client/Char/Cli/ChCliMarker.h"
#include "Client/Char/Cli/ChCliQuest.h"
#include "peer/PeerQuest.h"
#include "support/UiMsgLog.h"

inline std::initializer_list<UiMsgCode> PeerQuestUiCodes() {
    static const std::initializer_list<UiMsgCode> codes = {{CHAR_UI_QUEST_REMOVED, 1, 0},
                                                           {CHAR_UI_QUEST_DETAIL, 7, 0},
                                                           {CHAR_UI_QUEST_LIST_A, 3, 0},
                                                           {CHAR_UI_MINIMAP_DRAWING, 4, 0, 0b1000, 2}};
    return codes;
}

// Clears what the scenario leaves in the character client, the bits that
// outlive its reset too.
inline void PeerQuestClearClientState() {
    CharCliReset();
    CharCliContext* c = CharCliGetContext();
    c->questCompletedBits.Clear();
    c->mapBits.Clear();
    c->mapImageData.Clear();
    c->mapImagePending = false;
    for (BitArray& bits : c->mapProgressBits)
        bits.Clear();
    c->mapUnlockBits.Clear();
    c->markerArray.Clear();
    c->requestedFileIds.Clear();
}

// What every play of the scenario leaves, whatever an earlier play left:
// the quests, the mill's detail and marker, the active quest, the explored
// map and the map's progress, unlock and markers.
inline void PeerQuestExpectHeld() {
    std::vector<uint32_t> ids;
    uint32_t              it = 0;
    for (uint32_t id; (id = CharCliQuestEnumIds(&it)) != CHAR_QUEST_NONE;)
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{PEER_QU_MILL}));
    CharCliQuestDetail detail;
    ASSERT_TRUE(CharCliQuestGetDetail(PEER_QU_MILL, &detail));
    EXPECT_EQ(std::u16string(detail.desc), u"Grind the corn");
    EXPECT_EQ(std::u16string(detail.descSecond), u"By the weir");
    const CharCliQuest* mill = CharCliQuestFind(PEER_QU_MILL);
    ASSERT_NE(mill, nullptr);
    EXPECT_EQ(mill->marker.x, std::bit_cast<uint32_t>(700.0f)) << "placed by the second 73";
    EXPECT_EQ(mill->mapId, PEER_QU_MAP + 2);
    EXPECT_EQ(CharCliGetContext()->activeQuest, 0u) << "82 for the active quest";
    EXPECT_TRUE(BitArrayTest(CharCliGetQuestCompletedBits(), PEER_QU_WELL));

    // The small image (64 set, 1 clear, 31 set, an incomplete word) replaced
    // the large one, and the cells explored around (0, 0) and (31, 31).
    std::vector<uint32_t> bits(32, 0);
    bits[0] = bits[1] = 0xFFFFFFFF;
    bits[2]           = 0xFFFFFFFE;
    bits[30] = bits[31] = 0xC0000000;
    const TArray<uint32_t>& got = CharCliGetMapBits();
    EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.end()), bits);
    EXPECT_EQ(CharCliGetMapDims()[0], 32u);
    EXPECT_EQ(CharCliGetMapDims()[1], 32u);

    EXPECT_EQ(CharCliMissionGetProgress(PEER_QU_MAP), 3u);
    EXPECT_TRUE(BitArrayTest(*CharCliGetMapUnlockBits(), PEER_QU_MAP));
    CharCliMarker m;
    ASSERT_TRUE(CharCliMarkerGet(PEER_QU_MARKER, &m));
    EXPECT_EQ(m.x, 500.0f);
    EXPECT_EQ(m.a, 20u);
    EXPECT_EQ(m.c, 4u);
    EXPECT_EQ(std::u16string(m.text), u"Weir");
    EXPECT_FALSE(CharCliMarkerGet(PEER_QU_MARKER + 1, &m));
}

// The first play's state on a client the scenario found clear: what every
// play leaves, and what the first adds (its broadcasts, the bundle, the
// file asked for once).
inline void PeerQuestExpectClientState(const UiMsgLog& ui) {
    PeerQuestExpectHeld();
    CharCliQuestInfo info;
    CharCliQuestGetInfo(PEER_QU_MILL, &info);
    EXPECT_EQ(std::u16string(info.name), u"Mill");
    EXPECT_EQ(info.flags, 0x21u) << "80's flags, the description bit, and nothing of the second 73";
    CharCliQuestDetail detail;
    ASSERT_TRUE(CharCliQuestGetDetail(PEER_QU_MILL, &detail));
    EXPECT_EQ(std::u16string(detail.third), u"M3");
    EXPECT_EQ(detail.value, 6u);
    ASSERT_EQ(ui.Of(CHAR_UI_QUEST_DETAIL).size(), 2u) << "76 and the 84 after it, not the 84 before";
    EXPECT_EQ(ui.Of(CHAR_UI_QUEST_DETAIL)[1].words[0], PEER_QU_MILL);
    std::vector<uintptr_t> removed;
    for (const UiMsgEntry& e : ui.Of(CHAR_UI_QUEST_REMOVED))
        removed.push_back(e.words[0]);
    EXPECT_EQ(removed, (std::vector<uintptr_t>{PEER_QU_FORD, PEER_QU_WELL}));
    CharCliQuestGroupInfo group;
    CharCliQuestGroupGet(PEER_QU_GROUP, &group);
    EXPECT_EQ(group.flags, 3u);
    EXPECT_EQ(CharCliGetContext()->bundleList.Count(), 1u);

    ASSERT_EQ(ui.Of(CHAR_UI_MINIMAP_DRAWING).size(), 1u);
    const UiMsgEntry drawing = ui.Of(CHAR_UI_MINIMAP_DRAWING)[0];
    EXPECT_EQ(std::vector<uintptr_t>(drawing.words.begin(), drawing.words.begin() + 3),
              (std::vector<uintptr_t>{2, 11, 2}));
    // Knots 0xFFFF0001 and 0x0002FFFF: each half sign-extended.
    EXPECT_EQ(drawing.lists[3], (std::vector<uint32_t>{1, 0xFFFFFFFF, 0xFFFFFFFF, 2}));
    const TArray<uint32_t>& files = CharCliGetContext()->requestedFileIds;
    EXPECT_EQ(std::vector<uint32_t>(files.begin(), files.end()), (std::vector<uint32_t>{PEER_QU_FILE}));
    ASSERT_EQ(ui.Of(CHAR_UI_QUEST_LIST_A).size(), 1u);
    EXPECT_EQ(ui.Of(CHAR_UI_QUEST_LIST_A)[0].words, (std::vector<uintptr_t>{0, 0, 0}));
}
