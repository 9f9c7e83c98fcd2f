// Composites over real model files in a temporary archive: handles and the
// module's lists, link models for every item-type row with their scales,
// equipment set twice building nothing, and monster composites made from a
// class's composite ids with the hue shift of the class's skin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "Base/Rtl/File.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvItem.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CompositeItem.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsCache.h"
#include "Client/Composite/CpsSquish.h"
#include "Client/Composite/CpsSummary.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Item/Cli/ItemCliContext.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Const/Tool/ConstItemColor.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/MdlRig.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelRecord.h"
#include "content/Content.h"
#include "content/ContentModelExpanded.h"
#include "content/ContentTexture.h"
#include "CpsStore.h"
#include "support/ArchiveFiles.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/MapPathLoan.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kCbProtocol  = 0x3C;
constexpr uint32_t kCbSkeleton  = 0x6200;  // a composite skeleton
constexpr uint32_t kCbPart      = 0x6210;  // geometry parts from here
constexpr uint32_t kCbLink      = 0x6230;  // the item model every link shows
constexpr uint32_t kCbSkin      = 0x6240;  // a skin texture
constexpr uint32_t kCbUndyed    = 57400;   // the identity of an item's own colour
constexpr uint32_t kCbDyedLink  = 0x6250;  // an item model whose blit slot 1 has a dye mask

class CpsBaseTest : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kCbProtocol, {AgentRegisterMessages, CharMsgRegisterMessages});
        AgentSetWorldRect({0, 0, 4096, 4096});
        m_archive = ArchiveOpenDefault(m_folder.PathW("Kv.dat"), m_context);
        CpsStoreModel(kCbLink, CbFigure(false, 0, 0));
    }
    void TearDown() override {
        for (HComposite c : m_composites)
            CompositeClose(c);
        CompositeSetActivePlayer(nullptr);
        CompositeShutdown();
        EXPECT_EQ(CompositeCount(), 0u);
        AgentClearAll(1);
        ModelPurgeUnused();
        ArchiveCloseDefault(m_archive, m_context);
        CloseProtocol();
    }

    // The sample figure; its first cylinder from 0 up to `height` (0 keeps the
    // sample's), its stored scale `scale`.
    static ContentExpFile CbFigure(bool composite, float height, float scale) {
        ContentExpFile f;
        ContentExpFigure(&f, u"");
        if (composite)
            f.skeleton.flags |= 0x1;
        if (height)
            f.skeleton.cylinders = {{0, 20, height, 0}};
        f.skeleton.scale = scale;
        return f;
    }
    static void CbItem(ItemId id, uint32_t type, uint32_t fileId = kCbLink, uint32_t colour = kCbUndyed,
                       uint32_t flags = 0) {
        ASSERT_TRUE(ItemCliItemDescribe({id, fileId, type, 0, colour, 0, 0, flags, 0}, nullptr));
    }
    // An agent of the class standing at (10 x id, 100).
    static void CbStand(AgentId id, uint32_t classData) {
        AgentCreateParams p{};
        p.id          = id;
        p.classData   = classData;
        p.agentDef    = KV_AGENTDEF_CHAR;
        p.point       = {{float(10 * id), 100}, 0, nullptr};
        p.facing      = {1, 0};
        p.facingMode  = 1;
        p.maxSpeed    = 100;
        p.moveSpeed   = 1;
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        ASSERT_TRUE(AgentMsgCreate(p)) << id;
    }
    HComposite CbFromFiles(uint32_t skeleton, uint32_t geometry = 0) {
        HComposite c = CompositeCreateMonsterFromFiles(skeleton, geometry, {0, 0, 0}, nullptr, nullptr);
        if (c)
            m_composites.push_back(c);
        return c;
    }

    MdlRig                  m_rig;
    TempFolder              m_folder;
    HArchive                m_archive = nullptr;
    std::vector<HComposite> m_composites;
};

}  // namespace

