#include "Base/Compress/CmpDict.h"
#include "Base/Compress/CmpHuff.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Mem.h"
#include <bit>

const uint8_t CMP_LENGTH_BASE[CMP_LENGTH_CODES] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28,
    32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 255,
};
constexpr uint8_t CMP_LENGTH_EXTRA[CMP_LENGTH_CODES] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0,
};

struct LengthCodeTable {
    uint8_t code[256];
    constexpr LengthCodeTable() : code() {
        for (uint32_t k = 0; k + 1 < CMP_LENGTH_CODES; ++k) {
            uint32_t base = k < 8 ? k : (4u + (k & 3)) << ((k >> 2) - 1);
            uint32_t span = k < 8 ? 1 : 1u << ((k >> 2) - 1);
            for (uint32_t v = base; v < base + span && v < 256; ++v)
                code[v] = uint8_t(k);
        }
        code[255] = CMP_LENGTH_CODES - 1;  // 255 has a code of its own
    }
};
static constexpr LengthCodeTable s_codeLength;

uint32_t CmpLengthCode(uint32_t lengthValue) {
    return s_codeLength.code[lengthValue];
}

uint32_t CmpDistanceCode(uint32_t value) {
    if (value < 4)
        return value;
    uint32_t high = 31 - uint32_t(std::countl_zero(value));
    return 2 * high + ((value >> (high - 1)) & 1);
}

// ---------------------------------------------------------------- decoding

namespace {

// The bits that follow each symbol's code (length extras after the match
// symbols, distance extras after distance and delta codes), kept in the
// decoders' entries, and the distance classes' bases.
struct ExtraTables {
    uint8_t  main[CMP_MAIN_SYMBOLS_OLD];
    uint8_t  distance[CMP_DISTANCE_CODES];
    uint8_t  delta[CMP_DELTA_SYMBOLS];
    uint32_t base[CMP_DELTA_SYMBOLS / 2];
    constexpr ExtraTables() : main(), distance(), delta(), base() {
        for (uint32_t s = 256; s < CMP_MAIN_SYMBOLS_OLD; ++s)
            main[s] = CMP_LENGTH_EXTRA[(s - 256) % CMP_LENGTH_CODES];
        for (uint32_t code = 0; code < CMP_DELTA_SYMBOLS / 2; ++code) {
            uint8_t extra = uint8_t(CmpDistanceExtraBits(code));
            base[code] = CmpDistanceBase(code);
            if (code < CMP_DISTANCE_CODES)
                distance[code] = extra;
            delta[2 * code] = delta[2 * code + 1] = extra;
        }
    }
};
constexpr ExtraTables s_extra;

struct DictDecoder {
    HuffDecoder main;
    HuffDecoder distance;
    HuffDecoder delta;
    DictDecoder() {
        HuffDecoderInit(&main);
        HuffDecoderInit(&distance);
        HuffDecoderInit(&delta);
        main.literalCount = 256;
        main.extraBits = s_extra.main;
        main.extraCount = CMP_MAIN_SYMBOLS_OLD;
        distance.extraBits = s_extra.distance;
        distance.extraCount = CMP_DISTANCE_CODES;
        delta.extraBits = s_extra.delta;
        delta.extraCount = CMP_DELTA_SYMBOLS;
    }
    ~DictDecoder() {
        HuffDecoderFree(&main);
        HuffDecoderFree(&distance);
        HuffDecoderFree(&delta);
    }
};

uint32_t ReadDistanceValue(CmpReader* reader, uint32_t code) {
    return CmpDistanceBase(code) + CmpRead(reader, CmpDistanceExtraBits(code));
}

// Overlapping copies repeat data, as a byte-at-a-time copy does. `room` is
// the output space from dest on; with 8 bytes to spare the copy runs in
// 8-byte steps, each reading only bytes already written when the distance is
// at least 8.
inline void CopyMatch(uint8_t* dest, uint32_t distance, uint32_t length, uint32_t room) {
    const uint8_t* from = dest - distance;
    if (distance >= 8 && room - length >= 8) {
        for (uint32_t k = 0; k < length; k += 8)
            memcpy(dest + k, from + k, 8);
        return;
    }
    if (distance == 1) {
        memset(dest, *from, length);
        return;
    }
    for (uint32_t k = 0; k < length; ++k)
        dest[k] = from[k];
}

struct DecodeState {
    uint8_t*       output;
    uint32_t       outputBytes;
    uint32_t       pos;
    uint32_t       cursor;      // position in the old copy
    uint32_t       lastOldPos;  // position of the last old-copy match
    uint32_t       windowMin;
    uint32_t       oldMin;
    uint32_t       lastMain;    // the main alphabet's last symbol
    const uint8_t* old;
    uint32_t       oldBytes;
};

// The longest match a stream can ask for: the largest length value above the
// largest minimum its header can give.
constexpr uint32_t MAX_MATCH = 255 + 16;
// Room for one turn of the fast loop: seven literals of a stride or four
// pairs, then a match and the 15 bytes a copy by 16 may write past it.
constexpr uint32_t FAST_SYMBOLS  = 9;
constexpr uint32_t FAST_OUT_ROOM = 8 + MAX_MATCH + 15;
// Input room: a turn consumes at most 140 bits with up to 63 bits loaded
// ahead, and each refill reads 8 bytes.
constexpr uint32_t FAST_IN_ROOM = 64;
// The fast loop reads the stream through a window of this many bytes.
constexpr uint32_t FAST_WINDOW = 4096;
// Literal pairs and strides are set up for blocks with this much output ahead.
constexpr uint32_t PAIRS_MIN_OUTPUT = 16384;

// Bits for the fast loop from a window in which the stream's bytes stand in
// stream order (the words' most significant bytes first), so that any byte
// starts a load: 64 bits of stream in acc, of which the first n end at window
// byte `next`. A refill ORs the next 64 bits in at n (bits that were loaded
// ahead are loaded again, unchanged) and accounts for whole bytes, leaving n
// at 56 or more.
struct FastBits {
    uint64_t       acc;
    uint32_t       n;
    uint32_t       next;
    const uint8_t* window;

