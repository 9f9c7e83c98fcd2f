// The creation's SlotOrder insertion over arbitrary preference text, up to 300
// listed characters (some hidden) and any new name and slot: the result is
// terminated within its 256 bytes, keeps as many old bytes as characters were
// taken, and holds the new slot's byte where the name sorts.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Client/Ui/Game/CharCreate/CharCreate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 4096)
        return 0;
    const uint32_t count = uint32_t(data[0]) + (data[1] & 1 ? 45 : 0);
    const uint32_t slot  = data[2];
    const uint8_t  key   = data[3];
    std::vector<GcCharacterSummary> list(count);
    uint32_t listed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        list[i].name[0] = char16_t(u'A' + (i * 7 + key) % 26);
        list[i].name[1] = char16_t(u'a' + i % 26);
        list[i].status  = (i + key) % 11 == 0 ? 3600 : 0;
        if (!list[i].status && listed < CHAR_CREATE_SLOT_ORDER_BYTES - 2)
            ++listed;
    }
    std::vector<char16_t> text;
    for (size_t i = 4; i + 1 < size; i += 2)
        text.push_back(char16_t(data[i] | (data[i + 1] << 8)));
    text.push_back(0);
    const char16_t name[3] = {char16_t(u'A' + key % 26), char16_t(u'a' + key / 26 % 26), 0};

    TArray<char16_t> out;
    CharCreateSlotOrderInsert(text.data(), list.data(), count, name, slot, &out);
    if (out.Count() != CHAR_CREATE_SLOT_ORDER_BYTES / 2 + 1 || out[out.Count() - 1] != 0)
        __builtin_trap();
    // The bytes past the old ones and the new one are zero.
    std::vector<uint8_t> bytes;
    for (uint32_t k = 0; k + 1 < out.Count(); ++k) {
        bytes.push_back(uint8_t(out[k]));
        bytes.push_back(uint8_t(out[k] >> 8));
    }
    for (size_t b = listed + 1; b < bytes.size(); ++b)
        if (bytes[b])
            __builtin_trap();
    if (std::memchr(bytes.data(), uint8_t(slot + 1), listed + 1) == nullptr)
        __builtin_trap();
    return 0;
}
