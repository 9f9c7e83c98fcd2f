/*
 * Brings the client's interface up and down and keeps the state it needs in between. UiInit
 * creates the context, the graphics device and the frame system in that order, then applies
 * languages, sound, input and preferences, and last reads the archive's files; UiShutdown ends
 * with the frames, the device and the context. UiCreateRootFrame opens the root frame with the
 * tuning found in s_ui. That tuning can be replaced later from a file or from text, and is handed
 * on again each time. The closing part holds rules that work mainly from their arguments, such as
 * the frame-rate limit and the preferred district.
 */
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiMarkupArt.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Client/Alert/Alert.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Const/Programmer/ConstKey.h"
#include "Client/Const/ConstMission.h"
#include "Client/Const/ConstTxtEmb.h"
#include "Client/Const/ConstTxtStyle.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcPlatform.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Pregame/UiPregame.h"
#include "Client/Ui/Ui.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/UiContext.h"
#include "Client/Ui/UiInput.h"
#include "Client/Ui/UiLanguage.h"
#include "Engine/Event/Evt.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Amet/Amet.h"
#include "Engine/Services/PostProc/PostProcManager.h"
#include "Engine/Sound/Sound.h"
#include "Net/GameLib/GmChatText.h"

namespace {

constexpr uint32_t DEFAULT_FRAME_LIMIT = 400;
constexpr uint32_t MIN_FRAME_LIMIT     = 15;
// Takes the place of the refresh rate when the device reports none.
constexpr uint32_t ASSUMED_REFRESH     = 60;
constexpr uint32_t PARAM_FLAG_GLES     = 11;
constexpr uint32_t NOSHADERS_CAPS      = 0x3008000;
constexpr uint32_t MODEL_EFFECTS_FILE  = 206255;
constexpr uint32_t MAX_DISPLAY_MODES   = 4096;

// Matches one vendor and its device ids from first to last, both ends included.
struct DriverRange {
    uint32_t vendor, first, last;
};
constexpr DriverRange kAlwaysWarn[] = {
    {0x10DE, 0x20, 0x20}, {0x10DE, 0x28, 0x2D}, {0x10DE, 0x2E, 0x2F},
    {0x10DE, 0xA0, 0xA0}, {0x5333, 0x8A26, 0x8A26}, {0x5333, 0x8D04, 0x8D04},
};
// These devices warn only when the device id differs from the one saved in preference 12; see
// ScreenDriver.
constexpr DriverRange kWarnOnce[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4C59, 0x4C5A}, {0x1002, 0x4C57, 0x4C57}, {0x1002, 0x5159, 0x515A},
    {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157}, {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712A},
    {0x8086, 0x1132, 0x1132}, {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10DE, 0x100, 0x10F},   {0x10DE, 0x110, 0x11F},   {0x10DE, 0x150, 0x15F},
};

const UiMockDevice kMockDevices[] = {
    {u"SteamDeck", 1280, 800, 96, 2, 1},
};

// Gamepad bindings by modifier state: 21 buttons of three action codes.
constexpr uint32_t GAMEPAD_BUTTONS = 21;
constexpr uint32_t GAMEPAD_AXES    = 6;
// Each table writes 17 of the 21 rows; the rest are zero by aggregate initialisation, so buttons
// 17 to 20 have no code in any state.
struct GamepadTable {
    uint32_t keys[GAMEPAD_BUTTONS][3];
};
constexpr GamepadTable kGamepad[3] = {
    {{{}, {128}, {302}, {311}, {309}, {303}, {140}, {0, 306, 147}, {0, 305, 147}, {307}, {308}, {183}, {312},
      {0, 202, 188}, {304}, {0, 203, 160}, {317}}},
    {{{}, {164}, {165}, {166}, {167}, {136}, {161}, {}, {}, {}, {}, {183}, {207}, {0, 159}, {316},
      {0, 160, 253}, {315}}},
    {{{}, {168}, {169}, {170}, {171}, {}, {}, {}, {}, {}, {}, {183}, {206}, {310}, {182}, {142}, {143}}},
};
constexpr uint32_t kGamepadAxes[GAMEPAD_AXES]  = {1, 2, 0, 0, 0, 0};
// 307 and 308 are also the codes of buttons 9 and 10 in the first table; the other two tables
// leave those buttons empty.
constexpr uint32_t kGamepadModifierKeys[3]     = {0, 307, 308};

struct UiState {
    ClientSettings      settings;
    const UiMockDevice* mock;
    HGrDevice           device;  // held only during start-up; the frame system keeps it
    bool                started;
    UiInputTuning       tuning;
    CtlSwipeUnitConfig  scrollSwipe;
};
// Static and so zero until UiInit fills it: no device, no mock and not started.
UiState s_ui;

bool InList(const DriverRange* list, size_t count, uint32_t vendor, uint32_t device) {
    for (size_t i = 0; i < count; ++i)
        if (list[i].vendor == vendor && device >= list[i].first && device <= list[i].last)
            return true;
    return false;
}

void FileName(uint32_t fileId, char16_t name[FILE_ID_MAX_PATH]) {
    FileIdToName(fileId, name);
}

