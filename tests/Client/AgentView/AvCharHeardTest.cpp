// The set's characters heard through OpenAL Soft's loopback device
// (AvSoundListen.h): the character views make their sounds from the set's
// models and files, as a fight and a walk make them. Each of the set's
// agent sounds is a sweep of a length of its own (ContentAgentSoundMs), so
// the length heard tells which file played. The listener stands 5 units
// to the left of the character, facing +y: the character is on its right.
#include "AvCharViewRig.h"

#include <memory>
#include <utility>
#include <vector>

#include "AvSoundListen.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvCharAction.h"
#include "Client/AgentView/AvCharView.h"
#include "Client/AgentView/AvSound.h"
#include "Client/Const/ConstEffect.h"
#include "Engine/Sound/SndEnvironment.h"
#include "content/ContentAgentSound.h"
#include "content/ContentPlayerParts.h"
#include "support/MissionScope.h"

namespace {

class AvCharHeardTest : public AvCharFightRig {
protected:
    void SetUp() override {
        AvCharFightRig::SetUp();
        if (HasFatalFailure())
            return;
        OpenALTestUseLoopback(true);
        m_sound = std::make_unique<SoundRig>(SoundRig::Start{ShStartOpenAL});
        ASSERT_EQ(SndGetDevice(), OpenALDevice());
        // The room's reverb off: its tail would outlast each file.
        SndEnvironmentApply(false);
        SoundSetQuality(2);
        RandomSeed(0x5EED, 0x136);
        // The set's agent sweeps, by their ids (the hits' and armour's) and
        // under the names the models give (the footsteps' and voices').
        uint32_t                    count = 0;
        const ContentAgentSoundRow* rows  = ContentAgentSoundRows(&count);
        for (uint32_t i = 0; i < count; ++i) {
            const ContentBytes bytes = CvFile(rows[i].fileId);
            ArchiveStoreId(rows[i].fileId, bytes);
            ArchiveStoreId(ContentFileIdOf(rows[i].fileId), bytes);
        }
    }
    void TearDown() override {
        m_sound.reset();
        OpenALTestUseLoopback(false);
        AvCharFightRig::TearDown();
    }
    // Stands beside the character (it on the right) and listens for ms,
    // the views stepping 10 ms before each 10 ms share.
    ShHeard Listen(const CAvChar* v, uint32_t ms) {
        const Vec3 at = v->m_position;
        m_sound->listener[0] = at.x - 5;
        m_sound->listener[1] = at.y;
        m_sound->listener[2] = at.z;
        return ShListen(*m_sound, ms, 10, [this](uint32_t) { Step(0.01f); });
    }
    // The same while the agents move on (their clock steps too), the
    // listener keeping beside the character.
    ShHeard ListenMoving(const CAvChar* v, uint32_t ms) {
        return ShListen(*m_sound, ms, 10, [this, v](uint32_t) {
            AgentMsgTime(10);
            AgentTick(10);
            Step(0.01f);
            m_sound->listener[0] = v->m_position.x - 5;
            m_sound->listener[1] = v->m_position.y;
            m_sound->listener[2] = v->m_position.z;
        });
    }
    // An attacker and its target standing, and the sword they may hold (item 20).
    std::pair<CAvChar*, CAvChar*> Fight(AgentId attacker, AgentId target) {
        EXPECT_TRUE(ItemCliItemDescribe({20, ContentLinkModelFile(CONTENT_LINK_SWORD), 2, 3, 4, 0, 0, 0, 0}, nullptr));
        CAvChar* a = Fighter(attacker);
        CAvChar* t = Fighter(target);
        Run(0.1f);
        return {a, t};
    }
    static uint32_t VoiceMs(uint32_t index) {
        return ContentAgentSoundMs(CONTENT_AGENT_SOUND_VOICE_BASE + index);
    }

    std::unique_ptr<SoundRig> m_sound;
};

}  // namespace

