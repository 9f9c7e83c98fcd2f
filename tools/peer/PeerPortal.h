// The account portal's web gateway as the client reaches it with the "portal"
// option: plain HTTP/1.1 on 127.0.0.1, every path under "/Spawned/WebGate".
//
//   GET  /session/create.xml           <Reply><Session>S..</Session></Reply>
//   POST /users/login.xml              <Reply><UserId>..</UserId></Reply>, or
//                                      <Reply><AuthType>Totp</AuthType></Reply>
//   POST /my_account/upgrade_login.xml the one-time password: <UserId>
//   POST /my_account/game_accounts.xml <Reply><Row><Alias>..</Alias></Row>..</Reply>
//   POST /my_account/token.xml         <Reply><Token>..</Token></Reply>
//   GET  /bytes/N                      N bytes of "x", for the client's limits
//
// Every request but the first carries "Authorization: Velmorax <session>".
// Failures answer 401 (no session), 403 (refused), 404 (unknown path) or 500
// with <Error code=".." server="3" module=".." line=".." />.
#pragma once
#include <cstdint>

struct PeerPortal;

// port 0 takes a free one; null when it cannot listen.
PeerPortal* PeerPortalStart(uint32_t port);
uint32_t    PeerPortalGetPort(const PeerPortal* portal);
// Requests answered so far.
uint32_t    PeerPortalGetRequests(const PeerPortal* portal);
// Ends every connection and waits for them to close.
void        PeerPortalStop(PeerPortal* portal);

// The portal's accounts; the game code is "kv1". The auth peer's account
// (PEER_AUTH_ACCOUNT) is here too, with the user id and game token that the
// auth peer's sign-in takes.
struct PeerPortalAccount {
    const char* loginName;
    const char* password;
    const char* authType;   // second factor, or null
    const char* userId;     // GUID text
    const char* aliases[2]; // game accounts (null ends the list)
    const char* tokens[2];  // the game token of each alias
};

constexpr const char* PEER_PORTAL_PASSWORD = "hunter2";
constexpr const char* PEER_PORTAL_OTP      = "123456";

// Logins the gateway answers in its own ways:
constexpr const char* PEER_PORTAL_FAIL_500 = "fail500@example.com";  // status 500
constexpr const char* PEER_PORTAL_HUGE     = "huge@example.com";     // a reply over 1 MiB
constexpr const char* PEER_PORTAL_GARBLED  = "garbled@example.com";  // 200 without XML
// Two game accounts: the auth peer's own and "kvspare", in that order.
constexpr const char* PEER_PORTAL_PAIR     = "pair@example.com";
constexpr const char* PEER_PORTAL_TESTER   = "tester@example.com";
// The auth peer's account behind a second factor (PEER_PORTAL_OTP), with the
// tester's password.
constexpr const char* PEER_PORTAL_TESTER_OTP = "tester-otp@example.com";
// The auth peer's second account (PEER_AUTH_EULA_ACCOUNT), with the same
// password as the tester: it has not accepted the current agreement.
constexpr const char* PEER_PORTAL_EULA     = "eula@example.com";
// The auth peer's third account (PEER_AUTH_MAIL_ACCOUNT, its login
// PEER_AUTH_MAIL_LOGIN), with the tester's password: its e-mail address was
// refused.
constexpr const char* PEER_PORTAL_UNVALIDATED = "unvalidated@example.com";

const PeerPortalAccount* PeerPortalFindAccount(const char loginName[]);
// The account and alias whose game token this is (36-character GUID text,
// either case); null when none.
const PeerPortalAccount* PeerPortalFindToken(const char token[], const char** alias);
