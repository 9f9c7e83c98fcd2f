// The options dialog and its pages: every control writes its preference the
// moment it changes, so there is no OK or Cancel. The key page works on its
// own copy of the key map and hands every change to the preference store,
// which installs it in the key router for the next key press.
//
// Other names for the operations used here (the code keeps the right-hand ones):
//   SoundGetVolume            -> SoundGetTypeVolume
//   SoundSetGlobalFocus       -> SoundSetPlayInBackground
//   SoundSetOptimizeStereo    -> SoundSetForceStereo
//   SoundSetSoftware3d        -> SoundSetOpenAL
//   SoundResetSettings        -> SoundApplyDefaults
//   SoundGetOutputType        -> SoundGetSpeakerLayout
//   SoundGetMusicPluginStatus -> SoundGetPluginState
//   GrDeviceEnumModes         -> GrDeviceGetDisplayMode
//   PostProcIsOn              -> PostProcIsStarted
//   PostProcStart             -> PostProcStartup
//   PostProcStop              -> PostProcShutdown
//   FrameSetUiScale           -> FrameSetDisplayScaleStep
//   FrameGetUiScale           -> FrameRefreshDisplayScaleStep
//   FrameIsUiScaleAutomatic   -> FrameIsDisplayScaleAuto
//   FrameSetDpiScaling        -> FrameSetDpiMode
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Frame/Frame.h"

// ---- Options dialog --------------------------------------------------------------------

enum : uint32_t {
    DLG_OPTIONS_STYLE_PREGAME = 0x1000,  // keys and layout pages disabled, placement in window preference 73
    DLG_OPTIONS_STYLE_LAYOUT  = 0x2000,  // opens on the layout page and does not remember the page
};
enum : int32_t {
    DLG_OPTIONS_PAGE_GENERAL  = 0,
    DLG_OPTIONS_PAGE_GRAPHICS = 1,
    DLG_OPTIONS_PAGE_SOUND    = 2,
    DLG_OPTIONS_PAGE_KEYS     = 3,
    DLG_OPTIONS_PAGE_LAYOUT   = 4,
    DLG_OPTIONS_PAGE_GAMEPAD  = 5,
};
constexpr uint32_t DLG_OPTIONS_CHILD_TITLE = 0;
constexpr uint32_t DLG_OPTIONS_CHILD_PAGES = 1;
constexpr uint32_t DLG_OPTIONS_WINDOW_PREF         = 72;
constexpr uint32_t DLG_OPTIONS_WINDOW_PREF_PREGAME = 73;

// UI messages of the options dialog (FrameBroadcastMsg; P1 as said).
constexpr uint32_t UI_MSG_WINDOW_COLLECT  = 0x1000016E;  // P1: DlgCustomizeCollector*
constexpr uint32_t UI_MSG_LAYOUT_END      = 0x10000179;  // P1: 0
constexpr uint32_t UI_MSG_LAYOUT_SHOWN    = 0x1000017A;  // P1: 1 while the layout page is shown
constexpr uint32_t UI_MSG_CHAT_FILTER     = 0x1000013F;  // P1: const uint32_t* level

int32_t DlgOptionsProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The page shown last, kept across openings while the program runs.
int32_t DlgOptionsGetLastPage();
void    DlgOptionsSetLastPageForTest(int32_t page);

// ---- General page ----------------------------------------------------------------------

// Create parameter non-zero: the chat filter list stays disabled.
int32_t DlgOptGeneralProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// ---- Gamepad page ----------------------------------------------------------------------

int32_t DlgOptGamepadProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// ---- Key page ----------------------------------------------------------------------------

enum : uint32_t {
    DLG_KEY_CHILD_TITLE       = 0,
    DLG_KEY_CHILD_ACTIONS     = 2,
    DLG_KEY_CHILD_DESCRIPTION = 3,
    DLG_KEY_CHILD_KEYS        = 5,
    DLG_KEY_CHILD_INFO        = 7,
    DLG_KEY_CHILD_CAPTURE     = 8,
    DLG_KEY_CHILD_ASSIGN      = 9,
    DLG_KEY_CHILD_REMOVE      = 10,
    DLG_KEY_CHILD_DEFAULTS    = 11,
    DLG_KEY_CHILD_UNDO        = 12,
};
constexpr uint32_t DLG_KEY_NOTIFY_CAPTURED = 13;  // value: the key, or -1 when cleared
constexpr uint32_t DLG_KEY_NEVER_BOUND     = 116;

int32_t DlgKeyProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t DlgKeyCaptureProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The captured key, -1 when none.
int32_t DlgKeyGetCapturedKey();

