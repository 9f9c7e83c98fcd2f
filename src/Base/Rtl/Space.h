// The scratch space cache: temporary buffers handed out and taken back for
// reuse, so code that needs large scratch arrays every frame does not go to
// the heap each time. Any thread may use it.
#pragma once
#include <cstddef>
#include <cstdint>

// Buffers of this size or less are kept for reuse when freed.
constexpr size_t SPACE_MAX_CACHED_BYTES = 65536;

// A buffer of at least bytes bytes; with zero set, the first bytes are zeroed.
void* SpaceAlloc(size_t bytes, bool zero);
// Takes back a buffer of SpaceAlloc; any other pointer is fatal.
void SpaceFree(void* buffer);
// Idle buffers held for reuse.
uint32_t SpaceIdleCount();
