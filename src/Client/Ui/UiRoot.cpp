/*
 * Runs the top frame of the interface: it builds the window buttons and the game frame, and routes
 * keys, timers, child notices and UI messages to their handlers. Nearly all state sits in the
 * single s_root, which Create starts and Destroy resets, so one root can live at a time. Outside a
 * game the root also drives the per-render upkeep, and gives up that subscription when a game view
 * starts. URL launches check a preference, then either ask in a warning dialog or go straight to a
 * replaceable opener.
 */
#include "Client/Ui/UiRoot.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "Base/Os/OsSelfTest.h"
#include "Base/Os/OsShell.h"
#include "Base/Os/Wnd.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Url.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Comm/CommCli.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Const/Programmer/ConstTime.h"
#include "Client/Download/DnApi.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcPlatform.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiArt.h"
#include "Client/Ui/UiContext.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiGame.h"
#include "Client/Ui/UiLanguage.h"
#include "Client/Ui/UiLaunchUrl.h"
#include "Client/Ui/UiNetStatus.h"
#include "Client/Ui/UiScreen.h"
#include "Client/Ui/UiStandIns.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Event/Evt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgConn.h"

namespace {

constexpr uint32_t TIMER_RATING    = 0;
constexpr uint32_t TIMER_PLAY_TIME = 1;
constexpr uint32_t TIMER_NET_GRAPH = 2;
// The check runs more often than the notice is due, so a notice can come up to about five minutes
// after its hour is full.
constexpr float    PLAY_TIME_CHECK_SECONDS = 300.0f;
constexpr uint32_t PLAY_TIME_NOTICE_MINUTES = 60;
constexpr uint32_t PLAY_TIME_LONG_MINUTES   = 120;
constexpr uint32_t STR_PLAY_TIME       = 31476;
constexpr uint32_t STR_PLAY_TIME_LONG  = 31477;
constexpr uint32_t STR_CHAT_EMOTE      = 1643;
constexpr uint32_t STR_CHAT_OBSERVED   = 1644;
constexpr uint32_t STR_CHAT_GUILD      = 2067;
constexpr uint32_t STR_EMPTY_LINE      = 1;  // the empty line start
constexpr uint32_t STR_URL_WARNING     = 68604;
constexpr uint32_t STR_URL_WIKI        = 69099;
constexpr uint32_t STR_URL_DONT_ASK    = 68605;
constexpr uint32_t STR_LEAVE_CONFIRM   = 87737;
constexpr uint32_t STR_YES             = 23;
constexpr uint32_t STR_LINE_BREAK      = 2;
constexpr uint32_t STR_NO              = 24;
constexpr uint32_t COMM_LOCAL_NOTICE   = 2;
constexpr uint32_t CHANNEL_OBSERVED    = 11;
// Used when the configuration holds no MsgQueueFlushMs value.
constexpr uint32_t MSG_QUEUE_FLUSH_MS  = 16;
constexpr uint32_t STRESS_BUDGET_MS    = 5;
constexpr uint32_t PING_HISTORY        = 10;

// One cursor slot with its art file and the hot spot handed over with it.
struct CursorRow {
    uint32_t cursor, fileId, hotX, hotY;
};
constexpr CursorRow kCursors[] = {
    {0, UI_CURSOR_FILES[0], 0, 0},   {1, UI_CURSOR_FILES[1], 8, 0},   {2, UI_CURSOR_FILES[2], 16, 16},
    {3, UI_CURSOR_FILES[3], 16, 16}, {4, UI_CURSOR_FILES[4], 16, 16}, {5, UI_CURSOR_FILES[5], 16, 16},
};

// The UI messages the root subscribes to at creation; the four chat-log
// messages come with each game.
constexpr uint32_t kSubscribed[] = {
    0x10000013, UI_MSG_PLAY_SESSION, 0x10000070, UI_MSG_GAME_LEAVE, 0x100000CB, 0x100000CC, 0x100000D8,
    0x100000D9, 0x100000DA, 0x10000114, 0x10000123, 0x10000128, UI_MSG_RATING_START, UI_MSG_RATING_STOP,
    UI_MSG_URL_LAUNCH, UI_MSG_LEAVE_REQUEST, UI_MSG_LEAVE_REQUEST_GET, UI_MSG_ROOT_POINTER_SET,
    UI_MSG_ROOT_POINTER_GET,
};
// Switched as a set by SetChatLogSubscription, with a single flag for the four.
constexpr uint32_t kChatLogMessages[] = {UI_MSG_CHAT_LOG_TEXT, UI_MSG_CHAT_LOG_EMOTE, UI_MSG_CHAT_LOG_GUILD,
                                         UI_MSG_CHAT_LOG_PLAYER};

struct RootState {
    // Goes from 0 to 1 in Create and back in Destroy; a second live root trips the assertion.
    uint32_t        count;
    FrameId         frame;
    // Created together on the first toggle. The ping and CPU graphs are optional and stay null
    // when their condition does not hold.
    HGrPerfGraph    netGraph, pingGraph, cpuGraph;
    bool            netGraphShown;
    uint32_t        netGraphSamples;
    // A ring of the latest pings, overwritten from the oldest on.
    uint32_t        pings[PING_HISTORY];
    // Counts the samples taken, not the ones held, so it grows past PING_HISTORY and gives the
    // ring index by remainder.
    uint32_t        pingCount;
    bool            uiHidden;
    // Address of the requester's 32-bit word, which gets 1 when the player confirms; 0 means no
    // request. The word must stay valid for as long as the question can be answered.
    uintptr_t       leaveRequest;
    // Kept for others to set and read back by message; the root itself never follows it.
    uintptr_t       storedPointer;
    HFrameImageList dlgIcons;
    bool            chatLogSubscribed;
    // Set at the first failed hardware test, which stops further tests for this root.
    bool            stressFailed;
    bool            chatStarted;
    uint32_t        renderTicks;
};
RootState       s_root;
// Never null, because UiRootSetUrlOpener turns null into the shell's opener. It lives outside
// s_root and so keeps its value from one root to the next.
UiRootUrlOpener s_opener = OsShellOpenUrl;

// A UI message's payload of pointer-sized words.
uintptr_t Word(uintptr_t payload, uint32_t index) {
    // A null payload reads as 0 at any index. A non-null one must hold at least index + 1 words,
    // since nothing here checks its length.
    return payload ? reinterpret_cast<const uintptr_t*>(payload)[index] : 0;
}
const char16_t* Text(uintptr_t payload, uint32_t index) {
    return reinterpret_cast<const char16_t*>(Word(payload, index));
}

// Null until the frame system is up, so callers test the result before they use it.
HGrDevice Device() {
    return FrameIsInitialized() ? FrameGetDevice() : nullptr;
}

void MinimizeWindow(HGrDevice device) {
    if (void* window = GrDeviceGetWindow(device))
        WndMinimize(OsWindow(uintptr_t(window)));
}

// ---- Create and destroy --------------------------------------------------------------------

void LoadCursors() {
    char16_t name[FILE_ID_MAX_PATH];
    for (const CursorRow& row : kCursors) {
        FileIdToName(row.fileId, name);
        const uint32_t hot[2] = {row.hotX, row.hotY};
        FrameLoadSystemCursor(row.cursor, name, hot);
    }
}

void LoadDialogIcons() {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(UI_ROOT_DLG_ICON_FILE, name);
    s_root.dlgIcons = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {64, 64}, {256, 64}, name, 3);
    DlgMsgSetImageList(s_root.dlgIcons);
}

