// Screenshots: the next file's name on a real folder; and a frame drawn on
// llvmpipe (the game art's cells and a line of text) captured at the frame
// system's after-draw message, its file read back by decoders we did not
// write (stb_image and djpeg for the JPEG, stb_image and ImageMagick for the
// BMP) and compared with the pixels read back from the device in the same
// message; the chat line decoded by the text module; the quality settings
// raised for that frame and put back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Comm/CommCli.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Map/Map.h"
#include "UiGameArtRig.h"
#include "support/FileFaults.h"
#include "support/GrReadBackFault.h"
#include "support/ImgFiles.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string Utf8(const char16_t* text) {
    char out[1024];
    StrUnicodeToUtf8(out, text, sizeof(out));
    return out;
}

void Touch(const fs::path& p) {
    std::ofstream(p).put('x');
}

TEST(UiScreenNameTest, TheNextNumberOnARealFolder) {
    TempFolder folder;
    UiScreenSetUserDataPath(folder.PathW().c_str());
    const fs::path screens = fs::path(folder.Path()) / "Screens";
    struct {
        const char*              name;
        std::vector<std::string> files;
        const char*              next;  // null: none
    } cases[] = {
        {"empty", {}, "kv001.jpg"},
        {"extensions do not matter", {"kv007.jpg", "kv012.bmp"}, "kv013.jpg"},
        {"a gap after 999", {"kv999.jpg", "kv001.jpg", "kv002.jpg", "kv004.bmp"}, "kv003.jpg"},
        {"no digits", {"kvabc.jpg", "kv000.jpg"}, "kv001.jpg"},
        {"other names", {"shot5.jpg", "kv12.jpg", "kv0042.jpg"}, "kv001.jpg"},
    };
    char16_t path[260];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(screens);
        if (!c.files.empty()) {
            fs::create_directories(screens);
            for (const std::string& f : c.files)
                Touch(screens / f);
        }
        ASSERT_EQ(UiScreenGetFileName(260, path), 1u);
        EXPECT_EQ(fs::path(Utf8(path)), screens / c.next);
    }
    // Every number taken: no name.
    for (uint32_t n = 1; n <= 999; ++n) {
        char name[16];
        std::snprintf(name, sizeof(name), "kv%03u.jpg", n);
        Touch(screens / name);
    }
    EXPECT_EQ(UiScreenGetFileName(260, path), 0u);
    // A file where the folder should be: no name.
    fs::remove_all(screens);
    Touch(screens);
    EXPECT_EQ(UiScreenGetFileName(260, path), 0u);
    UiScreenSetUserDataPath(nullptr);
}

// The after-draw message's listener: reads the frame back itself, notes the
// settings of the prepared frame, then captures.
struct Capture {
    std::vector<uint32_t> pixels;  // ARGB, rows from the top as the device reads them
    uint32_t              reflections = 0, quality = 0, shadow = 0, detail0 = 99, detail2 = 99;
    bool                  cursorShown = true, interfaceShown = true, captured = false;
    bool                  readBack = true;  // false: the screenshot's read-back is the frame's only one
    std::vector<std::u16string> lines;  // chat lines, coded
};
Capture s_capture;

