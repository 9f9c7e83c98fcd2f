// The local preferences in the data archive's profile (file id 3).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Client/Param/Param.h"
#include "Client/Pref/PrData.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefFixture.h"
#include "support/ArchiveFiles.h"
#include "support/FileFaults.h"
#include "support/Iconv.h"
#include "support/Shell.h"
#include "support/TempFolder.h"

namespace {

// Writes local preferences through the archive layer into Kv.dat in a temporary folder and checks
// what comes back, on top of the fake clock and recorded timers of PrefFixture. UseArchive opens
// or closes the default archive that holds the profile. The tests set values, flush them, then
// look at the raw profile bytes or call Restart and ask the store again. The archive has to be
// open before a flush or a restart, so every test begins with UseArchive(true).
class PrProfileTest : public PrefFixture {
protected:
    // A call that asks for the present state does nothing, so TearDown can pass false whether or
    // not the test left the archive open.
    void UseArchive(bool on) {
        if (on && !m_archive)
            m_archive = ArchiveOpenDefault(m_folder.PathW("Kv.dat"), PropContextGet());
        else if (!on && m_archive)
            ArchiveCloseDefault(m_archive, PropContextGet()), m_archive = nullptr;
    }
    void TearDown() override {
        // The archive closes before the base class shuts the store down; m_folder is a member and
        // is destroyed after both.
        UseArchive(false);
        PrefFixture::TearDown();
    }
    std::string StoredProfile() {
        HFile file = FileOpenId(PREF_PROFILE_FILE_ID, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        uint32_t    bytes = 0;
        const auto* data  = static_cast<const char*>(FileLock(file, &bytes));
        // The length is given because UTF-16 text is full of zero bytes, and the copy is made
        // before the unlock ends the use of data.
        std::string out(data, bytes);
        FileUnlock(file, data);
        HandleClose(HandleRecOf(file));
        return out;
    }
    // A fresh start of the store, reading the profile as the program does.
    void Restart() {
        PrefShutdownForTest();
        PrefInit();
    }

    TempFolder m_folder;
    HArchive   m_archive = nullptr;
};

}  // namespace

// Every local row under "Prefs", as another reader of INI text sees it.
TEST_F(PrProfileTest, WrittenIntoTheArchiveAndReadByConfigparser) {
    UseArchive(true);
    PrefSetFlag(46, 0);             // "Windowed"
    PrefSetEnum(1, 4);              // "MultiSample": index 4
    PrefSetValue(26, 40);           // "VolMusic"
    PrefSetString(0, u"a, b@example.org");
    PrefFlushNow(PREF_LOCATION_LOCAL);
    EXPECT_FALSE(PrefIsDirtyForTest(PREF_LOCATION_LOCAL));
    UseArchive(false);
    UseArchive(true);
    std::string bytes = StoredProfile();
    ASSERT_GE(bytes.size(), 2u);
    std::string utf8 = IconvConvert("UTF-8", "UTF-16", bytes.data(), bytes.size());
    std::string ini  = m_folder / "prefs.ini", script = m_folder / "read.py";
    WriteFileText(ini, utf8);
    // Interpolation is off so that a % stays literal, and optionxform = str keeps the case of the
    // keys; configparser would otherwise turn them to lower case and the "Windowed=0" lookup would
    // fail. The first line printed lists the sections, then comes one line per row.
    WriteFileText(script,
                  "import configparser, sys\n"
                  "c = configparser.ConfigParser(interpolation=None, comment_prefixes=(';',),"
                  " inline_comment_prefixes=None)\n"
                  "c.optionxform = str\n"
                  "c.read(sys.argv[1], encoding='utf-8')\n"
                  "print(','.join(c.sections()))\n"
                  "for k, v in c['Prefs'].items(): print(k + '=' + v)\n");
    std::string out = ShellOutput("python3 " + script + " " + ini);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(out.substr(at, end - at));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Prefs");
    // 39 flags, 8 enums, 40 values (the server rows and 42 and 43 of their own), 2 strings.
    uint32_t rows = 0;
    PrefFlagInfo f;
    for (uint32_t i = 0; PrefConstNextFlag(PREF_LOCATION_LOCAL, &i, &f); ++i)
        ++rows;
    PrefEnumInfo e;
    for (uint32_t i = 0; PrefConstNextEnum(PREF_LOCATION_LOCAL, &i, &e); ++i)
        ++rows;
    PrefValueInfo v;
    for (uint32_t i = 0; PrefConstNextValue(PREF_LOCATION_LOCAL, &i, &v); ++i)
        ++rows;
    PrefStringInfo s;
    for (uint32_t i = 0; PrefConstNextString(PREF_LOCATION_LOCAL, &i, &s); ++i)
        ++rows;
    EXPECT_EQ(lines.size() - 1, rows);
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("Windowed=0"));
    EXPECT_TRUE(has("MultiSample=4"));
    EXPECT_TRUE(has("VolMusic=40"));
    EXPECT_TRUE(has("Email=\"a, b@example.org\""));
    EXPECT_TRUE(has("CameraFov=75"));
    EXPECT_FALSE(has("SlotOrder=")) << "an account row";

