// Characters of the pre-game scene over composite data and model files in a
// temporary archive: the composite and its rebuilds, the idle and its
// restart, the fade, the rendered handles it owns, sharing between owners,
// the active model, the equipment slots and stances, the height range, and
// summary data that names items, chapters or professions past the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Random.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharMsg.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsPlayer.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Ui/Char/UiChModel.h"
#include "Client/Ui/Char/UiChSummary.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/Ui/UiCharModel.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/MdlRig.h"
#include "Engine/Model/ModelFile.h"
#include "content/ContentCompositeData.h"
#include "content/ContentModelExpanded.h"
#include "content/ContentTexture.h"
#include "Client/Composite/CpsStore.h"
#include "support/CharAppearance.h"
#include "support/ArchiveFiles.h"
#include "support/GameMsgTest.h"
#include "support/GrGlm.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

constexpr uint32_t kChProtocol = 0x3E;
constexpr uint32_t kChSkeleton = 0x7400;
constexpr uint32_t kChGeometry = 0x7500;  // + record * 2 (+ 1 for sex 1)
constexpr uint32_t kChBlit1    = 0x7F00;  // companions at + 1
constexpr uint32_t kChBlit0    = 0x7F02;
constexpr uint32_t kChLinked   = 0x7F10;  // a whole model to link
constexpr uint32_t kChUndyed   = 57400;

// The skeleton's sequences in id order: the fallback, the gestures of slots
// 3 to 6, the s stance, two idles (the u stance) and the w stance.
constexpr uint32_t kSeqS = 0x8985FC36, kSeqIdle = 0x8985FC38, kSeqW = 0x8985FC39;
const uint32_t kChSequenceIds[] = {0x33E46F23, 0x372E7A83, 0x7F6FAA22, kSeqS, kSeqIdle,
                                   kSeqIdle,   kSeqW,      0xC2420D5A, 0xD0EB63A4};

enum : uint16_t {
    R_SKELETON = 1,
    R_FACE, R_HAIR, R_CHEST, R_ARMS, R_LEGS, R_FEET, R_EMBLEM,
    R_CHEST_ITEM, R_HELM, R_BOOTS,
    R_SKELETON_2, R_FACE_2, R_HAIR_2, R_CHEST_2, R_ARMS_2, R_LEGS_2, R_FEET_2, R_EMBLEM_2,
    R_COUNT,
};

uint32_t ChGeometry(uint32_t record, uint32_t sex = 0) {
    return kChGeometry + record * 2 + sex;
}

ContentCompositeRecord ChPart(uint32_t classId, uint32_t record, uint32_t profession) {
    return {ContentCompositeHeader(classId, profession, 0, 0x16B),
            {ChGeometry(record), kChBlit1, kChBlit0, ChGeometry(record, 1), kChBlit1, kChBlit0}};
}

// Professions 1 and 2, each with every body part; items of profession 1.
ContentCompositeData ChData() {
    ContentCompositeData data;
    data.rows = 3;
    auto& r   = data.records;
    r.resize(R_COUNT);
    for (uint32_t prof : {1u, 2u}) {
        uint16_t base = prof == 1 ? 0 : uint16_t(R_SKELETON_2 - R_SKELETON);
        r[R_SKELETON + base] = {ContentCompositeHeader(0, prof, 0, 0x21), {kChSkeleton, kChSkeleton}};
        const uint32_t classes[] = {10, 12, 3, 5, 6, 4, 7};
        for (uint32_t i = 0; i < 7; ++i)
            r[R_FACE + base + i] = ChPart(classes[i], R_FACE + base + i, prof);
        for (uint32_t row = 0; row < 3; ++row) {
            auto list = [&](uint32_t type) -> std::vector<uint16_t>& { return data.lists[{row, prof, type}]; };
            list(1) = list(2) = {uint16_t(R_SKELETON + base)};  // kind 3 takes the second skeleton list
            list(3)  = {uint16_t(R_CHEST + base)};
            list(5)  = {uint16_t(R_ARMS + base)};
            list(6)  = {uint16_t(R_LEGS + base)};
            list(4)  = {uint16_t(R_FEET + base)};
            list(9)  = {uint16_t(R_EMBLEM + base)};
            list(10) = list(11) = {uint16_t(R_FACE + base)};
            list(12) = list(13) = {uint16_t(R_HAIR + base)};
        }
    }
    r[R_CHEST_ITEM] = ChPart(15, R_CHEST_ITEM, 1);
    r[R_HELM]       = ChPart(17, R_HELM, 1);
    r[R_BOOTS]      = ChPart(14, R_BOOTS, 1);
    return data;
}

