// The download windows on a real X server: the installer dialog's layout and
// input, the install splash's connecting, location and failure screens with
// its DXT1 artwork and creeping bar, the picture splash with its picture bar
// and failure panel. What reaches the screen is read back from the server's frame
// buffer and compared with stored pictures within a tolerance.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/Linux/LxWindow.h"
#include "Client/Download/DnArt.h"
#include "Client/Download/DnCtl.h"
#include "Client/Download/DnSplash.h"
#include "Client/Download/DnSplashDlg.h"
#include "support/WndPump.h"
#include "support/WndShot.h"
#include "support/XServer.h"

namespace {

uint32_t s_splashNow;
uint32_t SplashClock() {
    return s_splashNow;
}

int32_t Focused(DnDlg* dlg) {
    DnCtl* c = DnDlgFindByFlags(dlg, DNCTL_FOCUSED);
    return c ? c->key : -1;
}

const char* const kSplashInstallTexts[INSTALL_TEXTS] = {"Kestrovane", "Kestrovane", "", "", "", "", "", "",
                                                  "",           "",           "", "", "", "", ""};

class DnWindow : public WindowShotTest {
protected:
    void SetUp() override {
        static bool installed = (InstallInit(kSplashInstallTexts, InstallGuid{}), true);
        (void)installed;
        WindowShotTest::SetUp();
        s_splashNow = 100000;
        DnSplashSetClock(SplashClock);
    }
    void TearDown() override {
        DnSplashSetClock(nullptr);
        WindowShotTest::TearDown();
    }
};

const FcProgress kNoProgress{};

}  // namespace

TEST_F(DnWindow, InstallerDialogLayoutAndInput) {
    for (uint32_t uninstall : {0u, 1u}) {
        DnInstallerDialog dlg;
        DnInstallerDialogCreate(&dlg, u"/opt/Kestrovane/Kv.exe", uninstall);
        // The options in order, the first one focused.
        std::vector<int32_t> keys;
        for (DnCtl* c : dlg.m_controls)
            if (c->key)
                keys.push_back(c->key);
        EXPECT_EQ(keys, uninstall ? std::vector<int32_t>({2, 3}) : std::vector<int32_t>({1, 2, 3}));
        EXPECT_EQ(Focused(&dlg), uninstall ? 2 : 1);
        DnCtl* question = dlg.m_controls[dlg.m_controls.size() - (uninstall ? 3 : 4)];
        EXPECT_EQ(question->top, uninstall ? 264 : 240);
        if (!uninstall)
            ExpectLikeReference(Take(&dlg), "Installer");
        DnDlgDestroy(&dlg);
    }

    DnInstallerDialog dlg;
    DnInstallerDialogCreate(&dlg, u"/opt/Kestrovane/Kv.exe", 0);
    struct Step {
        OsMsg   msg;
        int32_t focused, pressed, result;
    } steps[] = {
        {Msg(OS_MSG_KEY_DOWN, 22), 2, -1, -1},             // Tab
        {Msg(OS_MSG_KEY_DOWN, 28), 3, -1, -1},             // Down
        {Msg(OS_MSG_KEY_DOWN, 30), 1, -1, -1},             // Right wraps round
        {Msg(OS_MSG_KEY_DOWN, 31), 3, -1, -1},             // Up wraps back
        {Msg(OS_MSG_KEY_DOWN, 29), 2, -1, -1},             // Left
        {Msg(OS_MSG_KEY_DOWN, 21), 2, 2, -1},              // Space presses the focused option
        {Msg(OS_MSG_KEY_DOWN, 22), 2, 2, -1},              // no focus moves while pressed
        {Msg(OS_MSG_BUTTON_UP, 0, 5, 5), 2, -1, -1},       // released outside: nothing
        {Msg(OS_MSG_BUTTON_DOWN, 0, 100, 320), 2, 3, -1},  // pressed on uninstall
        {Msg(OS_MSG_BUTTON_UP, 0, 100, 300), 2, -1, -1},   // released on reinstall: nothing
        {Msg(OS_MSG_MOUSE_MOVE, 0, 100, 320), 2, -1, -1},  // hovering the uninstall option
        {Msg(OS_MSG_TIMER, 0), 3, -1, -1},                 // ... for 500 ms focuses it
        {Msg(OS_MSG_KEY_DOWN, 20), 3, 3, -1},              // Enter presses it
        {Msg(OS_MSG_KEY_UP, 20), 3, -1, 2},                // and its release is the command
    };
    int i = 0;
    for (const Step& s : steps) {
        dlg.Message(s.msg);
        DnCtl* pressed = DnDlgFindByFlags(&dlg, DNCTL_PRESSED);
        EXPECT_EQ(Focused(&dlg), s.focused) << i;
        EXPECT_EQ(pressed ? pressed->key : -1, s.pressed) << i;
        EXPECT_EQ(dlg.m_result, s.result) << i;
        ++i;
    }
    EXPECT_TRUE(DnDlgFindByFlags(&dlg, DNCTL_HOVERED) != nullptr);
    dlg.Message(Msg(OS_MSG_MOUSE_MOVE, 0, 5, 5));
    EXPECT_EQ(DnDlgFindByFlags(&dlg, DNCTL_HOVERED), nullptr);
    DnDlgDestroy(&dlg);
}

