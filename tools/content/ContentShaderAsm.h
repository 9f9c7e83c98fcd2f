// Shader token streams (models 1 and 2) from assembly text, for the shader
// data that material files and built-in programs carry. One instruction per line:
//   ps_1_1 | vs_1_1 | ps_2_0 | vs_2_0  the version token (first line)
//   def c<n>, <f>, <f>, <f>, <f>
//   dcl[_<usage><index>|_2d|_cube|_volume] <register>[.<mask>]   (model 2)
//   [+]<op>[_x2|_x4|_d2][_sat|_pp] <dst>[, <src>...]
// Registers: r, v, c, t, a, s (samplers), oC (colour outputs), oT, oD and oPos.
// dst takes an optional mask (.rgb, .a, .xyz, ...); src an optional "-" or
// "1-", the register, an optional _bias, _bx2 or _x2 and an optional swizzle
// (one component replicated, or four). A leading "+" issues the instruction
// together with the one before it. ';' starts a comment. From model 2 on each
// instruction token carries its length.
// Operations: nop mov add sub mad mul rcp rsq dp3 dp4 min max slt sge lrp frc
// tex texkill cnd cmp, texld (1.4: dst, coordinates; 2.0: dst, coordinates,
// sampler), and from model 2 abs nrm pow dp2add sincos.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// False with the reason and the line for text it cannot read.
bool ContentAssembleShader(std::string_view text, std::vector<uint32_t>* tokens, std::string* error);

// For shaders written into the program: text that does not assemble is a
// fault of the writer, so the tool stops with the reason.
std::vector<uint32_t> ContentAssembleBuiltin(std::string_view text);
// Bytes as the body of a C++ array definition: "const <type> <name>[] = {...};".
std::string ContentCArray(const char* type, const char* name, const uint8_t* bytes, size_t size);
// Tokens as " 0x..." words, for a "shader" line of a DX9S text.
std::string ContentTokenText(const std::vector<uint32_t>& tokens);
// Tokens' little-endian bytes as a C++ uint8_t array definition.
std::string ContentTokenArray(const char* name, const std::vector<uint32_t>& tokens);
