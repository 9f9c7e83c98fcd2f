#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Const/Programmer/ConstKey.h"
#include "Client/Pref/PrData.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefFixture.h"
#include "support/GrDdiRecorder.h"
#include "support/LogCapture.h"
#include "support/UiMsgLog.h"

namespace {

class PrApiTest : public PrefFixture {};

UiMsgLog PrApiLog() {
    return UiMsgLog({{UI_MSG_PREF_ENUM, 2, 0}, {UI_MSG_PREF_FLAG, 2, 0}, {UI_MSG_PREF_VALUE, 2, 0},
                     {UI_MSG_PREF_WINDOW, 2, 0}});
}

}  // namespace

TEST(PrConstDeathTest, TablesHoldEveryRowOnceByKeyAndLocation) {
    // Counts per location and unique keys per kind.
    uint32_t perLocation[3] = {};
    for (uint32_t l = 0; l < 3; ++l) {
        PrefFlagInfo info;
        for (uint32_t i = 0; PrefConstNextFlag(l, &i, &info); ++i) {
            ++perLocation[l];
            EXPECT_EQ(info.name != nullptr, l == PREF_LOCATION_LOCAL) << i;
        }
    }
    EXPECT_EQ(perLocation[0], 61u);
    EXPECT_EQ(perLocation[1], 8u);
    EXPECT_EQ(perLocation[2], 39u);
    uint32_t found = 0;
    for (uint32_t key = 0; key < PREF_FLAG_KEYS; ++key) {
        uint32_t index;
        if (PrefConstFindFlagByKey(key, &index, nullptr)) {
            EXPECT_EQ(PrefConstGetFlagInfo(index).key, key);
            ++found;
        } else {
            EXPECT_EQ(index, PREF_FLAGS);
        }
    }
    EXPECT_EQ(found, PREF_FLAGS) << "every row by a key of its own";
    uint32_t index;
    EXPECT_TRUE(PrefConstFindValueByKey(30, &index, nullptr));
    EXPECT_EQ(index, 4u);  // rows 3 and 4 share a name; the key tells them apart
    EXPECT_TRUE(PrefConstFindWindowByKey(66, &index, nullptr));
    EXPECT_EQ(index, 73u);
    EXPECT_EQ(PrefConstGetWindowInfo(73).location, PREF_LOCATION_LOCAL);
    EXPECT_EQ(PrefConstGetWindowInfo(96).location, PREF_LOCATION_CHAR);
    EXPECT_DEATH(PrefConstGetFlagInfo(PREF_FLAGS), "pref < arrsize\\(s_flagInfo\\)");
}

// Comparisons are unsigned: stored profiles rely on a negative number being large.
// Named for death tests: GoogleTest runs them first, their children forked.
using PrApiDeathTest = PrApiTest;

TEST_F(PrApiDeathTest, ClampRulesPerRow) {
    struct Row {
        uint32_t pref;
        int32_t  given, stored;
    } rows[] = {
        {35, 150, 50}, {35, 49, 50},  {35, 100, 100}, {26, 101, 0}, {26, 100, 100}, {29, -5, 0},
        {38, 5000, 5000}, {41, -7, -7}, {36, 10, 25}, {36, 176, 25}, {14, 100, 640}, {14, -1, -1},
        {31, 5, 20}, {8, 229377, 0}, {11, 7, 7}, {11, 6, 0}, {10, 7, 0}, {10, 17, 17}, {10, 3, 3},
        {40, -1, -1}, {40, 3, 2}, {40, -2, 2}, {13, -9, -9},
    };
    for (const Row& r : rows) {
        PrefStoreValue(r.pref, r.given, false);
        EXPECT_EQ(PrefGetValue(r.pref), r.stored) << r.pref << " " << r.given;
    }
    PrefSetEnum(6, -1);
    EXPECT_EQ(PrefGetEnumIndex(6), 0u);
    PrefSetEnum(6, 2);
    EXPECT_EQ(PrefGetEnum(6), 2);
    PrefSetEnum(6, 7);  // not an option: index 0, the value -1
    EXPECT_EQ(PrefGetEnumIndex(6), 0u);
    EXPECT_EQ(PrefGetEnum(6), -1);
    EXPECT_DEATH(PrefSetValue(26, 101), "clampedValue == clientValue");
}

