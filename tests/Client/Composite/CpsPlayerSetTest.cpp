// Player and monster composites built from the content set's own files: the
// composite data file and the part files (skeletons, geometries, component
// textures) written by tools/content, stored in a temporary archive under
// their file ids as a download stores them and expanded as the download
// does. Every profession, sex and race builds from its own parts except the
// set's one gap, which the asset search substitutes; armour, costume and
// hats replace or add to the base parts; malformed part files are refused
// with a log line; the monster class combines its composite ids. The drawn
// suites compare llvmpipe's frames with stored pictures, once more from the
// set as the download controller fills Kv.dat from the loopback file peer.
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsData.h"
#include "Client/Composite/CpsPlayer.h"
#include "Client/Composite/CpsTex.h"
#include "Client/Const/ConstComposite.h"
#include "Client/Const/ConstWorldMap.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Engine/Agent/AgentInt.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/MdlRig.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelRecord.h"
#include "content/Content.h"
#include "content/ContentPlayerParts.h"
#include "CpsStore.h"
#include "support/CharAppearance.h"
#include "support/EngineScene.h"
#include "support/ArchiveFiles.h"
#include "support/GameMsgTest.h"
#include "support/GrGlDevice.h"
#include "support/WhiteAmbient.h"
#include "support/LogCapture.h"
#include "support/PixelReference.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"
#include "support/SourceTree.h"

namespace {

constexpr uint32_t kPsProtocol = 0x3B;
constexpr uint32_t kPsUndyed   = 57400;  // the identity of an item's own colour

uint32_t PsAppearance(uint32_t face, uint32_t hair, uint32_t profession, uint32_t race, uint32_t sex) {
    return CharAppearanceOf({face, 0, hair, profession, race, 0, sex, 0});
}

ContentBytes PsFile(uint32_t baseId) {
    ContentBytes bytes;
    ContentWriteFile(*ContentFind(baseId), CONTENT_DEFAULT_SEED, &bytes);
    return bytes;
}

class CpsPlayerSetTest : public GameMsgTest {
protected:
    void SetUp() override {
        OpenProtocol(kPsProtocol, {AgentRegisterMessages, CharMsgRegisterMessages});
        AgentSetWorldRect({0, 0, 4096, 4096});
        if (const std::string served = PsServedArchive(); !served.empty()) {
            // A copy of the archive a download filled, used as the program would.
            std::filesystem::copy_file(served, m_folder.Path() + "/Kv.dat");
            m_archive = ArchiveOpenDefault(m_folder.PathW("Kv.dat"), m_context);
        } else {
            m_archive = ArchiveOpenDefault(m_folder.PathW("Kv.dat"), m_context);
            uint32_t                    count = 0;
            const ContentPlayerPartRow* rows  = ContentPlayerPartRows(&count);
            for (uint32_t i = 0; i < count; ++i)
                PsStore(rows[i].baseId, PsFile(rows[i].baseId));
            CpsStoreStream(ContentFileIdOf(CONST_COMPOSITE_DATA_FILE), 0, PsFile(CONST_COMPOSITE_DATA_FILE));
        }
        ASSERT_TRUE(CompositeDataLoad(ContentFileIdOf(CONST_COMPOSITE_DATA_FILE)));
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

    // The Kv.dat a download filled to build from instead of the files
    // stored one by one; none by default.
    virtual std::string PsServedArchive() const { return {}; }

    // A file as a download leaves it: its bytes, and a model's expanded streams.
    static void PsStore(uint32_t baseId, const ContentBytes& bytes) {
        const uint32_t fileId = ContentFileIdOf(baseId);
        CpsStoreStream(fileId, MODEL_STREAM_STRIPPED, bytes);
        if (std::string(ContentFind(baseId)->name).find(".mdl") != std::string::npos)
            ModelFileExpand(fileId, bytes.data(), uint32_t(bytes.size()), nullptr);
    }

    CICompositePlayer* PsCreate(uint32_t appearance) {
        HModel     model = nullptr;
        HComposite h     = CompositeCreatePlayer(0, 0, appearance, {0, 0, 0}, &model, nullptr);
        if (!h)
            return nullptr;
        m_composites.push_back(h);
        m_models.push_back(model);
        return static_cast<CICompositePlayer*>(CompositeFromHandle(h));
    }

    // Runs CompositeUpdate and the texture queues until the composite has
    // painted every texture from its full-resolution file.
    static bool PsPaint(CICompositePlayer* p) {
        HGrTexture blit1 = ModelGetBlitTexture(p->m_model, 1);
        const bool done  = WaitUntil([&] {
            CompositeUpdate();
            IGrTextureResetWork();
            IGrTextureEndFrame();
            const GrTexture2dView v = GrTexture2dGetView(blit1);
            return !p->m_pending && !(p->m_textureDirty | p->m_geometryDirty) && v.ready && !v.queued &&
                   !GrTexture2dGetState().pendingTextures && !GrTexture2dGetState().queuedFiles;
        });
        HandleClose(HandleRecOf(blit1));
        return done;
    }
    // The blit-1 texture a composite painted, decoded with libsquish, and its width.
    static std::vector<uint8_t> PsBlit1Rgba(CICompositePlayer* p, uint32_t* width = nullptr) {
        return PsBlit1Rgba(p->m_model, width);
    }
    static std::vector<uint8_t> PsBlit1Rgba(HModel model, uint32_t* width = nullptr) {
        HGrTexture            t = ModelGetBlitTexture(model, 1);
        const GrTexture2dView v = GrTexture2dGetView(t);
        std::vector<uint8_t>  rgba(size_t(v.dims.x) * v.dims.y * 4);
        if (v.hasBits)
            squish::DecompressImage(rgba.data(), int(v.dims.x), int(v.dims.y), v.bits[0], squish::kDxt5);
        HandleClose(HandleRecOf(t));
        if (width)
            *width = v.dims.x;
        return rgba;
    }
    // The colour (0xRRGGBB) the blit-1 texture shows at the middle of each of
    // a component's rectangles, decoded with libsquish; 0xFFFFFFFF where its
    // rectangles disagree.
    static uint32_t PsComponentColour(CICompositePlayer* p, uint32_t component) {
        uint32_t                   width = 0;
        const std::vector<uint8_t> rgba  = PsBlit1Rgba(p, &width);
        ImgRect  rects[16];
        uint32_t count = CompositeGetComponentRects(p->m_profession, p->m_sex, 1, component, rects, 16);
        uint32_t colour = 0xFFFFFFFF;
        for (uint32_t i = 0; i < count; ++i) {
            const size_t   at = (size_t((rects[i].y0 + rects[i].y1) / 2) * width + (rects[i].x0 + rects[i].x1) / 2) * 4;
            const uint32_t c  = uint32_t(rgba[at]) << 16 | uint32_t(rgba[at + 1]) << 8 | rgba[at + 2];
            colour            = i == 0 || c == colour ? c : 0xFFFFFFFF;
        }
        return colour;
    }

    // The class flags of the last geometry list: each part file's own tag.
    static std::vector<uint32_t> Combined(const CICompositePlayer* p) {
        return std::vector<uint32_t>(p->m_classFlags, p->m_classFlags + p->m_geometryCount);
    }
    // A held item of the set as the server describes it (item id 100 + the
    // item), of its own type or another's, in its own colour.
    static ItemId PsHeld(uint32_t item, uint32_t type = ~0u) {
        const ItemId id = 100 + item;
        EXPECT_TRUE(ItemCliItemDescribe(
            {id, ContentLinkModelFile(item), type == ~0u ? ContentLinkItemType(item) : type, 0, kPsUndyed, 0, 0, 0, 0},
            nullptr));
        return id;
    }
    // The key of the parent's point a model is linked at; 0 when it is not
    // linked to that parent.
    static uint32_t PsLinkedAt(HModel parent, HModel child) {
        const CModel* m = ModelFromHandle(parent);
        const CModel* c = ModelFromHandle(child);
        return c->m_parent == m ? m->m_skel->m_attachPoints[c->m_parentPoint].key : 0;
    }
    static std::vector<uint32_t> Tags(std::initializer_list<uint32_t> pieces, uint32_t sex) {
        std::vector<uint32_t> tags;
        for (uint32_t piece : pieces)
            tags.push_back(ContentPlayerPartTag(piece, sex));
        return tags;
    }

    MdlRig                  m_rig;
    TempFolder              m_folder;
    HArchive                m_archive = nullptr;
    std::vector<HComposite> m_composites;
    std::vector<HModel>     m_models;
};

}  // namespace

// Every profession, both sexes and races 0..2 find their own parts: face,
// hair and the four body parts of the sex, the face and hair from the rows
// the appearance tables select (the second race's row lists its choices
// the other way round). The set's one gap (no sex-0 faces in the third
// race's row for profession 10) makes that race substitute the first, with
// its Perf lines; as that row is also the one profession 10's face count
// selects, every race's sex-0 composite of it keeps no face, with a line.
TEST_F(CpsPlayerSetTest, EveryProfessionSexAndRaceBuildsFromItsOwnParts) {
    for (uint32_t race = 0; race < CONTENT_PLAYER_RACES; ++race)
        for (uint32_t sex = 0; sex < 2; ++sex)
            for (uint32_t profession = 1; profession <= 10; ++profession) {
                SCOPED_TRACE(testing::Message() << "race " << race << " sex " << sex << " profession " << profession);
                const bool gap = sex == 0 && profession == CONTENT_PLAYER_GAP_PROFESSION;
                uint32_t   faceRow = 0;
                while (faceRow < 2 && !ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, faceRow, profession, sex))
                    ++faceRow;
                uint32_t hairIndex = 0, hairRow = race;
                ConstCharDecodeHair(0, profession, sex, &hairIndex, &hairRow);
                std::vector<uint32_t> pieces;
                if (!gap)
                    pieces.push_back(faceRow == 1 ? CONTENT_PLAYER_FACE_B : CONTENT_PLAYER_FACE_A);
                pieces.push_back(CONTENT_PLAYER_HAIR_A + ((hairIndex + (hairRow == 1)) % 2));
                for (uint32_t piece : {CONTENT_PLAYER_CHEST, CONTENT_PLAYER_ARMS, CONTENT_PLAYER_LEGS, CONTENT_PLAYER_FEET})
                    pieces.push_back(piece);

                LogCapture         log;
                CICompositePlayer* p = PsCreate(PsAppearance(0, 0, profession, race, sex));
                ASSERT_TRUE(p);
                CompositeUpdate();
                std::vector<uint32_t> want;
                for (uint32_t piece : pieces)
                    want.push_back(ContentPlayerPartTag(piece, sex));
                EXPECT_EQ(Combined(p), want);
                const bool substitutes = gap && race == CONTENT_PLAYER_GAP_RACE;
                EXPECT_EQ(p->m_race, substitutes ? 0u : race);
                EXPECT_EQ(log.Count(u"Substituting"), substitutes ? 1u : 0u);
                if (substitutes) {
                    EXPECT_EQ(log.Count(u"Composite: Missing face [race 2, sex 0, profession 10]"), 1u);
                    EXPECT_EQ(log.Count(u"Composite: Substituting [race 0, sex 0, profession 10]"), 1u);
                    // Both at severity Perf.
                    for (size_t i = 0; i < log.lines.size(); ++i) {
                        if (log.lines[i].find(u"Composite: Missing") != std::u16string::npos ||
                            log.lines[i].find(u"Composite: Substituting") != std::u16string::npos) {
                            EXPECT_EQ(log.severities[i], LOG_PERF) << i;
                        }
                    }
                }
                EXPECT_EQ(log.Count(u"Composite: no faces in row 2 for profession 10, sex 0; the part stays"),
                          gap ? 1u : 0u);
                EXPECT_EQ(log.lines.size(), gap ? substitutes ? 3u : 1u : 0u) << testing::PrintToString(log.lines);
                EXPECT_TRUE(ModelFromHandle(m_models.back())->m_skel->m_skeletonFlags &
                            MODEL_SKELETON_FLAG_COMPOSITED);
                CompositeClose(m_composites.back());
                ModelClose(m_models.back());
                m_composites.pop_back();
                m_models.pop_back();
            }
}

