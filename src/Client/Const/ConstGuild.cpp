/*
 * Gives the gold amount of a guild service by its number.
 */
#include "Client/Const/ConstGuild.h"

#include "Base/Rtl/Assert.h"

namespace {
constexpr ConstGuildService s_service[GUILD_SERVICES] = {
    {1000},  {10000}, {100000}, {50000}, {100000}, {100000}, {25000}, {50000},
    {100000}, {10000}, {25000},  {10000}, {10000},  {10000},  {10000},
};
}  // namespace

const ConstGuildService* ConstGuildGetService(uint32_t service, uint32_t* word) {
    ASSERT(service < GUILD_SERVICES);
    // The second result is optional: null skips it, and otherwise it is 0 whatever the service.
    if (word)
        *word = 0;
    return &s_service[service];
}
