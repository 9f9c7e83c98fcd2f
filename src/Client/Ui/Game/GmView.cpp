/*
 * Runs the in-game view: one frame whose messages drive the camera, the world's drawing, the HUD
 * children and the player's input. GmViewProc hands messages to handlers that share the single
 * s_view. Tick takes eye, target and field of view from the game camera, Update moves walk, agents
 * and mission on, Prepare collects the models and Render draws them. A field of view of 0 means no
 * camera yet, and Tick and Prepare then stop early. A HUD child is shown while its byte of hide
 * reasons is 0. Build sets the state up, Rebuild repeats it on the same frame and Destroy clears
 * it.
 */
#include "Client/Ui/Game/GmView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Char/Cli/ChCliBuff.h"
#include "Client/Cinematic/Cli/CineCli.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlDistrict.h"
#include "Client/Ui/Controls/UiCtlUrlTextBtn.h"
#include "Client/Ui/UiFrameQueue.h"
#include "Client/Ui/Game/Compass/Compass.h"
#include "Client/Ui/Game/GmChat.h"
#include "Client/Ui/Game/GmHud.h"
#include "Client/Ui/Game/GmStartMenuButton.h"
#include "Client/Ui/Game/GmSkillHud.h"
#include "Client/Ui/Game/Observe/ObserveAuto.h"
#include "Client/Ui/Game/Party/ObservedPartiesHud.h"
#include "Client/Ui/Game/Party/PartyFrame.h"
#include "Client/Ui/Game/Quest/TaskTracker.h"
#include "Client/Ui/UiClock.h"
#include "Client/Ui/UiNetStatus.h"
#include "Client/Ui/Game/GmCam.h"
#include "Engine/Agent/Agent.h"
#include "Client/Ui/Game/GmPerson.h"
#include "Client/Ui/Game/GmWalk.h"
#include "Client/Ui/Game/Map/GmMapWindow.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Services/PostProc/PostProc.h"

namespace {

// State word bits this module keeps besides the public ones.
constexpr uint32_t STATE_MAP_LABEL_PENDING = 1u << 5;
constexpr uint32_t STATE_PREF21_OFF        = 1u << 7;
// Set while preference flag 23 is off; WorldClick then ignores clicks on the ground, though agents
// can still be selected.
constexpr uint32_t STATE_PREF23_OFF        = 1u << 10;
// Set on game maps whose flags hold 0x20000; Prepare then hands part of the agent view's models to
// the reflection pass.
constexpr uint32_t STATE_PICK_TO_MAP       = 1u << 11;

// Key actions the view takes.
enum : uint32_t {
    KEY_WORLD_MAP    = 140,
    KEY_REVERSE_VIEW = 144,
    KEY_FREE_LOOK    = 176,
    KEY_ZOOM_IN      = 206,
    KEY_ZOOM_OUT     = 207,
    KEY_TARGET_LOOK  = 301,
    KEY_ESCAPE       = 302,
};
constexpr uint32_t KEY_FLAGS = 4;

// UI messages of the game-state clients the view answers.
enum : uint32_t {
    MSG_AGENT_REMOVED   = AV_UI_VIEW_REMOVED,
    MSG_CONTROLLED      = CHAR_UI_CONTROLLED,
    MSG_CAMERA_AGENT    = AV_UI_CONTROLLED_AGENT,
    MSG_TARGET_CHANGED  = 0x1000004f,
    MSG_CAMERA_QUERY    = CINE_UI_CAMERA_QUERY,
    MSG_FOLLOW_MARKER   = AV_UI_FOLLOW_MARKER,
    MSG_CINEMATIC_START = CINE_UI_STARTED,
    MSG_CINEMATIC_END   = CINE_UI_ENDED,
    MSG_EFFECT_ADDED    = CHAR_UI_BUFF_TARGET_ADDED,
    MSG_EFFECT_REMOVED  = CHAR_UI_BUFF_TARGET_REMOVED,
    MSG_SHAKE           = 0x10000071,
    MSG_SHAKE_SMOOTH    = 0x10000072,
    MSG_SHAKE_AGENT     = CHAR_UI_FLOATS_AGENT,
    MSG_SHAKE_POINT     = CHAR_UI_FLOATS_POSITION,
    MSG_REBUILD         = 0x10000086,
    MSG_NOTICE_ON       = 0x1000008d,
    MSG_NOTICE_OFF      = 0x1000008e,
};
// Build registers the frame for each of these, and OnUiMessage holds the answers. A new message
// needs an entry in both places.
constexpr uint32_t kMessages[] = {
    MSG_AGENT_REMOVED,   MSG_CONTROLLED,    MSG_CAMERA_AGENT, MSG_TARGET_CHANGED, MSG_CAMERA_QUERY,
    MSG_FOLLOW_MARKER,   MSG_CINEMATIC_START, MSG_CINEMATIC_END, MSG_REBUILD,     MSG_NOTICE_ON,
    MSG_NOTICE_OFF,      UI_MSG_GAME_LEAVE, MSG_EFFECT_ADDED,    MSG_EFFECT_REMOVED, MSG_SHAKE,
    MSG_SHAKE_SMOOTH,    MSG_SHAKE_AGENT,   MSG_SHAKE_POINT,
};

// Codes show types 1 and 2 cover (the HUD).
constexpr uint32_t CINEMATIC_FIRST = 10, CINEMATIC_LAST = 146;
// Both ranges include their last code. Perf (7) lies below both, so neither a cinematic nor the
// world map hides it. The last codes must stay below CONTROL_DIRECTLY_MAPPED_TERM, or
// GmViewSetShowType asserts.
constexpr uint32_t WORLD_MAP_FIRST = 11, WORLD_MAP_LAST = 144;

constexpr float    FAR_PLANE          = 48000.0f;
// Roughly twenty times the far plane, so a corner of a working camera at ordinary map coordinates
// stays well inside it.
constexpr float    FRUSTUM_LIMIT      = 1e6f;
constexpr float    WORLD_MAP_FADE     = 0.3f;
constexpr uint32_t PERSPECTIVE_SCREEN = 2;
constexpr float    WHEEL_NOTCH        = 120.0f;
constexpr uint32_t MISSION_NO_CLICK_MOVE = 467;
constexpr uint32_t PICK_MASK          = 0x60026db;
// Differs from PICK_MASK in one bit, 0x2000000, which an observer's pick leaves out.
constexpr uint32_t PICK_MASK_OBSERVER = 0x40026db;
constexpr uint32_t UI_MSG_GAME_SELECT = 0x100000b3;

// Buttons by index as the frame system numbers them, and the held buttons'
// bits.
enum : uint32_t {
    BUTTON_LEFT   = 0,
    BUTTON_MIDDLE = 1,
    BUTTON_RIGHT  = 2,
};
// Gives left 1, middle 2 and right 4, matching the buttonState word of the mouse messages.
constexpr uint32_t HELD_LEFT = 1u << BUTTON_LEFT, HELD_RIGHT = 1u << BUTTON_RIGHT, HELD_MIDDLE = 1u << BUTTON_MIDDLE;

struct ViewState {
    FrameId          frame;
    uint32_t         state;
    // One byte per child code, with bit n set while show type n hides the child. The reasons are
    // kept apart so that ending one does not reveal a child another still hides.
    uint8_t          showMask[CONTROL_DIRECTLY_MAPPED_TERM];
    bool             mobile;
    Vec3             eye, target;
    // Zero until the game camera has given a view, and again after Destroy; Tick and Prepare test
    // for it.
    float            fov;
    float            screen[2];
    // The last pointer place seen, kept so that a move message with unchanged coordinates does not
    // count as movement.
    Vec2             pointer;
    float            attackMeter;
    bool             frustumInvalid;  // logged once until a valid frustum returns
    // Refilled by each Prepare and drawn by Render, which comes later in the frame.
    TArray<HGrModel> models;
    uint32_t         agentModels = 0;  // the first of models, the agent view's, owned
    // Written by MapRender and handed to PostProcRender together with the post-process bit.
    uint32_t         clearColor;
    bool             standing;  // the controlled character was drawn once: its milestone said
    bool             cameraAtRest;  // the game camera's glide had ended at the last frame
    bool             propsLoaded;   // the props seen at rest were all loaded once: its milestone said
    bool             stoodStill;    // the controlled character stood still at stillAt: its milestone said
    Vec2             stillAt;
    Vec3             lastEye, lastTarget;  // the frame before's, and the pair last logged at rest
    Vec3             loggedEye, loggedTarget;
};
ViewState s_view;

// The agent view hands its models with a reference each; the map's that
// follow are only lent.
void ReleaseAgentModels() {
    // Must run before the list is emptied, because the references are found through its first
    // entries. The second bound keeps the loop inside a list shorter than the count.
    for (uint32_t i = 0; i < s_view.agentModels && i < s_view.models.Count(); ++i)
        HandleClose(HandleRecOf(s_view.models[i]));
    // With the count at zero a second call closes nothing, so Destroy may follow a Prepare without
    // closing a handle twice.
    s_view.agentModels = 0;
}

bool Observer() {
    return MissionCliIsObserver() != 0;
}

bool CinematicRunning() {
    return CinematicCliIsRunning();
}

void SetBit(uint32_t bit, bool on) {
    s_view.state = on ? s_view.state | bit : s_view.state & ~bit;
}

// Reads a message payload as an array of pointer-sized words. A null payload reads as 0, so
// callers need no test of their own, but the index is not checked against the payload's length.
uintptr_t Word(uintptr_t payload, uint32_t index) {
    return payload ? reinterpret_cast<const uintptr_t*>(payload)[index] : 0;
}

// ---- Camera ----------------------------------------------------------------------------------

bool FrustumValid(Vec3 corners[8]) {
    // Unprojects the corners of the clip box through the current transforms, so the view and
    // projection must be set first. The order is x, then y, then near before far: index 0 is (-1,
    // -1, near), 1 is (-1, -1, far) and 2 is (-1, 1, near).
    uint32_t i = 0;
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f})
            for (uint32_t far : {0u, 1u})
                GrTransUnprojectPoint(&corners[i++], x, y, far);
    // The test is written as a negated <= so that a NaN coordinate fails it too; a plain > would
    // let NaN through.
    for (uint32_t c = 0; c < 8; ++c)
        for (float v : {corners[c].x, corners[c].y, corners[c].z})
            if (!(std::fabs(v) <= FRUSTUM_LIMIT))
                return false;
    return true;
}

