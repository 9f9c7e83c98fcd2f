/*
 * Writes preference blobs in several layout versions, together with sample values, deliberately
 * malformed blobs and a text profile. A blob starts with a 16-bit version; in nearly all layouts
 * tagged sections follow, whose bodies come from the helper functions and are framed by Section.
 * The account and character writers choose the helpers by version. The same values can be written
 * in any version, and what a layout has no room for is left out without an error. Functions that
 * take the caller's buffer from outside this namespace clear it first.
 */
#include "content/ContentPrefBlob.h"

#include <cmath>

namespace {

// A bit set of whole 32-bit words holding the given keys.
ContentBytes KeyBits(const std::vector<uint32_t>& keys, uint32_t minBytes = 0) {
    // Tracks one past the highest key so that no keys gives 0 bytes. Key 33 gives 34, which rounds
    // up to two words: 8 bytes, with the key in bit 1 of byte 4.
    uint32_t highest = 0;
    for (uint32_t k : keys)
        highest = k + 1 > highest ? k + 1 : highest;
    uint32_t     bytes = (highest + 31) / 32 * 4;
    ContentBytes set(bytes > minBytes ? bytes : minBytes, 0);
    for (uint32_t k : keys)
        set[k / 8] |= uint8_t(1u << (k % 8));
    return set;
}

void Section(ContentBytes* out, char tag, const ContentBytes& body, bool withLength) {
    ContentPut8(out, uint8_t(tag));
    // With a length, a reader can step over a section it does not know or cannot parse; without
    // one, it has to parse the body to find the next tag. The length is cut to 16 bits, so a body
    // must stay below 65536 bytes.
    if (withLength)
        ContentPut16(out, uint16_t(body.size()));
    out->insert(out->end(), body.begin(), body.end());
}

// Flags of keys below `limit`, as a presence set and a value set of n bytes each.
ContentBytes FlagBody(const ContentPrefBlobValues& v, uint32_t limit, bool withCount, uint32_t n = 0) {
    std::vector<uint32_t> present, set;
    for (auto [key, value] : v.flags) {
        if (key >= limit)
            continue;
        present.push_back(key);
        if (value)
            set.push_back(key);
    }
    // The value set is padded to the size of the presence set, because the count byte gives one
    // size for both. It cannot come out larger, since its keys are a subset. A highest key of 101
    // makes each set 16 bytes.
    ContentBytes p = KeyBits(present, n), s = KeyBits(set, uint32_t(p.size()));
    ContentBytes body;
    if (withCount)
        ContentPut8(&body, uint8_t(p.size()));
    body.insert(body.end(), p.begin(), p.end());
    body.insert(body.end(), s.begin(), s.end());
    return body;
}

// With values false it marks the keys that are present, otherwise those that are also nonzero. The
// account sample's keys 3, 4, 5, 8 and 9 give 0x338 and 0x120. Keys from 16 up are dropped.
uint16_t Flags16(const ContentPrefBlobValues& v, bool values) {
    uint16_t bits = 0;
    for (auto [key, value] : v.flags)
        if (key < 16 && (!values || value))
            bits |= uint16_t(1u << key);
    return bits;
}

ContentBytes LegacyKeys(const ContentPrefBlobValues& v) {
    ContentBytes body;
    uint32_t     count = 0;
    // The count comes before the pairs, so the actions that fit a byte are counted in a pass of
    // their own. Both loops must use the same test, or the count would not match the pairs
    // written.
    for (auto [index, action] : v.keyMap)
        count += action < 256;
    ContentPut8(&body, uint8_t(count));
    for (auto [index, action] : v.keyMap) {
        if (action >= 256)
            continue;
        ContentPut8(&body, uint8_t(index));
        ContentPut8(&body, uint8_t(action));
    }
    return body;
}

// Unlike LegacyKeys this keeps every action: the account sample's 297 appears here and is missing
// there.
ContentBytes WideKeys(const ContentPrefBlobValues& v) {
    ContentBytes body;
    ContentPut16(&body, uint16_t(v.keyMap.size()));
    for (auto [index, action] : v.keyMap) {
        ContentPut16(&body, uint16_t(index));
        ContentPut16(&body, uint16_t(action));
    }
    return body;
}

ContentBytes StringBody(const std::u16string& text) {
    ContentBytes body;
    // The count includes the closing zero, so "Ayla,Brenn" is written as 11. It is a single byte,
    // which limits the text to 254 units.
    ContentPut8(&body, uint8_t(text.size() + 1));
    for (char16_t c : text)
        ContentPut16(&body, c);
    ContentPut16(&body, 0);
    return body;
}

// Values in a stream least significant bit first: a 2-bit width code, then
// 4, 8, 16 or 32 bits.
ContentBytes ValueBody(const ContentPrefBlobValues& v) {
    // The stream carries no keys, so a value is matched to its key by position among the set bits.
    // That relies on the values being listed in ascending key order.
    std::vector<uint32_t> keys;
    for (auto [key, value] : v.values)
        keys.push_back(key);
    ContentBytes body;
    ContentBytes present = KeyBits(keys);
    ContentPut8(&body, uint8_t(present.size()));
    body.insert(body.end(), present.begin(), present.end());
    uint64_t rack = 0;
    uint32_t bits = 0;
    // Gathers bits from the low end and emits a byte at every eighth, so values run across byte
    // borders without padding.
    auto put = [&](uint32_t count, uint32_t value) {
        for (uint32_t i = 0; i < count; ++i) {
            rack |= uint64_t((value >> i) & 1) << bits;
            if (++bits == 8) {
                body.push_back(uint8_t(rack));
                rack = bits = 0;
            }
        }
    };
    for (auto [key, value] : v.values) {
        // Each limit is half of what the width could hold, which keeps the top bit of the stored
        // value clear: 7 takes 4 bits, but 8 already takes 8. The account sample needs 6 + 6 + 34
        // + 6 = 52 bits, hence 7 bytes.
        uint32_t code = value < 8 ? 0 : value < 128 ? 1 : value < 32768 ? 2 : 3;
        put(2, code);
        put(4u << code, value);
    }
    // A last partial byte is still written, its unused high bits zero.
    if (bits)
        body.push_back(uint8_t(rack));
    return body;
}

int32_t RoundAway(float f) {
    // Negative numbers are mirrored before rounding so that halves move away from zero: -2.5
    // becomes -3, where floor(f + 0.5) would give -2.
    return int32_t(f < 0 ? -std::floor(-f + 0.5f) : std::floor(f + 0.5f));
}

// One coordinate pair: anchored on its first or second member, or neither.
void PutPair(ContentBytes* out, float c1, float c2, bool first, bool second, bool* bytes) {
    // m is the anchored coordinate and n what is needed to recover the other: the distance between
    // them, or their sum when neither is anchored. For 700 and 650 anchored on the second, m = 650
    // and n = 50. If both flags are set, the first wins.
    int32_t a = RoundAway(c1), b = RoundAway(c2), m, n;
    if (first) {
        m = a;
        n = b - a;
    } else if (second) {
        m = b;
        n = a - b;
    } else {
        m = a;
        n = a + b;
    }
    // n is stored unsigned, so a negative result becomes 0. The byte form is then chosen only if
    // both numbers fit its limits; otherwise both take 16 bits.
    if (n < 0)
        n = 0;
    *bytes = n <= 254 && m >= -126 && m <= 126;
    if (*bytes) {
        ContentPut8(out, uint8_t(int8_t(m)));
        ContentPut8(out, uint8_t(n));
    } else {
        ContentPut16(out, uint16_t(int16_t(m)));
        ContentPut16(out, uint16_t(n));
    }
}

void WindowRecord(ContentBytes* out, const ContentPrefWindow& w) {
    // The flag byte comes first but depends on the widths PutPair picks, so a placeholder is
    // written and filled in at the end. An index is kept because growing the vector can move its
    // storage.
    size_t at = out->size();
    ContentPut8(out, 0);
    bool    xBytes, yBytes;
    PutPair(out, w.f1, w.f3, w.flags & 0x04, w.flags & 0x10, &xBytes);
    PutPair(out, w.f2, w.f4, w.flags & 0x08, w.flags & 0x20, &yBytes);
    uint8_t flag = uint8_t(w.flags & 1);
    // Flag bits 2 to 5 move down by one, and bit 1 is not stored. Flags 0x15 become 0x0B, and with
    // both pairs in bytes the result is 0x6B.
    for (uint32_t bit = 2; bit <= 5; ++bit)
        if (w.flags & (1u << bit))
            flag |= uint8_t(1u << (bit - 1));
    flag |= uint8_t((xBytes ? 0x20 : 0) | (yBytes ? 0x40 : 0) | ((w.flags & 0x40) ? 0x80 : 0));
    (*out)[at] = flag;
}

ContentBytes WindowBody(const ContentPrefBlobValues& v) {
    std::vector<uint32_t> keys;
    for (const ContentPrefWindow& w : v.windows)
        keys.push_back(w.key);
    ContentBytes body, present = KeyBits(keys);
    ContentPut8(&body, uint8_t(present.size()));
    body.insert(body.end(), present.begin(), present.end());
    // The records hold no key here, so their order must follow the presence set's bits, that is,
    // ascending keys.
    for (const ContentPrefWindow& w : v.windows)
        WindowRecord(&body, w);
    return body;
}

}  // namespace

