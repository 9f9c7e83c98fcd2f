// Keyboard routing: the focus, the modal fence, the frames' key and character
// registrations, the key map, and the record of which frames hold which keys
// so that a key-up reaches exactly the frames that got its key-down.
// Registrations and dispatch records hold frame ids, never records, and every
// walk runs over a copy: a handler may register, unregister or destroy frames
// while a walk sends.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"

namespace {

// Passed to Compare in place of a key code for characters. It lies outside 32 to 43, so the rule
// for those keys does not apply to them.
constexpr uint32_t CHAR_KEY = 0xFFFFFFFFu;

struct KeyReg {
    uint32_t key;
    uint32_t flags;
    FrameId  frame;
};
struct KeyHold {
    uint32_t key;  // the code delivered with the key-down
    uint32_t flags;
    FrameId  frame;
};

// Id 0 means no focus. The id may outlive its frame for a while, so readers resolve it through
// FrameFind.
FrameId                                           s_focus;
// Runs in step with s_savedFocus: entry i there is the focus at the time modal frame i was pushed.
// Push and erase both together. The back is the fence that IsAccepting tests.
std::vector<FrameId>                              s_modalStack;
std::vector<FrameId>                              s_savedFocus;
// Keyed by key code. Captures of all keys sit in the list under FRAME_KEY_ALL, which FindReg adds
// to the list of the code it looks up.
std::unordered_map<uint32_t, std::vector<KeyReg>> s_registerTable;
std::vector<KeyReg>                               s_charList;
// Held physical keys in the order they went down, each with its holders.
std::vector<std::pair<uint32_t, std::vector<KeyHold>>> s_dispatchTable;
// Indexed by the physical key and holds the code it maps to. The contents count only once
// s_remapReady is set, so call EnsureRemap before reading.
uint32_t                                          s_remapTable[KEYS];
bool                                              s_remapReady;
// Taken from the latest key or character event, with alt as 1, ctrl as 2 and shift as 4, the bits
// RequiredMask builds.
uint32_t                                          s_modifiers;

void EnsureRemap() {
    if (s_remapReady)
        return;
    for (uint32_t k = 0; k < KEYS; ++k)
        s_remapTable[k] = k;
    s_remapReady = true;
}

// Null means the key is not down; an empty list means it is down with no frame holding it. The
// pointer goes into s_dispatchTable, so it must not be kept across a send or a change to the
// table.
std::vector<KeyHold>* FindHeld(uint32_t key) {
    for (auto& entry : s_dispatchTable)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

bool HoldsAnyKey(FrameId frame) {
    for (auto& entry : s_dispatchTable)
        for (const KeyHold& h : entry.second)
            if (h.frame == frame)
                return true;
    return false;
}

// The walk begins at the frame itself, so a modal frame counts as below itself and passes its own
// fence. An id that no longer resolves gives false.
bool IsBelow(FrameId frameId, FrameId ancestorId) {
    Frame* frame = FrameFind(frameId);
    Frame* anc   = FrameFind(ancestorId);
    if (!frame || !anc)
        return false;
    for (const FrameRelation* rel = &frame->relation; rel; rel = rel->parent)
        if (rel->frame == anc)
            return true;
    return false;
}

bool IsAccepting(FrameId frameId) {
    if (!frameId || !FrameFind(frameId))
        return false;
    if (!FrameIsVisible(frameId) || !FrameIsInputEnabled(frameId))
        return false;
    // The focus frame passes even when it lies outside the top modal frame, so a handler may place
    // the focus beyond the fence and keep it working.
    return frameId == s_focus || s_modalStack.empty() || IsBelow(frameId, s_modalStack.back());
}

// Tells whether cand should replace best. The tests run from strongest to weakest and the first
// that separates the two decides, so their order is the routing policy. A best that is missing or
// not accepting loses to a candidate that accepts.
bool Compare(FrameId best, uint32_t bestFlags, FrameId cand, uint32_t candFlags, uint32_t key) {
    if (!IsAccepting(cand))
        return false;
    if (!best || !IsAccepting(best))
        return true;
    uint32_t diff = bestFlags ^ candFlags;
    // This test uses the physical key, not the mapped code. Registrations are stored with
    // FRAME_KEY_SINGLE, while FrameKeyDown passes flags 0 for the focus, so for keys 32 to 43 a
    // registration beats the focus here. Between two registrations the bit is equal and the later
    // tests decide.
    if (key >= 32 && key <= 43 && (diff & FRAME_KEY_SINGLE))
        return candFlags & FRAME_KEY_SINGLE;
    if (diff & FRAME_KEY_PRIORITY)
        return candFlags & FRAME_KEY_PRIORITY;
    if (best == s_focus)
        return false;
    if (cand == s_focus)
        return true;
    // The looser registration loses: one that names its modifiers beats one that accepts any.
    if (diff & FRAME_KEY_ANY_MODIFIERS)
        return bestFlags & FRAME_KEY_ANY_MODIFIERS;
    // The higher draw order wins. The comparison is strict, so on a tie the one found first stays.
    return FrameGetDrawOrder(best) < FrameGetDrawOrder(cand);
}

// Codes 0, 1 and 2 add the alt, ctrl and shift bit themselves, because that bit is part of the
// state such a registration must match. Code 2 without flags needs 4; code 2 with FRAME_KEY_CTRL
// needs 2 | 4 = 6.
uint32_t RequiredMask(uint32_t code, uint32_t flags) {
    uint32_t mask = 0;
    if ((flags & FRAME_KEY_ALT) || code == 0)
        mask |= 1;
    if ((flags & FRAME_KEY_CTRL) || code == 1)
        mask |= 2;
    if ((flags & FRAME_KEY_SHIFT) || code == 2)
        mask |= 4;
    return mask;
}

// Picks the best accepting registration for code, ranking by the physical key. The result carries
// the code asked for even when a capture wins, so the receiver sees a real code and not
// FRAME_KEY_ALL. On failure out is left untouched.
bool FindReg(uint32_t code, uint32_t key, KeyReg* out) {
    std::vector<KeyReg> regs;
    auto it = s_registerTable.find(code);
    if (it != s_registerTable.end())
        regs = it->second;
    // A capture of every key is compared like a registration of this code.
    auto all = s_registerTable.find(FRAME_KEY_ALL);
    if (all != s_registerTable.end())
        regs.insert(regs.end(), all->second.begin(), all->second.end());
    FrameId  best      = 0;
    uint32_t bestFlags = 0;
    for (const KeyReg& r : regs) {
        // Modifiers must match exactly, not just be included: a ctrl registration needs 2 and is
        // skipped while ctrl and shift give 6.
        if (!(r.flags & FRAME_KEY_ANY_MODIFIERS) && RequiredMask(code, r.flags) != s_modifiers)
            continue;
        if (Compare(best, bestFlags, r.frame, r.flags, key)) {
            best      = r.frame;
            bestFlags = r.flags;
        }
    }
    if (!best)
        return false;
    *out = {code, bestFlags, best};
    return true;
}

// The id is resolved at the moment of sending, so a frame destroyed by an earlier handler in the
// same walk is skipped with result 0.
int32_t SendTo(FrameId frameId, uint32_t msgId, uintptr_t w) {
    Frame* frame = FrameFind(frameId);
    return frame ? FrameMsgSend(frame, msgId, w, 0) : 0;
}

// The focus is cleared before anything is told, so a handler that asks sees none. Unlike
// SetFocus(0), a focus the handler sets meanwhile is kept.
void LoseFocus() {
    FrameId oldId = s_focus;
    Frame*  old   = FrameFind(oldId);
    s_focus       = 0;
    if (old) {
        FrameStateChange(old, 0, FRAME_STATE_KEY_FOCUS, 0);
        // The state change can run code that destroys the frame, so the pointer is used again only
        // if the id still leads to it.
        if (FrameFind(oldId) == old)
            FrameMsgSend(old, FRAME_MSG_KEY_FOCUS, 0, 0);
    }
}

// Moves the focus, telling the old frame first and the new one second, and returns the answer of
// the last frame told. Zero drops the focus. Asking for the present focus or for an invisible
// frame changes nothing and returns 0.
int32_t SetFocus(FrameId frameId) {
    if (frameId == s_focus)
        return 0;
    if (frameId && !FrameIsVisible(frameId))
        return 0;
    int32_t result = 0;
    FrameId oldId = s_focus;
    if (Frame* old = FrameFind(oldId)) {
        // Cleared before the old frame is told, so a nested SetFocus from its handler starts from
        // no focus and does not tell the old frame twice.
        s_focus = 0;
        FrameStateChange(old, 0, FRAME_STATE_KEY_FOCUS, 0);
        if (FrameFind(oldId) == old)
            result = FrameMsgSend(old, FRAME_MSG_KEY_FOCUS, 0, 0);
        // The old frame's handler may have given the focus to another frame or destroyed the
        // target. The handler's choice then stands and the move ends here.
        if (frameId && (s_focus || !FrameFind(frameId)))
            return result;
        if (!frameId) {
            s_focus = 0;
            return result;
        }
    }
    // Set before the new frame is told, so its handler already finds itself in focus.
    s_focus = frameId;
    if (Frame* frame = FrameFind(frameId)) {
        FrameStateChange(frame, FRAME_STATE_KEY_FOCUS, 0, 0);
        if (FrameFind(frameId) == frame)
            result = FrameMsgSend(frame, FRAME_MSG_KEY_FOCUS, 1, 0);
    }
    return result;
}

// Walks the lists of all codes and leaves the order of the remaining entries alone, which matters
// because Compare keeps the earlier one on a tie. Lists that become empty stay in the table.
void RemoveRegs(FrameId frame, bool (*match)(const KeyReg&, uint32_t, uint32_t), uint32_t key, uint32_t flags) {
    for (auto& entry : s_registerTable) {
        auto& v = entry.second;
        for (size_t i = 0; i < v.size();)
            if (v[i].frame == frame && match(v[i], key, flags))
                v.erase(v.begin() + i);
            else
                ++i;
    }
}

void DeliverUp(uint32_t key) {
    for (size_t i = 0; i < s_dispatchTable.size(); ++i) {
        if (s_dispatchTable[i].first != key)
            continue;
        // The holders are moved out and the entry is erased before the first send. A handler may
        // then change the table freely, and a new key-down of this key starts a fresh entry.
        std::vector<KeyHold> holders = std::move(s_dispatchTable[i].second);
        s_dispatchTable.erase(s_dispatchTable.begin() + i);
        for (const KeyHold& h : holders) {
            // Each holder gets the code it was given at key-down, which can differ from the
            // physical key. The 1 marks a real key-up; FrameKeyRelease sends 0 there.
            uint32_t rec[3] = {h.key, 1, s_modifiers};
            SendTo(h.frame, FRAME_MSG_KEY_UP, reinterpret_cast<uintptr_t>(rec));
        }
        return;
    }
}

// Offers a character to the character registrations first and to the focus only if none of them
// accepts.
void OnChar(const EvtOsCharData& data) {
    s_modifiers          = data.modifiers;
    FrameId  best        = 0;
    uint32_t bestFlags   = 0;
    std::vector<KeyReg> regs = s_charList;
    for (const KeyReg& r : regs)
        if (Compare(best, bestFlags, r.frame, r.flags, CHAR_KEY)) {
            best      = r.frame;
            bestFlags = r.flags;
        }
    struct {
        uint32_t unit;
        uint32_t repeat;
        uint32_t modifiers;
    } rec{data.unit, data.repeat, data.modifiers};
    if (best) {
        // A repeat the winner did not ask for is dropped; it does not fall through to the focus.
        if (!data.repeat || (bestFlags & FRAME_KEY_REPEAT))
            SendTo(best, FRAME_MSG_CHAR, reinterpret_cast<uintptr_t>(&rec));
        return;
    }
    // The focus gets the character only while it holds some key. If a registered frame took the
    // key-down and the focus holds nothing else, no text reaches the focus.
    if (IsAccepting(s_focus) && HoldsAnyKey(s_focus))
        SendTo(s_focus, FRAME_MSG_CHAR, reinterpret_cast<uintptr_t>(&rec));
}

// Nothing is sent while there is no focus, or while it is hidden or disabled.
void ToFocus(uint32_t msgId, uintptr_t w) {
    if (IsAccepting(s_focus))
        SendTo(s_focus, msgId, w);
}

// Reads the 32-bit word at byte offset index * 4. The copy avoids relying on the alignment of the
// event data; the caller must have checked the length.
uint32_t Word(const void* data, uint32_t index) {
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(data) + index * 4, 4);
    return w;
}

// The IME events carry byte counts of their own; one that runs past the event
// would have the edit control read beyond it, so such an event is dropped.
bool ImeFits(const EvtMsg& msg, uint32_t header, uint64_t inner) {
    // The header test must come first: with 20 bytes and a header of 8 words, 20 - 32 would wrap
    // to a huge number and let any inner count pass.
    if (msg.bytes >= header * 4 && inner <= msg.bytes - header * 4)
        return true;
    LogMsg(LOG_ERROR, "Frame: IME event %u dropped: its counts run past its %u bytes\n", uint32_t(msg.id), msg.bytes);
    return false;
}

void OnIme(const EvtMsg& msg, const void* data) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    switch (msg.id) {
        case EVENT_IME_CANDIDATES_CHANGED:
        case EVENT_IME_CANDIDATES_OPENED: {
            // Word 7 holds the byte count of what follows the 32-byte header. It is read only if
            // the header is there; otherwise the all-ones count makes the check fail. An event of
            // 40 bytes may announce at most 8.
            if (!ImeFits(msg, 8, msg.bytes >= 32 ? Word(data, 7) : ~0ull))
                return;
            struct {
                uint32_t       header[8];
                const uint8_t* data;
            } rec;
            std::memcpy(rec.header, bytes, 32);
            // Points into the event's own bytes, and the record itself is on the stack, so a
            // receiver that needs either after the send must copy it.
            rec.data = bytes + 32;
            ToFocus(msg.id == EVENT_IME_CANDIDATES_CHANGED ? FRAME_MSG_IME_CANDIDATE_CHANGE
                                                           : FRAME_MSG_IME_CANDIDATE_OPEN,
                    reinterpret_cast<uintptr_t>(&rec));
            return;
        }
        case EVENT_IME_CANDIDATES_CLOSED: ToFocus(FRAME_MSG_IME_CANDIDATE_CLOSE, 0); return;
        case EVENT_IME_READING: {
            if (!ImeFits(msg, 4, msg.bytes >= 16 ? Word(data, 3) : ~0ull))
                return;
            struct {
                uint32_t       header[4];
                const uint8_t* text;
            } rec;
            std::memcpy(rec.header, bytes, 16);
            rec.text = bytes + 16;
            // A reading whose second word is 0 is reported as a close, the same message
            // EVENT_IME_READING_CLOSED gives.
            if (rec.header[1])
                ToFocus(FRAME_MSG_IME_READING, reinterpret_cast<uintptr_t>(&rec));
            else
                ToFocus(FRAME_MSG_IME_READING_CLOSE, 0);
            return;
        }
        case EVENT_IME_READING_CLOSED: ToFocus(FRAME_MSG_IME_READING_CLOSE, 0); return;
        case EVENT_IME_SELECTION: {
            if (!ImeFits(msg, 3, 0))
                return;
            uint32_t rec[3] = {Word(data, 0), Word(data, 1), Word(data, 2)};
            ToFocus(FRAME_MSG_IME_SELECTION, reinterpret_cast<uintptr_t>(rec));
            return;
        }
        case EVENT_IME_COMPOSITION: {
            // The counts are widened to 64 bits so that attrs * 12 plus the text cannot wrap past
            // the check. With 6 text bytes and 2 attributes the inner part is 6 + 24 = 30, so the
            // event needs 66 bytes; the text is 3 units long and the attributes start at byte 42.
            uint64_t attrs = msg.bytes >= 36 ? Word(data, 5) : 0;
            uint64_t text  = msg.bytes >= 36 ? Word(data, 6) : ~0ull;
            // Each attribute record is a run {start, end, attribute}.
            if (!ImeFits(msg, 9, text + attrs * 12))
                return;
            FrameImeComposition rec;
            std::memcpy(rec.state, bytes, 20);
            rec.text       = reinterpret_cast<const char16_t*>(bytes + 36);
            rec.textLength = uint32_t(text / 2);
            rec.attributes = attrs ? bytes + 36 + text : nullptr;
            rec.attributeCount = uint32_t(attrs);
            ToFocus(FRAME_MSG_IME_COMPOSITION, reinterpret_cast<uintptr_t>(&rec));
            return;
        }
        default: return;
    }
}

