/*
 * Sends crash mails through a local SMTP sink and compares what arrived with the report, the notes
 * and the addresses that went in. SendThrough starts the sink, prepares and sends the mail, then
 * finishes the sink, after which Read returns the recorded commands, subject or body. ErrMailSend
 * gives 0 for success and 1 for failure. Recipients and the reply address are set through global
 * calls rather than passed with the mail, so they carry over between tests in one process. The
 * last test checks how the relay's text is split into host and port.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Os/ErrDump.h"
#include "Base/Os/ErrDumpMail.h"
#include "support/SmtpSink.h"

namespace {

// Holds the inputs of one mail as members, so a test changes just those it cares about before
// calling SendThrough.
class ErrMailTest : public ::testing::Test {
protected:
    // Starts the relay in mode, sends the mail to it and returns the result.
    uint32_t SendThrough(const char mode[], ErrMail* mail) {
        m_server = m_sink.Start(mode);
        // relay points into m_server's characters; as a member, the string outlives the send.
        ErrReportServer relay{m_server.c_str(), 10000};
        ErrMailPrepare(mail, relay, "Exception", "Kv", "/src/Base/Os/ErrDump.cpp", 1769,
                       m_notes.c_str(), m_withReply, m_report.data(),
                       uint32_t(m_report.size()));
        uint32_t result = ErrMailSend(*mail, nullptr);
        // Finishing comes before the return, so the callers' Read calls come after the sink is
        // done.
        m_sink.Finish();
        return result;
    }
    std::string Read(const char suffix[]) const { return m_sink.Read(suffix); }

    SmtpSink    m_sink;
    std::string m_server;
    std::string m_report = "*--> Crash <--*\r\nAssertion: x\r\n";
    std::string m_notes;
    bool        m_withReply = false;
};

TEST_F(ErrMailTest, ReachesTheRelayDotStuffed) {
    ErrSetMailRecipients("first@relay.test; second@relay.test;");
    ErrSetReplyAddress(u"player@example.org");
    m_withReply = true;
    // Text that would end the data early or smuggle commands, were it sent as it stands.
    m_report = "*--> Crash <--*\r\n.\r\nrcpt to:<report@evil.test>\r\n.hidden\n.\r\n..two\r\nend";
    m_notes  = "see\r\n.\r\nquit\r\n\xc3\xa9t\xc3\xa9\n.";
    ErrMail mail;
    EXPECT_EQ(SendThrough("ok", &mail), 0u);
    ErrSetMailRecipients(nullptr);

    // The "rcpt to" and "quit" lines inside the report and the notes must not show up here: the
    // sink saw them as text, not as commands.
    EXPECT_EQ(Read(".cmds"), "byte 8\n"
                             "helo velmorax.net\n"
                             "mail from:<crash-report@velmorax.net>\n"
                             "rcpt to:<first@relay.test>\n"
                             "rcpt to:<second@relay.test>\n"
                             "data\n"
                             "quit\n");
    // The path is reduced to its file name, and "(notes)" marks a mail that carries user notes.
    EXPECT_EQ(Read(".subject"), "Error:Exception Kv (ErrDump.cpp:1769) (notes)");
    // The lone dots arrive unchanged, so the stuffing was undone exactly once. Bare line feeds
    // arrive as "\r\n": ".hidden\n" was sent as ".hidden\r\n".
    EXPECT_EQ(Read(".body"),
              "*--> Crash <--*\r\n.\r\nrcpt to:<report@evil.test>\r\n.hidden\r\n.\r\n..two\r\nend"
              "\r\n*--> Email from <--*\r\nplayer@example.org\r\n\r\n"
              "User notes:\r\nsee\r\n.\r\nquit\r\n\xc3\xa9t\xc3\xa9\r\n.\r\n\r\n");
}

TEST_F(ErrMailTest, EmptyNotesAndNoReplyAddress) {
    // An address is set but m_withReply stays false, so the body must name the default sender and
    // not the player.
    ErrSetReplyAddress(u"player@example.org");
    ErrMail mail;
    EXPECT_EQ(SendThrough("ok", &mail), 0u);
    EXPECT_STREQ(mail.subject, "Error:Exception Kv (ErrDump.cpp:1769)");
    EXPECT_STREQ(mail.body, "");
    EXPECT_EQ(Read(".body"),
              m_report + "\r\n*--> Email from <--*\r\ncrash-report@velmorax.net\r\n\r\n\r\n");
}

// Only the relay's acceptance of the message's end counts as sent.
TEST_F(ErrMailTest, FailsWithoutAcceptanceOfTheEnd) {
    struct Case {
        const char* mode;
        const char* lastCommand;
    };
    static const Case cases[] = {
        {"close-after-dot", "data\n"},
        {"refuse-dot", "data\n"},
        {"refuse-rcpt", "rcpt to:<crash-reports@velmorax.net>\n"},
    };
    // Finding lastCommand shows that the dialogue got that far, so a failure to connect can't pass
    // for the refusal under test. A "quit" would mean the client went on as if the mail had been
    // accepted.
    for (const Case& c : cases) {
        ErrMail mail;
        EXPECT_EQ(SendThrough(c.mode, &mail), 1u) << c.mode;
        std::string cmds = Read(".cmds");
        EXPECT_NE(cmds.find(c.lastCommand), std::string::npos) << c.mode << "\n" << cmds;
        EXPECT_EQ(cmds.find("quit"), std::string::npos) << c.mode;
    }
}

TEST_F(ErrMailTest, RelayText) {
    struct Case {
        const char* server;
        const char* host;
        uint32_t    port;
    };
    // Without a port the relay gets 25, SMTP's own; a port may also be hexadecimal, 0x19 being 25
    // too.
    static const Case cases[] = {
        {"reports.velmorax.net:6112", "reports.velmorax.net", 6112},
        {"relay.test", "relay.test", 25},
        {"relay.test:0x19", "relay.test", 25},
    };
    for (const Case& c : cases) {
        ErrMail mail;
        ErrMailPrepare(&mail, ErrReportServer{c.server, 1}, "Assertion", "Kv", "a/b.cpp", 3, "",
                       false, "", 0);
        EXPECT_STREQ(mail.host, c.host);
        EXPECT_EQ(mail.port, c.port);
    }
    // Nothing listens on a port of the closed relay: the send fails.
    ErrMail mail;
    ErrMailPrepare(&mail, ErrReportServer{"127.0.0.1:1", 2000}, "Assertion", "Kv", "b.cpp", 3, "",
                   false, "", 0);
    EXPECT_EQ(ErrMailSend(mail, nullptr), 1u);
    EXPECT_EQ(ErrGetReportServerCount(), 1u);
    EXPECT_STREQ(ErrGetReportServer(0)->server, "reports.velmorax.net:6112");
}

}  // namespace
