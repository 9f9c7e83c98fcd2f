// An expanded skeleton chunk (4001) read into a skeleton record: the bone
// stack, key times and every index into another block are checked. Layout:
// byte sound path count, byte spawn model count, byte animation set count,
// the chunk.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Model/ModelLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    ModelSkelRecord* s = ModelSkelRecordCreate(u"fuzz.mdl");
    s->m_soundPaths.Adopt(std::vector<std::u16string>(data[0], u"s.wav"));
    s->m_spawnModels.Adopt(std::vector<std::u16string>(data[1], u"m.mdl"));
    s->m_animFiles.Adopt(std::vector<std::u16string>(data[2], u"a.mdl"));
    std::vector<uint8_t> chunk(data + 3, data + size);
    ModelLoadSkeleton(s, chunk.data(), uint32_t(chunk.size()));
    delete s;
    return 0;
}