// FrameRegisterKey adds FRAME_KEY_SINGLE to what it stores, so the bit is masked off before
// comparing. The other flags must equal those given at registration, or nothing is removed.
bool KeyMatch(const KeyReg& r, uint32_t key, uint32_t flags) {
    return r.key == key && (r.flags & ~FRAME_KEY_SINGLE) == flags;
}
bool AnyMatch(const KeyReg&, uint32_t, uint32_t) { return true; }

}  // namespace

// ---- Routing ---------------------------------------------------------------------

uint32_t FrameKeyGetModifiers() {
    return s_modifiers;
}

// Routes one key-down to a single frame and returns its answer, or 0 if the key was consumed or no
// frame took it. The focus is the starting choice, and a registration must beat it in Compare. An
// ordinary one, outside keys 32 to 43, does so only if the focus is missing or not accepting; one
// with FRAME_KEY_PRIORITY also beats an accepting focus.
int32_t FrameKeyDown(uint32_t key, uint32_t repeat) {
    EnsureRemap();
    if (FrameGamepadOnKey(key, true))
        return 0;
    if (FrameMouseTakeEscape(key))
        return 0;
    if (!repeat) {
        // A second first-press of a key still recorded as down is ignored until its key-up clears
        // the entry.
        if (FindHeld(key))
            return 0;
        // The entry is made even if no frame ends up taking the key, so the key counts as down
        // either way.
        s_dispatchTable.push_back({key, {}});
    }
    FrameId  target = s_focus;
    uint32_t flags  = 0;
    uint32_t code   = key;
    KeyReg   r;
    if (FindReg(key, key, &r) && Compare(target, 0, r.frame, r.flags, key)) {
        target = r.frame;
        flags  = r.flags;
    }
    // The physical key was tried as its own code above; now the code it maps to competes with that
    // result. If key 65 maps to 70 and a registration for 70 wins, the frame receives 70 and the
    // hold stores 70, so its key-up carries 70 too.
    if (key < KEYS && s_remapTable[key] != key && FindReg(s_remapTable[key], key, &r) &&
        Compare(target, flags, r.frame, r.flags, key)) {
        target = r.frame;
        flags  = r.flags;
        code   = r.key;
    }
    if (!target || !FrameFind(target))
        return 0;
    // Repeats go freely to the focus, but another frame gets them only if its winning registration
    // carries FRAME_KEY_REPEAT.
    if (repeat && target != s_focus && !(flags & FRAME_KEY_REPEAT))
        return 0;
    // The hold is recorded before the send. The handler may destroy the frame, and
    // FrameKeyTeardown can only remove a hold that is already there. Repeats add none, so one
    // press gives one key-up.
    if (!repeat)
        if (std::vector<KeyHold>* held = FindHeld(key))
            held->push_back({code, flags, target});
    uint32_t rec[3] = {code, repeat, s_modifiers};
    return SendTo(target, FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(rec));
}

