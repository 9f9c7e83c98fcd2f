/*
 * Empty hooks; the game view calls PersonUpdate in each tick with a camera.
 */
#include "Client/Ui/Game/GmPerson.h"

void PersonCreate() {}
void PersonDestroy() {}
void PersonClear() {}
void PersonUpdate(float) {}