// The second face and hair style, the emblem, and each armour, costume and
// hat item of the set on a composite of profession 3: items replace their
// component's base part, the overlay adds to the chest, headgear goes
// between face and hair; another profession's item is refused.
TEST_F(CpsPlayerSetTest, ArmourCostumeAndHatsReplaceOrAddToTheBaseParts) {
    constexpr uint32_t kProf = 3;
    for (uint32_t sex = 0; sex < 2; ++sex) {
        CICompositePlayer* p = PsCreate(PsAppearance(1, 1, kProf, 0, sex));
        ASSERT_TRUE(p);
        HComposite h = m_composites.back();
        CompositeUpdate();
        EXPECT_EQ(Combined(p), Tags({CONTENT_PLAYER_FACE_B, CONTENT_PLAYER_HAIR_B, CONTENT_PLAYER_CHEST,
                                     CONTENT_PLAYER_ARMS, CONTENT_PLAYER_LEGS, CONTENT_PLAYER_FEET},
                                    sex));
        CompositeSetTeamColor(h, 1);
        CompositeUpdate();
        EXPECT_EQ(Combined(p), Tags({CONTENT_PLAYER_FACE_B, CONTENT_PLAYER_HAIR_B, CONTENT_PLAYER_CHEST,
                                     CONTENT_PLAYER_ARMS, CONTENT_PLAYER_LEGS, CONTENT_PLAYER_FEET,
                                     CONTENT_PLAYER_EMBLEM},
                                    sex));
        CompositeClearEmblem(h);

        struct Case {
            uint32_t              piece;
            std::vector<uint32_t> list;
        };
        const uint32_t F = CONTENT_PLAYER_FACE_B, H = CONTENT_PLAYER_HAIR_B, C = CONTENT_PLAYER_CHEST,
                       A = CONTENT_PLAYER_ARMS, L = CONTENT_PLAYER_LEGS, B = CONTENT_PLAYER_FEET;
        const Case cases[] = {
            {CONTENT_PLAYER_HELM, {F, CONTENT_PLAYER_HELM, C, A, L, B}},
            {CONTENT_PLAYER_CHEST_ARMOUR, {F, H, CONTENT_PLAYER_CHEST_ARMOUR, A, L, B}},
            {CONTENT_PLAYER_LEGS_ARMOUR, {F, H, C, A, CONTENT_PLAYER_LEGS_ARMOUR, B}},
            {CONTENT_PLAYER_BOOTS, {F, H, C, A, L, CONTENT_PLAYER_BOOTS}},
            {CONTENT_PLAYER_GLOVES, {F, H, C, CONTENT_PLAYER_GLOVES, L, B}},
            {CONTENT_PLAYER_HEADGEAR, {F, CONTENT_PLAYER_HEADGEAR, H, C, A, L, B}},
            {CONTENT_PLAYER_OVERLAY, {F, H, C, CONTENT_PLAYER_OVERLAY, A, L, B}},
        };
        for (const Case& c : cases) {
            CompositeSetItem(h, ContentPlayerPartId(c.piece, kProf), kPsUndyed, 0);
            CompositeUpdate();
            std::vector<uint32_t> want;
            for (uint32_t piece : c.list)
                want.push_back(ContentPlayerPartTag(piece, sex));
            EXPECT_EQ(Combined(p), want) << "piece " << c.piece << " sex " << sex;
            CompositeClearItems(h);
        }
        // Five armour items at once.
        for (uint32_t piece : {CONTENT_PLAYER_HELM, CONTENT_PLAYER_CHEST_ARMOUR, CONTENT_PLAYER_LEGS_ARMOUR,
                               CONTENT_PLAYER_BOOTS, CONTENT_PLAYER_GLOVES})
            CompositeSetItem(h, ContentPlayerPartId(piece, kProf), kPsUndyed, 0);
        CompositeUpdate();
        EXPECT_EQ(Combined(p), Tags({F, CONTENT_PLAYER_HELM, CONTENT_PLAYER_CHEST_ARMOUR, CONTENT_PLAYER_GLOVES,
                                     CONTENT_PLAYER_LEGS_ARMOUR, CONTENT_PLAYER_BOOTS},
                                    sex));
        CompositeClearItems(h);
        LogCapture log;
        CompositeSetItem(h, ContentPlayerPartId(CONTENT_PLAYER_CHEST_ARMOUR, kProf + 1), kPsUndyed, 0);
        EXPECT_EQ(log.Count(u"is not compatible with character profession 3"), 1u);
    }

    // The costume and the hats are profession 1's items.
    CICompositePlayer* p = PsCreate(PsAppearance(0, 0, 1, 0, 0));
    ASSERT_TRUE(p);
    HComposite h = m_composites.back();
    CompositeSetItem(h, CONTENT_PLAYER_COSTUME_ID, kPsUndyed, 0);
    CompositeUpdate();
    EXPECT_EQ(Combined(p), Tags({CONTENT_PLAYER_FACE_A, CONTENT_PLAYER_HAIR_A, CONTENT_PLAYER_COSTUME,
                                 CONTENT_PLAYER_ARMS, CONTENT_PLAYER_LEGS, CONTENT_PLAYER_FEET},
                                0));
    for (uint32_t hat = 0; hat < 5; ++hat) {
        CompositeSetItem(h, CONTENT_PLAYER_HAT_IDS[hat], kPsUndyed, 0);
        CompositeUpdate();
        EXPECT_EQ(Combined(p), Tags({CONTENT_PLAYER_FACE_A, CONTENT_PLAYER_HAT_0 + hat, CONTENT_PLAYER_COSTUME,
                                     CONTENT_PLAYER_ARMS, CONTENT_PLAYER_LEGS, CONTENT_PLAYER_FEET},
                                    0))
            << hat;
    }
}