// Each item-type row hangs the item on its link: one type-32 item on both
// hand links, a type without a link on none; taking the item off frees them.
TEST_F(CpsBaseTest, LinksForEveryItemTypeRow) {
    CpsStoreModel(kCbSkeleton, CbFigure(false, 0, 0));
    struct Case {
        uint32_t type;
        uint32_t links;  // bit n: link n shows it
    };
    const Case cases[] = {{1, 0b0010},  {2, 0b0010},  {6, 0b0010},  {22, 0b0010}, {26, 0b0010}, {27, 0b0010},
                          {28, 0b0010}, {36, 0b0010}, {42, 0b0010}, {5, 0b0001},  {12, 0b0001}, {15, 0b0001},
                          {35, 0b0001}, {16, 0b0100}, {24, 0b1000}, {32, 0b0011}, {7, 0},       {99, 0}};
    ItemId item = 1;
    for (const Case& c : cases) {
        HComposite       h = CbFromFiles(kCbSkeleton);
        CICompositeBase* o = CompositeFromHandle(h);
        ASSERT_NO_FATAL_FAILURE(CbItem(item, c.type));
        CompositeSetSlotItem(h, COMPOSITE_SLOT_PRIMARY, item, 0);
        CompositeUpdate();
        EXPECT_EQ(CompositeUpdateCount(), 0u);
        for (uint32_t link = 0; link < COMPOSITE_LINKS; ++link)
            EXPECT_EQ(o->m_linkModels[link] != nullptr, bool(c.links & (1u << link))) << c.type << " link " << link;
        HModel first = CompositeGetLinkModel(h, COMPOSITE_SLOT_PRIMARY, false);
        HModel second = CompositeGetLinkModel(h, COMPOSITE_SLOT_PRIMARY, true);
        EXPECT_EQ(first != nullptr, c.links != 0) << c.type;
        if (c.type == 32 && first && second) {
            EXPECT_NE(ModelFromHandle(first), ModelFromHandle(second));
        }
        for (HModel m : {first, second})
            if (m)
                ModelClose(m);
        CompositeSetSlotItem(h, COMPOSITE_SLOT_PRIMARY, 0, 0);
        CompositeUpdate();
        for (HModel link : o->m_linkModels)
            EXPECT_EQ(link, nullptr) << c.type;
        EXPECT_EQ(CompositeGetSlotItem(h, COMPOSITE_SLOT_PRIMARY), 0u);
        ++item;
    }
}

// The link scale follows the composite model's height when its skeleton
// gives none: 0.8 under 48 units, 1.2 over 96, the skeleton's own between.
TEST_F(CpsBaseTest, LinkScalesFollowTheModelsHeight) {
    struct Case {
        float height, skeletonScale, want;
    };
    const Case cases[] = {{40, 0, 0.8f}, {120, 0, 1.2f}, {60, 0, 1.0f}, {40, 1.3f, 1.3f}, {30, 1.0f, 0.8f}};
    ASSERT_NO_FATAL_FAILURE(CbItem(1, 5));
    uint32_t id = kCbSkeleton;
    for (const Case& c : cases) {
        CpsStoreModel(++id, CbFigure(false, c.height, c.skeletonScale));
        HComposite h = CbFromFiles(id);
        CompositeSetSlotItem(h, COMPOSITE_SLOT_PRIMARY, 1, 0);
        CompositeUpdate();
        HModel link = CompositeFromHandle(h)->m_linkModels[0];
        ASSERT_TRUE(link) << c.height;
        EXPECT_FLOAT_EQ(ModelGetScale(link), c.want) << c.height << " " << c.skeletonScale;
    }
}