// ---- Input tuning -----------------------------------------------------------------------

UiInputTuning DefaultTuning() {
    UiInputTuning t{};
    // Kept as a cosine, not an angle: 45 degrees gives about 0.707.
    t.autorunCancelCosine    = std::cos(45.0f * 3.1415927f / 180.0f);
    t.cursorAccelerationTime = 0.5f;
    t.cursorMaxSnapArea      = 10000.0f;
    t.cursorDiameter         = 40;
    t.cursorOverlaySize      = 14;
    t.cursorSpeeds[0] = t.cursorSpeeds[1] = t.cursorSpeeds[2] = 1.0f;
    t.cursorDeadZones[0] = t.cursorDeadZones[1] = 0.05f;
    t.flickThreshold       = 0.8f;
    t.flickTimeout         = 0.3f;
    t.touchMouseDeltaScale = 1.0f;
    t.tapHoldTime          = 0.2f;
    t.tapDragDistance      = 3.0f;
    const float swipe[5]   = {3.0f, 0.75f, 6.0f, 1.25f, 1.0f};
    UiMakeSwipeZoneConfig(swipe, &t.swipeZone);
    return t;
}

// A value the receivers cannot take (not finite, a negative threshold, an
// art size past what the cursor may allocate) keeps the default.
float TuningFloat(HProfile p, const char16_t key[], uint32_t index, float def, bool nonNegative) {
    // The index counts the values under one key, so a key with one speed sets the first and leaves
    // the other two at their defaults.
    if (index >= ProfileGetValueCount(p, u"", key))
        return def;
    const float v = ProfileGetFloat(p, u"", key, def, index);
    // NaN needs the finite test, because v < 0 is false for it.
    if (!std::isfinite(v) || (nonNegative && v < 0)) {
        LogMsgW(LOG_ERROR, u"Input tuning: %s is out of range, the default is kept", key);
        return def;
    }
    return v;
}

uint32_t TuningSize(HProfile p, const char16_t key[], uint32_t def) {
    if (!ProfileGetValueCount(p, u"", key))
        return def;
    const uint32_t v = ProfileGetUnsigned(p, u"", key, def, 0);
    // Both 0 and UI_CURSOR_ART_MAX itself are accepted.
    if (v > UI_CURSOR_ART_MAX) {
        LogMsgW(LOG_ERROR, u"Input tuning: %s is out of range, the default is kept", key);
        return def;
    }
    return v;
}

// Five numbers exactly, else nothing.
bool TuningFloats5(HProfile p, const char16_t key[], float out[5]) {
    if (ProfileGetValueCount(p, u"", key) != 5)
        return false;
    for (uint32_t i = 0; i < 5; ++i) {
        // A later number can fail after earlier ones were written, so out is usable only when the
        // result is true.
        out[i] = ProfileGetFloat(p, u"", key, 0.0f, i);
        if (!std::isfinite(out[i])) {
            LogMsgW(LOG_ERROR, u"Input tuning: %s is out of range, the default is kept", key);
            return false;
        }
    }
    return true;
}

void ReadTuning(HProfile p) {
    UiInputTuning       t = DefaultTuning();
    // Each read starts from the defaults, and d keeps them while t changes. A key missing from a
    // second file therefore falls back to its default, not to the first file's value.
    const UiInputTuning d = t;
    // The default is given in degrees again because d holds only the cosine.
    const float angle     = TuningFloat(p, u"GamepadAutorunCancelAngle", 0, 45.0f, false);
    t.autorunCancelCosine = std::cos(angle * 3.1415927f / 180.0f);
    t.cursorAccelerationTime = TuningFloat(p, u"GamepadCursorAccelerationTime", 0, d.cursorAccelerationTime, false);
    t.cursorMaxSnapArea      = TuningFloat(p, u"GamepadCursorMaxSnapArea", 0, d.cursorMaxSnapArea, false);
    t.cursorDiameter         = TuningSize(p, u"GamepadCursorDiameter", d.cursorDiameter);
    t.cursorOverlaySize      = TuningSize(p, u"GamepadCursorOverlaySize", d.cursorOverlaySize);
    for (uint32_t i = 0; i < 3; ++i)
        t.cursorSpeeds[i] = TuningFloat(p, u"GamepadCursorSpeeds", i, d.cursorSpeeds[i], false);
    t.cursorDeadZones[0]   = TuningFloat(p, u"GamepadCursorXDeadzone", 0, d.cursorDeadZones[0], false);
    t.cursorDeadZones[1]   = TuningFloat(p, u"GamepadCursorYDeadzone", 0, d.cursorDeadZones[1], false);
    t.flickThreshold       = TuningFloat(p, u"GamepadFlickThreshold", 0, d.flickThreshold, false);
    t.flickTimeout         = TuningFloat(p, u"GamepadFlickTimeout", 0, d.flickTimeout, false);
    t.touchMouseDeltaScale = TuningFloat(p, u"TouchSynthMouseDeltaScale", 0, d.touchMouseDeltaScale, false);
    t.tapHoldTime          = TuningFloat(p, u"GameViewTapHoldTime", 0, d.tapHoldTime, true);
    t.tapDragDistance      = TuningFloat(p, u"GameViewTapDragDistance", 0, d.tapDragDistance, true);
    float five[5];
    if (TuningFloats5(p, u"GameViewSwipeZoneUnitConfig", five))
        UiMakeSwipeZoneConfig(five, &t.swipeZone);
    // Cleared first so that numbers from an earlier profile do not outlive it when the key is
    // missing or bad.
    s_ui.scrollSwipe = {};
    if (TuningFloats5(p, u"CtlViewSwipeUnitConfig", five)) {
        UiMakeSwipeZoneConfig(five, &s_ui.scrollSwipe);
        // The address given is that of the static copy, not of the local array, so it stays valid
        // after this function returns.
        CtlViewSetSwipeUnitConfig(&s_ui.scrollSwipe);
    }
    s_ui.tuning = t;
}

