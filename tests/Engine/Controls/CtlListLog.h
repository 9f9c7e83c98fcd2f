// A parent class for the tests of lists, drop lists, sliders and pages: it
// records its children's notifications (frame message 49, ids 7 and up) as
// "code:id:value", where a list's record (notifications 7, 9, 11, 17, 19 and
// 20) gives its first word, the row, as the value; and it draws a dark grey
// desk (layer 1's fill) on which the controls' black lines show.
#pragma once
#include <string>
#include <vector>

#include "Engine/Controls/Ctl.h"

namespace ctl_list_log {

inline std::vector<std::string>& Notes() {
    static std::vector<std::string> s;
    return s;
}

inline std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(Notes());
    return out;
}

inline bool IsListRecord(const FrameNotifyRecord& n) {
    return FrameHasClass(n.childId, CtlListProc) && (n.notifyId == 7 || n.notifyId == 9 || n.notifyId == 11 ||
                                                     n.notifyId == 17 || n.notifyId == 19 || n.notifyId == 20);
}

// Hover and release reports of lists are left out with skipHover.
inline int32_t Record(const FrameNotifyRecord& n, bool skipHover) {
    if (n.notifyId < FRAME_NOTIFY_EX)
        return 0;
    if (skipHover && FrameHasClass(n.childId, CtlListProc) &&
        (n.notifyId == 11 || n.notifyId == 19 || n.notifyId == 20))
        return 0;
    const uint32_t value = IsListRecord(n) ? *reinterpret_cast<const uint32_t*>(n.wparam) : uint32_t(n.wparam);
    Notes().push_back(std::to_string(n.childCode) + ":" + std::to_string(n.notifyId) + ":" +
                      std::to_string(int32_t(value)));
    return 0;
}

inline int32_t Desk(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l, bool skipHover) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
            return 0;
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(w);
            if (m.layers & 2)
                FrameContentAddFill(hdr->frameId, 1, 0, m.outer, 1, nullptr);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            return Record(*reinterpret_cast<const FrameNotifyRecord*>(w), skipHover);
    }
    return FrameDefProc(hdr, w, l);
}

inline int32_t ParentProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return Desk(hdr, w, l, false);
}
// The window tests follow presses, selections and clicks, not the pointer.
inline int32_t HostProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return Desk(hdr, w, l, true);
}

}  // namespace ctl_list_log
