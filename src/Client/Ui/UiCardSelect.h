// The card carousel: a row of cards on a half-ellipse in front of a
// perspective camera. These are the carousel's geometry and its selection
// rules; the frame class draws and feeds them.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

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

// ---- The carousel's state: cards, springs, selection and input ----

enum UiCardSelectCardFlags : uint32_t {
    UI_CARD_FADE_STARTED = 0x1,
    UI_CARD_SELECTABLE   = 0x2,
    UI_CARD_LIT          = 0x4,
    UI_CARD_SELECTED     = 0x8,
    UI_CARD_VERTICAL     = 0x10,
    UI_CARD_SHOWN        = 0x20,
};

// Notifications to the parent.
constexpr uint32_t UI_CARD_NOTIFY_LIT          = 7;  // {by pointer, index}
constexpr uint32_t UI_CARD_NOTIFY_SELECTED     = 8;  // {activate, index}
constexpr uint32_t UI_CARD_NOTIFY_NOT_SELECTABLE = 9;  // index
// Sound files.
constexpr uint32_t UI_CARD_SOUND_LIT    = 175324;
constexpr uint32_t UI_CARD_SOUND_FLIP   = 175326;
constexpr uint32_t UI_CARD_SOUND_SELECT = 175330;
// Key actions: two step backward, two forward.
constexpr uint32_t UI_CARD_KEY_FIRST = 28;
constexpr uint32_t UI_CARD_KEY_LAST  = 31;

struct UiCardSelectNote {
    uint32_t id;
    uint32_t value;  // by pointer or activate; unused for 9
    uint32_t index;
};

struct UiCardSelectCard {
    uint32_t          flags = 0;
    uintptr_t         material = 0;
    SmoothDamp        scale{0.1f, 1, 1, 0};
    float             shimmer = 0;
    UiCardSelectFrame frame{};
    TArray<char16_t>  caption{128};  // coded text, then the decoded text once it arrives
    int32_t           decodedStart = -1;
    uint32_t          captionVersion = 0;  // counts the caption's changes, for its layout
};
// Its only owning member is a TArray, which moves as bytes.
template <>
struct TArrayRelocatable<UiCardSelectCard> : std::true_type {};

struct UiCardSelectState {
    UiCardSelectParams        params{};
    UiCardSelectView          view;
    float                     viewW = 1, viewH = 1;  // pixels, as last laid out
    Rect                      face{};  // the card face: outer rectangle x 0.875
    TArray<UiCardSelectCard>  cards{64};
    TArray<SmoothDamp>        fadeIn{16};
    int32_t                   selected = -1;
    SmoothDamp                scroll{0.5f, 0, 0, 0};
    uint32_t                  introState = 0;
    float                     introClock = 0;
    float                     pointerX = 0, pointerY = 0;
    bool                      drag = false;
    bool                      mouseFocus = false;
    // What the frame sends and plays after each call, in order.
    TArray<UiCardSelectNote>  notes;
    TArray<uint32_t>          sounds;
};

void UiCardSelectInit(UiCardSelectState* s, const UiCardSelectParams& params);
void UiCardSelectLayout(UiCardSelectState* s, float w, float h);
void UiCardSelectAddCard(UiCardSelectState* s, bool selectable, uintptr_t material);  // message 85
void UiCardSelectRemoveAll(UiCardSelectState* s);                                     // message 86, destroy
void UiCardSelectSetSelectable(UiCardSelectState* s, uint32_t index, bool selectable); // messages 87, 88
void UiCardSelectSetSelection(UiCardSelectState* s, int32_t index);                   // message 92
void UiCardSelectRestartIntro(UiCardSelectState* s);                                  // message 91
void UiCardSelectChoose(UiCardSelectState* s, uint32_t index, bool activate);
void UiCardSelectUpdate(UiCardSelectState* s, float elapsed);                         // message 81
void UiCardSelectPress(UiCardSelectState* s, bool doublePress);                       // message 36
void UiCardSelectKey(UiCardSelectState* s, uint32_t action);                          // message 32
// Message 94: the coded caption (flags bit 0: vertical); the owner asks the
// frame system to decode it with the index as request code.
void UiCardSelectSetCaption(UiCardSelectState* s, uint32_t index, uint32_t flags, const char16_t coded[]);
// Message 76 (language changed): every card drops its decoded caption; the
// indices of the cards whose coded captions the owner asks to decode again.
void UiCardSelectDropDecodedCaptions(UiCardSelectState* s, TArray<uint32_t>* decodeAgain);
// Message 58: false (and nothing changes) when the card it names is gone.
bool UiCardSelectCaptionDecoded(UiCardSelectState* s, uint32_t index, const char16_t text[]);
// The cards of all carousels; the shared glow model lives while this is above 0.
uint32_t UiCardSelectLiveCards();

