// The portal sign-in against the loopback peer's gateway (kv_peer --role
// portal, a process of its own) over plain HTTP, and the pieces that map the
// portal's replies.
#include "Client/Net/Cli/GcPortalWeb.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Linux/LxWeb.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Param/Param.h"
#include "Engine/Event/Evt.h"
#include "peer/PeerAuth.h"
#include "support/PeerProcess.h"
#include "support/StepUntil.h"

namespace {

// What one notification carried, copied out inside the callback so that the test can look at it
// later. The default type matches no notification, so the empty Note that Next returns after a
// timeout also fails the check of its type.
struct Note {
    uint32_t              type  = 0xFFFF;  // none arrived
    uint32_t              bytes = 0;
    GcPortalError         error = {};
    uint32_t              kind = 0;       // second factor
    Guid                  userId = {};    // game token
    Guid                  token = {};
    uint32_t              count = 0;      // game accounts
    std::vector<std::string> aliases;     // all of them, as the portal keeps them
};

// Guards g_notes, since notifications may arrive on another thread than the test's; g_arrived
// wakes the test waiting in Next.
std::mutex              g_lock;
std::condition_variable g_arrived;
std::vector<Note>       g_notes;

std::string Narrow(const char16_t* text) {
    char out[256];
    StrUnicodeToUtf8(out, text, sizeof(out));
    return out;
}

// Every notification begins with a GcPortalError, whatever its type, so the error is copied first;
// the type then decides which structure the rest is read as. The lock is taken only for the push
// at the end, not while the portal is called for its accounts.
void Record(uint32_t type, uint32_t bytes, const void* data, void*) {
    Note note;
    note.type  = type;
    note.bytes = bytes;
    std::memcpy(&note.error, data, sizeof(note.error));
    if (type == PORTAL_NOTIFY_SECOND_FACTOR)
        note.kind = static_cast<const GcPortalSecondFactor*>(data)->kind;
    if (type == PORTAL_NOTIFY_GAME_TOKEN) {
        auto* token = static_cast<const GcPortalToken*>(data);
        std::memcpy(&note.userId, token->userId, sizeof(note.userId));
        std::memcpy(&note.token, token->token, sizeof(note.token));
    }
    if (type == PORTAL_NOTIFY_GAME_ACCOUNTS) {
        auto* accounts = static_cast<const GcPortalAccounts*>(data);
        note.count     = accounts->count;
        GcPortalAliases all;
        GcPortalGetAccounts(&all);
        EXPECT_EQ(all.count, accounts->count);
        for (uint32_t i = 0; i < all.count; ++i)
            note.aliases.push_back(Narrow(all.list[i]));
        // The notification itself carries one alias, which must be the first of the portal's list.
        // With a count of 0 there is no first entry to compare.
        if (accounts->count) {
            EXPECT_EQ(Narrow(accounts->alias), note.aliases[0]);
        }
    }
    std::lock_guard<std::mutex> held(g_lock);
    g_notes.push_back(note);
    g_arrived.notify_all();
}

std::string GuidText(const Guid& g) {
    // A GUID's text is 36 characters, 32 digits and 4 hyphens, so 40 leaves room for the
    // terminator.
    char16_t text[40];
    GuidToString(g, text, 40);
    return Narrow(text);
}

// Gives each test a gateway process of its own and a portal client pointed at its port. Requests
// go out through the portal's functions, Record collects the answers, and Next hands them to the
// test one by one in the order of arrival.
class GcPortalWebFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_notes.clear();
        s_taken = 0;
        ASSERT_TRUE(PeerProcessStart(&m_peer, "--role portal"));
        Start(m_peer.port);
    }
    void TearDown() override {
        // The client is stopped before its peer, so that no request is still running when the
        // gateway goes away.
        GcPortalWebStop();
        // TearDown also runs when SetUp failed, and then there may be no process to stop.
        if (m_peer.pid >= 0) {
            EXPECT_TRUE(PeerProcessStop(&m_peer));
        }
    }
    static void Start(uint32_t port) {
        std::u16string host = u"127.0.0.1:";
        // The digits are plain ASCII, so each char widens to the same UTF-16 unit.
        for (char c : std::to_string(port))
            host += char16_t(c);
        GcPortalWebStart(host.c_str());
        GcPortalSetNotify(Record, nullptr);
    }
    // The next notification; fails the test after a while without one (a
    // while that a loaded machine makes longer, as StepUntil does).
    static Note Next() {
        // Notes are not removed when taken; s_taken is the index of the next unread one. With two
        // taken, this waits until the vector holds more than 2 and then returns g_notes[2].
        const size_t seen    = s_taken;
        auto         arrived = [&] { return g_notes.size() > seen; };
        const auto   came    = StepUntil(
            [&] {
                std::unique_lock<std::mutex> held(g_lock);
                // With the predicate this returns at once if the note is already there, so one
                // that arrived before the call is not missed. The 100 ms only bound one step;
                // StepUntil decides when to give up.
                g_arrived.wait_for(held, std::chrono::milliseconds(100), arrived);
            },
            [&] {
                std::lock_guard<std::mutex> held(g_lock);
                return arrived();
            },
            "a notification");
        if (!came) {
            ADD_FAILURE() << came.message();
            return Note();
        }
        std::lock_guard<std::mutex> held(g_lock);
        return g_notes[s_taken++];
    }
    // Counts all notes since SetUp, taken or not, so a test can tell that nothing was reported
    // beyond what it read.
    static size_t Count() {
        std::lock_guard<std::mutex> held(g_lock);
        return g_notes.size();
    }
    static void SignIn(const char16_t* account, const char16_t* password = u"hunter2") {
        GcPortalLoginPassword(account, password);
    }

    // Static like the functions that use it, so it outlives a test and SetUp must set it back
    // together with clearing g_notes.
    static inline size_t s_taken = 0;
    PeerProcess          m_peer;
};

