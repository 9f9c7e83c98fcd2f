/*
 * Loads, caches and composes the icons that windows draw. The getters and UiIconDrawSkill go
 * through UiIconCache::Get; a hit moves the entry to the recent end of the use ring, and a miss
 * runs Add, which calls the virtual MakeTexture of the cache concerned. The getters duplicate the
 * cached handle for their caller, while the drawing code borrows it for one blit. Drawing also
 * needs the shared overlay list, so UiIconInit must run before the draw functions and
 * UiIconShutdown after them.
 */
#include "Client/Ui/UiIcon.h"

#include <cstddef>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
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

// Skill ids are server data (skill bars, effects): one past the table is
// the empty skill's, with a line.
SkillId UiIconKnownSkill(SkillId skill) {
    if (skill < CONST_SKILLS)
        return skill;
    LogMsg(LOG_ERROR, "Skill icon: skill %u is not in the skill table", skill);
    return 0;
}

}  // namespace

// The table chains entries through the link member embedded in Entry, hence the offset. The
// capacity must be at least 1: Add finds nothing to evict on its first call, and with a limit of 0
// it would not count that entry.
UiIconCache::UiIconCache(uint32_t maxCount)
    : m_maxCount(maxCount), m_table(offsetof(Entry, link), UIICON_MAX_SLOTS, 8) {
    ASSERTMSG(maxCount, "maxCount");
}

// Entries are heap objects owned by the cache, and they are freed here while the table and ring
// members still exist.
UiIconCache::~UiIconCache() {
    Clear();
}

HGrTexture UiIconCache::MakeTexture(uint32_t id) {
    return UiIconLoadFile(id);
}

// The second part is ignored here: a pair-keyed cache that needs it has to override this overload.
HGrTexture UiIconCache::MakeTexture(uint32_t a, uint32_t) {
    return UiIconLoadFile(a);
}

// The miss path of Lookup. A null texture is stored like any other, so a load that yields null is
// not tried again until the entry is evicted or forgotten.
HGrTexture UiIconCache::Add(const Key& key) {
    Entry* entry   = new Entry;
    entry->key     = key;
    ListNodeInit2(&entry->link);
    // The part count picks the overload, so a derived cache overrides just the one that matches
    // the Get it is used with.
    entry->texture = key.parts == 1 ? MakeTexture(key.a) : MakeTexture(key.a, key.b);
    m_table.HashAdd(entry, key);
    // The new entry is not on the use list yet, so it is never the one evicted.
    if (m_count < m_maxCount)
        ++m_count;
    else if (m_useRing.next != &m_useRing) {
        // The entry after the ring's head is the least recently used. With 64 of 64 in use, Remove
        // brings the count to 63 and the increment restores 64 for the new entry.
        Remove(EntryOfUse(m_useRing.next));
        ++m_count;
    }
    // Linking behind the head's prev puts the entry at the most recent end, where Lookup also
    // moves a hit.
    RingLinkAfter(&entry->useLink, m_useRing.prev);
    return entry->texture;
}

// The entry must leave both the table and the use ring before it is deleted, since both link
// through its own memory. Only the cache's handle is closed; duplicates given out by the getters
// belong to their callers.
void UiIconCache::Remove(Entry* entry) {
    m_table.HashRemove(entry);
    RingUnlink(&entry->useLink);
    if (entry->texture)
        HandleClose(HandleRecOf(entry->texture));
    delete entry;
    --m_count;
}

// Matches one-part keys only: an entry made from a pair has parts 2 and is not found. An id that
// is not cached is ignored.
void UiIconCache::Forget(uint32_t id) {
    if (Entry* entry = m_table.HashFind(Key{id, 0, 1}))
        Remove(entry);
}

void UiIconCache::Clear() {
    // Remove takes the head out of the table, so each pass sees a new head until none is left.
    while (Entry* entry = m_table.Head())
        Remove(entry);
}

// A plain probe: it neither loads the icon nor changes the use order.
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
    // The key is the item id alone, so after a record changes the old picture is still served
    // until UiIconForgetItem or UiIconItemChanged drops it.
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
    // The second value goes into the texture as well as the index, so both have to be in the key.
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
    // The file is chosen once, on the miss, and never the high-resolution one. A later hit returns
    // the same texture even if UiGetSkillIconFileId would by then pick another file.
    HGrTexture MakeTexture(uint32_t skill) override { return UiIconLoadFile(UiGetSkillIconFileId(skill, false)); }
};

