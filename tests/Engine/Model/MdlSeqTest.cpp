// Key search and interpolation, sequences and their play states: finding with
// fallbacks, crossfades, overlays, loops, holds, the loop seam, deformers and
// the wrapping model clock.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlAnimRig.h"
#include "support/LogCapture.h"

namespace {

struct Window {
    int32_t soundFrom, soundTo, spawnFrom, spawnTo;
    bool operator==(const Window&) const = default;
};

std::vector<Window> s_windows;

void RecordWindow(void*, const ModelSequence*, int32_t a, int32_t b, int32_t c, int32_t d) {
    s_windows.push_back({a, b, c, d});
}

// Records the event windows while alive.
struct EventLog {
    EventLog() {
        s_windows.clear();
        old = AnimSetEventProc(RecordWindow);
    }
    ~EventLog() { AnimSetEventProc(old); }
    AnimEventProc old;
};

class MdlSeqTest : public ::testing::Test {
protected:
    void TearDown() override { SeqFallbacksResetForTest(); }
    AnimRig rig;
};

}  // namespace

TEST(MdlAnimKeysTest, SearchAndStep) {
    const int32_t times[] = {0, 100, 300};
    const struct {
        int32_t  t;
        uint32_t lo;
        float    f;
        uint32_t step;
    } rows[] = {
        {-5, 0, 0, 0}, {0, 0, 0, 0},   {50, 0, 0.5f, 0},  {100, 1, 0, 1},
        {200, 1, 0.5f, 1}, {299, 1, 0.995f, 1}, {300, 1, 1, 2}, {400, 1, 1, 2},
    };
    for (const auto& r : rows) {
        uint32_t lo = 99;
        float    f  = -1;
        AnimKeySearch(times, 3, r.t, &lo, &f);
        EXPECT_EQ(lo, r.lo) << r.t;
        EXPECT_FLOAT_EQ(f, r.f) << r.t;
        EXPECT_EQ(AnimKeyStepSearch(times, 3, r.t), r.step) << r.t;
    }
    // One key: that key, whatever the time (a still bone stored with one key).
    const int32_t one[]  = {500};
    const float   value[] = {1, 2, 3};
    for (int32_t t : {-100, 500, 900}) {
        float out[3];
        AnimInterpVec3(one, value, 1, t, out);
        EXPECT_EQ(out[1], 2.0f);
        EXPECT_EQ(AnimKeyStepSearch(one, 1, t), 0u);
    }
}

TEST(MdlAnimKeysTest, Interpolators) {
    const int32_t times[] = {0, 1000};
    const float   vec[]   = {0, 10, -4, 2, 20, 4};
    float         v[3];
    AnimInterpVec3(times, vec, 2, 250, v);
    EXPECT_FLOAT_EQ(v[0], 0.5f);
    EXPECT_FLOAT_EQ(v[1], 12.5f);
    EXPECT_FLOAT_EQ(v[2], -2.0f);
    // Colour bytes truncate; alpha takes the opacity factor.
    const uint8_t colours[] = {0, 100, 255, 200, 255, 0, 0, 100};
    uint8_t       c[4];
    AnimInterpColor(times, colours, 2, 500, 0.5f, c);
    EXPECT_EQ(c[0], 127);
    EXPECT_EQ(c[1], 50);
    EXPECT_EQ(c[2], 127);
    EXPECT_EQ(c[3], 75);
    const uint8_t light[] = {10, 20, 30, 20, 40, 61};
    uint8_t       l[3];
    AnimInterpLightColor(times, light, 2, 500, l);
    EXPECT_EQ(l[0], 15);
    EXPECT_EQ(l[2], 45);
}

