#include "Client/Ui/UiLaunchUrl.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Url.h"
#include "Engine/Frame/Frame.h"

namespace {
const char WIKI_HOST[] = "wiki.kestrovane.com";
}

void UiLaunchUrl(uint32_t urlId) {
    ASSERTMSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
    ASSERTMSG(urlId < URL_IDS, "urlId < URL_IDS");
    char url[256];
    UrlGet(urlId, sizeof(url), url);
    ASSERTMSG(url[0], "url[0]");
    FrameBroadcastMsg(UI_MSG_OPEN_URL, reinterpret_cast<uintptr_t>(url), 0);
}

void UiLaunchUrlText(const char url[]) {
    ASSERTMSG(url, "url");
    ASSERTMSG(url[0], "url[0]");
    FrameBroadcastMsg(UI_MSG_OPEN_URL, reinterpret_cast<uintptr_t>(url), 0);
}

bool UiUrlIsWiki(const char url[]) {
    ASSERTMSG(url, "url");
    return std::strstr(url, WIKI_HOST) != nullptr;
}
