// The reference compiler for GLSL ES: glslangValidator (glslang-tools) run
// once over a set of shader texts, each in its own file of a temporary
// folder, its stage given by the file's extension.
#pragma once
#include <string>
#include <vector>

struct GlslangFile {
    std::string name;  // "stage3.frag", "program.vert": the extension names the stage
    std::string text;
};

// Empty when glslangValidator accepts every file, else its report.
std::string GlslangCheck(const std::vector<GlslangFile>& files);
