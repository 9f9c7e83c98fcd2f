// The character records and their stats, and the status bar's rules, with
// values worked out by hand from the stat and bar rules.
#include <gtest/gtest.h>

#include <set>

#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharData.h"
#include "Engine/Agent/Agent.h"
#include "support/LogCapture.h"

namespace {

TEST(AvCharData, ApproachNeverTakesAValueAtOrBelowZeroFurtherDown) {
    const struct {
        float start, delta, result, applied;
    } cases[] = {
        {0.5f, 0.7f, 1, 0.5f},       {0.5f, -0.7f, 0, -0.5f},     {0.3f, -0.1f, 0.2f, -0.1f},
        {0, -0.1f, 0, 0},            {-0.2f, -0.1f, -0.2f, 0},    {-0.2f, 0.1f, -0.1f, 0.1f},
        {1, 0.25f, 1, 0},            {0.001f, -1, 0, -0.001f},
    };
    for (const auto& c : cases) {
        // 99 is no row's answer, so a call that left applied unwritten would fail even in the rows
        // that expect 0.
        float applied = 99;
        EXPECT_FLOAT_EQ(CharStatApproach(c.start, c.delta, &applied), c.result) << c.start << " " << c.delta;
        EXPECT_NEAR(applied, c.applied, 1e-6) << c.start << " " << c.delta;
    }
}

TEST(AvCharData, StatStepMovesValueAndLimitByTheirRates) {
    CharStat s;
    s.value = 0.5f, s.valueRate = 0.1f, s.limit = 0.8f, s.limitRate = -0.2f;
    // Two units of time: the value goes 0.5 + 2 * 0.1 = 0.7 and the limit 0.8 - 2 * 0.2 = 0.4. The
    // fraction is the lower of the two, here the limit.
    CharStatStep(&s, 2);
    EXPECT_FLOAT_EQ(s.value, 0.7f);
    EXPECT_FLOAT_EQ(s.limit, 0.4f);
    EXPECT_FLOAT_EQ(CharStatFraction(s), 0.4f);
    // Unclamped this would give 1.7 and -1.6; both stop at the ends of 0..1, and the limit of 0
    // pulls the fraction to 0.
    CharStatStep(&s, 10);
    EXPECT_FLOAT_EQ(s.value, 1);
    EXPECT_FLOAT_EQ(s.limit, 0);
    EXPECT_FLOAT_EQ(CharStatFraction(s), 0);
    // Written directly, since a step would have stopped both at 1: the fraction clamps by itself.
    s.limit = 1.5f;
    s.value = 1.2f;
    EXPECT_FLOAT_EQ(CharStatFraction(s), 1) << "clamped";
}

// Works in points: value times old maximum, plus the increase if the maximum grew, divided by the
// new one. Rates keep their points per unit of time, so 0.1 of 100 and 0.05 of 200 are both 10.
TEST(AvCharData, SetStatMaxRescalesFractionsAndRates) {
    const struct {
        uint32_t oldMax;
        float    value, rate;
        uint32_t newMax;
        float    newValue, newRate;
    } cases[] = {
        // 50 of 100 points gains the 100 added: 150 of 200.
        {100, 0.5f, 0.1f, 200, 0.75f, 0.05f},
        // Full health stays full.
        {100, 1, 0, 200, 1, 0},
        // 190 of 200 gains only up to the new maximum of 250: 240 / 250.
        {200, 0.95f, 0, 250, 0.96f, 0},
        // A lower maximum keeps the points: 50 of 200 is half of 100.
        {200, 0.25f, 0.2f, 100, 0.5f, 0.4f},
        // No old maximum: the fractions stand.
        {0, 0.3f, 0.1f, 480, 0.3f, 0.1f},
    };
    for (const auto& c : cases) {
        CharStat s;
        s.max = c.oldMax;
        // Value and limit, and likewise both rates, start equal so that one expected column checks
        // the pair.
        s.value = s.limit = c.value;
        s.valueRate = s.limitRate = c.rate;
        CharStatSetMax(&s, c.newMax);
        EXPECT_EQ(s.max, c.newMax);
        EXPECT_FLOAT_EQ(s.value, c.newValue) << c.oldMax << " -> " << c.newMax;
        EXPECT_FLOAT_EQ(s.limit, c.newValue) << c.oldMax << " -> " << c.newMax;
        EXPECT_FLOAT_EQ(s.valueRate, c.newRate) << c.oldMax << " -> " << c.newMax;
        EXPECT_FLOAT_EQ(s.limitRate, c.newRate) << c.oldMax << " -> " << c.newMax;
    }
    // The braces fill limit rate, value rate, limit, value, maximum, in that order. A new maximum
    // of 0 leaves no points to divide by, so the stat goes to full with both rates stopped,
    // whatever it held.
    CharStat s{0.5f, 0.5f, 0.2f, 0.3f, 700};
    CharStatSetMax(&s, 0);
    EXPECT_EQ(s.max, 0u);
    EXPECT_EQ(s.value, 1);
    EXPECT_EQ(s.limit, 1);
    EXPECT_EQ(s.valueRate, 0);
    EXPECT_EQ(s.limitRate, 0);
}

// The store is shared by the whole process, so each test's records must be dropped before the next
// one counts them. The check sits in the destructor, where only EXPECT can be used: ASSERT returns
// from the function.
class AvCharStore : public ::testing::Test {
protected:
    ~AvCharStore() override {
        AvCharDataShutdown();
        EXPECT_EQ(AvCharDataCount(), 0u);
    }
};

TEST_F(AvCharStore, RecordsGrowTheStoreAndOutliveTheirViewUnlessReset) {
    // Find only looks up and leaves a missing id missing; Get makes the record. The count of 1
    // below shows that the lookups of 40 and 39 added none.
    EXPECT_EQ(AvCharDataFind(40), nullptr);
    EXPECT_FALSE(AvIsCharacter(40));
    CCharData* d = AvCharDataGet(40);
    ASSERT_TRUE(d);
    EXPECT_EQ(AvCharDataFind(40), d);
    EXPECT_EQ(AvCharDataFind(39), nullptr) << "slots below stay empty";
    EXPECT_EQ(AvCharDataCount(), 1u);
    EXPECT_TRUE(AvIsCharacter(40));
    // A new record starts at full health with level 255, which stands for a level not yet known.
    EXPECT_EQ(d->level, 255);
    EXPECT_EQ(d->stat[AV_CHAR_STAT_HEALTH].value, 1);
    d->status = 0xFFFFFFFF;
    EXPECT_FALSE(AvIsCharacter(40)) << "all ones marks a record that is no character";

    // A view made for it fills the unknown level from its class; a level
    // reported later stays through the next view.
    d->status = 0;
    // Only 255 is replaced by the level passed in. The 15 set next is a known level, so the same
    // call with 12 leaves it alone.
    EXPECT_EQ(AvCharDataOnViewCreated(40, 12)->level, 12);
    d->level = 15;
    EXPECT_EQ(AvCharDataOnViewCreated(40, 12)->level, 15);

    // A party member's record keeps its values; another's is reset, pose aside.
    d->guildId = 7, d->teamColor = 3, d->pose = 4, d->status = 0x1010, d->primaryProfession = 2;
    // Limit rate 0, value rate -0.1, limit 0.5, value 0.4, maximum 480: the value checked below is
    // the fourth number.
    d->stat[AV_CHAR_STAT_HEALTH] = {0, -0.1f, 0.5f, 0.4f, 480};
    AvCharDataOnViewDestroyed(40, true);
    EXPECT_EQ(d->guildId, 7);
    EXPECT_FLOAT_EQ(d->stat[AV_CHAR_STAT_HEALTH].value, 0.4f);
    // The reset writes the starting values into the same record, so d can still be read
    // afterwards. With the level back at 255, the next view can fill it again.
    AvCharDataOnViewDestroyed(40, false);
    EXPECT_EQ(d->guildId, 0);
    EXPECT_EQ(d->teamColor, 0);
    EXPECT_EQ(d->status, 0u);
    EXPECT_EQ(d->primaryProfession, 0);
    EXPECT_EQ(d->level, 255);
    EXPECT_EQ(d->stat[AV_CHAR_STAT_HEALTH].max, 0u);
    EXPECT_EQ(d->stat[AV_CHAR_STAT_HEALTH].value, 1);
    EXPECT_EQ(d->pose, 4) << "the pose stays";

    // The character client's reset goes through the same record.
    d->guildId = 9;
    AvCharResetRecord(40);
    EXPECT_EQ(d->guildId, 0);
    AvCharResetRecord(41);
    EXPECT_TRUE(AvIsCharacter(41)) << "made when missing";
}

// The limit itself is a valid id; the first one refused is one above it. A refused id still yields
// a record to write to, a shared scratch one that is not counted. Each refused call clears it, so
// the 5 written here is gone at the next one and nothing may be kept there.
TEST_F(AvCharStore, AnIdBeyondTheLimitIsRefusedWithoutGrowingTheStore) {
    LogCapture log;
    CCharData* d = AvCharDataGet(AGENT_ID_LIMIT + 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(log.Count(u"out of range"), 1u);
    EXPECT_EQ(AvCharDataCount(), 0u);
    d->guildId = 5;
    EXPECT_EQ(AvCharDataGet(0xFFFFFFFF)->guildId, 0) << "the scratch record starts anew";
    EXPECT_NE(AvCharDataGet(AGENT_ID_LIMIT), nullptr);
    EXPECT_EQ(AvCharDataCount(), 1u);
}

TEST_F(AvCharStore, StepAllBarsStepsEveryRecordViewOrNot) {
    CCharData* a = AvCharDataGet(3);
    // The test goes on writing through a after a higher id was asked for, so it relies on records
    // keeping their addresses.
    CCharData* b = AvCharDataGet(9);
    // No views exist here, and b is dead as well, yet both records step: a's value goes 0.5 + 0.25
    // = 0.75, and b's limit goes 0.2 - 0.5, stopped at 0.
    a->stat[AV_CHAR_STAT_HEALTH] = {0, 0.25f, 1, 0.5f, 100};
    b->stat[AV_CHAR_STAT_ENERGY] = {-0.5f, 0, 0.2f, 1, 20};
    b->status = CHAR_STATUS_DEAD;
    AvCharStepAllBars(1);
    EXPECT_FLOAT_EQ(a->stat[AV_CHAR_STAT_HEALTH].value, 0.75f);
    EXPECT_FLOAT_EQ(b->stat[AV_CHAR_STAT_ENERGY].limit, 0);
}

// ---- The bar ----------------------------------------------------------------------------

TEST(AvCharBar, RebuiltOnlyForAMoveOfHalfAPercentOrReachingZero) {
    // From 1, a move of 0.004 is skipped and one of 0.006 rebuilds. Reaching zero rebuilds even
    // for 0.003, but 0 to 0 does not. Reaching full is skipped despite a move of 0.01 unless one
    // of the three flags is set.
    const struct {
        float    fill, f;
        uint32_t flags;
        bool     rebuilt;
    } cases[] = {
        {1, 0.996f, 0, false},   {1, 0.994f, 0, true},      {0.5f, 0.503f, 0, false},
        {0.003f, 0, 0, true},    {0, 0, 0, false},          {0.99f, 1, 0, false},
        {0.99f, 1, 0x80, true},  {0.99f, 1, 0x100, true},   {0.99f, 1, 0x10, true},
    };
    for (const auto& c : cases) {
        float fill = c.fill;
        EXPECT_EQ(CharBarUpdateFill(&fill, c.f, c.flags), c.rebuilt) << c.fill << " -> " << c.f;
        // A skipped move leaves the stored fill alone, so small moves add up against the last
        // built bar: after 0.5 to 0.503 is skipped, 0.506 is still compared with 0.5 and rebuilds.
        EXPECT_FLOAT_EQ(fill, c.rebuilt ? c.f : c.fill);
    }
}

TEST(AvCharBar, ShownBetween100And3000UnitsOnlyForOthersAlive) {
    // This query is shown, and the rows below edit a copy of it, so a hidden result comes from the
    // edit. The own and dead rows also set 0x80 to show that selection, which brings back a full
    // bar, does not override them.
    const CharBarQuery base{false, false, 1, 500, 0, 0.99f, true};
    struct Case {
        const char*  what;
        CharBarQuery q;
        bool         shown;
    };
    auto with = [&](auto edit) {
        CharBarQuery q = base;
        edit(q);
        return q;
    };
    const Case cases[] = {
        {"99 % health", base, true},
        {"full health", with([](CharBarQuery& q) { q.health = 1; }), false},
        {"full, selected", with([](CharBarQuery& q) { q.health = 1, q.baseFlags = 0x80; }), true},
        {"full, target marker", with([](CharBarQuery& q) { q.health = 1, q.baseFlags = 0x10; }), true},
        {"at 100", with([](CharBarQuery& q) { q.distance = 100; }), true},
        {"at 99.9", with([](CharBarQuery& q) { q.distance = 99.9f; }), false},
        {"at 3000", with([](CharBarQuery& q) { q.distance = 3000; }), true},
        {"at 3000.1", with([](CharBarQuery& q) { q.distance = 3000.1f; }), false},
        {"own", with([](CharBarQuery& q) { q.own = true, q.baseFlags = 0x80; }), false},
        {"dead", with([](CharBarQuery& q) { q.dead = true, q.baseFlags = 0x80; }), false},
        {"map kind 0", with([](CharBarQuery& q) { q.mapKind = 0; }), false},
        {"selection off", with([](CharBarQuery& q) { q.selectionEnabled = false; }), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharBarShown(c.q), c.shown) << c.what;
}

TEST(AvCharBar, VerticesSpanTheFillWithCapsAndTheEmptyRest) {
    CharBarVertex v[CHAR_BAR_VERTICES];
    CharBarBuildVertices(0.5f, false, v);
    // 27 units long: the fill ends at the middle.
    EXPECT_FLOAT_EQ(v[0].x, -13.5f);
    // Vertex 9 closes the fill and 12 opens the empty rest, so both lie at -13.5 + 27 * 0.5 = 0.
    EXPECT_FLOAT_EQ(v[9].x, 0);
    EXPECT_FLOAT_EQ(v[12].x, 0);
    EXPECT_FLOAT_EQ(v[13].x, 13.5f);
    // A cap's share of the bar's length, about 0.43 of the 27 units; one sits inside each end of
    // the fill.
    const float cap = 0.015873017f;
    EXPECT_FLOAT_EQ(v[1].x, -13.5f + 27 * cap);
    EXPECT_NEAR(v[8].x, -27 * cap, 1e-5);
    // Texture rows are 32/128 apart and start 2/128 in: 34, 66 and 98 for rows 1, 2 and 3. The
    // strip used is 0.21875 = 28/128 high.
    EXPECT_FLOAT_EQ(v[0].v, 66.0f / 128) << "row 2";
    EXPECT_FLOAT_EQ(v[2].v, 66.0f / 128 + 0.21875f);
    EXPECT_FLOAT_EQ(v[12].v, 34.0f / 128) << "the empty part's row";
    for (const CharBarVertex& q : v) {
        EXPECT_TRUE(q.z == -1.5f || q.z == 1.5f);
        EXPECT_GE(q.u, 0);
        EXPECT_LE(q.u, 1);
    }
    CharBarBuildVertices(1, true, v);
    EXPECT_FLOAT_EQ(v[0].v, 98.0f / 128) << "row 3 highlighted";
    EXPECT_FLOAT_EQ(v[9].x, 13.5f);
    EXPECT_FLOAT_EQ(v[12].x, v[13].x) << "nothing empty";
    // Below two caps the caps share the fill.
    CharBarBuildVertices(0.02f, false, v);
    // Two full caps need about 0.032 of the length. A fill of 0.02 gives each 0.01, or 0.27 units,
    // and they meet with nothing between.
    EXPECT_FLOAT_EQ(v[1].x, -13.5f + 27 * 0.01f);
    EXPECT_FLOAT_EQ(v[4].x, v[5].x) << "no middle";
    // As many different indices as vertices: no vertex is built that the triangles leave out.
    std::set<uint16_t> used(s_charBarIndices, s_charBarIndices + CHAR_BAR_INDICES);
    EXPECT_EQ(used.size(), size_t(CHAR_BAR_VERTICES));
}

TEST(AvCharBar, BillboardFacesTheCameraAndGrowsWhenHighlighted) {
    float m[12];
    CharBarTransform({10, 20, -30}, 0.6f, 0.8f, false, m);
    // Three rows of four, with the position in the last column. Up is negative z, so -46 puts the
    // bar 16 units above the point at -30.
    const float want[12] = {-0.6f, 0.8f, 0, 10, -0.8f, -0.6f, 0, 20, 0, 0, -1, -46};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(m[i], want[i]) << i;
    CharBarTransform({10, 20, -30}, 0.6f, 0.8f, true, m);
    EXPECT_FLOAT_EQ(m[0], -0.6f * 2.25f);
    EXPECT_FLOAT_EQ(m[10], -2.25f);
    EXPECT_FLOAT_EQ(m[3], 10) << "the position is not scaled";
}

// The selection pointer: a billboard 1.5 times its size, 29 units over the
// point, bobbing 2.5 up and down as the bob clock goes round at 8 radians a
// second.
TEST(AvCharBar, ThePointerBobsOverTheBar) {
    const struct {
        // The height is -30 - 29 plus 2.5 times the sine of the bob clock: -59 at 0, -56.5 at a
        // quarter turn, -61.5 at three quarters.
        float bob, z;
    } rows[] = {{0, -59}, {float(M_PI / 2), -56.5f}, {float(M_PI), -59}, {float(3 * M_PI / 2), -61.5f}};
    for (const auto& r : rows) {
        float m[12];
        CharPointerTransform({10, 20, -30}, 0.6f, 0.8f, r.bob, m);
        const float want[12] = {-0.9f, 1.2f, 0, 10, -1.2f, -0.9f, 0, 20, 0, 0, -1.5f, r.z};
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(m[i], want[i], 1e-5) << r.bob << " " << i;
    }
    EXPECT_FLOAT_EQ(CharPointerBobAdvance(0, 0.25f), 2);
    // 6 + 8 * 0.1 = 6.8, which wraps to about 0.517.
    EXPECT_NEAR(CharPointerBobAdvance(6, 0.1f), 6.8 - 2 * M_PI, 1e-5) << "round again past 2 pi";
    EXPECT_NEAR(CharPointerBobAdvance(1, 0), 1, 1e-6);
}

// A suspended machine's frame of 200 s at the allowed rate of 50 reaches the
// guard's edge; longer is logged and clamped rather than asserted.
TEST(AvCharBar, ModelStepGuardLogsAndClamps) {
    // The step is seconds times rate, held to 0..10000, except that a rate of 0 counts as 1: 0.5 s
    // gives 0.5. 200 * 50 is exactly 10000 and passes without a line; 201 * 50 = 10050 is cut and
    // logged. A negative or NaN product becomes 0, also with a line.
    const struct {
        float seconds, rate, step;
        bool  logged;
    } cases[] = {
        {0.016f, 50, 0.8f, false}, {0.5f, 0, 0.5f, false}, {200, 50, 10000, false},
        {201, 50, 10000, true},    {-1, 1, 0, true},       {0.1f, NAN, 0, true},
    };
    for (const auto& c : cases) {
        // A fresh capture for each row, so that the count belongs to this call alone.
        LogCapture log;
        EXPECT_FLOAT_EQ(CharModelStep(c.seconds, c.rate), c.step) << c.seconds << " x " << c.rate;
        EXPECT_EQ(log.Count(u"scale="), c.logged ? 1u : 0u) << c.seconds << " x " << c.rate;
    }
    LogCapture log;
    CharModelStep(201, 50);
    // In the logged line, scale is the rate and elapsed the seconds as passed in, before any
    // clamping.
    EXPECT_TRUE(log.Has(u"scale=50 elapsed=201"));
}

} // namespace
