/*
 * Holds the single UiContext and empties the data tied to a location when the location changes.
 * UiContextCreate must come before the getter and UiContextSetLocation, which assert that the
 * record exists; UiContextDestroy does nothing without one.
 */
#include "Client/Ui/UiContext.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Time.h"
#include "Client/Ui/Game/GmContext.h"
#include "Client/Ui/UiDistrictCountsContext.h"

namespace {

UiContext* s_context;

}  // namespace

void UiContextCreate() {
    ASSERTMSG(!s_context, "!s_context");
    s_context = new UiContext{};
    s_context->startMinute = s_context->lastNoticeMinute = TimeGetMinutes();
    DistrictCountsCreate();
    GmContextCreate();
}

void UiContextDestroy() {
    if (!s_context)
        return;
    DistrictCountsDestroy();
    GmContextDestroy();
    delete s_context;
    s_context = nullptr;
}

UiContext* UiContextGet() {
    ASSERTMSG(s_context, "s_context");
    return s_context;
}

void UiContextSetLocation(const uint32_t key[4]) {
    ASSERTMSG(s_context, "s_context");
    // Setting the same location again keeps the district counts and both minute stamps.
    if (!std::memcmp(s_context->locationKey, key, sizeof(s_context->locationKey)))
        return;
    DistrictCountsReset();
    GmContextReset();
    std::memcpy(s_context->locationKey, key, sizeof(s_context->locationKey));
    s_context->startMinute = s_context->lastNoticeMinute = TimeGetMinutes();
}
