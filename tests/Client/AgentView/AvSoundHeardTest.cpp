// Agent sounds as a listener hears them: OpenAL Soft's loopback device mixes
// when asked, and what it renders is measured. Each file is a mono sweep of a
// length of its own (or silence), so the length heard tells which file played;
// footsteps' files are the model's sound paths in the rig's folder, hit,
// crowd and armour files are stored by id in a default archive. The sounds
// stand 5 units from the listener, each on one side: the facing ear tells.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvProj.h"
#include "Client/AgentView/AvSound.h"
#include "Client/AgentView/AvSteps.h"
#include "Client/AgentView/AvTrigger.h"
#include "Engine/Model/MdlAnimModel.h"
#include "Engine/Model/MdlModelRig.h"
#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndEnvironment.h"
#include "Engine/Sound/Sound.h"
#include "content/Content.h"
#include "content/ContentAgentSound.h"
#include "content/ContentPlayerParts.h"
#include "content/ContentSndScript.h"
#include "support/ArchiveFiles.h"
#include "support/SoundMp3.h"
#include "support/SoundRig.h"
#include "support/TempFolder.h"
#include "AvSoundListen.h"

namespace {

std::vector<uint8_t> ShSilentMp3(uint32_t ms) {
    Mp3EncodeParams params;
    params.sampleRate = 22050;
    params.mode       = Mp3ChannelMode::Mono;
    params.kbps       = 32;
    return Mp3Encode(Mp3MakeWave(Mp3Wave::Silence, 22050, 1, 22050 * ms / 1000), params);
}

class AvSoundHeardTest : public MdlModelTestBase {
protected:
    void SetUp() override {
        m_archive = ArchiveOpenDefault(m_folder.PathW("Kv.dat"), PropContextGet());
        ASSERT_TRUE(m_archive);
        OpenALTestUseLoopback(true);
        m_sound = std::make_unique<SoundRig>(SoundRig::Start{ShStartOpenAL});
        ASSERT_EQ(SndGetDevice(), OpenALDevice());
        // The room's reverb off (the default one pans its late reverb to the
        // right): its tail would outlast each file and blur the ears; the dry
        // sound is what these checks measure.
        SndEnvironmentApply(false);
        AvTriggerResetClock();
        RandomSeed(0x5EED, 0x136);
        AvSoundInit();
    }
    void TearDown() override {
        AvSoundClear();
        AvTriggerClear();
        AvTriggerResetClock();
        SoundSetQuality(2);
        m_sound.reset();
        OpenALTestUseLoopback(false);
        if (m_archive)
            ArchiveCloseDefault(m_archive, PropContextGet());
    }

    ShHeard Listen(uint32_t ms, uint32_t frameMs = kShFrameMs) { return ShListen(*m_sound, ms, frameMs); }

    // The set's file of that id, stored where the agent view plays it from.
    void StoreSetFile(uint32_t id) {
        const ContentFile* row = ContentFind(id);
        ASSERT_TRUE(row) << "the set serves " << id;
        ContentBytes bytes;
        ContentWriteFile(*row, CONTENT_DEFAULT_SEED, &bytes);
        ArchiveStoreId(id, bytes);
    }
    std::u16string Sweep(const std::string& name, uint32_t ms) { return m_sound->Write(name, SoundMp3(false, ms)); }
    void StoreSweep(uint32_t id, uint32_t ms) { ArchiveStoreId(id, SoundMp3(false, ms)); }

