#include "Client/Const/ConstTournament.h"

#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
#include "Client/Const/Data/ConstTournament.inc"
static_assert(std::size(s_ticketName) == CONST_TICKET_TYPES);
}  // namespace

uint32_t ConstTournamentGetTicketName(uint32_t ticketType) {
    ASSERTMSG(ticketType < std::size(s_ticketName), "ticketType < arrsize(s_ticketName)");
    return s_ticketName[ticketType];
}
