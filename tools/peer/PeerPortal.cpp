/*
 * Answers HTTP/1.1 requests on a loopback port from a fixed table of accounts. Notify receives the
 * socket events: it gathers each connection's bytes in a PortalLink, Serve cuts whole requests out
 * of them, Answer picks a handler by path and Send writes the reply. Sign-in state lives in
 * Session entries found by the Authorization header, so a client creates a session, logs in,
 * passes a second factor if asked, and then lists aliases or fetches tokens. PeerPortalStart must
 * come first, and PeerPortalStop may free the gateway only after each accepted connection has
 * reported its close.
 */
#include "peer/PeerPortal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Exe/ExeSocket.h"
#include "Base/Rtl/Base64.h"
#include "Base/Rtl/Guid.h"
#include "Base/Rtl/Str.h"
#include "peer/PeerAuth.h"

namespace {

// GUID text of 16 bytes as the client reads them back.
void GuidText(const uint8_t bytes[16], char text[37]) {
    // The text is 36 characters and a terminator, which is why both buffers hold 37. The wide step
    // is there because GuidToString writes UTF-16.
    Guid     guid;
    char16_t wide[37];
    std::memcpy(&guid, bytes, sizeof(guid));
    GuidToString(guid, wide, 37);
    StrUnicodeToUtf8(text, wide, 37);
}

// The entries of list point into this object's own character arrays, so a copy would still refer
// to the original's buffers. AllAccounts therefore keeps one instance and hands out a const
// reference.
struct Accounts {
    char              tester[64], secret[64], testerId[37], testerToken[37];
    char              eula[64], eulaId[37], eulaToken[37];
    char              mail[64], mailId[37], mailToken[37];
    PeerPortalAccount list[10];
    Accounts() {
        uint8_t bytes[16];
        PeerAuthUserId(bytes);
        GuidText(bytes, testerId);
        PeerAuthToken(bytes);
        GuidText(bytes, testerToken);
        PeerAuthEulaUserId(bytes);
        GuidText(bytes, eulaId);
        PeerAuthEulaToken(bytes);
        GuidText(bytes, eulaToken);
        StrUnicodeToUtf8(eula, PEER_AUTH_EULA_ACCOUNT, sizeof(eula));
        PeerAuthMailUserId(bytes);
        GuidText(bytes, mailId);
        PeerAuthMailToken(bytes);
        GuidText(bytes, mailToken);
        StrUnicodeToUtf8(mail, PEER_AUTH_MAIL_ACCOUNT, sizeof(mail));
        StrUnicodeToUtf8(tester, PEER_AUTH_ACCOUNT, sizeof(tester));
        StrUnicodeToUtf8(secret, PEER_AUTH_PASSWORD, sizeof(secret));
        const PeerPortalAccount all[] = {
            {"player@example.com", PEER_PORTAL_PASSWORD, nullptr, "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8",
             {"kvplayer", nullptr}, {"A1B2C3D4-0001-4000-8000-00000000A001", nullptr}},
            {"otp@example.com", PEER_PORTAL_PASSWORD, "Totp", "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E9",
             {"kvotp", nullptr}, {"A1B2C3D4-0002-4000-8000-00000000A002", nullptr}},
            {"noalias@example.com", PEER_PORTAL_PASSWORD, nullptr, "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7EA",
             {nullptr, nullptr}, {nullptr, nullptr}},
            {"twins@example.com", PEER_PORTAL_PASSWORD, nullptr, "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7EB",
             {"kvtwin1", "kvtwin2"},
             {"A1B2C3D4-0003-4000-8000-00000000A003", "A1B2C3D4-0004-4000-8000-00000000A004"}},
            {tester, secret, nullptr, testerId, {tester, nullptr}, {testerToken, nullptr}},
            // Two game accounts, one of them the auth peer's: the player must choose.
            // The auth peer's first, out of the order a list shows them in.
            {PEER_PORTAL_PAIR, PEER_PORTAL_PASSWORD, nullptr, testerId, {tester, "kvspare"},
             {testerToken, "A1B2C3D4-0005-4000-8000-00000000A005"}},
            // The auth peer's account under an address, as the login screen takes it.
            {PEER_PORTAL_TESTER, secret, nullptr, testerId, {tester, nullptr}, {testerToken, nullptr}},
            {PEER_PORTAL_EULA, secret, nullptr, eulaId, {eula, nullptr}, {eulaToken, nullptr}},
            {PEER_PORTAL_TESTER_OTP, secret, "Totp", testerId, {tester, nullptr}, {testerToken, nullptr}},
            {PEER_PORTAL_UNVALIDATED, secret, nullptr, mailId, {mail, nullptr}, {mailToken, nullptr}},
        };
        // A new entry in all needs a larger list; without this check the copy below would read or
        // write past an array, or leave entries empty.
        static_assert(sizeof(all) == sizeof(list));
        std::memcpy(list, all, sizeof(list));
    }
};

// Built on the first call and kept until the process ends, so account pointers and their strings
// may be held in sessions without ownership.
const Accounts& AllAccounts() {
    static const Accounts s_accounts;
    return s_accounts;
}

constexpr char     kGatePrefix[] = "/Spawned/WebGate";
// Bounds both a header that has not ended yet and the declared length of a body.
constexpr uint32_t kMaxRequestBytes = 64 * 1024;
constexpr uint32_t kHugeBytes = 1024 * 1024;  // the client keeps at most this much
constexpr uint32_t kServer = 3;  // the gateway's number in its error replies

// Send adds the status line and headers, so the body here is only what follows them.
struct Reply {
    uint32_t    status;
    std::string body;
};

Reply Error(uint32_t status, uint32_t code, uint32_t module, uint32_t line) {
    char text[128];
    std::snprintf(text, sizeof(text), "<Error code=\"%u\" server=\"%u\" module=\"%u\" line=\"%u\" />\n",
                  code, kServer, module, line);
    return {status, text};
}

Reply Ok(const std::string& inner) {
    return {200, "<Reply>\n" + inner + "</Reply>\n"};
}

// The value goes in as it is, without escaping, so callers must pass text free of markup
// characters.
std::string Element(const char name[], const std::string& value) {
    return std::string("\t<") + name + ">" + value + "</" + name + ">\n";
}

// The text of <name>..</name> in a request body; false when absent.
bool Field(const std::string& body, const char name[], std::string* value) {
    // A plain text search for the first match, with no attributes, nesting or entities. In
    // "<Otp>123456</Otp>" the value starts at 5 and the closing tag is found at 11, which gives
    // six characters. On failure *value stays as it was.
    std::string open = std::string("<") + name + ">", close = std::string("</") + name + ">";
    size_t      from = body.find(open);
    if (from == std::string::npos)
        return false;
    from += open.size();
    size_t to = body.find(close, from);
    if (to == std::string::npos)
        return false;
    *value = body.substr(from, to - from);
    return true;
}

// A session starts with no account. Whenever signedIn is true, account is set, and the handlers
// that need a sign-in rely on that.
struct Session {
    const PeerPortalAccount* account = nullptr;
    bool                     signedIn = false;  // second factor passed when asked
};

struct Request {
    std::string method, path, authorization, body;
};

} // namespace

