/*
 * Turns ticket types and schedule kinds into texts: a ticket type picks a name from an included
 * table, a schedule kind picks a string id that is encoded with two times.
 */
#include "Client/Const/ConstTournament.h"

#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Engine/Text/Text.h"

namespace {
#include "Client/Const/Data/ConstTournament.inc"
static_assert(std::size(s_ticketName) == CONST_TICKET_TYPES);
}  // namespace

uint32_t ConstTournamentGetTicketName(uint32_t ticketType) {
    ASSERTMSG(ticketType < std::size(s_ticketName), "ticketType < arrsize(s_ticketName)");
    return s_ticketName[ticketType];
}

const char16_t* ConstTournamentScheduleText(uint32_t schedule, uint32_t timeA, uint32_t timeB) {
    static constexpr TextStringId s_schedule[] = {73504, 73499, 73500, 73501, 73497};
    // Kind 1 gives 73499; kinds 5 and up share 73496.
    TextStringId id = schedule < std::size(s_schedule) ? s_schedule[schedule] : 73496;
    return TextEncodeStringParams(id, TEXT_PARAM_NUM1, timeA, TEXT_PARAM_NUM1 + 1, timeB, 0);
}
