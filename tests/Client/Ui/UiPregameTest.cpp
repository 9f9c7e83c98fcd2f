// The pre-game screen through real frame messages: a shell frame of the
// test's own holds it as child 5, records what it forwards and answers the
// UI-state query. The state comes from the children alive; the camera's
// mouse rules, orbit, view and projection are checked against glm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <vector>

#include "Client/Net/Cli/GcApiInt.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Pregame/PreEnvironment.h"
#include "Client/Ui/Pregame/UiPregameChildren.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlTex.h"
#include "support/CtlRig.h"
#include "support/GrGlm.h"

namespace {

// Plays the shell and the child frames around the pre-game screen, then reads back its state, its
// children, its character slots and its camera springs. ShellProc stores what the screen forwards
// in g_forwards and lends g_uiState to state queries; SetUp resets both globals. The fixture makes
// the rig, then the shell, and Open puts the screen into it, so P() needs a screen opened first
// and not yet destroyed. State tests go through messages and step the rig, while most camera tests
// write the springs themselves and call the camera functions with chosen times, which lets closed
// formulas and glm give the expected values.
struct Forward {
    uint32_t  id;
    uintptr_t value;
    bool      operator==(const Forward& o) const { return id == o.id && value == o.value; }
};
std::vector<Forward> g_forwards;
// UI_STATE_NONE means that the shell gives no answer at all. The drag test leaves the store state
// here when it ends, so SetUp has to put NONE back before the next screen opens.
uint32_t             g_uiState = UI_STATE_NONE;

int32_t ShellProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterMsg(hdr->frameId, UI_MSG_STATE_QUERY);
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& rec = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Ids below FRAME_NOTIFY_EX are left out of the record, so the exact comparisons against
        // g_forwards are not upset by lower notifications from the child.
        if (rec.notifyId >= FRAME_NOTIFY_EX)
            g_forwards.push_back({rec.notifyId, rec.wparam});
    }
    // wparam holds the address of the asker's variable. With g_uiState at NONE it is not written,
    // and the asker keeps whatever value it put there.
    if (hdr->msgId == UI_MSG_STATE_QUERY && g_uiState != UI_STATE_NONE)
        *reinterpret_cast<uint32_t*>(wparam) = g_uiState;
    return FrameDefProc(hdr, wparam, lparam);
}

// A scene of the test's own, with or without a camera path.
class CameraScene final : public PreEnvironment {
public:
    // The camera argument works as a flag: 0 gives a scene without a camera path, any other value
    // one with a path. The placement is the spot the orbit is built around.
    explicit CameraScene(uint32_t camera, Vec3 placement = {0, 0, 0}) : m_camera(camera), m_at(placement) {}
    HGrLightZone GetLightZone() override { return nullptr; }
    void         GetPlacement(Vec3* position, Vec3* facing) override {
        // Either pointer may be null when the caller wants just one of the two vectors.
        if (position)
            *position = m_at;
        if (facing)
            *facing = Vec3{0, 1, 0};
    }

protected:
    void     OnLoad() override {}
    void     OnUnload() override {}
    void     OnSetup() override {}
    void     OnRender(float, const Vec3&, const Vec3&) override {}
    // Returning 0 leaves the three outputs unwritten and tells the caller that there is no path.
    // Otherwise the pose is the same at any time: the eye at y 500 looks one unit down the y axis,
    // level, at z -80.
    uint32_t OnGetCamera(float, Vec3* eye, Vec3* lookAt, float* fov) override {
        if (!m_camera)
            return 0;
        *eye    = Vec3{0, 500, -80};
        *lookAt = Vec3{0, 499, -80};
        *fov    = 0.9f;
        return 1;
    }

private:
    uint32_t m_camera;
    Vec3     m_at;
};

