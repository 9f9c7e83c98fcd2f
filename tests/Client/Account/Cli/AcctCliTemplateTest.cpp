// The template store on a temporary user data folder: the files it writes
// and reads are checked on disk, and files put there by hand are scanned.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Client/Account/Cli/AcctCliApi.h"
#include "Client/Account/Cli/AcctCliTemplate.h"
#include "Base/Os/OsError.h"
#include "content/ContentTemplateCode.h"
#include "support/FileFaults.h"
#include "support/GameMsgTest.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/UiMsgLog.h"

namespace {

// These tests run the template store against a real folder and compare three views of each
// operation: the files on disk, the records the store lists, and the interface messages it posts.
// The fixture points the store at a temporary folder and logs four kinds of message. A template
// saved through the store is listed at once, while a file put there by hand becomes known only
// through a scan. Ids link the views, since the added, removed and replaced messages carry the id
// that enumeration returns. The later tests cover unreadable files, names differing in case, and
// writes that fail or are observed halfway.
constexpr uint32_t kTplStoreProtocol = 0x3E;
constexpr const char* kTplSkillCode  = "OQAAAAAAAAAAAAAA";  // primary profession 1 alone
constexpr const char* kTplEquipCode  = "PkJA";              // no items

class AcctCliTemplateTest : public GameMsgTest {
protected:
    // The path is set before any test can save or load, so everything the store writes lands in
    // the temporary folder. The log is created last and records just the four codes listed.
    void SetUp() override {
        OpenProtocol(kTplStoreProtocol, {AccountCliRegisterMessages});
        AccountCliTemplateSetUserDataPath(m_dir.PathW().c_str());
        m_log = std::make_unique<UiMsgLog>(std::initializer_list<UiMsgCode>{
            {ACCOUNT_UI_TEMPLATE_ADDED, 0, 0}, {ACCOUNT_UI_TEMPLATE_REMOVED, 0, 0},
            {ACCOUNT_UI_TEMPLATE_LOADED, 0, 0}, {ACCOUNT_UI_TEMPLATE_REPLACED, 0, 0}});
        m_skill.profPrimary = 1;
    }
    // The log was made last and goes first. The path is cleared because the temporary folder is a
    // member and disappears with the fixture, after this method.
    void TearDown() override {
        m_log.reset();
        CloseProtocol();
        AccountCliTemplateSetUserDataPath(nullptr);
    }

    // Disk paths use forward slashes, while template names given to the store separate folders
    // with backslashes.
    std::string Skills(const std::string& rel = "") const { return m_dir / ("Templates/Skills/" + rel); }
    // Writes behind the store's back: no record and no message result until a scan finds the file.
    void        PutSkill(const std::string& rel, const std::string& code) {
        std::filesystem::create_directories(std::filesystem::path(Skills(rel)).parent_path());
        WriteFileText(Skills(rel), code);
    }
    // Takes the first word of each logged message with this code, in order. That is the template
    // id for added, removed and replaced, and the store number for loaded.
    std::vector<uintptr_t> Values(uint32_t code) const {
        std::vector<uintptr_t> out;
        for (const UiMsgEntry& e : m_log->Of(code))
            out.push_back(e.words.at(0));
        return out;
    }
    // The names the enumeration yields for the filter.
    std::vector<std::u16string> Names(const char16_t* filter, bool folders = false) const {
        std::vector<std::u16string> out;
        uint32_t                    id = 0;
        // The id starts at 0, and each call moves it to the next match until the call returns 0. A
        // filter names one folder, ending in a backslash, or is empty for the top; templates in
        // deeper folders are not included.
        while (folders ? AccountCliTemplateDirEnum(0, filter, &id) : AccountCliTemplateEnum(0, filter, &id))
            out.push_back(folders ? AccountCliTemplateDirGetName(id) : AccountCliTemplateGetName(id));
        return out;
    }
    // Looks in one folder only and compares the name exactly, case included. Returns 0 if it is
    // absent, which works because ids start at 1.
    uint32_t Find(const char16_t* filter, const std::u16string& name) const {
        uint32_t id = 0;
        while (AccountCliTemplateEnum(0, filter, &id))
            if (AccountCliTemplateGetName(id) == name)
                return id;
        return 0;
    }

