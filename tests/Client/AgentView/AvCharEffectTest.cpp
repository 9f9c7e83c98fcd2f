// Character effects on views of the content set: damage bound to the hit
// that causes it lands at the swing's moments (the impact at the hit moment,
// the numbers at the action's end), damage of two attackers on one target in
// the target's queue order, the killing blow that makes no flinch; the
// damage numbers' rule and the knock-down's times by the worked cases.
#include "AvCharViewRig.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Client/AgentView/AvCharAction.h"
#include "Client/AgentView/AvCharEffect.h"
#include "Client/AgentView/AvCharEventStandIn.h"
#include "Client/AgentView/AvCharGhost.h"
#include "Client/AgentView/AvGhost.h"
#include "Client/AgentView/AvMap.h"
#include "Client/AgentView/AvMusic.h"
#include "Client/AgentView/AvSound.h"
#include "Client/Mission/Cli/MsCliInt.h"
#include "Client/Const/ConstEffect.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/AgentView/AvTrigger.h"
#include "Client/Const/ConstAura.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Text/Text.h"
#include "support/UiMsgLog.h"

namespace {

uint32_t EffectsQueued(const CAvChar* v) {
    uint32_t n = 0;
    for (auto* e = v->m_effectQueue.Head(); e; e = v->m_effectQueue.Next(e))
        ++n;
    return n;
}

class AvCharEffectTest : public AvCharFightRig {
protected:
    // The target's health of max points, full.
    CAvChar* Target(AgentId id, uint32_t max) {
        CAvChar* v = Fighter(id);
        if (!v)
            return nullptr;
        v->m_charFlags |= CHAR_VIEW_OWN;  // its numbers are shown
        v->m_data->stat[AV_CHAR_STAT_HEALTH].max = max;
        return v;
    }
    static void Damage(AgentId target, AgentId source, float amount, uint32_t skill = 0, uint32_t flags = 0) {
        AvCharQueueSideline(target, CHAR_EFFECT_DAMAGE, {source, AvArgFloat(amount), skill, flags});
    }
};

}  // namespace

// Attack, hit and the damage it causes: the damage waits bound to the hit;
// the hit moment (0.96 s) shows the impact on the target (it flinches); the
// action's end (1.01 s) applies the damage: {96, skill} taken, the number
// shown, the hit flash for 0.15 s.
TEST_F(AvCharEffectTest, DamageBoundToAHitLandsAtTheSwingsMoments) {
    CAvChar* a = Fighter(3);
    CAvChar* t = Target(4, 480);
    ASSERT_TRUE(a && t);
    UiMsgLog msgs({{AV_UI_DAMAGE_TAKEN, 2, 0}, {AV_UI_FLOAT_VALUE, 5, 0}});
    AvCharQueueAction(3, CHAR_ACTION_ATTACK, {4, 0});
    AvCharQueueAction(3, CHAR_ACTION_HIT);
    Damage(4, 3, -0.2f, 77);
    EXPECT_NEAR(t->m_data->stat[AV_CHAR_STAT_HEALTH].value, 0.8f, 1e-6) << "the record at once";
    const double t0 = AvTriggerGetClock();
    struct Row {
        double   at;
        uint32_t effects, hits, flinches;
        size_t   messages;
        bool     flash;
    } rows[] = {
        {0.02, 1, 0, 0, 0, false},
        {0.955, 1, 0, 0, 0, false},
        {0.965, 1, 1, 1, 0, false},  // the hit moment: the impact
        {1.005, 1, 1, 1, 0, false},
        {1.015, 0, 1, 1, 2, true},   // the end: the damage
        {1.155, 0, 1, 1, 2, true},
        {1.175, 0, 1, 1, 2, false},  // the flash over
    };
    for (const Row& r : rows) {
        RunTo(t0 + r.at);
        SCOPED_TRACE(r.at);
        EXPECT_EQ(EffectsQueued(t), r.effects);
        EXPECT_EQ(t->m_hitsTaken, r.hits);
        EXPECT_EQ(t->m_flinches, r.flinches);
        EXPECT_EQ(msgs.entries.size(), r.messages);
        EXPECT_EQ(bool(t->m_charFlags & CHAR_VIEW_HIT_FLASH), r.flash);
    }
    ASSERT_EQ(msgs.entries.size(), 2u);
    EXPECT_EQ(msgs.entries[0].code, AV_UI_DAMAGE_TAKEN);
    EXPECT_EQ(msgs.entries[0].words[0], 96u);
    EXPECT_EQ(msgs.entries[0].words[1], 77u);
    EXPECT_EQ(msgs.entries[1].code, AV_UI_FLOAT_VALUE);
    EXPECT_EQ(intptr_t(msgs.entries[1].words[2]), -96);
    EXPECT_EQ(t->m_hitsTaken, 1u) << "the end does not show the impact again";
}

// With an alert and a hostile of level 20 at 1500 units against a party of
// level 1 (a threat of 6), the music enters combat only within 30 s of a
// combat blow, which it starts counting at 30: a bound blow between the
// party and an outsider is one; blows inside the party or among outsiders
// are not.
TEST_F(AvCharEffectTest, ABlowBetweenThePartyAndAnOutsiderStartsTheFightsMusic) {
    CAvChar* a = Fighter(3);
    CAvChar* t = Target(4, 480);
    ASSERT_TRUE(a && t);
    const uint32_t kept = MissionCliContext()->m_map;
    MissionCliContext()->m_map = 1;  // an explorable map: the threat is weighed
    AvMapInit();
    AvMusicSetCharsForTest([](uint32_t mask, TArray<AvMusicChar>* out) {
        out->Add(mask == AV_MUSIC_MASK_PARTY ? AvMusicChar{1, 0x20000, 0} : AvMusicChar{20, 0, 1500});
    });
    AvAlertAddRef();
    const struct {
        bool attackerInParty, targetInParty, combat;
    } blows[] = {{true, false, true}, {false, true, true}, {true, true, false}, {false, false, false}};
    for (const auto& b : blows) {
        SCOPED_TRACE(testing::Message() << "attacker in the party " << b.attackerInParty << ", target "
                                        << b.targetInParty);
        AvMusicClear();
        AvMusicInit();
        a->m_charFlags = b.attackerInParty ? a->m_charFlags | CHAR_VIEW_PARTY : a->m_charFlags & ~CHAR_VIEW_PARTY;
        t->m_charFlags = b.targetInParty ? t->m_charFlags | CHAR_VIEW_PARTY : t->m_charFlags & ~CHAR_VIEW_PARTY;
        AvCharQueueAction(3, CHAR_ACTION_ATTACK, {4, 0});
        AvCharQueueAction(3, CHAR_ACTION_HIT);
        Damage(4, 3, -0.1f);
        RunTo(AvTriggerGetClock() + 2.5);
        EXPECT_FLOAT_EQ(AvMusicGetThreat(), 6.0f);
        EXPECT_EQ(AvMusicInCombat(), b.combat);
    }
    AvAlertRelease();
    AvMusicSetCharsForTest(nullptr);
    MissionCliContext()->m_map = kept;
    AvMapInit();
}

