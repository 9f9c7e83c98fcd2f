// Things on the ground drawn by Mesa's llvmpipe from the content set's
// models (tools/content/ContentGroundModels): the chest gadget closed and
// opened, an item lying with its sparkle, and an item the chest holds, kept
// hidden until the chest's open event spawns it, carried down by the spawn
// effect until the effect's end and then lying with its sparkle. Each frame
// is held to a stored picture (tests/data/Client/AgentView/Ground*.rgb.gz,
// looked at once by a person; KV_WRITE_REFERENCE=1 writes them again) and
// each deliberate fault is caught: the wrong sequence played, the open pose
// drawn before its time, the sparkle missing, an item shown before it is
// spawned, the spawn left out.
#include "AvCharViewRig.h"

#include <cmath>
#include <functional>

#include "Client/AgentView/AvGadget.h"
#include "Client/AgentView/AvItem.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Gadget/Cli/GdCliInt.h"
#include "Engine/Gr/GrTexLoads.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlApi.h"
#include "content/ContentGroundModels.h"
#include "support/SourceTree.h"

namespace {

constexpr AgentId  kGdChest = 40, kGdItem = 41;
constexpr ItemId   kGdItemId = 7;
constexpr uint32_t kGdUndyed = 57400;  // the identity of an item's own colour
// The chest and the item side by side across the view, seen from +x.
constexpr Vec2     kGdChestShift{0, -16}, kGdItemShift{0, 22};
constexpr float    kGdDistance = 260, kGdHeight = 50;

class AvGroundDrawnTest : public AvViewDrawnRig {
protected:
    void SetUp() override {
        AvViewDrawnRig::SetUp();
        if (!m_gl.Ready())
            return;
        // The set's files as a download leaves them: the chest under the
        // file id its definition names, the item's model under the peer's
        // item file, the sparkle and the spawn effect under the ids of the
        // names the item views load; their art under its file ids.
        uint32_t           count = 0;
        const ContentFile* rows  = ContentGroundModelRows(&count);
        for (uint32_t i = 0; i < count; ++i)
            StoreUnder(ContentGroundModelOpenId(rows[i].baseId), rows[i].baseId);
        GadgetCliContext()->m_defs = {{ContentFileIdOf(CONTENT_CHEST_MODEL_FILE), 0x2, 100, nullptr}};
        ASSERT_TRUE(ItemCliItemDescribe({kGdItemId, CONTENT_ITEM_MODEL_FILE, 0, 0, kGdUndyed, 0, 0, 0, 0}, nullptr));
    }
    void TearDown() override {
        GrTexture2dHoldReadsForTest(false);
        GadgetCliContext()->m_defs.clear();
        ItemCliReset();
        AvViewDrawnRig::TearDown();
    }
    static void StoreUnder(uint32_t fileId, uint32_t baseId) {
        const ContentBytes bytes = CvFile(baseId);
        CpsStoreStream(fileId, MODEL_STREAM_STRIPPED, bytes);
        if (std::string(ContentFind(baseId)->name).find(".mdl") != std::string::npos)
            ModelFileExpand(fileId, bytes.data(), uint32_t(bytes.size()), nullptr);
    }
    static std::string Reference(const char* name) {
        return (SourceTreePath("tests/Client/AgentView") / "../../data/Client/AgentView" / name).string();
    }
    // The ground's height the frames look over (the first view's).
    float m_groundZ = 0;
    Vec2 At(Vec2 shift) const { return {m_centre.x + shift.x, m_centre.y + shift.y}; }

