// Player composites over composite data and model files in a temporary
// archive: the geometry list a composite combines (read back through the
// class flags each part file reports), the component and dirty masks of
// items, costumes and appearance changes, placeholders until their files
// arrive, the asset search's substitution, the model scale, and item models
// on the ground.
#include <gtest/gtest.h>
#include <squish.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsCache.h"
#include "Client/Composite/CpsPlayer.h"
#include "Client/Composite/CpsSummary.h"
#include "Client/Const/ConstCostume.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Item/Cli/ItemCliContext.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/MdlRig.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelRecord.h"
#include "content/ContentCompositeData.h"
#include "content/ContentModelExpanded.h"
#include "content/ContentTexture.h"
#include "CpsStore.h"
#include "support/CharAppearance.h"
#include "support/ArchiveFiles.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

namespace {

constexpr uint32_t kCpProtocol = 0x3D;
constexpr uint32_t kCpSkeleton = 0x6400;
constexpr uint32_t kCpFigure   = 0x6401;  // a whole model: an item's stand-alone geometry
constexpr uint32_t kCpGeometry = 0x6500;  // + record * 2 (+ 1 for sex 1)
constexpr uint32_t kCpBlit1    = 0x6F00;  // component textures, companions at + 1
constexpr uint32_t kCpBlit0    = 0x6F02;
constexpr uint32_t kCpLate     = 0x6F04;  // a texture the placeholder test adds later
constexpr uint32_t kCpItemBlit1 = 0x6F06; // the blit-1 texture of armour items
constexpr uint32_t kCpUndyed   = 57400;
constexpr uint32_t kCpProf     = 1;

// Records of the test data.
enum : uint16_t {
    R_SKELETON = 1,
    R_FACE_A, R_FACE_B, R_HAIR_A, R_HAIR_B,
    R_CHEST, R_ARMS, R_LEGS, R_FEET, R_EMBLEM,
    R_HELM, R_CHEST_ITEM, R_LEGS_ITEM, R_BOOTS, R_GLOVES, R_HEADGEAR,
    R_OVERLAY, R_DEV, R_OTHER_PROF, R_CLASS_20, R_STANDALONE, R_NO_GEOMETRY, R_NO_SKELETON,
    R_COUNT,
};

uint32_t CpGeometry(uint32_t record, uint32_t sex = 0) {
    return kCpGeometry + record * 2 + sex;
}

// Class flags the part file of a record reports: the record number, so a
// combined list reads back as the records that made it.
uint32_t CpTag(uint32_t record, uint32_t sex = 0) {
    return 0x1000 + record * 2 + sex;
}

ContentCompositeRecord CpPart(uint32_t classId, uint32_t record, uint32_t flags = 0, uint32_t profession = kCpProf,
                            uint32_t blit1 = kCpBlit1) {
    // Geometry and both textures for each sex.
    return {ContentCompositeHeader(classId, profession, flags, 0x16B),
            {CpGeometry(record), blit1, kCpBlit0, CpGeometry(record, 1), blit1, kCpBlit0}};
}

struct CpData {
    ContentCompositeData data;
    CpData(uint32_t chestBlit1 = kCpBlit1) {
        data.rows = 3;
        std::vector<ContentCompositeRecord>& r = data.records;
        r.resize(R_COUNT);
        r[R_SKELETON] = {ContentCompositeHeader(0, kCpProf, 0, 0x21), {kCpSkeleton, kCpSkeleton}};
        r[R_FACE_A] = CpPart(10, R_FACE_A);
        r[R_FACE_B] = CpPart(10, R_FACE_B);
        r[R_HAIR_A] = CpPart(12, R_HAIR_A);
        r[R_HAIR_B] = CpPart(12, R_HAIR_B);
        r[R_CHEST]  = CpPart(3, R_CHEST, 0, kCpProf, chestBlit1);
        r[R_ARMS]   = CpPart(5, R_ARMS);
        r[R_LEGS]   = CpPart(6, R_LEGS);
        r[R_FEET]   = CpPart(4, R_FEET);
        r[R_EMBLEM] = CpPart(7, R_EMBLEM);
        r[R_HELM]       = CpPart(17, R_HELM);
        r[R_CHEST_ITEM] = CpPart(15, R_CHEST_ITEM, 0, kCpProf, kCpItemBlit1);
        r[R_LEGS_ITEM]  = CpPart(18, R_LEGS_ITEM);
        r[R_BOOTS]      = CpPart(14, R_BOOTS);
        r[R_GLOVES]     = CpPart(16, R_GLOVES);
        r[R_HEADGEAR]   = CpPart(19, R_HEADGEAR);
        r[R_OVERLAY]    = CpPart(15, R_OVERLAY, 0x4000);
        r[R_DEV]        = CpPart(15, R_DEV, 0x20000);
        r[R_OTHER_PROF] = CpPart(15, R_OTHER_PROF, 0, 2);
        r[R_CLASS_20]   = CpPart(20, R_CLASS_20);
        r[R_STANDALONE] = {ContentCompositeHeader(14, kCpProf, 0, 0x400), {kCpFigure}};
        r[R_NO_GEOMETRY] = {ContentCompositeHeader(14, kCpProf, 0, 0x2), {kCpBlit1}};
        r[R_NO_SKELETON] = CpPart(14, R_NO_SKELETON, 0, 3);
        // Professions 1 and 9 in every row; row 2 of profession 9 has no
        // faces for sex 0 (its chapter's row, so nothing falls back).
        for (uint32_t row = 0; row < 3; ++row)
            for (uint32_t prof : {kCpProf, 9u}) {
                auto list = [&](uint32_t type) -> std::vector<uint16_t>& { return data.lists[{row, prof, type}]; };
                list(1) = {R_SKELETON};
                list(3) = {R_CHEST};
                list(5) = {R_ARMS};
                list(6) = {R_LEGS};
                list(4) = {R_FEET};
                list(9) = {R_EMBLEM};
                // Row 1 lists its choices the other way round, so that a
                // part tells which row it came from.
                const std::vector<uint16_t> faces = row == 1 ? std::vector<uint16_t>{R_FACE_B, R_FACE_A}
                                                             : std::vector<uint16_t>{R_FACE_A, R_FACE_B};
                const std::vector<uint16_t> hair  = row == 1 ? std::vector<uint16_t>{R_HAIR_B, R_HAIR_A}
                                                             : std::vector<uint16_t>{R_HAIR_A, R_HAIR_B};
                list(10) = faces;
                if (!(row == 2 && prof == 9))
                    list(11) = faces;
                list(12) = hair;
                list(13) = hair;
            }
    }
};

std::u16string CpU16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

uint32_t CpAppearance(uint32_t face, uint32_t hairColor, uint32_t hair, uint32_t profession, uint32_t race,
                    uint32_t height, uint32_t sex, uint32_t skin) {
    return CharAppearanceOf({face, hairColor, hair, profession, race, height, sex, skin});
}

class CpsPlayerTest : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kCpProtocol, {AgentRegisterMessages, CharMsgRegisterMessages});
        m_archive = ArchiveOpenDefault(m_folder.PathW("Kv.dat"), m_context);
        CpStoreModels();
        CpStoreTexture(kCpBlit1, 0x10);
        CpStoreTexture(kCpBlit0, 0x20);
        CpStoreTexture(kCpItemBlit1, 0x40);
        CpLoad(CpData{});
    }
    void TearDown() override {
        for (HModel m : m_models)
            ModelClose(m);
        for (HComposite c : m_composites)
            CompositeClose(c);
        CompositeSetActivePlayer(nullptr);
        CompositeShutdown();
        EXPECT_EQ(CompositeCount(), 0u);
        CompositeDataFree();
        AgentClearAll(1);
        ModelPurgeUnused();
        ArchiveCloseDefault(m_archive, m_context);
        CloseProtocol();
    }

    // A full-size texture and its half-size companion.
    static void CpStoreTexture(uint32_t id, uint32_t seed, bool full = true) {
        for (uint32_t half : {0u, 1u}) {
            if (!half && !full)
                continue;
            ContentRng   rng(seed + half);
            ContentBytes bytes;
            ContentWriteDdsImage({512u >> half, 512u >> half, 10 - half, "DXT5", false}, rng, &bytes);
            CpsStoreStream(id + half, 0, bytes);
        }
    }
    static void CpStoreModels() {
        const ContentExpFile skeleton = CpsCompositeSkeleton();
        CpsStoreModel(kCpSkeleton, skeleton);
        for (uint32_t record = 1; record < R_COUNT; ++record)
            for (uint32_t sex : {0u, 1u}) {
                ContentExpFile part;
                ContentExpPart(&part);
                part.geometry.clouds.clear();
                part.geometry.cloths.clear();
                part.geometry.classFlags = CpTag(record, sex);
                CpsStoreModel(CpGeometry(record, sex), part);
            }
        ContentExpFile figure;
        ContentExpFigure(&figure, u"");
        CpsStoreModel(kCpFigure, figure);
    }
    static void CpLoad(const CpData& d) {
        ContentBytes bytes;
        ContentPutCompositeData(d.data, &bytes);
        ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
    }

    CICompositePlayer* CpCreate(uint32_t appearance, uint32_t flags = 0) {
        HModel     model = nullptr;
        HComposite h     = CompositeCreatePlayer(flags, 0, appearance, {0, 0, 0}, &model, nullptr);
        if (!h)
            return nullptr;
        m_composites.push_back(h);
        m_models.push_back(model);
        return static_cast<CICompositePlayer*>(CompositeFromHandle(h));
    }
    HComposite Last() const { return m_composites.back(); }

    // The records whose part files the last geometry list combined.
    static std::vector<uint32_t> Combined(const CICompositePlayer* p) {
        std::vector<uint32_t> records;
        for (uint32_t i = 0; i < p->m_geometryCount; ++i)
            records.push_back((p->m_classFlags[i] - 0x1000) / 2);
        return records;
    }
    static ItemId CpItem(ItemId id, uint32_t fileId, uint32_t flags = ITEM_FLAG_COMPOSITE, uint32_t type = 0) {
        EXPECT_TRUE(ItemCliItemDescribe({id, fileId, type, 0, kCpUndyed, 0, 0, flags, 0}, nullptr));
        return id;
    }

    // Runs the texture queues until every load and modification is done.
    static void CpFrames() {
        for (uint32_t i = 0; i < 200; ++i) {
            IGrTextureResetWork();
            IGrTextureEndFrame();
            if (!GrTexture2dGetState().pendingTextures && !GrTexture2dGetState().queuedFiles && i > 20)
                break;
        }
    }
    // Level 0 as RGBA bytes, decoded by libsquish.
    static std::vector<uint8_t> CpDecode(HGrTexture t) {
        GrTexture2dView v = GrTexture2dGetView(t);
        EXPECT_TRUE(v.ready && v.hasBits);
        std::vector<uint8_t> rgba(size_t(v.dims.x) * v.dims.y * 4);
        if (v.ready && v.hasBits)
            squish::DecompressImage(rgba.data(), int(v.dims.x), int(v.dims.y), v.bits[0], squish::kDxt5);
        return rgba;
    }
    // Texels of the component's blit-1 rectangles that differ from the
    // source's texels at the same place in the component's box.
    static uint32_t CpMismatches(HModel model, uint32_t component, uint32_t sourceFile) {
        HGrTexture dest = ModelGetBlitTexture(model, 1);
        HGrTexture src  = CompositeCacheGetTexture(sourceFile, COMPOSITE_CACHE_FULL, nullptr);
        // Texture files load on a thread of their own.
        EXPECT_TRUE(WaitUntil([&] {
            CpFrames();
            return GrTexture2dGetView(src).ready && GrTexture2dGetView(dest).ready &&
                   !GrTexture2dGetView(dest).queued;
        }));
        std::vector<uint8_t> got = CpDecode(dest);
        std::vector<uint8_t> want = CpDecode(src);
        const uint32_t       dw = GrTexture2dGetView(dest).dims.x, sw = GrTexture2dGetView(src).dims.x;
        HandleClose(HandleRecOf(dest));
        HandleClose(HandleRecOf(src));
        ImgRect                   box   = CompositeGetComponentBounds(kCpProf, 0, 1, component);
        ImgRect                   rects[16];
        uint32_t                  count = CompositeGetComponentRects(kCpProf, 0, 1, component, rects, 16), bad = 0;
        EXPECT_GT(count, 0u);
        for (uint32_t i = 0; i < count && i < 16; ++i)
            for (uint32_t y = rects[i].y0; y < rects[i].y1; ++y)
                for (uint32_t x = rects[i].x0; x < rects[i].x1; ++x)
                    bad += std::memcmp(&got[(size_t(y) * dw + x) * 4],
                                       &want[(size_t(y - box.y0) * sw + (x - box.x0)) * 4], 4) != 0;
        return bad;
    }

    MdlRig                  m_rig;
    TempFolder              m_folder;
    HArchive                m_archive = nullptr;
    std::vector<HComposite> m_composites;
    std::vector<HModel>     m_models;
};

