// The built program's road from character selection into a map, against the
// loopback peers as tools/run starts them: the stand-in login selects the
// character and enters the world through the mission client; the auth peer
// answers the travel with its game server's address, the game peer plays the
// travel scenario (peer/PeerTravel.h): map information, the map file, the
// map's manifest, whose files the file peer serves into Kv.dat, and the
// mission-mask exchange. kv's log names each step; the game peer's standard
// error names each message of the client it counts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/Main/MainServers.h"
#include "Net/FileCli/FcArchive.h"
#include "content/Content.h"
#include "peer/PeerTravel.h"
#include "peer/PeerRequests.h"
#include "peer/PeerWholeGame.h"
#include "support/ArchiveFiles.h"
#include "support/KvContentSet.h"
#include "support/PeerProcess.h"
#include "support/Shell.h"
#include "support/Spawn.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The built program against the three peers until the game peer's standard
// error holds `until` `times` times: kv's log and the game peer's text then.
struct KvTravelRun {
    std::string log, peer;
    TempFolder  dir;  // kv's archive stays until the run goes
};

// `lingerMs` more of the game once `until` came, before the SIGTERM, or
// until kv's log holds `logUntil` (60 s at most). kv's log is the run's own:
// it is cleared first.
void RunKvTravel(KvTravelRun* run, const std::string& gameArgs, const std::string& until, size_t times,
                 uint32_t lingerMs = 0, const std::string& logUntil = "") {
    ASSERT_TRUE(fs::exists("kv")) << "the program is built beside the tests";
    TempFolder& dir = run->dir;
    // A second run on one folder starts on the archive the first left.
    if (!fs::exists(dir / "kv/kv")) {
        fs::create_directory(dir / "kv");
        fs::copy_file("kv", dir / "kv/kv");
    }
    const std::string content = KvContentSet();
    ASSERT_FALSE(content.empty()) << "kv_content";
    fs::remove(dir / "kv/Kv.log");
    PeerProcess file, game, portal;
    ASSERT_TRUE(PeerProcessStart(&file, "--role file --content " + content));
    ASSERT_TRUE(PeerProcessStartCommand(&game, "exec tools/peer/kv_peer --role any " + gameArgs + " 2>" +
                                                   (dir / "peer.txt")));
    ASSERT_TRUE(PeerProcessStart(&portal, "--role portal"));

    std::string loopback = "127.0.0.1:";
    int kv = SpawnProgram({dir / "kv/kv", "-log", "-nopatchui", "-email", "tester", "-password", "secret",
                           "-character", "Ayla Stormborn", "-authsrv", loopback + std::to_string(game.port),
                           "-portal", loopback + std::to_string(portal.port)},
                          {std::string(MAIN_ENV_SERVER_ADDRESS) + "=127.0.0.1",
                           std::string(MAIN_ENV_FILE_PORT) + "=" + std::to_string(file.port),
                           std::string(MAIN_ENV_GAME_PORT) + "=" + std::to_string(game.port),
                           "XDG_CONFIG_HOME=" + (dir / "config"), "XDG_DATA_HOME=" + (dir / "data"),
                           "XDG_RUNTIME_DIR=" + dir.Path(), "HOME=" + dir.Path(), "ALSOFT_DRIVERS=null"},
                          {"DISPLAY"});
    ASSERT_GT(kv, 0);
    auto log  = [&] { return ReadFileText(dir / "kv/Kv.log"); };
    auto peer = [&] { return ReadFileText(dir / "peer.txt"); };
    // Up to 300 s: the outpost's manifest is some 700 files, and a loaded
    // machine slows their download.
    for (int i = 0; i < 6000 && Count(peer(), until) < times; ++i) {
        ASSERT_EQ(waitpid(kv, nullptr, WNOHANG), 0) << log();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!logUntil.empty())
        lingerMs = 60000;
    for (uint32_t waited = 0; waited < lingerMs && (logUntil.empty() || Count(log(), logUntil) == 0); waited += 50) {
        ASSERT_EQ(waitpid(kv, nullptr, WNOHANG), 0) << log();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    run->log  = log();
    run->peer = peer();
    kill(kv, SIGTERM);
    EXPECT_EQ(WaitForExit(kv, 300), 0) << log();
    EXPECT_TRUE(PeerProcessStop(&file));
    EXPECT_TRUE(PeerProcessStop(&game));
    EXPECT_TRUE(PeerProcessStop(&portal));
}

// The files of the set's composite data's all-files lists, which an outpost's
// manifest adds to the map's own (the same number whatever the map lists):
// with the dyed item's four half-resolution companions and the player parts
// (each of the ten chest records names its dye mask once for each sex: 20),
// and the four files of each of the 198 starter outfit items (their
// profession's armour pieces, listed again under each item).
constexpr unsigned long kKvTravelCompositeFiles = 716 + 20 + 198 * 4;

// The file count of the manifest line found at `at`.
unsigned long KvTravelManifestFiles(const std::string& log, size_t at) {
    const size_t colon = log.find(": ", log.find("mission 10", at));
    return std::strtoul(log.c_str() + colon + 2, nullptr, 10);
}

TEST(KvTravel, SelectsTravelsConnectsAndDownloadsTheMapsManifest) {
    KvTravelRun run;
    // The scenario ends with the second mask: every exchange is done.
    ASSERT_NO_FATAL_FAILURE(RunKvTravel(&run, "", "travel: message 146", 2));
    const std::string& text = run.log;
    const std::string& seen = run.peer;
    TempFolder& dir = run.dir;

    size_t playing   = text.find("Playing as ");
    size_t travelled = text.find("Travelled (type 11) at 127.0.0.1");
    size_t entered   = text.find("Entered the game (type 11) at 127.0.0.1");
    // An outpost's manifest: the map's 9 files and every file of the
    // composite data's all-files lists.
    size_t manifest  = text.find("Mission: manifest of type 0 for mission 10: ");
    size_t filesIn   = text.find("Mission: the files of map 10 are in");
    ASSERT_NE(playing, std::string::npos) << text;
    ASSERT_NE(travelled, std::string::npos) << text;
    ASSERT_NE(entered, std::string::npos) << text;
    ASSERT_NE(manifest, std::string::npos) << text;
    ASSERT_NE(filesIn, std::string::npos) << text;
    EXPECT_EQ(KvTravelManifestFiles(text, manifest), 9u + kKvTravelCompositeFiles) << text;
    EXPECT_LT(playing, travelled);
    EXPECT_LT(travelled, entered);
    EXPECT_LT(entered, manifest);
    EXPECT_LT(manifest, filesIn);
    EXPECT_EQ(text.find(" failed"), std::string::npos) << text;

    // What the game peer received: ready once, the files done once, the two
    // masks and the two missions fetched.
    EXPECT_EQ(Count(seen, "travel: message 145"), 1u) << seen;
    EXPECT_EQ(Count(seen, "travel: message 136"), 1u) << seen;
    EXPECT_EQ(Count(seen, "travel: message 147"), 2u) << seen;
    EXPECT_EQ(Count(seen, "travel: message 146"), 2u) << seen;

    // The manifest's files came from the file peer into the archive.
    HArchive archive = ArchiveOpen(dir.PathW("kv/Kv.dat"), FILE_OPEN_READ);
    ASSERT_TRUE(archive);
    std::vector<ContentEntry> set;
    ContentBuildSet(CONTENT_DEFAULT_SEED, &set);
    for (uint32_t base : PeerTravelMapFiles()) {
        SCOPED_TRACE(base);
        std::vector<uint8_t> stored;
        EXPECT_TRUE(FcArchiveReadFrom(archive, base, &stored));
    }
    HandleClose(HandleRecOf(archive));
}

// A map's manifest naming files that the file server does not list: they are
// dropped from the download, which then ends at once, so the map is not held
// up; the server hears that the files are in, and the archive holds none.
TEST(KvTravel, AManifestOfFilesTheServerLacksDoesNotHoldTheMapUp) {
    KvTravelRun run;
    ASSERT_NO_FATAL_FAILURE(RunKvTravel(&run, "--travel " + std::to_string(PEER_SCENARIO_TRAVEL_MISSING),
                                        "travel: message 136", 1));
    size_t manifest = run.log.find("Mission: manifest of type 0 for mission 10: ");
    size_t filesIn  = run.log.find("Mission: the files of map 10 are in");
    ASSERT_NE(manifest, std::string::npos) << run.log;
    ASSERT_NE(filesIn, std::string::npos) << run.log;
    EXPECT_EQ(KvTravelManifestFiles(run.log, manifest), 2u + kKvTravelCompositeFiles) << run.log;
    EXPECT_LT(manifest, filesIn);
    EXPECT_EQ(Count(run.peer, "travel: message 145"), 1u) << run.peer;
    EXPECT_EQ(Count(run.peer, "travel: message 136"), 1u) << run.peer;

    HArchive archive = ArchiveOpen(run.dir.PathW("kv/Kv.dat"), FILE_OPEN_READ);
    ASSERT_TRUE(archive);
    for (uint32_t base : {0x7FFF0000u, 0x7FFF0001u}) {
        std::vector<uint8_t> stored;
        EXPECT_FALSE(FcArchiveReadFrom(archive, base, &stored)) << base;
    }
    HandleClose(HandleRecOf(archive));
}

}  // namespace

