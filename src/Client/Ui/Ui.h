// The interface shell as start-up and the program's event handlers reach it.
#pragma once
#include <cstdint>

#include "Base/Rtl/Log.h"
#include "Client/Main/MainStartRecord.h"

// Creates the interface; on failure it has already asked the context to quit.
bool UiStartup(LogQueue* logQueue, const MainStartRecord& record);
void UiShutdown();
// 0 asks for no explicit limit.
void UiSetFrameRateLimit(uint32_t fps);
void UiCreateRoot();
