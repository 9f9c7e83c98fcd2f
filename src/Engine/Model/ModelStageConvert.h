// The stage words of stored material data (the model file's stage table and
// the effect file's layers) as the graphics core takes them: texture
// operations, texture flags and texture-coordinate selectors.
#pragma once
#include <cstdint>

// A stored operation: below 13 through the conversion table, 13 or more 0.
uint32_t ModelConvertTexOp(uint32_t fileOp);
// The stored texture flag bits (u16 and the bit 0x10000) as a texture flag
// word; pairs set together and argument bits without an operation are dropped.
uint32_t ModelConvertTexFlags(uint32_t fileFlags);
// -1, -2 and -3 (none and the generated coordinates) and 0 upwards stay; a
// more negative selector has no meaning and makes the data unusable.
inline bool ModelTexArrayIsValid(int32_t texArray) {
    return texArray >= -3;
}
