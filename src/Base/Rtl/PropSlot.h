// A module slot of the thread's current context read without a call, for
// lookups on hot paths; PropContextGetSlot answers the same.
#pragma once
#include "Base/Rtl/Prop.h"

// The current context's slots: the default context's while none is set, all
// null while the context is forbidden. Kept by Prop.cpp alone.
extern thread_local constinit void* const* t_propSlots;

inline void* PropContextGetSlotInline(PropSlot slot) {
    return t_propSlots[slot];
}
