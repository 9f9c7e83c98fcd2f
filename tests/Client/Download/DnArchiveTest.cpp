// The instance's archives opened and closed under their reference count, the
// open's retries and failure text, the snapshot as the static archive, and
// the install from two discs made in the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/Os/Install/Install.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Client/Download/DnArchive.h"
#include "Client/Download/DnArchiveDlg.h"
#include "support/ArchiveFiles.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

// Widens char by char, so only ASCII text comes through unchanged; the paths and names built in
// these tests must stay ASCII.
std::u16string W(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// What the hooks are told to do and what they saw. The hooks are plain functions with no context
// argument, so they reach this state through s_fake.
struct Fake {
    std::string                  folder;
    uint32_t                     failOpens = 0;  // primary opens that fail before one succeeds
    uint32_t                     opens     = 0;
    std::vector<uint32_t>        sleeps;
    uint32_t                     elevationChecks = 0;
    bool                         elevated        = true;
    std::vector<std::u16string>  errors;
    uint32_t                     now = 0;
    std::string                  discPath;
    std::vector<uint32_t>        prompts;
    std::vector<std::string>     inserts;  // the disc folder each prompt puts in the drive; "" gives up
    std::vector<uint32_t>        percents;
    std::vector<int32_t>         chapters;
    bool                         dialog = false;
    ExeArchiveProgressProc       primaryProgress = nullptr;
};
// Must point at a live Fake whenever a hook may run. Tests that use a Fake of their own point this
// back at m_fake before that local one goes out of scope.
Fake* s_fake;

HArchive Open(const char16_t path[], uint32_t flags, uint32_t* error, ExeArchiveProgressProc progress) {
    // The write flag is part of the test so that a .dat archive opened only for reading passes
    // through uncounted, as does Kv.snapshot.
    bool primary = StrStr(path, u".dat") && (flags & FILE_OPEN_WRITE);
    if (primary)
        s_fake->primaryProgress = progress;
    // The count is compared before it is raised, and only for the primary. With failOpens = 9 the
    // opens numbered 0 to 8 fail and the tenth goes through.
    if (primary && s_fake->opens++ < s_fake->failOpens) {
        *error = FILE_ERROR_SHARING;
        return nullptr;
    }
    // Past the planned failures the real opener runs, so the tests work on real archive files in
    // the temporary folder.
    return FileArchiveOpen(path, flags, error, progress);
}
void Sleep(uint32_t ms) { s_fake->sleeps.push_back(ms); }
// Each reading moves the time on by 600, so code that compares two readings sees time pass without
// any real waiting.
uint32_t Clock() { return s_fake->now += 600; }
bool InstanceFile(char16_t out[], unsigned chars, const char16_t extension[]) {
    // The extension brings its own dot: ".dat" gives Kv.dat in the fake's folder.
    std::u16string path = W(s_fake->folder + "/Kv") + extension;
    return StrCopy(out, path.c_str(), chars), true;
}
bool CheckElevation() { return ++s_fake->elevationChecks, s_fake->elevated; }
void DiscPath(char16_t out[], unsigned chars) {
    StrCopy(out, W(s_fake->discPath).c_str(), chars);
}
void SetChapter(int32_t chapter) { s_fake->chapters.push_back(chapter); }
void Error(const char16_t text[]) { s_fake->errors.push_back(text); }
void InstallBegin() { s_fake->dialog = true; }
bool InstallPercent(uint32_t percent) { return s_fake->percents.push_back(percent), true; }
// The drive is a link to the disc folder in it.
void PutInDrive(const std::string& disc) {
    // discPath names the Data folder inside the drive, so its parent is the link. Swapping the
    // link changes CDROM.ini and Data together.
    std::filesystem::path drive = std::filesystem::path(s_fake->discPath).parent_path();
    // Removes the link itself and not the disc folder behind it, and does nothing when the drive
    // is empty. Creating the new link would fail if the old one were still there.
    std::filesystem::remove(drive);
    std::filesystem::create_directory_symlink(disc, drive);
}
bool InsertDisc(uint32_t disc) {
    // Taken before the prompt is recorded, so the first prompt uses inserts[0]. A prompt past the
    // end of the list gives up, just as "" does, and is still recorded.
    size_t n = s_fake->prompts.size();
    s_fake->prompts.push_back(disc);
    if (n >= s_fake->inserts.size() || s_fake->inserts[n].empty())
        return false;
    PutInDrive(s_fake->inserts[n]);
    return true;
}
void InstallEnd() { s_fake->dialog = false; }

// Filled by position, so the order must match the fields of DnArchiveOs. InstallBegin and
// InstallEnd share a signature, as do InstallPercent and InsertDisc, so swapping either pair would
// still compile.
const DnArchiveOs kFakeOs = {Open,       Sleep, Clock,        InstanceFile, CheckElevation, DiscPath,
                             SetChapter, Error, InstallBegin, InstallPercent, InsertDisc,   InstallEnd};

// Builds an archive and lets go of it again, so the code under test can open the same path
// afterwards. File handles are closed first, then comes the wait for idle, then the archive's own
// handle.
void WriteArchive(const std::string& path, std::vector<std::pair<FileId, std::string>> files) {
    HArchive archive = ArchiveOpen(W(path), FILE_OPEN_READ | FILE_OPEN_WRITE);
    for (auto& [id, data] : files) {
        HFile file = FileOpenIdInArchive(archive, id, 0, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, data.data(), uint32_t(data.size()));
        HandleClose(HandleRecOf(file));
    }
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
}

// The file from the default archive and the search list; "" when absent.
std::string ReadId(FileId id) {
    HFile file = FileOpenId(id, FILE_OPEN_READ, nullptr);
    if (!file)
        return "";
    uint32_t    bytes = 0;
    const void* data  = FileLock(file, &bytes);
    // Copied by length while the file is locked, so zero bytes inside the data are kept and the
    // text outlives the unlock.
    std::string text(static_cast<const char*>(data), bytes);
    FileUnlock(file, data);
    HandleClose(HandleRecOf(file));
    return text;
}

class DnArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_fake.folder = m_temp.Path();
        s_fake        = &m_fake;
        DnArchiveSetOs(&kFakeOs);
    }
    void TearDown() override {
        // The hooks are taken out before s_fake is cleared, because they read through it without
        // checking for null.
        DnArchiveSetOs(nullptr);
        s_fake = nullptr;
    }
    TempFolder m_temp;
    Fake       m_fake;
};

}  // namespace

