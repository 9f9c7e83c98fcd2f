// The creation screen's appearance and body states over the pre-game scene,
// drawn by the frame system on Mesa's llvmpipe: the pre-game screen with its
// selection over the auth peer's first character and a free slot, creation
// started on that slot (its new character built from the content set's
// composite files), the creation screen over it with the content set's forms
// and art. The appearance state shows its four pickers of small dolls round
// the character, the body state its slider beside it; both against stored
// pictures, and deliberate faults of the pickers' cells, each of which a
// player would see, are caught.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Char/UiChModel.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Game/CharCreate/CrAppearancePick.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiGameArtRig.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexLoads.h"
#include "Engine/Model/MdlApi.h"
#include "support/CtlRig.h"
#include "support/EngineScene.h"
#include "support/PixelReference.h"
#include "support/PregameSlots.h"
#include "support/StepUntil.h"
#include "support/SourceTree.h"

namespace {

constexpr uint32_t kCsW = 800, kCsH = 600;
constexpr uint32_t kCsSkin = 3;  // the skin colour picker

std::string CsReference(const char name[]) {
    return (SourceTreePath("tests/Client/Ui/Game/CharCreate") / "../../../../data/Client/Ui/Char" / name).string() +
           ".rgb.gz";
}

class CharCreateScene : public PrefFixture {
protected:
    static void SetUpTestSuite() { s_archive = new EngineSceneArchive(PregameSlotFiles()); }
    static void TearDownTestSuite() {
        delete s_archive;
        s_archive = nullptr;
    }

    void SetUp() override {
        PrefFixture::SetUp();
        ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
        uint32_t error = 0;
        m_archive      = PregameOpenDefaultArchive(s_archive->Path(), &error);
        ASSERT_TRUE(m_archive) << error;
        rig = std::make_unique<CtlRig>(kCsW, kCsH);
        if (!rig->Ready())
            GTEST_SKIP() << "no GL ES device here";
        ASSERT_TRUE(CtlRigLoadForms(rig->folder));
        UiGameArtWriteFiles();
        GcGameSendSetTapForTest([](const void*, uint32_t) {});
        PregameSlotSession({0});
        pregame = PregameSlotSceneOpen(&shell);
        rig->Step(0);
        ASSERT_NE(UiPregameGet(), nullptr);
        ASSERT_EQ(FrameSendMsg(pregame, UI_PREGAME_MSG_STATE, 0, 0), 2) << "straight into the selection";
        // A free slot beside the character, and creation started on it as
        // the selection's empty card starts it; the new character is made
        // once the creation game is there.
        const FrameId select = FrameGetChild(pregame, UI_PREGAME_CHILD_SELECT);
        FrameKillTimer(pregame, UI_PREGAME_TIMER_DEFERRED);
        UiPregameGet()->m_listDeferred.Clear();
        const uint32_t free = UiPregameGet()->m_charSlots.Count();
        FrameNotifyParent(select, 8, 0, 0);
        ASSERT_EQ(UiPregameGet()->m_charSlots.Count(), free + 1);
        FrameNotifyParent(select, 9, free, 0);
        FrameSendMsg(pregame, UI_PREGAME_MSG_BEGIN_CREATION_MODEL, 0, 0);
        ASSERT_EQ(UiPregameGet()->m_charCreation, int32_t(free));
        FrameShow(FrameGetChild(pregame, UI_PREGAME_CHILD_DNSTAT), 0);
        m_params[0] = 0;
        m_params[1] = pregame;
        screen      = FrameCreate(shell, FRAME_STYLE_FILL_PARENT, UI_GAME_CHILD_CHAR_CREATE, CharCreateProc,
                                  reinterpret_cast<uintptr_t>(m_params), u"CharCreate");
        FrameSetLayer(screen, 1);
        rig->Step(0);
        c = CharCreateGetContext(screen);
        ASSERT_TRUE(c);
        CrProfessionReported(c, 1);
        rig->Step(0);
    }
    void TearDown() override {
        if (rig && rig->Ready()) {
            if (screen && FrameIsValid(screen))
                FrameDestroy(screen);
            screen = 0;
            PregameSlotClose(*rig, shell);
        }
        rig.reset();
        GcTransDestroyAll();
        GcGameSendSetTapForTest(nullptr);
        PregameCloseDefaultArchive(&m_archive);
        PregameSlotSessionClear();
        PrefFixture::TearDown();
    }

    FrameId Picker(uint32_t code) const {
        return FrameGetChild(FrameGetChild(screen, CHAR_CREATE_CHILD_APPEARANCE), code);
    }
    FrameId Cell(uint32_t code, uint32_t index) const { return FrameGetChild(Picker(code), 3 + index); }
    uint32_t Shown(uint32_t code) const {
        return CrPickShown(CrGetChoiceCount(*c, CrPickRowOf(code).property));
    }

