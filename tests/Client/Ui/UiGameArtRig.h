// The control rig (CtlRig) with the content set's game art (ContentGameUiArt:
// its art rows, the bars' fill textures and the pictures shown whole) in the
// default archive under their file ids, for tests that read on screen which
// art is drawn.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "Base/Rtl/File.h"
#include "content/ContentGameUiArt.h"
#include "support/ArchiveFiles.h"
#include "support/CtlRig.h"

// The game art's files written into the default archive.
inline void UiGameArtWriteFiles() {
    uint32_t                       count = 0, fills = 0;
    const ContentGameUiArtRow*     rows  = ContentGameUiArtRows(&count);
    const ContentGameUiArtFillRow* fill  = ContentGameUiArtFillRows(&fills);
    std::vector<uint32_t>          ids;
    for (uint32_t i = 0; i < count; ++i)
        ids.push_back(rows[i].fileId);
    for (uint32_t i = 0; i < fills; ++i)
        ids.push_back(fill[i].fileId);
    const ContentGameUiArtPictureRow* pictures = ContentGameUiArtPictureRows(&count);
    for (uint32_t i = 0; i < count; ++i)
        ids.push_back(pictures[i].fileId);
    for (uint32_t id : ids) {
        ContentRng   rng(1);
        ContentBytes bytes;
        ContentWriteGameUiArt(rng, id, &bytes);
        HFile file = FileOpenId(id, FILE_OPEN_WRITE, nullptr);
        EXPECT_TRUE(file) << id;
        if (!file)
            continue;
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(HandleRecOf(file));
    }
}

class UiGameArtRig {
public:
    UiGameArtRig(uint32_t width, uint32_t height) : rig(std::make_unique<CtlRig>(width, height)) {
        if (!rig->Ready())
            return;
        m_archive = ArchiveOpenDefault(rig->folder.PathW("Kv.dat"), rig->context->prop);
        UiGameArtWriteFiles();
    }
    ~UiGameArtRig() {
        rig.reset();
        if (m_archive)
            ArchiveCloseDefault(m_archive, nullptr);
    }
    bool Ready() const { return rig->Ready() && m_archive; }
    // A frame over the whole screen, drawing nothing, for the controls under test.
    FrameId Parent(uint32_t code = 77) const {
        const FrameId parent = FrameCreate(0, 0, code, FrameDefProc, 0, nullptr);
        FrameSetRect(parent, {0, 0}, FrameGetRootSize());
        return parent;
    }

    std::unique_ptr<CtlRig> rig;

private:
    HArchive m_archive = nullptr;
};

// A drawn pixel near the art's colour in red, green and blue (block
// compression and blending move them a little).
inline bool UiGameArtNear(uint32_t got, uint32_t want, int tolerance = 8) {
    for (uint32_t s : {0u, 8u, 16u})
        if (std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF)) > tolerance)
            return false;
    return true;
}
