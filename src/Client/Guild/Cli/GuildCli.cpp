/*
 * Gives a hall value of 0; refresh and map-connect calls do nothing.
 */
#include "Client/Guild/Cli/GuildCli.h"

uint32_t GuildCliGetHallValue() {
    return 0;
}

void GuildCliRefresh() {}

void GuildCliOnMapConnected() {}
