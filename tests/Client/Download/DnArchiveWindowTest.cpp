// The archive's dialogs and the error dialog on a real X server: the repair
// window following the opener's progress, the install window's percent bar,
// the disc prompt laid over it and the error dialog, compared with stored
// pictures within a tolerance, and how each of them ends.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "Base/Os/Linux/LxWindow.h"
#include "Base/Os/OsQuit.h"
#include "Client/Download/DnArchive.h"
#include "Client/Download/DnArchiveDlg.h"
#include "Client/Download/DnCtl.h"
#include "Client/Download/DnError.h"
#include "support/ArchiveFiles.h"
#include "support/TempFolder.h"
#include "support/WndPump.h"
#include "support/WndShot.h"
#include "support/XServer.h"

namespace {

constexpr uint32_t kBar = 0x464646;

bool IsStripe(uint32_t rgb) {
    return rgb == 0x737373 || rgb == 0x7D7D7D;
}

int32_t KeyedValue(DnDlg* dlg, int32_t key) {
    for (DnCtl* c : dlg->m_controls)
        if (c->key == key)
            return int32_t(c->Value());
    return -1;
}

using DnArchiveWindow = WindowShotTest;

// The opener's steps as they reach the dialog, and whether it showed after each.
struct RepairStep {
    uint32_t numerator, denominator;
    bool     shown;
};
std::vector<RepairStep> s_steps;
ExeArchiveProgressProc  s_dialogProgress;
std::string             s_instanceFolder;

void RecordStep(uint32_t numerator, uint32_t denominator) {
    s_dialogProgress(numerator, denominator);
    s_steps.push_back({numerator, denominator, DnArchiveRepairDialog() != nullptr});
}

HArchive OpenRecordingRepair(const char16_t path[], uint32_t flags, uint32_t* error, ExeArchiveProgressProc progress) {
    s_dialogProgress = progress;
    return FileArchiveOpen(path, flags, error, progress ? RecordStep : nullptr);
}

std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

void CopyOut(const std::u16string& text, char16_t out[], unsigned chars) {
    ASSERT_LT(text.size(), chars);
    std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
}

bool InstanceFile(char16_t out[], unsigned chars, const char16_t extension[]) {
    CopyOut(Wide(s_instanceFolder + "/Kv") + extension, out, chars);
    return true;
}

std::string           s_discPath;
std::vector<int32_t>  s_chapters;

}  // namespace

TEST_F(DnArchiveWindow, RepairDialogFollowsTheOpenersProgress) {
    DnArchiveRepairProgress(3, 0);  // no steps: nothing to show
    EXPECT_EQ(DnArchiveRepairDialog(), nullptr);
    DnArchiveRepairProgress(0, 8);
    ASSERT_NE(DnArchiveRepairDialog(), nullptr);
    DnArchiveRepairProgress(2, 8);
    DnDlg* dlg = DnArchiveRepairDialog();
    EXPECT_EQ(KeyedValue(dlg, DN_REPAIR_KEY_BAR), 1024);
    Shot shot = Take(dlg);
    ExpectLikeReference(shot, "ArchiveRepair");
    // A quarter of the bar {80, 330, 404, 334}: 81 pixels.
    EXPECT_EQ(shot.At(80, 332), kBar);
    EXPECT_EQ(shot.At(160, 332), kBar);
    EXPECT_TRUE(IsStripe(shot.At(162, 332)));
    EXPECT_TRUE(IsStripe(shot.At(400, 332)));
    // Large counts divide in 64 bits.
    DnArchiveRepairProgress(0xC0000000u, 0xFFFFFFFFu);
    EXPECT_EQ(KeyedValue(DnArchiveRepairDialog(), DN_REPAIR_KEY_BAR), 3072);
    DnArchiveRepairProgress(8, 8);
    EXPECT_EQ(DnArchiveRepairDialog(), nullptr);
    DnArchiveRepairProgress(8, 8);  // finished without a dialog: none appears
    EXPECT_EQ(DnArchiveRepairDialog(), nullptr);
}

