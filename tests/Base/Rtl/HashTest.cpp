/*
 * Tests the intrusive hash table THash, whose nodes embed a THashLink that the table reaches
 * through a byte offset given at construction. The nodes belong to the tests; the table just links
 * them, into a slot chain for lookup and into one full list that keeps order. A key type brings
 * the hash, and the node's operator== settles a match within a chain. Growth, misuse and case
 * folding have cases of their own, and a long random run compares the table with standard
 * containers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Hash.h"

namespace {

struct Node {
    uint32_t  key = 0;
    THashLink link;
    // Compares a node with a key rather than with another node, so a lookup needs no temporary
    // node.
    bool operator==(const THashKeyU32& k) const { return key == k.m_key; }
};

// A key whose hash the test chooses, to fill chosen slots.
struct FixedHashKey {
    // The hash travels with the key, so a find must pass the same hash the node was added with.
    uint32_t key, hash;
    uint32_t GetHash() const { return hash; }
};

struct FixedNode {
    uint32_t  key = 0;
    THashLink link;
    bool operator==(const FixedHashKey& k) const { return key == k.key; }
};

using Table      = THash<Node, THashKeyU32>;
using FixedTable = THash<FixedNode, FixedHashKey>;

template <class T, class Tab>
std::vector<uint32_t> Keys(const Tab& table) {
    std::vector<uint32_t> keys;
    for (T* n = table.Head(); n; n = table.Next(n))
        keys.push_back(n->key);
    return keys;
}

}  // namespace

TEST(Hash, DoublesOnLongChainsUpToTheMaximum) {
    // At most 1024 slots, starting with 8.
    FixedTable table(offsetof(FixedNode, link), 1024, 8);
    FixedNode  nodes[40];
    // Slot 3 takes four nodes without growing; the fifth doubles the table.
    for (uint32_t i = 0; i < 5; ++i) {
        nodes[i].key = i;
        // The hashes are 3, 11, 19, 27 and 35. All leave 3 modulo 8, so they share one chain while
        // there are 8 slots; modulo 16 they split between 3 and 11.
        table.HashAdd(&nodes[i], FixedHashKey{i, 3 + 8 * i});
        EXPECT_EQ(table.SlotCount(), i < 4 ? 8u : 16u) << i;
    }
    // The full list keeps insertion order across the rebuild.
    EXPECT_EQ(Keys<FixedNode>(table), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(table.HashFind(FixedHashKey{i, 3 + 8 * i}), &nodes[i]);
    // One hash for all: the table stops at its maximum however long the chain.
    for (uint32_t i = 5; i < 40; ++i) {
        nodes[i].key = i;
        table.HashAdd(&nodes[i], FixedHashKey{i, 77});
    }
    EXPECT_EQ(table.SlotCount(), 1024u);
    // Same hash, different key: not found.
    EXPECT_EQ(table.HashFind(FixedHashKey{1000, 77}), nullptr);
    EXPECT_EQ(table.HashFind(FixedHashKey{39, 77}), &nodes[39]);

    // Node 0 was the head of the full list; a touch moves it to the tail.
    table.HashTouch(&nodes[0]);
    EXPECT_EQ(Keys<FixedNode>(table).back(), 0u);
    table.HashRemove(&nodes[0]);
    // Hash 3 is the one node 0 was added with, so null here comes from the removal and not from
    // searching another chain.
    EXPECT_EQ(table.HashFind(FixedHashKey{0, 3}), nullptr);
    EXPECT_FALSE(nodes[0].link.m_linkToFull.IsLinked());
    EXPECT_FALSE(nodes[0].link.m_linkToSlot.IsLinked());
    table.HashDestroy();
    EXPECT_EQ(table.Head(), nullptr);
    // Destroying the table must unlink the nodes, since they live on in the test's array.
    EXPECT_FALSE(nodes[5].link.m_linkToSlot.IsLinked());
}

TEST(HashDeathTest, Misuse) {
    Table table(offsetof(Node, link), 64, 8);
    Node  loose;
    // 12 & 11 is 8, not zero, so 12 is no power of two.
    EXPECT_DEATH(table.HashSetSlotCount(12), "!\\(count & \\(count - 1\\)\\)");
    // 1 & 0 is 0, so 1 passes the power-of-two check and needs the separate lower bound.
    EXPECT_DEATH(table.HashSetSlotCount(1), "count >= 2");
    EXPECT_DEATH(table.HashTouch(&loose), "link.m_linkToFull.IsLinked\\(\\)");
    // The constructor has already set up the slots, and a second init is refused.
    EXPECT_DEATH(table.HashInit(offsetof(Node, link), 64, 8), "!m_slotListArray.Count\\(\\)");
}

// Random adds, removes, finds and touches against std::unordered_map, with a
// std::list standing for the full list's order.
TEST(Hash, MatchesUnorderedMapOnRandomOperations) {
    constexpr uint32_t                  kNodes = 3000;
    std::mt19937                        rng(17);
    auto                                nodes = std::make_unique<Node[]>(kNodes);
    Table                               table(offsetof(Node, link), 512, 8);
    std::unordered_map<uint32_t, Node*> ref;
    std::list<uint32_t>                 order;
    // Multiplying by an odd constant is one-to-one modulo 2^32, so the 3000 keys are distinct.
    for (uint32_t i = 0; i < kNodes; ++i)
        nodes[i].key = i * 2654435761u;
    for (int op = 0; op < 100000; ++op) {
        Node&    n   = nodes[rng() % kNodes];
        uint32_t pick = rng() % 8;
        // Read before the operation, because the branches below change ref.
        bool     in  = ref.count(n.key) != 0;
        if (pick < 3 && !in) {
            table.HashAdd(&n, THashKeyU32{n.key});
            ref[n.key] = &n;
            order.push_back(n.key);
        } else if (pick < 5 && in) {
            table.HashRemove(&n);
            ref.erase(n.key);
            order.remove(n.key);
        } else if (pick == 5 && in) {
            table.HashTouch(&n);
            order.remove(n.key);
            order.push_back(n.key);
        } else {
            Node* found = table.HashFind(THashKeyU32{n.key});
            ASSERT_EQ(found, in ? &n : nullptr) << "op " << op;
        }
        uint32_t slots = table.SlotCount();
        ASSERT_TRUE(slots >= 8 && slots <= 512 && !(slots & (slots - 1)));
        if (op % 499 == 0) {
            ASSERT_EQ(Keys<Node>(table), std::vector<uint32_t>(order.begin(), order.end()));
        }
    }
    EXPECT_EQ(table.SlotCount(), 512u);
}

namespace {

struct FileNode {
    const char16_t* name;
    THashLink       link;
    // StrCmpI gives zero for equal names, hence the negation.
    bool operator==(const THashKeyStrI& k) const { return !StrCmpI(name, k.m_str); }
};

}  // namespace

TEST(Hash, NamesFoldCase) {
    THash<FileNode, THashKeyStrI> table(offsetof(FileNode, link), 1024, 8);
    FileNode nodes[] = {{u"Kv.dat", {}}, {u"Readme.TXT", {}}, {u"data\\Maps.riff", {}}};
    for (FileNode& n : nodes)
        table.HashAdd(&n, THashKeyStrI{n.name});
    // Succeeds only if the hash and the comparison both ignore case.
    EXPECT_EQ(table.HashFind(THashKeyStrI{u"KV.DAT"}), &nodes[0]);
    EXPECT_EQ(table.HashFind(THashKeyStrI{u"readme.txt"}), &nodes[1]);
    EXPECT_EQ(table.HashFind(THashKeyStrI{u"DATA\\maps.RIFF"}), &nodes[2]);
    EXPECT_EQ(table.HashFind(THashKeyStrI{u"Kv.da"}), nullptr);
    EXPECT_EQ(THashKeyStr{u"Kv.dat"}.GetHash(), StrHash(u"Kv.dat"));
}
