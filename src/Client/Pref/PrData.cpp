/*
 * Turns the account's or the character's preferences into a versioned binary blob and back, and
 * keeps the local ones in a profile file. A blob is a 16-bit version followed by sections, each a
 * tag byte, a 16-bit length and a body; PrefBuildBlob writes them through the Write functions and
 * PrefReadBlob hands each to the Read function of its tag. An older blob is first raised one
 * version at a time by PrefUpgradeBlob, so the readers deal with the current layout. Readers and
 * writers share no state but the preferences themselves, so any change to a body must be made on
 * both sides.
 */
#include "Client/Pref/PrData.h"

#include <bit>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/BitIo.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/Programmer/ConstKey.h"
#include "Client/Pref/PrInt.h"
#include "Client/Pref/Pref.h"

namespace {

// The one profile section for all local entries. With another text here, entries already saved
// would no longer be found.
const char16_t kSection[] = u"Prefs";

// ---- Little-endian cursor over a byte range ----

struct Cursor {
    const uint8_t* at;
    const uint8_t* end;
    // Stays false after the first short read. Later reads then return 0 or null without moving, so
    // a caller can make several reads and test once.
    bool           ok = true;

    uint32_t Left() const { return uint32_t(end - at); }
    bool Need(uint32_t n) {
        if (!ok || Left() < n)
            ok = false;
        return ok;
    }
    uint8_t Byte() {
        if (!Need(1))
            return 0;
        return *at++;
    }
    uint16_t Word16() {
        if (!Need(2))
            return 0;
        uint16_t v = uint16_t(at[0] | (at[1] << 8));
        at += 2;
        return v;
    }
    // Gives a pointer into the data, not a copy, so the data must outlive it. Null means failure;
    // n of 0 gives the current position.
    const uint8_t* Bytes(uint32_t n) {
        if (!Need(n))
            return nullptr;
        const uint8_t* p = at;
        at += n;
        return p;
    }
};

void Put8(TArray<uint8_t>* out, uint32_t v) {
    out->Add(uint8_t(v));
}
void Put16(TArray<uint8_t>* out, uint32_t v) {
    out->Add(uint8_t(v));
    out->Add(uint8_t(v >> 8));
}
void PutBytes(TArray<uint8_t>* out, const uint8_t* p, uint32_t n) {
    if (n)
        out->Add(p, n);
}

// Bit i is bit i % 8 of byte i / 8, so key 10 is bit 2 of byte 1. The caller keeps i within the
// set.
bool BitOf(const uint8_t* set, uint32_t i) {
    return (set[i / 8] >> (i % 8)) & 1;
}

// Calls f(i) for every set bit of the n bytes, in increasing order; a blob's
// sets are mostly clear, so clear bytes cost a test each.
template <class F>
bool ForEachSetBit(const uint8_t* set, uint32_t n, F f) {
    // m &= m - 1 drops the lowest set bit and countr_zero finds the next one: with 0x14 in byte 1,
    // f gets 10 and then 12. When f returns false the walk stops and false is passed on.
    for (uint32_t b = 0; b < n; ++b)
        for (uint32_t m = set[b]; m; m &= m - 1)
            if (!f(8 * b + uint32_t(std::countr_zero(m))))
                return false;
    return true;
}

// ---- Writing ----

// A bit set of whole 32-bit words, keys below `keys`.
struct BitSet {
    // Room for keys 0 to 127, which covers the key limits of flags, values and windows.
    uint8_t  bytes[16] = {};
    uint32_t Size() const {
        uint32_t highest = 0;
        for (uint32_t i = 0; i < sizeof(bytes); ++i)
            if (bytes[i])
                highest = i + 1;
        // Rounds the used bytes up to whole words: with key 33 as the highest, 5 bytes are used
        // and the size is 8. An empty set has size 0.
        return (highest + 3) / 4 * 4;
    }
    void Set(uint32_t i) { bytes[i / 8] |= uint8_t(1u << (i % 8)); }
};

void BeginSection(TArray<uint8_t>* out, char tag, uint32_t* lengthAt) {
    Put8(out, uint8_t(tag));
    *lengthAt = out->Count();
    // Placeholder, filled in by EndSection once the body is written. The place is kept as an
    // offset because the array may move as it grows.
    Put16(out, 0);
}
void EndSection(TArray<uint8_t>* out, uint32_t lengthAt) {
    // The length counts the body alone, without the tag and without its own two bytes.
    uint32_t length = out->Count() - lengthAt - 2;
    (*out)[lengthAt]     = uint8_t(length);
    (*out)[lengthAt + 1] = uint8_t(length >> 8);
}

void WriteFlags(uint32_t location, TArray<uint8_t>* out) {
    BitSet present, values;
    PrefFlagInfo info;
    // The call moves i to the next row of this location and ++i then steps past it, so i is the
    // preference's index inside the loop. The other walks over rows work the same way.
    for (uint32_t i = 0; PrefConstNextFlag(location, &i, &info); ++i) {
        // A flag that is off is still marked present. The reader thus tells "off" from "not in the
        // blob", which leaves the flag as it was.
        present.Set(info.key);
        if (PrefGetFlag(i))
            values.Set(info.key);
    }
    // One size serves both sets, since a key in values is also in present.
    uint32_t n = present.Size();
    uint32_t at;
    BeginSection(out, 'f', &at);
    Put8(out, n);
    PutBytes(out, present.bytes, n);
    PutBytes(out, values.bytes, n);
    EndSection(out, at);
}

void WriteKeyMap(TArray<uint8_t>* out) {
    const uint32_t* keys     = PrefGetKeyMap();
    const uint32_t* defaults = ConstKeyGetDefaultMap();
    uint32_t        count    = 0;
    // The count stands before the entries, so the differing keys are counted in a pass of their
    // own. Keys at their default are left out, and the reader leaves those as they are in the map
    // it starts from.
    for (uint32_t i = 0; i < KEYS; ++i)
        count += keys[i] != defaults[i];
    uint32_t at;
    BeginSection(out, 'K', &at);
    Put16(out, count);
    for (uint32_t i = 0; i < KEYS; ++i) {
        if (keys[i] == defaults[i])
            continue;
        ASSERTMSG(keys[i] <= 0xFFFF, "*keyPtr <= (word)-1");
        Put16(out, i);
        Put16(out, keys[i]);
    }
    EndSection(out, at);
}

// Strings carry no key: they follow each other in row order, and ReadStrings relies on the same
// rows in the same order. "abc" is written as count 4 and four 16-bit units; an empty string as
// count 1 and a zero unit.
void WriteStrings(uint32_t location, TArray<uint8_t>* out) {
    uint32_t at;
    BeginSection(out, 's', &at);
    PrefStringInfo info;
    for (uint32_t i = 0; PrefConstNextString(location, &i, &info); ++i) {
        const char16_t* text  = PrefGetString(i);
        uint32_t        chars = StrLen(text);
        if (chars > 254)
            chars = 254;  // the count is one byte, with the terminator
        Put8(out, chars + 1);
        for (uint32_t c = 0; c < chars; ++c)
            Put16(out, text[c]);
        Put16(out, 0);
    }
    EndSection(out, at);
}

// Picks the field width, 4 << code bits, from the highest set bit h, leaving at least one spare
// bit below 32. 5 has h = 2 and takes 4 bits, 8 has h = 3 and takes 8, 200 has h = 7 and takes 16.
// Negative numbers have the top bit set and take all 32; zero takes 4.
uint32_t WidthCode(uint32_t value) {
    uint32_t h = 0;
    for (uint32_t v = value; v > 1; v >>= 1)
        ++h;
    return h >= 15 ? 3 : h <= 2 ? 0 : h <= 6 ? 1 : 2;
}

void WriteValues(uint32_t location, TArray<uint8_t>* out) {
    BitSet        present;
    PrefValueInfo info;
    for (uint32_t i = 0; PrefConstNextValue(location, &i, &info); ++i)
        present.Set(info.key);
    uint32_t n = present.Size();
    uint32_t at;
    BeginSection(out, 'v', &at);
    Put8(out, n);
    PutBytes(out, present.bytes, n);
    BitWriter bits;
    BitWriterInitTarget(&bits, out);
    // Values go out in key order, not row order, because the reader matches them to the set bits
    // of the present set in that order.
    for (uint32_t key = 0; key < 8 * n; ++key) {
        uint32_t index;
        if (!BitOf(present.bytes, key) || !PrefConstFindValueByKey(key, &index, &info) ||
            info.location != location)
            continue;
        uint32_t value = uint32_t(PrefGetValueStored(index));
        uint32_t w     = WidthCode(value);
        BitWriterWrite(&bits, 2, w);
        BitWriterWrite(&bits, 4u << w, value);
    }
    // Must come before EndSection, which takes the length from the bytes already in the array.
    BitWriterFlush(&bits);
    EndSection(out, at);
}

struct Pair {
    // The anchor coordinate, signed, and a distance from it or a sum, which MakePair keeps at 0 to
    // 32767.
    int32_t first, second;
};

// Coordinates collapse near their anchor: which member is the anchor depends
// on the window's anchor bits.
Pair MakePair(float c1, float c2, bool firstAnchored, bool secondAnchored) {
    // With the first side anchored, 10 and 210 become {10, 200}; with the second, {210, -200},
    // whose negative part is then cut to 0. With neither, 10 and 30 become {10, 40}. If both bits
    // are set the first wins, and Rebuild tests in the same order.
    int32_t a = MathRound(c1), b = MathRound(c2);
    Pair    p;
    if (firstAnchored)
        p = {a, b - a};
    else if (secondAnchored)
        p = {b, a - b};
    else
        p = {a, a + b};
    p.first  = int16_t(p.first);
    // A negative second member becomes 0, so such a pair does not come back as it was: unanchored
    // 10 and -30 give {10, 0}, which Rebuild turns into 10 and -10.
    p.second = int16_t(p.second) < 0 ? 0 : uint16_t(p.second);
    return p;
}

// Tells whether the pair fits the two-byte form, a signed and an unsigned byte. Only the upper
// bound of second is tested, as MakePair has already made it non-negative.
bool PairInBytes(const Pair& p) {
    return p.second <= 254 && p.first >= -126 && p.first <= 126;
}

void PutPair(TArray<uint8_t>* out, const Pair& p, bool bytes) {
    if (bytes) {
        Put8(out, uint8_t(int8_t(p.first)));
        Put8(out, uint8_t(p.second));
    } else {
        Put16(out, uint16_t(int16_t(p.first)));
        Put16(out, uint16_t(p.second));
    }
}

void WriteWindowRecord(const PrefWindow& w, TArray<uint8_t>* out) {
    Pair x = MakePair(w.f1, w.f3, w.flags & (1u << 2), w.flags & (1u << 4));
    Pair y = MakePair(w.f2, w.f4, w.flags & (1u << 3), w.flags & (1u << 5));
    bool xBytes = PairInBytes(x), yBytes = PairInBytes(y);
    // Packs the flags into one byte: bit 0 stays, anchor bits 2-5 move down to 1-4, bits 5 and 6
    // tell which axis is in byte form, and bit 7 is the attribute. The mask 0x1E drops
    // PREF_WINDOW_DEFAULT. Flags 0x05 with both axes in bytes give 0x63.
    uint8_t flag = uint8_t((w.flags & 1) | ((w.flags >> 1) & 0x1E) | (xBytes ? 0x20 : 0) | (yBytes ? 0x40 : 0) |
                           ((w.flags & PREF_WINDOW_ATTRIBUTE) ? 0x80 : 0));
    Put8(out, flag);
    PutPair(out, x, xBytes);
    PutPair(out, y, yBytes);
}

void WriteWindows(uint32_t location, TArray<uint8_t>* out) {
    BitSet         present;
    PrefWindowInfo info;
    PrefWindow     windows[PREF_WINDOWS];
    for (uint32_t i = 0; PrefConstNextWindow(location, &i, &info); ++i) {
        PrefGetWindow(i, &windows[i]);
        // Leaves out a window that is shown, at its default and without the attribute. A hidden
        // window is written even at its default.
        if ((windows[i].flags & 0x43) != 3)
            present.Set(info.key);
    }
    uint32_t n = present.Size();
    uint32_t at;
    BeginSection(out, 'w', &at);
    Put8(out, n);
    PutBytes(out, present.bytes, n);
    // Records carry no key of their own; the reader gives them to the set bits in increasing
    // order, so they must be written in that order.
    for (uint32_t key = 0; key < 8 * n; ++key) {
        uint32_t index;
        if (BitOf(present.bytes, key) && PrefConstFindWindowByKey(key, &index, &info))
            WriteWindowRecord(windows[index], out);
    }
    EndSection(out, at);
}

// ---- Reading ----

struct ReadState {
    // The readers store a flag, value or window only when its row has this location, so one
    // location's blob cannot change another's preferences.
    uint32_t location;
    Cursor   c;
};

bool ReadFlags(ReadState& s) {
    uint32_t n = s.c.Byte();
    const uint8_t* present = s.c.Bytes(n);
    const uint8_t* values  = s.c.Bytes(n);
    // One test covers all three reads, because a failed read makes the later ones fail too.
    if (!s.c.ok)
        return false;
    return ForEachSetBit(present, n, [&](uint32_t i) {
        uint32_t     index;
        PrefFlagInfo info;
        if (PrefConstFindFlagByKey(i, &index, &info) && info.location == s.location)
            PrefStoreFlag(index, BitOf(values, i), false);
        return true;
    });
}

// An action the key page can show: an action code, the key's own code, or
// the code no key page binds.
bool KeyActionFits(uint32_t key, uint32_t action) {
    return (action >= CONST_KEY_FIRST && action < CONST_KEY_TERM) || action == key || action == 116;
}

bool ReadKeyMap(ReadState& s, bool wide) {
    uint32_t map[KEYS];
    // Starts from the map in use, so a key the section does not mention keeps its binding.
    std::memcpy(map, PrefGetKeyMap(), sizeof(map));
    uint32_t count = wide ? s.c.Word16() : s.c.Byte();
    bool     ok    = s.c.ok;
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint32_t key    = wide ? s.c.Word16() : s.c.Byte();
        uint32_t action = wide ? s.c.Word16() : s.c.Byte();
        // A key out of range ends the reading as malformed, while an unknown action costs only its
        // own entry.
        if (!s.c.ok || key >= KEYS) {
            ok = false;
            break;
        }
        if (!KeyActionFits(key, action)) {
            LogMsg(LOG_ERROR, "Pref: key %u bound to unknown action %u in a stored key map; skipped", key,
                   action);
            continue;
        }
        map[key] = action;
    }
    // Entries read before a failure are stored all the same. For a character the section is parsed
    // to move the cursor past it, but nothing is stored.
    if (s.location == PREF_LOCATION_ACCT)
        PrefStoreKeyMap(KEYS, map, false);
    return ok;
}

