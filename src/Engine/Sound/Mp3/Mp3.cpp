/*
 * Decodes MPEG Layer III audio from memory into interleaved 16-bit PCM, one frame per call.
 * Mp3Startup must build the shared tables first; they are only read afterwards. Mp3Open locks onto
 * the first header and rewinds, then each Mp3Decode finds a header, reads its side info and
 * appends the main data to a reservoir. Every granule passes through scale factors, Huffman
 * decoding, dequantizing, stereo, inverse transform and synthesis. The reservoir, overlap and
 * synthesis ring in Mp3Stream carry over between frames, so a stream has to be decoded in order.
 */
#include "Engine/Sound/Mp3/Mp3.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Base/Rtl/Assert.h"
#include "Engine/Sound/Mp3/Mp3Tables.h"

namespace {

// ---------------------------------------------------------------------------
// Tables built at start-up

struct HuffNode {
    // Indices into the nodes array of the same HuffCodes; x and y count only at a leaf.
    int16_t child[2];  // -1 for a leaf
    uint8_t x, y;
};

// First-level lookup on the next 8 bits: bit 15 set gives the tree node reached
// after those 8 bits; otherwise code length << 8 | x | y << 4.
struct HuffCodes {
    // Stays false for a table without codes, for which ReadHuffman writes zeros and reads no bits.
    bool present;
    uint16_t first[256];
    HuffNode* nodes;
    unsigned nodeCount;
};

// Code sets: 0..15 the tables of those numbers, 16 for 16..23, 17 for 24..31,
// 18 and 19 the count-1 tables A and B.
constexpr unsigned kHuffSets = 20;
HuffCodes s_huff[kHuffSets];

// Values to the power 4/3. The largest magnitude is 15 plus 13 extra bits, 15 + 8191 = 8206, which
// fits.
float s_pow43[8208];
float s_pow2q[576];  // 2^(e/4) for e = -512..63
float s_winLong[4][36];
float s_winShort[12];
float s_cosLong[18][36];
float s_cosShort[6][12];
float s_aliasCs[8], s_aliasCa[8];
float s_isRatio1[7][2];
float s_isRatio2[2][32][2];
alignas(16) float s_synthWin[544];
// 1 / (2 cos((2k + 1) pi / 2N)) for the transform sizes N = 32, 16, 8, 4, 2.
float s_dctScale32[16], s_dctScale16[8], s_dctScale8[4], s_dctScale4[2], s_dctScale2[1];

// Set after the tables are complete; the decoder entry points assert it.
std::atomic<bool> s_mp3Started{false};
std::once_flag s_startOnce;

// The exponent counts quarter powers of two, so e = 4 gives 2 and e = -4 gives 0.5. Clamping keeps
// the index inside the table for any input; the highest gain, 255 - 210 = 45, is within it.
float Pow2Quarter(int e) {
    if (e < -512)
        e = -512;
    if (e > 63)
        e = 63;
    return s_pow2q[e + 512];
}

// Reads five-byte records of x, y, code length and a little-endian code up to the end mark, which
// is looked for only at record starts. The pointer is passed by reference and left behind the
// mark, where the next table begins. An empty table returns false with present still false.
bool BuildHuff(HuffCodes* codes, const uint8_t*& p) {
    // Count entries first, then place each code in the tree.
    const uint8_t* start = p;
    unsigned entries = 0;
    while (*p != 'd') {
        p += 5;
        ++entries;
    }
    ++p;
    if (!entries)
        return false;
    codes->present = true;
    // A full binary tree with n leaves has 2n - 1 nodes, so twice the entry count is enough. The
    // array is kept for the life of the process.
    codes->nodes = new HuffNode[entries * 2];
    codes->nodeCount = 1;
    codes->nodes[0] = {{-1, -1}, 0, 0};
    for (const uint8_t* e = start; e < p - 1; e += 5) {
        unsigned len = e[2];
        uint32_t code = e[3] | e[4] << 8;
        int node = 0;
        // Codes are followed from their highest bit: length 3 and code 1 goes child 0, child 0,
        // child 1.
        for (int b = (int)len - 1; b >= 0; --b) {
            unsigned bit = (code >> b) & 1;
            if (codes->nodes[node].child[bit] < 0) {
                ASSERT(codes->nodeCount < entries * 2);
                codes->nodes[codes->nodeCount] = {{-1, -1}, 0, 0};
                codes->nodes[node].child[bit] = (int16_t)codes->nodeCount++;
            }
            node = codes->nodes[node].child[bit];
        }
        codes->nodes[node].x = e[0];
        codes->nodes[node].y = e[1];
    }
    // The first level walks the tree for every 8-bit prefix.
    for (unsigned prefix = 0; prefix < 256; ++prefix) {
        int node = 0;
        unsigned used = 0;
        while (used < 8 && codes->nodes[node].child[0] >= 0) {
            node = codes->nodes[node].child[(prefix >> (7 - used)) & 1];
            ++used;
            if (node < 0)
                break;
        }
        // A code shorter than eight bits fills every slot that begins with it. Code 001 with x = 1
        // and y = 1 puts 0x0311 in all 32 slots from 00100000 to 00111111.
        if (node >= 0 && codes->nodes[node].child[0] < 0 && codes->nodes[node].child[1] < 0)
            codes->first[prefix] = (uint16_t)(used << 8 | codes->nodes[node].x | codes->nodes[node].y << 4);
        else
            codes->first[prefix] = (uint16_t)(0x8000 | (node < 0 ? 0 : node));
    }
    return true;
}

void BuildTables() {
    const uint8_t* p = kMp3HuffList;
    for (unsigned t = 0; t < kMp3HuffListTables; ++t) {
        int id = kMp3HuffListOrder[t];
        unsigned set = id == 32 ? 18 : id == 33 ? 19 : id == 24 ? 17 : (unsigned)id;
        BuildHuff(&s_huff[set], p);
    }
    // Proves that the order list and the packed code list describe the same tables; a missing or
    // extra record would leave the pointer elsewhere.
    ASSERT(p == kMp3HuffList + kMp3HuffListBytes);

    for (unsigned i = 0; i < 8208; ++i)
        s_pow43[i] = (float)std::pow((double)i, 4.0 / 3.0);
    for (int e = -512; e < 64; ++e)
        s_pow2q[e + 512] = (float)std::pow(2.0, e / 4.0);

    const double pi = 3.14159265358979323846;
    for (unsigned i = 0; i < 36; ++i) {
        // One row for each block type. Row 0 is a full sine, row 1 ends in a short slope followed
        // by zeros, and row 3 is its mirror image. Row 2 merely keeps the indexing regular, since
        // Hybrid sends short blocks elsewhere.
        double s = std::sin(pi / 36 * (i + 0.5));
        s_winLong[0][i] = (float)s;
        s_winLong[1][i] = (float)(i < 18 ? s : i < 24 ? 1.0 : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5)) : 0.0);
        s_winLong[3][i] = (float)(i < 6 ? 0.0 : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : s);
        s_winLong[2][i] = s_winLong[0][i];
    }
    for (unsigned i = 0; i < 12; ++i)
        s_winShort[i] = (float)std::sin(pi / 12 * (i + 0.5));
    for (unsigned k = 0; k < 18; ++k)
        for (unsigned i = 0; i < 36; ++i)
            s_cosLong[k][i] = (float)std::cos(pi / 72 * (2 * i + 1 + 18) * (2 * k + 1));
    for (unsigned k = 0; k < 6; ++k)
        for (unsigned i = 0; i < 12; ++i)
            s_cosShort[k][i] = (float)std::cos(pi / 24 * (2 * i + 1 + 6) * (2 * k + 1));
    for (unsigned i = 0; i < 8; ++i) {
        double c = kMp3AliasCoef[i];
        // The two factors satisfy cs² + ca² = 1, so each butterfly is a rotation and keeps the
        // energy. A coefficient of -0.6 gives 0.857 and -0.514.
        s_aliasCs[i] = (float)(1.0 / std::sqrt(1.0 + c * c));
        s_aliasCa[i] = (float)(c / std::sqrt(1.0 + c * c));
    }
    for (unsigned i = 0; i < 7; ++i) {
        // Position 6 would need the tangent of 90 degrees, so its limit is written directly:
        // everything to the left. Position 3 has tangent 1 and splits evenly, 0.5 and 0.5.
        if (i == 6) {
            s_isRatio1[i][0] = 1.0f;
            s_isRatio1[i][1] = 0.0f;
            continue;
        }
        double t = std::tan(i * pi / 12);
        s_isRatio1[i][0] = (float)(t / (1 + t));
        s_isRatio1[i][1] = (float)(1 / (1 + t));
    }
    for (unsigned scale = 0; scale < 2; ++scale) {
        // Odd positions weaken the left channel and even ones the right, in steps of 2^(-1/4) or
        // 2^(-1/2). With scale 1, position 3 gives left 0.5 and right 1, and position 4 gives left
        // 1 and right 0.5.
        double io = scale ? std::sqrt(0.5) : std::pow(2.0, -0.25);
        for (unsigned pos = 0; pos < 32; ++pos) {
            double kl = 1, kr = 1;
            if (pos & 1)
                kl = std::pow(io, (pos + 1) / 2);
            else
                kr = std::pow(io, pos / 2);
            s_isRatio2[scale][pos][0] = (float)kl;
            s_isRatio2[scale][pos][1] = (float)kr;
        }
    }

    // The window scaled for 16-bit output: 2^-16 units x 32768.
    for (unsigned i = 0; i < 512; ++i) {
        // The second half of the window is mirrored from the first, with the sign flipped except
        // at multiples of 64: entry 257 is minus entry 255, entry 320 is plus entry 192.
        int32_t v;
        if (i <= 256)
            v = kMp3SynthWindow[i];
        else
            v = (i % 64) == 0 ? kMp3SynthWindow[512 - i] : -kMp3SynthWindow[512 - i];
        s_synthWin[i] = (float)v * 0.5f;
    }
    float* scales[5] = {s_dctScale32, s_dctScale16, s_dctScale8, s_dctScale4, s_dctScale2};
    // Each level halves n and needs n / 2 factors. The last one, for n = 2, is 0.5 / cos(pi / 4) =
    // 0.7071.
    for (unsigned level = 0, n = 32; n >= 2; ++level, n /= 2)
        for (unsigned k = 0; k < n / 2; ++k)
            scales[level][k] = (float)(0.5 / std::cos((2 * k + 1) * pi / (2 * n)));
}