// The three opens, the one with 0 included, count three references. Two closes leave one, so the
// primary must still be there; the third close ends it.
TEST_F(DnArchiveTest, ReferencesKeepTheArchiveOpenUntilTheLastClose) {
    LogCapture log;
    EXPECT_EQ(DnArchiveOpen(0), 1u);  // only a reference: nothing opens
    EXPECT_EQ(DnArchiveGetPrimary(), nullptr);
    EXPECT_EQ(DnArchiveOpen(1), 1u);
    EXPECT_EQ(DnArchiveOpen(1), 1u);
    EXPECT_EQ(m_fake.opens, 1u);
    ASSERT_NE(DnArchiveGetPrimary(), nullptr);
    EXPECT_EQ(DnArchiveGetStatic(), nullptr);  // no Kv.snapshot, and no error for it
    EXPECT_TRUE(m_fake.errors.empty());
    EXPECT_FALSE(log.Has(u"DnArchive:"));
    EXPECT_EQ(m_fake.primaryProgress, DnArchiveRepairProgress);  // a repair shows its dialog

    // Writes without naming an archive go to the default one, Kv.dat.
    HFile file = FileOpenIdInArchive(nullptr, 77, 0, FILE_OPEN_WRITE, nullptr);
    FileWrite(file, "kept", 4);
    HandleClose(HandleRecOf(file));
    DnArchiveClose();
    DnArchiveClose();
    EXPECT_NE(DnArchiveGetPrimary(), nullptr);
    DnArchiveClose();

    EXPECT_EQ(DnArchiveOpen(1), 1u);
    // The count went from 1 to 2, so the last close really shut the archive, and the text read
    // next comes from the reopened file.
    EXPECT_EQ(m_fake.opens, 2u);
    EXPECT_EQ(ReadId(77), "kept");
    DnArchiveClose();
}