class UiPregameScreen : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        g_forwards.clear();
        g_uiState = UI_STATE_NONE;
        rig       = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        shell = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 2, ShellProc, 0, u"Game");
        // One character, so that the selection does not go on to creation by itself.
        GcSessionGet().characters.SetCount(0);
        GcSessionFindOrAddCharacter(u"Ayla Stormborn");
    }
    // The shell goes first and takes the screen with it, and the step lets the destruction finish
    // before the global object is checked. The rig must outlive both. The material set and the
    // session's characters belong to the process, not to the frames, so they are put back by hand
    // for the next test.
    void TearDown() override {
        if (shell && FrameIsValid(shell))
            FrameDestroy(shell);
        rig->Step();
        EXPECT_EQ(UiPregameGet(), nullptr) << "the object goes with its frame";
        rig.reset();
        ModelSetAltMaterials(0);
        GcSessionGet().characters.SetCount(0);
        PrefFixture::TearDown();
    }
    // A nonzero param opens the login and 0 the selection. The new frame replaces the one in
    // pregame, so a test that opens twice destroys the first screen and steps the rig before it
    // calls this again.
    FrameId Open(uintptr_t param) {
        pregame = FrameCreate(shell, FRAME_STYLE_FILL_PARENT, UI_GAME_CHILD_PREGAME, UiPregameProc, param, u"Pregame");
        rig->Step();
        return pregame;
    }
    uint32_t State() { return uint32_t(FrameSendMsg(pregame, UI_PREGAME_MSG_STATE, 0, 0)); }
    FrameId  Child(uint32_t code) {
        FrameId c = FrameGetChild(pregame, code);
        // A child already marked for destruction counts as gone, although the frame system can
        // still find it under its code.
        return c && !FrameIsDestroying(c) ? c : 0;
    }
    // Speaks as the child would, then steps the rig so that work put off to the next frame is done
    // when the caller checks. A missing child ends this helper alone: the assertion returns from
    // here, and the calling test runs on.
    void Notify(uint32_t code, uint32_t notification, uintptr_t value = 0) {
        FrameId child = Child(code);
        ASSERT_NE(child, 0u) << "child " << code;
        FrameNotifyParent(child, notification, value, 0);
        rig->Step();
    }
    UiPregame& P() { return *UiPregameGet(); }
    // The selection, with `slots` empty slots in place of the ones it sent.
    void ToSelection(uint32_t slots) {
        // Goes in through the login, so the camera makes its move from mode 0 to mode 3.
        // Notification 10 then drops the slots that the selection sent by itself, and each
        // notification 8 with value 0 adds one without a model, which leaves exactly the asked
        // number in state 2.
        Open(7);
        FrameSendMsg(pregame, UI_PREGAME_MSG_ACCOUNT, 0, 0);
        rig->Step();
        Notify(UI_PREGAME_CHILD_SELECT, 10, 0);
        for (uint32_t i = 0; i < slots; ++i)
            Notify(UI_PREGAME_CHILD_SELECT, 8, 0);
    }
    // Calls the screen's mouse handler directly, so neither the pointer's place nor the focus
    // decides whether the message arrives.
    void Mouse(uint32_t msg, float x, float y, uint32_t dragFlags, uint32_t button = 0) {
        FrameMouseMsg m{button, 0, x, y, 0, dragFlags, 0};
        UiPregameMouse(&P(), msg, m);
    }
    void Wheel(float delta) {
        FrameMouseMsg m{};
        // The wheel's delta travels as the bits of a float in the integer button field, hence the
        // copy. 120.0f must arrive as 0x42F00000; a plain assignment would convert it to the
        // integer 120, whose bits read as a float are almost zero.
        std::memcpy(&m.button, &delta, sizeof(delta));
        UiPregameMouse(&P(), FRAME_MSG_MOUSE_WHEEL, m);
    }
    // The screen takes over the scene, so pass one made with new and do not delete it. The old
    // scene is destroyed before the pointer changes, and Load comes before Setup as the new
    // scene's start. sceneIndex keeps its old value and does not describe the scene put in here.
    void UseScene(PreEnvironment* scene) {
        P().scene->Destroy();
        P().scene = scene;
        scene->Load();
        scene->Setup();
    }

    std::unique_ptr<CtlRig> rig;
    FrameId                 shell = 0, pregame = 0;
};

TEST_F(UiPregameScreen, AParameterOpensTheLoginAndNoneTheSelection) {
    Open(7);
    EXPECT_EQ(State(), 1u);
    ASSERT_NE(Child(UI_PREGAME_CHILD_LOGIN), 0u);
    EXPECT_TRUE(FrameHasClass(Child(UI_PREGAME_CHILD_LOGIN), ActFrLoginProc));
    EXPECT_NE(Child(UI_PREGAME_CHILD_DNSTAT), 0u);
    EXPECT_EQ(Child(UI_PREGAME_CHILD_SELECT), 0u);
    EXPECT_EQ(P().camera.cameraMode, 0u);
    FrameDestroy(pregame);
    rig->Step();
    EXPECT_EQ(UiPregameGet(), nullptr);

    Open(0);
    EXPECT_EQ(State(), 2u);
    EXPECT_TRUE(FrameHasClass(Child(UI_PREGAME_CHILD_SELECT), UiChSelectProc));
    EXPECT_EQ(Child(UI_PREGAME_CHILD_LOGIN), 0u);
    EXPECT_EQ(P().camera.cameraMode, 3u);
}