const float* DctScale(unsigned n) {
    switch (n) {
    case 32: return s_dctScale32;
    case 16: return s_dctScale16;
    case 8: return s_dctScale8;
    case 4: return s_dctScale4;
    default: return s_dctScale2;
    }
}

// out[m] = sum over k of in[k] cos(m (2k + 1) pi / 2N): the even outputs are
// the half-size transform of the folded sums, the odd ones neighbouring pairs
// of the half-size transform of the scaled differences.
template <unsigned N>
void Dct(const float* in, float* out) {
    // The size is a template argument, so the recursion ends at compile time with the one-point
    // case. For two inputs a and b the outputs are a + b and 0.7071 (a - b). in and out must not
    // overlap.
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        const float* scale = DctScale(N);
        float sum[N / 2], diff[N / 2], even[N / 2], odd[N / 2];
        for (unsigned k = 0; k < N / 2; ++k) {
            sum[k] = in[k] + in[N - 1 - k];
            diff[k] = (in[k] - in[N - 1 - k]) * scale[k];
        }
        Dct<N / 2>(sum, even);
        Dct<N / 2>(diff, odd);
        for (unsigned m = 0; m < N / 2; ++m) {
            out[2 * m] = even[m];
            // The last odd output has no right-hand neighbour. That term would be a sum of cosines
            // of odd multiples of 90 degrees, which is zero.
            out[2 * m + 1] = odd[m] + (m + 1 < N / 2 ? odd[m + 1] : 0.0f);
        }
    }
}

// ---------------------------------------------------------------------------
// Header search and side info

struct BitCursor {
    const uint8_t* p;
    unsigned bytes;
    unsigned pos;
};

// Takes bits from the highest of each byte down. Past the end it returns zeros while the position
// still advances, so the fields that follow keep their places.
uint32_t ReadBits(BitCursor& c, unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned byte = c.pos >> 3;
        unsigned bit = byte < c.bytes ? (c.p[byte] >> (7 - (c.pos & 7))) & 1 : 0;
        v = v << 1 | bit;
        ++c.pos;
    }
    return v;
}

// The first header can stand for the current one, because AcceptHeader rejects a frame of another
// version.
bool IsMpeg1(const Mp3Stream* mp) {
    return mp->firstMpeg1 != 0;
}