TEST_F(DnArchiveTest, SnapshotIsTheStaticArchiveSearchedAfterThePrimary) {
    WriteArchive(m_temp / "Kv.snapshot", {{5, "snapshot five"}, {6, "snapshot six"}});
    WriteArchive(m_temp / "Kv.dat", {{5, "primary five"}});
    ASSERT_EQ(DnArchiveOpen(1), 1u);
    ASSERT_NE(DnArchiveGetStatic(), nullptr);
    EXPECT_NE(DnArchiveGetStatic(), DnArchiveGetPrimary());
    // Id 5 is in both archives and the primary's text wins; id 6 is only in the snapshot, so the
    // search has to go on to the static archive.
    EXPECT_EQ(ReadId(5), "primary five");
    EXPECT_EQ(ReadId(6), "snapshot six");
    EXPECT_TRUE(FileIdExists(DnArchiveGetStatic(), 6, 0));
    EXPECT_FALSE(FileIdExists(DnArchiveGetPrimary(), 6, 0));
    DnArchiveClose();
}

TEST_F(DnArchiveTest, OpenRetriesTenTimesHalfASecondApartThenShowsThePath) {
    struct Case {
        uint32_t failures;
        uint32_t result;
        uint32_t opens;
    } cases[] = {{1, 1, 2}, {9, 1, 10}, {10, 0, 10}, {30, 0, 10}};
    for (const Case& c : cases) {
        // A new Fake per case starts the counters from zero.
        Fake fake;
        fake.folder    = m_temp.Path();
        fake.failOpens = c.failures;
        s_fake         = &fake;
        EXPECT_EQ(DnArchiveOpen(1), c.result) << c.failures;
        EXPECT_EQ(fake.opens, c.opens) << c.failures;
        // Sleeps fall between tries, with none after the last: ten opens give nine sleeps of 500.
        EXPECT_EQ(fake.sleeps, std::vector<uint32_t>(c.opens - 1, 500)) << c.failures;
        EXPECT_EQ(fake.elevationChecks, 1u) << c.failures;
        EXPECT_EQ(DnArchiveGetPrimary() != nullptr, c.result == 1) << c.failures;
        if (c.result) {
            EXPECT_TRUE(fake.errors.empty());
        } else {
            ASSERT_EQ(fake.errors.size(), 1u);
            std::u16string expected = u"Unable To Open Archive File\n\nKestrovane is unable to access its archive file " +
                                      W(m_temp / "Kv.dat") +
                                      u". Please verify that this file is accessible and writeable, and that no "
                                      u"other program is currently using it.";
            EXPECT_EQ(fake.errors[0], expected);
        }
        DnArchiveClose();  // the failed open counted its reference too
        s_fake = &m_fake;
    }
}

TEST_F(DnArchiveTest, RefusedElevationEndsTheOpenAtOnce) {
    // Five failures are within the ten tries, so with elevation granted this open would succeed.
    // The 0 below therefore comes from the refusal alone.
    m_fake.failOpens = 5;
    m_fake.elevated  = false;
    EXPECT_EQ(DnArchiveOpen(1), 0u);
    EXPECT_EQ(m_fake.opens, 1u);
    EXPECT_TRUE(m_fake.sleeps.empty());
    EXPECT_TRUE(m_fake.errors.empty());  // the program restarts instead
    DnArchiveClose();
}