// Saves the position only in windowed mode, so a move reported in another mode cannot overwrite
// the stored window place. Preference 29 holds x and 30 holds y.
void WindowMovedHandler(const EvtMsg&, const void*) {
    HGrDevice device = Device();
    if (!device || GrDeviceGetMode(device) != GR_MODE_WINDOWED)
        return;
    PrefSetValue(29, GrDeviceGetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X));
    PrefSetValue(30, GrDeviceGetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y));
}

// A non-zero param is passed on to a mock device overlay; with 0 no overlay is made. The form is
// applied after the children exist, and the screen size message is subscribed to last.
void Create(FrameId frame, uintptr_t param) {
    ASSERTMSG(!s_root.count++, "!s_count++");
    s_root.frame = frame;
    EvtHandlerRegister(EVENT_WINDOW_MOVED, WindowMovedHandler, 0);
    LoadDialogIcons();
    LoadCursors();
    FrameRegisterKey(frame, UI_KEY_SCREENSHOT, 5);
    FrameRegisterKey(frame, UI_KEY_LANGUAGE, 5);
    FrameRegisterKey(frame, UI_KEY_HIDE_UI, 41);
    FrameRegisterKey(frame, UI_KEY_NET_GRAPH, 33);
    for (uint32_t msg : kSubscribed)
        FrameRegisterMsg(frame, msg);
    // Kept out of kSubscribed because this subscription is dropped when a game starts and taken up
    // again when it is left.
    FrameRegisterMsg(frame, FRAME_MSG_RENDER_BEGIN);
    UiNetStatusSetDownloadsShown(true);

    FrameCreate(frame, 0x40000, UI_ROOT_CHILD_BTN_EXIT, UiArtWindowButtonProc, 0, u"BtnExit");
    FrameCreate(frame, 0x2040000, UI_ROOT_CHILD_BTN_RESTORE, UiArtWindowButtonProc, 0, u"BtnRestore");
    FrameCreate(frame, 0x1040000, UI_ROOT_CHILD_BTN_MIN, UiArtWindowButtonProc, 0, u"BtnMin");
    if (param)
        FrameCreate(frame, FRAME_STYLE_OVERLAY, UI_ROOT_CHILD_MOCK_DEVICE, UiMockDeviceProc, param, u"MockDevice");
    const FrameId game = FrameCreate(frame, 0, UI_ROOT_CHILD_GAME, UiGameProc, 0, u"Game");
    FrameSetLayer(game, -1);
    FrameApplyForm(frame, u"UiRoot");
    FrameRegisterMsg(frame, FRAME_MSG_SCREEN_SIZE);
}

// Takes the handle's address so it can clear it, and accepts a null handle, which the optional
// graphs rely on.
void CloseGraph(HGrPerfGraph* graph) {
    if (*graph)
        GrPerfGraphClose(*graph);
    *graph = nullptr;
}

