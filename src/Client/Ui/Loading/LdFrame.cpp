// The loading screen. One at a time: the module keeps its frame and the frame
// metric it lowers for the screen's duration.
#include "Client/Ui/Loading/LdFrame.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Const/ConstMission.h"
#include "Client/Download/DnApi.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Ui/Controls/UiCtlProgress.h"
#include "Client/Ui/UiArt.h"
#include "Client/Ui/UiNetStatus.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"

namespace {

// Text ids for the status and count lines. STR_NONE also stands in for the name of a mission
// outside the table and for a count that is not known.
constexpr uint32_t STR_CONNECTING = 680, STR_KB = 681, STR_MB = 682, STR_DECOMPRESSING = 683, STR_LOADING = 684,
                   STR_FAILED = 685, STR_COUNT = 686, STR_NONE = 1;
constexpr uint32_t FRAME_RATE_CAP = 60;

// Indexed by the region number in a mission's client data, so the order of the entries matters.
// Were LD_FRAME_REGIONS raised without adding pictures, the new entries at the end would be zero
// ids, which LdFrameRegionPicture would return as they are.
const FileId s_regionPictures[LD_FRAME_REGIONS] = {
    134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522, 164516, 164520, 164518, 205497, 205495,
    205491, 205493, 205499, 283969, 283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352,
};

void RealProgress(DnTrackStatus* status) {
    DnProgressEx(status);
}
void RealTrackBegin(uint32_t tracking, uint32_t loading) {
    DnTrackStart(tracking, loading);
}
// Filled by position, so the entries must stay in the member order of LdFrameSources.
const LdFrameSources s_real = {RealProgress, RealTrackBegin, DnTrackStop, DnCancelAll, DnRequestManifest1,
                               MissionCliGetConnectLocation, MapIsCreated, TimeGetMs};
// The table the frame's code calls through. It starts as a copy of s_real, which must stay defined
// above it to be initialised first.
LdFrameSources       s_sources = s_real;

// State of the one loading screen. It outlives the frame, so Create has to reset the fields that a
// second screen would otherwise inherit, such as the fade-out bit and artIn.
struct Module {
    FrameId  frame = 0;
    uint32_t count = 0;
    uint32_t mission = 0;
    uint32_t flags   = 0;  // bit 0 ready, bit 1 fade-out requested
    int32_t  savedFrameRateCap = 0;
    // lastChange is the status value last written to the screen and lastUpdateMs the time of that
    // write; Tick compares both to decide whether to write again.
    uint32_t lastChange = 0, lastUpdateMs = 0;
    bool     updated = false;
    // The screen's own art (the picture, the top band and the frame art's
    // band), watched until it is in: its files may still be on their way.
    HGrTexture art[3] = {};
    bool       artIn  = false;
} s_m;

// Slots of s_m.art; a new slot needs a larger array, and CheckArt then waits for it too.
enum { ART_PICTURE, ART_TOP_BAND, ART_BAND };

// Keeps a texture handle of the module's own on the file, used only to ask whether it is ready. A
// handle already in the slot is closed first, so a slot can be watched again without leaking the
// earlier one.
void WatchArt(uint32_t slot, FileId file, uint32_t textureFlags) {
    if (s_m.art[slot])
        HandleClose(HandleRecOf(s_m.art[slot]));
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(file, name);
    s_m.art[slot] = GrTextureCreateFromFile(name, textureFlags);
}

// Said once, when the picture and both bands can be drawn.
void CheckArt() {
    // After the first success the textures are not polled again until Create clears the flag for
    // the next screen.
    if (s_m.artIn)
        return;
    // An empty slot counts as not ready, so the milestone waits until the picture and both bands
    // have been given to WatchArt or, for the live view, stored directly.
    for (HGrTexture texture : s_m.art)
        if (!texture || !GrTextureIsReady(texture))
            return;
    s_m.artIn = true;
    LogMilestone("loading screen art in");
}

// Sets the windowed and the fullscreen metric alike, so the cap holds in whichever of the two
// modes the device runs.
void SetFrameRateCap(int32_t value) {
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_RATE_CAP, value);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE_CAP, value);
}

