// The "1,000 items" inventory: 1,000 items described with their detail and
// put into the five basic bags and fourteen storage bags, decoded and handled
// by the item client, then collected and named once each; beside the floor
// of the same records decoded by the codec into a flat array of structs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/Cli/ItCliFile.h"
#include "Client/Item/Cli/ItCliInv.h"
#include "Client/Item/Cli/ItCliMsg.h"
#include "Net/Msg/MsgCodec.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

// Each benchmark registers its own handlers under its own protocol number, so the same wire bytes
// reach the item client in one and FloorDispatch in the other.
constexpr uint32_t kItemProtocol  = 0x74;
constexpr uint32_t kFloorProtocol = 0x75;
constexpr uint32_t kItems         = 1000;
// The five basic bags hold the first 5 x 20 = 100 items; the fourteen storage bags have 14 x 65 =
// 910 places for the other 900.
constexpr uint32_t kBasicSize     = 20;
constexpr uint32_t kStorageSize   = 65;
constexpr uint32_t kFirstItem     = 1000;
const char16_t     kName[]        = u"\u0105";

// The encoder's output callback: param is the byte vector that grows by each piece handed over.
void Append(void* param, const void* bytes, uint32_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(param);
    out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
}

// The first slot is the message number and picks the row whose format begins with the same value,
// so slots must not be empty. A number that no row has adds nothing to the wire.
void Encode(std::vector<uint8_t>* wire, std::vector<MsgSlot> slots) {
    for (uint32_t i = 0; i < g_msgGameItemRecvCount; ++i)
        if (g_msgGameItemRecv[i].format[0] == slots[0])
            MsgEncodeSlots({g_msgGameItemRecv[i].format, g_msgGameItemRecv[i].count}, slots.data(),
                           uint32_t(slots.size()), false, {Append, wire});
}

// The server's messages of the scenario, encoded once.
const std::vector<uint8_t>& Wire() {
    static const std::vector<uint8_t> s_wire = [] {
        std::vector<uint8_t> wire;
        // The order matters to a client that handles messages as they arrive: the bags come before
        // the items, and each item's description (353) before the message that places it (318).
        Encode(&wire, {324, 1, 0});
        for (uint32_t slot = 0; slot < 5; ++slot)
            Encode(&wire, {319, 1, 1, slot, 10 + slot, kBasicSize, 0});
        // Storage bags take slots 7 to 20. Every bag's id is 10 + its slot, and the placing
        // message below names the bag by the same sum, so the two must change together.
        for (uint32_t slot = 7; slot < 21; ++slot)
            Encode(&wire, {319, 1, 4, slot, 10 + slot, kStorageSize, 0});
        for (uint32_t i = 0; i < kItems; ++i) {
            const uint32_t id = kFirstItem + i;
            Encode(&wire, {353, id, 0x1000, i % 40, 0, 0, 0, 0, 0, 0, id % 50, 1 + i % 3,
                           reinterpret_cast<MsgSlot>(kName), 2, 0x21000400, 0x28700021});
            uint32_t bagSlot, slot;
            // Items fill the bags in order. Item 99 goes to bag 4, slot 19; item 100 to bag 7,
            // slot 0; item 999 to bag 7 + 899 / 65 = 20, slot 899 % 65 = 54.
            if (i < 5 * kBasicSize) {
                bagSlot = i / kBasicSize;
                slot    = i % kBasicSize;
            } else {
                bagSlot = 7 + (i - 5 * kBasicSize) / kStorageSize;
                slot    = (i - 5 * kBasicSize) % kStorageSize;
            }
            Encode(&wire, {318, 1, id, 10 + bagSlot, slot});
        }
        return wire;
    }();
    return s_wire;
}

const ItemCliDnOps kNoDownloads = {
    [](uint32_t, const uint32_t*, uint32_t) {},
    [](void (*callback)(), uint32_t) { callback(); },
    [](void (*)()) {},
};