// Accepts a candidate header; fills the frame fields when it is a Layer III
// frame that agrees with the stream's first header.
bool AcceptHeader(Mp3Stream* mp, uint32_t h) {
    // Eleven set bits mark a possible header. They can also turn up inside audio data, hence the
    // further tests.
    if ((h & 0xFFE00000u) != 0xFFE00000u)
        return false;
    uint32_t mpeg25 = ((h >> 20) & 1) == 0;
    uint32_t mpeg1 = (h >> 19) & 1;
    uint32_t layer = (h >> 17) & 3;
    uint32_t bitrateIndex = (h >> 12) & 15;
    uint32_t rateIndex = (h >> 10) & 3;
    if (mpeg25 && mpeg1)
        return false;  // the reserved version
    // Layer III is coded as 1. Bitrate index 0 names no rate, from which no frame length could be
    // computed; 15 and sample rate index 3 are not valid values.
    if (layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    // Once a stream is under way, a candidate with another version, layer or sample rate is taken
    // for a false match and the search goes on.
    if (mp->haveFirst) {
        if (mpeg1 != mp->firstMpeg1 || mpeg25 != mp->firstMpeg25 || layer != mp->firstLayer ||
            rateIndex != mp->firstRateIndex)
            return false;
        // A frame of another channel count would break the interleaving of the output.
        if ((((h >> 6) & 3) == 3) != (mp->firstMode == 3))
            return false;
    } else {
        mp->haveFirst = 1;
        mp->firstMpeg1 = mpeg1;
        mp->firstMpeg25 = mpeg25;
        mp->firstLayer = layer;
        mp->firstRateIndex = rateIndex;
        mp->firstProtection = (h >> 16) & 1;
        mp->firstMode = (h >> 6) & 3;
        mp->firstCopyright = (h >> 3) & 1;
        mp->firstOriginal = (h >> 2) & 1;
    }
    mp->protection = (h >> 16) & 1;
    mp->bitrateIndex = bitrateIndex;
    mp->rateIndex = rateIndex;
    mp->padding = (h >> 9) & 1;
    mp->privateBit = (h >> 8) & 1;
    mp->mode = (h >> 6) & 3;
    mp->modeExt = (h >> 4) & 3;
    mp->copyright = (h >> 3) & 1;
    mp->original = (h >> 2) & 1;
    mp->emphasis = h & 3;
    mp->channels = mp->mode == 3 ? 1 : 2;
    mp->granules = mpeg1 ? 2 : 1;
    // A set protection bit means no checksum; otherwise two checksum bytes follow the four header
    // bytes.
    mp->headerBytes = mp->protection ? 4 : 6;
    mp->sideInfoBytes = mpeg1 ? (mp->channels == 1 ? 17 : 32) : (mp->channels == 1 ? 9 : 17);
    mp->bitrate = kMp3Bitrate[mpeg1 ? 0 : 1][bitrateIndex];
    mp->sampleRate = kMp3SampleRate[mpeg25 ? 2 : mpeg1][rateIndex];
    // The integer division drops the fraction, which the padding bit makes up for now and then. At
    // 128000 bit/s and 44100 Hz, 144 x 128000 / 44100 gives 417 bytes; in stereo without a
    // checksum 417 - 36 = 381 of them are main data.
    mp->frameBytes = (mpeg1 ? 144 : 72) * mp->bitrate / mp->sampleRate + mp->padding;
    uint32_t overhead = mp->headerBytes + mp->sideInfoBytes;
    // The values are unsigned, so a frame shorter than its own overhead must be caught before
    // subtracting.
    mp->mainDataBytes = mp->frameBytes > overhead ? mp->frameBytes - overhead : 0;
    return true;
}

void ReadSideInfo(Mp3Stream* mp) {
    // Side info that the input cuts short reads as zeros.
    BitCursor c{mp->data, mp->bytes, (mp->frameStart + mp->headerBytes) * 8};
    bool mpeg1 = IsMpeg1(mp);
    unsigned nch = mp->channels;
    // The field widths have to add up to sideInfoBytes. MPEG-1 stereo reads 9 + 3 + 8 bits and
    // four times 59, which is 256 bits or 32 bytes; mono in the lower rates reads 8 + 1 + 63 = 72
    // bits or 9 bytes.
    if (mpeg1) {
        mp->mainDataBegin = ReadBits(c, 9);
        mp->privateBits = ReadBits(c, nch == 1 ? 5 : 3);
        for (unsigned ch = 0; ch < nch; ++ch)
            mp->scfsi[ch] = ReadBits(c, 4);
    } else {
        mp->mainDataBegin = ReadBits(c, 8);
        mp->privateBits = ReadBits(c, nch == 1 ? 1 : 2);
        mp->scfsi[0] = mp->scfsi[1] = 0;
    }
    for (unsigned gr = 0; gr < mp->granules; ++gr) {
        for (unsigned ch = 0; ch < nch; ++ch) {
            Mp3Granule& g = mp->granule[gr][ch];
            g.part23Length = ReadBits(c, 12);
            g.bigValues = ReadBits(c, 9);
            // Two lines per pair makes 288 pairs fill all 576 lines. ReadHuffman relies on this
            // limit to stay inside its output array.
            if (g.bigValues > 288)
                g.bigValues = 288;  // more pairs than lines: corrupt
            g.globalGain = ReadBits(c, 8);
            g.scalefacCompress = ReadBits(c, mpeg1 ? 4 : 9);
            g.windowSwitching = ReadBits(c, 1);
            // Both branches consume 22 bits, so the fields after them sit at the same place either
            // way.
            if (g.windowSwitching) {
                g.blockType = ReadBits(c, 2);
                g.mixedBlock = ReadBits(c, 1);
                g.tableSelect[0] = ReadBits(c, 5);
                g.tableSelect[1] = ReadBits(c, 5);
                g.tableSelect[2] = 0;
                for (unsigned w = 0; w < 3; ++w)
                    g.subblockGain[w] = ReadBits(c, 3);
                // Window switching sends no region counts; ReadHuffman takes the boundary from
                // Mp3Region1Start instead.
                g.region0Count = 0;
                g.region1Count = 0;
            } else {
                g.blockType = 0;
                g.mixedBlock = 0;
                for (unsigned r = 0; r < 3; ++r)
                    g.tableSelect[r] = ReadBits(c, 5);
                g.subblockGain[0] = g.subblockGain[1] = g.subblockGain[2] = 0;
                g.region0Count = ReadBits(c, 4);
                g.region1Count = ReadBits(c, 3);
            }
            // The lower-rate formats do not transmit this flag. ReadScaleFactorsMpeg2 derives it
            // later.
            g.preflag = mpeg1 ? ReadBits(c, 1) : 0;
            g.scalefacScale = ReadBits(c, 1);
            g.count1Table = ReadBits(c, 1);
        }
    }
}

// Finds the next acceptable header from mp->pos; false after the search limit
// or at the end of the input.
bool FindHeader(Mp3Stream* mp) {
    mp->scanned = 0;
    uint32_t last = 0;
    unsigned have = 0;
    while (mp->pos < mp->bytes) {
        // Bounds the work done on input without any frame. The counter restarts with each call, so
        // the limit applies to one gap between frames.
        if (++mp->scanned > MP3_HEADER_SEARCH)
            return false;
        // The last four bytes slide through one word, so a header is found at any byte offset. The
        // have counter blocks tests until four bytes have really been read.
        last = last << 8 | mp->data[mp->pos++];
        if (++have < 4)
            continue;
        if (AcceptHeader(mp, last)) {
            // pos is already behind the four header bytes. ReadSideInfo needs frameStart and the
            // sizes AcceptHeader has just filled in.
            mp->frameStart = mp->pos - 4;
            ReadSideInfo(mp);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Main data

uint32_t Peek32(const Mp3Stream* mp) {
    // Returns the next 32 bits without consuming them. With bitPos 13 it starts in byte 1, shifts
    // by 5, and takes the missing 5 bits from the fifth byte.
    unsigned byte = mp->bitPos >> 3;
    if (byte >= mp->resEnd)
        return 0;
    const uint8_t* r = mp->reservoir + byte;  // zero padding follows the data
    uint32_t v = (uint32_t)r[0] << 24 | (uint32_t)r[1] << 16 | (uint32_t)r[2] << 8 | r[3];
    unsigned shift = mp->bitPos & 7;
    if (shift)
        v = v << shift | r[4] >> (8 - shift);
    return v;
}

uint32_t GetBits(Mp3Stream* mp, unsigned n) {
    // Shifting a 32-bit value by 32 is undefined, so a field of no bits has to return early. Such
    // fields are common: many scale factor lengths are 0.
    if (n == 0)
        return 0;
    uint32_t v = Peek32(mp) >> (32 - n);
    mp->bitPos += n;
    return v;
}

// Decodes one code of a set; returns x | y << 4.
unsigned HuffDecode(Mp3Stream* mp, const HuffCodes& codes) {
    uint32_t bits = Peek32(mp);
    uint16_t e = codes.first[bits >> 24];
    // Short codes finish here: entry 0x0311 consumes 3 bits and returns 0x11, that is x = 1 and y
    // = 1.
    if (!(e & 0x8000)) {
        mp->bitPos += e >> 8;
        return e & 0xFF;
    }
    // The entry names the tree node reached after eight bits, and the walk goes on with the ninth.
    // A missing child ends it at the last valid node, so a corrupt code still yields a value.
    int node = e & 0x7FFF;
    unsigned used = 8;
    const HuffNode* nodes = codes.nodes;
    // The longest code has 19 bits, well inside the 32 peeked.
    while (used < 32 && (nodes[node].child[0] >= 0 || nodes[node].child[1] >= 0)) {
        int next = nodes[node].child[(bits >> (31 - used)) & 1];
        ++used;
        if (next < 0)
            break;
        node = next;
    }
    mp->bitPos += used;
    return nodes[node].x | nodes[node].y << 4;
}

void ReadScaleFactorsMpeg1(Mp3Stream* mp, unsigned gr, unsigned ch) {
    const Mp3Granule& g = mp->granule[gr][ch];
    unsigned slen1 = kMp3Slen[0][g.scalefacCompress];
    unsigned slen2 = kMp3Slen[1][g.scalefacCompress];
    uint8_t* sl = mp->scaleLong[ch];
    // Short blocks carry a factor for each band and window, 36 in all. A mixed block sends 8 long
    // bands and then short bands 3 to 11, 8 + 27 = 35 values. The shorter length table entry slen2
    // or slen1 is picked by band.
    if (g.windowSwitching && g.blockType == 2) {
        unsigned sfb = 0;
        if (g.mixedBlock) {
            for (; sfb < 8; ++sfb)
                sl[sfb] = (uint8_t)GetBits(mp, slen1);
            sfb = 3;
        }
        for (; sfb < 12; ++sfb)
            for (unsigned w = 0; w < 3; ++w)
                mp->scaleShort[ch][sfb][w] = (uint8_t)GetBits(mp, sfb < 6 ? slen1 : slen2);
        // The highest band has no transmitted factor and must read as zero, as must long band 21
        // further down.
        for (unsigned w = 0; w < 3; ++w)
            mp->scaleShort[ch][12][w] = 0;
        return;
    }
    static const uint8_t groupStart[5] = {0, 6, 11, 16, 21};
    for (unsigned grp = 0; grp < 4; ++grp) {
        // One bit per group of bands, highest bit first: scfsi = 8 reuses bands 0 to 5. This works
        // because scaleLong is not cleared between the two granules.
        bool reuse = gr == 1 && (mp->scfsi[ch] >> (3 - grp) & 1);
        if (reuse)
            continue;  // kept from the first granule
        unsigned slen = grp < 2 ? slen1 : slen2;
        for (unsigned sfb = groupStart[grp]; sfb < groupStart[grp + 1]; ++sfb)
            sl[sfb] = (uint8_t)GetBits(mp, slen);
    }
    sl[21] = 0;
}

void ReadScaleFactorsMpeg2(Mp3Stream* mp, unsigned ch) {
    Mp3Granule& g = mp->granule[0][ch];
    unsigned slen[4] = {0, 0, 0, 0};
    unsigned row;
    unsigned sfc = g.scalefacCompress;
    // In intensity stereo the right channel's factors are positions rather than gains, and they
    // use their own split of the compress value.
    bool intensityRight = ch == 1 && mp->mode == 1 && (mp->modeExt & 1);
    if (!intensityRight) {
        // The four bit lengths are packed into one number. 250 gives 15 / 5 = 3, 15 % 5 = 0, 10 >>
        // 2 = 2 and 250 & 3 = 2. The chosen row tells how many bands use each length.
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            row = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5;
            slen[1] = (sfc >> 2) % 5;
            slen[2] = sfc & 3;
            row = 1;
        } else {
            sfc -= 500;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            row = 2;
            g.preflag = 1;
        }
    } else {
        // The lowest bit is not part of the lengths; IntensityBand reads it as the choice of step
        // size.
        unsigned isc = sfc >> 1;
        if (isc < 180) {
            slen[0] = isc / 36;
            slen[1] = (isc % 36) / 6;
            slen[2] = (isc % 36) % 6;
            row = 3;
        } else if (isc < 244) {
            isc -= 180;
            slen[0] = (isc % 64) >> 4;
            slen[1] = (isc % 16) >> 2;
            slen[2] = isc % 4;
            row = 4;
        } else {
            isc -= 244;
            slen[0] = isc / 3;
            slen[1] = isc % 3;
            row = 5;
        }
        g.preflag = 0;
    }
    bool shortBlocks = g.windowSwitching && g.blockType == 2;
    unsigned col = shortBlocks ? (g.mixedBlock ? 2 : 1) : 0;
    const uint8_t* counts = kMp3SfbPartitions[row][col];

    // Slots in reading order: long bands, then short bands window by window.
    unsigned longSlots = 0, shortFrom = 0;
    if (!shortBlocks)
        longSlots = 21;
    else if (g.mixedBlock)
        longSlots = 6, shortFrom = 3;
    unsigned slot = 0;
    // Bands that receive no value below must be zero, since the arrays still hold the previous
    // frame's factors.
    memset(mp->scaleLong[ch], 0, sizeof mp->scaleLong[ch]);
    memset(mp->scaleShort[ch], 0, sizeof mp->scaleShort[ch]);
    for (unsigned part = 0; part < 4; ++part) {
        for (unsigned n = 0; n < counts[part]; ++n, ++slot) {
            uint8_t v = (uint8_t)GetBits(mp, slen[part]);
            // The largest value a field can hold marks an illegal position, 7 for three bits. A
            // field of no bits gives value 0 and maximum 0, so such a band is not treated as
            // intensity coded.
            uint8_t max = (uint8_t)((1u << slen[part]) - 1);
            if (slot < longSlots) {
                mp->scaleLong[ch][slot] = v;
                if (intensityRight)
                    mp->isMaxLong[slot] = max;
            } else {
                unsigned s = slot - longSlots;
                // In a mixed block slot 10 is the fifth after the six long ones: s = 4, so band 3
                // + 1 = 4, window 1.
                unsigned sfb = shortFrom + s / 3;
                if (sfb < 13) {
                    mp->scaleShort[ch][sfb][s % 3] = v;
                    if (intensityRight)
                        mp->isMaxShort[sfb] = max;
                }
            }
        }
    }
    if (intensityRight) {
        mp->isMaxLong[21] = mp->isMaxLong[20];
        mp->isMaxShort[12] = mp->isMaxShort[11];
    }
}

// Decodes one channel's 576 quantized lines: pairs with large values, then quadruples of -1, 0 or
// 1, then zeros. The parameter end is the bit where this channel's share stops.
void ReadHuffman(Mp3Stream* mp, unsigned ch, const Mp3Granule& g, const Mp3Bands& bands, uint32_t end) {
    int16_t* out = mp->huff[ch];
    unsigned bigLines = g.bigValues * 2;
    unsigned r1, r2;
    if (g.windowSwitching) {
        // With window switching there are just two regions, so the second one runs to the last
        // line.
        r1 = Mp3Region1Start(g.blockType, g.mixedBlock, mp->firstMpeg25, bands);
        r2 = 576;
    } else {
        // The counts are stored less one each: counts 3 and 2 put the boundaries at long band
        // edges 4 and 7. The sums can reach 24, beyond the 23 edges, hence the checks.
        unsigned i1 = g.region0Count + 1, i2 = g.region0Count + g.region1Count + 2;
        r1 = i1 < 23 ? bands.longEdge[i1] : 576;
        r2 = i2 < 23 ? bands.longEdge[i2] : 576;
    }
    unsigned i = 0;
    for (; i < bigLines; i += 2) {
        unsigned region = i < r1 ? 0 : i < r2 ? 1 : 2;
        unsigned table = g.tableSelect[region];
        // Tables 16 to 23 share one code set, as do 24 to 31. They differ in the number of extra
        // bits looked up below.
        unsigned set = table < 16 ? table : table < 24 ? 16 : 17;
        if (!s_huff[set].present) {
            out[i] = out[i + 1] = 0;  // table 0, and the two the standard leaves empty
            continue;
        }
        unsigned xy = HuffDecode(mp, s_huff[set]);
        unsigned linbits = kMp3Linbits[table];
        int v[2] = {(int)(xy & 15), (int)(xy >> 4)};
        for (int k = 0; k < 2; ++k) {
            // 15 is an escape when the table has extra bits: with 4 of them reading 0110 the value
            // is 15 + 6 = 21. The sign bit follows the extra bits, and x is finished before y
            // begins, so this order cannot change.
            if (v[k] == 15 && linbits)
                v[k] += (int)GetBits(mp, linbits);
            if (v[k] && GetBits(mp, 1))
                v[k] = -v[k];
            out[i + k] = (int16_t)v[k];
        }
    }
    const HuffCodes& quad = s_huff[g.count1Table ? 19 : 18];
    // The number of quadruples is not transmitted; they go on until the channel's bits or the
    // lines run out.
    while (i + 4 <= 576 && mp->bitPos < end) {
        unsigned vwxy = HuffDecode(mp, quad);
        int v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = (vwxy >> (3 - k)) & 1;
            if (v[k] && GetBits(mp, 1))
                v[k] = -1;
        }
        if (mp->bitPos > end)
            break;  // the last quadruple ran past this channel's bits: stuffing
        for (int k = 0; k < 4; ++k)
            out[i + k] = (int16_t)v[k];
        i += 4;
    }
    unsigned nz = i;
    for (; i < 576; ++i)
        out[i] = 0;
    // Trims to just behind the last non-zero line. Dequantize and the filter bank use this count
    // to skip empty bands.
    while (nz > 0 && out[nz - 1] == 0)
        --nz;
    mp->nonzero[ch] = nz;
    // The position is forced to the end whatever was consumed, so stuffing bits or a corrupt code
    // cannot shift the next channel.
    mp->bitPos = end;
}

// Applies the power to the magnitude and then restores the sign: -8 with factor 1 gives -16.
float Requant(int v, float factor) {
    float m = s_pow43[v < 0 ? -v : v] * factor;
    return v < 0 ? -m : m;
}

void Dequantize(Mp3Stream* mp, unsigned ch, const Mp3Granule& g, const Mp3Bands& bands) {
    const int16_t* h = mp->huff[ch];
    float* xr = mp->xr[ch];
    unsigned nz = mp->nonzero[ch];
    // The exponent is in quarter powers of two, with a global gain of 210 as unity. A scale factor
    // step costs 2 or 4 of them: gain 210, factor 2 and mult 2 give 2^(-1) = 0.5.
    int gain = (int)g.globalGain - 210;
    int mult = g.scalefacScale ? 4 : 2;
    memset(xr, 0, sizeof mp->xr[ch]);
    bool shortBlocks = g.windowSwitching && g.blockType == 2;
    unsigned shortStart = 0;
    if (!shortBlocks || g.mixedBlock) {
        unsigned limit = shortBlocks ? bands.shortEdge[3] * 3u : 576u;
        // Bands starting at or above nz hold nothing but zeros, which the memset has already
        // written.
        for (unsigned sfb = 0; sfb < 22 && bands.longEdge[sfb] < limit && bands.longEdge[sfb] < nz; ++sfb) {
            int sf = mp->scaleLong[ch][sfb] + (g.preflag ? kMp3Pretab[sfb] : 0);
            float factor = Pow2Quarter(gain - mult * sf);
            unsigned end = bands.longEdge[sfb + 1] < limit ? bands.longEdge[sfb + 1] : limit;
            for (unsigned i = bands.longEdge[sfb]; i < end; ++i)
                xr[i] = Requant(h[i], factor);
        }
        if (!shortBlocks)
            return;
        shortStart = 3;
    }
    for (unsigned sfb = shortStart; sfb < 13; ++sfb) {
        unsigned width = bands.shortEdge[sfb + 1] - bands.shortEdge[sfb];
        unsigned start = bands.shortEdge[sfb] * 3;
        if (start >= nz)
            break;
        for (unsigned w = 0; w < 3; ++w) {
            // One step of subblock gain is 8 quarter powers, a factor of 4 down for that window.
            int e = gain - 8 * (int)g.subblockGain[w] - mult * mp->scaleShort[ch][sfb][w];
            float factor = Pow2Quarter(e);
            for (unsigned f = 0; f < width; ++f) {
                // Lines are still in stream order here, window after window within a band. Stereo
                // depends on this layout; Reorder changes it afterwards.
                unsigned i = start + w * width + f;
                xr[i] = Requant(h[i], factor);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Stereo

void MidSide(float* l, float* r, unsigned from, unsigned to) {
    // 1 / sqrt(2) keeps the energy equal: mid 1 and side 1 give left 1.414 and right 0.
    const float k = 0.70710677f;
    for (unsigned i = from; i < to; ++i) {
        float m = l[i], s = r[i];
        l[i] = (m + s) * k;
        r[i] = (m - s) * k;
    }
}

// Intensity stereo of one band; false when its position is illegal.
bool IntensityBand(Mp3Stream* mp, unsigned from, unsigned to, unsigned pos, unsigned max) {
    float kl, kr;
    // MPEG-1 marks an illegal position with 7, the other formats with the largest value of the
    // field. On false the lines are untouched, so the caller may still apply mid-side.
    if (IsMpeg1(mp)) {
        if (pos >= 7)
            return false;
        kl = s_isRatio1[pos][0];
        kr = s_isRatio1[pos][1];
    } else {
        if (pos == max)
            return false;
        unsigned scale = mp->granule[0][1].scalefacCompress & 1;
        kl = s_isRatio2[scale][pos & 31][0];
        kr = s_isRatio2[scale][pos & 31][1];
    }
    float* l = mp->xr[0];
    float* r = mp->xr[1];
    // The right channel is rebuilt entirely from the left one, which carries the shared signal of
    // the band.
    for (unsigned i = from; i < to; ++i) {
        float v = l[i];
        l[i] = v * kl;
        r[i] = v * kr;
    }
    return true;
}

// Needs both channels dequantized and not yet reordered. Intensity applies only to bands above the
// right channel's last non-zero content; the bands below are mid-side or left as they are.
void Stereo(Mp3Stream* mp, unsigned gr, const Mp3Bands& bands) {
    bool ms = mp->modeExt & 2;
    bool is = mp->modeExt & 1;
    float* l = mp->xr[0];
    float* r = mp->xr[1];
    unsigned top = mp->nonzero[0] > mp->nonzero[1] ? mp->nonzero[0] : mp->nonzero[1];
    if (!is) {
        if (ms)
            MidSide(l, r, 0, top);
        // Mid-side spreads content into both channels, so both take the larger line count.
        mp->nonzero[0] = mp->nonzero[1] = top;
        return;
    }
    const Mp3Granule& g = mp->granule[gr][1];
    // Each band gets one treatment: intensity if it lies in the region and has a legal position,
    // otherwise mid-side if the frame uses it.
    auto band = [&](unsigned from, unsigned to, bool inRegion, unsigned pos, unsigned max) {
        if (!(inRegion && IntensityBand(mp, from, to, pos, max)) && ms)
            MidSide(l, r, from, to);
    };
    bool shortBlocks = g.windowSwitching && g.blockType == 2;
    bool longIntensity = !shortBlocks;
    if (shortBlocks) {
        unsigned firstShort = g.mixedBlock ? 3 : 0;
        bool anyShortNonzero = false;
        for (unsigned w = 0; w < 3; ++w) {
            // Every window has its own boundary, searched from the top band down. A window that is
            // silent in the right channel keeps -1, which puts all its bands in the intensity
            // region.
            int last = -1;
            for (int sfb = 12; sfb >= (int)firstShort && last < 0; --sfb) {
                unsigned width = bands.shortEdge[sfb + 1] - bands.shortEdge[sfb];
                unsigned start = bands.shortEdge[sfb] * 3 + w * width;
                for (unsigned i = start; i < start + width; ++i)
                    if (r[i] != 0.0f) {
                        last = sfb;
                        break;
                    }
            }
            if (last >= 0)
                anyShortNonzero = true;
            for (unsigned sfb = firstShort; sfb < 13; ++sfb) {
                unsigned width = bands.shortEdge[sfb + 1] - bands.shortEdge[sfb];
                unsigned start = bands.shortEdge[sfb] * 3 + w * width;
                // The top band has no position of its own and borrows the one below, as long band
                // 21 does from 20.
                unsigned posSfb = sfb == 12 ? 11 : sfb;
                band(start, start + width, (int)sfb > last, mp->scaleShort[1][posSfb][w], mp->isMaxShort[posSfb]);
            }
        }
        if (g.mixedBlock) {
            unsigned limit = bands.shortEdge[3] * 3;
            // Non-zero short lines lie above the long part, so the long bands are then below the
            // boundary and cannot be intensity coded.
            if (anyShortNonzero) {
                if (ms)
                    MidSide(l, r, 0, limit);
            } else {
                longIntensity = true;
            }
        }
    }
    if (longIntensity) {
        unsigned limit = shortBlocks ? bands.shortEdge[3] * 3u : 576u;
        unsigned nz = mp->nonzero[1] < limit ? mp->nonzero[1] : limit;
        unsigned first = 0;
        // Counts the bands that start below the last non-zero line: with edges 0, 4, 8, 12 and nz
        // = 10 the result is 3, so intensity starts at band 3.
        while (first < 22 && bands.longEdge[first] < nz)
            ++first;
        // The band holding the last non-zero line is not intensity coded.
        for (unsigned sfb = 0; sfb < 22 && bands.longEdge[sfb] < limit; ++sfb) {
            unsigned to = bands.longEdge[sfb + 1] < limit ? bands.longEdge[sfb + 1] : limit;
            unsigned posSfb = sfb == 21 ? 20 : sfb;
            band(bands.longEdge[sfb], to, sfb >= first, mp->scaleLong[1][posSfb], mp->isMaxLong[posSfb]);
        }
    }
    // Intensity may have put content in the right channel anywhere the left had some, so the
    // counts are raised to the full range rather than computed anew.
    mp->nonzero[0] = mp->nonzero[1] = 576;
}

// ---------------------------------------------------------------------------
// Filter bank

void Reorder(float* xr, const Mp3Bands& bands, bool mixed) {
    float tmp[576];
    unsigned from = mixed ? 3 : 0;
    unsigned base = bands.shortEdge[from] * 3;
    unsigned count = 576 - base;
    for (unsigned sfb = from; sfb < 13; ++sfb) {
        unsigned width = bands.shortEdge[sfb + 1] - bands.shortEdge[sfb];
        unsigned start = bands.shortEdge[sfb] * 3;
        for (unsigned w = 0; w < 3; ++w)
            for (unsigned f = 0; f < width; ++f)
                tmp[start + f * 3 + w - base] = xr[start + w * width + f];
    }
    memcpy(xr + base, tmp, count * sizeof(float));
}

void AliasReduce(float* xr, unsigned boundaries) {
    // Each boundary mixes the eight lines below it with the eight above, working outward. There
    // are 31 boundaries between 32 subbands, so a larger count would run past the array.
    for (unsigned sb = 1; sb <= boundaries; ++sb) {
        float* lo = xr + 18 * sb - 1;
        float* hi = xr + 18 * sb;
        for (unsigned i = 0; i < 8; ++i) {
            // Both old values are read before either is written, since each result needs the two
            // of them.
            float a = lo[-(int)i], b = hi[i];
            lo[-(int)i] = a * s_aliasCs[i] - b * s_aliasCa[i];
            hi[i] = b * s_aliasCs[i] + a * s_aliasCa[i];
        }
    }
}

void ImdctLong(const float* in, const float* win, float* out) {
    float x[36] = {};
    // Adds up one cosine row per coefficient; skipping zeros saves most of the work in quiet
    // subbands.
    for (unsigned k = 0; k < 18; ++k) {
        float v = in[k];
        if (v == 0.0f)
            continue;
        const float* c = s_cosLong[k];
        for (unsigned i = 0; i < 36; ++i)
            x[i] += v * c[i];
    }
    for (unsigned i = 0; i < 36; ++i)
        out[i] = x[i] * win[i];
}

void ImdctShort(const float* in, float* out) {
    for (unsigned i = 0; i < 36; ++i)
        out[i] = 0.0f;
    // Three 12-sample pieces start at 6, 12 and 18, overlapping by half. They cover samples 6 to
    // 29, and the outer six on each side stay zero.
    for (unsigned w = 0; w < 3; ++w) {
        float y[12] = {};
        for (unsigned k = 0; k < 6; ++k) {
            float v = in[3 * k + w];
            const float* c = s_cosShort[k];
            for (unsigned i = 0; i < 12; ++i)
                y[i] += v * c[i];
        }
        for (unsigned i = 0; i < 12; ++i)
            out[6 + 6 * w + i] += y[i] * s_winShort[i];
    }
}

void Hybrid(Mp3Stream* mp, unsigned ch, const Mp3Granule& g, unsigned subbands) {
    float* xr = mp->xr[ch];
    bool shortBlocks = g.windowSwitching && g.blockType == 2;
    for (unsigned sb = 0; sb < 32; ++sb) {
        float* prev = mp->overlap[ch][sb];
        float z[36];
        // A subband without content still has to play out the tail of the previous granule, and
        // that tail is then cleared so it is not heard twice.
        if (sb >= subbands) {
            for (unsigned t = 0; t < 18; ++t) {
                mp->hybrid[ch][t][sb] = prev[t];
                prev[t] = 0.0f;
            }
        } else {
            // The two lowest subbands of a mixed block are long and use the plain sine window.
            if (shortBlocks && !(g.mixedBlock && sb < 2))
                ImdctShort(xr + 18 * sb, z);
            else
                ImdctLong(xr + 18 * sb, s_winLong[shortBlocks ? 0 : g.blockType], z);
            // The first half is added to the tail saved last time, and the second half becomes the
            // next tail. Overlapping halves like this cancels the transform's aliasing, so
            // granules cannot be skipped or swapped.
            for (unsigned t = 0; t < 18; ++t) {
                mp->hybrid[ch][t][sb] = z[t] + prev[t];
                prev[t] = z[t + 18];
            }
        }
        // Odd subbands come out with their spectrum reversed; negating every second sample turns
        // it round before synthesis.
        if (sb & 1)
            for (unsigned t = 1; t < 18; t += 2)
                mp->hybrid[ch][t][sb] = -mp->hybrid[ch][t][sb];
    }
}

int16_t ToPcm(float v) {
    // Limits are checked before the conversion, because casting a float outside the integer range
    // is undefined. Rounding is away from zero at halves: 2.5 gives 3 and -2.5 gives -3.
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return (int16_t)(v >= 0.0f ? (int)(v + 0.5f) : -(int)(-v + 0.5f));
}

// One time slot of 32 subband samples into 32 PCM samples.
void Synth(Mp3Stream* mp, unsigned ch, unsigned off, const float* s, uint8_t* pcm, unsigned stride) {
    float c[32];
    Dct<32>(s, c);
    float* v = mp->synth[ch];
    // V = N.S through the 32-point transform and its symmetries.
    float vv[64];
    // The 64 values need cosines of index 16 to 79, but the transform supplies just 0 to 31. The
    // others follow by symmetry: index 32 is zero, 33 is minus 31, and 48 + 16 = 64 is minus 0.
    for (unsigned i = 0; i < 16; ++i)
        vv[i] = c[i + 16];
    vv[16] = 0.0f;
    for (unsigned i = 17; i < 48; ++i)
        vv[i] = -c[48 - i];
    for (unsigned i = 48; i < 64; ++i)
        vv[i] = -c[i - 48];
    // Written twice, 1024 apart, so the window sum can read up to 1023 values past off without
    // wrapping. off must be a multiple of 64 below 1024.
    memcpy(v + off, vv, sizeof vv);
    memcpy(v + off + 1024, vv, sizeof vv);

    float out[32] = {};
    const float* base = v + off;
    // Each output sample is a sum of 16 products, two for each step of 128 values in the ring.
    for (unsigned i = 0; i < 8; ++i) {
        const float* a = base + 128 * i;
        const float* b = base + 128 * i + 96;
        const float* wa = s_synthWin + 64 * i;
        const float* wb = s_synthWin + 64 * i + 32;
        for (unsigned j = 0; j < 32; ++j)
            out[j] += a[j] * wa[j];
        for (unsigned j = 0; j < 32; ++j)
            out[j] += b[j] * wb[j];
    }
    for (unsigned j = 0; j < 32; ++j) {
        int16_t sample = ToPcm(out[j]);
        // Stepping by stride leaves room for the other channel's samples; memcpy avoids any demand
        // on the alignment of pcm.
        memcpy(pcm + j * stride, &sample, 2);
    }
}

// Decodes the frame whose header was just found; false when its main data
// begins in data the reservoir does not hold.
bool DecodeFrame(Mp3Stream* mp) {
    // Append this frame's main data, zero-filled where the input ends.
    if (mp->resEnd + mp->mainDataBytes > MP3_RESERVOIR - 5) {
        // Space is made at the front, so with more than 4096 bytes held the newest ones stay;
        // those are what mainDataBegin counts back into.
        unsigned drop = mp->resEnd > 4096 ? 4096 : mp->resEnd;
        memmove(mp->reservoir, mp->reservoir + drop, mp->resEnd - drop);
        mp->resEnd -= drop;
    }
    // Marks where this frame's own bytes begin. mainDataBegin is measured backward from here, not
    // from the new end.
    unsigned prevEnd = mp->resEnd;
    unsigned from = mp->frameStart + mp->headerBytes + mp->sideInfoBytes;
    for (unsigned i = 0; i < mp->mainDataBytes; ++i) {
        unsigned at = from + i;
        mp->reservoir[mp->resEnd++] = at < mp->bytes ? mp->data[at] : 0;
    }
    // Peek32 may read four bytes beyond the one it starts in, so zeros must follow the data.
    memset(mp->reservoir + mp->resEnd, 0, 8);
    // Moves on before the frame is judged, so a rejected frame is stepped over whole and the next
    // search starts where the next header is expected.
    mp->pos = mp->frameStart + mp->frameBytes;
    if (mp->pos > mp->bytes)
        mp->pos = mp->bytes;

    // Happens when decoding starts in the middle of a stream, for instance with begin 100 and an
    // empty reservoir. The bytes appended above stay, so the frames after it can still refer to
    // them.
    if (mp->mainDataBegin > prevEnd)
        return false;
    // With prevEnd 500 and begin 120, reading starts at byte 380, bit 3040. The granules then
    // follow one another without gaps.
    mp->bitPos = (prevEnd - mp->mainDataBegin) * 8;

    bool mpeg1 = IsMpeg1(mp);
    const Mp3Bands& bands = kMp3Bands[Mp3BandIndex(mpeg1, mp->firstMpeg25, mp->rateIndex)];
    unsigned nch = mp->channels;
    unsigned stride = nch * 2;
    uint8_t* pcm = mp->pcm;
    for (unsigned gr = 0; gr < mp->granules; ++gr) {
        for (unsigned ch = 0; ch < nch; ++ch) {
            const Mp3Granule& g = mp->granule[gr][ch];
            uint32_t start = mp->bitPos;
            // The length covers scale factors and Huffman data together, so the start has to be
            // noted before either is read.
            uint32_t end = start + g.part23Length;
            if (mpeg1)
                ReadScaleFactorsMpeg1(mp, gr, ch);
            else
                ReadScaleFactorsMpeg2(mp, ch);
            ReadHuffman(mp, ch, g, bands, end);
            Dequantize(mp, ch, g, bands);
        }
        // Comes after the loop over the channels because it needs both spectra.
        if (nch == 2 && mp->mode == 1)
            Stereo(mp, gr, bands);
        unsigned top = 0;
        bool anyShort = false;
        for (unsigned ch = 0; ch < nch; ++ch) {
            const Mp3Granule& g = mp->granule[gr][ch];
            if (g.windowSwitching && g.blockType == 2) {
                anyShort = true;
                Reorder(mp->xr[ch], bands, g.mixedBlock);
            }
            if (mp->nonzero[ch] > top)
                top = mp->nonzero[ch];
        }
        // Alias reduction spreads a subband's lines into the next one.
        unsigned subbands = anyShort ? 32 : (top + 17) / 18 + 1;
        // With top = 100 the lines fill six subbands and the result is seven. A top of 576 would
        // give 33, hence the limit.
        if (subbands > 32)
            subbands = 32;
        for (unsigned ch = 0; ch < nch; ++ch) {
            const Mp3Granule& g = mp->granule[gr][ch];
            bool shortBlocks = g.windowSwitching && g.blockType == 2;
            // Pure short blocks get no alias reduction. A mixed block gets it at the one boundary
            // between its two long subbands.
            if (!shortBlocks)
                AliasReduce(mp->xr[ch], subbands < 32 ? subbands : 31);
            else if (g.mixedBlock)
                AliasReduce(mp->xr[ch], 1);
            Hybrid(mp, ch, g, subbands);
            // Each slot shifts the ring by 64; both channels follow the same positions.
            for (unsigned t = 0; t < 18; ++t) {
                // Walks backward through the ring in steps of 64: from position 0 the first slot
                // lands at 960. synthPos itself stays put until both channels are done, otherwise
                // the second would use other positions.
                unsigned off = (mp->synthPos - 64 * (t + 1)) & 1023;
                Synth(mp, ch, off, mp->hybrid[ch][t], pcm + ch * 2 + t * 32 * stride, stride);
            }
        }
        // 18 slots of 64 are 1152 places, so position 0 becomes 896.
        mp->synthPos = (mp->synthPos - 64 * 18) & 1023;
        pcm += 576 * stride;
    }
    // A stereo frame of two granules gives 2 x 576 x 4 = 4608 bytes.
    mp->pcmBytes = (unsigned)(pcm - mp->pcm);
    mp->pcmUsed = 0;
    return true;
}

}  // namespace

void Mp3Startup() {
    // Repeated and concurrent calls build the tables once. The release store pairs with the
    // acquire loads in Mp3Open and Mp3Decode, so a thread that sees the flag also sees finished
    // tables.
    std::call_once(s_startOnce, [] {
        BuildTables();
        s_mp3Started.store(true, std::memory_order_release);
    });
}

void Mp3Shutdown() {
    // The tables live for the whole process: decode tasks may still be
    // destroyed after the sound system stopped.
}

// Keeps the caller's pointer without copying, so the data must outlive the stream. A null pointer
// counts as empty input and returns false.
bool Mp3Open(Mp3Stream* mp, const void* data, unsigned bytes, WAVEFORMATEX* format) {
    ASSERT(s_mp3Started.load(std::memory_order_acquire));
    memset(mp, 0, sizeof *mp);
    mp->data = (const uint8_t*)data;
    mp->bytes = data ? bytes : 0;
    // Reads the first header just to learn the format. The values it locks in remain after the
    // rewind, so later frames are held to them.
    if (!FindHeader(mp))
        return false;
    if (format)
        *format = SndPcmFormat(mp->channels, mp->sampleRate);
    // Decoding starts again at the first byte.
    mp->pos = 0;
    return true;
}

// Returns 1 with a frame written and both arguments advanced, 0 when no further frame is found,
// and -2 when the frame does not fit. The output arguments are untouched in the last two cases.
int Mp3Decode(Mp3Stream* mp, uint8_t** dstPtr, unsigned* dstBytes) {
    ASSERT(s_mp3Started.load(std::memory_order_acquire));
    ASSERT(mp);
    ASSERT(dstPtr);
    ASSERT(dstBytes);
    for (;;) {
        if (!FindHeader(mp))
            return 0;
        if (DecodeFrame(mp))
            break;
        // A frame whose main data lies in a missing earlier frame has no samples.
    }
    // By this point the stream has moved past the frame, so callers should provide room for a
    // whole one beforehand; Mp3FrameBytes gives the size.
    if (mp->pcmBytes > *dstBytes)
        return -2;
    memcpy(*dstPtr, mp->pcm, mp->pcmBytes);
    *dstPtr += mp->pcmBytes;
    *dstBytes -= mp->pcmBytes;
    mp->pcmUsed = mp->pcmBytes;
    return 1;
}

unsigned Mp3FrameBytes(unsigned sampleRate, unsigned channels, unsigned bytesPerSample) {
    ASSERTMSG(channels == 1 || channels == 2, "channels==1 || channels==2");
    ASSERTMSG(bytesPerSample == 2, "bytesPerSample == 2");
    // Rates below 32000 Hz belong to the formats with one granule of 576 samples, the others have
    // two. 44100 Hz stereo gives 4608 bytes, 22050 Hz mono 1152.
    return (sampleRate < 32000 ? 576 : 1152) * channels * bytesPerSample;
}