// The lock guards the sessions, the links and the accepted and closed counts. The requests count
// is atomic because Serve raises it, and PeerPortalGetRequests reads it, without the lock.
struct PeerPortal {
    NtListenPort*                   port = nullptr;
    std::mutex                      lock;
    std::condition_variable         changed;  // a link accepted or closed
    std::map<std::string, Session>  sessions;
    uint32_t                        nextSession = 1;
    std::vector<struct PortalLink*> links;
    uint32_t                        acceptedBefore = 0;  // the process's accepts at start
    uint32_t                        accepted = 0;
    uint32_t                        closed   = 0;
    std::atomic<uint32_t>           requests{0};
};

// Made when a connection is accepted and kept after it closes; PeerPortalStop deletes it with its
// socket. The in string holds received bytes that do not yet make a whole request.
struct PortalLink {
    NtSocket*   socket;
    std::string in;
    bool        closed = false;
};

namespace {

// One gateway per process: the listen port's notify procedure finds it here.
PeerPortal* s_portal;

// The caller must hold the lock. The prefix is nine characters with its space, and the rest must
// equal a session id exactly. The "Velmorax 0" used for creating a session finds nothing here, as
// no id is "0". Sessions are not erased while the gateway runs, and map entries do not move on
// insertion, so the pointer stays valid.
Session* FindSession(PeerPortal* portal, const Request& req) {
    const char scheme[] = "Velmorax ";
    if (req.authorization.compare(0, sizeof(scheme) - 1, scheme))
        return nullptr;
    auto it = portal->sessions.find(req.authorization.substr(sizeof(scheme) - 1));
    return it == portal->sessions.end() ? nullptr : &it->second;
}

// Runs under the lock that Answer holds, which keeps the counter and the map in step. The header
// must be exactly "Velmorax 0"; anything else gets 403.
Reply CreateSession(PeerPortal* portal, const Request& req) {
    if (req.authorization != "Velmorax 0")
        return Error(403, 6, 2, 31);
    char text[40];
    // The counter makes the ids differ: the first is S000000015EC0DE00, the second
    // S000000025EC0DE00.
    std::snprintf(text, sizeof(text), "S%08X%08X", portal->nextSession++, 0x5EC0DE00u);
    portal->sessions[text] = Session{};
    return Ok(Element("Session", text));
}

// The password travels as Base64. The buffer is sized from the encoded length, and the count the
// decoder returns decides how much of it becomes the string.
std::string Password(const std::string& base64) {
    std::vector<uint8_t> bytes(Base64DecodeSize(uint32_t(base64.size())));
    uint32_t n = Base64Decode(uint32_t(base64.size()), base64.c_str(), uint32_t(bytes.size()), bytes.data());
    return std::string(bytes.begin(), bytes.begin() + n);
}

Reply Login(Session* session, const Request& req) {
    std::string game, name, provider, password;
    if (!Field(req.body, "GameCode", &game) || !Field(req.body, "LoginName", &name) ||
        !Field(req.body, "Provider", &provider))
        return Error(400, 12, 4, 57);
    if (game != "kv1")
        return Error(403, 43, 4, 60);
    // The three special names are tested before the account lookup because none of them is in the
    // table: later they would end in the 403 for an unknown name. They need no password.
    if (name == PEER_PORTAL_FAIL_500)
        return Error(500, 1, 4, 63);
    if (name == PEER_PORTAL_HUGE)
        return {200, "<Reply>" + std::string(kHugeBytes, ' ')};
    if (name == PEER_PORTAL_GARBLED)
        return {200, "Reply: yes"};
    // An unknown name gives code 40, while a wrong provider or password gives 42, so a client can
    // tell the two apart.
    const PeerPortalAccount* account = PeerPortalFindAccount(name.c_str());
    if (!account)
        return Error(403, 40, 4, 70);
    if (provider != "Portal" || !Field(req.body, "Password", &password) ||
        Password(password) != account->password)
        return Error(403, 42, 4, 74);
    // Only a login that passed gets here, so a refused one leaves the session's earlier state
    // alone. Another login in the same session replaces the account and asks for its second factor
    // again. With a null authType signedIn is true at once; with "Totp" it stays false and the
    // reply names the factor instead of the user id.
    session->account  = account;
    session->signedIn = !account->authType;
    if (account->authType)
        return Ok(Element("AuthType", account->authType));
    return Ok(Element("UserId", account->userId));
}

// Needs an earlier Login in the same session, since that sets the account. A wrong password
// changes nothing, so the client may try again.
Reply SecondFactor(Session* session, const Request& req) {
    std::string otp;
    if (!session->account || !Field(req.body, "Otp", &otp))
        return Error(403, 6, 5, 88);
    if (otp != PEER_PORTAL_OTP)
        return Error(403, 44, 5, 91);
    session->signedIn = true;
    return Ok(Element("UserId", session->account->userId));
}

Reply GameAccounts(Session* session, const Request& req) {
    std::string game;
    if (!session->signedIn)
        return Error(401, 6, 6, 99);
    if (!Field(req.body, "GameCode", &game) || game != "kv1")
        return Error(403, 43, 6, 102);
    // An account without aliases yields an empty <Reply>, not an error. Rows follow the table's
    // order.
    std::string rows;
    for (const char* alias : session->account->aliases) {
        if (alias)
            rows += "\t<Row>\n\t" + Element("Alias", alias) + "\t</Row>\n";
    }
    return Ok(rows);
}

Reply Token(Session* session, const Request& req) {
    std::string game, alias;
    if (!session->signedIn)
        return Error(401, 6, 7, 112);
    if (!Field(req.body, "GameCode", &game) || game != "kv1" || !Field(req.body, "AccountAlias", &alias))
        return Error(403, 43, 7, 115);
    // Aliases and tokens are paired by index: for the twins account "kvtwin2" matches at 1 and
    // gets the second token. The comparison is case-sensitive, and an alias of another account
    // ends in code 45.
    for (uint32_t i = 0; i < 2; ++i) {
        const char* own = session->account->aliases[i];
        if (own && alias == own)
            return Ok(Element("Token", session->account->tokens[i]));
    }
    return Error(403, 45, 7, 121);
}

// Checks go from prefix to path, method and session, and the first that fails decides the status:
// a GET of the login path gets 405 even without a session.
Reply Answer(PeerPortal* portal, const Request& req) {
    if (req.path.compare(0, sizeof(kGatePrefix) - 1, kGatePrefix))
        return Error(404, 52, 1, 130);
    std::string path = req.path.substr(sizeof(kGatePrefix) - 1);
    // Handled before the lock and without a session, whatever the method. "/bytes/5" gives
    // "xxxxx"; text that is no number gives an empty body.
    if (!path.compare(0, 7, "/bytes/"))
        return {200, std::string(std::strtoul(path.c_str() + 7, nullptr, 10), 'x')};
    // Held until the handler returns, because handlers read and change the Session in place. The
    // reply is sent by Serve after this lock is released.
    std::lock_guard<std::mutex> held(portal->lock);
    if (path == "/session/create.xml" && req.method == "GET")
        return CreateSession(portal, req);
    using Handler = Reply (*)(Session*, const Request&);
    static const struct { const char* path; Handler handler; } kPosts[] = {
        {"/users/login.xml", Login},
        {"/my_account/upgrade_login.xml", SecondFactor},
        {"/my_account/game_accounts.xml", GameAccounts},
        {"/my_account/token.xml", Token},
    };
    for (const auto& post : kPosts) {
        if (path != post.path)
            continue;
        if (req.method != "POST")
            return Error(405, 52, 1, 141);
        Session* session = FindSession(portal, req);
        if (!session)
            return Error(401, 6, 1, 144);
        return post.handler(session, req);
    }
    return Error(404, 52, 1, 147);
}

// The default covers 500, so a newly used status needs its own case here to get the right phrase.
const char* Reason(uint32_t status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default:  return "Internal Server Error";
    }
}

