// String files come from the archive: any bytes are walked as the records of
// one file without reading past them, and whatever was cached decodes.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/Prop.h"
#include "Engine/Text/TextContext.h"

namespace {

constexpr uint32_t STRINGS = 1024;

uint32_t s_results;

void Count(void*, const char16_t text[]) {
    for (const char16_t* c = text; *c; ++c) {
        if (*c < 32 && *c != u'\n')
            std::abort();
    }
    ++s_results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TextSetDownloadFunc(nullptr, STRINGS);
    const char16_t* names[] = {u"/nonexistent/strings.bin"};
    TextSetLanguageFiles(0, 1, names);
    bool whole = TextCacheWalk(TextGetContext(), 0, 0, data, uint32_t(size));
    (void)whole;
    // Every cached string decodes at once.
    for (uint32_t id = 0; id < 8; ++id) {
        bool cached = TextGetContext()->cache.entries.count(id) != 0;
        s_results   = 0;
        TextDecode(TextEncodeString(id), Count, nullptr);
        if (cached && s_results != 1)
            std::abort();
    }
    TextDecodeCancel(Count, nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