// The same item and colour again changes nothing and makes no model (counted
// creations); a new colour rebuilds the link once; a new item replaces it.
TEST_F(CpsBaseTest, TheSameItemTwiceBuildsNothing) {
    CpsStoreModel(kCbSkeleton, CbFigure(false, 0, 0));
    ASSERT_NO_FATAL_FAILURE(CbItem(1, 1));
    ASSERT_NO_FATAL_FAILURE(CbItem(2, 1));
    HComposite       h = CbFromFiles(kCbSkeleton);
    CICompositeBase* o = CompositeFromHandle(h);
    CompositeSetSlotItem(h, COMPOSITE_SLOT_SECONDARY, 1, 0);
    CompositeUpdate();
    const uint32_t models  = ModelLiveCount();
    const uint32_t created = ModelCreatedCount();
    HModel         link    = o->m_linkModels[1];
    ASSERT_TRUE(link);
    CompositeSetSlotItem(h, COMPOSITE_SLOT_SECONDARY, 1, 0);
    EXPECT_EQ(CompositeUpdateCount(), 0u);
    CompositeUpdate();
    EXPECT_EQ(ModelCreatedCount(), created);
    EXPECT_EQ(ModelLiveCount(), models);
    EXPECT_EQ(o->m_linkModels[1], link);

    CompositeSetSlotItem(h, COMPOSITE_SLOT_SECONDARY, 1, 0x123);
    EXPECT_EQ(CompositeUpdateCount(), 1u);
    EXPECT_EQ(o->SlotData(COMPOSITE_SLOT_SECONDARY).flags & COMPOSITE_DYED_FLAG, COMPOSITE_DYED_FLAG);
    CompositeUpdate();
    EXPECT_EQ(ModelCreatedCount(), created + 1);
    EXPECT_EQ(ModelLiveCount(), models);
    EXPECT_TRUE(o->m_linkModels[1]);
    // The same colour again: nothing.
    CompositeSetSlotItem(h, COMPOSITE_SLOT_SECONDARY, 1, 0x123);
    CompositeUpdate();
    EXPECT_EQ(ModelCreatedCount(), created + 1);

    CompositeSetSlotItem(h, COMPOSITE_SLOT_SECONDARY, 2, 0);
    CompositeUpdate();
    EXPECT_EQ(CompositeGetSlotItem(h, COMPOSITE_SLOT_SECONDARY), 2u);
    EXPECT_EQ(ModelCreatedCount(), created + 2);
    EXPECT_EQ(ModelLiveCount(), models);
    // A monster has no costume rules: costume slots get no override.
    CompositeSetSlotItem(h, COMPOSITE_SLOT_COSTUME_BODY, 1, 0);
    EXPECT_EQ(o->CostumeOverride(COMPOSITE_SLOT_COSTUME_BODY), 0u);
}

// Item data from the server: a slot past the nine and an item without a file
// each leave the composite as it was, where they would otherwise have
// stopped the program.
TEST_F(CpsBaseTest, BadItemDataIsRefusedWithALogLine) {
    CpsStoreModel(kCbSkeleton, CbFigure(false, 0, 0));
    ASSERT_NO_FATAL_FAILURE(CbItem(1, 1, 0));
    ASSERT_NO_FATAL_FAILURE(CbItem(2, 5, kCbLink + 1));  // a file not in the archive
    HComposite       h = CbFromFiles(kCbSkeleton);
    CICompositeBase* o = CompositeFromHandle(h);
    LogCapture       log;
    CompositeSetSlotItem(h, 9, 1, 0);
    EXPECT_EQ(log.Count(u"equip slot 9 is out of range"), 1u);
    EXPECT_EQ(CompositeGetSlotItem(h, 12), 0u);
    CompositeSetSlotItem(h, COMPOSITE_SLOT_SECONDARY, 1, 0);
    CompositeSetSlotItem(h, COMPOSITE_SLOT_PRIMARY, 2, 0);
    CompositeUpdate();
    EXPECT_EQ(o->m_linkModels[0], nullptr);
    EXPECT_EQ(o->m_linkModels[1], nullptr);
    EXPECT_EQ(CompositeGetSlotClassFlags(h, COMPOSITE_SLOT_SECONDARY), 0u);
}

