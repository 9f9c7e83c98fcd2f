/*
 * Holds the live quality row, converts volumes to and from hundredths of a decibel, and keeps the
 * frame clock. Setting a quality copies a whole table row, then publishes its decode chunk count
 * through an atomic, so another thread can read that one value without touching the plain struct.
 */
#include "Engine/Sound/SndTuning.h"

#include <atomic>
#include <cmath>

namespace {

const SndTuning s_tuningTable[SND_QUALITY_LEVELS] = {
    {6, 80, 200, 100, 4, 1296.0f, 0.9702957f, 28},
    {8, 60, 150, 50, 6, 900.0f, 0.9743701f, 36},
    {10, 40, 100, 0, 8, 576.0f, 0.9781476f, 44},
    {12, 30, 50, 0, 10, 324.0f, 0.9816272f, 60},
    {14, 20, 25, 0, 12, 144.0f, 0.9848077f, 92},
};

SndTuning s_tuning = s_tuningTable[SND_DEFAULT_QUALITY];
std::atomic<uint32_t> s_chunksPerService{s_tuningTable[SND_DEFAULT_QUALITY].decodeChunksPerService};
std::atomic<uint32_t> s_frameStepMs{0};
std::atomic<uint32_t> s_frameNowMs{0};

}  // namespace

const SndTuning& SndGetTuning() {
    return s_tuning;
}

const SndTuning& SndTuningRow(uint32_t level) {
    return s_tuningTable[level < SND_QUALITY_LEVELS ? level : SND_QUALITY_LEVELS - 1];
}

void SndSetQuality(uint32_t level) {
    s_tuning = SndTuningRow(level);
    s_chunksPerService.store(s_tuning.decodeChunksPerService, std::memory_order_relaxed);
}

uint32_t SndDecodeChunksPerService() {
    return s_chunksPerService.load(std::memory_order_relaxed);
}

int32_t SoundToMillibels(float volume) {
    // Written as a negated test so that NaN also comes out silent. 0.5 gives 2000 x -0.30103 =
    // -602.06, cut to -602.
    if (!(volume >= 0.01f))
        return SND_MIN_MILLIBELS;
    double mb = 2000.0 * std::log10((double)volume);
    if (mb > 0)
        return 0;
    return (int32_t)mb;
}

float SndMillibelsToGain(int32_t millibels) {
    // -602 gives about 0.5, while the silent level -10000 gives 0.00001 rather than zero.
    return (float)std::pow(10.0, millibels / 2000.0);
}

void SndSetFrameClock(uint32_t nowMs, uint32_t stepMs) {
    s_frameNowMs.store(nowMs, std::memory_order_relaxed);
    // After a 350 ms stall the step reads 200.
    s_frameStepMs.store(stepMs > 200 ? 200 : stepMs, std::memory_order_relaxed);
}

uint32_t SndFrameStepMs() {
    return s_frameStepMs.load(std::memory_order_relaxed);
}
