// Agent sounds over models of the content writer (their sound events) and the
// sound engine's null device, every play and script parameter seen through
// the module's observer; the music over scripted fights, its parameters read
// back from the sound engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvMusic.h"
#include "Client/AgentView/AvSound.h"
#include "Client/AgentView/AvTrigger.h"
#include "Engine/Model/MdlModelRig.h"
#include "Engine/Sound/Sound.h"
#include "support/LogCapture.h"

namespace {

struct Play {
    std::u16string file;
    uint32_t       flags;
    Vec3           position;
    float          range;
    HSound         sound;
};

struct Recorder {
    std::vector<Play>                                     plays;
    std::map<HSound, std::map<uint32_t, int32_t>>         params;
    AvSoundObserver                                       observer{
        [](void* u, const char16_t* file, uint32_t flags, const Vec3& p, float range, HSound s) {
            static_cast<Recorder*>(u)->plays.push_back({file, flags, p, range, s});
        },
        [](void* u, HSound s, uint32_t key, int32_t value) { static_cast<Recorder*>(u)->params[s][key] = value; },
        this};
};

std::u16string IdName(uint32_t id) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(id, name);
    return name;
}

std::array<float, 3> SoundRec(uint32_t path, uint32_t key) {
    return {std::bit_cast<float>(path), 0.0f, std::bit_cast<float>(key)};
}

class AvSoundTest : public MdlModelTestBase {
protected:
    AvSoundTest() {
        AvTriggerResetClock();
        RandomSeed(0xABCD, 0x1357);
        AvSoundInit();
        AvSoundSetObserverForTest(&rec.observer);
    }
    ~AvSoundTest() override {
        AvSoundSetObserverForTest(nullptr);
        AvSoundClear();
        AvTriggerClear();
        AvTriggerResetClock();
        SoundSetQuality(2);
    }
    Recorder rec;
};

TEST_F(AvSoundTest, FootstepsPlayTheFileOfTheirSurfaceProfessionAndFoot) {
    // Tile 3 for professions 2 and 5, both feet; tile 1 profession 1 foot 0.
    const uint32_t t3p2f0 = AvSoundFootstepIndex(3, 2, 0), t3p2f1 = AvSoundFootstepIndex(3, 2, 1);
    const uint32_t t3p5f0 = AvSoundFootstepIndex(3, 5, 0), t1p1f0 = AvSoundFootstepIndex(1, 1, 0);
    EXPECT_EQ(t3p2f0, 42u);
    EXPECT_EQ(t3p5f0, 48u);
    EXPECT_EQ(t1p1f0, 0u);
    EXPECT_EQ(AvSoundFootstepIndex(12, 10, 1), 239u);
    EXPECT_EQ(AvSoundFootstepIndex(13, 1, 0), 240u);
    constexpr uint32_t FIGURE = 0x7101;
    Put(FIGURE, [&](ContentExpFile& f) {
        f.sounds               = {u"grass_a.wav", u"grass_b.wav", u"stone_warrior.wav", u"dirt.wav"};
        f.skeleton.soundPoints = {SoundRec(0, AvSoundFootstepKey(t3p2f0)), SoundRec(1, AvSoundFootstepKey(t3p2f1)),
                                  SoundRec(2, AvSoundFootstepKey(t3p5f0)), SoundRec(3, AvSoundFootstepKey(t1p1f0))};
        std::sort(f.skeleton.soundPoints.begin(), f.skeleton.soundPoints.end(),
                  [](auto& a, auto& b) { return std::bit_cast<uint32_t>(a[2]) < std::bit_cast<uint32_t>(b[2]); });
    });
    HModel m = Make(FIGURE);
    const Vec3 at{10, 20, 30};
    const struct {
        uint32_t        foot, profession, tile;
        bool            controlled;
        const char16_t* file;
    } cases[] = {
        {0, 2, 3, false, u"grass_a.wav"}, {1, 2, 3, false, u"grass_b.wav"},
        {0, 0, 3, true, u"grass_a.wav"},  // no profession: profession 2's
        {0, 5, 3, false, u"stone_warrior.wav"}, {0, 1, 1, false, u"dirt.wav"},
        {1, 1, 1, false, nullptr},  // no file for the key
        {0, 1, 13, false, nullptr},  // beyond the table
    };
    for (const auto& c : cases) {
        rec.plays.clear();
        AvSoundPlayFootstep(m, c.foot, c.profession, c.tile, at, c.controlled);
        if (!c.file) {
            EXPECT_TRUE(rec.plays.empty()) << c.tile << " " << c.profession;
            continue;
        }
        ASSERT_EQ(rec.plays.size(), 1u) << c.tile << " " << c.profession;
        EXPECT_EQ(rec.plays[0].file, c.file);
        EXPECT_EQ(rec.plays[0].flags, c.controlled ? 0x2041u : 0x41u);
        EXPECT_EQ(rec.plays[0].position.y, 20.0f);
    }
}

