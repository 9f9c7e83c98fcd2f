// The download controller as start-up, the headless download and shutdown
// reach it.
#pragma once
#include <cstdint>

#include "Client/Download/DnArchive.h"

enum DnUpdateState : uint32_t {
    DN_UPDATE_DECIDING    = 0,
    DN_UPDATE_EXECUTABLE  = 1,
    DN_UPDATE_MANIFEST    = 2,
    DN_UPDATE_PATCHED     = 3,  // the executable was replaced: the program must end
    DN_UPDATE_DONE        = 4,  // the game may start
    DN_UPDATE_FAILED      = 5,
};

struct DnProgressInfo {
    uint32_t value;
    uint32_t percent;  // 0..100
    uint32_t phase;
    uint32_t remaining;  // files still to come
};

void     DnEnable(uint32_t flag);
uint32_t DnInit();  // 1 when the game may go on
void     DnStart(uint32_t image);
// 1 when nothing needs downloading and the game may start.
uint32_t DnStartWithSplash(uint32_t archiveMissing, uint32_t image, uint32_t update, uint32_t flags,
                           uint32_t fqdn);
void     DnStop();
uint32_t DnUpdate();
void     DnProgressEx(DnProgressInfo* info);
void     DnTrackStart(uint32_t hold, uint32_t loading);
bool     DownloadIsEnabled();
