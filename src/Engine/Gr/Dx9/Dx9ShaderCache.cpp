/*
 * Owns the device's shader programs and binds the vertex side of a draw. Programs from material
 * data live in registry entries under an id; vertex programs, whether taken from such an entry or
 * generated from a key, are variants in a hash table. Both kinds are created on first use along
 * with a constant map that ties register words to constant ids. IDxShaderBindVertexProgram joins
 * these parts: it builds the key, fetches the variant, uploads material constants and reports the
 * built-in registers to the caller. Variants and entries are freed by reference release or with
 * the cache, which ends the life of the map pointers handed out.
 */
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <unordered_map>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9ShaderStage.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Engine/Gr/Dx9/Dx9ShaderRegistry.h"
#include "Engine/Gr/GrMatConst.h"

namespace {

struct BuiltinName {
    const char* name;
    uint32_t    id;
};

// The 54 names sorted by bytes, for bisection.
const std::vector<BuiltinName>& BuiltinTable() {
    static const std::vector<BuiltinName> s_table = [] {
        // Static because the table keeps pointers to these names, not copies.
        static char s_numbered[5][8][24];
        const char* fixed[] = {"grProjection", "grView", "grViewProj", "grWorld", "grWorldView",
                               "grWorldViewProj", "grLightAmbient"};
        std::vector<BuiltinName> t;
        for (uint32_t i = 0; i < 7; ++i)
            t.push_back({fixed[i], i});
        const char* series[] = {"grLightDirDiffuse", "grLightDirDir", "grLightPtDiffuse",
                                "grLightPtPos", "grTexTrans"};
        for (uint32_t s = 0; s < 5; ++s)
            for (uint32_t i = 0; i < 8; ++i) {
                std::snprintf(s_numbered[s][i], sizeof(s_numbered[s][i]), "%s%u", series[s], i);
                // Ids run on in blocks of eight: series 3 with i = 2 is "grLightPtPos2" and gets 7
                // + 24 + 2 = 33, which is DX_CONST_LIGHT_PT_POS0 + 2. The order of the series must
                // therefore match the enum.
                t.push_back({s_numbered[s][i], DX_CONST_LIGHT_DIR_DIFFUSE0 + 8 * s + i});
            }
        const char* tail[] = {"grCameraPosition", "grModelColor", "grTime", "grHazeColor",
                              "grHazeHeight", "grHazeParams", "grBones"};
        for (uint32_t i = 0; i < 7; ++i)
            t.push_back({tail[i], DX_CONST_CAMERA_POSITION + i});
        // Must use the same comparison as the search in IDxShaderFindBuiltinConst.
        std::sort(t.begin(), t.end(), [](const BuiltinName& a, const BuiltinName& b) {
            return std::strcmp(a.name, b.name) < 0;
        });
        return t;
    }();
    return s_table;
}

constexpr uint32_t VARIANT_KEY_WORDS = 12;

// Compared as raw memory, so unused words must be zero; otherwise equal requests would create
// separate variants.
struct VariantKey {
    uint32_t words[VARIANT_KEY_WORDS];  // key, fvf, data id, count, eight sources

    uint32_t GetHash() const {
        // The count in word 3 is left out, and XOR ignores the order of the sources. Keys that
        // differ only in these share a hash and are told apart by the full comparison in Variant.
        uint32_t x = words[0] ^ words[1] ^ words[2];
        for (uint32_t i = 4; i < VARIANT_KEY_WORDS; ++i)
            x ^= words[i];
        return HashKeyU32(x);
    }
};

// Owns its map and holds a reference to its shader; both end in DestroyVariant. A null shader is a
// valid state that records a failed generation.
struct Variant {
    THashLink        link;
    VariantKey       key;
    Dx9VertexShader* shader;
    DxConstMap*      map;

    bool operator==(const VariantKey& other) const {
        return std::memcmp(key.words, other.words, sizeof(key.words)) == 0;
    }
};

struct ShaderEntry {
    std::atomic<uint32_t> refs{0};
    DxShaderData          data;
    uint32_t              hash = 0;
    uint32_t              id   = 0;
    Dx9PixelShader*       pixelShader = nullptr;
    // Records that creation was attempted. The pixelShader pointer could not serve for this, as it
    // may be null after a failure.
    bool                  mapBuilt    = false;
    DxConstMap            map;
    // Vertex variants made from this program, destroyed together with the entry. Generated
    // programs are in no such list and stay until the cache goes.
    std::vector<Variant*> variants;
};

}  // namespace

class CDxShaderCache {
public:
    explicit CDxShaderCache(Dx9Device* device) : m_device(device) {}
    ~CDxShaderCache();

