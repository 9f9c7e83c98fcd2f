/*
 * Builds vertex shader 1.1 bytecode token by token from a lighting key, a vertex format and a list
 * of coordinate-source words. The entry functions pass their arguments to a Generator, whose Run
 * declares the inputs, then emits position, lighting, texture coordinates and fog in that order,
 * with Finish placing the literals last. Later stages reuse temporaries that earlier ones cached,
 * so the order decides which instructions are needed. Running out of registers sets a shared flag
 * while emission carries on; Run reports it at the end, and after a false return the outputs hold
 * no usable program.
 */
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

#include <algorithm>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"

namespace {

// The values go into the token stream as they stand, so they must keep Direct3D 9's opcode
// numbers. Shader model 1 instruction tokens carry no length field, which is why the bare number
// is enough.
enum Opcode : uint32_t {
    OP_MOV  = 1,
    OP_ADD  = 2,
    OP_MAD  = 4,
    OP_MUL  = 5,
    OP_RCP  = 6,
    OP_RSQ  = 7,
    OP_DP3  = 8,
    OP_DP4  = 9,
    OP_MIN  = 10,
    OP_MAX  = 11,
    OP_SLT  = 12,
    OP_M4X4 = 20,
    OP_M4X3 = 21,
    OP_M3X3 = 23,
    OP_DCL  = 31,
    OP_DEF  = 81,
};

// Shifted to bit 28 of a parameter token, below the set top bit, so a value has to fit three bits.
enum RegType : uint32_t {
    REG_TEMP  = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_ADDR  = 3,
    REG_RAST  = 4,  // oPos 0, oFog 1
    REG_COLOR = 5,  // oD0, oD1
    REG_TEX   = 6,  // oTn
};

constexpr uint32_t VS_1_1        = 0xFFFE0101;
// Provisional register numbers for literals start here, above the 53 registers that Const shares
// out, and still fit the 11-bit number field. Finish replaces them once the constant count is
// known.
constexpr uint32_t LITERAL_BASE  = 512;
constexpr uint32_t NO_REG        = 0xFFFFFFFF;
// Two bits per component with x lowest: 0 | 1 << 2 | 2 << 4 | 3 << 6 = 0xE4, each component
// reading itself.
constexpr uint32_t SWZ_XYZW      = 0xE4;
// Comes to 0x27: x reads w and w reads x, while y and z stay in place.
constexpr uint32_t SWZ_WYZX      = 3 | 1 << 2 | 2 << 4 | 0 << 6;
constexpr uint32_t MASK_X = 1, MASK_Y = 2, MASK_Z = 4, MASK_W = 8;
constexpr uint32_t MASK_XY = 3, MASK_XYZ = 7, MASK_ZW = 12, MASK_XYZW = 15;

// Repeats a two-bit component number in all four swizzle fields: 3 * 0x55 = 0xFF reads w four
// times.
constexpr uint32_t Replicate(uint32_t c) {
    return c * 0x55;
}

// One operand: a register with its source swizzle and modifiers or its
// destination mask.
struct Op {
    uint32_t type = REG_TEMP;
    uint32_t num  = 0;
    uint32_t swz  = SWZ_XYZW;
    bool     neg  = false;
    // Adds the address register to the register number; World sets it for bone rows.
    bool     rel  = false;
    // Marks num as provisional, so that SrcToken records where the token landed.
    bool     literal = false;

    // Replaces the swizzle and does not compose with it: c names a component of the register
    // itself.
    Op Comp(uint32_t c) const {
        Op o  = *this;
        o.swz = Replicate(c);
        return o;
    }
    Op operator-() const {
        Op o  = *this;
        o.neg = !o.neg;
        return o;
    }
    // Steps to a later row of a matrix, whose rows sit in consecutive registers.
    Op Offset(uint32_t k) const {
        Op o = *this;
        o.num += k;
        return o;
    }
};

Op R(uint32_t type, uint32_t num) {
    Op o;
    o.type = type;
    o.num  = num;
    return o;
}

struct Dst {
    Op       reg;
    uint32_t mask;
};

// Good for a single Run: the outputs are cleared there, but the temporary mask, constant index,
// literals and cached registers are not. The outputs are held by reference and the words by
// pointer, so they must outlive that call.
class Generator {
public:
    Generator(std::vector<uint32_t>* out, DxConstMap* map, uint32_t key, const DxGenFormat& format,
              uint32_t count, const uint32_t* words, uint32_t boneLimit)
        : m_out(*out), m_map(*map), m_key(key), m_format(format), m_count(count), m_words(words),
          m_boneLimit(boneLimit) {}

    bool Run();

private:
    // ---- emission --------------------------------------------------------------
    void Token(uint32_t t) { m_out.push_back(t); }
    // Writing r1.xyz gives 0x80070001: top bit, type 0, mask 7 from bit 16, register 1.
    void DstToken(const Dst& d) {
        Token(0x80000000u | d.reg.type << 28 | (d.reg.num & 0x7FF) | d.mask << 16);
    }
    // Reading c5 unswizzled gives 0xA0E40005. A literal's position is noted before its token is
    // pushed, so the index is that of the token itself.
    void SrcToken(const Op& s) {
        if (s.literal)
            m_literalTokens.push_back(uint32_t(m_out.size()));
        Token(0x80000000u | s.type << 28 | (s.num & 0x7FF) | s.swz << 16 |
              (s.neg ? 0x01000000u : 0) | (s.rel ? 0x2000u : 0));
    }
    void Emit(uint32_t op, const Dst& d, const Op& a) {
        Token(op);
        DstToken(d);
        SrcToken(a);
    }
    void Emit(uint32_t op, const Dst& d, const Op& a, const Op& b) {
        Emit(op, d, a);
        SrcToken(b);
    }
    void Emit(uint32_t op, const Dst& d, const Op& a, const Op& b, const Op& c) {
        Emit(op, d, a, b);
        SrcToken(c);
    }

