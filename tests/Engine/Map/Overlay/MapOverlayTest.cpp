// Map overlays on the set's map (its terrain of solid tiles), without a
// device: extents at creation and when set, the parameter sets the checks
// reject, when a decal is cut again and when an overlay is drawn, the layer
// animation against glm matrices built step by step from the formulas, and
// the handles' life.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Overlay/OverlayMapRig.h"
#include "support/GrGlm.h"

namespace {

constexpr double kOvPi = 3.141592653589793;

// Gives each test a map of its own, one texture shared by all layers, and a view over the middle.
// Overlays made through Radius or RectOverlay are noted in handles and closed by TearDown, so a
// test must not close them one by one; CloseAll is the way to drop them early.
struct MapOverlayFixture : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(rig.Ready());
        rect    = rig.rect;
        texture = GrBuildColorTexture(0xFFFFFFFF);
        // The transform stacks are global, so whatever an earlier test left there is cleared
        // before the view is set.
        GrTransResetStacks();
        // A view over the middle makes the terrain's chunks there active.
        const MapOverlayPosition c = Centre();
        Vec3 direction{};
        MapSetView(0, {c.x - 300, c.y - 200, -900}, {c.x, c.y, 0}, {0, 0, -1}, &direction);
        // Puts the list in its starting state, since tests compare its builds and clock with
        // absolute numbers, such as one build after the first frame.
        MapOverlayListInit(List());
    }
    void TearDown() override {
        // Overlays must go before the rig does, because a map destroyed with an overlay on its
        // list is a fatal error. The tolerant close is used since a creation that failed would
        // leave a null handle.
        for (HMapOverlay h : handles)
            HandleCloseOpt(HandleRecOf(h));
        HandleCloseOpt(HandleRecOf(texture));
    }

    // Points into the current map, so it must not be called once the map is gone.
    MapOverlayList* List() { return &MapGetCurrent()->overlays; }
    // One frame of the list; the models it would draw.
    std::vector<HGrModel> Update(double seconds) {
        // Seconds are added to the list's clock, and due decals are cut, before the models are
        // returned. The copy into a vector lets tests compare and count them; it takes no handles
        // of its own.
        TArray<HGrModel> drawn;
        MapOverlayListUpdate(List(), MapGetCurrent(), seconds, &drawn);
        return std::vector<HGrModel>(drawn.Ptr(), drawn.Ptr() + drawn.Count());
    }
    // Makes one layer for each entry of flags, so the number of flags sets the number of layers.
    // The default is a single layer that does not animate.
    HMapOverlay Radius(float r, const std::vector<uint32_t>& flags = {0}) {
        std::vector<HGrTexture> textures(flags.size(), texture);
        handles.push_back(MapOverlayCreateRadius(r, uint32_t(flags.size()), textures.data(), flags.data()));
        return handles.back();
    }
    HMapOverlay RectOverlay(const Rect& r) {
        handles.push_back(MapOverlayCreateRect(r, 1, &texture, nullptr));
        return handles.back();
    }
    void CloseAll() {
        for (HMapOverlay h : handles)
            HandleClose(HandleRecOf(h));
        // Emptying the list keeps TearDown from closing the same handles a second time.
        handles.clear();
    }
    MapOverlayPosition Centre() const { return rig.Centre(); }

    OverlayMapRig            rig;
    Rect                     rect{};
    HGrTexture               texture = nullptr;
    std::vector<HMapOverlay> handles;
};

// ---- Extents ----------------------------------------------------------------------

struct OvExtentCase {
    const char*                       name;
    // The overlay is made when its case runs, through the fixture, so that its handle is noted for
    // closing.
    std::function<HMapOverlay(MapOverlayFixture*)> make;
    Rect                              rect;
    float                             radius;
    Vec2                              texScale;
    bool                              radiusFlag;
};

