// The translator: one pass over the tokens writes statements into the body
// and declarations into their own sections; the program is assembled from
// the sections at the end. Every operand becomes a GLSL expression text.
// All state lives in one translator object, so translations may nest or run
// on several threads.
#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/GlFvf.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/GrFvf.h"

namespace {

// The values are the register type as operand tokens pack it: bits 28 to 30 hold its low three
// bits and bits 11 and 12 its high two. Type 10, a sampler, has 2 in bits 28 to 30 and bit 11 set.
// REG_TYPES bounds kBaseNames, so a new type needs a row there.
enum RegType : uint32_t {
    REG_TEMP      = 0,
    REG_INPUT     = 1,
    REG_CONST     = 2,
    REG_TEXTURE   = 3,  // the address register in vertex shaders
    REG_RASTOUT   = 4,
    REG_ATTROUT   = 5,
    REG_TEXCRDOUT = 6,  // the output registers of vertex shader model 3
    REG_CONSTINT  = 7,
    REG_COLOROUT  = 8,
    REG_DEPTHOUT  = 9,
    REG_SAMPLER   = 10,
    REG_CONST2    = 11,
    REG_CONST3    = 12,
    REG_CONST4    = 13,
    REG_CONSTBOOL = 14,
    REG_LOOP      = 15,
    REG_TEMPF16   = 16,
    REG_MISC      = 17,
    REG_LABEL     = 18,
    REG_PREDICATE = 19,
    REG_TYPES     = 20,
};

// Base names by register type: pixel shaders, vertex shaders.
const char* const kBaseNames[REG_TYPES][2] = {
    {"r", "r"},         {"", ""},           {"c", "c"},       {"v_texcoord", "a"},
    {"oPos", "oPos"},   {"oD", "v_output"}, {"oT", "v_texcoord"}, {"i", "i"},
    {"oC", "oC"},       {"oDepth", "oDepth"}, {"s_tex", "s_tex"}, {"c", "c"},
    {"c", "c"},         {"c", "c"},         {"b", "b"},       {"aL", "aL"},
    {"?16?", "?16?"},   {"", ""},           {"l", "l"},       {"p", "p"},
};

// Text put before and after the register's name. The swizzle follows the suffix, so a suffix that
// closes a parenthesis lets the swizzle apply to the whole: modifier 2 on r1 gives "(r1 -
// 0.5).xyzw".
struct Modifier {
    const char* prefix;
    const char* suffix;
};
// Bounds the modifier field, bits 24 to 27 of a source token; Name refuses 14 and 15 before it
// indexes the table.
constexpr uint32_t SOURCE_MODIFIERS = 14;
const Modifier kModifiers[SOURCE_MODIFIERS] = {
    {"", ""},        {"-", ""},       {"(", " - 0.5)"},  {"-(", " - 0.5)"}, {"((", " - 0.5) * 2.0)"},
    {"-((", " - 0.5) * 2.0)"},        {"1.0 - ", ""},    {"2.0 * ", ""},    {"-2.0 * ", ""},
    {"", ""},        {"", ""},        {"abs(", ")"},     {"-abs(", ")"},    {"!", ""},
};

// Result shifts 0-5 and 11-15 (shifts 6 to 10 do not exist).
const char* const kShiftFactors[16] = {
    nullptr,    "2.0",      "4.0",       "8.0",      "16.0",     "32.0",     nullptr,   nullptr,
    nullptr,    nullptr,    nullptr,     "1.0/32.0", "1.0/16.0", "1.0/8.0",  "1.0/4.0", "1.0/2.0",
};

// Declaration usages: the name suffix of each.
const char* const kUsageSuffixes[14] = {
    "_position", "_blendweight", "_blendindices", "_normal", "_psize", "_texcoord", "_tangent",
    "_binormal", "_tessfactor", "_positiont", "_color", "_fog", "_depth", "_sample",
};

// Indexed by the comparison code in bits 16 to 23 of an ifc token. Only 1 to 6 have a function,
// which the K_IFC case checks before it reads this.
const char* const kComparisons[7] = {
    nullptr, "greaterThan", "equal", "greaterThanEqual", "lessThan", "notEqual", "lessThanEqual",
};

// Selects the branch that handles a row. Definitions, declarations and phase are dealt with in Run
// before operands are read; comment and end tokens are caught there even before the table is
// searched.
enum Kind : uint8_t {
    K_NOP, K_TEMPLATE, K_MATRIX, K_CND, K_SINCOS, K_TEXCRD, K_TEXCOORD, K_TEXKILL, K_TEXLD,
    K_TEXLD14, K_TEX, K_TEXBEM, K_TEXLDL, K_DEF, K_DEFI, K_DEFB, K_PHASE, K_COMMENT, K_END,
    K_DCL, K_IF, K_IFC, K_ELSE, K_ENDIF, K_REP, K_ENDREP, K_UNSUPPORTED,
};

// Minimum versions are compared with the whole version token as plain integers. The high half is
// 0xFFFF for pixel and 0xFFFE for vertex shaders, so every pixel shader also passes a VS_ minimum,
// while no vertex shader reaches a PS_ one.
constexpr uint32_t ANY_VERSION = 0;
constexpr uint32_t PS_1_4      = 0xFFFF0104;
constexpr uint32_t PS_2_0      = 0xFFFF0200;
constexpr uint32_t VS_2_0      = 0xFFFE0200;
constexpr uint32_t VS_3_0      = 0xFFFE0300;

// One instruction form. An opcode may have several rows, the highest minimum version first: opcode
// 66 takes three operands from pixel model 2.0, two in 1.4 and one before that. A row placed above
// a stricter one with the same opcode would hide it.
struct OpRow {
    const char* name;
    uint32_t    opcode;
    // Run reads this many operand tokens. Rows with 0 either have no operands or read their own
    // tokens, as def, dcl and if do.
    uint32_t    operands;  // the destination included
    uint32_t    minVersion;
    Kind        kind;
    const char* text;
    // Digit 0 is the first source, m_ops[1]. For lrp "210" fills the text as mix(third, second,
    // first); for cmp "120" gives mix(second, third, first < 0), which picks the third source
    // where the first is negative.
    const char* order;  // the sources filling the text, by index
    // For matrix rows the pair means something else: cutTo is the length of the vector and
    // cutCount the number of matrix registers, so m4x3 has 4 and 3.
    uint8_t     cutTo;  // the first cutCount sources are cut to this many components
    uint8_t     cutCount;
};

// Searched in order: the first row with the opcode whose version the shader reaches.
const OpRow kOpRows[] = {
    {"nop", 0, 0, ANY_VERSION, K_NOP, nullptr, "", 0, 0},
    {"mov", 1, 2, ANY_VERSION, K_TEMPLATE, "%s", "0", 0, 0},
    {"add", 2, 3, ANY_VERSION, K_TEMPLATE, "(%s) + (%s)", "01", 0, 0},
    {"sub", 3, 3, ANY_VERSION, K_TEMPLATE, "(%s) - (%s)", "01", 0, 0},
    {"mad", 4, 4, ANY_VERSION, K_TEMPLATE, "(%s) * (%s) + (%s)", "012", 0, 0},
    {"mul", 5, 3, ANY_VERSION, K_TEMPLATE, "(%s) * (%s)", "01", 0, 0},
    {"rcp", 6, 2, ANY_VERSION, K_TEMPLATE, "1.0/(%s)", "0", 0, 0},
    {"rsq", 7, 2, ANY_VERSION, K_TEMPLATE, "inversesqrt(%s)", "0", 0, 0},
    {"dp3", 8, 3, ANY_VERSION, K_TEMPLATE, "vec4(dot(%s, %s))", "01", 3, 2},
    {"dp4", 9, 3, ANY_VERSION, K_TEMPLATE, "vec4(dot(%s, %s))", "01", 0, 0},
    {"crs", 33, 3, ANY_VERSION, K_TEMPLATE, "vec4(cross(%s.xyz, %s.xyz), 0.0)", "01", 0, 0},
    {"min", 10, 3, ANY_VERSION, K_TEMPLATE, "min(%s, %s)", "01", 0, 0},
    {"max", 11, 3, ANY_VERSION, K_TEMPLATE, "max(%s, %s)", "01", 0, 0},
    {"slt", 12, 3, ANY_VERSION, K_TEMPLATE, "vec4(lessThan(%s, %s))", "01", 0, 0},
    {"sge", 13, 3, ANY_VERSION, K_TEMPLATE, "vec4(greaterThanEqual(%s, %s))", "01", 0, 0},
    {"sgn", 34, 4, ANY_VERSION, K_TEMPLATE, "sign(%s /*??? %s, %s*/ )", "012", 0, 0},
    {"sincos", 37, 2, ANY_VERSION, K_SINCOS, "vec4(cos((%s).x), sin((%s).x), 0.0, 0.0)", "00", 0, 0},
    {"exp", 14, 2, ANY_VERSION, K_TEMPLATE, "exp2(%s)", "0", 0, 0},
    {"log", 15, 2, ANY_VERSION, K_TEMPLATE, "log2(abs(%s))", "0", 0, 0},
    {"lit", 16, 2, ANY_VERSION, K_UNSUPPORTED, nullptr, "", 0, 0},
    {"dst", 17, 3, ANY_VERSION, K_UNSUPPORTED, nullptr, "", 0, 0},
    {"lrp", 18, 4, ANY_VERSION, K_TEMPLATE, "mix(%s, %s, %s)", "210", 0, 0},
    {"frc", 19, 2, ANY_VERSION, K_TEMPLATE, "fract(%s)", "0", 0, 0},
    {"m4x4", 20, 3, ANY_VERSION, K_MATRIX, nullptr, "", 4, 4},
    {"m4x3", 21, 3, ANY_VERSION, K_MATRIX, nullptr, "", 4, 3},
    {"m3x4", 22, 3, ANY_VERSION, K_MATRIX, nullptr, "", 3, 4},
    {"m3x3", 23, 3, ANY_VERSION, K_MATRIX, nullptr, "", 3, 3},
    {"m3x2", 24, 3, ANY_VERSION, K_MATRIX, nullptr, "", 3, 2},
    {"nrm", 36, 2, ANY_VERSION, K_TEMPLATE, "normalize(%s)", "0", 3, 1},
    // Rounds to nearest as the address register load does; a0 is read through int().
    {"mova", 46, 2, VS_2_0, K_TEMPLATE, "floor((%s) + 0.5)", "0", 0, 0},
    {"pow", 32, 3, VS_2_0, K_TEMPLATE, "pow(abs(%s), %s)", "01", 0, 0},
    {"abs", 35, 2, VS_2_0, K_TEMPLATE, "abs(%s)", "0", 0, 0},
    {"texcrd", 64, 2, PS_1_4, K_TEXCRD, nullptr, "", 0, 0},
    {"texcoord", 64, 1, ANY_VERSION, K_TEXCOORD, nullptr, "", 0, 0},
    {"texkill", 65, 1, ANY_VERSION, K_TEXKILL, nullptr, "", 0, 0},
    {"texld", 66, 3, PS_2_0, K_TEXLD, nullptr, "", 0, 0},
    {"texld", 66, 2, PS_1_4, K_TEXLD14, nullptr, "", 0, 0},
    {"tex", 66, 1, ANY_VERSION, K_TEX, nullptr, "", 0, 0},
    {"texbem", 67, 2, ANY_VERSION, K_TEXBEM, nullptr, "", 0, 0},
    {"texbeml", 68, 2, ANY_VERSION, K_UNSUPPORTED, nullptr, "", 0, 0},
    {"texreg2ar", 69, 2, ANY_VERSION, K_UNSUPPORTED, nullptr, "", 0, 0},
    {"texreg2gb", 70, 2, ANY_VERSION, K_UNSUPPORTED, nullptr, "", 0, 0},
    {"texm3x2pad", 71, 2, ANY_VERSION, K_UNSUPPORTED, nullptr, "", 0, 0},
    {"texm3x2tex", 72, 2, ANY_VERSION, K_UNSUPPORTED, nullptr, "", 0, 0},
    {"texm3x3pad", 73, 2, ANY_VERSION, K_UNSUPPORTED, nullptr, "", 0, 0},
    {"texm3x3tex", 74, 2, ANY_VERSION, K_UNSUPPORTED, nullptr, "", 0, 0},
    {"texm3x3spec", 76, 3, ANY_VERSION, K_UNSUPPORTED, nullptr, "", 0, 0},
    {"texm3x3vspec", 77, 2, ANY_VERSION, K_UNSUPPORTED, nullptr, "", 0, 0},
    {"expp", 78, 2, ANY_VERSION, K_TEMPLATE, "exp2(%s)", "0", 0, 0},
    {"logp", 79, 2, ANY_VERSION, K_TEMPLATE, "log2(abs(%s))", "0", 0, 0},
    {"cnd", 80, 4, ANY_VERSION, K_CND, nullptr, "210", 0, 0},
    {"def", 81, 0, ANY_VERSION, K_DEF, nullptr, "", 0, 0},
    {"defi", 48, 0, ANY_VERSION, K_DEFI, nullptr, "", 0, 0},
    {"defb", 47, 0, ANY_VERSION, K_DEFB, nullptr, "", 0, 0},
    {"phase", 0xFFFD, 0, PS_1_4, K_PHASE, nullptr, "", 0, 0},
    {"//", 0xFFFE, 0, ANY_VERSION, K_COMMENT, nullptr, "", 0, 0},
    {"end", 0xFFFF, 0, ANY_VERSION, K_END, nullptr, "", 0, 0},
    {"dcl", 31, 0, ANY_VERSION, K_DCL, nullptr, "", 0, 0},
    {"cmp", 88, 4, ANY_VERSION, K_TEMPLATE, "mix(%s, %s, vec4(lessThan(%s, vec4(0.0))))", "120", 0, 0},
    {"if", 40, 0, ANY_VERSION, K_IF, nullptr, "", 0, 0},
    {"ifc", 41, 2, ANY_VERSION, K_IFC, nullptr, "", 0, 0},
    {"else", 42, 0, ANY_VERSION, K_ELSE, nullptr, "", 0, 0},
    {"endif", 43, 0, ANY_VERSION, K_ENDIF, nullptr, "", 0, 0},
    {"rep", 38, 1, ANY_VERSION, K_REP, nullptr, "", 0, 0},
    {"endrep", 39, 0, ANY_VERSION, K_ENDREP, nullptr, "", 0, 0},
    {"bem", 89, 3, ANY_VERSION, K_UNSUPPORTED, nullptr, "", 0, 0},
    {"dp2add", 90, 4, ANY_VERSION, K_TEMPLATE, "vec4(dot(%s, %s)) + %s", "012", 2, 2},
    {"dsx", 91, 2, ANY_VERSION, K_TEMPLATE, "dFdx(%s)", "0", 0, 0},
    {"dsy", 92, 2, ANY_VERSION, K_TEMPLATE, "dFdy(-(%s))", "0", 0, 0},
    {"texldd", 93, 5, ANY_VERSION, K_UNSUPPORTED, nullptr, "", 0, 0},
    {"setp", 94, 3, ANY_VERSION, K_UNSUPPORTED, nullptr, "", 0, 0},
    {"texldl", 95, 3, VS_3_0, K_TEXLDL, nullptr, "", 0, 0},
};

constexpr uint32_t END_OPCODE     = 0xFFFF;
constexpr uint32_t COMMENT_OPCODE = 0xFFFE;
// The largest operand count in kOpRows. It sizes m_opTokens and m_ops, which Run fills without a
// further check, so a row with more operands needs a larger value here.
constexpr uint32_t MAX_OPERANDS   = 5;
// Staying below 32 also keeps 1u << stage defined where m_sampled, flipMask and projMask are
// tested.
constexpr uint32_t REGISTER_NAMES = 16;  // input and output names; also texture stages
// Constant names are written whole into the program; longer ones are refused
// rather than cut, since two cut names could read one uniform.
constexpr size_t   MAX_CONST_NAME = 31;
constexpr uint32_t MAX_LOOP_DEPTH = 4;  // loop variables i to l
// Counts loops and conditionals together and so limits the indentation as well as the stack in
// m_blocks.
constexpr uint32_t MAX_BLOCK_DEPTH = 24;
// At most this many bytes of a comment token's data are copied into the program; the rest is
// skipped.
constexpr uint32_t COMMENT_CHARS  = 32;

bool IsSwizzleLetter(char c) {
    return c == 'x' || c == 'y' || c == 'z' || c == 'w';
}

// Where the trailing swizzle of an operand text starts (its "."), or npos.
size_t SwizzleAt(const std::string& text) {
    // Takes the last dot and accepts it only when one to four swizzle letters follow to the very
    // end. "c_0004.xyzw" gives 6, while "c[int(a0.x) + 4]" and "(r1 * 0.5)" give npos, because
    // what follows their last dot is not a swizzle.
    size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot + 1 == text.size() || text.size() - dot - 1 > 4)
        return std::string::npos;
    for (size_t i = dot + 1; i < text.size(); ++i)
        if (!IsSwizzleLetter(text[i]))
            return std::string::npos;
    return dot;
}

