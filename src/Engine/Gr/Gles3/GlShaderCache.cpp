/*
 * Keeps registered Direct3D 9 programs by id and makes GL shader objects from them, or from
 * generated code, when first asked. Fragment shaders take two steps: a pass fetches the record for
 * its masks, then the draw asks that record for the shader with the ending parts it needs. Vertex
 * shaders are found or built in one step, by vertex format plus a program id or the generator's
 * inputs. A failed translation is stored as a shared default shader, so it is not retried for the
 * same key. Shaders are made and deleted through GL, so the context must be current.
 */
#include "Engine/Gr/Gles3/GlShaderCache.h"

#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9ShaderRegistry.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/Gles3/GlShaderGen.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;

// Opaque magenta, so a material whose fragment shader failed stands out on screen.
const char kDefaultFragment[] =
    "#version 300 es\nprecision highp float;\nout vec4 fragColor;\nvoid main () {\n"
    "  fragColor = vec4(1.0, 0.0, 1.0, 1.0);\n}\n";
const char kDefaultVertex[] =
    "#version 300 es\nprecision highp float;\nlayout(location = 0) in vec3 a_position;\n"
    "void main () {\n  gl_Position = vec4(a_position, 1.0);\n}\n";
// The sizes count the terminating null and are passed on as the source lengths; a change to either
// text needs its number changed too.
static_assert(sizeof(kDefaultFragment) == 117 && sizeof(kDefaultVertex) == 137);

constexpr uint32_t VARIANT_KEY_WORDS = 12;
constexpr uint32_t kEveryAttribute   = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL |
                                     GR_FVF_DIFFUSE | GR_FVF_TANGENT | GR_FVF_BITANGENT |
                                     GR_FVF_TEXCOORD_MASK;

// Equality compares the whole key as raw memory, so unused words must be zero. The shader may be a
// shared default and is therefore deleted through DeleteShader.
struct Variant {
    THashLink  link;
    uint32_t   key[VARIANT_KEY_WORDS];  // key word, fvf, data id, count, eight sources
    DxConstMap map;
    GLuint     shader = 0;

    bool operator==(const uint32_t* other) const {
        return std::memcmp(key, other, sizeof(key)) == 0;
    }
};

struct StageKey {
    uint32_t              key[4];  // flip mask, projection mask, colour flags, stage flags
    std::vector<uint32_t> words;
};

struct ShaderEntry;
struct StageEntry;

}  // namespace

// One slot per combination of ending parts, indexed by the GL_EPILOGUE_* bits. Exactly one of
// pixel and stage is set, and it tells GetVariant where the source comes from.
struct GlFragmentVariants {
    GLuint             shaders[GL_EPILOGUE_ALL + 1] = {};  // 0: not made yet
    const ShaderEntry* pixel = nullptr;                    // else the stage entry's
    const StageEntry*  stage = nullptr;
    uint32_t           flip = 0, projection = 0;
};

namespace {

// Stays until the cache is destroyed, so a pointer to its variants remains good for the cache's
// life.
struct StageEntry {
    THashLink          link;
    StageKey           k;
    GlFragmentVariants variants;

    bool operator==(const StageKey& other) const {
        return std::memcmp(k.key, other.key, sizeof(k.key)) == 0 && k.words == other.words;
    }
};

struct ShaderEntry {
    uint32_t     refs = 0;
    DxShaderData data;
    uint32_t     hash = 0;
    uint32_t     id   = 0;
    bool         isPixelShader = false;
    // A flag of its own, because a program without constants has an empty map that is nevertheless
    // built.
    bool         mapBuilt      = false;
    DxConstMap   map;
    // Fragment shaders by (flip mask, projection mask): the masks change the
    // text, so a record drawn with other masks gets its own shaders.
    std::unordered_map<uint64_t, GlFragmentVariants> fragments;
    // Not owned: the hash table holds these vertex shaders, and this list lets a release find the
    // ones made from this program.
    std::vector<Variant*>                variants;
    // Becomes 0 or 1 at the first IGlShaderCacheIsUsable and is not worked out again.
    int                                  usable = -1;  // unknown
};

// The translation of a record with its constant table; 0 when it fails.
GLuint Translate(const DxShaderData& data, uint32_t fvf, uint32_t flip, uint32_t projection,
                 uint32_t epilogue = GL_EPILOGUE_ALL) {
    // The source structure borrows pointers into data and into this array, so both have to live
    // until the create call returns.
    std::vector<const char*> names;
    for (const std::string& name : data.names)
        names.push_back(name.c_str());
    GlShaderGlslSource source;
    source.tokens     = data.tokens.data();
    source.tokenCount = uint32_t(data.tokens.size());
    source.constCount = uint32_t(names.size());
    source.names      = names.data();
    source.registers  = data.registers.data();
    source.fvf        = fvf;
    source.flipMask   = flip;
    source.projMask   = projection;
    source.epilogue   = epilogue;
    return IGlShaderGlslCreate(source);
}

}  // namespace