    TempFolder                m_folder;
    HArchive                  m_archive = nullptr;
    std::unique_ptr<SoundRig> m_sound;
};

std::array<float, 3> ShSoundRec(uint32_t path, uint32_t key) {
    return {std::bit_cast<float>(path), 0.0f, std::bit_cast<float>(key)};
}

// A walker's footfalls, each on its own ground and side of the listener (at
// the origin facing +y: its right hand is +x in the world's left-handed
// frame). Each file's length is heard back, and the ear that faces the step
// at least 20 dB louder than the other (measured: 47 to 52 dB, the files'
// lengths to one 10 ms window; files swapped by surface, profession or foot
// differ by 200 ms or more, the wrong ear is as much quieter).
TEST_F(AvSoundHeardTest, FootfallsPlayTheirSurfaceAndProfessionsFileInTheEarThatFacesThem) {
    constexpr uint32_t FIGURE = 0x7136;
    const std::u16string grass2 = Sweep("grass_p2.mp3", 300), grass2b = Sweep("grass_p2_right.mp3", 500),
                         grass5 = Sweep("grass_p5.mp3", 900), dirt2 = Sweep("dirt_p2.mp3", 700);
    const uint32_t keys[] = {AvSoundFootstepKey(AvSoundFootstepIndex(3, 2, 0)),
                             AvSoundFootstepKey(AvSoundFootstepIndex(3, 2, 1)),
                             AvSoundFootstepKey(AvSoundFootstepIndex(3, 5, 0)),
                             AvSoundFootstepKey(AvSoundFootstepIndex(1, 2, 0))};
    Put(FIGURE, [&](ContentExpFile& f) {
        f.skeleton.sounds.clear();  // the figure's own sequence sounds
        f.sounds               = {grass2, grass2b, grass5, dirt2};
        f.skeleton.soundPoints = {ShSoundRec(0, keys[0]), ShSoundRec(1, keys[1]), ShSoundRec(2, keys[2]),
                                  ShSoundRec(3, keys[3])};
        std::sort(f.skeleton.soundPoints.begin(), f.skeleton.soundPoints.end(),
                  [](auto& a, auto& b) { return std::bit_cast<uint32_t>(a[2]) < std::bit_cast<uint32_t>(b[2]); });
    });
    HModel m = Make(FIGURE);
    const struct {
        const char* what;
        uint32_t    foot, profession, tile;
        float       x;
        uint32_t    ms;
    } steps[] = {
        {"grass, profession 2, left foot, on the right", 0, 2, 3, 5, 300},
        {"grass, profession 2, right foot, on the left", 1, 2, 3, -5, 500},
        {"grass, no profession (taken as 2), on the left", 0, 0, 3, -5, 300},
        {"grass, profession 5, on the right", 0, 5, 3, 5, 900},
        {"dirt, profession 2, on the left", 0, 2, 1, -5, 700},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        AvSoundPlayFootstep(m, s.foot, s.profession, s.tile, {s.x, 0, 0}, false);
        const ShHeard h = Listen(1500);
        ASSERT_TRUE(h.any) << "nothing heard";
        // Measured: the file's length and one window more.
        EXPECT_NEAR(double(h.Ms()), double(s.ms), 30.0);
        EXPECT_GE(ShFacingEarDb(h, s.x), 20.0) << "left " << h.left << " right " << h.right;
    }
    // A key the model has no file for is silent.
    AvSoundPlayFootstep(m, 1, 5, 3, {5, 0, 0}, false);
    EXPECT_FALSE(Listen(1000).any);
}

// The game's camera stands 360 to 540 units from the agents it shows: an
// agent's footstep, voice and item sound there are heard, each its file's
// length in the ear that faces it. Sounds given no reach of their own carry
// 40 x 480 units; at a reach scaled by 1 (40 units) they are refused.
TEST_F(AvSoundHeardTest, AnAgentsStepVoiceAndItemAreHeardFromWhereTheCameraStands) {
    constexpr uint32_t   FIGURE = 0x7138;
    const std::u16string step = Sweep("far_step.mp3", 300), voice = Sweep("far_voice.mp3", 600),
                         item = Sweep("far_item.mp3", 900);
    const uint32_t stepKey = AvSoundFootstepKey(AvSoundFootstepIndex(3, 2, 0));
    const uint32_t painKey = AvSoundVoiceKey(AV_SOUND_VOICE_PAIN);
    Put(FIGURE, [&](ContentExpFile& f) {
        f.skeleton.sounds.clear();
        f.sounds               = {step, voice};
        f.skeleton.soundPoints = {ShSoundRec(0, stepKey), ShSoundRec(1, painKey)};
        std::sort(f.skeleton.soundPoints.begin(), f.skeleton.soundPoints.end(),
                  [](auto& a, auto& b) { return std::bit_cast<uint32_t>(a[2]) < std::bit_cast<uint32_t>(b[2]); });
    });
    HModel m = Make(FIGURE);
    const struct {
        const char*                      what;
        float                            x;
        uint32_t                         ms;
        std::function<void(const Vec3&)> play;
    } sounds[] = {
        {"footstep, 400 units right", 400, 300, [&](const Vec3& at) { AvSoundPlayFootstep(m, 0, 2, 3, at, false); }},
        {"pain voice, 540 units left", -540, 600,
         [&](const Vec3& at) { AvSoundPlayVoiceOnce(m, AV_SOUND_VOICE_PAIN, at, false); }},
        {"item sound, 360 units right", 360, 900,
         [&](const Vec3& at) { AvSoundPlayFileOnce(item.c_str(), at, false); }},
    };
    for (const auto& s : sounds) {
        SCOPED_TRACE(s.what);
        s.play({s.x, 0, 0});
        const ShHeard h = Listen(s.ms + 600);
        ASSERT_TRUE(h.any) << "nothing heard";
        EXPECT_NEAR(double(h.Ms()), double(s.ms), 30.0);
        EXPECT_GE(ShFacingEarDb(h, s.x), 20.0) << "left " << h.left << " right " << h.right;
    }
}

// Mask 0x6 on class 1 picks material 2's file (87269) or material 4's
// (79822) with equal chance; class 10 plays 111859 whatever the material.
// Limit: chi-square with one degree of freedom below 10.83 (p = 0.001).
TEST_F(AvSoundHeardTest, HitsPlayTheirMaterialsFilesAndClassTenItsOne) {
    StoreSweep(87269, 200);
    StoreSweep(79822, 600);
    StoreSweep(111859, 1000);
    int two = 0, four = 0;
    constexpr int DRAWS = 80;
    for (int i = 0; i < DRAWS; ++i) {
        AvSoundPlayHit(nullptr, 1, 0x6, {0, 5, 0}, 1.0f, false, false, false);
        const uint32_t ms = Listen(900).Ms();
        two += ms > 100 && ms < 350;
        four += ms > 450 && ms < 750;
        AvTriggerUpdate(13.0f);  // a window of its own for each hit: no crowd
    }
    EXPECT_EQ(two + four, DRAWS) << "each hit heard as one of the two files";
    const double half = DRAWS / 2.0;
    EXPECT_LT((two - half) * (two - half) / (half / 2.0), 10.83) << two << " of " << DRAWS;
    for (uint32_t material : {1u, 0x6u, 0x200u}) {
        AvSoundPlayHit(nullptr, 10, material, {0, 5, 0}, 1.0f, false, false, false);
        EXPECT_NEAR(double(Listen(1500).Ms()), 1000.0, 30.0) << material;
        AvTriggerUpdate(13.0f);
    }
}

// Class 2's hit on material 1 is a silent file here, its crowd layer (78952)
// a sweep: nothing is heard over the first 15 hits of the window, the crowd
// only once more have come.
TEST_F(AvSoundHeardTest, TheCrowdIsHeardOnlyBeyondFifteenHitsInTheWindow) {
    ASSERT_NE(AvSoundHitFile(2, 1), 0u) << "class 2's file for material 1";
    ArchiveStoreId(AvSoundHitFile(2, 1), ShSilentMp3(200));
    ASSERT_EQ(AvSoundCrowdFile(2), 78952u);
    StoreSweep(78952, 400);
    for (int i = 0; i < 15; ++i) {
        AvSoundPlayHit(nullptr, 2, 1, {0, 5, 0}, 1.0f, false, false, false);
        EXPECT_FALSE(Listen(300).any) << "hit " << i + 1;
    }
    bool heard = false;
    for (int i = 0; i < 60 && !heard; ++i) {
        AvSoundPlayHit(nullptr, 2, 1, {0, 5, 0}, 1.0f, false, false, false);
        heard = Listen(300).any;
    }
    EXPECT_TRUE(heard) << "one chance in six a hit, 60 hits: the crowd sounds";
}

// Armour steps by sound quality: 0 none, 1 the controlled agent's only, 2 all.
TEST_F(AvSoundHeardTest, ArmourStepsAreHeardByQualityLevel) {
    StoreSweep(230095, 300);  // group 1, flag 0x200
    const struct {
        uint32_t quality;
        bool     controlled, heard;
    } levels[] = {{0, true, false}, {1, false, false}, {1, true, true}, {2, false, true}};
    for (const auto& l : levels) {
        SoundSetQuality(l.quality);
        AvSoundPlayArmorStep(1, 0x240, {0, 5, 0}, l.controlled);
        const ShHeard h = Listen(800);
        EXPECT_EQ(h.any, l.heard) << "quality " << l.quality << (l.controlled ? ", controlled" : "");
        if (l.heard) {
            EXPECT_NEAR(double(h.Ms()), 300.0, 30.0);
        }
    }
}

// The flight file is a script here that waits as many milliseconds as its
// flight value says, then plays a sweep: the sweep's onset is the value the
// projectile's flight time gave (0.22 s less than the flight, at least 100),
// heard at the flight's nine-tenths point. The engine ticks every 10 ms; a
// value of 30 (the floor of 100 lost) or 100 for 280 falls outside the limits.
TEST_F(AvSoundHeardTest, TheFlightScriptWaitsItsValueBeforeTheSoundIsHeard) {
    const std::u16string sweep = Sweep("flight.mp3", 200);
    ContentSndCode       code;
    code.Push(int32_t(AV_SOUND_PARAM_FLIGHT))
        .Op(SND_OP_GET_SCRIPT_PARAM)
        .Op(SND_OP_WAIT)
        .Push(0)
        .Op(SND_OP_PLAY)
        .Op(SND_OP_WAIT_CHILDREN)
        .Op(SND_OP_END);
    ContentSndScript script;
    script.names = {sweep};
    script.code  = code.bytes;
    ContentBytes file;
    ContentSndScriptFile(script, &file);
    ArchiveStoreId(AV_SOUND_FILE_FLIGHT, file);
    const struct {
        float    seconds;
        uint32_t onsetMs;
    } flights[] = {{0.25f, 100}, {0.0f, 100}, {0.5f, 280}, {1.22f, 1000}};
    for (const auto& f : flights) {
        // From 90 units behind the listener to 10 ahead: nine tenths is 5 units in front.
        AvSoundPlayFlight(f.seconds, {-90, 5, 0}, {10, 5, 0}, false);
        const ShHeard h = Listen(1500, 10);
        ASSERT_TRUE(h.any) << f.seconds;
        // The child's start takes a few ticks more (measured: 40 to 50 ms).
        EXPECT_GE(h.firstMs, f.onsetMs) << f.seconds;
        EXPECT_LE(h.firstMs, f.onsetMs + 70) << f.seconds;
        EXPECT_NEAR(double(h.Ms()), 200.0, 30.0) << f.seconds;
    }
}

// The set's own hit and armour-step files, played where a fight plays them:
// each case's file (the hit table's, the single file of its class, the
// armour group's file of the first flag set) is heard for the length the
// set's writer gave it, to one 10 ms window more (the set's files sound
// 20 ms apart: a neighbour's file falls outside).
TEST_F(AvSoundHeardTest, TheSetsHitAndArmourFilesAreHeardWhereTheyPlay) {
    uint32_t        count = 0;
    const uint32_t* ids   = AvSoundFileIds(&count);
    ASSERT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_NO_FATAL_FAILURE(StoreSetFile(ids[i]));
    SoundSetQuality(2);
    const struct {
        const char* what;
        uint32_t    soundClass, material, file;
    } hits[] = {
        {"class 1 on material 1", 1, 0x1, 79815},    {"class 2 on material 512", 2, 0x200, 78354},
        {"class 3 on material 32", 3, 0x20, 111856}, {"class 5 on material 16", 5, 0x10, 205590},
        {"class 7 on material 128", 7, 0x80, 79096}, {"class 8", 8, 0x4, 111858},
        {"class 14", 14, 0x100, 111860},
    };
    for (const auto& h : hits) {
        SCOPED_TRACE(h.what);
        const uint32_t ms = ContentAgentSoundMs(h.file);
        ASSERT_GT(ms, 0u) << "the set's file " << h.file;
        AvSoundPlayHit(nullptr, h.soundClass, h.material, {0, 5, 0}, 1.0f, false, false, false);
        const ShHeard heard = Listen(ms + 600);
        ASSERT_TRUE(heard.any) << "nothing heard";
        // At the range of 1 given here the file's tail ends within its last window.
        EXPECT_NEAR(double(heard.Ms()), double(ms) + 5, 10.0);
        AvTriggerUpdate(13.0f);  // a window of its own for each hit: no crowd
    }
    const struct {
        uint32_t group, flags, file;
    } steps[] = {{0, 0x20 | 0x2, 230139}, {0, 0x40, 230073}, {1, 0x2, 230029}, {1, 0x200 | 0x40, 230095}};
    for (const auto& st : steps) {
        SCOPED_TRACE(testing::Message() << "armour group " << st.group << ", flags " << st.flags);
        const uint32_t ms = ContentAgentSoundMs(st.file);
        ASSERT_GT(ms, 0u) << "the set's file " << st.file;
        AvSoundPlayArmorStep(st.group, st.flags, {0, 5, 0}, false);
        const ShHeard heard = Listen(ms + 600);
        ASSERT_TRUE(heard.any) << "nothing heard";
        EXPECT_NEAR(double(heard.Ms()), double(ms) + kShTailMs, 10.0);
    }
}

// The set's flight and result scripts with the sweeps they play. The flight
// script's sweep starts once the flight value has passed (at least 100 ms:
// a flight of 0.25 s gives 100, not 30); the result script plays the sweep
// of the result, the last one for a result beyond 4. Each sweep is heard for
// the length the set's writer gave it (a neighbour's is 20 ms away).
TEST_F(AvSoundHeardTest, TheSetsFlightAndResultScriptsAreHeardByTheirValues) {
    for (uint32_t script : {AV_SOUND_FILE_FLIGHT, AV_SOUND_FILE_RESULT}) {
        ASSERT_NO_FATAL_FAILURE(StoreSetFile(script));
        const ContentFile* row = ContentFind(script);
        for (uint32_t dep : row->depends) {
            if (dep) {
                ASSERT_NO_FATAL_FAILURE(StoreSetFile(dep));
            }
        }
    }
    const uint32_t flightMs = ContentAgentSoundMs(CONTENT_AGENT_SOUND_FLIGHT_SWEEP);
    ASSERT_GT(flightMs, 0u);
    const struct {
        float    seconds;
        uint32_t onsetMs;
    } flights[] = {{0.25f, 100}, {0.72f, 500}, {1.22f, 1000}};
    for (const auto& f : flights) {
        SCOPED_TRACE(testing::Message() << "flight of " << f.seconds << " s");
        AvSoundPlayFlight(f.seconds, {-90, 5, 0}, {10, 5, 0}, false);
        const ShHeard h = Listen(f.onsetMs + flightMs + 500, 10);
        ASSERT_TRUE(h.any) << "nothing heard";
        // The sweep's start takes a few ticks more (as for the hand-made script).
        EXPECT_GE(h.firstMs, f.onsetMs);
        EXPECT_LE(h.firstMs, f.onsetMs + 70);
        EXPECT_NEAR(double(h.Ms()), double(flightMs) + kShTailMs, 10.0);
    }
    const struct {
        uint32_t weaponClass, materials, result, sweep;
    } results[] = {{3, 0x4, 0, 0}, {1, 0x1, 1, 1}, {7, 0x200, 2, 2}, {2, 0x10, 3, 3},
                   {5, 0x6, 4, 4},  {3, 0x4, 5, 5}, {3, 0x4, 9, 5}};
    for (const auto& r : results) {
        SCOPED_TRACE(testing::Message() << "result " << r.result << ", weapon class " << r.weaponClass);
        const uint32_t ms = ContentAgentSoundMs(CONTENT_AGENT_SOUND_RESULT_SWEEP + r.sweep);
        ASSERT_GT(ms, 0u);
        AvSoundPlayResult(r.weaponClass, r.materials, r.result, {0, 5, 0}, false);
        const ShHeard h = Listen(ms + 600);
        ASSERT_TRUE(h.any) << "nothing heard";
        EXPECT_NEAR(double(h.Ms()), double(ms) + kShTailMs, 10.0);
    }
}

// The set's characters step with the sweep of the tile type under them,
// for every profession and foot: a player's skeleton and the monster's
// carry the footstep paths. Each step is heard for its file's length (the
// tile types' files are 20 ms apart) in the ear that faces it.
TEST_F(AvSoundHeardTest, TheSetsCharactersStepWithTheirTileTypesFile) {
    for (uint32_t t = 0; t < CONTENT_AGENT_SOUND_TILE_TYPES; ++t) {
        const ContentFile* row = ContentFind(CONTENT_AGENT_SOUND_FOOTSTEP_BASE + t);
        ASSERT_TRUE(row) << "the set serves tile type " << t + 1 << "'s footstep";
        ContentBytes bytes;
        ContentWriteFile(*row, CONTENT_DEFAULT_SEED, &bytes);
        // Where a download stores it, under the name the models give.
        ArchiveStoreId(ContentFileIdOf(row->baseId), bytes);
    }
    const struct {
        uint32_t    skeleton;
        const char* what;
        uint32_t    tile, profession, foot;
        float       x;
    } steps[] = {
        {CONTENT_PLAYER_SKELETON_BASE, "player, dirt, profession 1, left foot", 1, 1, 0, 5},
        {CONTENT_PLAYER_SKELETON_BASE + 3, "player, grass, no profession, right foot", 3, 0, 1, -5},
        {CONTENT_PLAYER_SKELETON_BASE + 1, "player, tile 12, profession 10, right foot", 12, 10, 1, 5},
        {CONTENT_MONSTER_SKELETON_BASE, "monster, tile 7, profession 4", 7, 4, 0, -5},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.what);
        const ContentFile* row = ContentFind(st.skeleton);
        ASSERT_TRUE(row);
        ContentBytes bytes;
        ContentWriteFile(*row, CONTENT_DEFAULT_SEED, &bytes);
        const uint32_t fileId = ContentFileIdOf(st.skeleton);
        if (!archive.Has(fileId, MODEL_STREAM_EXPANDED))
            archive.Expand(fileId, bytes);
        const HModel m = Make(fileId);
        ASSERT_TRUE(m);
        const uint32_t ms = ContentAgentSoundMs(CONTENT_AGENT_SOUND_FOOTSTEP_BASE + st.tile - 1);
        AvSoundPlayFootstep(m, st.foot, st.profession, st.tile, {st.x, 0, 0}, false);
        const ShHeard h = Listen(ms + 600);
        ASSERT_TRUE(h.any) << "nothing heard";
        EXPECT_NEAR(double(h.Ms()), double(ms) + kShTailMs, 10.0);
        EXPECT_GE(ShFacingEarDb(h, st.x), 20.0) << "left " << h.left << " right " << h.right;
    }
}

