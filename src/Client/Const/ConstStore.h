// The in-game store's catalogue: 101 rows in two categories.
#pragma once
#include <cstdint>

constexpr uint32_t CONST_STORE_ROWS = 101;

struct ConstStoreRow {
    uint32_t row;  // = index
    uint8_t  category;
    uint8_t  maxQuantity;
    uint8_t  zero[2];
    uint32_t region;  // 0 every region, else 1..6
    uint32_t name;
    uint32_t shortName;
    uint32_t kind;  // 0..3
    uint32_t description;
    uint32_t picture[4];  // 0 for none
};
static_assert(sizeof(ConstStoreRow) == 44);

// One category's rows: first and last (inclusive) of the sorted index.
struct ConstStoreCategory {
    const ConstStoreRow* const* first;
    const ConstStoreRow* const* last;
};

const ConstStoreRow*      ConstStoreGet(uint32_t index);
uint32_t                  ConstStoreGetCategoryCount();
const ConstStoreCategory* ConstStoreGetCategory(uint32_t category);
uint32_t                  ConstStoreMapKind(uint32_t a, uint32_t kind);
