// An in-memory B-tree of fixed-size records ordered by the caller's
// comparison. Records are copied into blocks of the tree's own pool. Searches
// may use a looser comparison than the tree's own (one that treats a range of
// records as equal) while the tree stays sorted by its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Pool.h"

constexpr uint32_t BTREE_MAX_RECORDS = 16;
constexpr uint32_t BTREE_MIN_RECORDS = 8;  // every node but the root holds at least this many

// Negative, 0 or positive as record a sorts before, with or after record b.
using BTreeCompare = int (*)(const void* a, const void* b, void* user);

struct BTreeNode {
    uint32_t   count;
    // Child i holds the records between record i and record i + 1; records
    // are used from 1 to count. One spare place of each holds the overflow
    // of an insert until the node splits.
    BTreeNode* children[BTREE_MAX_RECORDS + 2];
    void*      records[BTREE_MAX_RECORDS + 2];
};

struct BTree {
    BTreeNode*   m_root       = nullptr;
    BTreeCompare m_compare    = nullptr;
    BlockPool    m_pool;
    uint32_t     m_recordSize = 0;
    uint32_t     m_iterators  = 0;  // live iterators; the tree must not change meanwhile
};

// Deep enough for any tree that fits in memory (each level multiplies by 9 or more).
constexpr uint32_t BTREE_MAX_DEPTH = 32;

struct BTreeIter {
    BTree*     m_tree    = nullptr;  // the tree held, or null
    bool       m_forward = false;
    uint32_t   m_depth   = 0;
    // The path from the root: for each level the node and, below the top, the
    // child taken; at the top, the record the iterator stands on.
    BTreeNode* m_node[BTREE_MAX_DEPTH];
    uint32_t   m_pos[BTREE_MAX_DEPTH];
};

void  BTreeInit(BTree* tree, BTreeCompare compare, uint32_t recordSize);
void  BTreeInsert(BTree* tree, const void* record);
// Removes the record that compares equal to `key`; false when there is none.
bool  BTreeRemove(BTree* tree, const void* key);
void* BTreeFind(const BTree* tree, const void* key, BTreeCompare compare, void* user);
void  BTreeDestroy(BTree* tree);

void BTreeIterInit(BTreeIter* iter);
void BTreeIterRelease(BTreeIter* iter);
// The least / greatest record, or null for an empty tree (which releases the
// iterator). The iterator holds the tree until released or run off the end.
void* BTreeIterFirst(BTreeIter* iter, BTree* tree);
void* BTreeIterLast(BTreeIter* iter, BTree* tree);
void* BTreeIterNext(BTreeIter* iter);
void* BTreeIterPrev(BTreeIter* iter);