// Owns the shader entries, the vertex and stage tables and the default objects. Pointers to maps
// and variant records handed to callers point into these.
class GlShaderCache {
public:
    explicit GlShaderCache(GlContext* context) : m_context(context) {}
    ~GlShaderCache();

    GlContext*            m_context;
    std::vector<uint32_t> m_tokens;
    THash<Variant, const uint32_t*> m_vertexVariants{offsetof(Variant, link), 1u << 16, 8};
    THash<StageEntry, StageKey>   m_stageShaders{offsetof(StageEntry, link), 1u << 16, 8};
    DxShaderRegistry<ShaderEntry>   m_shaderData;
    // 0 until first needed. Failed variants hold the same shader names, so these are deleted only
    // by the destructor.
    GLuint m_defaultFragmentShader = 0, m_defaultVertexShader = 0, m_defaultProgram = 0;
    // Used when a map is first built; maps already built keep the registers they got, so a
    // replacement has to be set before then.
    uint32_t (*m_register)(const char*, uint32_t) = GrMatConstRegister;

    // Unlinks before deleting, as the hash link sits inside the variant. The pointer in
    // ShaderEntry::variants is left behind, so the entry must go too or not be read again.
    void DestroyVariant(Variant* v) {
        m_vertexVariants.HashRemove(v);
        DeleteShader(v->shader);
        delete v;
    }
    // Deletes only fragment shaders. The vertex variants made from the entry must already have
    // been destroyed, as both callers see to.
    void DestroyEntry(ShaderEntry* entry) {
        for (auto& [masks, variants] : entry->fragments)
            DeleteVariants(variants);
        delete entry;
    }
    void DeleteVariants(const GlFragmentVariants& variants) {
        for (GLuint shader : variants.shaders)
            DeleteShader(shader);
    }
    // The defaults are shared by every entry that fell back to them.
    void DeleteShader(GLuint shader) {
        if (shader && shader != m_defaultFragmentShader && shader != m_defaultVertexShader)
            g_gl.glDeleteShader(shader);
    }
    const DxConstMap& Map(ShaderEntry* entry) {
        if (!entry->mapBuilt) {
            entry->map      = IDxShaderBuildConstMap(entry->data, m_register);
            entry->mapBuilt = true;
        }
        return entry->map;
    }
};

GlShaderCache::~GlShaderCache() {
    while (StageEntry* e = m_stageShaders.Head()) {
        m_stageShaders.HashRemove(e);
        DeleteVariants(e->variants);
        delete e;
    }
    while (Variant* v = m_vertexVariants.Head())
        DestroyVariant(v);
    // Ids whose program was released can give null here and are passed over.
    for (uint32_t id = 0; id < m_shaderData.Count(); ++id)
        if (ShaderEntry* entry = m_shaderData.Find(id))
            DestroyEntry(entry);
    // Deleted once, after the entries that shared them. GL keeps a shader that is still attached
    // to a program until that program goes, so the default program may follow its shaders.
    if (m_defaultFragmentShader)
        g_gl.glDeleteShader(m_defaultFragmentShader);
    if (m_defaultVertexShader)
        g_gl.glDeleteShader(m_defaultVertexShader);
    if (m_defaultProgram)
        g_gl.glDeleteProgram(m_defaultProgram);
}

GlShaderCache* IGlShaderCacheCreate(GlContext* context) {
    return new GlShaderCache(context);
}

void IGlShaderCacheDestroy(GlShaderCache* cache) {
    delete cache;
}

void IGlShaderCacheSetConstRegistry(GlShaderCache* cache,
                                    uint32_t (*reg)(const char* name, uint32_t registers)) {
    cache->m_register = reg;
}

// The id returned is what the lookups take; a caller pairs the call with one
// IGlShaderCacheRelease.
uint32_t IGlShaderCacheRegister(GlShaderCache* cache, const DxShaderData& data) {
    ShaderEntry* entry   = cache->m_shaderData.Register(data);
    entry->isPixelShader = data.IsPixelShader();
    return entry->id;
}

