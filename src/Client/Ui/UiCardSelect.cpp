// The card carousel's geometry and selection rules.
#include "Client/Ui/UiCardSelect.h"

#include <cmath>

#include "Base/Os/OsFault.h"
#include "Base/Rtl/Assert.h"

namespace {

constexpr float PI_F = 3.14159265358979f;

Vec3 Add(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Scale(const Vec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged, which avoids a division by zero.
Vec3 Normalized(const Vec3& a) {
    const float length = std::sqrt(Dot(a, a));
    return length > 0 ? Scale(a, 1.0f / length) : a;
}

// Half the view's width at unit distance from the eye.
float HalfWidthPerUnit(const UiCardSelectView& view) {
    return std::tan(view.fov / 2);
}

}  // namespace

// Spread is the width the camera sees at z 0: the eye stands 1.3032253 in front of it, and
// 0.3836635 is half the reciprocal of that. The view is normally 2 wide there. If its height, 2 /
// aspect, is no more than 1.2 card heights, it is widened until the height is exactly that. With
// aspect 2 and card height 1, the height would be 1, so spread becomes 2.4.
void UiCardSelectBuildView(const UiCardSelectParams& params, float w, float h, UiCardSelectView* view) {
    ASSERTMSG(params.visibleCards >= 2, "m_params.visibleCards >= 2");
    view->aspect  = (w == 0 || h == 0) ? 1.0f : w / h;
    const float b = 1.2f * params.cardHeight;
    if (2 / view->aspect > b) {
        view->spread = 2;
        view->fov    = UI_CARD_SELECT_WIDE_FOV;
    } else {
        view->spread = view->aspect * b;
        view->fov    = 2 * std::atan(view->spread * 0.3836635f);
    }
    const uint32_t n = params.visibleCards - 1;
    // Half the path's width: the ends lie half a card beyond the view's edge as measured at z 0.
    const float    f = params.cardWidth / 2 + view->spread / 2;
    view->path.SetCount(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Two visible cards leave a single point, which sits at the middle.
        const float th = n > 1 ? PI_F * float(i) / float(n - 1) : PI_F / 2;
        // Runs from -f on the left to f on the right, with both ends at pathNear. Five visible
        // cards give four points, at 0, 60, 120 and 180 degrees, so x is -f, -f/2, f/2 and f. The
        // bulge in z is multiplied by f as well, so it deepens as the view widens.
        view->path[i]  = {-f * std::cos(th), 0, (params.pathFar - params.pathNear) * f * std::sin(th) + params.pathNear};
    }
}

// Centres the row on 0.5 with neighbours 1 / (visibleCards - 1) apart. Three cards with five
// visible and no scroll stand at 0.25, 0.5 and 0.75. A larger scroll moves every card toward the
// path's end.
float UiCardSelectCardT(uint32_t cardCount, uint32_t visibleCards, int64_t index, float scroll) {
    const float span = float(visibleCards - 1);
    return 0.5f - 0.5f * (float(cardCount) - 1) / span + float(index) / span + scroll;
}

// Finds the segment that holds t and blends its two points with one neighbour on either side.
// Callers must check UiCardSelectInView first, because t outside 0 to 1 asserts.
void UiCardSelectPathAt(const TArray<Vec3>& path, float t, Vec3* position, Vec3* tangent) {
    const uint32_t count = path.Count();
    ASSERTMSG(t >= 0.0f && t <= 1.0f, "t >= 0.0f && t <= 1.0f");
    const float    s  = t * float(count - 1);
    const uint32_t i0 = uint32_t(std::floor(s));
    const uint32_t i1 = uint32_t(std::ceil(s));
    ASSERTMSG(i0 < count, "i0 < count");
    ASSERTMSG(i1 < count, "i1 < count");
    // At either end of the path the missing neighbour is replaced by the end point itself.
    const Vec3& p0 = path[i0 ? i0 - 1 : 0];
    const Vec3& p1 = path[i0];
    const Vec3& p2 = path[i1];
    const Vec3& p3 = path[i1 + 1 < count ? i1 + 1 : count - 1];
    const float u  = s - float(i0);
    const float u2 = u * u, u3 = u2 * u;
    // Uniform Catmull-Rom basis and its derivative.
    const float w0 = 0.5f * (-u3 + 2 * u2 - u), w1 = 0.5f * (3 * u3 - 5 * u2 + 2);
    const float w2 = 0.5f * (-3 * u3 + 4 * u2 + u), w3 = 0.5f * (u3 - u2);
    *position = Add(Add(Scale(p0, w0), Scale(p1, w1)), Add(Scale(p2, w2), Scale(p3, w3)));
    const float d0 = 0.5f * (-3 * u2 + 4 * u - 1), d1 = 0.5f * (9 * u2 - 10 * u);
    const float d2 = 0.5f * (-9 * u2 + 8 * u + 1), d3 = 0.5f * (3 * u2 - 2 * u);
    *tangent = Add(Add(Scale(p0, d0), Scale(p1, d1)), Add(Scale(p2, d2), Scale(p3, d3)));
}

void UiCardSelectPlace(const Vec3& position, const Vec3& tangent, float fadeIn, float scale, UiCardSelectFrame* frame) {
    // A path of one point has a zero tangent; the card then faces straight ahead along the x axis.
    Vec3 t = Dot(tangent, tangent) < 1e-8f ? Vec3{1, 0, 0} : Normalized(tangent);
    // For a tangent along +x, b is +z, away from the eye, and n is +y, up.
    const Vec3 b = Normalized(Cross(t, Vec3{0, 1, 0}));
    const Vec3 n = Cross(b, t);
    // Turned about its own x axis: flat at fade-in 0, upright at 1.
    const float a = (fadeIn - 1) * PI_F / 2;
    const float c = std::cos(a), s = std::sin(a);
    frame->origin = position;
    frame->x      = Scale(t, scale);
    frame->y      = Scale(Add(Scale(n, c), Scale(b, s)), scale);
    frame->z      = Scale(Sub(Scale(b, c), Scale(n, s)), scale);
}

void UiCardSelectPointerRay(const UiCardSelectView& view, float x, float y, Vec3* origin, Vec3* direction) {
    // The field of view is horizontal, so x of 1 or -1 meets the view's edge directly while y must
    // be divided by the aspect.
    const float hw = HalfWidthPerUnit(view);
    *origin        = {0, 0, UI_CARD_SELECT_EYE_Z};
    *direction     = Normalized(Vec3{x * hw, y * hw / view.aspect, 1});
}

bool UiCardSelectHitFace(const UiCardSelectFrame& frame, const Rect& face, const Vec3& origin,
                         const Vec3& direction, float tolerance) {
    // The face's plane in world space: origin + depth along z.
    const Vec3  normal = Cross(frame.x, frame.y);
    const Vec3  centre = Add(frame.origin, Scale(frame.z, UI_CARD_SELECT_FACE_DEPTH));
    // The normal is not of unit length, but its length cancels in the division for dist. A value
    // near 0 means the ray runs along the face and never meets it.
    const float denom  = Dot(normal, direction);
    if (std::fabs(denom) < 1e-12f)
        return false;
    const float dist = Dot(normal, Sub(centre, origin)) / denom;
    // The plane is crossed behind the ray's origin.
    if (dist < 0)
        return false;
    const Vec3  d      = Sub(Add(origin, Scale(direction, dist)), centre);
    // Dividing by the squared axis length takes the card's scale out again, leaving card units. At
    // scale 1.2, a point 0.6 along x gives 0.6 x 1.2 / 1.44 = 0.5.
    const float lx     = Dot(d, frame.x) / Dot(frame.x, frame.x);
    const float ly     = Dot(d, frame.y) / Dot(frame.y, frame.y);
    // Slack is a world distance that grows with the distance to the face; sx and sy turn it into
    // card units.
    const float slack  = tolerance * dist * std::sqrt(Dot(direction, direction));
    const float sx     = slack / std::sqrt(Dot(frame.x, frame.x));
    const float sy     = slack / std::sqrt(Dot(frame.y, frame.y));
    // Sorting the edges makes the test independent of which corner the rectangle names first.
    const float left   = std::fmin(face.x0, face.x1), right = std::fmax(face.x0, face.x1);
    const float bottom = std::fmin(face.y0, face.y1), top = std::fmax(face.y0, face.y1);
    return lx >= left - sx && lx <= right + sx && ly >= bottom - sy && ly <= top + sy;
}

// The limit l lets the first or last card come to one and a half card steps from its end of the
// path. Ten cards with five visible give l = (4.5 - 0.5) / 4 = 1, which puts card 0 at 0.375 when
// the scroll is 1.
void UiCardSelectClampScroll(SmoothDamp* scroll, uint32_t cardCount, uint32_t visibleCards) {
    const float v = float(visibleCards);
    const float l = (0.5f * (float(cardCount) - 1) - (0.5f * v - 2)) / (v - 1);
    // A row this short has nothing to scroll and stays centred.
    if (l < 0 || int64_t(cardCount) <= int64_t(visibleCards) - 2) {
        scroll->current = scroll->target = 0;
    } else if (scroll->current > l) {
        // The target is set along with the offset, or the spring would pull the row out of range
        // again. Only the offset is tested, so a target beyond the limit stands until the offset
        // crosses it.
        scroll->current = scroll->target = l;
    } else if (scroll->current < -l) {
        scroll->current = scroll->target = -l;
    }
}

bool UiCardSelectScrollSettled(const SmoothDamp& scroll) {
    return std::fabs(scroll.current - scroll.target) < 0.001f;
}

// Waits for a running spring to settle, so it does not cut short a scroll toward a selected card.
// Moving offset and target together keeps the spring settled, and the scroll can go on at the next
// update.
void UiCardSelectEdgeScroll(SmoothDamp* scroll, float pointerX, uint32_t visibleCards, float elapsed) {
    if (!UiCardSelectScrollSettled(*scroll))
        return;
    const float rate = 8.0f / float(visibleCards) * elapsed;
    if (pointerX < -0.75f) {
        // Speed grows with the square of the distance into the edge zone: g is 0.5 at -0.875 and 1
        // at -1. With five visible cards, the full rate at -1 is 8 / 5 = 1.6 path lengths per unit
        // of elapsed.
        const float g   = (-0.75f - pointerX) * 4;
        scroll->current = scroll->target = scroll->current + g * g * rate;
    } else if (pointerX > 0.75f) {
        const float g   = (pointerX - 0.75f) * 4;
        scroll->current = scroll->target = scroll->current - g * g * rate;
    }
}

void UiCardSelectWheel(SmoothDamp* scroll, float delta, uint32_t visibleCards) {
    if (!UiCardSelectScrollSettled(*scroll))
        return;
    // A delta of 120 with five visible cards moves the row by about -0.32. The result is not
    // limited here; UiCardSelectUpdate clamps it.
    scroll->current = scroll->target = scroll->current + delta * (-0.013333334f / float(visibleCards));
}

// Uses the cards now in view as landing places and sets only the target, so the spring carries the
// row there. For ten cards, five visible and scroll 0, the first card in view is 3, at 0.125.
// Choosing card 8, at 1.375, sends it to the place of card 5, at 0.625, for a target of -0.75.
void UiCardSelectScrollIntoView(SmoothDamp* scroll, uint32_t cardCount, uint32_t visibleCards, int32_t selected) {
    if (selected < 0)
        return;
    int64_t first = -1;
    for (uint32_t i = 0; i < cardCount; ++i) {
        if (UiCardSelectInView(UiCardSelectCardT(cardCount, visibleCards, i, scroll->current))) {
            first = i;
            break;
        }
    }
    // No card is in view, as with an empty row, so there is no place to aim for.
    if (first < 0)
        return;
    const float tk = UiCardSelectCardT(cardCount, visibleCards, selected, scroll->current);
    if (tk > 0.9f) {
        const float tEnd = UiCardSelectCardT(cardCount, visibleCards, first + visibleCards - 3, scroll->current);
        scroll->target   = scroll->current - (tk - tEnd);
    } else if (tk < 0.1f) {
        const float tStart = UiCardSelectCardT(cardCount, visibleCards, first + 1, scroll->current);
        scroll->target     = scroll->current - (tk - tStart);
    }
}

int32_t UiCardSelectStep(int32_t selected, int32_t direction, uint32_t cardCount, const uint8_t selectable[]) {
    ASSERTMSG(direction == 1 || direction == -1, "direction == 1 || direction == -1");
    if (!cardCount)
        return -1;
    // The index at which a step in this direction jumps to the other end. An absent selection
    // starts here, so a first step forward reaches card 0 and a first step backward the last card.
    const int32_t wrap  = direction < 0 ? 0 : int32_t(cardCount) - 1;
    const int32_t other = direction < 0 ? int32_t(cardCount) - 1 : 0;
    int32_t       at    = (selected < 0 || uint32_t(selected) >= cardCount) ? wrap : selected;
    // A full circle ends on the starting card, so a selection that is the only selectable card is
    // returned again.
    for (uint32_t k = 0; k < cardCount; ++k) {
        at = at == wrap ? other : at + direction;
        if (selectable[at])
            return at;
    }
    return -1;
}

uint32_t UiCardSelectGlowTexel(uint32_t column, uint32_t row) {
    const float x = 2 * (float(column) / UI_CARD_SELECT_GLOW_SIZE - 0.5f);
    const float y = 2 * (float(row) / UI_CARD_SELECT_GLOW_SIZE - 0.5f);
    // Brightness falls from the centre at texel (16, 16) to black at radius 1 and beyond, with
    // alpha always full. Column 24, row 16 gives x = 0.5, m = 0.5 and grey 200 x 0.25 = 50.
    float       m = 1 - std::sqrt(x * x + y * y);
    if (m < 0)
        m = 0;
    const uint32_t grey = uint32_t(std::floor(200 * m * m));
    return 0xFF000000u | grey << 16 | grey << 8 | grey;
}

// ---- State ----

namespace {

uint32_t s_cardCount;

// Only queues the notification; the owner of the state sends what has gathered in notes.
void Notify(UiCardSelectState* s, uint32_t id, uint32_t value, uint32_t index) {
    s->notes.Add(UiCardSelectNote{id, value, index});
}

float CardT(const UiCardSelectState& s, int64_t index) {
    return UiCardSelectCardT(s.cards.Count(), s.params.visibleCards, index, s.scroll.current);
}

bool PointerHits(const UiCardSelectState& s, const UiCardSelectCard& card) {
    Vec3 origin, direction;
    UiCardSelectPointerRay(s.view, s.pointerX, s.pointerY, &origin, &direction);
    return UiCardSelectHitFace(card.frame, s.face, origin, direction, UI_CARD_SELECT_HIT_TOLERANCE);
}

// Computes a placement without storing it, so that const queries can use it too. The card must be
// in view, since UiCardSelectPathAt asserts on its t.
UiCardSelectFrame Placed(const UiCardSelectState& s, uint32_t i) {
    Vec3 position, tangent;
    UiCardSelectPathAt(s.view.path, CardT(s, i), &position, &tangent);
    UiCardSelectFrame frame;
    UiCardSelectPlace(position, tangent, s.fadeIn[i].current, s.cards[i].scale.current, &frame);
    return frame;
}

void PlaceCard(UiCardSelectState* s, uint32_t i) {
    s->cards[i].frame = Placed(*s, i);
}

// The gamepad cursor only goes to cards well inside the view.
bool InCursorRange(const UiCardSelectState& s, uint32_t i) {
    const float t = CardT(s, i);
    return t >= 0.1f && t <= 0.9f;
}

void ReleaseCard() {
    ASSERTMSG(s_cardCount, "s_cardCount");
    --s_cardCount;
}

}  // namespace

uint32_t UiCardSelectLiveCards() {
    return s_cardCount;
}

void UiCardSelectInit(UiCardSelectState* s, const UiCardSelectParams& params) {
    s->params            = params;
    const float halfW    = params.cardWidth / 2 * UI_CARD_SELECT_FACE_SCALE;
    const float halfH    = params.cardHeight / 2 * UI_CARD_SELECT_FACE_SCALE;
    s->face              = {-halfW, -halfH, halfW, halfH};
    UiCardSelectBuildView(params, 1, 1, &s->view);
}

void UiCardSelectLayout(UiCardSelectState* s, float w, float h) {
    UiCardSelectBuildView(s->params, w, h, &s->view);
    s->viewW = w;
    s->viewH = h;
}

void UiCardSelectAddCard(UiCardSelectState* s, bool selectable, uintptr_t material) {
    UiCardSelectCard card;
    card.flags    = selectable ? uint32_t(UI_CARD_SELECTABLE) : 0u;
    card.material = material;
    s->cards.Add(std::move(card));
    // fadeIn runs parallel to cards and shares its indices, so both arrays must grow and clear
    // together.
    s->fadeIn.Add(SmoothDamp{0.2f, 0, 1, 0});
    ++s_cardCount;
}

// Drops the material values without closing them, and leaves the scroll where it was.
void UiCardSelectRemoveAll(UiCardSelectState* s) {
    for (uint32_t i = 0; i < s->cards.Count(); ++i)
        ReleaseCard();
    s->cards.Clear();
    s->fadeIn.Clear();
    s->selected = -1;
}

void UiCardSelectSetSelectable(UiCardSelectState* s, uint32_t index, bool selectable) {
    UiCardSelectCard& card = s->cards[index];
    ++card.captionVersion;  // its colour follows
    if (selectable) {
        card.flags |= UI_CARD_SELECTABLE;
        return;
    }
    card.flags &= ~UI_CARD_SELECTABLE;
    // Losing selectability moves the selection on to the next selectable card and notifies the
    // parent. This card's flag is already cleared, so the search cannot return to it; if no other
    // card qualifies, the selection stays.
    if (s->selected != int32_t(index))
        return;
    TArray<uint8_t> selectableCards;
    for (const UiCardSelectCard& c : s->cards)
        selectableCards.Add(uint8_t((c.flags & UI_CARD_SELECTABLE) != 0));
    const int32_t next = UiCardSelectStep(int32_t(index), 1, s->cards.Count(), selectableCards.Ptr());
    if (next >= 0)
        UiCardSelectChoose(s, uint32_t(next), false);
}

// An index outside the row clears the selection. The flags are rewritten for the whole row, so at
// most one card carries UI_CARD_SELECTED. Nothing is notified and no sound is queued.
void UiCardSelectSetSelection(UiCardSelectState* s, int32_t index) {
    s->selected = index >= 0 && uint32_t(index) < s->cards.Count() ? index : -1;
    for (uint32_t i = 0; i < s->cards.Count(); ++i) {
        if (int32_t(i) == s->selected)
            s->cards[i].flags |= UI_CARD_SELECTED;
        else
            s->cards[i].flags &= ~UI_CARD_SELECTED;
    }
    UiCardSelectScrollIntoView(&s->scroll, s->cards.Count(), s->params.visibleCards, s->selected);
}

void UiCardSelectRestartIntro(UiCardSelectState* s) {
    ASSERTMSG(s->fadeIn.Count() == s->cards.Count(), "m_fadeIn.Count() == m_cards.Count()");
    s->introClock = 0;
    // Makes the next two updates pass before the intro's clock runs.
    s->introState = 0;
    for (uint32_t i = 0; i < s->cards.Count(); ++i) {
        s->fadeIn[i].current = 0;
        s->fadeIn[i].target  = 1;
        s->cards[i].flags &= ~UI_CARD_FADE_STARTED;
    }
}

void UiCardSelectChoose(UiCardSelectState* s, uint32_t index, bool activate) {
    s->sounds.Add(UI_CARD_SOUND_SELECT);
    s->selected = int32_t(index);
    Notify(s, UI_CARD_NOTIFY_SELECTED, activate ? 1 : 0, index);
    // With activate set, only the selected index changes: the cards' flags and the scroll stay as
    // they were.
    if (!activate)
        UiCardSelectSetSelection(s, int32_t(index));
}

void UiCardSelectUpdate(UiCardSelectState* s, float elapsed) {
    // State goes 0, 1, 2 over the first two updates after a restart, and their elapsed time is not
    // counted. The clock starts with the third.
    if (s->introState < 2)
        ++s->introState;
    else
        s->introClock += elapsed;

    const uint32_t count = s->cards.Count();
    for (uint32_t i = 0; i < count; ++i) {
        // Staggers the fade-ins over 0.5: five cards start after 0, 0.125, 0.25, 0.375 and 0.5.
        const float start = count > 1 ? 0.5f * float(i) / float(count - 1) : 0;
        if (s->introState == 2 && s->introClock > start) {
            // The flag limits the flip sound to one per card until the intro restarts.
            if (!(s->cards[i].flags & UI_CARD_FADE_STARTED)) {
                s->cards[i].flags |= UI_CARD_FADE_STARTED;
                s->sounds.Add(UI_CARD_SOUND_FLIP);
            }
            SmoothDampUpdate(&s->fadeIn[i], elapsed);
        }
    }

    SmoothDampUpdate(&s->scroll, elapsed);
    // The road's pictures of a selection seconds apart: the border's turn
    // runs by the frames' times, which no picture's moment can match.
    const bool holdBorder = OsHold(OS_HOLD_CARD_BORDER);
    if (s->mouseFocus)
        UiCardSelectEdgeScroll(&s->scroll, s->pointerX, s->params.visibleCards, elapsed);
    // Clamping comes after both the spring and the edge scroll, so the loop below places the cards
    // by an offset within range.
    UiCardSelectClampScroll(&s->scroll, count, s->params.visibleCards);

    for (uint32_t i = 0; i < count; ++i) {
        UiCardSelectCard& card = s->cards[i];
        // Cards off the path must be skipped, because placing them would assert. They keep their
        // lit flag, scale and frame until they come back into view.
        if (!UiCardSelectInView(CardT(*s, i))) {
            card.flags &= ~UI_CARD_SHOWN;
            continue;
        }
        if (s->fadeIn[i].current > 0)
            card.flags |= UI_CARD_SHOWN;
        else
            card.flags &= ~UI_CARD_SHOWN;
        // Selected outranks lit. The flag tested here is from before this update's hit test, so a
        // newly lit card starts to grow at the next update.
        card.scale.target = card.flags & UI_CARD_SELECTED ? 1.2f : card.flags & UI_CARD_LIT ? 1.1f : 1.0f;
        SmoothDampUpdate(&card.scale, elapsed);
        if (!holdBorder)
            card.shimmer = std::fmod(card.shimmer + 0.5f * elapsed, 1.0f);
        // Must come before PointerHits, which tests the stored frame.
        PlaceCard(s, i);

        const bool byPointer = s->mouseFocus && PointerHits(*s, card);
        const bool lit       = byPointer || s->selected == int32_t(i);
        // The rest runs only when the lit state changes, so notes and sounds are not repeated
        // while the pointer rests on a card.
        if (lit == ((card.flags & UI_CARD_LIT) != 0))
            continue;
        card.flags ^= UI_CARD_LIT;
        Notify(s, UI_CARD_NOTIFY_LIT, lit && byPointer ? 1 : 0, i);
        // State 1 is the first update after an intro restart; lighting the selected card there
        // makes no sound.
        if (s->introState != 1)
            s->sounds.Add(UI_CARD_SOUND_LIT);
        // While dragging, a card is chosen as the pointer enters it. Cards the loop has already
        // passed follow the new selection at the next update.
        if (s->drag && lit && byPointer && s->selected != int32_t(i))
            UiCardSelectChoose(s, i, false);
    }
}

void UiCardSelectPress(UiCardSelectState* s, bool doublePress) {
    for (uint32_t i = 0; i < s->cards.Count(); ++i) {
        if (!UiCardSelectInView(CardT(*s, i)))
            continue;
        // The scroll may have changed since the last update, so the card is placed again before
        // the test.
        PlaceCard(s, i);
        if (!PointerHits(*s, s->cards[i]))
            continue;
        if (s->cards[i].flags & UI_CARD_SELECTABLE)
            UiCardSelectChoose(s, i, doublePress);
        else
            Notify(s, UI_CARD_NOTIFY_NOT_SELECTABLE, 0, i);
        // The first card hit in row order takes the press, even when it is not selectable; cards
        // overlapping it are not tried.
        return;
    }
}

void UiCardSelectKey(UiCardSelectState* s, uint32_t action) {
    if (action < UI_CARD_KEY_FIRST || action > UI_CARD_KEY_LAST)
        return;
    // Actions 28 and 29 step backward, 30 and 31 forward.
    const int32_t direction = action <= UI_CARD_KEY_FIRST + 1 ? -1 : 1;
    TArray<uint8_t> selectable;
    for (const UiCardSelectCard& c : s->cards)
        selectable.Add(uint8_t((c.flags & UI_CARD_SELECTABLE) != 0));
    const int32_t next = UiCardSelectStep(s->selected, direction, s->cards.Count(), selectable.Ptr());
    if (next >= 0)
        UiCardSelectChoose(s, uint32_t(next), false);
}

void UiCardSelectSetCaption(UiCardSelectState* s, uint32_t index, uint32_t flags, const char16_t coded[]) {
    ASSERTMSG(index < s->cards.Count(), "msg.index < m_cards.Count()");
    UiCardSelectCard& card = s->cards[index];
    card.caption.Clear();
    for (const char16_t* c = coded; c && *c; ++c)
        card.caption.Add(*c);
    // The old decoded text went with the cleared caption, so its start index must go too.
    card.decodedStart = -1;
    if (flags & 1)
        card.flags |= UI_CARD_VERTICAL;
    else
        card.flags &= ~UI_CARD_VERTICAL;
    ++card.captionVersion;
}

// Cuts each caption back to its coded text. Indices are added to decodeAgain without clearing it,
// and cards with an empty caption are left out.
void UiCardSelectDropDecodedCaptions(UiCardSelectState* s, TArray<uint32_t>* decodeAgain) {
    for (uint32_t i = 0; i < s->cards.Count(); ++i) {
        UiCardSelectCard& card = s->cards[i];
        if (card.decodedStart >= 0) {
            card.caption.SetCount(uint32_t(card.decodedStart));
            card.decodedStart = -1;
            ++card.captionVersion;
        }
        if (card.caption.Count())
            decodeAgain->Add(i);
    }
}

bool UiCardSelectCaptionDecoded(UiCardSelectState* s, uint32_t index, const char16_t text[]) {
    // A caption decoded after its card was removed names an index past the row.
    if (index >= s->cards.Count())
        return false;
    UiCardSelectCard& card = s->cards[index];
    // Cuts off an earlier decoded text, so a repeated answer replaces it instead of piling up.
    if (card.decodedStart >= 0)
        card.caption.SetCount(uint32_t(card.decodedStart));
    card.decodedStart = -1;
    if (text) {
        // The decoded text follows the coded one, and decodedStart marks the border: 4 coded units
        // and 6 decoded give a caption of 10 with decodedStart 4. A null text leaves the coded
        // part alone.
        card.decodedStart = int32_t(card.caption.Count());
        for (const char16_t* c = text; *c; ++c)
            card.caption.Add(*c);
    }
    ++card.captionVersion;
    return true;
}

// ---- The gamepad cursor's questions ----

bool UiCardSelectProject(const UiCardSelectView& view, const Vec3& point, float* x, float* y) {
    const float depth = point.z - UI_CARD_SELECT_EYE_Z;
    if (depth <= 0)
        return false;
    // The pointer ray's mapping run backwards.
    const float hw = HalfWidthPerUnit(view);
    *x             = point.x / depth / hw;
    *y             = point.y / depth / hw * view.aspect;
    return true;
}

bool UiCardSelectCardCentre(const UiCardSelectState& s, uint32_t index, float* x, float* y) {
    if (index >= s.cards.Count() || !UiCardSelectInView(CardT(s, index)))
        return false;
    return UiCardSelectProject(s.view, Placed(s, index).origin, x, y);
}

namespace {

// The card in the cursor's range with the least distance (negative: passed
// over) from its centre, and that centre.
template <typename Distance>
int32_t NearestInCursorRange(const UiCardSelectState& s, Distance distance, float* cx, float* cy) {
    int32_t best     = -1;
    float   bestDist = 0;
    for (uint32_t i = 0; i < s.cards.Count(); ++i) {
        float px, py;
        if (!InCursorRange(s, i) || !UiCardSelectCardCentre(s, i, &px, &py))
            continue;
        const float d = distance(i, px, py);
        // Equal distances keep the lower index. When no card qualifies, cx and cy are left
        // unwritten.
        if (d >= 0 && (best < 0 || d < bestDist)) {
            best     = int32_t(i);
            bestDist = d;
            *cx      = px;
            *cy      = py;
        }
    }
    return best;
}

}  // namespace

int32_t UiCardSelectNearestCard(const UiCardSelectState& s, float x, float* cx, float* cy) {
    return NearestInCursorRange(s, [x](uint32_t, float px, float) { return std::fabs(px - x); }, cx, cy);
}

int32_t UiCardSelectCardToward(const UiCardSelectState& s, float x, float y, float dx, float dy, float* cx,
                               float* cy) {
    // Without a direction no card can lie ahead.
    if (dx == 0 && dy == 0)
        return -1;
    Vec3 origin, direction;
    UiCardSelectPointerRay(s.view, x, y, &origin, &direction);
    // Measured in pixels: -1 to 1 stretches the two axes differently.
    const float sx = s.viewW / 2, sy = s.viewH / 2;
    const auto  distance = [&](uint32_t i, float px, float py) {
        const float ox = (px - x) * sx, oy = (py - y) * sy;
        // A dot product of 0 or less puts the centre beside or behind the point, so the card is
        // passed over.
        if (ox * dx + oy * dy <= 0)
            return -1.0f;
        // Passes over the card under the point, so that the cursor always moves on to another one.
        if (UiCardSelectHitFace(Placed(s, i), s.face, origin, direction, UI_CARD_SELECT_HIT_TOLERANCE))
            return -1.0f;
        return ox * ox + oy * oy;
    };
    return NearestInCursorRange(s, distance, cx, cy);
}
