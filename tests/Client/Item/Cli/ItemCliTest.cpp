// The item records and the interface's queries, on a module context of the
// test's own; expected texts are built with the text module from string ids.
#include "Client/Item/Cli/ItemCli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Const/ConstItem.h"
#include "Client/Const/ConstItemPvp.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/Cli/ItCliAssign.h"
#include "Client/Item/Cli/ItCliFile.h"
#include "Client/Item/Cli/ItemCliContext.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Text/Text.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

using Words = std::vector<uint32_t>;
using U16   = std::u16string;
using ItemClient::CItem;

// Codes for the parameter lists of TextEncodeStringParams: C1 and C2 are followed by a coded text,
// NUM1 by a number, and END closes the list. The 7 written out in some calls below is followed by
// literal text.
constexpr uint32_t C1 = 10, C2 = 11, NUM1 = 1, END = 0;

U16 Id(uint32_t id) {
    return TextEncodeString(id);
}

// Runs each test on a context of its own, so records and file registrations do not reach the next
// test. Describe gives a bare record; Detailed describes the item and then adds definition 77, a
// quantity, the name m_name and code words.
class ItemCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        m_name = Id(5);
    }
    void TearDown() override {
        // Unset before it is destroyed, so that no destroyed context is left as the current one.
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    // The formula field holds the number plus one, so its 0 means no formula. Bit 31 of the
    // default fileId is clear, so describing an item with it registers no file.
    static ItemDescribeArgs Args(ItemId id, uint32_t type = 0, uint32_t flags = 0, uint32_t fileId = 0x1000) {
        return {id, fileId, type, 3, 4, 0, 0, flags, 0};
    }
    CItem* Describe(ItemId id, uint32_t type = 0, uint32_t flags = 0) {
        EXPECT_TRUE(ItemCliItemDescribe(Args(id, type, flags), nullptr));
        return ItemCliItemFind(id);
    }
    // code is given without a terminator, since the record appends its own and refuses words that
    // already hold one. An id in use is described again first, which drops its former detail.
    CItem* Detailed(ItemId id, const Words& code, uint32_t type = 0, uint32_t flags = 0, uint32_t quantity = 1) {
        CItem* item = Describe(id, type, flags);
        EXPECT_TRUE(ItemCliItemSetDetail(id, 77, quantity, m_name.c_str(), uint32_t(code.size()), code.data()));
        return item;
    }
    static Words Code(const CItem* item) {
        return Words(item->m_code.begin(), item->m_code.end());
    }

    PropContext* m_context = nullptr;
    U16          m_name;
};

TEST_F(ItemCliTest, DescribingGrowsTheTableAndLeavesTheGapEmpty) {
    // Id 9 on an empty table makes room for the lower ids too, yet they stay without a record.
    // ItemCliValidate looks for the record, not at the table's size.
    CItem* item = Describe(9);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->m_itemId, 9u);
    EXPECT_EQ(item->m_formula, ITEM_FORMULAS);
    EXPECT_EQ(item->m_matchCode, 11u);
    EXPECT_EQ(item->m_quantity, 1u);
    EXPECT_TRUE(ItemCliValidate(9));
    for (ItemId gap : {1u, 5u, 8u, 10u})
        EXPECT_FALSE(ItemCliValidate(gap)) << gap;
    ItemDescribeArgs a = Args(4);
    // 13 is stored as formula 12. existed starts as true so that the false shows the call wrote
    // it, and a gap inside the grown table does not count as an existing item.
    a.formulaPlusOne   = 13;
    a.formulaParam     = 6;
    bool existed       = true;
    ASSERT_TRUE(ItemCliItemDescribe(a, &existed));
    EXPECT_FALSE(existed);
    EXPECT_EQ(ItemCliGetFormula(4), 12u);
    EXPECT_EQ(ItemCliGetFormulaParam(4), 6u);
    EXPECT_EQ(ItemCliGetFormulaParam(9), 0u);
}

