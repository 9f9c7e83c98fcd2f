// The content writer's blobs of every version, read by the store.
#include <gtest/gtest.h>

#include <string>

#include "Client/Const/Programmer/ConstKey.h"
#include "Client/Pref/PrData.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefFixture.h"
#include "content/ContentPrefBlob.h"
#include "support/LogCapture.h"

namespace {

// Every test here works on the one store behind the Pref functions, so a test that reads several
// blobs resets the server locations before each of them.
class PrContentTest : public PrefFixture {};

struct PrContentWindow {
    uint32_t   row;
    PrefWindow want;
};

// Flags must match exactly and are checked on their own, so a failure prints both numbers; the
// coordinates go through PrefWindowEqual, and a failure there prints what was read. The row in
// each message tells the calls within one version apart.
void PrContentExpectWindow(uint32_t row, const PrefWindow& want) {
    PrefWindow got;
    PrefGetWindow(row, &got);
    EXPECT_EQ(got.flags, want.flags) << "window " << row;
    EXPECT_TRUE(PrefWindowEqual(got, want))
        << "window " << row << ": " << got.f1 << "," << got.f2 << "," << got.f3 << "," << got.f4;
}

}  // namespace

// The writer puts the same sample into the form of each version. Where a version does not carry an
// entry the store must show the reset, so the flag and value checks with a condition on the
// version have the sample's value on one side and the reset on the other.
TEST_F(PrContentTest, AccountBlobsOfEveryVersion) {
    const uint32_t* defaults = ConstKeyGetDefaultMap();
    for (uint32_t version = 1; version <= 8; ++version) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        // Without this an entry that the reader missed could still pass on what the round before
        // had left in the store.
        PrefResetServerLocations();
        ContentBytes blob;
        ContentPrefBlobAccount(version, ContentPrefBlobAccountSample(), &blob);
        PrefReceiveAccountData(uint32_t(blob.size()), blob.data());
        // Flags by row: keys 3, 4, 5 from version 1, 8 and 9 from 2, 17, 30, 101 from 3.
        EXPECT_EQ(PrefGetFlag(23), 0u);
        EXPECT_EQ(PrefGetFlag(47), 0u);
        EXPECT_EQ(PrefGetFlag(22), 1u);
        EXPECT_EQ(PrefGetFlag(66), version >= 2 ? 1u : 0u);
        EXPECT_EQ(PrefGetFlag(21), version >= 2 ? 0u : 1u);
        EXPECT_EQ(PrefGetFlag(2), version >= 3 ? 1u : 0u);
        EXPECT_EQ(PrefGetFlag(36), version >= 3 ? 1u : 0u);
        EXPECT_EQ(PrefGetFlag(92), version >= 3 ? 1u : 0u);
        const uint32_t* keys = PrefGetKeyMap();
        EXPECT_EQ(keys[1], 131u);
        EXPECT_EQ(keys[2], 200u);
        EXPECT_EQ(keys[10], 116u);
        // 297 is above 255, so it does not fit an action of one byte.
        EXPECT_EQ(keys[20], version >= 8 ? 297u : defaults[20]) << "wide actions from version 8";
        EXPECT_EQ(std::u16string(PrefGetString(1)), version >= 3 ? u"Ayla,Brenn" : u"");
        EXPECT_EQ(PrefGetValue(17), version >= 4 ? 3 : 0);
        // Value 17 is mapped: the blob carries 7 and the table turns it into 3, so both forms are
        // checked.
        EXPECT_EQ(PrefGetValueStored(17), version >= 4 ? 7 : 0);
        EXPECT_EQ(PrefGetValue(3), version >= 4 ? 5 : 18);
        EXPECT_EQ(PrefGetValue(28), version >= 4 ? 40000 : 0);
        EXPECT_EQ(PrefGetValue(39), version >= 4 ? 2 : 0);
        // Windows from version 3; rows 44-72 lose their shown bit in the
        // upgrade from 3, and versions 4 to 7 reset the windows that changed after them.
        const PrefWindow shown{3, 0, 0, 0, 0}, hidden{2, 0, 0, 0, 0};
        // Checks one row against the sample's window, or against its reset when the version has no
        // windows or resets this row. Row 7 with resetAt 5 is expected at its reset for versions
        // 1, 2 and 5 and as stored for 3, 4, 6, 7 and 8. A resetAt of 0 matches no version, since
        // the loop starts at 1; row 19 still has a reset of its own at version 4.
        auto stored = [&](uint32_t row, PrefWindow w, uint32_t resetAt, const PrefWindow& def) {
            if (version < 3 || version == resetAt || (row == 19 && version == 4))
                w = def;
            PrContentExpectWindow(row, w);
        };
        stored(7, PrefWindow{0x01, 12, 40, 300, 90}, 5, shown);
        stored(76, PrefWindow{0x05, -20, 8, 100, 16}, 6, hidden);
        // Rows 58 and 59 lie in the range 44-72, so from version 3 they come back without bit 0:
        // 0x11 becomes 0x10 and 0x01 becomes 0x00, with the coordinates kept.
        stored(58, PrefWindow{version == 3 ? 0x10u : 0x11u, 700, 30, 650, 200}, 7, hidden);
        stored(59, PrefWindow{version == 3 ? 0x00u : 0x01u, 5, 5, 20, 20}, 4, hidden);
        stored(0, PrefWindow{0x15, 10, 0, 60, 0}, 0, shown);
        stored(19, PrefWindow{0x40, 1000, -300, 200, 400}, 0, shown);
    }
}

