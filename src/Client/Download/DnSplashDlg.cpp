/*
 * Runs the two download splash windows and builds the choice dialog for an existing installation.
 * The splash loop calls Update once per pass; it acts on m_state, swaps or refreshes the controls,
 * and then pumps messages. A click arrives through Command during that pump and mostly just
 * changes m_state, so its effect comes with the next Update. A false Update ends the loop. The
 * install folder and the clock are shared by the whole program, while the screens themselves live
 * in each dialog's control list, where later controls paint over earlier ones.
 */
#include "Client/Download/DnSplashDlg.h"

#include <cmath>

#include "Base/Os/ExeTime.h"
#include "Base/Os/Install/Install.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Download/DnArt.h"
#include "Client/Download/DnCtl.h"
#include "Client/Download/DnText.h"

namespace {

constexpr DnSize   kSmallWindow = DN_SMALL_WINDOW;
constexpr uint32_t kPattern[4]  = {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D};
constexpr uint32_t kGreyText    = 0xFF464646;
constexpr uint32_t kButtonFace  = 0xFFD4D0C8;
constexpr uint32_t kBlack       = 0xFF000000;
// 80 by 64 pixels. The logo and the sweep over it both use this rectangle, so the highlight stays
// on the picture.
constexpr WndRect  kLogoRect    = {415, 292, 495, 356};

// One buffer for the whole program: DnSplashRun puts the default folder here, the chooser
// overwrites it, and the folder check and the data installer read it.
char16_t s_installFolder[DN_FOLDER_CHARS];
uint32_t (*s_clock)() = ExeTimeGetMs;

uint32_t Now() {
    return s_clock();
}

void Repaint(DnDlg* dlg) {
    // Cleared before the redraw, so a mark set while redrawing is not lost.
    dlg->m_dirty = 0;
    WndRedraw(dlg);
}

// The path as 8-bit text for a text control, cut to its bytes.
void PathText(const char16_t path[], char out[DN_PATH_BYTES]) {
    StrUnicodeToUtf8(out, path, DN_PATH_BYTES);
}


// The install screens run from connecting to the location screen, or past it when a folder is
// registered, then to DN_INSTALL_CHOSEN, where the folder is checked, and to downloading. A
// rejected folder leads back to the location screen. The failure states only pump messages until
// their OK button sets DN_INSTALL_CLOSING.
class InstallSplash : public DnSplash {
public:
    InstallSplash() : DnSplash(kSmallWindow) {}

    bool Update(uint32_t fcState, const FcProgress& progress) override {
        // The controls are built on the first Update, as the base constructor has only created the
        // window.
        if (m_state == DN_INSTALL_NEW)
            Connecting();
        // The chooser runs its own loop, outside the dispatch of the click.
        if (m_browse && m_state == DN_INSTALL_LOCATION) {
            m_browse = false;
            if (InFolderBrowse(DN_FOLDER_CHARS, s_installFolder))
                Location();
        }
        switch (m_state) {
            case DN_INSTALL_CONNECTING:
                if (fcState > FILECLI_STATE_COMPLETE) {
                    Failure(DNTEXT_CONNECT_FAILED, false, DN_INSTALL_CONNECT_FAILURE);
                } else if (Animate(fcState >= FILECLI_STATE_CONNECTED)) {
                    // The registered path is only tested for being there, to skip the location
                    // screen; the folder checked next is the one in s_installFolder.
                    char16_t registered[DN_FOLDER_CHARS];
                    if (InstallGetPath(DN_FOLDER_CHARS, registered) && registered[0])
                        Downloading();
                    else
                        Location();
                }
                break;
            case DN_INSTALL_CHOSEN:
                if (InFolderCheck(0, DN_FOLDER_CHARS, s_installFolder)) {
                    Downloading();
                    // Must follow Downloading(), which sets DN_INSTALL_CHOSEN; left at that, the
                    // folder would be checked again on the next pass and ReadyToLaunch would stay
                    // false.
                    m_state = DN_INSTALL_DOWNLOADING;
                } else {
                    Location();
                }
                break;
            case DN_INSTALL_DOWNLOADING:
                if (fcState > FILECLI_STATE_COMPLETE) {
                    Failure(DNTEXT_CONNECT_FAILED, false, DN_INSTALL_CONNECT_FAILURE);
                } else {
                    DnTrackStatus status;
                    DnTrackGetStatus(fcState, &progress, &status);
                    SetPercent(status.percent4k);
                }
                break;
            case DN_INSTALL_CLOSING:
                return false;
            default:
                break;
        }
        // The state is read after the switch, so a location screen put up in this very pass
        // already counts. A zero from the pump ends the splash.
        return WndPumpMessages(m_state == DN_INSTALL_LOCATION) != 0;
    }

