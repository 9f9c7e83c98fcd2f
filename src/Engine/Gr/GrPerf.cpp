#include "Engine/Gr/GrPerf.h"

#include <atomic>

#include "Base/Rtl/Str.h"

namespace {

void NoTrace(const char*) {}

// The image services report from any thread.
std::atomic<GrPerfTraceProc> s_trace{NoTrace};

}  // namespace

GrPerfTraceProc GrPerfSetTraceHook(GrPerfTraceProc hook) {
    return s_trace.exchange(hook ? hook : NoTrace);
}

void GrPerfWarnNoBlitter(const char[], int, const char caller[], EGrFormat formatA,
                         EGrFormat formatB, uint32_t flags) {
    char text[256];
    StrPrintfA(text, sizeof(text), "%s: No direct blitter for conversion from %S to %S%s%s%s", caller,
               ImgFmtGetName(formatB), ImgFmtGetName(formatA), flags & 0x1 ? " (blending)" : "",
               flags & 0x4 ? " (preserve rgb)" : "", flags & 0x2 ? " (preserve alpha)" : "");
    s_trace.load()(text);
}
