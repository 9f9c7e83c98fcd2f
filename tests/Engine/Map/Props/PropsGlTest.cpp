// Props drawn on the set's map through MapRender on the GL ES back end
// (llvmpipe, headless): each prop of a cell the map's visibility marks seen
// shows its model where glm projects its position, and the props of cells
// it marks hidden leave nothing in the render list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Overlay/OverlayMapRig.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Vis/MapVis.h"
#include "content/ContentModelExpanded.h"
#include "content/ContentProps.h"
#include "support/GrGlm.h"
#include "support/ModelGlScene.h"

namespace {

constexpr uint32_t kPgW = 200, kPgH = 160;
constexpr float    kPgDepth = 20000;
constexpr float    kPgHalf  = 4000;  // the window's half width at that depth
constexpr uint32_t kPgModel = 0x7289;
constexpr float    kPgSide  = 50;    // the model: a square of twice this, facing up
constexpr float    kPgLift  = 30;    // above the ground, clear of the meadow
constexpr float    kPgCell  = 1536;  // a level-3 visibility cell
constexpr float    kPgFile  = 60;    // each prop's filing radius

bool PgIsProp(uint32_t argb) {
    const int r = int(argb >> 16 & 255), g = int(argb >> 8 & 255), b = int(argb & 255);
    return r > 70 && b > 70 && g * 3 < 2 * std::min(r, b);
}

class PropsGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!scene.Ready())
            GTEST_SKIP() << "no GL ES device here";
        ASSERT_TRUE(rig.Ready());
        ContentExpFile file;
        ModelGlScene::TexturedFigure(&file, scene.Texture("prop-magenta.dds", 4, 4, [](uint32_t, uint32_t) {
                                         return 0xFFFF00FFu;
                                     }),
                                     -kPgSide, -kPgSide, kPgSide, kPgSide);
        // Held still: the figure's sequences would turn and stretch the square.
        for (ContentExpBone& bone : file.skeleton.bones) {
            for (auto& r : bone.rotations)
                r = {{0, 0, 0, 1}};
            for (auto& p : bone.positions)
                p = {{0, 0, 0}};
            for (auto& k : bone.scales)
                k = {{1, 1, 1}};
        }
        scene.Put(kPgModel, file);
        names = ModelIdName(kPgModel);
        names.push_back(u'\0');
        names.push_back(u'\0');
        const MapOverlayPosition c = rig.Centre();
        target = {c.x, c.y, MapGetTerrainAltitude({c.x, c.y, 0})};
        eye    = {c.x, c.y - 2600, target.z - 2600};
    }
    void TearDown() override { GrTransResetStacks(); }

    // The map's props replaced by one of the test model at each point,
    // lifted over the ground there.
    void Place(const std::vector<Vec2>& points) {
        CMap*               map = MapGetCurrent();
        ContentPropsBloated b;
        for (const Vec2& p : points) {
            ContentPropBloated prop;
            prop.position = {p.x, p.y, MapGetTerrainAltitude({p.x, p.y, 0}) - kPgLift};
            prop.radius   = kPgFile;
            b.props.push_back(prop);
        }
        ContentBytes bytes;
        ContentPropsWriteBloated(b, &bytes);
        CProps* props = PropsImport(rig.rect, uint32_t(bytes.size()), bytes.data(), names.data(),
                                    uint32_t(names.size()), false);
        ASSERT_TRUE(props);
        PropsDestroy(map->props);
        map->props = props;
    }

    // Frames of the map's view until its terrain has settled, then one
    // render list drawn and read back.
    std::vector<uint32_t> Frame(TArray<HGrModel>* list) {
        GrTransResetStacks();
        const Rect window = {-kPgHalf, -kPgHalf * kPgH / kPgW, kPgHalf, kPgHalf * kPgH / kPgW};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, kPgDepth);
        OverlayMapRig::Settle(eye, target, up);
        MapRender(0.05f, list, nullptr, nullptr, nullptr);
        return scene.gl.DrawModels(list->Count(), list->Ptr());
    }

    glm::dvec2 Project(const Vec3& p) const {
        return GlmScreenPoint(eye, target, up, kPgHalf, kPgHalf * kPgH / kPgW, kPgDepth, kPgW, kPgH, p);
    }

    // Whether any level-3 cell under the prop's filing square is marked seen,
    // read from the visibility window's own corner (rows from its north edge).
    static bool CellSeen(const Vec3& p) {
        MapVisWindow w{};
        EXPECT_TRUE(MapVisGetWindow(&w));
        const uint32_t* bits = MapGetVisBits(MAP_VIS_VIEW, 3, nullptr);
        bool            seen = false;
        for (float dx : {-kPgFile, kPgFile})
            for (float dy : {-kPgFile, kPgFile}) {
                const int col = int(std::floor((p.x + dx - w.worldX) / kPgCell));
                const int row = int(std::floor((w.worldY - (p.y + dy)) / kPgCell));
                if (col >= 0 && col < 50 && row >= 0 && row < 50)
                    seen = seen || (bits[row * 2 + col / 32] >> (col % 32) & 1);
            }
        return seen;
    }

    ModelGlScene   scene{kPgW, kPgH};
    OverlayMapRig  rig;
    std::u16string names;
    Vec3           eye{}, target{}, up{0, 0, -1};
};