void LogInvalidFrustum(const Vec3 corners[8]) {
    const ViewState& v = s_view;
    LogMsg(LOG_ERROR, "Invalid frustum:");
    LogMsg(LOG_ERROR, "Fov = %f", double(v.fov));
    LogMsg(LOG_ERROR, "Position = %f, %f, %f", double(v.eye.x), double(v.eye.y), double(v.eye.z));
    LogMsg(LOG_ERROR, "Target = %f, %f, %f", double(v.target.x), double(v.target.y), double(v.target.z));
    LogMsg(LOG_ERROR, "Fov = %f", double(v.fov));
    for (uint32_t i = 0; i < 8; ++i)
        LogMsg(LOG_ERROR, "Point %u: %f, %f, %f", i, double(corners[i].x), double(corners[i].y), double(corners[i].z));
}

void ApplyCamera(FrameId frame) {
    // Tick returns before this call while the field of view is 0.
    ASSERTMSG(s_view.fov != 0.0f, "fov != 0.0f");
    // Heights grow downward in this world, so up is negative z.
    static const Vec3 kUp{0, 0, -1};
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransLookAt(GR_TRANSFORM_VIEW, &s_view.eye, &s_view.target, &kUp);
    // The conditional covers the whole || expression: a cinematic or the PARAM_OLDFOV flag gives
    // type 0, anything else PERSPECTIVE_SCREEN.
    const uint32_t type = CinematicRunning() || ParamGetFlag(PARAM_OLDFOV) ? 0 : PERSPECTIVE_SCREEN;
    // A NaN field of view would end the program in the frame system: the
    // frustum check below reports the camera and the last projection stays.
    if (s_view.fov > 0.0f)
        FrameSetPerspective(frame, s_view.fov, FAR_PLANE, type);
    Vec3 corners[8];
    if (s_view.fov > 0.0f && FrustumValid(corners)) {
        // Reports the recovery once, which closes the block logged when the camera broke.
        if (s_view.frustumInvalid)
            LogMsg(LOG_DEBUG, "The camera's frustum is valid again");
        s_view.frustumInvalid = false;
        return;
    }
    // A broken camera can last minutes: its block is logged once.
    if (!s_view.frustumInvalid)
        LogInvalidFrustum(corners);
    // Set after the test above, so only the first bad frame of a run logs its block; the next
    // valid frame clears it.
    s_view.frustumInvalid = true;
    // Replaces the view that failed the check, so that the broken transform does not stay set
    // after this call.
    GrTransIdentity(GR_TRANSFORM_VIEW);
}

// ---- Show types ------------------------------------------------------------------------------

void ShowChild(FrameId view, uint32_t code) {
    // A code without a child is skipped, but its mask stays in showMask and takes effect when
    // ShowChild runs after the child is made.
    if (FrameId child = FrameGetChild(view, code))
        FrameShow(child, s_view.showMask[code] == 0);
}

// ---- World map -------------------------------------------------------------------------------

FrameId WorldMap(FrameId view) {
    // A map being destroyed counts as none, so opening creates a new one instead of reviving it. A
    // map that is still fading out is returned, with the user value GMVIEW_MAP_CLOSING.
    const FrameId map = FrameGetChild(view, GMVIEW_CHILD_WORLD_MAP);
    return map && !FrameIsDestroying(map) ? map : 0;
}

// Moves the map to GMVIEW_MAP_OPENING and starts a fade and a timer of the same 0.3 seconds. When
// the timer ends, OnTimer moves it to GMVIEW_MAP_OPEN and hides the HUD, so the HUD stays up while
// the map fades in. A map already opening or open is left alone.
void OpenWorldMap(FrameId view) {
    FrameId map = WorldMap(view);
    if (map) {
        const uint32_t state = FrameGetUserValue(map);
        if (state == GMVIEW_MAP_OPENING || state == GMVIEW_MAP_OPEN)
            return;
        // A closing one is taken over: its fade starts again from where it is.
    } else {
        map = FrameCreate(view, 160, GMVIEW_CHILD_WORLD_MAP, GmMapWindowProc, 0, nullptr);
        // Starts fully transparent, so the new map does not flash at full opacity before its fade
        // begins.
        FrameSetOpacity(map, 0);
    }
    FrameSetUserValue(map, GMVIEW_MAP_OPENING);
    FrameFadeOpacity(map, 0, 1, WORLD_MAP_FADE, 0);
    FrameSetTimer(view, GMVIEW_TIMER_WORLD_MAP, WORLD_MAP_FADE);
    // The first parameter tells the map which way it goes: 1 here, 0 in CloseWorldMap.
    FrameSendMsg(map, FRAME_MSG_EX, 1, 0);
}

// Undoes as much as the opening has done so far. An opening map has not hidden the HUD yet, so
// stopping its timer is enough; an open one also gives the HUD back. A closing map is left to
// finish its fade.
void CloseWorldMap(FrameId view) {
    const FrameId map = WorldMap(view);
    if (!map)
        return;
    const uint32_t state = FrameGetUserValue(map);
    if (state == GMVIEW_MAP_OPENING) {
        // Left running, the timer would mark the closing map as open and hide the HUD.
        FrameKillTimer(view, GMVIEW_TIMER_WORLD_MAP);
    } else if (state == GMVIEW_MAP_OPEN) {
        // The bit goes first, so Render draws the world again beneath the map while it fades out.
        SetBit(GMVIEW_STATE_WORLD_MAP, false);
        GmViewSetShowTypeAll(view, GMVIEW_SHOW_WORLD_MAP, true);
    } else {
        return;
    }
    FrameSendMsg(map, FRAME_MSG_EX, 0, 0);
    FrameSetUserValue(map, GMVIEW_MAP_CLOSING);
    // The frame is destroyed by the end of its fade, so nothing here has to wait for it.
    FrameFadeOpacity(map, 1, 0, WORLD_MAP_FADE, FRAME_FADE_DESTROY);
}

// A closing map answers false, so toggling during the fade-out opens it again.
bool WorldMapOpenOrOpening(FrameId view) {
    const FrameId map = WorldMap(view);
    if (!map)
        return false;
    const uint32_t state = FrameGetUserValue(map);
    return state == GMVIEW_MAP_OPENING || state == GMVIEW_MAP_OPEN;
}

// ---- HUD children ------------------------------------------------------------------------------

enum HudWhen : uint32_t {
    WHEN_OBSERVER,
    WHEN_PLAY,            // not observer
    WHEN_PLAY_MOBILE,
    WHEN_PLAY_DESKTOP,
    WHEN_WEAPON_BAR,      // play, desktop, not a chapter-5 game map
    WHEN_ALWAYS,
    WHEN_DISTRICT,        // outpost, a region known, desktop
    WHEN_PERF,            // command-line flag 27
    WHEN_MOBILE,
    WHEN_DESKTOP,
};

// Marks a row whose frame keeps the layer it was created with; 0 and negative layers are real
// values.
constexpr int32_t  NO_LAYER = 0x7FFFFFFF;
constexpr uint32_t NO_TITLE = 0;

// One HUD child: how it is made and in which kind of session. CreateHud takes style or mobileStyle
// according to s_view.mobile, and HudWanted decides on when.
struct HudRow {
    uint32_t        code;
    const char16_t* name;
    bool            desktopNameOnly;  // no form name with the mobile HUD
    FrameProc       proc;
    uint32_t        style, mobileStyle;
    int32_t         layer;
    uint32_t        title;
    HudWhen         when;
    // Passed as the frame's creation value, by address. It points at file-level constants, so it
    // stays valid after CreateHud returns.
    const void*     createParam = nullptr;
};

// The frame queues' {priority, private queue} records.
const UiFrameQueueCreate kNpcDialogueQueue{3, 0};
const UiFrameQueueCreate kHintQueue{2, 1};
const UiFrameQueueCreate kSharedQueue{0, 0};

// For children that need a place, a name or a touch area but no behaviour, such as JoystickRegion
// and InputGuide.
int32_t EmptyProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