// ---- Window-layout page --------------------------------------------------------------

// What a movable window answers to UI_MSG_WINDOW_COLLECT.
struct DlgCustomizeWindow {
    uint32_t childCode;
    uint32_t windowPref;
    uint32_t flags;  // 1: no check box, 2: no outline
};
constexpr uint32_t DLG_CUSTOMIZE_WINDOWS = 64;
struct DlgCustomizeCollector {
    FrameId            frame;      // the windows' parent
    uint32_t           firstCode;  // first child code of the outlines under it
    uint32_t           count;
    DlgCustomizeWindow windows[DLG_CUSTOMIZE_WINDOWS];
};
// A window answering UI_MSG_WINDOW_COLLECT; the first answer names the
// windows' parent, under which the outlines are made.
void DlgCustomizeAddWindow(DlgCustomizeCollector* collector, FrameId parent, uint32_t childCode, uint32_t windowPref,
                           uint32_t flags);
constexpr uint32_t DLG_CUSTOMIZE_FIRST_OUTLINE = 0x7F00;  // child codes of the outlines, counting up

enum : uint32_t {
    DLG_CUSTOMIZE_CHILD_RESET = 0,
    DLG_CUSTOMIZE_CHILD_UNDO  = 1,
    DLG_CUSTOMIZE_CHILD_TITLE = 4,
    DLG_CUSTOMIZE_CHILD_LIST  = 5,
};
int32_t DlgCustomizeProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t DlgCustomizeListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// ---- Sound page ----------------------------------------------------------------------------

int32_t DlgOptSoundProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The string naming a sound device's speaker layout (1 to 4, else "other").
uint32_t DlgOptSoundOutputString(uint32_t outputType);

// ---- Graphics and quality pages ------------------------------------------------------------

int32_t DlgOptGrProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t DlgOptQualityProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
enum : uint32_t {
    DLG_OPT_GR_CHILD_QUALITY    = 0,
    DLG_OPT_GR_CHILD_CONFIRM    = 8,
    DLG_OPT_GR_CHILD_FAILURE    = 9,
    DLG_OPT_GR_CHILD_RESOLUTION = 11,
    DLG_OPT_GR_CHILD_REFRESH    = 12,
    DLG_OPT_GR_CHILD_MULTISAMPLE = 13,
    DLG_OPT_GR_CHILD_SLIDER     = 14,
    DLG_OPT_GR_CHILD_SCALE      = 15,
    DLG_OPT_GR_CHILD_DPI        = 16,
};
// Sent to the quality page: read everything again from the device and preferences.
constexpr uint32_t DLG_OPT_QUALITY_MSG_REREAD = 85;
// The quality page's notification to its parent after every applied change.
constexpr uint32_t DLG_OPT_QUALITY_NOTIFY_APPLIED = 7;
constexpr uint32_t DLG_OPT_GR_COUNTDOWN = 15;

// The resolution list: three window variants, then one full-screen entry per
// enumerated size; the refresh rates of every entry lie in one array.
struct DlgOptGrRes {
    uint32_t mode, variant, width, height, firstRefresh, refreshCount;
};
struct DlgOptGrResList {
    std::vector<DlgOptGrRes> entries;
    std::vector<uint32_t>    refresh;
};
// Enumerates adapter 0's display modes of the interface until it refuses one.
void DlgOptGrBuildResolutions(uint32_t interfaceId, DlgOptGrResList* out);

// The multisample rows offered, as their data values (0..5), in list order.
std::vector<uint32_t> DlgOptGrMultisampleRows(uint32_t caps, bool fullScreenWithoutLevels, bool postProcess);
// The interface scale rows offered, as their values (-1..4), in list order.
std::vector<int32_t> DlgOptGrScaleRows(bool steamDeck, bool largestFonts);
bool                 DlgOptGrScaleEnabled(int32_t width, int32_t height, bool automatic);

// One step of the overall quality slider.
struct DlgOptGrQuality {
    uint32_t terrain, reflections, shaders, filtering, shadows, texture;
    bool     postProcess;
    uint32_t playerResolution;
};
// Fatal for a step outside 0..3.
DlgOptGrQuality DlgOptGrQualityStep(int32_t q);
// The step the slider shows for the terrain preference (0 reads as 1, 4 as
// 3), post-processing, reflections and shadows.
int32_t DlgOptGrQualityShown(uint32_t terrain, bool postProcess, uint32_t reflections, uint32_t shadows);

// Gamma slider 0..1000 (gamma 0.5 .. 3.5) and the device's 16.16 value.
int32_t DlgOptGammaToDevice(int32_t slider);
int32_t DlgOptGammaToSlider(int32_t device);
