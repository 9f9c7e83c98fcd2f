// The friend and guild-member notices. Not built yet: nothing is queued.
#pragma once

void PersonCreate();
void PersonDestroy();
void PersonClear();
void PersonUpdate(float seconds);