TEST_F(AvSoundTest, PickFileDrawsEveryFileOfAKeyEvenly) {
    constexpr uint32_t FIGURE = 0x7102, KEY = 0x1234;
    Put(FIGURE, [&](ContentExpFile& f) {
        f.sounds               = {u"a.wav", u"b.wav", u"c.wav"};
        f.skeleton.soundPoints = {SoundRec(0, KEY), SoundRec(1, KEY), SoundRec(2, KEY)};
    });
    HModel                           m = Make(FIGURE);
    std::map<std::u16string, int>    seen;
    for (int i = 0; i < 3000; ++i)
        seen[AvSoundPickFile(m, KEY)]++;
    ASSERT_EQ(seen.size(), 3u);
    // Chi-square, 2 degrees of freedom, p = 0.001: 13.82.
    double chi = 0;
    for (auto& [name, n] : seen)
        chi += (n - 1000.0) * (n - 1000.0) / 1000.0;
    EXPECT_LT(chi, 13.82);
    EXPECT_EQ(AvSoundPickFile(m, KEY + 1), nullptr);
}

TEST_F(AvSoundTest, HitFilesByClassAndMaterial) {
    const Vec3 at{0, 0, 0};
    // Mask 0x6: material 2 or 4 with equal chance (class 1: 87269 and 79822).
    int two = 0, four = 0;
    for (int i = 0; i < 2000; ++i) {
        rec.plays.clear();
        AvSoundPlayHit(nullptr, 1, 0x6, at, 1.0f, false, false, false);
        ASSERT_EQ(rec.plays.size(), 1u);
        two += rec.plays[0].file == IdName(87269);
        four += rec.plays[0].file == IdName(79822);
        AvTriggerUpdate(13.0f);  // a fresh hit window each time: no crowd
    }
    EXPECT_EQ(two + four, 2000);
    // Chi-square, 1 degree of freedom, p = 0.001: 10.83.
    EXPECT_LT((two - 1000.0) * (two - 1000.0) / 500.0, 10.83);
    // Class 10 plays 111859 whatever the material; classes 8..14 likewise.
    for (uint32_t m = 1; m <= 512; m <<= 1) {
        rec.plays.clear();
        AvSoundPlayHit(nullptr, 10, m, at, 1.0f, false, false, true);
        ASSERT_EQ(rec.plays.size(), 1u);
        EXPECT_EQ(rec.plays[0].file, IdName(111859));
        EXPECT_EQ(rec.plays[0].flags, 0x2001u);
        AvTriggerUpdate(13.0f);
    }
    const struct {
        uint32_t soundClass, material, file;
    } table[] = {{1, 1, 79815}, {1, 512, 79839}, {2, 32, 111855}, {4, 256, 175311}, {5, 1, 205556},
                 {6, 128, 205712}, {7, 8, 79504}, {8, 4, 111858}, {9, 1, 107746}, {14, 64, 111860},
                 {0, 4, 78981}};
    for (const auto& t : table)
        EXPECT_EQ(AvSoundHitFile(t.soundClass, t.material), t.file) << t.soundClass << " " << t.material;
    // Critical and dying set their script values on the hit's sound.
    rec.plays.clear();
    AvSoundPlayHit(nullptr, 2, 0x10, at, 2.0f, true, true, false);
    ASSERT_EQ(rec.plays.size(), 1u);
    EXPECT_EQ(rec.plays[0].range, 2.0f);
    EXPECT_EQ(rec.params[rec.plays[0].sound][AV_SOUND_PARAM_CRITICAL], 1);
    EXPECT_EQ(rec.params[rec.plays[0].sound][AV_SOUND_PARAM_DYING], 1);
}

