/*
 * Parses GUID text through a sixteen-byte buffer into the struct's fields, and prints the fields
 * back in the same digit order.
 */
#include "Base/Rtl/Guid.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"

bool GuidFromString(Guid* guid, const char text[]) {
    ASSERT(guid);
    ASSERT(text);
    *guid = {};
    uint8_t b[16];
    const char* cursor = text;
    if (!StrHexToBytes(&cursor, sizeof(b), b, "-"))
        return false;
    // The first three fields read as big-endian numbers, the last eight bytes as they stand.
    guid->data1 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    // Text starting 00112233-4455 leaves 0x44 and 0x55 in b[4] and b[5], which make data2 0x4455.
    guid->data2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
    guid->data3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
    for (int i = 0; i < 8; ++i)
        guid->data4[i] = b[8 + i];
    return true;
}

void GuidToString(const Guid& guid, char16_t dest[], unsigned chars) {
    ASSERT(dest);
    ASSERT(chars);
    const uint8_t* d = guid.data4;
    // The widths pad with zeros, so the full text is 36 characters and needs a capacity of 37.
    StrPrintf(dest, chars, u"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.data1,
              guid.data2, guid.data3, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
}
