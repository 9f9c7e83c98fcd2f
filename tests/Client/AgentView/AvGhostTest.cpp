// Ghosts over real models of the content writer and the real trigger queue:
// their durations, the linger of their particles, an end callback that
// destroys its own ghost, beams, facing and the water wake; the agents' views
// are answered by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <map>
#include <string>
#include <vector>

#include "Client/AgentView/AvCharGhost.h"
#include "Client/AgentView/AvGhost.h"
#include "Client/AgentView/AvTrigger.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlModelRig.h"
#include "Engine/Model/MdlPreload.h"

namespace {

std::map<AgentId, AvGhostView> g_views;

bool TestView(AgentId agent, AvGhostView* view) {
    auto it = g_views.find(agent);
    if (it == g_views.end())
        return false;
    *view = it->second;
    return true;
}

constexpr uint32_t SEQ = 0x4400;
constexpr uint32_t LINK_KEY = 7;

class AvGhostTest : public MdlModelTestBase {
protected:
    AvGhostTest() {
        AvTriggerResetClock();
        AvGhostSetViewForTest(TestView);
        g_views.clear();
        // A one-second sequence; no particles: nothing lingers.
        Put(PLAIN, [](ContentExpFile& f) {
            f.geometry.clouds.clear();
            f.skeleton.sequences = {{0, SEQ, 0, 100000, 0, 0, 0, 1}};
            f.skeleton.linkKey   = LINK_KEY;
        });
        // The sample's emitters linger after the sequence ends.
        Put(SPARKS, [](ContentExpFile& f) { f.skeleton.sequences = {{0, SEQ, 0, 100000, 0, 0, 0, 1}}; });
        // A figure with the link key's attachment point 30 units up.
        Put(FIGURE, [](ContentExpFile& f) {
            f.skeleton.attachPoints = {{LINK_KEY, 0, 0, std::bit_cast<uint32_t>(-30.0f), 1, 0}};
        });
    }
    ~AvGhostTest() override {
        AvGhostClear();
        // As the views' end does: the requests and the lent models go.
        AvCharGhostsClear();
        AvTriggerClear();
        AvTriggerResetClock();
        AvGhostSetViewForTest(nullptr);
        g_views.clear();
    }
    // A frame: the model clock, the triggers, then the render pass.
    void Frame(float seconds) {
        ModelTick(seconds);
        AvTriggerUpdate(seconds);
        TArray<HGrModel> list;
        AvGhostRender(seconds, &list);
        // The list's references are the caller's to release.
        for (HGrModel h : list)
            HandleClose(HandleRecOf(h));
    }
    AvGhost* Ghost(uint32_t file, float duration, uint32_t flags = 0, Vec3 point = {0, 0, 0}) {
        HModel   m = Make(file);
        AvGhost* g = AvGhostCreateFromModel(m, SEQ, duration, point, flags);
        Close(m);
        return g;
    }
    static constexpr uint32_t PLAIN = 0x6601, SPARKS = 0x6602, FIGURE = 0x6603;
};

TEST_F(AvGhostTest, DurationZeroPlaysTheSequenceOncePositiveEndsAfterIt) {
    AvGhost* once = Ghost(PLAIN, 0);
    AvGhost* timed = Ghost(PLAIN, 2.5f);
    AvGhost* endless = Ghost(PLAIN, INFINITY);
    EXPECT_EQ(AvGhostLiveCount(), 3u);
    Frame(0.98f);
    EXPECT_TRUE(once->live);
    Frame(0.04f);
    EXPECT_FALSE(once->live) << "the sequence's own second";
    EXPECT_TRUE(timed->live);
    Frame(1.47f);
    EXPECT_TRUE(timed->live);
    Frame(0.02f);
    EXPECT_FALSE(timed->live);
    Frame(1000);
    EXPECT_TRUE(endless->live);
    AvGhostEnd(endless, 0.5f);
    Frame(0.6f);
    EXPECT_FALSE(endless->live);
    EXPECT_EQ(AvGhostLiveCount(), 0u);
}

// The sample's emitters give no particles under the recording back end: one
// is put into the ghost's cloud, as an emission would.
TEST_F(AvGhostTest, ParticlesLingerWithTheEndingFlag) {
    AvGhost* g = Ghost(SPARKS, 1);
    CModel*  m = ModelFromHandle(g->model);
    ASSERT_FALSE(m->m_iClouds.empty());
    CGrCloud* cloud = GrCloudFromHandle(m->m_iClouds[0].cloud);
    ASSERT_TRUE(cloud);
    Frame(0.99f);
    EXPECT_FALSE(g->flags & GHOST_FLAG_ENDING);
    CloudParticle p{};
    p.lifetime = 5.7f;
    p.age      = 5.0f;
    cloud->m_particleArray.Add(p);
    Frame(0.02f);
    ASSERT_TRUE(g->live);
    EXPECT_TRUE(g->flags & GHOST_FLAG_ENDING) << "handed to the model's update from now on";
    Frame(0.65f);
    EXPECT_TRUE(g->live);
    Frame(0.1f);
    EXPECT_FALSE(g->live) << "gone after the particle's remaining 0.7 s";
    // Without particles nothing lingers.
    AvGhost* plain = Ghost(PLAIN, 1);
    Frame(1.01f);
    EXPECT_FALSE(plain->live);
}

AvGhost* g_destroyedByCallback = nullptr;

TEST_F(AvGhostTest, AnEndCallbackThatDestroysItsGhostLeavesItAlone) {
    // Sparks would linger: without the mend the ending step would read the
    // released model and schedule a second destruction.
    AvGhost* g = Ghost(SPARKS, 0.5f);
    AvGhostSetEndCallback(g, [](AvGhost* ghost) {
        g_destroyedByCallback = ghost;
        AvGhostDestroy(ghost);
    });
    AvTriggerUpdate(0.6f);
    EXPECT_EQ(g_destroyedByCallback, g);
    EXPECT_FALSE(g->live);
    EXPECT_EQ(AvTriggerPendingCount(), 0u) << "no linger trigger for a destroyed ghost";
    EXPECT_EQ(AvGhostLiveCount(), 0u);
    // The record is reused only after a render pass.
    AvGhost* before = Ghost(PLAIN, 1);
    EXPECT_NE(before, g);
    Frame(0);
    EXPECT_EQ(AvGhostFreeCount(), 1u);
    EXPECT_EQ(Ghost(PLAIN, 1), g);
    Frame(5);
    EXPECT_EQ(AvGhostLiveCount(), 0u);
}

TEST_F(AvGhostTest, ABeamWhoseTargetIsNotDrawnFollowsTheAttachmentPoint) {
    HModel figure = Make(FIGURE, 0, {100, 200, 0});
    Frame(0);  // the figure's pose
    TArray<HGrModel> list;
    ModelUpdate(figure, 0, &list, 0);
    g_views[1] = {{100, 200, 0}, {0, 1}, 60, figure, true};
    g_views[2] = {{400, 200, 0}, {1, 0}, 60, figure, false};
    AvGhost* beam = Ghost(PLAIN, INFINITY);
    AvGhostAttachToAgent(beam, 1);
    AvGhostSetBeamTarget(beam, 2);
    EXPECT_EQ(beam->attachKey, LINK_KEY);
    Frame(0.016f);
    EXPECT_NEAR(beam->position.x, 100, 1e-3);
    EXPECT_NEAR(beam->position.z, -30, 1e-3) << "the attachment point, not the view's position";
    // With the target drawn, the beam runs from the source's position.
    g_views[2].drawn = true;
    Frame(0.016f);
    EXPECT_EQ(beam->position.z, 0);
    // Not drawn at all: the view's position.
    g_views[1].drawn = false;
    g_views[1].position = {110, 210, -5};
    Frame(0.016f);
    EXPECT_EQ(beam->position.x, 110);
    EXPECT_EQ(beam->position.z, -5);
    EXPECT_EQ(beam->facing.x, 0) << "follows the view's facing";
    EXPECT_EQ(beam->facing.y, 1);
    // An agent without a view leaves the ghost where it is.
    g_views.erase(1);
    Frame(0.016f);
    EXPECT_EQ(beam->position.x, 110);
}

TEST_F(AvGhostTest, AWakeStaysAtTheWaterSurfaceHowTheAgentMoves) {
    const float water = MapGetWaterHeight();
    AvGhost*    wake  = Ghost(PLAIN, INFINITY, GHOST_FLAG_WATER_EFFECT);
    AvGhostAttachToAgent(wake, 5);
    EXPECT_EQ(AvGhostFindByAgent(5), wake);
    EXPECT_EQ(AvGhostFindByAgent(6), nullptr);
    for (float z : {-100.0f, 0.0f, 35.0f, water + 10}) {
        g_views[5] = {{1, 2, z}, {1, 0}, 60, nullptr, false};
        Frame(0.016f);
        EXPECT_EQ(wake->position.z, water - 0.5f) << z;
        EXPECT_EQ(wake->position.x, 1);
    }
    AvGhostEnd(wake, 0);
    EXPECT_EQ(AvGhostFindByAgent(5), nullptr) << "ending takes it out of the registry";
    Frame(0.016f);
    EXPECT_FALSE(wake->live);
}

TEST_F(AvGhostTest, FacesItsTargetAndCentresOnTheBody) {
    g_views[3] = {{0, 0, -10}, {1, 0}, 60, nullptr, false};
    g_views[4] = {{0, 5, 0}, {1, 0}, 60, nullptr, false};
    HModel   m = Make(PLAIN);
    AvGhost* g = AvGhostCreateOnAgent(m, SEQ, INFINITY, 3, GHOST_FLAG_CENTER_ON_BODY);
    Close(m);
    EXPECT_EQ(g->position.z, -40) << "half the body height up";
    AvGhostSetFacingTarget(g, 4);
    Frame(0.016f);
    EXPECT_NEAR(g->facing.x, 0, 1e-6);
    EXPECT_NEAR(g->facing.y, 1, 1e-6);
    AvGhostSetFacing(g, {0, 0});
    Frame(0.016f);
    EXPECT_EQ(g->facing.x, 1) << "no direction faces +x";
}

// Reads of preloaded models that arrive when the test says so.
ModelPreloadState g_readState = MODEL_PRELOAD_READING;
const ModelPreloadIo kSlowReads = {
    [](uint32_t id) { return reinterpret_cast<void*>(uintptr_t(id)); },
    [](void*) { return g_readState; },
    [](void*) {},
};

TEST_F(AvGhostTest, ARequestWhoseFileArrivesLaterShowsInTheFirstFrameAfter) {
    ModelPreloadSetIo(&kSlowReads);
    g_readState = MODEL_PRELOAD_READING;
    g_views[1] = {{5, 6, -2}, {1, 0}, 60, nullptr, false};
    const std::u16string name = ModelIdName(PLAIN);
    AvCharSubmitGhost(AvCharMakeGhost(1, name.c_str(), SEQ, INFINITY, 0));
    EXPECT_EQ(AvCharPendingGhostCount(), 1u);
    EXPECT_EQ(AvGhostLiveCount(), 0u);
    for (int i = 0; i < 3; ++i) {
        AvCharRetryGhosts();
        Frame(0.016f);
    }
    EXPECT_EQ(AvGhostLiveCount(), 0u) << "still arriving";
    g_readState = MODEL_PRELOAD_READY;
    AvCharRetryGhosts();
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    EXPECT_EQ(AvGhostLiveCount(), 1u) << "made in the first update after the file arrived";
    Frame(0.016f);
    // A loaded file is made at once; a request of a character whose view goes is dropped.
    AvCharSubmitGhost(AvCharMakeGhost(1, name.c_str(), SEQ, INFINITY, CHAR_GHOST_STICK));
    EXPECT_EQ(AvGhostLiveCount(), 2u);
    Put(SPARKS + 10);
    g_readState = MODEL_PRELOAD_READING;
    AvCharSubmitGhost(AvCharMakeGhost(1, ModelIdName(SPARKS + 10).c_str(), SEQ, 1, 0));
    EXPECT_EQ(AvCharPendingGhostCount(), 1u);
    AvCharDropGhosts(1);
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    AvGhostClear();
    ModelPreloadShutdown();
    ModelPreloadSetIo(nullptr);
}

// Ghosts at a point borrow the models of their own file: an ended one's
// model goes to the next request of that file (none is built), placed at
// the new point and started from its sequence's start; a file's models are
// never another file's, two live ghosts never share one, and the views' end
// frees them all.
TEST_F(AvGhostTest, GhostsAtAPointReuseTheModelsOfTheirOwnFile) {
    ModelPreloadSetIo(&kSlowReads);
    g_readState               = MODEL_PRELOAD_READY;
    const uint32_t liveBefore = ModelLiveCount();
    struct Shown {
        std::u16string file;
        Vec3           at;
        const CModel*  model;
        int32_t        time;
    };
    auto ask = [](uint32_t file, Vec3 at) {
        PendingGhost* r = AvCharMakeGhost(1, ModelIdName(file).c_str(), SEQ, 1, CHAR_GHOST_AT_POINT);
        r->point        = at;
        AvCharSubmitGhost(r);
    };
    auto shown = [] {
        TArray<const AvGhost*> ghosts;
        AvGhostLiveForTest(&ghosts);
        std::vector<Shown> out;
        for (const AvGhost* g : ghosts) {
            char16_t name[16];
            ModelGetFileName(g->model, 16, name);
            const CModel* m = ModelFromHandle(g->model);
            out.push_back({name, m->m_position, m, m->m_anim.current.time});
        }
        return out;
    };
    auto expectAt = [](const Shown& s, uint32_t file, Vec3 at) {
        EXPECT_EQ(s.file, ModelIdName(file));
        EXPECT_EQ(s.at.x, at.x);
        EXPECT_EQ(s.at.y, at.y);
        EXPECT_EQ(s.at.z, at.z);
    };
    ask(PLAIN, {10, 20, -5});
    ask(PLAIN, {30, 40, -5});
    ask(SPARKS, {50, 60, -5});
    const std::vector<Shown> first = shown();
    ASSERT_EQ(first.size(), 3u);
    expectAt(first[0], PLAIN, {10, 20, -5});
    expectAt(first[1], PLAIN, {30, 40, -5});
    expectAt(first[2], SPARKS, {50, 60, -5});
    EXPECT_NE(first[0].model, first[1].model) << "two live ghosts of one file";
    auto end = [this] {
        Frame(0.5f);
        Frame(5);
        Frame(5);  // the particles' linger
        EXPECT_EQ(AvGhostLiveCount(), 0u);
    };
    end();
    EXPECT_EQ(AvCharIdleGhostModelCount(), 3u);

    // Models the sequences spawn as they play are made by frames, not by the requests.
    uint32_t built = ModelCreatedCount();
    ask(PLAIN, {70, 80, -9});
    ask(SPARKS, {90, 100, -9});
    std::vector<Shown> again = shown();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(ModelCreatedCount(), built) << "the ended ghosts' models serve";
    expectAt(again[0], PLAIN, {70, 80, -9});
    expectAt(again[1], SPARKS, {90, 100, -9});
    EXPECT_TRUE(again[0].model == first[0].model || again[0].model == first[1].model);
    EXPECT_EQ(again[1].model, first[2].model);
    EXPECT_EQ(again[0].time, first[0].time) << "from the sequence's start";
    EXPECT_EQ(again[1].time, first[2].time);

    // The other idle model of the file, then one built anew.
    ask(PLAIN, {1, 2, 3});
    EXPECT_EQ(ModelCreatedCount(), built);
    ask(PLAIN, {4, 5, 6});
    EXPECT_EQ(ModelCreatedCount(), built + 1);
    again = shown();
    ASSERT_EQ(again.size(), 4u);
    expectAt(again[2], PLAIN, {1, 2, 3});
    expectAt(again[3], PLAIN, {4, 5, 6});
    EXPECT_NE(again[2].model, again[0].model);

    end();
    AvCharGhostsClear();
    EXPECT_EQ(AvCharIdleGhostModelCount(), 0u);
    ModelPreloadShutdown();  // its own model of each file
    ModelPreloadSetIo(nullptr);
    EXPECT_EQ(ModelLiveCount(), liveBefore) << "the lent models freed";
}

using AvGhostDeathTest = AvGhostTest;

TEST_F(AvGhostDeathTest, CentredAndWaterFlagsNeverComeTogether) {
    HModel m = Make(PLAIN);
    EXPECT_DEATH(AvGhostCreateFromModel(m, SEQ, 1, {0, 0, 0}, GHOST_FLAG_CENTER_ON_BODY | GHOST_FLAG_WATER_EFFECT),
                 "GHOST_FLAG_CENTER_ON_BODY");
}

} // namespace