const std::vector<uint32_t> kCpBase = {R_FACE_A, R_HAIR_A, R_CHEST, R_ARMS, R_LEGS, R_FEET};

}  // namespace

// The base parts in component order; items replace the geometry of their
// component, an overlay adds its own to the base's, and taking an item off
// shows the base part again.
TEST_F(CpsPlayerTest, ItemsReplaceOrOverlayTheBaseGeometry) {
    CICompositePlayer* p = CpCreate(CpAppearance(0, 0, 0, kCpProf, 0, 0, 0, 0));
    ASSERT_TRUE(p);
    CompositeUpdate();
    EXPECT_EQ(Combined(p), kCpBase);
    EXPECT_EQ(CompositeUpdateCount(), 0u);

    struct Case {
        uint16_t              item;
        std::vector<uint32_t> list;
    };
    const Case cases[] = {
        {R_CHEST_ITEM, {R_FACE_A, R_HAIR_A, R_CHEST_ITEM, R_ARMS, R_LEGS, R_FEET}},
        {R_OVERLAY, {R_FACE_A, R_HAIR_A, R_CHEST, R_OVERLAY, R_ARMS, R_LEGS, R_FEET}},
        {R_HELM, {R_FACE_A, R_HELM, R_CHEST, R_ARMS, R_LEGS, R_FEET}},
        {R_HEADGEAR, {R_FACE_A, R_HEADGEAR, R_HAIR_A, R_CHEST, R_ARMS, R_LEGS, R_FEET}},
        {R_GLOVES, {R_FACE_A, R_HAIR_A, R_CHEST, R_GLOVES, R_LEGS, R_FEET}},
        {R_LEGS_ITEM, {R_FACE_A, R_HAIR_A, R_CHEST, R_ARMS, R_LEGS_ITEM, R_FEET}},
        {R_BOOTS, {R_FACE_A, R_HAIR_A, R_CHEST, R_ARMS, R_LEGS, R_BOOTS}},
    };
    ItemId id = 1;
    for (const Case& c : cases) {
        CpItem(id, c.item);
        CompositeSetSlotItem(Last(), COMPOSITE_SLOT_CHEST, id, 0);
        CompositeUpdate();
        EXPECT_EQ(Combined(p), c.list) << c.item;
        // The class flags of the slot are those its part reported.
        uint32_t component = CompositeComponentOfClass(CompositeGetClass(c.item));
        EXPECT_EQ(CompositeGetSlotClassFlags(Last(), COMPOSITE_SLOT_CHEST), CpTag(c.item)) << c.item << " " << component;
        CompositeSetSlotItem(Last(), COMPOSITE_SLOT_CHEST, 0, 0);
        CompositeUpdate();
        EXPECT_EQ(Combined(p), kCpBase) << c.item;
        EXPECT_EQ(CompositeGetSlotClassFlags(Last(), COMPOSITE_SLOT_CHEST), 0u);
        ++id;
    }
}