ContentPrefBlobValues ContentPrefBlobAccountSample() {
    ContentPrefBlobValues v;
    // Keys 3-5 reach back to version 1, keys below 16 to version 2.
    v.flags  = {{3, 0}, {4, 0}, {5, 1}, {8, 1}, {9, 0}, {17, 1}, {30, 1}, {101, 1}};
    // Action 297 does not fit a byte, so it shows the difference between the two key map forms.
    v.keyMap = {{1, 131}, {2, 200}, {10, 116}, {20, 297}};
    v.text   = u"Ayla,Brenn";
    // Key 25 stores 7 for the internal 3; 33 takes 32 bits.
    v.values = {{25, 7}, {29, 5}, {33, 40000}, {40, 2}};
    // Keys of windows 0, 59 (rows 44-72), 19, 7, 76 and 58.
    v.windows = {{0, 0x01, 12, 40, 300, 90},     {16, 0x05, -20, 8, 100, 16},
                 {17, 0x11, 700, 30, 650, 200}, {39, 0x01, 5, 5, 20, 20},
                 {49, 0x15, 10, 0, 60, 0},      {105, 0x40, 1000, -300, 200, 400}};
    return v;
}

ContentPrefBlobValues ContentPrefBlobCharacterSample() {
    ContentPrefBlobValues v;
    // Keys below 16 reach back to version 3; key 36 only in version 5.
    v.flags   = {{6, 0}, {7, 1}, {10, 0}, {12, 0}, {36, 0}};
    v.keyMap  = {{5, 140}, {6, 141}};
    v.values  = {{33, 99}};  // no row of the character: read and skipped
    v.windows = {{94, 0x01, 40, 50, 200, 300}};
    return v;
}