UiIconItemCache      s_iconItems;
UiIconPvpItemCache   s_iconPvpItems;
UiIconPvpUnlockCache s_iconPvpUnlocks;
UiIconSkillCache     s_iconSkills;

constexpr uint32_t UIICON_PREF_HD_UI = 97;
// Overlay modes of FrameImageListCopy: the overlay layer, copied or blended.
constexpr uint32_t UIICON_MODE_COPY  = 2;
constexpr uint32_t UIICON_MODE_BLEND = 3;
constexpr uint32_t UIICON_ICON_INSET = 4;

HFrameImageList s_overlaysSkills;
HGrTexture      s_specialSkill;

// The overlay number is an image index in the shared list, so the UI_ICON_OVERLAY constants must
// follow the order of the art.
void UiIconOverlay(HFrameImageList imageList, uint32_t index, uint32_t overlay, uint32_t mode) {
    ASSERTMSG(s_overlaysSkills, "s_overlaysSkills");
    FrameImageListCopy(imageList, index, s_overlaysSkills, overlay, mode);
}

}  // namespace

void UiIconInit() {
    // A second call without a shutdown between would lose the first list.
    ASSERTMSG(!s_overlaysSkills, "!s_overlaysSkills");
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(UI_ICON_OVERLAY_ART, name);
    // At 56 pixels a cell, 256 x 128 has room for 4 across and 2 down, enough for the 5 overlays
    // asked for.
    s_overlaysSkills = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 7, 18, {UI_ICON_SIZE, UI_ICON_SIZE},
                                                   {256, 128}, name, 5);
}

// The handles are reset to null, so a repeated call does nothing more with them and UiIconInit can
// run again.
void UiIconShutdown() {
    if (s_overlaysSkills)
        FrameImageListDestroy(s_overlaysSkills);
    s_overlaysSkills = nullptr;
    if (s_specialSkill)
        HandleClose(HandleRecOf(s_specialSkill));
    s_specialSkill = nullptr;
    UiIconClearCaches();
}

HFrameImageList UiIconCreateImage(uint32_t imageCount, uint32_t flags) {
    (void)imageCount;  // the list grows with the indices its owner allocates
    HFrameImageList list;
    // The flag changes the base layer's format; the layer added on top is ARGB_8888 in both cases
    // and receives the overlays.
    if (flags & UI_ICON_IMAGE_COMPRESSED) {
        list = FrameImageListCreate(GR_FORMAT_DXT1, 7, 18, {UI_ICON_SIZE, UI_ICON_SIZE});
        FrameImageListAddLayer(list, GR_FORMAT_ARGB_8888, 7, 18);
    } else {
        list = FrameImageListCreate(GR_FORMAT_DXTL, 0, 0x100000, {UI_ICON_SIZE, UI_ICON_SIZE});
        FrameImageListAddLayer(list, GR_FORMAT_ARGB_8888, 7, 0);
    }
    FrameImageListSetParams(list, 0, 0);
    return list;
}