uint32_t ChAppearance(uint32_t profession, uint32_t height, uint32_t sex = 0) {
    return CharAppearanceOf({0, 0, 0, profession, 0, height, sex, 0});
}

// The lowest and highest z of the models' shown vertices, each geoset's
// vertex groups under their combined transforms, multiplied out by glm.
glm::vec2 ChPosedExtent(const TArray<HGrModel>& models) {
    glm::vec2 extent(INFINITY, -INFINITY);
    for (HGrModel h : models) {
        CIGrModel* model = IGrModelFromHandle(h);
        for (uint32_t i = 0; i < model->m_submodel.Count(); ++i) {
            const GrSubmodel& s = model->m_submodel[i];
            EXPECT_FALSE(s.dynaset) << "a part of vertices made at drawing";
            if (!s.enable || !s.geoset)
                continue;
            uint32_t              count      = 0;
            const GrMatrix*       transforms = IGrModelGetSubmodelTransforms(model, i, &count);
            const CIGrGeosetData& d          = *s.geoset->m_data;
            uint32_t              vertex     = 0;
            for (uint32_t g = 0; g < d.m_groupVertexCount.Count(); ++g) {
                const glm::mat4 world = ToGlm(transforms[count == 1 ? 0 : g]);
                for (uint32_t end = vertex + d.m_groupVertexCount[g]; vertex < end; ++vertex) {
                    glm::vec3 p;
                    std::memcpy(&p, d.m_vertices + size_t(vertex) * d.m_vertexSize, sizeof(p));
                    const glm::vec4 q = world * glm::vec4(p, 1.0f);
                    extent            = glm::vec2(glm::min(extent.x, q.z), glm::max(extent.y, q.z));
                }
            }
        }
    }
    return extent;
}

// The vertical extent of the models' world spheres.
float ChSphereExtent(const TArray<HGrModel>& models) {
    glm::vec2 extent(INFINITY, -INFINITY);
    for (HGrModel h : models) {
        uint32_t        n       = 0;
        const GrSphere* spheres = GrModelGetWorldSpheres(h, &n);
        for (uint32_t i = 0; i < n; ++i)
            if (spheres[i].radius > 0)
                extent = glm::vec2(glm::min(extent.x, spheres[i].z - spheres[i].radius),
                                   glm::max(extent.y, spheres[i].z + spheres[i].radius));
    }
    return extent.y - extent.x;
}

