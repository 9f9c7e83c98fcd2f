#include <gtest/gtest.h>

#include <vector>

#include "Engine/Sound/SndFilter.h"

namespace {

// One chunk of each value at once, so that every call closes the previous chunk.
std::vector<int16_t> Square(uint32_t values, int16_t amplitude) {
    std::vector<int16_t> v(values);
    for (uint32_t i = 0; i < values; ++i)
        v[i] = (i / 2) % 2 ? amplitude : (int16_t)-amplitude;
    return v;
}

// The ring entries written while feeding values, read back one step at a time.
std::vector<float> Entries(SndLevelMeter* m, uint32_t count) {
    std::vector<float> out;
    m->m_read.store(0);
    m->m_step.store(1);
    for (uint32_t i = 0; i < count; ++i) {
        float level = -1;
        m->ReadLevel(&level);
        out.push_back(level);
    }
    return out;
}

}  // namespace

TEST(SndLevelMeter, RisesAndFallsWithinItsAccelerationLimits) {
    struct Case {
        const char* name;
        uint32_t rate, channels, perChunk;
    };
    const Case cases[] = {{"44.1 kHz mono", 44100, 1, 44}, {"44.1 kHz stereo", 44100, 2, 88}, {"8 kHz mono", 8000, 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SndLevelMeter* m = SndLevelMeterCreate(0);
        m->Init(SndPcmFormat(c.channels, c.rate), 4000);
        EXPECT_EQ(m->m_valuesPerChunk, c.perChunk);
        // 2,000 chunks of full scale: the level climbs to its cap.
        auto loud = Square(c.perChunk * 2000 + 1, 32767);
        m->Process(loud.data(), (uint32_t)loud.size() * 2);
        auto up = Entries(m, 2000);
        float prevVelocity = up[0];  // from rest at 0
        for (size_t i = 1; i < up.size(); ++i) {
            float velocity = up[i] - up[i - 1];
            EXPECT_LE(velocity - prevVelocity, 0.00009f + 1e-6f) << i;
            EXPECT_LE(up[i], 0.4f);
            prevVelocity = velocity;
        }
        EXPECT_FLOAT_EQ(up.back(), 0.4f);

        // Then silence: the level falls with the limit of -0.00004 per chunk until it rests at 0.
        auto quiet = std::vector<int16_t>(c.perChunk * 2000, 0);
        m->Process(quiet.data(), (uint32_t)quiet.size() * 2);
        m->m_read.store(2001 % m->m_size);
        m->m_step.store(1);
        std::vector<float> down;
        for (int i = 0; i < 1999; ++i) {
            float level;
            m->ReadLevel(&level);
            down.push_back(level);
        }
        EXPECT_NEAR(down[0] - down[1], 0.00004f * 2, 1e-6f);
        EXPECT_NEAR(down[1] - down[2], 0.00004f * 3, 1e-6f);
        EXPECT_EQ(down.back(), 0.0f);
        SndLevelMeterRelease(m);
    }
}

TEST(SndLevelMeterDeathTest, ReadsFollowTheStepAndAResetStartsAt200) {
    SndLevelMeter* m = SndLevelMeterCreate(0);
    m->Init(SndPcmFormat(1, 1000), SndLevelMeterEntries(10));  // one value per chunk
    EXPECT_EQ(m->m_size, SND_LEVEL_MIN_ENTRIES);
    float level = 1;
    m->ReadLevel(&level);
    EXPECT_EQ(level, 0.0f);  // nothing processed yet: the current level
    // Values that raise the level to distinct entries.
    std::vector<int16_t> v(301, 32767);
    m->Process(v.data(), (uint32_t)v.size() * 2);
    EXPECT_EQ(m->m_write.load(), 300u % 256u);  // indices wrap at the ring's size
    // Distinct entries, to see which one each read returns.
    std::vector<float> ring(m->m_size);
    for (uint32_t i = 0; i < m->m_size; ++i)
        m->m_ring[i].store(ring[i] = (float)i / 1000.0f);
    m->Reset();
    EXPECT_EQ(SndLevelMeterStep(m, 10), ring[200]);
    EXPECT_EQ(SndLevelMeterStep(m, 10), ring[210]);
    // Reading catches up with the writer and then answers 0.
    EXPECT_EQ(SndLevelMeterStep(m, 1000), ring[220]);
    EXPECT_EQ(SndLevelMeterStep(m, 10), 0.0f);
    EXPECT_DEATH(SndLevelMeterCreate(1), "0");
    SndLevelMeterRelease(m);
}
