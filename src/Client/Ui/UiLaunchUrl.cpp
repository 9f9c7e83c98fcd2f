/*
 * Broadcasts a web address, asserted non-null and non-empty, to the frames as UI message
 * UI_MSG_URL_LAUNCH.
 */
#include "Client/Ui/UiLaunchUrl.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/Frame.h"

void UiLaunchUrlText(const char url[]) {
    ASSERTMSG(url, "url");
    ASSERTMSG(url[0], "url[0]");
    FrameBroadcastMsg(UI_MSG_URL_LAUNCH, reinterpret_cast<uintptr_t>(url), 0);
}