// The nlerp against Eigen's normalised sum: the polynomial is exact at unit
// length and close inside its band; the opposite hemisphere is flipped.
TEST(MdlAnimKeysTest, NlerpAgainstEigen) {
    Eigen::Quaternionf a(Eigen::AngleAxisf(0.3f, Eigen::Vector3f(1, 2, 3).normalized()));
    Eigen::Quaternionf b(Eigen::AngleAxisf(2.5f, Eigen::Vector3f(-1, 0, 2).normalized()));
    for (bool flip : {false, true}) {
        Eigen::Quaternionf bb = flip ? Eigen::Quaternionf(-b.coeffs()) : b;
        for (float t : {0.0f, 0.1f, 0.5f, 0.77f, 1.0f}) {
            float q0[4] = {a.x(), a.y(), a.z(), a.w()}, q1[4] = {bb.x(), bb.y(), bb.z(), bb.w()}, out[4];
            QuatNlerp(q0, q1, t, out);
            Eigen::Vector4f sum = (1 - t) * a.coeffs() + t * (a.coeffs().dot(bb.coeffs()) < 0 ? -1.0f : 1.0f) * bb.coeffs();
            Eigen::Vector4f ref = sum.normalized();
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(out[c], ref[c], 3e-5f) << t << " " << flip;
        }
    }
    // The matrix of a quaternion is Eigen's rotation, transposed (rows act on row vectors).
    float q[4] = {a.x(), a.y(), a.z(), a.w()}, t[3] = {1, 2, 3}, rows[3][4];
    QuatToMatrix(q, t, rows);
    Eigen::Matrix3f r = a.toRotationMatrix().transpose();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(rows[i][j], r(i, j), 1e-6f);
        EXPECT_EQ(rows[i][3], t[i]);
    }
}

// Named for death tests: GoogleTest runs them first, their children forked.
using MdlSeqDeathTest = MdlSeqTest;

TEST_F(MdlSeqDeathTest, FindWithFallbacks) {
    ModelSkelRecord* s = rig.Make({RigStill()}, {{5, 0, 100}, {7, 100, 200}, {7, 200, 300}, {9, 300, 400}});
    const ModelSequenceFallback table[] = {{3, 7}, {4, 8}, {8, 9}, {6, SEQ_NO_FALLBACK}};
    const struct {
        uint32_t id;
        uint32_t index;
    } before[] = {{7, 1}, {3, 0}, {9, 3}}, after[] = {{7, 1}, {3, 1}, {4, 0}, {6, 0}, {100, 0}, {0xFFFFFFFF, 0}};
    for (const auto& r : before)
        EXPECT_EQ(SeqFind(s, r.id), &s->m_sequences[r.index]) << r.id;
    ModelSetSequenceFallbacks(4, table);
    // One step only: 4 falls back to 8, which the table lacks; 8's own fallback is not followed.
    for (const auto& r : after)
        EXPECT_EQ(SeqFind(s, r.id), &s->m_sequences[r.index]) << r.id;
    EXPECT_DEATH(ModelSetSequenceFallbacks(4, table), "!s_fallback");
    uint32_t first, count;
    SeqFindRange(s, 7, &first, &count);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(count, 2u);
    SeqFindRange(s, 8, &first, &count);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(count, 0u);
}

TEST_F(MdlSeqTest, StartContinueAndCrossfades) {
    ModelSkelRecord* s = rig.Make({RigStill()}, {{1, 0, 100000}, {2, 100000, 200000}, {3, 200000, 300000}});
    const ModelSequence *a = &s->m_sequences[0], *b = &s->m_sequences[1], *c = &s->m_sequences[2];
    ModelAnimState st;
    AnimStateInit(&st, s);
    EXPECT_EQ(st.current.sequence, a);
    bool moved = false;
    AnimStateAdvance(&st, 30000, nullptr, &moved);
    // Asking again with SEQ_PLAY_CONTINUE keeps the time and takes the flags.
    EXPECT_FALSE(AnimStateStart(&st, a, SEQ_PLAY_CONTINUE | SEQ_PLAY_HOLD));
    EXPECT_EQ(st.current.time, 30000);
    EXPECT_EQ(st.current.flags, SEQ_PLAY_CONTINUE | SEQ_PLAY_HOLD);
    EXPECT_EQ(st.blendTime, 0);
    // Without it the time restarts and a 0.2 s crossfade from the old pose begins.
    EXPECT_TRUE(AnimStateStart(&st, a, 0));
    EXPECT_EQ(st.current.time, 0);
    EXPECT_EQ(st.secondary.time, 30000);
    EXPECT_EQ(st.blendTime, ANIM_CROSSFADE_TICKS);
    float w = AnimStateAdvance(&st, 5000, nullptr, &moved);
    EXPECT_FLOAT_EQ(w, 0.75f);
    // A second start while the old pose still weighs >= 0.5 keeps that source.
    AnimStateStart(&st, b, 0);
    EXPECT_EQ(st.secondary.sequence, a);
    EXPECT_EQ(st.secondary.time, 35000);
    EXPECT_EQ(st.current.time, 100000);
    w = AnimStateAdvance(&st, 10000, nullptr, &moved);
    EXPECT_FLOAT_EQ(w, 0.25f);
    AnimStateStart(&st, c, SEQ_PLAY_FROM_END);
    EXPECT_EQ(st.secondary.sequence, b);
    EXPECT_EQ(st.blendElapsed, 0);
    EXPECT_EQ(st.current.time, 300000);
    // The crossfade ends after 0.2 s.
    AnimStateAdvance(&st, 19999, nullptr, &moved);
    EXPECT_EQ(st.blendTime, ANIM_CROSSFADE_TICKS);
    AnimStateAdvance(&st, 1, nullptr, &moved);
    EXPECT_EQ(st.blendTime, 0);
    // NO_BLEND cancels any fade.
    AnimStateStart(&st, a, 0);
    AnimStateStart(&st, b, SEQ_PLAY_NO_BLEND);
    EXPECT_EQ(st.blendTime, 0);
    EXPECT_EQ(AnimStateAdvance(&st, 10, nullptr, &moved), 0.0f);
}

