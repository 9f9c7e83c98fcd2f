// The card carousel's geometry against double-precision formulas and glm
// (Catmull-Rom, ray-triangle, look-at and perspective), and its scrolling and
// key-stepping rules.
#define GLM_ENABLE_EXPERIMENTAL
#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/intersect.hpp>
#include <glm/gtx/spline.hpp>
#include <string>
#include <vector>

#include "Client/Ui/UiCardSelect.h"

namespace {

// Both the geometry tests and the Carousel fixture build from this one set, so a change here moves
// the expected numbers in all of them.
const UiCardSelectParams kSelector = {0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};

// Widens to double so that the reference side works in double precision and the tolerances only
// have to cover the float rounding of the code under test.
glm::dvec3 D(const Vec3& v) {
    return {v.x, v.y, v.z};
}

// The path is seven points on a half circle of radius f in the ground plane. With spread 2, f is
// 1.2: point 0 is (-1.2, 0, 0), point 3 is (0, 0, 1.2) and point 6 is (1.2, 0, 0).
TEST(UiCardSelectGeometry, PathAndCardPositionsFollowTheFormulas) {
    struct ViewCase {
        double w, h, spread, fov;
    };
    const double  pi      = 3.14159265358979323846;
    // The two field-of-view rules meet where the spread is 2: tan(37.5 degrees) is 0.767327, which
    // is 2 x 0.3836635. The second view has aspect 5 and spread 2.4, so its angle opens to about
    // 85 degrees.
    const ViewCase views[] = {
        {1280, 720, 2, 75 * pi / 180},                                  // wide enough: 75 degrees
        {2000, 400, 5 * 0.48, 2 * std::atan(5 * 0.48 * 0.3836635)},  // a x b below 2 / a
    };
    for (const ViewCase& c : views) {
        UiCardSelectView view;
        UiCardSelectBuildView(kSelector, float(c.w), float(c.h), &view);
        EXPECT_NEAR(view.spread, c.spread, 1e-6);
        EXPECT_NEAR(view.fov, c.fov, 1e-6);
        ASSERT_EQ(view.path.Count(), 7u);
        const double f = 0.2 + c.spread / 2;
        for (uint32_t i = 0; i < 7; ++i) {
            const double th = pi * i / 6;
            EXPECT_NEAR(view.path[i].x, -f * std::cos(th), 1e-6) << i;
            EXPECT_EQ(view.path[i].y, 0.0f);
            EXPECT_NEAR(view.path[i].z, f * std::sin(th), 1e-6) << i;
        }
    }
    // The row is centred on t = 0.5 with neighbours 1/7 apart, and the offset is added unclamped.
    // One card lands at 0.625; the first of twenty lands at about -0.73, so values outside 0 to 1
    // are valid results that mean the card is off the path.
    for (uint32_t count : {1u, 5u, 8u, 20u}) {
        for (int64_t i = 0; i < int64_t(count); ++i) {
            const double want = 0.5 - 0.5 * (count - 1.0) / 7 + double(i) / 7 + 0.125;
            EXPECT_NEAR(UiCardSelectCardT(count, 8, i, 0.125f), want, 1e-6) << count << " " << i;
        }
    }
}

TEST(UiCardSelectGeometry, PathPointsMatchGlmCatmullRom) {
    UiCardSelectView view;
    UiCardSelectBuildView(kSelector, 1280, 720, &view);
    const auto& p = view.path;
    const int   n = int(p.Count());
    // Forty-one samples over six segments. Steps 0, 20 and 40 fall exactly on path points, where
    // floor and ceil agree, so the same point is passed twice. This pins the tangent there: it is
    // half the step from the previous point, and it vanishes at t = 0, where that neighbour is
    // clamped to the point itself.
    for (int step = 0; step <= 40; ++step) {
        const double t  = step / 40.0;
        const double s  = t * (n - 1);
        const int    i0 = int(std::floor(s)), i1 = int(std::ceil(s));
        const auto   g  = [&](double u) {
            // Neighbours beyond either end are replaced by the end point, so the first and last
            // segments need no extra control points.
            return glm::catmullRom(D(p[std::max(i0 - 1, 0)]), D(p[i0]), D(p[i1]), D(p[std::min(i1 + 1, n - 1)]), u);
        };
        // The tangent is compared per segment (d/du), not per t, which would be six times larger.
        // Stepping to u - h below 0 is harmless, because g keeps evaluating the same cubic and
        // does not change segment.
        const double u = s - i0, h = 1e-4;
        Vec3         pos, tangent;
        UiCardSelectPathAt(p, float(t), &pos, &tangent);
        const glm::dvec3 wantPos = g(u), wantTangent = (g(u + h) - g(u - h)) / (2 * h);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(D(pos)[k], wantPos[k], 1e-5) << t;
            EXPECT_NEAR(D(tangent)[k], wantTangent[k], 1e-4) << t;
        }
    }
}

