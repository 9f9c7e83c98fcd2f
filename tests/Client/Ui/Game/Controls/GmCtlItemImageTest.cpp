// The item image on llvmpipe over the content set's slot art, each cell a
// colour of its own: which cells, tints, digits and icons a slot draws for
// its flags, key, count and item, read back where each part lies; and its
// messages, tooltip and icon loader.
//
// The icon loader on llvmpipe: the download placeholder over
// its slot while the icon file is missing from Kv.dat, kept through many
// polls; once the file is stored (as a download stores it) the slot hears of
// it within a poll or two and the placeholder fades out over 0.75 s and goes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Composite/CpsTex.h"
#include "Client/Const/ConstItemPvp.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/Controls/GmCtlItemImage.h"
#include "Client/Ui/Game/Controls/GmCtlItemLoaderRun.h"
#include "Client/Ui/Game/Controls/GmCtlSlot.h"
#include "Client/Ui/UiIcon.h"
#include "Engine/Text/Text.h"
#include "content/ContentItemSlotArt.h"
#include "content/ContentSkillImageArt.h"
#include "content/ContentTexture.h"
#include "support/LogCapture.h"
#include "support/ArchiveFiles.h"
#include "support/FrameRig.h"

namespace {

constexpr FileId kLoaderIcon = 0x7A110;

}  // namespace