bool ReadStrings(ReadState& s) {
    PrefStringInfo info;
    for (uint32_t i = 0; PrefConstNextString(s.location, &i, &info); ++i) {
        uint32_t chars = s.c.Byte();
        const uint8_t* units = s.c.Bytes(2 * chars);
        if (!s.c.ok)
            return false;
        // A count of 0 leaves the string as it is; an empty string has a count of 1.
        if (!chars)
            continue;
        // Cut at the first zero unit or at 255 characters: the blob's own
        // terminator is not trusted.
        char16_t text[PREF_STRING_CHARS];
        uint32_t n = 0;
        while (n < chars && n < PREF_STRING_CHARS - 1) {
            char16_t u = char16_t(units[2 * n] | (units[2 * n + 1] << 8));
            if (!u)
                break;
            text[n++] = u;
        }
        text[n] = 0;
        PrefStoreString(i, text, false);
    }
    return true;
}

bool ReadValues(ReadState& s) {
    uint32_t n = s.c.Byte();
    const uint8_t* present = s.c.Bytes(n);
    if (!s.c.ok)
        return false;
    BitReader bits;
    // The bit reader runs over all the remaining bytes, and the cursor stands still until the
    // values are done.
    BitReaderInitRange(&bits, s.c.at, s.c.Left());
    const bool read = ForEachSetBit(present, n, [&](uint32_t key) {
        // The value is read before its key is looked up: an unknown key's bits must be consumed
        // too, or every later value would be read from the wrong place.
        uint32_t w     = BitReaderRead(&bits, 2);
        uint32_t value = BitReaderRead(&bits, 4u << w);
        if (bits.m_error)
            return false;
        uint32_t      index;
        PrefValueInfo info;
        if (PrefConstFindValueByKey(key, &index, &info) && info.location == s.location)
            PrefStoreValueStored(index, int32_t(value), false);
        return true;
    });
    if (!read)
        return false;
    // Moves past the bytes the bit reader used, so the next section header is read from the right
    // place.
    s.c.at += BitReaderBytesRead(&bits);
    return true;
}

