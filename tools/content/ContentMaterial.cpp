/*
 * Writes material files as a header and a run of tagged chunks, both well-formed and deliberately
 * broken. ContentMaterialFile is the common path: it turns a ContentMaterial into bytes through
 * the body writers and ContentMatPutChunk. The broken variants either alter the struct before that
 * call or patch the bytes after it, so their offsets depend on the chunk order and sizes written
 * here.
 */
#include "content/ContentMaterial.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/ContentDx9s.h"

void ContentMatPutChunk(ContentBytes* out, const char tag[4], const ContentBytes& body) {
    ContentPutTag(out, tag);
    ContentPut32(out, uint32_t(body.size()));
    ContentPutBytes(out, body.data(), body.size());
}

// Four single bytes, two 16-bit words and four 32-bit levels make the 24 bytes that the patch
// offsets below count on.
void ContentMatRecordBody(const ContentMatRecord& record, ContentBytes* out) {
    ContentPut8(out, record.texArrayRange);
    ContentPut8(out, record.textureCount);
    ContentPut8(out, record.texTransformRange);
    ContentPut8(out, record.sortClass);
    ContentPut16(out, record.flags);
    ContentPut16(out, record.textureTypes);
    for (uint32_t level : record.levels)
        ContentPut32(out, level);
}

// Array i starts at 24 + 4 * i * count and its offset field lies at 4 + 4 * i. Three layers give
// the offsets 20, 28, 36, 44 and 52 and a body of 84 bytes. The loops have to keep this array
// order, as the offsets are worked out before them.
void ContentMatLayersBody(const std::vector<ContentMatLayer>& layers, ContentBytes* out) {
    const uint32_t count = uint32_t(layers.size());
    ContentPut32(out, count);
    // Each offset counts from its own field; the arrays follow the six words.
    for (uint32_t i = 0; i < 5; ++i)
        ContentPut32(out, 24 + i * 4 * count - (4 + i * 4));
    for (const ContentMatLayer& l : layers)
        ContentPut32(out, uint32_t(l.op));
    for (const ContentMatLayer& l : layers)
        ContentPut32(out, uint32_t(l.texArray));
    for (const ContentMatLayer& l : layers)
        ContentPut32(out, uint32_t(l.transform));
    for (const ContentMatLayer& l : layers)
        ContentPut32(out, uint32_t(l.flags));
    for (const ContentMatLayer& l : layers)
        ContentPut32(out, uint32_t(l.texture));
}

ContentMatRecord ContentMatProgramRecord(uint32_t textures, uint8_t sortClass) {
    ContentMatRecord r;
    r.texArrayRange     = 1;
    r.textureCount      = uint8_t(textures);
    r.texTransformRange = 0;
    r.sortClass         = sortClass;
    r.flags             = 2;
    r.levels[0] = r.levels[1] = 0;
    // One bit for each texture: two textures give 3. The count has to stay below 32 for the shift
    // to be defined.
    r.levels[2] = r.levels[3] = (1u << textures) - 1;
    return r;
}

void ContentMaterialFile(const ContentMaterial& material, ContentBytes* out) {
    ContentPutTag(out, "AMAT");
    ContentPut32(out, 4);
    ContentBytes body;
    if (material.hasRecord) {
        ContentMatRecordBody(material.record, &body);
        ContentMatPutChunk(out, "GRMT", body);
    }
    if (material.hasLayers) {
        // The body still holds the record when one was written, and the body writers append.
        body.clear();
        ContentMatLayersBody(material.layers, &body);
        ContentMatPutChunk(out, "GRSN", body);
    }
    if (!material.dx9s.empty())
        ContentMatPutChunk(out, "DX9S", material.dx9s);
    for (const ContentMatChunk& chunk : material.extra)
        ContentMatPutChunk(out, chunk.tag.c_str(), chunk.body);
}

namespace {

// An arg without a case keeps the struct's defaults, which are the one-texture record without
// layers.
ContentMaterial Kind(uint32_t arg) {
    ContentMaterial m;
    switch (arg) {
    case CONTENT_MAT_THREE_LAYERS:
        m.record.texArrayRange = 3;
        m.record.textureCount  = 3;
        m.hasLayers            = true;
        for (int32_t i = 0; i < 3; ++i)
            m.layers.push_back({i ? 6 : 0, i, -1, 0x1312, i});
        break;
    case CONTENT_MAT_CUBE_SKY:
        m.record.texArrayRange     = 1;
        m.record.textureCount      = 2;
        m.record.texTransformRange = 1;
        m.record.sortClass         = 4;
        m.record.flags             = 0x81;  // translucent, operation 23
        m.record.textureTypes      = 0x2;
        m.extra.push_back({"NOTE", {'s', 'k', 'y', 0}});
        break;
    default:
        break;
    }
    return m;
}

}  // namespace