TEST(GmCtlItemIconLoader, PlaceholderUntilTheIconIsStoredThenFadesOut) {
    FrameRig rig;
    ASSERT_TRUE(rig.Ready());
    HArchive archive = ArchiveOpenDefault(rig.folder.PathW("Kv.dat"), rig.context->prop);
    ASSERT_TRUE(archive);
    {
        ContentRng   rng(1);
        ContentBytes bytes;
        ContentWriteSkillImageArt(rng, GM_CTL_ITEM_LOADER_ART, &bytes);
        ArchiveStoreId(GM_CTL_ITEM_LOADER_ART, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    FrameId       loader = 0;
    const FrameId slot   = GmCtlLoaderSlot(rig, kLoaderIcon, &loader);
    ArchiveStoreId(kLoaderIcon, {1, 2, 3, 4});
    const GmCtlLoaderRun run = GmCtlLoaderFade(rig, loader, [](int64_t now) { return now < 2000; });
    GmCtlLoaderExpectFade(rig, run, 0);
    FrameDestroy(slot);
    ArchiveCloseDefault(archive, rig.context->prop);
}

namespace {

constexpr ItemId   kItem        = 7;
constexpr FileId   kItemFile    = 0x7A120;  // not a model: the icon falls back to the set's picture
constexpr uint32_t kIconColour  = 0xFF30A0E0;
constexpr float    kSide        = 90;  // parts in fractions of 100 pixels
constexpr float    kAt          = 100;

std::vector<uint8_t> SlotBytes(const std::function<void(ContentRng&, ContentBytes*)>& write) {
    ContentRng   rng(1);
    ContentBytes bytes;
    write(rng, &bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

class GmCtlItemImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_rig.Ready());
        m_archive = ArchiveOpenDefault(m_rig.folder.PathW("Kv.dat"), m_rig.context->prop);
        ASSERT_TRUE(m_archive);
        uint32_t                     count = 0;
        const ContentItemSlotArtRow* rows  = ContentItemSlotArtRows(&count);
        for (uint32_t i = 0; i < count; ++i)
            ArchiveStoreId(rows[i].fileId, SlotBytes([&](ContentRng& rng, ContentBytes* out) {
                               ContentWriteItemSlotArt(rng, rows[i].fileId, out);
                           }));
        ArchiveStoreId(GM_CTL_ITEM_LOADER_ART, SlotBytes([](ContentRng& rng, ContentBytes* out) {
                           ContentWriteSkillImageArt(rng, GM_CTL_ITEM_LOADER_ART, out);
                       }));
        // The item's picture: clear on its left half, so the background shows there.
        const std::vector<uint8_t> icon = SlotBytes([](ContentRng&, ContentBytes* out) {
            ContentWriteAtexTexels(64, 64, [](uint32_t x, uint32_t) { return x < 32 ? 0u : kIconColour; }, out);
        });
        ArchiveStoreId(COMPOSITE_UI_FALLBACK_PICTURE, icon);
        ArchiveStoreId(kItemFile, {1, 2, 3, 4});
        PrefInit();
        PrefSetFlag(88, 1);
        Describe(0, 1);
    }
    void TearDown() override {
        if (m_slot)
            FrameDestroy(m_slot);
        UiIconClearCaches();
        ItemCliReset();
        PrefSetFlag(88, 0);
        PrefShutdownForTest();
        if (m_archive)
            ArchiveCloseDefault(m_archive, m_rig.context->prop);
    }
    // On the rig's interactive context, which its ticks leave unset.
    void Describe(uint32_t flags, uint32_t quantity) {
        PropContext* const was = PropContextGet();
        PropContextSet(m_rig.context->prop);
        EXPECT_TRUE(ItemCliItemDescribe({kItem, kItemFile, 0, 3, 4, 0, 0, flags, 0}, nullptr));
        if (m_name.empty())
            m_name = TextEncodeString(5);  // any name will do
        EXPECT_TRUE(ItemCliItemSetDetail(kItem, 77, quantity, m_name.c_str(), 0, nullptr));
        PropContextSet(was);
    }
    void Slot(uint32_t flags, uint32_t item = kItem, uint32_t type = GM_CTL_ITEM_TYPE_INVENTORY) {
        const GmCtlItemImageCreate create{flags, 0, item, type};
        m_slot = FrameCreate(0, 0, 0, GmCtlItemImageProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        ASSERT_TRUE(m_slot);
        FrameSetRect(m_slot, {kAt, kAt}, {kSide, kSide});
        FrameShow(m_slot, 1);
    }
    // The pixel at (x, y) hundredths of the slot's parts' scale, y up.
    uint32_t At(const std::vector<uint32_t>& frame, float x, float y) const {
        return m_rig.At(frame, uint32_t(kAt + x), uint32_t(kAt + y)) | 0xFF000000;
    }

    // The shown count reads the item on the rig's context.
    uint32_t Count() {
        PropContext* const was = PropContextGet();
        PropContextSet(m_rig.context->prop);
        const uint32_t count = uint32_t(FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_GET_COUNT, 0, 0));
        PropContextSet(was);
        return count;
    }
    uint32_t Settled(float x, float y) { return At(m_rig.SettledFrame(), x, y); }

    FrameRig       m_rig;
    HArchive       m_archive = nullptr;
    FrameId        m_slot    = 0;
    std::u16string m_name;
};

constexpr uint32_t kBackgroundArt = 108152, kFrameArt = 108154, kKeyArt = 143031, kDigitArt = 107278,
                   kOverlayBArt = 337391, kGenericArt = 197730;

uint32_t Cell(uint32_t art, uint32_t cell) {
    return ContentItemSlotArtColour(art, cell);
}

// Channel by channel: c times t, or c over under at alpha a (of 255).
uint32_t Mix(uint32_t c, uint32_t t, uint32_t under = 0, uint32_t a = 255) {
    uint32_t out = 0xFF000000;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        const double v = double(c >> shift & 0xFF) * double(t >> shift & 0xFF) / 255;
        const double w = (v * a + double(under >> shift & 0xFF) * (255 - a)) / 255;
        out |= uint32_t(std::lround(w)) << shift;
    }
    return out;
}

// The art's compressed blocks of one colour decode up to 5 off in a channel;
// files differ by 8 in red, cells by 8 in green.
bool Near(uint32_t got, uint32_t want) {
    for (uint32_t shift = 0; shift < 24; shift += 8)
        if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > 6)
            return false;
    return true;
}

