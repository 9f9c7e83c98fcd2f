// The guild panels' context. The panels are not built yet: it holds nothing.
// (Their own description calls the clear operation GuildContextReset.)
#pragma once

void GuildContextCreate();
void GuildContextDestroy();
void GuildContextClear();
