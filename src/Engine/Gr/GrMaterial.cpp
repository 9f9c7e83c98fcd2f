/*
 * Creates materials from layers, written-out passes, programs or material files, and gives the
 * back ends their passes, textures and program code by id. Each way of making a material first
 * finds or makes a shared texture set and a shared shader, then a material over the two, which is
 * shared as well. The tables in Module() hold plain pointers without references, so an object
 * takes itself out in its destructor. A material over file data starts unresolved; the first
 * accessor that needs it runs Resolve, which may wait for the file, checks it, and may exchange
 * the shader. Until then the end-of-frame step polls reads that are under way.
 */
#include "Engine/Gr/GrMaterial.h"

#include <climits>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrStage.h"

namespace {

constexpr int32_t  NONE_INDEX  = -1;
// The same bits as NONE_INDEX, so a coordinate set or transform of -1 stored in an unsigned stage
// field reads as NONE_WORD.
constexpr uint32_t NONE_WORD   = 0xFFFFFFFF;
constexpr uint32_t INT_MAX_U   = uint32_t(INT_MAX);
// One past the last operation. GrMaterialCreatePasses asserts that alpha operations are below it,
// so in written-out records this value marks the record that closes a pass and nothing else.
constexpr uint32_t TERMINATOR_ALPHA = GR_TEXOPS;

// Texture flags of stages beyond the planner's vocabulary.
constexpr uint32_t TEXFLAG_HAS_COORDS      = 0x1000;     // cleared with a coordinate set
constexpr uint32_t TEXFLAG_NO_TRANSLUCENCY = 0x40000;    // exempts the stage's pass
// The bits 0x400000 and 0x80000. GrMaterialCreatePasses also carries them into the later stages of
// the same pass, not just into its terminator.
constexpr uint32_t TEXFLAG_PASS_KEEP       = 0x480000;   // carried into the terminator
constexpr uint32_t TEXFLAG_OP_23           = 0x800000;
constexpr uint32_t TEXFLAG_NO_COORDS       = 0x1000000;
// 0x8 for the colour argument and 0x10 for the alpha argument; FinishPlannedPass tests the two
// bits apart. TEXFLAG_SECOND_SOURCE splits the same way into 0x20 and 0x40.
constexpr uint32_t TEXFLAG_CONSTANT        = 0x18;
constexpr uint32_t TEXFLAG_SECOND_SOURCE   = 0x60;

// Shader flags derived from the content.
constexpr uint32_t SHADER_OP_23          = 0x4000;
// Not set by content alone: GrMaterialFlagsToShaderFlags produces this bit for material flag
// 0x800000, the bit of SHADER_SECOND_SOURCE for 0x1000000, and that of SHADER_VERTEX_PROGRAM for
// 0x400 or 0x8000.
constexpr uint32_t SHADER_CONSTANT       = 0x20000;
constexpr uint32_t SHADER_DXTL           = 0x40000;
constexpr uint32_t SHADER_SECOND_SOURCE  = 0x80000;
constexpr uint32_t SHADER_GENERATED      = 0x100000;
constexpr uint32_t SHADER_FIRST_NOT_LOAD = 0x8000000;
constexpr uint32_t SHADER_PROGRAM        = 0x10000000;
constexpr uint32_t SHADER_VERTEX_PROGRAM = 0x20000000;
constexpr uint32_t SHADER_NEW_PASS       = 0x40000000;

constexpr uint32_t MATERIAL_SORT_FLAGS   = 0x700000;  // the three special sort orders
// MakeMaterial clears these material flags unless the shader has GR_SHADER_MIXED_BLEND. It does so
// before the lookup, so materials that differ in nothing else become one.
constexpr uint32_t MATERIAL_MIXED_BLEND_ONLY = 0xE0000;


uint32_t HashWords(const std::vector<uint32_t>& words) {
    return HashComputeBytes(words.data(), words.size() * 4);
}

// Appends the record as nine words: seven fields and the two reserved ones. The count is written
// out, so a field added to DdiStage must be added here too, or two shaders that differ only in
// that field would be taken for one.
void PutStage(std::vector<uint32_t>* words, const DdiStage& s) {
    const uint32_t* w = reinterpret_cast<const uint32_t*>(&s);
    words->insert(words->end(), w, w + 9);
}

bool IsGenerated(int32_t texArray) {
    return texArray == -2 || texArray == -3;
}

// Objects of one kind, shared by content: a creator looks an equal object up
// under its hash and takes it instead of its new one.
template <class T>
class ShareTable {
public:
    // Several objects may stand under one hash, so the hash only narrows the search and the
    // caller's equal decides. It must compare the full content; null means that nothing equal is
    // in the table.
    template <class Equal>
    T* Find(uint32_t hash, Equal&& equal) const {
        auto range = m_map.equal_range(hash);
        for (auto it = range.first; it != range.second; ++it)
            if (equal(it->second))
                return it->second;
        return nullptr;
    }
    void Add(uint32_t hash, T* object) { m_map.emplace(hash, object); }
    // Matches by address within the hash, because other objects can have the same hash. The hash
    // must be the one given to Add, which is why the objects keep it in m_hash and do not compute
    // it again.
    void Remove(uint32_t hash, T* object) {
        auto range = m_map.equal_range(hash);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == object) {
                m_map.erase(it);
                return;
            }
    }
    uint32_t Count() const { return uint32_t(m_map.size()); }

private:
    // Takes no references. An entry is good only as long as its object lives, so each object has
    // to be removed before it is destroyed.
    std::unordered_multimap<uint32_t, T*> m_map;
};

}  // namespace

// ---- Texture sets -----------------------------------------------------------------------

class CIGrTextureSet : public CIGrIdObject {
public:
    ~CIGrTextureSet() override;
    void RefreshIds();
    bool Ready();

    // One reference is held per entry, taken in ShareTextureSet and released in the destructor. A
    // texture listed twice is therefore referenced twice. The list does not change once the set is
    // shared.
    std::vector<CIGrTexture*> m_texture;
    std::vector<uint32_t>     m_ids;
    // Bit i is set when texture i is a cube texture. Resolve compares the mask with the texture
    // types in a material file's record.
    uint32_t                  m_cubeMask  = 0;
    uint32_t                  m_copyCount = 0;
    uint32_t                  m_hash      = 0;
    bool                      m_ready     = false;
    bool                      m_shared    = false;
};

// ---- Programs ---------------------------------------------------------------------------

class CIGrProgram : public CIGrIdObject {
public:
    ~CIGrProgram() override;

    uint32_t                 m_kind = 0;
    std::vector<uint32_t>    m_code;  // whole tokens; the byte size below
    uint32_t                 m_bytes = 0;
    std::vector<std::string> m_constants;
    // Points into the strings of m_constants, so that vector must not change after this one is
    // filled.
    std::vector<const char*> m_constantNames;
    uint32_t                 m_hash   = 0;
    bool                     m_shared = false;
};

// ---- Material data ----------------------------------------------------------------------

class CIGrMaterialData : public HandleObject {
public:
    ~CIGrMaterialData() override;

    std::u16string       m_name;  // empty for data from memory
    std::vector<uint8_t> m_bytes;
    HFile                m_file      = nullptr;
    bool                 m_requested = false;  // a load is to be made or under way
    bool                 m_pending   = false;  // in the pending list
    // Stays at NONE_WORD until ReadLevels finds a material record in the bytes.
    uint32_t             m_levels[4] = {NONE_WORD, NONE_WORD, NONE_WORD, NONE_WORD};
    uint32_t             m_hash      = 0;
};

// ---- Shaders ----------------------------------------------------------------------------

enum ShaderKind : uint32_t { SHADER_LAYERS, SHADER_PASSES, SHADER_PROGRAMS, SHADER_BINARY };

// Base of the four shader kinds. For GetPass, stageCount is indexed by pass: the entry gives the
// room in stages on the way in and the number of records, terminator included, on the way out. A
// false result makes GrMaterialDdiGetPass write a fallback pass instead. The flags, kind mask and
// key must be complete before ShareShader sees the object.
class CIGrShader : public CIGrIdObject {
public:
    ~CIGrShader() override;
    virtual bool     GetPass(uint32_t pass, uint32_t stageCount[], DdiStage stages[], uint32_t* isLast) = 0;
    virtual uint32_t LevelValue(uint32_t) const { return NONE_WORD; }
    virtual bool     IsBinary() const { return false; }

    uint32_t              m_kind          = SHADER_LAYERS;
    uint32_t              m_flags         = 0;
    uint32_t              m_texKindMask   = 0;
    uint32_t              m_texArrayRange = 0;
    uint32_t              m_texTransformRange = 0;
    std::vector<uint32_t> m_key;  // the content words, compared in full
    uint32_t              m_hash   = 0;
    bool                  m_shared = false;
};