    Dx9Device*            m_device;
    // Token buffer reused by the generator; it holds only the latest generated program.
    std::vector<uint32_t> m_tokens;
    THash<Variant, VariantKey> m_variants{offsetof(Variant, link), 1u << 16, 64};
    DxShaderRegistry<ShaderEntry> m_shaderData;
    uint32_t (*m_register)(const char*, uint32_t) = GrMatConstRegister;

    void DestroyVariant(Variant* v) {
        // Unlinked first, because the hash link is a member of the variant being deleted.
        m_variants.HashRemove(v);
        if (v->shader)
            v->shader->Release();
        delete v->map;
        delete v;
    }
};

CDxShaderCache::~CDxShaderCache() {
    // Goes through the hash table, which reaches both data and generated variants. The variants
    // lists of the entries dangle afterwards, so the loop below must not follow them. Reference
    // counts are not consulted here.
    while (Variant* v = m_variants.Head())
        DestroyVariant(v);
    for (uint32_t id = 0; id < m_shaderData.Count(); ++id)
        if (ShaderEntry* entry = m_shaderData.Find(id)) {
            if (entry->pixelShader)
                entry->pixelShader->Release();
            delete entry;
        }
}

uint32_t IDxShaderFindBuiltinConst(const char name[]) {
    // Names without the "gr" prefix skip the search. An empty name stops at the first test, so
    // name[1] is not read past its end.
    if (name[0] != 'g' || name[1] != 'r')
        return DX_CONST_MATERIAL;
    const auto& table = BuiltinTable();
    size_t      lo = 0, hi = table.size();
    // Bisects the half-open range from lo to hi. A "gr" name that is not in the table falls
    // through and counts as a material constant.
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int    cmp = std::strcmp(name, table[mid].name);
        if (!cmp)
            return table[mid].id;
        if (cmp < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return DX_CONST_MATERIAL;
}

const char* IDxShaderBuiltinConstName(uint32_t id) {
    // A linear walk, since the table is sorted by name and not by id.
    for (const BuiltinName& entry : BuiltinTable())
        if (entry.id == id)
            return entry.name;
    return "";
}

uint32_t IDxShaderDataHash(const DxShaderData& data) {
    uint32_t hash = HashContinueBytes(0x325D1EAE, data.tokens.data(), 4 * data.tokens.size());
    hash          = HashContinueBytes(hash, data.registers.data(), 4 * data.registers.size());
    // Including the terminator keeps name boundaries in the hash: "ab", "c" and "a", "bc" feed
    // different bytes.
    for (const std::string& name : data.names)
        hash = HashContinueBytes(hash, name.c_str(), name.size() + 1);
    return hash;
}

DxConstMap IDxShaderBuildConstMap(const DxShaderData& data,
                                  uint32_t (*reg)(const char* name, uint32_t registers)) {
    DxConstMap map;
    // Names and register words run in parallel. A word 0x00040010 means four registers from
    // register 16, and 4 is the count passed to reg. If reg returns 3 for a material name, its id
    // becomes 54 + 3 = 57, so material constants sort behind the built-in ones.
    for (size_t i = 0; i < data.names.size(); ++i) {
        uint32_t id = IDxShaderFindBuiltinConst(data.names[i].c_str());
        if (id == DX_CONST_MATERIAL)
            id += reg(data.names[i].c_str(), data.registers[i] >> 16);
        map.push_back({id, data.registers[i]});
    }
    if (map.size() >= 2)
        std::sort(map.begin(), map.end(),
                  [](const DxConstPair& a, const DxConstPair& b) { return a.id < b.id; });
    return map;
}

CDxShaderCache* IDxShaderCacheCreate(Dx9Device* device) {
    return new CDxShaderCache(device);
}

void IDxShaderCacheDestroy(CDxShaderCache* cache) {
    delete cache;
}

void IDxShaderCacheSetConstRegistry(CDxShaderCache* cache,
                                    uint32_t (*reg)(const char* name, uint32_t registers)) {
    cache->m_register = reg;
}

uint32_t IDxShaderCacheRegister(CDxShaderCache* cache, const DxShaderData& data) {
    return cache->m_shaderData.Register(data)->id;
}

void IDxShaderCacheRelease(CDxShaderCache* cache, uint32_t id) {
    ShaderEntry* entry = cache->m_shaderData.Release(id);
    if (!entry)
        return;
    // The variants must go with the entry: their keys contain its id, and the hash table would
    // still find them under it.
    for (Variant* v : entry->variants)
        cache->DestroyVariant(v);
    if (entry->pixelShader)
        entry->pixelShader->Release();
    delete entry;
}

Dx9PixelShader* IDxShaderCacheGetPixelShader(CDxShaderCache* cache, uint32_t id,
                                             const DxConstMap** constMap) {
    ASSERTMSG(id < cache->m_shaderData.Count(), "pixelShaderId < m_shaderData.Count()");
    ShaderEntry* ptr = cache->m_shaderData.Find(id);
    ASSERTMSG(ptr && ptr->id == id, "ptr->id == pixelShaderId");
    ASSERTMSG(ptr->data.IsPixelShader(), "ptr->isPixelShader");
    // The device object and the map are made on first use and only once. The map pointer handed
    // out refers to the entry, so it lasts until the program's last reference is released.
    if (!ptr->mapBuilt) {
        cache->m_device->CreatePixelShader(ptr->data.tokens.data(), &ptr->pixelShader);
        ptr->map      = IDxShaderBuildConstMap(ptr->data, cache->m_register);
        ptr->mapBuilt = true;
    }
    *constMap = &ptr->map;
    return ptr->pixelShader;
}

// Lowering a nonzero count by one cannot borrow from the neighbouring field. Key 0x4A (fog 1, one
// point light, two directional) goes to 0x42, 0x41, 0x40 and then 0x80, where the fog field is 2.
// Bits from 8 up are kept.
bool IDxShaderSimplifyKey(uint32_t* key) {
    if (*key & 0x38) {
        *key -= 0x8;
        return true;
    }
    if (*key & 0x7) {
        *key -= 0x1;
        return true;
    }
    if (((*key >> DX_KEY_FOG_SHIFT) & 3) == DX_KEY_FOG_NONE)
        return false;
    *key = (*key & ~0x7Fu) | 0x80;
    return true;
}

Dx9VertexShader* IDxShaderCacheGetVertexShader(CDxShaderCache* cache, const DxConstMap** constMap,
                                               uint32_t vertexShaderId, uint32_t key, uint32_t fvf,
                                               uint32_t texGenCount, const uint32_t* texGen,
                                               uint32_t boneLimit) {
    // Zeroed so that unused source words compare equal. The bone limit is not part of the key, so
    // it must stay the same for the life of a cache.
    VariantKey k{};
    if (vertexShaderId != 0xFFFFFFFF) {
        // A program from data depends on nothing else, so light counts, fog and vertex format stay
        // out of the key and one variant serves them all.
        k.words[2] = vertexShaderId;
    } else {
        ASSERTMSG(texGenCount < 8, "texGenCount < arrsize(key.texGen)");
        k.words[0] = key;
        k.words[1] = fvf;
        // Keeps generated programs apart from those with a data id.
        k.words[2] = 0xFFFFFFFF;
        k.words[3] = texGenCount;
        for (uint32_t i = 0; i < texGenCount; ++i)
            k.words[4 + i] = texGen[i];
    }
    uint32_t hash = k.GetHash();
    // A hit may carry a null shader, so a program that failed in every form is not generated again
    // at each draw.
    if (Variant* hit = cache->m_variants.HashFind(hash, k)) {
        *constMap = hit->map;
        return hit->shader;
    }
    Variant* v = new Variant{};
    v->key     = k;
    v->map     = new DxConstMap;
    cache->m_variants.HashAdd(v, hash);

    if (vertexShaderId != 0xFFFFFFFF) {
        ASSERTMSG(vertexShaderId < cache->m_shaderData.Count(), "data");
        ShaderEntry* data = cache->m_shaderData.Find(vertexShaderId);
        ASSERT(data);
        ASSERTMSG(data->id == vertexShaderId, "data->id == vertexShaderId");
        ASSERTMSG(!data->data.IsPixelShader(), "!vsData->isPixelShader");
        // Lets IDxShaderCacheRelease find this variant when the program goes.
        data->variants.push_back(v);
        *v->map = IDxShaderBuildConstMap(data->data, cache->m_register);
        DX9_CHECK(cache->m_device->CreateVertexShader(data->data.tokens.data(), &v->shader));
    } else {
        // Only this copy is lowered. The variant stays filed under the key asked for, so later
        // draws with that key get the simplified program directly.
        uint32_t tryKey = key;
        for (;;) {
            bool made = IDxShaderGenerate(&cache->m_tokens, v->map, tryKey, fvf, texGenCount,
                                          texGen, boneLimit) &&
                        !Dx9Failed(cache->m_device->CreateVertexShader(cache->m_tokens.data(),
                                                                       &v->shader));
            if (made)
                break;
            v->shader = nullptr;
            LogMsg(LOG_ERROR, "Failed to create vertex shader, reducing complexity.\n");
            if (!IDxShaderSimplifyKey(&tryKey)) {
                // The generator may have filled the map for the refused program; emptied, it asks
                // for no constant uploads.
                v->map->clear();
                break;
            }
        }
    }
    *constMap = v->map;
    return v->shader;
}

const float* DxMaterialConstants::Value(uint32_t id) {
    const DdiConstOverride* end = m_overrides + m_overrideCount;
    // The binary search relies on overrides sorted by ascending id.
    const DdiConstOverride* it  = std::lower_bound(
        m_overrides, end, id, [](const DdiConstOverride& o, uint32_t v) { return o.id < v; });
    if (it != end && it->id == id)
        return it->value;
    // The table is fetched only when an override is missing. Without callbacks the count stays 0
    // and the result is null.
    if (!m_tableRead && m_callbacks) {
        m_callbacks->GrDeviceGetConstants(m_device, &m_tableCount, &m_table);
        m_tableRead = true;
    }
    // Each constant takes four floats, so id 3 starts at float 12.
    return id < m_tableCount ? m_table + 4 * size_t(id) : nullptr;
}

uint32_t IDxShaderVertexKey(uint32_t keyBits, uint32_t fogMode, uint32_t directionalCount,
                            uint32_t pointCount) {
    // A count of 8 would spill into the next field, and eight directional lights would read as one
    // point light. For example, key bits 0x10, fog 1, two directional lights and one point light
    // give 0x104A. The fog mode must be below 4 for the same reason.
    uint32_t a = std::min(directionalCount, 7u), b = std::min(pointCount, 7u);
    return (((keyBits << 2 | fogMode) << 3 | b) << 3) | a;
}

void IDxShaderBindVertexProgram(Dx9Context* context, uint32_t shaderId, uint32_t drawFlags,
                                uint32_t pass, uint32_t fvf, uint32_t lightCountA,
                                uint32_t lightCountB, const DdiConstOverride* overrides,
                                uint32_t overrideCount, uint32_t builtinRegs[DX_BUILTIN_CONSTS]) {
    ASSERTMSG(shaderId < context->shaderArray.Count(), "shaderId < context->shaderArray.Count()");
    CDxShader* shader = context->shaderArray[shaderId];
    ASSERT(shader);
    uint32_t        dataId, keyBits, texGenCount;
    const uint32_t* texGen;
    shader->GetPassVertexInfo(pass, &dataId, &keyBits, &texGenCount, &texGen);

    // Becomes bit 11 of the key, as the pass's key bits start at bit 8.
    if (drawFlags & 0x800)
        keyBits |= 8;
    uint32_t fog = (!context->fogEnabled || (drawFlags & DDI_ITEM_NO_FOG)) ? DX_KEY_FOG_NONE
                   : context->hazeEnabled                                 ? 1
                                                                          : 0;
    uint32_t key = IDxShaderVertexKey(keyBits, fog, lightCountA, lightCountB);

    const DxConstMap* map = nullptr;
    Dx9VertexShader*  vertexShader =
        IDxShaderCacheGetVertexShader(context->shaderCache, &map, dataId, key, fvf, texGenCount,
                                      texGen, context->maxBones);
    ASSERT(vertexShader);
    if (vertexShader != context->vertexShader) {
        DX9_CHECK(context->device->SetVertexShader(vertexShader));
        context->vertexShader = vertexShader;
    }
    if (fvf != context->fvf)
        IDxFvfSet(context, fvf);

    // Cleared before the map is read, so constants the program does not use keep this mark.
    for (uint32_t i = 0; i < DX_BUILTIN_CONSTS; ++i)
        builtinRegs[i] = 0xFFFFFFFF;
    DxMaterialConstants constants(overrides, overrideCount, context->callbacks,
                                  context->deviceIndex);
    for (const DxConstPair& pair : *map) {
        if (pair.id < DX_BUILTIN_CONSTS) {
            // Built-in values are not uploaded here; the caller gets the whole register word,
            // count included.
            builtinRegs[pair.id] = pair.reg;
            continue;
        }
        const float* value = constants.Value(pair.id - DX_CONST_MATERIAL);
        // A constant with neither override nor table entry leaves its register as it was.
        if (!value)
            continue;
        uint32_t reg = pair.reg & 0xFFFF;
        // Registers from program data may lie past the shadows: those go to
        // the device each time.
        if (reg >= SHADER_MAX_VS_CONST) {
            DX9_CHECK(context->device->SetVertexShaderConstantF(reg, value, 1));
            continue;
        }
        // The shadow mirrors the device registers, so an unchanged value costs no call. Other code
        // that writes these registers must update the shadow too, or a needed upload would be
        // skipped.
        if (std::memcmp(context->vsConstShadow[reg], value, 16) != 0) {
            std::memcpy(context->vsConstShadow[reg], value, 16);
            DX9_CHECK(context->device->SetVertexShaderConstantF(reg, value, 1));
        }
    }
}
