// Anchored rects computed again, plainly, from a position record and the
// parent's rect in UI space: the reference the layout pass is checked and
// timed against (no messages, no queue, no measuring).
#pragma once
#include <algorithm>

#include "Engine/Frame/Frame.h"

inline FrameRect FrameAnchorRef(const FramePosition& p, const FrameRect& parent) {
    float W = parent.right - parent.left, H = parent.top - parent.bottom;
    bool  l = p.anchorFlags & FRAME_ANCHOR_LEFT, r = p.anchorFlags & FRAME_ANCHOR_RIGHT;
    bool  b = p.anchorFlags & FRAME_ANCHOR_BOTTOM, t = p.anchorFlags & FRAME_ANCHOR_TOP;
    float left   = l ? p.x0 : r ? W - p.x0 : W / 2 - p.x0;
    float right  = l && r ? std::max(p.x0, W - p.x1) : l ? p.x1 : r ? W - p.x1 : W / 2 + p.x1;
    float bottom = b ? p.y0 : t ? H - p.y0 : H / 2 - p.y0;
    float top    = b && t ? std::max(p.y0, H - p.y1) : b ? p.y1 : t ? H - p.y1 : H / 2 + p.y1;
    left         = std::min(left, right);
    bottom       = std::min(bottom, top);
    return {parent.left + left, parent.bottom + bottom, parent.left + right, parent.bottom + top};
}
