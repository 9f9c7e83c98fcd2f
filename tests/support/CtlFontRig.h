// The frame system on an interactive context of its own, with the default
// graphics device and font 0 of 16 units over the content set's DejaVu Sans
// (ASCII) and, when asked, the box face for the CJK punctuation and kana
// (0x3000 to 0x301F, 0x3041 to 0x30FF), for the controls' benchmarks and fuzz
// target, which run without the test framework. The context is current
// between construction and teardown.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFont/GrFont.h"
#include "content/ContentFontBox.h"
#include "content/ContentFontUi.h"

struct CtlFontRig {
    static constexpr uint32_t kFontHeight = 16;
    enum Faces { SANS, SANS_AND_BOX };

    PropContext* context = nullptr;
    HGrDevice    device  = nullptr;
    std::string  dir;

    explicit CtlFontRig(Faces faces = SANS) {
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
        std::vector<FrameFontRange> ranges{{0x21, 0x7F}};
        ContentBytes                bytes;
        ContentFontWriteSans(0x21, 0x7F, kFontHeight, &bytes);
        Save(bytes);
        if (faces == SANS_AND_BOX) {
            for (FrameFontRange r : {FrameFontRange{0x3000, 0x3020}, FrameFontRange{0x3041, 0x3100}}) {
                ContentFontWriteBoxRange(r.first, r.end, kFontHeight, &bytes);
                Save(bytes);
                ranges.push_back(r);
            }
        }
        std::vector<const char16_t*> names;
        for (const std::u16string& f : m_files)
            names.push_back(f.c_str());
        FrameFontRegister(0, 0, 0, 0, {kFontHeight, kFontHeight}, uint32_t(names.size()), names.data(),
                          ranges.data(), 0);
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
        for (const std::u16string& f : m_files)
            std::remove(std::string(f.begin(), f.end()).c_str());
        if (!dir.empty())
            rmdir(dir.c_str());
    }
    CtlFontRig(const CtlFontRig&)            = delete;
    CtlFontRig& operator=(const CtlFontRig&) = delete;

private:
    void Save(const ContentBytes& bytes) {
        const std::string path = dir + "/" + std::to_string(m_files.size()) + ".fnt";
        ContentSaveFile(path, bytes.data(), bytes.size());
        m_files.emplace_back(path.begin(), path.end());
    }
    std::vector<std::u16string> m_files;
};
