// The door between the program's start-up and the interface: the graphics
// device in the saved display mode, the screen of unsupported video hardware,
// the frame system and everything the saved settings hand to the other
// modules; and small services many screens share (frame pacing, input tuning,
// territories and districts).
//
// Names other pieces use for these operations:
//   UiStartup = UiInit
//   UiCreateRoot = UiCreateRootFrame
#pragma once
#include <cstdint>

#include "Base/Rtl/Log.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Main/MainStartRecord.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Sound/Sound.h"

// The start-up's settings record.
using ClientSettings = MainStartRecord;

// Creates the device and starts the interface; on failure the program has
// been told to quit and false is returned.
bool UiInit(LogQueue* logQueue, const ClientSettings& settings);
void UiShutdown();
void UiCreateRootFrame();
// 0 asks for the default.
void UiSetFrameRateLimit(uint32_t limit);

// The last UiInit's steps and their times, in the order they ran; a start
// that failed ends at the step that failed.
enum UiInitStep : uint32_t {
    UI_INIT_STEP_CONTEXT,    // the UI and game contexts
    UI_INIT_STEP_DEVICE,     // the device in the saved mode, or a fallback
    UI_INIT_STEP_DRIVER,     // the screen of unsupported video hardware
    UI_INIT_STEP_FRAME,      // the frame system on the device
    UI_INIT_STEP_SETTINGS,   // languages, scale, sound window, keys, gamepad, preferences, text styles
    UI_INIT_STEP_ART,        // the marked-up text's and the dialog's art
    UI_INIT_STEP_FILES,      // model effects, input tuning and forms from the archive
    UI_INIT_STEPS
};
const char* UiInitStepName(uint32_t step);
// Microseconds of each step (0 for a step the last start did not reach).
const uint64_t* UiInitStepTimes();

// The top-level UI state, as the game frame answers it (10 without one).
uint32_t UiGetState();
// The start-up's settings record.
const ClientSettings& UiGetSettings();

// ---- Frame pacing -------------------------------------------------------------------------

struct UiFrameRateInputs {
    uint32_t limit;          // 0 = default
    int32_t  fpsLimitEnum;   // enum 7 "FpsLimit"
    bool     deviceExists;
    uint32_t displayRefresh; // device metric 22; 0 when the device does not know it
    bool     verticalSync;   // device metric 15
    uint32_t fpsOption;      // the "fps" command-line value; 0 = none
};
// The limit handed to the event system's pacing; 0 = unlimited.
uint32_t UiComputeFrameRateLimit(const UiFrameRateInputs& in);

// ---- Interface sounds ---------------------------------------------------------------------

// Two-dimensional, without a handle, important enough to win a voice over the
// world's sounds; quiet ones do not overlap themselves.
constexpr uint32_t UI_SOUND_FLAGS       = 0x2042;
constexpr uint32_t UI_SOUND_FLAGS_QUIET = 0x2062;
HSound UiPlaySound(const char16_t fileName[], bool quiet);
// The same for a data-archive file by its id.
HSound UiPlaySoundFile(uint32_t fileId, bool quiet);

// ---- The driver screen ------------------------------------------------------------------

enum UiDriverWarning : uint32_t {
    UI_DRIVER_OK          = 0,
    UI_DRIVER_WARN_ALWAYS = 1,
    UI_DRIVER_WARN_ONCE   = 2,
};
UiDriverWarning UiDriverClassify(uint32_t vendorId, uint32_t deviceId);

// ---- Input tuning ---------------------------------------------------------------------------

struct UiInputTuning {
    float    autorunCancelCosine;
    float    cursorAccelerationTime;
    float    cursorMaxSnapArea;
    uint32_t cursorDiameter;
    uint32_t cursorOverlaySize;
    float    cursorSpeeds[3];
    float    cursorDeadZones[2];
    float    flickThreshold;
    float    flickTimeout;
    float    touchMouseDeltaScale;
    float    tapHoldTime;
    float    tapDragDistance;
    CtlSwipeUnitConfig swipeZone;
};
constexpr uint32_t UI_FORM_FILE = UI_FORMS_FILE;
constexpr uint32_t UI_CURSOR_ART_FILE   = 382127;
constexpr uint32_t UI_CURSOR_ART_MAX    = 256;

// Reads the profile at `path`, keeps the record and hands the values on;
// false (defaults kept, one log line) when the file cannot be read.
bool UiLoadInputTuning(const char16_t path[]);
// The same from the profile's text.
void UiLoadInputTuningText(const void* text, size_t bytes);
const UiInputTuning& UiGetInputTuning();
// The scroll view's swipe setting when the profile carried one.
const CtlSwipeUnitConfig& UiGetScrollSwipeConfig();
float    UiGetDefaultCursorSpeed();
float    UiSliderToCursorSpeed(uint32_t slider);
uint32_t UiCursorSpeedToSlider(float speed);
void     UiMakeSwipeZoneConfig(const float values[5], CtlSwipeUnitConfig* out);

// ---- Layout, territories and districts ------------------------------------------------------

constexpr uint32_t UI_ANCHOR_LEFT   = 2;
constexpr uint32_t UI_ANCHOR_BOTTOM = 4;
constexpr uint32_t UI_ANCHOR_RIGHT  = 8;
constexpr uint32_t UI_ANCHOR_TOP    = 16;
uint32_t UiComputeAnchorFlags(const float position[2], const float size[2], const float parentSize[2], bool keep);
uint32_t UiGetTerritoryNameId(int32_t territory);

// What the preferred district depends on besides the mission.
struct UiDistrictSituation {
    int32_t  lastTerritory;     // value 4
    int32_t  lastLanguage;      // value 3
    int32_t  currentTerritory;  // the game server's
    int32_t  homeTerritory;
    int32_t  locationLanguage;  // the current location's
};
void UiGetPreferredDistrict(uint32_t mission, int32_t* territory, int32_t* language);
void UiComputePreferredDistrict(uint32_t mission, const UiDistrictSituation& s, int32_t* territory,
                                int32_t* language);

// ---- Mock devices ---------------------------------------------------------------------------

struct UiMockDevice {
    const char16_t* name;
    uint32_t        width, height, dpi, uiScale, touch;
};
const UiMockDevice* UiMockDeviceFind(const char16_t name[]);