// Login, selection, creation and back, with every forward to the shell.
TEST_F(UiPregameScreen, NotificationsMoveTheStatesAndForwardToTheShell) {
    Open(7);
    // An arbitrary value that is easy to recognise: a row expecting v shows that the child's value
    // was passed on, and a row expecting 0 that it was dropped. Login notification 9, for one,
    // must reach the shell as 10 with 0.
    const uintptr_t v = 0x1234;
    struct Row {
        uint32_t child, notification;
        uint32_t forward;
        uintptr_t forwarded;
    };
    const Row login[] = {{0, 7, 12, v}, {0, 8, 7, v}, {0, 9, 10, 0}};
    for (const Row& r : login) {
        g_forwards.clear();
        Notify(r.child, r.notification, v);
        // The whole list is compared, so a second forward or a missing one fails as surely as a
        // wrong id. That needs the list cleared before each notification.
        EXPECT_EQ(g_forwards, (std::vector<Forward>{{r.forward, r.forwarded}})) << r.notification;
    }
    EXPECT_EQ(State(), 1u);

    // The shell took the login: the login fades out and goes.
    FrameSendMsg(pregame, UI_PREGAME_MSG_ACCOUNT, 0, 0);
    EXPECT_EQ(State(), 2u);
    // Looks the frame up directly, because Child would answer 0 if the fading login were already
    // marked for destruction.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(pregame, UI_PREGAME_CHILD_LOGIN)));
    for (int i = 0; i < 30; ++i)
        rig->Step();
    EXPECT_EQ(Child(UI_PREGAME_CHILD_LOGIN), 0u) << "destroyed after its fade";
    EXPECT_EQ(P().camera.cameraMode, 3u);

    const Row select[] = {{1, 7, 8, v}, {1, 13, 11, v}, {1, 15, 13, v}, {1, 17, 14, v}};
    for (const Row& r : select) {
        g_forwards.clear();
        Notify(r.child, r.notification, v);
        EXPECT_EQ(g_forwards, (std::vector<Forward>{{r.forward, r.forwarded}})) << r.notification;
    }
    EXPECT_EQ(P().m_charSlots.Count(), 2u) << "the selection sent its character and one empty slot";
    Notify(UI_PREGAME_CHILD_SELECT, 10, 0);
    Notify(UI_PREGAME_CHILD_SELECT, 8, 0);
    Notify(UI_PREGAME_CHILD_SELECT, 8, 0);
    EXPECT_EQ(P().m_charSlots.Count(), 2u) << "a notification without a model adds an empty slot";

    // The value names the chosen slot. The selection is hidden and disabled but stays alive under
    // the creation, which is why the way back below finds it again without making a new one.
    Notify(UI_PREGAME_CHILD_SELECT, 9, 1);
    EXPECT_EQ(State(), 3u);
    EXPECT_EQ(P().m_createSlot, 1);
    EXPECT_TRUE(FrameHasClass(Child(UI_PREGAME_CHILD_CREATION), UiChCreatePvpProc));
    EXPECT_FALSE(FrameIsShown(Child(UI_PREGAME_CHILD_SELECT)));
    EXPECT_FALSE(FrameIsEnabled(Child(UI_PREGAME_CHILD_SELECT)));
    EXPECT_EQ(P().camera.cameraMode, 0u);
    EXPECT_EQ(P().camera.offset.target.x, -50.0f);
    g_forwards.clear();
    Notify(UI_PREGAME_CHILD_CREATION, 8, 2);
    EXPECT_EQ(g_forwards, (std::vector<Forward>{{15, 2}}));

    Notify(UI_PREGAME_CHILD_CREATION, 7);
    EXPECT_EQ(State(), 2u);
    EXPECT_TRUE(FrameIsShown(Child(UI_PREGAME_CHILD_SELECT)));
    EXPECT_EQ(P().camera.cameraMode, 3u);

    // Logout: the login preferences are cleared and the slots emptied.
    PrefSetValue(UI_PREGAME_PREF_LOGIN_METHOD, 2);
    PrefSetFlag(UI_PREGAME_PREF_PLATFORM_LOGIN, 1);
    g_forwards.clear();
    Notify(UI_PREGAME_CHILD_SELECT, 12);
    EXPECT_EQ(State(), 1u);
    EXPECT_EQ(PrefGetValue(UI_PREGAME_PREF_LOGIN_METHOD), 0);
    EXPECT_EQ(PrefGetFlag(UI_PREGAME_PREF_PLATFORM_LOGIN), 0u);
    EXPECT_EQ(P().m_charSlots.Count(), 0u);
    EXPECT_TRUE(g_forwards.empty());
    EXPECT_EQ(P().camera.cameraMode, 0u);
}