    // ---- registers ---------------------------------------------------------------
    Op Temp() {
        // A full mask would hand __builtin_ctz a zero, which is undefined, so it is caught first.
        // Register 0 is returned as a placeholder to let emission run on after the failure.
        if (m_temps == 0xFFFFFFFF) {
            m_failed = true;
            return R(REG_TEMP, 0);
        }
        // Takes the lowest clear bit: with r0, r1 and r3 held (mask 0xB) the result is r2.
        uint32_t n = uint32_t(__builtin_ctz(~m_temps));
        m_temps |= 1u << n;
        return R(REG_TEMP, n);
    }
    void Free(const Op& t) {
        // After a failed Temp several operands can share register 0, so a repeated release is
        // ignored here and does not trip the assertion.
        if (m_failed && !(m_temps & (1u << t.num)))
            return;
        ASSERTMSG((1u << t.num) & m_temps, "bit & m_tempRegisters");
        m_temps &= ~(1u << t.num);
    }
    // Returns the register already given to this id, or appends a new entry. The size counts only
    // on an id's first request, so callers must agree on it. Starting from nothing, a 4-register
    // matrix gets the word 0x00040000 and a 3-register one after it 0x00030004.
    Op Const(uint32_t id, uint32_t size) {
        for (const DxConstPair& pair : m_map)
            if (pair.id == id)
                return R(REG_CONST, pair.reg & 0xFFFF);
        if (id == DX_CONST_BONES) {
            // The bone matrices start just behind the shared range and do not advance
            // m_constIndex; the size argument is ignored. A limit of 10 bones gives 30 registers
            // from 53, word 0x001E0035.
            m_map.push_back({id, SHADER_MAX_VS_CONST_GEN | (3 * m_boneLimit) << 16});
            return R(REG_CONST, SHADER_MAX_VS_CONST_GEN);
        }
        uint32_t reg = m_constIndex;
        // Filling the range exactly is allowed: at index 50 a size of 3 fits, while 4 would reach
        // 54 and fails.
        if (reg + size > SHADER_MAX_VS_CONST_GEN) {
            m_failed = true;
            return R(REG_CONST, 0);
        }
        m_constIndex += size;
        m_map.push_back({id, reg | size << 16});
        return R(REG_CONST, reg);
    }
    // Pools values so that equal ones share a component. The operand carries the pool index as a
    // provisional number: the fifth distinct literal is register 516 until Finish moves it.
    Op Lit(float value) {
        uint32_t k = 0;
        // Compares bit patterns, so 0.0 and -0.0 count as different literals.
        while (k < m_literals.size() && std::memcmp(&m_literals[k], &value, 4) != 0)
            ++k;
        if (k == m_literals.size())
            m_literals.push_back(value);
        Op o      = R(REG_CONST, LITERAL_BASE + k);
        o.literal = true;
        return o;
    }
    static Dst D(const Op& r, uint32_t mask = MASK_XYZW) { return {r, mask}; }

    // ---- inputs --------------------------------------------------------------------
    bool HasBones() const { return m_format.bones; }
    bool HasFrame() const { return m_format.frame; }
    // The packed frame supplies normal, tangent and bitangent together, so it implies this one and
    // the next two.
    bool HasNormal() const { return m_format.normal || HasFrame(); }
    bool HasTangent() const { return m_format.tangent || HasFrame(); }
    bool HasBitangent() const { return m_format.bitangent || HasFrame(); }
    bool HasDiffuse() const { return m_format.diffuse; }
    uint32_t TexCount() const { return m_format.texCount; }

    void Declare(uint32_t usage, uint32_t index, uint32_t reg) {
        Token(OP_DCL);
        Token(0x80000000u | usage | index << 16);
        DstToken(D(R(REG_INPUT, reg)));
    }

    // Row k of the world matrix, or of the vertex's bone matrix.
    Op World(uint32_t row = 0) {
        if (HasBones()) {
            // Relative addressing adds a0.x to the row's register, so Run has to emit the address
            // load before anything calls this.
            Op w  = Const(DX_CONST_BONES, 0).Offset(row);
            w.rel = true;
            return w;
        }
        return Const(DX_CONST_WORLD, 3).Offset(row);
    }

    // Works in place and uses w as scratch, leaving the reciprocal length there. (3, 0, 4) has dot
    // product 25, reciprocal root 0.2, and becomes (0.6, 0, 0.8) with w = 0.2.
    void Normalize(const Op& x) {
        Emit(OP_DP3, D(x, MASK_W), x, x);
        Emit(OP_RSQ, D(x, MASK_W), x.Comp(3));
        Emit(OP_MUL, D(x, MASK_XYZ), x, x.Comp(3));
    }

    // ---- derived values, each once -------------------------------------------------
    Op WorldPos();
    Op ViewPos();
    Op WorldNormal();
    Op ViewNormal();
    Op EyeWorld();
    Op EyeTerm();
    Op EyeView();
    Op EyeTangent();
    Op HalfWorld();
    Op HalfTangent();
    Op HalfView();
    Op Light0Object();
    Op Light0Tangent();
    Op Light0World();
    Op NormalTangent();
    Op Depth();
    // A world vector brought into object space through the transposed rows.
    Op ToObject(const Op& v, Op into);
    Op ToTangent(const Op& objectVector);

    void Position();
    void Lighting();
    void TexCoords();
    bool TexVector(uint32_t word, Op* f, uint32_t* comps);
    Op   SpaceNormal(uint32_t space);
    void Fog();
    void Finish();

