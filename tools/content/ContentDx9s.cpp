/*
 * Translates a line-based text into a binary DX9S chunk of samplers, shaders and techniques with
 * their passes. ReadLine gathers the lines into a Chunk, Write lays that out front to back, and
 * Builder notes each offset field so that Finish can fill it in when the positions are known. Line
 * order matters: a pass joins the technique last named, and passes refer to samplers and shaders
 * by number. The text functions supply input, and the malformed writer patches a chunk made from
 * the sample at positions that depend on the header layout in Write.
 */
#include "content/ContentDx9s.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

// names[n] and registers[n] belong together and must stay the same length: the chunk stores one
// count for both.
struct Shader {
    std::vector<uint32_t>    tokens;
    std::vector<std::string> names;
    std::vector<uint32_t>    registers;
};

struct Pass {
    std::vector<uint32_t> rs, samplers, tex, xform;
    // A vs of 0xFFFFFFFF means that the line gave none; Write puts another number in its place.
    uint32_t              ps = 0, vs = 0xFFFFFFFF, key = 0, flags = 0;
};

// The versions are held in 32 bits here, but the chunk keeps only the low 16 of each.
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

// Base 0 takes decimal, 0x hexadecimal and, after a leading 0, octal: "012" is 10. Parsing as long
// long lets 0xFFFFFFFF through where a 32-bit long would clamp it; a negative number wraps, so -1
// gives the same word. The check for empty text is needed because strtoll would stop at the
// terminator at once and the text would pass as 0.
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

// Appends to `out` rather than replacing it. Empty text is a valid empty list and a comma at the
// end is ignored, but an empty item before another one fails: "1," gives {1}, while "1,,2" is
// refused.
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

// Parses one line into one record, which joins the chunk only after the whole line has been read,
// so a bad line adds nothing. The error returns use the comma operator: the message is stored
// first, then false is returned. Words are split at white space, so a list inside a pass field
// must contain none.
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
        // The layer is required, the state words are not: "sampler 0" is a sampler with an empty
        // block.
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
        // Shared by both loops: the first stops at the lone ":" and the second goes on behind it.
        // Without a colon the first runs to the end, and the second finds no constants.
        size_t i = 1;
        for (; i < words.size() && words[i] != ":"; ++i) {
            uint32_t v;
            if (!Number(words[i], &v))
                return *error = "bad token " + words[i], false;
            s.tokens.push_back(v);
        }
        // Constants come in pairs of name and register word, so a name at the end of the line
        // without its word is an error.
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
        // Guards the back() further down, which must not be called on an empty vector.
        if (chunk->techniques.empty())
            return *error = "pass before any technique", false;
        Pass p;
        // Kept apart from the list itself, so that an empty "xform=" counts as given and gets no
        // default words.
        bool xform = false;
        // Fields may come in any order. A list field given twice is joined, because List appends;
        // for a number the last one counts.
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
        // One word per texture is needed, because the chunk stores a single count for tex and
        // xform: "tex=0,1" alone gets two words of 0xFFFFFFFF. A line that gives xform itself has
        // to match the length of its tex list.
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
        // The position is taken before the placeholder is written, so it names the field itself,
        // from which the offset is counted.
        m_fixups.push_back({Here(), target});
        Put(0);
    }
    // Call it once, after the last byte is placed: only then do the targets hold their final
    // positions. Offsets are signed distances from the field, so a field at 12 whose target is at
    // 32 gets 20.
    void Finish(ContentBytes* out) {
        for (const auto& f : m_fixups)
            ContentPatch32(&m_out, f.field, uint32_t(int32_t(*f.target) - int32_t(f.field)));
        // The chunk's size leaves out the tag and the size word themselves, hence the 8.
        ContentPatch32(&m_out, 4, uint32_t(m_out.size() - 8));
        *out = m_out;
    }
    ContentBytes m_out;

private:
    struct Fixup {
        size_t        field;
        // Not owned. The variable is read in Finish, so it has to stay at the same address and
        // alive until then.
        const size_t* target;
    };
    std::vector<Fixup> m_fixups;
};

