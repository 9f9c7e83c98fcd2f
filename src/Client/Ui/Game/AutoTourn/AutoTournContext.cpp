/*
 * Hands out one static table, pairing internal 1 with stored 0 and internal 0 with stored 1,
 * whichever preference is asked for.
 */
#include "Client/Ui/Game/AutoTourn/AutoTournContext.h"

#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {

const PrefValueMapping s_partySort[] = {{1, 0}, {0, 1}};

}  // namespace

void AutoTournContextCreate() {}
void AutoTournContextDestroy() {}
void AutoTournContextClear() {}

const PrefValueMapping* AutoTournGetValueMapping(uint32_t, uint32_t* rows) {
    ASSERT(rows);
    *rows = uint32_t(std::size(s_partySort));
    return s_partySort;
}