TEST_F(ItemCliTest, RedescriptionKeepsPlacementAndNameParameterAndDropsDetailAndTimer) {
    CItem* item = Detailed(3, {ItemModWord(528, 0, 4)}, 0, 0, 7);
    ASSERT_TRUE(ItemCliItemSetNameParam(3, 9));
    item->m_flags |= ITEM_FLAG_INTERNAL_INVENTORY;
    // A made-up address that is only compared. Re-description has to carry the pointer over
    // without following it.
    auto* bag            = reinterpret_cast<ItemClient::CBag*>(uintptr_t(0x1000));
    item->m_parentBag    = bag;
    item->m_slot         = 4;
    item->m_equipSetMask = 2;
    item->m_customText.Add(u"x", 2);
    ItemCliAssignTimer(3, 2500, 17);
    ASSERT_TRUE(item->IsAssigned());

    bool existed = false;
    ASSERT_TRUE(ItemCliItemDescribe(Args(3, 2), &existed));
    EXPECT_TRUE(existed);
    EXPECT_EQ(ItemCliItemFind(3), item);
    EXPECT_EQ(item->m_flags, ITEM_FLAG_INTERNAL_INVENTORY);  // no detail, no timer
    EXPECT_EQ(item->m_parentBag, bag);
    EXPECT_EQ(item->m_slot, 4u);
    EXPECT_EQ(item->m_equipSetMask, 2u);
    EXPECT_EQ(item->m_nameParam, 9u);
    EXPECT_EQ(item->m_quantity, 1u);
    EXPECT_EQ(item->CodeCount(), 0u);
    EXPECT_FALSE(item->m_texts.Count() || item->m_customText.Count() || item->m_nameText.Count());
    EXPECT_EQ(item->m_data.type, 2u);

    // Unplaced, the same re-description clears the placement.
    item->m_flags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    // Both marks of placement are removed, the flag and the pointer. Slot 4 and set mask 2 then
    // fall back to 0; if kept, an item in no bag would still claim a slot.
    item->m_parentBag = nullptr;
    ASSERT_TRUE(ItemCliItemDescribe(Args(3), nullptr));
    EXPECT_EQ(item->m_parentBag, nullptr);
    EXPECT_EQ(item->m_slot, 0u);
    EXPECT_EQ(item->m_equipSetMask, 0u);
}

TEST_F(ItemCliTest, FileIdBit31AsksForTheModelUnlessComposite) {
    // Bit 31 is a request, not part of the id: 0x80001234 is stored as 0x1234 and that file is
    // registered. For a composite item the bit is stripped as well, but nothing is registered.
    ASSERT_TRUE(ItemCliItemDescribe(Args(2, 0, 0, 0x80001234), nullptr));
    EXPECT_EQ(ItemCliGetData(2)->fileId, 0x1234u);
    EXPECT_TRUE(ItemCliFileTableHas(0x1234));
    ASSERT_TRUE(ItemCliItemDescribe(Args(3, 0, ITEM_FLAG_COMPOSITE, 0x80005678), nullptr));
    EXPECT_EQ(ItemCliGetData(3)->fileId, 0x5678u);
    EXPECT_FALSE(ItemCliFileTableHas(0x5678));
    ASSERT_TRUE(ItemCliItemDescribe(Args(4, 0, 0, 0x9abc), nullptr));
    EXPECT_FALSE(ItemCliFileTableHas(0x9abc));
    ItemCliReset();
    EXPECT_FALSE(ItemCliFileTableHas(0x1234));
    EXPECT_FALSE(ItemCliValidate(2));
}

TEST_F(ItemCliTest, DetailStoresTheCodeWithItsTerminatorAndBuildsTheTexts) {
    // 0x10005 has a bit set above the low 16; it shows as IsDetailHigh and leaves 5 as the
    // quantity. An empty code still stores one word, the terminator.
    CItem* item = Detailed(6, {}, 0, 0, 0x10005);
    EXPECT_EQ(Code(item), Words{ITEM_CODE_TERMINATOR});
    EXPECT_TRUE(item->IsDetailHigh());
    EXPECT_EQ(item->m_quantity, 5u);  // the low 16 bits
    EXPECT_EQ(item->m_def, 77u);
    // The cached texts are built with every text flag: colours on.
    EXPECT_EQ(U16(ItemCliText(ItemCliItemTexts(item), ITEM_TEXT_SHORT)), U16(TextEncodeStringParams(2365, C1, m_name.c_str(), END)));
    const Words code = {ItemModWord(528, 0, 4), ItemModWord(592, 9, 0)};
    Detailed(7, code);
    EXPECT_EQ(Code(ItemCliItemFind(7)), (Words{code[0], code[1], ITEM_CODE_TERMINATOR}));
}

