#include "Client/AgentView/AvApi.h"

void AvSetMusicTheme(uint32_t) {}
