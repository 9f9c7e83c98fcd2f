// The layout builder: a window describes once, in code, a tree of rows and
// columns of child frames (by child code) and fixed spaces, then measures
// the arrangement (frame message 56) and arranges it (55) as often as it
// likes. The tree is kept as one pre-order array of nodes; a null entry
// closes the innermost open row or column. Every rule is an assertion:
// layouts are built by code, never from outside data.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Frame/Frame.h"

namespace Ui {

class CLayout {
public:
    enum : int32_t { CODE_COLUMN = 0, CODE_FRAME = 1, CODE_SPACE = 2, CODE_ROW = 3 };
    // Placement arguments.
    enum : uint32_t { PLACE_LEFT = 0, PLACE_TOP = 0, PLACE_CENTER = 1, PLACE_RIGHT = 2, PLACE_BOTTOM = 2, PLACE_FILL = 3 };
    // Kinds of SetDims.
    enum : uint32_t { DIMS_MAX = 0, DIMS_MIN = 1, DIMS_FIXED = 2, DIMS_FRACTION = 3 };

    class SizeNode {
    public:
        virtual void SetDims(FramePoint dims, uint32_t dimsType);
        virtual void SetMargins(float left, float bottom, float right, float top);
        virtual void SetKeepSpaceWhenHidden(bool keep);
        virtual ~SizeNode() = default;

        uint32_t   value;  // the child code, or the space's size (a float's bits)
        FramePoint dims{1e30f, 1e30f};
        uint8_t    dimsKind = 0;
        FrameRect  margins{0, 0, 0, 0};
        uint32_t   m_marginFlags = 0;
        int32_t    m_nodeType    = 0;
    };

    CLayout() = default;
    CLayout(const CLayout&)            = delete;
    CLayout& operator=(const CLayout&) = delete;
    virtual ~CLayout();

    void      SetFrame(FrameId frameId) { m_frameId = frameId; }
    void      Clear();
    SizeNode* AddFrame(uint32_t code, uint32_t hPlace, uint32_t vPlace, bool consume);
    SizeNode* BeginColumn(uint32_t hPlace, uint32_t vPlace, bool consume);
    SizeNode* BeginRow(uint32_t hPlace, uint32_t vPlace, bool consume);
    SizeNode* AddSpace(float size, uint32_t hPlace, uint32_t vPlace);
    void      End();
    // A maximum of 0 in an axis means no limit.
    FrameSize Measure(FrameSize* out, FrameSize maximum);
    void      Arrange(const FrameRect& rect);

    // The placement flags of a pair of placement arguments.
    static uint32_t PlaceFlags(uint32_t hPlace, uint32_t vPlace, bool consume);

protected:
    // The flags of a space as its parent's consumption mask sees them.
    virtual uint32_t FilterSpaceFlags(uint32_t flags, uint32_t parentMask) const;

private:
    SizeNode* Add(int32_t type, uint32_t value, uint32_t flags);
    bool      Counts(const SizeNode* node) const;
    size_t    MeasureNode(size_t index, FrameSize offered, uint32_t parentMask, FrameSize* size);
    size_t    ArrangeNode(size_t index, FrameRect* rect, FrameSize available, uint32_t parentMask);
    size_t    SkipNode(size_t index) const;
    void      CheckClosed(size_t last) const;

    FrameId                m_frameId = 0;
    std::vector<SizeNode*> m_nodes;
};

}  // namespace Ui
