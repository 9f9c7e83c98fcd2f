/*
 * Turns plain structures of path records, cylinders and plane groups into the bytes of a model
 * file's side data. ContentSideWrite drives the container: it opens it, lets the list writers fill
 * one scratch buffer in turn, and wraps each result in a numbered chunk. The picture and mask
 * writers stand apart from it and put out a chunk's payload alone. ContentWriteModelSide builds a
 * fixed sample through ContentSideWrite and, for variant 1, alters one count in the finished
 * bytes.
 */
#include "content/ContentModelSide.h"

#include "content/ContentPicture.h"
#include "content/ContentPlain.h"

void ContentSideWriteRecords(const std::vector<ContentSideRecord>& records, ContentBytes* out) {
    ContentPut32(out, 2);
    ContentPut32(out, uint32_t(records.size()));
    for (const ContentSideRecord& r : records) {
        // The four byte fields do not go out in the order the struct declares them. A record takes
        // 4 + 3 * 4 = 16 bytes.
        ContentPut8(out, r.polygon);
        ContentPut8(out, r.flags);
        ContentPut8(out, r.kind);
        ContentPut8(out, r.target);
        ContentPutF32(out, r.x);
        ContentPutF32(out, r.y);
        ContentPutF32(out, r.z);
    }
}

void ContentSideWriteCylinders(const std::vector<ContentSideCylinder>& cylinders, ContentBytes* out) {
    ContentPut32(out, 1);
    ContentPut32(out, uint32_t(cylinders.size()));
    for (const ContentSideCylinder& c : cylinders) {
        ContentPut32(out, c.kind);
        ContentPutF32(out, c.radius);
        ContentPutF32(out, c.top);
        ContentPutF32(out, c.bottom);
    }
}

void ContentSideWriteGroups(const std::vector<ContentSideGroup>& groups, ContentBytes* out) {
    ContentPut32(out, 1);
    ContentPut32(out, uint32_t(groups.size()));
    for (const ContentSideGroup& g : groups) {
        ContentPut32(out, g.type);
        ContentPut32(out, uint32_t(g.planes.size()));
        for (const auto& p : g.planes)
            for (float f : p)
                ContentPutF32(out, f);
    }
}

void ContentSideWrite(const ContentSideFile& file, ContentBytes* out) {
    ContentRiffBegin(out, 2);
    ContentBytes chunk;
    // hasRecords lets an empty path still produce its chunk, with a count of 0. Empty cylinder and
    // group lists get no chunk.
    if (file.hasRecords || !file.records.empty()) {
        ContentSideWriteRecords(file.records, &chunk);
        ContentRiffChunk(out, 4004, chunk);
        // The writers append to the buffer, so without this the next chunk would begin with the
        // records again.
        chunk.clear();
    }
    if (!file.cylinders.empty()) {
        ContentSideWriteCylinders(file.cylinders, &chunk);
        ContentRiffChunk(out, 4007, chunk);
        chunk.clear();
    }
    if (!file.groups.empty()) {
        ContentSideWriteGroups(file.groups, &chunk);
        ContentRiffChunk(out, 4011, chunk);
        chunk.clear();
    }
    if (file.hasClassFlags) {
        ContentPut32(&chunk, 1);
        ContentPut32(&chunk, file.classFlags);
        ContentPut32(&chunk, file.value);
        ContentRiffChunk(out, 4012, chunk);
    }
}

ContentSideGroup ContentSideCube(uint32_t type, float half) {
    ContentSideGroup g;
    g.type = type;
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            // d is -half for both signs, so nx*x + ny*y + nz*z + d is 0 on a face and negative
            // inside. With half 10, (1, 0, 0, -10) touches x = 10, (-1, 0, 0, -10) touches x =
            // -10, and the origin gives -10 in both.
            std::array<float, 4> p{0, 0, 0, -half};
            p[size_t(axis)] = sign;
            g.planes.push_back(p);
        }
    }
    return g;
}

void ContentSideWritePicture(const ContentBytes& image, ContentBytes* out) {
    ContentPut32(out, 1);
    ContentPut32(out, 0);
    ContentPut32(out, 1);
    // The image starts right behind these four 32-bit words; another word in the header would have
    // to raise this offset.
    ContentPut32(out, 16);
    ContentPutBytes(out, image.data(), image.size());
}

void ContentSidePictureBmp(uint32_t width, uint32_t height, uint32_t rgb, ContentBytes* out) {
    ContentBytes bmp;
    ContentPictureBmp32Plain({width, height}, std::vector<uint32_t>(size_t(width) * height, rgb), &bmp);
    ContentSideWritePicture(bmp, out);
}

void ContentSideWriteMask(const ContentBytes& image, ContentBytes* out) {
    ContentPutBytes(out, image.data(), image.size());
}

void ContentSideMaskBmp(uint32_t width, uint32_t height, const std::function<uint32_t(uint32_t, uint32_t)>& argb,
                        ContentBytes* out) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = argb(x, y);
    ContentBytes bmp;
    ContentPictureBmp32Argb({width, height}, pixels, &bmp);
    ContentSideWriteMask(bmp, out);
}

void ContentWriteModelSide(uint32_t variant, ContentBytes* out) {
    ContentSideFile file;
    file.classFlags = 0x1000;
    file.value      = 7;
    file.records    = {{0, 0, 0, 0, 0}, {0, 0, 100, 0, 0}, {CONTENT_SIDE_END, 1, 100, 100, -10},
                       {CONTENT_SIDE_NODE, 0, 50, 50, 0}};
    file.cylinders  = {{0, 20, 120, 0}, {1, 30, 80, -10}};
    file.groups     = {ContentSideCube(3, 0.5f), ContentSideCube(0, 10), {4, {{0, 0, -1, 0}}}};
    ContentSideWrite(file, out);
    // The position is counted back from the end: 12 bytes of class flags payload, 8 of that
    // chunk's header, 16 for the last group's single plane and 4 for its plane count. The patch
    // turns that count from 1 into 9. It holds only while the class flags chunk comes last and the
    // last group has one plane.
    if (variant == 1) {
        // The last group says it has more planes than the chunk holds.
        size_t at = out->size() - 12 - 8 - 16 - 4;
        ContentPatch32(out, at, 9);
    }
}