TEST_F(ItemCliTest, RefusedIdsAndDetailsLeaveTheTableUnchanged) {
    LogCapture log;
    Detailed(2, {ItemModWord(528, 0, 4)});
    // If the table grew before the id was checked, a refused ITEM_ID_LIMIT would show in this
    // count.
    const uint32_t count = ItemCliGetContext()->m_itemArray.Count();
    for (ItemId id : {0u, ITEM_ID_LIMIT, 0xffffffffu})
        EXPECT_FALSE(ItemCliItemDescribe(Args(id), nullptr)) << id;
    EXPECT_EQ(ItemCliGetContext()->m_itemArray.Count(), count);

    const uint32_t ended[] = {ItemModWord(1, 0, 0), ITEM_CODE_TERMINATOR};
    const char16_t bad[]   = {u'x', 0};  // not coded text
    EXPECT_FALSE(ItemCliItemSetDetail(2, 1, 1, m_name.c_str(), 2, ended));
    EXPECT_FALSE(ItemCliItemSetDetail(2, 1, 1, bad, 0, nullptr));
    EXPECT_FALSE(ItemCliItemSetDetail(2, 1, 1, nullptr, 0, nullptr));
    // 64 units of coded text: string 5 with a literal parameter.
    const U16 longName = TextEncodeStringParams(5, 7u, std::u16string(61, u'a').c_str(), END);
    // 61 letters and three units of coding make 64. Pinning the length keeps a change in the
    // encoding from quietly turning this into another case.
    ASSERT_EQ(longName.size(), 64u);
    EXPECT_FALSE(ItemCliItemSetDetail(2, 1, 1, longName.c_str(), 0, nullptr));
    EXPECT_FALSE(ItemCliItemSetDetail(40, 1, 1, m_name.c_str(), 0, nullptr));
    EXPECT_FALSE(ItemCliItemSetNameParam(40, 1));
    EXPECT_FALSE(ItemCliItemDestroy(40));
    EXPECT_EQ(ItemCliGetContext()->m_itemArray.Count(), count);
    EXPECT_EQ(Code(ItemCliItemFind(2)), (Words{ItemModWord(528, 0, 4), ITEM_CODE_TERMINATOR}));
    EXPECT_EQ(ItemCliItemFind(2)->m_def, 77u);
    // One line per refusal: three ids, four details for item 2, and the three calls on the missing
    // item 40.
    EXPECT_EQ(log.Count(u"Item: "), 10u);

    ASSERT_TRUE(ItemCliItemDestroy(2));
    EXPECT_FALSE(ItemCliValidate(2));
}

TEST_F(ItemCliTest, BooksRegisterTheirPageFilesOnlyForBooksOfTheTable) {
    const ConstItemBook* book = ConstItemGetBook(0);
    std::vector<uint32_t> files;
    // Pages with file id 0 have nothing to register and are left out. The assertion after the loop
    // keeps the check below from passing on an empty list.
    for (const ConstItemBookPage* page = book->first; page != book->end; ++page) {
        if (page->fileId)
            files.push_back(page->fileId);
    }
    ASSERT_FALSE(files.empty());
    Detailed(2, {ItemModWord(ITEM_BOOK_MODIFIER, 0, 0)}, ITEM_TYPE_BOOK);
    for (uint32_t file : files)
        EXPECT_TRUE(ItemCliFileTableHas(file)) << file;
    ItemCliReset();
    // The first number past the table, 40, and the largest value 18 bits hold. The reset above is
    // needed, since the files of book 0 would still be counted here.
    for (uint32_t value : {ITEM_BOOKS, 40u, 0x3ffffu}) {
        Detailed(3, {ItemModWord(ITEM_BOOK_MODIFIER, 0, 0) | value}, ITEM_TYPE_BOOK);
        EXPECT_EQ(ItemCliGetContext()->fileTable.set.Count(), 0u) << value;
    }
}

