// The crash report's mail: the report, the player's notes and reply address
// sent over SMTP to the maker's report relay.
#pragma once
#include <atomic>
#include <cstdint>

// A relay of the report: "host:port" (port 25 when there is none) and how long
// a send to it may take.
struct ErrReportServer {
    const char* server;
    uint32_t    timeoutMs;
};

// The relays tried in order (the table stays the caller's); null restores the maker's.
void                   ErrSetReportServers(const ErrReportServer servers[], uint32_t count);
uint32_t               ErrGetReportServerCount();
const ErrReportServer* ErrGetReportServer(uint32_t index);
// Recipients separated by ";"; null restores the maker's address.
void                   ErrSetMailRecipients(const char recipients[]);

// What the mail thread sends. The report text stays the caller's.
struct ErrMail {
    const char* report;
    uint32_t    reportBytes;
    uint32_t    port;
    uint32_t    timeoutMs;  // of each wait for the relay
    char        host[128];
    char        replyAddress[128];
    char        subject[512];
    char        body[1554];
};

// Fills the mail for one relay: kind "Assertion" or "Exception", title the
// executable's name, notes UTF-8 (may be empty), withReply whether the
// player's address goes in (else the anonymous sender's).
void ErrMailPrepare(ErrMail* mail, const ErrReportServer& relay, const char kind[], const char title[],
                    const char file[], int line, const char notes[], bool withReply,
                    const char report[], uint32_t reportBytes);

// Runs the SMTP dialogue on the calling thread: 0 once the relay accepted the
// message with a 2xx reply to its end, 1 otherwise (also when stop was set).
uint32_t ErrMailSend(const ErrMail& mail, const std::atomic<bool>* stop);

// The sender of every report; the reply address until the player's is known.
constexpr char ERR_ANONYMOUS_SENDER[] = "crash-report@velmorax.net";
