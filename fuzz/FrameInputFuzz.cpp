// Arbitrary bytes as a stream of input events (moves, presses, releases,
// wheel turns, relative motion, keys, characters, IME events with whatever
// counts they claim, the pointer leaving) handed to the frame system's input
// handler over a fixed tree of frames. The first bytes choose what each frame
// does in its handlers: register keys, take the key focus, start drags with
// drag art, accept drops, open an ephemeral child, set cursors, answer
// non-client elements, destroy itself.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"

namespace {

// Sizes the action, id and style tables alike. An input spends its first nine bytes here: one
// action byte for each frame, then the element bias.
constexpr uint32_t FUZZ_FRAMES = 8;

// The same byte is read again while the tree is built, as mouse flags, key flags, the choice of
// parent and the capture of keys or characters, so one bit often switches several things at once.
enum : uint8_t {
    ACT_DRAG          = 0x01,
    ACT_CLICK_TO_DROP = 0x02,
    ACT_DESTROY_DOWN  = 0x04,
    ACT_DESTROY_KEY   = 0x08,
    ACT_ACCEPT        = 0x10,
    ACT_DESTROY_DROP  = 0x20,
    ACT_EPHEMERAL     = 0x40,
    ACT_FOCUS         = 0x80,
};

uint8_t  s_actions[FUZZ_FRAMES];
// An entry keeps its id after the frame is destroyed, so it needs a FrameIsValid check before use.
FrameId  s_ids[FUZZ_FRAMES];
uint32_t s_elementBias;

// Gives -1 for the frames that share Proc but have no slot here: the root, the ephemeral children
// and the drag art.
int IndexOf(FrameId id) {
    for (uint32_t i = 0; i < FUZZ_FRAMES; ++i)
        if (s_ids[i] == id)
            return int(i);
    return -1;
}

int32_t Proc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l);

void Destroy(FrameId id) {
    if (FrameIsValid(id))
        FrameDestroy(id);
}

// One handler serves all the frames. A frame outside the table gets act 0 and so only the default
// handling. A case that destroys its own frame returns 0 at once, because FrameDefProc must not be
// handed a frame that is gone.
int32_t Proc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    int     i   = IndexOf(hdr->frameId);
    uint8_t act = i >= 0 ? s_actions[i] : 0;
    FrameId id  = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_HIT_TEST_CHILD: {
            auto* t = reinterpret_cast<const FrameMsgHitTest*>(w);
            // Some frames answer non-client elements by where the point is.
            if (i >= 0 && (act & 0x03) == 0x03 && *t->result == 1) {
                // Splits the frame into a 4 by 4 grid, with 1 standing in for an empty side to
                // avoid dividing by zero. A point at half the width and a quarter of the height
                // gives 2 + 4 * 1 = 6; with a bias of 10 the answer is 16 % 14 = 2.
                uint32_t cell = uint32_t(t->x / (t->width > 0 ? t->width : 1) * 4) +
                                4 * uint32_t(t->y / (t->height > 0 ? t->height : 1) * 4);
                *t->result = (cell + s_elementBias) % 14;
            }
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN:
            // Focus, drag and child all use the id, so the destroy bit is tested last; one press
            // can then tear down a frame that has just started a drag.
            if (act & ACT_FOCUS)
                FrameSetKeyFocus(id);
            if (act & ACT_DRAG) {
                static const char data[] = "drag";
                // Bit 0x10 chooses between five bytes of data, terminator included, and a size of
                // zero. The drag art below is made only if the drag really started.
                FrameDragStart(id, 0, (act & ACT_CLICK_TO_DROP) ? 1 : 0, 1, data, (act & 0x10) ? sizeof(data) : 0);
                if (FrameIsDragging() && (act & 0x20))
                    FrameDragFrameCreate(0, Proc, 0, {4, 4});
            }
            if (act & ACT_EPHEMERAL)
                FrameCreate(id, FRAME_STYLE_EPHEMERAL, 99, Proc, 0, nullptr);
            if (act & ACT_DESTROY_DOWN) {
                Destroy(id);
                return 0;
            }
            break;
        case FRAME_MSG_KEY_DOWN:
            if (act & ACT_DESTROY_KEY) {
                Destroy(id);
                return 0;
            }
            if (act & ACT_DRAG)
                FrameDragCancel();
            break;
        case FRAME_MSG_DRAG_OVER:
            if (act & ACT_ACCEPT)
                *reinterpret_cast<int32_t*>(reinterpret_cast<const FrameDragMsg*>(w)->result) = 1;
            break;
        case FRAME_MSG_DROP:
            if (act & ACT_DESTROY_DROP) {
                Destroy(id);
                return 0;
            }
            break;
        case FRAME_MSG_MOUSE_FOCUS:
            if (w && (act & ACT_FOCUS))
                FrameSetCursor(id, act % FRAME_CURSORS);
            // Takes both destroy bits, 0x20 and 0x08.
            if (w && (act & ACT_DESTROY_DROP) && (act & ACT_DESTROY_KEY)) {
                Destroy(id);
                return 0;
            }
            break;
        case FRAME_MSG_DRAG_END:
            if (act & ACT_EPHEMERAL)
                FrameEnable(id, 0);
            break;
        default: break;
    }
    return FrameDefProc(hdr, w, l);
}