// In the order they are made: observer children, play children, common ones.
const HudRow kHud[] = {
    {97, u"ObserveAuto", false, ObserveAutoProc, 0, 0, NO_LAYER, 743, WHEN_OBSERVER},
    {99, u"ObservedPartiesHud", false, ObservedPartiesHudProc, 0, 0, -4, 744, WHEN_OBSERVER},
    {104, u"NpcDialogue1", false, UiFrameQueueProc, 0, 0, NO_LAYER, 731, WHEN_PLAY, &kNpcDialogueQueue},
    {105, u"NpcDialogue2", false, UiFrameQueueProc, 0, 0, NO_LAYER, 732, WHEN_PLAY, &kNpcDialogueQueue},
    {11, u"Bundle", false, BundleProc, 0, 0, 2, 734, WHEN_PLAY},
    {84, u"JoystickRegion", false, EmptyProc, 0, 0, -1, NO_TITLE, WHEN_PLAY_MOBILE},
    {12, u"CameraSwipeZone", false, CameraSwipeZoneProc, 0, 0, -1, NO_TITLE, WHEN_PLAY_MOBILE},
    {93, u"MobileActionCluster", false, MobileActionClusterProc, 0, 0, NO_LAYER, NO_TITLE, WHEN_PLAY_MOBILE},
    {95, u"MobileWeaponCluster", false, MobileWeaponClusterProc, 0, 0, NO_LAYER, NO_TITLE, WHEN_PLAY_MOBILE},
    {14, u"Compass", true, CompassProc, 0, 0, -1, 735, WHEN_PLAY},
    {77, u"Effects", true, GmEffectBarProc, 0x1000, 0x1000, -3, 737, WHEN_PLAY},
    {107, u"Hint", false, UiFrameQueueProc, 0, 0, NO_LAYER, 741, WHEN_PLAY, &kHintQueue},
    {85, u"LevelProgress", true, LevelProgressProc, 0, 0x1000, NO_LAYER, 739, WHEN_PLAY},
    {90, u"MissionProgress", true, MissionProgressProc, 0, 0, NO_LAYER, 742, WHEN_PLAY},
    {113, u"SkillBar", false, SkillBarProc, 0xc000, 0xc000, NO_LAYER, 745, WHEN_PLAY_DESKTOP},
    {116, u"SkillWarmup", false, SkillWarmupProc, 0, 0, 1, 747, WHEN_PLAY},
    {115, u"SkillUpkeep", true, GmEffectBarProc, 0x3000, 0x3000, NO_LAYER, 748, WHEN_PLAY},
    {120, u"StatEnergy", true, StatEnergyProc, 0x92000, 0x1092000, 1, 738, WHEN_PLAY},
    {121, u"StatHealth", true, StatEnergyProc, 0xa2000, 0x8a2000, 1, 740, WHEN_PLAY},
    {125, u"BtnTrade", false, UiCtlUrlTextBtnProc, 0x40000, 0x40000, NO_LAYER, 39368, WHEN_PLAY},
    {126, u"WeaponBar", false, WeaponBarProc, 0, 0, NO_LAYER, 752, WHEN_WEAPON_BAR},
    {124, u"TaskTracker", false, TaskTrackerProc, 0, 0, -1, 79570, WHEN_PLAY},
    {82, u"InputGuide", false, EmptyProc, 0, 0, NO_LAYER, 79568, WHEN_PLAY},
    {106, u"Blurb", false, UiFrameQueueProc, 0, 0, NO_LAYER, 733, WHEN_ALWAYS, &kSharedQueue},
    {13, u"Chat", true, GmChatProc, 0, 0, NO_LAYER, 845, WHEN_ALWAYS},
    {15, u"DamageMonitor", false, DamageMonitorProc, 0, 0, 1, 51742, WHEN_ALWAYS},
    {78, u"District", false, UiCtlDistrictProc, 0x2000, 0x2000, NO_LAYER, 736, WHEN_DISTRICT},
    {79, u"DnStat", false, UiNetStatusProc, 0, 0, NO_LAYER, 57883, WHEN_ALWAYS},
    {16, u"StClock", false, UiClockProc, 0x800, 0x800, 10, 78872, WHEN_ALWAYS},
    {91, u"MissionStatus", false, UiPlacementContainerProc, 0, 0, 4, 59866, WHEN_ALWAYS},
    {108, u"NotifyText", false, UiFrameQueueProc, 0, 0, NO_LAYER, 51771, WHEN_ALWAYS, &kSharedQueue},
    {7, u"Perf", false, PerfProc, 0, 0, 9, NO_TITLE, WHEN_PERF},
    {114, u"SkillMonitor", true, SkillMonitorProc, 0, 0, 1, 746, WHEN_ALWAYS},
    {96, nullptr, false, GmMobileActionListProc, 0, 0, 8, NO_TITLE, WHEN_MOBILE},
    {94, nullptr, false, GmStartMenuButtonProc, 0, 0, 8, NO_TITLE, WHEN_MOBILE},
    {122, u"StartMenuBar", false, StartMenuBarProc, 0x20, 0x20, 8, 749, WHEN_DESKTOP},
    {123, u"Target", true, TargetProc, 0, 0x1000, NO_LAYER, 750, WHEN_ALWAYS},
};

// Judges a row by the session as it is now: observer or player, mobile or desktop HUD, and kind of
// map. The answers are used once, when the HUD is built, so a change in any of them shows after a
// rebuild. s_view.mobile must be set before the call.
bool HudWanted(HudWhen when) {
    const bool observer = Observer(), mobile = s_view.mobile;
    const bool outpost  = MissionCliGetMap() == MISSION_MAP_OUTPOST;
    switch (when) {
        case WHEN_OBSERVER: return observer;
        case WHEN_PLAY: return !observer;
        case WHEN_PLAY_MOBILE: return !observer && mobile;
        case WHEN_PLAY_DESKTOP: return !observer && !mobile;
        case WHEN_WEAPON_BAR:
            // Only a map that is both a game map and of chapter 5 loses the bar; an outpost of
            // chapter 5 keeps it.
            return !observer && !mobile && !(MissionCliGetMap() == MISSION_MAP_GAME && MissionCliIsMapChapter5());
        case WHEN_ALWAYS: return true;
        // A region of -1 stands for none known, and the district frame is then left out.
        case WHEN_DISTRICT: return outpost && MissionCliGetRegion() != -1 && !mobile;
        case WHEN_PERF: return ParamGetFlag(PARAM_PERF) != 0;
        case WHEN_MOBILE: return mobile;
        case WHEN_DESKTOP: return !mobile;
    }
    return false;
}

// Makes the wanted children in table order and gives each its optional layer and title. It must
// follow InitState, which clears showMask, because the trade button's hide bit is set at the end.
void CreateHud(FrameId frame) {
    const bool mobile = s_view.mobile;
    for (const HudRow& row : kHud) {
        if (!HudWanted(row.when))
            continue;
        // Without a name the form cannot place the child, which leaves these frames to
        // LayoutMobile.
        const char16_t* name  = row.desktopNameOnly && mobile ? nullptr : row.name;
        uint32_t        style = mobile ? row.mobileStyle : row.style;
        // In an outpost the skill bar gets one more style bit, 0x2000, than the 0xc000 of its row.
        if (row.code == 113 && MissionCliGetMap() == MISSION_MAP_OUTPOST)
            style = 0xe000;
        const FrameId child = FrameCreate(frame, style, row.code, row.proc, reinterpret_cast<uintptr_t>(row.createParam), name);
        if (row.layer != NO_LAYER)
            FrameSetLayer(child, row.layer);
        if (row.title != NO_TITLE)
            FrameSetTitle(child, TextEncodeString(row.title));
    }
    // The trade button waits for a trade partner.
    GmViewSetShowType(frame, 125, false, GMVIEW_SHOW_GAME_RULE);
}

// ---- HUD customisation -----------------------------------------------------------------------

struct CustomizeRow {
    // Ties a child code to the stored window record that places it. Flag bits 1 and 4 make
    // GmViewApplyHudCustomize show the child whatever the record says.
    uint32_t code, flags, windowPref;
};
const CustomizeRow kCustomizeDesktop[] = {
    {11, 1, 3},    {13, 0, 4},    {14, 0, 7},    {15, 0, 8},    {16, 0, 6},    {78, 0, 10},   {79, 0, 11},
    {77, 0, 12},   {85, 0, 31},   {90, 0, 15},   {91, 1, 16},   {103, 1, 21},  {104, 0, 0},   {105, 0, 1},
    {106, 0, 2},   {107, 0, 13},  {108, 0, 18},  {113, 0, 22},  {114, 0, 23},  {115, 0, 25},  {116, 0, 26},
    {122, 1, 28},  {120, 0, 30},  {121, 0, 32},  {123, 0, 33},  {125, 0, 36},  {126, 0, 37},  {124, 4, 35},
    {82, 2, 14},
};
// An observer has records of its own for the same children: chat (13) uses window 5 here and
// window 4 in play, so moving it in one role leaves the other alone.
const CustomizeRow kCustomizeObserver[] = {
    {13, 0, 5}, {15, 0, 9}, {91, 0, 17}, {97, 0, 19}, {99, 0, 20}, {114, 0, 24}, {116, 0, 27}, {122, 1, 29}, {123, 0, 34},
};

// The table follows the current role, so a row index is good only while the role stays the same.
const CustomizeRow* CustomizeTable(uint32_t* rows) {
    if (Observer()) {
        *rows = uint32_t(std::size(kCustomizeObserver));
        return kCustomizeObserver;
    }
    *rows = uint32_t(std::size(kCustomizeDesktop));
    return kCustomizeDesktop;
}

// ---- Building --------------------------------------------------------------------------------