TEST_F(UiPregameScreen, CreationModelTakesAnEmptySlotAndGoesBack) {
    ToSelection(2);
    Notify(UI_PREGAME_CHILD_SELECT, 9, 1);
    // Starts at neither possible answer, so reading -1 proves that the message wrote it. The
    // height and the range further down start at -1 for the same reason, as 0 is expected there.
    int32_t index = 5;
    FrameSendMsg(pregame, UI_PREGAME_MSG_CREATION_INDEX, reinterpret_cast<uintptr_t>(&index), 0);
    EXPECT_EQ(index, -1);

    FrameSendMsg(pregame, UI_PREGAME_MSG_BEGIN_CREATION_MODEL, 0, 0);
    FrameSendMsg(pregame, UI_PREGAME_MSG_CREATION_INDEX, reinterpret_cast<uintptr_t>(&index), 0);
    EXPECT_EQ(index, 1);
    UiChModel* model = P().m_charSlots[1]->model;
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(FrameIsShown(Child(UI_PREGAME_CHILD_CREATION)));
    EXPECT_FALSE(FrameIsShown(Child(UI_PREGAME_CHILD_SELECT)));
    FrameSendMsg(pregame, UI_PREGAME_MSG_BEGIN_CREATION_MODEL, 0, 0);
    EXPECT_EQ(P().m_charSlots[1]->model, model) << "a second begin changes nothing";

    FrameSendMsg(pregame, UI_PREGAME_MSG_FOCUS_CREATION, 1, 0);
    EXPECT_EQ(P().focusSlot, 1);
    EXPECT_EQ(P().scene->Focus(), model);
    float height = -1;
    FrameSendMsg(pregame, UI_PREGAME_MSG_CREATION_HEIGHT, reinterpret_cast<uintptr_t>(&height), 0);
    EXPECT_EQ(height, 0.0f) << "a model not yet built has no height";
    float range[2] = {-1, -1};
    FrameSendMsg(pregame, UI_PREGAME_MSG_SCREEN_RANGE, reinterpret_cast<uintptr_t>(range), 0);
    EXPECT_EQ(range[0], 0.0f);
    EXPECT_EQ(range[1], 0.0f);

    FrameSendMsg(pregame, UI_PREGAME_MSG_END_CREATION_MODEL, 0, 0);
    EXPECT_EQ(P().m_charCreation, -1);
    EXPECT_EQ(P().m_charSlots[1]->model, nullptr) << "released";
    EXPECT_EQ(P().focusSlot, -1);
    EXPECT_TRUE(FrameIsShown(Child(UI_PREGAME_CHILD_CREATION)));
    EXPECT_EQ(State(), 3u);

    // Taken again: slot 1 now holds the model, so a chosen slot 1 with a
    // model sends the creation to the first slot without one.
    FrameSendMsg(pregame, UI_PREGAME_MSG_BEGIN_CREATION_MODEL, 0, 0);
    EXPECT_EQ(P().m_charCreation, 1);
    Notify(UI_PREGAME_CHILD_CREATION, 7);
    EXPECT_EQ(State(), 2u);
    // Sets up the awkward case by hand: no creation is running, yet slot 1 is chosen and still
    // holds the model left by the last one. The next begin must pass over it and take slot 0, the
    // first slot without a model.
    P().m_charCreation = -1;
    P().m_createSlot   = 1;
    Notify(UI_PREGAME_CHILD_SELECT, 9, 1);
    FrameSendMsg(pregame, UI_PREGAME_MSG_BEGIN_CREATION_MODEL, 0, 0);
    EXPECT_EQ(P().m_charCreation, 0);

    // Without the creation child, the end returns to the selection.
    FrameDestroy(Child(UI_PREGAME_CHILD_CREATION));
    rig->Step();
    FrameSendMsg(pregame, UI_PREGAME_MSG_END_CREATION_MODEL, 0, 0);
    EXPECT_EQ(State(), 2u);
    EXPECT_TRUE(FrameIsShown(Child(UI_PREGAME_CHILD_SELECT)));
}

