// A Direct3D 9 back-end device on the recording platform, driven by
// hand-built streams against the fake graphics core: the binding loads the
// recorder's platform, the render window is SDL's offscreen one, and the
// device is device index 0 of a window of the given size at (10, 20). The
// frame-rate cap reads the recorder's clock. Everything goes when the rig does.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "support/Dx9Recorder.h"
#include "support/GrDdiFake.h"
#include "support/GrDdiStream.h"

class Dx9Rig {
public:
    explicit Dx9Rig(uint32_t width = 640, uint32_t height = 480) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        GrDdiFakeDevice& d = fake.devices[0];
        d.name             = "KvTest";
        d.SetMetric(GR_METRIC_WINDOW_X, 10);
        d.SetMetric(GR_METRIC_WINDOW_Y, 20);
        d.SetMetric(GR_METRIC_WIDTH, width);
        d.SetMetric(GR_METRIC_HEIGHT, height);
        IDxBindSetPlatform(rec.Platform());
        rec.UseClock();
        IDxDrawSetBoneSource(GrDdiFake::BoneMatrices3x4);
    }
    ~Dx9Rig() {
        if (Dx9DdiGetContext(0)) {
            GrDdiStream s;
            s.Add(DDI_CMD_DESTROY_CONTEXT, DdiCmdEmpty{});
            Run(s);
        }
        IDxDeviceSetClock(nullptr);
        IDxBindSetPlatform(nullptr);
        IDxDrawSetBoneSource(nullptr);
    }
    Dx9Rig(const Dx9Rig&)            = delete;
    Dx9Rig& operator=(const Dx9Rig&) = delete;

    uint32_t Run(const GrDdiStream& s) { return Dx9DdiProc(0, s.Bytes(), s.Data()); }
    // One record of the type's own size.
    template <class T>
    uint32_t Send(uint32_t type, const T& fields = T{}) {
        GrDdiStream s;
        s.Add(type, fields);
        return Run(s);
    }

    uint32_t Create(uint32_t adapter = 0) {
        DdiCmdCreateContext c{};
        c.adapter   = adapter;
        c.callbacks = &fake.Callbacks();
        return Send(DDI_CMD_CREATE_CONTEXT, c);
    }
    uint32_t Apply(uint32_t bits = GR_DIRTY_MODE_CHANGE) {
        DdiCmdApplyState a{};
        a.bits = bits;
        return Send(DDI_CMD_APPLY_STATE, a);
    }
    // Created and with its device.
    bool Start() { return Create() == DDI_OK && Apply() == DDI_OK; }
    uint32_t Clear(uint32_t argb = 0xFF000000, uint32_t flags = DDI_CLEAR_COLOR) {
        DdiCmdClear c{};
        c.flags = flags;
        c.color = argb;
        return Send(DDI_CMD_CLEAR, c);
    }
    uint32_t EndFrame(uint32_t skipPresent = 0) {
        DdiCmdEndFrame e{};
        e.skipPresent = skipPresent;
        return Send(DDI_CMD_END_FRAME, e);
    }
    Dx9Context* Context() const { return Dx9DdiGetContext(0); }

    GrDdiFake   fake;
    Dx9Recorder rec;
};