void InitState() {
    // The camera is made once for the run, with the field of view the
    // preferences gave at start-up.
    static bool s_cameraMade;
    // A function static, so neither Rebuild nor Destroy brings GmCamInit back; later views only
    // reset the camera.
    if (!s_cameraMade) {
        GmCamInit();
        s_cameraMade = true;
    }
    const bool observer = Observer();
    // Clears the intro, world map and pointer bits along with the rest, so the bits set below have
    // to come after this line.
    s_view.state        = 0;
    for (uint8_t& b : s_view.showMask)
        b = 0;
    // The reset comes before the modes, which would otherwise be lost with it.
    GmCamReset();
    GmCamSetMode(GMCAM_MODE_OVERVIEW, observer);
    // Needs both an observer and preference flag 24; a player stays out of this mode whatever the
    // preference.
    GmCamSetMode(GMCAM_MODE_ACTION, observer && PrefGetFlag(24));
    GmCamSetMode(GMCAM_MODE_OUTPOST, MissionCliGetMap() == MISSION_MAP_OUTPOST);
    // Without the action view the server is told the observer watches freely.
    if (observer && !PrefGetFlag(24))
        CharCliSendObserveSelect(0);
    GmCamSetInvertY(PrefGetFlag(22) != 0);
    // Drops walking state left from the view before, then the double-tap preference is set on the
    // clean state.
    GmWalkShutdown();
    GmWalkSetDoubleTap(PrefGetFlag(66) != 0);
    // Bound after the resets, which forget them: the reports of the
    // controlled agent and player may have come before the view existed.
    GmCamSetAgent(CharCliAgentGetControlled());
    if (!observer)
        GmWalkSetPlayer(MissionCliGetPlayerId());
    SetBit(STATE_PREF23_OFF, !PrefGetFlag(23));
    SetBit(STATE_PREF21_OFF, !PrefGetFlag(21));
    SetBit(STATE_PICK_TO_MAP, MissionCliGetMap() == MISSION_MAP_GAME && (MissionCliGetMapFlags() & 0x20000));
}

void RegisterKeys(FrameId frame) {
    // Camera, map and escape keys serve both roles. Target look and the walking keys are added for
    // players alone.
    for (uint32_t key : {KEY_ESCAPE, KEY_FREE_LOOK, KEY_ZOOM_IN, KEY_ZOOM_OUT, KEY_WORLD_MAP, KEY_REVERSE_VIEW})
        FrameRegisterKey(frame, key, KEY_FLAGS);
    if (Observer())
        return;
    FrameRegisterKey(frame, KEY_TARGET_LOOK, KEY_FLAGS);
    GmWalkRegisterKeys(frame);
}

// The order matters: mobile is read by CreateHud, InitState clears the masks that CreateHud writes
// to, the form places the children by name, and the stored windows then override the form. Used
// for a new frame and, with flags 0, by Rebuild.
void Build(FrameId frame, uint32_t connectFlags) {
    s_view.frame  = frame;
    s_view.mobile = FeatureIsEnabled(FEATURE_MOBILE_HUD) != 0;
    // The party frame is made on request after the build. One found here would mean the old
    // children were not dropped first.
    ASSERTMSG(!FrameGetChild(frame, GMVIEW_CHILD_PARTY), "!FrameGetChild(frame, CONTROL_PARTY_MAIN)");
    InitState();
    CreateHud(frame);
    FrameApplyForm(frame, u"GmView");
    for (uint32_t row = 0, rows = GmViewCustomizeRowCount(); row < rows; ++row)
        GmViewApplyHudCustomize(frame, row);
    RegisterKeys(frame);
    for (uint32_t msg : kMessages)
        FrameRegisterMsg(frame, msg);
    for (uint32_t msg : {FRAME_MSG_RENDER_BEGIN, FRAME_MSG_UPDATE, FRAME_MSG_PREPARE, FRAME_MSG_GAMEPAD_CURSOR})
        FrameRegisterMsg(frame, msg);
    FrameSetMouseFlags(frame, 47, 0);
    FrameSetGamepadFlags(frame, FRAME_GAMEPAD_AXIS, 0);
    // Bit 0 starts the view in its intro: the HUD is hidden as for a cinematic and Render draws no
    // world. OnCinematic lifts the intro bit at the start of the cinematic and shows the HUD at
    // its end.
    if (connectFlags & 1) {
        SetBit(STATE_MAP_LABEL_PENDING | GMVIEW_STATE_INTRO, true);
        GmViewSetShowTypeAll(frame, GMVIEW_SHOW_CINEMATIC, false);
    }
}

// Drops the children and the bindings; the frame itself stays.
void TearDown(FrameId frame) {
    if (FrameGetRelative(frame, FRAME_REL_FIRST_CHILD, 0))
        FrameDestroyChildren(frame);
    GmWalkShutdown();
    GmCamReset();
}

// Makes the HUD anew for a changed session without replacing the frame. Keys are dropped first
// because Build registers the set that suits the new role.
void Rebuild(FrameId frame) {
    // Read before TearDown, which destroys the party frame with the other children.
    const bool partyOpen = GmViewIsPartyFrameOpen(frame);
    FrameUnregisterAllKeys(frame);
    TearDown(frame);
    // Flags of 0 keep the intro from starting a second time.
    Build(frame, 0);
    FrameInvalidateLayout(frame);
    if (partyOpen)
        GmViewShowPartyFrame(frame, true);
}

// Lets go of the walk, camera and models, announces the leave and clears what the next view would
// otherwise inherit, since s_view outlives the frame.
void Destroy(FrameId frame) {
    GmWalkShutdown();
    GmCamReset();
    FrameUnregisterMsg(frame, FRAME_MSG_RENDER_BEGIN);
    // The zero in word 0 sets this announcement apart from a leave from the menus, for which
    // OnUiMessage gives up the render message.
    const uintptr_t leave[2] = {0, 0};
    FrameBroadcastMsg(UI_MSG_GAME_LEAVE, reinterpret_cast<uintptr_t>(leave), 0);
    s_view.screen[0] = s_view.screen[1] = 0;
    s_view.eye = s_view.target = {};
    s_view.fov            = 0;
    s_view.frustumInvalid = false;
    // Before Clear, which would drop the handles still to be closed.
    ReleaseAgentModels();
    s_view.models.Clear();
    s_view.frame    = 0;
    s_view.standing     = false;
    s_view.cameraAtRest = false;
    s_view.propsLoaded  = false;
    s_view.stoodStill   = false;
    // NaN is equal to nothing, itself included, so the next view's first frame cannot pass for
    // standing still and its first resting place is logged wherever it is.
    s_view.lastEye = s_view.lastTarget = s_view.loggedEye = s_view.loggedTarget = Vec3{NAN, NAN, NAN};
}

// ---- Per frame -------------------------------------------------------------------------------

void Tick(FrameId frame, const FrameMsgRenderBegin* begin) {
    // The root's per-frame duties (downloads, text, the message queue's
    // flush interval) run once a pass: the view owns them while it lives.
    UiRootRenderTick(begin);
    // A missing record counts as no time passed, so the camera is still asked for its view.
    const float dt = begin ? begin->smoothed : 0.0f;
    GmCamUpdate(dt, &s_view.eye, &s_view.target, &s_view.fov);
    // Until the camera has an agent to follow it gives no view: nothing to apply.
    if (s_view.fov == 0.0f)
        return;
    // The view and projection are set before the agent view is told where the camera stands.
    ApplyCamera(frame);
    AvSetCamera(s_view.eye, s_view.target);
    PersonUpdate(dt);
}

// The two times serve different clients: times[0] steps the walk, the agent view and the attack
// meter, times[1] the mission client. Without the array all of them get 0.
void Update(const float* times) {
    const float dt = times ? times[0] : 0.0f;
    if (!Observer())
        GmWalkUpdate(dt);
    AvUpdate(dt);
    MissionCliUpdate(times ? times[1] : 0.0f);
    // Counts down in seconds and stops at 0.
    s_view.attackMeter = std::max(0.0f, s_view.attackMeter - dt);
}

// Gathers what Render will draw. The agent view fills the list first and the map adds to it, so
// the references owned by this view are the leading entries and agentModels can mark where they
// end.
void Prepare(float dt) {
    // Gives back last frame's references before the list is emptied for this one.
    ReleaseAgentModels();
    s_view.models.SetCount(0);
    ModelTick(dt);
    // Without a map or a camera the list stays empty, so Render draws no models; the post-process
    // bit is cleared so that it does not outlive its frame.
    if (!MapIsCreated() || s_view.fov == 0.0f) {
        SetBit(GMVIEW_STATE_POST_PROCESS, false);
        return;
    }
    static const Vec3 kUp{0, 0, -1};
    Vec3 direction{};
    // Fills in direction, which the model view on the next line needs.
    MapSetView(dt, s_view.eye, s_view.target, kUp, &direction);
    ModelSetView(s_view.eye.x, s_view.eye.y, s_view.eye.z, direction.x, direction.y, direction.z);
    uint32_t first = 0, count = 0;
    AvRender(dt, &s_view.models, &first, &count);
    // Has to be taken between the two render calls: models the map adds later are lent, and
    // counting them would close handles this view does not own.
    s_view.agentModels = s_view.models.Count();
    ModelPushView();
    const bool picked = s_view.state & STATE_PICK_TO_MAP;
    // Passes the range first to first + count of the agent view's models, and only with
    // STATE_PICK_TO_MAP. With a count of 0 the pointer is null.
    MapRenderReflection(dt, picked ? count : 0, picked && count ? s_view.models.Ptr() + first : nullptr);
    bool clear = false;
    MapRender(dt, &s_view.models, nullptr, &clear, &s_view.clearColor);
    ModelPopView();
    // Remembers for Render whether the map asked for the clear colour it returned.
    SetBit(GMVIEW_STATE_POST_PROCESS, clear);
    if (HGrDevice device = FrameGetDevice())
        GrDeviceFlush(device);
}

