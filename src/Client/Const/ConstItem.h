// Item texts, books, elements, formulas and starter equipment.
#pragma once
#include <cstdint>

constexpr uint32_t ITEM_ATTRIBUTES   = 559;
constexpr uint32_t ITEM_DESCRIPTIONS = 356;
constexpr uint32_t ITEM_COLORS       = 14;
constexpr uint32_t ITEM_MATERIALS    = 50;
constexpr uint32_t ITEM_BOOKS        = 33;
constexpr uint32_t ITEM_ELEMENTS     = 41;
constexpr uint32_t ITEM_FORMULAS     = 1498;
constexpr uint32_t ITEM_STARTER_TYPES = 6;

struct ConstItemBookPage {
    uint32_t kind;
    uint32_t page;
    uint32_t flags;
    uint32_t fileId;  // 0 for none
};

struct ConstItemBook {
    uint32_t                 book;  // ITEM_BOOKS in an empty row
    uint32_t                 type;  // 0..3; 4 in an empty row
    uint32_t                 flags;
    uint32_t                 closingText;
    uint32_t                 closingFile;
    const ConstItemBookPage* first;
    const ConstItemBookPage* end;
};

struct ConstItemElement {
    uint32_t text;
    uint32_t kind;  // 1 or 2
    uint32_t index;
};

struct ConstItemIngredient {
    uint32_t element;
    uint32_t quantity;
    float    a, b;
};

struct ConstItemFormula {
    float                      value;
    uint32_t                   gold;
    uint32_t                   skillPoints;
    uint32_t                   count;
    const ConstItemIngredient* ingredients;
};

struct ConstItemStarter {
    uint32_t item;
    uint32_t second;
};

uint32_t                ConstItemGetAttributeName(uint32_t attribute);
uint32_t                ConstItemGetDescription(uint32_t description);
uint32_t                ConstItemGetColorName(uint32_t color);
const ConstItemBook*    ConstItemGetBook(uint32_t book);
const ConstItemElement* ConstItemGetElement(uint32_t element);
const ConstItemFormula* ConstItemGetFormula(uint32_t formula);
// chapter 1..MISSION_CHAPTER_COUNT; second may be null.
uint32_t ConstItemGetStarter(uint32_t chapter, uint32_t profession, uint32_t type, uint32_t* second);
// The 5-byte colour entry of a dye colour (1..13; 0 is no dye) on a material.
const uint8_t* ConstItemGetMaterialColor(uint32_t color, uint32_t material);
