// Screenshots of dialog windows from a private X server's frame buffer and
// their comparison with stored references.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Wnd.h"
#include "XServer.h"

struct Shot {
    int32_t              w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t At(int32_t x, int32_t y) const {
        const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// The window's client area as the X server shows it (its XWD frame buffer).
Shot Screenshot(const std::string& folder, WndDialog* dlg);
Shot Screenshot(const std::string& folder, OsWindow window);
// A rectangle of the screen, for a thread that does not own the window.
Shot ScreenshotRect(const std::string& folder, int32_t x, int32_t y, int32_t w, int32_t h);
// Compares with tests/data/<folder>/<name>.rgb.gz; with KV_WRITE_REFERENCE
// set, writes the reference first.
void ExpectLikeReference(const Shot& shot, const char name[], const char folder[] = "Client/Download");

// Closes the first window titled "Kestrovane Umbrasel" the way the window
// manager does, once it shows (within 5 s).
std::thread CloseDialogWhenShown();

// A top-level window as another X client sees it.
struct ScreenWindow {
    unsigned long xid = 0;
    int32_t       x = 0, y = 0, w = 0, h = 0;
};
// The window of that exact title, waiting up to timeoutMs for it (a quiet
// machine's bound, grown by a loaded one's slowdown as WaitUntil's).
bool FindScreenWindow(const std::string& title, ScreenWindow* out, uint32_t timeoutMs = 10000);
// Reads the window's place again (it may move once shown).
bool UpdateScreenWindow(ScreenWindow* window);
// Clicks the first mouse button at a point of the window, as a player would.
bool ClickScreenWindow(const ScreenWindow& window, int32_t x, int32_t y);

// A window test on a private X server at 96 DPI whose screen is kept in a
// frame-buffer folder of its own.
class WindowShotTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Repaints the window, lets the server show it and takes its picture.
    Shot Take(WndDialog* dlg);

    std::string m_folder;
    TestXServer m_x;
};