// What a picture taken now is drawn from: a road whose picture stands
// apart tells by these which of the view's parts stood elsewhere.
bool SameVec(const Vec3& a, const Vec3& b) {
    // Exact comparison on purpose: any change at all counts as movement, and a NaN coordinate
    // makes the answer false.
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

void LogViewStoodStill() {
    const GmCamRig* rig  = GmCamGetRig();
    Vec2            face = {};
    const uint32_t  self = AvGetControlledAgent();
    // Without a controlled agent, or a facing for it, the log shows NaN instead of an angle. A
    // facing of (0, 1) logs about 1.57080.
    const bool      shown = self && AvGetFacing(self, &face);
    LogMsg(LOG_DEBUG,
           "The view stood still: eye %.3f %.3f %.3f, target %.3f %.3f %.3f, yaw %.5f, pitch %.5f, distance %.3f, "
           "fov %.4f, the character shown facing %.5f",
           double(s_view.eye.x), double(s_view.eye.y), double(s_view.eye.z), double(s_view.target.x),
           double(s_view.target.y), double(s_view.target.z), double(rig->yaw), double(rig->pitch),
           double(rig->distance), double(s_view.fov), shown ? double(std::atan2(face.y, face.x)) : double(NAN));
}

// Draws the models of the last Prepare, then reports progress through milestones. Both early
// returns skip the milestones too, so none is said while the world is hidden.
void Render(FrameId frame) {
    const FrameId map      = WorldMap(frame);
    // The bit is set when the map has finished opening, so the world is still drawn beneath a map
    // that is fading in or out.
    const bool    mapCover = (s_view.state & GMVIEW_STATE_WORLD_MAP) && map && FrameIsShown(map);
    if (mapCover || (s_view.state & GMVIEW_STATE_INTRO))
        return;
    if (s_view.models.Count())
        PostProcRender(s_view.models, nullptr, (s_view.state & GMVIEW_STATE_POST_PROCESS) != 0, s_view.clearColor);
    // Said once per view; Destroy clears the flag. The later milestones in this function wait for
    // it.
    if (!s_view.standing && AvControlledIsDrawn()) {
        s_view.standing = true;
        LogMilestone("Standing in the world");
        // Where the picture of that frame was taken from, for a road whose
        // standing picture shows something else.
        // (Heights grow downward: an eye below the ground has the larger z.)
        const float ground = MapGetGroundAltitude({s_view.eye.x, s_view.eye.y});
        LogMsg(LOG_DEBUG,
               "The standing frame's camera: eye %.1f %.1f %.1f (the ground under it at %.1f), target %.1f %.1f %.1f, "
               "fov %.3f",
               double(s_view.eye.x), double(s_view.eye.y), double(s_view.eye.z), double(ground),
               double(s_view.target.x), double(s_view.target.y), double(s_view.target.z), double(s_view.fov));
    }
    // Each time the game camera's glide ends once the character stands (on
    // entering, its eye starts level behind the head and rises to its
    // pitch): what the view shows then no longer moves, however slowly the
    // frames came. And each time it starts again, so that the last of the
    // two says whether the view moves now.
    const bool atRest = s_view.standing && GmCamRigAtRest(GmCamGetRig());
    // Speaks on a change of state alone, so a camera that keeps resting does not repeat itself.
    if (atRest && !s_view.cameraAtRest)
        LogMilestone("game camera at rest");
    else if (!atRest && s_view.cameraAtRest)
        LogMilestone("game camera moving");
    s_view.cameraAtRest = atRest;
    // Slow frames bring the rig to rest in each one, so its milestone says
    // nothing of where a view stopped: that is said each time the view
    // stands still for a frame somewhere new.
    if (s_view.standing && SameVec(s_view.eye, s_view.lastEye) && SameVec(s_view.target, s_view.lastTarget) &&
        !(SameVec(s_view.eye, s_view.loggedEye) && SameVec(s_view.target, s_view.loggedTarget))) {
        // Remembering the logged pair keeps a view that goes on standing there silent, until it
        // stops somewhere else.
        s_view.loggedEye    = s_view.eye;
        s_view.loggedTarget = s_view.target;
        LogViewStoodStill();
    }
    // Stored after the comparison above, which needs the values of the frame before.
    s_view.lastEye    = s_view.eye;
    s_view.lastTarget = s_view.target;
    // Each time the controlled character stands still somewhere new: its own
    // walk runs on the agents' clock, so the server's agent at rest says
    // nothing of when this view shows it arrived. Said after the camera's
    // milestone of the same frame, so a reader of this one has that too.
    const AgentId self = s_view.standing ? CharCliAgentGetControlled() : 0;
    if (self && AgentIsValid(self)) {
        Vec2 velocity{}, at{};
        AgentGetVelocity(&velocity, self);
        AgentGetPosition(&at, self);
        const bool still = velocity.x == 0.0f && velocity.y == 0.0f;
        // Needs a velocity of exactly zero. A character that stops at (10, 20) is reported once;
        // walking on and stopping at (10, 25) is reported again.
        if (still && (!s_view.stoodStill || at.x != s_view.stillAt.x || at.y != s_view.stillAt.y)) {
            s_view.stoodStill = true;
            s_view.stillAt    = at;
            LogMilestone("character at rest");
        }
    }
    // The props load on their own once seen: a far one can still be missing
    // from the picture when the camera has come to rest.
    if (atRest && !s_view.propsLoaded && MapIsCreated() && MapPropsInViewLoaded()) {
        s_view.propsLoaded = true;
        LogMilestone("props in view loaded");
    }
}

// ---- Timers ----------------------------------------------------------------------------------

void OnTimer(FrameId frame, uint32_t code) {
    // Ends the timer before anything else, so each code fires once per start, including on the
    // early returns.
    FrameKillTimer(frame, code);
    // A rebuild (a server map change) destroys the child the timer was for:
    // the timer ends quietly.
    if (code == GMVIEW_TIMER_ERROR_FADE) {
        const FrameId error = FrameGetChild(frame, GMVIEW_CHILD_TXT_ERROR);
        if (!error || FrameIsDestroying(error)) {
            LogMsg(LOG_DEBUG, "The error line went before its fade");
            return;
        }
        // Fades for 1.5 seconds and destroys the line at the end, which frees its child code for
        // the next error.
        FrameFadeOpacity(error, 1, 0, 1.5f, FRAME_FADE_DESTROY);
        return;
    }
    if (code == GMVIEW_TIMER_WORLD_MAP) {
        const FrameId map = WorldMap(frame);
        if (!map) {
            LogMsg(LOG_DEBUG, "The world map went before it opened");
            return;
        }
        // The fade has run its full time by now, so the HUD can be hidden under the map.
        FrameSetUserValue(map, GMVIEW_MAP_OPEN);
        SetBit(GMVIEW_STATE_WORLD_MAP, true);
        GmViewSetShowTypeAll(frame, GMVIEW_SHOW_WORLD_MAP, false);
    }
}

// ---- Cinematics ------------------------------------------------------------------------------

void OnCinematic(FrameId frame, bool start) {
    if (start) {
        SetBit(GMVIEW_STATE_INTRO, false);
        // The score summary stands 100 units higher during the intro, so clearing the intro bit
        // calls for a new layout.
        FrameInvalidateLayout(frame);
        GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
        GmWalkCancelAutoRun();
        GmCamSetRotateRate({0, 0});
        GmWalkSetStick({0, 0});
        GmViewSetShowTypeAll(frame, GMVIEW_SHOW_CINEMATIC, false);
        AvDisableSelection();
        return;
    }
    GmCamSetMode(GMCAM_MODE_CINEMATIC, 0);
    // Clears the cinematic's hide bit alone; a child hidden by the user or the world map stays
    // hidden.
    GmViewSetShowTypeAll(frame, GMVIEW_SHOW_CINEMATIC, true);
    AvEnableSelection();
    SetBit(STATE_MAP_LABEL_PENDING, false);
}

// ---- Keys --------------------------------------------------------------------------------------

bool OnKeyDown(FrameId frame, uint32_t action) {
    if (CinematicRunning())
        return true;
    if (action == KEY_WORLD_MAP) {
        GmViewToggleWorldMap(frame);
        return true;
    }
    // An open map takes all keys from the world; escape and the map key close it.
    if (s_view.state & GMVIEW_STATE_WORLD_MAP) {
        if (action == KEY_ESCAPE)
            GmViewToggleWorldMap(frame);
        return true;
    }
    // The walk is asked before the camera, so an action it handles does not reach the switch
    // below. Observers and the fly mode skip it.
    if (!Observer() && !GmCamGetMode(GMCAM_MODE_FLY)) {
        bool handled = false;
        GmWalkKeyDown(action, &handled);
        if (handled)
            return true;
    }
    switch (action) {
        case KEY_REVERSE_VIEW:
            GmCamSetReverseView(true);
            return true;
        case KEY_FREE_LOOK:
            GmCamSetFreeLook(true);
            return true;
        case KEY_ZOOM_IN:
            GmCamZoom(1.0f);
            return true;
        case KEY_ZOOM_OUT:
            GmCamZoom(-1.0f);
            return true;
        case KEY_ESCAPE:
            // A fully open map was dealt with above, so this closes one that is still fading in.
            // Escape counts as taken even when there is no map.
            if (WorldMapOpenOrOpening(frame))
                CloseWorldMap(frame);
            return true;
        default:
            return false;
    }
}

// Not held back by a cinematic or the map, unlike the press: a key released during either must
// still end its reverse view or free look.
void OnKeyUp(uint32_t action) {
    if (action == KEY_REVERSE_VIEW)
        GmCamSetReverseView(false);
    else if (action == KEY_FREE_LOOK)
        GmCamSetFreeLook(false);
    if (!Observer()) {
        bool handled = false;
        GmWalkKeyUp(action, &handled);
    }
}

// ---- Pointer ---------------------------------------------------------------------------------

bool PointerBlocked() {
    // An opening or closing map does not block, since the bit is set only while the map is fully
    // open.
    return (s_view.state & GMVIEW_STATE_WORLD_MAP) || CinematicRunning();
}

// A click on an agent announces a selection; a click on the ground starts a walk, if the role,
// preference flag 23 and the mission allow it.
void WorldClick(const Vec2& point, uint32_t clickFlags) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    // Comes before the flag test, so even a click that does nothing else takes the keyboard away
    // from a text field.
    FrameSetKeyFocus(0);
    if (clickFlags & 2)
        return;
    const bool    observer = Observer();
    // An answer of 0 means no agent was hit, and the click counts as one on the ground.
    const AgentId agent    = AvPick(observer ? PICK_MASK_OBSERVER : PICK_MASK, point);
    LogMsg(LOG_DEBUG, "World click at %.3f %.3f: %s %u", point.x, point.y, agent ? "agent" : "the ground", agent);
    if (agent) {
        // Word 0 is 3 when bit 0 of the click flags is set and 2 otherwise; word 1 is the agent.
        // The array lives on the stack, so a receiver must not keep the pointer.
        const uintptr_t select[3] = {uintptr_t(clickFlags & 1 ? 3 : 2), agent, 0};
        FrameBroadcastMsg(UI_MSG_GAME_SELECT, reinterpret_cast<uintptr_t>(select), 0);
        return;
    }
    if (observer || (s_view.state & STATE_PREF23_OFF) || MissionCliGetMissionId() == MISSION_NO_CLICK_MOVE)
        return;
    GmCamMarkMoveAction();
    GmWalkMousePress(point);
}

