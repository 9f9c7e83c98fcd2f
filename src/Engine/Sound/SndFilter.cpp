/*
 * Follows the peak of successive runs of 16-bit samples with a level whose changes of speed are
 * limited, and queues that level in a ring. After Init, Process advances m_write while ReadLevel
 * and Reset move m_read, so neither side writes the other's index. Init has to come before
 * Process, which does nothing while the ring has no size. The last SndLevelMeterRelease deletes
 * the meter.
 */
#include "Engine/Sound/SndFilter.h"

#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Assert.h"

SndLevelMeter::~SndLevelMeter() {
    ASSERT(!m_refCount);
}

void SndLevelMeter::Init(const WAVEFORMATEX& format, uint32_t entries) {
    m_format = format;
    m_size = entries < SND_LEVEL_MIN_ENTRIES ? SND_LEVEL_MIN_ENTRIES : entries;
    m_step.store(ExeTimeGetMs(), std::memory_order_relaxed);
    m_ring.reset(new std::atomic<float>[m_size]);
    for (uint32_t i = 0; i < m_size; ++i)
        m_ring[i].store(0.0f, std::memory_order_relaxed);
    Reset();
    m_write.store(0, std::memory_order_relaxed);
    // One entry per millisecond whatever the channel count.
    uint32_t values = format.nSamplesPerSec * format.nChannels / 1000;
    // Stereo at 44100 Hz gives 88200 / 1000 = 88 values; a rate so low that it gives 0 is raised
    // to 1.
    m_valuesPerChunk = values ? values : 1;
}

void SndLevelMeter::Process(const int16_t* samples, uint32_t bytes) {
    if (!m_size)
        return;
    uint32_t count = bytes / 2;
    for (uint32_t i = 0; i < count; ++i) {
        if (m_count >= m_valuesPerChunk) {
            float target = (float)m_peak * (1.0f / 32768.0f) * 0.9f;
            // The level can pick up speed faster than it loses it: velocity changes by at most
            // 0.00009 up and 0.00004 down per entry. Full scale from silence reaches the 0.4 cap
            // after 94 entries.
            float accel = target - m_level - m_velocity;
            accel = accel < -0.00004f ? -0.00004f : accel > 0.00009f ? 0.00009f : accel;
            m_velocity += accel;
            m_level += m_velocity;
            if (m_level < 0.0f) {
                m_level = 0.0f;
                m_velocity = 0.0f;
            } else if (m_level > 0.4f) {
                m_level = 0.4f;
                m_velocity = 0.0f;
            }
            uint32_t w = m_write.load(std::memory_order_relaxed);
            m_ring[w].store(m_level, std::memory_order_relaxed);
            // Release publishes the entry just stored to the reader's acquire load of m_write.
            m_write.store((w + 1) % m_size, std::memory_order_release);
            m_lastLevel.store(m_level, std::memory_order_relaxed);
            m_count = 0;
            m_peak = 0;
        }
        ++m_count;
        // Widened to int so that -32768 can be negated.
        int v = samples[i];
        uint32_t a = (uint32_t)(v < 0 ? -v : v);
        if (a > m_peak)
            m_peak = a;
    }
    m_hasData.store(true, std::memory_order_release);
}

void SndLevelMeter::ReadLevel(float* level) {
    uint32_t step = m_step.load(std::memory_order_relaxed);
    if (!step || !m_hasData.load(std::memory_order_acquire) || !m_size) {
        *level = m_lastLevel.load(std::memory_order_relaxed);
        return;
    }
    uint32_t r = m_read.load(std::memory_order_relaxed);
    uint32_t w = m_write.load(std::memory_order_acquire);
    // Nothing is unread: the reader has caught up, which counts as silence.
    if (r == w) {
        *level = 0.0f;
        return;
    }
    *level = m_ring[r].load(std::memory_order_relaxed);
    // Stops at the writer, so a long step cannot run past what has been decoded.
    for (uint32_t i = 0; i < step && r != w; ++i)
        r = (r + 1) % m_size;
    m_read.store(r, std::memory_order_relaxed);
}

void SndLevelMeter::Reset() {
    m_read.store(m_size ? SND_LEVEL_RESET_INDEX % m_size : 0, std::memory_order_relaxed);
}

SndLevelMeter* SndLevelMeterCreate(int kind) {
    ASSERTMSG(kind == 0, "0");
    return new SndLevelMeter;
}

void SndLevelMeterAddRef(SndLevelMeter* meter) {
    meter->m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void SndLevelMeterRelease(SndLevelMeter* meter) {
    if (meter && meter->m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete meter;
}

uint32_t SndLevelMeterEntries(uint64_t lengthMs) {
    if (lengthMs < SND_LEVEL_MIN_ENTRIES)
        return SND_LEVEL_MIN_ENTRIES;
    // A whole decode is capped well below this.
    return lengthMs > 0x1000000 ? 0x1000000 : (uint32_t)lengthMs;
}

float SndLevelMeterStep(SndLevelMeter* meter, uint32_t elapsedMs) {
    meter->m_step.store(elapsedMs, std::memory_order_relaxed);
    float level = 0.0f;
    meter->ReadLevel(&level);
    return level;
}
