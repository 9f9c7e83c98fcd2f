// Game-state message streams for the fuzz target, encoded field by field from
// the wire forms (16-bit counts before strings, little-endian numbers).
#include <string_view>

#include "content/ContentCharSummary.h"

namespace {

// Collects one message's fields in call order. Each setter returns the same object, so calls chain
// on a temporary, which lives until the Put call around it has copied the body. Values wider than
// their field lose their high bits.
struct Msg {
    ContentBytes body;
    Msg& U8(uint32_t v) { ContentPut8(&body, uint8_t(v)); return *this; }
    Msg& U16(uint32_t v) { ContentPut16(&body, uint16_t(v)); return *this; }
    Msg& U32(uint32_t v) { ContentPut32(&body, v); return *this; }
    Msg& F32(float v) { ContentPutF32(&body, v); return *this; }
    Msg& Str(std::u16string_view s) {
        // The count is in UTF-16 units, not bytes, and no terminator follows: "Red" takes 2 + 6
        // bytes.
        ContentPut16(&body, uint16_t(s.size()));
        for (char16_t c : s)
            ContentPut16(&body, c);
        return *this;
    }
};

// Takes the finished message because its byte length goes before the body. Id 366 with U8(3)
// becomes 6E 01, 01 00, 03.
void Put(ContentBytes* out, uint32_t id, const Msg& m) {
    ContentPut16(out, uint16_t(id));
    ContentPut16(out, uint16_t(m.body.size()));
    ContentPutBytes(out, m.body.data(), m.body.size());
}

} // namespace

void ContentGameStateSeedMapEntry(ContentBytes* out) {
    Put(out, 366, Msg().U8(3));
    Put(out, 381, Msg().Str(u"Ayla"));
    Put(out, 409, Msg().U32(7).U16(10).U8(1).U32(2).U8(0).U8(0));
    Put(out, 405, Msg().U32(0x1234).F32(100.f).F32(-50.f).U16(0).U8(64).U8(1).U32(0).U32(0x01D00000));
    Put(out, 427, Msg().U32(0x5151));
    Put(out, 432, Msg().U32(3));
    // The leading 3 and 9 are the team numbers that the 428 and 430 records below refer to, so
    // both teams come first.
    Put(out, 429, Msg().U16(3).U32(0xAA).U8(1).U8(2).U8(1).Str(u"Red"));
    Put(out, 429, Msg().U16(9).U32(0xBB).U8(6).U8(1).U8(4).Str(u"Blue"));
    Put(out, 428, Msg().U16(3).U32(1).U32(2).Str(u"Account"));
    Put(out, 430, Msg().U16(9).U8(1).U8(2).U8(3).U8(4).U8(5).U16(6).U8(7).U32(8).U32(9).Str(u"Guild").Str(u"TAGS"));
    Put(out, 391, Msg().U32(42));
    Put(out, 400, Msg().U8(2).U32(0xAA));
    Put(out, 400, Msg().U8(16).U32(0xBB));
    Put(out, 431, Msg().Str(u"Capture "));
    Put(out, 431, Msg().Str(u"the flag"));
    Put(out, 378, Msg().U8(1));
    Put(out, 389, Msg().Str(u"Gamepad").U32(0));
    Put(out, 387, Msg().Str(u"Flag").U32(1));
    Put(out, 388, Msg().Str(u"Text").Str(u"Value"));
    Put(out, 399, Msg().U16(1).U16(2).U32(1500));
    Put(out, 411, Msg().U16(5));
    Put(out, 426, Msg().U8(0));
    Put(out, 426, Msg().U8(2));
    Put(out, 433, Msg().U16(1).U8(2).U32(3));
    // Refused: unknown team, notice kind 18, mission 880, map kind 9.
    Put(out, 428, Msg().U16(40).U32(1).U32(2).Str(u"x"));
    Put(out, 400, Msg().U8(18).U32(0xAA));
    // This record and the next each change one field of the first 409 record, 10 to 880 and then 1
    // to 9, so a single value accounts for each refusal.
    Put(out, 409, Msg().U32(7).U16(880).U8(1).U32(2).U8(0).U8(0));
    Put(out, 409, Msg().U32(7).U16(10).U8(9).U32(2).U8(0).U8(0));
}
