// The texture slots a model's materials name by blit id, which composites
// paint into. Kept apart so that the constant tables can share the count
// without the model records.
#pragma once
#include <cstdint>

constexpr uint32_t MODEL_NUM_TEX_BLITIDS = 6;