namespace {

struct LayerParams {
    std::vector<uint32_t> op, flags;
    std::vector<int32_t>  texArray, transform;
    std::vector<uint32_t> texture;  // the texture-set index of each layer
};

// A layer's flags as a stage needs them; its transform only with its flag.
void NormaliseLayer(uint32_t op, uint32_t* flags, int32_t texArray, int32_t* transform) {
    // For other operations the exemption bit is dropped. This runs before the share key is built,
    // so layers that differ only in a bit that is dropped here give the same shader.
    const bool keepsExemption = op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8;
    if (!keepsExemption)
        *flags &= ~TEXFLAG_NO_TRANSLUCENCY;
    if (texArray < 0)
        *flags |= TEXFLAG_NO_COORDS;
    else
        *flags &= ~TEXFLAG_HAS_COORDS;
    // A transform given without its flag becomes -1, so it neither splits otherwise equal shaders
    // nor raises the transform range in DeriveLayerFlags.
    if (!(*flags & GR_TEXFLAG_TRANSFORM))
        *transform = NONE_INDEX;
}

// The argument masks of a planned pass, and each stage's texture, coordinate
// set and transform from its layer.
void FinishPlannedPass(const LayerParams& layers, const std::vector<uint32_t>* transformIds,
                       uint32_t count, DdiStage stages[]) {
    for (uint32_t i = 0; i < count; ++i) {
        DdiStage& s = stages[i];
        // The last record is the terminator. It has no texture, so its fields get the same markers
        // that the creators of written-out passes use: INT_MAX_U for mask, set and transform,
        // NONE_WORD for the layer.
        if (i + 1 == count) {
            s.argSelect    = INT_MAX_U;
            s.layer        = NONE_WORD;
            s.texture      = INT_MAX_U;
            s.texTransform = INT_MAX_U;
            s.reserved[1]  = NONE_WORD;
            continue;
        }
        s.reserved[0] = s.reserved[1] = NONE_WORD;
        const bool     hasTexture = s.layer != NONE_WORD;
        const bool     first      = i == 0;
        const uint32_t flags      = s.flags;
        uint32_t       mask       = 0;
        // Without a texture the colour can only come from a flagged argument, and 0x20 wins over
        // 0x8 when both are set. With neither there is nothing to combine, so the operation
        // becomes empty. Flags 0x28, for example, give mask 0x10.
        if (!hasTexture) {
            if (flags & 0x20)
                mask |= 0x10;
            else if (flags & 0x8)
                mask |= 0x4;
            else
                s.colorOp = GR_TEXOP_EMPTY;
        } else {
            mask |= 0x1;
            // The first stage has no result of an earlier stage to combine with, so it needs its
            // second argument from the flags: 0x20 adds 0x400, 0x8 or GR_TEXFLAG_DXTL adds 0x100.
            // Without one it turns into a plain load. A first textured stage with flag 0x8 gets
            // colour mask 0x1 | 0x100 = 0x101.
            if (first) {
                if (flags & 0x20)
                    mask |= 0x400;
                else if (flags & (0x8 | GR_TEXFLAG_DXTL))
                    mask |= 0x100;
                else
                    s.colorOp = GR_TEXOP_LOAD;
            }
        }
        // The same choice for alpha, with flags 0x40 and 0x10 and masks one bit higher: 0x20 and
        // 0x8 without a texture, 0x2 with one, 0x800 and 0x200 for a first stage. GR_TEXFLAG_DXTL
        // has no part here. An empty alpha operation adds no bits.
        if (s.alphaOp != GR_TEXOP_EMPTY) {
            if (!hasTexture) {
                if (flags & 0x40)
                    mask |= 0x20;
                else if (flags & 0x10)
                    mask |= 0x8;
                else
                    s.alphaOp = GR_TEXOP_EMPTY;
            } else {
                mask |= 0x2;
                if (first) {
                    if (flags & 0x40)
                        mask |= 0x800;
                    else if (flags & 0x10)
                        mask |= 0x200;
                    else
                        s.alphaOp = GR_TEXOP_LOAD;
                }
            }
        }
        s.argSelect = mask;
        if (!hasTexture) {
            s.texture      = INT_MAX_U;
            s.texTransform = NONE_WORD;
            continue;
        }
        // Up to here s.layer is the planner's layer number, which indexes the layer arrays. It is
        // then overwritten with the texture-set index the back ends need, so the number is saved
        // first.
        const uint32_t layer = s.layer;
        ASSERTMSG(layer < layers.texArray.size() && layer < layers.transform.size(), "curr->texLayer");
        s.layer              = layers.texture[layer];
        s.texture            = uint32_t(layers.texArray[layer]);
        // A file layer's transform is an index into the ids the caller gave, and is replaced by
        // the id itself. For layer shaders transformIds is null and the value already is what the
        // caller passed. -1 stays -1 in both cases.
        int32_t transform    = layers.transform[layer];
        if (transform != NONE_INDEX && transformIds)
            transform = int32_t((*transformIds)[uint32_t(transform) & 0xFF]);
        s.texTransform = uint32_t(transform);
    }
}

// GrStageBuildPass groups the layers into passes and leaves the record count of this one in
// stageCount[pass]. FinishPlannedPass relies on that count to find the terminator, so the two must
// run in this order.
bool PlanPass(const LayerParams& layers, const std::vector<uint32_t>* transformIds, uint32_t pass,
              uint32_t stageCount[], DdiStage stages[], uint32_t* isLast) {
    if (layers.op.empty())
        return false;
    if (!GrStageBuildPass(uint32_t(layers.op.size()), layers.op.data(), layers.flags.data(), pass, stageCount,
                          stages, isLast))
        return false;
    FinishPlannedPass(layers, transformIds, stageCount[pass], stages);
    return true;
}

}  // namespace

class CIGrLayerShader : public CIGrShader {
public:
    bool GetPass(uint32_t pass, uint32_t stageCount[], DdiStage stages[], uint32_t* isLast) override {
        return PlanPass(m_layers, nullptr, pass, stageCount, stages, isLast);
    }
    LayerParams m_layers;
};

// Passes written out: per pass its records, terminator included.
class CIGrPassShader : public CIGrShader {
public:
    bool GetPass(uint32_t pass, uint32_t stageCount[], DdiStage stages[], uint32_t* isLast) override {
        if (pass >= m_passCount.size())
            return false;
        // Passes lie one after another in m_records, so the start is the sum of the counts before
        // it. With counts 2 and 3, pass 1 starts at record 2 and copies records 2 to 4.
        uint32_t first = 0;
        for (uint32_t p = 0; p < pass; ++p)
            first += m_passCount[p];
        const uint32_t count = m_passCount[pass];
        // Too little room refuses the whole pass; a cut-off copy would lack its terminator.
        if (stageCount[pass] < count)
            return false;
        std::memcpy(stages, &m_records[first], count * sizeof(DdiStage));
        stageCount[pass] = count;
        *isLast          = pass + 1 == m_passCount.size();
        return true;
    }
    std::vector<uint32_t>           m_passCount;
    std::vector<DdiStage>           m_records;
    std::vector<CIGrProgram*>       m_programs;  // pixel, vertex per pass (program shaders)
    ~CIGrPassShader() override {
        for (CIGrProgram* p : m_programs)
            HandleObjectReleaseRef(p);
    }
};

// A shader over material-file data. It keeps the bytes and not parsed layers, so GetPass reads the
// layers again on each call, and passes become available once the bytes have arrived. It holds a
// reference to the data.
class CIGrBinaryShader : public CIGrShader {
public:
    ~CIGrBinaryShader() override { HandleObjectReleaseRef(m_data); }
    bool IsBinary() const override { return true; }
    uint32_t LevelValue(uint32_t query) const override {
        return query < 4 ? m_data->m_levels[query] : NONE_WORD;
    }
    bool GetPass(uint32_t pass, uint32_t stageCount[], DdiStage stages[], uint32_t* isLast) override {
        std::vector<GrMatLayer> fileLayers;
        const char*             reason = nullptr;
        // The bytes may be empty, because the file is not read yet or was refused, or may come
        // unchecked from memory, so the header is tested on each call.
        if (GrMatFileCheckHeader(m_data->m_bytes.data(), uint32_t(m_data->m_bytes.size())))
            return false;
        // Data without a GRSN chunk ends here too. Resolve accepts such a material, since a back
        // end may use another chunk through GrMaterialDdiGetBinary.
        if (GrMatFileReadLayers(m_data->m_bytes.data(), uint32_t(m_data->m_bytes.size()), m_textureCount,
                                uint32_t(m_transformIds.size()), &fileLayers, &reason) != GR_MAT_LAYERS_OK)
            return false;
        LayerParams layers;
        for (const GrMatLayer& l : fileLayers) {
            uint32_t flags     = l.texFlags;
            int32_t  transform = l.transform;
            // The same treatment as in IGrMaterialCreate, so that file layers reach the planner
            // with flags in the same form as a caller's layers.
            NormaliseLayer(l.op, &flags, l.texArray, &transform);
            layers.op.push_back(l.op);
            layers.flags.push_back(flags);
            layers.texArray.push_back(l.texArray);
            layers.transform.push_back(transform);
            layers.texture.push_back(l.texture);
        }
        return PlanPass(layers, &m_transformIds, pass, stageCount, stages, isLast);
    }

    CIGrMaterialData*     m_data = nullptr;
    std::vector<uint32_t> m_transformIds;
    // The number of textures the material was given, not the count in the file. GetPass checks the
    // layers' texture indices against it.
    uint32_t              m_textureCount = 0;
};

// ---- Materials --------------------------------------------------------------------------

class CIGrMaterial : public HandleObject {
public:
    ~CIGrMaterial() override;

    // The material owns one reference to the set, one to m_shader and one to m_keyShader, even
    // while the last two are the same object. The destructor releases all three.
    CIGrTextureSet*       m_textureSet = nullptr;
    CIGrShader*           m_shader     = nullptr;
    uint32_t              m_flags      = 0;
    uint32_t              m_sortOrder  = GR_SORT_DEFAULT;
    // False only for a material over file data until Resolve has run. Until then the sort order
    // and shader are provisional.
    bool                  m_resolved   = true;
    bool                  m_valid      = true;
    // What the material was created from, for sharing: resolution may
    // change the shader and the sort order afterwards.
    CIGrShader*           m_keyShader = nullptr;
    // The sort order as the caller asked for it, not the one chosen. A material asked for with the
    // default order and one asked for with the order that the default leads to are therefore kept
    // apart.
    uint32_t              m_keySort   = 0;
    uint32_t              m_hash      = 0;
    bool                  m_shared    = false;
    std::vector<uint32_t> m_transformIds;  // binary materials: the caller's ids
};

namespace {

struct MaterialModule {
    ShareTable<CIGrTextureSet>   textureSets;
    ShareTable<CIGrProgram>      programs;
    ShareTable<CIGrShader>       shaders;
    ShareTable<CIGrMaterial>     materials;
    ShareTable<CIGrMaterialData> dataByContent;
    ShareTable<CIGrMaterialData> dataByName;
    // Data with an open file that is still to be taken over. No reference is held, so data must
    // leave the list before it is destroyed.
    std::vector<CIGrMaterialData*> pending;
    bool                          frameStepSet = false;
    GrMaterialCounts              counts{};
};

MaterialModule& Module() {
    static MaterialModule s_module;
    return s_module;
}

// May be called whether or not the data is listed; m_pending makes the second call do nothing.
// LoadStep enters data at most once, so erasing the first match is enough.
void LeavePending(CIGrMaterialData* data) {
    if (!data->m_pending)
        return;
    auto& pending = Module().pending;
    for (size_t i = 0; i < pending.size(); ++i)
        if (pending[i] == data) {
            pending.erase(pending.begin() + ptrdiff_t(i));
            break;
        }
    data->m_pending = false;
}

}  // namespace

