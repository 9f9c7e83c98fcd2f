#include "content/ContentShaderAsm.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace {

struct Op {
    uint32_t code;
    uint32_t sources;
};
const std::map<std::string, Op> kOps = {
    {"nop", {0, 0}},  {"mov", {1, 1}},  {"add", {2, 2}},  {"sub", {3, 2}},  {"mad", {4, 3}},
    {"mul", {5, 2}},  {"rcp", {6, 1}},  {"rsq", {7, 1}},  {"dp3", {8, 2}},  {"dp4", {9, 2}},
    {"min", {10, 2}}, {"max", {11, 2}}, {"slt", {12, 2}}, {"sge", {13, 2}}, {"lrp", {18, 3}},
    {"frc", {19, 1}}, {"tex", {66, 0}}, {"cnd", {80, 3}}, {"cmp", {88, 3}},
};
constexpr uint32_t kDef = 81;

uint32_t RegType(uint32_t type) {
    return (type & 7) << 28 | (type >> 3 & 3) << 11;
}

bool Register(std::string text, uint32_t* word, std::string* error) {
    static const std::map<char, uint32_t> kTypes = {{'r', 0}, {'v', 1}, {'c', 2}, {'t', 3}};
    auto it = text.empty() ? kTypes.end() : kTypes.find(text[0]);
    char* end = nullptr;
    if (it == kTypes.end() || text.size() < 2)
        return *error = "bad register " + text, false;
    unsigned long n = std::strtoul(text.c_str() + 1, &end, 10);
    if (*end || n > 0x7FF)
        return *error = "bad register " + text, false;
    *word = RegType(it->second) | uint32_t(n);
    return true;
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

bool Source(std::string text, uint32_t* word, std::string* error) {
    uint32_t mod = 0;
    if (text.rfind("1-", 0) == 0) {
        mod  = 6;
        text = text.substr(2);
    } else if (text.rfind("-", 0) == 0) {
        mod  = 1;
        text = text.substr(1);
    }
    uint32_t     swizzle = 0xE4;
    const size_t dot     = text.find('.');
    if (dot != std::string::npos) {
        const std::string s = text.substr(dot + 1);
        if (s.size() != 1 && s.size() != 4)
            return *error = "bad swizzle " + text, false;
        swizzle = 0;
        for (size_t i = 0; i < 4; ++i) {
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

std::vector<std::string> Operands(const std::string& rest) {
    std::vector<std::string> out;
    std::stringstream        in(rest);
    for (std::string item; std::getline(in, item, ',');) {
        size_t a = item.find_first_not_of(" \t"), b = item.find_last_not_of(" \t");
        out.push_back(a == std::string::npos ? "" : item.substr(a, b - a + 1));
    }
    return out;
}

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
        tokens->push_back((op[0] == 'p' ? 0xFFFF0000u : 0xFFFE0000u) | major << 8 | minor);
        return true;
    }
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
            if (*end || operands[i].empty())
                return *error = "bad value " + operands[i], false;
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            tokens->push_back(bits);
        }
        return true;
    }
    uint32_t coissue = 0;
    if (op[0] == '+') {
        coissue = 0x40000000;
        op      = op.substr(1);
    }
    uint32_t dstMods = 0;
    for (;;) {
        const size_t under = op.rfind('_');
        if (under == std::string::npos)
            break;
        const std::string m = op.substr(under + 1);
        if (m == "sat")
            dstMods |= 1u << 20;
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
    auto it = kOps.find(op);
    if (it == kOps.end())
        return *error = "unknown instruction " + op, false;
    const uint32_t want = it->second.code == 0 ? 0 : it->second.sources + 1;
    if (operands.size() != want)
        return *error = "wrong operand count for " + op, false;
    tokens->push_back(it->second.code | coissue);
    for (size_t i = 0; i < operands.size(); ++i) {
        uint32_t word;
        if (!(i == 0 ? Destination(operands[i], dstMods, &word, error) : Source(operands[i], &word, error)))
            return false;
        tokens->push_back(word);
    }
    return true;
}

}  // namespace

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