    // True only after the folder has passed its check. The loop asks right after Update in its
    // install stage and then installs the data.
    bool ReadyToLaunch() override { return m_state == DN_INSTALL_DOWNLOADING; }

    void Command(int32_t key) override {
        switch (key) {
            case DN_KEY_CHANGE:
                // Only a flag: the next Update opens the chooser.
                m_browse = true;
                break;
            case DN_KEY_OK:
                // Shows the downloading screen at once, but the folder is not accepted yet: the
                // state becomes DN_INSTALL_CHOSEN and the next Update may return to the location
                // screen.
                Downloading();
                break;
            case DN_KEY_FAILURE_OK:
                m_state = DN_INSTALL_CLOSING;
                break;
            default:
                break;
        }
    }

    void Connecting() {
        DnDlgClearControls(this);
        DnSmallFrame(this);
        DnDlgAddControls(this, {DnCtlText(0, {60, 298, 502, 326}, kGreyText, DNTEXT_SIZE2, DnTextGet(DNTEXT_CONNECTING_DOTS)),
                                DnCtlProgress(DN_KEY_PROGRESS, {80, 330, 404, 334}, kGreyText, 0)});
        m_state = DN_INSTALL_CONNECTING;
        // Zero start times mean that neither the creep nor the sweep has begun.
        m_lastPercent = m_connectStart = m_sweepStart = 0;
        Repaint(this);
    }

    void Location() {
        char path[DN_PATH_BYTES];
        PathText(s_installFolder, path);
        DnDlgClearControls(this);
        DnSmallFrame(this);
        DnDlgAddControls(this, {DnCtlDxtImage(0, kLogoRect, DnImageLogo()), DnCtlFill(0, {15, 230, 404, 254}, kButtonFace),
                                DnCtlFrame(0, {15, 230, 404, 254}, 0xFF404040),
                                DnCtlDxtImage(0, {22, 234, 38, 252}, DnImageIcon()),
                                DnCtlText(0, {42, 234, 402, 252}, kBlack, 0, path),
                                DnCtlButton(DN_KEY_OK, {417, 258, 496, 282}, kButtonFace, kBlack, DNCTL_DEFAULT,
                                            DnTextGet(DNTEXT_OK)),
                                DnCtlButton(DN_KEY_CHANGE, {417, 230, 496, 254}, kButtonFace, kBlack, 0,
                                            DnTextGet(DNTEXT_CHANGE))});
        m_state = DN_INSTALL_LOCATION;
        Repaint(this);
    }

    void Downloading() {
        DnDlgClearControls(this);
        DnSmallFrame(this);
        DnDlgAddControls(this, {DnCtlDxtImage(0, kLogoRect, DnImageLogo()),
                                DnCtlText(0, {60, 298, 502, 326}, kGreyText, DNTEXT_SIZE2, DnTextGet(DNTEXT_DOWNLOADING)),
                                DnCtlProgress(DN_KEY_PROGRESS, {80, 330, 404, 334}, kGreyText, 0)});
        m_state       = DN_INSTALL_CHOSEN;
        // Matches the new progress control, which starts at 0; SetPercent would otherwise skip a
        // value equal to the previous screen's last one.
        m_lastPercent = 0;
        Repaint(this);
    }

