// The store's categories are runs of the rows sorted by their category byte,
// found once at start-up.
#include "Client/Const/ConstStore.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
#include "Client/Const/Data/ConstStore.inc"
static_assert(std::size(s_store) == CONST_STORE_ROWS);

struct Categories {
    std::array<const ConstStoreRow*, CONST_STORE_ROWS> index;
    // One more than the runs: a zero entry follows the last.
    std::array<ConstStoreCategory, CONST_STORE_ROWS + 1> runs{};
    uint32_t count = 0;

    Categories() {
        for (uint32_t i = 0; i < CONST_STORE_ROWS; ++i)
            index[i] = &s_store[i];
        std::sort(index.begin(), index.end(), [](const ConstStoreRow* a, const ConstStoreRow* b) {
            return a->category != b->category ? a->category < b->category : a->row < b->row;
        });
        for (uint32_t i = 0; i < CONST_STORE_ROWS; ++i) {
            if (i == 0 || index[i]->category != index[i - 1]->category)
                runs[count++].first = &index[i];
            runs[count - 1].last = &index[i];
        }
    }
};
const Categories s_categories;
}  // namespace

const ConstStoreRow* ConstStoreGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_store), "index < arrsize(s_store)");
    return &s_store[index];
}

uint32_t ConstStoreGetCategoryCount() {
    return s_categories.count;
}

const ConstStoreCategory* ConstStoreGetCategory(uint32_t category) {
    ASSERTMSG(category < s_categories.count, "category < s_categories");
    return &s_categories.runs[category];
}

uint32_t ConstStoreMapKind(uint32_t a, uint32_t kind) {
    if (a != 2)
        return 1;
    switch (kind) {
        case 2: return 3;
        case 3: return 5;
        case 4: return 4;
        case 5: return 6;
        default: return 2;
    }
}