// A card's face corners in world space, as the placement puts them.
glm::dvec3 FacePoint(const UiCardSelectFrame& f, double lx, double ly) {
    // The frame's axes carry the card's scale, so lx and ly are in unscaled card units. The face
    // sits in front of the frame's origin by the face depth along z, not on it.
    return D(f.origin) + D(f.x) * lx + D(f.y) * ly + D(f.z) * double(UI_CARD_SELECT_FACE_DEPTH);
}

// Splits the face along the a-c diagonal and asks glm about both halves; only hit or miss matters,
// so the barycentrics and distance are dropped.
bool GlmHitsQuad(const glm::dvec3& origin, const glm::dvec3& dir, const UiCardSelectFrame& f, double half) {
    const glm::dvec3 a = FacePoint(f, -half, -half), b = FacePoint(f, half, -half);
    const glm::dvec3 c = FacePoint(f, half, half), d = FacePoint(f, -half, half);
    glm::dvec2       bary;
    double           dist;
    return glm::intersectRayTriangle(origin, dir, a, b, c, bary, dist) ||
           glm::intersectRayTriangle(origin, dir, a, c, d, bary, dist);
}

TEST(UiCardSelectGeometry, PointerRaysHitFacesLikeGlm) {
    const float      w = 1280, h = 720;
    UiCardSelectView view;
    UiCardSelectBuildView(kSelector, w, h, &view);
    const double     half = 0.2 * UI_CARD_SELECT_FACE_SCALE;
    const Rect       face = {-float(half), -float(half), float(half), float(half)};
    const glm::dvec3 eye(0, 0, UI_CARD_SELECT_EYE_Z);
    // glm's left-handed camera with the carousel's vertical field of view.
    const double     fovY = 2 * std::atan(std::tan(double(view.fov) / 2) / (w / h));
    // The view's fov is horizontal while glm wants the vertical one, hence the division of the
    // half-angle tangent by the aspect: 0.7673 / 1.7778 gives about 46.7 degrees from 75.
    const glm::dmat4 viewProj =
        glm::perspectiveLH_NO(fovY, double(w / h), 0.01, 100.0) * glm::lookAtLH(eye, glm::dvec3(0), glm::dvec3(0, 1, 0));

    uint32_t checked = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        // Eight cards with no offset give t = i / 7, from 0 to 1, so the first and last cards sit
        // exactly on the limits of the view.
        const float t = UiCardSelectCardT(8, 8, i, 0);
        if (!UiCardSelectInView(t))
            continue;
        Vec3 pos, tangent;
        UiCardSelectPathAt(view.path, t, &pos, &tangent);
        UiCardSelectFrame frame;
        UiCardSelectPlace(pos, tangent, 1, 1, &frame);

        // The pointer over the face's centre, projected by glm.
        const glm::dvec4 clip = viewProj * glm::dvec4(FacePoint(frame, 0, 0), 1);
        Vec3             origin, dir;
        // Dividing by w gives -1 to 1 coordinates with y up, the same convention in which the
        // pointer is stored.
        UiCardSelectPointerRay(view, float(clip.x / clip.w), float(clip.y / clip.w), &origin, &dir);
        EXPECT_TRUE(GlmHitsQuad(D(origin), D(dir), frame, half)) << i;
        EXPECT_TRUE(UiCardSelectHitFace(frame, face, origin, dir, UI_CARD_SELECT_HIT_TOLERANCE)) << i;

        // Rays at 0.01 inside and outside each edge's middle: exactly what glm
        // finds on the face widened by the tolerance cone at that distance.
        const double offsets[] = {-0.01, 0.01, 0.03};
        const double sides[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& side : sides) {
            for (double o : offsets) {
                const glm::dvec3 target = FacePoint(frame, side[0] * (half + o), side[1] * (half + o));
                const glm::dvec3 d      = glm::normalize(target - eye);
                const Vec3       fd     = {float(d.x), float(d.y), float(d.z)};
                const double     dist   = glm::length(target - eye);
                // The tolerance is an angle-like slope, so the allowance grows with distance: the
                // same value forgives more on a card that is further from the eye.
                const double     widen  = UI_CARD_SELECT_HIT_TOLERANCE * dist;
                EXPECT_EQ(UiCardSelectHitFace(frame, face, Vec3{0, 0, UI_CARD_SELECT_EYE_Z}, fd,
                                              UI_CARD_SELECT_HIT_TOLERANCE),
                          GlmHitsQuad(eye, d, frame, half + widen))
                    << "card " << i << " offset " << o;
                // Checks the reference itself: without any widening, the targets must really fall
                // inside for the negative offset and outside for the positive ones.
                EXPECT_EQ(GlmHitsQuad(eye, d, frame, half), o < 0) << "card " << i << " offset " << o;
            }
        }
        ++checked;
    }
    // Guards against the skip above: if the in-view rule rejected cards, the loop would otherwise
    // pass while testing fewer of them.
    EXPECT_EQ(checked, 8u);
}

