// The weighted selection of records that the sky and the cloud layers each
// build every frame: entries of a record index (-1 the base) and a weight,
// of which the two heaviest are drawn. The packed key of a selection ending
// with the base reads as the base alone, so what was built is remembered by
// its entries.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t ENV_SELECT_MAX = 2;

struct EnvSelect {
    int32_t key;  // record index, -1 the base
    float   weight;
};

// Adding to a key already present sums its weight.
void    EnvSelectAdd(TArray<EnvSelect>* select, int32_t key, float weight);
void    EnvSelectNormalize(TArray<EnvSelect>* select, float total);
// Sorted by descending weight (equal weights keep their order); beyond two
// entries the two heaviest stay, their weights divided by their sum.
void    EnvSelectTrim(TArray<EnvSelect>* select);
// The keys packed a byte each (-1 whenever the last entry is the base).
int32_t EnvSelectPackKey(const TArray<EnvSelect>& select);

// The entries a set of models was built from.
struct EnvSelectBuilt {
    EnvSelect entries[ENV_SELECT_MAX] = {};
    uint32_t  count = 0;
};
// True when the selection's keys are those built, in either order (weights
// that cross swap the entries, not what they draw); otherwise remembers them.
bool     EnvSelectKeepBuilt(EnvSelectBuilt* built, const TArray<EnvSelect>& select);
// Where the entry of that key was built: its models' slot.
uint32_t EnvSelectBuiltSlot(const EnvSelectBuilt& built, int32_t key);
// The weight the selection gives the entry built in that slot.
float    EnvSelectSlotWeight(const EnvSelectBuilt& built, const TArray<EnvSelect>& select, uint32_t slot);
