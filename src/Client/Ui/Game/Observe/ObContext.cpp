/*
 * The three observer context operations do nothing and keep no state.
 */
#include "Client/Ui/Game/Observe/ObContext.h"

void ObContextCreate() {}
void ObContextDestroy() {}
void ObContextClear() {}
