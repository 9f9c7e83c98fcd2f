// The composite data file as the archive hands it over: any bytes either
// parse into tables whose every listed id names a record, or leave them
// empty. Every lookup and file list runs over what was parsed.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    bool     ok      = CompositeDataParse(data, uint32_t(size));
    uint32_t records = 0;
    CompositeDataGetItems(&records);
    if (!ok && records)
        std::abort();
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t profession = 0; profession < COMPOSITE_DATA_PROFESSIONS; ++profession)
            for (uint32_t type = 0; type < COMPOSITE_DATA_TYPES; ++type) {
                uint32_t        count = 0;
                const uint16_t* ids   = CompositeDataGetTypeIds(type, row, profession, &count);
                for (uint32_t i = 0; i < count; ++i)
                    if (!CompositeDataIsValidId(ids[i]))
                        std::abort();
                    else
                        CompositeGetClass(ids[i]);
            }
    std::vector<uint32_t> files;
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; id <= records && id < 4096; ++id)
        ids.push_back(id);
    CompositeGetManifest(uint32_t(ids.size()), ids.data(), &files);
    CompositeGetAllFiles(&files);
    CompositeDataFree();
    return 0;
}