    TempFolder                m_dir;
    std::unique_ptr<UiMsgLog> m_log;
    AccountTemplateDataSkill  m_skill{};
};

TEST_F(AcctCliTemplateTest, NamesAreCleanedAndStayInsideTheTypesFolder) {
    struct Case {
        const char16_t* name;
        const char16_t* clean;  // null: refused
    };
    // Each part between backslashes is trimmed of outer spaces and dots, and a part left empty
    // vanishes, so "..\..\Up" becomes "Up". A forward slash is no separator here: it is dropped
    // like the other forbidden characters, which turns "a/b" into "ab". A name with nothing left
    // is refused.
    const Case cases[] = {
        {u"  ..My:Build?  ", u"MyBuild"},
        {u" . . ", nullptr},
        {u"Builds\\Healer", u"Builds\\Healer"},
        {u"\\Evil", u"Evil"},
        {u"\\\\A\\\\\\B\\", u"A\\B"},
        {u"..\\..\\Up", u"Up"},
        {u"a/b<c>d|e\"f*g\tz", u"abcdefgz"},
        {u"Last\\   ", u"Last"},
        {u"\\", nullptr},
    };
    for (const Case& c : cases) {
        char16_t out[ACCOUNT_TEMPLATE_PATH_CHARS];
        const bool ok = AccountCliTemplateCleanName(c.name, out);
        EXPECT_EQ(ok, c.clean != nullptr) << std::string(c.name, c.name + 3);
        if (ok && c.clean) {
            EXPECT_EQ(std::u16string(out), c.clean);
        }
    }
    uint32_t error = 9;
    EXPECT_EQ(AccountCliTemplateSaveSkill(0, u"  ..My:Build?  ", m_skill, &error), 1u);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_EQ(ReadFileText(Skills("MyBuild.txt")), kTplSkillCode) << "the code alone, no line end";
    EXPECT_EQ(AccountCliTemplateSaveSkill(0, u" .. . ", m_skill, &error), 0u);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NAME);
    // A leading backslash would make an absolute path here.
    EXPECT_EQ(AccountCliTemplateSaveSkill(0, u"\\Rooted", m_skill, &error), 1u);
    EXPECT_EQ(ReadFileText(Skills("Rooted.txt")), kTplSkillCode);
    // The two successful saves posted one message each, and the refused name posted none.
    EXPECT_EQ(Values(ACCOUNT_UI_TEMPLATE_ADDED).size(), 2u);
}

