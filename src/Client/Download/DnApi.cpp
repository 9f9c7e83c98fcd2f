// Until the download controller exists nothing starts a download: the game
// may start at once.
#include "Client/Download/DnApi.h"

namespace {

bool s_enabled;

} // namespace

void DnEnable(uint32_t flag) {
    s_enabled = flag != 0;
}

bool DownloadIsEnabled() {
    return s_enabled;
}

uint32_t DnInit() {
    return 1;
}

void DnStart(uint32_t) {}

uint32_t DnStartWithSplash(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return 1;
}

void DnStop() {}

uint32_t DnUpdate() {
    return DN_UPDATE_DONE;
}

void DnProgressEx(DnProgressInfo* info) {
    *info = {0, 100, 0, 0};
}