namespace {

// A disc: its data folder with the archive, and CDROM.ini beside that folder.
std::string MakeDisc(const TempFolder& temp, const std::string& name, const std::string& ini, uint32_t number,
                     std::vector<std::pair<FileId, std::string>> files) {
    std::string disc = temp / name;
    std::filesystem::create_directories(disc + "/Data");
    WriteFileText(disc + "/CDROM.ini", ini);
    // The first disc's archive is Kv.dat and later ones carry their number, so disc 2 has Kv2.dat.
    // The number must agree with the Disc entry in the ini text.
    WriteArchive(disc + "/Data/" + (number == 1 ? std::string("Kv.dat") : "Kv" + std::to_string(number) + ".dat"),
                 files);
    return disc;
}

class DnArchiveDiscTest : public DnArchiveTest {
protected:
    // The base class installs the hooks first, since the open goes through them. The primary stays
    // open for the whole test because the install copies into it.
    void SetUp() override {
        DnArchiveTest::SetUp();
        m_fake.discPath = m_temp / "drive/Data";
        ASSERT_EQ(DnArchiveOpen(1), 1u);
    }
    void TearDown() override {
        // Gives back the reference from SetUp while the fake hooks are still in place.
        DnArchiveClose();
        DnArchiveTest::TearDown();
    }
};

}  // namespace

TEST_F(DnArchiveDiscTest, NoDiscPathInstallsNothing) {
    m_fake.discPath.clear();
    // Having no disc path counts as success with nothing to do, not as a failure.
    EXPECT_EQ(DnArchiveInstallFromDisc(), 1u);
    EXPECT_TRUE(m_fake.prompts.empty());
    EXPECT_TRUE(m_fake.chapters.empty());
}

TEST_F(DnArchiveDiscTest, TwoDiscsAreCopiedInOrderAndTheChapterRecorded) {
    LogCapture log;
    // Byte counts near 4 GiB: the percent must be worked out in 64 bits.
    std::string one = MakeDisc(m_temp, "one", "[CDROM]\nBytes=4000000000,4294967295\nDisc=1,2\nChapter=3\n", 1,
                               {{100, "first disc"}, {101, ArchiveFileContents(1, 20000)}});
    std::string two = MakeDisc(m_temp, "two", "[CDROM]\nBytes=294967295,4294967295\nDisc=2,2\nChapter=3\n", 2,
                               {{200, ArchiveFileContents(2, 30000)}, {201, "second disc"}});
    // It has the wanted disc number, 2 of 2, and differs in its chapter, so the number alone must
    // not be enough to accept it.
    std::string other = MakeDisc(m_temp, "other", "[CDROM]\nBytes=1000,2000\nDisc=2,2\nChapter=4\n", 2,
                                 {{300, "another chapter"}});
    // The second disc is in the drive first, then the first; at the second disc's
    // turn a disc of another chapter comes before the right one.
    PutInDrive(two);
    // Disc 1 is wanted while "two" is in the drive, so prompt 1 brings "one". Disc 2 is wanted
    // next: the first prompt for it brings "other", which is turned down, and the second brings
    // "two". That makes the prompts 1, 2, 2.
    m_fake.inserts = {one, other, two};
    m_fake.now     = 0;

    EXPECT_EQ(DnArchiveInstallFromDisc(), 1u);
    EXPECT_EQ(m_fake.prompts, (std::vector<uint32_t>{1, 2, 2}));
    // Both discs name chapter 3, yet it is recorded once for the whole install.
    EXPECT_EQ(m_fake.chapters, std::vector<int32_t>{3});
    EXPECT_FALSE(m_fake.dialog);
    EXPECT_EQ(ReadId(100), "first disc");
    EXPECT_EQ(ReadId(101), ArchiveFileContents(1, 20000));
    EXPECT_EQ(ReadId(200), ArchiveFileContents(2, 30000));
    EXPECT_EQ(ReadId(201), "second disc");
    EXPECT_EQ(ReadId(300), "");
    // The first disc ends at 4000000000 / 4294967295 of the series, the second at its end.
    ASSERT_GE(m_fake.percents.size(), 4u);
    // 4000000000 * 100 / 4294967295 is 93.1, cut to 93. In 32 bits the product would wrap.
    EXPECT_EQ(m_fake.percents[1], 93u);
    EXPECT_EQ(m_fake.percents.back(), 100u);
    for (size_t i = 1; i < m_fake.percents.size(); ++i)
        EXPECT_GE(m_fake.percents[i], m_fake.percents[i - 1]);
}