class UiChModelTest : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kChProtocol, {AgentRegisterMessages, CharMsgRegisterMessages});
        m_archive = ArchiveOpenDefault(m_folder.PathW("Kv.dat"), m_context);
        StoreFiles();
        ContentBytes bytes;
        ContentPutCompositeData(ChData(), &bytes);
        ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
        RandomSeed(129, 7);
    }
    void TearDown() override {
        CompositeSetActivePlayer(nullptr);
        CompositeShutdown();
        EXPECT_EQ(CompositeCount(), 0u);
        CompositeDataFree();
        AgentClearAll(1);
        ModelPurgeUnused();
        ArchiveCloseDefault(m_archive, m_context);
        CloseProtocol();
    }

    static void StoreFiles() {
        for (uint32_t id : {kChBlit1, kChBlit0})
            for (uint32_t half : {0u, 1u}) {
                ContentRng   rng(id + half);
                ContentBytes bytes;
                ContentWriteDdsImage({64u >> half, 64u >> half, 7 - half, "DXT5", false}, rng, &bytes);
                CpsStoreStream(id + half, 0, bytes);
            }
        ContentExpFile      skeleton = CpsCompositeSkeleton();
        ContentExpSkeleton& s        = skeleton.skeleton;
        s.sequences.clear();
        uint32_t start = 0;
        for (uint32_t id : kChSequenceIds) {
            s.sequences.push_back({0, id, start, start + 200000, 0, 0, 0, 1.0f});  // 2 s each
            start += 200000;
        }
        CpsStoreModel(kChSkeleton, skeleton);
        for (uint32_t record = 1; record < R_COUNT; ++record)
            for (uint32_t sex : {0u, 1u}) {
                ContentExpFile part;
                ContentExpPart(&part);
                part.geometry.clouds.clear();
                part.geometry.cloths.clear();
                // Stood up (x, 0, y), each part at a height of its own: the
                // body has a height to measure.
                ContentExpGeoset& quad = part.geometry.geosets[0];
                for (size_t v = 0; v + 3 <= quad.vertices.size(); v += quad.stride / 4) {
                    quad.vertices[v + 2] = quad.vertices[v + 1] + 6.0f * float(record % 5);
                    quad.vertices[v + 1] = 0;
                }
                CpsStoreModel(ChGeometry(record, sex), part);
            }
        ContentExpFile figure;
        ContentExpFigure(&figure, u"");
        CpsStoreModel(kChLinked, figure);
    }

    static ItemId Item(ItemId id, uint32_t compositeId, uint32_t type = 0, uint32_t flags = ITEM_FLAG_COMPOSITE) {
        EXPECT_TRUE(ItemCliItemDescribe({id, compositeId, type, 0, kChUndyed, 0, 0, flags, 0}, nullptr));
        return id;
    }
    // The playing sequence's id and flags.
    static uint32_t PlayingId(HModel h) {
        const ModelSequence* s = ModelFromHandle(h)->m_anim.current.sequence;
        return s ? s->id : 0;
    }
    static uint32_t PlayingFlags(HModel h) { return ModelFromHandle(h)->m_anim.current.flags; }

    MdlRig     m_rig;
    TempFolder m_folder;
    HArchive   m_archive = nullptr;
};

}  // namespace

TEST_F(UiChModelTest, TheFirstAppearanceBuildsTheCompositeAndPlaysTheIdle) {
    UiChModel* m = UiChModelCreate();
    EXPECT_EQ(m->m_refCount.load(), 1u);
    EXPECT_FALSE(m->m_composite);
    EXPECT_EQ(UiChModelGetScale(m), 1.0f);
    UiChModelSetAppearance(m, ChAppearance(1, 3));
    ASSERT_TRUE(m->m_composite);
    ASSERT_TRUE(m->m_model);
    EXPECT_EQ(PlayingId(m->m_model), kSeqIdle);
    EXPECT_EQ(m->sequenceLength, 2.0f);
    EXPECT_EQ(m->animTime, 0.0f);

    // Only the body scale: the same composite, rescaled.
    HComposite composite = m->m_composite;
    HModel     model     = m->m_model;
    float      before    = UiChModelGetScale(m);
    UiChModelSetAppearance(m, ChAppearance(1, 12));
    EXPECT_EQ(m->m_composite, composite);
    EXPECT_EQ(m->m_model, model);
    EXPECT_NE(UiChModelGetScale(m), before);
    EXPECT_FLOAT_EQ(UiChModelGetScale(m), CompositeGetPlayerScale(ChAppearance(1, 12), 0, 1));

    // A new profession rebuilds; the idle goes on at its time with flags 2.
    UiChModelUpdate(m, 0.75f, nullptr);
    EXPECT_FLOAT_EQ(m->animTime, 0.75f);
    UiChModelSetAppearance(m, ChAppearance(2, 12));
    EXPECT_NE(m->m_model, nullptr);
    EXPECT_EQ(PlayingId(m->m_model), kSeqIdle);
    EXPECT_EQ(PlayingFlags(m->m_model) & 2u, 2u);
    EXPECT_FLOAT_EQ(m->animTime, 0.75f);
    EXPECT_EQ(CompositeFromHandle(m->m_composite)->GetProfession(), 2u);
    UiChModelRelease(m);
}

