// Gamepad buttons: presses turned into keys through binding tables with up to
// three modifier sets and a tap and a hold meaning per button, raw button,
// stick and action messages for the frames that ask for them, whether the
// gamepad is the active input, the gamepad target with its binding overrides
// and a modal stack of the gamepad's own. Globals hold frame ids, never
// records: a handler may destroy any frame while a walk sends. Events replayed
// from recordings are outside data: a button or axis beyond the tables is
// dropped with one log line.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"

namespace {

// Turns gamepad events into key presses, frame messages and cursor control. FrameGamepadRoute
// checks an event's size and ranges, marks the pad as the active input and hands on to ButtonDown,
// ButtonUp or Axis, while FrameGamepadStep lets time pass for long presses and then ticks the
// cursor. They share s_pad, where the top of the modifier stack picks the row of the effective
// table, itself the base table with the target's overrides laid over it. FrameEnableGamepad has to
// come first, since routing and activation do nothing without it, and FrameGamepadDropRouting must
// run before FrameGamepadTeardown for the same frame.
constexpr uint32_t KEY_ESCAPE   = 9;
// A press that reaches this age becomes a hold; a release before it is a tap.
constexpr uint32_t TAP_OR_HOLD  = 250;   // ms
constexpr uint32_t KEYBOARD_WINS = 2000;  // ms after the last gamepad input

// Indexed by button; 0 means the button has no action. Actions 3 to 6 are directions once 3 is
// taken off: button 14 gives 3 - 3 = 0 (left), 16 gives 1 (right), 15 gives 2 (up) and 13 gives 3
// (down), the order FrameGamepadNavigate expects.
const uint32_t ACTION_MAPPING[GAMEPAD_BUTTON_COUNT] = {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0,
                                                       0, 0, 6, 3, 5, 4, 0, 0, 0, 0};

// A press whose meaning is still open. ButtonUp settles it as a tap, FrameGamepadStep as a hold;
// whichever comes first erases the entry, so the other finds nothing.
struct PendingTap {
    uint32_t button, holdKey, tapKey, elapsed;
};

struct GamepadState {
    bool     support  = false;
    bool     active   = false;
    int32_t  pad      = -1;
    bool     wanted   = true;
    bool     connectedActive = false;
    std::vector<FrameId> list;  // link order
    // The two vectors run in parallel: savedTargets[i] is the target that was in force when
    // modalStack[i] opened. Push and erase them together.
    std::vector<FrameId> modalStack, savedTargets;
    FrameId  target          = 0;
    bool     overridesApply  = false;
    // The last index is the slot: 0 is the plain key, 1 the tap key, 2 the hold key. Slot 0 is
    // ignored when slot 1 or 2 is set.
    uint32_t base[OS_GAMEPAD_MODIFIER_COUNT][GAMEPAD_BUTTON_COUNT][3] = {};
    // What presses really use. ApplyOverrides rebuilds it from base, so a change made only here is
    // lost at the next change of target.
    uint32_t effective[OS_GAMEPAD_MODIFIER_COUNT][GAMEPAD_BUTTON_COUNT][3] = {};
    uint32_t axis[OS_GAMEPAD_MODIFIER_COUNT][GAMEPAD_AXIS_COUNT] = {};
    uint32_t modifierKeys[OS_GAMEPAD_MODIFIER_COUNT] = {};
    // The bottom entry is FRAME_GAMEPAD_MODIFIER_NONE and is never removed, so TopModifier can
    // read back() without a test for empty.
    std::vector<uint32_t> modifierStack{FRAME_GAMEPAD_MODIFIER_NONE};
    bool     latch = false;
    // The key each button holds down, 0 for none. It is 64 bits wide so that -1 cannot collide
    // with a 32-bit key.
    int64_t  pressed[GAMEPAD_BUTTON_COUNT] = {};  // -1: the press was consumed
    std::vector<PendingTap> pending;
    uint32_t lastInput = 0;
};
GamepadState s_pad;

uint32_t TopModifier() {
    return s_pad.modifierStack.back();
}

void BroadcastModifier(uint32_t index, uint32_t active) {
    FrameGamepadModifierMsg m{index, active};
    FrameMsgBroadcast(FRAME_MSG_GAMEPAD_MODIFIER, reinterpret_cast<uintptr_t>(&m), 0);
}

// The modifier index a key switches on, 0 when it is none of them.
uint32_t ModifierOfKey(uint32_t key) {
    // Starts at 1 because index 0 stands for no modifier. The test for a nonzero key keeps unbound
    // buttons from matching modifiers that have no key set.
    for (uint32_t i = 1; i < OS_GAMEPAD_MODIFIER_COUNT; ++i)
        if (key && key == s_pad.modifierKeys[i])
            return i;
    return 0;
}

// The stack is reset before the broadcast, so handlers that ask already see no modifier. Modifiers
// lower in the stack need no message: they were announced as off when another one covered them.
void ResetModifiers() {
    uint32_t old = TopModifier();
    s_pad.modifierStack.assign(1, FRAME_GAMEPAD_MODIFIER_NONE);
    if (old != FRAME_GAMEPAD_MODIFIER_NONE)
        BroadcastModifier(old, 0);
}

void RemoveModifier(uint32_t index) {
    ASSERTMSG(index != FRAME_GAMEPAD_MODIFIER_NONE, "modifierIndex != FRAME_GAMEPAD_MODIFIER_NONE");
    auto& st = s_pad.modifierStack;
    // Runs backwards so that an erase does not shift entries still to be visited, and stops above
    // index 0 to keep the bottom entry.
    for (size_t i = st.size(); i-- > 1;)
        if (st[i] == index)
            st.erase(st.begin() + i);
}

// At most one modifier is announced as on at a time, the top one. With the latch a press toggles:
// pressing 2 switches 2 on, pressing 2 again only resets, and pressing 3 instead resets 2 and then
// switches 3 on.
void ModifierDown(uint32_t index) {
    if (s_pad.latch) {
        uint32_t old = TopModifier();
        ResetModifiers();
        if (old == index)
            return;
    }
    uint32_t old = TopModifier();
    if (old == index)
        return;
    // A modifier that is already lower in the stack moves to the top, so it never stands there
    // twice.
    RemoveModifier(index);
    if (old != FRAME_GAMEPAD_MODIFIER_NONE)
        BroadcastModifier(old, 0);
    s_pad.modifierStack.push_back(index);
    BroadcastModifier(index, 1);
}

// Lets the modifier below come back. With 1 and then 2 held, releasing 2 announces 2 off and 1 on;
// releasing 1 first changes only the stack, because 1 was already announced as off. A latched
// modifier ignores the release.
void ModifierUp(uint32_t index) {
    if (s_pad.latch)
        return;
    bool wasTop = TopModifier() == index;
    RemoveModifier(index);
    if (!wasTop)
        return;
    BroadcastModifier(index, 0);
    if (TopModifier() != FRAME_GAMEPAD_MODIFIER_NONE)
        BroadcastModifier(TopModifier(), 1);
}

bool InsideTopModal(const Frame* frame) {
    FrameId modal = FrameGamepadTopModal();
    if (!modal)
        return true;
    // The walk starts at the frame itself, so the modal frame counts as inside its own scope.
    for (const FrameRelation* rel = &frame->relation; rel; rel = rel->parent)
        if (rel->frame && rel->frame->msg.frameId == modal)
            return true;
    return false;
}

// The frames of the gamepad list with the asked flags, inside the top modal
// frame, by layer descending and newest link first.
std::vector<FrameId> Receivers(uint32_t flags) {
    struct Entry {
        FrameId id;
        int32_t layer;
        size_t  order;
    };
    std::vector<Entry> entries;
    for (size_t i = 0; i < s_pad.list.size(); ++i) {
        Frame* frame = FrameFind(s_pad.list[i]);
        if (frame && (frame->gamepad.flags & flags) == flags && InsideTopModal(frame))
            entries.push_back({s_pad.list[i], frame->relation.layer, i});
    }
    // The order value is the place in the list, so FrameGamepadListAdd decides who is asked first
    // within a layer.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.layer != b.layer ? a.layer > b.layer : a.order > b.order;
    });
    std::vector<FrameId> ids;
    for (const Entry& e : entries)
        ids.push_back(e.id);
    return ids;
}

