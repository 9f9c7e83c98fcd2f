/*
 * Turns symbol frequencies into length-limited prefix codes and turns code lengths back into
 * lookup tables. HuffBuild and HuffDecoderBuild both take their code values from HuffAssignCodes,
 * so the stream needs to carry only lengths. HuffBuild packs those lengths with run counts, last
 * symbol first, and HuffRead unpacks them in the same order, both through the fixed code that
 * LengthCode holds. A decoder needs HuffDecoderInit first, can then be rebuilt repeatedly with its
 * long-symbol buffer reused, and ends with HuffDecoderFree. HuffDecoderPrepareLiterals is an extra
 * pass over a finished table.
 */
#include "Base/Compress/CmpHuff.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include <algorithm>
#include <cstring>

// Tree depths are collected up to this bound, then limited to HUFF_MAX_BITS.
// A leaf at depth d needs a total weight of at least Fibonacci(d + 2); 65535
// weights below 2^32 stay under Fibonacci(72), so 96 is never reached.
constexpr uint32_t MAX_POSSIBLE_BITS = 96;

// The index is len | (run - 1) << 5, so each group of 32 entries belongs to one run length from 1
// to 8. Encoder and decoder both derive the fixed code from these values, so changing one changes
// the stream format.
const uint8_t HUFF_LENGTH_CODE_BITS[HUFF_LENGTH_CODES] = {
    4,  10, 10, 7,  6,  6,  5,  4,  3,  3,  3,  4,  4,  7,  11, 15,
    15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    6,  16, 13, 9,  8,  7,  7,  7,  6,  5,  5,  6,  6,  10, 13, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    6,  16, 16, 10, 10, 10, 9,  8,  7,  7,  6,  8,  8,  11, 14, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    9,  16, 16, 9,  11, 10, 10, 9,  9,  8,  8,  11, 11, 14, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    10, 16, 16, 12, 11, 11, 12, 10, 9,  9,  10, 11, 13, 15, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    9,  16, 16, 16, 11, 11, 12, 12, 10, 10, 11, 15, 15, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    10, 16, 16, 16, 13, 16, 14, 12, 11, 10, 12, 16, 15, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    5,  16, 16, 16, 13, 11, 13, 12, 9,  10, 15, 16, 14, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
};

struct LengthCodeTables {
    HuffCode    codes[HUFF_LENGTH_CODES];
    HuffDecoder decoder;
};

// The struct is returned by value together with its longSymbols pointer, so the buffer passes to
// the copy and must not be freed here. The decoder is built straight from the table, because
// HuffRead would itself need LengthCode.
static LengthCodeTables MakeLengthCode() {
    LengthCodeTables t;
    bool ok = HuffAssignCodes(HUFF_LENGTH_CODES, HUFF_LENGTH_CODE_BITS, t.codes);
    HuffDecoderInit(&t.decoder);
    ok = ok && HuffDecoderBuild(&t.decoder, HUFF_LENGTH_CODES, HUFF_LENGTH_CODE_BITS);
    ASSERT(ok);
    return t;
}

// Built on the first call and shared afterwards; C++ lets only one thread run the initialisation
// of a local static.
static const LengthCodeTables& LengthCode() {
    static const LengthCodeTables s_tables = MakeLengthCode();
    return s_tables;
}

