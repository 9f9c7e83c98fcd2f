// Replaces a whole disk file so that a crash leaves either the old or the new
// contents: the data goes to a file beside it, is flushed, then renamed over.
#pragma once
#include <cstddef>
#include <cstdint>

bool LxFileWriteAll(const char16_t path[], const void* data, size_t bytes);