TEST_F(MapOverlayFixture, ExtentsAtCreationAndWhenSet) {
    // Half the diagonal of a unit square, about 0.707, which is the radius expected of a 1 x 1
    // rectangle. In the same way 3 x 4 has diagonal 5 and radius 2.5.
    const float half = std::sqrt(2.0f) / 2;
    // Creation raises small extents to 1, while the setters keep what they are given. The texture
    // scale is 0.5 / radius for a radius overlay, so radius 30 gives 0.5 / 30. For a rectangle it
    // is 1 / width and -1 / height, so 3 x 4 gives 1/3 and -0.25.
    const OvExtentCase cases[] = {
        {"created radius 0.5 is raised to 1", [](MapOverlayFixture* f) { return f->Radius(0.5f); },
         {-1, -1, 1, 1}, 1, {0.5f, 0.5f}, true},
        {"created radius 30", [](MapOverlayFixture* f) { return f->Radius(30); }, {-30, -30, 30, 30}, 30,
         {0.5f / 30, 0.5f / 30}, true},
        {"set radius 0.5 is kept",
         [](MapOverlayFixture* f) {
             HMapOverlay h = f->Radius(4);
             MapOverlaySetRadius(h, 0.5f);
             return h;
         },
         {-0.5f, -0.5f, 0.5f, 0.5f}, 0.5f, {1, 1}, true},
        {"created rectangle is raised to 1 x 1", [](MapOverlayFixture* f) { return f->RectOverlay({0, 0, 0.5f, 0.5f}); },
         {0, 0, 1, 1}, half, {1, -1}, false},
        {"set rectangle is kept",
         [](MapOverlayFixture* f) {
             // Starting from a radius overlay makes the setter clear the radius flag as well as
             // replace the extents.
             HMapOverlay h = f->Radius(4);
             MapOverlaySetRect(h, {0, 0, 0.5f, 0.5f});
             return h;
         },
         {0, 0, 0.5f, 0.5f}, half / 2, {2, -2}, false},
        {"created rectangle 3 x 4", [](MapOverlayFixture* f) { return f->RectOverlay({-1, -2, 2, 2}); },
         {-1, -2, 2, 2}, 2.5f, {1.0f / 3, -0.25f}, false},
    };
    for (const OvExtentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CMapOverlay* o = MapOverlayFromHandle(c.make(this));
        // The corners are stored values and compared exactly; the radius and the texture scale are
        // computed and allowed float rounding.
        EXPECT_EQ(o->rect.x0, c.rect.x0);
        EXPECT_EQ(o->rect.y0, c.rect.y0);
        EXPECT_EQ(o->rect.x1, c.rect.x1);
        EXPECT_EQ(o->rect.y1, c.rect.y1);
        EXPECT_FLOAT_EQ(o->radius, c.radius);
        EXPECT_FLOAT_EQ(o->texScale.x, c.texScale.x);
        EXPECT_FLOAT_EQ(o->texScale.y, c.texScale.y);
        EXPECT_EQ((o->flags & MAP_OVERLAY_FLAG_RADIUS) != 0, c.radiusFlag);
        EXPECT_EQ(o->scaleFactor, 1.0f);
        EXPECT_EQ(o->color, 0xFFFFFFFFu);
        ASSERT_EQ(o->m_layerArray.Count(), 1u);
        for (uint32_t p = 0; p < MAP_OVERLAY_PARAMS; ++p)
            EXPECT_EQ(o->m_layerArray[0].params[p], MAP_OVERLAY_PARAM_DEFAULTS[p]) << "parameter " << p;
    }
    // Every overlay is on the map's list, in creation order.
    uint32_t n = 0;
    // The overlays of all the cases are still alive here, so the walk must meet each handle in
    // turn, and the count after it catches a list that ends early.
    for (CMapOverlay* o = List()->m_list.Head(); o; o = List()->m_list.Next(o))
        EXPECT_EQ(o, MapOverlayFromHandle(handles[n++]));
    EXPECT_EQ(n, handles.size());
}

// ---- Misuse by the callers ------------------------------------------------------------

using MapOverlayDeathTest = MapOverlayFixture;

