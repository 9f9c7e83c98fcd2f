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