// The first member is signed and the second unsigned in both widths, as PutPair writes them.
bool ReadPair(Cursor& c, bool bytes, int32_t* first, int32_t* second) {
    if (bytes) {
        *first  = int8_t(c.Byte());
        *second = c.Byte();
    } else {
        *first  = int16_t(c.Word16());
        *second = c.Word16();
    }
    return c.ok;
}

// Undoes MakePair: {10, 200} gives 10 and 210 with the first side anchored, 210 and 10 with the
// second, and 10 and 190 with neither.
void Rebuild(int32_t first, int32_t second, bool firstAnchored, bool secondAnchored, float* c1, float* c2) {
    if (firstAnchored) {
        *c1 = float(first);
        *c2 = float(first + second);
    } else if (secondAnchored) {
        *c2 = float(first);
        *c1 = float(first + second);
    } else {
        *c1 = float(first);
        *c2 = float(second - first);
    }
}

bool ReadWindowRecord(Cursor& c, PrefWindow* w) {
    uint32_t flag = c.Byte();
    int32_t  x1, x2, y1, y2;
    if (!c.ok || !ReadPair(c, flag & 0x20, &x1, &x2) || !ReadPair(c, flag & 0x40, &y1, &y2))
        return false;
    // Moves the anchor bits back up to 2-5, so 0x63 becomes 0x05. PREF_WINDOW_DEFAULT is not in
    // the byte and comes out clear. This must precede Rebuild, which takes its anchors from these
    // flags.
    w->flags = (flag & 1) | ((flag & 0x1E) << 1) | ((flag & 0x80) ? PREF_WINDOW_ATTRIBUTE : 0);
    Rebuild(x1, x2, w->flags & (1u << 2), w->flags & (1u << 4), &w->f1, &w->f3);
    Rebuild(y1, y2, w->flags & (1u << 3), w->flags & (1u << 5), &w->f2, &w->f4);
    return true;
}

