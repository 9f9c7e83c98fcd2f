// The desktop portal's folder chooser against a real session bus (a private
// dbus-daemon) on which this test serves the portal's file chooser, answering
// as a desktop would: a chosen folder, a cancel, or an address that is no
// local folder. Without a bus or without the portal the chooser is unavailable.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Base/Os/Linux/LxPortal.h"
#include "support/TempFolder.h"

namespace {

// GDBus checks incoming calls against this signature before OnCall runs, so it has to agree with
// the "(&s&s@a{sv})" unpacking and the "(o)" reply there.
constexpr char kIntrospection[] =
    "<node><interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "</interface></node>";

// What the fake desktop answers, and what it was asked.
struct Desktop {
    // Sent back as the first field of the Response signal. The test's table pairs 0 with a choice,
    // 1 with a cancel and 2 with an unavailable chooser.
    uint32_t    response = 0;
    // When empty, the answer carries no "uris" entry at all.
    std::string uri;
    bool        directory = false;
    std::string currentFolder, title;
    int         calls = 0;
};
// Shared by the test thread and the portal's thread without a lock. The test sets it up before a
// call, and OnCall records what it was asked before it sends any reply, so the record is complete
// once the chooser has its answer.
Desktop s_desktop;

// Runs on the FakePortal thread and answers in two steps, as the portal protocol does: the method
// returns only the path of a request object, and the outcome follows as a Response signal on that
// path.
void OnCall(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, void*) {
    ASSERT_STREQ(method, "OpenFile");
    ++s_desktop.calls;
    const char* parent;
    const char* title;
    GVariant*   options;
    // The two strings are borrowed from `parameters`, while `options` is a reference of our own
    // that must be released. The token and folder looked up below point into `options`, so they
    // are used before the unref.
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    s_desktop.title = title;
    const char* token = "none";
    g_variant_lookup(options, "handle_token", "&s", &token);
    // The "b" format writes a gboolean, which is an int, so it can't be read straight into the
    // bool field.
    gboolean directory = FALSE;
    g_variant_lookup(options, "directory", "b", &directory);
    s_desktop.directory = directory;
    const char* folder = nullptr;
    if (g_variant_lookup(options, "current_folder", "^&ay", &folder))
        s_desktop.currentFolder = folder;
    // The request path is built from the caller's unique name without its colon, with dots turned
    // into underscores because an object path can't hold them. Sender ":1.5" with token "t" gives
    // ".../request/1_5/t". The client can work out the same path beforehand and subscribe before
    // it calls.
    std::string path = std::string("/org/freedesktop/portal/desktop/request/") + (sender + 1) + "/" + token;
    for (size_t i = path.find("request/") + 8; i < path.size(); ++i)
        if (path[i] == '.')
            path[i] = '_';
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));

    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (!s_desktop.uri.empty()) {
        const char* uris[] = {s_desktop.uri.c_str(), nullptr};
        g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, 1));
    }
    // Addressed to the caller alone. Building the tuple also consumes `results`, so the builder
    // needs no clearing.
    g_dbus_connection_emit_signal(bus, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", s_desktop.response, &results), nullptr);
}

