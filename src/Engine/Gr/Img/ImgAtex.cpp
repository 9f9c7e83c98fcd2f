/*
 * Packs levels of DXT blocks by replacing blocks that share one value with run-length bit codes,
 * and unpacks them again. Both directions go through a level in the same steps: clear two bit
 * masks, mark terrain borders if the level has them, run the chunks in CHUNK_ORDER, then copy the
 * parts of the blocks that the masks leave open. The masks are the shared state: a marked part
 * gets its value from a chunk or a mirror and so is absent from the stored bytes. The decoder
 * mirrors terrain borders last, when their source blocks are filled. The reader and the writer
 * must agree bit for bit on codes, order and marking, since nothing in the stream separates one
 * chunk from the next.
 */
#include "Engine/Gr/Img/ImgAtex.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"

namespace {

// ---- Formats and block layout ------------------------------------------------------

bool IsAtexFormat(EGrFormat format) {
    // Relies on the DXT formats being consecutive in the enum, from DXT1 to DXTN.
    return format >= GR_FORMAT_DXT1 && format <= GR_FORMAT_DXTN;
}

// The four characters read as a little-endian word: 0x44 'D', 0x58 'X', 0x54 'T', then the last
// one in the top byte, so DXT1 gives 0x31545844. The format must be one that IsAtexFormat accepts,
// as it indexes the string unchecked.
uint32_t FormatCode(EGrFormat format) {
    // "DXT1" .. "DXTN": the last character differs.
    static const char last[] = "12345ALN";
    // The order of the characters must follow the order of the enum; a format inserted between
    // DXT1 and DXTN shifts the codes after it.
    return 0x00545844u | uint32_t(uint8_t(last[format - GR_FORMAT_DXT1])) << 24;
}

// Searches by building each code in turn, so the two directions cannot drift apart. GR_FORMATS
// stands for an unknown code.
EGrFormat FormatFromCode(uint32_t code) {
    for (uint32_t f = GR_FORMAT_DXT1; f <= GR_FORMAT_DXTN; ++f)
        if (FormatCode(EGrFormat(f)) == code)
            return EGrFormat(f);
    return GR_FORMATS;
}

// How one block divides: 8 bytes for each part it has, the alpha part ahead of the colour block.
struct BlockLayout {
    uint32_t bytes;        // 8 or 16
    bool     hasAlpha;     // its first 8 bytes are an alpha part
    bool     hasColor;     // it ends with an 8-byte colour block
    uint32_t colorOffset;  // of the colour block
};

// The default covers the formats with both parts, DXT2 to DXT5, DXTL and DXTN. It would also take
// a format that is not DXT, so callers check the format first.
BlockLayout LayoutOf(EGrFormat format) {
    switch (format) {
        case GR_FORMAT_DXT1: return {8, false, true, 0};
        case GR_FORMAT_DXTA: return {8, true, false, 0};
        default:             return {16, true, true, 8};
    }
}

// The levels of a full chain: until both sides shifted by n are zero.
uint32_t AtexChainLength(Coord2u dims) {
    // 256 x 64 gives 9: 256 >> 8 is still 1 and 256 >> 9 is 0. The bound of 32 keeps the shift
    // inside the width of the type.
    uint32_t n = 0;
    while (n < 32 && ((dims.x >> n) | (dims.y >> n)))
        ++n;
    return n;
}

// Sides round up to whole blocks, so a 5 x 4 level takes 2 x 1 blocks and a 1 x 1 level still
// takes one.
uint32_t BlockCount(Coord2u levelDims) {
    return ((levelDims.x + 3) / 4) * ((levelDims.y + 3) / 4);
}

// Border mirroring has 64 x 64 blocks of 16 bytes with 4-bit alpha built into it, hence the exact
// size and the two formats.
bool IsTerrainLevel(EGrFormat format, Coord2u levelDims) {
    return (format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3) && levelDims.x == 256 &&
           levelDims.y == 256;
}

// ---- Masks ------------------------------------------------------------------------------

struct Masks {
    // One bit per block, block i at bit i & 31 of word i >> 5. A set bit means that this part of
    // the block is already accounted for. Alpha and colour are tracked apart because a chunk may
    // cover one and leave the other.
    std::vector<uint32_t> alpha, color;
    void Clear(uint32_t blocks) {
        // Rounds up, so 33 blocks take two words. Bits past the last block stay clear, which
        // CountUnmarked depends on and which makes them look unmarked to the scanning functions.
        uint32_t words = (blocks + 31) / 32;
        alpha.assign(words, 0);
        color.assign(words, 0);
    }
};

bool Marked(const std::vector<uint32_t>& mask, uint32_t i) {
    return mask[i >> 5] >> (i & 31) & 1;
}
void Mark(std::vector<uint32_t>& mask, uint32_t i) {
    mask[i >> 5] |= 1u << (i & 31);
}

// The pattern has 32 bits and repeats, so block rows or columns 5 and 37 share one bit.
bool IsBorder(uint32_t v) {
    return TERRAIN_BORDERS >> (v & 31) & 1;
}

// Marks both parts, so that no chunk covers a border block and no stored bytes are spent on it.
// The masks must have been cleared for 4096 blocks.
void MarkTerrainBorders(Masks* masks) {
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            if (IsBorder(x) || IsBorder(y)) {
                Mark(masks->alpha, y * 64 + x);
                Mark(masks->color, y * 64 + x);
            }
}

// ---- Mirroring of terrain borders ----------------------------------------------------------

uint16_t ReverseNibbles(uint16_t row) {
    // Mirrors one row of four 4-bit alphas left to right: 0x1234 becomes 0x4321.
    return uint16_t((row & 0xF) << 12 | (row & 0xF0) << 4 | (row & 0xF00) >> 4 | (row >> 12));
}
uint8_t ReverseCrumbs(uint8_t b) {
    // Mirrors one row of four 2-bit colour indices: 0xE4, which is 3 2 1 0 from the top, becomes
    // 0x1B, which is 0 1 2 3.
    return uint8_t((b & 0x3) << 6 | (b & 0xC) << 2 | (b & 0x30) >> 2 | (b >> 6));
}

// Builds each border block from its mirror image inside the same group of four blocks. The source
// must not be a border itself, or it would hold no decoded data; so TERRAIN_BORDERS must not have
// bits v and v ^ 3 both set.
void AtexRestoreTerrainBorders(uint8_t* blocks) {
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            bool column = IsBorder(x), row = IsBorder(y);
            if (!column && !row)
                continue;
            // XOR with 3 reflects within a group of four: 0 and 3 change places, as do 1 and 2. A
            // block on both a border row and a border column takes the diagonal source and is
            // flipped both ways.
            uint32_t sx = column ? x ^ 3 : x, sy = row ? y ^ 3 : y;
            uint8_t  b[16];
            std::memcpy(b, blocks + (sy * 64 + sx) * 16, 16);
            if (column) {
                // Left-right flip: the alpha rows are the 16-bit words in bytes 0 to 7 and the
                // index rows are bytes 12 to 15. The endpoints in bytes 8 to 11 hold no positions
                // and stay as they are.
                for (uint32_t r = 0; r < 4; ++r)
                    StoreLe16(b + 2 * r, ReverseNibbles(LoadLe16(b + 2 * r)));
                for (uint32_t r = 0; r < 4; ++r)
                    b[12 + r] = ReverseCrumbs(b[12 + r]);
            }
            // Top-bottom flip: whole rows change places, alpha rows as byte pairs and index rows
            // as single bytes.
            if (row) {
                uint8_t a[8];
                std::memcpy(a, b, 8);
                for (uint32_t r = 0; r < 4; ++r)
                    std::memcpy(b + 2 * r, a + 2 * (3 - r), 2);
                std::swap(b[12], b[15]);
                std::swap(b[13], b[14]);
            }
            std::memcpy(blocks + (y * 64 + x) * 16, b, 16);
        }
}

