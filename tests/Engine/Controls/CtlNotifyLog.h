// A parent class that records the notifications its children raise
// (frame message 49) as "code:id" (with ":value" when the value is not 0),
// for the controls' tests. The frame system's own notifications (below 7)
// are left out.
#pragma once
#include <string>
#include <vector>

#include "Engine/Controls/Ctl.h"

namespace ctl_log {

inline std::vector<std::string>& Notes() {
    static std::vector<std::string> s;
    return s;
}

inline std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(Notes());
    return out;
}

inline int32_t ParentProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(w);
        if (n.notifyId >= FRAME_NOTIFY_EX) {
            std::string s = std::to_string(n.childCode) + ":" + std::to_string(n.notifyId);
            if (n.wparam)
                s += ":" + std::to_string(n.wparam);
            Notes().push_back(s);
        }
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

// A dialog: CtlDefDlgProc under the recording parent class.
inline int32_t DialogProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = CtlDefDlgProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY)
        return ParentProc(hdr, w, l);
    return FrameDefProc(hdr, w, l);
}

}  // namespace ctl_log