// The portal's file chooser on the bus, served by a thread of its own.
class FakePortal {
public:
    // Returns only after Serve has registered the object and requested the name, so a chooser
    // called next doesn't run ahead of the portal.
    explicit FakePortal(const std::string& address) {
        m_thread = std::thread([this, address] { Serve(address); });
        while (!m_ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~FakePortal() {
        // Set before the wakeup: the loop blocks inside an iteration, and if woken first it could
        // find the flag still false and block again.
        m_stop = true;
        g_main_context_wakeup(m_context);
        m_thread.join();
    }

private:
    void Serve(const std::string& address) {
        m_context = g_main_context_new();
        // GDBus delivers calls to the context that is the thread's default at registration, so
        // this must come before the object is registered for OnCall to run in the loop below.
        g_main_context_push_thread_default(m_context);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo*               node   = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
        // The object is in place before the name is requested, so no caller can reach the name and
        // find nothing behind it.
        guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop",
                                                         node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        g_variant_unref(owned);
        m_ready = true;
        while (!m_stop)
            g_main_context_iteration(m_context, TRUE);
        g_dbus_connection_unregister_object(bus, object);
        g_dbus_node_info_unref(node);
        g_object_unref(bus);
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    std::thread       m_thread;
    GMainContext*     m_context = nullptr;
    std::atomic<bool> m_ready{false}, m_stop{false};
};

int s_pumps;
bool CountPumps(void*) {
    ++s_pumps;
    return true;
}

}  // namespace

TEST(LxPortal, FolderChooserAnswersOverTheSessionBus) {
    TempFolder runtime;
    // With no address set, D-Bus clients may still look for a socket named "bus" in the runtime
    // folder. An empty folder keeps the test off the session bus of whoever runs it.
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    char out[4096] = "";
    EXPECT_EQ(LxPortalChooseFolder("Select installation folder", "", out, sizeof(out), CountPumps, nullptr),
              LX_PORTAL_UNAVAILABLE)
        << "no session bus: none is started";

    // A session bus of our own, which starts no service by itself.
    std::string config = runtime / "bus.conf";
    // The slash binds tighter than the plus, so the socket path is joined first and then placed in
    // the text.
    WriteFileText(config, "<busconfig><type>session</type><listen>unix:path=" + runtime / "bus" +
                              "</listen><policy context='default'><allow send_destination='*'/>"
                              "<allow own='*'/><allow receive_sender='*'/></policy></busconfig>");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t daemon = fork();
    if (!daemon) {
        dup2(pipeFds[1], 1);
        // Staying in the foreground keeps the daemon at the forked pid, which the kill and waitpid
        // at the end rely on. Its address goes to descriptor 1, now the pipe.
        execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + config).c_str(), "--nofork", "--print-address=1",
               nullptr);
        _exit(127);
    }
    // Our copy of the write end must go first, or the read would never see end of file when the
    // daemon fails to start.
    close(pipeFds[1]);
    char    address[512] = "";
    ssize_t got = read(pipeFds[0], address, sizeof(address) - 1);
    close(pipeFds[0]);
    ASSERT_GT(got, 0) << "dbus-daemon did not start";
    // The daemon ends the address with a newline. If there is none, this only rewrites the
    // terminator already there.
    address[std::strcspn(address, "\n")] = 0;
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);

    EXPECT_EQ(LxPortalChooseFolder("Select installation folder", "", out, sizeof(out), CountPumps, nullptr),
              LX_PORTAL_UNAVAILABLE)
        << "a bus without the portal";
    {
        // The braces end the portal's thread and connection before the daemon is stopped.
        FakePortal portal(address);
        struct Case {
            uint32_t       response;
            const char*    uri;
            LxPortalResult result;
            const char*    folder;
        } cases[] = {
            {0, "file:///home/player/Games/Kestrovane%20Data", LX_PORTAL_CHOSEN, "/home/player/Games/Kestrovane Data"},
            {1, "", LX_PORTAL_CANCELLED, ""},
            {2, "", LX_PORTAL_UNAVAILABLE, ""},
            {0, "sftp://server/games", LX_PORTAL_UNAVAILABLE, ""},  // no folder of this machine
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.uri);
            // A fresh record for each case makes the count of one call below mean this case's
            // call.
            s_desktop          = Desktop{};
            s_desktop.response = c.response;
            s_desktop.uri      = c.uri;
            std::strcpy(out, "");
            EXPECT_EQ(LxPortalChooseFolder("Select installation folder", "/opt/games", out, sizeof(out), CountPumps,
                                           nullptr),
                      c.result);
            EXPECT_EQ(s_desktop.calls, 1);
            EXPECT_TRUE(s_desktop.directory);
            EXPECT_EQ(s_desktop.currentFolder, "/opt/games");
            EXPECT_EQ(s_desktop.title, "Select installation folder");
            if (c.result == LX_PORTAL_CHOSEN) {
                EXPECT_STREQ(out, c.folder);
            }
        }
        // A folder longer than the caller's buffer is refused, not cut.
        s_desktop = Desktop{};
        // The path takes 19 bytes with its terminator, against the 8 offered. The response stays
        // 0, so only the length can cause the refusal.
        s_desktop.uri = "file:///home/player/Games";
        char small[8];
        EXPECT_EQ(LxPortalChooseFolder("Select installation folder", "", small, sizeof(small), nullptr, nullptr),
                  LX_PORTAL_UNAVAILABLE);
    }
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
