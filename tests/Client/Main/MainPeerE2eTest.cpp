// The built program against the loopback peer, as tools/run starts them: kv
// (headless, in a folder of its own) brings its archive up to date from the
// peer's file server, signs in through the peer's portal and auth server,
// enters a game and quits on SIGTERM with exit code 0; then its archive holds
// every file the game needed to start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Download/DnBloat.h"
#include "Client/Main/MainServers.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnTexFile.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"
#include "content/Content.h"
#include "content/ContentPrefBlob.h"
#include "support/ArchiveFiles.h"
#include "support/KvContentSet.h"
#include "support/PeerProcess.h"
#include "support/ProjectileModel.h"
#include "support/Shell.h"
#include "support/Spawn.h"
#include "support/TempFolder.h"
#include "support/WndShot.h"
#include "support/XServer.h"

namespace {

namespace fs = std::filesystem;

constexpr char ACCOUNT[]  = "tester";  // the account the auth peer and its portal share
constexpr char PASSWORD[] = "secret";
constexpr char CHARACTER[] = "Ayla Stormborn";  // the peer's first character
// The same account under an address, as the login screen takes it.
constexpr char ACCOUNT_ADDRESS[] = "tester@example.com";
constexpr int  WAIT_SECONDS = 60;

// The file id of each base id in the content set's list ("file <id> <base> ...").
std::map<uint32_t, uint32_t> FileIdsByBase(const std::string& list) {
    std::ifstream                in(list);
    std::map<uint32_t, uint32_t> ids;
    std::string                  kind, rest;
    uint32_t                     fileId, baseId;
    while (in >> kind >> fileId >> baseId && std::getline(in, rest))
        ids[baseId] = fileId;
    return ids;
}

class KvAgainstPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists("kv")) << "the program is built beside the tests";
        fs::create_directory(m_dir / "kv");
        fs::copy_file("kv", m_dir / "kv/kv");
        m_content = KvContentSet();
        ASSERT_FALSE(m_content.empty()) << "kv_content";
        ASSERT_TRUE(PeerProcessStart(&m_file, "--role file --content " + m_content));
        ASSERT_TRUE(PeerProcessStart(&m_auth, "--role any"));
        ASSERT_TRUE(PeerProcessStart(&m_portal, "--role portal"));
    }
    void TearDown() override {
        if (m_kv > 0)
            WaitForExit(m_kv, 0);
        for (PeerProcess* peer : {&m_file, &m_auth, &m_portal}) {
            if (peer->pid > 0) {
                EXPECT_TRUE(PeerProcessStop(peer));
            }
        }
    }

    // Headless (no display, the download without its splash) unless asked for
    // the splash, with settings of its own and every server on this machine.
    void StartKv(const std::string& email, const std::string& password, bool splash = false,
                 const std::vector<std::string>& more = {}) {
        std::string loopback = "127.0.0.1:";
        std::vector<std::string> args = {
            m_dir / "kv/kv", "-log", "-email", email, "-password", password, "-character", CHARACTER,
            "-authsrv", loopback + std::to_string(m_auth.port),
            "-portal", m_portalAddress.empty() ? loopback + std::to_string(m_portal.port) : m_portalAddress};
        if (!splash)
            args.push_back("-nopatchui");
        args.insert(args.end(), more.begin(), more.end());
        m_kv = SpawnProgram(args,
                            {std::string(MAIN_ENV_SERVER_ADDRESS) + "=127.0.0.1",
                             std::string(MAIN_ENV_FILE_PORT) + "=" + std::to_string(m_file.port),
                             std::string(MAIN_ENV_GAME_PORT) + "=" + std::to_string(m_auth.port),
                             "XDG_CONFIG_HOME=" + (m_home.empty() ? m_dir / "config" : m_home + "/config"), "XDG_DATA_HOME=" + (m_dir / "data"),
                             "XDG_RUNTIME_DIR=" + m_dir.Path(), "HOME=" + (m_home.empty() ? m_dir.Path() : m_home),
                             // Sound through the default device, OpenAL, into its null driver.
                             "ALSOFT_DRIVERS=null"},
                            splash ? std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS", "XDG_DESKTOP_DIR"}
                                   : std::vector<std::string>{"DISPLAY"},
                            m_dir / "errors.txt");
        ASSERT_GT(m_kv, 0);
    }

    // Another portal address for the next start, when not empty.
    std::string m_portalAddress;

    std::string Log() const { return ReadFileText(m_dir / "kv/Kv.log"); }
    std::string Errors() const { return ReadFileText(m_dir / "errors.txt"); }
    // True once the log holds text; false when a step failed, the program
    // ended or the time ran out.
    bool WaitForLog(const std::string& text) {
        for (int i = 0; i < WAIT_SECONDS * 20; ++i) {
            std::string log = Log();
            if (log.find(text) != std::string::npos)
                return true;
            if (log.find(" failed") != std::string::npos)
                return false;
            int status;
            if (waitpid(m_kv, &status, WNOHANG) == m_kv) {
                m_kv       = -1;
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return Log().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Asks the program to quit and returns its exit code (the one it ended
    // with, when it ended by itself).
    int Terminate() {
        if (m_kv <= 0)
            return m_exitCode;
        kill(m_kv, SIGTERM);
        int code = WaitForExit(m_kv, 300);
        m_kv = -1;
        return code;
    }

    // Every file of the start manifest is in the program's archive.
    void ExpectStartFilesStored(const std::string& path = "") {
        std::map<uint32_t, uint32_t> fileIds = FileIdsByBase(m_content + "/files.txt");
        std::string    at = path.empty() ? m_dir / "kv/Kv.dat" : path;
        HArchive       archive = ArchiveOpen(std::u16string(at.begin(), at.end()).c_str(), FILE_OPEN_READ);
        ASSERT_TRUE(archive);
        uint32_t        count = 0;
        const uint32_t* bases = ConstManifestGet(0, &count);
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_TRUE(fileIds.count(bases[i])) << "base id " << bases[i] << " is not in the content set";
            EXPECT_TRUE(FileIdExists(archive, fileIds[bases[i]], 0)) << "base id " << bases[i];
        }
        HandleClose(HandleRecOf(archive));
    }

    // Waits until the window shows what is looked for (two equal reads: nothing
    // was being drawn).
    bool WaitForScreen(const std::string& fb, ScreenWindow* window, const std::function<bool(const Shot&)>& shown) {
        Shot last;
        for (int i = 0; i < WAIT_SECONDS * 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!UpdateScreenWindow(window))
                continue;
            Shot now = ScreenshotRect(fb, window->x, window->y, window->w, window->h);
            if (!now.rgb.empty() && now.rgb == last.rgb && shown(now))
                return true;
            last = std::move(now);
            if (waitpid(m_kv, nullptr, WNOHANG) == m_kv) {
                m_kv = -1;
                return false;
            }
        }
        return false;
    }

    TempFolder  m_dir;
    std::string m_home;
    std::string m_content;  // the shared content set the file peer serves
    PeerProcess m_file, m_auth, m_portal;
    pid_t       m_kv       = -1;
    int         m_exitCode = -1;
};

TEST_F(KvAgainstPeer, UpdatesSignsInEntersTheGameAndQuitsOnRequest) {
    StartKv(ACCOUNT, PASSWORD);
    ASSERT_TRUE(WaitForLog("Entered the game")) << Log();
    std::string log = Log();
    // The game starts once the files it needs have come.
    size_t updated  = log.find("Download manifest progress: ");
    size_t signedIn = log.find(std::string("Signed in as ") + ACCOUNT);
    size_t playing  = log.find("Playing as ");
    size_t entered  = log.find("Entered the game (type 11) at 127.0.0.1");
    ASSERT_NE(signedIn, std::string::npos) << log;
    ASSERT_NE(playing, std::string::npos) << log;
    ASSERT_NE(entered, std::string::npos) << log;
    EXPECT_LT(updated, signedIn);
    EXPECT_LT(signedIn, playing);
    EXPECT_LT(playing, entered);
    EXPECT_EQ(log.find("failed"), std::string::npos) << log;
    // In the game it stays until asked to quit: staying is a span of time,
    // so a span is waited (after the game was entered, the sign above).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(waitpid(m_kv, nullptr, WNOHANG), 0) << "the program ended by itself";
    EXPECT_EQ(Terminate(), 0) << Log() << Errors();

    ExpectStartFilesStored();
}

// A first start with a display, from empty settings: the install splash asks
// for the folder and the player answers with real clicks (keeping the folder
// offered, or typing another into the folder entry, as no desktop chooser
// answers here). The game's data goes into that folder and the game starts; a
// second start finds the install and goes straight to the update splash.
TEST_F(KvAgainstPeer, AFirstStartWithADisplayInstallsTheDataAndEntersTheGame) {
    for (bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "a typed folder" : "the folder offered");
        std::string fb = m_dir / (typed ? "fb-typed" : "fb-offered");
        fs::create_directory(fb);
        TestXServer x;
        ASSERT_TRUE(x.Start(96, fb));
        m_home = m_dir / (typed ? "home-typed" : "home-offered");
        fs::create_directories(m_home);
        fs::remove(m_dir / "kv/Kv.log");
        fs::remove(m_dir / "kv/Kv.dat");
        // Long enough to reach the right end of the splash's path control.
        std::string folder = typed ? m_dir / "installed game data of the first start with a display" : m_dir / "kv";

        StartKv(ACCOUNT_ADDRESS, PASSWORD, true);
        ScreenWindow splash;
        ASSERT_TRUE(FindScreenWindow("Kestrovane Umbrasel", &splash, 30000)) << Log();
        EXPECT_EQ(splash.w, 512) << "the install splash";
        auto location = [&](const Shot& shot) { return shot.At(18, 250) == 0xD4D0C8; };
        ASSERT_TRUE(WaitForScreen(fb, &splash, location)) << Log();
        if (typed) {
            ASSERT_TRUE(ClickScreenWindow(splash, 456, 242));  // "Change..."
            ScreenWindow entry;
            ASSERT_TRUE(FindScreenWindow("Select installation folder", &entry, 10000)) << Log();
            ASSERT_TRUE(ClickScreenWindow(entry, 200, 47));
            ASSERT_EQ(RunProgram({"xdotool", "key", "--repeat", "300", "--delay", "1", "BackSpace"}), 0);
            ASSERT_EQ(RunProgram({"xdotool", "type", "--delay", "5", folder}), 0);
            ASSERT_EQ(RunProgram({"xdotool", "key", "Return"}), 0);
            auto typedShown = [&](const Shot& shot) {
                uint32_t dark = 0;
                for (int32_t px = 340; px < 400; ++px)
                    dark += shot.At(px, 243) < 0x404040;
                return location(shot) && dark > 0;
            };
            ASSERT_TRUE(WaitForScreen(fb, &splash, typedShown)) << Log();
        }
        ASSERT_TRUE(ClickScreenWindow(splash, 456, 270));  // "OK"
        ASSERT_TRUE(WaitForLog("Entered the game")) << Log();
        std::string log = Log();
        // With a window the login screen signs in, the selection lists the
        // peer's characters and plays the command line's one.
        size_t listed  = log.find("Character selection: 5 characters");
        size_t playing = log.find(std::string("Playing as ") + CHARACTER);
        EXPECT_NE(listed, std::string::npos) << log;
        EXPECT_NE(playing, std::string::npos) << log;
        EXPECT_LT(listed, playing) << log;
        EXPECT_NE(log.find("Installed the game's data in " + folder), std::string::npos) << log;
        EXPECT_EQ(Terminate(), 0) << Log() << Errors();
        ExpectStartFilesStored(folder + "/Kv.dat");
        if (typed) {
            EXPECT_FALSE(fs::exists(m_dir / "kv/Kv.dat")) << "the archive made to connect went";
        }

        // Installed now: the second start shows the update splash.
        fs::remove(m_dir / "kv/Kv.log");
        StartKv(ACCOUNT_ADDRESS, PASSWORD, true);
        ASSERT_TRUE(FindScreenWindow("Kestrovane Umbrasel", &splash, 30000)) << Log();
        EXPECT_NE(splash.w, 512) << "the update splash";
        ASSERT_TRUE(WaitForLog("Entered the game")) << Log();
        EXPECT_EQ(Log().find("Installed the game's data"), std::string::npos);
        EXPECT_EQ(Terminate(), 0) << Log() << Errors();
        ExpectStartFilesStored(folder + "/Kv.dat");
    }
}