// Undoes Create. The chat is stopped first, since that still writes to s_root, and the state is
// wiped last, after its handles have been released.
void Destroy(FrameId frame) {
    ASSERTMSG(s_root.count && !--s_root.count, "!--s_count");
    UiRootChatStop();
    EvtHandlerUnregister(EVENT_WINDOW_MOVED, WindowMovedHandler);
    // Testing the traffic graph is enough: the other two are only created along with it, and the
    // sampling timer is only started by NetGraphSample, which requires it.
    if (s_root.netGraph) {
        CloseGraph(&s_root.netGraph);
        CloseGraph(&s_root.pingGraph);
        CloseGraph(&s_root.cpuGraph);
        FrameKillTimer(frame, TIMER_NET_GRAPH);
    }
    // The message dialog keeps its own reference to the icons.
    if (s_root.dlgIcons)
        FrameImageListDestroy(s_root.dlgIcons);
    const UiRootUrlOpener opener = s_opener;
    s_root                       = RootState{};
    s_opener                     = opener;
}

// ---- Keys ------------------------------------------------------------------------------------

void CreateNetGraphs() {
    static const char16_t* const kTraffic[] = {u"Bytes in", u"Bytes out"};
    static const uint32_t        kTrafficColours[] = {0xFFCDCD00, 0xFF00CDCD};
    static const float           kTrafficRange[]   = {0, 2000};
    s_root.netGraph = GrPerfGraphCreate(u"Network Traffic", 2, kTraffic, kTrafficColours, kTrafficRange, 0, nullptr);
    // Decided once, at the first toggle. A later change of this status or of the stats mode adds
    // no graph until the root is made anew.
    if (MissionCliIsGameMaster()) {
        static const char16_t* const kPing[]        = {u"Current", u"Average"};
        static const uint32_t        kPingColours[] = {0xFF00CDCD, 0xFFFFFF00};
        static const float           kPingRange[]   = {0, 1000};
        s_root.pingGraph = GrPerfGraphCreate(u"Ping (ms)", 2, kPing, kPingColours, kPingRange, 0, nullptr);
    }
    if (GcApiGetStatsMode() == 1) {
        static const char16_t* const kCpu[]        = {u"Last CPU", u"Last Tick Rate"};
        static const uint32_t        kCpuColours[] = {0xFFCDCD00, 0xFF00C8E1};
        static const float           kCpuRange[]   = {0, 100};
        s_root.cpuGraph = GrPerfGraphCreate(u"Srv Context Cpu", 2, kCpu, kCpuColours, kCpuRange, 0, nullptr);
    }
}

// Takes one sample and sets the timer for the next, a second later. While the graph is hidden,
// UiRootProc skips this call, so the chain ends by itself; ToggleNetGraph starts it again.
void NetGraphSample(FrameId frame) {
    ASSERTMSG(s_root.netGraph, "s_netGraph");
    const float traffic[2] = {float(MsgPerfGetRate(MSG_PERF_RECV)), float(MsgPerfGetRate(MSG_PERF_SEND))};
    GrPerfGraphAddSample(s_root.netGraph, traffic);
    if (s_root.pingGraph) {
        uint32_t last = 0, average = 0;
        GcApiGetPing(&last, &average);
        // The index is taken before the count goes up. With pingCount at 11, the value lands in
        // slot 1 and the count becomes 12.
        s_root.pings[s_root.pingCount++ % PING_HISTORY] = last;
        // Until the ring is full only the filled slots count: after three samples of 80, 100 and
        // 120, n is 3 and the average is 100. The 64-bit sum cannot overflow with ten 32-bit
        // values.
        const uint32_t n   = s_root.pingCount < PING_HISTORY ? s_root.pingCount : PING_HISTORY;
        uint64_t       sum = 0;
        for (uint32_t i = 0; i < n; ++i)
            sum += s_root.pings[i];
        const float ping[2] = {float(last), float(sum) / float(n)};
        GrPerfGraphAddSample(s_root.pingGraph, ping);
    }
    if (s_root.cpuGraph) {
        float    cpu  = 0;
        uint32_t rate = 0;
        GcApiGetNetStats(&cpu, &rate);
        // Turns the CPU share from a fraction into percent to fit the graph's range of 0 to 100,
        // so 0.25 is drawn as 25.
        const float sample[2] = {cpu * 100.0f, float(rate)};
        GrPerfGraphAddSample(s_root.cpuGraph, sample);
    }
    ++s_root.netGraphSamples;
    FrameSetTimer(frame, TIMER_NET_GRAPH, 1.0f);
}

void ToggleNetGraph(FrameId frame) {
    s_root.netGraphShown = !s_root.netGraphShown;
    // Changes only bit 0 of the debug mode and keeps the other bits: 6 becomes 7 when shown and 6
    // again when hidden.
    if (HGrDevice device = Device())
        GrDeviceSetDebugMode(device, s_root.netGraphShown ? GrDeviceGetDebugMode(device) | 1
                                                          : GrDeviceGetDebugMode(device) & ~1u);
    if (!s_root.netGraphShown)
        return;
    // Hiding does not close the graphs, so showing them again continues the existing ones.
    if (!s_root.netGraph)
        CreateNetGraphs();
    NetGraphSample(frame);
}

// World selection follows the interface: it is off while the interface is hidden and comes back
// with it.
void ToggleInterface() {
    s_root.uiHidden = !s_root.uiHidden;
    FrameShowHideableFrames(!s_root.uiHidden);
    if (s_root.uiHidden)
        AvDisableSelection();
    else
        AvEnableSelection();
}

