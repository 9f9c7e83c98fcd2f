// The user agreement's text files (archive files 381417 English and every
// language without its own, 381418 French, 381419 German, 381420 Spanish):
// UTF-16 little-endian with the byte-order mark, paragraphs on lines of their
// own, Latin-1 characters only.
#pragma once
#include <cstdint>

#include "content/Content.h"

constexpr uint32_t CONTENT_EULA_FIRST = 381417;
constexpr uint32_t CONTENT_EULA_FILES = 4;
// arg: the file's index 0..3 (English, French, German, Spanish).
void ContentWriteEula(ContentRng& rng, uint32_t arg, ContentBytes* out);
