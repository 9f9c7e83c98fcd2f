// Sound and spawn events of sequences, sounds following their model and the
// script parameters they take. The sound engine runs without a device (its
// handles carry no sound); a recorder in front of it notes every call and
// says which sounds are still playing.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlEvent.h"
#include "MdlModelRig.h"
#include "support/LogCapture.h"

namespace {

constexpr uint32_t LOOP     = 0x5601;  // one 1 s sequence, looping, two sounds at 0.5 s
constexpr uint32_t SPAWNER  = 0x5602;  // spawn keys at 1000 and 5000
constexpr uint32_t CHILD_A  = 0x5603;
constexpr uint32_t CHILD_B  = 0x5604;
constexpr uint32_t KEEPER   = 0x5605;  // spawns CHILD_A for good at creation
constexpr uint32_t SELF     = 0x5606;  // spawns itself for good
constexpr uint32_t RING_A   = 0x5607;  // spawns RING_B for good, which spawns RING_A
constexpr uint32_t RING_B   = 0x5608;
constexpr uint32_t LONER    = 0x5609;  // spawns NO_KEY at 1000
constexpr uint32_t NO_KEY   = 0x560A;  // no link key

struct SoundCall {
    char        what;  // p play, m move, s script parameter, c close
    HSound      sound;
    std::u16string path;
    uint32_t    flags;
    float       position[3];
    uint32_t    key;
    int32_t     value;
};

struct SoundRecorder {
    SoundRecorder() {
        s_self = this;
        ModelSetSoundCalls(&s_calls);
    }
    ~SoundRecorder() {
        ModelSetSoundCalls(nullptr);
        s_self = nullptr;
    }
    std::vector<SoundCall> Of(char what) const {
        std::vector<SoundCall> out;
        for (const SoundCall& c : calls)
            if (c.what == what)
                out.push_back(c);
        return out;
    }

    std::vector<SoundCall> calls;
    std::set<HSound>       ended;
    bool                   refuse = false;  // play gives no handle

private:
    static HSound Play(const char16_t path[], uint32_t flags, const float p[3], float volume) {
        HSound h = s_self->refuse ? nullptr : SoundPlay3d(path, flags, p, volume);
        s_self->calls.push_back({'p', h, path, flags, {p[0], p[1], p[2]}, 0, 0});
        return h;
    }
    static bool Move(HSound h, const float p[3]) {
        s_self->calls.push_back({'m', h, u"", 0, {p[0], p[1], p[2]}, 0, 0});
        return !s_self->ended.count(h);
    }
    static void Param(HSound h, uint32_t key, int32_t value) {
        s_self->calls.push_back({'s', h, u"", 0, {}, key, value});
    }
    static void Close(HSound h) {
        s_self->calls.push_back({'c', h, u"", 0, {}, 0, 0});
        SoundClose(h);
    }
    static inline SoundRecorder*       s_self  = nullptr;
    static inline const ModelSoundCalls s_calls = {Play, Move, Param, Close};
};

class MdlEventTest : public MdlModelTestBase {
protected:
    MdlEventTest() {
        Put(LOOP, [](ContentExpFile& f) {
            f.sounds             = {u"a.wav", u"b.wav"};
            f.skeleton.sequences = {{0, 1, 0, 100000, 0, 0, 0, 1.0f}};
            f.skeleton.sounds    = {ContentExpSound{0, 50000, 0, 0.8f, {{1, 2, 3}}},
                                    ContentExpSound{0, 50000, 1, 0.5f, {{0, 0, 0}}}};
            f.skeleton.spawns.clear();
        });
        for (uint32_t id : {CHILD_A, CHILD_B})
            Put(id, [](ContentExpFile& f) {
                f.skeleton.linkKey = 7;
                f.skeleton.spawns.clear();
            });
        Put(SPAWNER, [](ContentExpFile& f) {
            f.spawnModels     = {ModelIdName(CHILD_A), ModelIdName(CHILD_B)};
            f.skeleton.spawns = {{{1000, 0, 0}}, {{5000, 0, 1}}};
        });
        Put(NO_KEY, [](ContentExpFile& f) { f.skeleton.spawns.clear(); });
        Put(LONER, [](ContentExpFile& f) {
            f.spawnModels     = {ModelIdName(NO_KEY)};
            f.skeleton.spawns = {{{1000, 0, 0}}};
        });
        PutPermanent(KEEPER, CHILD_A);
        PutPermanent(SELF, SELF);
        PutPermanent(RING_A, RING_B);
        PutPermanent(RING_B, RING_A);
    }
    void PutPermanent(uint32_t id, uint32_t spawned) {
        Put(id, [spawned](ContentExpFile& f) {
            f.skeleton.linkKey = 7;
            f.spawnModels      = {ModelIdName(spawned)};
            f.skeleton.spawns  = {{{4000, 1, 0}}, {{0x7FFFFFFF, 0, 0}}};
        });
    }
    static CModel* M(HModel h) { return ModelFromHandle(h); }
    static std::vector<CModel*>& Children(HModel h) { return M(h)->m_actionPoints[0].children; }
    static uint32_t IdOf(const CModel* m) { return FileNameToId(m->m_skel->m_name.c_str()); }
};

}  // namespace

