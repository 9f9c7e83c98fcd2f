// A recording Direct3D 9 device for tests of the back end: it logs every call
// with its arguments as one line of text ("SetRenderState(22, 1)"), keeps the
// tokens of each shader it is asked to create, and answers from a script.
// Shaders it makes count themselves, so a test sees one left unreleased.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Api.h"

class Dx9Recorder : public Dx9Device {
public:
    Dx9Recorder() = default;
    ~Dx9Recorder() override = default;

    Dx9Result SetRenderState(uint32_t state, uint32_t value) override;
    Dx9Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override;
    Dx9Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override;
    Dx9Result CreatePixelShader(const uint32_t* tokens, Dx9PixelShader** shader) override;
    Dx9Result CreateVertexShader(const uint32_t* tokens, Dx9VertexShader** shader) override;
    Dx9Result SetPixelShader(Dx9PixelShader* shader) override;
    Dx9Result SetVertexShader(Dx9VertexShader* shader) override;
    Dx9Result SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count) override;
    Dx9Result SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) override;
    Dx9Result SetFVF(uint32_t fvf) override;

    // The calls since the last Take, and forgets them.
    std::vector<std::string> Take();
    // The calls whose text starts with the prefix, kept.
    std::vector<std::string> Matching(const std::string& prefix) const;

    // The next `count` vertex shader creations fail (-1: all of them).
    void FailVertexShaders(int32_t count) { m_failVertexShaders = count; }
    // A call by this name answers the result from now on.
    void Answer(const std::string& call, Dx9Result result) { m_answers[call] = result; }

    // Shaders created and not yet released.
    uint32_t LiveShaders() const { return m_live; }
    // The tokens of every vertex shader creation, in order, refused ones too.
    std::vector<std::vector<uint32_t>> vertexPrograms;
    std::vector<std::vector<uint32_t>> pixelPrograms;

    std::vector<std::string> calls;

private:
    Dx9Result Log(const std::string& name, const std::string& args);
    template <class T>
    T* MakeShader(uint32_t id);

    std::map<std::string, Dx9Result> m_answers;
    int32_t                          m_failVertexShaders = 0;
    uint32_t                         m_live              = 0;
    uint32_t                         m_nextShader        = 1;
};

// Shaders of the recorder are numbered from 1 in creation order.
uint32_t Dx9RecorderShaderId(const Dx9PixelShader* shader);
uint32_t Dx9RecorderShaderId(const Dx9VertexShader* shader);
// The tokens up to and including the end token.
std::vector<uint32_t> Dx9ProgramTokens(const uint32_t* tokens);

// Vertex shader 1.1 tokens as one line of text per instruction
// ("m4x4 oPos, v0, c0", "mad r1.x, -r0.z, c4.z, c4.w", "def c3, 0, 0.5, 1, -1"),
// the version and end tokens left out. Unknown opcodes show as "op<N>".
std::vector<std::string> Dx9Disassemble(const std::vector<uint32_t>& tokens);
