// The guild services.
#pragma once
#include <cstdint>

constexpr uint32_t GUILD_SERVICES = 15;

struct ConstGuildService {
    uint32_t gold;
};

// service runs from 0 to 14; word may be null.
const ConstGuildService* ConstGuildGetService(uint32_t service, uint32_t* word);