// A blow cries out with the chance of twice its share of health, the
// harder blows worse: below a quarter pain 2, below a half pain 3, else
// pain 4. Each cry heard is the set's file of its severity (its length to a
// window), in the ear that faces it; the cries counted over the draws lie
// within chi-square 10.83 (one degree of freedom, p = 0.001) of the chance.
TEST_F(AvCharHeardTest, ABlowCriesOutByItsSeverityWithTwiceItsShareAsTheChance) {
    CAvChar* t = Fighter(4);
    ASSERT_TRUE(t);
    Run(0.1f);
    const struct {
        float    amount;
        uint32_t voice, draws;
        double   chance;
    } blows[] = {{-0.6f, 4, 6, 1.0}, {-0.3f, 3, 40, 0.6}, {-0.1f, 2, 40, 0.2}};
    for (const auto& b : blows) {
        SCOPED_TRACE(testing::Message() << "a blow of " << b.amount);
        const uint32_t ms = VoiceMs(b.voice);
        ASSERT_GT(ms, 0u) << "the set has pain " << b.voice;
        uint32_t cries = 0;
        for (uint32_t i = 0; i < b.draws; ++i) {
            t->m_data->stat[AV_CHAR_STAT_HEALTH].value = 1;
            AvCharQueueSideline(4, CHAR_EFFECT_DAMAGE, {0, AvArgFloat(b.amount), 0, 0});
            const ShHeard h = Listen(t, ms + 300);
            if (!h.any)
                continue;
            ++cries;
            EXPECT_EQ(h.onsetsMs.size(), 1u);
            EXPECT_NEAR(double(h.Ms()), double(ms) + kShTailMs, 10.0);
            EXPECT_GE(ShFacingEarDb(h, 5), 20.0) << "left " << h.left << " right " << h.right;
        }
        if (b.chance == 1.0) {
            EXPECT_EQ(cries, b.draws);
        } else {
            const double want = b.chance * b.draws;
            EXPECT_LT((cries - want) * (cries - want) / (want * (1 - b.chance)), 10.83) << cries << " cries";
        }
    }
}

// An attack of interval 2 swings at 0.9 s (half the interval less a
// tenth, whatever the sequence): the bare
// hand's swing is the character's own file, a held sword's a file of its
// own; each is heard once, from its moment on (measured: 60 ms after it,
// the engine's start; the action's end, a tenth later, falls outside).
// An attack the server marked as the next one (armed) lasts a quarter
// longer and swings at 0.4 of that less a tenth: 0.7 s at interval 1.6 (a
// swing x of 2 s), and 0.9 s again at interval 2 (x = 2.5 s), whatever is
// held. Its impact, with no impact event, comes 0.3 x after the action's
// end (0.4 x), moved on by the raised weapon's hold (the end less the set's
// swing's hit moment, 0.5 s into it, for the bare hand and the sword
// alike), and a second swing sounds 50 ms before it: at
// 0.4 x + 0.3 x + (0.4 x - 0.5) - 0.05 s, 1650 and 2200 ms.
TEST_F(AvCharHeardTest, ASwingIsHeardFromTheBareHandOrTheSwordAtItsMoment) {
    const auto [a, t] = Fight(3, 5);
    ASSERT_TRUE(a && t);
    const struct {
        const char* what;
        uint32_t    item;
        bool        marked;
        float       interval;
        uint32_t    atMs, againMs, file;
    } swings[] = {{"bare hand", 0, false, 2, 900, 0, CONTENT_AGENT_SOUND_VOICE_BASE + AV_SOUND_VOICE_SWING},
                  {"bare hand, armed, interval 1.6", 0, true, 1.6f, 700, 1650,
                   CONTENT_AGENT_SOUND_VOICE_BASE + AV_SOUND_VOICE_SWING},
                  {"sword", 20, false, 2, 900, 0, CONTENT_AGENT_SOUND_WEAPON_SWING},
                  {"sword, armed, interval 1.6", 20, true, 1.6f, 700, 1650, CONTENT_AGENT_SOUND_WEAPON_SWING},
                  {"sword, armed, interval 2", 20, true, 2, 900, 2200, CONTENT_AGENT_SOUND_WEAPON_SWING}};
    bool holding = false;
    for (const auto& sw : swings) {
        SCOPED_TRACE(sw.what);
        if (sw.item && !holding) {
            holding = true;
            AvCharEquip(3, 0, sw.item);
            Run(0.1f);
            HModel main = a->MainHandModel();
            ASSERT_TRUE(main) << "the sword is held";
            ModelClose(main);
        }
        AvCharSetAttackSpeed(3, sw.interval, 1);
        if (sw.marked)
            AvCharMarkNextAction(3);
        AvCharQueueAction(3, CHAR_ACTION_ATTACK, {5, 0});
        AvCharQueueAction(3, CHAR_ACTION_HIT);
        const ShHeard h = Listen(a, 3400);
        ASSERT_TRUE(h.any) << "nothing heard";
        ASSERT_EQ(h.onsetsMs.size(), sw.againMs ? 2u : 1u);
        EXPECT_GE(h.firstMs, sw.atMs);
        EXPECT_LE(h.firstMs, sw.atMs + 90);
        const uint32_t fileMs = ContentAgentSoundMs(sw.file);
        if (sw.againMs) {
            EXPECT_GE(h.onsetsMs[1], sw.againMs);
            EXPECT_LE(h.onsetsMs[1], sw.againMs + 90);
            EXPECT_NEAR(double(h.lastMs - h.onsetsMs[1] + 10), double(fileMs) + kShTailMs, 10.0);
        } else {
            EXPECT_NEAR(double(h.Ms()), double(fileMs) + kShTailMs, 10.0);
        }
    }
}

