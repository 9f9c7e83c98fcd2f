// The item messages that the client cannot apply, each dropped with its one
// log line and nothing changed; forwarded notices, book pages, market lists;
// and the requests as the message layer puts them on the wire.
#include "Client/Item/Cli/ItCliMsg.h"

#include <gtest/gtest.h>

#include "Client/Item/Cli/ItemMsgFixture.h"
#include "Client/Item/ItemName.h"
#include "Net/Msg/MsgCodec.h"
#include "content/ContentItemBags.h"
#include "support/LogCapture.h"

namespace {

using MsgWords = std::vector<std::vector<uint32_t>>;
using MsgBytes = std::vector<uint8_t>;

// Gives the tests a small known world, a text snapshot of it, and the wire form of the last
// request. The ids that World hands out are the ones written into the expected log lines and bytes
// below, so renumbering there means changing those too.
class ItCliMsgTest : public ItemMsgTest {
protected:
    // Inventory 1: basic bag 10 (formed by 90, slot 0, 4 slots) holding 100
    // in slot 0; bag 11 in slot 1 (2 slots) holding 101 and 102; equipment
    // bag 20 (2 slots); item 103 described and unplaced; slotless bag 30.
    void World() {
        Inventory(kPlayer);
        // Item 90 comes before the bag it forms, and items 100 to 102 before they are placed,
        // since a reference to an unknown item is refused, as the drop cases below show.
        NewItem(90, ITEM_TYPE_BAG);
        Bag(kPlayer, 1, 0, 10, 4, 90);
        Bag(kPlayer, 1, 1, 11, 2);
        Bag(kPlayer, 2, 0, 20, 2);
        Bag(kPlayer, 6, 0, 30, 2);
        for (ItemId id = 100; id <= 103; ++id)
            NewItem(id);
        Put(kPlayer, 100, 10, 0);
        Put(kPlayer, 101, 11, 0);
        Put(kPlayer, 102, 11, 1);
        Describe(104);  // no detail
    }
    // What the messages could change.
    std::string Snapshot() const {
        // Each slot is written in order, with 0 for an empty one, so a moved item changes its
        // bag's line although the item lines carry only id and flags. Bag 11 reads "bag 11 slot 1
        // former 0: 101 102 attached".
        std::string s;
        for (const ItemClient::CBag* bag : ItemCliGetContext()->m_bagArray) {
            if (!bag)
                continue;
            s += "bag " + std::to_string(bag->m_bagId) + " slot " + std::to_string(bag->m_bagSlot) + " former " +
                 std::to_string(bag->m_item ? bag->m_item->m_itemId : 0) + ":";
            for (const ItemClient::CItem* item : bag->m_items)
                s += " " + std::to_string(item ? item->m_itemId : 0);
            s += bag->m_inventory ? " attached\n" : "\n";
        }
        for (const auto& [id, inv] : ItemCliGetContext()->inventoryTable)
            s += "inventory " + std::to_string(id) + " gold " + std::to_string(inv->m_gold) + " set " +
                 std::to_string(inv->m_currentSet) + "\n";
        for (const ItemClient::CItem* item : ItemCliGetContext()->m_itemArray)
            if (item)
                s += "item " + std::to_string(item->m_itemId) + " flags " + std::to_string(item->m_flags) + "\n";
        return s;
    }
    // The wire bytes of the last request sent.
    static MsgBytes Wire() {
        // A recorded request starts with its id in four bytes, which picks the send row whose
        // format begins with the same id. That row drives the encoder, which narrows the fields to
        // wire width: id 114 becomes the bytes 114, 0. A request must have been recorded first.
        const std::vector<uint8_t>& msg = Sent().back();
        uint32_t                    id;
        std::memcpy(&id, msg.data(), 4);
        const MsgSendRow* row = nullptr;
        for (uint32_t i = 0; i < g_msgGameItemSendCount; ++i)
            if (g_msgGameItemSend[i].format[0] == id)
                row = &g_msgGameItemSend[i];
        MsgBytes  wire;
        // The writer appends, so the result is the same whether the encoder hands over the bytes
        // in one call or several.
        MsgWriter writer = {[](void* param, const void* bytes, uint32_t count) {
                                auto* out = static_cast<MsgBytes*>(param);
                                out->insert(out->end(), static_cast<const uint8_t*>(bytes),
                                            static_cast<const uint8_t*>(bytes) + count);
                            },
                            &wire};
        MsgEncode(*row, msg.data(), uint32_t(msg.size()), false, writer);
        return wire;
    }
};

// msg is the message id followed by its fields; line is a piece of the log text naming the reason,
// so a message dropped for a different reason fails its case.
struct DropCase {
    const char*    what;
    Slots          msg;
    const char16_t* line;
};

TEST_F(ItCliMsgTest, MessagesThatDoNotFitAreDroppedWithOneLineAndChangeNothing) {
    // In the 318 cases the fields after the inventory are item, bag and slot, and each breaks one
    // condition of a placement that would otherwise fit. Bag 10 has slots 0 to 3, so slot 4 is the
    // first one past it.
    const DropCase cases[] = {
        {"unknown item", {318, kPlayer, 999, 10, 1}, u"item 999 does not exist"},
        {"unknown bag", {318, kPlayer, 103, 77, 1}, u"bag 77 does not exist"},
        {"unknown inventory", {318, 9, 103, 10, 1}, u"inventory 9 does not exist"},
        {"slot past the bag", {318, kPlayer, 103, 10, 4}, u"slot 4 of bag 10, which has 4"},
        {"taken slot", {318, kPlayer, 103, 10, 0}, u"slot 0 of bag 10 is taken by item 100"},
        {"318 of a placed item", {318, kPlayer, 101, 10, 2}, u"item 101 already lies in bag 11"},
        {"331 into a taken slot", {331, kPlayer, 101, 10, 0}, u"slot 0 of bag 10 is taken"},
        {"331 past the bag", {331, kPlayer, 101, 10, 9}, u"slot 9 of bag 10"},
        {"second 324", {324, kPlayer, 0}, u"!inventory"},
        {"second equipment bag", {319, kPlayer, 2, 0, 21, 9, 0}, u"a second equipment bag 21"},
        {"319 into a taken slot", {319, kPlayer, 1, 1, 12, 3, 0}, u"bag slot 1 of inventory 1 is taken"},
        {"326 slot 21", {326, kPlayer, 21, 12, 3, 100}, u"bag slot 21"},
        {"326 taken slot", {326, kPlayer, 1, 12, 3, 100}, u"bag slot 1 of inventory 1 is taken"},
        {"326 of an item in no bag", {326, kPlayer, 3, 12, 3, 103}, u"item 103 lies in no bag"},
        {"329 unknown bag", {329, kPlayer, 77, 3}, u"bag 77 does not exist"},
        {"332 slot 5", {332, kPlayer, 0, 5}, u"bag slots 0 and 5 are not both basic"},
        {"327 set 4", {327, kPlayer, 4, 100, 0}, u"weapon set 4"},
        {"328 set 4", {328, kPlayer, 4}, u"weapon set 4"},
        {"333 unplaced", {333, kPlayer, 103}, u"item 103 is not placed"},
        {"334 of a slotless bag", {334, kPlayer, 30}, u"bag 30 is not attached to inventory 1"},
        {"339 of an item forming no bag", {339, kPlayer, 100, 11, 0}, u"item 100 forms no bag"},
        {"339 unknown target bag", {339, kPlayer, 90, 77, 0}, u"targetBag 77 does not exist"},
        {"339 into itself", {339, kPlayer, 90, 10, 1}, u"bag 10 put into itself"},
        {"338 with itself", {338, kPlayer, 101, 101}, u"item 101 swapped with itself"},
        {"338 unplaced", {338, kPlayer, 101, 103}, u"do not both lie in bags"},
        {"344 list 6", {344, 6, 1}, u"market list 6"},
        {"312 book 33", {312, 33, 0, Text(u"a"), Text(u"b"), Text(u"c"), Text(u"d")}, u"book 33"},
        {"309 without detail", {309, 104, 1, FloatBits(1.0f)}, u"item 104 has no detail"},
        {"313 without detail", {313, 104, 5}, u"item 104 has no detail"},
        {"345 unknown item", {345, 999, 1}, u"item 999 does not exist"},
        {"350 file id 0", {350, 105, 0, 7, 0, 0, 0, 0, 0, 0}, u"FileId=0, type=7"},
        {"348 without a spec", {348, kPlayer, 0}, u"asked for no equipment spec"},
        {"349 unknown old item", {349, 0, 999}, u"item 999 does not exist"},
        {"322 unknown inventory", {322, 9}, u"inventory 9 does not exist"},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh world, so a change made by one message can neither spoil nor mask
        // the next case.
        ItemCliReset();
        World();
        const std::string before  = Snapshot();
        // Taken as a base because ItemCliReset does not clear the counter.
        const uint32_t    dropped = ItemCliGetDroppedCount();
        // Capture starts, and the notice log is emptied, only once the world stands; lines and
        // notices from building it would otherwise count against the message.
        LogCapture        log;
        m_log->Clear();
        Recv(c.msg);
        EXPECT_EQ(ItemCliGetDroppedCount(), dropped + 1);
        EXPECT_EQ(log.Count(u"Item: message"), 1u);
        EXPECT_TRUE(log.Has(c.line)) << (log.lines.empty() ? std::string() : std::string(log.lines[0].begin(), log.lines[0].end()));
        EXPECT_EQ(Snapshot(), before);
        EXPECT_TRUE(m_log->entries.empty());
    }
}

TEST_F(ItCliMsgTest, ForwardedNoticesCarryTheirValues) {
    Recv({310, 5});
    Recv({311, 6, 7});
    // Of the two 316 messages only the one with first field 3 is passed on, and of the three 347
    // messages only 4, 4, not 0, 0 or 4, 5. The checks compare the complete list of notices, so an
    // extra one fails as well.
    Recv({316, 2, 8});
    Recv({316, 3, 9});
    Recv({340, 1, 2, 3});
    Recv({347, 4, 4});
    Recv({347, 0, 0});
    Recv({347, 4, 5});
    // 355 and 362 carry a count and a pointer to the words, which the notice spreads over fixed
    // places padded with zero. Count 2 gives 1, 2, 11, 12, 0; count 0 gives 3, 4, 0, 0, 0 although
    // the pointer still leads to two words.
    const uint32_t two[] = {11, 12};
    Recv({355, 1, 2, 2, reinterpret_cast<MsgSlot>(two)});
    Recv({362, 3, 4, 0, reinterpret_cast<MsgSlot>(two)});
    Recv({361, 1, 2});
    EXPECT_EQ(Of(0x100000f3), (MsgWords{{5}}));
    EXPECT_EQ(Of(0x100000f4), (MsgWords{{6, 7}}));
    EXPECT_EQ(Of(0x100000ea), (MsgWords{{0, 9}}));
    EXPECT_EQ(Of(0x10000103), (MsgWords{{1, 2, 3}}));
    EXPECT_EQ(Of(0x100000f7), (MsgWords{{4}}));
    EXPECT_EQ(Of(0x100000fd), (MsgWords{{1, 2, 11, 12, 0}}));
    EXPECT_EQ(Of(0x10000108), (MsgWords{{3, 4, 0, 0, 0}}));
    EXPECT_EQ(Of(0x10000109), (MsgWords{{1, 2}}));
}

TEST_F(ItCliMsgTest, BookPagesAndMarketListsAreKept) {
    NewItem(100, ITEM_TYPE_BOOK);
    // The 4 in the low bits of the modifier word makes item 100 a copy of book 4, which is how
    // strings sent for that book are found through the item.
    Recv({352, 100, 1, 1, Text(m_name.c_str()), 1, ItemModWord(ITEM_BOOK_MODIFIER, 0, 0) | 4});
    Recv({312, 4, 2, Text(u"one"), Text(u""), Text(u"seven7"), Text(u"x")});
    const char16_t* strings[4];
    ASSERT_TRUE(ItemCliGetBookPageStrings(100, 2, strings));
    EXPECT_EQ(std::u16string(strings[0]), u"one");
    EXPECT_EQ(std::u16string(strings[2]), u"seven7");
    // Failing also nulls the first output pointer, so a string of page 2 is not taken for one of
    // page 3.
    EXPECT_FALSE(ItemCliGetBookPageStrings(100, 3, strings));
    EXPECT_EQ(strings[0], nullptr);

    // An empty staging list still publishes and announces.
    Recv({344, 2, 9});
    uint32_t                  value = 0, count = 9;
    const ItemCliMarketEntry* entries = nullptr;
    ASSERT_TRUE(ItemCliGetMarketList(2, &value, &count, &entries));
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Of(ITEM_UI_MARKET_LIST), (MsgWords{{2}}));
    // 343 only stages an entry; 344 publishes what is staged, here in place of the empty list
    // above.
    Recv({343, 100, 5, 6, 0});
    Recv({343, 101, 7, 8, 0});
    Recv({344, 2, 1});
    ASSERT_TRUE(ItemCliGetMarketList(2, &value, &count, &entries));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(entries[1].itemId, 101u);
    // Replacing an item drops its entry: the last one takes its place.
    Recv({351, 100, 0x1000, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(ItemCliGetMarketList(2, &value, &count, &entries));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(entries[0].itemId, 101u);
    ItemCliReset();
    EXPECT_FALSE(ItemCliGetMarketList(2, &value, &count, &entries));
}

TEST_F(ItCliMsgTest, MovesSendTheBagIdOrNothing) {
    World();
    NewItem(105);
    // Bag slot -1 takes the first basic bag with room.
    EXPECT_EQ(ItemCliMoveItem(105, -1, 2), 1u);
    // Two bytes of id, four of item, two of bag, one of slot. The bag travels by its id 10, not by
    // its bag slot 0.
    EXPECT_EQ(Wire(), (MsgBytes{114, 0, 105, 0, 0, 0, 10, 0, 2}));
    EXPECT_EQ(ItemCliMoveItem(100, 0, 0), 0u);    // already there
    EXPECT_EQ(ItemCliMoveItem(105, 3, 0), 0u);    // no bag in slot 3
    EXPECT_EQ(ItemCliMoveQuantity(105, 2, 1, 0), 0u);  // holds one
    // With the stack raised to 5, splitting off 2 is accepted where it was refused for a single
    // item. Slot 1 of bag 11 is taken by item 102, and the request still goes out.
    Recv({313, 105, 5});
    EXPECT_EQ(ItemCliMoveQuantity(105, 2, 1, 1), 1u);
    EXPECT_EQ(Wire(), (MsgBytes{117, 0, 105, 0, 0, 0, 2, 0, 0, 0, 11, 0, 1}));
    // With every basic bag full, -1 finds none.
    Put(kPlayer, 105, 10, 1);
    NewItem(106);
    NewItem(107);
    Put(kPlayer, 106, 10, 2);
    Put(kPlayer, 107, 10, 3);
    Sent().clear();
    NewItem(108);
    EXPECT_EQ(ItemCliMoveItem(108, -1, 0), 0u);
    EXPECT_EQ(ItemCliMoveQuantity(108, 1, -1, 0), 0u);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ItCliMsgTest, RequestsGoOutInTheirWireWidths) {
    World();
    NewItem(110, ITEM_TYPE_BAG);
    // The slot number on the wire is one above the argument here and in the next request: 2 leaves
    // as 3, 0 as 1.
    ItemCliEquipBag(110, 2);
    EXPECT_EQ(Wire(), (MsgBytes{107, 0, 110, 0, 0, 0, 3}));
    ItemCliUnequipBag(90, 0, 0);
    EXPECT_EQ(Wire(), (MsgBytes{125, 0, 90, 0, 0, 0, 10, 0, 1}));
    // 300 is 0x12c and 389 is 0x185, both too large for one byte, so a field cut too narrow shows.
    // The last three arguments take a byte each and keep their order 7, 9, 8.
    const uint32_t unlocks[3] = {5, 6, 389};
    ItemCliCreatePvpItem(kPlayer, 300, 3, unlocks, 7, 9, 8);
    EXPECT_EQ(Wire(), (MsgBytes{134, 0, 1, 0, 0x2c, 1, 3, 0, 5, 0, 6, 0, 0x85, 1, 7, 9, 8}));
    const ItemId dyes[2] = {101, 102};
    ItemCliDyeItem(100, 2, dyes);
    EXPECT_EQ(Wire(), (MsgBytes{106, 0, 100, 0, 0, 0, 2, 0, 101, 0, 0, 0, 102, 0, 0, 0}));
    Sent().clear();
    ItemCliSend115(5);
    ItemCliBookTakePage(100, 1, 3, 0);  // no bag in slot 3
    EXPECT_TRUE(Sent().empty());
    // With -1 no bag is looked up: the bag goes out as zero, where ItemCliMoveItem would have sent
    // bag 10.
    ItemCliBookTakePage(100, 1, -1, 4);
    EXPECT_EQ(Wire(), (MsgBytes{103, 0, 100, 0, 0, 0, 1, 0, 0, 4}));
    ItemCliMoveGold(1, 2);
    ItemCliChooseEquipColor(3, 4);
    ItemCliSend120();
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{103, 124, 132, 120}));
}

