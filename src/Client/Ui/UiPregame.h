// The pre-game screen (game frame child 5): the 3D chapter scene behind the
// login, the character selection and the first step of character creation,
// the account's characters standing in it one at a time, and the orbit
// camera around them. Which child frame is alive (login 0, selection 1,
// creation choice 2) is the pre-game state; the children's decisions go on
// to the shell as notifications, the shell answers with messages 85 to 98.
// One object at a time, in a file static. Interactive thread only.
//
// Other names: SmoothDampUpdate2 -> SmoothDampUpdateVec2 (Base/Rtl/Math.h).
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Char/UiChSummary.h"
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/UiGame.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrModel.h"

class PreEnvironment;
class UiChModel;

// Messages of the pre-game frame beyond those the shell names (UiGame.h).
enum : uint32_t {
    UI_PREGAME_MSG_END_CREATION_MODEL   = 85,
    UI_PREGAME_MSG_BEGIN_CREATION_MODEL = 86,
    UI_PREGAME_MSG_CREATION_HEIGHT      = 87,  // out float
    UI_PREGAME_MSG_SCREEN_RANGE         = 88,  // out float[2]: projected bottom, top
    UI_PREGAME_MSG_CREATION_APPEARANCE  = 89,  // appearance word
    UI_PREGAME_MSG_CREATION_SLOT        = 90,  // UiPregameSlotItem*
    UI_PREGAME_MSG_FOCUS_CREATION       = 91,  // flag
    UI_PREGAME_MSG_CREATION_INDEX       = 92,  // out int32_t
    UI_PREGAME_MSG_CAMERA_MODE          = 96,  // camera mode
    // Creation made a character (its name): the selection lists the
    // account's characters anew with it selected.
    UI_PREGAME_MSG_CREATED              = 99,
};

// Child codes and the children's notifications.
enum : uint32_t {
    UI_PREGAME_CHILD_LOGIN    = 0,
    UI_PREGAME_CHILD_SELECT   = 1,
    UI_PREGAME_CHILD_CREATION = 2,
    UI_PREGAME_CHILD_DNSTAT   = 3,
};

// UI messages.
enum : uint32_t {
    // The root's names: UI_MSG_RATING_START (0x10000147, sent on entering
    // the selection) and UI_MSG_RATING_STOP (0x10000148, back at the login).
    UI_MSG_PREGAME_LEAVE = 0x10000176,
};

constexpr uint32_t UI_PREGAME_PREF_SCENE          = 43;  // PregameScene
constexpr uint32_t UI_PREGAME_PREF_LOGIN_METHOD   = 42;  // LastLoginMethod
constexpr uint32_t UI_PREGAME_PREF_PLATFORM_LOGIN = 104; // PlatformAutoLogin
constexpr uint32_t UI_PREGAME_SOUND               = 0x179B5;
constexpr uint32_t UI_PREGAME_SOUND_LATE          = 0x20E9C;
constexpr uint32_t UI_PREGAME_NAME_CHARS          = 20;
constexpr uint32_t UI_PREGAME_TIMER_DEFERRED      = 1;
constexpr uint32_t UI_PREGAME_TIMER_SOUND         = 2;

// Camera constants.
constexpr float UI_PREGAME_PITCH_LOW   = -0.2450442f;
constexpr float UI_PREGAME_PITCH_HIGH  = 0.9424779f;
constexpr float UI_PREGAME_ZOOM_LOW    = 85.0f;
constexpr float UI_PREGAME_ZOOM_HIGH   = 250.0f;
constexpr float UI_PREGAME_FOV         = 1.309f;
constexpr float UI_PREGAME_FOV_CLOSE   = 0.872665f;
constexpr float UI_PREGAME_PITCH_SHOWN = 0.0190058f;
constexpr float UI_PREGAME_DRAG_RADIANS = 0.0013962634f;
constexpr float UI_PREGAME_FAR         = 48000.0f;
constexpr uint32_t UI_PREGAME_INPUT_PITCH = 1, UI_PREGAME_INPUT_YAW = 2, UI_PREGAME_INPUT_ZOOM = 4;

struct UiPregameCamera {
    SmoothDamp     pitch{1, 0, 0, 0};
    uint32_t       cameraMode = 0;
    Vec3           eye{}, lookAt{};
    SmoothDampVec2 offset{1, {-50, 75}, {-50, 75}, {0, 0}};
    SmoothDamp     distance{1, 100, 100, 0};
    SmoothDamp     fov{1, UI_PREGAME_FOV, UI_PREGAME_FOV, 0};
    float          height = 70, heightLow = 70, heightHigh = 70;
    SmoothDamp     yaw{1, 0, 0, 0};
};

