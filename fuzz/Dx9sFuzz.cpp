// Material shader data comes from material files: any bytes must be checked
// without reading outside them or reaching an assertion; a chunk that passes
// must give a technique for every quality level and device, and each pass's
// generated vertex program must either fit the device's registers or fail
// cleanly, whatever its coordinate-source words and key bits.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"
#include "support/Dx9NullDevice.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

uint32_t NoConstRegistry(const char*, uint32_t) {
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly sized, so that ASan sees any read past the chunk.
    std::vector<uint8_t> chunk(data, data + size);
    Dx9sData             parsed;
    if (!Dx9sParse(chunk.data(), uint32_t(chunk.size()), &parsed))
        return 0;
    const uint32_t versions[][2] = {{0, 0}, {0xFFFF0101, 0xFFFE0101}, {0xFFFF0300, 0xFFFE0300}};
    for (uint32_t level = 0; level < 4; ++level)
        for (const auto& v : versions) {
            uint32_t t = IDxShaderChooseTechnique(parsed, level, v[0], v[1], 1);
            Check(t == 0xFFFFFFFF || t < parsed.techniques.size());
        }
    const uint32_t formats[] = {0x2, 0x112, 0x8216, 0x40202};
    for (const Dx9sTechnique& tech : parsed.techniques)
        for (const Dx9sPass& pass : tech.passes) {
            Check(pass.texSources.size() <= 7 && pass.samplers.size() <= 7);
            for (uint32_t fvf : formats) {
                std::vector<uint32_t> tokens;
                DxConstMap            map;
                uint32_t              key = (pass.vertexKeyBits << 8) | (pass.flags & 0xBF);
                if (IDxShaderGenerate(&tokens, &map, key, fvf, uint32_t(pass.texSources.size()),
                                      pass.texSources.data(), 10)) {
                    Check(tokens.size() >= 2 && tokens.back() == 0x0000FFFF);
                    for (const DxConstPair& pair : map)
                        Check(pair.id == 53 || (pair.reg & 0xFFFF) + (pair.reg >> 16) <= 53);
                }
            }
        }

    // Pass building and drawing on every quality level.
    Dx9NullDevice device;
    Dx9Context context;
    context.device              = &device;
    context.adapter.pixelShaderVersion  = 0xFFFF0300;
    context.adapter.vertexShaderVersion = 0xFFFE0300;
    context.adapter.textureStages       = 8;
    context.fogEnabled          = 1;
    IDxShaderResetStates(&context);
    IDxShaderCacheSetConstRegistry(context.shaderCache, NoConstRegistry);
    context.shaderArray.SetCount(1);
    const uint32_t transforms[] = {3, 4};
    for (uint32_t level = 1; level < 4; ++level) {
        context.shaderQuality = level;
        context.shaderArray[0] = nullptr;
        CDxShader* shader = IDxShaderBinaryCreateFrom(&context, 0, parsed, {0x1000, 2, transforms});
        for (uint32_t p = 0; p < shader->GetPassCount(); ++p) {
            DxPassInfo info;
            Check(shader->ApplyPass(p, &info));
            uint32_t regs[DX_BUILTIN_CONSTS];
            IDxShaderBindVertexProgram(&context, 0, 0x800, p, 0x112, 2, 1, nullptr, 0, regs);
        }
        delete shader;
    }
    IDxShaderDestroyAll(&context);
    return 0;
}
