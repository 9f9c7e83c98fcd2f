// "DX9S" chunks: the shader data a material file may carry (samplers, shader
// records of bytecode tokens with named constants, techniques of passes),
// written from a short text, and their malformed variants. The material
// writer wraps them into material files.
//
// Text, one record per line ('#' starts a comment; numbers in C notation,
// negative ones as 32-bit words; lists comma-separated without spaces):
//   sampler <layer> [<block word>...]
//   shader <token>... [: <name> <register word>]...
//   technique <name> <pixel version> <vertex version>
//   pass [rs=<words>] [samplers=<indices>] ps=<index> [vs=<index>]
//        [tex=<words>] [xform=<words>] [key=<word>] [flags=<word>]
// A pass belongs to the technique above it; vs defaults to the shader count
// (the vertex program is generated), xform to -1 for each tex word.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "content/ContentBytes.h"

// False with the reason for a line it cannot read.
bool ContentWriteDx9s(std::string_view text, ContentBytes* out, std::string* error);

// One plain sampler per texture, in texture order, as "sampler N" lines;
// *passList gets the pass's "0,1,..." that binds them to stages 0 up. A pass
// that names no samplers binds no texture.
std::string ContentDx9sSamplers(uint32_t textures, std::string* passList);

// A chunk with two samplers, a pixel and a vertex program with constants, and
// techniques h (2.0), m (1.1, two passes, the second with a generated vertex
// program) and l (1.1).
const char* ContentDx9sSampleText();

// Shaders of each model the GL ES back end translates, with techniques that
// use them: ps_1_1 (tex, modifiers, shift, co-issue, lrp), ps_1_4 (texld,
// texcrd, phase, cnd), ps_2_0 (2D and cube samplers, bias, sincos, cmp,
// pow) and vs_2_0 (attributes, mova with a relative bone matrix, rep, if
// on a boolean).
const char* ContentDx9sFixtureText();

// Faults that text cannot express, made on the sample chunk.
enum ContentDx9sFault : uint32_t {
    CONTENT_DX9S_OFFSET_BEFORE,    // the sampler table's offset points before the chunk
    CONTENT_DX9S_OFFSET_PAST_END,  // the shader table's offset points past its end
    CONTENT_DX9S_LONG_COUNT,       // a shader's token count runs past the end
    CONTENT_DX9S_UNTERMINATED,     // the last name loses its terminator
    CONTENT_DX9S_SIZE_PAST_DATA,   // the size field is larger than the bytes given
    CONTENT_DX9S_FAULTS,
};
void ContentWriteDx9sMalformed(ContentDx9sFault fault, ContentBytes* out);
