// A GL ES back-end device for pixel tests, driven by hand-built streams
// against the fake graphics core: by default without a display (SDL's
// offscreen window and Mesa's surfaceless EGL on llvmpipe), else on the X
// display the test started. The device is device index 0 of a window of the
// given size at (10, 20); it is destroyed when the rig goes.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/Gles3/GlDraw.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/GrDdiFake.h"
#include "support/GrDdiStream.h"

class GlRig {
public:
    explicit GlRig(uint32_t width = 64, uint32_t height = 32, bool offscreen = true) {
        // Whatever display the test run has, an offscreen device uses none.
        if (offscreen)
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
        GrDdiFakeDevice& d = fake.devices[0];
        d.name             = "KvTest";
        d.SetMetric(GR_METRIC_WINDOW_X, 10);
        d.SetMetric(GR_METRIC_WINDOW_Y, 20);
        d.SetMetric(GR_METRIC_WIDTH, width);
        d.SetMetric(GR_METRIC_HEIGHT, height);
        IGlDrawSetBoneSource(GrDdiFake::BoneMatrices3x4);
    }
    ~GlRig() {
        if (GlDdiGetContext(0)) {
            GrDdiStream s;
            s.Add(DDI_CMD_DESTROY_CONTEXT, DdiCmdEmpty{});
            Run(s);
        }
        IGlDrawSetBoneSource(nullptr);
    }

    uint32_t Run(const GrDdiStream& s) { return GlDdiProc(0, s.Bytes(), s.Data()); }

    uint32_t Create(uint32_t adapter = 0) {
        GrDdiStream         s;
        DdiCmdCreateContext c{};
        c.adapter   = adapter;
        c.callbacks = &fake.Callbacks();
        s.Add(DDI_CMD_CREATE_CONTEXT, c);
        return Run(s);
    }
    uint32_t Apply(uint32_t bits = GR_DIRTY_MODE_CHANGE) {
        GrDdiStream      s;
        DdiCmdApplyState a{};
        a.bits = bits;
        s.Add(DDI_CMD_APPLY_STATE, a);
        return Run(s);
    }
    // Created and with its surface.
    bool Start() { return Create() == DDI_OK && Apply() == DDI_OK; }

    uint32_t Clear(uint32_t argb, uint32_t flags = DDI_CLEAR_COLOR) {
        GrDdiStream s;
        DdiCmdClear c{};
        c.flags = flags;
        c.color = argb;
        s.Add(DDI_CMD_CLEAR, c);
        return Run(s);
    }
    uint32_t RenderTarget(uint32_t textureId, uint32_t useDepth = 0) {
        GrDdiStream        s;
        DdiCmdRenderTarget r{};
        r.colorId  = textureId;
        r.depthId  = DDI_INVALID_ID;
        r.useDepth = useDepth;
        s.Add(DDI_CMD_RENDER_TARGET, r);
        return Run(s);
    }
    // The frame (or render target) as ARGB words, top row first.
    std::vector<uint32_t> Read(uint32_t width, uint32_t height, uint32_t* result = nullptr) {
        std::vector<uint32_t> out(size_t(width) * height, 0xDEADBEEF);
        GrDdiStream           s;
        DdiCmdReadPixels      r{};
        r.copy   = GrDeviceReadPixelsConvert;
        r.format = GR_FORMAT_ARGB_8888;
        r.width  = width;
        r.height = height;
        r.bits   = out.data();
        s.Add(DDI_CMD_READ_PIXELS, r);
        uint32_t answer = Run(s);
        if (result)
            *result = answer;
        return out;
    }
    // A texture of the fake core that the device may render into.
    void AddTexture(uint32_t id, uint32_t width, uint32_t height) {
        GrDdiFakeTexture& t = fake.textures[id];
        t.width             = width;
        t.height            = height;
        t.flags             = DDI_TEXTURE_RENDER_TARGET;
        t.format            = GR_FORMAT_ABGR_8888;
        t.texels.assign(1, std::vector<uint8_t>(size_t(width) * height * 4));
    }
    GlContext* Context() const { return GlDdiGetContext(0); }

    GrDdiFake fake;
};
