/*
 * Supplies the GLSL text that fragment shaders share and compiles shader source into GL shaders.
 * The state block declares the uniforms that the endings read, so a shader using an ending has to
 * include the block, declare fragColor, and declare v_fog when fog is among the parts. Token
 * programs are first translated to GLSL and then take the same compile path as ready-made text. A
 * failure at either step comes back as 0.
 */
#include "Engine/Gr/Gles3/GlShaderGlsl.h"

#include <array>
#include <string>

#include "Base/Rtl/Log.h"

namespace {

// The std140 layout fixes the byte offsets: textureFactor 0, fogColor 16, samplerBiases 32,
// bumpEnvMat 64, discardSettings 192, 208 bytes in all. Buffer data that fills the block must keep
// to these when a member is added or moved.
const char kFragmentStateBlock[] =
    "layout (std140) uniform GlFragmentRenderState {\n"
    "    vec4  textureFactor;\n"
    "    vec4  fogColor;\n"
    "    vec4  samplerBiases[2];\n"
    "    vec4  bumpEnvMat[8];\n"
    "    vec4  discardSettings;\n"
    "} gr_fragmentRenderState;\n"
    "uniform highp sampler2DShadow s_fragmentDepth;\n";

// The alpha test compares in 8-bit steps, as the reference arrives, so that
// equality and the steps either side of the reference hold on every driver.
const char kAlphaTest[] =
    "    // Handle alpha testing\n"
    "    if (gr_fragmentRenderState.discardSettings.x != 0.0) {\n"
    "       float alpha = floor(clamp(fragColor.a, 0.0, 1.0) * 255.0 + 0.5);\n"
    "       float alphaRef = floor(gr_fragmentRenderState.discardSettings.y * 255.0 + 0.5);\n"
    "       int alphaFunc = int(gr_fragmentRenderState.discardSettings.w);\n"
    "       bool alphaPass = alphaFunc == 1 ? false\n"
    "           : alphaFunc == 2 ? alpha < alphaRef\n"
    "           : alphaFunc == 3 ? alpha == alphaRef\n"
    "           : alphaFunc == 4 ? alpha <= alphaRef\n"
    "           : alphaFunc == 5 ? alpha > alphaRef\n"
    "           : alphaFunc == 6 ? alpha != alphaRef\n"
    "           : alphaFunc == 8 ? true\n"
    "           : alpha >= alphaRef;\n"
    "       if (!alphaPass) {\n"
    "            discard;\n"
    "       }\n"
    "    }\n";
// The lookup position is the window pixel divided by the depth texture's size, so the two must
// line up pixel for pixel. Only a result of exactly 0.0 discards; a partly passing filtered
// comparison keeps the fragment.
const char kDepthCompare[] =
    "    // Handle fragment depth testing\n"
    "    if (gr_fragmentRenderState.discardSettings.z != 0.0) {\n"
    "        vec2 depthUV = gl_FragCoord.xy / vec2(textureSize(s_fragmentDepth, 0));"
    "        float fragmentCompare = texture(s_fragmentDepth, vec3(depthUV, gl_FragCoord.z));\n"
    "        if (fragmentCompare == 0.0) {\n"
    "            discard;\n"
    "        }\n"
    "    }\n";
// A negative red component in the fog colour turns fog off. A v_fog.x of 1 leaves the colour
// alone, 0 gives pure fog colour, and alpha is not touched.
const char kFog[] =
    "    // Handle fog shading\n"
    "    if (gr_fragmentRenderState.fogColor.r >= 0.0) {\n"
    "       fragColor.rgb = mix(gr_fragmentRenderState.fogColor.rgb, fragColor.rgb, clamp(v_fog.x, 0.0, 1.0));\n"
    "    }\n";

}  // namespace

const char* IGlShaderGlslGetFragmentStateBlock() {
    return kFragmentStateBlock;
}

const char* IGlShaderGlslGetFragmentEpilogue(uint32_t parts) {
    // Each part keeps its own check of the state: a variant with a part whose
    // state is off draws as one without it.
    static const std::array<std::string, GL_EPILOGUE_ALL + 1> kEndings = [] {
        // One string is built for each combination on the first call. The table is static, so the
        // returned pointers stay valid for the rest of the program.
        std::array<std::string, GL_EPILOGUE_ALL + 1> endings;
        for (uint32_t p = 0; p <= GL_EPILOGUE_ALL; ++p) {
            // The order of these checks is the order in the shader: both discards come before fog
            // is mixed in.
            if (p & GL_EPILOGUE_ALPHA_TEST)
                endings[p] += kAlphaTest;
            if (p & GL_EPILOGUE_DEPTH)
                endings[p] += kDepthCompare;
            if (p & GL_EPILOGUE_FOG)
                endings[p] += kFog;
        }
        return endings;
    }();
    // Masking drops unknown bits and keeps the index inside the table.
    return kEndings[parts & GL_EPILOGUE_ALL].c_str();
}

// Needs a current GL context. The caller owns the returned shader and has to delete it.
uint32_t IGlShaderGlslCompile(GLenum type, uint32_t length, const char* text) {
    GLuint shader = g_gl.glCreateShader(type);
    if (!shader)
        return 0;
    const GLchar* source = text;
    GLint         bytes  = GLint(length);
    // GL copies the source during this call, so the text may be freed once the function returns.
    g_gl.glShaderSource(shader, 1, &source, &bytes);
    g_gl.glCompileShader(shader);
    GLint status = 0;
    g_gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (!status) {
        // A refused shader object still exists in GL and is deleted here, since the caller only
        // receives 0.
        g_gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

uint32_t IGlShaderGlslCreate(const GlShaderGlslSource& source) {
    std::string text;
    GLenum      type = 0;
    if (!IGlShaderGlslTranslate(source, &text, &type))
        return 0;
    // The shader type is an output of the translation, not something the caller passes.
    return IGlShaderGlslCompile(type, uint32_t(text.size() + 1), text.c_str());
}

// Packs loose arguments into a source record for the overload above. The record lasts only for
// this call, as does the need for the arrays it points to.
uint32_t IGlShaderGlslCreate(const uint32_t* tokens, uint32_t tokenCount, uint32_t constCount,
                             const char* const* names, const uint32_t* registers, uint32_t fvf,
                             uint32_t flipMask, uint32_t projMask) {
    GlShaderGlslSource source;
    source.tokens     = tokens;
    source.tokenCount = tokenCount;
    source.constCount = constCount;
    source.names      = names;
    source.registers  = registers;
    source.fvf        = fvf;
    source.flipMask   = flipMask;
    source.projMask   = projMask;
    return IGlShaderGlslCreate(source);
}