// A shot from a held bow (animation set 4) is heard in flight when it flies
// longer than 0.25 s: the set's flight script, placed nine tenths of the way
// to the target, waits (T - 0.22) s, at least 0.1, then plays its sweep, in
// the ear that faces it (the shot's start lies 85 units the other way). The same shot unarmed, or a flight of 0.25 s, is
// silent; so is a bow's shot of a flight time that is not finite.
TEST_F(AvCharHeardTest, ABowsShotIsHeardInFlight) {
    // The flight script and the files it names.
    std::vector<uint32_t> files = {AV_SOUND_FILE_FLIGHT};
    for (uint32_t dep : ContentFind(AV_SOUND_FILE_FLIGHT)->depends)
        if (dep)
            files.push_back(dep);
    for (uint32_t id : files) {
        ContentBytes bytes;
        ContentWriteFile(*ContentFind(id), CONTENT_DEFAULT_SEED, &bytes);
        ArchiveStoreId(id, bytes);
    }
    const uint32_t sweepMs = ContentAgentSoundMs(CONTENT_AGENT_SOUND_FLIGHT_SWEEP);
    ASSERT_GT(sweepMs, 0u);
    ASSERT_TRUE(ItemCliItemDescribe({21, ContentLinkModelFile(CONTENT_LINK_BOW), 5, 3, 4, 0, 0, 0, 0}, nullptr));
    CAvChar* a = Fighter(3);
    ASSERT_TRUE(a);
    Run(0.1f);
    const struct {
        const char* what;
        bool        bow;
        float       seconds;
        uint32_t    onsetMs;  // 0: silent
    } shots[] = {{"unarmed", false, 1.0f, 0}, {"bow, 1 s", true, 1.0f, 780}, {"bow, 0.25 s", true, 0.25f, 0},
                 {"bow, 0.6 s", true, 0.6f, 380},   {"bow, endless", true, INFINITY, 0}};
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.what);
        if (shot.bow && a->m_equip.animSet != 4) {
            AvCharEquip(3, 0, 21);
            Run(0.1f);
            ASSERT_EQ(a->m_equip.animSet, 4u) << "the bow's set";
        }
        // The target 100 units east: the listener stands 5 units short of
        // nine tenths of the way, about the height the shot flies at.
        const Vec3 at = a->m_position;
        AvCharQueueProjectile(3, 9, shot.seconds, CONST_EFFECTS, at.x + 100, at.y, 0);
        m_sound->listener[0] = at.x + 85;
        m_sound->listener[1] = at.y;
        m_sound->listener[2] = at.z - 25;
        const ShHeard h = ShListen(*m_sound, 3000, 10, [this](uint32_t) { Step(0.01f); });
        if (!shot.onsetMs) {
            EXPECT_FALSE(h.any) << "heard at " << h.firstMs << " ms";
            continue;
        }
        ASSERT_TRUE(h.any) << "nothing heard";
        EXPECT_EQ(h.onsetsMs.size(), 1u);
        EXPECT_GE(h.firstMs, shot.onsetMs);
        EXPECT_LE(h.firstMs, shot.onsetMs + 90);
        EXPECT_NEAR(double(h.Ms()), double(sweepMs) + kShTailMs, 10.0);
        // Measured 9.8 dB (the shot flies somewhat above the ears); from
        // the shot's start it would come from the left.
        EXPECT_GE(ShFacingEarDb(h, 5), 6.0) << "left " << h.left << " right " << h.right;
    }
}