TEST_F(ItemCliTest, ChangeNotificationBroadcastsTheItemId) {
    UiMsgLog ui({{0x10000106, 1, 0}});
    CItem*   item = Describe(12);
    // The single word sent is the id 12, not the record's address, so a listener has to look the
    // item up.
    ItemCliItemNotifyChanged(item);
    ASSERT_EQ(ui.Of(0x10000106).size(), 1u);
    EXPECT_EQ(ui.Of(0x10000106)[0].words, std::vector<uintptr_t>{12});
}

TEST_F(ItemCliTest, WorldItemsBindTheirAgentAndUnknownItemsGetNoView) {
    LogCapture log;
    AgentSetWorldRect({0, 0, 1000, 1000});
    Describe(21);
    ItemCliGetContext();  // the definition is registered with the context
    auto params = [](AgentId id, uint32_t item) {
        AgentCreateParams p{};
        p.id          = id;
        p.agentDef    = KV_AGENTDEF_ITEM;
        p.classData   = item;
        p.point       = {{10, 10}, 0, nullptr};
        p.facing      = {1, 0};
        p.facingMode  = 1;
        p.maxSpeed    = 1;
        p.moveSpeed   = 0.5f;
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        return p;
    };
    ASSERT_TRUE(AgentMsgCreate(params(5, 21)));
    // The agent module accepts this creation too. Item 99 has no record, so the item code refuses
    // the view with one log line, and agent 6 maps to item 0.
    ASSERT_TRUE(AgentMsgCreate(params(6, 99)));
    AgentTick(1);
    EXPECT_EQ(ItemCliItemFind(21)->m_agentId, 5u);
    EXPECT_EQ(ItemCliAgentGetItem(5), 21u);
    EXPECT_EQ(log.Count(u"world agent 6 refused"), 1u);
    EXPECT_EQ(ItemCliAgentGetItem(6), 0u);
    // The record of item 21 outlives agent 5, so clearing the agents has to reset its m_agentId or
    // it would go on naming an agent that is gone.
    AgentClearAll(1);
    EXPECT_EQ(ItemCliItemFind(21)->m_agentId, 0u);
}

TEST_F(ItemCliTest, ModifierAccessorsReadTheFirstMatchingWordOrTheirDefault) {
    // tenBit tells how the value is read: as the ten-bit argument, 7 below, or as the low 18 bits
    // of the word. absent is the answer when no word matches.
    struct Case {
        const char* what;
        uint32_t (*query)(ItemId);
        uint32_t modId, absent;
        bool     tenBit;
        uint32_t type;
    };
    const Case cases[] = {
        {"A", ItemCliGetModValueA, 603, 46, true, ITEM_TYPE_UPGRADE},
        {"D", ItemCliGetModValueD, 587, 14, true, 0},
        {"element", ItemCliGetElement, 592, ITEM_ELEMENTS, true, 0},
        {"C", ItemCliGetModValueC, 606, ITEM_TOOLS, true, 0},
        {"book", ItemCliGetBook, 647, ITEM_BOOKS, false, 0},
        {"E", ItemCliGetModValueE, 648, 0, false, 0},
        {"F", ItemCliGetModValueF, 598, 0, false, 0},
        {"G", ItemCliGetModValueG, 614, 0, false, 0},
    };
    ItemId id = 1;
    for (const Case& c : cases) {
        // Two words with one modifier and different values show that the first wins, and the 528
        // word ahead of them must be passed over. Each case uses two ids, so the eight take 1 to
        // 16, clear of 50 to 52 below.
        const uint32_t first = ItemModWord(c.modId, 7, 0x21), second = ItemModWord(c.modId, 8, 0x22);
        const uint32_t expect = c.tenBit ? 7 : (first & 0x3ffff);
        Detailed(id, {ItemModWord(528, 1, 1), first, second}, c.type);
        EXPECT_EQ(c.query(id), expect) << c.what << ": first of two";
        Detailed(++id, {ItemModWord(528, 1, 1)}, c.type);
        EXPECT_EQ(c.query(id), c.absent) << c.what << ": absent";
        ++id;
    }
    Detailed(50, {ItemModWord(603, 7, 0)}, 2);
    EXPECT_EQ(ItemCliGetModValueA(50), 46u);  // only upgrades are scanned

    // The 99 shows that the output is written even without a 590 word: the call then returns 14
    // but stores 0.
    uint32_t components = 99;
    Detailed(51, {ItemModWord(528, 1, 1)});
    EXPECT_EQ(ItemCliGetComponents(51, &components), 14u);
    EXPECT_EQ(components, 0u);
    Detailed(52, {ItemModWord(590, 0, 5)});
    EXPECT_EQ(ItemCliGetComponents(52, &components), 5u);
    EXPECT_EQ(components, 5u);
}