// Content-Length tells the client where the reply ends, so the connection can stay open for the
// next request. The header takes about 100 bytes at most, so n stays below the buffer size and the
// string is built from written characters only.
void Send(PortalLink* link, const Reply& reply) {
    char head[160];
    int  n = std::snprintf(head, sizeof(head),
                           "HTTP/1.1 %u %s\r\nContent-Type: text/xml\r\nContent-Length: %zu\r\n\r\n",
                           reply.status, Reason(reply.status), reply.body.size());
    std::string out = std::string(head, size_t(n)) + reply.body;
    IoSocketSend(link->socket, out.data(), uint32_t(out.size()));
}

// Header value by name, either case; empty when absent.
std::string Header(const std::string& head, const char name[]) {
    size_t nameLen = std::strlen(name);
    // Starting at the first line break skips the request line. Each match must be followed by a
    // colon, so "Content" does not match "Content-Length".
    for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        size_t line = at + 2;
        if (head.size() - line > nameLen && !StrCmpIA(head.c_str() + line, name, nameLen) &&
            head[line + nameLen] == ':') {
            size_t from = head.find_first_not_of(' ', line + nameLen + 1);
            // The last header has no line break after it, as the caller cut it off; to is then
            // npos and the value runs to the end of head. An empty value makes from reach to,
            // which gives an empty string.
            size_t to   = head.find("\r\n", line);
            return from < to ? head.substr(from, to - from) : std::string();
        }
    }
    return std::string();
}

