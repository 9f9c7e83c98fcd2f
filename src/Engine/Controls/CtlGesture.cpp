// Tap, hold, swipe and step tracking on records their callers own.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Profile.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtInput.h"

namespace {

float s_holdTime      = 0.2f;
// Kept squared so that a move is judged without a square root; 9 stands for a distance of 3.
float s_dragDistance2 = 9.0f;

// Inches per UI unit on each axis, from the window's client size and DPI; 0
// when the screen's size is not known yet.
bool InchesPerUnit(CtlPoint* out) {
    const EvtOsPair client = EvtOsGetClientSize();
    EvtOsPair       dpi    = EvtOsGetDpi();
    // The event system reports 0 before the window knows its monitor.
    if (dpi.x <= 0)
        dpi.x = 96;
    if (dpi.y <= 0)
        dpi.y = 96;
    const FrameSize ui = FrameGetRootSize();
    if (client.x <= 0 || client.y <= 0 || ui.width <= 0 || ui.height <= 0)
        return false;
    // A client width of 1920 at 96 DPI is 20 inches; over a root width of 1280 units that gives
    // 0.015625 inches per unit.
    const float wIn = float(client.x) / float(dpi.x), hIn = float(client.y) / float(dpi.y);
    *out            = {wIn / ui.width, hIn / ui.height};
    return true;
}

float SwipeUnit(const CtlSwipeUnitConfig& c, CtlPoint inchesPerUnit) {
    const FrameSize ui     = FrameGetRootSize();
    const float     minIn  = std::min(ui.width * inchesPerUnit.x, ui.height * inchesPerUnit.y);
    // Equal bounds would divide by zero below.
    if (c.screenMax == c.screenMin)
        return c.unitMin;
    // The shorter side picks the unit. With units 0.5 at 4 inches and 1 at 12, a side of 8 inches
    // gives t = 0.5 and a unit of 0.75.
    const float t = std::clamp((minIn - c.screenMin) / (c.screenMax - c.screenMin), 0.0f, 1.0f);
    return c.unitMin + (c.unitMax - c.unitMin) * t;
}

}  // namespace

void CtlSetTapThresholds(float holdTime, float dragDistance) {
    ASSERTMSG(holdTime >= 0.0f, "holdTime >= 0.0f");
    ASSERTMSG(dragDistance >= 0.0f, "dragDistance >= 0.0f");
    s_holdTime      = holdTime;
    s_dragDistance2 = dragDistance * dragDistance;
}

void CtlTapBegin(CtlTapTracker* tracker, uint32_t code, CtlPoint point) {
    ASSERTMSG(tracker, "tracker");
    *tracker = {code, point, point, 0.0f, 1};
}

// True just once, on the move that turns state 1 into 2. Distance counts from the start point, so
// slow drift adds up: an offset of (2, 2) gives 8 and stays under the default 9, while (3, 0)
// reaches it.
bool CtlTapMove(CtlTapTracker* tracker, CtlPoint point) {
    ASSERTMSG(tracker, "tracker");
    tracker->last = point;
    if (tracker->state != 1)
        return false;
    const float dx = point.x - tracker->start.x, dy = point.y - tracker->start.y;
    if (dx * dx + dy * dy < s_dragDistance2)
        return false;
    tracker->state = 2;
    return true;
}

// Shares state 1 with CtlTapMove, so whichever limit is reached first ends the wait and the other
// then returns false.
bool CtlTapAdvance(CtlTapTracker* tracker, float seconds) {
    ASSERTMSG(tracker, "tracker");
    tracker->elapsed += seconds;
    if (tracker->elapsed < s_holdTime || tracker->state != 1)
        return false;
    tracker->state = 2;
    return true;
}

void CtlTapReset(CtlTapTracker* tracker) {
    ASSERTMSG(tracker, "tracker");
    tracker->state = 0;
}

void CtlSwipeBegin(CtlSwipeTracker* tracker, CtlPoint point) {
    ASSERTMSG(tracker, "tracker");
    *tracker = {1, point, point, {0, 0}, {0, 0}};
}

