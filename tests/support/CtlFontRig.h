// The frame system on an interactive context of its own, with the default
// graphics device and font 0 of 16 units over the content set's DejaVu Sans
// (ASCII), for the controls' benchmark and fuzz target, which run without the
// test framework. The context is current between construction and teardown.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFont/GrFont.h"
#include "content/ContentFontUi.h"

struct CtlFontRig {
    PropContext* context = nullptr;
    HGrDevice    device  = nullptr;
    std::string  dir;
    CtlFontRig() {
        // The font module's statics are made first, so that they outlive a
        // rig that is torn down at exit (and lets go of the last font then).
        GrFontGetModuleState();
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        device      = GrDeviceCreate(0, 0, nullptr);
        if (!device) {
            std::fputs("CtlFontRig: no graphics device\n", stderr);
            std::abort();
        }
        char temp[] = "/tmp/kv-ctlfont-XXXXXX";
        if (!mkdtemp(temp))
            return;
        dir = temp;
        ContentBytes bytes;
        ContentFontWriteSans(0x21, 0x7F, 16, &bytes);
        ContentSaveFile(dir + "/a.fnt", bytes.data(), bytes.size());
        const std::string    path(dir + "/a.fnt");
        const std::u16string a(path.begin(), path.end());
        const char16_t*      names[]  = {a.c_str()};
        const FrameFontRange ranges[] = {{0x21, 0x7F}};
        FrameFontRegister(0, 0, 0, 0, {16, 16}, 1, names, ranges, 0);
        FrameSetScreenSize(1280, 720, 1.0f);
    }
    ~CtlFontRig() {
        PropContextSet(context);
        FrameFontReset();
        FrameReleaseFreedIds();
        FrameMsgReset();
        if (device)
            GrDeviceClose(device);
        PropContextSet(nullptr);
        PropContextDestroy(context);
        if (!dir.empty()) {
            std::remove((dir + "/a.fnt").c_str());
            rmdir(dir.c_str());
        }
    }
    CtlFontRig(const CtlFontRig&)            = delete;
    CtlFontRig& operator=(const CtlFontRig&) = delete;
};
