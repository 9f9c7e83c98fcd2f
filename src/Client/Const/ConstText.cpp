// The string files of the content set that the loopback peer serves: English
// and German for every text id; Korean with its first three files, of which
// the second is not served (its texts wait for it), and the files holding
// the languages' names; each further language the files holding the names.
// Korean and the further languages read English's files for the rest. No
// string is secured by the table.
#include "Client/Const/ConstText.h"

#include <array>

#include "Base/Rtl/Assert.h"

namespace {

using Files = std::array<uint32_t, CONST_TEXT_FILES>;

struct LanguageFiles {
    Files    ids;
    uint32_t count;
};

constexpr LanguageFiles FilesOf(uint32_t language) {
    LanguageFiles files{};
    for (uint32_t& f : files.ids)
        f = CONST_TEXT_EMPTY_FILE;
    if (ConstTextIsEnglishBased(language))
        files = FilesOf(0);
    for (const ConstTextFile& f : CONST_TEXT_SET_FILES) {
        if (f.language == language) {
            files.ids[f.file] = f.baseId;
            files.count       = f.file + 1 > files.count ? f.file + 1 : files.count;
        }
    }
    return files;
}

constexpr auto s_files = [] {
    std::array<LanguageFiles, CONST_TEXT_LANGUAGES> all{};
    for (uint32_t language = 0; language < CONST_TEXT_LANGUAGES; ++language)
        all[language] = FilesOf(language);
    return all;
}();

}  // namespace

const uint32_t* ConstTextGetFileIds(uint32_t language, uint32_t* count) {
    ASSERT(language < CONST_TEXT_LANGUAGES);
    *count = s_files[language].count;
    return *count ? s_files[language].ids.data() : nullptr;
}

const uint32_t* ConstTextGetStringFlags() {
    return nullptr;
}