TEST_F(UiChModelTest, FadeRestartAndOwnedRenderedHandles) {
    UiChModel* m = UiChModelCreate();
    UiChModelSetAppearance(m, ChAppearance(1, 3));
    CompositeUpdate();
    ASSERT_TRUE(ModelIsLoaded(m->m_model));
    TArray<HGrModel> list;
    uint32_t         handles = HandleAllocCount();
    UiChModelUpdate(m, 0.1f, &list);
    ASSERT_GT(list.Count(), 0u);
    EXPECT_EQ(list.Count(), m->renderedModels.Count());
    // Each queued model is a handle of the object's own.
    EXPECT_EQ(HandleAllocCount(), handles + list.Count());
    TArray<HGrModel> got;
    UiChModelGetModels(m, &got);
    EXPECT_EQ(got.Count(), list.Count());

    // Fading out at 4 per second, sent as the nearest integer of x 255.
    m->targetOpacity = 0;
    UiChModelUpdate(m, 0.1f, nullptr);
    EXPECT_FLOAT_EQ(m->opacity, 0.6f);
    EXPECT_EQ(ModelFromHandle(m->m_model)->m_targetOpacity, 153u);
    UiChModelUpdate(m, 0.1f, nullptr);
    EXPECT_EQ(ModelFromHandle(m->m_model)->m_targetOpacity, 51u);
    // At 0: the time counts, the model neither advances nor queues, and
    // the last update's handles are gone.
    UiChModelUpdate(m, 0.5f, &list);
    EXPECT_EQ(m->opacity, 0.0f);
    EXPECT_EQ(m->renderedModels.Count(), 0u);
    EXPECT_EQ(HandleAllocCount(), handles);
    float time = m->animTime;
    int32_t at = ModelFromHandle(m->m_model)->m_anim.current.time;
    UiChModelUpdate(m, 0.5f, nullptr);
    EXPECT_FLOAT_EQ(m->animTime, time + 0.5f);
    EXPECT_EQ(ModelFromHandle(m->m_model)->m_anim.current.time, at);

    // A restart lands within the first half of the idle, every time.
    m->targetOpacity = m->opacity = 1;
    for (int i = 0; i < 40; ++i) {
        UiChModelRestartIdle(m);
        UiChModelUpdate(m, 0.01f, nullptr);
        EXPECT_EQ(m->flags & 1u, 0u);
        EXPECT_GE(m->animTime, 0.0f);
        EXPECT_LE(m->animTime, 0.49f * m->sequenceLength + 1e-6f);
    }
    UiChModelRelease(m);
}

TEST_F(UiChModelTest, SequenceSlotsAndTheirDefaults) {
    UiChModel* m = UiChModelCreate();
    EXPECT_EQ(m->m_sequence[1].Count(), 1u);
    EXPECT_EQ(m->m_sequence[1][0], 0x8985FC38u);
    EXPECT_EQ(m->m_sequence[0].Count() + m->m_sequence[2].Count(), 0u);
    EXPECT_EQ(m->m_sequence[3][0], 0x7F6FAA22u);
    EXPECT_EQ(m->m_sequence[6][0], 0x372E7A83u);
    EXPECT_EQ(m->m_sequence[1].GrowthStep(), 64u);
    UiChModelSetAppearance(m, ChAppearance(1, 3));
    // An empty slot plays the first idle id.
    UiChModelPlaySequence(m, 0, 0);
    EXPECT_EQ(PlayingId(m->m_model), kSeqIdle);
    UiChModelPlaySequence(m, 5, 0);
    EXPECT_EQ(PlayingId(m->m_model), 0xD0EB63A4u);
    const uint32_t ids[] = {kSeqS, kSeqW};
    UiChModelSetSequences(m, 2, 2, ids);
    bool seen[2] = {};
    for (int i = 0; i < 40; ++i) {
        UiChModelPlaySequence(m, 2, 0);
        seen[PlayingId(m->m_model) == kSeqW] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1]);
    // The idle id has two sequences: both are picked.
    std::vector<int32_t> picked;
    for (int i = 0; i < 40; ++i) {
        UiChModelPlaySequence(m, 1, 0);
        picked.push_back(m->sequenceIndex);
    }
    std::sort(picked.begin(), picked.end());
    EXPECT_NE(picked.front(), picked.back());
    EXPECT_DEATH(UiChModelSetSequences(m, 7, 0, nullptr), "sequence < arrsize");
    UiChModelRelease(m);
}