struct PregameCharSlot {
    UiChSummary summary;
    UiChModel*  model = nullptr;
    char16_t    name[UI_PREGAME_NAME_CHARS]{};
};

// Selection notification 8: the character entry and its model.
struct UiPregameSlotAdd {
    const GcCharacterSummary* entry;
    UiChModel*                model;
};
// Message 90.
struct UiPregameSlotItem {
    ItemId   item;
    uint32_t slot;
};
// Selection notification 14.
struct UiPregameRename {
    char16_t oldName[UI_PREGAME_NAME_CHARS];
    char16_t newName[UI_PREGAME_NAME_CHARS];
};

struct UiPregame {
    FrameId                  frame      = 0;
    int32_t                  sceneIndex = -1;
    PreEnvironment*          scene      = nullptr;
    UiPregameCamera          camera;
    TArray<HGrModel>         lightList{64};
    int32_t                  m_charCreation = -1;
    int32_t                  focusSlot      = -1;
    int32_t                  savedFocusSlot = -1;
    TArray<PregameCharSlot*> m_charSlots{2};
    int32_t                  m_createSlot = -1;
    TArray<uint32_t>         m_listDeferred{8};  // slot indices, in arrival order
    // The selection's first frame with every slot's model loaded and posed was logged.
    bool                     selectionPosed = false;
    // The selection's camera stood at rest on the last frame (its milestone logged then).
    bool                     selectionAtRest = false;
    // The creation character's camera stood at rest on the last frame.
    bool                     creationAtRest = false;
    // The character the scene was last focused on, focused again once it is
    // posed where it stands (none when done).
    UiChModel*               refocus = nullptr;
    // The command line's character, played once the selection lists it.
    char16_t                 autoPlay[UI_PREGAME_NAME_CHARS]{};
};

// The shell's creation parameter: zero opens the character selection of the
// account still signed in (back from a game), any other value the login
// screen, which is handed it.
constexpr uintptr_t UI_PREGAME_OPEN_SELECTION = 0;
constexpr uintptr_t UI_PREGAME_OPEN_LOGIN     = uintptr_t(-1);

int32_t UiPregameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// The object while the frame lives; null else.
UiPregame* UiPregameGet();
// 3 creation, 2 selection, 1 login, 5 none, read from the children alive.
uint32_t   UiPregameGetState(const UiPregame& p);

void UiPregameSelectScene(UiPregame* p);
void UiPregamePrepare(UiPregame* p, float elapsed);
void UiPregameRender(UiPregame* p, float elapsed);
void UiPregameFocusSlot(UiPregame* p, int32_t index, bool notify);
bool UiPregameSlotFilesReady(const PregameCharSlot& slot, bool request);
void UiPregameLoadSlotModel(UiPregame* p, uint32_t index);
void UiPregameEnterSelection(UiPregame* p);
void UiPregameReturnToSelection(UiPregame* p);
void UiPregameReturnToLogin(UiPregame* p, uint32_t flag);

// ---- Camera (UiPregameCam.cpp) ----
// The camera input bits a mode allows.
uint32_t UiPregameCameraInput(uint32_t mode);
void     UiPregameOrbit(const UiPregame& p, bool useTargets, Vec3* eye, Vec3* lookAt);
void     UiPregameSetCameraMode(UiPregame* p, uint32_t mode);
// Every spring of the camera within half a pixel of its target at the
// selection's distance, and as good as still: its glide has ended.
bool     UiPregameCameraAtRest(const UiPregameCamera& c);
void     UiPregameReframe(UiPregame* p, uint32_t build);
void     UiPregameZoom(UiPregame* p, float delta);
void     UiPregameCreationScreenRange(UiPregame* p, float out[2]);
// 0 own projection, 1 oldfov... : the perspective type FrameSetPerspective takes.
uint32_t UiPregameProjectionMode(const UiPregame& p);
void     UiPregameCameraStep(UiPregame* p, float elapsed);
void     UiPregameCameraRender(UiPregame* p, float elapsed);
// Mouse messages 36, 45, 47; -1 passes the message to the default procedure.
int32_t  UiPregameMouse(UiPregame* p, uint32_t msgId, const FrameMouseMsg& m);
// The focus model: the focus slot's, else the creation slot's, else null.
UiChModel* UiPregameFocusModel(const UiPregame& p);
// The scene's character position (origin without a scene).
Vec3     UiPregamePlacement(const UiPregame& p);
