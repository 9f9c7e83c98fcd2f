#include "Client/Ui/UiIcon.h"

#include <cstddef>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/Composite/CpsTex.h"
#include "Client/Const/ConstItemPvp.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Pref/Pref.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

constexpr uint32_t UIICON_FILE_FLAGS  = 80;
constexpr uint32_t UIICON_PVP_FLAG    = 0x20000000;
constexpr uint32_t UIICON_MAX_SLOTS   = 256;

HGrTexture UiIconLoadFile(uint32_t fileId) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    return GrTextureCreateFromFile(name, UIICON_FILE_FLAGS);
}

}  // namespace

UiIconCache::UiIconCache(uint32_t maxCount)
    : m_maxCount(maxCount), m_table(offsetof(Entry, link), UIICON_MAX_SLOTS, 8) {
    ASSERTMSG(maxCount, "maxCount");
}

UiIconCache::~UiIconCache() {
    Clear();
}

HGrTexture UiIconCache::MakeTexture(uint32_t id) {
    return UiIconLoadFile(id);
}

HGrTexture UiIconCache::MakeTexture(uint32_t a, uint32_t) {
    return UiIconLoadFile(a);
}

HGrTexture UiIconCache::Add(const Key& key) {
    Entry* entry   = new Entry;
    entry->key     = key;
    ListNodeInit2(&entry->link);
    entry->texture = key.parts == 1 ? MakeTexture(key.a) : MakeTexture(key.a, key.b);
    m_table.HashAdd(entry, key);
    // The new entry is not on the use list yet, so it is never the one evicted.
    if (m_count < m_maxCount)
        ++m_count;
    else if (m_useRing.next != &m_useRing) {
        Remove(EntryOfUse(m_useRing.next));
        ++m_count;
    }
    RingLinkAfter(&entry->useLink, m_useRing.prev);
    return entry->texture;
}

void UiIconCache::Remove(Entry* entry) {
    m_table.HashRemove(entry);
    RingUnlink(&entry->useLink);
    if (entry->texture)
        HandleClose(HandleRecOf(entry->texture));
    delete entry;
    --m_count;
}

void UiIconCache::Forget(uint32_t id) {
    if (Entry* entry = m_table.HashFind(Key{id, 0, 1}))
        Remove(entry);
}

void UiIconCache::Clear() {
    while (Entry* entry = m_table.Head())
        Remove(entry);
}

bool UiIconCache::IsCached(uint32_t id) const {
    return m_table.HashFind(Key{id, 0, 1}) != nullptr;
}

bool UiIconCache::IsCached(uint32_t a, uint32_t b) const {
    return m_table.HashFind(Key{a, b, 2}) != nullptr;
}

namespace {

class UiIconItemCache final : public UiIconCache {
public:
    UiIconItemCache() : UiIconCache(UI_ICON_ITEM_CAPACITY) {}

protected:
    HGrTexture MakeTexture(uint32_t itemId) override {
        const ItemData* data = ItemCliGetData(itemId);
        // The record is the server's: a composite item without a composite
        // would fail the loader, so it shows the generic icon.
        if ((data->flags & ITEM_FLAG_COMPOSITE) && !data->fileId)
            return LoadUiTexture(UI_ICON_GENERIC_ITEM_FILE, data->flags & ~ITEM_FLAG_COMPOSITE, data->param16,
                                 data->param8);
        return LoadUiTexture(data->fileId, data->flags, data->param16, data->param8);
    }
};

class UiIconPvpItemCache final : public UiIconCache {
public:
    UiIconPvpItemCache() : UiIconCache(UI_ICON_ITEM_CAPACITY) {}

protected:
    HGrTexture MakeTexture(uint32_t pvpIndex, uint32_t second) override {
        const ConstItemPvpItem* row = ConstItemPvpGetItem(pvpIndex);
        return LoadUiTexture(row->item, row->flags | UIICON_PVP_FLAG, second, row->value0);
    }
};

class UiIconPvpUnlockCache final : public UiIconCache {
public:
    UiIconPvpUnlockCache() : UiIconCache(UI_ICON_ITEM_CAPACITY) {}

protected:
    HGrTexture MakeTexture(uint32_t unlockIndex) override {
        const ConstItemPvpUnlock* row = ConstItemPvpGetUnlock(unlockIndex);
        return LoadUiTexture(row->item, row->flags | UIICON_PVP_FLAG, 0, 0);
    }
};

class UiIconSkillCache final : public UiIconCache {
public:
    UiIconSkillCache() : UiIconCache(UI_ICON_SKILL_CAPACITY) {}

protected:
    HGrTexture MakeTexture(uint32_t skill) override { return UiIconLoadFile(UiGetSkillIconFileId(skill, false)); }
};

UiIconItemCache      s_iconItems;
UiIconPvpItemCache   s_iconPvpItems;
UiIconPvpUnlockCache s_iconPvpUnlocks;
UiIconSkillCache     s_iconSkills;

constexpr uint32_t UIICON_PREF_HD_UI = 97;

}  // namespace

uint32_t UiGetSkillIconFileId(SkillId skill, bool highRes) {
    const SkillData* row    = ConstSkillGet(skill);
    uint32_t         fileId = row->icon;
    if (row->iconAlt && MissionCliIsTerritory5Or6())
        fileId = row->iconAlt;
    if (highRes && row->iconHighRes && FeatureIsEnabled(FEATURE_HD_UI) && PrefGetFlag(UIICON_PREF_HD_UI))
        fileId = row->iconHighRes;
    return fileId;
}

HGrTexture UiIconGetItem(ItemId itemId) {
    ASSERTMSG(itemId, "itemId");
    return GrTextureDuplicate(s_iconItems.Get(itemId));
}

HGrTexture UiIconGetPvpItem(uint32_t pvpIndex, uint32_t second) {
    ASSERTMSG(pvpIndex, "pvpIndex");
    return GrTextureDuplicate(s_iconPvpItems.Get(pvpIndex, second));
}

HGrTexture UiIconGetPvpUnlock(uint32_t unlockIndex) {
    ASSERTMSG(unlockIndex, "unlockIndex");
    return GrTextureDuplicate(s_iconPvpUnlocks.Get(unlockIndex));
}

HGrTexture UiIconGetSkill(SkillId skill) {
    ASSERTMSG(skill, "skill");
    return GrTextureDuplicate(s_iconSkills.Get(skill));
}

bool UiIconIsSkillCached(SkillId skill) {
    return s_iconSkills.IsCached(skill);
}

void UiIconForgetItem(ItemId itemId) {
    s_iconItems.Forget(itemId);
}

void UiIconItemChanged(ItemId itemId) {
    s_iconItems.Forget(itemId);
    FrameBroadcastMsg(UI_MSG_ICON_ITEM_CHANGED, itemId, 0);
}

void UiIconClearCaches() {
    s_iconItems.Clear();
    s_iconPvpItems.Clear();
    s_iconPvpUnlocks.Clear();
    s_iconSkills.Clear();
}

bool UiIconIsItemCached(ItemId itemId) {
    return s_iconItems.IsCached(itemId);
}
