// Level meter: a smoothed level per millisecond of decoded audio, written by
// the decode thread as it decodes and read by the interactive thread as the
// sound plays.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "Engine/Sound/SndFormat.h"

class SndLevelMeter {
public:
    virtual ~SndLevelMeter();
    // The PCM's format and the ring's size in entries (one per millisecond).
    virtual void Init(const WAVEFORMATEX& format, uint32_t entries);
    virtual void ReadLevel(float* level);
    virtual void Process(const int16_t* samples, uint32_t bytes);
    virtual void Reset();

    std::atomic<int32_t> m_refCount{1};
    WAVEFORMATEX m_format{};
    uint32_t m_size = 0;
    std::atomic<uint32_t> m_step{0};
    SndLevelMeter* m_next = nullptr;
    std::unique_ptr<std::atomic<float>[]> m_ring;
    std::atomic<uint32_t> m_read{0};   // owned by the reader
    std::atomic<uint32_t> m_write{0};  // owned by the writer
    uint32_t m_valuesPerChunk = 1;
    uint32_t m_count = 0;
    uint32_t m_peak = 0;
    float m_level = 0.0f;
    float m_velocity = 0.0f;
    std::atomic<float> m_lastLevel{0.0f};
    std::atomic<bool> m_hasData{false};
};

constexpr uint32_t SND_LEVEL_MIN_ENTRIES = 256;
constexpr uint32_t SND_LEVEL_RESET_INDEX = 200;

// Kind 0 is the only kind; the meter starts with one reference.
SndLevelMeter* SndLevelMeterCreate(int kind);
void SndLevelMeterAddRef(SndLevelMeter* meter);
void SndLevelMeterRelease(SndLevelMeter* meter);
// Ring entries for a sound of this many milliseconds.
uint32_t SndLevelMeterEntries(uint64_t lengthMs);
// A sample's level step: advance by the elapsed milliseconds and read.
float SndLevelMeterStep(SndLevelMeter* meter, uint32_t elapsedMs);