TEST_F(ItemCliTest, PvpItemIndexComesFromModifier630WithinTheTable) {
    uint32_t valid = 0;
    // A row may hold no item, so the first that does is searched for. The assertion stops the test
    // if the search ran off the table.
    while (valid < ITEM_PVP_ITEM_COUNT && !ConstItemPvpGetItem(valid)->item)
        ++valid;
    ASSERT_LT(valid, ITEM_PVP_ITEM_COUNT);
    // The index 400 is turned down and answered with 0. So is item 3 below, whose word is valid
    // but which lacks ITEM_FLAG_PVP.
    Detailed(1, {ItemModWord(630, 0, 0) | 400}, 0, ITEM_FLAG_PVP);
    EXPECT_EQ(ItemCliGetPvpItem(1), 0u);
    Detailed(2, {ItemModWord(630, 0, 0) | valid}, 0, ITEM_FLAG_PVP);
    EXPECT_EQ(ItemCliGetPvpItem(2), valid);
    Detailed(3, {ItemModWord(630, 0, 0) | valid}, 0, 0);
    EXPECT_EQ(ItemCliGetPvpItem(3), 0u);
}

TEST_F(ItemCliTest, NamesAreCachedForTheFullFormAndBuiltForOtherQuantities) {
    const U16 prefix = Id(ConstItemGetAttributeName(1));
    // The attribute number starts at bit 1 of the word, so 1 << 1 names attribute 1, whose name
    // becomes the C2 parameter.
    CItem*    item   = Detailed(4, {7u << 20 | 1 << 1});
    // Flags 0x3 with quantity 0 hand out the cached text itself, hence the comparison of pointers.
    // Quantity 5 has the name built anew, and bit 0x2 selects the form with the number, 2358
    // instead of 2352.
    const char16_t* cached = ItemCliGetName(4, 0x3, 0);
    EXPECT_EQ(cached, ItemCliText(item, ITEM_TEXT_FULL));
    EXPECT_EQ(U16(ItemCliGetName(4, 0x2, 5)),
              U16(TextEncodeStringParams(2358, NUM1, 5u, C1, m_name.c_str(), C2, prefix.c_str(), END)));
    EXPECT_EQ(U16(ItemCliGetName(4, 0x0, 5)),
              U16(TextEncodeStringParams(2352, C1, m_name.c_str(), C2, prefix.c_str(), END)));
}

// The cached texts (every text flag) are built when first read, from what the
// record holds then: a later quantity or name parameter shows in them as in
// texts built afresh with those values, and the second name form stays that
// of one item.
TEST_F(ItemCliTest, CachedTextsFollowTheRecordUpToTheirFirstReading) {
    constexpr uint32_t ALL = 0xff;
    struct Texts {
        U16 full, second, description;
        bool operator==(const Texts&) const = default;
    };
    // Quantity 0 reads the cached texts, another number gives texts for that quantity. The first
    // results are copied before the second call, so the comparison does not depend on how long the
    // returned pointers last.
    auto read = [](uint32_t quantity) {
        const char16_t *full = nullptr, *second = nullptr, *description = nullptr;
        ItemCliBuildText(4, ALL, quantity, 0, &full, &description);
        const Texts t{U16(full), U16(), U16(description ? description : u"")};
        ItemCliBuildText(4, ALL & ~0x2u, quantity, 0, &second, nullptr);
        return Texts{t.full, U16(second), t.description};
    };
    CItem*      item = Detailed(4, {7u << 20 | 1 << 1}, 0, 0, 5);
    const Texts one  = read(1);
    ItemCliItemSetQuantity(item, 7);
    // What texts for 7 look like, except for the second form, which stays that of one item in the
    // cached texts. The check against read(5) shows that the quantity given with the detail no
    // longer counts.
    Texts want = read(7);
    want.second = one.second;
    EXPECT_TRUE(read(0) == want);
    EXPECT_NE(read(0).full, read(5).full);
    // Setters called after a reading must make the cached texts obsolete, or read(0) would still
    // speak of 7. The second form is read again with 1, since the new name parameter may enter it.
    ItemCliItemSetQuantity(item, 9);  // after a reading
    ASSERT_TRUE(ItemCliItemSetNameParam(4, 3));
    want = read(9);
    want.second = read(1).second;
    EXPECT_TRUE(read(0) == want);
    EXPECT_NE(read(0).full, one.full);
}

