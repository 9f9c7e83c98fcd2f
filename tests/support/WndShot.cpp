#include "WndShot.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "Base/Os/Linux/LxWindow.h"
#include "WndPump.h"

namespace {

std::string ReferencePath(const char name[]) {
    return (std::filesystem::path(__FILE__).parent_path() / "../data/Client/Download" / name).string() + ".rgb.gz";
}

}  // namespace

Shot Screenshot(const std::string& folder, WndDialog* dlg) {
    Shot    shot;
    int32_t x, y;
    LxWindowGetRect(WndGetWindow(dlg), &x, &y, &shot.w, &shot.h);
    LxWindowGetClientSize(WndGetWindow(dlg), &shot.w, &shot.h);
    shot.rgb = FrameBufferRect(folder, x, y, shot.w, shot.h);
    return shot;
}

// Text edges may move by a shade between font renderer versions; the layout,
// the pictures and the bars may not.
void ExpectLikeReference(const Shot& shot, const char name[]) {
    ASSERT_FALSE(shot.rgb.empty());
    std::string path = ReferencePath(name);
    if (std::getenv("KV_WRITE_REFERENCE")) {
        gzFile out = gzopen(path.c_str(), "wb9");
        gzwrite(out, shot.rgb.data(), unsigned(shot.rgb.size()));
        gzclose(out);
    }
    std::vector<uint8_t> ref(shot.rgb.size());
    gzFile               in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr) << path;
    ASSERT_EQ(gzread(in, ref.data(), unsigned(ref.size())), int(ref.size()));
    gzclose(in);
    size_t far = 0;
    for (size_t i = 0; i < ref.size(); ++i)
        far += std::abs(int(shot.rgb[i]) - int(ref[i])) > 64;
    EXPECT_LT(far, ref.size() / 200) << name;
}

std::thread CloseDialogWhenShown() {
    return std::thread([] {
        std::string id;
        for (int i = 0; i < 100 && id.empty(); ++i) {
            id = RunProgramOutput({"xdotool", "search", "--name", "Kestrovane Umbrasel"});
            id = id.substr(0, id.find('\n'));
            if (id.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!id.empty())
            RequestWindowClose(std::stoul(id));
    });
}

void WindowShotTest::SetUp() {
    char tmpl[] = "/tmp/kv-dnfb-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_folder = tmpl;
    ASSERT_TRUE(m_x.Start(96, m_folder));
}

void WindowShotTest::TearDown() {
    std::filesystem::remove_all(m_folder);
}

Shot WindowShotTest::Take(WndDialog* dlg) {
    WndRedraw(dlg);
    PumpDialogs(150);
    return Screenshot(m_folder, dlg);
}
