// A skill list's owner for the tests: it records every notification (the
// selected entry's record with notification 9) and answers the allow-drag
// question of notification 8 with g_skListAllowDrag.
#pragma once
#include <vector>

#include "Client/Ui/Game/Controls/GmCtlSkill.h"
#include "Engine/Frame/FrameInt.h"

struct SkListNote {
    uint32_t               notifyId;
    GmCtlSkListEntryRecord record;
};
inline std::vector<SkListNote> g_skListNotes;
inline int32_t                 g_skListAllowDrag = 0;

inline int32_t SkListOwnerProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(w);
        SkListNote  note{n->notifyId, {}};
        if (n->notifyId == 9 && n->wparam)
            note.record = *reinterpret_cast<const GmCtlSkListEntryRecord*>(n->wparam);
        if (n->notifyId == 8 && n->wparam)
            *reinterpret_cast<int32_t*>(n->wparam) = g_skListAllowDrag;
        g_skListNotes.push_back(note);
    }
    return FrameDefProc(hdr, w, l);
}

// Whether the owner was told notification `notifyId` (for 9: with `skill`).
inline bool SkListTold(uint32_t notifyId, SkillId skill = 0) {
    for (const SkListNote& n : g_skListNotes)
        if (n.notifyId == notifyId && (!skill || n.record.skillId == skill))
            return true;
    return false;
}
