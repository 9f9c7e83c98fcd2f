/*
 * Checks the packed form of the preferences in both directions: stores are built into blobs and
 * read back, and blobs written out byte by byte are read to see what they change. A blob is a
 * version of two bytes, low byte first, followed by sections of a tag byte, a two-byte length and
 * a body. The round trip fills a location at random, takes a snapshot, builds the blob, resets the
 * store, reads the blob and compares. The reset in between matters, since the store keeps its
 * values from one read to the next and stale ones would pass as read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Client/Const/Programmer/ConstKey.h"
#include "Client/Pref/PrData.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefFixture.h"
#include "support/LogCapture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes PrDataBuild(uint32_t location) {
    TArray<uint8_t> blob;
    PrefBuildBlob(location, &blob);
    return Bytes(blob.Ptr(), blob.Ptr() + blob.Count());
}

// The body of the first section with the tag, by the section headers alone.
Bytes PrDataSection(const Bytes& blob, char tag) {
    // Starts behind the two version bytes. The length is not checked against the end of the blob,
    // so this is for blobs fresh from PrDataBuild and not for the malformed ones.
    size_t at = 2;
    while (at + 3 <= blob.size()) {
        size_t length = blob[at + 1] | (blob[at + 2] << 8);
        if (blob[at] == uint8_t(tag))
            return Bytes(blob.begin() + long(at + 3), blob.begin() + long(at + 3 + length));
        at += 3 + length;
    }
    // A missing section and an empty body look the same to the caller.
    return {};
}

// Everything a location holds, for comparing two stores.
struct PrDataSnapshot {
    // Entries stand in the order of the walk over the location, so an index here is not a row
    // number.
    std::vector<uint32_t>       flags;
    std::vector<int32_t>        values;
    std::vector<std::u16string> strings;
    std::vector<PrefWindow>     windows;
    std::vector<uint32_t>       keys;
};

PrDataSnapshot PrDataTake(uint32_t location) {
    PrDataSnapshot s;
    PrefFlagInfo f;
    // PrefConstNextFlag moves i to the next row of the location and ++i steps past it; the other
    // walks work the same way. Flags are reduced to 0 or 1 so that only their truth is compared.
    for (uint32_t i = 0; PrefConstNextFlag(location, &i, &f); ++i)
        s.flags.push_back(PrefGetFlag(i) ? 1 : 0);
    PrefValueInfo v;
    for (uint32_t i = 0; PrefConstNextValue(location, &i, &v); ++i)
        s.values.push_back(PrefGetValue(i));
    PrefStringInfo st;
    for (uint32_t i = 0; PrefConstNextString(location, &i, &st); ++i)
        s.strings.push_back(PrefGetString(i));
    PrefWindowInfo w;
    for (uint32_t i = 0; PrefConstNextWindow(location, &i, &w); ++i) {
        PrefWindow r;
        PrefGetWindow(i, &r);
        s.windows.push_back(r);
    }
    // The key map goes with the account; for another location the vector stays empty and compares
    // equal.
    if (location == PREF_LOCATION_ACCT)
        s.keys.assign(PrefGetKeyMap(), PrefGetKeyMap() + KEYS);
    return s;
}

void PrDataExpectEqual(const PrDataSnapshot& a, const PrDataSnapshot& b) {
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.values, b.values);
    EXPECT_EQ(a.strings, b.strings);
    EXPECT_EQ(a.keys, b.keys);
    // An ASSERT, since the loop indexes both vectors by the size of the first. It leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(a.windows.size(), b.windows.size());
    for (size_t i = 0; i < a.windows.size(); ++i)
        EXPECT_TRUE(PrefWindowEqual(a.windows[i], b.windows[i]))
            << i << ": " << a.windows[i].flags << " " << a.windows[i].f1 << "," << a.windows[i].f3 << " vs "
            << b.windows[i].flags << " " << b.windows[i].f1 << "," << b.windows[i].f3;
}

// A pair the blob can hold: the anchored member first, the other non-negative after it.
void PrDataRandomPair(std::mt19937& rng, bool firstAnchored, bool secondAnchored, float* c1, float* c2) {
    int32_t a = int32_t(rng() % 2000) - 1000, d = int32_t(rng() % 1000);
    if (rng() % 2)
        d = int32_t(rng() % 100);  // near the anchor: in bytes
    // With a = -20 and d = 50 the first case gives (-20, 30), the second (30, -20) and the last
    // (-20, 70). So the free member is never below the anchored one, and without an anchor the sum
    // is d, never negative. If both are anchored the first case wins.
    if (firstAnchored) {
        *c1 = float(a);
        *c2 = float(a + d);
    } else if (secondAnchored) {
        *c2 = float(a);
        *c1 = float(a + d);
    } else {
        *c1 = float(a);
        *c2 = float(d - a);
    }
}

void PrDataRandomize(std::mt19937& rng, uint32_t location) {
    PrefFlagInfo f;
    for (uint32_t i = 0; PrefConstNextFlag(location, &i, &f); ++i)
        PrefStoreFlag(i, rng() % 2, false);
    PrefValueInfo v;
    for (uint32_t i = 0; PrefConstNextValue(location, &i, &v); ++i) {
        if (v.getMappingProc) {
            // Only values from the table are picked, because an unknown stored form comes back as
            // the table's first row and the round trip would fail.
            uint32_t rows;
            const PrefValueMapping* table = v.getMappingProc(i, &rows);
            PrefStoreValue(i, table[rng() % rows].internalValue, false);
        } else if (i == 39) {
            PrefStoreValue(i, int32_t(rng() % 3), false);
        } else {
            // The picks lie around the limits of the width codes. The store may clamp them by the
            // row's rule, which is why the snapshot is taken from the store afterwards and not
            // from these numbers.
            const int32_t picks[] = {0, 7, 8, 127, 200, 40000, -1, int32_t(rng())};
            PrefStoreValue(i, picks[rng() % 8], false);
        }
    }
    PrefStringInfo s;
    for (uint32_t i = 0; PrefConstNextString(location, &i, &s); ++i) {
        // At most 254 characters, so the text stays under the limit of 255. They run from 1 to
        // 0xD7FF: a zero would end the text early, and surrogates start at 0xD800.
        std::u16string text;
        for (uint32_t n = rng() % 255; n; --n)
            text += char16_t(1 + rng() % 0xD7FF);
        PrefStoreString(i, text.c_str(), false);
    }
    PrefWindowInfo w;
    for (uint32_t i = 0; PrefConstNextWindow(location, &i, &w); ++i) {
        PrefWindow r{};
        // Bit 1 is set in the reset windows (flags 2 and 3), and a window of flags 3 at zero is
        // not written to the blob.
        r.flags = rng() & 0x7D;  // every bit but 1
        // The horizontal pair is f1 and f3 with anchor bits 0x04 and 0x10, the vertical pair f2
        // and f4 with 0x08 and 0x20.
        PrDataRandomPair(rng, r.flags & 0x04, r.flags & 0x10, &r.f1, &r.f3);
        PrDataRandomPair(rng, r.flags & 0x08, r.flags & 0x20, &r.f2, &r.f4);
        PrefStoreWindow(i, r, false);
    }
    if (location == PREF_LOCATION_ACCT) {
        // Starts from the defaults and changes up to 20 keys, fewer if a key is drawn twice.
        // Actions stay from CONST_KEY_FIRST up to but not including CONST_KEY_TERM, as the reader
        // skips foreign ones.
        uint32_t map[KEYS];
        std::memcpy(map, ConstKeyGetDefaultMap(), sizeof(map));
        for (uint32_t n = 0; n < 20; ++n)
            map[rng() % KEYS] = CONST_KEY_FIRST + rng() % (CONST_KEY_TERM - CONST_KEY_FIRST);
        PrefStoreKeyMap(KEYS, map, false);
    }
}

class PrDataTest : public PrefFixture {};

}  // namespace

TEST_F(PrDataTest, RandomStoresComeBackFromTheirBlobs) {
    // A fixed seed, so a failing round fails again in the next run.
    std::mt19937 rng(107);
    for (uint32_t round = 0; round < 12; ++round) {
        for (uint32_t location : {PREF_LOCATION_ACCT, PREF_LOCATION_CHAR}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " location " << location);
            PrDataRandomize(rng, location);
            PrDataSnapshot before = PrDataTake(location);
            Bytes          blob   = PrDataBuild(location);
            PrefResetServerLocations();
            PrefReadBlob(location, uint32_t(blob.size()), blob.data());
            PrDataExpectEqual(PrDataTake(location), before);
            // Building again from the store just read must give the same bytes, which also covers
            // what the snapshot does not compare.
            EXPECT_EQ(PrDataBuild(location), blob);
        }
    }
}

// Width codes by the highest set bit: 4, 8, 16 or 32 bits.
TEST_F(PrDataTest, ValueWidthCodes) {
    // A code is taken only while the top bit of its width stays clear: 8 would fit into 4 bits but
    // takes 8, and 128 takes 16.
    struct Row {
        int32_t  value;
        uint32_t code;
    } rows[] = {{7, 0}, {8, 1}, {127, 1}, {128, 2}, {200, 2}, {32767, 2}, {40000, 3}, {-1, 3}};
    for (const Row& r : rows) {
        PrefStoreValue(28, r.value, false);  // "Vote", key 33
        Bytes v = PrDataSection(PrDataBuild(PREF_LOCATION_ACCT), 'v');
        ASSERT_GE(v.size(), 2u);
        uint32_t n = v[0];
        // Walk the stream by hand to key 33.
        size_t   bit  = 0;
        // Reads count bits, lowest first, from the stream that follows the count byte and the n
        // bytes of key mask.
        auto     take = [&](uint32_t count) {
            uint64_t out = 0;
            for (uint32_t i = 0; i < count; ++i, ++bit)
                out |= uint64_t((v[1 + n + bit / 8] >> (bit % 8)) & 1) << i;
            return uint32_t(out);
        };
        // 99 is no width code, so it shows up in the check below if key 33 is not in the mask.
        uint32_t code = 99, value = 0;
        for (uint32_t key = 0; key < 8 * n; ++key) {
            if (!((v[1 + key / 8] >> (key % 8)) & 1))
                continue;
            // w must be read before x, as it gives the width of x: 4 << 0 is 4 bits, 4 << 3 is 32.
            // Entries of lower keys are read as well, since their widths decide where key 33
            // begins.
            uint32_t w = take(2), x = take(4u << w);
            if (key == 33) {
                code  = w;
                value = x;
            }
        }
        EXPECT_EQ(code, r.code) << r.value;
        EXPECT_EQ(value, uint32_t(r.value));
        // One count byte, the mask, then the bits rounded up to bytes: a single 32-bit value takes
        // 34 bits and so 5 bytes.
        EXPECT_EQ(v.size(), 1 + n + (bit + 7) / 8) << "the body ends at the padded byte";
    }
}

TEST_F(PrDataTest, WindowRecordInBytes) {
    for (uint32_t i = 0; i < PREF_WINDOWS; ++i)
        if (PrefConstGetWindowInfo(i).location == PREF_LOCATION_ACCT)
            PrefStoreWindow(i, PrefWindow{3, 0, 0, 0, 0}, false);  // not stored
    // The only window left to write. Key 49 is bit 1 of mask byte 6, hence the 0x02 after six
    // zeros.
    PrefStoreWindow(0, PrefWindow{0x15, 10, 0, 60, 0}, false);  // key 49
    Bytes w = PrDataSection(PrDataBuild(PREF_LOCATION_ACCT), 'w');
    // n = 8, key 49 alone, then the record: flags, x pair (10, 50), y pair (0, 0) in bytes.
    Bytes want = {8, 0, 0, 0, 0, 0, 0, 0x02, 0, 0x6B, 10, 50, 0, 0};
    EXPECT_EQ(w, want);
    Bytes blob = PrDataBuild(PREF_LOCATION_ACCT);
    PrefResetServerLocations();
    PrefReadBlob(PREF_LOCATION_ACCT, uint32_t(blob.size()), blob.data());
    PrefWindow r;
    PrefGetWindow(0, &r);
    EXPECT_EQ(r.flags, 0x15u);
    EXPECT_EQ(r.f1, 10);
    // The record holds the distance 50 from f1, and the reader adds it to 10 again.
    EXPECT_EQ(r.f3, 60);
}

// A blob that ends in the middle stores what came before and stops.
TEST_F(PrDataTest, MalformedBodiesStopTheWalk) {
    auto blobOf = [](std::initializer_list<uint8_t> sections) {
        Bytes b = {8, 0};
        b.insert(b.end(), sections);
        return b;
    };
    // "f": key 9 (flag 21) cleared; then the given section.
    const Bytes flagSection = {'f', 5, 0, 2, 0x00, 0x02, 0x00, 0x00};
    struct Case {
        const char* what;
        Bytes       tail;
        bool        keysChanged;
    } cases[] = {
        {"f runs short", {'f', 9, 0, 40, 1, 2}, false},
        {"s runs short", {'s', 9, 0, 100, 'a', 0}, false},
        {"v runs short", {'v', 3, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, false},
        {"w runs short", {'w', 9, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0x6B, 10}, false},
        {"K key 117", {'K', 6, 0, 2, 0, 3, 0, 130, 0, 117, 0, 130, 0}, true},
        {"K runs short", {'K', 6, 0, 200, 0, 3, 0, 130, 0, 4}, true},
        {"k runs short", {'k', 3, 0, 200, 3, 130}, true},
        {"header cut", {'v', 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed because some cases bind key 3 to 130, and a case after them expects it unchanged.
        PrefResetServerLocations();
        Bytes blob = blobOf({});
        blob.insert(blob.end(), flagSection.begin(), flagSection.end());
        blob.insert(blob.end(), c.tail.begin(), c.tail.end());
        blob.insert(blob.end(), {'f', 5, 0, 2, 0x00, 0x04, 0x00, 0x04});  // never reached: key 10 (flag 47)
        PrefReadBlob(PREF_LOCATION_ACCT, uint32_t(blob.size()), blob.data());
        EXPECT_EQ(PrefGetFlag(21), 0u);
        EXPECT_EQ(PrefGetFlag(47), 1u) << "the walk went on";
        // Key entries are stored one by one as they are read. The 'k' case promises 200 pairs and
        // brings one, so key 3 is bound to 130 before the fault ends the walk.
        EXPECT_EQ(PrefGetKeyMap()[3] == 130, c.keysChanged);
    }
}

// Key map entries must be something the key page can name; a hostile blob
// cannot put any other code there.
TEST_F(PrDataTest, KeyMapEntriesOutsideTheActionsAreSkipped) {
    const uint32_t* defaults = ConstKeyGetDefaultMap();
    // 18 bytes are the two-byte count and four pairs of two-byte key and action, low byte first:
    // 0x2A, 0x01 is 0x012A, or 298.
    Bytes blob = {8, 0, 'K', 18, 0, 4, 0, 1, 0, 131, 0, 2, 0, 50, 0, 3, 0, 0x2A, 0x01, 4, 0, 116, 0};  // key 3: 298

    PrefReadBlob(PREF_LOCATION_ACCT, uint32_t(blob.size()), blob.data());
    const uint32_t* keys = PrefGetKeyMap();
    EXPECT_EQ(keys[1], 131u);
    EXPECT_EQ(keys[2], defaults[2]) << "50 is no action and not key 2's own code";
    EXPECT_EQ(keys[3], defaults[3]);
    // Key 4 comes after both refused entries, so a foreign action costs only its own entry and not
    // the rest of the section.
    EXPECT_EQ(keys[4], 116u);
}

TEST_F(PrDataTest, StoredTextsAreCutAndTerminatedHere) {
    // The length field is 0 here and in the second blob, so the size of the text has to come from
    // the count. The count says 4 characters, but the second is zero and the text ends after "a".
    Bytes blob = {8, 0, 's', 0, 0, 4, 'a', 0, 0, 0, 'b', 0, 'c', 0};
    PrefReadBlob(PREF_LOCATION_ACCT, uint32_t(blob.size()), blob.data());
    EXPECT_EQ(std::u16string(PrefGetString(1)), u"a");
    // Three characters and no zero among them: the reader has to end the text itself.
    Bytes noEnd = {8, 0, 's', 0, 0, 3, 'x', 0, 'y', 0, 'z', 0};
    PrefReadBlob(PREF_LOCATION_ACCT, uint32_t(noEnd.size()), noEnd.data());
    EXPECT_EQ(std::u16string(PrefGetString(1)), u"xyz");
}

TEST_F(PrDataTest, TooNewAndUnknownSectionsChangeNothingOrAreSkipped) {
    LogCapture lines;
    // The section is well formed and would clear flag 21, so a flag still at 1 shows that the
    // version alone kept it out.
    Bytes v9 = {9, 0, 'f', 5, 0, 2, 0x00, 0x02, 0x00, 0x00};
    PrefReadBlob(PREF_LOCATION_ACCT, uint32_t(v9.size()), v9.data());
    EXPECT_EQ(PrefGetFlag(21), 1u);
    EXPECT_EQ(lines.Count(u"Pref: the account preferences are of version 9, newer than 8; ignored"), 1u);
    Bytes c1 = {1, 0, 0x07};
    PrefReadBlob(PREF_LOCATION_CHAR, uint32_t(c1.size()), c1.data());
    EXPECT_EQ(PrefGetFlag(13), 1u);
    EXPECT_EQ(lines.Count(u"Pref: the character preferences of version 1 cannot be brought to version 5; ignored"),
              1u);
    // Drops the two version lines, so that the check for an empty log speaks only of the unknown
    // tag.
    lines.Clear();
    // The length of 5 carries the walk over the 'x' body to the 'f' section, which must still
    // clear flag 21.
    Bytes x = {8, 0, 'x', 5, 0, 1, 2, 3, 4, 5, 'f', 5, 0, 2, 0x00, 0x02, 0x00, 0x00};
    PrefReadBlob(PREF_LOCATION_ACCT, uint32_t(x.size()), x.data());
    EXPECT_EQ(PrefGetFlag(21), 0u);
    EXPECT_TRUE(lines.lines.empty()) << "a section of another tag is no fault";
    // Two bytes after the last section cannot be a header.
    x.insert(x.end(), {'f', 1});
    PrefReadBlob(PREF_LOCATION_ACCT, uint32_t(x.size()), x.data());
    // Byte 18 is 2 for the version plus two sections of 3 header and 5 body bytes each.
    EXPECT_EQ(lines.Count(u"Pref: the account preferences end in a cut section header at byte 18"), 1u);
}
