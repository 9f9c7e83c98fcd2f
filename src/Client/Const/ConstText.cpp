// The string files of the content set that the loopback peer serves: English
// and German for every text id, Korean with three files of which the second
// is not served (its texts wait for it). No string is secured by the table.
#include "Client/Const/ConstText.h"

#include <array>

#include "Base/Rtl/Assert.h"

namespace {

constexpr uint32_t KOREAN_FILES = 3;

using Files = std::array<uint32_t, CONST_TEXT_FILES>;

constexpr Files FilesOf(uint32_t language) {
    Files files{};
    for (uint32_t& f : files)
        f = CONST_TEXT_EMPTY_FILE;
    for (const ConstTextFile& f : CONST_TEXT_SET_FILES) {
        if (f.language == language)
            files[f.file] = f.baseId;
    }
    return files;
}

constexpr Files s_english = FilesOf(0);
constexpr Files s_korean  = FilesOf(1);
constexpr Files s_german  = FilesOf(3);

}  // namespace

const uint32_t* ConstTextGetFileIds(uint32_t language, uint32_t* count) {
    ASSERT(language < CONST_TEXT_LANGUAGES);
    switch (language) {
        case 0:
            *count = CONST_TEXT_FILES;
            return s_english.data();
        case 1:
            *count = KOREAN_FILES;
            return s_korean.data();
        case 3:
            *count = CONST_TEXT_FILES;
            return s_german.data();
        default:
            *count = 0;
            return nullptr;
    }
}

const uint32_t* ConstTextGetStringFlags() {
    return nullptr;
}