// Places the header, the three offset tables, the samplers, the shaders, each technique followed
// by its passes, and finally the names. A table can be written before its records because its
// entries are fixups: setting a position variable when its record is reached is enough to resolve
// the fields that point at it.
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
    // The vectors get their final sizes before the first Offset takes the address of an element.
    // Growing one later would move its elements and leave the fixups pointing at freed memory.
    for (size_t t = 0; t < c.techniques.size(); ++t)
        techAt[t].passes.resize(c.techniques[t].passes.size());
    for (size_t s = 0; s < c.shaders.size(); ++s)
        shaderAt[s].names.resize(c.shaders[s].names.size());

    Builder b;
    ContentPutTag(&b.m_out, "DX9S");
    // Stands in for the size at offset 4, which Finish fills in. Three pairs of count and offset
    // follow, at 8 and 12 for samplers, 16 and 20 for shaders, 24 and 28 for techniques, making a
    // header of 32 bytes. ContentWriteDx9sMalformed patches by these numbers.
    b.Put(0);
    b.Put(uint32_t(c.samplers.size()));
    b.Offset(&samplerTable);
    b.Put(uint32_t(c.shaders.size()));
    b.Offset(&shaderTable);
    b.Put(uint32_t(c.techniques.size()));
    b.Offset(&techTable);

    // Each table holds one offset per record, counted from the entry and not from the start of the
    // table.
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
        // The block follows its offset field directly, so the stored offset is 4, even for an
        // empty block.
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
        // Has no count of its own: the number of names written above covers the registers and the
        // name table alike.
        at.registers = b.Here();
        b.Words(s.registers);
        at.nameTable = b.Here();
        for (size_t n = 0; n < s.names.size(); ++n)
            b.Offset(&at.names[n]);
        // The record's size leaves out its first 8 bytes and ends with the name table; the name
        // texts lie outside it at the end of the chunk. The sample's first shader has 5 tokens and
        // 2 constants: 28 + 20 + 8 + 8 = 64 bytes, so 56 is stored.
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
        // Both versions share one 32-bit word, the pixel shader's in the low half, so the fields
        // after it stay aligned to four bytes.
        ContentPut16(&b.m_out, uint16_t(tech.psVersion));
        ContentPut16(&b.m_out, uint16_t(tech.vsVersion));
        at.passTable = b.Here();
        for (size_t p = 0; p < tech.passes.size(); ++p)
            b.Offset(&at.passes[p].record);
        // Closed before the passes are written: the technique's size covers its pass table only,
        // and each pass is a record with a size of its own.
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
            // A pass without a vertex shader stores the number of shaders, one past the last valid
            // index. With the sample's two shaders that is 2. The pixel shader has no such case: a
            // pass that leaves out ps uses shader 0.
            b.Put(pass.vs == 0xFFFFFFFF ? uint32_t(c.shaders.size()) : pass.vs);
            b.Put(uint32_t(pass.tex.size()));
            b.Offset(&pa.tex);
            // Written without a count, as it shares the one of tex above.
            b.Offset(&pa.xform);
            b.Put(pass.key);
            b.Put(pass.flags);
            // The four lists follow in the order of their offset fields. An empty list takes no
            // room, and its offset points at the place where the next one starts.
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
            // This sets the target of the name table entry written with the shader, so the entry
            // resolves although the text lies far behind its record.
            shaderAt[i].names[n] = b.Here();
            ContentPutText(&b.m_out, c.shaders[i].names[n]);
            ContentPut8(&b.m_out, 0);
        }
    // Technique names come after the shader names, so a chunk with a technique ends in the
    // terminator of the last technique's name. The unterminated variant below counts on that.
    for (size_t t = 0; t < c.techniques.size(); ++t) {
        techAt[t].name = b.Here();
        ContentPutText(&b.m_out, c.techniques[t].name);
        ContentPut8(&b.m_out, 0);
    }
    b.Finish(out);
}

}  // namespace

