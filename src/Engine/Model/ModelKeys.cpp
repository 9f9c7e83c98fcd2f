/*
 * Turns packed animation bytes into key times and unit quaternions. The rotation decoder reads the
 * whole run of times first, then three angle codes per key, and goes by way of a matrix to the
 * quaternion. Times and angles both build on the keys before them, so decoding must start at the
 * first key and go in order. The decoders advance a local copy of the cursor and store it back at
 * the end: after a failure the caller's cursor has not moved, though output arrays may be partly
 * written.
 */
#include "Engine/Model/ModelKeys.h"

#include <cmath>

#include "Base/Rtl/Log.h"

namespace {

// Levels 0 to 2 give the bytes read before the data ended; 3 is a third byte too large for 16
// bits.
bool WordError(int level) {
    LogMsg(LOG_ERROR, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", level);
    return false;
}

// Levels 0 to 3 count the continuation bytes read before the data ended, 4 is a last byte too
// large, 5 a falling time.
bool DwordError(int level) {
    LogMsg(LOG_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", level);
    return false;
}

}  // namespace

bool ExpandSignedDeltaVLEToWord(const uint8_t** cursor, const uint8_t* end, uint16_t* out,
                                uint16_t previous) {
    const uint8_t* p = *cursor;
    if (p >= end)
        return WordError(0);
    uint8_t  b        = *p++;
    bool     subtract = b & 0x40;
    // Six bits of size, with 0x40 as the sign and 0x80 for more to follow: 0x81 0x02 gives 1 + (2
    // << 6) = 129, added.
    uint32_t m        = b & 0x3F;
    if (b & 0x80) {
        if (p >= end)
            return WordError(1);
        b = *p++;
        m |= uint32_t(b & 0x7F) << 6;
        if (b & 0x80) {
            if (p >= end)
                return WordError(2);
            b = *p++;
            // 13 bits are in, so only 3 more fit. The sum wraps at 65536: 3 minus 5 becomes 65534.
            if (b > 7)
                return WordError(3);
            m |= uint32_t(b) << 13;
        }
    }
    *out    = uint16_t(subtract ? previous - m : previous + m);
    *cursor = p;
    return true;
}

bool ExpandUnsignedDeltaDeltaVLEToDword(uint32_t** out, const uint8_t** cursor,
                                        const uint8_t* end, uint32_t count) {
    const uint8_t* p     = *cursor;
    uint32_t       last1 = 0, last2 = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (p >= end)
            return false;
        uint8_t  b   = *p++;
        // Set means add here, the reverse of the word code above.
        bool     add = b & 0x40;
        uint32_t c   = b & 0x3F;
        int      shift = 6;
        for (int level = 0; (b & 0x80) && level < 4; ++level) {
            if (p >= end)
                return DwordError(level);
            b = *p++;
            // The fifth byte lands at bit 27, which leaves room for 5 bits.
            if (level == 3) {
                if (b >= 32)
                    return DwordError(4);
                c |= uint32_t(b) << 27;
                break;
            }
            c |= uint32_t(b & 0x7F) << shift;
            shift += 7;
        }
        // Repeats the last step, corrected by c: bytes 0x4A 0x40 0x42 give 10, then 2 * 10 - 0 + 0
        // = 20, then 2 * 20 - 10 + 2 = 32.
        uint32_t d = 2 * last1 - last2 + (add ? c : 0u - c);
        if (d < last1) {
            LogMsg(LOG_ERROR, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u", d,
                   last1, last2, c);
            return DwordError(5);
        }
        last2      = last1;
        last1      = d;
        (*out)[i]  = d;
    }
    *out += count;
    *cursor = p;
    return true;
}

void ModelAnglesToQuat(const uint16_t codes[3], float quat[4]) {
    float c[3], s[3];
    for (int k = 0; k < 3; ++k) {
        // Maps 0 to -pi and 65535 to +pi. Three zero codes are three half turns, which multiply
        // out to the identity and give {0, 0, 0, 1}.
        float angle = float(codes[k]) * 9.5875264e-05f - 3.1415927f;
        c[k]        = std::cos(angle);
        s[k]        = std::sin(angle);
    }
    const float rx[3][3] = {{1, 0, 0}, {0, c[0], s[0]}, {0, -s[0], c[0]}};
    const float ry[3][3] = {{c[1], 0, -s[1]}, {0, 1, 0}, {s[1], 0, c[1]}};
    const float rz[3][3] = {{c[2], s[2], 0}, {-s[2], c[2], 0}, {0, 0, 1}};
    float       xy[3][3], m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            xy[i][j] = rx[i][0] * ry[0][j] + rx[i][1] * ry[1][j] + rx[i][2] * ry[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = xy[i][0] * rz[0][j] + xy[i][1] * rz[1][j] + xy[i][2] * rz[2][j];

    float& x = quat[0];
    float& y = quat[1];
    float& z = quat[2];
    float& w = quat[3];
    float  t = m[0][0] + m[1][1] + m[2][2];
    // Each branch takes the root for a component that is not small, so the division by sq stays
    // accurate. A half turn about x has trace -1 and goes to the next branch, where sq = 2 and x =
    // 1.
    if (t > 0) {
        float sq = std::sqrt(t + 1), f = 0.5f / sq;
        w = sq / 2;
        x = (m[1][2] - m[2][1]) * f;
        y = (m[2][0] - m[0][2]) * f;
        z = (m[0][1] - m[1][0]) * f;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        float sq = std::sqrt(m[0][0] - (m[1][1] + m[2][2]) + 1), f = sq != 0 ? 0.5f / sq : 0;
        x = sq / 2;
        w = (m[1][2] - m[2][1]) * f;
        y = (m[0][1] + m[1][0]) * f;
        z = (m[0][2] + m[2][0]) * f;
    } else if (m[2][2] < m[1][1]) {
        float sq = std::sqrt(m[1][1] - (m[0][0] + m[2][2]) + 1), f = sq != 0 ? 0.5f / sq : 0;
        y = sq / 2;
        w = (m[2][0] - m[0][2]) * f;
        z = (m[1][2] + m[2][1]) * f;
        x = (m[0][1] + m[1][0]) * f;
    } else {
        float sq = std::sqrt(m[2][2] - (m[0][0] + m[1][1]) + 1), f = sq != 0 ? 0.5f / sq : 0;
        z = sq / 2;
        w = (m[0][1] - m[1][0]) * f;
        x = (m[0][2] + m[2][0]) * f;
        y = (m[1][2] + m[2][1]) * f;
    }
}

bool ModelDecodeRotationKeys(uint32_t* times, float (*quats)[4], const uint8_t** cursor,
                             const uint8_t* end, uint32_t count) {
    const uint8_t* p = *cursor;
    if (!ExpandUnsignedDeltaDeltaVLEToDword(&times, &p, end, count))
        return false;
    uint16_t codes[3] = {0, 0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k) {
            if (!ExpandSignedDeltaVLEToWord(&p, end, &codes[k], codes[k]))
                return false;
        }
        float* q = quats[i];
        ModelAnglesToQuat(codes, q);
        // A rotation matrix always gives a unit quaternion; anything else is a
        // fault of this decoder, reported as a bad key rather than stored.
        float magSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        // Written as a negated comparison so that a NaN magnitude is refused too.
        if (!(std::fabs(1.0f - magSq) <= 0.1f)) {
            LogMsg(LOG_ERROR, "ModelDecodeRotationKeys: key %u is not a rotation", i);
            return false;
        }
        // q and -q are the same rotation. The first key is given w >= 0, and later ones follow
        // their already flipped predecessor, so blending neighbours takes the short way round.
        bool flip = i == 0 ? q[3] < 0
                           : q[0] * quats[i - 1][0] + q[1] * quats[i - 1][1] +
                                     q[2] * quats[i - 1][2] + q[3] * quats[i - 1][3] <
                                 0;
        if (flip) {
            for (int k = 0; k < 4; ++k)
                q[k] = -q[k];
        }
    }
    *cursor = p;
    return true;
}