    std::vector<uint32_t>& m_out;
    DxConstMap&            m_map;
    uint32_t               m_key;
    DxGenFormat            m_format;
    uint32_t               m_count;
    const uint32_t*        m_words;
    uint32_t               m_boneLimit;

    // Named constants and literals share registers 0 to 52; the bones begin at this number.
    static constexpr uint32_t SHADER_MAX_VS_CONST_GEN = 53;

    bool                  m_failed     = false;
    // One bit per temporary, set while it is held.
    uint32_t              m_temps      = 0;
    uint32_t              m_constIndex = 0;
    std::vector<float>    m_literals;
    // Indices into m_out, valid only as long as nothing is inserted in front of them.
    std::vector<uint32_t> m_literalTokens;

    // The tangent frame as the rest of the program reads it: the raw inputs, or unpacked
    // temporaries when the format has the packed frame.
    Op   m_T, m_B, m_N;
    // Set by Run before Position, because a depth coordinate needs the clip position in a readable
    // register.
    bool m_keepClip = false;
    struct Cached {
        bool done = false;
        Op   reg;
    };
    // Each entry holds its temporary to the end of the program. The program has no branches, so a
    // value emitted once can be read by anything after it.
    Cached m_worldPos, m_viewPos, m_worldNormal, m_viewNormal, m_eyeWorld, m_eyeTerm, m_eyeView,
        m_eyeTangent, m_halfWorld, m_halfTangent, m_halfView, m_light0Object, m_light0Tangent,
        m_light0World, m_normalTangent, m_depth, m_clip;
};

// The matrix instruction writes xyz only; w is set to 1 so that later four-component products pick
// up the translation.
Op Generator::WorldPos() {
    if (!m_worldPos.done) {
        Op p = Temp();
        Emit(OP_M4X3, D(p, MASK_XYZ), R(REG_INPUT, 0), World());
        Emit(OP_MOV, D(p, MASK_W), Lit(1.0f));
        m_worldPos = {true, p};
    }
    return m_worldPos.reg;
}

// Bone vertices go through the world position, since a single world-view constant cannot include
// the matrix each vertex selects.
Op Generator::ViewPos() {
    if (!m_viewPos.done) {
        Op v = Temp();
        if (HasBones())
            Emit(OP_M4X3, D(v, MASK_XYZ), WorldPos(), Const(DX_CONST_VIEW, 3));
        else
            Emit(OP_M4X3, D(v, MASK_XYZ), R(REG_INPUT, 0), Const(DX_CONST_WORLD_VIEW, 3));
        Emit(OP_MOV, D(v, MASK_W), Lit(1.0f));
        m_viewPos = {true, v};
    }
    return m_viewPos.reg;
}

Op Generator::WorldNormal() {
    if (!m_worldNormal.done) {
        Op n = Temp();
        Emit(OP_M3X3, D(n, MASK_XYZ), m_N, World());
        Normalize(n);
        m_worldNormal = {true, n};
    }
    return m_worldNormal.reg;
}

Op Generator::ViewNormal() {
    if (!m_viewNormal.done) {
        Op n = Temp();
        if (HasBones())
            Emit(OP_M3X3, D(n, MASK_XYZ), WorldNormal(), Const(DX_CONST_VIEW, 3));
        else
            Emit(OP_M3X3, D(n, MASK_XYZ), m_N, Const(DX_CONST_WORLD_VIEW, 3));
        Normalize(n);
        m_viewNormal = {true, n};
    }
    return m_viewNormal.reg;
}

// Unit vector from the vertex towards the camera.
Op Generator::EyeWorld() {
    if (!m_eyeWorld.done) {
        Op p = WorldPos();
        Op d = Temp();
        Emit(OP_ADD, D(d, MASK_XYZ), Const(DX_CONST_CAMERA_POSITION, 1), -p);
        Normalize(d);
        m_eyeWorld = {true, d};
    }
    return m_eyeWorld.reg;
}

Op Generator::EyeTerm() {
    if (!m_eyeTerm.done) {
        Op d = EyeWorld(), n = WorldNormal();
        Op e = Temp();
        Emit(OP_DP3, D(e, MASK_X), d, n);
        m_eyeTerm = {true, e};
    }
    return m_eyeTerm.reg;
}

// The camera is the origin of view space, so the eye vector is the negated position. The
// normalising is written out here because Normalize works in place and would destroy the cached
// view position, which fog may still read.
Op Generator::EyeView() {
    if (!m_eyeView.done) {
        Op v = ViewPos();
        Op e = Temp();
        Emit(OP_DP3, D(e, MASK_W), v, v);
        Emit(OP_RSQ, D(e, MASK_W), e.Comp(3));
        Emit(OP_MUL, D(e, MASK_XYZ), -v, e.Comp(3));
        m_eyeView = {true, e};
    }
    return m_eyeView.reg;
}

// Sums v.x * row 0 + v.y * row 1 + v.z * row 2, which undoes the rotation of World. The target
// must differ from v, because the first instruction overwrites it while v.y and v.z are still
// needed. Scale is not removed, and w is not meaningful.
Op Generator::ToObject(const Op& v, Op into) {
    Emit(OP_MUL, D(into), World(0), v.Comp(0));
    Emit(OP_MAD, D(into), World(1), v.Comp(1), into);
    Emit(OP_MAD, D(into), World(2), v.Comp(2), into);
    return into;
}

// Returns a new temporary that the caller owns; the object vector is left intact and can be freed
// afterwards.
Op Generator::ToTangent(const Op& o) {
    Op t = Temp();
    Emit(OP_DP3, D(t, MASK_X), o, m_T);
    Emit(OP_DP3, D(t, MASK_Y), o, m_B);
    Emit(OP_DP3, D(t, MASK_Z), o, m_N);
    Normalize(t);
    return t;
}

Op Generator::EyeTangent() {
    if (!m_eyeTangent.done) {
        Op d = EyeWorld();
        Op o = ToObject(d, Temp());
        Op t = ToTangent(o);
        Free(o);
        m_eyeTangent = {true, t};
    }
    return m_eyeTangent.reg;
}

// The light constant points the way the light travels, so it is negated to face the light before
// it is added to the eye vector.
Op Generator::HalfWorld() {
    if (!m_halfWorld.done) {
        Op d = EyeWorld();
        Op h = Temp();
        Emit(OP_ADD, D(h, MASK_XYZ), d, -Const(DX_CONST_LIGHT_DIR_DIR0, 1));
        Normalize(h);
        m_halfWorld = {true, h};
    }
    return m_halfWorld.reg;
}

Op Generator::HalfTangent() {
    if (!m_halfTangent.done) {
        Op h = HalfWorld();
        Op o = ToObject(h, Temp());
        Op t = ToTangent(o);
        Free(o);
        m_halfTangent = {true, t};
    }
    return m_halfTangent.reg;
}

// Three-component products with the view rows rotate the vector and leave out the translation,
// which a direction must not get.
Op Generator::HalfView() {
    if (!m_halfView.done) {
        Op h    = HalfWorld();
        Op view = Const(DX_CONST_VIEW, 3);
        Op r    = Temp();
        Emit(OP_DP3, D(r, MASK_X), h, view);
        Emit(OP_DP3, D(r, MASK_Y), h, view.Offset(1));
        Emit(OP_DP3, D(r, MASK_Z), h, view.Offset(2));
        Emit(OP_MOV, D(r, MASK_W), Lit(1.0f));
        m_halfView = {true, r};
    }
    return m_halfView.reg;
}

// The light is copied to a temporary first because a 1.1 instruction can read only one constant
// register, and ToObject already reads a world row in each of its instructions.
Op Generator::Light0Object() {
    if (!m_light0Object.done) {
        Op t = Temp();
        Emit(OP_MOV, D(t), Const(DX_CONST_LIGHT_DIR_DIR0, 1));
        Op o = ToObject(-t, Temp());
        Free(t);
        m_light0Object = {true, o};
    }
    return m_light0Object.reg;
}

// Once ToObject has read l, the same register takes the tangent-space result, which saves a
// temporary.
Op Generator::Light0Tangent() {
    if (!m_light0Tangent.done) {
        Op l = Temp();
        Emit(OP_MOV, D(l), Const(DX_CONST_LIGHT_DIR_DIR0, 1));
        Op o = ToObject(-l, Temp());
        Emit(OP_DP3, D(l, MASK_X), o, m_T);
        Emit(OP_DP3, D(l, MASK_Y), o, m_B);
        Emit(OP_DP3, D(l, MASK_Z), o, m_N);
        Normalize(l);
        Free(o);
        m_light0Tangent = {true, l};
    }
    return m_light0Tangent.reg;
}

Op Generator::Light0World() {
    if (!m_light0World.done) {
        Op l = Temp();
        Emit(OP_MOV, D(l), Const(DX_CONST_LIGHT_DIR_DIR0, 1));
        Emit(OP_MOV, D(l), -l);
        m_light0World = {true, l};
    }
    return m_light0World.reg;
}

// In tangent space the normal is the z axis by definition, so this is the constant (0, 0, 1) with
// w = 1.
Op Generator::NormalTangent() {
    if (!m_normalTangent.done) {
        Op n = Temp();
        Emit(OP_MOV, D(n, MASK_XY), Lit(0.0f));
        Emit(OP_MOV, D(n, MASK_ZW), Lit(1.0f));
        m_normalTangent = {true, n};
    }
    return m_normalTangent.reg;
}

// Leaves z / w in x and 1 / w in y: a clip position with z = 5 and w = 10 gives 0.5 and 0.1.
// Position must have run with m_keepClip set.
Op Generator::Depth() {
    if (!m_depth.done) {
        ASSERTMSG(m_clip.done, "m_temp.oPos != (unsigned)-1");
        Op c = m_clip.reg;
        Op d = Temp();
        Emit(OP_RCP, D(d, MASK_Y), c.Comp(3));
        Emit(OP_MUL, D(d, MASK_X), c.Comp(2), d.Comp(1));
        m_depth = {true, d};
    }
    return m_depth.reg;
}

// Output registers cannot be read back, so when depth is wanted the clip position is built in a
// temporary and copied out.
void Generator::Position() {
    Op oPos = R(REG_RAST, 0);
    Op target = m_keepClip ? Temp() : oPos;
    if (HasBones())
        Emit(OP_M4X4, D(target), WorldPos(), Const(DX_CONST_VIEW_PROJ, 4));
    else
        Emit(OP_M4X4, D(target), R(REG_INPUT, 0), Const(DX_CONST_WORLD_VIEW_PROJ, 4));
    if (m_keepClip) {
        Emit(OP_MOV, D(oPos), target);
        m_clip = {true, target};
    }
}

// A vertex colour replaces lighting altogether, and a format without normals gets white. Otherwise
// the lights are summed in temporaries. With two-colour lighting, directional light 0 goes to the
// first sum, while ambient and the other lights go to the second.
void Generator::Lighting() {
    bool diffuse = m_key & DX_KEY_DIFFUSE, dual = m_key & DX_KEY_DUAL;
    if (!diffuse && !dual)
        return;
    Op oD0 = R(REG_COLOR, 0), oD1 = R(REG_COLOR, 1);
    if (HasDiffuse()) {
        if (diffuse)
            Emit(OP_MOV, D(oD0), R(REG_INPUT, 5));
        if (dual)
            Emit(OP_MOV, D(oD1), R(REG_INPUT, 5));
        return;
    }
    if (!HasNormal()) {
        if (diffuse)
            Emit(OP_MOV, D(oD0), Lit(1.0f));
        if (dual)
            Emit(OP_MOV, D(oD1), Lit(1.0f));
        return;
    }
    // Key 0x113 means three directional lights, two point lights and the first colour output.
    uint32_t A = m_key & 7, B = (m_key >> 3) & 7;
    bool     wrap = m_key & DX_KEY_WRAP, eye = m_key & DX_KEY_EYE_TERM, halve = m_key & DX_KEY_HALVE;
    Op       nw = WorldNormal();
    Op       e  = eye ? EyeTerm() : Op{};
    Op       accum, accumDual;
    if (diffuse)
        accum = Temp();
    if (dual)
        accumDual = Temp();
    if (diffuse && dual)
        Emit(OP_MOV, D(accum), Lit(0.0f));
    Emit(OP_MOV, D(dual ? accumDual : accum), Const(DX_CONST_LIGHT_AMBIENT, 1));

    // Without the first colour output light 0 has no sum to go to, so the loop starts at light 1.
    for (uint32_t i = diffuse ? 0 : 1; i < A; ++i) {
        Op t  = Temp();
        Op ld = Const(DX_CONST_LIGHT_DIR_DIR0 + i, 1);
        Op lc = Const(DX_CONST_LIGHT_DIR_DIFFUSE0 + i, 1);
        Emit(OP_DP3, D(t, MASK_X), nw, -ld);
        if (wrap) {
            // Wrapped lighting maps the cosine from -1..1 to 0..1 and squares it: a surface
            // edge-on to the light still gets 0.25, one facing away 0.
            Emit(OP_MAD, D(t, MASK_X), t.Comp(0), Lit(0.5f), Lit(0.5f));
            Emit(OP_MUL, D(t, MASK_X), t.Comp(0), t.Comp(0));
        }
        // The eye term takes the place of the clamp, so contributions can be negative in this
        // mode.
        if (eye)
            Emit(OP_MUL, D(t, MASK_X), t.Comp(0), e.Comp(0));
        else
            Emit(OP_MAX, D(t, MASK_X), t.Comp(0), Lit(0.0f));
        Op acc = (dual && i > 0) ? accumDual : accum;
        Emit(OP_MAD, D(acc), t.Comp(0), lc, acc);
        Free(t);
    }
    if (B) {
        Op p   = WorldPos();
        Op acc = dual ? accumDual : accum;
        for (uint32_t i = 0; i < B; ++i) {
            Op l = Temp(), d = Temp(), s = Temp();
            Op pp = Const(DX_CONST_LIGHT_PT_POS0 + i, 1);
            Op pc = Const(DX_CONST_LIGHT_PT_DIFFUSE0 + i, 1);
            Emit(OP_ADD, D(l), pp, -p);
            // From here l.w runs through squared distance, reciprocal distance and, after the RCP
            // below, distance. Each use must stay between the right two steps.
            Emit(OP_DP3, D(l, MASK_W), l, l);
            Emit(OP_RSQ, D(l, MASK_W), l.Comp(3));
            Emit(OP_MUL, D(l, MASK_XYZ), l, l.Comp(3));
            Emit(OP_DP3, D(d), nw, l);
            if (eye)
                Emit(OP_MUL, D(d), d, e.Comp(0));
            else
                Emit(OP_MAX, D(d), d, Lit(0.0f));
            // Falloff is position.w / distance, cut to zero unless distance is below colour.w.
            // With position.w = 10 and distance 5 the factor is 2 for a colour.w of 20, and 0 for
            // a colour.w of 4.
            Emit(OP_MUL, D(d), d, l.Comp(3));
            Emit(OP_RCP, D(l, MASK_W), l.Comp(3));
            Emit(OP_MUL, D(d), d, pp.Comp(3));
            Emit(OP_SLT, D(s, MASK_X), l.Comp(3), pc.Comp(3));
            Emit(OP_MUL, D(d), d, s.Comp(0));
            Emit(OP_MAD, D(acc), d, pc, acc);
            Free(s);
            Free(d);
            Free(l);
        }
    }

    if (!dual) {
        // Halving lets sums up to 2 survive the clamp of the colour output: 1.6 is written as 0.8.
        if (halve)
            Emit(OP_MUL, D(oD0, MASK_XYZ), accum, Lit(0.5f));
        else
            Emit(OP_MOV, D(oD0, MASK_XYZ), accum);
        Emit(OP_MOV, D(oD0, MASK_W), Lit(1.0f));
    } else {
        if (diffuse && A + B == 1) {
            if (halve)
                Emit(OP_MUL, D(oD0), accum, Lit(0.5f));
            else
                Emit(OP_MOV, D(oD0), accum);
        } else if (diffuse) {
            Op m = Temp();
            // Carries the negative part of the second sum into the first output, since a colour
            // output cannot hold it. Sums of 0.7 and -0.2 give 0.5; a positive second sum changes
            // nothing.
            Emit(OP_MIN, D(m), accumDual, Lit(0.0f));
            if (halve) {
                Emit(OP_ADD, D(m), accum, m);
                Emit(OP_MUL, D(oD0), m, Lit(0.5f));
            } else {
                Emit(OP_ADD, D(oD0), accum, m);
            }
            Free(m);
        }
        if (halve)
            Emit(OP_MUL, D(oD1, MASK_XYZ), accumDual, Lit(0.5f));
        else
            Emit(OP_MOV, D(oD1, MASK_XYZ), accumDual);
        Emit(OP_MOV, D(oD1, MASK_W), Lit(1.0f));
    }
    if (dual)
        Free(accumDual);
    if (diffuse)
        Free(accum);
}

Op Generator::SpaceNormal(uint32_t space) {
    switch (space) {
    case 0:
        return m_N;
    case 1:
        return NormalTangent();
    case 2:
        return ViewNormal();
    case 3:
        return WorldNormal();
    default:
        return Lit(0.0f);
    }
}

// The vector a coordinate-source word starts from, and its component count;
// false for a pair of kind and space that has none (zeros are written).
bool Generator::TexVector(uint32_t word, Op* f, uint32_t* comps) {
    uint32_t kind = word & DX_TEXGEN_KIND_MASK, space = (word >> DX_TEXGEN_SPACE_SHIFT) & 0xF;
    // The component count is set before any case can fail, so the caller may rely on it after
    // false, whereas the vector is then left unset. Tangent-space eye, half-angle and light
    // vectors report at least three components whatever the flags ask for.
    uint32_t given = (word & DX_TEXGEN_PROJECTED) ? 4 : (word & DX_TEXGEN_3D) ? 3 : 2;
    uint32_t three = (word & DX_TEXGEN_PROJECTED) ? 4 : 3;
    *comps         = given;
    switch (kind) {
    case DX_TEXGEN_EYE:
        if (space == 1) {
            *f     = EyeTangent();
            *comps = three;
            return true;
        }
        if (space == 2) {
            *f = EyeView();
            return true;
        }
        if (space == 3) {
            *f = EyeWorld();
            return true;
        }
        return false;
    case DX_TEXGEN_HALF_ANGLE:
        *comps = three;
        if (space == 1)
            *f = HalfTangent();
        else if (space == 2)
            *f = HalfView();
        else if (space == 3)
            *f = HalfWorld();
        else
            return false;
        return true;
    case DX_TEXGEN_LIGHT0:
        *comps = three;
        if (space == 0)
            *f = Light0Object();
        else if (space == 1)
            *f = Light0Tangent();
        else if (space == 3)
            *f = Light0World();
        else
            return false;
        return true;
    case DX_TEXGEN_NORMAL:
        if (space > 3)
            return false;
        *f = SpaceNormal(space);
        return true;
    case DX_TEXGEN_POSITION:
        if (space <= 1)
            *f = R(REG_INPUT, 0);
        else if (space == 2)
            *f = ViewPos();
        else if (space == 3)
            *f = WorldPos();
        else
            return false;
        return true;
    case DX_TEXGEN_DEPTH:
        *f = Depth();
        return true;
    default:
        // Kinds 14 and 15 name nothing.
        return false;
    }
}

void Generator::TexCoords() {
    // Texture and colour outputs are counted apart from the word index: a texture, a colour and a
    // texture word write oT0, oD0 and oT1.
    uint32_t k = 0, c = 0;
    for (uint32_t i = 0; i < m_count && !m_failed; ++i) {
        uint32_t word = m_words[i];
        bool     color = word != DX_TEXGEN_NONE && (word & DX_TEXGEN_COLOR);
        if (color && c >= 2) {
            // Two colour outputs exist; a third has nowhere to go.
            LogMsg(LOG_ERROR, "Unhandled vector / space combination %u, %u.",
                   word & DX_TEXGEN_KIND_MASK, (word >> DX_TEXGEN_SPACE_SHIFT) & 0xF);
            continue;
        }
        auto zeros = [&] {
            if (color)
                Emit(OP_MOV, D(R(REG_COLOR, c++)), Lit(0.0f));
            else
                Emit(OP_MOV, D(R(REG_TEX, k++), MASK_XY), Lit(0.0f));
        };
        if (word == DX_TEXGEN_NONE) {
            zeros();
            continue;
        }
        uint32_t kind = word & DX_TEXGEN_KIND_MASK;
        Op       f;
        uint32_t comps;
        if (kind < 8) {
            // Kinds below 8 name a vertex coordinate set; one the format lacks would read an
            // undeclared input, so zeros are written.
            if (kind >= TexCount()) {
                zeros();
                continue;
            }
            f     = R(REG_INPUT, 7 + kind);
            comps = (word & DX_TEXGEN_PROJECTED) ? 4 : (word & DX_TEXGEN_3D) ? 3 : 2;
        } else if (!TexVector(word, &f, &comps)) {
            LogMsg(LOG_ERROR, "Unhandled vector / space combination %u, %u.", kind,
                   (word >> DX_TEXGEN_SPACE_SHIFT) & 0xF);
            f = Lit(0.0f);
        }

        std::vector<Op> made;  // temporaries of this word still held
        // The new temporary is allocated while the old one is still held, so its instructions can
        // read the old value. Cached registers are not put in this list and so are not freed here.
        auto replace = [&](const Op& next) {
            for (const Op& t : made)
                Free(t);
            made.assign(1, next);
            f = next;
        };
        if (word & DX_TEXGEN_REFLECT) {
            Op n = SpaceNormal((word >> DX_TEXGEN_SPACE_SHIFT) & 0xF);
            Op r = Temp();
            // Computes 2(f.n)n - f. For f = (0.6, 0, 0.8) and n = (0, 0, 1) the product is -0.8,
            // doubled -1.6, and the result (-0.6, 0, 0.8).
            Emit(OP_DP3, D(r), -f, n);
            Emit(OP_ADD, D(r), r, r);
            Emit(OP_MAD, D(r, MASK_XYZ), -r, n, -f);
            replace(r);
        }
        if (word & DX_TEXGEN_SPHERE) {
            Op s = Temp();
            // Maps -1..1 to 0..1 with y flipped, so (1, 1) becomes (1, 0).
            Emit(OP_MAD, D(s, MASK_X), f.Comp(0), Lit(0.5f), Lit(0.5f));
            Emit(OP_MAD, D(s, MASK_Y), -f.Comp(1), Lit(0.5f), Lit(0.5f));
            replace(s);
            comps = 2;
        }
        if (word & (DX_TEXGEN_TRANSFORM_2D | DX_TEXGEN_TRANSFORM_3D)) {
            bool two = word & DX_TEXGEN_TRANSFORM_2D;
            // The matrix goes by word index, not by output number, so a colour word in between
            // does not shift the later matrices.
            Op   m   = Const(DX_CONST_TEX_TRANS0 + i, 3);
            Op   q = Temp(), r = Temp();
            if (two && DxTexGenIsVector3(word)) {
                Emit(OP_MOV, D(q, MASK_XYZ), f);
                Emit(OP_MOV, D(q, MASK_W), Lit(1.0f));
            } else if (two) {
                // A plain 2-D coordinate becomes (x, y, 1, 1), so both the third and the fourth
                // column of the matrix act as translation.
                Emit(OP_MOV, D(q, MASK_XY), f);
                Emit(OP_MOV, D(q, MASK_ZW), Lit(1.0f));
            } else {
                Emit(OP_MOV, D(q, MASK_XYZ), f);
                Emit(OP_MOV, D(q, MASK_W), Lit(1.0f));
            }
            Emit(OP_DP4, D(r, MASK_X), q, m);
            Emit(OP_DP4, D(r, MASK_Y), q, m.Offset(1));
            bool projected = word & DX_TEXGEN_PROJECTED;
            if ((!two && comps == 3) || projected)
                Emit(OP_DP4, D(r, MASK_ZW), q, m.Offset(2));
            // A transform redefines the component count; without projection or a 3-D source only
            // the two components computed above are valid.
            comps = projected ? 4 : (!two && comps == 3) ? 3 : 2;
            Free(q);
            replace(r);
        }
        if (color) {
            Op src = f;
            if (word & DX_TEXGEN_COLOR_WYZX)
                src.swz = SWZ_WYZX;
            // Packs a signed vector into colour range: -1 becomes 0, 0 becomes 0.5 and 1 stays 1.
            Emit(OP_MAD, D(R(REG_COLOR, c++)), src, Lit(0.5f), Lit(0.5f));
        } else {
            uint32_t mask = comps == 4 ? MASK_XYZW : comps == 3 ? MASK_XYZ : MASK_XY;
            Emit(OP_MOV, D(R(REG_TEX, k++), mask), f);
        }
        for (const Op& t : made)
            Free(t);
    }
}

void Generator::Fog() {
    uint32_t mode = (m_key >> DX_KEY_FOG_SHIFT) & 3;
    if (mode == DX_KEY_FOG_NONE)
        return;
    if (mode == 3) {
        m_failed = true;
        return;
    }
    Op oFog = R(REG_RAST, 1);
    Op h    = Const(DX_CONST_HAZE_PARAMS, 1);
    Op z, zTemp;
    bool freeZ = false;
    // Reuses the view position if some earlier stage made it. Otherwise one dot product with the
    // third matrix row gives the depth alone, in a temporary of which only z is valid. Position
    // has already made the world position for bone vertices, so the world-view branch is not
    // reached for them.
    if (m_viewPos.done) {
        z = m_viewPos.reg;
    } else {
        zTemp = z = Temp();
        freeZ     = true;
        if (m_worldPos.done)
            Emit(OP_DP4, D(z, MASK_Z), m_worldPos.reg, Const(DX_CONST_VIEW, 3).Offset(2));
        else
            Emit(OP_DP4, D(z, MASK_Z), R(REG_INPUT, 0), Const(DX_CONST_WORLD_VIEW, 3).Offset(2));
    }
    if (mode == 0) {
        // Linear in view depth: with h.z = 0.01 and h.w = 1, a depth of 25 gives 0.75.
        Emit(OP_MAD, D(oFog, MASK_X), -z.Comp(2), h.Comp(2), h.Comp(3));
    } else {
        Op g = Const(DX_CONST_HAZE_HEIGHT, 1);
        Op p = WorldPos();
        Op f = Temp();
        Emit(OP_MAD, D(f, MASK_X), -z.Comp(2), h.Comp(2), h.Comp(3));
        Emit(OP_MAD, D(f, MASK_Y), -p.Comp(2), g.Comp(2), g.Comp(3));
        // The 1 goes through a temporary because the next instruction already reads the height
        // constant and may not read a second constant register.
        Emit(OP_MOV, D(f, MASK_W), Lit(1.0f));
        Emit(OP_MAD, D(f, MASK_Z), -z.Comp(2), g.Comp(1), f.Comp(3));
        // The result is the smaller of the distance and height factors, but at least 1 - depth *
        // g.y. Factors of 0.3 and 0.8 with a floor of 0.5 give 0.5.
        Emit(OP_MIN, D(f, MASK_X), f.Comp(0), f.Comp(1));
        Emit(OP_MAX, D(oFog, MASK_X), f.Comp(0), f.Comp(2));
        Free(f);
    }
    if (freeZ)
        Free(zTemp);
}

// The literal pool: four literals per register from the running index on,
// each reference pointed at its register and component, and one def per
// register right after the version token.
void Generator::Finish() {
    Token(DX9_END_TOKEN);
    if (m_literals.empty())
        return;
    // Rounds up: five literals need two registers.
    uint32_t regs  = uint32_t(m_literals.size() + 3) / 4;
    uint32_t first = m_constIndex;
    if (first + regs > SHADER_MAX_VS_CONST_GEN) {
        m_failed = true;
        return;
    }
    // Rewrites each recorded token whole, so a swizzle or sign put on a literal operand is not
    // kept. With ten constants placed, provisional register 516 is n = 4 and becomes c11.x.
    for (uint32_t at : m_literalTokens) {
        uint32_t n = (m_out[at] & 0x7FF) - LITERAL_BASE;
        m_out[at]  = 0x80000000u | REG_CONST << 28 | (first + n / 4) | Replicate(n % 4) << 16;
    }
    // Fills the unused components of the last register, so the loop below can read four values for
    // each one.
    m_literals.resize(4 * regs, 0.0f);
    std::vector<uint32_t> defs;
    for (uint32_t r = 0; r < regs; ++r) {
        defs.push_back(OP_DEF);
        defs.push_back(0x80000000u | REG_CONST << 28 | (first + r) | MASK_XYZW << 16);
        for (uint32_t j = 0; j < 4; ++j) {
            uint32_t bits;
            std::memcpy(&bits, &m_literals[4 * r + j], 4);
            defs.push_back(bits);
        }
    }
    // Has to come after the patching above, because it shifts every token that m_literalTokens
    // points to.
    m_out.insert(m_out.begin() + 1, defs.begin(), defs.end());
}

bool Generator::Run() {
    m_out.clear();
    m_map.clear();
    // Checked after the outputs are cleared, so a refused request leaves both empty.
    if (TexCount() > 8 || m_count >= 8)
        return false;
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_words[i] != DX_TEXGEN_NONE && (m_words[i] & DX_TEXGEN_KIND_MASK) == DX_TEXGEN_DEPTH)
            m_keepClip = true;

