// Arbitrary bytes as the form file: read through the profile service and
// FrameLoadForms, then every form applied to a frame whose children are
// named after the form's keys, and the tree laid out.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/Rtl/Profile.h"
#include "Engine/Frame/FrameInt.h"

namespace {

int32_t Proc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

std::u16string Path() {
    std::string path = "/tmp/kv-frame-forms-fuzz-" + std::to_string(getpid()) + ".ini";
    return std::u16string(path.begin(), path.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    const std::u16string path = Path();
    const std::string    narrow(path.begin(), path.end());
    if (FILE* f = std::fopen(narrow.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    FrameSetScreenSize(1024, 768, 1.0f);
    FrameLoadForms(path.c_str());
    std::remove(narrow.c_str());

    // The same text once more, for the names of the forms and their keys.
    HProfile profile = ProfileCreate();
    ProfileAddText(profile, data, size);
    FrameId          root     = FrameCreateInternal(nullptr, 0, 0, Proc, 0, nullptr);
    HProfSectionEnum sections = ProfSectionEnumCreate(profile);
    uint32_t         forms    = 0;
    while (const char16_t* section = ProfSectionEnumNext(sections)) {
        if (++forms > 32)
            break;
        FrameId      parent = FrameCreate(root, 0, forms, Proc, 0, nullptr);
        HProfKeyEnum keys   = ProfKeyEnumCreate(profile, section);
        uint32_t     count  = 0;
        while (const char16_t* key = ProfKeyEnumNext(keys))
            if (++count <= 64)
                FrameCreate(parent, 0, count, Proc, 0, key);
        ProfKeyEnumClose(keys);
        FrameSetRect(parent, {10, 10}, {float(300 + 40 * forms), float(200 + 30 * forms)});
        FrameApplyForm(parent, section);
    }
    ProfSectionEnumClose(sections);
    ProfileClose(profile);
    FrameApplyForm(0, u"SCREEN");
    FrameLayoutPass();
    FrameDestroyInternal(FrameLookup(root));
    FrameReleaseFreedIds();
    FrameMsgReset();
    FrameFormsReset();
    return 0;
}
