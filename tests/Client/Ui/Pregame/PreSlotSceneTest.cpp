// The account's characters standing in the pre-game scene: the pre-game
// screen with its real selection child over the auth peer's start
// characters (their summaries as the peer sends them), chapter 2 and the
// characters' composite files downloaded from the file peer into Kv.dat,
// drawn by the frame system on Mesa's llvmpipe at 1280 x 720. Choosing a
// character on the selection shows that character at the scene's placement,
// framed by the orbit camera; deliberate faults, each of which changes what
// a player sees, are caught.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Client/Char/CharData.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Char/UiChModel.h"
#include "Client/Ui/Char/UiChSelect.h"
#include "Client/Ui/Char/UiChSelector.h"
#include "Client/Ui/Pregame/PreChapter.h"
#include "Client/Ui/UiCharModel.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexLoads.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlTex.h"
#include "content/Content.h"
#include "content/ContentPregame.h"
#include "peer/PeerAuth.h"
#include "support/CtlRig.h"
#include "support/EngineScene.h"
#include "support/GrGlm.h"
#include "support/LogCapture.h"
#include "support/PixelReference.h"
#include "support/PregameSlots.h"
#include "support/SourceTree.h"

namespace {

constexpr uint32_t kSlotW = 1280, kSlotH = 720;

// The slots' files and the other chapters'.
std::vector<uint32_t> SlotSceneFiles() {
    std::vector<uint32_t> ids = PregameSlotFiles();
    ids.insert(ids.end(), {CONTENT_PREGAME_CH1_SCENE,    CONTENT_PREGAME_CH1_FLOCK,     CONTENT_PREGAME_CH1_PLACER,
                           CONTENT_PREGAME_CH1_PROP,     CONTENT_PREGAME_CH1_CAMERA,    CONTENT_PREGAME_CH3_SCENE,
                           CONTENT_PREGAME_CH3_FAR,      CONTENT_PREGAME_CH3_PROP_A,    CONTENT_PREGAME_CH3_PROP_B,
                           CONTENT_PREGAME_GLOW_A,       CONTENT_PREGAME_GLOW_B,        CONTENT_PREGAME_SCALED,
                           CONTENT_PREGAME_CH4_SCENE,    CONTENT_PREGAME_CH4_FAR,       CONTENT_PREGAME_CH4_HAND,
                           CONTENT_PREGAME_CH4_PAIR_LOW, CONTENT_PREGAME_CH4_PAIR_HIGH, CONTENT_PREGAME_CH4_PROP_A,
                           CONTENT_PREGAME_CH4_PROP_B});
    return ids;
}

std::string SlotReference(const char* name) {
    return (SourceTreePath("tests/Client/Ui/Pregame") / "../../../data/Client/Ui/Pregame" / name).string();
}

class PreSlotSceneTest : public PrefFixture {
protected:
    static void SetUpTestSuite() { s_archive = new EngineSceneArchive(SlotSceneFiles()); }
    static void TearDownTestSuite() {
        delete s_archive;
        s_archive = nullptr;
    }

    void SetUp() override {
        PrefFixture::SetUp();
        ASSERT_TRUE(s_archive->Ready()) << s_archive->Error();
        // The process's archive, set on the default context.
        uint32_t error = 0;
        m_archive      = PregameOpenDefaultArchive(s_archive->Path(), &error);
        ASSERT_TRUE(m_archive) << error;
        rig = std::make_unique<CtlRig>(kSlotW, kSlotH);
        if (!rig->Ready())
            GTEST_SKIP() << "no GL ES device here";
        for (uint32_t c = 1; c <= 4; ++c)
            m_savedRows[c - 1] = *PreChapterGetRow(c);
        // The auth peer's start characters as its sign-in lists them.
        PregameSlotSession({0, 1, 2, 3, 4});
        // A summary cut short, as a server could send it: 3 bytes, too
        // few for any of its forms.
        if (m_shortSummary >= 0)
            GcSessionFindOrAddCharacter(PeerAuthCharacterName(uint32_t(m_shortSummary)))->bytes = 3;
        pregame = PregameSlotSceneOpen(&shell);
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
            PregameSlotClose(*rig, shell);
        }
        rig.reset();
        PregameCloseDefaultArchive(&m_archive);
        for (uint32_t c = 1; c <= 4; ++c)
            *PreChapterGetRow(c) = m_savedRows[c - 1];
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