TEST_F(MdlSeqTest, PlayStateAdvance) {
    // start 1000, end 5000; looping ones resume at 1000 + loop start.
    const struct {
        uint32_t flags, loopStart;
        int32_t  time, delta;
        bool     on;
        int32_t  after;
    } rows[] = {
        {0, 0, 1000, 500, true, 1500},
        {0, 0, 4500, 700, true, 1200},             // wraps
        {0, 0, 4500, 500, true, 5000},             // lands on the end and stays
        {0, 0, 4500, 8500, true, 1000},            // two spans on
        {0, 2000, 4500, 700, true, 3200},          // resumes at its loop start
        {SEQ_PLAY_HOLD, 0, 4500, 700, true, 5000},
        {SEQ_PLAY_HOLD, 0, 5000, 700, false, 5000},
        {SEQ_PLAY_PAUSED, 0, 2000, 700, true, 2000},
        {SEQ_PLAY_PAUSED | SEQ_PLAY_HOLD, 0, 5000, 0, true, 5000},
    };
    ModelSkelRecord* s = rig.Make({RigStill()}, {{1, 1000, 5000}});
    for (const auto& r : rows) {
        ModelSequence seq = s->m_sequences[0];
        seq.loopStart     = r.loopStart;
        AnimPlayState ps{r.flags, r.time, &seq};
        EXPECT_EQ(PlayStateAdvance(&ps, r.delta, nullptr), r.on) << r.time << "+" << r.delta;
        EXPECT_EQ(ps.time, r.after) << r.time << "+" << r.delta;
    }
    // A sequence of no length stops at once and stays at its end.
    ModelSequence still = {1, 0, 700, 700, 0, 0, 0, nullptr};
    AnimPlayState ps{0, 700, &still};
    EXPECT_FALSE(PlayStateAdvance(&ps, 1000, nullptr));
    EXPECT_EQ(ps.time, 700);
    AnimPlayState paused{SEQ_PLAY_PAUSED, 700, &still};
    EXPECT_FALSE(PlayStateAdvance(&paused, 1000, nullptr));
}

TEST_F(MdlSeqTest, EventWindows) {
    ModelSequence seq = {1, 0, 1000, 5000, 0, 2000, 0, nullptr};
    EventLog      log;
    AnimPlayState loop{0, 4500, &seq};
    PlayStateAdvance(&loop, 700, nullptr);
    // The tail before the wrap, then the loop from its start.
    EXPECT_EQ(s_windows, (std::vector<Window>{{3500, 4000, 4500, 5000}, {2000, 2200, 3000, 3200}}));
    // A held sequence fires up to its end once, and nothing after.
    s_windows.clear();
    AnimPlayState hold{SEQ_PLAY_HOLD, 4500, &seq};
    PlayStateAdvance(&hold, 700, nullptr);
    PlayStateAdvance(&hold, 700, nullptr);
    EXPECT_EQ(s_windows, (std::vector<Window>{{3500, 4000, 4500, 5000}}));
    // Landing on the end fires the tail only; the loop's events come with the wrap.
    s_windows.clear();
    AnimPlayState edge{0, 4500, &seq};
    PlayStateAdvance(&edge, 500, nullptr);
    PlayStateAdvance(&edge, 100, nullptr);
    EXPECT_EQ(s_windows, (std::vector<Window>{{3500, 4000, 4500, 5000}, {2000, 2100, 3000, 3100}}));
}

