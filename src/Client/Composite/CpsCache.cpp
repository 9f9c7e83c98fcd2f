/*
 * Shares textures between composites and builds monster models that use them. Two tables each own
 * one handle per texture: s_textures by file id, s_skins by monster class.
 * CompositeCacheGetTexture returns a new handle to a cached or freshly loaded texture, and may
 * stand in an enlarged half-size picture while the full file is not local.
 * CompositeCacheCreateMonsterModel puts the class's cached skin on a new model, or stores the
 * model's own texture when the class has none yet. Entries last until CompositeCacheClear, except
 * a placeholder, which gives way to the full texture.
 */
#include "Client/Composite/CpsCache.h"

#include <cstddef>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Composite/CpsBase.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

// Added to a file id to key its reduced texture apart from the full one: file 0x1234 is stored
// under 0x1234 and 0x80001234. File ids must stay below this value.
constexpr uint32_t CACHE_SHARED_KEY     = 0x80000000;
constexpr uint32_t TEXTURE_FLAGS        = GR_TEXTURE_ENABLE_MODIFICATION;
// The same bit that CompositeReadAgentIds tests; if the two differed, it would return no ids and
// the monster would get the plain model.
constexpr uint32_t CLASS_FLAG_COMPOSITE = 0x4;
constexpr uint32_t CLASS_FLAG_ANIM      = 0x8000;
constexpr uint32_t ANIM_PARAM_IDLES     = 0xD0997AE3;
constexpr uint32_t MODEL_CATEGORY_COMPOSITE = 1;
// The model's texture slots (blit ids); the skin is slot 0.
constexpr uint32_t CACHE_BLIT_SLOTS = 6;

struct CpsCacheEntry {
    uint32_t   key;
    bool       placeholder;
    HGrTexture texture;
    THashLink  link;
    bool operator==(const THashKeyU32& other) const { return key == other.m_key; }
};

using CpsCacheTable = THash<CpsCacheEntry, THashKeyU32>;
CpsCacheTable s_textures{offsetof(CpsCacheEntry, link), 1024};
CpsCacheTable s_skins{offsetof(CpsCacheEntry, link), 256};

// The table takes over the caller's handle, and CacheDelete closes it. The key must not be in the
// table yet, so callers look it up first.
void CacheAdd(CpsCacheTable* table, uint32_t key, bool placeholder, HGrTexture texture) {
    CpsCacheEntry* entry = new CpsCacheEntry{key, placeholder, texture, {}};
    table->HashAdd(entry, THashKeyU32{key});
}

void CacheDelete(CpsCacheTable* table, CpsCacheEntry* entry) {
    table->HashRemove(entry);
    HandleCloseOpt(HandleRecOf(entry->texture));
    delete entry;
}

// Starts again from the head each time, because the entry just visited is deleted.
void CacheEmpty(CpsCacheTable* table) {
    while (CpsCacheEntry* entry = table->Head())
        CacheDelete(table, entry);
}

uint32_t CacheCount(const CpsCacheTable& table) {
    uint32_t count = 0;
    for (CpsCacheEntry* entry = table.Head(); entry; entry = table.Next(entry))
        ++count;
    return count;
}

HGrTexture NewHandle(HGrTexture texture) {
    return HGrTexture(HandleDuplicate(HandleRecOf(texture)));
}

std::u16string NameOf(uint32_t fileId) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    return name;
}

bool IsLocal(uint32_t fileId) {
    return FileArchiveHasDefault() && FileNameExists(nullptr, NameOf(fileId).c_str());
}

// The half-resolution companion scaled up by 2 over one more level, or null.
HGrTexture LoadPlaceholder(uint32_t fileId) {
    // A companion still on its way is no fault: the full file's load waits
    // for the download instead.
    if (FileArchiveHasDefault() && !IsLocal(fileId + 1))
        return nullptr;
    ImgBits   source  = nullptr;
    uint8_t*  palette = nullptr;
    EGrFormat format  = GR_FORMATS;
    Coord2u   dims{0, 0};
    uint32_t  levels  = 0;
    if (!GrImageLoadFromFile(NameOf(fileId + 1).c_str(), &source, &palette, &format, &dims, &levels))
        return nullptr;
    HGrTexture texture = nullptr;
    // The companion becomes level 1 and below of a picture twice its size; only level 0 is scaled
    // up. A 64x64 companion with 7 levels gives 128x128 with 8.
    Coord2u    big{dims.x * 2, dims.y * 2};
    ImgBits    image = source && levels ? GrImageAlloc(format, &big, levels + 1, nullptr) : nullptr;
    if (image) {
        GrImageScale(image[0], nullptr, format, &big, source[0], palette, format, &dims, 1.0f);
        GrImageBlt(image + 1, nullptr, format, source, palette, format, &dims, levels, 0);
        texture = GrTextureCreate(image, format, big, levels + 1, TEXTURE_FLAGS);
        GrImageFree(image);
    }
    if (source)
        GrImageFree(source);
    // The companion arrived but is unusable: the full file's own load follows.
    if (!texture)
        LogMsg(LOG_ERROR, "Composite placeholder of file %#x could not be made from its companion", fileId);
    return texture;
}

} // namespace