CIGrTextureSet::~CIGrTextureSet() {
    // A duplicate deleted inside ShareTextureSet was never added and has m_shared false, so it
    // skips the table. The count is lowered in both cases because it was raised right after
    // construction.
    if (m_shared)
        Module().textureSets.Remove(m_hash, this);
    --Module().counts.textureSets;
    for (CIGrTexture* texture : m_texture)
        HandleObjectReleaseRef(texture);
}

// Texture ids can change, and the texture module's copy count tells when. The ids are read again
// only if that count moved or the list was never filled; the size test covers a new set made while
// the count is still 0. m_hash is left alone, as Remove needs the value used at Add.
void CIGrTextureSet::RefreshIds() {
    const uint32_t copies = IGrTextureGetCopyCount();
    if (copies == m_copyCount && m_ids.size() == m_texture.size())
        return;
    m_copyCount = copies;
    m_ids.resize(m_texture.size());
    for (size_t i = 0; i < m_texture.size(); ++i)
        m_ids[i] = IGrTextureGetId(m_texture[i]);
}

// Once all textures were ready the answer is kept and they are not asked again. An empty set is
// ready at once.
bool CIGrTextureSet::Ready() {
    if (m_ready)
        return true;
    for (CIGrTexture* texture : m_texture)
        if (!IGrTextureIsReady(texture))
            return false;
    m_ready = true;
    return true;
}

CIGrProgram::~CIGrProgram() {
    if (m_shared)
        Module().programs.Remove(m_hash, this);
    --Module().counts.programs;
}

CIGrMaterialData::~CIGrMaterialData() {
    MaterialModule& m = Module();
    // The pending list and the open file must be given up here: the list holds only the address,
    // and the read would otherwise outlive the object it is for.
    LeavePending(this);
    if (m_file)
        HandleClose(HandleRecOf(m_file));
    if (m_name.empty())
        m.dataByContent.Remove(m_hash, this);
    else
        m.dataByName.Remove(m_hash, this);
    --m.counts.data;
}

CIGrShader::~CIGrShader() {
    if (m_shared)
        Module().shaders.Remove(m_hash, this);
    --Module().counts.shaders;
}

CIGrMaterial::~CIGrMaterial() {
    if (m_shared)
        Module().materials.Remove(m_hash, this);
    --Module().counts.materials;
    HandleObjectReleaseRef(m_textureSet);
    HandleObjectReleaseRef(m_shader);
    HandleObjectReleaseRef(m_keyShader);
}

namespace {

// ---- Sharing ----------------------------------------------------------------------------

CIGrTextureSet* ShareTextureSet(CIGrTexture* const textures[], uint32_t count) {
    // Builds the whole set first, references included, and then looks for an equal one. If there
    // is one, the new set is deleted and its destructor gives the references back. The caller gets
    // a set without a reference of its own and must take one, as MakeMaterial does.
    MaterialModule& m   = Module();
    auto*           set = new CIGrTextureSet;
    ++m.counts.textureSets;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERTMSG(textures[i], "m_texture[layer]");
        HandleObjectAddRef(textures[i]);
        set->m_texture.push_back(textures[i]);
        if (IGrTextureGetType(textures[i]) == DDI_TEXTURE_CUBE)
            set->m_cubeMask |= 1u << (i & 31);
    }
    set->RefreshIds();
    set->m_hash = HashWords(set->m_ids);
    // The hash is over the ids, but equality is by texture object and order. The same textures in
    // another order are another set, because layers name them by index.
    CIGrTextureSet* found = m.textureSets.Find(set->m_hash, [set](const CIGrTextureSet* other) {
        return other->m_texture == set->m_texture;
    });
    if (found) {
        delete set;
        return found;
    }
    set->Register(DDI_ID_TEXTURE_LIST);
    set->m_shared = true;
    m.textureSets.Add(set->m_hash, set);
    return set;
}

// Takes over a new shader and returns it or an equal older one, in which case the new one is
// deleted and must not be used afterwards. The flags are left out of the hash and compared below,
// so shaders that differ only in flags share a hash but stay apart.
CIGrShader* ShareShader(CIGrShader* shader) {
    MaterialModule& m = Module();
    std::vector<uint32_t> key = shader->m_key;
    key.push_back(shader->m_kind);
    key.push_back(shader->m_texKindMask);
    shader->m_hash    = HashWords(key);
    CIGrShader* found = m.shaders.Find(shader->m_hash, [shader](const CIGrShader* other) {
        // For layers, passes and programs the remaining flags are derived, so only the identity
        // bits are compared. A binary shader's flags come partly from the file record, and all 32
        // bits count; this is what keeps the provisional shader and its replacement in Resolve
        // apart.
        const uint32_t mask = shader->m_kind == SHADER_BINARY ? 0xFFFFFFFF : GR_SHADER_IDENTITY_MASK;
        return other->m_kind == shader->m_kind && other->m_texKindMask == shader->m_texKindMask &&
               (other->m_flags & mask) == (shader->m_flags & mask) && other->m_key == shader->m_key;
    });
    if (found) {
        delete shader;
        return found;
    }
    shader->Register(DDI_ID_MATERIAL);
    shader->m_shared = true;
    m.shaders.Add(shader->m_hash, shader);
    return shader;
}

// Marks the render targets among the textures. The mask is part of the shader's identity, so the
// same layers over a render target and over an ordinary texture make two shaders. Indices wrap at
// 32: texture 33 shares bit 1 with texture 1.
uint32_t TextureKindMask(CIGrTexture* const textures[], uint32_t count) {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (textures[i]->m_data->GetFlags() & DDI_TEXTURE_RENDER_TARGET)
            mask |= 1u << (i & 31);
    return mask;
}

// ---- Shader flags -----------------------------------------------------------------------

void DeriveLayerFlags(CIGrLayerShader* s) {
    const LayerParams& l     = s->m_layers;
    const size_t       n     = l.op.size();
    uint32_t           flags = 0;
    int32_t            maxArray = -1, maxTransform = -1;
    bool               someLacksExemption = false;
    for (size_t i = 0; i < n; ++i) {
        if (l.texArray[i] > maxArray)
            maxArray = l.texArray[i];
        // The coordinate sets above count without a condition, as -1, -2 and -3 never exceed the
        // start value. The range is the highest set plus one: sets 0, 2 and -2 give 3, and
        // generated sets alone give 0.
        if ((l.flags[i] & GR_TEXFLAG_TRANSFORM) && l.transform[i] > maxTransform)
            maxTransform = l.transform[i];
        if (IsGenerated(l.texArray[i]))
            flags |= SHADER_GENERATED;
        if (l.flags[i] & GR_TEXFLAG_DXTL)
            flags |= SHADER_DXTL;
        else if (l.flags[i] & TEXFLAG_CONSTANT)
            flags |= SHADER_CONSTANT;
        if (l.flags[i] & TEXFLAG_SECOND_SOURCE)
            flags |= SHADER_SECOND_SOURCE;
        if (l.flags[i] & GR_TEXFLAG_NEW_PASS)
            flags |= SHADER_NEW_PASS;
        if (!(l.flags[i] & TEXFLAG_NO_TRANSLUCENCY))
            someLacksExemption = true;
    }
    const uint32_t first = l.op[0], last = l.op[n - 1];
    if (first != GR_TEXOP_LOAD)
        flags |= SHADER_FIRST_NOT_LOAD;
    // Translucent needs a first operation above 2, a last one that is neither 1 nor 2, and at
    // least one layer without the exemption bit. Operations 3, 3 without the bit are translucent
    // and not mixed; 3, 5 are translucent and mixed; 3, 1 are not translucent.
    if (first > 2 && last != 1 && last != 2 && someLacksExemption) {
        flags |= GR_SHADER_TRANSLUCENT;
        // Only a material whose layers all use operation 3, or all use 13, counts as unmixed.
        bool mixed = first != 3 && first != 13;
        for (size_t i = 0; i < n; ++i)
            mixed |= l.op[i] != first;
        if (mixed)
            flags |= GR_SHADER_MIXED_BLEND;
    }
    s->m_flags |= flags;
    s->m_texArrayRange     = uint32_t(maxArray + 1);
    s->m_texTransformRange = uint32_t(maxTransform + 1);
}

// Coordinate sets, transforms, operation 23, generated coordinates and the
// constant and second sources of stage records.
void DeriveRecordFlags(CIGrShader* s, const std::vector<DdiStage>& records) {
    uint32_t texArrayBits = 0;
    int32_t  maxArray = -1, maxTransform = -1;
    for (const DdiStage& r : records) {
        // Terminators hold INT_MAX_U in their coordinate and transform fields and would distort
        // the ranges.
        if (r.alphaOp == TERMINATOR_ALPHA)
            continue;
        const int32_t texArray = int32_t(r.texture);
        if (texArray >= 0 && texArray != INT_MAX) {
            texArrayBits |= 1u << (texArray & 31);
            if (texArray > maxArray)
                maxArray = texArray;
        }
        if ((r.flags & GR_TEXFLAG_TRANSFORM) && int32_t(r.texTransform) > maxTransform)
            maxTransform = int32_t(r.texTransform);
        if (r.colorOp == 23 || r.alphaOp == 23 || (r.flags & TEXFLAG_OP_23))
            s->m_flags |= SHADER_OP_23;
        if (IsGenerated(texArray))
            s->m_flags |= SHADER_GENERATED;
        // 0x30C joins the four mask bits for flags 0x8 and 0x10 (0x4, 0x8, 0x100, 0x200), and
        // 0xC30 below joins those for 0x20 and 0x40 (0x10, 0x20, 0x400, 0x800), as
        // FinishPlannedPass assigns them.
        if (r.argSelect & 0x30C)
            s->m_flags |= SHADER_CONSTANT;
        if (r.argSelect & 0xC30)
            s->m_flags |= SHADER_SECOND_SOURCE;
        if (r.flags & GR_TEXFLAG_NEW_PASS)
            s->m_flags |= SHADER_NEW_PASS;
    }
    s->m_texArrayRange     = uint32_t(maxArray + 1);
    s->m_texTransformRange = uint32_t(maxTransform + 1);
    // Written-out passes must use coordinate sets from 0 up without a gap. Sets 0 and 1 give bits
    // 3 and range 2, which match; sets 0 and 2 give bits 5 but range 3, which calls for 7, and the
    // assertion fires.
    if (s->m_kind == SHADER_PASSES)
        ASSERTMSG((1u << s->m_texArrayRange) - 1 == texArrayBits, "(1u << m_texArrayRange) - 1 == texArrayBits");
}