// ---- Bit streams --------------------------------------------------------------------------

// Words of the level data, most significant bit first; zero past the level's end.
class BitReader {
public:
    BitReader(const uint8_t* data, uint64_t bytes) : m_data(data), m_bytes(bytes) { Load(0); }
    // Looks at the next n bits without consuming them. n must be 1 to 32: a shift by 64 is
    // undefined, so an empty header has to be skipped by the caller.
    uint32_t Peek(uint32_t n) {
        // The window is reloaded here and not in Read, so m_pos may move on to a new word before
        // that word is needed.
        if ((m_pos >> 5) != m_word)
            Load(m_pos >> 5);
        return uint32_t((m_window << (m_pos & 31)) >> (64 - n));
    }
    uint32_t Read(uint32_t n) {
        uint32_t v = Peek(n);
        m_pos += n;
        return v;
    }
    // Whole words touched by the bits consumed so far; peeked bits do not count. This matches the
    // padding of BitWriter::Flush, so the stored parts begin at this word.
    uint64_t WordsUsed() const { return (m_pos + 31) / 32; }

private:
    // The word at m_pos and the one after it, so that a code may straddle them.
    void Load(uint64_t w) {
        m_word   = w;
        m_window = uint64_t(Word(w)) << 32 | Word(w + 1);
    }
    uint32_t Word(uint64_t w) const {
        // The offset is 64-bit, and a word that straddles the end keeps the bytes it has and gets
        // zeros for the rest.
        uint64_t at = w * 4;
        if (at + 4 <= m_bytes)
            return LoadLe32(m_data + at);
        uint8_t b[4] = {};
        for (uint64_t k = 0; k < 4; ++k)
            if (at + k < m_bytes)
                b[k] = m_data[at + k];
        return LoadLe32(b);
    }
    const uint8_t* m_data;
    uint64_t       m_bytes;
    uint64_t       m_pos    = 0;
    uint64_t       m_word   = 0;
    uint64_t       m_window = 0;
};

// Counterpart of BitReader: gathers bits from the top down and appends whole little-endian words
// to the array. Nothing else may be appended between the first Write and Flush, or it would land
// inside the bit stream.
class BitWriter {
public:
    explicit BitWriter(TArray<uint8_t>* out) : m_out(out) {}
    void Write(uint32_t n, uint32_t value) {
        ASSERTMSG(n < 32, "bitCount < 8 * sizeof(value)");
        ASSERTMSG(!(value & ~((1u << n) - 1)), "!(value & ~((1 << bitCount) - 1))");
        // Bits already written out stay in the upper part of the accumulator; the cast to 32 bits
        // in PutWord's argument drops them.
        m_acc = m_acc << n | value;
        m_count += n;
        // Fewer than 32 bits are pending before a call and n is at most 31, so one word at most
        // becomes full. With 30 bits pending, writing 3 emits a word and leaves 1.
        if (m_count >= 32) {
            m_count -= 32;
            PutWord(uint32_t(m_acc >> m_count));
        }
    }
    // Pads the last partial word with zero bits at its low end. With no bits pending it adds
    // nothing, so a level without chunks has its stored parts right after its header.
    void Flush() {
        if (m_count)
            PutWord(uint32_t(m_acc << (32 - m_count)));
        m_count = 0;
    }

private:
    void PutWord(uint32_t word) {
        uint8_t b[4];
        StoreLe32(b, word);
        m_out->Add(b, 4);
    }
    TArray<uint8_t>* m_out;
    uint64_t         m_acc   = 0;
    uint32_t         m_count = 0;
};

