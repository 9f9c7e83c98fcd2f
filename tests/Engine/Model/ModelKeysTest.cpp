// The byte codes of stripped animation data, and rotation keys against Eigen.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <vector>

#include "Engine/Model/ModelKeys.h"
#include "content/ContentBytes.h"
#include "content/ContentModel.h"
#include "support/LogCapture.h"

// Each code is a step from the previous value, modulo 65536. In the first byte bit 7 says that
// another byte follows, bit 6 makes the step negative and the low 6 bits hold its size; the second
// byte adds 7 bits above them and the third the top 3. So 0x81 0x01 is 1 + (1 << 6) = 65 and 0x80
// 0x80 0x07 is 7 << 13 = 0xE000, while a third byte of 8 would need a 17th bit and fails.
TEST(ModelKeysTest, SignedWordCodes) {
    const struct {
        std::vector<uint8_t> bytes;
        uint16_t             previous;
        bool                 ok;
        uint16_t             out;
        const char16_t*      log;
    } rows[] = {
        {{0x05}, 100, true, 105, nullptr},
        {{0x45}, 100, true, 95, nullptr},
        {{0x81, 0x01}, 0, true, 65, nullptr},
        {{0x80, 0x80, 0x07}, 0, true, 0xE000, nullptr},
        {{0x45}, 2, true, 0xFFFD, nullptr},  // wraps
        {{}, 0, false, 0, u"parse error lvl(0)"},
        {{0x80}, 0, false, 0, u"parse error lvl(1)"},
        {{0x80, 0x80}, 0, false, 0, u"parse error lvl(2)"},
        {{0x80, 0x80, 0x08}, 0, false, 0, u"parse error lvl(3)"},
    };
    for (const auto& r : rows) {
        LogCapture     log;
        const uint8_t* p   = r.bytes.data();
        uint16_t       out = 0;
        EXPECT_EQ(ExpandSignedDeltaVLEToWord(&p, p + r.bytes.size(), &out, r.previous), r.ok);
        if (r.ok) {
            EXPECT_EQ(out, r.out);
            EXPECT_EQ(p, r.bytes.data() + r.bytes.size());
        } else {
            // The level in the message is the number of bytes read before the missing one, and 3
            // when the third byte is too large.
            EXPECT_TRUE(log.Has(r.log)) << r.bytes.size();
        }
    }
}

// A code changes the step between times, not the time itself, and bit 6 set means add, the reverse
// of the angle codes. 0x4A raises the step from 0 to 10 and 0x40 leaves it there, giving 10, 20,
// 30; 0x0A takes the 10 away again, so the time repeats. A further 0x01 would make the step -1,
// and times may not go back. The fifth byte holds bits 27 to 31, so 0x1F is its largest value.
TEST(ModelKeysTest, DeltaOfDeltaTimes) {
    const struct {
        std::vector<uint8_t>  bytes;
        std::vector<uint32_t> times;  // empty: fails
        const char16_t*       log;
    } rows[] = {
        {{0x4A, 0x40, 0x40}, {10, 20, 30}, nullptr},
        {{0x4A, 0x0A}, {10, 10}, nullptr},  // a repeated time is accepted
        {{0x4A, 0x0A, 0x01}, {}, u"decomp error 9 10 10 1"},
        {{0x4A, 0x0A, 0x01}, {}, u"parse error lvl(5)"},
        {{0x80}, {}, u"parse error lvl(0)"},
        {{0x80, 0x80}, {}, u"parse error lvl(1)"},
        {{0x80, 0x80, 0x80}, {}, u"parse error lvl(2)"},
        {{0x80, 0x80, 0x80, 0x80}, {}, u"parse error lvl(3)"},
        {{0xC0, 0x80, 0x80, 0x80, 0x20}, {}, u"parse error lvl(4)"},
        {{0xC0, 0x80, 0x80, 0x80, 0x1F}, {0xF8000000u}, nullptr},
    };
    for (const auto& r : rows) {
        LogCapture            log;
        // A failing row lists no times, so its count is 3 for three bytes and 1 otherwise. The row
        // 0x4A 0x0A 0x01 needs 3, as its fault is in the third time.
        uint32_t              count = r.times.empty() ? uint32_t(r.bytes.size() == 3 ? 3 : 1) : uint32_t(r.times.size());
        std::vector<uint32_t> out(count);
        uint32_t*             cursor = out.data();
        const uint8_t*        p      = r.bytes.data();
        bool ok = ExpandUnsignedDeltaDeltaVLEToDword(&cursor, &p, p + r.bytes.size(), count);
        EXPECT_EQ(ok, !r.times.empty());
        if (ok) {
            EXPECT_EQ(out, r.times);
            EXPECT_EQ(cursor, out.data() + count);
        } else {
            EXPECT_TRUE(log.Has(r.log));
            // After a failure the caller's cursor has not moved, even when earlier times of the
            // run were good.
            EXPECT_EQ(cursor, out.data());
        }
    }
    // A missing first byte fails without a message.
    LogCapture     log;
    uint32_t       slot, *cursor = &slot;
    const uint8_t* p = nullptr;
    EXPECT_FALSE(ExpandUnsignedDeltaDeltaVLEToDword(&cursor, &p, p, 1));
    EXPECT_TRUE(log.lines.empty());
}