// The code is the number by which FrameGetChild finds the child again in Arrange and Tick. The
// layers used here run from -1 for the picture to 2 for the server address.
FrameId Child(FrameId parent, uint32_t code, uint32_t style, FrameProc proc, int32_t layer,
              const char16_t name[] = nullptr) {
    const FrameId id = FrameCreate(parent, style, code, proc, 0, name);
    FrameSetLayer(id, layer);
    return id;
}

// The map drawn from its mission camera as the picture: the frame read back
// and scaled into a texture. False where the device cannot (the region
// picture shows instead).
bool SetLiveImage(FrameId picture) {
    const Coord2u screen{uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH)),
                         uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT))};
    // A zero width or height is turned away here, before the aspect ratio divides by the height
    // and before an image of that size is allocated.
    if (!(uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & LD_FRAME_LIVE_VIEW_CAP) || !screen.x || !screen.y)
        return false;
    Vec3 eye{}, target{};
    MapGetMissionCamera(&eye, &target);
    // Up is negative z for this camera; the same vector goes to the view transform and to the
    // snapshot.
    const Vec3 up{0, 0, -1};
    // The frame system's own transforms are put back after the snapshot.
    GrTransPush(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, LD_FRAME_LIVE_VIEW_FOV, LD_FRAME_LIVE_VIEW_DEPTH,
                          float(screen.x) / float(screen.y), GR_PERSPECTIVE_VERTICAL);
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    // Selection is off only while the map is drawn and read back. From here to AvEnableSelection
    // there must be no early return, or selection would stay off and both transforms would stay
    // pushed.
    AvDisableSelection();
    // Snapshot, flush and read-back keep this order, so that the pixels read are those of the map
    // just drawn.
    MapRenderSnapshot(eye, target, up, nullptr);
    GrDeviceFlush(nullptr);
    ImgBits        frame   = GrImageAlloc(GR_FORMAT_ARGB_8888, &screen, 1, nullptr);
    const uint32_t size[2] = {screen.x, screen.y};
    HGrTexture     texture = nullptr;
    // A frame the device could not give back shows the region picture, not
    // whatever the memory held.
    if (GrDeviceReadPixels(nullptr, GR_FORMAT_ARGB_8888, size, frame[0])) {
        // The texture's sides are powers of two and need not share the screen's proportions. The
        // scaling stretches the whole frame over the texture, and the picture's size given to
        // CtlImgSetImage is the screen's again.
        const Coord2u dims   = LdFrameLiveViewDims(screen);
        ImgBits       scaled = GrImageAlloc(GR_FORMAT_ARGB_8888, &dims, 1, nullptr);
        GrImageScale(scaled[0], nullptr, GR_FORMAT_ARGB_8888, &dims, frame[0], nullptr, GR_FORMAT_ARGB_8888, &screen,
                     1.0f);
        texture = GrTextureCreate(scaled, GR_FORMAT_ARGB_8888, dims, 1, 48);
        GrImageFree(scaled);
    } else {
        LogMsg(LOG_ERROR, "Loading screen: the map's frame could not be read back; region picture shown");
    }
    // Reached whether or not the read-back worked: the frame's memory, the selection and the
    // transforms are put back before the result is looked at. The pops run in the reverse order of
    // the pushes.
    GrImageFree(frame);
    AvEnableSelection();
    GrTransPop(GR_TRANSFORM_VIEW, 1);
    GrTransPop(GR_TRANSFORM_PROJECTION, 1);
    if (!texture)
        return false;
    HGrMaterial material = UiArtTextureMaterial(texture);
    // An earlier picture's texture is closed before its slot is overwritten. The new one stays
    // open in the slot until Destroy or a later picture closes it.
    if (s_m.art[ART_PICTURE])
        HandleClose(HandleRecOf(s_m.art[ART_PICTURE]));
    s_m.art[ART_PICTURE] = texture;  // ready at once: it counts as the picture's art
    CtlImgSetImage(picture, material, {float(screen.x), float(screen.y)}, {1, 1}, {0, 0});
    HandleClose(HandleRecOf(material));
    return true;
}

