// The string files of the content set that the loopback peer serves: English
// and German with two files, Korean with two of which the second is not
// served (its texts wait for it). No string is secured by the table.
#include "Client/Const/ConstText.h"

namespace {

struct LanguageFiles {
    uint32_t language;
    uint32_t count;
    uint32_t ids[2];
};

const LanguageFiles s_files[] = {
    {0, 2, {0x2078, 0x2079}},
    {1, 2, {0x207A, 0x3F7B}},
    {3, 2, {0x207C, 0x207D}},
};

}  // namespace

const uint32_t* ConstTextGetFileIds(uint32_t language, uint32_t* count) {
    for (const LanguageFiles& f : s_files) {
        if (f.language == language) {
            *count = f.count;
            return f.ids;
        }
    }
    *count = 0;
    return nullptr;
}

const uint32_t* ConstTextGetStringFlags() {
    return nullptr;
}
