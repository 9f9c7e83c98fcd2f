/*
 * Decodes one run-length coded record into runs of 8-bit coverage, reading it four bits at a time,
 * low half of each byte first. Begin reads the header and the first span; ReadRun then hands out
 * pixels, fetches the next span as soon as one is used up, and serves ReadPixel, ReadSpan and
 * Skip. A failure zeroes the remaining count, so later reads return nothing and Finish reports
 * false.
 */
#include <algorithm>

#include "Engine/Gr/Fnt/Fnt.h"

const uint8_t g_fntGrey[16] = {0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255};

void FntRle::Fail() {
    m_failed    = true;
    m_remaining = 0;
    m_spanCount = 0;
}

bool FntRle::Nibble(uint32_t* out) {
    if (m_nibble >= m_nibbles) {
        Fail();
        return false;
    }
    uint8_t byte = m_data[m_nibble >> 1];
    *out = (m_nibble & 1) ? byte >> 4 : byte & 15;
    ++m_nibble;
    return true;
}

// One nibble holds 0 to 7. With its top bit set, a second nibble supplies the higher bits, and a
// second nibble of 15 means that two more follow in its place. Nibbles 10, 4 give 2 + 4 * 8 = 34.
bool FntRle::ReadValue(uint32_t* out) {
    uint32_t x, y, z, w;
    if (!Nibble(&x))
        return false;
    if (x < 8) {
        *out = x;
        return true;
    }
    if (!Nibble(&y))
        return false;
    if (y < 15) {
        *out = (x & 7) | (y << 3);
        return true;
    }
    if (!Nibble(&z) || !Nibble(&w))
        return false;
    *out = (x & 7) | (z << 3) | (w << 7);
    return true;
}

bool FntRle::ReadCount(uint32_t* out) {
    uint32_t x;
    if (!Nibble(&x))
        return false;
    if (x < 15) {
        *out = x + 1;
        return true;
    }
    // Nibbles 15, 15, 3 give 16 + 15 + 3 = 34.
    uint32_t count = 16;
    do {
        // A count past the record's pixels is wrong however it goes on.
        if (count > m_remaining || !Nibble(&x)) {
            Fail();
            return false;
        }
        count += x;
    } while (x == 15);
    *out = count;
    return true;
}

bool FntRle::NextSpan() {
    uint32_t count = 1;
    if (m_rleType == 0 || m_rleType == 15) {
        m_coverage = uint8_t(255 - m_coverage);
        if (!ReadCount(&count))
            return false;
    } else {
        uint32_t code;
        if (!Nibble(&code))
            return false;
        m_coverage = g_fntGrey[code];
        if ((code == 0 || code == 15) && !ReadCount(&count))
            return false;
    }
    if (count > m_remaining) {
        Fail();
        return false;
    }
    m_spanCount = count;
    return true;
}

bool FntRle::Begin(const uint8_t* record, const uint8_t* dataEnd) {
    m_data      = record;
    m_nibble    = 0;
    m_nibbles   = record < dataEnd ? uint64_t(dataEnd - record) * 2 : 0;
    m_failed    = false;
    m_spanCount = m_remaining = 0;
    m_top = m_width = m_height = 0;
    uint32_t width1, height1;
    if (!ReadValue(&m_top) || !ReadValue(&width1) || !ReadValue(&height1) || !Nibble(&m_rleType))
        return false;
    m_width     = width1 + 1;
    m_height    = height1 + 1;
    m_remaining = m_width * m_height;
    if (m_rleType != 0 && m_rleType != 1 && m_rleType != 15) {
        Fail();
        return false;
    }
    // NextSpan flips the coverage before its first span, so the complement is stored: type 0
    // starts at 0, type 15 at 255.
    if (m_rleType != 1)
        m_coverage = uint8_t(255 - g_fntGrey[m_rleType]);
    return NextSpan();
}

uint32_t FntRle::ReadRun(uint32_t max, uint8_t* coverage) {
    if (!m_remaining)
        return 0;
    uint32_t n = std::min(max, m_spanCount);
    *coverage = m_coverage;
    m_spanCount -= n;
    m_remaining -= n;
    // If this fails, the n pixels already taken still count; the failure shows on the next read.
    if (!m_spanCount && m_remaining)
        NextSpan();
    return n;
}

bool FntRle::ReadPixel(uint8_t* coverage) {
    return ReadRun(1, coverage) == 1;
}

bool FntRle::ReadSpan(uint8_t* coverage, uint32_t* count) {
    *count = ReadRun(0xFFFFFFFF, coverage);
    return *count != 0;
}

bool FntRle::Skip(uint32_t n) {
    if (n == 0xFFFFFFFF)
        n = m_remaining;
    uint8_t coverage;
    while (n) {
        uint32_t got = ReadRun(n, &coverage);
        if (!got)
            return false;
        n -= got;
    }
    return !m_failed;
}

bool FntRle::Finish() {
    return Skip(0xFFFFFFFF) && !m_failed;
}
