// The three command queues of each graphics device, as the id bookkeeping and
// the other writers reach them by device id. Queue 0 carries object
// destruction, queue 1 texture use and updates, queue 2 everything else; a
// flush sends them in that order.
#pragma once
#include <cstdint>

constexpr uint32_t GR_QUEUES = 3;

// A new record of `bytes` at the end of the device's queue, its first word
// already set to `bytes`; valid until the next reservation in that queue.
void* GrDeviceQueueAlloc(uint32_t deviceId, uint32_t queue, uint32_t bytes);

// The records queued so far, and their byte count.
const uint8_t* GrDeviceQueueGet(uint32_t deviceId, uint32_t queue, uint32_t* bytes);

// Empties a queue once it was sent; its memory is kept.
void GrDeviceQueueReset(uint32_t deviceId, uint32_t queue);