// A looping 0.5 s sequence: at the wrap its end and start weigh half each,
// fading to nothing 0.1 s either side.
TEST_F(MdlSeqTest, LoopSeam) {
    ModelSkelRecord* s = rig.Make({RigStill()}, {{1, 0, 50000}});
    const struct {
        int32_t  advanceTo;
        float    w;
        int32_t  secondaryTime;
    } rows[] = {
        {20000, 0, -1}, {45000, 0.25f, 0}, {50000, 0.5f, 0}, {50001, 0.49995f, 50000},
        {55000, 0.25f, 50000}, {60000, 0, -1},
    };
    ModelAnimState st;
    AnimStateInit(&st, s);
    int32_t clock = 0;
    for (const auto& r : rows) {
        st.secondary.time = -1;
        bool  moved       = false;
        float w           = AnimStateAdvance(&st, r.advanceTo - clock, nullptr, &moved);
        clock             = r.advanceTo;
        EXPECT_NEAR(w, r.w, 1e-6f) << r.advanceTo;
        EXPECT_EQ(st.secondary.time, r.secondaryTime) << r.advanceTo;
    }
    // Held or unblended sequences have no seam.
    for (uint32_t flags : {SEQ_PLAY_HOLD, SEQ_PLAY_NO_BLEND}) {
        AnimStateInit(&st, s);
        AnimStateStart(&st, &s->m_sequences[0], flags | SEQ_PLAY_NO_BLEND);
        bool moved = false;
        EXPECT_EQ(AnimStateAdvance(&st, 49000, nullptr, &moved), 0.0f);
    }
}

TEST_F(MdlSeqTest, Overlay) {
    ModelSkelRecord* s = rig.Make({RigStill()}, {{1, 0, 100000}, {2, 100000, 150000}, {3, 200000, 300000}});
    ModelAnimState st;
    AnimStateInit(&st, s);
    // Offset beyond the end starts the overlay at its end.
    EXPECT_TRUE(AnimStateBlend(&st, &s->m_sequences[1], 90000, 40000, 10000, 20000, 0.8f));
    EXPECT_EQ(st.secondary.time, 150000);
    EXPECT_FALSE(AnimStateBlend(&st, &s->m_sequences[2], 0, 40000, 10000, 20000, 0.8f));
    EXPECT_EQ(st.secondary.sequence, &s->m_sequences[1]);
    // Ramp in over 0.1 s, hold, ramp out over the last 0.2 s, end.
    const struct {
        int32_t elapsed;
        float   w;
        bool    overlay;
    } rows[] = {{5000, 0.4f, true}, {10000, 0.8f, true}, {20000, 0.8f, true}, {30000, 0.4f, true},
                {39999, 0.00004f, true}, {40000, 0, false}};
    int32_t at = 0;
    for (const auto& r : rows) {
        bool  moved = false;
        float w     = AnimStateAdvance(&st, r.elapsed - at, nullptr, &moved);
        at          = r.elapsed;
        EXPECT_NEAR(w, r.w, 1e-5f) << r.elapsed;
        EXPECT_EQ(st.overlay, r.overlay) << r.elapsed;
    }
    // Starting under a weak overlay fades it out from the old pose.
    AnimStateBlend(&st, &s->m_sequences[1], 0, 40000, 10000, 20000, 0.8f);
    bool moved = false;
    AnimStateAdvance(&st, 2500, nullptr, &moved);  // w = 0.25 x 0.8 = 0.2
    AnimStateStart(&st, &s->m_sequences[2], 0);
    EXPECT_TRUE(st.overlay);
    EXPECT_EQ(st.secondary.sequence, &s->m_sequences[0]);
    EXPECT_FLOAT_EQ(st.blendRatio, 0.8f);
    EXPECT_EQ(st.blendTime, 4000);
    EXPECT_EQ(st.rampOut, 4000);
}

