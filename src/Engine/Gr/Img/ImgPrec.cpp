#include "Engine/Gr/Img/ImgPrec.h"

#include <array>

#include "Base/Rtl/Assert.h"

namespace {

struct PrecSubTable {
    uint32_t    offset;
    uint32_t    sourceBits;
    uint32_t    destBits;
    const char* message;
};

// In table order; the check's messages name the rule of each sub-table.
constexpr PrecSubTable s_subTables[] = {
    {IMG_PREC_4_TO_5, 4, 5, "g_imgPrecTable[offset] == EQ_UP(5, 4, a)"},
    {IMG_PREC_4_TO_6, 4, 6, "g_imgPrecTable[offset] == EQ_UP(6, 4, a)"},
    {IMG_PREC_4_TO_8, 4, 8, "g_imgPrecTable[offset] == EQ_UP(8, 4, a)"},
    {IMG_PREC_5_TO_4, 5, 4, "g_imgPrecTable[offset] == EQ_DN(4, 5, a)"},
    {IMG_PREC_5_TO_6, 5, 6, "g_imgPrecTable[offset] == EQ_UP(6, 5, a)"},
    {IMG_PREC_5_TO_8, 5, 8, "g_imgPrecTable[offset] == EQ_UP(8, 5, a)"},
    {IMG_PREC_6_TO_4, 6, 4, "g_imgPrecTable[offset] == EQ_DN(4, 6, a)"},
    {IMG_PREC_6_TO_5, 6, 5, "g_imgPrecTable[offset] == EQ_DN(5, 6, a)"},
    {IMG_PREC_6_TO_8, 6, 8, "g_imgPrecTable[offset] == EQ_UP(8, 6, a)"},
    {IMG_PREC_8_TO_4, 8, 4, "g_imgPrecTable[offset] == EQ_DN(4, 8, a)"},
    {IMG_PREC_8_TO_5, 8, 5, "g_imgPrecTable[offset] == EQ_DN(5, 8, a)"},
    {IMG_PREC_8_TO_6, 8, 6, "g_imgPrecTable[offset] == EQ_DN(6, 8, a)"},
};

constexpr uint32_t PrecRule(const PrecSubTable& t, uint32_t a) {
    return t.destBits > t.sourceBits ? EQ_UP(t.destBits, t.sourceBits, a)
                                     : EQ_DN(t.destBits, t.sourceBits, a);
}

constexpr std::array<uint32_t, IMG_PREC_ENTRIES> PrecBuild() {
    std::array<uint32_t, IMG_PREC_ENTRIES> table{};
    for (const PrecSubTable& t : s_subTables)
        for (uint32_t a = 0; a < (1u << t.sourceBits); ++a)
            table[t.offset + a] = PrecRule(t, a);
    return table;
}

// The last sub-table must end exactly at the table's end.
static_assert(IMG_PREC_8_TO_6 + 256 == IMG_PREC_ENTRIES);

}  // namespace

// Constant-initialised, so readers during other files' start-up see it filled.
constinit const std::array<uint32_t, IMG_PREC_ENTRIES> g_imgPrecTable = PrecBuild();

void ImgPrecValidate() {
    for (const PrecSubTable& t : s_subTables)
        for (uint32_t a = 0; a < (1u << t.sourceBits); ++a)
            ASSERTMSG(g_imgPrecTable[t.offset + a] == PrecRule(t, a), t.message);
}

namespace {
// Guards the table against damage before anything reads it in earnest.
[[maybe_unused]] const bool s_precChecked = (ImgPrecValidate(), true);
}  // namespace
