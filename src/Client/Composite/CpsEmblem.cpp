#include "Client/Composite/CpsEmblem.h"

void CompositeBuildEmblemTexture(HGrTexture, const uint32_t*, uint32_t, uint32_t) {}
