// Vertex format words of the Direct3D 9 back end: the conversion from the
// graphics core's words, refused words from outside, and the vertex
// declarations that words with the back end's extension bits are set through.
#include "Engine/Gr/Dx9/Dx9Fvf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/GrFvf.h"
#include "support/Dx9Recorder.h"
#include "support/LogCapture.h"

namespace {

using Calls = std::vector<std::string>;

}  // namespace

TEST(Dx9FvfDeathTest, ConversionFromCoreWords) {
    const struct {
        uint32_t gr, dx;
    } cases[] = {
        {0x3 | 0x4 | 0x100, 0x8006 | 0x10 | 0x100},
        {0x1 | 0x100 | 0x400, 0x2 | 0x300},  // sets 0 and 2: the highest counts
        {0x1 | 0x10 | 0x20 | 0x8, 0x2 | 0x10000 | 0x20000 | 0x40},
        {0x1 | 0x40 | 0x300, 0x2 | 0x40000 | 0x200},
        {0x1 | 0x8000, 0x2 | 0x800},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IDxFvfFromGrFvf(c.gr), c.dx) << std::hex << c.gr;
        uint32_t fvf = 0;
        // Words from outside must have their sets in a run from the first.
        bool run = c.gr != (0x1 | 0x100 | 0x400) && c.gr != (0x1 | 0x8000);
        EXPECT_EQ(IDxFvfConvert(c.gr, &fvf), run);
        EXPECT_EQ(fvf, run ? c.dx : 0u);
    }
    EXPECT_DEATH(IDxFvfFromGrFvf(0x2), "currFlag");
    EXPECT_DEATH(IDxFvfFromGrFvf(0x1 | 0x40 | 0x4), "GR_FVF_NORMAL");
}

TEST(Dx9Fvf, WordsFromOutsideThatCannotBeDrawnAreRefused) {
    for (uint32_t gr : {0x2u, 0x1u | 0x40 | 0x4, 0x1u | 0x80, 0x1u | 0x400, 0x10001u}) {
        LogCapture log;
        uint32_t   fvf = 0xDEAD;
        EXPECT_FALSE(IDxFvfConvert(gr, &fvf)) << std::hex << gr;
        EXPECT_EQ(fvf, 0xDEADu);
        EXPECT_EQ(log.lines.size(), 1u);
    }
}

TEST(Dx9Fvf, ExtendedWordsGoThroughCachedDeclarations) {
    Dx9Recorder device;
    Dx9Context  context;
    context.device = &device;

    IDxFvfSet(&context, 0x112);
    const uint32_t frame = IDxFvfFromGrFvf(0x1 | 0x40 | 0x300);
    IDxFvfSet(&context, frame);
    IDxFvfSet(&context, 0x112);
    IDxFvfSet(&context, frame);  // cached: no second declaration
    const uint32_t skinned = IDxFvfFromGrFvf(0x3 | 0x4 | 0x10 | 0x8 | 0x100);
    IDxFvfSet(&context, skinned);
    EXPECT_EQ(device.Take(),
              (Calls{"SetFVF(274)",
                     // position, the packed frame's three words, two coordinate sets
                     "CreateVertexDeclaration(0:2/0.0 12:4/3.0 16:4/6.0 20:4/7.0 24:1/5.0 32:1/5.1)",
                     "SetVertexDeclaration(1)", "SetFVF(274)", "SetVertexDeclaration(1)",
                     // position, bone indices, normal, colour, tangent, one set
                     "CreateVertexDeclaration(0:2/0.0 12:4/2.0 16:2/3.0 28:4/10.0 32:2/6.0 44:1/5.0)",
                     "SetVertexDeclaration(2)"}));
    EXPECT_EQ(context.fvf, skinned);

    // A declaration the device refuses leaves the format in place.
    device.Script("CreateVertexDeclaration", {E_OUTOFMEMORY});
    IDxFvfSet(&context, IDxFvfFromGrFvf(0x1 | 0x20));
    EXPECT_EQ(device.Only({"CreateVertexDeclaration", "SetVertexDeclaration"}).size(), 1u);
    EXPECT_EQ(context.fvf, skinned);

    EXPECT_EQ(device.LiveObjects(), 2u);
    IDxFvfDestroyDecls(&context);
    EXPECT_EQ(device.LiveObjects(), 0u);
    EXPECT_EQ(context.fvfDecls, nullptr);
    // The next draw sets its format again, whatever it was.
    EXPECT_EQ(context.fvf, 0u);
}
