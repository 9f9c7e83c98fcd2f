// Animation choice of the character views: the lookup over models whose
// skeletons carry chosen subsets of the character sequences (written by the
// content writer from the letter rule, not from the client's table), the
// shared animation data under a controlled clock, the directional table and
// the rate and flag rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvCharAnim.h"
#include "Client/AgentView/AvSeq.h"
#include "Client/AgentView/AvUtil.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlModelRig.h"
#include "Engine/Model/MdlObject.h"
#include "support/LogCapture.h"
#include "content/ContentCharAnim.h"

namespace {

// The position of a letter is its set number, so 'u' is set 0, 's' is 1 and 'b' is 4. The order
// must match s_charAnimSetInfo, and the closing zero ends the loop in Found.
const char kLetters[] = "uswhbtprcdya";

TEST(AvCharAnim, SetLettersAndIdsFollowTheLetterRule) {
    for (uint32_t set = 0; set < CHAR_ANIM_SETS; ++set) {
        EXPECT_EQ(s_charAnimSetInfo[set].letter, kLetters[set]);
        EXPECT_EQ(s_charAnimSetInfo[set].order[0], set) << "a set tries itself first";
        // Copying the eight entries into a std::set drops duplicates, so a size of 8 proves that
        // no set is tried twice. The other four of the twelve sets are not in this list and come
        // after it, by index.
        std::set<uint32_t> order(s_charAnimSetInfo[set].order, s_charAnimSetInfo[set].order + 8);
        EXPECT_EQ(order.size(), 8u);
        for (uint32_t kind = 0; kind < CHAR_ANIMATIONS; ++kind) {
            uint32_t id = s_charAnimInfo[kind].seqId;
            // The client's id is checked against the content writer's own letter rule for every
            // pair of set and kind. The later tests build their skeletons with that rule, so they
            // mean something only while both sides agree here.
            EXPECT_EQ(SetSeqId(id, set), ContentCharSeqId(id, kLetters[set])) << kind << kLetters[set];
        }
    }
}

// Rows read off the published table by hand: the thresholds of the
// priority rule and the flags a few kinds set.
TEST(AvCharAnim, KindRowsCarryTheirPriorityAndFlags) {
    const struct {
        uint32_t kind, seqId, priority, flags, play;
    } rows[] = {{0, 0x33e48df5, 0, 0, 0},          {12, CHAR_SEQ_GIVEN_EMOTE, 0x20, 0x2, 4},
                {33, 0x35b1c59c, 0x50, 0, 4},      {35, 0x3712868a, 0x110, 0x20, 0},
                {44, 0x34d2901f, 0x120, 0x20, 4},  {56, 0x3001eff5, 0x201, 0x410, 4},
                {59, CHAR_SEQ_GIVEN_PLAY, 0x300, 0, 4}, {61, 0x30213bc4, 0x500, 0, 7},
                {62, 0x30213bc4, 0x500, 0x400, 4}, {29, 0x35a3bf31, 0x40, 0x8, 0}};
    for (const auto& r : rows) {
        const CharAnimInfo& info = s_charAnimInfo[r.kind];
        EXPECT_EQ(info.seqId, r.seqId) << r.kind;
        EXPECT_EQ(info.priority, r.priority) << r.kind;
        // The two flag fields are compared as one value, so a bit may sit in either of them
        // without failing here.
        EXPECT_EQ(info.flagsA | info.flagsB, r.flags) << r.kind;
        EXPECT_EQ(info.playFlags, r.play) << r.kind;
    }
    // Kind 44 is the one row with exactSet. The lookup test further down depends on this when it
    // expects kind 44 to pass over its own id in a foreign set.
    for (uint32_t kind = 0; kind < CHAR_ANIMATIONS; ++kind)
        EXPECT_EQ(s_charAnimInfo[kind].exactSet, kind == 44 ? 1u : 0u) << kind;
}

TEST(AvCharAnim, StartFlagsClearTheOldKindsAndKeepAttackReadyOnlyWhereAsked) {
    // The arguments are the current flags, the old kind and the new kind. Each result is fed into
    // the next call, so the steps form one chain: 0x20 comes with kind 41, survives the change to
    // 3 and is dropped at 17, while 0x40 and 0x80 pass through every step.
    uint32_t f = CharAnimStartFlags(0x40 | 0x80, CHAR_ANIM_NONE, 41);
    EXPECT_EQ(f, 0x20u | 0x40 | 0x80) << "pending triggers are not the kind's";
    f = CharAnimStartFlags(f, 41, 3);
    EXPECT_EQ(f & 0x20, 0x20u) << "combat idle keeps attack ready";
    f = CharAnimStartFlags(f, 3, 17);
    EXPECT_EQ(f, 0x8u | 0x40 | 0x80);
    f = CharAnimStartFlags(f, 17, 36);
    EXPECT_EQ(f, 0x1u | 0x40 | 0x80) << "moving ends with its kind";
    f = CharAnimStartFlags(f, 36, 56);
    EXPECT_EQ(f, 0x410u | 0x40 | 0x80);
    f = CharAnimStartFlags(f, 56, 57);
    EXPECT_EQ(f, 0x410u | 0x40 | 0x80);
}

TEST(AvCharAnim, RateOutsideItsLimitsIsLoggedAndReplacedByOne) {
    // The rate is the duration divided by the wanted time: 1 / 0.5 gives 2, and 2 / 0.04 gives 50,
    // which is still allowed. 1 / 0.01 would be 100 and falls back to 1. Positive infinity means
    // the sequence's own speed and is not logged; negative infinity is logged although its
    // quotient is zero too, so the sign of the wanted time matters.
    const struct {
        float duration, wanted, rate;
        bool  logged;
    } cases[] = {
        {1, INFINITY, 1, false}, {1, 0.5f, 2, false},  {2, 0.04f, 50, false}, {1, 0.01f, 1, true},
        {1, 0, 1, true},         {1, -1, 1, true},     {1, NAN, 1, true},     {1, -INFINITY, 1, true},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_FLOAT_EQ(CharAnimRate(c.duration, c.wanted, u"Mhenlo"), c.rate) << c.wanted;
        EXPECT_EQ(log.Count(u"Animation scale limit exceeded: Mhenlo"), c.logged ? 1u : 0u) << c.wanted;
    }
}

// ---- Directions -------------------------------------------------------------------------

// Facing +x; a velocity at angle a has dot cos a and cross sin a, so the
// positive side (5, 6, 7) lies at positive angles.
TEST(AvCharAnim, EveryRowOfTheDirectionalTableFromVelocityAndFacing) {
    // Angle of each direction index relative to the facing: 0 is straight ahead, 4 straight back,
    // 1 to 3 lie on the negative side and 5 to 7 on the positive side.
    const float deg[8] = {0, -45, -90, -135, 180, 135, 90, 45};
    // Each row lists its kinds by direction index. Indexes 3, 4 and 5 give 20, 18 and 19 in every
    // row, so speed, swimming and stance decide only the forward and sideways directions. The
    // speeds 150 and 149 sit on either side of the limit between running and the slower kind 17.
    const struct {
        const char* row;
        float       speed;
        bool        swimming, player, stance;
        uint8_t     kinds[8];
    } rows[] = {
        {"swimming", 400, true, true, false, {29, 29, 29, 20, 18, 19, 29, 29}},
        {"player", 320, false, true, false, {30, 30, 26, 20, 18, 19, 25, 30}},
        {"player at 200 runs", 200, false, true, false, {24, 28, 26, 20, 18, 19, 25, 27}},
        {"running", 150, false, false, false, {24, 28, 26, 20, 18, 19, 25, 27}},
        {"monster at 320", 320, false, false, true, {21, 23, 26, 20, 18, 19, 25, 22}},
        {"stance", 200, false, false, true, {21, 23, 26, 20, 18, 19, 25, 22}},
        {"slower", 149, false, true, true, {17, 17, 17, 20, 18, 19, 17, 17}},
    };
    for (const auto& r : rows) {
        for (uint32_t dir = 0; dir < 8; ++dir) {
            // 10 degrees off the axis stays in the same direction.
            for (float off : {-10.0f, 0.0f, 10.0f}) {
                const double a = (deg[dir] + off) * M_PI / 180;
                // The fields are velocity, facing, base flags, swimming, player and stance. The
                // base flags stay 0 because turning is examined separately below, with a velocity
                // of zero.
                CharMoveState s{{float(r.speed * std::cos(a)), float(r.speed * std::sin(a))},
                                {1, 0}, 0, r.swimming, r.player, r.stance};
                EXPECT_EQ(ChooseMoveAnim(s), r.kinds[dir]) << r.row << " direction " << dir << " off " << off;
            }
        }
    }
    // Backwards at 200 in combat stance, facing elsewhere.
    CharMoveState back{{0, -200}, {0, 1}, 0, false, false, true};
    // The velocity (0, -200) against the facing (0, 1) has a negative dot and no cross part, which
    // is direction 4 and so kind 18. A choice made from the world axes alone would fail here,
    // since the rows above all face +x.
    EXPECT_EQ(ChooseMoveAnim(back), 18u);
    // Without velocity there is no direction to look up, so the turning flags decide: left gives
    // 31, right gives 32, and neither gives no kind, which leaves the choice to the idle rules.
    CharMoveState still{{0, 0}, {0, 1}, AV_TURNING_LEFT, false, true, false};
    EXPECT_EQ(ChooseMoveAnim(still), 31u);
    still.baseFlags = AV_TURNING_RIGHT;
    EXPECT_EQ(ChooseMoveAnim(still), 32u);
    still.baseFlags = 0;
    EXPECT_EQ(ChooseMoveAnim(still), CHAR_ANIM_NONE);
}

TEST(AvCharAnim, IdleChoice) {
    // A fixed seed makes the random draws below repeat from run to run, so the share checks cannot
    // fail now and then.
    RandomSeed(11, 12);
    // The first four cases fix the precedence. The first field wins over everything, then 0x4000
    // wins over 0x2000 when both are set, and with no flag or bool set the answer is kind 2.
    EXPECT_EQ(ChooseIdleAnim({true, 0x4000, true, true}), 61u);
    EXPECT_EQ(ChooseIdleAnim({false, 0x4000 | 0x2000, true, false}), 0u);
    EXPECT_EQ(ChooseIdleAnim({false, 0x2000, true, false}), 1u);
    EXPECT_EQ(ChooseIdleAnim({false, 0, false, false}), 2u);
    uint32_t seen[CHAR_ANIMATIONS] = {};
    for (int i = 0; i < 4000; ++i)
        seen[ChooseIdleAnim({false, 0, true, false})] += 1;
    // The two counts must add up to all draws, which proves that no third kind is ever picked in
    // this state.
    EXPECT_EQ(seen[3] + seen[7], 4000u);
    // The values 0 to 4 of the eight possible ones choose kind 7, hence 5/8. With 4000 draws the
    // standard deviation is about 0.008, so the tolerance of 0.04 is roughly five times that.
    EXPECT_NEAR(seen[7] / 4000.0, 5.0 / 8, 0.04) << "7 for a 3-bit value below 5";
    uint32_t stance = 0;
    for (int i = 0; i < 4000; ++i)
        stance += ChooseIdleAnim({false, 0, false, true}) != 2;
    EXPECT_NEAR(stance / 4000.0, 0.25, 0.04) << "class flag 0x8000: a 2-bit value of 3";
}

// ---- Lookups over models ----------------------------------------------------------------

class AvCharAnimModel : public MdlModelTestBase {
protected:
    // Drops every reference the test took before the shutdown, then checks that no record is left
    // for the next test. In AvCharAnimClock the derived destructor has already emptied m_data, so
    // nothing is released twice.
    ~AvCharAnimModel() override {
        for (CAvCharAnimData* d : m_data)
            AvCharAnimRelease(d);
        m_data.clear();
        AvCharAnimShutdown();
        EXPECT_EQ(AvCharAnimCacheCount(), 0u);
    }
    // Writes a model file with exactly the given character sequences plus any extra ones, makes a
    // model of it and takes its animation record. The reference goes into m_data for the
    // destructor. Use a new fileId for every different content, because records are shared per
    // file and a reused id would return the earlier record.
    CAvCharAnimData* Data(uint32_t fileId, const std::vector<ContentCharSeq>& seqs,
                          const std::vector<ContentExpSequence>& extra = {}) {
        Put(fileId, [&](ContentExpFile& f) {
            f.skeleton.sounds.clear();
            f.skeleton.deformers.clear();
            ContentCharSequences(&f.skeleton, seqs);
            for (const ContentExpSequence& s : extra)
                f.skeleton.sequences.push_back(s);
            // The extra sequences were appended at the end. Sorting by id puts them in place, and
            // the tests that expect a certain run number, such as 0 or 255, count on that order.
            std::sort(f.skeleton.sequences.begin(), f.skeleton.sequences.end(),
                      [](const ContentExpSequence& a, const ContentExpSequence& b) { return a.id < b.id; });
        });
        HModel model = Make(fileId);
        CAvCharAnimData* data = AvCharAnimGet(model, true);
        if (data)
            m_data.push_back(data);
        return data;
    }
    // The letter of the sequence a lookup found, or 0.
    static char Found(CAvCharAnimData* data, uint32_t set, uint32_t kind, uint32_t base) {
        uint32_t id = 0;
        int32_t  index = 0;
        if (!LookupAnim(data, set, kind, &id, &index))
            return 0;
        for (const char* l = kLetters; *l; ++l) {
            if (ContentCharSeqId(base, *l) == id)
                return *l;
        }
        return '?';
    }
    // Holds one entry per reference, not per record, so the same pointer may appear twice.
    std::vector<CAvCharAnimData*> m_data;
};

// Set numbers as positions in kLetters.
constexpr uint32_t SET_U = 0, SET_S = 1, SET_B = 4;

TEST_F(AvCharAnimModel, ExactSetKindLooksInItsOwnSetOnlyOnTheFirstAttempt) {
    const uint32_t k44 = 0x34d2901f, fb1 = 0x337c96c1, fb2 = 0x3712868a;
    ASSERT_EQ(AvSeqGetFallback(k44, 1), fb1);
    ASSERT_EQ(AvSeqGetFallback(k44, 2), fb2);
    // 44 in 's' only: a character of set 'b' does not take it; the first
    // fallback id in any set does.
    CAvCharAnimData* d = Data(0x7101, {{k44, 's'}, {fb1, 'a'}, {fb2, 'b'}});
    ASSERT_TRUE(d);
    // In set 'b' the own id is absent, so the search moves on to fb1. It exists only in 'a', the
    // very last set that 'b' tries, and still wins over fb2, which is present in 'b' itself.
    EXPECT_EQ(Found(d, SET_B, 44, fb1), 'a') << "fallback 1 searched in every set before fallback 2";
    EXPECT_EQ(Found(d, SET_S, 44, k44), 's');
    // Without fallback 1 the second fallback answers.
    d = Data(0x7102, {{k44, 's'}, {fb2, 'y'}});
    EXPECT_EQ(Found(d, SET_B, 44, fb2), 'y');
    // A kind without the flag takes its own id from another set first.
    d = Data(0x7103, {{0x3001dcfe, 's'}, {fb1, 'b'}});
    EXPECT_EQ(Found(d, SET_B, 42, 0x3001dcfe), 's');
    // Nothing at all: none.
    d = Data(0x7104, {{0x3001dcfe, 's'}});
    // Both outputs start with values a failed lookup must not leave behind, so the checks below
    // prove that failure writes them.
    uint32_t id = 1;
    int32_t  index = 7;
    EXPECT_FALSE(LookupAnim(d, SET_B, 44, &id, &index));
    EXPECT_EQ(id, CHAR_SEQ_NONE);
    EXPECT_EQ(index, 0);
}

TEST_F(AvCharAnimModel, SetBRunTriesItsFallbackOrderThenTheRestByIndex) {
    const uint32_t run = 0x365bea51;  // kind 24
    // The first eight letters are the order list of set 'b'. The last four, 't', 'p', 'y' and 'a',
    // are the sets not in that list, by rising index 5, 6, 10 and 11.
    const char     order[] = "bswduhcrtpya";
    for (uint32_t k = 0; k < 12; ++k) {
        std::vector<ContentCharSeq> seqs;
        for (uint32_t j = k; j < 12; ++j)
            seqs.push_back({run, order[j]});
        // Each round leaves out the best remaining letter, so the next one must answer: at k = 3
        // the sets 'b', 's' and 'w' are gone and 'd' is expected.
        CAvCharAnimData* d = Data(0x7200 + k, seqs);
        EXPECT_EQ(Found(d, SET_B, 24, run), order[k]) << "with " << order + k;
    }
}

TEST_F(AvCharAnimModel, NoneIsStoredAndNeverSearchedAgainWhileRunZeroIs) {
    const uint32_t idle = 0x33e46f23;  // kind 2
    CAvCharAnimData* d = Data(0x7301, {{idle, 'u', 3}, {0x365be353, 's'}});
    ASSERT_TRUE(d);
    ASSERT_EQ(d->m_dataArray.Count(), 2u);
    ASSERT_EQ(d->m_dataArray[0].id, ContentCharSeqId(idle, 'u')) << "the idle is run 0";
    std::set<int32_t> variants;
    // A hundred draws make it practically impossible to miss one of three variants: the chance is
    // about 3 * (2/3)^100.
    for (int i = 0; i < 100; ++i) {
        uint32_t id;
        int32_t  index;
        ASSERT_TRUE(LookupAnim(d, SET_S, 2, &id, &index));
        variants.insert(index);
    }
    EXPECT_EQ(variants, (std::set<int32_t>{0, 1, 2})) << "a random variant of three";
    // The cache holds one entry per pair, at set + 12 * kind, here 1 + 24 = 25. It stores the run
    // number, and 0 also stands for an empty entry, so an answer of run 0 is simply searched again
    // each time.
    EXPECT_EQ(d->m_kindCache[SET_S + 12 * 2], 0u) << "run 0 reads as not computed";

    // Kind 41 (attack) is absent: stored as none. A run of it added to the
    // record afterwards is not found: the answer is never computed again.
    uint32_t id;
    int32_t  index;
    EXPECT_FALSE(LookupAnim(d, SET_S, 41, &id, &index));
    EXPECT_EQ(d->m_kindCache[SET_S + 12 * 41], CHAR_ANIM_RUN_NONE);
    TArray<CharAnimRun> kept = d->m_dataArray;
    // The replaced array holds just the run that kind 41 in set 's' asks for, so a fresh search
    // would succeed. Only the stored none can make the next lookup fail.
    d->m_dataArray.SetCount(1);
    d->m_dataArray[0] = {ContentCharSeqId(0x337c96c1, 's'), 0, 1};
    EXPECT_FALSE(LookupAnim(d, SET_S, 41, &id, &index));
    // The record gets its real runs back before it is released.
    d->m_dataArray = kept;
}

TEST_F(AvCharAnimModel, AModelOf300RunsFindsRun255) {
    const uint32_t idle = 0x33e46f23;
    const uint32_t target = ContentCharSeqId(idle, 'u');
    std::vector<ContentExpSequence> extra;
    // 255 ids lie directly below the target and 44 directly above it. With the target itself that
    // makes 300 runs, and the target lands at position 255.
    for (uint32_t k = 0; k < 299; ++k) {
        ContentExpSequence s;
        s.id  = k < 255 ? target - 255 + k : target + 1 + (k - 255);
        s.end = 1000;
        extra.push_back(s);
    }
    CAvCharAnimData* d = Data(0x7401, {{idle, 'u'}}, extra);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->m_dataArray.Count(), 300u);
    uint32_t id;
    int32_t  index;
    ASSERT_TRUE(LookupAnim(d, SET_U, 2, &id, &index));
    EXPECT_EQ(id, target);
    EXPECT_EQ(index, 255);
    // 255 is the largest value a byte can hold. The second call reads the stored entry and must
    // return it as a run, not as the mark for none or for an empty entry.
    ASSERT_TRUE(LookupAnim(d, SET_U, 2, &id, &index)) << "from the cache";
    EXPECT_EQ(index, 255);
}

