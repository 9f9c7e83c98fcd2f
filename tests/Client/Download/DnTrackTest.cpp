#include <gtest/gtest.h>

#include <random>

#include "Client/Download/DnApi.h"
#include "Client/Download/DnTrack.h"

namespace {

uint32_t s_now;

uint32_t TrackClock() {
    return s_now;
}

class DnTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_now = 100000;
        DnTrackSetClock(TrackClock);
        DnEnable(1);
    }
    void TearDown() override {
        DnTrackStop();
        DnEnable(0);
        DnTrackSetClock(nullptr);
    }

    DnTrackStatus Status(const FcProgress& p, uint32_t state = FILECLI_STATE_CONNECTED) {
        DnTrackStatus st;
        DnTrackGetStatus(state, &p, &st);
        return st;
    }
};

TEST_F(DnTrackTest, StartsAtZero) {
    FcProgress base = {0, 0, 5, 1, 5, 5, 777, 0};
    DnTrackStartFrom(0, 0, &base);
    FcProgress p = base;
    p.totalFileCount = 20;
    DnTrackStatus st = Status(p);
    EXPECT_EQ(st.percent4k, 0u);
    EXPECT_EQ(st.rate, 0u);
    EXPECT_EQ(st.phase, DNTRACK_PHASE_DOWNLOADING);
    EXPECT_EQ(st.remaining, 15u);
    p.totalBytes = 5000;
    for (uint32_t state : {0u, 1u, 4u})
        EXPECT_EQ(DnTrackGetBytes(state, &p), 0u);
    EXPECT_EQ(DnTrackGetBytes(FILECLI_STATE_CONNECTED, &p), 5000u - 777u);
    EXPECT_EQ(Status(p, FILECLI_STATE_CONNECT_FAILURE).phase, DNTRACK_PHASE_FAILED);
    EXPECT_EQ(Status(p, FILECLI_STATE_LOOKUP).phase, DNTRACK_PHASE_CONNECTING);
}

TEST_F(DnTrackTest, HoldKeepsThePercentUntilReleased) {
    FcProgress p = {};
    DnTrackStartFrom(1, 0, &p);
    p = {0, 0, 5, 0, 5, 10, 5 * 15360, 0};
    s_now += 1000;
    DnTrackStatus st = Status(p);
    EXPECT_EQ(st.percent4k, 0u);
    EXPECT_EQ(st.remaining, 0xFFFFFFFFu);
    DnTrackRelease();
    s_now += 1000;
    st = Status(p);
    EXPECT_GT(st.percent4k, 0u);
    EXPECT_EQ(st.remaining, 5u);
}

// A thousand tiny files finishing within one 10 ms tick count as one.
TEST_F(DnTrackTest, BurstOfFinishedFilesIsHeldBack) {
    FcProgress p = {0, 0, 0, 0, 0, 2000, 0, 0};
    DnTrackStartFrom(0, 0, &p);
    p.downloadIndex = p.bloatIndex = 1000;
    p.totalBytes = 1000 * 100;
    s_now += 10;
    DnTrackStatus st = Status(p);
    // Cap: (done + 1) files of (remaining + done), with one file allowed.
    EXPECT_LE(st.percent4k, (2 * 4096 + 500) / 1001 + 1);
}

