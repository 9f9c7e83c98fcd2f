// The control rig (CtlRig) with the content set's game art (ContentGameUiArt:
// its art rows, the bars' fill textures and the pictures shown whole) in the
// default archive under their file ids, for tests that read on screen which
// art is drawn.
#pragma once
#include <gtest/gtest.h>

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

    std::unique_ptr<CtlRig> rig;

private:
    HArchive m_archive = nullptr;
};