    // Replaces the whole screen with a message box. The caller names the state to enter, and
    // neither failure state is handled in Update's switch, so the box is not rebuilt on each pass.
    void Failure(uint32_t text, bool logo, int32_t state) {
        DnDlgClearControls(this);
        DnSmallFrame(this);
        if (logo)
            DnDlgAddControls(this, {DnCtlDxtImage(0, kLogoRect, DnImageLogo())});
        DnDlgAddControls(this, {DnCtlFill(0, {32, 158, 480, 294}, 0xF0804040), DnCtlFrame(0, {32, 158, 480, 294}, kBlack),
                                DnCtlText(0, {36, 162, 458, 290}, 0xFFFFFFFF, DNTEXT_WRAP | DNTEXT_BOLD, DnTextGet(text)),
                                DnCtlButton(DN_KEY_FAILURE_OK, {388, 258, 468, 282}, kButtonFace, kBlack, 0,
                                            DnTextGet(DNTEXT_OK))});
        m_state = state;
        Repaint(this);
    }

    // Redraws only on a change, since Update calls this on every pass.
    void SetPercent(uint32_t percent) {
        if (percent == m_lastPercent)
            return;
        m_lastPercent = percent;
        DnDlgSetValue(this, DN_KEY_PROGRESS, percent);
        Repaint(this);
    }

    // The bar creeps while the file client connects; once connected (and the
    // connecting screen has shown 750 ms) it fills, the sweep crosses the logo
    // and after 500 ms the animation is done.
    bool Animate(bool connected) {
        uint32_t now = Now();
        // On the first call m_connectStart is still zero, so even a client that is already
        // connected goes through the creep branch and waits its 750 ms. The unsigned differences
        // stay right when the millisecond clock wraps.
        if (connected && m_connectStart && now - m_connectStart >= 750) {
            if (!m_sweepStart) {
                m_sweepStart = now ? now : 1;
                // Added once, guarded by m_sweepStart; the sweep comes after the logo so that it
                // paints over it.
                DnDlgAddControls(this, {DnCtlDxtImage(0, kLogoRect, DnImageLogo()),
                                        DnCtlSweep(DN_KEY_SWEEP, kLogoRect, 0xFFE0E0E0, 0xFF404040, 0xFF6A6A6A)});
            }
            // One unit for every 2 ms: 250 when the animation ends at 500 ms.
            DnDlgSetValue(this, DN_KEY_SWEEP, (now - m_sweepStart) / 2);
            if (m_lastPercent != DNTRACK_COMPLETE) {
                m_lastPercent = DNTRACK_COMPLETE;
                DnDlgSetValue(this, DN_KEY_PROGRESS, DNTRACK_COMPLETE);
            }
            Repaint(this);
            return now - m_sweepStart >= 500;
        }
        if (!m_connectStart)
            m_connectStart = now ? now : 1;
        SetPercent(DnSplashCreep(now - m_connectStart));
        return false;
    }

    uint32_t m_lastPercent = 0, m_connectStart = 0, m_sweepStart = 0;
    bool     m_browse = false;
};

// The patch window keeps one screen from start to end; a failure only lays a panel over it, and
// the panel's button closes the window.
class PatchSplash : public DnSplash {
public:
    // half is a shift: 0 gives 1280 by 800, 1 gives 640 by 400.
    PatchSplash(uint32_t half) : DnSplash({1280 >> half, 800 >> half}), m_half(half) {}

    bool Update(uint32_t fcState, const FcProgress& progress) override {
        if (m_state == DN_PATCH_NEW) {
            Build();
            Repaint(this);
            m_state = DN_PATCH_RUNNING;
        }
        if (m_state == DN_PATCH_RUNNING) {
            // The failure's status is the last one the line shows: never held back.
            Texts(fcState, progress, fcState > FILECLI_STATE_COMPLETE);
            if (fcState > FILECLI_STATE_COMPLETE) {
                // Done once, as the state changes with it; from then on Update only pumps until
                // the button is pressed.
                Panel(fcState);
                m_state = DN_PATCH_FAILURE;
            }
        } else if (m_state == DN_PATCH_CLOSING) {
            return false;
        }
        return WndPumpMessages(false) != 0;
    }

