/*
 * Looks up a chapter's text id in one of three parallel tables, asserting the chapter number
 * first.
 */
#include "Client/Const/ConstChapter.h"

#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Client/Const/ConstTypes.h"

namespace {
#include "Client/Const/Data/ConstChapter.inc"
// The accessors check against CHAPTERS, not the array sizes, so a table of another length must
// fail to compile.
static_assert(std::size(s_chapterName) == CHAPTERS && std::size(s_chapterInfoName) == CHAPTERS &&
              std::size(s_chapterAccessName) == CHAPTERS);
}  // namespace

uint32_t ConstChapterGetAccessName(uint32_t chapter) {
    ASSERT(chapter < CHAPTERS);
    return s_chapterAccessName[chapter];
}

uint32_t ConstChapterGetInfoName(uint32_t chapter) {
    ASSERT(chapter < CHAPTERS);
    return s_chapterInfoName[chapter];
}

uint32_t ConstChapterGetName(uint32_t chapter) {
    ASSERT(chapter < CHAPTERS);
    return s_chapterName[chapter];
}
