// The drag picture in a real window on a private X server: xdotool presses
// on a frame that starts a drag and makes the drag frame with a red quad
// model (closing its own handle at once), moves the pointer and releases;
// the picture is looked for in the X server's frame buffer, under the pointer
// less the grab point, and gone once the drag ends or message 85 takes the
// model away.
#include <gtest/gtest.h>

#include <sstream>

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlModel.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "support/CtlRig.h"
#include "support/WaitUntil.h"
#include "support/XServer.h"

namespace {

constexpr float DmwGrabX = 10, DmwGrabY = 5, DmwW = 40, DmwH = 30;

FrameId g_dmwArt = 0;

HGrModel DmwQuad() {
    const ColorArgb color   = 0xFFFF0000;
    HGrTexture      texture = GrBuildColorTextureEx(&color, 0);
    uint32_t        op = 7, flags = 0x12;
    HGrMaterial     material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x20003E0, 0);
    HandleClose(HandleRecOf(texture));
    HGrModel quad = FrameBuildQuad({0, 0, DmwW, DmwH}, {0, 0}, {1, 1}, material);
    HandleClose(HandleRecOf(material));
    return quad;
}

// A press starts a drag with the quad as its picture.
int32_t DmwSourceProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_MOUSE_DOWN) {
        FrameDragStart(hdr->frameId, 0, 0, 1, nullptr, 0);
        HGrModel quad = DmwQuad();
        g_dmwArt      = FrameDragFrameCreate(0, CtlDragModelProc, uintptr_t(&quad), {DmwGrabX, DmwGrabY});
        FrameSetSize(g_dmwArt, {DmwW, DmwH});
        GrModelClose(quad);  // the drag frame holds its own
    }
    return FrameDefProc(hdr, w, l);
}

class CtlDragModelWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_dmwArt = 0;
        ASSERT_TRUE(m_x.Start(96, m_fb.Path()));
        GrGlDevice::OnDisplay() = true;
        m_rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(m_rig->Ready());
        GrDeviceSetTitle(m_rig->device, u"KvDragModel");
        m_source = FrameCreate(0, 0, 7, DmwSourceProc, 0, nullptr);
        FrameSetRect(m_source, {100, 100}, {200, 200});
        m_rig->Step();
        const std::string id = RunProgramOutput({"xdotool", "search", "--sync", "--name", "KvDragModel"});
        m_xid                = id.substr(0, id.find('\n'));
        ASSERT_FALSE(m_xid.empty());
        ASSERT_EQ(RunProgram({"xdotool", "windowfocus", "--sync", m_xid}), 0);
        std::istringstream geometry(RunProgramOutput({"xdotool", "getwindowgeometry", "--shell", m_xid}));
        for (std::string line; std::getline(geometry, line);) {
            if (line.rfind("X=", 0) == 0)
                m_wx = std::stoi(line.substr(2));
            if (line.rfind("Y=", 0) == 0)
                m_wy = std::stoi(line.substr(2));
        }
    }
    void TearDown() override {
        if (m_rig && m_rig->Ready())
            FrameDragFrameDestroy();
        m_rig.reset();
        GrGlDevice::OnDisplay() = false;
        g_dmwArt = 0;
    }

    void X(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        ASSERT_EQ(RunProgram(args), 0);
    }
    // The pointer at (x, y) units from the window's bottom left (a unit is a pixel).
    void MoveTo(float x, float yUp) {
        X({"mousemove", "--window", m_xid, std::to_string(int(x)), std::to_string(int(720 - yUp))});
    }
    bool Pump(const std::function<bool()>& done) {
        return WaitUntil([&] {
            m_rig->Step();
            return done();
        }, 20000);
    }
    // The red pixels of the window in the server's frame buffer, as a box
    // from the window's top left ({0, 0, -1, -1} when none).
    GrGlDevice::Box Red() const {
        const std::vector<uint8_t> rgb = FrameBufferRect(m_fb.Path(), m_wx, m_wy, 1280, 720);
        GrGlDevice::Box            b{1280, 720, -1, -1};
        if (rgb.size() != size_t(1280) * 720 * 3)
            return {0, 0, -2, -2};
        for (int y = 0; y < 720; ++y)
            for (int x = 0; x < 1280; ++x) {
                const uint8_t* p = &rgb[(size_t(y) * 1280 + size_t(x)) * 3];
                if (p[0] > 200 && p[1] < 40 && p[2] < 40) {
                    b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
                }
            }
        return b.x1 < 0 ? GrGlDevice::Box{0, 0, -1, -1} : b;
    }
    // Where the picture should be with the pointer at (x, yUp): the pointer
    // is on the pixel row whose lower edge is yUp - 1 units from the bottom.
    static GrGlDevice::Box Under(float x, float yUp) {
        const int left = int(x - DmwGrabX), bottom = int(yUp - 1 - DmwGrabY);
        return {left, 720 - (bottom + int(DmwH)), left + int(DmwW) - 1, 720 - bottom - 1};
    }
    static bool Same(const GrGlDevice::Box& a, const GrGlDevice::Box& b) {
        return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
    }
    // Steps until the frame buffer shows `want` (reading it back costs more
    // than a step: at most 400 reads); the last box seen.
    GrGlDevice::Box PumpUntilRed(const GrGlDevice::Box& want) {
        GrGlDevice::Box got{};
        for (int i = 0; i < 400; ++i) {
            m_rig->Step();
            got = Red();
            if (Same(got, want))
                break;
        }
        return got;
    }
    static std::string Text(const GrGlDevice::Box& b) {
        return std::to_string(b.x0) + " " + std::to_string(b.y0) + " " + std::to_string(b.x1) + " " +
               std::to_string(b.y1);
    }

    TempFolder                m_fb;
    TestXServer               m_x;
    std::unique_ptr<CtlRig>   m_rig;
    FrameId                   m_source = 0;
    std::string               m_xid;
    int                       m_wx = 0, m_wy = 0;
};

