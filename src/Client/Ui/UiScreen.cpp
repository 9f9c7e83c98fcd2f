// Screenshots. The quality settings raised for the one frame are saved and
// put back exactly, so a player's choices survive the screenshot.
#include "Client/Ui/UiScreen.h"

#include <algorithm>
#include <bitset>

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Comm/CommCli.h"
#include "Client/Param/Param.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t MAP_PREF_REFLECTIONS = 1, MAP_PREF_TEX_QUALITY = 2, AV_PREF_SHADOW_MODE = 0;
constexpr uint32_t RAISED = 3;
constexpr uint32_t PATH_CHARS = 260;

// True from UiScreenPrepare until Restore has finished. While it is set the saved values below are
// live, and a second prepare must not overwrite them with the raised ones.
bool     s_waitComplete;
// Set when prepare hid the interface, so that Restore leaves frames and selection alone when the
// interface was kept in the picture.
bool     s_hideInterface;
uint32_t s_savedReflections, s_savedShadowMode, s_savedTextureDetail, s_savedTextureQuality;
char16_t s_userDataPath[PATH_CHARS];

void SetTextureDetail(int32_t value) {
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_DETAIL, value);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_DETAIL, value);
}

void Print(const char16_t* coded) {
    CommCliPrintCoded(UI_SCREEN_CHANNEL, coded);
}

// Undoes UiScreenPrepare and clears s_waitComplete last, which lets the next screenshot start.
// UiScreenCapture runs it on failure as well as success, or the game would stay at the raised
// settings with no cursor.
void Restore() {
    if (s_hideInterface) {
        s_hideInterface = false;
        FrameShowHideableFrames(true);
        AvEnableSelection();
    }
    FrameShowCursor(true);
    ModelForceNoImpostors(0);
    MapSetPref(MAP_PREF_TEX_QUALITY, s_savedTextureQuality);
    MapSetPref(MAP_PREF_REFLECTIONS, s_savedReflections);
    AvSetPref(AV_PREF_SHADOW_MODE, s_savedShadowMode);
    SetTextureDetail(int32_t(s_savedTextureDetail));
    MapSetTerrainPrefs();
    s_waitComplete = false;
}

// Writes the frame; true with the path of the file written in `path`.
bool Save(ImgBits argb, const Coord2u& dims, char16_t path[PATH_CHARS]) {
    // With the bmp flag the JPEG attempt is skipped altogether. Otherwise a failed JPEG falls
    // through to the bitmap below.
    if (!ParamGetFlag(PARAM_BMP) && GrImageSaveFile(path, argb, nullptr, GR_FORMAT_XRGB_8888, &dims, 1))
        return true;
    // The extension is changed in the caller's buffer, so kv007.jpg becomes kv007.bmp and the chat
    // line names the file really written.
    PathSetExtension(path, path, u".bmp", PATH_CHARS);
    ImgBits rgb = GrImageAlloc(GR_FORMAT_RGB_888, &dims, 1, nullptr);
    ASSERTMSG(rgb, "dstBits");
    ASSERTMSG(rgb[0], "dstBits[0]");
    // The bitmap is written from 24-bit pixels, so the frame is converted into a second image.
    // That one is freed here, while argb stays the caller's to free.
    GrImageBlt(rgb, nullptr, GR_FORMAT_RGB_888, argb, nullptr, GR_FORMAT_ARGB_8888, &dims, 1, 0);
    const bool written = GrImageSaveFile(path, rgb, nullptr, GR_FORMAT_RGB_888, &dims, 1) != 0;
    GrImageFree(rgb);
    if (!written)
        LogMsgW(LOG_ERROR, u"Screenshot: cannot write %s", path);
    return written;
}

}  // namespace

void UiScreenSetUserDataPath(const char16_t path[]) {
    StrCopy(s_userDataPath, path ? path : u"", PATH_CHARS);
}

bool UiScreenIsPending() {
    return s_waitComplete;
}