TEST_F(MdlSeqTest, Deformers) {
    ModelSkelRecord* s = rig.Make({RigStill(), RigStill(), RigStill(), RigStill()},
                                  {{4, 0, 1000}, {5, 0, 1000}, {6, 0, 1000}, {7, 0, 1000}},
                                  {{4, 1, {3, 1}}, {5, 0, {2}}, {6, 0, {3, 3}}, {8, 0, {4}}});
    const ModelSequence* seq = s->m_sequences.Ptr();
    ModelAnimState       st;
    AnimStateInit(&st, s);
    // Variant 1 only, asked for 0: used.
    EXPECT_EQ(DeformersAdd(&st, s, &seq[0], 0, 2.0f, 0), DEFORMERS_ADDED);
    EXPECT_EQ(DeformersAdd(&st, s, &seq[1], 0, 0.5f, SEQ_PLAY_HOLD), DEFORMERS_ADDED);
    EXPECT_EQ(DeformersAdd(&st, s, &seq[2], 0, 0.25f, 0), DEFORMERS_ADDED);
    // Sorted by bone; entries of one bone keep the order they came in.
    std::vector<std::pair<uint32_t, float>> order;
    for (const DeformerEntry& e : st.deformers)
        order.push_back({e.bone, e.weight});
    EXPECT_EQ(order, (std::vector<std::pair<uint32_t, float>>{{0, 1.0f}, {1, 0.5f}, {2, 1.0f}, {2, 0.25f}, {2, 0.25f}}));
    // A group for another id does not count.
    LogCapture log;
    EXPECT_EQ(DeformersAdd(&st, s, &seq[3], 0, 1, 0), DEFORMERS_NO_GROUP);
    EXPECT_TRUE(log.Has(u"model rig.mdl has no deformers for sequence 0x7:0"));
    EXPECT_TRUE(DeformersSetPosition(&st, &seq[0], 0.5f));
    EXPECT_EQ(st.deformers[0].time, 500);
    EXPECT_EQ(DeformersAdd(&st, s, &seq[0], 0, 1, SEQ_PLAY_CONTINUE), DEFORMERS_RESTARTED);
    EXPECT_EQ(st.deformers[0].time, 500);
    EXPECT_EQ(DeformersAdd(&st, s, &seq[0], 0, 1, 0), DEFORMERS_RESTARTED);
    EXPECT_EQ(st.deformers[0].time, 0);
    // The held entry goes once past its end; the looping ones stay.
    bool moved = false;
    AnimStateAdvance(&st, 1500, nullptr, &moved);
    EXPECT_EQ(st.deformers.size(), 5u);
    AnimStateAdvance(&st, 10, nullptr, &moved);
    EXPECT_EQ(st.deformers.size(), 4u);
    EXPECT_TRUE(DeformersStop(&st, &seq[2]));
    EXPECT_EQ(st.deformers.size(), 2u);
    EXPECT_EQ(st.deformers[1].bone, 2u);

    // Many entries of few bones: the sort stays stable (no fixed stack of ranges).
    std::vector<DeformerEntry> many;
    for (uint32_t i = 0; i < 5000; ++i)
        many.push_back({0, int32_t(i), nullptr, (i * 7919u) % 5, 0});
    DeformersSort(&many);
    for (size_t i = 1; i < many.size(); ++i) {
        ASSERT_LE(many[i - 1].bone, many[i].bone);
        if (many[i - 1].bone == many[i].bone) {
            ASSERT_LT(many[i - 1].time, many[i].time);
        }
    }
}

// The clock wraps as 32 bits; free-running tracks and clock comparisons go
// on smoothly through 2^31 and 2^32.
TEST(MdlAnimClockTest, PassesTwoToThe31And32) {
    const int32_t span = 200000;  // a 2 s track
    for (uint64_t edge : {uint64_t(1) << 31, uint64_t(1) << 32}) {
        ModelClockSetForTest(edge - 30000);
        uint32_t lastClock = ModelClockNow();
        int32_t  last      = ModelClockFreeRun(span);
        for (int i = 0; i < 60; ++i) {
            ModelClockAdvance(1000);
            int32_t t = ModelClockFreeRun(span);
            ASSERT_GE(t, 0);
            EXPECT_TRUE(t == last + 1000 || (last + 1000 - span == t)) << edge << " " << i;
            EXPECT_TRUE(ModelClockBefore(lastClock, ModelClockNow()));
            EXPECT_FALSE(ModelClockBefore(ModelClockNow(), lastClock));
            last      = t;
            lastClock = ModelClockNow();
        }
    }
    ModelClockSetForTest(0);
    EXPECT_EQ(ModelClockFreeRun(0), 0);
    EXPECT_EQ(AnimSecondsToTicks(0.123456f), 12345);
    EXPECT_EQ(AnimSecondsToTicks(-0.5f), -50000);
}