// Answers every whole request gathered so far; false ends the connection.
bool Serve(PeerPortal* portal, PortalLink* link) {
    for (;;) {
        size_t headEnd = link->in.find("\r\n\r\n");
        // Without the blank line the header is incomplete: wait for more bytes, unless over 64 KiB
        // have gathered.
        if (headEnd == std::string::npos)
            return link->in.size() <= kMaxRequestBytes;
        std::string head = link->in.substr(0, headEnd);
        size_t      sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos)
            return false;
        // A missing header parses as 0, so a GET has an empty body.
        uint64_t length = std::strtoull(Header(head, "Content-Length").c_str(), nullptr, 10);
        // Must come before the sum below, which a huge length could wrap around.
        if (length > kMaxRequestBytes)
            return false;
        // With the header ending at 100 and a length of 20, the request is whole at 124 bytes.
        // Until then nothing is removed, and the next read parses the header again.
        if (link->in.size() < headEnd + 4 + length)
            return true;
        Request req;
        req.method        = head.substr(0, sp1);
        req.path          = head.substr(sp1 + 1, sp2 - sp1 - 1);
        req.authorization = Header(head, "Authorization");
        req.body          = link->in.substr(headEnd + 4, size_t(length));
        // Removes just this request; bytes of a following one stay for the next turn of the loop.
        link->in.erase(0, headEnd + 4 + size_t(length));
        Send(link, Answer(portal, req));
        portal->requests++;
    }
}

