// The network status indicator. The ping is read once a second; the download
// watch runs every tick and keeps the download icon up while bytes arrive,
// for UI_NET_STATUS_LINGER seconds after the last one, and while the
// controller still has work queued.
#include "Client/Ui/UiNetStatus.h"

#include <cstring>
#include <limits>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Rtl/Log.h"
#include "Client/Download/DnApi.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Ui/UiArt.h"
#include "Client/Ui/UiTip.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrPerf.h"

namespace {

// Samples the connection at two rates and shows the result as an icon and a tooltip. A one-second
// timer reads the ping, while the per-tick update compares byte counts and shows or hides the
// download child; both refresh the tooltip through UpdateTip, which also notices when the ping
// icon must be redrawn. All readings pass through a replaceable table of functions. The tracking
// flag, the download switch and the icon list are shared by every instance, while the last
// readings belong to one frame.
constexpr uint32_t TIMER_PING = 0, PING_LAYER = 5;
constexpr uint32_t STR_FRAME_RATE = 47357, STR_SEPARATOR = 2, STR_PING = 47339, STR_SERVER = 47338,
                   STR_DOWNLOADED = 8, STR_KB = 47336, STR_MB = 47337;

void RealPing(uint32_t* last, uint32_t* average) {
    GcApiGetPing(last, average);
}
uint32_t RealFrameRate() {
    return GrPerfGetCounter(4, GR_PERIOD_TOTAL);
}
bool RealDownloadActive() {
    return DnIsDownloading();
}
uint32_t RealTrackedBytes() {
    DnTrackStatus status{};
    DnProgressEx(&status);
    return status.bytes;
}
void RealTrackBegin() {
    DnTrackStart(0, 0);
}
void RealTrackEnd() {
    DnTrackStop();
}

const UiNetStatusSources s_real = {RealPing,           RealFrameRate,    MissionCliGetConnectLocation,
                                   RealDownloadActive, RealTrackedBytes, RealTrackBegin,
                                   RealTrackEnd};
// Held as a copy, so a table passed to UiNetStatusSetSources need not outlive that call.
UiNetStatusSources       s_sources = s_real;

HFrameImageList s_pingIcons;
// Starts false, so Watch reads no download state until UiNetStatusSetDownloadsShown turns it on.
bool            s_downloadsShown;
// True from just before trackBegin until StopTracking, which keeps the begin and end calls paired.
bool            s_tracking;

struct NetStatus {
    FrameId  frame       = 0;
    uint32_t averagePing = 0;
    // Kept when the tracking ends, so the tooltip goes on giving the last amount after the icon
    // has gone.
    uint32_t lastBytes   = 0;
    uint32_t currentPing = 0;
    bool     iconShown   = false;
    uint32_t pingIcon    = UI_NET_STATUS_PING_NONE;
    // Infinity means no byte has been seen yet: adding the elapsed time leaves it infinite, so the
    // linger test in Watch fails until a download starts.
    float    sinceChange = std::numeric_limits<float>::infinity();
};

void StopTracking() {
    if (!s_tracking)
        return;
    // The flag falls before the call out, so a nested StopTracking would return at once instead of
    // ending the tracking twice.
    s_tracking = false;
    s_sources.trackEnd();
}

void UpdateTip(NetStatus* s) {
    const uint32_t icon = UiNetStatusPingIcon(s->currentPing, s->averagePing);
    // The content is cleared just on a change of icon, which has it rebuilt with the new image; a
    // ping going from 100 to 200 stays on icon 0 and costs no redraw.
    if (icon != s->pingIcon) {
        s->pingIcon = icon;
        FrameContentClear(s->frame);
    }
    UiNetStatusTip tip{};
    tip.frameRate   = s_sources.frameRate();
    tip.currentPing = s->currentPing;
    tip.averagePing = s->averagePing;
    s_sources.serverAddress(tip.serverAddress);
    tip.bytes = s->lastBytes;
    TextBuffer text;
    if (!UiNetStatusBuildTip(tip, &text)) {
        FrameClearTip(s->frame);
        return;
    }
    // The size is in bytes, not characters: a count of 20 is passed as 40.
    FrameSetTip(s->frame, 0, UiTipTextProc, reinterpret_cast<uintptr_t>(text.Ptr()),
                uint32_t(text.Count() * sizeof(char16_t)));
    FrameSetTipPosition(s->frame, 3, 12, {0, 0});
}

// Creates child 0, the code under which Watch and the resize look it up. It starts hidden,
// matching iconShown, and the local material handle is closed after the image has been set from
// it.
void MakeDownloadIcon(FrameId frame) {
    const FrameId child = FrameCreate(frame, 0x100, 0, CtlImgProc, 0, nullptr);
    FrameSetShown(child, 0);
    HGrMaterial material = UiArtMaterial(UI_NET_STATUS_ART_DOWNLOAD, 16);
    CtlImgSetImage(child, material, {16, 16}, {1, 1}, {0, 0});
    HandleClose(HandleRecOf(material));
}

// With the download part off, show stays false, so an icon still up is taken down on the next
// tick.
void Watch(NetStatus* s, float elapsed) {
    s->sinceChange += elapsed;
    bool changed = false, show = false;
    uint32_t bytes = s->lastBytes;
    if (s_downloadsShown) {
        bool active = s_sources.downloadActive();
        if (!s_tracking && active) {
            s_tracking = true;
            s_sources.trackBegin();
            // The start pumps the file client, which can finish there a
            // request the archive already held or a file of a few bytes:
            // nothing is counted and nothing is left, so nothing shows as
            // downloading (the icon stood three seconds for it, and the
            // amount the tooltip gave was lost).
            active = s_sources.downloadActive();
            if (!active && s_sources.trackedBytes() == 0)
                StopTracking();
            else
                s->sinceChange = 0;
        }
        if (s_tracking) {
            bytes   = s_sources.trackedBytes();
            changed = bytes != s->lastBytes;
            // A changed count shows the icon by itself, since sinceChange is reset further down.
            // With no change it stands at 2.9 seconds and goes at 3.1, unless work is still
            // queued.
            show    = changed || s->sinceChange <= UI_NET_STATUS_LINGER || active;
        }
    }
    // Acting on transitions alone keeps each milestone to one line per appearance or
    // disappearance, not one per tick.
    if (show != s->iconShown) {
        s->iconShown = show;
        FrameSetShown(FrameGetChild(s->frame, 0), show);
        // Outside programs that picture the screen wait for the icon to go:
        // it comes with files that arrive by themselves, at no set time.
        LogMilestone(show ? "download icon shown" : "download icon gone");
        if (!show)
            StopTracking();
    }
    if (changed) {
        s->sinceChange = 0;
        s->lastBytes   = bytes;
        UpdateTip(s);
    }
}

}  // namespace