TEST_F(PrApiTest, MappedValuesKeepTheirStoredFormOnlyWhileItDiffers) {
    PrefSetValue(17, 3);
    EXPECT_EQ(PrefGetValue(17), 3);
    EXPECT_EQ(PrefGetValueStored(17), 7);
    PrefSetValue(17, 0);
    EXPECT_EQ(PrefGetValueStored(17), 0);
    // Stored forms come back through the table; an unknown one takes the first row.
    PrefStoreValueStored(17, 7, false);
    EXPECT_EQ(PrefGetValue(17), 3);
    PrefStoreValueStored(16, 99, false);
    EXPECT_EQ(PrefGetValue(16), 2);
    // The login screen's table for LastLoginMethod: 2 comes back as 2, an
    // unknown 5 as its first row (none).
    PrefStoreValueStored(42, 2, false);
    EXPECT_EQ(PrefGetValue(42), 2);
    PrefStoreValueStored(42, 5, false);
    EXPECT_EQ(PrefGetValue(42), 0);
}

TEST_F(PrApiTest, SettersPostByTheirRules) {
    UiMsgLog log = PrApiLog();
    PrefSetFlag(21, 5);  // reset 1: same truth
    PrefSetString(1, u"abc");
    EXPECT_TRUE(log.entries.empty());
    PrefSetValue(23, 75);  // unchanged, still posted
    PrefSetFlag(21, 0);
    PrefSetEnum(1, 2);
    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_EQ(log.entries[0].code, UI_MSG_PREF_VALUE);
    EXPECT_EQ(log.entries[0].words, (std::vector<uintptr_t>{23, 75}));
    EXPECT_EQ(log.entries[1].words, (std::vector<uintptr_t>{21, 0}));
    EXPECT_EQ(log.entries[2].words, (std::vector<uintptr_t>{1, 2}));
    // A window differing below 0.5 is the same window.
    PrefWindow w;
    PrefGetWindow(0, &w);
    PrefWindow near = w;
    near.f1 += 0.4f;
    near.f4 -= 0.49f;
    log.Clear();
    PrefSetWindow(0, near);
    EXPECT_TRUE(log.entries.empty());
    PrefGetWindow(0, &near);
    EXPECT_EQ(near.f1, w.f1);
    near.f1 += 0.5f;
    PrefSetWindow(0, near);
    EXPECT_EQ(log.Of(UI_MSG_PREF_WINDOW).size(), 1u);
    EXPECT_FALSE(PrefIsWindowDefault(0));
}

// A subscriber that changes another preference from its handler re-enters the store.
TEST_F(PrApiTest, ASubscriberMaySetAnotherPreference) {
    static int32_t s_seen;
    s_seen       = -1;
    UiMsgLog root = PrApiLog();  // the recorders' root holds the subscriber
    FrameId frame = FrameCreate(0, 0, 0, [](const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t) -> int32_t {
        if (hdr->msgId == UI_MSG_PREF_FLAG) {
            auto* m = reinterpret_cast<const PrefUiMsg*>(wparam);
            if (m->pref == 21)
                PrefSetFlag(22, 1);
            s_seen = int32_t(PrefGetFlag(22));
        }
        return 0;
    }, 0, nullptr);
    FrameRegisterMsg(frame, UI_MSG_PREF_FLAG);
    PrefSetFlag(21, 0);
    EXPECT_EQ(PrefGetFlag(22), 1u);
    EXPECT_EQ(s_seen, 1);
    FrameDestroy(frame);
}