void HandOnTuning() {
    const UiInputTuning& t = s_ui.tuning;
    // Tuning may be read before the frame system exists; the values then just wait in s_ui.
    if (!FrameIsInitialized())
        return;
    FrameSetGamepadDeadZones({t.cursorDeadZones[0], t.cursorDeadZones[1]});
    // A slider of 0 means that no speed was chosen, so the tuning's middle speed applies; 151
    // gives 1.5.
    const int32_t slider = PrefGetValue(41);
    const float   speed  = slider ? UiSliderToCursorSpeed(uint32_t(slider)) : t.cursorSpeeds[1];
    // The second argument is the gain per second that reaches full speed in the set time: speed 1
    // over 0.5 seconds gives 2. A time of 0 or less passes 0 and avoids the division.
    FrameSetGamepadCursorSpeed(speed, t.cursorAccelerationTime > 0 ? speed / t.cursorAccelerationTime : 0);
    FrameSetGamepadFlick(t.flickThreshold, t.flickTimeout, t.cursorMaxSnapArea);
    FrameSetTouchLookScale(t.touchMouseDeltaScale);
    CtlSetTapThresholds(t.tapHoldTime, t.tapDragDistance);
}

// An archive file is named by its id in the log: its name is not text.
bool LoadTuningFile(const char16_t path[], uint32_t fileId) {
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, path)) {
        ProfileClose(profile);
        if (fileId)
            LogMsg(LOG_ERROR, "Frame: Failed to load form file %#08x", fileId);
        else
            LogMsgW(LOG_ERROR, u"Frame: Failed to load form file %s", path);
        s_ui.tuning = DefaultTuning();
        return false;
    }
    ReadTuning(profile);
    // The values have been copied into s_ui by now, so the profile is no longer needed.
    ProfileClose(profile);
    HandOnTuning();
    return true;
}

// ---- The device ---------------------------------------------------------------------------

struct ModeKey {
    uint32_t width, height, bits;
    // std::map treats two keys as the same when neither is less, so width, height and depth must
    // all take part.
    bool     operator<(const ModeKey& o) const {
        return width != o.width ? width < o.width : height != o.height ? height < o.height : bits < o.bits;
    }
};

void SetBothModes(HGrDevice device, uint32_t metric, int32_t value) {
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, metric, value);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, metric, value);
}

// Changes the size and depth only. The caller must already have selected full screen and cleared
// the refresh rate and multisampling.
bool TryFullscreen(HGrDevice device, uint32_t width, uint32_t height, uint32_t bits) {
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, int32_t(width));
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, int32_t(height));
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, int32_t(bits));
    return GrDeviceValidate(device);
}