// ---- The gamepad cursor's questions (points -1 to 1 across the frame) ----

// Where a point lands on the view; false when it is not in front of the eye.
bool UiCardSelectProject(const UiCardSelectView& view, const Vec3& point, float* x, float* y);
// Where card index's centre on the path lands, placed as the scroll stands
// now (its growth and the face's depth leave it where it is); false when the
// card is out of view.
bool UiCardSelectCardCentre(const UiCardSelectState& s, uint32_t index, float* x, float* y);
// Message 19: of the cards between 0.1 and 0.9 along the path, the one whose
// centre is nearest the point in x, with its centre; -1 when there is none.
int32_t UiCardSelectNearestCard(const UiCardSelectState& s, float x, float* cx, float* cy);
// Message 20: of the cards between 0.1 and 0.9 along the path whose face is
// not under the point, the one whose centre lies beyond the point along
// (dx, dy) and nearest it in pixels, with its centre; -1 when there is none.
int32_t UiCardSelectCardToward(const UiCardSelectState& s, float x, float y, float dx, float dy, float* cx,
                               float* cy);
// The frame's answers to messages 19 and 20 (the latter moves the cursor).
void UiCardSelectAnswerAnchor(const UiCardSelectState& s, uintptr_t wparam, uintptr_t lparam);
void UiCardSelectAnswerDirection(FrameId frame, const UiCardSelectState& s, uintptr_t wparam, uintptr_t lparam);
// What every carousel frame sets at its creation for the gamepad cursor.
void UiCardSelectGamepadSetup(FrameId frame);

// ---- The carousel as a control of its own (the creation pages' cards) ----

// Control messages.
enum : uint32_t {
    UI_CARD_SELECT_MSG_ADD      = 85,  // UiCardSelectAddRecord
    UI_CARD_SELECT_MSG_CLEAR    = 86,
    UI_CARD_SELECT_MSG_INDEX    = 89,  // out int32: the selected index (-1: none)
    UI_CARD_SELECT_MSG_INTRO    = 91,
    UI_CARD_SELECT_MSG_SELECT   = 92,  // card index or -1, without a notification
    UI_CARD_SELECT_MSG_MATERIAL = 93,  // UiCardSelectMaterialRecord
    UI_CARD_SELECT_MSG_CAPTION  = 94,  // UiCardSelectCaptionRecord
};
// The material of a card is the control's from then on: it closes it when
// the card goes or another replaces it.
struct UiCardSelectAddRecord {
    int32_t   selectable;
    uintptr_t material;
    float     left, top, right, bottom;  // texture rectangle
};
struct UiCardSelectMaterialRecord {
    uint32_t  index;
    uintptr_t material;
};
struct UiCardSelectCaptionRecord {
    uint32_t        index;
    uint32_t        flags;
    uintptr_t       unused;
    const char16_t* coded;
};
// Create parameter: a UiCardSelectParams*, copied.
int32_t UiCardSelectProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The point of the window (frame units) under the middle of card index's
// face as last placed, for pointing at it; false when the card is not shown.
bool UiCardSelectCardPoint(FrameId carousel, uint32_t index, float* x, float* y);