TEST_F(AvCharAnimModel, SkillAnimationsTryTheSetItsSecondAndThirdFallbacksThenU) {
    const uint32_t skill = 0x31234567;
    // Set 'b' (4): b, then s (1), w (2), then u.
    CAvCharAnimData* d = Data(0x7501, {{skill, 'w', 2}, {skill, 'u'}, {skill, 'd'}});
    int32_t index = -5;
    ASSERT_TRUE(FindSkillAnim(d, SET_B, skill, &index));
    uint32_t count = 0, first = 0;
    // The expected index is asked of the model itself. m_models.back() has to be the model from
    // the latest Data call, so this check must come before the next one.
    ModelGetSequenceRange(m_models.back(), ContentCharSeqId(skill, 'w'), &count, &first);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(index, int32_t(first)) << "the run's first, no random pick";
    d = Data(0x7502, {{skill, 'd'}});
    EXPECT_FALSE(FindSkillAnim(d, SET_B, skill, &index)) << "d is the fourth of b's order";
    EXPECT_EQ(index, 0);
}

TEST_F(AvCharAnimModel, AttachKeysAndIdleVariations) {
    Put(0x7601, [](ContentExpFile& f) {
        f.skeleton.sounds.clear();
        f.skeleton.deformers.clear();
        f.skeleton.sequences.clear();
        for (uint32_t id : {0x3036f616u, 0x313ac9d1u, 0x5e4178ffu, 0x3036f617u}) {
            ContentExpSequence s;
            s.id = id;
            f.skeleton.sequences.push_back(s);
        }
        // The keys are written out of order on purpose: HasAttachKey must find them whatever order
        // the file has.
        f.skeleton.attachPoints = {{0x9000, 0, 0, 0, 1, 0}, {0x10, 0, 0, 0, 1, 0},
                                   {0x500, 0, 0, 0, 1, 0}};
    });
    HModel model = Make(0x7601);
    CAvCharAnimData* d = AvCharAnimGet(model, true);
    m_data.push_back(d);
    for (uint32_t key : {0x10u, 0x500u, 0x9000u})
        EXPECT_TRUE(HasAttachKey(d, key)) << key;
    // One key below the smallest, one between two present keys and one above the largest, which
    // covers both ends of a search as well as a gap.
    for (uint32_t key : {0x0u, 0x11u, 0x9001u})
        EXPECT_FALSE(HasAttachKey(d, key)) << key;
    // Listed ids only (each has letter code 4); 0x3036f617 is not listed.
    std::set<uint32_t> got(d->m_idleVariations.begin(), d->m_idleVariations.end());
    EXPECT_EQ(got, (std::set<uint32_t>{0x3036f616u, 0x313ac9d1u, 0x5e4178ffu}));
    EXPECT_TRUE(got.count(RandomIdleVariation(d)));
    CAvCharAnimData* plain = AvCharAnimGet(Make(0x7601), false);
    EXPECT_EQ(plain, d) << "one record per file: the first caller's choice holds";
    // The second get took a reference of its own on the same record, so it needs its own release.
    m_data.push_back(plain);
}