// The active player composite: the same one set again stays alive, the old
// one dies with its last reference; the summary walks helm, chest, gloves,
// legs and boots; a composite whose update is not done stays listed.
TEST_F(CpsBaseTest, HandlesActivePlayerSummaryAndUpdateList) {
    CpsStoreModel(kCbSkeleton, CbFigure(false, 0, 0));
    CompositeSummary summary;
    EXPECT_FALSE(CompositeGetSummary(nullptr, &summary));
    EXPECT_EQ(summary.count, 0u);
    EXPECT_EQ(CompositeGetClass(0), 20u);
    EXPECT_FALSE(CompositeIsItem(0));

    HComposite h = CompositeCreateMonsterFromFiles(kCbSkeleton, 0, {0, 0, 0}, nullptr, nullptr);
    ASSERT_TRUE(h);
    CompositeSetActivePlayer(h);
    CompositeSetActivePlayer(h);
    CompositeClose(h);
    ASSERT_EQ(CompositeCount(), 1u);
    CICompositeBase* player = CompositeGetActivePlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->m_refCount.load(), 1u);

    // Slots 4, 2, 6, 3, 5: composite items only, dyed ones with their dye byte (43 for 0).
    const uint32_t slots[] = {COMPOSITE_SLOT_BOOTS, COMPOSITE_SLOT_LEGS, COMPOSITE_SLOT_GLOVES, COMPOSITE_SLOT_CHEST,
                              COMPOSITE_SLOT_HELM};
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_NO_FATAL_FAILURE(CbItem(10 + i, 0, 100 + i, kCbUndyed, ITEM_FLAG_COMPOSITE));
        player->SetSlotItem(slots[i], 10 + i, i == 2 ? 7 : 0);
    }
    ASSERT_NO_FATAL_FAILURE(CbItem(20, 0, 200));
    player->SetSlotItem(COMPOSITE_SLOT_PRIMARY, 20, 0);
    ASSERT_TRUE(CompositeGetSummary(nullptr, &summary));
    EXPECT_EQ(summary.count, 5u);
    EXPECT_EQ(std::vector<uint32_t>(summary.ids, summary.ids + 5), (std::vector<uint32_t>{104, 103, 102, 101, 100}));
    EXPECT_EQ(summary.colours[2], 7u);
    EXPECT_EQ(summary.dyes[2], 43u);
    EXPECT_EQ(summary.dyes[0], 0u);

    // An item's new dye reaches every composite showing it.
    ItemCliItemFind(14)->m_data.param16 = 9;
    CompositeOnItemChanged(14);
    EXPECT_EQ(player->SlotData(COMPOSITE_SLOT_HELM).param16, 9u);

    struct Waiting : CICompositeMonster {
        bool Update() override { return ++runs >= 2; }
        int  runs = 0;
    };
    auto*      waiting = new Waiting;
    HComposite w       = CompositeHandleCreate(waiting, "HComposite");
    CompositeUpdate();
    waiting->MarkDirty();
    CompositeUpdate();
    EXPECT_EQ(waiting->runs, 1);
    EXPECT_EQ(CompositeUpdateCount(), 1u);
    CompositeUpdate();
    EXPECT_EQ(waiting->runs, 2);
    EXPECT_EQ(CompositeUpdateCount(), 0u);
    CompositeClose(w);

    CompositeSetActivePlayer(nullptr);
    EXPECT_EQ(CompositeCount(), 0u);
}