TEST_F(AvSoundTest, ClassZeroHitsUseTheAttackersOwnEventsFirst) {
    constexpr uint32_t FIGURE = 0x7103, BARE = 0x7104;
    Put(FIGURE, [&](ContentExpFile& f) {
        f.sounds = {u"own_second.wav", u"generic.wav"};
        // Material 4 (bit 2): keys 0x3002959E, then 0x314AC299; only the second exists.
        f.skeleton.soundPoints = {SoundRec(0, 0x314AC299), SoundRec(1, AV_SOUND_KEY_HIT_GENERIC)};
    });
    Put(BARE);
    HModel     m = Make(FIGURE), bare = Make(BARE);
    const Vec3 at{0, 0, 0};
    const struct {
        HModel          model;
        uint32_t        material;
        std::u16string  file;
    } cases[] = {{m, 4, u"own_second.wav"}, {m, 8, u"generic.wav"}, {bare, 8, IdName(78986)}};
    for (const auto& c : cases) {
        rec.plays.clear();
        AvSoundPlayHit(c.model, 0, c.material, at, 1.0f, false, false, false);
        ASSERT_EQ(rec.plays.size(), 1u);
        EXPECT_EQ(rec.plays[0].file, c.file);
    }
}

TEST_F(AvSoundTest, TheCrowdSoundsOnlyBeyondFifteenHitsInTheWindow) {
    const Vec3 at{0, 0, 0};
    const std::u16string crowd = IdName(78952);  // class 2
    auto crowds = [&] {
        int n = 0;
        for (const Play& p : rec.plays)
            n += p.file == crowd;
        return n;
    };
    for (int i = 0; i < 15; ++i)
        AvSoundPlayHit(nullptr, 2, 1, at, 1.0f, false, false, false);
    EXPECT_EQ(crowds(), 0);
    EXPECT_EQ(AvSoundHitWindowTotal(), 15u);
    for (int i = 0; i < 300; ++i)
        AvSoundPlayHit(nullptr, 2, 1, at, 1.0f, false, false, false);
    // One chance in six: 50 expected.
    EXPECT_GT(crowds(), 25);
    EXPECT_LT(crowds(), 80);
    // Hits leave the window bucket by bucket: at 6 s the first bucket of
    // 1.5 s is gone, 12 s after its start the window starts afresh.
    AvTriggerUpdate(4.6f);
    AvSoundPlayHit(nullptr, 2, 1, at, 1.0f, false, false, false);
    EXPECT_EQ(AvSoundHitWindowTotal(), 316u);
    AvTriggerUpdate(1.5f);
    AvSoundPlayHit(nullptr, 2, 1, at, 1.0f, false, false, false);
    EXPECT_EQ(AvSoundHitWindowTotal(), 2u);  // the hit at 4.6 s and this one
    AvTriggerUpdate(12.1f);
    rec.plays.clear();
    AvSoundPlayHit(nullptr, 2, 1, at, 1.0f, false, false, false);
    EXPECT_EQ(AvSoundHitWindowTotal(), 1u);
    // Class 1 has no crowd sound at all.
    for (int i = 0; i < 100; ++i)
        AvSoundPlayHit(nullptr, 1, 1, at, 1.0f, false, false, false);
    EXPECT_EQ(AvSoundCrowdFile(1), 0u);
    EXPECT_EQ(rec.plays.size(), 101u);
}

