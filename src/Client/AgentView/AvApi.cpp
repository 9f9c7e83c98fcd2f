/*
 * Gives three view entries fixed behaviour: both setters ignore their argument and the query
 * answers false.
 */
#include "Client/AgentView/AvApi.h"

void AvSetMusicTheme(uint32_t) {}
void AvSetControlledAgent(uint32_t) {}
bool AvIsCinematic() { return false; }