// The text without its swizzle: the variable it names.
std::string NameOf(const std::string& text) {
    // Modifier text stays in the result: "-r1.xyzw" becomes "-r1". Lookups and prefix tests made
    // with it therefore match plain, unmodified operands.
    size_t dot = SwizzleAt(text);
    return dot == std::string::npos ? text : text.substr(0, dot);
}

// The text with n components: its swizzle cut to n letters, or the first n
// letters of xyzw added to a text without one (a relative-addressed constant).
std::string Cut(const std::string& text, uint32_t n) {
    // n must be 1 to 4, the letters there are to take. Cut("r1.wzyx", 2) gives "r1.wz" and
    // Cut("c[int(a0.x) + 4]", 3) appends ".xyz".
    size_t dot = SwizzleAt(text);
    if (dot == std::string::npos)
        return text + "." + std::string("xyzw", n);
    // A swizzle shorter than n is left as it is: Cut("r0.x", 3) stays "r0.x".
    return text.substr(0, std::min(text.size(), dot + 1 + n));
}

// The write mask of a destination text ("" without one).
std::string MaskOf(const std::string& text) {
    size_t dot = SwizzleAt(text);
    return dot == std::string::npos ? std::string() : text.substr(dot);
}

// One letter at least four times after the swizzle's ".".
bool IsReplicated(const std::string& text) {
    // SwizzleAt accepts no more than four letters, so this means exactly four: ".wwww" passes,
    // ".w" and ".www" do not. A text without a swizzle does not count as replicated.
    size_t dot = SwizzleAt(text);
    if (dot == std::string::npos || text.size() - dot - 1 < 4)
        return false;
    for (size_t i = dot + 2; i < text.size(); ++i)
        if (text[i] != text[dot + 1])
            return false;
    return true;
}

