// Composite models as the item client reaches them.
#pragma once
#include <cstdint>

#include "Engine/Model/MdlApi.h"

struct ItemData;

// The item's data changed (a dye, a new look): every composite showing it
// takes the new data.
//   The item client's CpsItemChanged.
void CompositeOnItemChanged(uint32_t itemId);

// A model item's dye: unless the item's colour is the identity, the model's
// blit-1 texture takes the colour's transform (through the slot's mask when
// it has one). False when the colour asks for it and the model has no such
// texture.
bool CompositeDyeModel(HModel model, const ItemData& data);
