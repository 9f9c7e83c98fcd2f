// Arbitrary bytes as a Bloated props chunk, loaded with and without the
// build records: a load either fails or holds props whose model names,
// extra points and ids all stand inside the element.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Engine/Map/Props/Props.h"

namespace {
const char16_t FUZZ_NAMES[] = u"rock.mdl\0tree.mdl\0bark.tex\0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20))
        return 0;
    for (bool keep : {false, true}) {
        CProps* props = PropsImport(Rect{-6144, -6144, 6144, 6144}, uint32_t(size), data, FUZZ_NAMES,
                                    sizeof(FUZZ_NAMES) / sizeof(char16_t), keep);
        if (!props)
            return 0;
        for (const IProps::Prop* p : props->propArray) {
            if (!p->modelData || !(p->scale > 0 && p->scale < PROPS_MAX_SCALE) || !std::isfinite(p->position.x))
                abort();
            if (uint64_t(p->vertexOffset) + p->vertexCount > props->vertexPool.Count())
                abort();
        }
        for (uint32_t id = 0; id < 0x10000; id += 251) {
            const int32_t index = PropsFindById(props, id);
            if (index != -1 && uint32_t(index) >= PropsGetCount(props))
                abort();
        }
        if (!keep && (props->collisionVertices.Count() || props->polygonOwners.Count() || props->portalPoints.Count()))
            abort();
        PropsDestroy(props);
    }
    return 0;
}