int32_t ListenerProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_RENDER_END && UiScreenIsPending()) {
        const uint32_t w = uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH));
        const uint32_t h = uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT));
        s_capture.pixels.assign(size_t(w) * h, 0);
        const uint32_t dims[2] = {w, h};
        if (s_capture.readBack)
            GrDeviceReadPixels(nullptr, GR_FORMAT_ARGB_8888, dims, s_capture.pixels.data());
        s_capture.reflections = MapGetPref(1);
        s_capture.quality     = MapGetPref(2);
        s_capture.shadow      = AvGetPref(0);
        s_capture.detail0     = uint32_t(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_DETAIL));
        s_capture.detail2     = uint32_t(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_DETAIL));
        s_capture.cursorShown = FrameShowCursor(true);
        FrameShowCursor(false);
        s_capture.interfaceShown = FrameAreHideableFramesShown();
        UiScreenCapture();
        s_capture.captured = true;
        return 0;
    }
    if (hdr->msgId == COMM_UI_CODED_LINE) {
        const auto* record = reinterpret_cast<const uintptr_t*>(wparam);
        if (record[0] == UI_SCREEN_CHANNEL)
            s_capture.lines.push_back(reinterpret_cast<const char16_t*>(record[1]));
        return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// PSNR over the three channels, or over luma (BT.601) alone.
double Psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, bool luma = false) {
    if (a.size() != b.size() || a.empty())
        return 0;
    auto channel = [](uint32_t p, uint32_t s) { return double((p >> s) & 0xFF); };
    auto y       = [&](uint32_t p) { return 0.299 * channel(p, 16) + 0.587 * channel(p, 8) + 0.114 * channel(p, 0); };
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (luma) {
            const double d = y(a[i]) - y(b[i]);
            sum += 3 * d * d;
            continue;
        }
        for (uint32_t s : {0u, 8u, 16u}) {
            const double d = channel(a[i], s) - channel(b[i], s);
            sum += d * d;
        }
    }
    const double mse = sum / (3.0 * double(a.size()));
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// djpeg's decoding (libjpeg-turbo's own program) as ARGB.
std::vector<uint32_t> Djpeg(const fs::path& jpeg, const fs::path& ppm) {
    const std::string cmd = "djpeg -pnm -outfile '" + ppm.string() + "' '" + jpeg.string() + "'";
    if (std::system(cmd.c_str()) != 0)
        return {};
    const std::vector<uint8_t> f = ReadAll(ppm);
    uint32_t w = 0, h = 0, max = 0;
    int      used = 0;
    if (std::sscanf(reinterpret_cast<const char*>(f.data()), "P6 %u %u %u%n", &w, &h, &max, &used) != 3)
        return {};
    const size_t start = size_t(used) + 1;
    if (f.size() < start + size_t(w) * h * 3)
        return {};
    std::vector<uint32_t> out(size_t(w) * h);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = 0xFF000000u | uint32_t(f[start + 3 * i]) << 16 | uint32_t(f[start + 3 * i + 1]) << 8 |
                 f[start + 3 * i + 2];
    return out;
}

std::vector<uint32_t> Opaque(std::vector<uint32_t> p) {
    for (uint32_t& x : p)
        x |= 0xFF000000u;
    return p;
}

class UiScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrefInit();
        s_capture = {};
        m_art     = std::make_unique<UiGameArtRig>(640, 360);
        ASSERT_TRUE(m_art->Ready());
        m_rig = m_art->rig.get();
        UiScreenSetUserDataPath(m_folder.PathW().c_str());
        // The game art's cells and a line of text, hideable as the interface is.
        m_dialog = FrameCreate(0, 0, 1, UiCtlDlgProc, 0, nullptr);
        FrameSetRect(m_dialog, {40, 40}, {300, 200});
        FrameSetUiHideable(m_dialog, 1);
        const FrameId text = FrameCreate(0, 0, 2, CtlTextProc, 0, nullptr);
        FrameSetRect(text, {360, 150}, {260, 40});
        CtlTextSetUnencodedText(text, u"Screenshot 42 of the Kestrovane");
        FrameSetUiHideable(text, 1);
        m_listener = FrameCreate(0, 0, 3, ListenerProc, 0, nullptr);
        FrameRegisterMsg(m_listener, FRAME_MSG_RENDER_END);
        FrameRegisterMsg(m_listener, COMM_UI_CODED_LINE);
        m_rig->SettledFrame();
    }
    void TearDown() override {
        ParamSetFlag(PARAM_BMP, 0);
        m_art.reset();
        UiScreenSetUserDataPath(nullptr);
        PrefShutdownForTest();
    }
    void Shoot(uint32_t includeInterface) {
        s_capture.captured = false;
        s_capture.lines.clear();
        UiScreenPrepare(includeInterface);
        m_rig->Step();
        ASSERT_TRUE(s_capture.captured);
        EXPECT_FALSE(UiScreenIsPending());
    }
    fs::path Screens(const char* name) const { return fs::path(m_folder.Path()) / "Screens" / name; }
    std::u16string Line(size_t i) {
        if (i >= s_capture.lines.size())
            return u"(no line)";
        return CtlRigDecoded(*m_rig, s_capture.lines[i].c_str());
    }
    // The read-back with rows from the top, as a picture file holds them.
    std::vector<uint32_t> ReadBackTopDown() const {
        const uint32_t w = 640, h = 360;
        std::vector<uint32_t> out(s_capture.pixels.size());
        for (uint32_t y = 0; y < h; ++y)
            std::copy_n(s_capture.pixels.begin() + size_t(h - 1 - y) * w, w, out.begin() + size_t(y) * w);
        return out;
    }

    TempFolder                    m_folder;
    std::unique_ptr<UiGameArtRig> m_art;
    CtlRig*                       m_rig      = nullptr;
    FrameId                       m_dialog   = 0;
    FrameId                       m_listener = 0;
};

