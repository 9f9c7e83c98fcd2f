/*
 * Serialises a props chunk held in memory to bytes, in a compact form or in one whose records can
 * be skipped by size. Both writers start with the same magic and version, then emit records in a
 * fixed order and finish with tag 255. They append to the output without clearing it, and they
 * check no counts or indices, so the caller's values go out as given.
 */
#include "content/ContentProps.h"

namespace {

constexpr uint32_t MAGIC = 0x39583392;

void Header(uint8_t version, ContentBytes* out) {
    ContentPut32(out, MAGIC);
    ContentPut8(out, version);
}

// The count is 16 bits wide, so a list must hold at most 65535 pairs for it to match what follows.
void Pairs(const std::vector<std::array<uint16_t, 2>>& pairs, ContentBytes* out) {
    ContentPut16(out, uint16_t(pairs.size()));
    for (const auto& p : pairs) {
        ContentPut16(out, p[0]);
        ContentPut16(out, p[1]);
    }
}

// A Bloated record: the tag, a u32 size patched once the payload is written.
template <typename Body>
void Sized(uint8_t tag, ContentBytes* out, Body body) {
    ContentPut8(out, tag);
    // Kept as an offset, not a pointer, because the body grows the buffer before the size is
    // patched.
    const size_t at = out->size();
    ContentPut32(out, 0);
    body();
    // The size leaves out the tag and its own four bytes: three owners give 4 + 3 * 2 = 10.
    ContentPatch32(out, at, uint32_t(out->size() - at - 4));
}

}  // namespace

void ContentPropsWriteStripped(const ContentPropsStripped& chunk, ContentBytes* out) {
    Header(chunk.version, out);
    ContentPut8(out, 0);
    ContentPut16(out, uint16_t(chunk.props.size()));
    for (const ContentPropStripped& p : chunk.props) {
        ContentPut16(out, p.name);
        for (float v : p.position)
            ContentPutF32(out, v);
        for (uint8_t a : p.angles)
            ContentPut8(out, a);
        ContentPut8(out, p.scale);
        ContentPut8(out, p.flags);
        // One byte holds the count, so a prop can carry at most 255 extra points.
        ContentPut8(out, uint8_t(p.extra.size()));
        for (const auto& e : p.extra) {
            // The cast keeps the bits of a negative offset: -2 is written as 0xFFFE.
            ContentPut16(out, uint16_t(e[0]));
            ContentPut16(out, uint16_t(e[1]));
        }
    }
    ContentPut8(out, 4);
    Pairs(chunk.ids, out);
    if (chunk.textures) {
        ContentPut8(out, 6);
        ContentPut8(out, chunk.textureLead);
        Pairs(chunk.textureNames, out);
    }
    ContentPut8(out, 255);
}

void ContentPropsWriteBloated(const ContentPropsBloated& chunk, ContentBytes* out) {
    Header(chunk.version, out);
    // One prop with one extra point makes a payload of 2 + 48 + 8 = 58 bytes.
    Sized(0, out, [&] {
        ContentPut16(out, uint16_t(chunk.props.size()));
        for (const ContentPropBloated& p : chunk.props) {
            ContentPut16(out, p.name);
            for (float v : p.position)
                ContentPutF32(out, v);
            for (float v : p.up)
                ContentPutF32(out, v);
            for (float v : p.forward)
                ContentPutF32(out, v);
            ContentPutF32(out, p.scale);
            ContentPutF32(out, p.radius);
            ContentPut8(out, p.flags);
            ContentPut8(out, uint8_t(p.extra.size()));
            for (const auto& e : p.extra) {
                ContentPutF32(out, e[0]);
                ContentPutF32(out, e[1]);
            }
        }
    });
    // Written even when the outline is empty, as a zero count with size 4.
    Sized(1, out, [&] {
        ContentPut32(out, uint32_t(chunk.outline.size()));
        for (const ContentPropOutlineVertex& v : chunk.outline) {
            ContentPutF32(out, v.x);
            ContentPutF32(out, v.y);
            ContentPutF32(out, v.z);
            ContentPut32(out, v.polygon);
            ContentPut32(out, v.flags);
            ContentPut16(out, v.linkId);
            ContentPut16(out, v.linkTarget);
        }
    });
    Sized(2, out, [&] {
        ContentPut32(out, uint32_t(chunk.owners.size()));
        for (uint16_t o : chunk.owners)
            ContentPut16(out, o);
    });
    Sized(3, out, [&] {
        ContentPut32(out, uint32_t(chunk.portals.size()));
        for (const auto& p : chunk.portals) {
            ContentPutF32(out, p[0]);
            ContentPutF32(out, p[1]);
        }
    });
    Sized(4, out, [&] { Pairs(chunk.ids, out); });
    if (chunk.textures)
        Sized(6, out, [&] {
            ContentPut8(out, chunk.textureLead);
            Pairs(chunk.textureNames, out);
        });
    // The end record also carries its size field, which is zero, so it takes five bytes here.
    Sized(255, out, [] {});
}
