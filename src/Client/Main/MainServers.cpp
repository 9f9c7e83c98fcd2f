/*
 * Turns up to three environment variables into overrides of where the client connects. The address
 * is put in the host map under the game's base domain and the file port goes to the file client at
 * once, while the game port stays in a module variable until MainServersGamePort is asked for it.
 * MainServersFromEnvironment therefore has to run before that question; until it has, the caller
 * gets its own port back.
 */
#include "Client/Main/MainServers.h"

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Os/OsProcess.h"
#include "Base/Os/OsHostMap.h"
#include "Base/Rtl/DnsName.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Net/FileCli/FcSrv.h"

namespace {

constexpr uint32_t VALUE_CHARS = 64;

uint32_t s_gamePort;

void MapGameDomain(const char value[]) {
    NetAddress address;
    // A port here would be silently lost: each kind of server has its own.
    // Only the dotted form written back the same: "10" or "010.0.0.1" would
    // parse as some other address.
    while (*value == ' ')
        ++value;
    char16_t written[32] = {}, given[32] = {};
    bool     parsed = !StrChrA(value, ':') && AddrParse(&address, value, FCSRV_PORT);
    if (parsed) {
        AddrToString(&address, written, 32, ADDR_FORMAT_HOST);
        StrUtf8ToUnicode(given, value, 32);
    }
    if (!parsed || StrCmp(written, given) != 0) {
        LogMsg(LOG_ERROR, "%s is not an IPv4 address: \"%s\"", MAIN_ENV_SERVER_ADDRESS, value);
        return;
    }
    const char* domain = DnsNameGetBase(DNS_BASE_GAME);
    OsHostMapSet(domain, address.address);
    LogMsg(LOG_DEBUG, "Servers of %s at %s", domain, value);
}

// 0 (logged) when the text is no port.
uint32_t ParsePort(const char name[], const char value[]) {
    const char* end  = value;
    // Five digits at most keep the number far from overflow: "99999" is parsed and then refused as
    // above 0xFFFF. Longer text is not parsed at all, so end still equals value and the next test
    // refuses it, as it does empty text. A rest such as the "x" of "80x" fails on *end.
    uint32_t    port = StrLenA(value) <= 5 ? StrToUnsignedA(value, &end, 10) : 0;
    if (end == value || *end || !port || port > 0xFFFF) {
        LogMsg(LOG_ERROR, "%s is not a port: \"%s\"", name, value);
        return 0;
    }
    return port;
}

}  // namespace

void MainServersFromEnvironment() {
    char value[VALUE_CHARS];
    if (OsGetEnvA(MAIN_ENV_SERVER_ADDRESS, value, VALUE_CHARS))
        MapGameDomain(value);
    if (OsGetEnvA(MAIN_ENV_FILE_PORT, value, VALUE_CHARS)) {
        if (uint32_t port = ParsePort(MAIN_ENV_FILE_PORT, value)) {
            FcSrvSetPorts(port, port);
            LogMsg(LOG_DEBUG, "File servers on port %u", port);
        }
    }
    // Cleared first, so that a repeated call without the variable drops the port of an earlier
    // one.
    s_gamePort = 0;
    if (OsGetEnvA(MAIN_ENV_GAME_PORT, value, VALUE_CHARS)) {
        s_gamePort = ParsePort(MAIN_ENV_GAME_PORT, value);
        if (s_gamePort)
            LogMsg(LOG_DEBUG, "Game servers on port %u", s_gamePort);
    }
}

uint32_t MainServersGamePort(uint32_t fileClientPort) {
    return s_gamePort ? s_gamePort : fileClientPort;
}