// Random monotone progress: the percent never goes down and is 4096 only when
// every file is finished; above 4 GiB the 32-bit byte total wraps and the
// percent still moves on.
TEST_F(DnTrackTest, PercentNeverGoesDownAcrossFourGiB) {
    std::mt19937 rng(3);
    const uint32_t files = 100;
    const uint64_t fileBytes = 60ull << 20;  // 6000 MiB in all
    FcProgress p = {0, 0, 0, 0, 0, files, 0, 0};
    DnTrackStartFrom(0, 0, &p);
    uint64_t got = 0;
    uint32_t last = 0, atThreeQuarters = 0;
    for (uint32_t done = 0; done < files; ++done) {
        for (uint32_t part = 0; part < 4; ++part) {
            got += fileBytes / 4;
            s_now += 50 + rng() % 200;
            p.curSize  = uint32_t(fileBytes);
            p.curBytes = uint32_t(fileBytes / 4 * (part + 1));
            if (part == 3) {
                p.curBytes = p.curSize = 0;
                p.downloadIndex = p.bloatIndex = done + 1;
            }
            p.totalBytes = uint32_t(got);
            DnTrackStatus st = Status(p);
            ASSERT_GE(st.percent4k, last);
            ASSERT_TRUE(st.percent4k < 4096 || p.bloatIndex == files);
            last = st.percent4k;
        }
        if (done + 1 == files * 3 / 4)
            atThreeQuarters = last;
    }
    EXPECT_EQ(last, 4096u);
    EXPECT_GT(atThreeQuarters, 4096u * 6 / 10);
}

TEST_F(DnTrackTest, RateFallsWhenNothingArrives) {
    FcProgress p = {0, 0, 0, 0, 0, 50, 0, 0};
    DnTrackStartFrom(0, 0, &p);
    for (int i = 0; i < 8; ++i) {
        s_now += 1000;
        p.totalBytes += 100000;
        Status(p);
    }
    s_now += 1000;
    p.totalBytes += 100000;
    uint32_t steady = Status(p).rate;
    EXPECT_NEAR(steady, 100000u, 1000u);
    s_now += 10000;
    EXPECT_LT(Status(p).rate, steady / 2);
}

TEST_F(DnTrackTest, DisabledDownloadsReportCompletion) {
    DnEnable(0);
    FcProgress p = {};
    DnTrackStartFrom(0, 0, &p);
    DnTrackStatus st = Status(p, FILECLI_STATE_LOOKUP);
    EXPECT_EQ(st.percent, 100u);
    EXPECT_EQ(st.percent4k, 4096u);
    EXPECT_EQ(st.phase, DNTRACK_PHASE_LOADING);
    EXPECT_EQ(Status(p, FILECLI_STATE_LOOKUP).value, st.value) << "nothing changed";
    DnTrackStartFrom(1, 1, &p);
    EXPECT_TRUE(DnTrackIsLoading());
    const DnTrackStatus held = Status(p, FILECLI_STATE_LOOKUP);
    EXPECT_EQ(held.percent, 0u);
    EXPECT_NE(held.value, st.value);
}

// The change value changes whenever a shown field does, and only then. The
// walk is played twice from the same start on the same clock: the second
// time, files are queued during the quiet spell, as many as the rate fell,
// so that the count rises exactly as much as the rate falls.
TEST_F(DnTrackTest, TheChangeValueFollowsEveryShownChange) {
    auto walk = [&](uint32_t added, DnTrackStatus* before, DnTrackStatus* after) {
        s_now = 100000;
        FcProgress p = {0, 0, 0, 0, 0, 50, 0, 0};
        DnTrackStartFrom(0, 0, &p);
        for (int i = 0; i < 9; ++i) {
            s_now += 1000;
            p.totalBytes += 100000;
            *before = Status(p);
        }
        EXPECT_EQ(Status(p).value, before->value) << "the same moment, the same status";
        s_now += 3000;
        p.totalFileCount += added;
        *after = Status(p);
    };
    DnTrackStatus a, b, a2, b2;
    walk(0, &a, &b);
    ASSERT_GT(a.rate, b.rate) << "the rate falls in the quiet";
    const uint32_t fall = a.rate - b.rate;
    walk(fall, &a2, &b2);
    // Everything shown is the same but the rate and the count, which move by
    // the same amount in opposite directions.
    ASSERT_EQ(b2.rate, b.rate);
    ASSERT_EQ(b2.remaining, a2.remaining + fall);
    ASSERT_EQ(b2.bytes, a2.bytes);
    ASSERT_EQ(b2.percent4k, a2.percent4k);
    ASSERT_EQ(b2.phase, a2.phase);
    EXPECT_NE(b2.value, a2.value);
    EXPECT_NE(b.value, a.value);
}

} // namespace
