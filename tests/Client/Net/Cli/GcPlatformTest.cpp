/*
 * Checks the client's platform layer from four sides: the Steam entry points, the loaders for GLES
 * and OpenAL, the licence text taken out of an archive, and the saved login. The first three call
 * the layer directly and look at return values, log lines or files on disk. The saved login needs
 * a running event loop: a create handler asks for a write, a read and a delete, the posted records
 * are collected in a global vector, and the delete's record stops the client and the loop. Only
 * after IoRun has returned does that test look at what was collected.
 */
#include "Client/Net/Cli/GcPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/Net/Cli/GcApi.h"
#include "Engine/Event/Evt.h"
#include "support/ArchiveFiles.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/StepUntil.h"

namespace {

struct Ticket {
    int  calls = 0;
    bool none  = false;
};

// The user pointer is the one given to GcPlatformSteamStart, here the test's own Ticket. The flag
// is set anew on each call, so it describes the last answer, while the counter tells whether there
// was one at all.
void OnTicket(const GcPlatformTicket* result, void* user) {
    auto* t = static_cast<Ticket*>(user);
    ++t->calls;
    t->none = result->kind == 0 && !result->ticket;
}

}  // namespace

TEST(GcPlatform, SteamIsAbsentAndNeverStopsTheGame) {
    // Starts at a value other than 0, so the check below proves that the call itself writes the 0.
    uint32_t error = 7;
    Ticket   ticket;
    EXPECT_EQ(GcPlatformSteamStart(&error, OnTicket, &ticket), 0u);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(GcPlatformIsSteamDeck(), 0u);
    EXPECT_EQ(GcPlatformGetTicket(), nullptr);
    EXPECT_STREQ(GcPlatformGetSteamIdText(), "");
    // A ticket request is answered at once, with no ticket.
    GcPlatformRequestTicket();
    EXPECT_EQ(ticket.calls, 1);
    EXPECT_TRUE(ticket.none);
    GcPlatformSteamStop();
    // After the stop a request must no longer reach the callback, so the count stays at 1.
    GcPlatformRequestTicket();
    EXPECT_EQ(ticket.calls, 1);
}

namespace {

bool GcPlatProbeWorks(char[], uint32_t) {
    return true;
}
bool GcPlatProbeFails(char reason[], uint32_t chars) {
    std::snprintf(reason, chars, "no display here");
    return false;
}

}  // namespace

// The libraries are linked, so being there is no proof that they work: the
// loaders answer what the back ends find, and never stop the start.
TEST(GcPlatform, LibrariesAnswerWhatTheBackEndsFindAndThePlatformRecordNamesLinux) {
    const struct {
        GcLibraryProbe  probe;
        uint32_t        loaded;
        const char16_t* line;
    } rows[] = {
        {nullptr, 0, u"is linked; no back end was asked whether it works"},
        {GcPlatProbeFails, 0, u"is linked but does not work here: no display here"},
        {GcPlatProbeWorks, 1, u"is linked and works"},
    };
    // Each row gives both loaders the same probe. The capture is made anew per row, and the error
    // is set back to 7 between the two loaders so that each has to clear it by itself.
    for (const auto& row : rows) {
        GcPlatformSetLibraryProbes(row.probe, row.probe);
        LogCapture log;
        uint32_t   error = 7;
        EXPECT_EQ(GcLoadGles(&error), row.loaded);
        EXPECT_EQ(error, 0u);
        error = 7;
        EXPECT_EQ(GcLoadOpenAl(&error), row.loaded);
        EXPECT_EQ(error, 0u);
        // The row holds only the end of the line. With the failing probe the whole line is "GLES:
        // the system's library is linked but does not work here: no display here", so the probe's
        // reason must come through unchanged.
        EXPECT_TRUE(log.Has((u"GLES: the system's library " + std::u16string(row.line)).c_str()));
        EXPECT_TRUE(log.Has((u"OpenAL: the system's library " + std::u16string(row.line)).c_str()));
    }
    // The probes are set without any handle, so they would outlast this test; null puts back the
    // state of the first row, in which no back end is asked.
    GcPlatformSetLibraryProbes(nullptr, nullptr);

    GcPlatformInfo info;
    GcPlatformGetInfo(&info);
    EXPECT_EQ(std::u16string(info.name), u"Linux");
    EXPECT_EQ(std::u16string(info.userAgent), u"Kv/38127.0 (Linux)");
    EXPECT_GE(info.processorCount, 1u);
    EXPECT_GT(info.physicalMemoryMb, 0u);
}