// The special picture wins over the skill, and an unknown skill ends as the empty slot. The marks
// and the dimming apply to whichever of the three was drawn.
void UiIconDrawSkill(HFrameImageList imageList, uint32_t index, SkillId skill, uint32_t flags) {
    skill = UiIconKnownSkill(skill);
    if (flags & UI_ICON_DRAW_SPECIAL) {
        // Loaded at the first special draw and kept until UiIconShutdown.
        if (!s_specialSkill) {
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(UI_ICON_SPECIAL_SKILL, name);
            s_specialSkill = GrTextureCreateFromFile(name, 0);
        }
        FrameImageListBlt(imageList, index, s_specialSkill, {0, 0}, 0, 0);
        UiIconOverlay(imageList, index, UI_ICON_OVERLAY_FRAME, UIICON_MODE_COPY);
    } else if (skill) {
        const SkillData* row  = ConstSkillGet(skill);
        const Coord2u    dims = FrameImageListGetImageDims(imageList);
        // The icon is shifted by the inset and cut by the same amount: in a 56 x 56 image, 52 x 52
        // pixels land at (4, 4) and end at the image's edge. The texture is borrowed, which is
        // enough as it is used at once.
        FrameImageListBltEx(imageList, index, {UIICON_ICON_INSET, UIICON_ICON_INSET}, s_iconSkills.Get(skill),
                            {0, 0, dims.x - UIICON_ICON_INSET, dims.y - UIICON_ICON_INSET}, 0, 0);
        // The frame is copied, which replaces the old overlay; the elite mark and the later marks
        // are blended and so must come after it.
        UiIconOverlay(imageList, index, UI_ICON_OVERLAY_FRAME, UIICON_MODE_COPY);
        if (row->flags & SKILLFLAG_ELITE)
            UiIconOverlay(imageList, index, UI_ICON_OVERLAY_ELITE, UIICON_MODE_BLEND);
    } else
        UiIconOverlay(imageList, index, UI_ICON_OVERLAY_EMPTY, UIICON_MODE_COPY);
    if (flags & UI_ICON_DRAW_MARK4)
        UiIconOverlay(imageList, index, UI_ICON_OVERLAY_MARK4, UIICON_MODE_BLEND);
    if (flags & UI_ICON_DRAW_MARK3)
        UiIconOverlay(imageList, index, UI_ICON_OVERLAY_MARK3, UIICON_MODE_BLEND);
    // This reads the composed image back, so it has to stay the last step. The adjusted copy is
    // written over the same index and its handle closed here.
    if (flags & UI_ICON_DRAW_DIM) {
        FramePoint uvSize, uvPos;
        HGrTexture image = FrameImageListNewImage(imageList, index, &uvSize, &uvPos);
        GrTextureAdjust(image, 0, 1, 0, 0.25f, 1);
        FrameImageListBlt(imageList, index, image, {0, 0}, 0, 0);
        HandleClose(HandleRecOf(image));
    }
}

void UiIconDrawFile(HFrameImageList imageList, uint32_t index, const char16_t fileName[]) {
    ASSERTMSG(fileName && fileName[0], "filename && filename[0]");
    // This texture bypasses the caches, so it is loaded for each call and closed right after the
    // blit.
    HGrTexture texture = GrTextureCreateFromFile(fileName, UIICON_FILE_FLAGS);
    FrameImageListBlt(imageList, index, texture, {0, 0}, 0, 0);
    HandleClose(HandleRecOf(texture));
    UiIconOverlay(imageList, index, UI_ICON_OVERLAY_FRAME, UIICON_MODE_COPY);
}

// Later choices override earlier ones: for a row with all three files, the territory variant
// replaces the plain icon and the high-resolution file replaces both. A skill past the table uses
// row 0.
uint32_t UiGetSkillIconFileId(SkillId skill, bool highRes) {
    const SkillData* row    = ConstSkillGet(UiIconKnownSkill(skill));
    uint32_t         fileId = row->icon;
    if (row->iconAlt && MissionCliIsTerritory5Or6())
        fileId = row->iconAlt;
    if (highRes && row->iconHighRes && FeatureIsEnabled(FEATURE_HD_UI) && PrefGetFlag(UIICON_PREF_HD_UI))
        fileId = row->iconHighRes;
    return fileId;
}

HGrTexture UiIconGetItem(ItemId itemId) {
    ASSERTMSG(itemId, "itemId");
    // The duplicate keeps the caller independent of eviction; the caller has to close it.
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

// A skill past the table is cached under its own number but shows the icon of skill 0, because the
// range check happens while the file is chosen.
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
    // Forgetting comes before the broadcast, so a view that fetches the icon while handling the
    // message gets a fresh one.
    s_iconItems.Forget(itemId);
    FrameBroadcastMsg(UI_MSG_ICON_ITEM_CHANGED, itemId, 0);
}

// Handles borrowed from Get are dead after this; duplicates from the getters are not affected.
void UiIconClearCaches() {
    s_iconItems.Clear();
    s_iconPvpItems.Clear();
    s_iconPvpUnlocks.Clear();
    s_iconSkills.Clear();
}

bool UiIconIsItemCached(ItemId itemId) {
    return s_iconItems.IsCached(itemId);
}
