// The game controls' pixel fixture: the frame rig on llvmpipe (1280 x 720)
// with the content set's game art in the default archive under its file
// ids, every art region a flat colour of its own (ContentGameUiArtColour),
// and comparisons with stored reference pictures (tests/data/Client/Ui).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>

#include "Base/Rtl/File.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtInput.h"
#include "content/ContentGameUiArt.h"
#include "support/ArchiveFiles.h"
#include "support/CtlRig.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"

constexpr uint32_t kPxW = 1280, kPxH = 720;

inline std::string PxReference(const char* name) {
    return (SourceTreePath("tests/Client/Ui/Controls") / "../../../data/Client/Ui" / (std::string(name) + ".rgb.gz"))
        .string();
}

// A class over `base` that asks it for `flags`.
template <FrameProc base, uint32_t flags>
int32_t PxBased(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        auto* params       = reinterpret_cast<FrameClassCreateParams*>(w);
        *params->baseProc  = base;
        *params->baseFlags = flags;
    }
    return FrameDefProc(hdr, w, l);
}

// The mouse in pixels of the screen, y up.
inline void PxMouse(EvtId id, uint32_t button, float x, float y) {
    EvtOsMouseData d{button, 0, x / kPxW, y / kPxH, 0, 0};
    uint32_t       consumed = 0;
    EvtMsg         msg{0, id, sizeof(d), &consumed, nullptr};
    FrameRouteInput(msg, &d);
}

inline uint32_t Rgb(uint32_t argb) {
    return argb & 0xFFFFFF;
}

// Within 4 steps a channel: the texture and blending paths round a little,
// and neighbouring art files differ by 8 steps of red.
inline ::testing::AssertionResult IsColour(uint32_t got, uint32_t want) {
    for (uint32_t shift : {0u, 8u, 16u})
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 4)
            return ::testing::AssertionFailure() << std::hex << got << " is not " << Rgb(want);
    return ::testing::AssertionSuccess();
}
inline ::testing::AssertionResult IsArt(uint32_t got, FileId art, uint32_t region) {
    return IsColour(got, ContentGameUiArtColour(art, region)) << " (" << art << ":" << region << ")";
}

class UiCtlPixelRig : public ::testing::Test {
protected:
    void SetUp() override {
        PrefInit();
        m_rig = std::make_unique<CtlRig>(kPxW, kPxH);
        ASSERT_TRUE(m_rig->Ready());
        m_archive = ArchiveOpenDefault(m_rig->folder.PathW("Kv.dat"), m_rig->context->prop);
        uint32_t                   count = 0;
        const ContentGameUiArtRow* rows  = ContentGameUiArtRows(&count);
        for (uint32_t i = 0; i < count; ++i) {
            ContentRng   rng(1);
            ContentBytes bytes;
            ContentWriteGameUiArt(rng, rows[i].fileId, &bytes);
            HFile file = FileOpenId(rows[i].fileId, FILE_OPEN_WRITE, nullptr);
            ASSERT_TRUE(file);
            FileWrite(file, bytes.data(), uint32_t(bytes.size()));
            HandleClose(HandleRecOf(file));
        }
    }
    void TearDown() override {
        m_rig.reset();
        if (m_archive)
            ArchiveCloseDefault(m_archive, nullptr);
        PrefShutdownForTest();
    }

    FrameId Make(FrameProc proc, float x, float y, float w, float h, uint32_t style = 0, uintptr_t create = 0) {
        const FrameId f = FrameCreate(0, style, ++m_code, proc, create, nullptr);
        FrameSetRect(f, {x, y}, {w, h});
        FrameLayoutPass();
        return f;
    }
    // The pixel at (x, y) from the bottom left; 0xFF000000 off the frame.
    uint32_t At(const std::vector<uint32_t>& frame, float x, float y) const {
        if (frame.size() != size_t(kPxW) * kPxH || x < 0 || y < 0 || x >= kPxW || y >= kPxH) {
            ADD_FAILURE() << "no pixel at " << x << "," << y << " of " << frame.size();
            return 0xFF000000;
        }
        return Rgb(m_rig->At(frame, uint32_t(x), uint32_t(y)));
    }
    // Pixels of the frame's rectangle in that colour (RGB).
    uint32_t CountIn(const std::vector<uint32_t>& frame, FrameId f, uint32_t rgb) const {
        const FrameRect r = FrameGetOuterRect(f);
        uint32_t        n = 0;
        for (uint32_t y = uint32_t(r.bottom); y < uint32_t(r.top); ++y)
            for (uint32_t x = uint32_t(r.left); x < uint32_t(r.right); ++x)
                n += At(frame, float(x), float(y)) == rgb;
        return n;
    }
    // Pixels of the frame's rectangle showing that art region.
    uint32_t CountArt(const std::vector<uint32_t>& frame, FrameId f, FileId art, uint32_t region) const {
        const FrameRect r = FrameGetOuterRect(f);
        uint32_t        n = 0;
        for (uint32_t y = uint32_t(r.bottom); y < uint32_t(r.top); ++y)
            for (uint32_t x = uint32_t(r.left); x < uint32_t(r.right); ++x)
                n += bool(IsArt(At(frame, float(x), float(y)), art, region));
        return n;
    }
    // Compared with the case's reference; and beyond the limits from `other`'s.
    void Compare(const char* name, const std::vector<uint32_t>& frame, const char* other = nullptr) {
        const std::vector<uint8_t> rgb = PixelRgb(frame);
        ASSERT_TRUE(PixelWriteReferenceIfAsked(PxReference(name), rgb));
        const std::vector<uint8_t> ref = PixelReadReference(PxReference(name), rgb.size());
        ASSERT_FALSE(ref.empty()) << PxReference(name);
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_TRUE(d.Within()) << name << ": mean " << d.mean << ", largest " << d.largest;
        if (!other)
            return;
        const std::vector<uint8_t> wrong = PixelReadReference(PxReference(other), rgb.size());
        ASSERT_FALSE(wrong.empty()) << PxReference(other);
        EXPECT_FALSE(PixelCompare(rgb, wrong).Within()) << name << " passes as " << other;
    }

    std::unique_ptr<CtlRig> m_rig;
    HArchive                m_archive = nullptr;
    uint32_t                m_code    = 0;
};