    // The chosen character's model loaded (files are read on other threads;
    // the clock stands still meanwhile), three seconds of the screen in fixed
    // steps (the camera glides onto the character, the idle plays, the birds
    // fly), then steps of a millisecond until every texture whose file is
    // there is in; the frame after them.
    std::vector<uint8_t> Picture() {
        EXPECT_TRUE(rig->StepUntil(
            [this] {
                const UiChModel* m = P().focusSlot < 0 ? nullptr : P().m_charSlots[uint32_t(P().focusSlot)]->model;
                return !m || (m->m_model && ModelIsLoaded(m->m_model));
            },
            "the chosen character's model loaded", 0));
        for (int i = 0; i < 30; ++i)
            rig->Step(100);
        EXPECT_TRUE(rig->StepUntil([] { return !GrTexture2dGetState().pendingTextures && !GrTexture2dReadingFiles(); },
                                   "every texture in", 1));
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
    PreChapterRow              m_savedRows[4]{};
    int32_t                    m_shortSummary = -1;  // the start character whose summary is cut short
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

// An account with a free slot beside its characters (as extra slots give
// it): the selection is posed once every character stands, the free slot
// having none to wait for, and its camera's rest is logged after that. The
// road waits for both before it pictures the selection.
TEST_F(PreSlotSceneTest, AFreeSlotLetsTheSelectionPoseAndItsCameraRest) {
    LogCapture log;
    const uint32_t characters = P().m_charSlots.Count();
    // One character waits for item files this archive lacks, standing in
    // its starter clothes meanwhile: none will come here.
    FrameKillTimer(pregame, UI_PREGAME_TIMER_DEFERRED);
    P().m_listDeferred.Clear();
    FrameNotifyParent(Select(), 8, 0, 0);
    ASSERT_EQ(P().m_charSlots.Count(), characters + 1);
    ASSERT_EQ(P().m_charSlots[characters]->model, nullptr) << "a free slot";
    for (int i = 0; i < 300 && !log.Has(u"selection camera at rest"); ++i)
        rig->Step(100);
    EXPECT_EQ(log.Count(u"Milestone"), 2u);
    ASSERT_EQ(log.Count(u"selection posed"), 1u);
    ASSERT_EQ(log.Count(u"selection camera at rest"), 1u);
    size_t posed = 0, rest = 0;
    for (size_t i = 0; i < log.lines.size(); ++i) {
        if (log.lines[i].find(u"selection posed") != std::u16string::npos)
            posed = i;
        if (log.lines[i].find(u"selection camera at rest") != std::u16string::npos)
            rest = i;
    }
    EXPECT_LT(posed, rest);
    EXPECT_TRUE(UiPregameCameraAtRest(P().camera));
}

// The peer's other characters, each chosen in turn, stand as their own
// summaries say (the appearance word alone, the PvP character, the one that
// must be renamed), each unlike the first character.
TEST_F(PreSlotSceneTest, EachPeerCharacterStandsAsItsSummarySays) {
    const std::vector<uint8_t> first = Picture();
    const char* const references[] = {nullptr, "SlotCharacter1.rgb.gz", "SlotCharacter2.rgb.gz",
                                      "SlotCharacter3.rgb.gz"};
    for (uint32_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(SlotOf(PeerAuthCharacterName(i)), 0);
        Choose(PeerAuthCharacterName(i));
        ASSERT_EQ(P().focusSlot, SlotOf(PeerAuthCharacterName(i)));
        const std::vector<uint8_t> picture = Picture();
        const PixelDifference      d       = Against(references[i], picture, true);
        EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
        EXPECT_FALSE(PixelCompare(first, picture).Within()) << "the chosen character did not show";
    }
}

// A character whose summary does not decode (3 bytes, too few for any of
// its forms) is logged with the screen's line and keeps its slot: its model
// stands at the placement and is shown when its card is chosen; the other
// characters are not logged.
TEST_F(PreSlotSceneTest, ACharacterWhoseSummaryFailsIsLoggedAndStillShown) {
    LogCapture log;
    TearDown();
    m_shortSummary = 2;
    SetUp();
    const std::u16string name = PeerAuthCharacterName(2);
    for (uint32_t i = 0; i < 5; ++i) {
        const std::u16string line = u"Character summary invalid for '" + std::u16string(PeerAuthCharacterName(i)) +
                                    u"'.  Please log in with this character to correct the problem.";
        EXPECT_EQ(log.Count(line.c_str()), i == 2 ? 1u : 0u) << i;
    }
    EXPECT_EQ(P().m_charSlots.Count(), 5u);
    const int32_t slot = SlotOf(name.c_str());
    ASSERT_GE(slot, 0);
    UiChModel* model = P().m_charSlots[uint32_t(slot)]->model;
    ASSERT_NE(model, nullptr) << "the slot is used anyway";
    Vec3 at{}, facing{};
    P().scene->GetPlacement(&at, &facing);
    EXPECT_FLOAT_EQ(model->position.x, at.x);
    EXPECT_FLOAT_EQ(model->position.y, at.y);
    EXPECT_FLOAT_EQ(model->position.z, at.z);
    Choose(name.c_str());
    EXPECT_EQ(P().focusSlot, slot);
    EXPECT_EQ(P().scene->Focus(), model);
    Picture();
    EXPECT_NE(model->m_model, nullptr) << "the character is built and drawn";
}

// Faults against the first character's picture: no character shown, the
// character away from the placement point, another character in focus, the
// camera left on the login's orbit, a wrong appearance field, an item of its
// summary left off, the shared light zone's lights not reaching it, and the
// stance of another letter for its idle.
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
        // The character's own data: another hair colour than its summary's,
        // and its summary without its first item (the chest armour).
        {"appearance field",
         [this] {
             UiChModel* m = P().m_charSlots[uint32_t(P().focusSlot)]->model;
             UiChModelSetAppearance(m, m->appearance ^ CharDataAppearancePack(1, 1));
         }},
        {"item missing",
         [this] {
             const PregameCharSlot& slot = *P().m_charSlots[uint32_t(P().focusSlot)];
             ASSERT_GE(slot.summary.items.Count(), 2u);
             UiChModelClearItems(slot.model);
             for (uint32_t i = 1; i < slot.summary.items.Count(); ++i) {
                 const UiChSummaryItem& item = slot.summary.items[i];
                 UiChModelEquipItem(slot.model, item.compositeId, item.color, item.value);
             }
         }},
        // Chapter 2 brings no lights for its characters: the shared zone's
        // lights off leave the character as lit as one outside the zone,
        // by the scene's sun alone.
        {"zone not applied",
         [] {
             ASSERT_TRUE(CharLightRefCount());
             for (uint32_t i = 0; i < CHAR_LIGHTS; ++i)
                 GrLightDisable(CharLightGetLight(i));
         }},
        // Empty hands take the u stance; the h stance (the set's skeletons
        // hold it in a pose of its own) played as the idle instead.
        {"stance letter",
         [this] {
             UiChModel*     m  = P().m_charSlots[uint32_t(P().focusSlot)]->model;
             const uint32_t id = CharStanceAnimId('h');
             uint32_t       count = 0, first = 0;
             ModelGetSequenceRange(m->m_model, id, &count, &first);
             ASSERT_EQ(count, 1u) << "the skeleton holds the h stance";
             UiChModelSetSequences(m, UI_CH_MODEL_IDLE_SLOT, 1, &id);
             UiChModelPlaySequence(m, UI_CH_MODEL_IDLE_SLOT, 0);
         }},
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

// The login screen over chapter 1 flies the carrier's camera 0 while camera
// mode 0 lasts: each frame's eye is on the written path, negated, between
// its first two keys and further along each time, looking along -y; once
// the login is taken, the selection's orbit frames the character's place.
TEST_F(PreSlotSceneTest, TheLoginCameraFliesChapterOnesPath) {
    FrameDestroy(shell);
    rig->Step(0);
    PrefSetValue(UI_PREGAME_PREF_SCENE, 0);
    pregame = PregameSlotOpen(&shell, 7);
    rig->Step(0);
    ASSERT_EQ(FrameSendMsg(pregame, UI_PREGAME_MSG_STATE, 0, 0), 1);
    ASSERT_EQ(P().camera.cameraMode, 0u);
    const ContentModelCameraPath path = ContentPregameCameraPath();
    const float a[3] = {-path.positions[0][0], -path.positions[0][1], -path.positions[0][2]};
    const float b[3] = {-path.positions[1][0], -path.positions[1][1], -path.positions[1][2]};
    float       last = -1;
    for (int i = 0; i < 6; ++i) {
        rig->Step(500);
        const Vec3  e       = P().camera.eye;
        const float at[3]   = {e.x, e.y, e.z};
        float       part[3] = {};
        for (int k = 0; k < 3; ++k)
            part[k] = (at[k] - a[k]) / (b[k] - a[k]);
        SCOPED_TRACE(part[0]);
        EXPECT_NEAR(part[1], part[0], 1e-3f) << "on the path";
        EXPECT_NEAR(part[2], part[0], 1e-3f) << "on the path";
        EXPECT_GT(part[0], last) << "further along";
        EXPECT_LT(part[0], 1.0f);
        last = part[0];
        EXPECT_EQ(P().camera.lookAt.x, e.x);
        EXPECT_EQ(P().camera.lookAt.y, e.y - 1);
        EXPECT_EQ(P().camera.lookAt.z, e.z);
    }
    EXPECT_GT(last, 0.5f) << "three seconds of a four-second segment";

    FrameSendMsg(pregame, UI_PREGAME_MSG_ACCOUNT, 0, 0);
    rig->Step(100);
    ASSERT_EQ(P().camera.cameraMode, 3u);
    const Vec3  e = P().camera.eye;
    const float dx = e.x - CONTENT_PREGAME_CH1_PLACE[0], dy = e.y - CONTENT_PREGAME_CH1_PLACE[1];
    EXPECT_LT(std::sqrt(dx * dx + dy * dy), 400.0f) << "the orbit round the character's place";
}

// The first character in each of the other chapters, chosen by the
// preference as a player switches scenes on the selection: it stands at
// that chapter's placement under the orbit camera (chapters 3 and 4 draw
// with the other material set, which rebuilds the characters and the
// selection), and each picture matches its reference. Chapter 3's
// character lit by chapter 4's zone instead of its own is caught.
TEST_F(PreSlotSceneTest, EachChapterShowsTheCharacterAtItsPlacement) {
    struct Case {
        int32_t     pref;
        const char* reference;
        bool        wrongZone;
    };
    const Case cases[] = {{0, "SlotChapter1.rgb.gz", false},
                          {2, "SlotChapter3.rgb.gz", false},
                          {3, "SlotChapter4.rgb.gz", false},
                          {2, "SlotChapter3.rgb.gz", true}};
    const std::vector<uint8_t> chapterTwo = Picture();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reference) + (c.wrongZone ? " wrong light zone" : ""));
        if (c.wrongZone) {
            std::copy(std::begin(m_savedRows[3].zoneLights), std::end(m_savedRows[3].zoneLights),
                      PreChapterGetRow(3)->zoneLights);
        }
        PrefSetValue(UI_PREGAME_PREF_SCENE, c.pref);
        rig->Step(0);
        ASSERT_EQ(P().sceneIndex, c.pref);
        FrameShow(Select(), 0);
        ASSERT_GE(P().focusSlot, 0);
        const UiChModel* m = P().m_charSlots[uint32_t(P().focusSlot)]->model;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(P().scene->Focus(), m);
        Vec3 at{}, facing{};
        P().scene->GetPlacement(&at, &facing);
        EXPECT_EQ(m->position.x, at.x);
        EXPECT_EQ(m->position.y, at.y);
        const std::vector<uint8_t> rgb = Picture();
        const PixelDifference      d   = Against(c.reference, rgb, !c.wrongZone);
        if (c.wrongZone) {
            EXPECT_FALSE(d.Within()) << "the wrong light zone was not caught";
        } else {
            EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
        }
        EXPECT_FALSE(PixelCompare(rgb, chapterTwo).Within()) << "another scene";
    }
}