// Items of the headgear and hair components clear each other when either
// comes off; items that do not fit are logged and change nothing.
TEST_F(CpsPlayerTest, HeadItemsClearEachOtherAndMisfitsAreRefused) {
    CICompositePlayer* p = CpCreate(CpAppearance(0, 0, 0, kCpProf, 0, 0, 0, 0));
    ASSERT_TRUE(p);
    CompositeSetSlotItem(Last(), COMPOSITE_SLOT_HELM, CpItem(1, R_HELM), 0);
    CompositeSetSlotItem(Last(), COMPOSITE_SLOT_CHEST, CpItem(2, R_HEADGEAR), 0);
    CompositeUpdate();
    EXPECT_EQ(Combined(p), (std::vector<uint32_t>{R_FACE_A, R_HEADGEAR, R_HELM, R_CHEST, R_ARMS, R_LEGS, R_FEET}));
    CompositeSetSlotItem(Last(), COMPOSITE_SLOT_HELM, 0, 0);
    CompositeUpdate();
    EXPECT_EQ(Combined(p), kCpBase);
    EXPECT_EQ(p->m_componentItem[COMPOSITE_COMPONENT_HEADGEAR].m_id, 0u);

    struct Case {
        uint16_t    item;
        const char* line;
    };
    const Case cases[] = {
        {R_DEV, "marked with DEV flag used in LIVE build"},
        {R_OTHER_PROF, "is not compatible with character profession 1"},
        {R_CLASS_20, "CICompositePlayer::SetItem(): Undefined component for composite item"},
        {R_COUNT, "names no composite item"},
    };
    ItemId id = 10;
    for (const Case& c : cases) {
        LogCapture log;
        CompositeSetSlotItem(Last(), COMPOSITE_SLOT_LEGS, CpItem(id, c.item), 0);
        CompositeUpdate();
        EXPECT_EQ(log.Count(CpU16(c.line).c_str()), 1u) << c.item;
        EXPECT_EQ(Combined(p), kCpBase) << c.item;
        CompositeSetSlotItem(Last(), COMPOSITE_SLOT_LEGS, 0, 0);
        ++id;
    }
}