// The record holds the key in word 0 and the modifier bits in word 2. The graph and hide keys
// compare the whole modifier value, so an extra modifier held down makes them do nothing.
void OnKeyDown(FrameId frame, const uint32_t* rec) {
    const uint32_t modifiers = rec[2];
    switch (rec[0]) {
        case UI_KEY_NET_GRAPH:
            if (modifiers == 4)
                ToggleNetGraph(frame);
            break;
        case UI_KEY_HIDE_UI:
            if (modifiers == 6)
                ToggleInterface();
            break;
        case UI_KEY_SCREENSHOT:
            // The screenshot key looks at bit 4 alone: modifiers 0 or 1 pass true, 4 or 5 pass
            // false.
            UiScreenPrepare(!(modifiers & 4));
            // The picture is taken at the end of a render, not here. UiRootProc captures it there
            // and drops the subscription, so one key press gives one capture.
            FrameRegisterMsg(frame, FRAME_MSG_RENDER_END);
            break;
        case UI_KEY_LANGUAGE:
            UiLanguageCycle();
            break;
        default:
            break;
    }
}

// ---- Dialogs ---------------------------------------------------------------------------------

// A question of the root's: yes is button 5 (notification 11), no button 2 (8).
FrameId CreateQuestion(FrameId root, uint32_t code, uint32_t style, const char16_t coded[]) {
    return UiDlgMsgCreate(root, code, style, coded, STR_YES, STR_NO);
}

// The URL copies of warning dialogs, by dialog; a 32-bit user value cannot
// hold a pointer here.
struct UrlCopies {
    FrameId     dialog = 0;
    // An owned copy, because the answer comes long after the launch call and the caller's buffer
    // may be gone by then; UiLaunchUrl, for one, uses a local array.
    std::string url;
    bool        held   = false;
} s_urlCopy;

// Handles the dialog's end and its two answers: 11 opens the URL, 8 broadcasts that it was
// declined, and other notifications are ignored.
void OnUrlWarning(uint32_t notification, FrameId dlg) {
    if (notification == FRAME_NOTIFY_DESTROYING) {
        // The id test keeps the end of an older dialog from clearing the record of a newer one.
        if (s_urlCopy.dialog == dlg)
            s_urlCopy = UrlCopies{};
        return;
    }
    if (notification != 8 && notification != 11)
        return;
    ASSERTMSG(s_urlCopy.held && s_urlCopy.dialog == dlg, "urlCopy");
    // Copied again, because handlers reached from the broadcast or the opener may close the dialog
    // or launch another URL, which changes s_urlCopy.
    const std::string url = s_urlCopy.url;
    if (notification == 8) {
        FrameBroadcastMsg(UI_MSG_URL_DECLINED, reinterpret_cast<uintptr_t>(url.c_str()), 0);
    } else if (notification == 11) {
        // The check box counts only together with yes; declining leaves the warning on. Wiki links
        // and other links have separate flags, so turning one off keeps the other.
        if (DlgMsgIsChecked(dlg)) {
            const bool wiki = UiUrlIsWiki(url.c_str());
            PrefSetFlag(wiki ? UI_PREF_WARN_URL_WIKI : UI_PREF_WARN_URL_GENERIC, 0);
            LogMsg(LOG_DEBUG, "URL warning: no more warnings for %s links", wiki ? "wiki" : "other");
        }
        UiRootOpenUrl(url.c_str());
    }
}

// The warning's texts as the dialog gets them, logged: a text whose string
// file is missing from the set reads empty, and only the log tells.
void LogUrlWarningText(void* box, const char16_t text[]) {
    // box is only a marker and is never followed: null for the message, anything else for the
    // check box text.
    LogMsgW(LOG_DEBUG, u"URL warning %s reads: %s", box ? u"box" : u"message", text ? text : u"");
}

void OnChildNotify(FrameId frame, const FrameNotifyRecord& rec) {
    switch (rec.childCode) {
        case UI_ROOT_CHILD_BTN_EXIT:
            if (rec.notifyId == 7)
                EvtQuit();
            break;
        case UI_ROOT_CHILD_BTN_RESTORE:
            if (rec.notifyId == 7)
                if (HGrDevice device = Device()) {
                    // OnLayout shows this button in fullscreen or without a window frame, so
                    // windowed mode here means borderless. That case only changes the frame
                    // metric; otherwise the mode itself goes to windowed.
                    if (GrDeviceGetMode(device) == GR_MODE_WINDOWED)
                        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_FRAME, 0);
                    else
                        GrDeviceSetMode(device, GR_MODE_WINDOWED);
                    GrDeviceValidate(device);
                }
            break;
        case UI_ROOT_CHILD_BTN_MIN:
            if (rec.notifyId == 7)
                if (HGrDevice device = Device())
                    MinimizeWindow(device);
            break;
        case UI_ROOT_CHILD_URL_WARNING:
            OnUrlWarning(rec.notifyId, rec.childId);
            break;
        case UI_ROOT_CHILD_LEAVE_CONFIRM:
            if (rec.notifyId == 11) {
                // The requester's word is written before the broadcast, so a handler of the leave
                // message that reads it finds the answer already there.
                if (s_root.leaveRequest)
                    *reinterpret_cast<uint32_t*>(s_root.leaveRequest) = 1;
                const uintptr_t leave[2] = {1, 1};
                FrameBroadcastMsg(UI_MSG_GAME_LEAVE, reinterpret_cast<uintptr_t>(leave), 0);
            }
            break;
        default:
            break;
    }
    (void)frame;
}