void ExpectCode(const Note& n, uint32_t type, uint16_t code) {
    EXPECT_EQ(n.type, type);
    EXPECT_EQ(n.error.code, code);
}

}  // namespace

TEST_F(GcPortalWebFixture, SignInGameAccountsAndToken) {
    s_taken = 0;
    SignIn(u"player@example.com");
    Note login = Next();
    ExpectCode(login, PORTAL_NOTIFY_LOGIN, 0);
    EXPECT_EQ(login.bytes, sizeof(GcPortalError));
    Guid user;
    GcPortalGetUserId(&user);
    EXPECT_EQ(GuidText(user), "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8");

    // Sent only after the login's note has been taken: starting an operation while another runs
    // asserts, as SecondOperationWhileOneRunsAsserts shows.
    GcPortalRequestGameAccounts(u"kv1");
    Note accounts = Next();
    ExpectCode(accounts, PORTAL_NOTIFY_GAME_ACCOUNTS, 0);
    EXPECT_EQ(accounts.bytes, sizeof(GcPortalAccounts));
    EXPECT_EQ(accounts.aliases, std::vector<std::string>{"kvplayer"});

    GcPortalRequestToken(u"kv1", u"kvplayer");
    Note token = Next();
    ExpectCode(token, PORTAL_NOTIFY_GAME_TOKEN, 0);
    EXPECT_EQ(token.bytes, sizeof(GcPortalToken));
    EXPECT_EQ(GuidText(token.token), "A1B2C3D4-0001-4000-8000-00000000A001");
    EXPECT_EQ(GuidText(token.userId), "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8");

    // The session serves later requests too; a wrong alias is the portal's own refusal.
    GcPortalRequestToken(u"kv1", u"someone");
    Note refused = Next();
    ExpectCode(refused, PORTAL_NOTIFY_GAME_TOKEN, 45);
    EXPECT_EQ(refused.error.server, 3u);
    // Four requests, four notes: none was reported twice, and the refusal did not bring a second
    // one.
    EXPECT_EQ(Count(), 4u);
}

