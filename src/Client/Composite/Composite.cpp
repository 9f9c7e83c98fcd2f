// No composite model exists yet.
#include "Client/Composite/Composite.h"

void CompositeStart() {}
void CompositeShutdown() {}