void FrameKeyUp(uint32_t key) {
    if (FrameGamepadOnKey(key, false))
        return;
    DeliverUp(key);
}

// Sends the frame a key-up for each key it holds, though the keys are still physically down. The
// entries stay in the table, so the keys still count as down. Each pass removes one hold before
// sending and then starts again, ending when none is left or the frame is gone.
void FrameKeyRelease(Frame* frame) {
    FrameId id = frame->msg.frameId;
    for (auto& entry : s_dispatchTable) {
        auto& v = entry.second;
        for (size_t i = 0; i < v.size();) {
            if (v[i].frame != id) {
                ++i;
                continue;
            }
            // The second word is 0 here and 1 in DeliverUp, which lets a receiver tell a forced
            // release from a real one.
            uint32_t rec[3] = {v[i].key, 0, 0};
            v.erase(v.begin() + i);
            if (!FrameFind(id))
                return;
            FrameMsgSend(frame, FRAME_MSG_KEY_UP, reinterpret_cast<uintptr_t>(rec), 0);
            if (!FrameFind(id))
                return;
            // The handler may have changed the table: start over.
            return FrameKeyRelease(frame);
        }
    }
}

// Entry point for input events. Key, character and IME state events shorter than their record are
// dropped, and an id not listed here ends in OnIme, which ignores those it does not know.
void FrameRouteInput(const EvtMsg& msg, const void* data) {
    switch (msg.id) {
        case EVENT_KEY_DOWN:
        case EVENT_KEY_UP: {
            if (msg.bytes < sizeof(EvtOsKeyData))
                return;
            EvtOsKeyData key;
            std::memcpy(&key, data, sizeof(key));
            // Must be stored before the dispatch, since FindReg matches registrations against it
            // and the key records carry it.
            s_modifiers = key.modifiers;
            FrameGamepadOnKeyboard();
            if (msg.id == EVENT_KEY_DOWN)
                FrameKeyDown(key.key, key.repeat);
            else
                FrameKeyUp(key.key);
            return;
        }
        case EVENT_CHAR:
        case EVENT_IME_CHAR: {
            if (msg.bytes < sizeof(EvtOsCharData))
                return;
            EvtOsCharData ch;
            std::memcpy(&ch, data, sizeof(ch));
            if (msg.id == EVENT_CHAR) {
                OnChar(ch);
            } else {
                // An IME character goes straight to the focus: it skips the character
                // registrations and does not need the focus to hold a key.
                uint32_t rec[3] = {ch.unit, ch.repeat, ch.modifiers};
                ToFocus(FRAME_MSG_CHAR, reinterpret_cast<uintptr_t>(rec));
            }
            return;
        }
        case EVENT_IME_STATE: {
            if (msg.bytes < sizeof(EvtOsImeData))
                return;
            EvtOsImeData ime;
            std::memcpy(&ime, data, sizeof(ime));
            uint32_t rec[2] = {ime.value, ime.flags};
            ToFocus(FRAME_MSG_IME_STATE, reinterpret_cast<uintptr_t>(rec));
            return;
        }
        case EVENT_MOUSE_DOWN:
        case EVENT_MOUSE_LEAVE:
        case EVENT_MOUSE_MOVE:
        case EVENT_MOUSE_RELATIVE:
        case EVENT_MOUSE_UP:
        case EVENT_MOUSE_WHEEL: FrameMouseRoute(msg, data); return;
        case EVENT_PAD_CONNECTED:
        case EVENT_PAD_DISCONNECTED:
        case EVENT_PAD_AXIS:
        case EVENT_PAD_BUTTON_DOWN:
        case EVENT_PAD_BUTTON_UP: FrameGamepadRoute(msg, data); return;
        case EVENT_42:
        case EVENT_TOUCH_DOWN:
        case EVENT_TOUCH_MOVE:
        case EVENT_TOUCH_UP: FrameTouchRoute(msg, data); return;
        default: OnIme(msg, data); return;
    }
}