// ---- Layout, timers, render ------------------------------------------------------------------

void OnLayout(FrameId frame) {
    HGrDevice device = Device();
    if (!device)
        return;
    const uint32_t mode       = GrDeviceGetMode(device);
    const int32_t  borderless = GrDeviceGetMetric(device, GR_METRIC_WINDOW_FRAME);
    // The root's own buttons stand in where the window has no frame: in fullscreen or borderless,
    // but never on a Steam Deck. A framed window hides them.
    const bool     show       = !GcPlatformIsSteamDeck() && (mode == GR_MODE_FULLSCREEN || borderless);
    for (uint32_t code : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
        if (FrameId b = FrameGetChild(frame, code))
            FrameShow(b, show);
    PrefSetFlag(46, mode == GR_MODE_WINDOWED);
    PrefSetValue(37, borderless);
    const int32_t w = GrDeviceGetMetric(device, GR_METRIC_WIDTH), h = GrDeviceGetMetric(device, GR_METRIC_HEIGHT);
    // Each mode keeps its own size, 31 and 32 for the window, 14 and 15 for fullscreen, so
    // switching does not overwrite the other pair. Any other mode stores no size.
    if (mode == GR_MODE_WINDOWED) {
        PrefSetValue(31, w);
        PrefSetValue(32, h);
    } else if (mode == GR_MODE_FULLSCREEN) {
        PrefSetValue(14, w);
        PrefSetValue(15, h);
    }
}

void OnPlayTimeTimer(FrameId frame) {
    // Set again before anything else, because the early returns below would otherwise end the
    // checks.
    FrameSetTimer(frame, TIMER_PLAY_TIME, PLAY_TIME_CHECK_SECONDS);
    UiContext* context = UiContextGet();
    if (!context)
        return;
    const uint32_t now = TimeGetMinutes();
    // Also moves lastNoticeMinute forward when a notice is due, so the next one waits for another
    // full hour.
    const uint32_t id  = UiRootPlayTimeNotice(now, context->startMinute, &context->lastNoticeMinute);
    if (!id)
        return;
    const uint32_t elapsed = now - context->startMinute;
    // The formatter is given seconds: 65 minutes are passed as 3900. The closing 0u ends the list
    // of tag and value pairs.
    CommCliPrintCoded(COMM_LOCAL_NOTICE,
                      TextEncodeStringParams(id, 10u, ConstTimeFormatElapsed(elapsed * 60), 0u));
}

void OnRatingTimer(FrameId frame) {
    // The first showing comes one second after the start message, then hourly. The timer is set
    // again even when the test below skips the logo, so a changed preference takes effect at a
    // later hour.
    FrameSetTimer(frame, TIMER_RATING, 3600.0f);
    if (GcApiGetHomeTerritory() != 1 || !PrefGetFlag(18))
        return;
    FrameId rating = FrameGetChild(frame, UI_ROOT_CHILD_RATING);
    if (!rating)
        rating = FrameCreate(frame, FRAME_STYLE_POPUP, UI_ROOT_CHILD_RATING, UiRatingProc, 0, u"RatingKorea");
    FrameShow(rating, 1);
    FrameFadeOpacity(rating, 0, 1, 0.25f, 4);
    // Applied again because the logo may have been created only now, after Create applied the
    // form.
    FrameApplyForm(frame, u"UiRoot");
}

}  // namespace

// Runs the upkeep for one render: downloads, texts, the network queue, sound and the optional
// stress test. A null begin counts as no time passed.
void UiRootRenderTick(const FrameMsgRenderBegin* begin) {
    ++s_root.renderTicks;
    // Seconds to whole milliseconds, cut off and not rounded: 0.0167 gives 16.
    const uint32_t elapsedMs = begin ? uint32_t(begin->smoothed * 1000.0f) : 0;
    DnUpdate();
    TextUpdate(elapsedMs);
    TextRecycleBuffers();
    // Read again on each tick, so a changed configuration value takes effect without a restart.
    GcApiSetQueueFlushMs(MissionCliGetConfigValue("MsgQueueFlushMs", MSG_QUEUE_FLUSH_MS));
    SoundUpdate();
    // The order of the tests matters: the hardware test uses up time, so it runs only with the
    // stress parameter set and only until its first failure.
    if (ParamGetValue(PARAM_STRESS) && !s_root.stressFailed && !OsHardwareSelfTest(STRESS_BUDGET_MS)) {
        s_root.stressFailed = true;
        if (HGrDevice device = Device()) {
            GrDeviceSetMode(device, GR_MODE_WINDOWED);
            GrDeviceValidate(device);
        }
        OsHardwareFailure();
    }
}

