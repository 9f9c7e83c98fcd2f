// The frame list's order (ordered adds, single-item resorts and the full
// sort, against std::stable_sort with the natural order), adjacency, showing,
// stacking, measuring and the selection layer; and the natural order itself.
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "CtlNotifyLog.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameMouseRig.h"

using namespace frame_rig;

namespace {

using ListRows = std::vector<std::string>;

// Items 20 units high whose sort key is a name the test keeps by frame.
std::map<FrameId, std::u16string> g_listNames;
// Holds what the items themselves were sent, separately from the notes the list's parent logs.
// Entries are in arrival order, so a test can check which item heard first. SetUp empties it; a
// test that runs several lists in turn must clear it between them.
std::vector<std::string>          g_listItemMsgs;

// Serves the items. Only class creation, measuring and messages 85 and 86 are answered here; the
// rest goes to FrameDefProc.
int32_t ListItemProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
            return 0;
        // The size is the same whatever room is offered, so expected heights are 20 times the
        // number of items counted: two items give 40.
        case FRAME_MSG_MEASURE:
            *reinterpret_cast<const FrameMsgMeasure*>(w)->result = {30, 20};
            return 0;
        case 85:
        case 86:
            // Written as code, colon, message: item 2 receiving 86 gives "2:86".
            g_listItemMsgs.push_back(std::to_string(FrameGetCode(hdr->frameId)) + ":" + std::to_string(hdr->msgId));
            return 0;
    }
    return FrameDefProc(hdr, w, l);
}

// Answers 1 only when a sorts strictly after b. Equal names give 0, which lets equal items keep
// the order they came in. The at() calls throw for a frame with no name, so a name must be stored
// before the list compares the item.
int32_t ListByName(FrameId a, FrameId b) {
    return CtlTextNaturalCompare(g_listNames.at(a).c_str(), g_listNames.at(b).c_str()) > 0;
}

// Each test gets a logging parent with code 100 and builds its lists below it. The lists have code
// 1, which is why the notes expected from the parent's log start with "1:".
class CtlFrameListTest : public FrameMouseTest {
protected:
    void SetUp() override {
        FrameMouseTest::SetUp();
        // Discards notes left by an earlier test, so that a later Take returns only this test's
        // own.
        ctl_log::Take();
        g_listNames.clear();
        g_listItemMsgs.clear();
        m_parent = FrameCreate(0, 0, 100, ctl_log::ParentProc, 0, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1920, 1080});
    }
    // The rectangle matters to the stacking test: with the list 600 high and y growing upwards,
    // the first item's top is 600, and items are 200 wide.
    FrameId List(uint32_t style = 0, FrameProc proc = CtlFrameListProc) {
        FrameId l = FrameCreate(m_parent, style, 1, proc, 0, nullptr);
        FrameSetRect(l, {0, 0}, {200, 600});
        return l;
    }
    // The name must be known before the item is put in order.
    static FrameId Add(FrameId list, uint32_t code, const std::u16string& name = u"") {
        // The frame does not exist yet, so there is no id to store the name under. It waits here
        // until NamedItemProc gets the create message during the call below.
        g_pendingName = name;
        return CtlFrameListAddItem(list, 0, code, NamedItemProc, 0);
    }
    // Names the item on creation, so that the ordered add can read it.
    static int32_t NamedItemProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
        // Stores the name and still passes the message on below, so naming does not replace the
        // normal creation.
        if (hdr->msgId == FRAME_MSG_CREATE)
            g_listNames[hdr->frameId] = g_pendingName;
        // The codes start again from 1 in each round of the sort test, which rebuilds a table by
        // code from all stored names. A name left from a destroyed list would get mixed into it.
        if (hdr->msgId == FRAME_MSG_DESTROY)
            g_listNames.erase(hdr->frameId);
        return ListItemProc(hdr, w, l);
    }
    // Reads the order from the child frames themselves, first to last, until the sibling walk
    // returns 0. The list's order and its child order are thus taken as one.
    static std::vector<uint32_t> Codes(FrameId list) {
        std::vector<uint32_t> codes;
        for (FrameId i = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); i;
             i = FrameGetRelative(list, FRAME_REL_NEXT_CHILD, i))
            codes.push_back(FrameGetCode(i));
        return codes;
    }
    // Carries one name from Add to NamedItemProc, so it holds good for a single add at a time.
    inline static std::u16string g_pendingName;
    FrameId                      m_parent = 0;
};

