// OS input into the interactive context's queue. Window input arrives with the
// window layer; until then the pump turns the process's quit signals into a
// quit request.
#pragma once

struct EvtContext;

void EvtInputPump(EvtContext* ctx);
