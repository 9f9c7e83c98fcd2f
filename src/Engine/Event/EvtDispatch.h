// Handler lists of one event context, one per event id, ordered by priority.
#pragma once
#include "Engine/Event/Evt.h"

// A ring link; a list is a ring through its own head link.
struct EvtLink {
    EvtLink* prev;
    EvtLink* next;
};

struct EvtDispatch {
    EvtLink m_handler[EVENTS];
};

void EvtDispatchInit(EvtDispatch* dispatch);
void EvtDispatchDestroy(EvtDispatch* dispatch);  // frees every node

void EvtDispatchRegister(EvtDispatch* dispatch, EvtId id, EvtHandlerProc handler, int32_t priority);
void EvtDispatchUnregister(EvtDispatch* dispatch, EvtId id, EvtHandlerProc handler);

// Calls the handlers of id, highest priority first, until one consumes it.
// Handlers may register and unregister any handler while it runs.
void EvtDispatchRun(EvtDispatch* dispatch, EvtId id, uint32_t bytes, const void* data, uint32_t source,
                    void* extra);

// Ring helpers shared by the event modules.
inline void EvtLinkInit(EvtLink* link) { link->prev = link->next = link; }
inline bool EvtListEmpty(const EvtLink* head) { return head->next == head; }
inline void EvtLinkRemove(EvtLink* link) {
    link->prev->next = link->next;
    link->next->prev = link->prev;
    EvtLinkInit(link);
}
inline void EvtLinkInsertBefore(EvtLink* link, EvtLink* before) {
    link->prev = before->prev;
    link->next = before;
    before->prev->next = link;
    before->prev = link;
}