    bool ReadyToLaunch() override { return m_state == DN_PATCH_RUNNING; }

    void Command(int32_t key) override {
        if (key == DN_KEY_PANEL_OK)
            m_state = DN_PATCH_CLOSING;
    }

    // Takes full-size coordinates. Odd values round down, yet edges that share a coordinate still
    // meet: 715, the bottom of the status line and the top of the bar, becomes 357 for both.
    WndRect Half(int32_t l, int32_t t, int32_t r, int32_t b) const {
        return {l >> m_half, t >> m_half, r >> m_half, b >> m_half};
    }

    void Build() {
        uint32_t text = (m_half ? DNTEXT_SIZE1 : DNTEXT_SIZE3) | DNTEXT_BOLD;
        // The background comes first because it covers the window. The status and the remaining
        // count share one rectangle, one at its left and the other at its right.
        DnDlgAddControls(this, {DnCtlImage(0, {0, 0, m_base.w, m_base.h}, DnArtBackground),
                                DnCtlImage(1, Half(0, 20, 740, 270), DnArtLogo),
                                DnCtlText(DN_KEY_STATUS, Half(60, 645, 1225, 715), 0xFFFFFFFF, text,
                                          DnTextGet(DNTEXT_CONNECTING)),
                                DnCtlText(DN_KEY_REMAINING, Half(60, 645, 1225, 715), 0xFFFFFFFF, text | DNTEXT_RIGHT, ""),
                                DnCtlFillImageBar(DN_KEY_BAR, Half(60, 715, 1225, 740), 0xFF1F2433, DnArtFill, 0)});
    }

    void Texts(uint32_t fcState, const FcProgress& progress, bool last) {
        DnTrackStatus status;
        DnTrackGetStatus(fcState, &progress, &status);
        uint32_t now = Now();
        // At most one change per 200 ms, except for the last status and for 100 percent.
        // m_lastTime moves only when the texts change, so after a quiet spell a new value shows at
        // once.
        if (!last && now - m_lastTime <= 199 && status.percent != 100)
            return;
        if (status.value == m_lastValue)
            return;
        m_lastValue = status.value;
        m_lastTime  = now;
        char text[DN_STATUS_BYTES];
        DnDlgSetValue(this, DN_KEY_BAR, status.percent);
        DnSplashFormatStatus(status, text, sizeof(text));
        DnDlgSetText(this, DN_KEY_STATUS, text);
        DnSplashFormatRemaining(status.remaining, text, sizeof(text));
        DnDlgSetText(this, DN_KEY_REMAINING, text);
    }

    void Panel(uint32_t fcState) {
        // The panel has only the connection failure's text, so no other failure is expected here.
        ASSERTMSG(fcState == FILECLI_STATE_CONNECT_FAILURE, "state == FILECLI_STATE_CONNECT_FAILURE");
        uint32_t size = m_half ? DNTEXT_SIZE1 : DNTEXT_SIZE3;
        DnDlgAddControls(this, {DnCtlFill(0, Half(60, 260, 1220, 620), 0xC0C02040),
                                DnCtlFrame(0, Half(60, 260, 1220, 620), 0xFFC02040),
                                DnCtlText(0, Half(76, 276, 1180, 604), 0xFFFFFFE0, size | DNTEXT_BOLD | DNTEXT_WRAP,
                                          DnTextGet(DNTEXT_CONNECT_FAILED)),
                                DnCtlButton(DN_KEY_PANEL_OK, Half(1096, 564, 1204, 604), 0xE0E0E0C0, 0x20202020,
                                            DNCTL_DEFAULT, DnTextGet(DNTEXT_OK))});
    }

    uint32_t m_half, m_lastValue = 0, m_lastTime = 0;
};

}  // namespace