// Sends to each receiver until one takes the message.
bool SendToReceivers(uint32_t flags, uint32_t msgId, uintptr_t wparam) {
    // The ids are a snapshot. An earlier handler may have destroyed a later frame or cleared its
    // flags, so both are checked again before each send.
    for (FrameId id : Receivers(flags)) {
        Frame* frame = FrameFind(id);
        if (!frame || (frame->gamepad.flags & flags) != flags)
            continue;
        uint32_t taken = 0;
        FrameMsgSend(frame, msgId, wparam, reinterpret_cast<uintptr_t>(&taken));
        if (taken)
            return true;
    }
    return false;
}

bool SendAction(FrameId id, const FrameGamepadMsg& m) {
    Frame* frame = FrameFind(id);
    if (!frame || !(frame->gamepad.flags & FRAME_GAMEPAD_ACTION))
        return false;
    uint32_t taken = 0;
    // The handler reports back through lparam: a nonzero value there means it took the action and
    // the search ends.
    FrameMsgSend(frame, FRAME_MSG_GAMEPAD_ACTION, reinterpret_cast<uintptr_t>(&m), reinterpret_cast<uintptr_t>(&taken));
    return taken != 0;
}

// The target, then its descendants depth first.
bool SendActionToTree(FrameId id, const FrameGamepadMsg& m) {
    if (SendAction(id, m))
        return true;
    // The children are collected before anything is sent to them, because a handler that destroys
    // or adds frames would upset a walk by next child. The loop below then checks that child and
    // parent still live.
    std::vector<FrameId> children;
    for (FrameId c = FrameGetRelative(id, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(id, FRAME_REL_NEXT_CHILD, c))
        children.push_back(c);
    for (FrameId c : children)
        if (FrameFind(c) && FrameFind(id) && SendActionToTree(c, m))
            return true;
    return false;
}

// Runs before the event is handled, so handlers already find the gamepad active. The cursor is
// asked back only when the mouse has been still for more than 2000 ms, which keeps a mouse in use
// from losing its pointer to a nudged stick.
void ActivityStep(int32_t pad) {
    FrameSetGamepadActive(true, pad);
    s_pad.lastInput = FrameInputNow();
    if (FrameMouseSinceInput() > KEYBOARD_WINS) {
        FrameMouseHideForPointer();
        s_pad.wanted = true;
        FrameGamepadRefresh();
    }
}

void PressKey(uint32_t button, uint32_t key) {
    // ButtonUp releases the key stored here and not the current binding, so a modifier or target
    // that changes during the press cannot leave a key stuck down.
    s_pad.pressed[button] = key;
    if (key)
        FrameKeyDown(key, 0);
}

// Offers the press in a fixed order: cursor click, action, raw button message, key binding. A
// click or a consumed action ends it there; the raw message does not, as its result is ignored.
void ButtonDown(int32_t pad, uint32_t button) {
    if (FrameGamepadCursorOn() && button == 1) {
        FrameGamepadClickDown();
        return;
    }
    uint32_t action = ACTION_MAPPING[button];
    // Actions apply only without a modifier, so a button held together with one reaches its
    // binding in that modifier's row.
    if (action && TopModifier() == FRAME_GAMEPAD_MODIFIER_NONE) {
        bool            consumed = action == 2 && FrameMouseTakeEscape(KEY_ESCAPE);
        FrameGamepadMsg m{pad, action};
        if (!consumed)
            consumed = SendAction(FrameGetKeyFocus(), m);
        if (!consumed && s_pad.target && FrameFind(s_pad.target))
            consumed = SendActionToTree(s_pad.target, m);
        // A direction nobody took moves the cursor. It counts as consumed even when the search
        // finds no frame, so the button's key is not pressed as well.
        if (!consumed && action >= 3 && FrameGamepadCursorOn() && FrameGamepadCursorUserCount() > 0) {
            FrameGamepadNavigate(action - 3);
            consumed = true;
        }
        if (consumed) {
            // Tells ButtonUp to swallow the release: receivers got no button down message, so they
            // must get no up message either.
            s_pad.pressed[button] = -1;
            return;
        }
    }
    FrameGamepadMsg m{pad, button};
    SendToReceivers(FRAME_GAMEPAD_BUTTON, FRAME_MSG_GAMEPAD_BUTTON_DOWN, reinterpret_cast<uintptr_t>(&m));
    // Modifier buttons are looked up in the row without modifier, whatever is on top. Otherwise a
    // second modifier could not be reached while the first is held.
    uint32_t k = s_pad.effective[FRAME_GAMEPAD_MODIFIER_NONE][button][0];
    if (ModifierOfKey(k)) {
        PressKey(button, k);
        return;
    }
    const uint32_t* rec = s_pad.effective[TopModifier()][button];
    // Without a tap or hold key there is nothing to wait for, so the plain key goes down at once.
    if (!rec[1] && !rec[2]) {
        PressKey(button, rec[0]);
        return;
    }
    // No key is down yet, so the release must find 0 unless FrameGamepadStep stores the hold key
    // first.
    s_pad.pressed[button] = 0;
    s_pad.pending.push_back({button, rec[2], rec[1], 0});
}

void ButtonUp(int32_t pad, uint32_t button) {
    // Asks for a held click and not whether the cursor is on, so a click begun before the cursor
    // went away is still released.
    if (button == 1 && FrameGamepadClickUp())
        return;
    if (s_pad.pressed[button] == -1) {
        s_pad.pressed[button] = 0;
        return;
    }
    FrameGamepadMsg m{pad, button};
    SendToReceivers(FRAME_GAMEPAD_BUTTON, FRAME_MSG_GAMEPAD_BUTTON_UP, reinterpret_cast<uintptr_t>(&m));
    for (size_t i = 0; i < s_pad.pending.size(); ++i) {
        if (s_pad.pending[i].button != button)
            continue;
        uint32_t tap = s_pad.pending[i].tapKey;
        s_pad.pending.erase(s_pad.pending.begin() + i);
        // A tap sends its key down and up together. Without a tap key the code below finds 0 in
        // pressed and sends nothing.
        if (tap) {
            FrameKeyDown(tap, 0);
            FrameKeyUp(tap);
            return;
        }
        break;
    }
    int64_t key = s_pad.pressed[button];
    s_pad.pressed[button] = 0;
    if (key > 0)
        FrameKeyUp(uint32_t(key));
}

void Axis(const EvtOsPadAxisData& d) {
    // While the cursor is on it owns axes 0 and 1, and frames get no axis message for them.
    if (FrameGamepadCursorOn() && d.axis < 2) {
        FrameGamepadSetSticks(d.axis, d.x, d.y);
        return;
    }
    uint32_t binding = s_pad.axis[TopModifier()][d.axis];
    if (!binding)
        return;
    FrameGamepadAxisMsg m{int32_t(d.pad), binding, d.x, d.y};
    SendToReceivers(FRAME_GAMEPAD_AXIS, FRAME_MSG_GAMEPAD_AXIS, reinterpret_cast<uintptr_t>(&m));
}

// Starts from base each time, so nothing of the former target's overrides survives. A pair {5, 70}
// turns button 5 without modifier into {70, 0, 0}; clearing the tap and hold slots makes key 70 go
// down at once. Pairs with a button beyond the table are skipped.
void ApplyOverrides() {
    std::memcpy(s_pad.effective, s_pad.base, sizeof(s_pad.base));
    Frame* frame = FrameFind(s_pad.target);
    bool   apply = frame && frame->gamepad.overrideCount;
    if (apply) {
        for (uint32_t i = 0; i < frame->gamepad.overrideCount; ++i) {
            uint32_t button = frame->gamepad.overrides[i * 2];
            if (button >= GAMEPAD_BUTTON_COUNT)
                continue;
            uint32_t* slots = s_pad.effective[FRAME_GAMEPAD_MODIFIER_NONE][button];
            slots[0]        = frame->gamepad.overrides[i * 2 + 1];
            slots[1] = slots[2] = 0;
        }
    }
    // Frames hear only of a change between some overrides and none.
    if (apply != s_pad.overridesApply) {
        s_pad.overridesApply = apply;
        FrameMsgBroadcast(FRAME_MSG_GAMEPAD_OVERRIDES, 0, 0);
    }
}

Frame* Checked(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameLookup(frameId);
}

}  // namespace