// A 1 s loop with two sounds at 0.5 s: each pass over 0.5 s starts both, in
// table order, also when the step runs over the end into the next loop.
TEST_F(MdlEventTest, LoopingSoundsFireOncePerPass) {
    SoundRecorder rec;
    HModel        h = Make(LOOP, 0, {100, 0, 0});
    const struct {
        int32_t  step;
        int32_t  time;    // after the step
        size_t   played;  // so far
    } steps[] = {
        {40000, 40000, 0},   {10000, 50000, 0},   // a window ends before its end time
        {1, 50001, 2},       {49999, 100000, 2},  // onto the end exactly: not round yet
        {50000, 50000, 2},                        // round, up to (not over) 0.5 s
        {60000, 10000, 4},                        // over the end: the rest of this loop
        {60000, 70000, 6},   {90000, 60000, 8},   // over the end: the next loop's start
        {100000, 60000, 10},                      // a whole loop
    };
    for (const auto& s : steps) {
        AnimAdvance(M(h), s.step);
        EXPECT_EQ(M(h)->m_anim.current.time, s.time) << s.step;
        EXPECT_EQ(rec.Of('p').size(), s.played) << s.step << " to " << s.time;
    }
    const std::vector<SoundCall> played = rec.Of('p');
    EXPECT_EQ(played[0].path, u"a.wav");
    EXPECT_EQ(played[1].path, u"b.wav");
    EXPECT_EQ(played[0].flags, MODEL_EVENT_SOUND_FLAGS);
    EXPECT_EQ(played[0].position[0], 101.0f);  // the local point placed with the model
    EXPECT_EQ(played[0].position[2], 3.0f);
    EXPECT_EQ(M(h)->m_sounds.size(), 10u);
    EXPECT_TRUE(M(h)->m_flags & MODEL_FLAG_SOUNDS);

    // Creation flag 8 takes the other flags; creation flag 4 plays nothing.
    HModel alt = Make(LOOP, MODEL_CREATE_ALT_SOUNDS), quiet = Make(LOOP, MODEL_CREATE_NO_SOUNDS);
    rec.calls.clear();
    AnimAdvance(M(alt), 60000);
    AnimAdvance(M(quiet), 60000);
    ASSERT_EQ(rec.Of('p').size(), 2u);
    EXPECT_EQ(rec.Of('p')[0].flags, MODEL_EVENT_SOUND_FLAGS_ALT);
}

// A held sequence stops at its end and fires nothing more.
TEST_F(MdlEventTest, AHeldSequenceFiresNothingAfterItsEnd) {
    SoundRecorder rec;
    HModel        h = Make(LOOP);
    ModelPlayAnim(h, 1, SEQ_PLAY_HOLD | SEQ_PLAY_NO_BLEND);
    for (int32_t step : {30000, 30000, 60000, 60000, 100000})
        AnimAdvance(M(h), step);
    EXPECT_EQ(M(h)->m_anim.current.time, 100000);
    EXPECT_EQ(rec.Of('p').size(), 2u);
}