// A part file that a download brought damaged (not a model container)
// gives one line when stored and another when the composite loads it;
// the composite is still made, its damaged face left out of the combined
// geometry (no class flags for it) and every other part in place.
TEST_F(CpsPlayerSetTest, ADamagedPartFileIsLeftOutWithALogLine) {
    const uint32_t faceBase = CONTENT_PLAYER_GEOMETRY_BASE + 2 * CONTENT_PLAYER_FACE_A;  // sex 0
    ContentBytes   bytes    = PsFile(faceBase);
    bytes[0] ^= 0xFF;
    ASSERT_TRUE(FileArchiveDelete(nullptr, ContentFileIdOf(faceBase)));
    LogCapture log;
    PsStore(faceBase, bytes);
    EXPECT_EQ(log.Count(u"is not a model file"), 1u);
    log.Clear();
    CICompositePlayer* p = PsCreate(PsAppearance(0, 0, 4, 0, 0));
    ASSERT_TRUE(p);
    CompositeUpdate();
    EXPECT_EQ(Combined(p), (std::vector<uint32_t>{0, ContentPlayerPartTag(CONTENT_PLAYER_HAIR_A, 0),
                                                  ContentPlayerPartTag(CONTENT_PLAYER_CHEST, 0),
                                                  ContentPlayerPartTag(CONTENT_PLAYER_ARMS, 0),
                                                  ContentPlayerPartTag(CONTENT_PLAYER_LEGS, 0),
                                                  ContentPlayerPartTag(CONTENT_PLAYER_FEET, 0)}));
    EXPECT_EQ(log.Count(u"is not a model file"), 1u);
    EXPECT_EQ(log.lines.size(), 1u) << testing::PrintToString(log.lines);
}

// The set's monster class: a composite skeleton whose geometry is combined
// from the three composite ids its class carries (each part's class flags,
// one bit each, gathered in the combined geometry's), its skin on blit 0.
TEST_F(CpsPlayerSetTest, TheMonsterClassCombinesItsCompositeIds) {
    const ContentMonsterClass monster = ContentMonsterClassGet();
    TArray<CharCliMonsterClass>& classes = CharCliGetContext()->monsterClassArray;
    classes.SetCount(2);
    CharCliMonsterClass& c = classes[1];
    c.classData[0]         = monster.modelFile;
    c.classData[1]         = monster.skinFile;
    c.classData[2]         = 0x64000000;
    c.classData[4]         = 0x4;
    for (uint32_t id : monster.compositeIds)
        c.compositeIds.Add(id);
    AgentCreateParams p{};
    p.id          = 50;
    p.classData   = CHAR_CLASS_MONSTER_BASE | 1;
    p.agentDef    = KV_AGENTDEF_CHAR;
    p.point       = {{500, 100}, 0, nullptr};
    p.facing      = {1, 0};
    p.facingMode  = 1;
    p.maxSpeed    = 100;
    p.moveSpeed   = 1;
    p.targetPoint = p.segmentPoint = PathPointInvalid();
    ASSERT_TRUE(AgentMsgCreate(p));

    LogCapture log;
    HModel     model = nullptr;
    HComposite h     = CompositeCreateMonster(50, CHAR_CLASS_MONSTER_BASE | 1, {0, 0, 0}, &model, nullptr);
    ASSERT_TRUE(h);
    m_composites.push_back(h);
    m_models.push_back(model);
    const CModel* m = ModelFromHandle(model);
    EXPECT_TRUE(m->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED);
    ASSERT_TRUE(m->m_geom);
    uint32_t all = 0;
    for (uint32_t part = 0; part < CONTENT_MONSTER_PARTS; ++part)
        all |= ContentMonsterPartTag(part);
    EXPECT_EQ(m->m_geom->m_classFlags, all);
    HGrTexture skin = ModelGetBlitTexture(model, 0);
    EXPECT_TRUE(skin);
    HandleCloseOpt(HandleRecOf(skin));
    EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
}

