// Arbitrary bytes as a script of the peer's script player: read without a
// fault, and a script it takes packs every message it holds; one it refuses
// names the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "peer/PeerCharScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    std::vector<PeerStep> steps;
    std::string           error;
    if (!PeerCharScriptParse(std::string(reinterpret_cast<const char*>(data), size), &steps, &error)) {
        if (error.rfind("line ", 0) != 0)
            std::abort();
        return 0;
    }
    for (const PeerStep& step : steps)
        if (step.kind == PeerStep::SEND && PeerScenarioBuild(step.id, step.args).empty())
            std::abort();
    return 0;
}