// The items' drop and pick-up files of the set, played by the names the
// item views play them by: each heard for its own length (no two alike, so
// a file played for another is heard wrong). They stand 2400 units ahead,
// where the default reach's fall-off is as quiet as a reach of 1 at 5 units:
// at full gain one file's tail (measured: 40 ms) reaches its neighbour's length.
TEST_F(AvSoundHeardTest, TheSetsItemDropAndPickUpFilesAreHeardByTheirNames) {
    const char16_t names[][3] = {{0x67D1, 0x0101, 0}, {0x67D2, 0x0101, 0}, {0x67D3, 0x0101, 0}, {0x67D4, 0x0101, 0},
                                 {0x67D5, 0x0101, 0}, {0x67D6, 0x0101, 0}, {0x67DA, 0x0101, 0}, {0x67DB, 0x0101, 0},
                                 {0x67DC, 0x0101, 0}, {0x67DD, 0x0101, 0}, {0x67E0, 0x0101, 0}, {0x67E1, 0x0101, 0},
                                 {0x67E2, 0x0101, 0}, {0x67E3, 0x0101, 0}, {0x67E9, 0x0101, 0}, {0x67EA, 0x0101, 0}};
    std::vector<uint32_t> lengths;
    for (const auto& name : names)
        ASSERT_NO_FATAL_FAILURE(StoreSetFile(FileNameToId(name)));
    for (const auto& name : names) {
        const uint32_t id = FileNameToId(name);
        SCOPED_TRACE(id);
        const uint32_t ms = ContentAgentSoundMs(id);
        ASSERT_GT(ms, 0u);
        EXPECT_EQ(std::count(lengths.begin(), lengths.end(), ms), 0) << "two item files of one length";
        lengths.push_back(ms);
        AvSoundPlayFileOnce(name, {0, 2400, 0}, false);
        const ShHeard heard = Listen(ms + 600);
        ASSERT_TRUE(heard.any) << "nothing heard";
        EXPECT_NEAR(double(heard.Ms()), double(ms) + 5, 10.0);
    }
}

}  // namespace