TEST(UiCardSelectGeometry, FadeInTurnsTheCardAboutItsOwnX) {
    Vec3 pos{0.3f, 0, 0.5f}, tangent{1, 0, 0};
    UiCardSelectFrame up, flat;
    UiCardSelectPlace(pos, tangent, 1, 1.2f, &up);
    UiCardSelectPlace(pos, tangent, 0, 1, &flat);
    EXPECT_NEAR(up.y.y, 1.2f, 1e-6);  // upright: the face's y is world up
    EXPECT_NEAR(up.z.z, 1.2f, 1e-6);
    EXPECT_NEAR(std::fabs(flat.y.y), 0, 1e-6);  // flat: the face lies in the ground plane
    EXPECT_NEAR(std::fabs(flat.y.z), 1, 1e-6);
    // A zero tangent does occur, at t = 0 of the path, and cannot be normalised. The placement
    // must then fall back to the world x axis instead of yielding NaNs.
    UiCardSelectFrame degenerate;
    UiCardSelectPlace(pos, Vec3{0, 0, 0}, 1, 1, &degenerate);
    EXPECT_EQ(degenerate.x.x, 1.0f);
}

TEST(UiCardSelectRules, ClampEdgeAndWheel) {
    struct ClampCase {
        uint32_t cards;
        float    offset, want;
    };
    // The limit is (0.5 (c - 1) - 2) / 7 on either side: 1/7 for seven cards, 1.5/7 for eight,
    // 7.5/7 for twenty. Six cards would still give 0.5/7, but the centring rule comes first and
    // forces 0.
    const float     l8      = (0.5f * 7 - 2) / 7;  // eight cards of eight
    const ClampCase cases[] = {
        {6, 0.3f, 0},            // c <= V - 2: centred, no scrolling
        {3, -0.2f, 0},           //
        {7, 0.5f, 1.0f / 7},     // just past V - 2
        {8, 0.5f, l8},           //
        {8, -0.5f, -l8},         //
        {8, 0.1f, 0.1f},         // inside the range
        {20, 2.0f, 7.5f / 7},    //
    };
    for (const ClampCase& c : cases) {
        SmoothDamp s{0.5f, c.offset, c.offset, 0};
        UiCardSelectClampScroll(&s, c.cards, 8);
        EXPECT_NEAR(s.current, c.want, 1e-6) << c.cards << " " << c.offset;
        // The target has to be clamped along with the current value; otherwise the damping would
        // glide the row back out of range.
        EXPECT_EQ(s.target, s.current);
    }

    SmoothDamp s{0.5f, 0, 0, 0};
    UiCardSelectEdgeScroll(&s, -0.875f, 8, 0.5f);  // g = 0.5: 0.25 x 1 x 0.5
    EXPECT_NEAR(s.current, 0.125f, 1e-6);
    // The mirrored pointer takes off exactly what the left edge added, so the offset returns to 0.
    UiCardSelectEdgeScroll(&s, 0.875f, 8, 0.5f);
    EXPECT_NEAR(s.current, 0, 1e-6);
    UiCardSelectEdgeScroll(&s, 0.5f, 8, 0.5f);  // inside the edges
    EXPECT_NEAR(s.current, 0, 1e-6);
    // A target that differs from the current value is what counts as gliding.
    s.target = 0.5f;  // still gliding: neither edge nor wheel moves it
    UiCardSelectEdgeScroll(&s, -1, 8, 0.5f);
    UiCardSelectWheel(&s, 120, 8);
    EXPECT_EQ(s.current, 0);
    s.target = 0;
    UiCardSelectWheel(&s, 120, 8);
    EXPECT_NEAR(s.current, -0.2f, 1e-6);
}