std::string Hex(uint32_t v) {
    char b[12];
    snprintf(b, sizeof b, "%08X", v);
    return b;
}

// Where each part shows alone, in hundredths of 10/9 of the slot's height:
// the background left of the icon's clear half, the icon, the frame's right
// ring, the key number or an overlay, and the middle of each digit, which
// its neighbours (31.25 wide, 18.75 apart) leave uncovered.
constexpr float kBackgroundAt[2] = {20, 30}, kIconAt[2] = {55, 55}, kFrameAt[2] = {70.5f, 55}, kMarkAt[2] = {60, 25};
constexpr float kDigitX[4] = {15.625f, 34.375f, 53.125f, 71.875f}, kDigitY = 78;

}  // namespace


// Background, frame and icon cells by the display flags, the background's
// rarity tint (account flag 88, plain background only) and the dimmed icon,
// each case set on one slot by message 88 and read back.
TEST_F(GmCtlItemImageTest, CellsTintsAndIconFollowTheFlags) {
    const uint32_t black = 0xFF000000, white = 0xFFFFFFFF;
    struct Case {
        const char* name;
        uint32_t    flags, itemFlags, rarity;
        uint32_t    background, frame, icon;  // colours expected at the three places
    } const cases[] = {
        {"plain", 0, 0, 1, Cell(kBackgroundArt, 0), Cell(kFrameArt, 0), kIconColour},
        {"0x1000 and 0x800", 0x1800, 0, 1, Cell(kBackgroundArt, 2), Cell(kFrameArt, 1), kIconColour},
        {"0x4 over 0x1000 and 0x800", 0x1804, 0, 1, Cell(kBackgroundArt, 3), Cell(kFrameArt, 3), kIconColour},
        {"0x8 dims the icon", 0x8, 0, 1, Cell(kBackgroundArt, 0), Cell(kFrameArt, 2),
         Mix(kIconColour, white, Cell(kBackgroundArt, 0), 192)},
        {"0x1 and 0x2: no background", 0x1, 0, 1, black, Cell(kFrameArt, 0), kIconColour},
        {"0x2", 0x2, 0, 1, black, Cell(kFrameArt, 0), kIconColour},
        {"0x200: the generic icon", 0x200, 0, 1, Cell(kGenericArt, 0), Cell(kFrameArt, 0), Cell(kGenericArt, 0)},
        {"rarity 0x10", 0, 0x10, 1, Mix(Cell(kBackgroundArt, 0), 0xFF00FF00), Cell(kFrameArt, 0), kIconColour},
        {"rarity 0x10 and 0x10000000", 0, 0x10000010, 1, Mix(Cell(kBackgroundArt, 0), 0xFFED1C24),
         Cell(kFrameArt, 0), kIconColour},
        {"rarity 0x400000", 0, 0x400000, 1, Mix(Cell(kBackgroundArt, 0), 0xFFAF78FF), Cell(kFrameArt, 0),
         kIconColour},
        {"rarity 0x20000", 0, 0x20000, 1, Mix(Cell(kBackgroundArt, 0), 0xFFFFD232), Cell(kFrameArt, 0), kIconColour},
        {"rarity off: white", 0, 0x10, 0, Cell(kBackgroundArt, 0), Cell(kFrameArt, 0), kIconColour},
        {"rarity on cell 2: white", 0x1000, 0x10, 1, Cell(kBackgroundArt, 2), Cell(kFrameArt, 0), kIconColour},
    };
    Slot(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Describe(c.itemFlags, 1);
        PrefSetFlag(88, c.rarity);
        FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_FLAGS, c.flags, 0);
        const std::vector<uint32_t> frame = m_rig.SettledFrame();
        const uint32_t got[3] = {At(frame, kBackgroundAt[0], kBackgroundAt[1]), At(frame, kIconAt[0], kIconAt[1]),
                                 At(frame, kFrameAt[0], kFrameAt[1])};
        EXPECT_TRUE(Near(got[0], c.background)) << "background " << Hex(got[0]) << ", not " << Hex(c.background);
        EXPECT_TRUE(Near(got[1], c.icon)) << "icon " << Hex(got[1]) << ", not " << Hex(c.icon);
        EXPECT_TRUE(Near(got[2], c.frame)) << "frame " << Hex(got[2]) << ", not " << Hex(c.frame);
    }
}