TEST_F(UiPregameScreen, TheSceneFollowsThePreferenceOutsideCreationOnly) {
    // Set before the screen opens, so that scene 1 is the one loaded at the start. Scenes 0 and 1
    // share material set 0 and scene 2 uses set 1, so 1 to 0 keeps the selection's frame while 0
    // to 2 has to replace it.
    PrefSetValue(UI_PREGAME_PREF_SCENE, 1);
    ToSelection(1);
    EXPECT_EQ(P().sceneIndex, 1);
    EXPECT_EQ(ModelGetAltMaterials(), 0u);
    const FrameId select = Child(UI_PREGAME_CHILD_SELECT);

    PrefSetValue(UI_PREGAME_PREF_SCENE, 0);
    rig->Step();
    EXPECT_EQ(P().sceneIndex, 0);
    EXPECT_EQ(Child(UI_PREGAME_CHILD_SELECT), select) << "same material set: the selection stays";

    PrefSetValue(UI_PREGAME_PREF_SCENE, 2);
    rig->Step();
    EXPECT_EQ(P().sceneIndex, 2);
    EXPECT_EQ(ModelGetAltMaterials(), 1u);
    EXPECT_NE(Child(UI_PREGAME_CHILD_SELECT), 0u);
    EXPECT_NE(Child(UI_PREGAME_CHILD_SELECT), select) << "another material set recreates the selection";

    Notify(UI_PREGAME_CHILD_SELECT, 9, 0);
    PrefSetValue(UI_PREGAME_PREF_SCENE, 1);
    rig->Step();
    EXPECT_EQ(P().sceneIndex, 2) << "no switch during creation";
    Notify(UI_PREGAME_CHILD_CREATION, 7);
    EXPECT_EQ(P().sceneIndex, 1) << "the return to the selection loads it";
    EXPECT_EQ(ModelGetAltMaterials(), 0u);
}

TEST_F(UiPregameScreen, GameLeaveWithAFlagReturnsToTheLogin) {
    ToSelection(1);
    Notify(UI_PREGAME_CHILD_SELECT, 9, 0);
    // The first of the two words is the flag: with 0 the creation goes on undisturbed, with 1 the
    // screen drops the creation and its slots.
    const uint32_t quiet[2] = {0, 0}, leave[2] = {1, 0};
    FrameBroadcastMsg(UI_MSG_GAME_LEAVE, reinterpret_cast<uintptr_t>(quiet), 0);
    rig->Step();
    EXPECT_EQ(State(), 3u);
    FrameBroadcastMsg(UI_MSG_GAME_LEAVE, reinterpret_cast<uintptr_t>(leave), 0);
    rig->Step();
    EXPECT_EQ(State(), 1u);
    EXPECT_EQ(Child(UI_PREGAME_CHILD_CREATION), 0u);
    EXPECT_EQ(P().m_charSlots.Count(), 0u);
}

TEST_F(UiPregameScreen, HidingTheSelectionKeepsItsFocus) {
    ToSelection(2);
    Notify(UI_PREGAME_CHILD_SELECT, 9, 0);
    FrameSendMsg(pregame, UI_PREGAME_MSG_BEGIN_CREATION_MODEL, 0, 0);
    // Leaving the creation by this notification, without ending the creation model, keeps the
    // model in slot 0. The focus checks below need it there, since an empty slot has nothing to
    // focus.
    Notify(UI_PREGAME_CHILD_CREATION, 7);
    ASSERT_EQ(State(), 2u);
    P().focusSlot = 0;
    FrameSendMsg(pregame, UI_PREGAME_MSG_SHOW, 0, 0);
    EXPECT_FALSE(FrameIsShown(Child(UI_PREGAME_CHILD_SELECT)));
    EXPECT_EQ(P().savedFocusSlot, 0);
    EXPECT_EQ(P().scene->Focus(), nullptr);
    FrameSendMsg(pregame, UI_PREGAME_MSG_SHOW, 1, 0);
    EXPECT_TRUE(FrameIsShown(Child(UI_PREGAME_CHILD_SELECT)));
    EXPECT_EQ(P().scene->Focus(), P().m_charSlots[0]->model);
}

// ---- Camera ----

constexpr float kDrag = 0.0013962634f;