// Component masks: costume 2801 hides face, headgear and hair; a listed hat
// hides the face, which shows again when the hat comes off unless 2801 is on.
TEST_F(CpsPlayerTest, CostumesHideTheHeadComponents) {
    CICompositePlayer* p = CpCreate(CpAppearance(0, 0, 0, kCpProf, 0, 0, 0, 0));
    ASSERT_TRUE(p);
    CompositeUpdate();
    const std::vector<uint32_t> noHead   = {R_CHEST, R_ARMS, R_LEGS, R_FEET};
    const std::vector<uint32_t> noFace   = {R_HAIR_A, R_CHEST, R_ARMS, R_LEGS, R_FEET};
    CpItem(1, COMPOSITE_COSTUME_FULL_BODY, ITEM_FLAG_COMPOSITE);
    CpItem(2, 2784, ITEM_FLAG_COMPOSITE);
    CpItem(3, 1234, ITEM_FLAG_COMPOSITE);
    struct Step {
        uint32_t              slot;
        ItemId                item;
        std::vector<uint32_t> list;
        uint16_t              baseMask;
    };
    const Step steps[] = {
        {COMPOSITE_SLOT_COSTUME_BODY, 1, noHead, 0xFFF8},
        {COMPOSITE_SLOT_COSTUME_HEAD, 2, noHead, 0xFFF8},
        {COMPOSITE_SLOT_COSTUME_BODY, 0, noFace, 0xFFFE},
        {COMPOSITE_SLOT_COSTUME_HEAD, 0, kCpBase, 0xFFFF},
        {COMPOSITE_SLOT_COSTUME_HEAD, 2, noFace, 0xFFFE},
        {COMPOSITE_SLOT_COSTUME_BODY, 1, noHead, 0xFFF8},
        {COMPOSITE_SLOT_COSTUME_HEAD, 0, noHead, 0xFFF8},
        {COMPOSITE_SLOT_COSTUME_BODY, 0, kCpBase, 0xFFFF},
        // A hat not on the list hides nothing.
        {COMPOSITE_SLOT_COSTUME_HEAD, 3, kCpBase, 0xFFFF},
    };
    uint32_t n = 0;
    for (const Step& s : steps) {
        CompositeSetSlotItem(Last(), s.slot, s.item, 0);
        CompositeUpdate();
        EXPECT_EQ(Combined(p), s.list) << "step " << n;
        EXPECT_EQ(p->m_baseMask, s.baseMask) << "step " << n;
        EXPECT_EQ(p->m_itemMask, s.baseMask) << "step " << n;
        ++n;
    }
}

