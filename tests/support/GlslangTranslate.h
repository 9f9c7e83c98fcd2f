// A shader token stream's GLSL ES translation as a file for the reference
// compiler (support/Glslang.h), named after the shader and its stage.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "support/Glslang.h"

// Constant i of names is the register word registers[i]; fvf places a vertex
// shader's inputs (0 for a pixel shader). The stage must be the one given.
inline void GlslangTranslate(const char* name, const std::vector<uint32_t>& tokens,
                             const std::vector<const char*>& names, const uint32_t* registers, uint32_t fvf,
                             GLenum stage, std::vector<GlslangFile>* out) {
    GlShaderGlslSource s;
    s.tokens     = tokens.data();
    s.tokenCount = uint32_t(tokens.size());
    s.constCount = uint32_t(names.size());
    s.names      = names.data();
    s.registers  = registers;
    s.fvf        = fvf;
    GlslangFile file;
    GLenum      type = 0;
    ASSERT_TRUE(IGlShaderGlslTranslate(s, &file.text, &type)) << name;
    ASSERT_EQ(type, stage) << name;
    file.name = std::string(name) + (stage == GL_FRAGMENT_SHADER ? ".frag" : ".vert");
    out->push_back(file);
}

// A built-in material file as the material reader takes it: its header, a
// record of `textures` textures, and a shader chunk of a pixel and a vertex
// program (vertex layout fvf), each translated for the reference compiler as
// <name>Pixel and <name>Vertex. The programs' tokens are left in *data.
inline void GlslangTranslateMaterial(const char* name, const uint8_t* file, uint32_t size, uint32_t textures,
                                     uint32_t fvf, Dx9sData* data, std::vector<GlslangFile>* out) {
    ASSERT_EQ(GrMatFileCheckHeader(file, size), nullptr) << name;
    GrMatRecord record;
    ASSERT_TRUE(GrMatFileReadRecord(file, size, &record)) << name;
    EXPECT_EQ(record.textureCount, textures) << name;
    uint32_t       body  = 0;
    const uint8_t* chunk = GrMatFileFindChunk(file, size, AMAT_CHUNK_DX9S, &body);
    ASSERT_TRUE(chunk) << name;
    ASSERT_TRUE(Dx9sParse(chunk, body + 8, data)) << name;
    ASSERT_EQ(data->shaders.size(), 2u) << name;
    for (uint32_t i = 0; i < 2; ++i) {
        const DxShaderData&      shader = data->shaders[i];
        std::vector<const char*> names;
        for (const std::string& n : shader.names)
            names.push_back(n.c_str());
        GlslangTranslate((std::string(name) + (i ? "Vertex" : "Pixel")).c_str(), shader.tokens, names,
                         shader.registers.data(), i ? fvf : 0u, i ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, out);
    }
}