bool ReadWindows(ReadState& s) {
    uint32_t n = s.c.Byte();
    const uint8_t* present = s.c.Bytes(n);
    if (!s.c.ok)
        return false;
    return ForEachSetBit(present, n, [&](uint32_t key) {
        PrefWindow w;
        // The record is read even if its key has no row here, since the next record starts where
        // this one ends.
        if (!ReadWindowRecord(s.c, &w))
            return false;
        uint32_t       index;
        PrefWindowInfo info;
        if (PrefConstFindWindowByKey(key, &index, &info) && info.location == s.location)
            PrefStoreWindow(index, w, false);
        return true;
    });
}

// ---- Upgrades of old blobs ----

// Window record sizes by their flag byte.
bool SkipWindowRecord(Cursor& c, TArray<uint8_t>* out, uint32_t key, bool clearShownOf44To72) {
    uint32_t flag = c.Byte();
    // Each axis takes 2 bytes in byte form and 4 otherwise, so a flag of 0x20 is followed by 2 + 4
    // = 6 bytes.
    uint32_t size = ((flag & 0x20) ? 2 : 4) + ((flag & 0x40) ? 2 : 4);
    const uint8_t* rest = c.Bytes(size);
    if (!c.ok)
        return false;
    // Without an output the record is just passed over, as CharacterStep4 needs.
    if (out) {
        if (clearShownOf44To72) {
            uint32_t       index;
            PrefWindowInfo info;
            // The range is one of row indexes, not of the keys found in the blob, hence the
            // lookup.
            if (PrefConstFindWindowByKey(key, &index, &info) && index >= 44 && index <= 72)
                flag &= ~1u;
        }
        Put8(out, flag);
        PutBytes(out, rest, size);
    }
    return true;
}