    Token(VS_1_1);
    // The input registers are fixed: v0 position, v1 bone index, v2 normal, v3 tangent, v4
    // bitangent, v5 diffuse, and coordinate sets from v7. Other methods use these numbers
    // directly, so both sides must change together.
    Declare(0, 0, 0);
    if (HasBones())
        Declare(2, 0, 1);
    if (HasNormal())
        Declare(3, 0, 2);
    if (HasTangent())
        Declare(6, 0, 3);
    if (HasBitangent())
        Declare(7, 0, 4);
    if (HasDiffuse())
        Declare(10, 0, 5);
    for (uint32_t i = 0; i < TexCount(); ++i)
        Declare(5, i, 7 + i);

    if (HasBones()) {
        Op t = Temp();
        // Scales the stored index to a register offset: an input of 1/256 gives 3, the rows of one
        // bone matrix.
        Emit(OP_MUL, D(t, MASK_X), R(REG_INPUT, 1).Comp(2), Lit(768.0f));
        Emit(OP_MOV, D(R(REG_ADDR, 0), MASK_X), t.Comp(0));
        Free(t);
    }
    m_T = R(REG_INPUT, 3);
    m_B = R(REG_INPUT, 4);
    m_N = R(REG_INPUT, 2);
    if (HasFrame()) {
        m_T = Temp();
        m_B = Temp();
        m_N = Temp();
        // The packed frame is stored as 0..1 and expanded to -1..1, so 0.5 becomes 0. The three
        // temporaries stay held for the whole program.
        Emit(OP_MAD, D(m_T, MASK_XYZ), R(REG_INPUT, 3), Lit(2.0f), Lit(-1.0f));
        Emit(OP_MAD, D(m_B, MASK_XYZ), R(REG_INPUT, 4), Lit(2.0f), Lit(-1.0f));
        Emit(OP_MAD, D(m_N, MASK_XYZ), R(REG_INPUT, 2), Lit(2.0f), Lit(-1.0f));
    }
    Position();
    Lighting();
    if (m_count)
        TexCoords();
    Fog();
    Finish();
    // Constants were appended in order of first use; they leave in ascending id order.
    if (m_map.size() >= 2)
        std::sort(m_map.begin(), m_map.end(),
                  [](const DxConstPair& a, const DxConstPair& b) { return a.id < b.id; });
    return !m_failed;
}

}  // namespace

