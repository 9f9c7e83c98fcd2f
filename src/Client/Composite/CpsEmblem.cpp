#include "Client/Composite/CpsEmblem.h"

#include <cstring>

#include "Client/Composite/CpsTex.h"

void CompositeBuildEmblemTexture(HGrTexture texture, const uint32_t* emblem, uint32_t color, uint32_t) {
    // The team's guild values are the tabard's seven words.
    CompositeTabard tabard{};
    if (emblem)
        std::memcpy(&tabard, emblem, sizeof(tabard));
    CompositeTexBuildEmblem(texture, 0, color, emblem ? &tabard : nullptr);
}
