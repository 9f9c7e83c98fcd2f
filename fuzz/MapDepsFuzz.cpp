// Arbitrary bytes as a map element's dependency chunk: the read keeps the
// list as it was or appends whole names of 1 to 259 characters, each with
// its terminator; the names written again read back the same.
#include <cstdint>
#include <cstdlib>

#include "Engine/Map/MapDepend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    TArray<char16_t> names;
    names.Add(u'k');
    names.Add(0);
    const bool ok = MapPathRead(uint32_t(size), size ? data : nullptr, &names);
    if (names.Count() < 2 || names[0] != u'k' || names[1] != 0)
        abort();
    if (!ok) {
        if (names.Count() != 2)
            abort();
        return 0;
    }
    uint32_t length = 0;
    for (uint32_t i = 2; i < names.Count(); ++i) {
        if (names[i]) {
            ++length;
        } else {
            if (!length || length > MAP_PATH_NAME_MAX)
                abort();
            length = 0;
        }
    }
    if (length)
        abort();  // the last name lacks its terminator
    TArray<char16_t> list;
    list.Add(names.Ptr() + 2, names.Count() - 2);
    list.Add(0);
    TArray<uint8_t> written;
    MapPathWrite(list.Ptr(), &written);
    TArray<char16_t> again;
    if (!MapPathRead(written.Count(), written.Ptr(), &again) || again.Count() != names.Count() - 2)
        abort();
    for (uint32_t i = 0; i < again.Count(); ++i)
        if (again[i] != names[i + 2])
            abort();
    return 0;
}
