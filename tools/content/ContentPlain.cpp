#include "content/ContentPlain.h"

#include <cstring>

namespace {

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
    out->resize(start + arg);
}

void ContentWriteRiffPlain(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    ContentRiffBegin(out, CONTENT_RIFF_TYPE_PLAIN);
    for (uint32_t i = 0; i < (arg ? arg : 1); ++i) {
        ContentBytes chunk;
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