// A blow's hit sound at the hit moment (0.95 s), on the target: the
// target's armour slots wear material 8 (its slots' flags are 0). Bare
// handed (weapon class 0, and the set's model has neither of material 8's
// events nor the generic one) it is class 3's file for material 8, 78986;
// with a sword (class 2) class 2's, 78343. The attacker stands 1020 units
// off, where its swing is not heard.
TEST_F(AvCharHeardTest, ABlowIsHeardOnItsTargetByTheWeaponsClassAndTheArmoursMaterial) {
    const auto [a, t] = Fight(3, 20);
    ASSERT_TRUE(a && t);
    ASSERT_EQ(t->SlotMaterial(2) | t->SlotMaterial(3) | t->SlotMaterial(4) | t->SlotMaterial(5) | t->SlotMaterial(6),
              8u);
    static std::vector<uint32_t> played;
    static const AvSoundObserver seen = {
        [](void*, const char16_t* file, uint32_t, const Vec3&, float, HSound) { played.push_back(FileNameToId(file)); },
        [](void*, HSound, uint32_t, int32_t) {}, nullptr};
    AvSoundSetObserverForTest(&seen);
    const struct {
        const char* what;
        uint32_t    item, swing, file;
    } blows[] = {{"bare hand", 0, CONTENT_AGENT_SOUND_VOICE_BASE + AV_SOUND_VOICE_SWING, 78986},
                 {"sword", 20, CONTENT_AGENT_SOUND_WEAPON_SWING, 78343}};
    for (const auto& b : blows) {
        SCOPED_TRACE(b.what);
        if (b.item) {
            AvCharEquip(3, 0, b.item);
            Run(0.1f);
        }
        AvCharQueueAction(3, CHAR_ACTION_ATTACK, {20, 0});
        AvCharQueueAction(3, CHAR_ACTION_HIT);
        // Too slight a blow to cry out (a chance of 2 in 10,000).
        AvCharQueueSideline(20, CHAR_EFFECT_DAMAGE, {3, AvArgFloat(-0.0001f), 0, 0});
        const ShHeard h = Listen(t, 2500);
        ASSERT_TRUE(h.any) << "nothing heard";
        ASSERT_EQ(h.onsetsMs.size(), 1u);
        EXPECT_GE(h.firstMs, 950u);
        EXPECT_LE(h.firstMs, 1040u);
        // The file is told by what was asked for (after the attacker's
        // swing, which is not heard here).
        EXPECT_EQ(played, (std::vector<uint32_t>{ContentFileIdOf(b.swing), b.file}));
        played.clear();
        AvTriggerUpdate(13.0f);  // a hit window of its own for each blow: no crowd
    }
    AvSoundSetObserverForTest(nullptr);
}

// A footfall of the set's player on the fixture's ground (surface 4, tile
// type 1, profession 0 taken as 2) plays the tile type's step, in the ear
// that faces it. Its body and legs (slots 2 and 3) wear nothing of an
// armour material (their flags give material 8): no rustle is added.
TEST_F(AvCharHeardTest, AFootfallOfTheSetsPlayerIsHeardAsItsTileTypesStep) {
    CAvChar* v = Fighter(3);
    ASSERT_TRUE(v);
    Run(0.1f);
    ASSERT_EQ(v->SlotMaterial(2) | v->SlotMaterial(3), 8u);
    const uint32_t step = ContentAgentSoundMs(CONTENT_AGENT_SOUND_FOOTSTEP_BASE);
    for (uint32_t foot = 0; foot < 2; ++foot) {
        SCOPED_TRACE(foot);
        v->OnFootstep(foot);
        const ShHeard h = Listen(v, 800);
        ASSERT_TRUE(h.any) << "nothing heard";
        EXPECT_EQ(h.onsetsMs.size(), 1u);
        EXPECT_NEAR(double(h.Ms()), double(step) + kShTailMs, 10.0);
        EXPECT_GE(ShFacingEarDb(h, 5), 20.0) << "left " << h.left << " right " << h.right;
    }
}