void ContentWriteMaterial(ContentRng& rng, uint32_t arg, ContentBytes* out) {
    ContentMaterial m = Kind(arg);
    // Replaces the levels that Kind left in the record, with four draws whatever the arg.
    for (uint32_t& level : m.record.levels)
        level = rng.Below(16);
    ContentMaterialFile(m, out);
}

// Expects out to be empty, since the patches count from its start. Cases that return have written
// the file themselves; those that break have only changed m, which the last line writes.
void ContentWriteMaterialMalformed(ContentMatFault fault, ContentBytes* out) {
    ContentMaterial m = Kind(CONTENT_MAT_THREE_LAYERS);
    switch (fault) {
    case CONTENT_MAT_SEVEN_BYTES:
        ContentMaterialFile(m, out);
        // One byte short of the header: the version loses its last byte.
        out->resize(7);
        return;
    case CONTENT_MAT_BAD_SIGNATURE:
        ContentMaterialFile(m, out);
        (*out)[3] = 'X';
        return;
    case CONTENT_MAT_VERSION_3:
        ContentMaterialFile(m, out);
        ContentPatch32(out, 4, 3);
        return;
    case CONTENT_MAT_SHORT_RECORD: {
        // The record goes out as an extra chunk instead, cut by its last level, and so comes after
        // GRSN.
        m.hasRecord = false;
        ContentBytes record;
        ContentMatRecordBody(m.record, &record);
        record.resize(20);
        m.extra.push_back({"GRMT", record});
        break;
    }
    case CONTENT_MAT_RANGE_9:
        m.record.texArrayRange = 9;
        break;
    case CONTENT_MAT_LAYERS_PAST_CHUNK: {
        // The texture array (offset field at body offset 20) points 4 bytes further.
        ContentMaterialFile(m, out);
        // The file header, the GRMT header, its 24-byte body and the GRSN header: the layers' body
        // starts at 48.
        const size_t grsn = 8 + 8 + 24 + 8;
        // The offset becomes 56 instead of 52, so the 12-byte array runs from 76 to 88 in a body
        // of 84.
        ContentPatch32(out, grsn + 20, 24 + 4 * 4 * 3 - 20 + 4);
        return;
    }
    case CONTENT_MAT_LAYER_COUNT_HUGE: {
        ContentMaterialFile(m, out);
        // The count is the body's first word. Times 4 bytes it is 0x100000004, which is only 4 in
        // 32 bits.
        ContentPatch32(out, 8 + 8 + 24 + 8, 0x40000001);
        return;
    }
    case CONTENT_MAT_TEXTURE_INDEX:
        m.layers[2].texture = 3;
        break;
    case CONTENT_MAT_TEXARRAY_8:
        m.layers[1].texArray = 8;
        break;
    case CONTENT_MAT_TRANSFORM_INDEX:
        // A range of 2 leaves the transforms 0 and 1, so the layer's 2 is the first one past it.
        m.record.texTransformRange = 2;
        m.layers[1].transform      = 2;
        m.layers[1].flags |= 0x400;  // the stage applies its transform
        break;
    case CONTENT_MAT_SIZE_NEAR_4G:
        // A 32-bit walk would wrap this size around to the GRMT behind it.
        ContentPutTag(out, "AMAT");
        ContentPut32(out, 4);
        ContentPutTag(out, "PADX");
        ContentPut32(out, 0xFFFFFFF8);
        {
            ContentBytes rest;
            ContentMaterialFile(m, &rest);
            // The header is already in out, so the copy skips the 8 bytes of its own.
            out->insert(out->end(), rest.begin() + 8, rest.end());
        }
        return;
    case CONTENT_MAT_HEADER_TAIL:
        ContentMaterialFile(m, out);
        // A whole tag but only one of the size's four bytes.
        ContentPutTag(out, "GRMT");
        ContentPut8(out, 24);
        return;
    default:
        break;
    }
    ContentMaterialFile(m, out);
}

// The material is a copy, so the caller's keeps its own DX9S body.
ContentBytes ContentMaterialWithDx9s(ContentMaterial material, std::string_view dx9sText, const char* what) {
    std::string  error;
    ContentBytes chunk;
    if (!ContentWriteDx9s(dx9sText, &chunk, &error)) {
        std::fprintf(stderr, "%s material: %s\n", what, error.c_str());
        std::abort();
    }
    // The file writer puts the chunk's tag and size back in front of the body.
    material.dx9s.assign(chunk.begin() + 8, chunk.end());
    ContentBytes out;
    ContentMaterialFile(material, &out);
    return out;
}