// ---- Internal ------------------------------------------------------------------------

bool FrameGamepadSupported() {
    return s_pad.support;
}

void FrameGamepadSetTarget(Frame* frame) {
    s_pad.target = frame ? frame->msg.frameId : 0;
    ApplyOverrides();
}

FrameId FrameGamepadGetTarget() {
    return FrameFind(s_pad.target) ? s_pad.target : 0;
}

FrameId FrameGamepadTopModal() {
    return s_pad.modalStack.empty() ? 0 : s_pad.modalStack.back();
}

bool FrameGamepadInsideModal(FrameId frameId) {
    Frame* frame = FrameFind(frameId);
    return frame && InsideTopModal(frame);
}

bool FrameGamepadIsWanted() {
    return s_pad.wanted;
}

void FrameGamepadSetWanted(bool wanted) {
    s_pad.wanted = wanted;
}

uint32_t FrameGamepadSinceInput() {
    // Unsigned subtraction stays right when the clock wraps past its 32-bit end.
    return FrameInputNow() - s_pad.lastInput;
}

void FrameGamepadRoute(const EvtMsg& msg, const void* data) {
    if (!s_pad.support)
        return;
    switch (msg.id) {
        case EVENT_PAD_CONNECTED:
        case EVENT_PAD_DISCONNECTED: {
            int32_t pad;
            if (msg.bytes < sizeof(pad))
                return;
            std::memcpy(&pad, data, sizeof(pad));
            FrameMsgBroadcast(msg.id == EVENT_PAD_CONNECTED ? FRAME_MSG_GAMEPAD_CONNECT : FRAME_MSG_GAMEPAD_DISCONNECT,
                              reinterpret_cast<uintptr_t>(&pad), 0);
            // Only the loss of the pad in use ends gamepad input; another pad going away leaves it
            // alone.
            if (msg.id == EVENT_PAD_DISCONNECTED && s_pad.active && pad == s_pad.pad)
                FrameSetGamepadActive(false, -1);
            return;
        }
        case EVENT_PAD_AXIS: {
            EvtOsPadAxisData d;
            if (msg.bytes < sizeof(d))
                return;
            std::memcpy(&d, data, sizeof(d));
            // Checked before ActivityStep, so a bad event cannot make the gamepad active. A single
            // NaN would also stay in the cursor's smoothed stick value for good.
            if (d.axis >= GAMEPAD_AXIS_COUNT || !std::isfinite(d.x) || !std::isfinite(d.y)) {
                LogMsg(LOG_ERROR, "Frame: gamepad axis event dropped (axis %u)\n", d.axis);
                return;
            }
            ActivityStep(int32_t(d.pad));
            Axis(d);
            return;
        }
        case EVENT_PAD_BUTTON_DOWN:
        case EVENT_PAD_BUTTON_UP: {
            EvtOsPadButtonData d;
            if (msg.bytes < sizeof(d))
                return;
            std::memcpy(&d, data, sizeof(d));
            // Bit 0 is refused too; valid buttons run from 1 to GAMEPAD_BUTTON_COUNT - 1.
            if (d.bit == 0 || d.bit >= GAMEPAD_BUTTON_COUNT) {
                LogMsg(LOG_ERROR, "Frame: gamepad button event dropped (button %u)\n", d.bit);
                return;
            }
            ActivityStep(int32_t(d.pad));
            if (msg.id == EVENT_PAD_BUTTON_DOWN)
                ButtonDown(int32_t(d.pad), d.bit);
            else
                ButtonUp(int32_t(d.pad), d.bit);
            return;
        }
        default: return;
    }
}