// Left clicks into the world, right or middle turns the camera. The walk is told the held buttons
// last, after the press itself has been handled.
void OnMouseDown(const FrameMouseMsg& m) {
    if (PointerBlocked())
        return;
    const bool observer = Observer();
    // The view's content coordinates (-1..1) are the projection's: picks and
    // the ground ray unproject them as they are.
    const Vec2 point{m.x, m.y};
    if (m.button == BUTTON_LEFT) {
        // Equal to HELD_LEFT means no other button is down. With right held as well the state is 1
        // + 4 = 5, and the press begins a walking hold instead of a click.
        if (m.buttonState == HELD_LEFT)
            WorldClick(point, m.flags);
        else if (!observer)
            GmWalkMouseHoldBegin();
    } else if ((m.button == BUTTON_RIGHT && !(m.buttonState & HELD_MIDDLE)) ||
               (m.button == BUTTON_MIDDLE && !(m.buttonState & HELD_RIGHT))) {
        // Reached for the first of the two turning buttons: if the other is already held, the look
        // under way is not begun again.
        GmCamSetMode(GMCAM_MODE_INPUT, 1);
        // The camera turns by the pointer's relative motion while held.
        FrameBeginMouseLook(m.button);
    }
    if (!observer)
        GmWalkSetMouseButtons(m.buttonState, true);
}

// Runs even during a cinematic or with the map open, so a drag begun before either does not leave
// the camera in its input mode.
void OnMouseUp(const FrameMouseMsg& m) {
    const bool observer = Observer();
    if (m.button == BUTTON_RIGHT || m.button == BUTTON_MIDDLE) {
        GmCamSetMode(GMCAM_MODE_INPUT, 0);
        // The pointer's place is its own again (the relative motion ended
        // when the release was read): what a driver waits for to click.
        LogMilestone("camera drag ended");
    }
    else if (m.button == BUTTON_LEFT && !observer)
        GmWalkMouseRelease();
    if (!observer)
        GmWalkSetMouseButtons(m.buttonState, false);
}

// Takes moves without asking PointerBlocked, so the pointer state stays current during a cinematic
// or over the map.
void OnMouseMove(FrameId frame, const FrameMouseMsg& m) {
    const Vec2 point{m.x, m.y};
    if (point.x != s_view.pointer.x || point.y != s_view.pointer.y) {
        s_view.pointer = point;
        SetBit(GMVIEW_STATE_POINTER_MOVED, true);
    }
    // True when the pointer is over the view itself and not over one of its children.
    SetBit(GMVIEW_STATE_OVER_VIEW, FrameGetMouseFocus() == frame);
    SetBit(GMVIEW_STATE_HOVER_REDUCED, false);
    if (!Observer())
        GmWalkMouseMove(point);
}

void OnMouseWheel(const FrameMouseMsg& m) {
    if (PointerBlocked())
        return;
    float delta = 0;
    static_assert(sizeof(delta) == sizeof(m.button));
    // For a wheel message the button field carries the bits of a float, so they are copied out
    // instead of converted as a number.
    std::memcpy(&delta, &m.button, sizeof(delta));
    // Less than a full notch is ignored and more is scaled: 240 zooms by 2, -120 by -1 and 60 not
    // at all.
    if (std::fabs(delta) >= WHEEL_NOTCH)
        GmCamZoom(delta / WHEEL_NOTCH);
}

// ---- Gamepad sticks ----------------------------------------------------------------------------

constexpr uint32_t STICK_MOVE = 1, STICK_CAMERA = 2;

// True means the stick was used, which GmViewProc reports through lparam. A cinematic takes the
// input without acting on it; an observer's move stick is left unused.
bool OnStick(const FrameGamepadAxisMsg& m) {
    if (CinematicRunning())
        return true;
    const Vec2 v{m.x, m.y};
    if (m.binding == STICK_CAMERA) {
        GmCamSetRotateRate(v);
        return true;
    }
    if (m.binding == STICK_MOVE && !Observer()) {
        GmWalkSetStick(v);
        return true;
    }
    return false;
}

// ---- Camera shakes ------------------------------------------------------------------------------

constexpr float SHAKE_FALLOFF = 0.0032f;  // amplitude lost a unit of distance