// Canonical order: by length, then by symbol; the counter starts at 1 for
// length 1, falls by one per code and becomes 2c + 1 between lengths, so the
// shortest codes take the highest values.
bool HuffAssignCodes(uint32_t count, const uint8_t lengths[], HuffCode codes[]) {
    // Lengths index this array directly, so none may exceed HUFF_MAX_BITS; HuffRead keeps to that
    // by masking with 31.
    uint32_t perLength[HUFF_MAX_BITS + 1] = {};
    for (uint32_t s = 0; s < count; ++s) {
        codes[s] = {0, 0};
        ++perLength[lengths[s]];
    }
    // next[L]: the code for the next symbol of length L in ascending order.
    int64_t next[HUFF_MAX_BITS + 1] = {};
    // For lengths {1, 2, 2}, one code takes c from 1 to 0, the next length starts at 1 again, and
    // two codes take it to -1. The codes are 1, 01 and 00.
    int64_t c = 1;
    for (uint32_t len = 1; len <= HUFF_MAX_BITS; ++len) {
        next[len] = c;
        c -= perLength[len];
        // At -1 the code space is exactly full, and 2c + 1 keeps it there, so one more code of a
        // greater length gives -2 and fails. All codes are still {0, 0} at this return.
        if (c < -1)
            return false;
        c = 2 * c + 1;
    }
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t len = lengths[s];
        if (!len)
            continue;
        if (next[len] < 0)
            return false;
        codes[s] = {len, uint32_t(next[len]--)};
    }
    return true;
}

void HuffBuild(uint32_t count, const uint32_t freq[], HuffCode codes[], CmpWriter* writer) {
    ASSERT(count <= HUFF_MAX_SYMBOLS);
    uint32_t n = count;
    // Trimming makes n - 1 the last symbol that occurs. The decoder depends on this for a lone
    // symbol, which it takes to be count - 1.
    while (n && !freq[n - 1])
        --n;
    for (uint32_t s = n; s < count; ++s)
        codes[s] = {0, 0};

    // Occurring symbols by frequency, highest first, ties by symbol value.
    uint32_t* order = static_cast<uint32_t*>(MEMALLOC(sizeof(uint32_t) * (n ? n : 1), 0));
    uint8_t* lengths = static_cast<uint8_t*>(MEMALLOC(n ? n : 1, MEM_FLAG_ZERO));
    uint32_t m = 0;
    for (uint32_t s = 0; s < n; ++s)
        if (freq[s])
            order[m++] = s;
    // std::sort is not stable, so the tie rule is what makes equal frequencies give the same
    // lengths on each run.
    std::sort(order, order + m, [freq](uint32_t a, uint32_t b) {
        return freq[a] != freq[b] ? freq[a] > freq[b] : a < b;
    });

    if (m >= 2) {
        // Two-queue Huffman over the leaves in ascending frequency (the
        // reverse of `order`); internal nodes follow the leaves.
        uint32_t nodes = 2 * m - 1;
        uint64_t* weight = static_cast<uint64_t*>(MEMALLOC(sizeof(uint64_t) * nodes, MEM_FLAG_ZERO));
        uint32_t* parent = static_cast<uint32_t*>(MEMALLOC(sizeof(uint32_t) * nodes, 0));
        for (uint32_t k = 0; k < m; ++k)
            weight[k] = freq[order[m - 1 - k]];
        uint32_t leaf = 0, inner = m;
        for (uint32_t node = m; node < nodes; ++node) {
            for (int child = 0; child < 2; ++child) {
                uint32_t pick;
                // Inner nodes are created in ascending weight, so the lighter of the two queue
                // heads is the lightest node left; inner >= node means that no inner node is
                // waiting. Weights 1, 1, 2, 5 combine as 1 + 1 = 2, 2 + 2 = 4 and 4 + 5 = 9,
                // giving depths 3, 3, 2, 1.
                if (leaf < m && (inner >= node || weight[leaf] <= weight[inner]))
                    pick = leaf++;
                else
                    pick = inner++;
                parent[pick] = node;
                weight[node] += weight[pick];
            }
        }
        uint32_t groupCount[MAX_POSSIBLE_BITS + 1] = {};
        uint32_t* depth = reinterpret_cast<uint32_t*>(weight);  // weights are no longer needed
        depth[nodes - 1] = 0;
        // A parent has a higher index than its children, so going down from the root finds the
        // parent's depth already set. Only leaves, the nodes below m, are counted.
        for (uint32_t node = nodes - 1; node-- > 0;) {
            depth[node] = depth[parent[node]] + 1;
            if (node < m) {
                uint32_t bitCount = depth[node];
                ASSERT(bitCount < MAX_POSSIBLE_BITS);
                ++groupCount[bitCount];
            }
        }
        MemFree(parent);
        MemFree(weight);

        // Takes two sibling leaves from the deepest level: one moves up into their parent's place
        // at i - 1, the other joins a leaf from level j, and both of those sit at j + 1. The
        // number of leaves and the filled code space stay the same, so the code remains complete.
        for (uint32_t i = MAX_POSSIBLE_BITS; i > HUFF_MAX_BITS; --i) {
            while (groupCount[i]) {
                uint32_t j = i - 2;
                while (!groupCount[j])
                    --j;
                groupCount[i] -= 2;
                groupCount[i - 1] += 1;
                groupCount[j + 1] += 2;
                groupCount[j] -= 1;
            }
        }
        ASSERT(!groupCount[0]);

        // groupCount fixes only how many codes each length has; dealing them out along `order`
        // gives the most frequent symbols the shortest codes.
        uint32_t k = 0;
        for (uint32_t len = 1; len <= HUFF_MAX_BITS; ++len)
            for (uint32_t g = 0; g < groupCount[len]; ++g)
                lengths[order[k++]] = uint8_t(len);
        bool ok = HuffAssignCodes(n, lengths, codes);
        ASSERT(ok);
    } else {
        // With a single occurring symbol its code has 0 bits, so HuffEncode adds nothing to the
        // stream for it. The zeroed lengths are still described below, and n alone identifies the
        // symbol.
        for (uint32_t s = 0; s < n; ++s)
            codes[s] = {0, 0};
    }
    MemFree(order);

    if (writer) {
        const HuffCode* lengthCodes = LengthCode().codes;
        CmpWrite(writer, n, 16);
        // The length limit of 31 fits the low 5 bits, and run - 1 takes the 3 above. Four equal
        // lengths of 7 become 7 | 3 << 5 = 103.
        for (uint32_t top = n; top > 0;) {
            uint8_t len = lengths[top - 1];
            uint32_t run = 1;
            while (run < 8 && run < top && lengths[top - 1 - run] == len)
                ++run;
            HuffEncode(lengthCodes, writer, len | (run - 1) << 5);
            top -= run;
        }
    }
    MemFree(lengths);
}

