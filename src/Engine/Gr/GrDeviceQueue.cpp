#include "Engine/Gr/GrDeviceQueue.h"

#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrDdi.h"

namespace {

struct DeviceQueues {
    TArray<uint8_t> queue[GR_QUEUES];
};

}  // namespace

template <>
struct TArrayRelocatable<DeviceQueues> : std::true_type {};

static TArray<DeviceQueues>& Devices() {
    static TArray<DeviceQueues> s_devices;
    return s_devices;
}

static TArray<uint8_t>* Queue(uint32_t deviceId, uint32_t queue) {
    ASSERTMSG(queue < GR_QUEUES, "type < GR_QUEUES");
    ASSERTMSG(deviceId && deviceId < DDI_DEVICE_INDEX_LIMIT, "deviceId");
    TArray<DeviceQueues>& devices = Devices();
    if (devices.Count() <= deviceId)
        devices.SetCount(deviceId + 1);
    return &devices[deviceId].queue[queue];
}

void* GrDeviceQueueAlloc(uint32_t deviceId, uint32_t queue, uint32_t bytes) {
    ASSERTMSG(bytes >= sizeof(DdiCommand) && !(bytes & 3), "bytes >= 8 && !(bytes & 3)");
    TArray<uint8_t>* q      = Queue(deviceId, queue);
    uint8_t*         record = q->New(bytes);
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