TEST_F(PrContentTest, CharacterBlobsOfEveryVersion) {
    // {version, flag 48 (key 6), 49 (key 7), 13 (key 10), 15 (key 12), 11 (key 36)}
    struct Row {
        // Each column changes once as the version rises: flag 49 at version 3, flags 48, 13 and 15
        // at version 4, flag 11 at version 5.
        uint32_t version, f48, f49, f13, f15, f11;
    } rows[] = {{2, 1, 0, 1, 1, 1}, {3, 1, 1, 1, 1, 1}, {4, 0, 1, 0, 0, 1}, {5, 0, 1, 0, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "version " << r.version);
        PrefResetServerLocations();
        ContentBytes blob;
        ContentPrefBlobCharacter(r.version, ContentPrefBlobCharacterSample(), &blob);
        PrefReceiveCharacterData(uint32_t(blob.size()), blob.data());
        EXPECT_EQ(PrefGetFlag(48), r.f48);
        EXPECT_EQ(PrefGetFlag(49), r.f49);
        EXPECT_EQ(PrefGetFlag(13), r.f13);
        EXPECT_EQ(PrefGetFlag(15), r.f15);
        EXPECT_EQ(PrefGetFlag(11), r.f11);
        PrefWindow w;
        PrefGetWindow(96, &w);
        // Only version 5 is held to the sample's coordinates; for the older ones the shown bit
        // alone is checked.
        if (r.version == 5)
            PrContentExpectWindow(96, PrefWindow{0x01, 40, 50, 200, 300});
        else
            EXPECT_EQ(w.flags & PREF_WINDOW_SHOWN, 0u) << "the character's window starts hidden";
    }
    // Version 1 has no upgrade; 6 is too new.
    for (uint32_t version : {1u, 6u}) {
        PrefResetServerLocations();
        ContentBytes blob;
        ContentPrefBlobCharacter(5, ContentPrefBlobCharacterSample(), &blob);
        // The body stays a well-formed version 5 one and only the low byte of the version changes,
        // so the version alone decides the refusal. Read as version 5 it would set flag 49 to 1.
        blob[0] = uint8_t(version);
        PrefReadBlob(PREF_LOCATION_CHAR, uint32_t(blob.size()), blob.data());
        EXPECT_EQ(PrefGetFlag(49), 0u) << version;
    }
    // Account version 9 changes nothing.
    ContentBytes blob;
    ContentPrefBlobAccount(8, ContentPrefBlobAccountSample(), &blob);
    blob[0] = 9;
    PrefReceiveAccountData(uint32_t(blob.size()), blob.data());
    // Flag 22 is 1 after an account blob of any version from 1 to 8, so 0 means that nothing was
    // taken over.
    EXPECT_EQ(PrefGetFlag(22), 0u);
}