// A legacy "k" body {byte count, count pairs of bytes}, copied.
bool CopyLegacyKeys(Cursor& c, TArray<uint8_t>* out) {
    uint32_t       count = c.Byte();
    const uint8_t* pairs = c.Bytes(2 * count);
    if (!c.ok)
        return false;
    // The caller has already taken the tag off the input, so it is written again here.
    Put8(out, 'k');
    Put8(out, count);
    PutBytes(out, pairs, 2 * count);
    return true;
}

// The steps of the versions that knew only "f" and "k": "f" rewritten by
// the step, "k" copied, any other tag a failure.
using FlagRewrite = void (*)(Cursor& c, TArray<uint8_t>* out);
bool RewriteFlagsAndKeys(Cursor& c, TArray<uint8_t>* out, uint32_t version, FlagRewrite flags) {
    Put16(out, version);
    while (c.ok && c.Left()) {
        uint8_t tag = c.Byte();
        if (tag == 'f')
            flags(c, out);
        else if (tag != 'k' || !CopyLegacyKeys(c, out))
            return false;
    }
    // A flags body that was cut short is rewritten with zeros, but the cursor's failure turns the
    // whole step into false here.
    return c.ok;
}

// One word of flag bits: keys 3-5 as they are, key 6 inverted.
void AccountFlags1(Cursor& c, TArray<uint8_t>* out) {
    uint32_t b = c.Word16();
    Put8(out, 'f');
    Put16(out, 0x0078);
    // The word before marks keys 3 to 6 present, and this one gives their values. An old word of
    // 0x48 gives 0x08: key 3 on, and key 6 off because its bit was set.
    Put16(out, (b & 0x38) | (~b & 0x40));
}

void AccountFlags2(Cursor& c, TArray<uint8_t>* out) {
    uint32_t present = c.Word16(), values = c.Word16();
    Put8(out, 'f');
    // The next layout puts the size of each set, in bytes, before the two sets.
    Put8(out, 2);
    Put16(out, present);
    Put16(out, values);
}

// The set flags alone: each present and set.
void CharacterFlags3(Cursor& c, TArray<uint8_t>* out) {
    uint32_t bits = c.Word16();
    Put8(out, 'f');
    // The same word serves as present set and as values, so a flag that was off becomes absent
    // rather than stored as off.
    Put16(out, bits);
    Put16(out, bits);
}

