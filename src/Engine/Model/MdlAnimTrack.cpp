// Keyed tracks of the animated effects and the visibility groups, apart from
// the model object.
#include <algorithm>

#include "Engine/Model/MdlAnim.h"

namespace {

constexpr int32_t EMITTER_STEP_TICKS = 500;  // 5 ms

}  // namespace

// Time gathers until at least 500 ticks wait, then all of it is handed over and the count restarts
// at zero. Two calls of 300 ticks give false, then true with 0.006 seconds. Negative ticks count
// as none, and seconds stays untouched on false.
bool AnimEmitterStep(int32_t* accumulator, int32_t ticks, float* seconds) {
    *accumulator += std::max(ticks, 0);
    if (*accumulator < EMITTER_STEP_TICKS)
        return false;
    *seconds     = float(*accumulator) * 0.00001f;
    *accumulator = 0;
    return true;
}

int32_t AnimTrackTime(const ModelKeyedTrack& track, bool sequenceDriven, int32_t sequenceTime) {
    if (sequenceDriven)
        return sequenceTime;
    return track.count ? ModelClockFreeRun(track.times[track.count - 1] - track.times[0]) : 0;
}

uint32_t AnimTrackColor(const ModelKeyedTrack& track, int32_t time, float opacity) {
    uint8_t c[4];
    AnimInterpColor(track.times, track.values, track.count, time, opacity, c);
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
}

uint32_t AnimVisibilityBits(const ModelSkelRecord* set, uint32_t bits, int32_t t) {
    uint32_t tracks = std::min<uint32_t>(set->m_visTracks.Count(), 32);
    // Tracks run in index order over the word being rewritten, so a track whose group is a lower
    // index sees that track's result of this same call. A track without keys is hidden.
    for (uint32_t i = 0; i < tracks; ++i) {
        const ModelVisTrack& v = set->m_visTracks[i];
        bool show = ((bits >> (v.group & 31)) & 1) && v.count &&
                    (AnimKeyStepSearch(reinterpret_cast<const int32_t*>(v.times), v.count, t) & 1) != v.parity;
        bits = show ? bits | (1u << i) : bits & ~(1u << i);
    }
    return bits;
}