// The set's weapons and shield, equipped as the server describes them, are
// linked at the points of the composite skeleton the item type selects (the
// off hand 0x0932B878, the main hand 0x5F19EA9B, the shield 0x002AE38F; a
// two-handed type at both hands); the slot reports the class flags of the
// linked file, and emptying the slot takes the link away.
TEST_F(CpsPlayerSetTest, HeldItemsLinkAtTheirTypesPoints) {
    constexpr uint32_t kOffHand = 0x0932B878, kMainHand = 0x5F19EA9B, kShield = 0x002AE38F;
    for (uint32_t sex = 0; sex < 2; ++sex) {
        SCOPED_TRACE(testing::Message() << "sex " << sex);
        CICompositePlayer* p = PsCreate(PsAppearance(0, 0, 2, 1, sex));
        ASSERT_TRUE(p);
        HComposite h = m_composites.back();
        TArray<uint32_t> keys;
        ModelGetAttachmentKeys(p->m_model, &keys);
        for (uint32_t key : {kOffHand, kMainHand, kShield})
            EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 1) << std::hex << key;
        struct Case {
            uint32_t item, slot;
            uint32_t key, secondKey;  // the second link's key for a two-handed item, else 0
        };
        const Case cases[] = {
            {CONTENT_LINK_SWORD, 0, kMainHand, 0},
            {CONTENT_LINK_BOW, 1, kOffHand, 0},
            {CONTENT_LINK_STAFF, 0, kOffHand, kMainHand},
            {CONTENT_LINK_SHIELD, 1, kShield, 0},
        };
        LogCapture log;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "item " << c.item);
            char16_t want[FILE_ID_MAX_PATH];
            FileIdToName(ContentLinkModelFile(c.item), want);
            CompositeSetSlotItem(h, c.slot, PsHeld(c.item), 0);
            CompositeUpdate();
            for (bool second : {false, true}) {
                // One hand: the second flag reads the same link.
                const uint32_t key  = second && c.secondKey ? c.secondKey : c.key;
                HModel         link = CompositeGetLinkModel(h, c.slot, second);
                ASSERT_TRUE(link);
                char16_t name[FILE_ID_MAX_PATH];
                ModelGetFileName(link, FILE_ID_MAX_PATH, name);
                EXPECT_EQ(std::u16string(name), std::u16string(want));
                EXPECT_EQ(PsLinkedAt(p->m_model, link), key) << std::hex << PsLinkedAt(p->m_model, link);
                ModelClose(link);
            }
            EXPECT_EQ(CompositeGetSlotClassFlags(h, c.slot), ContentLinkTag(c.item));
            CompositeSetSlotItem(h, c.slot, 0, 0);
            CompositeUpdate();
            EXPECT_EQ(CompositeGetLinkModel(h, c.slot, false), nullptr);
            EXPECT_EQ(CompositeGetSlotClassFlags(h, c.slot), 0u);
        }
        // A weapon and a shield at once, each on its own link.
        CompositeSetSlotItem(h, 0, PsHeld(CONTENT_LINK_SWORD), 0);
        CompositeSetSlotItem(h, 1, PsHeld(CONTENT_LINK_SHIELD), 0);
        CompositeUpdate();
        EXPECT_EQ(CompositeGetSlotClassFlags(h, 0), ContentLinkTag(CONTENT_LINK_SWORD));
        EXPECT_EQ(CompositeGetSlotClassFlags(h, 1), ContentLinkTag(CONTENT_LINK_SHIELD));
        EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
    }
}

// An armour item of the set on the ground: a half-resolution composite of
// the item's geometry over its profession's skeleton, only its blit-1
// texture made and painted, the item's colour in its component's rectangles
// (at half their size).
TEST_F(CpsPlayerSetTest, AnArmourItemOnTheGroundIsItsPartAtHalfResolution) {
    constexpr uint32_t kProf = 5;
    const uint32_t     piece = CONTENT_PLAYER_CHEST_ARMOUR;
    ASSERT_TRUE(ItemCliItemDescribe(
        {7, ContentPlayerPartId(piece, kProf), 0, 0, kPsUndyed, 0, 0, ITEM_FLAG_COMPOSITE, 0}, nullptr));
    LogCapture log;
    HModel     item = CompositeCreateItemModel(7, {0, 0, 0});
    ASSERT_TRUE(item);
    m_models.push_back(item);
    EXPECT_EQ(ModelGetFileFlags(item), ContentPlayerPartTag(piece, 0));
    for (uint32_t blit : {0u, 2u}) {
        HGrTexture none = ModelGetBlitTexture(item, blit);
        EXPECT_FALSE(none) << blit;
        HandleCloseOpt(HandleRecOf(none));
    }
    HGrTexture blit1 = ModelGetBlitTexture(item, 1);
    ASSERT_TRUE(blit1);
    ASSERT_TRUE(WaitUntil([&] {
        IGrTextureResetWork();
        IGrTextureEndFrame();
        const GrTexture2dView v = GrTexture2dGetView(blit1);
        return v.ready && !v.queued && !GrTexture2dGetState().pendingTextures && !GrTexture2dGetState().queuedFiles;
    }));
    const uint32_t width = GrTexture2dGetView(blit1).dims.x;
    HandleClose(HandleRecOf(blit1));
    EXPECT_EQ(width, ConstCompositeGetDims(1).width / 2);
    uint32_t                   w    = 0;
    const std::vector<uint8_t> rgba = PsBlit1Rgba(item, &w);
    ImgRect                    rects[16];
    const uint32_t count = CompositeGetComponentRects(kProf, 0, 1, ContentPlayerPieceGetInfo(piece).component, rects, 16);
    ASSERT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t   at = (size_t((rects[i].y0 + rects[i].y1) / 4) * w + (rects[i].x0 + rects[i].x1) / 4) * 4;
        const uint32_t c  = uint32_t(rgba[at]) << 16 | uint32_t(rgba[at + 1]) << 8 | rgba[at + 2];
        EXPECT_EQ(c, ContentPlayerPartColour(piece)) << "rectangle " << i;
    }
    EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
}