// Each death check runs its statement in a child process. The parent's overlay is not changed by
// it and can be used again and closed as usual.
TEST_F(MapOverlayDeathTest, InvalidLayerSetsAndIndexesAreFatal) {
    struct Case {
        const char*                       name;
        std::vector<uint32_t>             flags;
        std::vector<MapOverlayParamEntry> entries;
        const char*                       message;
    };
    const uint32_t alpha = MAP_OVERLAY_LAYER_ALPHA_PULSE, scale = MAP_OVERLAY_LAYER_SCALE_PULSE;
    // The first two cases change one of two alpha pulses, leaving the other at its default, so the
    // pair no longer agrees. The next three put a single value out of range, and the last two name
    // a layer or parameter one past the end.
    const Case cases[] = {
        {"two alpha pulses of different frequencies", {alpha, alpha}, {{1, MAP_OVERLAY_PARAM_ALPHA_FREQ, 1.0f}},
         "validated"},
        {"two alpha pulses of different phases", {alpha, alpha}, {{0, MAP_OVERLAY_PARAM_ALPHA_PHASE, 0.25f}},
         "validated"},
        {"scale pulse depth 0", {scale}, {{0, MAP_OVERLAY_PARAM_SCALE_DEPTH, 0.0f}}, "validated"},
        {"alpha pulse depth above 1", {alpha}, {{0, MAP_OVERLAY_PARAM_ALPHA_DEPTH, 1.5f}}, "validated"},
        {"negative scale pulse frequency", {scale}, {{0, MAP_OVERLAY_PARAM_SCALE_FREQ, -1.0f}}, "validated"},
        {"layer index", {0}, {{1, 0, 0.5f}}, "ptr->layerIndex < m_layerArray.Count()"},
        {"parameter index", {0}, {{0, MAP_OVERLAY_PARAMS, 0.5f}}, "ptr->param < MAP_OVERLAY_PARAMS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created outside the death check, so that a failure in creation cannot pass for the
        // expected one.
        HMapOverlay h = Radius(10, c.flags);
        EXPECT_DEATH(MapOverlaySetParams(h, uint32_t(c.entries.size()), c.entries.data()), c.message);
    }
    // The same sets are accepted where they hold: two pulses alike, a
    // scale pulse of full depth, a zero frequency.
    HMapOverlay h = Radius(10, {alpha, alpha | scale});
    // After the first entry alone the two alpha pulses would differ, which is fatal as a finished
    // set. The call therefore has to judge the layers once all four entries are in, not after
    // each.
    const MapOverlayParamEntry alike[] = {{0, MAP_OVERLAY_PARAM_ALPHA_FREQ, 1.0f},
                                          {1, MAP_OVERLAY_PARAM_ALPHA_FREQ, 1.0f},
                                          {1, MAP_OVERLAY_PARAM_SCALE_DEPTH, 1.0f},
                                          {1, MAP_OVERLAY_PARAM_SCALE_FREQ, 0.0f}};
    MapOverlaySetParams(h, 4, alike);
    EXPECT_EQ(MapOverlayFromHandle(h)->m_layerArray[1].params[MAP_OVERLAY_PARAM_SCALE_DEPTH], 1.0f);

    EXPECT_DEATH(MapOverlaySetScale(h, 1.5f), "scale <= 1.0f");
    // The overlay has layers 0 and 1, so 2 is the first index out of range.
    EXPECT_DEATH(MapOverlaySetTexture(h, 2, texture), "layerIndex < m_layerArray.Count()");
    EXPECT_DEATH(MapOverlayGetTexture(h, 2), "index < m_count");
    EXPECT_DEATH(MapOverlayCreateRect({0, 0, 0, 5}, 1, &texture, nullptr), "MathRectIsEmpty");
    // An infinite edge does not make the rectangle empty, so it has to be caught by the separate
    // test for valid numbers.
    EXPECT_DEATH(MapOverlayCreateRect({0, 0, INFINITY, 5}, 1, &texture, nullptr), "MathRectIsValid");
}

TEST_F(MapOverlayDeathTest, DestroyingTheMapWithALiveOverlayIsFatal) {
    Radius(10);
    // The message is a regular expression, so the brackets are escaped to be matched as they
    // stand.
    EXPECT_DEATH(MapTestSetMap(nullptr), "!m_list.Head\\(\\)");
    CloseAll();
    // The map of the parent process is still there, and with its list empty the same call now
    // succeeds. TearDown then finds no handles left and does not touch the list of the missing
    // map.
    MapTestSetMap(nullptr);
    EXPECT_FALSE(MapIsCreated());
}

// ---- Rebuilding and drawing ---------------------------------------------------------------

TEST_F(MapOverlayFixture, DecalsAreCutOnlyWhenMovedOrTheCameraMoved) {
    HMapOverlay h = Radius(40);
    MapOverlaySetPosition(h, Centre(), {0, 1});
    const CMapOverlay*          o     = MapOverlayFromHandle(h);
    const std::vector<HGrModel> drawn = Update(0.1);
    ASSERT_TRUE(o->model) << "the terrain gives a decal under the square";
    EXPECT_EQ(drawn, std::vector<HGrModel>{o->model});
    EXPECT_EQ(List()->builds, 1u);
    const HGrModel first = o->model;
    EXPECT_EQ(Update(0.1).size(), 1u);
    // Setting a position marks the decal for cutting only if something differs; callers may repeat
    // it every frame at no cost.
    MapOverlaySetPosition(h, Centre(), {0, 1});
    EXPECT_EQ(Update(0.1).size(), 1u);
    EXPECT_EQ(List()->builds, 1u) << "the same position and direction again build nothing";
    EXPECT_EQ(o->model, first);

    struct Step {
        const char*          name;
        std::function<void()> change;
    };
    MapOverlayPosition moved = Centre();
    // A move of 50 stays over the terrain, so the later steps still have a decal to draw.
    moved.x += 50;
    // Each step builds on the state left by the one before: the turn keeps the moved position, so
    // the direction alone differs. The texture step sets the same texture again and still expects
    // a new cut, unlike a repeated position.
    const Step steps[] = {
        {"moved", [&] { MapOverlaySetPosition(h, moved, {0, 1}); }},
        {"turned", [&] { MapOverlaySetPosition(h, moved, {1, 0}); }},
        {"camera moved", [&] { MapOverlayListMarkCameraChanged(List()); }},
        {"radius", [&] { MapOverlaySetRadius(h, 20); }},
        {"scale", [&] { MapOverlaySetScale(h, 0.5f); }},
        {"texture", [&] { MapOverlaySetTexture(h, 0, texture); }},
    };
    uint32_t builds = List()->builds;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        Update(0.1);
        // One change gives one cut, and the second frame draws the same decal without another.
        EXPECT_EQ(List()->builds, builds + 1);
        builds = List()->builds;
        EXPECT_EQ(Update(0.1).size(), 1u);
        EXPECT_EQ(List()->builds, builds) << "the camera flag lasts one frame";
    }
    // Beside the terrain the decal is empty: no model is drawn.
    MapOverlaySetPosition(h, {rect.x1 + 5000, rect.y1 + 5000, 0, 0}, {0, 1});
    EXPECT_TRUE(Update(0.1).empty());
    // The old model must be let go as well, or the overlay would keep a decal from its former
    // place.
    EXPECT_EQ(o->model, nullptr);
}

