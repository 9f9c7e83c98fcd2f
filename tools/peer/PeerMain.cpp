// The loopback peer: a test server that speaks the client's protocols from
// the other side, on 127.0.0.1 only.
//
//   kv_peer --role msg [--protocol N] [--port N] [--seed 40-hex-digits]
//   kv_peer --role any [--port N] [--seed ...] [--travel N] [--prefs FILE]
//                                                the auth and game servers on one port,
//                                                told apart by their opening blocks; N: a
//                                                default travel's scenario; FILE: the
//                                                account preference blob a first sign-in gets
//   kv_peer --role any ... --refuse CODE[,MINUTES,KIND]   every sign-in refused
//                                                with the code (and a suspension's values)
//   kv_peer --role any ... --char-script FILE   the game connections opened with
//                                                0xB3 play FILE's messages (PeerCharScript.h)
//   kv_peer --role any ... --view-setup N       the game connections opened with
//                                                0xBB play the game view's set-up N
//                                                (PeerGameView.h: 0 desktop, 1 mobile, 2 observer)
//   kv_peer --role any ... --cutscene-agent N   the game connections opened with
//                                                0xBE play the game view's cutscene
//                                                over agent N (PeerGameView.h)
//   kv_peer --role file --content DIR [--port N] [--generate COUNT]  (PeerFile.h)
//   kv_peer --role portal [--port N]     (the portal's web gateway, plain HTTP)
//
// Prints "port N" once listening and runs until its standard input ends. A
// "release" line there ends the hold a scenario waits in (PeerScenarioRelease).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "peer/PeerAuth.h"
#include "peer/PeerCharScript.h"
#include "peer/PeerFile.h"
#include "peer/PeerGameView.h"
#include "peer/PeerPortal.h"
#include "peer/PeerRoles.h"
#include "peer/PeerScenario.h"
#include "peer/PeerServer.h"

namespace {

bool ParseSeed(const char* hex, uint8_t seed[MSGCONN_KEY_BYTES]) {
    if (std::strlen(hex) != 2 * MSGCONN_KEY_BYTES)
        return false;
    for (uint32_t i = 0; i < MSGCONN_KEY_BYTES; ++i) {
        unsigned v;
        if (std::sscanf(hex + 2 * i, "%2x", &v) != 1)
            return false;
        seed[i] = uint8_t(v);
    }
    return true;
}

bool LoadStartBlob(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "kv_peer: cannot read %s\n", path);
        return false;
    }
    std::vector<uint8_t> blob;
    uint8_t              buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0;)
        blob.insert(blob.end(), buffer, buffer + n);
    std::fclose(f);
    if (blob.size() > 2048) {
        std::fprintf(stderr, "kv_peer: %s holds more than the 2048 bytes a server keeps\n", path);
        return false;
    }
    PeerAuthSetStartBlob(blob);
    return true;
}

int RunPortal(uint32_t port) {
    PeerPortal* portal = PeerPortalStart(port);
    if (!portal) {
        std::fprintf(stderr, "kv_peer: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("port %u\n", PeerPortalGetPort(portal));
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof(line), stdin)) {
    }
    PeerPortalStop(portal);
    return 0;
}