// The set's textures tell which part shows: painted into the composite's
// blit-1 texture, each body component's rectangles hold the one colour the
// writer gave its part's texture (decoded with libsquish), before and after
// armour, an overlay and the costume; taking the armour off paints the base
// parts again. A part left off or painted from another file shows.
TEST_F(CpsPlayerSetTest, ThePaintedTextureShowsEachComponentsPart) {
    constexpr uint32_t kProf = 5;
    CICompositePlayer* p = PsCreate(PsAppearance(0, 0, kProf, 0, 1));
    ASSERT_TRUE(p);
    HComposite h = m_composites.back();
    struct Case {
        std::vector<uint32_t> items;  // pieces of profession 5, or the costume
        uint32_t              shown[5];  // components 2..6
    };
    const uint32_t NONE = ~0u;
    const Case     cases[] = {
        {{}, {NONE, CONTENT_PLAYER_CHEST, CONTENT_PLAYER_ARMS, CONTENT_PLAYER_LEGS, CONTENT_PLAYER_FEET}},
        {{CONTENT_PLAYER_HELM, CONTENT_PLAYER_CHEST_ARMOUR, CONTENT_PLAYER_GLOVES, CONTENT_PLAYER_LEGS_ARMOUR,
          CONTENT_PLAYER_BOOTS},
         {CONTENT_PLAYER_HELM, CONTENT_PLAYER_CHEST_ARMOUR, CONTENT_PLAYER_GLOVES, CONTENT_PLAYER_LEGS_ARMOUR,
          CONTENT_PLAYER_BOOTS}},
        {{}, {NONE, CONTENT_PLAYER_CHEST, CONTENT_PLAYER_ARMS, CONTENT_PLAYER_LEGS, CONTENT_PLAYER_FEET}},
        {{CONTENT_PLAYER_OVERLAY, CONTENT_PLAYER_BOOTS},
         {NONE, CONTENT_PLAYER_OVERLAY, CONTENT_PLAYER_ARMS, CONTENT_PLAYER_LEGS, CONTENT_PLAYER_BOOTS}},
    };
    for (const Case& c : cases) {
        CompositeClearItems(h);
        for (uint32_t piece : c.items)
            CompositeSetItem(h, ContentPlayerPartId(piece, kProf), kPsUndyed, 0);
        ASSERT_TRUE(PsPaint(p));
        for (uint32_t component = 2; component <= 6; ++component) {
            const uint32_t piece = c.shown[component - 2];
            if (piece == NONE)
                continue;
            EXPECT_EQ(PsComponentColour(p, component), ContentPlayerPartColour(piece))
                << "component " << component << " after " << testing::PrintToString(c.items);
        }
    }
    // Every part's colour is its own.
    for (uint32_t a = 0; a < CONTENT_PLAYER_PIECES; ++a)
        for (uint32_t b = a + 1; b < CONTENT_PLAYER_PIECES; ++b)
            EXPECT_NE(ContentPlayerPartColour(a), ContentPlayerPartColour(b)) << a << " " << b;
}

// A composite whose chest and legs textures are not in the archive yet
// paints at once from their half-resolution companions and waits (Update
// answers 0, so it stays on the update list frame after frame); one
// CompositeUpdate after the files are stored swaps the full textures in,
// and the painted texture then equals that of a composite built with every
// file present. The companions are stored in a colour of their own here, so
// that the painted texture tells a companion from its full texture.
TEST_F(CpsPlayerSetTest, PlaceholdersPaintAtOnceAndTheFullTexturesWithinOneUpdate) {
    const uint32_t late[] = {CONTENT_PLAYER_CHEST, CONTENT_PLAYER_LEGS};
    // 5-6-5 colours exact in 8 bits a channel.
    const uint16_t companion565[] = {0x8410, 0x07E0};
    const uint32_t companionRgb[] = {0x848284, 0x00FF00};
    for (uint32_t i = 0; i < std::size(late); ++i) {
        const uint32_t base = CONTENT_PLAYER_TEXTURE_BASE + 2 * late[i];
        ASSERT_TRUE(FileArchiveDelete(nullptr, ContentPlayerTextureFile(late[i])));
        ContentBytes half = PsFile(base + 1);
        // Both endpoints of every DXT1 block after the 128-byte header.
        for (size_t at = 128; at + 8 <= half.size(); at += 8)
            for (size_t k : {size_t(0), size_t(2)}) {
                half[at + k]     = uint8_t(companion565[i]);
                half[at + k + 1] = uint8_t(companion565[i] >> 8);
            }
        ASSERT_TRUE(FileArchiveDelete(nullptr, ContentFileIdOf(base + 1)));
        PsStore(base + 1, half);
    }
    const uint32_t     appearance = PsAppearance(0, 0, 2, 1, 0);
    CICompositePlayer* waiting    = PsCreate(appearance);
    ASSERT_TRUE(waiting);
    const uint32_t pendingMask = 1u << COMPOSITE_COMPONENT_CHEST | 1u << COMPOSITE_COMPONENT_LEGS;
    EXPECT_EQ(waiting->m_pending, pendingMask);
    for (int frame = 0; frame < 4; ++frame) {
        CompositeUpdate();
        IGrTextureResetWork();
        IGrTextureEndFrame();
        EXPECT_EQ(CompositeUpdateCount(), 1u) << "frame " << frame;
        EXPECT_EQ(waiting->m_pending, pendingMask);
    }
    // Painted at once: the waiting components show their companions' colour,
    // the others their parts'.
    ASSERT_TRUE(WaitUntil([&] {
        IGrTextureResetWork();
        IGrTextureEndFrame();
        return !waiting->m_textureDirty && !GrTexture2dGetState().pendingTextures &&
               !GrTexture2dGetState().queuedFiles;
    }));
    EXPECT_EQ(PsComponentColour(waiting, COMPOSITE_COMPONENT_CHEST), companionRgb[0]);
    EXPECT_EQ(PsComponentColour(waiting, COMPOSITE_COMPONENT_LEGS), companionRgb[1]);
    EXPECT_EQ(PsComponentColour(waiting, COMPOSITE_COMPONENT_ARMS), ContentPlayerPartColour(CONTENT_PLAYER_ARMS));

    for (uint32_t piece : late)
        PsStore(CONTENT_PLAYER_TEXTURE_BASE + 2 * piece, PsFile(CONTENT_PLAYER_TEXTURE_BASE + 2 * piece));
    CompositeUpdate();
    EXPECT_EQ(waiting->m_pending, 0u);
    EXPECT_EQ(CompositeUpdateCount(), 0u);
    for (uint32_t component : {COMPOSITE_COMPONENT_CHEST, COMPOSITE_COMPONENT_LEGS})
        EXPECT_EQ(waiting->m_componentBase[component].m_flags & (0xF * COMPONENT_PLACEHOLDER), 0u) << component;
    ASSERT_TRUE(PsPaint(waiting));

    CICompositePlayer* whole = PsCreate(appearance);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->m_pending, 0u);
    ASSERT_TRUE(PsPaint(whole));
    const std::vector<uint8_t> a = PsBlit1Rgba(waiting), b = PsBlit1Rgba(whole);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the swapped-in textures paint differently from a composite built with them";
    EXPECT_EQ(PsComponentColour(waiting, COMPOSITE_COMPONENT_CHEST), ContentPlayerPartColour(CONTENT_PLAYER_CHEST));
    EXPECT_EQ(PsComponentColour(waiting, COMPOSITE_COMPONENT_LEGS), ContentPlayerPartColour(CONTENT_PLAYER_LEGS));
}

namespace {

// Player composites of the set drawn by Mesa's llvmpipe: the composite's
// model standing at the origin facing the camera, in its sequence's first
// pose, its parts drawing the composite textures they sample.
class CpsPlayerDrawnTest : public CpsPlayerSetTest {
protected:
    static constexpr uint32_t W = 96, H = 160;

