/*
 * Answers which animation sequence to try when a model lacks one, from a constant table of rows
 * keyed by sequence id. A lookup goes through a hash index over the rows, built on the first
 * lookup that needs it and unchanged afterwards. Separately, one registration pass derives the
 * suffixed ids of the rows that have a variant fallback and hands these pairs to the model system.
 * That pass reads the rows directly, so it does not depend on the index.
 */
#include "Client/AgentView/AvSeq.h"

#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Crc.h"
#include "Engine/Model/MdlAnim.h"

constexpr uint32_t N = AV_SEQ_NONE;
constexpr uint32_t V = 0x9F04883F;

// Fallbacks can point back at each other: 0x3712868A leads to 0x33E46F23 and the reverse.
// Following them from row to row may therefore never end; try both fallbacks of the starting id
// instead.
const AvSeqRow g_avSeqRows[AV_SEQ_ROWS] = {
    {0x337C96C1, {0x3712868A, N}, V},          {0x34D2901F, {0x337C96C1, 0x3712868A}, V},
    {0x30213BC4, {0x3001EFF5, N}, V},          {0x3001DCFE, {0x337C96C1, 0x3712868A}, V},
    {0x33E47BF0, {N, N}, N},                   {0x3001EFF5, {0x338019B5, N}, V},
    {0x37128598, {0x3712868A, 0x33E46F23}, N}, {0x33E46E31, {0x33E46F23, N}, N},
    {0x370D234D, {0x33E48D3C, N}, N},          {0x372F7BDC, {0x33E48DF5, N}, N},
    {0x30022D0D, {0x3001CE8E, N}, N},          {0x3001CE8E, {0x3001EFF5, N}, V},
    {0x3011E7B1, {0x337C96C1, N}, V},          {0x35B1C59C, {0x33E46F23, N}, N},
    {0x365BD0E4, {0x365BEA51, 0x365BE353}, V}, {0x37136D6F, {0x371386DC, 0x365BEA51}, V},
    {0x372D0C35, {0x372D25A2, 0x365BEA51}, V}, {0x35A3BF31, {0x365BE353, 0x365BEA51}, V},
    {0x365BEA51, {0x37316AC3, 0x365BE353}, V}, {0x371386DC, {0x365BEA51, 0x365BE353}, V},
    {0x372D25A2, {0x365BEA51, 0x365BE353}, V}, {0x304ED229, {0x365BEA51, 0x365BE353}, V},
    {0x304FEF53, {0x365BEA51, 0x365BE353}, V}, {0x37316AC3, {0x365BEA51, 0x365BE353}, V},
    {0x300025FB, {0x33E46F23, N}, N},          {0x33E48D3C, {0x33E46F23, N}, N},
    {0x305EA15B, {0x30321B82, 0x3158BD67}, V}, {0x34249693, {0x35731EB7, 0x305009BE}, V},
    {0x30398267, {0x305009BE, 0x337C96C1}, V}, {0x3160244C, {0x30398267, 0x305009BE}, V},
    {0x305009BE, {0x3176ABA3, 0x337C96C1}, V}, {0x3176ABA3, {0x305009BE, 0x337C96C1}, V},
    {0x3869A0D8, {0x3712868A, N}, N},          {0x37306E37, {0x305009BE, 0x337C96C1}, V},
    {0x30500FF1, {0x37306E37, 0x337C96C1}, V}, {0x35621277, {0x35731EB7, 0x305009BE}, V},
    {0x30321B82, {0x3158BD67, 0x3712868A}, V}, {0x3158BD67, {0x30321B82, 0x3712868A}, V},
    {0x36557AF2, {0x30321B82, 0x3158BD67}, V}, {0x3719E6E0, {0x30321B82, 0x33E46F23}, V},
    {0x300F0B66, {0x3712868A, N}, N},          {0x3712868A, {0x33E46F23, N}, N},
    {0x33D7112B, {0x300F0B66, 0x3712868A}, N}, {0x33E46F23, {0x3712868A, N}, N},
    {0x370D243F, {0x33D7112B, N}, N},          {0x372F7CCE, {0x370D243F, N}, N},
    {0x338019B5, {N, N}, N},                   {0x36FF1A97, {0x304FEF10, 0x33E46F23}, V},
    {0x304FEF10, {0x36FF1A97, 0x33E46F23}, V}, {0x33E48DF5, {0x33E48D3C, 0x33E46F23}, N},
    {0x36738A6D, {0x338019B5, N}, N},          {0x31B7057B, {0x300025FB, 0x33E46F23}, N},
    {0x33BBD495, {0x300F0B66, 0x305009BE}, V}, {0x337428C9, {0x365BE353, N}, V},
    {0x3712C1C2, {0x365BE353, N}, V},          {0x372C6088, {0x365BE353, N}, V},
    {0x365BE353, {0x365BEA51, 0x337428C9}, V},
};