TEST_F(PropsGlTest, SeenPropsShowWhereTheirPositionsProjectAndHiddenOnesAreNotListed) {
    const Vec3        t = target;
    const Rect&       r = rig.rect;
    std::vector<Vec2> points = {{t.x, t.y}, {t.x - 420, t.y + 260}, {t.x + 430, t.y - 220}, {t.x + 300, t.y + 450},
                                {t.x - 380, t.y - 330}};
    // One more in the middle of every cell of the map, so that a cell read
    // from the wrong row or column of the visibility lists a prop wrongly.
    for (float y = r.y0 + kPgCell / 2; y < r.y1; y += kPgCell)
        for (float x = r.x0 + kPgCell / 2; x < r.x1; x += kPgCell)
            points.push_back({x, y});
    Place(points);
    const CProps* props = MapGetCurrent()->props;
    ASSERT_EQ(props->propArray.Count(), points.size());

    // The camera looks at the middle of the map from three sides.
    const Vec3 sides[] = {{0, -2600, -2600}, {2600, 400, -2600}, {-1900, 1900, -2400}};
    uint32_t   seenInWindow = 0, hiddenInWindow = 0, hidden = 0;
    for (const Vec3& side : sides) {
        SCOPED_TRACE(testing::Message() << "camera from " << side.x << ", " << side.y);
        eye = {t.x + side.x, t.y + side.y, t.z + side.z};
        TArray<HGrModel>            list;
        const std::vector<uint32_t> frame = Frame(&list);
        std::vector<bool>           claimed(frame.size(), false);
        for (const IProps::Prop* p : props->propArray) {
            SCOPED_TRACE(testing::Message() << "prop " << p->propIndex);
            // In the list exactly when its cell is seen: its graphics models
            // drawn this frame and handed to the map's list.
            bool listed = false;
            if (p->model && p->drawnFrame == props->renderFrame && p->grCount)
                for (uint32_t i = 0; i < list.Count(); ++i)
                    listed = listed || list[i] == props->grModels[p->grIndex];
            const bool       cell = CellSeen(p->position);
            const glm::dvec2 at   = Project(p->position);
            const bool inWindow   = at.x > 10 && at.x < kPgW - 10 && at.y > 10 && at.y < kPgH - 10;
            EXPECT_EQ(listed, cell);
            if (!cell) {
                ++hidden;
                // Hidden though the camera's window holds it: nothing drawn there.
                if (inWindow) {
                    ++hiddenInWindow;
                    for (int y = int(at.y) - 8; y <= int(at.y) + 8; ++y)
                        for (int x = int(at.x) - 8; x <= int(at.x) + 8; ++x)
                            EXPECT_FALSE(PgIsProp(frame[size_t(y) * kPgW + x])) << x << ", " << y;
                }
                continue;
            }
            if (!inWindow)
                continue;
            ++seenInWindow;
            // Its square's pixels lie round where glm projects its centre.
            double   sx = 0, sy = 0;
            uint32_t n  = 0;
            for (int y = int(at.y) - 14; y <= int(at.y) + 14; ++y)
                for (int x = int(at.x) - 14; x <= int(at.x) + 14; ++x)
                    if (x >= 0 && y >= 0 && x < int(kPgW) && y < int(kPgH) &&
                        PgIsProp(frame[size_t(y) * kPgW + x])) {
                        sx += x + 0.5, sy += y + 0.5, ++n;
                        claimed[size_t(y) * kPgW + x] = true;
                    }
            ASSERT_GT(n, 20u) << "its square shows";
            EXPECT_NEAR(sx / n, at.x, 1.0);
            EXPECT_NEAR(sy / n, at.y, 1.0);
            EXPECT_TRUE(PgIsProp(frame[size_t(at.y) * kPgW + size_t(at.x)]));
        }
        // Nothing of the model's colour anywhere else.
        uint32_t stray = 0;
        for (size_t i = 0; i < frame.size(); ++i)
            stray += PgIsProp(frame[i]) && !claimed[i];
        EXPECT_EQ(stray, 0u);
    }
    // Both kinds met in the camera's window (measured: 9 seen, 6 hidden, 51
    // hidden in all), so that each check above had something to tell apart.
    EXPECT_GE(seenInWindow, 6u);
    EXPECT_GE(hiddenInWindow, 3u);
    EXPECT_GT(hidden, hiddenInWindow);
}

}  // namespace