// ---- Run and kind codes -----------------------------------------------------------------------

constexpr uint32_t MAX_RUN = 18;

// The cost side of WriteRun; the two must change together, or EncodeChunk misjudges whether a
// chunk pays.
uint32_t RunCodeBits(uint32_t run) {
    return run == 1 ? 1 : run == MAX_RUN ? 2 : 6;
}

// Codes are "1" for a run of 1, "01" for 18, and "00" with four more bits for 2 to 17. A run of 2
// is written as 15 (001111) and a run of 17 as 0 (000000), so the first two bits decide the length
// of the code.
void WriteRun(BitWriter* w, uint32_t run) {
    if (run == 1)
        w->Write(1, 1);
    else if (run == MAX_RUN)
        w->Write(2, 1);
    else
        w->Write(6, 17 - run);
}

// Peeks at the longest code and then consumes the bits that belong to the one found. The result is
// 1 to 18, so a chunk advances with each run; zeros past the level's end read as runs of 17 stored
// blocks, and decoding of a short level still finishes.
uint32_t ReadRun(BitReader* r) {
    uint32_t code = r->Peek(6);
    if (code & 0x20) {
        r->Read(1);
        return 1;
    }
    if (code & 0x10) {
        r->Read(2);
        return MAX_RUN;
    }
    r->Read(6);
    return 17 - code;
}

// Three-kind chunks: "0" stored, "10" zero, "11" common; two-kind: "0", "1".
uint32_t KindCodeBits(uint32_t kind, bool threeKinds) {
    return kind && threeKinds ? 2 : 1;
}

void WriteKind(BitWriter* w, uint32_t kind, bool threeKinds) {
    if (!threeKinds || !kind)
        w->Write(1, kind);
    else
        w->Write(2, kind == 1 ? 2 : 3);
}

uint32_t ReadKind(BitReader* r, bool threeKinds) {
    if (!r->Read(1))
        return 0;
    if (!threeKinds)
        return 1;
    return r->Read(1) ? 2 : 1;
}

// ---- Chunks -------------------------------------------------------------------------------------

struct Level {
    // The caller's buffer, which must hold count blocks of layout.bytes each. The decoder writes
    // into it; the writer reads from it.
    uint8_t*    blocks;
    uint32_t    count;
    BlockLayout layout;
    EGrFormat   format;
    uint8_t*    Alpha(uint32_t i) const { return blocks + i * layout.bytes; }
    uint8_t*    Color(uint32_t i) const { return blocks + i * layout.bytes + layout.colorOffset; }
};

// What sets one chunk type apart, read by both the encoder and the decoder. consultsAlpha picks
// the mask that decides which blocks the runs count and also the part of the block that a fill
// overwrites.
struct ChunkRule {
    uint32_t flag;
    bool     threeKinds;
    uint32_t headerBits;
    bool     consultsAlpha;  // else the colour mask
    bool     marksAlpha, marksColor;
};

constexpr ChunkRule RULE_TRANSPARENT = {ATEX_CHUNK_TRANSPARENT, false, 0, false, true, true};
constexpr ChunkRule RULE_ALPHA4      = {ATEX_CHUNK_ALPHA4, true, 4, true, true, false};
constexpr ChunkRule RULE_ALPHA8      = {ATEX_CHUNK_ALPHA8, true, 8, true, true, false};
constexpr ChunkRule RULE_COLOR       = {ATEX_CHUNK_COLOR, false, 24, false, false, true};

// DXTN matches no alpha chunk, so its alpha parts are stored whole. The decoder applies the same
// test, and a flag that does not suit the format consumes no bits.
bool ChunkApplies(const ChunkRule& rule, EGrFormat format) {
    switch (rule.flag) {
        case ATEX_CHUNK_TRANSPARENT: return format == GR_FORMAT_DXT1;
        case ATEX_CHUNK_ALPHA4:      return format == GR_FORMAT_DXT2 || format == GR_FORMAT_DXT3;
        case ATEX_CHUNK_ALPHA8:
            return format == GR_FORMAT_DXT4 || format == GR_FORMAT_DXT5 || format == GR_FORMAT_DXTA ||
                   format == GR_FORMAT_DXTL;
        default: return LayoutOf(format).hasColor;
    }
}

// What a covered block of a chunk becomes.
struct ChunkFill {
    uint8_t zero[8];    // kind 1 of three-kind chunks
    uint8_t common[8];  // kind 2, or the one kind of two-kind chunks
};

ChunkFill MakeFill(const ChunkRule& rule, uint32_t header, EGrFormat format) {
    ChunkFill fill = {};
    switch (rule.flag) {
        case ATEX_CHUNK_TRANSPARENT:
            // First endpoint not above the second selects the three-colour mode of DXT1, in which
            // index 3 is transparent; all sixteen indices are set to 3.
            StoreLe16(fill.common, 0xFFFE);
            StoreLe16(fill.common + 2, 0xFFFF);
            StoreLe32(fill.common + 4, 0xFFFFFFFF);
            break;
        // Repeats the 4-bit alpha in both halves of the byte: header 0xA fills the block with
        // 0xAA.
        case ATEX_CHUNK_ALPHA4: std::memset(fill.common, int(header * 0x11), 8); break;
        case ATEX_CHUNK_ALPHA8: DxtSolidAlphaBlock(fill.common, header); break;
        default: DxtSolidColorBlock(fill.common, 0xFF000000 | header, format == GR_FORMAT_DXT1);
    }
    // The zero part stays all zero bytes, which gives alpha 0 in both alpha encodings: 4-bit
    // values of 0, or two zero endpoints with index 0.
    return fill;
}