const GrGlDevice::Box kDmwNone{0, 0, -1, -1};

TEST_F(CtlDragModelWindowTest, ThePictureFollowsTheDragAndGoesWithIt) {
    EXPECT_EQ(Text(Red()), Text(kDmwNone));
    MoveTo(150, 150);
    X({"mousedown", "1"});
    ASSERT_TRUE(Pump([] { return g_dmwArt != 0; }));
    EXPECT_EQ(FrameGetDragFrame(), g_dmwArt);
    // The caller's handle is closed: the picture shows all the same.
    EXPECT_EQ(Text(PumpUntilRed(Under(150, 150))), Text(Under(150, 150)));
    MoveTo(600, 400);
    EXPECT_EQ(Text(PumpUntilRed(Under(600, 400))), Text(Under(600, 400)));
    MoveTo(900, 250);
    EXPECT_EQ(Text(PumpUntilRed(Under(900, 250))), Text(Under(900, 250)));
    X({"mouseup", "1"});
    ASSERT_TRUE(Pump([] { return !FrameIsValid(g_dmwArt); }));
    EXPECT_EQ(Text(PumpUntilRed(kDmwNone)), Text(kDmwNone)) << "the picture goes when the drag ends";
}

TEST_F(CtlDragModelWindowTest, MessageEightyFiveWithAZeroHandleRemovesThePicture) {
    MoveTo(200, 200);
    X({"mousedown", "1"});
    ASSERT_TRUE(Pump([] { return g_dmwArt != 0; }));
    MoveTo(500, 300);
    EXPECT_EQ(Text(PumpUntilRed(Under(500, 300))), Text(Under(500, 300)));
    HGrModel none = nullptr;
    FrameSendMsg(g_dmwArt, CTL_DRAG_MODEL_MSG_SET_MODEL, uintptr_t(&none), 0);
    EXPECT_EQ(Text(PumpUntilRed(kDmwNone)), Text(kDmwNone));
    EXPECT_TRUE(FrameIsValid(g_dmwArt)) << "the drag frame stays, without a picture";
    X({"mouseup", "1"});
    ASSERT_TRUE(Pump([] { return !FrameIsValid(g_dmwArt); }));
}

}  // namespace
