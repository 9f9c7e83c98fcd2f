/*
 * Turns a material's shader chunk into plain vectors, checking each offset and count against the
 * chunk's end before using it, and picks a technique from the result. Dx9sParse checks the header
 * and the three tables, then reads samplers, shaders and techniques in that order, because passes
 * refer to the first two by index. Dx9sReader does the bounds checks and the Read functions apply
 * the rules of each record kind. The first failure ends the parse with false and can leave the
 * output partly filled.
 */
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"

namespace {

// Positions are byte offsets from the chunk's start; `end` is 8 + size.
class Dx9sReader {
public:
    Dx9sReader(const uint8_t* base, uint32_t end) : m_base(base), m_end(end) {}

    // Compares against the bytes remaining instead of adding to pos, so a huge count cannot wrap.
    // With an end of 100, 4 bytes at 96 fit and 4 bytes at 97 do not.
    bool Has(int64_t pos, uint64_t bytes) const {
        return pos >= 0 && uint64_t(pos) <= m_end && bytes <= m_end - uint64_t(pos);
    }
    // Word and Half check nothing themselves; the caller must have covered the bytes through Has,
    // Follow or Record.
    uint32_t Word(int64_t pos) const { return LoadLe32(m_base + pos); }
    uint16_t Half(int64_t pos) const { return LoadLe16(m_base + pos); }

    // Where the offset field at pos points, when that lies inside the chunk
    // with `bytes` bytes behind it.
    bool Follow(int64_t pos, uint64_t bytes, int64_t* target) const {
        if (!Has(pos, 4))
            return false;
        // The offset is signed and counts from its own field: 20 stored at position 12 leads to
        // 32. The sum is 64-bit, so a negative result stays negative and Has refuses it.
        int64_t t = pos + int32_t(Word(pos));
        if (!Has(t, bytes) || uint64_t(t) == m_end)
            return false;
        *target = t;
        return true;
    }

    bool Words(int64_t offsetField, uint32_t count, std::vector<uint32_t>* out) const {
        out->clear();
        // With a count of zero the offset field is not looked at, so it may hold anything.
        if (!count)
            return true;
        int64_t at;
        // The product is 64-bit, since a count of 0x40000001 would wrap to 4 bytes in 32. Checking
        // before the resize also keeps the allocation within the chunk's size.
        if (!Follow(offsetField, 4ull * count, &at))
            return false;
        out->resize(count);
        for (uint32_t i = 0; i < count; ++i)
            (*out)[i] = Word(at + 4 * i);
        return true;
    }

    bool Name(int64_t offsetField, std::string* out) const {
        int64_t at;
        if (!Follow(offsetField, 1, &at))
            return false;
        // The terminator must lie inside the chunk, otherwise the name is refused. An empty name
        // passes.
        for (int64_t p = at; uint64_t(p) < m_end; ++p)
            if (!m_base[p]) {
                out->assign(reinterpret_cast<const char*>(m_base + at), size_t(p - at));
                return true;
            }
        return false;
    }

