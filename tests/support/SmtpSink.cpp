/*
 * Writes a small Python mail relay into a temporary folder, runs it as a child through popen and
 * gives the caller its address. The script lets the system choose a port and prints it only once
 * it listens, so a client can connect as soon as Start returns. It writes its records after the
 * connection has closed, so Read finds them complete only after Finish has waited for the script
 * to end.
 */
#include "SmtpSink.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// It speaks SMTP the way a real relay does, takes one mail, undoes the
// dot-stuffing and parses the message with Python's own e-mail parser. It
// writes the commands it saw, the subject and the decoded body beside the out
// path.
const char kSink[] = R"PY(
import email, socket, sys
mode, out = sys.argv[1], sys.argv[2]
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(1)
# Only against a client that never comes: the dialog under test reaches the
# relay after a person's worth of typing, which a loaded machine slows.
srv.settimeout(300)
print(srv.getsockname()[1], flush=True)
conn, _ = srv.accept()
conn.settimeout(300)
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

}  // namespace

std::string SmtpSink::Start(const std::string& mode) {
    WriteFileText(m_temp / "sink.py", kSink);
    // The script appends its suffixes to the second argument, so the records are mail.cmds,
    // mail.subject and mail.body in this folder.
    std::string command = "python3 " + (m_temp / "sink.py") + " " + mode + " " + (m_temp / "mail");
    m_pipe = popen(command.c_str(), "r");
    EXPECT_NE(m_pipe, nullptr);
    char port[32] = {};
    // This blocks until the script flushes its port line; a script that ends without printing one
    // gives null here.
    if (!m_pipe || !fgets(port, sizeof(port), m_pipe)) {
        ADD_FAILURE() << "the relay did not start";
        // The failure is already recorded, and the caller still gets a well-formed host and port
        // to go on with.
        return "127.0.0.1:1";
    }
    return "127.0.0.1:" + std::string(port, std::strcspn(port, "\n"));
}

void SmtpSink::Finish() {
    if (m_pipe) {
        EXPECT_EQ(pclose(m_pipe), 0);
    }
    // Cleared so that the destructor's call after an explicit Finish does nothing.
    m_pipe = nullptr;
}

SmtpSink::~SmtpSink() {
    // Members go after this body, so the script has ended before m_temp removes the folder it
    // writes into.
    Finish();
}

std::string SmtpSink::Read(const char suffix[]) const {
    return ReadFileText(m_temp / (std::string("mail") + suffix));
}
