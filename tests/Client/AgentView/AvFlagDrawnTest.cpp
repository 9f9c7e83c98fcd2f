// Map flags and the target cursor drawn on Mesa's llvmpipe in the agent
// scene (support/AgentScene) from the set's models, stored under the ids the
// view loads them by: the party's flag and hero flag 5 set on the ground
// before the player, and the target cursor shown between them. Each model is
// found by its own colour, which the set's writer gives it (the pennant the
// flag's, the pole grey, the cursor orange; none is lit), standing where glm
// projects the point it was set at; the cursor is gone once its one play
// ends. The frame is held to a stored picture
// (tests/data/Client/AgentView/FlagsAndCursor.rgb.gz, looked at once by a
// person; KV_WRITE_REFERENCE=1 writes it again), and each deliberate fault is
// caught: no flags, flag 2 where flag 5 stands, a flag set off its point,
// no cursor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvFlag.h"
#include "Client/AgentView/AvGhost.h"
#include "Engine/Map/Map.h"
#include "content/Content.h"
#include "content/ContentMapFlag.h"
#include "support/AgentScene.h"
#include "support/GrGlm.h"
#include "support/PixelReference.h"
#include "support/WorldScenePicture.h"
#include "support/SourceTree.h"

namespace {

constexpr Vec2 kFdShift{0, -60};
// Where the flags and the cursor stand, from the player's (shifted) point.
constexpr Vec2 kFdParty{-95, 150}, kFdHero{95, 150}, kFdCursor{0, 120}, kFdCursorMoved{150, 120};
constexpr uint32_t kFdHeroFlag = 5;

// The set's flag models and cursor under the ids the view loads them by, as
// the download links them (the loader expands each on first use), and their
// texture under the file id the models name.
bool FdStoreSet(const std::string& path) {
    bool ok = AgentSceneStoreFile(path, ContentFileIdOf(CONTENT_MAP_FLAG_TEXTURE), CONTENT_MAP_FLAG_TEXTURE);
    for (uint32_t flag = 0; flag < AV_FLAGS; ++flag)
        ok = ok && AgentSceneStoreFile(path, AvFlagModelFileId(flag), AvFlagModelFileId(flag));
    return ok && AgentSceneStoreFile(path, AvSelectTargetCursorFileId(), AvSelectTargetCursorFileId());
}

// A ground point of the scene.
struct FdSpot {
    Vec2  at;
    float z;
};

// The frame's pixels within `tolerance` of a colour (0xRRGGBB) round a screen
// point: how many, and their centroid.
struct FdFound {
    uint32_t n = 0;
    double   x = 0, y = 0;
};

class AvFlagDrawnTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_archive = new AgentSceneArchive;
        s_stored  = s_archive->Ready() && FdStoreSet(s_archive->Path());
    }
    static void TearDownTestSuite() {
        delete s_archive;
        s_archive = nullptr;
    }

    static std::string Reference() {
        return (SourceTreePath("tests/Client/AgentView") / "../../data/Client/AgentView/FlagsAndCursor.rgb.gz")
            .string();
    }

    // The scene without the set's target ring or the monster, seen from
    // behind the player; `act` runs once the views stand, `late` that many
    // steps before the frame; the frame after the steps.
    std::vector<uint8_t> Draw(const std::function<void()>& act, const std::function<void()>& late = nullptr,
                              uint32_t lateSteps = 6) {
        EXPECT_TRUE(s_stored) << "the set's flag files are not in the archive";
        AgentSceneSetup setup;
        setup.world.ringRadius = 0;
        setup.monster          = false;
        setup.shift            = kFdShift;
        AgentSceneShadowsOff shadowsOff;
        AgentScene scene(*s_archive, setup);
        EXPECT_TRUE(scene.Ready()) << scene.Error();
        if (!scene.Ready())
            return {};
        const Vec2 p = {scene.Player().x, scene.Player().y};
        for (auto [spot, offset] :
             {std::pair{&party, kFdParty}, {&hero, kFdHero}, {&cursor, kFdCursor}, {&moved, kFdCursorMoved}}) {
            spot->at = {p.x + offset.x, p.y + offset.y};
            spot->z  = MapGetTerrainAltitude({spot->at.x, spot->at.y, 0});
        }
        const float mid = (party.z + hero.z) / 2;
        target          = {p.x, p.y + 150, mid - 40};
        eye             = {p.x, p.y - 190, mid - 260};
        scene.World()->SetCamera(eye, target);
        const uint32_t steps = scene.World()->Setup().steps;
        act();
        for (uint32_t i = 0; i < steps; ++i) {
            if (late && i + lateSteps == steps)
                late();
            scene.Frame(false);
        }
        cursorLive = AvSelectGetTargetCursor() != nullptr;
        return PixelRgb(scene.Frame(true));
    }

    // Where glm puts a point `height` above a ground spot, `side` along +x.
    glm::dvec2 Project(const FdSpot& spot, float height, float side = 0) const {
        const WorldSceneSetup w          = AgentSceneSetup{}.world;
        const double          halfWidth  = w.depth * std::tan(3.14159265358979 / 6);
        const double          halfHeight = halfWidth * w.height / w.width;
        return GlmScreenPoint(eye, target, {0, 0, -1}, halfWidth, halfHeight, w.depth, w.width, w.height,
                              {spot.at.x + side, spot.at.y, spot.z - height});
    }

    static FdFound Find(const std::vector<uint8_t>& frame, uint32_t colour, glm::dvec2 at, double reach,
                        int tolerance = 12) {
        const WorldColourFound f = WorldFindColour(frame, colour, at.x, at.y, reach, tolerance);
        return {f.n, f.x, f.y};
    }

    static inline AgentSceneArchive* s_archive = nullptr;
    static inline bool               s_stored  = false;
    Vec3                             eye{}, target{};
    FdSpot                           party{}, hero{}, cursor{}, moved{};
    bool                             cursorLive = false;  // the cursor's ghost before the last frame
};

