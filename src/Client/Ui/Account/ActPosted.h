// A game client record as the login screens receive it (FRAME_MSG_POSTED):
// its fixed part, a shorter record leaving the rest zero.
#pragma once
#include <cstring>

#include "Engine/Frame/Frame.h"

template <class T>
T ActPostedBody(const FrameMsgPosted& posted) {
    T value{};
    std::memcpy(&value, posted.data, posted.bytes < sizeof(T) ? posted.bytes : sizeof(T));
    return value;
}

// An account dialog's transaction answered: the dialog stops listening for
// records and its progress dialog goes.
inline void ActTransactionAnswered(FrameId dlg, uint32_t progressCode) {
    FrameUnregisterMsg(dlg, FRAME_MSG_POSTED);
    if (const FrameId progress = FrameGetChild(dlg, progressCode))
        FrameDestroy(progress);
}