TEST_F(AvCharAnimModel, TheWritersCharacterSkeletonCarriesTheKeysAndSequencesTheViewsUse) {
    Put(0x7901, [](ContentExpFile& f) {
        f.skeleton.sounds.clear();
        f.skeleton.deformers.clear();
        f.skeleton.attachPoints.clear();
        ContentCharStandardSequences(&f.skeleton, "us");
        ContentCharAttachPoints(&f.skeleton, 1, 100);
    });
    HModel           model = Make(0x7901);
    CAvCharAnimData* d     = AvCharAnimGet(model, false);
    m_data.push_back(d);
    for (uint32_t key : {0x5f19ea9bu, 0x932b878u, 0x5f19f6f2u, 0x932a411u, 0x8ebfu})
        EXPECT_TRUE(HasAttachKey(d, key)) << std::hex << key;
    TArray<HGrModel> list;
    ModelUpdate(model, 0, &list, 0);  // posed
    Vec3 hand, foot;
    ASSERT_TRUE(AvModelGetAttachPoint(model, 0x5f19ea9b, &hand));
    ASSERT_TRUE(AvModelGetAttachPoint(model, 0x5f19f6f2, &foot));
    EXPECT_LT(hand.z, foot.z - 10) << "the hand above the foot (z down)";
    // Idle, combat idle, walk, run and attack in 'u' and 's'; a sword set
    // finds its own, a bow set falls back to 's'.
    const uint32_t kinds[] = {2, 3, 17, 24, 41};
    for (uint32_t kind : kinds) {
        EXPECT_EQ(Found(d, SET_S, kind, s_charAnimInfo[kind].seqId), 's') << kind;
        // 's' is the second set that 'b' tries and 'u' only the fifth, so 's' must answer although
        // both are present.
        EXPECT_EQ(Found(d, SET_B, kind, s_charAnimInfo[kind].seqId), 's') << kind;
        EXPECT_EQ(Found(d, SET_U, kind, s_charAnimInfo[kind].seqId), 'u') << kind;
    }
}

