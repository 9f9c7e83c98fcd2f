#include "Engine/Gr/Gles3/GlDdi.h"

#include "Engine/Gr/GrDdi.h"

namespace {

// Until the GL ES device is built, this back end has no library to draw
// with: it answers as one whose library did not load, and makes no context.
uint32_t GlCreateContext(uint32_t, const DdiCmdCreateContext*, void**) {
    return DDI_NO_PLATFORM;
}

void GlDestroyContext(void*) {}

uint32_t GlDispatch(void*, uint32_t, const DdiCommand*) {
    return DDI_NO_PLATFORM;
}

const DdiBackEndOps kGlOps = {GlCreateContext, GlDestroyContext, GlDispatch};

}  // namespace

uint32_t GlDdiProc(uint32_t deviceIndex, uint32_t bytes, const void* stream) {
    static DdiBackEnd s_backEnd(&kGlOps);
    return DdiEntryRun(&s_backEnd, deviceIndex, bytes, stream);
}
