// The network status indicator ("DnStat"): a 16 x 16 icon of the connection's
// quality by its ping, an icon while files download, and a tooltip with the
// frame rate, the ping, the game server's address and the amount downloaded.
//
// Other names: the download tracker's DnTrackBegin/DnTrackEnd are
// DnTrackStart/DnTrackStop, DnIsActive is DnIsDownloading, the tracked bytes
// come from DnProgressEx, MissionCliGetServerAddr is
// MissionCliGetConnectLocation.
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

enum : FileId {
    UI_NET_STATUS_ART_PING     = 277147,  // 3 images of 16 x 16 from 64 x 16
    UI_NET_STATUS_ART_DOWNLOAD = 8976,    // 16 x 16
};
constexpr uint32_t UI_NET_STATUS_PING_NONE = 3;
constexpr float    UI_NET_STATUS_LINGER    = 3.0f;  // seconds the icon stays after the last byte

// Where the indicator reads the world; the real modules unless a test puts
// its own in place (null restores them).
struct UiNetStatusSources {
    void     (*getPing)(uint32_t* last, uint32_t* average);
    uint32_t (*frameRate)();
    void     (*serverAddress)(uint8_t out[24]);
    bool     (*downloadActive)();
    uint32_t (*trackedBytes)();
    void     (*trackBegin)();
    void     (*trackEnd)();
};
void UiNetStatusSetSources(const UiNetStatusSources* sources);

// The game server's address (a connect location's first byte non-zero: its
// dotted host, no port) into out; false while it is unknown.
bool UiNetStatusFormatAddress(const uint8_t location[24], char16_t out[], uint32_t chars);

// Icon 0 below 250 ms, 1 below 750 ms, else 2; none without any sample.
uint32_t UiNetStatusPingIcon(uint32_t currentPing, uint32_t averagePing);

struct UiNetStatusTip {
    uint32_t frameRate;
    uint32_t currentPing, averagePing;
    uint8_t  serverAddress[24];  // first byte 0: unknown
    uint32_t bytes;              // at the last change; 0: no line
};
// The tooltip's coded text into the buffer; false when it is empty.
bool UiNetStatusBuildTip(const UiNetStatusTip& tip, TextBuffer* out);

int32_t UiNetStatusProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The root frame and the game frame turn the download part on and off;
// turning it off while tracking ends the tracking.
void    UiNetStatusSetDownloadsShown(bool shown);
bool    UiNetStatusIsTracking();