// The text around the digit runs is compared first and the values only break a tie. So "a10b"
// comes before "a9c" because b precedes c, although 10 exceeds 9. With equal text the first
// differing run decides: "a1b9" comes before "a2b1". Runs are read as C literals are: 0x1F equals
// 31, and 010 is octal 8, hence less than 9.
TEST(CtlNaturalCompare, DigitRunsCompareByValueOnceTheRestIsEqual) {
    struct Row {
        const char16_t *a, *b;
        int32_t         want;
    } rows[] = {
        {u"item2", u"item10", -1},  {u"a10", u"a9", 1},        {u"a10b", u"a9c", -1},
        {u"a9c", u"a10b", 1},       {u"0x1F", u"31", 0},        {u"x0x1Fy", u"x31y", 0},
        {u"010", u"8", 0},          {u"010", u"9", -1},         {u"abc", u"abd", -1},
        {u"", u"", 0},              {u"a", u"", 1},             {u"a1", u"a01", 0},
        // Twelve digits saturate at 0xFFFFFFFF, as the 32-bit conversion did.
        {u"n123456789012", u"n4294967295", 0},
        {u"n123456789012", u"n4294967294", 1},
        {u"a2b3", u"a2b10", -1},    {u"a1b9", u"a2b1", -1},     {u"\u00e9", u"z", 1},
    };
    // Compares the exact result, not just its sign, and prints the row's index on failure.
    for (const Row& r : rows)
        EXPECT_EQ(CtlTextNaturalCompare(r.a, r.b), r.want) << (&r - rows);
}

TEST_F(CtlFrameListTest, OrderedAddsResortsAndTheFullSortMatchStableSort) {
    // A fixed seed gives the same generator sequence on each run.
    std::mt19937 rng(114);
    const char16_t* prefixes[] = {u"item", u"a", u"Zed", u"item "};
    const char16_t* suffixes[] = {u"", u"b", u"c", u"x1"};
    // There are at most 640 different spellings (4 prefixes, 40 numbers, 4 suffixes), so 150 items
    // are likely to include equal keys, which is where stability shows. A 0 followed by "x1" also
    // spells the hexadecimal 0x1.
    auto name = [&] {
        std::u16string n = prefixes[rng() % 4];
        for (char c : std::to_string(rng() % 40))
            n.push_back(char16_t(c));
        return n + suffixes[rng() % 4];
    };
    // Takes the codes as they stood before the operation, sorts them stably by the current names
    // and expects the list to show the same order. The incoming order therefore decides ties.
    auto expect = [&](FrameId list, std::vector<uint32_t> before) {
        std::map<uint32_t, std::u16string> byCode;
        // Names are kept by frame but orders are compared by code, hence this second table. It
        // works only while one list with named items is alive, because codes are unique only
        // within a list.
        for (const auto& [f, n] : g_listNames)
            byCode[FrameGetCode(f)] = n;
        std::stable_sort(before.begin(), before.end(), [&](uint32_t a, uint32_t b) {
            return CtlTextNaturalCompare(byCode.at(a).c_str(), byCode.at(b).c_str()) < 0;
        });
        const std::vector<uint32_t> got = Codes(list);
        EXPECT_EQ(got, before);
        EXPECT_EQ(std::set<uint32_t>(got.begin(), got.end()).size(), got.size());
    };
    for (int round = 0; round < 4; ++round) {
        FrameId list = List();
        // Set while the list is still empty, so each add below has to find its own place rather
        // than rely on a later full sort.
        CtlFrameListSetSortHandler(list, ListByName);
        std::vector<uint32_t> added;
        for (uint32_t code = 1; code <= 150; ++code) {
            Add(list, code, name());
            added.push_back(code);
        }
        expect(list, added);
        // One item's key changes at a time.
        for (int k = 0; k < 60; ++k) {
            // Read before the key changes. If the new name equals others, those that stood before
            // the item must stay before it and those after it must stay after.
            const std::vector<uint32_t> order = Codes(list);
            const uint32_t              code  = order[rng() % order.size()];
            g_listNames[CtlFrameListGetItemFrameId(list, code)] = name();
            // The names live in the test's own map, so the list has to be told that this item's
            // key has changed.
            CtlFrameListResortItem(list, int32_t(code));
            expect(list, order);
        }
        // Adds go on right after removals, the item added last among them.
        {
            // Follows the list through the changes: 150 items, 138 after the removals, 150 after
            // the new codes, 162 once the removed codes are back. Adding at the end of this vector
            // states that a new item goes behind its equals.
            std::vector<uint32_t> kept = Codes(list);
            for (int k = 0; k < 12; ++k) {
                const uint32_t code = k == 0 ? 150 : kept[rng() % kept.size()];
                CtlFrameListRemoveItem(list, code);
                kept.erase(std::find(kept.begin(), kept.end(), code));
            }
            for (uint32_t code = 151; code <= 162; ++code) {
                Add(list, code, name());
                kept.push_back(code);
            }
            expect(list, kept);
            // Only the twelve removed codes are missing from kept here, so this loop adds exactly
            // those again, under new names.
            for (uint32_t code = 1; code <= 162; ++code)
                if (std::find(kept.begin(), kept.end(), code) == kept.end()) {
                    Add(list, code, name());
                    kept.push_back(code);
                }
            expect(list, kept);
        }
        // Shuffled by moves, then sorted whole.
        CtlFrameListSetSortHandler(list, nullptr);
        // Codes 1 to 162 all exist by now, so each move names a real item and a real sibling. The
        // handler was removed first so that no sort order applies while the list is shuffled.
        for (int k = 0; k < 300; ++k)
            CtlFrameListMoveItem(list, 1 + rng() % 162, rng() % 4, 1 + rng() % 162);
        // Must be read before the handler is set again, since setting it is the only thing that
        // sorts the list here, and ties are judged by this order.
        const std::vector<uint32_t> shuffled = Codes(list);
        CtlFrameListSetSortHandler(list, ListByName);
        expect(list, shuffled);
        FrameDestroy(list);
    }
}