// ---- Pieces of the animated effects -------------------------------------------------------------

// A model updated every 2 ms steps its clouds every third update, with the
// seconds gathered since the last step.
TEST(MdlAnimFxPiecesTest, EmittersStepEveryThirdUpdateOf2ms) {
    int32_t accumulator = 0;
    for (int update = 1; update <= 9; ++update) {
        float seconds = -1;
        bool  due     = AnimEmitterStep(&accumulator, 200, &seconds);
        EXPECT_EQ(due, update % 3 == 0) << update;
        if (due)
            EXPECT_FLOAT_EQ(seconds, 0.006f);
        else
            EXPECT_EQ(accumulator, 200 * (update % 3));
    }
    float seconds = -1;
    EXPECT_FALSE(AnimEmitterStep(&accumulator, -5000, &seconds));  // time never runs back
    EXPECT_TRUE(AnimEmitterStep(&accumulator, 100000, &seconds));
    EXPECT_FLOAT_EQ(seconds, 1.0f);
}

// A free-running colour track with keys at 100000 and 300000 ticks repeats
// every 2 s of model clock; clock values 0 to 99999 show the first key.
TEST(MdlAnimFxPiecesTest, ColourTrackPeriod) {
    const int32_t   times[]  = {100000, 300000};
    const uint8_t   values[] = {0x10, 0x20, 0x30, 0xFF, 0x90, 0xA0, 0xB0, 0x7F};  // B, G, R, A
    ModelKeyedTrack track{1, 2, times, values};
    const struct {
        uint64_t clock;
        uint32_t color;
    } rows[] = {{0, 0xFF302010}, {99999, 0xFF302010}, {100000, 0xFF302010}, {150000, 0xDF504030},
                {200000, 0xFF302010}, {350000, 0xDF504030}, {4295150000ull, 0xDF504030}};
    for (const auto& r : rows) {
        ModelClockSetForTest(r.clock);
        int32_t t = AnimTrackTime(track, false, 123);
        EXPECT_EQ(AnimTrackColor(track, t, 1.0f), r.color) << r.clock;
        ModelClockSetForTest(r.clock + 200000);
        EXPECT_EQ(AnimTrackColor(track, AnimTrackTime(track, false, 123), 1.0f), r.color) << r.clock << " + 2 s";
    }
    // Sequence-driven tracks take the sequence time; opacity scales alpha only.
    EXPECT_EQ(AnimTrackTime(track, true, 250000), 250000);
    EXPECT_EQ(AnimTrackColor(track, 300000, 0.5f), 0x3FB0A090u);
    ModelClockSetForTest(0);
}

// Group i shows while the group that controls it shows, its track has keys
// and the parity of the key index at the time differs from its own.
TEST_F(MdlSeqTest, ControlledVisibilityGroups) {
    ModelSkelRecord* s        = rig.Make({RigStill()}, {{1, 0, 10000}});
    const uint32_t   keys0[]  = {0, 1000, 3000};
    const uint32_t   keys1[]  = {0};
    const uint32_t   keys4[]  = {0, 2000};
    std::vector<ModelVisTrack> tracks = {
        {31, 3, 0, keys0},  // 0: on from 1000 to 3000
        {0, 1, 1, keys1},   // 1: on whenever group 0 is
        {31, 0, 0, nullptr},  // 2: no keys, always hidden
        {4, 1, 1, keys1},   // 3: follows group 4 as it was before this pass
        {31, 2, 1, keys4},  // 4: on from the start until 2000
    };
    s->m_visTracks.Adopt(std::move(tracks));
    const struct {
        int32_t  t;
        uint32_t before, after;
    } rows[] = {
        {500, 0xFFFFFFFF, 0xFFFFFFF8},   // 0 off, so 1 off; 2 off; 3 and 4 on
        {1500, 0xFFFFFFF8, 0xFFFFFFFB},  // 0 and 1 on
        {2500, 0xFFFFFFFB, 0xFFFFFFEB},  // 4 goes off; 3 still saw it on
        {2600, 0xFFFFFFEB, 0xFFFFFFE3},  // 3 follows
        {3500, 0xFFFFFFE3, 0xFFFFFFE0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(AnimVisibilityBits(s, r.before, r.t), r.after) << r.t;
}
