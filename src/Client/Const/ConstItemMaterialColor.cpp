/*
 * Finds the colour entry of a dye on a material.
 */
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Client/Const/ConstItem.h"

namespace {
#include "Client/Const/Data/ConstItemMaterialColor.inc"
static_assert(std::size(s_materialColor) == ITEM_MATERIALS && std::size(s_materialColor[0]) == ITEM_COLORS);
}  // namespace

const uint8_t* ConstItemGetMaterialColor(uint32_t color, uint32_t material) {
    ASSERTMSG(color < ITEM_COLORS, "color < ITEM_COLORS");
    ASSERTMSG(material < ITEM_MATERIALS, "material < ITEM_MATERIALS");
    // The table goes by material first and colour second, the reverse of the argument order;
    // swapped, colour 13 on material 49 would read outside it.
    return s_materialColor[material][color];
}