namespace {

// Open addressing over row indices: the next power of two above the row
// count, doubled, so probes stay short; AV_SEQ_NONE marks an empty slot.
constexpr uint32_t SLOTS = 128;
// The mask in the probes needs a power of two. With 57 rows at least 71 slots stay empty, which is
// what ends a search for an unknown id.
static_assert(SLOTS >= 2 * AV_SEQ_ROWS && (SLOTS & (SLOTS - 1)) == 0);

struct SeqTable {
    uint32_t slot[SLOTS];
    SeqTable() {
        // Zero is a valid row index, so the slots must be marked empty before the first insertion
        // probes them.
        for (uint32_t& s : slot)
            s = AV_SEQ_NONE;
        for (uint32_t r = 0; r < AV_SEQ_ROWS; ++r) {
            uint32_t i = HashKeyU32(g_avSeqRows[r].id) & (SLOTS - 1);
            while (slot[i] != AV_SEQ_NONE)
                i = (i + 1) & (SLOTS - 1);
            slot[i] = r;
        }
    }
    const AvSeqRow* Find(uint32_t id) const {
        // Probes in the same order as the insertion. Nothing is ever removed, so the first empty
        // slot proves that the id has no row.
        for (uint32_t i = HashKeyU32(id) & (SLOTS - 1);; i = (i + 1) & (SLOTS - 1)) {
            if (slot[i] == AV_SEQ_NONE)
                return nullptr;
            if (g_avSeqRows[slot[i]].id == id)
                return &g_avSeqRows[slot[i]];
        }
    }
};

const SeqTable& Table() {
    static const SeqTable s_table;
    return s_table;
}

// Maps a lowercase letter to 0..22, a digit in base 23. Some letters share a code, such as j and k
// (9) or q and v (15), and a gives 0 like no suffix. The letters of AV_SEQ_SUFFIXES all get
// distinct, nonzero codes.
uint32_t SuffixCode(char c) {
    if (!c)
        return 0;
    return uint32_t(c - 0x61) - (c > 'j') - (c > 'u') - 4 * (c == 'v') - (c == 'z') - (c > 'y');
}

// The model system keeps the pairs for the life of the program. They are
// given at the agent views' start, not by a static initialiser: any program
// linking this file would otherwise own the model system's one table.
bool s_variantsRegistered = false;

} // namespace

uint32_t AvSeqGetFallback(uint32_t id, uint32_t attempt) {
    ASSERTMSG(attempt <= SEQ_FALLBACKS, "attempt <= SEQ_FALLBACKS");
    // Ids without a row (a kind's second id, a sequence a model adds) are
    // still worth trying as themselves.
    if (!attempt)
        return id;
    const AvSeqRow* row = Table().Find(id);
    if (!row)
        return AV_SEQ_NONE;
    return row->fallback[attempt - 1];
}

// Relies on unsigned wraparound: 0x30000000 * 22 wraps to 0x20000000, so an id 0x30000000 + x
// becomes 0x30000000 + 23x + code. For example 0x3001DCFE with 'b' (code 1) gives 0x302ADAD3.
uint32_t AvSeqVariantId(uint32_t id, char suffix) {
    return id * 23 + SuffixCode(suffix) - 0x20000000u;
}

void AvSeqRegisterVariants() {
    if (s_variantsRegistered)
        return;
    // sizeof counts the terminating zero, so 8 letters make 9 suffixes and the last pass uses code
    // 0.
    constexpr uint32_t SUFFIXES = sizeof(AV_SEQ_SUFFIXES);  // the letters and the empty suffix
    ModelSequenceFallback pairs[AV_SEQ_ROWS * SUFFIXES];
    uint32_t              count = 0;
    for (const AvSeqRow& row : g_avSeqRows) {
        // Without this skip the "none" marker would be registered as a real fallback. The 37
        // remaining rows give 333 pairs, within the array's 513.
        if (row.variant == AV_SEQ_NONE)
            continue;
        for (uint32_t s = 0; s < SUFFIXES; ++s)
            pairs[count++] = {AvSeqVariantId(row.id, AV_SEQ_SUFFIXES[s]), row.variant};
    }
    ModelSetSequenceFallbacks(count, pairs);
    s_variantsRegistered = true;
}

bool AvSeqVariantsRegistered() {
    return s_variantsRegistered;
}
