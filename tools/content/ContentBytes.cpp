/*
 * Builds stored bytes by appending to a growing vector and supplies the repeatable random numbers
 * that fill them. Multi-byte values are split with shifts, low byte first, so the host's byte
 * order has no effect. Patching is the exception to appending: it overwrites four bytes that an
 * earlier call wrote.
 */
#include "content/ContentBytes.h"

#include <cstdio>
#include <cstring>
#include <fstream>

void ContentPut8(ContentBytes* out, uint8_t value) {
    out->push_back(value);
}

void ContentPut16(ContentBytes* out, uint16_t value) {
    out->push_back(uint8_t(value));
    out->push_back(uint8_t(value >> 8));
}

void ContentPut32(ContentBytes* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(value >> (8 * i)));
}

void ContentPut64(ContentBytes* out, uint64_t value) {
    ContentPut32(out, uint32_t(value));
    ContentPut32(out, uint32_t(value >> 32));
}

void ContentPutF32(ContentBytes* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    ContentPut32(out, bits);
}

void ContentPutTag(ContentBytes* out, const char tag[4]) {
    out->insert(out->end(), tag, tag + 4);
}

void ContentPutText(ContentBytes* out, std::string_view text) {
    out->insert(out->end(), text.begin(), text.end());
}

void ContentPutBytes(ContentBytes* out, const void* data, size_t bytes) {
    auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + bytes);
}

void ContentPutZeros(ContentBytes* out, size_t bytes) {
    out->insert(out->end(), bytes, 0);
}

// All four bytes from `at` must already exist, since the vector is indexed and not grown.
void ContentPatch32(ContentBytes* out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        (*out)[at + i] = uint8_t(value >> (8 * i));
}

bool ContentSaveFile(const std::filesystem::path& path, const void* data, size_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(bytes));
    out.close();
    // Tested after the close because buffered bytes may fail only when flushed there; a failed
    // open also ends up here.
    if (!out)
        std::fprintf(stderr, "kv_content: cannot write %s\n", path.c_str());
    return bool(out);
}

ContentRng::ContentRng(uint64_t seed) : m_start(seed), m_state(seed) {}

// A file's stream starts from the seed above its base id (ContentSet).
ContentRng ContentRng::ForFile(uint32_t baseId) const {
    // Uses the starting seed, not the current state, so numbers already drawn don't change the
    // other file's stream.
    return ContentRng((m_start & ~uint64_t(0xFFFFFFFF)) | baseId);
}

// splitmix64: every seed, 0 included, gives a full-period stream.
uint32_t ContentRng::Next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z          = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z          = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint32_t((z ^ (z >> 31)) >> 32);
}

uint32_t ContentRng::Below(uint32_t n) {
    // Scales by the high half of the product: a draw of 0x80000000 with n = 10 gives 5.
    return uint32_t((uint64_t(Next()) * n) >> 32);
}

float ContentRng::Unit() {
    // 24 bits fit a float exactly, so the largest result stays below 1.
    return float(Next() >> 8) * (1.0f / 16777216.0f);
}

void ContentPutUtf16Line(ContentBytes* out, std::string_view line) {
    for (char c : line)
        ContentPut16(out, uint16_t(uint8_t(c)));
    ContentPut16(out, '\r');
    ContentPut16(out, '\n');
}