TEST_F(GcPortalWebFixture, SecondFactor) {
    s_taken = 0;
    SignIn(u"otp@example.com");
    Note asked = Next();
    ExpectCode(asked, PORTAL_NOTIFY_SECOND_FACTOR, 0);
    EXPECT_EQ(asked.kind, 5u);  // Totp
    EXPECT_EQ(asked.bytes, sizeof(GcPortalSecondFactor));

    // A refused code leaves the sign-in open. The portal asks again with error 44, and the next
    // submission can still finish it, which is then reported as a login and no longer as a second
    // factor.
    GcPortalSubmitOtp(u"000000", false);
    ExpectCode(Next(), PORTAL_NOTIFY_SECOND_FACTOR, 44);
    GcPortalSubmitOtp(u"123456", true);
    ExpectCode(Next(), PORTAL_NOTIFY_LOGIN, 0);
    Guid user;
    GcPortalGetUserId(&user);
    EXPECT_EQ(GuidText(user), "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E9");
    GcPortalRequestGameAccounts(u"kv1");
    Note accounts = Next();
    ExpectCode(accounts, PORTAL_NOTIFY_GAME_ACCOUNTS, 0);
    EXPECT_EQ(accounts.aliases, std::vector<std::string>{"kvotp"});
}

TEST_F(GcPortalWebFixture, GameAccountCounts) {
    const struct {
        const char16_t*          account;
        std::vector<std::string> aliases;
    } cases[] = {
        {u"noalias@example.com", {}},
        {u"twins@example.com", {"kvtwin1", "kvtwin2"}},
    };
    s_taken = 0;
    // Both sign-ins run in the same client without a stop between them, so the second also shows
    // that a new session replaces the account list. Having no game account is a success with a
    // count of 0, not an error.
    for (const auto& c : cases) {
        SignIn(c.account);
        ExpectCode(Next(), PORTAL_NOTIFY_LOGIN, 0);
        GcPortalRequestGameAccounts(u"kv1");
        Note accounts = Next();
        ExpectCode(accounts, PORTAL_NOTIFY_GAME_ACCOUNTS, 0);
        EXPECT_EQ(accounts.aliases, c.aliases);
        EXPECT_EQ(accounts.count, c.aliases.size());
    }
}

TEST_F(GcPortalWebFixture, FailedSignIns) {
    const struct {
        const char16_t* account;
        const char16_t* password;
        // Server, module and line come from the portal's error reply. They are 0 where the client
        // chose the code itself, as for status 500, which gives 48 without looking at a reply's
        // error element.
        uint16_t        code, server, module, line;
    } cases[] = {
        {u"player@example.com", u"wrong", 42, 3, 4, 74},   // the portal's own error
        {u"nobody@example.com", u"hunter2", 40, 3, 4, 70},
        {u"fail500@example.com", u"hunter2", 48, 0, 0, 0}, // status 500
        {u"huge@example.com", u"hunter2", 48, 0, 0, 0},    // a reply over 1 MiB
        {u"garbled@example.com", u"hunter2", 243, 0, 0, 0},
        // "domain\user" without a password: no single sign-on here, the plain path.
        {u"corp\\player", u"", 40, 3, 4, 70},
    };
    s_taken = 0;
    // The rows share one client, so each failure must also leave it free to start the next
    // sign-in.
    for (const auto& c : cases) {
        SignIn(c.account, c.password);
        Note n = Next();
        EXPECT_EQ(n.type, uint32_t(PORTAL_NOTIFY_LOGIN)) << Narrow(c.account);
        EXPECT_EQ(n.error.code, c.code) << Narrow(c.account);
        EXPECT_EQ(n.error.server, c.server) << Narrow(c.account);
        EXPECT_EQ(n.error.module, c.module) << Narrow(c.account);
        EXPECT_EQ(n.error.line, c.line) << Narrow(c.account);
    }
}