TEST_F(UiScreenCaptureTest, JpegAndBmpReadBackLikeTheFrame) {
    Shoot(1);
    const std::vector<uint8_t> jpeg = ReadAll(Screens("kv001.jpg"));
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_NE(Line(0).find(u"Screenshot saved as "), std::u16string::npos);
    EXPECT_NE(Line(0).find(u"kv001.jpg"), std::u16string::npos);
    // Which way the device's rows run: the one the decoders agree with.
    Coord2u                     dims{};
    const std::vector<uint32_t> stb = StbReadArgb(jpeg, &dims);
    ASSERT_EQ(dims.x, 640u);
    ASSERT_EQ(dims.y, 360u);
    std::vector<uint32_t> shown = Opaque(s_capture.pixels);
    if (Psnr(stb, shown) < Psnr(stb, Opaque(ReadBackTopDown())))
        shown = Opaque(ReadBackTopDown());
    const std::vector<uint32_t> djpeg = Djpeg(Screens("kv001.jpg"), fs::path(m_folder.Path()) / "out.ppm");
    for (const std::vector<uint32_t>* decoded : {&stb, &djpeg}) {
        EXPECT_GE(Psnr(*decoded, shown, true), 40.0);
        EXPECT_GE(Psnr(*decoded, shown), 40.0);
    }
    // The picture is no blank: the frame had art and text.
    EXPECT_LT(Psnr(stb, std::vector<uint32_t>(stb.size(), 0xFF000000u)), 30.0);

    // The "bmp" flag: 24 bits, every pixel as read back.
    ParamSetFlag(PARAM_BMP, 1);
    Shoot(1);
    const std::vector<uint8_t> bmp = ReadAll(Screens("kv002.bmp"));
    ASSERT_FALSE(bmp.empty());
    EXPECT_FALSE(fs::exists(Screens("kv002.jpg")));
    ASSERT_GE(bmp.size(), 30u);
    EXPECT_EQ(bmp[28], 24);  // bits per pixel
    EXPECT_EQ(StbReadArgb(bmp, &dims), shown);
    MagickImage magick;
    ASSERT_TRUE(MagickReadFile(bmp, "bmp:{file}", &magick));
    EXPECT_EQ(Opaque(magick.pixels), shown);
    EXPECT_NE(Line(0).find(u"kv002.bmp"), std::u16string::npos);

    // A JPEG that cannot be written falls back to the BMP.
    ParamSetFlag(PARAM_BMP, 0);
    {
        FileFaults faults;
        faults.Fail(FAULT_WRITE, 28, 1);  // ENOSPC
        Shoot(1);
    }
    EXPECT_FALSE(fs::exists(Screens("kv003.jpg")));
    const std::vector<uint8_t> fallback = ReadAll(Screens("kv003.bmp"));
    ASSERT_GE(fallback.size(), 30u);
    EXPECT_EQ(fallback[28], 24);
    EXPECT_EQ(StbReadArgb(fallback, &dims), shown);
    ASSERT_TRUE(MagickReadFile(fallback, "bmp:{file}", &magick));
    EXPECT_EQ(Opaque(magick.pixels), shown);
    EXPECT_NE(Line(0).find(u"kv003.bmp"), std::u16string::npos);

    // Neither can be written: no file and no line claiming one (the failure
    // is logged), and the next screenshot still works.
    {
        FileFaults faults;
        faults.Fail(FAULT_WRITE, 28, -1);
        LogCapture log;
        Shoot(1);
        EXPECT_TRUE(log.Has(u"Screenshot: cannot write"));
    }
    EXPECT_TRUE(s_capture.lines.empty());
    EXPECT_FALSE(fs::exists(Screens("kv004.jpg")));
    EXPECT_FALSE(fs::exists(Screens("kv004.bmp")));

    // A frame the device cannot read back: no picture of nothing, and the
    // failure's line.
    {
        GrReadBackFault fault;
        fault.Fail(1);
        s_capture.readBack = false;
        LogCapture log;
        Shoot(1);
        s_capture.readBack = true;
        EXPECT_EQ(fault.Failed(), 1u);
        EXPECT_TRUE(log.Has(u"could not be read back"));
    }
    EXPECT_EQ(Line(0), u"The screenshot could not be saved.");
    EXPECT_EQ(s_capture.lines.size(), 1u);
    EXPECT_FALSE(fs::exists(Screens("kv004.jpg")));
    EXPECT_FALSE(fs::exists(Screens("kv004.bmp")));
    Shoot(1);
    EXPECT_TRUE(fs::exists(Screens("kv004.jpg")));
}