// Replaces the picture child with a new one. It reads s_m.mission, so Create must store the
// mission first. The live view is tried only when asked for and when the mission is not the one
// that always shows its picture; each way it can fail falls through to the region picture below.
void SetMapImage(FrameId frame, uint32_t liveView) {
    if (const FrameId old = FrameGetChild(frame, LD_FRAME_CHILD_PICTURE))
        FrameDestroy(old);
    const FrameId picture = Child(frame, LD_FRAME_CHILD_PICTURE, 0x2080, CtlImgProc, -1);
    FrameSetUiHideable(picture, 0);
    if (liveView && s_m.mission != LD_FRAME_MISSION_ALWAYS_PICTURE) {
        // The live view needs the map, whose arrival is the server's timing:
        // without it the region picture shows.
        if (s_sources.mapCreated()) {
            if (SetLiveImage(picture))
                return;
        } else {
            // Static, so the message is logged once for the whole run and not once for each
            // loading screen.
            static bool logged;
            if (!logged)
                LogMsg(LOG_ERROR, "Loading screen: live view asked for with no map loaded; region picture shown");
            logged = true;
        }
    }
    // The picture's 1024 x 768 in a 1024 x 512 texture, inset half a texel.
    HGrMaterial material = UiArtMaterial(LdFrameRegionPicture(s_m.mission), 16);
    // The same file and flags as the material above, so that the watched texture matches the one
    // drawn.
    WatchArt(ART_PICTURE, LdFrameRegionPicture(s_m.mission), 16);
    CtlImgSetImage(picture, material, {1024, 768}, {1 - 1.0f / 1024, 1 - 1.0f / 512}, {0.5f / 1024, 0.5f / 512});
    HandleClose(HandleRecOf(material));
}

void BuildMission(FrameId frame) {
    const FrameId name = Child(frame, LD_FRAME_CHILD_MISSION, 0x24000, CtlTextProc, 1, u"Mission");
    FrameSetTextStyle(name, 8);
    CtlTextSetColor(name, 0xFFFFFFFF);
    CtlTextSetText(name, TextEncodeString(LdFrameMissionName(s_m.mission)));
    const FrameId bar = Child(frame, LD_FRAME_CHILD_BAR, 0x2100, UiCtlProgressActionProc, 1);
    FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, 1, 0);
    // Both lines start with the connecting text because Tick leaves them alone until the tracker's
    // value first differs from 0.
    for (uint32_t code : {LD_FRAME_CHILD_STATUS1, LD_FRAME_CHILD_STATUS2}) {
        const FrameId line = Child(frame, code, code == LD_FRAME_CHILD_STATUS1 ? 0x80100 : 0x8100, CtlTextProc, 1);
        FrameSendMsg(line, 90, 8, 0);
        CtlTextSetText(line, TextEncodeString(STR_CONNECTING));
    }
    Child(frame, LD_FRAME_CHILD_ART, 0x80, LdFrameArtProc, 0);
    const FrameId band = Child(frame, LD_FRAME_CHILD_BAND, 0x100, CtlImgProc, 0);
    HGrMaterial   material = UiArtMaterial(LD_FRAME_BAND_TEXTURE, 48);
    WatchArt(ART_TOP_BAND, LD_FRAME_BAND_TEXTURE, 48);
    WatchArt(ART_BAND, UI_ART_BAND_TEXTURE, UI_ART_BAND_TEXTURE_FLAGS);
    CtlImgSetImage(band, material, {8, 64}, {1, 1}, {0, 0});
    HandleClose(HandleRecOf(material));
    // The form places the game server's address.
    FrameApplyForm(frame, u"Loading");
}

