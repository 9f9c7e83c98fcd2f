// Start-up and shutdown of the frame system, the screen metrics that turn
// pixels into UI units, and the frame system's share of every event of the
// interactive context: the tick advances time, the render tick lays out and
// draws between the device's frame calls.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Os/ExeTime.h"
#include "Base/Os/OsProcess.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/Evt.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"

// The screen in UI units and the pixel size (FrameInt.h reads them inline).
float g_frameScreenUi[2];
float g_framePixelSize = 1.0f;

namespace {

bool      s_initialized;
// Set from FrameInit until FrameShutdown, and tested before each use during a render.
HGrDevice s_device;

// Screen metrics.
uint32_t s_screenPx[2];
float    s_dpiScale  = 1.0f;
// True while the window has a usable size. While it is false, FrameRender runs timers and gathers
// time but draws nothing.
bool     s_screenKnown;
bool     s_screenChanged;  // the back buffer is cleared at the next render
bool     s_useDpi;
// Zero means no forced value; it counts only while s_useDpi is set.
uint32_t s_forcedDpi;

// Time.
float s_raw;
// Seconds handed to updates and drawing for the last tick. Zero or less makes FrameRender return
// at once.
float s_smoothed;
// Running mean of the tick length, in seconds.
float s_average = 0.03f;
// Real time passed minus smoothed time handed out. Feeding it back keeps animation time from
// drifting away from the clock.
float s_carry;
// Smoothed time gathered by renders that had no usable screen.
float s_renderAccum;

uint32_t s_imeKind;

// With KV_FRAME_LOG in the environment, one line a second: the frames
// presented and each one's mean time in the pass and in the swap.
struct FrameRateLog {
    int      on = -1;  // not yet asked
    uint64_t since = 0, passUs = 0, swapUs = 0;
    uint32_t frames = 0;