// The creation screen's body-scale bar spans the character on screen: the
// posed model's low and high heights above its placement, each projected by
// glm through the orbit's look-at and the vertical-field perspective of a
// 1280 x 720 frame, as the heights of the screen (-1 bottom, 1 top), lower
// first. Poses round the character, near and far, with the look-at moved
// sideways and up.
TEST_F(PreSlotSceneTest, TheCreationScreenRangeIsGlmsProjectionOfThePosedModel) {
    Picture();
    ASSERT_GE(P().focusSlot, 0);
    UiChModel* model = P().m_charSlots[uint32_t(P().focusSlot)]->model;
    ASSERT_NE(model, nullptr);
    float heights[2], height = 0;
    UiChModelGetHeightRange(model, heights, &height);
    ASSERT_GT(heights[0], 10.0f) << "a posed character";
    ASSERT_GT(heights[1], heights[0]) << "the tallest body scale stands higher";
    ASSERT_EQ(UiPregameProjectionMode(P()), uint32_t(GR_PERSPECTIVE_VERTICAL));
    Vec3 at{}, facing{};
    P().scene->GetPlacement(&at, &facing);
    const glm::vec3 place = G(at);
    // The creation model is the one in focus, as the creation screen makes it.
    P().m_charCreation = P().focusSlot;

    struct Pose {
        float pitch, yaw, distance, fov, side, up;
    };
    const Pose poses[] = {
        {UI_PREGAME_PITCH_SHOWN, 0, 120, UI_PREGAME_FOV, 0, 35},
        {0.3f, -1.2f, 140, 1.1f, 12, 50},
        {-0.2f, 2.5f, 85, UI_PREGAME_FOV_CLOSE, -20, 80},
        {0.9f, -3.0f, 250, 0.6f, 5, 10},
    };
    UiPregameCamera& c = P().camera;
    for (const Pose& pose : poses) {
        SCOPED_TRACE(testing::Message() << "pitch " << pose.pitch << " yaw " << pose.yaw << " distance "
                                        << pose.distance);
        c.pitch    = SmoothDamp{1, pose.pitch, pose.pitch, 0};
        c.yaw      = SmoothDamp{1, pose.yaw, pose.yaw, 0};
        c.distance = SmoothDamp{1, pose.distance, pose.distance, 0};
        c.fov      = SmoothDamp{1, pose.fov, pose.fov, 0};
        c.offset   = SmoothDampVec2{1, {pose.side, pose.up}, {pose.side, pose.up}, {0, 0}};
        float range[2] = {-9, -9};
        FrameSendMsg(pregame, UI_PREGAME_MSG_SCREEN_RANGE, reinterpret_cast<uintptr_t>(range), 0);

        // z grows downward: the look-at is raised by the offset's height and
        // moved along the yaw; the eye is (0, d, 0) tipped up by the pitch
        // and turned by the yaw.
        const glm::vec3 lookAt =
            place + glm::vec3(pose.side * std::sin(pose.yaw), pose.side * std::cos(pose.yaw), -pose.up);
        glm::mat4 turn = glm::rotate(glm::mat4(1), -pose.yaw, glm::vec3(0, 0, 1));
        turn           = glm::rotate(turn, -pose.pitch, glm::vec3(1, 0, 0));
        const glm::vec3 eye  = lookAt + glm::vec3(turn * glm::vec4(0, pose.distance, 0, 0));
        const glm::mat4 view = glm::lookAtLH(eye, lookAt, glm::vec3(0, 0, -1));
        // The field of view is a 4:3 screen's diagonal one, held vertically.
        const float     fovy = 2 * std::atan(0.6f * std::tan(pose.fov / 2));
        const glm::mat4 proj =
            glm::perspectiveLH_ZO(fovy, float(kSlotW) / kSlotH, UI_PREGAME_FAR / 1024, UI_PREGAME_FAR);
        float want[2];
        for (int i = 0; i < 2; ++i) {
            const glm::vec4 clip = proj * view * glm::vec4(place.x, place.y, place.z - heights[i], 1);
            want[i]              = clip.y / clip.w;
        }
        if (want[0] > want[1])
            std::swap(want[0], want[1]);
        ASSERT_GT(want[1] - want[0], 0.05f) << "the character spans some of the screen";
        EXPECT_NEAR(range[0], want[0], 1e-4f);
        EXPECT_NEAR(range[1], want[1], 1e-4f);
    }
    P().m_charCreation = -1;
}