// Past the end of the input, reads give zero instead of failing, so a truncated event still gets a
// full payload.
struct Reader {
    const uint8_t* p;
    size_t         n;
    uint8_t        U8() {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    uint32_t U16() { return U8() | uint32_t(U8()) << 8; }
    uint32_t U32() { return U16() | U16() << 16; }
    // Maps 4096 to 0.0 and 61440 to 1.0, leaving a margin of about 0.07 outside on either side: 0
    // gives -0.071. The value 0xFFFF is kept for infinity.
    float    Pos() {
        uint32_t v = U16();
        return v == 0xFFFF ? __builtin_inff() : float(int32_t(v) - 4096) / 57344.0f;
    }
};

void Post(EvtId id, const void* payload, uint32_t bytes) {
    uint32_t consumed = 0;
    EvtMsg   msg{0, id, bytes, &consumed, nullptr};
    FrameRouteInput(msg, payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384)
        return 0;
    Reader in{data, size};
    for (uint8_t& a : s_actions)
        a = in.U8();
    s_elementBias = in.U8();
    FrameSetScreenSize(1024, 768, 1.0f);
    FrameId root = FrameCreateInternal(nullptr, 0, 0, Proc, 0, nullptr);
    static const uint32_t styles[FUZZ_FRAMES] = {0, FRAME_STYLE_CLIP, 0, FRAME_STYLE_POPUP, 0, 0, FRAME_STYLE_EPHEMERAL,
                                                 FRAME_STYLE_MODAL};
    for (uint32_t i = 0; i < FUZZ_FRAMES; ++i) {
        // Bit 0x04 nests a frame under the one at half its index, which already exists: 7 goes
        // under 3, and 3 under 1.
        FrameId parent = i >= 2 && (s_actions[i] & 0x04) ? s_ids[i / 2] : root;
        if (!FrameIsValid(parent))
            parent = root;
        // Frame 7 is modal only if its byte has 0x80, so trees without a modal frame are tried
        // too.
        uint32_t style = (i == 7 && !(s_actions[7] & 0x80)) ? 0 : styles[i];
        s_ids[i]       = FrameCreate(parent, style, i + 1, Proc, 0, nullptr);
        if (!FrameIsValid(s_ids[i]))
            continue;
        FrameSetRect(s_ids[i], {float(40 * i), float(30 * i)}, {float(200 + 20 * i), float(150 + 10 * i)});
        FrameSetMouseFlags(s_ids[i], s_actions[i] | FRAME_MOUSE_LEFT, 0);
        // Frame i gets key 65 + i, so the eight frames listen to 65 through 72.
        FrameRegisterKey(s_ids[i], 65 + i, s_actions[i] & 0x3F);
        if (s_actions[i] & 0x08)
            FrameCaptureKeys(s_ids[i], 0);
        if (s_actions[i] & 0x20)
            FrameRegisterCharInput(s_ids[i], 0);
    }
    FrameLayoutPass();

    // The step limit bounds the work, since one byte can be a whole event.
    for (uint32_t steps = 0; in.n && steps < 2000; ++steps) {
        uint8_t op = in.U8();
        switch (op % 13) {
            case 0:
            case 1:
            case 2: {
                static const EvtId ids[3] = {EVENT_MOUSE_MOVE, EVENT_MOUSE_DOWN, EVENT_MOUSE_UP};
                // Braced initializers run left to right, so the fields take their bytes in the
                // order written.
                EvtOsMouseData d{in.U8() % 7u, in.U8(), in.Pos(), in.Pos(), in.U8(), in.U8()};
                Post(ids[op % 13], &d, sizeof(d));
                break;
            }
            case 3: {
                EvtOsWheelData d{float(int16_t(in.U16())), 0, 0, 0, 0, 0};
                Post(EVENT_MOUSE_WHEEL, &d, sizeof(d));
                break;
            }
            case 4:
            case 5: {
                EvtOsKeyData d{in.U8(), in.U8() & 1u, in.U8() & 7u};
                Post(op % 13 == 4 ? EVENT_KEY_DOWN : EVENT_KEY_UP, &d, sizeof(d));
                break;
            }
            case 6: {
                EvtOsCharData d{uint16_t(in.U16()), 0, in.U8() ? 0x4000u : 0u, 0};
                Post(EVENT_CHAR, &d, sizeof(d));
                break;
            }
            case 7: {
                EvtOsMouseData d{EVT_OS_NO_BUTTON, 0, float(int8_t(in.U8())) / 64, float(int8_t(in.U8())) / 64,
                                 in.U8() & 7u, 0};
                Post(EVENT_MOUSE_RELATIVE, &d, sizeof(d));
                break;
            }
            case 8: {
                // An event of any id with whatever payload follows, counts included.
                static const EvtId ids[] = {EVENT_IME_CANDIDATES_CHANGED, EVENT_IME_CANDIDATES_OPENED,
                                            EVENT_IME_READING, EVENT_IME_COMPOSITION, EVENT_IME_SELECTION,
                                            EVENT_IME_STATE, EVENT_IME_CHAR, EVENT_MOUSE_DOWN, EVENT_MOUSE_WHEEL,
                                            EVENT_KEY_DOWN};
                EvtId                id  = ids[in.U8() % (sizeof(ids) / sizeof(ids[0]))];
                uint32_t             len = in.U8();
                // Sized to exactly len, so that a sanitizer sees a handler trusting a count larger
                // than the payload.
                std::vector<uint8_t> payload(len);
                for (uint8_t& b : payload)
                    b = in.U8();
                Post(id, payload.data(), len);
                break;
            }
            case 9: Post(EVENT_MOUSE_LEAVE, nullptr, 0); break;
            case 10:
                // Layout comes first, so that the hover is tested against current rectangles.
                FrameLayoutPass();
                FrameMouseHoverRetest();
                break;
            case 11: {
                FrameId target = s_ids[in.U8() % FUZZ_FRAMES];
                // For a dead target the second byte stays unread and becomes the next op.
                if (FrameIsValid(target))
                    FrameShow(target, in.U8() & 1);
                break;
            }
            case 12: {
                FrameId target = s_ids[in.U8() % FUZZ_FRAMES];
                if (FrameIsValid(target))
                    FrameEnable(target, in.U8() & 1);
                break;
            }
        }
    }
    // The tree goes first, then the ids it freed, then the message state, so that the next input
    // in this process starts afresh.
    FrameDestroyInternal(FrameLookup(root));
    FrameReleaseFreedIds();
    FrameMsgReset();
    return 0;
}
