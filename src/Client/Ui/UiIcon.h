// Icons of items, PvP items, PvP unlocks and skills drawn by many windows at
// once: bounded caches of their textures, least recently used evicted first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTex.h"



constexpr uint32_t UI_ICON_ITEM_CAPACITY  = 89;
constexpr uint32_t UI_ICON_SKILL_CAPACITY = 64;
constexpr uint32_t UI_MSG_ICON_ITEM_CHANGED = 0x10000177;
// Shown for a composite item whose record names no composite.
constexpr uint32_t UI_ICON_GENERIC_ITEM_FILE = 197730;

// One cache: a key of one part, or of two (the PvP items' index and second
// value, kept as a pair so that no two icons share a key).
class UiIconCache {
public:
    explicit UiIconCache(uint32_t maxCount);
    virtual ~UiIconCache();
    UiIconCache(const UiIconCache&)            = delete;
    UiIconCache& operator=(const UiIconCache&) = delete;

    // Borrowed: the cache keeps it until the entry is evicted.
    HGrTexture Get(uint32_t id) { return Lookup({id, 0, 1}); }
    HGrTexture Get(uint32_t a, uint32_t b) { return Lookup({a, b, 2}); }
    void       Forget(uint32_t id);
    // Closes every cached texture.
    void       Clear();

    uint32_t Count() const { return m_count; }
    bool     IsCached(uint32_t id) const;
    bool     IsCached(uint32_t a, uint32_t b) const;

protected:
    // The default treats the key as an archive file id.
    virtual HGrTexture MakeTexture(uint32_t id);
    virtual HGrTexture MakeTexture(uint32_t a, uint32_t b);

private:
    struct Key {
        uint32_t a, b, parts;
        // Multiplicative mixing: the table's byte hash walks the twelve
        // bytes one at a time, several times the cost of the rest of a hit.
        uint32_t GetHash() const {
            uint32_t h = a * 0x9E3779B1u ^ (b + parts) * 0x85EBCA77u;
            return h ^ (h >> 15);
        }
    };
    struct Entry {
        Key        key;
        THashLink  link;
        RingLink   useLink;  // on the use ring, least recently used after its head
        HGrTexture texture = nullptr;
        bool       operator==(const Key& k) const { return key.a == k.a && key.b == k.b && key.parts == k.parts; }
    };
    // A hit stays inline (a hash probe and a list move); the miss is not.
    HGrTexture Lookup(const Key& key) {
        ASSERTMSG(key.a, "id");
        Entry* entry = m_table.HashFind(key);
        if (!entry)
            return Add(key);
        // The use order is a ring: moving to its most recent end is two
        // unlinks and two links, where the general list's relink also
        // checks its link offsets (half the time of a hit).
        if (m_useRing.prev != &entry->useLink)
            RingLinkAfter(&entry->useLink, m_useRing.prev);
        return entry->texture;
    }
    HGrTexture Add(const Key& key);
    static Entry* EntryOfUse(RingLink* link) {
        return reinterpret_cast<Entry*>(reinterpret_cast<uint8_t*>(link) - offsetof(Entry, useLink));
    }
    void       Remove(Entry* entry);

    uint32_t                m_maxCount;
    uint32_t                m_count = 0;
    RingLink                m_useRing;  // head of the use order, in no entry
    THash<Entry, Key>       m_table;
};

constexpr uint32_t UI_ICON_SIZE              = 56;
constexpr uint32_t UI_ICON_OVERLAY_ART       = 104946;  // 256 x 128, five 56 x 56 overlays
constexpr uint32_t UI_ICON_SPECIAL_SKILL     = 122685;
constexpr uint32_t UI_ICON_OVERLAY_FRAME     = 0;
constexpr uint32_t UI_ICON_OVERLAY_EMPTY     = 1;
constexpr uint32_t UI_ICON_OVERLAY_ELITE     = 2;
constexpr uint32_t UI_ICON_OVERLAY_MARK3     = 3;
constexpr uint32_t UI_ICON_OVERLAY_MARK4     = 4;
constexpr uint32_t UI_ICON_DRAW_DIM          = 0x01;  // a quarter of the colour's saturation
constexpr uint32_t UI_ICON_DRAW_SPECIAL      = 0x04;
constexpr uint32_t UI_ICON_DRAW_MARK3        = 0x08;
constexpr uint32_t UI_ICON_DRAW_MARK4        = 0x10;
constexpr uint32_t UI_ICON_IMAGE_COMPRESSED  = 0x01;

// The skill overlays' image list, between the views that show skill icons.
void UiIconInit();
// Also empties the four caches.
void UiIconShutdown();
// A list of 56 x 56 icon images with an overlay layer.
HFrameImageList UiIconCreateImage(uint32_t imageCount, uint32_t flags);
// Composes a skill's icon (0: an empty slot) with its frame, elite mark and
// the marks and dimming the flags ask for into the image.
void UiIconDrawSkill(HFrameImageList imageList, uint32_t index, SkillId skill, uint32_t flags);
// The named file's picture under the skill frame.
void UiIconDrawFile(HFrameImageList imageList, uint32_t index, const char16_t fileName[]);

// The icon file of a skill: the row's territory variant at home territories
// 5 and 6, and with highRes its high-resolution one while the HdUi feature
// and preference are on; each only where the row has one.
uint32_t UiGetSkillIconFileId(SkillId skill, bool highRes);

// A new handle of the caller's to the cached icon.
HGrTexture UiIconGetItem(ItemId itemId);
HGrTexture UiIconGetPvpItem(uint32_t pvpIndex, uint32_t second);
HGrTexture UiIconGetPvpUnlock(uint32_t unlockIndex);
// Skill 0 stands for no skill and has no icon.
HGrTexture UiIconGetSkill(SkillId skill);
bool       UiIconIsSkillCached(SkillId skill);
void       UiIconForgetItem(ItemId itemId);
// Forgets the icon and tells the item views to fetch it again.
void       UiIconItemChanged(ItemId itemId);
// Empties the four caches.
void       UiIconClearCaches();
bool       UiIconIsItemCached(ItemId itemId);
