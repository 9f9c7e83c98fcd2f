/*
 * Resolves host names on one background thread and reports each result through the requester's
 * callback. ExeLookupStart lists a record under the lock and hands the name to the resolver, whose
 * answer arrives on the queue as a message carrying the record's task; LookupThread finds the
 * record by that task, unlinks it and lets Complete call back. Failures and cancels post the same
 * kind of message, so they end the same way. Shutdown posts a quit, and the thread then fails what
 * is left.
 */
#include "Base/Os/Exe/ExeLookup.h"

#include <cstddef>
#include <cstdlib>

#include "Base/Os/Exe/ExeInt.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Linux/LxLookup.h"
#include "Base/Os/Lock.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/List.h"

namespace {

// The messages of the look-up thread's queue.
constexpr uint32_t LOOKUP_MSG_QUIT = 0x8000;
constexpr uint32_t LOOKUP_MSG_DONE = 0x8001;

struct LookupRec {
    TLink         link;
    uint32_t      cancelId;
    uintptr_t     task;  // 0 once finished or cancelled
    ExeLookupProc lookupProc;
    uint32_t      defaultPort;
    void*         param;
    char16_t      name[EXE_LOOKUP_NAME_CHARS];
};

struct LookupState {
    Lock             lock;
    TList<LookupRec> list{offsetof(LookupRec, link)};
    // Raised by 2 before use, so ids run 3, 5, 7 and stay odd even past the 32-bit wrap, where
    // 0xFFFFFFFF becomes 1; 0 stays free to mean all.
    uint32_t        nextCancelId = 1;
    LxLookupQueue*  queue = nullptr;
    ExeThreadHandle thread = nullptr;
    LookupState() { LockInit(&lock); }
};

LookupState& Lookups() {
    static LookupState* s_state = new LookupState;
    return *s_state;
}

// On the look-up thread, no lock held.
void Complete(LookupRec* rec, const LxLookupMsg& msg) {
    NetAddress addrs[LX_LOOKUP_MAX_ADDRS] = {};
    uint32_t count = msg.error ? 0 : msg.count;
    for (uint32_t i = 0; i < count; ++i) {
        addrs[i].family = NET_ADDRESS_FAMILY_IPV4;
        AddrSetPort(&addrs[i], rec->defaultPort);
        addrs[i].address = msg.addrs[i];
    }
    // The name and addresses last only until the callback returns: the record is deleted next and
    // the array is on this stack.
    rec->lookupProc(rec->param, rec->name, count, count ? addrs : nullptr);
    delete rec;
    IoPerfAdd(IOPERF_LOOKUPS_PENDING, -1);
}

// Goes through the queue so that the callback runs on the look-up thread, not inside a start or
// cancel that holds the lock.
void PostFailed(LxLookupQueue* queue, uintptr_t task) {
    LxLookupMsg msg{};
    msg.message = LOOKUP_MSG_DONE;
    msg.task = task;
    msg.error = LX_LOOKUP_FAILED;
    LxLookupQueuePost(queue, msg);
}

uint32_t LookupThread(ExeThreadRec*) {
    LookupState& s = Lookups();
    for (;;) {
        LxLookupMsg msg;
        LxLookupQueueGet(s.queue, &msg);
        if (msg.message == LOOKUP_MSG_QUIT)
            break;
        LookupRec* found = nullptr;
        {
            LockScope held(&s.lock);
            // A cancelled look-up was already completed; its late result finds no record.
            for (LookupRec* rec = s.list.Head(); rec; rec = s.list.Next(rec)) {
                if (rec->task == msg.task) {
                    found = rec;
                    break;
                }
            }
            if (found) {
                found->task = 0;
                found->link.Unlink();
            }
        }
        if (found)
            Complete(found, msg);
    }
    // Fails the remaining records. The lock is taken anew for each, since callbacks run without
    // it; a look-up started by such a callback joins the list and is failed here too.
    for (;;) {
        LookupRec* rec;
        {
            LockScope held(&s.lock);
            rec = s.list.Head();
            if (!rec)
                break;
            rec->task = 0;
            rec->link.Unlink();
        }
        LxLookupMsg failed{};
        failed.error = LX_LOOKUP_FAILED;
        Complete(rec, failed);
    }
    return 0;
}

// The 8-bit name and its port; false when the name does not fit.
bool SplitName(const char16_t name[], char host[EXE_LOOKUP_NAME_CHARS], uint32_t* port) {
    uint32_t i = 0;
    for (; name[i]; ++i) {
        // 127 characters fit, the port text included; a 128th returns false before host is
        // terminated, so the caller must not use host then.
        if (i + 1 >= EXE_LOOKUP_NAME_CHARS)
            return false;
        // Host names are ASCII; anything else cannot name a host.
        host[i] = name[i] < 0x80 ? char(name[i]) : '?';
    }
    host[i] = 0;
    for (char* p = host; *p; ++p) {
        if (*p == ':') {
            *p = 0;
            uint32_t given = uint32_t(std::strtoul(p + 1, nullptr, 0));
            if (given)
                *port = given;
            break;
        }
    }
    return true;
}

}  // namespace

