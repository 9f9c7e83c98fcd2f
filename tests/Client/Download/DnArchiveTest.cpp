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
#include "support/ArchiveFiles.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

std::u16string W(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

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
};
Fake* s_fake;

HArchive Open(const char16_t path[], uint32_t flags, uint32_t* error, ExeArchiveProgressProc progress) {
    bool primary = StrStr(path, u".dat") && (flags & FILE_OPEN_WRITE);
    if (primary && s_fake->opens++ < s_fake->failOpens) {
        *error = FILE_ERROR_SHARING;
        return nullptr;
    }
    return FileArchiveOpen(path, flags, error, progress);
}
void Sleep(uint32_t ms) { s_fake->sleeps.push_back(ms); }
uint32_t Clock() { return s_fake->now += 600; }
bool InstanceFile(char16_t out[], unsigned chars, const char16_t extension[]) {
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
    std::filesystem::path drive = std::filesystem::path(s_fake->discPath).parent_path();
    std::filesystem::remove(drive);
    std::filesystem::create_directory_symlink(disc, drive);
}
bool InsertDisc(uint32_t disc) {
    size_t n = s_fake->prompts.size();
    s_fake->prompts.push_back(disc);
    if (n >= s_fake->inserts.size() || s_fake->inserts[n].empty())
        return false;
    PutInDrive(s_fake->inserts[n]);
    return true;
}
void InstallEnd() { s_fake->dialog = false; }

const DnArchiveOs kFakeOs = {Open,       Sleep, Clock,        InstanceFile, CheckElevation, DiscPath,
                             SetChapter, Error, InstallBegin, InstallPercent, InsertDisc,   InstallEnd};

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
        DnArchiveSetOs(nullptr);
        s_fake = nullptr;
    }
    TempFolder m_temp;
    Fake       m_fake;
};

}  // namespace

TEST_F(DnArchiveTest, ReferencesKeepTheArchiveOpenUntilTheLastClose) {
    EXPECT_EQ(DnArchiveOpen(0), 1u);  // only a reference: nothing opens
    EXPECT_EQ(DnArchiveGetPrimary(), nullptr);
    EXPECT_EQ(DnArchiveOpen(1), 1u);
    EXPECT_EQ(DnArchiveOpen(1), 1u);
    EXPECT_EQ(m_fake.opens, 1u);
    ASSERT_NE(DnArchiveGetPrimary(), nullptr);
    EXPECT_EQ(DnArchiveGetStatic(), nullptr);  // no Kv.snapshot, and no error for it
    EXPECT_TRUE(m_fake.errors.empty());

    // Writes without naming an archive go to the default one, Kv.dat.
    HFile file = FileOpenIdInArchive(nullptr, 77, 0, FILE_OPEN_WRITE, nullptr);
    FileWrite(file, "kept", 4);
    HandleClose(HandleRecOf(file));
    DnArchiveClose();
    DnArchiveClose();
    EXPECT_NE(DnArchiveGetPrimary(), nullptr);
    DnArchiveClose();

    EXPECT_EQ(DnArchiveOpen(1), 1u);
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
        Fake fake;
        fake.folder    = m_temp.Path();
        fake.failOpens = c.failures;
        s_fake         = &fake;
        EXPECT_EQ(DnArchiveOpen(1), c.result) << c.failures;
        EXPECT_EQ(fake.opens, c.opens) << c.failures;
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
    m_fake.failOpens = 5;
    m_fake.elevated  = false;
    EXPECT_EQ(DnArchiveOpen(1), 0u);
    EXPECT_EQ(m_fake.opens, 1u);
    EXPECT_TRUE(m_fake.sleeps.empty());
    EXPECT_TRUE(m_fake.errors.empty());  // the program restarts instead
    DnArchiveClose();
}