// Names from the constant table are pasted into the program text, so only ASCII letters, digits
// and underscores may pass, with no leading digit. The gl_ prefix is reserved by GLSL. Null and
// empty names are refused.
bool IsIdentifier(const char* name) {
    if (!name || !name[0] || (name[0] >= '0' && name[0] <= '9') || std::strncmp(name, "gl_", 3) == 0)
        return false;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// printf into a string, appended.
void AppendV(std::string* out, const char* format, va_list args) {
    char    buffer[256];
    va_list again;
    // The first vsnprintf uses up args, so the second pass for long texts needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    // n does not count the terminating zero, so 255 characters still fit the buffer and 256 take
    // the second pass.
    if (n >= 0 && size_t(n) < sizeof(buffer)) {
        out->append(buffer, size_t(n));
    } else if (n >= 0) {
        size_t at = out->size();
        // One byte more than the text, for the zero that vsnprintf writes; the last resize takes
        // it off again. A negative n appends nothing.
        out->resize(at + size_t(n) + 1);
        std::vsnprintf(out->data() + at, size_t(n) + 1, format, again);
        out->resize(at + size_t(n));
    }
    va_end(again);
}

void AppendF(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendV(out, format, args);
    va_end(args);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    std::string out;
    va_list     args;
    va_start(args, format);
    AppendV(&out, format, args);
    va_end(args);
    return out;
}

// A template's "%s" filled with the texts in order.
void Fill(std::string* out, const char* text, const std::string* const* args, uint32_t count) {
    // Not printf: only "%s" is special, and inserted texts are never scanned, so they may hold any
    // character. Placeholders beyond count vanish and surplus texts are ignored.
    uint32_t next = 0;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < count)
                out->append(*args[next]);
            ++next;
            ++p;
        } else {
            out->push_back(*p);
        }
    }
}

// A float as a GLSL literal that reads back to the same value, whatever the locale.
bool FloatLiteral(uint32_t bits, std::string* out) {
    float value;
    std::memcpy(&value, &bits, 4);
    // All exponent bits set means infinity or NaN, which GLSL has no literal for. The output is
    // still untouched at this point.
    if ((bits & 0x7F800000) == 0x7F800000)
        return false;
    char buffer[32];
    // Gives the shortest digits that read back to the same float, and never uses a locale's
    // decimal comma.
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    std::string text(buffer, result.ptr);
    // Without a point or exponent GLSL would read an integer: 0x3F800000 prints as "1" and becomes
    // "1.0", while "1e+20" already is a float.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    out->append(text);
    return true;
}

// Holds the whole state of one translation. Run fills the text sections and name sets but never
// empties them, so an object serves a single Run. It also refers to the source rather than copying
// it, so the source must outlive it.
class Translator {
public:
    explicit Translator(const GlShaderGlslSource& source) : m_src(source) {
        for (std::string* s : {&m_constants, &m_uniforms, &m_samplers, &m_decls, &m_temps, &m_body})
            s->reserve(256);
    }

    bool Run(std::string* text, GLenum* type);
    const char* Error() const { return m_error; }
    uint32_t    ErrorToken() const { return m_errorAt; }

private:
    // Always false, so that callers can return it directly. The first reason is kept, since later
    // ones only follow from it. The pointer is stored, not the text: pass string literals.
    bool Fail(const char* why) {
        if (!m_error) {
            m_error   = why;
            m_errorAt = m_pos;
        }
        return false;
    }
    // The one way tokens are taken in order; m_pos never passes tokenCount, which Skip and the
    // comment branch of Run rely on for their subtraction.
    bool Next(uint32_t* token) {
        if (m_pos >= m_src.tokenCount)
            return Fail("the tokens end before the end token");
        *token = m_src.tokens[m_pos++];
        return true;
    }
    // Compares with what is left instead of adding to m_pos, because the sum could wrap. The
    // difference cannot, as m_pos is at most tokenCount.
    bool Skip(uint32_t count) {
        if (count > m_src.tokenCount - m_pos)
            return Fail("an instruction runs past the tokens");
        m_pos += count;
        return true;
    }

    // r0 is the colour output and v registers need no declaration in these models, and texkill
    // reads coordinates from its t register.
    bool IsPs1x() const { return m_pixel && m_major == 1; }
    // Pixel shader models 1.0 to 1.3 (projection by mask, tex, texcoord).
    bool IsPs13() const { return IsPs1x() && m_minor <= 3; }

    // ---- declarations ----------------------------------------------------------------
    bool Declared(const std::string& name) const { return m_names.count(name) != 0; }
    void DeclareVar(const std::string& name, int location = -1);
    void DeclareTemp(const std::string& name);
    bool DeclareSampler(const std::string& name, uint32_t type);
    void DeclareUniform(const char* name, uint32_t count);

    // ---- operands --------------------------------------------------------------------
    bool Name(uint32_t token, bool dest, std::string* out);
    int  FindConst(uint32_t reg) const;

    // ---- statements ------------------------------------------------------------------
    void WriteLine(const std::string& text);
    // Without replicateRule the expression is always read through the write mask itself; needed
    // when its components differ although its sources are replicated.
    bool Statement(const std::string& dest, const char* format, const std::string* const* args,
                   uint32_t count, bool replicateRule = true);
    bool Statement1(const std::string& dest, const std::string& expr) {
        const std::string* args[] = {&expr};
        return Statement(dest, "%s", args, 1);
    }
    // The flags are 1 for the stage's bias, 2 for division by w and 4 for the V flip. Sample adds
    // the last two itself where the source's masks ask for them. `extra` is text added to the
    // finished coordinates.
    std::string Sample(std::string coords, const std::string& sampler, uint32_t stage,
                       uint32_t flags, const std::string& extra, bool twoD);

    bool Instruction(const OpRow& row, uint32_t token);
    bool Matrix(const OpRow& row);
    bool Declaration();
    bool Define(Kind kind);
    bool TexStage(uint32_t token, uint32_t* stage);

    const GlShaderGlslSource& m_src;
    // Index of the next token to read. When an error is recorded it is one past the last token
    // taken.
    uint32_t    m_pos = 0;
    const char* m_error   = nullptr;
    uint32_t    m_errorAt = 0;

    uint32_t m_version = 0, m_major = 0, m_minor = 0;
    bool     m_pixel   = false;
    // Starts at 1 because the body stands inside main.
    uint32_t m_indent  = 1;
    // Result modifiers of the current instruction: cleared by Run, set by Name from the
    // destination token and applied by Statement.
    uint32_t m_saturate = 0, m_shift = 0;
    // Bit N is set once stage N was loaded by tex, texbem or texcoord; from then on Name turns tN
    // into the local sN instead of the varying.
    uint32_t m_sampled = 0;
    std::string m_blocks;  // open blocks: 'r' rep, 'i' if, 'e' its else

    // An empty entry means that the register was not declared. An entry may carry a swizzle of its
    // own, as in "a_color.zyxw".
    std::string m_inputNames[REGISTER_NAMES];
    std::string m_outputNames[REGISTER_NAMES];

