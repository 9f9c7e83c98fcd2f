// Arbitrary bytes as a Bloated sight chunk: a load either fails or holds
// blocks whose every offset a query follows lies inside them, so queries of
// both kinds, in every placement state, run to their end.
#include <cstdint>
#include <cstdlib>

#include "Engine/Map/Sight/Sight.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const Rect rect{-2000, -2000, 8000, 8000};
    CSight*    sight = SightImport(rect, rect, uint32_t(size), data);
    if (!sight)
        return 0;
    const Vec3 ends[][2] = {{{-500, -500, -20}, {7000, 6000, -30}}, {{3000, 100, -50}, {100, 3000, 0}},
                            {{0, 0, 0}, {0, 0, 0}},                 {{50, -5, 0}, {50, 5, 0}}};
    for (uint32_t state = 0; state < 3; ++state) {
        for (const StPlacement& p : sight->data->placements)
            SightSetPlacementState(sight, p.key, state);
        for (const auto& e : ends) {
            float f = 2;
            if (SightQuery(sight, e[0], e[1], 0x0C, &f, 0) && !(f < 1.0f))
                abort();
            SightQuery(sight, e[0], e[1], state << 2, &f, 10);
        }
    }
    SightDestroy(sight);
    return 0;
}
