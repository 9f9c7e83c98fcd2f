// The engine's quality rows and volume units, and the frame clock that the
// devices and decode tasks read.
#pragma once
#include <cstdint>

struct SndTuning {
    uint32_t decodeTaskLimit;
    uint32_t envelopeStepMs;
    uint32_t voicePassSoftwareMs;
    uint32_t voicePassHardwareMs;
    uint32_t decodeChunksPerService;
    float    listenerMoveThreshold;  // squared distance
    float    listenerTurnThreshold;  // cosine
    uint32_t maxVoices;
};

constexpr uint32_t SND_QUALITY_LEVELS  = 5;
constexpr uint32_t SND_DEFAULT_QUALITY = 2;
constexpr int32_t  SND_MIN_MILLIBELS   = -10000;

// The live row: a copy of the table's row of the current quality level.
const SndTuning& SndGetTuning();
const SndTuning& SndTuningRow(uint32_t level);
// Copies the row of a level 0..4 (others are clamped).
void SndSetQuality(uint32_t level);
// The live row's decode chunks per service, for the decode thread.
uint32_t SndDecodeChunksPerService();

// Linear volume 0..1 to hundredths of a decibel: below 0.01 silent (-10000),
// else 2000 x log10(x) truncated, never above 0.
int32_t SoundToMillibels(float volume);
float   SndMillibelsToGain(int32_t millibels);

// The sound tick's clock: now and the elapsed milliseconds of the tick (at most 200).
void     SndSetFrameClock(uint32_t nowMs, uint32_t stepMs);
uint32_t SndFrameStepMs();