// Writes *out before a mode is tried, so on failure the caller still holds the device, or null,
// and must close it. The saved mode comes first, then the standard full-screen ones; true means
// that the device validated with the mode now set.
bool UiCreateDevice(HGrDevice* out, bool safeVideo, const UiMockDevice* mock) {
    const uint32_t interfaceId = ParamGetFlag(ParamId(PARAM_FLAG_GLES)) ? GR_INTERFACE_GLES : 0;
    HGrDevice      device      = GrDeviceCreate(interfaceId, 0, nullptr);
    *out                       = device;
    if (!device)
        return false;

    // Refresh rates are grouped under their size and depth, so that an unknown size can be told
    // from a known size with an unknown rate.
    std::map<ModeKey, std::set<uint32_t>> modes;
    uint32_t w = 0, h = 0, bits = 0, refresh = 0;
    // A back end that never says "no more modes" must not hang the start-up.
    for (uint32_t i = 0; i < MAX_DISPLAY_MODES &&
                         GrDeviceGetDisplayMode(GrDeviceGetInterface(device), 0, i, &w, &h, &bits, &refresh);
         ++i)
        modes[{w, h, bits}].insert(refresh);

    uint32_t width = uint32_t(PrefGetValue(14)), height = uint32_t(PrefGetValue(15));
    refresh        = uint32_t(PrefGetValue(13));
    // The saved size counts only if the device lists it at 24 bits. Otherwise, or with safe video,
    // full screen gets 800 by 600 and refresh 0; a listed size with an unlisted rate keeps its
    // size and drops only the rate to 0.
    auto found     = modes.find({width, height, 24});
    if (found == modes.end() || safeVideo) {
        width   = 800;
        height  = 600;
        refresh = 0;
    } else if (!found->second.count(refresh)) {
        refresh = 0;
    }

    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, PrefGetValue(29));
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, PrefGetValue(30));
    // A mock device's size replaces the saved window size, while the window position still comes
    // from the preferences.
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, mock ? int32_t(mock->width) : PrefGetValue(31));
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, mock ? int32_t(mock->height) : PrefGetValue(32));
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, int32_t(width));
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, int32_t(height));
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, int32_t(refresh));
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, 24);
    SetBothModes(device, GR_METRIC_GAMMA, PrefGetValue(8));
    SetBothModes(device, GR_METRIC_VSYNC, int32_t(PrefGetFlag(65)));
    SetBothModes(device, GR_METRIC_MULTISAMPLE, PrefGetEnum(1));
    SetBothModes(device, GR_METRIC_SHADER_QUALITY, PrefGetEnum(3));
    SetBothModes(device, GR_METRIC_TEXTURE_FILTER, PrefGetValue(22));
    GrDeviceSetTitle(device, u"Kestrovane Umbrasel");

    // PARAM_MCE wins over the rest. Without it, full screen needs no mock device, preference flag
    // 46 clear and no windowed parameter.
    const bool fullscreen = ParamGetFlag(PARAM_MCE) || (!mock && !PrefGetFlag(46) && !ParamGetFlag(PARAM_WINDOWED));
    if (fullscreen) {
        GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
        if (GrDeviceValidate(device))
            return true;
    } else {
        // Runs once for each time flag 83 is set: clearing the flag keeps a later value 37 from
        // being overwritten with 2 at the next windowed start.
        if (PrefGetFlag(83)) {
            PrefSetValue(37, 2);
            PrefSetFlag(83, 0);
        }
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_FRAME, PrefGetValue(37));
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        if (GrDeviceValidate(device))
            return true;
    }

    LogMsg(LOG_ERROR, "The saved display mode failed: trying the standard modes");
    // Multisampling and the refresh rate are dropped before the retry, as either may be what
    // failed. A failed windowed start also goes on in full screen from here.
    SetBothModes(device, GR_METRIC_MULTISAMPLE, 0);
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 0);
    GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
    static const uint32_t kFallback[][3] = {
        {1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16},
    };
    // Goes from the largest mode to the smallest and stops at the first that validates, which
    // stays set.
    for (const auto& m : kFallback)
        if (TryFullscreen(device, m[0], m[1], m[2]))
            return true;
    return false;
}

// A failed start leaves nothing behind: the start-up never calls UiShutdown then.
void Quit(HGrDevice device) {
    // Null when the device could not be created at all.
    if (device)
        GrDeviceClose(device);
    s_ui.device = nullptr;
    UiContextDestroy();
    EvtQuit();
}

// true to go on: no warning, or the player chose to continue on a device
// that validates again.
bool ScreenDriver(HGrDevice device) {
    const uint32_t deviceId = uint32_t(GrDeviceGetMetric(device, GR_METRIC_DEVICE_ID));
    const uint32_t vendorId = uint32_t(GrDeviceGetMetric(device, GR_METRIC_VENDOR_ID));
    const UiDriverWarning kind = UiDriverClassify(vendorId, deviceId);
    bool warn = kind == UI_DRIVER_WARN_ALWAYS;
    // The new id is saved before the player answers, so a warn-once device warns at its first
    // start and not at the next. Going to another device and back warns again, as only the last id
    // is kept. A warn-always device skips this and leaves the saved id alone.
    if (!warn && uint32_t(PrefGetValue(12)) != deviceId) {
        PrefSetValue(12, int32_t(deviceId));
        warn = kind == UI_DRIVER_WARN_ONCE;
    }
    if (!warn)
        return true;
    LogMsg(LOG_ERROR, "Unsupported video hardware: vendor %#x, device %#x", vendorId, deviceId);
    if (!AlertAsk(ConstTxtEmbGet(ALERT_TEXT_BAD_DRIVER), ConstTxtEmbGet(ALERT_TEXT_CONTINUE), URL_ID_HELP_BAD_DRIVER))
        return false;
    return GrDeviceValidate(device);
}

void UiDeviceErrorHandler(const EvtMsg&, const void*) {
    // The alert comes before the quit request so that the player learns why the program ends.
    AlertShow(ConstTxtEmbGet(ALERT_TEXT_DRIVER_ERROR), URL_ID_HELP_DRIVER_ERROR);
    LogMsg(LOG_ERROR, "Driver internal error encountered.");
    EvtQuit();
}

void SelectLanguage(uint32_t preferred, uint32_t use) {
    if (UiLanguageSelect(preferred, use, nullptr))
        return;
    // Takes the lowest language number from 0 to 10 that can be selected. If none can, it returns
    // without an error.
    for (uint32_t language = 0; language <= 10; ++language)
        if (UiLanguageSelect(language, use, nullptr))
            return;
}