// Walks the records pass by pass. Stage records only set the exemption latch; the terminator,
// whose colorOp is the pass's blend, then decides. GR_SHADER_MIXED_BLEND is set only together with
// GR_SHADER_TRANSLUCENT.
void DerivePassFlags(CIGrPassShader* s) {
    DeriveRecordFlags(s, s->m_records);
    bool     anyOpaqueTerminator = false, translucent = false, mixed = false;
    bool     latch = false, walking = true;
    uint32_t firstBlend = NONE_WORD;
    for (const DdiStage& r : s->m_records) {
        if (r.alphaOp != TERMINATOR_ALPHA) {
            // The last stage of the pass with a non-empty alpha operation decides; an exemption on
            // an earlier one is overwritten.
            if (r.alphaOp != GR_TEXOP_EMPTY)
                latch = r.flags & TEXFLAG_NO_TRANSLUCENCY;
            continue;
        }
        const uint32_t blend = r.colorOp;
        if (blend == 0)
            anyOpaqueTerminator = true;
        if (firstBlend == NONE_WORD)
            firstBlend = blend;
        else if (blend != firstBlend)
            mixed = true;
        if (blend != 3 && blend != 13)
            mixed = true;
        // A pass with blend 0 anywhere makes the material opaque: it takes back what earlier
        // passes set and ends the walk. Blends 3, 0 end as opaque, and so do 0, 3. Without a 0,
        // one pass with a blend outside the listed ones and without the latch is enough for
        // translucent.
        if (walking) {
            if (blend == 0) {
                translucent = false;
                walking     = false;
            } else if (blend != 1 && blend != 2 && blend != 16 && blend != 17 && blend != 18 && !latch) {
                translucent = true;
            }
        }
        // The exemption holds for one pass only, so it must not reach the next terminator.
        latch = false;
    }
    if (!anyOpaqueTerminator)
        s->m_flags |= SHADER_FIRST_NOT_LOAD;
    if (translucent) {
        s->m_flags |= GR_SHADER_TRANSLUCENT;
        if (mixed)
            s->m_flags |= GR_SHADER_MIXED_BLEND;
    }
}

// Turns 17 to 22 into 1, 2, 4, 5, 7 and 8 and leaves other values alone; 20 indexes entry 3 and
// gives 5. The range test must come before the table is read.
uint32_t MapBufferOp(uint32_t op) {
    static const uint8_t s_map[6] = {1, 2, 4, 5, 7, 8};
    return op >= 17 && op <= 22 ? s_map[op - 17] : op;
}

// Picks the sort order a material is drawn with. For the default order the material flags
// 0x100000, 0x200000 and 0x400000 come first, in that order, even for a translucent material. An
// explicit order that does not suit the shader is logged and replaced, so creation goes on: opaque
// with 7 gives 2, translucent with 2 gives 11.
uint32_t ChooseSortOrder(uint32_t sortOrder, uint32_t materialFlags, bool translucent) {
    if (sortOrder == GR_SORT_DEFAULT) {
        if (materialFlags & 0x100000)
            return 12;
        if (materialFlags & 0x200000)
            return 13;
        if (materialFlags & 0x400000)
            return 14;
        return translucent ? 11 : 2;
    }
    if (translucent && sortOrder <= 3) {
        LogMsg(LOG_ERROR, "Sort order %u not valid for translucent material", sortOrder);
        return 11;
    }
    // Orders 12 to 14 are open to both kinds: the test above leaves them to translucent materials,
    // and this one to opaque ones.
    const bool opaqueOrder = sortOrder <= 3 || (sortOrder >= 12 && sortOrder <= 14);
    if (!translucent && !opaqueOrder) {
        LogMsg(LOG_ERROR, "Sort order %u not valid for opaque material", sortOrder);
        return 2;
    }
    return sortOrder;
}

// Compares set and shader by address, which is enough because both were shared by content before.
// On a match the new material is deleted, its destructor returns its references, and the older one
// is handed out, possibly already resolved. The key uses m_keyShader and m_keySort, since Resolve
// changes the shader and order in use.
CIGrMaterial* ShareMaterial(CIGrMaterial* material) {
    MaterialModule&       m = Module();
    std::vector<uint32_t> key;
    key.push_back(material->m_textureSet->m_id);
    key.push_back(material->m_keyShader->m_id);
    key.push_back(material->m_flags);
    key.push_back(material->m_keySort);
    key.insert(key.end(), material->m_transformIds.begin(), material->m_transformIds.end());
    material->m_hash    = HashWords(key);
    CIGrMaterial* found = m.materials.Find(material->m_hash, [material](const CIGrMaterial* other) {
        return other->m_textureSet == material->m_textureSet && other->m_keyShader == material->m_keyShader &&
               other->m_flags == material->m_flags && other->m_keySort == material->m_keySort &&
               other->m_transformIds == material->m_transformIds;
    });
    if (found) {
        delete material;
        return found;
    }
    material->m_shared = true;
    m.materials.Add(material->m_hash, material);
    return material;
}

// A material over a shared texture set and shader (references handed over).
CIGrMaterial* MakeMaterial(CIGrTextureSet* set, CIGrShader* shader, uint32_t flags, uint32_t sortOrder,
                           bool binary, std::vector<uint32_t> transformIds) {
    auto* material = new CIGrMaterial;
    ++Module().counts.materials;
    HandleObjectAddRef(set);
    // Two references, one for m_shader and one for m_keyShader. Resolve may release the first,
    // while the second must last as long as the material stands in the table under that key.
    HandleObjectAddRef(shader);
    HandleObjectAddRef(shader);
    material->m_textureSet   = set;
    material->m_shader       = shader;
    material->m_keyShader    = shader;
    material->m_keySort      = sortOrder;
    material->m_transformIds = std::move(transformIds);
    // Must stay ahead of ShareMaterial, since m_flags is part of the key.
    if (!(shader->m_flags & GR_SHADER_MIXED_BLEND))
        flags &= ~MATERIAL_MIXED_BLEND_ONLY;
    material->m_flags = flags;
    material->m_resolved  = !binary;
    material->m_sortOrder = ChooseSortOrder(sortOrder, flags, shader->m_flags & GR_SHADER_TRANSLUCENT);
    return ShareMaterial(material);
}

HGrMaterial MaterialHandle(CIGrMaterial* material) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    return reinterpret_cast<HGrMaterial>(HandleCreate(material, "HGrMaterial", GR_MATERIAL_KEY, nullptr, nullptr));
}

// Turns the handles into texture objects without taking references; ShareTextureSet takes them.
// Each handle must name a texture.
std::vector<CIGrTexture*> Owners(uint32_t count, const HGrTexture textures[]) {
    std::vector<CIGrTexture*> owners(count);
    for (uint32_t i = 0; i < count; ++i) {
        owners[i] = IGrTextureFromHandle(textures[i]);
        ASSERTMSG(owners[i], "tex");
    }
    return owners;
}

// ---- Material files ---------------------------------------------------------------------

void SetFrameStep() {
    MaterialModule& m = Module();
    // The end-of-frame step is wanted only once materials are read from files, so the first of
    // them registers it, and the flag keeps it to one registration.
    if (!m.frameStepSet) {
        GrDeviceSetFrameStep(GR_FRAME_STEP_MATERIALS, IGrMaterialEndFrame);
        m.frameStepSet = true;
    }
}

void ReadLevels(CIGrMaterialData* data) {
    GrMatRecord record;
    // Without a usable record the levels stay as they are, at NONE_WORD.
    if (GrMatFileReadRecord(data->m_bytes.data(), uint32_t(data->m_bytes.size()), &record))
        std::memcpy(data->m_levels, record.levels, sizeof(record.levels));
}

// One step of a file read: 0 when the file does not exist, else 1.
uint32_t LoadStep(CIGrMaterialData* data, bool wait) {
    // Covers data from memory, finished reads and failed ones: the request is dropped after one
    // attempt, so a missing file is not looked for again by later materials over the same data.
    if (!data->m_requested)
        return 1;
    char16_t display[FILE_DISPLAY_CHARS];
    FileNameForDisplay(data->m_name.c_str(), display);
    if (!data->m_file) {
        // An archived file is opened only when there is a default archive. Without one the attempt
        // ends with no message and result 1, and the bytes stay empty; only a name that is not in
        // the archive is reported as not found.
        const bool archived = FileNameToId(data->m_name.c_str()) != 0;
        if (!archived || FileArchiveHasDefault())
            data->m_file = FileOpen(data->m_name.c_str(), FILE_OPEN_READ, nullptr);
        if (!data->m_file) {
            LeavePending(data);
            data->m_requested = false;
            if (archived)
                return 1;
            LogMsgW(LOG_ERROR, u"Material '%s' file not found", display);
            return 0;
        }
        // Listed from here on so that the end-of-frame step goes on with the read. Leaving first
        // keeps the data from being listed twice.
        LeavePending(data);
        Module().pending.push_back(data);
        data->m_pending = true;
    }
    // With wait set the test is skipped and the file is locked at once, ready or not. Without it
    // an unfinished read is left for a later step.
    if (!wait && !FileIsReady(data->m_file))
        return 1;
    uint32_t    bytes  = 0;
    const void* locked = FileLock(data->m_file, &bytes);
    const auto* begin  = static_cast<const uint8_t*>(locked);
    if (const char* reason = GrMatFileCheckHeader(begin, bytes)) {
        LogMsg(LOG_ERROR, "Failed to load material from '%S': %s", display, reason);
    } else {
        // The bytes are copied because the locked memory is given up just below. A refused header
        // leaves m_bytes empty, and Resolve then finds nothing usable in them.
        data->m_bytes.assign(begin, begin + bytes);
        ReadLevels(data);
    }
    FileUnlock(data->m_file, locked);
    HandleClose(HandleRecOf(data->m_file));
    data->m_file      = nullptr;
    data->m_requested = false;
    LeavePending(data);
    return 1;
}