    // The three stamps are in microseconds: the start of the pass, the moment before the device
    // ends the frame, and the moment after.
    void Add(uint64_t start, uint64_t swapped, uint64_t end) {
        if (on < 0) {
            char value[8];
            on = OsGetEnvA("KV_FRAME_LOG", value, sizeof(value)) ? 1 : 0;
        }
        if (!on)
            return;
        if (!since)
            since = start;
        ++frames;
        passUs += swapped - start;
        swapUs += end - swapped;
        // This frame is already counted, so the divisions below have at least one frame. Sixty
        // frames with 300000 us of pass time print 5.00 ms.
        if (end - since < 1000000)
            return;
        LogMsg(LOG_PERF, "Frames: %u presented in %.3f s, pass %.2f ms, swap %.2f ms a frame", frames,
               double(end - since) / 1e6, double(passUs) / 1e3 / frames, double(swapUs) / 1e3 / frames);
        // The next interval starts at this frame's end, so time spent outside the render still
        // counts towards the printed length.
        since = end, passUs = swapUs = 0, frames = 0;
    }
};
FrameRateLog s_rateLog;

// The window's DPI pair as a scale.
float DpiScale(EvtOsPair dpi) {
    if (!s_useDpi)
        return 1.0f;
    // A forced value wins over the window's own: 144 gives 1.5.
    if (s_forcedDpi)
        return float(s_forcedDpi) / 96.0f;
    // An axis reported as zero is taken as 96, and the smaller axis decides: 120 by 144 gives
    // 1.25.
    int32_t x = dpi.x ? dpi.x : 96;
    int32_t y = dpi.y ? dpi.y : 96;
    return float(std::min(x, y)) / 96.0f;
}

// A size or DPI change: the whole tree is laid out again and the back
// buffer cleared before the next frame is drawn.
void ScreenChanged() {
    // Without live frames there is no root to invalidate, and size events can come in that state.
    if (FrameLiveCount())
        FrameInvalidateTree(FrameGetRoot());
    FrameCursorOnScreenSize();
    s_screenChanged = true;
}

// For a change of scale or font while the window size stays. FrameSetScreenSize broadcasts only
// for a new pixel size, so the tree is invalidated here explicitly. With no usable window size the
// old metrics are kept.
void RecomputeFromWindow() {
    EvtOsPair size = EvtOsGetClientSize();
    if (size.x > 0 && size.y > 0)
        FrameSetScreenSize(uint32_t(size.x), uint32_t(size.y), DpiScale(EvtOsGetDpi()));
    if (FrameLiveCount())
        FrameInvalidateTree(FrameGetRoot());
}

template <class T>
const T& Payload(const EvtMsg& msg, const void* data) {
    // The size must match exactly. The reference points into the event's own data, so the handlers
    // copy the value out.
    ASSERTMSG(msg.bytes == sizeof(T), "hdr.bytes == sizeof(*data)");
    return *static_cast<const T*>(data);
}

void OnTick(const EvtMsg& msg, const void* data) {
    uint32_t ms;
    std::memcpy(&ms, &Payload<uint32_t>(msg, data), sizeof(ms));
    FrameTickAdvance(ms);
}

void OnRender(const EvtMsg& msg, const void* data) {
    // Unlike the other fixed payloads, this one may be longer: only its first four bytes are read.
    // The event's extra pointer travels on as the parameter that FrameRender requires to be
    // non-zero.
    ASSERTMSG(msg.bytes >= sizeof(uint32_t), "hdr.bytes == sizeof(*data)");
    uint32_t ms;
    std::memcpy(&ms, data, sizeof(ms));
    FrameRender(ms, reinterpret_cast<uintptr_t>(msg.extra));
}

void OnCursorShow(const EvtMsg& msg, const void* data) {
    uint32_t show;
    std::memcpy(&show, &Payload<uint32_t>(msg, data), sizeof(show));
    FrameCursorShowCount(show != 0);
}

void OnDpi(const EvtMsg& msg, const void* data) {
    EvtOsPair dpi = Payload<EvtOsPair>(msg, data);
    // Nothing to rescale yet: FrameOnClientSize reads the DPI itself once a usable size arrives.
    if (!s_screenKnown)
        return;
    EvtOsPair size = EvtOsGetClientSize();
    // A negative size would turn into a huge unsigned one, so it is clamped to zero first.
    FrameSetScreenSize(uint32_t(std::max(size.x, 0)), uint32_t(std::max(size.y, 0)), DpiScale(dpi));
    ScreenChanged();
}

void OnClientSize(const EvtMsg& msg, const void* data) {
    EvtOsPair size = Payload<EvtOsPair>(msg, data);
    FrameOnClientSize(size.x, size.y);
}

void OnImeState(const EvtMsg& msg, const void* data) {
    EvtOsImeData ime = Payload<EvtOsImeData>(msg, data);
    // The modes are touched only while the lockable metric reads 0, so repeated IME events do not
    // set them again once it has taken effect.
    if (ime.flags == 3 && ime.x == 0 && s_device &&
        GrDeviceGetModeMetric(s_device, GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE_BACK_BUFFER) == 0) {
        GrDeviceSetModeMetric(s_device, GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE_BACK_BUFFER, 1);
        GrDeviceSetModeMetric(s_device, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, 0);
    }
    uint32_t oldKind = s_imeKind;
    s_imeKind        = ime.flags;
    // The raw event goes to the frames first; the broadcast about a changed kind follows and is
    // left out when the kind is the same.
    FrameRouteInput(msg, data);
    if (oldKind != s_imeKind) {
        // Old kind, then new. The array lives on the stack, so receivers must read it during the
        // broadcast.
        uint32_t kinds[2] = {oldKind, s_imeKind};
        FrameMsgBroadcast(FRAME_MSG_IME_STATE_CHANGED, reinterpret_cast<uintptr_t>(kinds), 0);
    }
}

void OnPosted(const EvtMsg& msg, const void* data) {
    ASSERTMSG(msg.bytes >= sizeof(EvtPostedHdr), "hdr.bytes >= sizeof(*data)");
    EvtPostedHdr hdr;
    // The header is copied because the data need not be aligned for it. The message body stays in
    // place right behind it and is passed by pointer, valid only during the broadcast.
    std::memcpy(&hdr, data, sizeof(hdr));
    FrameMsgPosted posted{hdr.code, hdr.source, hdr.bytes, static_cast<const uint8_t*>(data) + sizeof(hdr)};
    FrameMsgBroadcast(FRAME_MSG_POSTED, reinterpret_cast<uintptr_t>(&posted), 0);
}

void OnSignal(const EvtMsg&, const void*) {
    FrameMsgBroadcast(FRAME_MSG_SIGNAL, 0, 0);
}

// FrameInit registers and FrameShutdown unregisters from the same table, so an entry added to it
// is covered in both.
struct HandlerEntry {
    EvtId          id;
    EvtHandlerProc proc;
};

// The registration order is part of the behaviour: handlers of equal
// priority run in the order they were registered.
const HandlerEntry s_handlers[] = {
    {EVENT_TICK, OnTick},
    {EVENT_RENDER, OnRender},
    {EVENT_CHAR, FrameRouteInput},
    {EVENT_MOUSE_CAPTURE, OnCursorShow},
    {EVENT_DPI_CHANGED, OnDpi},
    {EVENT_IME_CANDIDATES_CLOSED, FrameRouteInput},
    {EVENT_IME_CANDIDATES_CHANGED, FrameRouteInput},
    {EVENT_IME_CANDIDATES_OPENED, FrameRouteInput},
    {EVENT_IME_CHAR, FrameRouteInput},
    {EVENT_IME_STATE, OnImeState},
    {EVENT_IME_READING, FrameRouteInput},
    {EVENT_IME_READING_CLOSED, FrameRouteInput},
    {EVENT_IME_SELECTION, FrameRouteInput},
    {EVENT_IME_COMPOSITION, FrameRouteInput},
    {EVENT_KEY_DOWN, FrameRouteInput},
    {EVENT_KEY_UP, FrameRouteInput},
    {EVENT_MOUSE_DOWN, FrameRouteInput},
    {EVENT_MOUSE_LEAVE, FrameRouteInput},
    {EVENT_MOUSE_MOVE, FrameRouteInput},
    {EVENT_MOUSE_RELATIVE, FrameRouteInput},
    {EVENT_MOUSE_UP, FrameRouteInput},
    {EVENT_MOUSE_WHEEL, FrameRouteInput},
    {EVENT_POSTED, OnPosted},
    {EVENT_OS_INPUT_25, OnSignal},
    {EVENT_RESIZED, OnClientSize},
    {EVENT_PAD_CONNECTED, FrameRouteInput},
    {EVENT_PAD_DISCONNECTED, FrameRouteInput},
    {EVENT_PAD_AXIS, FrameRouteInput},
    {EVENT_PAD_BUTTON_DOWN, FrameRouteInput},
    {EVENT_PAD_BUTTON_UP, FrameRouteInput},
    {EVENT_42, FrameRouteInput},
    {EVENT_TOUCH_DOWN, FrameRouteInput},
    {EVENT_TOUCH_MOVE, FrameRouteInput},
    {EVENT_TOUCH_UP, FrameRouteInput},
};

}  // namespace