TEST_F(GcPortalWebFixture, RequestsWithoutSessionAnswerCodeOneAtOnce) {
    s_taken = 0;
    GcPortalRequestGameAccounts(u"kv1");
    GcPortalRequestToken(u"kv1", u"kvplayer");
    GcPortalSubmitOtp(u"123456", false);
    // Read before any call to Next, so there was no waiting: without a session the three functions
    // notify before they return.
    EXPECT_EQ(Count(), 3u);
    ExpectCode(Next(), PORTAL_NOTIFY_GAME_ACCOUNTS, 1);
    ExpectCode(Next(), PORTAL_NOTIFY_GAME_TOKEN, 1);
    ExpectCode(Next(), PORTAL_NOTIFY_SECOND_FACTOR, 1);
}

TEST_F(GcPortalWebFixture, CancelReportsOnceAndDropsTheLateReply) {
    s_taken = 0;
    SignIn(u"player@example.com");
    // The cancel itself reports the running login with code 1, without waiting for the gateway.
    GcPortalCancel();
    ExpectCode(Next(), PORTAL_NOTIFY_LOGIN, 1);
    // The cancelled sign-in's replies still arrive; only the new one reports.
    SignIn(u"twins@example.com");
    ExpectCode(Next(), PORTAL_NOTIFY_LOGIN, 0);
    Guid user;
    GcPortalGetUserId(&user);
    // This is the second account's id. A late reply of the cancelled sign-in would have left the
    // first one's, which ends in E8.
    EXPECT_EQ(GuidText(user), "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7EB");
    // A cancel also forgets the session.
    GcPortalCancel();
    GcPortalRequestGameAccounts(u"kv1");
    ExpectCode(Next(), PORTAL_NOTIFY_GAME_ACCOUNTS, 1);
    // The three are the first cancel's code 1, the second login and the refused account request.
    // The second cancel adds none, as nothing was running by then.
    EXPECT_EQ(Count(), 3u);
}

TEST_F(GcPortalWebFixture, NoGatewayIsATransportFailure) {
    s_taken = 0;
    // Stopped only now, after SetUp has given the client its port, so the sign-in goes to an
    // address where nobody listens. Code 58 is what GcPortalCheckResponse gives for a failed
    // transfer.
    EXPECT_TRUE(PeerProcessStop(&m_peer));
    SignIn(u"player@example.com");
    ExpectCode(Next(), PORTAL_NOTIFY_LOGIN, 58);
}

TEST_F(GcPortalWebFixture, GameClientSignInRestartsInsteadOfAsserting) {
    s_taken = 0;
    // The game client's steps cancel what still runs (its code 1 goes to the
    // game client, not started here); only the last sign-in reports.
    // Each step sets the game client's notify procedure; the test's own is
    // set again after them. The portal is held meanwhile, or a quick reply
    // could reach the game client's procedure first and the test none.
    const GcPortalOps* ops = GcPortalWebGetOps();
    int stopped = 0;
    ASSERT_EQ(kill(m_peer.pid, SIGSTOP), 0);
    // kill only sends the signal. WUNTRACED makes waitpid return once the process has really
    // stopped, and until then it could still answer.
    ASSERT_EQ(waitpid(m_peer.pid, &stopped, WUNTRACED), m_peer.pid);
    ASSERT_TRUE(WIFSTOPPED(stopped));
    ops->signIn(u"player@example.com", u"hunter2");
    ops->signIn(u"twins@example.com", u"hunter2");
    GcPortalSetNotify(Record, nullptr);
    ASSERT_EQ(kill(m_peer.pid, SIGCONT), 0);
    ExpectCode(Next(), PORTAL_NOTIFY_LOGIN, 0);
    Guid user;
    GcPortalGetUserId(&user);
    EXPECT_EQ(GuidText(user), "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7EB");
    // The first sign-in's code 1 went to the procedure set by the game client's own steps, so only
    // the second login is counted here.
    EXPECT_EQ(Count(), 1u);
}

