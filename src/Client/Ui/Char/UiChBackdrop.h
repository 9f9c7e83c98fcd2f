// The card selector's backdrop: a band over the frame's full width between
// y = H - 256 and H (frame y grows upward: along its top), cut into three
// quads so that the art's left part shows at the left, one column of it
// stretches across the middle, and the right part mirrors the left.
#pragma once
#include <cstdint>

constexpr uint32_t UI_CH_BACKDROP_ART      = 200570;
constexpr uint32_t UI_CH_BACKDROP_VERTICES = 8;
constexpr uint32_t UI_CH_BACKDROP_INDICES  = 18;
constexpr float    UI_CH_BACKDROP_HEIGHT   = 256;

struct UiChBackdropVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(UiChBackdropVertex) == 20);

void UiChBackdropMesh(float width, float height, UiChBackdropVertex vertices[UI_CH_BACKDROP_VERTICES],
                      uint16_t indices[UI_CH_BACKDROP_INDICES]);