TEST(UiCardSelectRules, ScrollIntoView) {
    // Twenty cards, the row centred: card 6 is the first in view (t = 0).
    SmoothDamp s{0.5f, 0, 0, 0};
    // With twenty cards t = (i - 6) / 7, so cards 6 to 13 are in view. The row moves by 8/7, which
    // is past the 7.5/7 scroll limit: the target is set here without clamping.
    UiCardSelectScrollIntoView(&s, 20, 8, 19);
    EXPECT_NEAR(s.target, -(19.0 - 11.0) / 7, 1e-5);  // card 19 comes to card 11's place
    s.target = 0;
    UiCardSelectScrollIntoView(&s, 20, 8, 0);
    EXPECT_NEAR(s.target, (7.0 - 0.0) / 7, 1e-5);  // card 0 to card 7's place
    s.target = 0;
    UiCardSelectScrollIntoView(&s, 20, 8, 9);  // already in view
    // An index of -1 stands for no card and must leave the target alone.
    UiCardSelectScrollIntoView(&s, 20, 8, -1);
    EXPECT_EQ(s.target, 0);
}

TEST(UiCardSelectRules, KeySteps) {
    struct StepCase {
        const char*          what;
        std::vector<uint8_t> selectable;
        int32_t              selected, direction, want;
    };
    // A selection of -1 means none. The search visits every card once, ending on the starting one:
    // from 1 forward over {1, 1, 0, 0, 1} it passes 2 and 3 and stops at 4. With no cards the
    // pointer may be null, so the count must be tested before any read or modulo.
    const StepCase cases[] = {
        {"back with none wraps to the last", {1, 1, 1, 1, 1}, -1, -1, 4},
        {"back with none: the last selectable", {1, 1, 1, 0, 0}, -1, -1, 2},
        {"forward with none starts at the first", {1, 1, 1, 1, 1}, -1, 1, 0},
        {"forward", {1, 1, 1, 1, 1}, 2, 1, 3},
        {"forward wraps", {1, 1, 1, 1, 1}, 4, 1, 0},
        {"back wraps", {1, 1, 1, 1, 1}, 0, -1, 4},
        {"skips cards that are not selectable", {1, 1, 0, 0, 1}, 1, 1, 4},
        {"back to itself after a full turn", {0, 0, 1, 0, 0}, 2, -1, 2},
        {"nothing selectable", {0, 0, 0}, 1, 1, -1},
        {"no cards", {}, -1, 1, -1},
    };
    for (const StepCase& c : cases)
        EXPECT_EQ(UiCardSelectStep(c.selected, c.direction, uint32_t(c.selectable.size()), c.selectable.data()), c.want)
            << c.what;
}

