#include "Base/Rtl/BTree.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

namespace {

bool IsLeaf(const BTreeNode* node) {
    return !node->children[0];
}

BTreeNode* NewNode() {
    auto* node = static_cast<BTreeNode*>(MemAlloc(sizeof(BTreeNode), MEM_FLAG_ZERO, "Base/Rtl/BTree", 69));
    return node;
}

// Where `key` lies in `node`: 0 when it sorts before record 1, else the last
// record that does not sort after it (*equal says whether it compares equal).
uint32_t Position(const BTreeNode* node, const void* key, BTreeCompare compare, void* user,
                  bool* equal) {
    *equal = false;
    if (!node->count || compare(key, node->records[1], user) < 0)
        return 0;
    for (uint32_t i = node->count;; --i) {
        int c = compare(key, node->records[i], user);
        if (c >= 0) {
            *equal = c == 0;
            return i;
        }
    }
}

// Puts a record and the child to its right at record position `at`.
void InsertAt(BTreeNode* node, uint32_t at, void* record, BTreeNode* right) {
    for (uint32_t i = node->count; i >= at; --i) {
        node->records[i + 1]  = node->records[i];
        node->children[i + 1] = node->children[i];
    }
    node->records[at]  = record;
    node->children[at] = right;
    ++node->count;
}

// Takes out record `at` and the child to its right.
void RemoveAt(BTreeNode* node, uint32_t at) {
    for (uint32_t i = at; i < node->count; ++i) {
        node->records[i]  = node->records[i + 1];
        node->children[i] = node->children[i + 1];
    }
    node->records[node->count]  = nullptr;
    node->children[node->count] = nullptr;
    --node->count;
}

// A node of 17 records keeps 8, sends the median up and gives 8 to a new right node.
void Split(BTreeNode* node, void** median, BTreeNode** right) {
    BTreeNode* r   = NewNode();
    uint32_t   mid = BTREE_MIN_RECORDS + 1;
    *median        = node->records[mid];
    r->children[0] = node->children[mid];
    for (uint32_t i = mid + 1; i <= node->count; ++i) {
        r->records[i - mid]  = node->records[i];
        r->children[i - mid] = node->children[i];
        node->records[i]     = nullptr;
        node->children[i]    = nullptr;
    }
    r->count              = node->count - mid;
    node->records[mid]    = nullptr;
    node->children[mid]   = nullptr;
    node->count           = mid - 1;
    *right                = r;
}

// Inserts below `node`; true when `node` split, with the median and new right node.
bool InsertBelow(BTree* tree, BTreeNode* node, void* record, void** median, BTreeNode** right) {
    bool     equal;
    uint32_t pos = Position(node, record, tree->m_compare, nullptr, &equal);
    if (IsLeaf(node)) {
        InsertAt(node, pos + 1, record, nullptr);
    } else {
        void*      up;
        BTreeNode* upRight;
        if (!InsertBelow(tree, node->children[pos], record, &up, &upRight))
            return false;
        InsertAt(node, pos + 1, up, upRight);
    }
    if (node->count <= BTREE_MAX_RECORDS)
        return false;
    Split(node, median, right);
    return true;
}

// Refills child i of `parent` when it has fewer than the minimum: borrow from
// the left sibling, else from the right, else merge with a sibling.
void Refill(BTreeNode* parent, uint32_t i) {
    BTreeNode* child = parent->children[i];
    if (child->count >= BTREE_MIN_RECORDS)
        return;
    BTreeNode* left  = i > 0 ? parent->children[i - 1] : nullptr;
    BTreeNode* right = i < parent->count ? parent->children[i + 1] : nullptr;
    if (left && left->count > BTREE_MIN_RECORDS) {
        BTreeNode* moved = left->children[left->count];
        InsertAt(child, 1, parent->records[i], child->children[0]);
        child->children[0]         = moved;
        parent->records[i]         = left->records[left->count];
        left->records[left->count]  = nullptr;
        left->children[left->count] = nullptr;
        --left->count;
    } else if (right && right->count > BTREE_MIN_RECORDS) {
        InsertAt(child, child->count + 1, parent->records[i + 1], right->children[0]);
        parent->records[i + 1] = right->records[1];
        right->children[0]     = right->children[1];
        RemoveAt(right, 1);
        // RemoveAt shifted children 2.. down onto 1..; child 0 was set above.
    } else {
        // Merge with the left sibling, or the right one for child 0.
        uint32_t   sep = left ? i : i + 1;
        BTreeNode* l   = parent->children[sep - 1];
        BTreeNode* r   = parent->children[sep];
        InsertAt(l, l->count + 1, parent->records[sep], r->children[0]);
        for (uint32_t k = 1; k <= r->count; ++k)
            InsertAt(l, l->count + 1, r->records[k], r->children[k]);
        MemFree(r);
        RemoveAt(parent, sep);
    }
}

// Takes the least record out of the subtree of `node`.
void* RemoveLeast(BTreeNode* node) {
    if (IsLeaf(node)) {
        void* record = node->records[1];
        RemoveAt(node, 1);
        // RemoveAt drops the child right of the record; in a leaf all are null.
        return record;
    }
    void* record = RemoveLeast(node->children[0]);
    Refill(node, 0);
    return record;
}

// Removes the record equal to `key` from the subtree of `node`; returns its block.
void* RemoveBelow(BTree* tree, BTreeNode* node, const void* key) {
    bool     equal;
    uint32_t pos = Position(node, key, tree->m_compare, nullptr, &equal);
    if (equal) {
        void* record = node->records[pos];
        if (IsLeaf(node)) {
            RemoveAt(node, pos);
        } else {
            // The successor, the least record to its right, takes its place.
            node->records[pos] = RemoveLeast(node->children[pos]);
            Refill(node, pos);
        }
        return record;
    }
    if (IsLeaf(node))
        return nullptr;
    void* record = RemoveBelow(tree, node->children[pos], key);
    if (record)
        Refill(node, pos);
    return record;
}

void FreeNodes(BTree* tree, BTreeNode* node) {
    if (!node)
        return;
    for (uint32_t i = 0; i <= node->count; ++i)
        FreeNodes(tree, node->children[i]);
    for (uint32_t i = 1; i <= node->count; ++i)
        BlockPoolFree(&tree->m_pool, node->records[i]);
    MemFree(node);
}

void Hold(BTreeIter* iter, BTree* tree) {
    if (iter->m_tree != tree) {
        BTreeIterRelease(iter);
        iter->m_tree = tree;
        ++tree->m_iterators;
    }
}

void Push(BTreeIter* iter, BTreeNode* node, uint32_t pos) {
    ASSERT(iter->m_depth < BTREE_MAX_DEPTH);
    iter->m_node[iter->m_depth] = node;
    iter->m_pos[iter->m_depth]  = pos;
    ++iter->m_depth;
}

// Descends from `node` along the first (or last) children to a leaf; returns
// the record the iterator then stands on.
void* DescendToEdge(BTreeIter* iter, BTreeNode* node, bool least) {
    while (!IsLeaf(node)) {
        Push(iter, node, least ? 0 : node->count);
        node = node->children[least ? 0 : node->count];
    }
    Push(iter, node, least ? 1 : node->count);
    return node->records[least ? 1 : node->count];
}

void* End(BTreeIter* iter) {
    BTreeIterRelease(iter);
    return nullptr;
}

void* Start(BTreeIter* iter, BTree* tree, bool forward) {
    if (!tree->m_root)
        return End(iter);
    Hold(iter, tree);
    iter->m_forward = forward;
    iter->m_depth   = 0;
    return DescendToEdge(iter, tree->m_root, forward);
}

// One record on, forwards or backwards. Below the top of the path a position
// is the child taken; forwards the record after child c is c + 1, backwards c.
void* Step(BTreeIter* iter, bool forward) {
    if (!iter->m_depth)
        return nullptr;
    uint32_t   top  = iter->m_depth - 1;
    BTreeNode* node = iter->m_node[top];
    uint32_t   pos  = iter->m_pos[top];
    if (!IsLeaf(node)) {
        uint32_t child   = forward ? pos : pos - 1;
        iter->m_pos[top] = child;
        return DescendToEdge(iter, node->children[child], forward);
    }
    if (forward ? pos < node->count : pos > 1)
        return node->records[iter->m_pos[top] = forward ? pos + 1 : pos - 1];
    // Up to the first ancestor with a record beyond the child taken.
    while (--iter->m_depth) {
        top            = iter->m_depth - 1;
        uint32_t child = iter->m_pos[top];
        if (forward ? child < iter->m_node[top]->count : child > 0)
            return iter->m_node[top]->records[iter->m_pos[top] = forward ? child + 1 : child];
    }
    return End(iter);
}

}  // namespace