// Must precede the first build, which reads longAlloc and the literal and extra-bit settings.
// Calling it on a decoder that owns a long-symbol buffer would lose that buffer.
void HuffDecoderInit(HuffDecoder* decoder) {
    memset(decoder, 0, sizeof(*decoder));
}

// The primary table and records keep their contents, so LONG entries may still lead to the freed
// symbols; build again before decoding. Clearing longAlloc makes that build allocate anew.
void HuffDecoderFree(HuffDecoder* decoder) {
    MemFree(decoder->longSymbols);
    decoder->longSymbols = nullptr;
    decoder->longAlloc = 0;
}

// Leaves the long-symbol buffer and the caller's literal and extra-bit settings in place for the
// next build.
static void HuffDecoderReset(HuffDecoder* decoder) {
    decoder->recordCount = 0;
    decoder->symbolCount = 0;
    decoder->strideBits = 0;
}

// A zero entry has no LONG flag and a bit count of 0, so lookups never reach the records or the
// long symbols.
static void HuffDecoderEmpty(HuffDecoder* decoder) {
    memset(decoder->primary, 0, sizeof(decoder->primary));
    HuffDecoderReset(decoder);
}

bool HuffDecoderBuild(HuffDecoder* decoder, uint32_t count, const uint8_t lengths[]) {
    HuffDecoderReset(decoder);
    if (!count) {
        HuffDecoderEmpty(decoder);
        return true;
    }
    HuffCode* codes = static_cast<HuffCode*>(MEMALLOC(sizeof(HuffCode) * count, 0));
    bool ok = HuffAssignCodes(count, lengths, codes);
    if (!ok) {
        MemFree(codes);
        HuffDecoderEmpty(decoder);
        return false;
    }
    decoder->symbolCount = count;

    uint32_t present = 0;
    uint32_t longCount[HUFF_MAX_BITS + 1] = {};
    // Lengths 1, 2, 2 fill 2^30 + 2^29 + 2^29 = 2^31. With a full space the loop over symbols
    // overwrites each primary entry, so the table needs no clearing first.
    uint64_t space = 0;  // the code space the lengths fill, of 2^HUFF_MAX_BITS
    for (uint32_t s = 0; s < count; ++s) {
        if (lengths[s]) {
            ++present;
            space += uint64_t(1) << (HUFF_MAX_BITS - lengths[s]);
            if (lengths[s] > HUFF_FAST_BITS)
                ++longCount[lengths[s]];
        }
    }
    // Only an incomplete code leaves entries that no code fills.
    if (space != uint64_t(1) << HUFF_MAX_BITS)
        memset(decoder->primary, 0, sizeof(decoder->primary));
    if (!present) {
        // A lone symbol coded with no bits: the last one.
        uint32_t s = count - 1;
        // The bit count field stays 0, so decoding yields this symbol without consuming input,
        // matching what HuffBuild emits for it.
        uint32_t lone = s << 8 | (s < decoder->literalCount ? HUFF_ENTRY_LITERAL : 0) |
                        (s < decoder->extraCount ? uint32_t(decoder->extraBits[s]) << 24 : 0);
        for (uint32_t& entry : decoder->primary)
            entry = lone;
        MemFree(codes);
        return true;
    }

    // Long symbols by length, within a length in ascending symbol order,
    // which is descending code order.
    uint32_t start[HUFF_MAX_BITS + 2] = {};
    uint32_t longTotal = 0;
    for (uint32_t len = HUFF_FAST_BITS + 1; len <= HUFF_MAX_BITS; ++len) {
        start[len] = longTotal;
        longTotal += longCount[len];
    }
    // The buffer only grows; a build that needs fewer long symbols reuses it.
    if (longTotal > decoder->longAlloc) {
        MemFree(decoder->longSymbols);
        decoder->longSymbols = static_cast<uint16_t*>(MEMALLOC(sizeof(uint16_t) * longTotal, 0));
        decoder->longAlloc = longTotal;
    }
    uint32_t fill[HUFF_MAX_BITS + 1];
    memcpy(fill, start, sizeof(fill));

    for (uint32_t s = 0; s < count; ++s) {
        uint32_t len = lengths[s];
        if (!len)
            continue;
        uint32_t code = codes[s].value;
        if (len <= HUFF_FAST_BITS) {
            // A short code owns each index that starts with it. Code 101 of length 3 fills 5 << 8
            // = 1280 through 1535, so the trailing bits do not matter.
            uint32_t first = code << (HUFF_FAST_BITS - len);
            uint32_t span = 1u << (HUFF_FAST_BITS - len);
            uint32_t entry = s << 8 | len | (s < decoder->literalCount ? HUFF_ENTRY_LITERAL : 0) |
                             (s < decoder->extraCount ? uint32_t(decoder->extraBits[s]) << 24 : 0);
            for (uint32_t e = 0; e < span; ++e)
                decoder->primary[first + e] = entry;
        } else {
            // Long codes that share their first 11 bits write the same marker here, and the
            // records tell them apart.
            decoder->primary[code >> (len - HUFF_FAST_BITS)] = HUFF_ENTRY_LONG;
            decoder->longSymbols[fill[len]++] = uint16_t(s);
        }
    }
    for (uint32_t len = HUFF_FAST_BITS + 1; len <= HUFF_MAX_BITS; ++len) {
        if (!longCount[len])
            continue;
        // The last symbol of a length has its lowest code.
        uint32_t index = start[len] + longCount[len] - 1;
        // Longer codes have lower left-aligned values, so `lowest` falls from record to record and
        // the first one HuffDecodeLong finds not above the input gives the length. It then steps
        // back from `index`, since earlier symbols of that length have higher codes.
        uint32_t lowest = codes[decoder->longSymbols[index]].value << (32 - len);
        decoder->records[decoder->recordCount++] = {lowest, index, len};
    }
    MemFree(codes);
    return true;
}