void BM_ItemInventoryOf1000(benchmark::State& state) {
    // The library may call this function several times while it settles on an iteration count; the
    // static's initialiser keeps the registration to one per process.
    static const bool s_registered = [] {
        ItemCliRegisterMessages(kItemProtocol);
        ItemCliSetDnOpsForTest(&kNoDownloads);
        return true;
    }();
    (void)s_registered;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    uint32_t             maxRecv = 0;
    MsgChannel*          channel = MsgChannelAcquire(kItemProtocol, nullptr, &maxRecv);
    // The decoder unpacks into this buffer, so it takes the largest record size that the channel
    // reports.
    std::vector<uint8_t> record(maxRecv);
    const auto&          wire = Wire();
    std::vector<ItemId>  ids(kItems + 100);
    for (auto _ : state) {
        // Each iteration starts from an empty client, so the whole inventory is built anew from
        // the same bytes and the reset is part of the time.
        ItemCliReset();
        MsgDecoder decoder;
        MsgDecoderInit(&decoder, channel, record.data());
        MsgDecode(&decoder, wire.data(), uint32_t(wire.size()), nullptr);
        uint32_t count = 0;
        ItemCliInventoryCollectItems(1, uint32_t(ids.size()), ids.data(), &count);
        // The basic bags and the equipment: the storage is not collected.
        for (uint32_t i = 0; i < count; ++i)
            benchmark::DoNotOptimize(ItemCliGetName(ids[i], 0, 0));
        // The items in storage are named by id instead, 1100 to 1999. With the 100 collected ones
        // that makes 1,000 names an iteration.
        for (uint32_t i = 5 * kBasicSize; i < kItems; ++i)
            benchmark::DoNotOptimize(ItemCliGetName(kFirstItem + i, 0, 0));
        // Guards the measurement: a run that collected other than the 100 items of the basic bags,
        // or that dropped something, is reported as an error and not as a time.
        if (count != 5 * kBasicSize || ItemCliGetDroppedCount())
            state.SkipWithError("the inventory was not built");
    }
    MsgChannelRelease(channel);
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

// The floor: each record copied into a flat array of structs as it decodes.
struct FlatRecord {
    // 48 words are 192 bytes, copied for every message whatever its own length.
    uint32_t words[48];
};
std::vector<FlatRecord> s_flat;

uint32_t FloorDispatch(const void* msg, void*) {
    FlatRecord r;
    std::memcpy(r.words, msg, sizeof(r.words));
    s_flat.push_back(r);
    return 1;
}

void BM_FloorDecodeIntoStructs(benchmark::State& state) {
    // One row for each receive format, all leading to FloorDispatch. The table has 64 places,
    // which g_msgGameItemRecvCount must not exceed.
    static MsgRecvRow s_rows[64];
    static const bool s_registered = [] {
        for (uint32_t i = 0; i < g_msgGameItemRecvCount; ++i)
            s_rows[i] = {g_msgGameItemRecv[i].format, g_msgGameItemRecv[i].count, FloorDispatch};
        MsgChannelRegister(kFloorProtocol, nullptr, g_msgGameItemSend, g_msgGameItemSendCount, s_rows,
                           g_msgGameItemRecvCount);
        return true;
    }();
    (void)s_registered;
    uint32_t             maxRecv = 0;
    MsgChannel*          channel = MsgChannelAcquire(kFloorProtocol, nullptr, &maxRecv);
    // FloorDispatch reads a full FlatRecord from this buffer, so it is at least that large even if
    // every message is shorter.
    std::vector<uint8_t> record(std::max<size_t>(maxRecv, sizeof(FlatRecord)));
    const auto&          wire = Wire();
    // The wire holds 1 + 5 + 14 + 2 x 1000 = 2,020 messages, so 2,032 places suffice. clear()
    // keeps the capacity, and no iteration pays for growing the array.
    s_flat.reserve(2 * kItems + 32);
    for (auto _ : state) {
        s_flat.clear();
        MsgDecoder decoder;
        MsgDecoderInit(&decoder, channel, record.data());
        MsgDecode(&decoder, wire.data(), uint32_t(wire.size()), nullptr);
        benchmark::DoNotOptimize(s_flat.data());
    }
    MsgChannelRelease(channel);
}

} // namespace

BENCHMARK(BM_ItemInventoryOf1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorDecodeIntoStructs)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