void RegisterTextStyles() {
    for (uint32_t i = 0; i < 15; ++i) {
        const ConstTxtStyleRow* row = ConstTxtStyleGet(i);
        // An index without a row is skipped, and the later styles are still registered.
        if (!row)
            continue;
        // Alpha is fully opaque, and each channel is cut to 8 bits so that it cannot spill into
        // its neighbour: red 0x12, green 0x34 and blue 0x56 give 0xFF123456.
        const ColorArgb colour = 0xFF000000u | (row->red & 0xFF) << 16 | (row->green & 0xFF) << 8 | (row->blue & 0xFF);
        FrameTextStyleRegister(row->index, row->font, row->flags, colour, row->name);
    }
}

void ApplyPreferences(const ClientSettings& s) {
    MapSetPref(1, s.prefEnum2);
    MapSetPref(2, s.prefEnum5);
    MapSetPref(3, s.prefFlag84 ? 1 : 0);
    MapSetTerrainPrefs();
    AvSetPref(0, s.prefEnum4);
    GmApiSetCameraFov(float(PrefGetValue(35)));
    // Stored as a percentage, like the volumes below: 50 becomes 0.5.
    GmApiSetCameraRotationSpeed(float(PrefGetValue(36)) / 100.0f);
    SoundSetMasterVolume(float(s.prefValue38) / 100.0f);
    SoundSetVolume(3, float(s.prefValue26) / 100.0f);
    SoundSetVolume(0, float(s.prefValue23) / 100.0f);
    SoundSetVolume(1, float(s.prefValue25) / 100.0f);
    SoundSetVolume(4, float(s.prefValue24) / 100.0f);
    SoundSetVolume(2, float(s.prefValue27) / 100.0f);
    SoundSetQuality(s.prefValue19);
    SoundSetForceStereo(s.prefFlag78 != 0);
    SoundSetHardware3d(s.prefFlag56 != 0);
    SoundSetEax(s.prefFlag54 != 0);
    SoundSetOpenAL(s.prefFlag106 != 0);
    SoundSetPlayInBackground(s.prefFlag55 != 0);
    // UiInit must have stored the device before this runs.
    HGrDevice device = s_ui.device;
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_DETAIL, int32_t(s.prefValue21));
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_DETAIL, int32_t(s.prefValue21));
}

void StartGamepad() {
    if (!FeatureIsEnabled(FEATURE_GAMEPAD))
        return;
    FrameEnableGamepad();
    // Each table goes over as one flat run of 63 codes, three for each of the 21 buttons; m is the
    // modifier state it belongs to.
    for (uint32_t m = 0; m < 3; ++m)
        FrameSetGamepadBindings(m, GAMEPAD_BUTTONS, &kGamepad[m].keys[0][0], GAMEPAD_AXES, kGamepadAxes);
    FrameSetGamepadModifierKeys(3, kGamepadModifierKeys);
    FrameGamepadSetWanted(PrefGetFlag(93) != 0);
}

}  // namespace

// ---- Start-up and shutdown ------------------------------------------------------------------

namespace {

uint64_t s_uiInitStepUs[UI_INIT_STEPS];

// Times the start-up's steps one after another.
class UiInitStepClock {
public:
    UiInitStepClock() : m_last(ExeTimeMonotonicUs()) {
        // Cleared at each start, so a step that an early failure never reached reads 0 and not a
        // time from before.
        for (uint64_t& t : s_uiInitStepUs)
            t = 0;
    }
    void Done(UiInitStep step) {
        const uint64_t now = ExeTimeMonotonicUs();
        // Measured from the previous Done, or from construction for the first, so a step must be
        // reported right after its work and before the next begins.
        s_uiInitStepUs[step] = now - m_last;
        m_last             = now;
    }

private:
    uint64_t m_last;
};

}  // namespace

const char* UiInitStepName(uint32_t step) {
    // Indexed by UiInitStep, so the names must keep the order of that enum.
    static const char* const kNames[UI_INIT_STEPS] = {"context", "device", "driver", "frame",
                                                      "settings", "art", "files"};
    return step < UI_INIT_STEPS ? kNames[step] : "";
}

// The array is static, has UI_INIT_STEPS entries in microseconds and is overwritten by the next
// UiInit.
const uint64_t* UiInitStepTimes() {
    return s_uiInitStepUs;
}