// The writer's codes read back: times of every size and angle steps both ways.
TEST(ModelKeysTest, WriterCodesRoundTrip) {
    std::vector<uint32_t> times = {0, 1, 100, 100, 70000, 70001, 0x7FFFFFFF, 0xFFFFFFF0u};
    ContentBytes          bytes;
    ContentModelPutTimes(&bytes, times);
    std::vector<uint32_t> out(times.size());
    uint32_t*             cursor = out.data();
    const uint8_t*        p      = bytes.data();
    ASSERT_TRUE(ExpandUnsignedDeltaDeltaVLEToDword(&cursor, &p, p + bytes.size(), uint32_t(times.size())));
    EXPECT_EQ(out, times);
    EXPECT_EQ(p, bytes.data() + bytes.size());

    // The step decides the length of a code: 0 to 63 just fits the 6 bits of one byte, while 8192
    // to 65535 is 57343 up or 8193 down, both beyond the 13 bits of two bytes.
    uint16_t values[] = {0, 63, 64, 8191, 8192, 65535, 0, 32768, 1, 40000};
    uint16_t previous = 0;
    for (uint16_t v : values) {
        ContentBytes code;
        ContentModelPutAngle(&code, previous, v);
        const uint8_t* q   = code.data();
        uint16_t       got = 0;
        ASSERT_TRUE(ExpandSignedDeltaVLEToWord(&q, q + code.size(), &got, previous));
        EXPECT_EQ(got, v);
        previous = v;
    }
}

// The codes span -pi to pi with both ends included. Zero falls between 32767 and 32768, so no code
// means exactly no rotation.
TEST(ModelKeysTest, AngleCodes) {
    const struct {
        uint16_t code;
        float    angle;
    } rows[] = {{0, -3.1415927f}, {32767, -0.0000479f}, {65535, 3.1415927f}};
    for (const auto& r : rows) {
        // A rotation about x alone: w = cos(angle / 2) up to sign.
        uint16_t codes[3] = {r.code, 32767, 32767};
        float    q[4];
        ModelAnglesToQuat(codes, q);
        EXPECT_NEAR(std::fabs(q[3]), std::fabs(std::cos(r.angle / 2)), 2e-4f) << r.code;
    }
    uint16_t zero[3] = {32768, 32767, 32768};
    float    q[4];
    ModelAnglesToQuat(zero, q);
    EXPECT_NEAR(q[0], 0, 1e-4f);
    EXPECT_NEAR(q[1], 0, 1e-4f);
    EXPECT_NEAR(q[2], 0, 1e-4f);
    EXPECT_NEAR(std::fabs(q[3]), 1, 1e-6f);
}

// Rx Ry Rz of row vectors is the transpose of Rz Ry Rx of column vectors,
// whose quaternion Eigen gives; the decoder reads its quaternion off the
// transposed entries, so the two agree up to sign.
TEST(ModelKeysTest, RotationKeysMatchEigen) {
    // 16384 and 49151 are close to a quarter turn either way, where a middle angle lines up the
    // outer two axes; 0 and 65535 are the same half turn.
    const uint16_t grid[] = {0, 5000, 16384, 30000, 32767, 32768, 40000, 49151, 60000, 65535};
    ContentBytes   bytes;
    std::vector<std::array<uint16_t, 3>> keys;
    for (uint16_t a : grid)
        for (uint16_t b : grid)
            for (uint16_t c : grid)
                keys.push_back({a, b, c});
    std::vector<uint32_t> times(keys.size());
    for (size_t i = 0; i < times.size(); ++i)
        times[i] = uint32_t(i * 100);
    // The times come first in the stream, then three angles to a key, each coded against the same
    // axis of the key before.
    ContentModelPutTimes(&bytes, times);
    std::array<uint16_t, 3> previous{0, 0, 0};
    for (const auto& k : keys) {
        for (int j = 0; j < 3; ++j)
            ContentModelPutAngle(&bytes, previous[j], k[j]);
        previous = k;
    }
    std::vector<uint32_t> outTimes(keys.size());
    std::vector<float>    quats(4 * keys.size());
    const uint8_t*        p = bytes.data();
    ASSERT_TRUE(ModelDecodeRotationKeys(outTimes.data(), reinterpret_cast<float(*)[4]>(quats.data()), &p,
                                        p + bytes.size(), uint32_t(keys.size())));
    EXPECT_EQ(outTimes, times);
    for (size_t i = 0; i < keys.size(); ++i) {
        float angle[3];
        for (int j = 0; j < 3; ++j)
            angle[j] = float(keys[i][j]) * 9.5875264e-05f - 3.1415927f;
        Eigen::Quaternionf ref = Eigen::AngleAxisf(angle[2], Eigen::Vector3f::UnitZ()) *
                                 Eigen::AngleAxisf(angle[1], Eigen::Vector3f::UnitY()) *
                                 Eigen::AngleAxisf(angle[0], Eigen::Vector3f::UnitX());
        const float* q = &quats[4 * i];
        // q and -q are the same rotation, so a dot product of -1 agrees too. For key 0 the three
        // half turns give Eigen a w of -1, while the decoder's first w must not be negative.
        float dot = q[0] * ref.x() + q[1] * ref.y() + q[2] * ref.z() + q[3] * ref.w();
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f) << keys[i][0] << " " << keys[i][1] << " " << keys[i][2];
        if (i) {
            const float* prev = &quats[4 * (i - 1)];
            // Each key takes the sign nearer to its predecessor, so blending two neighbours goes
            // the short way round.
            EXPECT_GE(q[0] * prev[0] + q[1] * prev[1] + q[2] * prev[2] + q[3] * prev[3], 0.0f) << i;
        } else {
            EXPECT_GE(q[3], 0.0f);
        }
    }
}
