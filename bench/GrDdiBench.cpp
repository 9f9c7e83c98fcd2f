// One draw batch of 100,000 items, written with the shared record layout and
// walked by a back end that counts what it meets, beside a memcpy of the same
// bytes and a walk that reads only the record headers (the floor of any walk).
// items_per_second / 1000 gives the figure the goal is set in, items per
// millisecond; the counting walk should stay within 3 times the header walk.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Engine/Gr/GrDdi.h"

namespace {

constexpr uint32_t kItems = 100000;
// A material and a texture list change every this many items.
constexpr uint32_t kRun = 16;

struct Counts {
    uint64_t items     = 0;
    uint64_t materials = 0;
    uint64_t lists     = 0;
    uint64_t sum       = 0;  // of the fields read, so that no read is left out
};
Counts g_counts;

uint32_t CountCreate(uint32_t, const DdiCmdCreateContext*, void** context) {
    *context = &g_counts;
    return DDI_OK;
}

void CountDestroy(void*) {}

uint32_t CountDispatch(void* context, uint32_t, const DdiCommand* cmd) {
    if (cmd->type != DDI_CMD_DRAW_BATCH)
        return DDI_OK;
    Counts*      counts = static_cast<Counts*>(context);
    DdiBatchWalk walk(reinterpret_cast<const DdiCmdDrawBatch*>(cmd));
    while (const DdiCommand* inner = walk.Next()) {
        switch (inner->type) {
        case DDI_CMD_BATCH_DYNASET:
        case DDI_CMD_BATCH_GEOSET: {
            auto* item = reinterpret_cast<const DdiCmdDrawItem*>(inner);
            ++counts->items;
            counts->sum += item->geometryId + item->serial + item->constantCount;
            break;
        }
        case DDI_CMD_BATCH_MATERIAL:
            ++counts->materials;
            counts->sum += reinterpret_cast<const DdiCmdBatchMaterial*>(inner)->materialId;
            break;
        case DDI_CMD_BATCH_TEXTURES:
            ++counts->lists;
            counts->sum += reinterpret_cast<const DdiCmdBatchTextures*>(inner)->textureListId;
            break;
        default:
            break;
        }
    }
    return DDI_OK;
}

const DdiBackEndOps kCountOps = {CountCreate, CountDestroy, CountDispatch};

template <class T>
T* Put(std::vector<uint32_t>* out, uint32_t type) {
    size_t first = out->size();
    out->resize(first + sizeof(T) / 4);
    T* rec         = reinterpret_cast<T*>(out->data() + first);
    rec->hdr.bytes = sizeof(T);
    rec->hdr.type  = type;
    return rec;
}

// Writes the batch as the graphics core's writer does: a material and a
// texture list where they change, then the item.
void WriteBatch(std::vector<uint32_t>* out) {
    out->clear();
    out->reserve((sizeof(DdiCmdDrawBatch) + kItems * sizeof(DdiCmdDrawItem) +
                  (kItems / kRun + 1) * 32) / 4);
    auto* batch      = Put<DdiCmdDrawBatch>(out, DDI_CMD_DRAW_BATCH);
    batch->ambient   = 0xFF404040;
    static const DdiConstOverride kOverride = {3, {1, 0, 0, 1}};
    for (uint32_t i = 0; i < kItems; ++i) {
        if (i % kRun == 0) {
            auto* m       = Put<DdiCmdBatchMaterial>(out, DDI_CMD_BATCH_MATERIAL);
            m->materialId = 1 + i / kRun;
            m->flags      = DDI_MATERIAL_LIT;
            auto* t          = Put<DdiCmdBatchTextures>(out, DDI_CMD_BATCH_TEXTURES);
            t->textureListId = 1 + i / kRun;
            t->nearest       = 10.0f;
        }
        auto* item          = Put<DdiCmdDrawItem>(out, i & 1 ? DDI_CMD_BATCH_DYNASET : DDI_CMD_BATCH_GEOSET);
        item->modelId       = 1 + i;
        item->submodel      = 0;
        item->geometryId    = 1 + i;
        item->frustumId     = 1;
        item->flags         = 0;
        item->color         = 0xFFFFFFFF;
        item->serial        = i / kRun;
        item->lightMask     = 1;
        item->constants     = &kOverride;
        item->constantCount = 1;
    }
    reinterpret_cast<DdiCmdDrawBatch*>(out->data())->total = uint32_t(out->size() * 4);
}

void SetItems(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}

void BM_DdiWriteBatch(benchmark::State& state) {
    std::vector<uint32_t> stream;
    for (auto _ : state) {
        WriteBatch(&stream);
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["bytes/item"] = double(stream.size() * 4) / kItems;
    SetItems(state);
}
BENCHMARK(BM_DdiWriteBatch);

void BM_DdiWalkCounting(benchmark::State& state) {
    std::vector<uint32_t> stream;
    WriteBatch(&stream);
    DdiBackEnd   backEnd(&kCountOps);
    DdiCallbacks callbacks{};
    DdiCmdCreateContext create{{sizeof(DdiCmdCreateContext), DDI_CMD_CREATE_CONTEXT}, 0, &callbacks};
    DdiEntryRun(&backEnd, 1, sizeof(create), &create);
    for (auto _ : state) {
        g_counts = Counts{};
        benchmark::DoNotOptimize(DdiEntryRun(&backEnd, 1, uint32_t(stream.size() * 4), stream.data()));
        benchmark::DoNotOptimize(g_counts.sum);
    }
    if (g_counts.items != kItems)
        state.SkipWithError("the walk missed items");
    SetItems(state);
}
BENCHMARK(BM_DdiWalkCounting);

// Reference: copying the batch's bytes.
void BM_MemcpyBatch(benchmark::State& state) {
    std::vector<uint32_t> stream;
    WriteBatch(&stream);
    std::vector<uint32_t> copy(stream.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), stream.data(), stream.size() * 4);
        benchmark::ClobberMemory();
    }
    SetItems(state);
}
BENCHMARK(BM_MemcpyBatch);

// The floor: follow the inner records' +0 and read nothing else.
void BM_HeaderWalk(benchmark::State& state) {
    std::vector<uint32_t> stream;
    WriteBatch(&stream);
    for (auto _ : state) {
        const uint8_t* p     = reinterpret_cast<const uint8_t*>(stream.data()) + sizeof(DdiCmdDrawBatch);
        const uint8_t* end   = reinterpret_cast<const uint8_t*>(stream.data()) + stream.size() * 4;
        uint32_t       count = 0;
        while (p < end) {
            uint32_t bytes;
            std::memcpy(&bytes, p, 4);
            p += bytes;
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    SetItems(state);
}
BENCHMARK(BM_HeaderWalk);

}  // namespace

BENCHMARK_MAIN();