// Returns true when the key is a modifier key, whichever device it came from.
bool FrameGamepadOnKey(uint32_t key, bool down) {
    uint32_t index = ModifierOfKey(key);
    if (!index)
        return false;
    if (down)
        ModifierDown(index);
    else
        ModifierUp(index);
    return true;
}

void FrameGamepadOnKeyboard() {
    // With the last gamepad input at 10000 ms, a key at 11500 changes nothing, while one at 12000
    // gives the input back.
    if (s_pad.support && s_pad.active && FrameGamepadSinceInput() >= KEYBOARD_WINS)
        FrameSetGamepadActive(false, -1);
}

// The render tick: held buttons become their hold keys, then the cursor moves.
void FrameGamepadStep(uint32_t ms) {
    // The input clock advances even without gamepad support; only what follows depends on it.
    FrameInputAdvance(ms);
    if (!s_pad.support)
        return;
    for (size_t i = 0; i < s_pad.pending.size();) {
        PendingTap& p = s_pad.pending[i];
        p.elapsed += ms;
        if (p.elapsed < TAP_OR_HOLD) {
            ++i;
            continue;
        }
        // Copied and erased before the key goes out, since the erase ends the reference and a key
        // handler may change the list. The index stays put because the next entry has moved into
        // it. With ticks of 100 ms the hold fires on the third, at 300.
        PendingTap done = p;
        s_pad.pending.erase(s_pad.pending.begin() + i);
        PressKey(done.button, done.holdKey);
    }
    FrameGamepadTick(ms);
}