TEST_F(ItCliMsgTest, ReDescribingAnItemOfADetachedBagKeepsTheBagConsistent) {
    World();
    // 334 detaches bag 11 but leaves its record and contents, so item 101 still has a parent bag
    // while no longer counting as in the inventory.
    Recv({334, kPlayer, 11});
    EXPECT_FALSE(Rec(101)->IsInInventory());
    // The parent link must survive this. Were it cleared, the removal by 349 could not find the
    // bag, and slot 0 would go on pointing at the removed item. Item 102 accounts for the
    // remaining count of 1.
    Describe(101);
    EXPECT_EQ(Rec(101)->m_parentBag, BagRec(11));
    Recv({349, 0, 101});
    EXPECT_EQ(BagRec(11)->m_items[0], nullptr);
    EXPECT_EQ(BagRec(11)->m_itemCount, 1u);
}

// The fuzz target's item seeds through the decoder: the scenario-like
// stream is taken whole, and each malformed message of the other is dropped.
TEST_F(ItCliMsgTest, TheFuzzSeedsDecodeAndDropWhatTheyShould) {
    // A seed is a run of records: id and length in two little-endian bytes each, then the payload.
    // The length is not part of the wire form, so only id and payload are passed on; 6 payload
    // bytes advance by 10. The seed must end on a record boundary.
    auto feed = [this](const std::vector<uint8_t>& data) {
        for (size_t at = 0; at + 4 <= data.size();) {
            const uint32_t id = data[at] | data[at + 1] << 8, len = data[at + 2] | data[at + 3] << 8;
            std::vector<uint8_t> wire = {uint8_t(id), uint8_t(id >> 8)};
            wire.insert(wire.end(), data.begin() + long(at) + 4, data.begin() + long(at + 4 + len));
            // Decoding has to succeed for the malformed seed too: its messages suit the decoder
            // and are turned down later, by the item code.
            EXPECT_TRUE(MsgDecode(&m_decoder, wire.data(), uint32_t(wire.size()), nullptr)) << id;
            at += 4 + len;
        }
    };
    std::vector<uint8_t> seed;
    ContentGameStateSeedItems(&seed);
    LogCapture log;
    feed(seed);
    // Only the equipment list (348) that no request asked for is dropped.
    EXPECT_EQ(ItemCliGetDroppedCount(), 1u);
    EXPECT_EQ(log.Count(u"Item: message"), 1u);
    EXPECT_TRUE(log.Has(u"message 348 dropped"));
    EXPECT_FALSE(ItemCliHasInventory());  // the stream ends with its destruction
    ItemCliReset();
    seed.clear();
    ContentGameStateSeedItemsMalformed(&seed);
    feed(seed);
    // The counter outlives the reset, so the one drop of the first stream is still in it, beside
    // the 28 of this one.
    EXPECT_EQ(ItemCliGetDroppedCount(), 1u + 28u);
}

} // namespace