    // Every varying, attribute, built-in and local already dealt with, so that each is declared
    // once.
    std::unordered_set<std::string>           m_names;
    // Sampler name to its declared type, 1 to 4; texture loads read it back to choose the number
    // of coordinates.
    std::unordered_map<std::string, uint32_t> m_samplerSet;
    // Holds uniforms and also the constants that Define writes as locals, so that a name is
    // written once.
    std::unordered_map<std::string, uint32_t> m_uniformSet;

    std::string m_constants, m_uniforms, m_samplers, m_decls, m_temps, m_body;

    // The raw tokens are kept beside their texts because texture instructions need register
    // numbers and types that the finished text no longer shows.
    uint32_t    m_opTokens[MAX_OPERANDS] = {};
    std::string m_ops[MAX_OPERANDS];
    // Scratch buffers of Statement, kept as members so that their memory is reused.
    std::string m_expr, m_line;
};

// Writes a varying or vertex attribute on its first mention and does nothing after that. A
// negative location leaves out the layout qualifier.
void Translator::DeclareVar(const std::string& name, int location) {
    // The insertion comes first on purpose: gl_ names need no declaration, but once recorded they
    // also stop DeclareTemp from creating a local gl_Position.
    if (!m_names.insert(name).second || StartsWith(name, "gl_"))
        return;
    std::string prefix = location >= 0 ? Format("layout(location = %d) ", location) : std::string();
    // Varyings are inputs in pixel shaders and outputs in vertex shaders; other names are
    // attributes. The position is declared as vec3, and Name widens it to vec4(a_position, 1.0)
    // wherever it is read.
    if (StartsWith(name, "v_"))
        AppendF(&m_decls, "%s%s vec4 %s;\n", prefix.c_str(), m_pixel ? "in" : "out", name.c_str());
    else if (name == "a_position")
        AppendF(&m_decls, "%sin vec3 %s;\n", prefix.c_str(), name.c_str());
    else
        AppendF(&m_decls, "%sin vec4 %s;\n", prefix.c_str(), name.c_str());
}

void Translator::DeclareTemp(const std::string& name) {
    // The insertion must be tested last. Were a skipped v_ name recorded here, a later DeclareVar
    // would take it as declared and write nothing.
    if (name == "fragColor" || StartsWith(name, "v_") || !m_names.insert(name).second)
        return;
    // Starting from zero gives components that no write mask covers a defined value: after a write
    // to r1.xy alone, r1.zw reads 0.
    AppendF(&m_temps, "    vec4 %s = vec4(0.0);\n", name.c_str());
}

// The first declaration fixes a sampler's type; a later call with another type succeeds and
// changes nothing. An unknown type fails before anything is recorded.
bool Translator::DeclareSampler(const std::string& name, uint32_t type) {
    auto it = m_samplerSet.find(name);
    if (it != m_samplerSet.end())
        return true;
    switch (type) {
    case 1: AppendF(&m_samplers, "uniform sampler1D %s;\n", name.c_str()); break;
    case 2: AppendF(&m_samplers, "uniform sampler2D%s %s;\n", "", name.c_str()); break;
    case 3: AppendF(&m_samplers, "uniform samplerCube %s;\n", name.c_str()); break;
    // GLSL ES gives 3D samplers no default precision.
    case 4: AppendF(&m_samplers, "uniform highp sampler3D %s;\n", name.c_str()); break;
    default: return Fail("a sampler of an unknown type");
    }
    m_samplerSet.emplace(name, type);
    return true;
}

void Translator::DeclareUniform(const char* name, uint32_t count) {
    if (!m_uniformSet.emplace(name, count).second)
        return;
    // Name makes the same distinction when it writes a direct read: a single register is a plain
    // vec4 and takes no index. The two tests have to stay in step.
    if (count == 1)
        AppendF(&m_uniforms, "uniform vec4 %s;\n", name);
    else
        AppendF(&m_uniforms, "uniform vec4 %s[%u];\n", name, count);
}

int Translator::FindConst(uint32_t reg) const {
    for (uint32_t i = 0; i < m_src.constCount; ++i) {
        // An entry of 0x00040008 starts at register 8 and counts 4, so it covers 8 to 11. Testing
        // reg >= first beforehand keeps the subtraction from wrapping; a count of 0 covers
        // nothing, and the first matching entry wins.
        uint32_t first = m_src.registers[i] & 0xFFFF, count = m_src.registers[i] >> 16;
        if (reg >= first && reg - first < count)
            return int(i);
    }
    return -1;
}

// Turns an operand token into text and has side effects: it declares the varyings and uniforms it
// mentions, sets m_shift and m_saturate for a destination, and may take a further token for
// relative addressing. Operands must therefore be named once each and in token order. For example
// 0xA0E40004 is type 2, register 4, swizzle xyzw: "c_0004.xyzw" when the constant table does not
// cover it.
bool Translator::Name(uint32_t token, bool dest, std::string* out) {
    out->clear();
    if (!(token & 0x80000000u))
        return Fail("an operand token without its marker bit");
    uint32_t reg  = token & 0x7FF;
    uint32_t type = ((token >> 28) & 7) | ((token >> 8) & 0x18);
    if (type >= REG_TYPES)
        return Fail("an unknown register type");
    std::string base = kBaseNames[type][m_pixel ? 0 : 1];

    const char* prefix = "";
    const char* suffix = "";
    // Room for the dot, four letters and the terminating zero.
    char        swizzle[6] = {};
    if (dest) {
        // One bit per component, x lowest: a mask of 0xA gives ".yw".
        uint32_t mask = (token >> 16) & 0xF;
        if (!mask)
            return Fail("a destination without a write mask");
        char* p = swizzle;
        *p++    = '.';
        for (uint32_t c = 0; c < 4; ++c)
            if (mask & (1u << c))
                *p++ = "xyzw"[c];
        // Statement uses these after the sources are named. Naming a source leaves them alone, so
        // the destination's values survive until then.
        m_shift    = (token >> 24) & 0xF;
        m_saturate = m_shift == 0 && (token & 0x100000);
        if (token & 0x2000)
            return Fail("a relative-addressed destination");
    } else {
        uint32_t modifier = (token >> 24) & 0xF;
        if (modifier >= SOURCE_MODIFIERS)
            return Fail("an unknown source modifier");
        prefix = kModifiers[modifier].prefix;
        suffix = kModifiers[modifier].suffix;
        uint32_t swz = (token >> 16) & 0xFF;
        // A sampler is passed to texture() by name and cannot be swizzled, so the identity pattern
        // 0xE4 is left off.
        if (!(type == REG_SAMPLER && swz == 0xE4)) {
            swizzle[0] = '.';
            // Two bits per letter, lowest first: 0x1B reads 3, 2, 1, 0 and gives ".wzyx".
            for (uint32_t c = 0; c < 4; ++c)
                swizzle[1 + c] = "xyzw"[(swz >> (2 * c)) & 3];
        }
    }

    // The register's own name when declarations or its kind give a whole one.
    std::string name;
    // Set when `name` already is the whole variable; otherwise the register number is appended to
    // the base name.
    bool        complete = false;
    if (type == REG_INPUT) {
        // Models 1.x have fixed inputs that are declared on first use. Everywhere else a dcl must
        // have come earlier, since it alone gives the register a name.
        if (IsPs1x()) {
            name = Format("v_output%u", reg);
            DeclareVar(name);
        } else {
            if (reg >= REGISTER_NAMES)
                return Fail("an input register past 15");
            name = m_inputNames[reg];
            if (name.empty())
                return Fail("an input register without a declaration");
        }
        complete = true;
    } else if (type == REG_TEXCRDOUT && !m_pixel) {
        if (reg >= REGISTER_NAMES)
            return Fail("an output register past 15");
        // Outputs without a declaration fall through to the base name further down, so register 2
        // becomes v_texcoord2.
        if (!m_outputNames[reg].empty()) {
            name     = m_outputNames[reg];
            complete = true;
        }
    } else if (type == REG_TEMP && IsPs1x() && reg == 0) {
        base = "oC";  // r0 is the colour output
    }

    if (!dest && (token & 0x2000)) {
        // Relative addressing; shader models 2 and above name the address
        // register in a token of its own.
        char component = 'x';
        // Model 1 has no address token and always uses a0.x, so taking one here would swallow the
        // next operand.
        if (m_major >= 2) {
            uint32_t address;
            if (!Next(&address))
                return false;
            uint32_t addressType = ((address >> 28) & 7) | ((address >> 8) & 0x18);
            if (addressType != REG_TEXTURE || m_pixel)
                return Fail("relative addressing through another register than a0");
            component = "xyzw"[(address >> 16) & 3];
        }
        // Inside a named array the offset counts from the array's first register: c10 in an array
        // that starts at 8 becomes name[int(a0.x) + 2]. The int() is needed because a0 is a vec4
        // here.
        int k = base[0] == 'c' ? FindConst(reg) : -1;
        if (k >= 0) {
            const char* constName = m_src.names[k];
            if (!IsIdentifier(constName) || std::strlen(constName) > MAX_CONST_NAME)
                return Fail("a constant name that is not a short identifier");
            DeclareUniform(constName, m_src.registers[k] >> 16);
            AppendF(out, "%s%s[int(a0.%c) + %u]%s", prefix, constName, component,
                    reg - (m_src.registers[k] & 0xFFFF), suffix);
        } else {
            AppendF(out, "%s%s[int(a0.%c) + %u]%s", prefix, base.c_str(), component, reg, suffix);
        }
        return true;
    }
    // Also reached by r0 in pixel models 1.x, whose base was changed above, so reading r0 there
    // reads back fragColor.
    if (base == "oC") {
        AppendF(out, "%sfragColor%s%s", prefix, suffix, swizzle);
        return true;
    }
    if (type == REG_RASTOUT) {
        const char* names[] = {"gl_Position", "v_fog", "gl_PointSize"};
        if (reg >= 3)
            return Fail("an unknown rasteriser output");
        // For v_fog this also leaves the mark by which Run later tells that the shader handles fog
        // itself; the gl_ names are only recorded.
        DeclareVar(names[reg]);
        AppendF(out, "%s%s%s%s", prefix, names[reg], suffix, swizzle);
        return true;
    }
    if (type == REG_MISC) {
        if (reg != 0)
            return Fail("the face register");
        AppendF(out, "%sgl_FragCoord%s%s", prefix, suffix, swizzle);
        return true;
    }
    if (base[0] == 'c') {
        int k = FindConst(reg);
        // The same spelling that Define gives a def constant, so both must keep the four-digit
        // form. The named table is searched first and wins over a definition of the same register.
        if (k < 0) {
            AppendF(out, "%sc_%04u%s%s", prefix, reg, suffix, swizzle);
            return true;
        }
        const char* constName = m_src.names[k];
        if (!IsIdentifier(constName) || std::strlen(constName) > MAX_CONST_NAME)
            return Fail("a constant name that is not a short identifier");
        uint32_t first = m_src.registers[k] & 0xFFFF, count = m_src.registers[k] >> 16;
        DeclareUniform(constName, count);
        // With an array that starts at register 8, c10 becomes name[2]; an entry of one register
        // is written without an index, as it was declared.
        if (count == 1)
            AppendF(out, "%s%s%s%s", prefix, constName, suffix, swizzle);
        else
            AppendF(out, "%s%s[%u]%s%s", prefix, constName, reg - first, suffix, swizzle);
        return true;
    }
    if (type == REG_INPUT || type == REG_ATTROUT || type == REG_TEXCRDOUT) {
        if (complete) {
            // The attribute is a vec3, so w is supplied as 1 before any swizzle is applied.
            if (name == "a_position")
                AppendF(out, "%svec4(%s, 1.0)%s%s", prefix, name.c_str(), suffix, swizzle);
            else
                AppendF(out, "%s%s%s%s", prefix, name.c_str(), suffix, swizzle);
            return true;
        }
        if (base[0] == 'v') {
            if (reg >= REGISTER_NAMES)
                return Fail("an output register past 15");
            DeclareVar(Format("%s%u", base.c_str(), reg));
            AppendF(out, "%s%s%u%s%s", prefix, base.c_str(), reg, suffix, swizzle);
            return true;
        }
    }
    // Before its stage is loaded t0 means the interpolated v_texcoord0, afterwards the loaded
    // value in s0.
    if (type == REG_TEXTURE && m_pixel && reg < REGISTER_NAMES && (m_sampled & (1u << reg))) {
        AppendF(out, "%ss%u%s%s", prefix, reg, suffix, swizzle);
        return true;
    }
    // The plain form, such as r1, a0 or s_tex3. Nothing is declared on this path: the destination
    // is handled by Statement, and the instructions that read a v_texcoord from here call
    // DeclareVar themselves.
    AppendF(out, "%s%s%u%s%s", prefix, base.c_str(), reg, suffix, swizzle);
    return true;
}