TEST_F(DnArchiveDiscTest, PercentStopsAtAHundredWhenTheDiscsClaimMoreThanTheSeries) {
    // 3000 of 2000 bytes would be 150 percent without the cap.
    std::string one = MakeDisc(m_temp, "one", "[CDROM]\nBytes=3000,2000\nDisc=1,1\nChapter=1\n", 1,
                               {{100, "a"}, {101, "b"}, {102, "c"}});
    PutInDrive(one);
    EXPECT_EQ(DnArchiveInstallFromDisc(), 1u);
    ASSERT_FALSE(m_fake.percents.empty());
    EXPECT_EQ(m_fake.percents.back(), 100u);
    EXPECT_EQ(m_fake.chapters, std::vector<int32_t>{1});
}

TEST_F(DnArchiveDiscTest, DiscClaimingNoBytesIsRefusedAndThePlayerAskedAgain) {
    // Either number being zero must refuse the disc: the first is the disc's own bytes, the second
    // the series total that the percent is divided by.
    for (const char* bytes : {"0,4000", "4000,0"}) {
        LogCapture  log;
        Fake        fake;
        fake.folder   = m_temp.Path();
        fake.discPath = m_fake.discPath;
        s_fake        = &fake;
        std::string zero = MakeDisc(m_temp, "zero", std::string("[CDROM]\nBytes=") + bytes + "\nDisc=1,1\n", 1,
                                    {{400, "never copied"}});
        PutInDrive(zero);
        // The disc already in the drive is refused and disc 1 asked for; the same disc comes back
        // and is refused again; the second prompt gets "" and ends the install with 0.
        fake.inserts = {zero, ""};  // the same disc again, then the player gives up
        EXPECT_EQ(DnArchiveInstallFromDisc(), 0u) << bytes;
        EXPECT_EQ(fake.prompts, (std::vector<uint32_t>{1, 1})) << bytes;
        EXPECT_TRUE(fake.chapters.empty()) << bytes;
        // No percent was reported, so the refusal comes before any copying starts.
        EXPECT_TRUE(fake.percents.empty()) << bytes;
        EXPECT_TRUE(log.Has(u"CDROM.ini of disc 1 gives")) << bytes;
        EXPECT_EQ(ReadId(400), "") << bytes;
        // Clears the folder so the next case builds its disc afresh. The drive link is left
        // pointing at nothing until PutInDrive replaces it.
        std::filesystem::remove_all(zero);
        s_fake = &m_fake;
    }
}

TEST_F(DnArchiveDiscTest, MissingDiscArchiveAsksAgainUntilThePlayerGivesUp) {
    std::string one = m_temp / "one";
    std::filesystem::create_directories(one + "/Data");
    // The ini is sound, with nonzero bytes and the right disc number, so what turns this disc down
    // is the empty Data folder.
    WriteFileText(one + "/CDROM.ini", "[CDROM]\nBytes=10,10\nDisc=1,1\nChapter=2\n");
    PutInDrive(one);
    m_fake.inserts = {one, ""};
    EXPECT_EQ(DnArchiveInstallFromDisc(), 0u);
    EXPECT_EQ(m_fake.prompts, (std::vector<uint32_t>{1, 1}));
    EXPECT_TRUE(m_fake.chapters.empty());
}
