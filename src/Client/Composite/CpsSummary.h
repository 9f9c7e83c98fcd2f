// The summary of a composite model (the player's when none is named). Not
// built yet: no composite exists, so the summary is all zero and the answer
// is "not available".
#pragma once
#include <cstdint>

struct CompositeSummary {
    uint32_t words[17];
};
static_assert(sizeof(CompositeSummary) == 68);

struct Composite;
// False, with the summary zeroed, while no composite can be had.
bool CompositeGetSummary(const Composite* composite, CompositeSummary* summary);
