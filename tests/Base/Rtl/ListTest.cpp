/*
 * Tests two intrusive containers: TList, a doubly linked list that reaches a TLink inside its
 * nodes by byte offset, and RingLink, a circular chain whose members share an owner pointer.
 * Neither owns its nodes, and a node leaves a list when it is destroyed. Forward and Backward read
 * a list through its next and prev links, so comparing both with one expected order checks both
 * directions. A random run applies the same operations to TList and to std::list and compares them
 * at intervals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <vector>

#include "Base/Rtl/List.h"

namespace {

// Two links let one node sit on two lists at once; the offset given to a list picks the link it
// uses.
struct ListNode {
    uint32_t id = 0;
    TLink    linkA;
    uint32_t pad = 0;
    TLink    linkB;
};

using List = TList<ListNode>;

std::vector<uint32_t> Forward(const List& list) {
    std::vector<uint32_t> ids;
    for (ListNode* n = list.Head(); n; n = list.Next(n))
        ids.push_back(n->id);
    return ids;
}

// Walks from the tail and then reverses, so the result compares directly with Forward.
std::vector<uint32_t> Backward(const List& list) {
    std::vector<uint32_t> ids;
    for (ListNode* n = list.Tail(); n; n = list.Prev(n))
        ids.push_back(n->id);
    std::reverse(ids.begin(), ids.end());
    return ids;
}

}  // namespace

TEST(List, EmptyListAndSelfUnlink) {
    List list(offsetof(ListNode, linkA));
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    EXPECT_TRUE(Forward(list).empty());

    ListNode a, b;
    a.id = 1;
    b.id = 2;
    a.linkA.Unlink();  // already unlinked: nothing happens
    EXPECT_FALSE(a.linkA.IsLinked());
    list.InsertTail(&a);
    list.InsertHead(&b);
    EXPECT_EQ(Forward(list), (std::vector<uint32_t>{2, 1}));
    // A link leaves its list without being told which list it is on.
    b.linkA.Unlink();
    EXPECT_EQ(Forward(list), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Backward(list), (std::vector<uint32_t>{1}));
    {
        // Declared in an inner scope so that its destructor runs while the list is still in use.
        ListNode c;
        c.id = 3;
        list.InsertTail(&c);
        EXPECT_EQ(Forward(list), (std::vector<uint32_t>{1, 3}));
    }  // destroyed while linked: it leaves the list
    EXPECT_EQ(Backward(list), (std::vector<uint32_t>{1}));
}

TEST(List, NodeOnTwoListsAndMovingBetweenLists) {
    // The first two lists share linkA, so a node can be on just one of them at a time. The third
    // uses linkB and is independent of both.
    List first(offsetof(ListNode, linkA)), second(offsetof(ListNode, linkA)), byB(offsetof(ListNode, linkB));
    ListNode n[4];
    for (uint32_t i = 0; i < 4; ++i) {
        n[i].id = i;
        first.InsertTail(&n[i]);
        byB.InsertHead(&n[i]);
    }
    EXPECT_EQ(Forward(byB), (std::vector<uint32_t>{3, 2, 1, 0}));
    // Linking a node that is on another list with the same offset moves it.
    second.InsertTail(&n[1]);
    EXPECT_EQ(Forward(first), (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(Forward(second), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Forward(byB), (std::vector<uint32_t>{3, 2, 1, 0}));
    // Clears linkB alone; the node keeps its place on the linkA list.
    byB.Unlink(&n[2]);
    EXPECT_EQ(Forward(byB), (std::vector<uint32_t>{3, 1, 0}));
    EXPECT_EQ(Forward(first), (std::vector<uint32_t>{0, 2, 3}));

    // Both bounds null: the whole source moves and the source is left empty.
    second.ListMoveRange(&first, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    EXPECT_EQ(Forward(second), (std::vector<uint32_t>{1, 0, 2, 3}));
    EXPECT_EQ(Backward(second), (std::vector<uint32_t>{1, 0, 2, 3}));
    EXPECT_EQ(first.Head(), nullptr);
    // The bounds themselves stay behind: from 1, 0, 2, 3 the nodes strictly between 1 and 3 are 0
    // and 2.
    first.ListMoveRange(&second, &n[1], &n[3], LIST_LINK_AFTER, nullptr);
    EXPECT_EQ(Forward(first), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(Backward(second), (std::vector<uint32_t>{1, 3}));
    first.ListMoveRange(&second, &n[1], &n[3], LIST_LINK_AFTER, nullptr);  // empty range
    EXPECT_EQ(Forward(first), (std::vector<uint32_t>{0, 2}));

    // The nodes outlive this call, so their links must be reset and not merely dropped from the
    // list.
    second.ListUnlinkAll();
    EXPECT_EQ(second.Head(), nullptr);
    EXPECT_FALSE(n[1].linkA.IsLinked());
    EXPECT_FALSE(n[3].linkA.IsLinked());
}

TEST(ListDeathTest, Misuse) {
    // The default-constructed list has no link offset yet and cannot take nodes.
    List list(offsetof(ListNode, linkA)), other(offsetof(ListNode, linkB)), unset;
    ListNode a, b;
    list.InsertTail(&a);
    // Changing the offset with a node linked would make the list look for links in the wrong
    // member.
    EXPECT_DEATH(list.SetLinkOffset(offsetof(ListNode, linkB)), "!Head\\(\\)");
    EXPECT_DEATH(list.ListLinkNode(&a, LIST_LINK_AFTER, &a), "node != existingNode");
    EXPECT_DEATH(unset.InsertTail(&b), "m_linkOffset != LINK_OFFSET_UNINIT");
    EXPECT_DEATH(list.ListLinkNode(&b, 3, nullptr),
                 "\\(linkType == LIST_LINK_AFTER\\) \\|\\| \\(linkType == LIST_LINK_BEFORE\\)");
    EXPECT_DEATH(list.ListMoveRange(&other, nullptr, nullptr, LIST_LINK_AFTER, nullptr),
                 "m_linkOffset == list->m_linkOffset");
    // A range cannot be moved within one list: source and target must differ.
    EXPECT_DEATH(list.ListMoveRange(&list, nullptr, nullptr, LIST_LINK_AFTER, nullptr),
                 "sourceTerminator != &m_terminator");
    List source(offsetof(ListNode, linkA));
    source.InsertTail(&b);
    EXPECT_DEATH(list.ListMoveRange(&source, nullptr, nullptr, 7, nullptr),
                 "No valid case for switch variable 'linkType'");
    EXPECT_DEATH(list.Next(nullptr), "node");
    EXPECT_DEATH(list.TakeHeadToTail(&other), "source->m_linkOffset == m_linkOffset");
    EXPECT_DEATH(list.TakeHeadToTail(&list), "source != this");
}

// Random links, unlinks, range moves and head hand-overs over three lists,
// checked against std::list.
TEST(List, MatchesStdListOnRandomOperations) {
    constexpr uint32_t kNodes = 64;
    std::mt19937       rng(5);
    ListNode               nodes[kNodes];
    List               lists[3] = {List(offsetof(ListNode, linkA)), List(offsetof(ListNode, linkA)),
                                   List(offsetof(ListNode, linkA))};
    std::list<uint32_t> ref[3];
    for (uint32_t i = 0; i < kNodes; ++i)
        nodes[i].id = i;
    // Gives the index of the reference list that holds the id, or -1 if it is on none.
    auto where = [&](uint32_t id) -> int {
        for (int l = 0; l < 3; ++l)
            if (std::find(ref[l].begin(), ref[l].end(), id) != ref[l].end())
                return l;
        return -1;
    };
    // An id is on one list at most, so clearing it from all three mirrors how linking a node first
    // takes it off its old list.
    auto refRemove = [&](uint32_t id) {
        for (auto& r : ref)
            r.remove(id);
    };
    for (int op = 0; op < 100000; ++op) {
        uint32_t id = rng() % kNodes;
        int      l  = int(rng() % 3);
        switch (rng() % 5) {
            case 0: {  // link relative to a random member of list l, or its ends
                uint32_t type  = rng() % 2 ? LIST_LINK_AFTER : LIST_LINK_BEFORE;
                ListNode*    exist = nullptr;
                // Two times in three the new place is relative to a member; otherwise, or when the
                // list is empty, exist stays null and stands for an end.
                if (!ref[l].empty() && rng() % 3) {
                    auto it = std::next(ref[l].begin(), rng() % ref[l].size());
                    exist   = &nodes[*it];
                }
                // Linking a node next to itself is an assertion failure, so the round is skipped.
                if (exist == &nodes[id])
                    break;
                // Must come before pos is computed: the id may be at the front of this very list,
                // and erasing it afterwards would invalidate the iterator.
                refRemove(id);
                auto pos = exist ? std::find(ref[l].begin(), ref[l].end(), exist->id)
                                 : (type == LIST_LINK_AFTER ? ref[l].begin() : ref[l].end());
                // std::list inserts in front of the iterator, so placing after a member needs one
                // step forward.
                if (exist && type == LIST_LINK_AFTER)
                    ++pos;
                ref[l].insert(pos, id);
                lists[l].ListLinkNode(&nodes[id], type, exist);
                break;
            }
            case 1:
                refRemove(id);
                // Both ways of unlinking must also do nothing for a node that is on no list.
                if (rng() % 2)
                    nodes[id].linkA.Unlink();
                else
                    lists[l].Unlink(&nodes[id]);  // whichever list it is on, if any
                break;
            case 2: {  // move the range strictly between two members of a source list
                int src = int(rng() % 3);
                if (src == l)
                    break;
                std::vector<uint32_t> s(ref[src].begin(), ref[src].end());
                // Cut points run from 0 to the size inclusive. The extra one lets a range reach
                // the end and avoids a modulo by zero for an empty source.
                size_t                a = rng() % (s.size() + 1), b = rng() % (s.size() + 1);
                if (a > b)
                    std::swap(a, b);
                // s[a, b) moves: its outer neighbours, or null at the ends, bound it.
                ListNode* after  = a ? &nodes[s[a - 1]] : nullptr;
                ListNode* before = b < s.size() ? &nodes[s[b]] : nullptr;
                // With s = 5, 9, 2, 7, a = 1 and b = 3, the bounds are nodes 5 and 7 and the moved
                // ids are 9, 2. When a equals b the range is empty.
                std::vector<uint32_t> moved(s.begin() + a, s.begin() + b);
                uint32_t type  = rng() % 2 ? LIST_LINK_AFTER : LIST_LINK_BEFORE;
                ListNode*    exist = nullptr;
                if (!ref[l].empty() && rng() % 2)
                    exist = &nodes[*std::next(ref[l].begin(), rng() % ref[l].size())];
                lists[l].ListMoveRange(&lists[src], after, before, type, exist);
                for (uint32_t m : moved)
                    ref[src].remove(m);
                auto pos = exist ? std::find(ref[l].begin(), ref[l].end(), exist->id)
                                 : (type == LIST_LINK_AFTER ? ref[l].begin() : ref[l].end());
                if (exist && type == LIST_LINK_AFTER)
                    ++pos;
                ref[l].insert(pos, moved.begin(), moved.end());
                break;
            }
            case 3:
                // About one operation in 2500 empties a list, so the lists have time to fill up in
                // between.
                if (rng() % 500 == 0) {
                    lists[l].ListUnlinkAll();
                    ref[l].clear();
                }
                break;
            case 4: {  // hand a source list's head to the tail of list l
                int src = int(rng() % 3);
                if (src == l)
                    break;
                ListNode* moved = lists[l].TakeHeadToTail(&lists[src]);
                // The reference still holds the state before the hand-over, which tells whether
                // null or a particular node is due.
                if (ref[src].empty()) {
                    ASSERT_EQ(moved, nullptr) << "op " << op;
                    break;
                }
                ASSERT_NE(moved, nullptr) << "op " << op;
                ASSERT_EQ(moved->id, ref[src].front()) << "op " << op;
                ref[l].push_back(ref[src].front());
                ref[src].pop_front();
                break;
            }
        }
        // Full comparisons are costly, so they run every 37 operations and once more after the
        // last one.
        if (op % 37 == 0 || op == 99999) {
            for (int k = 0; k < 3; ++k) {
                std::vector<uint32_t> want(ref[k].begin(), ref[k].end());
                ASSERT_EQ(Forward(lists[k]), want) << "op " << op << " list " << k;
                ASSERT_EQ(Backward(lists[k]), want) << "op " << op << " list " << k;
            }
            // A node must report itself linked exactly when a reference list holds its id.
            for (uint32_t i = 0; i < kNodes; ++i)
                ASSERT_EQ(nodes[i].linkA.IsLinked(), where(i) >= 0);
        }
    }
}

TEST(List, RingsHandOverOwners) {
    RingLink a, b, c;
    int      owner1 = 0, owner2 = 0;
    RingSetOwner(&a, &owner1);
    // Linking b after a, then c after b, gives the circle a, b, c, a. New members take over the
    // owner of the ring they join.
    RingLinkAfter(&b, &a);
    RingLinkAfter(&c, &b);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(c.next, &a);
    EXPECT_EQ(a.prev, &c);
    EXPECT_EQ(c.owner, &owner1);
    // Set through one member, the owner changes for the whole ring.
    RingSetOwner(&b, &owner2);
    EXPECT_EQ(a.owner, &owner2);
    // A member that leaves is a ring of one, pointing at itself, with no owner.
    RingUnlink(&b);
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(b.next, &b);
    EXPECT_EQ(b.owner, nullptr);
    // The link passed in loses its owner too, unlike the head in RingDetachAll.
    RingUnlinkAll(&a);
    for (RingLink* m : {&a, &b, &c}) {
        EXPECT_EQ(m->next, m);
        EXPECT_EQ(m->prev, m);
        EXPECT_EQ(m->owner, nullptr);
    }
}

// A block's ring: detaching every allocation leaves each alone and ownerless,
// and the head (the block) alone but still its own owner.
TEST(List, RingDetachAllKeepsTheHead) {
    RingLink head, a, b;
    int      block = 0;
    RingSetOwner(&head, &block);
    RingLinkAfter(&a, &head);
    RingLinkAfter(&b, &a);
    EXPECT_EQ(b.owner, &block);
    // May be called on the head while its members are still linked; they need no unlinking
    // beforehand.
    RingDetachAll(&head);
    for (RingLink* m : {&a, &b}) {
        EXPECT_EQ(m->next, m);
        EXPECT_EQ(m->prev, m);
        EXPECT_EQ(m->owner, nullptr);
    }
    EXPECT_EQ(head.next, &head);
    EXPECT_EQ(head.prev, &head);
    EXPECT_EQ(head.owner, &block);
    RingDetachAll(&head);  // an empty ring
    EXPECT_EQ(head.next, &head);
}