    // A record of the table entry at pos: its id and its fixed part inside,
    // and the extent its size field gives inside too.
    bool Record(int64_t entry, uint32_t id, uint32_t fixedBytes, int64_t* at) const {
        if (!Follow(entry, fixedBytes, at) || Word(*at) != id)
            return false;
        // The size field counts the bytes after the 8-byte id and size. Offsets inside the record
        // are still checked against the chunk's end, not against this extent.
        return Has(*at, 8ull + Word(*at + 4));
    }

private:
    const uint8_t* m_base;
    uint32_t       m_end;
};

bool ReadShader(const Dx9sReader& r, int64_t at, DxShaderData* shader) {
    uint32_t tokenCount = r.Word(at + 8), constCount = r.Word(at + 16);
    // A Direct3D 9 program has at least a version token and an end token, hence the minimum of 2.
    // A stream that does not finish with the end token is refused.
    if (tokenCount < 2 || !r.Words(at + 12, tokenCount, &shader->tokens) ||
        shader->tokens.back() != DX9_END_TOKEN)
        return false;
    std::vector<uint32_t> nameOffsets;
    if (!r.Words(at + 20, constCount, &shader->registers))
        return false;
    // Names are reached in two steps: a table of offsets, one per constant, each relative to its
    // own entry.
    int64_t nameTable = 0;
    if (constCount && !r.Follow(at + 24, 4ull * constCount, &nameTable))
        return false;
    shader->names.resize(constCount);
    for (uint32_t i = 0; i < constCount; ++i) {
        if (shader->registers[i] < 0x10000 || !r.Name(nameTable + 4 * i, &shader->names[i]))
            return false;
    }
    return true;
}

// Needs the sampler and shader tables of data already filled, as the indices are checked against
// them.
bool ReadPass(const Dx9sReader& r, int64_t at, const Dx9sData& data, Dx9sPass* pass) {
    uint32_t rsCount = r.Word(at + 8), samplerCount = r.Word(at + 16);
    uint32_t coordCount = r.Word(at + 32);
    if (samplerCount > SHADER_MAX_STAGES || coordCount > SHADER_MAX_STAGES)
        return false;
    // A count of zero means no render block and is accepted; any other count must form a block
    // that the state cache can apply without asserting.
    if (!r.Words(at + 12, rsCount, &pass->renderBlock) ||
        (rsCount && !IDxShaderIsRenderBlock(pass->renderBlock.data(), rsCount)))
        return false;
    if (!r.Words(at + 20, samplerCount, &pass->samplers))
        return false;
    for (uint32_t index : pass->samplers)
        if (index >= data.samplers.size())
            return false;
    pass->pixelShader  = r.Word(at + 24);
    pass->vertexShader = r.Word(at + 28);
    if (pass->pixelShader >= data.shaders.size() || !data.shaders[pass->pixelShader].IsPixelShader())
        return false;
    // An index past the table is allowed and stands for a generated vertex shader, so 0xFFFFFFFF
    // passes. An index inside the table must not name a pixel shader.
    if (pass->vertexShader < data.shaders.size() && data.shaders[pass->vertexShader].IsPixelShader())
        return false;
    // One count serves both arrays, which keeps a transform for each coordinate source.
    if (!r.Words(at + 36, coordCount, &pass->texSources) ||
        !r.Words(at + 40, coordCount, &pass->transforms))
        return false;
    pass->vertexKeyBits = r.Word(at + 44);
    pass->flags         = r.Word(at + 48);
    return true;
}

bool ReadTechnique(const Dx9sReader& r, int64_t at, const Dx9sData& data, Dx9sTechnique* tech) {
    if (!r.Name(at + 8, &tech->name))
        return false;
    uint32_t passCount = r.Word(at + 16);
    if (passCount > SHADER_MAX_PASSES)
        return false;
    tech->psVersion = r.Half(at + 24);
    tech->vsVersion = r.Half(at + 26);
    int64_t table   = 0;
    if (passCount && !r.Follow(at + 20, 4ull * passCount, &table))
        return false;
    tech->passes.resize(passCount);
    for (uint32_t i = 0; i < passCount; ++i) {
        int64_t pass;
        if (!r.Record(table + 4 * i, AMAT_DATA_CHUNK_PASS, DX9S_PASS_BYTES, &pass) ||
            !ReadPass(r, pass, data, &tech->passes[i]))
            return false;
    }
    return true;
}

}  // namespace

