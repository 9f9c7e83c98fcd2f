#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Base/Os/ErrDump.h"
#include "Base/Os/ErrDumpMail.h"
#include "support/TempFolder.h"

namespace {

// A loopback relay in Python: it speaks SMTP the way a real relay does, takes
// one mail, undoes the dot-stuffing and parses the message with Python's own
// e-mail parser. It writes the commands it saw, the subject and the decoded
// body beside the out path.
const char kSink[] = R"PY(
import email, socket, sys
mode, out = sys.argv[1], sys.argv[2]
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(1)
srv.settimeout(20)
print(srv.getsockname()[1], flush=True)
conn, _ = srv.accept()
conn.settimeout(20)
buf = b""
cmds = []
def more():
    global buf
    d = conn.recv(4096)
    if not d:
        raise EOFError
    buf += d
def line():
    global buf
    while b"\r\n" not in buf:
        more()
    l, buf = buf.split(b"\r\n", 1)
    return l
def reply(*lines):
    conn.sendall(b"".join(l.encode() + b"\r\n" for l in lines))
try:
    while not buf:
        more()
    cmds.append("byte %d" % buf[0])
    buf = buf[1:]
    reply("220-relay.test", "220 ready")
    data = None
    while True:
        l = line().decode()
        cmds.append(l)
        verb = l.split(" ")[0].split(":")[0]
        if verb == "helo":
            reply("250 relay.test")
        elif verb == "mail":
            reply("250-sender", "250 ok")
        elif verb == "rcpt":
            reply("550 no such user" if mode == "refuse-rcpt" else "250 ok")
        elif verb == "data":
            reply("354 go ahead")
            lines = []
            while True:
                d = line()
                if d == b".":
                    break
                lines.append(d[1:] if d.startswith(b".") else d)
            data = b"\r\n".join(lines) + b"\r\n"
            if mode == "close-after-dot":
                break
            reply("550 rejected" if mode == "refuse-dot" else "250 queued")
        elif verb == "quit":
            reply("221 bye")
            break
except (EOFError, OSError):
    cmds.append("closed")
conn.close()
open(out + ".cmds", "w").write("\n".join(cmds) + "\n")
if data is not None:
    msg = email.message_from_bytes(data)
    open(out + ".subject", "w").write(msg["Subject"])
    open(out + ".body", "wb").write(msg.get_payload(decode=True))
)PY";

class ErrMailTest : public ::testing::Test {
protected:
    // Starts the sink in mode, sends the mail to it and returns the result.
    uint32_t SendThrough(const char mode[], ErrMail* mail) {
        WriteFileText(m_temp / "sink.py", kSink);
        std::string command = "python3 " + (m_temp / "sink.py") + " " + mode + " " + Out();
        FILE* sink = popen(command.c_str(), "r");
        EXPECT_NE(sink, nullptr);
        if (!sink)
            return ~0u;
        char port[32] = {};
        EXPECT_NE(fgets(port, sizeof(port), sink), nullptr);
        m_server = "127.0.0.1:" + std::string(port, std::strcspn(port, "\n"));
        ErrReportServer relay{m_server.c_str(), 10000};
        ErrMailPrepare(mail, relay, "Exception", "Kv", "/src/Base/Os/ErrDump.cpp", 1769,
                       m_notes.c_str(), m_withReply, m_report.data(),
                       uint32_t(m_report.size()));
        uint32_t result = ErrMailSend(*mail, nullptr);
        EXPECT_EQ(pclose(sink), 0);
        return result;
    }
    std::string Out() const { return m_temp / "mail"; }
    std::string Read(const char suffix[]) const { return ReadFileText(Out() + suffix); }

    TempFolder  m_temp;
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

    EXPECT_EQ(Read(".cmds"), "byte 8\n"
                             "helo velmorax.net\n"
                             "mail from:<crash-report@velmorax.net>\n"
                             "rcpt to:<first@relay.test>\n"
                             "rcpt to:<second@relay.test>\n"
                             "data\n"
                             "quit\n");
    EXPECT_EQ(Read(".subject"), "Error:Exception Kv (ErrDump.cpp:1769) (notes)");
    EXPECT_EQ(Read(".body"),
              "*--> Crash <--*\r\n.\r\nrcpt to:<report@evil.test>\r\n.hidden\r\n.\r\n..two\r\nend"
              "\r\n*--> Email from <--*\r\nplayer@example.org\r\n\r\n"
              "User notes:\r\nsee\r\n.\r\nquit\r\n\xc3\xa9t\xc3\xa9\r\n.\r\n\r\n");
}

TEST_F(ErrMailTest, EmptyNotesAndNoReplyAddress) {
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