// The link made on accept is stored through param, and the read and close notices take it from
// there. On a read, 1 keeps the connection and 0 ends it.
uint32_t Notify(NtSocket* sock, uint32_t code, void* data, uintptr_t* param) {
    PeerPortal* portal = s_portal;
    switch (code) {
    case NOTIFY_SOCKET_ACCEPTED: {
        auto* link = new PortalLink{sock, {}, false};
        *param     = reinterpret_cast<uintptr_t>(link);
        std::lock_guard<std::mutex> held(portal->lock);
        portal->links.push_back(link);
        portal->accepted++;
        portal->changed.notify_all();
        return 1;
    }
    case NOTIFY_SOCKET_READ: {
        auto* rec  = static_cast<IoSocketReadNotify*>(data);
        auto* link = reinterpret_cast<PortalLink*>(*param);
        link->in.append(reinterpret_cast<const char*>(rec->buffer), rec->bytes);
        // All bytes are marked consumed because the link keeps its own copy of an unfinished
        // request.
        rec->consumed = rec->bytes;
        return Serve(portal, link) ? 1 : 0;
    }
    case NOTIFY_SOCKET_CLOSED: {
        auto* link = reinterpret_cast<PortalLink*>(*param);
        std::lock_guard<std::mutex> held(portal->lock);
        // The link is only marked here, not freed, since the links list still holds it for
        // PeerPortalStop.
        link->closed = true;
        portal->closed++;
        portal->changed.notify_all();
        return 0;
    }
    default:
        return 1;
    }
}