void FillBlock(const Level& level, const ChunkRule& rule, const ChunkFill& fill, uint32_t i,
               uint32_t kind, Masks* masks) {
    // Kind 1 means the zero part just for three-kind chunks; in a two-kind chunk it selects the
    // common part. Kind 0 must not get here.
    const uint8_t* part = rule.threeKinds && kind == 1 ? fill.zero : fill.common;
    std::memcpy(rule.consultsAlpha ? level.Alpha(i) : level.Color(i), part, 8);
    if (rule.marksAlpha)
        Mark(masks->alpha, i);
    if (rule.marksColor)
        Mark(masks->color, i);
}

// Counts set bits by adding neighbours in pairs, then in fours, then in bytes; the multiplication
// sums the four bytes into the top one.
uint32_t BitCount(uint32_t v) {
    v = v - ((v >> 1) & 0x55555555);
    v = (v & 0x33333333) + ((v >> 2) & 0x33333333);
    return (((v + (v >> 4)) & 0x0F0F0F0F) * 0x01010101) >> 24;
}

// The first block at or after i that the mask leaves unmarked; count when none.
uint32_t NextUnmarked(const std::vector<uint32_t>& mask, uint32_t i, uint32_t count) {
    while (i < count) {
        // Inverting before the shift matters: the shift then brings in zeros at the top, so blocks
        // of the next word are not taken for unmarked ones. The test for zero is needed because
        // counting the trailing zeros of 0 is undefined.
        uint32_t free = ~mask[i >> 5] >> (i & 31);
        if (free)
            return std::min(i + uint32_t(__builtin_ctz(free)), count);
        i = (i | 31) + 1;
    }
    return count;
}

// The block after `run` unmarked blocks from i on, a word of the mask at a
// time; count or more when the level ends first.
uint32_t SkipUnmarked(const std::vector<uint32_t>& mask, uint32_t i, uint32_t run, uint32_t count) {
    while (run && i < count) {
        uint32_t free  = ~mask[i >> 5] >> (i & 31);
        uint32_t avail = BitCount(free);
        if (avail < run) {
            run -= avail;
            i = (i | 31) + 1;
            continue;
        }
        // Drops the lowest set bits until the wanted one is lowest. With i = 0, run = 3 and free =
        // 11010 in binary, two drops leave 10000, so the third unmarked block is 4 and the result
        // is 5.
        for (uint32_t k = 1; k < run; ++k)
            free &= free - 1;
        return i + uint32_t(__builtin_ctz(free)) + 1;
    }
    return i;
}

// Replays one chunk: header first, then pairs of run and kind until no unmarked block is left.
// Runs count just the blocks that the consulted mask leaves open, so the masks must be in the
// state the encoder had at this chunk.
void DecodeChunk(const Level& level, const ChunkRule& rule, BitReader* r, Masks* masks) {
    uint32_t  header = rule.headerBits ? r->Read(rule.headerBits) : 0;
    ChunkFill fill   = MakeFill(rule, header, level.format);
    const std::vector<uint32_t>& mask = rule.consultsAlpha ? masks->alpha : masks->color;
    uint32_t i = 0;
    for (;;) {
        // Looks for an open block before reading a run, so that no bits are taken once the level
        // is complete. The stream has no end mark.
        i = NextUnmarked(mask, i, level.count);
        if (i >= level.count)
            return;
        uint32_t run  = ReadRun(r);
        uint32_t kind = ReadKind(r, rule.threeKinds);
        if (!kind) {
            // Stored blocks are left unmarked, so a later chunk may still cover them and
            // TakeStored fills what remains.
            i = SkipUnmarked(mask, i, run, level.count);
            continue;
        }
        // A run longer than the blocks left ends the chunk at the last block.
        for (uint32_t n = 0; n < run; ++n, ++i) {
            // Steps over blocks that an earlier chunk or the terrain border has marked; they do
            // not use up the run.
            if (i < level.count && Marked(mask, i))
                i = NextUnmarked(mask, i, level.count);
            if (i >= level.count)
                return;
            FillBlock(level, rule, fill, i, kind, masks);
        }
    }
}

// ---- Uniform values ------------------------------------------------------------------------

uint32_t Alpha4Uniform(const uint8_t* a, bool* uniform) {
    *uniform = (a[0] >> 4) == (a[0] & 0xF);
    // A byte holds two pixels, so equal halves in the first byte and equal bytes after it mean
    // sixteen equal alphas. The returned value is meaningful only when uniform comes out true.
    for (uint32_t k = 1; k < 8 && *uniform; ++k)
        *uniform = a[k] == a[0];
    return a[0] & 0xF;
}

// Sixteen 2-bit indices that are all equal: 0, 1, 2 or 3 repeated through the word.
bool IsUniformIndexWord(uint32_t word) {
    return word == 0 || word == 0x55555555 || word == 0xAAAAAAAA || word == 0xFFFFFFFF;
}

// The header of the colour chunk: the colour of the solid block that stands
// for C, repeated until the solid block reproduces it.
uint32_t StableSolidColor(ColorArgb c, bool allowThreeColor) {
    // Going through the endpoints can shift a colour, so the result is fed back until it repeats.
    // The bound ends the search if the colours never settle; the last one is then used.
    for (uint32_t tries = 0; tries < 16; ++tries) {
        uint8_t block[8];
        DxtSolidColorBlock(block, c, allowThreeColor);
        ColorArgb next = AtexUniformColor(block);
        if (next == c)
            break;
        c = next;
    }
    return c & 0xFFFFFF;
}

// ---- Chunk encoders ------------------------------------------------------------------------

