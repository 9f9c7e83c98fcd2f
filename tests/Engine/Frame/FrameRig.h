// A rig for frame tests: a root frame made fresh for every test, and class
// procs 'A' to 'H' that record every call they get and act as the test sets
// them up (their base, the flags and create param they hand to it, a style
// change, and a handler run before the message goes on to FrameDefProc).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Engine/Frame/FrameInt.h"

namespace frame_rig {

struct Call {
    char      cls;
    FrameId   frame;
    uint32_t  msgId;
    uint32_t  reserved;
    uint32_t  flags;
    uint32_t  style;
    uintptr_t wparam;
    uintptr_t lparam;
    std::string text;  // made during the call, while what wparam points to lives
};

// A handler returns true when it answered the message itself (with *result).
using Handler = std::function<bool(const FrameMsgHdr*, uintptr_t, uintptr_t, int32_t* result)>;

struct ClassCfg {
    FrameProc base      = nullptr;
    uint32_t  baseFlags = 0;
    bool      setParam  = false;
    uintptr_t baseParam = 0;
    uint32_t  styleOr   = 0;
    Handler   on;
};

// A class that names a base and the flags it asks for it.
inline ClassCfg Based(FrameProc base, uint32_t baseFlags) {
    ClassCfg cfg;
    cfg.base      = base;
    cfg.baseFlags = baseFlags;
    return cfg;
}

inline std::vector<Call>&            Log() { static std::vector<Call> s; return s; }
inline std::map<char, ClassCfg>&     Cfg() { static std::map<char, ClassCfg> s; return s; }

// "A9@2 r0 f1 s800 p55": class, message, frame, reserved, flags and style in
// hex, then what the message carries: the create param (4, 9), the notify id
// (49, 50) or wparam (2, 12, 54 and the applications' own).
inline std::string Str(const Call& c) {
    char text[160];
    int  n = std::snprintf(text, sizeof(text), "%c%u@%u r%u f%x s%x", c.cls, c.msgId, c.frame,
                           c.reserved, c.flags, c.style);
    if (c.msgId == FRAME_MSG_CLASS_CREATE)
        n += std::snprintf(text + n, sizeof(text) - n, " p%zx",
                           size_t(reinterpret_cast<const FrameClassCreateParams*>(c.wparam)->createParam));
    else if (c.msgId == FRAME_MSG_CREATE)
        n += std::snprintf(text + n, sizeof(text) - n, " p%zx", size_t(*reinterpret_cast<const uintptr_t*>(c.wparam)));
    else if (c.msgId == FRAME_MSG_NOTIFY || c.msgId == FRAME_MSG_CHILD_NOTIFY)
        n += std::snprintf(text + n, sizeof(text) - n, " n%u",
                           reinterpret_cast<const FrameNotifyRecord*>(c.wparam)->notifyId);
    else if (c.msgId == FRAME_MSG_POPUP_ACTIVE || c.msgId == FRAME_MSG_ENABLE ||
             c.msgId == FRAME_MSG_SHOW || c.msgId >= FRAME_MSG_EX)
        n += std::snprintf(text + n, sizeof(text) - n, " w%zx", size_t(c.wparam));
    return text;
}

inline std::vector<std::string> Take() {
    std::vector<std::string> out;
    for (const Call& c : Log())
        out.push_back(c.text);
    Log().clear();
    return out;
}

template <char C>
int32_t Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    Call call{C, hdr->frameId, hdr->msgId, hdr->reserved, hdr->flags, hdr->style, wparam, lparam, {}};
    call.text = Str(call);
    Log().push_back(call);
    ClassCfg cfg = Cfg()[C];  // a copy: a handler may change the table
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        auto* params         = reinterpret_cast<FrameClassCreateParams*>(wparam);
        *params->baseProc    = cfg.base;
        *params->baseFlags   = cfg.baseFlags;
        *params->style      |= cfg.styleOr;
        if (cfg.setParam)
            *params->baseParam = cfg.baseParam;
    }
    int32_t result = 0;
    if (cfg.on && cfg.on(hdr, wparam, lparam, &result))
        return result;
    return FrameDefProc(hdr, wparam, lparam);
}

constexpr FrameProc A = Proc<'A'>, B = Proc<'B'>, C = Proc<'C'>, D = Proc<'D'>, E = Proc<'E'>,
                    P = Proc<'P'>, R = Proc<'R'>;

// A handler for one message id only.
inline Handler On(uint32_t msgId, std::function<void(const FrameMsgHdr*, uintptr_t, uintptr_t)> fn) {
    return [msgId, fn](const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l, int32_t*) {
        if (hdr->msgId == msgId)
            fn(hdr, w, l);
        return false;
    };
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log().clear();
        Cfg().clear();
        ASSERT_EQ(FrameLiveCount(), 0u);
        m_root = FrameCreateInternal(nullptr, 0, 0, R, 0, nullptr);
        ASSERT_EQ(m_root, 1u);
        Log().clear();
    }
    void TearDown() override {
        Cfg().clear();
        if (FrameIsValid(m_root))
            FrameDestroyInternal(FrameLookup(m_root));
        EXPECT_EQ(FrameLiveCount(), 0u);
        FrameMsgReset();
        Log().clear();
    }

    FrameId Make(FrameProc proc, FrameId parent = 0, uint32_t style = 0, uint32_t code = 0,
                 const char16_t* name = nullptr) {
        return FrameCreate(parent, style, code, proc, 0, name);
    }

    FrameId m_root = 0;
};

}  // namespace frame_rig
