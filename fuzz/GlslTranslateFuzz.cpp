// Shader records of material files translated into GLSL: any tokens, names
// and register words must translate or fail cleanly, without reading past
// the record's tokens or reaching an assertion; a translation that succeeds
// is a whole program of the shader's kind.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> chunk(data, data + size);
    Dx9sData             parsed;
    if (!Dx9sParse(chunk.data(), uint32_t(chunk.size()), &parsed))
        return 0;
    for (const DxShaderData& shader : parsed.shaders) {
        std::vector<const char*> names;
        for (const std::string& n : shader.names)
            names.push_back(n.c_str());
        // Vertex formats with and without the tangent frame; stages flipped and projected.
        const uint32_t variants[][2] = {{0x10F, 0}, {0x349, 0xFF}};
        for (const auto& v : variants) {
            GlShaderGlslSource s;
            s.tokens     = shader.tokens.data();
            s.tokenCount = uint32_t(shader.tokens.size());
            s.constCount = uint32_t(names.size());
            s.names      = names.data();
            s.registers  = shader.registers.data();
            s.fvf        = shader.IsPixelShader() ? 0 : v[0];
            s.flipMask   = shader.IsPixelShader() ? v[1] : 0;
            s.projMask   = s.flipMask;
            std::string text;
            GLenum      type = 0;
            if (!IGlShaderGlslTranslate(s, &text, &type))
                continue;
            Check(type == (shader.IsPixelShader() ? GLenum(GL_FRAGMENT_SHADER) : GLenum(GL_VERTEX_SHADER)));
            Check(text.rfind("#version 300 es", 0) == 0 && text.size() >= 2 &&
                  text.compare(text.size() - 2, 2, "}\n") == 0);
        }
    }
    return 0;
}