bool CtlSwipeMove(CtlSwipeTracker* tracker, const CtlSwipeUnitConfig* config, CtlPoint point) {
    ASSERTMSG(tracker, "tracker");
    ASSERTMSG(config, "config");
    tracker->lastDelta = {point.x - tracker->last.x, point.y - tracker->last.y};
    tracker->last      = point;
    if (tracker->state != 1)
        return false;
    CtlPoint d = {point.x - tracker->start.x, point.y - tracker->start.y};
    CtlPoint perUnit;
    // Without a configuration or a known screen size, the threshold is compared in interface
    // units.
    if (!config->configured || !InchesPerUnit(&perUnit)) {
        tracker->lastDeltaUnits = tracker->lastDelta;
    } else {
        const float u = SwipeUnit(*config, perUnit);
        // At 0.015625 inches per unit and a swipe unit of 0.75 inches, 96 interface units are 1.5
        // inches, or 2 swipe units.
        d             = {d.x * perUnit.x / u, d.y * perUnit.y / u};
        tracker->lastDeltaUnits = {tracker->lastDelta.x * perUnit.x / u, tracker->lastDelta.y * perUnit.y / u};
    }
    if (config->threshold * config->threshold > d.x * d.x + d.y * d.y)
        return false;
    tracker->state = 2;
    return true;
}

void CtlSwipeReset(CtlSwipeTracker* tracker) {
    ASSERTMSG(tracker, "tracker");
    tracker->state = 0;
}

void CtlStepAccumInit(CtlStepAccum* accum, float step, int32_t flags) {
    ASSERTMSG(accum, "accum");
    // A step of 0 would never be taken out of the remainder.
    ASSERTMSG(step > 0.0f, "step > 0.0f");
    *accum = {0.0f, std::fabs(step), flags};
}

float CtlStepAccumAdd(CtlStepAccum* accum, float delta) {
    ASSERTMSG(accum, "accum");
    ASSERTMSG(accum->step > 0.0f, "accum.step > 0.0f");
    if (delta == 0.0f)
        return 0.0f;
    // With flag 1 a change of direction drops the remainder. After a rest of 5, adding -4 leaves
    // -4; without the flag it leaves 1.
    if ((accum->flags & 1) && ((delta > 0) != (accum->accum > 0)) && accum->accum != 0.0f)
        accum->accum = 0.0f;
    accum->accum += delta;
    float result = 0.0f;
    // Only whole steps are returned and the rest waits for the next call. With a step of 10,
    // adding 7 returns 0, and adding 18 then returns 20 and keeps 5.
    while (accum->accum >= accum->step) {
        accum->accum -= accum->step;
        result += accum->step;
    }
    while (accum->accum <= -accum->step) {
        accum->accum += accum->step;
        result -= accum->step;
    }
    return result;
}

bool CtlSwipeUnitConfigRead(const char16_t profileFile[], CtlSwipeUnitConfig* config) {
    ASSERTMSG(profileFile, "profileFile");
    ASSERTMSG(config, "config");
    *config          = {};
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, profileFile)) {
        ProfileClose(profile);
        LogMsg(LOG_ERROR, "Ctl: input tuning profile not read; swipes stay in interface units\n");
        return false;
    }
    // A negative default lets the check below reject a missing key like any other negative value.
    const float missing = -1.0f;
    float       v[5];
    const char16_t* keys[5] = {u"Threshold", u"ScreenMin", u"UnitMin", u"ScreenMax", u"UnitMax"};
    for (int i = 0; i < 5; ++i)
        v[i] = ProfileGetFloat(profile, u"Swipe", keys[i], missing);
    ProfileClose(profile);
    // Units must be above 0 because CtlSwipeMove divides by the result. Equal screen bounds pass,
    // since SwipeUnit handles them.
    bool valid = v[3] >= v[1] && v[2] > 0 && v[4] > 0;
    for (float x : v)
        valid = valid && std::isfinite(x) && x >= 0;
    if (!valid) {
        LogMsg(LOG_ERROR, "Ctl: swipe units of the input tuning profile missing or invalid; swipes stay in interface units\n");
        return false;
    }
    *config = {v[0], v[1], v[2], v[3], v[4], 1};
    return true;
}