// Takes the low 32 bits of the word as a float's bit pattern, without converting the number.
float FloatOf(uintptr_t word) {
    float f;
    const uint32_t bits = uint32_t(word);
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// A shake from a place in the world, weaker with the controlled character's
// distance from it; none once it has faded to nothing.
void ShakeFrom(float amplitude, float seconds, const Vec3& origin, bool planar) {
    const AgentId controlled = CharCliAgentGetControlled();
    Vec3          at{};
    // Without a controlled character in the agent view there is no distance to measure, so no
    // shake.
    if (!controlled || !AvValidate(controlled) || !AvGetPosition(controlled, &at))
        return;
    const float dx = at.x - origin.x, dy = at.y - origin.y, dz = planar ? 0.0f : at.z - origin.z;
    // At 100 units an amplitude of 1 becomes 1 - 0.32 = 0.68; at 312.5 units it reaches 0.
    const float value = amplitude - SHAKE_FALLOFF * std::sqrt(dx * dx + dy * dy + dz * dz);
    if (value > 0.0f)
        GmCamShake(value, seconds);
}

// The four shakes share their first two words, amplitude and seconds. What follows depends on the
// message: a third float, an agent, or a point.
void OnShake(uint32_t msg, uintptr_t p) {
    if (!p)
        return;
    const float a = FloatOf(Word(p, 0)), b = FloatOf(Word(p, 1));
    switch (msg) {
        case MSG_SHAKE:
            GmCamShake(a, b);
            return;
        case MSG_SHAKE_SMOOTH:
            GmCamShakeSmooth(a, b, FloatOf(Word(p, 2)));
            return;
        case MSG_SHAKE_AGENT: {
            const AgentId agent = AgentId(Word(p, 2));
            Vec3          origin{};
            // An agent that is gone from the agent view gives no shake, since its place is
            // unknown.
            if (agent && AvValidate(agent) && AvGetPosition(agent, &origin))
                ShakeFrom(a, b, origin, false);
            return;
        }
        case MSG_SHAKE_POINT:
            // The message carries x and y alone, so the height is left out of the distance.
            ShakeFrom(a, b, {FloatOf(Word(p, 2)), FloatOf(Word(p, 3)), 0.0f}, true);
            return;
        default:
            return;
    }
}

// ---- UI messages -------------------------------------------------------------------------------

int32_t OnUiMessage(FrameId frame, uint32_t msg, uintptr_t p) {
    switch (msg) {
        case MSG_AGENT_REMOVED:
            GmCamOnAgentRemoved(AgentId(p));
            return 0;
        case MSG_CONTROLLED:
            GmWalkSetPlayer(PlayerId(p));
            return 0;
        case MSG_CAMERA_AGENT:
            GmCamSetAgent(AgentId(p));
            return 0;
        case MSG_TARGET_CHANGED:
            GmWalkSuspend();
            return 0;
        case MSG_CAMERA_QUERY:
            if (auto* q = reinterpret_cast<CineCameraQuery*>(p)) {
                float fov = 0;
                // Writes position and look-at straight into the asker's record. The field of view
                // has no place there and is dropped.
                GmCamQueryView(&q->position, &q->lookAt, &fov);
            }
            return 0;
        case MSG_FOLLOW_MARKER:
            GmCamSetMarker(uint32_t(Word(p, 0)));
            return 0;
        case MSG_CINEMATIC_START:
        case MSG_CINEMATIC_END:
            OnCinematic(frame, msg == MSG_CINEMATIC_START);
            return 0;
        case MSG_EFFECT_ADDED:
            // Only the controlled character's effects move the camera.
            if (const auto* e = reinterpret_cast<const CharUiBuffEntry*>(p);
                e && e->entry && e->agentId && AgentId(e->agentId) == CharCliAgentGetControlled()) {
                const auto* target = reinterpret_cast<const BuffTarget*>(e->entry);
                // Copies the three values the camera needs, so the message's record is not kept.
                GmCamAddEffect({target->skill, target->value, target->buffId});
            }
            return 0;
        case MSG_EFFECT_REMOVED:
            GmCamRemoveEffect(uint32_t(p));
            return 0;
        case MSG_SHAKE:
        case MSG_SHAKE_SMOOTH:
        case MSG_SHAKE_AGENT:
        case MSG_SHAKE_POINT:
            OnShake(msg, p);
            return 0;
        case MSG_REBUILD:
            // Other values in word 0 are answered without a rebuild.
            if (Word(p, 0) == 3)
                Rebuild(frame);
            return 0;
        case MSG_NOTICE_ON:
            GmCamSetMode(GMCAM_MODE_ORBIT, 1);
            return 0;
        case MSG_NOTICE_OFF:
            GmCamSetMode(GMCAM_MODE_ORBIT, 0);
            // Auto-run is cancelled so that the character does not walk off when the orbit mode
            // ends.
            GmWalkCancelAutoRun();
            return 0;
        case UI_MSG_GAME_LEAVE:
            // Leaving from the menus: the root takes its render tick back.
            if (Word(p, 0))
                FrameUnregisterMsg(frame, FRAME_MSG_RENDER_BEGIN);
            // Answers -1 so that the default handling still sees the leave.
            return -1;
        default:
            return -1;
    }
}

// ---- Layout ----------------------------------------------------------------------------------

constexpr uint32_t CHILD_SCORE_SUMMARY  = 112;
constexpr float    EFFECT_ICON_SIZE     = 52.0f;
constexpr float    SCORE_SUMMARY_BOTTOM = 95.0f;
constexpr float    INTRO_ROOM           = 100.0f;

using MP = FrameMarginsParams;

// Places the child in the margins when it exists; false when it does not.
bool Place(FrameId view, uint32_t code, uint32_t flags, FrameRect* margins, uint32_t mask = 0, float width = 0,
           float height = 0, MP* out = nullptr) {
    // The flags say where in the margins the child goes, the mask which of width and height are
    // fixed. When the child is missing, out keeps what the caller put there, so callers start it
    // empty or test the result.
    const FrameId child = FrameGetChild(view, code);
    if (!child)
        return false;
    MP params{mask, width, height, 0, 0, 0, 0};
    FramePlaceInMargins(child, flags, margins, &params);
    if (out)
        *out = params;
    return true;
}

// A missing child is passed over, so the layout can name children that this session did not
// create.
void SetRect(FrameId view, uint32_t code, float x, float y, float width, float height) {
    if (const FrameId child = FrameGetChild(view, code))
        FrameSetRect(child, {x, y}, {width, height});
}

void LayoutScoreSummary(FrameId view, float W) {
    const FrameId summary = FrameGetChild(view, CHILD_SCORE_SUMMARY);
    if (!summary)
        return;
    const float     width    = 0.4f * W;
    // The height is measured for the width chosen above, since the summary's content decides how
    // tall it becomes.
    const FrameSize measured = FrameMeasure(summary, {width, 0});
    const float     bottom   = SCORE_SUMMARY_BOTTOM + ((s_view.state & GMVIEW_STATE_INTRO) ? INTRO_ROOM : 0.0f);
    // Centred on the width: at W = 1000 the summary is 400 wide and starts at 300. Its bottom is
    // at 95, or 195 during the intro.
    FrameSetRect(summary, {(W - width) * 0.5f, bottom}, {width, measured.height});
}

// The touch HUD: the frames' rectangles follow the screen's proportions.
// Margins are {left, bottom, right, top} with y up: the status column
// stacks upward from the bottom centre, the compass column hangs from the
// top left.
void LayoutMobile(FrameId view, float W, float H) {
    // The common margin, 15 units on a screen 1024 wide.
    const float m = W * 0.0146484375f;
    const float v = 0.22f * W;

    SetRect(view, 84, 0, 0, 0.3f * W, H);
    // The swipe zone begins where the joystick region ends, at 30% of the width, and leaves the
    // lowest fifth of the screen free.
    SetRect(view, 12, 0.3f * W, 0.2f * H, 0.7f * W, 0.8f * H);
    SetRect(view, 103, 0.5f * W + 38.4f, 0.5f * H - 96, 192, 128);

    // The edges of the status column, which is 22% of the width: at W = 1000 it runs from 390 to
    // 610.
    const float L = (W - v) * 0.5f, R = (W + v) * 0.5f;
    FrameRect   c{L, 4, R, H - m};
    SetRect(view, 85, L + 5, 4, v - 10, 20);
    // The bar above is 20 high, so a step of 25 leaves a gap of 5 before the next row.
    FrameShrinkMargins(25, FRAME_MARGIN_BOTTOM, &c);
    // Health takes the left half and energy the right, meeting in the middle: at W = 1000 they
    // cover 395 to 500 and 500 to 605.
    SetRect(view, 121, L + 5, c.bottom, v * 0.5f - 5, 20);
    SetRect(view, 120, L + v * 0.5f, c.bottom, v * 0.5f - 5, 20);
    FrameShrinkMargins(25, FRAME_MARGIN_BOTTOM, &c);
    Place(view, 123, 0x121, &c, MP::INPUT_HEIGHT_FIXED, 0, 32);
    FrameShrinkMargins(5, FRAME_MARGIN_BOTTOM, &c);
    Place(view, 114, 0x121, &c, MP::INPUT_HEIGHT_FIXED, 0, 40);
    FrameShrinkMargins(5, FRAME_MARGIN_BOTTOM, &c);
    // Room for two rows of effect icons with 4 units to spare, 108 in all.
    Place(view, 115, 0x121, &c, MP::INPUT_HEIGHT_FIXED, 0, 2 * EFFECT_ICON_SIZE + 4);

    // The action cluster's grid: 12 columns by 10 rows.
    const float clusterWidth = std::min(1.2f * (0.45f * H - m), (W - m) - (R + m));
    // One grid cell. The cluster is limited by 45% of the height or by the room right of the
    // status column, whichever is smaller. At 1000 by 500 the height decides: the width is about
    // 252 and z about 21.
    const float z            = clusterWidth / 1.2f / 10;
    FrameRect   a{R + m, m, W - m, H - m};
    Place(view, 93, 0x109, &a, MP::INPUT_WIDTH_FIXED | MP::INPUT_HEIGHT_FIXED, 12 * z, 10 * z);

    // Where the effects row must end; without a party frame that is the right margin.
    float partyLeft = W - m;
    if (FrameGetChild(view, GMVIEW_CHILD_PARTY)) {
        FrameShrinkMargins(m, FRAME_MARGIN_BOTTOM, &a);
        FrameShrinkMargins(0.5f * z, FRAME_MARGIN_RIGHT, &a);
        MP placed{};
        // Eight cells wide with the height left open. The left edge it was given comes back in
        // placed.
        Place(view, GMVIEW_CHILD_PARTY, 0x48, &a, MP::INPUT_WIDTH_FIXED, 8 * z, 0, &placed);
        partyLeft = placed.resultX;
    }

    FrameRect b{m, m, L - m, H - m};
    Place(view, 13, 5, &b, MP::INPUT_WIDTH_FIXED | MP::INPUT_HEIGHT_FIXED, L - 2 * m, 256);
    FrameShrinkMargins(4 * z, FRAME_MARGIN_LEFT, &b);
    Place(view, 95, 0x105, &b, MP::INPUT_WIDTH_FIXED | MP::INPUT_HEIGHT_FIXED, 10 * z, 2.5f * z);

    // The left column spans the screen's height: a column of no height put
    // the compass, the mission progress and the task tracker on one line.
    FrameRect d{m, m, L - m, H - m};
    FrameShrinkMargins(18, FRAME_MARGIN_TOP, &d);
    // Without a compass the action list starts from the column's left edge.
    float compassRight = d.left;
    MP    compass{};
    if (Place(view, 14, 0x114, &d, MP::INPUT_HEIGHT_FIXED, 0, 0.325f * H, &compass))
        compassRight = compass.resultX + compass.resultWidth;
    FrameShrinkMargins(m, FRAME_MARGIN_TOP, &d);
    Place(view, 90, 0x130, &d, MP::INPUT_HEIGHT_FIXED, 0, 48);
    FrameShrinkMargins(m, FRAME_MARGIN_TOP, &d);
    Place(view, 124, 0x60, &d);

    SetRect(view, 96, compassRight + 24, H - m - 48, 0, 48);
    SetRect(view, 94, 0, H - 72, 72, 72);
    // A band 51.2 high below the top margin. The max keeps its right edge from passing the left
    // one when the party frame reaches far across.
    FrameRect e{m, H - m - 71.2f, std::max(m, partyLeft - 20), H - m - 20};
    FrameShrinkMargins(0.25f * H, FRAME_MARGIN_LEFT, &e);
    Place(view, 77, 0x30, &e);
}

// Runs when the view's rectangle is applied: the summary, then the touch layout, then the form
// that suits the display mode.
void OnLayout(FrameId view, const FrameMsgRectApply* apply) {
    if (!apply)
        return;
    const float W = apply->contentWidth, H = apply->contentHeight;
    LayoutScoreSummary(view, W);
    // A view of no size is skipped, since the touch layout derives its measures from both sides.
    if (s_view.mobile && W > 0 && H > 0)
        LayoutMobile(view, W, H);
    const HGrDevice device = FrameGetDevice();
    // Without a device the windowed form is used.
    FrameApplyForm(view, device && GrDeviceGetMode(device) == GR_MODE_FULLSCREEN ? u"GmView-FullScreen"
                                                                                  : u"GmView-Windowed");
    s_view.screen[0] = W;
    s_view.screen[1] = H;
}

}  // namespace

