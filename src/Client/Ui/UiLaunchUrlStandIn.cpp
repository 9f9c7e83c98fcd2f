// Stand-ins for the root frame's URL launch (UiRoot), until it lands: the
// same broadcast and the same wiki test.
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Url.h"
#include "Client/Ui/UiLaunchUrl.h"
#include "Engine/Frame/Frame.h"

void UiLaunchUrl(uint32_t urlId) {
    ASSERTMSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
    ASSERTMSG(urlId < URL_IDS, "urlId < URL_IDS");
    char url[256];
    UrlGet(urlId, sizeof(url), url);
    ASSERTMSG(url[0], "url[0]");
    FrameBroadcastMsg(UI_MSG_OPEN_URL, reinterpret_cast<uintptr_t>(url), 0);
}

bool UiUrlIsWiki(const char url[]) {
    const char* host = std::strstr(url, "://");
    host             = host ? host + 3 : url;
    return !std::strncmp(host, "wiki.", 5);
}
