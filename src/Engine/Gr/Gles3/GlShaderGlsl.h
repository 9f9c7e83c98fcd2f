// Shader bytecode (shader models 1.x to 3.0, the tokens of material shader
// binaries and of generated vertex programs) translated into GLSL ES 3.00
// text and compiled. The tokens come from material files: anything the
// translator cannot express fails the translation (one log line) so that
// the shader cache falls back, and nothing is read past the token count.
#pragma once
#include <cstdint>
#include <string>

#include "Engine/Gr/Gles3/GlBind.h"

// The parts of the text that ends every fragment shader, each needed only
// while its render state is on: a program drawn with a state off gets a
// variant without that part (see IGlShaderEpilogueParts).
constexpr uint32_t GL_EPILOGUE_ALPHA_TEST = 0x1;
constexpr uint32_t GL_EPILOGUE_DEPTH      = 0x2;  // the comparison with the scene's depth texture
constexpr uint32_t GL_EPILOGUE_FOG        = 0x4;
constexpr uint32_t GL_EPILOGUE_ALL        = 0x7;

// One shader to translate. For a vertex shader `fvf` places the vertex
// attributes (the GrFvf word of its vertices) and the masks are 0; for a
// pixel shader `fvf` is 0.
struct GlShaderGlslSource {
    const uint32_t*    tokens     = nullptr;  // version token first, end token 0x0000FFFF last
    uint32_t           tokenCount = 0;
    uint32_t           constCount = 0;        // the named constant table, may be empty
    const char* const* names      = nullptr;  // constCount names
    const uint32_t*    registers  = nullptr;  // first register | register count << 16
    uint32_t           fvf        = 0;
    uint32_t           flipMask   = 0;  // bit i: stage i reads its texture with V flipped
    uint32_t           projMask   = 0;  // bit i: stage i's coordinates are projected (ps 1.0-1.3)
    uint32_t           epilogue   = GL_EPILOGUE_ALL;  // pixel shaders: the ending's parts
};

// Translates and compiles (GL_FRAGMENT_SHADER for pixel shaders, else
// GL_VERTEX_SHADER): the GL shader name, or 0 when the translation or the
// compilation fails.
uint32_t IGlShaderGlslCreate(const uint32_t* tokens, uint32_t tokenCount, uint32_t constCount,
                             const char* const* names, const uint32_t* registers, uint32_t fvf,
                             uint32_t flipMask, uint32_t projMask);
uint32_t IGlShaderGlslCreate(const GlShaderGlslSource& source);

// The translation alone: true with the program text and its GL shader type;
// false (logged) for tokens it cannot translate.
bool IGlShaderGlslTranslate(const GlShaderGlslSource& source, std::string* text, GLenum* type);

// Compiles a finished text; `length` counts the text's terminating zero.
// The GL shader name, or 0 when the compilation fails.
uint32_t IGlShaderGlslCompile(GLenum type, uint32_t length, const char* text);

// The uniform block every fragment shader reads (std140, buffer binding 0)
// with the depth sampler, and the text that ends every fragment shader:
// alpha test, depth comparison, fog, or those of them in `parts`.
//
// discardSettings: x alpha test on (non-zero), y alpha reference / 255,
// z depth comparison on (non-zero), w the alpha comparison as a D3DCMP
// number (1 never ... 8 always; 0 reads as 7, greater or equal). Alpha and
// reference are compared in 8-bit steps.
const char* IGlShaderGlslGetFragmentStateBlock();
const char* IGlShaderGlslGetFragmentEpilogue(uint32_t parts = GL_EPILOGUE_ALL);
