/*
 * Turns shader assembly text into Direct3D shader tokens, one line at a time, and prints tokens or
 * bytes as text. ContentAssembleShader feeds the lines to Line, which takes the first one with
 * content as the version and builds later ones from the words that Destination and Source make,
 * both through Register. The token vector is the shared state: while it is empty no version has
 * been seen, and afterwards its first token tells later lines the shader model. Failures travel up
 * as false with a reason in the error string, and the line number is put in front at the top.
 */
#include "content/ContentShaderAsm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <sstream>

namespace {

// sources counts the operands after the destination, so "mad" with 3 is written with four
// operands. nop has no destination either and is handled apart in Line.
struct Op {
    uint32_t code;
    uint32_t sources;
    uint32_t minMajor = 0;  // the shader model from which this form holds
};
// By name; a name with two forms lists the later model's first.
const std::multimap<std::string, Op> kOps = {
    {"nop", {0, 0}},  {"mov", {1, 1}},  {"add", {2, 2}},  {"sub", {3, 2}},  {"mad", {4, 3}},
    {"mul", {5, 2}},  {"rcp", {6, 1}},  {"rsq", {7, 1}},  {"dp3", {8, 2}},  {"dp4", {9, 2}},
    {"min", {10, 2}}, {"max", {11, 2}}, {"slt", {12, 2}}, {"sge", {13, 2}}, {"lrp", {18, 3}},
    {"frc", {19, 1}}, {"tex", {66, 0}}, {"cnd", {80, 3}}, {"cmp", {88, 3}},
    {"texld", {66, 2, 2}},  // texld dst, coordinates, sampler
    {"texld", {66, 1, 1}},  // ps_1_4: texld dst, coordinates
    {"texkill", {65, 0}}, {"abs", {35, 1, 2}}, {"nrm", {36, 1, 2}}, {"pow", {32, 2, 2}},
    {"dp2add", {90, 3, 2}},  {"sincos", {37, 3, 2}},  // sincos dst, angle, two constants
};
constexpr uint32_t kDef = 81;
constexpr uint32_t kDcl = 31;

// Declaration usages (dcl_<usage><index>) and sampler kinds (dcl_<kind>).
const std::map<std::string, uint32_t> kUsages = {
    {"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3}, {"psize", 4},
    {"texcoord", 5}, {"tangent", 6},     {"binormal", 7},     {"color", 10}, {"fog", 11},
};
const std::map<std::string, uint32_t> kSamplerKinds = {{"2d", 2}, {"cube", 3}, {"volume", 4}};

// The register type is split in the token: its low three bits go to bits 28 to 30, the next two to
// bits 11 and 12. Type 10 (s) gives 2 << 28 | 1 << 11, which is 0x20000800.
uint32_t RegType(uint32_t type) {
    return (type & 7) << 28 | (type >> 3 & 3) << 11;
}

// Reads a bare register name; masks, swizzles and modifiers must be cut off before. The result
// holds type and number only, and the callers add bit 31 and the rest.
bool Register(std::string text, uint32_t* word, std::string* error) {
    // oPos and oFog share a type: the position is number 0, the fog factor 1.
    if (text == "oFog") {
        *word = RegType(4) | 1;
        return true;
    }
    // Longest names first: "oPos" is one register, "oC0" the colour output.
    static const std::pair<const char*, uint32_t> kTypes[] = {
        {"oPos", 4}, {"oC", 8}, {"oT", 6}, {"oD", 5}, {"r", 0}, {"v", 1},
        {"c", 2},    {"t", 3},  {"a", 3},  {"s", 10},
    };
    // The first prefix that fits decides, and a bad number after it ends the search. t and a share
    // type 3: the number means a texture register in a pixel shader and the address register in a
    // vertex shader.
    for (const auto& [prefix, type] : kTypes) {
        if (text.rfind(prefix, 0) != 0)
            continue;
        const std::string digits = text.substr(std::strlen(prefix));
        char*             end    = nullptr;
        unsigned long     n      = digits.empty() ? 0 : std::strtoul(digits.c_str(), &end, 10);
        // oPos must stand without a number and the other names must have one. *end catches
        // trailing characters, as in "r1x", and 0x7FF is the largest number that fits below the
        // type bits at 11 and 12.
        if ((type == 4) != digits.empty() || (end && *end) || n > 0x7FF)
            break;
        *word = RegType(type) | uint32_t(n);
        return true;
    }
    // The comma operator makes this store the message and return false; the same form is used for
    // errors throughout.
    return *error = "bad register " + text, false;
}

int Component(char c) {
    switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

// Without a mask all four components are written. The letters set bits, so their order does not
// matter. "r0.rgb" with _sat in mods gives 0x80000000 | 7 << 16 | 1 << 20, which is 0x80170000.
bool Destination(const std::string& text, uint32_t mods, uint32_t* word, std::string* error) {
    const size_t dot  = text.find('.');
    uint32_t     mask = 0xF;
    if (dot != std::string::npos) {
        mask = 0;
        for (char c : text.substr(dot + 1)) {
            int k = Component(c);
            if (k < 0)
                return *error = "bad mask " + text, false;
            mask |= 1u << k;
        }
    }
    if (!Register(text.substr(0, dot), word, error))
        return false;
    *word |= 0x80000000 | mask << 16 | mods;
    return true;
}

// Peels the operand from the outside in: the sign, then the swizzle, then the suffix, until a bare
// register is left for Register. "-r0_bx2.a" has sign 1, swizzle 0xFF and suffix _bx2, which with
// the minus becomes modifier 5, so the word is 0x85FF0000.
bool Source(std::string text, uint32_t* word, std::string* error) {
    uint32_t mod = 0;
    if (text.rfind("1-", 0) == 0) {
        mod  = 6;
        text = text.substr(2);
    } else if (text.rfind("-", 0) == 0) {
        mod  = 1;
        text = text.substr(1);
    }
    // Two bits per component, x lowest: 0 | 1 << 2 | 2 << 4 | 3 << 6 is 0xE4, the swizzle that
    // changes nothing.
    uint32_t     swizzle = 0xE4;
    const size_t dot     = text.find('.');
    if (dot != std::string::npos) {
        const std::string s = text.substr(dot + 1);
        if (s.size() != 1 && s.size() != 4)
            return *error = "bad swizzle " + text, false;
        swizzle = 0;
        for (size_t i = 0; i < 4; ++i) {
            // A single letter is read four times and so replicated: ".a" gives 0xFF.
            int k = Component(s[s.size() == 1 ? 0 : i]);
            if (k < 0)
                return *error = "bad swizzle " + text, false;
            swizzle |= uint32_t(k) << (2 * i);
        }
        text = text.substr(0, dot);
    }
    const size_t under = text.find('_');
    if (under != std::string::npos) {
        const std::string m = text.substr(under + 1);
        // A minus and a suffix share one modifier field, so each pair has a value of its own
        // instead of two bits that could be combined. "1-" has no such pairs and is refused.
        const bool        neg = mod == 1;
        if (mod == 6)
            return *error = "1- takes no further modifier " + text, false;
        if (m == "bias")
            mod = neg ? 3 : 2;
        else if (m == "bx2")
            mod = neg ? 5 : 4;
        else if (m == "x2")
            mod = neg ? 8 : 7;
        else
            return *error = "bad source modifier " + text, false;
        text = text.substr(0, under);
    }
    if (!Register(text, word, error))
        return false;
    *word |= 0x80000000 | swizzle << 16 | mod << 24;
    return true;
}

// An empty piece between commas is kept as an empty string, so "r0,,r1" counts as three operands
// and the gap is not silently closed.
std::vector<std::string> Operands(const std::string& rest) {
    std::vector<std::string> out;
    std::stringstream        in(rest);
    for (std::string item; std::getline(in, item, ',');) {
        size_t a = item.find_first_not_of(" \t"), b = item.find_last_not_of(" \t");
        out.push_back(a == std::string::npos ? "" : item.substr(a, b - a + 1));
    }
    return out;
}

// dcl[_<usage><index> | _<sampler kind>] <register>[.<mask>]
bool Declaration(const std::string& op, const std::vector<std::string>& operands,
                 std::vector<uint32_t>* tokens, std::string* error) {
    // Bit 31 is set in every form, and a bare "dcl" leaves it at that. "dcl_2d" adds 2 << 27 and
    // gives 0x90000000; "dcl_texcoord3" adds 5 | 3 << 16 and gives 0x80030005.
    uint32_t usage = 0x80000000;
    if (op.size() > 3) {
        if (op[3] != '_')
            return *error = "unknown instruction " + op, false;
        std::string name  = op.substr(4);
        uint32_t    index = 0;
        // Sampler kinds are looked up before the index is split off, since "2d" begins with a
        // digit and would be cut to an empty name.
        if (auto kind = kSamplerKinds.find(name); kind != kSamplerKinds.end()) {
            usage |= kind->second << 27;
        } else {
            const size_t digits = name.find_first_of("0123456789");
            if (digits != std::string::npos) {
                index = uint32_t(std::strtoul(name.c_str() + digits, nullptr, 10));
                name.resize(digits);
            }
            auto it = kUsages.find(name);
            if (it == kUsages.end() || index > 15)
                return *error = "unknown declaration " + op, false;
            usage |= it->second | index << 16;
        }
    }
    uint32_t reg;
    // Destination leaves its own reason in error, and the general message is used only when there
    // is none. This expects error to be empty on entry.
    if (operands.size() != 1 || !Destination(operands[0], 0, &reg, error))
        return *error = error->empty() ? "dcl takes one register" : *error, false;
    tokens->insert(tokens->end(), {kDcl, usage, reg});
    return true;
}

// Assembles one line onto the end of tokens. Blank and comment-only lines succeed and add nothing,
// also before the version. After a failure tokens may already hold part of the instruction.
bool Line(std::string line, std::vector<uint32_t>* tokens, std::string* error) {
    if (size_t c = line.find(';'); c != std::string::npos)
        line.resize(c);
    std::stringstream in(line);
    std::string       op;
    if (!(in >> op))
        return true;
    std::string rest;
    std::getline(in, rest);
    if (tokens->empty()) {
        unsigned major = 0, minor = 0;
        if ((op.rfind("ps_", 0) != 0 && op.rfind("vs_", 0) != 0) ||
            std::sscanf(op.c_str() + 3, "%u_%u", &major, &minor) != 2 || major > 3 || minor > 4)
            return *error = "the first line is the version", false;
        // "ps_2_0" becomes 0xFFFF0200 and "vs_1_1" 0xFFFE0101. The major version is read back from
        // this token on later lines, so it has to stay at the front.
        tokens->push_back((op[0] == 'p' ? 0xFFFF0000u : 0xFFFE0000u) | major << 8 | minor);
        return true;
    }
    const uint32_t major = (tokens->front() >> 8) & 0xFF;
    const size_t   start = tokens->size();
    // Shader models 2 and above carry each instruction's length in its token.
    auto finish = [&] {
        // The length leaves out the instruction token itself. "add r0, r0, c1" makes four tokens,
        // so 3 goes into bits 24 and up and the first becomes 0x03000002. It can only be set once
        // the operands are in.
        if (major >= 2)
            (*tokens)[start] |= uint32_t(tokens->size() - start - 1) << 24;
        return true;
    };
    std::vector<std::string> operands = Operands(rest);
    if (op == "def") {
        uint32_t dst;
        if (operands.size() != 5 || !Destination(operands[0], 0, &dst, error))
            return *error = error->empty() ? "def takes a register and four values" : *error, false;
        tokens->push_back(kDef);
        tokens->push_back(dst);
        for (size_t i = 1; i < 5; ++i) {
            char* end = nullptr;
            float v   = std::strtof(operands[i].c_str(), &end);
            // strtof leaves end at the first character it could not use, so trailing text shows as
            // a non-zero *end. An empty operand leaves *end zero and needs the second test.
            if (*end || operands[i].empty())
                return *error = "bad value " + operands[i], false;
            // The constant goes in as the bit pattern of the float, not as a converted integer:
            // 1.0 is stored as 0x3F800000.
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            tokens->push_back(bits);
        }
        return finish();
    }
    // Has to come before the modifier loop below, which would take the "_texcoord0" of a
    // declaration for an instruction modifier.
    if (op.rfind("dcl", 0) == 0) {
        if (major < 2)
            return *error = "dcl needs shader model 2", false;
        return Declaration(op, operands, tokens, error) && finish();
    }
    uint32_t coissue = 0;
    if (op[0] == '+') {
        coissue = 0x40000000;
        op      = op.substr(1);
    }
    uint32_t dstMods = 0;
    // Takes suffixes off the end until no underscore is left, so their order is free. "mul_x2_sat"
    // first gives sat, then x2, and leaves "mul". The bits end up in the destination word, not in
    // the instruction token.
    for (;;) {
        const size_t under = op.rfind('_');
        if (under == std::string::npos)
            break;
        const std::string m = op.substr(under + 1);
        if (m == "sat")
            dstMods |= 1u << 20;
        else if (m == "pp")
            dstMods |= 2u << 20;
        else if (m == "x2")
            dstMods |= 1u << 24;
        else if (m == "x4")
            dstMods |= 2u << 24;
        else if (m == "d2")
            dstMods |= 15u << 24;
        else
            return *error = "bad instruction modifier " + op, false;
        op.resize(under);
    }
    const Op* form = nullptr;
    // equal_range keeps the order in which equal names were listed, and the first form the model
    // allows wins. For "texld" model 2 gets the three-operand form; model 1 skips it and gets the
    // one with two.
    for (auto [it, end] = kOps.equal_range(op); it != end && !form; ++it)
        if (major >= it->second.minMajor)
            form = &it->second;
    if (!form)
        return *error = "unknown instruction " + op, false;
    const uint32_t want = form->code == 0 ? 0 : form->sources + 1;
    if (operands.size() != want)
        return *error = "wrong operand count for " + op, false;
    tokens->push_back(form->code | coissue);
    for (size_t i = 0; i < operands.size(); ++i) {
        uint32_t word;
        if (!(i == 0 ? Destination(operands[i], dstMods, &word, error) : Source(operands[i], &word, error)))
            return false;
        tokens->push_back(word);
    }
    return finish();
}

}  // namespace

// A whole stream is the version, the instructions and the end token 0x0000FFFF. "ps_1_1" followed
// by "mov r0, c0" gives 0xFFFF0101, 1, 0x800F0000, 0xA0E40000, 0x0000FFFF. Line numbers start at 1
// and count blank lines. On false, tokens can hold the part assembled so far and has no end token.
bool ContentAssembleShader(std::string_view text, std::vector<uint32_t>* tokens, std::string* error) {
    tokens->clear();
    std::stringstream in{std::string(text)};
    uint32_t          number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!Line(line, tokens, error)) {
            *error = "line " + std::to_string(number) + ": " + *error;
            return false;
        }
    }
    if (tokens->empty())
        return *error = "no version line", false;
    tokens->push_back(0x0000FFFF);
    return true;
}

