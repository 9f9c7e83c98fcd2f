/*
 * Reads the item tables by index: texts of attributes, descriptions and colours, then books,
 * elements, formulas and starter equipment. Each lookup asserts its ranges, then returns a number
 * by value or a pointer into the table.
 */
#include "Client/Const/ConstItem.h"

#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Client/Const/ConstTypes.h"

namespace {
#include "Client/Const/Data/ConstItem.inc"
// The getters test against these constants, so a table with fewer rows would be read past its end
// if this did not stop the build.
static_assert(std::size(s_attributeName) == ITEM_ATTRIBUTES && std::size(s_description) == ITEM_DESCRIPTIONS &&
              std::size(s_colorName) == ITEM_COLORS && std::size(s_book) == ITEM_BOOKS &&
              std::size(s_element) == ITEM_ELEMENTS && std::size(s_formula) == ITEM_FORMULAS);
}  // namespace

uint32_t ConstItemGetAttributeName(uint32_t attribute) {
    ASSERT(attribute < ITEM_ATTRIBUTES);
    return s_attributeName[attribute];
}

uint32_t ConstItemGetDescription(uint32_t description) {
    ASSERT(description < ITEM_DESCRIPTIONS);
    return s_description[description];
}

uint32_t ConstItemGetColorName(uint32_t color) {
    ASSERT(color < ITEM_COLORS);
    return s_colorName[color];
}

const ConstItemBook* ConstItemGetBook(uint32_t book) {
    ASSERT(book < ITEM_BOOKS);
    // An index in range can still lead to an empty row, so callers check the book field against
    // ITEM_BOOKS.
    return &s_book[book];
}

const ConstItemElement* ConstItemGetElement(uint32_t element) {
    ASSERT(element < ITEM_ELEMENTS);
    return &s_element[element];
}

const ConstItemFormula* ConstItemGetFormula(uint32_t formula) {
    ASSERT(formula < ITEM_FORMULAS);
    return &s_formula[formula];
}

uint32_t ConstItemGetStarter(uint32_t chapter, uint32_t profession, uint32_t type, uint32_t* second) {
    ASSERT(chapter);
    ASSERT(chapter <= MISSION_CHAPTER_COUNT);
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(type < ITEM_STARTER_TYPES);
    // Chapters count from 1, so chapter 1 reads row 0; professions and types already count from 0.
    const ConstItemStarter& s = s_starter[chapter - 1][profession][type];
    // Callers who need only the first item pass null.
    if (second)
        *second = s.second;
    return s.item;
}
