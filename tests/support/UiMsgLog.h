// Records the UI messages that game state broadcasts. A frame of its own
// subscribes to the codes given; during each broadcast it copies the
// payload's pointer-sized words (and, for the words marked as texts, the
// UTF-16 text they point at), since the payload lives only that long.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Engine/Frame/Frame.h"

struct UiMsgCode {
    uint32_t code;
    uint32_t words;      // 0: the first parameter itself is the value
    uint32_t textMask;   // bit n: word n points at a text (or is null)
    uint32_t listMask = 0;  // bit n: word n points at word n - 1's count of 32-bit words
    uint32_t listScale = 1;  // 32-bit words per counted element of those lists
    uintptr_t listIfFirst = UINTPTR_MAX;  // lists are read only when word 0 is this (all ones: always)
    uint32_t pointedWords = 0;  // word 0 points at this many pointer-sized words, copied too
};

struct UiMsgEntry {
    uint32_t                    code;
    std::vector<uintptr_t>      words;
    std::vector<std::u16string> texts;  // per word; empty when not a text or null
    std::vector<std::vector<uint32_t>> lists;  // per word; empty when not a list
    std::vector<uintptr_t>      pointed;  // the words word 0 points at (UiMsgCode::pointedWords)
};

class UiMsgLog {
public:
    explicit UiMsgLog(std::initializer_list<UiMsgCode> codes);
    ~UiMsgLog();
    UiMsgLog(const UiMsgLog&)            = delete;
    UiMsgLog& operator=(const UiMsgLog&) = delete;

    // Entries of one code, in order.
    std::vector<UiMsgEntry> Of(uint32_t code) const;
    void                    Clear() { entries.clear(); }

    std::vector<UiMsgEntry> entries;

private:
    static int32_t Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

    std::vector<UiMsgCode> m_codes;
    FrameId                m_frame    = 0;
};