// The order matters: the mission is stored before SetMapImage and BuildMission read it, and the
// old downloads are cancelled and the manifest requested before tracking begins. The address child
// exists before BuildMission applies the form that places it.
void Create(FrameId frame, const LdFrameCreateParam& param) {
    ASSERTMSG(!s_m.count++, "!count++");
    FrameSetMouseFlags(frame, 0, ~0u);
    // Must be read before the next line overwrites it; Destroy puts this value back.
    s_m.savedFrameRateCap = GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE_CAP);
    SetFrameRateCap(FRAME_RATE_CAP);
    const FrameId ip = Child(frame, LD_FRAME_CHILD_SERVER_IP, 0, CtlTextProc, 2, u"ServerIp");
    FrameSetTextStyle(ip, 2);
    CtlTextSetColor(ip, 0xFF7F7F7F);
    // Hidden until Tick has an address to show; being hidden is also what makes Tick keep asking.
    FrameSetShown(ip, 0);
    s_m.frame   = frame;
    s_m.flags   = 1;
    s_m.artIn   = false;
    s_m.mission = param.mission;
    SetMapImage(frame, param.liveView);
    FrameRegisterMsg(frame, FRAME_MSG_UPDATE);
    s_sources.cancelAll();
    s_sources.requestManifest();
    // A tracker value of 0 therefore counts as already shown, and the first write to the bar and
    // the lines waits for another value.
    s_m.lastChange = 0;
    s_m.updated    = false;
    s_sources.trackBegin(param.tracking, 1);
    BuildMission(frame);
}

// Lays the children out for a content area of W by H. The bar may take up to 0.8 of the width and
// is centred; the status lines hang below it and the mission name below them. At 1280 x 768 a bar
// measured at its full 1024 starts at x = 128, y = 16, and the top band is 100 high.
void Arrange(FrameId frame, float W, float H) {
    const FrameId bar     = FrameGetChild(frame, LD_FRAME_CHILD_BAR);
    const FrameSize barSize = FrameMeasure(bar, {0.8f * W, H});
    const float   x = (W - barSize.width) / 2, y = H / 48;
    FrameSetRect(bar, {x, y}, barSize);
    const FrameId   s1 = FrameGetChild(frame, LD_FRAME_CHILD_STATUS1), s2 = FrameGetChild(frame, LD_FRAME_CHILD_STATUS2);
    const FrameSize a = FrameMeasure(s1, {W, H}), b = FrameMeasure(s2, {W, H});
    const float     lineY = y + barSize.height + 4;
    FrameSetRect(s1, {x, lineY}, a);
    // The count line is aligned to the bar's right end and hidden when it would run into the
    // status line. With the bar at 128 and 1024 wide, a count 200 wide starts at 952, so it shows
    // while the status line is at most 824 wide.
    const float left = x + barSize.width - b.width;
    FrameSetRect(s2, {left, lineY}, b);
    FrameSetShown(s2, left >= x + a.width);
    FrameSetRect(FrameGetChild(frame, LD_FRAME_CHILD_BAND), {0, 0}, {W, H * 0.13020833f});
    FrameSetRect(FrameGetChild(frame, LD_FRAME_CHILD_PICTURE), {0, 0}, {W, H});
    FrameSetRect(FrameGetChild(frame, LD_FRAME_CHILD_ART), {0, 0}, {W, H});
    const FrameId name = FrameGetChild(frame, LD_FRAME_CHILD_MISSION);
    const FrameSize n  = FrameMeasure(name, {W, H});
    FrameSetRect(name, {(W - n.width) / 2, lineY + a.height + 8}, n);
}

