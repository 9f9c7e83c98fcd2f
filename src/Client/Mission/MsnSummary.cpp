// The character summary blob: packed as version 8, read from versions 3 to 8
// by converting an older blob one version at a time. Every step checks the
// size and count of its own input before it reads.
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Client/Mission/Cli/MsCliApi.h"

namespace {

// The entry count is byte 32. Packing and the version-3 step leave bytes 33 to 36 zero, and later
// steps copy them unchanged.
constexpr uint32_t HEADER_BYTES    = 37;  // version 3: entries start at 33
constexpr uint32_t V3_ENTRY_OFFSET = 33;
constexpr uint32_t OFS_W23 = 2, OFS_W24 = 4, OFS_W0 = 8, OFS_W2 = 12, OFS_BITS = 28, OFS_COUNT = 32;

// Reads low byte first, one byte at a time, so neither alignment nor host byte order matters: 34
// 12 in hex reads as 0x1234. A field may have at most 4 bytes.
uint32_t Get(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// Writes the low bytes in the order Get reads them; higher bits of the value that do not fit are
// dropped.
void Put(uint8_t* p, uint32_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

using Blob = TArray<uint8_t>;

// The common header of versions 4 to 8 with a new version and bit fields.
void CopyHeader(const uint8_t* in, uint32_t version, uint32_t bits, uint8_t* out) {
    // Copies the whole header first, so the count and plain words carry over, then overwrites just
    // the version and the bit fields.
    std::memcpy(out, in, HEADER_BYTES);
    Put(out, version, 2);
    Put(out + OFS_BITS, bits, 4);
}

// Tests the size before touching the count byte, so first must be above 32. With entries at 37 and
// 5 bytes each, a count of 3 needs 52 bytes. Extra bytes at the end are accepted.
bool Entries(uint32_t size, const uint8_t* data, uint32_t first, uint32_t entryBytes, uint32_t* count) {
    if (size < first)
        return false;
    *count = data[OFS_COUNT];
    return *count <= CHAR_SUMMARY_ENTRIES && size >= first + entryBytes * *count;
}

// A version-3 blob without entries is 33 bytes: its own layout is the bound.
bool Step3(uint32_t size, const uint8_t* in, Blob* out) {
    uint32_t count;
    if (!Entries(size, in, V3_ENTRY_OFFSET, 4, &count))
        return false;
    // The longer header makes the result 4 bytes larger than the input needs: two entries take 41
    // bytes in version 3 and 45 here.
    out->SetCount(HEADER_BYTES + 4 * count);
    uint8_t* o = out->Ptr();
    std::memset(o, 0, out->Count());
    Put(o, 4, 2);
    std::memcpy(o + OFS_W23, in + OFS_W23, 2);
    std::memcpy(o + OFS_W24, in + OFS_W24, 4);
    std::memcpy(o + OFS_W0, in + OFS_W0, 4);
    std::memcpy(o + OFS_W2, in + OFS_W2, 16);
    // Version 3 has no bit fields to carry over, so the low four bits, later w[1], are derived
    // from bits 20 to 23 of word 0. A word of 0x00700000 has 7 there and gives 2; a nibble of 3
    // gives 1.
    uint32_t nibble = (Get(in + OFS_W0, 4) >> 20) & 0xF;
    Put(o + OFS_BITS, nibble == 7 || nibble == 8 ? 2 : 1, 4);
    o[OFS_COUNT] = uint8_t(count);
    std::memcpy(o + HEADER_BYTES, in + V3_ENTRY_OFFSET, 4 * count);
    return true;
}

// 4 -> 5, 6 -> 7 and 7 -> 8 keep the layout and change the bit fields.
bool StepBits(uint32_t size, const uint8_t* in, uint32_t entryBytes, uint32_t keep, uint32_t set, Blob* out) {
    uint32_t count;
    if (!Entries(size, in, HEADER_BYTES, entryBytes, &count))
        return false;
    uint32_t bytes = HEADER_BYTES + entryBytes * count;
    out->SetCount(bytes);
    // The new version is the input's plus one, which lets one function serve three steps. Bits
    // outside keep are cleared before set is added.
    CopyHeader(in, Get(in, 2) + 1, (Get(in + OFS_BITS, 4) & keep) | set, out->Ptr());
    std::memcpy(out->Ptr() + HEADER_BYTES, in + HEADER_BYTES, entryBytes * count);
    return true;
}

bool Step5(uint32_t size, const uint8_t* in, Blob* out) {
    uint32_t count;
    if (!Entries(size, in, HEADER_BYTES, 4, &count))
        return false;
    // Entries grow from 4 to 5 bytes, so they are copied one by one to new offsets: entry 2 moves
    // from byte 45 to byte 47.
    out->SetCount(HEADER_BYTES + 5 * count);
    CopyHeader(in, 6, Get(in + OFS_BITS, 4) & 0x7FFF, out->Ptr());
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(out->Ptr() + HEADER_BYTES + 5 * i, in + HEADER_BYTES + 4 * i, 4);
        out->Ptr()[HEADER_BYTES + 5 * i + 4] = 0;
    }
    return true;
}

bool Convert(uint32_t version, uint32_t size, const uint8_t* in, Blob* out) {
    switch (version) {
    case 3: return Step3(size, in, out);
    // Keeps bits 0 to 13 and sets bit 14, so w[27] unpacks as 1 for blobs this old.
    case 4: return StepBits(size, in, 4, 0x3FFF, 0x4000, out);
    case 5: return Step5(size, in, out);
    case 6: return StepBits(size, in, 5, 0x7FFF, 0, out);
    // Bit 17 is cleared, so w[30] unpacks as 0 for a converted blob.
    case 7: return StepBits(size, in, 5, 0x1FFFF, 0, out);
    default: return false;  // versions 0 to 2 cannot be read
    }
}

} // namespace

void MissionCliSummaryPack(const CharSummaryRecord& record, TArray<uint8_t>* outBytes) {
    const uint32_t* w     = record.word;
    uint32_t        count = w[6];
    ASSERTMSG(count <= CHAR_SUMMARY_ENTRIES, "count <= CHAR_SUMMARY_ENTRIES");
    // The blob is appended after whatever the array already holds. The write pointer is taken
    // after SetCount, because growing may move the storage.
    uint32_t first = outBytes->Count();
    outBytes->SetCount(first + HEADER_BYTES + 5 * count);
    uint8_t* o = outBytes->Ptr() + first;
    std::memset(o, 0, HEADER_BYTES + 5 * count);
    Put(o, CHAR_SUMMARY_VERSION, 2);
    Put(o + OFS_W23, w[23], 2);
    Put(o + OFS_W24, w[24], 4);
    Put(o + OFS_W0, w[0], 4);
    for (uint32_t i = 0; i < 4; ++i)
        Put(o + OFS_W2 + 4 * i, w[2 + i], 4);
    // Packs eight fields into bits 0 to 17, cutting each to its width: w[1] = 2 and w[22] = 3 give
    // 0x32. Word 29 comes before word 28. Unpacking must use the same shifts, and the conversion
    // masks depend on them too.
    uint32_t bits = (w[1] & 0xF) | (w[22] & 0x1F) << 4 | (w[25] & 1) << 9 | (w[26] & 0xF) << 10 | (w[27] & 1) << 14 |
                    (w[29] & 1) << 15 | (w[28] & 1) << 16 | (w[30] & 1) << 17;
    Put(o + OFS_BITS, bits, 4);
    o[OFS_COUNT] = uint8_t(count);
    // The record keeps entry parts in three runs starting at words 7, 12 and 17; the blob puts the
    // parts of one entry together. The runs are five words apart, so a count above 5 would make
    // them overlap.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* e = o + HEADER_BYTES + 5 * i;
        Put(e, w[7 + i], 2);
        Put(e + 2, w[12 + i], 2);
        e[4] = uint8_t(w[17 + i]);
    }
}

