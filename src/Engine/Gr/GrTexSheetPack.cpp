/*
 * Hands out texel rectangles by cutting free leaves of a tree and joining them again. Alloc and
 * Fits both search through Insert, which cuts on the way down; Alloc keeps the leaf, while Fits
 * gives the cut space back through Merge, the routine Free uses too. m_freeTexels falls in Alloc
 * and rises in Merge, so it tracks used leaves and says nothing about how the free space is split.
 */
#include "Engine/Gr/GrTexSheetPack.h"

#include "Base/Rtl/Assert.h"

CIGrRectangleSheet::CIGrRectangleSheet(uint32_t width, uint32_t height)
    : m_totalTexels(width * height), m_freeTexels(width * height) {
    BlockPoolInit(&m_pool);
    m_root = NewNode(nullptr, 0, 0, width, height);
}

CIGrRectangleSheet::~CIGrRectangleSheet() {
    BlockPoolDestroy(&m_pool);
}

CIGrRectangleSheet::Node* CIGrRectangleSheet::NewNode(Node* parent, uint32_t x0, uint32_t y0,
                                                      uint32_t x1, uint32_t y1) {
    Node* node = static_cast<Node*>(BlockPoolAlloc(&m_pool, sizeof(Node), "CIGrRectangleSheet::Node"));
    *node      = Node{Node::GUARD_VALUE, parent, {nullptr, nullptr}, 0, x0, y0, x1, y1};
    return node;
}

CIGrRectangleSheet::Node* CIGrRectangleSheet::Insert(Node* node, uint32_t w, uint32_t h, bool trial) {
    // No leaf is larger than its ancestors: a subtree too small is passed over
    // without changing which leaf the search finds.
    if (node->x1 - node->x0 < w || node->y1 - node->y0 < h)
        return nullptr;
    if (node->child[0]) {
        // A request of the first child's height most likely completes its row.
        const uint32_t first = (h == node->child[0]->y1 - node->child[0]->y0) ? 0 : 1;
        if (Node* found = Insert(node->child[first], w, h, trial))
            return found;
        return Insert(node->child[first ^ 1], w, h, trial);
    }
    const uint32_t width  = node->x1 - node->x0;
    const uint32_t height = node->y1 - node->y0;
    if (node->used || width < w || height < h)
        return nullptr;
    if (width == w && height == h) {
        if (!trial)
            node->used = 1;
        return node;
    }
    const bool firstChild = node->parent && node->parent->child[0] == node;
    // Rows are cut from the root and from second children, columns from first children or where
    // the height already matches. In a 256x256 sheet a 64x32 request cuts the root at y = 32, then
    // that row at x = 64, and the next such request continues along the row.
    if (h != height && (!node->parent || !firstChild || width == w)) {
        node->child[0] = NewNode(node, node->x0, node->y0, node->x1, node->y0 + h);
        node->child[1] = NewNode(node, node->x0, node->y0 + h, node->x1, node->y1);
    } else {
        node->child[0] = NewNode(node, node->x0, node->y0, node->x0 + w, node->y1);
        node->child[1] = NewNode(node, node->x0 + w, node->y0, node->x1, node->y1);
    }
    return Insert(node->child[0], w, h, trial);
}

CIGrRectangleSheet::Node* CIGrRectangleSheet::Alloc(uint32_t w, uint32_t h) {
    // The 64-bit product cannot wrap; once it passes, w * h fits 32 bits for the subtraction
    // below.
    if (uint64_t(w) * h > m_freeTexels)
        return nullptr;
    Node* node = Insert(m_root, w, h, false);
    if (node)
        m_freeTexels -= w * h;
    return node;
}

void CIGrRectangleSheet::Merge(Node* node) {
    while (node->guardValue == Node::GUARD_VALUE) {
        ASSERTMSG(!node->child[0] && !node->child[1], "!node->child[0] && !node->child[1]");
        // A cell from a Fits trial was never marked used nor counted out, so it adds nothing here.
        if (node->used) {
            m_freeTexels += (node->x1 - node->x0) * (node->y1 - node->y0);
            ASSERTMSG(m_freeTexels <= m_totalTexels, "m_freeTexels <= rootWidth * rootHeight");
            node->used = 0;
        }
        Node* parent = node->parent;
        if (!parent)
            return;
        Node* sibling = parent->child[parent->child[0] == node ? 1 : 0];
        if (sibling->child[0] || sibling->used)
            return;
        for (Node* child : parent->child) {
            // The cleared guard marks the node as dead, which Free asserts on.
            child->guardValue = 0;
            BlockPoolFree(&m_pool, child);
        }
        parent->child[0] = parent->child[1] = nullptr;
        node = parent;
    }
}

void CIGrRectangleSheet::Free(Node* node) {
    ASSERTMSG(node->guardValue == Node::GUARD_VALUE, "node->guardValue == Node::GUARD_VALUE");
    Merge(node);
}

uint32_t CIGrRectangleSheet::Fits(uint32_t w, uint32_t h) {
    const uint64_t area = uint64_t(w) * h;
    if (area > m_freeTexels)
        return 0;
    // From a quarter of the sheet up, the free texel count alone gives the answer.
    if (area * 4 >= m_totalTexels)
        return 1;
    Node* node = Insert(m_root, w, h, true);
    if (!node)
        return 0;
    // The trial may have cut free space for the cell; merging gives it back.
    Merge(node);
    return 1;
}