DxGenFormat IDxGenFormatFromFvf(uint32_t fvf) {
    DxGenFormat f;
    // The whole position field is compared, because its values are codes and not independent
    // flags.
    f.bones     = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1;
    f.normal    = fvf & D3DFVF_NORMAL;
    f.tangent   = fvf & D3DFVF_TANGENT;
    f.bitangent = fvf & D3DFVF_BITANGENT;
    f.diffuse   = fvf & D3DFVF_DIFFUSE;
    f.frame     = fvf & D3DFVF_TANGENT_FRAME;
    // The field can hold up to 15; Run refuses more than 8.
    f.texCount  = (fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF;
    return f;
}

DxGenFormat IDxGenFormatFromGrFvf(uint32_t grFvf) {
    DxGenFormat f;
    // Both bits are required: a group word without a position does not count as skinned.
    f.bones     = (grFvf & (GR_FVF_POSITION | GR_FVF_GROUP)) == (GR_FVF_POSITION | GR_FVF_GROUP);
    f.normal    = grFvf & GR_FVF_NORMAL;
    f.tangent   = grFvf & GR_FVF_TANGENT;
    f.bitangent = grFvf & GR_FVF_BITANGENT;
    f.diffuse   = grFvf & GR_FVF_DIFFUSE;
    f.frame     = grFvf & GR_FVF_TANGENT_FRAME;
    f.texCount  = GR_FVF_TEXCOORD_COUNT(grFvf);
    return f;
}

bool IDxShaderGenerateFormat(std::vector<uint32_t>* tokens, DxConstMap* map, uint32_t key,
                             const DxGenFormat& format, uint32_t texGenCount,
                             const uint32_t* texGen, uint32_t boneLimit) {
    Generator gen(tokens, map, key, format, texGenCount, texGen, boneLimit);
    return gen.Run();
}

bool IDxShaderGenerate(std::vector<uint32_t>* tokens, DxConstMap* map, uint32_t key, uint32_t fvf,
                       uint32_t texGenCount, const uint32_t* texGen, uint32_t boneLimit) {
    return IDxShaderGenerateFormat(tokens, map, key, IDxGenFormatFromFvf(fvf), texGenCount, texGen,
                                   boneLimit);
}