// Spawn windows [from, to) against keys 1000 and 5000: each key spawns its
// model, linked at the point of the model's link key as a temporary child.
TEST_F(MdlEventTest, SpawnWindowsPickTheirKeys) {
    const struct {
        int32_t               from, to;
        std::vector<uint32_t> spawned;
    } cases[] = {
        {2000, 6000, {CHILD_B}}, {0, 1000, {}},    {1000, 1001, {CHILD_A}},
        {0, 6000, {CHILD_A, CHILD_B}}, {5001, 0x7FFFFFFF, {}},
    };
    for (const auto& c : cases) {
        HModel h = Make(SPAWNER);
        SpawnEventsFire(M(h), M(h)->m_anim.current.sequence, c.from, c.to);
        std::vector<uint32_t> ids;
        for (const CModel* child : Children(h)) {
            ids.push_back(IdOf(child));
            EXPECT_TRUE(child->m_flags & MODEL_FLAG_TEMPORARY);
            EXPECT_EQ(child->m_refCount.load(), 1u);  // the link's alone
        }
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.spawned) << c.from << ", " << c.to;
    }
    // The advance fires the same: the figure's sequence 1 runs 0 to 10000.
    HModel h = Make(SPAWNER);
    AnimAdvance(M(h), 4000);
    EXPECT_EQ(Children(h).size(), 1u);
    AnimAdvance(M(h), 4000);
    EXPECT_EQ(Children(h).size(), 2u);
    // A spawned model without a link key is not linked and goes at once.
    HModel         loner = Make(LONER);
    const uint32_t live  = ModelLiveCount();
    SpawnEventsFire(M(loner), M(loner)->m_anim.current.sequence, 0, 2000);
    EXPECT_EQ(ModelLiveCount(), live);
    EXPECT_TRUE(Children(loner).empty());
}

// The last key at 0x7FFFFFFF spawns once, at creation, for good; a file that
// spawns itself, or a ring of files back to one being built, is refused with
// one line instead of building without end.
TEST_F(MdlEventTest, ThePermanentSpawnAndItsRefusals) {
    LogCapture log;
    HModel     keeper = Make(KEEPER);
    ASSERT_EQ(Children(keeper).size(), 1u);
    EXPECT_EQ(IdOf(Children(keeper)[0]), CHILD_A);
    EXPECT_FALSE(Children(keeper)[0]->m_flags & MODEL_FLAG_TEMPORARY);

    HModel self = Make(SELF);
    EXPECT_TRUE(Children(self).empty());
    EXPECT_EQ(log.Count(u"Model 0x005606: spawns 0x005606, which is being built already"), 1u);
    HModel ring = Make(RING_A);
    ASSERT_EQ(Children(ring).size(), 1u);
    EXPECT_TRUE(M(ring)->m_actionPoints[0].children[0]->m_actionPoints[0].children.empty());
    EXPECT_EQ(log.Count(u"Model 0x005608: spawns 0x005607, which is being built already"), 1u);
    EXPECT_EQ(log.Count(u"which is being built already"), 2u);
    // The timed key of the same table does not fire at creation.
    EXPECT_EQ(ModelLiveCount(), 5u);
}

// Parameters stay sorted by key (unsigned); a changed value goes to every
// playing sound, an unchanged one to none; a new sound takes them all.
TEST_F(MdlEventTest, ScriptParametersReachEverySound) {
    SoundRecorder rec;
    HModel        h = Make(LOOP);
    ModelSetSoundParam(h, 0x80000000, 1);
    ModelSetSoundParam(h, 5, 2);
    EXPECT_TRUE(rec.calls.empty());  // nothing plays yet
    AnimAdvance(M(h), 60000);
    ASSERT_EQ(rec.Of('s').size(), 4u);  // two sounds, two parameters each, in key order
    EXPECT_EQ(rec.Of('s')[0].key, 5u);
    EXPECT_EQ(rec.Of('s')[1].key, 0x80000000u);

    const struct {
        uint32_t key, value;
        size_t   sent;  // calls this one made
    } steps[] = {{5, 2, 0}, {5, 3, 2}, {0xFFFFFFFF, 4, 2}, {0xFFFFFFFF, 4, 0}, {1, 0, 2}};
    for (const auto& s : steps) {
        rec.calls.clear();
        ModelSetSoundParam(h, s.key, s.value);
        EXPECT_EQ(rec.Of('s').size(), s.sent) << s.key << "=" << s.value;
        for (const SoundCall& c : rec.Of('s'))
            EXPECT_EQ(c.value, int32_t(s.value));
    }
    const std::vector<ModelSoundParam>& p = M(h)->m_soundParams;
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].key, 1u);
    EXPECT_EQ(p[1].key, 5u);
    EXPECT_EQ(p[1].value, 3u);
    EXPECT_EQ(p[3].key, 0xFFFFFFFFu);
}