CIGrBinaryShader* NewBinaryShader(CIGrMaterialData* data, uint32_t flags, uint32_t kindMask,
                                  const std::vector<uint32_t>& transformIds, uint32_t textureCount) {
    auto* shader = new CIGrBinaryShader;
    ++Module().counts.shaders;
    HandleObjectAddRef(data);
    shader->m_kind           = SHADER_BINARY;
    shader->m_data           = data;
    shader->m_flags          = flags;
    shader->m_texKindMask    = kindMask;
    shader->m_transformIds   = transformIds;
    shader->m_textureCount   = textureCount;
    // The data object by address: it is itself shared by content or name.
    uintptr_t address = reinterpret_cast<uintptr_t>(data);
    // The texture count and transform ids belong to the key because GetPass uses them: the same
    // file with other transform ids gives other stage records and must not share a shader.
    shader->m_key     = {uint32_t(address), uint32_t(uint64_t(address) >> 32), textureCount};
    shader->m_key.insert(shader->m_key.end(), transformIds.begin(), transformIds.end());
    return shader;
}

// Checks the file's record against what the material was given; the first
// accessor of a material-file material makes it.
void Resolve(CIGrMaterial* material) {
    if (material->m_resolved)
        return;
    // Set before the checks, so they run once whatever the outcome. A material found invalid stays
    // invalid and is not logged again on each use.
    material->m_resolved      = true;
    auto*              shader = static_cast<CIGrBinaryShader*>(material->m_shader);
    CIGrMaterialData*  data   = shader->m_data;
    // Waits for the file if it is still being read. Everything below works on the finished bytes.
    if (!LoadStep(data, true))
        data->m_bytes.clear();
    const uint8_t* bytes = data->m_bytes.data();
    const uint32_t size  = uint32_t(data->m_bytes.size());
    // Bytes from memory were never checked as a file's are on reading.
    if (const char* reason = GrMatFileCheckHeader(bytes, size)) {
        LogMsgLocated(LOG_DEBUG, __FILE__, __LINE__, "Material data refused: %s.", reason);
        material->m_valid = false;
        return;
    }
    GrMatRecord record;
    if (!GrMatFileReadRecord(bytes, size, &record)) {
        LogMsgLocated(LOG_DEBUG, __FILE__, __LINE__, "Material has no material record.");
        material->m_valid = false;
        return;
    }
    if (record.texArrayRange > AMAT_MAX_RANGE) {
        LogMsgLocated(LOG_DEBUG, __FILE__, __LINE__, "Material texArrayRange %u invalid.", record.texArrayRange);
        material->m_valid = false;
        return;
    }
    if (record.texTransformRange > AMAT_MAX_RANGE) {
        LogMsgLocated(LOG_DEBUG, __FILE__, __LINE__, "Material texTransformRange %u invalid.",
                      record.texTransformRange);
        material->m_valid = false;
        return;
    }
    const uint32_t given = uint32_t(material->m_textureSet->m_texture.size());
    // Any difference is logged, but only too few textures make the material invalid. With 2 in the
    // record, 3 given are accepted and 1 is not. The transform ids below follow the same rule.
    if (record.textureCount != given) {
        LogMsgLocated(LOG_DEBUG, __FILE__, __LINE__, "Material expected %u textures but got %u.",
                      record.textureCount, given);
        if (given < record.textureCount) {
            material->m_valid = false;
            return;
        }
    }
    const uint32_t cubeMask = material->m_textureSet->m_cubeMask;
    // A mismatch in texture types is reported and the material stays valid.
    if (record.textureTypes != cubeMask) {
        if (!data->m_name.empty()) {
            char16_t display[FILE_DISPLAY_CHARS];
            FileNameForDisplay(data->m_name.c_str(), display);
            LogMsg(LOG_ERROR, "Material '%S' texture types 0x%x don't match collage 0x%x!", display,
                   record.textureTypes, cubeMask);
        } else {
            LogMsg(LOG_ERROR, "Embedded material texture types 0x%x don't match collage 0x%x!",
                   record.textureTypes, cubeMask);
        }
    }
    const uint32_t transforms = uint32_t(shader->m_transformIds.size());
    if (record.texTransformRange != transforms) {
        char16_t display[FILE_DISPLAY_CHARS] = u"";
        if (!data->m_name.empty())
            FileNameForDisplay(data->m_name.c_str(), display);
        LogMsgLocated(LOG_DEBUG, __FILE__, __LINE__, "Material %S expected %u texture transform indices but got %u.",
                      display, record.texTransformRange, transforms);
        if (transforms < record.texTransformRange) {
            material->m_valid = false;
            return;
        }
    }
    // The layers come from the file too: each index must name something given.
    std::vector<GrMatLayer> layers;
    const char*             reason = nullptr;
    // Only broken layers refuse the material; having none is allowed. The indices are checked
    // against what was given, not against the record, so an accepted layer can reach the surplus
    // textures as well.
    if (GrMatFileReadLayers(bytes, size, given, transforms, &layers, &reason) == GR_MAT_LAYERS_INVALID) {
        LogMsgLocated(LOG_DEBUG, __FILE__, __LINE__, "Material layers invalid: %s.", reason);
        material->m_valid = false;
        return;
    }
    material->m_sortOrder = GrMatFileSortOrder(record.sortClass);
    // The final flags are known only now, as part of them comes from the file. The shader made by
    // CreateBinary had the caller's part alone.
    const uint32_t flags  = GrMaterialFlagsToBinaryFlags(material->m_flags) | GrMatFileFlagsToShaderFlags(record.fileFlags);
    if (flags != shader->m_flags) {
        // The shader in use may belong to other materials that are not resolved yet, so it is not
        // changed in place; one with the full flags is found or made. m_keyShader stays as it was,
        // so a later request with the same arguments still finds this material.
        CIGrShader* replacement = ShareShader(NewBinaryShader(data, flags, shader->m_texKindMask,
                                                              shader->m_transformIds, shader->m_textureCount));
        // The new reference comes before the old one is released, so the material is never without
        // a shader it holds.
        HandleObjectAddRef(replacement);
        HandleObjectReleaseRef(material->m_shader);
        material->m_shader = replacement;
    }
    // Writing to a shared shader is sound here: equal binary shaders have the same data object,
    // and so the same record and the same two ranges. Materials refused above do not get this far.
    material->m_shader->m_texArrayRange     = record.texArrayRange;
    material->m_shader->m_texTransformRange = record.texTransformRange;
}

CIGrMaterial* CreateBinary(CIGrMaterialData* data, uint32_t textureCount, const HGrTexture textures[],
                           uint32_t transformCount, const uint32_t transforms[], uint32_t flags) {
    // The refused bits include the three in MATERIAL_SORT_FLAGS, so a material-file material
    // cannot ask for sort orders 12 to 14 through its flags.
    ASSERTMSG(!(flags & AMAT_INVALID_MATERIAL_FLAGS), "!(materialFlags & invalidFlags)");
    std::vector<CIGrTexture*> owners = Owners(textureCount, textures);
    std::vector<uint32_t>     ids(transforms, transforms + transformCount);
    CIGrTextureSet*           set    = ShareTextureSet(owners.data(), textureCount);
    CIGrShader*               shader = ShareShader(NewBinaryShader(
        data, GrMaterialFlagsToBinaryFlags(flags & 0xFFFFFF), TextureKindMask(owners.data(), textureCount), ids,
        textureCount));
    // Returned unresolved and with a provisional sort order, unless an equal material already
    // existed.
    return MakeMaterial(set, shader, flags, GR_SORT_DEFAULT, true, ids);
}

CIGrMaterial* Resolved(CIGrMaterial* material) {
    Resolve(material);
    return material;
}

}  // namespace

// ---- Flags ------------------------------------------------------------------------------

uint32_t GrMaterialFlagsToShaderFlags(uint32_t flags, uint32_t sortOrder) {
    uint32_t s = 0;
    if (flags & 0x1)
        s |= 0x2;
    // Exactly one of 0x10, 0x8 and 0x4 is set. Disabled culling wins over 0x200000, and no flags
    // at all give 0x4.
    if (flags & GR_MATERIAL_DISABLE_CULLING)
        s |= 0x10;
    else if (flags & 0x200000)
        s |= 0x8;
    else
        s |= 0x4;
    if (flags & 0x8)
        s |= 0x20;
    if (flags & 0x10)
        s |= 0x40;
    if (flags & 0x20)
        s |= 0x80;
    if (flags & 0x40)
        s |= 0x100;
    if (flags & 0x400)
        s |= 0x800;
    if (sortOrder == 1)
        s |= 0x2000;
    if (flags & 0x8000)
        s |= 0x8000;
    // Dropped when one of the special sort flags is present: 0x10000 alone gives 0x10004, while
    // 0x210000 gives 0x1000008.
    if ((flags & 0x10000) && !(flags & MATERIAL_SORT_FLAGS))
        s |= 0x10000;
    if (flags & 0x800000)
        s |= 0x20000;
    if (flags & 0x1000000)
        s |= 0x80000;
    // At most one of the three, tested in the same order as in ChooseSortOrder, so the shader bit
    // and the default sort order agree.
    if (flags & 0x100000)
        s |= 0x800000;
    else if (flags & 0x200000)
        s |= 0x1000000;
    else if (flags & 0x400000)
        s |= 0x2000000;
    if (flags & (0x400 | 0x8000))
        s |= 0x20000000;
    if (flags & 0x2000000)
        s |= 0x80000000;
    return s;
}

// The caller's share of a binary shader's flags. It maps fewer bits than the function above,
// because Resolve adds the rest from the file's record.
uint32_t GrMaterialFlagsToBinaryFlags(uint32_t flags) {
    uint32_t s = 0;
    if (flags & 0x80)
        s |= 0x10;
    if (flags & 0x1)
        s |= 0x2;
    if (flags & 0x40)
        s |= 0x100;
    if (flags & 0x20)
        s |= 0x80;
    if (flags & 0x4000)
        s |= 0x1000;
    return s;
}