// Picks the kind of each block that the chunk may cover (0xFF for blocks
// already marked) and its header value.
uint32_t ClassifyBlocks(const Level& level, const ChunkRule& rule, const Masks& masks,
                        std::vector<uint8_t>* kinds) {
    const std::vector<uint32_t>& mask = rule.consultsAlpha ? masks.alpha : masks.color;
    kinds->assign(level.count, 0xFF);
    switch (rule.flag) {
        case ATEX_CHUNK_TRANSPARENT:
            for (uint32_t i = 0; i < level.count; ++i)
                if (!Marked(mask, i)) {
                    // Transparent when all indices are 3 and the endpoints select three-colour
                    // mode. The endpoint values themselves are not kept, since no pixel shows
                    // them.
                    const uint8_t* c = level.Color(i);
                    (*kinds)[i] = LoadLe32(c + 4) == 0xFFFFFFFF && LoadLe16(c + 2) >= LoadLe16(c);
                }
            return 0;
        case ATEX_CHUNK_ALPHA4:
        case ATEX_CHUNK_ALPHA8: {
            bool     four = rule.flag == ATEX_CHUNK_ALPHA4;
            uint32_t counts[256] = {}, best = 0, bestCount = 0;
            // -1 marks a block whose alpha is not uniform, which keeps it apart from a uniform
            // alpha of 0.
            std::vector<int32_t> values(level.count, -1);
            for (uint32_t i = 0; i < level.count; ++i) {
                if (Marked(mask, i))
                    continue;
                const uint8_t* a       = level.Alpha(i);
                bool           uniform = false;
                uint32_t       v       = 0;
                if (four)
                    v = Alpha4Uniform(a, &uniform);
                else if ((uniform = AtexIsUniformAlphaIndices(a)))
                    v = AtexUniformAlpha8(a);
                if (!uniform)
                    continue;
                values[i] = int32_t(v);
                // Zero has a kind of its own and so does not compete for the header value. On a
                // tie the value that reached the count first stays: for 5, 9, 9, 5 the 9 wins, as
                // the last 5 only draws level.
                if (v && ++counts[v] > bestCount) {
                    best      = v;
                    bestCount = counts[v];
                }
            }
            ASSERTMSG(!four || best <= 0x0f, "bestAlpha <= 0x0f");
            // Uniform zero becomes kind 1, the most frequent other value kind 2, and everything
            // else is stored.
            for (uint32_t i = 0; i < level.count; ++i)
                if (!Marked(mask, i))
                    (*kinds)[i] = values[i] == 0 ? 1 : values[i] >= 0 && uint32_t(values[i]) == best ? 2 : 0;
            return best;
        }
        default: {
            std::vector<ColorArgb> values(level.count, 0);
            std::vector<uint8_t>   qualifies(level.count, 0);
            std::vector<ColorArgb> candidates;
            for (uint32_t i = 0; i < level.count; ++i) {
                const uint8_t* c = level.Color(i);
                if (Marked(mask, i) || !IsUniformIndexWord(LoadLe32(c + 4)))
                    continue;
                qualifies[i] = 1;
                values[i]    = AtexUniformColor(c);
                // A top byte of zero marks a transparent result from AtexUniformColor, which must
                // not become the common colour.
                if (values[i] >> 24)
                    candidates.push_back(values[i]);
            }
            // The longest stretch of equal colours, the smallest on ties.
            std::sort(candidates.begin(), candidates.end(), [](ColorArgb a, ColorArgb b) {
                return (a & 0xFFFFFF) < (b & 0xFFFFFF);
            });
            ColorArgb common = 0;
            size_t    bestRun = 0;
            for (size_t at = 0; at < candidates.size();) {
                size_t end = at;
                while (end < candidates.size() && candidates[end] == candidates[at])
                    ++end;
                if (end - at > bestRun) {
                    bestRun = end - at;
                    common  = candidates[at];
                }
                at = end;
            }
            for (uint32_t i = 0; i < level.count; ++i)
                if (!Marked(mask, i))
                    (*kinds)[i] = qualifies[i] && values[i] == common;
            return StableSolidColor(common, level.format == GR_FORMAT_DXT1);
        }
    }
}

struct Run {
    uint32_t length, kind;
};

// Classifies the open blocks, joins them into runs, and writes the chunk if it takes fewer bits
// than it saves; otherwise flags, masks and output stay untouched. The kinds and runs vectors are
// scratch space that the caller keeps between calls.
void EncodeChunk(const Level& level, const ChunkRule& rule, BitWriter* w, Masks* masks,
                 uint32_t* flags, std::vector<uint8_t>* kinds, std::vector<Run>* runs) {
    uint32_t header = ClassifyBlocks(level, rule, *masks, kinds);
    runs->clear();
    uint64_t cost = rule.headerBits, covered = 0;
    for (uint32_t i = 0; i < level.count; ++i) {
        uint32_t kind = (*kinds)[i];
        // Already marked blocks do not break a run: the decoder steps over them too, so open
        // blocks on either side may share one.
        if (kind == 0xFF)
            continue;
        covered += kind != 0;
        if (!runs->empty() && runs->back().kind == kind && runs->back().length < MAX_RUN)
            ++runs->back().length;
        else
            runs->push_back({1, kind});
    }
    for (const Run& run : *runs)
        cost += RunCodeBits(run.length) + KindCodeBits(run.kind, rule.threeKinds);
    // Each covered block saves an 8-byte part. One covered colour block followed by 36 stored ones
    // costs 24 for the header, 1 + 1 for the run of 1 and twice 2 + 1 for the runs of 18: 32 bits
    // against 64 saved, so the chunk is written. With nothing covered the chunk is dropped.
    if (cost >= 64 * covered)
        return;
    *flags |= rule.flag;
    if (rule.headerBits)
        w->Write(rule.headerBits, header);
    for (const Run& run : *runs) {
        WriteRun(w, run.length);
        WriteKind(w, run.kind, rule.threeKinds);
    }
    // Marking comes after classification, so later chunks and the stored parts leave these blocks
    // out. It must mark the same bits as FillBlock does in the decoder.
    for (uint32_t i = 0; i < level.count; ++i)
        if ((*kinds)[i] != 0xFF && (*kinds)[i]) {
            if (rule.marksAlpha)
                Mark(masks->alpha, i);
            if (rule.marksColor)
                Mark(masks->color, i);
        }
}

