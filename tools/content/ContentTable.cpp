// The content set's files: one row each (Content.h says how to add one).
#include "content/Content.h"
#include "content/ContentPlain.h"

namespace {

const ContentFile s_files[] = {
    // Kept as they come: no container, and the container of type 8.
    {"plain-words.bin", 0x2000, ContentWritePlain, 6000, {}},
    {"plain-chunks.bin", 0x2001, ContentWriteRiffPlain, 3, {0x2000}},
};

}  // namespace

const ContentFile* ContentGetTable(uint32_t* count) {
    *count = uint32_t(sizeof(s_files) / sizeof(s_files[0]));
    return s_files;
}