void BTreeInit(BTree* tree, BTreeCompare compare, uint32_t recordSize) {
    ASSERTMSG(compare, "compare");
    tree->m_root       = nullptr;
    tree->m_compare    = compare;
    tree->m_recordSize = recordSize;
    tree->m_iterators  = 0;
    BlockPoolInit(&tree->m_pool);
}

void BTreeInsert(BTree* tree, const void* record) {
    ASSERTMSG(!tree->m_iterators, "!m_iterators");
    void* copy = BlockPoolAlloc(&tree->m_pool, tree->m_recordSize, "BTreeSpare");
    std::memcpy(copy, record, tree->m_recordSize);
    if (!tree->m_root)
        tree->m_root = NewNode();
    void*      median;
    BTreeNode* right;
    if (InsertBelow(tree, tree->m_root, copy, &median, &right)) {
        BTreeNode* root   = NewNode();
        root->count       = 1;
        root->records[1]  = median;
        root->children[0] = tree->m_root;
        root->children[1] = right;
        tree->m_root      = root;
    }
}

bool BTreeRemove(BTree* tree, const void* key) {
    ASSERTMSG(!tree->m_iterators, "!m_iterators");
    if (!tree->m_root)
        return false;
    void* record = RemoveBelow(tree, tree->m_root, key);
    if (!record)
        return false;
    BlockPoolFree(&tree->m_pool, record);
    BTreeNode* root = tree->m_root;
    if (!root->count) {
        tree->m_root = root->children[0];
        MemFree(root);
    }
    return true;
}