void UiNetStatusSetSources(const UiNetStatusSources* sources) {
    s_sources = sources ? *sources : s_real;
}

// The location is raw bytes with no promised alignment, so its leading part is copied into a
// NetAddress instead of being cast. When the address is unknown, out is left unwritten.
bool UiNetStatusFormatAddress(const uint8_t location[24], char16_t out[], uint32_t chars) {
    if (!location[0])
        return false;
    NetAddress address;
    std::memcpy(&address, location, sizeof(address));
    AddrToString(&address, out, chars, ADDR_FORMAT_HOST);
    return true;
}

// The average serves just to tell whether there was a sample: a current ping of 0 with an average
// of 300 gives icon 0, not the empty one.
uint32_t UiNetStatusPingIcon(uint32_t currentPing, uint32_t averagePing) {
    if (!currentPing && !averagePing)
        return UI_NET_STATUS_PING_NONE;
    return currentPing < 250 ? 0 : currentPing < 750 ? 1 : 2;
}

// The frame rate comes first without condition, so each optional part can put the separator before
// itself without checking what precedes it.
bool UiNetStatusBuildTip(const UiNetStatusTip& tip, TextBuffer* out) {
    out->SetCount(0);
    auto separator = [out] {
        TextBufferAppendString(out, STR_SEPARATOR);
        TextBufferAppendString(out, STR_SEPARATOR);
    };
    TextBufferAppendStringParams(out, STR_FRAME_RATE, 1, tip.frameRate, 0);
    if (tip.currentPing || tip.averagePing) {
        separator();
        TextBufferAppendStringParams(out, STR_PING, 1, tip.currentPing, 2, tip.averagePing, 0);
    }
    if (char16_t text[64]; UiNetStatusFormatAddress(tip.serverAddress, text, 64)) {
        separator();
        TextBufferAppendStringParams(out, STR_SERVER, 7, text, 0);
    }
    if (tip.bytes) {
        TextBuffer amount;
        // The larger unit is 1000 * 1024 bytes with one decimal, cut off and not rounded. 1023999
        // bytes give 999 in the smaller unit; 1546240 give 1 and 15 % 10 = 5, so 1.5.
        if (tip.bytes < 1024000)
            TextBufferEncodeStringParams(&amount, STR_KB, 1, tip.bytes / 1024, 0);
        else
            TextBufferEncodeStringParams(&amount, STR_MB, 1, tip.bytes / 1024000, 2, tip.bytes / 102400 % 10, 0);
        separator();
        TextBufferAppendStringParams(out, STR_DOWNLOADED, 10, amount.Ptr(), 0);
    }
    // A count of 1 still means empty, and UpdateTip then removes the tooltip.
    return out->Count() > 1;
}