// The view's window procedure. Cases that return have dealt with the message; those that break,
// creation and layout among them, also let FrameDefProc do its part.
int32_t GmViewProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->style |= FRAME_STYLE_CLIP;
            break;
        case FRAME_MSG_CREATE:
            // Bit 0 of the creation value asks Build for the intro.
            Build(frame, uint32_t(CtlCreateParam(wparam)));
            break;
        case FRAME_MSG_DESTROY:
            Destroy(frame);
            break;
        case FRAME_MSG_GAMEPAD_CURSOR:
            // The sticks now steer the cursor: the world lets go of them.
            if (wparam && !CinematicRunning() && !Observer()) {
                GmCamSetRotateRate({0, 0});
                GmWalkSetStick({0, 0});
            }
            break;
        case FRAME_MSG_GAMEPAD_AXIS:
            // lparam is where the sender learns that the stick was used; it may be null, and the
            // stick is handled all the same.
            if (OnStick(*reinterpret_cast<const FrameGamepadAxisMsg*>(wparam)) && lparam)
                *reinterpret_cast<uint32_t*>(lparam) = 1;
            return 0;
        case FRAME_MSG_KEY_DOWN:
            if (OnKeyDown(frame, reinterpret_cast<const uint32_t*>(wparam)[0]))
                return 1;
            break;
        case FRAME_MSG_KEY_UP:
            OnKeyUp(reinterpret_cast<const uint32_t*>(wparam)[0]);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            OnMouseDown(*reinterpret_cast<const FrameMouseMsg*>(wparam));
            return 0;
        case FRAME_MSG_MOUSE_UP:
            OnMouseUp(*reinterpret_cast<const FrameMouseMsg*>(wparam));
            return 0;
        case FRAME_MSG_MOUSE_MOVE:
            OnMouseMove(frame, *reinterpret_cast<const FrameMouseMsg*>(wparam));
            return 0;
        case FRAME_MSG_MOUSE_DELTA: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            // Here x and y are the pointer's relative motion, not a place, so they go to the
            // camera as they are.
            GmCamInput(m.buttonState, {m.x, m.y});
            return 0;
        }
        case FRAME_MSG_MOUSE_WHEEL:
            OnMouseWheel(*reinterpret_cast<const FrameMouseMsg*>(wparam));
            return 0;
        case FRAME_MSG_RENDER_3D:
            Render(frame);
            return 0;
        case FRAME_MSG_RECT_APPLY:
            OnLayout(frame, reinterpret_cast<const FrameMsgRectApply*>(wparam));
            break;
        case FRAME_MSG_TIMER:
            OnTimer(frame, reinterpret_cast<const FrameMsgTimer*>(wparam)->code);
            return 0;
        case FRAME_MSG_RENDER_BEGIN:
            Tick(frame, reinterpret_cast<const FrameMsgRenderBegin*>(wparam));
            return 0;
        case FRAME_MSG_UPDATE:
            Update(reinterpret_cast<const float*>(wparam));
            return 0;
        case FRAME_MSG_PREPARE:
            // A missing time pointer counts as no time passed.
            Prepare(wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f);
            return 0;
        case FRAME_MSG_CURSOR:
            if (!wparam)
                SetBit(GMVIEW_STATE_POINTER_MOVED, true);
            break;
        default:
            // UI messages start at 0x10000000; lower numbers without a case above go to the
            // default.
            if (hdr->msgId >= 0x10000000) {
                const int32_t answer = OnUiMessage(frame, hdr->msgId, wparam);
                if (answer >= 0)
                    return answer;
            }
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- Party frame -------------------------------------------------------------------------------

namespace {

constexpr uint32_t PARTY_WINDOW_PREF   = 75;
constexpr uint32_t PARTY_STYLE         = 32;
constexpr uint32_t PARTY_GAMEPAD_FLAGS = 64;

// Places a child by its stored window record and returns that record, so that the caller can also
// read whether it is to be shown.
PrefWindow PlaceByWindowPref(FrameId child, uint32_t windowPref) {
    PrefWindow pref{};
    PrefGetWindow(windowPref, &pref);
    // The stored record's anchor bits 1..6: form, left, top, right, bottom, keep.
    static const uint32_t kAnchor[7] = {0, FRAME_ANCHOR_FORM, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_TOP, FRAME_ANCHOR_RIGHT,
                                        FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_KEEP};
    uint32_t anchors = 0;
    // For example, flags with bits 1 and 4 set give FRAME_ANCHOR_FORM | FRAME_ANCHOR_RIGHT. Bit 0
    // is not an anchor, so the loop starts at 1.
    for (uint32_t bit = 1; bit <= 6; ++bit)
        if (pref.flags & (1u << bit))
            anchors |= kAnchor[bit];
    // The stored fields go in as f1, f4, f3, f2. This order is not the numeric one and must be
    // kept.
    const FramePosition position{anchors, pref.f1, pref.f4, pref.f3, pref.f2};
    FrameSetPosition(child, &position);
    return pref;
}

// A frame on its way out counts as closed, so the party frame can be opened again at once.
FrameId PartyFrame(FrameId view) {
    const FrameId party = FrameGetChild(view, GMVIEW_CHILD_PARTY);
    return party && !FrameIsDestroying(party) ? party : 0;
}

}  // namespace

bool GmViewIsPartyFrameOpen(FrameId view) {
    return PartyFrame(view) != 0;
}

// Opening an open frame or closing a closed one changes nothing, so callers need not ask first.
void GmViewShowPartyFrame(FrameId view, bool open) {
    FrameId party = PartyFrame(view);
    if (!open) {
        if (party)
            FrameDestroy(party);
        return;
    }
    if (party)
        return;
    // No form name on the mobile HUD, where LayoutMobile sizes and places the frame.
    party = FrameCreate(view, PARTY_STYLE, GMVIEW_CHILD_PARTY, PartyFrameProc, 0, s_view.mobile ? nullptr : u"Party");
    FrameSetGamepadFlags(party, PARTY_GAMEPAD_FLAGS, 0);
    FrameApplyForm(view, u"GmView-Party");
    if (!s_view.mobile)
        PlaceByWindowPref(party, PARTY_WINDOW_PREF);
    // Applies hide bits set before the frame existed: opened during a cinematic, it stays hidden
    // until the cinematic ends.
    ShowChild(view, GMVIEW_CHILD_PARTY);
    // The mobile layout makes room for it beside the action cluster.
    FrameInvalidateLayout(view);
}

uint32_t GmViewCustomizeRowCount() {
    uint32_t rows = 0;
    CustomizeTable(&rows);
    return rows;
}

// Places one customisable child and sets its user show type. The row index must come from the
// count for the current role.
void GmViewApplyHudCustomize(FrameId view, uint32_t row) {
    uint32_t                  rows  = 0;
    const CustomizeRow* const table = CustomizeTable(&rows);
    ASSERTMSG(row < rows, "customizeIndex < create.codeCount");
    const CustomizeRow& r     = table[row];
    const FrameId       child = FrameGetChild(view, r.code);
    // The table lists children that this session may not have made, such as touch or desktop ones,
    // and their rows are skipped.
    if (!child)
        return;
    const PrefWindow pref  = PlaceByWindowPref(child, r.windowPref);
    const bool       shown = (r.flags & (1 | 4)) || (pref.flags & PREF_WINDOW_SHOWN);
    GmViewSetShowType(view, r.code, shown, GMVIEW_SHOW_USER);
}

bool GmViewIsMobileHud() {
    return s_view.mobile;
}

void GmViewSetShowType(FrameId view, uint32_t code, bool shown, uint32_t showType) {
    ASSERTMSG(code < CONTROL_DIRECTLY_MAPPED_TERM, "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
    ASSERTMSG(showType < GMVIEW_SHOW_TYPES, "showType < SHOW_TYPES");
    // One byte holds all show types of a code, so there is room for eight.
    const uint8_t bit = uint8_t(1u << showType);
    // Changes this show type's bit alone. A child hidden by types 0 and 1 has the mask 3; showing
    // it for type 0 leaves 2, and it stays hidden.
    s_view.showMask[code] = shown ? s_view.showMask[code] & ~bit : s_view.showMask[code] | bit;
    ShowChild(view, code);
}

// Only the cinematic and world map types have a range of codes; another type ends in
// NO_VALID_CASE.
void GmViewSetShowTypeAll(FrameId view, uint32_t showType, bool shown) {
    uint32_t first = 0, last = 0;
    switch (showType) {
        case GMVIEW_SHOW_CINEMATIC:
            first = CINEMATIC_FIRST, last = CINEMATIC_LAST;
            break;
        case GMVIEW_SHOW_WORLD_MAP:
            first = WORLD_MAP_FIRST, last = WORLD_MAP_LAST;
            break;
        default:
            NO_VALID_CASE(showType);
    }
    // Codes without a child get their bit too, which keeps the reason ready for a frame made
    // later.
    for (uint32_t code = first; code <= last; ++code)
        GmViewSetShowType(view, code, shown, showType);
}

void GmViewToggleWorldMap(FrameId view) {
    if (WorldMapOpenOrOpening(view))
        CloseWorldMap(view);
    else
        OpenWorldMap(view);
}

void GmViewShowWorldMap(FrameId view, bool open) {
    if (open)
        OpenWorldMap(view);
    else
        CloseWorldMap(view);
}

// Both values are 0 before the first layout and after Destroy.
void GmViewGetScreenSize(float out[2]) {
    out[0] = s_view.screen[0];
    out[1] = s_view.screen[1];
}

uint32_t GmViewGetState() {
    return s_view.state;
}

uint8_t GmViewGetShowMask(uint32_t code) {
    // A code outside the table reads as 0, the same as one that nothing hides.
    return code < CONTROL_DIRECTLY_MAPPED_TERM ? s_view.showMask[code] : 0;
}

// Gives the view of the last tick. A field of view of 0 means that there is no camera yet, and eye
// and target then say nothing.
void GmViewGetCamera(Vec3* eye, Vec3* target, float* fov) {
    *eye    = s_view.eye;
    *target = s_view.target;
    *fov    = s_view.fov;
}