// Two attackers' damage on one target applies in the target's queue
// order: the later attacker's quicker swing ends first and brings the
// earlier damage with its own.
TEST_F(AvCharEffectTest, TwoAttackersDamageAppliesInQueueOrder) {
    CAvChar* a1 = Fighter(3, 2);
    CAvChar* a2 = Fighter(5, 1);
    CAvChar* t  = Target(4, 100);
    ASSERT_TRUE(a1 && a2 && t);
    UiMsgLog msgs({{AV_UI_FLOAT_VALUE, 5, 0}});
    AvCharQueueAction(3, CHAR_ACTION_ATTACK, {4, 0});
    AvCharQueueAction(3, CHAR_ACTION_HIT);
    Damage(4, 3, -0.1f);
    AvCharQueueAction(5, CHAR_ACTION_ATTACK, {4, 0});
    AvCharQueueAction(5, CHAR_ACTION_HIT);
    Damage(4, 5, -0.3f);
    const double t0 = AvTriggerGetClock();
    RunTo(t0 + 0.505);
    EXPECT_EQ(EffectsQueued(t), 2u);
    RunTo(t0 + 0.515);  // the second attacker's end
    EXPECT_EQ(EffectsQueued(t), 0u);
    ASSERT_EQ(msgs.entries.size(), 2u);
    EXPECT_EQ(intptr_t(msgs.entries[0].words[2]), -10) << "the first queued first";
    EXPECT_EQ(intptr_t(msgs.entries[1].words[2]), -30);
    RunTo(t0 + 1.02);
    EXPECT_EQ(msgs.entries.size(), 2u) << "nothing left for the first attacker's end";
    EXPECT_EQ(AvCharActionCount(), 0u);
}

// Damage followed by a quiet status change to dead, both waiting on the
// blow: a killing blow, the impact shown without a flinch.
TEST_F(AvCharEffectTest, DamageThenAQuietDeathIsAKillingBlow) {
    CAvChar* a = Fighter(3);
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(a && t);
    AvCharQueueAction(3, CHAR_ACTION_ATTACK, {4, 0});
    AvCharQueueAction(3, CHAR_ACTION_HIT);
    Damage(4, 3, -1);
    AvCharUpdateStatusFlags(4, CHAR_STATUS_DEAD);
    ASSERT_EQ(EffectsQueued(t), 2u);
    EXPECT_EQ(t->m_effectQueue.Tail()->action, t->m_effectQueue.Head()->action) << "both bound to the hit";
    EXPECT_EQ(t->m_data->status, CHAR_STATUS_DEAD) << "the record at once";
    const double t0 = AvTriggerGetClock();
    RunTo(t0 + 0.97);
    EXPECT_EQ(t->m_hitsTaken, 1u);
    EXPECT_EQ(t->m_flinches, 0u) << "a killing blow";
    EXPECT_FALSE(t->m_charFlags & CHAR_VIEW_DEAD);
    RunTo(t0 + 1.015);
    EXPECT_EQ(EffectsQueued(t), 0u);
    EXPECT_TRUE(t->m_dataVisible.status & CHAR_STATUS_DEAD) << "dead at the blow's end";
    RunTo(t0 + 1.03);
    EXPECT_TRUE(t->m_charFlags & CHAR_VIEW_DEAD);
    EXPECT_EQ(t->m_anim.animKind, CHAR_KIND_DYING) << "with the next pump";
    // Up again; the same blow without the death flinches.
    AvCharSetStatusFlags(4, 0);
    AvCharQueueAction(3, CHAR_ACTION_ATTACK, {4, 0});
    AvCharQueueAction(3, CHAR_ACTION_HIT);
    Damage(4, 3, -0.1f);
    RunTo(AvTriggerGetClock() + 1.1);
    EXPECT_EQ(t->m_hitsTaken, 2u);
    EXPECT_EQ(t->m_flinches, 1u);
}

// Damage from the server: a positive amount is logged and applied as 0;
// effect kinds past the table are dropped; a free effect (no action to wait
// for) applies with the view's next update.
TEST_F(AvCharEffectTest, MalformedDamageAndKinds) {
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(t);
    LogCapture log;
    Damage(4, 0, 0.5f);
    EXPECT_TRUE(log.Has(u"applied as 0"));
    EXPECT_FLOAT_EQ(t->m_data->stat[AV_CHAR_STAT_HEALTH].value, 1);
    AvCharQueueSideline(4, CHAR_EFFECTS, {1, 2});
    AvCharQueueSideline(4, 0xFFFFFFFF, {});
    EXPECT_EQ(log.Count(u"no such effect"), 2u);
    EXPECT_EQ(EffectsQueued(t), 1u);
    Step(0.01f);
    EXPECT_EQ(EffectsQueued(t), 0u);
    EXPECT_EQ(AvCharEffectCount(), 0u);
}

// A knock-down's seconds from the server that are not finite or not above
// 0 are ignored with a line.
TEST_F(AvCharEffectTest, BrokenKnockDownsAreIgnored) {
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(t);
    LogCapture log;
    for (float s : {0.0f, -1.0f, NAN, INFINITY})
        AvCharQueueSideline(4, CHAR_EFFECT_KNOCKDOWN, {AvArgFloat(s)});
    Step(0.01f);
    EXPECT_EQ(log.Count(u"knock-down of"), 4u);
    EXPECT_NE(t->m_anim.animKind, 56u);
    EXPECT_NE(t->m_anim.animKind, 58u);
    EXPECT_EQ(t->FindTrigger(CHAR_TRIGGER_GET_UP), nullptr);
}

// The damage numbers: -0.2 of 480 on the own character is -96 in light red
// and a damage-taken {96, skill}; on a hostile creature the same blow is
// yellow, with no damage-taken message, and shown only when the attacker
// is the own character; a quiet heal is cyan.
TEST(AvCharDamageShow, TheWorkedCases) {
    struct Row {
        const char* what;
        float       amount;
        uint32_t    flags;
        uint8_t     allegiance;
        bool        own, observer, sourceOwn;
        CharDamageShown out;
    } rows[] = {
        {"own character", -0.2f, 0, 1, true, false, false, {true, -96, 0xffff8080, true}},
        {"hostile creature, own attacker", -0.2f, 0, 3, false, false, true, {true, -96, 0xffffff00, false}},
        {"hostile creature, another attacker", -0.2f, 0, 3, false, false, false, {false, 0, 0, false}},
        {"observed agent", -0.2f, 0, 3, false, true, false, {true, -96, 0xffff8080, true}},
        {"a gain", 0.1f, 0, 1, true, false, false, {true, 48, 0xffff8080, false}},
        {"quiet", 0, CHAR_DAMAGE_QUIET, 1, true, false, false, {true, 0, 0xff00ffff, false}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const CharDamageShown s = CharDamageShow(r.amount, 480, r.flags, r.allegiance, r.own, r.observer, r.sourceOwn);
        EXPECT_EQ(s.shown, r.out.shown);
        if (!s.shown)
            continue;
        EXPECT_EQ(s.n, r.out.n);
        EXPECT_EQ(s.colour, r.out.colour);
        EXPECT_EQ(s.takenMessage, r.out.takenMessage);
    }
}

// A knock-down of 1 s with fall and get-up sequences of 0.8 and 0.7 s plays
// them at 1 / 1.5: the fall lasts 0.533 s and the get-up is due at 0.533 s;
// sequences that fit keep their lengths.
TEST(AvCharKnockDownPlan, TheWorkedCases) {
    CharKnockDownPlan p = CharPlanKnockDown(1, 0.8f, 0.7f);
    EXPECT_NEAR(p.fall, 0.8f / 1.5f, 1e-6);
    EXPECT_NEAR(p.getUp, 0.7f / 1.5f, 1e-6);
    EXPECT_NEAR(p.getUpAt, 0.5333333f, 1e-6);
    p = CharPlanKnockDown(3, 0.8f, 0.7f);
    EXPECT_FLOAT_EQ(p.fall, 0.8f);
    EXPECT_FLOAT_EQ(p.getUp, 0.7f);
    EXPECT_FLOAT_EQ(p.getUpAt, 2.3f);
}

// Death and resurrection within one frame: the pending death is cleared by
// the resurrection; the character never plays its dying kind and gets up
// (kind 34). The status messages carry the reported bits; a resurrection
// with health left logs a line.
TEST_F(AvCharEffectTest, DeathAndResurrectionInOneFrame) {
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(t);
    UiMsgLog msgs({{AV_UI_STATUS, 3, 0}});
    LogCapture log;
    AvCharSetStatusFlags(4, CHAR_STATUS_DEAD);
    AvCharSetStatusFlags(4, 0);
    Step(0.01f);
    EXPECT_EQ(t->m_anim.animKind, CHAR_KIND_GET_UP_DEAD);
    EXPECT_FALSE(t->m_charFlags & (CHAR_VIEW_DEAD | CHAR_VIEW_DEATH_PENDING));
    ASSERT_EQ(msgs.entries.size(), 2u);
    EXPECT_EQ(msgs.entries[0].words, (std::vector<uintptr_t>{4, CHAR_STATUS_DEAD, CHAR_STATUS_DEAD}));
    EXPECT_EQ(msgs.entries[1].words, (std::vector<uintptr_t>{4, 0, CHAR_STATUS_DEAD}));
    EXPECT_FALSE(log.Has(u"Health non-zero on resurrect")) << "death zeroed the shown health";
    Step(0.01f);
    EXPECT_NE(t->m_anim.animKind, CHAR_KIND_DYING);

    AvCharSetStatusFlags(4, CHAR_STATUS_DEAD);
    Step(0.01f);
    t->m_data->stat[AV_CHAR_STAT_HEALTH].value = 0.5f;  // health reported before the resurrection
    AvCharSetStatusFlags(4, 0);
    Step(0.01f);
    EXPECT_TRUE(log.Has(u"Health non-zero on resurrect"));
}

// Rows and stat indices from the server past their tables are refused at
// the entry (they would index past the record's two stats or the tables);
// the words in range pass.
TEST(AvCharEffectRefusal, RowsAndStatsPastTheirTables) {
    struct Row {
        uint32_t                        kind;
        std::initializer_list<uint32_t> words;
        bool                            refused;
    } rows[] = {
        {CHAR_EFFECT_STAT_CHANGE, {0, 1, 0, 0, 0, 0}, false},
        {CHAR_EFFECT_STAT_CHANGE, {0, 2, 0, 0, 0, 0}, true},
        {CHAR_EFFECT_STAT_LIMIT, {1, 0, 0}, false},
        {CHAR_EFFECT_STAT_LIMIT, {2, 0, 0}, true},
        {CHAR_EFFECT_STAT_MAX, {0xFFFFFFFF, 480}, true},
        {CHAR_EFFECT_STAT_RATE, {1, 0}, false},
        {CHAR_EFFECT_STAT_RATE, {7, 0}, true},
        {CHAR_EFFECT_ENERGY_CHANGE, {0, 0}, false},
        {CHAR_EFFECT_ENERGY_CHANGE, {1, 0}, true},
        {CHAR_EFFECT_AURA, {43, 1}, false},
        {CHAR_EFFECT_AURA, {44, 1}, true},
        {CHAR_EFFECT_ON_AGENT, {5, 2076}, false},
        {CHAR_EFFECT_ON_AGENT, {5, 2077}, true},
        {CHAR_EFFECT_AT_POINT, {0, 0x10000}, true},
        {CHAR_EFFECT_DAMAGE, {0, 0, 0, 0}, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CharEffectRefusal(r.kind, r.words) != nullptr, r.refused) << r.kind << " " << r.words.begin()[0];
}

TEST_F(AvCharEffectTest, ARefusedEffectIsLogged) {
    ASSERT_TRUE(Target(4, 100));
    LogCapture log;
    AvCharQueueSideline(4, CHAR_EFFECT_STAT_CHANGE, {0, 2, 0, 0, 0, 0});
    EXPECT_TRUE(log.Has(u"refused: no such stat"));
}

// Stat changes from the server on the own character's health of 100
// points and its energy: the record at once, the view's numbers when the
// effect applies. A loss shows a negative number with the damage-taken
// message and the hit flash; a gain a positive number without the message;
// a quiet change moves the record but shows nothing; an energy change
// shows no number. Every change but a health change of 0 asks for its
// ghost.
TEST_F(AvCharEffectTest, StatChangesFromTheServer) {
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(t);
    struct Row {
        uint32_t stat;
        float    change;
        uint32_t quiet;
        float    record;   // the stat's value after it
        bool     number;   // a floating number
        int32_t  n;
        bool     taken;    // the damage-taken message
        bool     flash;
        uint32_t ghosts;
    } rows[] = {
        {AV_CHAR_STAT_HEALTH, -0.25f, 0, 0.75f, true, -25, true, true, 1},
        {AV_CHAR_STAT_HEALTH, 0.1f, 0, 1.0f, true, 10, false, false, 1},
        {AV_CHAR_STAT_HEALTH, -0.5f, 1, 0.5f, false, 0, false, true, 1},
        {AV_CHAR_STAT_HEALTH, 0.0f, 0, 1.0f, true, 0, true, false, 0},
        {AV_CHAR_STAT_ENERGY, -0.4f, 0, 0.6f, false, 0, false, false, 1},
        {AV_CHAR_STAT_ENERGY, -0.4f, 1, 0.6f, false, 0, false, false, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.stat << " " << r.change << " " << r.quiet);
        Step(0.2f);  // any flash over
        t->m_data->stat[AV_CHAR_STAT_HEALTH].value = t->m_data->stat[AV_CHAR_STAT_ENERGY].value = 1;
        UiMsgLog        msgs({{AV_UI_DAMAGE_TAKEN, 2, 0}, {AV_UI_FLOAT_VALUE, 5, 0}});
        const uint32_t  ghosts = AvCharPendingGhostCount() + AvGhostLiveCount();
        AvCharQueueSideline(4, CHAR_EFFECT_STAT_CHANGE, {0, r.stat, AvArgFloat(r.change), 77, r.quiet});
        EXPECT_NEAR(t->m_data->stat[r.stat].value, r.record, 1e-6);
        EXPECT_TRUE(msgs.entries.empty()) << "nothing before the view's frame";
        Step(0.01f);
        EXPECT_EQ(EffectsQueued(t), 0u);
        size_t k = 0;
        if (r.taken) {
            ASSERT_GT(msgs.entries.size(), k);
            EXPECT_EQ(msgs.entries[k].code, AV_UI_DAMAGE_TAKEN);
            EXPECT_EQ(intptr_t(msgs.entries[k].words[0]), -r.n);
            EXPECT_EQ(msgs.entries[k].words[1], 77u);
            ++k;
        }
        if (r.number) {
            ASSERT_GT(msgs.entries.size(), k);
            EXPECT_EQ(msgs.entries[k].code, AV_UI_FLOAT_VALUE);
            EXPECT_EQ(intptr_t(msgs.entries[k].words[2]), r.n);
            ++k;
        }
        EXPECT_EQ(msgs.entries.size(), k);
        EXPECT_EQ(bool(t->m_charFlags & CHAR_VIEW_HIT_FLASH), r.flash);
        EXPECT_EQ(AvCharPendingGhostCount() + AvGhostLiveCount() - ghosts, r.ghosts) << "made or waiting";
    }
}

// Limits, rates and maxima reach the record at once and the view with its
// frame; a dead character's resize keeps its fractions.
TEST_F(AvCharEffectTest, LimitsRatesAndMaxima) {
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(t);
    CharStat& h = t->m_data->stat[AV_CHAR_STAT_HEALTH];
    AvCharSetStatLimit(4, AV_CHAR_STAT_HEALTH, 0.75f, -0.5f);
    EXPECT_FLOAT_EQ(h.limit, 0.75f);
    EXPECT_FLOAT_EQ(h.limitRate, -0.5f);
    AvCharSetStatRate(4, AV_CHAR_STAT_ENERGY, 0.125f);
    EXPECT_FLOAT_EQ(t->m_data->stat[AV_CHAR_STAT_ENERGY].valueRate, 0.125f);
    ASSERT_EQ(EffectsQueued(t), 2u);
    Step(0.01f);
    EXPECT_EQ(EffectsQueued(t), 0u);
    EXPECT_FLOAT_EQ(t->m_dataVisible.stat[AV_CHAR_STAT_ENERGY].valueRate, 0.125f);

    // Alive: 0.5 of 100 is 50 points, 0.25 of 200 (unless the map kind fills it).
    h = CharStat{};
    h.max = 100, h.value = 0.5f;
    AvCharResizeStat(4, AV_CHAR_STAT_HEALTH, 200);
    EXPECT_EQ(h.max, 200u);
    EXPECT_FLOAT_EQ(h.value, MissionCliGetMapKind() == 0 ? 1.0f : 0.25f);
    AvCharSetStatusFlags(4, CHAR_STATUS_DEAD);
    h.max = 100, h.value = 0.5f;
    AvCharResizeStat(4, AV_CHAR_STAT_HEALTH, 400);
    EXPECT_EQ(h.max, 400u);
    EXPECT_FLOAT_EQ(h.value, MissionCliGetMapKind() == 0 ? 1.0f : 0.5f);
    Step(0.01f);
    EXPECT_EQ(AvCharEffectCount(), 0u);
}

// The server's stat words checked at the entry: an index of 2 or more, an
// energy change of the health, and values that are not finite are logged
// and change nothing (they would index past the record's two stats or
// spread NaN through the bars); a damage of -infinity is applied as 0.
TEST_F(AvCharEffectTest, MalformedStatWordsAreIgnored) {
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(t);
    const CCharData before = *t->m_data;
    LogCapture      log;
    AvCharSetStat(4, 0, 2, -0.5f, 0, 0);
    AvCharSetStat(4, 0, 0xFFFFFFFF, -0.5f, 0, 0);
    AvCharSetStat(4, 0, AV_CHAR_STAT_HEALTH, NAN, 0, 0);
    AvCharSetStatLimit(4, 2, 0.5f, 0);
    AvCharSetStatLimit(4, AV_CHAR_STAT_HEALTH, INFINITY, 0);
    AvCharResizeStat(4, 5, 10);
    AvCharSetStatRate(4, 2, 1);
    AvCharSetStatRate(4, AV_CHAR_STAT_HEALTH, NAN);
    AvCharChangeEnergy(4, AV_CHAR_STAT_HEALTH, -0.5f);
    AvCharChangeEnergy(4, AV_CHAR_STAT_ENERGY, -INFINITY);
    EXPECT_EQ(log.Count(u"ignored"), 10u);
    EXPECT_EQ(EffectsQueued(t), 0u);
    EXPECT_EQ(std::memcmp(&before, t->m_data, sizeof before), 0);
    AvCharDamage(4, 0, -INFINITY, 0, 0);
    EXPECT_TRUE(log.Has(u"applied as 0"));
    EXPECT_FLOAT_EQ(t->m_data->stat[AV_CHAR_STAT_HEALTH].value, 1);
    AvCharDamage(0, 0, -0.5f, 0, 0);
    EXPECT_TRUE(log.Has(u"damage without an agent"));
    Step(0.01f);
    EXPECT_EQ(AvCharEffectCount(), 0u);
}

// The shake, the floating value and the effect rows' ghosts, applied with
// the view's frame: the shake's message {16, 0.25, agent}, the value's
// number, a row with a file asks for its ghost (on the character toward the
// target, or at the point) and a row without one asks for nothing; a point
// that is not finite is logged and ignored.
TEST_F(AvCharEffectTest, ShakeValueAndEffectRowGhosts) {
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(t && Fighter(3));
    uint32_t withFile = CONST_EFFECTS, withoutFile = CONST_EFFECTS;
    for (uint32_t r = 0; r < CONST_EFFECTS && (withFile == CONST_EFFECTS || withoutFile == CONST_EFFECTS); ++r) {
        const ConstEffectRow* row = ConstEffectGet(r);
        if (row->model && withFile == CONST_EFFECTS && !MissionCliIsTerritory5Or6())
            withFile = r;
        if (!row->model && !row->altModel && withoutFile == CONST_EFFECTS)
            withoutFile = r;
    }
    ASSERT_LT(withFile, CONST_EFFECTS);
    ASSERT_LT(withoutFile, CONST_EFFECTS);
    UiMsgLog msgs({{0x10000073, 3, 0}, {AV_UI_FLOAT_VALUE, 5, 0}});
    AvCharQueueSideline(4, CHAR_EFFECT_SHAKE);
    AvCharQueueSideline(4, CHAR_EFFECT_FLOAT_VALUE, {0, uint32_t(-42)});
    EXPECT_TRUE(msgs.entries.empty()) << "with the view's frame";
    Step(0.01f);
    ASSERT_EQ(msgs.entries.size(), 2u);
    EXPECT_EQ(msgs.entries[0].words, (std::vector<uintptr_t>{AvArgFloat(16), AvArgFloat(0.25f), 4}));
    EXPECT_EQ(intptr_t(msgs.entries[1].words[2]), -42);

    auto ghosts = [] { return AvCharPendingGhostCount() + AvGhostLiveCount(); };
    const Vec3 at = t->m_position;
    struct Row {
        uint32_t                        kind;
        std::initializer_list<uint32_t> words;
        uint32_t                        asked;
    } rows[] = {
        {CHAR_EFFECT_ON_AGENT, {3, withFile}, 1},
        {CHAR_EFFECT_ON_AGENT, {3, withoutFile}, 0},
        {CHAR_EFFECT_AT_POINT, {0, withFile, AvArgFloat(at.x), AvArgFloat(at.y), 0, 300, 7}, 1},
        {CHAR_EFFECT_AT_POINT, {0, withoutFile, AvArgFloat(at.x), AvArgFloat(at.y), 0, 2, 7}, 0},
        {CHAR_EFFECT_AT_POINT, {0, withFile, AvArgFloat(NAN), AvArgFloat(at.y), 0, 2, 7}, 0},
    };
    LogCapture log;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.kind << " " << r.words.begin()[1]);
        // The last row's ghost may end in this frame: none left before it.
        AvGhostClear();
        AvCharGhostsClear();
        AvCharQueueSideline(4, r.kind, r.words);
        Step(0.01f);
        EXPECT_EQ(ghosts(), r.asked);
    }
    EXPECT_EQ(log.Count(u"effect at (nan"), 1u);
    EXPECT_EQ(AvCharEffectCount(), 0u);
}

namespace {

using LinkKeys = std::vector<std::pair<uint32_t, uint32_t>>;  // {key, has a model}

// The attack-result sounds played: {flags, position}, and their result
// parameter when the sound system gave a sound.
struct ResultSounds {
    std::vector<std::pair<uint32_t, Vec3>> plays;
    std::vector<int32_t>                   results;
    HSound                                 last = nullptr;
    AvSoundObserver                        observer{
        [](void* user, const char16_t* file, uint32_t flags, const Vec3& at, float, HSound sound) {
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(AV_SOUND_FILE_RESULT, name);
            auto* r = static_cast<ResultSounds*>(user);
            if (std::u16string(file) != name)
                return;
            r->plays.push_back({flags, at});
            r->last = sound;
        },
        [](void* user, HSound sound, uint32_t key, int32_t value) {
            auto* r = static_cast<ResultSounds*>(user);
            if (sound && sound == r->last && key == AV_SOUND_PARAM_RESULT)
                r->results.push_back(value);
        },
        this};
    ResultSounds() { AvSoundSetObserverForTest(&observer); }
    ~ResultSounds() { AvSoundSetObserverForTest(nullptr); }
};

struct GhostAsked {
    AgentId  owner;
    uint32_t fileId, requestFlags, ghostFlags, modelFlags;
    Vec3     point;
};
std::vector<GhostAsked> s_ghostsAsked;

// The shown-state effects, with the ghost requests caught as they are
// submitted.
class AvCharShownEffectTest : public AvCharEffectTest {
protected:
    void SetUp() override {
        AvCharEffectTest::SetUp();
        s_ghostsAsked.clear();
        AvCharGhostSetTapForTest([](const PendingGhost* g) {
            s_ghostsAsked.push_back({g->owner, g->fileId, g->requestFlags, g->ghostFlags, g->modelFlags, g->point});
        });
    }
    void TearDown() override {
        AvCharGhostSetTapForTest(nullptr);
        AvSetControlledAgent(0);
        AvCharEffectTest::TearDown();
    }
    // A spark asked for on the target (agent 4), half its radius toward the
    // attacker and 0.45 of its height up.
    static void ExpectSparkOn(const GhostAsked& g, const CAvChar* a, const CAvChar* t, uint32_t ghostFlags) {
        EXPECT_EQ(g.owner, 4u);
        EXPECT_EQ(g.requestFlags, CHAR_GHOST_AT_POINT);
        EXPECT_EQ(g.ghostFlags, ghostFlags);
        const double dx = double(a->m_position.x) - t->m_position.x, dy = double(a->m_position.y) - t->m_position.y;
        const double d  = std::hypot(dx, dy), r = t->BodyRadius() / 2.0;
        ASSERT_GT(d, 0);
        EXPECT_NEAR(g.point.x, t->m_position.x + dx / d * r, 1e-3);
        EXPECT_NEAR(g.point.y, t->m_position.y + dy / d * r, 1e-3);
        EXPECT_NEAR(g.point.z, t->m_position.z - 0.45 * t->BodyHeight(), 1e-3);
    }
    static LinkKeys Links(const CAvChar* v, uint32_t type) {
        LinkKeys out;
        for (const CharLinkObject& l : v->m_linkList)
            if (l.type == type && !l.fading)
                out.push_back({l.key, l.model[0] ? 1u : 0u});
        return out;
    }
};


}  // namespace