bool AccountStep3(Cursor& c, TArray<uint8_t>* out) {
    Put16(out, 4);
    while (c.ok && c.Left()) {
        uint8_t  tag = c.Byte();
        uint32_t at;
        // From version 4 on sections carry a length, so each one is wrapped in a header here while
        // its body keeps its form.
        BeginSection(out, char(tag), &at);
        // These three bodies have one shape, a count n and 2 * n bytes: two sets of n bytes, n
        // byte pairs, or n 16-bit units.
        if (tag == 'f' || tag == 'k' || tag == 's') {
            uint32_t n    = c.Byte();
            uint32_t size = 2 * n;
            const uint8_t* body = c.Bytes(size);
            if (!c.ok)
                return false;
            Put8(out, n);
            PutBytes(out, body, size);
        } else if (tag == 'w') {
            uint32_t n = c.Byte();
            const uint8_t* present = c.Bytes(n);
            if (!c.ok)
                return false;
            Put8(out, n);
            PutBytes(out, present, n);
            // Window records vary in size, so they must be walked one by one to find where the
            // section ends.
            for (uint32_t key = 0; key < 8 * n; ++key)
                if (BitOf(present, key) && !SkipWindowRecord(c, out, key, true))
                    return false;
        } else {
            return false;
        }
        EndSection(out, at);
    }
    return c.ok;
}

// For versions that differ in number alone: the cursor is already past the old version, and
// everything after it is copied.
bool CopyNextVersion(Cursor& c, TArray<uint8_t>* out, uint32_t version) {
    Put16(out, version);
    PutBytes(out, c.at, c.Left());
    c.at = c.end;
    return true;
}

bool CharacterStep2(Cursor& c, TArray<uint8_t>* out) {
    uint32_t old = c.Byte();
    // After the flag byte the rest must be whole byte pairs, at most 255 of them, as their count
    // is written in one byte.
    if (!c.ok || c.Left() % 2 || c.Left() / 2 > 255)
        return false;
    Put16(out, 3);
    Put8(out, 'f');
    // Bits 0, 1 and 2 become flag keys 3, 4 and 5, so 5 gives 0x28. The word lists only the flags
    // that are on, the form CharacterFlags3 expects.
    Put16(out, ((old & 1) ? 0x08 : 0) | ((old & 2) ? 0x10 : 0) | ((old & 4) ? 0x20 : 0));
    if (c.Left()) {
        Put8(out, 'k');
        Put8(out, c.Left() / 2);
        PutBytes(out, c.at, c.Left());
        c.at = c.end;
    }
    return true;
}

bool CharacterStep4(Cursor& c, TArray<uint8_t>* out) {
    Put16(out, 5);
    while (c.ok && c.Left()) {
        uint8_t tag = c.Byte();
        if (tag == 'f') {
            uint32_t present = c.Word16(), values = c.Word16();
            Put8(out, 'f');
            // The length of the body that follows: one size byte and two 16-bit words.
            Put16(out, 5);
            Put8(out, 2);
            Put16(out, present);
            Put16(out, values);
        } else if (tag == 'k') {
            uint32_t count = c.Byte();
            // Key maps and window records are read past and dropped; of these sections only the
            // flags go on to the next version.
            c.Bytes(2 * count);
        } else if (tag == 'w') {
            uint32_t count = c.Byte();
            for (uint32_t i = 0; c.ok && i < count; ++i) {
                c.Byte();  // the key
                if (!SkipWindowRecord(c, nullptr, 0, false))
                    return false;
            }
        } else {
            return false;
        }
    }
    return c.ok;
}

// One step from `version` to the next; false when there is none or it fails.
bool UpgradeStep(uint32_t location, uint32_t version, const TArray<uint8_t>& in, TArray<uint8_t>* out) {
    Cursor c{in.Ptr(), in.Ptr() + in.Count()};
    // The data must itself carry the version this step starts from, so a step that wrote a wrong
    // number stops the chain.
    if (c.Word16() != version)
        return false;
    // PrefUpgradeBlob uses its two buffers in turn, so out may still hold the data of an earlier
    // step.
    out->SetCount(0);
    if (location == PREF_LOCATION_ACCT) {
        switch (version) {
        case 1: return RewriteFlagsAndKeys(c, out, 2, AccountFlags1);
        case 2: return RewriteFlagsAndKeys(c, out, 3, AccountFlags2);
        case 3: return AccountStep3(c, out);
        case 4: case 5: case 6: case 7: return CopyNextVersion(c, out, version + 1);
        default: return false;
        }
    }
    switch (version) {
    case 2: return CharacterStep2(c, out);
    case 3: return RewriteFlagsAndKeys(c, out, 4, CharacterFlags3);
    case 4: return CharacterStep4(c, out);
    default: return false;
    }
}

uint32_t VersionOf(uint32_t location) {
    switch (location) {
    case PREF_LOCATION_ACCT: return PREF_BLOB_VERSION_ACCT;
    case PREF_LOCATION_CHAR: return PREF_BLOB_VERSION_CHAR;
    default: NO_VALID_CASE(location); return 0;
    }
}

}  // namespace