TEST_F(UiPregameScreen, DragsTurnAndClampZoomOnlyWhereTheModeAllows) {
    ToSelection(0);
    UiPregameCamera& c = P().camera;
    struct Row {
        uint32_t mode;
        float    yaw0, pitch0, distance0;
        uint32_t msg, flags;
        float    dx, dy;
        float    yaw, pitch, distance;
    };
    const float pi = 3.14159265358979f;
    // Flag 4 turns and flag 2 zooms. In mode 3 a dy of -0.02 adds 15 to the distance, and whole
    // steps hit the limits 250 and 85. The yaw wraps at pi: 3.1 + 0.1396 = 3.2396 becomes about
    // -3.0436. Mode 1 turns the yaw alone, and mode 0 takes nothing. Wheel rows leave dx and dy
    // unused, as the loop sends 120 for each of them.
    const Row rows[] = {
        {3, 0, 0, 100, FRAME_MSG_MOUSE_DELTA, 4, 100, 0, 100 * kDrag, 0, 100},
        {3, 0, 0, 100, FRAME_MSG_MOUSE_DELTA, 4, 0, -10000, 0, 0.9424779f, 100},
        {3, 0, 0, 100, FRAME_MSG_MOUSE_DELTA, 4, 0, 10000, 0, -0.2450442f, 100},
        {3, 3.1f, 0, 100, FRAME_MSG_MOUSE_DELTA, 4, 100, 0, 3.1f + 100 * kDrag - 2 * pi, 0, 100},
        {3, -3.1f, 0, 100, FRAME_MSG_MOUSE_DELTA, 4, -100, 0, -3.1f - 100 * kDrag + 2 * pi, 0, 100},
        {3, 0, 0, 100, FRAME_MSG_MOUSE_DELTA, 2, 0, -1, 0, 0, 250},
        {3, 0, 0, 100, FRAME_MSG_MOUSE_DELTA, 2, 0, 1, 0, 0, 85},
        {3, 0, 0, 100, FRAME_MSG_MOUSE_DELTA, 2, 0, -0.02f, 0, 0, 115},
        {1, 0, 0, 100, FRAME_MSG_MOUSE_DELTA, 4, 100, -100, 100 * kDrag, 0, 100},
        {1, 0, 0, 100, FRAME_MSG_MOUSE_DELTA, 2, 0, -1, 0, 0, 100},
        {0, 0, 0, 100, FRAME_MSG_MOUSE_DELTA, 4, 100, -100, 0, 0, 100},
        {0, 0, 0, 100, FRAME_MSG_MOUSE_DELTA, 2, 0, -1, 0, 0, 100},
        {2, 0, 0, 100, FRAME_MSG_MOUSE_WHEEL, 0, 0, 0, 0, 0, 100 - 13.75f},
        {0, 0, 0, 100, FRAME_MSG_MOUSE_WHEEL, 0, 0, 0, 0, 0, 100},
        {1, 0, 0, 100, FRAME_MSG_MOUSE_WHEEL, 0, 0, 0, 0, 0, 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " msg " << r.msg << " flags " << r.flags);
        c.cameraMode = r.mode;
        // Current and target start equal and the speed is 0, so each spring is at rest and a
        // change in it can come from the input alone.
        c.yaw        = SmoothDamp{1, r.yaw0, r.yaw0, 0};
        c.pitch      = SmoothDamp{1, r.pitch0, r.pitch0, 0};
        c.distance   = SmoothDamp{1, r.distance0, r.distance0, 0};
        if (r.msg == FRAME_MSG_MOUSE_WHEEL)
            Wheel(120);
        else
            Mouse(r.msg, r.dx, r.dy, r.flags);
        EXPECT_NEAR(c.yaw.current, r.yaw, 1e-5f);
        EXPECT_EQ(c.yaw.target, c.yaw.current) << "direct input writes both";
        EXPECT_FLOAT_EQ(c.pitch.current, r.pitch);
        EXPECT_EQ(c.pitch.target, c.pitch.current);
        EXPECT_FLOAT_EQ(c.distance.current, r.distance);
        EXPECT_EQ(c.distance.target, c.distance.current);
    }

    // In the store (UI state 6) the wheel is the store's.
    g_uiState    = UI_STATE_STORE;
    c.cameraMode = 3;
    c.distance   = SmoothDamp{1, 100, 100, 0};
    Wheel(120);
    EXPECT_EQ(c.distance.current, 100.0f);
}

// The frame system's own per-frame messages drive the camera: the login
// screen turns at 0.01 rad/s, and the render places the eye on the orbit.
TEST_F(UiPregameScreen, PrepareAndRenderMessagesRunTheCamera) {
    Open(7);
    EXPECT_TRUE(FrameTestStyles(pregame, FRAME_STYLE_CLIP)) << "drawn in 3D";
    UiPregameCamera& c = P().camera;
    const float      yaw0 = c.yaw.current;
    // Ten frames of 100 ms make one second, so the expected turn is 0.01 rad.
    for (int i = 0; i < 10; ++i)
        rig->Step(100);
    EXPECT_NEAR(c.yaw.current - yaw0, 0.01f, 0.002f);
    Vec3 eye, lookAt;
    UiPregameOrbit(P(), false, &eye, &lookAt);
    EXPECT_NEAR(c.eye.x, eye.x, 0.05f);
    EXPECT_NEAR(c.eye.y, eye.y, 0.05f);
    EXPECT_NEAR(c.lookAt.z, lookAt.z, 0.05f);
    EXPECT_NE(c.eye.y, 0.0f);
}

TEST_F(UiPregameScreen, AutoRotationWrapsOnlyUpward) {
    Open(7);
    UiPregameCamera& c = P().camera;
    // One second adds 0.01 to 3.14, and 3.15 lies past pi, so the yaw comes round to about
    // -3.1332. Current and target must wrap together, or the spring would swing through a whole
    // turn to close the gap.
    c.yaw              = SmoothDamp{1, 3.14f, 3.14f, 0};
    UiPregameCameraStep(&P(), 1.0f);
    EXPECT_NEAR(c.yaw.current, 3.15f - 2 * 3.14159265f, 1e-5f);
    EXPECT_EQ(c.yaw.target, c.yaw.current);
}