// Runs on each update message. Once the fade-out is asked for it does nothing more, so the text
// stays as it was while the screen fades.
void Tick(FrameId frame) {
    if (s_m.flags & 2)
        return;
    CheckArt();
    const FrameId ip = FrameGetChild(frame, LD_FRAME_CHILD_SERVER_IP);
    // Tried on each tick until the address can be formatted; after that the child is shown and the
    // address is not asked for again.
    if (!FrameIsShown(ip)) {
        uint8_t location[24] = {};
        s_sources.serverAddress(location);
        char16_t text[64];
        if (UiNetStatusFormatAddress(location, text, 64)) {
            CtlTextSetUnencodedText(ip, text);
            FrameSetShown(ip, 1);
        }
    }
    DnTrackStatus status{};
    s_sources.progress(&status);
    const uint32_t now = s_sources.timeMs();
    // Writes at most once a period, and only for a changed value. A change inside the period is
    // not lost: lastChange still holds the old value, so a later tick picks it up. The unsigned
    // difference survives the clock's wrap: from 0xFFFFFFFB to 5 is 10 ms.
    if ((s_m.updated && now - s_m.lastUpdateMs < LD_FRAME_TEXT_PERIOD_MS) || status.value == s_m.lastChange)
        return;
    s_m.updated      = true;
    s_m.lastUpdateMs = now;
    s_m.lastChange   = status.value;
    CtlProgressSetPercent(FrameGetChild(frame, LD_FRAME_CHILD_BAR), status.percent);
    TextBuffer text;
    // An unknown phase leaves the first line's text standing, while the bar and the count are
    // still written.
    if (LdFrameStatusText(status, &text))
        CtlTextSetText(FrameGetChild(frame, LD_FRAME_CHILD_STATUS1), text.Ptr());
    LdFrameCountText(status, &text);
    CtlTextSetText(FrameGetChild(frame, LD_FRAME_CHILD_STATUS2), text.Ptr());
    // New text changes the widths that Arrange measures, and with them whether the count line
    // fits.
    FrameUpdateLayout(frame);
}

// Undoes Create: the frame rate cap, the tracking, the update message and the art handles.
// Clearing the slots keeps the next screen's WatchArt from closing the same handles twice, and
// clearing the frame makes LdFrameGet return 0.
void Destroy(FrameId frame) {
    ASSERTMSG(!--s_m.count, "!--count");
    SetFrameRateCap(s_m.savedFrameRateCap);
    s_sources.trackEnd();
    FrameUnregisterMsg(frame, FRAME_MSG_UPDATE);
    for (HGrTexture& texture : s_m.art) {
        if (texture)
            HandleClose(HandleRecOf(texture));
        texture = nullptr;
    }
    s_m.frame = 0;
    LogMilestone("loading frame gone");
}

}  // namespace

// Copies the table, so the caller's own need not outlive the call; null brings the real sources
// back.
void LdFrameSetSources(const LdFrameSources* sources) {
    s_sources = sources ? *sources : s_real;
    // A member left null keeps the real one: a test may drive the clock alone.
    auto keep = [](auto& member, auto real) {
        if (!member)
            member = real;
    };
    keep(s_sources.progress, s_real.progress);
    keep(s_sources.trackBegin, s_real.trackBegin);
    keep(s_sources.trackEnd, s_real.trackEnd);
    keep(s_sources.cancelAll, s_real.cancelAll);
    keep(s_sources.requestManifest, s_real.requestManifest);
    keep(s_sources.serverAddress, s_real.serverAddress);
    keep(s_sources.mapCreated, s_real.mapCreated);
    keep(s_sources.timeMs, s_real.timeMs);
}

FrameId LdFrameGet() {
    return s_m.frame;
}

// Each side doubles from 1 until it reaches the screen's side or LD_FRAME_LIVE_VIEW_MAX_SIDE. A
// side of 800 gives 1024 if the limit allows it, a side of exactly 512 stays 512, and 0 gives 1.
Coord2u LdFrameLiveViewDims(Coord2u screen) {
    auto side = [](uint32_t n) {
        uint32_t p = 1;
        while (p < n && p < LD_FRAME_LIVE_VIEW_MAX_SIDE)
            p *= 2;
        return p;
    };
    return {side(screen.x), side(screen.y)};
}

// Both indices are checked: a mission outside the table and a region without a picture each give
// LD_FRAME_OTHER_PICTURE.
FileId LdFrameRegionPicture(uint32_t mission) {
    if (mission >= CONST_MISSIONS)
        return LD_FRAME_OTHER_PICTURE;
    const uint32_t region = ConstMissionGetClientData(mission)->word[2];
    return region < LD_FRAME_REGIONS ? s_regionPictures[region] : LD_FRAME_OTHER_PICTURE;
}