// The registry hands the entry back when it is to be destroyed, and null otherwise. Its vertex
// variants must leave the hash table first, or a lookup with this id could still return a deleted
// shader. Constant maps and fragment records obtained for the id end here too.
void IGlShaderCacheRelease(GlShaderCache* cache, uint32_t id) {
    ShaderEntry* entry = cache->m_shaderData.Release(id);
    if (!entry)
        return;
    for (Variant* v : entry->variants)
        cache->DestroyVariant(v);
    cache->DestroyEntry(entry);
}

// Returns a record without compiling anything. Its address stays valid while other masks are
// added, because an unordered_map does not move its elements.
GlFragmentVariants* IGlShaderCachePixelVariants(GlShaderCache* cache, const DxConstMap** constMap,
                                                uint32_t pixelShaderId, uint32_t flipMask,
                                                uint32_t projectionMask) {
    ASSERTMSG(pixelShaderId < cache->m_shaderData.Count(), "pixelShaderId < m_shaderData.Count()");
    ShaderEntry* ptr = cache->m_shaderData.Find(pixelShaderId);
    ASSERTMSG(ptr && ptr->id == pixelShaderId, "ptr->id == pixelShaderId");
    ASSERTMSG(ptr->isPixelShader, "ptr->isPixelShader");
    *constMap      = &cache->Map(ptr);
    // The flip mask is widened before the shift so that it lands in the upper half: flip 4 and
    // projection 2 give 0x400000002.
    uint64_t masks = uint64_t(flipMask) << 32 | projectionMask;
    auto [found, added] = ptr->fragments.try_emplace(masks);
    GlFragmentVariants& variants = found->second;
    if (added) {
        variants.pixel      = ptr;
        variants.flip       = flipMask;
        variants.projection = projectionMask;
    }
    return &variants;
}

// Finds or adds the record of a texture-stage combination. Flip and projection are part of the key
// here, whereas a registered pixel program keeps them in its own map.
GlFragmentVariants* IGlShaderCacheStageVariants(GlShaderCache* cache, uint32_t flipMask,
                                                uint32_t projectionMask, uint32_t colorFlags,
                                                uint32_t stageFlags, uint32_t wordCount,
                                                const uint32_t* words) {
    StageKey probe;
    probe.key[0] = flipMask;
    probe.key[1] = projectionMask;
    probe.key[2] = colorFlags;
    probe.key[3] = stageFlags;
    probe.words.assign(words, words + wordCount);
    uint8_t keyBytes[16];
    for (uint32_t i = 0; i < 4; ++i)
        StoreLe32(keyBytes + 4 * i, probe.key[i]);
    // The hash runs over the stage words and then the 16 bytes of fixed words. It only narrows the
    // search; StageKey equality settles a match.
    uint32_t hash = HashContinueBytes(HashComputeBytes(words, 4 * size_t(wordCount)), keyBytes,
                                      sizeof(keyBytes));
    if (StageEntry* hit = cache->m_stageShaders.HashFind(hash, probe))
        return &hit->variants;
    auto* entry           = new StageEntry;
    // The probe is moved from, so this has to come after the lookup that compares with it.
    entry->k              = std::move(probe);
    // The way back from the record to its key, which GetVariant needs to generate the text.
    entry->variants.stage = entry;
    cache->m_stageShaders.HashAdd(entry, hash);
    return &entry->variants;
}

GLuint IGlShaderCacheGetVariant(GlShaderCache* cache, GlFragmentVariants* variants,
                                uint32_t epilogue) {
    // A reference to the slot, so that what is assigned below is remembered. The mask keeps the
    // index inside the array whatever other bits are passed.
    GLuint& shader = variants->shaders[epilogue & GL_EPILOGUE_ALL];
    if (shader)
        return shader;
    if (variants->pixel) {
        shader = Translate(variants->pixel->data, 0, variants->flip, variants->projection, epilogue);
    } else {
        const StageKey& k = variants->stage->k;
        shader = IGlShaderGenTssCreate(k.key[0], k.key[1], k.key[2], k.key[3],
                                       uint32_t(k.words.size()), k.words.data(), epilogue);
    }
    // The default goes into the slot as well, so this combination is not translated again at the
    // next draw. Other combinations of the same record are still tried on their own.
    if (!shader)
        shader = IGlShaderCacheGetDefaultFragmentShader(cache);
    return shader;
}