std::vector<uint32_t> ContentAssembleBuiltin(std::string_view text) {
    std::vector<uint32_t> tokens;
    std::string           error;
    if (!ContentAssembleShader(text, &tokens, &error)) {
        std::fprintf(stderr, "built-in shader: %s\n", error.c_str());
        std::abort();
    }
    return tokens;
}

// Sixteen bytes to a row: the break is put before bytes 0, 16, 32 and so on.
std::string ContentCArray(const char* type, const char* name, const uint8_t* bytes, size_t size) {
    std::string out = std::string("const ") + type + " " + name + "[] = {";
    char        word[16];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(word, sizeof(word), "%s0x%02X,", i % 16 ? " " : "\n    ", bytes[i]);
        out += word;
    }
    return out + "\n};\n";
}

// Each word brings its own leading space, so the text can follow a keyword directly; numbers are
// not padded, and token 1 gives " 0x1".
std::string ContentTokenText(const std::vector<uint32_t>& tokens) {
    std::string text;
    char        word[16];
    for (uint32_t t : tokens) {
        std::snprintf(word, sizeof(word), " 0x%X", t);
        text += word;
    }
    return text;
}

std::string ContentTokenArray(const char* name, const std::vector<uint32_t>& tokens) {
    std::vector<uint8_t> bytes;
    // Shifting fixes the byte order whatever the host's is: 0xFFFF0200 becomes 00 02 FF FF.
    for (uint32_t t : tokens)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(t >> (8 * i)));
    return ContentCArray("uint8_t", name, bytes.data(), bytes.size());
}
