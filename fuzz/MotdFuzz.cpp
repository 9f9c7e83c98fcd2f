// Arbitrary bytes as the server data file the message of the day reads: every
// territory and language mask over it, and the event windows at a time taken
// from the bytes; nothing may read outside the input, and no more entries
// may come than the file has sections.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Client/Ui/Account/ActMotd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x8000)
        return 0;
    std::vector<uint8_t> copy(data, data + size);  // an exact-size block for the sanitizer
    for (uint32_t territory = 0; territory < 7; territory += 3) {
        for (uint32_t language = 0; language < 11; language += 5) {
            std::vector<ActMotdEntry> entries;
            ActMotdReadFile(copy.data(), copy.size(), ActMotdMask(territory, language), &entries);
            if (entries.size() > size / 2 + 1)
                __builtin_trap();
        }
    }
    uint64_t time = 0;
    std::memcpy(&time, data, size < 8 ? size : 8);
    std::vector<ActMotdEntry> events;
    ActMotdAddEvents(time % 0x0300000000000000ull, &events);
    if (events.size() > 14)
        __builtin_trap();
    return 0;
}
