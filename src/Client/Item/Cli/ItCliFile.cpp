#include "Client/Item/Cli/ItCliFile.h"

#include <algorithm>

#include "Client/Download/DnApi.h"
#include "Client/Item/Cli/ItemCliContext.h"

namespace {
constexpr uint32_t FILE_REQUEST_FLAGS = 0x14;
}

void ItemCliFileTableRegister(uint32_t, uint32_t count, const uint32_t fileIds[]) {
    TArray<uint32_t>& set   = ItemCliGetContext()->fileSet;
    bool              added = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t* at = std::lower_bound(set.begin(), set.end(), fileIds[i]);
        if (at != set.end() && *at == fileIds[i])
            continue;
        set.Insert(uint32_t(at - set.begin()), fileIds[i]);
        added = true;
    }
    // The whole list goes again when any of it is new.
    if (added)
        DnRequestFiles(count, fileIds, FILE_REQUEST_FLAGS);
}

void ItemCliFileTableReset() {
    ItemCliGetContext()->fileSet.Clear();
}

bool ItemCliFileTableHas(uint32_t fileId) {
    const TArray<uint32_t>& set = ItemCliGetContext()->fileSet;
    return std::binary_search(set.begin(), set.end(), fileId);
}
