/*
 * The three guild context operations do nothing and keep no state.
 */
#include "Client/Ui/Game/Guild/GuildContext.h"

void GuildContextCreate() {}
void GuildContextDestroy() {}
void GuildContextClear() {}