// ---- Creators ---------------------------------------------------------------------------

CIGrMaterial* IGrMaterialCreate(uint32_t layerCount, CIGrTexture* const textures[], const uint32_t texOp[],
                                const uint32_t texFlags[], const int32_t texArray[],
                                const int32_t texTransform[], uint32_t flags, uint32_t sortOrder) {
    CIGrTextureSet* set    = ShareTextureSet(textures, layerCount);
    auto*           shader = new CIGrLayerShader;
    ++Module().counts.shaders;
    shader->m_kind        = SHADER_LAYERS;
    shader->m_texKindMask = TextureKindMask(textures, layerCount);
    LayerParams& l        = shader->m_layers;
    for (uint32_t i = 0; i < layerCount; ++i) {
        uint32_t f         = texFlags ? texFlags[i] : 0;
        int32_t  a         = texArray ? texArray[i] : 0;
        int32_t  transform = texTransform ? texTransform[i] : NONE_INDEX;
        // Works on copies, so the caller's arrays stay untouched. The missing arrays stand for
        // flags 0, coordinate set 0 and no transform.
        NormaliseLayer(texOp[i], &f, a, &transform);
        l.op.push_back(texOp[i]);
        l.flags.push_back(f);
        l.texArray.push_back(a);
        l.transform.push_back(transform);
        l.texture.push_back(i);
    }
    // Four words per layer, taken after normalising. The texture index is left out because it is
    // always the layer's own number here, so the shader can serve materials with other textures.
    for (uint32_t i = 0; i < layerCount; ++i)
        shader->m_key.insert(shader->m_key.end(),
                             {l.op[i], l.flags[i], uint32_t(l.texArray[i]), uint32_t(l.transform[i])});
    // The identity bits come from the caller. The derived bits are added afterwards and follow
    // from the key, so ShareShader need not compare them.
    shader->m_flags = GrMaterialFlagsToShaderFlags(flags, sortOrder) & GR_SHADER_IDENTITY_MASK;
    DeriveLayerFlags(shader);
    CIGrShader*   shared   = ShareShader(shader);
    CIGrMaterial* material = MakeMaterial(set, shared, flags, sortOrder, false, {});
    // Unlike the handle creators, this one returns the material with a reference, which the caller
    // gives back through IGrMaterialRelease.
    HandleObjectAddRef(material);
    return material;
}

void IGrMaterialAddRef(CIGrMaterial* material) {
    HandleObjectAddRef(material);
}

void IGrMaterialRelease(CIGrMaterial* material) {
    HandleObjectReleaseRef(material);
}

// The rules for one layer's flags: an argument operation needs a colour or alpha argument and the
// reverse, each argument is a single bit, and GR_TEXFLAG_DXTL excludes an argument operation.
static void CheckLayerFlags(uint32_t f) {
    ASSERTMSG(!(f & GR_TEXFLAG_TEXTURE_IDENTITY) || (f & GR_TEXFLAG_OP_ARG_MASK),
              "!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK)");
    ASSERTMSG(!(f & GR_TEXFLAG_OP_ARG_MASK) || (f & GR_TEXFLAG_ARG_COLOR_MASK) || (f & GR_TEXFLAG_ARG_ALPHA_MASK),
              "!(flags & GR_TEXFLAG_OP_ARG_MASK) || (flags & GR_TEXFLAG_ARG_COLOR_MASK) || (flags & "
              "GR_TEXFLAG_ARG_ALPHA_MASK)");
    ASSERTMSG(!(f & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) || (f & GR_TEXFLAG_OP_ARG_MASK),
              "!(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) || (flags & "
              "GR_TEXFLAG_OP_ARG_MASK)");
    const uint32_t color = f & GR_TEXFLAG_ARG_COLOR_MASK, alpha = f & GR_TEXFLAG_ARG_ALPHA_MASK;
    // A value equal to its own lowest set bit has one bit: 4 passes, while 6 & -6 is 2, so 6
    // fails.
    ASSERTMSG(!color || color == (color & (0u - color)),
              "!(flags & GR_TEXFLAG_ARG_COLOR_MASK) || ((flags & GR_TEXFLAG_ARG_COLOR_MASK) == "
              "MathLowBitValue(flags & GR_TEXFLAG_ARG_COLOR_MASK))");
    ASSERTMSG(!alpha || alpha == (alpha & (0u - alpha)),
              "!(flags & GR_TEXFLAG_ARG_ALPHA_MASK) || ((flags & GR_TEXFLAG_ARG_ALPHA_MASK) == "
              "MathLowBitValue(flags & GR_TEXFLAG_ARG_ALPHA_MASK))");
    ASSERTMSG(!(f & GR_TEXFLAG_DXTL) || !(f & GR_TEXFLAG_OP_ARG_MASK),
              "!(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK)");
}

// The rules of CheckLayerFlags as a question, for a caller that wants an answer instead of an
// assertion; a change to one needs the same change in the other. The rule across layers in
// GrMaterialCreate is not covered.
bool GrMaterialLayerFlagsAreValid(uint32_t f) {
    const uint32_t op = f & GR_TEXFLAG_OP_ARG_MASK;
    const uint32_t color = f & GR_TEXFLAG_ARG_COLOR_MASK, alpha = f & GR_TEXFLAG_ARG_ALPHA_MASK;
    return (!(f & GR_TEXFLAG_TEXTURE_IDENTITY) || op) && (!op || color || alpha) && (!(color || alpha) || op) &&
           color == (color & (0u - color)) && alpha == (alpha & (0u - alpha)) && !((f & GR_TEXFLAG_DXTL) && op);
}

HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture textures[], const uint32_t texOp[],
                             const uint32_t texFlags[], const int32_t texArray[],
                             const int32_t texTransform[], uint32_t flags, uint32_t sortOrder) {
    ASSERT(layerCount);
    ASSERTMSG(textures, "texture");
    ASSERT(texOp);
    ASSERT(sortOrder < GR_SORTS);
    // A load hides every layer below it.
    uint32_t first = 0;
    // Runs from the top layer down and stops at the first load. With four layers and a load in
    // layer 2, first is 2 and two layers remain; those below are not looked at, not even their
    // texture handles. The loop ends at 1, so a single layer skips it, and layerCount 0 must be
    // ruled out before because layerCount - 1 would wrap.
    for (uint32_t layer = layerCount - 1; layer >= 1; --layer) {
        ASSERTMSG(texOp[layer] < GR_TEXOP_FIRST_EFFECT, "texOp[layer] < GR_TEXOP_FIRST_EFFECT");
        if (texOp[layer] == GR_TEXOP_LOAD) {
            first = layer;
            break;
        }
    }
    // The loop does not reach layer 0, so the lowest layer in use is checked here.
    ASSERTMSG(texOp[first] < GR_TEXOP_FIRST_EFFECT, "texOp[layer] < GR_TEXOP_FIRST_EFFECT");
    const uint32_t count    = layerCount - first;
    bool           anyDxtl  = false, anyConstant = false;
    if (texFlags)
        for (uint32_t i = first; i < layerCount; ++i) {
            CheckLayerFlags(texFlags[i]);
            anyDxtl |= (texFlags[i] & GR_TEXFLAG_DXTL) != 0;
            anyConstant |= (texFlags[i] & TEXFLAG_CONSTANT) != 0;
        }
    // The rule holds across the layers of the material, not only within one, so the flags are
    // gathered first. Hidden layers do not count.
    ASSERTMSG(!anyDxtl || !anyConstant, "!anyDxtl || !anyConstant");
    std::vector<CIGrTexture*> owners = Owners(count, textures + first);
    CIGrMaterial* material = IGrMaterialCreate(count, owners.data(), texOp + first, texFlags ? texFlags + first : nullptr,
                                               texArray ? texArray + first : nullptr,
                                               texTransform ? texTransform + first : nullptr, flags, sortOrder);
    HGrMaterial handle = MaterialHandle(material);
    // Given back only after the handle exists; before that, this reference may be the only one
    // that keeps a new material alive.
    HandleObjectReleaseRef(material);
    return handle;
}