// Splits at line breaks so that every piece gets the indentation. A line break is always added at
// the end, so a text that ends in one leaves a blank line after it.
void Translator::WriteLine(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\n\r", start);
        end        = end == std::string::npos ? text.size() : end + 1;
        m_body.append(4 * m_indent, ' ');
        m_body.append(text, start, end - start);
        start = end;
    }
    m_body.push_back('\n');
}

// Writes var.mask = (expression).mask, so mul r1.xy, r2, r3 becomes r1.xy = ((r2.xyzw) *
// (r3.xyzw)).xy. The expression must have every component the mask selects, which is why the
// templates wrap dot products in vec4().
bool Translator::Statement(const std::string& dest, const char* format,
                           const std::string* const* args, uint32_t count, bool replicateRule) {
    size_t      dot  = SwizzleAt(dest);
    std::string var  = dot == std::string::npos ? dest : dest.substr(0, dot);
    std::string mask = dot == std::string::npos ? std::string() : dest.substr(dot);
    // Creates the local on its first write; outputs and names already recorded are left alone.
    DeclareTemp(var);

    m_expr.clear();
    Fill(&m_expr, format, args, count);
    // A single component from replicated sources is the expression's first.
    std::string swizzle = mask;
    // With sources like c_0001.wwww all components of the result are equal, so .x serves for .y,
    // .z or .w. This holds only for expressions that treat all components alike, hence the switch
    // for sincos.
    if (replicateRule && (mask == ".y" || mask == ".z" || mask == ".w")) {
        bool replicated = true;
        for (uint32_t i = 0; i < count; ++i)
            replicated = replicated && (args[i]->empty() || IsReplicated(*args[i]));
        if (replicated)
            swizzle = ".x";
    }
    m_line.clear();
    // The clamp wraps the value after the swizzle, so it works on just the written components.
    AppendF(&m_line, "%s%s = %s(%s)%s%s;", var.c_str(), mask.c_str(), m_saturate ? "clamp(" : "",
            m_expr.c_str(), swizzle.c_str(), m_saturate ? ", 0.0, 1.0)" : "");
    WriteLine(m_line);
    // The scale is a second statement on the stored result: shift 1 on r1.xyz adds r1.xyz = r1.xyz
    // * 2.0. Shifts 6 to 10 have no factor and fail.
    if (m_shift) {
        const char* factor = kShiftFactors[m_shift];
        if (!factor)
            return Fail("an unknown result shift");
        m_line.clear();
        AppendF(&m_line, "%s%s = %s%s * %s;", var.c_str(), mask.c_str(), var.c_str(), mask.c_str(),
                factor);
        WriteLine(m_line);
    }
    return true;
}

std::string Translator::Sample(std::string coords, const std::string& sampler, uint32_t stage,
                               uint32_t flags, const std::string& extra, bool twoD) {
    // Models 1.0 to 1.3 have no projection bit in the instruction, so it comes from the source's
    // mask; texld of model 2 and above passes it in flags.
    if (IsPs13() && (m_src.projMask & (1u << stage)))
        flags |= 2;
    // The flip is a 2D coordinate change: cube and volume lookups keep theirs.
    if (twoD && (m_src.flipMask & (1u << stage)))
        flags |= 4;
    std::string bias;
    // Biases are packed four to a vector: stage 6 reads samplerBiases[1].z.
    if (flags & 1)
        bias = Format(", gr_fragmentRenderState.samplerBiases[%u].%c", stage / 4, "xyzw"[stage % 4]);
    // Divides by the w of the same variable, which the cut coordinates no longer contain:
    // "v_texcoord0.xy / v_texcoord0.w".
    if (flags & 2)
        coords = coords + " / " + NameOf(coords) + ".w";
    // Must follow the division, since 1 - y only makes sense on final coordinates. The inner
    // parentheses keep that division together. The added term moves the lookup by half a texel,
    // left in x and up in y.
    if (flags & 4)
        coords = Format("vec2((%s).x, 1.0 - (%s).y) + (vec2(-0.5, 0.5) / vec2(textureSize(%s, 0)))",
                        coords.c_str(), coords.c_str(), sampler.c_str());
    return "texture(" + sampler + ", " + coords + extra + bias + ")";
}

// The stage of a texture register operand of pixel shader models 1.x.
bool Translator::TexStage(uint32_t token, uint32_t* stage) {
    uint32_t type = ((token >> 28) & 7) | ((token >> 8) & 0x18);
    *stage        = token & 0x7FF;
    if (type != REG_TEXTURE || !m_pixel)
        return Fail("a texture instruction on another register than a texture register");
    if (*stage >= REGISTER_NAMES)
        return Fail("a texture stage past 15");
    return true;
}