// The flush of a location never moves past its first change's deadline, on
// a clock that wraps.
TEST_F(PrApiTest, FlushDelayTakesTheSmallerOfArmedAndRemaining) {
    const uint32_t t0 = g_prefHost.now;
    PrefSetFlag(21, 0);  // account, 3 s
    ASSERT_NE(LastArmed(0), nullptr);
    EXPECT_EQ(LastArmed(0)->seconds, 3.0f);
    g_prefHost.now = t0 + 2000;
    PrefSetWindowShown(0, 0);  // account, 30 s budget left 28 s: still 3 s
    EXPECT_EQ(LastArmed(0)->at, t0 + 2000);
    EXPECT_EQ(LastArmed(0)->seconds, 3.0f);
    EXPECT_EQ(PrefGetFlushDelayForTest(0), 3000u);
    // Across the wrap of the clock: 2.5 s gone of 3 s leaves 0.5 s.
    g_prefHost.now = 0xFFFFFC00;
    PrefShutdownForTest();
    PrefInit();
    PrefSetFlag(21, 0);
    g_prefHost.now = 0xFFFFFC00u + 2500u;  // wrapped
    EXPECT_LT(g_prefHost.now, 0x1000u);
    PrefSetFlag(22, 1);
    EXPECT_EQ(PrefGetFlushDelayForTest(0), 500u);
    EXPECT_FLOAT_EQ(LastArmed(0)->seconds, 0.5f);
    // The flush sends and clears.
    PrefFlushNow(0);
    ASSERT_EQ(g_prefHost.sentAccount.size(), 1u);
    EXPECT_FALSE(PrefIsDirtyForTest(0));
    EXPECT_EQ(PrefGetFlushDelayForTest(0), 0xFFFFFFFFu);
}

TEST_F(PrApiTest, PlaybackMarksNothing) {
    g_prefHost.playback = 1;
    PrefSetFlag(21, 0);
    PrefSetFlag(46, 0);
    EXPECT_FALSE(PrefIsDirtyForTest(0));
    EXPECT_FALSE(PrefIsDirtyForTest(2));
    EXPECT_TRUE(g_prefHost.timers.empty());
    PrefSaveLocalNow();
}

// A send that does not go keeps the change and tries again after the
// location's delay, rather than waiting for another change.
TEST_F(PrApiTest, AFailedSendRearmsTheTimer) {
    g_prefHost.sendResult = 0;
    PrefSetFlag(21, 0);
    g_prefHost.timers.clear();
    PrefFlushNow(0);
    EXPECT_TRUE(PrefIsDirtyForTest(0));
    ASSERT_NE(LastArmed(0), nullptr);
    EXPECT_EQ(LastArmed(0)->seconds, 3.0f);
    g_prefHost.sendResult = 1;
    PrefFlushNow(0);
    EXPECT_FALSE(PrefIsDirtyForTest(0));
    EXPECT_EQ(g_prefHost.sentAccount.size(), 2u);
    // The character client refuses without a controlled character (its stand-in).
    PrefSetFlag(13, 0);
    g_prefHost.sendResult = 0;
    PrefFlushNow(1);
    EXPECT_TRUE(PrefIsDirtyForTest(1));
}

