// Composite models as the game start and the quit handler reach them.
#pragma once

void CompositeStart();
void CompositeShutdown();