HGrTexture CompositeCacheGetTexture(uint32_t fileId, uint32_t mode, bool* placeholder) {
    ASSERTMSG(fileId, "fileId");
    ASSERTMSG(mode <= COMPOSITE_CACHE_NO_TOP, "mode");
    // Two ways to the same reduced size, the companion file or the full file without its top
    // level, so both modes use one entry and the first request fills it.
    bool     shared = mode == COMPOSITE_CACHE_HALF || mode == COMPOSITE_CACHE_NO_TOP;
    uint32_t key    = shared ? fileId + CACHE_SHARED_KEY : fileId;
    uint32_t file   = mode == COMPOSITE_CACHE_HALF ? fileId + 1 : fileId;
    bool     local  = IsLocal(file);

    if (CpsCacheEntry* entry = s_textures.HashFind(THashKeyU32{key})) {
        // A placeholder is replaced only when the mode is even and the full file is now local;
        // otherwise the entry is returned as it is, and the caller is told which kind it got.
        if (!(entry->placeholder && mode % 2 == 0 && local)) {
            if (placeholder)
                *placeholder = entry->placeholder;
            return NewHandle(entry->texture);
        }
        CacheDelete(&s_textures, entry);
    }

    HGrTexture texture  = nullptr;
    bool       isHolder = false;
    if (mode == COMPOSITE_CACHE_PLACEHOLDER && !local) {
        texture  = LoadPlaceholder(fileId);
        isHolder = texture != nullptr;
    }
    if (!texture) {
        texture = GrTextureCreateFromFile(NameOf(file).c_str(), TEXTURE_FLAGS);
        ASSERTMSG(texture, "texture");
        if (mode == COMPOSITE_CACHE_NO_TOP)
            GrTextureRemoveLevel(texture, 0);
    }
    // The table keeps the original handle and the caller gets a duplicate to close, so emptying
    // the cache does not take the caller's handle away.
    CacheAdd(&s_textures, key, isHolder, texture);
    if (placeholder)
        *placeholder = isHolder;
    return NewHandle(texture);
}

void CompositeCacheClear() {
    CacheEmpty(&s_textures);
    CacheEmpty(&s_skins);
}

uint32_t CompositeCacheTextureCount() {
    return CacheCount(s_textures);
}

uint32_t CompositeCacheSkinCount() {
    return CacheCount(s_skins);
}

HModel CompositeCacheCreateMonsterModel(AgentId agent, uint32_t monsterClass, const Vec3& parent) {
    uint32_t visual      = CharCliAgentGetAppearance(agent);
    // The low three bytes are signed. 0x00F6050A gives hue 10, saturation 5 and brightness -10,
    // which the adjustment below turns into 0.628, 1.05 and 0.9.
    int      hue         = int8_t(visual & 0xff);
    int      saturation  = int8_t((visual >> 8) & 0xff);
    int      brightness  = int8_t((visual >> 16) & 0xff);
    bool     shiftWanted = hue || saturation || brightness;

    const uint32_t* classInfo = CharCliClassGetInfo(monsterClass);
    if (!classInfo || !classInfo[0]) {
        LogMsg(LOG_ERROR, "Monster class %#x has no model file", monsterClass);
        return nullptr;
    }
    const uint32_t modelFile = classInfo[0];
    const uint32_t skinFile  = classInfo[1];

    CpsCacheEntry* cached = s_skins.HashFind(THashKeyU32{monsterClass});
    HGrTexture     skin   = nullptr;
    if (cached)
        skin = NewHandle(cached->texture);
    else if (skinFile)
        skin = GrTextureCreateFromFile(NameOf(skinFile).c_str(), TEXTURE_FLAGS);

    const uint32_t* agentClass = CharCliAgentGetClassInfo(agent);
    // The agent's own class info wins; the info of monsterClass serves when the agent has none.
    uint32_t        classFlags = agentClass ? agentClass[4] : classInfo[4];
    uint32_t        modelFlags = (classFlags & CLASS_FLAG_ANIM) && MissionCliGetMapKind() == 0 ? 4 : 0;

    HGrTexture     textures[CACHE_BLIT_SLOTS]      = {skin};
    std::u16string name                            = NameOf(modelFile);
    HModel         model                           = nullptr;
    if (classFlags & CLASS_FLAG_COMPOSITE) {
        uint32_t ids[COMPOSITE_MONSTER_IDS];
        uint32_t count = CompositeReadAgentIds(agent, ids);
        if (count) {
            model = ModelCreateFromSkeleton(name.c_str(), parent, modelFlags, textures);
            if (model)
                ModelRecombineIds(model, count, ids, nullptr);
        }
    }
    // Reached with no model when the class is not composite, the agent has no ids or the skeleton
    // model failed; all three fall back to the plain model.
    if (!model)
        model = ModelCreate(name.c_str(), parent, modelFlags, textures);
    if (!model) {
        LogMsg(LOG_ERROR, "Monster class %#x: model file %#x could not be created", monsterClass, modelFile);
        HandleCloseOpt(HandleRecOf(skin));
        return nullptr;
    }
    if (classFlags & CLASS_FLAG_ANIM)
        ModelSetAnimParam(model, ANIM_PARAM_IDLES, 1);
    ModelSetCategory(model, MODEL_CATEGORY_COMPOSITE);
    // Lets go of this function's own handle, which may be null when the class has no skin file.
    HandleCloseOpt(HandleRecOf(skin));

    // A cached skin already carries the colour shift, and adjusting it again would add a second
    // shift on top. So the shift is applied once, by the first monster of the class that yields a
    // texture.
    if (!cached && (shiftWanted || skinFile)) {
        // The model's own texture: the shift shows on it, and later monsters share it.
        HGrTexture texture = ModelGetBlitTexture(model, 0);
        if (shiftWanted && !texture)
            LogMsg(LOG_ERROR,
                   "Monster class %u specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN.  FileId=%x.",
                   monsterClass, modelFile);
        if (texture) {
            if (shiftWanted)
                GrTextureAdjust(texture, 0, 1.0f, float(hue) * 0.0628f, 1 + float(saturation) * 0.01f,
                                1 + float(brightness) * 0.01f);
            // The entry holds the handle; later monsters of the class share it.
            CacheAdd(&s_skins, monsterClass, false, texture);
        }
    }
    return model;
}
