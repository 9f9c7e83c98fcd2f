/*
 * Runs one look-up on a private queue that lives only for the call.
 */
#include "HostLookup.h"

#include "Base/Os/Linux/LxLookup.h"

uint32_t HostLookupFirst(const char name[]) {
    LxLookupQueue* queue = LxLookupQueueCreate();
    if (!LxLookupStart(queue, 1, name)) {
        LxLookupQueueDestroy(queue);
        return 0;
    }
    LxLookupMsg msg;
    LxLookupQueueGet(queue, &msg);
    LxLookupQueueDestroy(queue);
    // An answer without error but with no addresses also gives 0.
    return msg.error == 0 && msg.count ? msg.addrs[0] : 0;
}
