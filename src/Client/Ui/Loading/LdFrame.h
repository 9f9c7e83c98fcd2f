// The loading screen: a picture of the destination, the map's name, a
// progress bar and two status lines that follow the download, and the game
// server's address once known; message 85 fades it out.
//
// Other names: DnTrackBegin/DnTrackEnd are DnTrackStart/DnTrackStop,
// DnGetProgress is DnProgressEx, DnRequestManifestFiles is
// DnRequestManifest1, MissionCliGetServerAddr is
// MissionCliGetConnectLocation, MapGetDefaultCamera is MapGetMissionCamera.
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"
#include "Client/Download/DnTrack.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"

struct LdFrameCreateParam {
    uint32_t mission;
    uint32_t liveView;  // non-zero allows the live render of a loaded map
    uint32_t tracking;  // the download tracker's first flag
};

constexpr uint32_t LD_FRAME_MSG_FADE_OUT  = 85;
constexpr uint32_t LD_FRAME_MISSION_ALWAYS_PICTURE = 855;
constexpr FileId   LD_FRAME_BAND_TEXTURE  = 205453;
constexpr FileId   LD_FRAME_OTHER_PICTURE = 134761;
constexpr uint32_t LD_FRAME_REGIONS       = 27;  // 1..26, 0 the "other" picture
constexpr float    LD_FRAME_FADE_SECONDS  = 1.5f;
constexpr uint32_t LD_FRAME_TEXT_PERIOD_MS = 100;
// The live view: the device capability it needs, its camera's vertical field
// of view (75 degrees) and reach, and the largest side of its texture.
constexpr uint32_t LD_FRAME_LIVE_VIEW_CAP      = 0x100000;
constexpr float    LD_FRAME_LIVE_VIEW_FOV      = 1.3089970f;
constexpr float    LD_FRAME_LIVE_VIEW_DEPTH    = 48000;
constexpr uint32_t LD_FRAME_LIVE_VIEW_MAX_SIDE = 1024;

enum : uint32_t {
    LD_FRAME_CHILD_BAND = 0,
    LD_FRAME_CHILD_SERVER_IP,
    LD_FRAME_CHILD_BAR,
    LD_FRAME_CHILD_MISSION,
    LD_FRAME_CHILD_STATUS1,
    LD_FRAME_CHILD_STATUS2,
    LD_FRAME_CHILD_PICTURE,
    LD_FRAME_CHILD_ART = 8,
};

// What the screen reads of the world; the real modules unless a test puts
// its own (null restores them; a null member keeps the real one).
struct LdFrameSources {
    void     (*progress)(DnTrackStatus* status);
    void     (*trackBegin)(uint32_t tracking, uint32_t loading);
    void     (*trackEnd)();
    void     (*cancelAll)();
    void     (*requestManifest)();
    void     (*serverAddress)(uint8_t out[24]);
    bool     (*mapCreated)();
    uint32_t (*timeMs)();
};
void LdFrameSetSources(const LdFrameSources* sources);

// The region picture of a mission: by its region (1..26), else the "other"
// picture; a mission beyond the table (server data) shows the "other" one.
FileId LdFrameRegionPicture(uint32_t mission);
// The live view's texture for a screen: each side rounded up to a power of
// two, at most LD_FRAME_LIVE_VIEW_MAX_SIDE.
Coord2u LdFrameLiveViewDims(Coord2u screen);
// The string id of the mission's name; string 1 beyond the table.
uint32_t LdFrameMissionName(uint32_t mission);
// The first status line for a phase (state 2: the amount); false for a
// phase that has no line.
bool LdFrameStatusText(const DnTrackStatus& status, TextBuffer* out);
// The second line: the count of files to come, or string 1 when unknown.
void LdFrameCountText(const DnTrackStatus& status, TextBuffer* out);

int32_t LdFrameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t LdFrameArtProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The loading frame alive, or 0.
FrameId LdFrameGet();
