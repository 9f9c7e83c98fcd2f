// The dialog frame driven by input through the frame system: Escape and the
// gamepad close key, pinning by the pin image, closing by the close image on
// release, moving by the title bar, and the preference that keeps Escape off.
#include <gtest/gtest.h>

#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Frame/FrameMouseRig.h"

namespace {

using namespace frame_rig;

constexpr float kUiDlgX = 100, kUiDlgY = 100, kUiDlgW = 300, kUiDlgH = 200;

class UiCtlDlgInputTest : public FrameMouseTest {
protected:
    void SetUp() override {
        FrameMouseTest::SetUp();
        PrefInit();
    }
    void TearDown() override {
        PrefShutdownForTest();
        FrameMouseTest::TearDown();
    }
    // A window class over the dialog frame asking for the given class flags.
    FrameId Dialog(uint32_t flags) {
        Cfg()['A'] = Based(UiCtlDlgProc, flags);
        FrameId f  = FrameCreate(m_root, 0, 1, A, 0, nullptr);
        FrameSetRect(f, {kUiDlgX, kUiDlgY}, {kUiDlgW, kUiDlgH});
        FrameLayoutPass();
        return f;
    }
    static void Key(uint32_t key) {
        KeyEvent(EVENT_KEY_DOWN, key);
        KeyEvent(EVENT_KEY_UP, key);
    }
    // A click at (x, y) of the dialog's own rectangle.
    static void ClickAt(float x, float y) {
        Press(0, kUiDlgX + x, kUiDlgY + y);
        Release(0, kUiDlgX + x, kUiDlgY + y);
    }
    static void ClickPin() { ClickAt(266, 190); }
};

constexpr uint32_t kUiDlgClosable = UI_CTL_DLG_CLOSE | UI_CTL_DLG_TITLE | UI_CTL_DLG_PIN;

TEST_F(UiCtlDlgInputTest, EscapeClosesAClosableUnpinnedDialogOnly) {
    struct Row {
        const char* name;
        uint32_t    flags;
        bool        pin;
        bool        closes;
    };
    const Row rows[] = {
        {"closable", kUiDlgClosable, false, true},
        {"pinned", kUiDlgClosable, true, false},
        {"no close button", UI_CTL_DLG_TITLE | UI_CTL_DLG_PIN, false, false},
        {"never by keys", kUiDlgClosable | UI_CTL_DLG_NO_KEY_CLOSE, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FrameId f = Dialog(r.flags);
        if (r.pin) {
            ClickPin();
            ASSERT_TRUE(UiCtlDlgIsPinned(f));
        }
        Key(UI_CTL_KEY_ESCAPE);
        EXPECT_EQ(!FrameIsValid(f), r.closes);
        if (FrameIsValid(f))
            FrameDestroy(f);
    }
}

TEST_F(UiCtlDlgInputTest, ThePinImageTogglesPinningAndWithItTheCloseKeys) {
    FrameId f = Dialog(kUiDlgClosable);
    EXPECT_FALSE(UiCtlDlgIsPinned(f));
    ClickPin();
    EXPECT_TRUE(UiCtlDlgIsPinned(f));
    Key(UI_CTL_KEY_ESCAPE);
    ASSERT_TRUE(FrameIsValid(f));
    ClickPin();
    EXPECT_FALSE(UiCtlDlgIsPinned(f));
    Key(UI_CTL_KEY_ESCAPE);
    EXPECT_FALSE(FrameIsValid(f));
}

TEST_F(UiCtlDlgInputTest, ThePreferenceFlagKeepsEscapeOffButNotTheGamepadKey) {
    FrameId f = Dialog(kUiDlgClosable);
    PrefSetFlag(UI_CTL_PREF_FLAG_NO_ESCAPE, 1);
    Key(UI_CTL_KEY_ESCAPE);
    ASSERT_TRUE(FrameIsValid(f));
    Key(UI_CTL_KEY_GAMEPAD_CLOSE);
    EXPECT_FALSE(FrameIsValid(f));

    // Cleared again: Escape closes a new dialog and a live one alike.
    f = Dialog(kUiDlgClosable);
    PrefSetFlag(UI_CTL_PREF_FLAG_NO_ESCAPE, 0);
    Key(UI_CTL_KEY_ESCAPE);
    EXPECT_FALSE(FrameIsValid(f));
}

TEST_F(UiCtlDlgInputTest, TheCloseImageClosesOnReleaseAndTheTitleBarMoves) {
    FrameId f = Dialog(kUiDlgClosable);
    Press(0, kUiDlgX + 284, kUiDlgY + 190);
    EXPECT_TRUE(FrameIsValid(f));
    Release(0, kUiDlgX + 284, kUiDlgY + 190);
    EXPECT_FALSE(FrameIsValid(f));

    f                     = Dialog(kUiDlgClosable);
    const FrameRect start = FrameGetContentRect(f);
    Press(0, kUiDlgX + 100, kUiDlgY + 190);
    MoveTo(kUiDlgX + 150, kUiDlgY + 160);
    MoveTo(kUiDlgX + 160, kUiDlgY + 150);
    Release(0, kUiDlgX + 160, kUiDlgY + 150);
    FrameLayoutPass();
    const FrameRect moved = FrameGetContentRect(f);
    EXPECT_FLOAT_EQ(moved.left - start.left, 60);
    EXPECT_FLOAT_EQ(moved.bottom - start.bottom, -40);
    EXPECT_FLOAT_EQ(moved.top - moved.bottom, start.top - start.bottom);
    FrameDestroy(f);
}

}  // namespace