// ---- Screen metrics ----------------------------------------------------------------

void FrameSetScreenSize(uint32_t width, uint32_t height, float scale) {
    // Scales below 1 are raised to 1, so a low DPI does not shrink the fonts.
    scale = std::max(scale, 1.0f);
    FrameFontSetScale(scale);
    float ui[2] = {float(width), float(height)};
    float t     = FrameFontTextScale();
    if (width < 792 || height < 536) {
        // Below 792x536 the UI extent is enlarged by the tighter ratio, so that the layout keeps
        // at least that room. For 640x480 the ratio is min(0.896, 0.808) = 0.808 and the extent
        // becomes 792x594, before the text scale.
        float r = std::min(float(height) / 536.0f, float(width) / 792.0f);
        // A zero width or height gives a ratio of zero, which must not be divided by.
        if (r > 0) {
            ui[0] /= r;
            ui[1] /= r;
        }
    } else {
        float d = float(width) * float(width) + float(height) * float(height);
        if (d < 913936.0f) {
            float k = std::sqrt(913936.0f / d);
            ui[0] *= k;
            ui[1] *= k;
            t *= 0.9f;
        } else if (d < 1638400.0f) {
            // The limit is a squared diagonal of 1280 pixels. 1024x768 lies exactly on it and
            // keeps the full text scale; 800x600, with a diagonal of 1000, gets 0.9 of it.
            t *= 0.9f;
        }
    }
    g_framePixelSize = 1.0f / t;
    // A smaller text scale gives more UI units for the same pixels: at 0.9, 800x600 becomes about
    // 889x667.
    g_frameScreenUi[0] = ui[0] * g_framePixelSize;
    g_frameScreenUi[1] = ui[1] * g_framePixelSize;
    FrameSetSnapPixelSize(g_framePixelSize);
    // The UI extents are already renewed at this point, since a new font scale changes them even
    // at the same pixel size. Only a new pixel size is broadcast.
    if (width == s_screenPx[0] && height == s_screenPx[1])
        return;
    s_dpiScale    = scale;
    s_screenPx[0] = width;
    s_screenPx[1] = height;
    FrameMsgBroadcast(FRAME_MSG_SCREEN_SIZE, 0, 0);
}

