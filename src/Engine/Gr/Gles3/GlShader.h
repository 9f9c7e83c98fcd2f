// Material shaders and render states of the GL ES back end.
//
// Materials describe their passes in the Direct3D 9 state vocabulary, as
// complete blocks (see Dx9Shader.h). Render and sampler states become GL
// calls and sampler objects through a cache that sends only what changed;
// the states GL ES has no fixed function for (alpha test, fog colour,
// texture factor, mip bias) go to the uniform block every fragment shader
// reads. Texture-stage states choose a generated fragment shader instead.
//
// The material shader objects (stage shaders and shader binaries) share the
// CGlShader base: it keeps one linked program per pair of fragment and vertex
// shader, with its sampler and uniform-block bindings made once.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"
#include "Engine/Gr/Gles3/GlContext.h"

// One linked pair of shaders and the uniform values last sent to it.
struct IGlProgram {
    GLuint fragmentShader = 0;
    GLuint vertexShader   = 0;
    GLuint program        = 0;
    // Values last sent, by uniform location (below 256): material constants
    // and built-in uniforms apart, since they compare differently.
    float  uniformCache[256][4] = {};
    float  builtinCache[256][4] = {};
    // Looked up once per program: the built-in uniforms (the vertex map's
    // register counts as far as the program holds them, 1 for a uniform
    // only the fragment shader reads) and
    // the material constants' locations by constant id (-2: not looked up).
    bool               slotsReady = false;
    GlUniformSlot      slots[DX_BUILTIN_CONSTS] = {};
    std::vector<GLint> constLocations;
};

// The material shader object of one shader id.
class CGlShader {
public:
    CGlShader(GlContext* context, uint32_t shaderId);
    virtual ~CGlShader();
    CGlShader(const CGlShader&)            = delete;
    CGlShader& operator=(const CGlShader&) = delete;

    // Applies the pass's states and selects its fragment shader; false when
    // the pass does not exist.
    virtual bool     ApplyPass(uint32_t pass, DxPassInfo* info) = 0;
    virtual uint32_t GetPassCount()                             = 0;
    // Pixel shader data id (-1: stage shader) and the samplers the pass binds.
    virtual void GetPassPixelInfo(uint32_t pass, uint32_t* pixelShaderId,
                                  uint32_t* samplerCount) = 0;
    // Vertex shader data id (-1: generated), vertex key bits, coordinate sources.
    virtual void GetPassVertexInfo(uint32_t pass, uint32_t* vertexShaderId, uint32_t* keyBits,
                                   uint32_t* texGenCount, const uint32_t** texGen) = 0;
    virtual bool IsValid()                                                       = 0;

    // The program of the selected pass's fragment and vertex shaders, linked
    // and bound on first use.
    IGlProgram* GetProgram(uint32_t pass);
    uint32_t    ProgramCount() const { return uint32_t(m_programs.size()); }

protected:
    GlContext* m_context;
    uint32_t   m_shaderId;

private:
    std::unordered_map<uint64_t, IGlProgram*> m_programs;
};

// Raw defaults (NODEF where a state has none) and the fatal getters.
uint32_t IGlShaderGetRenderStateDefault(uint32_t state);
uint32_t IGlShaderGetSamplerStateDefault(uint32_t state);
uint32_t IGlShaderGetStageStateDefault(uint32_t stage, uint32_t state);
// The current value: cached when set or pinned, else the default (NODEF when none).
uint32_t IGlShaderGetRenderState(const GlContext* context, uint32_t state);

// Built-in constant names: null for an id of 54 and above; 54 for any other name.
const char* IGlShaderUniformName(uint32_t id);
uint32_t    IGlShaderUniformId(const char* name);

void IGlShaderSetRenderState(GlContext* context, uint32_t state, uint32_t value);
void IGlShaderApplyRenderStates(GlContext* context, uint32_t count, const uint32_t* block);
void IGlShaderApplySamplerStates(GlContext* context, uint32_t stage, uint32_t count,
                                 const uint32_t* block);
// Sends the uniform block when it changed since it was last sent.
void IGlShaderUploadBlock(GlContext* context);
// GL and the cache to defaults: after a new surface and when shaders are rebuilt.
void IGlShaderResetStates(GlContext* context);

// The object of a shader id, made on first use: a shader binary when the
// material carries one that gives passes, else a stage shader.
CGlShader* IGlShaderGet(GlContext* context, uint32_t shaderId);
void       IGlShaderDestroy(GlContext* context, uint32_t shaderId);
// Every object, the shader cache, the samplers and the uniform buffer.
void       IGlShaderDestroyAll(GlContext* context);
// DDI_OK when the shader can be drawn, else DDI_UNAVAILABLE.
uint32_t   IGlShaderValidate(GlContext* context, uint32_t shaderId);
// Applies a pass and selects the material; false when it has no such pass.
bool IGlShaderSelectPass(GlContext* context, uint32_t shaderId, uint32_t pass, DxPassInfo* info);
// The parts of the fragment ending (GL_EPILOGUE_*) that the render states
// now in force need: alpha test, the depth comparison, fog.
uint32_t IGlShaderEpilogueParts(const GlContext* context);
// The selected pass's fragment shader for those parts.
void IGlShaderSelectFragment(GlContext* context);
// The vertex shader and program of a draw of the selected pass, with the
// fragment shader for the draw's states (set before it): uploads the
// material constants the program reads and fills `slots` (54 entries) with
// the built-in constants' uniforms.
void IGlShaderSelectProgram(GlContext* context, uint32_t shaderId, uint32_t itemFlags,
                            uint32_t pass, uint32_t fvf, uint32_t directionalCount,
                            uint32_t omniCount, const DdiConstOverride* overrides,
                            uint32_t overrideCount, GlUniformSlot slots[DX_BUILTIN_CONSTS]);
// Of a built-in constant the program's constant map gives `registers`
// registers, the ones the linked program holds: the linker drops an array's
// trailing registers that nothing reads (a world matrix of which three rows
// are read), and a count past them would reach the next uniforms' locations.
uint32_t IGlShaderBuiltinRegisters(GLuint program, uint32_t id, uint32_t registers);
// The uniform location of a material constant in a program, looked up by
// its name once per program; -1 when the program does not read it.
GLint IGlShaderConstLocation(IGlProgram* program, uint32_t constId);
