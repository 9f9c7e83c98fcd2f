// The network status indicator is not built yet.
#include "Client/Ui/UiStandIns.h"

void UiNetStatusSetDownloadsShown(bool) {}