TEST_F(AvSoundTest, FlightResultArmourAndItemClasses) {
    const struct {
        float   seconds;
        int32_t value;
    } flights[] = {{0.25f, 100},   {0.0f, 100},          {0.5f, 280},          {1.22f, 1000},
                   // A server's time the parameter cannot hold: its largest, or the least.
                   {3e9f, INT32_MAX}, {INFINITY, INT32_MAX}, {NAN, 100},           {-INFINITY, 100}};
    for (const auto& f : flights) {
        rec.plays.clear();
        AvSoundPlayFlight(f.seconds, {0, 0, 0}, {100, 0, 0}, false);
        ASSERT_EQ(rec.plays.size(), 1u);
        EXPECT_EQ(rec.plays[0].file, IdName(301114));
        EXPECT_EQ(rec.plays[0].flags, 0x1u);
        EXPECT_FLOAT_EQ(rec.plays[0].position.x, 90.0f);
        EXPECT_EQ(rec.params[rec.plays[0].sound][AV_SOUND_PARAM_FLIGHT], f.value) << f.seconds;
    }
    rec.plays.clear();
    AvSoundPlayResult(4, 0x24, 7, {0, 0, 0}, true);
    ASSERT_EQ(rec.plays.size(), 1u);
    EXPECT_EQ(rec.plays[0].file, IdName(276806));
    EXPECT_EQ(rec.plays[0].flags, 0x2001u);
    auto& p = rec.params[rec.plays[0].sound];
    EXPECT_EQ(p[AV_SOUND_PARAM_WEAPON], 4);
    EXPECT_EQ(p[AV_SOUND_PARAM_RESULT], 7);
    EXPECT_EQ(p[AV_SOUND_PARAM_MATERIAL], 5);

    // Armour steps by sound quality: 0 none, 1 only the controlled agent's, 2 all.
    const struct {
        uint32_t quality;
        bool     controlled;
        bool     plays;
    } levels[] = {{0, true, false}, {1, false, false}, {1, true, true}, {2, false, true}, {3, false, true}};
    for (const auto& l : levels) {
        SoundSetQuality(l.quality);
        rec.plays.clear();
        AvSoundPlayArmorStep(1, 0x240, {0, 0, 0}, l.controlled);
        EXPECT_EQ(rec.plays.size(), l.plays ? 1u : 0u) << l.quality << " " << l.controlled;
        if (l.plays) {
            EXPECT_EQ(rec.plays[0].file, IdName(230095));  // 0x200 comes before 0x40
        }
    }
    rec.plays.clear();
    AvSoundPlayArmorStep(0, 0x1, {0, 0, 0}, true);
    EXPECT_TRUE(rec.plays.empty());

    const uint32_t items[][2] = {{3, 9}, {4, 12}, {5, 13}, {6, 8}, {7, 10}, {13, 10}, {8, 14}, {11, 11}, {0, 3}, {99, 3}};
    for (auto& i : items)
        EXPECT_EQ(AvSoundItemClass(i[0]), i[1]) << i[0];
}

using AvSoundDeathTest = AvSoundTest;

TEST_F(AvSoundDeathTest, AFootstepWithoutTileTypeAndAHitWithoutMaterialAreFatal) {
    EXPECT_DEATH(AvSoundFootstepIndex(0, 1, 0), "tileType");
    EXPECT_DEATH(AvSoundPlayHit(nullptr, 1, 0, {0, 0, 0}, 1.0f, false, false, false), "targets");
}

// ---- Music ----

std::vector<AvMusicChar> g_party, g_hostile;

void TestChars(uint32_t mask, TArray<AvMusicChar>* out) {
    for (const AvMusicChar& c : mask == AV_MUSIC_MASK_PARTY ? g_party : g_hostile)
        out->Add(c);
}

class AvMusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_party   = {{1, 0x20000, 0}};
        g_hostile = {};
        SoundSetMusicState(0, 0);
        AvMusicSetCharsForTest(TestChars);
        AvMusicInit();
    }
    void TearDown() override {
        while (m_alerts) {
            AvAlertRelease();
            --m_alerts;
        }
        AvMusicClear();
        AvMusicSetCharsForTest(nullptr);
        SoundSetMusicState(0, 0);
    }
    void Alert() {
        AvAlertAddRef();
        ++m_alerts;
    }
    void Run(float seconds, float step = 0.25f) {
        for (float t = 0; t < seconds - 1e-4f; t += step)
            AvMusicUpdate(step);
    }
    int m_alerts = 0;
};

TEST_F(AvMusicTest, AnAlertAndAStrongHostileStartCombatMusicThatEndsThirtySecondsAfterTheLastHit) {
    // A hostile of level 20 at 1500 units: 20 / 3 = 6 against a party of level 1.
    g_hostile = {{20, 0, 1500}};
    Alert();
    AvMusicCombatHit();
    Run(1.25f);
    EXPECT_FLOAT_EQ(AvMusicGetThreat(), 6.0f);
    EXPECT_TRUE(AvMusicInCombat());
    EXPECT_EQ(SoundGetEventId(), 2);
    EXPECT_EQ(SoundGetParam(AV_MUSIC_PARAM_BOSS), 0);
    EXPECT_EQ(SoundGetParam(AV_MUSIC_PARAM_DANGER), 0);
    EXPECT_EQ(SoundGetParam(AV_MUSIC_PARAM_COMBAT), 1);
    // The alert ends; the hostile stays: the music waits for 30 s after the last hit.
    AvAlertRelease();
    --m_alerts;
    Run(27.0f);
    EXPECT_EQ(SoundGetEventId(), 2);
    Run(2.0f);
    EXPECT_EQ(SoundGetEventId(), 0);
    EXPECT_FALSE(AvMusicInCombat());
    // On leaving: the boss and danger values of the fight.
    EXPECT_EQ(SoundGetParam(AV_MUSIC_PARAM_DANGER), 1);  // threat 6 > 1.5
    EXPECT_EQ(SoundGetParam(AV_MUSIC_PARAM_COMBAT), 0);
}

TEST_F(AvMusicTest, ThreatRules) {
    const struct {
        std::vector<AvMusicChar> party, hostile;
        float                    threat;
    } cases[] = {
        {{{1, 0x20000, 0}}, {{20, 0, 1500}}, 6.0f},
        {{{1, 0x20000, 0}}, {{20, 0, 1000}}, 20.0f},
        {{{1, 0x20000, 0}}, {{20, 0, 2400}}, 0.0f},           // not nearer than 2400
        {{{1, 0x20000, 0}}, {{5, 0x800, 100}}, 20.0f},        // a boss counts 4 times
        {{{10, 0x20000, 0}, {10, 0, 0}}, {{5, 0, 100}}, 0.5f},  // only party members count
        {{{4, 0x20000, 0}, {6, 0x20000, 0}}, {{5, 0, 100}, {7, 0, 1300}}, 0.7f},
    };
    for (const auto& c : cases) {
        g_party   = c.party;
        g_hostile = c.hostile;
        Run(1.25f);
        EXPECT_FLOAT_EQ(AvMusicGetThreat(), c.threat);
    }
    // Sampled once a second, not every frame.
    g_hostile = {{30, 0, 100}};
    AvMusicUpdate(0.5f);
    EXPECT_FLOAT_EQ(AvMusicGetThreat(), 0.7f);
}