TEST_F(AcctCliTemplateTest, SavingMakesFoldersOverwritesAndRenamesWithoutOverwriting) {
    uint32_t error = 9;
    ASSERT_EQ(AccountCliTemplateSaveSkill(0, u"Builds\\Healer", m_skill, &error), 1u);
    EXPECT_EQ(ReadFileText(Skills("Builds/Healer.txt")), kTplSkillCode);
    const uint32_t healer = Find(u"Builds\\", u"Healer");
    ASSERT_NE(healer, 0u);
    EXPECT_EQ(Values(ACCOUNT_UI_TEMPLATE_ADDED), std::vector<uintptr_t>{healer});
    EXPECT_TRUE(Names(u"", true).empty()) << "the folder is known only after a scan";
    // The scan meets a file whose template is already recorded from the save. It has to match the
    // two by name and not list Healer twice.
    AccountCliTemplateLoad(0);
    EXPECT_EQ(Names(u"", true), std::vector<std::u16string>{u"Builds"});
    EXPECT_EQ(Names(u"Builds\\"), std::vector<std::u16string>{u"Healer"}) << "the scan made no second record";

    // The same name again (in another case) replaces the record's data and file.
    AccountTemplateDataSkill other = m_skill;
    other.profPrimary              = 2;
    ASSERT_EQ(AccountCliTemplateSaveSkill(0, u"builds\\HEALER", other, &error), 1u);
    // The record keeps its id when it is replaced, so an id held by a caller stays usable.
    EXPECT_EQ(Values(ACCOUNT_UI_TEMPLATE_REPLACED), std::vector<uintptr_t>{healer});
    EXPECT_EQ(Values(ACCOUNT_UI_TEMPLATE_ADDED).size(), 1u);
    AccountTemplateDataSkill read;
    ASSERT_EQ(AccountCliTemplateGetSkill(healer, &read, &error), 1u);
    EXPECT_EQ(read.profPrimary, 2u);
    AccountTemplateDataSkill fromFile;
    // The file keeps the spelling of the first save, Builds/Healer.txt, although the second one
    // asked for builds\HEALER.
    const std::string onDisk = ReadFileText(Skills("Builds/Healer.txt"));
    // Codes are plain ASCII, so widening byte by byte gives the same text.
    ASSERT_TRUE(AccountCliTemplateCodeToSkill(std::u16string(onDisk.begin(), onDisk.end()).c_str(), &fromFile));
    EXPECT_EQ(fromFile.profPrimary, 2u);

    // Renaming onto a file that exists fails with 2 and changes nothing.
    PutSkill("Taken.txt", kTplSkillCode);
    // Taken.txt arrived after the scan, so the store has no record of it and the refusal must come
    // from looking at the disk. Clearing the log leaves only what the renames post.
    m_log->Clear();
    AccountCliTemplateRename(healer, u"Taken", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_TRUE(m_log->entries.empty());
    EXPECT_EQ(ReadFileText(Skills("Taken.txt")), kTplSkillCode);
    EXPECT_TRUE(std::filesystem::exists(Skills("Builds/Healer.txt")));

    // A rename writes the new file first, then removes the old record and file.
    AccountCliTemplateRename(healer, u"Moved", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_FALSE(std::filesystem::exists(Skills("Builds/Healer.txt")));
    // The new name has no folder, so the template also leaves Builds for the top. It comes back as
    // a new record with its own id, and the old id is reported as removed.
    const uint32_t moved = Find(u"", u"Moved");
    ASSERT_NE(moved, 0u);
    EXPECT_EQ(Values(ACCOUNT_UI_TEMPLATE_ADDED), std::vector<uintptr_t>{moved});
    EXPECT_EQ(Values(ACCOUNT_UI_TEMPLATE_REMOVED), std::vector<uintptr_t>{healer});
    ASSERT_EQ(AccountCliTemplateGetSkill(moved, &read, &error), 1u);
    EXPECT_EQ(read.profPrimary, 2u);

    EXPECT_EQ(AccountCliTemplateDelete(moved, &error), 1u);
    EXPECT_FALSE(std::filesystem::exists(Skills("Moved.txt")));
    EXPECT_EQ(Find(u"", u"Moved"), 0u);
}

TEST_F(AcctCliTemplateTest, ScanningListsFilesOnceAndRescansWithReusedIds) {
    PutSkill("Top.txt", kTplSkillCode);
    PutSkill("Builds/Healer.txt", kTplSkillCode);
    PutSkill("Builds/Old/Healer.txt", kTplSkillCode);
    // Neither this file nor the next may be listed: one does not end in .txt, and the other lies
    // in a folder whose name starts with a dot.
    PutSkill("Builds/notes.doc", "x");
    PutSkill(".hidden/Secret.txt", kTplSkillCode);
    EXPECT_FALSE(AccountCliTemplateIsReady(0));
    AccountCliTemplateLoad(0);
    EXPECT_TRUE(AccountCliTemplateIsReady(0));
    EXPECT_EQ(Values(ACCOUNT_UI_TEMPLATE_LOADED), std::vector<uintptr_t>{0});
    EXPECT_TRUE(m_log->Of(ACCOUNT_UI_TEMPLATE_ADDED).empty()) << "no message per scanned template";
    EXPECT_EQ(Names(u""), std::vector<std::u16string>{u"Top"});
    EXPECT_EQ(Names(u"Builds\\"), std::vector<std::u16string>{u"Healer"});
    EXPECT_EQ(Names(u"Builds\\Old\\"), std::vector<std::u16string>{u"Healer"});
    EXPECT_EQ(Names(u"", true), std::vector<std::u16string>{u"Builds"});
    // Folders are returned with their whole path below the type's folder, whereas templates give
    // only the last part of their name.
    EXPECT_EQ(Names(u"Builds\\", true), std::vector<std::u16string>{u"Builds\\Old"});

    // Loading again does not scan: a new file stays unknown.
    PutSkill("Later.txt", kTplSkillCode);
    AccountCliTemplateLoad(0);
    EXPECT_EQ(Values(ACCOUNT_UI_TEMPLATE_LOADED).size(), 1u);
    EXPECT_EQ(Find(u"", u"Later"), 0u);

    // Ids follow the order of discovery, with a folder's own files before its subfolders: Top is
    // 1, Builds\Healer 2 and Builds\Old\Healer 3.
    EXPECT_EQ(Find(u"", u"Top"), 1u);
    EXPECT_EQ(Find(u"Builds\\Old\\", u"Healer"), 3u);
    AccountCliTemplateUnload(0);
    // Unloading posts one removal for each template, unlike the scan, which posts a single message
    // for the whole store.
    EXPECT_EQ(Values(ACCOUNT_UI_TEMPLATE_REMOVED).size(), 3u);
    EXPECT_FALSE(AccountCliTemplateIsReady(0));
    AccountCliTemplateLoad(0);
    // Four files now: the three freed ids come back latest first, then a new one.
    std::vector<uint32_t> ids;
    uint32_t              id = 0;
    // The id is not reset between filters, so this relies on a finished enumeration leaving it
    // ready for a fresh start.
    for (const char16_t* filter : {u"", u"Builds\\", u"Builds\\Old\\"})
        while (AccountCliTemplateEnum(0, filter, &id))
            ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4}));
    // Found in order Later, Top, Builds\Healer, Builds\Old\Healer.
    EXPECT_EQ(Find(u"", u"Later"), 3u);
    EXPECT_EQ(Find(u"", u"Top"), 2u);
    EXPECT_EQ(Find(u"Builds\\Old\\", u"Healer"), 4u);
}

