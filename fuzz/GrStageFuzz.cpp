// Layer operations and flags come from material files: whatever they are,
// planning a material's passes never reaches an assertion or writes past a
// pass's budget, and either every layer lands in a pass (each textured layer
// once, every texture-less layer and argument operation staged) or the
// planner refuses and the material takes the fallback pass.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tests/support/GrStagePlan.h"

// Layout: budget (1 byte), then per layer an operation byte and four flag
// bytes (little-endian); at most 40 layers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6)
        return 0;
    uint32_t budget = 1 + data[0] % 9;
    size_t   layers = (size - 1) / 5;
    if (layers > 40)
        layers = 40;
    std::vector<uint32_t> ops(layers), flags(layers);
    for (size_t i = 0; i < layers; ++i) {
        const uint8_t* p = data + 1 + 5 * i;
        // Mostly layer operations; a few above them, which are refused.
        ops[i] = p[0] < 0xF0 ? p[0] % 16u : p[0];
        std::memcpy(&flags[i], p + 1, 4);
    }
    GrStagePlan plan = GrStagePlanBuild(ops, flags, budget);
    if (!plan.fault.empty()) {
        std::fprintf(stderr, "%s (budget %u)\n", plan.fault.c_str(), budget);
        for (size_t i = 0; i < layers; ++i)
            std::fprintf(stderr, "  layer %zu: op %u flags 0x%x\n", i, ops[i], flags[i]);
        std::abort();
    }
    return 0;
}