TEST_F(MapOverlayFixture, HiddenOrTransparentOverlaysAreNeitherCutNorDrawn) {
    HMapOverlay h = Radius(40);
    MapOverlaySetPosition(h, Centre(), {0, 1});
    ASSERT_EQ(Update(0.1).size(), 1u);
    struct Case {
        const char*           name;
        std::function<void()> hide, show;
    };
    const Case cases[] = {
        {"hidden", [&] { MapOverlaySetHidden(h); }, [&] { MapOverlayClearHidden(h); }},
        {"alpha 0", [&] { MapOverlaySetAlpha(h, 0); }, [&] { MapOverlaySetAlpha(h, 255); }},
        {"colour of alpha 0", [&] { MapOverlaySetColor(h, 0x00FF0000); }, [&] { MapOverlaySetColor(h, 0xFFFFFFFF); }},
    };
    // Kept across the cases, so that each adds 10 to the last position and is a real move. Setting
    // an unchanged position would not make the overlay dirty.
    MapOverlayPosition p = Centre();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t builds = List()->builds;
        c.hide();
        EXPECT_TRUE(Update(0.1).empty());
        // Moved and the camera moved while hidden: still nothing is cut.
        p.x += 10;
        // Two reasons for a cut arise while nothing is shown. The camera's lasts one frame and is
        // used up by the hidden update, but the overlay's own dirty mark must survive until it is
        // shown.
        MapOverlaySetPosition(h, p, {0, 1});
        MapOverlayListMarkCameraChanged(List());
        EXPECT_TRUE(Update(0.1).empty());
        EXPECT_EQ(List()->builds, builds);
        // Shown again: cut once because it is dirty, then drawn as it is.
        c.show();
        EXPECT_EQ(Update(0.1).size(), 1u);
        EXPECT_EQ(List()->builds, builds + 1);
        // Hidden and shown with no change in between, the overlay must reuse the model it has.
        c.hide();
        Update(0.1);
        c.show();
        EXPECT_EQ(Update(0.1).size(), 1u);
        EXPECT_EQ(List()->builds, builds + 1) << "neither dirty nor a camera change: not cut again";
    }
}

