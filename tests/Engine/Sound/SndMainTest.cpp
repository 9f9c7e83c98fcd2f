/*
 * Exercises the sound engine's public calls: unit conversion, name keys, fatal argument checks,
 * device choice, listener updates, parameters and 3D requests. Results are read partly through the
 * calls themselves and partly from SndState, the captured log and the engine's own record of a
 * sound. The device setting, the quality and the listener are shared engine state that outlives a
 * test, so the setting and the quality are put back at the end of the tests that change them. The
 * device test goes through setting, SoundInit, play, stop, close and SoundShutdown in that order
 * for each case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndTuning.h"
#include "Engine/Sound/Sound.h"
#include "support/LogCapture.h"
#include "support/SoundMp3.h"
#include "support/SoundRig.h"

namespace {

const float kOrigin[3] = {0, 0, 0};
const float kFacing[3] = {0, 1, 0};

}  // namespace

TEST(SndMain, UnitsAndKeys) {
    struct Mb {
        float volume;
        int32_t millibels;
    };
    // Volume becomes hundredths of a decibel, cut towards zero: 2000 * log10(0.8) is -193.8 and
    // gives -193. At 0.005 the formula alone would give about -4602, but so low a volume goes to
    // the floor of -10000.
    for (const Mb& c : {Mb{0.005f, -10000}, Mb{0.8f, -193}, Mb{1.0f, 0}})
        EXPECT_EQ(SoundToMillibels(c.volume), c.millibels) << c.volume;

    struct Key {
        const char16_t* name;
        uint32_t key;
    };
    // Case matters, since abc and ABC differ, yet a key does not identify one name: ABC and the
    // empty name share 0x30000000.
    const Key keys[] = {
        {u"abc", 0x30000439},     {u"a1c", 0x3000002E}, {u"ABC", 0x30000000},
        {u"music", 0x300A2B5B},   {u"default", 0xD2FA8D3F},
        {u"defaultx", 0xD2FA8D3F},  // cut to seven characters
        {u"", 0x30000000},        {u"kj", SndShortKeyA("jj")},  // k and j share a value
    };
    for (const Key& k : keys)
        EXPECT_EQ(SndShortKey(k.name), k.key) << std::u16string(k.name).size();
}

TEST(SndMainDeathTest, CallerContractsAreFatal) {
    // Each EXPECT_DEATH runs its call in a child process and searches that child's error output
    // for the quoted text, so the engine in this process is left as it was.
    const float pos[3] = {0, 0, 0};
    // Each death costs a process: a bit from each part of each mask.
    for (uint32_t bit : {0x80u, 0x400u, 0x10000000u})
        EXPECT_DEATH(SoundPlay(u"x", bit), "NOT_ALLOWED") << std::hex << bit;
    for (uint32_t bit : {0x100u, 0x80000000u})
        EXPECT_DEATH(SoundPlay3d(u"x", bit, pos, 0), "NOT_ALLOWED") << std::hex << bit;
    EXPECT_DEATH(SoundPlay(nullptr, 0), "filename");
    // A looping sound does not end by itself, and without a handle its caller would have nothing
    // to pass to SoundStop.
    EXPECT_DEATH(SoundPlay(u"x", SND_FLAG_NO_HANDLE | SND_FLAG_LOOPING), "SND_FLAG_LOOPING");
    EXPECT_DEATH(SoundStop(nullptr, 0), "handle");
    EXPECT_DEATH(SoundSetVolume(5, 1.0f), "arrsize");

    // What the masks let through, on the null device: handles without sounds.
    HSound h = SoundPlay3d(u"x", SND_FLAG_3D_MOVES | SND_FLAG_DISTANCE | SND_FLAG_LOOPING, pos, 10);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(SoundIsPlaying(h));
    EXPECT_FALSE(SoundSetPosition(h, pos));
    SoundClose(h);
    EXPECT_EQ(SoundPlay(u"x", SND_FLAG_NO_HANDLE), nullptr);
}

// Each setting opens its device or fails with the back end's line and the
// engine's, leaving sound off.
TEST(SndMain, DeviceSettings) {
    struct Case {
        uint32_t setting;
        const char* option;
        ISoundDevice* opened;  // null: sound is off
        const char16_t* line;
    };
    const Case cases[] = {
        {SND_DEVICE_DEFAULT, "(none)", OpenALDevice(), nullptr},
        {SND_DEVICE_FMOD, "fmod, sndasio, sndwinmm", nullptr, u"Unable to initialize FMod."},
        {SND_DEVICE_DSOUND, "dsound", nullptr, u"Sound: DirectSound is not available on this system (error 126)"},
        {SND_DEVICE_MUTE, "mute", MuteDevice(), nullptr},
        {SND_DEVICE_NULL, "nosound", nullptr, nullptr},
        {SND_DEVICE_OPENAL, "(OpenAL option)", OpenALDevice(), nullptr},
        {9, "(none: the current device stays)", nullptr, nullptr},
    };
    // Both switches and the device setting stay in force after the test, so its last lines restore
    // all three.
    SoundTestSetManualDecode(true);
    OpenALTestUseLoopback(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        LogCapture log;
        SoundSetDeviceSetting(c.setting);
        SoundInit(1);
        // With setting 9 the device that stays is the null device, because the SoundShutdown of
        // the pass before left it in place.
        EXPECT_EQ(SndGetDevice(), c.opened ? c.opened : NullDevice());
        if (c.line) {
            EXPECT_TRUE(log.Has(c.line));
        }
        // FMod, DirectSound and setting 9 must log a failure. SND_DEVICE_NULL also ends on the
        // null device, but by request, so it must not.
        bool tried = !c.opened && c.setting != SND_DEVICE_NULL;
        EXPECT_EQ(log.Has(u"Sound failed to init"), tried);
        // The file does not exist, yet a handle comes back on every device. The failure shows in
        // SoundIsPlaying and the log, and the handle still has to be closed.
        HSound h = SoundPlay(u"missing.mp3", 0);
        ASSERT_NE(h, nullptr);
        EXPECT_FALSE(SoundIsPlaying(h));
        // Only an open device gets as far as the file.
        EXPECT_EQ(log.Has(u"Sound '"), c.opened != nullptr);
        SoundStop(h, 0);
        SoundClose(h);
        SoundShutdown();
        EXPECT_TRUE(SoundIsNullDevice());
    }
    OpenALTestUseLoopback(false);
    SoundTestSetManualDecode(false);
    SoundSetDeviceSetting(SND_DEVICE_DEFAULT);
}

// The stored listener changes only when it moves or turns past a limit. At quality 0 the limits
// are 36 units and 14 degrees; each step up takes off 6 units and 1 degree, down to 12 units and
// 10 degrees at quality 4. The cases lie 0.1 to either side.
TEST(SndMain, ListenerThresholdsByQuality) {
    struct Case {
        uint32_t quality;
        float kept, stored;  // moves along x
        float keptDeg, storedDeg;
    };
    const Case cases[] = {
        {0, 35.9f, 36.1f, 13.9f, 14.1f}, {1, 29.9f, 30.1f, 12.9f, 13.1f}, {2, 23.9f, 24.1f, 11.9f, 12.1f},
        {3, 17.9f, 18.1f, 10.9f, 11.1f}, {4, 11.9f, 12.1f, 9.9f, 10.1f},
    };
    SndEngineState& st = SndState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        SoundSetQuality(c.quality);
        // The origin could lie within the limit of wherever the listener was and then not be
        // stored, so it first jumps 1e6 units away. listenerSet is cleared last because the calls
        // set it.
        auto reset = [&] {
            const float far[3] = {1e6f, 0, 0};
            SoundSetListener(far, kFacing);
            SoundSetListener(kOrigin, kFacing);
            st.listenerSet = false;
        };
        reset();
        const float small[3] = {c.kept, 0, 0};
        SoundSetListener(small, kFacing);
        EXPECT_TRUE(st.listenerSet);  // arms the voice pass all the same
        EXPECT_EQ(st.listener[0], 0.0f);
        const float big[3] = {c.stored, 0, 0};
        // The distance counts from the stored origin, not from the last call: at quality 0, going
        // from 35.9 to 36.1 is a step of only 0.2, yet it is stored.
        SoundSetListener(big, kFacing);
        EXPECT_EQ(st.listener[0], c.stored);

        for (float deg : {c.keptDeg, c.storedDeg}) {
            reset();
            float a = deg * 3.14159265f / 180.0f;
            const float turned[3] = {std::sin(a), std::cos(a), 0};
            SoundSetListener(kOrigin, turned);
            // The position has not changed, so the angle alone decides. kFacing has an x of 0, so
            // any other x shows that the turned vector was stored.
            EXPECT_EQ(st.facing[0] != 0.0f, deg == c.storedDeg) << deg;
        }
        // A half turn is the furthest of all (a cosine of -1): stored, so
        // that the listener's ears swap.
        reset();
        const float back[3] = {0, -1, 0};
        SoundSetListener(kOrigin, back);
        EXPECT_EQ(st.facing[1], -1.0f);
    }
    SoundSetQuality(2);
}

TEST(SndMain, ParametersAndNotifications) {
    EXPECT_EQ(SoundSetParam(0x1234, -7), -7);
    EXPECT_EQ(SoundGetParam(0x1234), -7);
    EXPECT_EQ(SoundGetParam(0x4321), 0);
    // One call sets two values: the event id, and the argument, which is then readable as an
    // ordinary parameter.
    SoundSetMusicState(4, 0x11223344);
    EXPECT_EQ(SoundGetEventId(), 4);
    EXPECT_EQ(SoundGetParam(SND_PARAM_MUSIC_EVENT_ARG), 0x11223344);

    // Being static, it can be used in the lambda without a capture, which keeps the lambda
    // convertible to a plain function pointer.
    static uintptr_t s_called;
    SoundRegisterNotify([](uintptr_t data) { s_called = data; }, 77, 5);
    SoundNotify(78);
    EXPECT_EQ(s_called, 0u);
    SoundNotify(77);
    EXPECT_EQ(s_called, 5u);
    SoundUnregisterNotify(77);
    // Cleared so that a callback still registered would show up as 5 again.
    s_called = 0;
    SoundNotify(77);
    EXPECT_EQ(s_called, 0u);
    SoundShutdown();  // frees both tables
    EXPECT_EQ(SoundGetParam(0x1234), 0);
}

// A 3D request with a scale that is negative or not a number plays with the
// default scale; one with a position that is not finite is refused: neither
// reaches the device.
TEST(SndMain, BadThreeDValuesStopAtTheEngine) {
    SoundRig rig;
    std::u16string mono = rig.Write("mono.mp3", SoundMp3(false, 250));
    const float near[3] = {19000, 0, 0};
    const float nan[3] = {0, std::numeric_limits<float>::quiet_NaN(), 0};
    struct Case {
        const char* name;
        const float* position;
        float scale;
        bool plays;
    };
    const Case cases[] = {
        {"negative scale", near, -100.0f, true},
        {"scale not a number", near, std::numeric_limits<float>::quiet_NaN(), true},
        {"infinite scale", near, std::numeric_limits<float>::infinity(), true},
        {"zero scale", near, 0.0f, true},
        {"position not a number", nan, 480.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        HSound h = SoundPlay3d(mono.c_str(), 0, c.position, c.scale);
        rig.Frame();
        EXPECT_EQ(SoundIsPlaying(h), c.plays);
        if (c.plays) {
            // Playing alone would not show that the bad scale was dropped, so the engine's stored
            // request is checked as well. The infinite and zero scales must pass this too.
            EXPECT_FALSE(SndSoundOf(h)->m_info.req.flags & SND_FLAG_DISTANCE);
        } else {
            EXPECT_TRUE(log.Has(u"its position is not finite"));
        }
        // The refused request has a handle too; a null one would be fatal here.
        SoundStop(h, 0);
        SoundClose(h);
    }
}
