// The icon caches: least recently used eviction at the capacity, one texture
// per key however often asked, two-part keys kept apart as pairs, and the
// item-changed broadcast that reaches item views whether or not the item was
// cached; the skill icons and the choice of a skill's icon file.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/UiIcon.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTex2d.h"
#include "support/FrameRig.h"
#include "support/LogCapture.h"

namespace {

// Makes a one-colour texture per key and counts how often each was made.
class CountingIconCache final : public UiIconCache {
public:
    explicit CountingIconCache(uint32_t capacity) : UiIconCache(capacity) {}
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> made;

protected:
    HGrTexture MakeTexture(uint32_t id) override {
        ++made[{id, ~0u}];
        return GrBuildColorTexture(0xFF000000u | id);
    }
    HGrTexture MakeTexture(uint32_t a, uint32_t b) override {
        ++made[{a, b}];
        return GrBuildColorTexture(0xFF000000u | (a << 8) | b);
    }
};

TEST(UiIcon, NinetyItemsKeepEightyNineEvictingTheLeastRecentlyAsked) {
    const struct {
        const char* name;
        uint32_t    askAgain;  // asked again after the 45th, 0 for none
        uint32_t    evicted;
    } cases[] = {
        {"first asked goes", 0, 1},
        {"first asked again stays, the second goes", 1, 2},
        {"a middle one asked again: the first still goes", 30, 1},
    };
    for (const auto& c : cases) {
        CountingIconCache cache(UI_ICON_ITEM_CAPACITY);
        for (uint32_t item = 1; item <= 90; ++item) {
            cache.Get(item);
            if (item == 45 && c.askAgain)
                cache.Get(c.askAgain);
        }
        EXPECT_EQ(cache.Count(), 89u) << c.name;
        for (uint32_t item = 1; item <= 90; ++item)
            EXPECT_EQ(cache.IsCached(item), item != c.evicted) << c.name << " item " << item;
        // Asked again, the evicted one is made anew.
        cache.Get(c.evicted);
        EXPECT_EQ((cache.made[{c.evicted, ~0u}]), 2u) << c.name;
        EXPECT_EQ(cache.Count(), 89u) << c.name;
    }
}

TEST(UiIcon, OneTexturePerKeyWhateverTheAsks) {
    CountingIconCache cache(4);
    HGrTexture first  = cache.Get(7);
    HGrTexture second = cache.Get(7);
    EXPECT_EQ(first, second);
    EXPECT_EQ((cache.made[{7, ~0u}]), 1u);
    EXPECT_EQ(cache.Count(), 1u);
    // Handles handed out are the caller's: closing them leaves the cached one.
    HGrTexture a = GrTextureDuplicate(cache.Get(7));
    HGrTexture b = GrTextureDuplicate(cache.Get(7));
    EXPECT_NE(a, b);
    HandleClose(HandleRecOf(a));
    EXPECT_EQ(GrTexture2dGetView(b).format, GrTexture2dGetView(cache.Get(7)).format);
    HandleClose(HandleRecOf(b));
    cache.Forget(7);
    EXPECT_FALSE(cache.IsCached(7));
    EXPECT_EQ(cache.Count(), 0u);
    cache.Forget(7);  // not cached: nothing
}

TEST(UiIcon, TwoPartKeysArePairs) {
    CountingIconCache cache(UI_ICON_ITEM_CAPACITY);
    // (1, 340) and (2, 0) would share the key 680 as index x 340 + value.
    const std::pair<uint32_t, uint32_t> keys[] = {{3, 5}, {3, 6}, {1, 340}, {2, 0}, {0x01000000, 7}, {0x01000001, 7}};
    for (const auto& [a, b] : keys)
        cache.Get(a, b);
    EXPECT_EQ(cache.Count(), 6u);
    for (const auto& [a, b] : keys) {
        EXPECT_TRUE(cache.IsCached(a, b)) << a << "," << b;
        EXPECT_EQ((cache.made[{a, b}]), 1u) << a << "," << b;
    }
    EXPECT_FALSE(cache.IsCached(3, 7));
    EXPECT_FALSE(cache.IsCached(3));  // a one-part key is another key
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0u);
}

TEST(UiIconDeathTest, ZeroKeysAndCapacityAreFatal) {
    EXPECT_DEATH(CountingIconCache(0), "maxCount");
    CountingIconCache cache(2);
    EXPECT_DEATH(cache.Get(0), "id");
    EXPECT_DEATH(cache.Get(0, 5), "id");
    EXPECT_DEATH(UiIconGetItem(0), "itemId");
    EXPECT_DEATH(UiIconGetPvpItem(0, 1), "pvpIndex");
    EXPECT_DEATH(UiIconGetPvpUnlock(0), "unlockIndex");
    EXPECT_DEATH(UiIconGetSkill(0), "skill");
    EXPECT_DEATH(UiIconDrawFile(nullptr, 0, u""), "filename");
    EXPECT_DEATH(UiIconDrawFile(nullptr, 0, nullptr), "filename");
}