TEST_F(MapOverlayFixture, ColourReachesTheModelOnlyOnChange) {
    HMapOverlay h = Radius(40);
    MapOverlaySetPosition(h, Centre(), {0, 1});
    Update(0.1);
    const CMapOverlay* o = MapOverlayFromHandle(h);
    ASSERT_TRUE(o->model);
    // The model is fetched once and no update follows, so the setters have to write to the
    // existing model themselves rather than wait for the next cut.
    CIGrModel* model = IGrModelFromHandle(o->model);
    MapOverlaySetColor(h, 0x80102030);
    EXPECT_EQ(model->m_submodel[0].color, 0x80102030u);
    // Replaces the top byte alone: 0x80102030 becomes 0x40102030, both on the model and in the
    // overlay's stored colour.
    MapOverlaySetAlpha(h, 0x40);
    EXPECT_EQ(model->m_submodel[0].color, 0x40102030u);
    EXPECT_EQ(o->color, 0x40102030u);
}

// ---- Animation --------------------------------------------------------------------------

// The layer transform of the formulas: the scale that puts the overlay's
// centre at (0.5, 0.5) (the graphics core's scale "at" a point adds the point
// after scaling), the turn's rows, the move to the overlay's centre, and
// before all of it from camera space to the world.
glm::mat4 OvExpected(const CMapOverlay* o, float c, float s, float su, float sv) {
    // Each glm call multiplies on the right, so the steps act on a point in reverse of the order
    // written. With radius 40, no turn and su = 0.5 / 40, a point 40 along x from the centre comes
    // to 0.5 + 0.5 = 1, the edge of the texture.
    glm::mat4 m(1.0f);
    m = glm::translate(m, glm::vec3(0.5f, 0.5f, 0));
    m = glm::scale(m, glm::vec3(su, sv, 1));
    glm::mat4 turn(1.0f);
    // Indexes are column, then row, so u = s * x - c * y and v = c * x + s * y. The direction (0,
    // 1) is therefore no turn at all.
    turn[0][0] = s, turn[1][0] = -c;
    turn[0][1] = c, turn[1][1] = s;
    m = m * turn;
    const Rect& r = o->rect;
    // The centre is the position plus the middle of the rectangle. For a radius overlay the
    // rectangle is symmetric and the last terms cancel, leaving the position.
    m = glm::translate(m, glm::vec3(-o->position.x - r.x0 - (r.x1 - r.x0) / 2, -o->position.y - r.y0 - (r.y1 - r.y0) / 2, 0));
    // Reads the view at the time of the call, so the view must not change between the update and
    // the comparison.
    return m * glm::inverse(ToGlm(*GrTransGetMatrix(GR_TRANSFORM_VIEW)));
}

