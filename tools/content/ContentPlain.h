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
