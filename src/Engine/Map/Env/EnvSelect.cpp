/*
 * Keeps the short weighted list of records that sky and clouds blend from. Weights are summed per
 * key, normalized and trimmed to the two heaviest; EnvSelectKeepBuilt then tells whether the
 * models still fit, and the slot functions lead each weight to the model built for its key.
 */
#include "Engine/Map/Env/EnvSelect.h"

#include <algorithm>

void EnvSelectAdd(TArray<EnvSelect>* select, int32_t key, float weight) {
    for (EnvSelect& s : *select)
        if (s.key == key) {
            s.weight += weight;
            return;
        }
    select->Add({key, weight});
}

void EnvSelectNormalize(TArray<EnvSelect>* select, float total) {
    // Written so that a NaN total returns here too and leaves the weights alone.
    if (!(total > 0))
        return;
    for (EnvSelect& s : *select)
        s.weight /= total;
}

void EnvSelectTrim(TArray<EnvSelect>* select) {
    TArray<EnvSelect>& sel = *select;
    // A few entries a frame: an insertion sort, stable and without the
    // buffer a library stable sort takes from the heap.
    for (uint32_t i = 1; i < sel.Count(); ++i) {
        const EnvSelect s = sel[i];
        uint32_t        j = i;
        for (; j > 0 && sel[j - 1].weight < s.weight; --j)
            sel[j] = sel[j - 1];
        sel[j] = s;
    }
    if (sel.Count() > ENV_SELECT_MAX) {
        sel.SetCount(ENV_SELECT_MAX);
        const float total = sel[0].weight + sel[1].weight;
        if (total > 0)
            sel[0].weight /= total, sel[1].weight /= total;
    }
}

// Keys 2 and 5 give 0x205. A last key of -1 is 0xFFFFFFFF and swallows what came before, so 3 and
// -1 give -1.
int32_t EnvSelectPackKey(const TArray<EnvSelect>& select) {
    uint32_t key = 0;
    for (const EnvSelect& s : select)
        key = key << 8 | uint32_t(s.key);
    return int32_t(key);
}

bool EnvSelectKeepBuilt(EnvSelectBuilt* built, const TArray<EnvSelect>& select) {
    const uint32_t n    = std::min(select.Count(), ENV_SELECT_MAX);
    bool           same = built->count == select.Count();
    for (uint32_t i = 0; same && i < n; ++i)
        same = built->entries[i].key == select[i].key;
    if (same)
        return true;
    // Swapped keys leave built in its old order, which the slot functions rely on.
    if (n == 2 && built->count == 2 && built->entries[0].key == select[1].key &&
        built->entries[1].key == select[0].key)
        return true;
    built->count = select.Count();
    for (uint32_t i = 0; i < n; ++i)
        built->entries[i] = select[i];
    return false;
}

// A key that was not built also reads as slot 0.
uint32_t EnvSelectBuiltSlot(const EnvSelectBuilt& built, int32_t key) {
    return built.count == 2 && built.entries[1].key == key ? 1 : 0;
}

float EnvSelectSlotWeight(const EnvSelectBuilt& built, const TArray<EnvSelect>& select, uint32_t slot) {
    for (const EnvSelect& s : select)
        if (EnvSelectBuiltSlot(built, s.key) == slot)
            return s.weight;
    return 0;
}