void OvExpectMatrix(const GrMatrix& got, const glm::mat4& want, const std::string& what) {
    // Three rows are compared, as the fourth of such a transform is the constant 0 0 0 1. The
    // tolerance grows with the value: an entry of 50 may be off by about 0.01, one near 0 by
    // 0.0002.
    const glm::mat4 g = ToGlm(got);
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 3; ++row)
            EXPECT_NEAR(g[col][row], want[col][row], 2e-4f * (1 + std::fabs(want[col][row])))
                << what << " row " << row << " column " << col;
}

TEST_F(MapOverlayFixture, LayersAnimateAsTheFormulasSay) {
    // A camera looking down at the overlay at an angle, so that the inverse view matters.
    const MapOverlayPosition at = Centre();
    const Vec3 eye = {at.x - 300, at.y - 200, -900}, target = {at.x, at.y, 0}, up = {0, 0, -1};
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    const uint32_t flags[] = {MAP_OVERLAY_LAYER_ALPHA_PULSE, MAP_OVERLAY_LAYER_ROTATE,
                              MAP_OVERLAY_LAYER_SCALE_PULSE};
    HMapOverlay h = Radius(40, {flags[0], flags[1], flags[2]});
    MapOverlaySetColor(h, 0xC8406080);
    // A vector of length 1, so the turn built from it does not scale. The alpha and scale layers
    // follow this direction, while the rotating layer takes its angle from the clock.
    const Vec2 d = {0.6f, 0.8f};
    MapOverlaySetPosition(h, at, d);
    const CMapOverlay* o = MapOverlayFromHandle(h);
    const float su = 0.5f / 40, sv = 0.5f / 40;
    // The alpha runs from 0.5 x alpha at clock 0 to full at 1 s and back at
    // 2 s; the turn goes once round in 8 s; the scale pulse runs at 2 Hz.
    double clock = 0;
    // Cuts the decal and sets the layers at clock 0, which is why the first step of 0 below checks
    // without another update.
    Update(0);
    // The steps are multiples of a quarter second, which are exact in binary, and add up to 8.
    for (double step : {0.0, 0.25, 0.5, 0.25, 0.5, 0.5, 1.0, 2.0, 3.0}) {
        clock += step;
        if (step > 0)
            Update(step);
        SCOPED_TRACE("clock " + std::to_string(clock));
        ASSERT_TRUE(o->model);
        CIGrModel*     model = IGrModelFromHandle(o->model);
        // At clock 0 the cosine is 1, giving 1 - 2 * 0.25 = 0.5 and an alpha of 100 out of 200
        // (0xC8). At 1 s it is -1 and the alpha is the full 200. Fractions are cut off, not
        // rounded: at 0.25 s, 114.6 becomes 114.
        const double   a     = 1 - (std::cos(clock * 0.5 * 2 * kOvPi) + 1) * 0.5 * 0.5;
        const uint32_t alpha = model->m_submodel[0].color >> 24;
        EXPECT_EQ(alpha, uint32_t(std::floor(a * 0xC8)));
        EXPECT_EQ(model->m_submodel[0].color & 0xFFFFFF, 0x406080u);
        uint32_t        count = 0;
        const GrMatrix* list  = IGrModelGetTexTransforms2(model, &count);
        ASSERT_GE(count, 3u);
        OvExpectMatrix(list[0], OvExpected(o, d.x, d.y, su, sv), "alpha layer");
        const double turn = clock * kOvPi / 4;
        OvExpectMatrix(list[1], OvExpected(o, float(std::cos(turn)), float(std::sin(turn)), su, sv), "rotating layer");
        // Runs between 2 / 1.8, about 1.11, at clock 0 and exactly 1 at 0.25 s. It multiplies the
        // texture scale, so a larger value makes the picture smaller on the ground.
        const float pulse = float(2 / (2 - (std::cos(clock * 2 * 2 * kOvPi) + 1) * 0.1));
        OvExpectMatrix(list[2], OvExpected(o, d.x, d.y, su * pulse, sv * pulse), "scale layer");
    }
    EXPECT_DOUBLE_EQ(List()->clock, 8.0);
    // Once round in 8 s: the rotating layer stands as at clock 0.
    uint32_t        count = 0;
    const GrMatrix* list  = IGrModelGetTexTransforms2(IGrModelFromHandle(o->model), &count);
    OvExpectMatrix(list[1], OvExpected(o, 1, 0, su, sv), "a whole turn");
    // Checks that can fail: a half turn is another matrix.
    const glm::mat4 half = OvExpected(o, -1, 0, su, sv), whole = ToGlm(list[1]);
    EXPECT_GT(std::fabs(half[0][0] - whole[0][0]) + std::fabs(half[1][0] - whole[1][0]), 1e-3f);
}

