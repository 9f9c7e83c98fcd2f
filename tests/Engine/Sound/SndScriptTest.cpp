// Sound scripts on the mute device, written by the content set's script
// writer: every command, the stack's rules, waits and runs, children, music
// and the reverb preset, and the files the loader must survive.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndEnvironment.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndTuning.h"
#include "Engine/Sound/Sound.h"
#include "content/ContentSndScript.h"
#include "support/SoundMp3.h"
#include "support/SoundRig.h"

namespace {

constexpr int32_t PAUSE = 100000;  // a wait that holds the state for a look

class ScriptRig : public SoundRig {
public:
    using SoundRig::SoundRig;
    // Plays a script of these names and code from a file of its own.
    HSound Play(const ContentSndCode& code, const std::vector<std::u16string>& names = {u"a.mp3"},
                uint32_t flags = 0) {
        ContentSndScript s;
        s.names = names;
        s.code = code.bytes;
        ContentBytes file;
        ContentSndScriptFile(s, &file);
        std::u16string path = Write("script" + std::to_string(m_count++) + ".bin", file);
        HSound h = SoundPlay(path.c_str(), flags);
        Frame(10);
        return h;
    }
    static SndScriptState State(HSound h) {
        SndScriptState st{};
        SndSound* s = SndSoundOf(h);
        EXPECT_NE(s, nullptr);
        if (s && s->m_context)
            SndScriptGetState(s->m_context, &st);
        return st;
    }

private:
    int m_count = 0;
};

std::vector<int32_t> Stack(const SndScriptState& st) {
    return std::vector<int32_t>(st.stack, st.stack + st.stackCount);
}

uint32_t s_notified;
void Notified(uintptr_t data) {
    s_notified += (uint32_t)data;
}

}  // namespace