// ---- Hooks of the frame's life --------------------------------------------------------

void FrameKeyOnStyle(Frame* frame) {
    if (!(frame->style & FRAME_STYLE_MODAL))
        return;
    // The fence goes up and the focus is saved before LoseFocus runs. Reversed, the saved id would
    // be 0 and FrameKeyDropRouting would have nothing to restore.
    s_modalStack.push_back(frame->msg.frameId);
    s_savedFocus.push_back(s_focus);
    if (s_focus)
        LoseFocus();
}

void FrameKeyOnState(Frame* frame, uint32_t newState, uint32_t changed) {
    FrameId id = frame->msg.frameId;
    // The focus is tested rather than the frame that changed, because hiding an ancestor can hide
    // the focus as well.
    if ((changed & FRAME_STATE_INVISIBLE_MASK) && s_focus && FrameFind(s_focus) && !FrameIsVisible(s_focus))
        LoseFocus();
    // Both masks together pick the moment the disabled bit turns on, not a later change or an
    // enable. The frame is looked up again because the focus handler above may have destroyed it.
    if ((changed & newState & FRAME_STATE_DISABLED) && FrameFind(id) == frame)
        FrameKeyRelease(frame);
}

// The focus stays with a frame the move leaves visible, as a hide decides.
void FrameKeyOnMove(Frame*) {
    if (s_focus && FrameFind(s_focus) && !FrameIsVisible(s_focus))
        LoseFocus();
}