TEST_F(MapOverlayFixture, TheScaleAndTheClockRestart) {
    // With no camera transform the inverse view drops out of the expected matrix, leaving the
    // scale to be checked by itself.
    GrTransIdentity(GR_TRANSFORM_VIEW);
    HMapOverlay h = Radius(40);
    MapOverlaySetPosition(h, Centre(), {0, 1});
    MapOverlaySetScale(h, 0.25f);
    Update(1.5);
    const CMapOverlay* o = MapOverlayFromHandle(h);
    // The factor is the inverse of the scale set, 1 / 0.25 = 4. It multiplies the texture
    // coordinates, so the picture shrinks to a quarter.
    EXPECT_EQ(o->scaleFactor, 4.0f);
    uint32_t count = 0;
    OvExpectMatrix(IGrModelGetTexTransforms2(IGrModelFromHandle(o->model), &count)[0],
                   OvExpected(o, 0, 1, 4 * 0.5f / 40, 4 * 0.5f / 40), "scaled by 4");
    EXPECT_DOUBLE_EQ(List()->clock, 1.5);
    CloseAll();
    // An update of the empty list puts the clock back to 0 and does not count its own half second.
    // Without that the new overlay below would start at 2.25 instead of 0.25.
    Update(0.5);
    EXPECT_EQ(List()->clock, 0.0) << "the list emptied";
    Radius(10);
    Update(0.25);
    EXPECT_DOUBLE_EQ(List()->clock, 0.25);
}

// ---- Handles --------------------------------------------------------------------------------

TEST_F(MapOverlayFixture, TheLastHandleTakesTheOverlayAndWhatItHolds) {
    const uint32_t before = HandleAllocCount();
    // Made directly and not through Radius, because this test closes the handle itself and
    // TearDown would close it again.
    HMapOverlay    h      = MapOverlayCreateRadius(40, 1, &texture, nullptr);
    MapOverlaySetPosition(h, Centre(), {0, 1});
    ASSERT_EQ(Update(0.1).size(), 1u);
    const CMapOverlay* o = MapOverlayFromHandle(h);
    EXPECT_TRUE(o->model && o->geoset && o->material);
    EXPECT_GT(HandleAllocCount(), before);
    // Hands out a handle of its own, which the caller must close. The objects behind the handles
    // are compared, since the handles need not be equal.
    HGrTexture layer = MapOverlayGetTexture(h, 0);
    EXPECT_EQ(IGrTextureFromHandle(layer), IGrTextureFromHandle(texture));
    HandleClose(HandleRecOf(layer));
    // A second handle keeps it on the list.
    HandleRec* second = HandleDuplicate(HandleRecOf(h));
    HandleClose(HandleRecOf(h));
    EXPECT_EQ(List()->m_list.Head(), MapOverlayFromHandle(reinterpret_cast<HMapOverlay>(second)));
    EXPECT_EQ(Update(0.1).size(), 1u);
    // Closing the last handle takes the overlay off the list and frees it, so the pointer o must
    // not be used from here on.
    HandleClose(second);
    EXPECT_EQ(List()->m_list.Head(), nullptr);
    EXPECT_TRUE(Update(0.1).empty());
    EXPECT_EQ(HandleAllocCount(), before) << "model, geoset, material and the layer's texture released";
}

}  // namespace