    CAvGadget* Chest() {
        if (!AgentIsValid(kGdChest)) {
            EXPECT_TRUE(MakeAgent(kGdChest, 0, At(kGdChestShift)));
        }
        AvGadgetCreate(kGdChest, 0);
        CAvGadget* g = AvGadgetFind(kGdChest);
        EXPECT_TRUE(g && g->m_model);
        if (g)
            m_groundZ = g->m_position.z;
        return g && g->m_model ? g : nullptr;
    }
    CAvItem* Item() {
        if (!AgentIsValid(kGdItem)) {
            EXPECT_TRUE(MakeAgent(kGdItem, 0, At(kGdItemShift)));
        }
        LogCapture log;
        AvItemCreate(kGdItem, kGdItemId);
        EXPECT_TRUE(log.NotSounds().empty()) << testing::PrintToString(log.lines);
        CAvItem* item = AvItemFind(kGdItem);
        EXPECT_TRUE(item && item->m_model);
        if (item && !AvGadgetFind(kGdChest))
            m_groundZ = item->m_position.z;
        return item && item->m_model ? item : nullptr;
    }
    // The frame of both places.
    std::vector<uint8_t> Frame() { return Draw({m_centre.x, m_centre.y, m_groundZ}, kGdDistance, kGdHeight); }
    // The frame held to its picture (written again when asked).
    void Matches(const char* name) {
        const std::vector<uint8_t> rgb = Frame();
        ASSERT_EQ(rgb.size(), size_t(W) * H * 3);
        const std::string path = Reference(name);
        ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
        if (std::getenv("KV_WRITE_REFERENCE"))
            PixelWritePng(std::string("/tmp/") + name + ".png", W, H, rgb);
        const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
        ASSERT_FALSE(ref.empty()) << path;
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_TRUE(d.Within()) << name << ": mean " << d.mean << ", largest " << d.largest;
    }
    // A deliberate fault: what is drawn is not the stored picture.
    void Caught(const char* name, const char* what) {
        const std::vector<uint8_t> rgb = Frame();
        const std::vector<uint8_t> ref = PixelReadReference(Reference(name), rgb.size());
        ASSERT_FALSE(ref.empty()) << name;
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_FALSE(d.Within()) << what << " was not caught (" << name << ")";
    }
    // Pixels of the frame within 24 steps of the colour in each channel.
    uint32_t Count(uint32_t colour) {
        const std::vector<uint8_t> rgb = Frame();
        uint32_t                   n   = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            n += PixelNear(0xFF000000u | uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2], colour, 24);
        return n;
    }
};

// The chest stands closed as it is made (its closed sequence at its end),
// and an animated opening (mode 2) swings the lid up: drawn once the lid
// has come up, the picture shows the lid's gold standing over the body;
// 0.2 s in, the lid is on its way (neither picture). An opening the server
// gives as done (mode 0) shows the open chest at once. The rows play
// something else in place of the animated opening (the closed sequence,
// the launch), or draw it before any time passes (the lid still down).
// Closed again, it is the closed picture.
TEST_F(AvGroundDrawnTest, TheChestStandsClosedAndItsOpenSequenceShowsTheLidUp) {
    CAvGadget* chest = Chest();
    ASSERT_TRUE(chest);
    Run(0.1f);
    const uint32_t lid = ContentGroundArtColour(CONTENT_GROUND_ART_CHEST_LID);
    const uint32_t lidClosed = Count(lid);
    EXPECT_GT(lidClosed, 10u) << "the lid shows";
    EXPECT_GT(Count(ContentGroundArtColour(CONTENT_GROUND_ART_CHEST_BODY)), 100u) << "the body shows";
    Matches("GroundChestClosed.rgb.gz");

    AvGadgetActivate(kGdChest, 2);
    EXPECT_TRUE(chest->m_flags & AV_GADGET_FLAG_ACTIVATED);
    Run(0.2f);
    Caught("GroundChestClosed.rgb.gz", "the lid on its way drawn as closed");
    Caught("GroundChestOpened.rgb.gz", "the lid on its way drawn as open");
    Run(0.8f);
    EXPECT_GT(Count(lid), 2 * lidClosed) << "the lid stands up, its broad side seen";
    Matches("GroundChestOpened.rgb.gz");
    Caught("GroundChestClosed.rgb.gz", "the open chest drawn as the closed one");

    AvGadgetDeactivate(kGdChest, 0);
    EXPECT_FALSE(chest->m_flags & AV_GADGET_FLAG_ACTIVATED);
    Matches("GroundChestClosed.rgb.gz");
    AvGadgetActivate(kGdChest, 0);
    Matches("GroundChestOpened.rgb.gz");

    const struct {
        const char*           what;
        std::function<void()> act;
        float                 seconds;
    } faults[] = {
        {"the closed sequence played to open", [] { AvGadgetDeactivate(kGdChest, 4); }, 1.0f},
        {"the launch played to open", [] { AvGadgetLaunch(kGdChest); }, 0.15f},
        {"the open pose drawn before its time", [] { AvGadgetActivate(kGdChest, 2); }, 0.0f},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        AvGadgetDestroy(kGdChest);
        ASSERT_TRUE(Chest());
        Run(0.1f);
        f.act();
        Run(f.seconds);
        Caught("GroundChestOpened.rgb.gz", f.what);
    }
}