// Two owners let go in either order; the last one deletes (AddressSanitizer
// reports a leak or a second delete). The active model's end clears the
// active player composite.
TEST_F(UiChModelTest, SharedBetweenOwnersAndTheActiveModel) {
    // The selection screen's reference and a scene slot's, let go in either
    // order: the object lives until the last one goes.
    for (bool screenFirst : {true, false}) {
        UiChModel* screen = UiChModelCreate();
        UiChModelSetAppearance(screen, ChAppearance(1, 3));
        UiChModel* slot = screen;
        UiChModelAddRef(slot);
        EXPECT_EQ(screen->m_refCount.load(), 2u);
        UiChModelMakeActive(screen);
        EXPECT_EQ(UiChModelGetActive(), screen);
        EXPECT_EQ(CompositeGetActivePlayer(), CompositeFromHandle(screen->m_composite));
        // A rebuild hands the active player the new composite.
        UiChModelSetAppearance(screen, ChAppearance(2, 3, screenFirst ? 0 : 1));
        EXPECT_EQ(CompositeGetActivePlayer(), CompositeFromHandle(screen->m_composite));
        UiChModelRelease(screenFirst ? screen : slot);
        EXPECT_TRUE(CompositeGetActivePlayer());
        EXPECT_EQ(UiChModelGetActive(), slot);
        UiChModelRelease(screenFirst ? slot : screen);
        EXPECT_FALSE(CompositeGetActivePlayer());
        EXPECT_EQ(UiChModelGetActive(), nullptr);
        EXPECT_EQ(CompositeCount(), 0u);
    }
}

TEST_F(UiChModelTest, DestroyingAReferencedModelIsAProgrammingError) {
    EXPECT_DEATH(
        {
            UiChModel* m = UiChModelCreate();
            delete m;
        },
        "!m_refCount");
}

// Summary data: ids past the composite data's items, a second linked part,
// chapters and professions past the tables are logged and skipped.
TEST_F(UiChModelTest, SummaryDataPastTheTablesIsSkipped) {
    UiChModel* m = UiChModelCreate();
    UiChModelSetAppearance(m, ChAppearance(1, 3));
    CICompositePlayer* p = static_cast<CICompositePlayer*>(CompositeFromHandle(m->m_composite));
    {
        LogCapture log;
        UiChModelEquipItem(m, 0, 0, 0);
        UiChModelEquipItem(m, R_COUNT, 0, 0);
        UiChModelEquipItem(m, 0xFFFF, 0, 0);
        EXPECT_EQ(log.Count(u"names no composite item"), 3u);
    }
    UiChModelEquipItem(m, R_CHEST_ITEM, 0, 0);
    EXPECT_EQ(p->m_componentItem[COMPOSITE_COMPONENT_CHEST].m_id, uint32_t(R_CHEST_ITEM));

    UiChModelLink(m, kChLinked);
    ASSERT_TRUE(m->m_linked);
    HModel linked = m->m_linked;
    {
        LogCapture log;
        UiChModelLink(m, kChLinked);
        EXPECT_EQ(log.Count(u"linked already"), 1u);
    }
    EXPECT_EQ(m->m_linked, linked);

    // Chapter 0 and 9 read as chapter 1; the profession field holds up to 15.
    UiChModelEquipStarter(m, 0, 0);
    UiChModelEquipStarter(m, 9, 0);
    UiChModel* far = UiChModelCreate();
    UiChModelSetAppearance(far, ChAppearance(13, 3));
    if (far->m_composite) {
        far->appearance = ChAppearance(13, 3);
        LogCapture log;
        UiChModelEquipStarter(far, 1, 0);
        EXPECT_EQ(log.Count(u"has no starter items"), 1u);
    }
    UiChModelRelease(far);
    UiChModelRelease(m);
}