// The key's number (message 89) and the overlays drawn over the icon.
TEST_F(GmCtlItemImageTest, KeyNumbersAndOverlays) {
    struct Case {
        uint32_t key, flags;
        uint32_t shown;
    } const cases[] = {
        {49, 0, Cell(kKeyArt, 0)},   {57, 0, Cell(kKeyArt, 8)},       {96, 0, Cell(kKeyArt, 0)},
        {104, 0, Cell(kKeyArt, 8)},  {48, 0, Cell(kKeyArt, 9)},       {95, 0, Cell(kKeyArt, 9)},
        {32, 0, Cell(kKeyArt, 10)},  {43, 0, Cell(kKeyArt, 21)},      {44, 0, kIconColour},
        {58, 0, kIconColour},        {0, 0x40, Cell(kDigitArt, GM_CTL_ITEM_OVERLAY_A_CELL)},
        {0, 0xC0, Cell(kOverlayBArt, 0)},                             {0, 0x80, Cell(kOverlayBArt, 0)},
    };
    Slot(0);
    uint32_t flags = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " flags " << c.flags);
        // Message 89 on its own redraws the slot.
        FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_KEY, c.key, 0);
        if (c.flags != flags)
            FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_FLAGS, flags = c.flags, 0);
        const uint32_t got = Settled(kMarkAt[0], kMarkAt[1]);
        EXPECT_TRUE(Near(got, c.shown)) << Hex(got) << ", not " << Hex(c.shown);
    }
    // Without an item no overlay shows.
    const GmCtlItemImageItem none{0, 0, GM_CTL_ITEM_TYPES};
    FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&none), 0);
    FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_FLAGS, 0x40, 0);
    EXPECT_TRUE(Near(Settled(kMarkAt[0], kMarkAt[1]), Cell(kBackgroundArt, 0)));
}

// The stack count's digits (flag 0x20): the item's quantity or the override
// of message 87, none for 0 and 1, and 9999 for what four digits cannot hold.
TEST_F(GmCtlItemImageTest, StackDigitsShowTheCountOrItsOverride) {
    struct Case {
        uint32_t    quantity, override;
        const char* shown;
    } const cases[] = {
        {1, uint32_t(-1), ""},     {0, uint32_t(-1), ""},      {7, uint32_t(-1), "7"},  {10, uint32_t(-1), "10"},
        {10, 250, "250"},          {10, 0, ""},                {10, uint32_t(-1), "10"}, {999, uint32_t(-1), "999"},
        {9999, uint32_t(-1), "9999"}, {12345, uint32_t(-1), "9999"},
    };
    Slot(GM_CTL_ITEM_STACK);
    // Where no digit is drawn the background, the icon or the frame's ring shows.
    const uint32_t under[4] = {Cell(kBackgroundArt, 0), Cell(kBackgroundArt, 0), kIconColour, Cell(kFrameArt, 0)};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.quantity << " override " << int32_t(c.override));
        Describe(0, c.quantity);
        FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_STACK, c.override, 0);
        EXPECT_EQ(Count(), c.override != uint32_t(-1) ? c.override : c.quantity);
        const std::vector<uint32_t> frame = m_rig.SettledFrame();
        const size_t                n     = strlen(c.shown);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t want = i < n ? Cell(kDigitArt, uint32_t(c.shown[i] - '0')) : under[i];
            const uint32_t got  = At(frame, kDigitX[i], kDigitY);
            EXPECT_TRUE(Near(got, want)) << "digit " << i << ": " << Hex(got) << ", not " << Hex(want);
        }
    }
    // Without flag 0x20 no count shows.
    FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_FLAGS, 0, 0);
    EXPECT_TRUE(Near(Settled(kDigitX[2], kDigitY), kIconColour));
}