// While this runs the derived part does not exist yet, so a message handled during creation cannot
// reach the overrides of InstallSplash or PatchSplash.
DnSplash::DnSplash(DnSize base) : m_base(base) {
    DnDlgCreate(this, DN_WINDOW_TITLE, base, true);
    DnTrackStart(0, 0);
}

DnSplash::~DnSplash() {
    DnTrackStop();
    DnDlgDestroy(this);
}

DnSplash* DnInstallSplashCreate() {
    return new InstallSplash();
}

DnSplash* DnPatchSplashCreate() {
    float   scale = WndGetDpiScale();
    int32_t sw = 0, sh = 0;
    WndGetScreenSize(&sw, &sh);
    // The half size is taken when either scaled side exceeds the screen. At scale 1.5 the window
    // needs 1920 by 1200: a 1920 by 1080 screen is too low and gets the half size, while an exact
    // fit keeps the full one.
    uint32_t half = std::ceil(1280.0f * scale) > float(sw) || std::ceil(800.0f * scale) > float(sh) ? 1 : 0;
    return new PatchSplash(half);
}

void DnInstallSplashShowInstallFailure(DnSplash* splash) {
    // The cast holds only for a splash from DnInstallSplashCreate; the loop gets here only from
    // its install stage, which needs install mode.
    static_cast<InstallSplash*>(splash)->Failure(DNTEXT_INSTALL_FAILED, true, DN_INSTALL_FAILURE);
}

// The caller may write through this pointer, up to DN_FOLDER_CHARS characters.
char16_t* DnSplashInstallFolder() {
    return s_installFolder;
}

void DnSplashSetClock(uint32_t (*clock)()) {
    s_clock = clock ? clock : ExeTimeGetMs;
}

// Each step past the first 32 costs a little more time than the one before.
// The products are 64-bit: in 32 bits they wrap after 17.5 minutes of
// connecting and the full bar would fall back and creep again.
uint32_t DnSplashCreep(uint32_t elapsed) {
    // True only for 0 ms. At 1 ms the first 32 steps cost nothing, as 4000 grows by 3 a step up to
    // 4096, and step 33 uses up the millisecond: the result is 33.
    if (uint64_t(elapsed) * 4096u < 4000u)
        return 0;
    uint32_t rest = elapsed, cost = 4000, steps = 0;
    while (steps < 4096) {
        rest -= cost >> 12;
        ++steps;
        cost += cost >> 10;
        // Stops when the rest cannot pay for the next step, which also keeps the subtraction above
        // from going below zero. The result never exceeds 4096.
        if ((uint64_t(rest) * 4096u) / cost == 0)
            break;
    }
    return steps;
}

void DnSplashFormatStatus(const DnTrackStatus& status, char out[], uint32_t bytes) {
    // Rounded to the nearest KB: 1535 gives 1 and 1536 gives 2.
    uint32_t rateKb = (status.rate + 512) >> 10;
    switch (status.phase) {
        case DNTRACK_PHASE_DOWNLOADING:
            // Kilobytes run up to 999; from 1024000 bytes on, a megabyte counts as 1000 KB with
            // one digit cut, not rounded: 2560000 bytes give 2 and 5. The texts must take their
            // numbers in this order.
            if (status.bytes < 1024000)
                StrPrintfA(out, bytes, DnTextGet(DNTEXT_DOWNLOADING_KB), status.bytes >> 10, rateKb);
            else
                StrPrintfA(out, bytes, DnTextGet(DNTEXT_DOWNLOADING_MB), status.bytes / 1024000,
                           (status.bytes / 102400) % 10, rateKb);
            return;
        case DNTRACK_PHASE_DECOMPRESSING:
            StrCopyA(out, DnTextGet(DNTEXT_DECOMPRESSING), bytes);
            return;
        case DNTRACK_PHASE_LOADING:
            StrCopyA(out, DnTextGet(DNTEXT_LOADING), bytes);
            return;
        case DNTRACK_PHASE_FAILED:
            StrCopyA(out, DnTextGet(DNTEXT_DOWNLOAD_FAILED), bytes);
            return;
        default:
            StrCopyA(out, DnTextGet(DNTEXT_CONNECTING), bytes);
            return;
    }
}