// Whether kv expands the files of a type. Each engine issue that installs an
// expansion in the program adds its type here, and below the comparison of
// the object its loader reads from the archive with the one read from the
// generator's file.
bool KvExpands(DnBloatType type) {
    return type == DN_BLOAT_MODEL || type == DN_BLOAT_MODEL5 || type == DN_BLOAT_TEXTURE ||
           type == DN_BLOAT_ATTX || type == DN_BLOAT_MAP;
}

// The image download asks for every file of the depend table: the whole
// content set comes into a fresh archive; files of a kind kv expands are
// expanded, the others stay as they came, marked when a later build must
// expand them.
TEST_F(KvAgainstPeer, TheImageDownloadFetchesTheWholeContentSet) {
    StartKv(ACCOUNT, PASSWORD, false, {"-image"});
    // Headless, the image download goes on into the game, or ends the program.
    // The game frame loads the map the game announces once the archive holds
    // it: the set is whole once its files are in.
    WaitForLog("Mission: the files of map");
    EXPECT_EQ(Terminate(), 0) << Log() << Errors();
    EXPECT_EQ(Log().find(" failed"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("Bloating mismatch"), std::string::npos) << Log();

    std::vector<ContentEntry> set;
    ContentBuildSet(CONTENT_DEFAULT_SEED, &set);
    HArchive archive = ArchiveOpen(m_dir.PathW("kv/Kv.dat"), FILE_OPEN_READ);
    ASSERT_TRUE(archive);
    for (const ContentEntry& e : set) {
        SCOPED_TRACE(e.name);
        // The client's own program file is current: never fetched.
        if (e.baseId == FC_BASE_ID_PROGRAM)
            continue;
        DnBloatType type = DnBloatGetType(uint32_t(e.data.size()), e.data.data());
        std::vector<uint8_t> stored;
        ASSERT_TRUE(FcArchiveReadFrom(archive, e.baseId, &stored));
        bool expandable = type != DN_BLOAT_NONE && type != DN_BLOAT_PLAIN;
        if (!expandable || !KvExpands(type)) {
            EXPECT_EQ(stored, e.data);
        }
        // A terrain tile comes as it came, or bloated by the map that used it.
        if (type == DN_BLOAT_ATTX && stored != e.data) {
            TArray<uint8_t> bloated;
            ASSERT_TRUE(TerrainTileBloat(e.data.data(), uint32_t(e.data.size()), &bloated));
            EXPECT_EQ(stored, std::vector<uint8_t>(bloated.begin(), bloated.end()));
        }
        // A texture's chain is completed after the bytes that came.
        if (type == DN_BLOAT_TEXTURE) {
            ASSERT_GE(stored.size(), e.data.size());
            EXPECT_TRUE(std::equal(e.data.begin(), e.data.end(), stored.begin()));
            Coord2u  dims;
            uint32_t levels = 0;
            ASSERT_EQ(GrImageLoadFromMemory(uint32_t(stored.size()), stored.data(), nullptr, nullptr, nullptr, &dims, &levels), 1);
            EXPECT_EQ(levels, GrImageCalcLevelCount(&dims));
        }
        EXPECT_EQ(DnBloatIsUnexpanded(archive, e.fileId), expandable && !KvExpands(type));
        // A map keeps its stripped bytes and gains its bloated copy.
        if (type == DN_BLOAT_MAP) {
            TArray<uint8_t> bloated;
            MsProgress      progress;
            // The bloat reads the models its props name, from the archive the
            // program bloated with.
            FileArchiveSetDefault(archive);
            bool bloatedHere = MapDataBloat(u"map", uint32_t(e.data.size()), e.data.data(), MAP_TYPE_CLIENT,
                                            MAP_STAGE_BLOAT, &progress, &bloated, nullptr, nullptr);
            FileArchiveSetDefault(nullptr);
            ASSERT_TRUE(bloatedHere);
            HFile file = FileOpenIdInArchive(archive, e.fileId, MAP_STREAM_BLOATED, FILE_OPEN_READ, nullptr);
            ASSERT_TRUE(file);
            uint32_t       bytes = 0;
            const uint8_t* data  = static_cast<const uint8_t*>(FileLock(file, &bytes));
            EXPECT_EQ(std::vector<uint8_t>(data, data + bytes), std::vector<uint8_t>(bloated.begin(), bloated.end()));
            FileUnlock(file, data);
            HandleClose(HandleRecOf(file));
        }
    }
    // Under the ids the effect rows name, opened as the agent view opens
    // them, the download left the set's projectiles (not a scene's model).
    FileArchiveSetDefault(archive);
    for (uint32_t id : EffectRowModels()) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(id, name);
        EXPECT_EQ(ProjectileModelLacks(name), "") << "effect model " << id;
    }
    FileArchiveSetDefault(nullptr);
    HandleClose(HandleRecOf(archive));
}

