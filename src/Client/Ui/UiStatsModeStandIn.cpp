// The server statistics report is not built yet: no mode is on.
#include "Client/Ui/UiStandIns.h"

uint32_t GcApiGetStatsMode() {
    return 0;
}