TEST_F(DnWindow, InstallerDialogClosedAnswersThree) {
    std::thread closer = CloseDialogWhenShown();
    EXPECT_EQ(DnInstallerDialogRun(u"/opt/Kestrovane/Kv.exe", 0), DN_INSTALLER_CLOSED);
    closer.join();
}

TEST_F(DnWindow, InstallSplashConnectingAndFailureScreens) {
    DnSplash* splash = DnInstallSplashCreate();
    ASSERT_TRUE(splash->Update(FILECLI_STATE_CONNECTING, kNoProgress));
    EXPECT_EQ(splash->m_state, DN_INSTALL_CONNECTING);
    s_splashNow += 1000;
    splash->Update(FILECLI_STATE_CONNECTING, kNoProgress);
    Shot shot = Take(splash);
    ASSERT_FALSE(shot.rgb.empty());
    ExpectLikeReference(shot, "InstallConnecting");

    // The artwork's pixels are its DXT1 blocks, at the centre of its area
    // aligned down to a block step: top 50 becomes 48.
    const DnPicture&     art = DnImageArtwork();
    std::vector<uint8_t> blocks(art.dxtBytes);
    ASSERT_TRUE(CmpDecompress(blocks.data(), art.dxtBytes, art.data, art.compressedBytes, nullptr, 0));
    int32_t mismatches = 0;
    for (uint32_t y = 0; y < art.height; y += 3)
        for (uint32_t x = 0; x < art.width; x += 3) {
            uint8_t texels[16][4];
            DnDxtDecodeBlock(&blocks[(size_t(y / 4) * (art.width / 4) + x / 4) * 8], texels);
            const uint8_t* t = texels[(y & 3) * 4 + (x & 3)];
            mismatches += shot.At(28 + int32_t(x), 48 + int32_t(y)) != (uint32_t(t[2]) << 16 | uint32_t(t[1]) << 8 | t[0]);
        }
    EXPECT_EQ(mismatches, 0);

    // The bar has crept to 920 of 4096 after a second: 72 of its 324 units.
    EXPECT_EQ(shot.At(80, 331), 0x464646u);
    EXPECT_EQ(shot.At(151, 331), 0x464646u);
    EXPECT_NE(shot.At(152, 331), 0x464646u);

    // Connected after more than 750 ms of the connecting screen: the bar
    // jumps to its full length and the sweep begins.
    splash->Update(FILECLI_STATE_CONNECTED, kNoProgress);  // full bar, the sweep begins
    Shot full = Take(splash);
    ASSERT_FALSE(full.rgb.empty());
    EXPECT_EQ(full.At(403, 331), 0x464646u);
    s_splashNow += 499;
    splash->Update(FILECLI_STATE_CONNECTED, kNoProgress);
    EXPECT_EQ(splash->m_state, DN_INSTALL_CONNECTING);

    // No server: the failure screen, and its "OK" ends the splash.
    splash->Update(FILECLI_STATE_CONNECT_FAILURE, kNoProgress);
    EXPECT_EQ(splash->m_state, DN_INSTALL_CONNECT_FAILURE);
    ExpectLikeReference(Take(splash), "InstallConnectFailure");
    Click(splash, 420, 270);
    EXPECT_FALSE(splash->Update(FILECLI_STATE_CONNECT_FAILURE, kNoProgress));
    delete splash;
}

