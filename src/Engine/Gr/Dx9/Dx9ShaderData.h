// A shader program as material data carries it: bytecode tokens and the named
// constants it reads, each with its register word (first register in the low
// 16 bits, count in the high 16). Shared by the shader cache, the material
// shader binaries and the vertex program generator.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t DX9_PIXEL_SHADER_VERSION_MIN = 0xFFFF0000;
constexpr uint32_t DX9_END_TOKEN                = 0x0000FFFF;

struct DxShaderData {
    std::vector<uint32_t>    tokens;  // version token first, end token last
    std::vector<uint32_t>    registers;
    std::vector<std::string> names;  // one per register word

    bool IsPixelShader() const { return !tokens.empty() && tokens[0] >= DX9_PIXEL_SHADER_VERSION_MIN; }
};
