// Composite models as the game start and the quit handler reach them.
#pragma once

// Loads the composite data file; called once the first download is done.
void CompositeInitialize();
void CompositeShutdown();
