// Reads the coded text of a frame's tip as it would show, without showing it.
#pragma once
#include <string>

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Text/Text.h"

class TipSpy {
public:
    TipSpy() {
        m_frame = FrameCreate(0, 0, 77, Proc, 0, nullptr);
        FrameRegisterMsg(m_frame, FRAME_MSG_TIP_QUERY);
    }
    ~TipSpy() { FrameDestroy(m_frame); }
    TipSpy(const TipSpy&)            = delete;
    TipSpy& operator=(const TipSpy&) = delete;

    std::u16string TipOf(FrameId frame) {
        s_tip.clear();
        FrameTipActivate(FrameLookup(frame));
        FrameTipActivate(nullptr);
        return s_tip;
    }
    // Uses the coded-text buffers again, as the ticks before a tip shows do.
    static void ReuseTextBuffers() {
        for (int round = 0; round < 3; ++round) {
            TextRecycleBuffers();
            for (uint32_t i = 0; i < 20; ++i)
                TextEncodeStringParams(4, 1u, 1000000u + i, 0u);
        }
    }

private:
    static int32_t Proc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
        if (hdr->msgId == FRAME_MSG_TIP_QUERY) {
            const auto* q = reinterpret_cast<const FrameMsgTipQuery*>(w);
            s_tip         = reinterpret_cast<const char16_t*>(q->createParam);
            *q->veto      = 1;  // the tip itself is not wanted
        }
        return FrameDefProc(hdr, w, l);
    }
    static inline std::u16string s_tip;
    FrameId                      m_frame = 0;
};
