// Arbitrary bytes as a model effect file: the header check and the whole
// read. Whatever is accepted must answer every lookup the material builders
// make within its own lists, with no assertion.
#include <cstddef>
#include <cstdint>

#include "Engine/Model/Amet/Amet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20) || !AmetCheckHeader(data, size))
        return 0;
    AmetData    d;
    const char* why = nullptr;
    if (!AmetParse(data, uint32_t(size), &d, &why))
        return why ? 0 : (__builtin_trap(), 0);
    const uint32_t materials = d.MaterialCount();
    for (uint32_t k = 0; k < d.keys.size(); ++k) {
        uint32_t found;
        if (!d.FindKey(d.keys[k], &found) || found != k)
            __builtin_trap();
        const AmetLayeredEffect* l = d.FindLayered(d.keys[k]);
        for (uint32_t i = 0; i < l->LayerCount(); ++i) {
            if (l->texType[i] == AMET_LAYER_COLOR && l->texIndex[i] >= d.colors.size())
                __builtin_trap();
            if (l->texType[i] == AMET_LAYER_TEXTURE && l->texIndex[i] >= d.TextureCount())
                __builtin_trap();
            if (l->texArray[i] < -3 || l->texOp[i] >= 16)
                __builtin_trap();
        }
        for (uint32_t m = 0; m < materials; ++m) {
            const AmetBinaryEffect& b = d.BinaryRecord(k, m);
            for (uint32_t i = 0; i < b.constName.size(); ++i) {
                if (b.constName[i] >= d.constNames.size())
                    __builtin_trap();
                if (b.constType[i] == AMET_CONST_FIXED && b.constIndex[i] >= d.constValues.size())
                    __builtin_trap();
            }
            for (uint32_t i = 0; i < b.texType.size(); ++i)
                if (b.texType[i] == AMET_BINARY_EFFECT_TEXTURE && b.texIndex[i] >= d.TextureCount())
                    __builtin_trap();
        }
    }
    for (uint32_t m = 0; m < materials; ++m) {
        uint32_t found;
        if (d.ById() ? !d.FindMaterialById(d.materialIds[m], &found)
                     : !d.FindMaterialByPath(d.materialPaths[m].c_str(), &found))
            continue;  // equal paths but for case: the search finds the first
        if (found >= materials)
            __builtin_trap();
    }
    return 0;
}