void PrefBuildBlob(uint32_t location, TArray<uint8_t>* blob) {
    ASSERTMSG(location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR,
              "location == PREF_LOCATION_ACCT || location == PREF_LOCATION_CHAR");
    ASSERT(blob);
    blob->SetCount(0);
    // The version comes first because the reader needs it before it can interpret the sections.
    // Their order is free, as the reader goes by tag.
    Put16(blob, VersionOf(location));
    WriteFlags(location, blob);
    if (location == PREF_LOCATION_ACCT)
        WriteKeyMap(blob);
    WriteStrings(location, blob);
    WriteValues(location, blob);
    WriteWindows(location, blob);
}

uint32_t PrefWriteBlob(uint32_t location) {
    TArray<uint8_t> blob(256);
    PrefBuildBlob(location, &blob);
    const PrefHost& host = PrefGetHost();
    if (location == PREF_LOCATION_CHAR)
        return host.sendCharacter(blob.Count(), blob.Ptr());
    // An account blob over the limit is not sent at all, and the caller gets 0.
    if (blob.Count() > PREF_BLOB_MAX_BYTES) {
        LogMsg(LOG_ERROR, "Pref: the account's preferences take %u bytes, more than the server keeps (%u)",
               blob.Count(), PREF_BLOB_MAX_BYTES);
        return 0;
    }
    return host.sendAccount(blob.Count(), blob.Ptr());
}

bool PrefUpgradeBlob(uint32_t location, const uint8_t* data, uint32_t bytes, TArray<uint8_t>* out) {
    const uint32_t target = VersionOf(location);
    TArray<uint8_t> current(256), next(256);
    current.Add(data, bytes);
    // Data too short for a version counts as version 0, for which there is no step, so the upgrade
    // fails.
    uint32_t version = bytes >= 2 ? uint32_t(data[0] | (data[1] << 8)) : 0;
    while (version < target) {
        if (!UpgradeStep(location, version, current, &next))
            return false;
        std::swap(current, next);
        ++version;
    }
    *out = current;
    // Data newer than the target skips the loop: out then holds a plain copy and the result is
    // false.
    return version == target;
}

void PrefReadBlob(uint32_t location, uint32_t bytes, const void* data) {
    if (location != PREF_LOCATION_ACCT && location != PREF_LOCATION_CHAR)
        NO_VALID_CASE(location);
    const uint32_t target = VersionOf(location);
    const auto*    raw    = static_cast<const uint8_t*>(data);
    if (!raw || bytes < 2)
        return;
    const char*    whose   = location == PREF_LOCATION_ACCT ? "account" : "character";
    const uint32_t version = uint32_t(raw[0] | (raw[1] << 8));
    if (version > target) {
        LogMsg(LOG_ERROR, "Pref: the %s preferences are of version %u, newer than %u; ignored", whose, version, target);
        return;
    }
    // Declared outside the branch because raw may point into it until the last section is read.
    TArray<uint8_t> upgraded(256);
    if (version < target) {
        if (!PrefUpgradeBlob(location, raw, bytes, &upgraded)) {
            LogMsg(LOG_ERROR, "Pref: the %s preferences of version %u cannot be brought to version %u; ignored",
                   whose, version, target);
            return;
        }
        ASSERTMSG(upgraded.Count() >= 2, "filteredVersionPtr");
        ASSERTMSG(uint32_t(upgraded[0] | (upgraded[1] << 8)) == target, "*filteredVersionPtr == version");
        // From here on raw and bytes describe the upgraded data, so byte offsets in later messages
        // refer to it, while version keeps the stored number.
        raw   = upgraded.Ptr();
        bytes = upgraded.Count();
    }
    ReadState s{location, Cursor{raw + 2, raw + bytes}};
    bool ranOut = false;
    for (;;) {
        if (!s.c.Left()) {
            ranOut = true;
            break;
        }
        const uint32_t at = uint32_t(s.c.at - raw);
        // A section header takes 3 bytes, the tag and the length.
        if (s.c.Left() < 3) {
            LogMsg(LOG_ERROR, "Pref: the %s preferences end in a cut section header at byte %u; the rest is ignored",
                   whose, at);
            break;
        }
        uint8_t  tag    = s.c.Byte();
        uint32_t length = s.c.Word16();
        bool     ok     = true;
        switch (tag) {
        case 'f': ok = ReadFlags(s); break;
        case 'K': ok = ReadKeyMap(s, true); break;
        case 'k': ok = ReadKeyMap(s, false); break;
        case 's': ok = ReadStrings(s); break;
        case 'v': ok = ReadValues(s); break;
        case 'w': ok = ReadWindows(s); break;
        // A section with an unknown tag is skipped by its length. The other readers find their end
        // from the body itself.
        default: ok = s.c.Bytes(length) != nullptr; break;
        }
        if (!ok) {
            LogMsg(LOG_ERROR, "Pref: the %s preferences' section '%c' at byte %u is malformed; the rest is ignored",
                   whose, tag >= 0x20 && tag < 0x7F ? char(tag) : '?', at);
            // What was stored before the malformed section stays; nothing is rolled back.
            break;
        }
    }
    // The resets below run only after an account blob has been read to its end. They must follow
    // the reading, which would otherwise store the old records over them.
    if (!ranOut || location != PREF_LOCATION_ACCT)
        return;
    // Windows whose meaning changed with the version after the one stored.
    switch (version) {
    case 4:
        PrefResetWindowSilent(19, false);
        PrefResetWindowSilent(59, false);
        break;
    case 5: PrefResetWindowSilent(7, false); break;
    case 6: PrefResetWindowSilent(76, false); break;
    case 7: PrefResetWindowSilent(58, false); break;
    default: break;
    }
}