TEST_F(GcPortalWebFixture, SecondOperationWhileOneRunsAsserts) {
    // The block runs in a child process, so the assertion ends that one, and the operation started
    // there does not stay active in this process. The text is matched as a pattern against what
    // the child prints.
    EXPECT_DEATH(
        {
            SignIn(u"player@example.com");
            SignIn(u"player@example.com");
        },
        "s_activeOperation == PORTAL_NOTIFIES");
}

// ---- the sign-in as the game client runs it: from the interactive context ----

namespace {

// The context the portal was started in. It is stored before the sign-in begins, because Chain
// compares each notification's context with it.
std::atomic<EvtContext*> g_context{nullptr};
std::atomic<uint32_t>    g_offContext{0};
std::atomic<uint32_t>    g_port{0};
std::vector<uint32_t>    g_chain;  // notification types, in order
std::atomic<bool>        g_chainDone{false};

// As the game client does: each success starts the next step.
void Chain(uint32_t type, uint32_t, const void* data, void*) {
    if (EvtGetCurrentContext() != g_context.load())
        ++g_offContext;
    GcPortalError error;
    std::memcpy(&error, data, sizeof(error));
    // Packs type and error into one number: a refused token, type 2 with error 45, would be 2045.
    // Successful steps end in three zeros.
    g_chain.push_back(type * 1000 + error.code);
    if (error.code) {
        // Set before the quit, so that the guard thread sees the chain as ended and does not send
        // a quit of its own.
        g_chainDone = true;
        EvtQuit();
        return;
    }
    switch (type) {
        case PORTAL_NOTIFY_LOGIN:         GcPortalRequestGameAccounts(u"kv1"); break;
        case PORTAL_NOTIFY_GAME_ACCOUNTS: GcPortalRequestToken(u"kv1", static_cast<const GcPortalAccounts*>(data)->alias); break;
        // The game token is the last step, so the portal is stopped from inside its own
        // notification and the loop ends.
        default:                          GcPortalWebStop(); g_chainDone = true; EvtQuit(); break;
    }
}

void PortalOnCreate(const EvtMsg&, const void*) {
    g_context = EvtGetCurrentContext();
    std::u16string host = u"127.0.0.1:";
    for (char c : std::to_string(g_port.load()))
        host += char16_t(c);
    GcPortalWebStart(host.c_str());
    GcPortalSetNotify(Chain, nullptr);
    GcPortalLoginPassword(u"player@example.com", u"hunter2");
}

}  // namespace

TEST(GcPortalWebLoop, RepliesAreHandledInTheStartingContext) {
    PeerProcess peer;
    ASSERT_TRUE(PeerProcessStart(&peer, "--role portal"));
    // The create handler gets no argument of the test's, so the port is passed through a global
    // and must be set before EvtCreate.
    g_port = peer.port;
    g_chainDone = false;
    EvtSystemReset();
    EvtCreate(PortalOnCreate, 0, nullptr, nullptr);
    std::thread guard([] {
        // A hung exchange still ends the loop. A quit once the loop has ended
        // would stop the next loop this process runs before it starts.
        (void)StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); },
                        [] { return bool(g_chainDone); }, "the portal's chain");
        if (!g_chainDone)
            EvtQuit();
    });
    IoRun();
    guard.join();
    // Login is type 0, game accounts 4 and game token 2, each with error 0. A step that failed
    // would end the list early with its code in the last entry.
    EXPECT_EQ(g_chain, (std::vector<uint32_t>{0, 4000, 2000}));
    EXPECT_EQ(g_offContext.load(), 0u);
    EXPECT_TRUE(PeerProcessStop(&peer));
}

// ---- the pieces ----