// ---- Hooks of the frame's life -----------------------------------------------------

void FrameGamepadOnStyle(Frame* frame) {
    if (!(frame->style & FRAME_STYLE_MODAL))
        return;
    // A modal frame starts without a target; the one before it is kept for FrameGamepadDropRouting
    // to restore.
    s_pad.modalStack.push_back(frame->msg.frameId);
    s_pad.savedTargets.push_back(s_pad.target);
    FrameGamepadSetTarget(nullptr);
}

void FrameGamepadOnState(Frame* frame, uint32_t newState, uint32_t changed) {
    FrameGamepadCursorOnState(frame, newState, changed);
}

void FrameGamepadDropRouting(Frame* frame) {
    FrameId id = frame->msg.frameId;
    bool    found = false;
    for (size_t i = s_pad.modalStack.size(); i-- > 0;) {
        if (s_pad.modalStack[i] != id)
            continue;
        FrameId saved = s_pad.savedTargets[i];
        s_pad.modalStack.erase(s_pad.modalStack.begin() + i);
        s_pad.savedTargets.erase(s_pad.savedTargets.begin() + i);
        // Goes through FrameFind because the saved target may have died while the modal frame was
        // open; then no target is set.
        FrameGamepadSetTarget(saved != id ? FrameFind(saved) : nullptr);
        found = true;
        break;
    }
    if (!found && s_pad.target == id)
        FrameGamepadSetTarget(nullptr);
    // Modal frames still open must not bring back the frame that is going away.
    for (FrameId& saved : s_pad.savedTargets)
        if (saved == id)
            saved = 0;
    FrameGamepadCursorForget(frame);
    s_pad.list.erase(std::remove(s_pad.list.begin(), s_pad.list.end(), id), s_pad.list.end());
}

