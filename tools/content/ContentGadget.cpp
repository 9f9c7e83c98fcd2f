/*
 * Builds two streams of little-endian message records as fuzzing seeds, one for gadgets, props and
 * texts and one for a cinematic. Each seed function passes an id and a list of typed fields to
 * GadgetAdd, which encodes the fields into a body and appends header and body to the caller's
 * vector. Nothing clears that vector, so records follow whatever it already holds, in call order.
 * Ordinary values are mixed with extreme ones such as 0xffffffff.
 */
#include "content/ContentGadget.h"

#include <initializer_list>
#include <string_view>

#include "content/ContentCineScript.h"

namespace {

// One record: {16-bit id, 16-bit length, body}; a field is {width, value},
// width 0 a string (16-bit length, UTF-16), width 3 a byte array (16-bit
// count, the bytes).
struct GadgetField {
    // Left implicit so that a brace pair such as {D, 2} in a GadgetAdd call becomes a number
    // field. The width must be 1, 2 or 4, because 0 and 3 select the string and byte array
    // branches.
    GadgetField(uint32_t w, uint32_t v) : width(w), value(v) {}
    explicit GadgetField(std::u16string_view t) : text(t) {}
    // Keeps just the address, so the buffer must outlive the GadgetAdd call that copies its bytes.
    explicit GadgetField(const ContentBytes* b) : width(3), bytes(b) {}
    uint32_t            width = 0;
    uint32_t            value = 0;
    std::u16string_view text;
    const ContentBytes* bytes = nullptr;
};

// Writes the low byte first and drops bits above the given width, so a size written in two bytes
// must not exceed 65,535.
void GadgetPut(std::vector<uint8_t>* out, uint32_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        out->push_back(uint8_t(value >> (8 * i)));
}

void GadgetAdd(std::vector<uint8_t>* out, uint32_t id, std::initializer_list<GadgetField> fields) {
    // The length precedes the body, so the fields are gathered here first. Id 264 with {D, 3}
    // gives 08 01, 04 00, 03 00 00 00.
    std::vector<uint8_t> body;
    for (const GadgetField& f : fields) {
        if (f.width == 3) {
            GadgetPut(&body, uint32_t(f.bytes->size()), 2);
            body.insert(body.end(), f.bytes->begin(), f.bytes->end());
        } else if (f.width) {
            GadgetPut(&body, f.value, f.width);
        } else {
            GadgetPut(&body, uint32_t(f.text.size()), 2);
            for (char16_t c : f.text)
                GadgetPut(&body, c, 2);
        }
    }
    GadgetPut(out, id, 2);
    GadgetPut(out, uint32_t(body.size()), 2);
    out->insert(out->end(), body.begin(), body.end());
}

GadgetField S(std::u16string_view text) {
    return GadgetField(text);
}

constexpr uint32_t B = 1, W = 2, D = 4;

} // namespace

void ContentGameStateSeedGadgets(std::vector<uint8_t>* out) {
    GadgetAdd(out, 263, {{D, 2}, {D, 0x2071}, {D, 0}, {B, 1}, S(u"Lever")});
    GadgetAdd(out, 263, {{D, 10}, {D, 0x2072}, {D, 0}, {B, 0}, S(u"Gate")});
    GadgetAdd(out, 263, {{D, 10}, {D, 0x2073}, {D, 4}, {B, 2}, S(u"")});
    GadgetAdd(out, 264, {{D, 3}});
    GadgetAdd(out, 263, {{D, 0x10000}, {D, 1}, {D, 0}, {B, 0}, S(u"Too far")});
    GadgetAdd(out, 264, {{D, 0xffffffff}});
    GadgetAdd(out, 265, {{D, 7}, S(u"The lever creaks.")});
    GadgetAdd(out, 266, {{B, 2}, S(u"A notice"), {D, 3}, {W, 4}});
    // One sentence split over two records; the space that joins the halves ends the first.
    GadgetAdd(out, 267, {S(u"Pull the ")});
    GadgetAdd(out, 267, {S(u"lever.")});
    GadgetAdd(out, 268, {{D, 1}});
    GadgetAdd(out, 268, {{D, 2}});
    for (uint32_t agent : {1u, 2u, 99u}) {
        GadgetAdd(out, 269, {{D, agent}});
        GadgetAdd(out, 274, {{D, agent}, {B, 5}});
        GadgetAdd(out, 275, {{D, agent}, S(u"Named")});
        GadgetAdd(out, 276, {{D, agent}, {D, 0xAA}});
        GadgetAdd(out, 277, {{D, agent}, {D, 0x21}});
        GadgetAdd(out, 277, {{D, agent}, {D, 0x00}});
    }
    // Props of the content set's map.
    for (uint32_t prop : {0u, 1u, 2u}) {
        GadgetAdd(out, 270, {{W, prop}, {B, 3}, {D, 3}});
        GadgetAdd(out, 270, {{W, prop}, {B, 26}, {D, 1}});
        GadgetAdd(out, 271, {{W, prop}, {B, 0}});
        GadgetAdd(out, 271, {{W, prop}, {B, 4}});
        GadgetAdd(out, 271, {{W, prop}, {B, 200}});
        GadgetAdd(out, 272, {{W, prop}, {D, 1}});
        GadgetAdd(out, 272, {{W, prop}, {D, 0}});
        GadgetAdd(out, 273, {{W, prop}, {D, 1}, {D, 5}});
    }
}

void ContentGameStateSeedCinematic(std::vector<uint8_t>* out) {
    const ContentBytes script = ContentCineScript(0, ContentCineSampleStatements(1));
    for (const ContentBytes& chunk : ContentCineChunks(script))
        GadgetAdd(out, 260, {GadgetField(&chunk)});
    const ContentBytes none;
    // An empty chunk still carries its count: 04 01, 02 00, 00 00.
    GadgetAdd(out, 260, {GadgetField(&none)});
    GadgetAdd(out, 258, {{D, 1}, {W, 7}, S(u"Ardo")});
    GadgetAdd(out, 258, {{D, 2}, {W, 8}, S(u"Bren")});
    // No fields leaves a bare four-byte header with length 0.
    GadgetAdd(out, 259, {});
    GadgetAdd(out, 256, {{B, 1}});
    GadgetAdd(out, 256, {{B, 2}});
    GadgetAdd(out, 256, {{B, 40}});
    GadgetAdd(out, 255, {{B, 1}, {B, 2}});
    GadgetAdd(out, 261, {});
    GadgetAdd(out, 254, {});
    GadgetAdd(out, 257, {{B, 1}});
    GadgetAdd(out, 261, {});
}