    // A new run reads it back.
    PrefSetFlag(46, 1);
    // Flag 46 was just set to 1 without a flush, so the 0 read next must come from the profile and
    // not from memory.
    Restart();
    EXPECT_EQ(PrefGetFlag(46), 0u);
    EXPECT_EQ(PrefGetEnum(1), 4);
    EXPECT_EQ(PrefGetValue(26), 40);
    EXPECT_EQ(std::u16string(PrefGetString(0)), u"a, b@example.org");
}

// Rows out of range in an old or edited profile: values are clamped, and an
// option index past the options leaves the enum as it was.
TEST_F(PrProfileTest, OutOfRangeRowsAreClampedOrKept) {
    UseArchive(true);
    HProfile profile = ProfileCreate();
    const std::string text = "[Prefs]\r\nUiScale=9\r\nCameraFov=150\r\nWindowPosX=-5\r\nMultiSample=3\r\n";
    ProfileAddText(profile, text.data(), text.size());
    PrefLoadLocalFrom(profile);
    ProfileClose(profile);
    EXPECT_EQ(PrefGetEnum(6), 0) << "kept";
    EXPECT_EQ(PrefGetValue(35), 50);
    EXPECT_EQ(PrefGetValue(29), 0);
    // This valid row stands last in the text, so its loading shows that the bad rows before it did
    // not stop the read.
    EXPECT_EQ(PrefGetEnum(1), 3);
}

// "prefresetlocal" skips the read, but a later change is still written.
TEST_F(PrProfileTest, ResetLocalSkipsTheReadButNotTheWrite) {
    UseArchive(true);
    PrefSetFlag(46, 0);
    PrefFlushNow(PREF_LOCATION_LOCAL);
    ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
    Restart();
    EXPECT_EQ(PrefGetFlag(46), 1u);
    PrefSetValue(26, 12);
    PrefSaveLocalNow();
    // The parameter has to be cleared before the restart, or the profile would be skipped again
    // and 12 would not come back.
    ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
    Restart();
    EXPECT_EQ(PrefGetValue(26), 12);
    EXPECT_EQ(PrefGetFlag(46), 1u) << "the second write holds the reset row";
}

// A write cut at every step of the archive's commit leaves the old profile
// or the new one.
TEST_F(PrProfileTest, AnInterruptedWriteLeavesTheOldOrTheNewProfile) {
    UseArchive(true);
    PrefSetValue(26, 11);
    PrefFlushNow(PREF_LOCATION_LOCAL);
    UseArchive(false);
    const std::string original = ReadFileText(m_folder / "Kv.dat");
    ASSERT_FALSE(original.empty());

    auto writeNew = [this] {
        UseArchive(true);
        PrefSetValue(26, 77);
        PrefSaveLocalNow();
        UseArchive(false);
    };
    size_t steps;
    {
        FileFaults faults;
        writeNew();
        // This uncut run counts the file calls of open, save and close; the loop repeats the same
        // lambda, so its cut points match these calls.
        steps = faults.Calls().size();
    }
    ASSERT_GT(steps, 0u);
    uint32_t olds = 0, news = 0;
    // The bound is inclusive: with 12 calls there are 13 rounds, from cut 0, where the old profile
    // should stay, to cut 12, where every call goes through.
    for (size_t cut = 0; cut <= steps; ++cut) {
        SCOPED_TRACE(cut);
        WriteFileText(m_folder / "Kv.dat", original);
        // An earlier round can leave 77 in memory; going back to 11 makes the 77 set by writeNew a
        // change again.
        PrefStoreValue(26, 11, false);
        {
            FileFaults faults;
            faults.CutAfter(uint32_t(cut));
            writeNew();
        }
        UseArchive(true);
        Restart();
        int32_t volume = PrefGetValue(26);
        EXPECT_TRUE(volume == 11 || volume == 77) << volume;
        (volume == 11 ? olds : news)++;
        UseArchive(false);
    }
    EXPECT_GT(olds, 0u);
    EXPECT_GT(news, 0u);
}
