// Arbitrary archive file 11 bytes through the resume record's reader: what it
// accepts encodes to the same 73 bytes.
#include <cstdint>
#include <cstring>

#include "Client/Mission/Cli/MsCliApi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096 || size < 69)
        return 0;
    // The build and the time the record names are those of the reader.
    uint32_t build, minutes;
    std::memcpy(&build, data + 1, 4);
    std::memcpy(&minutes, data + 65, 4);
    MissionCliResumeRecord record;
    if (!MissionCliResumeDecode(uint32_t(size), data, build, minutes + (data[0] & 7), &record))
        return 0;
    uint8_t again[MISSION_RESUME_BYTES];
    MissionCliResumeEncode(record, again);
    if (size != MISSION_RESUME_BYTES || std::memcmp(again, data, MISSION_RESUME_BYTES))
        __builtin_trap();
    return 0;
}