bool UiInit(LogQueue*, const ClientSettings& settings) {
    UiInitStepClock steps;
    UiContextCreate();
    s_ui.settings = settings;
    s_ui.mock     = UiMockDeviceFind(ParamGetString(PARAM_MOCK));

    steps.Done(UI_INIT_STEP_CONTEXT);
    HGrDevice device = nullptr;
    // Modifier keys held at the start ask for safe video, which ignores the saved full-screen
    // size.
    if (!UiCreateDevice(&device, settings.modifiersHeld != 0, s_ui.mock)) {
        AlertShow(ConstTxtEmbGet(ALERT_TEXT_NO_DEVICE), URL_ID_HELP_NO_DEVICE);
        // The device can be non-null here: it was created, but no mode validated.
        Quit(device);
        return false;
    }
    s_ui.device = device;
    steps.Done(UI_INIT_STEP_DEVICE);
    if (!ScreenDriver(device)) {
        Quit(device);
        return false;
    }
    steps.Done(UI_INIT_STEP_DRIVER);
    // Registered after the last early return, so Quit has no handler to remove.
    EvtHandlerRegister(EVENT_GR_READY, UiDeviceErrorHandler, 0);

    GrDeviceSetDefault(device);
    // The capabilities are taken away before FrameInit, so the frame system is set up on the
    // reduced device.
    if (ParamGetFlag(PARAM_NOSHADERS))
        GrDeviceDisableCaps(device, NOSHADERS_CAPS);
    FrameInit(device);
    if (s_ui.mock)
        FrameSetDpiMode(true, s_ui.mock->dpi);
    else
        FrameSetDpiMode(PrefGetFlag(94) != 0, 0);
    steps.Done(UI_INIT_STEP_FRAME);

    SelectLanguage(uint32_t(PrefGetValue(10)), LANGUAGE_USE_TEXT);
    // With flag 19 set the audio follows the text language in value 10; otherwise value 11 chooses
    // it.
    SelectLanguage(uint32_t(PrefGetFlag(19) ? PrefGetValue(10) : PrefGetValue(11)), LANGUAGE_USE_AUDIO);
    // The string files and the download hook (UiLanguageApply) were given to
    // the text module before the download started, by MainCliStartText: the
    // text module takes each language's files once.

    if (s_ui.mock) {
        FrameSetDisplayScaleStep(s_ui.mock->uiScale);
        FrameSetTouchUi(s_ui.mock->touch != 0);
    } else if (GcPlatformIsSteamDeck()) {
        // The Steam Deck has a scale preference of its own, value 40, apart from the one used by
        // other machines.
        FrameSetDisplayScaleStep(uint32_t(PrefGetValue(40)));
        FrameSetTouchUi(true);
    } else {
        FrameSetDisplayScaleStep(uint32_t(PrefGetEnum(6)));
        FrameSetTouchUi(false);
    }

    SoundSetWindow(GrDeviceGetWindow(device));
    if (ParamGetFlag(PARAM_NOUI)) {
        FrameShowHideableFrames(false);
        AvDisableSelection();
    }
    FrameSetKeyMap(CONST_KEY_MAP_SIZE, ConstKeyGetDefaultMap());
    StartGamepad();
    // UiShutdown tests the same flag in the stored settings, so start and stop stay paired even if
    // the preference changes in between.
    if (settings.prefFlag44)
        PostProcStartup(PrefGetPostProcMask());
    ApplyPreferences(settings);
    RegisterTextStyles();
    steps.Done(UI_INIT_STEP_SETTINGS);

    UiMarkupArtStart();
    steps.Done(UI_INIT_STEP_ART);
    char16_t name[FILE_ID_MAX_PATH];
    // Archive files: a start without the data archive (a test of the loop)
    // keeps the defaults.
    s_ui.tuning = DefaultTuning();
    // The tuning is already at its defaults here, so both branches leave it usable.
    if (FileArchiveHasDefault()) {
        // The table is optional: models draw without effects.
        if (FileIdExists(nullptr, MODEL_EFFECTS_FILE, 0))
            ModelEffectsLoad(MODEL_EFFECTS_FILE, nullptr);
        else
            LogMsg(LOG_DEBUG, "No model effects table in the archive");
        FileName(UI_INPUT_TUNING_FILE, name);
        // The result needs no check: a failed load puts the defaults back in s_ui.
        LoadTuningFile(name, UI_INPUT_TUNING_FILE);
        FileName(UI_FORM_FILE, name);
        FrameLoadForms(name);
    } else {
        LogMsg(LOG_ERROR, "No data archive: the interface starts without its files");
    }
    steps.Done(UI_INIT_STEP_FILES);
    // Set last, because UiShutdown does its full work only after a start that got this far.
    s_ui.started = true;
    return true;
}

void UiShutdown() {
    // Comes before the started test and before the frames go, since the sign-in has event handlers
    // that notify one of them. It does nothing more than forget the frame when no sign-in runs.
    UiCliSignInStop();
    if (!s_ui.started) {
        UiContextDestroy();
        return;
    }
    s_ui.started = false;
    UiMarkupArtStop();
    UiInputReleaseArt();
    EvtHandlerUnregister(EVENT_GR_READY, UiDeviceErrorHandler);
    SoundSetWindow(nullptr);
    // Reads the copy made by UiInit, not the current preference.
    if (s_ui.settings.prefFlag44)
        PostProcShutdown();
    // The frame system was set up on this device, so it must end before the device is closed.
    FrameShutdown();
    if (s_ui.device) {
        GrDeviceClose(s_ui.device);
        s_ui.device = nullptr;
    }
    UiContextDestroy();
}