HGrMaterial GrMaterialCreatePasses(uint32_t passCount, const uint32_t bufferOp[], const uint32_t stageCount[],
                                   uint32_t stageTotalCount, const HGrTexture texture[],
                                   const uint32_t argMask[], const uint32_t texColorOp[],
                                   const uint32_t texAlphaOp[], const uint32_t texFlags[],
                                   const int32_t texArray[], const int32_t texTransform[], uint32_t flags,
                                   uint32_t sortOrder) {
    ASSERT(passCount);
    ASSERT(bufferOp);
    ASSERT(stageCount);
    ASSERT(stageTotalCount);
    ASSERT(texture);
    ASSERT(texColorOp);
    ASSERT(texAlphaOp);
    ASSERT(sortOrder < GR_SORTS);
    std::vector<CIGrTexture*> owners;
    auto*                     shader = new CIGrPassShader;
    ++Module().counts.shaders;
    shader->m_kind = SHADER_PASSES;
    // stage runs on through all passes, because the per-stage arrays are flat, while collected
    // starts again for each pass.
    uint32_t stage = 0;
    for (uint32_t pass = 0; pass < passCount; ++pass) {
        uint32_t collected = 0;
        for (uint32_t j = 0; j < stageCount[pass]; ++j, ++stage) {
            ASSERTMSG(stage < stageTotalCount, "stage < stageTotalCount");
            ASSERTMSG(texColorOp[stage] < GR_TEXOPS, "texColorOp[stage] < GR_TEXOPS");
            ASSERTMSG(texAlphaOp[stage] < GR_TEXOPS, "texAlphaOp[stage] < GR_TEXOPS");
            DdiStage s{};
            const uint32_t tf = texFlags ? texFlags[stage] : 0;
            s.argSelect = argMask ? argMask[stage] : 0;
            s.colorOp   = texColorOp[stage];
            s.alphaOp   = texAlphaOp[stage];
            // Kept bits of earlier stages flow into this one. If stage 0 has 0x80000, then stage 1
            // and the terminator of that pass have it too, and the next pass does not.
            s.flags     = tf | collected;
            if (texture[stage]) {
                CIGrTexture* owner = IGrTextureFromHandle(texture[stage]);
                ASSERTMSG(owner, "tex");
                // Stages without a texture take no place in the set, so the layer field counts
                // textures, not stages. Stages with texture, none, texture get layers 0, NONE_WORD
                // and 1.
                s.layer = uint32_t(owners.size());
                owners.push_back(owner);
            } else {
                s.layer = NONE_WORD;
            }
            const int32_t a = texArray ? texArray[stage] : 0;
            s.texture       = uint32_t(a);
            s.texTransform  = (texTransform && (tf & GR_TEXFLAG_TRANSFORM)) ? uint32_t(texTransform[stage]) : NONE_WORD;
            s.reserved[0] = s.reserved[1] = NONE_WORD;
            if (a < 0)
                s.flags |= TEXFLAG_NO_COORDS;
            else
                s.flags &= ~TEXFLAG_HAS_COORDS;
            if (s.colorOp == 23 || s.alphaOp == 23)
                s.flags |= TEXFLAG_OP_23;
            collected |= s.flags & TEXFLAG_PASS_KEEP;
            shader->m_records.push_back(s);
        }
        // The terminator carries the pass's blend in colorOp and the collected flags. It is
        // counted in m_passCount, and DerivePassFlags reads the pass's blend from it.
        shader->m_records.push_back(DdiStage{INT_MAX_U, MapBufferOp(bufferOp[pass]), TERMINATOR_ALPHA, collected,
                                             NONE_WORD, INT_MAX_U, INT_MAX_U, {NONE_WORD, NONE_WORD}});
        shader->m_passCount.push_back(stageCount[pass] + 1);
    }
    shader->m_texKindMask = TextureKindMask(owners.data(), uint32_t(owners.size()));
    for (const DdiStage& s : shader->m_records)
        PutStage(&shader->m_key, s);
    // The flags from the caller must be in place before DerivePassFlags, which only adds bits to
    // them.
    shader->m_flags = GrMaterialFlagsToShaderFlags(flags, sortOrder) & GR_SHADER_IDENTITY_MASK;
    DerivePassFlags(shader);
    CIGrTextureSet* set      = ShareTextureSet(owners.data(), uint32_t(owners.size()));
    CIGrShader*     shared   = ShareShader(shader);
    return MaterialHandle(MakeMaterial(set, shared, flags, sortOrder, false, {}));
}

HGrMaterial GrMaterialCreateProgram(uint32_t passCount, const HGrMaterialProgram pixelProgram[],
                                    const HGrMaterialProgram vertexProgram[], const uint32_t textureCount[],
                                    const HGrTexture texture[], const uint32_t texFlags[],
                                    const int32_t texArray[], const int32_t texTransform[],
                                    const uint32_t frameBlend[], uint32_t flags, uint32_t sortOrder) {
    ASSERT(passCount);
    ASSERT(pixelProgram);
    ASSERT(textureCount);
    ASSERT(frameBlend);
    ASSERT(sortOrder < GR_SORTS);
    std::vector<CIGrTexture*> owners;
    auto*                     shader = new CIGrPassShader;
    ++Module().counts.shaders;
    shader->m_kind  = SHADER_PROGRAMS;
    bool anyVertex  = false;
    uint32_t index  = 0;
    for (uint32_t pass = 0; pass < passCount; ++pass) {
        // The pixel program is required for each pass, the vertex program is optional, and each
        // handle must name a program of the matching kind.
        auto* pixel = static_cast<CIGrProgram*>(
            GrIdDerefHandle(HandleRecOf(pixelProgram[pass]), GR_MATERIAL_PROGRAM_KEY, DDI_ID_PIXEL_PROGRAM));
        CIGrProgram* vertex = nullptr;
        if (vertexProgram && vertexProgram[pass])
            vertex = static_cast<CIGrProgram*>(
                GrIdDerefHandle(HandleRecOf(vertexProgram[pass]), GR_MATERIAL_PROGRAM_KEY, DDI_ID_VERTEX_PROGRAM));
        for (uint32_t j = 0; j < textureCount[pass]; ++j, ++index) {
            ASSERTMSG(texture, "texture");
            CIGrTexture* owner = IGrTextureFromHandle(texture[index]);
            ASSERTMSG(owner, "tex");
            owners.push_back(owner);
            const uint32_t tf = texFlags ? texFlags[index] : 0;
            const int32_t  a  = texArray ? texArray[index] : 0;
            // Mask 3 is texture colour and alpha (0x1 | 0x2). index serves as the layer as well,
            // because each stage here has a texture and adds one owner.
            DdiStage       s{3, GR_TEXOP_LOAD, GR_TEXOP_EMPTY, tf, index, uint32_t(a),
                       (texTransform && (tf & GR_TEXFLAG_TRANSFORM)) ? uint32_t(texTransform[index]) : NONE_WORD,
                       {NONE_WORD, NONE_WORD}};
            if (a < 0)
                s.flags |= TEXFLAG_NO_COORDS;
            shader->m_records.push_back(s);
        }
        ASSERTMSG(frameBlend[pass] < GR_TEXOPS, "stage->colorOp < GR_TEXOPS");
        HandleObjectAddRef(pixel);
        // Held only to keep the programs alive for the ids in the terminators. A pass without a
        // vertex program adds one entry instead of two, so the position in this list does not tell
        // the pass.
        shader->m_programs.push_back(pixel);
        if (vertex) {
            HandleObjectAddRef(vertex);
            shader->m_programs.push_back(vertex);
            anyVertex = true;
        }
        // The program ids go into the reserved words and through PutStage into the key, so the
        // same stages with other programs make another shader.
        shader->m_records.push_back(DdiStage{INT_MAX_U, frameBlend[pass], TERMINATOR_ALPHA, 0, NONE_WORD, INT_MAX_U,
                                             INT_MAX_U, {pixel->m_id, vertex ? vertex->m_id : NONE_WORD}});
        shader->m_passCount.push_back(textureCount[pass] + 1);
    }
    shader->m_texKindMask = TextureKindMask(owners.data(), uint32_t(owners.size()));
    for (const DdiStage& s : shader->m_records)
        PutStage(&shader->m_key, s);
    shader->m_flags = (GrMaterialFlagsToShaderFlags(flags, sortOrder) & GR_SHADER_IDENTITY_MASK) | SHADER_PROGRAM;
    if (anyVertex)
        shader->m_flags |= SHADER_VERTEX_PROGRAM;
    DeriveRecordFlags(shader, shader->m_records);
    // The first pass alone decides about translucency; the others only about mixed blends. Blends
    // 3 and 13 together are not mixed here, whereas DerivePassFlags counts different blends as
    // mixed.
    const uint32_t firstBlend = frameBlend[0];
    if (firstBlend > 2) {
        shader->m_flags |= GR_SHADER_TRANSLUCENT;
        for (uint32_t pass = 0; pass < passCount; ++pass)
            if (frameBlend[pass] != 3 && frameBlend[pass] != 13)
                shader->m_flags |= GR_SHADER_MIXED_BLEND;
    }
    CIGrTextureSet* set    = ShareTextureSet(owners.data(), uint32_t(owners.size()));
    CIGrShader*     shared = ShareShader(shader);
    return MaterialHandle(MakeMaterial(set, shared, flags, sortOrder, false, {}));
}

HGrMaterialProgram GrMaterialProgramCreate(uint32_t kind, uint32_t size, const void* data, uint32_t constantCount,
                                           const char* const constants[]) {
    ASSERT(size);
    ASSERT(data);
    ASSERTMSG(!constantCount || constants, "!constantCount || constants");
    MaterialModule& m       = Module();
    auto*           program = new CIGrProgram;
    ++m.counts.programs;
    program->m_kind  = kind ? 1 : 0;
    program->m_bytes = size;
    // Rounded up to whole words, with the spare bytes zero from resize, so that hash and
    // comparison see defined values. Ten bytes take three words with two zero bytes; m_bytes tells
    // them from twelve bytes that end in zeros.
    program->m_code.resize((size + 3) / 4);
    std::memcpy(program->m_code.data(), data, size);
    for (uint32_t i = 0; i < constantCount; ++i)
        program->m_constants.push_back(constants[i] ? constants[i] : "");
    // A second loop on purpose: adding to m_constants can move the strings, and pointers taken
    // along the way would then be stale.
    for (const std::string& name : program->m_constants)
        program->m_constantNames.push_back(name.c_str());
    std::vector<uint32_t> key = program->m_code;
    key.push_back(program->m_kind);
    program->m_hash     = HashWords(key);
    CIGrProgram* found  = m.programs.Find(program->m_hash, [program](const CIGrProgram* other) {
        return other->m_kind == program->m_kind && other->m_bytes == program->m_bytes &&
               other->m_code == program->m_code && other->m_constants == program->m_constants;
    });
    // The new program was not registered or added, so deleting it only lowers the count. The
    // caller gets a further handle to the older program.
    if (found) {
        delete program;
        program = found;
    } else {
        program->Register(program->m_kind ? DDI_ID_VERTEX_PROGRAM : DDI_ID_PIXEL_PROGRAM);
        program->m_shared = true;
        m.programs.Add(program->m_hash, program);
    }
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    return reinterpret_cast<HGrMaterialProgram>(
        HandleCreate(program, "HGrMaterialProgram", GR_MATERIAL_PROGRAM_KEY, nullptr, nullptr));
}