TEST(UiCardSelectRules, GlowTexelsFollowTheFormula) {
    for (uint32_t i = 0; i < 32; ++i) {
        for (uint32_t j = 0; j < 32; ++j) {
            // Texel 16 is the centre, so the image is not symmetric: texel 0 lies on the rim at -1
            // but texel 31 only reaches 0.9375. Texel (24, 16) has m = 0.5 and grey 50, giving
            // 0xFF323232.
            const double x = 2 * (j / 32.0 - 0.5), y = 2 * (i / 32.0 - 0.5);
            const double m = std::max(0.0, 1 - std::sqrt(x * x + y * y));
            const uint32_t grey = uint32_t(std::floor(200 * m * m));
            EXPECT_EQ(UiCardSelectGlowTexel(j, i), 0xFF000000u | grey * 0x010101u) << j << " " << i;
        }
    }
    EXPECT_EQ(UiCardSelectGlowTexel(16, 16), 0xFFC8C8C8u);  // centre: 200
    EXPECT_EQ(UiCardSelectGlowTexel(0, 0), 0xFF000000u);
}

// ---- The carousel's state ----

struct Carousel {
    UiCardSelectState s;
    // The default ~0u matches no index, so every card is selectable.
    explicit Carousel(uint32_t cards, uint32_t notSelectable = ~0u) {
        UiCardSelectInit(&s, kSelector);
        UiCardSelectLayout(&s, 1280, 720);
        for (uint32_t i = 0; i < cards; ++i)
            UiCardSelectAddCard(&s, i != notSelectable, 100 + i);
    }
    // The live-card count is shared between carousels, so a fixture that left its cards behind
    // would upset the tests that expect it to start at 0.
    ~Carousel() { UiCardSelectRemoveAll(&s); }
    // Runs the intro until every card stands.
    void Settle() {
        // Ten seconds in small steps, far beyond the last card's start at 0.5, so the damped fades
        // have time to converge.
        for (int i = 0; i < 200; ++i)
            UiCardSelectUpdate(&s, 0.05f);
    }
    // The pointer over card i's face centre (the view was checked against glm above).
    void PointAt(uint32_t i) {
        // Reads the stored frame, so call it after Settle; a card that is still turning would have
        // its face elsewhere by the next update.
        const UiCardSelectFrame& f = s.cards[i].frame;
        const Vec3 c = {f.origin.x + f.z.x * UI_CARD_SELECT_FACE_DEPTH, f.origin.y + f.z.y * UI_CARD_SELECT_FACE_DEPTH,
                        f.origin.z + f.z.z * UI_CARD_SELECT_FACE_DEPTH};
        // Undoes the perspective: divides by the depth from the eye, then by the half-angle
        // tangent of each axis. The vertical one is the horizontal one over the aspect.
        const float hw = std::tan(s.view.fov / 2), depth = c.z - UI_CARD_SELECT_EYE_Z;
        s.pointerX = c.x / depth / hw;
        s.pointerY = c.y / depth / (hw / s.view.aspect);
        s.mouseFocus = true;
    }
    // Notes and sounds pile up across updates until they are emptied, so call this just before the
    // action whose output is checked.
    void Clear() {
        s.notes.SetCount(0);
        s.sounds.SetCount(0);
    }
};

