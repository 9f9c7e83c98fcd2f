/*
 * Looks up, by preference number, the fixed table that pairs a value's internal form with its
 * stored form.
 */
#include "Client/Ui/Game/GmValueMapping.h"

#include "Base/Rtl/Assert.h"

namespace {

// The first row is the default, so row order matters: here internal 1, stored as 0.
const PrefValueMapping s_partySort[]   = {{1, 0}, {0, 1}};
const PrefValueMapping s_rarity[]      = {{2, 2}, {0, 0}, {1, 1}};
// Internal 3 is stored as 7, so internal 4 to 7 are stored as 3 to 6.
const PrefValueMapping s_sortMethod[]  = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
const PrefValueMapping s_viewMode[]    = {{2, 2}, {0, 0}, {1, 1}};
const PrefValueMapping s_pregameScene[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};

// Takes the row count from the array's type.
template <uint32_t N>
const PrefValueMapping* Rows(const PrefValueMapping (&table)[N], uint32_t* rows) {
    *rows = N;
    return table;
}

}  // namespace

const PrefValueMapping* GmGetValueMapping(uint32_t pref, uint32_t* rows) {
    ASSERT(rows);
    *rows = 0;
    switch (pref) {
    case 0:
        return Rows(s_partySort, rows);
    case 16:
        return Rows(s_rarity, rows);
    case 17:
        return Rows(s_sortMethod, rows);
    case 18:
        return Rows(s_viewMode, rows);
    case 43:
        return Rows(s_pregameScene, rows);
    default:
        return nullptr;
    }
}