// Run once after a successful build. Pairs keep only 8 bits per symbol, so literals must lie below
// 256.
void HuffDecoderPrepareLiterals(HuffDecoder* decoder) {
    constexpr uint32_t SIZE = 1u << HUFF_FAST_BITS;
    constexpr uint32_t MASK = SIZE - 1;
    // A single literal decoded from the table alone; a code of 0 bits (a lone
    // symbol) is left single.
    auto literalBits = [](uint32_t entry) -> uint32_t {
        return (entry & (HUFF_ENTRY_LITERAL | HUFF_ENTRY_PAIR)) == HUFF_ENTRY_LITERAL ? entry & HUFF_ENTRY_BITS : 0;
    };
    // Pairing overwrites primary while later indexes still need the unpaired entries, so lookups
    // go to this copy.
    uint32_t single[SIZE];
    memcpy(single, decoder->primary, sizeof(single));
    uint32_t perLength[HUFF_FAST_BITS + 1] = {};
    for (uint32_t i = 0; i < SIZE; ++i) {
        uint32_t first = single[i];
        uint32_t bits1 = literalBits(first);
        ++perLength[bits1];
        if (!bits1 || bits1 >= HUFF_FAST_BITS)
            continue;
        // The second code starts with the bits left over from this index.
        uint32_t second = single[(i << bits1) & MASK];
        uint32_t bits2 = literalBits(second);
        // The shift fills the low bits with zeros that are not input. The second literal counts
        // only if both codes fit in the 11 real bits: 4 + 5 does, 6 + 6 does not.
        if (!bits2 || bits1 + bits2 > HUFF_FAST_BITS)
            continue;
        // The first literal's length is kept apart from the total so that HuffDecode can take one
        // literal and leave the second in the stream.
        decoder->primary[i] = HUFF_ENTRY_LITERAL | bits1 << 24 | (second >> 8 & 0xFF) << 16 | (first >> 8 & 0xFF) << 8 |
                              HUFF_ENTRY_PAIR | (bits1 + bits2);
    }
    decoder->strideBits = 0;
    // 90% of 2048 entries means at least 1844. An 8-bit code covers 8 entries, so 231 such
    // literals qualify; no two lengths can both pass.
    for (uint32_t len = 1; len <= 8; ++len)
        if (10 * perLength[len] >= 9 * SIZE)
            decoder->strideBits = len;
    if (decoder->strideBits)
        for (uint32_t& entry : decoder->primary)
            if (literalBits(entry) == decoder->strideBits)
                entry |= HUFF_ENTRY_STRIDE;
}

bool HuffRead(HuffDecoder* decoder, CmpReader* reader) {
    const HuffDecoder* lengthDecoder = &LengthCode().decoder;
    uint32_t count = CmpRead(reader, 16);
    if (!count) {
        HuffDecoderEmpty(decoder);
        return true;
    }
    uint8_t* lengths = static_cast<uint8_t*>(MEMALLOC(count, MEM_FLAG_ZERO));
    bool ok = true;
    // Each run covers at least one symbol, so the loop ends within count steps even on corrupt
    // input.
    for (uint32_t left = count; left > 0;) {
        uint32_t b = HuffDecode(lengthDecoder, reader);
        uint32_t len = b & 31;
        uint32_t run = (b >> 5) + 1;
        if (run > left) {
            ok = false;
            break;
        }
        // A zero length marks absent symbols, unless the code has one symbol.
        if (len || count < 2)
            memset(lengths + left - run, int(len), run);
        left -= run;
    }
    // If the runs overshoot, the build is skipped and the table still holds the previous code,
    // hence the explicit emptying.
    ok = ok && HuffDecoderBuild(decoder, count, lengths);
    if (!ok)
        HuffDecoderEmpty(decoder);
    MemFree(lengths);
    return ok;
}
