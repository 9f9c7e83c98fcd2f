// Arbitrary bytes as what the input-method layer, a replayed recording and
// the player hand three edits (a one-line edit with the input method on, a
// multi-line edit and an auto-complete edit, their styles from the first
// bytes): composition updates and IME selections with lying carets, anchors,
// clause boundaries and attributes; candidate and reading records with lying
// counts and page indices (their byte counts honest, as the frame system
// checks them); typed characters, keys, clicks, drags, the wheel, focus
// changes, scroll-bar and candidate clicks, candidate sets and drawings.
// Font 0 of 16 units over DejaVu Sans (CtlFontRig).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrFont/GrFont.h"
#include "support/CtlFontRig.h"

namespace {

// A cursor over the input that never runs dry: once n reaches zero, U8 returns 0 and leaves p
// where it is. A step that begins near the end therefore still completes, its missing bytes read
// as zero, and n doubles as the main loop's end condition.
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
};

// The root only serves as the edits' parent, so every message gets the default handling.
int32_t FuzzRootProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

// Style words that pass the edit's own checks.
uint32_t Style(uint8_t bits, bool ime) {
    uint32_t s = 0;
    if (bits & 0x01)
        s |= CTL_EDIT_STYLE_ALPHA;
    if (bits & 0x02)
        s |= CTL_EDIT_STYLE_NUMERIC;
    // Bits 2 and 3 move up to bits 14 and 15: 0x04 becomes 0x4000, 0x08 becomes 0x8000, and both
    // together 0xC000.
    s |= uint32_t(bits & 0x0C) << 12;  // lower, upper, capitalise
    if (bits & 0x10)
        s |= CTL_EDIT_STYLE_NO_NEWLINE;
    // Multiword is only set beside alpha or numeric; without either, the same bit forbids
    // whitespace instead. So 0x21 gives alpha with multiword, and 0x20 alone gives no-whitespace.
    if ((bits & 0x20) && (s & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
        s |= CTL_EDIT_STYLE_MULTIWORD;
    else if (bits & 0x20)
        s |= CTL_EDIT_STYLE_NO_WHITESPACE;
    if (bits & 0x40)
        s |= CTL_EDIT_STYLE_KEEP_SELECTION;
    // The input method and the password style are never combined: with ime set, bit 7 is ignored.
    if (ime)
        s |= CTL_EDIT_STYLE_ENABLE_IME;
    else if (bits & 0x80)
        s |= CTL_EDIT_STYLE_PASSWORD;
    return s;
}

void Draw() {
    FrameLayoutPass();
    FrameContentAdvance(0.016f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first call and kept for all later inputs, which is why the end of this function
    // has to clear the frame state itself.
    static CtlFontRig rig;
    if (size > 8192)
        return 0;
    PropContextSet(rig.context);
    Reader        in{data, size};
    const FrameId root  = FrameCreateInternal(nullptr, 0, 0, FuzzRootProc, 0, nullptr);
    FrameId       edits[3];
    // The first three input bytes are the style bytes, one per edit. They are read in separate
    // statements, so their order is fixed.
    edits[0] = FrameCreate(root, Style(in.U8(), true), 1, CtlEditProc, 0, nullptr);
    edits[1] = FrameCreate(root, Style(in.U8(), true) | CTL_EDIT_STYLE_MULTILINE, 2, CtlEditProc, 0, nullptr);
    edits[2] = FrameCreate(root, Style(in.U8(), false) | CTL_EDIT_AUTO_COMPLETE_STYLE_SHOW_ALL, 3,
                           CtlEditAutoCompleteProc, 0, nullptr);
    // The edits start at y 40, 240 and 440 with heights of 28, 120 and 28, so they do not overlap.
    for (uint32_t i = 0; i < 3; ++i)
        FrameSetRect(edits[i], {20, float(40 + 200 * i)}, {400, i == 1 ? 120.0f : 28.0f});
    Draw();

    // The step limit bounds the time one input can take, since a step may use up as little as one
    // byte.
    for (uint32_t steps = 0; in.n && steps < 1000; ++steps) {
        const uint8_t op     = in.U8();
        // Bits 4 and 5 pick the edit, with 3 wrapping to 0: op 0x31 is a key press for edit 0,
        // 0x21 one for edit 2. Bit 6 is left over as a variant switch for cases 6 and 14.
        const FrameId target = edits[((op >> 4) & 3) % 3];
        if (!FrameIsValid(target))
            continue;
        switch (op % 16) {
            case 0: {
                uint32_t rec[3] = {in.U16(), 0, 0};
                FrameMsgSend(FrameLookup(target), FRAME_MSG_CHAR, reinterpret_cast<uintptr_t>(rec), 0);
                break;
            }
            case 1: {
                uint32_t rec[3] = {in.U8() % 117u, 0, in.U8() & 7u};
                FrameMsgSend(FrameLookup(target), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(rec), 0);
                break;
            }
            case 2: {
                FrameImeComposition c{};
                // A selector byte precedes each word: with bit 7 set four bytes follow and any
                // 32-bit value is possible, otherwise one byte gives 0 to 255. Small values can
                // land inside the text while large ones fall far outside it. The record headers
                // below are filled the same way.
                for (uint32_t& w : c.state)
                    w = in.U8() & 0x80 ? in.U32() : in.U8();
                std::u16string text(in.U8() % 40, u'\0');
                for (char16_t& ch : text)
                    ch = char16_t(in.U16());
                // Three words per clause, for at most five clauses: a byte of 8 gives 2 clauses,
                // hence 6 words and an attributeCount of 2. The count always matches the storage;
                // only the words' contents are arbitrary.
                std::vector<uint32_t> clauses(3 * (in.U8() % 6));
                for (uint32_t& w : clauses)
                    w = in.U8() & 0x80 ? in.U32() : in.U8();
                c.text           = text.data();
                c.textLength     = uint32_t(text.size());
                c.attributes     = clauses.empty() ? nullptr : reinterpret_cast<const uint8_t*>(clauses.data());
                c.attributeCount = uint32_t(clauses.size() / 3);
                FrameMsgSend(FrameLookup(target), FRAME_MSG_IME_COMPOSITION, reinterpret_cast<uintptr_t>(&c), 0);
                break;
            }
            case 3: {
                uint32_t rec[3] = {in.U32(), in.U32(), in.U32()};
                FrameMsgSend(FrameLookup(target), FRAME_MSG_IME_SELECTION, reinterpret_cast<uintptr_t>(rec), 0);
                break;
            }
            case 4:
            case 5: {
                // A candidate record: the header as given, then its strings.
                struct {
                    uint32_t       header[8];
                    const uint8_t* data;
                } rec;
                for (uint32_t& w : rec.header)
                    w = in.U8() & 0x80 ? in.U32() : in.U8();
                std::vector<uint8_t> bytes(in.U8());
                for (uint8_t& b : bytes)
                    b = in.U8();
                // Overwrites the arbitrary word from the fill above, so the size always matches
                // the buffer that data points at. The buffer lives until the send has returned.
                rec.header[7] = uint32_t(bytes.size());
                rec.data      = bytes.data();
                const uint8_t kind = in.U8() % 3;
                const uint32_t msg = kind == 0   ? FRAME_MSG_IME_CANDIDATE_OPEN
                                     : kind == 1 ? FRAME_MSG_IME_CANDIDATE_CHANGE
                                                 : FRAME_MSG_IME_CANDIDATE_CLOSE;
                FrameMsgSend(FrameLookup(target), msg, reinterpret_cast<uintptr_t>(&rec), 0);
                break;
            }
            case 6: {
                struct {
                    uint32_t       header[4];
                    const uint8_t* text;
                } rec;
                for (uint32_t& w : rec.header)
                    w = in.U8() & 0x80 ? in.U32() : in.U8();
                std::vector<uint8_t> bytes(in.U8());
                for (uint8_t& b : bytes)
                    b = in.U8();
                // Here the byte count is the fourth header word, again replaced after the fill.
                rec.header[3] = uint32_t(bytes.size());
                rec.text      = bytes.data();
                FrameMsgSend(FrameLookup(target), (op & 0x40) ? FRAME_MSG_IME_READING_CLOSE : FRAME_MSG_IME_READING,
                             reinterpret_cast<uintptr_t>(&rec), 0);
                break;
            }
            case 7: {
                uint32_t rec[2] = {in.U8(), in.U8()};
                FrameMsgSend(FrameLookup(target), FRAME_MSG_IME_STATE, reinterpret_cast<uintptr_t>(rec), 0);
                break;
            }
            case 8: FrameSetKeyFocus(in.U8() & 1 ? target : 0); break;
            case 9:
            case 10: {
                // The two floats run from -512 to 508 in steps of 4 and from -128 to 127, so they
                // can exceed an edit's 400 by 28 or 120 in either direction.
                FrameMouseMsg m{in.U8() % 3u, in.U8() & 1u, float(int8_t(in.U8())) * 4, float(int8_t(in.U8())),
                                0,            in.U8() & 1u, in.U8() & 7u};
                FrameMsgSend(FrameLookup(target), op % 16 == 9 ? FRAME_MSG_MOUSE_DOWN : FRAME_MSG_MOUSE_MOVE,
                             reinterpret_cast<uintptr_t>(&m), 0);
                break;
            }
            case 11: {
                const float   delta = float(int16_t(in.U16()));
                FrameMouseMsg m{};
                // The wheel amount travels as the bit pattern of a float in the button field; a
                // plain assignment would convert the number instead.
                std::memcpy(&m.button, &delta, 4);
                FrameMsgSend(FrameLookup(target), FRAME_MSG_MOUSE_WHEEL, reinterpret_cast<uintptr_t>(&m), 0);
                break;
            }
            case 12: Draw(); break;
            case 13: {
                // One buffer holds several candidates, divided by zeros: bit 6 of a selector byte
                // writes a zero, otherwise the next byte gives a character from 'A' to 'z'. The
                // last candidate may lack its zero. The list goes to the auto-complete edit
                // whatever the target.
                std::vector<char16_t> texts(in.U8() % 64);
                for (char16_t& ch : texts)
                    ch = in.U8() & 0x40 ? char16_t(0) : char16_t(u'A' + in.U8() % 58);
                CtlEditAutoCompleteSetCandidates(edits[2], &texts);
                break;
            }
            case 14: {
                // A child's notification: the scroll bar, a candidate entry or button, a list entry.
                const FrameId parent = (op & 0x40) ? FrameGetChild(target, 1) : target;
                // With bit 6 of op set, the sender is a child of the target's child 1 rather than
                // of the target itself. Either level may be absent, hence the checks before
                // notifying.
                const FrameId child  = parent ? FrameGetChild(parent, in.U8() % 15) : 0;
                const uint8_t id = in.U8(), value = in.U8();
                if (child && FrameIsValid(child))
                    FrameNotifyParent(child, 7 + id % 5u, value, 0);
                break;
            }
            case 15: {
                const uint8_t which = in.U8();
                if (which & 1) {
                    std::u16string text(in.U8() % 64, u'x');
                    for (char16_t& ch : text)
                        ch = char16_t(in.U16());
                    // The text is passed as a zero-terminated string, so an embedded zero would
                    // cut it short; spaces keep the full length.
                    for (char16_t& ch : text)
                        if (!ch)
                            ch = u' ';
                    CtlEditSetText(target, text.c_str());
                } else {
                    // The limit runs from 1 to 256, never 0.
                    CtlEditSetMaxChars(target, 1 + in.U8());
                }
                break;
            }
        }
    }
    // Draws once more so that the effect of the last steps is also laid out before the frames go.
    Draw();
    // The rig outlives this call, so the frames, freed ids, messages, timers and content are
    // cleared here; otherwise one input's result could depend on those run before it.
    FrameDestroyInternal(FrameLookup(root));
    FrameReleaseFreedIds();
    FrameMsgReset();
    FrameTimerReset();
    FrameContentReset();
    GrFontEndFrame();
    PropContextSet(nullptr);
    return 0;
}