void* BTreeFind(const BTree* tree, const void* key, BTreeCompare compare, void* user) {
    for (const BTreeNode* node = tree->m_root; node;) {
        bool     equal;
        uint32_t pos = Position(node, key, compare, user, &equal);
        if (equal)
            return node->records[pos];
        node = node->children[pos];
    }
    return nullptr;
}

void BTreeDestroy(BTree* tree) {
    ASSERTMSG(!tree->m_iterators, "!m_iterators");
    FreeNodes(tree, tree->m_root);
    tree->m_root = nullptr;
    BlockPoolDestroy(&tree->m_pool);
}

void BTreeIterInit(BTreeIter* iter) {
    iter->m_tree    = nullptr;
    iter->m_forward = false;
    iter->m_depth   = 0;
}

void BTreeIterRelease(BTreeIter* iter) {
    if (iter->m_tree) {
        ASSERT(iter->m_tree->m_iterators);
        --iter->m_tree->m_iterators;
        iter->m_tree = nullptr;
    }
    iter->m_depth = 0;
}

void* BTreeIterFirst(BTreeIter* iter, BTree* tree) {
    return Start(iter, tree, true);
}

void* BTreeIterLast(BTreeIter* iter, BTree* tree) {
    return Start(iter, tree, false);
}

void* BTreeIterNext(BTreeIter* iter) {
    ASSERTMSG(iter->m_forward, "m_forward");
    return Step(iter, true);
}

void* BTreeIterPrev(BTreeIter* iter) {
    ASSERTMSG(!iter->m_forward, "!m_forward");
    return Step(iter, false);
}
