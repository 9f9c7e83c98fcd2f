// The character action queue on views of the content set: timelines on the
// view clock of swings and the hits that wait for them, the pump's pace
// (one pass while fresh, catch-up when 2 s behind, congestion at 6 s, the
// manager's flush of a stale queue), deferred calls, the codes a view never
// plays, the cut-off of a flood of actions and the file a projectile flies.
#include "AvCharViewRig.h"

#include <algorithm>
#include <bit>
#include <ostream>
#include <string_view>
#include <vector>

#include "Client/AgentView/AvCharAction.h"
#include "Client/AgentView/AvCharEventStandIn.h"
#include "Client/AgentView/AvProj.h"
#include "Client/AgentView/AvSteps.h"
#include "Client/AgentView/AvTrigger.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Const/ConstEffect.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Net/Cli/GcApiInt.h"
#include "content/ContentModelExpanded.h"
#include "support/UiMsgLog.h"

namespace {

using IAgentView::ActionChar;
using IAgentView::CTrigger;

uint32_t QueueCount(const TList<ActionChar>& q) {
    uint32_t n = 0;
    for (ActionChar* a = q.Head(); a; a = q.Next(a))
        ++n;
    return n;
}

// The view's pending triggers of a type.
uint32_t Pending(const CAvChar* v, uint32_t type) {
    uint32_t n = 0;
    for (CTrigger* t = v->m_triggerList.Head(); t; t = v->m_triggerList.Next(t))
        n += t->m_type == type && !t->m_fired;
    return n;
}

// A trigger of a view's list as a test compares it.
struct SeenTrigger {
    uint32_t type, value;
    void*    object;
    float    due;
    bool     operator==(const SeenTrigger&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SeenTrigger& t) {
    return out << "{type " << t.type << ", value " << t.value << ", object " << t.object << ", due " << t.due << "}";
}

using AvCharActionTest = AvCharFightRig;

int g_deferredRuns;

}  // namespace

// A 2 s swing of the unarmed set: the set's attack has its hit event 0.5 s
// in, so the weapon is held raised (kind 35) for 0.5 s, then the attack
// plays; the swing's moments are 0.9 s (sound), 0.95 s (hit) and 1.0 s
// (end). The hit queued
// behind the attack waits on the hit trigger, then on the end trigger, and
// holds the queue (a cast time queued behind it) until the end.
TEST_F(AvCharActionTest, AttackThenHitWaitsForTheSwingsMoments) {
    CAvChar* v = Fighter(3);
    ASSERT_TRUE(v);
    AvCharQueueAction(3, CHAR_ACTION_ATTACK, {0, 0});
    AvCharQueueAction(3, CHAR_ACTION_HIT);
    AvCharQueueAction(3, CHAR_ACTION_CAST_TIME, {AvArgFloat(0.5f)});
    EXPECT_EQ(QueueCount(v->m_actionQueue), 3u) << "nothing plays before the view's update";
    const double t0 = AvTriggerGetClock();
    Step(0.01f);  // the swing starts at t0 + 0.01
    struct Row {
        double   at;
        uint32_t kind;
        uint32_t hitPending, endPending;
        bool     blocked;
        uint32_t queued, sidelined;
    } rows[] = {
        {0.02, 35, 1, 1, true, 1, 1},   // raised; the hit waits on the hit trigger
        {0.505, 35, 1, 1, true, 1, 1},
        {0.52, 41, 1, 1, true, 1, 1},   // the hold's end (at 0.51) released the attack
        {0.90, 41, 1, 1, true, 1, 1},
        {0.97, 41, 0, 1, true, 1, 1},   // the hit moment passed it to the end trigger
        {1.005, 41, 0, 1, true, 1, 1},
        {1.02, 41, 0, 0, false, 0, 0},  // the end freed it; the cast time played
    };
    for (const Row& r : rows) {
        RunTo(t0 + r.at);
        SCOPED_TRACE(r.at);
        EXPECT_EQ(v->m_anim.animKind, r.kind);
        EXPECT_EQ(Pending(v, CHAR_TRIGGER_HIT), r.hitPending);
        EXPECT_EQ(Pending(v, CHAR_TRIGGER_ACTION_END), r.endPending);
        EXPECT_EQ(v->Blocked(), r.blocked);
        EXPECT_EQ(QueueCount(v->m_actionQueue), r.queued);
        EXPECT_EQ(QueueCount(v->m_actionSidelineQueue), r.sidelined);
    }
    EXPECT_FLOAT_EQ(AvCharCastTimeOverride(), 0.5f);
    EXPECT_EQ(AvCharActionCount(), 0u);
    EXPECT_TRUE(v->m_charFlags & CHAR_VIEW_COMBAT_STANCE);
}

// A hit with no swing pending makes its own hit trigger (delay 0): it
// passes to an end trigger and is freed on the next update.
TEST_F(AvCharActionTest, AHitWithoutASwingFiresOnTheNextUpdate) {
    CAvChar* v = Fighter(3);
    ASSERT_TRUE(v);
    AvCharQueueAction(3, CHAR_ACTION_HIT);
    AvCharQueueAction(3, CHAR_ACTION_CAST_TIME, {AvArgFloat(0.25f)});
    Step(0.05f);
    EXPECT_TRUE(v->Blocked());
    EXPECT_EQ(Pending(v, CHAR_TRIGGER_HIT), 1u);
    EXPECT_EQ(QueueCount(v->m_actionSidelineQueue), 1u);
    EXPECT_EQ(QueueCount(v->m_actionQueue), 1u);
    Step(0.05f);
    EXPECT_FALSE(v->Blocked());
    EXPECT_EQ(QueueCount(v->m_actionSidelineQueue), 0u);
    EXPECT_EQ(QueueCount(v->m_actionQueue), 0u);
    EXPECT_FLOAT_EQ(AvCharCastTimeOverride(), 0.25f);
}

// A head 2.5 s old: every pending trigger fires at once and the queue
// advances action by action within one frame.
TEST_F(AvCharActionTest, AHeadTwoAndAHalfSecondsOldCatchesUpInOneFrame) {
    CAvChar* v = Fighter(3);
    ASSERT_TRUE(v);
    AvCharQueueAction(3, CHAR_ACTION_ATTACK, {0, 0});
    AvCharQueueAction(3, CHAR_ACTION_HIT);
    AvCharQueueAction(3, CHAR_ACTION_CAST_TIME, {AvArgFloat(0.75f)});
    AvTriggerUpdate(2.45f);  // time passes without the views' updates (an off-screen stall)
    Step(0.05f);
    EXPECT_EQ(QueueCount(v->m_actionQueue), 0u);
    EXPECT_EQ(QueueCount(v->m_actionSidelineQueue), 0u);
    EXPECT_FALSE(v->Blocked());
    EXPECT_EQ(v->m_anim.animKind, 41u) << "the held attack was released";
    EXPECT_FLOAT_EQ(AvCharCastTimeOverride(), 0.75f);
    EXPECT_EQ(AvCharActionCount(), 0u);
    // The same queue 1.9 s old plays one pass: the hit waits.
    AvCharQueueAction(3, CHAR_ACTION_ATTACK, {0, 0});
    AvCharQueueAction(3, CHAR_ACTION_HIT);
    AvTriggerUpdate(1.85f);
    Step(0.05f);
    EXPECT_EQ(QueueCount(v->m_actionSidelineQueue), 1u);
    EXPECT_TRUE(v->Blocked());
}

// Deferred calls: at once with no action anywhere; otherwise after every
// action queued before them is freed, whatever was queued after.
TEST_F(AvCharActionTest, RunAfterActionsWaitsForTheActionsBeforeIt) {
    CAvChar* v = Fighter(3);
    CAvChar* w = Fighter(4, 3);
    ASSERT_TRUE(v && w);
    g_deferredRuns = 0;
    AvCharRunAfterActions([] { ++g_deferredRuns; });
    EXPECT_EQ(g_deferredRuns, 1) << "the empty list runs it at once";
    AvCharQueueAction(3, CHAR_ACTION_ATTACK, {4, 0});
    AvCharQueueAction(3, CHAR_ACTION_HIT);
    AvCharRunAfterActions([] { ++g_deferredRuns; });
    AvCharQueueAction(4, CHAR_ACTION_ATTACK, {3, 0});
    AvCharQueueAction(4, CHAR_ACTION_HIT);
    EXPECT_EQ(AvCharActionCount(), 5u);
    const double t0 = AvTriggerGetClock();
    Step(0.01f);
    EXPECT_EQ(g_deferredRuns, 1);
    RunTo(t0 + 1.005);
    EXPECT_EQ(g_deferredRuns, 1) << "the first hit waits for its end at 1.01";
    RunTo(t0 + 1.02);
    EXPECT_EQ(g_deferredRuns, 2);
    EXPECT_EQ(QueueCount(w->m_actionSidelineQueue), 1u) << "the later attacker's hit still waits, till 1.51";
}

// Codes no view plays are dropped at the entry with a line; a flood of
// non-blocking actions is cut at 500 a frame and drains on the next.
TEST_F(AvCharActionTest, UnknownCodesAreDroppedAndAFloodIsCutPerFrame) {
    CAvChar* v = Fighter(3);
    ASSERT_TRUE(v);
    LogCapture log;
    for (uint32_t code : {4u, 10u, 14u, 16u, 26u, 28u, 0xFFFFFFFFu})
        AvCharQueueAction(3, code);
    EXPECT_EQ(AvCharActionCount(), 0u);
    EXPECT_EQ(log.Count(u"no such action"), 7u);
    for (uint32_t i = 0; i < 600; ++i)
        AvCharQueueAction(3, CHAR_ACTION_CAST_TIME, {AvArgFloat(float(i))});
    Step(0.01f);
    EXPECT_EQ(QueueCount(v->m_actionQueue), 100u);
    EXPECT_FLOAT_EQ(AvCharCastTimeOverride(), 499.0f);
    EXPECT_TRUE(log.Has(u"handled 500 actions in one frame"));
    Step(0.01f);
    EXPECT_EQ(QueueCount(v->m_actionQueue), 0u);
    EXPECT_FLOAT_EQ(AvCharCastTimeOverride(), 599.0f);
}

// A hit waiting on a 100 s swing holds the queue: at 6 s the congestion
// rule unblocks it with a line, and the head being that old, the view
// catches up (the swing's moments fire early). A second such queue, past 30 s
// on the clock, is stale when its oldest action is over 5 s old: the
// manager flushes it, before its own congestion at 6 s.
TEST_F(AvCharActionTest, CongestionAtSixSecondsAndAStaleQueueFlushed) {
    CAvChar* v = Fighter(3, 100);
    ASSERT_TRUE(v);
    LogCapture log;
    RunTo(20, 0.25);
    auto queue = [](float castTime) {
        AvCharQueueAction(3, CHAR_ACTION_ATTACK, {0, 0});
        AvCharQueueAction(3, CHAR_ACTION_HIT);
        AvCharQueueAction(3, CHAR_ACTION_CAST_TIME, {AvArgFloat(castTime)});
    };
    queue(1.5f);
    RunTo(25.95);
    EXPECT_EQ(QueueCount(v->m_actionQueue), 1u) << "blocked behind the hit";
    EXPECT_EQ(QueueCount(v->m_actionSidelineQueue), 1u);
    EXPECT_FALSE(log.Has(u"ActionChar queue congestion"));
    RunTo(26.05);
    EXPECT_EQ(log.Count(u"ActionChar queue congestion"), 1u);
    EXPECT_EQ(QueueCount(v->m_actionQueue), 0u);
    EXPECT_EQ(QueueCount(v->m_actionSidelineQueue), 0u) << "caught up";
    EXPECT_FLOAT_EQ(AvCharCastTimeOverride(), 1.5f);
    queue(2.5f);
    RunTo(31.0);
    EXPECT_EQ(QueueCount(v->m_actionQueue), 1u);
    EXPECT_FALSE(AvCharActionsStale()) << "4.95 s old";
    EXPECT_FALSE(log.Has(u"Sequence queue congestion"));
    RunTo(31.1);
    EXPECT_TRUE(log.Has(u"Sequence queue congestion"));
    EXPECT_EQ(log.Count(u"ActionChar queue congestion"), 1u);
    EXPECT_EQ(AvCharActionCount(), 0u);
    EXPECT_EQ(QueueCount(v->m_actionSidelineQueue), 0u);
    EXPECT_FLOAT_EQ(AvCharCastTimeOverride(), 2.5f);
    EXPECT_EQ(Pending(v, CHAR_TRIGGER_HIT) + Pending(v, CHAR_TRIGGER_ACTION_END), 0u);
}

// Attack timing from the server: zero or broken values are not stored; an
// attack before any timing swings at its sequence's own length.
TEST_F(AvCharActionTest, AttackTimingOfZeroIsNotStored) {
    CAvChar* v = Character(3, kCvPlayerClass, m_centre, 3);
    ASSERT_TRUE(v);
    LogCapture log;
    AvCharSetAttackSpeed(3, 0, 1);
    AvCharSetAttackSpeed(3, 1.5f, NAN);
    EXPECT_EQ(v->m_attackInterval, 0);
    EXPECT_EQ(log.Count(u"not stored"), 2u);
    AvCharQueueAction(3, CHAR_ACTION_ATTACK, {0, 0});
    const double t0 = AvTriggerGetClock();
    Step(0.01f);
    EXPECT_TRUE(log.Has(u"attacks before its attack timing"));
    // The swing lasts the set's attack sequence as the model reads it: it
    // ends at half of that, after the frame that started it.
    uint32_t seqId    = 0;
    int32_t  seqIndex = 0;
    ASSERT_TRUE(LookupAnim(v->AnimData(), v->m_equip.animSet, CHAR_KIND_ATTACK, &seqId, &seqIndex));
    const double    x   = AvModelGetSequenceDuration(v->m_model, seqIndex);
    const CTrigger* end = v->FindTrigger(CHAR_TRIGGER_ACTION_END);
    ASSERT_TRUE(end);
    EXPECT_NEAR(end->Due(), t0 + 0.01 + x / 2, 1e-5);
    EXPECT_NEAR(v->FindTrigger(CHAR_TRIGGER_HIT)->Due(), t0 + 0.01 + x / 2 - 0.05, 1e-5);
    AvCharSetAttackSpeed(3, 1.5f, 2);
    EXPECT_EQ(v->m_attackInterval, 1.5f);
    EXPECT_EQ(v->m_attackModifier, 2);
}

// A swing at an interval far shorter than its sequence can be scaled to
// plays at its own speed, and the line says whose it was: the name the
// character client holds for that agent, not another's.
TEST_F(AvCharActionTest, ASwingPastTheScaleLimitIsLoggedWithItsCharactersName) {
    const auto name = [](AgentId id, std::u16string_view text) {
        TArray<char16_t>& n = CharCliAgentInfoGrow(id)->name;
        n.SetCount(0);
        for (char16_t c : text)
            n.Add(c);
        n.Add(0);
    };
    name(3, u"Orla Venn");
    name(4, u"Tamsin Roe");
    CAvChar* v = Fighter(3, 0.001f);
    ASSERT_TRUE(v && Fighter(4));
    LogCapture log;
    AvCharQueueAction(3, CHAR_ACTION_ATTACK, {0, 0});
    Step(0.01f);
    EXPECT_EQ(v->m_anim.animKind, CHAR_KIND_ATTACK);
    EXPECT_EQ(v->m_anim.animRate, 1) << "played at its own speed";
    EXPECT_EQ(log.Count(u"Animation scale limit exceeded: Orla Venn"), 1u) << testing::PrintToString(log.lines);
    EXPECT_EQ(log.Count(u"Tamsin Roe"), 0u);
}

// The swing's times, by the worked cases: a 2 s unarmed swing sounds at
// 0.9, hits at 0.95 and ends at 1.0; a hit event at 0.98 plays the sequence
// at 1.0 / 0.98; one at 0.5 holds the weapon raised for 0.5 s; an armed 2 s
// swing ends at 0.8 and, without an impact event, impacts at 0.8 + 0.6 before
// the hold or the scaling.
TEST(AvCharSwingPlan, TheWorkedCases) {
    const float inf = INFINITY;
    struct Row {
        const char* what;
        float       x;
        bool        armed;
        float       h, p, i;
        float       t, v, hold, scale, outP, outI;
    } rows[] = {
        {"unarmed 2 s, hit event 0.98", 2, false, 0.98f, inf, inf, 0.9f, 1.0f, 0, 1 / 0.98f, inf, inf},
        {"unarmed 2 s, hit event 0.5", 2, false, 0.5f, inf, inf, 0.9f, 1.0f, 0.5f, 1, inf, inf},
        {"unarmed 2 s, no hit event", 2, false, inf, inf, inf, 0.9f, 1.0f, 0.999f, 1, inf, inf},
        {"unarmed 2 s, hit event 0.95: within 0.05", 2, false, 0.95f, inf, inf, 0.9f, 1.0f, 0, 1 / 0.95f, inf, inf},
        {"armed 2 s, hit event 0.98", 2, true, 0.98f, inf, inf, 0.7f, 0.8f, 0, 0.8f / 0.98f, inf,
         1.4f * 0.8f / 0.98f},
        {"armed 2 s, hit event 0.5, bow release 0.3", 2, true, 0.5f, 0.3f, inf, 0.7f, 0.8f, 0.3f, 1, 0.6f, 1.7f},
        {"armed 2 s, impact event 0.9", 2, true, 0.98f, inf, 0.9f, 0.7f, 0.8f, 0, 0.8f / 0.98f, inf,
         0.9f * 0.8f / 0.98f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const CharSwingPlan p = CharPlanSwing(r.x, r.armed, r.h, r.p, r.i);
        EXPECT_NEAR(p.t, r.t, 1e-6);
        EXPECT_NEAR(p.t + 0.05f, r.t + 0.05f, 1e-6) << "the hit moment";
        EXPECT_NEAR(p.v, r.v, 1e-6);
        EXPECT_NEAR(p.hold, r.hold, 1e-6);
        EXPECT_NEAR(p.scale, r.scale, 1e-6);
        if (std::isinf(r.outP))
            EXPECT_TRUE(std::isinf(p.p));
        else
            EXPECT_NEAR(p.p, r.outP, 1e-6);
        if (std::isinf(r.outI))
            EXPECT_TRUE(std::isinf(p.i));
        else
            EXPECT_NEAR(p.i, r.outI, 1e-5);
    }
}

// Casts: 3 s with the release event at 0.5 loops 2.5 s, then releases; one
// whose loop would last 0.1 s or less releases at once, scaled; the release
// kind by the cast's length and its target.
TEST(AvCharCastPlan, LoopThenReleaseAndTheKinds) {
    CharCastPlan p = CharPlanCast(3, 0.5f);
    EXPECT_TRUE(p.loop);
    EXPECT_FLOAT_EQ(p.g, 2.5f);
    p = CharPlanCast(0.54f, 0.45f);
    EXPECT_FALSE(p.loop) << "g = 0.09";
    EXPECT_FLOAT_EQ(p.scale, 0.54f / 0.45f);
    EXPECT_TRUE(CharPlanCast(0.56f, 0.45f).loop);
    p = CharPlanCast(2, INFINITY);
    EXPECT_TRUE(p.loop);
    EXPECT_FLOAT_EQ(p.g, 2) << "no event counts 0";
    const struct {
        float    T;
        bool     other;
        uint32_t kind;
    } kinds[] = {{0.5f, false, 52}, {0.667f, true, 52}, {0.7f, false, 50}, {1.5f, true, 51},
                 {1.6f, false, 48}, {3, true, 49}};
    for (const auto& k : kinds)
        EXPECT_EQ(CharCastKind(k.T, k.other), k.kind) << k.T << " " << k.other;
}

namespace {

// A skill of the table with a long cast, no release kind of its own.
SkillId LongCastSkill() {
    for (SkillId s = 1; s < CONST_SKILLS; ++s) {
        const SkillData* r = ConstSkillGet(s);
        if (r->activation >= 1.6f && r->activation <= 5 && !(r->flags & 0x100) && r->type != 14)
            return s;
    }
    return CONST_SKILL_NONE;
}

}  // namespace

// A cast time (action 24) then a cast: 0.05 s, no animation, its end at
// 0.05 s, timing {0.05, 0.05}; a second cast takes the skill's own time:
// the long cast's loop (kind 36, no target) until its release (kind 48),
// which the set's release sequence puts at its event before the cast's end.
TEST_F(AvCharActionTest, CastTimeThenTwoCasts) {
    CAvChar* v = Fighter(3);
    ASSERT_TRUE(v);
    const SkillId skill = LongCastSkill();
    ASSERT_NE(skill, CONST_SKILL_NONE);
    const float T = ConstSkillGet(skill)->activation;
    UiMsgLog    msgs({{AV_UI_SKILL_TIMING, 4, 0}});
    const uint32_t kindBefore = v->m_anim.animKind;
    AvCharQueueAction(3, CHAR_ACTION_CAST_TIME, {AvArgFloat(0.05f)});
    AvCharQueueAction(3, CHAR_ACTION_CAST, {0, skill});
    const double t0 = AvTriggerGetClock();
    Step(0.01f);
    ASSERT_EQ(msgs.entries.size(), 1u);
    EXPECT_EQ(msgs.entries[0].words[0], 3u);
    EXPECT_EQ(msgs.entries[0].words[1], skill);
    EXPECT_EQ(std::bit_cast<float>(uint32_t(msgs.entries[0].words[2])), 0.05f);
    EXPECT_EQ(std::bit_cast<float>(uint32_t(msgs.entries[0].words[3])), 0.05f);
    EXPECT_EQ(v->m_anim.animKind, kindBefore) << "no animation";
    const CTrigger* end = v->FindTrigger(CHAR_TRIGGER_ACTION_END);
    ASSERT_TRUE(end);
    EXPECT_NEAR(end->Due(), t0 + 0.06, 1e-5);
    EXPECT_TRUE(std::isinf(AvCharCastTimeOverride())) << "taken";

    AvCharQueueAction(3, CHAR_ACTION_CAST, {0, skill});
    RunTo(t0 + 0.1);
    ASSERT_EQ(msgs.entries.size(), 2u);
    EXPECT_EQ(std::bit_cast<float>(uint32_t(msgs.entries[1].words[2])), T);
    EXPECT_EQ(std::bit_cast<float>(uint32_t(msgs.entries[1].words[3])), T);
    EXPECT_EQ(v->m_anim.animKind, 36u);
    EXPECT_EQ(Pending(v, CHAR_TRIGGER_CAST_RELEASE), 1u);
    EXPECT_TRUE(v->m_anim.animFlags & CHAR_ANIM_CAST_PENDING);
    // The frame whose clock passes the release plays it.
    const double release = v->FindTrigger(CHAR_TRIGGER_CAST_RELEASE)->Due();
    const double event   = double(CONTENT_CHAR_CAST_RELEASE_TICKS) * 1e-5;
    EXPECT_NEAR(release, t0 + 0.02 + T - event, 1e-4) << "queued at 0.01, played with the next frame";
    const CTrigger* castEnd = v->FindTrigger(CHAR_TRIGGER_ACTION_END);
    ASSERT_TRUE(castEnd);
    EXPECT_NEAR(castEnd->Due(), release + event, 1e-5) << "the release's event at the cast's end";
    while (Pending(v, CHAR_TRIGGER_CAST_RELEASE))
        Step(0.01f);
    EXPECT_EQ(v->m_anim.animKind, 48u);
    EXPECT_FALSE(v->m_anim.animFlags & CHAR_ANIM_CAST_PENDING);
}

// Skill ids from the server beyond the table are refused at the entry.
// A word after an attack skill's checked skill does not take its place
// (it reached the skill table past its end).
TEST_F(AvCharActionTest, SkillsBeyondTheTableAreRefused) {
    CAvChar* v = Fighter(3);
    ASSERT_TRUE(v);
    LogCapture log;
    AvCharQueueAction(3, CHAR_ACTION_CAST, {0, CONST_SKILLS});
    AvCharQueueAction(3, CHAR_ACTION_ATTACK_SKILL, {0, 0xFFFFFFFF});
    EXPECT_EQ(AvCharActionCount(), 0u);
    EXPECT_EQ(log.Count(u"no such skill"), 2u);
    AvCharQueueAction(3, CHAR_ACTION_CAST, {0, CONST_SKILLS - 1});
    EXPECT_EQ(AvCharActionCount(), 1u);
    AvCharQueueAction(3, CHAR_ACTION_ATTACK_SKILL, {0, 1, 0xFFFFFFFF});
    ASSERT_EQ(AvCharActionCount(), 2u);
    EXPECT_EQ(v->m_actionQueue.Tail()->param[2], 1u);
    RunTo(AvTriggerGetClock() + 4);
    EXPECT_EQ(AvCharActionCount(), 0u);
}

// Each code that needs no moment plays alone and leaves the queue: the
// emotes (shown by their own module later) start no skill, a pick-up plays
// kind 33 and waits for its moment, a flinch plays kind 40, an interrupt
// says the skill was cancelled.
TEST_F(AvCharActionTest, EveryCodeWithoutAMomentLeavesTheQueue) {
    CAvChar* v = Fighter(3);
    ASSERT_TRUE(v);
    UiMsgLog msgs({{AV_UI_SKILL_TIMING, 4, 0}, {AV_UI_SKILL_CANCELLED, 2, 0}});
    struct Row {
        uint32_t                        code;
        std::initializer_list<uint32_t> args;
        uint32_t                        kind;  // CHAR_ANIM_NONE: whatever it was
        uint32_t                        pickUps, cancelled;
    } rows[] = {
        {CHAR_ACTION_EMOTE, {0x12345, 0x10, 0x20000}, CHAR_ANIM_NONE, 0, 0},
        {CHAR_ACTION_CLASS_EMOTE, {7, 1}, CHAR_ANIM_NONE, 0, 0},
        {CHAR_ACTION_EMOTE_EFFECT, {0x12345, 9}, CHAR_ANIM_NONE, 0, 0},
        {CHAR_ACTION_EMOTE_EFFECT_ALT, {0x12345, 0xFFFFF}, CHAR_ANIM_NONE, 0, 0},
        {CHAR_ACTION_AGENT_GEOMETRY, {}, CHAR_ANIM_NONE, 0, 0},
        {CHAR_ACTION_PICK_UP, {5}, CHAR_KIND_PICK_UP, 1, 0},
        {CHAR_ACTION_FLINCH, {}, CHAR_KIND_FLINCH, 0, 0},  // over the pick-up (priority 80 < 273)
        {CHAR_ACTION_CAST_INTERRUPT, {}, CHAR_ANIM_NONE, 0, 1},
        {CHAR_ACTION_ATTACK_STOP, {}, CHAR_ANIM_NONE, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        msgs.entries.clear();
        AvCharQueueAction(3, r.code, r.args);
        Step(0.01f);
        EXPECT_EQ(QueueCount(v->m_actionQueue) + QueueCount(v->m_actionSidelineQueue), 0u);
        EXPECT_FALSE(v->Blocked());
        if (r.kind != CHAR_ANIM_NONE) {
            EXPECT_EQ(v->m_anim.animKind, r.kind);
        }
        EXPECT_EQ(Pending(v, CHAR_TRIGGER_PICK_UP), r.pickUps);
        uint32_t timing = 0, cancelled = 0;
        for (const UiMsgEntry& e : msgs.entries)
            (e.code == AV_UI_SKILL_TIMING ? timing : cancelled)++;
        EXPECT_EQ(timing, 0u) << "no skill started";
        EXPECT_EQ(cancelled, r.cancelled);
        EXPECT_EQ(v->m_skillId, 0u);
        RunTo(AvTriggerGetClock() + 0.05);
    }
}

// A death waiting for the pump: the queue is flushed (the waiting hit's
// moments fire), the character is dead and plays its dying kind, which
// holds the queue.
TEST_F(AvCharActionTest, DeathPendingFlushesThenPlaysTheDyingKind) {
    CAvChar* v = Fighter(3);
    ASSERT_TRUE(v);
    AvCharQueueAction(3, CHAR_ACTION_ATTACK, {0, 0});
    AvCharQueueAction(3, CHAR_ACTION_HIT);
    Step(0.01f);
    ASSERT_EQ(QueueCount(v->m_actionSidelineQueue), 1u);
    v->m_charFlags |= CHAR_VIEW_DEATH_PENDING;
    Step(0.01f);
    EXPECT_EQ(AvCharActionCount(), 0u);
    EXPECT_FALSE(v->m_charFlags & CHAR_VIEW_DEATH_PENDING);
    EXPECT_TRUE(v->m_charFlags & CHAR_VIEW_DEAD);
    EXPECT_FALSE(v->m_charFlags & CHAR_VIEW_COMBAT_STANCE);
    EXPECT_EQ(v->m_anim.animKind, CHAR_KIND_DYING);
    EXPECT_TRUE(v->Blocked()) << "the dying animation holds the queue";
    EXPECT_EQ(Pending(v, CHAR_TRIGGER_HIT) + Pending(v, CHAR_TRIGGER_ACTION_END), 0u);
}

// A projectile action waits for an action end (none pending: its own, due
// at once), launches there and waits its flight time for the sync moment
// that carries the target; a flight time that is not finite or not above 0
// waits for nothing.
TEST_F(AvCharActionTest, AProjectileLaunchesAtTheActionEndAndSyncsAfterItsFlight) {
    CAvChar* v = Fighter(3);
    ASSERT_TRUE(v);
    AvCharQueueProjectile(3, 9, 1.5f, CONST_EFFECTS, m_centre.x + 400, m_centre.y, 0);
    Step(0.01f);
    EXPECT_EQ(QueueCount(v->m_actionSidelineQueue), 1u);
    EXPECT_TRUE(v->Blocked());
    Step(0.01f);
    EXPECT_EQ(AvCharActionCount(), 0u);
    EXPECT_FALSE(v->Blocked());
    const CTrigger* sync = v->FindTrigger(CHAR_TRIGGER_SYNC);
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->m_value, 9u);
    EXPECT_NEAR(sync->Due(), AvTriggerGetClock() + 1.5, 1e-4);
    RunTo(AvTriggerGetClock() + 1.51);
    EXPECT_EQ(v->FindTrigger(CHAR_TRIGGER_SYNC), nullptr);

    for (float T : {0.0f, -2.0f, NAN, INFINITY}) {
        AvCharQueueProjectile(3, 9, T, CONST_EFFECTS, m_centre.x + 400, m_centre.y, 0);
        Step(0.01f);
        Step(0.01f);
        EXPECT_EQ(AvCharActionCount(), 0u) << T;
        EXPECT_EQ(v->FindTrigger(CHAR_TRIGGER_SYNC), nullptr) << T;
    }
}

namespace {

// Ground far below every flight: the arc never meets the map.
void DeepGround(const Vec2& a, const Vec2& b, TArray<Vec3>* line) {
    line->Add({a.x, a.y, 1e5f});
    line->Add({b.x, b.y, 1e5f});
}

// The first effect row other than skip whose two files pass the test.
uint32_t EffectRowWith(bool (*files)(uint32_t first, uint32_t second), uint32_t skip) {
    for (uint32_t i = 0; i < CONST_EFFECTS; ++i)
        if (i != skip && files(ConstEffectGet(i)->model, ConstEffectGet(i)->altModel))
            return i;
    return CONST_EFFECTS;
}

}  // namespace

// The projectile flies the effect row's file, the row's second file on
// home territories 5 and 6 when it has one; a held item of type 36 thrown
// on row 143 flies as its own model on any territory, while other rows
// thrown with it, or row 143 thrown with another item, keep the row's
// file; a row without a file launches nothing. An item the item client
// forgot since it was taken in hand leaves row 143 its own file.
TEST_F(AvCharActionTest, AProjectileFliesItsRowsFileOrTheThrownItemItself) {
    constexpr uint32_t THROW = 143, THROWN_ITEM = 30, OTHER_ITEM = 31;
    constexpr uint32_t THROWN_FILE = 0x6620, OTHER_FILE = 0x6621;
    const uint32_t two = EffectRowWith([](uint32_t a, uint32_t b) { return a && b && a != b; }, THROW);
    const uint32_t one = EffectRowWith([](uint32_t a, uint32_t b) { return a && !b; }, THROW);
    const uint32_t none = EffectRowWith([](uint32_t a, uint32_t b) { return !a && !b; }, THROW);
    ASSERT_LT(std::max({two, one, none}), CONST_EFFECTS) << "the table has rows of two, one and no files";
    const ConstEffectRow& r2 = *ConstEffectGet(two);
    const ConstEffectRow& r1 = *ConstEffectGet(one);
    const ConstEffectRow& rt = *ConstEffectGet(THROW);
    ASSERT_TRUE(rt.model && rt.altModel && rt.model != rt.altModel) << "the throw's row has two files";

    // Every file a launch may give, read in before the launches so that
    // each flies at once.
    ContentExpFile figure;
    ContentExpFigure(&figure, u"");
    figure.geometry.clouds.clear();
    std::vector<HModel> loaded;
    for (uint32_t f : {r2.model, r2.altModel, r1.model, rt.model, rt.altModel, THROWN_FILE, OTHER_FILE}) {
        CpsStoreModel(f, figure);
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(f, name);
        loaded.push_back(ModelCreate(name, {0, 0, 0}, 0, nullptr));
        ASSERT_TRUE(loaded.back()) << std::hex << f;
    }
    ASSERT_TRUE(ItemCliItemDescribe({THROWN_ITEM, THROWN_FILE, 36, 3, 4, 0, 0, 0, 0}, nullptr));
    ASSERT_TRUE(ItemCliItemDescribe({OTHER_ITEM, OTHER_FILE, 2, 3, 4, 0, 0, 0, 0}, nullptr));
    ASSERT_TRUE(Fighter(3));
    AvProjSetLineForTest(DeepGround);
    GcSession&     session = GcSessionGet();
    const uint32_t kept    = session.homeTerritory;

    // The file of the one projectile a launch of the row flies; 0 for none.
    auto launched = [&](uint32_t row) {
        AvProjClear();
        AvCharQueueProjectile(3, 9, 0.5f, row, m_centre.x + 400, m_centre.y, 0);
        Step(0.01f);
        Step(0.01f);
        const AvProj* p = AvProjFirstActive();
        EXPECT_EQ(AvProjActiveCount(), p ? 1u : 0u);
        char16_t name[FILE_ID_MAX_PATH] = {};
        if (p)
            ModelGetFileName(p->model, FILE_ID_MAX_PATH, name);
        RunTo(AvTriggerGetClock() + 0.51, 0.05);  // its sync moment passed
        return p ? uint32_t(FileNameToId(name)) : 0u;
    };
    const struct {
        const char* what;
        uint32_t    held;  // main-hand item, 0 for none
        uint32_t    row;
        uint32_t    territory;
        uint32_t    file;
    } cases[] = {
        {"two files, territory 2", 0, two, 2, r2.model},
        {"two files, territory 5", 0, two, 5, r2.altModel},
        {"two files, territory 6", 0, two, 6, r2.altModel},
        {"two files, territory 4", 0, two, 4, r2.model},
        {"the first file only, territory 2", 0, one, 2, r1.model},
        {"the first file only, territory 5", 0, one, 5, r1.model},
        {"no file, territory 5", 0, none, 5, 0},
        {"the throw unarmed, territory 2", 0, THROW, 2, rt.model},
        {"the throw unarmed, territory 6", 0, THROW, 6, rt.altModel},
        {"the throw of a type-36 item, territory 2", THROWN_ITEM, THROW, 2, THROWN_FILE},
        {"the throw of a type-36 item, territory 5", THROWN_ITEM, THROW, 5, THROWN_FILE},
        {"another row with a type-36 item, territory 5", THROWN_ITEM, two, 5, r2.altModel},
        {"a row without a file with a type-36 item", THROWN_ITEM, none, 2, 0},
        {"the throw of a type-2 item, territory 2", OTHER_ITEM, THROW, 2, rt.model},
        {"the throw of a type-2 item, territory 5", OTHER_ITEM, THROW, 5, rt.altModel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        session.homeTerritory = c.territory;
        if (c.held)
            AvCharEquip(3, 0, c.held);
        else
            AvCharUnequip(3, 0);
        EXPECT_EQ(launched(c.row), c.file) << std::hex << "row " << c.row;
    }

    AvCharEquip(3, 0, THROWN_ITEM);
    ItemCliReset();
    session.homeTerritory = 5;
    EXPECT_EQ(launched(THROW), rt.altModel) << "the held item forgotten";

    session.homeTerritory = kept;
    AvProjSetLineForTest(nullptr);
    for (HModel h : loaded)
        ModelClose(h);
}

// Each blow moves the stance's one end on: the stance lasts 4 s past the
// last blow, not past the first.
TEST_F(AvCharActionTest, TheCombatStanceEndsFourSecondsAfterTheLastBlow) {
    CAvChar* v = Fighter(3);
    ASSERT_TRUE(v);
    ASSERT_FALSE(v->m_charFlags & CHAR_VIEW_COMBAT_STANCE);
    const double t0 = AvTriggerGetClock();
    for (double at : {0.0, 1.0, 2.5}) {
        SCOPED_TRACE(at);
        RunTo(t0 + at);
        AvCharDamage(3, 0, -0.01f, 0, 0);
        Step(0.01f);  // applied in this frame's update
        EXPECT_TRUE(v->m_charFlags & CHAR_VIEW_COMBAT_STANCE);
        EXPECT_EQ(Pending(v, CHAR_TRIGGER_STANCE_END), 1u);
    }
    const double last = t0 + 2.51;
    RunTo(last + 3.95);
    EXPECT_TRUE(v->m_charFlags & CHAR_VIEW_COMBAT_STANCE);
    RunTo(last + 4.05);
    EXPECT_FALSE(v->m_charFlags & CHAR_VIEW_COMBAT_STANCE);
    EXPECT_EQ(Pending(v, CHAR_TRIGGER_STANCE_END), 0u);
}

// Restarting a trigger leaves what cancelling the first cancellable one
// and adding another leaves: the same list (types, values, objects, due
// times, in order) and the same animation bits.
TEST_F(AvCharActionTest, RestartingATriggerIsCancellingItAndAddingAnother) {
    CAvChar* a = Fighter(3);
    CAvChar* b = Fighter(4);
    ASSERT_TRUE(a && b);
    int object = 0;
    struct Case {
        const char* what;
        uint32_t    type;
        bool        present;
    } cases[] = {
        {"the stance's end, pending", CHAR_TRIGGER_STANCE_END, true},
        {"an animation's end, which keeps a bit", CHAR_TRIGGER_ANIM_END, true},
        {"an attack's release, made with a value and an object", CHAR_TRIGGER_ATTACK_RELEASE, true},
        {"a fidget, none pending", CHAR_TRIGGER_FIDGET, false},
    };
    auto seen = [](const CAvChar* v) {
        std::vector<SeenTrigger> out;
        for (CTrigger* t = v->m_triggerList.Head(); t; t = v->m_triggerList.Next(t))
            out.push_back({t->m_type, t->m_value, t->m_object, t->Due()});
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (CAvChar* v : {a, b}) {
            while (CTrigger* t = v->m_triggerList.Head())
                AvTriggerCancel(t);
            v->m_anim.animFlags = 0;
            if (c.present)
                v->AddTrigger(c.type, 1.0f, 7, &object);
            v->AddTrigger(CHAR_TRIGGER_SWING, 0.5f, 0);
            if (c.present)
                v->AddTrigger(c.type, 2.0f, 9);
        }
        AvTriggerUpdate(0.25f);  // the restart's moment is later than the adds'
        a->CancelFirstTrigger(c.type);
        a->AddTrigger(c.type, 3.0f, 0);
        b->RestartTrigger(c.type, 3.0f);
        EXPECT_EQ(seen(b), seen(a));
        EXPECT_EQ(b->m_anim.animFlags, a->m_anim.animFlags);
        EXPECT_EQ(Pending(b, c.type), c.present ? 2u : 1u);
    }
}