uint32_t LdFrameMissionName(uint32_t mission) {
    return mission < CONST_MISSIONS ? ConstMissionGetClientData(mission)->word[29] : STR_NONE;
}

// Encodes the line for the phase into out. For a phase it does not know it logs, leaves out
// untouched and returns false, so the caller must not use the buffer then.
bool LdFrameStatusText(const DnTrackStatus& status, TextBuffer* out) {
    switch (status.phase) {
        case DNTRACK_PHASE_CONNECTING:
            TextBufferEncodeString(out, STR_CONNECTING);
            return true;
        case DNTRACK_PHASE_DOWNLOADING: {
            // Bytes are cut down to whole KB, while the rate is rounded to the nearest: 1536 bytes
            // a second shows as 2.
            const uint32_t k = status.bytes / 1024;
            // In 64 bits: a rate near 4 GB/s must not wrap to 0 KB/s.
            const uint32_t r = uint32_t((uint64_t(status.rate) + 512) / 1024);
            // From 1000 KB on the amount is split into a whole part and one decimal digit,
            // counting 1000 KB to the MB: 2560 KB passes 2 and 5. The rate stays in KB.
            if (k < 1000)
                TextBufferEncodeStringParams(out, STR_KB, 1, k, 2, r, 0);
            else
                TextBufferEncodeStringParams(out, STR_MB, 1, k / 1000, 2, k / 100 % 10, 3, r, 0);
            return true;
        }
        case DNTRACK_PHASE_DECOMPRESSING:
            TextBufferEncodeString(out, STR_DECOMPRESSING);
            return true;
        case DNTRACK_PHASE_LOADING:
            TextBufferEncodeString(out, STR_LOADING);
            return true;
        case DNTRACK_PHASE_FAILED:
            TextBufferEncodeString(out, STR_FAILED);
            return true;
    }
    LogMsg(LOG_ERROR, "Loading screen: no status line for download phase %u", status.phase);
    return false;
}

// Always fills out: an unknown remainder gives STR_NONE, which replaces whatever the count line
// said before.
void LdFrameCountText(const DnTrackStatus& status, TextBuffer* out) {
    if (status.remaining == DNTRACK_REMAINING_UNKNOWN)
        TextBufferEncodeString(out, STR_NONE);
    else
        TextBufferEncodeStringParams(out, STR_COUNT, 1, status.remaining, 0);
}

int32_t LdFrameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // A connect report without its record still gets a loading screen.
            const auto* p = reinterpret_cast<const LdFrameCreateParam*>(CtlCreateParam(wparam));
            // Creation and destruction go on to FrameDefProc after the work here; the layout,
            // update and fade messages end here with 0.
            Create(id, p ? *p : LdFrameCreateParam{});
            break;
        }
        case FRAME_MSG_DESTROY:
            Destroy(id);
            break;
        case FRAME_MSG_RECT_APPLY: {
            const auto& r = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            Arrange(id, r.contentWidth, r.contentHeight);
            return 0;
        }
        case FRAME_MSG_UPDATE:
            Tick(id);
            return 0;
        case LD_FRAME_MSG_FADE_OUT:
            // Bit 1 stops Tick at once. Bit 0, set by Create, lets the fade start; with
            // FRAME_FADE_DESTROY the frame goes at the end of it, and Destroy then restores the
            // frame rate cap.
            s_m.flags |= 2;
            if (s_m.flags & 1)
                FrameFadeOpacity(id, 1, 0, LD_FRAME_FADE_SECONDS, FRAME_FADE_DESTROY);
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t LdFrameArtProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            break;
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            // The band is added only when layer bit 0x10 is among those being rebuilt and the
            // frame has an area; a frame not yet laid out has nothing to draw on.
            if (!(m.layers & 0x10) || m.width <= 0 || m.height <= 0)
                break;
            UiArtAddLoadingBand(hdr->frameId, {m.width, m.height}, 4);
            break;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}
