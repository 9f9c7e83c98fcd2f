#include "content/ContentDx9s.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

struct Shader {
    std::vector<uint32_t>    tokens;
    std::vector<std::string> names;
    std::vector<uint32_t>    registers;
};

struct Pass {
    std::vector<uint32_t> rs, samplers, tex, xform;
    uint32_t              ps = 0, vs = 0xFFFFFFFF, key = 0, flags = 0;
};

struct Technique {
    std::string       name;
    uint32_t          psVersion = 0, vsVersion = 0;
    std::vector<Pass> passes;
};

struct Sampler {
    uint32_t              layer = 0;
    std::vector<uint32_t> block;
};

struct Chunk {
    std::vector<Sampler>   samplers;
    std::vector<Shader>    shaders;
    std::vector<Technique> techniques;
};

bool Number(const std::string& text, uint32_t* out) {
    if (text.empty())
        return false;
    char*     end;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end)
        return false;
    *out = uint32_t(v);
    return true;
}

bool List(const std::string& text, std::vector<uint32_t>* out) {
    std::stringstream in(text);
    std::string       item;
    while (std::getline(in, item, ',')) {
        uint32_t v;
        if (!Number(item, &v))
            return false;
        out->push_back(v);
    }
    return true;
}

bool ReadLine(const std::string& line, Chunk* chunk, std::string* error) {
    std::stringstream        in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return true;
    const std::string& kind = words[0];
    if (kind == "sampler") {
        Sampler s;
        if (words.size() < 2 || !Number(words[1], &s.layer))
            return *error = "sampler needs a layer", false;
        for (size_t i = 2; i < words.size(); ++i) {
            uint32_t v;
            if (!Number(words[i], &v))
                return *error = "bad sampler word " + words[i], false;
            s.block.push_back(v);
        }
        chunk->samplers.push_back(s);
    } else if (kind == "shader") {
        Shader s;
        size_t i = 1;
        for (; i < words.size() && words[i] != ":"; ++i) {
            uint32_t v;
            if (!Number(words[i], &v))
                return *error = "bad token " + words[i], false;
            s.tokens.push_back(v);
        }
        for (++i; i < words.size(); i += 2) {
            uint32_t reg;
            if (i + 1 >= words.size() || !Number(words[i + 1], &reg))
                return *error = "constant needs a register word", false;
            s.names.push_back(words[i]);
            s.registers.push_back(reg);
        }
        chunk->shaders.push_back(s);
    } else if (kind == "technique") {
        Technique t;
        if (words.size() != 4 || !Number(words[2], &t.psVersion) || !Number(words[3], &t.vsVersion))
            return *error = "technique needs a name and two versions", false;
        t.name = words[1];
        chunk->techniques.push_back(t);
    } else if (kind == "pass") {
        if (chunk->techniques.empty())
            return *error = "pass before any technique", false;
        Pass p;
        bool xform = false;
        for (size_t i = 1; i < words.size(); ++i) {
            size_t eq = words[i].find('=');
            if (eq == std::string::npos)
                return *error = "bad pass field " + words[i], false;
            std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
            bool        ok  = true;
            if (key == "rs")
                ok = List(value, &p.rs);
            else if (key == "samplers")
                ok = List(value, &p.samplers);
            else if (key == "tex")
                ok = List(value, &p.tex);
            else if (key == "xform")
                ok = List(value, &p.xform), xform = true;
            else if (key == "ps")
                ok = Number(value, &p.ps);
            else if (key == "vs")
                ok = Number(value, &p.vs);
            else if (key == "key")
                ok = Number(value, &p.key);
            else if (key == "flags")
                ok = Number(value, &p.flags);
            else
                ok = false;
            if (!ok)
                return *error = "bad pass field " + words[i], false;
        }
        if (!xform)
            p.xform.assign(p.tex.size(), 0xFFFFFFFF);
        chunk->techniques.back().passes.push_back(p);
    } else {
        return *error = "unknown record " + kind, false;
    }
    return true;
}

// Offsets are known only once everything is placed: each field remembers
// where it points, and Finish writes them relative to the field.
class Builder {
public:
    size_t Here() const { return m_out.size(); }
    void   Put(uint32_t v) { ContentPut32(&m_out, v); }
    void   Words(const std::vector<uint32_t>& words) {
        for (uint32_t w : words)
            Put(w);
    }
    // An offset field to be pointed at `*target` once that is known.
    void Offset(const size_t* target) {
        m_fixups.push_back({Here(), target});
        Put(0);
    }
    void Finish(ContentBytes* out) {
        for (const auto& f : m_fixups)
            ContentPatch32(&m_out, f.field, uint32_t(int32_t(*f.target) - int32_t(f.field)));
        ContentPatch32(&m_out, 4, uint32_t(m_out.size() - 8));
        *out = m_out;
    }
    ContentBytes m_out;

private:
    struct Fixup {
        size_t        field;
        const size_t* target;
    };
    std::vector<Fixup> m_fixups;
};