float FrameGetPixelSize() {
    return g_framePixelSize;
}

FramePoint FrameNormalizeToScreen(FramePoint point) {
    // The extents are zero until FrameSetScreenSize has run, so it must come first.
    return {point.x / g_frameScreenUi[0], point.y / g_frameScreenUi[1]};
}

void FrameGetScreenMetrics(FrameScreenMetrics* metrics) {
    ASSERTMSG(metrics, "metrics");
    metrics->pixelWidth  = s_screenPx[0];
    metrics->pixelHeight = s_screenPx[1];
    metrics->uiWidth     = g_frameScreenUi[0];
    metrics->uiHeight    = g_frameScreenUi[1];
    metrics->pixelSize   = g_framePixelSize;
    metrics->dpiScale    = s_dpiScale;
    metrics->screenKnown = s_screenKnown;
}

void FrameSetDpiMode(bool useDpi, uint32_t forcedDpi) {
    // Leaving early spares a full new layout when nothing changes.
    if (useDpi == s_useDpi && forcedDpi == s_forcedDpi)
        return;
    s_useDpi    = useDpi;
    s_forcedDpi = forcedDpi;
    RecomputeFromWindow();
}

void FrameSetDisplayScaleStep(uint32_t step) {
    FrameFontSetDisplayScaleStep(step);
    RecomputeFromWindow();
}

void FrameRefreshScreenMetrics(uint32_t fontSet, uint32_t flags) {
    // Bit 0x1 leaves the font set and metrics alone and only sends the notices; bit 0x2 is passed
    // on to the receivers as 0 or 1.
    if (!(flags & 0x1)) {
        FrameFontSetFontSet(fontSet);
        RecomputeFromWindow();
    }
    FrameNonClientLanguageChanged();
    FrameMsgScreenMetrics msg{fontSet, (flags & 0x2) ? 1u : 0u};
    FrameMsgBroadcast(FRAME_MSG_SCREEN_METRICS, reinterpret_cast<uintptr_t>(&msg), 0);
}

void FrameSetTextScaleStep(uint32_t step) {
    FrameFontSetTextScaleStep(step);
    if (FrameLiveCount())
        FrameInvalidateTree(FrameGetRoot());
}

