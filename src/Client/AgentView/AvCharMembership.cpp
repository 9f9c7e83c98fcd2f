#include "Client/AgentView/AvCharMembership.h"

void AvCharRefreshMembership(uint32_t) {}
void AvCharRefreshAllMembership() {}