TEST_F(AvMusicTest, NotifyLeavesCombatOnlyWhenTheThreatIsLow) {
    g_hostile = {{20, 0, 100}};
    Alert();
    AvMusicCombatHit();
    Run(1.25f);
    ASSERT_EQ(SoundGetEventId(), 2);
    // Threat 20: the script's notice changes nothing.
    SoundNotify(AV_MUSIC_NOTIFY_KEY);
    EXPECT_TRUE(AvMusicInCombat());
    EXPECT_EQ(SoundGetEventId(), 2);
    // A weak hostile (threat 0.2) with the alert still on: the notice ends combat.
    g_hostile = {{3, 0, 1300}};
    g_party   = {{5, 0x20000, 0}};
    Run(1.25f);
    EXPECT_FLOAT_EQ(AvMusicGetThreat(), 0.2f);
    EXPECT_TRUE(AvMusicInCombat());
    SoundNotify(AV_MUSIC_NOTIFY_KEY);
    EXPECT_FALSE(AvMusicInCombat());
    EXPECT_EQ(SoundGetEventId(), 0);
    // Not in combat: the notice returns at once, leaving a state set elsewhere.
    SoundSetMusicState(2, 0);
    SoundNotify(AV_MUSIC_NOTIFY_KEY);
    EXPECT_EQ(SoundGetEventId(), 2);
}

TEST_F(AvMusicTest, DanceRecordsExpireAndTheFifthOfACategoryDropsTheOldest) {
    AvSetCamera({0, 0, -100}, {0, 0, 0});
    AgentId agents[AV_MUSIC_DANCES_PER_KIND];
    // No dance music: nothing is kept.
    AvMusicAddDance(1, {0, 0, 0}, 0x363540B9);
    EXPECT_EQ(AvMusicDanceAgents(0, agents), 0u);
    SoundSetMusicState(1, 0);
    for (AgentId a = 1; a <= 5; ++a) {
        AvMusicAddDance(a, {0, 0, 0}, 0x363540B9);
        AvMusicUpdate(1.0f);
    }
    ASSERT_EQ(AvMusicDanceAgents(0, agents), 4u);
    EXPECT_EQ(agents[0], 2u);
    EXPECT_EQ(agents[3], 5u);
    // Both ids of category 2; unknown ids and far dancers are left out.
    AvMusicAddDance(10, {0, 0, 0}, 0x31939CBB);
    AvMusicAddDance(11, {0, 0, 0}, 0x43394F1D);
    AvMusicAddDance(12, {0, 0, 0}, 0x12345678);
    AvMusicAddDance(13, {3000, 0, 0}, 0x9D210D0E);
    EXPECT_EQ(AvMusicDanceAgents(2, agents), 2u);
    EXPECT_EQ(AvMusicDanceAgents(6, agents), 0u);
    // A dancer that changes dance leaves its old category.
    AvMusicAddDance(3, {0, 0, 0}, 0x36B83630);
    EXPECT_EQ(AvMusicDanceAgents(0, agents), 3u);
    EXPECT_EQ(AvMusicDanceAgents(3, agents), 1u);
    // Agent 2 danced at clock 1 (after the first update): it expires at 13.
    // The clock is 5 now.
    AvMusicUpdate(7.5f);  // 12.5
    EXPECT_EQ(AvMusicDanceAgents(0, agents), 3u);
    AvMusicUpdate(0.5f);  // 13
    ASSERT_EQ(AvMusicDanceAgents(0, agents), 2u);
    EXPECT_EQ(agents[0], 4u);
    // Other music: every record goes.
    SoundSetMusicState(0, 0);
    AvMusicUpdate(0.1f);
    EXPECT_EQ(AvMusicDanceAgents(0, agents), 0u);
    EXPECT_EQ(AvMusicDanceAgents(2, agents), 0u);
}

}  // namespace

namespace {

// A theme sets the music state from the music table's row; a theme the
// table has no row for is logged and ignored (it read past the table), one
// above 22 ignored silently.
TEST_F(AvMusicTest, ThemesSetTheMusicStateFromTheirRow) {
    AvMusicSetTheme(3);
    EXPECT_EQ(SoundGetEventId(), 2);
    EXPECT_EQ(SoundGetParam(SND_PARAM_MUSIC_EVENT_ARG), 8304);
    SoundSetMusicState(0, 0);
    LogCapture log;
    for (uint32_t theme : {20u, 23u}) {
        AvMusicSetTheme(theme);
        EXPECT_EQ(SoundGetEventId(), 0) << theme;
    }
    EXPECT_EQ(log.Count(u"music theme 20 has no row"), 1u);
    EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace
