// The observer windows' context. The windows are not built yet: it holds nothing.
#pragma once

void ObContextCreate();
void ObContextDestroy();
void ObContextClear();