TEST_F(AcctCliTemplateTest, AnInvalidFileIsListedButUnreadableUntilItIsMended) {
    PutSkill("Bad.txt", "not a code");
    PutSkill("Big.txt", std::string(5000, 'A'));
    PutSkill("Gear.txt", kTplEquipCode);
    AccountCliTemplateLoad(0);
    // The scan lists files by name alone, so unreadable contents do not keep them out.
    const uint32_t bad = Find(u"", u"Bad"), big = Find(u"", u"Big"), gear = Find(u"", u"Gear");
    ASSERT_NE(bad, 0u);
    ASSERT_NE(big, 0u);
    AccountTemplateDataSkill out;
    // A nonzero start shows that a failed read clears the caller's record.
    out.profPrimary = 7;
    uint32_t error  = 9;
    EXPECT_EQ(AccountCliTemplateGetSkill(bad, &out, &error), 0u);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_INVALID);
    EXPECT_EQ(out.profPrimary, 0u);
    {
        // The capture covers this one read, so the message has to come from the oversized file.
        LogCapture log;
        EXPECT_EQ(AccountCliTemplateGetSkill(big, &out, &error), 0u);
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_INVALID);
        EXPECT_TRUE(log.Has(u"larger than a template"));
    }
    EXPECT_EQ(AccountCliTemplateGetSkill(gear, &out, &error), 0u) << "an equipment code in the skills folder";
    // The file is read again on the next request.
    WriteFileText(Skills("Bad.txt"), kTplSkillCode);
    // The earlier failure was not remembered: the same id works as soon as the file holds a valid
    // code, without a new scan.
    EXPECT_EQ(AccountCliTemplateGetSkill(bad, &out, &error), 1u);
    EXPECT_EQ(out.profPrimary, 1u);
    // Gone from disk: error 2.
    std::filesystem::remove(Skills("Big.txt"));
    // The same template failed as invalid before. With its file gone the error changes, so the
    // store really goes back to the disk.
    EXPECT_EQ(AccountCliTemplateGetSkill(big, &out, &error), 0u);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    // A rename of a template whose file cannot be read changes nothing.
    AccountCliTemplateRename(gear, u"Renamed", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_INVALID);
    EXPECT_TRUE(std::filesystem::exists(Skills("Gear.txt")));
    EXPECT_FALSE(std::filesystem::exists(Skills("Renamed.txt")));
}