void Write(const Chunk& c, ContentBytes* out) {
    // Every position a field points at, stable while the builder runs.
    struct ShaderAt {
        size_t record = 0, tokens = 0, registers = 0, nameTable = 0;
        std::vector<size_t> nameOffsets, names;
    };
    struct PassAt {
        size_t record = 0, rs = 0, samplers = 0, tex = 0, xform = 0;
    };
    struct TechAt {
        size_t record = 0, passTable = 0, name = 0;
        std::vector<size_t> passEntries;
        std::vector<PassAt> passes;
    };
    size_t samplerTable = 0, shaderTable = 0, techTable = 0;
    std::vector<size_t>   samplerAt(c.samplers.size()), samplerBlock(c.samplers.size());
    std::vector<ShaderAt> shaderAt(c.shaders.size());
    std::vector<TechAt>   techAt(c.techniques.size());
    for (size_t t = 0; t < c.techniques.size(); ++t)
        techAt[t].passes.resize(c.techniques[t].passes.size());
    for (size_t s = 0; s < c.shaders.size(); ++s)
        shaderAt[s].names.resize(c.shaders[s].names.size());

    Builder b;
    ContentPutTag(&b.m_out, "DX9S");
    b.Put(0);
    b.Put(uint32_t(c.samplers.size()));
    b.Offset(&samplerTable);
    b.Put(uint32_t(c.shaders.size()));
    b.Offset(&shaderTable);
    b.Put(uint32_t(c.techniques.size()));
    b.Offset(&techTable);

    samplerTable = b.Here();
    for (size_t i = 0; i < c.samplers.size(); ++i)
        b.Offset(&samplerAt[i]);
    shaderTable = b.Here();
    for (size_t i = 0; i < c.shaders.size(); ++i)
        b.Offset(&shaderAt[i].record);
    techTable = b.Here();
    for (size_t i = 0; i < c.techniques.size(); ++i)
        b.Offset(&techAt[i].record);

    for (size_t i = 0; i < c.samplers.size(); ++i) {
        samplerAt[i] = b.Here();
        b.Put(c.samplers[i].layer);
        b.Put(uint32_t(c.samplers[i].block.size()));
        b.Offset(&samplerBlock[i]);
        samplerBlock[i] = b.Here();
        b.Words(c.samplers[i].block);
    }
    for (size_t i = 0; i < c.shaders.size(); ++i) {
        const Shader& s  = c.shaders[i];
        ShaderAt&     at = shaderAt[i];
        at.record        = b.Here();
        ContentPutTag(&b.m_out, "SHAD");
        b.Put(0);
        b.Put(uint32_t(s.tokens.size()));
        b.Offset(&at.tokens);
        b.Put(uint32_t(s.names.size()));
        b.Offset(&at.registers);
        b.Offset(&at.nameTable);
        at.tokens = b.Here();
        b.Words(s.tokens);
        at.registers = b.Here();
        b.Words(s.registers);
        at.nameTable = b.Here();
        for (size_t n = 0; n < s.names.size(); ++n)
            b.Offset(&at.names[n]);
        ContentPatch32(&b.m_out, at.record + 4, uint32_t(b.Here() - at.record - 8));
    }
    for (size_t t = 0; t < c.techniques.size(); ++t) {
        const Technique& tech = c.techniques[t];
        TechAt&          at   = techAt[t];
        at.record             = b.Here();
        ContentPutTag(&b.m_out, "TECH");
        b.Put(0);
        b.Offset(&at.name);
        b.Put(0);
        b.Put(uint32_t(tech.passes.size()));
        b.Offset(&at.passTable);
        ContentPut16(&b.m_out, uint16_t(tech.psVersion));
        ContentPut16(&b.m_out, uint16_t(tech.vsVersion));
        at.passTable = b.Here();
        for (size_t p = 0; p < tech.passes.size(); ++p)
            b.Offset(&at.passes[p].record);
        ContentPatch32(&b.m_out, at.record + 4, uint32_t(b.Here() - at.record - 8));
        for (size_t p = 0; p < tech.passes.size(); ++p) {
            const Pass& pass = tech.passes[p];
            PassAt&     pa   = at.passes[p];
            pa.record        = b.Here();
            ContentPutTag(&b.m_out, "PASS");
            b.Put(0);
            b.Put(uint32_t(pass.rs.size()));
            b.Offset(&pa.rs);
            b.Put(uint32_t(pass.samplers.size()));
            b.Offset(&pa.samplers);
            b.Put(pass.ps);
            b.Put(pass.vs == 0xFFFFFFFF ? uint32_t(c.shaders.size()) : pass.vs);
            b.Put(uint32_t(pass.tex.size()));
            b.Offset(&pa.tex);
            b.Offset(&pa.xform);
            b.Put(pass.key);
            b.Put(pass.flags);
            pa.rs = b.Here();
            b.Words(pass.rs);
            pa.samplers = b.Here();
            b.Words(pass.samplers);
            pa.tex = b.Here();
            b.Words(pass.tex);
            pa.xform = b.Here();
            b.Words(pass.xform);
            ContentPatch32(&b.m_out, pa.record + 4, uint32_t(b.Here() - pa.record - 8));
        }
    }
    // Names last, so that a cut chunk loses a terminator first.
    for (size_t i = 0; i < c.shaders.size(); ++i)
        for (size_t n = 0; n < c.shaders[i].names.size(); ++n) {
            shaderAt[i].names[n] = b.Here();
            ContentPutText(&b.m_out, c.shaders[i].names[n]);
            ContentPut8(&b.m_out, 0);
        }
    for (size_t t = 0; t < c.techniques.size(); ++t) {
        techAt[t].name = b.Here();
        ContentPutText(&b.m_out, c.techniques[t].name);
        ContentPut8(&b.m_out, 0);
    }
    b.Finish(out);
}

}  // namespace

