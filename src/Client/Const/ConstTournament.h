#pragma once
#include <cstdint>

constexpr uint32_t CONST_TICKET_TYPES = 32;

uint32_t ConstTournamentGetTicketName(uint32_t ticketType);