TEST_F(UiPregameScreen, OrbitViewAndProjectionMatchGlm) {
    ToSelection(0);
    // A placement away from the origin, with a different value on each axis, shows up an orbit
    // that leaves it out or swaps axes.
    UseScene(new CameraScene(0, Vec3{30, -40, 10}));
    UiPregameCamera& c = P().camera;
    c.pitch            = SmoothDamp{1, 0.3f, 0.3f, 0};
    c.yaw              = SmoothDamp{1, -1.2f, -1.2f, 0};
    c.distance         = SmoothDamp{1, 140, 140, 0};
    c.offset           = SmoothDampVec2{1, {12, 50}, {12, 50}, {0, 0}};
    c.fov              = SmoothDamp{1, 1.1f, 1.1f, 0};
    UiPregameCameraRender(&P(), 0);

    // look-at: the spot raised by the offset's height (z grows down) and
    // moved along the yaw; eye: (0, d, 0) tipped up by the pitch and turned by the yaw.
    const glm::vec3 P0(30, -40, 10);
    const glm::vec3 lookAt = P0 + glm::vec3(12 * std::sin(-1.2f), 12 * std::cos(-1.2f), -50);
    // glm multiplies each new rotation on the right, so the pitch, written second, acts on the
    // vector first and the yaw turns the result. (0, 140, 0) becomes about (-124.66, 48.46,
    // -41.37). The look-at is near (18.82, -35.65, -40), which puts the eye near (-105.84, 12.81,
    // -81.37), above it because z grows down.
    glm::mat4 turn = glm::rotate(glm::mat4(1), 1.2f, glm::vec3(0, 0, 1));
    turn           = glm::rotate(turn, -0.3f, glm::vec3(1, 0, 0));
    const glm::vec3 eye = lookAt + glm::vec3(turn * glm::vec4(0, 140, 0, 0));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR((&c.eye.x)[i], eye[i], 1e-3f) << i;
        EXPECT_NEAR((&c.lookAt.x)[i], lookAt[i], 1e-3f) << i;
    }
    const glm::mat4 view = glm::lookAtLH(eye, lookAt, glm::vec3(0, 0, -1));
    const GrMatrix& got  = *GrTransGetMatrix(GR_TRANSFORM_VIEW);
    // glm indexes by column and then row, the engine's matrix by row and then column, hence the
    // swapped indices. The first three rows hold the whole view transform.
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 4; ++col)
            EXPECT_NEAR(got.m[r][col], view[col][r], 1e-3f) << r << "," << col;

    // Mode 2 without the own projection or "oldfov": the field of view is a
    // 4:3 screen's diagonal one, held vertically (3 of the diagonal's 5).
    EXPECT_EQ(UiPregameProjectionMode(P()), uint32_t(GR_PERSPECTIVE_VERTICAL));
    float v[16], proj[16];
    GrTransGetDeviceMatrices(v, proj);
    // Half of 1.1 is 0.55, whose tangent is about 0.613; 0.6 of that is 0.368, which gives a
    // vertical angle of about 0.705 rad.
    const float fovy = 2 * std::atan(0.6f * std::tan(0.55f));
    ExpectDeviceForm(proj, glm::perspectiveLH_ZO(fovy, 1280.0f / 720, 48000.0f / 1024, 48000.0f), 1e-4f);
}

// Leaving mode 0 jumps when the scene flies its own camera, else glides.
TEST_F(UiPregameScreen, ModeThreeJumpsWithASceneCameraAndGlidesWithout) {
    for (uint32_t camera : {1u, 0u}) {
        SCOPED_TRACE(camera);
        Open(7);
        // The scene must be in place before the mode changes, because the change asks it for a
        // camera path to choose between the jump and the glide.
        UseScene(new CameraScene(camera));
        UiPregameCamera& c = P().camera;
        // Puts the pitch well away from its target of 0.019, so that a jump and a glide cannot
        // look alike right after the mode change.
        c.pitch            = SmoothDamp{1, 0.5f, 0.5f, 0};
        UiPregameSetCameraMode(&P(), 3);
        EXPECT_EQ(c.cameraMode, 3u);
        EXPECT_EQ(c.pitch.target, 0.0190058f);
        EXPECT_EQ(c.distance.target, 100.0f);
        if (camera) {
            EXPECT_EQ(c.pitch.current, c.pitch.target);
            EXPECT_EQ(c.offset.current.y, c.offset.target.y);
        } else {
            EXPECT_EQ(c.pitch.current, 0.5f);
            UiPregameCameraStep(&P(), 1.0f);
            EXPECT_GT(c.pitch.current, c.pitch.target);
            EXPECT_LT(c.pitch.current, 0.5f);
        }
        // Mode 0 again: targets only, the login's framing.
        UiPregameSetCameraMode(&P(), 0);
        EXPECT_EQ(c.offset.target.x, -50.0f);
        EXPECT_EQ(c.offset.target.y, 75.0f);
        FrameDestroy(pregame);
        rig->Step();
    }
}