// ---- Playback ---------------------------------------------------------------------------

TEST_F(AvCharAnimModel, PlaybackStartsTheSequenceAndSaysWhatFollows) {
    const uint32_t idle = 0x33e46f23, attack = 0x337c96c1;
    Put(0x7801, [&](ContentExpFile& f) {
        f.skeleton.sounds.clear();
        f.skeleton.deformers.clear();
        // Sequence times run at 100000 per second: the idle lasts 1 s and the attack 0.5 s. The
        // delays and rates below follow from these two lengths.
        ContentCharSequences(&f.skeleton, {{idle, 'u', 1, 100000}, {attack, 'u', 1, 50000}});
        // The idle's feet touch down at events 2 and 6.
        f.skeleton.markerTimes = {20000, 70000};
        f.skeleton.markerCodes = {2, 6};
        for (ContentExpSequence& q : f.skeleton.sequences) {
            if (q.id == ContentCharSeqId(idle, 'u'))
                q.firstMarker = 0, q.endMarker = 2;
        }
    });
    HModel           model = Make(0x7801);
    CAvCharAnimData* data  = AvCharAnimGet(model, false);
    m_data.push_back(data);
    CModel*          m = ModelFromHandle(model);

    CharAnimState s;
    // This only records the choice in the state. The charFlags hold the request until
    // CharApplySequence passes it to the model and fills in when the end and the steps are due.
    CharPlayAnimKind(&s, model, data, SET_U, 2, u"Gwen");
    EXPECT_EQ(s.animKind, 2u);
    EXPECT_EQ(s.seqId, ContentCharSeqId(idle, 'u'));
    EXPECT_EQ(s.charFlags, CHAR_FLAG_SEQ_RESTART | CHAR_FLAG_SEQ_CHANGED);
    CharAnimSchedule sched;
    // The third argument says whether the character has been drawn, which decides the blend, and
    // the fourth whether footsteps are wanted.
    ASSERT_TRUE(CharApplySequence(&s, model, false, true, &sched));
    ASSERT_TRUE(m->m_anim.current.sequence);
    EXPECT_EQ(m->m_anim.current.sequence->id, ContentCharSeqId(idle, 'u'));
    EXPECT_EQ(m->m_anim.current.flags & 2, 2u) << "never drawn: no blend in";
    EXPECT_EQ(s.animFlags & CHAR_ANIM_LOOPS, CHAR_ANIM_LOOPS);
    EXPECT_FLOAT_EQ(sched.endDelay, 1);
    // No end trigger was pending before this first sequence, so there is nothing to cancel; the
    // attack below finds the idle's trigger pending and must cancel it.
    EXPECT_FALSE(sched.cancelEnd);
    EXPECT_LT(sched.stepDelay[0], sched.stepDelay[1]) << "events 2 then 6";
    EXPECT_TRUE(std::isfinite(sched.stepDelay[1]));
    EXPECT_EQ(s.animFlags & (CHAR_ANIM_END_PENDING | CHAR_ANIM_STEP_PENDING),
              CHAR_ANIM_END_PENDING | CHAR_ANIM_STEP_PENDING);
    // Applying used up the request, so a second call without a new one reports that there is
    // nothing to do.
    EXPECT_FALSE(CharApplySequence(&s, model, true, true, &sched)) << "nothing requested";

    // The same looping sequence again changes it without a restart.
    CharRequestSequence(&s, model, s.seqId, s.seqIndex, INFINITY, u"Gwen");
    EXPECT_EQ(s.charFlags, CHAR_FLAG_SEQ_CHANGED);

    // An attack timed by the server: twice its speed; it plays once and
    // clears the pending triggers of the idle.
    const int32_t idleIndex = s.seqIndex;
    uint32_t      id;
    int32_t       index;
    ASSERT_TRUE(LookupAnim(data, SET_U, 41, &id, &index));
    // The attack lasts 0.5 s and is wanted in 0.25 s, so the rate is 2 and the end is due after
    // 0.25 s.
    CharPlayAnim(&s, model, 41, id, index, 0.25f, u"Gwen");
    EXPECT_NE(s.seqIndex, idleIndex);
    EXPECT_FLOAT_EQ(s.animRate, 2);
    ASSERT_TRUE(CharApplySequence(&s, model, true, false, &sched));
    EXPECT_EQ(m->m_anim.current.sequence->id, ContentCharSeqId(attack, 'u'));
    // The mask covers two bits: 2 means no blend and 4 means play once. The result 4 therefore
    // checks that one is set and the other clear.
    EXPECT_EQ(m->m_anim.current.flags & 6, 4u) << "drawn: blends in; plays once";
    EXPECT_TRUE(sched.cancelEnd);
    EXPECT_TRUE(sched.cancelSteps);
    EXPECT_FLOAT_EQ(sched.endDelay, 0.25f);
    EXPECT_EQ(sched.stepDelay[0], INFINITY) << "no footsteps asked";
    EXPECT_EQ(s.animFlags & (CHAR_ANIM_LOOPS | CHAR_ANIM_ATTACK_READY | CHAR_ANIM_STEP_PENDING),
              CHAR_ANIM_ATTACK_READY);

    // A server timing of 0 or a rate above 50 plays at 1 with a log line.
    for (float wanted : {0.0f, 0.005f, -1.0f, NAN}) {
        LogCapture log;
        CharPlayAnim(&s, model, 41, id, index, wanted, u"Gwen");
        EXPECT_FLOAT_EQ(s.animRate, 1) << wanted;
        EXPECT_TRUE(log.Has(u"Animation scale limit exceeded: Gwen")) << wanted;
    }
    // A kind the model lacks plays nothing for a second.
    CharPlayAnimKind(&s, model, data, SET_U, 61, u"Gwen");
    EXPECT_EQ(s.seqIndex, SEQ_INDEX_UNDEFINED);
    // Applying still succeeds without a sequence and schedules an end after 1 s, so the character
    // gets another choice instead of waiting forever.
    ASSERT_TRUE(CharApplySequence(&s, model, true, true, &sched));
    EXPECT_FLOAT_EQ(sched.endDelay, 1);
    EXPECT_EQ(m->m_anim.current.sequence->id, ContentCharSeqId(attack, 'u')) << "the model keeps its sequence";
}