bool Translator::Matrix(const OpRow& row) {
    // n is the length of the vector, m the number of registers. GLSL names matrices columns first,
    // so m4x3 builds a mat3x4 whose three columns are the registers; vector * matrix then gives
    // one dot product per register.
    uint32_t           n   = row.cutTo, m = row.cutCount;
    std::string        src = Cut(m_ops[1], n);
    const std::string& mat = m_ops[2];
    std::string        text = m == n ? Format("mat%u(\n    ", m) : Format("mat%ux%u(\n    ", m, n);
    size_t             bracket = mat.rfind(']');
    for (uint32_t i = 0; i < m; ++i) {
        if (i)
            text += ",\n    ";
        std::string head, swizzle;
        // Adding inside the bracket works for fixed and relative indices alike: name[4] becomes
        // name[4 + 1] and name[int(a0.x) + 4] becomes name[int(a0.x) + 4 + 1].
        if (bracket != std::string::npos) {
            head    = mat.substr(0, bracket) + Format(" + %u]", i);
            swizzle = mat.substr(bracket + 1);
        } else {
            size_t dot = mat.rfind('.');
            if (dot == std::string::npos)
                dot = mat.size();
            head    = mat.substr(0, dot) + Format("[%u]", i);
            swizzle = mat.substr(dot);
        }
        // A relative-addressed register comes without a swizzle; for n of 3 this appends ".xyz" so
        // that each column has the right length.
        if (swizzle.empty() && n != 4)
            swizzle.assign(".xyzw", n + 1);
        AppendF(&text, "vec%u(%s%s)", n, head.c_str(), swizzle.c_str());
    }
    text += "\n)";
    const std::string* args[] = {&src, &text};
    return Statement(m_ops[0], "(%s) * %s", args, 2);
}

bool Translator::Declaration() {
    uint32_t usageToken, regToken;
    if (!Next(&usageToken) || !Next(&regToken))
        return false;
    if (!(regToken & 0x80000000u))
        return Fail("an operand token without its marker bit");
    // The usage is in bits 0 to 3, its index in bits 16 to 19 and the sampler type in bits 27 to
    // 30 of the first token.
    uint32_t usage = usageToken & 0xF, index = (usageToken >> 16) & 0xF;
    uint32_t samplerType = (usageToken >> 27) & 0xF;
    uint32_t reg  = regToken & 0x7FF;
    uint32_t type = ((regToken >> 28) & 7) | ((regToken >> 8) & 0x18);
    // Either sign marks a sampler declaration. If only one is present it fails: a type on another
    // register here, a sampler register with type 0 in DeclareSampler.
    if (samplerType || type == REG_SAMPLER) {
        if (type != REG_SAMPLER)
            return Fail("a sampler declaration of another register");
        if (reg >= REGISTER_NAMES)
            return Fail("a sampler past 15");
        return DeclareSampler(Format("s_tex%u", reg), samplerType);
    }
    if (m_pixel) {
        // Pixel inputs are named by register number, not usage, to meet the v_output and
        // v_texcoord names that the vertex outputs of the earlier models get from kBaseNames.
        if (type == REG_INPUT) {
            if (reg >= REGISTER_NAMES)
                return Fail("an input register past 15");
            m_inputNames[reg] = Format("v_output%u", reg);
            DeclareVar(m_inputNames[reg]);
            return true;
        }
        if (type == REG_TEXTURE) {
            if (reg >= REGISTER_NAMES)
                return Fail("a texture register past 15");
            DeclareVar(Format("v_texcoord%u", reg));
            return true;
        }
        if (type == REG_MISC && reg == 0)
            return true;  // gl_FragCoord
        return Fail("a declaration of an unknown pixel shader input");
    }
    if (usage >= sizeof(kUsageSuffixes) / sizeof(kUsageSuffixes[0]))
        return Fail("a declaration of an unknown usage");
    if (type == REG_TEXCRDOUT) {
        if (reg >= REGISTER_NAMES)
            return Fail("an output register past 15");
        // Usage 0 is the position whatever its index. Usage 5 with index 2 gives v_texcoord2, the
        // name a pixel shader uses for its t2.
        m_outputNames[reg] = usage == 0 ? std::string("gl_Position")
                                        : Format("v%s%u", kUsageSuffixes[usage], index);
        DeclareVar(m_outputNames[reg]);
        return true;
    }
    if (type != REG_INPUT)
        return Fail("a declaration of an unknown vertex shader register");
    if (reg >= REGISTER_NAMES)
        return Fail("an input register past 15");
    uint32_t    fvf   = m_src.fvf;
    // With a tangent frame the three vectors sit at consecutive locations: normal first, tangent
    // at +1, bitangent at +2. They are then read with x and z exchanged; separate vectors are read
    // as they are.
    bool        frame = fvf & GR_FVF_TANGENT_FRAME;
    uint32_t    location;
    const char* swizzle = frame ? ".zyxw" : "";
    switch (usage) {
    case 0: location = IGlFvfGetAttribIndex(fvf, GR_FVF_POSITION), swizzle = ""; break;
    case 2: location = IGlFvfGetAttribIndex(fvf, GR_FVF_GROUP), swizzle = ".zyxw"; break;
    case 3:
        location = frame ? IGlFvfGetAttribIndex(fvf, GR_FVF_TANGENT_FRAME)
                         : IGlFvfGetAttribIndex(fvf, GR_FVF_NORMAL);
        break;
    case 6:
        location = frame ? IGlFvfGetAttribIndex(fvf, GR_FVF_TANGENT_FRAME) + 1
                         : IGlFvfGetAttribIndex(fvf, GR_FVF_TANGENT);
        break;
    case 7:
        location = frame ? IGlFvfGetAttribIndex(fvf, GR_FVF_TANGENT_FRAME) + 2
                         : IGlFvfGetAttribIndex(fvf, GR_FVF_BITANGENT);
        break;
    case 5:
        // index can be as high as 15, and the flag is shifted by it below, so larger sets must
        // stop here before the shift leaves the texture coordinate bits.
        if (index >= GR_FVF_MAX_TEXCOORDS)
            return Fail("a texture coordinate set past 7");
        location = IGlFvfGetAttribIndex(fvf, GR_FVF_TEXCOORD0 << index), swizzle = "";
        break;
    case 10: location = IGlFvfGetAttribIndex(fvf, GR_FVF_DIFFUSE), swizzle = ".zyxw"; break;
    default: return Fail("a vertex input of a usage no vertex format carries");
    }
    std::string name = "a" + std::string(kUsageSuffixes[usage]);
    if (usage == 5)
        name += std::to_string(index);
    // The exchange of components becomes part of the register's name. Name adds the operand's
    // swizzle behind it, as in a_color.zyxw.xxxx, which GLSL applies in turn; the declaration gets
    // the bare name.
    m_inputNames[reg] = name + swizzle;
    DeclareVar(name, int(location));
    return true;
}

// Writes the constant as a local at the top of main rather than as a uniform. All tokens of the
// definition are read even when the name is already taken, as the next instruction starts right
// after them.
bool Translator::Define(Kind kind) {
    uint32_t dest;
    if (!Next(&dest))
        return false;
    if (!(dest & 0x80000000u))
        return Fail("an operand token without its marker bit");
    uint32_t reg = dest & 0x7FF;
    if (kind == K_DEFB) {
        uint32_t value;
        if (!Next(&value))
            return false;
        std::string name = Format("b%u", reg);
        if (m_uniformSet.emplace(name, 1).second)
            AppendF(&m_constants, "    bool %s = %s;\n", name.c_str(), value ? "true" : "false");
        return true;
    }
    uint32_t words[4];
    for (uint32_t& w : words)
        if (!Next(&w))
            return false;
    // These spellings have to match what Name prints for constant and integer registers, because
    // nothing else links a use to its definition.
    std::string name = kind == K_DEF ? Format("c_%04u", reg) : Format("i%u", reg);
    if (!m_uniformSet.emplace(name, 1).second)
        return true;  // the first definition holds
    if (kind == K_DEFI) {
        // Integers become floats, so 3 is written as 3.0: rep counts with a float variable and
        // reads the x of this vector.
        AppendF(&m_constants, "    vec4 %s = vec4(%d.0, %d.0, %d.0, %d.0);\n", name.c_str(),
                int32_t(words[0]), int32_t(words[1]), int32_t(words[2]), int32_t(words[3]));
        return true;
    }
    std::string line = "    vec4 " + name + " = vec4(";
    for (uint32_t i = 0; i < 4; ++i) {
        if (i)
            line += ", ";
        if (!FloatLiteral(words[i], &line))
            return Fail("a defined constant that is not a finite number");
    }
    m_constants += line + ");\n";
    return true;
}