TEST(GcPortalWeb, CheckResponse) {
    const struct {
        uint32_t    result, status;
        const char* body;
        bool        ok;
        uint16_t    code, server, module, line;
    } cases[] = {
        {LX_WEB_DONE, 200, "<Reply/>", true, 0, 0, 0, 0},
        {LX_WEB_DONE, 204, "", true, 0, 0, 0, 0},
        {LX_WEB_FAILED, 0, "", false, 58, 0, 0, 0},
        {LX_WEB_CERTIFICATE, 0, "", false, 58, 0, 0, 0},
        {LX_WEB_TOO_LARGE, 0, "", false, 48, 0, 0, 0},
        {LX_WEB_DONE, 404, "<Error code=\"7\"/>", false, 52, 0, 0, 0},
        {LX_WEB_DONE, 500, "<Error code=\"7\"/>", false, 48, 0, 0, 0},
        {LX_WEB_DONE, 503, "", false, 48, 0, 0, 0},
        {LX_WEB_DONE, 403, "<Error code=\"42\" server=\"3\" module=\"4\" line=\"74\" />", false, 42, 3, 4, 74},
        // Any C base, the element's name in any case, values without quotes.
        {LX_WEB_DONE, 401, "<error code=\"0x2A\" server=010 module=7 line=\"-1\">x</error>", false, 42, 8, 7, 0xFFFF},
        // Only whole numbers are taken.
        {LX_WEB_DONE, 400, "<Error code=\"12abc\" server=\" 3\" module=\"\" line=\"9\"/>", false, 243, 0, 0, 9},
        // A code of 0 would turn the failure into a success.
        {LX_WEB_DONE, 403, "<Error code=\"0\" server=\"3\"/>", false, 243, 3, 0, 0},
        {LX_WEB_DONE, 403, "<Reply><Error code=\"5\"/></Reply>", false, 243, 0, 0, 0},
        {LX_WEB_DONE, 403, "<Error code=\"5\"", false, 243, 0, 0, 0},
        {LX_WEB_DONE, 302, "<Error code=\"5\"/>", false, 243, 0, 0, 0},
        {LX_WEB_DONE, 100, "", false, 243, 0, 0, 0},
    };
    for (const auto& c : cases) {
        GcPortalError e;
        // Filled with a pattern so that a field left unwritten shows up; a success has to set all
        // four to 0 as well.
        std::memset(&e, 0xEE, sizeof(e));
        EXPECT_EQ(GcPortalCheckResponse(c.result, c.status, c.body, uint32_t(std::strlen(c.body)), &e), c.ok)
            << c.status << " " << c.body;
        EXPECT_EQ(e.code, c.code) << c.status << " " << c.body;
        EXPECT_EQ(e.server, c.server) << c.body;
        EXPECT_EQ(e.module, c.module) << c.body;
        EXPECT_EQ(e.line, c.line) << c.body;
    }
}

TEST(GcPortalWeb, AuthorizationIsCutAndKeepsToOneLine) {
    const std::string longSession(200, 's');
    const struct {
        std::string session;
        std::string value;
    } cases[] = {
        {"S0123", "Velmorax S0123"},
        {"", "Velmorax "},
        {"ab\r\nX-Injected: 1\r\ncd", "Velmorax abX-Injected: 1cd"},
        {"\n\r", "Velmorax "},
        {std::string("ab\0cd", 5), "Velmorax ab"},
        {longSession, "Velmorax " + std::string(127 - 9, 's')},
    };
    // The prefix with its space takes 9 of the 127 characters that fit before the terminator, so
    // 118 of the 200 remain. Line breaks are dropped because they would end the header line, and a
    // zero byte ends the value early.
    for (const auto& c : cases) {
        char dest[128];
        // No byte of the pattern is zero, so the terminator has to come from the call.
        std::memset(dest, 0x55, sizeof(dest));
        GcPortalMakeAuthorization(c.session.data(), uint32_t(c.session.size()), dest);
        EXPECT_EQ(std::string(dest), c.value);
    }
}