    void SetUp() override {
        if (!m_gl.Open(W, H))
            GTEST_SKIP() << "no GL ES device here";
        m_ambient.emplace();
        CpsPlayerSetTest::SetUp();
        // The team colour paints the emblem texture from the first guild
        // shape's picture, which the set serves under the id the client asks for.
        const uint32_t shape = ConstGuildGetShape(0);
        if (PsServedArchive().empty())
            CpsStoreStream(shape, 0, PsFile(shape));
    }
    void TearDown() override {
        if (!m_gl.Ready())
            return;
        CpsPlayerSetTest::TearDown();
        GrTransResetStacks();
        ModelSetView(0, 0, 0, 0, 1, 0);
        m_ambient.reset();
        m_gl.Close();
    }

    static std::string Reference(const char* name) {
        return (SourceTreePath("tests/Client/Composite") / "../../data/Client/Composite" / name).string();
    }

    // What a drawn composite of profession 5 wears: the appearance's face
    // and hair, pieces of armour, (with team) the emblem of team colour 1,
    // and the components whose base parts are hidden.
    struct Look {
        uint32_t              sex = 0, face = 0, hair = 0;
        std::vector<uint32_t> armour;
        bool                  team     = false;
        uint32_t              baseHide = 0;
        uint32_t              profession = 5, hairColour = 0;
        // Held items of the set in equip slots, of their own item type or another.
        struct Held {
            uint32_t slot, item, type = ~0u;
        };
        std::vector<Held> held;
    };
    std::vector<uint8_t> Draw(uint32_t sex, uint32_t face, const std::vector<uint32_t>& armour, bool team) {
        Look look;
        look.sex = sex, look.face = face, look.armour = armour, look.team = team;
        return Draw(look);
    }
    std::vector<uint8_t> Draw(const Look& look) {
        CICompositePlayer* p = PsCreate(
            CharAppearanceOf({look.face, look.hairColour, look.hair, look.profession, 0, 0, look.sex, 0}));
        EXPECT_TRUE(p);
        if (!p)
            return {};
        HComposite h = m_composites.back();
        for (uint32_t piece : look.armour)
            CompositeSetItem(h, ContentPlayerPartId(piece, look.profession), kPsUndyed, 0);
        if (look.team)
            CompositeSetTeamColor(h, 1);
        if (look.baseHide)
            CompositeSetComponentMasks(h, 0, look.baseHide, 0, 0);
        for (const Look::Held& held : look.held)
            CompositeSetSlotItem(h, held.slot, PsHeld(held.item, held.type), 0);
        EXPECT_TRUE(PsPaint(p));
        HModel model = m_models.back();
        ModelSetPosition(model, {0, 0, 0}, {0, -1, 0}, {0, 0, -1});
        ModelPlayAnim(model, 1, SEQ_PLAY_NO_BLEND);

        GrTransResetStacks();
        const float depth = 2000, halfWidth = depth * 0.2f, halfHeight = halfWidth * float(H) / float(W);
        const Rect  window = {-halfWidth, -halfHeight, halfWidth, halfHeight};
        GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, depth);
        const Vec3 eye{0, -330, -66}, target{0, 0, -66}, up{0, 0, -1};
        GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        ModelSetView(eye.x, eye.y, eye.z, 0, 1, 0);
        std::vector<uint32_t> frame;
        // Frames until the textures' uploads are done and two frames agree.
        for (int i = 0; i < 30; ++i) {
            TArray<HGrModel> list;
            ModelUpdate(model, 0, &list, 0);
            for (uint32_t k = 0; k < list.Count(); ++k)
                GrModelSetFrustum(list[k]);
            m_ambient->Apply(list.Count(), list.Ptr());
            std::vector<uint32_t> next = m_gl.DrawModels(list.Count(), list.Ptr(), 0xFF203040);
            if (next == frame && !GrTexture2dGetState().pendingTextures)
                break;
            frame.swap(next);
        }
        CompositeClose(h);
        ModelClose(model);
        m_composites.pop_back();
        m_models.pop_back();
        return PixelRgb(frame);
    }

    // Every face value and stored hair style of profession 5 against the
    // pictures of the parts they select (written with `write`).
    void CheckFacesAndHairStyles(bool write);
    // Every profession and sex in armour with the emblem against the
    // pictures named `prefix`N_S, with the deliberate faults.
    void CheckEveryProfession(const std::string& prefix);

    GrGlDevice m_gl;
    // The parts are lit: under a white ambient they show their textures' own colours.
    std::optional<WhiteAmbient> m_ambient;
};

const std::vector<uint32_t> kPsArmour = {CONTENT_PLAYER_HELM, CONTENT_PLAYER_CHEST_ARMOUR, CONTENT_PLAYER_GLOVES,
                                         CONTENT_PLAYER_LEGS_ARMOUR, CONTENT_PLAYER_BOOTS};

}  // namespace

// Both sexes plain and in five pieces of armour with the team's emblem,
// compared with their stored pictures (tests/data/Client/Composite, within
// PixelReference's limits; KV_WRITE_REFERENCE=1 writes them again); each
// deliberate fault changes what a player sees and is caught: the other face,
// a piece of armour left off, the emblem missing.
TEST_F(CpsPlayerDrawnTest, BothSexesMatchTheirPicturesAndFaultsAreCaught) {
    for (uint32_t sex = 0; sex < 2; ++sex) {
        SCOPED_TRACE(testing::Message() << "sex " << sex);
        struct Picture {
            const char* name;
            bool        armour;
        };
        for (const Picture& pic : {Picture{"Plain", false}, Picture{"Armoured", true}}) {
            const std::string path = Reference((std::string("Player") + pic.name + char('0' + sex) + ".rgb.gz").c_str());
            const std::vector<uint8_t> rgb =
                Draw(sex, 0, pic.armour ? kPsArmour : std::vector<uint32_t>{}, pic.armour);
            ASSERT_EQ(rgb.size(), size_t(W) * H * 3);
            ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
            const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
            ASSERT_FALSE(ref.empty()) << path;
            const PixelDifference d = PixelCompare(rgb, ref);
            EXPECT_TRUE(d.Within()) << pic.name << ": mean " << d.mean << ", largest " << d.largest;
        }
        const std::string plain    = Reference((std::string("PlayerPlain") + char('0' + sex) + ".rgb.gz").c_str());
        const std::string armoured = Reference((std::string("PlayerArmoured") + char('0' + sex) + ".rgb.gz").c_str());
        struct Fault {
            const char*           what;
            const std::string*    reference;
            uint32_t              face;
            std::vector<uint32_t> armour;
            bool                  team;
        };
        const std::vector<uint32_t> lessArmour(kPsArmour.begin(), kPsArmour.end() - 1);
        const Fault faults[] = {
            {"the other face", &plain, 1, {}, false},
            {"boots left off", &armoured, 0, lessArmour, true},
            {"no emblem", &armoured, 0, kPsArmour, false},
        };
        for (const Fault& f : faults) {
            const std::vector<uint8_t> rgb = Draw(sex, f.face, f.armour, f.team);
            const std::vector<uint8_t> ref = PixelReadReference(*f.reference, rgb.size());
            ASSERT_FALSE(ref.empty());
            EXPECT_FALSE(PixelCompare(rgb, ref).Within()) << f.what << " was not caught";
        }
    }
}