void UiCreateRootFrame() {
    if (!FrameIsInitialized())
        return;
    const UiInputTuning& t = s_ui.tuning;
    char16_t             name[FILE_ID_MAX_PATH];
    FileName(UI_CURSOR_ART_FILE, name);
    // The second pair is the middle of the art: the default diameter of 40 gives (40, 40) and (20,
    // 20).
    const float size = float(t.cursorDiameter);
    FrameSetGamepadCursor(name, {size, size}, {size / 2, size / 2}, float(t.cursorOverlaySize));
    if (FeatureIsEnabled(FEATURE_ON_SCREEN_KEYBOARD))
        CtlEditEnableOnScreenKeyboard(true);
    FrameApplyForm(0, u"SCREEN");
    const uint32_t before = UiGetState();
    // The mock device's row travels as the creation parameter and is null without a mock.
    const FrameId  root = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, UiRootProc, reinterpret_cast<uintptr_t>(s_ui.mock),
                                      u"Root");
    FrameSubclass(root, UiRootOptionsProc, 0);
    LogMsg(LOG_DEBUG, "Interface state %u before the root frame, %u after it", before, UiGetState());
}

HSound UiPlaySound(const char16_t fileName[], bool quiet) {
    return SoundPlay(fileName, quiet ? UI_SOUND_FLAGS_QUIET : UI_SOUND_FLAGS);
}

HSound UiPlaySoundFile(uint32_t fileId, bool quiet) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    return UiPlaySound(name, quiet);
}

void UiSetFrameRateLimit(uint32_t limit) {
    UiFrameRateInputs in{limit, PrefGetEnum(7), false, 0, false, ParamGetValue(PARAM_FPS)};
    // Before the device and the frame system exist the inputs keep their zero values, and the rule
    // below assumes a refresh rate. The call is therefore possible at any stage of the start.
    if (GrDeviceIsCreated() && FrameIsInitialized()) {
        HGrDevice device = FrameGetDevice();
        in.deviceExists   = device != nullptr;
        if (device) {
            in.displayRefresh = uint32_t(GrDeviceGetMetric(device, GR_METRIC_DISPLAY_REFRESH));
            in.verticalSync   = GrDeviceGetMetric(device, GR_METRIC_VSYNC) != 0;
        }
    }
    EvtSetFrameRate(UiComputeFrameRateLimit(in));
}

// Refers to the copy made by UiInit, so preferences changed since then do not show here.
const ClientSettings& UiGetSettings() {
    return s_ui.settings;
}

// ---- Pure rules -----------------------------------------------------------------------------

uint32_t UiComputeFrameRateLimit(const UiFrameRateInputs& in) {
    // A limit of 0 is an open request and starts from 400.
    uint32_t limit = in.limit ? in.limit : DEFAULT_FRAME_LIMIT;
    // Without a known refresh (a pbuffer, Xvfb) nothing waits on the swap, so
    // vertical sync cannot be trusted to pace frames.
    const bool     refreshKnown = in.deviceExists && in.displayRefresh;
    const uint32_t refresh      = refreshKnown ? in.displayRefresh : ASSUMED_REFRESH;
    // The preference can only lower the limit: choice 2 turns 400 into 60 but leaves 45 alone.
    // Choice 3 uses the display's rate, or 60 when it is not known.
    switch (in.fpsLimitEnum) {
        case 1: limit = limit < 30 ? limit : 30; break;
        case 2: limit = limit < 60 ? limit : 60; break;
        case 3: limit = limit < refresh ? limit : refresh; break;
        default: break;
    }
    // Bounds the result before vertical sync is considered: 1000 becomes 400 and 5 becomes 15.
    if (limit > DEFAULT_FRAME_LIMIT)
        limit = DEFAULT_FRAME_LIMIT;
    if (limit < MIN_FRAME_LIMIT)
        limit = MIN_FRAME_LIMIT;
    // The swap already paces the frames here, so the limit is dropped. On a 60 Hz display with
    // vertical sync a limit of 60 or 400 becomes 0, while 30 stays.
    if (refreshKnown && limit >= refresh && in.verticalSync)
        limit = 0;
    // Applied last, so the command line's rate is neither bounded nor dropped: 5 stays 5, even
    // with vertical sync.
    if (in.fpsOption)
        limit = in.fpsOption;
    return limit;
}

UiDriverWarning UiDriverClassify(uint32_t vendorId, uint32_t deviceId) {
    // Looked up first, so a device matched by both lists would warn at every start.
    if (InList(kAlwaysWarn, std::size(kAlwaysWarn), vendorId, deviceId))
        return UI_DRIVER_WARN_ALWAYS;
    if (InList(kWarnOnce, std::size(kWarnOnce), vendorId, deviceId))
        return UI_DRIVER_WARN_ONCE;
    return UI_DRIVER_OK;
}

bool UiLoadInputTuning(const char16_t path[]) {
    // An id of 0 makes a failed load log the path and not an archive id.
    return LoadTuningFile(path, 0);
}

void UiLoadInputTuningText(const void* text, size_t bytes) {
    HProfile profile = ProfileCreate();
    ProfileAddText(profile, text, bytes);
    // Keys missing from the text take their defaults, so this replaces the whole tuning and does
    // not patch the current one.
    ReadTuning(profile);
    ProfileClose(profile);
    HandOnTuning();
}

const UiInputTuning& UiGetInputTuning() {
    return s_ui.tuning;
}

const CtlSwipeUnitConfig& UiGetScrollSwipeConfig() {
    return s_ui.scrollSwipe;
}

