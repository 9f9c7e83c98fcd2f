// Vertex formats as GL attributes: locations, sizes, types and offsets of the
// calls made for a format, written down at the function table; the location
// of a component agrees with the pointers; a smaller format disables what a
// larger one left enabled on the same vertex array object.
#include "Engine/Gr/Gles3/GlFvf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/GrFvf.h"
#include "support/GlCalls.h"

namespace {

struct Attrib {
    uint32_t location, size, type, normalised, offset;
};

std::string Pointer(const Attrib& a, uint32_t stride, uint32_t base) {
    return "glVertexAttribPointer " + std::to_string(a.location) + " " + std::to_string(a.size) +
           " " + std::to_string(a.type) + " " + std::to_string(a.normalised) + " " +
           std::to_string(stride) + " " + std::to_string(base + a.offset);
}

constexpr uint32_t F = GL_FLOAT, B = GL_UNSIGNED_BYTE;

struct FormatCase {
    uint32_t            fvf;
    uint32_t            stride;
    std::vector<Attrib> attribs;
};

}  // namespace

TEST(GlFvf, AttributesOfFormats) {
    const FormatCase cases[] = {
        // position, tangent frame (three words), two texture sets
        {0x341, 40, {{0, 3, F, 0, 0}, {1, 4, B, 1, 12}, {2, 4, B, 1, 16}, {3, 4, B, 1, 20},
                     {4, 2, F, 0, 24}, {5, 2, F, 0, 32}}},
        // position, group, normal, diffuse, one set
        {0x10F, 40, {{0, 3, F, 0, 0}, {1, 4, B, 1, 12}, {2, 3, F, 0, 16}, {3, 4, B, 1, 28},
                     {4, 2, F, 0, 32}}},
        // position, normal, diffuse, tangent, bitangent
        {0x3D, 52, {{0, 3, F, 0, 0}, {1, 3, F, 0, 12}, {2, 4, B, 1, 24}, {3, 3, F, 0, 28},
                    {4, 3, F, 0, 40}}},
    };
    for (const FormatCase& c : cases) {
        GlCalls  calls;
        uint32_t enabled = 0;
        IGlFvfSetAttribPointers(c.fvf, 256, &enabled);
        EXPECT_EQ(IGlFvfGetStride(c.fvf), c.stride) << std::hex << c.fvf;
        EXPECT_EQ(enabled, c.attribs.size()) << std::hex << c.fvf;
        std::vector<std::string> pointers = calls.Named("glVertexAttribPointer");
        ASSERT_EQ(pointers.size(), c.attribs.size()) << std::hex << c.fvf;
        for (size_t i = 0; i < c.attribs.size(); ++i)
            EXPECT_EQ(pointers[i], Pointer(c.attribs[i], c.stride, 256)) << std::hex << c.fvf;
        EXPECT_TRUE(calls.Named("glDisableVertexAttribArray").empty());
    }
}

TEST(GlFvf, LocationsAgreeWithPointers) {
    EXPECT_EQ(IGlFvfGetAttribIndex(0x341, 0x200), 5u);
    EXPECT_EQ(IGlFvfGetAttribIndex(0x341, GR_FVF_TANGENT_FRAME), 1u);
    EXPECT_EQ(IGlFvfGetAttribIndex(0x10F, GR_FVF_DIFFUSE), 3u);
    EXPECT_EQ(IGlFvfGetAttribIndex(0x3D, GR_FVF_BITANGENT), 4u);
    EXPECT_EQ(IGlFvfGetAttribIndex(0x3D, GR_FVF_POSITION), 0u);
}

TEST(GlFvf, SmallerFormatDisablesTheRest) {
    GlCalls  calls;
    uint32_t enabled = 0;
    IGlFvfSetAttribPointers(0x341, 0, &enabled);  // six attributes
    calls.Clear();
    IGlFvfSetAttribPointers(GR_FVF_POSITION | GR_FVF_DIFFUSE, 0, &enabled);
    EXPECT_EQ(enabled, 2u);
    EXPECT_EQ(calls.Named("glDisableVertexAttribArray"),
              (std::vector<std::string>{"glDisableVertexAttribArray 2",
                                        "glDisableVertexAttribArray 3",
                                        "glDisableVertexAttribArray 4",
                                        "glDisableVertexAttribArray 5"}));
    // Growing again disables nothing.
    calls.Clear();
    IGlFvfSetAttribPointers(0x10F, 0, &enabled);
    EXPECT_EQ(enabled, 5u);
    EXPECT_TRUE(calls.Named("glDisableVertexAttribArray").empty());
}

TEST(GlFvfDeathTest, TangentFrameWithNormalIsFatal) {
    uint32_t enabled = 0;
    EXPECT_DEATH(IGlFvfSetAttribPointers(GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_NORMAL,
                                         0, &enabled),
                 "GR_FVF_TANGENT_FRAME");
}