// The output is touched only when the whole text has been read, so on false it keeps its old
// contents. Both pointers must be valid, since a failure writes to `error`. Text without records
// is accepted and gives the 32-byte header with three counts of 0.
bool ContentWriteDx9s(std::string_view text, ContentBytes* out, std::string* error) {
    Chunk             chunk;
    std::stringstream in{std::string(text)};
    uint32_t          lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        // Counts blank lines and comment lines too, so that the number in the message is the one
        // an editor shows.
        ++lineNumber;
        // A # starts a comment anywhere in the line, so no name can contain one. What is left may
        // be empty, which ReadLine accepts.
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

// Gives the sampler lines for a text and the matching value for a pass's "samplers=" field. Two
// textures yield the lines "sampler 0" and "sampler 1" and the list "0,1"; none yields two empty
// strings. The samplers have no state words, and their numbers fit only if no other sampler line
// stands before them.
std::string ContentDx9sSamplers(uint32_t textures, std::string* passList) {
    std::string lines;
    passList->clear();
    for (uint32_t i = 0; i < textures; ++i) {
        lines += "sampler " + std::to_string(i) + "\n";
        *passList += (i ? "," : "") + std::to_string(i);
    }
    return lines;
}

// Exercises the optional parts: passes with and without xform, one without rs, and two without vs,
// which store 2 for it. The malformed variants are cut from this text, so it has to keep a shader,
// and its last name must be a technique's.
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

// Four shaders, numbered 0 to 3 in the order of their lines: the passes pick them by these
// numbers, so a shader put in between means renumbering the passes. From version 2.0 on, an
// instruction token carries in bits 24 to 27 the number of tokens that follow it (0x02000001 is
// mov with two), while the 1.x shaders leave these bits 0; both forms are needed here. In the
// constants' register words the low half is the c register the instructions use, such as 0x30004
// for c4.
const char* ContentDx9sFixtureText() {
    return
        // ps_1_1
        "shader 0xFFFF0101"
        " 0x51 0xA00F0000 0x3F000000 0x3F000000 0x3F000000 0x3F800000"  // def c0, 0.5, 0.5, 0.5, 1
        " 0x42 0xB00F0000"                                              // tex t0
        " 0x42 0xB00F0001"                                              // tex t1
        " 0x05 0x800F0000 0xB0E40000 0x90E40000"                        // mul r0, t0, v0
        " 0x04 0x81070000 0xB4E40001 0xA0E40000 0x80E40000"             // mad_x2 r0.rgb, t1_bx2, c0, r0
        " 0x40000001 0x80180001 0xB0FF0000"                             // +mov_sat r1.a, t0.a
        " 0x12 0x80070000 0xA0E40000 0x80E40000 0xB6E40001"             // lrp r0.rgb, c0, r0, 1-t1
        " 0xFFFF\n"
        // ps_1_4
        "shader 0xFFFF0104"
        " 0x51 0xA00F0000 0x3F800000 0x00000000 0x00000000 0x3F800000"  // def c0, 1, 0, 0, 1
        " 0x42 0x800F0000 0xB0E40000"                                   // texld r0, t0
        " 0x40 0x80070001 0xB0E40001"                                   // texcrd r1.rgb, t1
        " 0xFFFD"                                                       // phase
        " 0x42 0x800F0002 0x80E40001"                                   // texld r2, r1
        " 0x05 0x800F0000 0x80E40000 0x80E40002"                        // mul r0, r0, r2
        " 0x03 0x80070000 0x80E40000 0xA2E40000"                        // sub r0.rgb, r0, c0_bias
        " 0x50 0x800F0000 0x80FF0002 0x80E40000 0xA0E40000"             // cnd r0, r2.a, r0, c0
        " 0xFFFF\n"
        // ps_2_0
        "shader 0xFFFF0200"
        " 0x0200001F 0x80000000 0xB0030000"                             // dcl t0.xy
        " 0x0200001F 0x80000000 0x900F0000"                             // dcl v0
        " 0x0200001F 0x90000000 0xA00F0800"                             // dcl_2d s0
        " 0x0200001F 0x98000000 0xA00F0801"                             // dcl_cube s1
        " 0x05000051 0xA00F0003 0x3E800000 0x40000000 0xBF800000 0x00000000"  // def c3, 0.25, 2, -1, 0
        " 0x03000042 0x800F0000 0xB0E40000 0xA0E40800"                  // texld r0, t0, s0
        " 0x03000042 0x800F0001 0x80E40000 0xA0E40801"                  // texld r1, r0, s1
        " 0x03020042 0x800F0004 0xB0E40000 0xA0E40800"                  // texldb r4, t0, s0
        " 0x04000004 0x800F0001 0x80E40001 0xA0550003 0xA0AA0003"       // mad r1, r1, c3.y, c3.z
        " 0x03000008 0x80110002 0x80E40001 0xA0E40000"                  // dp3_sat r2.x, r1, c0
        " 0x03000005 0x800F0000 0x80E40000 0x90E40000"                  // mul r0, r0, v0
        " 0x03000005 0x80070000 0x80E40000 0x80000002"                  // mul r0.rgb, r0, r2.x
        " 0x02000006 0x80020002 0xA0000003"                             // rcp r2.y, c3.x
        " 0x03000020 0x80040002 0x80000002 0xA0550003"                  // pow r2.z, r2.x, c3.y
        " 0x04000025 0x80030005 0x80AA0002 0xA0E40004 0xA0E40005"       // sincos r5.xy, r2.z, c4, c5
        " 0x04000058 0x800F0003 0x80E40001 0x80E40004 0xA0E40001"       // cmp r3, r1, r4, c1
        " 0x04000004 0x80070000 0x80E40003 0x80550005 0x80E40000"       // mad r0.rgb, r3, r5.y, r0
        " 0x02000001 0x800F0800 0x80E40000"                             // mov oC0, r0
        " 0xFFFF : grLightDir 0x10000 grTint 0x10001\n"
        // vs_2_0
        "shader 0xFFFE0200"
        " 0x0200001F 0x80000000 0x900F0000"                             // dcl_position v0
        " 0x0200001F 0x80000003 0x900F0001"                             // dcl_normal v1
        " 0x0200001F 0x80000005 0x900F0002"                             // dcl_texcoord0 v2
        " 0x0200001F 0x80000002 0x900F0003"                             // dcl_blendindices v3
        " 0x0200001F 0x8000000A 0x900F0004"                             // dcl_color v4
        " 0x05000030 0xF00F0000 3 0 0 0"                                // defi i0, 3, 0, 0, 0
        " 0x0200002F 0xE00F0800 1"                                      // defb b0, true
        " 0x05000051 0xA00F005A 0x443F4000 0x3F800000 0x00000000 0x3F000000"  // def c90, 765, 1, 0, 0.5
        " 0x03000005 0x80010000 0x90AA0003 0xA000005A"                  // mul r0.x, v3.z, c90.x
        " 0x0200002E 0xB0010000 0x80000000"                             // mova a0.x, r0.x
        " 0x04000015 0x80070001 0x90E40000 0xA0E4200A 0xB0000000"       // m4x3 r1.xyz, v0, c10[a0.x]
        " 0x02000001 0x80080001 0xA055005A"                             // mov r1.w, c90.y
        " 0x03000014 0xC00F0000 0x80E40001 0xA0E40000"                  // m4x4 oPos, r1, c0
        " 0x03000017 0x80070002 0x90E40001 0xA0E40004"                  // m3x3 r2.xyz, v1, c4
        " 0x02000024 0x80070003 0x80E40002"                             // nrm r3.xyz, r2
        " 0x03000008 0x80080003 0x80E40003 0xA0E40007"                  // dp3 r3.w, r3, c7
        " 0x0300000B 0x80080003 0x80FF0003 0xA0AA005A"                  // max r3.w, r3.w, c90.z
        " 0x02000001 0x800F0004 0xA0AA005A"                             // mov r4, c90.z
        " 0x01000026 0xF0E40000"                                        // rep i0
        " 0x04000004 0x800F0004 0x80FF0003 0xA0E40008 0x80E40004"       // mad r4, r3.w, c8, r4
        " 0x00000027"                                                   // endrep
        " 0x01000028 0xE0E40800"                                        // if b0
        " 0x03000005 0xD00F0000 0x90E40004 0x80E40004"                  // mul oD0, v4, r4
        " 0x0000002A"                                                   // else
        " 0x02000001 0xD00F0000 0x90E40004"                             // mov oD0, v4
        " 0x0000002B"                                                   // endif
        " 0x02000001 0xE0030000 0x90E40002"                             // mov oT0.xy, v2
        " 0xFFFF : grViewProj 0x40000 grWorld 0x30004 grLightDir 0x10007 grColor 0x10008"
        " grBones 0x3C000A\n"
        "technique high 0x200 0x200\n"
        "pass ps=2 vs=3\n"
        "technique medium 0x104 0x200\n"
        "pass ps=1 vs=3\n"
        "technique low 0x101 0x101\n"
        "pass ps=0\n";
}

// Starts from the sample's valid chunk and breaks one thing in it, so that a reader's refusal can
// be put down to that fault. The last enumerator changes nothing and leaves the chunk whole.
void ContentWriteDx9sMalformed(ContentDx9sFault fault, ContentBytes* out) {
    std::string error;
    ContentWriteDx9s(ContentDx9sSampleText(), out, &error);
    switch (fault) {
    case CONTENT_DX9S_OFFSET_BEFORE:
        // The sampler table's offset: counted from its field at 12, -16 leads to 4 bytes before
        // the chunk.
        ContentPatch32(out, 12, uint32_t(-16));
        break;
    case CONTENT_DX9S_OFFSET_PAST_END:
        // The shader table's offset: counted from 20, the chunk's full size ends up 20 bytes past
        // its end.
        ContentPatch32(out, 20, uint32_t(out->size()));
        break;
    case CONTENT_DX9S_LONG_COUNT: {
        // The first shader record: the shader table's first entry.
        uint32_t table  = 20 + (*out)[20] + ((*out)[21] << 8);
        // Follows two offsets, each added to its own field's position: from 20 to the table at 40,
        // and from there to the record at 112. Two bytes of each are enough, as the sample's
        // distances are small and positive.
        uint32_t record = table + ((*out)[table] | (*out)[table + 1] << 8);
        // Replaces the token count. Times 4 bytes it is exactly 2 to the 32nd, which becomes 0 in
        // 32-bit arithmetic, so a reader that multiplies before it compares would let it pass.
        ContentPatch32(out, record + 8, 0x40000000);
        break;
    }
    case CONTENT_DX9S_UNTERMINATED:
        // Drops the terminator of the last technique's name. The size is then corrected to match,
        // which leaves the missing zero as the only fault.
        out->pop_back();
        ContentPatch32(out, 4, uint32_t(out->size() - 8));
        break;
    case CONTENT_DX9S_SIZE_PAST_DATA:
        // The right value is 8 less, so the chunk claims 8 bytes more than there are.
        ContentPatch32(out, 4, uint32_t(out->size()));
        break;
    case CONTENT_DX9S_FAULTS:
        break;
    }
}