// An item's changed colour reaches the costume pieces it feeds: the body
// costume's colour goes to the chest, legs, boots and gloves, the hat's
// colour and dye byte to the helm; an armour item under a costume keeps the
// costume's colour and shows the costume's piece.
TEST_F(CpsPlayerTest, ItemChangesReachTheCostumePieces) {
    CICompositePlayer* p = CpCreate(CpAppearance(0, 0, 0, kCpProf, 0, 0, 0, 0));
    ASSERT_TRUE(p);
    const uint32_t body = ConstCostumeGetBodyPart(1, 0, 0), hat = ConstCostumeGetHatPart(1, 0);
    ASSERT_EQ(ConstCostumeFindBody(body, 0), 1u);
    ASSERT_EQ(ConstCostumeFindHat(hat, 0), 1u);
    CpItem(1, body);
    CpItem(2, hat);
    CpItem(3, R_CHEST_ITEM);
    CompositeSetSlotItem(Last(), COMPOSITE_SLOT_CHEST, 3, 0);
    CompositeSetSlotItem(Last(), COMPOSITE_SLOT_COSTUME_BODY, 1, 0);
    CompositeSetSlotItem(Last(), COMPOSITE_SLOT_COSTUME_HEAD, 2, 0);
    // Pieces 0..3 of the body set for boots, legs, gloves and chest.
    const uint32_t pieces[][2] = {{COMPOSITE_SLOT_BOOTS, 0}, {COMPOSITE_SLOT_LEGS, 1}, {COMPOSITE_SLOT_GLOVES, 2},
                                  {COMPOSITE_SLOT_CHEST, 3}};
    for (const auto& [slot, piece] : pieces)
        EXPECT_EQ(p->CostumeOverride(slot), ConstCostumeGetBodyPart(1, piece, kCpProf - 1)) << slot;
    EXPECT_EQ(p->CostumeOverride(COMPOSITE_SLOT_HELM), ConstCostumeGetHatPart(1, kCpProf - 1));

    ItemCliItemFind(1)->m_data.param16 = 0x155;
    CompositeOnItemChanged(1);
    for (const auto& [slot, piece] : pieces) {
        EXPECT_EQ(p->SlotData(slot).param16, 0x155u) << slot;
        EXPECT_EQ(p->SlotData(slot).fileId, p->CostumeOverride(slot)) << slot;
        EXPECT_EQ(p->SlotData(slot).flags & COMPOSITE_COSTUME_FLAGS, COMPOSITE_COSTUME_FLAGS) << slot;
    }
    EXPECT_EQ(p->SlotData(COMPOSITE_SLOT_HELM).param16, kCpUndyed);

    ItemCliItemFind(2)->m_data.param16 = 0x266;
    ItemCliItemFind(2)->m_data.param8  = 9;
    CompositeOnItemChanged(2);
    EXPECT_EQ(p->SlotData(COMPOSITE_SLOT_HELM).param16, 0x266u);
    EXPECT_EQ(p->SlotData(COMPOSITE_SLOT_HELM).param8, 9u);
    EXPECT_EQ(p->SlotData(COMPOSITE_SLOT_CHEST).param16, 0x155u);

    ItemCliItemFind(3)->m_data.param16 = 0x377;
    CompositeOnItemChanged(3);
    EXPECT_EQ(p->SlotData(COMPOSITE_SLOT_CHEST).param16, 0x155u);
    EXPECT_EQ(p->SlotData(COMPOSITE_SLOT_CHEST).fileId, p->CostumeOverride(COMPOSITE_SLOT_CHEST));
    CompositeUpdate();
}

// Appearance changes: the height rescales without a new geometry list,
// face and hair replace their parts, and profession, race or sex answer 0.
TEST_F(CpsPlayerTest, AppearanceChangesRescaleRepaintOrAskForARebuild) {
    const uint32_t     start = CpAppearance(0, 0, 0, kCpProf, 0, 3, 0, 0);
    CICompositePlayer* p     = CpCreate(start);
    ASSERT_TRUE(p);
    CompositeUpdate();
    // A recombine rewrites the class flags of its list: a mark there shows
    // whether one ran, and the model library counts the calls.
    constexpr uint32_t kMark = 0xDEAD;
    p->m_classFlags[0]       = kMark;
    const uint32_t recombines = ModelRecombineIdsCount();
    float scale              = 0;
    EXPECT_TRUE(CompositeSetAppearance(Last(), CpAppearance(0, 0, 0, kCpProf, 0, 12, 0, 0), &scale));
    EXPECT_FLOAT_EQ(scale, CompositeGetPlayerScale(CpAppearance(0, 0, 0, kCpProf, 0, 12, 0, 0), 0, kCpProf));
    EXPECT_FLOAT_EQ(ModelGetScale(p->m_model), scale);
    EXPECT_EQ(CompositeUpdateCount(), 0u);
    CompositeUpdate();
    EXPECT_EQ(p->m_classFlags[0], kMark);
    EXPECT_EQ(ModelRecombineIdsCount(), recombines);
    EXPECT_EQ(p->m_geometryDirty | p->m_textureDirty, 0);

    // Faces: profession 1 offers 9 in chapter 0, so face 1 is row 0's second.
    EXPECT_TRUE(CompositeSetAppearance(Last(), CpAppearance(1, 0, 0, kCpProf, 0, 12, 0, 0), nullptr));
    EXPECT_EQ(p->m_geometryDirty, 1u << COMPOSITE_COMPONENT_FACE);
    CompositeUpdate();
    EXPECT_EQ(Combined(p), (std::vector<uint32_t>{R_FACE_B, R_HAIR_A, R_CHEST, R_ARMS, R_LEGS, R_FEET}));
    EXPECT_EQ(ModelRecombineIdsCount(), recombines + 1);
    // Hair colour repaints face and hair without a new geometry.
    EXPECT_TRUE(CompositeSetAppearance(Last(), CpAppearance(1, 1, 0, kCpProf, 0, 12, 0, 0), nullptr));
    EXPECT_EQ(p->m_geometryDirty, 0);
    EXPECT_EQ(p->m_textureDirty, 0x5);
    CompositeUpdate();
    EXPECT_EQ(ModelRecombineIdsCount(), recombines + 1);

    const uint32_t now = p->m_appearance;
    for (uint32_t other : {CpAppearance(1, 1, 0, 2, 0, 12, 0, 0), CpAppearance(1, 1, 0, kCpProf, 1, 12, 0, 0),
                           CpAppearance(1, 1, 0, kCpProf, 0, 12, 1, 0)})
        EXPECT_FALSE(CompositeSetAppearance(Last(), other, nullptr));
    EXPECT_EQ(p->m_appearance, now);
    EXPECT_TRUE(CompositeSetAppearance(Last(), now, nullptr));
}