void FrameKeyTakeFocus(Frame* frame) {
    SetFocus(frame->msg.frameId);
}

// Takes a frame out of the focus and the modal stack while it can still receive messages. The
// search runs from the top, and the focus saved for that modal frame is restored; a saved 0 leaves
// no focus.
void FrameKeyDropRouting(Frame* frame) {
    FrameId id = frame->msg.frameId;
    for (size_t i = s_modalStack.size(); i-- > 0;) {
        if (s_modalStack[i] != id)
            continue;
        SetFocus(s_savedFocus[i]);
        s_modalStack.erase(s_modalStack.begin() + i);
        s_savedFocus.erase(s_savedFocus.begin() + i);
        break;
    }
    // Still true if the saved frame was refused, for example because it is hidden.
    if (s_focus == id)
        LoseFocus();
    // A modal frame that is still open may have saved this frame as its focus. With 0 in its
    // place, closing that modal frame drops the focus instead of seeking a dead id.
    for (FrameId& saved : s_savedFocus)
        if (saved == id)
            saved = 0;
}

// Removes the frame's registrations, holds and focus without sending anything, unlike
// FrameKeyRelease and LoseFocus. A key it held keeps its entry, now without this holder.
void FrameKeyTeardown(Frame* frame) {
    FrameId id = frame->msg.frameId;
    RemoveRegs(id, AnyMatch, 0, 0);
    for (size_t i = 0; i < s_charList.size();)
        if (s_charList[i].frame == id)
            s_charList.erase(s_charList.begin() + i);
        else
            ++i;
    for (auto& entry : s_dispatchTable)
        for (size_t i = 0; i < entry.second.size();)
            if (entry.second[i].frame == id)
                entry.second.erase(entry.second.begin() + i);
            else
                ++i;
    if (s_focus == id)
        s_focus = 0;
}