    void Refill() {
        acc |= __builtin_bswap64(LoadLe64(window + next)) >> n;
        next += (63 - n) >> 3;
        n |= 56;
    }
    void Consume(uint32_t bits) {
        acc <<= bits;
        n -= bits;
    }
    // bits: 0 to 32, no more than n.
    uint32_t Take(uint32_t bits) {
        uint32_t value = uint32_t((acc >> (63 - bits)) >> 1);
        Consume(bits);
        return value;
    }
    uint32_t Index() const { return uint32_t(acc >> (64 - HUFF_FAST_BITS)); }
    // `bits` of code, then `count` (0 to 31) extra bits read; the sum no
    // more than n.
    uint32_t TakeAfter(uint32_t bits, uint32_t count) {
        uint32_t value = uint32_t(((acc << bits) >> (63 - count)) >> 1);
        Consume(bits + count);
        return value;
    }
    // A code of any length and the extra bits after it (refilled after a
    // long code).
    uint32_t DecodeWithExtra(const HuffDecoder* decoder, uint32_t* extra) {
        uint32_t entry = decoder->primary[Index()];
        if (!(entry & HUFF_ENTRY_LONG)) {
            *extra = TakeAfter(entry & HUFF_ENTRY_BITS, (entry >> 24) & 0x1F);
            return (entry >> 8) & 0xFFFF;
        }
        uint32_t bits;
        uint32_t symbol = HuffDecodeLong(decoder, uint32_t(acc >> 32), &bits);
        Consume(bits);
        Refill();
        *extra = Take(symbol < decoder->extraCount ? decoder->extraBits[symbol] : 0);
        return symbol;
    }
};

// Fills the window with `bytes` (whole words) of the stream, in stream order.
inline void FillWindow(uint8_t* window, const uint8_t* data, uint32_t bytes) {
    for (uint32_t k = 0; k + 8 <= bytes; k += 8) {
        uint64_t two = LoadLe64(data + k);
        StoreLe64(window + k, __builtin_bswap64(two << 32 | two >> 32));
    }
    if (bytes & 4)
        StoreLe32(window + bytes - 4, __builtin_bswap32(LoadLe32(data + bytes - 4)));
}

// Copies that overlap repeat data, as a byte-at-a-time copy does; writes up to
// 15 bytes past the match, so only with that much room.
inline void CopyMatchFast(uint8_t* dest, uint32_t distance, uint32_t length) {
    const uint8_t* from = dest - distance;
    if (distance >= 16) {
        uint32_t k = 0;
        do {
            memcpy(dest + k, from + k, 16);
            k += 16;
        } while (k < length);
        return;
    }
    if (distance >= 8) {
        for (uint32_t k = 0; k < length; k += 8)
            memcpy(dest + k, from + k, 8);
        return;
    }
    if (distance == 1) {
        uint64_t run = 0x0101010101010101ull * *from;
        for (uint32_t k = 0; k < length; k += 8)
            memcpy(dest + k, &run, 8);
        return;
    }
    // A shorter period: spell out whole periods up to 8 bytes or more, then
    // copy 8 bytes at a time from that far back.
    uint32_t span = distance * ((distance + 7) / distance);
    uint32_t head = length < span ? length : span;
    for (uint32_t k = 0; k < head; ++k)
        dest[k] = from[k];
    for (uint32_t k = span; k < length; k += 8)
        memcpy(dest + k, dest + k - span, 8);
}

// The bulk of a block, while the output, the input and the block's symbol
// count leave room for a whole turn: no bounds checks per symbol. Codes whose
// literals nearly all have one length (noise) are read seven literals at a
// time, each looked up where it starts if the ones before it have that
// length, and all seven kept when they do. Stops on corrupt data (false) or
// when the room runs out, leaving the rest to the checked loop.
bool DecodeFast(DecodeState* st, CmpReader* reader, const DictDecoder& codes, uint32_t* symbolsLeft) {
    // Only far from the end, where every bit in the reader came from a word.
    if (reader->m_bytes - reader->m_pos < 2 * FAST_IN_ROOM || *symbolsLeft < FAST_SYMBOLS ||
        st->outputBytes - st->pos < FAST_OUT_ROOM)
        return true;
    uint64_t at = 8 * uint64_t(reader->m_pos) - reader->m_accBits;  // the stream's next bit
    uint8_t window[FAST_WINDOW];
    uint8_t* output = st->output;
    const uint32_t outputBytes = st->outputBytes;
    const uint32_t* mainTable = codes.main.primary;
    const uint32_t stride = codes.main.strideBits, stride7 = 7 * stride;
    const uint32_t oldNear = st->oldMin + 255;
    uint32_t symbols = *symbolsLeft;
    uint32_t pos = st->pos, lastOldPos = st->lastOldPos;
    uint32_t cursorAhead = st->cursor - pos;  // changes only with old-copy matches
    bool ok = true;
    for (bool more = true; more;) {
        uint32_t base = uint32_t(at >> 5) * 4;
        uint32_t fill = reader->m_bytes - base < FAST_WINDOW ? reader->m_bytes - base : FAST_WINDOW;
        if (fill < 2 * FAST_IN_ROOM)
            break;
        FillWindow(window, reader->m_data + base, fill);
        FastBits b = {0, 0, uint32_t(at >> 3) - base, window};
        b.Refill();
        b.Consume(uint32_t(at & 7));
        const uint32_t inLast = fill - FAST_IN_ROOM;
        b.Refill();
        uint32_t e = mainTable[b.Index()];  // the next symbol's entry, read ahead
        while (symbols >= FAST_SYMBOLS && outputBytes - pos >= FAST_OUT_ROOM && b.next <= inLast) {
            // Here n is 56 or more.
            if (stride) {
                // Seven literals of at most 8 bits fill 56 bits; the last
                // lookup reaches bit 59.
                uint64_t ahead = b.acc;
                uint32_t e1 = mainTable[(ahead <<= stride) >> (64 - HUFF_FAST_BITS)];
                uint32_t e2 = mainTable[(ahead <<= stride) >> (64 - HUFF_FAST_BITS)];
                uint32_t e3 = mainTable[(ahead <<= stride) >> (64 - HUFF_FAST_BITS)];
                uint32_t e4 = mainTable[(ahead <<= stride) >> (64 - HUFF_FAST_BITS)];
                uint32_t e5 = mainTable[(ahead <<= stride) >> (64 - HUFF_FAST_BITS)];
                uint32_t e6 = mainTable[(ahead <<= stride) >> (64 - HUFF_FAST_BITS)];
                if (e & e1 & e2 & e3 & e4 & e5 & e6 & HUFF_ENTRY_STRIDE) {
                    uint8_t* out = output + pos;
                    out[0] = uint8_t(e >> 8);
                    out[1] = uint8_t(e1 >> 8);
                    out[2] = uint8_t(e2 >> 8);
                    out[3] = uint8_t(e3 >> 8);
                    out[4] = uint8_t(e4 >> 8);
                    out[5] = uint8_t(e5 >> 8);
                    out[6] = uint8_t(e6 >> 8);
                    pos += 7;
                    symbols -= 7;
                    b.Consume(stride7);
                    b.Refill();
                    e = mainTable[b.Index()];
                    continue;
                }
            }
            // Up to four literals or pairs of at most 11 bits each on one
            // refill, each lookup waiting only for the one before it. A single
            // literal also stores a scratch byte after itself.
            for (int k = 0; k < 4 && (e & HUFF_ENTRY_LITERAL); ++k) {
                StoreLe16(output + pos, uint16_t(e >> 8));
                uint32_t count = 1 + ((e & HUFF_ENTRY_PAIR) >> 7);
                pos += count;
                symbols -= count;
                b.Consume(e & HUFF_ENTRY_BITS);
                e = mainTable[b.Index()];
            }
            b.Refill();
            if (e & HUFF_ENTRY_LITERAL)
                continue;
            // With 56 bits: a main code of up to 11 bits and 5 extra bits, a
            // distance code of up to 11 and 29 extra bits (longer codes
            // refill). Codes and their extra bits go in one step.
            uint32_t symbol, lengthExtra;
            if (e & HUFF_ENTRY_LONG) {
                uint32_t bits;
                symbol = HuffDecodeLong(&codes.main, uint32_t(b.acc >> 32), &bits);
                b.Consume(bits);
                b.Refill();
                lengthExtra = b.Take(symbol < codes.main.extraCount ? codes.main.extraBits[symbol] : 0);
            } else {
                symbol = (e >> 8) & 0xFFFF;
                lengthExtra = b.TakeAfter(e & HUFF_ENTRY_BITS, (e >> 24) & 0x1F);
            }
            --symbols;
            if (symbol < 256) {
                output[pos++] = uint8_t(symbol);
                b.Refill();
                e = mainTable[b.Index()];
                continue;
            }
            if (symbol > st->lastMain) {
                ok = false;
                break;
            }
            bool inWindow = symbol < 256 + CMP_LENGTH_CODES;
            uint32_t length = CMP_LENGTH_BASE[inWindow ? symbol - 256 : symbol - 256 - CMP_LENGTH_CODES] + lengthExtra;
            if (inWindow) {
                length += st->windowMin;
                uint32_t extra;
                uint32_t code = b.DecodeWithExtra(&codes.distance, &extra);
                if (code >= CMP_DISTANCE_CODES) {
                    ok = false;
                    break;
                }
                uint32_t value = s_extra.base[code] + extra;
                if (value >= pos) {
                    ok = false;
                    break;
                }
                CopyMatchFast(output + pos, value + 1, length);
                pos += length;
            } else {
                length += st->oldMin;
                uint32_t extra;
                uint32_t code = b.DecodeWithExtra(&codes.delta, &extra);
                if (code >= CMP_DELTA_SYMBOLS) {
                    ok = false;
                    break;
                }
                uint32_t magnitude = s_extra.base[code >> 1] + extra;
                uint32_t cursor = pos + cursorAhead;
                uint32_t matchPos = cursor + ((code & 1) ? 0u - magnitude : magnitude);
                if (matchPos > st->oldBytes || length > st->oldBytes - matchPos) {
                    ok = false;
                    break;
                }
                memcpy(output + pos, st->old + matchPos, length);
                if (matchPos - lastOldPos > oldNear && lastOldPos - matchPos > oldNear)
                    cursor += length;
                else
                    cursor = matchPos + length;
                lastOldPos = matchPos;
                pos += length;
                cursorAhead = cursor - pos;
            }
            b.Refill();
            e = mainTable[b.Index()];
        }
        at = 8 * (uint64_t(base) + b.next) - b.n;
        // Only the window ran out: move it on while the input lasts.
        more = ok && b.next > inLast && base + fill < reader->m_bytes && symbols >= FAST_SYMBOLS &&
               outputBytes - pos >= FAST_OUT_ROOM;
    }
    st->pos = pos;
    st->cursor = pos + cursorAhead;
    st->lastOldPos = lastOldPos;
    *symbolsLeft = symbols;
    reader->m_pos = uint32_t(at >> 5) * 4;
    reader->m_acc = 0;
    reader->m_accBits = 0;
    CmpReaderFill(reader);
    CmpConsume(reader, uint32_t(at & 31));
    return ok;
}

// One block's symbols, each checked against the output's end: the fast loop
// first, then symbol by symbol. The reader is the caller's local copy, so
// that output writes (bytes may alias anything) do not force it out of
// registers.
bool DecodeSymbols(DecodeState* st, CmpReader* reader, const DictDecoder& codes, uint32_t symbols, bool fast) {
    if (fast && !DecodeFast(st, reader, codes, &symbols))
        return false;
    uint8_t* output = st->output;
    const uint32_t outputBytes = st->outputBytes;
    const uint32_t oldNear = st->oldMin + 255;
    uint32_t pos = st->pos, cursor = st->cursor, lastOldPos = st->lastOldPos;
    bool ok = true;
    for (; symbols && pos < outputBytes; --symbols) {
        uint32_t symbol = HuffDecode(&codes.main, reader);
        if (symbol < 256) {
            output[pos++] = uint8_t(symbol);
            ++cursor;
            continue;
        }
        if (symbol > st->lastMain) {
            ok = false;
            break;
        }
        uint32_t k = (symbol - 256) % CMP_LENGTH_CODES;
        uint32_t length = CMP_LENGTH_BASE[k] + CmpRead(reader, CMP_LENGTH_EXTRA[k]);
        if (symbol < 256 + CMP_LENGTH_CODES) {
            length += st->windowMin;
            uint32_t code = HuffDecode(&codes.distance, reader);
            if (code >= CMP_DISTANCE_CODES) {
                ok = false;
                break;
            }
            uint32_t value = ReadDistanceValue(reader, code);
            if (length > outputBytes - pos || value >= pos) {
                ok = false;
                break;
            }
            CopyMatch(output + pos, value + 1, length, outputBytes - pos);
            pos += length;
            cursor += length;
        } else {
            length += st->oldMin;
            uint32_t code = HuffDecode(&codes.delta, reader);
            if (code >= CMP_DELTA_SYMBOLS) {
                ok = false;
                break;
            }
            uint32_t magnitude = ReadDistanceValue(reader, code >> 1);
            uint32_t matchPos = cursor + ((code & 1) ? 0u - magnitude : magnitude);
            // Unsigned, so a position before the copy fails; no wrap past its end.
            if (matchPos > st->oldBytes || length > st->oldBytes - matchPos || length > outputBytes - pos) {
                ok = false;
                break;
            }
            memcpy(output + pos, st->old + matchPos, length);
            pos += length;
            if (matchPos - lastOldPos > oldNear && lastOldPos - matchPos > oldNear)
                cursor += length;
            else
                cursor = matchPos + length;
            lastOldPos = matchPos;
        }
    }
    st->pos = pos;
    st->cursor = cursor;
    st->lastOldPos = lastOldPos;
    return ok;
}

bool Decode(uint8_t* output, uint32_t outputBytes, CmpReader* reader, bool withOld,
            const uint8_t* old, uint32_t oldBytes, bool fast) {
    DecodeState st = {};
    st.output = output;
    st.outputBytes = outputBytes;
    st.windowMin = CmpRead(reader, 4) + 1;
    st.oldMin = withOld ? CmpRead(reader, 4) + 1 : 0;
    st.lastMain = (withOld ? CMP_MAIN_SYMBOLS_OLD : CMP_MAIN_SYMBOLS) - 1;
    st.old = old;
    st.oldBytes = oldBytes;

    DictDecoder codes;
    while (st.pos < outputBytes) {
        HuffRead(&codes.main, reader);
        // Pairing costs a pass over the table: only for output to repay it.
        if (outputBytes - st.pos >= PAIRS_MIN_OUTPUT)
            HuffDecoderPrepareLiterals(&codes.main);
        HuffRead(&codes.distance, reader);
        if (withOld)
            HuffRead(&codes.delta, reader);
        uint32_t symbols = (CmpRead(reader, 4) + 1) * CMP_BLOCK_STEP;
        CmpReader local = *reader;
        bool ok = DecodeSymbols(&st, &local, codes, symbols, fast);
        *reader = local;
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

bool CmpDictDecompress(uint8_t* output, uint32_t outputBytes, CmpReader* reader, bool fast) {
    return Decode(output, outputBytes, reader, false, nullptr, 0, fast);
}

bool CmpDictDecompressOld(uint8_t* output, uint32_t outputBytes, CmpReader* reader,
                          const uint8_t* old, uint32_t oldBytes, bool fast) {
    return Decode(output, outputBytes, reader, true, old, oldBytes, fast);
}

// ---------------------------------------------------------------- compressing

namespace {

constexpr uint32_t WINDOW_HASH_SLOTS = 32768;
constexpr uint32_t OLD_HASH_SLOTS    = 262144;
constexpr uint32_t MAX_CANDIDATES    = 255;
constexpr uint32_t CANDIDATE_STEP    = 64;  // early stops are checked before every 64th candidate
constexpr uint32_t GOOD_WINDOW       = 9;   // a match longer than this ends the search early
constexpr uint32_t GOOD_OLD          = 12;
constexpr uint32_t BLOCK_SYMBOLS     = 65536;
constexpr int64_t  BLOCK_MATCH_TREND = 5120;

// Fixed pseudo-random values, one per byte value, for the match-finder hashes.
struct HashValues {
    uint32_t v[256];
    constexpr HashValues() : v() {
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (uint32_t& value : v) {
            x += 0x9E3779B97F4A7C15ull;
            uint64_t z = x;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            value = uint32_t(z ^ (z >> 31));
        }
    }
};
constexpr HashValues s_hash;

inline uint32_t Hash3(const uint8_t* p) {
    return (s_hash.v[p[0]] + s_hash.v[p[1]] + s_hash.v[p[2]]) % WINDOW_HASH_SLOTS;
}

inline uint32_t Hash6(const uint8_t* p) {
    return (s_hash.v[p[0]] + s_hash.v[p[1]] + s_hash.v[p[2]] + s_hash.v[p[3]] + s_hash.v[p[4]] + s_hash.v[p[5]]) %
           OLD_HASH_SLOTS;
}

struct Match {
    uint32_t length;  // 0: none
    uint32_t from;    // window: distance; old copy: position in the old copy
    bool     old;
};

struct DictSymbol {
    uint16_t main;
    uint16_t lengthValue;
    uint32_t value;  // distance value, or the delta as two's complement
};

struct DictCompressor {
    CmpWriter*     writer;
    const uint8_t* src;
    uint32_t       srcBytes;
    const uint8_t* old;
    uint32_t       oldBytes;
    bool           withOld;

    int32_t*  head;
    uint16_t* prev;  // distance back to the previous position of the same hash; 0 ends the chain
    int32_t* oldHead;
    int32_t* oldPrev;

    DictSymbol* symbols;
    uint32_t    symbolCount;
    uint32_t    matches;
    uint32_t    matchesAtCheck;
    uint32_t    mainFreq[CMP_MAIN_SYMBOLS_OLD];
    uint32_t    distWindowFreq[CMP_DISTANCE_SYMBOLS];
    uint32_t    distDeltaFreq[CMP_DELTA_SYMBOLS];

    uint32_t cursor;
    uint32_t lastOldPos;
};

void Insert(DictCompressor* c, uint32_t pos) {
    if (pos + 3 >= c->srcBytes)
        return;
    uint32_t h = Hash3(c->src + pos);
    // A link of a full window or more could only lead out of the window.
    int32_t before = c->head[h];
    uint32_t distance = before >= 0 ? pos - uint32_t(before) : 0;
    c->prev[pos % CMP_WINDOW] = uint16_t(distance < CMP_WINDOW ? distance : 0);
    c->head[h] = int32_t(pos);
}

// Length of the common run of a and b from `len` on, at most `limit`.
inline uint32_t ExtendMatch(const uint8_t* a, const uint8_t* b, uint32_t len, uint32_t limit) {
    while (len + 8 <= limit) {
        uint64_t x, y;
        memcpy(&x, a + len, 8);
        memcpy(&y, b + len, 8);
        if (uint64_t diff = x ^ y)
            return len + uint32_t(std::countr_zero(diff)) / 8;
        len += 8;
    }
    while (len < limit && a[len] == b[len])
        ++len;
    return len;
}

inline bool StopEarly(uint32_t candidate, uint32_t best, uint32_t good) {
    return candidate == MAX_CANDIDATES + 1 || (candidate % CANDIDATE_STEP == 0 && best > good);
}

Match SearchWindow(const DictCompressor* c, uint32_t pos) {
    Match m = {0, 0, false};
    if (pos + CMP_MIN_LENGTH > c->srcBytes)
        return m;
    const uint8_t* src = c->src;
    const uint8_t* here = src + pos;
    uint32_t limit = c->srcBytes - pos < CMP_MAX_LENGTH ? c->srcBytes - pos : CMP_MAX_LENGTH;
    uint32_t best = 0;
    uint32_t examined = 0;
    int32_t first = c->head[Hash3(here)];
    if (first < 0)
        return m;
    for (uint32_t cand = uint32_t(first); pos - cand <= CMP_WINDOW;) {
        if (StopEarly(++examined, best, GOOD_WINDOW))
            break;
        const uint8_t* there = src + cand;
        uint32_t link = c->prev[cand % CMP_WINDOW];
        if (there[best] != here[best] || there[0] != here[0] || there[1] != here[1] || there[2] != here[2]) {
            if (!link)
                break;
            cand -= link;
            continue;
        }
        uint32_t len = ExtendMatch(there, here, CMP_MIN_LENGTH, limit);
        if (len > best) {
            best = len;
            m = {len, pos - cand, false};
            if (best == limit)
                break;
        }
        if (!link)
            break;
        cand -= link;
    }
    return m;
}

Match SearchOld(const DictCompressor* c, uint32_t pos) {
    Match m = {0, 0, true};
    if (pos + CMP_MIN_LENGTH_OLD > c->srcBytes)
        return m;
    const uint8_t* here = c->src + pos;
    uint32_t limit = c->srcBytes - pos < CMP_MAX_LENGTH_OLD ? c->srcBytes - pos : CMP_MAX_LENGTH_OLD;
    uint32_t best = 0;
    uint32_t examined = 0;
    for (int32_t cand = c->oldHead[Hash6(here)]; cand >= 0; cand = c->oldPrev[cand]) {
        if (StopEarly(++examined, best, GOOD_OLD))
            break;
        uint32_t candLimit = c->oldBytes - uint32_t(cand) < limit ? c->oldBytes - uint32_t(cand) : limit;
        if (best >= candLimit)
            continue;
        const uint8_t* there = c->old + cand;
        if (there[best] != here[best] || memcmp(there, here, CMP_MIN_LENGTH_OLD) != 0)
            continue;
        uint32_t len = ExtendMatch(there, here, CMP_MIN_LENGTH_OLD, candLimit);
        if (len > best) {
            best = len;
            m = {len, uint32_t(cand), true};
            if (best == limit)
                break;
        }
    }
    return m;
}

void ResetBlock(DictCompressor* c) {
    c->symbolCount = 0;
    c->matches = 0;
    c->matchesAtCheck = 0;
    memset(c->mainFreq, 0, sizeof(c->mainFreq));
    memset(c->distWindowFreq, 0, sizeof(c->distWindowFreq));
    memset(c->distDeltaFreq, 0, sizeof(c->distDeltaFreq));
}

void WriteBlock(DictCompressor* c) {
    if (!c->symbolCount)
        return;
    CmpWriter* w = c->writer;
    HuffCode mainCodes[CMP_MAIN_SYMBOLS_OLD];
    HuffCode distCodes[CMP_DISTANCE_SYMBOLS];
    HuffCode deltaCodes[CMP_DELTA_SYMBOLS];
    HuffBuild(c->withOld ? CMP_MAIN_SYMBOLS_OLD : CMP_MAIN_SYMBOLS, c->mainFreq, mainCodes, w);
    HuffBuild(CMP_DISTANCE_SYMBOLS, c->distWindowFreq, distCodes, w);
    if (c->withOld)
        HuffBuild(CMP_DELTA_SYMBOLS, c->distDeltaFreq, deltaCodes, w);
    CmpWrite(w, (c->symbolCount + CMP_BLOCK_STEP - 1) / CMP_BLOCK_STEP - 1, 4);
    for (uint32_t k = 0; k < c->symbolCount; ++k) {
        const DictSymbol& s = c->symbols[k];
        HuffEncode(mainCodes, w, s.main);
        if (s.main < 256)
            continue;
        uint32_t code = (s.main - 256) % CMP_LENGTH_CODES;
        CmpWrite(w, s.lengthValue - CMP_LENGTH_BASE[code], CMP_LENGTH_EXTRA[code]);
        if (s.main < 256 + CMP_LENGTH_CODES) {
            uint32_t d = CmpDistanceCode(s.value);
            HuffEncode(distCodes, w, d);
            CmpWrite(w, s.value - CmpDistanceBase(d), CmpDistanceExtraBits(d));
        } else {
            int32_t delta = int32_t(s.value);
            uint32_t magnitude = delta <= 0 ? 0u - uint32_t(delta) : uint32_t(delta);
            uint32_t cls = CmpDistanceCode(magnitude);
            HuffEncode(deltaCodes, w, 2 * cls + (delta <= 0 ? 1 : 0));
            CmpWrite(w, magnitude - CmpDistanceBase(cls), CmpDistanceExtraBits(cls));
        }
    }
    ResetBlock(c);
}

void AddSymbol(DictCompressor* c, const DictSymbol& s) {
    c->symbols[c->symbolCount++] = s;
    ++c->mainFreq[s.main];
    if (c->symbolCount % CMP_BLOCK_STEP)
        return;
    if (c->symbolCount == BLOCK_SYMBOLS || 2 * int64_t(c->matches) - int64_t(c->matchesAtCheck) >= BLOCK_MATCH_TREND)
        WriteBlock(c);
    else
        c->matchesAtCheck = c->matches;
}

void EmitLiteral(DictCompressor* c, uint32_t pos) {
    ++c->cursor;
    AddSymbol(c, {c->src[pos], 0, 0});
}

void EmitMatch(DictCompressor* c, const Match& m) {
    ++c->matches;
    if (!m.old) {
        uint32_t lengthValue = m.length - CMP_MIN_LENGTH;
        uint32_t value = m.from - 1;
        ++c->distWindowFreq[CmpDistanceCode(value)];
        c->cursor += m.length;
        AddSymbol(c, {uint16_t(256 + CmpLengthCode(lengthValue)), uint16_t(lengthValue), value});
        return;
    }
    uint32_t lengthValue = m.length - CMP_MIN_LENGTH_OLD;
    int32_t delta = int32_t(m.from - c->cursor);
    uint32_t magnitude = delta <= 0 ? 0u - uint32_t(delta) : uint32_t(delta);
    ++c->distDeltaFreq[2 * CmpDistanceCode(magnitude) + (delta <= 0 ? 1 : 0)];
    // The decoder's cursor rule, so that both ends agree.
    constexpr uint32_t NEAR = CMP_MAX_LENGTH_OLD;
    if (m.from - c->lastOldPos > NEAR && c->lastOldPos - m.from > NEAR)
        c->cursor += m.length;
    else
        c->cursor = m.from + m.length;
    c->lastOldPos = m.from;
    AddSymbol(c, {uint16_t(256 + CMP_LENGTH_CODES + CmpLengthCode(lengthValue)), uint16_t(lengthValue),
                  uint32_t(delta)});
}

Match SearchBoth(const DictCompressor* c, uint32_t pos) {
    Match window = SearchWindow(c, pos);
    if (!c->withOld)
        return window;
    Match old = SearchOld(c, pos);
    return window.length >= old.length ? window : old;
}

void Compress(DictCompressor* c) {
    CmpWrite(c->writer, CMP_MIN_LENGTH - 1, 4);
    if (c->withOld)
        CmpWrite(c->writer, CMP_MIN_LENGTH_OLD - 1, 4);

    Match held = {0, 0, false};
    uint32_t pos = 0;
    while (pos < c->srcBytes) {
        // A stream past its end is stored raw: stop early.
        if (c->writer->m_dropped)
            return;
        Match found = SearchBoth(c, pos);
        Insert(c, pos);
        if (held.length) {
            if (held.length >= found.length) {
                EmitMatch(c, held);
                uint32_t end = pos - 1 + held.length;
                for (uint32_t p = pos + 1; p < end; ++p)
                    Insert(c, p);
                pos = end;
                held.length = 0;
                continue;
            }
            EmitLiteral(c, pos - 1);
            held = found;
        } else if (found.length) {
            held = found;
        } else {
            EmitLiteral(c, pos);
        }
        ++pos;
    }
    if (held.length)
        EmitMatch(c, held);
    WriteBlock(c);
}

void RunCompressor(CmpWriter* writer, const uint8_t* source, uint32_t sourceBytes, const uint8_t* old,
                   uint32_t oldBytes, bool withOld) {
    DictCompressor* c = static_cast<DictCompressor*>(MEMALLOC(sizeof(DictCompressor), MEM_FLAG_ZERO));
    c->writer = writer;
    c->src = source;
    c->srcBytes = sourceBytes;
    c->old = old;
    c->oldBytes = oldBytes;
    c->withOld = withOld;
    // Small sources need no more links or symbol slots than they have bytes.
    uint32_t links = sourceBytes < CMP_WINDOW ? sourceBytes + 1 : CMP_WINDOW;
    uint32_t slots = sourceBytes < BLOCK_SYMBOLS ? sourceBytes + 1 : BLOCK_SYMBOLS;
    c->head = static_cast<int32_t*>(MEMALLOC(sizeof(int32_t) * WINDOW_HASH_SLOTS, 0));
    c->prev = static_cast<uint16_t*>(MEMALLOC(sizeof(uint16_t) * links, 0));
    c->symbols = static_cast<DictSymbol*>(MEMALLOC(sizeof(DictSymbol) * slots, 0));
    memset(c->head, 0xFF, sizeof(int32_t) * WINDOW_HASH_SLOTS);
    if (withOld) {
        c->oldHead = static_cast<int32_t*>(MEMALLOC(sizeof(int32_t) * OLD_HASH_SLOTS, 0));
        memset(c->oldHead, 0xFF, sizeof(int32_t) * OLD_HASH_SLOTS);
        c->oldPrev = static_cast<int32_t*>(MEMALLOC(sizeof(int32_t) * (oldBytes ? oldBytes : 1), 0));
        for (uint32_t q = 0; q + CMP_MIN_LENGTH_OLD < oldBytes; ++q) {
            uint32_t h = Hash6(old + q);
            c->oldPrev[q] = c->oldHead[h];
            c->oldHead[h] = int32_t(q);
        }
    }
    Compress(c);
    MemFree(c->oldPrev);
    MemFree(c->oldHead);
    MemFree(c->symbols);
    MemFree(c->prev);
    MemFree(c->head);
    MemFree(c);
}

}  // namespace

void CmpDictCompress(CmpWriter* writer, const uint8_t* source, uint32_t sourceBytes) {
    RunCompressor(writer, source, sourceBytes, nullptr, 0, false);
}

void CmpDictCompressOld(CmpWriter* writer, const uint8_t* source, uint32_t sourceBytes, const uint8_t* old,
                        uint32_t oldBytes) {
    RunCompressor(writer, source, sourceBytes, old, oldBytes, true);
}