TEST_F(AcctCliTemplateTest, ARenameOfAnUnreadTemplateCarriesItsFileAndEquipmentHasItsOwnFolder) {
    PutSkill("Old.txt", kTplSkillCode);
    AccountCliTemplateLoad(0);
    uint32_t error = 9;
    // The scan did not read the contents, so the rename has to fetch them from the old file before
    // it can write the new one.
    AccountCliTemplateRename(Find(u"", u"Old"), u"New", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_EQ(ReadFileText(Skills("New.txt")), kTplSkillCode);
    EXPECT_FALSE(std::filesystem::exists(Skills("Old.txt")));

    AccountTemplateDataEquip equip{};
    EXPECT_EQ(AccountCliTemplateSaveEquip(0, u"Gear", equip, &error), 1u);
    EXPECT_EQ(ReadFileText(m_dir / "Templates/Equipment/Gear.txt"), kTplEquipCode);
    char16_t folder[ACCOUNT_TEMPLATE_PATH_CHARS];
    AccountCliTemplateGetFolder(1, folder);
    EXPECT_EQ(std::u16string(folder), m_dir.PathW("Templates/Equipment"));
    uint32_t id = 0;
    // The first argument here is the type, 1 for equipment, while the one given to the save was
    // the store. That is why the template found under type 1 reports store 0.
    ASSERT_EQ(AccountCliTemplateEnum(1, u"", &id), 1u);
    EXPECT_EQ(AccountCliTemplateGetType(id), 1u);
    EXPECT_EQ(AccountCliTemplateGetStore(id), 0u);
    EXPECT_EQ(Find(u"", u"Gear"), 0u) << "not among the skills";
}

TEST_F(AcctCliTemplateTest, FilesDifferingOnlyInCaseKeepTheFirstFound) {
    // Needs a file system that tells the two names apart; otherwise the second write would land in
    // the first file. Capital A sorts before small a, so SAME.txt is found first and Same.txt is
    // the one left out.
    PutSkill("Same.txt", kTplSkillCode);
    PutSkill("SAME.txt", kTplSkillCode);
    LogCapture log;
    AccountCliTemplateLoad(0);
    EXPECT_EQ(Names(u"").size(), 1u);
    EXPECT_EQ(Names(u""), std::vector<std::u16string>{u"SAME"}) << "the scan's order is by name";
    EXPECT_TRUE(log.Has(u"only in case"));
}

// A failed step of the write aside leaves the old file and record; short
// writes still give the new one; and while the write is under way the file
// holds the old template whole.
TEST_F(AcctCliTemplateTest, AnOverwriteInterruptedAtAnyStepLeavesTheOldOrTheNewFileWhole) {
    uint32_t error = 9;
    AccountTemplateDataSkill next = m_skill;
    next.profPrimary              = 2;
    const std::string newCode     = [&] {
        const std::u16string code = ContentTemplateSkillCode(next);
        return std::string(code.begin(), code.end());
    }();
    // If both templates gave the same code, the file checks below could not tell the old contents
    // from the new.
    ASSERT_NE(newCode, kTplSkillCode);
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing. Each sets up its
        // fault on the object that is live just for the save.
        void (*arm)(FileFaults* faults);
        bool saved;
    };
    const Case cases[] = {
        {"the write fails", [](FileFaults* f) { f->Fail(FAULT_WRITE, OS_ERROR_DISK_FULL, 1); }, false},
        {"the flush fails", [](FileFaults* f) { f->Fail(FAULT_SYNC, OS_ERROR_DISK_FULL, 1); }, false},
        {"a byte at a time", [](FileFaults* f) { f->Shorten(FAULT_WRITE, 1, -1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the old template back for every round, because a round that succeeds leaves the new
        // one in the file. The log is cleared afterwards so that this save's own message does not
        // count.
        ASSERT_EQ(AccountCliTemplateSaveSkill(0, u"Build", m_skill, &error), 1u);
        const uint32_t id = Find(u"", u"Build");
        m_log->Clear();
        uint32_t saved;
        {
            // The faults end with this block, so the checks after it see the file system
            // undisturbed.
            FileFaults faults;
            c.arm(&faults);
            saved = AccountCliTemplateSaveSkill(0, u"Build", next, &error);
            // Without this, a save that bypassed the faults would succeed and make the
            // byte-at-a-time case pass for the wrong reason.
            EXPECT_FALSE(faults.Calls(FAULT_WRITE).empty()) << "the write went through the file layer";
        }
        EXPECT_EQ(saved, c.saved ? 1u : 0u);
        EXPECT_EQ(error, c.saved ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_FILE);
        EXPECT_EQ(ReadFileText(Skills("Build.txt")), c.saved ? newCode : std::string(kTplSkillCode));
        // The new contents are first written beside the target under this name. It must be gone
        // after success and failure alike.
        EXPECT_FALSE(std::filesystem::exists(Skills("Build.txt.new")));
        EXPECT_EQ(Values(ACCOUNT_UI_TEMPLATE_REPLACED),
                  c.saved ? std::vector<uintptr_t>{id} : std::vector<uintptr_t>{});
        AccountTemplateDataSkill read;
        // The store's own answer has to agree with the disk: after a failed save it still gives
        // profession 1, not the data that was never stored.
        ASSERT_EQ(AccountCliTemplateGetSkill(id, &read, &error), 1u);
        EXPECT_EQ(read.profPrimary, c.saved ? 2u : 1u);
    }

    ASSERT_EQ(AccountCliTemplateSaveSkill(0, u"Build", m_skill, &error), 1u);
    std::string during;
    {
        FileFaults faults;
        // Holds the save at its write until it is released. The observer thread therefore has to
        // be running before the save starts, as this thread waits inside the save.
        faults.Hold(0);
        std::thread look([&] {
            // Waits until a write has been recorded, which means the save is under way. The count
            // bounds the wait, so a save that never writes ends in a failed check and not in a
            // hang.
            for (int i = 0; i < 10000000 && faults.Calls(FAULT_WRITE).empty(); ++i)
                std::this_thread::yield();
            during = ReadFileText(Skills("Build.txt"));
            faults.Release();
        });
        EXPECT_EQ(AccountCliTemplateSaveSkill(0, u"Build", next, &error), 1u);
        // The thread uses `faults` and `during` by reference, so it must finish before the block
        // ends and before `during` is compared.
        look.join();
    }
    EXPECT_EQ(during, kTplSkillCode);
    EXPECT_EQ(ReadFileText(Skills("Build.txt")), newCode);
}

} // namespace