bool Translator::Instruction(const OpRow& row, uint32_t token) {
    const std::string* args[4];
    uint32_t           count = 0;
    // Digit 0 stands for m_ops[1], as m_ops[0] is the destination. args has room for four; the
    // longest order has three.
    for (const char* o = row.order; *o; ++o)
        args[count++] = &m_ops[1 + (*o - '0')];

    switch (row.kind) {
    case K_NOP:
    case K_END:
        return true;
    case K_TEMPLATE: {
        // Two are enough because no template row cuts more than two sources. Replacing args[i] by
        // source i also relies on rows with a cut listing their sources in plain order.
        std::string cut[2];
        for (uint32_t i = 0; i < row.cutCount; ++i) {
            cut[i]  = Cut(m_ops[1 + i], row.cutTo);
            args[i] = &cut[i];
        }
        return Statement(m_ops[0], row.text, args, count);
    }
    case K_SINCOS: {
        // sincos writes cosine to x and sine to y: the single-component rule
        // would read the cosine for a write of y.
        const std::string* both[] = {&m_ops[1], &m_ops[1]};
        return Statement(m_ops[0], row.text, both, 2, false);
    }
    case K_MATRIX:
        return Matrix(row);
    case K_CND:
        // The order "210" makes this mix(third, second, condition), so the second source is taken
        // where the first is above 0.5. Models 1.0 to 1.3 decide all components by the first
        // source's w.
        return Statement(m_ops[0],
                         IsPs13() ? "mix((%s), (%s), bvec4((%s).w > 0.5))"
                                  : "mix((%s), (%s), greaterThan((%s), vec4(0.5)))",
                         args, count);
    case K_TEXCRD:
        // Name does not declare the coordinate registers of pixel shaders, so a v_ source is
        // declared here before it is used.
        if (StartsWith(NameOf(m_ops[1]), "v_"))
            DeclareVar(NameOf(m_ops[1]));
        return Statement1(m_ops[0], m_ops[1]);
    case K_TEXCOORD: {
        // The coordinates as a colour: clamped, w 1; later reads of tN read sN.
        uint32_t stage;
        if (!TexStage(m_opTokens[0], &stage))
            return false;
        std::string coords = Format("v_texcoord%u", stage);
        DeclareVar(coords);
        // Only the mask is taken from the operand text, because its name is v_texcoordN or sN
        // depending on whether the stage was loaded before.
        std::string dest = Format("s%u", stage) + MaskOf(m_ops[0]);
        DeclareTemp(Format("s%u", stage));
        m_sampled |= 1u << stage;
        return Statement1(dest, "vec4(clamp(" + coords + ".xyz, 0.0, 1.0), 1.0)");
    }
    case K_TEXKILL: {
        std::string operand = m_ops[0];
        uint32_t    type    = ((m_opTokens[0] >> 28) & 7) | ((m_opTokens[0] >> 8) & 0x18);
        if (m_pixel && type == REG_TEXTURE && IsPs1x()) {
            // A texture register's coordinates, also after its stage sampled.
            uint32_t stage;
            if (!TexStage(m_opTokens[0], &stage))
                return false;
            operand = Format("v_texcoord%u", stage) + MaskOf(m_ops[0]);
            DeclareVar(NameOf(operand));
        }
        // Discards when any of the first three components is below zero; exactly zero is kept. The
        // cut matches the vec3 it is compared with.
        WriteLine(Format("\nif (any(lessThan(%s, vec3(0.0)))) {\n    discard;\n}\n",
                         Cut(operand, 3).c_str()));
        return true;
    }
    case K_TEXLD: {
        uint32_t stage = m_opTokens[2] & 0x7FF;
        // The declared type decides the number of coordinates, so the sampler must have had its
        // dcl.
        auto     it    = m_samplerSet.find(NameOf(m_ops[2]));
        if (it == m_samplerSet.end() || stage >= REGISTER_NAMES)
            return Fail("a texture load from an undeclared sampler");
        uint32_t    type   = it->second;
        // Type 1 takes one coordinate, 2 takes two, and 3 and 4 both take three: for type 4,
        // min(5, 4) - 1 is 3.
        std::string coords = Cut(m_ops[1], std::min(type + 1, 4u) - 1);
        // Token bit 16 asks for projection and bit 17 for bias, in the reverse order of Sample's
        // flags 2 and 1; this exchanges them.
        uint32_t    flags  = ((token >> 17) & 1) | ((token >> 16) & 1) << 1;
        return Statement1(m_ops[0], Sample(coords, m_ops[2], stage, flags, "", type == 2));
    }
    case K_TEXLD14: {
        // In this form the destination register's number is also the stage: loading r2 samples
        // s_tex2. It has no sampler declaration to go by, so a 2D sampler is declared.
        uint32_t stage = m_opTokens[0] & 0x7FF;
        if (stage >= REGISTER_NAMES)
            return Fail("a texture stage past 15");
        std::string sampler = Format("s_tex%u", stage);
        if (!DeclareSampler(sampler, 2))
            return false;
        if (StartsWith(NameOf(m_ops[1]), "v_"))
            DeclareVar(NameOf(m_ops[1]));
        return Statement1(m_ops[0], Sample(Cut(m_ops[1], 2), sampler, stage, 0, "", true));
    }
    case K_TEX:
    case K_TEXBEM: {
        uint32_t stage;
        if (!TexStage(m_opTokens[0], &stage))
            return false;
        std::string sampler = Format("s_tex%u", stage);
        if (!DeclareSampler(sampler, 2))
            return false;
        std::string coordName = Format("v_texcoord%u", stage);
        DeclareVar(coordName);
        std::string extra;
        if (row.kind == K_TEXBEM) {
            std::string bump = Cut(m_ops[1], 2);
            // Multiplies the bump pair b by a 2x2 matrix stored in one vector m: the offset is b.x
            // * m.x + b.y * m.z for u and b.x * m.y + b.y * m.w for v.
            extra            = Format(" + vec2(dot(%s, gr_fragmentRenderState.bumpEnvMat[%u].xz), "
                                      "dot(%s, gr_fragmentRenderState.bumpEnvMat[%u].yw))",
                                      bump.c_str(), stage, bump.c_str(), stage);
        }
        std::string result = Format("s%u", stage);
        std::string dest   = result + MaskOf(m_ops[0]);
        // Takes effect for the operands of later instructions; those of this one were named before
        // the call.
        m_sampled |= 1u << stage;
        DeclareTemp(result);
        return Statement1(dest, Sample(coordName + ".xy", sampler, stage, 0, extra, true));
    }
    case K_TEXLDL: {
        auto     it   = m_samplerSet.find(NameOf(m_ops[2]));
        uint32_t type = it == m_samplerSet.end() ? 0 : it->second;
        if (type < 1 || type > 4) {
            WriteLine(Format("// EmitTexldl %u", type));
            return true;
        }
        // Cube and volume lookups both take three coordinates. The level of detail comes from the
        // w of the same variable.
        std::string coords = Cut(m_ops[1], type == 1 ? 1 : type == 2 ? 2 : 3);
        return Statement1(m_ops[0], "textureLod(" + m_ops[2] + ", " + coords + ", " +
                                        NameOf(m_ops[1]) + ".w)");
    }
    case K_REP: {
        // Its operand, an integer constant, is named as a source: its
        // swizzle is no write mask.
        uint32_t depth = uint32_t(std::count(m_blocks.begin(), m_blocks.end(), 'r'));
        if (depth >= MAX_LOOP_DEPTH || m_blocks.size() >= MAX_BLOCK_DEPTH)
            return Fail("blocks nested too deep");
        char        var   = char('i' + depth);
        std::string count = NameOf(m_ops[0]);
        // Counts down in floats because integer constants are stored as vec4: 3.0 runs for 3, 2
        // and 1, and zero or a negative count skips the body.
        WriteLine(Format("\nfor (float %c = %s.x; %c > 0.0; %c -= 1.0) {\n", var, count.c_str(),
                         var, var));
        m_blocks.push_back('r');
        ++m_indent;
        return true;
    }
    case K_ENDREP:
        if (m_blocks.empty() || m_blocks.back() != 'r')
            return Fail("endrep without its rep");
        // The indent goes down before the brace is written, so that it lines up with its for.
        m_blocks.pop_back();
        --m_indent;
        WriteLine("}\n\n");
        return true;
    case K_IF: {
        // Read here instead of through Name, which would add a swizzle, and a bool takes none.
        uint32_t source;
        if (!Next(&source))
            return false;
        uint32_t type = ((source >> 28) & 7) | ((source >> 8) & 0x18);
        if (!(source & 0x80000000u) || type != REG_CONSTBOOL)
            return Fail("if on another register than a boolean constant");
        if (m_blocks.size() >= MAX_BLOCK_DEPTH)
            return Fail("blocks nested too deep");
        WriteLine(Format("\nif (b%u) {", source & 0x7FF));
        m_blocks.push_back('i');
        ++m_indent;
        return true;
    }
    case K_IFC: {
        uint32_t code = (token >> 16) & 0xFF;
        if (code < 1 || code > 6)
            return Fail("an unknown comparison");
        if (m_blocks.size() >= MAX_BLOCK_DEPTH)
            return Fail("blocks nested too deep");
        // The sources carry replicated swizzles; vectors of all but one of
        // their letters compare them.
        size_t   dot = m_ops[0].find('.');
        uint32_t k   = 0;
        while (dot != std::string::npos && dot + 1 + k < m_ops[0].size() &&
               IsSwizzleLetter(m_ops[0][dot + 1 + k]))
            ++k;
        // The GLSL comparison functions need vectors, so n must not fall below 2. ".xxxx" counts k
        // = 4 and compares three equal letters. When the first dot belongs to a number such as
        // 0.5, k is 0 and n is 2, which gives the same answer for replicated sources.
        uint32_t    n = std::max(k, 3u) - 1;
        std::string a = Cut(m_ops[0], n), b = Cut(m_ops[1], n);
        WriteLine(Format("\nif (all(%s(%s, %s))) {", kComparisons[code], a.c_str(), b.c_str()));
        m_blocks.push_back('i');
        ++m_indent;
        return true;
    }
    case K_ELSE:
        if (m_blocks.empty() || m_blocks.back() != 'i')
            return Fail("else without its if");
        // The changed mark makes a second else fail while endif still closes the block.
        m_blocks.back() = 'e';
        --m_indent;
        WriteLine("}\nelse {");
        ++m_indent;
        return true;
    case K_ENDIF:
        if (m_blocks.empty() || (m_blocks.back() != 'i' && m_blocks.back() != 'e'))
            return Fail("endif without its if");
        m_blocks.pop_back();
        --m_indent;
        WriteLine("}\n");
        return true;
    case K_UNSUPPORTED:
        // Translation goes on and succeeds; the #error line then makes the GLSL compiler reject
        // the program, with the instruction's name in its message.
        WriteLine(Format("#error Not implemented GLSL function %s.", row.name));
        return true;
    // Run handles these before it gets here; they are listed to keep the switch complete.
    case K_DCL:
    case K_DEF:
    case K_DEFI:
    case K_DEFB:
    case K_PHASE:
    case K_COMMENT:
        break;
    }
    return true;
}