// Its art still read when the chest is first drawn (a slow disk): no lid
// yet; once the reads are in and the chest opens, it fades in on the model
// clock and stands open as it does with its art at hand, the lid shown.
TEST_F(AvGroundDrawnTest, TheChestWhoseArtIsReadAfterItsFirstFramesShowsItsLidOnceItIsIn) {
    GrTexture2dHoldReadsForTest(true);
    ASSERT_TRUE(Chest());
    Run(0.1f);
    const uint32_t lid = ContentGroundArtColour(CONTENT_GROUND_ART_CHEST_LID);
    EXPECT_EQ(Count(lid), 0u) << "the lid drawn before its art is in";
    GrTexture2dHoldReadsForTest(false);
    Frame();  // its frames take the art in
    AvGadgetActivate(kGdChest, 2);
    Run(1.0f);
    EXPECT_GT(Count(lid), 10u) << "the lid shows once its art is in";
    EXPECT_GT(Count(ContentGroundArtColour(CONTENT_GROUND_ART_CHEST_BODY)), 100u) << "the body shows";
    Matches("GroundChestOpened.rgb.gz");
}

// What the views look for: the files of the names the items load their
// sparkle and spawn effect by are the ones the set serves them as; the
// chest's events as the gadget view reads them, the open sequence's event 1
// at 0.5 s and the launch's at 0.3 s (no line about a missing launch or
// trigger), and its launch point 40 units over its foot.
TEST_F(AvGroundDrawnTest, TheModelsEventsAndPointsAreWhereTheViewsLook) {
    uint32_t        count = 0;
    const uint32_t* ids   = AvItemModelFileIds(&count);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + count),
              (std::vector<uint32_t>{CONTENT_SPARKLE_MODEL_FILE, CONTENT_SPAWN_MODEL_FILE}));
    CAvGadget* chest = Chest();
    ASSERT_TRUE(chest);
    const struct {
        uint32_t id;
        double   event;  // seconds; infinity: none
    } rows[] = {{AV_GADGET_SEQ_OPEN, 0.5}, {AV_GADGET_SEQ_CLOSED, INFINITY}, {AV_GADGET_SEQ_LAUNCH, 0.3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        const int32_t seq = AvModelFindSequence(chest->m_model, r.id, 0);
        ASSERT_GE(seq, 0) << "the chest has the sequence";
        const float t = AvModelGetSequenceTrigger(chest->m_model, seq, 1);
        if (std::isinf(r.event))
            EXPECT_TRUE(std::isinf(t));
        else
            EXPECT_NEAR(t, r.event, 1e-5);
    }
    LogCapture log;
    AvGadgetLaunch(kGdChest);
    EXPECT_TRUE(log.NotSounds().empty()) << testing::PrintToString(log.lines);
    Run(0.1f);
    Vec3 point{};
    chest->GetAnchorPoint(AV_GADGET_ATTACH_LAUNCH, &point);
    const Vec2 foot = At(kGdChestShift);
    EXPECT_NEAR(point.x, foot.x, 0.01);
    EXPECT_NEAR(point.y, foot.y, 0.01);
    EXPECT_NEAR(point.z, chest->m_position.z - 40, 0.01);
}