// Auras: a row on links the row's model (type 1, key = the row) when the
// view comes to it, scaled to a fourteenth of the body's height; off takes
// that row's model away and leaves the others; the same row on twice links
// it once; a row past the aura table is refused with a line.
TEST_F(AvCharShownEffectTest, AurasLinkAndUnlinkTheirRowsModel) {
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(t);
    struct Row {
        uint32_t row, on;
        LinkKeys before, after;
    } rows[] = {
        {3, 1, {}, {{3, 1}}},
        {5, 1, {{3, 1}}, {{3, 1}, {5, 1}}},
        {3, 1, {{3, 1}, {5, 1}}, {{3, 1}, {5, 1}}},
        {3, 0, {{3, 1}, {5, 1}}, {{5, 1}}},
        {7, 0, {{5, 1}}, {{5, 1}}},
        {5, 0, {{5, 1}}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.row << (r.on ? " on" : " off"));
        AvCharSetEffect(4, r.row, r.on);
        EXPECT_EQ(Links(t, CHAR_LINK_AURA), r.before) << "with the view's frame";
        Step(0.01f);
        EXPECT_EQ(Links(t, CHAR_LINK_AURA), r.after);
    }
    AvCharQueueSideline(4, CHAR_EFFECT_AURA, {9, 1});
    Step(0.01f);
    ASSERT_EQ(Links(t, CHAR_LINK_AURA), (LinkKeys{{9, 1}})) << "the sideline's kind 0 is the aura too";
    const float h = t->BodyHeight();
    ASSERT_GT(h, 0);
    EXPECT_NEAR(ModelGetScale(t->m_linkList.back().model[0]), h / 14, 1e-4 * h);

    LogCapture log;
    AvCharSetEffect(4, CONST_AURAS, 1);
    AvCharSetEffect(4, 0xFFFFFFFF, 0);
    EXPECT_EQ(log.Count(u"refused: no such aura"), 2u);
    EXPECT_EQ(EffectsQueued(t), 0u);
}