std::vector<uintptr_t> s_iconChanged;

int32_t IconViewProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == UI_MSG_ICON_ITEM_CHANGED)
        s_iconChanged.push_back(wparam);
    return FrameDefProc(hdr, wparam, lparam);
}

TEST(UiIcon, ItemChangedBroadcastsEvenForAnItemNotCached) {
    FrameRig rig;
    ASSERT_TRUE(rig.Ready());
    const FrameId view = FrameCreate(0, 0, 0, IconViewProc, 0, nullptr);
    ASSERT_TRUE(view);
    FrameRegisterMsg(view, UI_MSG_ICON_ITEM_CHANGED);
    s_iconChanged.clear();
    ASSERT_FALSE(UiIconIsItemCached(4242));
    UiIconItemChanged(4242);
    if (s_iconChanged.empty())
        rig.Step();
    EXPECT_EQ(s_iconChanged, std::vector<uintptr_t>{4242});
    FrameDestroy(view);
}

// A composite item whose record names no composite (server data) shows the
// generic icon's model instead of asking the composite for geometry.
TEST(UiIcon, CompositeItemWithoutACompositeShowsTheGenericIcon) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    const ItemDescribeArgs plain{2, 0x1234, 0, 3, 4, 0, 0, 0, 0};
    const ItemDescribeArgs orphan{3, 0, 0, 3, 4, 0, 0, ITEM_FLAG_COMPOSITE, 0};
    ASSERT_TRUE(ItemCliItemDescribe(plain, nullptr));
    ASSERT_TRUE(ItemCliItemDescribe(orphan, nullptr));
    {
        LogCapture log;
        HGrTexture icon = UiIconGetItem(3);
        EXPECT_TRUE(icon);
        EXPECT_FALSE(log.Has(u"does not have geometry"));
        EXPECT_TRUE(log.Has(u"0x30462")) << "the generic icon's file, 197730";
        HandleClose(HandleRecOf(icon));
    }
    {
        LogCapture log;
        HGrTexture icon = UiIconGetItem(2);
        EXPECT_TRUE(log.Has(u"0x1234"));  // its own file
        HandleClose(HandleRecOf(icon));
    }
    EXPECT_TRUE(UiIconIsItemCached(3));
    UiIconClearCaches();
    EXPECT_FALSE(UiIconIsItemCached(3));
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

// The high-resolution icon is chosen only when asked, with the preference on,
// and only for rows that have one; the plain icon otherwise.
TEST(UiIcon, SkillIconFileFollowsTheHdUiPreferenceOnlyForRowsWithAHighResolutionIcon) {
    PrefInit();
    ASSERT_FALSE(MissionCliIsTerritory5Or6());
    ASSERT_TRUE(FeatureIsEnabled(FEATURE_HD_UI));
    uint32_t withHighRes = 0;
    for (uint32_t pref : {0u, 1u}) {
        PrefSetFlag(97, pref);
        for (SkillId s = 0; s < CONST_SKILLS; ++s) {
            const SkillData* row = ConstSkillGet(s);
            EXPECT_EQ(UiGetSkillIconFileId(s, false), row->icon) << s;
            const uint32_t want = pref && row->iconHighRes ? row->iconHighRes : row->icon;
            EXPECT_EQ(UiGetSkillIconFileId(s, true), want) << s << " pref " << pref;
            withHighRes += pref && row->iconHighRes && row->iconHighRes != row->icon;
        }
    }
    EXPECT_GT(withHighRes, 0u) << "no row tells the two apart";
    // A skill id from the server past the table: the empty skill's icon,
    // with a line, not the table's assertion.
    LogCapture log;
    EXPECT_EQ(UiGetSkillIconFileId(CONST_SKILLS, false), ConstSkillGet(0)->icon);
    EXPECT_TRUE(log.Has(u"is not in the skill table"));
    PrefSetFlag(97, 0);
    PrefShutdownForTest();
}

// Sixty-four skill icons kept, the least recently asked evicted first.
TEST(UiIcon, SkillIconsKeepSixtyFourEvictingTheLeastRecentlyAsked) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    PrefInit();
    UiIconClearCaches();
    HGrTexture first = UiIconGetSkill(1);
    EXPECT_TRUE(first);
    HGrTexture again = UiIconGetSkill(1);
    EXPECT_NE(first, again) << "two handles of the caller's";
    HandleClose(HandleRecOf(first));
    HandleClose(HandleRecOf(again));
    for (SkillId s = 2; s <= 65; ++s)
        HandleClose(HandleRecOf(UiIconGetSkill(s)));
    EXPECT_FALSE(UiIconIsSkillCached(1)) << "the 65th skill evicts the first";
    for (SkillId s = 2; s <= 65; ++s)
        EXPECT_TRUE(UiIconIsSkillCached(s)) << s;
    UiIconClearCaches();
    EXPECT_FALSE(UiIconIsSkillCached(2));
    PrefShutdownForTest();
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

}  // namespace