// An item lies on the ground with its sparkle over it. Rows: the sparkle
// missing, the item not shown.
TEST_F(AvGroundDrawnTest, AnItemLiesWithItsSparkle) {
    CAvItem* item = Item();
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->m_sparkleModel);
    Run(0.1f);
    EXPECT_GT(Count(ContentGroundArtColour(CONTENT_GROUND_ART_ITEM)), 20u) << "the item shows";
    EXPECT_GT(Count(ContentGroundArtColour(CONTENT_GROUND_ART_SPARKLE)), 10u) << "its sparkle shows";
    Matches("GroundItemSparkle.rgb.gz");

    HModel sparkle = item->m_sparkleModel;
    item->m_sparkleModel = nullptr;
    Caught("GroundItemSparkle.rgb.gz", "the sparkle missing");
    item->m_sparkleModel = sparkle;
    item->m_flags &= ~AV_ITEM_FLAG_SHOWN;
    Caught("GroundItemSparkle.rgb.gz", "the item not shown");
    item->m_flags |= AV_ITEM_FLAG_SHOWN;
    Matches("GroundItemSparkle.rgb.gz");
}

// The chest holds the item: made while the chest is closed, the item is not
// drawn (the frame is the closed chest's picture); the chest opens, its
// event spawns the item, and halfway through the spawn effect the item hangs
// over the ground beside the effect's column, with no sparkle yet; at the
// effect's end (its type-20 trigger) the effect is gone and the item lies
// with its sparkle. Rows: the item shown at once (not expected), the launch
// in place of the open sequence (no event spawns it).
TEST_F(AvGroundDrawnTest, TheSpawnEffectCarriesTheItemUntilItsTrigger) {
    struct Case {
        const char* what;  // null: no fault
        bool        expected = true;
        bool        launch   = false;
    };
    const Case cases[] = {{nullptr}, {"the item shown before it is spawned", false},
                          {"the launch in place of the open sequence", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what ? c.what : "no fault");
        ASSERT_TRUE(Chest());
        if (c.expected)
            AvAgentDropItem(kGdItem, kGdChest);
        CAvItem* item = Item();
        ASSERT_TRUE(item);
        Run(0.1f);
        if (!c.what) {
            EXPECT_FALSE(item->m_flags & AV_ITEM_FLAG_SHOWN);
            Matches("GroundChestClosed.rgb.gz");
        } else if (!c.expected) {
            Caught("GroundChestClosed.rgb.gz", c.what);
        }
        if (c.launch)
            AvGadgetLaunch(kGdChest);
        else
            AvGadgetActivate(kGdChest, 2);
        // The open event at 0.5 s, then about half the effect's second.
        Run(0.55f);
        if (!c.what) {
            EXPECT_TRUE(item->m_flags & AV_ITEM_FLAG_SHOWN);
            EXPECT_TRUE(item->m_spawnModel) << "spawning";
            EXPECT_FALSE(item->m_sparkleModel);
        }
        Run(0.45f);
        if (!c.what) {
            EXPECT_GT(Count(ContentGroundArtColour(CONTENT_GROUND_ART_SPAWN)), 20u) << "the column shows";
            Matches("GroundSpawnCarrying.rgb.gz");
        } else {
            Caught("GroundSpawnCarrying.rgb.gz", c.what);
        }
        Run(0.6f);
        if (!c.what) {
            EXPECT_FALSE(item->m_spawnModel) << "the effect ended";
            EXPECT_TRUE(item->m_sparkleModel);
            Matches("GroundSpawnDone.rgb.gz");
        }
        AvItemDestroy(kGdItem);
        AvGadgetDestroy(kGdChest);
    }
}

}  // namespace