int Usage() {
    std::fprintf(stderr, "usage: kv_peer --role msg|any [--protocol N] [--port N] [--seed HEX40]\n"
                         "       kv_peer --role portal [--port N]\n"
                         "       kv_peer ... [--district-counts N,...] (at most 11) [--territory N] [--record FILE]\n"
                         "       kv_peer ... [--extra-slots N] (the account's extra character slots)\n"
                         "       kv_peer ... [--home-territory N] (the account's home territory, 5 unless given)\n"
                         "       kv_peer ... [--refuse CODE[,MINUTES,KIND]] (every sign-in refused)\n"
                         "       kv_peer ... [--char-script FILE] (played on game openings of 0xB3)\n"
                         "       kv_peer ... [--view-setup 0|1|2] (the game view's set-up on openings of 0xBB)\n"
                         "       kv_peer ... [--cutscene-agent N] (the cutscene's agent on openings of 0xBE)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && !std::strcmp(argv[1], "--role") && !std::strcmp(argv[2], "file"))
        return PeerFileMain(argc - 3, argv + 3);
    const char* roleName = nullptr;
    uint32_t    protocol = MSG_PROTOCOL_GAME, port = 0;
    uint8_t     seed[MSGCONN_KEY_BYTES];
    bool        haveSeed = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--role"))
            roleName = argv[i + 1];
        else if (!std::strcmp(argv[i], "--protocol"))
            protocol = uint32_t(std::strtoul(argv[i + 1], nullptr, 0));
        else if (!std::strcmp(argv[i], "--port"))
            port = uint32_t(std::strtoul(argv[i + 1], nullptr, 0));
        else if (!std::strcmp(argv[i], "--travel"))
            PeerAuthSetTravelValue(uint32_t(std::strtoul(argv[i + 1], nullptr, 0)));
        else if (!std::strcmp(argv[i], "--view-setup")) {
            if (!PeerGameViewSetSetUp(uint32_t(std::strtoul(argv[i + 1], nullptr, 0))))
                return Usage();
        } else if (!std::strcmp(argv[i], "--cutscene-agent"))
            PeerGameViewSetCutsceneAgent(uint32_t(std::strtoul(argv[i + 1], nullptr, 0)));
        else if (!std::strcmp(argv[i], "--territory"))
            PeerAuthSetGameTerritory(uint32_t(std::strtoul(argv[i + 1], nullptr, 0)));
        else if (!std::strcmp(argv[i], "--home-territory"))
            PeerAuthSetHomeTerritory(uint32_t(std::strtoul(argv[i + 1], nullptr, 0)));
        else if (!std::strcmp(argv[i], "--extra-slots"))
            PeerAuthSetExtraSlots(uint16_t(std::strtoul(argv[i + 1], nullptr, 0)));
        else if (!std::strcmp(argv[i], "--district-counts")) {
            std::vector<uint32_t> counts;
            if (!PeerAuthParseDistrictCounts(argv[i + 1], &counts))
                return Usage();
            PeerAuthSetDistrictCounts(counts);
        } else if (!std::strcmp(argv[i], "--refuse")) {
            PeerAuthRefusal refusal;
            if (!PeerAuthParseRefusal(argv[i + 1], &refusal))
                return Usage();
            PeerAuthRefuseSignIns(refusal);
        } else if (!std::strcmp(argv[i], "--prefs")) {
            if (!LoadStartBlob(argv[i + 1]))
                return 1;
        } else if (!std::strcmp(argv[i], "--char-script")) {
            std::string error;
            if (!PeerCharScriptLoad(argv[i + 1], &error)) {
                std::fprintf(stderr, "kv_peer: %s\n", error.c_str());
                return 1;
            }
        } else if (!std::strcmp(argv[i], "--record")) {
            if (!PeerConnRecordTo(argv[i + 1])) {
                std::fprintf(stderr, "kv_peer: cannot write %s\n", argv[i + 1]);
                return 1;
            }
        } else if (!std::strcmp(argv[i], "--seed") && ParseSeed(argv[i + 1], seed))
            haveSeed = true;
        else
            return Usage();
    }
    if (roleName && !std::strcmp(roleName, "portal"))
        return RunPortal(port);
    bool any = roleName && !std::strcmp(roleName, "any");
    const PeerRoleDef* def = roleName && !any ? PeerRoleFind(roleName) : nullptr;
    if (!def && !any)
        return Usage();
    if (any)
        PeerRolesRegisterOpened();
    else
        def->registerSchemas(protocol);
    PeerServer* server = PeerServerStart(protocol, any ? nullptr : def->role,
                                         haveSeed ? seed : nullptr, port);
    if (!server) {
        std::fprintf(stderr, "kv_peer: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("port %u\n", PeerServerGetPort(server));
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof(line), stdin)) {
        if (!std::strcmp(line, "release\n"))
            PeerScenarioRelease();
    }
    PeerServerStop(server);
    return 0;
}
