// The account's characters standing in the pre-game scene: the pre-game
// screen with its real selection child over the auth peer's start
// characters (their summaries as the peer sends them), chapter 2 and the
// characters' composite files downloaded from the file peer into Kv.dat,
// drawn by the frame system on Mesa's llvmpipe at 1280 x 720. Choosing a
// character on the selection shows that character at the scene's placement,
// framed by the orbit camera; deliberate faults, each of which changes what
// a player sees, are caught.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Char/UiChModel.h"
#include "Client/Ui/Char/UiChSelect.h"
#include "Client/Ui/Char/UiChSelector.h"
#include "Client/Ui/Pregame/PreChapter.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlTex.h"
#include "content/Content.h"
#include "content/ContentPregame.h"
#include "peer/PeerAuth.h"
#include "support/CtlRig.h"
#include "support/EngineScene.h"
#include "support/PixelReference.h"
#include "support/PregameSlots.h"

namespace {

constexpr uint32_t kSlotW = 1280, kSlotH = 720;

std::string SlotReference(const char* name) {
    return (std::filesystem::path(__FILE__).parent_path() / "../../../data/Client/Ui/Pregame" / name).string();
}

int32_t SlotShellProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

class PreSlotSceneTest : public PrefFixture {
protected:
    static void SetUpTestSuite() { s_archive = new EngineSceneArchive(PregameSlotFiles()); }
    static void TearDownTestSuite() {
        delete s_archive;
        s_archive = nullptr;
    }

    void SetUp() override {
        PrefFixture::SetUp();
        ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
        // The process's archive, set on the default context.
        const std::string    path = s_archive->Path();
        const std::u16string wide(path.begin(), path.end());
        uint32_t             error = 0;
        m_archive = FileArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        FileArchiveSetDefault(m_archive);
        rig = std::make_unique<CtlRig>(kSlotW, kSlotH);
        if (!rig->Ready())
            GTEST_SKIP() << "no GL ES device here";
        MdlTexInit();
        CompositeInitialize();
        m_savedRow = *PreChapterGetRow(2);
        // The auth peer's start characters as its sign-in lists them.
        PregameSlotSession({0, 1, 2, 3, 4});
        PrefSetValue(UI_PREGAME_PREF_SCENE, 1);
        RandomSeed(7, 11);
        MapWaterResetWaves();
        shell   = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 2, SlotShellProc, 0, u"Game");
        pregame = FrameCreate(shell, FRAME_STYLE_FILL_PARENT, UI_GAME_CHILD_PREGAME, UiPregameProc, 0, u"Pregame");
        rig->Step(0);
        ASSERT_NE(UiPregameGet(), nullptr);
        ASSERT_EQ(FrameSendMsg(pregame, UI_PREGAME_MSG_STATE, 0, 0), 2) << "straight into the selection";
        // The selection draws its own screens, which its tests read back:
        // hidden here, so that the picture is the scene's.
        FrameShow(Select(), 0);
        FrameShow(FrameGetChild(pregame, UI_PREGAME_CHILD_DNSTAT), 0);
    }
    void TearDown() override {
        if (rig && rig->Ready()) {
            if (shell && FrameIsValid(shell))
                FrameDestroy(shell);
            rig->Step(0);
            PregameSlotCompositesEnd();
            MdlTexShutdown();
        }
        rig.reset();
        FileArchiveSetDefault(nullptr);
        if (m_archive)
            HandleClose(HandleRecOf(m_archive));
        m_archive = nullptr;
        *PreChapterGetRow(2) = m_savedRow;
        ModelSetAltMaterials(0);
        PregameSlotSessionClear();
        PrefFixture::TearDown();
    }

    FrameId   Select() const { return FrameGetChild(pregame, UI_PREGAME_CHILD_SELECT); }
    UiPregame& P() { return *UiPregameGet(); }

    // A card chosen on the selection's card selector, as a click does.
    void Choose(const char16_t name[]) {
        int32_t index = -1;
        for (uint32_t i = 0; i < P().m_charSlots.Count(); ++i)
            if (!std::u16string(P().m_charSlots[i]->name).compare(name))
                index = int32_t(i);
        UiChSelectorChoice c{name, 0, index};
        FrameNotifyParent(FrameGetChild(Select(), UI_CH_SELECT_SELECTOR), UI_CH_SELECTOR_NOTIFY_CHOSEN,
                          reinterpret_cast<uintptr_t>(&c), 0);
        rig->Step(0);
    }
    int32_t SlotOf(const char16_t name[]) {
        for (uint32_t i = 0; i < P().m_charSlots.Count(); ++i)
            if (!std::u16string(P().m_charSlots[i]->name).compare(name))
                return int32_t(i);
        return -1;
    }