void DnSplashFormatRemaining(uint32_t remaining, char out[], uint32_t bytes) {
    // This value means the count is not known, and the line stays blank. Zero takes the plural
    // text.
    if (remaining == 0xFFFFFFFFu)
        StrCopyA(out, "", bytes);
    else
        StrPrintfA(out, bytes, DnTextGet(remaining == 1 ? DNTEXT_FILE_REMAINING : DNTEXT_FILES_REMAINING), remaining);
}

DnCtl* DnSmallStripes(const WndRect& rect) {
    return DnCtlPattern(0, rect, 4, kPattern);
}

// Call it before adding a screen's own controls: the stripes fill 512 by 360 and would paint over
// whatever came earlier in the list.
void DnSmallFrame(DnDlg* dlg) {
    const DnPicture& art = DnImageArtwork();
    DnDlgAddControls(dlg, {DnSmallStripes({0, 0, 512, 360}),
                           DnCtlDxtImage(0, DnDlgCenterRect({28, 50, 488, 186}, {int32_t(art.width), int32_t(art.height)},
                                                            kSmallWindow),
                                         art)});
}

void DnInstallerDialog::Command(int32_t key) {
    // Keys 1 to 3 become DN_INSTALLER_RUN_INSTALLED, DN_INSTALLER_REINSTALL and
    // DN_INSTALLER_UNINSTALL, 0 to 2; leaving -1 ends the wait in DnInstallerDialogRun.
    if (key >= 1 && key <= 3)
        m_result = key - 1;
}

void DnInstallerDialogCreate(DnInstallerDialog* dlg, const char16_t installPath[], uint32_t uninstall) {
    DnDlgCreate(dlg, DN_WINDOW_TITLE, kSmallWindow, true);
    char path[DN_PATH_BYTES];
    PathText(installPath, path);
    DnSmallFrame(dlg);
    constexpr uint32_t kOptionFlags = DNTEXT_SIZE1;
    DnDlgAddControls(dlg, {DnCtlFill(0, {54, 204, 466, 228}, 0xFF949088), DnCtlFrame(0, {54, 204, 466, 228}, 0xFF404040),
                           DnCtlDxtImage(0, {61, 208, 77, 224}, DnImageIcon()),
                           DnCtlText(0, {81, 208, 464, 226}, kBlack, 0, path),
                           DnCtlText(0, {54, 180, 502, 204}, kGreyText, kOptionFlags, DnTextGet(DNTEXT_INSTALLED_AT))});
    // When uninstalling, the run option is left out and the question moves down into its row at
    // 264. The other options keep keys 2 and 3, so the results mean the same in both layouts.
    if (!uninstall)
        DnDlgAddControls(dlg, {DnCtlText(0, {54, 240, 502, 264}, kGreyText, kOptionFlags, DnTextGet(DNTEXT_WHAT_TO_DO)),
                               DnCtlOption(1, {54, 264, 502, 288}, kGreyText, 0xFFE0E0E0, kOptionFlags, 0,
                                           DnTextGet(DNTEXT_RUN))});
    else
        DnDlgAddControls(dlg, {DnCtlText(0, {54, 264, 502, 288}, kGreyText, kOptionFlags, DnTextGet(DNTEXT_WHAT_TO_DO))});
    DnDlgAddControls(dlg, {DnCtlOption(2, {54, 288, 502, 312}, kGreyText, 0xFFE0E0E0, kOptionFlags, 0,
                                       DnTextGet(DNTEXT_REINSTALL)),
                           DnCtlOption(3, {54, 312, 502, 336}, kGreyText, 0xFFE0E0E0, kOptionFlags, 0,
                                       DnTextGet(DNTEXT_UNINSTALL))});
}