TEST_F(DnArchiveWindow, InstallDialogPercentBarAndDiscPrompt) {
    DnInstallDialog dlg;
    DnInstallDialogCreate(&dlg);
    EXPECT_TRUE(DnInstallDialogPercent(&dlg, 40));
    Shot shot = Take(&dlg);
    ExpectLikeReference(shot, "ArchiveInstall");
    // The bar {28, 254, 484, 278}: a 2-pixel outline, then 40% of the 452 inside.
    EXPECT_EQ(shot.At(28, 266), kBar);
    EXPECT_EQ(shot.At(483, 266), kBar);
    EXPECT_EQ(shot.At(60, 266), kBar);
    EXPECT_EQ(shot.At(210, 266), kBar);
    EXPECT_TRUE(IsStripe(shot.At(213, 266)));
    EXPECT_TRUE(IsStripe(shot.At(470, 266)));

    DnInstallDialogPrompt(&dlg, 2);
    ExpectLikeReference(Take(&dlg), "ArchiveDiscPrompt");
    Click(&dlg, 417, 320);
    EXPECT_TRUE(DnInstallDialogWaitPrompt(&dlg));
    // The prompt is gone and the install controls are back with their percent.
    EXPECT_EQ(KeyedValue(&dlg, DN_INSTALL_KEY_RETRY), -1);
    EXPECT_EQ(KeyedValue(&dlg, DN_INSTALL_KEY_BAR), 40);
    ExpectLikeReference(Take(&dlg), "ArchiveInstall");

    DnInstallDialogPrompt(&dlg, 3);
    dlg.Message(Msg(OS_MSG_DEVICE_CHANGE, 0));  // a removal: the prompt stays
    EXPECT_FALSE(dlg.m_retry);
    dlg.Message(Msg(OS_MSG_DEVICE_CHANGE, 1));  // a disc arrived
    EXPECT_TRUE(DnInstallDialogWaitPrompt(&dlg));

    DnInstallDialogPrompt(&dlg, 3);
    std::thread closer = CloseDialogWhenShown();
    EXPECT_FALSE(DnInstallDialogWaitPrompt(&dlg));  // the player gave up
    closer.join();
    EXPECT_FALSE(DnInstallDialogPercent(&dlg, 50));
    DnDlgDestroy(&dlg);
}

TEST_F(DnArchiveWindow, ErrorDialogShowsTheMessageUntilOk) {
    DnErrorDialog dlg;
    DnErrorDialogCreate(&dlg, u"Unable To Open Archive File\n\nKestrovane is unable to access its archive file "
                              u"/opt/Kestrovane/Kv.dat. Please verify that this file is accessible and writeable, "
                              u"and that no other program is currently using it.");
    Shot shot = Take(&dlg);
    ExpectLikeReference(shot, "ArchiveError");
    EXPECT_EQ(shot.At(32, 200), 0x000000u);  // the outline
    Click(&dlg, 428, 270);
    EXPECT_TRUE(dlg.m_done);
    DnErrorDialogWait(&dlg);  // returns at once

    // Closing the window ends the wait as OK does.
    std::thread closer = CloseDialogWhenShown();
    DnError(u"Already Running");
    closer.join();
}