TEST_F(UiChModelTest, EquipSlotsHandsAndStance) {
    UiChModel* m = UiChModelCreate();
    UiChModelSetAppearance(m, ChAppearance(1, 3));
    const ItemId chest = Item(1, R_CHEST_ITEM), helm = Item(2, R_HELM), boots = Item(3, R_BOOTS);
    const ItemId sword = Item(10, 0, 2, 0), shield = Item(11, 0, 24, 0);
    const ItemId staff = Item(12, 0, 22, ITEM_FLAG_BOTH_HANDS);

    UiChModelSetSlot(m, chest, COMPOSITE_SLOT_CHEST);
    EXPECT_EQ(CompositeGetSlotItem(m->m_composite, COMPOSITE_SLOT_CHEST), chest);
    UiChModelSetSlot(m, 999, COMPOSITE_SLOT_HELM);  // unknown to the item client
    EXPECT_EQ(CompositeGetSlotItem(m->m_composite, COMPOSITE_SLOT_HELM), 0u);
    UiChModelSetSlot(m, helm, COMPOSITE_SLOT_HELM);
    EXPECT_EQ(CompositeGetSlotItem(m->m_composite, COMPOSITE_SLOT_HELM), helm);

    // Hide flags of the doll.
    ItemId items[DOLL_SLOTS] = {};
    items[COMPOSITE_SLOT_HELM] = helm;
    items[COMPOSITE_SLOT_BOOTS] = boots;
    UiCharEquipSlot(items, nullptr, COMPOSITE_SLOT_HELM, m->m_composite, m->m_model, DOLL_EQUIP_HIDE_HELM);
    EXPECT_EQ(CompositeGetSlotItem(m->m_composite, COMPOSITE_SLOT_HELM), 0u);
    UiCharEquipSlot(items, nullptr, COMPOSITE_SLOT_BOOTS, m->m_composite, m->m_model, DOLL_EQUIP_HIDE_HELM);
    EXPECT_EQ(CompositeGetSlotItem(m->m_composite, COMPOSITE_SLOT_BOOTS), boots);

    // A shield alone: its stance (type 24, "stuhbcr": s); the sword then
    // decides (type 2, "wstuhcr": w), with the stance flag's flags.
    UiChModelSetSlot(m, shield, COMPOSITE_SLOT_SECONDARY);
    EXPECT_EQ(PlayingId(m->m_model), kSeqS);
    EXPECT_EQ(PlayingFlags(m->m_model) & 0x12u, 0x10u);
    UiChModelSetSlot(m, sword, COMPOSITE_SLOT_PRIMARY);
    EXPECT_EQ(PlayingId(m->m_model), kSeqW);
    EXPECT_EQ(CompositeGetSlotItem(m->m_composite, COMPOSITE_SLOT_SECONDARY), shield);
    items[COMPOSITE_SLOT_PRIMARY] = sword;
    items[COMPOSITE_SLOT_SECONDARY] = shield;
    UiCharEquipSlot(items, nullptr, COMPOSITE_SLOT_SECONDARY, m->m_composite, m->m_model, DOLL_EQUIP_STANCE);
    EXPECT_EQ(PlayingId(m->m_model), kSeqW);
    EXPECT_EQ(PlayingFlags(m->m_model) & 0x12u, 0x12u);
    // Two hands: the off hand empties; type 22 ("rswcubh") finds s first.
    UiChModelSetSlot(m, staff, COMPOSITE_SLOT_PRIMARY);
    EXPECT_EQ(CompositeGetSlotItem(m->m_composite, COMPOSITE_SLOT_PRIMARY), staff);
    EXPECT_EQ(CompositeGetSlotItem(m->m_composite, COMPOSITE_SLOT_SECONDARY), 0u);
    EXPECT_EQ(PlayingId(m->m_model), kSeqS);
    UiChModelRelease(m);
}

