// The rectangle packer of texture sheets: a binary tree over the sheet in
// which a free leaf is cut first into a row of the asked height and then
// into a cell of the asked width. Freed leaves merge with a free sibling back
// into their parent, so releasing everything gives the root back whole.
#pragma once
#include <cstdint>

#include "Base/Rtl/Pool.h"

class CIGrRectangleSheet {
public:
    struct Node {
        static constexpr uint32_t GUARD_VALUE = 0xC4EE1C4E;
        uint32_t guardValue;
        Node*    parent;
        Node*    child[2];
        uint32_t used;
        uint32_t x0, y0, x1, y1;  // texels; x1 and y1 exclusive
    };

    CIGrRectangleSheet(uint32_t width, uint32_t height);
    ~CIGrRectangleSheet();
    CIGrRectangleSheet(const CIGrRectangleSheet&)            = delete;
    CIGrRectangleSheet& operator=(const CIGrRectangleSheet&) = delete;

    // A used leaf of exactly w by h, or null when none fits.
    Node* Alloc(uint32_t w, uint32_t h);
    // Returns a leaf from Alloc.
    void  Free(Node* node);
    // 1 when w by h would fit now; no trial below a quarter of the sheet.
    uint32_t Fits(uint32_t w, uint32_t h);

    uint32_t    FreeTexels() const { return m_freeTexels; }
    uint32_t    TotalTexels() const { return m_totalTexels; }
    const Node* Root() const { return m_root; }

private:
    Node* NewNode(Node* parent, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    Node* Insert(Node* node, uint32_t w, uint32_t h, bool trial);
    void  Merge(Node* node);
    void  FreeTree(Node* node);

    uint32_t  m_totalTexels;
    uint32_t  m_freeTexels;
    Node*     m_root;
    BlockPool m_pool;
};
