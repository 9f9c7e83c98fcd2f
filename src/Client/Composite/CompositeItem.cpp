/*
 * Gives the item change notification a body that does nothing.
 */
#include "Client/Composite/CompositeItem.h"

void CompositeOnItemChanged(uint32_t) {}
