// Arbitrary character summary blobs: unpacking never reads past the blob, and
// what it accepts packs again to a blob that unpacks to the same record.
#include <cstdint>
#include <cstring>

#include "Client/Mission/Cli/MsCliApi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    CharSummaryRecord record;
    bool              converted = false;
    if (!MissionCliSummaryUnpack(uint32_t(size), data, &record, &converted))
        return 0;
    TArray<uint8_t> packed;
    MissionCliSummaryPack(record, &packed);
    CharSummaryRecord again;
    bool              convertedAgain = false;
    if (!MissionCliSummaryUnpack(packed.Count(), packed.Ptr(), &again, &convertedAgain) || convertedAgain ||
        std::memcmp(record.word, again.word, sizeof(record.word)))
        __builtin_trap();
    return 0;
}
