// The item client's messages on a protocol of the test's own: the server's
// side encoded from the test's slots, the broadcasts of bags and items
// recorded, and the download controller replaced by a record of requests.
#pragma once
#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "Client/Item/Cli/ItCliFile.h"
#include "Client/Item/Cli/ItCliInv.h"
#include "Client/Item/Cli/ItCliMsg.h"
#include "Client/Item/Cli/ItemCliContext.h"
#include "support/GameMsgTest.h"
#include "support/UiMsgLog.h"

// Shared record behind the download operations. The operations are plain function pointers without
// captures, so they reach their state through Get() and one static instance serves the whole
// program; a test must empty it before use.
struct ItemDnRecord {
    std::vector<std::vector<uint32_t>> requests;  // ids..., flags
    std::vector<void (*)()>            callbacks;
    // A plain tally of removal calls. Removing a callback does not take it out of callbacks, so
    // Complete() still runs it.
    uint32_t                           removed = 0;

    static ItemDnRecord& Get() {
        static ItemDnRecord record;
        return record;
    }
    static const ItemCliDnOps* Ops() {
        static const ItemCliDnOps ops = {
            [](uint32_t count, const uint32_t ids[], uint32_t flags) {
                // The flags go behind the ids in the same row: ids 7 and 8 with flags 1 are kept
                // as {7, 8, 1}, and a request without ids as {flags}.
                std::vector<uint32_t> r(ids, ids + count);
                r.push_back(flags);
                Get().requests.push_back(r);
            },
            [](void (*callback)(), uint32_t) { Get().callbacks.push_back(callback); },
            [](void (*)()) { ++Get().removed; },
        };
        return &ops;
    }
    // Runs the callbacks given so far, as the controller does when a batch completes.
    void Complete() {
        // The list is copied and emptied before anything runs. A callback that registers again
        // then lands in the fresh list and waits for the next Complete(), and the vector being
        // walked cannot grow under the loop.
        auto pending = callbacks;
        callbacks.clear();
        for (auto callback : pending)
            callback();
    }
};

class ItemMsgTest : public GameMsgTest {
protected:
    static constexpr uint32_t kItemProtocol = 0x63;
    static constexpr uint32_t kPlayer = 1, kOther = 2;

    void SetUp() override {
        // The record outlives a single test, so requests and callbacks of the test before are
        // dropped here, ahead of installing the operations.
        ItemDnRecord::Get() = {};
        ItemCliSetDnOpsForTest(ItemDnRecord::Ops());
        OpenProtocol(kItemProtocol, {ItemCliRegisterMessages});
        m_log  = MakeLog();
        m_name = Coded(5);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the log goes first, then the protocol closes while the
        // recording operations are still installed, and these are taken out last.
        m_log.reset();
        CloseProtocol();
        ItemCliSetDnOpsForTest(nullptr);
    }

    static std::unique_ptr<UiMsgLog> MakeLog();

    // The first word passed to Recv is the message code and the rest are its slots in order. The
    // slots a test cannot choose are sent as zero.
    void Describe(ItemId id, uint32_t type = 0, uint32_t flags = 0, uint32_t fileId = 0x1000) {
        Recv({350, id, fileId, type, 0, 0, 0, 0, flags, 0});
    }
    void Detail(ItemId id, uint32_t def = 1, uint32_t quantity = 1) {
        Recv({352, id, def, quantity, Text(m_name.c_str()), 0});
    }
    // Sends the two messages that make up an item, 350 and then 352, for the same id; the quantity
    // stays at Detail's default of 1.
    void NewItem(ItemId id, uint32_t type = 0, uint32_t flags = 0, uint32_t def = 1) {
        Describe(id, type, flags);
        Detail(id, def);
    }
    void Inventory(uint32_t id, uint32_t other = 0) { Recv({324, id, other}); }
    void Bag(uint32_t inv, uint32_t kind, uint32_t slot, uint32_t bagId, uint32_t size, ItemId former = 0) {
        Recv({319, inv, kind, slot, bagId, size, former});
    }
    void Put(uint32_t inv, ItemId item, uint32_t bagId, uint32_t slot) { Recv({318, inv, item, bagId, slot}); }
    // Passes the bits through unchanged instead of converting the number: 1.0f becomes 0x3f800000,
    // not 1.
    static MsgSlot FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

    // Payloads of one code, each cut to its words.
    std::vector<std::vector<uint32_t>> Of(uint32_t code) const {
        std::vector<std::vector<uint32_t>> out;
        for (const UiMsgEntry& e : m_log->Of(code))
            out.emplace_back(e.words.begin(), e.words.end());
        return out;
    }
    // Codes in the order broadcast.
    std::vector<uint32_t> Codes() const {
        std::vector<uint32_t> out;
        for (const UiMsgEntry& e : m_log->entries)
            out.push_back(e.code);
        return out;
    }
    static ItemClient::CItem* Rec(ItemId id) { return ItemCliItemFind(id); }
    static ItemClient::CBag*  BagRec(uint32_t bagId) { return ItemCliBagFind(bagId); }
    // The bag must exist, since the record found is used without a check. An empty slot reads as
    // 0, so a bag of three with item 9 in the middle gives {0, 9, 0}.
    static std::vector<ItemId> Slots(uint32_t bagId) {
        std::vector<ItemId> out;
        for (const ItemClient::CItem* item : BagRec(bagId)->m_items)
            out.push_back(item ? item->m_itemId : 0);
        return out;
    }

    std::unique_ptr<UiMsgLog> m_log;
    std::u16string            m_name;
};

// Every item code that carries a payload, with its words.
inline std::unique_ptr<UiMsgLog> ItemMsgTest::MakeLog() {
    // The second number of an entry is its count of payload words. A code whose payload grows
    // needs its count changed here. The codes are not contiguous: 0x100000e8, 0x100000f6 and
    // 0x100000fc, for example, are not listed.
    return std::make_unique<UiMsgLog>(std::initializer_list<UiMsgCode>{
        {0x100000e3, 3, 0}, {0x100000e4, 2, 0}, {0x100000e5, 3, 0}, {0x100000e6, 2, 0}, {0x100000e7, 3, 0},
        {0x100000e9, 2, 0}, {0x100000ea, 2, 0}, {0x100000eb, 2, 0}, {0x100000ec, 2, 0}, {0x100000ed, 2, 0},
        {0x100000ee, 4, 0}, {0x100000ef, 4, 0}, {0x100000f0, 3, 0}, {0x100000f1, 4, 0}, {0x100000f2, 3, 0},
        {0x100000f3, 1, 0}, {0x100000f4, 2, 0}, {0x100000f5, 1, 0}, {0x100000f7, 1, 0}, {0x100000f8, 1, 0},
        {0x100000f9, 1, 0}, {0x100000fa, 1, 0}, {0x100000fb, 1, 0}, {0x100000fd, 5, 0}, {0x10000103, 3, 0},
        {0x10000106, 1, 0}, {0x10000107, 1, 0}, {0x10000108, 5, 0}, {0x10000109, 2, 0},
    });
}
