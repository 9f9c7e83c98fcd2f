// Bags, inventories and weapon sets driven by the server's messages; the
// broadcasts compared with what each message should announce.
#include "Client/Item/Cli/ItCliInv.h"

#include <gtest/gtest.h>

#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/Cli/ItemMsgFixture.h"
#include "Client/Item/ItemName.h"

namespace {

using InvWords = std::vector<std::vector<uint32_t>>;
using InvIds   = std::vector<ItemId>;

// Item types by the slot they equip to.
constexpr uint32_t kInvWeaponType = 2, kInvOffhandType = 12;

// Builds a small inventory from server messages, then checks both the records and the broadcasts.
// Basic gives most tests the same start, and its order matters: the inventory comes before its
// bags, and item 90 before the bag it forms.
class ItCliInvTest : public ItemMsgTest {
protected:
    // The player's inventory 1 with basic bag 10 (formed by item 90, slot 0,
    // 4 slots) and the equipment bag 20 (9 slots).
    void Basic() {
        Inventory(kPlayer);
        NewItem(90, ITEM_TYPE_BAG);
        Bag(kPlayer, ITEM_BAG_TYPE_BASIC, 0, 10, 4, 90);
        Bag(kPlayer, ITEM_BAG_TYPE_EQUIP, 0, 20, 9);
    }
};

TEST_F(ItCliInvTest, ABagIsAnnouncedThenItsItemsAndItsRemovalListsItemsThenTheBag) {
    Basic();
    EXPECT_EQ(Of(ITEM_UI_BAG_ADDED), (InvWords{{kPlayer, 0, 90}}));  // only the basic bag
    NewItem(100);
    NewItem(101);
    // Slot 2 is filled before slot 0, so arrival order and slot order differ; the removal notices
    // below follow slot order.
    Put(kPlayer, 100, 10, 2);
    Put(kPlayer, 101, 10, 0);
    EXPECT_EQ(Of(ITEM_UI_ITEM_ADDED), (InvWords{{kPlayer, 100, 0, 2}, {kPlayer, 101, 0, 0}}));
    m_log->Clear();
    Recv({334, kPlayer, 10});
    EXPECT_EQ(Codes(), (InvIds{ITEM_UI_ITEM_REMOVED, ITEM_UI_ITEM_REMOVED, ITEM_UI_BAG_REMOVED}));
    EXPECT_EQ(Of(ITEM_UI_ITEM_REMOVED), (InvWords{{kPlayer, 101, 0, 0}, {kPlayer, 100, 0, 2}}));
    EXPECT_FALSE(Rec(100)->IsInInventory());
    // Removing the bag also unlinks its contents and the item that formed it, in both directions,
    // so neither record keeps a pointer to a bag that has left the inventory.
    EXPECT_EQ(Rec(90)->m_formedBag, nullptr);
    EXPECT_EQ(ItemCliBagGetSlotCount(0), 0u);
    ASSERT_TRUE(BagRec(10));  // detached, still in the table
}

TEST_F(ItCliInvTest, ASecondEquipmentBagIsDroppedAndAKindSixBagStaysOutOfTheInventory) {
    Basic();
    const uint32_t dropped = ItemCliGetDroppedCount();
    Bag(kPlayer, ITEM_BAG_TYPE_EQUIP, 0, 21, 9);
    EXPECT_EQ(ItemCliGetDroppedCount(), dropped + 1);
    EXPECT_FALSE(BagRec(21));
    m_log->Clear();
    Bag(kPlayer, 6, 3, 30, 5);
    NewItem(100);
    Put(kPlayer, 100, 30, 1);
    ASSERT_TRUE(BagRec(30));
    EXPECT_EQ(BagRec(30)->m_bagSlot, ITEM_BAG_SLOT_NONE);
    // Neither the bag nor the item put into it is announced, because the bag has no slot in the
    // inventory.
    EXPECT_TRUE(m_log->entries.empty());
    EXPECT_EQ(ItemCliGetStorageBagCount(), 0u);
    for (int32_t slot = 0; slot < int32_t(ITEM_BAG_SLOTS); ++slot)
        EXPECT_NE(ItemCliGetBagId(slot), 30u) << slot;
    Bag(kPlayer, ITEM_BAG_TYPE_STORAGE, 9, 31, 5);
    EXPECT_EQ(ItemCliGetStorageBagCount(), 1u);
}

TEST_F(ItCliInvTest, SwappingWithAnEmptyBagSlotMovesTheBag) {
    Basic();
    Recv({332, kPlayer, 0, 3});
    EXPECT_EQ(ItemCliGetBagId(0), 0u);
    EXPECT_EQ(ItemCliGetBagId(3), 10u);
    // The bag stores its own slot number, which has to change together with the inventory's table.
    EXPECT_EQ(BagRec(10)->m_bagSlot, 3u);
    EXPECT_EQ(Of(ITEM_UI_BAG_SLOTS_SWAPPED), (InvWords{{kPlayer, 0, 3}}));
}

TEST_F(ItCliInvTest, CompactingKeepsTheOrderAndResizingCutsOrAddsSlots) {
    Basic();
    NewItem(100);
    NewItem(101);
    Put(kPlayer, 100, 10, 0);
    Put(kPlayer, 101, 10, 2);
    // Closes the gap at slot 1: item 101 moves from slot 2 to 1, and its stored slot has to
    // follow.
    Recv({323, kPlayer, 10});
    EXPECT_EQ(Slots(10), (InvIds{100, 101, 0, 0}));
    EXPECT_EQ(Rec(101)->m_slot, 1u);
    EXPECT_EQ(Of(ITEM_UI_BAG_COMPACTED), (InvWords{{kPlayer, 0}}));
    Recv({329, kPlayer, 10, 6});
    EXPECT_EQ(Slots(10), (InvIds{100, 101, 0, 0, 0, 0}));
    m_log->Clear();
    // Shrinking below an occupied slot takes the item out and says so.
    Recv({329, kPlayer, 10, 1});
    EXPECT_EQ(Slots(10), (InvIds{100}));
    EXPECT_EQ(Rec(101)->m_parentBag, nullptr);
    EXPECT_FALSE(Rec(101)->IsInInventory());
    EXPECT_EQ(BagRec(10)->m_itemCount, 1u);
    EXPECT_EQ(Codes(), (InvIds{ITEM_UI_ITEM_REMOVED, ITEM_UI_BAG_RESIZED}));
    Put(kPlayer, 101, 10, 0);  // taken: dropped
    EXPECT_EQ(Rec(101)->m_parentBag, nullptr);
}

// Active is a separate property from being equipped: an item made inactive stays in its slot and
// is still returned, with the flag at 0.
TEST_F(ItCliInvTest, TwoHandedWeaponsAndBundlesMakeTheOtherHandInactive) {
    Basic();
    NewItem(100, kInvWeaponType, ITEM_FLAG_TWO_HANDED);
    NewItem(101, kInvOffhandType);
    NewItem(102, ITEM_TYPE_BUNDLE);
    Put(kPlayer, 101, 20, 1);
    // Starts at 9, which is neither flag value, so the call must have written it.
    uint32_t active = 9;
    EXPECT_EQ(ItemCliGetEquippedItem(kPlayer, 1, &active), 101u);
    EXPECT_EQ(active, 1u);
    Put(kPlayer, 100, 20, 0);
    EXPECT_EQ(ItemCliGetEquippedItem(kPlayer, 0, &active), 100u);
    EXPECT_EQ(active, 1u);
    EXPECT_EQ(ItemCliGetEquippedItem(kPlayer, 1, &active), 101u);
    EXPECT_EQ(active, 0u);
    // The refresh of the offhand follows the weapon's arrival.
    EXPECT_EQ(Of(ITEM_UI_EQUIPPED).back(), (std::vector<uint32_t>{kPlayer, 101, 1, 0}));
    m_log->Clear();
    Recv({337, kPlayer, 102});
    EXPECT_EQ(ItemCliGetEquippedItem(kPlayer, 0, &active), 100u);
    EXPECT_EQ(active, 0u);
    // The bundle takes over the hands: the weapon is reported inactive, then the bundle active,
    // then the offhand inactive.
    EXPECT_EQ(Of(ITEM_UI_EQUIPPED), (InvWords{{kPlayer, 100, 0, 0}, {kPlayer, 102, 0, 1}, {kPlayer, 101, 1, 0}}));
    // The current set followed the equipment: weapon and offhand in set 0.
    ItemId pair[2];
    ItemCliGetEquipSetItems(0, pair);
    EXPECT_EQ(pair[0], 100u);
    EXPECT_EQ(pair[1], 0u);  // hidden behind the two-handed weapon
    // The mask still has bit 0 for set 0, although the pair above leaves the offhand out.
    EXPECT_EQ(ItemCliGetEquipSetMask(101), 1u);
}

TEST_F(ItCliInvTest, WeaponSetsAnnounceChangesAndIgnoreOtherAgentsInventories) {
    Basic();
    NewItem(100, kInvWeaponType);
    NewItem(101, kInvOffhandType);
    Recv({327, kPlayer, 2, 100, 101});
    // The mask has one bit for each set, so membership of set 2 shows as 1 << 2 = 4.
    EXPECT_EQ(Of(ITEM_UI_SET_MASK), (InvWords{{kPlayer, 100, 4}, {kPlayer, 101, 4}}));
    m_log->Clear();
    Recv({327, kPlayer, 2, 100, 101});  // unchanged
    // Setting the same pair again still announces the set, but no mask changed, so no mask notice
    // is sent.
    EXPECT_EQ(Codes(), (InvIds{ITEM_UI_EQUIP_SET}));
    m_log->Clear();
    Recv({327, kPlayer, 2, 555, 0});  // ids of no record: both positions empty
    EXPECT_EQ(Of(ITEM_UI_SET_MASK), (InvWords{{kPlayer, 100, 0}, {kPlayer, 101, 0}}));
    EXPECT_EQ(Of(ITEM_UI_EQUIP_SET), (InvWords{{kPlayer, 2}}));
    Recv({328, kPlayer, 3});
    Recv({328, kPlayer, 3});
    // The second 328 names the set that is already current and adds no notice.
    EXPECT_EQ(Of(ITEM_UI_CURRENT_SET), (InvWords{{kPlayer, 3}}));
    Inventory(kOther, 1);
    m_log->Clear();
    Recv({327, kOther, 1, 100, 101});
    Recv({328, kOther, 1});
    EXPECT_TRUE(m_log->entries.empty());
    EXPECT_EQ(Rec(100)->m_equipSetMask, 0u);
    // A current set needs two equipment slots: with one, nothing is synchronised.
    Bag(kOther, ITEM_BAG_TYPE_EQUIP, 0, 40, 1);
    Inventory(3);
    Bag(3, ITEM_BAG_TYPE_EQUIP, 0, 41, 1);
    m_log->Clear();
    Put(3, 100, 41, 0);
    EXPECT_EQ(Codes(), (InvIds{ITEM_UI_EQUIPPED}));
}

TEST_F(ItCliInvTest, GoldWrapsAt32BitsBothWays) {
    Inventory(kPlayer);
    Recv({320, kPlayer, 10});
    // Adding 0xFFFFFFFF to 10 leaves 9 modulo 2^32, and taking 10 from 9 then gives 0xFFFFFFFF.
    // The notices carry the resulting total, not the change.
    Recv({320, kPlayer, 0xFFFFFFFF});
    EXPECT_EQ(ItemCliGetGold(), 9u);
    Recv({335, kPlayer, 10});
    EXPECT_EQ(ItemCliGetGold(), 0xFFFFFFFFu);
    Recv({321, kPlayer, 7});
    Recv({336, kPlayer, 2});
    EXPECT_EQ(ItemCliGetStorageGold(), 5u);
    EXPECT_EQ(Of(ITEM_UI_GOLD), (InvWords{{kPlayer, 10}, {kPlayer, 9}, {kPlayer, 0xFFFFFFFF}}));
    EXPECT_EQ(Of(ITEM_UI_STORAGE_GOLD), (InvWords{{kPlayer, 7}, {kPlayer, 5}}));
}

TEST_F(ItCliInvTest, Message349ReplacesOrRemovesItems) {
    Basic();
    NewItem(100);
    Put(kPlayer, 100, 10, 1);
    m_log->Clear();
    // 349 names the new item first and the old one second. The same id in both places keeps the
    // item and raises a single notice.
    Recv({349, 100, 100});
    EXPECT_TRUE(ItemCliValidate(100));
    EXPECT_EQ(Codes(), (InvIds{0x100000fb}));
    m_log->Clear();
    // A new id of 0 means plain removal: the item leaves its bag with a notice before its own end
    // is announced, and the slot and item count are cleared.
    Recv({349, 0, 100});
    EXPECT_FALSE(ItemCliValidate(100));
    EXPECT_EQ(Codes(), (InvIds{ITEM_UI_ITEM_REMOVED, 0x100000f9}));
    EXPECT_EQ(Slots(10), (InvIds{0, 0, 0, 0}));
    EXPECT_EQ(BagRec(10)->m_itemCount, 0u);
    m_log->Clear();
    Recv({349, 101, 0});
    EXPECT_EQ(Of(0x100000f8), (InvWords{{101}}));
}

TEST_F(ItCliInvTest, ReDescribingKeepsThePlaceAndReplacingLosesIt) {
    Basic();
    NewItem(100);
    Put(kPlayer, 100, 10, 3);
    Recv({327, kPlayer, 0, 100, 0});
    m_log->Clear();
    // Describing a known item again updates it where it lies, so the bag link and slot survive.
    Describe(100);
    EXPECT_EQ(Rec(100)->m_parentBag, BagRec(10));
    EXPECT_EQ(Rec(100)->m_slot, 3u);
    EXPECT_EQ(Of(0x10000106), (InvWords{{100}}));
    // 351 replaces the record instead, so each place that refers to the old one, the bag slot as
    // well as weapon set 0, has to let go of it.
    Recv({351, 100, 0x1000, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Rec(100)->m_parentBag, nullptr);
    EXPECT_EQ(Slots(10), (InvIds{0, 0, 0, 0}));  // the bag holds no freed record
    ItemId pair[2];
    ItemCliGetEquipSetItems(0, pair);
    EXPECT_EQ(pair[0], 0u);
}

TEST_F(ItCliInvTest, FormedBagsMoveBetweenBagSlotsAndBags) {
    Basic();
    NewItem(91, ITEM_TYPE_BAG);
    Put(kPlayer, 91, 10, 1);
    m_log->Clear();
    // Makes bag 11 with 5 slots in bag slot 2 out of item 91. An item cannot lie in a bag and be
    // one in a bag slot, so it leaves bag 10 first.
    Recv({326, kPlayer, 2, 11, 5, 91});
    EXPECT_EQ(Codes(), (InvIds{ITEM_UI_ITEM_REMOVED, ITEM_UI_BAG_ADDED}));
    EXPECT_EQ(Of(ITEM_UI_BAG_ADDED), (InvWords{{kPlayer, 2, 91}}));
    uint32_t slot = 0, count = 9;
    ItemCliGetContainedBag(91, &slot, &count);
    EXPECT_EQ(slot, 2u);
    // The count is of items inside, not of slots: the new bag has 5 slots and holds nothing.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ItemCliBagGetItemId(2), 91u);
    // The way back: putting item 91 into slot 3 of bag 10 takes its bag out of bag slot 2 and ends
    // the link between them.
    Recv({339, kPlayer, 91, 10, 3});
    EXPECT_EQ(ItemCliGetBagId(2), 0u);
    EXPECT_EQ(Rec(91)->m_formedBag, nullptr);
    EXPECT_EQ(Slots(10), (InvIds{0, 0, 0, 91}));
}

TEST_F(ItCliInvTest, ReCreatingALiveBagDetachesItFirst) {
    Basic();
    NewItem(100);
    Put(kPlayer, 100, 10, 0);
    m_log->Clear();
    // Reuses the live id 10 with 2 slots instead of 4. The old bag is emptied and announced as
    // removed first, so item 100 does not keep pointing into it, and item 90 then forms the new
    // one.
    Bag(kPlayer, ITEM_BAG_TYPE_BASIC, 0, 10, 2, 90);
    EXPECT_EQ(Codes(), (InvIds{ITEM_UI_ITEM_REMOVED, ITEM_UI_BAG_REMOVED, ITEM_UI_BAG_ADDED}));
    EXPECT_EQ(Rec(100)->m_parentBag, nullptr);
    EXPECT_FALSE(Rec(100)->IsInInventory());
    EXPECT_EQ(Slots(10), (InvIds{0, 0}));
    EXPECT_EQ(Rec(90)->m_formedBag, BagRec(10));
}

TEST_F(ItCliInvTest, DestroyingAnInventoryLeavesNoBagPointingAtIt) {
    Basic();
    NewItem(100);
    NewItem(101);
    Bag(kPlayer, 6, 0, 30, 2);
    Put(kPlayer, 100, 20, 4);
    Put(kPlayer, 101, 30, 0);
    // Bags in the inventory's slots are destroyed with it. Bag 30 has no such slot and survives,
    // so its inventory pointer must be cleared.
    Recv({325, kPlayer});
    EXPECT_FALSE(ItemCliHasInventory());
    EXPECT_FALSE(BagRec(20));  // the equipment bag went with it
    EXPECT_FALSE(BagRec(10));
    EXPECT_FALSE(Rec(100)->IsInInventory());
    EXPECT_EQ(Rec(90)->m_formedBag, nullptr);
    ASSERT_TRUE(BagRec(30));
    EXPECT_EQ(BagRec(30)->m_inventory, nullptr);
    // The slotless bag still works once a new inventory is made.
    Inventory(kPlayer);
    Recv({333, kPlayer, 101});
    EXPECT_EQ(Slots(30), (InvIds{0, 0}));
}

TEST_F(ItCliInvTest, CollectingAndFindingByDefinitionWalkTheBasicBags) {
    Basic();
    Bag(kPlayer, ITEM_BAG_TYPE_BASIC, 1, 11, 3);
    // Even ids get definition 8 and odd ids 7. Item 105 is never put anywhere, so searches for
    // definition 7 must not find it.
    for (ItemId id = 100; id < 106; ++id)
        NewItem(id, 0, 0, id % 2 ? 7 : 8);
    Put(kPlayer, 100, 10, 3);
    Put(kPlayer, 101, 10, 1);
    Put(kPlayer, 102, 11, 0);
    Put(kPlayer, 103, 11, 2);
    Put(kPlayer, 104, 20, 0);
    ItemId   ids[8];
    uint32_t count = 0;
    // Items come by bag slot and then by slot within the bag, with the equipment last: 101 in slot
    // 1 precedes 100 in slot 3.
    ItemCliInventoryCollectItems(kPlayer, 8, ids, &count);
    EXPECT_EQ(InvIds(ids, ids + count), (InvIds{101, 100, 102, 103, 104}));
    // The limit of 3 stops the walk partway through bag 11, and the count reports what was
    // written.
    ItemCliInventoryCollectItems(kPlayer, 3, ids, &count);
    EXPECT_EQ(InvIds(ids, ids + count), (InvIds{101, 100, 102}));
    // The search starts from the beginning for 0 and otherwise continues behind the given item; 0
    // as the result means there are no more.
    EXPECT_EQ(ItemCliFindNextItemByDef(7, 0), 101u);
    EXPECT_EQ(ItemCliFindNextItemByDef(7, 101), 103u);
    EXPECT_EQ(ItemCliFindNextItemByDef(7, 103), 0u);
    EXPECT_EQ(ItemCliFindNextItemByDef(8, 0), 100u);
    EXPECT_EQ(ItemCliFindNextItemByDef(8, 100), 102u);
}

TEST_F(ItCliInvTest, TheEquipmentSpecIsReadyOnceTheServerAnswers) {
    Inventory(kPlayer);
    EXPECT_FALSE(ItemCliIsEquipSpecReady(kPlayer));
    // Sending the request does not make the specification ready; only the 348 answer does.
    ItemCliRequestEquipSpec(kPlayer);
    EXPECT_EQ(SentIds(), (InvIds{133}));
    EXPECT_FALSE(ItemCliIsEquipSpecReady(kPlayer));
    // Two entries; the second claims five unlocks and is taken as three.
    Recv({348, kPlayer, 2, 3, 40, 2, 11, 12, 13, 99, 4, 41, 5, 21, 22, 23, 98});
    EXPECT_TRUE(ItemCliIsEquipSpecReady(kPlayer));
    uint32_t spec[ITEM_EQUIP_SPEC_WORDS];
    ASSERT_EQ(ItemCliGetEquipSpec(kPlayer, spec), 1u);
    // One word for the count and seven for each entry make 15. The first entry has two unlocks, so
    // the 13 in its unused third place is stored as 0; the second entry's 5 is stored as 3.
    EXPECT_EQ(std::vector<uint32_t>(spec, spec + 15),
              (std::vector<uint32_t>{2, 3, 40, 2, 11, 12, 0, 99, 4, 41, 3, 21, 22, 23, 98}));
    EXPECT_EQ(Of(ITEM_UI_EQUIP_SPEC), (InvWords{{kPlayer}}));
}

} // namespace