namespace {

void OnScreenSize() {
    // Works out the interface scale for the new screen size; without a device there is no size to
    // work from.
    HGrDevice device = Device();
    if (!device)
        return;
    const uint32_t width  = uint32_t(GrDeviceGetMetric(device, GR_METRIC_WIDTH));
    const uint32_t height = uint32_t(GrDeviceGetMetric(device, GR_METRIC_HEIGHT));
    // A mock device keeps the scale it was made with.
    if (ParamGetString(PARAM_MOCK)[0]) {
        LogMsg(LOG_DEBUG, "Screen %u x %u: the interface scale stays the mock device's", width, height);
        return;
    }
    const int32_t scale =
        UiRootComputeUiScale(width, height, GcPlatformIsSteamDeck(), PrefGetValue(40), PrefGetEnum(6));
    LogMsg(LOG_DEBUG, "Screen %u x %u: interface scale %d", width, height, scale);
    // Set only when it differs from the current step. The result -1 for a small screen is passed
    // on as 0xFFFFFFFF.
    if (uint32_t(scale) != FrameRefreshDisplayScaleStep())
        FrameSetDisplayScaleStep(uint32_t(scale));
}

// ---- UI messages ----------------------------------------------------------------------------

void SetChatLogSubscription(FrameId frame, bool on) {
    // Repeated calls with the same state do nothing, so a second session does not register the
    // messages twice.
    if (s_root.chatLogSubscribed == on)
        return;
    s_root.chatLogSubscribed = on;
    for (uint32_t msg : kChatLogMessages)
        if (on)
            FrameRegisterMsg(frame, msg);
        else
            FrameUnregisterMsg(frame, msg);
}

void OnPlaySession(FrameId frame, uintptr_t payload) {
    // Stopped in any case, so a new session starts its five minutes afresh and an ended one gets
    // no more checks. Two zero words, or a null payload, mean that no session is running.
    FrameKillTimer(frame, TIMER_PLAY_TIME);
    if (!Word(payload, 0) && !Word(payload, 1))
        return;
    UiRootChatStart();
    SetChatLogSubscription(frame, true);
    FrameSetTimer(frame, TIMER_PLAY_TIME, PLAY_TIME_CHECK_SECONDS);
}

// Word 0 is the channel and word 1 the text. Word 2 names the speaker, as a text or, for the
// player message, as a player number; word 3 is the guild tag.
void OnChatLog(uint32_t msg, uintptr_t p) {
    const uint32_t channel = uint32_t(Word(p, 0));
    switch (msg) {
        case UI_MSG_CHAT_LOG_TEXT:
            ChatLogAdd(Text(p, 1), channel);
            break;
        case UI_MSG_CHAT_LOG_EMOTE:
            // The parts are nested inside another coded string, so a line whose parts fail this
            // test is dropped. Coded parts go in under 10 and 11, plain text under 7 and 8.
            if (ChatTextsFramable({Text(p, 1), Text(p, 2)}))
                ChatLogAdd(TextEncodeStringParams(STR_CHAT_EMOTE, 10u, Text(p, 2), 11u, Text(p, 1), 0u), channel);
            break;
        case UI_MSG_CHAT_LOG_GUILD: {
            // The sender's name comes as plain text: a literal, or inside the
            // guild's string with the tag.
            const char16_t* guild  = Text(p, 3);
            const char16_t* sender = Text(p, 2);
            // Only the message is tested here, since the sender and the tag go in as plain text.
            if (!ChatTextsFramable({Text(p, 1)}))
                break;
            // With a tag, the name and tag are first joined into one coded string, which then
            // takes the speaker's place under 10. A null or empty tag uses the plain name under 7.
            if (guild && guild[0])
                ChatLogAdd(TextEncodeStringParams(STR_CHAT_EMOTE, 10u,
                                                  TextEncodeStringParams(STR_CHAT_GUILD, 7u, sender, 8u, guild, 0u),
                                                  11u, Text(p, 1), 0u),
                           channel);
            else
                ChatLogAdd(TextEncodeStringParams(STR_CHAT_EMOTE, 7u, sender, 11u, Text(p, 1), 0u), channel);
            break;
        }
        case UI_MSG_CHAT_LOG_PLAYER: {
            // The observer wording needs both the channel and an observing client; the same
            // channel seen by others gets the normal line.
            const uint32_t id = channel == CHANNEL_OBSERVED && MissionCliIsObserver() ? STR_CHAT_OBSERVED
                                                                                       : STR_CHAT_EMOTE;
            // The player's name is coded, and nested as such.
            const char16_t* player = CharCliPlayerGetName(uint32_t(Word(p, 2)));
            if (!player)
                player = TextEncodeString(STR_EMPTY_LINE);
            if (ChatTextsFramable({player, Text(p, 1)}))
                ChatLogAdd(TextEncodeStringParams(id, 10u, player, 11u, Text(p, 1), 0u), channel);
            break;
        }
        default:
            break;
    }
}

// Returns 0 or more as the final answer, and -1 for a message it does not know, which UiRootProc
// then hands to the default handler.
int32_t OnUiMessage(FrameId frame, uint32_t msg, uintptr_t p) {
    switch (msg) {
        case UI_MSG_PLAY_SESSION:
            OnPlaySession(frame, p);
            return 0;
        case UI_MSG_CHAT_LOG_TEXT:
        case UI_MSG_CHAT_LOG_EMOTE:
        case UI_MSG_CHAT_LOG_GUILD:
        case UI_MSG_CHAT_LOG_PLAYER:
            OnChatLog(msg, p);
            return 0;
        case 0x10000013:
        case 0x10000070:
            // The game view takes over the render tick's duties.
            FrameUnregisterMsg(frame, FRAME_MSG_RENDER_BEGIN);
            // The first of the two start messages to arrive removes both subscriptions, so this
            // branch runs once per game.
            FrameUnregisterMsg(frame, 0x10000013);
            FrameUnregisterMsg(frame, 0x10000070);
            // The log is resumed only if the chat module was started by a play session.
            if (s_root.chatStarted)
                ChatLogResume();
            return 0;
        case UI_MSG_GAME_LEAVE:
            ChatLogSuspend();
            // Puts back the three subscriptions that the game start removed, so the root does the
            // upkeep again and can notice the next game.
            FrameRegisterMsg(frame, FRAME_MSG_RENDER_BEGIN);
            FrameRegisterMsg(frame, 0x10000013);
            FrameRegisterMsg(frame, 0x10000070);
            return 0;
        case 0x100000CB:
        case 0x100000CC:
        case 0x100000D8:
        case 0x100000D9:
        case 0x100000DA:
        case 0x10000114:
        case 0x10000123:
        case 0x10000128:
            ChatEditRefreshNames();
            return 0;
        case UI_MSG_RATING_START:
            // Cleared first, so a repeated start message begins the one-second delay again.
            FrameKillTimer(frame, TIMER_RATING);
            FrameSetTimer(frame, TIMER_RATING, 1.0f);
            return 0;
        case UI_MSG_RATING_STOP:
            FrameKillTimer(frame, TIMER_RATING);
            return 0;
        case UI_MSG_URL_LAUNCH:
            UiRootLaunchUrl(reinterpret_cast<const char*>(p));
            return 0;
        case UI_MSG_LEAVE_REQUEST:
            // A payload of 0 withdraws the request: it is stored without a question, and the query
            // below then answers 0.
            s_root.leaveRequest = p;
            if (p)
                CreateQuestion(frame, UI_ROOT_CHILD_LEAVE_CONFIRM, 0x89000, TextEncodeString(STR_LEAVE_CONFIRM));
            return 0;
        case UI_MSG_LEAVE_REQUEST_GET:
            return int32_t(s_root.leaveRequest != 0);
        case UI_MSG_ROOT_POINTER_SET:
            s_root.storedPointer = p;
            return 0;
        case UI_MSG_ROOT_POINTER_GET:
            if (p)
                *reinterpret_cast<uintptr_t*>(p) = s_root.storedPointer;
            return 0;
        default:
            return -1;
    }
}

}  // namespace