// scale = low + h (high - low) / 15, h the signed height + 8, the bounds
// 0.08 around the profession's base and 0.06 lower for sex 1.
TEST_F(CpsPlayerTest, ScaleFollowsTheHeightFormula) {
    const double base[11] = {1.0, 1.05, 1.0, 0.95, 1.03, 1.05, 1.05, 1.0, 1.03, 1.0, 1.0};
    for (uint32_t prof = 0; prof < 11; ++prof)
        for (uint32_t sex : {0u, 1u})
            for (int32_t height = -8; height <= 7; ++height) {
                double low = base[prof] - 0.08 - 0.06 * sex, high = base[prof] + 0.08 - 0.06 * sex;
                double want = low + (height + 8) * (high - low) / 15.0;
                uint32_t appearance = CpAppearance(0, 0, 0, prof, 0, uint32_t(height) & 0xF, sex, 0);
                EXPECT_NEAR(CompositeGetPlayerScale(appearance, sex, prof), want, 1e-6)
                    << prof << " " << sex << " " << height;
            }
    // A profession past the table takes the base of none.
    EXPECT_FLOAT_EQ(CompositeGetPlayerScale(CpAppearance(0, 0, 0, 0, 0, 7, 0, 0), 0, 15),
                    CompositeGetPlayerScale(CpAppearance(0, 0, 0, 0, 0, 7, 0, 0), 0, 0));
}

// The asset search: race 2 of profession 9 has no faces for sex 0; the
// first attempt says what is missing, the found one is logged as the
// substitute. The face of that row is still missing: the face stays empty
// with a line. Server values past the tables start the search at none.
TEST_F(CpsPlayerTest, TheAssetSearchSubstitutesAnotherRace) {
    {
        LogCapture         log;
        CICompositePlayer* p = CpCreate(CpAppearance(0, 0, 0, 9, 2, 0, 0, 0));
        ASSERT_TRUE(p);
        EXPECT_EQ(log.Count(u"Composite: Missing face [race 2, sex 0, profession 9]"), 1u);
        EXPECT_EQ(log.Count(u"Composite: Missing"), 1u);
        EXPECT_EQ(log.Count(u"Composite: Substituting [race 0, sex 0, profession 9]"), 1u);
        EXPECT_EQ(log.Count(u"no faces in row 2 for profession 9"), 1u);
        EXPECT_EQ(p->m_race, 0u);
        EXPECT_EQ(p->m_componentBase[COMPOSITE_COMPONENT_FACE].m_id, 0u);
        CompositeUpdate();
        EXPECT_EQ(Combined(p), (std::vector<uint32_t>{R_HAIR_A, R_CHEST, R_ARMS, R_LEGS, R_FEET}));
    }
    {
        // Race 3 and profession 12 from the server: none has profession 0's
        // lists, so the search goes on to profession 1.
        LogCapture         log;
        CICompositePlayer* p = CpCreate(CpAppearance(0, 0, 0, 12, 3, 0, 1, 0));
        ASSERT_TRUE(p);
        EXPECT_EQ(log.Count(u"Composite: Missing skeleton [race 0, sex 1, profession 0]"), 1u);
        EXPECT_EQ(log.Count(u"Composite: Substituting [race 0, sex 1, profession 1]"), 1u);
        EXPECT_EQ(p->m_profession, 1u);
    }
    {
        // No data at all: no composite, where the search would have ended the program.
        CompositeDataFree();
        LogCapture log;
        HModel     model = nullptr;
        EXPECT_EQ(CompositeCreatePlayer(0, 0, CpAppearance(0, 0, 0, 1, 0, 0, 0, 0), {0, 0, 0}, &model, nullptr),
                  nullptr);
        EXPECT_EQ(model, nullptr);
        EXPECT_EQ(log.Count(u"Failed to find any composite assets"), 1u);
    }
}

