#include "Dx9Recorder.h"

#include <cstdio>
#include <cstring>

#include "Engine/Gr/Dx9/Dx9ShaderData.h"

namespace {

template <class Base>
class RecordedShader final : public Base {
public:
    RecordedShader(uint32_t id, uint32_t* live) : m_id(id), m_live(live) { ++*m_live; }
    uint32_t Release() override {
        --*m_live;
        delete this;
        return 0;
    }
    uint32_t Id() const { return m_id; }

private:
    ~RecordedShader() override = default;
    uint32_t  m_id;
    uint32_t* m_live;
};

std::string Floats(const float* values, uint32_t count) {
    std::string text;
    char        buf[32];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof(buf), "%s%.9g", i ? " " : "", double(values[i]));
        text += buf;
    }
    return text;
}

std::string Words(std::initializer_list<uint32_t> words) {
    std::string text;
    for (uint32_t w : words)
        text += (text.empty() ? "" : ", ") + std::to_string(w);
    return text;
}

}  // namespace

std::vector<uint32_t> Dx9ProgramTokens(const uint32_t* tokens) {
    std::vector<uint32_t> out;
    for (const uint32_t* t = tokens;; ++t) {
        out.push_back(*t);
        if (*t == DX9_END_TOKEN)
            return out;
    }
}

uint32_t Dx9RecorderShaderId(const Dx9PixelShader* shader) {
    return shader ? static_cast<const RecordedShader<Dx9PixelShader>*>(shader)->Id() : 0;
}

uint32_t Dx9RecorderShaderId(const Dx9VertexShader* shader) {
    return shader ? static_cast<const RecordedShader<Dx9VertexShader>*>(shader)->Id() : 0;
}

Dx9Result Dx9Recorder::Log(const std::string& name, const std::string& args) {
    calls.push_back(name + "(" + args + ")");
    auto it = m_answers.find(name);
    return it == m_answers.end() ? DX9_OK : it->second;
}

template <class T>
T* Dx9Recorder::MakeShader(uint32_t id) {
    return new RecordedShader<T>(id, &m_live);
}

Dx9Result Dx9Recorder::SetRenderState(uint32_t state, uint32_t value) {
    return Log("SetRenderState", Words({state, value}));
}

Dx9Result Dx9Recorder::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    return Log("SetSamplerState", Words({sampler, type, value}));
}

Dx9Result Dx9Recorder::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    return Log("SetTextureStageState", Words({stage, type, value}));
}

Dx9Result Dx9Recorder::CreatePixelShader(const uint32_t* tokens, Dx9PixelShader** shader) {
    pixelPrograms.push_back(Dx9ProgramTokens(tokens));
    uint32_t  id     = m_nextShader;
    Dx9Result result = Log("CreatePixelShader", std::to_string(id));
    *shader          = nullptr;
    if (Dx9Failed(result))
        return result;
    ++m_nextShader;
    *shader = MakeShader<Dx9PixelShader>(id);
    return result;
}

Dx9Result Dx9Recorder::CreateVertexShader(const uint32_t* tokens, Dx9VertexShader** shader) {
    vertexPrograms.push_back(Dx9ProgramTokens(tokens));
    *shader = nullptr;
    if (m_failVertexShaders) {
        if (m_failVertexShaders > 0)
            --m_failVertexShaders;
        Log("CreateVertexShader", "failed");
        return DX9_FAIL;
    }
    uint32_t  id     = m_nextShader;
    Dx9Result result = Log("CreateVertexShader", std::to_string(id));
    if (Dx9Failed(result))
        return result;
    ++m_nextShader;
    *shader = MakeShader<Dx9VertexShader>(id);
    return result;
}

Dx9Result Dx9Recorder::SetPixelShader(Dx9PixelShader* shader) {
    return Log("SetPixelShader", std::to_string(Dx9RecorderShaderId(shader)));
}

Dx9Result Dx9Recorder::SetVertexShader(Dx9VertexShader* shader) {
    return Log("SetVertexShader", std::to_string(Dx9RecorderShaderId(shader)));
}

Dx9Result Dx9Recorder::SetPixelShaderConstantF(uint32_t start, const float* values,
                                               uint32_t count) {
    return Log("SetPixelShaderConstantF",
               std::to_string(start) + ", " + std::to_string(count) + ": " + Floats(values, 4 * count));
}