    // Three seconds of the screen in fixed steps (the camera glides onto the
    // character, the idle plays, the birds fly), then steps of a millisecond
    // until every texture is in; the frame after them.
    std::vector<uint8_t> Picture() {
        for (int i = 0; i < 30; ++i)
            rig->Step(100);
        for (int i = 0; i < 200; ++i) {
            const GrTexture2dState t = GrTexture2dGetState();
            if (!t.pendingTextures && !t.queuedFiles)
                break;
            rig->Step(1);
        }
        return PixelRgb(rig->Frame(1));
    }

    PixelDifference Against(const char* reference, const std::vector<uint8_t>& rgb, bool write) {
        const std::string path = SlotReference(reference);
        if (write) {
            EXPECT_TRUE(PixelWriteReferenceIfAsked(path, rgb));
        }
        const std::vector<uint8_t> ref = PixelReadReference(path, rgb.size());
        EXPECT_FALSE(ref.empty()) << path;
        return ref.empty() ? PixelDifference{255, 255} : PixelCompare(rgb, ref);
    }

    static EngineSceneArchive* s_archive;
    std::unique_ptr<CtlRig>    rig;
    HArchive                   m_archive = nullptr;
    FrameId                    shell = 0, pregame = 0;
    PreChapterRow              m_savedRow{};
};

EngineSceneArchive* PreSlotSceneTest::s_archive = nullptr;

}  // namespace

// The current character is selected when the selection opens and stands at
// chapter 2's placement; choosing another card shows that one instead, in
// the same place, and the picture changes with it.
TEST_F(PreSlotSceneTest, ChoosingACharacterShowsItInTheScene) {
    const char16_t* first  = PeerAuthCharacterName(0);
    const char16_t* second = PeerAuthCharacterName(4);
    ASSERT_EQ(P().m_charSlots.Count() >= PEER_AUTH_CHARACTERS, true);
    ASSERT_EQ(P().focusSlot, SlotOf(first));
    EXPECT_EQ(P().scene->Focus(), P().m_charSlots[uint32_t(P().focusSlot)]->model);
    EXPECT_EQ(P().camera.cameraMode, 3u);
    const std::vector<uint8_t> a = Picture();
    ASSERT_EQ(a.size(), size_t(kSlotW) * kSlotH * 3);
    PixelDifference d = Against("SlotFirst.rgb.gz", a, true);
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;

    Choose(second);
    ASSERT_EQ(P().focusSlot, SlotOf(second));
    EXPECT_EQ(P().scene->Focus(), P().m_charSlots[uint32_t(P().focusSlot)]->model);
    Vec3 at{}, facing{};
    P().scene->GetPlacement(&at, &facing);
    EXPECT_EQ(P().m_charSlots[uint32_t(P().focusSlot)]->model->position.x, at.x) << "at the scene's placement";
    EXPECT_EQ(P().m_charSlots[uint32_t(P().focusSlot)]->model->position.y, at.y);
    const std::vector<uint8_t> b = Picture();
    d = Against("SlotSecond.rgb.gz", b, true);
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    EXPECT_FALSE(PixelCompare(a, b).Within()) << "the chosen character did not show";
}

// Faults against the first character's picture: no character shown, the
// character away from the placement point, another character in focus, the
// camera left on the login's orbit.
TEST_F(PreSlotSceneTest, SlotFaultsAreCaught) {
    struct Case {
        const char*           what;
        std::function<void()> apply;
    };
    const Case cases[] = {
        {"no focus", [this] { UiPregameFocusSlot(&P(), -1, false); }},
        {"placement point",
         [this] {
             UiChModel* m = P().m_charSlots[uint32_t(P().focusSlot)]->model;
             UiChModelSetPosition(m, Vec3{m->position.x + 60, m->position.y, m->position.z}, m->facing);
         }},
        {"another character", [this] { UiPregameFocusSlot(&P(), SlotOf(PeerAuthCharacterName(2)), false); }},
        {"login camera", [this] { UiPregameSetCameraMode(&P(), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.apply();
        const PixelDifference d = Against("SlotFirst.rgb.gz", Picture(), false);
        EXPECT_FALSE(d.Within()) << c.what << " was not caught";
        // The next case starts from the first character in focus again.
        TearDown();
        SetUp();
    }
}
