// Screenshots are not built yet: the key does nothing.
#include "Client/Ui/UiStandIns.h"

void UiScreenPrepare(bool) {}

void UiScreenCapture() {}