    // Every model drawn (the character and the shown cells' dolls) loaded
    // and every texture whose file is there in: the files are read on other
    // threads while the clock stands still.
    bool Loaded() const {
        const UiChModel* m = UiPregameGet()->m_charSlots[uint32_t(UiPregameGet()->m_charCreation)]->model;
        if (!m || !m->m_model || !ModelIsLoaded(m->m_model))
            return false;
        for (uint32_t code = 0; code < CR_PICKERS; ++code)
            for (uint32_t i = 0; i < CR_PICK_CELLS; ++i)
                if (FrameIsShown(Cell(code, i))) {
                    const HModel doll = GmDollGetModel(Cell(code, i));
                    if (!doll || !ModelIsLoaded(doll))
                        return false;
                }
        return !GrTexture2dGetState().pendingTextures && !GrTexture2dReadingFiles();
    }
    // The state reached, `fault` done to it, three seconds of the screen in
    // fixed steps (the camera glides onto the character, the cells fade in
    // and their idles play), then the frame once everything is in.
    // The picker `active` takes the selection from the first, as pointing
    // at it does.
    std::vector<uint8_t> Picture(uint32_t state, uint32_t active, const std::function<void()>& fault) {
        CrSetState(c, state);
        rig->Step(0);
        if (active != 0) {
            FrameSendMsg(Picker(0), CR_PICK_MSG_ACTIVATE, 0, 0);
            FrameSendMsg(Picker(active), CR_PICK_MSG_ACTIVATE, 1, 0);
        }
        // The clock stands still until every model has loaded: the cells'
        // fades are ended at once (they would have ended long before the
        // picture), the active picker's shown, the others' gone.
        for (uint32_t code = 0; code < CR_PICKERS; ++code)
            for (uint32_t i = 0; i < CR_PICK_CELLS; ++i)
                if (FrameIsShown(Cell(code, i))) {
                    const CrPickFade shown{0, 1, 0};
                    FrameSendMsg(Cell(code, i), CR_PICK_CELL_MSG_FADE, reinterpret_cast<uintptr_t>(&shown), 0);
                    if (code != active)
                        FrameShow(Cell(code, i), 0);
                }
        EXPECT_TRUE(::StepUntil(
            [this] {
                CompositeUpdate();
                rig->Step(0);
            },
            [this] { return Loaded(); }, "the models loaded"));
        fault();
        for (int i = 0; i < 30; ++i)
            rig->Step(100);
        EXPECT_TRUE(rig->StepUntil([this] { return Loaded(); }, "every texture in", 1));
        frame = rig->Frame(1);
        return PixelRgb(frame);
    }
    PixelDifference Against(const char name[], const std::vector<uint8_t>& rgb, bool write) {
        const std::string path = CsReference(name);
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
    FrameId                    shell = 0, pregame = 0, screen = 0;
    uintptr_t                  m_params[2] = {};
    CrContext*                 c = nullptr;
    std::vector<uint32_t>      frame;  // the last picture's
};

EngineSceneArchive* CharCreateScene::s_archive = nullptr;

}  // namespace

// The appearance state: the active picker's cells round the character, each
// a doll of the character with its value seen by its picker's camera preset,
// the current one raised and marked, over the picker's panel; and the body
// state: the slider beside the character and the colour page.
TEST_F(CharCreateScene, TheAppearanceAndBodyStatesMatchTheirPictures) {
    const std::vector<uint8_t> appearance = Picture(CREATE_STATE_APPEARANCE, 0, [] {});
    ASSERT_GT(Shown(0), 1u) << "hair styles to choose from";
    for (uint32_t i = 0; i < Shown(0); ++i)
        EXPECT_TRUE(FrameIsShown(Cell(0, i))) << "the active picker's cell " << i;
    PixelDifference d = Against("CreateAppearanceScene", appearance, true);
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;

    // The skin colour picker's cells, whose preset fits the figure.
    const std::vector<uint8_t> skin = Picture(CREATE_STATE_APPEARANCE, kCsSkin, [] {});
    ASSERT_GT(Shown(kCsSkin), 1u) << "skin colours to choose from";
    for (uint32_t i = 0; i < CR_PICK_CELLS; ++i) {
        EXPECT_EQ(FrameIsShown(Cell(kCsSkin, i)) != 0, i < Shown(kCsSkin)) << "the skin picker's cell " << i;
        EXPECT_FALSE(FrameIsShown(Cell(0, i))) << "the hair style picker's cell " << i;
    }
    d = Against("CreateAppearanceSkinScene", skin, true);
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    EXPECT_FALSE(PixelCompare(appearance, skin).Within()) << "the other picker's cells did not show";

    const std::vector<uint8_t> body = Picture(CREATE_STATE_BODY, 0, [] {});
    EXPECT_TRUE(FrameIsShown(FrameGetChild(screen, CHAR_CREATE_CHILD_BODY_SCALE)));
    d = Against("CreateBodyScene", body, true);
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    // The slider's marker stretched over its frame, and the art under each of
    // the colour page's labels, beside the text (the pickers cover the rest
    // of it). Frame units are
    // the frame's pixels scaled to the root's size.
    const float scale = float(kCsW) / FrameGetRootSize().width;
    const auto  at    = [&](float x, float y) {
        return rig->At(frame, uint32_t(x * scale), uint32_t(y * scale)) & 0xFFFFFF;
    };
    const FrameRect marker = FrameGetOuterRect(FrameGetChild(FrameGetChild(screen, CHAR_CREATE_CHILD_BODY_SCALE), 2));
    ASSERT_GT(marker.top - marker.bottom, 16) << "the marker stands beside the slider";
    const uint32_t markerArt = ContentGameUiArtPictureColour(CR_SCALE_ART_MARKER) & 0xFFFFFF;
    // Its lower half: the state tabs stand over its top.
    for (float y : {marker.bottom + 4, (3 * marker.bottom + marker.top) / 4, (marker.bottom + marker.top) / 2}) {
        const uint32_t got = at((marker.left + marker.right) / 2, y);
        EXPECT_TRUE(PixelNear(got, markerArt, 8)) << "the marker at " << y << ": " << std::hex << got;
    }
    const uint32_t labelArt = ContentGameUiArtPictureColour(CR_PICK_ART_LABEL) & 0xFFFFFF;
    const FrameId  colours  = FrameGetChild(screen, CHAR_CREATE_CHILD_ITEM_COLOR);
    for (uint32_t slot = 0; slot < 5; ++slot) {
        const FrameRect l   = FrameGetOuterRect(FrameGetChild(colours, 5 + slot));
        const uint32_t  got = at(l.left + 100, (l.bottom + l.top) / 2);
        EXPECT_TRUE(PixelNear(got, labelArt, 8)) << "under label " << slot << ": " << std::hex << got;
    }
    EXPECT_FALSE(PixelCompare(appearance, body).Within()) << "the two states look alike";
}

// Faults against the appearance pictures, each from a fresh screen: the
// hair style cells' dolls aimed by another camera preset, the skin cells'
// part mask not applied (the parts it hides drawn), the marker
// and the raised cell on another cell than the current value's.
TEST_F(CharCreateScene, CellFaultsAreCaught) {
    struct Case {
        const char*           what;
        uint32_t              active;
        std::function<void()> apply;
    };
    auto cells = [this](uint32_t code, const std::function<void(FrameId)>& each) {
        for (uint32_t i = 0; i < CR_PICK_CELLS; ++i)
            each(Cell(code, i));
    };
    const Case cases[] = {
        {"wrong preset", 0,
         [&] {
             cells(0, [](FrameId cell) {
                 const GmDollPresetMsg face{4, 1};
                 FrameSendMsg(cell, GM_DOLL_MSG_PRESET, reinterpret_cast<uintptr_t>(&face), 0);
             });
         }},
        {"part mask not applied", kCsSkin,
         [&] { cells(kCsSkin, [](FrameId cell) { FrameSendMsg(cell, GM_DOLL_MSG_PART_MASK, 0, 0); }); }},
        {"marker on the wrong cell", 0,
         [this] {
             const uint32_t marked = CrAppearancePickMarked(Picker(0));
             ASSERT_LT(marked, CR_PICK_CELLS);
             const uint32_t other = (marked + 1) % Shown(0);
             FrameSendMsg(Cell(0, marked), CR_PICK_CELL_MSG_SELECTED, 0, 0);
             FrameSendMsg(Cell(0, other), CR_PICK_CELL_MSG_SELECTED, 1, 0);
             const CrPickPoint at = CrPickMarkerAt(other, CrPickHeight(CrGetChoiceCount(*c, CrPickRowOf(0).property)));
             FrameSetRect(FrameGetChild(Picker(0), 2), {at.x, at.y}, {CR_PICK_MARKER_SIZE, CR_PICK_MARKER_SIZE});
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const PixelDifference d = Against(k.active ? "CreateAppearanceSkinScene" : "CreateAppearanceScene",
                                          Picture(CREATE_STATE_APPEARANCE, k.active, k.apply), false);
        EXPECT_FALSE(d.Within()) << k.what << " was not caught: mean " << d.mean << ", largest " << d.largest;
        TearDown();
        SetUp();
    }
}
