/*
 * Drives the B-tree through its C-style calls and checks the node layout directly as well as the
 * results. Each test initialises a tree with CompareKeys and the record size, fills it, and
 * destroys it once no iterator holds it. CheckedKeys walks the nodes from the root and returns the
 * keys in order, so comparing them with a sorted reference proves both shape and content. The
 * iterator tests also watch m_iterators, which insert, remove and destroy assert to be zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "Base/Rtl/BTree.h"

namespace {

struct Record {
    uint32_t key;
    uint32_t size;
};

// Only the key takes part, so a probe with size 0 still finds the full record. Comparing instead
// of subtracting keeps the order right over the whole uint32_t range, where 0 - 1 would wrap to a
// large positive number.
int CompareKeys(const void* a, const void* b, void*) {
    uint32_t x = static_cast<const Record*>(a)->key, y = static_cast<const Record*>(b)->key;
    return x < y ? -1 : x > y;
}

// Checks order, node fill and equal leaf depth; returns the keys in order.
void Walk(const BTreeNode* node, bool root, uint32_t depth, uint32_t* leafDepth,
          std::vector<uint32_t>* keys) {
    // The root is exempt from the minimum: after the first split it holds a single record.
    if (!root) {
        ASSERT_GE(node->count, BTREE_MIN_RECORDS);
    }
    ASSERT_LE(node->count, BTREE_MAX_RECORDS);
    // Even the root needs a record, because an empty tree is a null root and not an empty node.
    ASSERT_GE(node->count, 1u);
    bool leaf = !node->children[0];
    if (leaf) {
        // Depth starts at 1, so 0 can mean that no leaf has been seen yet. The first leaf sets the
        // depth that the others must match.
        if (*leafDepth == 0)
            *leafDepth = depth;
        ASSERT_EQ(*leafDepth, depth);
    }
    // A node has one more child than records, and records count from 1. With two records the order
    // is child 0, record 1, child 1, record 2, child 2, which yields ascending keys.
    for (uint32_t i = 0; i <= node->count; ++i) {
        ASSERT_EQ(node->children[i] == nullptr, leaf);
        if (!leaf)
            Walk(node->children[i], false, depth + 1, leafDepth, keys);
        if (i < node->count)
            keys->push_back(static_cast<const Record*>(node->records[i + 1])->key);
    }
}

std::vector<uint32_t> CheckedKeys(const BTree& tree) {
    std::vector<uint32_t> keys;
    uint32_t              leafDepth = 0;
    if (tree.m_root)
        Walk(tree.m_root, true, 1, &leafDepth, &keys);
    return keys;
}

}  // namespace

TEST(BTree, SplitsAndMerges) {
    BTree tree;
    BTreeInit(&tree, CompareKeys, sizeof(Record));
    for (uint32_t k = 1; k <= 17; ++k) {
        Record r{k * 10, k};
        BTreeInsert(&tree, &r);
    }
    ASSERT_NE(tree.m_root, nullptr);
    // The 17th key splits a full node of 16 into 8 + 1 + 8, so 90 is in the root with 10 to 80 on
    // its left and 100 to 170 on its right.
    EXPECT_EQ(tree.m_root->count, 1u);
    EXPECT_EQ(tree.m_root->children[0]->count, 8u);
    EXPECT_EQ(tree.m_root->children[1]->count, 8u);
    EXPECT_EQ(CheckedKeys(tree).size(), 17u);

    // Removing 50 leaves 7 records on the left; joined with the separator and the 8 on the right
    // they make the 16 expected below.
    Record key{50, 0};
    EXPECT_TRUE(BTreeRemove(&tree, &key));
    EXPECT_FALSE(BTreeRemove(&tree, &key));
    // One leaf fell below 8 and its sibling had no spare: back to one root node.
    EXPECT_EQ(tree.m_root->count, 16u);
    EXPECT_EQ(tree.m_root->children[0], nullptr);
    // 50 is already gone, so this pass also tries a missing key, and the result is not checked.
    for (uint32_t k = 1; k <= 17; ++k) {
        key.key = k * 10;
        BTreeRemove(&tree, &key);
    }
    EXPECT_EQ(tree.m_root, nullptr);
    BTreeDestroy(&tree);
}

TEST(BTree, FindWithALooserComparison) {
    BTree tree;
    BTreeInit(&tree, CompareKeys, sizeof(Record));
    for (uint32_t k = 0; k < 200; ++k) {
        Record r{k, k * 3};
        BTreeInsert(&tree, &r);
    }
    // Every record of size 300 or more compares equal to the key.
    auto atLeast = [](const void* a, const void* b, void* user) {
        uint32_t want = *static_cast<uint32_t*>(user);
        uint32_t have = static_cast<const Record*>(b)->size;
        (void)a;
        // Returning 1 sends the search to larger keys. This fits the tree's order because size is
        // three times the key and grows with it, so no -1 is needed.
        return have >= want ? 0 : 1;
    };
    // Size 300 belongs to key 100. Any of the keys 100 to 199 may be the one met first, so only
    // the lower bound is checked.
    uint32_t want  = 300;
    Record   probe{0, 0};
    auto*    found = static_cast<Record*>(BTreeFind(&tree, &probe, atLeast, &want));
    ASSERT_NE(found, nullptr);
    EXPECT_GE(found->size, 300u);
    // The largest size is 199 * 3 = 597, so no record matches.
    want = 1000;
    EXPECT_EQ(BTreeFind(&tree, &probe, atLeast, &want), nullptr);
    Record exact{123, 0};
    EXPECT_EQ(static_cast<Record*>(BTreeFind(&tree, &exact, CompareKeys, nullptr))->size, 369u);
    BTreeDestroy(&tree);
}

TEST(BTreeDeathTest, IteratorsHoldTheTree) {
    BTree tree;
    BTreeInit(&tree, CompareKeys, sizeof(Record));
    BTreeIter iter;
    BTreeIterInit(&iter);
    EXPECT_EQ(BTreeIterLast(&iter, &tree), nullptr);
    EXPECT_EQ(tree.m_iterators, 0u);
    for (uint32_t k = 0; k < 500; ++k) {
        // 7 and 500 share no factor, so the keys 0 to 499 each come up once, in scattered order:
        // 0, 7, 14 and so on.
        Record r{k * 7 % 500, 0};
        BTreeInsert(&tree, &r);
    }
    uint32_t expect = 499;
    for (void* r = BTreeIterLast(&iter, &tree); r; r = BTreeIterPrev(&iter)) {
        EXPECT_EQ(tree.m_iterators, 1u);
        // After key 0 the counter wraps to UINT32_MAX, which the check after the loop uses to
        // prove that all 500 records were seen.
        ASSERT_EQ(static_cast<Record*>(r)->key, expect--);
    }
    EXPECT_EQ(expect, UINT32_MAX);
    EXPECT_EQ(tree.m_iterators, 0u);  // running off the end releases
    uint32_t next = 0;
    // This loop stops early with a record still in hand, so the iterator keeps its hold on the
    // tree for the death checks.
    for (void* r = BTreeIterFirst(&iter, &tree); r && next < 100; r = BTreeIterNext(&iter))
        ASSERT_EQ(static_cast<Record*>(r)->key, next++);
    EXPECT_EQ(tree.m_iterators, 1u);
    Record r{1000, 0};
    EXPECT_DEATH(BTreeInsert(&tree, &r), "!m_iterators");
    EXPECT_DEATH(BTreeRemove(&tree, &r), "!m_iterators");
    EXPECT_DEATH(BTreeDestroy(&tree), "!m_iterators");
    EXPECT_DEATH(BTreeIterPrev(&iter), "!m_forward");
    // The hold must be given back before the tree can be destroyed.
    BTreeIterRelease(&iter);
    EXPECT_EQ(tree.m_iterators, 0u);
    BTreeDestroy(&tree);
}

// Random inserts, removes and finds against std::set, with the tree's shape
// checked along the way.
TEST(BTree, MatchesSetOnRandomOperations) {
    std::mt19937       rng(31);
    BTree              tree;
    std::set<uint32_t> ref;
    BTreeInit(&tree, CompareKeys, sizeof(Record));
    for (int op = 0; op < 100000; ++op) {
        // Phases of growth and shrinking reach both deep trees and merges to empty.
        bool     growing = (op / 10000) % 2 == 0;
        uint32_t key     = rng() % 20000;
        Record   r{key, key ^ 0x5A5A};
        switch (rng() % 4) {
            case 0:
            case 1:
                // The second draw is nonzero three times in four, so growing phases mostly insert
                // and shrinking phases mostly remove.
                if (growing == (rng() % 4 != 0)) {
                    if (!ref.count(key)) {
                        BTreeInsert(&tree, &r);
                        ref.insert(key);
                    }
                } else if (!ref.empty()) {
                    // Taking the key modulo the largest key plus one keeps lower_bound from
                    // returning end(): with a maximum of 500, key 1200 becomes 198. Keys divisible
                    // by 3 are used as they are and may be absent, which tests the false result.
                    uint32_t victim = key % 3 ? *ref.lower_bound(key % (*ref.rbegin() + 1)) : key;
                    Record   k{victim, 0};
                    ASSERT_EQ(BTreeRemove(&tree, &k), ref.erase(victim) == 1) << "op " << op;
                }
                break;
            default: {
                auto* found = static_cast<Record*>(BTreeFind(&tree, &r, CompareKeys, nullptr));
                if (ref.count(key)) {
                    ASSERT_NE(found, nullptr);
                    ASSERT_EQ(found->size, key ^ 0x5A5A);
                } else {
                    ASSERT_EQ(found, nullptr);
                }
            }
        }
        if (op % 1000 == 0 || op == 99999) {
            std::vector<uint32_t> want(ref.begin(), ref.end()), forward, backward;
            ASSERT_EQ(CheckedKeys(tree), want) << "op " << op;
            BTreeIter iter;
            BTreeIterInit(&iter);
            // One iterator serves both directions, since running off the end has released it
            // before the second start.
            for (void* rec = BTreeIterFirst(&iter, &tree); rec; rec = BTreeIterNext(&iter))
                forward.push_back(static_cast<Record*>(rec)->key);
            for (void* rec = BTreeIterLast(&iter, &tree); rec; rec = BTreeIterPrev(&iter))
                backward.push_back(static_cast<Record*>(rec)->key);
            std::reverse(backward.begin(), backward.end());
            ASSERT_EQ(forward, want);
            ASSERT_EQ(backward, want);
            ASSERT_EQ(tree.m_iterators, 0u);
        }
    }
    BTreeDestroy(&tree);
}
