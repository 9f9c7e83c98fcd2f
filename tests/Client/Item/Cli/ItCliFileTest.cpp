// The item file table against a recording download controller: what is
// asked for, once, and which items are announced when their files arrive.
#include "Client/Item/Cli/ItCliFile.h"

#include <gtest/gtest.h>

#include "Client/Item/Cli/ItemMsgFixture.h"

namespace {

using FileReqs = std::vector<std::vector<uint32_t>>;
using FileWords = std::vector<std::vector<uint32_t>>;

class ItCliFileTest : public ItemMsgTest {
protected:
    static ItemDnRecord& Dn() { return ItemDnRecord::Get(); }
    void Register(uint32_t key, std::vector<uint32_t> ids) {
        ItemCliFileTableRegister(key, uint32_t(ids.size()), ids.data());
    }
};

TEST_F(ItCliFileTest, ANewIdAsksForTheWholeListAndAKnownListForNothing) {
    Register(1, {0xA});
    Register(2, {0xA, 0xB});
    Register(3, {0xA});
    EXPECT_EQ(Dn().requests, (FileReqs{{0xA, 0x14}, {0xA, 0xB, 0x14}}));
    // The server's 315 and a description with bit 31 take the same road.
    Recv({315, 4, 0xC});
    Describe(100, 0, 0, 0x8000000D);
    Describe(101, 0, ITEM_FLAG_COMPOSITE, 0x8000000E);
    EXPECT_EQ(Dn().requests, (FileReqs{{0xA, 0x14}, {0xA, 0xB, 0x14}, {0xC, 0x14}, {0xD, 0x14}}));
    EXPECT_FALSE(ItemCliFileTableIsDone(0xA));
    Dn().Complete();  // nothing armed: notify is off
    EXPECT_TRUE(Dn().callbacks.empty());
}

TEST_F(ItCliFileTest, KeysRegisteredWhileNotifyIsOffAreNeverAnnounced) {
    Register(1, {0xA});
    ItemCliSetFileNotify(1);
    EXPECT_TRUE(Dn().callbacks.empty());
    Register(2, {0xB});
    ASSERT_EQ(Dn().callbacks.size(), 1u);
    Dn().Complete();
    EXPECT_EQ(Of(ITEM_UI_FILES_ARRIVED), (FileWords{{2}}));
    EXPECT_TRUE(ItemCliFileTableIsDone(0xA));
    EXPECT_TRUE(ItemCliFileTableIsDone(0xB));
}

TEST_F(ItCliFileTest, TwoRegistrationsUnderOneKeyAnnounceItTwice) {
    ItemCliSetFileNotify(1);
    Register(7, {0xA});
    Register(7, {0xB});
    EXPECT_EQ(Dn().callbacks.size(), 1u);  // armed once
    Dn().Complete();
    EXPECT_EQ(Of(ITEM_UI_FILES_ARRIVED), (FileWords{{7}, {7}}));
    // The reset withdraws an armed callback and turns the notices off.
    Register(8, {0xC});
    ItemCliReset();
    EXPECT_EQ(Dn().removed, 1u);
    Register(9, {0xC});
    EXPECT_EQ(Dn().requests.back(), (std::vector<uint32_t>{0xC, 0x14}));
    EXPECT_EQ(Dn().callbacks.size(), 1u);  // the withdrawn one only
}

TEST_F(ItCliFileTest, CompositeRequestsAreNotRemembered) {
    // No composite exists yet, so a composite expands to no file and
    // nothing is asked for; the file set stays empty either way.
    Inventory(kPlayer);
    Bag(kPlayer, 1, 0, 10, 2);
    NewItem(100, 0, ITEM_FLAG_COMPOSITE);
    Put(kPlayer, 100, 10, 0);
    ItemCliFileTableRequestComposite(0x42);
    EXPECT_TRUE(Dn().requests.empty());
    EXPECT_FALSE(ItemCliFileTableHas(0x42));
}

} // namespace
