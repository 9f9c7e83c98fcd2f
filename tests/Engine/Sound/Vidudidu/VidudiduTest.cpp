/*
 * Checks how a music plug-in is detected, bound and run, with a table of in-process functions in
 * place of a real module. The registry is pointed at a temporary folder, so a test decides whether
 * a plug-in counts as installed. The expected order is bind, start, read, stop, unload;
 * SoundGetPluginState follows it, and the id from the start has to match in the later calls. The
 * fake keeps static counters and results that SetUp resets before each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>

#include "Base/Os/Linux/LxReg.h"
#include "Base/Os/OsReg.h"
#include "Engine/Sound/Vidudidu/Vidudidu.h"
#include "support/LogCapture.h"

namespace {

// An in-process stand-in for the plug-in module.
struct FakePlugin {
    static inline int initResult = 1;
    static inline int destroyed = 0;
    static inline int startResult = 1;
    static inline int stopped = 0;
    static inline int32_t lastParams[SND_MUSIC_PARAMS] = {};

    static int Initialize() { return initResult; }
    static void Destroy() { ++destroyed; }
    static void SetLogging() {}
    static int Start(const int32_t params[SND_MUSIC_PARAMS]) {
        for (uint32_t i = 0; i < SND_MUSIC_PARAMS; ++i)
            lastParams[i] = params[i];
        return startResult;
    }
    static void Stop() { ++stopped; }
    static int GetFormat(uint8_t bytes[WAVE_FORMAT_BYTES]) {
        SndFormatWrite(SndPcmFormat(2, 22050), bytes);
        return 1;
    }
    static uint32_t GetData(void* dest, uint32_t bytes) {
        // A 4096-byte read thus takes five calls, four of 1000 bytes and one of 96.
        uint32_t n = bytes < 1000 ? bytes : 1000;  // short reads
        memset(dest, 0x11, n);
        return n;
    }
    // Depends on the id, so the test sees that the id reached the plug-in: id 1 gives -301.
    static int GetVolume(uint32_t id) { return -300 - (int)id; }

    static SndPluginEntryPoints Table() {
        return {Initialize, Destroy, SetLogging, Start, Stop, GetFormat, GetData, GetVolume};
    }
};

class SndPluginTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array.
        char tmpl[] = "/tmp/kv-plugin-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        LxRegSetRootFolder(LX_REG_ROOT_MACHINE, (m_dir + "/machine").c_str());
        LxRegSetRootFolder(LX_REG_ROOT_USER, (m_dir + "/user").c_str());
        FakePlugin::destroyed = FakePlugin::stopped = 0;
        FakePlugin::initResult = FakePlugin::startResult = 1;
    }
    void TearDown() override {
        // Unloading comes first, and the folder is deleted last, after the registry roots have
        // left it.
        SndPluginUnload();
        LxRegSetRootFolder(LX_REG_ROOT_MACHINE, nullptr);
        LxRegSetRootFolder(LX_REG_ROOT_USER, nullptr);
        std::filesystem::remove_all(m_dir);
    }
    std::string m_dir;
};

}  // namespace

TEST_F(SndPluginTest, LoadReportsWhetherOneIsInstalledAndLoadsNothing) {
    LogCapture log;
    EXPECT_FALSE(SndPluginLoad());
    EXPECT_EQ(SoundGetPluginState(), SND_PLUGIN_NONE);
    EXPECT_TRUE(log.lines.empty());

    OsRegKey key = OsRegCreate(OS_HKEY_CURRENT_USER, u"Software\\DirectSong", OS_KEY_WRITE);
    OsRegWriteString(key, u"MusicPath", u"/opt/music");
    OsRegClose(key);
    // The MusicPath value alone makes a plug-in count as installed, but loading still fails here;
    // the state tells the two apart.
    EXPECT_FALSE(SndPluginLoad());
    EXPECT_EQ(SoundGetPluginState(), SND_PLUGIN_INSTALLED);
    EXPECT_TRUE(log.Has(u"not available on this platform"));
    const int32_t params[SND_MUSIC_PARAMS] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(SndPluginStart(params), 0u);  // music files play
    // With the key present, unloading leaves the state at installed; the next test writes no key
    // and so ends at none.
    SndPluginUnload();
    EXPECT_EQ(SoundGetPluginState(), SND_PLUGIN_INSTALLED);
}

TEST_F(SndPluginTest, BoundEntryPointsRunAStream) {
    ASSERT_TRUE(SndPluginBind(FakePlugin::Table()));
    EXPECT_EQ(SoundGetPluginState(), SND_PLUGIN_LOADED);
    const int32_t params[SND_MUSIC_PARAMS] = {10, 20, 30, 40, 50, 60};
    uint32_t id = SndPluginStart(params);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(FakePlugin::lastParams[5], 60);
    EXPECT_EQ(SoundGetPluginState(), SND_PLUGIN_STREAMING);

    WAVEFORMATEX f{};
    EXPECT_TRUE(SndPluginGetFormat(id, &f));
    EXPECT_EQ(f.nSamplesPerSec, 22050u);
    EXPECT_EQ(f.nBlockAlign, 4);
    uint8_t buf[4096] = {};
    EXPECT_EQ(SndPluginRead(id, buf, sizeof buf), sizeof buf);  // several short reads
    EXPECT_EQ(buf[4095], 0x11);
    EXPECT_EQ(SndPluginGetVolume(id), -300 - (int)id);

    // Calls with another id do nothing.
    EXPECT_EQ(SndPluginRead(id + 1, buf, sizeof buf), 0u);
    EXPECT_FALSE(SndPluginGetFormat(0, &f));
    SndPluginStop(id + 1);
    EXPECT_EQ(FakePlugin::stopped, 0);
    SndPluginStop(id);
    EXPECT_EQ(FakePlugin::stopped, 1);
    EXPECT_EQ(SoundGetPluginState(), SND_PLUGIN_LOADED);
    // A stopped id stays dead although the plug-in is still loaded.
    EXPECT_EQ(SndPluginRead(id, buf, sizeof buf), 0u);

    SndPluginUnload();
    EXPECT_EQ(FakePlugin::destroyed, 1);
    EXPECT_EQ(SoundGetPluginState(), SND_PLUGIN_NONE);
}

TEST_F(SndPluginTest, FailedBindsCleanUp) {
    FakePlugin::initResult = 0;
    EXPECT_FALSE(SndPluginBind(FakePlugin::Table()));
    EXPECT_EQ(FakePlugin::destroyed, 1);
    EXPECT_EQ(SoundGetPluginState(), SND_PLUGIN_NONE);

    SndPluginEntryPoints partial = FakePlugin::Table();
    // initResult is still 0, so had the bind called Initialize, its failure would have raised
    // destroyed to 2. The unchanged 1 shows that the table is checked first.
    partial.getVolume = nullptr;
    EXPECT_FALSE(SndPluginBind(partial));
    EXPECT_EQ(FakePlugin::destroyed, 1);  // never initialised, so not destroyed
    const int32_t params[SND_MUSIC_PARAMS] = {};
    EXPECT_EQ(SndPluginStart(params), 0u);
}