// The pennant's middle: beside the pole's top, a third of its reach out.
constexpr float kFdPennantHeight = CONTENT_MAP_FLAG_HEIGHT - CONTENT_MAP_FLAG_PENNANT_DROP / 2;
constexpr float kFdPennantSide   = CONTENT_MAP_FLAG_POLE_RADIUS + CONTENT_MAP_FLAG_PENNANT / 3;
constexpr float kFdCursorMiddle  = (CONTENT_TARGET_CURSOR_LOW + CONTENT_TARGET_CURSOR_HIGH) / 2;

uint32_t Rgb(uint32_t argb) {
    return argb & 0xFFFFFF;
}

TEST_F(AvFlagDrawnTest, FlagsStandWhereTheyAreSetAndTheCursorShowsOnce) {
    const auto flags = [this] {
        AvFlagSet(0, party.at, 0);
        AvFlagSet(kFdHeroFlag, hero.at, 0);
    };
    const auto show = [this] { AvSelectShowTargetCursor(cursor.at, 0); };
    const std::vector<uint8_t> frame = Draw(flags, show);
    ASSERT_FALSE(frame.empty());
    if (std::getenv("KV_WRITE_REFERENCE")) {
        ASSERT_TRUE(PixelWriteReferenceIfAsked(Reference(), frame));
        const WorldSceneSetup w;
        PixelWritePng("/tmp/FlagsAndCursor.png", w.width, w.height, frame);
    }

    // Each pennant in its flag's colour beside its pole's top, each pole grey
    // below it, the cursor orange over its point.
    const struct {
        const char* what;
        FdSpot*     spot;
        uint32_t    colour;
        float       height, side;
    } parts[] = {
        {"the party's pennant", &party, CONTENT_MAP_FLAG_COLOURS[0], kFdPennantHeight, kFdPennantSide},
        {"hero 5's pennant", &hero, CONTENT_MAP_FLAG_COLOURS[kFdHeroFlag], kFdPennantHeight, kFdPennantSide},
        {"the party's pole", &party, CONTENT_MAP_FLAG_POLE, CONTENT_MAP_FLAG_HEIGHT / 2, 0},
        {"hero 5's pole", &hero, CONTENT_MAP_FLAG_POLE, CONTENT_MAP_FLAG_HEIGHT / 2, 0},
        {"the cursor", &cursor, CONTENT_MAP_FLAG_CURSOR, kFdCursorMiddle, 0},
    };
    for (const auto& part : parts) {
        SCOPED_TRACE(part.what);
        const glm::dvec2 at    = Project(*part.spot, part.height, part.side);
        const FdFound    found = Find(frame, Rgb(part.colour), at, 20);
        EXPECT_GT(found.n, 12u) << "not drawn near " << at.x << ", " << at.y;
        EXPECT_NEAR(found.x, at.x, 5.0);
        EXPECT_NEAR(found.y, at.y, 8.0);
    }
    // No flag shows another's colour.
    for (uint32_t flag = 1; flag < AV_FLAGS; ++flag) {
        if (flag == kFdHeroFlag)
            continue;
        for (FdSpot* spot : {&party, &hero})
            EXPECT_LT(Find(frame, Rgb(CONTENT_MAP_FLAG_COLOURS[flag]), Project(*spot, kFdPennantHeight, kFdPennantSide), 20).n,
                      3u)
                << "flag " << flag << "'s colour";
    }

    const std::vector<uint8_t> ref = PixelReadReference(Reference(), frame.size());
    ASSERT_FALSE(ref.empty()) << Reference();
    EXPECT_TRUE(WorldCompare(frame, ref).Within()) << WorldCompare(frame, ref);

    const struct {
        const char*           what;
        std::function<void()> act, late;
    } faults[] = {
        {"no flags", [] {}, show},
        {"flag 2 where flag 5 stands",
         [this] {
             AvFlagSet(0, party.at, 0);
             AvFlagSet(2, hero.at, 0);
         },
         show},
        {"hero 5's flag set off its point",
         [this] {
             AvFlagSet(0, party.at, 0);
             AvFlagSet(kFdHeroFlag, {hero.at.x + 40, hero.at.y}, 0);
         },
         show},
        {"no cursor", flags, nullptr},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        EXPECT_FALSE(WorldCompare(Draw(f.act, f.late), ref).Within()) << "not caught";
    }
}