// The licence text comes out of the archive beside the program; a copy that
// already holds the same bytes is not written again.
TEST(GcPlatform, LicenceTextIsExtractedOnceFromTheArchive) {
    TempFolder folder;
    std::u16string dir = folder.PathW();
    GcExtractLicenceText(dir.c_str());  // no default archive: nothing happens
    EXPECT_TRUE(ReadFileText(folder / "THIRD-PARTY-LICENSES.md").empty());

    HArchive archive = ArchiveOpen(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    const std::string text = "The libraries' licences.\n";
    HFile file = FileOpenIdInArchive(archive, GC_FILE_LICENCE_TEXT, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, text.data(), uint32_t(text.size()));
    HandleClose(HandleRecOf(file));
    // From here on the extraction finds an archive: it takes only a folder as argument and reads
    // the text from the default archive.
    FileArchiveSetDefault(archive);

    std::string target = folder / "THIRD-PARTY-LICENSES.md";
    GcExtractLicenceText(dir.c_str());
    EXPECT_EQ(ReadFileText(target), text);
    struct stat before, after;
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    GcExtractLicenceText(dir.c_str());
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    // A new file moved over the target would carry another inode number.
    EXPECT_EQ(before.st_ino, after.st_ino) << "the same bytes are not written again";
    // Different bytes must be replaced, so what counts is the content of the copy and not merely
    // that a file is there.
    WriteFileText(target, "changed");
    GcExtractLicenceText(dir.c_str());
    EXPECT_EQ(ReadFileText(target), text);

    // The order matters: first nothing can reach the archive as the default any more, then its
    // outstanding work runs out, and only then is the handle closed.
    FileArchiveSetDefault(nullptr);
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
}

// ---- the saved login, as the game client's records report it ----

namespace {

// Owns a copy of the record's body, since the checks run long after the handler that was given the
// data has returned.
struct Posted {
    uint32_t             code;
    std::vector<uint8_t> data;
};
std::vector<Posted>   g_posted;
// Atomic because the guard thread polls it while the loop runs. The vector above needs no lock:
// the test reads it only after IoRun has returned.
std::atomic<bool>     g_done{false};

void OnRecord(const EvtMsg&, const void* data) {
    EvtPostedHdr hdr;
    std::memcpy(&hdr, data, sizeof(hdr));
    // Other records of the client pass through this handler too. The range must also take in the
    // write's code, as the test expects all three answers.
    if (hdr.code < GC_RECORD_SAVED_LOGIN_READ || hdr.code > GC_RECORD_SAVED_LOGIN_DELETE)
        return;
    const uint8_t* body = static_cast<const uint8_t*>(data) + sizeof(hdr);
    g_posted.push_back({hdr.code, std::vector<uint8_t>(body, body + hdr.bytes)});
    // The delete is asked for last, so its record is taken as the end of the exchange.
    if (hdr.code == GC_RECORD_SAVED_LOGIN_DELETE) {
        GcApiStop();
        g_done = true;
        EvtQuit();
    }
}

void PlatformOnCreate(const EvtMsg&, const void*) {
    // Registered before the client starts and before the three requests, so that no answer can be
    // posted unheard.
    EvtHandlerRegister(EVENT_POSTED, OnRecord, 0);
    GcApiSetAuthServer(u"127.0.0.1:9");
    GcApiStart(9);
    EXPECT_EQ(GcPlatformSavedLoginSupported(), 0u) << "no store answers: no remember-password button";
    GcPlatformSavedLoginWrite(u"alice", u"secret");
    GcPlatformSavedLoginRead();
    GcPlatformSavedLoginDelete();
}

// The first four bytes of a body hold the error. A shorter body gives 0xFFFFFFFF, so that a
// missing error cannot pass for 0, which means success.
uint32_t Word(const Posted& p) {
    uint32_t v = 0xFFFFFFFF;
    if (p.data.size() >= 4)
        std::memcpy(&v, p.data.data(), 4);
    return v;
}

}  // namespace

TEST(GcPlatformSavedLogin, WithoutACredentialStoreWritesAndReadsFailAndADeleteHasNothingToDo) {
    // No session bus: the store is unavailable, as on a machine without one.
    TempFolder home, runtime;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Without the address variable a D-Bus client may still look for the bus socket in the runtime
    // folder, so that is pointed at an empty one.
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    setenv("HOME", home.Path().c_str(), 1);
    EvtCreate(PlatformOnCreate, 0, nullptr, nullptr);
    std::thread guard([] {
        (void)StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }, [] { return bool(g_done); },
                        "the saved login's three answers", 20);
        EvtQuit();
    });
    IoRun();
    guard.join();
    // Fatal on purpose: the checks below index the vector up to 2.
    ASSERT_EQ(g_posted.size(), 3u);
    EXPECT_EQ(g_posted[0].code, uint32_t(GC_RECORD_SAVED_LOGIN_WRITE));
    EXPECT_EQ(Word(g_posted[0]), GC_ERROR_SAVE_FAILED);
    EXPECT_EQ(g_posted[0].data.size(), 4u);
    EXPECT_EQ(g_posted[1].code, uint32_t(GC_RECORD_SAVED_LOGIN_READ));
    EXPECT_EQ(Word(g_posted[1]), GC_ERROR_NO_SAVED_LOGIN);
    // A failed read still brings the whole record with the error at its front; the write and the
    // delete bring the error word alone.
    EXPECT_EQ(g_posted[1].data.size(), sizeof(GcSavedLoginRecord));
    EXPECT_EQ(g_posted[2].code, uint32_t(GC_RECORD_SAVED_LOGIN_DELETE));
    EXPECT_EQ(Word(g_posted[2]), 0u) << "nothing was saved, so nothing is left: the login screen logs no failure";
    EXPECT_EQ(g_posted[2].data.size(), 4u);
}
