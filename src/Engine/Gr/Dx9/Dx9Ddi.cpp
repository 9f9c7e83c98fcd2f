#include "Engine/Gr/Dx9/Dx9Ddi.h"

#include "Engine/Gr/GrDdi.h"

namespace {

uint32_t Dx9CreateContext(uint32_t, const DdiCmdCreateContext*, void**) {
    return DDI_NO_PLATFORM;
}

void Dx9DestroyContext(void*) {}

uint32_t Dx9Dispatch(void*, uint32_t, const DdiCommand*) {
    return DDI_NO_PLATFORM;
}

const DdiBackEndOps kDx9Ops = {Dx9CreateContext, Dx9DestroyContext, Dx9Dispatch};

}  // namespace

uint32_t Dx9DdiProc(uint32_t deviceIndex, uint32_t bytes, const void* stream) {
    static DdiBackEnd s_backEnd(&kDx9Ops);
    return DdiEntryRun(&s_backEnd, deviceIndex, bytes, stream);
}
