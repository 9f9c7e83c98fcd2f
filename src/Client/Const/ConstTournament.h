#pragma once
#include <cstdint>

constexpr uint32_t CONST_TICKET_TYPES = 32;

uint32_t ConstTournamentGetTicketName(uint32_t ticketType);

// The coded text of a schedule kind, with its two times as numbers 1 and 2.
const char16_t* ConstTournamentScheduleText(uint32_t schedule, uint32_t timeA, uint32_t timeB);