// An aura turned off while particles of its model live stays linked,
// marked fading, for the longest of their remaining lives (the unlink
// trigger), then goes; one whose model has none live goes at once. Row 3's
// model is the writer's sample figure, which has emitters; the recording
// back end emits nothing, so one particle is put into its cloud.
TEST_F(AvCharShownEffectTest, AnAuraTurnedOffLingersWhileItsParticlesLive) {
    ContentExpFile sparks;
    ContentExpFigure(&sparks, u"");
    ASSERT_FALSE(sparks.geometry.clouds.empty());
    CpsStoreModel(ConstAuraGet(3)->file, sparks);
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(t);
    AvCharSetEffect(4, 3, 1);
    AvCharSetEffect(4, 5, 1);
    Step(0.01f);
    ASSERT_EQ(Links(t, CHAR_LINK_AURA), (LinkKeys{{3, 1}, {5, 1}}));
    HModel sparkling = nullptr;
    for (const CharLinkObject& l : t->m_linkList)
        if (l.type == CHAR_LINK_AURA && l.key == 3)
            sparkling = l.model[0];
    CModel* m = ModelFromHandle(sparkling);
    ASSERT_FALSE(m->m_iClouds.empty());
    CGrCloud* cloud = GrCloudFromHandle(m->m_iClouds[0].cloud);
    ASSERT_TRUE(cloud);
    CloudParticle p{};
    p.lifetime = 5.7f;
    p.age      = 5.0f;
    cloud->m_particleArray.Add(p);
    const auto fading = [&] {
        std::vector<uint32_t> keys;
        for (const CharLinkObject& l : t->m_linkList)
            if (l.type == CHAR_LINK_AURA && l.fading)
                keys.push_back(l.key);
        return keys;
    };
    AvCharSetEffect(4, 3, 0);
    AvCharSetEffect(4, 5, 0);
    Step(0.01f);
    EXPECT_EQ(Links(t, CHAR_LINK_AURA), LinkKeys{}) << "both off";
    EXPECT_EQ(fading(), std::vector<uint32_t>{3}) << "the one without particles unlinked at once";
    const double off = AvTriggerGetClock();
    RunTo(off + 0.65);
    EXPECT_EQ(fading(), std::vector<uint32_t>{3}) << "within the particle's remaining 0.7 s";
    RunTo(off + 0.75);
    EXPECT_EQ(fading(), std::vector<uint32_t>{}) << "unlinked once it has died out";
}

// The interaction state: a new state replaces the one still waiting (only
// the last is shown, {agent, state}); 0 ends it at once, and the one
// waiting never shows.
TEST_F(AvCharShownEffectTest, InteractStateReplacesTheWaitingOne) {
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(t);
    UiMsgLog msgs({{AV_UI_INTERACT_STATE, 2, 0}});
    AvCharSetLink(4, 7);
    AvCharSetLink(4, 9);
    EXPECT_EQ(EffectsQueued(t), 1u);
    EXPECT_EQ(t->m_interactState, 0u);
    Step(0.01f);
    EXPECT_EQ(t->m_interactState, 9u);
    ASSERT_EQ(msgs.entries.size(), 1u);
    EXPECT_EQ(msgs.entries[0].words, (std::vector<uintptr_t>{4, 9}));

    msgs.Clear();
    AvCharSetLink(4, 5);
    AvCharSetLink(4, 0);
    EXPECT_EQ(t->m_interactState, 0u) << "at once";
    EXPECT_EQ(EffectsQueued(t), 0u) << "the waiting 5 is gone";
    Step(0.01f);
    ASSERT_EQ(msgs.entries.size(), 1u);
    EXPECT_EQ(msgs.entries[0].words, (std::vector<uintptr_t>{4, 0}));
    AvCharSetLink(61, 3);  // no view: nothing
    EXPECT_EQ(AvCharEffectCount(), 0u);
}

// Floating numbers: kind 4 is string 1149 in green, kind 5 string 1150 in
// its kind's colour, each with the number as parameter type 1, kind 2 of
// the floating texts, a = 8, b = 0.
TEST_F(AvCharShownEffectTest, NumbersFloatAsTheirStrings) {
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(t);
    struct Row {
        uint32_t                        kind;
        std::initializer_list<uint32_t> words;
        uint32_t                        string, number, colour;
    } rows[] = {
        {CHAR_EFFECT_NUMBER, {12}, 1149, 12, 0xff00ff00},
        {CHAR_EFFECT_NUMBER_COLOURED, {0, 30}, 1150, 30, 0xff0000ff},
        {CHAR_EFFECT_NUMBER_COLOURED, {1, 31}, 1150, 31, 0xffff0000},
        {CHAR_EFFECT_NUMBER_COLOURED, {2, 32}, 1150, 32, 0xfffadc46},
        {CHAR_EFFECT_NUMBER_COLOURED, {3, 33}, 1150, 33, 0xff7d6e96},
        {CHAR_EFFECT_NUMBER_COLOURED, {4, 34}, 1150, 34, 0xffffffff},
        {CHAR_EFFECT_NUMBER_COLOURED, {0xFFFFFFFF, 35}, 1150, 35, 0xffffffff},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.kind << " " << r.number);
        UiMsgLog msgs({{AV_UI_FLOAT_TEXT, 6, 1u << 2}});
        AvCharQueueSideline(4, r.kind, r.words);
        EXPECT_TRUE(msgs.entries.empty()) << "with the view's frame";
        Step(0.01f);
        ASSERT_EQ(msgs.entries.size(), 1u);
        const UiMsgEntry& m = msgs.entries[0];
        EXPECT_EQ(m.words[0], 4u);
        EXPECT_EQ(m.words[1], 2u);
        EXPECT_EQ(m.texts[2], std::u16string(TextEncodeStringParams(r.string, 1, r.number, 0)));
        EXPECT_EQ(m.words[3], r.colour);
        EXPECT_EQ(m.words[4], 8u);
        EXPECT_EQ(m.words[5], 0u);
    }
}