Dx9Result Dx9Recorder::SetVertexShaderConstantF(uint32_t start, const float* values,
                                                uint32_t count) {
    return Log("SetVertexShaderConstantF",
               std::to_string(start) + ", " + std::to_string(count) + ": " + Floats(values, 4 * count));
}

Dx9Result Dx9Recorder::SetFVF(uint32_t fvf) {
    return Log("SetFVF", std::to_string(fvf));
}

std::vector<std::string> Dx9Recorder::Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
}

std::vector<std::string> Dx9Recorder::Matching(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& call : calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            out.push_back(call);
    return out;
}

namespace {

std::string RegName(uint32_t token) {
    uint32_t type = (token >> 28) & 7, num = token & 0x7FF;
    switch (type) {
    case 0:
        return "r" + std::to_string(num);
    case 1:
        return "v" + std::to_string(num);
    case 2:
        return (token & 0x2000) ? "c[a0.x+" + std::to_string(num) + "]" : "c" + std::to_string(num);
    case 3:
        return "a" + std::to_string(num);
    case 4:
        return num == 0 ? "oPos" : num == 1 ? "oFog" : "oPts";
    case 5:
        return "oD" + std::to_string(num);
    case 6:
        return "oT" + std::to_string(num);
    default:
        return "?" + std::to_string(num);
    }
}

std::string DstText(uint32_t token) {
    uint32_t    mask = (token >> 16) & 0xF;
    std::string text = RegName(token);
    if (mask != 0xF) {
        text += ".";
        for (uint32_t c = 0; c < 4; ++c)
            if (mask & (1u << c))
                text += "xyzw"[c];
    }
    return text;
}

std::string SrcText(uint32_t token) {
    uint32_t    swz  = (token >> 16) & 0xFF;
    std::string text = ((token & 0x01000000) ? "-" : "") + RegName(token);
    if (swz != 0xE4) {
        text += ".";
        if (swz == 0x00 || swz == 0x55 || swz == 0xAA || swz == 0xFF)
            text += "xyzw"[swz & 3];
        else
            for (uint32_t c = 0; c < 4; ++c)
                text += "xyzw"[(swz >> (2 * c)) & 3];
    }
    return text;
}

}  // namespace

std::vector<std::string> Dx9Disassemble(const std::vector<uint32_t>& tokens) {
    static const std::map<uint32_t, std::pair<const char*, uint32_t>> kOps = {
        {1, {"mov", 1}},  {2, {"add", 2}},  {4, {"mad", 3}},  {5, {"mul", 2}},
        {6, {"rcp", 1}},  {7, {"rsq", 1}},  {8, {"dp3", 2}},  {9, {"dp4", 2}},
        {10, {"min", 2}}, {11, {"max", 2}}, {12, {"slt", 2}}, {20, {"m4x4", 2}},
        {21, {"m4x3", 2}}, {23, {"m3x3", 2}},
    };
    static const std::map<uint32_t, const char*> kUsage = {
        {0, "position"}, {2, "blendindices"}, {3, "normal"}, {5, "texcoord"},
        {6, "tangent"},  {7, "binormal"},     {10, "color"},
    };
    std::vector<std::string> out;
    for (size_t i = 1; i < tokens.size() && tokens[i] != 0x0000FFFF;) {
        uint32_t op = tokens[i++] & 0xFFFF;
        if (op == 31) {
            uint32_t usage = tokens[i] & 0x1F, index = (tokens[i] >> 16) & 0xF;
            auto     name  = kUsage.find(usage);
            out.push_back(std::string("dcl_") + (name == kUsage.end() ? "?" : name->second) +
                          (index ? std::to_string(index) : "") + " " + DstText(tokens[i + 1]));
            i += 2;
        } else if (op == 81) {
            std::string text = "def " + RegName(tokens[i++]);
            for (uint32_t c = 0; c < 4; ++c) {
                float v;
                std::memcpy(&v, &tokens[i++], 4);
                char buf[32];
                std::snprintf(buf, sizeof(buf), ", %g", double(v));
                text += buf;
            }
            out.push_back(text);
        } else {
            auto it = kOps.find(op);
            if (it == kOps.end()) {
                out.push_back("op" + std::to_string(op));
                continue;
            }
            std::string text = std::string(it->second.first) + " " + DstText(tokens[i++]);
            for (uint32_t s = 0; s < it->second.second; ++s)
                text += ", " + SrcText(tokens[i++]);
            out.push_back(text);
        }
    }
    return out;
}