// Takes one past the largest number in use rather than the first gap, so new files sort after old
// ones: with kv001 and kv005 present the next is kv006. Gaps are filled only once 999 is taken.
uint32_t UiScreenGetFileName(uint32_t chars, char16_t path[]) {
    char16_t base[PATH_CHARS], folder[PATH_CHARS], pattern[PATH_CHARS];
    if (s_userDataPath[0])
        StrCopy(base, s_userDataPath, PATH_CHARS);
    else
        InstallGetUserDataPath(base, PATH_CHARS);
    if (!PathCombine(folder, base, u"Screens", PATH_CHARS) ||
        PathCreateDirectories(folder, PATH_CREATE_ALL) != PATH_CREATE_OK)
        return 0;
    // The extension is left open so that bitmaps count too; otherwise a new JPEG could share its
    // number with an older .bmp.
    PathCombine(pattern, folder, u"kv???.???", PATH_CHARS);
    TArray<PathFoundFile> found;
    PathFindFiles(&found, pattern, PATH_FIND_FILES);
    std::bitset<1000> used;
    uint32_t          largest = 0;
    for (uint32_t i = 0; i < found.Count(); ++i) {
        const char16_t* name = found[i].path;
        for (const char16_t* p = name; *p; ++p)
            if (*p == u'/' || *p == u'\\')
                name = p + 1;
        const char16_t* dot = nullptr;
        for (const char16_t* p = name; *p; ++p)
            if (*p == u'.')
                dot = p;
        // The last three characters before the last dot are read as the number. For kv012.jpg the
        // stem is 5 long, reading starts at the third character and gives 12. Reading stops at a
        // non-digit, so kvabc gives 0, which is harmless because numbering starts at 1.
        const size_t stem = dot ? size_t(dot - name) : StrLen(name);
        if (stem < 3)
            continue;
        uint32_t number = 0;
        for (const char16_t* p = name + stem - 3; p < name + stem && *p >= u'0' && *p <= u'9'; ++p)
            number = number * 10 + uint32_t(*p - u'0');
        largest = std::max(largest, number);
        if (number < 1000)
            used.set(number);
    }
    uint32_t number = largest + 1;
    // When kv999 exists, largest + 1 is 1000, which no longer fits three digits. The search then
    // takes the lowest free number: with 1, 2 and 999 used it picks 3.
    if (number >= 1000) {
        number = 1;
        while (number < 1000 && used.test(number))
            ++number;
        if (number >= 1000)
            return 0;
    }
    char16_t name[16];
    StrPrintf(name, 16, u"kv%03u.jpg", number);
    return PathCombine(path, folder, name, chars) ? 1 : 0;
}

// Call it before the frame to be captured is drawn; UiScreenCapture then reads that frame and puts
// the settings back. A call while one is pending does nothing.
void UiScreenPrepare(uint32_t includeInterface) {
    if (s_waitComplete)
        return;
    if (!includeInterface) {
        s_hideInterface = true;
        FrameShowHideableFrames(false);
        AvDisableSelection();
    }
    FrameShowCursor(false);
    ModelForceNoImpostors(1);
    // All four settings are read before the first is raised, since Restore writes back exactly
    // these values.
    s_savedReflections    = MapGetPref(MAP_PREF_REFLECTIONS);
    s_savedShadowMode     = AvGetPref(AV_PREF_SHADOW_MODE);
    s_savedTextureDetail  = uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_TEXTURE_DETAIL));
    s_savedTextureQuality = MapGetPref(MAP_PREF_TEX_QUALITY);
    MapSetPref(MAP_PREF_TEX_QUALITY, RAISED);
    MapSetPref(MAP_PREF_REFLECTIONS, RAISED);
    // A shadow mode already above RAISED is kept, so the screenshot does not lower it.
    AvSetPref(AV_PREF_SHADOW_MODE, std::max(s_savedShadowMode, RAISED));
    SetTextureDetail(0);
    MapSetTerrainPrefs();
    s_waitComplete = true;
}

void UiScreenCapture() {
    ASSERTMSG(s_waitComplete, "s_waitComplete");
    char16_t path[PATH_CHARS];
    if (!UiScreenGetFileName(PATH_CHARS, path)) {
        Print(TextEncodeString(UI_SCREEN_STR_FAILED));
        Restore();
        return;
    }
    const Coord2u dims{uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH)),
                       uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT))};
    // A device with a zero width or height has no pixels to read, so the image work is skipped,
    // but Restore below still has to run.
    if (dims.x && dims.y) {
        ImgBits argb = GrImageAlloc(GR_FORMAT_ARGB_8888, &dims, 1, nullptr);
        ASSERTMSG(argb, "srcBits");
        ASSERTMSG(argb[0], "srcBits[0]");
        const uint32_t size[2] = {dims.x, dims.y};
        // A frame the device could not give back is no screenshot: nothing
        // is written, and the player is told it failed.
        if (!GrDeviceReadPixels(nullptr, GR_FORMAT_ARGB_8888, size, argb[0])) {
            LogMsg(LOG_ERROR, "Screenshot: the frame could not be read back");
            Print(TextEncodeString(UI_SCREEN_STR_FAILED));
        } else if (Save(argb, dims, path)) {
            // Said in the log once the file is whole, for what waits for it.
            LogMsgW(LOG_DEBUG, u"Screenshot: %s written", path);
            Print(TextEncodeStringParams(UI_SCREEN_STR_SAVED, 7, path, 0));
        }
        GrImageFree(argb);
    }
    Restore();
}