// Part of the file format: chunks follow each other in the bit stream in this order, and each sees
// the masks left by those before it. Reordering would make existing data unreadable.
const ChunkRule* const CHUNK_ORDER[] = {&RULE_TRANSPARENT, &RULE_ALPHA4, &RULE_ALPHA8, &RULE_COLOR};

// ---- Stored parts --------------------------------------------------------------------------

// Reads the level's stored bytes; past the level's end it gives zeros.
class StoredReader {
public:
    StoredReader(const uint8_t* data, uint64_t bytes, uint64_t at)
        : m_data(data), m_bytes(bytes), m_at(at) {}
    // Must be asked before Skip, which hands out a pointer without checking.
    bool           Has(uint64_t n) const { return m_at + n <= m_bytes; }
    const uint8_t* Skip(uint64_t n) {
        const uint8_t* p = m_data + m_at;
        m_at += n;
        return p;
    }
    void Take(uint8_t* dest, uint32_t n) {
        if (m_at + n <= m_bytes) {
            std::memcpy(dest, m_data + m_at, n);
        } else {
            // The position may already lie past the end, where the plain subtraction would wrap
            // round; nothing is copied then and the whole part becomes zero.
            uint64_t have = m_at < m_bytes ? m_bytes - m_at : 0;
            if (have)
                std::memcpy(dest, m_data + m_at, size_t(have));
            std::memset(dest + have, 0, size_t(n - have));
        }
        m_at += n;
    }

private:
    const uint8_t* m_data;
    uint64_t       m_bytes;
    uint64_t       m_at;
};

// Correct only while no bit past count is set in the mask.
uint32_t CountUnmarked(const std::vector<uint32_t>& mask, uint32_t count) {
    uint32_t marked = 0;
    for (uint32_t m : mask)
        marked += BitCount(m);
    return count - marked;
}

// The stored parts of the blocks not in the masks: the alpha parts, then the
// endpoint words, then the index words, each in block order. One pass over the
// blocks reads the three streams side by side; runs of 32 unmarked blocks
// inside the data, the common case, copy without per-block checks.
template <bool HasAlpha, bool HasColor, uint32_t Stride>
void TakeStored(const Level& level, const Masks& masks, const uint8_t* data, uint64_t bytes,
                uint64_t at) {
    constexpr uint32_t colorOffset = HasAlpha ? 8 : 0;
    uint64_t alphaParts = HasAlpha ? CountUnmarked(masks.alpha, level.count) : 0;
    uint64_t colorParts = HasColor ? CountUnmarked(masks.color, level.count) : 0;
    // The streams start where the counts put them: with 10 open alpha parts and 6 open colour
    // blocks, the endpoints begin 80 bytes after the alpha parts and the indices 24 bytes after
    // that.
    StoredReader alpha(data, bytes, at), ends(data, bytes, at + 8 * alphaParts),
        indices(data, bytes, at + 8 * alphaParts + 4 * colorParts);
    for (uint32_t first = 0, w = 0; first < level.count; first += 32, ++w) {
        uint32_t n     = std::min(32u, level.count - first);
        // The last group may be short, and the bits past its end look unmarked, so they are masked
        // off. A full group needs its own case because a 32-bit shift by 32 is undefined.
        uint32_t valid = n == 32 ? ~0u : (1u << n) - 1;
        uint32_t aFree = HasAlpha ? ~masks.alpha[w] & valid : 0;
        uint32_t cFree = HasColor ? ~masks.color[w] & valid : 0;
        uint32_t na = BitCount(aFree), nc = BitCount(cFree);
        uint8_t* dest = level.blocks + size_t(first) * Stride;
        // The group's stored parts all inside the level: copy them unchecked,
        // going from one unmarked block to the next.
        if (alpha.Has(8 * na) && ends.Has(4 * nc) && indices.Has(4 * nc)) {
            // Clearing the lowest set bit moves to the next open block, while the source pointer
            // advances by one part; this gives the block order in which the writer stored them.
            const uint8_t* a = alpha.Skip(8 * na);
            for (; aFree; aFree &= aFree - 1, a += 8)
                std::memcpy(dest + size_t(__builtin_ctz(aFree)) * Stride, a, 8);
            const uint8_t* e = ends.Skip(4 * nc);
            const uint8_t* i = indices.Skip(4 * nc);
            for (; cFree; cFree &= cFree - 1, e += 4, i += 4) {
                uint8_t* block = dest + size_t(__builtin_ctz(cFree)) * Stride + colorOffset;
                std::memcpy(block, e, 4);
                std::memcpy(block + 4, i, 4);
            }
            continue;
        }
        // Near the end of the data the three readers run out independently, so a block may get its
        // alpha and endpoints but zero indices.
        for (uint32_t k = 0; k < n; ++k, dest += Stride) {
            if (aFree >> k & 1)
                alpha.Take(dest, 8);
            if (cFree >> k & 1) {
                ends.Take(dest + colorOffset, 4);
                indices.Take(dest + colorOffset + 4, 4);
            }
        }
    }
}

// Turns the layout into template arguments, so the inner loops have a fixed stride. The strides
// must agree with LayoutOf.
void TakeStoredParts(const Level& level, const Masks& masks, const uint8_t* data, uint64_t bytes,
                     uint64_t at) {
    if (!level.layout.hasAlpha)
        TakeStored<false, true, 8>(level, masks, data, bytes, at);
    else if (!level.layout.hasColor)
        TakeStored<true, false, 8>(level, masks, data, bytes, at);
    else
        TakeStored<true, true, 16>(level, masks, data, bytes, at);
}

}  // namespace