constexpr uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order

} // namespace

// The accept count is read and s_portal set before the port opens, because a connection may reach
// Notify as soon as it listens. One gateway must be stopped before another starts, as both would
// use s_portal.
PeerPortal* PeerPortalStart(uint32_t port) {
    auto* portal           = new PeerPortal;
    portal->acceptedBefore = uint32_t(IoGetPerfCounter(IOPERF_ACCEPTED));
    s_portal               = portal;
    portal->port = IoListenCreate(port, Notify, 0, 0, kLoopback);
    if (!portal->port) {
        s_portal = nullptr;
        delete portal;
        return nullptr;
    }
    return portal;
}

uint32_t PeerPortalGetPort(const PeerPortal* portal) {
    return IoListenGetPort(portal->port);
}

uint32_t PeerPortalGetRequests(const PeerPortal* portal) {
    return portal->requests;
}

void PeerPortalStop(PeerPortal* portal) {
    // After the close no new connection comes, but connections the port took
    // just before are still on their way to Notify: the executive counts them
    // as it takes them, and this process listens on no other port.
    IoListenClose(portal->port);
    // Unsigned subtraction stays right even if the counter wraps. With 5 accepts before the start
    // and 8 now, three connections must have reached Notify.
    uint32_t taken = uint32_t(IoGetPerfCounter(IOPERF_ACCEPTED)) - portal->acceptedBefore;
    std::unique_lock<std::mutex> held(portal->lock);
    // Generous: the client's last connections may take long on a loaded machine.
    constexpr auto kLimit = std::chrono::seconds(60);
    // Waiting releases the lock, which Notify needs to record the connection and wake this thread.
    if (!portal->changed.wait_for(held, kLimit, [&] { return portal->accepted >= taken; })) {
        // Freeing now would hand the late notifications a freed gateway.
        std::fprintf(stderr, "kv_peer: %u connections never reported; the gateway stays\n",
                     taken - portal->accepted);
        return;
    }
    for (PortalLink* link : portal->links) {
        if (!link->closed)
            IoSocketDisconnect(link->socket);
    }
    // The executive reports each close once; sockets are deleted after it.
    if (!portal->changed.wait_for(held, kLimit, [&] { return portal->closed == portal->accepted; })) {
        std::fprintf(stderr, "kv_peer: %u connections never closed; the gateway stays\n",
                     portal->accepted - portal->closed);
        return;
    }
    // The mutex is part of the gateway, so it must be unlocked before the delete; otherwise held
    // would unlock freed memory when it goes out of scope.
    held.unlock();
    for (PortalLink* link : portal->links) {
        IoSocketDelete(link->socket);
        delete link;
    }
    s_portal = nullptr;
    delete portal;
}

// The name must match in case too. The result belongs to the static table and must not be freed.
const PeerPortalAccount* PeerPortalFindAccount(const char loginName[]) {
    for (const PeerPortalAccount& account : AllAccounts().list) {
        if (!std::strcmp(account.loginName, loginName))
            return &account;
    }
    return nullptr;
}

const PeerPortalAccount* PeerPortalFindToken(const char token[], const char** alias) {
    // The tester's token stands in several entries, and the first in table order is returned; its
    // alias is the same in each. A null alias argument is allowed, and without a match *alias is
    // left untouched.
    for (const PeerPortalAccount& account : AllAccounts().list) {
        for (uint32_t i = 0; i < 2; ++i) {
            if (account.tokens[i] && !StrCmpIA(account.tokens[i], token)) {
                if (alias)
                    *alias = account.aliases[i];
                return &account;
            }
        }
    }
    return nullptr;
}