// The follow moves each sound to its model-local point as placed now; an
// ended sound is closed and the last record takes its slot; a sound the
// engine never started goes at the first follow.
TEST_F(MdlEventTest, SoundsFollowTheModelUntilTheyEnd) {
    SoundRecorder rec;
    Put(LOOP + 100, [](ContentExpFile& f) {
        f.sounds             = {u"a.wav", u"b.wav", u"c.wav"};
        f.skeleton.sequences = {{0, 1, 0, 100000, 0, 0, 0, 1.0f}};
        f.skeleton.sounds    = {ContentExpSound{0, 10, 0, 1, {{1, 0, 0}}}, ContentExpSound{0, 20, 1, 1, {{2, 0, 0}}},
                                ContentExpSound{0, 30, 2, 1, {{3, 0, 0}}},
                                ContentExpSound{0x10000, 0, 0, 1, {{0, 0, 9}}}};
        f.skeleton.spawns.clear();
    });
    HModel  h = Make(LOOP + 100, 0, {10, 20, 30});
    CModel* m = M(h);
    ASSERT_EQ(m->m_ambientSounds.size(), 1u);
    EXPECT_EQ(rec.Of('p')[0].position[2], 39.0f);  // the ambient sound, started where the model stands
    AnimAdvance(m, 100);
    ASSERT_EQ(m->m_sounds.size(), 3u);
    const HSound first = m->m_sounds[0].sound, third = m->m_sounds[2].sound;

    Vec3 forward{0, 1, 0}, up{0, 0, -1};
    ModelSetPosition(h, {50, 0, 0}, forward, up);
    rec.ended = {first};
    rec.calls.clear();
    SoundsFollowModel(m);
    ASSERT_EQ(m->m_sounds.size(), 2u);
    EXPECT_EQ(m->m_sounds[0].sound, third);
    EXPECT_EQ(m->m_sounds[0].position[0], 3.0f);
    ASSERT_EQ(rec.Of('c').size(), 1u);
    EXPECT_EQ(rec.Of('c')[0].sound, first);
    // Every playing one is where its point is now, the ambient one too (not
    // moved twice by its own start position).
    const std::vector<SoundCall> moved = rec.Of('m');
    ASSERT_EQ(moved.size(), 4u);
    EXPECT_EQ(moved[1].position[0], 53.0f);
    EXPECT_EQ(moved[3].position[0], 50.0f);
    EXPECT_EQ(moved[3].position[2], 9.0f);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_SOUNDS);

    // All ended: the lists empty and the live-sounds flag clears.
    rec.ended = {m->m_sounds[0].sound, m->m_sounds[1].sound, m->m_ambientSounds[0].sound};
    SoundsFollowModel(m);
    EXPECT_TRUE(m->m_sounds.empty());
    EXPECT_TRUE(m->m_ambientSounds.empty());
    EXPECT_FALSE(m->m_flags & MODEL_FLAG_SOUNDS);

    // With sound off the engine gives no handle: the record waits for the
    // next follow, which the update makes.
    rec.refuse = true;
    AnimAdvance(m, 100000);
    ASSERT_EQ(m->m_sounds.size(), 3u);
    EXPECT_EQ(m->m_sounds[0].sound, nullptr);
    rec.calls.clear();
    ModelSetSoundParam(h, 1, 1);
    EXPECT_TRUE(rec.calls.empty());
    TArray<HGrModel> list;
    ModelUpdate(h, 0, &list, 0);
    EXPECT_TRUE(m->m_sounds.empty());
    EXPECT_TRUE(rec.Of('c').empty());
}
