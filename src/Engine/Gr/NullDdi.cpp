/*
 * Turns down each driver call with one constant, whatever its arguments.
 */
#include "Engine/Gr/NullDdi.h"

#include "Engine/Gr/GrDdi.h"

uint32_t NullDdiProc(uint32_t, uint32_t, const void*) {
    return DDI_UNAVAILABLE;
}