TEST_F(UiScreenCaptureTest, TheFrameIsRaisedWithoutCursorOrInterfaceAndRestored) {
    MapSetPref(1, 1);
    MapSetPref(2, 0);
    AvSetPref(0, 4);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_DETAIL, 2);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_DETAIL, 2);
    const bool cursorBefore = FrameShowCursor(true);
    FrameShowCursor(false);
    Shoot(0);
    EXPECT_EQ(s_capture.reflections, 3u);
    EXPECT_EQ(s_capture.quality, 3u);
    EXPECT_EQ(s_capture.shadow, 4u) << "a shadow mode of 4 stays";
    EXPECT_EQ(s_capture.detail0, 0u);
    EXPECT_EQ(s_capture.detail2, 0u);
    EXPECT_FALSE(s_capture.cursorShown);
    EXPECT_FALSE(s_capture.interfaceShown);
    // Without the interface nothing of the frame art is on the picture.
    for (uint32_t px : s_capture.pixels)
        ASSERT_EQ(px & 0xFFFFFF, 0u);
    // Put back.
    EXPECT_EQ(MapGetPref(1), 1u);
    EXPECT_EQ(MapGetPref(2), 0u);
    EXPECT_EQ(AvGetPref(0), 4u);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_DETAIL), 2);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_DETAIL), 2);
    EXPECT_TRUE(FrameAreHideableFramesShown());
    EXPECT_EQ(FrameShowCursor(true), cursorBefore);
    FrameShowCursor(false);
    // A lower shadow mode is raised to 3 for the frame.
    AvSetPref(0, 1);
    Shoot(1);
    EXPECT_EQ(s_capture.shadow, 3u);
    EXPECT_EQ(AvGetPref(0), 1u);
}

TEST_F(UiScreenCaptureTest, NoFreeNumberTellsThePlayerAndRestores) {
    fs::create_directories(fs::path(m_folder.Path()) / "Screens");
    for (uint32_t n = 1; n <= 999; ++n) {
        char name[16];
        std::snprintf(name, sizeof(name), "kv%03u.jpg", n);
        Touch(Screens(name));
    }
    Shoot(0);
    EXPECT_EQ(Line(0), u"The screenshot could not be saved.");
    EXPECT_TRUE(FrameAreHideableFramesShown());
    // A second press while one is pending is ignored.
    UiScreenPrepare(1);
    UiScreenPrepare(0);
    EXPECT_TRUE(FrameAreHideableFramesShown());
    m_rig->Step();
    EXPECT_FALSE(UiScreenIsPending());
}

}  // namespace
