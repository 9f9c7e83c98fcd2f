// Replaces a whole disk file so that a crash leaves either the old or the new
// contents: the data goes to a file beside it, is flushed, then renamed over.
#pragma once
#include <cstddef>
#include <cstdint>

// The file gets the given permission bits (less the umask). False (last error
// set, nothing left behind) when any step fails.
bool LxFileWriteAll(const char16_t path[], const void* data, size_t bytes, uint32_t mode = 0644);