// One malformed blob per rule: the walk stops at the fault with what came
// before stored, or (a text without its end, foreign key actions) mends the
// entry and goes on.
TEST_F(PrContentTest, MalformedBlobsStoreWhatCameBefore) {
    // The flags tell how far the walk came, as both reset to 1 and the blobs clear them. 0 and 1
    // mean it stopped at the fault, 0 and 0 that it went on past it, and 1 and 1 that the upgrade
    // failed before any section was stored.
    struct Row {
        ContentPrefBlobFault fault;
        uint32_t             flag21, flag47;  // key 9 before the fault, key 4 after it
        uint32_t             key3;            // 0: the default
        const char16_t*      line;            // the one line logged, if any
    } rows[] = {
        {CONTENT_PREF_FLAGS_SHORT, 0, 1, 0, u"section 'f' at byte 14 is malformed"},
        {CONTENT_PREF_STRING_SHORT, 0, 1, 0, u"section 's' at byte 14 is malformed"},
        {CONTENT_PREF_STRING_UNENDED, 0, 0, 0, nullptr},
        // The stream reads on into the next section by its own counts.
        {CONTENT_PREF_VALUES_SHORT, 0, 1, 0, u"end in a cut section header"},
        {CONTENT_PREF_WINDOWS_SHORT, 0, 1, 0, u"section 'w' at byte 14 is malformed"},
        {CONTENT_PREF_KEY_INDEX, 0, 1, 130, u"section 'K' at byte 14 is malformed"},
        {CONTENT_PREF_KEY_ACTION, 0, 0, 130, u"bound to unknown action"},
        {CONTENT_PREF_UPGRADE_SHORT, 1, 1, 0, u"of version 3 cannot be brought to version 8"},
    };
    const uint32_t* defaults = ConstKeyGetDefaultMap();
    for (const Row& r : rows) {
        SCOPED_TRACE(ContentPrefBlobFaultName(r.fault));
        PrefResetServerLocations();
        ContentBytes blob;
        ContentPrefBlobMalformed(r.fault, &blob);
        // Created after the reset and the writer have run, so it holds only lines from the read.
        LogCapture lines;
        PrefReceiveAccountData(uint32_t(blob.size()), blob.data());
        if (r.line) {
            EXPECT_EQ(lines.Count(r.line), r.fault == CONTENT_PREF_KEY_ACTION ? 2u : 1u);
            // Equal counts mean that each line with the Pref: prefix is the expected one.
            EXPECT_EQ(lines.Count(u"Pref:"), lines.Count(r.line))
                << "and nothing else: " << (lines.lines.empty() ? "" : std::string(lines.lines[0].begin(), lines.lines[0].end()));
        } else {
            EXPECT_TRUE(lines.lines.empty());
        }
        EXPECT_EQ(PrefGetFlag(21), r.flag21);
        EXPECT_EQ(PrefGetFlag(47), r.flag47);
        EXPECT_EQ(PrefGetKeyMap()[3], r.key3 ? r.key3 : defaults[3]);
        EXPECT_EQ(PrefGetKeyMap()[5], defaults[5]);
        EXPECT_EQ(PrefGetKeyMap()[6], defaults[6]);
        if (r.fault == CONTENT_PREF_STRING_UNENDED) {
            std::u16string text = PrefGetString(1);
            // An ASSERT, because the next line indexes the last character. 254 % 26 is 20, so that
            // character is 'u'.
            ASSERT_EQ(text.size(), 255u);
            EXPECT_EQ(text[254], u'a' + 254 % 26);
        }
    }
}