// A component whose full texture is not local yet shows the upscaled
// companion; Update answers 0 until the file arrives, and the next update
// after that swaps the real texture in.
TEST_F(CpsPlayerTest, PlaceholdersWaitForTheirFiles) {
    CpStoreTexture(kCpLate, 0x30, false);
    CompositeDataFree();
    CpLoad(CpData{kCpLate});
    CICompositePlayer* p = CpCreate(CpAppearance(0, 0, 0, kCpProf, 0, 0, 0, 0));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->m_pending, 1u << COMPOSITE_COMPONENT_CHEST);
    const CCompositeComponent& chest = p->m_componentBase[COMPOSITE_COMPONENT_CHEST];
    EXPECT_EQ(chest.m_flags & (0xF * COMPONENT_PLACEHOLDER), COMPONENT_PLACEHOLDER);
    for (int frame = 0; frame < 3; ++frame) {
        CompositeUpdate();
        EXPECT_EQ(CompositeUpdateCount(), 1u);
    }
    EXPECT_EQ(Combined(p), kCpBase);
    CpStoreTexture(kCpLate, 0x30);
    CompositeUpdate();
    EXPECT_EQ(CompositeUpdateCount(), 0u);
    EXPECT_EQ(p->m_pending, 0u);
    EXPECT_EQ(chest.m_flags & (0xF * COMPONENT_PLACEHOLDER), 0u);
    bool       placeholder = true;
    HGrTexture full        = CompositeCacheGetTexture(kCpLate, COMPOSITE_CACHE_FULL, &placeholder);
    EXPECT_FALSE(placeholder);
    HandleClose(HandleRecOf(full));
}