// Headless, nobody can sign in again: the program ends at once, as a script
// running it needs to see.
TEST_F(KvAgainstPeer, AFailedCommandLineSignInEndsAHeadlessProgramWithAFailure) {
    struct Case {
        const char* email;
        const char* password;
        const char* line;
        const char* portal = "";
    };
    const Case cases[] = {
        {ACCOUNT, "wrong", "Sign-in failed (error "},
        // The portal asks for a one-time password, which only the login screen takes.
        {"otp@example.com", "hunter2", "Sign-in failed: the account asks for a one-time password"},
        // No portal answers: at an address that does not parse, or on a port nobody listens on.
        {ACCOUNT, PASSWORD, "Sign-in failed (error 58)", "no portal here"},
        {ACCOUNT, PASSWORD, "Sign-in failed (error 58)", "127.0.0.1:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email + std::string(" ") + c.portal);
        m_portalAddress = c.portal;
        fs::remove(m_dir / "kv/Kv.log");
        StartKv(c.email, c.password);
        // The whole run, start-up and download included: a loaded machine
        // slows it, so the limit only catches a program that never ends.
        EXPECT_EQ(WaitForExit(m_kv, 300), 1) << Log();
        m_kv = -1;
        EXPECT_NE(Errors().find(c.line), std::string::npos) << Errors();
        EXPECT_EQ(Log().find("Signed in as"), std::string::npos);
    }
}

// The auth server refuses the sign-in as scripted (kv_peer --refuse): the
// headless program ends with a failure and says on its error stream what the
// login screen's message would, from the content set's strings, with the code.
TEST_F(KvAgainstPeer, ARefusedSignInSaysTheMessagesTextAndEndsWithAFailure) {
    struct Case {
        const char* refusal;
        const char* line;
        const char* texts[2];
    };
    const Case cases[] = {
        // 59 minutes are shown as the hour begun; kind 7 has a text of its own.
        {"45,59,7", "Sign-in failed (error 45): ", {"This account is suspended for 1 hours.", "(Error code 045)"}},
        {"21", "Sign-in failed (error 21): ", {"is not known.", "(Error code 021)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        ASSERT_TRUE(PeerProcessStop(&m_auth));
        ASSERT_TRUE(PeerProcessStart(&m_auth, std::string("--role any --refuse ") + c.refusal));
        fs::remove(m_dir / "kv/Kv.log");
        fs::remove(m_dir / "errors.txt");
        StartKv(ACCOUNT, PASSWORD);
        EXPECT_EQ(WaitForExit(m_kv, 300), 1) << Log();
        m_kv = -1;
        const std::string errors = Errors();
        EXPECT_NE(errors.find(c.line), std::string::npos) << errors;
        for (const char* text : c.texts) {
            EXPECT_NE(errors.find(text), std::string::npos) << text << "\n" << errors;
        }
        EXPECT_EQ(Log().find("Signed in as"), std::string::npos);
    }
}

TEST_F(KvAgainstPeer, ASignInThatCannotStartIsLoggedAndTheProgramRunsOn) {
    struct Case {
        const char* email;
        const char* password;
        const char* line;
        const char* refused;  // the start-up's line for a value it did not take
    };
    const Case cases[] = {
        // Bytes that are not text are never dropped to make "tester" or "secret".
        {"test\xFF\xFE" "er", PASSWORD, "No -email", "The value of -email holds bytes that are not UTF-8"},
        {ACCOUNT, "\xFF" "secret", "No -email", "The value of -password holds bytes that are not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email);
        fs::remove(m_dir / "kv/Kv.log");
        StartKv(c.email, c.password);
        ASSERT_TRUE(WaitForLog(c.line)) << Log();
        if (c.refused) {
            EXPECT_NE(Log().find(c.refused), std::string::npos) << Log();
        }
        EXPECT_EQ(Log().find("Signed in as"), std::string::npos);
        EXPECT_EQ(Terminate(), 0) << Log() << Errors();
    }
}

// The account's preference blob reaches the program's store at sign-in: an
// auth server holding a blob whose key map names key 117 has it logged where
// the walk stopped, after the sign-in and before the game, and the program
// plays on.
TEST_F(KvAgainstPeer, TheAccountsPreferencesReachTheStoreAtSignIn) {
    ContentBytes blob;
    ContentPrefBlobMalformed(CONTENT_PREF_KEY_INDEX, &blob);
    WriteFileText(m_dir / "prefs.bin", std::string(blob.begin(), blob.end()));
    ASSERT_TRUE(PeerProcessStop(&m_auth));
    ASSERT_TRUE(PeerProcessStart(&m_auth, "--role any --prefs " + (m_dir / "prefs.bin")));
    StartKv(ACCOUNT, PASSWORD);
    ASSERT_TRUE(WaitForLog("Entered the game")) << Log();
    const std::string log      = Log();
    const size_t      signedIn = log.find(std::string("Signed in as ") + ACCOUNT);
    const size_t      stopped  = log.find("Pref: the account preferences' section 'K' at byte 14 is malformed");
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_LT(signedIn, stopped);
    EXPECT_LT(stopped, log.find("Entered the game"));
    EXPECT_EQ(log.find("Pref:", stopped + 1), std::string::npos) << "one line";
    EXPECT_EQ(Terminate(), 0) << Log() << Errors();
}

}  // namespace