TEST_F(GmCtlItemImageTest, MessagesItemCountSizeAndOverrideLimit) {
    Describe(0, 12);
    Slot(0);
    EXPECT_EQ(FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_GET_ITEM, 0, 0), int32_t(kItem));
    EXPECT_EQ(Count(), 12u);
    EXPECT_EQ(FrameMeasure(m_slot, {500, 500}).width, 1);
    const FrameSize size{40, 50};
    FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_SIZE, reinterpret_cast<uintptr_t>(&size), 0);
    const FrameSize measured = FrameMeasure(m_slot, {500, 500});
    EXPECT_EQ(measured.width, 40);
    EXPECT_EQ(measured.height, 50);
    EXPECT_DEATH(FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_STACK, ITEM_STACK_SIZE_MAX + 1, 0),
                 "m_stackCountOverride <= ITEM_STACK_SIZE_MAX");

    // A PvP item's count is its override alone.
    const GmCtlItemImageItem pvp{0, 1, GM_CTL_ITEM_TYPE_PVP_ITEM};
    ASSERT_TRUE(ConstItemPvpGetItem(1)->item);
    FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&pvp), 0);
    EXPECT_EQ(FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_GET_ITEM, 0, 0), 1);
    EXPECT_EQ(Count(), 0u);

    // Rows past their tables, as a server's record may name them: an empty
    // slot and a line, for either kind.
    for (const GmCtlItemImageItem past : {GmCtlItemImageItem{0, ITEM_PVP_ITEM_COUNT, GM_CTL_ITEM_TYPE_PVP_ITEM},
                                          GmCtlItemImageItem{0, ITEM_PVP_UNLOCK_COUNT, GM_CTL_ITEM_TYPE_PVP_UNLOCK}}) {
        LogCapture log;
        FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&past), 0);
        EXPECT_EQ(FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_GET_ITEM, 0, 0), 0) << past.type;
        EXPECT_TRUE(log.Has(u"GmCtlItemImage")) << past.type;
    }
}

namespace {

int32_t ItemTipProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

}  // namespace

// The tooltip of the item kind while there is an item and neither 0x400 nor
// 0x8 is set; a kind the item windows gave no tooltip has none.
TEST_F(GmCtlItemImageTest, TooltipFollowsTheItemAndFlags) {
    GmCtlItemImageSetTipProcs({ItemTipProc, ItemTipProc, nullptr, ItemTipProc});
    Slot(0);
    EXPECT_TRUE(FrameHasTip(m_slot));
    for (const uint32_t flags : {GM_CTL_ITEM_NO_TIP, GM_CTL_ITEM_DIMMED}) {
        FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_FLAGS, flags, 0);
        EXPECT_FALSE(FrameHasTip(m_slot)) << flags;
    }
    FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_FLAGS, GM_CTL_ITEM_TIP_LOW, 0);
    EXPECT_TRUE(FrameHasTip(m_slot));
    const GmCtlItemImageItem pvp{0, 1, GM_CTL_ITEM_TYPE_PVP_ITEM};
    FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&pvp), 0);
    EXPECT_FALSE(FrameHasTip(m_slot)) << "no PvP item tooltip was given";
    const GmCtlItemImageItem unlock{0, 1, GM_CTL_ITEM_TYPE_PVP_UNLOCK};
    FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&unlock), 0);
    EXPECT_TRUE(FrameHasTip(m_slot));
    const GmCtlItemImageItem none{0, 0, GM_CTL_ITEM_TYPES};
    FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&none), 0);
    EXPECT_FALSE(FrameHasTip(m_slot));
    GmCtlItemImageSetTipProcs({});
}

