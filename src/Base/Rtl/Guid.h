// GUIDs in their text form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
#pragma once
#include <cstdint>

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t  data4[8];
};
static_assert(sizeof(Guid) == 16);

// Reads 32 hexadecimal digits (optional "0x", dashes skipped); false and an
// all-zero GUID otherwise.
bool GuidFromString(Guid* guid, const char text[]);
// Upper-case text form, cut to the capacity and always terminated.
void GuidToString(const Guid& guid, char16_t dest[], unsigned chars);