// The fullest account store (every text at its length, every window and
// key changed, wide values, flags off their resets) still fits the server's
// 2048 bytes, so the refusal of a longer blob never holds changes back.
TEST_F(PrApiTest, TheFullestAccountBlobFitsTheServersField) {
    std::u16string text(255, u'w');
    PrefStringInfo s;
    for (uint32_t i = 0; PrefConstNextString(PREF_LOCATION_ACCT, &i, &s); ++i)
        PrefSetString(i, text.c_str());
    PrefWindowInfo info;
    for (uint32_t i = 0; PrefConstNextWindow(PREF_LOCATION_ACCT, &i, &info); ++i)
        PrefSetWindow(i, PrefWindow{0x1D, 100000.0f + float(i), -100000.0f, 90000.0f, -90000.0f});
    uint32_t map[KEYS];
    for (uint32_t k = 0; k < KEYS; ++k)
        map[k] = CONST_KEY_FIRST + (k + 7) % (CONST_KEY_TERM - CONST_KEY_FIRST);
    PrefSetKeyMap(KEYS, map);
    PrefValueInfo v;
    for (uint32_t i = 0; PrefConstNextValue(PREF_LOCATION_ACCT, &i, &v); ++i)
        if (!v.getMappingProc)
            for (int32_t wide : {-1, 0x7FFFFFFF, INT32_MIN})
                if (uint32_t(PrefGetValue(i)) <= 0xFFFF)
                    PrefStoreValue(i, wide, true);
    PrefFlagInfo f;
    for (uint32_t i = 0; PrefConstNextFlag(PREF_LOCATION_ACCT, &i, &f); ++i)
        PrefSetFlag(i, !PrefGetFlag(i));
    TArray<uint8_t> blob(256);
    PrefBuildBlob(PREF_LOCATION_ACCT, &blob);
    EXPECT_GT(blob.Count(), 1900u) << "every row took its widest form";
    EXPECT_LE(blob.Count(), 2048u);
    LogCapture lines;
    PrefFlushNow(PREF_LOCATION_ACCT);
    ASSERT_EQ(g_prefHost.sentAccount.size(), 1u);
    EXPECT_EQ(g_prefHost.sentAccount[0], std::vector<uint8_t>(blob.Ptr(), blob.Ptr() + blob.Count()));
    EXPECT_TRUE(lines.lines.empty());
    EXPECT_FALSE(PrefIsDirtyForTest(PREF_LOCATION_ACCT));
}

// With no archive the profile cannot be written: the local changes stay and
// the write is tried again.
TEST_F(PrApiTest, AFailedProfileWriteKeepsTheChanges) {
    PrefSetFlag(46, 0);
    g_prefHost.timers.clear();
    PrefFlushNow(2);
    EXPECT_TRUE(PrefIsDirtyForTest(2));
    ASSERT_NE(LastArmed(2), nullptr);
    EXPECT_EQ(LastArmed(2)->seconds, 3.0f);
}

TEST_F(PrApiTest, InitTwiceLeavesTheStoreAlone) {
    PrefSetFlag(21, 0);
    PrefSetValue(23, 10);
    PrefSetString(0, u"me@example.org");
    PrefInit();
    EXPECT_EQ(PrefGetFlag(21), 0u);
    EXPECT_EQ(PrefGetValue(23), 10);
    EXPECT_EQ(std::u16string(PrefGetString(0)), u"me@example.org");
    EXPECT_TRUE(PrefIsDirtyForTest(0));
}

TEST_F(PrApiTest, ResetsGiveTheListedValues) {
    EXPECT_EQ(PrefGetFlag(21), 1u);
    EXPECT_EQ(PrefGetFlag(22), 0u);
    EXPECT_EQ(PrefGetFlag(13), 1u);
    EXPECT_EQ(PrefGetFlag(46), 1u);
    EXPECT_EQ(PrefGetEnum(3), 3);
    EXPECT_EQ(PrefGetEnum(6), 0);
    EXPECT_EQ(PrefGetValue(3), 18);
    EXPECT_EQ(PrefGetValue(4), 7);
    EXPECT_EQ(PrefGetValue(16), 2);
    EXPECT_EQ(PrefGetValue(0), 1);
    EXPECT_EQ(PrefGetValueStored(0), 0);
    EXPECT_EQ(PrefGetValue(35), 75);
    EXPECT_EQ(PrefGetValue(43), 3);
    EXPECT_EQ(std::memcmp(PrefGetKeyMap(), ConstKeyGetDefaultMap(), KEYS * 4), 0);
    PrefWindow w;
    PrefGetWindow(0, &w);
    EXPECT_EQ(w.flags, 3u);
    PrefGetWindow(54, &w);
    EXPECT_EQ(w.flags, 2u);
    // A server reset drops unsaved account changes.
    PrefSetFlag(21, 0);
    PrefSetString(1, u"slots");
    PrefResetServerLocations();
    EXPECT_EQ(PrefGetFlag(21), 1u);
    EXPECT_EQ(PrefGetString(1)[0], 0);
    EXPECT_FALSE(PrefIsDirtyForTest(0));
}

