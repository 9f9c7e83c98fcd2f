/*
 * Turns a vertex format word into the GL attribute layout of one interleaved vertex. The component
 * table drives both the stride and the pointers, and the index lookup counts format bits instead,
 * so the table's order has to stay the bit order. Position comes first, then the table's
 * components, the packed tangent frame and the texture coordinate sets.
 */
#include "Engine/Gr/Gles3/GlFvf.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/GrFvf.h"

namespace {

struct Component {
    uint32_t bit;
    GLint    size;
    GLenum   type;
    bool     normalised;
    uint32_t bytes;
};

// In the format word's field order after the position.
const Component kComponents[] = {
    {GR_FVF_GROUP, 4, GL_UNSIGNED_BYTE, true, 4},
    {GR_FVF_NORMAL, 3, GL_FLOAT, false, 12},
    {GR_FVF_DIFFUSE, 4, GL_UNSIGNED_BYTE, true, 4},
    {GR_FVF_TANGENT, 3, GL_FLOAT, false, 12},
    {GR_FVF_BITANGENT, 3, GL_FLOAT, false, 12},
};

void Point(uint32_t location, GLint size, GLenum type, bool normalised, uint32_t stride,
           uintptr_t offset) {
    g_gl.glEnableVertexAttribArray(location);
    g_gl.glVertexAttribPointer(location, size, type, normalised ? GL_TRUE : GL_FALSE,
                               GLsizei(stride), reinterpret_cast<const void*>(offset));
}

}  // namespace

uint32_t IGlFvfGetStride(uint32_t fvf) {
    // The position takes 12 bytes; a normal, a diffuse colour and one coordinate set then give 12
    // + 12 + 4 + 8 = 36.
    uint32_t stride = 12;
    for (const Component& c : kComponents) {
        if (fvf & c.bit)
            stride += c.bytes;
    }
    if (fvf & GR_FVF_TANGENT_FRAME)
        stride += 12;
    return stride + 8 * GR_FVF_TEXCOORD_COUNT(fvf);
}

void IGlFvfSetAttribPointers(uint32_t fvf, uintptr_t offset, uint32_t* enabled) {
    ASSERTMSG(!(fvf & GR_FVF_TANGENT_FRAME) ||
                  !(fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)),
              "!(fvf & GR_FVF_TANGENT_FRAME) || !(fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | "
              "GR_FVF_BITANGENT))");
    uint32_t stride   = IGlFvfGetStride(fvf);
    uint32_t location = 0;
    Point(location++, 3, GL_FLOAT, false, stride, offset);
    offset += 12;
    for (const Component& c : kComponents) {
        if (!(fvf & c.bit))
            continue;
        Point(location++, c.size, c.type, c.normalised, stride, offset);
        offset += c.bytes;
    }
    if (fvf & GR_FVF_TANGENT_FRAME) {
        // Three words of four normalised bytes: three locations, but only 12 bytes.
        for (uint32_t word = 0; word < 3; ++word)
            Point(location++, 4, GL_UNSIGNED_BYTE, true, stride, offset + 4 * word);
        offset += 12;
    }
    for (uint32_t set = 0; set < GR_FVF_TEXCOORD_COUNT(fvf); ++set) {
        Point(location++, 2, GL_FLOAT, false, stride, offset);
        offset += 8;
    }
    // Going from five enabled attributes to three disables locations 3 and 4.
    for (uint32_t past = location; past < *enabled; ++past)
        g_gl.glDisableVertexAttribArray(past);
    *enabled = location;
}

uint32_t IGlFvfGetAttribIndex(uint32_t fvf, uint32_t bit) {
    uint32_t index = uint32_t(__builtin_popcount(fvf & (bit - 1)));
    // The count saw the frame's bit once although it fills three locations, so components above it
    // move up by two.
    if (bit > GR_FVF_TANGENT_FRAME && (fvf & GR_FVF_TANGENT_FRAME))
        index += 2;
    return index;
}