// ---- Sharing ----------------------------------------------------------------------------

class AvCharAnimClock : public AvCharAnimModel {
protected:
    // Makes a private context current and runs time from its clock, starting at 1000000 ms, so
    // that the test alone moves the time.
    AvCharAnimClock() {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        TimeContextStart(TIME_EPOCH_2001, 1000000);
    }
    // The records are released while the context and its clock still exist; leaving this to the
    // base destructor would do it after both are gone. Clearing m_data keeps that destructor from
    // releasing them again.
    ~AvCharAnimClock() override {
        for (CAvCharAnimData* d : m_data)
            AvCharAnimRelease(d);
        m_data.clear();
        AvCharAnimShutdown();
        TimeUseSystemClock();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext* m_context = nullptr;
};

TEST_F(AvCharAnimClock, TwoCharactersShareOneRecordThatOutlivesThemBySixtySeconds) {
    Put(0x7701, [](ContentExpFile& f) {
        f.skeleton.sounds.clear();
        f.skeleton.deformers.clear();
        ContentCharStandardSequences(&f.skeleton, "us");
    });
    Put(0x7702);
    HModel a = Make(0x7701), b = Make(0x7701), other = Make(0x7702);
    CAvCharAnimData* da = AvCharAnimGet(a, false);
    CAvCharAnimData* db = AvCharAnimGet(b, false);
    ASSERT_EQ(da, db);
    // Two references belong to the characters and one to the cache, which keeps the record alive
    // after both are released.
    EXPECT_EQ(da->m_refCount, 3u);
    EXPECT_EQ(AvCharAnimCacheCount(), 1u);
    AvCharAnimRelease(da);
    TimeContextAdvance(5000);
    AvCharAnimRelease(db);  // idle from here: 1005000
    EXPECT_EQ(AvCharAnimCacheCount(), 1u);

    // Taken again while idle: the same record, off the idle list.
    TimeContextAdvance(30000);
    CAvCharAnimData* again = AvCharAnimGet(a, false);
    EXPECT_EQ(again, da);
    TimeContextAdvance(100000);
    CAvCharAnimData* o = AvCharAnimGet(other, false);
    EXPECT_EQ(AvCharAnimCacheCount(), 2u) << "a held record is never purged";
    AvCharAnimRelease(again);  // idle from 1135000
    // The clock now stands at 1135000: 1005000 at the earlier release, plus 30000 and 100000.
    const uint32_t released = TimeGetMs();

    // 60 s after the release exactly it survives a purge; the next purge
    // (15 s on) frees it.
    TimeContextAdvance(60000);
    ASSERT_EQ(TimeGetMs() - released, 60000u);
    // Taking and releasing the other record changes nothing about its count; it is done to give
    // the purge a chance to run. At an age of exactly 60000 ms the idle record stays, so the limit
    // must be exceeded.
    AvCharAnimRelease(AvCharAnimGet(other, false));
    EXPECT_EQ(AvCharAnimCacheCount(), 2u);
    // The idle record is now 60001 ms old and due, but the last purge was 1 ms ago.
    TimeContextAdvance(1);
    AvCharAnimRelease(AvCharAnimGet(other, false));
    EXPECT_EQ(AvCharAnimCacheCount(), 2u) << "the purge waits 15 s after the last";
    TimeContextAdvance(15000);
    // 15001 ms have passed since that purge, so this get frees the idle record. The record of the
    // other file stays because o still holds it.
    CAvCharAnimData* o2 = AvCharAnimGet(other, false);
    EXPECT_EQ(o2, o);
    EXPECT_EQ(AvCharAnimCacheCount(), 1u);
    // A new character of the freed file gets a new record.
    CAvCharAnimData* fresh = AvCharAnimGet(b, false);
    EXPECT_EQ(AvCharAnimCacheCount(), 2u);
    EXPECT_EQ(fresh->m_refCount, 2u);
    // Lists only the references still held. The others were released above, and adding them here
    // would release them twice.
    m_data = {o, o2, fresh};
}

TEST(AvCharAnimRuns, AFileOf65536RunsGetsNoAnimationData) {
    // Every id is different, so each sequence forms a run of its own.
    std::vector<uint32_t> ids(65536);
    for (uint32_t i = 0; i < ids.size(); ++i)
        ids[i] = 0x30000000 + i;
    LogCapture log;
    // The refusal gives a null result and one log line and leaves nothing in the cache.
    EXPECT_EQ(AvCharAnimGetFrom(u"huge.mdl", ids.data(), uint32_t(ids.size()), nullptr, 0, false), nullptr);
    EXPECT_EQ(log.Count(u"65536 sequence runs"), 1u);
    EXPECT_EQ(AvCharAnimCacheCount(), 0u);
    // One fewer is indexed; its last run is reachable.
    ids.pop_back();
    CAvCharAnimData* d = AvCharAnimGetFrom(u"HUGE.mdl", ids.data(), uint32_t(ids.size()), nullptr, 0, false);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->m_dataArray.Count(), 65535u);
    // With 65535 runs the last index is 65534, which keeps the largest 16-bit value, 65535, free.
    EXPECT_EQ(d->m_dataArray.Top().first, 65534u);
    // Only one id is passed this time, yet the full record comes back: a known name is enough, and
    // the arguments are not indexed again.
    EXPECT_EQ(AvCharAnimGetFrom(u"huge.MDL", ids.data(), 1, nullptr, 0, false), d) << "names match case-blind";
    AvCharAnimRelease(d);
    AvCharAnimRelease(d);
    // Two gets were matched by two releases, but an idle record stays cached, so the shutdown is
    // needed to empty the cache.
    AvCharAnimShutdown();
    EXPECT_EQ(AvCharAnimCacheCount(), 0u);
}

} // namespace
