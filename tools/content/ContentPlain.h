// Files the client keeps as they come: plain files without a container, and
// the chunked container ("ffxv") of type 8.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

constexpr uint8_t CONTENT_RIFF_TYPE_PLAIN = 8;

// arg bytes, the first half words that compress, the rest noise that does not.
void ContentWritePlain(ContentRng& rng, uint32_t arg, ContentBytes* out);
// A container of type 8 with arg chunks (at least one) of assorted sizes.
void ContentWriteRiffPlain(ContentRng& rng, uint32_t arg, ContentBytes* out);

// The container: "ffxv" and the type, then chunks {u32 id, u32 bytes, data}.
void ContentRiffBegin(ContentBytes* out, uint8_t type);
void ContentRiffChunk(ContentBytes* out, uint32_t id, const ContentBytes& data);

enum ContentRiffFault : uint32_t {
    CONTENT_RIFF_SHORT_HEADER,    // the signature alone
    CONTENT_RIFF_BAD_SIGNATURE,
    CONTENT_RIFF_BAD_TYPE,        // a type past the last one
    CONTENT_RIFF_CUT_CHUNK,       // the last chunk one byte short
    CONTENT_RIFF_SIZE_PAST_END,   // chunk 2 claims more bytes than follow
    CONTENT_RIFF_EMPTY_CHUNK,     // chunk 2 holds nothing
    CONTENT_RIFF_FAULTS,
};
// A container of the type with chunks 1, 2 and 3 of 16 bytes each (their id
// repeated), and one fault.
void ContentWriteRiffMalformed(uint8_t type, ContentRiffFault fault, ContentBytes* out);
