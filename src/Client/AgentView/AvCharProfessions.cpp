/*
 * Takes the three values and does nothing with them.
 */
#include "Client/AgentView/AvCharProfessions.h"

void AvCharSetProfessions(uint32_t, uint32_t, uint32_t) {}