namespace {

// The whole game's scenario on kv's own game connection: kv enters the
// outpost, names the character the server puts under its control once, takes
// the character scenarios' and the crowd's traffic and leaves the game on
// SIGTERM through the mission client's reset, exiting 0 with nothing leaked
// (AddressSanitizer's exit code otherwise).
TEST(KvTravel, TheWholeGameIsEnteredItsCharacterControlledAndLeftOnRequest) {
    KvTravelRun run;
    ASSERT_NO_FATAL_FAILURE(RunKvTravel(&run, "--travel " + std::to_string(PEER_SCENARIO_WHOLE_GAME),
                                        "travel: message 146", 2, PEER_WHOLE_GAME_MS + 2000));
    const std::string text = ReadFileText(run.dir / "kv/Kv.log");
    const std::string controlling = "Controlling ";
    const size_t      at          = text.find(controlling);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(Count(text, controlling), 1u) << text;
    const std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(line.find(", agent " + std::to_string(PEER_REQUESTS_AGENT)), std::string::npos) << line;
    EXPECT_LT(text.find("Entered the game (type 11) at 127.0.0.1"), at);
    // The whole game plays a sound server: not one Error line.
    EXPECT_EQ(Count(text, "Error: "), 0u) << text;
    // SIGTERM left the game through the mission client's reset of every
    // game-state client, once, after the character was controlled.
    EXPECT_EQ(Count(text, "Mission: left the game"), 1u) << text;
    EXPECT_LT(at, text.find("Mission: left the game"));
}

// The whole game in rounds on kv's own game connection: the companions and
// every part in turn, then at random, among the crowd's moves, and the game
// closed as when the player leaves. Under the sanitizers kv takes all of it
// with no error line but the hostile parts' (each counted against the rounds
// the peer played), leaves the game on the server's close, before any
// signal, and exits 0 on SIGTERM with nothing leaked.
TEST(KvTravel, TheWholeGameInRoundsLeavesOnlyTheHostilePartsLines) {
    std::vector<uint32_t> kinds;
    PeerWholeGameRoundsSteps(&kinds);
    size_t rounds[PEER_WHOLE_GAME_PARTS] = {};
    for (uint32_t kind : kinds)
        ++rounds[kind];
    ASSERT_GT(kinds.size(), size_t(PEER_WHOLE_GAME_PARTS)) << "every part in turn, then at random";

    KvTravelRun run;
    ASSERT_NO_FATAL_FAILURE(RunKvTravel(&run, "--travel " + std::to_string(PEER_SCENARIO_WHOLE_GAME_ROUNDS),
                                        "scenario done", 1, 0, "Mission: left the game"));
    // The server's close, not the SIGTERM, left the game: once, in order.
    const std::string closed =
        "Mission: the map connection closed (reason " + std::to_string(PEER_WHOLE_GAME_CLOSE_REASON) + ")";
    ASSERT_EQ(Count(run.log, closed), 1u) << run.log;
    ASSERT_EQ(Count(run.log, "Mission: left the game"), 1u) << run.log;
    EXPECT_LT(run.log.find(closed), run.log.find("Mission: left the game"));
    const std::string text = ReadFileText(run.dir / "kv/Kv.log");
    EXPECT_EQ(Count(text, "Controlling "), 1u) << text;
    const size_t chat = rounds[PEER_WHOLE_GAME_CHAT], companions = rounds[PEER_WHOLE_GAME_COMPANIONS];
    const std::pair<const char*, size_t> mends[] = {
        {"Invalid coded string received from server", PEER_WHOLE_GAME_CHAT_LINES * chat},
        {"account name data already exists", chat - 1},
        {"Camera: shake 1.500000 for -2.000000 s ignored", chat},  // the chat's shake of a negative time
        {"): Hero not activated", companions},
        {"): Pet data not reported", companions},
        // The server's end of the game: its message is refused, which drops
        // the connection, and the message layer logs every refusal.
        {"DispatchStream - msgId = {11}", 1},
    };
    size_t expected = 0;
    for (const auto& [line, times] : mends) {
        EXPECT_EQ(Count(text, line), times) << line;
        expected += times;
    }
    EXPECT_EQ(Count(text, "Error: "), expected) << text;
    EXPECT_EQ(Count(text, "Mission: left the game"), 1u) << text;
}

// A second game on the archive of the first: its mission cache already holds
// the versions the server names, so the client fetches nothing and answers
// the server's list with its mask at once; the game goes on as before (a
// server that waited for the fetches would never put the character under
// the client's control).
TEST(KvTravel, ASecondGameOnTheSameArchiveFetchesNothingAndIsEntered) {
    KvTravelRun run;
    ASSERT_NO_FATAL_FAILURE(RunKvTravel(&run, "", "travel: message 146", 2));
    ASSERT_EQ(Count(run.peer, "travel: message 147"), 2u) << run.peer;
    ASSERT_NO_FATAL_FAILURE(RunKvTravel(&run, "--travel " + std::to_string(PEER_SCENARIO_WHOLE_GAME),
                                        "travel: message 146", 2, 3000));
    EXPECT_EQ(Count(run.peer, "travel: message 147"), 0u) << run.peer;
    EXPECT_NE(run.log.find("Controlling "), std::string::npos) << run.log;
}

} // namespace
