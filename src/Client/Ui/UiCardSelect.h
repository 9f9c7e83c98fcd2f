// The card carousel: a row of cards on a half-ellipse in front of a
// perspective camera. These are the carousel's geometry and its selection
// rules; the frame class draws and feeds them.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

// The frame's create parameter, six 32-bit words.
struct UiCardSelectParams {
    float    cardWidth;
    float    cardHeight;
    float    pathNear;
    float    pathFar;
    float    textScale;
    uint32_t visibleCards;  // at least 2
};
static_assert(sizeof(UiCardSelectParams) == 24);

constexpr float    UI_CARD_SELECT_EYE_Z       = -1.3032253f;
constexpr float    UI_CARD_SELECT_WIDE_FOV    = 1.308997f;  // 75 degrees
constexpr float    UI_CARD_SELECT_HIT_TOLERANCE = 0.01f;
constexpr float    UI_CARD_SELECT_FACE_SCALE  = 0.875f;
constexpr float    UI_CARD_SELECT_FACE_DEPTH  = -0.005f;
constexpr uint32_t UI_CARD_SELECT_GLOW_SIZE   = 32;

struct UiCardSelectView {
    TArray<Vec3> path;  // visibleCards - 1 points
    float        spread;
    float        fov;
    float        aspect;  // W / H, 1 when either is 0
};

// The path and camera for a view of w x h pixels.
void UiCardSelectBuildView(const UiCardSelectParams& params, float w, float h, UiCardSelectView* view);

// Card i's position along the path (0 to 1 while it is in view).
float UiCardSelectCardT(uint32_t cardCount, uint32_t visibleCards, int64_t index, float scroll);
inline bool UiCardSelectInView(float t) {
    return t >= 0.0f && t <= 1.0f;
}
// The point and tangent at t on the uniform Catmull-Rom curve through the path.
void UiCardSelectPathAt(const TArray<Vec3>& path, float t, Vec3* position, Vec3* tangent);

// A card's placement: its axes already scaled, face normal along z.
struct UiCardSelectFrame {
    Vec3 origin, x, y, z;
};
// Lies flat at fade-in 0 and stands upright at 1.
void UiCardSelectPlace(const Vec3& position, const Vec3& tangent, float fadeIn, float scale, UiCardSelectFrame* frame);

// The pointer's ray for a pointer at (x, y) in the frame's -1 to 1 range.
void UiCardSelectPointerRay(const UiCardSelectView& view, float x, float y, Vec3* origin, Vec3* direction);
// Whether the ray meets the face rectangle (left, top, right, bottom in card
// units at the face's depth); the tolerance widens the face by that much per
// unit of distance along the ray.
bool UiCardSelectHitFace(const UiCardSelectFrame& frame, const Rect& face, const Vec3& origin,
                         const Vec3& direction, float tolerance);

// The scroll spring's offset and target kept within the row's range.
void UiCardSelectClampScroll(SmoothDamp* scroll, uint32_t cardCount, uint32_t visibleCards);
// Scrolling while the pointer rests near an edge of the view.
void UiCardSelectEdgeScroll(SmoothDamp* scroll, float pointerX, uint32_t visibleCards, float elapsed);
void UiCardSelectWheel(SmoothDamp* scroll, float delta, uint32_t visibleCards);
bool UiCardSelectScrollSettled(const SmoothDamp& scroll);
// The target that brings card k into view, from the current offset.
void UiCardSelectScrollIntoView(SmoothDamp* scroll, uint32_t cardCount, uint32_t visibleCards, int32_t selected);

// The card a key step reaches from the selection (-1: none), or -1 when no
// card is selectable. selectable holds one byte per card.
int32_t UiCardSelectStep(int32_t selected, int32_t direction, uint32_t cardCount, const uint8_t selectable[]);

// The shared glow texture's texel (ARGB) at column j, row i.
uint32_t UiCardSelectGlowTexel(uint32_t column, uint32_t row);