// The set's player walking: the walk's stride puts a foot down at a quarter
// and at three quarters of it (the set's skeleton), so the own character's
// steps are heard half a stride apart, each its tile type's step, for as
// long as it walks; standing, it makes none. The listener walks beside it.
// Measured: steps heard from 310 ms on, every 500 ms (a 1 s stride).
TEST_F(AvCharHeardTest, AWalkingCharacterIsHeardAtEachFootfall) {
    CAvChar* v = Fighter(3);
    ASSERT_TRUE(v);
    v->m_charFlags |= CHAR_VIEW_OWN;  // its own steps are made
    Run(0.1f);
    EXPECT_FALSE(ListenMoving(v, 1500).any) << "a standing character makes no steps";
    AgentMoveTo(3, {{m_centre.x + 180, m_centre.y - 2000}, 0, nullptr}, 0.25f, 1, 1);
    const ShHeard h = ListenMoving(v, 3000);
    ASSERT_TRUE(v->m_anim.seqId == CvSeq(CONTENT_CHAR_WALK, 'u') || v->m_anim.seqId == CvSeq(CONTENT_CHAR_RUN, 'u'));
    const double stride =
        (v->m_anim.seqId == CvSeq(CONTENT_CHAR_WALK, 'u') ? CONTENT_PLAYER_WALK_TICKS : CONTENT_PLAYER_RUN_TICKS) /
        100.0;
    ASSERT_GE(h.onsetsMs.size(), size_t(3000 / stride * 2) - 1) << "a step each half stride";
    for (size_t i = 1; i < h.onsetsMs.size(); ++i)
        EXPECT_NEAR(double(h.onsetsMs[i] - h.onsetsMs[i - 1]), stride / 2, 20.0) << "step " << i;
    const uint32_t step = ContentAgentSoundMs(CONTENT_AGENT_SOUND_FOOTSTEP_BASE);
    // The steps' sound over the time heard: each step lasts its file's length.
    EXPECT_NEAR(double(h.lastMs - h.onsetsMs.back() + 10), double(step) + kShTailMs, 15.0);
}

// Whose steps are made: a party member's on a map of kind 1 (where
// membership is the party's), the own character's on any other map, no one
// else's. Each row walks a character of its own beside the listener for
// 1.2 s (a step at 310 ms and every 500 ms after); the one before has
// stopped, its view gone, and been quiet for half a second.
TEST_F(AvCharHeardTest, StepsAreMadeByPartyMembersOnMapsOfKind1AndByTheOwnCharacterElsewhere) {
    const MissionId kind1 = CvMissionOfKind(1), kind2 = CvMissionOfKind(2);
    ASSERT_NE(kind1, MISSION_ID_NONE);
    ASSERT_NE(kind2, MISSION_ID_NONE);
    const struct {
        MissionId mission;
        bool      party, own, heard;
    } rows[] = {{kind1, true, false, true},  {kind1, false, true, false}, {kind1, false, false, false},
                {kind2, false, true, true},  {kind2, true, false, false}, {kind2, false, false, false},
                {kind1, true, true, true}};
    MissionScope mission(kind1);
    AgentId      id = 3;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "map kind " << (row.mission == kind1 ? 1 : 2) << ", party " << row.party
                                        << ", own " << row.own);
        mission.Set(row.mission);
        CAvChar* v = Fighter(id);
        ASSERT_TRUE(v);
        v->m_charFlags &= ~(CHAR_VIEW_PARTY | CHAR_VIEW_OWN);
        v->m_charFlags |= (row.party ? CHAR_VIEW_PARTY : 0) | (row.own ? CHAR_VIEW_OWN : 0);
        Run(0.1f);
        AgentMoveTo(id, {{v->m_position.x, v->m_position.y - 2000}, 0, nullptr}, 0.25f, 1, 1);
        const ShHeard h = ListenMoving(v, 1200);
        EXPECT_EQ(v->m_anim.seqId, CvSeq(CONTENT_CHAR_WALK, 'u')) << "walking";
        EXPECT_EQ(h.onsetsMs.size(), row.heard ? 2u : 0u);
        AgentStop(id, 2);
        AvCharDestroy(id);
        ShListen(*m_sound, 500, 10, [&](uint32_t) { Step(0.01f); });
        ++id;
    }
}