TEST_F(UiChModelTest, HeightRangeScalesTheRenderedHeight) {
    UiChModel* m = UiChModelCreate();
    float range[2] = {9, 9}, height = 9;
    UiChModelGetHeightRange(m, range, &height);
    EXPECT_EQ(range[0] + range[1] + height, 0.0f);
    const uint32_t appearance = ChAppearance(1, 3);
    UiChModelSetAppearance(m, appearance);
    UiChModelGetHeightRange(m, range, &height);
    EXPECT_EQ(height, 0.0f) << "nothing rendered yet";
    CompositeUpdate();
    UiChModelUpdate(m, 0.01f, nullptr);
    HComposite composite = m->m_composite;
    UiChModelGetHeightRange(m, range, &height);
    ASSERT_GT(height, 0.0f);
    // The vertical extent of the rendered models' posed vertices, by glm.
    const glm::vec2 extent = ChPosedExtent(m->renderedModels);
    ASSERT_LT(extent.x, extent.y);
    EXPECT_NEAR(height, extent.y - extent.x, 1e-4f * height);
    // Not the bounding spheres', which stand out past the vertices.
    EXPECT_LT(height, ChSphereExtent(m->renderedModels) - 0.01f * height);
    const float scale = UiChModelGetScale(m);
    const float low   = CompositeGetPlayerScale(ChAppearance(1, 8), 0, 1);  // -8 in four bits
    const float high  = CompositeGetPlayerScale(ChAppearance(1, 7), 0, 1);
    EXPECT_FLOAT_EQ(range[0], low * height / scale);
    EXPECT_FLOAT_EQ(range[1], high * height / scale);
    EXPECT_LT(range[0], range[1]);
    // The composite keeps the real word and its scale.
    EXPECT_EQ(m->m_composite, composite);
    EXPECT_FLOAT_EQ(UiChModelGetScale(m), scale);
    EXPECT_EQ(static_cast<CICompositePlayer*>(CompositeFromHandle(composite))->m_appearance, appearance);

    // Another body scale only rescales: the same composite and model, the
    // scale in the composite's own proportion.
    HModel model = m->m_model;
    UiChModelSetAppearance(m, ChAppearance(1, 6));
    CompositeUpdate();
    UiChModelUpdate(m, 0.01f, nullptr);
    EXPECT_EQ(m->m_composite, composite);
    EXPECT_EQ(m->m_model, model);
    EXPECT_FLOAT_EQ(UiChModelGetScale(m) / scale, CompositeGetPlayerScale(ChAppearance(1, 6), 0, 1) /
                                                      CompositeGetPlayerScale(appearance, 0, 1));
    EXPECT_NE(UiChModelGetScale(m), scale);
    // The body's height follows its scale; the range it answers stays.
    float again[2] = {}, taller = 0;
    UiChModelGetHeightRange(m, again, &taller);
    const glm::vec2 posed = ChPosedExtent(m->renderedModels);
    EXPECT_NEAR(taller, posed.y - posed.x, 1e-4f * taller);
    EXPECT_NEAR(taller / height, UiChModelGetScale(m) / scale, 1e-3f);
    EXPECT_NEAR(again[0], range[0], 1e-3f * range[0]);
    EXPECT_NEAR(again[1], range[1], 1e-3f * range[1]);
    UiChModelRelease(m);
}

TEST_F(UiChModelTest, ASummaryBuildsTheCharacter) {
    UiChSummary s;
    s.appearance = ChAppearance(1, 5);
    s.items.Add({R_CHEST_ITEM, 0, 0});
    s.items.Add({0, 0, 0});
    s.items.Add({R_BOOTS, 0, 0});
    UiChModel* m = UiChModelCreate();
    LogCapture log;
    UiChModelSetSummary(m, s);
    EXPECT_EQ(log.Count(u"names no composite item"), 1u);
    ASSERT_TRUE(m->m_composite);
    auto* p = static_cast<CICompositePlayer*>(CompositeFromHandle(m->m_composite));
    EXPECT_EQ(p->m_componentItem[COMPOSITE_COMPONENT_CHEST].m_id, uint32_t(R_CHEST_ITEM));
    EXPECT_EQ(p->m_componentItem[COMPOSITE_COMPONENT_FEET].m_id, uint32_t(R_BOOTS));
    UiChModelRelease(m);
}
