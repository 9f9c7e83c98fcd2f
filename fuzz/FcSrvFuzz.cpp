// The file-server receive parser fed arbitrary server bytes, in pieces whose
// sizes come from the input, as the socket layer hands them over. Arriving
// files must match the sizes their header announced.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Net/FileCli/FcSrv.h"
#include "Net/FileCli/FcSrvInt.h"

namespace {

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

uint32_t OnArrived(uint32_t fileId, uint32_t, uint32_t output, uint32_t compressed, uint8_t* data) {
    Check(fileId && compressed && compressed <= output && output <= FCMSG_MAX_FILE_BYTES);
    volatile uint8_t last = data[compressed - 1];
    (void)last;
    MemFree(data);
    return fileId & 1;  // even ids stand for files nobody asked for
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    FcSrvCallbacks cb = {nullptr, OnArrived, nullptr};
    FcSrvSetCallbacks(&cb);
    FcServer* server = FcSrvTestAttach();
    FcSrvSetRequestsOutstanding(data[0] & 1);
    if (data[0] & 2) {
        FcRequestEntry entry = {1, 0};
        FcSrvSendRequests(1, &entry);  // steps the sequence the server may echo
    }
    uint32_t chunk = data[1] ? data[1] * 13u : 1460u;
    std::vector<uint8_t> pending;
    for (size_t pos = 2; pos < size;) {
        size_t n = std::min<size_t>(chunk, size - pos);
        pending.insert(pending.end(), data + pos, data + pos + n);
        pos += n;
        uint32_t consumed = 0;
        if (!FcSrvReceive(server, pending.data(), uint32_t(pending.size()), &consumed))
            break;
        Check(consumed <= pending.size());
        pending.erase(pending.begin(), pending.begin() + consumed);
    }
    FcSrvSetRequestsOutstanding(false);
    FcSrvTestDetach(server);
    FcSrvSetCallbacks(nullptr);
    return 0;
}
