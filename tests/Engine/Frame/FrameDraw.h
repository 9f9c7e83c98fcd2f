// Frames for content and drawing tests: a panel class whose base is
// FrameBaseProc (so its layer 0 gets the fill quad) and whose content is
// built by a function the test gives each frame; what every frame received of
// the rebuild message is recorded.
#pragma once
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "Engine/Frame/FrameInt.h"

namespace frame_draw {

using Builder = std::function<void(FrameId frame, const FrameMsgContentRebuild& msg)>;

struct Panels {
    std::map<FrameId, Builder>               build;
    std::map<FrameId, std::vector<uint32_t>> rebuilt;  // the masks of message 8, in order
    std::map<FrameId, std::vector<float>>    opacityMsgs;
    std::map<FrameId, std::vector<FrameMsgRender3d>> render3d;
    std::set<FrameId> noFill;  // message 1 stops at these panels (no base fill)
};

inline Panels& The() {
    static Panels s;
    return s;
}

inline int32_t PanelProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
            return 0;
        case FRAME_MSG_ADD_FILL:
            // The frame system's own fill comes with kind 0; the tests' with 1.
            if (The().noFill.count(hdr->frameId) && !reinterpret_cast<const FrameMsgAddFill*>(w)->kind)
                return 0;
            break;
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& msg = *reinterpret_cast<const FrameMsgContentRebuild*>(w);
            The().rebuilt[hdr->frameId].push_back(msg.layers);
            auto it = The().build.find(hdr->frameId);
            if (it != The().build.end() && it->second)
                it->second(hdr->frameId, msg);
            return 0;
        }
        case FRAME_MSG_OPACITY:
            The().opacityMsgs[hdr->frameId].push_back(*reinterpret_cast<const float*>(w));
            return 0;
        case FRAME_MSG_RENDER_3D:
            The().render3d[hdr->frameId].push_back(*reinterpret_cast<const FrameMsgRender3d*>(w));
            return 0;
    }
    return FrameDefProc(hdr, w, l);
}

// A panel at (x, y) of size w x h in its parent, with a content builder.
inline FrameId Panel(FrameId parent, float x, float y, float w, float h, Builder build = nullptr,
                     uint32_t style = 0) {
    FrameId id = FrameCreate(parent, style, 0, PanelProc, 0, nullptr);
    FrameSetRect(id, {x, y}, {w, h});
    The().build[id] = std::move(build);
    return id;
}

inline void Reset() {
    The() = Panels{};
}

}  // namespace frame_draw