void FrameGamepadTeardown(Frame* frame) {
    FrameId id = frame->msg.frameId;
    // Holds only if FrameGamepadDropRouting has already taken the frame off the list.
    ASSERTMSG(std::find(s_pad.list.begin(), s_pad.list.end(), id) == s_pad.list.end(), "!m_gamepadLink.IsLinked()");
}

void FrameGamepadReset() {
    s_pad = GamepadState{};
    FrameGamepadCursorShutdown();
}

// ---- Public operations ---------------------------------------------------------------

void FrameEnableGamepad() {
    s_pad.support = true;
}

bool FrameIsGamepadActive() {
    return s_pad.support && s_pad.active;
}

int32_t FrameGetGamepadIndex() {
    return s_pad.support && s_pad.active ? s_pad.pad : -1;
}

// Broadcasts only when something changed: the active state, or the pad while active. Switching off
// forces the pad to -1, so a second switch-off returns early.
void FrameSetGamepadActive(bool active, int32_t pad) {
    if (!s_pad.support)
        return;
    if (!active)
        pad = -1;
    if (active != s_pad.active) {
        // Set before FrameGamepadRefresh, which reads it to decide whether the cursor shows.
        s_pad.active = active;
        if (active)
            FrameTipActivate(nullptr);
        s_pad.connectedActive = active;
        if (active || FrameGamepadCursorOn()) {
            s_pad.wanted = active;
            FrameGamepadRefresh();
        }
    } else if (pad == s_pad.pad) {
        return;
    }
    s_pad.pad = pad;
    FrameInputDeviceMsg m{pad, active ? 1u : 0u};
    FrameMsgBroadcast(FRAME_MSG_INPUT_DEVICE, reinterpret_cast<uintptr_t>(&m), 0);
}

void FrameSetGamepadFlags(FrameId frameId, uint32_t set, uint32_t clear) {
    Frame* frame         = Checked(frameId);
    // Clear wins over set: a bit given in both ends up off.
    frame->gamepad.flags = (frame->gamepad.flags | set) & ~clear;
}

uint32_t FrameGetGamepadFlags(FrameId frameId) {
    return Checked(frameId)->gamepad.flags;
}

