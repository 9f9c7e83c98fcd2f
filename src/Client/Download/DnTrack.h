// The download tracker: turns the file client's progress record into what the
// player sees, a percent that never runs backwards nor jumps when many small
// files finish at once, a rate, the files still to come and a phase.
#pragma once
#include <cstdint>

#include "Net/FileCli/FcSrv.h"

constexpr uint32_t DNTRACK_COMPLETE          = 4096;
constexpr uint32_t DNTRACK_REMAINING_UNKNOWN = 0xFFFFFFFF;

enum DnTrackPhase : uint32_t {
    DNTRACK_PHASE_CONNECTING    = 0,
    DNTRACK_PHASE_DOWNLOADING   = 2,
    DNTRACK_PHASE_DECOMPRESSING = 3,
    DNTRACK_PHASE_LOADING       = 4,
    DNTRACK_PHASE_FAILED        = 5,
};

struct DnTrackStatus {
    uint32_t value;      // changes whenever anything shown changes
    uint32_t percent;    // 0..100
    uint32_t percent4k;  // 0..4096
    uint32_t phase;
    uint32_t bytes;
    uint32_t rate;       // bytes per second
    uint32_t remaining;  // files still to come, or 0xFFFFFFFF when unknown
};

void DnTrackStart(uint32_t hold, uint32_t loading);
// The start with the file client's progress at that moment.
void DnTrackStartFrom(uint32_t hold, uint32_t loading, const FcProgress* baseline);
void DnTrackStop();
void DnTrackRelease();
bool DnTrackIsLoading();
uint32_t DnTrackGetBytes(uint32_t state, const FcProgress* progress);
void DnTrackGetStatus(uint32_t state, const FcProgress* progress, DnTrackStatus* status);
// The clock of the estimate and the rate (ExeTimeGetMs when null).
void DnTrackSetClock(uint32_t (*clock)());