// Monsters: a class of flag 4 with composite ids gets its geometry combined
// from them (more than seven are cut with a Perf line); the scale byte 100
// leaves the model's scale, 150 makes it 1.5; the hue shift of the class's
// skin is applied once and its texture shared by later monsters of the class.
TEST_F(CpsBaseTest, MonsterCompositesFromTheirClass) {
    // Bones enough for the parts' transforms: a part naming a bone the
    // skeleton lacks is left out of the combination.
    CpsStoreModel(kCbSkeleton, CpsCompositeSkeleton());
    for (uint32_t i = 0; i < 9; ++i) {
        ContentExpFile part;
        ContentExpPart(&part);
        part.geometry.classFlags = 1u << i;
        CpsStoreModel(kCbPart + i, part);
    }
    ContentRng   rng(3);
    ContentBytes skin;
    ContentWriteDdsImage({16, 16, 1, "DXT1", false}, rng, &skin);
    CpsStoreStream(kCbSkin, 0, skin);

    TArray<CharCliMonsterClass>& classes = CharCliGetContext()->monsterClassArray;
    classes.SetCount(3);
    // Class 1: composite ids and a skin with a hue shift; class 2: more than seven ids.
    for (uint32_t index : {1u, 2u}) {
        CharCliMonsterClass& c = classes[index];
        c.classData[0]         = kCbSkeleton;
        c.classData[1]         = index == 1 ? kCbSkin : 0;
        c.classData[2]         = index == 1 ? 0x96000010 : 0x64000000;
        c.classData[4]         = 0x4 | (index == 1 ? 0x8000 : 0);
        for (uint32_t i = 0; i < (index == 1 ? 2u : 9u); ++i)
            c.compositeIds.Add(kCbPart + i);
    }
    auto make = [](AgentId id, uint32_t classIndex) { CbStand(id, CHAR_CLASS_MONSTER_BASE | classIndex); };
    ASSERT_NO_FATAL_FAILURE(make(40, 1));
    ASSERT_NO_FATAL_FAILURE(make(41, 1));
    ASSERT_NO_FATAL_FAILURE(make(42, 2));

    // Each part's geometry carries a class flag of its own (stored above), so the
    // combined geometry's flags tell which parts it holds.
    auto parts = [](HModel m) {
        const ModelGeomRecord* geom = ModelFromHandle(m)->m_geom;
        return geom ? geom->m_classFlags : 0xDEADu;
    };
    {
        HModel     onePart = nullptr;
        LogCapture partLog;
        ASSERT_TRUE(m_composites.emplace_back(
            CompositeCreateMonsterFromFiles(kCbSkeleton, kCbPart, {0, 0, 0}, &onePart, nullptr)));
        EXPECT_EQ(parts(onePart), 0x1u) << testing::PrintToString(partLog.lines);
        ModelClose(onePart);
    }
    // The agent's composite ids put the geometry together again.
    HModel regrown = CompositeGetModel(m_composites.back());
    CompositeSetAgentGeometry(m_composites.back(), 41);
    EXPECT_EQ(parts(regrown), 0x3u);
    ModelClose(regrown);

    LogCapture log;
    HModel     model = nullptr;
    float      scale = 0;
    HComposite a     = CompositeCreateMonster(40, CHAR_CLASS_MONSTER_BASE | 1, {0, 0, 0}, &model, &scale);
    ASSERT_TRUE(a);
    m_composites.push_back(a);
    EXPECT_FLOAT_EQ(scale, 1.5f);
    EXPECT_FLOAT_EQ(ModelGetScale(model), 1.5f);
    EXPECT_TRUE(ModelFromHandle(model)->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED);
    EXPECT_EQ(parts(model), 0x3u);
    EXPECT_EQ(ModelGetAnimParam(model, 0xD0997AE3), 1u);
    EXPECT_EQ(CompositeCacheSkinCount(), 1u);
    HGrTexture first = ModelGetBlitTexture(model, 0);
    ASSERT_TRUE(first);
    ModelClose(model);
    // The class's hue byte (16) turns the skin once: the texture core's own
    // turn of the file's texels, which differ from the file's.
    CpsTextureFrames();
    const std::vector<uint8_t> shifted = CpsSquishTexture(first);
    char16_t                   skinName[FILE_ID_MAX_PATH];
    FileIdToName(kCbSkin, skinName);
    HGrTexture turned = GrTextureCreateFromFile(skinName, GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT_TRUE(turned);
    GrTextureAdjust(turned, 0, 1.0f, 16 * 0.0628f, 1.0f, 1.0f);
    CpsTextureFrames();
    EXPECT_EQ(shifted, CpsSquishTexture(turned));
    HandleClose(HandleRecOf(turned));
    Coord2u skinDims{};
    EXPECT_NE(shifted, CpsSquishDds(skin, &skinDims));

    HComposite b = CompositeCreateMonster(41, CHAR_CLASS_MONSTER_BASE | 1, {0, 0, 0}, &model, &scale);
    ASSERT_TRUE(b);
    m_composites.push_back(b);
    HGrTexture shared = ModelGetBlitTexture(model, 0);
    EXPECT_EQ(IGrTextureFromHandle(shared)->m_data, IGrTextureFromHandle(first)->m_data);
    EXPECT_EQ(CompositeCacheSkinCount(), 1u);
    CpsTextureFrames();
    EXPECT_EQ(CpsSquishTexture(shared), shifted) << "the second monster of the class turns the skin no further";
    HandleClose(HandleRecOf(shared));
    HandleClose(HandleRecOf(first));
    ModelClose(model);

    HComposite c = CompositeCreateMonster(42, CHAR_CLASS_MONSTER_BASE | 2, {0, 0, 0}, &model, &scale);
    ASSERT_TRUE(c);
    m_composites.push_back(c);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    EXPECT_FLOAT_EQ(ModelGetScale(model), 1.0f);
    EXPECT_EQ(log.Count(u"returned more than 7 composite ids"), 1u);
    EXPECT_EQ(parts(model), 0x7Fu) << "the eighth id and after are left out";
    EXPECT_EQ(ModelGetAnimParam(model, 0xD0997AE3), 0u);
    ModelClose(model);

    // A class that names no model file gives no composite, with a line.
    classes[1].classData[0] = 0;
    log.Clear();
    EXPECT_EQ(CompositeCreateMonster(40, CHAR_CLASS_MONSTER_BASE | 1, {0, 0, 0}, nullptr, nullptr), nullptr);
    EXPECT_GE(log.lines.size(), 1u);

    // The last composite gone, both caches are empty; not before.
    HandleClose(HandleRecOf(CompositeCacheGetTexture(kCbSkin, COMPOSITE_CACHE_FULL, nullptr)));
    ASSERT_EQ(CompositeCacheTextureCount(), 1u);
    ASSERT_GE(m_composites.size(), 2u);
    for (size_t i = 0; i + 1 < m_composites.size(); ++i)
        CompositeClose(m_composites[i]);
    EXPECT_EQ(CompositeCacheSkinCount(), 1u);
    EXPECT_EQ(CompositeCacheTextureCount(), 1u);
    CompositeClose(m_composites.back());
    m_composites.clear();
    EXPECT_EQ(CompositeCacheSkinCount(), 0u);
    EXPECT_EQ(CompositeCacheTextureCount(), 0u);
}

// A dyed item's link model is recoloured through its blit-1 texture's mask:
// the link model's file draws blit slot 1 from the set's dyed blit-1
// texture with the set's dye mask (opaque on its left half) as the slot's
// second texture. The left half takes the dye's colour transform, the right
// half keeps the file's texels, and the file's own texture stays as it was.
// The same item's view on the ground, a model item, is dyed alike.
TEST_F(CpsBaseTest, ADyedLinkAndTheSameItemOnTheGroundAreRecolouredThroughTheMask) {
    // The half-resolution pair: 128 x 128, DXT5 both.
    const uint32_t files[2] = {CONST_COMPOSITE_DYED_ITEM_FILES[0] + 1, CONST_COMPOSITE_DYED_ITEM_FILES[1] + 1};
    ContentBytes   dds[2];
    for (uint32_t i = 0; i < 2; ++i) {
        const ContentFile* row = ContentFind(files[i]);
        ASSERT_TRUE(row) << files[i];
        ContentWriteFile(*row, CONTENT_DEFAULT_SEED, &dds[i]);
        std::ofstream(m_folder / (i ? "mask.dds" : "texture.dds"), std::ios::binary)
            .write(reinterpret_cast<const char*>(dds[i].data()), std::streamsize(dds[i].size()));
    }
    ContentExpFile link = CbFigure(false, 0, 0);
    link.textures       = {m_folder.PathW("texture.dds"), m_folder.PathW("mask.dds")};
    link.geometry.blitSlots = 1;
    for (ContentExpLayered& m : link.geometry.layered)
        for (ContentExpStage& stage : m.stages) {
            stage.texPath  = 0;
            stage.blitSlot = 2 | 0x20;  // slot 1, with its second texture
        }
    CpsStoreModel(kCbDyedLink, link);
    CpsStoreModel(kCbSkeleton, CbFigure(false, 0, 0));
    const uint16_t colour = 0x1234;
    ASSERT_FALSE(ConstItemColorIsIdentity(colour, 0));
    ASSERT_NO_FATAL_FAILURE(CbItem(1, 1, kCbDyedLink, colour));
    HComposite h = CbFromFiles(kCbSkeleton);
    CompositeSetSlotItem(h, COMPOSITE_SLOT_SECONDARY, 1, 0);
    CompositeUpdate();
    ASSERT_TRUE(CompositeFromHandle(h)->m_linkModels[1]);

    Coord2u              dims{};
    std::vector<uint8_t> texture = CpsSquishDds(dds[0], &dims);
    std::vector<uint8_t> mask    = CpsSquishDds(dds[1], &dims);
    // The dye's colour transform on the file's texture, by the texture core.
    HGrTexture dyed = GrTextureCreateFromFile(m_folder.PathW("texture.dds").c_str(), GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT_TRUE(dyed);
    const ConstColorTransform t = ConstItemColorUnpack(colour, 0, 0);
    GrTextureAdjust(dyed, t.t[0], t.t[1], t.t[2], t.t[3], t.t[4]);
    CpsTextureFrames();
    std::vector<uint8_t> adjusted = CpsSquishTexture(dyed);
    HandleClose(HandleRecOf(dyed));
    ASSERT_EQ(adjusted.size(), texture.size());

    // Per half (by the mask) of the model's blit-1 texture: the mean
    // distance from the dyed texels and from the file's.
    const auto expectDyed = [&](HModel model) {
        ASSERT_TRUE(model);
        CpsTextureFrames();
        HGrTexture painted = ModelGetBlitTexture(model, 1);
        ASSERT_TRUE(painted);
        const std::vector<uint8_t> got = CpsSquishTexture(painted);
        HandleClose(HandleRecOf(painted));
        ASSERT_EQ(got.size(), texture.size());
        double   toDyed[2] = {}, toFile[2] = {};
        uint32_t count[2] = {}, alphaWrong = 0;
        for (size_t i = 0; i < got.size() / 4; ++i) {
            const uint32_t dyedHalf = mask[i * 4 + 3] == 255 ? 0 : 1;
            ASSERT_TRUE(mask[i * 4 + 3] == 255 || mask[i * 4 + 3] == 0);
            ++count[dyedHalf];
            for (int c = 0; c < 3; ++c) {
                toDyed[dyedHalf] += std::abs(int(got[i * 4 + c]) - int(adjusted[i * 4 + c]));
                toFile[dyedHalf] += std::abs(int(got[i * 4 + c]) - int(texture[i * 4 + c]));
            }
            alphaWrong += got[i * 4 + 3] != texture[i * 4 + 3];
        }
        ASSERT_GT(count[0], 0u);
        ASSERT_GT(count[1], 0u);
        for (uint32_t k = 0; k < 2; ++k)
            toDyed[k] /= count[k] * 3.0, toFile[k] /= count[k] * 3.0;
        EXPECT_LT(toDyed[0], 6.0);
        EXPECT_GT(toFile[0], 20.0) << "the dye shows";
        EXPECT_LT(toFile[1], 1.0);
        EXPECT_EQ(alphaWrong, 0u);
    };
    {
        SCOPED_TRACE("the link");
        expectDyed(CompositeFromHandle(h)->m_linkModels[1]);
    }

    // The same item lying on the ground: its view's model, made from the
    // file (not a composite), is dyed the same way.
    SCOPED_TRACE("on the ground");
    MapPathLoan map(nullptr, {0, 0, 4096, 4096});  // the map the agent view stands its views on
    AvInit();
    ASSERT_NO_FATAL_FAILURE(CbStand(50, 0));
    AvItemCreate(50, 1);
    CAvItem* ground = AvItemFind(50);
    ASSERT_TRUE(ground);
    expectDyed(ground->m_model);
    AvClear();
}
