// The summary of a composite model (the active player's when no handle is
// given): the items it shows on helm, chest, gloves, legs and boots.
#pragma once
#include <cstdint>

#include "Client/Composite/CpsBase.h"

struct CompositeSummary {
    uint32_t appearance;
    uint32_t count;  // 0..5
    uint32_t ids[5];
    uint32_t colours[5];
    // The dye byte of an item with alternate colour coding (43 for 0), else 0.
    uint32_t dyes[5];
};
static_assert(sizeof(CompositeSummary) == 68);

// False, with the summary zeroed, when there is no composite.
bool CompositeGetSummary(HComposite composite, CompositeSummary* summary);
