// A shader token stream's GLSL ES translation as a file for the reference
// compiler (support/Glslang.h), named after the shader and its stage.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