// The flag is set to true when a step succeeds and is not cleared here, so the caller must
// initialise it. It can be true even when the function then returns false.
bool MissionCliSummaryUnpack(uint32_t size, const uint8_t data[], CharSummaryRecord* record, bool* converted) {
    if (size < 2)
        return false;
    uint32_t version = Get(data, 2);
    if (version > CHAR_SUMMARY_VERSION)
        return false;
    // Two buffers take turns, so a step never writes into the buffer it reads. Version 3 goes to
    // the first, version 4 is read from there into the second, and so on.
    Blob scratch[2];
    for (uint32_t n = 0; version < CHAR_SUMMARY_VERSION; ++n) {
        Blob& out = scratch[n & 1];
        if (!Convert(version, size, data, &out))
            return false;
        *converted = true;
        data       = out.Ptr();
        size       = out.Count();
        version    = Get(data, 2);
    }
    // Clears the words that no field or entry fills. A failure above leaves the record untouched;
    // a failed check below leaves it zeroed.
    std::memset(record, 0, sizeof(*record));
    uint32_t count;
    // For a blob that arrived as version 8 this is the first check of its size and count, as no
    // conversion step has run.
    if (!Entries(size, data, HEADER_BYTES, 5, &count))
        return false;
    uint32_t* w = record->word;
    w[23]       = Get(data + OFS_W23, 2);
    w[24]       = Get(data + OFS_W24, 4);
    w[0]        = Get(data + OFS_W0, 4);
    for (uint32_t i = 0; i < 4; ++i)
        w[2 + i] = Get(data + OFS_W2 + 4 * i, 4);
    uint32_t bits = Get(data + OFS_BITS, 4);
    w[1]          = bits & 0xF;
    w[22]         = (bits >> 4) & 0x1F;
    w[25]         = (bits >> 9) & 1;
    w[26]         = (bits >> 10) & 0xF;
    w[27]         = (bits >> 14) & 1;
    w[29]         = (bits >> 15) & 1;
    w[28]         = (bits >> 16) & 1;
    w[30]         = (bits >> 17) & 1;
    w[6]          = count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = data + HEADER_BYTES + 5 * i;
        w[7 + i]         = Get(e, 2);
        w[12 + i]        = Get(e + 2, 2);
        w[17 + i]        = e[4];
    }
    return true;
}