TEST(UiCardSelectState, IntroFlipsCardsInTurn) {
    Carousel c(8);
    // One whole second is passed in each of these updates; had the clock been running, all eight
    // cards would have started by now.
    UiCardSelectUpdate(&c.s, 1);  // state 1: nothing runs yet
    UiCardSelectUpdate(&c.s, 1);  // state 2: the clock starts with the next
    EXPECT_EQ(c.s.introState, 2u);
    EXPECT_EQ(c.s.sounds.Count(), 0u);
    // Card 2 is due at 0.143 and card 3 at 0.214, so 0.2 falls between them.
    UiCardSelectUpdate(&c.s, 0.2f);  // cards 0 to 2 are past 0.5 i / 7
    EXPECT_EQ(c.s.sounds.Count(), 3u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ((c.s.cards[i].flags & UI_CARD_FADE_STARTED) != 0, i <= 2) << i;
    c.Settle();
    EXPECT_EQ(c.s.sounds.Count(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(c.s.fadeIn[i].current, 1, 1e-3);
        EXPECT_TRUE(c.s.cards[i].flags & UI_CARD_SHOWN);
    }
    UiCardSelectRestartIntro(&c.s);
    EXPECT_EQ(c.s.introState, 0u);
    EXPECT_EQ(c.s.cards[3].flags & UI_CARD_FADE_STARTED, 0u);
}

TEST(UiCardSelectState, PressesSelectAndDoublePressesActivate) {
    Carousel c(8, 5);
    c.Settle();
    c.PointAt(3);
    c.Clear();
    UiCardSelectPress(&c.s, false);
    // Only the first note is pinned here; others may follow it.
    ASSERT_GE(c.s.notes.Count(), 1u);
    EXPECT_EQ(c.s.notes[0].id, UI_CARD_NOTIFY_SELECTED);
    EXPECT_EQ(c.s.notes[0].value, 0u);
    EXPECT_EQ(c.s.notes[0].index, 3u);
    EXPECT_EQ(c.s.selected, 3);
    EXPECT_TRUE(c.s.cards[3].flags & UI_CARD_SELECTED);

    // A double press on another card activates it and leaves the highlight.
    c.PointAt(6);
    c.Clear();
    UiCardSelectPress(&c.s, true);
    ASSERT_EQ(c.s.notes.Count(), 1u);
    EXPECT_EQ(c.s.notes[0].value, 1u);
    EXPECT_EQ(c.s.notes[0].index, 6u);
    // The highlight is checked through the flags alone. The value of s.selected is not pinned
    // after a double press, and the next case sets it to 3 before relying on it.
    EXPECT_TRUE(c.s.cards[3].flags & UI_CARD_SELECTED);
    EXPECT_FALSE(c.s.cards[6].flags & UI_CARD_SELECTED);

    // A card that is not selectable is reported and changes nothing.
    UiCardSelectSetSelection(&c.s, 3);
    c.PointAt(5);
    c.Clear();
    UiCardSelectPress(&c.s, false);
    ASSERT_EQ(c.s.notes.Count(), 1u);
    EXPECT_EQ(c.s.notes[0].id, UI_CARD_NOTIFY_NOT_SELECTABLE);
    EXPECT_EQ(c.s.notes[0].index, 5u);
    EXPECT_EQ(c.s.selected, 3);

    // Away from every card: nothing.
    c.s.pointerX = 0;
    c.s.pointerY = 0.95f;
    c.Clear();
    UiCardSelectPress(&c.s, false);
    EXPECT_EQ(c.s.notes.Count(), 0u);
}

TEST(UiCardSelectState, PointerLightsCardsAndDragSelects) {
    Carousel c(8);
    c.Settle();
    c.PointAt(2);
    c.Clear();
    UiCardSelectUpdate(&c.s, 0.01f);
    ASSERT_EQ(c.s.notes.Count(), 1u);
    EXPECT_EQ(c.s.notes[0].id, UI_CARD_NOTIFY_LIT);
    EXPECT_EQ(c.s.notes[0].value, 1u);
    EXPECT_EQ(c.s.notes[0].index, 2u);
    EXPECT_EQ(c.s.sounds[0], UI_CARD_SOUND_LIT);

    c.PointAt(4);
    // No press is sent: with the drag flag on, the update itself must turn the card under the
    // pointer into the selection.
    c.s.drag = true;
    c.Clear();
    UiCardSelectUpdate(&c.s, 0.01f);
    EXPECT_EQ(c.s.selected, 4);  // dragging over a card selects it
}

TEST(UiCardSelectState, KeysAndSelectableChanges) {
    Carousel c(5, 4);
    c.Settle();
    UiCardSelectKey(&c.s, 28);  // back with none: wraps past the unselectable last card
    EXPECT_EQ(c.s.selected, 3);
    UiCardSelectKey(&c.s, 31);
    EXPECT_EQ(c.s.selected, 0);
    // Making the selected card unselectable passes the selection to the next selectable card, here
    // from 0 to 1, and does not clear it.
    UiCardSelectSetSelectable(&c.s, 0, false);  // the selection moves on
    EXPECT_EQ(c.s.selected, 1);
    UiCardSelectSetSelectable(&c.s, 4, true);
    UiCardSelectKey(&c.s, 29);
    EXPECT_EQ(c.s.selected, 4);
}

TEST(UiCardSelectState, LateCaptionAfterRemovalIsDropped) {
    EXPECT_EQ(UiCardSelectLiveCards(), 0u);
    {
        Carousel c(3);
        EXPECT_EQ(UiCardSelectLiveCards(), 3u);
        // The result tells whether the card still existed to take the text. Null is accepted and
        // leaves an empty caption.
        EXPECT_TRUE(UiCardSelectCaptionDecoded(&c.s, 2, u"Ayla"));
        EXPECT_TRUE(UiCardSelectCaptionDecoded(&c.s, 2, u"Corin"));  // replaces the decoded part
        EXPECT_EQ(std::u16string(c.s.cards[2].caption.Ptr(), c.s.cards[2].caption.Count()), u"Corin");
        EXPECT_TRUE(UiCardSelectCaptionDecoded(&c.s, 2, nullptr));
        EXPECT_EQ(c.s.cards[2].caption.Count(), 0u);
        UiCardSelectRemoveAll(&c.s);
        EXPECT_EQ(UiCardSelectLiveCards(), 0u);
        EXPECT_FALSE(UiCardSelectCaptionDecoded(&c.s, 2, u"Ayla"));
    }
    // The fixture's destructor has removed the cards a second time by now; on an empty carousel
    // that must not lower the count again.
    EXPECT_EQ(UiCardSelectLiveCards(), 0u);
}

// A coded caption keeps its code across decodes; a language change drops
// only the decoded part and names the cards to decode again.
TEST(UiCardSelectStateDeathTest, CaptionsDecodeAfterTheirCodeAndAgainOnALanguageChange) {
    Carousel c(3);
    UiCardSelectSetCaption(&c.s, 0, 1, u"<c1>");
    UiCardSelectSetCaption(&c.s, 2, 0, u"<c2>");
    EXPECT_TRUE(c.s.cards[0].flags & UI_CARD_VERTICAL);
    EXPECT_FALSE(c.s.cards[2].flags & UI_CARD_VERTICAL);
    EXPECT_TRUE(UiCardSelectCaptionDecoded(&c.s, 2, u"Corin"));
    const UiCardSelectCard& card = c.s.cards[2];
    // The decoded text begins right after the four characters of the code; -1 marks a caption with
    // no decoded part.
    EXPECT_EQ(card.decodedStart, 4);
    EXPECT_EQ(std::u16string(card.caption.Ptr(), card.caption.Count()), u"<c2>Corin");
    const uint32_t version = card.captionVersion;
    TArray<uint32_t> again;
    UiCardSelectDropDecodedCaptions(&c.s, &again);
    EXPECT_EQ(std::u16string(card.caption.Ptr(), card.caption.Count()), u"<c2>");
    EXPECT_EQ(card.decodedStart, -1);
    EXPECT_GT(card.captionVersion, version);  // laid out again
    // Card 0 is listed although it was never decoded, because having a code is enough. Card 1 has
    // no caption and is left out.
    ASSERT_EQ(again.Count(), 2u);
    EXPECT_EQ(again[0], 0u);
    EXPECT_EQ(again[1], 2u);
    // Index 3 is one past the last card. The call runs in a child process, so this carousel stays
    // intact and is cleaned up normally; the suite's DeathTest ending makes googletest run it
    // ahead of the ordinary suites.
    EXPECT_DEATH(UiCardSelectSetCaption(&c.s, 3, 0, u"x"), "msg.index < m_cards.Count\\(\\)");
}

}  // namespace