TEST_F(ItemCliTest, DescriptionsTakeTheCustomTextAndTheHeroNoteOnlyWhenAsked) {
    // Flag 0x40000000 qualifies the item for the hero note, string 77462, but the caller still has
    // to ask: 0x4 for the custom text, 0x10 for the note, 0x14 for both in that order.
    CItem* item = Detailed(4, {ItemModWord(528, 0, 11)}, 0, 0x40000000);
    item->m_customText.Add(u"Mine", 5);
    const U16 line = TextEncodeStringParams(2436, C1, Id(2372).c_str(), NUM1, 11u, END);
    EXPECT_EQ(U16(ItemCliGetDescription(4, 0, 0)), line);
    // String 2 stands between the parts and only there: item 5 below has no lines, so its addition
    // comes without it.
    const U16 custom = TextAppendStringParams(TextAppendString(line.c_str(), 2), 2503, 7u, u"Mine", END);
    EXPECT_EQ(U16(ItemCliGetDescription(4, 0x4, 0)), custom);
    EXPECT_EQ(U16(ItemCliGetDescription(4, 0x14, 0)), U16(TextAppendString(TextAppendString(custom.c_str(), 2), 77462)));
    // Without lines the additions stand alone.
    CItem* bare = Detailed(5, {}, 0, 0x40000000);
    bare->m_customText.Add(u"Mine", 5);
    EXPECT_EQ(U16(ItemCliGetDescription(5, 0x4, 0)), U16(TextEncodeStringParams(2503, 7u, u"Mine", END)));
    EXPECT_EQ(U16(ItemCliGetDescription(5, 0x10, 0)), Id(77462));
    EXPECT_TRUE(ItemCliHasCustomText(5));
    EXPECT_FALSE(ItemCliIsPlainItem(5));
}

TEST_F(ItemCliTest, DefinitionsAndDetailClassNeedTheDetail) {
    // Starts at 1 so that the 0 after the refused call shows the output was written.
    uint32_t def = 1;
    EXPECT_FALSE(ItemCliGetItemDef(30, &def));
    EXPECT_EQ(def, 0u);
    Describe(30);
    EXPECT_FALSE(ItemCliGetItemDef(30, &def));
    EXPECT_EQ(ItemCliGetDetailClass(30), ITEM_DETAIL_CLASS_NONE);
    Detailed(30, {});
    EXPECT_TRUE(ItemCliGetItemDef(30, &def));
    EXPECT_EQ(def, 77u);
    // Having a definition is not enough: without ITEM_FLAG_LOOT_DEF it is not given out as a loot
    // definition. Item 31 carries that flag.
    EXPECT_FALSE(ItemCliGetLootDef(30, &def));
    EXPECT_EQ(ItemCliGetDetailClass(30), 3u);  // the description's param8
    Detailed(31, {}, 0, ITEM_FLAG_LOOT_DEF);
    EXPECT_TRUE(ItemCliGetLootDef(31, &def));
    EXPECT_EQ(ItemCliInventoryGetAgent(), 0u);
}

