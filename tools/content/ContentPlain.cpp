/*
 * Appends test data to a byte buffer: plain words and noise, or a container whose header must go
 * in before its chunks. The malformed writer instead clears the buffer first, because its faults
 * patch fixed offsets from the start.
 */
#include "content/ContentPlain.h"

#include <cstring>

namespace {

// One past the last type a container may have.
constexpr uint8_t RIFF_TYPES_END = 9;

const char* const kWords[] = {"stone", "river", "ember", "vale", "tower", "glyph",
                              "rune",  "shard", "spire", "moss", "frost", "cinder"};

}  // namespace

void ContentWritePlain(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    size_t start = out->size();
    while (out->size() - start < arg / 2) {
        const char* word = kWords[rng.Below(sizeof(kWords) / sizeof(kWords[0]))];
        ContentPutText(out, word);
        ContentPut8(out, ' ');
    }
    while (out->size() - start < arg)
        ContentPut8(out, uint8_t(rng.Next()));
    // Words can overshoot a small arg: with arg 2 the first word already passes it, no noise is
    // added, and this cuts the result back to 2 bytes.
    out->resize(start + arg);
}

void ContentWriteRiffPlain(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    ContentRiffBegin(out, CONTENT_RIFF_TYPE_PLAIN);
    for (uint32_t i = 0; i < (arg ? arg : 1); ++i) {
        ContentBytes chunk;
        // Chunk sizes run from 64 to 2111 bytes.
        ContentWritePlain(rng, 64 + rng.Below(2048), &chunk);
        ContentRiffChunk(out, 0x1000 + i, chunk);
    }
}

void ContentRiffBegin(ContentBytes* out, uint8_t type) {
    ContentPutTag(out, "ffxv");
    ContentPut8(out, type);
}

void ContentRiffChunk(ContentBytes* out, uint32_t id, const ContentBytes& data) {
    ContentPut32(out, id);
    ContentPut32(out, uint32_t(data.size()));
    ContentPutBytes(out, data.data(), data.size());
}

void ContentWriteRiffMalformed(uint8_t type, ContentRiffFault fault, ContentBytes* out) {
    out->clear();
    ContentRiffBegin(out, fault == CONTENT_RIFF_BAD_TYPE ? RIFF_TYPES_END : type);
    for (uint32_t id = 1; id <= 3; ++id)
        ContentRiffChunk(out, id, ContentBytes(fault == CONTENT_RIFF_EMPTY_CHUNK && id == 2 ? 0 : 16, uint8_t(id)));
    // Chunk 2's size field, at 33: container header, chunk 1's header and data, then chunk 2's id.
    constexpr size_t CHUNK2_SIZE = 5 + 8 + 16 + 4;
    // The bad type and the empty chunk were already built in above, so they fall to the default.
    switch (fault) {
        case CONTENT_RIFF_SHORT_HEADER:
            out->resize(4);
            break;
        case CONTENT_RIFF_BAD_SIGNATURE:
            (*out)[3] = 'w';
            break;
        case CONTENT_RIFF_CUT_CHUNK:
            // Chunk 3 still claims 16 bytes but 15 remain.
            out->pop_back();
            break;
        case CONTENT_RIFF_SIZE_PAST_END:
            ContentPatch32(out, CHUNK2_SIZE, 0xFFFFFFF0u);
            break;
        default:
            break;
    }
}