// Forgets all routing state without telling any frame. The key map returns to identity at the next
// EnsureRemap.
void FrameKeyReset() {
    s_focus = 0;
    s_modalStack.clear();
    s_savedFocus.clear();
    s_registerTable.clear();
    s_charList.clear();
    s_dispatchTable.clear();
    s_remapReady = false;
    s_modifiers  = 0;
}

// ---- Public operations ------------------------------------------------------------------

FrameId FrameGetKeyFocus() {
    return FrameFind(s_focus) ? s_focus : 0;
}

int32_t FrameSetKeyFocus(FrameId frameId) {
    if (frameId)
        FrameLookup(frameId);
    return SetFocus(frameId);
}

// Keeps a frame's registrations for a code free of overlap: if one accepts any modifiers, it
// stands alone.
void FrameRegisterKey(FrameId frameId, uint32_t key, uint32_t flags) {
    ASSERTMSG(frameId, "frameId");
    FrameLookup(frameId);
    auto& regs = s_registerTable[key];
    for (size_t i = 0; i < regs.size();) {
        KeyReg& r = regs[i];
        if (r.frame == frameId) {
            // An existing any-modifiers registration wins even if the new flags differ, so to add
            // FRAME_KEY_REPEAT to it the caller must unregister it first.
            if (r.flags == (flags | FRAME_KEY_SINGLE) || (r.flags & FRAME_KEY_ANY_MODIFIERS))
                return;
            // The new registration covers the frame's narrower ones, so they go: after separate
            // ctrl and shift registrations, this leaves one entry instead of three.
            if (flags & FRAME_KEY_ANY_MODIFIERS) {
                regs.erase(regs.begin() + i);
                continue;
            }
        }
        ++i;
    }
    regs.push_back({key, flags | FRAME_KEY_SINGLE, frameId});
}