TEST_F(PrApiTest, PlacementAndWindowConvertBothWays) {
    PrefPlacement p{0x3F, 10, 20, 110, 220};
    PrefWindow    w;
    PrefSetWindowShown(5, 1);
    PrefMakeWindowFromPlacement(5, p, &w);
    EXPECT_EQ(w.flags, 0x7Fu);
    EXPECT_EQ(w.f1, 10);
    EXPECT_EQ(w.f2, 220);
    EXPECT_EQ(w.f3, 110);
    EXPECT_EQ(w.f4, 20);
    PrefPlacement back;
    PrefMakePlacementFromWindow(w, &back);
    EXPECT_EQ(back.flags, 0x3Fu);
    EXPECT_EQ(back.x0, 10);
    EXPECT_EQ(back.y1, 220);
    PrefMakeWindowFromPlacement(5, PrefPlacement{0x04, 0, 0, 0, 0}, &w);
    EXPECT_EQ(w.flags, 0x21u);  // anchor bit 2 is window bit 5; shown stays
}

// The server answers "no blob" with data and a count of 0.
TEST_F(PrApiTest, ReceivingZeroBytesIsNoBlob) {
    uint8_t any = 0;
    PrefReceiveAccountData(0, &any);
    PrefReceiveCharacterData(0, &any);
    PrefReceiveAccountData(0, nullptr);
    EXPECT_EQ(PrefGetFlag(21), 1u);
}

TEST_F(PrApiTest, PostProcessMaskFromFlags) {
    PrefSetFlag(98, 0);
    PrefSetFlag(99, 1);
    PrefSetFlag(100, 0);
    EXPECT_EQ(PrefGetPostProcMask(), 0x3Du);
}

// The recommendation from the adapter alone (levels A = B = 1), as the
// graphics core reports it through the back end's adapter command.
TEST_F(PrApiTest, RecommendedGraphicsFromTheAdapter) {
    struct Row {
        uint32_t caps, megabytes;
        uint32_t want[7];
    } rows[] = {
        {(1u << 8) | (1u << 15) | (1u << 18) | (1u << 22) | (1u << 25), 256, {0, 1, 0, 2, 2, 3, 0}},
        {0, 8, {0, 0, 0, 0, 1, 1, 2}},
        {1u << 8, 16, {0, 0, 0, 0, 1, 2, 1}},
        {(1u << 8) | (1u << 15), 64, {0, 0, 0, 2, 2, 3, 0}},
    };
    GrDdiRecorder recorder(GR_INTERFACE_GLES);
    uint32_t      memory = 0;
    recorder.onRecord    = [&](uint32_t, const DdiCommand* cmd) {
        if (cmd->type == DDI_CMD_ADAPTER_INFO) {
            auto* info = reinterpret_cast<const DdiCmdAdapterInfo*>(cmd);
            if (info->videoMemory)
                *info->videoMemory = memory;
        }
        return GrDdiRecorder::kNoAnswer;
    };
    for (const Row& r : rows) {
        recorder.adapterFlags = r.caps;
        memory                = r.megabytes << 20;
        uint32_t got[7];
        PrefGetRecommendedGraphics(false, got);
        EXPECT_EQ(std::vector<uint32_t>(got, got + 7), std::vector<uint32_t>(r.want, r.want + 7))
            << std::hex << r.caps << std::dec << " " << r.megabytes << " MB";
    }
    EXPECT_FALSE(recorder.OfType(DDI_CMD_ADAPTER_INFO).empty());
}
