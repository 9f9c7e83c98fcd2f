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
    if (!(total > 0))
        return;
    for (EnvSelect& s : *select)
        s.weight /= total;
}

void EnvSelectTrim(TArray<EnvSelect>* select) {
    TArray<EnvSelect>& sel = *select;
    std::stable_sort(sel.begin(), sel.end(), [](const EnvSelect& a, const EnvSelect& b) { return a.weight > b.weight; });
    if (sel.Count() > ENV_SELECT_MAX) {
        sel.SetCount(ENV_SELECT_MAX);
        const float total = sel[0].weight + sel[1].weight;
        if (total > 0)
            sel[0].weight /= total, sel[1].weight /= total;
    }
}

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
    built->count = select.Count();
    for (uint32_t i = 0; i < n; ++i)
        built->entries[i] = select[i];
    return false;
}