// The glide from the login's pose into the selection ends when the exact
// spring says so. A critically damped spring of smoothing time 1 (omega 2)
// let go at rest a distance A from its target stands A (1 + 2t) e^-2t from
// it at time t with the speed 4 A t e^-2t; the camera is at rest once every
// spring is within half a pixel at the selection's distance (0.05 units,
// 0.0005 rad) and as slow. Quick frames and slow ones end where it does.
TEST_F(UiPregameScreen, TheGlideIntoTheSelectionComesToRestWhereTheExactSpringDoes) {
    constexpr double kUnits = 0.05, kRadians = 0.0005;
    // Walks the exact formulas forward until both the distance and the speed are within the limit.
    // For a gap of 50 units and a limit of 0.05 the distance gets there at about 4.62 s but the
    // speed not before about 4.95 s, so the speed decides.
    auto restTime = [](double gap, double within) {
        gap = std::fabs(gap);
        double t = 0;
        while (gap * (1 + 2 * t) * std::exp(-2 * t) > within || 4 * gap * t * std::exp(-2 * t) > within)
            t += 1e-4;
        return t;
    };
    for (double frame : {1.0 / 60, 0.25}) {
        SCOPED_TRACE(frame);
        Open(7);
        // The scene has no camera path, so the change to mode 3 glides. With a path it would jump,
        // and there would be no glide to time.
        UseScene(new CameraScene(0));
        UiPregameCamera& c = P().camera;
        ASSERT_EQ(c.cameraMode, 0u);
        UiPregameSetCameraMode(&P(), 3);
        ASSERT_FALSE(UiPregameCameraAtRest(c)) << "the glide has not begun";
        double expected = 0;
        // The camera rests when its slowest spring does, so the longest of the six times is the
        // one expected.
        for (double t : {restTime(c.pitch.current - c.pitch.target, kRadians),
                         restTime(c.yaw.current - c.yaw.target, kRadians),
                         restTime(c.fov.current - c.fov.target, kRadians),
                         restTime(c.distance.current - c.distance.target, kUnits),
                         restTime(c.offset.current.x - c.offset.target.x, kUnits),
                         restTime(c.offset.current.y - c.offset.target.y, kUnits)})
            expected = std::max(expected, t);
        ASSERT_GT(expected, 3.0) << "the login's pose stands 50 units aside";
        double at = 0;
        // The 30 s bound ends the loop if the camera never settles, and the upper check below then
        // fails. Time is counted in whole frames, so a rest due at 4.95 s is first seen at 5 s
        // with frames of 0.25 s, which is why the upper limit allows for one frame.
        while (!UiPregameCameraAtRest(c) && at < 30) {
            UiPregameCameraStep(&P(), float(frame));
            at += frame;
        }
        // The frame's cubic decay lags e^-x a little more the longer the frame.
        EXPECT_GE(at, expected - 1e-3);
        EXPECT_LE(at, expected + frame + (frame > 0.1 ? 0.5 : 0.02));
        // And it stays there.
        UiPregameCameraStep(&P(), float(frame));
        EXPECT_TRUE(UiPregameCameraAtRest(c));
        FrameDestroy(pregame);
        rig->Step();
    }
}

// With no model the framing keeps 70 and the offset height follows the
// visible span: Y = 0.5 h when h fits, else h - 0.5 span.
TEST_F(UiPregameScreen, ReframeKeepsTheStartHeightsWithoutAModel) {
    ToSelection(0);
    UiPregameCamera& c = P().camera;
    UiPregameReframe(&P(), 0);
    EXPECT_EQ(c.height, 70.0f);
    EXPECT_EQ(c.offset.target.x, 0.0f);
    EXPECT_EQ(c.offset.target.y, 35.0f) << "70 fits the span at distance 100";
    // The targets alone change, so the framing has to answer to where the camera is going and not
    // to where it stands. Even as a full vertical angle, 0.2 rad at distance 85 shows about 17
    // units, far less than the height of 70, so the second form applies and the look-at rises to
    // 61 or more.
    c.distance.target = 85;
    c.fov.target      = 0.2f;
    UiPregameReframe(&P(), 0);
    EXPECT_GT(c.offset.target.y, 35.0f) << "a narrow view raises the look-at";
}

}  // namespace