void FrameGamepadListAdd(FrameId frameId) {
    Checked(frameId);
    auto& list = s_pad.list;
    // Adding a frame again moves it to the end, which makes it the first one asked in its layer.
    list.erase(std::remove(list.begin(), list.end(), frameId), list.end());
    list.push_back(frameId);
}

void FrameSetGamepadOverrides(FrameId frameId, uint32_t count, const uint32_t pairs[]) {
    Frame* frame                 = Checked(frameId);
    frame->gamepad.overrideCount = count;
    // Keeps the caller's pointer, not a copy, and ApplyOverrides reads it later. The array must
    // stay alive and hold 2 * count values, button then key.
    frame->gamepad.overrides     = count ? pairs : nullptr;
}

void FrameSetGamepadBindings(uint32_t modifierIndex, uint32_t buttonsCount, const uint32_t buttonKeys[],
                             uint32_t axisCount, const uint32_t axisKeys[]) {
    ASSERTMSG(modifierIndex < OS_GAMEPAD_MODIFIER_COUNT,
              "modifierIndex >= 0 && modifierIndex < OS_GAMEPAD_MODIFIER_COUNT");
    ASSERTMSG(buttonsCount == GAMEPAD_BUTTON_COUNT, "buttonsCount == GAMEPAD_BUTTON_COUNT");
    ASSERTMSG(axisCount == GAMEPAD_AXIS_COUNT, "axisCount == GAMEPAD_AXIS_COUNT");
    // buttonKeys must hold three keys for each button, 3 * buttonsCount values, though the count
    // passed is that of the buttons.
    std::memcpy(s_pad.base[modifierIndex], buttonKeys, sizeof(s_pad.base[modifierIndex]));
    std::memcpy(s_pad.effective[modifierIndex], buttonKeys, sizeof(s_pad.effective[modifierIndex]));
    std::memcpy(s_pad.axis[modifierIndex], axisKeys, sizeof(s_pad.axis[modifierIndex]));
}

void FrameSetGamepadModifierKeys(uint32_t modifierKeyCount, const uint32_t keys[]) {
    ASSERTMSG(modifierKeyCount == OS_GAMEPAD_MODIFIER_COUNT, "modifierKeyCount == OS_GAMEPAD_MODIFIER_COUNT");
    std::memcpy(s_pad.modifierKeys, keys, sizeof(s_pad.modifierKeys));
}

uint32_t FrameGetGamepadModifierKey(uint32_t modifierIndex) {
    ASSERTMSG(modifierIndex > 0 && modifierIndex < OS_GAMEPAD_MODIFIER_COUNT,
              "modifierIndex > 0 && modifierIndex < OS_GAMEPAD_MODIFIER_COUNT");
    return s_pad.modifierKeys[modifierIndex];
}

bool FrameIsGamepadModifierActive(uint32_t modifierIndex) {
    ASSERTMSG(modifierIndex < OS_GAMEPAD_MODIFIER_COUNT,
              "modifierIndex >= 0 && modifierIndex < OS_GAMEPAD_MODIFIER_COUNT");
    return modifierIndex == FRAME_GAMEPAD_MODIFIER_NONE || TopModifier() == modifierIndex;
}

void FrameSetGamepadModifierLatch(bool latch) {
    s_pad.latch = latch;
    // Switching the latch off drops a latched modifier, as no release would do it.
    if (!latch)
        ResetModifiers();
}

// Searches from the position in bindingDesc, that position included. To go on after a hit the
// caller raises slot by one; from slot 2 that gives 3, which skips the inner loop and moves on to
// the next button. The effective table is read, so overrides in force are found too. When nothing
// is left key is set to 0.
bool FrameEnumGamepadBindings(uint32_t key, FrameGamepadBindingDesc* bindingDesc) {
    ASSERTMSG(bindingDesc, "bindingDesc");
    FrameGamepadBindingDesc& d = *bindingDesc;
    for (uint32_t m = d.modifier; m < OS_GAMEPAD_MODIFIER_COUNT; ++m) {
        for (uint32_t b = m == d.modifier ? d.button : 0; b < GAMEPAD_BUTTON_COUNT; ++b) {
            bool sameStart = m == d.modifier && b == d.button;
            for (uint32_t s = sameStart ? d.slot : 0; s < 3; ++s) {
                if (s_pad.effective[m][b][s] == key) {
                    d = {key, b, m, s};
                    return true;
                }
            }
        }
    }
    d.key = 0;
    return false;
}