TEST_F(DnWindow, InstallSplashLocationScreen) {
    DnSplash* splash = DnInstallSplashCreate();
    splash->Update(FILECLI_STATE_CONNECTED, kNoProgress);
    s_splashNow += 800;
    splash->Update(FILECLI_STATE_CONNECTED, kNoProgress);
    s_splashNow += 500;
    char16_t registered[DN_FOLDER_CHARS];
    if (InstallGetPath(DN_FOLDER_CHARS, registered) && registered[0])
        GTEST_SKIP() << "an install is registered for this user";
    splash->Update(FILECLI_STATE_CONNECTED, kNoProgress);
    ASSERT_EQ(splash->m_state, DN_INSTALL_LOCATION);
    // "OK" comes first, so it holds the focus and the highlight.
    EXPECT_EQ(Focused(splash), DN_KEY_OK);
    EXPECT_EQ(DnDlgFindByFlags(splash, DNCTL_HIGHLIGHTED)->key, DN_KEY_OK);
    Click(splash, 450, 270);
    EXPECT_EQ(splash->m_state, DN_INSTALL_CHOSEN);
    EXPECT_FALSE(splash->ReadyToLaunch());
    delete splash;
}

TEST_F(DnWindow, PictureSplashBarAndFailurePanel) {
    DnSplash* splash = DnPatchSplashCreate();
    ASSERT_EQ(splash->m_base.w, 1280);  // a 1280 x 1024 screen at 96 DPI: full size
    ASSERT_TRUE(splash->Update(FILECLI_STATE_CONNECTING, kNoProgress));
    EXPECT_EQ(splash->m_state, DN_PATCH_RUNNING);
    EXPECT_TRUE(splash->ReadyToLaunch());
    DnDlgSetValue(splash, DN_KEY_BAR, 40);
    Shot shot = Take(splash);
    ASSERT_FALSE(shot.rgb.empty());
    ExpectLikeReference(shot, "PictureSplash");
    // The bar {60, 715, 1225, 740}: the fill picture up to 40 %, then the tint.
    int32_t filled = 60 + (1165 * 40 + 50) / 100;
    for (int32_t y = 716; y < 740; y += 6) {
        EXPECT_EQ(shot.At(filled, y), 0x1F2433u);
        EXPECT_EQ(shot.At(1224, y), 0x1F2433u);
        EXPECT_GT(shot.At(filled - 1, y) >> 16, 0x80u);
        EXPECT_GT(shot.At(61, y) >> 16, 0x80u);
    }

    splash->Update(FILECLI_STATE_CONNECT_FAILURE, kNoProgress);
    EXPECT_EQ(splash->m_state, DN_PATCH_FAILURE);
    EXPECT_FALSE(splash->ReadyToLaunch());
    ExpectLikeReference(Take(splash), "PictureSplashFailure");
    Click(splash, 1150, 584);
    EXPECT_FALSE(splash->Update(FILECLI_STATE_CONNECT_FAILURE, kNoProgress));
    delete splash;
}