void ExeLookupStart(uint32_t* cancelId, ExeLookupProc lookupProc, const char16_t name[],
                    uint32_t defaultPort, void* param) {
    ASSERTMSG(lookupProc, "lookupProc");
    ASSERTMSG(name, "name");
    ExeIoInitialize();
    IoPerfAdd(IOPERF_LOOKUPS_PENDING, 1);
    IoPerfAdd(IOPERF_LOOKUPS_STARTED, 1);

    char host[EXE_LOOKUP_NAME_CHARS];
    uint32_t port = defaultPort;
    bool fits = SplitName(name, host, &port);

    auto* rec = new LookupRec{};
    rec->lookupProc = lookupProc;
    rec->defaultPort = port;
    rec->param = param;
    for (uint32_t i = 0; i + 1 < EXE_LOOKUP_NAME_CHARS && name[i]; ++i)
        rec->name[i] = name[i];

    LookupState& s = Lookups();
    // Held until the task is stored: an answer may reach the queue sooner, but the thread needs
    // this lock to search the list, so it cannot miss the record.
    LockScope held(&s.lock);
    if (!s.thread) {
        // The queue comes first because the new thread reads s.queue without the lock.
        s.queue = LxLookupQueueCreate();
        s.thread = ThreadCreate(LookupThread, nullptr, u"ExeLookup");
    }
    s.list.InsertTail(rec);
    ASSERTMSG(s.nextCancelId & 1, "s_nextLookupCancelId & 1");
    s.nextCancelId += 2;
    rec->cancelId = s.nextCancelId;
    if (cancelId)
        *cancelId = rec->cancelId;
    // A name cut short would look up another host: such a name fails instead.
    rec->task = fits ? LxLookupStart(s.queue, LOOKUP_MSG_DONE, host) : 0;
    if (!rec->task) {
        // Completes as failed on the look-up thread, found by a task of its own.
        rec->task = uintptr_t(rec) | 1;
        PostFailed(s.queue, rec->task);
    }
}

// May return before the callbacks have run, so each look-up's param must stay valid until its
// callback is called.
void ExeLookupCancel(ExeLookupProc lookupProc, uint32_t cancelId) {
    LookupState& s = Lookups();
    LockScope held(&s.lock);
    for (LookupRec* rec = s.list.Head(); rec; rec = s.list.Next(rec)) {
        if (rec->lookupProc != lookupProc || !rec->task)
            continue;
        if (cancelId && rec->cancelId != cancelId)
            continue;
        // The record completes now; the resolver's late answer is dropped.
        uintptr_t task = uintptr_t(rec) | 1;
        rec->task = task;
        PostFailed(s.queue, task);
    }
}

void ExeLookupShutdown(uint32_t timeoutMs) {
    LookupState& s = Lookups();
    ExeThreadHandle thread;
    {
        LockScope held(&s.lock);
        thread = s.thread;
        if (!thread)
            return;
        LxLookupMsg quit{};
        quit.message = LOOKUP_MSG_QUIT;
        LxLookupQueuePost(s.queue, quit);
    }
    // Waits without the lock, which the thread needs to empty the list.
    ExeThreadWait(thread, timeoutMs);
    ExeThreadClose(thread);
    LockScope held(&s.lock);
    // A later start sees null and creates a new queue and thread.
    s.thread = nullptr;
    LxLookupQueueDestroy(s.queue);
    s.queue = nullptr;
}
