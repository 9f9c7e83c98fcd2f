// The sex page's cards with the content set's player composites: each card's
// portrait is the character of its sex, built from the set's composite data
// and part files, drawn into its target over the sex's art (one flat colour)
// and read back from the frame.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrTex2d.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Char/UiChModel.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/UiCardSelect.h"
#include "content/ContentGameUiArt.h"
#include "support/CtlRig.h"
#include "support/EngineScene.h"
#include "support/PixelReference.h"
#include "support/PregameSlots.h"

namespace {

constexpr uint32_t kScW = 1280, kScH = 720;

class CharCreateSexComposites : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<uint32_t> ids = {CONST_COMPOSITE_DATA_FILE};
        uint32_t                    count = 0;
        const ContentPlayerPartRow* rows  = ContentPlayerPartRows(&count);
        for (uint32_t i = 0; i < count; ++i)
            ids.push_back(rows[i].baseId);
        s_archive = new EngineSceneArchive(ids);
    }
    static void TearDownTestSuite() {
        delete s_archive;
        s_archive = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
        PrefInit();
        GcGameSendSetTapForTest([](const void*, uint32_t) {});
        uint32_t error = 0;
        m_archive      = PregameOpenDefaultArchive(s_archive->Path(), &error);
        ASSERT_TRUE(m_archive) << error;
        rig = std::make_unique<CtlRig>(kScW, kScH);
        ASSERT_TRUE(rig->Ready());
        // The two sexes' card art beside the composites' files.
        for (uint32_t id : {CHAR_CREATE_ART_SEX, CHAR_CREATE_ART_SEX + 1}) {
            ContentRng   rng(1);
            ContentBytes bytes;
            ContentWriteGameUiArt(rng, id, &bytes);
            HFile file = FileOpenId(id, FILE_OPEN_WRITE, nullptr);
            ASSERT_TRUE(file) << id;
            FileWrite(file, bytes.data(), uint32_t(bytes.size()));
            HandleClose(HandleRecOf(file));
        }
        MdlTexInit();
        CompositeInitialize();
        RandomSeed(7, 11);
        c = CrContextCreate(0);
        CrSetPvmMode(c);
        CrSetChapter(c, 3);
    }
    void TearDown() override {
        if (c)
            CrContextDestroy(c);
        if (rig && rig->Ready()) {
            rig->Step(0);
            PregameSlotCompositesEnd();
            MdlTexShutdown();
        }
        rig.reset();
        FileArchiveSetDefault(nullptr);
        if (m_archive)
            HandleClose(HandleRecOf(m_archive));
        GcGameSendSetTapForTest(nullptr);
        PrefShutdownForTest();
    }

    static EngineSceneArchive* s_archive;
    HArchive                   m_archive = nullptr;
    std::unique_ptr<CtlRig>    rig;
    CrContext*                 c = nullptr;
};

EngineSceneArchive* CharCreateSexComposites::s_archive = nullptr;

// Each card's middle shows its own character, not the art behind it: the
// camera frames the head and shoulders around the skeleton's marker point.
TEST_F(CharCreateSexComposites, EachCardShowsItsCharacterOverItsArt) {
    const FrameId page = FrameCreate(0, 0, 30, CharCreateSexProc, reinterpret_cast<uintptr_t>(c), nullptr);
    FrameSetRect(page, {0, 0}, {float(kScW), float(kScH)});
    FrameShow(page, 1);
    FrameLayoutPass();
    ASSERT_TRUE(CharCreateSexPortraitsOn(page));
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex) {
        UiChModel* m = CharCreateSexModel(page, sex);
        ASSERT_TRUE(m && m->m_composite) << "sex " << sex << "'s character from the set's composite data";
    }
    const FrameId cards = FrameGetChild(page, CHAR_CREATE_CAROUSEL);
    rig->SettledFrame();
    FrameSendMsg(cards, UI_CARD_SELECT_MSG_INTRO, 0, 0);
    // The composites' models are built and their files read over these frames.
    for (uint32_t i = 0; i < 30; ++i) {
        CompositeUpdate();
        rig->Step(100);
    }
    for (uint32_t i = 0; i < 200; ++i) {
        const GrTexture2dState t = GrTexture2dGetState();
        if (!t.pendingTextures && !t.queuedFiles)
            break;
        CompositeUpdate();
        rig->Step(1);
    }
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex) {
        UiChModel* m = CharCreateSexModel(page, sex);
        ASSERT_TRUE(m->m_model && ModelIsLoaded(m->m_model)) << sex;
    }
    const std::vector<uint32_t> frame = rig->SettledFrame();
    uint32_t middle[CR_SEXES] = {};
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex) {
        float x = 0, y = 0;
        ASSERT_TRUE(UiCardSelectCardPoint(cards, sex, &x, &y)) << sex;
        ASSERT_TRUE(x >= 8 && x < kScW - 8 && y >= 8 && y < kScH - 8) << sex << ": " << x << ", " << y;
        const uint32_t art = ContentGameUiArtPictureColour(CHAR_CREATE_ART_SEX + sex) & 0xFFFFFF;
        const uint32_t got = rig->At(frame, uint32_t(x), uint32_t(y)) & 0xFFFFFF;
        EXPECT_FALSE(PixelNear(got, art, 24)) << "sex " << sex << "'s card shows its art alone at " << x << ", " << y
                                              << ": " << std::hex << got;
        EXPECT_FALSE(PixelNear(got, 0, 24)) << "sex " << sex << "'s card is black at its middle";
        middle[sex] = got;
    }
    // The seeded appearances give the two sexes other pieces there.
    EXPECT_FALSE(PixelNear(middle[0], middle[1], 24)) << "both cards show one character: " << std::hex << middle[0];
    FrameDestroy(page);
    rig->Step();
}

}  // namespace