// A PvP row that names no icon file (row 170, a retired item) makes the slot
// empty: no item, no icon, overlay, count, loader or tooltip; what shows is
// what a slot given no item shows.
TEST_F(GmCtlItemImageTest, APvpRowWithoutAnIconShowsAnEmptySlot) {
    constexpr uint32_t kIconless = 170;
    ASSERT_EQ(ConstItemPvpGetItem(kIconless)->item, 0u);
    GmCtlItemImageSetTipProcs({ItemTipProc, ItemTipProc, ItemTipProc, ItemTipProc});
    Describe(0, 5);
    Slot(GM_CTL_ITEM_STACK | 0x40);
    FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_KEY, 49, 0);
    const GmCtlItemImageItem none{0, 0, GM_CTL_ITEM_TYPES};
    FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&none), 0);
    const std::vector<uint32_t> empty = m_rig.SettledFrame();

    const GmCtlItemImageItem full{0, kItem, GM_CTL_ITEM_TYPE_INVENTORY};
    FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&full), 0);
    ASSERT_TRUE(Near(Settled(kIconAt[0], kIconAt[1]), kIconColour)) << "the item's icon before";
    const GmCtlItemImageItem iconless{0, kIconless, GM_CTL_ITEM_TYPE_PVP_ITEM};
    FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&iconless), 0);
    EXPECT_EQ(FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_GET_ITEM, 0, 0), 0);
    EXPECT_EQ(Count(), 0u);
    EXPECT_FALSE(FrameHasTip(m_slot));
    const std::vector<uint32_t> shown = m_rig.SettledFrame();
    EXPECT_FALSE(FrameGetChild(m_slot, 0)) << "no icon loader";
    EXPECT_TRUE(shown == empty) << "the frame of a slot with no item";
    EXPECT_TRUE(Near(At(shown, kIconAt[0], kIconAt[1]), Cell(kBackgroundArt, 0))) << "no icon over the background";
    EXPECT_TRUE(Near(At(shown, kDigitX[0], kDigitY), Cell(kBackgroundArt, 0))) << "no count";
    EXPECT_TRUE(Near(At(shown, kFrameAt[0], kFrameAt[1]), Cell(kFrameArt, 0))) << "the frame stays";
    // The row beside it has its icon and stays an item.
    const GmCtlItemImageItem next{0, kIconless + 1, GM_CTL_ITEM_TYPE_PVP_ITEM};
    FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&next), 0);
    EXPECT_EQ(FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_GET_ITEM, 0, 0), int32_t(kIconless + 1));
    EXPECT_TRUE(FrameHasTip(m_slot));
    GmCtlItemImageSetTipProcs({});
}

// An item whose icon file is not yet in the archive gets the loader as child
// 0; its arrival redraws the slot, and another item drops the loader.
TEST_F(GmCtlItemImageTest, MissingIconFileBringsTheLoader) {
    constexpr FileId kComing = 0x7A130;
    ASSERT_TRUE(ItemCliItemDescribe({kItem + 1, kComing, 0, 3, 4, 0, 0, 0, 0}, nullptr));
    Slot(0, kItem + 1);
    m_rig.SettledFrame();
    const FrameId loader = FrameGetChild(m_slot, 0);
    ASSERT_TRUE(loader);
    EXPECT_TRUE(Near(Settled(kIconAt[0], kIconAt[1]), ContentSkillImageArtColour(GM_CTL_ITEM_LOADER_ART, 0)))
        << "the placeholder over the slot";
    const GmCtlItemImageItem other{0, kItem, GM_CTL_ITEM_TYPE_INVENTORY};
    FrameSendMsg(m_slot, GM_CTL_ITEM_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&other), 0);
    EXPECT_FALSE(FrameIsValid(loader));
    m_rig.SettledFrame();
    EXPECT_FALSE(FrameGetChild(m_slot, 0)) << "the item's icon is here";
}