TEST(GcPortalWeb, AuthTypes) {
    const struct {
        const char* text;
        bool        known;
        uint32_t    kind;
    } cases[] = {
        {"None", true, 0},       {"SMS", true, 1},   {"smartphone", true, 2}, {"HardToken", true, 3},
        {"EMAIL", true, 4},      {"Totp", true, 5},  {"Tot", false, 0},       {"Totp ", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // Outside the known kinds 0 to 5, so a match that does not write the kind fails. For an
        // unknown text only the return value is checked.
        uint32_t kind = 99;
        EXPECT_EQ(GcPortalAuthTypeFromText(c.text, uint32_t(std::strlen(c.text)), &kind), c.known) << c.text;
        if (c.known) {
            EXPECT_EQ(kind, c.kind) << c.text;
        }
    }
}

// ---- the game client's whole sign-in through the portal ----

namespace {

std::atomic<uint32_t> g_authPort{0};
// 0xFFFFFFFF means that no login record has arrived yet. The guard thread polls it, hence the
// atomic.
std::atomic<uint32_t> g_loginError{0xFFFFFFFF};
std::u16string        g_loginAccount;

std::u16string Loopback(uint32_t port) {
    std::string text = "127.0.0.1:" + std::to_string(port);
    return std::u16string(text.begin(), text.end());
}

void PortalOnRecord(const EvtMsg&, const void* data) {
    EvtPostedHdr hdr;
    std::memcpy(&hdr, data, sizeof(hdr));
    const uint8_t* body = static_cast<const uint8_t*>(data) + sizeof(hdr);
    if (hdr.code == GC_RECORD_HELLO) {
        // The login is sent only once the hello record has arrived, not straight after GcApiStart.
        GcApiLogin(PEER_AUTH_ACCOUNT, PEER_AUTH_PASSWORD, nullptr);
    } else if (hdr.code == GC_RECORD_LOGIN && hdr.bytes == sizeof(GcLoginRecord)) {
        GcLoginRecord login;
        std::memcpy(&login, body, sizeof(login));
        // Stored before the error, because a changed g_loginError is the sign that the sign-in has
        // ended.
        g_loginAccount = login.accountName;
        g_loginError   = login.error;
        GcApiStop();
        EvtQuit();
    }
}

// As the interface does every frame: this flushes the client's send queue.
void PortalOnTick(const EvtMsg&, const void*) {
    GcApiSetQueueFlushMs(16);
}

void OnCreateClient(const EvtMsg&, const void*) {
    // Both handlers are in place before the client starts, so the hello record cannot be missed
    // and the send queue is flushed from the first tick on.
    EvtHandlerRegister(EVENT_TICK, PortalOnTick, 0);
    EvtHandlerRegister(EVENT_POSTED, PortalOnRecord, 0);
    GcApiSetAuthServer(Loopback(g_authPort).c_str());
    GcApiStart(g_authPort);
}

}  // namespace

TEST(GcPortalSignIn, TheGameClientSignsInThroughThePortal) {
    // Two processes stand in for the two services: the client gets its token from the gateway and
    // then logs in at the auth server with it.
    PeerProcess portal, auth;
    ASSERT_TRUE(PeerProcessStart(&portal, "--role portal"));
    ASSERT_TRUE(PeerProcessStart(&auth, "--role any"));
    // The "portal" option names the gateway; the auth server takes the token it hands out.
    ParamSetString(PARAM_PORTAL, Loopback(portal.port).c_str());
    g_authPort = auth.port;
    EvtSystemReset();
    EvtCreate(OnCreateClient, 0, nullptr, nullptr);
    std::thread guard([] {
        (void)StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); },
                        [] { return g_loginError != 0xFFFFFFFF; }, "the sign-in's end");
        // Quits only if no login record came, for the same reason as in
        // RepliesAreHandledInTheStartingContext. The error then still holds 0xFFFFFFFF, and the
        // check after the loop fails instead of the test hanging.
        if (g_loginError == 0xFFFFFFFF)
            EvtQuit();
    });
    IoRun();
    guard.join();
    EXPECT_EQ(g_loginError.load(), 0u);
    EXPECT_EQ(g_loginAccount, std::u16string(PEER_AUTH_ACCOUNT));
    EXPECT_TRUE(PeerProcessStop(&portal));
    EXPECT_TRUE(PeerProcessStop(&auth));
}
