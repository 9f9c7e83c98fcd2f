/*
 * Hands out the compiled-in byte table with its size, first character 33 and 18 x 21 cell.
 */
#include "Engine/Gr/Fnt/Fnt.h"

namespace {

#include "Engine/Gr/Fnt/FntBuiltin.inc"

}  // namespace

void FntBuiltinRange(uint16_t* first, const uint8_t** data, uint32_t* bytes, Coord2u* cell) {
    *first = 33;
    *data  = kFntBuiltin;
    *bytes = uint32_t(sizeof(kFntBuiltin));
    *cell  = {18, 21};
}