namespace {

// Which of a sex's two pictures (0 the first, 1 the second part) a face
// value of profession 5 shows: the value runs through the chapters' counts,
// and the set's second row lists its two parts the other way round.
uint32_t PsFacePart(uint32_t value, uint32_t sex, uint32_t profession = 5) {
    uint32_t row = 0;
    for (; row < 3; ++row) {
        const uint32_t count = ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, row, profession, sex);
        if (value < count)
            break;
        value -= count;
    }
    return (value + (row == 1)) % 2;
}

uint32_t PsHairPart(uint32_t stored, uint32_t sex) {
    uint32_t value = 0, row = 0;
    ConstCharDecodeHair(stored, 5, sex, &value, &row);
    return (value + (row == 1)) % 2;
}

void CpsPlayerDrawnTest::CheckFacesAndHairStyles(bool write) {
    for (uint32_t sex = 0; sex < 2; ++sex) {
        SCOPED_TRACE(testing::Message() << "sex " << sex);
        const char        s     = char('0' + sex);
        const std::string faceB = Reference((std::string("PlayerFaceB") + s + ".rgb.gz").c_str());
        const std::string hairB = Reference((std::string("PlayerHairB") + s + ".rgb.gz").c_str());
        const std::string plain = Reference((std::string("PlayerPlain") + s + ".rgb.gz").c_str());
        // The first value of each list showing the second part gives its picture.
        uint32_t faceValue = 0, hairValue = 0;
        while (PsFacePart(faceValue, sex) != 1)
            ++faceValue;
        while (PsHairPart(hairValue, sex) != 1)
            ++hairValue;
        Look look;
        look.sex = sex, look.face = faceValue;
        std::vector<uint8_t> rgb = Draw(look);
        if (write) {
            ASSERT_TRUE(PixelWriteReferenceIfAsked(faceB, rgb));
        }
        look.face = 0, look.hair = hairValue;
        rgb = Draw(look);
        if (write) {
            ASSERT_TRUE(PixelWriteReferenceIfAsked(hairB, rgb));
        }

        const std::vector<uint8_t> plainRef = PixelReadReference(plain, size_t(W) * H * 3);
        const std::vector<uint8_t> faceRef  = PixelReadReference(faceB, plainRef.size());
        const std::vector<uint8_t> hairRef  = PixelReadReference(hairB, plainRef.size());
        ASSERT_FALSE(plainRef.empty() || faceRef.empty() || hairRef.empty());
        ASSERT_FALSE(PixelCompare(plainRef, faceRef).Within());
        ASSERT_FALSE(PixelCompare(plainRef, hairRef).Within());

        uint32_t faces = 0;
        for (uint32_t row = 0; row < 3; ++row)
            faces += ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, row, 5, sex);
        ASSERT_GT(faces, 2u);
        for (uint32_t value = 0; value < faces; ++value) {
            look.face = value, look.hair = 0;
            rgb = Draw(look);
            const bool second = PsFacePart(value, sex) == 1;
            EXPECT_TRUE(PixelCompare(rgb, second ? faceRef : plainRef).Within()) << "face " << value;
            EXPECT_FALSE(PixelCompare(rgb, second ? plainRef : faceRef).Within()) << "face " << value;
        }
        const uint32_t styles = ConstCharGetHairTotal(5, sex);
        ASSERT_GT(styles, 2u);
        for (uint32_t stored = 0; stored < styles; ++stored) {
            look.face = 0, look.hair = stored;
            rgb = Draw(look);
            const bool second = PsHairPart(stored, sex) == 1;
            EXPECT_TRUE(PixelCompare(rgb, second ? hairRef : plainRef).Within()) << "hair " << stored;
            EXPECT_FALSE(PixelCompare(rgb, second ? plainRef : hairRef).Within()) << "hair " << stored;
        }
    }
}


void CpsPlayerDrawnTest::CheckEveryProfession(const std::string& prefix) {
    const std::vector<uint32_t> armour = {CONTENT_PLAYER_OVERLAY, CONTENT_PLAYER_GLOVES, CONTENT_PLAYER_BOOTS};
    for (uint32_t profession = 1; profession <= 10; ++profession)
        for (uint32_t sex = 0; sex < 2; ++sex) {
            SCOPED_TRACE(testing::Message() << "profession " << profession << " sex " << sex);
            // Profession 10's sex-0 faces are the set's gap: no face shows.
            const bool  faceless = sex == 0 && profession == CONTENT_PLAYER_GAP_PROFESSION;
            std::string name     = prefix + std::to_string(profession) + "_" + char('0' + sex) + ".rgb.gz";
            const std::string path = Reference(name.c_str());
            Look              look;
            look.sex = sex, look.profession = profession, look.armour = armour, look.team = true;
            const std::vector<uint8_t> rgb = Draw(look);
            ASSERT_EQ(rgb.size(), size_t(W) * H * 3);
            ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
            const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
            ASSERT_FALSE(ref.empty()) << path;
            const PixelDifference d = PixelCompare(rgb, ref);
            EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
            if (sex != profession % 2)
                continue;

            struct Fault {
                const char* what;
                Look        look;
            };
            std::vector<Fault> faults;
            if (!faceless) {
                // The face value whose part differs from value 0's.
                uint32_t other = 1;
                while (other < 64 && PsFacePart(other, sex, profession) == PsFacePart(0, sex, profession))
                    ++other;
                faults.push_back({"the wrong face index", look});
                faults.back().look.face = other;
            }
            faults.push_back({"another hair colour entry", look});
            faults.back().look.hairColour = 1;
            faults.push_back({"an armour item left off", look});
            faults.back().look.armour.erase(faults.back().look.armour.begin() + 1);
            faults.push_back({"the overlay replacing the chest", look});
            faults.back().look.baseHide = 1u << COMPOSITE_COMPONENT_CHEST;
            faults.push_back({"the emblem missing", look});
            faults.back().look.team = false;
            for (const Fault& f : faults)
                EXPECT_FALSE(PixelCompare(Draw(f.look), ref).Within()) << f.what << " was not caught";
        }
}
}  // namespace

// Every face value and stored hair style of profession 5 over their counts,
// drawn: each matches the stored picture of the part its row and value
// select and not the other part's (tests/data/Client/Composite, within
// PixelReference's limits).
TEST_F(CpsPlayerDrawnTest, FacesAndHairStylesOverTheirCountsShowTheirParts) {
    CheckFacesAndHairStyles(true);
}

// The overlay on the chest adds its own geometry to the base chest's,
// compared with its stored picture; an overlay that replaced the chest
// instead (the base chest hidden under it) is caught.
TEST_F(CpsPlayerDrawnTest, AnOverlayAddsToTheChestAndAReplacingOneIsCaught) {
    for (uint32_t sex = 0; sex < 2; ++sex) {
        SCOPED_TRACE(testing::Message() << "sex " << sex);
        const std::string path = Reference((std::string("PlayerOverlay") + char('0' + sex) + ".rgb.gz").c_str());
        Look              look;
        look.sex    = sex;
        look.armour = {CONTENT_PLAYER_OVERLAY};
        const std::vector<uint8_t> rgb = Draw(look);
        ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
        const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
        ASSERT_FALSE(ref.empty()) << path;
        EXPECT_TRUE(PixelCompare(rgb, ref).Within());
        const std::vector<uint8_t> plain =
            PixelReadReference(Reference((std::string("PlayerPlain") + char('0' + sex) + ".rgb.gz").c_str()), rgb.size());
        EXPECT_FALSE(PixelCompare(rgb, plain).Within()) << "the overlay does not show";

        look.baseHide = 1u << COMPOSITE_COMPONENT_CHEST;
        EXPECT_FALSE(PixelCompare(Draw(look), ref).Within()) << "an overlay replacing the chest was not caught";
    }
}