// Keys are answered with 1, timers, render and known UI messages with their own result, and the
// default handler sees none of these. Creation, destruction, child notices and layout go on to it
// after the root's own work.
int32_t UiRootProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            Create(frame, wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(frame);
            break;
        case FRAME_MSG_KEY_DOWN:
            OnKeyDown(frame, reinterpret_cast<const uint32_t*>(wparam));
            return 1;
        case FRAME_MSG_KEY_UP:
            // The language key works in two steps: pressing it moves the choice on, and releasing
            // it applies what is pending.
            if (reinterpret_cast<const uint32_t*>(wparam)[0] == UI_KEY_LANGUAGE)
                UiLanguageApplyPending();
            return 1;
        case FRAME_MSG_CHILD_NOTIFY:
            OnChildNotify(frame, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            break;
        case FRAME_MSG_RECT_APPLY:
            OnLayout(frame);
            break;
        case FRAME_MSG_TIMER:
            switch (reinterpret_cast<const FrameMsgTimer*>(wparam)->code) {
                case TIMER_PLAY_TIME: OnPlayTimeTimer(frame); break;
                case TIMER_RATING: OnRatingTimer(frame); break;
                case TIMER_NET_GRAPH:
                    // Skipping the sample while hidden also leaves the timer unset, since
                    // NetGraphSample is what sets it again.
                    if (s_root.netGraphShown)
                        NetGraphSample(frame);
                    break;
                default: break;
            }
            return 0;
        case FRAME_MSG_RENDER_BEGIN:
            UiRootRenderTick(reinterpret_cast<const FrameMsgRenderBegin*>(wparam));
            return 0;
        case FRAME_MSG_RENDER_END:
            UiScreenCapture();
            FrameUnregisterMsg(frame, FRAME_MSG_RENDER_END);
            return 0;
        case FRAME_MSG_SCREEN_SIZE:
            OnScreenSize();
            return 0;
        default:
            // UI messages start at 0x10000000; lower ids are frame messages, and unknown ones go
            // straight to the default handler.
            if (hdr->msgId >= 0x10000000) {
                const int32_t answer = OnUiMessage(frame, hdr->msgId, wparam);
                if (answer >= 0)
                    return answer;
            }
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The rating logo: drawn art that takes no input and fades out by itself.
int32_t UiRatingProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFFu);
            // The fade-out starts 3.5 seconds after creation and takes a quarter second. The timer
            // is not set again when it fires.
            FrameSetTimer(hdr->frameId, 0, 3.5f);
            break;
        case FRAME_MSG_TIMER:
            FrameFadeOpacity(hdr->frameId, 1, 0, 0.25f, 1);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The mock device's frame art is not in the content set: the overlay only
// marks where the device's screen is.
int32_t UiMockDeviceProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

// The chat module registers its handlers at every start: it is started once
// per game.
void UiRootChatStart() {
    if (s_root.chatStarted)
        return;
    // Set before the call, so a start requested from within ChatInit returns at once.
    s_root.chatStarted = true;
    ChatInit();
}

// Also called by Destroy without a check whether the chat ran, so ChatShutdown must cope with a
// chat that was not started.
void UiRootChatStop() {
    s_root.chatStarted = false;
    ChatShutdown();
}

// Needs a non-empty URL. With the warning for its kind turned off it opens the URL at once, even
// without a root frame; otherwise it asks first, and OnUrlWarning finishes the job.
void UiRootLaunchUrl(const char url[]) {
    ASSERTMSG(url, "url");
    ASSERTMSG(url[0], "url[0]");
    const bool     wiki = UiUrlIsWiki(url);
    const uint32_t flag = wiki ? UI_PREF_WARN_URL_WIKI : UI_PREF_WARN_URL_GENERIC;
    if (!PrefGetFlag(flag)) {
        UiRootOpenUrl(url);
        return;
    }
    const FrameId root = s_root.frame;
    if (!root) {
        LogMsg(LOG_ERROR, "A URL launch without the root frame is ignored");
        return;
    }
    const char16_t* text = TextEncodeString(STR_URL_WARNING);
    if (wiki)
        text = TextAppendString(TextAppendString(text, STR_LINE_BREAK), STR_URL_WIKI);
    // Emptied before the dialog is made and filled after, because the record needs the new
    // dialog's id. An answer handled in between would trip the assertion in OnUrlWarning.
    s_urlCopy         = UrlCopies{};
    const FrameId dlg = CreateQuestion(root, UI_ROOT_CHILD_URL_WARNING, 0x2B000, text);
    s_urlCopy         = {dlg, url, true};
    const char16_t* box = TextEncodeString(STR_URL_DONT_ASK);
    DlgMsgSetCheckText(dlg, box);
    LogMsg(LOG_DEBUG, "URL warning shown for %s", url);
    TextDecode(text, LogUrlWarningText, nullptr);
    // The value 1 is only a non-null marker that makes the log say box.
    TextDecode(box, LogUrlWarningText, reinterpret_cast<void*>(uintptr_t(1)));
}

// Looks the URL up by its number, which must be a real one below URL_IDS, and passes the text on
// from a local buffer that is valid only during the call.
void UiLaunchUrl(uint32_t urlId) {
    ASSERTMSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
    ASSERTMSG(urlId < URL_IDS, "urlId < URL_IDS");
    char url[256];
    UrlGet(urlId, sizeof(url), url);
    UiLaunchUrlText(url);
}

void UiRootOpenUrl(const char url[]) {
    ASSERTMSG(url, "url");
    ASSERTMSG(url[0], "url[0]");
    HGrDevice device = Device();
    // A fullscreen picture would cover whatever program opens the URL, so the window is minimized
    // first; in other modes it is left alone.
    if (device && GrDeviceGetMode(device) == GR_MODE_FULLSCREEN)
        MinimizeWindow(device);
    // A failure is only logged, and the broadcast below is sent either way. The url pointer must
    // stay valid until that broadcast returns.
    if (!s_opener(url))
        LogMsg(LOG_ERROR, "The URL could not be opened");
    FrameBroadcastMsg(UI_MSG_URL_OPENED, reinterpret_cast<uintptr_t>(url), 0);
}

// Compares the start of the host, or of the whole text when it has no "://". The case counts: a
// host starting with "wiki." matches, one starting with "Wiki." does not.
bool UiUrlIsWiki(const char url[]) {
    // The wiki lives under its own host name of the game's domain.
    const char* host = std::strstr(url, "://");
    host             = host ? host + 3 : url;
    return !std::strncmp(host, "wiki.", 5);
}

// Both sides must exceed the limit: 800 by 2000 gives -1, while 801 by 601 gives the chosen value,
// taken from deckValue on a Steam Deck and from scaleEnum elsewhere.
int32_t UiRootComputeUiScale(uint32_t width, uint32_t height, bool steamDeck, int32_t deckValue, int32_t scaleEnum) {
    if (width <= 800 || height <= 600)
        return -1;
    return steamDeck ? deckValue : scaleEnum;
}

// Returns the string of the notice that is due, or 0 and leaves lastNotice alone. With start and
// last notice at 100, now = 159 gives 0, and now = 160 gives STR_PLAY_TIME and moves lastNotice to
// 160.
uint32_t UiRootPlayTimeNotice(uint32_t now, uint32_t startMinute, uint32_t* lastNotice) {
    if (now - *lastNotice < PLAY_TIME_NOTICE_MINUTES)
        return 0;
    *lastNotice = now;
    // Exactly 120 minutes still gets the first text; the long one starts at 121.
    return now - startMinute <= PLAY_TIME_LONG_MINUTES ? STR_PLAY_TIME : STR_PLAY_TIME_LONG;
}

// Null brings back the shell's opener, so a caller that replaced it can undo that.
void UiRootSetUrlOpener(UiRootUrlOpener opener) {
    s_opener = opener ? opener : OsShellOpenUrl;
}

bool UiRootNetGraphShown() {
    return s_root.netGraphShown;
}

// Counts the calls of UiRootRenderTick whoever makes them, and starts from 0 again after the root
// is destroyed.
uint32_t UiRootRenderTickCount() {
    return s_root.renderTicks;
}

// Counts the samples since the root was created, including the one taken at once each time the
// graph is shown.
uint32_t UiRootNetGraphSamples() {
    return s_root.netGraphSamples;
}