HGrMaterial GrMaterialCreateFromData(uint32_t bytes, const void* data, uint32_t textureCount,
                                     const HGrTexture textures[], uint32_t texTransformCount,
                                     const uint32_t texTransform[], uint32_t flags) {
    ASSERTMSG(bytes && data, "bytes && data");
    ASSERTMSG(!textureCount || textures, "!textureCount || texture");
    ASSERTMSG(!texTransformCount || texTransform, "!texTransformCount || texTransform");
    MaterialModule&   m     = Module();
    const auto*       begin = static_cast<const uint8_t*>(data);
    const uint32_t    hash  = HashComputeBytes(data, bytes);
    // The bytes themselves are compared, so equal content from different addresses shares one data
    // object, and with it one shader key. The caller's memory is copied and not needed afterwards.
    CIGrMaterialData* found = m.dataByContent.Find(hash, [begin, bytes](const CIGrMaterialData* other) {
        return other->m_bytes.size() == bytes && !std::memcmp(other->m_bytes.data(), begin, bytes);
    });
    if (!found) {
        found = new CIGrMaterialData;
        ++m.counts.data;
        found->m_bytes.assign(begin, begin + bytes);
        found->m_hash = hash;
        ReadLevels(found);
        m.dataByContent.Add(hash, found);
    }
    // Keeps the data alive through the creation, as neither the table nor a new object holds a
    // reference. Afterwards the binary shader holds its own.
    HandleObjectAddRef(found);
    CIGrMaterial* material = CreateBinary(found, textureCount, textures, texTransformCount, texTransform, flags);
    HandleObjectReleaseRef(found);
    // No file has to be waited for, so the checks run at once and IGrMaterialIsValid has its
    // answer from the start.
    Resolve(material);
    return MaterialHandle(material);
}

HGrMaterial GrMaterialCreateFromFile(const char16_t filename[], uint32_t textureCount,
                                     const HGrTexture textures[], uint32_t texTransformCount,
                                     const uint32_t texTransform[], uint32_t flags) {
    ASSERT(filename);
    ASSERTMSG(!textureCount || textures, "!textureCount || texture");
    ASSERTMSG(!texTransformCount || texTransform, "!texTransformCount || texTransform");
    MaterialModule&   m     = Module();
    const uint32_t    hash  = StrHash(filename);
    // Shared by name and not by content: a second material from the same file uses the data of the
    // first, whether its read is finished, still running or has failed.
    CIGrMaterialData* found = m.dataByName.Find(hash, [filename](const CIGrMaterialData* other) {
        return !StrCmp(other->m_name.c_str(), filename);
    });
    bool fresh = false;
    if (!found) {
        found = new CIGrMaterialData;
        ++m.counts.data;
        found->m_name      = filename;
        found->m_hash      = hash;
        found->m_requested = true;
        m.dataByName.Add(hash, found);
        SetFrameStep();
        fresh = true;
    }
    HandleObjectAddRef(found);
    CIGrMaterial* material = CreateBinary(found, textureCount, textures, texTransformCount, texTransform, flags);
    // Only the creator of the data starts the read, and without waiting. A file that is ready at
    // once is taken over here; otherwise the end-of-frame step or the first accessor finishes it.
    if (fresh)
        LoadStep(found, false);
    HandleObjectReleaseRef(found);
    return MaterialHandle(material);
}

// ---- Queries ----------------------------------------------------------------------------

CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material) {
    auto* ptr = static_cast<CIGrMaterial*>(HandleGetObject(HandleRecOf(material), GR_MATERIAL_KEY));
    ASSERT(ptr);
    return ptr;
}

bool IGrMaterialTexturesReady(CIGrMaterial* material) {
    if (!material->m_resolved) {
        // Readiness never waits for a file that is still being read.
        auto* shader = static_cast<CIGrBinaryShader*>(material->m_shader);
        // Resolve may wait, so it is called only when there is no open file or the file is ready.
        // A null m_file means that the read has ended, in success or failure, or was never needed.
        if (!shader->m_data->m_file || FileIsReady(shader->m_data->m_file))
            Resolve(material);
    }
    if (!material->m_valid)
        return false;
    // Without this flag the answer is true even while the file is still being read. The first
    // accessor that resolves the material then waits for it.
    if (!(material->m_flags & GR_MATERIAL_WAIT_FOR_TEXTURES))
        return true;
    if (!material->m_resolved)
        return false;
    return material->m_textureSet->Ready();
}

bool GrMaterialIsReady(HGrMaterial material) {
    return IGrMaterialTexturesReady(IGrMaterialFromHandle(material));
}

void IGrMaterialGetDrawInfo(CIGrMaterial* material, GrMaterialDrawInfo* info) {
    // Has to come first: it can exchange the shader and set the sort order that are copied below.
    Resolve(material);
    info->shaderId      = material->m_shader->m_id;
    info->shaderFlags   = material->m_shader->m_flags;
    info->textureSetId  = material->m_textureSet->m_id;
    info->materialFlags = material->m_flags;
    info->sortOrder     = material->m_sortOrder;
    // ChooseSortOrder has already replaced the default at creation, so this also holds for a
    // material that Resolve refused.
    ASSERTMSG(material->m_sortOrder != GR_SORT_DEFAULT, "m_sortOrder != GR_SORT_DEFAULT");
}

uint32_t IGrMaterialGetTexArrayRange(CIGrMaterial* material) {
    return Resolved(material)->m_shader->m_texArrayRange;
}

uint32_t IGrMaterialGetTexTransformRange(CIGrMaterial* material) {
    return Resolved(material)->m_shader->m_texTransformRange;
}

bool IGrMaterialIsValid(CIGrMaterial* material) {
    return Resolved(material)->m_valid;
}

void IGrMaterialNoteTextureUse(CIGrMaterial* material, uint32_t deviceId, uint32_t levelQuery, float depth) {
    Resolve(material);
    CIGrTextureSet* set = material->m_textureSet;
    // The ids may have changed since the last use, and marking works on ids. For a binary shader,
    // level queries 0 to 3 give the levels read from the file; other queries and other shaders
    // give NONE_WORD.
    set->RefreshIds();
    GrIdMarkUsed(deviceId, uint32_t(set->m_ids.size()), set->m_ids.data(),
                 material->m_shader->LevelValue(levelQuery), depth);
}

void IGrMaterialEndFrame() {
    // A step may take the request out of the list.
    std::vector<CIGrMaterialData*> pending = Module().pending;
    // Works on a copy because a finished or failed step erases its data from the list itself. The
    // steps do not wait.
    for (CIGrMaterialData* data : pending)
        LoadStep(data, false);
}

GrMaterialCounts GrMaterialGetCounts() {
    return Module().counts;
}

// ---- Back-end callbacks -----------------------------------------------------------------

void GrMaterialDdiGetTextures(uint32_t textureSetId, uint32_t* count, const uint32_t** textureIds) {
    auto* set = static_cast<CIGrTextureSet*>(GrIdDeref(DDI_ID_TEXTURE_LIST, textureSetId));
    // The address handed out belongs to the set. The list keeps its length for the set's life, so
    // a later refresh changes the ids in place.
    set->RefreshIds();
    *count      = uint32_t(set->m_ids.size());
    *textureIds = set->m_ids.data();
}

bool GrMaterialDdiGetPass(uint32_t shaderId, uint32_t pass, uint32_t* stageCount, DdiStage* stages,
                          uint32_t* shaderFlags, uint32_t* textureKindMask, uint32_t* isLast) {
    auto* shader     = static_cast<CIGrShader*>(GrIdDeref(DDI_ID_MATERIAL, shaderId));
    *shaderFlags     = shader->m_flags;
    *textureKindMask = shader->m_texKindMask;
    uint32_t last    = 0;
    // The count and records are written by GetPass. For a pass past the end, too little room or
    // unusable file data it returns false, and the fallback below is marked as the last pass, so a
    // back end that walks the passes comes to an end.
    if (shader->GetPass(pass, stageCount, stages, &last)) {
        *isLast = last;
        return true;
    }
    GrStageWriteFallback(pass, stageCount, stages);
    *isLast = 1;
    return false;
}

const uint8_t* GrMaterialDdiGetBinary(uint32_t shaderId, uint32_t tag, uint32_t* bytes, uint32_t* shaderFlags,
                                      uint32_t* textureKindMask, uint32_t* transformCount,
                                      const uint32_t** transformIds) {
    auto* shader = static_cast<CIGrShader*>(GrIdDeref(DDI_ID_MATERIAL, shaderId));
    // Must hold before the cast below, which is not checked otherwise. GrMaterialDdiIsBinary lets
    // a back end ask first.
    ASSERTMSG(shader->IsBinary(), "shader->IsBinary()");
    auto* binary     = static_cast<CIGrBinaryShader*>(shader);
    *shaderFlags     = shader->m_flags;
    *textureKindMask = shader->m_texKindMask;
    *transformCount  = uint32_t(binary->m_transformIds.size());
    *transformIds    = binary->m_transformIds.data();
    const std::vector<uint8_t>& data = binary->m_data->m_bytes;
    uint32_t                    body = 0;
    // The address is that of the chunk's header, so the size counts its 8 bytes too: a body of 24
    // bytes gives 32. Without the chunk the result is null and the size 0. The memory belongs to
    // the material data and is not copied.
    const uint8_t* chunk = GrMatFileFindChunk(data.data(), uint32_t(data.size()), tag, &body);
    *bytes               = chunk ? 8 + body : 0;
    return chunk;
}

static void GetProgram(uint32_t kind, uint32_t programId, uint32_t* bytes, const uint32_t** code,
                       uint32_t* constantCount, const char* const** constantNames) {
    // The code, the name list and the names remain the program's own and last as long as it does.
    // bytes is the exact size given at creation, without the padding to whole words.
    auto* program  = static_cast<CIGrProgram*>(GrIdDeref(kind, programId));
    *bytes         = program->m_bytes;
    *code          = program->m_code.data();
    *constantCount = uint32_t(program->m_constantNames.size());
    *constantNames = program->m_constantNames.empty() ? nullptr : program->m_constantNames.data();
}

void GrMaterialDdiGetPixelProgram(uint32_t programId, uint32_t* bytes, const uint32_t** code,
                                  uint32_t* constantCount, const char* const** constantNames) {
    GetProgram(DDI_ID_PIXEL_PROGRAM, programId, bytes, code, constantCount, constantNames);
}

void GrMaterialDdiGetVertexProgram(uint32_t programId, uint32_t* bytes, const uint32_t** code,
                                   uint32_t* constantCount, const char* const** constantNames) {
    GetProgram(DDI_ID_VERTEX_PROGRAM, programId, bytes, code, constantCount, constantNames);
}

uint32_t GrMaterialDdiIsBinary(uint32_t shaderId) {
    return static_cast<CIGrShader*>(GrIdDeref(DDI_ID_MATERIAL, shaderId))->IsBinary();
}
