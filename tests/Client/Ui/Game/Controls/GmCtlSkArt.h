// The skill image's art in the pixel rig's archive: the content set's frame
// atlas and overlays, and plain skill icons of two colours.
#pragma once
#include <gtest/gtest.h>

#include "Base/Rtl/File.h"
#include "content/ContentSkillImageArt.h"
#include "content/ContentTexture.h"

inline void GmCtlSkArtWrite(FileId id, const ContentBytes& bytes) {
    HFile file = FileOpenId(id, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(HandleRecOf(file));
}

inline void GmCtlSkArtWriteSet() {
    uint32_t                       count = 0;
    const ContentSkillImageArtRow* rows  = ContentSkillImageArtRows(&count);
    for (uint32_t i = 0; i < count; ++i) {
        ContentRng   rng(1);
        ContentBytes bytes;
        ContentWriteSkillImageArt(rng, rows[i].fileId, &bytes);
        GmCtlSkArtWrite(rows[i].fileId, bytes);
    }
}

// A 64 x 64 icon: its outer 4 texels `edge`, inside `inner`.
inline void GmCtlSkArtIcon(FileId id, uint32_t inner, uint32_t edge) {
    ContentBytes bytes;
    ContentWriteAtexTexels(64, 64, [&](uint32_t x, uint32_t y) {
        return (x < 4 || y < 4 || x >= 60 || y >= 60) ? edge : inner;
    }, &bytes);
    GmCtlSkArtWrite(id, bytes);
}