uint32_t FrameRefreshDisplayScaleStep() {
    // Only reads the step; no metrics are recomputed.
    return FrameFontGetDisplayScaleStep();
}

bool FrameIsDisplayScaleAuto() {
    return false;
}

// ---- Time ----------------------------------------------------------------------------

void FrameTickAdvance(uint32_t ms) {
    // No time passed: the average and carry stay, and the render that
    // follows does nothing (smoothing a zero would hand out time the carry
    // then owes back).
    if (!ms) {
        s_raw = s_smoothed = 0;
        return;
    }
    s_raw = float(ms) / 1000.0f;
    if (s_raw < 0.25f) {
        // With an average of 0.030 and a tick of 0.046, the average moves to 0.032, 0.032 is
        // handed out and 0.014 is carried. An eighth of the carry is added to the next tick, so a
        // jump is paid back gradually.
        s_average  = s_average + (s_raw - s_average) * 0.125f;
        s_smoothed = s_average + s_carry * 0.125f;
        s_carry    = s_carry + s_raw - s_smoothed;
    } else {
        // A tick of a quarter second or more is passed on in full with the carry settled. It
        // leaves the average alone, so one long stall does not distort the following ticks.
        s_smoothed = s_raw + s_carry;
        s_carry    = 0;
    }
    // A negative carry can push the smoothed time to zero or below; then neither this update nor
    // the following render runs.
    if (s_smoothed > 0) {
        FrameReleaseFreedIds();
        float times[2] = {s_smoothed, s_raw};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, reinterpret_cast<uintptr_t>(times), 0);
    }
}

void FrameGetTime(float* smoothed, float* raw) {
    if (smoothed)
        *smoothed = s_smoothed;
    if (raw)
        *raw = s_raw;
}

void FrameRender(uint32_t ms, uintptr_t param) {
    ASSERTMSG(param, "param");
    // Uses the times left by the last tick, so the tick must run before the render.
    if (!(s_smoothed > 0))
        return;
    FrameMsgRenderBegin begin{s_smoothed, s_raw, param};
    // This broadcast and the timers run even without a usable screen, so work that hangs on them
    // goes on while nothing is drawn. The timers count raw time, not smoothed time.
    FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, reinterpret_cast<uintptr_t>(&begin), 0);
    FrameTimersRun(s_raw);
    if (!s_screenKnown) {
        s_renderAccum += s_smoothed;
        return;
    }
    const uint64_t start   = ExeTimeMonotonicUs();
    float          elapsed = s_smoothed;
    if (s_renderAccum != 0) {
        elapsed       = s_renderAccum;
        s_renderAccum = 0;
    }
    ASSERTMSG(elapsed >= 0, "renderElapsed >= 0");
    // Time gathered while the window had no size is cut to one second, so animations do not leap
    // after a long pause.
    elapsed = std::min(elapsed, 1.0f);
    // Layout comes first so that the hover test sees the frames where they will be drawn, not
    // where they were in the last frame.
    FrameLayoutPass();
    FrameMouseHoverRetest();
    FrameGamepadStep(ms);
    if (s_device)
        GrDeviceValidate(s_device);
    FrameMsgBroadcast(FRAME_MSG_PREPARE, reinterpret_cast<uintptr_t>(&elapsed), 0);
    FrameContentAdvance(elapsed);
    FrameCursorUpdate();
    // Cleared once per screen change and before the tree is drawn, since a later clear would wipe
    // out the new frame.
    if (s_screenChanged) {
        if (s_device) {
            uint32_t black = 0;
            GrDeviceClear(s_device, 2, &black);
        }
        s_screenChanged = false;
    }
    FrameDrawTree(elapsed);
    FrameCursorDraw(elapsed);
    // Capture comes after the tree and cursor are drawn and before the device ends the frame.
    FrameCapture();
    FrameMsgBroadcast(FRAME_MSG_RENDER_END, 0, 0);
    const uint64_t swapped = ExeTimeMonotonicUs();
    if (s_device)
        GrDeviceEndFrame(s_device);
    s_rateLog.Add(start, swapped, ExeTimeMonotonicUs());
}