float UiGetDefaultCursorSpeed() {
    return s_ui.tuning.cursorSpeeds[1];
}

float UiSliderToCursorSpeed(uint32_t slider) {
    // The cast to a signed type comes before the subtraction, so 0 cannot wrap to a huge number. 1
    // gives 0, 51 gives 0.5 and 101 gives 1.
    return float(int32_t(slider) - 1) / 100.0f;
}

uint32_t UiCursorSpeedToSlider(float speed) {
    // The added 1 keeps 0 free to mean that nothing was chosen: speed 0 gives 1 and 0.5 gives 51.
    return MathRoundUnsigned(speed * 100.0f) + 1;
}

// The fifth number moves to the front and the last field is set to 1, so {3, 0.75, 6, 1.25, 1}
// becomes {1, 3, 0.75, 6, 1.25, 1}.
void UiMakeSwipeZoneConfig(const float v[5], CtlSwipeUnitConfig* out) {
    *out = {v[4], v[0], v[1], v[2], v[3], 1};
}

// Treats each axis alone and picks the parent's edge that the frame lies nearest to. An axis
// nearer to the centre gets no flag unless keep is set, which forces an edge.
uint32_t UiComputeAnchorFlags(const float position[2], const float size[2], const float parentSize[2], bool keep) {
    static const uint32_t kNear[2] = {UI_ANCHOR_LEFT, UI_ANCHOR_BOTTOM};
    static const uint32_t kFar[2]  = {UI_ANCHOR_RIGHT, UI_ANCHOR_TOP};
    uint32_t              flags    = 0;
    for (uint32_t axis = 0; axis < 2; ++axis) {
        const float p = position[axis], s = size[axis], S = parentSize[axis];
        // d0 is the gap to the near edge and d1 the gap to the far one. In a parent of 100, size
        // 20 at 70 gives 70, 10 and a centre gap of 30, so the far edge is chosen; at 42 it gives
        // 42, 38 and 2, so the axis is left out.
        const float d0 = std::fabs(p), d1 = std::fabs(p + s - S);
        const float centre = std::fabs(p + s / 2 - S / 2);
        if (!keep && centre < (d0 < d1 ? d0 : d1))
            continue;
        // Equal gaps go to the near edge, left or bottom.
        flags |= d0 > d1 ? kFar[axis] : kNear[axis];
    }
    return flags;
}

uint32_t UiGetTerritoryNameId(int32_t territory) {
    switch (territory) {
        case 0: return 2576;
        case 1: return 2580;
        case 2: return 2578;
        case 3: return 2581;
        case 4: return 2579;
        // Territories 5 and 6 share one name.
        case 5:
        case 6: return 2577;
        case -2: return 2575;
        default: return 100298;
    }
}

void UiComputePreferredDistrict(uint32_t mission, const UiDistrictSituation& s, int32_t* territory,
                                int32_t* language) {
    ASSERTMSG(territory, "preferredTerritory");
    ASSERTMSG(language, "preferredLanguage");
    int32_t t = s.lastTerritory;
    // Falls from the last territory to the current one and then to the home one. Only values above
    // 6 are passed over, so a negative one is kept.
    if (t > 6)
        t = s.currentTerritory;
    if (t > 6)
        t = s.homeTerritory;
    auto fit = [](int32_t terr, int32_t lang) { return GmTerritoryGetLanguage(terr, lang); };
    int32_t l = s.lastLanguage;
    // The last language stays only if it lies in 0 to 10 and the territory's rule returns it
    // unchanged. Otherwise the location's language is fitted to the territory.
    if (l < 0 || l > 10 || fit(t, l) != l)
        l = fit(t, s.locationLanguage);
    // A stored location is server data: a mission past the table has no row to read.
    if (mission < CONST_MISSIONS) {
        const ConstMissionClientData* row = ConstMissionGetClientData(mission);
        if (row && row->word[3] == 19 && GmTerritoryIsCompatible(s.homeTerritory, GM_TERRITORY_ANY)) {
            t = GM_TERRITORY_ANY;
            // The language was fitted to the territory just replaced, so it must be fitted again.
            l = fit(t, l);
        }
    }
    *territory = t;
    *language  = l;
}

void UiGetPreferredDistrict(uint32_t mission, int32_t* territory, int32_t* language) {
    // Filled by position with values of one type, so reordering the fields of UiDistrictSituation
    // would swap them without a compile error.
    UiDistrictSituation s{PrefGetValue(4), PrefGetValue(3), int32_t(GcApiGetTerritory()),
                          int32_t(GcApiGetHomeTerritory()), int32_t(MissionCliGetLanguage())};
    UiComputePreferredDistrict(mission, s, territory, language);
}

// The result points into a static table, so s_ui can keep it. Null stands for no mock device, both
// for an empty name and for one that is not listed.
const UiMockDevice* UiMockDeviceFind(const char16_t name[]) {
    if (!name || !name[0])
        return nullptr;
    for (const UiMockDevice& row : kMockDevices)
        if (!StrCmpI(row.name, name))
            return &row;
    return nullptr;
}
