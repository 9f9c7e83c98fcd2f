// Files written into the default archive under an id, as a download stores
// them, for the composite tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "Base/Rtl/File.h"
#include "Engine/Model/ModelFile.h"
#include "content/ContentModelExpanded.h"

inline void CpsStoreStream(uint32_t id, uint8_t stream, const ContentBytes& bytes) {
    HFile file = FileOpenIdInArchive(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file) << id;
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(HandleRecOf(file));
}

// A model file as the loader finds it: its expanded stream and its bytes.
inline void CpsStoreModel(uint32_t id, const ContentExpFile& file) {
    ContentBytes bytes;
    ContentExpWrite(file, &bytes);
    CpsStoreStream(id, MODEL_STREAM_EXPANDED, bytes);
    CpsStoreStream(id, 0, bytes);
}

// A composite skeleton (block flag 0x1) of four bones in a chain, without
// sequences: the player part tests' fixture.
inline ContentExpFile CpsCompositeSkeleton() {
    ContentExpFile skeleton;
    skeleton.hasGeometry = false;
    ContentExpSkeleton& s = skeleton.skeleton;
    s.flags               = 0x1;
    s.bones.clear();
    for (uint32_t b = 0; b < 4; ++b) {
        ContentExpBone bone;
        bone.pivot = {float(b) * 6, float(b) * 4, 0};
        bone.flags = b == 0 ? 0 : b == 3 ? 2 : b;
        s.bones.push_back(bone);
    }
    s.boneChunkFlags = 2;
    return skeleton;
}
