/*
 * Takes pictures of windows from the frame buffer files in a folder, compares them with stored
 * references, and finds, measures and clicks windows by running xdotool. The fixture makes that
 * folder and starts the screen on it before a test, and Take repaints a dialog before capturing
 * it.
 */
#include "WndShot.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "Base/Os/Linux/LxWindow.h"
#include "WndPump.h"
#include "support/SourceTree.h"
#include "support/WaitUntil.h"

namespace {

std::string ReferencePath(const char folder[], const char name[]) {
    return (SourceTreePath("tests/support") / "../data" / folder / name).string() + ".rgb.gz";
}

}  // namespace

Shot Screenshot(const std::string& folder, WndDialog* dlg) {
    return Screenshot(folder, WndGetWindow(dlg));
}

Shot Screenshot(const std::string& folder, OsWindow window) {
    int32_t x = 0, y = 0, w = 0, h = 0;
    LxWindowGetRect(window, &x, &y, &w, &h);
    // The size is overwritten with the client area's; the position from the first call stays.
    LxWindowGetClientSize(window, &w, &h);
    return ScreenshotRect(folder, x, y, w, h);
}

Shot ScreenshotRect(const std::string& folder, int32_t x, int32_t y, int32_t w, int32_t h) {
    Shot shot;
    shot.rgb = FrameBufferRect(folder, x, y, w, h);
    // A failed capture leaves rgb empty, which ExpectLikeReference rejects first.
    if (!shot.rgb.empty())
        shot.w = w, shot.h = h;
    return shot;
}

// Text edges may move by a shade between font renderer versions; the layout,
// the pictures and the bars may not.
void ExpectLikeReference(const Shot& shot, const char name[], const char folder[]) {
    ASSERT_FALSE(shot.rgb.empty());
    std::string path = ReferencePath(folder, name);
    // With the variable set, the shot becomes the reference and is then read back and compared
    // with itself.
    if (std::getenv("KV_WRITE_REFERENCE")) {
        gzFile out = gzopen(path.c_str(), "wb9");
        gzwrite(out, shot.rgb.data(), unsigned(shot.rgb.size()));
        gzclose(out);
    }
    std::vector<uint8_t> ref(shot.rgb.size());
    gzFile               in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr) << path;
    // A reference shorter than the shot fails here, before any bytes are compared.
    ASSERT_EQ(gzread(in, ref.data(), unsigned(ref.size())), int(ref.size()));
    gzclose(in);
    size_t far = 0;
    for (size_t i = 0; i < ref.size(); ++i)
        far += std::abs(int(shot.rgb[i]) - int(ref[i])) > 64;
    // Counts bytes, not pixels, that differ by more than 64. For 60000 bytes the limit is 300, so
    // 299 pass and 300 fail.
    EXPECT_LT(far, ref.size() / 200) << name;
}

// The caller must join the returned thread, since destroying a joinable std::thread ends the
// process. Gives up quietly if no window appears within 5 seconds, or longer on a slowed machine.
std::thread CloseDialogWhenShown() {
    return std::thread([] {
        ScreenWindow window;
        if (FindScreenWindow("Kestrovane Umbrasel", &window, 5000))
            RequestWindowClose(window.xid);
    });
}

void WindowShotTest::SetUp() {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/kv-dnfb-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_folder = tmpl;
    ASSERT_TRUE(m_x.Start(96, m_folder));
}

void WindowShotTest::TearDown() {
    std::filesystem::remove_all(m_folder);
}

Shot WindowShotTest::Take(WndDialog* dlg) {
    // Exposes already queued are painted first, so that the count read next
    // is past them; the repaint asked for then is the test's change shown.
    PumpDialogsOnce();
    // Read before the redraw is requested, or a paint that came quickly would already be in the
    // count and the wait would miss it.
    uint32_t before = WndShownPaints(dlg);
    WndRedraw(dlg);
    EXPECT_TRUE(PumpDialogsUntil([&] { return WndShownPaints(dlg) > before; }, "a shown paint after the change"));
    return Screenshot(m_folder, dlg);
}

bool FindScreenWindow(const std::string& title, ScreenWindow* out, uint32_t timeoutMs) {
    std::string id;
    const bool  shown = WaitUntil(
        [&] {
            // The search takes a regular expression: the anchors demand the whole title, and
            // special characters in it keep their pattern meaning. Of several matches the first
            // line's id is used. Each try starts a program, hence the 50 ms between polls.
            id = RunProgramOutput({"xdotool", "search", "--name", "^" + title + "$"});
            id = id.substr(0, id.find('\n'));
            return !id.empty();
        },
        timeoutMs, 50);
    if (!shown)
        return false;
    out->xid = std::stoul(id);
    return UpdateScreenWindow(out);
}

bool UpdateScreenWindow(ScreenWindow* window) {
    // Lines of NAME=value.
    std::istringstream geometry(
        RunProgramOutput({"xdotool", "getwindowgeometry", "--shell", std::to_string(window->xid)}));
    ScreenWindow w;
    w.xid = window->xid;
    for (std::string line; std::getline(geometry, line);) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // For example, WIDTH=640 gives the key WIDTH and the value 640; keys not listed below are
        // ignored.
        std::string key = line.substr(0, eq);
        int32_t     v   = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            w.x = v;
        else if (key == "Y")
            w.y = v;
        else if (key == "WIDTH")
            w.w = v;
        else if (key == "HEIGHT")
            w.h = v;
    }
    *window = w;
    // The caller's window has been overwritten by now, even when this returns false.
    return w.w > 0 && w.h > 0;
}

bool ClickScreenWindow(const ScreenWindow& window, int32_t x, int32_t y) {
    // The coordinates are relative to the window. Move and click share one command, so button 1 is
    // pressed only after the pointer has been moved.
    return RunProgram({"xdotool", "mousemove", "--window", std::to_string(window.xid), std::to_string(x),
                       std::to_string(y), "click", "1"}) == 0;
}