// ---- Uniform values ------------------------------------------------------------------------

uint32_t AtexUniformAlpha8(const uint8_t block[8]) {
    // Looks up the index of the first pixel, so the result stands for the whole block only if
    // AtexIsUniformAlphaIndices holds.
    uint32_t palette[8];
    DxtAlphaPalette(palette, block[0], block[1]);
    return palette[block[2] & 7];
}

ColorArgb AtexUniformColor(const uint8_t colorBlock[8]) {
    uint16_t  e0 = LoadLe16(colorBlock), e1 = LoadLe16(colorBlock + 2);
    uint32_t  k  = colorBlock[4] & 3;
    ColorArgb palette[4];
    DxtColorPalette(palette, e0, e1);
    // Index 3 with the first endpoint not above the second is the transparent entry; its top byte
    // is cleared so that callers can tell it from an opaque colour.
    return k == 3 && e0 <= e1 ? palette[3] & 0xFFFFFF : palette[k];
}

bool AtexIsUniformAlphaIndices(const uint8_t block[8]) {
    // Entry k is index k repeated, as seen in the upper 32 of the 48 index bits. Those start at
    // bit 16, in the middle of a 3-bit index, which is why entry 1 is 0x24924924.
    static const uint32_t patterns[8] = {0x00000000, 0x24924924, 0x49249249, 0x6DB6DB6D,
                                         0x92492492, 0xB6DB6DB6, 0xDB6DB6DB, 0xFFFFFFFF};
    uint32_t high = LoadLe32(block + 4);
    // Bit 8 of the upper word is bit 24 of the indices, a multiple of 3, so these 16 bits start on
    // an index boundary just as the lower word does. For uniform indices the two must be equal.
    return std::find(patterns, patterns + 8, high) != patterns + 8 &&
           LoadLe16(block + 2) == ((high >> 8) & 0xFFFF);
}

// ---- Probe ---------------------------------------------------------------------------------

bool ImgAtexProbe(const void* data, uint64_t bytes, EGrFormat* format, Coord2u* dims,
                  uint32_t* levels) {
    // Checks the header and walks the chain of level sizes without decoding. The outputs may be
    // null and are left alone when the result is false.
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || bytes < 20)
        return false;
    uint32_t magic = LoadLe32(p);
    if (magic != ATEX_MAGIC && magic != ATTX_MAGIC)
        return false;
    EGrFormat f = FormatFromCode(LoadLe32(p + 4));
    Coord2u   d = {LoadLe16(p + 8), LoadLe16(p + 10)};
    if (f == GR_FORMATS || !ImgSideValid(d.x) || !ImgSideValid(d.y))
        return false;
    uint32_t count = 0, chain = AtexChainLength(d);
    uint64_t offset = ATEX_HEADER_SIZE;
    // Stops when the data ends exactly at a level or when the chain is full; bytes after a full
    // chain are accepted. Data that ends inside a level is refused.
    while (count < chain) {
        if (bytes - offset < ATEX_LEVEL_HEADER_SIZE)
            return false;
        uint32_t levelBytes = LoadLe32(p + offset), flags = LoadLe32(p + offset + 4);
        // A level's size includes its own header, so it must exceed that. Comparing with the bytes
        // left, and not adding to the offset first, keeps offset within the data. The flags have
        // five defined bits.
        if (levelBytes <= ATEX_LEVEL_HEADER_SIZE || levelBytes > bytes - offset || flags >= 32)
            return false;
        offset += levelBytes;
        ++count;
        if (offset == bytes)
            break;
    }
    if (format)
        *format = f;
    if (dims)
        *dims = d;
    if (levels)
        *levels = count;
    return true;
}

// ---- Decoder -------------------------------------------------------------------------------

bool ImgAtexDecode(const void* data, uint64_t bytes, EGrFormat format, Coord2u dims,
                   uint32_t levels, ImgBits bits, ColorArgb* palette) {
    ASSERTMSG(!palette, "!palette");
    EGrFormat probedFormat;
    Coord2u   probedDims;
    uint32_t  probedLevels;
    // The caller's format and dims must match the header exactly, while fewer levels than the data
    // holds may be asked for. A refusal here happens before any output is written.
    if (!ImgAtexProbe(data, bytes, &probedFormat, &probedDims, &probedLevels) ||
        probedFormat != format || probedDims.x != dims.x || probedDims.y != dims.y ||
        levels > probedLevels)
        return false;
    const uint8_t* p      = static_cast<const uint8_t*>(data);
    BlockLayout    layout = LayoutOf(format);
    Masks          masks;
    uint64_t       offset = ATEX_HEADER_SIZE;
    Coord2u        d      = dims;
    for (uint32_t n = 0; n < levels; ++n, d = ImgHalveDims(d)) {
        uint32_t       levelBytes = LoadLe32(p + offset), flags = LoadLe32(p + offset + 4);
        const uint8_t* levelData  = p + offset + ATEX_LEVEL_HEADER_SIZE;
        uint64_t       dataBytes  = levelBytes - ATEX_LEVEL_HEADER_SIZE;
        offset += levelBytes;

        Level level = {bits[n], BlockCount(d), layout, format};
        masks.Clear(level.count);
        BitReader r(levelData, dataBytes);
        // The flag is ignored for a level of another size or format, because the mirroring
        // addresses 64 x 64 blocks of 16 bytes.
        bool      terrain = flags & ATEX_CHUNK_TERRAIN && IsTerrainLevel(format, d);
        if (terrain)
            MarkTerrainBorders(&masks);
        for (const ChunkRule* rule : CHUNK_ORDER)
            if (flags & rule->flag && ChunkApplies(*rule, format))
                DecodeChunk(level, *rule, &r, &masks);

        // Stored parts start at the next whole word after the chunk bits. This must follow the
        // chunks, whose marks tell which parts are present.
        TakeStoredParts(level, masks, levelData, dataBytes, r.WordsUsed() * 4);
        // Comes last because a source block may get its data from a chunk, from the stored parts,
        // or from both.
        if (terrain)
            AtexRestoreTerrainBorders(level.blocks);
    }
    return true;
}