// Levels: the animated one changes the record at once and the view with
// its frame: the level shown, the level-up ghost (file 9190, on the body:
// ghost flags 1, or 5 for the controlled agent) and {agent, level}; the
// quiet one shows the level at once with its message and no ghost; without
// a view both tell the interface; a level past the record's byte is
// refused with a line.
TEST_F(AvCharShownEffectTest, LevelsWithAndWithoutTheLevelUpGhost) {
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(t);
    struct Row {
        const char* what;
        AgentId     agent, controlled;
        bool        animated;
        uint32_t    level;
        bool        shownAtOnce, message, ghost;
        uint32_t    ghostFlags;
    } rows[] = {
        {"animated", 4, 0, true, 12, false, true, true, 1},
        {"animated, controlled", 4, 4, true, 13, false, true, true, 5},
        {"quiet", 4, 0, false, 14, true, true, false, 0},
        {"animated, no view", 61, 0, true, 15, false, true, false, 0},
        {"quiet, no view", 61, 0, false, 16, false, true, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        AvSetControlledAgent(r.controlled);
        s_ghostsAsked.clear();
        UiMsgLog      msgs({{AV_UI_LEVEL, 2, 0}});
        const uint8_t shown = t->m_dataVisible.level;
        if (r.animated)
            AvCharSetLevelAnimated(r.agent, r.level);
        else
            AvCharSetLevel(r.agent, r.level);
        EXPECT_EQ(AvCharDataGet(r.agent)->level, r.level) << "the record at once";
        if (r.agent == 4) {
            EXPECT_EQ(t->m_dataVisible.level, r.shownAtOnce ? r.level : shown);
        }
        Step(0.01f);
        if (r.agent == 4) {
            EXPECT_EQ(t->m_dataVisible.level, r.level);
        }
        ASSERT_EQ(msgs.entries.size(), size_t(r.message));
        EXPECT_EQ(msgs.entries[0].words, (std::vector<uintptr_t>{r.agent, r.level}));
        ASSERT_EQ(s_ghostsAsked.size(), size_t(r.ghost));
        if (r.ghost) {
            EXPECT_EQ(s_ghostsAsked[0].owner, 4u);
            EXPECT_EQ(s_ghostsAsked[0].fileId, CHAR_GHOST_FILE_LEVEL);
            EXPECT_EQ(s_ghostsAsked[0].requestFlags, 0u);
            EXPECT_EQ(s_ghostsAsked[0].ghostFlags, r.ghostFlags);
        }
    }
    LogCapture log;
    AvCharSetLevelAnimated(4, 256);
    AvCharSetLevel(4, 1000);
    AvCharQueueSideline(4, CHAR_EFFECT_LEVEL, {0x100});
    EXPECT_EQ(log.Count(u"ignored"), 3u);
    EXPECT_EQ(EffectsQueued(t), 0u);
    EXPECT_EQ(AvCharDataGet(4)->level, 14u);
}

// The attack result over the defender: the defender enters combat stance;
// only when the controlled agent is the attacker does it see the result's
// string (471, 473, 475, 476, 478, others 480) as a floating icon in
// yellow, {defender, text, 0xffffff00, 9, 2}.
TEST_F(AvCharShownEffectTest, AttackResultsShowToTheAttacker) {
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(t && Fighter(3));
    struct Row {
        AgentId  attacker, controlled;
        uint32_t result, string;
    } rows[] = {
        {3, 3, 0, 471}, {3, 3, 1, 473}, {3, 3, 2, 475}, {3, 3, 3, 476},
        {3, 3, 4, 478}, {3, 3, 5, 480}, {3, 3, 0xFFFFFFFF, 480},
        {3, 0, 1, 0},   {3, 4, 1, 0},   {0, 0, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.attacker << " " << r.controlled << " " << r.result);
        t->LeaveCombatStance(false);
        AvSetControlledAgent(r.controlled);
        UiMsgLog     msgs({{AV_UI_FLOAT_ICON, 5, 1u << 1}});
        ResultSounds sounds;
        AvCharQueueSideline(4, CHAR_EFFECT_ATTACK_RESULT, {r.attacker, r.result});
        EXPECT_FALSE(t->m_charFlags & CHAR_VIEW_COMBAT_STANCE);
        Step(0.01f);
        EXPECT_TRUE(t->m_charFlags & CHAR_VIEW_COMBAT_STANCE);
        EXPECT_TRUE(sounds.plays.empty()) << "no attacker's action, no result sound";
        ASSERT_EQ(msgs.entries.size(), size_t(r.string != 0));
        if (!r.string)
            continue;
        const UiMsgEntry& m = msgs.entries[0];
        EXPECT_EQ(m.words[0], 4u);
        EXPECT_EQ(m.texts[1], std::u16string(TextEncodeString(r.string)));
        EXPECT_EQ(m.words[2], 0xffffff00u);
        EXPECT_EQ(m.words[3], 9u);
        EXPECT_EQ(m.words[4], 2u);
    }
}

// A result reported after the attack's hit waits for the hit's action to
// end (1.0 s into the 2 s swing), then shows, with the result's sound at
// the defender (marked: the attacker is the controlled agent). A blocked
// blow (result 0) shows the block spark (file 284021) at the point half the
// defender's radius toward the attacker, 0.45 of its height up.
TEST_F(AvCharShownEffectTest, AnAttackResultWaitsForItsHit) {
    CAvChar* a = Fighter(3);
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(a && t);
    AvSetControlledAgent(3);
    UiMsgLog     msgs({{AV_UI_FLOAT_ICON, 5, 1u << 1}});
    ResultSounds sounds;
    AvCharQueueAction(3, CHAR_ACTION_ATTACK, {4, 0});
    AvCharQueueAction(3, CHAR_ACTION_HIT);
    AvCharQueueSideline(4, CHAR_EFFECT_ATTACK_RESULT, {3, 2});
    ASSERT_EQ(EffectsQueued(t), 1u);
    EXPECT_NE(t->m_effectQueue.Head()->action, nullptr) << "bound to the hit";
    const double t0 = AvTriggerGetClock();
    struct Row {
        double at;
        size_t icons;
    } rows[] = {{0.02, 0}, {0.965, 0}, {1.005, 0}, {1.015, 1}};
    for (const Row& r : rows) {
        RunTo(t0 + r.at);
        SCOPED_TRACE(r.at);
        EXPECT_EQ(msgs.entries.size(), r.icons);
        EXPECT_EQ(sounds.plays.size(), r.icons);
    }
    ASSERT_EQ(msgs.entries.size(), 1u);
    EXPECT_EQ(msgs.entries[0].texts[1], std::u16string(TextEncodeString(475)));
    ASSERT_EQ(sounds.plays.size(), 1u);
    EXPECT_TRUE(sounds.plays[0].first & AV_SOUND_FLAG_CONTROLLED);
    EXPECT_FLOAT_EQ(sounds.plays[0].second.x, t->m_position.x);
    EXPECT_FLOAT_EQ(sounds.plays[0].second.y, t->m_position.y);
    if (sounds.last) {
        EXPECT_EQ(sounds.results, (std::vector<int32_t>{2}));
    }
    for (const GhostAsked& g : s_ghostsAsked)
        EXPECT_NE(g.fileId, 284021u) << "no spark for a result other than a block";

    s_ghostsAsked.clear();
    AvCharQueueAction(3, CHAR_ACTION_ATTACK, {4, 0});
    AvCharQueueAction(3, CHAR_ACTION_HIT);
    AvCharQueueSideline(4, CHAR_EFFECT_ATTACK_RESULT, {3, 0});
    RunTo(AvTriggerGetClock() + 1.1);
    std::vector<GhostAsked> sparks;
    for (const GhostAsked& g : s_ghostsAsked)
        if (g.fileId == 284021)
            sparks.push_back(g);
    ASSERT_EQ(sparks.size(), 1u);
    ExpectSparkOn(sparks[0], a, t, 4);
}

// A blow's hit moment shows its spark on the target, half the target's
// radius toward the attacker and 0.45 of its height up: file 9172 for an
// ordinary blow, 80843 for a critical one, marked (ghost flags 4) when the
// controlled agent strikes or is struck; a killing blow sparks too, without
// the flinch. A blow the attack's result blocks adds the block spark
// beside it (file 284021, not shown here).
TEST_F(AvCharShownEffectTest, ABlowSparksOnItsTargetByItsKind) {
    CAvChar* a = Fighter(3);
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(a && t);
    const struct {
        const char* what;
        uint32_t    flags;
        AgentId     controlled;
        bool        killing;
        uint32_t    file, ghostFlags, flinches;
    } blows[] = {{"ordinary", 0, 0, false, 9172, 0, 1},
                 {"critical", CHAR_DAMAGE_CRITICAL, 0, false, 80843, 0, 1},
                 {"ordinary, the attacker controlled", 0, 3, false, 9172, 4, 1},
                 {"critical, the target controlled", CHAR_DAMAGE_CRITICAL, 4, false, 80843, 4, 1},
                 {"killing", 0, 0, true, 9172, 0, 0}};
    for (const auto& b : blows) {
        SCOPED_TRACE(b.what);
        AvSetControlledAgent(b.controlled);
        s_ghostsAsked.clear();
        const uint32_t flinches = t->m_flinches;
        AvCharQueueAction(3, CHAR_ACTION_ATTACK, {4, 0});
        AvCharQueueAction(3, CHAR_ACTION_HIT);
        Damage(4, 3, -0.01f, 0, b.flags);
        if (b.killing)
            AvCharUpdateStatusFlags(4, CHAR_STATUS_DEAD);
        RunTo(AvTriggerGetClock() + 0.97);
        std::vector<GhostAsked> sparks;
        for (const GhostAsked& g : s_ghostsAsked)
            if (g.fileId == 9172 || g.fileId == 80843 || g.fileId == 284021)
                sparks.push_back(g);
        ASSERT_EQ(sparks.size(), 1u) << "one spark at the hit moment";
        EXPECT_EQ(sparks[0].fileId, b.file);
        ExpectSparkOn(sparks[0], a, t, b.ghostFlags);
        EXPECT_EQ(t->m_flinches - flinches, b.flinches);
        RunTo(AvTriggerGetClock() + 1.2);
        if (b.killing)
            AvCharSetStatusFlags(4, 0);
        RunTo(AvTriggerGetClock() + 3);
    }
}

// A relation change shows with the view's frame and renews the selection
// of the agent (its messages go out again); codes outside 1..6 from the
// server are refused with a line and keep the old one.
TEST_F(AvCharShownEffectTest, AllegianceChangesWithItsEffect) {
    CAvChar* t = Character(4, kCvMonsterClass, {m_centre.x + 240, m_centre.y});
    ASSERT_TRUE(t);
    const uint8_t before = t->m_allegiance;
    const uint8_t other  = before == 3 ? 4 : 3;
    AvSelectSetState(4, 0);
    UiMsgLog msgs({{AV_UI_SELECTION, 6, 0}});
    AvCharSetAllegiance(4, other);
    EXPECT_EQ(t->m_allegiance, before) << "with the view's frame";
    EXPECT_TRUE(msgs.entries.empty());
    Step(0.01f);
    EXPECT_EQ(t->m_allegiance, other);
    bool cleared = false, again = false;
    for (const UiMsgEntry& m : msgs.entries) {
        cleared = cleared || (m.words[4] == 0 && m.words[5]);
        again   = again || (cleared && m.words[4] == 4 && m.words[5]);
    }
    EXPECT_TRUE(cleared && again) << "the manual target renewed";

    LogCapture log;
    for (uint32_t code : {0u, 7u, 0xFFFFFFFFu})
        AvCharSetAllegiance(4, code);
    EXPECT_EQ(log.Count(u"refused: no such relation"), 3u);
    Step(0.01f);
    EXPECT_EQ(t->m_allegiance, other);
    AvSelectSetState(0, 0);
}

// A player's view whose player the character client holds no record of yet
// (its id comes with the agent) is selected and changes its relation: its
// name colour goes without the player's group.
TEST_F(AvCharShownEffectTest, APlayerNotYetKnownIsSelectedAndChangesRelation) {
    CAvChar* t = Target(4, 100);
    ASSERT_TRUE(t);
    ASSERT_GE(t->m_playerId, CharCliPlayerGetCount());
    AvSelectSetState(4, 0);
    AvCharSetAllegiance(4, 3);
    Step(0.01f);
    EXPECT_EQ(t->m_allegiance, 3u);
    AvSelectSetState(0, 0);
}