void ContentPrefBlobAccount(uint32_t version, const ContentPrefBlobValues& v, ContentBytes* out) {
    out->clear();
    ContentPut16(out, uint16_t(version));
    if (version == 1) {
        // One 16-bit word: keys 3-5 as they are, key 6 inverted in bit 6.
        uint16_t b = 0x40;
        // There is no presence word in this version, so a cleared key and an absent one look the
        // same. The account sample gives 0x60: key 5 set, and bit 6 left on because key 6 is
        // absent.
        for (auto [key, value] : v.flags) {
            if (key >= 3 && key <= 5 && value)
                b |= uint16_t(1u << key);
            if (key == 6 && value)
                b &= uint16_t(~0x40u);
        }
        ContentBytes f;
        ContentPut16(&f, b);
        Section(out, 'f', f, false);
        Section(out, 'k', LegacyKeys(v), false);
        return;
    }
    if (version == 2) {
        ContentBytes f;
        ContentPut16(&f, Flags16(v, false));
        ContentPut16(&f, Flags16(v, true));
        Section(out, 'f', f, false);
        Section(out, 'k', LegacyKeys(v), false);
        return;
    }
    // Version 3 has neither section lengths nor the value section; both start at 4. From 8 the key
    // map changes its tag along with its width, so a reader can tell the forms apart by the tag.
    const bool lengths = version >= 4;
    Section(out, 'f', FlagBody(v, 128, true), lengths);
    Section(out, version >= 8 ? 'K' : 'k', version >= 8 ? WideKeys(v) : LegacyKeys(v), lengths);
    Section(out, 's', StringBody(v.text), lengths);
    if (version >= 4)
        Section(out, 'v', ValueBody(v), lengths);
    Section(out, 'w', WindowBody(v), lengths);
}

void ContentPrefBlobCharacter(uint32_t version, const ContentPrefBlobValues& v, ContentBytes* out) {
    out->clear();
    ContentPut16(out, uint16_t(version));
    // This layout has no tags and no pair count: after one flag byte the pairs simply run to the
    // end of the blob. Actions are not filtered as in LegacyKeys, so a larger one would be cut to
    // its low byte.
    if (version == 2) {
        uint8_t flags = 0;
        for (auto [key, value] : v.flags)
            if (key >= 3 && key <= 5 && value)
                flags |= uint8_t(1u << (key - 3));
        ContentPut8(out, flags);
        for (auto [index, action] : v.keyMap) {
            ContentPut8(out, uint8_t(index));
            ContentPut8(out, uint8_t(action));
        }
        return;
    }
    if (version == 3 || version == 4) {
        // Version 3 holds the set flags alone; 4 a presence and a value word.
        ContentBytes f;
        // The character sample gives 0x14C0 for presence and 0x80 for values; its key 36 does not
        // fit these words.
        if (version == 4)
            ContentPut16(&f, Flags16(v, false));
        ContentPut16(&f, Flags16(v, true));
        Section(out, 'f', f, false);
        Section(out, 'k', LegacyKeys(v), false);
        if (version == 4) {
            // Windows of this version carry their key in each record.
            ContentBytes w;
            ContentPut8(&w, uint8_t(v.windows.size()));
            for (const ContentPrefWindow& window : v.windows) {
                ContentPut8(&w, uint8_t(window.key));
                WindowRecord(&w, window);
            }
            Section(out, 'w', w, false);
        }
        return;
    }
    Section(out, 'f', FlagBody(v, 128, true), true);
    // An empty string section is just the tag and a zero length, without the count or closing zero
    // that StringBody would write. No key map is written in this layout.
    Section(out, 's', {}, true);
    Section(out, 'v', ValueBody(v), true);
    Section(out, 'w', WindowBody(v), true);
}

