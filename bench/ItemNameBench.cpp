// Item names and descriptions for 1,000 items of 8 modifier lines each, as
// the item client rebuilds its cached texts (every text flag), beside the
// floor: the same string ids appended by hand into coded-text buffers, with
// no modifier dispatch. The goal is within 3 times the floor.
#include <benchmark/benchmark.h>

#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Item/ItemName.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t ITEMS = 1000, MODS = 8;
constexpr uint32_t C1 = 10, NUM1 = 1, END = 0;

// Each modifier its own group, drawn from rows with one line of string s,
// label t and the value byte.
struct ModLine {
    uint32_t id, line, label;
};
const ModLine s_lines[] = {{528, 2436, 2372}, {523, 2430, 2383}, {596, 2439, 2391}, {517, 2431, 2379},
                           {524, 2430, 2385}, {518, 2431, 2380}, {526, 2430, 2387}, {525, 2430, 2386}};

struct Item {
    uint32_t type;
    uint32_t mods[MODS];
};

std::vector<Item> Items() {
    std::vector<Item> items(ITEMS);
    for (uint32_t i = 0; i < ITEMS; ++i) {
        items[i].type = (i * 7) % 30;
        for (uint32_t m = 0; m < MODS; ++m) {
            const ModLine& l  = s_lines[(i + m) % MODS];
            items[i].mods[m] = l.id << 20 | 1u << 19 | ((i + m) & 0xff);
        }
    }
    return items;
}

struct Context {
    PropContext* context;
    Context() : context(PropContextCreate(PROP_CONTEXT_INTERACTIVE)) { PropContextSet(context); }
    ~Context() {
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
};

void BM_ItemNameBuild(benchmark::State& state) {
    Context                 context;
    const std::vector<Item> items = Items();
    TextBuffer              base;
    TextBufferEncodeString(&base, 5);
    ItemName builder;
    ItemNameInit(&builder);
    for (auto _ : state) {
        for (const Item& item : items) {
            const char16_t *name = nullptr, *singular = nullptr, *description = nullptr;
            ItemNameBuild(&builder, base.Ptr(), 1, item.type, 0, 0xff, 0, 0, 0, MODS, item.mods, &name, &singular,
                          &description);
            benchmark::DoNotOptimize(description);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ITEMS);
}

// The builder's output for these items, written directly: the name and
// singular name in their colour, each line in its colour joined by string 2.
void BM_ItemNameFloor(benchmark::State& state) {
    Context                 context;
    const std::vector<Item> items = Items();
    TextBuffer              base, name, singular, label, line, block, description;
    TextBufferEncodeString(&base, 5);
    for (auto _ : state) {
        for (const Item& item : items) {
            TextBufferEncodeStringParams(&name, 2365, C1, base.Ptr(), END);
            TextBufferEncodeStringParams(&singular, 2365, C1, base.Ptr(), END);
            block.SetCount(0);
            for (uint32_t m = 0; m < MODS; ++m) {
                const ModLine& l = s_lines[(&item - items.data() + m) % MODS];
                TextBufferEncodeString(&label, l.label);
                TextBufferEncodeStringParams(&line, l.line, C1, label.Ptr(), NUM1, item.mods[m] & 0xff, END);
                if (block.Count())
                    TextBufferAppendString(&block, 2);
                TextBufferAppendStringParams(&block, 2364, C1, line.Ptr(), END);
            }
            description.SetCount(0);
            TextBufferAppendCoded(&description, block.Ptr());
            benchmark::DoNotOptimize(description.Ptr());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ITEMS);
}

BENCHMARK(BM_ItemNameBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemNameFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