TEST_F(ItemCliTest, ElementNamesPastTheTableNameString3) {
    EXPECT_EQ(U16(ItemCliGetElementName(0)), Id(ConstItemGetElement(0)->text));
    EXPECT_EQ(U16(ItemCliGetElementName(ITEM_ELEMENTS)), Id(3));
    // 900 fits the modifier's ten bits but lies past the table, so an item's code can carry it and
    // the name lookup has to catch it.
    Detailed(1, {ItemModWord(592, 900, 0)});
    EXPECT_EQ(U16(ItemCliGetElementName(ItemCliGetElement(1))), Id(3));
}

TEST_F(ItemCliTest, PvpItemTextsComeFromTheirRowsWhateverTheRowsKind) {
    for (uint32_t index : {1u, ITEM_PVP_ITEM_COUNT - 1}) {
        const ConstItemPvpItem* row = ConstItemPvpGetItem(index);
        const char16_t *name = nullptr, *description = nullptr;
        // With flags 0 the name is the row's string alone, without a colour around it.
        ItemCliGetPvpItemText(index, 0, &name, &description);
        EXPECT_EQ(U16(name), Id(row->name)) << index;
    }
}

// An unlock reads as an upgrade with the caller's words, its name coloured
// by the row's flags (unlock 7: 0x15, rare; unlock 0: 0x44, the line's colour) unless an
// inscription names it.
TEST_F(ItemCliTest, PvpUnlockTextsAreUpgradesColouredByTheirRowsFlags) {
    // Bit 0x20000 makes the attribute word an inscription: the name of attribute 4, wrapped in
    // string 56261, then replaces the unlock's own name whichever colour the row has.
    const uint32_t lineWord = ItemModWord(528, 0, 11), inscription = 7u << 20 | 4 << 1 | 0x20000;
    const U16      line     = TextEncodeStringParams(2436, C1, Id(2372).c_str(), NUM1, 11u, END);
    struct Case {
        uint32_t unlock, flags, wrap;
    };
    for (const Case& c : {Case{7, 0x15, 2371}, Case{0, 0x44, 2367}}) {
        const ConstItemPvpUnlock* row = ConstItemPvpGetUnlock(c.unlock);
        // Checked first because the expected wrapping follows from these flags: 0x15 gives 2371,
        // 0x44 gives 2367.
        ASSERT_EQ(row->flags, c.flags);
        const U16       base = Id(row->name);
        const char16_t *name = nullptr, *description = nullptr;
        ItemCliGetPvpUnlockText(c.unlock, ITEM_NAME_COLORS, 1, &lineWord, &name, &description);
        EXPECT_EQ(U16(name), U16(TextEncodeStringParams(c.wrap, C1, base.c_str(), END))) << c.unlock;
        ASSERT_TRUE(description) << c.unlock;
        EXPECT_NE(U16(description).find(line), U16::npos) << c.unlock;
        ItemCliGetPvpUnlockText(c.unlock, ITEM_NAME_COLORS, 1, &inscription, &name, nullptr);
        EXPECT_EQ(U16(name), U16(TextEncodeStringParams(56261, C1, Id(ConstItemGetAttributeName(4)).c_str(), END)));
        // description still points at a text from the first call, so the null below shows that a
        // call without words overwrites it.
        ItemCliGetPvpUnlockText(c.unlock, 0, 0, nullptr, &name, &description);
        EXPECT_EQ(U16(name), base) << c.unlock;
        EXPECT_EQ(description, nullptr) << c.unlock;
    }
}

TEST_F(ItemCliTest, UpgradesNeedAMatchingCodeAndAnAcceptedModifier) {
    // The items start with equal match codes, 11 by default. Changing the upgrade's code to 4
    // refuses it with its modifier untouched; item 3 keeps 11 and fails on modifier value 0, where
    // 40 passed.
    Detailed(1, {}, 2);
    Detailed(2, {ItemModWord(603, 40, 0)}, ITEM_TYPE_UPGRADE, 1u << 20);
    EXPECT_TRUE(ItemCliCanApplyUpgrade(1, 2));
    ItemCliItemFind(2)->m_matchCode = 4;
    EXPECT_FALSE(ItemCliCanApplyUpgrade(1, 2));
    Detailed(3, {ItemModWord(603, 0, 0)}, ITEM_TYPE_UPGRADE, 1u << 20);  // 489 lacks bit 1
    EXPECT_FALSE(ItemCliCanApplyUpgrade(1, 3));
}

} // namespace
