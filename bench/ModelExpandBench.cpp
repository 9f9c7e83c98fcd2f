// Expansions per second of the content set's sample figure (geometry with two
// reduced levels, skeleton with an animation file merged), in memory.
#include <benchmark/benchmark.h>

#include "../tests/Engine/Model/ModelMemoryArchive.h"
#include "Base/Rtl/File.h"
#include "content/ContentModel.h"

namespace {

void BM_ModelFileExpandFigure(benchmark::State& state) {
    ModelMemoryArchive archive;
    ContentModelFile   anim, figure;
    ContentModelAnimation(&anim);
    ContentBytes animBytes, figureBytes;
    ContentModelWrite(anim, &animBytes);
    ModelFileExpand(0x5002, animBytes.data(), uint32_t(animBytes.size()), nullptr);
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(0x5002, name);
    ContentModelFigure(&figure, name);
    ContentModelWrite(figure, &figureBytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(ModelFileExpand(0x5001, figureBytes.data(), uint32_t(figureBytes.size()), nullptr));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ModelFileExpandFigure)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
