// The three command queues of each graphics device, as the device, the id
// bookkeeping and the other writers reach them by the device's id. Queue 0
// carries object destruction, queue 1 texture use and updates, queue 2
// everything else; a flush sends them in that order.
#pragma once
#include <cstdint>

constexpr uint32_t GR_QUEUES = 3;

// A new record of `bytes` at the end of the device's queue, its first word
// already set to `bytes`; the caller writes the type and the fields. While that
// queue is being sent, the record goes to the next queue (mod 3) instead, so the
// back end never sees the stream it walks change. Valid until the next
// reservation in the same queue: writers that come back to a record keep its
// offset.
void* GrDeviceAllocCommand(uint32_t deviceId, uint32_t queue, uint32_t bytes);

// The records queued so far, and their byte count.
const uint8_t* GrDeviceQueueGet(uint32_t deviceId, uint32_t queue, uint32_t* bytes);

// Empties a queue once it was sent; its memory is kept.
void GrDeviceQueueReset(uint32_t deviceId, uint32_t queue);

// The queue being sent, GR_QUEUES while no flush runs.
uint32_t GrDeviceQueueGetFlushing(uint32_t deviceId);
void     GrDeviceQueueSetFlushing(uint32_t deviceId, uint32_t queue);

// Frees the queues of a device that is gone; its id may come back for another.
void GrDeviceQueueFree(uint32_t deviceId);