// The cursor plays its one sequence and goes: shown 1 s before the frame
// (its play is 0.75 s), neither its ghost nor its colour is left; a second
// click replaces the first, which leaves nothing where it stood.
TEST_F(AvFlagDrawnTest, TheCursorGoesOnceItsPlayEnds) {
    Draw([] {});
    const glm::dvec2 at = Project(cursor, kFdCursorMiddle), there = Project(moved, kFdCursorMiddle);
    const auto       click = [this] { AvSelectShowTargetCursor(cursor.at, 0); };
    const struct {
        const char*           what;
        std::function<void()> late;
        uint32_t              lateSteps;
        bool                  here, moved;
    } rows[] = {
        {"shown 0.3 s before", click, 6, true, false},
        {"shown 1 s before", click, 20, false, false},
        {"shown, then shown elsewhere",
         [&] {
             click();
             AvSelectShowTargetCursor(moved.at, 0);
         },
         6, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<uint8_t> frame = Draw([] {}, row.late, row.lateSteps);
        ASSERT_FALSE(frame.empty());
        EXPECT_EQ(cursorLive, row.here || row.moved) << "the cursor's ghost";
        EXPECT_EQ(Find(frame, Rgb(CONTENT_MAP_FLAG_CURSOR), at, 20).n > 12, row.here);
        EXPECT_EQ(Find(frame, Rgb(CONTENT_MAP_FLAG_CURSOR), there, 20).n > 12, row.moved);
    }
}

}  // namespace