GLuint IGlShaderCacheGetPixelShader(GlShaderCache* cache, const DxConstMap** constMap,
                                    uint32_t pixelShaderId, uint32_t flipMask,
                                    uint32_t projectionMask, uint32_t epilogue) {
    // The inner call also fills constMap, which is the same for all masks and ending parts.
    return IGlShaderCacheGetVariant(
        cache, IGlShaderCachePixelVariants(cache, constMap, pixelShaderId, flipMask, projectionMask),
        epilogue);
}

GLuint IGlShaderCacheGetStageShader(GlShaderCache* cache, uint32_t flipMask,
                                    uint32_t projectionMask, uint32_t colorFlags,
                                    uint32_t stageFlags, uint32_t wordCount, const uint32_t* words,
                                    uint32_t epilogue) {
    return IGlShaderCacheGetVariant(cache,
                                    IGlShaderCacheStageVariants(cache, flipMask, projectionMask,
                                                                colorFlags, stageFlags, wordCount,
                                                                words),
                                    epilogue);
}

// For a registered program only its id and the vertex format count; the key and coordinate sources
// are ignored and stay zero in the lookup key. With NONE as the id the shader is generated from
// all of them. The map returned belongs to the variant, so for a registered program it ends with
// that program's release.
GLuint IGlShaderCacheGetVertexShader(GlShaderCache* cache, const DxConstMap** constMap,
                                     uint32_t vertexShaderId, uint32_t key, uint32_t fvf,
                                     uint32_t texGenCount, const uint32_t* texGen,
                                     uint32_t boneLimit) {
    uint32_t k[VARIANT_KEY_WORDS] = {};
    k[1] = fvf;
    k[2] = vertexShaderId;
    if (vertexShaderId == NONE) {
        ASSERTMSG(texGenCount < 8, "texGenCount < arrsize(key.texGen)");
        k[0] = key;
        k[3] = texGenCount;
        for (uint32_t i = 0; i < texGenCount; ++i)
            k[4 + i] = texGen[i];
    }
    // The source count is left out of the hash, and equal sources cancel: two sources of 2 hash
    // like none. The full key comparison tells such cases apart. For program 3 with format 0x12, x
    // is 0x11.
    uint32_t x = k[0] ^ k[1] ^ k[2];
    for (uint32_t i = 4; i < VARIANT_KEY_WORDS; ++i)
        x ^= k[i];
    uint32_t hash = HashKeyU32(x);
    if (Variant* hit = cache->m_vertexVariants.HashFind(hash, k)) {
        *constMap = &hit->map;
        return hit->shader;
    }
    auto* v = new Variant{};
    std::memcpy(v->key, k, sizeof(k));
    // Added before the build, so whatever comes out, a simplified or default shader included,
    // answers later requests for this key.
    cache->m_vertexVariants.HashAdd(v, hash);
    *constMap = &v->map;

    if (vertexShaderId == NONE) {
        // Each failed round drops something from tryKey while v->key keeps the key asked for; the
        // next draw with the full key thus finds the reduced shader at once.
        for (uint32_t tryKey = key;;) {
            // A failed round may have left constants in the map that the next, simpler shader
            // lacks.
            v->map.clear();
            if (IGlShaderGenVertexBuild(&cache->m_tokens, &v->map, tryKey, fvf, texGenCount,
                                        texGen, boneLimit)) {
                DxShaderData program;
                program.tokens = cache->m_tokens;
                // Names and registers are parallel arrays, so both are filled in the order of the
                // map.
                for (const DxConstPair& pair : v->map) {
                    program.names.push_back(IDxShaderBuiltinConstName(pair.id));
                    program.registers.push_back(pair.reg);
                }
                v->shader = Translate(program, fvf, 0, 0);
                if (v->shader)
                    break;
            }
            LogMsg(LOG_ERROR, "Failed to create vertex shader, reducing complexity.\n");
            if (!IDxShaderSimplifyKey(&tryKey)) {
                // Drawn in place rather than not at all: the draw needs a shader.
                v->map.clear();
                v->shader = IGlShaderCacheGetDefaultVertexShader(cache);
                break;
            }
        }
        return v->shader;
    }

    ASSERTMSG(vertexShaderId < cache->m_shaderData.Count(), "index < m_count");
    ShaderEntry* data = cache->m_shaderData.Find(vertexShaderId);
    ASSERTMSG(data, "data");
    ASSERTMSG(!data->isPixelShader, "!vsData->isPixelShader");
    ASSERTMSG(data->id == vertexShaderId, "data->id == vertexShaderId");
    // Ties the variant to its program; without this a release would leave it in the hash table.
    data->variants.push_back(v);
    // A copy, so that a later hit can return hit->map for generated and registered programs alike.
    v->map    = cache->Map(data);
    // The translation depends on the vertex format, which is why one program can have several
    // variants.
    v->shader = Translate(data->data, fvf, 0, 0);
    if (!v->shader) {
        LogMsgW(LOG_ERROR, u"Failed to transpile vertex shader %u, using default", vertexShaderId);
        v->shader = IGlShaderCacheGetDefaultVertexShader(cache);
    }
    return v->shader;
}

