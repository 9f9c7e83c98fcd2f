/*
 * Packs command records one after another into byte arrays, three per device, in one table indexed
 * by device id whose entries appear when an id is first used. A writer reserves a record and fills
 * it in place; a flush marks the queue it is sending, which diverts new records, reads the bytes,
 * and empties the queue afterwards.
 */
#include "Engine/Gr/GrDeviceQueue.h"

#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrDdi.h"

namespace {

constexpr uint32_t kQueueGrowth = 65536;

struct DeviceQueues {
    TArray<uint8_t> queue[GR_QUEUES] = {TArray<uint8_t>(kQueueGrowth), TArray<uint8_t>(kQueueGrowth),
                                        TArray<uint8_t>(kQueueGrowth)};
    uint32_t        flushing         = GR_QUEUES;
};

}  // namespace

template <>
struct TArrayRelocatable<DeviceQueues> : std::true_type {};

static TArray<DeviceQueues>& Devices() {
    static TArray<DeviceQueues> s_devices;
    return s_devices;
}

[[gnu::noinline]] static DeviceQueues* GrowQueues(uint32_t deviceId) {
    TArray<DeviceQueues>& devices = Devices();
    // Ids below the new one get entries too. Growing may move the table, so a DeviceQueues pointer
    // taken earlier must not be kept across it.
    devices.SetCount(deviceId + 1);
    return &devices[deviceId];
}

// Asked several times a command and a flush: the growth stays out of line so
// the common lookup saves no registers.
static DeviceQueues* Queues(uint32_t deviceId) {
    ASSERTMSG(deviceId && deviceId < DDI_DEVICE_INDEX_LIMIT, "deviceId");
    TArray<DeviceQueues>& devices = Devices();
    if (devices.Count() <= deviceId) [[unlikely]]
        return GrowQueues(deviceId);
    return &devices[deviceId];
}

static TArray<uint8_t>* Queue(uint32_t deviceId, uint32_t queue) {
    ASSERTMSG(queue < GR_QUEUES, "type < GR_QUEUES");
    return &Queues(deviceId)->queue[queue];
}

void* GrDeviceAllocCommand(uint32_t deviceId, uint32_t queue, uint32_t bytes) {
    ASSERTMSG(queue < GR_QUEUES, "type < GR_QUEUES");
    ASSERTMSG(bytes >= sizeof(DdiCommand) && !(bytes & 3), "bytes >= 8 && !(bytes & 3)");
    DeviceQueues* queues = Queues(deviceId);
    // While queue 2 is being sent, a record meant for it lands in (2 + 1) % 3 = 0. The idle mark 3
    // matches no queue, so nothing is diverted then.
    if (queue == queues->flushing)
        queue = (queue + 1) % GR_QUEUES;
    uint8_t* record = queues->queue[queue].New(bytes);
    // Queue memory is reused after a reset, so without this a field the writer leaves alone could
    // show an earlier record's bytes.
    std::memset(record, 0, bytes);
    std::memcpy(record, &bytes, sizeof(bytes));
    return record;
}

const uint8_t* GrDeviceQueueGet(uint32_t deviceId, uint32_t queue, uint32_t* bytes) {
    TArray<uint8_t>* q = Queue(deviceId, queue);
    *bytes             = q->Count();
    return q->Ptr();
}

void GrDeviceQueueReset(uint32_t deviceId, uint32_t queue) {
    Queue(deviceId, queue)->SetCount(0);
}

uint32_t GrDeviceQueueGetFlushing(uint32_t deviceId) {
    return Queues(deviceId)->flushing;
}

void GrDeviceQueueSetFlushing(uint32_t deviceId, uint32_t queue) {
    ASSERTMSG(queue <= GR_QUEUES, "queue <= GR_QUEUES");
    Queues(deviceId)->flushing = queue;
}

void GrDeviceQueueFree(uint32_t deviceId) {
    DeviceQueues* queues = Queues(deviceId);
    for (TArray<uint8_t>& q : queues->queue)
        q.Clear();
    // A mark left behind would divert records of the next device with this id.
    queues->flushing = GR_QUEUES;
}