TEST_F(CtlFrameListTest, EqualItemsFollowInTheOrderTheyCame) {
    FrameId list = List();
    CtlFrameListSetSortHandler(list, ListByName);
    Add(list, 1, u"b");
    Add(list, 2, u"a");
    Add(list, 3, u"b");  // equal to the last
    Add(list, 4, u"a");  // equal to the first
    Add(list, 5, u"c");
    Add(list, 6, u"a");
    // The list grows as 1; 2 1; 2 1 3; 2 4 1 3; 2 4 1 3 5; 2 4 6 1 3 5. Each equal item goes
    // behind its equals, not in front of them.
    EXPECT_EQ(Codes(list), (std::vector<uint32_t>{2, 4, 6, 1, 3, 5}));
}

// Items taken from another list keep their frames and land where an item
// added with their names would; an empty list of style 0x10000 selects the
// first it takes; a take the frame system refuses leaves the item where it is.
TEST_F(CtlFrameListTest, TakenItemsKeepTheirFramesAndLandInOrder) {
    // Only the receiving list gets a sort handler. The source keeps its order of adding, so its
    // expected rows simply lose one code per step.
    const FrameId from = List(), into = List(0x10000, CtlFrameListSelectProc);
    CtlFrameListSetSortHandler(into, ListByName);
    // Two items share the name "c", to show where an equal one lands. The new codes differ from
    // the old ones, so a lookup by new code proves that the item was renumbered.
    const struct {
        uint32_t       code;
        std::u16string name;
        uint32_t       newCode;
    } items[] = {{1, u"m", 11}, {2, u"c", 12}, {3, u"x", 13}, {4, u"c", 14}, {5, u"a", 15}};
    std::vector<FrameId> frames;
    for (const auto& i : items)
        frames.push_back(Add(from, i.code, i.name));
    const struct {
        size_t                item;
        std::vector<uint32_t> into, from;
    } steps[] = {
        {0, {11}, {2, 3, 4, 5}},
        {1, {12, 11}, {3, 4, 5}},
        {2, {12, 11, 13}, {4, 5}},
        {3, {12, 14, 11, 13}, {5}},  // after the equal one already there
        {4, {15, 12, 14, 11, 13}, {}},
    };
    for (const auto& st : steps) {
        // ASSERT stops at the first refused take, because the later steps build on the earlier
        // ones.
        ASSERT_TRUE(CtlFrameListTakeItem(into, frames[st.item], items[st.item].newCode)) << st.item;
        EXPECT_EQ(CtlFrameListGetItemFrameId(into, items[st.item].newCode), frames[st.item]) << st.item;
        EXPECT_EQ(Codes(into), st.into) << st.item;
        EXPECT_EQ(Codes(from), st.from) << st.item;
    }
    uint32_t selected = 0;
    // The selection belongs to the item, not to the first place: 11 stays selected although four
    // others have been taken since and it now stands fourth.
    ASSERT_TRUE(CtlFrameListGetSelection(into, &selected));
    EXPECT_EQ(selected, 11u) << "the first taken, into the empty list";
    // A list cannot take its own ancestor.
    const FrameId inner = FrameCreate(frames[0], 0, 1, CtlFrameListProc, 0, nullptr);
    // The inner list sits inside frames[0], which is an item of into. Taking into would close a
    // loop of parents, so the call must answer false and leave both parents as they were.
    EXPECT_FALSE(CtlFrameListTakeItem(inner, into, 7));
    EXPECT_EQ(FrameGetParent(into), m_parent);
    EXPECT_EQ(FrameGetParent(inner), frames[0]);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using CtlFrameListDeathTest = CtlFrameListTest;

TEST_F(CtlFrameListDeathTest, AdjacentItemsShownItemsAndUnknownCodes) {
    FrameId list = List();
    for (uint32_t c : {10u, 11u, 12u, 13u})
        Add(list, c);
    CtlFrameListShowItem(list, 10, 0);
    CtlFrameListShowItem(list, 11, 0);
    // Relation 0 is the next item, 1 the previous, 2 the first and 3 the last; the sibling counts
    // only for 0 and 1. A want of 0 means there is none. With 10 and 11 hidden, the next shown
    // item after 10 is 12, and nothing shown comes before 12.
    struct Row {
        bool     shown;
        uint32_t relation, sibling, want;
    } rows[] = {
        {false, 0, 13, 0}, {false, 0, 10, 11}, {false, 1, 12, 11}, {false, 2, 0, 10}, {false, 3, 0, 13},
        {true, 2, 0, 12},  {true, 1, 12, 0},   {true, 0, 10, 12},  {true, 3, 0, 13},  {true, 1, 13, 12},
    };
    for (const Row& r : rows) {
        // Starting from 99 shows that the call writes both results even when it finds nothing,
        // where 0 is expected.
        FrameId  f    = 99;
        uint32_t code = 99;
        if (r.shown)
            CtlFrameListGetAdjacentShownItem(list, r.relation, r.sibling, &f, &code);
        else
            CtlFrameListGetAdjacentItem(list, r.relation, r.sibling, &f, &code);
        EXPECT_EQ(code, r.want) << r.shown << r.relation << " " << r.sibling;
        EXPECT_EQ(f, r.want ? CtlFrameListGetItemFrameId(list, r.want) : 0u);
    }
    EXPECT_FALSE(CtlFrameListIsItemShown(list, 10));
    EXPECT_TRUE(CtlFrameListIsItemShown(list, 12));
    EXPECT_FALSE(CtlFrameListIsEmpty(list));
    // Death statements run in a child process, so the list here still has its four items
    // afterwards.
    EXPECT_DEATH(CtlFrameListRemoveItem(list, 77), "itemFrameId");
    EXPECT_DEATH(CtlFrameListGetAdjacentItem(list, 0, 77, nullptr, nullptr), "itemFrameId");
    EXPECT_DEATH(CtlFrameListGetAdjacentItem(list, 4, 10, nullptr, nullptr), "msg.relation");
    CtlFrameListClear(list);
    EXPECT_TRUE(CtlFrameListIsEmpty(list));
}

TEST_F(CtlFrameListTest, ItemsStackFromTheTopAndTheListMeasuresTheirSum) {
    FrameId list = List();
    // An empty list has no height but takes the full width it is offered.
    EXPECT_EQ(FrameMeasure(list, {150, 500}).height, 0);
    EXPECT_EQ(FrameMeasure(list, {150, 500}).width, 150);
    for (uint32_t c : {1u, 2u, 3u})
        Add(list, c);
    CtlFrameListShowItem(list, 2, 0);
    // The item rectangles are read only after a layout pass has placed the items.
    FrameLayoutPass();
    FrameRect r1{}, r3{};
    CtlFrameListGetItemRect(list, 1, &r1);
    CtlFrameListGetItemRect(list, 3, &r3);
    EXPECT_EQ(r1.top, 600);
    EXPECT_EQ(r1.bottom, 580);
    EXPECT_EQ(r3.top, 580);  // the hidden one takes no room
    EXPECT_EQ(r1.right - r1.left, 200);
    // Items 1 and 3 are shown, 20 each; the hidden one adds nothing.
    EXPECT_EQ(FrameMeasure(list, {150, 500}).height, 40);
    FrameId wide = List(0x4000 | 0x2000);
    for (uint32_t c : {1u, 2u})
        Add(wide, c);
    CtlFrameListShowItem(wide, 2, 0);
    // With these style bits the width is the items' own 30, not the 150 on offer.
    EXPECT_EQ(FrameMeasure(wide, {150, 500}).width, 30);
    EXPECT_EQ(FrameMeasure(wide, {150, 500}).height, 40);  // hidden items count under 0x2000
}

// Hiding the selected item ends its selection. Style 0 then has none, while 0x8000 passes it to
// the next shown item, or to the previous one if none follows. The parent hears 9 for an item
// selected and 8 for one given up; the item itself gets 86 and 85.
TEST_F(CtlFrameListDeathTest, TheSelectionMovesAwayFromAHiddenItem) {
    for (uint32_t style : {0u, 0x8000u}) {
        FrameId list = List(style, CtlFrameListSelectProc);
        for (uint32_t c : {1u, 2u, 3u})
            Add(list, c);
        CtlFrameListSelectItem(list, 2);
        CtlFrameListSelectItem(list, 2);  // again: nothing
        CtlFrameListShowItem(list, 2, 0);
        uint32_t code = 0;
        const bool has = CtlFrameListGetSelection(list, &code);
        if (style) {
            EXPECT_TRUE(has);
            EXPECT_EQ(code, 3u);
            CtlFrameListShowItem(list, 3, 0);  // the last shown: back to the one before
            EXPECT_TRUE(CtlFrameListGetSelection(list, &code));
            EXPECT_EQ(code, 1u);
            // Selecting 2 gives the first note, hiding 2 the next two and hiding 3 the last two.
            // The old item is always released before the new one is announced, and the repeated
            // select leaves no note.
            EXPECT_EQ(ctl_log::Take(), (ListRows{"1:9:2", "1:8:2", "1:9:3", "1:8:3", "1:9:1"}));
            EXPECT_EQ(g_listItemMsgs, (ListRows{"2:86", "2:85", "3:86", "3:85", "1:86"}));
        } else {
            EXPECT_FALSE(has);
            EXPECT_EQ(ctl_log::Take(), (ListRows{"1:9:2", "1:8:2"}));
            EXPECT_EQ(g_listItemMsgs, (ListRows{"2:86", "2:85"}));
        }
        // A hidden item must not be selected directly; the caller has to show it first.
        EXPECT_DEATH(CtlFrameListSelectItem(list, 2), "FrameIsShown");
        // Take has already emptied the parent's log, but this vector would carry its entries into
        // the second style.
        g_listItemMsgs.clear();
        FrameDestroy(list);
    }
}

// An item talks to its list by notification: 8 asks to be selected and 7 gives the selection up.
// Other ids are wrapped in a record and passed to the list's parent as 7.
TEST_F(CtlFrameListTest, ItemNotificationsSelectOrGoUpAsSeven) {
    FrameId list = List(0x10000, CtlFrameListSelectProc);
    const FrameId first = Add(list, 1);
    const FrameId second = Add(list, 2);
    uint32_t code = 0;
    EXPECT_TRUE(CtlFrameListGetSelection(list, &code));  // the first added to an empty list
    EXPECT_EQ(code, 1u);
    FrameNotifyParent(second, 8, 0, 0);  // asks to be selected
    FrameNotifyParent(first, 7, 0, 0);   // not the selected one: dropped
    FrameNotifyParent(second, 7, 0, 0);  // the selected one gives it up
    EXPECT_FALSE(CtlFrameListGetSelection(list, &code));
    // The add gives the first note and the request from item 2 the next two. The 7 from item 1
    // leaves nothing, and the 7 from item 2 gives the last.
    EXPECT_EQ(ctl_log::Take(), (ListRows{"1:9:1", "1:8:1", "1:9:2", "1:8:2"}));
    // Others go up as 7 with the item's record.
    std::vector<CtlFrameListItemNotify> seen;
    // Placed in front of the logging parent so that the record behind the pointer is written out
    // field by field. Messages other than this 7 go on to FrameDefProc.
    FrameSubclass(m_parent, [](const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) -> int32_t {
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(w);
            if (n.notifyId == 7) {
                const auto& r = *reinterpret_cast<const CtlFrameListItemNotify*>(n.wparam);
                ctl_log::Notes().push_back("item " + std::to_string(r.itemCode) + ":" + std::to_string(r.notifyId) +
                                           ":" + std::to_string(r.value));
                return 0;
            }
        }
        return FrameDefProc(hdr, w, l);
    }, 0);
    // Id 12 with value 5 from item 2 must arrive as "item 2:12:5": item code, original id, value.
    FrameNotifyParent(second, 12, 5, 0);
    EXPECT_EQ(ctl_log::Take(), ListRows{"item 2:12:5"});
}

}  // namespace