// ---- The local profile ----

void PrefLoadLocalFrom(HProfile profile) {
    PrefFlagInfo flag;
    // The current state is the fallback of each lookup, so an entry missing from the profile
    // changes nothing.
    for (uint32_t i = 0; PrefConstNextFlag(PREF_LOCATION_LOCAL, &i, &flag); ++i)
        PrefStoreFlag(i, ProfileGetUnsigned(profile, kSection, flag.name, PrefGetFlag(i)), false);
    PrefEnumInfo e;
    for (uint32_t i = 0; PrefConstNextEnum(PREF_LOCATION_LOCAL, &i, &e); ++i) {
        // The profile holds the position in the option list, not the option's value, so it is
        // checked against the count before it is stored.
        uint32_t index = ProfileGetUnsigned(profile, kSection, e.name, PrefGetEnumIndex(i));
        if (index >= e.optionCount) {
            LogMsgW(LOG_ERROR, u"Pref: option %u of \"%s\" in the profile is out of range; kept", index, e.name);
            continue;
        }
        PrefStoreEnumIndex(i, index, false);
    }
    PrefValueInfo v;
    for (uint32_t i = 0; PrefConstNextValue(PREF_LOCATION_LOCAL, &i, &v); ++i)
        PrefStoreValueStored(
            i, int32_t(ProfileGetUnsigned(profile, kSection, v.name, uint32_t(PrefGetValueStored(i)))), false);
    PrefStringInfo s;
    for (uint32_t i = 0; PrefConstNextString(PREF_LOCATION_LOCAL, &i, &s); ++i) {
        char16_t current[PREF_STRING_CHARS];
        // The fallback is a copy, so it does not depend on the preference's own text while that is
        // being stored.
        StrCopy(current, PrefGetString(i), PREF_STRING_CHARS);
        PrefStoreString(i, ProfileGetString(profile, kSection, s.name, current), false);
    }
}

void PrefSaveLocalTo(HProfile profile) {
    PrefFlagInfo flag;
    for (uint32_t i = 0; PrefConstNextFlag(PREF_LOCATION_LOCAL, &i, &flag); ++i)
        ProfileSetUnsigned(profile, kSection, flag.name, PrefGetFlag(i) ? 1 : 0);
    PrefEnumInfo e;
    // Written as an index, the form PrefLoadLocalFrom checks and stores.
    for (uint32_t i = 0; PrefConstNextEnum(PREF_LOCATION_LOCAL, &i, &e); ++i)
        ProfileSetUnsigned(profile, kSection, e.name, PrefGetEnumIndex(i));
    PrefValueInfo v;
    for (uint32_t i = 0; PrefConstNextValue(PREF_LOCATION_LOCAL, &i, &v); ++i)
        ProfileSetUnsigned(profile, kSection, v.name, uint32_t(PrefGetValue(i)));
    PrefStringInfo s;
    for (uint32_t i = 0; PrefConstNextString(PREF_LOCATION_LOCAL, &i, &s); ++i)
        ProfileSetString(profile, kSection, s.name, PrefGetString(i));
}

void PrefLoadLocal() {
    if (!FileArchiveHasDefault())
        return;  // no data archive: the state stays
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(PREF_PROFILE_FILE_ID, name);
    HProfile profile = ProfileCreate();
    // If the file cannot be added, the preferences stay as they are; the profile is closed either
    // way.
    if (ProfileAddFile(profile, name))
        PrefLoadLocalFrom(profile);
    ProfileClose(profile);
}

bool PrefSaveLocal() {
    HProfile profile = ProfileCreate();
    PrefSaveLocalTo(profile);
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(PREF_PROFILE_FILE_ID, name);
    // Without a data archive the save is not tried, and that counts as a failure: it is logged and
    // returned as false.
    bool saved = FileArchiveHasDefault() && ProfileSave(profile, name);
    if (!saved)
        LogMsg(LOG_ERROR, "Failed to write preferences file to archive.");
    ProfileClose(profile);
    return saved;
}
