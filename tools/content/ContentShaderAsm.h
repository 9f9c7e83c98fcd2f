// Shader-model-1 token streams from assembly text, for the shader data that
// material files and built-in programs carry. One instruction per line:
//   ps_1_1 | vs_1_1                  the version token (first line)
//   def c<n>, <f>, <f>, <f>, <f>
//   [+]<op>[_x2|_x4|_d2][_sat] <dst>[, <src>...]
// dst: r<n>, v<n>, c<n>, t<n> with an optional mask (.rgb, .a, .xyz, ...);
// src: an optional "-" or "1-", the register, an optional _bias, _bx2 or _x2
// and an optional swizzle (one component replicated, or four). A leading "+"
// issues the instruction together with the one before it. ';' starts a comment.
// Operations: nop mov add sub mad mul rcp rsq dp3 dp4 min max slt sge lrp frc
// tex cnd cmp.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// False with the reason and the line for text it cannot read.
bool ContentAssembleShader(std::string_view text, std::vector<uint32_t>* tokens, std::string* error);