// Each command with its operands, then a long wait: the stack and the
// children's request that it left.
TEST(SndScript, Commands) {
    ScriptRig rig("[default]\r\n[voice]\r\nSoundType=1\r\n");
    SoundSetParam(SND_PARAM_MUSIC_EVENT, 42);
    SoundSetParam(SND_PARAM_MUSIC_EVENT_ARG, 0xA);
    SoundSetParam(0x1234, 77);
    struct Case {
        const char* what;
        ContentSndCode code;
        std::vector<int32_t> stack;
        uint32_t flagsSet = 0;
    };
    using C = ContentSndCode;
    const Case cases[] = {
        {"store and push registers", C().Push(7).Reg(SND_OP_STORE_REG, 4).Op(SND_OP_POP).Reg(SND_OP_PUSH_REG, 4), {7}},
        {"register past 31 is register 0", C().Push(5).Reg(SND_OP_STORE_REG, 99).Op(SND_OP_POP).Reg(SND_OP_PUSH_REG, 0), {5}},
        {"store on an empty stack uses the bottom slot", C().Push(9).Op(SND_OP_POP).Reg(SND_OP_STORE_REG, 3).Reg(SND_OP_PUSH_REG, 3), {9, 9}},
        {"pop and discard", C().Push(1).Push(2).Push(3).Op(SND_OP_POP).Op(SND_OP_DISCARD).Op(SND_OP_POP).Op(SND_OP_POP), {}},
        {"add", C().Push(2).Push(3).Op(SND_OP_ADD), {5}},
        {"add wraps", C().Push(INT_MAX).Push(1).Op(SND_OP_ADD), {INT_MIN}},
        {"add on one value: b is the bottom slot", C().Push(4).Op(SND_OP_ADD), {8}},
        {"sub", C().Push(7).Push(3).Op(SND_OP_SUB), {4}},
        {"less", C().Push(2).Push(3).Op(SND_OP_LESS).Push(3).Push(2).Op(SND_OP_LESS), {1, 0}},
        {"equal and not equal", C().Push(2).Push(2).Op(SND_OP_EQUAL).Push(2).Push(2).Op(SND_OP_NOT_EQUAL), {1, 0}},
        {"jump if zero", C().Push(0).Jump(SND_OP_JUMP_IF_ZERO, 13).Push(1).Push(2), {2}},
        {"jump if not zero", C().Push(3).Jump(SND_OP_JUMP_IF_NOT_ZERO, 13).Push(1).Push(2), {2}},
        {"no jump", C().Push(3).Jump(SND_OP_JUMP_IF_ZERO, 13).Push(1).Push(2), {1, 2}},
        {"jump", C().Jump(SND_OP_JUMP, 8).Push(1).Push(2), {2}},
        {"random in a one-value range", C().Push(5).Push(5).Op(SND_OP_RANDOM), {5}},
        {"random other: 3, 3 after 3 gives 3", C().Push(3).Push(3).Push(3).Op(SND_OP_RANDOM_OTHER), {3}},
        {"pan 150 is out of range: -1", C().Push(150).Op(SND_OP_SET_PAN), {}, SND_FLAG_PAN},
        {"volume", C().Push(50).Op(SND_OP_SET_VOLUME), {}, SND_FLAG_VOLUME},
        {"pitch", C().Push(150).Op(SND_OP_SET_PITCH), {}, SND_FLAG_PITCH},
        {"3D mode 1", C().Push(1).Op(SND_OP_SET_3D_MODE), {}, 0x1400},
        {"3D mode 2", C().Push(2).Op(SND_OP_SET_3D_MODE), {}, 0x1C00},
        {"loop for a time", C().Push(500).Op(SND_OP_SET_LOOP), {}, SND_FLAG_LOOP_TIMED},
        {"loop forever", C().Push(0).Op(SND_OP_SET_LOOP), {}, SND_FLAG_LOOPING},
        {"volume keys", C().Push(100).Push(-500).Op(SND_OP_VOLUME_KEY), {}, 0x80080},
        {"pan keys", C().Push(100).Push(50).Op(SND_OP_PAN_KEY), {}, 0x200100},
        {"pitch keys", C().Push(0).Push(120).Op(SND_OP_PITCH_KEY), {}, 0x100200},
        {"volume in millibels", C().Push(-300).Op(SND_OP_SET_VOLUME_MB), {}, SND_FLAG_VOLUME},
        {"category", C().Push((int32_t)SndShortKeyA("voice")).Op(SND_OP_SET_CATEGORY), {}, SND_FLAG_CATEGORY | 1},
        {"event id", C().Op(SND_OP_PUSH_EVENT_ID), {42}},
        {"event argument", C().Op(SND_OP_PUSH_EVENT_ARG), {0xA}},
        {"event argument bit", C().Push(3).Op(SND_OP_TEST_EVENT_ARG).Push(35).Op(SND_OP_TEST_EVENT_ARG).Push(2).Op(SND_OP_TEST_EVENT_ARG), {8, 8, 0}},
        {"no music", C().Op(SND_OP_PUSH_MUSIC_PLAYING), {0}},
        {"not important", C().Op(SND_OP_PUSH_IMPORTANT), {0}},
        {"level meter", C().Op(SND_OP_SET_LEVEL_METER), {}, SND_FLAG_LEVEL_METER},
        {"script parameters", C().Push(6).Push(11).Op(SND_OP_SET_SCRIPT_PARAM).Push(11).Op(SND_OP_GET_SCRIPT_PARAM).Push(12).Op(SND_OP_GET_SCRIPT_PARAM), {6, 0}},
        {"engine parameters", C().Push(0x1234).Op(SND_OP_GET_PARAM).Push(-8).Push(0x777).Op(SND_OP_SET_PARAM).Push(0x777).Op(SND_OP_GET_PARAM), {77, -8}},
        // The wait's own push is dropped too: it waits 31 ms.
        {"overflow: 32 kept", [] {
             C c;
             for (int i = 0; i < 40; ++i)
                 c.Push(i);
             return c;
         }(),
         [] {
             std::vector<int32_t> v;
             for (int i = 0; i < 31; ++i)
                 v.push_back(i);
             return v;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContentSndCode code = c.code;
        code.Push(PAUSE).Op(SND_OP_WAIT);
        HSound h = rig.Play(code);
        ASSERT_TRUE(SoundIsPlaying(h));
        SndScriptState st = ScriptRig::State(h);
        EXPECT_EQ(Stack(st), c.stack);
        EXPECT_EQ(st.childFlags & c.flagsSet, c.flagsSet);
        SoundStop(h, 0);
        SoundClose(h);
    }
    EXPECT_EQ(SoundGetParam(0x777), -8);
}

// The values the request takes, and operands out of range.
TEST(SndScript, RequestValues) {
    ScriptRig rig;
    using C = ContentSndCode;
    auto run = [&](C code, uint32_t flags = 0) {
        code.Push(PAUSE).Op(SND_OP_WAIT);
        HSound h = rig.Play(code, {u"a.mp3"}, flags);
        SndScriptState st = ScriptRig::State(h);
        SoundStop(h, 0);
        SoundClose(h);
        return st;
    };
    EXPECT_EQ(run(C().Push(150).Op(SND_OP_SET_PAN)).pan, -1.0f);
    EXPECT_EQ(run(C().Push(50).Op(SND_OP_SET_PAN)).pan, 0.5f);
    EXPECT_EQ(run(C().Push(50).Op(SND_OP_SET_VOLUME)).volume, SoundToMillibels(0.5f));
    EXPECT_EQ(run(C().Push(150).Op(SND_OP_SET_VOLUME)).volume, SND_MIN_MILLIBELS);
    EXPECT_EQ(run(C().Push(150).Op(SND_OP_SET_PITCH)).pitch, 1.5f);
    EXPECT_EQ(run(C().Push(300).Op(SND_OP_SET_PITCH)).pitch, 0.2f);
    EXPECT_EQ(run(C().Push(-300).Op(SND_OP_SET_VOLUME_MB)).volume, -300);
    EXPECT_EQ(run(C().Push(5).Op(SND_OP_SET_VOLUME_MB)).volume, SND_MIN_MILLIBELS);
    EXPECT_EQ(run(C().Push(500).Op(SND_OP_SET_LOOP)).loopTime, 500);
    EXPECT_EQ(run(C().Push(10).Op(SND_OP_SET_DISTANCE)).distanceScale, 120.0f);
    // A negative distance is invalid to every device: the default scale.
    EXPECT_EQ(run(C().Push(-5).Op(SND_OP_SET_DISTANCE)).distanceScale, 0.0f);
    // The 3D mode applies only without a pan, or as mode 0; a negative one
    // is out of range like any other.
    EXPECT_EQ(run(C().Push(50).Op(SND_OP_SET_PAN).Push(1).Op(SND_OP_SET_3D_MODE)).childFlags & 0x1C00, 0u);
    EXPECT_EQ(run(C().Push(-1).Op(SND_OP_SET_3D_MODE)).childFlags & 0x1C00, 0u);
    EXPECT_EQ(run(C().Push(7).Op(SND_OP_SET_3D_MODE)).childFlags & 0x1C00, 0u);
    // A no-handle sound's script cannot loop forever.
    SndScriptState st = run(C().Push(0).Op(SND_OP_SET_LOOP), 0);
    EXPECT_TRUE(st.childFlags & SND_FLAG_LOOPING);
    EXPECT_EQ(run(C().Push(PAUSE).Op(SND_OP_WAIT)).childFlags & SND_TYPE_MASK, 1u);
    {
        C code;
        code.Push(0).Op(SND_OP_SET_LOOP).Push(PAUSE).Op(SND_OP_WAIT);
        rig.Play(code, {u"a.mp3"}, SND_FLAG_NO_HANDLE);
        SndScriptState found{};
        SndSoundsForEach([](SndSound* s, void* p) {
            if (s->m_context)
                SndScriptGetState(s->m_context, static_cast<SndScriptState*>(p));
        }, &found);
        EXPECT_EQ(found.pc, 12);  // past the wait
        EXPECT_FALSE(found.childFlags & SND_FLAG_LOOPING);
        SoundStopAll(0);
    }
    // Envelope keys: a first key after 0 is preceded by its value at 0; an
    // earlier key is refused; a volume outside -10000..0 is silence.
    st = run(C().Push(100).Push(-500).Op(SND_OP_VOLUME_KEY).Push(50).Push(-100).Op(SND_OP_VOLUME_KEY).Push(200).Push(5).Op(SND_OP_VOLUME_KEY));
    EXPECT_EQ(st.volumeKeys, 3u);
    st = run(C().Push(0).Push(50).Op(SND_OP_PAN_KEY).Push(300).Push(-50).Op(SND_OP_PAN_KEY));
    EXPECT_EQ(st.panKeys, 2u);
}

// Waits: a wait outside 1..300000, or on an empty stack, ends the script;
// every run ends after 499 commands.
TEST(SndScript, WaitsAndRuns) {
    ScriptRig rig;
    using C = ContentSndCode;
    struct Case {
        const char* what;
        C code;
        bool alive;
    };
    const Case cases[] = {
        {"wait 0", C().Push(0).Op(SND_OP_WAIT), false},
        {"wait past 300000", C().Push(300001).Op(SND_OP_WAIT), false},
        {"wait on an empty stack", C().Op(SND_OP_WAIT), false},
        {"endless loop", C().Jump(SND_OP_JUMP, 0), false},
        {"end", C().Op(SND_OP_END).Push(PAUSE).Op(SND_OP_WAIT), false},
        {"opcode 48", C().Op(ContentSndOp(48)).Push(PAUSE).Op(SND_OP_WAIT), false},
        {"jump beyond the code", C().Jump(SND_OP_JUMP, 0xFFF0).Push(PAUSE).Op(SND_OP_WAIT), false},
        {"a long wait", C().Push(300000).Op(SND_OP_WAIT), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HSound h = rig.Play(c.code);
        rig.Frame(10);
        EXPECT_EQ(SoundIsPlaying(h), c.alive);
        SoundStop(h, 0);
        SoundClose(h);
    }
    // Push 500, wait, jump 0: nothing plays, and it runs every 500 ms until stopped.
    HSound h = rig.Play(C().Push(500).Op(SND_OP_WAIT).Jump(SND_OP_JUMP, 0));
    EXPECT_EQ(SoundGetStat(2), 1u);
    SndSound* s = SndSoundOf(h);
    uint32_t due = s->scriptDue;
    EXPECT_EQ(due - SoundRig::Now(), 500u);
    rig.Run(5000);
    EXPECT_TRUE(SoundIsPlaying(h));
    EXPECT_EQ((s->scriptDue - due) % 500, 0u);
    EXPECT_EQ(SndSoundsInVoiceQueue(), 0u);
    SoundStop(h, 0);
    EXPECT_EQ(SoundGetStat(2), 0u);
    SoundClose(h);
    // A loop that counts without end is cut at 499 commands.
    C counted;
    counted.Push(0).Reg(SND_OP_STORE_REG, 1);
    uint16_t top = counted.Here();
    counted.Reg(SND_OP_PUSH_REG, 1).Push(1).Op(SND_OP_ADD).Reg(SND_OP_STORE_REG, 1).Op(SND_OP_POP).Jump(SND_OP_JUMP, top);
    h = rig.Play(counted);
    EXPECT_FALSE(SoundIsPlaying(h));
    SoundClose(h);
}

// Play, wait for the child, end; children and music live on past the script.
TEST(SndScript, ChildrenAndMusic) {
    ScriptRig rig("[default]\r\n[music]\r\nSoundType=3\r\n");
    rig.Write("a.mp3", SoundMp3(false, 1000));
    rig.Write("theme.mp3", SoundMp3(true, 3000));
    using C = ContentSndCode;
    HSound h = rig.Play(C().Push(0).Op(SND_OP_PLAY).Op(SND_OP_WAIT_CHILDREN).Op(SND_OP_END));
    rig.Frame(100);
    SndScriptState st = ScriptRig::State(h);
    EXPECT_EQ(st.children, 1u);
    EXPECT_EQ(st.pc, 6);  // on the wait for children
    EXPECT_EQ(SndSoundOf(h)->scriptDue - SoundRig::Now(), 400u);
    rig.Run(800);
    EXPECT_TRUE(SoundIsPlaying(h));
    rig.Run(1000);
    EXPECT_FALSE(SoundIsPlaying(h));
    SoundClose(h);
    // Names of folders play nothing (and reach no file layer's assertion).
    h = rig.Play(C().Push(0).Op(SND_OP_PLAY).Push(1).Op(SND_OP_PLAY).Push(1).Push(0).Push(0).Push(0).Op(SND_OP_PLAY_MUSIC)
                     .Push(PAUSE).Op(SND_OP_WAIT),
                 {u"", u"dir/"});
    rig.Run(300);
    EXPECT_EQ(SndSoundsCount(), 1u);  // the script's own
    EXPECT_EQ(SndMusicRecordCount(), 0u);
    SoundStop(h, 0);
    SoundClose(h);
    // A missing name, and a negative index, play nothing.
    for (int32_t index : {1, -1, INT_MIN}) {
        h = rig.Play(C().Push(index).Op(SND_OP_PLAY).Push(PAUSE).Op(SND_OP_WAIT));
        EXPECT_EQ(ScriptRig::State(h).children, 0u);
        SoundStop(h, 0);
        SoundClose(h);
    }
    // Music: started, asked after, faded and stopped by the script.
    h = rig.Play(C().Push(0).Push(0).Push(0).Push(0).Op(SND_OP_PLAY_MUSIC).Push(1000).Op(SND_OP_WAIT)
                     .Op(SND_OP_PUSH_MUSIC_PLAYING).Push(500).Op(SND_OP_FADE_MUSIC).Push(PAUSE).Op(SND_OP_WAIT),
                 {u"theme.mp3"});
    EXPECT_TRUE(ScriptRig::State(h).music);
    EXPECT_EQ(SndMusicRecordCount(), 1u);
    rig.Run(1000);
    EXPECT_EQ(Stack(ScriptRig::State(h)), std::vector<int32_t>{1});
    rig.Run(1000);
    EXPECT_EQ(SndMusicRecordCount(), 0u);  // faded out and gone
    SoundStop(h, 0);
    SoundClose(h);
    h = rig.Play(C().Push(0).Push(0).Push(0).Push(0).Op(SND_OP_PLAY_MUSIC).Push(300).Op(SND_OP_WAIT)
                     .Op(SND_OP_STOP_MUSIC).Push(PAUSE).Op(SND_OP_WAIT),
                 {u"theme.mp3"});
    EXPECT_EQ(SndMusicRecordCount(), 1u);
    rig.Run(1500);
    EXPECT_EQ(SndMusicRecordCount(), 0u);
    SoundStop(h, 0);
    SoundClose(h);
    // A child of type 3 plays as music.
    h = rig.Play(C().Push((int32_t)SND_CATEGORY_MUSIC).Op(SND_OP_SET_CATEGORY).Push(0).Op(SND_OP_PLAY).Push(PAUSE).Op(SND_OP_WAIT),
                 {u"theme.mp3"});
    SoundClose(h);  // a scripted sound ends with its handle, and its music with it
    rig.Run(2000);
    EXPECT_EQ(SndMusicRecordCount(), 0u);
    EXPECT_EQ(SndSoundsCount(), 0u);
}

// Fades, notifications, the music state and the reverb preset.
TEST(SndScript, EngineCommands) {
    ScriptRig rig;
    using C = ContentSndCode;
    SoundRegisterNotify(Notified, 0x55, 3);
    s_notified = 0;
    HSound h = rig.Play(C().Push(0x55).Op(SND_OP_NOTIFY).Push(9).Op(SND_OP_SET_MUSIC_STATE)
                            .Push(0).Push(50).Push(2).Op(SND_OP_FADE_TYPE)
                            .Push(0).Push(300).Push(9).Op(SND_OP_FADE_TYPE)  // no such type: ignored
                            .Push(0).Push(50).Op(SND_OP_FADE_ENVIRONMENT)
                            .Push(4).Op(SND_OP_SET_ENVIRONMENT).Push(PAUSE).Op(SND_OP_WAIT));
    EXPECT_EQ(s_notified, 3u);
    EXPECT_EQ(SoundGetEventId(), 9);
    EXPECT_EQ(SoundGetParam(SND_PARAM_MUSIC_EVENT_ARG), 0);
    rig.Frame(100);
    EXPECT_EQ(SndFaderAttenuation(2), SoundToMillibels(0.5f));
    EXPECT_EQ(SndEnvironmentFaderAttenuation(), SoundToMillibels(0.5f));
    EXPECT_EQ(SndScriptGetEnvironmentIndex(SndSoundOf(h)->m_context), 4);
    EXPECT_EQ(SndEnvironmentListCount(), 1u);
    SoundClose(h);
    EXPECT_EQ(SndEnvironmentListCount(), 0u);
    SoundUnregisterNotify(0x55);
    // Script parameters from outside.
    h = rig.Play(C().Push(PAUSE).Op(SND_OP_WAIT).Push(11).Op(SND_OP_GET_SCRIPT_PARAM).Push(PAUSE).Op(SND_OP_WAIT));
    SoundSetScriptParam(h, 11, -4);
    rig.Run(PAUSE + 100, 50000);
    EXPECT_EQ(Stack(ScriptRig::State(h)), std::vector<int32_t>{-4});
    SoundClose(h);
    // The widest range of random numbers: a span of 2^32.
    h = rig.Play(C().Push(INT_MIN).Push(INT_MAX).Op(SND_OP_RANDOM).Push(0).Push(INT_MIN).Push(INT_MAX).Op(SND_OP_RANDOM_OTHER)
                     .Push(PAUSE).Op(SND_OP_WAIT));
    EXPECT_EQ(ScriptRig::State(h).stackCount, 2u);
    SoundClose(h);
}

// A re-initialisation restarts every script from its beginning at its next
// due time, with its registers and stack cleared.
TEST(SndScript, ReinitRestartsScripts) {
    ScriptRig rig;
    using C = ContentSndCode;
    HSound h = rig.Play(C().Reg(SND_OP_PUSH_REG, 1).Push(1).Op(SND_OP_ADD).Reg(SND_OP_STORE_REG, 1).Push(1000).Op(SND_OP_WAIT)
                            .Push(77).Push(PAUSE).Op(SND_OP_WAIT));
    EXPECT_EQ(ScriptRig::State(h).registers[1], 1);
    SoundReinit();
    SndScriptState st = ScriptRig::State(h);
    EXPECT_EQ(st.pc, 0);
    EXPECT_EQ(st.registers[1], 0);
    EXPECT_EQ(st.stackCount, 0u);
    rig.Run(1000);
    st = ScriptRig::State(h);
    EXPECT_EQ(st.registers[1], 1);
    EXPECT_EQ(Stack(st), std::vector<int32_t>{1});  // the stored count stays on the stack
    SoundClose(h);
}

// The generator: minimal standard, seeded with 1 by SoundInit(1).
TEST(SndScript, RandomNumbersFromTheSeed) {
    ScriptRig rig;
    using C = ContentSndCode;
    HSound h = rig.Play(C().Push(0).Push(999).Op(SND_OP_RANDOM).Push(PAUSE).Op(SND_OP_WAIT));
    // 48271 mod (2^31 - 1) after 1: 48271, then 48271 % 1000.
    EXPECT_EQ(Stack(ScriptRig::State(h)), std::vector<int32_t>{271});
    SoundClose(h);
}

// The loader on the writer's files and their malformed variants.
TEST(SndScript, Loader) {
    struct Case {
        ContentSndScriptFault fault;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {CONTENT_SND_SCRIPT_ODD_NAMES, {u"a.mp3", u"b.mp3"}},  // the odd byte is dropped
        {CONTENT_SND_SCRIPT_UNTERMINATED, {u"a.mp3", u"b.mp3"}},
        {CONTENT_SND_SCRIPT_NO_CODE, {u"a.mp3", u"b.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ContentBytes file;
        ContentWriteSndScriptMalformed(c.fault, &file);
        HRiff riff = RiffTryOpen(0, (uint32_t)file.size(), file.data());
        ASSERT_NE(riff, nullptr);
        HSndScriptCode code = SndScriptCodeCreate(u"/x/s.bin", riff);
        RiffClose(riff);
        ASSERT_EQ(SndScriptCodeNameCount(code), c.names.size());
        for (uint32_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(std::u16string(SndScriptCodeName(code, i)), c.names[i]);
        SndScriptCodeClose(code);
    }
    // The malformed scripts run to their end on the engine.
    ScriptRig rig;
    for (uint32_t f = 0; f < CONTENT_SND_SCRIPT_FAULTS; ++f) {
        SCOPED_TRACE(f);
        ContentBytes file;
        ContentWriteSndScriptMalformed(ContentSndScriptFault(f), &file);
        std::u16string path = rig.Write("bad" + std::to_string(f) + ".bin", file);
        HSound h = SoundPlay(path.c_str(), 0);
        rig.Run(2000);
        SoundStop(h, 0);
        SoundClose(h);
    }
    // The game's scripts play their samples.
    rig.Write("stepa.mp3", SoundMp3(false, 300));
    rig.Write("stepb.mp3", SoundMp3(false, 300));
    ContentRng rng(3);
    ContentBytes file;
    ContentWriteSndScript(rng, 0, &file);
    std::u16string path = rig.Write("steps.bin", file);
    HSound h = SoundPlay(path.c_str(), 0);
    uint32_t children = 0;
    for (int i = 0; i < 100; ++i) {
        rig.Frame(100);
        children += ScriptRig::State(h).children;
    }
    EXPECT_GT(children, 0u);
    SoundClose(h);
}