// ---- Writer --------------------------------------------------------------------------------

bool ImgAtexWrite(const ImgBits bits, EGrFormat format, Coord2u dims, uint32_t levels,
                  uint32_t magic, TArray<uint8_t>* out) {
    if (format >= GR_FORMATS || !(ImgFmtClassify(format) & IMG_FMT_COMPRESSED) || !IsAtexFormat(format) ||
        !dims.x || !dims.y || dims.x >= 65536 || dims.y >= 65536 || !levels)
        return false;
    // Asking for too many levels is not an error: a 256 x 256 image has 9 at most.
    levels               = std::min(levels, AtexChainLength(dims));
    uint32_t bitCount    = ImgFmtGetBitsPerPixel(format);
    uint64_t worst       = ATEX_HEADER_SIZE;
    for (uint32_t n = 0; n < levels; ++n)
        worst += ATEX_LEVEL_HEADER_SIZE + ImgCalcLevelSize(bitCount, {4, 4}, dims, n);
    uint32_t start = out->Count();
    out->Reserve(uint32_t(start + worst));

    uint8_t header[ATEX_HEADER_SIZE];
    StoreLe32(header, magic);
    StoreLe32(header + 4, FormatCode(format));
    StoreLe16(header + 8, uint16_t(dims.x));
    StoreLe16(header + 10, uint16_t(dims.y));
    out->Add(header, ATEX_HEADER_SIZE);

    BlockLayout          layout = LayoutOf(format);
    Masks                masks;
    std::vector<uint8_t> kinds;
    std::vector<Run>     runs;
    Coord2u              d = dims;
    for (uint32_t n = 0; n < levels; ++n, d = ImgHalveDims(d)) {
        // Kept as an index and not a pointer, since the array may move as it grows.
        uint32_t levelStart = out->Count();
        uint8_t  zeros[ATEX_LEVEL_HEADER_SIZE] = {};
        // Holds the place of the level header; the size and flags are known only once the level is
        // written.
        out->Add(zeros, ATEX_LEVEL_HEADER_SIZE);
        Level level = {bits[n], BlockCount(d), layout, format};
        masks.Clear(level.count);
        uint32_t flags = 0;
        // Border blocks are neither stored nor compared with their mirrors, so whatever they held
        // is replaced by the mirror image when the level is decoded.
        if (magic == ATTX_MAGIC && n == 0 && IsTerrainLevel(format, d)) {
            ASSERTMSG(level.count, "blockCount");
            flags |= ATEX_CHUNK_TERRAIN;
            MarkTerrainBorders(&masks);
        }
        BitWriter w(out);
        for (const ChunkRule* rule : CHUNK_ORDER)
            if (ChunkApplies(*rule, format))
                EncodeChunk(level, *rule, &w, &masks, &flags, &kinds, &runs);
        // Must come before the stored parts, which are appended to the same array and begin on a
        // word boundary.
        w.Flush();
        if (layout.hasAlpha)
            for (uint32_t i = 0; i < level.count; ++i)
                if (!Marked(masks.alpha, i))
                    out->Add(level.Alpha(i), 8);
        // Endpoints of the open blocks first, then their indices, as two separate streams;
        // TakeStored computes their starts from the same counts.
        if (layout.hasColor) {
            for (uint32_t i = 0; i < level.count; ++i)
                if (!Marked(masks.color, i))
                    out->Add(level.Color(i), 4);
            for (uint32_t i = 0; i < level.count; ++i)
                if (!Marked(masks.color, i))
                    out->Add(level.Color(i) + 4, 4);
        }
        uint32_t levelBytes = out->Count() - levelStart;
        // Chunks are kept only when they cost less than the 8-byte parts they replace. Those
        // savings are whole words, so rounding the chunk bits up to a word cannot make a level
        // larger than one with all its blocks stored.
        ASSERTMSG(levelBytes <= 2 * sizeof(uint32_t) + ImgCalcLevelSize(bitCount, {4, 4}, dims, n),
                  "levelInfo->bytes <= 2 * sizeof(dword) + ImgCalcLevelSize(bitCount, Coord2u(DXT_BLOCK_CX, DXT_BLOCK_CY), dims, level)");
        StoreLe32(out->Ptr() + levelStart, levelBytes);
        StoreLe32(out->Ptr() + levelStart + 4, flags);
    }
    return true;
}

bool ImgAtexWriteAtex(const ImgBits bits, const ColorArgb*, EGrFormat format, Coord2u dims,
                      uint32_t levels, TArray<uint8_t>* out) {
    // The palette argument is ignored, as block formats carry their colours in the blocks.
    return ImgAtexWrite(bits, format, dims, levels, ATEX_MAGIC, out);
}

bool ImgAtexWriteAttx(const ImgBits bits, const ColorArgb*, EGrFormat format, Coord2u dims,
                      uint32_t levels, TArray<uint8_t>* out) {
    // Differs from the other writer in its magic, which also turns on terrain borders for a 256 x
    // 256 top level in DXT2 or DXT3.
    return ImgAtexWrite(bits, format, dims, levels, ATTX_MAGIC, out);
}