void UiNetStatusSetDownloadsShown(bool shown) {
    s_downloadsShown = shown;
    if (!shown)
        StopTracking();
}

bool UiNetStatusIsTracking() {
    return s_tracking;
}

int32_t UiNetStatusProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = CtlDefProc;
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_CLASS_INIT: {
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(UI_NET_STATUS_ART_PING, name);
            s_pingIcons = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {16, 16}, {64, 16}, name, 3);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_CLASS_TERM:
            if (s_pingIcons)
                FrameImageListDestroy(s_pingIcons);
            // Nulled because the content rebuild tests this pointer before it draws.
            s_pingIcons = nullptr;
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_CREATE: {
            NetStatus* s = CtlInstanceCreate<NetStatus>(hdr);
            s->frame     = id;
            // Starting from the present count keeps bytes counted before this frame existed from
            // looking like a fresh change.
            s->lastBytes = s_sources.trackedBytes();
            FrameSetMouseFlags(id, 16, 40);
            FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            MakeDownloadIcon(id);
            FrameSetTimer(id, TIMER_PING, 1.0f);
            UpdateTip(s);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<NetStatus>(hdr);
            return FrameDefProc(hdr, wparam, lparam);
    }
    // Fetched after the first switch, because the class messages, creation and destruction are
    // dealt with there and must not rely on an existing instance.
    NetStatus* s = CtlInstanceGet<NetStatus>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (s->pingIcon < UI_NET_STATUS_PING_NONE && (m.layers & (1u << PING_LAYER)) && s_pingIcons)
                FrameContentAddImage(id, m.content, s_pingIcons, s->pingIcon, PING_LAYER, nullptr);
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& r = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            FrameSetRect(FrameGetChild(id, 0), {0, 0}, {r.contentWidth, r.contentHeight});
            break;
        }
        case FRAME_MSG_MEASURE:
            *reinterpret_cast<const FrameMsgMeasure*>(wparam)->result = {16, 16};
            return 0;
        case FRAME_MSG_TIMER:
            if (reinterpret_cast<const FrameMsgTimer*>(wparam)->code != TIMER_PING)
                break;
            // Set again on each firing to keep the one-second rhythm.
            FrameSetTimer(id, TIMER_PING, 1.0f);
            s_sources.getPing(&s->currentPing, &s->averagePing);
            UpdateTip(s);
            return 0;
        case FRAME_MSG_UPDATE:
            Watch(s, *reinterpret_cast<const float*>(wparam));
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