const char* ContentPrefBlobFaultName(ContentPrefBlobFault fault) {
    static const char* const names[] = {"flags-short", "string-short", "string-unended", "values-short",
                                        "windows-short", "key-index", "key-action", "upgrade-short"};
    // The names are looked up by position and must follow the order of the fault values.
    return fault < CONTENT_PREF_FAULTS ? names[fault] : "?";
}

void ContentPrefBlobMalformed(ContentPrefBlobFault fault, ContentBytes* out) {
    out->clear();
    // Handled apart because it needs version 3, where sections have no length: the count of 4
    // alone promises two sets of 4 bytes.
    if (fault == CONTENT_PREF_UPGRADE_SHORT) {
        ContentPut16(out, 3);
        ContentBytes f = {4, 0x00, 0x02};  // n = 4 with 2 of 8 bytes
        Section(out, 'f', f, false);
        return;
    }
    ContentPut16(out, 8);
    // The faulty section sits between two well-formed flag sections, which lets a reader's
    // handling of what comes before and after the fault be observed. The section lengths are true
    // throughout; the faults lie inside the bodies.
    ContentBytes first = {4, 0x00, 0x02, 0, 0, 0x00, 0x00, 0, 0};  // key 9 present, cleared
    Section(out, 'f', first, true);
    ContentBytes body;
    switch (fault) {
    case CONTENT_PREF_FLAGS_SHORT:
        // The count of 200 promises 400 bytes of sets, and 2 follow.
        body = {200, 0xFF, 0xFF};
        Section(out, 'f', body, true);
        break;
    case CONTENT_PREF_STRING_SHORT:
        body = {200, 'a', 0};
        Section(out, 's', body, true);
        break;
    case CONTENT_PREF_STRING_UNENDED:
        // All 255 promised units are there, but the last is a letter instead of a zero.
        ContentPut8(&body, 255);
        for (uint32_t i = 0; i < 255; ++i)
            ContentPut16(&body, uint16_t('a' + i % 26));
        Section(out, 's', body, true);
        break;
    case CONTENT_PREF_VALUES_SHORT: {
        // Keys 32-35 present, each claiming 32 bits; one byte of stream.
        body = {8, 0, 0, 0, 0, 0x0F, 0, 0, 0, 0xFF};
        Section(out, 'v', body, true);
        break;
    }
    case CONTENT_PREF_WINDOWS_SHORT:
        body = {16};
        body.resize(17, 0xFF);  // 128 records promised
        // A flag byte without either byte-width bit announces four 16-bit numbers, and the body
        // ends right after it.
        body.push_back(0x01);
        Section(out, 'w', body, true);
        break;
    case CONTENT_PREF_KEY_INDEX:
        // Count and length match the data, so only the content of a pair can be at fault, here
        // index 117 in the second.
        ContentPut16(&body, 2);
        ContentPut16(&body, 3);
        ContentPut16(&body, 130);
        ContentPut16(&body, 117);
        ContentPut16(&body, 130);
        Section(out, 'K', body, true);
        break;
    case CONTENT_PREF_KEY_ACTION:
        ContentPut16(&body, 3);
        ContentPut16(&body, 3);
        ContentPut16(&body, 130);
        ContentPut16(&body, 5);
        ContentPut16(&body, 50);  // no action, not key 5's own code
        ContentPut16(&body, 6);
        ContentPut16(&body, 298);  // past the last action
        Section(out, 'K', body, true);
        break;
    default:
        break;
    }
    ContentBytes last = {4, 0x10, 0, 0, 0, 0x00, 0, 0, 0};  // key 4 present, cleared
    Section(out, 'f', last, true);
}

void ContentPrefProfile(ContentBytes* out) {
    out->clear();
    // The byte order mark has to come before the first line.
    ContentPut16(out, 0xFEFF);
    for (const char* line : {"[Prefs]", "Windowed=0", "VerticalSync=0", "MultiSample=2", "UiScale=9",
                             "VolMusic=40", "CameraFov=150", "PregameScene=1", "Email=someone@example.org",
                             "NoSuchPref=3"})
        ContentPutUtf16Line(out, line);
}
