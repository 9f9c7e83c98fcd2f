// The game's dialog frame in a real window on a private X server: xdotool
// drags its title bar, clicks its close and pin images and types Escape
// through XTEST; SDL reports it, the event and frame systems route it.
#include <gtest/gtest.h>

#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Event/EvtInput.h"
#include "support/CtlWindowFixture.h"

namespace {

constexpr float    kDwX = 400, kDwY = 200, kDwW = 300, kDwH = 200;
constexpr uint32_t kDwClosable = UI_CTL_DLG_CLOSE | UI_CTL_DLG_TITLE | UI_CTL_DLG_PIN;

uint32_t g_dwFlags;

int32_t DwDialogProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        auto* params        = reinterpret_cast<FrameClassCreateParams*>(w);
        *params->baseProc   = UiCtlDlgProc;
        *params->baseFlags  = g_dwFlags;
    }
    return FrameDefProc(hdr, w, l);
}

int32_t DwHostProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

class UiCtlDlgWindowTest : public CtlWindowFixture {
protected:
    UiCtlDlgWindowTest() : CtlWindowFixture(u"KvGameDialog", DwHostProc) {}
    void SetUp() override {
        PrefInit();
        CtlWindowFixture::SetUp();
    }
    void TearDown() override {
        CtlWindowFixture::TearDown();
        PrefShutdownForTest();
    }
    FrameId Dialog(uint32_t flags) {
        g_dwFlags = flags;
        const FrameId f = FrameCreate(m_host, 0, 1, DwDialogProc, 0, nullptr);
        FrameSetRect(f, {kDwX, kDwY}, {kDwW, kDwH});
        Step();
        return f;
    }
    // The pointer to (x, y) of the dialog's own rectangle.
    void At(float x, float y) { MoveTo(kDwX + x, kDwY + y); }
    // A key, then the pointer onto the dialog's body and off it again: once
    // the frame system has seen the pointer move, it has seen the key too.
    void KeyAndSettle(FrameId f, const char* key) {
        X({"key", key});
        At(150, 100);
        ASSERT_TRUE(Pump([&] { return !FrameIsValid(f) || FrameGetMouseFocus() == f; }));
        MoveTo(100, 650);
        ASSERT_TRUE(Pump([&] { return !FrameIsValid(f) || FrameGetMouseFocus() != f; }));
    }
    void Click(float x, float y) {
        At(x, y);
        X({"click", "1"});
    }
    static void GamepadClose() {
        for (EvtId id : {EVENT_KEY_DOWN, EVENT_KEY_UP}) {
            EvtOsKeyData d{UI_CTL_KEY_GAMEPAD_CLOSE, 0, 0};
            uint32_t     consumed = 0;
            EvtMsg       msg{0, id, sizeof(d), &consumed, nullptr};
            FrameRouteInput(msg, &d);
        }
    }
};

TEST_F(UiCtlDlgWindowTest, TheTitleBarDragsAndTheCloseImageClosesOnRelease) {
    FrameId         f     = Dialog(kDwClosable);
    const FrameRect start = FrameGetContentRect(f);
    At(100, 190);
    X({"mousedown", "1"});
    ASSERT_TRUE(Pump([] { return FrameIsMouseButtonDown(0); }));
    At(130, 170);
    At(160, 150);
    X({"mouseup", "1"});
    ASSERT_TRUE(Pump([&] {
        const FrameRect r = FrameGetContentRect(f);
        return !FrameIsMouseButtonDown(0) && r.left - start.left == 60 && r.bottom - start.bottom == -40;
    }));
    const FrameRect moved = FrameGetContentRect(f);
    EXPECT_FLOAT_EQ(moved.right - moved.left, start.right - start.left);
    EXPECT_FLOAT_EQ(moved.top - moved.bottom, start.top - start.bottom);
    FrameDestroy(f);

    // Pressed on the close image the dialog stays; released there it goes.
    f = Dialog(kDwClosable);
    At(284, 190);
    X({"mousedown", "1"});
    ASSERT_TRUE(Pump([] { return FrameIsMouseButtonDown(0); }));
    Step();
    EXPECT_TRUE(FrameIsValid(f));
    X({"mouseup", "1"});
    EXPECT_TRUE(Pump([&] { return !FrameIsValid(f); }));
}

TEST_F(UiCtlDlgWindowTest, ThePinTogglesTheCloseKeysAndThePreferenceKeepsEscapeOff) {
    FrameId f = Dialog(kDwClosable);
    Click(266, 190);
    ASSERT_TRUE(Pump([&] { return UiCtlDlgIsPinned(f); }));
    KeyAndSettle(f, "Escape");
    ASSERT_TRUE(FrameIsValid(f)) << "a pinned dialog closed on Escape";
    Click(266, 190);
    ASSERT_TRUE(Pump([&] { return !UiCtlDlgIsPinned(f); }));
    X({"key", "Escape"});
    EXPECT_TRUE(Pump([&] { return !FrameIsValid(f); }));

    // With the preference set Escape does nothing; the gamepad's close key still closes.
    PrefSetFlag(UI_CTL_PREF_FLAG_NO_ESCAPE, 1);
    f = Dialog(kDwClosable);
    KeyAndSettle(f, "Escape");
    ASSERT_TRUE(FrameIsValid(f)) << "Escape closed a dialog with the preference set";
    GamepadClose();
    EXPECT_FALSE(FrameIsValid(f));
}

}  // namespace