// Checks the version, translates until the end token and then joins the sections. *text and *type
// are written only after the last possible failure, so a failed run leaves both as they were.
bool Translator::Run(std::string* text, GLenum* type) {
    if (!m_src.tokens || m_src.tokenCount == 0)
        return Fail("no tokens");
    m_version = m_src.tokens[0];
    m_pos     = 1;
    m_pixel   = (m_version >> 16) == 0xFFFF;
    m_major   = (m_version >> 8) & 0xFF;
    m_minor   = m_version & 0xFF;
    if ((!m_pixel && (m_version >> 16) != 0xFFFE) || m_major < 1 || m_major > 3)
        return Fail("a version token of no shader model 1 to 3");
    if (m_src.constCount && (!m_src.names || !m_src.registers))
        return Fail("a constant table without names");

    for (;;) {
        uint32_t token;
        if (!Next(&token))
            return false;
        uint32_t opcode = token & 0xFFFF;
        if (opcode == END_OPCODE)
            break;
        // Comes before the marker test and the table search, because a comment's data is not made
        // of instructions; its length in tokens is in bits 16 to 30.
        if (opcode == COMMENT_OPCODE) {
            uint32_t count = (token >> 16) & 0x7FFF;
            if (count > m_src.tokenCount - m_pos)
                return Fail("a comment runs past the tokens");
            std::string comment;
            const char* bytes = reinterpret_cast<const char*>(m_src.tokens + m_pos);
            // Stops at a zero byte or after COMMENT_CHARS bytes. Line breaks would end the GLSL
            // comment early, and a trailing backslash would continue it onto the next line, so
            // both become '?'.
            for (uint32_t i = 0; i < 4 * count && i < COMMENT_CHARS && bytes[i]; ++i)
                comment.push_back(bytes[i] >= ' ' && bytes[i] <= '~' && bytes[i] != '\\' ? bytes[i] : '?');
            WriteLine("\n// " + comment + "\n");
            m_pos += count;
            continue;
        }
        // Instruction tokens have the top bit clear. A set one means the operand counts and the
        // tokens are out of step, and going on would misread the rest.
        if (token & 0x80000000u)
            return Fail("an operand token in place of an instruction");
        const OpRow* row = nullptr;
        // The first match wins, which makes the order of the rows part of their meaning.
        for (const OpRow& r : kOpRows)
            if (r.opcode == opcode && r.minVersion <= m_version) {
                row = &r;
                break;
            }
        if (!row) {
            // For models 2 and 3 the rest is still translated, but this line keeps the result from
            // compiling.
            WriteLine(Format("#error unknown opcode 0x%08x", opcode));
            // Shader models 2 and above give each instruction's length.
            if (m_major < 2)
                return Fail("an unknown instruction");
            if (!Skip((token >> 24) & 0xF))
                return false;
            continue;
        }
        if (m_major >= 2 && (token & 0x10000000))
            return Fail("a predicated instruction");
        // Must be cleared for each instruction, since Statement reads both and only a destination
        // operand sets them.
        m_saturate = m_shift = 0;
        // These kinds read tokens of their own layout, so they must not enter the operand loop;
        // continue goes on to the next instruction.
        switch (row->kind) {
        case K_DCL:
            if (!Declaration())
                return false;
            continue;
        case K_DEF:
        case K_DEFI:
        case K_DEFB:
            if (!Define(row->kind))
                return false;
            continue;
        case K_PHASE:
            WriteLine("\n// phase\n");
            continue;
        default:
            break;
        }
        for (uint32_t i = 0; i < row->operands; ++i) {
            if (!Next(&m_opTokens[i]))
                return false;
            // ifc and rep have no destination. Naming their first operand as one would read its
            // swizzle bits as a write mask and result modifiers.
            bool dest = i == 0 && row->kind != K_IFC && row->kind != K_REP;
            if (!Name(m_opTokens[i], dest, &m_ops[i]))
                return false;
        }
        // The shader model 2 form of sincos carries two constants the text does not need.
        if (row->kind == K_SINCOS && m_major == 2 && !Skip(2))
            return false;
        if (!Instruction(*row, token))
            return false;
    }
    if (!m_blocks.empty())
        return Fail("a block left open at the end");

    // Has to be asked before DeclareVar, which records the name itself. Every program declares
    // v_fog, so the two stages agree on it even when the shader never mentions it.
    bool fogWritten = Declared("v_fog");
    if (!fogWritten)
        DeclareVar("v_fog");

    std::string& out = *text;
    out.clear();
    out.reserve(1024 + m_constants.size() + m_uniforms.size() + m_samplers.size() +
                m_decls.size() + m_temps.size() + m_body.size());
    // GLSL requires the version directive to come first, and fragment shaders have no default
    // float precision.
    AppendF(&out, "#version 300 es // %s shader\nprecision highp float;\n",
            m_pixel ? "fragment" : "vertex");
    if (m_pixel)
        out += IGlShaderGlslGetFragmentStateBlock();
    for (const std::string* s : {&m_samplers, &m_uniforms, &m_decls})
        if (!s->empty())
            out += *s + "\n";
    if (m_pixel)
        out += "out vec4 fragColor;\n";
    out += "void main () {\n\n";
    // These are locals of main and must precede the body, whose statements use them without regard
    // to order.
    for (const std::string* s : {&m_constants, &m_temps})
        if (!s->empty())
            out += *s + "\n";
    out += m_body;
    // Goes inside main after the body, so it sees the finished colour. A vertex shader that left
    // v_fog alone writes zero to it, because an output never written is undefined.
    if (m_pixel)
        out += IGlShaderGlslGetFragmentEpilogue(m_src.epilogue);
    else if (!fogWritten)
        out += "    v_fog = vec4(0.0);\n";
    out += "}\n";
    *type = m_pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER;
    return true;
}

}  // namespace

bool IGlShaderGlslTranslate(const GlShaderGlslSource& source, std::string* text, GLenum* type) {
    Translator translator(source);
    if (translator.Run(text, type))
        return true;
    // The number is the index just past the last token read, so the faulty token usually stands
    // right before it.
    LogMsg(LOG_ERROR, "Shader translation failed at token %u: %s.\n", translator.ErrorToken(),
           translator.Error());
    return false;
}