void FrameUnregisterKey(FrameId frameId, uint32_t key, uint32_t flags) {
    ASSERTMSG(frameId, "frameId");
    FrameLookup(frameId);
    RemoveRegs(frameId, KeyMatch, key, flags);
}

// Captures live in the same table, so this ends a capture as well.
void FrameUnregisterAllKeys(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    FrameLookup(frameId);
    RemoveRegs(frameId, AnyMatch, 0, 0);
    FrameUnregisterCharInput(frameId);
}

void FrameRegisterCharInput(FrameId frameId, uint32_t flags) {
    ASSERTMSG(frameId, "frameId");
    FrameLookup(frameId);
    // Removing the old entry first keeps at most one per frame; a second call replaces the flags
    // and moves the frame to the end of the list.
    FrameUnregisterCharInput(frameId);
    s_charList.push_back({CHAR_KEY, flags, frameId});
}

void FrameUnregisterCharInput(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    for (size_t i = 0; i < s_charList.size(); ++i)
        if (s_charList[i].frame == frameId) {
            s_charList.erase(s_charList.begin() + i);
            return;
        }
}

// Takes keys and characters ahead of ordinary registrations and the focus, through
// FRAME_KEY_PRIORITY. FRAME_KEY_SINGLE is set so that keys 32 to 43 tie on that test and the
// priority decides. The frame must still be accepting, so the modal fence holds for captures too.
void FrameCaptureKeys(FrameId frameId, uint32_t flags) {
    ASSERTMSG(frameId, "frameId");
    FrameReleaseKeys(frameId);
    s_registerTable[FRAME_KEY_ALL].push_back(
        {FRAME_KEY_ALL, flags | FRAME_KEY_PRIORITY | FRAME_KEY_ANY_MODIFIERS | FRAME_KEY_SINGLE, frameId});
    FrameRegisterCharInput(frameId, flags | FRAME_KEY_PRIORITY);
}

