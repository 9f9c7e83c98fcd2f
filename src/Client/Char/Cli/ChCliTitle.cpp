/*
 * Stores the titles and display titles in two tables of the character context and turns them into
 * text for the interface. The server's messages reach a record through the two grow functions,
 * which extend the table to the index named, and fill its texts through CharCliTitleSetText.
 * Readers then fetch records by index, and must stay inside the table except in
 * CharCliTitleGetValue. An empty text array stands for no text and is read as an empty string.
 */
#include "Client/Char/Cli/ChCliTitle.h"

#include "Base/Rtl/Assert.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Char/Cli/ChCliQuest.h"
#include "Engine/Text/Text.h"

namespace {

const char16_t* TextOf(const TArray<char16_t>& text) {
    return text.Count() ? text.Ptr() : u"";
}

template <class Record>
Record* Grow(TArray<Record>& records, uint32_t msgId, uint32_t index) {
    // Checked before growing, since index + 1 becomes the table's size: without the limit one
    // message could demand a huge table.
    if (index >= CHAR_TITLE_INDEX_LIMIT) {
        CharCliDrop(msgId, "title index %u is past the table's limit", index);
        return nullptr;
    }
    if (index >= records.Count())
        records.SetCount(index + 1);
    // A later growth may move the records, so the pointer should be used before the table grows
    // again.
    return &records[index];
}

} // namespace

uint32_t CharCliTitleEnum(uint32_t* iterator) {
    const TArray<CharCliTitle>& titles = CharCliGetContext()->titleArray;
    while (*iterator < titles.Count()) {
        // The iterator moves on before the test, so it also passes titles without progress. With
        // progress at indexes 0 and 3, a walk from 0 returns 0, then 3, and leaves the iterator at
        // 4.
        const uint32_t index = (*iterator)++;
        if (titles[index].words[1])
            return index;
    }
    return CHAR_TITLE_NONE;
}

const CharCliTitle& CharCliTitleGet(uint32_t index) {
    const TArray<CharCliTitle>& titles = CharCliGetContext()->titleArray;
    ASSERTMSG(index < titles.Count(), "index < m_count");
    return titles[index];
}

uint32_t CharCliTitleGetValue(uint32_t index) {
    const TArray<CharCliTitle>& titles = CharCliGetContext()->titleArray;
    return index < titles.Count() ? titles[index].words[1] : 0;
}

const char16_t* CharCliTitleGetName(uint32_t index) {
    return TextOf(CharCliTitleGet(index).name);
}

const char16_t* CharCliTitleGetText2(uint32_t index) {
    return TextOf(CharCliTitleGet(index).text2);
}

const CharCliDisplayTitle& CharCliDisplayTitleGet(uint32_t index) {
    const TArray<CharCliDisplayTitle>& titles = CharCliGetContext()->displayTitleArray;
    ASSERTMSG(index < titles.Count(), "index < m_count");
    return titles[index];
}

const char16_t* CharCliFormatRank(uint32_t flags, uint32_t value) {
    // With the decimal flag the value counts tenths: 125 gives the parameters 12 and 5, shown as
    // 12.5.
    if (flags & CHAR_DISPLAY_TITLE_DECIMAL)
        return TextEncodeStringParams(CHAR_STRING_RANK_DECIMAL, TEXT_PARAM_NUM1, value / 10, TEXT_PARAM_NUM1 + 1,
                                      value % 10, 0u);
    return TextEncodeStringParams(CHAR_STRING_RANK, TEXT_PARAM_NUM1, value, 0u);
}

const char16_t* CharCliDisplayTitleGetText(uint32_t index, uint32_t flag, bool withRank) {
    const CharCliDisplayTitle& title = CharCliDisplayTitleGet(index);
    if (!withRank)
        return TextOf(title.name);
    const char16_t* line = TextEncodeString(flag ? CHAR_STRING_TITLE_ALT : CHAR_STRING_TITLE);
    const char16_t* rank = CharCliFormatRank(title.flags, title.rank);
    // A title the server left unnamed still shows its rank.
    if (!title.name.Count())
        return TextAppendStringParams(line, CHAR_STRING_TITLE_RANKED, TEXT_PARAM_STR1, u"", TEXT_PARAM_CODED1 + 1,
                                      rank, 0u);
    // The stored name is itself coded text, so it goes in as a coded parameter, unlike the plain
    // empty string above.
    return TextAppendStringParams(line, CHAR_STRING_TITLE_RANKED, TEXT_PARAM_CODED1, title.name.Ptr(),
                                  TEXT_PARAM_CODED1 + 1, rank, 0u);
}

CharCliTitle* CharCliTitleGrow(uint32_t msgId, uint32_t index) {
    return Grow(CharCliGetContext()->titleArray, msgId, index);
}

CharCliDisplayTitle* CharCliDisplayTitleGrow(uint32_t msgId, uint32_t index) {
    return Grow(CharCliGetContext()->displayTitleArray, msgId, index);
}

void CharCliTitleSetText(uint32_t msgId, TArray<char16_t>* text, const char16_t source[]) {
    // A text that is not coded text would stop the text module when shown.
    if (source[0] && !TextValidateCoded(source)) {
        CharCliDrop(msgId, "a title text is not coded text");
        text->Clear();
        return;
    }
    // Cleared to count 0 rather than stored as a lone terminator, because readers take count 0 as
    // no text.
    if (!source[0]) {
        text->Clear();
        return;
    }
    CharCliQuestSetText(text, source);
}