bool Dx9sParse(const uint8_t* chunk, uint32_t bytes, Dx9sData* out) {
    *out = Dx9sData{};
    if (!chunk || bytes < DX9S_HEADER_BYTES || LoadLe32(chunk) != AMAT_DATA_CHUNK_DX9S)
        return false;
    uint32_t size = LoadLe32(chunk + 4);
    // Since bytes is at least 32 here, the subtraction cannot wrap. The size must cover the rest
    // of the 32-byte header, so at least 24; bytes beyond 8 + size are ignored.
    if (size > bytes - 8 || size < DX9S_HEADER_BYTES - 8)
        return false;
    Dx9sReader r(chunk, 8 + size);
    uint32_t   samplerCount = r.Word(8), shaderCount = r.Word(16), techCount = r.Word(24);
    int64_t    samplers = 0, shaders = 0, techs = 0;
    // Each table is proven to fit before the vectors are sized from its count.
    if ((samplerCount && !r.Follow(12, 4ull * samplerCount, &samplers)) ||
        (shaderCount && !r.Follow(20, 4ull * shaderCount, &shaders)) ||
        (techCount && !r.Follow(28, 4ull * techCount, &techs)))
        return false;

    out->samplers.resize(samplerCount);
    for (uint32_t i = 0; i < samplerCount; ++i) {
        int64_t at;
        // Sampler records carry no id or size, so only their 12 fixed bytes are checked: layer,
        // word count and block offset.
        if (!r.Follow(samplers + 4 * i, DX9S_SAMPLER_BYTES, &at))
            return false;
        Dx9sSampler& s     = out->samplers[i];
        s.layer            = r.Word(at);
        uint32_t wordCount = r.Word(at + 4);
        if (!r.Words(at + 8, wordCount, &s.block) ||
            (wordCount && !IDxShaderIsSamplerBlock(s.block.data(), wordCount)))
            return false;
    }
    out->shaders.resize(shaderCount);
    for (uint32_t i = 0; i < shaderCount; ++i) {
        int64_t at;
        if (!r.Record(shaders + 4 * i, AMAT_DATA_CHUNK_SHADER, DX9S_SHADER_BYTES, &at) ||
            !ReadShader(r, at, &out->shaders[i]))
            return false;
    }
    out->techniques.resize(techCount);
    for (uint32_t i = 0; i < techCount; ++i) {
        int64_t at;
        // Read last, because ReadPass looks up samplers and shaders in the output built so far.
        if (!r.Record(techs + 4 * i, AMAT_DATA_CHUNK_TECHNIQUE, DX9S_TECHNIQUE_BYTES, &at) ||
            !ReadTechnique(r, at, *out, &out->techniques[i]))
            return false;
    }
    return true;
}

bool IDxShaderBinaryValidate(const uint8_t* chunk, uint32_t bytes) {
    Dx9sData data;
    return Dx9sParse(chunk, bytes, &data);
}

// Takes the first technique in table order that the device can run and whose letter the level
// allows. With h, m and l all runnable, level 2 passes over h and returns m.
uint32_t IDxShaderChooseTechnique(const Dx9sData& data, uint32_t level, uint32_t psVersion,
                                  uint32_t vsVersion, uint32_t shaderId) {
    if (!level)
        return 0xFFFFFFFF;
    uint32_t lastQualifying = 0xFFFFFFFF;
    for (uint32_t i = 0; i < data.techniques.size(); ++i) {
        const Dx9sTechnique& tech = data.techniques[i];
        // Only the low half of the device's version words holds the version: 0xFFFF0300 becomes
        // 0x0300, which a technique asking for 0x0200 satisfies.
        if (tech.psVersion > (psVersion & 0xFFFF) || tech.vsVersion > (vsVersion & 0xFFFF))
            continue;
        lastQualifying = i;
        char letter    = tech.name.empty() ? '\0' : tech.name[0];
        switch (letter) {
        case 'h':
            if (level >= 3)
                return i;
            break;
        case 'm':
            if (level >= 2)
                return i;
            break;
        case 'l':
            if (level >= 1)
                return i;
            break;
        // An empty name arrives here too, as the letter is then zero.
        default:
            LogMsg(LOG_ERROR, "Invalid shader technique name for %u.", shaderId);
            return i;
        }
    }
    // Reached when each runnable technique asks for a higher level. With just h and m at level 1,
    // the later one, m, is used; with none runnable the result is 0xFFFFFFFF.
    return lastQualifying;
}
