/*
 * Turns frame messages into log entries that outlive the broadcast. Each recorder owns a frame
 * registered for its codes, and a shared map leads from the frame's id back to the recorder, since
 * the message procedure is static. A shared count of live recorders decides when a root frame is
 * made and removed.
 */
#include "support/UiMsgLog.h"

#include <map>

#include "Engine/Frame/FrameInt.h"

namespace {
// Game-state tests build no interface: the recorders hang from a root of
// their own, made by the first of them and gone with the last.
FrameId  s_ownRoot;
uint32_t s_live;

void EnsureRoot() {
    // The count rises even when frames already exist, so that ReleaseRoot stays balanced; only the
    // creation is skipped.
    if (!s_live++ && !FrameLiveCount())
        s_ownRoot = FrameCreateInternal(nullptr, 0, 0, FrameBaseProc, 0, nullptr);
}

void ReleaseRoot() {
    if (!--s_live && s_ownRoot) {
        // The root may already have been destroyed along with the frame system.
        if (FrameIsValid(s_ownRoot))
            FrameDestroyInternal(FrameLookup(s_ownRoot));
        s_ownRoot = 0;
        // The frames' ids are freed late: a frame system started later in the
        // process must find none taken, its root being frame 1.
        if (!FrameLiveCount())
            FrameMsgReset();
    }
}
std::map<FrameId, UiMsgLog*>& Recorders() {
    static std::map<FrameId, UiMsgLog*> recorders;
    return recorders;
}
} // namespace

UiMsgLog::UiMsgLog(std::initializer_list<UiMsgCode> codes) : m_codes(codes) {
    EnsureRoot();
    m_frame = FrameCreate(0, 0, 0, Proc, 0, nullptr);
    Recorders()[m_frame] = this;
    for (const UiMsgCode& c : m_codes)
        FrameRegisterMsg(m_frame, c.code);
}

UiMsgLog::~UiMsgLog() {
    // Unmapped before the frame is destroyed, so messages sent during destruction stop at Proc's
    // lookup.
    Recorders().erase(m_frame);
    if (FrameIsValid(m_frame))
        FrameDestroy(m_frame);
    ReleaseRoot();
}

std::vector<UiMsgEntry> UiMsgLog::Of(uint32_t code) const {
    std::vector<UiMsgEntry> out;
    for (const UiMsgEntry& e : entries)
        if (e.code == code)
            out.push_back(e);
    return out;
}

int32_t UiMsgLog::Proc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t) {
    if (hdr->msgId < FRAME_MSG_EX || !Recorders().count(hdr->frameId))
        return 0;
    UiMsgLog* self = Recorders()[hdr->frameId];
    // No break after a match: a code given twice is recorded twice.
    for (const UiMsgCode& c : self->m_codes) {
        if (c.code != hdr->msgId)
            continue;
        UiMsgEntry entry{c.code, {}, {}, {}, {}};
        if (!c.words) {
            entry.words.push_back(wparam);
        } else {
            const auto* words = reinterpret_cast<const uintptr_t*>(wparam);
            for (uint32_t i = 0; i < c.words; ++i) {
                entry.words.push_back(words[i]);
                const auto* text = reinterpret_cast<const char16_t*>(words[i]);
                // A slot is added for each word, even an empty one, so texts[i] and lists[i]
                // belong to words[i].
                entry.texts.push_back((c.textMask >> i & 1) && text ? std::u16string(text) : std::u16string());
                const auto* list = reinterpret_cast<const uint32_t*>(words[i]);
                entry.lists.emplace_back();
                // Word 0 has no count before it, hence i > 0. With listMask 4, listScale 2 and
                // words[1] = 3, the list at words[2] is copied as 6 values.
                if ((c.listMask >> i & 1) && i > 0 && list && (c.listIfFirst == UINTPTR_MAX || words[0] == c.listIfFirst))
                    entry.lists.back().assign(list, list + words[i - 1] * c.listScale);
            }
            if (const auto* pointed = reinterpret_cast<const uintptr_t*>(words[0]); c.pointedWords && pointed)
                entry.pointed.assign(pointed, pointed + c.pointedWords);
        }
        self->entries.push_back(std::move(entry));
    }
    return 0;
}