// Held items of the set drawn at their points: a sword in the main hand with
// a shield, a staff in both hands, a bow in the off hand, each compared with
// its stored picture (within PixelReference's limits); each deliberate fault
// is caught: the shield left off, the sword or the bow given the other
// hand's item type, the staff given a one-handed type.
TEST_F(CpsPlayerDrawnTest, HeldItemsShowAtTheirPointsAndFaultsAreCaught) {
    using Held = Look::Held;
    struct Fault {
        const char*       what;
        std::vector<Held> held;
    };
    struct Picture {
        const char*        name;
        uint32_t           sex;
        std::vector<Held>  held;
        std::vector<Fault> faults;
    };
    const Picture pictures[] = {
        {"PlayerHeldSwordShield0",
         0,
         {{0, CONTENT_LINK_SWORD}, {1, CONTENT_LINK_SHIELD}},
         {{"the shield left off", {{0, CONTENT_LINK_SWORD}}},
          {"the sword at the off hand", {{0, CONTENT_LINK_SWORD, 5}, {1, CONTENT_LINK_SHIELD}}}}},
        {"PlayerHeldStaff1",
         1,
         {{0, CONTENT_LINK_STAFF}},
         {{"the staff in one hand", {{0, CONTENT_LINK_STAFF, 2}}}}},
        {"PlayerHeldBow0", 0, {{1, CONTENT_LINK_BOW}}, {{"the bow at the main hand", {{1, CONTENT_LINK_BOW, 2}}}}},
    };
    for (const Picture& pic : pictures) {
        SCOPED_TRACE(pic.name);
        const std::string path = Reference((std::string(pic.name) + ".rgb.gz").c_str());
        Look              look;
        look.sex  = pic.sex;
        look.held = pic.held;
        const std::vector<uint8_t> rgb = Draw(look);
        ASSERT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
        const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
        ASSERT_FALSE(ref.empty()) << path;
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
        const std::vector<uint8_t> bare = PixelReadReference(
            Reference((std::string("PlayerPlain") + char('0' + pic.sex) + ".rgb.gz").c_str()), rgb.size());
        EXPECT_FALSE(PixelCompare(rgb, bare).Within()) << "nothing held shows";
        for (const Fault& f : pic.faults) {
            look.held = f.held;
            EXPECT_FALSE(PixelCompare(Draw(look), ref).Within()) << f.what << " was not caught";
        }
    }
}

// Every profession and sex in the overlay, gloves and boots with the team's
// emblem, the hair showing, compared with its stored picture (within PixelReference's
// limits); each deliberate fault is caught for every profession, on one
// sex each (alternating, to keep llvmpipe's work down): the wrong face index, another hair colour entry, an armour item left off, the
// overlay replacing the chest instead of adding to it, the emblem missing.
TEST_F(CpsPlayerDrawnTest, EveryProfessionMatchesItsPictureAndFaultsAreCaught) {
    CheckEveryProfession("PlayerProfession");
}

namespace {

// The drawn composites built from the content set as the file peer serves
// it: the player parts, the composite data and the guild shape downloaded
// into Kv.dat by the download controller, as the engine scene's archive is.
class CpsPlayerServedTest : public CpsPlayerDrawnTest {
protected:
    static void SetUpTestSuite() {
        uint32_t                    count = 0;
        const ContentPlayerPartRow* rows  = ContentPlayerPartRows(&count);
        std::vector<uint32_t>       ids   = {CONST_COMPOSITE_DATA_FILE, ConstGuildGetShape(0)};
        for (uint32_t i = 0; i < count; ++i)
            ids.push_back(rows[i].baseId);
        s_served = new EngineSceneArchive(ids);
    }
    static void TearDownTestSuite() {
        delete s_served;
        s_served = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_served->Ready()) << s_served->Error();
        CpsPlayerDrawnTest::SetUp();
    }
    std::string PsServedArchive() const override { return s_served ? s_served->Path() : std::string(); }

    static EngineSceneArchive* s_served;
};

EngineSceneArchive* CpsPlayerServedTest::s_served = nullptr;

}  // namespace

// Built from the downloaded archive, both sexes plain match the pictures of
// the composites built from the files stored one by one. In five pieces of
// armour with the team's emblem they have pictures of their own: the emblem
// painted from the downloaded guild shape differs from the stored one's over
// a few texels of the collar (a channel step of about 40, beyond
// PixelReference's limits); the emblem left off is caught against them.
TEST_F(CpsPlayerServedTest, TheDownloadedSetDrawsItsPictures) {
    for (uint32_t sex = 0; sex < 2; ++sex) {
        SCOPED_TRACE(testing::Message() << "sex " << sex);
        const char                 s     = char('0' + sex);
        const std::vector<uint8_t> plain = Draw(sex, 0, {}, false);
        const std::vector<uint8_t> plainRef =
            PixelReadReference(Reference((std::string("PlayerPlain") + s + ".rgb.gz").c_str()), plain.size());
        ASSERT_FALSE(plainRef.empty());
        PixelDifference d = PixelCompare(plain, plainRef);
        EXPECT_TRUE(d.Within()) << "plain: mean " << d.mean << ", largest " << d.largest;

        const std::string path = Reference((std::string("PlayerServedArmoured") + s + ".rgb.gz").c_str());
        const std::vector<uint8_t> armoured = Draw(sex, 0, kPsArmour, true);
        ASSERT_TRUE(PixelWriteReferenceIfAsked(path, armoured));
        const std::vector<uint8_t> ref = PixelReadReference(path, armoured.size());
        ASSERT_FALSE(ref.empty()) << path;
        d = PixelCompare(armoured, ref);
        EXPECT_TRUE(d.Within()) << "armoured: mean " << d.mean << ", largest " << d.largest;
        EXPECT_FALSE(PixelCompare(Draw(sex, 0, kPsArmour, false), ref).Within()) << "no emblem was not caught";
    }
}

// Every face value and hair style over their counts, built from the
// downloaded archive, matches the pictures of the files stored one by one.
TEST_F(CpsPlayerServedTest, FacesAndHairStylesOfTheDownloadedSetShowTheirParts) {
    CheckFacesAndHairStyles(false);
}

// Every profession and sex built from the downloaded archive in armour with
// the team's emblem, compared with pictures of its own (the emblem painted
// from the downloaded guild shape, as above), each deliberate fault caught.
TEST_F(CpsPlayerServedTest, EveryProfessionOfTheDownloadedSetMatchesItsPictureAndFaultsAreCaught) {
    CheckEveryProfession("PlayerServedProfession");
}