TEST_F(DnArchiveWindow, RepairOfADamagedArchiveShowsItsDialogUntilItEnds) {
    TempFolder  temp;
    std::string path = temp / "Kv.dat";
    {
        HArchive archive = ArchiveOpen(Wide(path), FILE_OPEN_READ | FILE_OPEN_WRITE);
        for (FileId id = 100; id < 140; ++id) {
            std::string data = ArchiveFileContents(id, 3000);
            HFile       file = FileOpenIdInArchive(archive, id, 0, FILE_OPEN_WRITE, nullptr);
            FileWrite(file, data.data(), uint32_t(data.size()));
            HandleClose(HandleRecOf(file));
        }
        ExeFileArchiveWaitIdle(FileGetExeFile(archive));
        HandleClose(HandleRecOf(archive));
    }
    std::string bytes = ReadFileText(path);
    bytes[12] ^= 0x55;  // the header's CRC: the open scans and repairs
    WriteFileText(path, bytes);

    s_instanceFolder = temp.Path();
    s_steps.clear();
    const DnArchiveOs os = {OpenRecordingRepair, [](uint32_t) {}, [] { return 0u; }, InstanceFile,
                            [] { return true; }, [](char16_t out[], unsigned) { out[0] = 0; }, [](int32_t) {},
                            [](const char16_t[]) { ADD_FAILURE(); }, [] {}, [](uint32_t) { return true; },
                            [](uint32_t) { return false; }, [] {}};
    DnArchiveSetOs(&os);
    ASSERT_EQ(DnArchiveOpen(1), 1u);
    ASSERT_GE(s_steps.size(), 2u);
    EXPECT_TRUE(s_steps.front().shown);
    EXPECT_EQ(s_steps.back().numerator, s_steps.back().denominator);
    EXPECT_FALSE(s_steps.back().shown);
    EXPECT_EQ(DnArchiveRepairDialog(), nullptr);
    HFile file = FileOpenId(120, FILE_OPEN_READ, nullptr);
    ASSERT_TRUE(file);
    uint32_t    size = 0;
    const void* data = FileLock(file, &size);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), ArchiveFileContents(120, 3000));
    FileUnlock(file, data);
    HandleClose(HandleRecOf(file));
    DnArchiveClose();
    DnArchiveSetOs(nullptr);
}

// The system's own install dialog and disc prompt: the first disc is copied
// under the percent bar, and closing the window (while the first disc copies
// or at the prompt for the second, which is not there) gives up without
// recording the chapter.
TEST_F(DnArchiveWindow, DiscInstallGivesUpWhenThePromptIsClosed) {
    TempFolder temp;
    std::filesystem::create_directories(temp / "disc/Data");
    WriteFileText(temp / "disc/CDROM.ini", "[CDROM]\nBytes=500,1000\nDisc=1,2\nChapter=5\n");
    {
        HArchive archive = ArchiveOpen(Wide(temp / "disc/Data/Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
        HFile    file    = FileOpenIdInArchive(archive, 900, 0, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, "from the disc", 13);
        HandleClose(HandleRecOf(file));
        ExeFileArchiveWaitIdle(FileGetExeFile(archive));
        HandleClose(HandleRecOf(archive));
    }
    s_instanceFolder = temp.Path();
    s_discPath       = temp / "disc/Data";
    s_chapters.clear();
    const DnArchiveOs os = {FileArchiveOpen, [](uint32_t) {}, [] { return 0u; }, InstanceFile,
                            [] { return true; },
                            [](char16_t out[], unsigned chars) { CopyOut(Wide(s_discPath), out, chars); },
                            [](int32_t chapter) { s_chapters.push_back(chapter); },
                            [](const char16_t[]) { ADD_FAILURE(); }, DnArchiveInstallBegin, DnArchiveInstallPercent,
                            DnArchiveInsertDisc, DnArchiveInstallEnd};
    DnArchiveSetOs(&os);
    ASSERT_EQ(DnArchiveOpen(1), 1u);
    std::thread closer = CloseDialogWhenShown();
    EXPECT_EQ(DnArchiveInstallFromDisc(), 0u);
    closer.join();
    EXPECT_TRUE(s_chapters.empty());
    EXPECT_TRUE(FileIdExists(DnArchiveGetPrimary(), 900, 0));  // the first disc stays installed
    DnArchiveClose();
    DnArchiveSetOs(nullptr);
}

// SIGINT or SIGTERM while the prompt waits gives up as closing its window
// does. (A second signal since the install would end the process.)
TEST_F(DnArchiveWindow, QuitRequestGivesUpAtThePrompt) {
    OsQuitSignalInstall();
    DnInstallDialog dlg;
    DnInstallDialogCreate(&dlg);
    DnInstallDialogPrompt(&dlg, 1);
    std::raise(SIGINT);
    EXPECT_FALSE(DnInstallDialogWaitPrompt(&dlg));
    EXPECT_EQ(WndGetWindow(&dlg), OsWindow(0));
    EXPECT_FALSE(DnInstallDialogPercent(&dlg, 10));
    DnDlgDestroy(&dlg);
}
