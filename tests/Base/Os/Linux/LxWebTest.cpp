// The web client against real servers on loopback: the portal peer for plain
// HTTP, and a TLS server with a self-signed certificate, which must be refused.
#include "Base/Os/Linux/LxWeb.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "support/PeerProcess.h"
#include "support/Shell.h"
#include "support/TempFolder.h"

namespace {

// Carries one request's answer from the callback to the waiting test, with lock guarding the other
// fields. The request keeps a plain pointer to it, so it must outlive the callback and needs a
// fresh one for each request.
struct Outcome {
    std::mutex              lock;
    std::condition_variable done;
    bool                    finished = false;
    uint32_t                result   = 0xFFFF;
    uint32_t                status   = 0;
    std::string             body;
};

// The request's context is the Outcome to fill. Without a response, status stays 0 and the body
// empty, and the result alone tells what happened. The body is copied by count, so zero bytes in
// it are kept.
void OnDone(uint32_t result, const LxWebResponse* response, void* context) {
    auto* out = static_cast<Outcome*>(context);
    std::lock_guard<std::mutex> held(out->lock);
    out->result = result;
    if (response) {
        out->status = response->status;
        out->body.assign(reinterpret_cast<const char*>(response->bytes), response->count);
    }
    // Set last and under the lock, so a waiter that sees it also sees the result and body.
    // Notifying before the lock is let go matters too: the waiter may destroy the Outcome as soon
    // as it can take the lock.
    out->finished = true;
    out->done.notify_all();
}

class LxWebFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LxWebOpen("Kv/38127.0 (Linux)")); }
    // The client is closed while the peer still runs. In the closing test this is a second
    // LxWebClose, so closing twice has to work. A test that has already stopped its peer relies on
    // the pid then being negative.
    void TearDown() override {
        LxWebClose();
        if (m_peer.pid >= 0) {
            EXPECT_TRUE(PeerProcessStop(&m_peer));
        }
    }
    void StartPeer() { ASSERT_TRUE(PeerProcessStart(&m_peer, "--role portal")); }

    // Runs one request to completion.
    void Get(const std::string& path, bool secure, uint32_t port, Outcome* out,
             const char* authorization = "Velmorax 0") {
        LxWebHeader header = {"Authorization", authorization};
        // One header and no body: the 1 counts the headers, and the 0 and nullptr are the body's
        // size and bytes.
        ASSERT_TRUE(LxWebRequest("127.0.0.1", secure, "GET", port, path.c_str(), 1, &header, 0,
                                 nullptr, OnDone, out));
        // The answer may arrive before this wait begins. The predicate looks at finished first, so
        // a notification already sent is not missed.
        std::unique_lock<std::mutex> held(out->lock);
        ASSERT_TRUE(out->done.wait_for(held, std::chrono::seconds(20), [&] { return out->finished; }));
    }

    PeerProcess m_peer;
};

}  // namespace

TEST_F(LxWebFixture, ResponsesUpToTheCapArriveWholeLongerOnesFail) {
    StartPeer();
    // The rows stand on both sides of the limit: empty, exactly at it, one byte over, and far
    // over. One byte is enough to turn the result from done to too large.
    const struct {
        uint32_t bytes;
        uint32_t result;
    } cases[] = {
        {0, LX_WEB_DONE},
        {LX_WEB_MAX_RESPONSE_BYTES, LX_WEB_DONE},
        {LX_WEB_MAX_RESPONSE_BYTES + 1, LX_WEB_TOO_LARGE},
        {3 * LX_WEB_MAX_RESPONSE_BYTES, LX_WEB_TOO_LARGE},
    };
    for (const auto& c : cases) {
        // Made anew for each row. In a reused one, finished would still be true and the next wait
        // would end at once with the old answer.
        Outcome out;
        Get("/Spawned/WebGate/bytes/" + std::to_string(c.bytes), false, m_peer.port, &out);
        EXPECT_EQ(out.result, c.result) << c.bytes;
        if (c.result == LX_WEB_DONE) {
            EXPECT_EQ(out.status, 200u);
            EXPECT_EQ(out.body, std::string(c.bytes, 'x'));
        }
    }
}

TEST_F(LxWebFixture, StatusAndBodyOfAFailedRequestArrive) {
    StartPeer();
    Outcome out;
    Get("/elsewhere.xml", false, m_peer.port, &out);
    // Done means that a response arrived whole, whatever its HTTP status. A 404 is therefore done,
    // and the caller has to look at status to see the refusal.
    EXPECT_EQ(out.result, uint32_t(LX_WEB_DONE));
    EXPECT_EQ(out.status, 404u);
    EXPECT_NE(out.body.find("<Error code=\"52\""), std::string::npos) << out.body;
}