namespace {

// A projectile's impact: the flight of 1 s over flat ground ends 5 units
// right of the listener, where the arrow's own impact file (its voice 0) is
// heard once, as the flight ends; a flight that ended more than a second
// before the frame (a long pause) lands without a sound.
TEST_F(AvSoundHeardTest, AProjectileSoundsItsImpactWhereItLandsOnlyInTime) {
    constexpr uint32_t ARROW  = 0x7137;
    const std::u16string impact = Sweep("impact.mp3", 400);
    Put(ARROW, [&](ContentExpFile& f) {
        f.skeleton.sounds.clear();
        f.sounds               = {impact};
        f.skeleton.soundPoints = {ShSoundRec(0, AvSoundVoiceKey(AV_SOUND_VOICE_IMPACT))};
    });
    Make(ARROW);  // loaded: nothing to read ahead
    AvProjSetLineForTest([](const Vec2& a, const Vec2& b, TArray<Vec3>* line) {
        line->Add({a.x, a.y, 0});
        line->Add({(a.x + b.x) / 2, (a.y + b.y) / 2, 0});
        line->Add({b.x, b.y, 0});
    });
    const std::u16string name = ModelIdName(ARROW);
    const auto           fly  = [](uint32_t) {
        ModelTick(0.01f);
        TArray<HGrModel> list;
        AvProjRenderAll(0.01f, &list);
    };
    ASSERT_TRUE(AvProjLaunch(name.c_str(), {-400, 0, 0}, {5, 0, 0}, 1.0f, 0));
    const ShHeard h = ShListen(*m_sound, 1800, 10, fly);
    ASSERT_TRUE(h.any) << "nothing heard";
    EXPECT_EQ(h.onsetsMs.size(), 1u);
    // Measured: 1050 (the engine's start takes a few ticks).
    EXPECT_GE(h.firstMs, 1000u);
    EXPECT_LE(h.firstMs, 1070u);
    EXPECT_NEAR(double(h.Ms()), 400.0, 30.0);
    EXPECT_GE(ShFacingEarDb(h, 5), 20.0) << "left " << h.left << " right " << h.right;

    ASSERT_TRUE(AvProjLaunch(name.c_str(), {-400, 0, 0}, {5, 0, 0}, 1.0f, 0));
    TArray<HGrModel> list;
    AvProjRenderAll(2.5f, &list);
    EXPECT_EQ(AvProjActiveCount(), 0u);
    EXPECT_FALSE(Listen(1000).any) << "a late landing is silent";
    AvProjClear();
    AvProjSetLineForTest(nullptr);
}

}  // namespace