void FrameOnClientSize(int32_t width, int32_t height) {
    bool usable = width > 0 && height > 0;
    // Three cases: a usable size updates the metrics and layout; an unusable one while the screen
    // is known stops drawing; an unusable one while it is unknown changes nothing, so the gathered
    // time is kept.
    if (!s_screenKnown || usable) {
        // Set before the metrics change, so a frame that asks for them during the size broadcast
        // already finds the screen known.
        s_screenKnown = usable;
        if (usable) {
            FrameSetScreenSize(uint32_t(width), uint32_t(height), DpiScale(EvtOsGetDpi()));
            ScreenChanged();
        }
    } else {
        // Gathering starts from zero at the moment the window loses its size.
        s_renderAccum = 0;
        s_screenKnown = false;
    }
}

// ---- Start-up and shutdown -----------------------------------------------------------

void FrameInit(HGrDevice device) {
    ASSERTMSG(!s_initialized, "!s_initialized");
    ASSERTMSG(device, "device");
    s_device = device;
    if (EvtIsPlayback()) {
        FrameCursorShowCount(false);
        FrameCaptureInit(device);
    }
    EvtGrSetDevice(device);
    for (const HandlerEntry& h : s_handlers)
        EvtHandlerRegister(h.id, h.proc, 0);

    EvtOsPair size = EvtOsGetClientSize();
    EvtOsPair dpi  = EvtOsGetDpi();
    // Both size and DPI must be reported for the screen to count as known.
    if (size.x > 0 && size.y > 0 && dpi.x && dpi.y) {
        FrameSetScreenSize(uint32_t(size.x), uint32_t(size.y), DpiScale(dpi));
        s_screenKnown = true;
    } else {
        // A stand-by size lets frames be created and laid out before the window has one. The
        // screen stays unknown, so nothing is drawn until a usable size event arrives.
        FrameSetScreenSize(1024, 768, 1.0f);
    }
    FrameId root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
    // The root must be the first frame created, so no frame may exist before this call.
    ASSERTMSG(root == 1, "root == 1");
    s_initialized = true;
}

void FrameShutdown() {
    if (!s_initialized)
        return;
    // The frames go first, while the device, the parts and the event handlers they may use are
    // still there.
    if (FrameLiveCount())
        FrameDestroyInternal(FrameGetRoot());
    FrameCaptureShutdown();
    FramePartsShutdown();
    for (const HandlerEntry& h : s_handlers)
        EvtHandlerUnregister(h.id, h.proc);
    s_initialized = false;
    s_device      = nullptr;
}

HGrDevice FrameGetDevice() {
    return s_device;
}

bool FrameIsInitialized() {
    return s_initialized;
}

void FrameSystemResetMetrics() {
    // Allowed only before FrameInit or after FrameShutdown. Zeroing the pixel size makes the next
    // FrameSetScreenSize see a new size and broadcast it.
    ASSERTMSG(!s_initialized, "!s_initialized");
    s_screenPx[0] = s_screenPx[1] = 0;
    g_frameScreenUi[0] = g_frameScreenUi[1] = 0;
    g_framePixelSize                   = 1.0f;
    s_dpiScale                    = 1.0f;
    s_screenKnown                 = false;
    s_screenChanged               = false;
    s_useDpi                      = false;
    s_forcedDpi                   = 0;
    s_raw = s_smoothed = s_carry = s_renderAccum = 0;
    s_average                                    = 0.03f;
    s_imeKind                                    = 0;
    // Keeps the snapping size equal to g_framePixelSize, as FrameSetScreenSize does.
    FrameSetSnapPixelSize(1.0f);
}