void FrameReleaseKeys(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    auto it = s_registerTable.find(FRAME_KEY_ALL);
    if (it != s_registerTable.end()) {
        auto& regs = it->second;
        for (size_t i = 0; i < regs.size();) {
            if (regs[i].frame == frameId)
                regs.erase(regs.begin() + i);
            else
                ++i;
        }
    }
    // The character registration goes too, even one the frame made itself through
    // FrameRegisterCharInput.
    FrameUnregisterCharInput(frameId);
}

// The table is indexed by physical key and must have KEYS entries. Keys already down are not
// disturbed: their holds keep the code sent at key-down, so the key-up still matches.
void FrameSetKeyMap(uint32_t count, const uint32_t* table) {
    ASSERTMSG(count == KEYS, "count == arrsize(s_remapTable)");
    std::memcpy(s_remapTable, table, sizeof(s_remapTable));
    // Without this the next EnsureRemap would overwrite the new map with the identity.
    s_remapReady = true;
    FrameMsgBroadcast(FRAME_MSG_KEY_MAP_CHANGED, 0, 0);
}

void FrameGetKeyMap(uint32_t count, uint32_t* table) {
    ASSERTMSG(count == KEYS, "count == arrsize(s_remapTable)");
    EnsureRemap();
    std::memcpy(table, s_remapTable, sizeof(s_remapTable));
}

// Lists the physical keys that map to code, one per call; start with *enumIndex at 0. If keys 5
// and 9 map to it, the first call gives 5 and index 6, the second 9 and index 10, and the third
// returns false with both outputs unchanged.
bool FrameEnumKeyBindings(uint32_t code, uint32_t* enumIndex, uint32_t* osKey) {
    ASSERTMSG(enumIndex, "enumIndex");
    ASSERTMSG(osKey, "osKey");
    EnsureRemap();
    for (uint32_t k = *enumIndex; k < KEYS; ++k)
        if (s_remapTable[k] == code) {
            *osKey     = k;
            *enumIndex = k + 1;
            return true;
        }
    return false;
}
