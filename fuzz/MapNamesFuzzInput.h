// Inputs of the map elements that take a dependency name list: byte 0 gives
// the number of names (below 64), byte 1 the one left empty (or none), and
// the rest is the element's chunk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct MapNamesFuzzInput {
    std::u16string names;  // NUL-terminated names, an empty one last
    const uint8_t* chunk = nullptr;
    uint32_t       size  = 0;
};

inline bool MapNamesFuzzSplit(const uint8_t* data, size_t size, MapNamesFuzzInput* in) {
    if (size < 2 || size > (1u << 20))
        return false;
    const uint32_t count = data[0] % 64, empty = data[1];
    for (uint32_t i = 0; i < count; ++i) {
        if (i != empty) {
            in->names += u"n";
            in->names += char16_t(u'A' + i);
        }
        in->names += u'\0';
    }
    in->names += u'\0';
    in->size  = uint32_t(size - 2);
    in->chunk = in->size ? data + 2 : nullptr;
    return true;
}