TEST_F(LxWebFixture, PostSendsTheBodyAndHeader) {
    StartPeer();
    Outcome session;
    Get("/Spawned/WebGate/session/create.xml", false, m_peer.port, &session);
    ASSERT_EQ(session.status, 200u) << session.body;
    // The 9 is the length of "<Session>", so from stands on the first character of the value. A
    // body with <Session>ab12</Session> gives the header "Velmorax ab12".
    size_t from = session.body.find("<Session>") + 9;
    std::string auth = "Velmorax " + session.body.substr(from, session.body.find("</Session>") - from);
    // The gateway reads the request's body: a wrong password is refused with its code.
    std::string body = "<Request>\n\t<GameCode>kv1</GameCode>\n\t<LoginName>player@example.com</LoginName>\n"
                       "\t<Provider>Portal</Provider>\n\t<Password>d3Jvbmc=</Password>\n</Request>\n";
    // Built from a named string, so the characters behind c_str() stay valid until the wait below
    // has ended.
    LxWebHeader header = {"Authorization", auth.c_str()};
    Outcome out;
    // Get sends no body, so the request is made directly here and then waited for in the same way.
    ASSERT_TRUE(LxWebRequest("127.0.0.1", false, "POST", m_peer.port, "/Spawned/WebGate/users/login.xml",
                             1, &header, uint32_t(body.size()), body.data(), OnDone, &out));
    std::unique_lock<std::mutex> held(out.lock);
    ASSERT_TRUE(out.done.wait_for(held, std::chrono::seconds(20), [&] { return out.finished; }));
    EXPECT_EQ(out.status, 403u);
    EXPECT_NE(out.body.find("code=\"42\""), std::string::npos) << out.body;
}

TEST_F(LxWebFixture, NoServerFailsTheRequest) {
    StartPeer();
    // Copied before the stop, so the request goes to the port that was just in use whatever
    // stopping does to m_peer.
    uint32_t port = m_peer.port;
    EXPECT_TRUE(PeerProcessStop(&m_peer));
    Outcome out;
    Get("/Spawned/WebGate/session/create.xml", false, port, &out);
    EXPECT_EQ(out.result, uint32_t(LX_WEB_FAILED));
}

TEST_F(LxWebFixture, SelfSignedCertificateIsRefused) {
    TempFolder dir;
    // Makes a key and a certificate signed by that same key, valid for one day and naming the
    // address the test connects to.
    ShellOutput("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                "-subj /CN=127.0.0.1 -keyout " + dir / "key.pem" + " -out " + dir / "cert.pem" +
                " 2>/dev/null");
    // The server binds port 0 and prints the port the system chose, for the test to connect to. A
    // failed handshake is caught, so a client that refuses the certificate does not end the loop.
    // The main thread waits on stdin and ends the process when that closes.
    WriteFileText(dir / "server.py",
                  "import os, socket, ssl, sys, threading\n"
                  "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                  "ctx.load_cert_chain(sys.argv[1], sys.argv[2])\n"
                  "s = socket.socket()\n"
                  "s.bind(('127.0.0.1', 0))\n"
                  "s.listen(4)\n"
                  "def serve():\n"
                  "    while True:\n"
                  "        c, _ = s.accept()\n"
                  "        try:\n"
                  "            t = ctx.wrap_socket(c, server_side=True)\n"
                  "            t.recv(65536)\n"
                  "            t.sendall(b'HTTP/1.1 200 OK\\r\\nContent-Length: 0\\r\\n\\r\\n')\n"
                  "            t.close()\n"
                  "        except Exception:\n"
                  "            c.close()\n"
                  "threading.Thread(target=serve, daemon=True).start()\n"
                  "print('port', s.getsockname()[1], flush=True)\n"
                  "sys.stdin.read()\n"
                  "os._exit(0)\n");
    // The certificate comes before the key, the order in which the script hands them to
    // load_cert_chain. With exec, Python takes the shell's place instead of running as its child.
    ASSERT_TRUE(PeerProcessStartCommand(&m_peer, "exec python3 " + dir / "server.py" + " " +
                                                     dir / "cert.pem" + " " + dir / "key.pem"));
    Outcome out;
    // The server answers 200 to a client that accepts its certificate, so the result below shows
    // that the client itself turned it down.
    Get("/", true, m_peer.port, &out);
    EXPECT_EQ(out.result, uint32_t(LX_WEB_CERTIFICATE));
}

TEST_F(LxWebFixture, ClosingAnswersOutstandingRequestsAndRefusesNewOnes) {
    // A listener that never answers keeps the request outstanding.
    ASSERT_TRUE(PeerProcessStartCommand(&m_peer,
        "exec python3 -c \"import socket,sys; s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(4); "
        "print('port', s.getsockname()[1], flush=True); sys.stdin.read()\""));
    Outcome out;
    LxWebHeader header = {"Authorization", "Velmorax 0"};
    // The system completes the connection from the listen backlog although the script never calls
    // accept, so the request is left waiting for a response.
    ASSERT_TRUE(LxWebRequest("127.0.0.1", false, "GET", m_peer.port, "/", 1, &header, 0, nullptr,
                             OnDone, &out));
    LxWebClose();
    // Read without a wait or the lock: LxWebClose must have run the callback by the time it
    // returns. Otherwise a caller could free its context while a callback was still to come.
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.result, uint32_t(LX_WEB_FAILED));
    Outcome refused;
    EXPECT_FALSE(LxWebRequest("127.0.0.1", false, "GET", m_peer.port, "/", 1, &header, 0, nullptr,
                              OnDone, &refused));
}
