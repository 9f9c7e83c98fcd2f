// The card selector's backdrop band.
#include "Client/Ui/Char/UiChBackdrop.h"

namespace {

// The art's left part is 502 pixels wide, of a 1024 x 512 texture.
constexpr float SIDE_WIDTH = 502;
constexpr float FULL_WIDTH = 1004;
constexpr float SIDE_U     = 0.98046875f;
constexpr float EDGE_U     = 1.0f / 1024;
constexpr float BOTTOM_V   = 1.0f / 512;
constexpr float TOP_V      = 0.998046875f;

// Vertices come in pairs, one pair per column edge, so neighbouring quads share two: the middle
// quad reuses 2 and 3 from the left one and 4 and 5 from the right.
constexpr uint16_t kIndices[UI_CH_BACKDROP_INDICES] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};

}  // namespace

void UiChBackdropMesh(float width, float height, UiChBackdropVertex vertices[UI_CH_BACKDROP_VERTICES],
                      uint16_t indices[UI_CH_BACKDROP_INDICES]) {
    float x1 = SIDE_WIDTH, x2 = width - SIDE_WIDTH, u = SIDE_U;
    // Below 1004 the two sides would overlap, so both end at the centre and the middle quad has no
    // width: at 800, x1 = x2 = 400 and u is about 0.797. At 1200 the middle spans 502 to 698.
    if (width < FULL_WIDTH) {
        x1 = x2 = width / 2;
        u  = width / FULL_WIDTH;
    }
    const float top = height - UI_CH_BACKDROP_HEIGHT;
    const float xs[4] = {0, x1, x2, width};
    const float us[4] = {EDGE_U, u, u, 0};
    for (uint32_t k = 0; k < 4; ++k) {
        vertices[2 * k]     = {xs[k], height, 0, us[k], BOTTOM_V};
        vertices[2 * k + 1] = {xs[k], top, 0, us[k], TOP_V};
    }
    for (uint32_t i = 0; i < UI_CH_BACKDROP_INDICES; ++i)
        indices[i] = kIndices[i];
}