// Item models on the ground: the stand-alone model when the item has one,
// else a half-resolution composite of the item's geometry over its
// profession's skeleton; the refusals give an empty model with a line.
// Item data from the server is refused the same way where the composite
// flag or a record is missing.
TEST_F(CpsPlayerTest, ItemModelsOnTheGround) {
    CpItem(1, R_STANDALONE);
    CpItem(2, R_CHEST_ITEM);
    CpItem(3, R_CHEST);
    CpItem(4, R_NO_GEOMETRY);
    CpItem(5, R_NO_SKELETON);
    CpItem(6, R_CHEST_ITEM, 0);
    CpItem(7, R_COUNT);
    HModel standalone = CompositeCreateItemModel(1, {0, 0, 0});
    m_models.push_back(standalone);
    char16_t name[FILE_ID_MAX_PATH], want[FILE_ID_MAX_PATH];
    ModelGetFileName(standalone, FILE_ID_MAX_PATH, name);
    FileIdToName(kCpFigure, want);
    EXPECT_EQ(std::u16string(name), std::u16string(want));

    HModel item = CompositeCreateItemModel(2, {0, 0, 0});
    m_models.push_back(item);
    ASSERT_TRUE(item);
    EXPECT_EQ(ModelFromHandle(item)->m_geom->m_classFlags, CpTag(R_CHEST_ITEM));
    HGrTexture blit1 = ModelGetBlitTexture(item, 1), blit0 = ModelGetBlitTexture(item, 0);
    EXPECT_TRUE(blit1);
    EXPECT_FALSE(blit0);
    EXPECT_EQ(GrTexture2dGetView(blit1).dims.x, 256u);
    HandleCloseOpt(HandleRecOf(blit1));

    struct Case {
        ItemId      item;
        std::string line;
    };
    const Case cases[] = {
        {3, "CICompositePlayer::CreateItemModel(): Composite id " + std::to_string(R_CHEST) + " is not an item."},
        {4, "CICompositePlayer::CreateItemModel(): No geometry defined for composite id " +
                std::to_string(R_NO_GEOMETRY) + "."},
        {5, "Composite: Failed to find skeleton for composite item " + std::to_string(R_NO_SKELETON)},
        // Item data from the server that names no composite item.
        {6, "CICompositePlayer::CreateItemModel(): item 6 names no composite item"},
        {7, "CICompositePlayer::CreateItemModel(): item 7 names no composite item"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        HModel     empty = CompositeCreateItemModel(c.item, {0, 0, 0});
        m_models.push_back(empty);
        EXPECT_EQ(log.Count(CpU16(c.line).c_str()), 1u) << c.line;
    }
}

// The chest's blit-1 rectangles read back (libsquish's decode) show the
// base part's texels, the item's once it is on, and the base part's again
// once it comes off.
TEST_F(CpsPlayerTest, TheChestTexelsFollowTheItem) {
    CICompositePlayer* p = CpCreate(CpAppearance(0, 0, 0, kCpProf, 0, 0, 0, 0));
    ASSERT_TRUE(p);
    CompositeUpdate();
    EXPECT_EQ(CpMismatches(p->m_model, COMPOSITE_COMPONENT_CHEST, kCpBlit1), 0u);
    EXPECT_GT(CpMismatches(p->m_model, COMPOSITE_COMPONENT_CHEST, kCpItemBlit1), 0u);
    CompositeSetSlotItem(Last(), COMPOSITE_SLOT_CHEST, CpItem(1, R_CHEST_ITEM), 0);
    CompositeUpdate();
    EXPECT_EQ(CpMismatches(p->m_model, COMPOSITE_COMPONENT_CHEST, kCpItemBlit1), 0u);
    CompositeSetSlotItem(Last(), COMPOSITE_SLOT_CHEST, 0, 0);
    CompositeUpdate();
    EXPECT_EQ(CpMismatches(p->m_model, COMPOSITE_COMPONENT_CHEST, kCpBlit1), 0u);
    // A dyed item keeps its adjustment, which an item without a blit-1 mask
    // does not take: its texels are painted as they are.
    CompositeSetItem(Last(), R_CHEST_ITEM, 0x123, 7);
    EXPECT_TRUE(p->m_componentItem[COMPOSITE_COMPONENT_CHEST].m_blit1Adjust.has_value());
    EXPECT_FALSE(p->m_componentItem[COMPOSITE_COMPONENT_CHEST].m_flags & COMPONENT_ADJUST_BLIT1);
    CompositeUpdate();
    EXPECT_EQ(CpMismatches(p->m_model, COMPOSITE_COMPONENT_CHEST, kCpItemBlit1), 0u);
}

// The emblem: a team colour sets base part 7 from the emblem list and adds
// its geometry; clearing takes it away. Clearing the items shows every base
// part again.
TEST_F(CpsPlayerTest, EmblemsAndClearedItems) {
    CICompositePlayer* p = CpCreate(CpAppearance(0, 0, 0, kCpProf, 0, 0, 0, 0));
    ASSERT_TRUE(p);
    CompositeSetTeamColor(Last(), 2);
    CompositeUpdate();
    std::vector<uint32_t> withEmblem = kCpBase;
    withEmblem.push_back(R_EMBLEM);
    EXPECT_EQ(Combined(p), withEmblem);
    CompositeClearEmblem(Last());
    CompositeUpdate();
    EXPECT_EQ(Combined(p), kCpBase);

    CompositeSetItem(Last(), R_CHEST_ITEM, 0, 0);
    CompositeSetItem(Last(), R_BOOTS, 0, 0);
    CompositeSetItem(Last(), R_HELM, 0, 0);
    CompositeUpdate();
    EXPECT_EQ(Combined(p), (std::vector<uint32_t>{R_FACE_A, R_HELM, R_CHEST_ITEM, R_ARMS, R_LEGS, R_BOOTS}));
    CompositeClearItems(Last());
    EXPECT_EQ(p->m_geometryDirty, 0xFFFF);
    CompositeUpdate();
    EXPECT_EQ(Combined(p), kCpBase);
    // A null handle with no active player changes nothing; with one, it is that one.
    CompositeSetItem(nullptr, R_BOOTS, 0, 0);
    EXPECT_EQ(p->m_componentItem[COMPOSITE_COMPONENT_FEET].m_id, 0u);
    CompositeSetActivePlayer(Last());
    CompositeSetItem(nullptr, R_BOOTS, 0, 0);
    EXPECT_EQ(p->m_componentItem[COMPOSITE_COMPONENT_FEET].m_id, uint32_t(R_BOOTS));
    CompositeSummary summary;
    EXPECT_TRUE(CompositeGetSummary(nullptr, &summary));
    EXPECT_EQ(summary.appearance, p->m_appearance);
}

// The face value runs through the chapters' counts (profession 1, sex 0:
// 9, 7 and 8 faces), past them the composite's own row; the stored hair
// style decodes to a chapter and a value (chapter 1 stores 9..17, chapter 2
// 18, 0, 19..25). Each picks ids[value mod count] of its row.
TEST_F(CpsPlayerTest, FacesAndHairStylesFollowTheirChapters) {
    CICompositePlayer* p = CpCreate(CpAppearance(0, 0, 0, kCpProf, 0, 0, 0, 0));
    ASSERT_TRUE(p);
    struct Face {
        uint32_t value;
        uint16_t record;
    };
    const Face faces[] = {{0, R_FACE_A},  {1, R_FACE_B},  {8, R_FACE_A},  {9, R_FACE_B}, {10, R_FACE_A},
                          {16, R_FACE_A}, {17, R_FACE_B}, {23, R_FACE_B}, {24, R_FACE_A}, {25, R_FACE_B}};
    for (const Face& f : faces) {
        EXPECT_TRUE(CompositeSetAppearance(Last(), CpAppearance(f.value, 0, 0, kCpProf, 0, 0, 0, 0), nullptr));
        EXPECT_EQ(p->m_componentBase[COMPOSITE_COMPONENT_FACE].m_id, f.record) << f.value;
    }
    struct Hair {
        uint32_t stored;
        uint16_t record;
    };
    const Hair styles[] = {{0, R_HAIR_A}, {1, R_HAIR_B}, {9, R_HAIR_B}, {10, R_HAIR_A},
                           {18, R_HAIR_A}, {19, R_HAIR_A}, {20, R_HAIR_B}};
    for (const Hair& h : styles) {
        EXPECT_TRUE(CompositeSetAppearance(Last(), CpAppearance(0, 0, h.stored, kCpProf, 0, 0, 0, 0), nullptr));
        EXPECT_EQ(p->m_componentBase[COMPOSITE_COMPONENT_HAIR].m_id, h.record) << h.stored;
    }
}