bool ContentWriteDx9s(std::string_view text, ContentBytes* out, std::string* error) {
    Chunk             chunk;
    std::stringstream in{std::string(text)};
    uint32_t          lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        if (!ReadLine(line, &chunk, error)) {
            *error = "line " + std::to_string(lineNumber) + ": " + *error;
            return false;
        }
    }
    Write(chunk, out);
    return true;
}

const char* ContentDx9sSampleText() {
    return "sampler 0 0x66 3 3 2 2\n"          // clamp U and V, linear filters
           "sampler 1 0x80 2\n"                 // linear mip filter
           // mov oC0, c0
           "shader 0xFFFF0200 0x02000001 0x800F0800 0xA0E40000 0xFFFF : grModelColor 0x10000 tint 0x10001\n"
           // dcl_position v0; m4x4 oPos, v0, c0
           "shader 0xFFFE0101 0x1F 0x80000000 0x900F0000 0x14 0xC00F0000 0x90E40000 0xA0E40000 0xFFFF"
           " : grWorldViewProj 0x40000\n"
           "technique high 0x200 0x101\n"
           "pass rs=0x8080000,0,6,1 samplers=0,1 ps=0 vs=1 tex=0,1 key=0x100 flags=0x1\n"
           "technique medium 0x101 0x101\n"
           "pass samplers=0 ps=0 vs=1 tex=0 key=0x100 flags=0x2\n"
           "pass rs=0x8000000,0,1 samplers=1 ps=0 tex=0x1002C xform=0x100 key=0x300 flags=0x80\n"
           "technique low 0x101 0x101\n"
           "pass ps=0\n";
}

void ContentWriteDx9sMalformed(ContentDx9sFault fault, ContentBytes* out) {
    std::string error;
    ContentWriteDx9s(ContentDx9sSampleText(), out, &error);
    switch (fault) {
    case CONTENT_DX9S_OFFSET_BEFORE:
        ContentPatch32(out, 12, uint32_t(-16));
        break;
    case CONTENT_DX9S_OFFSET_PAST_END:
        ContentPatch32(out, 20, uint32_t(out->size()));
        break;
    case CONTENT_DX9S_LONG_COUNT: {
        // The first shader record: the shader table's first entry.
        uint32_t table  = 20 + (*out)[20] + ((*out)[21] << 8);
        uint32_t record = table + ((*out)[table] | (*out)[table + 1] << 8);
        ContentPatch32(out, record + 8, 0x40000000);
        break;
    }
    case CONTENT_DX9S_UNTERMINATED:
        out->pop_back();
        ContentPatch32(out, 4, uint32_t(out->size() - 8));
        break;
    case CONTENT_DX9S_SIZE_PAST_DATA:
        ContentPatch32(out, 4, uint32_t(out->size()));
        break;
    case CONTENT_DX9S_FAULTS:
        break;
    }
}