// Tells whether a registered program translates, trying it at most once. The id must be
// registered, since the entry is read without a fallback.
bool IGlShaderCacheIsUsable(GlShaderCache* cache, uint32_t id) {
    ShaderEntry* entry = cache->m_shaderData.Find(id);
    ASSERT(entry);
    if (entry->usable < 0) {
        if (entry->isPixelShader) {
            // The lean variant, without the ending's parts: the one that
            // draws without alpha test, depth comparison and fog (every
            // post-processing pass) then find made; the parts are fixed text.
            const DxConstMap* map;
            GLuint shader = IGlShaderCacheGetPixelShader(cache, &map, id, 0, 0, 0);
            // GetVariant replaces a failure with the default, so comparing with the default
            // detects it. If no failure has occurred yet that member is 0, which no returned
            // shader equals.
            entry->usable = shader != cache->m_defaultFragmentShader;
        } else {
            // Vertex formats come with the draws: the translation alone is
            // tried, with every attribute a program may declare.
            std::vector<const char*> names;
            for (const std::string& name : entry->data.names)
                names.push_back(name.c_str());
            GlShaderGlslSource source;
            source.tokens     = entry->data.tokens.data();
            source.tokenCount = uint32_t(entry->data.tokens.size());
            source.constCount = uint32_t(names.size());
            source.names      = names.data();
            source.registers  = entry->data.registers.data();
            source.fvf        = kEveryAttribute;
            std::string text;
            GLenum      type;
            // Only success is kept. The text is dropped, and the shader is made later by
            // IGlShaderCacheGetVertexShader for the format drawn.
            entry->usable = IGlShaderGlslTranslate(source, &text, &type);
        }
    }
    return entry->usable != 0;
}

// Made on first use and shared from then on. The default is the last fallback, so failing to
// compile it is fatal.
GLuint IGlShaderCacheGetDefaultFragmentShader(GlShaderCache* cache) {
    if (!cache->m_defaultFragmentShader) {
        cache->m_defaultFragmentShader =
            IGlShaderGlslCompile(GL_FRAGMENT_SHADER, uint32_t(sizeof(kDefaultFragment)), kDefaultFragment);
        if (!cache->m_defaultFragmentShader)
            FATAL("GL ES 3.0 default fragment shader compilation failed");
    }
    return cache->m_defaultFragmentShader;
}

GLuint IGlShaderCacheGetDefaultVertexShader(GlShaderCache* cache) {
    if (!cache->m_defaultVertexShader) {
        cache->m_defaultVertexShader =
            IGlShaderGlslCompile(GL_VERTEX_SHADER, uint32_t(sizeof(kDefaultVertex)), kDefaultVertex);
        if (!cache->m_defaultVertexShader)
            FATAL("GL ES 3.0 default vertex shader compilation failed");
    }
    return cache->m_defaultVertexShader;
}

// Links the two default shaders, making them first if needed; the cache owns the program.
GLuint IGlShaderCacheGetDefaultProgram(GlShaderCache* cache) {
    if (!cache->m_defaultProgram) {
        cache->m_defaultProgram = IGlShaderLinkProgram(IGlShaderCacheGetDefaultVertexShader(cache),
                                                       IGlShaderCacheGetDefaultFragmentShader(cache));
        if (!cache->m_defaultProgram)
            FATAL("GL ES 3.0 default program link failed");
    }
    return cache->m_defaultProgram;
}

// Returns 0 when creation or linking fails, after deleting the failed program; on success the
// caller owns the result. The shaders stay attached, so deleting one later takes effect only when
// the program goes.
GLuint IGlShaderLinkProgram(GLuint vertexShader, GLuint fragmentShader) {
    GLuint program = g_gl.glCreateProgram();
    if (!program)
        return 0;
    g_gl.glAttachShader(program, vertexShader);
    g_gl.glAttachShader(program, fragmentShader);
    g_gl.glLinkProgram(program);
    GLint linked = 0;
    g_gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        g_gl.glDeleteProgram(program);
        return 0;
    }
    return program;
}
