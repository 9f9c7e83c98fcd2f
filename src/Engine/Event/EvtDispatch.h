// Handler lists of one event context, one per event id, ordered by priority.
#pragma once
#include "Base/Rtl/List.h"
#include "Engine/Event/Evt.h"

// Payload bytes of each event id that queues and recordings carry (0..47).
constexpr uint32_t EVT_RECORDED_IDS   = 48;
constexpr uint32_t EVT_SIZE_VARIABLE  = 0xFFFFFFFF;
// EVT_SIZE_VARIABLE when the size travels with the event.
uint32_t EvtPayloadSize(EvtId id);

struct EvtHandlerNode {
    uint32_t       cursor;  // 1 marks the position of a dispatch in progress
    EvtHandlerProc handler;
    int32_t        priority;
    TLink          link;
};

struct EvtDispatch {
    TList<EvtHandlerNode> m_handler[EVENTS];
};

void EvtDispatchInit(EvtDispatch* dispatch);
void EvtDispatchDestroy(EvtDispatch* dispatch);  // frees every node

void EvtDispatchRegister(EvtDispatch* dispatch, EvtId id, EvtHandlerProc handler, int32_t priority);
void EvtDispatchUnregister(EvtDispatch* dispatch, EvtId id, EvtHandlerProc handler);

// Calls the handlers of id, highest priority first, until one consumes it.
// Handlers may register and unregister any handler while it runs.
void EvtDispatchRun(EvtDispatch* dispatch, EvtId id, uint32_t bytes, const void* data, uint32_t source,
                    void* extra);
