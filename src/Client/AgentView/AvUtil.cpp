/*
 * Wraps model queries so that a missing attachment, sequence or marker gives a usable default
 * instead of an error each view must handle. AvModelFindSequence yields an index, or -1, that the
 * duration and marker queries accept directly. The ray test and the angle wrap are plain
 * arithmetic on their arguments, while the two log calls format into a fixed stack buffer before
 * passing the line on.
 */
#include "Client/AgentView/AvUtil.h"

#include <cmath>
#include <cstdarg>
#include <utility>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr float    PI            = 3.14159265358979f;
constexpr float    TWO_PI        = 6.28318530717959f;
constexpr uint32_t LOG_CHARS     = 256;
constexpr uint32_t LOG_CODED_TEXT = 1864;

// Scratch shared by all attachment queries. It must be empty between calls, which the assertion in
// AvModelGetAttachPoints checks, so a query must not start while another is still using it.
TArray<Vec3> s_actionPoints;

void LogDecoded(void* param, const char16_t text[]) {
    LogMsgW(LogSeverity(intptr_t(param)), u"%s", text);
}

} // namespace

bool AvModelGetAttachPoints(HModel model, uint32_t attachId, uint32_t count, Vec3 points[]) {
    ASSERTMSG(!s_actionPoints.Count(), "!s_actionPoints.Count()");
    ModelFindAttachments(model, attachId, &s_actionPoints, nullptr);
    bool enough = s_actionPoints.Count() >= count;
    // With too few points the caller's array is left untouched; AvModelGetAttachPoint relies on
    // the result to zero its own point.
    if (enough)
        for (uint32_t i = 0; i < count; ++i)
            points[i] = s_actionPoints[i];
    s_actionPoints.Clear();
    return enough;
}

bool AvModelGetAttachPoint(HModel model, uint32_t attachId, Vec3* point) {
    if (AvModelGetAttachPoints(model, attachId, 1, point))
        return true;
    *point = {0, 0, 0};
    return false;
}

int32_t AvModelFindSequence(HModel model, uint32_t id, uint32_t variant) {
    uint32_t count = 0, first = 0;
    ModelGetSequenceRange(model, id, &count, &first);
    if (!count)
        return -1;
    if (count == 1)
        return int32_t(first);
    // Variants count from 1 and wrap round: with first 10 and count 3, variant 5 gives 10 + 4 % 3
    // = 11.
    if (variant > 0)
        return int32_t(first + (variant - 1) % count);
    return int32_t(first + RandomU32() % count);
}

float AvModelGetSequenceDuration(HModel model, int32_t index) {
    if (index < 0)
        return 1.0f;
    ModelSequenceInfo info;
    ModelGetSequenceInfo(model, uint32_t(index), &info);
    return info.duration;
}

float AvModelGetSequenceTrigger(HModel model, int32_t index, uint32_t triggerId) {
    if (index < 0)
        return INFINITY;
    uint32_t              count   = 0;
    const SequenceMarker* markers = ModelGetSequenceMarkers(model, uint32_t(index), &count);
    for (uint32_t i = 0; i < count; ++i)
        if (markers[i].code == triggerId)
            return markers[i].time;
    // Infinity lies after any playback time, so a caller comparing times never reaches a marker
    // that is not there.
    return INFINITY;
}

bool AvRayHitsCylinder(const Vec2& centre, float radius, float topZ, float bottomZ, const Vec3& origin,
                       const Vec3& dir, float* t) {
    // The ray's interval inside the infinite cylinder, then inside the slab
    // between top and bottom: it enters the body where both have begun. A
    // steep ray thus enters through the top rather than where it first
    // crossed the circle far above, and a vertical one over the circle hits.
    const float ox = origin.x - centre.x, oy = origin.y - centre.y;
    const float a  = dir.x * dir.x + dir.y * dir.y;
    const float c  = ox * ox + oy * oy - radius * radius;
    float enter = -INFINITY, leave = INFINITY;
    // No horizontal movement: the ray stays inside the circle for its whole length or never enters
    // it, and dividing by a would fail.
    if (a == 0) {
        if (c > 0)
            return false;
    } else {
        // b is half the usual linear term, so the factors 4 and 2 drop out of the quadratic. With
        // radius 2 at the origin, a ray from x = -5 along +x has a = 1, b = -5, c = 21 and disc =
        // 4, so it enters at 3 and leaves at 7.
        const float b    = ox * dir.x + oy * dir.y;
        const float disc = b * b - a * c;
        if (disc < 0)
            return false;
        const float root = std::sqrt(disc);
        enter            = (-b - root) / a;
        leave            = (-b + root) / a;
    }
    if (dir.z == 0) {
        if (origin.z < topZ || origin.z > bottomZ)
            return false;
    } else {
        float z1 = (topZ - origin.z) / dir.z, z2 = (bottomZ - origin.z) / dir.z;
        // An upward ray meets the bottom plane first, so the two are put in order before the
        // intervals are intersected.
        if (z1 > z2)
            std::swap(z1, z2);
        enter = std::fmax(enter, z1);
        leave = std::fmin(leave, z2);
    }
    if (enter > leave || leave < 0)
        return false;
    // Starting inside, the entry lies behind the origin and is clamped to 0. *t comes in as the
    // farthest hit allowed and is written only on a hit, so one variable passed through several
    // tests ends up with the nearest. Distances are in lengths of dir.
    enter = std::fmax(enter, 0.0f);
    if (enter > *t)
        return false;
    *t = enter;
    return true;
}

void AvWrapAngle(float* angle) {
    // An angle of 3.5 becomes about -2.78, but 10 becomes about 3.72 and is still outside the
    // range, so callers must wrap after each small change.
    if (*angle > PI)
        *angle -= TWO_PI;
    else if (*angle <= -PI)
        *angle += TWO_PI;
}

void AvLogf(LogSeverity level, const char16_t format[], ...) {
    char16_t text[LOG_CHARS];
    va_list  args;
    va_start(args, format);
    StrVPrintf(text, LOG_CHARS, format, args);
    va_end(args);
    // The finished line goes in as an argument, not as the format, so a percent sign in it is not
    // interpreted again.
    LogMsgW(level, u"%s", text);
}

void AvLogCoded(LogSeverity level, const void*, const char16_t format[], ...) {
    char16_t text[LOG_CHARS];
    va_list  args;
    va_start(args, format);
    StrVPrintf(text, LOG_CHARS, format, args);
    va_end(args);
    // A literal text parameter: the formatted line is not itself coded.
    const char16_t* coded = TextEncodeStringParams(LOG_CODED_TEXT, TEXT_PARAM_STR1, text, 0);
    // The level travels inside the pointer value itself, so the callback does not depend on this
    // stack frame.
    TextDecode(coded, LogDecoded, reinterpret_cast<void*>(intptr_t(level)));
}

void AvModelUpdateInto(HModel model, float seconds, TArray<HGrModel>* renderList, uint32_t flags) {
    // Queued straight into the list (no list of its own per view and frame),
    // then each lent handle made a reference of its own.
    const uint32_t from = renderList->Count();
    // Entries before from belong to models updated earlier and already hold their own references;
    // duplicating them again would leak one each.
    ModelUpdate(model, seconds, renderList, flags);
    for (uint32_t i = from; i < renderList->Count(); ++i)
        (*renderList)[i] = reinterpret_cast<HGrModel>(HandleDuplicate(HandleRecOf((*renderList)[i])));
}
